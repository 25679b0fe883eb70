// The merchant window, a floating dialog of the game view: one tabbed page control with a
// tab per service of the merchant the player talks to. The game view hands it each service
// record (VN_FRAME_MSG_ADD_SERVICE) in arrival order; the tabs get page codes 0, 1, 2 ... in
// that order. A change of the shown tab is told to every page; a page's close notification
// closes the whole window.
// Also here: what every page does with the answer to its transaction (the error texts).
// Policies:
// - A service without a page (7, or beyond the table) is logged and gets no tab.
// - The record is only read while a page is created; no page keeps it.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    VN_FRAME_MSG_ADD_SERVICE = 84,  // data: the service record (CharUiServiceHead first)
};
enum : uint32_t {
    VN_PAGE_MSG_PAGE_CHANGED = 84,  // to every page: the shown tab changed
};
enum : uint32_t {
    VN_PAGE_NOTIFY_CLOSE = 7,  // a page asks the window to close
};
enum : int32_t {
    VN_FRAME_CHILD_PAGE = 0,
};

// A row of the service table: the page's procedure (null: no page) and its tab's title.
struct VnServiceRow {
    FrameProc pageProc;
    uint32_t titleText;
};
// The row of a service; null for a service without a page.
const VnServiceRow* VnServiceGetRow(uint32_t service);

uintptr_t VendorProc(const FrameMsgHdr* hdr, void* data, void* result);

// The text id shown when a transaction of the service failed with the error code.
uint32_t VnTransactionErrorText(uint32_t service, uint32_t error);
// A page's error dialog for a failed transaction as its child childCode; an earlier one of
// that code goes first when replace is set.
FrameId VnShowTransactionError(FrameId page, int32_t childCode, const char16_t* codedText, bool replace);
