// The auxiliary bag window: see InvAux.h.
#include "Ui/Game/Inventory/InvAux.h"

#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace {

constexpr uint32_t TEXT_ACCEPT_ALL = 803, BUTTON_STYLES = 0x40000;
constexpr uint32_t SLOT_FLAGS = INV_SLOT_SHOWN_20;  // shown only: the slots take no drops

struct InvAuxWindow {
    // Items still waiting. Reaching 0 closes the window, and the button works only above 0.
    uint32_t remaining = 0;
    FrameId frame = 0;
    // Item ids by slot position. A removed item becomes 0 and the vector keeps its length, so
    // positions and child codes stay matched.
    std::vector<uint32_t> items;
};

// Child code 0 is the button, so item 0 sits at code 1.
FrameId Slot(const InvAuxWindow& w, size_t index) {
    return FrameGetChild(w.frame, static_cast<int32_t>(index) + INV_AUX_CHILD_FIRST_SLOT);
}

// Sends the slot its current item and then the display flags; an id of 0 empties it.
void UpdateSlot(const InvAuxWindow& w, size_t index) {
    FrameSendMsg(Slot(w, index), INV_SLOT_MSG_SET_ITEM, FrameWord(w.items[index]), nullptr);
    FrameSendMsg(Slot(w, index), INV_SLOT_MSG_SET_FLAGS, FrameWord(SLOT_FLAGS), nullptr);
}

void OnCreate(InvAuxWindow& w) {
    FrameCreate(w.frame, BUTTON_STYLES, INV_AUX_CHILD_ACCEPT, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT_ALL)), u"AcceptAll");
    // Without the bag the list stays empty and the count 0, so no slots are made and the button
    // has no effect.
    if (ItemCliHasPlayerInventory() && ItemCliInventoryGetBagId(INV_BAG_SLOT_AUX)) {
        w.remaining = ItemCliInventoryGetBagOccupied(INV_BAG_SLOT_AUX);
        ItemCliInventoryGetBagItems(INV_BAG_SLOT_AUX, &w.items);
    }
    for (size_t i = 0; i < w.items.size(); ++i) {
        FrameCreate(w.frame, 0, static_cast<int32_t>(i) + INV_AUX_CHILD_FIRST_SLOT, InvSlotProc, nullptr, nullptr);
        UpdateSlot(w, i);
    }
    FrameApplyForm(w.frame, u"Inventory-Aux");
    // Only removals are followed; the set of slots is fixed at creation.
    FrameRegisterBroadcast(w.frame, UI_MSG_INVENTORY_ITEM_REMOVED);
}

// Fills rows of four from the bottom edge upwards. Item 5 lands in column 1 of the second row: x
// is 41, and y is 50 above the bottom row.
void Layout(const InvAuxWindow& w, float height) {
    for (size_t i = 0; i < w.items.size(); ++i) {
        const float x = INV_AUX_PITCH_X * static_cast<float>(i % INV_AUX_COLUMNS);
        const float y = height - INV_BAG_SLOT_H - INV_AUX_PITCH_Y * static_cast<float>(i / INV_AUX_COLUMNS);
        FrameSetRect(Slot(w, i), Coord2f{x, y}, Coord2f{INV_BAG_SLOT_W, INV_BAG_SLOT_H});
    }
}

}  // namespace

uintptr_t InvAuxiliaryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    auto* w = static_cast<InvAuxWindow*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            w = new InvAuxWindow;
            *hdr->param = w;
            w->frame = hdr->frameId;
            OnCreate(*w);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            delete w;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!w)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            // The count is checked so that a click with nothing left sends no request.
            if (notify.frameId != w->frame && notify.childCode == INV_AUX_CHILD_ACCEPT &&
                notify.notifyId == CTL_BTN_NOTIFY_CLICKED && w->remaining > 0)
                ItemCliOpenSpecialBag(INV_BAG_SLOT_AUX);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            // The base lays out first, so the slot positions set afterwards are the ones that
            // last.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            Layout(*w, static_cast<const FrameLayoutMsg*>(data)->height);
            return answer;
        }
        case UI_MSG_INVENTORY_ITEM_REMOVED: {
            const auto* inv = static_cast<const UiMsgInventory*>(data);
            // word[1] is the bag slot and word[0] the item; removals from other bags don't concern
            // this window.
            if (!InvIsOwnInventory(inv) || inv->word[1] != INV_BAG_SLOT_AUX)
                return 0;
            for (size_t i = 0; i < w->items.size(); ++i)
                if (w->items[i] && w->items[i] == inv->word[0]) {
                    w->items[i] = 0;
                    UpdateSlot(*w, i);
                    // Guards the unsigned count against wrapping below 0.
                    if (w->remaining > 0)
                        --w->remaining;
                }
            // Must stay the last use of w, because destroying the frame leads to
            // FRAME_MSG_DESTROY, which deletes it. A window that opened empty also closes here, at
            // the first removal from this bag.
            if (w->remaining == 0)
                FrameDestroy(w->frame);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
