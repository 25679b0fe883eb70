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
#include "Ui/Login/ActFrLogin.h"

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

// The sign-in screen: child 0 while the player signs in.
constexpr int32_t UI_PREGAME_CHILD_LOGIN = 0;

void SubmitOnLoginFrame(const char16_t* email, const char16_t* password, const char16_t*, void* param) {
    ActFrLoginForward(static_cast<FrameId>(reinterpret_cast<uintptr_t>(param)), email, password);
}

void OnCreate(FrameId frameId, const char16_t* loginParam) {
    s_scene = frameId;
    s_statusLines.clear();
    UiGetOps()->eventRegister(EVENT_MESSAGE, OnEventMessage);
    const FrameId indicator = FrameCreate(frameId, 0, UI_PREGAME_CHILD_DNSTAT, UiDnStatProc, nullptr, u"DnStat");
    FrameSetDepth(indicator, 1);
    FrameSetPosition(indicator, FramePosition{FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, 0, 28, 12, 12});
    if (loginParam) {
        ActLoginParam param{loginParam};
        FrameCreate(frameId, FRAME_STYLE_FILL_PARENT, UI_PREGAME_CHILD_LOGIN, ActFrLoginProc, &param, u"ActFrLogin");
    }
}

void OnDestroy() {
    UiSignInEnd();
    UiGetOps()->eventUnregister(EVENT_MESSAGE, OnEventMessage);
    s_scene = 0;
}

}  // namespace

uintptr_t UiPregameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(hdr->frameId, *static_cast<const char16_t* const*>(data)); break;
        case FRAME_MSG_CHILD_NOTIFY: {
            // The login frame's sign-in goes up as the scene's notification 12 with the reply.
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == UI_PREGAME_CHILD_LOGIN && n.notifyId == ACT_FR_LOGIN_NOTIFY_DONE && n.data)
                FrameNotifyParent(hdr->frameId, 12, const_cast<uint8_t*>(static_cast<const ActLoginDone*>(n.data)->reply),
                                  nullptr);
            break;
        }
        case FRAME_MSG_DESTROY: OnDestroy(); break;
        case PREGAME_MSG_GET_STATE:
            if (result)
                *static_cast<uint32_t*>(result) = UI_STATE_PREGAME_LOGIN;
            return 0;
        case PREGAME_MSG_LOGIN_FORWARD:
            // The login frame signs in with what the command line gave.
            if (const auto* login = static_cast<const UiPregameLogin*>(data)) {
                const FrameId frame = FrameGetChild(hdr->frameId, UI_PREGAME_CHILD_LOGIN);
                UiSignInBegin(login->email, login->password, login->character, frame ? SubmitOnLoginFrame : nullptr,
                              reinterpret_cast<void*>(uintptr_t{frame}));
            }
            return 0;
        case PREGAME_MSG_LOGIN_DONE:
            if (const FrameId login = FrameGetChild(hdr->frameId, UI_PREGAME_CHILD_LOGIN)) {
                FrameEnable(login, 0);
                FrameFadeOpacity(login, 1, 0, 0.25f, 1);
            }
            return 0;
        case PREGAME_MSG_CREATION_BACK:
        case PREGAME_MSG_CREATION_BEGIN:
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
