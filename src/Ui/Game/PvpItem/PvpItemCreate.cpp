// The PvP equipment window and its pages: see PvpItemCreate.h.
#include "Ui/Game/PvpItem/PvpItemCreate.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmPosseRoster.h"
#include "Ui/Game/PvpItem/PvpItemList.h"

namespace {

constexpr uint32_t TEXT_CREATE = 50505, TEXT_EQUIP = 50504, TEXT_NOT_EQUIPPED = 70165, TEXT_PAGE = 50506;
constexpr uint32_t TEXT_ASK_REPLACE = 55532, TEXT_ASK_PVP_ITEM = 70164, TEXT_CANCEL = 26, TEXT_OK = 23;
// Indexed by page number, so the order here must match the page numbers that OnCreate hands out.
constexpr uint32_t PAGE_TITLES[PVP_PAGES] = {54107, 54108, 50509, 54109, 54110, 54111, 54112, 54113};
constexpr float CREATE_MIN_WIDTH = 120;
constexpr uint32_t CREATE_STYLES = 0x40100, EQUIP_STYLES = 0x10100, TEXT_STYLES = 0x100;
constexpr uint32_t BOX_REPLACE_STYLES = 0x254030, BOX_PVP_ITEM_STYLES = 0x288030;
// PageRefresh tests both bits at once with the literal 0x10000010, so a change to either value has
// to be made there as well.
constexpr uint32_t ITEM_FLAG_PVP_BUILT = 0x10000000, ITEM_FLAG_PVP_KEPT = 0x10;
// The mode goes with the slot of a create request: MODE_EQUIP with the page's slot, MODE_INVENTORY
// with ITEM_EQUIP_SLOTS, which names no slot.
constexpr uint32_t MODE_EQUIP = 0, MODE_INVENTORY = 255;
// The upgrade lists of a page, with the upgrade flag each offers.
constexpr int32_t UPGRADE_LISTS[3] = {PVP_PAGE_CHILD_UPGRADE_1, PVP_PAGE_CHILD_UPGRADE_2, PVP_PAGE_CHILD_UPGRADE_3};

// Maps a position in the colour pick to the dye sent to the server: position 0 is dye 9, position
// 1 is dye 2. A dye of 0 in a config means none.
constexpr uint32_t DYES[] = {9, 2, 3, 4, 5, 6, 7, 8};
// DYE_COUNT must equal the length of DYES, because PageConfig uses it as the bound before indexing
// the table.
constexpr uint32_t DYE_COUNT = 8, DYE_ROWS = 1;
// A page sends these to its parent, the page control; the window receives them wrapped in a
// CtlPageNotify under CTL_PAGE_NOTIFY_PAGE.
constexpr uint32_t PAGE_NOTIFY_DYE = 7, PAGE_NOTIFY_CHANGED = 8;

// The selector may name no agent (its hero gone while no character is controlled): no
// inventory then, and the window waits.
uint32_t AgentInventory(uint32_t agent) {
    return agent ? GmItemGetInventory(agent) : 0;
}

// Agent 0 answers PVP_PROFESSION_ANY. Callers treat that value and anything above it as an unknown
// profession and leave their lists alone.
uint32_t Profession(uint32_t agent) {
    return agent ? ChCliProfessionGetPrimary(agent) : PVP_PROFESSION_ANY;
}

// ---- Pages ------------------------------------------------------------------------------

struct PvpItemPage {
    FrameId frame = 0;
    uint32_t page = 0;
    uint32_t agent = 0;
    bool settingDye = false;  // a dye from another page is no pick of the player's
};

// Heroes keep their own armour colours, and two professions wear headgear that takes none.
void UpdateDyePick(const PvpItemPage& p) {
    // Example: a hero on page 2 keeps the pick, the same hero on page 3 loses it, and so does a
    // player of profession 6 on page 3 but not on page 4. Hiding is more than looks: PageConfig
    // reports dye 0 for a hidden pick, and PageLayout gives its height to the item list.
    const uint32_t profession = Profession(p.agent);
    const bool hide =
        (CharCliHeroFindAgent(p.agent) && p.page >= 3) || (p.page == 3 && (profession == 6 || profession == 9));
    FrameShow(FrameGetChild(p.frame, PVP_PAGE_CHILD_DYE), hide ? 0 : 1);
}

// The create parameter of a page. The page copies both values while it handles FRAME_MSG_CREATE
// and keeps no pointer to this record.
struct PageParam {
    uint32_t agent, page;
};

// The item list and the upgrade lists are filled with the same agent, page, profession and slot.
// They differ in the type: PVP_ITEM_TYPE_ANY for the items, the chosen item's own type for its
// upgrades.
PvpListFill FillFor(const PvpItemPage& p, uint32_t type) {
    return PvpListFill{p.agent, p.page, type, Profession(p.agent), PvpPageGetSlot(p.page)};
}

// Refills the three upgrade lists for an item type, then selects in each the upgrade that the item
// already has. With a count of 0 the array is not read, so it may be null; each list then starts
// on code 0, no upgrade.
void SetUpgradeLists(PvpItemPage& p, uint32_t type, const uint32_t* upgrades, uint32_t count) {
    // An agent whose profession is not known (a hero before its record, or a value from the
    // server past the table) has no upgrades to offer: the lists keep what they show.
    if (Profession(p.agent) >= PVP_PROFESSION_ANY) {
        LogMsgAnsi(LOG_TYPE_ERROR, "PvpItemPage (agent %u): no profession, upgrades not listed", p.agent);
        return;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        const FrameId list = FrameGetChild(p.frame, UPGRADE_LISTS[i]);
        ASSERTMSG(list, "list");
        // An earlier type may have left the list hidden, so it is shown again before filling; the
        // end of the loop hides it if the new type offers no rows.
        FrameShow(list, 1);
        const PvpListFill fill = FillFor(p, type);
        FrameSendMsg(list, PVP_LIST_MSG_FILL, const_cast<PvpListFill*>(&fill), nullptr);
        int32_t chosen = -1;
        // The first id whose unlock record carries this list's flag wins. With {0, 12, 7}, 0 is
        // skipped as empty, 12 is taken if its flags match, and 7 is looked at only if they do
        // not. Ids from ITEM_PVP_UNLOCK_COUNT up are skipped, as they would read past the table.
        for (uint32_t u = 0; u < count; ++u)
            if (upgrades[u] && upgrades[u] < ITEM_PVP_UNLOCK_COUNT &&
                (ConstItemPvpGetUnlock(upgrades[u])->word[4] & PVP_UPGRADE_FLAGS[i])) {
                chosen = static_cast<int32_t>(upgrades[u]);
                break;
            }
        if (chosen > 0)
            FrameSendMsg(list, PVP_LIST_MSG_SELECT, FrameWord(static_cast<uintptr_t>(chosen)), nullptr);
        // An upgrade that is not among the rows leaves the list without a selection (-1). Falling
        // back to code 0 keeps the list on a definite choice, which PageConfig reads as no
        // upgrade.
        if (chosen <= 0 || static_cast<intptr_t>(CtlSendMsgGet(list, PVP_LIST_MSG_GET_SELECTED)) == -1)
            FrameSendMsg(list, PVP_LIST_MSG_SELECT, FrameWord(0), nullptr);
        // A hidden list also drops out of the request, since PageConfig ignores its selection.
        if (!CtlSendMsgGet(list, PVP_LIST_MSG_HAS_ROWS))
            FrameShow(list, 0);
    }
    // The shown lists share the page's height, so a list that appears or goes changes the size of
    // the others.
    FrameInvalidateLayout(p.frame);
}

// Fills the item list, then looks through the agent's equip spec for the entry of this page's slot
// and selects that item and its upgrades. Without a known profession the page stays as it is; this
// also covers agent 0, which therefore never reaches the inventory calls.
void PageRefresh(PvpItemPage& p) {
    const uint32_t profession = Profession(p.agent);
    if (profession >= PVP_PROFESSION_ANY)
        return;
    const uint32_t slot = PvpPageGetSlot(p.page);
    const FrameId items = FrameGetChild(p.frame, PVP_PAGE_CHILD_ITEMS);
    const PvpListFill fill = FillFor(p, PVP_ITEM_TYPE_ANY);
    FrameSendMsg(items, PVP_LIST_MSG_FILL, const_cast<PvpListFill*>(&fill), nullptr);
    const uint32_t inventory = AgentInventory(p.agent);
    ItemClient::CEquipSpec spec;
    ItemCliGetEquipSpec(inventory, &spec);
    for (uint32_t e = 0; e < spec.count; ++e) {
        // As used here, a is the equipment slot, b the index in the PvP item table (0 for none),
        // and values holds count upgrade ids.
        const ItemClient::CEquipSpecEntry& entry = spec.entries[e];
        if (entry.a != slot)
            continue;
        // An index beyond the table from the server is shown as no item.
        const uint32_t index = entry.b < ITEM_PVP_ITEM_COUNT ? entry.b : 0;
        // An entry without an item still needs a type to fill the upgrade lists with, so the
        // slot's default type stands in.
        const uint32_t type = index ? ConstItemPvpGetItem(index)->word[2] : PvpSlotDefaultType(slot);
        // Pages can share a slot, so an item whose type belongs to another page is passed over
        // here and picked up by that page's own refresh. An entry with index 0 has no type of its
        // own and is accepted by any page of the slot.
        if (index && PvpItemPageOfType(type) != p.page)
            continue;
        SetUpgradeLists(p, type, entry.values, entry.count);
        bool visible = false;
        const uint32_t equipped = ItemCliGetEquippedItem(inventory, slot, &visible);
        // Both bits must be set. An equipped item with flags 0x10000010 selects code 0, so the
        // item list starts on no item; one with 0x10000000 alone selects its own index.
        const bool built = equipped && (ItemCliGetData(equipped).flags & 0x10000010) == 0x10000010;
        FrameSendMsg(items, PVP_LIST_MSG_SELECT, FrameWord(built ? 0 : index), nullptr);
        return;
    }
    // Reached when no entry of the spec fits both the slot and the page.
    FrameSendMsg(items, PVP_LIST_MSG_SELECT, FrameWord(0), nullptr);
}

// Reads the request straight from the controls, so the page keeps no second copy of the choices
// that could go stale.
PvpItemConfig PageConfig(const PvpItemPage& p) {
    PvpItemConfig cfg{};
    const auto selected = [](FrameId list) {
        // The list answers -1 without a selection. Read as a signed value, -1 and 0 both become 0,
        // meaning nothing chosen.
        const auto code = static_cast<intptr_t>(CtlSendMsgGet(list, PVP_LIST_MSG_GET_SELECTED));
        return code > 0 ? static_cast<uint32_t>(code) : 0u;
    };
    cfg.item = selected(FrameGetChild(p.frame, PVP_PAGE_CHILD_ITEMS));
    for (uint32_t i = 0; i < 3; ++i) {
        const FrameId list = FrameGetChild(p.frame, UPGRADE_LISTS[i]);
        // A hidden list may still hold a selection from an earlier item type, which must not get
        // into the request.
        cfg.upgrades[i] = FrameIsShown(list) ? selected(list) : 0;
    }
    const FrameId pick = FrameGetChild(p.frame, PVP_PAGE_CHILD_DYE);
    const uintptr_t dye = CtlSendMsgGet(pick, GM_CTL_COLOR_MSG_GET_SELECTION);
    // The pick answers with a position, not a dye: position 1 gives dye 2. The value is unsigned,
    // so one comparison rejects anything outside the table, a -1 included.
    cfg.dye = FrameIsShown(pick) && dye < DYE_COUNT ? DYES[dye] : 0;
    return cfg;
}

// The title on top; below it the item list on the left over the dye pick (a tenth of the
// height), the shown upgrade lists sharing the right half.
void PageLayout(const PvpItemPage& p, const FrameLayoutMsg& msg) {
    FrameRect margins{0, 0, msg.width, msg.height};
    FramePlaceInMargins(FrameGetChild(p.frame, PVP_PAGE_CHILD_TEXT), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &margins,
                        nullptr);
    // The title takes one line of the page's font; all that follows divides what is left.
    FrameMarginsShrink(FrameGetFontHeight(p.frame), FRAME_MARGINS_TOP, &margins);
    // A page lower than its title would give a negative height, so both sizes stop at zero.
    const float width = std::max(0.0f, margins.x1 - margins.x0), height = std::max(0.0f, margins.y1 - margins.y0);
    const float half = width / 2;
    const FrameId pick = FrameGetChild(p.frame, PVP_PAGE_CHILD_DYE);
    const float pickHeight = FrameIsShown(pick) ? height / 10 : 0;
    // Rectangles are given by their lower left corner, with y growing upwards. With 200 by 100
    // left, the pick is 100 by 10 at the bottom and the item list 100 by 90 above it. A hidden
    // pick has height 0 and the list takes the whole column.
    FrameSetRect(pick, Coord2f{margins.x0, margins.y0}, Coord2f{half, pickHeight});
    FrameSetRect(FrameGetChild(p.frame, PVP_PAGE_CHILD_ITEMS), Coord2f{margins.x0, margins.y0 + pickHeight},
                 Coord2f{half, height - pickHeight});
    uint32_t shown = 0;
    for (int32_t code : UPGRADE_LISTS)
        shown += FrameIsShown(FrameGetChild(p.frame, code)) ? 1 : 0;
    // The lists are stacked downwards from the upper edge, so top is lowered by a list's height
    // before that list is placed. With a height of 90 and two lists shown, they start 45 and 90
    // below the edge.
    float top = margins.y1;
    for (int32_t code : UPGRADE_LISTS) {
        const FrameId list = FrameGetChild(p.frame, code);
        if (!FrameIsShown(list))
            continue;
        // The division cannot be by zero: this list is shown, so it was counted above.
        const float listHeight = height / static_cast<float>(shown);
        top -= listHeight;
        FrameSetRect(list, Coord2f{margins.x0 + half, top}, Coord2f{width - half, listHeight});
    }
}

// ---- The window -------------------------------------------------------------------------

struct PvpItemCreate {
    FrameId frame = 0;
    bool ready = false;  // every child made: their notifications count from here
    // Once true it stays true for the life of the window. Neither the refresh nor the create
    // button works without it.
    bool unlocksKnown = false;
    // The selector's agent, kept from its notification: the selector tells of a new agent
    // before it answers with it.
    uint32_t agent = 0;
};

FrameId Child(const PvpItemCreate& w, int32_t code) {
    return FrameGetChild(w.frame, code);
}

uint32_t Agent(const PvpItemCreate& w) {
    return w.agent;
}

// Page codes are the page numbers given in OnCreate. The value is not checked here; CreateRequest
// rejects one outside the pages before using it as an index.
uint32_t SelectedPage(const PvpItemCreate& w) {
    return static_cast<uint32_t>(CtlSendMsgGet(Child(w, PVP_CHILD_PAGES), CTL_PAGE_MSG_GET_PAGE));
}

// May be 0, so callers test the frame before sending to it.
FrameId PageFrame(const PvpItemCreate& w, uint32_t page) {
    return static_cast<FrameId>(CtlSendMsgArgGet(Child(w, PVP_CHILD_PAGES), CTL_PAGE_MSG_GET_PAGE_FRAME, page));
}

// Asks the shown page for its choices. Without a page frame the config stays all zeros, which
// UpdateEquipCheck reads as no item chosen.
PvpItemConfig Config(const PvpItemCreate& w) {
    PvpItemConfig cfg{};
    if (const FrameId page = PageFrame(w, SelectedPage(w)))
        FrameSendMsg(page, PVP_PAGE_MSG_GET_CONFIG, nullptr, &cfg);
    return cfg;
}

void ForEachPage(const PvpItemCreate& w, uint32_t msgId, void* data) {
    for (uint32_t page = 0; page < PVP_PAGES; ++page)
        if (const FrameId frame = PageFrame(w, page))
            FrameSendMsg(frame, msgId, data, nullptr);
}

// The equip check and the text stand in the same place, and exactly one of them is shown. The
// check needs the controlled character as the agent and an item chosen; for a hero, or with no
// item, the text replaces it. CreateRequest relies on this: a hidden check means the item goes to
// the equipment slot.
void UpdateEquipCheck(const PvpItemCreate& w) {
    const bool show = Agent(w) == CharCliAgentGetControlled() && Config(w).item != 0;
    FrameShow(Child(w, PVP_CHILD_EQUIP), show ? 1 : 0);
    FrameShow(Child(w, PVP_CHILD_TEXT), show ? 0 : 1);
    FrameInvalidateLayout(w.frame);
}

// The button needs both the unlock list and the agent's equip spec. This is also what enables it
// again after CreateRequest has switched it off.
void UpdateCreateButton(const PvpItemCreate& w) {
    const bool ready = w.unlocksKnown && ItemCliIsEquipSpecReady(AgentInventory(Agent(w)));
    FrameEnable(Child(w, PVP_CHILD_CREATE), ready ? 1 : 0);
}

// Opens the page of the weapon in hand. The first occupied slot of 0 and 1 decides: with slot 0
// empty and slot 1 holding a type of page 2, page 2 is chosen. If that item's type is not on pages
// 0 to 2, or both slots are empty, page 3 is.
void SelectWeaponPage(const PvpItemCreate& w) {
    const uint32_t inventory = AgentInventory(Agent(w));
    uint32_t page = 3;
    bool visible = false;
    for (uint32_t slot : {0u, 1u}) {
        const uint32_t item = inventory ? ItemCliGetEquippedItem(inventory, slot, &visible) : 0;
        if (!item)
            continue;
        const uint32_t typePage = PvpItemPageOfType(ItemCliGetData(item).type);
        if (typePage <= 2)
            page = typePage;
        break;
    }
    CtlSendMsgArg(Child(w, PVP_CHILD_PAGES), CTL_PAGE_MSG_SELECT_PAGE, page);
}

// Opens a message box as a child of the window under the given code, so that its answer comes back
// through OnChildNotify. The replace question has two buttons, create and buttonText; any other
// box has buttonText alone.
void Ask(const PvpItemCreate& w, int32_t code, uint32_t styles, uint32_t text, uint32_t buttonText) {
    const FrameId box = FrameCreate(w.frame, styles, code, GmMsgBoxProc, const_cast<char16_t*>(TextEncodeId(text)),
                                    nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    if (code == PVP_CHILD_BOX_REPLACE) {
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CREATE)), nullptr);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(buttonText)), nullptr);
    } else {
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN5_TEXT, const_cast<char16_t*>(TextEncodeId(buttonText)), nullptr);
    }
}

// Sends the shown page's choices to the server, or opens a box instead when the slot's present
// item stands in the way. The yes of the replace box calls it again with confirmed set, and the
// choices are then read anew from the page.
void CreateRequest(const PvpItemCreate& w, bool confirmed) {
    const PvpItemConfig cfg = Config(w);
    const uint32_t page = SelectedPage(w);
    const uint32_t inventory = AgentInventory(Agent(w));
    if (!inventory || page >= PVP_PAGES)
        return;
    uint32_t slot = ITEM_EQUIP_SLOTS, mode = MODE_INVENTORY;
    const FrameId check = Child(w, PVP_CHILD_EQUIP);
    // A hidden check counts as ticked. Only a check that is shown and cleared sends the item to
    // the inventory, where no slot is involved and nothing has to be asked.
    if (!FrameIsShown(check) || CtlSendMsgGet(check, CTL_BTN_MSG_GET_CHECKED)) {
        slot = PvpPageGetSlot(page);
        mode = MODE_EQUIP;
        bool visible = false;
        // A confirmed request treats the slot as empty, otherwise the same question would open
        // again.
        const uint32_t equipped = confirmed ? 0 : ItemCliGetEquippedItem(inventory, slot, &visible);
        if (equipped) {
            const uint32_t flags = ItemCliGetData(equipped).flags;
            // Example with an item chosen: flags 0x10 open the replace question, 0x10000010 open
            // the notice, and 0x10000000 go straight to the request.
            if (!(flags & ITEM_FLAG_PVP_BUILT)) {
                Ask(w, PVP_CHILD_BOX_REPLACE, BOX_REPLACE_STYLES, TEXT_ASK_REPLACE, TEXT_CANCEL);
                return;
            }
            // This box is a notice with no way on: its OK updates the create button and sends
            // nothing. With no item chosen the request goes through.
            if ((flags & ITEM_FLAG_PVP_KEPT) && cfg.item) {
                Ask(w, PVP_CHILD_BOX_PVP_ITEM, BOX_PVP_ITEM_STYLES, TEXT_ASK_PVP_ITEM, TEXT_OK);
                return;
            }
        }
    }
    // The request takes the upgrades without gaps: {0, 12, 7} is sent as {12, 7} with a count of
    // 2.
    uint32_t upgrades[3] = {};
    uint32_t count = 0;
    for (uint32_t upgrade : cfg.upgrades)
        if (upgrade)
            upgrades[count++] = upgrade;
    ItemCliPvpItemCreate(inventory, cfg.item, count, upgrades, cfg.dye, slot, mode);
    // Keeps a second click from sending the same request again. A later notification or refresh
    // runs UpdateCreateButton, which enables it.
    FrameEnable(Child(w, PVP_CHILD_CREATE), 0);
}

void OnCreate(PvpItemCreate& w) {
    // For other characters no child is made and ready stays false, so the window passes its
    // messages to the base procedure.
    if (!CharCliIsPvpCharacter())
        return;
    const FrameId roster = FrameCreate(w.frame, 0x300, PVP_CHILD_ROSTER, GmPosseRosterProc, nullptr, nullptr);
    FrameSetDepth(roster, 1);
    // The controlled character is the starting value; the roster overwrites it if it answers with
    // a selection.
    w.agent = CharCliAgentGetControlled();
    FrameSendMsg(roster, POSSE_MSG_GET_SELECTED, nullptr, &w.agent);
    const uint32_t agent = Agent(w);
    if (const uint32_t inventory = AgentInventory(agent))
        ItemCliRequestEquipSpec(inventory);
    const FrameId pages = FrameCreate(w.frame, 0x100, PVP_CHILD_PAGES, UiCtlPageProc, nullptr, nullptr);
    for (uint32_t page = 0; page < PVP_PAGES; ++page) {
        PageParam param{agent, page};
        const CtlPageItem item{TextEncodeId(PAGE_TITLES[page]), 0, static_cast<int32_t>(page), PvpItemPageProc, &param};
        FrameSendMsg(pages, CTL_PAGE_MSG_ADD_PAGE, const_cast<CtlPageItem*>(&item), nullptr);
    }
    const FrameId create = FrameCreate(w.frame, CREATE_STYLES, PVP_CHILD_CREATE, UiCtlBtnProc,
                                       const_cast<char16_t*>(TextEncodeId(TEXT_CREATE)), nullptr);
    // Stays disabled until UpdateCreateButton finds the unlocks and the equip spec present.
    FrameEnable(create, 0);
    const FrameId equip = FrameCreate(w.frame, EQUIP_STYLES, PVP_CHILD_EQUIP, UiCtlBtnProc,
                                      const_cast<char16_t*>(TextEncodeId(TEXT_EQUIP)), nullptr);
    // Ticked from the start, so a new item is equipped unless the player clears the check.
    CtlSendMsgArg(equip, CTL_BTN_MSG_SET_CHECKED, 1);
    const FrameId text = FrameCreate(w.frame, TEXT_STYLES, PVP_CHILD_TEXT, CtlTextProc,
                                     const_cast<char16_t*>(TextEncodeId(TEXT_NOT_EQUIPPED)), nullptr);
    FrameShow(text, 0);
    FrameRegisterBroadcast(w.frame, UI_MSG_INVENTORY_EQUIP_SPEC_READY);
    FrameRegisterBroadcast(w.frame, UI_MSG_ACCOUNT_ITEM_UNLOCKS_READY);
    // The list may have arrived before the window was opened, so its present state is asked for
    // and not just the message awaited.
    w.unlocksKnown = AccountCliUnlockIsItemListReady();
    // Set before the weapon page is selected, so that the notifications from that selection are
    // handled.
    w.ready = true;
    SelectWeaponPage(w);
    UpdateEquipCheck(w);
}

// The pages come first, because UpdateEquipCheck reads the chosen item from the shown page.
void Refresh(const PvpItemCreate& w) {
    ForEachPage(w, PVP_PAGE_MSG_REFRESH, nullptr);
    UpdateEquipCheck(w);
    UpdateCreateButton(w);
}

void OnChildNotify(PvpItemCreate& w, const FrameNotifyMsg& n) {
    // Children going with the window still notify.
    if (n.frameId == w.frame || FrameIsDestroying(w.frame))
        return;
    // The handlers below reach for the other children, so a notification is dropped while any of
    // the five is absent.
    for (int32_t code : {PVP_CHILD_ROSTER, PVP_CHILD_CREATE, PVP_CHILD_EQUIP, PVP_CHILD_PAGES, PVP_CHILD_TEXT})
        if (!Child(w, code))
            return;
    switch (n.childCode) {
        case PVP_CHILD_ROSTER:
            if (n.notifyId == POSSE_NOTIFY_SELECTED) {
                // Stored before anything else, since every step below reads the agent from the
                // window.
                w.agent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
                const uint32_t agent = Agent(w);
                if (const uint32_t inventory = AgentInventory(agent))
                    ItemCliRequestEquipSpec(inventory);
                ForEachPage(w, PVP_PAGE_MSG_SET_AGENT, FrameWord(agent));
                // The check follows the page shown: the weapon page is chosen first.
                SelectWeaponPage(w);
                UpdateEquipCheck(w);
                UpdateCreateButton(w);
            }
            break;
        case PVP_CHILD_CREATE:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                CreateRequest(w, false);
            break;
        // Whatever the check notifies, the button is evaluated again, so toggling it after a
        // create enables the button once more.
        case PVP_CHILD_EQUIP: UpdateCreateButton(w); break;
        case PVP_CHILD_PAGES:
            if (n.notifyId == CTL_PAGE_NOTIFY_PAGE) {
                // The dye is shared: a pick on the shown page goes to every other page.
                const auto& page = *static_cast<const CtlPageNotify*>(n.data);
                // Only the shown page may spread its dye. The receiving pages set settingDye and
                // stay silent, so the pick does not travel back.
                const uint32_t shown = SelectedPage(w);
                if (page.notifyId == PAGE_NOTIFY_DYE && static_cast<uint32_t>(page.pageCode) == shown)
                    for (uint32_t other = 0; other < PVP_PAGES; ++other)
                        if (const FrameId frame = other != shown ? PageFrame(w, other) : 0)
                            FrameSendMsg(frame, PVP_PAGE_MSG_SET_DYE, FrameWord(page.data), nullptr);
                UpdateEquipCheck(w);
            } else if (n.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
                UpdateEquipCheck(w);
            }
            UpdateCreateButton(w);
            break;
        case PVP_CHILD_BOX_PVP_ITEM:
            if (n.notifyId == DLG_MSG_NOTIFY_OK)
                UpdateCreateButton(w);
            break;
        case PVP_CHILD_BOX_REPLACE:
            // Any other answer leaves the equipped item alone and sends nothing.
            if (n.notifyId == DLG_MSG_NOTIFY_YES)
                CreateRequest(w, true);
            break;
        default: break;
    }
}

// The hero selector on top, the equip check (or its text) and the create button at the
// bottom, the pages between.
void Layout(const PvpItemCreate& w, const FrameLayoutMsg& msg) {
    if (!Child(w, PVP_CHILD_PAGES) || msg.width <= 0 || msg.height <= 0)
        return;
    const float half = FrameGetFontHeight(w.frame) / 2;
    FrameRect margins{0, 0, msg.width, msg.height};
    FramePlaceInMargins(Child(w, PVP_CHILD_ROSTER), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT,
                        &margins, nullptr);
    FrameMarginsShrink(half, FRAME_MARGINS_TOP, &margins);
    // The check is placed in an inset copy, so it takes nothing from the real margins. The create
    // button then uses the same strip at the bottom right and takes its height off the space for
    // the pages.
    FrameRect saved = margins;
    FrameMarginsShrink(half, FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM, &saved);
    const FrameId check = FrameIsShown(Child(w, PVP_CHILD_EQUIP)) ? Child(w, PVP_CHILD_EQUIP) : Child(w, PVP_CHILD_TEXT);
    FramePlaceInMargins(check, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT, &saved, nullptr);
    FrameMarginsParams button{FrameMarginsParams::INPUT_MIN_WIDTH, CREATE_MIN_WIDTH, 0, 0, 0, 0, 0};
    FramePlaceInMargins(Child(w, PVP_CHILD_CREATE),
                        FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT, &margins, &button);
    // Placed last, as the pages fill whatever the selector and the button have left.
    FramePlaceInMargins(Child(w, PVP_CHILD_PAGES), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                        nullptr);
}

}  // namespace

// Runs one page. Creation builds the title, the item list, three upgrade lists and the dye pick
// but sends no fill; the lists are filled by PVP_PAGE_MSG_REFRESH or PVP_PAGE_MSG_SET_AGENT from
// the window. The player's choices go up to the window as page notifications.
uintptr_t PvpItemPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* p = static_cast<PvpItemPage*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = *static_cast<const PageParam* const*>(data);
            ASSERTMSG(param, "msg.createParam");
            p = new PvpItemPage{hdr->frameId, param->page, param->agent};
            *hdr->param = p;
            FrameCreate(p->frame, TEXT_STYLES, PVP_PAGE_CHILD_TEXT, CtlTextProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_PAGE)), nullptr);
            PvpListParam items{p->agent, PVP_MASK_ITEMS, 0};
            FrameSetDepth(FrameCreate(p->frame, 0, PVP_PAGE_CHILD_ITEMS, PvpItemListProc, &items, nullptr), 1);
            for (uint32_t i = 0; i < 3; ++i) {
                PvpListParam upgrades{p->agent, PVP_UPGRADE_FLAGS[i], 1};
                FrameCreate(p->frame, 0, UPGRADE_LISTS[i], PvpItemListProc, &upgrades, nullptr);
            }
            const GmCtlColorPickParam dyes{DYES, 0, 0, DYE_COUNT, DYE_ROWS, GM_CTL_COLOR_NONE};
            FrameCreate(p->frame, 0x100, PVP_PAGE_CHILD_DYE, GmCtlColorPickProc,
                        const_cast<GmCtlColorPickParam*>(&dyes), nullptr);
            // Has to follow the creation of the pick, which it looks up as a child.
            UpdateDyePick(*p);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            delete p;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!p)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case PVP_PAGE_MSG_REFRESH: PageRefresh(*p); return 0;
        case PVP_PAGE_MSG_GET_CONFIG: *static_cast<PvpItemConfig*>(result) = PageConfig(*p); return 0;
        case PVP_PAGE_MSG_SET_AGENT:
            // The agent is stored first because both calls below read it from the page.
            p->agent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            UpdateDyePick(*p);
            PageRefresh(*p);
            return 0;
        case PVP_PAGE_MSG_SET_DYE:
            // The pick reports a selection set by message like one made by the player. The flag is
            // up for the duration of the send, so the child notification below swallows it.
            p->settingDye = true;
            FrameSendMsg(FrameGetChild(p->frame, PVP_PAGE_CHILD_DYE), GM_CTL_COLOR_MSG_SET_SELECTION, data, nullptr);
            p->settingDye = false;
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.frameId != p->frame && n.childCode == PVP_PAGE_CHILD_DYE &&
                n.notifyId == GM_CTL_COLOR_NOTIFY_PICKED) {
                if (!p->settingDye) {
                    // The first notification lets the window copy the dye to the other pages, the
                    // second says that the page's choices have changed.
                    FrameNotifyParent(p->frame, PAGE_NOTIFY_DYE, n.data, nullptr);
                    FrameNotifyParent(p->frame, PAGE_NOTIFY_CHANGED, nullptr, nullptr);
                }
                return 0;
            }
            if (n.frameId == p->frame || n.notifyId != PVP_LIST_NOTIFY_SELECTED)
                return 0;
            if (n.childCode == PVP_PAGE_CHILD_ITEMS) {
                // Read as signed, so that a -1 for no selection fails the test and does not become
                // a huge index.
                const auto index = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(n.data));
                // A newly picked item refills the upgrade lists for its type and starts them on no
                // upgrade. For code 0 they keep what they show.
                if (index > 0 && index < static_cast<intptr_t>(ITEM_PVP_ITEM_COUNT))
                    SetUpgradeLists(*p, ConstItemPvpGetItem(static_cast<uint32_t>(index))->word[2], nullptr, 0);
            }
            // Reached for the upgrade lists as well, so any change of choice makes the window
            // check its controls again.
            FrameNotifyParent(p->frame, PAGE_NOTIFY_CHANGED, nullptr, nullptr);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            // The base procedure runs first, so the rectangles set by the page are the ones that
            // stand.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            PageLayout(*p, *static_cast<const FrameLayoutMsg*>(data));
            return answer;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t PvpItemCreateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* w = static_cast<PvpItemCreate*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            w = new PvpItemCreate;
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
    // Besides a window without a record, this holds back the notifications that arrive while
    // OnCreate is still making the children.
    if (!w || !w->ready)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case UI_MSG_INVENTORY_EQUIP_SPEC_READY:
            // The spec and the unlock list arrive in either order. Each handler checks for the
            // other, so the one that comes last does the refresh.
            if (w->unlocksKnown)
                Refresh(*w);
            return 0;
        case UI_MSG_ACCOUNT_ITEM_UNLOCKS_READY:
            w->unlocksKnown = true;
            if (ItemCliIsEquipSpecReady(AgentInventory(Agent(*w))))
                Refresh(*w);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(*w, *static_cast<const FrameNotifyMsg*>(data)); return 0;
        case FRAME_MSG_LAYOUT: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            Layout(*w, *static_cast<const FrameLayoutMsg*>(data));
            return answer;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
