// The client program's entry point: start the client, run the process frame until
// something asks it to exit, shut the client down. The frame itself is torn down at
// process exit. Linux timers already have millisecond resolution and offer no
// period setting to raise, so the entry has no timer-resolution step.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Log.h"
#include "Download/DnCrashDlg.h"

namespace {

// ---- Start-up and shutdown of what exists so far ----------------------------------------
// The client start-up proper (installation check, archive, preferences, the first event
// context) comes with the client layer. Until then the program starts the base layer: the
// log, and an idle procedure that reports the frame running and asks it to exit, so that
// start-up, run and teardown are exercised end to end.

uint32_t s_logFile;
std::atomic<bool> s_reported{false};

uint32_t MainBaseIdleProc(uint32_t, uint32_t) {
    if (!s_reported.exchange(true)) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Process frame running");
        IoRequestExit();
    }
    return EXE_TIMER_WAIT_INFINITE;
}

void MainStartupBase(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if ((arg[0] == '-' || arg[0] == '/') && !strcmp(arg + 1, "log"))
            s_logFile = LogFileOpen(u"Ks.log");
    }
    // Registering the idle procedure starts the frame.
    ExeTimerAddIdleProc(MainBaseIdleProc);
}

void MainShutdownBase() {
    ExeTimerRemoveIdleProc(MainBaseIdleProc);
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
