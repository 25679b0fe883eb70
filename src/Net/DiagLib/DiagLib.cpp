/*
 * Drives one diagnostic run as two threads joined by a message queue. DiagRunWith resets the
 * shared Run, starts DiagThreadProc and then handles messages one at a time, calling the front end
 * from its own thread. The tests' thread runs the tests in order, posts a status before and after
 * each, writes the report file and lastly posts either a close or the view button. User actions
 * pass through the same queue, and the cancel flag in the Run's DiagWait carries a cancel back to
 * the tests. The Run is a single static object, so runs must not overlap.
 */
#include "Net/DiagLib/DiagLib.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Os/OsShell.h"
#include "Net/DiagLib/DiagExec.h"
#include "Net/DiagLib/DiagTests.h"

namespace IDiagLib {

// The user's actions, posted like the tests' messages.
constexpr uint32_t MSG_PRESS = 0x8010;
constexpr uint32_t MSG_WINDOW_CLOSE = 0x8011;

constexpr char SEPARATOR[] = "==============================================================================\n";
// 78 characters, the line feed and the terminating zero.
static_assert(sizeof(SEPARATOR) == 78 + 2);

struct Message {
    uint32_t id;
    uint32_t first;
    uint32_t second;
};

// One run at a time: the dialog is modal.
struct Run {
    // Guards the queue only; wait and report each have a lock of their own.
    std::mutex lock;
    std::condition_variable posted;
    std::deque<Message> queue;
    DiagWait wait;
    DiagReport report;
    std::u16string reportPath;
};

// Built on first use, so a user action posted before the first run still finds a valid queue.
Run& TheRun() {
    static Run run;
    return run;
}

void Post(uint32_t id, uint32_t first, uint32_t second) {
    Run& run = TheRun();
    {
        std::lock_guard<std::mutex> hold(run.lock);
        run.queue.push_back({id, first, second});
    }
    run.posted.notify_all();
}

Message Take() {
    Run& run = TheRun();
    std::unique_lock<std::mutex> hold(run.lock);
    // The condition is tested before sleeping, so a message posted while the dialog was busy is
    // taken at once.
    run.posted.wait(hold, [&] { return !run.queue.empty(); });
    Message message = run.queue.front();
    run.queue.pop_front();
    return message;
}

void Heading(DiagReport* report, const char* title) {
    DiagPrintf(report, "\n%s= %s\n%s", SEPARATOR, title, SEPARATOR);
}

// Line feeds become carriage return and line feed; stray carriage returns and zero
// bytes go. The file is replaced whole, so a reader never sees half a report.
void WriteReport(const std::string& text, const std::u16string& path) {
    // "a\r\nb\n" becomes "a\r\nb\r\n": the old carriage return is dropped and a new one is put
    // before each line feed.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char ch : text) {
        if (ch == '\r' || ch == 0)
            continue;
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    char sysPath[4 * MAX_PATH];
    if (!OsPathToSystem(path.c_str(), sysPath, sizeof(sysPath))) {
        LogMsg(2, u"Network diagnostic: bad report path '%s'", path.c_str());
        return;
    }
    // The temporary file lies beside the report, so the move is a rename within one directory. The
    // block below closes the file before it is moved.
    const std::string temporary = std::string(sysPath) + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(out.data(), (std::streamsize)out.size());
        file.flush();
        if (!file) {
            LogMsg(2, u"Network diagnostic: cannot write '%s'", path.c_str());
            return;
        }
    }
    char16_t wideTemporary[4 * MAX_PATH];
    OsPathFromSystem(temporary.c_str(), wideTemporary, 4 * MAX_PATH);
    if (!OsMoveFileReplacing(wideTemporary, path.c_str())) {
        LogMsg(2, u"Network diagnostic: cannot write '%s'", path.c_str());
        OsDeleteFile(wideTemporary);
    }
}

uint32_t DiagThreadProc(ThreadRec*) {
    Run& run = TheRun();
    DiagReport* report = &run.report;
    DiagPrintf(report, "Morvanta diagnostic utility [%u]\n\n", ProductGetBuildId());
    char system[512];
    OsDescribeSystem(system, sizeof(system));
    DiagPrintf(report, "System: %s\n\n", system);
    // A cancel is seen here between tests; within a test, the waits and the command runner watch
    // the same flag. A test cut short still gets its time line and its "Complete" status.
    for (uint32_t test = 0; test < DIAG_TESTS && !run.wait.cancelled; ++test) {
        Post(DIAG_MSG_STATUS, test, 0);
        Heading(report, DiagTestLabel(test));
        const uint32_t start = ExeTimeGetTickMs();
        DiagTestRun(test, report, &run.wait);
        // Dividing by 1000.0 keeps the fraction: 1530 ms prints as 1.53.
        DiagPrintf(report, "Completed in %3.2f seconds\n\n", (ExeTimeGetTickMs() - start) / 1000.0);
        Post(DIAG_MSG_STATUS, test, 1);
    }
    // Read once, so that the result line and the closing message agree even if a cancel comes in
    // between.
    const bool cancelled = run.wait.cancelled;
    Heading(report, "Result");
    DiagPrintf(report, "Test %s\n<EOF>\n", cancelled ? "canceled" : "complete");
    {
        // WriteReport reads the text by reference, so the lock is held throughout. Nothing called
        // in this block may append to this report, as the mutex is not recursive.
        std::lock_guard<std::mutex> hold(report->lock);
        WriteReport(report->text, run.reportPath);
    }
    // Posted after the file is written, so the view button cannot appear before the report has
    // been dealt with.
    if (cancelled)
        Post(DIAG_MSG_CLOSE, 0, 0);
    else
        Post(DIAG_MSG_BUTTON, DIAG_BUTTON_VIEW, 0);
    return 0;
}

// ---- Standard output ------------------------------------------------------------------

struct Console {
    const char* labels[DIAG_TESTS];
};

void ConsoleLabel(void* context, uint32_t test, const char* label) {
    // Keeps the pointer alone, which is enough because the labels are string literals.
    static_cast<Console*>(context)->labels[test] = label;
}

void ConsoleStatus(void* context, uint32_t test, const char* status) {
    std::printf("%s: %s\n", static_cast<Console*>(context)->labels[test], status);
    // Shows each line at once even when the output is a pipe or a file, which would otherwise be
    // buffered.
    std::fflush(stdout);
}

void ConsoleButton(void*, uint32_t state, const char*, bool) {
    // Nobody is there to press "View results": the report's path was given by the caller.
    if (state == DIAG_BUTTON_VIEW)
        DiagDialogCloseWindow();
}

void ConsoleOpen(void*, const char16_t* reportPath) {
    char sysPath[4 * MAX_PATH];
    if (OsPathToSystem(reportPath, sysPath, sizeof(sysPath)))
        OsShellOpenUrl(sysPath);
}

constexpr DiagUiOps s_console = {ConsoleLabel, ConsoleStatus, ConsoleButton, ConsoleOpen};

}  // namespace IDiagLib

const char16_t* DiagGetLogName() {
    return u"NetworkDiag.log";
}

void DiagDialogPressButton() {
    IDiagLib::Post(IDiagLib::MSG_PRESS, 0, 0);
}

void DiagDialogCloseWindow() {
    IDiagLib::Post(IDiagLib::MSG_WINDOW_CLOSE, 0, 0);
}

int32_t DiagRunWith(const DiagUiOps* ui, void* context, const char16_t* reportPath) {
    IDiagLib::Run& run = IDiagLib::TheRun();
    {
        // A press or close posted after the last run ended would otherwise cancel this one at its
        // start.
        std::lock_guard<std::mutex> hold(run.lock);
        run.queue.clear();
    }
    run.wait.cancelled = false;
    run.wait.testDone = false;
    run.report.text.clear();
    run.report.text.reserve(64 * 1024);
    run.reportPath = reportPath;

    // Labels are set before the thread starts, because ConsoleStatus prints the stored label with
    // each status.
    for (uint32_t test = 0; test < DIAG_TESTS; ++test)
        ui->setLabel(context, test, DiagTestLabel(test));
    uint32_t state = DIAG_BUTTON_CANCEL;
    ui->setButton(context, state, "&Cancel", true);
    HThread thread = ThreadCreate(IDiagLib::DiagThreadProc, nullptr, u"Diag");

    int32_t result = DIAG_RESULT_CLOSED;
    for (bool open = true; open;) {
        const IDiagLib::Message message = IDiagLib::Take();
        switch (message.id) {
            case DIAG_MSG_CLOSE:
                open = false;
                break;
            case DIAG_MSG_STATUS:
                ui->setStatus(context, message.first, message.second ? "Complete" : "Testing...");
                break;
            case DIAG_MSG_BUTTON:
                state = message.first;
                // The state is stored before the front end is called, so the close that
                // ConsoleButton posts from inside this call is later handled as a close in the
                // view state.
                if (state == DIAG_BUTTON_VIEW)
                    ui->setButton(context, state, "&View results", true);
                break;
            case IDiagLib::MSG_PRESS:
            case IDiagLib::MSG_WINDOW_CLOSE:
                // The first press or close only asks the tests to stop; the dialog stays open
                // until their thread answers. While canceling, further actions are ignored. If the
                // tests had already finished when the cancel came, the view message follows
                // instead, and the next action ends the dialog.
                if (state == DIAG_BUTTON_CANCEL) {
                    DiagWaitCancel(&run.wait);
                    state = DIAG_BUTTON_CANCELING;
                    ui->setButton(context, state, "Canceling", false);
                } else if (state == DIAG_BUTTON_VIEW) {
                    result = message.id == IDiagLib::MSG_PRESS ? DIAG_RESULT_VIEW : DIAG_RESULT_CLOSED;
                    open = false;
                }
                break;
            default:
                break;
        }
    }
    // Closing stops the tests.
    DiagWaitCancel(&run.wait);
    // The tests' thread uses the shared Run to its end, so the next run may reset it only after
    // this join.
    ExeThreadWaitHandle(thread);
    if (result == DIAG_RESULT_VIEW)
        ui->openReport(context, reportPath);
    return result;
}

void DiagRun(const char16_t* reportPath) {
    IDiagLib::Console console{};
    DiagRunWith(&IDiagLib::s_console, &console, reportPath);
}
