// The general options page: the interface and spoken languages, the chat filter, the clock,
// the floating-text scale, the camera's field of view and rotation speed, and the check
// boxes of mouse, walking, targeting, tooltip, chat, inventory and name-plate behaviour.
// Every control writes its preference the moment it changes; an inverted box shows and
// writes the opposite of its flag. The language lists offer each language under its own
// name too, so they stay disabled until the names of languages 0..10 are decoded, each
// in its own language.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Game/GmChat.h"  // UI_MSG_CHAT_FILTER_LEVEL_CHANGED

#include <cstdint>


enum : int32_t {
    DLG_OPT_GENERAL_CLOCK = 4,
    DLG_OPT_GENERAL_KOREAN_RATINGS = 10,
    DLG_OPT_GENERAL_HEADER = 32,
    DLG_OPT_GENERAL_LANGUAGE = 33,
    DLG_OPT_GENERAL_LANGUAGE_AUDIO = 34,
    DLG_OPT_GENERAL_FILTER = 35,
    DLG_OPT_GENERAL_FLOATER_SCALE = 36,
    DLG_OPT_GENERAL_CAMERA_FOV = 37,
    DLG_OPT_GENERAL_CAMERA_ROTATE = 38,
};
// The spoken-language list's item that makes speech follow the interface language.
inline constexpr uintptr_t DLG_OPT_GENERAL_AUDIO_FOLLOWS = 0xFFFF;

// Create parameter: non-zero keeps the chat filter list disabled.
uintptr_t DlgOptGeneralProc(const FrameMsgHdr* hdr, void* data, void* result);

// One check box of the page: child code, frame name, text, flag preference, inverted.
struct DlgOptGeneralCheck {
    int32_t code;
    const char16_t* name;
    uint32_t text;
    uint32_t flag;
    bool inverted;
};
// The check boxes in layout order.
const DlgOptGeneralCheck* DlgOptGeneralChecks(uint32_t* count);
