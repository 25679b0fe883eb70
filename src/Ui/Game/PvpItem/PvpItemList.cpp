// The PvP lists: see PvpItemList.h.
#include "Ui/Game/PvpItem/PvpItemList.h"

#include <algorithm>
#include <initializer_list>

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/PvpItem/PvpItemListEntry.h"
#include "Ui/Game/GmItemHelpers.h"

namespace {

// Chooses, orders and shows the rows offered for one equipment slot. The first part works on table
// indexes: an item type leads to a page, a page to a slot, and the row functions filter the item
// and unlock tables by profession, type and flags. The second part is the frame that shows the
// result: creating it makes the title and the empty scrolled list, a fill message then names
// agent, slot and profession and adds the rows, and the rows report clicks and decoded texts back.
// Both parts use the same two comparison functions, so index lists and shown rows agree on their
// order.
struct PageInfo {
    uint32_t slot;
    std::initializer_list<uint32_t> types;
};
// Indexed by page. Pages 0 and 1 share slot 0, so there the slot alone does not tell the page:
// type 27 gives page 1 and type 5 page 0, both in slot 0. A type belongs in one entry only,
// because the lookup stops at the first match.
const PageInfo PAGES[PVP_PAGES] = {
    {0, {5, 15, 26, 32, 35}}, {0, {2, 22, 27, 28, 36}}, {1, {12, 24, 39}}, {4, {16}},
    {2, {7}},                 {6, {13}},                {3, {19}},         {5, {4}},
};

bool In(uint32_t value, std::initializer_list<uint32_t> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

uint32_t PvpItemPageOfType(uint32_t type) {
    for (uint32_t page = 0; page < PVP_PAGES; ++page)
        if (In(type, PAGES[page].types))
            return page;
    return PVP_PAGES;
}

// The page must be below PVP_PAGES: the "none" answer of PvpItemPageOfType is 8, one past the end
// of the table.
uint32_t PvpPageGetSlot(uint32_t page) {
    return PAGES[page].slot;
}

// The reverse of the single-type pages 3 to 7: slot 4 gives type 16, which leads back to page 3.
// Slots 0 and 1 take several types, so they get PVP_ITEM_TYPE_ANY, which PvpUpgradeFitsType
// accepts for any target.
uint32_t PvpSlotDefaultType(uint32_t slot) {
    switch (slot) {
        case 2: return 7;
        case 3: return 19;
        case 4: return 16;
        case 5: return 4;
        case 6: return 13;
        default: return PVP_ITEM_TYPE_ANY;
    }
}

// The first group that holds t decides. Type 27 with target 38 fits through the first group; type
// 28 is in no group, so only target 28 itself fits it.
bool PvpUpgradeFitsType(uint32_t t, uint32_t d) {
    if (t == PVP_ITEM_TYPE_ANY || d == t)
        return true;
    if (In(t, {2, 5, 15, 27, 32, 35, 36}))
        return In(d, {37, 38, 40});
    if (In(t, {4, 7, 13, 16, 19}))
        return d == 0;
    if (In(t, {12, 24, 39}))
        return In(d, {39, 40});
    if (In(t, {22, 26}))
        return In(d, {37, 40, 41});
    return false;
}

std::vector<uint32_t> PvpItemListRows(uint32_t profession, uint32_t page, uint32_t slot) {
    std::vector<uint32_t> rows;
    // Index 0 is skipped because row code 0 is reserved for the equipped row.
    for (uint32_t index = 1; index < ITEM_PVP_ITEM_COUNT; ++index) {
        const ConstItemPvpItemRec* record = ConstItemPvpGetItem(index);
        const uint32_t type = record->word[2];
        if (!record->word[0] || !record->word[6])
            continue;
        if (record->word[4] != PVP_PROFESSION_ANY && record->word[4] != profession)
            continue;
        // Both tests are needed: the slot test alone would mix the types of pages 0 and 1.
        if (ItemCliTypeGetEquipSlot(type) == slot && PvpItemPageOfType(type) == page)
            rows.push_back(index);
    }
    return rows;
}

std::vector<uint32_t> PvpUpgradeListRows(uint32_t profession, uint32_t itemType, uint32_t mask) {
    std::vector<uint32_t> rows;
    for (uint32_t index = 1; index < ITEM_PVP_UNLOCK_COUNT; ++index) {
        const ConstItemPvpUnlockRec* record = ConstItemPvpGetUnlock(index);
        // An entry needs at least one flag in common with the mask, so each of the three upgrade
        // flags yields its own list. Whether the account owns the unlock is not tested here;
        // locked ones are kept and only sorted last.
        if (!record->word[0] || (record->word[5] & 1) || !(record->word[4] & mask))
            continue;
        if (record->word[6] != PVP_PROFESSION_ANY && record->word[6] != profession)
            continue;
        if (PvpUpgradeFitsType(itemType, record->word[2]))
            rows.push_back(index);
    }
    return rows;
}

// A strict order: two equal rows are not after each other, as sorting requires. Usability outranks
// the index, so usable item 5 comes before unusable item 3, while two usable items stand as 3, 5.
bool PvpItemRowIsAfter(uint32_t a, bool aUsable, uint32_t b, bool bUsable) {
    if ((a == 0) != (b == 0))
        return a != 0;
    if (aUsable != bUsable)
        return !aUsable;
    return b < a;
}

namespace {

uint32_t SortKey(uint32_t unlock) {
    return ConstItemPvpGetUnlock(unlock)->word[7];
}

}  // namespace

// Code 0 never counts as locked, so the none row sorts among the owned ones, at the place given by
// the sort key of table entry 0. Rows with equal keys are not after each other either way.
bool PvpUpgradeRowIsAfter(uint32_t a, uint32_t b) {
    const bool lockedA = a != 0 && PvpUnlockIsLocked(a), lockedB = b != 0 && PvpUnlockIsLocked(b);
    if (lockedA != lockedB)
        return lockedA;
    return SortKey(b) < SortKey(a);
}

// The sort wants "a before b", which is "b after a", hence the swapped arguments. The usable
// callback runs for each comparison and must keep giving the same answer until the sort ends.
void PvpItemListSort(std::vector<uint32_t>* rows, const std::function<bool(uint32_t)>& usable) {
    std::stable_sort(rows->begin(), rows->end(),
                     [&](uint32_t a, uint32_t b) { return PvpItemRowIsAfter(b, usable(b), a, usable(a)); });
}

void PvpUpgradeListSort(std::vector<uint32_t>* rows) {
    std::stable_sort(rows->begin(), rows->end(), [](uint32_t a, uint32_t b) { return PvpUpgradeRowIsAfter(b, a); });
}

// ---- The list control -------------------------------------------------------------------

namespace {

constexpr uint32_t TEXT_ITEMS_TITLE = 394, TEXT_UPGRADES_TITLE = 54505;
constexpr uint32_t TITLE_TEXT_STYLE = 8, VIEW_STYLES = 0x20000;
// Two bits, and UpdateEquippedRow requires both of them to be set.
constexpr uint32_t ITEM_FLAGS_PVP_BUILT = 0x10000010;

// State of one list frame. The slot starts at ITEM_EQUIP_SLOTS, a value Fill refuses, so the first
// fill can never be taken for a repeat of the current contents.
struct PvpItemList {
    uint32_t agent = 0;
    uint32_t page = PVP_PAGES;
    uint32_t mask = PVP_MASK_ITEMS;
    FrameId frame = 0;
    uint32_t itemType = PVP_ITEM_TYPE_ANY;
    uint32_t rowCount = 0;
    uint32_t profession = PVP_PROFESSION_ANY;
    // Counts the reports of finished texts since the last fill; compared with rowCount to learn
    // when the row heights are known.
    uint32_t decoded = 0;
    int32_t selected = -1;
    bool isUpgrade = false;
    uint32_t slot = ITEM_EQUIP_SLOTS;
    bool filling = false;  // rows report their texts while they are added
};

// The answer starts at 0, so a frame that leaves the result untouched reads as 0 or false.
uintptr_t Ask(FrameId frame, uint32_t msgId) {
    uintptr_t answer = 0;
    FrameSendMsg(frame, msgId, nullptr, &answer);
    return answer;
}

uint32_t RowIndex(FrameId row) {
    return static_cast<uint32_t>(Ask(row, PVP_ROW_MSG_GET_INDEX));
}

// Reads the usability each row stored at its last refresh, so rows must be refreshed before they
// are sorted after an attribute change.
bool ItemRowIsAfter(FrameId a, FrameId b) {
    return PvpItemRowIsAfter(RowIndex(a), Ask(a, PVP_ROW_MSG_IS_USABLE) != 0, RowIndex(b),
                             Ask(b, PVP_ROW_MSG_IS_USABLE) != 0);
}

bool UpgradeRowIsAfter(FrameId a, FrameId b) {
    return PvpUpgradeRowIsAfter(RowIndex(a), RowIndex(b));
}

FrameId View(const PvpItemList& l) {
    return FrameGetChild(l.frame, PVP_LIST_CHILD_ROWS);
}

FrameId Rows(const PvpItemList& l) {
    return CtlViewGetPage(View(l));
}

FrameId Row(const PvpItemList& l, int32_t code) {
    return CtlFrameListGetItemFrameId(Rows(l), code);
}

void* Word(intptr_t value) {
    return reinterpret_cast<void*>(value);
}

bool Shown(const PvpItemList& l, int32_t code) {
    if (!Row(l, code))
        return false;
    uintptr_t shown = 0;
    FrameSendMsg(Rows(l), CTL_FRAMELIST_MSG_IS_ITEM_SHOWN, Word(code), &shown);
    return shown != 0;
}

// The frame, not the code, tells whether a row was found, since 0 is a valid code.
int32_t FirstShown(const PvpItemList& l) {
    FrameId frame = 0;
    int32_t code = -1;
    CtlFrameListGetRelativeShownItem(Rows(l), CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    return frame ? code : -1;
}

// Answers whether the row took the selection.
bool SelectRow(const PvpItemList& l, int32_t code, bool on) {
    const FrameId row = code >= 0 ? Row(l, code) : 0;
    uintptr_t selected = 0;
    if (row)
        FrameSendMsg(row, PVP_ROW_MSG_SELECT, Word(on ? 1 : 0), &selected);
    return selected != 0;
}

// Selects the row of the code, or when it is hidden (or refuses, as a locked upgrade does)
// the first shown row; with no row shown the code is kept as asked.
void Select(PvpItemList& l, int32_t code, bool notify) {
    // Asking for the current code does nothing, not even notify; a caller that needs the choice
    // made again has to reset l.selected first.
    if (code == l.selected)
        return;
    SelectRow(l, l.selected, false);
    // Asked for a locked upgrade 12 while row 0 is shown first, row 12 answers no, row 0 takes the
    // mark and code becomes 0. The parent is then told 0, not 12. Code -1 skips this and just
    // clears the selection.
    if (code >= 0 && !(Shown(l, code) && SelectRow(l, code, true))) {
        const int32_t first = FirstShown(l);
        if (first >= 0 && SelectRow(l, first, true))
            code = first;
    }
    l.selected = code;
    if (notify)
        FrameNotifyParent(l.frame, PVP_LIST_NOTIFY_SELECTED, Word(code), nullptr);
}

template <typename F>
void ForEachRow(const PvpItemList& l, F f) {
    FrameId row = 0;
    int32_t code = 0;
    CtlFrameListGetRelativeItem(Rows(l), CTL_FRAMELIST_REL_FIRST, 0, &row, &code);
    while (row) {
        f(row);
        const int32_t after = code;
        // Cleared before each step so that a call that finds no further row ends the loop.
        row = 0;
        CtlFrameListGetRelativeItem(Rows(l), CTL_FRAMELIST_REL_AFTER, after, &row, &code);
    }
}

void Sort(const PvpItemList& l) {
    FrameSendMsg(Rows(l), CTL_FRAMELIST_MSG_SORT, nullptr, nullptr);
}

// Gives 0 for a list without agent, inventory or a filled-in slot, as well as for an empty slot.
uint32_t Equipped(const PvpItemList& l) {
    const uint32_t inventory = l.agent ? GmItemGetInventory(l.agent) : 0;
    bool visible = false;
    return inventory && l.slot < ITEM_EQUIP_SLOTS ? ItemCliGetEquippedItem(inventory, l.slot, &visible) : 0;
}

// The equipped row stands for a PvP-built item, or for the armour a hero keeps.
void UpdateEquippedRow(PvpItemList& l) {
    if (l.isUpgrade || !Row(l, 0))
        return;
    const uint32_t item = Equipped(l);
    const bool built = item && ItemCliHasDetail(item) &&
                       (ItemCliGetData(item).flags & ITEM_FLAGS_PVP_BUILT) == ITEM_FLAGS_PVP_BUILT;
    // Pages 3 to 7 are those of slots 2 to 6; a hero's item there keeps its row even if it was not
    // built here.
    const bool keeps = item && CharCliHeroFindAgent(l.agent) && l.page >= 3;
    const uintptr_t args[2] = {0, built || keeps ? 1u : 0u};
    FrameSendMsg(Rows(l), CTL_FRAMELIST_MSG_SHOW_ITEM, const_cast<uintptr_t*>(args), nullptr);
    if (!args[1] && l.selected == 0) {
        // The selection moves on to the first row still shown.
        SelectRow(l, 0, false);
        // Forgetting the selection first is what makes Select(0) run at all. Row 0 is now hidden,
        // so Select falls through to the first shown row and tells the parent.
        l.selected = -1;
        Select(l, 0, true);
    }
}

void AddRow(PvpItemList& l, uint32_t index, uint32_t equipped) {
    const PvpRowParam param{l.agent, index, equipped, l.slot};
    // Counted before the row is made, because a row whose texts are both empty reports them as
    // decoded during its own creation. The parameter lives only for this call; the row copies its
    // fields.
    ++l.rowCount;
    CtlFrameListAddItem(Rows(l), 0, static_cast<int32_t>(index), l.isUpgrade ? PvpUpgradeRowProc : PvpItemRowProc,
                        const_cast<PvpRowParam*>(&param));
}

void StartScrollWhenDecoded(const PvpItemList& l) {
    // Without the filling test the first row could report at once, giving 1 decoded of 1 row, and
    // start the timer before the others exist. Once the counts have met, reports from later
    // refreshes push decoded past rowCount and do not start it again.
    if (!l.filling && l.rowCount && l.decoded == l.rowCount)
        FrameSetTimer(l.frame, PVP_LIST_TIMER_SCROLL, PVP_LIST_SCROLL_SECONDS);
}

void SetTitle(const PvpItemList& l) {
    const FrameId title = FrameGetChild(l.frame, PVP_LIST_CHILD_TITLE);
    if (l.isUpgrade) {
        const uint32_t typeText = GmGetItemTypeText(l.itemType, l.mask);
        // With no text for the type the title is hidden, and Layout then gives its height to the
        // rows.
        FrameShow(title, typeText != TEXT_ID_NONE ? 1 : 0);
        if (typeText == TEXT_ID_NONE)
            return;
        CtlTextSetCodedText(title,
                            TextEncode(TEXT_UPGRADES_TITLE, TEXT_PARAM_CODED1, TextEncodeId(typeText), TEXT_PARAM_END));
        return;
    }
    CtlTextSetCodedText(title, TextEncodeId(TEXT_ITEMS_TITLE));
}

void Fill(PvpItemList& l, const PvpListFill& f) {
    ASSERTMSG(f.slot < ITEM_EQUIP_SLOTS, "msg.slot < ITEM_EQUIP_SLOTS");
    ASSERTMSG(f.profession < CHAR_PROFESSIONS, "msg.profession < CHAR_PROFESSIONS");
    // A repeated request keeps the rows, the selection and the scroll position. Only upgrade lists
    // compare the item type, since item rows do not depend on it.
    if (f.slot == l.slot && f.profession == l.profession && f.agent == l.agent &&
        (!l.isUpgrade || f.itemType == l.itemType))
        return;
    l.agent = f.agent;
    l.page = f.page;
    l.itemType = f.itemType;
    l.profession = f.profession;
    l.slot = f.slot;
    SetTitle(l);
    // A scroll still pending for the old rows must not run against the new ones.
    FrameKillTimer(l.frame, PVP_LIST_TIMER_SCROLL);
    FrameSendMsg(Rows(l), CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    // The old rows are gone, so the selection is dropped and the parent told -1. Filling selects
    // nothing itself; the owner sends PVP_LIST_MSG_SELECT afterwards.
    l.selected = -1;
    FrameNotifyParent(l.frame, PVP_LIST_NOTIFY_SELECTED, Word(-1), nullptr);
    l.rowCount = 0;
    l.decoded = 0;
    l.filling = true;
    if (l.isUpgrade) {
        for (uint32_t unlock : PvpUpgradeListRows(l.profession, l.itemType, l.mask))
            AddRow(l, unlock, 0);
        // Choosing no upgrade stays possible.
        if (l.rowCount)
            AddRow(l, 0, 0);
    } else {
        // Row 0 is added even for an empty slot, so that it can be shown later when something is
        // equipped; UpdateEquippedRow decides whether it is visible now.
        AddRow(l, 0, Equipped(l));
        UpdateEquippedRow(l);
        for (uint32_t index : PvpItemListRows(l.profession, l.page, l.slot))
            AddRow(l, index, 0);
    }
    l.filling = false;
    // Covers the case where the last report came while the rows were still being added.
    StartScrollWhenDecoded(l);
}

// Scrolls the selected row into view.
void ScrollToSelected(const PvpItemList& l) {
    const FrameId rows = Rows(l);
    if (l.selected < 0 || !Row(l, l.selected))
        return;
    FrameRect rect{};
    CtlFrameListGetItemRect(rows, l.selected, &rect);
    // The rectangle is relative to the rows frame, so both corners are mapped to frame 0 before
    // the view is asked to scroll.
    Coord2f lo{}, hi{};
    FrameMapPoint(&lo, 0, Coord2f{rect.x0, rect.y0}, rows);
    FrameMapPoint(&hi, 0, Coord2f{rect.x1, rect.y1}, rows);
    CtlViewScrollToRect(View(l), FrameRect{lo.x, lo.y, hi.x, hi.y});
}

void OnRowNotify(PvpItemList& l, const CtlFrameListItemNotify& row) {
    switch (row.notifyId) {
        case PVP_ROW_NOTIFY_CLICKED:
            Select(l, row.code, true);
            return;
        case PVP_ROW_NOTIFY_DECODED:
            ++l.decoded;
            StartScrollWhenDecoded(l);
            return;
        // Rows ask for the agent at each refresh, so they follow the list's current one, not the
        // one they were created with.
        case PVP_ROW_NOTIFY_GET_AGENT:
            if (row.result)
                *static_cast<uint32_t*>(row.result) = l.agent;
            return;
        default: return;
    }
}

void Layout(const PvpItemList& l, float width, float height) {
    FrameRect margins{0, 0, width, height};
    const FrameId title = FrameGetChild(l.frame, PVP_LIST_CHILD_TITLE);
    if (FrameIsShown(title))
        FramePlaceInMargins(title, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                            nullptr);
    // The view gets what the title left over; the clamp keeps its size from going negative in a
    // very small window.
    FrameSetRect(View(l), Coord2f{margins.x0, margins.y0},
                 Coord2f{std::max(0.0f, margins.x1 - margins.x0), std::max(0.0f, margins.y1 - margins.y0)});
}

}  // namespace

// For callers that hold only the list's frame; the same frame as Rows gives inside this control.
FrameId PvpItemListGetRows(FrameId list) {
    return CtlViewGetPage(FrameGetChild(list, PVP_LIST_CHILD_ROWS));
}

uintptr_t PvpItemListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* l = static_cast<PvpItemList*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = *static_cast<const PvpListParam* const*>(data);
            ASSERTMSG(param, "msg.createParam");
            ASSERTMSG(!l, "!*hdr.param");
            l = new PvpItemList;
            *hdr->param = l;
            l->frame = hdr->frameId;
            l->agent = param->agent;
            l->mask = param->mask;
            l->isUpgrade = param->kind != 0;
            const FrameId title = FrameCreate(l->frame, 0, PVP_LIST_CHILD_TITLE, CtlTextProc, nullptr, nullptr);
            FrameSetTextStyle(title, TITLE_TEXT_STYLE);
            const CtlViewPageDesc page{0, CtlFrameListProc, nullptr};
            const FrameId view = FrameCreate(l->frame, VIEW_STYLES, PVP_LIST_CHILD_ROWS, UiCtlViewProc,
                                             const_cast<CtlViewPageDesc*>(&page), nullptr);
            // The handler is set before any row can exist, and stays fixed because a list never
            // changes its kind.
            const CtlFrameListSortFunc sort = l->isUpgrade ? UpgradeRowIsAfter : ItemRowIsAfter;
            FrameSendMsg(CtlViewGetPage(view), CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(sort),
                         nullptr);
            FrameRegisterBroadcast(l->frame, UI_MSG_ATTRIB_CHANGED);
            FrameRegisterBroadcast(l->frame, UI_MSG_ACCOUNT_ITEM_UNLOCKED);
            // Only item lists have an equipped row to show or hide.
            if (!l->isUpgrade)
                for (uint32_t msgId : {UI_MSG_INVENTORY_ITEM_EQUIPPED, UI_MSG_INVENTORY_ITEM_REMOVED,
                                       UI_MSG_INVENTORY_ITEM_UNEQUIPPED})
                    FrameRegisterBroadcast(l->frame, msgId);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            // The pointer is cleared before the base handler runs, so a message that arrives
            // during the teardown finds no state and goes straight to the base.
            delete l;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!l)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case PVP_LIST_MSG_GET_SELECTED: *static_cast<intptr_t*>(result) = l->selected; return 0;
        case PVP_LIST_MSG_HAS_ROWS:
            *static_cast<uintptr_t*>(result) = Ask(Rows(*l), CTL_FRAMELIST_MSG_IS_EMPTY) ? 0 : 1;
            return 0;
        // The pointer itself carries the code; the signed cast keeps -1 intact.
        case PVP_LIST_MSG_SELECT: Select(*l, static_cast<int32_t>(reinterpret_cast<intptr_t>(data)), false); return 0;
        case PVP_LIST_MSG_FILL: Fill(*l, *static_cast<const PvpListFill*>(data)); return 0;
        case PVP_LIST_MSG_SORT:
        // The upgrade comparison asks the account directly, so the order is right whether or not
        // the rows have refreshed for the same broadcast yet.
        case UI_MSG_ACCOUNT_ITEM_UNLOCKED: Sort(*l); return 0;
        case UI_MSG_ATTRIB_CHANGED:
            if (!l->isUpgrade) {
                // The rows grey what the agent can no longer use before they are ordered again.
                ForEachRow(*l, [](FrameId row) { FrameSendMsg(row, PVP_ROW_MSG_REFRESH, nullptr, nullptr); });
                Sort(*l);
            }
            return 0;
        case UI_MSG_INVENTORY_ITEM_EQUIPPED:
        case UI_MSG_INVENTORY_ITEM_REMOVED:
        // Row 0 updates its own picture and texts from these broadcasts; the list only decides
        // whether that row is visible.
        case UI_MSG_INVENTORY_ITEM_UNEQUIPPED: UpdateEquippedRow(*l); return 0;
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == PVP_LIST_TIMER_SCROLL) {
                ScrollToSelected(*l);
                return 0;
            }
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // A row's report arrives wrapped by the frame list, with the row's code and own notify
            // id inside.
            if (n.frameId != l->frame && n.childCode == PVP_LIST_CHILD_ROWS &&
                n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data)
                OnRowNotify(*l, *static_cast<const CtlFrameListItemNotify*>(n.data));
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Layout(*l, layout.width, layout.height);
            return answer;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
