// The bag page: see InvBag.h.
#include "Ui/Game/Inventory/InvBag.h"

#include <cmath>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvBags.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Inventory/InvSound.h"
#include "Ui/Game/Marketplace/MarpConfirmRemoval.h"
#include "Ui/UiArt.h"

namespace {

// When this bit is set, a double-click uses the item before the equip and bag checks are reached.
constexpr uint32_t ITEM_FLAG_USABLE = 0x1000000;
constexpr uint32_t TYPE_COMPONENT = 8, TYPE_DYE = 10, TYPE_21 = 21, TYPE_TOOL = 29;
// These types are used directly through UseUp, with no target to pick. The types named above start
// a targeted drag instead, except a tool of kind 7.
constexpr uint32_t TYPES_USED[] = {9, 31, 33, 34, 43};
// A tool's kind decides its path in UseItem: 7 is used at once, 2, 3 and 6 start a kit drag, and
// other kinds start a tool drag whose cursor depends on whether the kind is 1.
constexpr uint32_t TOOL_KIND_TOOL = 1, TOOL_KIND_USED = 7;
constexpr uint32_t TOOL_KINDS_KIT[] = {2, 3, 6};
// A change of this preference redraws the slots but leaves the item list alone.
constexpr uint32_t PREF_FLAG_ITEM_LOOK = 88;
constexpr uint32_t ART_BACKGROUND = 0x1A0F1;
constexpr uint32_t BAG_NAME_FLAGS = 2;
constexpr uint32_t TEXT_EMPTY = 1;
// The cursors are shared: the dye cursor also serves type 21, and the upgrade cursor also serves
// tools whose kind is not 1.
constexpr uint32_t CURSOR_UPGRADE_ART = 0x1A0F2, CURSOR_DYE_ART = 0x1A0F3, CURSOR_TOOL_ART = 0x1A0F6;

// The state of one page, allocated in OnCreate, kept in the frame's param and deleted on the
// destroy message. The page sends requests for moves and uses but does not change its own list;
// the list changes when inventory messages come back.
struct InvBagPage {
    uint32_t bagSlot = 0;
    FrameId frame = 0;
    // One item id for each slot, 0 for an empty one. The size is the page's slot count and must
    // match the slot children, because entry i belongs to the child with code i + 2.
    std::vector<uint32_t> items;
};

InvBagPage* Get(const FrameMsgHdr* hdr) {
    return static_cast<InvBagPage*>(*hdr->param);
}

// Slot codes start at 2 because code 1 is the market question: index 0 is child 2, index 19 is
// child 21.
FrameId Slot(const InvBagPage& p, uint32_t index) {
    return FrameGetChild(p.frame, static_cast<int32_t>(index) + INV_BAG_CHILD_FIRST_SLOT);
}

// Pushes one list entry to its slot frame. The index must be below the item count; callers change
// the list first and then call this.
void UpdateSlot(const InvBagPage& p, uint32_t index) {
    const FrameId slot = Slot(p, index);
    const uint32_t item = p.items[index];
    FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, FrameWord(item), nullptr);
    // The flags start from the base value each time, so a set mark left by the slot's former item
    // is dropped.
    uint32_t flags = INV_BAG_SLOT_FLAGS;
    // The order matters: an empty slot or an unknown id stops the test before the set mask is
    // asked for.
    if (item && ItemCliValidate(item) && ItemCliGetSetMask(item))
        flags |= INV_SLOT_SET_MEMBER;
    FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, FrameWord(flags), nullptr);
}

// Without a player inventory the list ends up empty. A caller that keeps its slot frames must
// therefore resize the list back to the old count afterwards.
void ReadItems(InvBagPage& p) {
    p.items.clear();
    if (ItemCliHasPlayerInventory())
        ItemCliInventoryGetBagItems(p.bagSlot, &p.items);
}

// Expects that the page has no slot children yet, since it uses the same child codes every time. A
// resize destroys the old ones first.
void CreateSlots(InvBagPage& p) {
    for (uint32_t i = 0; i < p.items.size(); ++i) {
        FrameCreate(p.frame, 0, static_cast<int32_t>(i) + INV_BAG_CHILD_FIRST_SLOT, InvSlotProc, nullptr, nullptr);
        UpdateSlot(p, i);
    }
}

// Sets or clears the trade mark on the slots that hold the item. Item 0 is excluded, as it would
// otherwise match every empty slot.
void MarkOffered(const InvBagPage& p, uint32_t item, uint32_t marked) {
    for (uint32_t i = 0; i < p.items.size(); ++i)
        if (item && p.items[i] == item)
            FrameSendMsg(Slot(p, i), INV_SLOT_MSG_SET_MARKED, FrameWord(marked), nullptr);
}

// Turns a drop into a move request for this bag and the given slot. The page's list stays as it is
// until the inventory messages report the move.
void DropItem(const InvBagPage& p, uint32_t slot, const InvSlotDrop& drop) {
    if (!ItemCliValidate(drop.item))
        return;
    // The quantity question makes sense from two pieces up: a wish to ask gives 1 for a stack of 5
    // and 0 for a single item.
    const uint32_t ask = drop.askQuantity && ItemCliGetQuantity(drop.item) >= 2 ? 1 : 0;
    GmViewMoveRequest request{drop.item, static_cast<int32_t>(p.bagSlot), slot, ask};
    FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, &request, nullptr);
}

// Starts the drag from the slot that holds the item, so the caller needs the slot's index and not
// just the item id.
void TargetedDrag(const InvBagPage& p, uint32_t index, uint32_t kind, uint32_t cursorArt) {
    InvSlotTargetedDrag drag{kind, cursorArt};
    FrameSendMsg(Slot(p, index), INV_SLOT_MSG_TARGETED_DRAG, &drag, nullptr);
}

// Using up an item listed on the market asks first; the answer uses it.
void UseUp(const InvBagPage& p, uint32_t item) {
    // When no question is opened the item is used right here. Otherwise the answer arrives later
    // as a notification from child INV_BAG_CHILD_MARKET, and OnChildNotify uses the item.
    if (!MarpConfirmRemovalOpen(p.frame, INV_BAG_CHILD_MARKET, item, 0, MARP_REMOVAL_USE))
        ItemCliUseItem(item);
}

// Picks between using the item at once and starting a drag onto a target, by type and, for tools,
// by kind. An item that is not on this page, or a type not listed here, has no effect.
void UseItem(const InvBagPage& p, uint32_t item) {
    ASSERTMSG(ItemCliValidate(item), "ItemCliValidate(item)");
    // Searches from the end with index one past the candidate, so that 0 can mean not found
    // without an unsigned wrap. With items {5, 7, 9} and item 7 the loop stops at 2, and the
    // decrement below gives slot 1.
    uint32_t index = static_cast<uint32_t>(p.items.size());
    while (index > 0 && p.items[index - 1] != item)
        --index;
    if (index == 0)
        return;
    --index;
    const uint32_t type = ItemCliGetData(item).type;
    // Checked before the targeted types, so an item used directly leaves here and starts no drag.
    for (uint32_t used : TYPES_USED)
        if (type == used) {
            UseUp(p, item);
            return;
        }
    if (type == TYPE_COMPONENT) {
        TargetedDrag(p, index, INV_DRAG_UPGRADE, CURSOR_UPGRADE_ART);
    } else if (type == TYPE_DYE) {
        TargetedDrag(p, index, INV_DRAG_DYE, CURSOR_DYE_ART);
        InvPlaySound(INV_SOUND_DYE);
    } else if (type == TYPE_21) {
        TargetedDrag(p, index, INV_DRAG_TYPE_21, CURSOR_DYE_ART);
    } else if (type == TYPE_TOOL) {
        const uint32_t toolKind = ItemCliGetToolKind(item);
        if (toolKind == ITEM_TOOLS) {
            // The server sent a tool without its kind: nothing to aim it with.
            LogMsgAnsi(LOG_TYPE_ERROR, "InvBag: tool %u has no tool kind", item);
            return;
        }
        // This kind needs no target, so it takes the same path as the directly used types,
        // including the market question.
        if (toolKind == TOOL_KIND_USED) {
            UseUp(p, item);
            return;
        }
        bool kit = false;
        for (uint32_t k : TOOL_KINDS_KIT)
            kit = kit || toolKind == k;
        // A kit drag carries 0 as its cursor art; the other tools pass an art id.
        if (kit)
            TargetedDrag(p, index, INV_DRAG_KIT, 0);
        else
            TargetedDrag(p, index, INV_DRAG_TOOL, toolKind == TOOL_KIND_TOOL ? CURSOR_TOOL_ART : CURSOR_UPGRADE_ART);
        // Reached after a kit or tool drag has started; a tool without a kind and a kind used at
        // once have returned before this.
        InvPlaySound(INV_SOUND_TOOL);
    }
}

// Acts on the item in the slot: use, equip or open as a bag, the first that fits. An empty slot or
// an id the client does not know is ignored, while an index beyond the list is a caller's error
// and asserts.
void DoubleClick(const InvBagPage& p, uint32_t index) {
    ASSERTMSG(index < p.items.size(), "slot < m_slotItem.Count()");
    const uint32_t item = p.items[index];
    if (!item || !ItemCliValidate(item))
        return;
    const ItemCliData data = ItemCliGetData(item);
    // The order gives use priority: an item that is both usable and equippable is used, not
    // equipped.
    if (data.flags & ITEM_FLAG_USABLE) {
        UseItem(p, item);
    } else if (ItemCliIsEquippable(item)) {
        // The controlled agent is the default. The query passes a pointer to it as the result, so
        // a listener can put in another agent before the request is built.
        uint32_t agent = CharCliAgentGetControlled();
        FrameBroadcast(UI_MSG_ITEM_EQUIP_AGENT_QUERY, nullptr, &agent);
        GmViewEquipRequest request{item, agent};
        FrameBroadcast(UI_MSG_ITEM_EQUIP_REQUEST, &request, nullptr);
    } else if (data.type == ITEM_TYPE_BAG) {
        ItemCliOpenBag(item, static_cast<uint32_t>(-1));  // any free bag slot: 0 on the wire
    }
}

// Routes what the children report: the market answer first, then slot events by slot index.
// Notifications carrying the page's own frame id are ignored.
void OnChildNotify(InvBagPage& p, const FrameNotifyMsg& notify) {
    if (notify.frameId == p.frame)
        return;
    // Has to come before the slot check below, which would drop code 1 as being under the first
    // slot code.
    if (notify.childCode == INV_BAG_CHILD_MARKET) {
        const uint32_t item = FrameWordOf(notify.data);
        // The item is validated again because it may have gone while the question was open. Any
        // answer other than a confirmation leaves it unused.
        if (notify.notifyId == MARP_CONFIRM_NOTIFY_CONFIRM && ItemCliValidate(item))
            ItemCliUseItem(item);
        return;
    }
    // Without this check a code of 0 would give -2 below, which becomes a huge unsigned index.
    if (notify.childCode < INV_BAG_CHILD_FIRST_SLOT)
        return;
    const auto index = static_cast<uint32_t>(notify.childCode - INV_BAG_CHILD_FIRST_SLOT);
    switch (notify.notifyId) {
        // The data is two words handed on as they come; the page adds its own bag slot and the
        // slot index as the destination.
        case INV_SLOT_NOTIFY_PAGED_DROP:
            if (const auto* paged = static_cast<const uint32_t*>(notify.data))
                ItemCliMoveItemToPage(paged[0], paged[1], static_cast<int32_t>(p.bagSlot), index);
            break;
        case INV_SLOT_NOTIFY_DOUBLE_CLICK: DoubleClick(p, index); break;
        case INV_SLOT_NOTIFY_DROPPED: DropItem(p, index, *static_cast<const InvSlotDrop*>(notify.data)); break;
        // Passed on under the page's own notification id, since the parent hears from the page and
        // not from its slots.
        case INV_SLOT_NOTIFY_DRAG_ENDED: FrameNotifyParent(p.frame, INV_BAG_NOTIFY_DRAG_ENDED, nullptr, nullptr); break;
        default: break;
    }
}

// An item message's index on this page: false (logged) beyond the count.
bool OnPage(const InvBagPage& p, const UiMsgInventory& msg) {
    // Word 1 is the bag slot and word 2 the index in it. A message about another bag or another
    // inventory is normal traffic, so it is refused without a log line.
    if (msg.word[1] != p.bagSlot || !InvIsOwnInventory(&msg))
        return false;
    // Callers use the index to write into the list, so it must be below the count.
    if (msg.word[2] >= p.items.size()) {
        LogMsgAnsi(LOG_TYPE_ERROR, "InvBag: index %u beyond bag slot %u's %zu slots", msg.word[2], p.bagSlot,
                   p.items.size());
        return false;
    }
    return true;
}

// Places the slots row by row from the top; y counts from the bottom edge, so it shrinks with each
// row. In a continuous grid a page that starts mid-row puts its first slots above its own top
// edge, in the free end of the last row of the page before it.
void Layout(const InvBagPage& p, float width, float height) {
    const uint32_t styles = FrameTestStyles(p.frame, 0xFFFFFFFF);
    const bool continuous = styles & INV_BAG_STYLE_CONTINUOUS;
    const uint32_t columns = InvBagColumns(styles, width);
    const uint32_t offset = InvBagOffset(p.bagSlot, columns, continuous);
    // A separate page keeps 4 at the top. With height 206 and 20 slots in 5 columns the rows lie
    // at y 154, 104, 54 and 4.
    const float pad = continuous ? (offset == 0 ? 2.0f : 0.0f) : 4.0f;
    // With an offset the first row starts at y = height, outside the page. For offset 3, 10 slots
    // and height 100, two slots lie at y 100, five at 50 and three at 0, which matches
    // InvBagMeasure.
    float y = height - pad - (offset == 0 ? INV_BAG_SLOT_H : 0);
    uint32_t column = offset;
    for (uint32_t i = 0; i < p.items.size(); ++i) {
        // Columns start at x 4, 45, 86, 127 and 168; the pitch of 41 leaves a gap of 2 between
        // slots 39 wide.
        FrameSetRect(Slot(p, i), Coord2f{INV_BAG_MARGIN + static_cast<float>(column) * INV_BAG_PITCH_X, y},
                     Coord2f{INV_BAG_SLOT_W, INV_BAG_SLOT_H});
        // The column starts at the offset, so the first row may wrap early; later rows are filled
        // from column 0.
        if (++column == columns) {
            column = 0;
            y -= INV_BAG_PITCH_Y;
        }
    }
}

// A carried bag's page is titled with the bag's name and the key that opens it. The
// equipment pack, carried too, has no key of its own: the action after the four bag keys
// opens another window.
void SetTitle(const InvBagPage& p) {
    if (!ItemCliIsBagSlotBasic(p.bagSlot))
        return;
    // The name is asked for only when there is a bag item and its details have arrived. Otherwise
    // it stays empty and the title falls back to the empty text.
    const uint32_t bag = ItemCliHasPlayerInventory() ? ItemCliInventoryGetBagItemId(p.bagSlot) : 0;
    const std::u16string name = bag && ItemCliHasDetail(bag) ? ItemCliGetName(bag, BAG_NAME_FLAGS, 0) : u"";
    // No name or no key shows the empty text: an empty coded string is no text at all.
    FrameSetTitle(p.frame, name.empty() ? TextEncodeId(TEXT_EMPTY) : name.c_str());
    // The table is indexed by key and holds the action bound to it, so finding a bag's key means
    // searching for the action.
    uint32_t table[KEYS] = {};
    FrameGetKeyRemapTable(KEYS, table);
    const char16_t* hotkey = TextEncodeId(TEXT_EMPTY);
    // The bag slot test keeps slots from 4 up from matching the actions after the four bag keys.
    // Bag slot 2 looks for action 180; if several keys have it, the lowest key is shown.
    for (uint32_t key = 0; key < KEYS && p.bagSlot < INV_HOTKEY_BAGS; ++key)
        if (table[key] == INV_HOTKEY_BAG_FIRST + p.bagSlot) {
            hotkey = ConstKeyGetName(key);
            break;
        }
    FrameSetHotkeyText(p.frame, hotkey);
}

// Builds the page in dependency order: frame and bag slot first, then the items, then one slot
// frame for each of them. Marking offered items comes last because it needs both the list and the
// slots.
void OnCreate(const FrameMsgHdr* hdr, void* data) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    auto* p = new InvBagPage;
    *hdr->param = p;
    p->frame = hdr->frameId;
    // The create data points to a pointer whose value is the bag slot number itself; it must not
    // be followed as an address.
    p->bagSlot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
    FrameSetMouseFlags(p->frame, 0, 0xFFFFFFFF);
    ReadItems(*p);
    CreateSlots(*p);
    SetTitle(*p);
    FrameRegisterBroadcast(p->frame, FRAME_MSG_KEY_REMAP_CHANGED);
    // The broadcasts handled in InvBagProc. A new case there for a broadcast message needs its id
    // added here as well.
    for (uint32_t msg : {UI_MSG_INVENTORY_BAG_RESIZED, UI_MSG_INVENTORY_ITEM_ADDED, UI_MSG_INVENTORY_ITEM_REMOVED,
                         UI_MSG_ITEM_CHANGED, UI_MSG_TRADE_ITEM_OFFERED, UI_MSG_TRADE_ITEM_WITHDRAWN,
                         UI_MSG_PREF_FLAG_CHANGED, UI_MSG_INVENTORY_BAG_COMPACTED, UI_MSG_INVENTORY_BAGS_SWAPPED,
                         UI_MSG_INVENTORY_BAG_REMOVED})
        FrameRegisterBroadcast(p->frame, msg);
    // Items offered before this page was opened were announced before it could listen, so their
    // marks are taken from the current offer.
    const TrdCliOffer offer = TrdCliGetOwnOffer();
    for (uint32_t i = 0; i < offer.count; ++i)
        MarkOffered(*p, offer.items[i].item, 1);
}

}  // namespace

// The column count for Layout and for measuring. Without the width style it is 5; with it the
// width decides, but not below 5.
uint32_t InvBagColumns(uint32_t styles, float width) {
    if (!(styles & INV_BAG_STYLE_WIDTH_COLUMNS))
        return INV_BAG_COLUMNS;
    // Negative widths are raised to 0 before the conversion to unsigned. A width of 300 gives 7
    // columns; a width of 100 fits 2 and is raised to 5 below.
    const auto fit = static_cast<uint32_t>(std::max(0.0f, std::floor(width / INV_BAG_PITCH_X)));
    return std::max(INV_BAG_COLUMNS, fit);
}

// Gives the column where a page's first slot goes when the bags share one running grid. Separate
// pages start at column 0. The column count must not be 0.
uint32_t InvBagOffset(uint32_t bagSlot, uint32_t columns, bool continuous) {
    if (!continuous || !ItemCliHasPlayerInventory())
        return 0;
    // With 20 and 8 slots in the lower bag slots and 5 columns, 28 slots come before, so this page
    // starts at column 3.
    uint32_t before = 0;
    for (uint32_t slot = 0; slot < bagSlot; ++slot)
        before += ItemCliInventoryGetBagSize(slot);
    return before % columns;
}

Coord2f InvBagMeasure(uint32_t count, uint32_t columns, uint32_t offset, bool continuous) {
    // Counts the slots that need rows of this page, after the rest of the shared row is filled. It
    // is signed because a small bag may not fill that row: 2 slots at offset 2 of 5 columns give
    // -1.
    const int32_t rowStarting = static_cast<int32_t>(count) - static_cast<int32_t>(offset ? columns - offset : 0);
    const float width = static_cast<float>(columns) * INV_BAG_PITCH_X + 6;
    // The page needs no row of its own, either because its slots fit in the row before or because
    // it has none; it still gets a height of 1.
    if (rowStarting <= 0)
        return {width, 1};
    // Rounds up to whole rows: 20 slots in 5 columns make 4 rows, so the height is 206 for a
    // separate page and 200 in a continuous grid.
    const auto rows = static_cast<float>((static_cast<uint32_t>(rowStarting) + columns - 1) / columns);
    return {width, INV_BAG_PITCH_Y * rows + (continuous ? 0 : 6)};
}

// The page's message procedure. Create and destroy own the page's state; the other cases need it.
// A case that returns 0 ends the message here, while one that breaks also lets the base procedure
// see it.
uintptr_t InvBagProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        OnCreate(hdr, data);
        if (!FrameTestStyles(hdr->frameId, INV_BAG_STYLE_NO_TITLE))
            FrameAddClass(hdr->frameId, UiCtlTitledBoxProc, 0);
        return FrameCallBaseProc(hdr, data, result);
    }
    InvBagPage* p = Get(hdr);
    // The param is cleared so that a message arriving after this finds no page and goes to the
    // base procedure.
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete p;
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, data, result);
    }
    if (!p)
        return FrameCallBaseProc(hdr, data, result);
    // This view of the data holds for the inventory messages alone; other cases read the same
    // pointer as their own type, or as a plain value.
    const auto* inv = static_cast<const UiMsgInventory*>(data);
    switch (hdr->msgId) {
        // The background is drawn for separate pages and just in the pass whose mask has this
        // layer bit. In a continuous grid a page's first row can lie outside its own area.
        case FRAME_MSG_PAINT:
            if (data && (static_cast<const FramePaintMsg*>(data)->layerMask & 0x20) &&
                !FrameTestStyles(p->frame, INV_BAG_STYLE_CONTINUOUS))
                FrameAddContentNineGridThirds(p->frame, static_cast<const FramePaintMsg*>(data)->inner,
                                              UiArtName(ART_BACKGROUND), Coord2f{32, 32}, 7, 0, 0, nullptr);
            break;
        case FRAME_MSG_GAMEPAD_SNAP:
            if (result)
                *static_cast<FrameId*>(result) = Slot(*p, 0);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(*p, *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Layout(*p, layout.width, layout.height);
            return 0;
        }
        // Uses the same column and offset functions as Layout, so size and slot positions agree
        // for the same width.
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            const uint32_t styles = FrameTestStyles(p->frame, 0xFFFFFFFF);
            const bool continuous = styles & INV_BAG_STYLE_CONTINUOUS;
            const uint32_t columns = InvBagColumns(styles, measure.width);
            if (measure.size)
                *measure.size = InvBagMeasure(static_cast<uint32_t>(p->items.size()), columns,
                                              InvBagOffset(p->bagSlot, columns, continuous), continuous);
            return 0;
        }
        case FRAME_MSG_KEY_REMAP_CHANGED: SetTitle(*p); break;
        // Slot 255 is no index on this page; it asks for any free slot of the bag.
        case INV_BAG_MSG_DROP_ITEM:
            if (data)
                DropItem(*p, 255, *static_cast<const InvSlotDrop*>(data));
            return 0;
        // Items moved within the bag but the slot frames stay. The list is cut or padded with 0 to
        // the old count so that it still matches the frames, and then every slot is updated.
        case UI_MSG_INVENTORY_BAG_COMPACTED:
            if (InvIsOwnInventory(inv) && inv->word[0] == p->bagSlot) {
                const size_t count = p->items.size();
                ReadItems(*p);
                p->items.resize(count);
                for (uint32_t i = 0; i < count; ++i)
                    UpdateSlot(*p, i);
            }
            return 0;
        // The page was built for the bag that was in this slot, so it closes instead of switching
        // over. Nothing may use p after the destroy call, as the destroy message deletes it.
        case UI_MSG_INVENTORY_BAGS_SWAPPED:
            if (InvIsOwnInventory(inv) && (inv->word[0] == p->bagSlot || inv->word[1] == p->bagSlot))
                FrameDestroy(p->frame);
            return 0;
        case UI_MSG_INVENTORY_BAG_REMOVED:
            if (InvIsOwnInventory(inv) && inv->word[0] == p->bagSlot)
                FrameDestroy(p->frame);
            return 0;
        // The slot count may differ, so the frames are rebuilt: the old children must go before
        // new ones take the same codes. The layout is brought up to date before the parent is
        // told, so it can rely on the new arrangement.
        case UI_MSG_INVENTORY_BAG_RESIZED:
            if (InvIsOwnInventory(inv) && inv->word[0] == p->bagSlot) {
                ReadItems(*p);
                FrameDestroyChildren(p->frame);
                CreateSlots(*p);
                FrameInvalidateLayout(p->frame);
                FrameUpdateLayout(p->frame);
                FrameNotifyParent(p->frame, INV_BAG_NOTIFY_RESIZED, nullptr, nullptr);
            }
            return 0;
        case UI_MSG_INVENTORY_ITEM_ADDED:
        case UI_MSG_INVENTORY_ITEM_REMOVED:
            // Word 0 is the item id and is stored for an added item; a removal stores 0 at the
            // same index. OnPage has checked that the index is within the list.
            if (inv && OnPage(*p, *inv)) {
                p->items[inv->word[2]] = hdr->msgId == UI_MSG_INVENTORY_ITEM_ADDED ? inv->word[0] : 0;
                UpdateSlot(*p, inv->word[2]);
            }
            return 0;
        // The data is the item id itself as a pointer value, not a pointer to a message.
        case UI_MSG_TRADE_ITEM_OFFERED:
        case UI_MSG_TRADE_ITEM_WITHDRAWN:
            MarkOffered(*p, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)),
                        hdr->msgId == UI_MSG_TRADE_ITEM_OFFERED ? 1 : 0);
            return 0;
        // The list is read again and held at the old count, as for a compacted bag, but just the
        // slots with the changed item are updated.
        case UI_MSG_ITEM_CHANGED:
            if (data) {
                const uint32_t item = static_cast<const UiMsgItemChanged*>(data)->itemId;
                const size_t count = p->items.size();
                ReadItems(*p);
                p->items.resize(count);
                for (uint32_t i = 0; i < count; ++i)
                    if (p->items[i] == item)
                        UpdateSlot(*p, i);
            }
            return 0;
        // The items are the same and just their look changes, so the slots' layers are invalidated
        // without sending the items again.
        case UI_MSG_PREF_FLAG_CHANGED:
            if (data && static_cast<const UiMsgPrefChanged*>(data)->pref == PREF_FLAG_ITEM_LOOK)
                for (uint32_t i = 0; i < p->items.size(); ++i)
                    FrameInvalidateLayers(Slot(*p, i), 0xFFFFFFFF);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
