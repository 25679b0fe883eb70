// The developer's sound dialog: sliders for the 3D sound fall-off, the minimum and maximum
// distances (in percent of the default distance) and the default distance, applied to the
// sound engine as they move, and a slider per sound group whose value the dialog keeps.
// Policies:
// - One dialog at a time: a second creation is a programming error (the game view toggles
//   the one it has).
// - The settings are process-wide and outlive the dialog; the group values start from 0
//   each time it opens.
// - Interactive thread only.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t DLG_DEV_SOUND_GROUPS = 23;
inline constexpr float DLG_DEV_SOUND_WIDTH = 404.0f;

// Children: settings k = 0..3 (fall-off, minimum, maximum, default distance) at label 3k,
// slider 3k + 1, value 3k + 2; the two derived distances at 12 and 13; group g at label
// 14 + 3g, slider 15 + 3g, value 16 + 3g.
enum : int32_t {
    DLG_DEV_SOUND_FALL_OFF = 1,
    DLG_DEV_SOUND_MIN_DIST = 4,
    DLG_DEV_SOUND_MAX_DIST = 7,
    DLG_DEV_SOUND_DEF_DIST = 10,
    DLG_DEV_SOUND_DEF_MIN_TEXT = 12,
    DLG_DEV_SOUND_DEF_MAX_TEXT = 13,
    DLG_DEV_SOUND_GROUP_FIRST = 14,
};

// The edited settings: fall-off in hundredths, the distances in percent, the default
// distance in feet.
struct DlgDevSoundSettings {
    uint32_t fallOff, minPercent, maxPercent, defDistance;
};
const DlgDevSoundSettings& DlgDevSoundGetSettings();
// A sound group's name and value (group < DLG_DEV_SOUND_GROUPS).
const char16_t* DlgDevSoundGroupName(uint32_t group);
int32_t DlgDevSoundGroupValue(uint32_t group);

// Where the settings go (the sound engine's SndSet3dSettings by default; null restores it).
using DlgDevSound3dFunc = void (*)(float rolloff, float minimumFactor, float maximumFactor, float defaultRange);
void DlgDevSoundSet3dFunc(DlgDevSound3dFunc func);

uintptr_t DlgDevSoundProc(const FrameMsgHdr* hdr, void* data, void* result);
