// Assertion handler and crash reports.
// Every failed programming assumption and every fatal signal ends here: a plain-text
// report (a fixed sequence of titled sections) is written, appended to the main log
// file ("Morvanta.log" in the log folder) and to standard error, and the process ends.
// Tests install a fatal hook that turns a failed assertion into an exception so that
// the exact assertion text can be checked.
// Policies:
// - A report carries log text and memory contents. With a display, a crash dialog in a
//   fresh process (this program started again with ERR_DIALOG_SWITCH: the crashed
//   process's heap and display connection cannot be trusted) shows it and may send a
//   copy without the memory contents over TLS (EdMail.h); the crashed process waits
//   for the dialog, then ends.
// - Fatal signals are caught on a spare stack so that a stack overflow still reports;
//   afterwards the signal takes its default course (the process ends by it and the
//   system may write a core file, this system's dump).
// - Every optional facility degrades silently; a report never fails the process twice.
// - Folders and texts are set once at start-up and keep their values for the run.
#pragma once

#include "Base/Os/Assert.h"

#include <cstdint>
#include <string>

// Writes the assertion report for the failing call at (ip, sp, fp) and ends the process
// with exit code 1, skipping exit handlers.
[[noreturn]] void ErrReportAssertion(const char* expression, const char* sourceFile, int line,
                                     uintptr_t ip, uintptr_t sp, uintptr_t fp);
// Writes the report of a fatal signal (info and ucontext are the system's signal
// records); 1 when the process must end, -1 to continue (a breakpoint trap is stepped
// over without a report).
int ErrReportException(int signal, const void* info, const void* ucontext);

// The thread report for deadlock checks: every named thread is stopped, shown with its
// registers, memory, trace and stack, and let go again; the report is appended to the
// main log and the process goes on. The caller holds the named-thread list's lock.
struct ThreadRec;
template <class T>
class TList;
void ErrReportThreads(TList<ThreadRec>* threads);

// A process-wide hook run before any report is written. A hook that throws takes
// over the failure (tests); a hook that returns lets the normal report go on.
using ErrFatalHook = void (*)(const char* text, const char* sourceFile, int line);
void ErrSetFatalHook(ErrFatalHook hook);
ErrFatalHook ErrGetFatalHook();

// How long a report may take before the process ends without the rest of it
// (5000 ms unless set).
void ErrSetReportTimeLimit(uint32_t ms);

// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP; done by a static
// initialiser, callable again (after a sanitizer or a library took them over).
void ErrInstallSignalHandlers();
// Gives the calling thread its spare signal stack (once per thread; freed when the
// thread ends). Threads without one get no report for a stack overflow.
void ErrInitThreadAltStack();

// The program's own part of a report, run on the failing thread: section fills the
// text of a section titled title after the "System" section (false: none); saved runs
// once the report is written, before the process ends, to keep what the run would lose.
// breakpointsFatal (may be null) answers true while the thread runs code in which a
// breakpoint byte is a crash: elsewhere a breakpoint left in the code is passed over.
struct ErrReportHook {
    const char* title;
    bool (*section)(char* text, uint32_t chars);
    void (*saved)();
    bool (*breakpointsFatal)();
};
// Installs hook (kept by pointer; null: none).
void ErrSetReportHook(const ErrReportHook* hook);

// Appends a titled section to the in-memory error log that every report includes.
void ErrLogSection(const char* title, const char* text);

// Crash-dialog texts 0..9; other indices are ignored. Until the start-up sets its
// language's, they are the English embedded texts (Const/ConstApi.h); a null text goes
// back to that. The text is kept by pointer and must live for the run.
inline constexpr uint32_t ERR_DIALOG_TEXTS = 10;
void ErrSetDialogText(uint32_t index, const char* text);
const char* ErrGetDialogText(uint32_t index);
// The reply address put under a sent report, stored as UTF-8 (at most 127 bytes).
void ErrSetReplyAddress(const char16_t* address);
const char* ErrGetReplyAddress();

// Folders: each takes effect once (a folder already set stays) and is created.
// A relative dump folder is taken relative to the program's folder.
void ErrSetDumpFolder(const char16_t* path);
void OsSetLogFolder(const char16_t* path);
// Copies the log folder (with a trailing separator); when none is set, the program's
// folder becomes the log folder and is created first.
void OsGetLogFolder(uint32_t chars, char16_t* folder);

// The switch that makes the program the crash dialog of a crashed process.
inline constexpr char ERR_DIALOG_SWITCH[] = "--crash-dialog";
// After the switch: show only a message (caption, text) instead of a report.
inline constexpr char ERR_DIALOG_MESSAGE[] = "message";
// The dialog's side: reads the report handed over on the inherited file named by
// fdText; ends the dialog's process at once (a send still running goes with it).
void ErrDialogReadReport(const char* fdText, std::string* report);
[[noreturn]] void ErrDialogQuit(int code);
// Whether a crash shows the dialog (on by default; tests turn it off), and the program
// that shows it (default: this program itself).
void ErrSetDialogEnabled(bool enabled);
void ErrSetDialogProgram(const char* path);

// The caption of the hardware-malfunction message ("The application" until set).
void OsSetAppCaption(const char* caption);
const char* OsGetAppCaption();
// Tells the user the machine looks faulty (standard error, and a message box in the
// dialog's fresh process when there is a display) and ends the process with exit code 1.
[[noreturn]] void OsFatalHardwareError();
