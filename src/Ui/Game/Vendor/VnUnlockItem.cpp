/*
 * Runs a vendor page where the player pays to unlock item components. Choosing a type filter
 * requests offers; they arrive as a broadcast, are checked and sorted into collapsible groups, and
 * the selected one can be bought. Frames nest three deep, from page to group to item widget:
 * messages go down to fetch or change a selection, and notifications climb back up when it
 * changes. The page stores just a pending bit and the item in its detail panel; the item to buy is
 * read from the lists when needed. A cost of 0 is the shared sign for nothing to pay: widgets then
 * show the unlocked tag and the page keeps its accept button disabled.
 */
#include "Ui/Game/Vendor/VnUnlockItem.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <unordered_set>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmTipItem.h"
#include "Ui/Game/Vendor/VnAccountFeaturesSummary.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPage.h"
#include "Ui/Game/Vendor/VnProfessionButton.h"
#include "Ui/Game/Vendor/VnRewardPoints.h"

namespace {

constexpr uint32_t TEXT_ACCEPT = 1072, TEXT_CANCEL = 967, TEXT_HELP = 1073, TEXT_UNLOCKED = 1076,
                   TEXT_SHARED_GROUP = 61766;
constexpr uint32_t SUMMARY_STYLES = 0x1100, DETAIL_STYLES = 0x1100, VIEW_STYLES = 0x20100, LIST_PAGE_STYLES = 0x18000,
                   POINTS_STYLES = 0x2100, COST_STYLES = 0x1100, GROUP_LIST_STYLES = 0x300, TAG_STYLES = 0x88000,
                   TYPE_STYLES = 0x80000, TYPE_FIRST_STYLES = 0x180000, HEADER_STYLES = 0x300;
constexpr uint32_t NAME_COLOUR = 0xFFF0F0F0;
constexpr uint32_t TIP_TEXT_FLAGS = 95;
// Goes in the top byte of the offer request, with the item type in the lower 24 bits; ChooseType
// joins the two.
constexpr uint32_t FILTER_ITEM_TYPE = 0x0F000000;
// Bit in the page's m_flags, set from the moment Accept sends a request. While it is set,
// UpdateAccept keeps the accept button disabled, so a second request cannot start.
constexpr uint32_t TRANSACTION_PENDING = 0x1;
constexpr float GAP = 4, MIN_LIST_HEIGHT = 60, HEADER_PADDING = 6;

// The item type of each filter button, children 9 to 20 in order.
constexpr uint32_t kFilterTypes[] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 12, 22, 40};
// The table is indexed by child code minus the first type code, so a button added without a table
// entry would read past its end. This stops the build instead.
static_assert(std::size(kFilterTypes) == VN_UNLOCK_ITEM_CHILD_TYPE_LAST - VN_UNLOCK_ITEM_CHILD_TYPE_FIRST + 1);

// The nonzero upgrade kinds that VnUnlockItemType accepts. It covers every nonzero entry of
// kFilterTypes and also 24, 37, 38, 39 and 41, which have no filter button of their own. A new
// filter type has to be added here too, or its items get no unlock type.
bool IsOtherTarget(uint32_t target) {
    switch (target) {
        case 2: case 5: case 12: case 15: case 22: case 24: case 26: case 27: case 32:
        case 35: case 36: case 37: case 38: case 39: case 40: case 41: return true;
        default: return false;
    }
}

// ---- The unlock item widget -------------------------------------------------------------

class CVnUnlockItemWidget : public CVnItem {
public:
    // The tag is made before CreateBase so that it already exists if base creation leads to
    // Refresh, which asserts on it. It starts hidden, and Refresh decides whether to show it.
    void OnCreate(void* data) override {
        const FrameId tag = FrameCreate(m_frameId, TAG_STYLES, VN_UNLOCK_ITEM_CHILD_TAG, CtlTextProc,
                                        const_cast<char16_t*>(TextEncodeId(TEXT_UNLOCKED)), u"TxtTag");
        FrameShow(tag, 0);
        CreateBase(data);
        const uint32_t colour = NAME_COLOUR;
        FrameSendMsg(Child(VN_ITEM_CHILD_NAME), CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&colour), nullptr);
    }

    // Clears bit 0 of the caller's flags for an item with nothing to pay and leaves the other bits
    // as they came.
    void AdjustShowFlags(uint32_t* flags) override {
        ASSERTMSG(flags, "itemShowFlags");
        if (!VnUnlockItemCost(m_itemId))
            *flags &= ~1u;
    }

    // Judges an item unlocked by its zero cost, then picks one of four forms from that and from
    // whether this widget is the detail view. The form is applied before the base refresh runs.
    // With no item set, the tag and form stay as they were.
    void Refresh(bool justSet) override {
        if (justSet && m_itemId) {
            const FrameId tag = Child(VN_UNLOCK_ITEM_CHILD_TAG);
            ASSERTMSG(tag, "tagFrameId");
            const bool unlocked = !VnUnlockItemCost(m_itemId);
            FrameShow(tag, unlocked ? 1 : 0);
            FrameApplyForm(m_frameId, unlocked ? (IsDetail() ? u"VnUnlockItem-Item-Unlocked-Detail"
                                                             : u"VnUnlockItem-Item-Unlocked")
                                               : (IsDetail() ? u"VnUnlockItem-Item-Detail" : u"VnUnlockItem-Item"));
        }
        CVnItem::Refresh(justSet);
    }

    void SetTip() override {
        const GmTipItemParam tip{m_itemId, TIP_TEXT_FLAGS};
        FrameSetTip(m_frameId, 0, GmTipItemProc, const_cast<GmTipItemParam*>(&tip), sizeof(tip));
    }

    // The tag goes to the right of the name.
    void LayoutExtras(FrameRect* margins) override {
        // A hidden tag takes no room. A shown one consumes width from the margins, so whatever is
        // placed after it has to fit to its left.
        const FrameId tag = Child(VN_UNLOCK_ITEM_CHILD_TAG);
        if (FrameIsShown(tag))
            FramePlaceInMargins(tag, FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_WIDTH, margins,
                                nullptr);
    }
};

// ---- The item group ---------------------------------------------------------------------

class CVnUnlockItemGroup : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return Child(VN_UNLOCK_GROUP_CHILD_LIST); }

    // The create parameter is a profession number or VN_UNLOCK_GROUP_NO_HEADER. Without a header
    // the list is left visible, since there would be nothing to toggle it with. Profession 0 gets
    // the shared group's title in place of a profession name.
    void OnCreate(void* data) override {
        const uint32_t profession = FrameWordOf(*static_cast<void* const*>(data));
        const FrameId list = FrameCreate(m_frameId, GROUP_LIST_STYLES, VN_UNLOCK_GROUP_CHILD_LIST,
                                         CtlFrameListSelectProc, nullptr, nullptr);
        if (profession != VN_UNLOCK_GROUP_NO_HEADER) {
            const uint32_t name = profession ? ConstCharGetProfessionName(profession) : TEXT_SHARED_GROUP;
            const FrameId header = FrameCreate(m_frameId, HEADER_STYLES, VN_UNLOCK_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                                               const_cast<char16_t*>(TextEncodeId(name)), nullptr);
            // The shared group and the group of the player's primary profession start open, the
            // others collapsed. Header state and list visibility are set together and have to
            // agree, because later toggles just copy the header's state to the list.
            const bool open =
                profession == 0 || profession == ChCliProfessionGetPrimary(CharCliAgentGetControlled());
            FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, FrameWord(open), nullptr);
            FrameShow(list, open ? 1 : 0);
        }
        // Groups listen for replacements themselves, so the page does not have to work out which
        // group holds the old item.
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_UNLOCK_ITEM_REPLACED);
    }

    // Item ids double as list codes, so the selected code is the item itself. 0 can mean no
    // selection because the page looks up real offers by nonzero ids.
    uint32_t Selected() const {
        int32_t code = 0;
        return CtlFrameListGetSelection(List(), &code) ? static_cast<uint32_t>(code) : 0;
    }

    // The id serves as list code and, by address, as the widget's create parameter. That address
    // points at this function's argument and is valid only until Add returns.
    void Add(uint32_t itemId) {
        CtlFrameListAddItem(List(), 0, static_cast<int32_t>(itemId), VnUnlockItemWidgetProc, &itemId);
    }

    // Swaps one offer for another in place, keeping its position and selection. The broadcast
    // reaches all groups, so a group that does not list the old item leaves quietly.
    void OnReplaced(const CharUiUnlockItemReplaced& replaced) {
        const FrameId list = List();
        const auto oldCode = static_cast<int32_t>(replaced.oldItem), newCode = static_cast<int32_t>(replaced.newItem);
        if (replaced.service != CHAR_TRANSACTION_UNLOCK_ITEM || !CtlFrameListGetItemFrameId(list, oldCode))
            return;
        // A replacement that is the same item, is already in this list or has no item detail is
        // refused before anything is touched, so the old offer stays intact. Two entries with one
        // code would make lookups by item id ambiguous.
        if (replaced.newItem == replaced.oldItem || CtlFrameListGetItemFrameId(list, newCode) ||
            !ItemCliHasDetail(replaced.newItem)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "VnUnlockItem: item %u cannot replace item %u; the offer stays",
                       replaced.newItem, replaced.oldItem);
            return;
        }
        // The position is remembered through a neighbour, found before the removal because the old
        // code cannot be looked up afterwards. With 10, 20, 30 and 20 replaced by 25, the
        // neighbour is 30 and 25 is moved before it, giving 10, 25, 30. Replacing 30 finds nothing
        // after it, so the neighbour is 20 and the new item goes after it. A sole item has no
        // neighbour and needs no move.
        int32_t neighbour = 0;
        FrameId neighbourFrame = 0;
        uint32_t relation = CTL_FRAMELIST_REL_BEFORE;
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_AFTER, oldCode, &neighbourFrame, &neighbour);
        if (!neighbourFrame) {
            relation = CTL_FRAMELIST_REL_AFTER;
            CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_BEFORE, oldCode, &neighbourFrame, &neighbour);
        }
        // Has to be read before the removal, which takes the selected entry out of the list.
        const bool wasSelected = Selected() == replaced.oldItem;
        FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, FrameWord(static_cast<uint32_t>(oldCode)), nullptr);
        Add(replaced.newItem);
        if (neighbourFrame)
            CtlFrameListMoveItem(list, newCode, relation, neighbour);
        // Selecting it raises the group's select and selected-item notifications.
        if (wasSelected)
            FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, FrameWord(static_cast<uint32_t>(newCode)), nullptr);
    }

    // Translates what the header and the item list report into the group's own notifications, so
    // the page does not depend on how a group is built inside.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == VN_UNLOCK_GROUP_CHILD_HEADER) {
            if (n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED) {
                // The notification's data is the new open state. Showing or hiding the list
                // changes the group's height, hence the layout update and invalidation that
                // follow.
                FrameShow(List(), n.data ? 1 : 0);
                FrameUpdateLayout(m_frameId);
                FrameInvalidateLayout(m_frameId);
            }
            return;
        }
        if (n.childCode != VN_UNLOCK_GROUP_CHILD_LIST)
            return;
        switch (n.notifyId) {
            case CTL_FRAMELIST_NOTIFY_ITEM:
                if (n.data && static_cast<const CtlFrameListItemNotify*>(n.data)->notifyId == VN_ITEM_NOTIFY_ACTIVATE)
                    FrameNotifyParent(m_frameId, VN_UNLOCK_GROUP_NOTIFY_ACTIVATE, nullptr, nullptr);
                return;
            case CTL_FRAMELIST_NOTIFY_DESELECTED:
                FrameNotifyParent(m_frameId, VN_UNLOCK_GROUP_NOTIFY_DESELECTED, nullptr, nullptr);
                return;
            case CTL_FRAMELIST_NOTIFY_SELECTED:
                // The page ignores the first notification and acts on the second, which carries
                // the item id. Its handler ends in UpdateAccept, which asks the outer list for the
                // selected group, so that selection has to be settled before the second
                // notification is sent.
                FrameNotifyParent(m_frameId, VN_UNLOCK_GROUP_NOTIFY_SELECT, nullptr, nullptr);
                FrameNotifyParent(m_frameId, VN_UNLOCK_GROUP_NOTIFY_SELECTED, n.data, nullptr);
                return;
            default: return;
        }
    }

    // The header on top, the list below it while open.
    float Stack(float width, bool place) const {
        // Measuring and placing share this one walk, so the height a group reports matches what it
        // lays out. A header of 20 and an open list of 100 put the list at y = 20 and return 120;
        // collapsed, the result is 20.
        float y = 0;
        for (int32_t code : {VN_UNLOCK_GROUP_CHILD_HEADER, VN_UNLOCK_GROUP_CHILD_LIST}) {
            const FrameId child = Child(code);
            if (!child || !FrameIsShown(child))
                continue;
            Coord2f size{};
            if (code == VN_UNLOCK_GROUP_CHILD_HEADER) {
                // The header's size comes from its form when the forms are loaded; else a line.
                FrameMeasure(&size, child, Coord2f{width, 0});
                // Sets a lower bound of one text line plus padding: with a font height of 14 the
                // header is at least 20 high, even if its measured size is smaller.
                size.y = std::max(size.y, FrameGetFontHeight(m_frameId) + HEADER_PADDING);
            } else {
                FrameMeasure(&size, child, Coord2f{width, 0});
            }
            if (place)
                FrameSetRect(child, Coord2f{0, y}, Coord2f{width, size.y});
            y += size.y;
        }
        return y;
    }
    void OnLayout(void* data) override { Stack(static_cast<const FrameLayoutMsg*>(data)->width, true); }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, Stack(measure.width, false)};
    }
};

// ---- The page ---------------------------------------------------------------------------

class CVnUnlockItem : public CUiCtlInstance {
public:
    // Holds TRANSACTION_PENDING. Accept sets it and takes it back if the request cannot be sent;
    // OnUiMessage passes its address to VnPageTakeResult when a result arrives.
    uint32_t m_flags = 0;
    // Select and Clear set this before they update the layout, because OnLayout uses it to decide
    // whether the detail panel wants room.
    uint32_t m_detailItem = 0;  // the item the detail shows (0: none)

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The view's page is itself a selectable frame list whose entries are the groups, keyed by the
    // codes that Fill assigns.
    FrameId Groups() const { return CtlViewGetPage(Child(VN_UNLOCK_ITEM_CHILD_GROUPS)); }

    // Builds the children and puts the page in its empty state. The create parameter must point to
    // a non-null record for the unlock item service; both conditions are asserted.
    void OnCreate(void* data) override {
        const auto* record = *static_cast<const CharUiServiceHead* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->service == CHAR_TRANSACTION_UNLOCK_ITEM, "CHAR_TRANSACTION_UNLOCK_ITEM == createParam.service");
        const FrameId summary = FrameCreate(m_frameId, SUMMARY_STYLES, VN_UNLOCK_ITEM_CHILD_SUMMARY,
                                            VnAccountFeaturesSummaryProc, nullptr, nullptr);
        FrameAddClass(summary, UiCtlPanelProc, 0);
        FrameCreate(m_frameId, 0, VN_UNLOCK_ITEM_CHILD_ACCEPT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT)), u"BtnAccept");
        FrameCreate(m_frameId, 0, VN_UNLOCK_ITEM_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        const FrameId detail = FrameCreate(m_frameId, DETAIL_STYLES, VN_UNLOCK_ITEM_CHILD_DETAIL,
                                           VnUnlockItemWidgetProc, nullptr, u"Detail");
        // Detail and cost stay hidden until Select has an item for them.
        FrameShow(detail, 0);
        CtlViewPageDesc page{LIST_PAGE_STYLES, CtlFrameListSelectProc, nullptr};
        const FrameId view =
            FrameCreate(m_frameId, VIEW_STYLES, VN_UNLOCK_ITEM_CHILD_GROUPS, UiCtlViewProc, &page, u"ListGroups");
        FrameAddClass(view, UiCtlPanelProc, 0);
        FrameCreate(m_frameId, POINTS_STYLES, VN_UNLOCK_ITEM_CHILD_POINTS, VnRewardPointsProc, nullptr, nullptr);
        const FrameId cost =
            FrameCreate(m_frameId, COST_STYLES, VN_UNLOCK_ITEM_CHILD_COST, VnRewardPointsProc, nullptr, nullptr);
        FrameShow(cost, 0);
        FrameCreate(m_frameId, 0, VN_UNLOCK_ITEM_CHILD_HELP, CtlTextMlProc, nullptr, u"TxtHelp");
        CtlTextMlSetCodedText(Child(VN_UNLOCK_ITEM_CHILD_HELP), TextEncodeId(TEXT_HELP));
        // The last button opens the radio group, so it is made first.
        for (int32_t code = VN_UNLOCK_ITEM_CHILD_TYPE_LAST; code >= VN_UNLOCK_ITEM_CHILD_TYPE_FIRST; --code) {
            const FrameId button = FrameCreate(m_frameId, code == VN_UNLOCK_ITEM_CHILD_TYPE_LAST ? TYPE_FIRST_STYLES
                                                                                                  : TYPE_STYLES,
                                               code, VnItemTypeButtonProc, nullptr, nullptr);
            // The button keeps its own item type, which ChooseType reads back. It has to be set
            // before the first button is checked below.
            FrameSendMsg(button, VN_FILTER_MSG_SET_VALUE, FrameWord(kFilterTypes[code - VN_UNLOCK_ITEM_CHILD_TYPE_FIRST]),
                         nullptr);
        }
        // Checked after all children exist, because a checked notification leads to ChooseType,
        // which uses the groups, summary, cost and detail frames.
        FrameSendMsg(Child(VN_UNLOCK_ITEM_CHILD_TYPE_FIRST), CTL_BTN_MSG_SET_CHECKED, FrameWord(1), nullptr);
        UpdateAccept();
        for (uint32_t msgId : {UI_MSG_ACCOUNT_FEATURE, UI_MSG_STAT_CHANGED, UI_MSG_CHAR_TRANSACTION_FAILED,
                               UI_MSG_CHAR_UNLOCK_ITEMS, UI_MSG_CHAR_TRANSACTION_DONE, UI_MSG_CHAR_UNLOCK_ITEM_REPLACED})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    // The selected group's selected item (0 without).
    uint32_t SelectedItem() const {
        // Looks the item up in two steps: the outer list names the selected group, then that group
        // is asked for its selected item. An item selected inside a group that is not itself
        // selected does not count.
        int32_t group = 0;
        if (!CtlFrameListGetSelection(Groups(), &group))
            return 0;
        uint32_t item = 0;
        FrameSendMsg(CtlFrameListGetItemFrameId(Groups(), group), VN_UNLOCK_GROUP_MSG_GET_SELECTED, nullptr, &item);
        return item;
    }

    // Recomputes the accept button from scratch, so it can be called after any change. The button
    // is enabled only when no request is pending, an item with a nonzero cost is selected and the
    // cost frame reports it affordable. The cost frame answers for the cost it was last given, so
    // ShowCost has to run first when the selection changes.
    void UpdateAccept() {
        const uint32_t item = SelectedItem();
        uintptr_t affordable = 0;
        if (!(m_flags & TRANSACTION_PENDING) && item && VnUnlockItemCost(item))
            FrameSendMsg(Child(VN_UNLOCK_ITEM_CHILD_COST), VN_REWARD_POINTS_MSG_AFFORDABLE, nullptr, &affordable);
        FrameEnable(Child(VN_UNLOCK_ITEM_CHILD_ACCEPT), affordable ? 1 : 0);
    }

    // Gives the summary and the cost frame the same unlock type, so both refer to the same
    // allowance.
    void ShowCost(uint32_t unlockType, uint32_t cost) {
        FrameSendMsg(Child(VN_UNLOCK_ITEM_CHILD_SUMMARY), VN_ACCOUNT_SUMMARY_MSG_SET_UNLOCK, FrameWord(unlockType), nullptr);
        const FrameId costFrame = Child(VN_UNLOCK_ITEM_CHILD_COST);
        FrameSendMsg(costFrame, VN_REWARD_POINTS_MSG_SET_UNLOCK, FrameWord(unlockType), nullptr);
        // At cost 0 the frame is hidden and keeps its former cost. UpdateAccept does not consult
        // it then, because it checks the item's own cost first.
        if (cost)
            FrameSendMsg(costFrame, VN_REWARD_POINTS_MSG_SET_COST, FrameWord(cost), nullptr);
        FrameShow(costFrame, cost ? 1 : 0);
    }

    // Cost, detail item and m_detailItem are all set before the layout update, since the layout
    // depends on which panels are shown. UpdateAccept comes last because it needs the new cost in
    // the cost frame.
    void Select(uint32_t item) {
        const uint32_t cost = VnUnlockItemCost(item);
        ShowCost(cost ? VnUnlockItemType(item) : VN_UNLOCK_TYPE_NONE, cost);
        const VnItemInfo info{item};
        const FrameId detail = Child(VN_UNLOCK_ITEM_CHILD_DETAIL);
        FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, const_cast<VnItemInfo*>(&info), nullptr);
        // This is provisional: VnUnlockLayoutPanels hides the detail again if the groups would be
        // left with too little height.
        FrameShow(detail, 1);
        m_detailItem = item;
        FrameUpdateLayout(m_frameId);
        UpdateAccept();
    }

    // Undoes Select: no unlock type, no cost, an empty and hidden detail. The layout update then
    // returns the freed room to the groups.
    void Clear() {
        ShowCost(VN_UNLOCK_TYPE_NONE, 0);
        const FrameId detail = Child(VN_UNLOCK_ITEM_CHILD_DETAIL);
        FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
        FrameShow(detail, 0);
        m_detailItem = 0;
        FrameUpdateLayout(m_frameId);
        UpdateAccept();
    }

    void ChooseType(FrameId button) {
        uintptr_t type = 0;
        FrameSendMsg(button, VN_FILTER_MSG_GET_VALUE, nullptr, &type);
        // The list is emptied before Clear, whose UpdateAccept reads the selection from it; in the
        // other order the button could be judged by an item about to vanish.
        FrameSendMsg(Groups(), CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        Clear();
        // Type 27 gives 0x0F00001B. The mask keeps a larger value from spilling into the top byte.
        // The list stays empty until UI_MSG_CHAR_UNLOCK_ITEMS brings offers to Fill.
        CharCliInfoCall(FILTER_ITEM_TYPE | (static_cast<uint32_t>(type) & 0xFFFFFF));
    }

    // Relies on UpdateAccept having disabled the button when nothing is selected or a request is
    // pending; the asserts state that precondition.
    void Accept() {
        const uint32_t item = SelectedItem();
        ASSERTMSG(!(m_flags & TRANSACTION_PENDING), "!m_transactionPending");
        ASSERTMSG(item, "selectedItemId");
        // Set before the request goes out, so the page is already waiting if a result arrives
        // during the call. A nonzero return means the request failed, and the bit is cleared again
        // so the player can retry.
        m_flags |= TRANSACTION_PENDING;
        if (CharCliTransact(CHAR_TRANSACTION_UNLOCK_ITEM, 0, 0, nullptr, nullptr, 0, 1, &item, nullptr) != 0)
            m_flags &= ~TRANSACTION_PENDING;
        UpdateAccept();
    }

    // Rebuilds the groups from one set of offers. Groups are created on the first offer that needs
    // them, so none is empty when it appears.
    void Fill(const CharUiUnlockItems& offers) {
        const FrameId groups = Groups();
        FrameSendMsg(groups, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        std::unordered_set<uint32_t> listed;
        for (uint32_t i = 0; i < offers.count; ++i) {
            const uint32_t item = offers.items[i];
            // The order of the tests matters: item data is read only once the detail is known to
            // exist, and an id enters the set only if it passed the first two tests. Rejected
            // offers are logged and skipped without stopping the rest.
            if (!ItemCliHasDetail(item) || ItemCliGetData(item).type != ITEM_TYPE_COMPONENT ||
                !listed.insert(item).second) {
                LogMsgAnsi(LOG_TYPE_ERROR, "VnUnlockItem: offer %u is unknown, no component or listed twice; left out",
                           item);
                continue;
            }
            // Components with a nonzero upgrade kind all go into one group without a header. Those
            // of kind 0 are grouped by profession, with the number used as both list code and
            // create parameter: profession 3 makes group 3, and later offers for 3 reuse it.
            // VN_FILTER_NO_PROFESSION is folded into 0, the group with the shared title, and
            // anything above it is rejected.
            uint32_t code = VN_UNLOCK_GROUP_SHARED, param = VN_UNLOCK_GROUP_NO_HEADER;
            if (ItemCliGetUpgradeKind(item) == 0) {
                code = ItemCliGetProfession(item);
                if (code == VN_FILTER_NO_PROFESSION)
                    code = 0;
                if (code > VN_FILTER_NO_PROFESSION) {
                    LogMsgAnsi(LOG_TYPE_ERROR, "VnUnlockItem: offer %u names profession %u; left out", item, code);
                    continue;
                }
                param = code;
            }
            FrameId group = CtlFrameListGetItemFrameId(groups, static_cast<int32_t>(code));
            if (!group)
                group = CtlFrameListAddItem(groups, 0, static_cast<int32_t>(code), VnUnlockItemGroupProc, FrameWord(param));
            ASSERTMSG(group, "itemListFrameId");
            FrameSendMsg(group, VN_UNLOCK_GROUP_MSG_ADD_ITEM, FrameWord(item), nullptr);
        }
        UpdateAccept();
    }

    void OnGroupsNotify(const FrameNotifyMsg& n) {
        if (n.notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n.data)
            return;
        const auto& inner = *static_cast<const CtlFrameListItemNotify*>(n.data);
        switch (inner.notifyId) {
            case VN_UNLOCK_GROUP_NOTIFY_ACTIVATE:
                // Activating an item clicks the accept button instead of calling Accept directly,
                // so it passes through the same enabled check as a real click.
                FrameSendMsg(Child(VN_UNLOCK_ITEM_CHILD_ACCEPT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                return;
            case VN_UNLOCK_GROUP_NOTIFY_DESELECTED: Clear(); return;
            case VN_UNLOCK_GROUP_NOTIFY_SELECTED: Select(FrameWordOf(inner.data)); return;
            default: return;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // The type buttons are handled as a range of child codes. Only being checked matters; the
        // button losing its check is ignored, so one change of filter sends one request.
        if (n.childCode >= VN_UNLOCK_ITEM_CHILD_TYPE_FIRST && n.childCode <= VN_UNLOCK_ITEM_CHILD_TYPE_LAST) {
            if (n.notifyId == CTL_BTN_NOTIFY_CHECKED)
                ChooseType(n.frameId);
            return;
        }
        switch (n.childCode) {
            case VN_UNLOCK_ITEM_CHILD_ACCEPT:
                // The enabled check keeps a click sent by message from reaching Accept's asserts
                // while the button is disabled.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Accept();
                return;
            case VN_UNLOCK_ITEM_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_UNLOCK_ITEM_CHILD_GROUPS: OnGroupsNotify(n); return;
            default: return;
        }
    }

    // Offer, stat and feature messages are dealt with in the switch. The two transaction results
    // fall through to the code below it.
    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            // A layout pass is enough here, because VnUnlockLayoutPanels asks the summary again
            // whether it is depleted.
            case UI_MSG_ACCOUNT_FEATURE: FrameUpdateLayout(m_frameId); return;
            // A changed balance can make the selected item affordable or too expensive, so the
            // button is judged again.
            case UI_MSG_STAT_CHANGED:
                if (FrameWordOf(data) == VN_REWARD_POINTS_STAT)
                    UpdateAccept();
                return;
            case UI_MSG_CHAR_UNLOCK_ITEMS:
                if (data && static_cast<const CharUiUnlockItems*>(data)->service == CHAR_TRANSACTION_UNLOCK_ITEM)
                    Fill(*static_cast<const CharUiUnlockItems*>(data));
                return;
            // The groups swap the item themselves in OnReplaced; the page just rechecks the
            // button, since the selected item may have a different cost now.
            case UI_MSG_CHAR_UNLOCK_ITEM_REPLACED: UpdateAccept(); return;
            default: break;
        }
        // A false return means the message is not this page's result, and it is dropped. Otherwise
        // the button is updated before the outcome is shown.
        if (!VnPageTakeResult(msgId, data, CHAR_TRANSACTION_UNLOCK_ITEM, &m_flags, TRANSACTION_PENDING))
            return;
        UpdateAccept();
        VnPageShowResult(m_frameId, msgId, data, VN_UNLOCK_ITEM_CHILD_ERROR, VN_UNLOCK_ITEM_SOUND_DONE);
    }

    // Help, points and the type buttons on top; the buttons with the cost above them at the
    // bottom; then the summary and the detail; the groups take what remains.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        constexpr uint32_t TOP_ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        FramePlaceInMargins(Child(VN_UNLOCK_ITEM_CHILD_HELP), TOP_ROW, &margins, nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(Child(VN_UNLOCK_ITEM_CHILD_POINTS), TOP_ROW, &margins, nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_TOP, &margins);
        // The type buttons use up width from a copy, so the page margins keep their full width.
        // The row's height is then taken from the real margins in one step after the loop.
        FrameRect row = margins;
        for (int32_t code = VN_UNLOCK_ITEM_CHILD_TYPE_FIRST; code <= VN_UNLOCK_ITEM_CHILD_TYPE_LAST; ++code) {
            FramePlaceInMargins(Child(code), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH, &row,
                                nullptr);
            FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &row);
        }
        FrameMarginsShrink(VN_FILTER_BUTTON_SIZE + GAP, FRAME_MARGINS_TOP, &margins);
        VnPageLayoutButtons(Child(VN_UNLOCK_ITEM_CHILD_CANCEL), Child(VN_UNLOCK_ITEM_CHILD_ACCEPT), &margins);
        // Placed after the buttons and from the bottom, so it lands directly above them. When
        // hidden it takes neither height nor gap.
        const FrameId cost = Child(VN_UNLOCK_ITEM_CHILD_COST);
        if (FrameIsShown(cost)) {
            FramePlaceInMargins(cost, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, nullptr);
            FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, &margins);
        }
        VnUnlockLayoutPanels(Child(VN_UNLOCK_ITEM_CHILD_SUMMARY), Child(VN_UNLOCK_ITEM_CHILD_DETAIL), m_detailItem != 0,
                             MIN_LIST_HEIGHT, &margins);
        FramePlaceInMargins(Child(VN_UNLOCK_ITEM_CHILD_GROUPS), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
};

}  // namespace

// Returns 0 for no item, for an item without detail and for one whose upgrade argument is 0;
// callers treat all three as nothing to pay.
uint32_t VnUnlockItemCost(uint32_t itemId) {
    return itemId && ItemCliHasDetail(itemId) ? ItemCliGetUpgradeArg(itemId) : 0;
}

// Names the allowance that pays for a component: kind 0 gives the plain component type, kind 27
// the other one. A kind outside IsOtherTarget, such as 3, is logged and yields no type, as does
// anything that is not a component.
uint32_t VnUnlockItemType(uint32_t itemId) {
    if (!itemId || !ItemCliHasDetail(itemId) || ItemCliGetData(itemId).type != ITEM_TYPE_COMPONENT)
        return VN_UNLOCK_TYPE_NONE;
    const uint32_t target = ItemCliGetUpgradeKind(itemId);
    if (target == 0)
        return VN_UNLOCK_TYPE_COMPONENT;
    if (IsOtherTarget(target))
        return VN_UNLOCK_TYPE_COMPONENT_OTHER;
    LogMsgAnsi(LOG_TYPE_ERROR, "VnUnlockItem: item %u upgrades type %u, which no allowance pays; nothing payable",
               itemId, target);
    return VN_UNLOCK_TYPE_NONE;
}

// Takes the page's broadcasts before the generic instance handling. Each message registered in
// OnCreate needs a case here to reach OnUiMessage.
uintptr_t VnUnlockItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_ACCOUNT_FEATURE:
        case UI_MSG_STAT_CHANGED:
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_UNLOCK_ITEMS:
        case UI_MSG_CHAR_TRANSACTION_DONE:
        case UI_MSG_CHAR_UNLOCK_ITEM_REPLACED:
            UiCtlInstanceGet<CVnUnlockItem>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnUnlockItem>(hdr, data, result);
}

uintptr_t VnUnlockItemGroupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_UNLOCK_GROUP_MSG_CLEAR_SELECTION:
            FrameSendMsg(UiCtlInstanceGet<CVnUnlockItemGroup>(hdr)->List(), CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr,
                         nullptr);
            return 0;
        case VN_UNLOCK_GROUP_MSG_ADD_ITEM: UiCtlInstanceGet<CVnUnlockItemGroup>(hdr)->Add(FrameWordOf(data)); return 0;
        // The result must point to a uint32_t, as SelectedItem supplies, and is written even when
        // nothing is selected, with 0.
        case VN_UNLOCK_GROUP_MSG_GET_SELECTED:
            ASSERTMSG(result, "itemId");
            *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CVnUnlockItemGroup>(hdr)->Selected();
            return 0;
        case UI_MSG_CHAR_UNLOCK_ITEM_REPLACED:
            if (data)
                UiCtlInstanceGet<CVnUnlockItemGroup>(hdr)->OnReplaced(*static_cast<const CharUiUnlockItemReplaced*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnUnlockItemGroup>(hdr, data, result);
}

uintptr_t VnUnlockItemWidgetProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return VnItemProcOf<CVnUnlockItemWidget>(hdr, data, result);
}

// Fits the summary and the detail at the bottom of the margins while leaving at least
// minListHeight for the list above. Margins are shrunk by what is placed, and both frames are
// shown or hidden to match. The detail may be 0, in which case it is skipped.
void VnUnlockLayoutPanels(FrameId summary, FrameId detail, bool detailWanted, float minListHeight, FrameRect* margins) {
    // Starts as depleted, so a summary that gives no answer stays hidden.
    uintptr_t depleted = 1;
    FrameSendMsg(summary, VN_ACCOUNT_SUMMARY_MSG_DEPLETED, nullptr, &depleted);
    bool showSummary = !depleted, showDetail = detail && detailWanted;
    const float width = margins->x1 - margins->x0, height = margins->y1 - margins->y0;
    Coord2f summarySize{}, detailSize{};
    if (showSummary)
        FrameMeasure(&summarySize, summary, Coord2f{width, height});
    if (showDetail)
        FrameMeasure(&detailSize, detail, Coord2f{width, 1});  // its least height
    // Captures by reference, so each call reflects the panels still wanted at that moment.
    auto remaining = [&] {
        return height - (showSummary ? summarySize.y + GAP : 0) - (showDetail ? detailSize.y + GAP : 0);
    };
    // The summary is given up first, the detail only if that was not enough. With a summary of
    // 100, a detail of 150 and a minimum of 60, a height of 300 leaves 300 - 104 - 154 = 42, so
    // the summary goes and 146 remain. A height of 200 still leaves just 46 without the summary,
    // so the detail goes too.
    if (remaining() < minListHeight)
        showSummary = false;
    if (remaining() < minListHeight)
        showDetail = false;
    FrameShow(summary, showSummary ? 1 : 0);
    if (detail)
        FrameShow(detail, showDetail ? 1 : 0);
    constexpr uint32_t ROW = FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
    // Both are placed from the bottom up, so the summary ends up lowest with the detail above it.
    // The fixed height is the one measured earlier, which keeps the placed size equal to what the
    // room check counted.
    for (auto [frame, shown, size] : {std::tuple{summary, showSummary, summarySize.y},
                                      std::tuple{detail, showDetail, detailSize.y}}) {
        if (!shown)
            continue;
        FrameMarginsParams fixed{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, size, 0, 0, 0, 0};
        FramePlaceInMargins(frame, ROW, margins, &fixed);
        FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, margins);
    }
}
