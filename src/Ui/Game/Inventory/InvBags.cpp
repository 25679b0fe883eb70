// The bags bar: see InvBags.h.
#include "Ui/Game/Inventory/InvBags.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace {

// Bag button i shows bag slot s_bagMap[i] (and back).
constexpr uint32_t s_bagMap[INV_BAGS_BUTTONS] = {0, 1, 2, 3, 4};
// The kind each button shows while its bag's page is not open; selecting another page puts these
// back. The order is that of s_bagMap and BUTTON_NAMES.
constexpr uint32_t BUTTON_KINDS[INV_BAGS_BUTTONS] = {10, 12, 11, 11, 12};
constexpr const char16_t* BUTTON_NAMES[INV_BAGS_BUTTONS] = {u"Slot1", u"Slot2", u"Slot3", u"Slot4", u"Slot5"};
// Sent as the slot index when an item is dropped on a bag's button, where no particular slot was
// chosen.
constexpr uint32_t ANY_SLOT = 255;
constexpr uint32_t KEY_REMAP_ENTRIES = 117;

// The state of the bar, allocated in OnCreate, kept in the frame's param and deleted on the
// destroy message.
struct InvBagsBar {
    // The bag item shown on each button, 0 for none. It is indexed by button, so bag slots from
    // messages go through ButtonOf first.
    uint32_t bagItem[INV_BAGS_BUTTONS] = {};
    FrameId frame = 0;
};

InvBagsBar* Get(const FrameMsgHdr* hdr) {
    return static_cast<InvBagsBar*>(*hdr->param);
}

FrameId Button(const InvBagsBar& b, uint32_t i) {
    return FrameGetChild(b.frame, static_cast<int32_t>(i));
}

// Sends a button its current bag item and flags. Call it after each change to bagItem, as the
// button does not read the array itself.
void Refresh(const InvBagsBar& b, uint32_t i) {
    FrameSendMsg(Button(b, i), INV_SLOT_MSG_SET_ITEM, FrameWord(b.bagItem[i]), nullptr);
    FrameSendMsg(Button(b, i), INV_SLOT_MSG_SET_FLAGS, FrameWord(INV_BAGS_BUTTON_FLAGS), nullptr);
}

// The button of a bag slot, or INV_BAGS_BUTTONS when it has none.
uint32_t ButtonOf(uint32_t bagSlot) {
    for (uint32_t i = 0; i < INV_BAGS_BUTTONS; ++i)
        if (s_bagMap[i] == bagSlot)
            return i;
    return INV_BAGS_BUTTONS;
}

// Finds the keys bound to the four bag actions and shows them on the buttons. Actions 178 to 181
// fill keys 0 to 3, so the fifth button gets 0. Using the bag number as the button index works
// because s_bagMap maps each button to the same number.
void ShowKeyHints(const InvBagsBar& b) {
    uint32_t table[KEY_REMAP_ENTRIES] = {};
    FrameGetKeyRemapTable(KEY_REMAP_ENTRIES, table);
    uint32_t keys[INV_BAGS_BUTTONS] = {};
    // If several keys share an action, the last one in the table is shown. For example, entry 30
    // holding action 180 makes key 30 the hint of the third button.
    for (uint32_t entry = 0; entry < KEY_REMAP_ENTRIES; ++entry)
        if (table[entry] >= INV_HOTKEY_BAG_FIRST && table[entry] < INV_HOTKEY_BAG_FIRST + INV_HOTKEY_BAGS)
            keys[table[entry] - INV_HOTKEY_BAG_FIRST] = entry;
    for (uint32_t i = 0; i < INV_BAGS_BUTTONS; ++i)
        FrameSendMsg(Button(b, i), INV_SLOT_MSG_SET_KEY, FrameWord(keys[i]), nullptr);
}

// Sorts a drop on a button by what was dropped: a bag that is already carried, a bag that is not,
// a piece of equipment in use, or an ordinary item. Whatever is not settled by a special case ends
// as a move request into the button's bag.
void Drop(const InvBagsBar& b, uint32_t i, const InvSlotDrop& drop) {
    const uint32_t item = drop.item;
    if (!ItemCliValidate(item))
        return;
    if (ItemCliGetData(item).type == ITEM_TYPE_BAG) {
        // ITEM_BAG_SLOTS stands for a bag that is in no bag slot; a carried bag gets its slot
        // number here.
        uint32_t bagSlot = ITEM_BAG_SLOTS, occupied = 0;
        ItemCliGetBagInfo(item, &bagSlot, &occupied);
        const uint32_t target = b.bagItem[i];
        if (bagSlot != ITEM_BAG_SLOTS) {
            // An empty bag dropped on a button that has a bag is placed into that bag. A bag with
            // items, or any carried bag dropped on an empty button, goes to the bag slot request
            // instead.
            if (!occupied && target)
                ItemCliPlaceBag(item, s_bagMap[i], ANY_SLOT);
            else
                ItemCliBagSetValue(static_cast<int32_t>(bagSlot), static_cast<int32_t>(i));
            return;
        }
        ASSERTMSG(!occupied, "isEmpty");
        // A loose bag on an empty button is put to use in that bag slot. If the button already has
        // a bag, the code goes on and moves the loose bag into it like any item.
        if (!target) {
            ItemCliOpenBag(item, s_bagMap[i]);
            return;
        }
    } else if (const uint32_t equipped = ItemCliGetEquippedSlot(item); equipped != ITEM_EQUIP_SLOTS) {
        // An equipped item has to be taken off its agent, so an ordinary move does not apply.
        // Without an owner or an agent for it the drop does nothing.
        const uint32_t inventory = ItemCliGetOwnerAgent(item);
        if (const uint32_t agent = inventory ? GmItemGetInventoryAgent(inventory) : 0)
            GmItemUnequip(agent, equipped, s_bagMap[i], ANY_SLOT);
        return;
    }
    // As on the bag page, a single item leaves nothing to ask: a stack of 2 or more is needed.
    const uint32_t ask = drop.askQuantity && ItemCliGetQuantity(item) >= 2 ? 1 : 0;
    GmViewMoveRequest request{item, static_cast<int32_t>(s_bagMap[i]), ANY_SLOT, ask};
    FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, &request, nullptr);
}

// Creates the buttons and the trash before the form is applied, and fills the buttons afterwards.
// Without a player inventory they start empty.
void OnCreate(const FrameMsgHdr* hdr) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    auto* b = new InvBagsBar;
    *hdr->param = b;
    b->frame = hdr->frameId;
    FrameSetMouseFlags(b->frame, 0, 0xFFFFFFFF);
    for (uint32_t i = 0; i < INV_BAGS_BUTTONS; ++i)
        FrameCreate(b->frame, 0, static_cast<int32_t>(i), InvSlotProc, nullptr, BUTTON_NAMES[i]);
    FrameCreate(b->frame, 0, INV_BAGS_CHILD_TRASH, InvTrashProc, nullptr, u"Trash");
    FrameApplyForm(b->frame, u"Inventory-Bags");
    const bool inventory = ItemCliHasPlayerInventory();
    for (uint32_t i = 0; i < INV_BAGS_BUTTONS; ++i) {
        b->bagItem[i] = inventory ? ItemCliInventoryGetBagItemId(s_bagMap[i]) : 0;
        Refresh(*b, i);
        FrameSendMsg(Button(*b, i), INV_SLOT_MSG_SET_KIND, FrameWord(BUTTON_KINDS[i]), nullptr);
    }
    ShowKeyHints(*b);
    // The broadcasts that InvBagsProc handles to keep the buttons and key hints current.
    const uint32_t messages[] = {UI_MSG_INVENTORY_BAG_ADDED, UI_MSG_INVENTORY_BAGS_SWAPPED, UI_MSG_INVENTORY_BAG_REMOVED,
                                 FRAME_MSG_KEY_REMAP_CHANGED};
    for (uint32_t msg : messages)
        FrameRegisterBroadcast(b->frame, msg);
}

void OnChildNotify(const InvBagsBar& b, const FrameNotifyMsg& notify) {
    // The trash has code 5, which is one past the last button, so it must not reach the code that
    // indexes s_bagMap.
    if (notify.frameId == b.frame || notify.childCode == INV_BAGS_CHILD_TRASH)
        return;
    const auto i = static_cast<uint32_t>(notify.childCode);
    switch (notify.notifyId) {
        // Click and hover both report the button's bag slot to the parent; just the notification
        // id differs.
        case INV_SLOT_NOTIFY_CLICK:
        case INV_SLOT_NOTIFY_HOVERED:
            ASSERTMSG(i < INV_BAGS_BUTTONS, "bagIndex < arrsize(s_bagMap)");
            FrameNotifyParent(b.frame,
                              notify.notifyId == INV_SLOT_NOTIFY_CLICK ? INV_BAGS_NOTIFY_CLICKED : INV_BAGS_NOTIFY_HELD,
                              FrameWord(s_bagMap[i]), nullptr);
            break;
        case INV_SLOT_NOTIFY_DROPPED:
            if (i < INV_BAGS_BUTTONS && notify.data)
                Drop(b, i, *static_cast<const InvSlotDrop*>(notify.data));
            break;
        default: break;
    }
}

}  // namespace

uintptr_t InvBagsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        OnCreate(hdr);
        return FrameCallBaseProc(hdr, data, result);
    }
    InvBagsBar* b = Get(hdr);
    // After this the param is null, and the check below sends later messages to the base
    // procedure.
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete b;
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, data, result);
    }
    if (!b)
        return FrameCallBaseProc(hdr, data, result);
    const auto* inv = static_cast<const UiMsgInventory*>(data);
    switch (hdr->msgId) {
        case FRAME_MSG_GAMEPAD_SNAP:
            if (result)
                *static_cast<FrameId*>(result) = Button(*b, 0);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(*b, *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        case FRAME_MSG_KEY_REMAP_CHANGED: ShowKeyHints(*b); break;
        // The data is a bag slot number as a pointer value. The button of that slot gets the open
        // kind and the others their normal kind, so a number without a button, such as 21, clears
        // the selection.
        case INV_BAGS_MSG_SELECT: {
            const auto open = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            for (uint32_t i = 0; i < INV_BAGS_BUTTONS; ++i)
                FrameSendMsg(Button(*b, i), INV_SLOT_MSG_SET_KIND,
                             FrameWord(s_bagMap[i] == open ? INV_SLOT_KIND_OPEN_BAG : BUTTON_KINDS[i]), nullptr);
            return 0;
        }
        // Word 0 is the bag slot and word 1 the bag item. ButtonOf returns 5 for a slot without a
        // button, which would be past the end of bagItem.
        case UI_MSG_INVENTORY_BAG_ADDED:
            if (InvIsOwnInventory(inv) && ButtonOf(inv->word[0]) < INV_BAGS_BUTTONS) {
                const uint32_t i = ButtonOf(inv->word[0]);
                b->bagItem[i] = inv->word[1];
                Refresh(*b, i);
            }
            return 0;
        // Both bag slots need a button. The two entries are exchanged here, since the message's
        // first two words are the slots and not the items.
        case UI_MSG_INVENTORY_BAGS_SWAPPED:
            if (InvIsOwnInventory(inv) && ButtonOf(inv->word[0]) < INV_BAGS_BUTTONS && ButtonOf(inv->word[1]) < INV_BAGS_BUTTONS) {
                const uint32_t i = ButtonOf(inv->word[0]), j = ButtonOf(inv->word[1]);
                std::swap(b->bagItem[i], b->bagItem[j]);
                Refresh(*b, i);
                Refresh(*b, j);
            }
            return 0;
        case UI_MSG_INVENTORY_BAG_REMOVED:
            if (InvIsOwnInventory(inv) && ButtonOf(inv->word[0]) < INV_BAGS_BUTTONS) {
                const uint32_t i = ButtonOf(inv->word[0]);
                b->bagItem[i] = 0;
                Refresh(*b, i);
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
