// The network diagnostic: a small modal dialog listing six tests, which run one after
// another on the "Diag" thread into one text report, written to a file the user may
// then open. The dialog's logic is here; how it shows itself (a window, or standard
// output) is a table of operations its owner passes in. The tests' thread talks to the
// dialog only through posted messages; the user's actions arrive the same way, from
// any thread.
#pragma once

#include <cstdint>

// Messages of the dialog.
inline constexpr uint32_t DIAG_MSG_CLOSE = 0x8000;   // the tests were cancelled: end with 0
inline constexpr uint32_t DIAG_MSG_STATUS = 0x8001;  // (test, done)
inline constexpr uint32_t DIAG_MSG_BUTTON = 0x8002;  // (state)

// Button states.
inline constexpr uint32_t DIAG_BUTTON_CANCEL = 0;
inline constexpr uint32_t DIAG_BUTTON_CANCELING = 1;
inline constexpr uint32_t DIAG_BUTTON_VIEW = 2;

// Dialog results.
inline constexpr int32_t DIAG_RESULT_CLOSED = 0;
inline constexpr int32_t DIAG_RESULT_VIEW = 1;

// How the dialog shows itself; every call comes on the thread that runs the dialog.
struct DiagUiOps {
    void (*setLabel)(void* context, uint32_t test, const char* label);
    void (*setStatus)(void* context, uint32_t test, const char* status);
    void (*setButton)(void* context, uint32_t state, const char* text, bool enabled);
    // Shows the written report with the desktop's viewer ("View results").
    void (*openReport)(void* context, const char16_t* reportPath);
};

// "NetworkDiag.log".
const char16_t* DiagGetLogName();

// Runs the dialog with the given front end and the tests behind it, writing the report
// to reportPath; returns the dialog's result. On DIAG_RESULT_VIEW the front end opens
// the report.
int32_t DiagRunWith(const DiagUiOps* ui, void* context, const char16_t* reportPath);
// The same on standard output: each status as a line, ending when the tests end.
void DiagRun(const char16_t* reportPath);

// The user pressed the dialog's button.
void DiagDialogPressButton();
// The user closed the dialog's window.
void DiagDialogCloseWindow();
