// The crash dialog, run in a fresh process that a crashed one started: the report
// arrives on an inherited memory file; the user may add notes, look at the report and
// send a copy (when a report server is configured), or leave it.
#include "Download/DnCrashDlg.h"

#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ErrDump/EdMail.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsStr.h"
#include "Download/DnCtl.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Shows a crash report and sends it on request, or shows a plain message box. ErrDialogMain fills
// a CErrDialog from the arguments, opens it and pumps messages until m_done is set or the pump
// ends. A send runs on the m_sender thread, which hands its outcome back through the atomic
// m_sendResult; Tick polls that on a timer and does all the window work itself. The thread reaches
// into the dialog object, so the way out depends on whether it is still running.
enum : uint32_t {
    ID_SEND = 1,
    ID_CANCEL = 2,
    ID_LABEL_INTRO = 1000,
    ID_LABEL_THANKS = 1001,
    ID_LABEL_NOTES = 1002,
    ID_REPORT = 1003,
    ID_NOTES = 1004,
    ID_REPLY = 1005,
    ID_DETAILS = 1006,
};

constexpr uint32_t WIDTH = 630, HEIGHT = 224, DETAILS_HEIGHT = 420;
constexpr uint32_t FACE = 0xFFE1E1E1, INK = 0xFF000000;
constexpr uint32_t NOTES_BYTES = 1536;  // 512 characters of up to three bytes

// A dialog text without its keyboard-accelerator marks.
std::string Plain(const char* text) {
    std::string s;
    // Each '&' is dropped, so "&Send" gives "Send" and a doubled "&&" leaves nothing.
    for (const char* p = text; *p; ++p)
        if (*p != '&')
            s += *p;
    return s;
}

class CErrDialog : public CDnDlg {
public:
    std::string m_title8;
    std::u16string m_title;
    std::string m_kind, m_source, m_exeName, m_logPath, m_reply, m_report;
    uint32_t m_line = 0;
    // Pointers into argv, picked by index: 0 send, 1 cancel, 2 and 3 the top labels, 4 the notes
    // label, 5 the reply box, 6 the message after a send, 7 a failed send, 8 the countdown, 9
    // details.
    const char* m_texts[ERR_DIALOG_TEXTS] = {};
    ErrMailConfig m_config;
    bool m_canSend = false;
    bool m_done = false;
    bool m_sent = false;
    // Nonzero once a send has begun. From then on timer events go to Tick, and the send button
    // closes the dialog.
    uint32_t m_sendCount = 0;
    std::thread m_sender;
    std::atomic<int32_t> m_sendResult{-1};  // -1 while running
    uint32_t m_deadline = 0;
    // The start value matches no real count of seconds, so the first Tick writes the countdown.
    uint32_t m_shownSeconds = UINT32_MAX;
    CDnCtlButton* m_send = nullptr;
    CDnCtlButton* m_cancel = nullptr;
    CDnCtlButton* m_details = nullptr;
    CDnCtlCheck* m_replyBox = nullptr;
    CDnCtlEdit* m_notes = nullptr;
    CDnCtlTextView* m_view = nullptr;

    bool Open() {
        if (!Create(m_title.c_str(), WIDTH, HEIGHT, true))
            return false;
        auto* intro = new CDnCtlText(ID_LABEL_INTRO, {15, 8, 615, 56}, INK, DNTEXT_WRAP);
        auto* thanks = new CDnCtlText(ID_LABEL_THANKS, {15, 58, 615, 92}, INK, DNTEXT_WRAP);
        m_details = new CDnCtlButton(ID_DETAILS, {15, 96, 135, 120}, FACE, INK, 0);
        m_send = new CDnCtlButton(ID_SEND, {318, 96, 498, 120}, FACE, INK, DNCTL_FLAG_DEFAULT);
        m_cancel = new CDnCtlButton(ID_CANCEL, {508, 96, 615, 120}, FACE, INK, m_canSend ? 0 : DNCTL_FLAG_DEFAULT);
        m_replyBox = new CDnCtlCheck(ID_REPLY, {318, 124, 615, 142}, INK, true);
        auto* notesLabel = new CDnCtlText(ID_LABEL_NOTES, {15, 146, 615, 162}, INK, 0);
        m_notes = new CDnCtlEdit(ID_NOTES, {15, 164, 615, 214}, NOTES_BYTES);
        // The view ends at 412, so it fits only the taller DETAILS_HEIGHT window and stays hidden
        // until ShowDetails.
        m_view = new CDnCtlTextView(ID_REPORT, {15, 222, 615, 412});
        AddControls({intro, thanks, m_details, m_send, m_cancel, m_replyBox, notesLabel, m_notes, m_view});
        SetText(ID_LABEL_INTRO, m_texts[2]);
        SetText(ID_LABEL_THANKS, m_texts[3]);
        SetText(ID_DETAILS, Plain(m_texts[9]).c_str());
        SetText(ID_SEND, Plain(m_texts[0]).c_str());
        SetText(ID_CANCEL, Plain(m_texts[1]).c_str());
        SetText(ID_REPLY, Plain(m_texts[5]).c_str());
        SetText(ID_LABEL_NOTES, Plain(m_texts[4]).c_str());
        // The text view breaks lines at '\n' alone, so the shown copy loses its carriage returns;
        // m_report keeps them for sending.
        std::string view;
        for (char c : m_report)
            if (c != '\r')
                view += c;
        SetText(ID_REPORT, view.c_str());
        Show(m_view, false);
        if (!m_canSend) {
            // Nothing to send to: say where the report is instead.
            Show(m_send, false);
            Show(m_replyBox, false);
            std::string where = "The error report was saved to " + m_logPath;
            SetText(ID_LABEL_THANKS, where.c_str());
        }
        // The focus bit is cleared everywhere before the notes field gets it, so two controls do
        // not hold it at once.
        for (uint32_t i = 0; i < ControlCount(); ++i)
            Control(i)->SetState(DNCTL_STATE_FOCUS, 0);
        m_notes->SetState(DNCTL_STATE_FOCUS, DNCTL_STATE_FOCUS);
        MoveFocus(false, false);
        return true;
    }

    void ShowDetails() {
        Show(m_details, false);
        Show(m_view, true);
        // The window grows to hold the report view.
        OsDialogDestroy(this);
        // Only the window is made anew: the controls and texts set up in Open are expected to be
        // still in place.
        Create(m_title.c_str(), WIDTH, DETAILS_HEIGHT, true);
        MarkDirty();
    }

    void StartSend() {
        if (m_sendCount)
            return;  // one server: a send is tried once
        ++m_sendCount;
        OsDialogSetTimer(this, 50);
        Show(m_replyBox, false);
        Show(m_cancel, false);
        // The notes and the reply choice are read once, just below, so both are locked against
        // changes that would not be sent.
        m_replyBox->m_disabled = true;
        m_notes->m_readOnly = true;
        ErrMailMessage message;
        std::string notes = m_notes->Text();
        message.subject = ErrMailSubject(m_kind.c_str(), m_exeName.c_str(), m_source.c_str(), m_line, !notes.empty());
        // With the box unticked, the configured sender stands in for the user's address.
        message.replyAddress = m_replyBox->m_checked ? m_reply : m_config.sender;
        message.notes = notes.empty() ? std::string() : "User notes:\r\n" + notes + "\r\n";
        message.report = ErrReportForSending(m_report.c_str());
        // This must come before the thread starts; set later, it could overwrite a result the
        // thread had already stored.
        m_sendResult = -1;
        // The message is copied into the thread, but m_config and m_sendResult are used through
        // this, so the dialog must stay alive while the send runs.
        m_sender = std::thread([this, message] { m_sendResult = static_cast<int32_t>(ErrSendReport(m_config, message)); });
        m_deadline = ExeTimeGetTickMs() + ERR_SEND_TIMEOUT_MS;
        Tick();
    }

    void Tick() {
        // The signed difference holds when the tick counter wraps: deadline 5 and time 4294967291
        // give 10 ms left.
        int32_t left = static_cast<int32_t>(m_deadline - ExeTimeGetTickMs());
        uint32_t seconds = left > 0 ? static_cast<uint32_t>(left) / 1000 : 0;
        if (seconds != m_shownSeconds) {
            m_shownSeconds = seconds;
            char text[64];
            snprintf(text, sizeof text, m_texts[8], seconds);
            SetText(ID_SEND, text);
        }
        // Zero means sent, positive failed and negative still running. Success is tested first, so
        // a send that finishes just at the deadline still counts.
        int32_t result = m_sendResult.load();
        if (result == 0) {
            OsDialogKillTimer(this);
            Show(m_send, false);
            m_sent = true;
            Close();
        } else if (result > 0 || left <= 0) {
            // Failure and timeout end alike: polling stops, and Cancel returns as the way out.
            OsDialogKillTimer(this);
            Show(m_send, false);
            Show(m_cancel, true);
            SetText(ID_LABEL_THANKS, m_texts[7]);
        }
    }

    void Close() {
        m_done = true;
        OsDialogDestroyWindow(this);
    }

    void Command(uint32_t id) override {
        switch (id) {
        case ID_DETAILS: ShowDetails(); break;
        case ID_SEND:
            if (m_sendCount)
                Close();
            else
                StartSend();
            break;
        case ID_CANCEL: Close(); break;
        default: break;
        }
    }

    void Input(const OsInputEvent& event) override {
        // Before a send begins, timer events go to the base dialog like other input.
        if (event.type == OS_INPUT_EVENT_TIMER && m_sendCount) {
            Tick();
            MarkDirty();
            return;
        }
        CDnDlg::Input(event);
    }
};

// A message box: the text and one button that closes it.
class CMessageBox : public CDnDlg {
public:
    void Command(uint32_t) override { OsDialogDestroyWindow(this); }
};

std::u16string Wide(const char* text) {
    char16_t buffer[512];
    OsStrToWide(buffer, 512, text);
    return buffer;
}

void ShowMessage(const std::u16string& caption, const char* text) {
    CMessageBox box;
    if (!box.Create(caption.c_str(), 420, 110, true))
        return;
    box.AddControls({new CDnCtlText(0, {15, 12, 405, 66}, INK, DNTEXT_WRAP),
                     new CDnCtlButton(1, {160, 72, 260, 96}, FACE, INK, DNCTL_FLAG_DEFAULT)});
    box.SetText(0, text);
    box.SetText(1, "OK");
    while (OsDialogPumpMessages(true)) {
    }
}

}  // namespace

int ErrDialogMain(int argc, char** argv) {
    // The message form has exactly five arguments, with the caption in argv[3] and the text in
    // argv[4].
    if (argc == 5 && !strcmp(argv[2], ERR_DIALOG_MESSAGE)) {
        ShowMessage(Wide(argv[3]), argv[4]);
        return 0;
    }
    // The report form needs argv[0] to argv[8] and then the dialog texts. Too few arguments exit
    // with 2, a window that cannot be made with 1.
    if (argc < 9 + static_cast<int>(ERR_DIALOG_TEXTS))
        return 2;
    CErrDialog dialog;
    ErrDialogReadReport(argv[2], &dialog.m_report);
    dialog.m_kind = argv[3];
    dialog.m_source = argv[4];
    dialog.m_line = static_cast<uint32_t>(strtoul(argv[5], nullptr, 10));
    dialog.m_exeName = argv[6];
    dialog.m_logPath = argv[7];
    dialog.m_reply = argv[8];
    for (uint32_t i = 0; i < ERR_DIALOG_TEXTS; ++i)
        dialog.m_texts[i] = argv[9 + i];
    dialog.m_title = Wide(argv[6]);
    dialog.m_canSend = ErrMailConfigFromSettings(&dialog.m_config);
    if (!dialog.Open())
        return 1;
    while (!dialog.m_done && OsDialogPumpMessages(true)) {
    }
    // Sampled once, so that the choice between detach and join agrees with the quit at the end.
    bool running = dialog.m_sender.joinable() && dialog.m_sendResult.load() < 0;
    if (dialog.m_sender.joinable()) {
        if (running)
            dialog.m_sender.detach();  // given up: it ends with the process
        else
            dialog.m_sender.join();
    }
    dialog.Destroy();
    if (dialog.m_sent)
        ShowMessage(dialog.m_title, dialog.m_texts[6]);
    // Returning here would destroy the dialog object while the detached thread may still use it.
    if (running)
        ErrDialogQuit(0);  // a send given up: it ends with the process
    return 0;
}
