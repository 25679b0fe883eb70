// The item slot: see InvSlot.h.
#include "Ui/Game/Inventory/InvSlot.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvSound.h"
#include "Ui/Game/Marketplace/MarpConfirmRemoval.h"
#include "Ui/UiArt.h"

namespace {

// Runs one item slot as a frame: the parent sets its item, kind and flags by messages, and the
// slot turns mouse moves into drags and decides what may be dropped on it. While a drag is above
// it, Answer works out a reply; the drop is then examined again by OnDrop, which either notifies
// the parent or acts on the items itself. Drops that use up an item may stop for a market question
// and resume from the pending fields. UpdateState passes the combined state to the item image
// class, which is added to the same frame. The background images are shared by the slots and
// counted.
constexpr uint32_t ART_BACKGROUNDS = 0x1A0F0;
constexpr uint32_t CURSOR_ACCEPT_ART = 0x1002472, CURSOR_REFUSE_ART = 0x10023FC, CURSOR_REFUSE_FILE = 0x10160DB;
constexpr uint32_t CURSOR_KIT_ART = 0x1A0F4, CURSOR_KIT_REFUSE_ART = 0x1A0F5;
constexpr uint32_t HAND_CURSOR = 1;
// MOUSE_DRAGGING can be set without MOUSE_PRESSED: a targeted drag starts from a message, not from
// a press.
constexpr uint32_t MOUSE_PRESSED = 0x1, MOUSE_DRAGGING = 0x2;
constexpr uint32_t TIMER_HOVER = 0;
constexpr uint32_t BAG_SLOT_EQUIPMENT_PACK = 4;

// Item flags and types the rules read.
constexpr uint32_t FLAG_UPGRADE_SLOT_A = 0x10000, FLAG_UPGRADE_SLOT_B = 0x100000;
constexpr uint32_t FLAG_COMPONENT_NEEDS_SLOT = 0x4000000, FLAG_TAKES_SPECIAL = 0x8000000;
constexpr uint32_t FLAG_NO_SALVAGE = 0x10000000, FLAG_SALVAGE_GUARDED = 0x1100, FLAG_SALVAGE_CONFIRM = 0x800000;
// FLAG_SALVAGE_ALLOWED is the union of the three component flags above (0x4000000, 0x100000 and
// 0x10000), and FLAG_SALVAGE_RARE also holds more than one bit. Both are tested for any bit, not
// for all of them.
constexpr uint32_t FLAG_SALVAGE_ALLOWED = 0x4110000, FLAG_SALVAGE_RARE = 0x420000;
constexpr uint32_t TYPES_NOT_SALVAGED[] = {3, 9, 18, 29, 31};
constexpr uint32_t TOOL_KIND_EXPERT = 3, TOOL_KIND_PERFECT = 6;
constexpr uint32_t ITEM_TYPE_DYE = 10;

struct InvSlot {
    FrameId frame = 0;
    uint32_t kind = INV_SLOT_KIND_NONE;
    // Where the button went down; OnMouseMove measures the drag distance from here.
    Coord2f pressPos{};
    // Cursor art of a targeted drag, 0 when there is none. EndDrag resets it, which the assertion
    // in OnTargetedDrag relies on.
    uint32_t dragOverlay = 0;
    uint32_t equipMask = 0;
    uint32_t item = 0;
    // The parent's INV_SLOT_ bits, except INV_SLOT_DRAGGING, which belongs to the slot itself.
    uint32_t flags = 0;
    uint32_t mouse = 0;
    // True while the drag above the slot gets any answer but a refusal, a bag button included.
    bool dragHover = false;
    bool marked = false;
    // The item the last drag-over would have moved here, or 0. The hover timer reads it later,
    // when no drag payload is at hand.
    uint32_t heldItem = 0;
    // A drop that takes an item away and waits for the market question: its kind and item.
    uint32_t pendingKind = 0, pendingDragged = 0;
};

// Created with the first slot and closed with the last, following s_slots.
HFrameImageList s_backgrounds;
uint32_t s_slots;

InvSlot* Get(const FrameMsgHdr* hdr) {
    return static_cast<InvSlot*>(*hdr->param);
}

void Notify(const InvSlot& s, uint32_t notifyId, void* data) {
    FrameNotifyParent(s.frame, notifyId, data, nullptr);
}

// The picture depends on flags, kind, item, dragHover and marked, so a change to any of them has
// to be followed by this call. The invalidation repaints the background as well, which the slot
// draws itself.
void UpdateState(const InvSlot& s) {
    const uint32_t state = InvSlotImageState(s.flags, s.kind, s.item == 0, s.dragHover, s.marked);
    FrameSendMsg(s.frame, GM_CTL_ITEM_MSG_SET_STYLE, FrameWord(state), nullptr);
    FrameInvalidate(s.frame);
}

void UpdateCursor(const InvSlot& s) {
    if (s.item)
        FrameSetCursor(s.frame, HAND_CURSOR);
    else
        FrameClearCursor(s.frame);
}

// True for a bag that sits in one of the bag slots. bagSlot starts at ITEM_BAG_SLOTS, the value
// for no slot, so a bag lying in the inventory as a plain item gives false.
bool IsBagButton(uint32_t item) {
    if (!item || ItemCliGetData(item).type != ITEM_TYPE_BAG)
        return false;
    uint32_t bagSlot = ITEM_BAG_SLOTS, occupied = 0;
    ItemCliGetBagInfo(item, &bagSlot, &occupied);
    return bagSlot != ITEM_BAG_SLOTS;
}

// The test for 0 comes first so that an empty slot cannot match a lookup that finds no pack.
bool IsEquipmentPack(uint32_t item) {
    return item && item == ItemCliInventoryGetBagItemId(BAG_SLOT_EQUIPMENT_PACK);
}

bool IsOwnDye(uint32_t item) {
    return ItemCliGetData(item).type == ITEM_TYPE_DYE && ItemCliHasPlayerInventory() &&
           ItemCliGetOwnerAgent(item) == ItemCliGetInventoryAgent();
}

// The equip case of the drag-over rule.
bool TakesAsEquip(const InvSlot& s, uint32_t item) {
    // The item must be equippable, share at least one bit with the slot's mask, and the slot must
    // not be locked. A mask of 0 therefore takes nothing.
    return ItemCliIsEquippable(item) && (ItemCliGetEquipSlotMask(item) & s.equipMask) && !(s.flags & INV_SLOT_LOCKED);
}

// Goes through the refusals first and then picks between the two accepting answers. The caller has
// made sure that the target exists and is not the kit itself.
uint32_t SalvageAnswer(uint32_t kit, uint32_t target) {
    const ItemCliData data = ItemCliGetData(target);
    if (data.flags & FLAG_NO_SALVAGE)
        return INV_ANSWER_REFUSE;
    for (uint32_t type : TYPES_NOT_SALVAGED)
        if (data.type == type)
            return INV_ANSWER_REFUSE;
    // ITEM_TYPES means no upgrade kind. An item that has one is an upgrade itself and is refused.
    if (ItemCliGetUpgradeKind(target) != ITEM_TYPES)
        return INV_ANSWER_REFUSE;
    const uint32_t toolKind = ItemCliGetToolKind(kit);
    // True when materials can be recovered: the target has a formula, the kit is not a perfect
    // one, and no guarding bit is set.
    const bool formula = ItemCliGetFormula(target) != ITEM_FORMULAS && toolKind != TOOL_KIND_PERFECT &&
                         !(data.flags & FLAG_SALVAGE_GUARDED);
    // With no materials to gain, the target needs at least one component bit and must not carry
    // FLAG_SALVAGE_CONFIRM.
    if (!formula && ((data.flags & FLAG_SALVAGE_CONFIRM) || !(data.flags & FLAG_SALVAGE_ALLOWED)))
        return INV_ANSWER_REFUSE;
    // An expert kit gets the second answer whenever it is accepted. Another kit gets it only for a
    // target that yields materials and has none of the allowed or rare bits.
    if (toolKind != TOOL_KIND_EXPERT && (!formula || (data.flags & (FLAG_SALVAGE_ALLOWED | FLAG_SALVAGE_RARE))))
        return INV_ANSWER_SALVAGE;
    return INV_ANSWER_SALVAGE_2;
}

// Decides without changing the slot. The held item is cleared first, so a refused drag does not
// leave the previous one behind for the hover timer.
uint32_t Answer(const InvSlot& s, uint32_t kind, const void* payload, uint32_t* held) {
    *held = 0;
    const uint32_t dragged = InvDragGetItem(kind, payload);
    const bool other = s.item && dragged != s.item;
    uint32_t answer = INV_ANSWER_REFUSE;
    // Relies on the kinds from INV_DRAG_UPGRADE to INV_DRAG_KIT being consecutive; a kind inserted
    // between them would count as targeted.
    const bool targeted =
        kind == INV_DRAG_ITEM || kind == INV_DRAG_BAG || (kind >= INV_DRAG_UPGRADE && kind <= INV_DRAG_KIT);
    // This is only the starting answer: the cases below may replace it, and those that do not
    // apply leave it standing. A dye held over a bag that cannot be dyed therefore still answers
    // as a bag button.
    if (targeted && IsBagButton(s.item))
        answer = INV_ANSWER_BAG_BUTTON;
    // An item that has vanished gets the answer reached so far. Paged items are exempt because
    // their payload holds no item id.
    if (targeted && kind != INV_DRAG_PAGED_ITEM && !ItemCliValidate(dragged))
        return answer;
    switch (kind) {
        case INV_DRAG_PAGED_ITEM:
            if (!s.item)
                answer = INV_ANSWER_MOVE;
            break;
        case INV_DRAG_ITEM:
            // Equipping is tried before moving. A move is refused for the slot's own item, and for
            // a worn item over an occupied slot with INV_SLOT_REFUSES_EQUIPPED; an empty slot with
            // that flag still takes it.
            if (TakesAsEquip(s, dragged)) {
                answer = INV_ANSWER_EQUIP;
            } else if ((s.flags & INV_SLOT_TAKES_ITEMS) && dragged != s.item &&
                       !(s.item && (s.flags & INV_SLOT_REFUSES_EQUIPPED) &&
                         ItemCliGetEquippedSlot(dragged) != ITEM_EQUIP_SLOTS)) {
                answer = INV_ANSWER_MOVE;
                *held = dragged;
            }
            // Comes last so that it overrides the answers above, the bag button's included: over
            // the equipment pack, anything that cannot be equipped is refused.
            if (IsEquipmentPack(s.item) && !ItemCliIsEquippable(dragged)) {
                answer = INV_ANSWER_REFUSE;
                *held = 0;
            }
            break;
        case INV_DRAG_BAG: {
            if (dragged == s.item)
                break;
            uint32_t bagSlot = ITEM_BAG_SLOTS, occupied = 0;
            ItemCliGetBagInfo(dragged, &bagSlot, &occupied);
            // One bag can fall under either flag depending on its contents: with three items
            // inside it needs INV_SLOT_TAKES_FULL_BAGS, with none INV_SLOT_TAKES_EMPTY_BAGS.
            const uint32_t takes = occupied ? INV_SLOT_TAKES_FULL_BAGS : INV_SLOT_TAKES_EMPTY_BAGS;
            if (s.flags & takes) {
                answer = INV_ANSWER_MOVE;
                *held = dragged;
            }
            if (IsEquipmentPack(s.item) && !ItemCliIsEquippable(dragged)) {
                answer = INV_ANSWER_REFUSE;
                *held = 0;
            }
            break;
        }
        case INV_DRAG_UPGRADE:
            // A component with FLAG_COMPONENT_NEEDS_SLOT has a second condition to meet: the
            // target must carry FLAG_TAKES_SPECIAL.
            if (other && ItemCliCanApplyComponent(s.item, dragged) &&
                (!(ItemCliGetData(dragged).flags & FLAG_COMPONENT_NEEDS_SLOT) ||
                 (ItemCliGetData(s.item).flags & FLAG_TAKES_SPECIAL)))
                answer = INV_ANSWER_UPGRADE;
            break;
        case INV_DRAG_DYE:
            // A dye over another dye is taken too: the drop mixes the two.
            if (other && (GmItemIsDyeable(s.item) || IsOwnDye(s.item)))
                answer = INV_ANSWER_DYE;
            break;
        case INV_DRAG_TOOL:
            if (other)
                answer = INV_ANSWER_TOOL;
            break;
        case INV_DRAG_KIT:
            if (other)
                answer = SalvageAnswer(dragged, s.item);
            break;
        default: break;
    }
    return answer;
}

// Serves both the normal end of a drag and the one forced when the dragged item is removed.
void EndDrag(InvSlot& s) {
    s.flags &= ~INV_SLOT_DRAGGING;
    // The release that ended the drag went to the drag, not to the slot: the press ends too.
    s.mouse = 0;
    s.dragOverlay = 0;
    UpdateState(s);
    FrameCloseDragFrame();
    // OnDragMove has replaced the cursor during the drag, so the one that fits the slot's item is
    // restored.
    UpdateCursor(s);
}

void OnMouseMove(InvSlot& s, const FrameMouseMsg& mouse) {
    // Once dragging, further moves stop here, so one press begins at most one drag.
    if (!(s.mouse & MOUSE_PRESSED) || (s.mouse & MOUSE_DRAGGING))
        return;
    const float dx = mouse.x - s.pressPos.x, dy = mouse.y - s.pressPos.y;
    // The comparison uses squares to avoid a root: a move of 3 by 4 is a distance of 5 and is
    // compared as 25 with the squared threshold.
    if (dx * dx + dy * dy < INV_SLOT_DRAG_START * INV_SLOT_DRAG_START || !s.item || (s.flags & INV_SLOT_LOCKED))
        return;
    GmCtlItemImageParam image{42, 0, s.item, 0};
    // The offset is half the picture's size, 39 by 48, which centres the picture on the pointer.
    FrameCreateDragFrame(0, GmCtlItemImageProc, &image, Coord2f{39, 48}, Coord2f{19.5f, 24});
    const uint32_t kind = ItemCliGetData(s.item).type == ITEM_TYPE_BAG ? INV_DRAG_BAG : INV_DRAG_ITEM;
    // The drag bits are set before FrameDragBegin, so anything the drag sends back already finds
    // the slot in its dragging state.
    s.mouse |= MOUSE_DRAGGING;
    s.flags |= INV_SLOT_DRAGGING;
    UpdateState(s);
    const InvDragItem payload{kind, s.item};
    FrameDragBegin(s.frame, 0, 0, kind, &payload, sizeof payload);
}

// Starts a drag at the parent's request. It creates no drag picture: the cursor art from the
// message shows what is being carried.
void OnTargetedDrag(InvSlot& s, const InvSlotTargetedDrag& drag) {
    ASSERTMSG(!s.dragOverlay, "!m_dragOverlayTexture");
    s.dragOverlay = drag.cursorArt;
    s.flags |= INV_SLOT_DRAGGING;
    s.mouse |= MOUSE_DRAGGING;
    UpdateState(s);
    const InvDragItem payload{drag.kind, s.item};
    FrameDragBegin(s.frame, 0, 1, drag.kind, &payload, sizeof payload);
}

// Runs in the slot the drag started from. drag.accepted holds the target's answer, and the cursor
// is chosen from it.
void OnDragMove(InvSlot& s, const FrameDragMsg& drag) {
    switch (drag.type) {
        case INV_DRAG_ITEM:
        case INV_DRAG_BAG:
            // A bag button's answer is not zero, but dropping there does nothing, so it gets the
            // refusing cursor.
            if (drag.accepted && drag.accepted != INV_ANSWER_BAG_BUTTON) {
                FrameSetCursorArt(s.frame, UiArtName(CURSOR_ACCEPT_ART), Coord2u{0, 0});
            } else {
                FrameSetCursorArt(s.frame, UiArtName(CURSOR_REFUSE_ART), Coord2u{0, 0});
                FrameSetCursorFile(s.frame, UiArtName(CURSOR_REFUSE_FILE));
            }
            break;
        case INV_DRAG_UPGRADE:
        case INV_DRAG_DYE:
        case INV_DRAG_TOOL:
        case INV_DRAG_TYPE_21:
            if (s.dragOverlay)
                FrameSetCursorArt(s.frame, UiArtName(s.dragOverlay), Coord2u{0, 0});
            break;
        case INV_DRAG_KIT:
            FrameSetCursorArt(s.frame,
                              UiArtName(drag.accepted == INV_ANSWER_SALVAGE ? CURSOR_KIT_ART : CURSOR_KIT_REFUSE_ART),
                              Coord2u{0, 0});
            break;
        default: ASSERTMSG(false, "No valid case for switch variable 'msg.code'");
    }
}

// The drops that take an item away: a component built in, a dye poured, an item salvaged.
void RunRemoval(InvSlot& s, uint32_t kind, uint32_t dragged) {
    if (!ItemCliValidate(dragged) || !s.item || !ItemCliValidate(s.item))
        return;  // gone while the question stood
    switch (kind) {
        case INV_DRAG_UPGRADE: InvSlotRequestUpgrade(dragged, s.item); break;
        case INV_DRAG_DYE:
            // A type without an equipment slot, such as another dye, is dyed at once with this
            // single dye. For wearable types only a request is broadcast, and no dye is used here.
            if (ItemCliTypeGetEquipSlot(ItemCliGetData(s.item).type) == ITEM_EQUIP_SLOTS) {
                ItemCliDyeItem(s.item, 1, &dragged);
                InvPlaySound(INV_SOUND_DYE);
            } else {
                GmViewDyeRequest request{dragged, s.item};
                FrameBroadcast(UI_MSG_ITEM_DYE_REQUEST, &request, nullptr);
            }
            break;
        case INV_DRAG_KIT: {
            // Broadcast before the salvage is requested, so listeners know the kit and its target
            // by the time an answer can arrive.
            GmViewKitUsed used{dragged, s.item};
            FrameBroadcast(UI_MSG_ITEM_KIT_USED, &used, nullptr);
            // The agent passed is the owner of the item being salvaged, not the kit's.
            ItemCliSalvage(ItemCliGetOwnerAgent(s.item), dragged, s.item);
            InvPlaySound(INV_SOUND_TOOL);
            break;
        }
        default: break;
    }
}

// An item listed on the market asks first; the slot keeps the drop until the answer.
void AskOrRun(InvSlot& s, uint32_t kind, uint32_t dragged, uint32_t removed, uint32_t reason) {
    // The item asked about is the one that will disappear: the dragged one for an upgrade or a
    // dye, the slot's own for a salvage. If no question opens, the drop is carried out at once.
    if (MarpConfirmRemovalOpen(s.frame, INV_SLOT_CHILD_MARKET, removed, 0, reason)) {
        s.pendingKind = kind;
        s.pendingDragged = dragged;
        return;
    }
    RunRemoval(s, kind, dragged);
}

void OnDrop(InvSlot& s, const FrameDropMsg& drop) {
    // A bag button reacts to hovering, not to drops, so the drop ends here.
    if (drop.accepted && *drop.accepted == INV_ANSWER_BAG_BUTTON)
        return;
    const uint32_t dragged = InvDragGetItem(drop.type, drop.data);
    // Stricter than the same test in Answer: the slot's item is validated again at the moment of
    // the drop.
    const bool other = s.item && dragged != s.item && ItemCliValidate(s.item);
    // Bit 0x4 of the modifiers is handed to the parent as the record's second value.
    const uint32_t ask = (drop.modifiers & 0x4) ? 1 : 0;
    switch (drop.type) {
        case INV_DRAG_PAGED_ITEM: Notify(s, INV_SLOT_NOTIFY_PAGED_DROP, const_cast<void*>(drop.data)); break;
        case INV_DRAG_ITEM:
            if (!ItemCliValidate(dragged))
                break;
            // Tried in the same order as in Answer, so an item shown as equippable is equipped,
            // not moved. The parent gets the bare item id here but a record for a move.
            if (TakesAsEquip(s, dragged)) {
                Notify(s, INV_SLOT_NOTIFY_EQUIP, FrameWord(dragged));
            } else if (s.flags & INV_SLOT_TAKES_ITEMS) {
                // The record lives on the stack, so the parent must read it during the
                // notification and not keep the pointer.
                InvSlotDrop record{dragged, ask};
                Notify(s, INV_SLOT_NOTIFY_DROPPED, &record);
            }
            break;
        case INV_DRAG_BAG: {
            InvSlotDrop record{dragged, ask};
            Notify(s, INV_SLOT_NOTIFY_DROPPED, &record);
            break;
        }
        case INV_DRAG_UPGRADE:
            if (other)
                AskOrRun(s, drop.type, dragged, dragged, MARP_REMOVAL_UPGRADE);
            break;
        case INV_DRAG_DYE:
            if (other)
                AskOrRun(s, drop.type, dragged, dragged, MARP_REMOVAL_DYE);
            break;
        case INV_DRAG_TOOL:
            if (other) {
                // Applied without a market question, unlike the upgrade, dye and kit drops.
                ItemCliApplyItem(dragged, s.item);
                InvPlaySound(INV_SOUND_TOOL);
            }
            break;
        case INV_DRAG_KIT:
            if (other)
                AskOrRun(s, drop.type, dragged, s.item, MARP_REMOVAL_SALVAGE);
            break;
        default: break;
    }
    s.dragHover = false;
    UpdateState(s);
}

void OnCreate(const FrameMsgHdr* hdr) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    // The count is compared before it grows, so only the first slot loads the images.
    if (s_slots++ == 0)
        s_backgrounds = FrameImageListCreateFromArt(0, 7, 18, Coord2u{52, 64}, Coord2u{512, 256},
                                                    UiArtName(ART_BACKGROUNDS), INV_SLOT_BACKGROUNDS);
    auto* s = new InvSlot;
    s->frame = hdr->frameId;
    *hdr->param = s;
    // Without this broadcast a slot would not learn that the item it is dragging has been removed.
    FrameRegisterBroadcast(hdr->frameId, UI_MSG_INVENTORY_ITEM_REMOVED);
    FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_DROP, 0);
    FrameSetGamepadFlags(hdr->frameId, FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_CANDIDATE | FRAME_GAMEPAD_SNAP, 0);
    FrameAddClass(hdr->frameId, GmCtlItemImageProc, 0);
    // Has to follow FrameAddClass, because the style message it sends is meant for the image class
    // added there.
    UpdateState(*s);
}

}  // namespace

// Gives false for a null message or when the player has no inventory, before any owner is
// compared.
bool InvIsOwnInventory(const UiMsgInventory* msg) {
    return msg && ItemCliHasPlayerInventory() && msg->owner == ItemCliGetInventoryAgent();
}

// Paged items and gold carry other payloads and give 0, as do null data. Any other kind must carry
// an InvDragItem, because the cast does not check.
uint32_t InvDragGetItem(uint32_t kind, const void* data) {
    return kind == INV_DRAG_PAGED_ITEM || kind == INV_DRAG_GOLD || !data ? 0
                                                                          : static_cast<const InvDragItem*>(data)->item;
}

uint32_t InvSlotImageState(uint32_t flags, uint32_t kind, bool empty, bool hover, bool marked) {
    // Moves flag bits 5 and 6 to state bits 6 and 7 and drops the rest: 0x20 becomes 0x40, and
    // 0x60 becomes 0xC0. The values added below use other bits, so the additions cannot carry.
    uint32_t state = ((flags >> 5) << 6) & 0xff;
    if (flags & INV_SLOT_SHOWN_20)
        state += 0x20;
    if (hover || (flags & INV_SLOT_HIGHLIGHTED))
        state += 0x800;
    if ((flags & INV_SLOT_DRAGGING) || marked)
        state += 0x1000;
    if (flags & INV_SLOT_WEAPON)
        state += 0x100;
    // A dragged or marked slot gets none of these low values. Otherwise dimmed wins over a bag
    // kind, which wins over empty: an empty slot with a kind and no flags gives 1, and 0x801 while
    // hovered.
    if (!(state & 0x1000)) {
        if (flags & INV_SLOT_DIMMED)
            state += 6;
        else if (kind == INV_SLOT_KIND_OPEN_BAG || kind == INV_SLOT_KIND_OCCUPIED)
            state += 3;
        else if (empty && kind != INV_SLOT_KIND_NONE)
            state += 1;
    }
    return state;
}

void InvSlotRequestUpgrade(uint32_t component, uint32_t target) {
    const uint32_t flags = ItemCliGetData(component).flags;
    // The first matching flag decides, so a component with both slot flags (0x110000) gets mode 0;
    // one with none of the three gets mode 3.
    const uint32_t mode = (flags & FLAG_UPGRADE_SLOT_A) ? 0 : (flags & FLAG_UPGRADE_SLOT_B) ? 1
                          : (flags & FLAG_COMPONENT_NEEDS_SLOT) ? 2 : 3;
    InvPlaySound(InvUpgradeSound(ItemCliGetUpgradeKind(component), mode));
    GmViewUpgradeRequest request{0, mode, target, component};
    FrameBroadcast(UI_MSG_ITEM_UPGRADE_REQUEST, &request, nullptr);
}

uintptr_t InvSlotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Adding the item image moves the class records: hdr->param is not read after it.
            OnCreate(hdr);
            return 0;
        case FRAME_MSG_DESTROY:
            // The param is nulled at once, so Get finds nothing after the switch and the destroy
            // message still goes on to the base procedure.
            delete Get(hdr);
            *hdr->param = nullptr;
            if (--s_slots == 0) {
                HandleCloseSafe(s_backgrounds);
                s_backgrounds = nullptr;
            }
            break;
        default: break;
    }
    InvSlot* s = Get(hdr);
    if (!s)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const bool dimmed = s->flags & INV_SLOT_DIMMED;
            // The background appears behind an empty slot or one of the two bag kinds; any other
            // item stands without it. The kind is also the image index, which is why its range is
            // checked below.
            const bool shows = !s->item || s->kind == INV_SLOT_KIND_OPEN_BAG || s->kind == INV_SLOT_KIND_OCCUPIED;
            if (!(s->flags & INV_SLOT_DRAGGING) && !s->marked && !dimmed && shows && s->kind != INV_SLOT_KIND_NONE &&
                s->kind < INV_SLOT_BACKGROUNDS && s_backgrounds && data)
                FrameAddContentImage(hdr->frameId, static_cast<const FramePaintMsg*>(data)->inner, s_backgrounds,
                                     s->kind, 0, nullptr);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            if (mouse.button != 0)
                return 0;
            // A double click does not set MOUSE_PRESSED, so the release that follows it is not
            // reported as a click.
            if (mouse.flags & 1) {
                if (s->item) {
                    Coord2f point{};
                    // The parent receives the point in its own coordinates, not in the slot's.
                    FrameMapPoint(&point, s->frame, Coord2f{mouse.x, mouse.y}, FrameGetParent(s->frame));
                    Notify(*s, INV_SLOT_NOTIFY_DOUBLE_CLICK, &point);
                }
                return 0;
            }
            s->pressPos = {mouse.x, mouse.y};
            s->mouse |= MOUSE_PRESSED;
            return 0;
        }
        case FRAME_MSG_MOUSE_MOVE: OnMouseMove(*s, *static_cast<const FrameMouseMsg*>(data)); return 0;
        case FRAME_MSG_MOUSE_UP: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            if (mouse.button != 0)
                return 0;
            // A click needs a press that began on this slot and did not turn into a drag. The
            // pressed bit is cleared below whether or not it was one.
            if (mouse.direct && (s->mouse & MOUSE_PRESSED) && !(s->mouse & MOUSE_DRAGGING)) {
                Coord2f point{};
                FrameMapPoint(&point, s->frame, Coord2f{mouse.x, mouse.y}, FrameGetParent(s->frame));
                Notify(*s, INV_SLOT_NOTIFY_CLICK, &point);
            }
            s->mouse &= ~MOUSE_PRESSED;
            return 0;
        }
        case INV_SLOT_MSG_TARGETED_DRAG: OnTargetedDrag(*s, *static_cast<const InvSlotTargetedDrag*>(data)); return 0;
        case FRAME_MSG_DRAG_END:
            // The slot is back at rest before the parent hears of it, so the parent can set a new
            // item or flags from the notification.
            EndDrag(*s);
            Notify(*s, INV_SLOT_NOTIFY_DRAG_ENDED, nullptr);
            return 0;
        case FRAME_MSG_DRAG_MOVE: OnDragMove(*s, *static_cast<const FrameDragMsg*>(data)); return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            const uint32_t answer = Answer(*s, drop.type, drop.data, &s->heldItem);
            if (drop.accepted)
                *drop.accepted = answer;
            const bool hover = answer != INV_ANSWER_REFUSE;
            // The picture is updated only when the hover state flips, not on each drag-over
            // message.
            if (hover != s->dragHover) {
                s->dragHover = hover;
                UpdateState(*s);
            }
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            // A value other than 0 means the drag has come over the slot and starts the hover
            // timer; 0 means it has left, which stops the timer and removes the highlight.
            if (FrameWordOf(data)) {
                FrameSetTimer(s->frame, TIMER_HOVER, INV_SLOT_HOVER_SECONDS);
            } else {
                FrameKillTimer(s->frame, TIMER_HOVER);
                s->dragHover = false;
                UpdateState(*s);
            }
            return 0;
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_HOVER) {
                // The equipment pack reports a hover only while an item that can be equipped is
                // held over it. That item is validated again because time has passed since the
                // drag-over.
                if (IsEquipmentPack(s->item) && !(s->heldItem && ItemCliValidate(s->heldItem) &&
                                                  ItemCliIsEquippable(s->heldItem)))
                    return 0;
                Notify(*s, INV_SLOT_NOTIFY_HOVERED, FrameWord(s->item));
            }
            return 0;
        case FRAME_MSG_DROP: OnDrop(*s, *static_cast<const FrameDropMsg*>(data)); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.frameId == s->frame || n.childCode != INV_SLOT_CHILD_MARKET ||
                (n.notifyId != MARP_CONFIRM_NOTIFY_CONFIRM && n.notifyId != MARP_CONFIRM_NOTIFY_CANCEL))
                break;
            // The pending drop is copied and cleared before it runs, so a cancelled or finished
            // one cannot be carried out a second time.
            const uint32_t kind = s->pendingKind, dragged = s->pendingDragged;
            s->pendingKind = s->pendingDragged = 0;
            if (n.notifyId == MARP_CONFIRM_NOTIFY_CONFIRM)
                RunRemoval(*s, kind, dragged);
            return 0;
        }
        case INV_SLOT_MSG_SET_KIND:
            s->kind = FrameWordOf(data);
            UpdateState(*s);
            return 0;
        // Needs no picture update: the mask affects only which drops are taken.
        case INV_SLOT_MSG_SET_EQUIP_MASK: s->equipMask = FrameWordOf(data); return 0;
        case INV_SLOT_MSG_SET_FLAGS:
            // The parent's value replaces all bits but INV_SLOT_DRAGGING, which keeps the slot's
            // own value. Flags set in mid-drag thus neither end the drag nor start one.
            s->flags = (FrameWordOf(data) & ~INV_SLOT_DRAGGING) | (s->flags & INV_SLOT_DRAGGING);
            UpdateState(*s);
            return 0;
        case INV_SLOT_MSG_SET_KEY: FrameSendMsg(s->frame, GM_CTL_ITEM_MSG_SET_HOTKEY, data, nullptr); return 0;
        case INV_SLOT_MSG_SET_ITEM: {
            const uint32_t item = FrameWordOf(data);
            // Setting the same item again changes nothing and keeps its mark.
            if (item == s->item)
                return 0;
            s->item = item;
            GmCtlItemSet set{0, item, GM_CTL_ITEM_TYPE_ITEM};
            FrameSendMsg(s->frame, GM_CTL_ITEM_MSG_SET_ITEM, &set, nullptr);
            // The mark belonged to the previous item.
            s->marked = false;
            UpdateState(*s);
            UpdateCursor(*s);
            return 0;
        }
        case INV_SLOT_MSG_SET_MARKED:
            s->marked = FrameWordOf(data) != 0;
            UpdateState(*s);
            return 0;
        case UI_MSG_INVENTORY_ITEM_REMOVED:
            // Matters only while this slot's own item is being dragged: the slot is reset first
            // and the drag cancelled after. The message then still goes on to the base procedure.
            if (data && static_cast<const UiMsgInventory*>(data)->word[0] == s->item && (s->mouse & MOUSE_DRAGGING)) {
                EndDrag(*s);
                FrameDragCancel();
            }
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
