/*
 * Shows the player's equipped items and basic bags as groups of rows under headings, with a row of
 * bag buttons that decides which groups are visible. Inventory broadcasts reach
 * CVnPlayerInventory, which adds, removes or refilters rows and keeps one selection that it
 * reports to its parent. CVnBagSelect holds the buttons and tells the inventory to show or hide a
 * bag; the inventory in turn asks it which bags are checked, so a button's state has to change
 * before its notification goes out. The buttons are check buttons with a painted face, drawn from
 * images shared by the whole class.
 */
#include "Ui/Game/Vendor/VnPlayerInventory.h"

#include <iterator>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"
#include "Ui/UiOps.h"

namespace {

// This order is used for the headings, for the buttons from left to right and for the search for a
// new selection. Positions in this array and bag ids are different things: position 0 is the
// equipped group and position 1 is bag 0.
constexpr uint32_t BAGS[] = {VN_BAG_EQUIPPED, 0, 1, 2, 3, 4};
// Signed, because Search counts from a start of -1 and subtracts positions.
constexpr int32_t BAG_COUNT = static_cast<int32_t>(std::size(BAGS));
constexpr uint32_t TEXT_NONE = 1, TEXT_EQUIPPED = 1042, TEXT_EMPTY_GROUP = 1041, TEXT_GOLD = 1043;
constexpr uint32_t GOLD_TEXT_STYLES = 0x10000, GOLD_STYLES = 0xC000, LIST_STYLES = 0x20000, HEADING_STYLES = 0xA4000;
constexpr uint32_t HEADING_FONT_STYLE = 8, GOLD_TEXT_COLOUR = 0xFFFFEAB8;
constexpr uint32_t BAG_NAME_FLAGS = 2;
constexpr uint32_t ITEM_TYPE_HIDDEN = 6;  // never offered at a merchant
constexpr uint32_t BUTTON_STYLES = 0x10000;
constexpr uint32_t TIP_ANCHOR = 10, TIP_ALIGN = 3;

// Turns a bag id into its position in BAGS, -1 for a bag that has no group here.
int32_t IndexOf(uint32_t bag) {
    for (int32_t i = 0; i < BAG_COUNT; ++i)
        if (BAGS[i] == bag)
            return i;
    return -1;
}
// The name of the bag item in a basic slot; empty without one.
std::u16string BagName(uint32_t bagSlot) {
    const uint32_t bagItem = ItemCliHasPlayerInventory() ? ItemCliInventoryGetBagItemId(bagSlot) : 0;
    return bagItem && ItemCliHasDetail(bagItem) ? ItemCliGetName(bagItem, BAG_NAME_FLAGS, 0) : std::u16string();
}

class CVnPlayerInventory : public CUiCtlInstance {
public:
    // Optional test of an item; true hides its row. Without a filter no row is hidden for this
    // reason.
    VnItemFilter m_filter = nullptr;
    void* m_filterData = nullptr;
    // The frame procedure of the item rows, supplied by the parent. It has to handle the select,
    // unselect and info messages that Select sends.
    FrameProc m_rowProc = nullptr;
    // The bag and the item change together in Select: -1 and 0 mean that nothing is selected. The
    // bag is tested for >= 0 before it is used as an id.
    int32_t m_selectedBag = -1;
    uint32_t m_selectedItem = 0;
    // A member, not a local, so the pointer handed to the parent with the selection refers to
    // storage that lives as long as this object.
    VnItemInfo m_info{};

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Page() const { return CtlViewGetPage(Child(VN_INVENTORY_CHILD_LIST)); }
    FrameId Heading(uint32_t bag) const { return CtlFrameListGetItemFrameId(Page(), VnInventoryHeadingCode(bag)); }
    FrameId Group(uint32_t bag) const { return CtlFrameListGetItemFrameId(Page(), VnInventoryGroupCode(bag)); }
    // The item's row in the bag's group, 0 when none.
    FrameId Row(uint32_t bag, uint32_t item) const {
        // A row on its way out may still stand beside its successor.
        const FrameId group = Group(bag);
        if (!group || !item)
            return 0;
        // The rows carry the item id as their child code, so the search compares codes and needs
        // no table of its own.
        for (FrameId row = FrameGetRelative(group, FRAME_RELATION_CHILD_FIRST, 0); row;
             row = FrameGetRelative(group, FRAME_RELATION_CHILD_NEXT, row))
            if (FrameGetChildCode(row) == static_cast<int32_t>(item) && !FrameIsDestroying(row))
                return row;
        return 0;
    }
    // The selector's button is the one record of whether a bag is shown; no copy is kept here that
    // could differ from it.
    bool BagSelected(uint32_t bag) const {
        uint32_t selected = 0;
        FrameSendMsg(Child(VN_INVENTORY_CHILD_BAG_SELECT), VN_BAG_SELECT_MSG_IS_SELECTED, FrameWord(bag), &selected);
        return selected != 0;
    }
    bool Filtered(uint32_t item) const { return m_filter && m_filter(item, m_filterData); }

    void OnCreate(void* data) override {
        const auto* param = *static_cast<const VnPlayerInventoryParam* const*>(data);
        ASSERTMSG(param, "msg.createParam");
        for (uint32_t msgId : {UI_MSG_INVENTORY_ITEM_ADDED, UI_MSG_INVENTORY_ITEM_EQUIPPED,
                               UI_MSG_INVENTORY_ITEM_REMOVED, UI_MSG_INVENTORY_ITEM_UNEQUIPPED, UI_MSG_ITEM_CHANGED})
            FrameRegisterBroadcast(m_frameId, msgId);
        m_filter = param->filter;
        m_filterData = param->filterData;
        m_rowProc = param->rowProc;
        // The selector is created before the loops below, because BagSelected sends its question
        // to that child.
        const FrameId goldText = FrameCreate(m_frameId, GOLD_TEXT_STYLES, VN_INVENTORY_CHILD_TXT_GOLD, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(TEXT_GOLD)), u"TxtGold");
        uint32_t colour = GOLD_TEXT_COLOUR;
        FrameSendMsg(goldText, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
        FrameCreate(m_frameId, GOLD_STYLES, VN_INVENTORY_CHILD_GOLD, GmGoldProc, nullptr, u"GoldInv");
        FrameCreate(m_frameId, param->selectorStyles, VN_INVENTORY_CHILD_BAG_SELECT, VnBagSelectProc, nullptr,
                    u"BagSelect");
        // The view's page is a frame list; each bag adds a heading to it and then a group, which
        // is a frame list of its own for the rows.
        CtlViewPageDesc page{0, CtlFrameListProc, nullptr};
        FrameCreate(m_frameId, LIST_STYLES, VN_INVENTORY_CHILD_LIST, UiCtlViewProc, &page, u"ListItems");
        for (uint32_t bag : BAGS) {
            const FrameId heading = CtlFrameListAddItem(Page(), HEADING_STYLES, VnInventoryHeadingCode(bag), CtlTextProc,
                                                        nullptr);
            FrameSendMsg(heading, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(HEADING_FONT_STYLE), nullptr);
            CtlFrameListAddItem(Page(), 0, VnInventoryGroupCode(bag), CtlFrameListProc, nullptr);
        }
        // A second pass, so that all headings and groups exist before a search can walk over them.
        // The groups are still empty here; the first selection comes from Add below.
        for (uint32_t bag : BAGS) {
            const bool shown = BagSelected(bag);
            FrameShow(Heading(bag), shown);
            FrameShow(Group(bag), shown);
            if (shown) {
                RefreshHeading(bag);
                if (!m_selectedItem)
                    Search();
            } else if (m_selectedBag == static_cast<int32_t>(bag)) {
                Search();
            }
        }
        if (!ItemCliHasPlayerInventory())
            return;
        const uint32_t agent = ItemCliGetInventoryAgent();
        // Equipment is added before the bags, so with its group checked, the first unfiltered
        // equipped item becomes the selection.
        for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
            if (const uint32_t item = ItemCliGetEquippedItem(agent, slot, nullptr))
                Add(VN_BAG_EQUIPPED, item);
        for (uint32_t bag = ITEM_BAG_SLOT_BASIC_FIRST; bag <= ITEM_BAG_SLOT_BASIC_LAST; ++bag) {
            std::vector<uint32_t> items;
            ItemCliInventoryGetBagItems(bag, &items);
            for (uint32_t item : items)
                if (item)
                    Add(bag, item);
        }
    }

    // Puts an item in a bag's group and selects it if nothing is selected yet. An item that fails
    // validation or has the hidden type gets no row and no notification.
    void Add(uint32_t bag, uint32_t item) {
        if (!ItemCliValidate(item) || ItemCliGetData(item).type == ITEM_TYPE_HIDDEN)
            return;
        const FrameId group = Group(bag);
        // An item added again gets a fresh row. The old one may linger while it is being
        // destroyed, and Row passes over it from then on.
        if (const FrameId old = Row(bag, item))
            FrameDestroy(old);
        // The row procedure gets the address of a local variable, which is valid during this call
        // only.
        const FrameId row = CtlFrameListAddItem(group, 0, static_cast<int32_t>(item), m_rowProc, &item);
        if (Filtered(item))
            FrameShow(row, 0);
        // After the filter has been applied, since the heading depends on whether a visible row is
        // left.
        RefreshHeading(bag);
        if (!m_selectedItem && BagSelected(bag) && FrameIsShown(row))
            Select(bag, item);
        // Sent for filtered rows too. If the item also became the selection, the parent hears of
        // the selection first.
        FrameNotifyParent(m_frameId, VN_INVENTORY_NOTIFY_ADDED, FrameWord(item), nullptr);
    }

    void Remove(uint32_t bag, uint32_t item) {
        if (!Row(bag, item))
            return;
        // The search comes before the row is destroyed, because it looks for neighbours from the
        // row's place and Select still sends the row its unselect message.
        if (item == m_selectedItem)
            Search();
        // Looked up again and not kept from above, since the search can notify the parent in
        // between.
        if (const FrameId row = Row(bag, item))
            FrameDestroy(row);
        RefreshHeading(bag);
    }

    // Rows being destroyed do not count, which lets Remove refresh the heading straight after
    // FrameDestroy.
    bool AnyShown(uint32_t bag) const {
        FrameId found = 0;
        CtlFrameListGetRelativeShownItem(Group(bag), CTL_FRAMELIST_REL_FIRST, 0, &found, nullptr);
        for (; found; found = FrameGetRelative(Group(bag), FRAME_RELATION_CHILD_NEXT, found))
            if (FrameIsShown(found) && !FrameIsDestroying(found))
                return true;
        return false;
    }

    void RefreshHeading(uint32_t bag) {
        const char16_t* coded = nullptr;
        // Declared outside the branches because coded may point into it until the heading has been
        // set.
        std::u16string name;
        if (bag == VN_BAG_EQUIPPED) {
            coded = TextEncodeId(TEXT_EQUIPPED);
        } else {
            name = BagName(bag);
            // A slot without a bag item, or whose name cannot be had yet, gets the text for none
            // and is not looked at for rows.
            if (name.empty()) {
                CtlTextSetCodedText(Heading(bag), TextEncodeId(TEXT_NONE));
                return;
            }
            coded = name.c_str();
        }
        // A group whose rows are all filtered out counts as empty here, just like one without
        // rows.
        if (!AnyShown(bag))
            coded = TextEncode(TEXT_EMPTY_GROUP, TEXT_PARAM_CODED1, coded, TEXT_PARAM_END);
        CtlTextSetCodedText(Heading(bag), coded);
    }

    // Moves the selection and tells the parent: the old row is unselected, the new one selected
    // and asked for its info. Callers pass an item whose row stands in that bag, or -1 and 0 to
    // clear the selection.
    void Select(int32_t bag, uint32_t item) {
        // Selecting the same item again sends nothing, so a search that finds nothing while
        // nothing is selected stays silent.
        if (item == m_selectedItem)
            return;
        // The old row may already be gone; then there is nothing to unselect.
        if (m_selectedItem && m_selectedBag >= 0)
            if (const FrameId old = Row(static_cast<uint32_t>(m_selectedBag), m_selectedItem))
                FrameSendMsg(old, VN_ITEM_MSG_UNSELECT, nullptr, nullptr);
        m_selectedItem = item;
        if (!item) {
            m_selectedBag = -1;
            // Null data tells the parent that nothing is selected; otherwise the data points to
            // the item's info.
            FrameNotifyParent(m_frameId, VN_INVENTORY_NOTIFY_SELECTION, nullptr, nullptr);
            return;
        }
        m_selectedBag = bag;
        const FrameId row = Row(static_cast<uint32_t>(bag), item);
        FrameSendMsg(row, VN_ITEM_MSG_SELECT, nullptr, nullptr);
        // Cleared first, so fields the new row does not fill cannot keep values from the previous
        // item.
        m_info = VnItemInfo{};
        FrameSendMsg(row, VN_ITEM_MSG_GET_INFO, nullptr, &m_info);
        FrameNotifyParent(m_frameId, VN_INVENTORY_NOTIFY_SELECTION, &m_info, nullptr);
    }

    // The shown row next to (or first/last in) a searchable bag; 0 when none.
    FrameId Shown(uint32_t bag, uint32_t relation, uint32_t sibling) const {
        // An unchecked bag yields nothing even if its rows exist, which keeps the selection out of
        // hidden groups.
        if (!BagSelected(bag))
            return 0;
        const FrameId group = Group(bag);
        FrameId found = 0;
        CtlFrameListGetRelativeShownItem(group, relation, static_cast<int32_t>(sibling), &found, nullptr);
        // Rows on their way out are passed over.
        const uint32_t step = relation == CTL_FRAMELIST_REL_AFTER || relation == CTL_FRAMELIST_REL_FIRST
                                  ? FRAME_RELATION_CHILD_NEXT
                                  : FRAME_RELATION_CHILD_PREV;
        while (found && (FrameIsDestroying(found) || !FrameIsShown(found)))
            found = FrameGetRelative(group, step, found);
        return found;
    }

    // Picks the nearest shown row to take over the selection: first after the current one in its
    // bag, then the first row of the later bags, then the row before it, then the last row of the
    // other bags going backwards. If none is found, the selection is cleared.
    void Search() {
        const int32_t start = m_selectedBag >= 0 ? IndexOf(static_cast<uint32_t>(m_selectedBag)) : -1;
        int32_t foundBag = -1;
        FrameId found = 0;
        if (start >= 0)
            found = Shown(BAGS[start], CTL_FRAMELIST_REL_AFTER, m_selectedItem);
        if (found)
            foundBag = start;
        // With no current bag, start is -1 and this loop covers all bags from the first.
        for (int32_t i = start + 1; !found && i < BAG_COUNT; ++i)
            if ((found = Shown(BAGS[i], CTL_FRAMELIST_REL_FIRST, 0)))
                foundBag = i;
        if (!found && start >= 0) {
            if ((found = Shown(BAGS[start], CTL_FRAMELIST_REL_BEFORE, m_selectedItem)))
                foundBag = start;
            for (int32_t k = 1; !found && k < BAG_COUNT; ++k) {
                // Adding BAG_COUNT keeps the remainder from going negative. With start 2, k runs
                // through the positions 1, 0, 5, 4 and 3; the start itself is left out, having
                // been tried above.
                const int32_t i = (start - k + BAG_COUNT) % BAG_COUNT;
                if ((found = Shown(BAGS[i], CTL_FRAMELIST_REL_LAST, 0)))
                    foundBag = i;
            }
        }
        if (found)
            Select(static_cast<int32_t>(BAGS[foundBag]), static_cast<uint32_t>(FrameGetChildCode(found)));
        else
            Select(-1, 0);
    }

    void ShowBag(uint32_t bag, bool show) {
        if (IndexOf(bag) < 0)
            return;
        FrameShow(Heading(bag), show);
        FrameShow(Group(bag), show);
        if (!show) {
            // The selector already reports this bag as unchecked, so the search passes over it and
            // moves to another bag or clears the selection.
            if (m_selectedBag == static_cast<int32_t>(bag))
                Search();
            return;
        }
        RefreshHeading(bag);
        // Showing a bag does not move an existing selection; it only fills an empty one.
        if (!m_selectedItem)
            Search();
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        // Handled first, because this message carries a different record from the inventory ones
        // read below.
        if (msgId == UI_MSG_ITEM_CHANGED) {
            const uint32_t item = static_cast<const UiMsgItemChanged*>(data)->itemId;
            if (!ItemCliValidate(item))
                return;
            const uint32_t bag = ItemCliGetBagSlot(item);
            if (ItemCliIsBagSlotBasic(bag))
                if (const FrameId row = Row(bag, item)) {
                    // A change to the item can change the filter's answer, so the row is shown or
                    // hidden again and the heading follows.
                    FrameShow(row, Filtered(item) ? 0 : 1);
                    RefreshHeading(bag);
                }
            return;
        }
        const auto& record = *static_cast<const UiMsgInventory*>(data);
        // Records of other agents' inventories are dropped, as only the player's is shown.
        if (!ItemCliHasPlayerInventory() || record.owner != ItemCliGetInventoryAgent())
            return;
        const uint32_t item = record.word[0], bag = record.word[1];
        switch (msgId) {
            case UI_MSG_INVENTORY_ITEM_ADDED:
                if (ItemCliIsBagSlotBasic(bag))
                    Add(bag, item);
                return;
            // The bag word is not used for equipping and unequipping; both act on the equipped
            // group.
            case UI_MSG_INVENTORY_ITEM_EQUIPPED: Add(VN_BAG_EQUIPPED, item); return;
            case UI_MSG_INVENTORY_ITEM_REMOVED:
                if (ItemCliIsBagSlotBasic(bag))
                    Remove(bag, item);
                return;
            case UI_MSG_INVENTORY_ITEM_UNEQUIPPED: Remove(VN_BAG_EQUIPPED, item); return;
            default: return;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == VN_INVENTORY_CHILD_BAG_SELECT) {
            // The notification's data word is the bag id itself.
            if (n.notifyId == VN_BAG_SELECT_NOTIFY_SHOW || n.notifyId == VN_BAG_SELECT_NOTIFY_HIDE)
                ShowBag(FrameWordOf(n.data), n.notifyId == VN_BAG_SELECT_NOTIFY_SHOW);
            return;
        }
        // Rows sit two lists deep, so their news arrives wrapped twice. A heading's own
        // notification does not have this inner form and is dropped below.
        if (n.childCode != VN_INVENTORY_CHILD_LIST || n.notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n.data)
            return;
        // The page list relays a group's relay of its row's notification.
        const auto& group = *static_cast<const CtlFrameListItemNotify*>(n.data);
        if (group.notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !group.data)
            return;
        const auto& row = *static_cast<const CtlFrameListItemNotify*>(group.data);
        uint32_t bag;
        if (group.code == VN_INVENTORY_GROUP_EQUIPPED)
            bag = VN_BAG_EQUIPPED;
        else if (group.code >= VnInventoryGroupCode(0) && group.code <= VnInventoryGroupCode(ITEM_BAG_SLOT_BASIC_LAST))
            bag = static_cast<uint32_t>(group.code - VnInventoryGroupCode(0));
        else
            return;
        const auto item = static_cast<uint32_t>(row.code);
        if (row.notifyId == VN_ITEM_NOTIFY_SELECT)
            Select(static_cast<int32_t>(bag), item);
        else if (row.notifyId == VN_ITEM_NOTIFY_ACTIVATE)
            FrameNotifyParent(m_frameId, VN_INVENTORY_NOTIFY_ACTIVATED, FrameWord(item), nullptr);
    }

    // Gold line, bag buttons, then the list.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        // The label is placed in a copy, so it shares its line with the amount, which then takes
        // the height out of the margins.
        FrameRect top = margins;
        FramePlaceInMargins(Child(VN_INVENTORY_CHILD_TXT_GOLD), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &top, nullptr);
        FramePlaceInMargins(Child(VN_INVENTORY_CHILD_GOLD), FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT |
                            FRAME_MARGINS_CONSUME_HEIGHT, &margins, nullptr);
        FramePlaceInMargins(Child(VN_INVENTORY_CHILD_BAG_SELECT), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT |
                            FRAME_MARGINS_CONSUME_HEIGHT, &margins, nullptr);
        FramePlaceInMargins(Child(VN_INVENTORY_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
};

// ---- The bag button -----------------------------------------------------------------------

// The class's art: 20 images of 32 x 32, four states of each of five bag pictures; the
// highlight drawn over a button under the mouse.
constexpr uint32_t BAG_IMAGE_FORMAT = 0, BAG_IMAGE_TEXTURE_OP = 7, BAG_IMAGE_LAYER_FLAGS = 18;
constexpr uint32_t BAG_IMAGE_COUNT = 20, BAG_STATES = 4;
constexpr uint32_t BAG_HIGHLIGHT_ART = 134700;
constexpr uint32_t BAG_PAINT_LAYER = 0;
constexpr uint32_t VN_BAG_NONE = ~0u;

// Shared by all bag buttons: created when the class is initialised and closed when it is shut
// down.
HFrameImageList s_imageList, s_highlight;

// The row of a bag's picture: slots 0 and 4 share one; the equipped items have their own.
uint32_t BagRow(uint32_t bag) {
    switch (bag) {
        case 0:
        case 4: return 0;
        case 1:
        case 2:
        case 3: return bag;
        case VN_BAG_EQUIPPED: return 4;
        default: return VN_BAG_NONE;
    }
}

// The state of one button, allocated when its frame is created and deleted when it is destroyed.
// Until it is told its bag, it has no image and paints nothing.
struct BagButton {
    FrameId frameId;
    Ui::CLayout layout;
    uint32_t bag = VN_BAG_NONE;
};

void PaintBagButton(FrameId self, const BagButton& button, const FramePaintMsg& paint) {
    if (!(paint.layerMask & (1u << BAG_PAINT_LAYER)) || !s_imageList)
        return;
    // Both start at 0, so a question left without an answer counts as not pushed or not checked.
    uintptr_t pushed = 0, checked = 0;
    FrameSendMsg(self, CTL_BTN_MSG_GET_PUSHED, nullptr, &pushed);
    FrameSendMsg(self, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
    const uint32_t index = VnBagButtonImage(button.bag, FrameIsEnabled(self), pushed != 0, checked != 0);
    if (index == VN_BAG_NONE)
        return;
    FrameAddContentImage(self, paint.inner, s_imageList, index, BAG_PAINT_LAYER, nullptr);
    // Added after the picture and on the same layer.
    if (FrameIsHovered(self) && s_highlight)
        FrameAddContentImage(self, paint.inner, s_highlight, 0, BAG_PAINT_LAYER, nullptr);
}

// ---- The bag selector --------------------------------------------------------------------

class CVnBagSelect : public CUiCtlInstance {
public:
    // The bag id serves as the button's child code, which is why OnChildNotify can read the bag
    // straight from the notification.
    FrameId Button(uint32_t bag) const { return FrameGetChild(m_frameId, static_cast<int32_t>(bag)); }

    void OnCreate(void*) override {
        for (uint32_t bag : BAGS)
            AddButton(bag);
        FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_BAG_ADDED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_BAG_REMOVED);
    }

    void AddButton(uint32_t bag) {
        const FrameId button = FrameCreate(m_frameId, BUTTON_STYLES, static_cast<int32_t>(bag), VnBagButtonProc,
                                           nullptr, nullptr);
        FrameSendMsg(button, VN_BAG_BUTTON_MSG_SET_BAG, FrameWord(bag), nullptr);
        SetTip(button, bag);
        // The equipped button takes its first check from the selector's style, not from a
        // preference, and is never disabled here.
        if (bag == VN_BAG_EQUIPPED) {
            FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED,
                         FrameWord(FrameTestStyles(m_frameId, VN_BAG_SELECT_STYLE_EQUIPPED) ? 1 : 0), nullptr);
            return;
        }
        const bool present = ItemCliHasPlayerInventory() && ItemCliInventoryGetBagItemId(bag) != 0;
        // A slot without a bag gets a disabled button that is left unchecked, so its group stays
        // hidden; the preference is not read or changed.
        FrameEnable(button, present ? 1 : 0);
        if (present) {
            const uint32_t flag = VnBagPrefFlag(bag);
            ASSERTMSG(flag != PREF_FLAGS, "flag != PREF_FLAGS");
            FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, FrameWord(UiGetOps()->prefFlag(flag) ? 1 : 0), nullptr);
        }
    }

    static void SetTip(FrameId button, uint32_t bag) {
        if (bag == VN_BAG_EQUIPPED) {
            const char16_t* coded = TextEncodeId(TEXT_EQUIPPED);
            FrameSetTip(button, 0, UiTipTextProc, const_cast<char16_t*>(coded),
                        static_cast<uint32_t>((std::char_traits<char16_t>::length(coded) + 1) * sizeof(char16_t)));
        } else {
            const std::u16string name = BagName(bag);
            if (name.empty())
                FrameClearTip(button);
            else
                FrameSetTip(button, 0, UiTipTextProc, const_cast<char16_t*>(name.c_str()),
                            static_cast<uint32_t>((name.size() + 1) * sizeof(char16_t)));
        }
        FrameSetTipPlacement(button, TIP_ANCHOR, TIP_ALIGN, Coord2f{0, 0});
    }

    bool IsSelected(uint32_t bag) const {
        const FrameId button = Button(bag);
        // Asking for a bag that is not in BAGS is a caller's error.
        ASSERTMSG(button, "buttonFrame");
        uintptr_t checked = 0;
        FrameSendMsg(button, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        const auto bag = static_cast<uint32_t>(n.childCode);
        if (n.notifyId != CTL_BTN_NOTIFY_CHECKED && n.notifyId != CTL_BTN_NOTIFY_UNCHECKED)
            return;
        const bool checked = n.notifyId == CTL_BTN_NOTIFY_CHECKED;
        // The equipped group has no preference flag, so its check is not stored.
        if (bag != VN_BAG_EQUIPPED && VnBagPrefFlag(bag) != PREF_FLAGS)
            UiGetOps()->prefSetFlag(VnBagPrefFlag(bag), checked ? 1 : 0);
        FrameNotifyParent(m_frameId, checked ? VN_BAG_SELECT_NOTIFY_SHOW : VN_BAG_SELECT_NOTIFY_HIDE, FrameWord(bag),
                          nullptr);
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        const auto& record = *static_cast<const UiMsgInventory*>(data);
        // In bag records the first word is the bag, unlike the item records, where it is the item
        // and the second word is the bag.
        const uint32_t bag = record.word[0];
        // Bags beyond the basic ones have no button here, and other agents' bags are not the player's.
        if (!ItemCliIsBagSlotBasic(bag) || !ItemCliHasPlayerInventory() || record.owner != ItemCliGetInventoryAgent())
            return;
        const FrameId button = Button(bag);
        ASSERTMSG(button, "buttonFrame");
        // Done for both messages, since adding or removing a bag changes the name that the tip
        // shows.
        SetTip(button, bag);
        // A new bag is shown at once, whatever its preference says.
        if (msgId == UI_MSG_INVENTORY_BAG_ADDED) {
            FrameEnable(button, 1);
            FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, FrameWord(1), nullptr);
            FrameNotifyParent(m_frameId, VN_BAG_SELECT_NOTIFY_SHOW, FrameWord(bag), nullptr);
            return;
        }
        FrameEnable(button, 0);
        if (IsSelected(bag)) {
            // Unchecked before the parent is told, because ShowBag may search for a new selection
            // and asks IsSelected on the way.
            FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, nullptr, nullptr);
            FrameNotifyParent(m_frameId, VN_BAG_SELECT_NOTIFY_HIDE, FrameWord(bag), nullptr);
        }
    }

    void OnLayout(void*) override {
        float x = 0;
        for (uint32_t bag : BAGS) {
            FrameSetRect(Button(bag), Coord2f{x, 0}, Coord2f{VN_BAG_BUTTON_SIZE, VN_BAG_BUTTON_SIZE});
            x += VN_BAG_BUTTON_SIZE;
        }
    }
    // Has to match OnLayout: six squares side by side in one line.
    void OnMeasure(void* data) override {
        *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{BAG_COUNT * VN_BAG_BUTTON_SIZE, VN_BAG_BUTTON_SIZE};
    }
};

}  // namespace

// Bags 0 to 4 get heading codes 1 to 5 and group codes 8 to 12, so the two kinds never meet in the
// page list. The equipped codes have to stay outside both ranges.
int32_t VnInventoryHeadingCode(uint32_t bag) {
    return bag == VN_BAG_EQUIPPED ? VN_INVENTORY_HEADING_EQUIPPED : static_cast<int32_t>(bag) + 1;
}
int32_t VnInventoryGroupCode(uint32_t bag) {
    return bag == VN_BAG_EQUIPPED ? VN_INVENTORY_GROUP_EQUIPPED : static_cast<int32_t>(bag) + 8;
}

// PREF_FLAGS serves as the answer for no flag; a bag beyond the five slots gets it, the equipped
// group included.
uint32_t VnBagPrefFlag(uint32_t bagSlot) {
    constexpr uint32_t FLAGS[] = {PREF_FLAG_VENDOR_BAG_0, PREF_FLAG_VENDOR_BAG_1, PREF_FLAG_VENDOR_BAG_2,
                                  PREF_FLAG_VENDOR_BAG_3, PREF_FLAG_VENDOR_BAG_4};
    return bagSlot < std::size(FLAGS) ? FLAGS[bagSlot] : PREF_FLAGS;
}

uintptr_t VnPlayerInventoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_INVENTORY_MSG_GET_ROW:
        case VN_INVENTORY_MSG_IS_SHOWN: {
            const uint32_t item = FrameWordOf(data);
            ASSERTMSG(item, "itemId");
            ASSERTMSG(result, hdr->msgId == VN_INVENTORY_MSG_GET_ROW ? "itemFrame" : "itemIsShown");
            const auto* self = UiCtlInstanceGet<CVnPlayerInventory>(hdr);
            FrameId row = 0;
            if (ItemCliValidate(item)) {
                const uint32_t slot = ItemCliGetBagSlot(item);
                // An item that is both equipped and in a bag is looked up in the equipped group.
                const uint32_t bag = ItemCliGetEquippedSlot(item) != ITEM_EQUIP_SLOTS ? VN_BAG_EQUIPPED : slot;
                if (bag == VN_BAG_EQUIPPED || ItemCliIsBagSlotBasic(bag))
                    row = self->Row(bag, item);
            }
            // Both questions share the lookup but not the type of the answer: a frame id, 0 when
            // there is no row, or a 32-bit 0 or 1. A row hidden by the filter exists for the first
            // and is not shown for the second.
            if (hdr->msgId == VN_INVENTORY_MSG_GET_ROW)
                *static_cast<FrameId*>(result) = row;
            else
                *static_cast<uint32_t*>(result) = row && FrameIsShown(row) ? 1 : 0;
            return 0;
        }
        case UI_MSG_INVENTORY_ITEM_ADDED:
        case UI_MSG_INVENTORY_ITEM_EQUIPPED:
        case UI_MSG_INVENTORY_ITEM_REMOVED:
        case UI_MSG_INVENTORY_ITEM_UNEQUIPPED:
        case UI_MSG_ITEM_CHANGED:
            if (data)
                UiCtlInstanceGet<CVnPlayerInventory>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnPlayerInventory>(hdr, data, result);
}

// The image is the state plus four times the bag's row. An enabled, checked bag 2 gives 2 + 4 * 2
// = 10; a pushed and checked equipped button gives 3 + 4 * 4 = 19, the last of the 20.
uint32_t VnBagButtonImage(uint32_t bag, bool enabled, bool pushed, bool checked) {
    const uint32_t row = BagRow(bag);
    if (row == VN_BAG_NONE)
        return VN_BAG_NONE;
    // A disabled button uses the same image as a pushed unchecked one, and its check is not
    // visible.
    const uint32_t state = !enabled ? 1 : pushed ? (checked ? 3 : 1) : (checked ? 2 : 0);
    return state + BAG_STATES * row;
}

uintptr_t VnBagButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // Built on the standard button with the check style added, so clicks and checks are
            // handled there; this procedure adds the face and the size.
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = CtlBtnProc;
            *create.styles |= CTL_BTN_STYLE_CHECK;
            return 0;
        }
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_imageList, "!s_imageList");
            s_imageList = FrameImageListCreateFromArt(
                BAG_IMAGE_FORMAT, BAG_IMAGE_TEXTURE_OP, BAG_IMAGE_LAYER_FLAGS, Coord2u{32, 32}, Coord2u{256, 128},
                UiArtName(VN_BAG_BUTTON_ART), BAG_IMAGE_COUNT);
            s_highlight = FrameImageListCreateFromArt(BAG_IMAGE_FORMAT, BAG_IMAGE_TEXTURE_OP, BAG_IMAGE_LAYER_FLAGS,
                                                      Coord2u{32, 32}, Coord2u{32, 32}, UiArtName(BAG_HIGHLIGHT_ART), 1);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_imageList);
            HandleCloseSafe(s_highlight);
            // Cleared after closing, so that the assertion holds if the class is initialised again
            // and painting finds no stale handle.
            s_imageList = s_highlight = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            // The base comes first on creation and last on destruction, so the base button exists
            // for as long as the state added here.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* button = new BagButton{self, {}};
            button->layout.SetFrameId(self);
            *hdr->param = button;
            return answer;
        }
        case FRAME_MSG_DESTROY:
            delete CtlInstanceGet<BagButton>(hdr);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        case VN_BAG_BUTTON_MSG_SET_BAG:
            CtlInstanceGet<BagButton>(hdr)->bag = FrameWordOf(data);
            // The face depends on the bag, so it has to be painted again.
            FrameInvalidate(self);
            return 0;
        case FRAME_MSG_ADD_ELEMENT:  // the button's own skin stays off: the art is the face, edge to edge
        case FRAME_MSG_GET_INSETS: return 0;
        case FRAME_MSG_PAINT:
            PaintBagButton(self, *CtlInstanceGet<BagButton>(hdr), *static_cast<const FramePaintMsg*>(data));
            break;
        case FRAME_MSG_ENABLE:
        // Being enabled or hovered changes the picture, so a repaint is asked for before the base
        // handles the message.
        case FRAME_MSG_MOUSE_HOVER: FrameInvalidate(self); break;
        case CTL_BTN_MSG_GET_METRICS: {
            ASSERTMSG(result, "metrics");
            auto& metrics = *static_cast<CtlBtnMetrics*>(result);
            // The check box is given the size of the whole button, the same size the measure below
            // reports.
            metrics.checkBoxWidth = metrics.checkBoxHeight = VN_BAG_BUTTON_SIZE;
            return 0;
        }
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{VN_BAG_BUTTON_SIZE, VN_BAG_BUTTON_SIZE};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t VnBagSelectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_BAG_SELECT_MSG_IS_SELECTED:
            ASSERTMSG(result, "isSelected");
            *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CVnBagSelect>(hdr)->IsSelected(FrameWordOf(data)) ? 1 : 0;
            return 0;
        case UI_MSG_INVENTORY_BAG_ADDED:
        case UI_MSG_INVENTORY_BAG_REMOVED:
            // OnUiMessage reads the record without a test, so a message without data is dropped
            // here.
            if (data)
                UiCtlInstanceGet<CVnBagSelect>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnBagSelect>(hdr, data, result);
}
