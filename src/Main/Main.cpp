// The client program's entry point: start the client, run the process frame until
// something asks it to exit, shut the client down. The frame itself is torn down at
// process exit. Linux timers already have millisecond resolution and offer no
// period setting to raise, so the entry has no timer-resolution step.
#include <cstdint>
#include <cstring>

#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Download/DnCrashDlg.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Gr/GrDev.h"
#include "Base/Rtl/Handle.h"

namespace {

// ---- Start-up and shutdown of what exists so far ----------------------------------------
// The client start-up proper (installation check, archive, preferences) comes with the
// client layer. Until then the program starts the base layer and a live event context
// whose create handler reports the frame running and opens the game window when there
// is a display (else quits), so that start-up, the scheduler's passes, the context's
// end and teardown are exercised end to end.

uint32_t s_logFile;

void MainCreateHandler(const EvtMsgHdr*, const void*) {
    LogMsgAnsi(LOG_TYPE_DEBUG, "Process frame running");
    EvtSetFrameRateLimit(60);
    // With a display the game window opens on the default interface and the run lasts
    // until it is closed (the window's end posts the quit message). Without one the
    // device is refused and the run ends at once. The last context to end asks the
    // frame to exit.
    if (HGrDevice device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr)) {
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        EvtGrSetDevice(device);
        HandleClose(device);
        return;
    }
    EvtContextQuit();
}

void MainStartupBase(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if ((arg[0] == '-' || arg[0] == '/') && !strcmp(arg + 1, "log"))
            s_logFile = LogFileOpen(u"Ks.log");
    }
    // The crash dialog speaks the language the embedded texts are shown in.
    for (uint32_t i = 0; i < ERR_DIALOG_TEXTS; ++i)
        ErrSetDialogText(i, ConstTxtEmbGet(TEXTEMB_CRASH_DIALOG_FIRST + i));
    // The context's scheduler is an idle procedure: registering it starts the frame.
    EvtCreateContext(MainCreateHandler, 0, nullptr, nullptr);
}

void MainShutdownBase() {
    if (s_logFile)
        LogFileClose(s_logFile);
    s_logFile = 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Started by a crashed copy of the program to show its crash dialog.
    if (argc > 1 && !strcmp(argv[1], ERR_DIALOG_SWITCH))
        return ErrDialogMain(argc, argv);
    MainStartupBase(argc, argv);
    IoRun();
    MainShutdownBase();
    return 0;
}
