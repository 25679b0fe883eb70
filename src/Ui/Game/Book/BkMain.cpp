/*
 * Runs the window that shows a book item: it picks the frame for the book's kind, hosts it as a
 * single child and keeps the shared book context in step with the item. Opening and item-change
 * messages reach BkMainProc, which passes them to BkMainShowBook; that checks the item, fills the
 * context, then creates or reuses the child and tells it what happened. The child's notifications
 * travel the other way, through CBkMain, and become item calls or a close. The context is created
 * and destroyed with the window, so the handlers here count on the window being alive.
 */
#include "Ui/Game/Book/BkMain.h"

#include <bit>

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrWord.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Book/BkArt.h"
#include "Ui/Game/Book/BkBook.h"
#include "Ui/Game/Book/BkContext.h"
#include "Ui/Game/Book/BkUtil.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t KEY_ESCAPE = 9;
constexpr uint32_t PREF_FLAG_CLOSE_KEYS = 69;
constexpr uint32_t CHAR_SOUND_FLAGS = 4;
constexpr uint32_t ALL_MOUSE_FLAGS = 0xFFFFFFFF;

const BkSoundOps kProgramSounds = {AvCharPlaySound, UiPlaySound};
// Points at the active table without owning it, so a table passed to BkSetSoundOps has to outlive
// its use here.
const BkSoundOps* s_sounds = &kProgramSounds;

// In kind order.
constexpr FrameProc s_bookProc[] = {BkFlipBookProc, BkModelBookProc, BkCollectionBookProc, BkScrollBookProc};

// The item's book, or ITEM_BOOKS when the server named something that shows no book.
uint32_t CheckedBook(uint32_t itemId) {
    // ITEM_BOOKS doubles as the failure value because valid book indices lie below it. Callers
    // must compare against it before using the result as an index.
    if (!ItemCliValidate(itemId) || !ItemCliHasDetail(itemId)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Book: item %u is unknown or without detail", itemId);
        return ITEM_BOOKS;
    }
    const uint32_t book = ItemCliGetBookIndex(itemId);
    // The range test comes first, so ConstItemGetBook is reached only with an index below
    // ITEM_BOOKS. The kind test keeps the later s_bookProc lookup within its table.
    if (book >= ITEM_BOOKS || ConstItemGetBook(book)->word[ITEM_BOOK_WORD_KIND] >= BOOK_TYPES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Book: item %u carries no book (%u)", itemId, book);
        return ITEM_BOOKS;
    }
    return book;
}

void PlayBookSound(uint32_t soundFileId) {
    // The sound's file id comes from the server: one that names no file is refused.
    if (soundFileId > FILE_ID_PATH_MAX) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Book: sound file %u refused", soundFileId);
        return;
    }
    s_sounds->charSound(CharCliAgentGetControlled(), UiArtName(soundFileId), CHAR_SOUND_FLAGS);
}

// Page indices in the UI count the table of contents, while the item call takes them without it,
// hence the minus one. In a book of 5 pages pageCount is 6, so the last page, index 5, is sent as
// 4.
void TakeOut(uint32_t pageIndex) {
    BkContext* context = BkContextGet();
    ASSERTMSG(pageIndex != PAGE_INDEX_TOC, "pageIndex != PAGE_INDEX_TOC");
    ASSERTMSG(pageIndex < context->bookDef.pageCount, "pageIndex < context->bookDef.pageCount");
    ItemCliMoveItemToPage(context->itemId, pageIndex - 1, -1, 0xFFFFFFFF);
}

void AddPage(uint32_t pageIndex) {
    // With no item for that page there is nothing to apply, so the request ends quietly before the
    // index is asserted.
    const uint32_t pageItem = BkUtilGetPageItem(pageIndex);
    if (!pageItem)
        return;
    BkContext* context = BkContextGet();
    ASSERTMSG(pageIndex != PAGE_INDEX_TOC, "pageIndex != PAGE_INDEX_TOC");
    ASSERTMSG(pageIndex < context->bookDef.pageCount, "pageIndex < context->bookDef.pageCount");
    ItemCliBookApply(context->itemId, pageItem, pageIndex - 1);
}

class CBkMain : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        // The context has to exist before the broadcasts are registered, because their handlers
        // read itemId through BkContextGet without a null check.
        BkContextCreate();
        for (uint32_t msg : {UI_MSG_INVENTORY_ITEM_ADDED, UI_MSG_INVENTORY_ITEM_REMOVED, UI_MSG_BOOK_CLOSE,
                             UI_MSG_ITEM_CHANGED, UI_MSG_PREF_FLAG_CHANGED})
            FrameRegisterBroadcast(m_frameId, msg);
        UiCtlDlgSetCloseHotkeys(m_frameId, true, true);
        FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE_FLAGS);
    }
    void OnDestroy() override {
        BkArtRelease();
        BkContextDestroy();
    }
    void OnKeyDown(void* data) override {
        if (static_cast<const FrameKeyMsg*>(data)->key == KEY_ESCAPE)
            FrameClose(m_frameId);
    }
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        switch (notify.notifyId) {
            case BK_NOTIFY_CLOSE: FrameClose(m_frameId); break;
            case BK_NOTIFY_ACTION: ItemCliBookRead(BkContextGet()->itemId); break;
            case BK_NOTIFY_TAKE_OUT: TakeOut(FrameWordOf(notify.data)); break;
            case BK_NOTIFY_ADD_PAGE: AddPage(FrameWordOf(notify.data)); break;
            default: break;
        }
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // The book frame fills the whole window. It is absent until BkMainShowBook has accepted a
        // first item, so the lookup may yield zero.
        if (const FrameId book = FrameGetChild(m_frameId, BK_MAIN_CHILD_BOOK))
            FrameSetRect(book, Coord2f{0, 0}, Coord2f{layout.width, layout.height});
    }
};

void SendToBook(FrameId window, uint32_t msg) {
    if (const FrameId book = FrameGetChild(window, BK_MAIN_CHILD_BOOK))
        FrameSendMsg(book, msg, nullptr, nullptr);
}

}  // namespace

void BkSetSoundOps(const BkSoundOps* ops) {
    // Null restores the program's own sounds, so s_sounds is never null and PlayBookSound can call
    // through it unchecked.
    s_sounds = ops ? ops : &kProgramSounds;
}

const BkSoundOps* BkGetSoundOps() {
    return s_sounds;
}

void BkMainShowBook(FrameId window, uint32_t itemId, uint32_t open, uint32_t soundFileId) {
    const uint32_t book = CheckedBook(itemId);
    // A refused item leaves the context and the child untouched, so a book already on show stays
    // as it was.
    if (book == ITEM_BOOKS)
        return;
    BkContext* context = BkContextGet();
    // Opening the item already on show works as a toggle and closes the window, before any sound
    // is played. A refresh passes open as 0 and so skips this.
    if (open && itemId == context->itemId) {
        FrameClose(window);
        return;
    }
    if (soundFileId)
        PlayBookSound(soundFileId);
    // An item whose data now names another book cannot be refreshed in place: the kind
    // frame's pages are the old book's. It starts the new book from its first view.
    const bool sameBook = context->itemId == itemId && context->book == book;
    const ConstItemBookRec* def = ConstItemGetBook(book);
    uint32_t pages = 0;
    ConstItemGetBookPages(def, &pages);
    context->itemId = itemId;
    context->book = book;
    context->bookDef.flags = def->word[ITEM_BOOK_WORD_FLAGS];
    context->bookDef.coverFileId = def->word[ITEM_BOOK_WORD_COVER_FILE];
    context->bookDef.coverTextId = def->word[ITEM_BOOK_WORD_COVER_TEXT];
    context->bookDef.bookType = def->word[ITEM_BOOK_WORD_KIND];
    // One more than the real pages, to count the table of contents.
    context->bookDef.pageCount = pages + 1;
    // The server's mask may name pages the book does not have.
    const uint32_t valid = pages >= 32 ? 0xFFFFFFFF : (1u << pages) - 1;
    context->bookDef.pageMask = ItemCliGetBookPageMask(itemId) & valid;
    ASSERTMSG(static_cast<uint32_t>(std::popcount(context->bookDef.pageMask)) <= context->bookDef.pageCount,
              "MathBitCount(context->bookDef.pageMask) <= context->bookDef.pageCount");
    ASSERTMSG(context->bookDef.bookType < std::size(s_bookProc), "bookType < arrsize(s_bookProc)");
    const FrameProc proc = s_bookProc[context->bookDef.bookType];
    FrameId child = FrameGetChild(window, BK_MAIN_CHILD_BOOK);
    // A frame of another kind cannot show this book and is replaced. One of the same kind is kept
    // even for a different book, and BK_MSG_OPENED below makes it start afresh.
    if (child && !FrameHasClass(child, proc)) {
        FrameDestroy(child);
        child = 0;
    }
    if (!child)
        child = FrameCreate(window, BK_MAIN_CHILD_STYLES, BK_MAIN_CHILD_BOOK, proc, nullptr, nullptr);
    FrameSendMsg(child, open || !sameBook ? BK_MSG_OPENED : BK_MSG_CHANGED, nullptr, nullptr);
}

uintptr_t BkMainProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case BK_MSG_OPENED: {
            const auto* open = static_cast<const UiMsgItemWords*>(data);
            BkMainShowBook(self, open->word[0], 1, open->word[1]);
            return 0;
        }
        case UI_MSG_INVENTORY_ITEM_ADDED: SendToBook(self, BK_MSG_ITEMS_CHANGED); return 0;
        // Losing the open book itself closes the window; losing another item only tells the child
        // that the inventory changed.
        case UI_MSG_INVENTORY_ITEM_REMOVED:
            if (static_cast<const UiMsgInventory*>(data)->word[0] == BkContextGet()->itemId)
                FrameClose(self);
            else
                SendToBook(self, BK_MSG_ITEMS_CHANGED);
            return 0;
        case UI_MSG_BOOK_CLOSE: {
            const uint32_t sound = static_cast<const UiMsgItemWords*>(data)->word[0];
            if (sound)
                PlayBookSound(sound);
            FrameClose(self);
            return 0;
        }
        case UI_MSG_ITEM_CHANGED: {
            const uint32_t itemId = static_cast<const UiMsgItemChanged*>(data)->itemId;
            // Changes to other items are ignored. Passing 0 for open and sound refreshes the book
            // silently, without triggering the toggle that would close it.
            if (itemId == BkContextGet()->itemId)
                BkMainShowBook(self, itemId, 0, 0);
            return 0;
        }
        case UI_MSG_PREF_FLAG_CHANGED:
            if (static_cast<const uint32_t*>(data)[0] == PREF_FLAG_CLOSE_KEYS)
                UiCtlDlgSetCloseHotkeys(self, true, true);
            return 0;
        case FRAME_MSG_MEASURE: {
            // The instance handles the measure first, and the child book is measured afterwards
            // into the same size, within the same width and height.
            const uintptr_t answer = UiCtlInstanceProc<CBkMain>(hdr, data, result);
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            if (const FrameId book = FrameGetChild(self, BK_MAIN_CHILD_BOOK))
                FrameMeasure(measure.size, book, Coord2f{measure.width, measure.height});
            return answer;
        }
        default: break;
    }
    // Messages not answered above, such as creation, keys, layout and child notifications, are
    // dispatched to CBkMain here.
    return UiCtlInstanceProc<CBkMain>(hdr, data, result);
}
