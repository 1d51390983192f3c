// The host's records as each Windows build's host lays them out. Compiled into the
// Windows builds only: a wrong offset or size stops the build.
//   i686:   the 32-bit hosts' generation (2-byte packing, 16-bit points and rectangles);
//   x86-64: the 64-bit-only generation (8-byte packing, 32-bit points and rectangles,
//           qd_globals, get_platform_refs and get_cgraf_data removed, 8-byte pointers,
//           handles and reserved callback slots).
#include <cstddef>

#include "host_api.h"

#if !defined(_WIN32) || !(defined(__i386__) || defined(__x86_64__))
#error "the hosts' layouts are checked on the i686 and x86-64 Windows builds"
#endif

#define VL_AT(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "." #field)
#define VL_SIZE(type, size) static_assert(sizeof(type) == (size), "sizeof " #type)

#if defined(__i386__)

// Scalars and small records.
VL_SIZE(PF_Fixed, 4);
VL_SIZE(PF_Boolean, 1);
VL_SIZE(PF_Handle, 4);
VL_SIZE(PF_Err, 4);
VL_SIZE(PF_Point, 4);
VL_SIZE(PF_Rect, 8);
VL_SIZE(PF_Pixel, 4);
VL_AT(PF_Point, v, 0);
VL_AT(PF_Point, h, 2);
VL_AT(PF_Rect, top, 0);
VL_AT(PF_Rect, left, 2);
VL_AT(PF_Rect, bottom, 4);
VL_AT(PF_Rect, right, 6);
VL_AT(PF_Pixel, alpha, 0);
VL_AT(PF_Pixel, red, 1);
VL_AT(PF_Pixel, green, 2);
VL_AT(PF_Pixel, blue, 3);
VL_SIZE(PF_SoundWorld, 22);
VL_AT(PF_SoundWorld, num_samples, 14);
VL_AT(PF_SoundWorld, dataP, 18);

// The offsets the later (64-bit only) interface generation moved.
VL_AT(PF_OutData, out_flags, 68);
static_assert(offsetof(PF_UtilCallbacks, ansi) + offsetof(PF_ANSICallbacks, strcpy) == 172, "utils->ansi.strcpy");
VL_AT(PF_UtilCallbacks, get_platform_data, 220);

// Record sizes.
VL_SIZE(PF_InData, 274);
VL_SIZE(PF_OutData, 362);
VL_SIZE(PF_ParamDef, 148);
VL_SIZE(PF_LayerDef, 76);
VL_SIZE(PF_FloatSliderDef, 80);
VL_SIZE(PF_InteractCallbacks, 88);
VL_SIZE(PF_ANSICallbacks, 80);
VL_SIZE(PF_ColorCallbacks, 32);
VL_SIZE(PF_UtilCallbacks, 284);

// PF_InData: what the plug-ins use, and the fields around the generations' difference.
VL_AT(PF_InData, inter, 0);
VL_AT(PF_InData, inter.add_param, 8);
VL_AT(PF_InData, utils, 88);
VL_AT(PF_InData, effect_ref, 92);
VL_AT(PF_InData, what_fpu, 124);
VL_AT(PF_InData, qd_globals, 128);
VL_AT(PF_InData, current_time, 132);
VL_AT(PF_InData, extent_hint, 168);
VL_AT(PF_InData, output_origin_x, 176);
VL_AT(PF_InData, in_flags, 208);
VL_AT(PF_InData, src_snd, 236);
VL_AT(PF_InData, pica_basicP, 258);
VL_AT(PF_InData, shutter_phase, 270);

// PF_OutData.
VL_AT(PF_OutData, my_version, 0);
VL_AT(PF_OutData, name, 4);
VL_AT(PF_OutData, num_params, 40);
VL_AT(PF_OutData, origin, 64);
VL_AT(PF_OutData, return_msg, 72);
VL_AT(PF_OutData, dest_snd, 336);
VL_AT(PF_OutData, out_flags2, 358);

// Callback records.
VL_AT(PF_InteractCallbacks, reserved_str, 36);
VL_AT(PF_InteractCallbacks, reserved, 48);
VL_AT(PF_UtilCallbacks, get_platform_refs, 60);
VL_AT(PF_UtilCallbacks, ansi, 108);
VL_AT(PF_UtilCallbacks, colorCB, 188);
VL_AT(PF_UtilCallbacks, get_cgraf_data, 224);
VL_AT(PF_UtilCallbacks, host_get_handle_size, 228);
VL_AT(PF_UtilCallbacks, reserved, 280);
VL_AT(PF_ANSICallbacks, strcpy, 64);

// PF_ParamDef and its union.
VL_AT(PF_ParamDef, uu, 0);
VL_AT(PF_ParamDef, ui_flags, 4);
VL_AT(PF_ParamDef, ui_width, 8);
VL_AT(PF_ParamDef, ui_height, 10);
VL_AT(PF_ParamDef, param_type, 12);
VL_AT(PF_ParamDef, name, 16);
VL_AT(PF_ParamDef, flags, 48);
VL_AT(PF_ParamDef, unused, 52);
VL_AT(PF_ParamDef, u, 56);
VL_SIZE(PF_ParamDefUnion, 92);
static_assert(alignof(PF_ParamDefUnion) == 2, "the union aligns to 2 under 2-byte packing");
VL_SIZE(PF_SliderDef, 88);
VL_SIZE(PF_FixedSliderDef, 92);
VL_SIZE(PF_AngleDef, 8);
VL_SIZE(PF_CheckBoxDef, 12);
VL_SIZE(PF_ColorDef, 8);
VL_SIZE(PF_PointDef, 20);
VL_SIZE(PF_PopupDef, 12);
VL_SIZE(PF_ArbitraryDef, 16);
VL_SIZE(PF_PathDef, 12);
VL_SIZE(PF_ButtonDef, 8);

// Absolute offsets of the values the plug-ins read and write.
VL_AT(PF_ParamDef, u.ld.data, 68);
VL_AT(PF_ParamDef, u.ld.rowbytes, 72);
VL_AT(PF_ParamDef, u.ld.width, 76);
VL_AT(PF_ParamDef, u.ld.height, 80);
VL_AT(PF_ParamDef, u.pd.value, 56);
VL_AT(PF_ParamDef, u.pd.num_choices, 60);
VL_AT(PF_ParamDef, u.pd.dephault, 62);
VL_AT(PF_ParamDef, u.pd.u.namesptr, 64);
VL_AT(PF_ParamDef, u.fs_d.value, 56);
VL_AT(PF_ParamDef, u.fs_d.valid_min, 104);
VL_AT(PF_ParamDef, u.fs_d.curve_tolerance, 132);
VL_AT(PF_ParamDef, u.td.x_value, 56);
VL_AT(PF_ParamDef, u.td.y_value, 60);
VL_AT(PF_ParamDef, u.td.restrict_bounds, 67);
VL_AT(PF_ParamDef, u.td.x_dephault, 68);
VL_AT(PF_ParamDef, u.td.y_dephault, 72);
VL_AT(PF_ParamDef, u.bd.value, 56);
VL_AT(PF_ParamDef, u.bd.dephault, 60);
VL_AT(PF_ParamDef, u.bd.u.nameptr, 64);
VL_AT(PF_ParamDef, u.cd.value, 56);
VL_AT(PF_ParamDef, u.cd.dephault, 60);

// The union members, relative to u.
VL_AT(PF_LayerDef, world_flags, 8);
VL_AT(PF_LayerDef, data, 12);
VL_AT(PF_LayerDef, rowbytes, 16);
VL_AT(PF_LayerDef, width, 20);
VL_AT(PF_LayerDef, height, 24);
VL_AT(PF_LayerDef, extent_hint, 28);
VL_AT(PF_LayerDef, platform_ref, 36);
VL_AT(PF_LayerDef, reserved, 40);
VL_AT(PF_LayerDef, dephault, 72);
VL_AT(PF_FloatSliderDef, value, 0);
VL_AT(PF_FloatSliderDef, phase, 8);
VL_AT(PF_FloatSliderDef, value_desc, 16);
VL_AT(PF_FloatSliderDef, valid_min, 48);
VL_AT(PF_FloatSliderDef, valid_max, 52);
VL_AT(PF_FloatSliderDef, slider_min, 56);
VL_AT(PF_FloatSliderDef, slider_max, 60);
VL_AT(PF_FloatSliderDef, dephault, 64);
VL_AT(PF_FloatSliderDef, precision, 68);
VL_AT(PF_FloatSliderDef, display_flags, 70);
VL_AT(PF_FloatSliderDef, fs_flags, 72);
VL_AT(PF_FloatSliderDef, curve_tolerance, 76);
VL_AT(PF_PopupDef, num_choices, 4);
VL_AT(PF_PopupDef, dephault, 6);
VL_AT(PF_PopupDef, u.namesptr, 8);
VL_AT(PF_PointDef, y_value, 4);
VL_AT(PF_PointDef, reserved, 8);
VL_AT(PF_PointDef, restrict_bounds, 11);
VL_AT(PF_PointDef, x_dephault, 12);
VL_AT(PF_PointDef, y_dephault, 16);
VL_AT(PF_CheckBoxDef, dephault, 4);
VL_AT(PF_CheckBoxDef, reserved, 5);
VL_AT(PF_CheckBoxDef, reserved1, 6);
VL_AT(PF_CheckBoxDef, u.nameptr, 8);
VL_AT(PF_ColorDef, dephault, 4);
static_assert(alignof(PF_ColorDef) == 1 && alignof(PF_Pixel) == 1, "pixels are plain bytes");

#else  // x86-64

// Scalars and small records.
VL_SIZE(PF_Fixed, 4);
VL_SIZE(PF_Boolean, 1);
VL_SIZE(PF_Handle, 8);
VL_SIZE(PF_ProgPtr, 8);
VL_SIZE(PF_Err, 4);
VL_SIZE(PF_Point, 8);
VL_SIZE(PF_Rect, 16);
VL_SIZE(PF_Pixel, 4);
VL_AT(PF_Point, h, 0);
VL_AT(PF_Point, v, 4);
VL_AT(PF_Rect, left, 0);
VL_AT(PF_Rect, top, 4);
VL_AT(PF_Rect, right, 8);
VL_AT(PF_Rect, bottom, 12);
VL_AT(PF_Pixel, alpha, 0);
VL_AT(PF_Pixel, red, 1);
VL_AT(PF_Pixel, green, 2);
VL_AT(PF_Pixel, blue, 3);
VL_SIZE(PF_SoundWorld, 32);
VL_AT(PF_SoundWorld, num_samples, 16);
VL_AT(PF_SoundWorld, dataP, 24);

// The offsets the plug-ins call through and write that moved from the 32-bit layout.
VL_AT(PF_OutData, out_flags, 96);
static_assert(offsetof(PF_UtilCallbacks, ansi) + offsetof(PF_ANSICallbacks, strcpy) == 336, "utils->ansi.strcpy");
VL_AT(PF_UtilCallbacks, get_platform_data, 432);

// Record sizes.
VL_SIZE(PF_InData, 408);
VL_SIZE(PF_OutData, 408);
VL_SIZE(PF_ParamDef, 176);
VL_SIZE(PF_LayerDef, 120);
VL_SIZE(PF_FloatSliderDef, 88);
VL_SIZE(PF_InteractCallbacks, 176);
VL_SIZE(PF_ANSICallbacks, 160);
VL_SIZE(PF_ColorCallbacks, 64);
VL_SIZE(PF_UtilCallbacks, 552);

// PF_InData: what the plug-ins use, and the fields after the removed qd_globals.
VL_AT(PF_InData, inter, 0);
VL_AT(PF_InData, inter.add_param, 16);
VL_AT(PF_InData, utils, 176);
VL_AT(PF_InData, effect_ref, 184);
VL_AT(PF_InData, quality, 192);
VL_AT(PF_InData, what_fpu, 220);
VL_AT(PF_InData, current_time, 224);
VL_AT(PF_InData, extent_hint, 260);
VL_AT(PF_InData, output_origin_x, 276);
VL_AT(PF_InData, in_flags, 308);
VL_AT(PF_InData, global_data, 312);
VL_AT(PF_InData, src_snd, 352);
VL_AT(PF_InData, pica_basicP, 384);
VL_AT(PF_InData, shutter_phase, 400);

// PF_OutData.
VL_AT(PF_OutData, my_version, 0);
VL_AT(PF_OutData, name, 4);
VL_AT(PF_OutData, global_data, 40);
VL_AT(PF_OutData, num_params, 48);
VL_AT(PF_OutData, origin, 88);
VL_AT(PF_OutData, return_msg, 100);
VL_AT(PF_OutData, dest_snd, 368);
VL_AT(PF_OutData, out_flags2, 400);

// Callback records: 8-byte slots, the two removed utility callbacks gone.
VL_AT(PF_InteractCallbacks, reserved_str, 72);
VL_AT(PF_InteractCallbacks, reserved, 96);
VL_AT(PF_UtilCallbacks, dispose_world, 120);
VL_AT(PF_UtilCallbacks, app, 200);
VL_AT(PF_UtilCallbacks, ansi, 208);
VL_AT(PF_UtilCallbacks, colorCB, 368);
VL_AT(PF_UtilCallbacks, host_get_handle_size, 440);
VL_AT(PF_UtilCallbacks, reserved, 544);
VL_AT(PF_ANSICallbacks, strcpy, 128);

// PF_ParamDef and its union.
VL_AT(PF_ParamDef, uu, 0);
VL_AT(PF_ParamDef, ui_flags, 4);
VL_AT(PF_ParamDef, ui_width, 8);
VL_AT(PF_ParamDef, ui_height, 10);
VL_AT(PF_ParamDef, param_type, 12);
VL_AT(PF_ParamDef, name, 16);
VL_AT(PF_ParamDef, flags, 48);
VL_AT(PF_ParamDef, unused, 52);
VL_AT(PF_ParamDef, u, 56);
VL_SIZE(PF_ParamDefUnion, 120);
static_assert(alignof(PF_ParamDefUnion) == 8, "the union aligns to 8 under 8-byte packing");
VL_SIZE(PF_AngleDef, 16);
VL_SIZE(PF_CheckBoxDef, 16);
VL_SIZE(PF_ColorDef, 8);
VL_SIZE(PF_PointDef, 20);
VL_SIZE(PF_PopupDef, 16);

// Absolute offsets of the values the plug-ins read and write.
VL_AT(PF_ParamDef, u.ld.data, 80);
VL_AT(PF_ParamDef, u.ld.rowbytes, 88);
VL_AT(PF_ParamDef, u.ld.width, 92);
VL_AT(PF_ParamDef, u.ld.height, 96);
VL_AT(PF_ParamDef, u.pd.value, 56);
VL_AT(PF_ParamDef, u.pd.num_choices, 60);
VL_AT(PF_ParamDef, u.pd.dephault, 62);
VL_AT(PF_ParamDef, u.pd.u.namesptr, 64);
VL_AT(PF_ParamDef, u.fs_d.value, 56);
VL_AT(PF_ParamDef, u.fs_d.valid_min, 104);
VL_AT(PF_ParamDef, u.fs_d.valid_max, 108);
VL_AT(PF_ParamDef, u.fs_d.slider_min, 112);
VL_AT(PF_ParamDef, u.fs_d.slider_max, 116);
VL_AT(PF_ParamDef, u.fs_d.dephault, 120);
VL_AT(PF_ParamDef, u.fs_d.precision, 124);
VL_AT(PF_ParamDef, u.fs_d.display_flags, 126);
VL_AT(PF_ParamDef, u.fs_d.fs_flags, 128);
VL_AT(PF_ParamDef, u.fs_d.curve_tolerance, 132);
VL_AT(PF_ParamDef, u.td.x_value, 56);
VL_AT(PF_ParamDef, u.td.y_value, 60);
VL_AT(PF_ParamDef, u.td.restrict_bounds, 67);
VL_AT(PF_ParamDef, u.td.x_dephault, 68);
VL_AT(PF_ParamDef, u.td.y_dephault, 72);
VL_AT(PF_ParamDef, u.bd.value, 56);
VL_AT(PF_ParamDef, u.bd.dephault, 60);
VL_AT(PF_ParamDef, u.bd.u.nameptr, 64);
VL_AT(PF_ParamDef, u.cd.value, 56);
VL_AT(PF_ParamDef, u.cd.dephault, 60);

// The union members, relative to u.
VL_AT(PF_LayerDef, reserved1, 8);
VL_AT(PF_LayerDef, world_flags, 16);
VL_AT(PF_LayerDef, data, 24);
VL_AT(PF_LayerDef, rowbytes, 32);
VL_AT(PF_LayerDef, width, 36);
VL_AT(PF_LayerDef, height, 40);
VL_AT(PF_LayerDef, extent_hint, 44);
VL_AT(PF_LayerDef, platform_ref, 64);
VL_AT(PF_LayerDef, pix_aspect_ratio, 88);
VL_AT(PF_LayerDef, dephault, 116);
VL_AT(PF_FloatSliderDef, value, 0);
VL_AT(PF_FloatSliderDef, phase, 8);
VL_AT(PF_FloatSliderDef, value_desc, 16);
VL_AT(PF_FloatSliderDef, valid_min, 48);
VL_AT(PF_FloatSliderDef, dephault, 64);
VL_AT(PF_FloatSliderDef, precision, 68);
VL_AT(PF_FloatSliderDef, display_flags, 70);
VL_AT(PF_FloatSliderDef, fs_flags, 72);
VL_AT(PF_FloatSliderDef, curve_tolerance, 76);
VL_AT(PF_FloatSliderDef, useExponent, 80);
VL_AT(PF_FloatSliderDef, exponent, 84);
VL_AT(PF_PopupDef, num_choices, 4);
VL_AT(PF_PopupDef, dephault, 6);
VL_AT(PF_PopupDef, u.namesptr, 8);
VL_AT(PF_PointDef, y_value, 4);
VL_AT(PF_PointDef, reserved, 8);
VL_AT(PF_PointDef, restrict_bounds, 11);
VL_AT(PF_PointDef, x_dephault, 12);
VL_AT(PF_PointDef, y_dephault, 16);
VL_AT(PF_CheckBoxDef, dephault, 4);
VL_AT(PF_CheckBoxDef, reserved, 5);
VL_AT(PF_CheckBoxDef, reserved1, 6);
VL_AT(PF_CheckBoxDef, u.nameptr, 8);
VL_AT(PF_ColorDef, dephault, 4);
static_assert(alignof(PF_ColorDef) == 1 && alignof(PF_Pixel) == 1, "pixels are plain bytes");

#endif
