/*
 * Turns item gestures (equip, unequip, move, split) into client requests, and runs the dialog that
 * asks how much of a stack to take. Requests branch on who is involved: the controlled player and
 * active heroes use separate calls, and an agent that is neither ends in an assert. Moving a worn
 * item goes through the same unequip path as a direct unequip, after its owner is found from the
 * inventory id. The dialog keeps its count between empty and the stack's current quantity, follows
 * item broadcasts while open, and hands the chosen count to its parent before closing.
 */
#include "Ui/Game/GmItemHelpers.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/UiArt.h"

#include <cstdlib>

namespace {

// Bits 0 and 1 are weapon slots, bits 2 to 8 armor. The sets do not overlap, but both tests below
// ask for any shared bit, so a mask such as 0x6 passes as weapon and as armor.
constexpr uint32_t ARMOR_MASK = 0x1fc, WEAPON_MASK = 0x3;
constexpr uint32_t ITEM_FLAG_UNDYEABLE = 0x200, ITEM_TYPE_DYE = 10;
constexpr uint32_t SOUND_EQUIP = 91608, SOUND_UNEQUIP = 91625;

void PlaySound(uint32_t fileId) {
    const GmViewOps* ops = GmViewGetOps();
    if (ops && ops->playSound)
        ops->playSound(fileId, 0);
}

// The active hero that agent is (null when none).
const CharHeroActive* Hero(uint32_t agentId) {
    return CharCliHeroFindAgent(agentId);
}

// The zero test keeps "no agent" from matching when no agent is controlled and the getter also
// returns 0.
bool IsPlayer(uint32_t agentId) {
    return agentId && agentId == CharCliAgentGetControlled();
}

// Shared by GmItemMove and GmItemUnequip. The source must be the controlled player or an active
// hero; the sound starts before that is decided.
void Unequip(uint32_t sourceAgentId, uint32_t equipmentSlot, uint32_t targetBag, uint32_t targetSlot) {
    PlaySound(SOUND_UNEQUIP);
    // Callers pass a bag index, while both unequip requests take the id of the bag at that index,
    // so it is translated once here.
    const uint32_t bagId = ItemCliInventoryGetBagId(static_cast<int32_t>(targetBag));
    if (IsPlayer(sourceAgentId))
        CharCliUnequipItem(equipmentSlot, bagId, targetSlot);
    else if (Hero(sourceAgentId))
        CharCliHeroUnequipItem(sourceAgentId, equipmentSlot, bagId, targetSlot);
    else
        ASSERTMSG(false, "");
}

}  // namespace

bool GmItemIsArmorMask(uint32_t equipMask) {
    ASSERTMSG(equipMask == (equipMask & EQUIP_MASK_ALL), "equipMask == (equipMask & EQUIP_MASK_ALL)");
    return (equipMask & ARMOR_MASK) != 0;
}

bool GmItemIsWeaponMask(uint32_t equipMask) {
    ASSERTMSG(equipMask == (equipMask & EQUIP_MASK_ALL), "equipMask == (equipMask & EQUIP_MASK_ALL)");
    return (equipMask & WEAPON_MASK) != 0;
}

// Maps an inventory id back to the agent wearing or carrying its items, the reverse of
// GmItemGetInventory. Returns 0 when neither the player nor an active hero has that inventory.
uint32_t GmItemGetInventoryAgent(uint32_t inventoryId) {
    ASSERTMSG(inventoryId, "inventoryId");
    // Despite its name, ItemCliGetInventoryAgent is used here as an inventory id: it is compared
    // with one, and the agent is fetched separately.
    if (ItemCliHasPlayerInventory() && inventoryId == ItemCliGetInventoryAgent())
        return CharCliAgentGetControlled();
    // The enumeration keeps its position in this variable, so it must start at 0 and live across
    // the whole loop.
    uint32_t iterator = 0;
    while (const CharHeroActive* hero = CharCliHeroEnumActive(&iterator))
        if (hero->inventoryId == inventoryId)
            return hero->agent;
    return 0;
}

// Returns 0 for a player without an inventory and for an agent that is no active hero, so callers
// must check before using the id.
uint32_t GmItemGetInventory(uint32_t agentId) {
    ASSERTMSG(agentId, "agentId");
    if (IsPlayer(agentId))
        return ItemCliHasPlayerInventory() ? ItemCliGetInventoryAgent() : 0;
    const CharHeroActive* hero = Hero(agentId);
    return hero ? hero->inventoryId : 0;
}

bool GmItemIsDyeable(uint32_t itemId) {
    const ItemCliData data = ItemCliGetData(itemId);
    // The inventory check comes before the owner comparison, so the player's inventory id is read
    // only when there is one. An item in a hero's inventory fails the comparison and counts as not
    // dyeable.
    return !(data.flags & ITEM_FLAG_UNDYEABLE) && data.type != ITEM_TYPE_DYE && ItemCliHasPlayerInventory() &&
           ItemCliGetOwnerAgent(itemId) == ItemCliGetInventoryAgent();
}

void GmItemEquipOnAgent(uint32_t sourceItemId, uint32_t targetAgentId) {
    ASSERTMSG(sourceItemId, "sourceItemId");
    ASSERTMSG(targetAgentId, "targetAgentId");
    // Checked before the sound, so an item that vanished during the gesture gives neither sound
    // nor request.
    if (!ItemCliValidate(sourceItemId)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmItemEquipOnAgent: item %u is gone; nothing sent", sourceItemId);
        return;
    }
    PlaySound(SOUND_EQUIP);
    if (IsPlayer(targetAgentId))
        CharCliEquipItem(sourceItemId);
    else if (Hero(targetAgentId))
        CharCliHeroEquipItem(targetAgentId, sourceItemId);
    else
        ASSERTMSG(false, "");
}

// Picks one of four requests from the item's state: place a bag, move a whole stack, split a
// stack, or unequip. targetBag is a bag index, not an id.
void GmItemMove(uint32_t sourceItemId, uint32_t quantity, uint32_t targetBag, uint32_t targetSlot) {
    ASSERTMSG(sourceItemId, "sourceItemId");
    // The server may have taken the item away between the gesture and now.
    if (!ItemCliValidate(sourceItemId)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmItemMove: item %u is gone; nothing sent", sourceItemId);
        return;
    }
    ASSERTMSG(quantity, "quantity");
    ASSERTMSG(targetBag < ITEM_BAG_SLOTS, "targetBag < ITEM_BAG_SLOTS");
    // ITEM_BAG_SLOTS is one past the last valid index and serves as "not a placed bag"; the value
    // stays when ItemCliGetBagInfo does not fill in a slot.
    uint32_t bagSlot = ITEM_BAG_SLOTS, occupied = 0;
    ItemCliGetBagInfo(sourceItemId, &bagSlot, &occupied);
    const bool placedBag = bagSlot != ITEM_BAG_SLOTS;
    if (placedBag && occupied)
        return;  // a bag with contents is never moved
    const uint32_t equipmentSlot = ItemCliGetEquippedSlot(sourceItemId);
    const uint32_t sourceQuantityTotal = ItemCliGetQuantity(sourceItemId);
    const int32_t bag = static_cast<int32_t>(targetBag);
    // ITEM_EQUIP_SLOTS likewise means "not worn". For a loose stack of 20, quantity 20 sends a
    // move and quantity 5 sends a split; a placed bag ignores the quantity.
    if (equipmentSlot == ITEM_EQUIP_SLOTS) {
        if (placedBag)
            ItemCliPlaceBag(sourceItemId, targetBag, targetSlot);
        else if (quantity == sourceQuantityTotal)
            ItemCliMoveItem(sourceItemId, bag, targetSlot);
        else
            ItemCliSplitStack(sourceItemId, quantity, bag, targetSlot);
        return;
    }
    // A worn item can only come off whole, since the unequip requests carry no quantity.
    ASSERTMSG(quantity == sourceQuantityTotal, "quantity == sourceQuantityTotal");
    // The owner value is an inventory id, so it has to be mapped to an agent before Unequip can
    // tell player from hero.
    const uint32_t inventoryId = ItemCliGetOwnerAgent(sourceItemId);
    ASSERTMSG(inventoryId, "inventoryId");
    const uint32_t sourceAgentId = GmItemGetInventoryAgent(inventoryId);
    ASSERTMSG(sourceAgentId, "sourceAgentId");
    Unequip(sourceAgentId, equipmentSlot, targetBag, targetSlot);
}

void GmItemUnequip(uint32_t sourceAgentId, uint32_t equipmentSlot, uint32_t targetBag, uint32_t targetSlot) {
    ASSERTMSG(sourceAgentId, "sourceAgentId");
    Unequip(sourceAgentId, equipmentSlot, targetBag, targetSlot);
}

// An accepted drop sets just the cursor art, a refused one sets art and a cursor file. The ids are
// passed in so other drags can use their own pictures.
void GmDragCursor(FrameId frameId, bool accepted, uint32_t dropArt, uint32_t noDropArt, uint32_t noDropFile) {
    if (accepted) {
        FrameSetCursorArt(frameId, UiArtName(dropArt), Coord2u{0, 0});
    } else {
        FrameSetCursorArt(frameId, UiArtName(noDropArt), Coord2u{0, 0});
        FrameSetCursorFile(frameId, UiArtName(noDropFile));
    }
}

void GmItemDragCursor(FrameId frameId, bool accepted) {
    constexpr uint32_t CURSOR_DROP_ART = 8957, CURSOR_NO_DROP_ART = 89820, CURSOR_NO_DROP_FILE = 9075;
    GmDragCursor(frameId, accepted, CURSOR_DROP_ART, CURSOR_NO_DROP_ART, CURSOR_NO_DROP_FILE);
}

// ---- The stack split dialog ----

namespace {

constexpr uint32_t EDIT_STYLES = 0x800000, SPINNER_STYLES = 0x8000;
constexpr uint32_t OK_STYLES = 0x444000, MAX_STYLES = 0x440000, CANCEL_STYLES = 0x442000;
constexpr uint32_t EDIT_MAX_CHARS = 7;
constexpr uint32_t TEXT_CANCEL = 24, TEXT_MAX = 962;
constexpr uint32_t BUTTON_CLASS_FLAG = 1;
constexpr uint32_t CLOSE_TIMER = 0;
// Notification ids have meaning only together with the child that sent them: 7 is a click from a
// button but a step down from the spinner.
constexpr uint32_t NOTIFY_CLICK = 7, NOTIFY_SPIN_UP = 8, NOTIFY_SPIN_DOWN = 7;

// The count lives in m_count; the edit text and the OK button's enabled state are derived from it
// in SetCount. Typing, spinner steps, the maximum button and a shrinking stack all end there, so
// new ways to change the count should too.
class CItemSplit : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The message data points to the create parameter, which is itself a pointer, hence the
        // double indirection.
        const auto* param = *static_cast<const GmItemSplitParam* const*>(data);
        ASSERTMSG(param, "msg.createParam");
        ASSERTMSG(param->itemId, "param->itemId");
        m_itemId = param->itemId;
        FrameCreate(m_frameId, 0, GM_ITEM_SPLIT_CHILD_PROMPT, CtlTextProc, const_cast<char16_t*>(param->promptText),
                    u"TxtPrompt");
        const FrameId edit =
            FrameCreate(m_frameId, EDIT_STYLES, GM_ITEM_SPLIT_CHILD_EDIT, UiCtlEditProc, nullptr, u"EditValue");
        CtlEditSetMaxChars(edit, EDIT_MAX_CHARS);
        const FrameId spinner =
            FrameCreate(m_frameId, SPINNER_STYLES, GM_ITEM_SPLIT_CHILD_SPINNER, UiCtlScrollProc, nullptr, u"Spinner");
        // The spinner serves as a pair of step buttons: its position is not read, and the real
        // limits are applied in Step.
        CtlScrollRange range{0, 1};
        FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        const FrameId buttons[] = {
            FrameCreate(m_frameId, OK_STYLES, GM_ITEM_SPLIT_CHILD_OK, UiCtlBtnProc, const_cast<char16_t*>(param->okText),
                        u"BtnOk"),
            FrameCreate(m_frameId, MAX_STYLES, GM_ITEM_SPLIT_CHILD_MAX, UiCtlBtnProc, nullptr, u"BtnMax"),
            FrameCreate(m_frameId, CANCEL_STYLES, GM_ITEM_SPLIT_CHILD_CANCEL, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel"),
        };
        for (FrameId button : buttons)
            FrameSetClassFlags(button, UiCtlBtnProc, BUTTON_CLASS_FLAG, 0);
        FrameApplyForm(m_frameId, u"GmItemSplit");
        FrameRegisterBroadcast(m_frameId, UI_MSG_ITEM_CHANGED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_ITEM_REMOVED);
        // Only a stack of two or more is split; one the server shrank or took meanwhile closes
        // the dialog at the next tick (a frame cannot go inside its own creation).
        if (!RefreshMax() || m_maxCount < 2) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmItemSplit: item %u is no stack to split; closed", m_itemId);
            // Empties the edit and disables OK, so nothing can be confirmed in the time before the
            // timer fires.
            SetCount(0);
            FrameSetTimer(m_frameId, CLOSE_TIMER, 0);
            return;
        }
        SetCount(1);
        FrameSetFocus(edit);
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId == CLOSE_TIMER)
            FrameDestroy(m_frameId);
    }

    // Reads the stack's quantity; false when the item is gone.
    bool RefreshMax() {
        if (!ItemCliValidate(m_itemId))
            return false;
        const int32_t quantity = static_cast<int32_t>(ItemCliGetQuantity(m_itemId));
        // m_maxCount starts at -1, so the first call gets past this test and labels the button;
        // later calls with the same quantity leave the controls alone.
        if (quantity == m_maxCount)
            return true;
        m_maxCount = quantity;
        CtlBtnSetCodedText(Child(GM_ITEM_SPLIT_CHILD_MAX), TextEncode(TEXT_MAX, TEXT_PARAM_NUM1, quantity, TEXT_PARAM_END));
        // Lowers a count the stack can no longer cover: with 8 chosen and the stack down to 5, the
        // count becomes 5. A growing stack leaves the count as it is.
        if (m_maxCount < m_count)
            SetCount(m_maxCount);
        return true;
    }

    // Zero stands for "nothing chosen": the edit is shown blank rather than as 0, and OK is
    // disabled. Callers keep the count within the maximum; it is not checked here.
    void SetCount(int32_t count) {
        m_count = count;
        char16_t text[16] = {};
        if (count)
            StrPrintf(text, 16, u"%d", count);
        CtlEditSetText(Child(GM_ITEM_SPLIT_CHILD_EDIT), text);
        FrameEnable(Child(GM_ITEM_SPLIT_CHILD_OK), count != 0);
    }

    void Step(int32_t delta) {
        ASSERTMSG(std::abs(delta) == 1, "MathAbs(delta) == 1");
        // Never below 1: a step down from an empty edit stays empty.
        const int32_t count = m_count + delta;
        if (count >= 1 && count <= m_maxCount)
            SetCount(count);
    }

    void OnEdited() {
        // One element longer than the edit's character limit, for the terminator.
        char16_t text[EDIT_MAX_CHARS + 1] = {};
        CtlEditGetText(Child(GM_ITEM_SPLIT_CHILD_EDIT), EDIT_MAX_CHARS + 1, text);
        const uint32_t value = StrToUnsigned(text, nullptr, 0);
        // Too large a number is rejected, not clamped: with a maximum of 20 and a count of 2,
        // typing 25 puts 2 back. A value of 0 is accepted and blanks the edit.
        if (value > static_cast<uint32_t>(m_maxCount))
            SetCount(m_count);
        else
            SetCount(static_cast<int32_t>(value));
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        switch (notify.childCode) {
            case GM_ITEM_SPLIT_CHILD_EDIT:
                if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                    OnEdited();
                break;
            case GM_ITEM_SPLIT_CHILD_SPINNER:
                if (notify.notifyId == NOTIFY_SPIN_UP)
                    Step(1);
                else if (notify.notifyId == NOTIFY_SPIN_DOWN)
                    Step(-1);
                break;
            case GM_ITEM_SPLIT_CHILD_OK:
                if (notify.notifyId == NOTIFY_CLICK) {
                    // The result is a local, so the parent must use or copy it during the
                    // notification. The dialog is destroyed afterwards, which lets the parent
                    // still ask it for the stored target.
                    GmItemSplitResult chosen{m_itemId, m_count};
                    FrameNotifyParent(m_frameId, GM_ITEM_SPLIT_NOTIFY_OK, &chosen, nullptr);
                    FrameDestroy(m_frameId);
                }
                break;
            case GM_ITEM_SPLIT_CHILD_MAX:
                if (notify.notifyId == NOTIFY_CLICK) {
                    SetCount(m_maxCount);
                    FrameSetFocus(Child(GM_ITEM_SPLIT_CHILD_EDIT));
                }
                break;
            case GM_ITEM_SPLIT_CHILD_CANCEL:
                if (notify.notifyId == NOTIFY_CLICK)
                    FrameDestroy(m_frameId);
                break;
            default: break;
        }
    }

    uint32_t m_itemId = 0;
    // After creation m_count is 0 (empty) or between 1 and m_maxCount.
    int32_t m_count = 1, m_maxCount = -1;
    // Kept for whoever opened the dialog: set and read back by message, and not used by the
    // dialog's own logic.
    GmItemSplitTarget m_target{};
};

}  // namespace

// Handles class setup, the target messages and the two item broadcasts here; the rest goes to the
// instance, which runs the overrides above.
uintptr_t GmItemSplitProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto& msg = *static_cast<FrameClassCreateMsg*>(data);
            *msg.baseProc = CtlDefDlgProc;
            *msg.styles |= FRAME_STYLE_MODAL | FRAME_STYLE_POPUP;
            return 0;
        }
        case GMITEMSPLIT_MSG_SET_TARGET:
            ASSERTMSG(data, "data");
            UiCtlInstanceGet<CItemSplit>(hdr)->m_target = *static_cast<const GmItemSplitTarget*>(data);
            return 0;
        case GMITEMSPLIT_MSG_GET_TARGET:
            ASSERTMSG(result, "inventorySlot");
            *static_cast<GmItemSplitTarget*>(result) = UiCtlInstanceGet<CItemSplit>(hdr)->m_target;
            return 0;
        case UI_MSG_INVENTORY_ITEM_REMOVED:
            // The broadcast covers any removed item, so its first word is matched against this
            // dialog's stack.
            if (data && static_cast<const UiMsgInventory*>(data)->word[0] == UiCtlInstanceGet<CItemSplit>(hdr)->m_itemId)
                FrameDestroy(hdr->frameId);  // the stack is gone
            return 0;
        case UI_MSG_ITEM_CHANGED:
            if (data) {
                CItemSplit* split = UiCtlInstanceGet<CItemSplit>(hdr);
                // The id is compared first, so changes to other items do not trigger a refresh. A
                // false result means the stack no longer exists and the dialog closes.
                if (static_cast<const UiMsgItemChanged*>(data)->itemId == split->m_itemId && !split->RefreshMax())
                    FrameDestroy(hdr->frameId);
            }
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CItemSplit>(hdr, data, result);
}
