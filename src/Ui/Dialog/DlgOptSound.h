// The sound options page: the master and per-type volumes, the quality preset, focus,
// software 3D and stereo settings, the output device, the music plug-in's status and the
// button that restores the sound defaults. Every change goes to the sound module and to
// its preference at once; sliders act at every step while they move.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : int32_t {
    DLG_OPT_SOUND_HEADER = 0,
    DLG_OPT_SOUND_MASTER = 2,  // each volume slider follows its label's code
    DLG_OPT_SOUND_MUSIC = 4,
    DLG_OPT_SOUND_BACKGROUND = 6,
    DLG_OPT_SOUND_EFFECT = 8,
    DLG_OPT_SOUND_DIALOG = 10,
    DLG_OPT_SOUND_UI = 12,
    DLG_OPT_SOUND_FOCUS = 13,
    DLG_OPT_SOUND_QUALITY = 17,
    DLG_OPT_SOUND_STEREO = 18,
    DLG_OPT_SOUND_DEVICE = 19,
    DLG_OPT_SOUND_SOFTWARE_3D = 20,
    DLG_OPT_SOUND_DEFAULTS = 21,
    DLG_OPT_SOUND_STATUS = 22,
};

uintptr_t DlgOptSoundProc(const FrameMsgHdr* hdr, void* data, void* result);
// The music plug-in's status icon: image and tooltip by status 1..3, nothing otherwise.
uintptr_t DlgOptSoundStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
// The output device's label text for a device kind (1..4; anything else: unknown).
uint32_t DlgOptSoundDeviceText(uint32_t kind);
