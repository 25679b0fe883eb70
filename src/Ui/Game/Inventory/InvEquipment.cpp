// The equipment control: see InvEquipment.h.
#include "Ui/Game/Inventory/InvEquipment.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Inventory/InvVisibilityStatus.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

namespace {

// Shows one agent's equipment through child frames: item slots, a doll, a cape slot, visibility
// menus and buttons. OnCreate builds the children with no agent, and SetAgent later picks the
// inventory and pushes it into them. Afterwards item broadcasts refresh single slots through
// RefreshItem, and guild broadcasts refresh the cape. Requests travel the other way: OnChildNotify
// turns an equip notification into a broadcast and button clicks into notifications to the parent,
// without changing the slots itself.
constexpr const char16_t* SLOT_NAMES[ITEM_EQUIP_SLOTS] = {u"PrimaryHand", u"SecondaryHand", u"ChestArmor",
                                                          u"LegArmor",    u"Helm",          u"Boots",
                                                          u"Gloves",      u"Costume1",      u"Costume2"};
// The background kind of a slot with nothing in it, in the order of SLOT_NAMES: an empty
// ChestArmor, slot 2, gets kind 1.
constexpr uint32_t EMPTY_KINDS[ITEM_EQUIP_SLOTS] = {6, 7, 1, 3, 0, 5, 2, 14, 9};
constexpr const char16_t* VIS_NAMES[INV_VISIBILITY_PARTS] = {u"VisCape", u"VisHelm", u"VisCostume1",
                                                             u"VisCostume2"};
// The children shown only for the player's own character.
constexpr int32_t OWN_ONLY[] = {INV_EQUIP_CHILD_SETS, INV_EQUIP_CHILD_GOLD, INV_EQUIP_CHILD_CAPE, 17, 10, 11, 18, 19,
                                20};
constexpr uint32_t TEXT_SETS = 1160, TEXT_PVP = 50515, TEXT_CAPE_LOCKED = 805, TEXT_CAPE = 804, TEXT_STORAGE = 54245;
constexpr uint32_t ART_BACKGROUND_PLAYER = 0x1A0F8, ART_BACKGROUND_HERO = 0x1A0F9;
constexpr uint32_t MSG_DOLL_AGENT = 98;
constexpr uint32_t BUTTON_STYLES = 0x40000, GOLD_STYLES = GMGOLD_STYLE_CARRIED | GMGOLD_STYLE_LEFT;

struct InvEquipment {
    FrameId frame = 0;
    uint32_t agent = 0;
    // Looked up from the agent in SetAgent; 0 while there is no agent, which makes the slots
    // empty.
    uint32_t inventory = 0;
    // The item last sent to each slot. RefreshItem needs it to find the slot that an item has just
    // left.
    uint32_t equipped[ITEM_EQUIP_SLOTS] = {};
};

InvEquipment* Get(const FrameMsgHdr* hdr) {
    return static_cast<InvEquipment*>(*hdr->param);
}

FrameId Child(const InvEquipment& e, int32_t code) {
    return FrameGetChild(e.frame, code);
}

// The size is in bytes and includes the terminator: a coded text of 10 units is passed as 22
// bytes.
void SetTip(FrameId frame, uint32_t text) {
    const char16_t* coded = TextEncodeId(text);
    FrameSetTip(frame, 0, UiTipTextProc, const_cast<char16_t*>(coded), (StrLen(coded) + 1) * sizeof(char16_t));
}

// Reads the slot afresh from the inventory, remembers the item, then sends item, flags and
// background kind to the slot frame. It can be called at any time after the slot frame exists,
// with or without an agent.
void UpdateSlot(InvEquipment& e, uint32_t slot) {
    ASSERTMSG(slot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    const FrameId frame = Child(e, INV_EQUIP_CHILD_FIRST_SLOT + static_cast<int32_t>(slot));
    ASSERTMSG(frame, "slotFrame");
    bool visible = true;
    const uint32_t item = e.inventory ? ItemCliGetEquippedItem(e.inventory, slot, &visible) : 0;
    e.equipped[slot] = item;
    FrameSendMsg(frame, INV_SLOT_MSG_SET_ITEM, FrameWord(item), nullptr);
    // Dims an item that is equipped but reported as not visible; an empty slot is never dimmed.
    uint32_t flags = item && !visible ? static_cast<uint32_t>(INV_SLOT_DIMMED) : 0u;
    // Slots 0 and 1 are the two hands.
    if (slot <= 1)
        flags |= INV_SLOT_WEAPON;
    // Armour slots are locked when the agent shown is found among the heroes; the other slots stay
    // unlocked.
    if (GmItemIsArmorMask(1u << slot) && e.agent && CharCliHeroFindAgent(e.agent))
        flags |= INV_SLOT_LOCKED;
    FrameSendMsg(frame, INV_SLOT_MSG_SET_FLAGS, FrameWord(flags), nullptr);
    const uint32_t kind = item ? INV_SLOT_KIND_OCCUPIED : EMPTY_KINDS[slot];
    FrameSendMsg(frame, INV_SLOT_MSG_SET_KIND, FrameWord(kind), nullptr);
}

// Checks both the remembered and the current item, so both ends of a move are updated. If item 50
// goes from slot 0 to slot 1, slot 0 matches by memory and slot 1 by the inventory.
void RefreshItem(InvEquipment& e, uint32_t item) {
    // Item 0 has to be turned away, as it would match the remembered value of every empty slot.
    if (!e.inventory || !item)
        return;
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
        bool visible = true;
        if (e.equipped[slot] == item || ItemCliGetEquippedItem(e.inventory, slot, &visible) == item)
            UpdateSlot(e, slot);
    }
}

// Sets the cape slot's background and tip by guild level. Guild broadcasts can call this while
// another agent is shown, so the menu's visibility also depends on the agent.
void UpdateCape(const InvEquipment& e) {
    const uint32_t level = GuildCliGetLevel(0);
    const bool cape = level >= INV_EQUIP_CAPE_LEVEL;
    // The cape's menu shows only for the own character, and only from the level on.
    FrameShow(Child(e, INV_EQUIP_CHILD_VIS_FIRST), cape && e.agent && e.agent == CharCliAgentGetControlled());
    const FrameId slot = Child(e, INV_EQUIP_CHILD_CAPE);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_KIND, FrameWord(cape ? INV_EQUIP_CAPE_KIND : INV_EQUIP_CAPE_KIND_LOCKED), nullptr);
    SetTip(slot, cape ? TEXT_CAPE : TEXT_CAPE_LOCKED);
}

// Agent and inventory are stored first because UpdateCape and UpdateSlot read them. Setting the
// agent already shown returns at once and refreshes nothing.
void SetAgent(InvEquipment& e, uint32_t agent) {
    if (agent == e.agent)
        return;
    e.agent = agent;
    e.inventory = agent ? GmItemGetInventory(agent) : 0;
    const bool own = agent && agent == CharCliAgentGetControlled();
    // If no material is obtained, the background image stays as it was.
    if (const HGrMaterial material =
            UiArtFileMaterial(own ? ART_BACKGROUND_PLAYER : ART_BACKGROUND_HERO, 0, 7, 0x12, 0x20003E0)) {
        CtlImgSetImage(Child(e, INV_EQUIP_CHILD_BACKGROUND), material, Coord2f{256, 256}, Coord2f{1, 1},
                       Coord2f{0, 0});
        HandleClose(material);
    }
    for (int32_t code : OWN_ONLY)
        FrameShow(Child(e, code), own);
    // Comes after the loop so that UpdateCape has the last word on whether the cape's menu shows.
    if (own)
        UpdateCape(e);
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        UpdateSlot(e, slot);
    // The doll and the storage menu must follow the same agent as the slots; agent 0 is passed on
    // too.
    FrameSendMsg(Child(e, INV_EQUIP_CHILD_DOLL), MSG_DOLL_AGENT, FrameWord(agent), nullptr);
    FrameSendMsg(Child(e, INV_EQUIP_CHILD_STORAGE), TEMPLATES_STORAGE_MSG_SET_AGENT, FrameWord(agent), nullptr);
}

FrameId CreateButton(const InvEquipment& e, int32_t code, const char16_t* name, uint32_t text) {
    const FrameId button = FrameCreate(e.frame, BUTTON_STYLES, code, UiCtlBtnProc, nullptr, name);
    FrameSendMsg(button, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    return button;
}

// Leaves agent and inventory at 0, so the slots start out empty until INV_EQUIP_MSG_SET_AGENT
// arrives.
void OnCreate(const FrameMsgHdr* hdr) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    auto* e = new InvEquipment;
    *hdr->param = e;
    e->frame = hdr->frameId;
    FrameSetMouseFlags(e->frame, 0, 0xFFFFFFFF);
    // These broadcasts are the ones InvEquipmentProc has cases for; a new case for a broadcast
    // needs its message added here.
    for (uint32_t msg : {UI_MSG_ITEM_EQUIP_AGENT_QUERY, UI_MSG_GUILD_JOINED, UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_LEVEL,
                         UI_MSG_ITEM_CHANGED, UI_MSG_INVENTORY_ITEM_EQUIPPED, UI_MSG_INVENTORY_ITEM_UNEQUIPPED})
        FrameRegisterBroadcast(e->frame, msg);
    FrameCreate(e->frame, 0, INV_EQUIP_CHILD_BACKGROUND, CtlImgProc, nullptr, u"Background");
    CreateButton(*e, INV_EQUIP_CHILD_SETS, u"ConfigEquipSets", TEXT_SETS);
    FrameCreate(e->frame, 0, INV_EQUIP_CHILD_DOLL, GmDollProc, nullptr, u"Doll");
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
        const FrameId frame = FrameCreate(e->frame, 0, INV_EQUIP_CHILD_FIRST_SLOT + static_cast<int32_t>(slot),
                                          InvSlotProc, nullptr, SLOT_NAMES[slot]);
        // One bit per equip slot: Helm, slot 4, gets 0x10.
        FrameSendMsg(frame, INV_SLOT_MSG_SET_EQUIP_MASK, FrameWord(1u << slot), nullptr);
        // Has to follow the slot's creation, since UpdateSlot asserts that the frame exists.
        UpdateSlot(*e, slot);
    }
    const FrameId gold = FrameCreate(e->frame, GOLD_STYLES, INV_EQUIP_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
    FrameAddClass(gold, UiCtlPanelProc, 0);
    const FrameId cape = FrameCreate(e->frame, 0, INV_EQUIP_CHILD_CAPE, InvSlotProc, nullptr, u"Cape");
    FrameSetTipPlacement(cape, 0, 0, Coord2f{10, 5});
    for (uint32_t part = 0; part < INV_VISIBILITY_PARTS; ++part)
        FrameCreate(e->frame, 0, INV_EQUIP_CHILD_VIS_FIRST + static_cast<int32_t>(part), InvVisibilityStatusProc,
                    FrameWord(part), VIS_NAMES[part]);
    const bool pvp = CharCliIsPvpCharacter();
    const FrameId storage =
        FrameCreate(e->frame, pvp ? 0 : 1, INV_EQUIP_CHILD_STORAGE, TemplatesStorageMenuProc, nullptr, u"SaveLoad");
    FrameSendMsg(storage, TEMPLATES_STORAGE_MSG_SET_TYPE, FrameWord(1), nullptr);
    SetTip(storage, TEXT_STORAGE);
    FrameSetTipPlacement(storage, 0, 0, Coord2f{10, 5});
    // Decided once, at creation: the button exists only for a PvP character in an outpost.
    if (pvp && MissionCliGetMap() == MISSION_MAP_OUTPOST)
        CreateButton(*e, INV_EQUIP_CHILD_PVP, u"PvpItem", TEXT_PVP);
    FrameApplyForm(e->frame, u"Inventory-Equipment");
    // Gives the cape slot its background and tip before any agent is set; with agent 0 the cape's
    // menu is hidden.
    UpdateCape(*e);
}

// Handles equip requests from the item slots and clicks on two buttons; other notifications are
// ignored. The cape is an InvSlotProc frame too, but the range check covers only the equip slots.
void OnChildNotify(InvEquipment& e, const FrameNotifyMsg& notify) {
    if (notify.frameId == e.frame)
        return;
    const int32_t code = notify.childCode;
    const int32_t lastSlot = INV_EQUIP_CHILD_FIRST_SLOT + static_cast<int32_t>(ITEM_EQUIP_SLOTS) - 1;
    if (code >= INV_EQUIP_CHILD_FIRST_SLOT && code <= lastSlot && notify.notifyId == INV_SLOT_NOTIFY_EQUIP) {
        // The item id travels as the pointer's value, not behind it.
        const auto item = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notify.data));
        // Nothing is requested when the slot already shows this item or when there is no agent to
        // equip.
        if (item == e.equipped[code - INV_EQUIP_CHILD_FIRST_SLOT] || !e.agent)
            return;
        GmViewEquipRequest request{item, e.agent};
        // Only asks for the change; the slot is redrawn when an inventory or item broadcast leads
        // to RefreshItem.
        FrameBroadcast(UI_MSG_ITEM_EQUIP_REQUEST, &request, nullptr);
    } else if (code == INV_EQUIP_CHILD_SETS && notify.notifyId == CTL_BTN_NOTIFY_CLICKED) {
        FrameNotifyParent(e.frame, INV_EQUIP_NOTIFY_SETS, nullptr, nullptr);
    } else if (code == INV_EQUIP_CHILD_PVP && notify.notifyId == CTL_BTN_NOTIFY_CLICKED) {
        FrameNotifyParent(e.frame, INV_EQUIP_NOTIFY_PVP, nullptr, nullptr);
    }
}

}  // namespace

// The InvEquipment is stored behind the param pointer by OnCreate and removed on destroy. Messages
// that find no state go to the base; most handled ones are answered with 0 and stop here.
uintptr_t InvEquipmentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        OnCreate(hdr);
        return FrameCallBaseProc(hdr, data, result);
    }
    InvEquipment* e = Get(hdr);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete e;
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, data, result);
    }
    if (!e)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(*e, *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        case INV_EQUIP_MSG_SET_AGENT: SetAgent(*e, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))); return 0;
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_CLEARED: UpdateCape(*e); return 0;
        case UI_MSG_GUILD_LEVEL:
            // Level changes of other guilds are ignored, as the cape depends on the player's own.
            if (data && static_cast<const UiMsgGuildLevel*>(data)->guildIndex == GuildCliGetPlayerGuild())
                UpdateCape(*e);
            return 0;
        case UI_MSG_INVENTORY_ITEM_EQUIPPED:
        case UI_MSG_INVENTORY_ITEM_UNEQUIPPED:
            // The first word of the message is taken as the item id, for equipping and unequipping
            // alike.
            if (data)
                RefreshItem(*e, static_cast<const UiMsgInventory*>(data)->word[0]);
            return 0;
        case UI_MSG_ITEM_CHANGED:
            if (data)
                RefreshItem(*e, static_cast<const UiMsgItemChanged*>(data)->itemId);
            return 0;
        case UI_MSG_ITEM_EQUIP_AGENT_QUERY:
            ASSERTMSG(result, "selectedAgentId");
            // Without an agent the result is left untouched, so the asker must set a default
            // before sending the query.
            if (e->agent)
                *static_cast<uint32_t*>(result) = e->agent;
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
