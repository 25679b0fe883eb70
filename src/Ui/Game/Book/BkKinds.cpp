// The model book, the collection grid and the scroll page.
#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Book/BkArt.h"
#include "Ui/Game/Book/BkBook.h"
#include "Ui/Game/Book/BkButton.h"
#include "Ui/Game/Book/BkContext.h"
#include "Ui/Game/Book/BkMain.h"
#include "Ui/Game/Book/BkPage.h"
#include "Ui/Game/Book/BkUtil.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmTipItem.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

namespace {

// Both sentinels are all ones, which keeps them apart from 0: item 0 makes CCipher::Lists list
// every page, and page 0 is the contents page.
constexpr uint32_t ITEM_NONE = 0xFFFFFFFF, PAGE_NONE = 0xFFFFFFFF;
constexpr uint32_t ALL_MOUSE_FLAGS = 0xFFFFFFFF, MOUSE_FLAG_DROP = 0x8;
constexpr uint32_t DROP_ACCEPT = 3;
constexpr uint32_t MODEL_FILE = 329762, MODEL_SEQUENCE = 0x30502BC2;
constexpr uint32_t COLLECTION_BACKGROUND = 332773, COLLECTION_CELL = 332775, COLLECTION_CLASS_FLAGS = 0x20;
constexpr uint32_t TEXT_TAKE_OUT = 69950, TEXT_DROP_PROMPT = 72194, TEXT_CONTENTS = 71972, TEXT_DROPPED = 77603;
constexpr uint32_t PAGE_FLAG_MODEL_PICTURE = 0x1, PAGE_FLAG_REMOVABLE = 0x4;
constexpr uint32_t MSG_PANEL_ENABLE = 87;
constexpr uint32_t NOTIFY_ASK_DROPPED = 10, NOTIFY_CLEAR_DROPPED = 11;
constexpr float CELL = 64;

void SetBase(void* data, FrameProc base) {
    *static_cast<FrameClassCreateMsg*>(data)->baseProc = base;
}
void Measure(void* data, Coord2f size) {
    *static_cast<const FrameMeasureMsg*>(data)->size = size;
}
// Creates a scroll view whose page runs the given proc. Callers reach that page with
// CtlViewGetPage, not through a child code. The descriptor is a local and lives just for the
// duration of this call.
FrameId MakeView(FrameId self, int32_t code, FrameProc page) {
    const CtlViewPageDesc desc{0, page, nullptr};
    const FrameId view = FrameCreate(self, 0x20100, code, BkScrollViewProc, const_cast<CtlViewPageDesc*>(&desc), nullptr);
    FrameSetMouseFlags(view, 0, ALL_MOUSE_FLAGS);
    return view;
}
// Shows the page's body text in a scroll view whose page is a body text (hidden without one).
void ShowBody(FrameId view, uint32_t page) {
    BkPageInfo info;
    BkUtilGetPageInfo(page, &info);
    // Text is set only when there is some, so a view hidden here keeps its former text until a
    // page with a body is shown.
    FrameShow(view, !info.body.empty());
    if (!info.body.empty())
        CtlTextMlSetCodedText(CtlViewGetPage(view), info.body.c_str());
}
// Page p is bit p - 1: with mask 0x5, pages 1 and 3 are present and page 2 is not. Page 0 and
// PAGE_NONE are refused before the shift, because page - 1 would be no valid bit number for them.
// The caller must keep other pages within the 32 bits of the mask.
bool PagePresent(uint32_t page) {
    return page != PAGE_NONE && page >= 1 && ((BkContextGet()->bookDef.pageMask >> (page - 1)) & 1);
}
// The cursor while a page or the dropped item is dragged: the drop art over a frame that
// takes it, else the refusal art and cursor.
void DragCursor(FrameId frameId, bool accepted) {
    constexpr uint32_t CURSOR_DROP_ART = 9075, CURSOR_NO_DROP_ART = 8957, CURSOR_NO_DROP_FILE = 89820;
    GmDragCursor(frameId, accepted, CURSOR_DROP_ART, CURSOR_NO_DROP_ART, CURSOR_NO_DROP_FILE);
}

// The item an item drag carries (the inventory's record: the kind, then the item), else 0.
uint32_t DraggedItem(const FrameDropMsg& drop) {
    return drop.type == BK_DRAG_ITEM ? InvDragGetItem(drop.type, drop.data) : 0;
}
// The page of this book an item drag carries and is missing, else PAGE_NONE.
uint32_t MissingPageOfDrag(const FrameDropMsg& drop) {
    const uint32_t item = DraggedItem(drop);
    if (!item)
        return PAGE_NONE;
    const uint32_t page = BkBookPageOfItem(item);
    // The order matters: PAGE_NONE and numbers at or past pageCount are settled before PagePresent
    // shifts the mask. With pageCount 10 and mask 0x7, an item for page 4 yields 4, while one for
    // page 2 yields PAGE_NONE because that page is already in the book.
    return page == PAGE_NONE || page >= BkContextGet()->bookDef.pageCount || PagePresent(page) ? PAGE_NONE : page;
}

// A press kept until the pointer has moved three units from it: the drag of a page or of
// the dropped item starts there, once; a release forgets the press.
class CDragStart {
public:
    void Press(const FrameMouseMsg& mouse) {
        m_pressed = true;
        m_at = Coord2f{mouse.x, mouse.y};
    }
    // Compares squared distances, 9 being three units squared: a move of (2, 2) gives 8 and does
    // not start, (3, 0) gives 9 and does. Success clears the press, so later moves of the same
    // drag return false until Press is called again.
    bool Starts(const FrameMouseMsg& mouse) {
        if (!m_pressed)
            return false;
        const float dx = mouse.x - m_at.x, dy = mouse.y - m_at.y;
        if (dx * dx + dy * dy < 9)
            return false;
        m_pressed = false;
        return true;
    }
    void Release() { m_pressed = false; }

private:
    bool m_pressed = false;
    // Meaningful only while m_pressed is set.
    Coord2f m_at{};
};

// ---- Scroll book ----

class CScrollBook : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        // The art is loaded before the children exist, since the page child fetches BK_ART_SCROLL
        // when it paints.
        BkArtLoad(BOOK_TYPE_SCROLL);
        FrameSetDepth(FrameCreate(m_frameId, BK_BUTTON_STYLE_CLOSE, BK_SCROLL_CHILD_CLOSE, BkButtonProc, nullptr, nullptr), 0);
        FrameSetDepth(FrameCreate(m_frameId, 0, BK_SCROLL_CHILD_PAGE, BkScrollPageProc, nullptr, nullptr), 1);
    }
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // The book does not close itself; it hands the click to its parent as BK_NOTIFY_CLOSE.
        if (notify.childCode == BK_SCROLL_CHILD_CLOSE && notify.notifyId == CTL_BTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameSetRect(FrameGetChild(m_frameId, BK_SCROLL_CHILD_PAGE), Coord2f{0, 0}, Coord2f{layout.width, layout.height});
        FrameMove(FrameGetChild(m_frameId, BK_SCROLL_CHILD_CLOSE), Coord2f{391, 450});
    }
};

uintptr_t ScrollBookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case BK_MSG_OPENED:
        case BK_MSG_CHANGED:
            // The scroll book has a single page to show, page 1, so opening and changing are
            // answered alike by sending it again.
            FrameSendMsg(FrameGetChild(hdr->frameId, BK_SCROLL_CHILD_PAGE), BK_PAGE_MSG_SHOW, FrameWord(1), nullptr);
            return 0;
        case FRAME_MSG_MEASURE: Measure(data, Coord2f{400, 500}); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CScrollBook>(hdr, data, result);
}

// ---- Collection ----

class CCollectionBook : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        BkArtLoad(BOOK_TYPE_COLLECTION);
        FrameCreate(self, 0x300, BK_COLLECTION_CHILD_GRID, BkCollectionGridProc, nullptr, nullptr);
        const FrameId image = FrameCreate(self, 0x300, BK_COLLECTION_CHILD_IMAGE, CtlImgProc, nullptr, nullptr);
        HGrMaterial material = UiArtFileMaterial(COLLECTION_BACKGROUND, 0x30, 7, 18, 0x20003E0);
        // The second size is the share of the texture to use: its full width and half its height.
        CtlImgSetImage(image, material, Coord2f{256, 256}, Coord2f{1, 0.5f}, Coord2f{0, 0});
        // Gives up the handle obtained above; this method keeps none after the image control has
        // been given the material.
        HandleClose(material);
        FrameAddClass(self, UiCtlDlgProc, UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE);
        FrameSetMouseFlags(self, MOUSE_FLAG_DROP, 0);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(FrameGetChild(m_frameId, BK_COLLECTION_CHILD_IMAGE), 0x60, &margins, nullptr);
        // FramePlaceInMargins takes the margins by pointer and may use them up, so they are reset
        // to give the grid the whole area and not what the image left.
        margins = FrameRect{0, 0, layout.width, layout.height};
        FramePlaceInMargins(FrameGetChild(m_frameId, BK_COLLECTION_CHILD_GRID), 0x02, &margins, nullptr);
    }
    // Shared by the opened, changed and items-changed messages. The grid answers BK_MSG_OPENED by
    // destroying its cells and making new ones, so cell frame ids must not be kept across this
    // call.
    void Rebuild() {
        const FrameId grid = FrameGetChild(m_frameId, BK_COLLECTION_CHILD_GRID);
        FrameEnable(grid, 1);
        FrameSendMsg(grid, BK_MSG_OPENED, nullptr, nullptr);
    }
};

uintptr_t CollectionBookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        // Breaks instead of returning, so that the instance proc at the end still handles the
        // class creation.
        case FRAME_MSG_CLASS_CREATE:
            // The collection names no base, so no class below it reads these flags.
            *static_cast<FrameClassCreateMsg*>(data)->baseFlags |= COLLECTION_CLASS_FLAGS;
            break;
        case BK_MSG_OPENED:
            // A book without a name leaves the window title as it was. The title is set here and
            // not on later changes, which rebuild the grid alone.
            if (const std::u16string name = BkUtilGetBookName(); !name.empty())
                FrameSetTitle(self, name.c_str());
            UiCtlInstanceGet<CCollectionBook>(hdr)->Rebuild();
            return 0;
        case BK_MSG_CHANGED:
        case BK_MSG_ITEMS_CHANGED: UiCtlInstanceGet<CCollectionBook>(hdr)->Rebuild(); return 0;
        case FRAME_MSG_CLOSE:
            *static_cast<uint32_t*>(result) = 1;
            FrameNotifyParent(self, BK_NOTIFY_CLOSE, nullptr, nullptr);
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            // An item drag gets an explicit answer, 0 included; a drag of another type leaves the
            // accepted word untouched.
            if (drop.type == BK_DRAG_ITEM && drop.accepted)
                *drop.accepted = MissingPageOfDrag(drop) != PAGE_NONE ? DROP_ACCEPT : 0;
            return 0;
        }
        case FRAME_MSG_DROP: {
            // The page is worked out again at the drop and not remembered from the drag-over, so a
            // page that entered the book in between is refused. The drop changes no page bit here:
            // it asks the parent, and the cells follow with the next rebuild.
            const uint32_t page = MissingPageOfDrag(*static_cast<const FrameDropMsg*>(data));
            if (page != PAGE_NONE)
                FrameNotifyParent(self, BK_NOTIFY_ADD_PAGE, FrameWord(page), nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: Measure(data, Coord2f{256, 256}); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CCollectionBook>(hdr, data, result);
}

// One cell of the collection grid, and the place where a page is dragged out of the book.
// BK_ENTRY_MSG_SET gives it its page through Show; until then page is PAGE_NONE and presses are
// ignored.
class CCell : public CUiCtlInstance {
public:
    uint32_t page = PAGE_NONE;
    CDragStart drag;
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        const FrameId image = FrameCreate(self, 0x300, BK_CELL_CHILD_IMAGE, CtlImgProc, nullptr, nullptr);
        HGrMaterial material = UiArtFileMaterial(COLLECTION_CELL, 0x30, 7, 18, 0x20003E0);
        CtlImgSetImage(image, material, Coord2f{CELL, CELL}, Coord2f{1, 1}, Coord2f{0, 0});
        HandleClose(material);
        FrameSetDepth(image, 0);
        const FrameId picture = FrameCreate(self, 0x300, BK_CELL_CHILD_PICTURE, BkPictureProc, nullptr, nullptr);
        FrameSetDepth(picture, 1);
        // The image and the picture give up their mouse flags, as the presses and drags are
        // handled by the cell's own mouse methods.
        FrameSetMouseFlags(image, 0, ALL_MOUSE_FLAGS);
        FrameSetMouseFlags(picture, 0, ALL_MOUSE_FLAGS);
    }
    void Show(uint32_t pageIndex) {
        const FrameId self = m_frameId;
        page = pageIndex;
        BkPageInfo info;
        BkUtilGetPageInfo(page, &info);
        const FrameId picture = FrameGetChild(self, BK_CELL_CHILD_PICTURE);
        // A page without a picture file hides the picture; OnLayout then leaves the hidden frame
        // unplaced.
        FrameShow(picture, info.itemPageDef->fileId != 0);
        // A missing page is marked twice: the request's last word is set, and the picture frame is
        // drawn at half opacity.
        const BkPictureRequest request{!(info.itemPageDef->flags & PAGE_FLAG_MODEL_PICTURE), info.itemPageDef->fileId,
                                       0, !info.present};
        FrameSendMsg(picture, BK_PICTURE_MSG_SET, const_cast<BkPictureRequest*>(&request), nullptr);
        FrameSetOpacity(picture, info.present ? 1.0f : 0.5f);
        // The tip depends on presence: a page in the book shows its title, a missing one shows the
        // item that would supply it. A page with neither ends in the clearing branch, without
        // which a cell given another page would keep its former tip.
        if (info.present && !info.title.empty()) {
            FrameSetTip(self, 0, UiTipTextProc, const_cast<char16_t*>(info.title.c_str()),
                        static_cast<uint32_t>((info.title.size() + 1) * sizeof(char16_t)));
        } else if (!info.present && info.pageItem) {
            GmTipItemParam tip{info.pageItem, 255};
            FrameSetTip(self, 0, GmTipItemProc, &tip, sizeof tip);
        } else {
            FrameClearTip(self);
        }
    }
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        // Only the first button on a page that is in the book and flagged removable arms the drag.
        // In the other cases no press is recorded, so OnMouseDrag stops at Starts.
        if (mouse.button != 0 || page == PAGE_NONE || !PagePresent(page))
            return;
        if (!(BkUtilGetPageDef(page)->flags & PAGE_FLAG_REMOVABLE))
            return;
        drag.Press(mouse);
    }
    void OnMouseDrag(void* data) override {
        // Must come before the local named drag below, which hides the member of that name for the
        // rest of the method.
        if (!drag.Starts(*static_cast<const FrameMouseMsg*>(data)))
            return;
        const ItemPageDef* def = BkUtilGetPageDef(page);
        // Static, so the address sent to the drag frame stays valid after this method returns; the
        // next drag overwrites it.
        static BkPictureRequest s_request;
        s_request = BkPictureRequest{!(def->flags & PAGE_FLAG_MODEL_PICTURE), def->fileId, 0, 0};
        const FrameId drag = FrameCreateDragFrame(0, BkPictureProc, nullptr, Coord2f{CELL, CELL}, Coord2f{32, 32});
        FrameSendMsg(drag, BK_PICTURE_MSG_SET, &s_request, nullptr);
        // The payload names the book item and the zero-based page definition, not the page number:
        // page 4 is sent as 3.
        const uint32_t words[2] = {BkContextGet()->itemId, page - 1};
        FrameDragBegin(m_frameId, 0, 0, BK_DRAG_PAGE, words, sizeof words);
    }
    void OnMouseUp(void*) override { drag.Release(); }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(FrameGetChild(m_frameId, BK_CELL_CHILD_IMAGE), 0x60, &margins, nullptr);
        const FrameId picture = FrameGetChild(m_frameId, BK_CELL_CHILD_PICTURE);
        margins = FrameRect{0, 0, layout.width, layout.height};
        if (FrameIsShown(picture))
            FramePlaceInMargins(picture, 0x02, &margins, nullptr);
    }
};

uintptr_t CellProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case BK_ENTRY_MSG_SET: UiCtlInstanceGet<CCell>(hdr)->Show(FrameWordOf(data)); return 0;
        case FRAME_MSG_DRAG_MOVE: {
            const auto& drag = *static_cast<const FrameDragMsg*>(data);
            // Only this book's own page drags set the cursor here; other types pass without
            // effect.
            if (drag.type == BK_DRAG_PAGE)
                DragCursor(hdr->frameId, drag.accepted != 0);
            return 0;
        }
        case FRAME_MSG_DRAG_END:
            // The drag frame and cursor are undone whatever the outcome. The cell does not look at
            // whether the page was accepted and does not change the book.
            FrameCloseDragFrame();
            FrameClearCursor(hdr->frameId);
            return 0;
        case FRAME_MSG_MEASURE: Measure(data, Coord2f{CELL, CELL}); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CCell>(hdr, data, result);
}

// The grid lays its cells out three to a row from the top, each the size of the first.
class CGrid : public CUiCtlInstance {
public:
    // Number of cells laid out: the pages without the contents page.
    uint32_t cells = 0;
    // Each cell is created with its page number as child code, which is how OnLayout and CellSize
    // find it again. The old children go first, so that the codes 1 and up are free.
    void Rebuild() {
        const FrameId self = m_frameId;
        FrameDestroyChildren(self);
        const uint32_t count = BkContextGet()->bookDef.pageCount;
        // Guards a page count of 0, where count - 1 would wrap round to a huge unsigned number.
        cells = count ? count - 1 : 0;
        for (uint32_t page = 1; page < count; ++page) {
            const FrameId cell = FrameCreate(self, 0x300, static_cast<int32_t>(page), BkCollectionCellProc, nullptr, nullptr);
            FrameSendMsg(cell, BK_ENTRY_MSG_SET, FrameWord(page), nullptr);
        }
        FrameInvalidateLayout(self);
    }
    // Asks the first cell, child code 1, for its preferred size and falls back to 64 x 64 when the
    // grid is empty. Measuring and layout both use it, so they agree on the size.
    Coord2f CellSize() const {
        Coord2f size{CELL, CELL};
        if (const FrameId first = FrameGetChild(m_frameId, 1))
            FrameGetPreferredSize(&size, first);
        return size;
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const Coord2f size = CellSize();
        for (uint32_t i = 0; i < cells; ++i) {
            const FrameId cell = FrameGetChild(m_frameId, static_cast<int32_t>(i + 1));
            const float x = static_cast<float>(i % 3) * size.x;
            // The y axis starts at the bottom, so the first row is one cell height below the top.
            // In a grid 192 high with 64-unit cells, i = 4 lands in column 1 and row 1: x = 64, y
            // = 192 - 2 * 64 = 64.
            const float y = layout.height - static_cast<float>(i / 3 + 1) * size.y;
            FrameSetRect(cell, Coord2f{x, y}, size);
        }
    }
};

uintptr_t GridProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case BK_MSG_OPENED: UiCtlInstanceGet<CGrid>(hdr)->Rebuild(); return 0;
        case FRAME_MSG_MEASURE: {
            const CGrid* grid = UiCtlInstanceGet<CGrid>(hdr);
            const Coord2f size = grid->CellSize();
            // Adding 2 rounds the row count up: 7 cells give 9 / 3 = 3 rows, 6 cells give 8 / 3 =
            // 2, and none give a height of 0.
            Measure(data, Coord2f{3 * size.x, static_cast<float>((grid->cells + 2) / 3) * size.y});
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CGrid>(hdr, data, result);
}

// ---- Model book ----

void SendList(FrameId self, uint32_t first, uint32_t last, uint32_t side) {
    // The list holder's content reads this message's data as a BkListRange pointer, while the page
    // holder's content reads a plain page word from the same message. Sending the wrong form to
    // either one would misread the data.
    BkListRange range{first, last, side};
    FrameSendMsg(FrameGetChild(self, BK_MODEL_CHILD_LIST_HOLDER), BK_PAGE_MSG_SHOW, &range, nullptr);
}

// Shows one of two panels: the page list while the page mask is 0, the page otherwise. Adding or
// taking out a page runs StartAnimation, which disables the controls and eases openness towards 0.
// OnUpdate keeps the book nearly closed until the context's mask agrees with shownPage, then swaps
// the panels and opens it again. The list and slot frames do not hold the dropped item; they ask
// this class for it by notification.
class CModelBook : public CUiCtlInstance {
public:
    // settled is 0 from the start of a closing until OnUpdate has swapped the panels. shownPage is
    // the expected page, 0 for none, and may run ahead of the mask in the context.
    uint32_t settled = 1, droppedItem = ITEM_NONE, shownPage = 0;
    // openness runs from 0, closed, to 1, open; OnUpdate derives the geometry of the panels from
    // it.
    float smoothTime = 1.0f, openness = 1.0f, opennessTarget = 1.0f, opennessVelocity = 0;

    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        BkArtLoad(BOOK_TYPE_MODEL);
        const FrameId model = FrameCreate(self, 0x140, BK_MODEL_CHILD_MODEL, Ctl3dModelProc, nullptr, nullptr);
        FrameSetDepth(model, 3);
        const float eye[3] = {0, 39.5f, 0}, light[3] = {1, -1, -1};
        const uint8_t white[3] = {255, 255, 255};
        Ctl3dModelSetEye(model, eye);
        Ctl3dModelSetLight(model, light, white, 0.75f, white, 0.1f);
        Ctl3dModelSetModel(model, UiArtName(MODEL_FILE));
        const FrameId side = FrameCreate(self, 0, BK_MODEL_CHILD_SIDE, CtlImgProc, nullptr, nullptr);
        FrameSetDepth(side, 1);
        HGrMaterial material = BkArtGetMaterial(BK_ART_MODEL_SIDE);
        const Coord2f dims = BkArtGetDims(BK_ART_MODEL_SIDE);
        // Dividing by the art's dimensions turns the wanted 128 x 450 units into a share of the
        // texture.
        CtlImgSetImage(side, material, Coord2f{128, 450}, Coord2f{128 / dims.x, 450 / dims.y}, Coord2f{0, 0});
        HandleClose(material);
        FrameSetDepth(FrameCreate(self, BK_BUTTON_STYLE_CLOSE, BK_MODEL_CHILD_CLOSE, BkButtonProc, nullptr, nullptr), 2);
        // Both holders start hidden, and Opened shows the one that fits the mask. Each is told at
        // once which proc to host, before Opened or Refresh sends it anything to show.
        for (int32_t code : {BK_MODEL_CHILD_LIST_HOLDER, BK_MODEL_CHILD_PAGE_HOLDER}) {
            const FrameId holder = FrameCreate(self, FRAME_STYLE_HIDDEN, code, BkHolderProc, nullptr, nullptr);
            FrameSetDepth(holder, 0);
            BkHolderContent content{0, code == BK_MODEL_CHILD_LIST_HOLDER ? BkTocCipherProc : BkModelPagePanelProc,
                                    nullptr};
            FrameSendMsg(holder, BK_HOLDER_MSG_CONTENT, &content, nullptr);
        }
        // The update broadcast drives OnUpdate; the inventory broadcast lets the book forget a
        // dropped item that has left the inventory.
        FrameRegisterBroadcast(self, FRAME_MSG_UPDATE);
        FrameRegisterBroadcast(self, UI_MSG_INVENTORY_ITEM_REMOVED);
        FrameSetMouseFlags(self, MOUSE_FLAG_DROP, 0);
        FrameFadeOpacity(self, 0, 1, 0.5f, 4);
    }
    FrameId ListPanel() const { return FrameGetChild(m_frameId, BK_MODEL_CHILD_LIST_HOLDER); }
    FrameId PagePanel() const { return FrameGetChild(m_frameId, BK_MODEL_CHILD_PAGE_HOLDER); }
    uint32_t Mask() const { return BkContextGet()->bookDef.pageMask; }
    void Opened() {
        // The highest bit picks the page: mask 0x10 has bit 4, so page 5. An empty mask skips
        // this, and Refresh then resets shownPage to 0.
        if (Mask())
            shownPage = MathHighBitPos(Mask()) + 1;
        Refresh();
        // Opening swaps the panels at once, without the closing animation that a later add or
        // removal goes through.
        FrameShow(PagePanel(), Mask() != 0);
        FrameShow(ListPanel(), Mask() == 0);
    }
    // Fills the panel that fits the state but does not change which one is visible; Opened and
    // OnUpdate do that. A mask without a remembered page, as while a removal is still awaited,
    // takes the list branch.
    void Refresh() {
        if (Mask() && shownPage) {
            FrameSendMsg(PagePanel(), BK_PAGE_MSG_SHOW, FrameWord(shownPage), nullptr);
        } else {
            shownPage = 0;
            SendList(m_frameId, 1, 9, 1);
        }
    }
    // Begins the closing. openness is not set here but eased down by OnUpdate, so a start halfway
    // through opening continues from the current position.
    void StartAnimation() {
        Ctl3dModelPlaySequence(FrameGetChild(m_frameId, BK_MODEL_CHILD_MODEL), MODEL_SEQUENCE, 4);
        opennessTarget = 0;
        settled = 0;
        // Reaches just the take-out button of the page panel, whereas the list panel is disabled
        // as a whole. Both are enabled again when OnUpdate settles, which prevents a second
        // request while one is pending.
        FrameSendMsg(PagePanel(), MSG_PANEL_ENABLE, FrameWord(0), nullptr);
        FrameEnable(ListPanel(), 0);
    }
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        const FrameId self = m_frameId;
        if (notify.childCode == BK_MODEL_CHILD_CLOSE) {
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotifyParent(self, BK_NOTIFY_CLOSE, nullptr, nullptr);
        } else if (notify.childCode == BK_MODEL_CHILD_LIST_HOLDER) {
            switch (notify.notifyId) {
                case 7:
                case 8: {
                    // The number is the code of the clicked list entry, which CCipher passes on
                    // and which equals the page.
                    const uint32_t page = FrameWordOf(notify.data);
                    StartAnimation();
                    FrameNotifyParent(self, BK_NOTIFY_ADD_PAGE, FrameWord(page), nullptr);
                    // Set ahead of the mask, which changes only when the context does. That
                    // difference is what keeps OnUpdate waiting with the book closed.
                    shownPage = page;
                    if (page)
                        FrameSendMsg(PagePanel(), BK_PAGE_MSG_SHOW, FrameWord(page), nullptr);
                    else
                        SendList(self, 1, 9, 1);
                    break;
                }
                case NOTIFY_ASK_DROPPED:
                    // Answers the list and, through it, the slot. With no result pointer there is
                    // nowhere to write, so the question is dropped.
                    if (notify.result)
                        *static_cast<uint32_t*>(notify.result) = droppedItem;
                    break;
                case NOTIFY_CLEAR_DROPPED: droppedItem = ITEM_NONE; break;
                default: break;
            }
        } else if (notify.childCode == BK_MODEL_CHILD_PAGE_HOLDER && notify.notifyId == 10) {
            // A refresh after the server emptied the book forgets the shown page while its
            // panel still stands: there is nothing left to take out.
            if (!shownPage)
                return;
            StartAnimation();
            // The parent must hear the page number before shownPage is cleared below. The list is
            // refilled while the page panel is still the visible one, so it is ready when OnUpdate
            // swaps them.
            FrameNotifyParent(self, BK_NOTIFY_TAKE_OUT, FrameWord(shownPage), nullptr);
            droppedItem = ITEM_NONE;
            shownPage = 0;
            SendList(self, 1, 9, 1);
        }
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH, layout.width * 0.5f, 0, 0, 0, 0, 0};
        FramePlaceInMargins(FrameGetChild(m_frameId, BK_MODEL_CHILD_MODEL), 0xC4, &margins, &params);
        // Only the model and the start position of the side are set here; the two panels and the
        // close button get their places from OnUpdate.
        FrameMove(FrameGetChild(m_frameId, BK_MODEL_CHILD_SIDE), Coord2f{layout.width * 0.25f, 20});
    }
    void OnUpdate(void* data) override {
        const float dt = static_cast<const FrameUpdateMsg*>(data)->raw;
        // A critically damped spring that carries its velocity between frames; e approximates
        // exp(-k) with a cubic series and so stays between 0 and 1 for positive steps. With
        // smoothTime 1 and dt 0.1, w = 2, k = 0.2 and e is about 0.819. Closing from 1 to 0 at
        // rest, d = 1 and f = 0.2, so openness becomes about 0.819 * 1.2 = 0.98 and the velocity
        // about -0.33. smoothTime must not be 0.
        const float w = 2 / smoothTime, k = w * dt;
        const float e = 1 / (1 + k + 0.5f * k * k + 0.16666667f * k * k * k);
        const float d = openness - opennessTarget;
        const float f = dt * (opennessVelocity + w * d);
        openness = opennessTarget + e * (d + f);
        opennessVelocity = e * (opennessVelocity - w * f);
        // Waits for two things: the book is almost closed, and the context agrees on whether a
        // page is in it. After adding page 3, shownPage is 3 while the mask is still 0, so nothing
        // happens; once the mask is 0x4 both sides are true. After a removal it waits for the mask
        // to become 0. Testing settled makes this run once per closing.
        if (!settled && openness < 0.1f && (shownPage != 0) == (Mask() != 0)) {
            opennessTarget = 1;
            openness = 0.1f;
            settled = 1;
            // The swap happens while the panels are at their narrowest, and before the geometry
            // below picks the visible one.
            FrameShow(ListPanel(), Mask() == 0);
            FrameShow(PagePanel(), Mask() != 0);
            FrameSendMsg(PagePanel(), MSG_PANEL_ENABLE, FrameWord(1), nullptr);
            FrameEnable(ListPanel(), 1);
        }
        Coord2f size{};
        FrameGetPreferredSize(&size, m_frameId);
        const float o = openness, panelWidth = size.x * 0.75f;
        // The side appears over the last quarter of the opening: openness 0.9 gives v = 0.6, and
        // at 0.75 or less v is 0. Below v = 0.1, that is openness 0.775, it is hidden.
        const float v = std::max((o - 0.75f) * 4, 0.0f);
        const FrameId side = FrameGetChild(m_frameId, BK_MODEL_CHILD_SIDE);
        FrameShow(side, v >= 0.1f);
        const float sideWidth = v * size.x * 0.25f;
        FrameSetSize(side, Coord2f{sideWidth, size.y - 40});
        FrameSetScrollOffset(side, Coord2f{size.x * -0.25f * (1 - o), 0});
        // The list is preferred if shown; otherwise the page panel is placed, even when it is
        // hidden.
        const FrameId panel = FrameIsShown(ListPanel()) ? ListPanel() : PagePanel();
        // The panel reaches its full width at openness 0.75, just as the side begins to show. At
        // 0.375, a is 0.5, so a 384-unit panel is 192 wide and its content is scrolled by the 192
        // units that are cut off.
        const float a = o > 0.75f ? 1 : o * 1.3333334f;
        const float x = size.x * 0.25f + sideWidth - 0.5f;
        FrameSetRect(panel, Coord2f{x, 20}, Coord2f{panelWidth * a, size.y - 40});
        FrameSetScrollOffset(panel, Coord2f{-(1 - a) * panelWidth, 0});
        // The close button follows the moving edge of the panel, 139 units back from it.
        FrameMove(FrameGetChild(m_frameId, BK_MODEL_CHILD_CLOSE), Coord2f{x + panelWidth * a - 139, 400});
    }
    void State(BkModelState* state) const {
        *state = BkModelState{settled, droppedItem, shownPage, openness, opennessTarget};
    }
};

uintptr_t ModelBookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case BK_MSG_OPENED: UiCtlInstanceGet<CModelBook>(hdr)->Opened(); return 0;
        case BK_MSG_CHANGED: UiCtlInstanceGet<CModelBook>(hdr)->Refresh(); return 0;
        // Refills the list even if the page panel is the visible one, so that its entries match
        // the inventory when it is next shown.
        case BK_MSG_ITEMS_CHANGED: SendList(self, 1, 9, 1); return 0;
        case UI_MSG_INVENTORY_ITEM_REMOVED: {
            CModelBook* book = UiCtlInstanceGet<CModelBook>(hdr);
            // Without this the slot would still offer an item the player no longer has. Removals
            // of other items leave the list alone.
            if (static_cast<const UiMsgInventory*>(data)->word[0] == book->droppedItem) {
                book->droppedItem = ITEM_NONE;
                SendList(self, 1, 9, 1);
            }
            return 0;
        }
        case BK_MODEL_MSG_GET_STATE: UiCtlInstanceGet<CModelBook>(hdr)->State(static_cast<BkModelState*>(result)); return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            const CModelBook* book = UiCtlInstanceGet<CModelBook>(hdr);
            if (drop.type == BK_DRAG_ITEM && drop.accepted) {
                // Takes an item only into an empty book, and not the one already dropped, so
                // dragging that item out of the slot and back over the book is refused.
                const bool accept = book->Mask() == 0 && DraggedItem(drop) != book->droppedItem &&
                                    MissingPageOfDrag(drop) != PAGE_NONE;
                *drop.accepted = accept ? DROP_ACCEPT : 0;
            }
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            CModelBook* book = UiCtlInstanceGet<CModelBook>(hdr);
            const uint32_t item = DraggedItem(drop);
            // DraggedItem gives 0 for drags of another type, which ends here. The drop just
            // remembers the item and refills the list; the page itself is requested later, through
            // a notification from a list entry.
            if (item && item != book->droppedItem && BkBookPageOfItem(item) != PAGE_NONE) {
                book->droppedItem = item;
                SendList(self, 1, 9, 1);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: Measure(data, Coord2f{512, 490}); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CModelBook>(hdr, data, result);
}

// The model book's page panel.
uintptr_t PagePanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: SetBase(data, BkPageBackgroundProc); return 0;
        case FRAME_MSG_CREATE:
            // The child codes 0, 1, 2 and 4 stand for the button, the separator, the body view and
            // the title. The cases below address the children by these bare numbers, so a change
            // has to be made in all of them.
            FrameCreate(self, 0x40100, 0, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(TEXT_TAKE_OUT)), nullptr);
            FrameCreate(self, 0x1100, 1, UiCtlSeparatorProc, nullptr, nullptr);
            MakeView(self, 2, BkBodyTextProc);
            FrameCreate(self, 0x100, 4, BkTitleTextProc, nullptr, nullptr);
            FrameSendMsg(self, BK_PAGE_MSG_SIDE, FrameWord(1), nullptr);
            return 0;
        case BK_PAGE_MSG_SHOW: {
            const uint32_t page = FrameWordOf(data);
            ShowBody(FrameGetChild(self, 2), page);
            BkPageInfo info;
            BkUtilGetPageInfo(page, &info);
            const std::u16string title = BkUtilGetPageTitle(info);
            if (!title.empty())
                CtlTextSetCodedText(FrameGetChild(self, 4), title.c_str());
            // An empty title hides the frame; its former text stays in it, unseen.
            FrameShow(FrameGetChild(self, 4), !title.empty());
            return 0;
        }
        // Affects the button alone, so the page text stays enabled while a change is pending.
        case MSG_PANEL_ENABLE: FrameEnable(FrameGetChild(self, 0), FrameWordOf(data) != 0); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (notify.childCode == 0 && notify.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotifyParent(self, 10, nullptr, nullptr);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, layout.width, layout.height};
            // The order of placement is the layout: each child takes its share of the same
            // margins, and the body view, placed last, gets what remains. Moving a call changes
            // the space of those after it.
            FramePlaceInMargins(FrameGetChild(self, 4), 0x130, &margins, nullptr);
            FramePlaceInMargins(FrameGetChild(self, 1), 0x130, &margins, nullptr);
            FrameMarginsShrink(FrameGetFontHeight(self) / 2, 0x10, &margins);
            FramePlaceInMargins(FrameGetChild(self, 0), 0x103, &margins, nullptr);
            FramePlaceInMargins(FrameGetChild(self, 2), 0x30, &margins, nullptr);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The slot of the model book's page list: the picture of the remembered page; the dropped
// item can be dragged out of it again.
class CCipherSlot : public CUiCtlInstance {
public:
    CDragStart m_drag;

    // Asks up the chain for the item: CCipher turns id 8 into NOTIFY_ASK_DROPPED and passes the
    // same result pointer on, and CModelBook writes droppedItem into it. Without an answer it
    // stays ITEM_NONE.
    uint32_t Dropped() const {
        uint32_t dropped = ITEM_NONE;
        FrameNotifyParent(m_frameId, 8, nullptr, &dropped);
        return dropped;
    }
    void OnCreate(void*) override { FrameCreate(m_frameId, 0, 0, BkPictureProc, nullptr, nullptr); }
    void Show(uint32_t page) {
        const ItemPageDef* def = BkUtilGetPageDef(page);
        // A page without a picture file is fatal here, unlike in the collection, where the picture
        // is just hidden.
        ASSERTMSG(def->fileId, "itemPageDef.fileId");
        // Dimmed only if the page is neither in the book nor backed by a dropped item.
        const uint32_t dim = !PagePresent(page) && Dropped() == ITEM_NONE;
        const BkPictureRequest request{!(def->flags & PAGE_FLAG_MODEL_PICTURE), def->fileId, 0, dim};
        const FrameId picture = FrameGetChild(m_frameId, 0);
        FrameSendMsg(picture, BK_PICTURE_MSG_SET, const_cast<BkPictureRequest*>(&request), nullptr);
        FrameSetOpacity(picture, dim ? 0.5f : 1.0f);
    }
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        const uint32_t dropped = mouse.button == 0 ? Dropped() : ITEM_NONE;
        // With nothing dropped, or item 0, no press is recorded and the slot cannot be dragged
        // from.
        if (dropped == ITEM_NONE || dropped == 0)
            return;
        m_drag.Press(mouse);
    }
    void OnMouseDrag(void* data) override {
        if (!m_drag.Starts(*static_cast<const FrameMouseMsg*>(data)))
            return;
        // Asked again and not kept from the press, because the item may have been cleared in
        // between, for example by the inventory broadcast.
        const uint32_t item = Dropped();
        if (item == ITEM_NONE || item == 0)
            return;
        const GmCtlItemImageParam image{10, 0, item, 0};
        // The second pair is half of the 39 x 48 size, the middle of the picture.
        FrameCreateDragFrame(0, GmCtlItemImageProc, const_cast<GmCtlItemImageParam*>(&image), Coord2f{39, 48},
                             Coord2f{19.5f, 24});
        // Uses the inventory's own drag type and record, so a target reads it like any other item
        // drag, as DraggedItem does in this book.
        const InvDragItem payload{BK_DRAG_ITEM, item};
        FrameDragBegin(m_frameId, 0, 0, BK_DRAG_ITEM, &payload, sizeof payload);
    }
    void OnMouseUp(void*) override { m_drag.Release(); }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1))
            return;
        // The material is fetched for each paint and its handle closed after use, so the slot
        // holds none between paints.
        HGrMaterial material = BkArtGetMaterial(BK_ART_MODEL_ENTRY);
        FrameAddContentMaterial(m_frameId, paint.inner, material, Coord2f{1, 1}, Coord2f{0, 0}, 0, nullptr);
        HandleClose(material);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        // The picture keeps 52 x 64 units whatever size the slot is given.
        FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                  52, 64, 0, 0, 0, 0};
        FramePlaceInMargins(FrameGetChild(m_frameId, 0), 0x02, &margins, &params);
    }
};

uintptr_t CipherSlotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case BK_ENTRY_MSG_SET: UiCtlInstanceGet<CCipherSlot>(hdr)->Show(FrameWordOf(data)); return 0;
        case FRAME_MSG_DRAG_MOVE: {
            const auto& drag = *static_cast<const FrameDragMsg*>(data);
            if (drag.type == BK_DRAG_ITEM)
                DragCursor(hdr->frameId, drag.accepted != 0);
            return 0;
        }
        case FRAME_MSG_DRAG_END: {
            const auto& drag = *static_cast<const FrameDragMsg*>(data);
            // The dropped item went where it was taken: the list no longer offers its pages.
            if (drag.accepted)
                FrameNotifyParent(hdr->frameId, 7, nullptr, nullptr);
            FrameCloseDragFrame();
            FrameClearCursor(hdr->frameId);
            return 0;
        }
        case FRAME_MSG_MEASURE: Measure(data, Coord2f{64, 64}); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CCipherSlot>(hdr, data, result);
}

// The model book's list panel: a slot with a picture, a prompt and the entries for the dropped
// item. Show rebuilds it from a range and from the item that CModelBook reports. In the other
// direction, OnChildNotify translates the notifications of the slot and passes on those of the
// list entries.
class CCipher : public CUiCtlInstance {
public:
    uint32_t side = BK_SIDE_NONE;
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        FrameCreate(self, 0, BK_CIPHER_CHILD_PROMPT, BkBodyTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DROP_PROMPT)), nullptr);
        FrameCreate(self, 0x1100, BK_CIPHER_CHILD_SEPARATOR, UiCtlSeparatorProc, nullptr, nullptr);
        FrameCreate(self, 0x100, BK_CIPHER_CHILD_SLOT, CipherSlotProc, nullptr, nullptr);
        const FrameId view = MakeView(self, BK_CIPHER_CHILD_LIST, CtlFrameListProc);
        FrameSetMouseFlags(CtlViewGetPage(view), 0, ALL_MOUSE_FLAGS);
        FrameCreate(self, 0x100, BK_CIPHER_CHILD_NAME, BkLabelTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_CONTENTS)),
                    nullptr);
        FrameCreate(self, 0x100, BK_CIPHER_CHILD_DROPPED, BkBodyTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DROPPED)), nullptr);
        FrameSetMouseFlags(self, 0, ALL_MOUSE_FLAGS);
    }
    void Show(const BkListRange& range) {
        const FrameId self = m_frameId;
        side = range.side;
        const FrameId view = FrameGetChild(self, BK_CIPHER_CHILD_LIST);
        const FrameId list = CtlViewGetPage(view);
        // Cleared first, so that entries for an item dropped earlier do not remain.
        FrameSendMsg(view, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        uint32_t dropped = ITEM_NONE;
        FrameNotifyParent(self, NOTIFY_ASK_DROPPED, nullptr, &dropped);
        // The comparison is strict, so a range of a single page is refused as well.
        ASSERTMSG(range.first < range.last, "tocDef.pageRange.min < tocDef.pageRange.max");
        const uint32_t count = BkContextGet()->bookDef.pageCount;
        // last is inclusive, hence the + 1, and both ends are held to the page count. The range 1
        // to 9 in a book with pageCount 6 visits pages 1 to 5. With pageCount 0 both become 0 and
        // the loop does not run.
        const uint32_t first = std::min(range.first, count), term = std::min(range.last + 1, count);
        // Ends as the last listed page, or the first of the range if none was listed, so the slot
        // has a picture to show before anything is dropped.
        uint32_t remembered = first;
        for (uint32_t page = first; page < term; ++page) {
            if (!Lists(page, dropped))
                continue;
            // The entry's code is its page number. An entry that exists under the code is reused,
            // and the code later comes back in OnChildNotify as the page to add.
            FrameId entry = CtlFrameListGetItemFrameId(list, static_cast<int32_t>(page));
            if (!entry)
                entry = CtlFrameListAddItem(list, 0, static_cast<int32_t>(page), BkTocEntryProc, nullptr);
            FrameSendMsg(entry, BK_ENTRY_MSG_SET, FrameWord(page), nullptr);
            remembered = page;
        }
        // Keeps the contents page and an empty book away from the slot, which needs a page with a
        // definition.
        if (remembered >= 1 && remembered < count)
            FrameSendMsg(FrameGetChild(self, BK_CIPHER_CHILD_SLOT), BK_ENTRY_MSG_SET, FrameWord(remembered), nullptr);
        const FrameId prompt = FrameGetChild(self, BK_CIPHER_CHILD_PROMPT);
        if (dropped == ITEM_NONE) {
            CtlTextMlSetCodedText(prompt, TextEncodeId(TEXT_DROP_PROMPT));
            FrameShow(prompt, 1);
        } else {
            BkPageInfo info;
            // If no page qualifies, info stays empty and the prompt is hidden below instead of
            // keeping the text of an earlier page.
            if (remembered >= 1 && remembered < count)
                BkUtilGetPageInfo(remembered, &info);
            if (!info.description.empty())
                CtlTextMlSetCodedText(prompt, info.description.c_str());
            FrameShow(prompt, !info.description.empty());
        }
        FrameShow(FrameGetChild(self, BK_CIPHER_CHILD_DROPPED), dropped != ITEM_NONE);
        FrameSendMsg(self, BK_PAGE_MSG_SIDE, FrameWord(side), nullptr);
        const std::u16string name = BkUtilGetBookName();
        if (name.empty())
            CtlTextSetText(FrameGetChild(self, BK_CIPHER_CHILD_NAME), u"");
        else
            CtlTextSetCodedText(FrameGetChild(self, BK_CIPHER_CHILD_NAME), name.c_str());
        // The layout depends on whether the dropped text is shown, which may just have changed.
        FrameInvalidateLayout(self);
    }
    // Whether the page is listed for the dropped item: every page without a drop (0), none
    // while nothing was dropped, else the pages whose item the dropped one is.
    static bool Lists(uint32_t page, uint32_t dropped) {
        if (dropped == 0)
            return true;
        // Checked before the search below, which needs the player's inventory.
        if (dropped == ITEM_NONE || !ItemCliHasPlayerInventory())
            return false;
        // Walks the inventory's items of the page's definition until the search returns 0. Since
        // it looks for the dropped item itself, an item that has left the inventory lists nothing.
        // Two pages with the same definition are both listed for one item.
        const uint32_t itemDef = BkUtilGetPageDef(page)->itemDef;
        for (uint32_t item = ItemCliInventoryFindNextByDef(itemDef, 0); item;
             item = ItemCliInventoryFindNextByDef(itemDef, item)) {
            if (item == dropped)
                return true;
        }
        return false;
    }
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        const FrameId self = m_frameId;
        if (notify.childCode == BK_CIPHER_CHILD_SLOT) {
            if (notify.notifyId == 8)
                FrameNotifyParent(self, NOTIFY_ASK_DROPPED, nullptr, notify.result);
            else if (notify.notifyId == 7)
                FrameNotifyParent(self, NOTIFY_CLEAR_DROPPED, nullptr, nullptr);
        } else if (notify.childCode == BK_CIPHER_CHILD_LIST && notify.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
            const auto& item = *static_cast<const CtlFrameListItemNotify*>(notify.data);
            // Other entry notifications stop here. The two passed on keep their id and carry the
            // page as data, and CModelBook starts its animation on them.
            if (item.notifyId == BK_HALF_NOTIFY_ADD || item.notifyId == BK_HALF_NOTIFY_ACTION)
                FrameNotifyParent(self, item.notifyId, FrameWord(static_cast<uint32_t>(item.code)), nullptr);
        }
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const FrameId self = m_frameId;
        FrameRect margins{0, 0, layout.width, layout.height};
        const float half = FrameGetFontHeight(self) / 2;
        FramePlaceInMargins(FrameGetChild(self, BK_CIPHER_CHILD_NAME), 0x130, &margins, nullptr);
        FramePlaceInMargins(FrameGetChild(self, BK_CIPHER_CHILD_SEPARATOR), 0x130, &margins, nullptr);
        // The margins are used up step by step, so the order of calls fixes the arrangement. The
        // cuts of 32, 20 and 10 units made further down apply to the prompt and all that follows,
        // but not to the name, separator and slot placed before them.
        FrameMarginsShrink(half, 0x10, &margins);
        FramePlaceInMargins(FrameGetChild(self, BK_CIPHER_CHILD_SLOT), 0x112, &margins, nullptr);
        FrameMarginsShrink(half, 0x10, &margins);
        FrameMarginsShrink(32, 0x01, &margins);
        FrameMarginsShrink(20, 0x04, &margins);
        FrameMarginsShrink(10, 0x08, &margins);
        FramePlaceInMargins(FrameGetChild(self, BK_CIPHER_CHILD_PROMPT), 0x130, &margins, nullptr);
        FrameMarginsShrink(half, 0x10, &margins);
        const FrameId dropped = FrameGetChild(self, BK_CIPHER_CHILD_DROPPED);
        // The dropped text takes space only while it is shown; otherwise the list, placed last,
        // gets that space too.
        if (FrameIsShown(dropped)) {
            FramePlaceInMargins(dropped, 0x114, &margins, nullptr);
            FrameMarginsShrink(half, 0x10, &margins);
        }
        FramePlaceInMargins(FrameGetChild(self, BK_CIPHER_CHILD_LIST), 0x30, &margins, nullptr);
    }
};

uintptr_t CipherProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: SetBase(data, BkPageBackgroundProc); return 0;
        // The data is dereferenced without a test, so a sender must pass a BkListRange and not a
        // page word.
        case BK_PAGE_MSG_SHOW: UiCtlInstanceGet<CCipher>(hdr)->Show(*static_cast<const BkListRange*>(data)); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CCipher>(hdr, data, result);
}

// The scroll page: parchment with the page's text.
uintptr_t ScrollPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: MakeView(self, BK_SCROLL_PAGE_CHILD_VIEW, BkBodyTextProc); return 0;
        case BK_PAGE_MSG_SHOW: ShowBody(FrameGetChild(self, BK_SCROLL_PAGE_CHILD_VIEW), FrameWordOf(data)); return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 1) {
                HGrMaterial material = BkArtGetMaterial(BK_ART_SCROLL);
                // Uses the 400 x 500 part of a 512 x 512 texture, about 0.78 by 0.98 of it, which
                // matches the size the scroll book measures.
                FrameAddContentMaterial(self, paint.inner, material, Coord2f{400.0f / 512, 500.0f / 512}, Coord2f{0, 0},
                                        0, nullptr);
                HandleClose(material);
            }
            // Leaves the switch so that the base proc still receives the paint after the parchment
            // has been added.
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, layout.width, layout.height};
            // Insets the text from the edges of the parchment, by 80 units and then by 30 on the
            // sides named by the second mask.
            FrameMarginsShrink(80, 0x11, &margins);
            FrameMarginsShrink(30, 0x0C, &margins);
            FramePlaceInMargins(FrameGetChild(self, BK_SCROLL_PAGE_CHILD_VIEW), 0x30, &margins, nullptr);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

// These wrappers carry the names declared in BkBook.h, while the implementations stay private to
// the unnamed namespace. The code above already relies on the public names: CModelBook, for one,
// hands BkTocCipherProc to its holder before CipherProc has been defined.
uintptr_t BkModelBookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return ModelBookProc(hdr, data, result);
}
uintptr_t BkModelPagePanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return PagePanelProc(hdr, data, result);
}
uintptr_t BkTocCipherProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CipherProc(hdr, data, result);
}
uintptr_t BkCollectionBookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CollectionBookProc(hdr, data, result);
}
uintptr_t BkCollectionGridProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GridProc(hdr, data, result);
}
uintptr_t BkCollectionCellProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CellProc(hdr, data, result);
}
uintptr_t BkScrollBookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return ScrollBookProc(hdr, data, result);
}
uintptr_t BkScrollPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return ScrollPageProc(hdr, data, result);
}
