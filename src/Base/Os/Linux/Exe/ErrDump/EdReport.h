// The crash report's building blocks: the report buffer and its sections.
// A report is plain text with CR LF line ends, written into a buffer taken from the
// system's virtual memory (never the program heap, which may be what broke). Every
// writer stops at the end of the text area; nothing is ever written past it.
// Memory shown in the report is read through a probe that fails instead of faulting,
// so a report can show any address a register happens to hold.
// These run inside a signal handler on a spare stack: they take no locks of their own
// and allocate nothing but the report buffer (the log reader of the "Error Logs"
// section excepted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct ThreadRec;
template <class T>
class TList;

inline constexpr uint32_t ERR_REPORT_TEXT_BYTES = 524288;
inline constexpr uint32_t ERR_PATH_CHARS = 260;

struct ErrReport {
    uint32_t used;                       // bytes of text written so far
    char16_t logPath[ERR_PATH_CHARS];    // the main log file the report is appended to
    char text[ERR_REPORT_TEXT_BYTES + 1];  // the report; the last byte stays a terminator
};

// The registers of one thread as the report shows them.
struct ErrContext {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, rsp, rbp;
    uint64_t eflags;
    uint16_t cs, ss, ds, es, fs, gs;
};

// A call chain as the unwinder saw it from inside the thread it belongs to.
inline constexpr int ERR_TRACE_FRAMES = 100;
struct ErrTrace {
    void* frames[ERR_TRACE_FRAMES];
    int count;
};

// A new zeroed report with its log path set; null when the system has no memory left.
ErrReport* ErrReportCreate();
// Returns the report's memory to the system.
void ErrReportFree(ErrReport* report);
// Formats at the end of the text with the room left; a line feed that does not follow
// a carriage return within the piece becomes a blank.
void ErrReportPrintf(ErrReport* report, const char* format, ...);
// Appends raw bytes, as many as fit.
void ErrReportAppendRaw(ErrReport* report, const void* bytes, uint32_t count);
// Writes "*--> title <--*" and CR LF.
void ErrReportTitle(ErrReport* report, const char* title);

// Copies up to bytes of memory at address into out; false (nothing copied) when any of
// it cannot be read. Never faults.
bool ErrProbeRead(uintptr_t address, void* out, size_t bytes);

// The registers of the calling thread (the caller replaces rip/rsp/rbp as it needs).
void ErrContextCapture(ErrContext* context);
// The registers of an interrupted thread from a signal's user context.
void ErrContextFromSignal(const void* ucontext, ErrContext* context);

// The "System" section with the lines before it.
void ErrReportSystem(ErrReport* report);
// The local time zone's offset from UTC, taken at start-up for reports.
void ErrReportSetUtcOffset(long seconds);
// Local calendar time of a UTC time in seconds since 1970, without the C library.
void ErrReportLocalTime(long long utcSeconds, struct tm* local);
// Unwinds the calling thread's stack (signal frames included).
void ErrTraceCapture(ErrTrace* trace);
// One thread's section: registers, optionally the memory around them, code, trace,
// stack. A null trace is taken here, on the calling thread.
void ErrReportThread(ErrReport* report, pid_t threadId, const char16_t* name,
                     const ErrContext* context, bool neighbourhoods, const ErrTrace* trace);
// The "Trace" section: the call chain from the frame whose address is context->rip.
void ErrReportTrace(ErrReport* report, const ErrContext* context, const ErrTrace* trace);
// The "Error Logs" section: every retained log message, repeats among the last four
// written left out; empty when the log is busy (another thread holds it, or the failing
// thread stopped inside it), since the report may neither wait nor walk a half-changed list.
void ErrReportLogs(ErrReport* report);
// Appends the in-memory error log as raw text, as much as fits.
void ErrReportErrorLog(ErrReport* report);
// Writes the thread report of the named threads into a report.
void ErrReportThreadsInto(ErrReport* report, TList<ThreadRec>* threads);
// Appends the report text to the main log file; silently nothing when it cannot be opened.
void ErrAppendReportToLog(const ErrReport* report);
// Writes the whole report text to a descriptor (signal-safe: plain write calls).
void ErrReportWriteTo(const ErrReport* report, int fd);
