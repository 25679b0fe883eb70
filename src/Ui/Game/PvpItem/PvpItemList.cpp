// The rows of the PvP lists: see PvpItemList.h.
#include "Ui/Game/PvpItem/PvpItemList.h"

#include <algorithm>
#include <initializer_list>

#include "Char/Cli/AcctCliUnlock.h"
#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Const/Tool/ConstTables.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmItemHelpers.h"

namespace {

struct PageInfo {
    uint32_t slot;
    std::initializer_list<uint32_t> types;
};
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

uint32_t PvpPageGetSlot(uint32_t page) {
    return PAGES[page].slot;
}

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

bool PvpUnlockIsLocked(uint32_t unlock) {
    if (unlock >= ITEM_PVP_UNLOCK_COUNT)
        return true;
    const CBitArray* bits = AccountCliUnlockGetItemBits();
    return !bits || !ChCliBitIsSet(*bits, unlock);
}

std::vector<uint32_t> PvpItemListRows(uint32_t profession, uint32_t page, uint32_t slot) {
    std::vector<uint32_t> rows;
    for (uint32_t index = 1; index < ITEM_PVP_ITEM_COUNT; ++index) {
        const ConstItemPvpItemRec* record = ConstItemPvpGetItem(index);
        const uint32_t type = record->word[2];
        if (!record->word[0] || !record->word[6])
            continue;
        if (record->word[4] != PVP_PROFESSION_ANY && record->word[4] != profession)
            continue;
        if (ItemCliTypeGetEquipSlot(type) == slot && PvpItemPageOfType(type) == page)
            rows.push_back(index);
    }
    return rows;
}

std::vector<uint32_t> PvpUpgradeListRows(uint32_t profession, uint32_t itemType, uint32_t mask) {
    std::vector<uint32_t> rows;
    for (uint32_t index = 1; index < ITEM_PVP_UNLOCK_COUNT; ++index) {
        const ConstItemPvpUnlockRec* record = ConstItemPvpGetUnlock(index);
        if (!record->word[0] || (record->word[5] & 1) || !(record->word[4] & mask))
            continue;
        if (record->word[6] != PVP_PROFESSION_ANY && record->word[6] != profession)
            continue;
        if (PvpUpgradeFitsType(itemType, record->word[2]))
            rows.push_back(index);
    }
    return rows;
}

void PvpItemListSort(std::vector<uint32_t>* rows, const std::function<bool(uint32_t)>& meets) {
    std::stable_sort(rows->begin(), rows->end(), [&](uint32_t a, uint32_t b) {
        if ((a == 0) != (b == 0))
            return a == 0;
        const bool ma = meets(a), mb = meets(b);
        if (ma != mb)
            return ma;
        return a < b;
    });
}

void PvpUpgradeListSort(std::vector<uint32_t>* rows, const std::function<bool(uint32_t)>& locked) {
    const auto key = [](uint32_t unlock) { return ConstItemPvpGetUnlock(unlock)->word[7]; };
    std::stable_sort(rows->begin(), rows->end(), [&](uint32_t a, uint32_t b) {
        const bool la = a != 0 && locked(a), lb = b != 0 && locked(b);
        if (la != lb)
            return lb;
        return key(a) < key(b);
    });
}

// ---- The list control -------------------------------------------------------------------

namespace {

constexpr uint32_t TEXT_ITEMS_TITLE = 394, TEXT_UPGRADES_TITLE = 54505, TEXT_NO_ITEM = 410;
constexpr uint32_t ITEM_FLAGS_PVP_BUILT = 0x10000010;
constexpr uint32_t ROW_STYLES = CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_NO_CHECK_BOX;

struct PvpItemList {
    uint32_t agent = 0;
    uint32_t page = PVP_PAGES;
    uint32_t mask = PVP_MASK_ITEMS;
    FrameId frame = 0;
    uint32_t itemType = PVP_ITEM_TYPE_ANY;
    uint32_t rowCount = 0;
    uint32_t profession = PVP_PROFESSION_ANY;
    int32_t selected = -1;
    bool isUpgrade = false;
    uint32_t slot = ITEM_EQUIP_SLOTS;
    std::vector<uint32_t> rows;  // codes, in shown order
};

FrameId Rows(const PvpItemList& l) {
    return FrameGetChild(l.frame, PVP_LIST_CHILD_ROWS);
}

FrameId Row(const PvpItemList& l, int32_t code) {
    return CtlFrameListGetItemFrameId(Rows(l), code);
}

bool Shown(const PvpItemList& l, int32_t code) {
    uintptr_t shown = 0;
    FrameSendMsg(Rows(l), CTL_FRAMELIST_MSG_IS_ITEM_SHOWN, reinterpret_cast<void*>(static_cast<intptr_t>(code)),
                 &shown);
    return shown && FrameIsEnabled(Row(l, code));
}

void Check(const PvpItemList& l, int32_t code, bool on) {
    if (const FrameId row = code >= 0 ? Row(l, code) : 0)
        CtlSendMsgArg(row, CTL_BTN_MSG_SET_CHECKED, on ? 1 : 0);
}

// The equipped item of the slot, or 0.
uint32_t Equipped(const PvpItemList& l) {
    const uint32_t inventory = l.agent ? GmItemGetInventory(l.agent) : 0;
    if (!inventory || l.slot >= ITEM_EQUIP_SLOTS)
        return 0;
    bool visible = false;
    return ItemCliGetEquippedItem(inventory, l.slot, &visible);
}

void Select(PvpItemList& l, int32_t code, bool notify) {
    if (code == l.selected)
        return;
    Check(l, l.selected, false);
    if (code >= 0) {
        if (!Shown(l, code)) {
            int32_t first = -1;
            for (uint32_t row : l.rows)
                if (Shown(l, static_cast<int32_t>(row))) {
                    first = static_cast<int32_t>(row);
                    break;
                }
            if (first >= 0)
                code = first;
        }
        Check(l, code, true);
    }
    l.selected = code;
    if (notify)
        FrameNotifyParent(l.frame, PVP_LIST_NOTIFY_SELECTED, reinterpret_cast<void*>(static_cast<intptr_t>(code)),
                          nullptr);
}

bool Meets(const PvpItemList&, uint32_t) {
    // The PvP item table names no attribute requirements the client can read yet.
    return false;
}

void Sort(PvpItemList& l) {
    if (l.isUpgrade)
        PvpUpgradeListSort(&l.rows, PvpUnlockIsLocked);
    else
        PvpItemListSort(&l.rows, [&](uint32_t index) { return Meets(l, index); });
    for (uint32_t row : l.rows)
        CtlFrameListMoveItem(Rows(l), static_cast<int32_t>(row), CTL_FRAMELIST_REL_LAST, 0);
}

// Shows the equipped row only for a PvP-built item, or for what a hero keeps on an armour page.
void UpdateEquippedRow(PvpItemList& l) {
    const FrameId row = Row(l, 0);
    if (!row)
        return;
    const uint32_t item = Equipped(l);
    const bool keeps = CharCliHeroFindAgent(l.agent) && l.page >= 3;
    const bool show = item && ((ItemCliGetData(item).flags & ITEM_FLAGS_PVP_BUILT) == ITEM_FLAGS_PVP_BUILT || keeps);
    if (item && ItemCliHasDetail(item))
        FrameSendMsg(row, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(ItemCliGetName(item, 0, 0).c_str()), nullptr);
    else
        FrameSendMsg(row, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO_ITEM)), nullptr);
    const uintptr_t args[2] = {0, show ? 1u : 0u};
    FrameSendMsg(Rows(l), CTL_FRAMELIST_MSG_SHOW_ITEM, const_cast<uintptr_t*>(args), nullptr);
    if (!show && l.selected == 0) {
        l.selected = -1;
        Check(l, 0, false);
        Select(l, 0, true);
    }
}

void AddRow(PvpItemList& l, uint32_t code, const char16_t* label, bool enabled) {
    const FrameId row = CtlFrameListAddItem(Rows(l), ROW_STYLES, static_cast<int32_t>(code), UiCtlBtnProc,
                                            const_cast<char16_t*>(label));
    FrameEnable(row, enabled ? 1 : 0);
    l.rows.push_back(code);
}

void Fill(PvpItemList& l, const PvpListFill& f) {
    ASSERTMSG(f.slot < ITEM_EQUIP_SLOTS, "msg.slot < ITEM_EQUIP_SLOTS");
    ASSERTMSG(f.profession < CHAR_PROFESSIONS, "msg.profession < CHAR_PROFESSIONS");
    if (f.slot == l.slot && f.profession == l.profession && f.agent == l.agent &&
        (!l.isUpgrade || f.itemType == l.itemType))
        return;
    l.agent = f.agent;
    l.page = f.page;
    l.itemType = f.itemType;
    l.profession = f.profession;
    l.slot = f.slot;
    const FrameId title = FrameGetChild(l.frame, PVP_LIST_CHILD_TITLE);
    CtlTextSetCodedText(title, TextEncodeId(l.isUpgrade ? TEXT_UPGRADES_TITLE : TEXT_ITEMS_TITLE));
    FrameSendMsg(Rows(l), CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    l.rows.clear();
    Select(l, -1, true);
    if (l.isUpgrade) {
        for (uint32_t unlock : PvpUpgradeListRows(l.profession, l.itemType, l.mask)) {
            const char16_t* name = nullptr;
            AccountCliUnlockDescribeItem(unlock, 0, &name, nullptr);
            AddRow(l, unlock, name, !PvpUnlockIsLocked(unlock));
        }
        if (!l.rows.empty())
            AddRow(l, 0, TextEncodeId(TEXT_NO_ITEM), true);
    } else {
        AddRow(l, 0, TextEncodeId(TEXT_NO_ITEM), true);
        UpdateEquippedRow(l);
        for (uint32_t index : PvpItemListRows(l.profession, l.page, l.slot)) {
            std::u16string name;
            ItemCliPvpItemBuildName(index, 0, &name, nullptr);
            AddRow(l, index, name.c_str(), true);
        }
    }
    l.rowCount = static_cast<uint32_t>(l.rows.size());
    Sort(l);
}

}  // namespace

uintptr_t PvpItemListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* l = static_cast<PvpItemList*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* create = *static_cast<const PvpListParam* const*>(data);
            ASSERTMSG(create, "msg.createParam");
            const PvpListParam& param = *create;
            l = new PvpItemList;
            *hdr->param = l;
            l->frame = hdr->frameId;
            l->agent = param.agent;
            l->mask = param.mask;
            l->isUpgrade = param.kind != 0;
            FrameCreate(l->frame, 0, PVP_LIST_CHILD_TITLE, CtlTextProc, nullptr, nullptr);
            FrameCreate(l->frame, 0, PVP_LIST_CHILD_ROWS, CtlFrameListProc, nullptr, nullptr);
            FrameRegisterBroadcast(l->frame, UI_MSG_ACCOUNT_ITEM_UNLOCKED);
            if (!l->isUpgrade)
                for (uint32_t msgId : {UI_MSG_INVENTORY_ITEM_EQUIPPED, UI_MSG_INVENTORY_ITEM_REMOVED,
                                       UI_MSG_INVENTORY_ITEM_UNEQUIPPED})
                    FrameRegisterBroadcast(l->frame, msgId);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            delete l;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!l)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case PVP_LIST_MSG_GET_SELECTED: *static_cast<intptr_t*>(result) = l->selected; return 0;
        case PVP_LIST_MSG_HAS_ROWS: {
            uintptr_t empty = 1;
            FrameSendMsg(Rows(*l), CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
            *static_cast<uintptr_t*>(result) = empty ? 0 : 1;
            return 0;
        }
        case PVP_LIST_MSG_SELECT:
            Select(*l, static_cast<int32_t>(reinterpret_cast<intptr_t>(data)), false);
            return 0;
        case PVP_LIST_MSG_FILL: Fill(*l, *static_cast<const PvpListFill*>(data)); return 0;
        case PVP_LIST_MSG_SORT:
        case UI_MSG_ACCOUNT_ITEM_UNLOCKED:
            if (l->isUpgrade)
                for (uint32_t row : l->rows)
                    if (row)
                        FrameEnable(Row(*l, static_cast<int32_t>(row)), PvpUnlockIsLocked(row) ? 0 : 1);
            Sort(*l);
            return 0;
        case UI_MSG_INVENTORY_ITEM_EQUIPPED:
        case UI_MSG_INVENTORY_ITEM_REMOVED:
        case UI_MSG_INVENTORY_ITEM_UNEQUIPPED: UpdateEquippedRow(*l); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (notify.frameId == l->frame || notify.childCode != PVP_LIST_CHILD_ROWS ||
                notify.notifyId != CTL_FRAMELIST_NOTIFY_ITEM)
                return 0;
            const auto& item = *static_cast<const CtlFrameListItemNotify*>(notify.data);
            if (item.notifyId == CTL_BTN_NOTIFY_CLICKED || item.notifyId == CTL_BTN_NOTIFY_CHECKED ||
                item.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
                // The row toggles itself; the list alone decides what stays checked.
                const int32_t before = l->selected;
                Check(*l, item.code, item.code == before);
                if (item.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Select(*l, item.code, true);
            }
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
