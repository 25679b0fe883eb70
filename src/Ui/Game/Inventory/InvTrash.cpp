// The trash of the bags bar: see InvBags.h.
#include "Base/Os/Assert.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Inventory/InvBags.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Marketplace/MarpConfirmRemoval.h"
#include "Ui/UiArt.h"

namespace {

// Turns an item dropped on the trash into a request to destroy it, with a question in between.
// While a drag hovers, the trash answers INV_ANSWER_TRASH for what it can take; the drop applies
// the same test, then opens either the market's removal question or a confirmation box as a child.
// The trash keeps no pending item of its own: the id comes back with the child's positive answer,
// and only then is the item destroyed.
constexpr uint32_t ART_TRASH = 0x1A0F7;
constexpr uint32_t CONFIRM_STYLES = 0x289010;
constexpr uint32_t TEXT_OK = 23, TEXT_CANCEL = 24;
constexpr uint32_t BAG_SLOT_BACKPACK = 0;
constexpr uint32_t NAME_FLAGS_ALL = 255;

bool Accepts(uint32_t kind, uint32_t item) {
    if (!ItemCliValidate(item))
        return false;
    if (kind == INV_DRAG_ITEM)
        return true;
    if (kind != INV_DRAG_BAG)
        return false;
    // A bag passes only when it is empty and does not sit in bag slot 0: one in slot 2 with
    // occupied 0 is taken, the same bag with occupied 1 is not.
    uint32_t bagSlot = ITEM_BAG_SLOTS, occupied = 0;
    ItemCliGetBagInfo(item, &bagSlot, &occupied);
    return !occupied && bagSlot != BAG_SLOT_BACKPACK;
}

void Confirm(FrameId trash, uint32_t item) {
    // An earlier question goes first, so that the answer can only concern the item dropped last.
    FrameDestroyChildren(trash);
    const std::u16string name = ItemCliGetName(item, NAME_FLAGS_ALL, 0);
    const char16_t* text = TextEncode(INV_TRASH_TEXT_CONFIRM, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END);
    const FrameId box =
        FrameCreate(trash, CONFIRM_STYLES, INV_TRASH_CHILD_CONFIRM, GmMsgBoxProc, const_cast<char16_t*>(text), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN5_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_OK)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN2_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
    // The box carries the item id until its OK, when the notification handler reads it back.
    FrameSetUserData(box, item);
}

}  // namespace

uintptr_t InvTrashProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_DROP, 0);
            FrameSetGamepadFlags(hdr->frameId, FRAME_GAMEPAD_SNAP | FRAME_GAMEPAD_CANDIDATE, 0);
            break;
        case FRAME_MSG_PAINT:
            if (data)
                FrameAddContentArt(hdr->frameId, static_cast<const FramePaintMsg*>(data)->inner, UiArtName(ART_TRASH),
                                   Coord2f{32, 32}, Coord2f{0, 0}, Coord2f{32, 32}, 7, 0, 0, nullptr);
            break;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            const uint32_t item = InvDragGetItem(drop.type, drop.data);
            // A refused drag leaves the answer as it came in.
            if (drop.accepted && Accepts(drop.type, item))
                *drop.accepted = INV_ANSWER_TRASH;
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            const uint32_t item = InvDragGetItem(drop.type, drop.data);
            // A listed item asks about the market instead, and goes at its answer.
            if (Accepts(drop.type, item) &&
                !MarpConfirmRemovalOpen(hdr->frameId, INV_TRASH_CHILD_MARKET, item, 0, MARP_REMOVAL_DESTROY))
                Confirm(hdr->frameId, item);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            if (!notify || notify->frameId == hdr->frameId)
                return 0;
            // Stays 0 for a cancel or an unrelated notification, and then nothing is destroyed.
            // The two questions hand the item back differently: the box in its user data, the
            // market's question in the notification's data.
            uint32_t item = 0;
            if (notify->childCode == INV_TRASH_CHILD_CONFIRM && notify->notifyId == DLG_MSG_NOTIFY_OK)
                item = FrameGetUserData(notify->frameId);
            else if (notify->childCode == INV_TRASH_CHILD_MARKET && notify->notifyId == MARP_CONFIRM_NOTIFY_CONFIRM)
                item = FrameWordOf(notify->data);
            // Checked again, because the item can have gone while the question was open.
            if (item && ItemCliValidate(item))
                ItemCliDestroyItem(item);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
