/*
 * Runs one side of a trade offer: a row of item slots with a caption listing what they hold. The
 * cart keeps its items in the slot frames themselves, packed from slot 0, and counts them in
 * m_filled. A slot is an item image with drag and drop on top; it decides nothing about the offer
 * but asks the cart through list notifications and raises one request, where an item id means add
 * and zero means remove. The cart changes its slots first, then tells its parent, which can undo
 * the latest add with the take-back message. Entries sent by the parent come in through the add
 * message and are not echoed back.
 */
#include "Ui/Game/Trade/GmTradeCart.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/UiArt.h"

namespace {

// FLAG_NO_REMOVALS makes GmTradeCartRemoveSlot refuse, so it also stops removals caused by
// inventory broadcasts and the take-back message. Clear does not look at it.
constexpr uint32_t FLAG_PLAYER_PENDING = 0x1, FLAG_NO_REMOVALS = 0x2;
constexpr uint32_t TEXT_STYLES = 0x300, LIST_STYLES = 0x300;
constexpr int32_t TEXT_DEPTH = 21;
constexpr uint32_t TEXT_EMPTY = 1, TEXT_LITERAL = 8, TEXT_ONE_ITEM = 75295, TEXT_SPLIT_OK = 1097,
                   TEXT_SPLIT_PROMPT = 1098;
constexpr char16_t ENTRY_SEPARATOR[] = u". ";
constexpr uint32_t NAME_FLAGS_ALL = 255;
constexpr uint32_t DISABLED_COLOUR = 0x80FFFFFF, DISABLED_MATERIAL_FLAGS = 0x20003e0;
// The paint mask has one bit per layer: 0x100 is 1 << 8, the bit of layer 8. The two values must
// change together.
constexpr uint32_t PAINT_LAYER_OVERLAY_BIT = 0x100, PAINT_LAYER_OVERLAY = 8;
constexpr uint32_t TEXT_PLACE = 304, LIST_PLACE = 48, FLOW_PLACE = 148;
// Untradeable items carry this item data flag.
constexpr uint32_t ITEM_DATA_NO_TRADE = 0x100;

// The slot.
constexpr uint32_t SLOT_MOUSE_FLAGS = 8;
constexpr uint32_t SLOT_IMAGE_STYLE = GM_CTL_ITEM_STYLE_COUNT;
// These bits are OR-ed onto the slot's image style and masked off again, so highlight and drag
// marking can come and go independently.
constexpr uint32_t SLOT_STYLE_HIGHLIGHT = GM_CTL_ITEM_STYLE_OVERLAY_1, SLOT_STYLE_DRAGGED = GM_CTL_ITEM_STYLE_BACKGROUND_2;
constexpr uint32_t DRAG_ARMED = 0x1, DRAG_DRAGGING = 0x2;
// Squared so that no root is needed: the pointer must travel 3 units. A move of (2, 2) gives 8 and
// stays a click; (3, 0) gives 9 and starts a drag.
constexpr float DRAG_THRESHOLD_SQUARED = 9.0f;
constexpr float SLOT_WIDTH = 52.0f, SLOT_HEIGHT = 64.0f;
// The drag image is three quarters of the slot (52 x 64 becomes 39 x 48), and the hot spot is its
// centre, so a change of size needs a change of hot spot.
constexpr float DRAG_WIDTH = 39.0f, DRAG_HEIGHT = 48.0f, DRAG_HOT_X = 19.5f, DRAG_HOT_Y = 24.0f;
constexpr uint32_t MOUSE_DOUBLE_CLICK = 0x1;

// The value starts at zero, so a missing frame or an unanswered message reads as zero. Callers
// rely on this to treat a missing slot as an empty one.
uint32_t Query(FrameId frame, uint32_t msgId) {
    uintptr_t value = 0;
    if (frame)
        FrameSendMsg(frame, msgId, nullptr, &value);
    return static_cast<uint32_t>(value);
}
float HalfLine(FrameId frame) {
    return FrameGetFontHeight(frame) * 0.5f;
}

// ---- The cart ----------------------------------------------------------------------------

class CGmTradeCart : public CUiCtlInstance {
public:
    uint32_t m_flags = 0;
    // Slot codes run from 0 to m_capacity - 1 and are the list's item codes.
    uint32_t m_capacity = GMTRADECART_SLOTS;
    // Kept as exactly 0 or 1, because it is handed to the slots as their answer and compared when
    // the parent sets it. It blocks changes by the player; entries from the parent still go in.
    uint32_t m_disabled = 0;
    // Filled slots are 0 to m_filled - 1, so m_filled is also the code of the next free slot. The
    // run has a gap only between GmTradeCartRemoveSlot and the end of the compaction that follows
    // it.
    uint32_t m_filled = 0;

    void OnCreate(void*) override {
        m_disabled = FrameTestStyles(m_frameId, GMTRADECART_STYLE_PARTNER) ? 1 : 0;
        // The cart must register for these three broadcasts to receive them; GmTradeCartProc turns
        // them into a refresh or a removal of the item concerned.
        FrameRegisterBroadcast(m_frameId, UI_MSG_ITEM_ICON_CHANGED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_ITEM_CHANGED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_ITEM_REMOVED);
        const FrameId text = FrameCreate(m_frameId, TEXT_STYLES, GMTRADECART_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
        FrameSetDepth(text, TEXT_DEPTH);
        const FrameId list = FrameCreate(m_frameId, LIST_STYLES, GMTRADECART_CHILD_SLOTS, CtlFrameListProc, nullptr, nullptr);
        // The slots flow by the two functions at the end of the file. Both handlers are set before
        // the slots are added, and they belong together: one measures what the other lays out.
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER, reinterpret_cast<void*>(&GmListFlowLayout), nullptr);
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SIZE_HANDLER, reinterpret_cast<void*>(&GmListFlowMeasure), nullptr);
        for (uint32_t code = 0; code < m_capacity; ++code)
            CtlFrameListAddItem(list, 0, static_cast<int32_t>(code), GmTradeCartSlotProc, nullptr);
        // Runs last because it reads the slots and writes to the caption, and both must exist by
        // then.
        GmTradeCartUpdateText();
    }

    FrameId List() const { return FrameGetChild(m_frameId, GMTRADECART_CHILD_SLOTS); }
    FrameId Slot(uint32_t code) const {
        const FrameId list = List();
        return list ? CtlFrameListGetItemFrameId(list, static_cast<int32_t>(code)) : 0;
    }
    static uint32_t ItemOf(FrameId slot) { return Query(slot, GM_CTL_ITEM_MSG_GET_ITEM_ID); }
    static uint32_t CountOf(FrameId slot) { return Query(slot, GM_CTL_ITEM_MSG_GET_STACK_COUNT); }
    // Item 0 empties the slot. The count is set as an override because the offered part of a stack
    // can differ from the stack itself; an emptied slot drops the override so that no old count
    // carries over to the next item.
    static void Put(FrameId slot, uint32_t item, uint32_t count) {
        const GmCtlItemSet set{0, item, GM_CTL_ITEM_TYPE_ITEM};
        FrameSendMsg(slot, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&set), nullptr);
        FrameSendMsg(slot, GM_CTL_ITEM_MSG_SET_STACK_COUNT_OVERRIDE,
                     FrameWord(item ? count : GM_CTL_ITEM_NO_OVERRIDE), nullptr);
    }

    // Quantity 0 means "the whole stack, or ask". When the player drops a stack of 20, the split
    // dialog opens and nothing is added yet; choosing 5 there calls this method again with
    // quantity 5, which goes straight into the slot. A single item skips the dialog. A full cart
    // ignores the call without telling the parent.
    void GmTradeCartAdd(uint32_t item, uint32_t quantity, bool player) {
        ASSERTMSG(!player || !m_disabled, "!playerAdded || !m_isDisabled");
        if (m_filled >= m_capacity)
            return;
        if (quantity == 0) {
            // The whole stack; the server's entry for an item the client does not hold is one.
            const uint32_t stack = ItemCliValidate(item) ? ItemCliGetQuantity(item) : 1;
            // Entries from the parent never open the dialog: with quantity 0 they take the stack
            // as it is. An earlier dialog is destroyed first, since both would use the same child
            // code.
            if (player && stack > 1) {
                // The count comes back from the split dialog.
                if (const FrameId old = FrameGetChild(m_frameId, GMTRADECART_CHILD_SPLIT))
                    FrameDestroy(old);
                const GmItemSplitParam param{item, TextEncodeId(TEXT_SPLIT_OK), TextEncodeId(TEXT_SPLIT_PROMPT)};
                const FrameId split = FrameCreate(m_frameId, 0, GMTRADECART_CHILD_SPLIT, GmItemSplitProc,
                                                  const_cast<GmItemSplitParam*>(&param), u"GmItemSplit");
                FrameAddClass(split, UiCtlDlgProc, 0);
                return;
            }
            // A stack reported as 0 still counts as one item, so a filled slot never gets a count
            // of 0, which the compaction asserts against.
            quantity = stack ? stack : 1;
        }
        // A count from the server beyond any stack shows as the largest one.
        quantity = std::min(quantity, ITEM_STACK_SIZE_MAX);
        if (player)
            m_flags |= FLAG_PLAYER_PENDING;
        const FrameId slot = Slot(m_filled);
        ASSERTMSG(slot, "slot");
        Put(slot, item, quantity);
        ++m_filled;
        if (player) {
            // The parent hears of the add after the slot and m_filled are up to date. If it
            // answers with a take-back from inside this call, m_filled - 1 already names the new
            // entry. The entry lives on the stack and is good only during the call.
            GmTradeCartEntry entry{item, quantity};
            FrameNotifyParent(m_frameId, GMTRADECART_NOTIFY_ADDED, &entry, nullptr);
        }
        GmTradeCartUpdateText();
    }

    // False when nothing was removed.
    bool GmTradeCartRemoveSlot(uint32_t code, bool notify) {
        if (m_flags & FLAG_NO_REMOVALS)
            return false;
        const FrameId slot = Slot(code);
        const uint32_t item = slot ? ItemOf(slot) : 0;
        if (!item)
            return false;
        // Item and count are read before Put empties the slot; afterwards the parent could not be
        // told what went.
        GmTradeCartEntry entry{item, CountOf(slot)};
        Put(slot, 0, 0);
        // This leaves a hole unless the slot was the last filled one. A caller that removes from
        // the middle must close it, as GmTradeCartRemoveAndCompact does, or the next add would
        // overwrite an item.
        --m_filled;
        if (notify)
            FrameNotifyParent(m_frameId, GMTRADECART_NOTIFY_REMOVED, &entry, nullptr);
        GmTradeCartUpdateText();
        return true;
    }

    // Moves the later items down by one. With A, B, C in slots 0 to 2, removing 0 leaves B, C in 0
    // and 1 and stops at the first empty slot. The parent is notified before the shift, while the
    // hole is still there. m_filled was already lowered by GmTradeCartRemoveSlot and must not be
    // lowered again here.
    void GmTradeCartRemoveAndCompact(uint32_t code) {
        if (!GmTradeCartRemoveSlot(code, true))
            return;
        for (uint32_t next = code + 1; next < m_capacity; ++next) {
            const FrameId from = Slot(next);
            const uint32_t item = ItemOf(from);
            if (!item)
                break;
            const uint32_t count = CountOf(from);
            ASSERTMSG(count, "stackCount");
            Put(Slot(next - 1), item, count);
            Put(from, 0, 0);
        }
        // The caption stops at the first empty slot, so the one built while the hole was open
        // lacked the items behind it. It has to be built again after the shift.
        GmTradeCartUpdateText();
    }

    // Empties the cart without notifying the parent, and works on a disabled cart too. The loop
    // tests before it decrements, so the unsigned code ends after slot 0 instead of wrapping.
    void Clear() {
        m_filled = 0;
        for (uint32_t code = m_capacity; code-- > 0;)
            if (const FrameId slot = Slot(code))
                Put(slot, 0, 0);
        GmTradeCartUpdateText();
    }

    // Returns the slot code, or -1 when the item is not in the cart. Item 0 would match an empty
    // slot, so callers rule it out first.
    int32_t GmTradeCartFindItem(uint32_t item) const {
        const FrameId list = List();
        FrameId frame = 0;
        int32_t code = -1;
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame) {
            if (ItemOf(frame) == item)
                return code;
            FrameId next = 0;
            int32_t nextCode = -1;
            CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_AFTER, code, &next, &nextCode);
            frame = next;
            code = nextCode;
        }
        return -1;
    }

    // Serves both the item and the icon broadcast. An item that is gone, or that tests as a bag,
    // is removed and the parent is notified; otherwise the slot is repainted. Items outside this
    // cart are ignored.
    void GmTradeCartRefreshItem(uint32_t item) {
        if (!item)
            return;
        const int32_t code = GmTradeCartFindItem(item);
        if (code < 0)
            return;
        // An item the client no longer holds has left the cart as well.
        if (!ItemCliValidate(item) || ItemCliIsBag(item))
            GmTradeCartRemoveAndCompact(static_cast<uint32_t>(code));
        else
            FrameInvalidate(Slot(static_cast<uint32_t>(code)));
        // Needed even when nothing was removed: an item skipped by the caption because its detail
        // was missing can be named now.
        GmTradeCartUpdateText();
    }

    void ItemLeftBag(uint32_t item) {
        const int32_t code = item ? GmTradeCartFindItem(item) : -1;
        if (code >= 0)
            GmTradeCartRemoveAndCompact(static_cast<uint32_t>(code));
    }

    // Builds the caption as one coded text from the filled slots in order. An item whose detail is
    // not there yet is left out until a later refresh rebuilds the text. The offered count, not
    // the size of the whole stack, goes into each name.
    void GmTradeCartUpdateText() {
        const FrameId text = FrameGetChild(m_frameId, GMTRADECART_CHILD_TEXT);
        if (!text)
            return;
        CTextWords coded;
        TextEncodeIdInto(&coded, TEXT_EMPTY);
        for (uint32_t code = 0; code < m_capacity; ++code) {
            const FrameId slot = Slot(code);
            const uint32_t item = ItemOf(slot);
            if (!item)
                break;
            if (!ItemCliHasDetail(item))
                continue;  // its name has not arrived
            const uint32_t quantity = CountOf(slot);
            std::u16string name, description;
            ItemCliBuildText(item, NAME_FLAGS_ALL, quantity, 0, &name, &description);
            if (code > 0)
                TextAppendInto(&coded, TEXT_LITERAL, TEXT_PARAM_LIT1, ENTRY_SEPARATOR, TEXT_PARAM_END);
            // A count of 1 is wrapped in a text of its own; for other counts the name built with
            // the quantity is appended as it is.
            if (quantity == 1)
                TextAppendInto(&coded, TEXT_ONE_ITEM, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END);
            else
                TextAppendCodedInto(&coded, name.c_str());
        }
        CtlTextMlSetCodedText(text, coded.Ptr());
    }

    // Answers the slots' two questions and carries out their one request. The answers are written
    // through n.result before the notification returns, so the slot can read them at once.
    void OnSlotNotify(const CtlFrameListItemNotify& n) {
        switch (n.notifyId) {
            case GMTRADECART_SLOT_NOTIFY_IS_DISABLED:
                if (n.result)
                    *static_cast<uint32_t*>(n.result) = m_disabled;
                break;
            case GMTRADECART_SLOT_NOTIFY_IS_ABSENT:
                // A full cart has no room for it either: the cursor shows the refusal.
                if (n.data && n.result)
                    *static_cast<uint32_t*>(n.result) =
                        m_filled < m_capacity && GmTradeCartFindItem(*static_cast<const uint32_t*>(n.data)) < 0 ? 1 : 0;
                break;
            case GMTRADECART_SLOT_NOTIFY_SET: {
                if (m_disabled || !n.data)
                    break;
                const uint32_t item = *static_cast<const uint32_t*>(n.data);
                // Quantity 0 lets GmTradeCartAdd decide whether to ask for a split. A zero item is
                // the request to empty the slot that sent it, which n.code identifies.
                if (item)
                    GmTradeCartAdd(item, 0, true);
                else if (n.code >= 0)
                    GmTradeCartRemoveAndCompact(static_cast<uint32_t>(n.code));
                break;
            }
            default: break;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == GMTRADECART_CHILD_SLOTS && n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data) {
            OnSlotNotify(*static_cast<const CtlFrameListItemNotify*>(n.data));
        } else if (n.childCode == GMTRADECART_CHILD_SPLIT && n.notifyId == GM_ITEM_SPLIT_NOTIFY_OK && n.data) {
            const auto& chosen = *static_cast<const GmItemSplitResult*>(n.data);
            // The cart may have been disabled while the dialog was open, and a player add to a
            // disabled cart would assert. A count of 0 must not pass either: it would mean "ask"
            // again and reopen the dialog.
            if (chosen.count > 0 && !m_disabled)
                GmTradeCartAdd(chosen.itemId, static_cast<uint32_t>(chosen.count), true);
        }
    }

    float TextHeight() const {
        FrameRect rect{};
        if (const FrameId text = FrameGetChild(m_frameId, GMTRADECART_CHILD_TEXT))
            FrameGetOuterRect(text, &rect);
        return rect.y1 - rect.y0;
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & PAINT_LAYER_OVERLAY_BIT) || !m_disabled)
            return;
        // The slot area, under the text, turns pale.
        const float height = paint.height - TextHeight() - HalfLine(m_frameId);
        // When caption and spacing use up the whole height there is no slot area left to cover.
        if (height <= 0)
            return;
        HGrMaterial fill = GrMaterialCreateSolidEx(DISABLED_COLOUR, DISABLED_MATERIAL_FLAGS, 0);
        FrameAddContentMaterial(m_frameId, FrameRect{0, 0, paint.width, height}, fill, Coord2f{1, 1}, Coord2f{0, 0},
                                PAINT_LAYER_OVERLAY, nullptr);
        // The cart releases its own handle as soon as the material has been added to the frame;
        // each paint makes a new one.
        HandleClose(fill);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float half = HalfLine(m_frameId);
        FrameRect margins{0, 0, layout.width, layout.height};
        FrameMarginsShrink(half, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP,
                           &margins);
        if (const FrameId text = FrameGetChild(m_frameId, GMTRADECART_CHILD_TEXT))
            FramePlaceInMargins(text, TEXT_PLACE, &margins, nullptr);
        // The text is placed first so that the list gets what remains of the margins, less half a
        // line as the space between the two. OnMeasure counts the same spaces.
        FrameMarginsShrink(half, FRAME_MARGINS_TOP, &margins);
        if (const FrameId list = List())
            FramePlaceInMargins(list, LIST_PLACE, &margins, nullptr);
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        const float half = HalfLine(m_frameId);
        Coord2f list{}, text{};
        if (const FrameId frame = List())
            FrameMeasure(&list, frame, Coord2f{measure.width, measure.height});
        // The caption is measured at the width of the list, so long text adds height and not
        // width. The total has half a line at either side and three in height: top, bottom and
        // between. With half a line of 6, a list of 200 x 130 and a text 20 high, the cart is 212
        // x 168.
        if (const FrameId frame = FrameGetChild(m_frameId, GMTRADECART_CHILD_TEXT))
            FrameMeasure(&text, frame, Coord2f{list.x, measure.height});
        *measure.size = Coord2f{list.x + 2 * half, list.y + text.y + 3 * half};
    }
};

// ---- The slot -----------------------------------------------------------------------------

class CGmTradeCartSlot : public CUiCtlInstance {
public:
    // Where the button went down, in the coordinates of the mouse messages; the drag threshold is
    // measured from here.
    Coord2f m_press{};
    // Armed by a press and marked as dragging once the threshold is passed. Both bits are cleared
    // on mouse up and on drag end.
    uint32_t m_dragFlags = 0;
    // The last style sent to the image. Highlight and drag marking are worked out from it, so
    // style changes must go through SetStyle.
    uint32_t m_imageStyle = SLOT_IMAGE_STYLE;

    void OnCreate(void*) override {
        FrameSetMouseFlags(m_frameId, SLOT_MOUSE_FLAGS, 0);
        SetStyle(SLOT_IMAGE_STYLE);
    }
    void SetStyle(uint32_t style) {
        m_imageStyle = style;
        FrameSendMsg(m_frameId, GM_CTL_ITEM_MSG_SET_STYLE, FrameWord(style), nullptr);
    }
    // The notification goes to the list, which passes it to the cart with this slot's code. No
    // answer reads as 0, which means "not disabled" for the one question and "do not accept" for
    // the other.
    uint32_t Ask(uint32_t notifyId, uint32_t item = 0) const {
        uint32_t answer = 0;
        FrameNotifyParent(m_frameId, notifyId, &item, &answer);
        return answer;
    }
    void Raise(uint32_t item) {
        FrameNotifyParent(m_frameId, GMTRADECART_SLOT_NOTIFY_SET, &item, nullptr);
    }
    uint32_t Item() const { return Query(m_frameId, GM_CTL_ITEM_MSG_GET_ITEM_ID); }
    bool CartEnabled() const { return Ask(GMTRADECART_SLOT_NOTIFY_IS_DISABLED) == 0; }

    // Decides whether a dragged item may be dropped here. Only the two inventory drag types pass,
    // so an item dragged out of a cart slot cannot be dropped on another one. The question to the
    // cart comes last, after the item is known to be non-zero and valid, as GmTradeCartFindItem
    // needs.
    bool GmTradeCartSlotAccepts(uint32_t type, const void* data) const {
        if ((type != GM_DRAG_TYPE_INVENTORY_ITEM && type != GM_DRAG_TYPE_INVENTORY_BAG_ITEM) || !data)
            return false;
        if (!CartEnabled())
            return false;
        const uint32_t item = *static_cast<const uint32_t*>(data);
        if (!item || !ItemCliValidate(item) || !ItemCliIsBagSlotBasic(ItemCliGetBagSlot(item)))
            return false;
        if (ItemCliGetData(item).flags & ITEM_DATA_NO_TRADE)
            return false;
        if (type == GM_DRAG_TYPE_INVENTORY_BAG_ITEM) {
            uint32_t bagSlot = 0, occupied = 0;
            ItemCliGetBagInfo(item, &bagSlot, &occupied);
            // A bag can be offered as an item only while it is not in one of the bag slots itself.
            if (bagSlot < ITEM_BAG_SLOTS)
                return false;  // a placed bag
        }
        return Ask(GMTRADECART_SLOT_NOTIFY_IS_ABSENT, item) != 0;
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0 || !CartEnabled())
            return;
        if (mouse.flags & MOUSE_DOUBLE_CLICK) {
            // A double click takes the item out. On an empty slot the request has no effect, since
            // the cart finds no item to remove.
            Raise(0);
            return;
        }
        m_dragFlags |= DRAG_ARMED;
        m_press = Coord2f{mouse.x, mouse.y};
    }

    void OnMouseDrag(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        // Goes on only when armed and not yet dragging, so further mouse moves do not begin a
        // second drag.
        if ((m_dragFlags & (DRAG_ARMED | DRAG_DRAGGING)) != DRAG_ARMED)
            return;
        const float dx = mouse.x - m_press.x, dy = mouse.y - m_press.y;
        const uint32_t item = Item();
        if (dx * dx + dy * dy < DRAG_THRESHOLD_SQUARED || !item)
            return;
        const GmCtlItemImageParam image{SLOT_IMAGE_STYLE, 0, item, GM_CTL_ITEM_TYPE_ITEM};
        // The drag image is given the slot's offered count, so it shows the same number as the
        // slot and not the size of the whole stack.
        if (const FrameId drag = FrameCreateDragFrame(0, GmCtlItemImageProc, const_cast<GmCtlItemImageParam*>(&image),
                                                      Coord2f{DRAG_WIDTH, DRAG_HEIGHT}, Coord2f{DRAG_HOT_X, DRAG_HOT_Y}))
            FrameSendMsg(drag, GM_CTL_ITEM_MSG_SET_STACK_COUNT_OVERRIDE,
                         FrameWord(Query(m_frameId, GM_CTL_ITEM_MSG_GET_STACK_COUNT)), nullptr);
        FrameDragBegin(m_frameId, 0, 0, GM_DRAG_TYPE_TRADE_ITEM, &item, sizeof item);
        SetStyle(m_imageStyle | SLOT_STYLE_DRAGGED);
        m_dragFlags |= DRAG_DRAGGING;
    }

    void OnMouseUp(void*) override { m_dragFlags = 0; }

    void OnDragMove(const FrameDragMsg& drag) {
        GmItemDragCursor(m_frameId, drag.accepted);
    }

    void OnDragEnd(const FrameDragMsg& drag) {
        FrameCloseDragFrame();
        FrameClearCursor(m_frameId);
        SetStyle(m_imageStyle & ~SLOT_STYLE_DRAGGED);
        m_dragFlags = 0;
        // Raised last: the cart may move the next item into this slot during the call, and by then
        // the drag marking and flags must be reset. Any other drop result leaves the item in the
        // offer.
        if (drag.accepted == GM_DROP_RESULT_ITEM_TAKEN)
            Raise(0);  // the item went back to the inventory
    }

    void OnDragOver(const FrameDropMsg& drop) {
        const bool accepted = GmTradeCartSlotAccepts(drop.type, drop.data);
        if (drop.accepted)
            *drop.accepted = accepted ? GM_DROP_RESULT_ACCEPTED : 0;
        Highlight(accepted);
    }

    // The item is checked again because the cart may have changed since the last drag-over.
    // Accepted means the request was taken up: for a stack the cart may only have opened the split
    // dialog, with nothing added yet.
    void OnDrop(const FrameDropMsg& drop) {
        const bool accepted = GmTradeCartSlotAccepts(drop.type, drop.data);
        if (drop.accepted)
            *drop.accepted = accepted ? GM_DROP_RESULT_ACCEPTED : 0;
        if (accepted) {
            const uint32_t item = *static_cast<const uint32_t*>(drop.data);
            if (item != Item())
                Raise(item);
        }
        Highlight(false);
    }

    void Highlight(bool on) {
        const uint32_t style = on ? (m_imageStyle | SLOT_STYLE_HIGHLIGHT) : (m_imageStyle & ~SLOT_STYLE_HIGHLIGHT);
        // Drag-over can repeat while the pointer stays on the slot; an unchanged style is not sent
        // again.
        if (style != m_imageStyle)
            SetStyle(style);
    }

};

}  // namespace

uintptr_t GmTradeCartProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case GMTRADECART_MSG_ADD:
            ASSERTMSG(data, "data");
            UiCtlInstanceGet<CGmTradeCart>(hdr)->GmTradeCartAdd(static_cast<const GmTradeCartEntry*>(data)->itemId,
                                                     static_cast<const GmTradeCartEntry*>(data)->quantity, false);
            return 0;
        // Clears the pending mark of the player's last add. The items themselves stay as they are.
        case GMTRADECART_MSG_CONFIRM: {
            CGmTradeCart* cart = UiCtlInstanceGet<CGmTradeCart>(hdr);
            if (cart->m_filled)
                cart->m_flags &= ~FLAG_PLAYER_PENDING;
            return 0;
        }
        case GMTRADECART_MSG_CLEAR: UiCtlInstanceGet<CGmTradeCart>(hdr)->Clear(); return 0;
        // Undoes the latest add. Because the last filled slot is the one emptied, no hole arises
        // and no compaction is needed. The parent asked for this itself, so it is not notified.
        case GMTRADECART_MSG_TAKE_BACK: {
            CGmTradeCart* cart = UiCtlInstanceGet<CGmTradeCart>(hdr);
            if (cart->m_filled)
                cart->GmTradeCartRemoveSlot(cart->m_filled - 1, false);
            return 0;
        }
        case GMTRADECART_MSG_SET_DISABLED: {
            CGmTradeCart* cart = UiCtlInstanceGet<CGmTradeCart>(hdr);
            const uint32_t disabled = FrameWordOf(data) ? 1 : 0;
            // The pale cover is drawn in OnPaint from m_disabled, so a real change needs a
            // repaint; setting the same value again does not.
            if (disabled != cart->m_disabled) {
                cart->m_disabled = disabled;
                FrameInvalidate(hdr->frameId);
            }
            return 0;
        }
        case GMTRADECART_MSG_SET_NO_REMOVALS: {
            CGmTradeCart* cart = UiCtlInstanceGet<CGmTradeCart>(hdr);
            if (FrameWordOf(data))
                cart->m_flags |= FLAG_NO_REMOVALS;
            else
                cart->m_flags &= ~FLAG_NO_REMOVALS;
            return 0;
        }
        case UI_MSG_ITEM_CHANGED:
            if (data)
                UiCtlInstanceGet<CGmTradeCart>(hdr)->GmTradeCartRefreshItem(static_cast<const UiMsgItemChanged*>(data)->itemId);
            return 0;
        // Here the message data is the item id itself, not a pointer to a structure as in the
        // item-changed message.
        case UI_MSG_ITEM_ICON_CHANGED: UiCtlInstanceGet<CGmTradeCart>(hdr)->GmTradeCartRefreshItem(FrameWordOf(data)); return 0;
        case UI_MSG_INVENTORY_ITEM_REMOVED:
            if (data)
                UiCtlInstanceGet<CGmTradeCart>(hdr)->ItemLeftBag(static_cast<const UiMsgInventory*>(data)->word[0]);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGmTradeCart>(hdr, data, result);
}

uintptr_t GmTradeCartSlotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Makes the item image the base class of the slot, which is why the slot can answer the
        // item and count messages the cart sends it. The parameter is static because its address
        // is handed back and must stay valid after this call returns.
        case FRAME_MSG_CLASS_CREATE: {
            static const GmCtlItemImageParam kImage{SLOT_IMAGE_STYLE, 0, 0, GM_CTL_ITEM_TYPE_ITEM};
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = GmCtlItemImageProc;
            *create.baseCreateParam = const_cast<GmCtlItemImageParam*>(&kImage);
            return 0;
        }
        case FRAME_MSG_DRAG_MOVE:
            if (data)
                UiCtlInstanceGet<CGmTradeCartSlot>(hdr)->OnDragMove(*static_cast<const FrameDragMsg*>(data));
            break;
        case FRAME_MSG_DRAG_END:
            if (data)
                UiCtlInstanceGet<CGmTradeCartSlot>(hdr)->OnDragEnd(*static_cast<const FrameDragMsg*>(data));
            break;
        // Drag-over and drop end here with the answer in the message, while drag-move and drag-end
        // go on to the shared instance handler after the slot has dealt with them.
        case FRAME_MSG_DRAG_OVER:
            if (data)
                UiCtlInstanceGet<CGmTradeCartSlot>(hdr)->OnDragOver(*static_cast<const FrameDropMsg*>(data));
            return 0;
        case FRAME_MSG_DROP:
            if (data)
                UiCtlInstanceGet<CGmTradeCartSlot>(hdr)->OnDrop(*static_cast<const FrameDropMsg*>(data));
            return 0;
        case FRAME_MSG_MEASURE:
            // The slot's own size, not the image's.
            *static_cast<const FrameMeasureMsg*>(data)->size = {SLOT_WIDTH, SLOT_HEIGHT};
            return 0;
        // A zero word takes the highlight off. Without this it would stay on when the pointer
        // leaves the slot without dropping.
        case FRAME_MSG_DRAG_TARGET:
            if (!FrameWordOf(data))
                UiCtlInstanceGet<CGmTradeCartSlot>(hdr)->Highlight(false);
            break;
        default: break;
    }
    return UiCtlInstanceProc<CGmTradeCartSlot>(hdr, data, result);
}

// The same margins rectangle is carried through all the calls, so the order of the items in the
// list is the order in which they are placed.
void GmListFlowLayout(TArray<FrameId>* items, const FrameLayoutMsg* msg) {
    FrameRect margins{0, 0, msg->width, msg->height};
    for (uint32_t i = 0; i < items->Count(); ++i)
        FramePlaceInMargins((*items)[i], FLOW_PLACE, &margins, nullptr);
}

// Walks the items as GmListFlowLayout does, with the same placement value, and gathers the room
// they take. If the two differed, the list would be given a size that does not fit its slots. An
// empty list leaves the size as the caller set it.
void GmListFlowMeasure(TArray<FrameId>* items, const FrameMeasureMsg* msg) {
    if (!items->Count())
        return;
    FrameRect margins{0, 0, msg->width, msg->height};
    Coord2f occupied{};
    for (uint32_t i = 0; i < items->Count(); ++i)
        FrameMeasureInMargins((*items)[i], FLOW_PLACE, &margins, &occupied, nullptr);
    *msg->size = occupied;
}
