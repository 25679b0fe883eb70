// The material storage page: see InvElementBag.h.
#include "Ui/Game/Inventory/InvElementBag.h"

#include <algorithm>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvElementSlot.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t ART_BACKGROUND = 0x1A0F1;
// One past the last element, so it has no cell: Cell returns 0 for it, and SetHighlight can take
// it to mean no highlight.
constexpr uint32_t NO_ELEMENT = ITEM_ELEMENTS;

// The state of the material page. Unlike on a bag page, an item's place follows from its element:
// items is indexed by element, and the cell's child code comes from the element's record.
struct InvElementBag {
    FrameId frame = 0;
    uint32_t bagSlot = INV_BAG_SLOT_MATERIALS;
    std::vector<uint32_t> items;
    // How many cells were created, which measuring relies on. It can be lower than the item count,
    // as some elements have no cell.
    uint32_t cells = 0;
    uint32_t highlight = NO_ELEMENT;
};

InvElementBag* Get(const FrameMsgHdr* hdr) {
    return static_cast<InvElementBag*>(*hdr->param);
}

// Code 0 means the element has no cell, and the result is then 0 and not a frame.
FrameId Cell(const InvElementBag& p, uint32_t element) {
    const int32_t code = InvElementBagCellCode(element);
    return code ? FrameGetChild(p.frame, code) : 0;
}

// The element of an item the page takes; NO_ELEMENT when it has none or no cell.
uint32_t ElementOf(uint32_t item) {
    // The checks run from cheap to specific: no item, an unknown id, or missing details all end
    // here before the element is read.
    if (!item || !ItemCliValidate(item) || !ItemCliHasDetail(item))
        return NO_ELEMENT;
    const uint32_t element = ItemCliGetElement(item);
    return element < ITEM_ELEMENTS && InvElementBagCellCode(element) ? element : NO_ELEMENT;
}

// An element without a cell is skipped, and one beyond the list is shown as empty.
void UpdateCell(const InvElementBag& p, uint32_t element) {
    if (const FrameId cell = Cell(p, element))
        FrameSendMsg(cell, INV_ELEMENT_SLOT_MSG_SET_ITEM, FrameWord(element < p.items.size() ? p.items[element] : 0),
                     nullptr);
}

void ReadItems(InvElementBag& p) {
    p.items.clear();
    if (ItemCliHasPlayerInventory())
        ItemCliInventoryGetBagItems(p.bagSlot, &p.items);
}

// Expects no cells from before. The child code gives the cell's place and the create parameter its
// element; the two can differ, so neither can be derived from a loop position.
void CreateCells(InvElementBag& p) {
    p.cells = 0;
    // A list longer than the element table is cut, since later entries have no element.
    const auto count = static_cast<uint32_t>(std::min<size_t>(p.items.size(), ITEM_ELEMENTS));
    for (uint32_t e = 0; e < count; ++e)
        if (const int32_t code = InvElementBagCellCode(e)) {
            FrameCreate(p.frame, 0, code, InvElementSlotProc, FrameWord(e), nullptr);
            UpdateCell(p, e);
            ++p.cells;
        }
}

// Keeps at most one cell highlighted. Repeated drag messages over the same element return at once,
// and the old cell is switched off before its element is overwritten.
void SetHighlight(InvElementBag& p, uint32_t element) {
    if (element == p.highlight)
        return;
    if (const FrameId old = Cell(p, p.highlight))
        FrameSendMsg(old, INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT, FrameWord(0), nullptr);
    p.highlight = element;
    if (const FrameId cell = Cell(p, element))
        FrameSendMsg(cell, INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT, FrameWord(1), nullptr);
    FrameInvalidate(p.frame);
}

// The element picks the destination slot, so a material lands in its own cell wherever on the page
// it was dropped. Items without a cell are ignored.
void Drop(InvElementBag& p, uint32_t item, uint32_t flag) {
    const uint32_t element = ElementOf(item);
    if (element == NO_ELEMENT)
        return;
    SetHighlight(p, NO_ELEMENT);
    const uint32_t ask = flag && ItemCliGetQuantity(item) >= 2 ? 1 : 0;
    GmViewMoveRequest request{item, static_cast<int32_t>(p.bagSlot), element, ask};
    FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, &request, nullptr);
}

// Fills rows of three from the top in the order the children are listed, with y counted from the
// bottom edge.
void Layout(const InvElementBag& p, float height) {
    uint32_t k = 0;
    for (FrameId c = FrameGetRelative(p.frame, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(p.frame, FRAME_RELATION_CHILD_NEXT, c)) {
        // Cells being destroyed can still be listed after a resize; skipping them without counting
        // keeps them from leaving gaps.
        if (FrameIsDestroying(c) || FrameGetChildCode(c) <= 0)
            continue;
        // The fifth cell has k = 4, which gives row 1 and column 1, so its y is the height less
        // two pitches.
        const float y = height - INV_ELEMENT_BAG_PITCH_Y - INV_ELEMENT_BAG_PITCH_Y * static_cast<float>(k / 3);
        FrameSetRect(c, Coord2f{INV_ELEMENT_BAG_X[k % 3], y}, Coord2f{INV_ELEMENT_SLOT_W, INV_ELEMENT_SLOT_H});
        ++k;
    }
}

// An item message's index in this bag: false (logged) beyond the count.
bool InBag(const InvElementBag& p, const UiMsgInventory& msg) {
    // Word 1 is the bag slot and word 2 the index, which is the element here. Messages for other
    // bags are refused without a log line.
    if (msg.word[1] != p.bagSlot || !InvIsOwnInventory(&msg))
        return false;
    if (msg.word[2] >= p.items.size()) {
        LogMsgAnsi(LOG_TYPE_ERROR, "InvElementBag: index %u beyond the material storage's %zu slots", msg.word[2],
                   p.items.size());
        return false;
    }
    return true;
}

void OnCreate(const FrameMsgHdr* hdr, void* data) {
    auto* p = new InvElementBag;
    *hdr->param = p;
    p->frame = hdr->frameId;
    // The bag slot is the pointer's value, as on a bag page, and replaces the default before the
    // items are read.
    p->bagSlot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
    FrameSetMouseFlags(p->frame, FRAME_MOUSE_DROP, 0);
    ReadItems(*p);
    CreateCells(*p);
    for (uint32_t msg : {UI_MSG_INVENTORY_BAG_RESIZED, UI_MSG_INVENTORY_ITEM_ADDED, UI_MSG_INVENTORY_ITEM_REMOVED,
                         UI_MSG_ITEM_CHANGED})
        FrameRegisterBroadcast(p->frame, msg);
}

}  // namespace

// Gives the child code of an element's cell, or 0 when the element is out of range, hidden or has
// no valid position.
int32_t InvElementBagCellCode(uint32_t element) {
    if (element >= ITEM_ELEMENTS)
        return 0;
    const ConstItemElementRec* rec = ConstItemGetElement(element);
    if ((rec->word[1] & INV_ELEMENT_FLAG_HIDDEN) || rec->word[2] >= ITEM_ELEMENTS)
        return 0;
    // The position is raised by one to keep 0 free for no cell: position 0 becomes code 1.
    return static_cast<int32_t>(rec->word[2]) + 1;
}

Coord2f InvElementBagMeasure(uint32_t cells) {
    // Rounds up, so a row that is partly filled counts in full.
    const auto rows = static_cast<float>((cells + INV_ELEMENT_BAG_COLUMNS - 1) / INV_ELEMENT_BAG_COLUMNS);
    return {INV_ELEMENT_BAG_WIDTH, rows * INV_ELEMENT_BAG_PITCH_Y + INV_ELEMENT_BAG_MARGIN};
}

// Drag messages act on the page as a whole and find the cell through the item's element, while
// inventory messages update cells by index. Cases that return 0 do not reach the base procedure.
uintptr_t InvElementBagProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        OnCreate(hdr, data);
        return FrameCallBaseProc(hdr, data, result);
    }
    InvElementBag* p = Get(hdr);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete p;
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, data, result);
    }
    if (!p)
        return FrameCallBaseProc(hdr, data, result);
    const auto* inv = static_cast<const UiMsgInventory*>(data);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            if (data && (static_cast<const FramePaintMsg*>(data)->layerMask & 0x20))
                FrameAddContentNineGridThirds(p->frame, static_cast<const FramePaintMsg*>(data)->inner,
                                              UiArtName(ART_BACKGROUND), Coord2f{32, 32}, 7, 0, 0, nullptr);
            break;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            const uint32_t element = drop.type == INV_DRAG_ITEM ? ElementOf(InvDragGetItem(drop.type, drop.data))
                                                                : NO_ELEMENT;
            // The answer is written just for an item with a cell; for anything else it is left as
            // it was, and the call below removes the highlight.
            if (element != NO_ELEMENT && drop.accepted)
                *drop.accepted = INV_ANSWER_MOVE;
            SetHighlight(*p, element);
            return 0;
        }
        // A null pointer here means there is no drag target any more, so the highlight goes.
        case FRAME_MSG_DRAG_TARGET:
            if (!data)
                SetHighlight(*p, NO_ELEMENT);
            return 0;
        case FRAME_MSG_DROP: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            // The modifier bit 0x4 asks for a quantity; Drop still leaves the question out for a
            // single item.
            if (drop.type == INV_DRAG_ITEM)
                Drop(*p, InvDragGetItem(drop.type, drop.data), (drop.modifiers & 0x4) ? 1 : 0);
            // Drop returns early for an item without a cell, so the highlight is cleared here as
            // well.
            SetHighlight(*p, NO_ELEMENT);
            return 0;
        }
        case INV_ELEMENT_BAG_MSG_DROP_ITEM:
            if (data)
                Drop(*p, static_cast<const InvSlotDrop*>(data)->item, static_cast<const InvSlotDrop*>(data)->askQuantity);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            // Drag-ended is the one cell event that the parent needs; it is passed on under the
            // page's own id.
            if (notify.frameId != p->frame && notify.notifyId == INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED)
                FrameNotifyParent(p->frame, INV_ELEMENT_BAG_NOTIFY_DRAG_ENDED, nullptr, nullptr);
            return 0;
        }
        case FRAME_MSG_LAYOUT: Layout(*p, static_cast<const FrameLayoutMsg*>(data)->height); return 0;
        case FRAME_MSG_MEASURE:
            if (const auto& measure = *static_cast<const FrameMeasureMsg*>(data); measure.size)
                *measure.size = InvElementBagMeasure(p->cells);
            return 0;
        case UI_MSG_INVENTORY_BAG_RESIZED:
            if (InvIsOwnInventory(inv) && inv->word[0] == p->bagSlot) {
                // Reset directly and not through SetHighlight, as the highlighted cell is about to
                // be destroyed. The children go before the new cells are made with the same codes.
                p->highlight = NO_ELEMENT;
                FrameDestroyChildren(p->frame);
                ReadItems(*p);
                CreateCells(*p);
                FrameInvalidateLayout(p->frame);
            }
            return 0;
        case UI_MSG_INVENTORY_ITEM_ADDED:
        case UI_MSG_INVENTORY_ITEM_REMOVED:
            // InBag has checked the index. An added item stores its id from word 0, a removed one
            // stores 0.
            if (inv && InBag(*p, *inv)) {
                p->items[inv->word[2]] = hdr->msgId == UI_MSG_INVENTORY_ITEM_ADDED ? inv->word[0] : 0;
                UpdateCell(*p, inv->word[2]);
            }
            return 0;
        case UI_MSG_ITEM_CHANGED:
            if (data) {
                const uint32_t item = static_cast<const UiMsgItemChanged*>(data)->itemId;
                const size_t count = p->items.size();
                ReadItems(*p);
                // Held at the old count so that the indexes still fit the existing cells if the
                // read gives fewer or more; padded entries are 0, which means empty.
                p->items.resize(count);
                for (uint32_t e = 0; e < count; ++e)
                    if (p->items[e] == item)
                        UpdateCell(*p, e);
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
