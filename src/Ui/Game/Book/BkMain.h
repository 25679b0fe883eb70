// The in-game book window (child 10 of the game view): shows the book item the server asks
// for in the presentation of its book kind (a page-turning book, a model book, a collection
// grid or a scroll page), keeps the book context that the book frames read, and turns their
// notifications into the item requests add a page, take a page out and the book action.
// Policies:
// - A book item that is unknown, lacks its full detail, or names no book or an empty row of
//   the book table is refused with a log line; the window keeps what it showed.
// - Page-mask bits beyond the book's pages are dropped when the book is loaded.
// - Opening the book that is shown closes the window.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Messages of the window to its book frame (child 0), and of the game view to the window.
enum : uint32_t {
    BK_MSG_OPENED = 84,        // the window: data const UiMsgItemWords* {item, sound file}
    BK_MSG_CHANGED = 85,       // the book's data changed: refresh in place
    BK_MSG_ITEMS_CHANGED = 86, // the carried items changed
};
// Notifications of the book frame to the window (data: the page index).
enum : uint32_t {
    BK_NOTIFY_CLOSE = 7,
    BK_NOTIFY_ACTION = 8,
    BK_NOTIFY_TAKE_OUT = 9,
    BK_NOTIFY_ADD_PAGE = 10,
};
inline constexpr int32_t BK_MAIN_CHILD_BOOK = 0;
inline constexpr uint32_t BK_MAIN_CHILD_STYLES = 0x200;

// What the window and its frames play sounds through: a sound of the controlled character
// (coded path, flags) and an interface sound.
struct BkSoundOps {
    void (*charSound)(uint32_t agentId, const char16_t* path, uint32_t flags);
    void (*uiSound)(const char16_t* path, bool positional);
};
// Null restores the program's (the character view and the interface's sound).
void BkSetSoundOps(const BkSoundOps* ops);
const BkSoundOps* BkGetSoundOps();

uintptr_t BkMainProc(const FrameMsgHdr* hdr, void* data, void* result);
// Loads the book of itemId and shows it (open: from its start; else refreshed in place).
void BkMainShowBook(FrameId window, uint32_t itemId, uint32_t open, uint32_t soundFileId);
