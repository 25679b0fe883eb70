#include "Ui/UiShell.h"

#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Sound/SndMain.h"
#include "Param/Param.h"

namespace {

bool s_started;
// The frame system holds the device from UiStartup to UiShutdown.
HGrDevice s_device;
std::vector<std::u16string> s_statusLines;

}  // namespace

bool UiStartup(LogQueue*, const LoginRecord* record) {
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
    HandleClose(device);
    s_device = device;
    s_started = true;
    return true;
}

void UiCreateRoot() {
    s_statusLines.clear();
}

void UiAddStatusLine(const char16_t* text) {
    s_statusLines.emplace_back(text);
    LogMsg(LOG_TYPE_DEBUG, u"Status: %s", text);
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
    if (s_started)
        FrameShutdownTicks();
    s_started = false;
    s_device = nullptr;
    s_statusLines.clear();
}
