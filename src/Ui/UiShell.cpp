#include "Ui/UiShell.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Sound/SndMain.h"
#include "Param/Param.h"
#include "Ui/UiSignIn.h"

namespace {

bool s_started;
// The frame system holds the device from UiStartup to UiShutdown.
HGrDevice s_device;
LoginRecord s_record;
// The password for the sign-in, until the sign-in takes it (or the shell ends).
CSecretBuf s_password;
std::vector<std::u16string> s_statusLines;
FrameId s_root;

// Status lines, top left, one under the other, in frame units.
constexpr float STATUS_MARGIN = 12, STATUS_LINE_HEIGHT = 20;

// The root's sound pass: the sound system runs once per rendered frame.
uintptr_t UiRootProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_RENDER_START)
        SndUpdate();
    return FrameCallBaseProc(hdr, data, result);
}

void AddStatusFrame(uint32_t index) {
    if (!s_root || !FrameIsValid(s_root))
        return;
    // Kept at their distance from the top and the sides whatever the window's size.
    const float top = STATUS_MARGIN + STATUS_LINE_HEIGHT * static_cast<float>(index);
    FrameId line = FrameCreate(s_root, 0, 0, CtlTextProc, nullptr, nullptr);
    FrameSetPosition(line, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, STATUS_MARGIN,
                                         top + STATUS_LINE_HEIGHT, STATUS_MARGIN, top});
    CtlTextSetText(line, s_statusLines[index].c_str());
}

// The game client layer's events reach the shell as event 36 records without a target.
void UiOnEventMessage(const EvtMsgHdr*, const void* data) {
    uint32_t head[3];
    if (!data)
        return;
    memcpy(head, data, sizeof(head));
    if (head[0] == 0)
        UiSignInOnEvent(head[1], static_cast<const uint8_t*>(data) + sizeof(head), head[2]);
}

}  // namespace

void UiSetPassword(CSecretBuf&& password) {
    s_password = std::move(password);
}

bool UiStartup(LogQueue*, const LoginRecord* record) {
    s_record = *record;
    // The record's sound words take effect at the sound start that follows.
    SndSetEax(record->soundEax != 0);
    SndSetOptimizeStereo(record->soundOptimizeStereo != 0);
    SndSetGlobalFocus(record->soundGlobalFocus != 0);
    SndSetHardware3d(record->soundHardware3d != 0);
    SndSetSoftware3d(record->software3d != 0);
    SndSetQuality(record->soundQuality);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
    if (!device) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Ui: no graphics device, shutting down.");
        EvtContextQuit();
        return false;
    }
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    SndSetWindow(reinterpret_cast<void*>(GrDeviceGetWindow(device)));
    FrameStartup(device);
    // The text styles (their fonts fall back to the renderer's built-in one while none is
    // registered).
    for (uint32_t i = 0; i < CONST_TEXT_STYLES; ++i) {
        const ConstTxtStyle* style = ConstTxtStyleGet(i);
        FrameRegisterTextStyle(style->index, style->font, style->flags,
                               0xFF000000u | style->red << 16 | style->green << 8 | style->blue, style->name);
    }
    HandleClose(device);
    s_device = device;
    s_started = true;
    return true;
}

void UiCreateRoot() {
    s_statusLines.clear();
    s_root = FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
    constexpr uint32_t ALL_SIDES = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP;
    FrameSetPosition(s_root, FramePosition{ALL_SIDES, 0, 0, 0, 0});
    FrameRegisterBroadcast(s_root, FRAME_MSG_RENDER_START);
    EvtRegisterHandler(EVENT_MESSAGE, UiOnEventMessage, 0);
    if (ParamGetFlag(PARAM_FLAG_AUTOLOGIN))
        UiSignInBegin(s_record.email, &s_password, s_record.securityCharacterName);
    else
        s_password.Clear();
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

void UiSetFrameRateLimit(uint32_t rate) {
    // 0: the user's cap (the fps switch), else none; the device's presentation paces.
    EvtSetFrameRateLimit(rate ? rate : ParamGetValue(PARAM_VALUE_FPS));
}

uint32_t UiGetDeviceMode() {
    return s_started ? GrDeviceGetMode(s_device) : GR_MODES;
}

void UiShutdown() {
    UiSignInEnd();
    s_password.Clear();
    if (s_root) {
        EvtUnregisterHandler(EVENT_MESSAGE, UiOnEventMessage);
        s_root = 0;
    }
    if (s_started)
        FrameShutdownTicks();
    s_started = false;
    s_device = nullptr;
    s_statusLines.clear();
}
