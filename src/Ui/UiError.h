// Error dialogs and error texts: every screen reports a failed request the same way. An
// error frame is created as a child of the screen; it shows a message box with a coded
// text built from the failure (a text chosen by the result code, refined by the request's
// event id, then the code in three digits and, for some failures, the server address),
// and when the user answers it notifies its parent and destroys itself.
// Policies:
// - The result record comes from the servers: every field is read within the record's
//   size, names stop at their field's end, and characters a coded text cannot carry are
//   dropped. Any event, code or record gives a text.
// - The services of other screens (territory names, web links, the re-authentication
//   dialog, the restart and the quit) come through one operations table, so that tests
//   and the shell can supply them.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct NetAddress;

// What the error dialogs take from the rest of the interface.
struct UiErrorOps {
    uint32_t (*getTerritoryText)(int32_t territory);  // name text id of a territory
    uint32_t (*getAccountRegion)();
    void (*getRejoinAddress)(NetAddress* out);  // the mission client's rejoin address, zeros when none
    bool (*restart)();                          // starts the client again; true when it started
    void (*requestQuit)();
    void (*openUrlId)(uint32_t urlId);
    FrameProc authDlgProc;  // the re-authentication dialog
};
// Replaces the operations (null: the defaults); the caller keeps the table.
void UiErrorSetOps(const UiErrorOps* ops);

// Text ids the dialogs use.
inline constexpr uint32_t UI_ERROR_TEXT_UNKNOWN = 1272;

// ---- Texts -------------------------------------------------------------------------------
// Coded texts are scratch buffers of the text module (valid until its next recycle).

// The coded text of a result code.
const char16_t* UiErrorCodeText(uint32_t code);
// The text of a failed request of eventId from its result record (fatal "errorCode" without
// one); *shownCode gets the code the dialog shows (result x 10000 + sub-code for the
// events with sub-codes).
const char16_t* UiErrorGetText(uint32_t eventId, const void* record, uint32_t bytes, uint32_t* shownCode);
// The suspension text of a login from its minutes and kind.
const char16_t* UiErrorSuspensionText(uint32_t minutes, uint32_t kind);
// The text of a sub-code of result 175 or 179; TEXT_ID_NONE when it has no row.
uint32_t UiErrorSubCodeText(uint32_t subCode);
// The dialog text: text with the code as "%03d" (1240), except for codes 14 and 104.
const char16_t* UiErrorAddCodeSuffix(const char16_t* text, uint32_t code);

// ---- Dialogs -----------------------------------------------------------------------------

// Error frame styles.
inline constexpr uint32_t UI_ERROR_STYLE_WIDE = 0x1000;
inline constexpr uint32_t UI_ERROR_STYLE_SECOND = 0x2000;

// The plain dialog's error frame: style 160, or 4256 with wide, plus 8192 with second.
FrameId UiErrorCreateDialog(FrameId parent, int32_t childCode, const char16_t* codedText, bool wide, bool second);
// The dialog of a failed request.
FrameId UiErrorShowNetResult(FrameId parent, int32_t childCode, uint32_t eventId, const void* record, uint32_t bytes);
FrameId UiErrorShowCode(FrameId parent, int32_t childCode, uint32_t code);
// Character creation: 25, 29 and 31 name the character, other codes the code table.
FrameId UiErrorShowCreateResult(FrameId parent, int32_t childCode, uint32_t code, const char16_t* name);
// The re-authentication dialog inside an error frame.
FrameId UiErrorShowAuthDialog(FrameId parent, int32_t childCode);
// Chooses the dialog by code: 14 re-authentication, 58 restart, 104 two buttons, else plain.
FrameId UiErrorShowText(FrameId parent, int32_t childCode, const char16_t* text, uint32_t code);

// The error frames' procedures.
uintptr_t UiErrorFrameProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiErrorTwoButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiErrorRestartProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiErrorAuthProc(const FrameMsgHdr* hdr, void* data, void* result);
