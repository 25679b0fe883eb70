// The client program's entry point: raise the timer resolution where the system has
// such a setting, start the client, run the process frame until something asks it to
// exit, shut the client down. The frame itself is torn down at process exit.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeTimer.h"
#include "Base/Rtl/Log.h"

namespace {

// ---- Timer resolution ----------------------------------------------------------------
// A system with a coarse default timer lets the program ask for a finer period while it
// runs. Linux timers already have that resolution and offer no such setting, so the
// capability query answers that none is available and the period is never changed; the
// steps stay so that the entry reads the same wherever such a setting exists.

struct TimerCaps {
    uint32_t periodMin;
    uint32_t periodMax;
};

bool TimerGetCaps(TimerCaps*) {
    return false;
}

bool TimerBeginPeriod(uint32_t) {
    return false;
}

void TimerEndPeriod(uint32_t) {
}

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
    TimerCaps caps{};
    uint32_t period = 0;
    bool periodSet = false;
    if (TimerGetCaps(&caps)) {
        period = caps.periodMin ? caps.periodMin : 1;
        if (period > caps.periodMax)
            period = caps.periodMax;
        periodSet = TimerBeginPeriod(period);
    }

    MainStartupBase(argc, argv);
    IoRun();
    MainShutdownBase();

    if (periodSet)
        TimerEndPeriod(period);
    return 0;
}
