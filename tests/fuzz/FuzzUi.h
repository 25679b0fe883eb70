// The services the targets that drive game dialogs need: the private archive, the frame
// system, preferences without a local file, and error dialogs that ask nothing of a server
// (territory names by number, no rejoin address, no restart).
#pragma once

#include "FuzzArchive.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiOps.h"
#include "Ui/UiError.h"

#include <cstdlib>

// Empties the frame system's art cache at exit, as the program's shutdown does, before the
// archive its textures were read from closes. The cache is made first: its table's own end
// (registered when it is made) must come after this release, which unlinks and frees the
// entries; the other way round they would be left unreachable.
inline void FuzzUiReleaseArtAtExit() {
    FrameReleaseModels();
    std::atexit(FrameReleaseModels);
}

inline void FuzzUiStart() {
    static const UiErrorOps kErrorOps = {[](int32_t territory) { return 2576 + static_cast<uint32_t>(territory & 7); },
                                         [] { return 1u; },
                                         [](NetAddress* out) { *out = NetAddress{}; },
                                         [] { return false; },
                                         [] {},
                                         [](uint32_t) {},
                                         nullptr};
    static const PrefOwnerOps kPrefOps = {UiPrefGetMapping, [] { return -1; }, nullptr, nullptr};
    FuzzArchive();
    FrameStartup();
    FuzzUiReleaseArtAtExit();
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefSetOwnerOps(&kPrefOps);
    PrefInitialize();
    UiErrorSetOps(&kErrorOps);
}

// A prepare pass of byte / 64 seconds over the frames that take it.
inline void FuzzUiPrepare(uint32_t byte) {
    float seconds = static_cast<float>(byte) / 64;
    FrMsgBroadcast(FRAME_MSG_PREPARE, &seconds, nullptr);
}

// The services above for the pre-game scene, whose neighbours answer without a server: no
// events, no stored preferences, the game frame's state, no transfers.
inline void FuzzUiStartPregame() {
    static const UiOps ops = [] {
        UiOps quiet = *UiDefaultOps();
        quiet.eventRegister = [](uint32_t, EvtHandler) {};
        quiet.eventUnregister = [](uint32_t, EvtHandler) {};
        quiet.prefSetValue = quiet.prefSetFlag = [](uint32_t, uint32_t) {};
        quiet.uiState = [] { return 2u; };
        return quiet;
    }();
    static const UiDnStatOps kNoTransfers = {
        [](uint32_t* bytes) { *bytes = 0; },  [] { return false; }, [] {}, [] {},
        [](uint32_t* current, uint32_t* average) { *current = *average = 0; },
        [](NetAddress* out) { *out = NetAddress{}; }, [] { return 60u; },
    };
    UiDnStatSetOps(&kNoTransfers);
    // The selection screen reads its preferences as the scene creates it.
    FuzzUiStart();
    UiSetOps(&ops);
}
