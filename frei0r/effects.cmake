# The one-line explanation each frei0r library gives of its effect, by deliverable.
set(VL_FREI0R_EXPLANATION_VLSmokel "Shifts and blurs about the frame middle and along rows and columns")
set(VL_FREI0R_EXPLANATION_VLTinter "Per-pixel colour transforms")
set(VL_FREI0R_EXPLANATION_VLRimkit "A rectangle or circle with a displaced border, outside which the layer is recoloured and made transparent")
set(VL_FREI0R_EXPLANATION_VLMorsel "Generated interference patterns drawn over the layer")
set(VL_FREI0R_EXPLANATION_VLGrattle "Noise, grain, sharpening and smearing")
set(VL_FREI0R_EXPLANATION_VLLattix "Shading of square or polar grid cells")
set(VL_FREI0R_EXPLANATION_VLVeilwork "Reversible scrambling of the colours with eight keys")
set(VL_FREI0R_EXPLANATION_VLEcholoop "Polar resampling that repeats rings of the image")
