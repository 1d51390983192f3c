// The host application's records, callbacks and constants, declared from the
// host's published plug-in interface. Two generations of it exist: every 32-bit host
// implements the earlier one (2-byte packing, 16-bit points and rectangles); hosts
// from the 64-bit-only generation on implement the later one (8-byte packing, 32-bit
// points and rectangles, a few fields removed, pointer-sized slots). The 64-bit
// Windows build declares the later records, every other build the earlier ones (the
// Linux build at natural alignment, as its own host reads them). Only the fields the
// pack touches matter, but every record is declared in full so that each Windows
// build matches what its host hands us byte for byte.
#pragma once

#include <cstdint>

#if defined(_WIN64)
#define VL_HOST_API_64 1
#pragma pack(push, 8)
#elif defined(_WIN32)
#pragma pack(push, 2)
#endif

extern "C" {

typedef int32_t PF_Err;
typedef int32_t PF_Cmd;
typedef int32_t PF_ParamType;
typedef int32_t PF_ParamIndex;
typedef int32_t PF_ParamFlags;
typedef int32_t PF_ParamUIFlags;
typedef int32_t PF_OutFlags;
typedef int32_t PF_Fixed;  // 16.16
typedef char PF_Boolean;
typedef void** PF_Handle;
typedef void* PF_ProgPtr;
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef int32_t PF_PlatDataID;

#if defined(VL_HOST_API_64)
typedef struct { int32_t h, v; } PF_Point;
typedef struct { int32_t left, top, right, bottom; } PF_Rect;
// The reserved slots of the callback records are pointer-sized.
typedef void* PF_ReservedSlot;
#else
typedef struct { int16_t v, h; } PF_Point;
typedef struct { int16_t top, left, bottom, right; } PF_Rect;
typedef int32_t PF_ReservedSlot;
#endif
typedef struct { int32_t num; uint32_t den; } PF_RationalScale;

typedef struct {
    uint8_t alpha, red, green, blue;
} PF_Pixel;

typedef struct {
    double rateF;
    int16_t num_channels, format, sample_size;
    int32_t num_samples;
    void* dataP;
} PF_SoundWorld;

typedef struct PF_LayerDef {
#if defined(VL_HOST_API_64)
    void* reserved0;
    void* reserved1;
#else
    int32_t reserved0;
    int32_t reserved1;
#endif
    int32_t world_flags;
    PF_Pixel* data;
    int32_t rowbytes;
    int32_t width;
    int32_t height;
    PF_Rect extent_hint;
#if defined(VL_HOST_API_64)
    // Only the 32-bit offsets of this tail are published. The platform reference and
    // the two reserved slots that may hold host pointers are declared pointer-sized:
    // the record can then only be as large as the host's or larger, so a host copying
    // a definition we hand it never reads past it. No plug-in reads the tail.
    void* platform_ref;
    int32_t reserved_long1;
    void* reserved_long4;
    PF_RationalScale pix_aspect_ratio;
    void* reserved_long2;
    int32_t origin_x, origin_y;
    int32_t reserved_long3;
#else
    int32_t platform_ref;
    int32_t reserved[8];
#endif
    int32_t dephault;
} PF_LayerDef;
typedef PF_LayerDef PF_EffectWorld;

typedef struct {
    PF_FpLong value;
    PF_FpLong phase;
    char value_desc[32];
    PF_FpShort valid_min, valid_max;
    PF_FpShort slider_min, slider_max;
    PF_FpShort dephault;
    int16_t precision;
    int16_t display_flags;
    uint32_t fs_flags;
    PF_FpShort curve_tolerance;
#if defined(VL_HOST_API_64)
    PF_Boolean useExponent;
    PF_FpShort exponent;
#endif
} PF_FloatSliderDef;

typedef struct {
    int32_t value;
    int16_t num_choices;
    int16_t dephault;
    union { const char* namesptr; } u;
} PF_PopupDef;

typedef struct {
    PF_Fixed x_value, y_value;
    char reserved[3];
    PF_Boolean restrict_bounds;
    PF_Fixed x_dephault, y_dephault;
} PF_PointDef;

typedef struct {
    int32_t value;
    PF_Boolean dephault;
    char reserved;
    int16_t reserved1;
    union { const char* nameptr; } u;
} PF_CheckBoxDef;

typedef struct {
    PF_Pixel value;
    PF_Pixel dephault;
} PF_ColorDef;

typedef struct {
    PF_Fixed value, dephault;
#if defined(VL_HOST_API_64)
    PF_Fixed valid_min, valid_max;
#endif
} PF_AngleDef;

// Kinds the pack never registers: only their sizes shape the union. In the 64-bit
// records the layer is the largest member; these (whatever their 64-bit sizes) and
// the later generation's 3-D point fit inside it, so they do not change the union.
typedef struct { unsigned char opaque[88]; } PF_SliderDef;
typedef struct { unsigned char opaque[92]; } PF_FixedSliderDef;
typedef struct { unsigned char opaque[16]; } PF_ArbitraryDef;
typedef struct { unsigned char opaque[12]; } PF_PathDef;
typedef struct { unsigned char opaque[8]; } PF_ButtonDef;

typedef union {
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_FixedSliderDef fd;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_ColorDef cd;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_FloatSliderDef fs_d;
    PF_ArbitraryDef arb_d;
    PF_PathDef path_d;
    PF_ButtonDef button_d;
} PF_ParamDefUnion;

typedef struct PF_ParamDef {
    union { int32_t id; int32_t change_flags; } uu;
    PF_ParamUIFlags ui_flags;
    int16_t ui_width;
    int16_t ui_height;
    PF_ParamType param_type;
    char name[32];
    PF_ParamFlags flags;
    int32_t unused;  // keeps u on an 8-byte offset
    PF_ParamDefUnion u;
} PF_ParamDef;

typedef void (*PF_VoidFn)(void);

typedef struct {
    PF_VoidFn checkout_param;
    PF_VoidFn checkin_param;
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
    PF_VoidFn abort;
    PF_VoidFn progress;
    PF_VoidFn register_ui;
    PF_VoidFn checkout_layer_audio;
    PF_VoidFn checkin_layer_audio;
    PF_VoidFn get_audio_data;
    PF_ReservedSlot reserved_str[3];
    PF_ReservedSlot reserved[10];
} PF_InteractCallbacks;

typedef struct {
    PF_VoidFn atan, atan2, ceil, cos, exp, fabs, floor, fmod, hypot, log, log10, pow, sin,
        sqrt, tan, sprintf;
    char* (*strcpy)(char* dst, const char* src);
    PF_VoidFn asin, acos;
    int32_t ansi_procs[1];
} PF_ANSICallbacks;

typedef struct {
    PF_VoidFn RGBtoHLS, HLStoRGB, RGBtoYIQ, YIQtoRGB, Luminance, Hue, Lightness, Saturation;
} PF_ColorCallbacks;

// The later generation dropped get_platform_refs and get_cgraf_data; the slots after
// them move up.
typedef struct {
    PF_VoidFn begin_sampling, subpixel_sample, area_sample, get_batch_func, end_sampling,
        composite_rect, blend, convolve, copy, fill, gaussian_kernel, iterate, premultiply,
        premultiply_color, new_world;
#if !defined(VL_HOST_API_64)
    PF_VoidFn get_platform_refs;
#endif
    PF_VoidFn dispose_world, iterate_origin, iterate_lut, transfer_rect, transform_world,
        host_new_handle, host_lock_handle, host_unlock_handle, host_dispose_handle,
        get_callback_addr, app;
    PF_ANSICallbacks ansi;
    PF_ColorCallbacks colorCB;
    PF_Err (*get_platform_data)(PF_ProgPtr effect_ref, PF_PlatDataID which, void* data);
#if !defined(VL_HOST_API_64)
    PF_VoidFn get_cgraf_data;
#endif
    PF_VoidFn host_get_handle_size;
    PF_VoidFn iterate_origin_non_clip_src, iterate_generic, host_resize_handle,
        subpixel_sample16, area_sample16, fill16, premultiply_color16, iterate16,
        iterate_origin16, iterate_origin_non_clip_src16, get_pixel_data8, get_pixel_data16;
    int32_t reserved[1];
} PF_UtilCallbacks;

typedef struct {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    int32_t quality;
    struct { int16_t major, minor; } version;
    int32_t serial_num;
    int32_t appl_id;
    int32_t num_params;
    int32_t reserved;
    int32_t what_cpu;
    int32_t what_fpu;
#if !defined(VL_HOST_API_64)
    void* qd_globals;  // gone in the later generation
#endif
    int32_t current_time, time_step, total_time, local_time_step;
    uint32_t time_scale;
    int32_t field;
    PF_Fixed shutter_angle;
    int32_t width, height;
    PF_Rect extent_hint;
    int32_t output_origin_x, output_origin_y;
    PF_RationalScale downsample_x, downsample_y, pixel_aspect_ratio;
    int32_t in_flags;
    PF_Handle global_data, sequence_data, frame_data;
    int32_t start_sampL, dur_sampL, total_sampL;
    PF_SoundWorld src_snd;
    void* pica_basicP;
    int32_t pre_effect_source_origin_x, pre_effect_source_origin_y;
    PF_Fixed shutter_phase;
} PF_InData;

typedef struct {
    uint32_t my_version;
    char name[32];
    PF_Handle global_data;
    int32_t num_params;
    PF_Handle sequence_data;
    int32_t flat_sdata_size;
    PF_Handle frame_data;
    int32_t width, height;
    PF_Point origin;
    PF_OutFlags out_flags;
    char return_msg[256];
    int32_t start_sampL, dur_sampL;
    PF_SoundWorld dest_snd;
    int32_t out_flags2;
} PF_OutData;

typedef PF_Err (*PF_EntryFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                               PF_ParamDef* params[], PF_LayerDef* output, void* extra);

enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
};

enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
};

enum {
    PF_Param_LAYER = 0,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_FLOAT_SLIDER = 10,
};

enum { PF_PlatData_MAIN_WND = 0 };

enum {
    PF_OutFlag_NON_PARAM_VARY = 1 << 2,
    PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING = 1 << 4,
    PF_OutFlag_USE_OUTPUT_EXTENT = 1 << 6,
    PF_OutFlag_PIX_INDEPENDENT = 1 << 10,
    PF_OutFlag_CUSTOM_UI = 1 << 15,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26,
};

enum { PF_Stage_RELEASE = 3 };

}  // extern "C"

#if defined(_WIN32)
#pragma pack(pop)
#endif

#define PF_VERSION(vers, subvers, bugvers, stage, build)                               \
    ((uint32_t)((((vers) & 0x7) << 19) | (((subvers) & 0xF) << 15) |                   \
                (((bugvers) & 0xF) << 11) | (((stage) & 0x3) << 9) | ((build) & 0x1FF)))

#define PF_STRCPY(dst, src) (in_data->utils->ansi.strcpy((dst), (src)))
