#include "Ui/UiPregame.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtIds.h"
#include "Net/Cli/GcApi.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"
#include "Ui/UiSignIn.h"

namespace {

FrameId s_scene;
std::vector<std::u16string> s_statusLines;

// Status lines, top left, one under the other, in frame units.
constexpr float STATUS_MARGIN = 12, STATUS_LINE_HEIGHT = 20;

void AddStatusFrame(uint32_t index) {
    if (!s_scene || !FrameIsValid(s_scene))
        return;
    // Kept at their distance from the top and the sides whatever the window's size.
    const float top = STATUS_MARGIN + STATUS_LINE_HEIGHT * static_cast<float>(index);
    FrameId line = FrameCreate(s_scene, 0, 100 + static_cast<int32_t>(index), CtlTextProc, nullptr, nullptr);
    FrameSetPosition(line, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, STATUS_MARGIN,
                                         top + STATUS_LINE_HEIGHT, STATUS_MARGIN, top});
    CtlTextSetText(line, s_statusLines[index].c_str());
}

// The game client layer's events reach the sign-in as event 36 records without a target.
void OnEventMessage(const EvtMsgHdr*, const void* data) {
    uint32_t msgId, bytes;
    const uint8_t* record;
    if (GcApiReadEvent(data, &msgId, &record, &bytes))
        UiSignInOnEvent(msgId, record, bytes);
}

void OnCreate(FrameId frameId) {
    s_scene = frameId;
    s_statusLines.clear();
    UiGetOps()->eventRegister(EVENT_MESSAGE, OnEventMessage);
    const FrameId indicator = FrameCreate(frameId, 0, UI_PREGAME_CHILD_DNSTAT, UiDnStatProc, nullptr, u"DnStat");
    FrameSetDepth(indicator, 1);
    FrameSetPosition(indicator, FramePosition{FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, 0, 28, 12, 12});
}

void OnDestroy() {
    UiSignInEnd();
    UiGetOps()->eventUnregister(EVENT_MESSAGE, OnEventMessage);
    s_scene = 0;
}

}  // namespace

uintptr_t UiPregameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(hdr->frameId); break;
        case FRAME_MSG_DESTROY: OnDestroy(); break;
        case PREGAME_MSG_GET_STATE:
            if (result)
                *static_cast<uint32_t*>(result) = UI_STATE_PREGAME_LOGIN;
            return 0;
        case PREGAME_MSG_LOGIN_FORWARD:
            // The login frame signs in with what the command line gave.
            if (const auto* login = static_cast<const UiPregameLogin*>(data))
                UiSignInBegin(login->email, login->password, login->character);
            return 0;
        case PREGAME_MSG_CREATION_BACK:
        case PREGAME_MSG_CREATION_BEGIN:
        case PREGAME_MSG_LOGIN_DONE:
        case PREGAME_MSG_REFRESH_CHAR_SELECT:
        case PREGAME_MSG_SHOW: return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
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
