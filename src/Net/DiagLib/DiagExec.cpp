/*
 * Runs a command-line tool as a child process and gathers what it prints in a lock-guarded text.
 * DiagExecRun splits the command into arguments, starts the child and gives each of its two pipes
 * a thread running ReaderProc, while the calling thread polls for the child's end or a cancel.
 * Text reaches the report through DiagAppend, which takes the lock once per call, so the two pipes
 * mix only between appended blocks. The readers use the process and records on the caller's stack,
 * so their threads are joined before the process is closed.
 */
#include "Net/DiagLib/DiagExec.h"

#include <cstdarg>
#include <vector>

#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Str.h"

namespace IDiagExec {

constexpr uint32_t WAIT_STEP_MS = 100;

struct Reader {
    DiagReport* report;
    OsProcess* process;
    uint32_t pipe;
};

// Appends complete lines as they come, keeping an unfinished one for the next chunk.
uint32_t ReaderProc(ThreadRec* rec) {
    Reader* reader = static_cast<Reader*>(rec->argument);
    std::vector<char> chunk(DIAG_READ_CHUNK);
    std::string pending;
    for (;;) {
        const int32_t got = OsProcessRead(reader->process, reader->pipe, chunk.data(), DIAG_READ_CHUNK);
        if (got <= 0)
            break;
        pending.append(chunk.data(), (size_t)got);
        // Searching from the back sends all finished lines in one append: with "ab" pending and
        // "c\nde" read, "abc\n" goes out and "de" stays.
        const size_t lineEnd = pending.rfind('\n');
        if (lineEnd != std::string::npos) {
            DiagAppend(reader->report, pending.data(), lineEnd + 1);
            pending.erase(0, lineEnd + 1);
        }
        // Bounds the memory held for output without line feeds: pending enters each read shorter
        // than one chunk, so it stays below two.
        if (pending.size() >= DIAG_READ_CHUNK) {
            DiagAppend(reader->report, pending.data(), pending.size());
            pending.clear();
        }
    }
    // A last line without a line feed still has to reach the report when the pipe ends.
    if (!pending.empty())
        DiagAppend(reader->report, pending.data(), pending.size());
    return 0;
}

void AppendFailure(DiagReport* report, const char* what, uint32_t error) {
    char16_t message[256];
    if (!OsGetErrorText(message, 256, (int)error))
        message[0] = 0;
    DiagPrintf(report, "%s() failed %u\n%S\n", what, error, message);
}

}  // namespace IDiagExec

void DiagPrintf(DiagReport* report, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const uint32_t length = StrVPrintfAnsi(text, sizeof(text), format, args);
    va_end(args);
    DiagAppend(report, text, length);
}

void DiagAppend(DiagReport* report, const char* data, size_t bytes) {
    std::lock_guard<std::mutex> hold(report->lock);
    report->text.append(data, bytes);
}

void DiagExecRun(DiagReport* report, const char* command, const char* target, const std::atomic<bool>* cancel) {
    std::string line = command;
    if (target && *target)
        line += std::string(" ") + target;
    DiagPrintf(report, "*--> %s <--*\n", line.c_str());

    // The command texts are the program's own; the target stays one argument whatever it holds.
    std::vector<std::string> words;
    const std::string text = command;
    for (size_t at = 0; at < text.size();) {
        size_t stop = text.find(' ', at);
        if (stop == std::string::npos)
            stop = text.size();
        // Skips the empty pieces that repeated spaces would give.
        if (stop > at)
            words.push_back(text.substr(at, stop - at));
        at = stop + 1;
    }
    if (target && *target)
        words.push_back(target);
    std::vector<const char*> argv;
    // The pointers lead into words, which must not change until the child is started.
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    if (words.empty())
        return;

    uint32_t error = 0;
    OsProcess* process = OsProcessStart(argv.data(), &error);
    if (!process) {
        IDiagExec::AppendFailure(report, "Exec", error);
        return;
    }
    IDiagExec::Reader readers[2] = {{report, process, OS_PROCESS_OUTPUT}, {report, process, OS_PROCESS_ERROR}};
    HThread threads[2] = {};
    for (int i = 0; i < 2; ++i) {
        threads[i] = ThreadCreate(IDiagExec::ReaderProc, &readers[i], u"Reader");
        if (!threads[i])
            IDiagExec::AppendFailure(report, "ThreadCreate", 0);
    }
    int32_t exitCode = 0;
    uint32_t state;
    while ((state = OsProcessWait(process, IDiagExec::WAIT_STEP_MS, &exitCode)) == OS_PROCESS_RUNNING) {
        if (cancel && cancel->load()) {
            OsProcessTerminate(process);
            // The killed child is waited for, so its exit code is reported below like that of one
            // that ended by itself.
            OsProcessWait(process, OS_WAIT_INFINITE, &exitCode);
            state = OS_PROCESS_ENDED;
            break;
        }
    }
    if (state == OS_PROCESS_WAIT_FAILED) {
        DiagPrintf(report, "'%s' failed to end\n", line.c_str());
        OsProcessTerminate(process);
    }
    // Joining here also puts the tool's remaining output before the exit code line.
    for (HThread thread : threads)
        if (thread)
            ExeThreadWaitHandle(thread);
    if (state == OS_PROCESS_ENDED && exitCode != 0)
        DiagPrintf(report, "'%s' exit code %d\n", line.c_str(), exitCode);
    OsProcessClose(process);
}
