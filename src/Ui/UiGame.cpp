#include "Ui/UiGame.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Param/Param.h"
#include "Ui/UiOps.h"
#include "Ui/UiSignIn.h"
#include "Ui/UiStartup.h"

namespace {

FrameId s_game;
// The password for the sign-in, until the sign-in takes it (or the game frame goes).
CSecretBuf s_password;
std::vector<std::u16string> s_statusLines;

// Status lines, top left, one under the other, in frame units.
constexpr float STATUS_MARGIN = 12, STATUS_LINE_HEIGHT = 20;

void AddStatusFrame(uint32_t index) {
    if (!s_game || !FrameIsValid(s_game))
        return;
    // Kept at their distance from the top and the sides whatever the window's size.
    const float top = STATUS_MARGIN + STATUS_LINE_HEIGHT * static_cast<float>(index);
    FrameId line = FrameCreate(s_game, 0, 0, CtlTextProc, nullptr, nullptr);
    FrameSetPosition(line, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, STATUS_MARGIN,
                                         top + STATUS_LINE_HEIGHT, STATUS_MARGIN, top});
    CtlTextSetText(line, s_statusLines[index].c_str());
}

// The game client layer's events reach the interface as event 36 records without a target.
void OnEventMessage(const EvtMsgHdr*, const void* data) {
    uint32_t head[3];
    if (!data)
        return;
    memcpy(head, data, sizeof(head));
    if (head[0] == 0)
        UiSignInOnEvent(head[1], static_cast<const uint8_t*>(data) + sizeof(head), head[2]);
}

void OnCreate(FrameId frameId) {
    s_game = frameId;
    s_statusLines.clear();
    constexpr uint32_t ALL_SIDES = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP;
    FrameSetPosition(frameId, FramePosition{ALL_SIDES, 0, 0, 0, 0});
    FrameRegisterBroadcast(frameId, UI_MSG_GET_UI_STATE);
    UiGetOps()->eventRegister(EVENT_MESSAGE, OnEventMessage);
    if (ParamGetFlag(PARAM_FLAG_AUTOLOGIN)) {
        const LoginRecord* record = UiGetLoginRecord();
        UiSignInBegin(record->email, &s_password, record->securityCharacterName);
    } else {
        s_password.Clear();
    }
}

void OnDestroy() {
    UiSignInEnd();
    s_password.Clear();
    UiGetOps()->eventUnregister(EVENT_MESSAGE, OnEventMessage);
    s_game = 0;
}

}  // namespace

uintptr_t UiGameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(hdr->frameId); break;
        case FRAME_MSG_DESTROY: OnDestroy(); break;
        case UI_MSG_GET_UI_STATE:
            if (result)
                *static_cast<uint32_t*>(result) = UI_STATE_PREGAME_LOGIN;
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uint32_t UiGetState() {
    uint32_t state = UI_STATE_NONE;
    FrameBroadcast(UI_MSG_GET_UI_STATE, nullptr, &state);
    return state;
}

void UiSetPassword(CSecretBuf&& password) {
    s_password = std::move(password);
}

void UiAddStatusLine(const char16_t* text) {
    s_statusLines.emplace_back(text);
    LogMsg(LOG_TYPE_DEBUG, u"Status: %s", text);
    // Also for whoever started the program from a terminal.
    char line[1024];
    StrToUtf8(line, text, sizeof(line));
    printf("%s\n", line);
    fflush(stdout);
    AddStatusFrame(static_cast<uint32_t>(s_statusLines.size() - 1));
}

const char16_t* UiGetStatusLine(uint32_t index) {
    return index < s_statusLines.size() ? s_statusLines[index].c_str() : nullptr;
}

uint32_t UiGetStatusLineCount() {
    return static_cast<uint32_t>(s_statusLines.size());
}
