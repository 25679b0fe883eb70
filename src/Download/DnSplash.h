// The start-up windows: the install-choice window of the installation check, and the
// splash window (ordinary start-ups) or setup window (installing) that show the
// start-up download flow. Creating a splash or setup window starts progress tracking;
// destroying it stops tracking.
#pragma once

#include <cstdint>

#include "Download/DnDlg.h"
#include "Net/FileCli/FcApi.h"

// Install-choice results.
inline constexpr uint32_t DN_CHOICE_RUN = 0;
inline constexpr uint32_t DN_CHOICE_REINSTALL = 1;
inline constexpr uint32_t DN_CHOICE_UNINSTALL = 2;
inline constexpr uint32_t DN_CHOICE_CLOSED = 3;

// Shown by the installation check; waits for a choice or the window's end.
uint32_t DnSplashRunInstallChoice(const char16_t* installPath, bool uninstallSwitch);

// The window the start-up loop updates.
class CDnStartWindow : public CDnDlg {
public:
    // One update with the file client's state and progress: 0 when the window is
    // finished or closed, else the result of one message-pump step.
    virtual uint32_t Update(uint32_t state, const FcProgress& progress) = 0;
    // Whether the new program file may be applied now.
    virtual bool ReadyForPatch() = 0;
    // The install of the program file failed (setup window).
    virtual void ShowInstallFailure() {}
};

// The splash window's scale shift: 1 (half size, 640 x 400) when a screen of the size
// in pixels at dpi cannot show 1280 x 800 units, else 0.
uint32_t DnSplashGetShift(int32_t screenWidth, int32_t screenHeight, float dpi);

// Creates the splash or setup window (installFolder: the folder the setup window
// shows and changes, MAX_PATH characters); null without a display.
CDnStartWindow* DnSplashCreate(bool setupMode, char16_t* installFolder);
// Destroys it (null is ignored).
void DnSplashDestroy(CDnStartWindow* window);
