#include "Base/Os/Exe/ErrDump/EdError.h"

#include "Base/Os/Linux/Exe/ErrDump/EdReport.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Linux/Exe/ExeThreadPriv.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

// Exception codes of the report format, by the signal that stands for each.
static constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
static constexpr uint32_t EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
static constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
static constexpr uint32_t EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
static constexpr uint32_t EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
static constexpr uint32_t EXCEPTION_BREAKPOINT = 0x80000003;
static constexpr uint32_t EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
static constexpr uint32_t EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
static constexpr uint32_t EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
static constexpr uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
static constexpr uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091;
static constexpr uint32_t EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
static constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
static constexpr uint32_t EXCEPTION_INT_OVERFLOW = 0xC0000095;
static constexpr uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
static constexpr uint32_t EXCEPTION_FATAL_APP_EXIT = 0x40000015;  // abort()

// x86 page-fault error code bits delivered with SIGSEGV.
static constexpr uint64_t PF_WRITE = 0x2;
static constexpr uint64_t PF_INSTRUCTION = 0x10;

// The spare stack must hold a whole report (formatting, the log ring, the unwinder),
// not only the few frames of a bare handler; sanitizer builds need the margin.
static constexpr size_t ALT_STACK_BYTES = 256 * 1024;
// A fault this close to the end of a thread's stack is taken as running out of it.
static constexpr uintptr_t STACK_GUARD_REACH = 64 * 1024;

static constexpr int s_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

// Stops a named thread for the thread report (a real-time signal: queued, never merged).
static int SuspendSignal() {
    return SIGRTMIN + 5;
}
// How long a named thread may take to stop or to go on before the report moves past it.
static constexpr uint32_t SUSPEND_WAIT_MS = 1000;

static std::atomic<ErrFatalHook> s_fatalHook{nullptr};
static std::atomic<pid_t> s_reportingThread{0};
static std::atomic<int> s_reportSignal{0};          // the fatal signal being reported, 0 for an assertion
static std::atomic<uint32_t> s_reportTimeLimitMs{5000};
static std::atomic<const ErrReportHook*> s_reportHook{nullptr};

// The texts the start-up chose; until then (null) the English embedded texts.
static const char* s_dialogTexts[ERR_DIALOG_TEXTS] = {};

// Until the user interface sets the account's address, replies go nowhere.
static char s_replyAddress[128] = "noreply@morvanta.com";

static char16_t s_dumpFolder[ERR_PATH_CHARS];
static char16_t s_logFolder[ERR_PATH_CHARS];
static char s_appCaption[256] = "The application";

static thread_local uintptr_t t_stackLow;  // lowest usable address of this thread's stack

// ---- Assertions ----------------------------------------------------------------

void ErrSetReportHook(const ErrReportHook* hook) {
    s_reportHook = hook;
}

// The hook's section; its text lives on the spare stack, never the heap.
static void ErrReportHookSection(ErrReport* report) {
    const ErrReportHook* hook = s_reportHook.load();
    char text[1024];
    if (!hook || !hook->section || !hook->section(text, sizeof(text)))
        return;
    text[sizeof(text) - 1] = 0;
    ErrReportTitle(report, hook->title);
    ErrReportAppendRaw(report, text, StrLenAnsi(text));
}

static void ErrReportHookSaved() {
    const ErrReportHook* hook = s_reportHook.load();
    if (hook && hook->saved)
        hook->saved();
}

void ErrSetFatalHook(ErrFatalHook hook) {
    s_fatalHook = hook;
}

ErrFatalHook ErrGetFatalHook() {
    return s_fatalHook;
}

// Kept out of line so that its frame (and return address) is the failing call's own.
[[gnu::noinline]] void ErrAssertFail(const char* expression, const char* sourceFile, int line) {
    if (!sourceFile)
        sourceFile = __FILE__;
    if (ErrFatalHook hook = s_fatalHook.load())
        hook(expression, sourceFile, line);
    // The registers of the caller at the call: the trace starts at the failing call.
    auto* frame = static_cast<uintptr_t*>(__builtin_frame_address(0));
    uintptr_t ip = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    ErrReportAssertion(expression, sourceFile, line, ip,
                       reinterpret_cast<uintptr_t>(frame + 2), frame[0]);
}

// ---- The crash dialog ------------------------------------------------------------

static std::atomic<bool> s_dialogEnabled{true};
static char s_dialogProgram[ERR_PATH_CHARS * 3] = "/proc/self/exe";

void ErrSetDialogEnabled(bool enabled) {
    s_dialogEnabled = enabled;
}

void ErrSetDialogProgram(const char* path) {
    StrCopyAnsi(s_dialogProgram, path, sizeof(s_dialogProgram));
}

// Runs the dialog program with argv (argv[0] is replaced by the program) and waits for
// it; false when no display or no dialog is to be shown.
static bool ErrDialogAvailable() {
    const char* display = getenv("DISPLAY");
    return s_dialogEnabled.load() && display && *display;
}

static void ErrRunDialogProgram(char** argv) {
    argv[0] = s_dialogProgram;
    // The user takes the time they need: the report's time limit ends here.
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(s_dialogProgram, argv);
        _exit(127);
    }
    if (pid > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// Starts the dialog in a fresh process with the report on a memory file and waits for
// it. Without a display the report file and standard error are all there is.
static void ErrShowDialog(ErrReport* report, const char* kind, const char* sourceFile, int line) {
    if (!ErrDialogAvailable())
        return;
    IoDropTopmostWindow();
    int fd = memfd_create("crash-report", 0);
    if (fd < 0)
        return;
    const char* text = report->text;
    for (uint32_t left = report->used; left;) {
        ssize_t n = write(fd, text, left);
        if (n <= 0)
            break;
        text += n;
        left -= static_cast<uint32_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    // The program's file name is the dialog's caption.
    char exePath[ERR_PATH_CHARS * 3];
    ssize_t length = readlink("/proc/self/exe", exePath, sizeof(exePath) - 1);
    exePath[length > 0 ? length : 0] = 0;
    const char* exeName = exePath;
    for (const char* p = exePath; *p; ++p)
        if (*p == '/')
            exeName = p + 1;
    char fdText[16], lineText[16], logPath[ERR_PATH_CHARS * 3];
    StrPrintfAnsi(fdText, sizeof(fdText), "%d", fd);
    StrPrintfAnsi(lineText, sizeof(lineText), "%d", line);
    // The dialog shows the path to the user: the system's spelling, with '/'.
    if (!OsPathToSystem(report->logPath, logPath, sizeof(logPath)))
        logPath[0] = 0;
    // The texts the start-up chose and the reply address go along.
    char* argv[9 + ERR_DIALOG_TEXTS + 1] = {s_dialogProgram, const_cast<char*>(ERR_DIALOG_SWITCH), fdText,
                                            const_cast<char*>(kind), const_cast<char*>(sourceFile),
                                            lineText, const_cast<char*>(exeName), logPath,
                                            s_replyAddress};
    for (uint32_t i = 0; i < ERR_DIALOG_TEXTS; ++i)
        argv[9 + i] = const_cast<char*>(ErrGetDialogText(i));
    argv[9 + ERR_DIALOG_TEXTS] = nullptr;
    ErrRunDialogProgram(argv);
    close(fd);
}

void ErrDialogReadReport(const char* fdText, std::string* report) {
    int fd = atoi(fdText);
    char chunk[65536];
    for (ssize_t n; (n = read(fd, chunk, sizeof(chunk))) > 0;)
        report->append(chunk, static_cast<size_t>(n));
    close(fd);
}

void ErrDialogQuit(int code) {
    fflush(nullptr);
    _exit(code);
}

// Shows the finished report where the user and the developer will find it; a crash
// (kind given) also in the dialog.
static void ErrFinishReport(ErrReport* report, const char* kind = nullptr, const char* sourceFile = nullptr,
                            int line = 0) {
    ErrAppendReportToLog(report);
    ErrReportWriteTo(report, STDERR_FILENO);
    if (kind)
        ErrShowDialog(report, kind, sourceFile, line);
    ErrReportFree(report);
}

// The report ran past its time limit: the process ends as the report would have ended
// it, by its signal (or exit code 1 after an assertion), without the rest of the report.
static void ErrReportTimeUp(int) {
    if (!s_reportingThread.load())
        return;
    // Standard error may be what is stuck: the line is tried once, without waiting.
    const char text[] = "Crash report did not finish in time\n";
    int flags = fcntl(STDERR_FILENO, F_GETFL);
    if (flags >= 0 && fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK) == 0)
        (void)!write(STDERR_FILENO, text, sizeof(text) - 1);
    int signal = s_reportSignal.load();
    if (!signal)
        _exit(1);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void ErrSetReportTimeLimit(uint32_t ms) {
    s_reportTimeLimitMs = ms ? ms : 1;
}

// One report at a time. A failure inside a report is not reported again (one plain
// line and the end); another thread failing meanwhile waits, since the report under
// way ends the process and must not be cut short.
static void ErrBeginReport(const char* what, int signal) {
    pid_t self = gettid();
    pid_t none = 0;
    if (s_reportingThread.compare_exchange_strong(none, self)) {
        s_reportSignal = signal;
        uint32_t limit = s_reportTimeLimitMs.load();
        itimerval timer{};
        timer.it_value.tv_sec = limit / 1000;
        timer.it_value.tv_usec = static_cast<suseconds_t>(limit % 1000) * 1000;
        setitimer(ITIMER_REAL, &timer, nullptr);
        return;
    }
    if (none != self) {
        for (;;)
            pause();
    }
    const char prefix[] = "Failure while writing a crash report: ";
    (void)!write(STDERR_FILENO, prefix, sizeof(prefix) - 1);
    (void)!write(STDERR_FILENO, what, StrLenAnsi(what));
    (void)!write(STDERR_FILENO, "\n", 1);
    _exit(1);
}

void ErrReportAssertion(const char* expression, const char* sourceFile, int line, uintptr_t ip,
                        uintptr_t sp, uintptr_t fp) {
    ErrBeginReport(expression, 0);

    ErrContext context;
    ErrContextCapture(&context);
    context.rip = ip;
    context.rsp = sp;
    context.rbp = fp;
    ExeThreadMarkCrash();

    if (ErrReport* report = ErrReportCreate()) {
        ErrReportTitle(report, "Crash");
        ErrReportPrintf(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression, sourceFile, line);
        ErrReportSystem(report);
        ErrReportHookSection(report);
        ErrReportThread(report, gettid(), u"", &context, true, nullptr);
        ErrReportLogs(report);
        ErrReportErrorLog(report);
        ErrFinishReport(report, "Assertion", sourceFile, line);
    } else {
        // No memory for a report: the failure itself must still be seen.
        const char prefix[] = "Assertion: ";
        (void)!write(STDERR_FILENO, prefix, sizeof(prefix) - 1);
        (void)!write(STDERR_FILENO, expression, StrLenAnsi(expression));
        (void)!write(STDERR_FILENO, "\n", 1);
    }
    ErrReportHookSaved();
    FileOnFatalError();
    _exit(1);
}

// ---- Signals -------------------------------------------------------------------

static bool IsStackOverflow(uintptr_t address, uintptr_t sp) {
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    if (t_stackLow && address + STACK_GUARD_REACH >= t_stackLow && address < t_stackLow + page)
        return true;
    // Threads whose bounds are unknown: a fault just below the stack pointer means
    // the next stack page is not there.
    return address + STACK_GUARD_REACH >= sp && address < sp + page;
}

static uint32_t ExceptionCode(int signal, const siginfo_t* info) {
    switch (signal) {
        case SIGSEGV:
            return EXCEPTION_ACCESS_VIOLATION;
        case SIGTRAP:
            return EXCEPTION_BREAKPOINT;
        case SIGBUS:
            return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT
                                               : EXCEPTION_IN_PAGE_ERROR;
        case SIGILL:
            return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                       ? EXCEPTION_PRIV_INSTRUCTION
                       : EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            switch (info->si_code) {
                case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
                case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
                case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
                case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
                case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
                case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
                case FPE_FLTSUB: return EXCEPTION_FLT_DENORMAL_OPERAND;
                default: return EXCEPTION_FLT_INVALID_OPERATION;
            }
        default:
            return EXCEPTION_FATAL_APP_EXIT;
    }
}

int ErrReportException(int signal, const void* infoRecord, const void* ucontext) {
    const siginfo_t* info = static_cast<const siginfo_t*>(infoRecord);
    // A breakpoint left in the code is passed over (the kernel already reports the
    // instruction after it, so continuing needs no adjustment), unless the program says
    // the thread runs code where stepping over a stray breakpoint byte would go on from
    // the middle of an instruction.
    if (signal == SIGTRAP) {
        const ErrReportHook* hook = s_reportHook.load();
        if (!hook || !hook->breakpointsFatal || !hook->breakpointsFatal())
            return -1;
    }
    ErrBeginReport("fatal signal", signal);

    ErrContext context;
    ErrContextFromSignal(ucontext, &context);
    ExeThreadMarkCrash();
    uint32_t code = ExceptionCode(signal, info);
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (signal == SIGSEGV && IsStackOverflow(address, context.rsp))
        code = EXCEPTION_STACK_OVERFLOW;

    if (ErrReport* report = ErrReportCreate()) {
        ErrReportTitle(report, "Crash");
        ErrReportPrintf(report, "%s: %08x %s\r\n", "Exception", code, "");
        if (code == EXCEPTION_ACCESS_VIOLATION) {
            uint64_t error = static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_ERR];
            // Write faults count as "written", as do instruction fetches (their access
            // kind is not a read either).
            bool notRead = (error & (PF_WRITE | PF_INSTRUCTION)) != 0;
            ErrReportPrintf(report, "Memory at address %08llx could not be %s\r\n",
                            static_cast<unsigned long long>(address), notRead ? "written" : "read");
        }
        ErrReportSystem(report);
        ErrReportHookSection(report);
        // Memory around the registers is left out when the stack ran over: the
        // report must stay within the spare stack.
        ErrReportThread(report, gettid(), u"", &context, code != EXCEPTION_STACK_OVERFLOW,
                        nullptr);
        ErrReportLogs(report);
        ErrReportErrorLog(report);
        ErrFinishReport(report, "Exception", __FILE__, __LINE__);
    }
    ErrReportHookSaved();
    FileOnFatalError();
    return 1;
}

static void ErrSignalHandler(int signal, siginfo_t* info, void* ucontext) {
    if (ErrReportException(signal, info, ucontext) < 0)
        return;
    // The signal now takes its default course: raised again (held back until the
    // handler returns) or met again by the faulting instruction.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// ---- The thread report -------------------------------------------------------------

namespace {
// One named thread while the thread report holds it.
struct CSuspended {
    enum : int { ASKED, STOPPED, RESUME, LEFT };
    std::atomic<int> state;
    pid_t threadId;
    ErrContext context;
    ErrTrace trace;
};
}  // namespace

static void SleepMs(long ms) {
    timespec wait{0, ms * 1000000L};
    nanosleep(&wait, nullptr);
}

// Waits up to SUSPEND_WAIT_MS for a thread to reach a state.
static bool AwaitState(const CSuspended* slot, int state) {
    for (uint32_t waited = 0; slot->state.load() != state; ++waited) {
        if (waited >= SUSPEND_WAIT_MS)
            return false;
        SleepMs(1);
    }
    return true;
}

// Runs on the named thread: records where it stands, then holds it until resumed.
static void ErrSuspendHandler(int, siginfo_t* info, void* ucontext) {
    auto* slot = static_cast<CSuspended*>(info->si_value.sival_ptr);
    if (!slot)
        return;
    // The interrupted code may be about to read errno.
    const int savedErrno = errno;
    // The state is read first: the report stored it before queuing the signal, so the
    // slot is the report's to hand over from here on. A report that gave up waiting
    // has moved on: leave at once.
    if (slot->state.load() == CSuspended::ASKED) {
        slot->threadId = gettid();
        ErrContextFromSignal(ucontext, &slot->context);
        ErrTraceCapture(&slot->trace);
        int expected = CSuspended::ASKED;
        if (slot->state.compare_exchange_strong(expected, CSuspended::STOPPED)) {
            while (slot->state.load() != CSuspended::RESUME)
                SleepMs(1);
        }
    }
    slot->state.store(CSuspended::LEFT);
    errno = savedErrno;
}

void ErrReportThreadsInto(ErrReport* report, TList<ThreadRec>* threads) {
    ErrReportTitle(report, "Crash");
    ErrReportPrintf(report, "%s\r\n", "Check Deadlock");
    ErrReportSystem(report);

    uint32_t count = 0;
    for (ThreadRec* rec = threads->Head(); rec; rec = threads->Next(rec))
        ++count;
    if (!count)
        return;
    size_t bytes = count * sizeof(CSuspended);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    auto* slots = static_cast<CSuspended*>(memory);

    // Stop them all first, in list order, so the report shows one moment.
    uint32_t index = 0;
    for (ThreadRec* rec = threads->Head(); rec; rec = threads->Next(rec), ++index) {
        CSuspended* slot = &slots[index];
        if (pthread_equal(rec->handle->thread, pthread_self())) {
            slot->threadId = gettid();
            ErrContextCapture(&slot->context);
            ErrTraceCapture(&slot->trace);
            slot->state.store(CSuspended::LEFT);
            continue;
        }
        slot->state.store(CSuspended::ASKED);
        sigval value;
        value.sival_ptr = slot;
        if (pthread_sigqueue(rec->handle->thread, SuspendSignal(), value) == 0 &&
            AwaitState(slot, CSuspended::STOPPED))
            continue;
        // It did not stop (it blocks the signal, or is stuck in the kernel): give it up,
        // unless it stopped just now.
        int expected = CSuspended::ASKED;
        slot->state.compare_exchange_strong(expected, CSuspended::RESUME);
    }

    index = 0;
    for (ThreadRec* rec = threads->Head(); rec; rec = threads->Next(rec), ++index) {
        const CSuspended* slot = &slots[index];
        int state = slot->state.load();
        if (state != CSuspended::STOPPED && state != CSuspended::LEFT) {
            ErrReportPrintf(report, "*--> %SThread %#x <--*\r\n\r\n", rec->name, 0u);
            continue;
        }
        ErrReportThread(report, slot->threadId, rec->name, &slot->context, true, &slot->trace);
    }

    bool allLeft = true;
    for (index = 0; index < count; ++index) {
        CSuspended* slot = &slots[index];
        if (slot->state.load() == CSuspended::STOPPED)
            slot->state.store(CSuspended::RESUME);
    }
    for (index = 0; index < count; ++index)
        allLeft = AwaitState(&slots[index], CSuspended::LEFT) && allLeft;
    // A thread that never answered may still write its record later: keep the memory.
    if (allLeft)
        munmap(memory, bytes);
}

void ErrReportThreads(TList<ThreadRec>* threads) {
    ASSERTMSG(ExeThreadListIsHeld(), "lock held by caller");
    ErrReport* report = ErrReportCreate();
    if (!report)
        return;
    ErrReportThreadsInto(report, threads);
    MemDisableLeakReport();
    ErrFinishReport(report);
}

static void FreeAltStack(void* stack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(stack, ALT_STACK_BYTES);
}

namespace {
// Owns the calling thread's spare stack and releases it when the thread ends.
struct CAltStack {
    void* memory = nullptr;
    ~CAltStack() {
        if (memory)
            FreeAltStack(memory);
    }
};
}  // namespace

static thread_local CAltStack t_altStack;

void ErrInitThreadAltStack() {
    if (t_altStack.memory)
        return;
    void* memory = mmap(nullptr, ALT_STACK_BYTES, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = ALT_STACK_BYTES;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, ALT_STACK_BYTES);
        return;
    }
    t_altStack.memory = memory;

    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &low, &size) == 0)
            t_stackLow = reinterpret_cast<uintptr_t>(low);
        pthread_attr_destroy(&attr);
    }
}

void ErrInstallSignalHandlers() {
    // The unwinder loads its library on first use; do it now, not inside a crash.
    void* frames[2];
    backtrace(frames, 2);
    // The time zone is read now: a report must not call into the C library for it.
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    ErrReportSetUtcOffset(local.tm_gmtoff);
    // A report that cannot finish (a full pipe on standard error, a stuck disk) must
    // not keep the process alive: the time limit's alarm ends it.
    struct sigaction alarm {};
    alarm.sa_handler = ErrReportTimeUp;
    sigemptyset(&alarm.sa_mask);
    sigaction(SIGALRM, &alarm, nullptr);
    ErrInitThreadAltStack();

    struct sigaction action {};
    action.sa_sigaction = ErrSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fatal signal during the report is not caught again: the kernel ends
    // the process when a blocked fault signal is raised.
    sigemptyset(&action.sa_mask);
    for (int signal : s_signals) {
        if (signal != SIGTRAP)
            sigaddset(&action.sa_mask, signal);
    }
    for (int signal : s_signals)
        sigaction(signal, &action, nullptr);

    struct sigaction suspend {};
    suspend.sa_sigaction = ErrSuspendHandler;
    suspend.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&suspend.sa_mask);
    sigaction(SuspendSignal(), &suspend, nullptr);
}

// Stands in for the unhandled-exception filter of the process frame.
// A fuzzing build keeps the sanitizer's handlers, which save the input that crashed.
#ifndef KS_FUZZING
static const bool s_handlersInstalled = (ErrInstallSignalHandlers(), true);
#endif

// ---- The in-memory error log -----------------------------------------------------

namespace {
struct CErrorLog {
    OsCritSect lock;
    TArray<char> text;
    CErrorLog() { OsCritSectInit(&lock); }
};
}  // namespace

// Made on first use and kept for the whole run, so that a report written while the
// process exits still finds it. Reports only look at what is already there: making it
// inside a report would take the heap, which may be what broke.
static std::atomic<CErrorLog*> s_errorLogMade{nullptr};

static CErrorLog* ErrorLog() {
    static CErrorLog* s_errorLog = new CErrorLog();
    s_errorLogMade.store(s_errorLog);
    return s_errorLog;
}

void ErrLogSection(const char* title, const char* text) {
    CErrorLog* log = ErrorLog();
    COsCritSectLock lock(&log->lock);
    StrArrayPrintfAnsi(&log->text, "*--> %s <--*\r\n", title);
    StrArrayPrintfAnsi(&log->text, "%s\r\n", text);
}

void ErrCopyErrorLog(ErrReport* report) {
    CErrorLog* log = s_errorLogMade.load();
    if (!log)
        return;
    // The report only tries the lock: it must not wait on a thread that may be the one
    // that broke. Held elsewhere, the section stays empty rather than reading text a
    // writer may be moving; the probe still guards the read.
    if (!OsCritSectTryEnter(&log->lock))
        return;
    uint32_t count = log->text.Count();
    const char* text = log->text.Ptr();
    if (count > 1) {
        uint32_t bytes = count - 1;
        uint32_t room = ERR_REPORT_TEXT_BYTES - report->used;
        if (bytes > room)
            bytes = room;
        if (ErrProbeRead(reinterpret_cast<uintptr_t>(text), report->text + report->used, bytes)) {
            report->used += bytes;
            report->text[report->used] = 0;
        }
    }
    OsCritSectLeave(&log->lock);
}

// ---- Texts ---------------------------------------------------------------------

void ErrSetDialogText(uint32_t index, const char* text) {
    if (index < ERR_DIALOG_TEXTS)
        s_dialogTexts[index] = text;
}

const char* ErrGetDialogText(uint32_t index) {
    if (index >= ERR_DIALOG_TEXTS)
        return nullptr;
    const char* text = s_dialogTexts[index];
    return text ? text : ConstTxtEmbGetVariant(TEXTEMB_CRASH_DIALOG_FIRST + index, 0);
}

void ErrSetReplyAddress(const char16_t* address) {
    StrToUtf8(s_replyAddress, address, sizeof(s_replyAddress));
}

const char* ErrGetReplyAddress() {
    return s_replyAddress;
}

void OsSetAppCaption(const char* caption) {
    StrCopyAnsi(s_appCaption, caption, sizeof(s_appCaption));
}

const char* OsGetAppCaption() {
    return s_appCaption;
}

void OsFatalHardwareError() {
    char text[512];
    uint32_t length = StrPrintfAnsi(
        text, sizeof(text) - 1,
        "%s detected a possible hardware malfunction. This may be due to a faulty or "
        "overheating processor or memory chip. The application will now terminate.",
        s_appCaption);
    // On standard error always, and in a message box when there is a display.
    text[length] = '\n';
    (void)!write(STDERR_FILENO, text, length + 1);
    text[length] = 0;
    if (ErrDialogAvailable()) {
        char* argv[] = {nullptr, const_cast<char*>(ERR_DIALOG_SWITCH), const_cast<char*>(ERR_DIALOG_MESSAGE),
                        s_appCaption, text, nullptr};
        ErrRunDialogProgram(argv);
    }
    ErrReportHookSaved();
    FileOnFatalError();
    _exit(1);
}

// ---- Folders -------------------------------------------------------------------

// The log file's name in the log folder.
static constexpr char16_t LOG_FILE_NAME[] = u"Morvanta.log";

// The log file a report appends to, worked out whenever the log folder is set, and the
// one in the program's folder for a report written before any is set: a report (in a
// signal handler) only copies one of them.
static char16_t s_logPath[ERR_PATH_CHARS];
static char16_t s_programLogPath[ERR_PATH_CHARS];

// Stores a folder with exactly one trailing separator; false when it does not fit.
static bool StoreFolder(char16_t* store, const char16_t* folder) {
    char16_t value[ERR_PATH_CHARS];
    uint32_t length = StrCopyLen(value, folder, ERR_PATH_CHARS);
    if (length != StrLen(folder) || length == 0)
        return false;
    if (!IPath::IsSlash(value[length - 1])) {
        if (length + 1 >= ERR_PATH_CHARS)
            return false;
        value[length++] = u'\\';
        value[length] = 0;
    }
    StrCopy(store, value, ERR_PATH_CHARS);
    return true;
}

// The log file in a folder; empty when the path does not fit, since a path cut short
// would name another file.
static void MakeLogPath(char16_t* path, const char16_t* folder) {
    char16_t joined[2 * ERR_PATH_CHARS];
    PathCombine(joined, folder, LOG_FILE_NAME, 2 * ERR_PATH_CHARS);
    if (StrLen(joined) < ERR_PATH_CHARS)
        StrCopy(path, joined, ERR_PATH_CHARS);
    else
        path[0] = 0;
}

static void SetLogFolder(const char16_t* folder) {
    char16_t stored[ERR_PATH_CHARS];
    if (!StoreFolder(stored, folder))
        return;
    // The path first: a report that sees the folder set takes the path that goes with it.
    MakeLogPath(s_logPath, stored);
    StrCopy(s_logFolder, stored, ERR_PATH_CHARS);
    PathCreateDirectoryTree(s_logFolder, PATH_TREE_ALL);
}

static void SetProgramLogPath() {
    char16_t program[ERR_PATH_CHARS];
    PathGetProgramDirectory(program, ERR_PATH_CHARS);
    if (program[0])
        MakeLogPath(s_programLogPath, program);
}

static const bool s_programLogPathSet = (SetProgramLogPath(), true);

void ErrSetDumpFolder(const char16_t* path) {
    if (s_dumpFolder[0] || !path || !path[0])
        return;
    char16_t joined[2 * ERR_PATH_CHARS];
    if (PathIsRelative(path)) {
        char16_t program[ERR_PATH_CHARS];
        PathGetProgramDirectory(program, ERR_PATH_CHARS);
        if (!program[0])
            return;
        PathCombine(joined, program, path, 2 * ERR_PATH_CHARS);
    } else {
        StrCopy(joined, path, 2 * ERR_PATH_CHARS);
    }
    // A path cut short would name another folder.
    if (StrLen(joined) + 1 >= 2 * ERR_PATH_CHARS)
        return;
    char16_t folder[ERR_PATH_CHARS];
    if (PathFromString(folder, joined, ERR_PATH_CHARS) && StoreFolder(s_dumpFolder, folder))
        PathCreateDirectoryTree(s_dumpFolder, PATH_TREE_ALL);
}

void OsSetLogFolder(const char16_t* path) {
    if (s_logFolder[0] || !path || !path[0])
        return;
    SetLogFolder(path);
}

void OsGetLogFolder(uint32_t chars, char16_t* folder) {
    if (!s_logFolder[0]) {
        char16_t program[ERR_PATH_CHARS];
        PathGetProgramDirectory(program, ERR_PATH_CHARS);
        if (program[0])
            SetLogFolder(program);
    }
    StrCopy(folder, s_logFolder, chars);
}

void ErrGetLogPath(uint32_t chars, char16_t* path) {
    // Only copies: this runs inside reports. Before a log folder is set the program's
    // folder holds the log, and that folder exists already.
    (void)s_programLogPathSet;
    StrCopy(path, s_logFolder[0] ? s_logPath : s_programLogPath, chars);
}
