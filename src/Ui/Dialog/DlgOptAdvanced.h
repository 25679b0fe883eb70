// The advanced graphics panel, child 0 of the graphics page: terrain, reflection, texture,
// shadow and shader quality, the frame-rate limit, full-screen gamma, and switches for
// texture filtering, post-processing with bloom and ambient occlusion, vertical sync, the
// high-definition interface, player-model resolution and level of detail, plus
// auto-detect. Every change is applied and stored at once (gamma at every step of its
// slider); after applying, the panel notifies its parent so the page re-reads the device.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : int32_t {
    DLG_OPT_ADVANCED_HEADER = 0,
    DLG_OPT_ADVANCED_GAMMA_LABEL = 7,
    DLG_OPT_ADVANCED_FILTERING = 8,
    DLG_OPT_ADVANCED_HD_UI = 9,
    DLG_OPT_ADVANCED_POST_PROCESS = 10,
    DLG_OPT_ADVANCED_BLOOM = 11,
    DLG_OPT_ADVANCED_SSAO = 12,
    DLG_OPT_ADVANCED_VSYNC = 13,
    DLG_OPT_ADVANCED_PLAYER_RESOLUTION = 14,
    DLG_OPT_ADVANCED_NO_LOD = 15,
    DLG_OPT_ADVANCED_INTERFACE = 16,
    DLG_OPT_ADVANCED_AUTO_DETECT = 17,
    DLG_OPT_ADVANCED_TERRAIN = 18,
    DLG_OPT_ADVANCED_REFLECTIONS = 19,
    DLG_OPT_ADVANCED_TEXTURE = 20,
    DLG_OPT_ADVANCED_SHADOWS = 21,
    DLG_OPT_ADVANCED_SHADER = 22,
    DLG_OPT_ADVANCED_FPS_LIMIT = 23,
    DLG_OPT_ADVANCED_GAMMA = 24,
};

enum : uint32_t {
    DLG_OPT_ADVANCED_MSG_REFRESH = 84,    // re-read every control from the settings
    DLG_OPT_ADVANCED_NOTIFY_APPLIED = 7,  // to the parent after every apply
};

// The gamma slider's range and the position of gamma 1.0.
inline constexpr int32_t DLG_OPT_ADVANCED_GAMMA_MAX = 1000;
inline constexpr int32_t DLG_OPT_ADVANCED_GAMMA_ONE = 166;

uintptr_t DlgOptAdvancedProc(const FrameMsgHdr* hdr, void* data, void* result);
// Slider position 0..1000 of a gamma in 16.16 fixed point (0: gamma 1.0); a gamma outside
// 0.5..3.5 is held to that range.
int32_t DlgOptAdvancedGammaToSlider(int32_t gamma);
// The 16.16 gamma of a slider position.
int32_t DlgOptAdvancedSliderToGamma(int32_t slider);
