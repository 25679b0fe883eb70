/*
 * A page that trades a number of trophy items from the player's inventory for one reward chosen
 * from a list. The ids of the matching items are gathered at creation and kept current by
 * inventory broadcasts; Refresh adds up their quantities and records in m_flags whether they
 * suffice. The collect button is enabled while they do and the detail holds a reward. Collect then
 * splits the needed count over the stacks and sends them with the reward id. Without a trophy the
 * needed count is 0, so a selected reward is enough.
 */
#include "Ui/Game/Vendor/VnCollect.h"

#include <algorithm>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPage.h"

namespace {

constexpr uint32_t TEXT_NUMBER = 4, TEXT_MISSING = 969, TEXT_COLLECT = 970, TEXT_COLLECT_FREE = 971, TEXT_EXIT = 967;
constexpr uint32_t TROPHY_STYLES = 0x100, NEEDED_STYLES = 0x28100, MISSING_STYLES = 0x18100, DESC_STYLES = 0x100,
                   BUTTON_STYLES = 0x40100, DETAIL_STYLES = 0x3100, LIST_STYLES = 0x20100, LIST_PAGE_STYLES = 0x18100,
                   ROW_STYLES = 0x2000;
constexpr uint32_t NEEDED_FONT = 9, MISSING_FONT = 2;
// Set on the wanted trophy, this makes the page compare alternate definition ids instead of plain
// ones.
constexpr uint32_t ITEM_FLAG_LOOT_DEF = 0x40;
constexpr uint32_t INVENTORY_ITEMS_MAX = 89;
// These bits share m_flags: ENOUGH is recomputed by each Refresh, LOOT_DEF is fixed at creation,
// and TRANSACTION_ISSUED is set once a request went out. Changes must therefore leave the other
// bits alone.
constexpr uint32_t ENOUGH = 0x1, TRANSACTION_ISSUED = 0x2, LOOT_DEF = 0x4;
constexpr float TROPHY_WIDTH = 39, TROPHY_HEIGHT = 48, DETAIL_HEIGHT = 104, LIST_MIN_HEIGHT = 90, GAP = 4;

// One stack and an amount of it: first all that the stack holds, later the part of it to give
// away.
struct HandOver {
    uint32_t item, quantity;
};

// The plain item widget of the rewards.
class CVnCollectItem : public CVnItem {
public:
    void OnCreate(void* data) override { CreateBase(data); }
};

class CVnCollect : public CUiCtlInstance {
public:
    uint32_t m_flags = 0;
    // Stays 0 without a trophy, which lets Refresh find the demand met at once.
    uint32_t m_countNeeded = 0;
    // A plain or an alternate definition id, depending on LOOT_DEF.
    uint32_t m_trophyDef = 0;
    // Zero means that no trophy is asked for; the trophy's image and counts then do not exist.
    uint32_t m_trophyItemId = 0;
    // OnUiMessage searches this by halving, so the order must hold after each change. Ids must
    // also be unique, since a repeated one would be counted and handed over twice.
    std::vector<uint32_t> m_trophyItemStacks;  // sorted by id

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return CtlViewGetPage(Child(VN_COLLECT_CHILD_LIST)); }

    // Whether a player's item is a trophy of the kind the collector wants.
    bool Matches(uint32_t item) const {
        // Without a trophy m_trophyDef is 0 and means nothing, so no item may be compared with it.
        if (!m_trophyItemId || !ItemCliValidate(item))
            return false;
        uint32_t def = 0;
        // The item must be asked for the same kind of id that was stored for the trophy, or the
        // comparison would mix two kinds of number.
        const bool known = m_flags & LOOT_DEF ? ItemCliGetAltDefId(item, &def) : ItemCliGetDefId(item, &def);
        return known && def == m_trophyDef;
    }

    void OnCreate(void* data) override {
        const auto* record = *static_cast<const CharUiServiceText* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->head.service == CHAR_TRANSACTION_COLLECT, "collect.service == CHAR_TRANSACTION_COLLECT");
        // The trophy in the record is an item that serves as the pattern: its definition tells
        // what to look for and its own quantity how many are needed. If it has no definition the
        // members stay 0, and the page acts as if none were asked for.
        if (const uint32_t trophy = record->first) {
            const bool lootDef = ItemCliValidate(trophy) && (ItemCliGetData(trophy).flags & ITEM_FLAG_LOOT_DEF);
            uint32_t def = 0;
            const bool known = ItemCliValidate(trophy) &&
                               (lootDef ? ItemCliGetAltDefId(trophy, &def) : ItemCliGetDefId(trophy, &def));
            if (known) {
                m_trophyItemId = trophy;
                m_trophyDef = def;
                m_countNeeded = ItemCliGetQuantity(trophy);
                m_flags |= lootDef ? LOOT_DEF : 0;
            } else {
                LogMsgAnsi(LOG_TYPE_ERROR, "VnCollect: trophy %u has no definition; collecting without one", trophy);
            }
        }
        // Refresh and OnLayout look these children up or test m_trophyItemId before using them,
        // because a page without a trophy lacks them.
        if (m_trophyItemId) {
            const GmCtlItemImageParam image{2, 0, m_trophyItemId, 0};
            FrameCreate(m_frameId, TROPHY_STYLES, VN_COLLECT_CHILD_TROPHY, GmCtlItemImageProc,
                        const_cast<GmCtlItemImageParam*>(&image), nullptr);
            const FrameId needed =
                FrameCreate(m_frameId, NEEDED_STYLES, VN_COLLECT_CHILD_NEEDED, CtlTextProc,
                            const_cast<char16_t*>(TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, m_countNeeded, TEXT_PARAM_END)),
                            nullptr);
            FrameSendMsg(needed, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(NEEDED_FONT), nullptr);
            const FrameId missing =
                FrameCreate(m_frameId, MISSING_STYLES, VN_COLLECT_CHILD_MISSING, CtlTextProc, nullptr, nullptr);
            FrameSendMsg(missing, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(MISSING_FONT), nullptr);
        }
        const FrameId desc = FrameCreate(m_frameId, DESC_STYLES, VN_COLLECT_CHILD_DESC, CtlTextMlProc, nullptr, nullptr);
        if (record->text)
            CtlTextMlSetCodedText(desc, record->text);
        const FrameId collect =
            FrameCreate(m_frameId, BUTTON_STYLES, VN_COLLECT_CHILD_COLLECT, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(m_trophyItemId ? TEXT_COLLECT : TEXT_COLLECT_FREE)), nullptr);
        FrameEnable(collect, 0);
        FrameCreate(m_frameId, BUTTON_STYLES, VN_COLLECT_CHILD_EXIT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_EXIT)), nullptr);
        // The detail must exist before the first Refresh, which asks it for the chosen reward. It
        // stays hidden until one is selected.
        FrameShow(FrameCreate(m_frameId, DETAIL_STYLES, VN_COLLECT_CHILD_DETAIL, VnCollectItemProc, nullptr, nullptr), 0);
        CtlViewPageDesc page{LIST_PAGE_STYLES, CtlFrameListSelectProc, nullptr};
        FrameCreate(m_frameId, LIST_STYLES, VN_COLLECT_CHILD_LIST, UiCtlViewProc, &page, nullptr);
        for (uint32_t i = 0; i < record->count; ++i) {
            uint32_t item = record->list[i];
            // The item id is the row's code, so finding a row under it means that the reward is
            // already listed.
            if (!ItemCliHasDetail(item) || CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(item))) {
                LogMsgAnsi(LOG_TYPE_ERROR, "VnCollect: reward %u is unknown or listed twice; not shown", item);
                continue;
            }
            CtlFrameListAddItem(List(), ROW_STYLES, static_cast<int32_t>(item), VnCollectItemProc, &item);
        }
        if (m_trophyItemId && ItemCliHasPlayerInventory()) {
            uint32_t items[INVENTORY_ITEMS_MAX], count = 0;
            ItemCliGetInventoryItems(ItemCliGetInventoryAgent(), INVENTORY_ITEMS_MAX, items, &count);
            for (uint32_t i = 0; i < count; ++i)
                if (Matches(items[i]))
                    m_trophyItemStacks.push_back(items[i]);
            std::sort(m_trophyItemStacks.begin(), m_trophyItemStacks.end());
            // Removing repeats this way works only on sorted ids, because std::unique drops only
            // neighbouring ones.
            m_trophyItemStacks.erase(std::unique(m_trophyItemStacks.begin(), m_trophyItemStacks.end()),
                                     m_trophyItemStacks.end());
        }
        // Runs after the children are created, since it sets the missing text and the button from
        // the stacks just gathered.
        Refresh();
        // Without a trophy no change of the inventory can affect the page, so only the transaction
        // results are listened to.
        if (m_trophyItemId)
            for (uint32_t msgId : {UI_MSG_INVENTORY_ITEM_ADDED, UI_MSG_INVENTORY_ITEM_REMOVED, UI_MSG_ITEM_CHANGED,
                                   UI_MSG_ITEM_ICON_CHANGED})
                FrameRegisterBroadcast(m_frameId, msgId);
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_TRANSACTION_FAILED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_TRANSACTION_DONE);
    }

    // The detail is the one place that holds the chosen reward; 0 means that none is selected.
    uint32_t Reward() const {
        uint32_t item = 0;
        FrameSendMsg(Child(VN_COLLECT_CHILD_DETAIL), VN_ITEM_MSG_GET_ITEM, nullptr, &item);
        return item;
    }

    // Both conditions change independently, so this is called after each selection change and from
    // Refresh.
    void UpdateButton() {
        FrameEnable(Child(VN_COLLECT_CHILD_COLLECT), Reward() && (m_flags & ENOUGH) ? 1 : 0);
    }

    void Refresh() {
        // Taking at most what remains keeps the unsigned count from wrapping below 0: with 10
        // needed and stacks of 4, 3 and 5 it goes 10, 6, 3, 0.
        uint32_t remaining = m_countNeeded;
        for (uint32_t item : m_trophyItemStacks)
            remaining -= std::min(remaining, ItemCliGetQuantity(item));
        m_flags = remaining ? m_flags & ~ENOUGH : m_flags | ENOUGH;
        if (const FrameId missing = Child(VN_COLLECT_CHILD_MISSING)) {
            // Read before the line is shown or hidden below. The layout gives the line room only
            // while it is visible, so a new layout is needed when that flips, not when only the
            // number changes.
            const bool wasShown = FrameIsShown(missing);
            if (remaining) {
                // The encoded text takes the name by pointer, so the string is held in a local for
                // the whole call. An item without full detail gives an empty name.
                const std::u16string name =
                    ItemCliHasDetail(m_trophyItemId) ? ItemCliGetName(m_trophyItemId, 0, 1) : std::u16string();
                CtlTextSetCodedText(missing, TextEncode(TEXT_MISSING, TEXT_PARAM_NUM1, remaining, TEXT_PARAM_CODED1,
                                                        name.c_str(), TEXT_PARAM_END));
            }
            FrameShow(missing, remaining ? 1 : 0);
            if (wasShown != (remaining != 0))
                FrameUpdateLayout(m_frameId);
        }
        UpdateButton();
    }

    void Collect() {
        const uint32_t reward = Reward();
        if (!reward)
            return;
        std::vector<HandOver> chosen;
        if (m_trophyItemId) {
            std::vector<HandOver> stacks;
            for (uint32_t item : m_trophyItemStacks)
                stacks.push_back({item, ItemCliGetQuantity(item)});
            // The smallest stacks go first, and equal ones keep their id order. With 10 needed
            // from stacks of 5, 3 and 4 the order is 3, 4, 5 and the amounts are 3, 4, 3, which
            // leaves 2 in the last stack.
            std::stable_sort(stacks.begin(), stacks.end(),
                             [](const HandOver& a, const HandOver& b) { return a.quantity < b.quantity; });
            uint32_t needed = m_countNeeded;
            for (const HandOver& stack : stacks) {
                if (!needed)
                    break;
                // An empty stack would add an entry with quantity 0 and use up one of the limited
                // places in the request.
                if (!stack.quantity)
                    continue;
                const uint32_t given = std::min(stack.quantity, needed);
                chosen.push_back({stack.item, given});
                needed -= given;
            }
            // The quantities are read afresh here, so they may fall short of what Refresh last
            // counted. The request also has a limit on the number of stacks. In both cases nothing
            // is sent, not even a part.
            if (needed || chosen.size() > CHAR_MAX_TRANSACT_ITEM_COUNT) {
                LogMsgAnsi(LOG_TYPE_ERROR, "VnCollect: %u trophies cannot be handed over from %zu stacks; nothing sent",
                           m_countNeeded, chosen.size());
                return;
            }
        }
        // The request takes ids and quantities as two arrays matched by index. Without a trophy
        // both are empty and the count sent is 0.
        std::vector<uint32_t> items, quantities;
        for (const HandOver& h : chosen) {
            items.push_back(h.item);
            quantities.push_back(h.quantity);
        }
        uint32_t received = reward;
        // A nonzero return leaves without setting the flag, so no result is then expected for this
        // page.
        if (CharCliTransact(CHAR_TRANSACTION_COLLECT, 0, static_cast<uint32_t>(items.size()), items.data(),
                            quantities.data(), 0, 1, &received, nullptr))
            return;
        m_flags |= TRANSACTION_ISSUED;
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case VN_COLLECT_CHILD_COLLECT:
                // Activating a reward row sends a click to this button too, so the enabled state
                // is tested before collecting.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Collect();
                return;
            case VN_COLLECT_CHILD_EXIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_COLLECT_CHILD_LIST: {
                const FrameId detail = Child(VN_COLLECT_CHILD_DETAIL);
                if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
                    const auto* row = static_cast<const CtlFrameListItemNotify*>(n.data);
                    if (row && row->notifyId == VN_ITEM_NOTIFY_ACTIVATE)
                        FrameSendMsg(Child(VN_COLLECT_CHILD_COLLECT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                    return;
                }
                // Selecting and deselecting both change the reward held by the detail, so both go
                // on to UpdateButton; other list notifications leave before it.
                if (n.notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
                    FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
                    FrameShow(detail, 0);
                } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                    const auto code = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data));
                    VnItemInfo info{};
                    // The row fills the info and the detail takes it over; the code is the
                    // reward's item id.
                    FrameSendMsg(CtlFrameListGetItemFrameId(List(), code), VN_ITEM_MSG_GET_INFO, nullptr, &info);
                    FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &info, nullptr);
                    FrameShow(detail, 1);
                } else {
                    return;
                }
                UpdateButton();
                return;
            }
            default: return;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        // Most of these messages point to a record that is read below. The icon message carries
        // the item id in the pointer itself, where null would mean item 0.
        if (!data)
            return;
        if (msgId == UI_MSG_CHAR_TRANSACTION_FAILED || msgId == UI_MSG_CHAR_TRANSACTION_DONE) {
            if (VnPageTakeResult(msgId, data, CHAR_TRANSACTION_COLLECT, &m_flags, TRANSACTION_ISSUED))
                VnPageShowResult(m_frameId, msgId, data, VN_COLLECT_CHILD_ERROR, VN_COLLECT_SOUND_DONE);
            return;
        }
        if (msgId == UI_MSG_ITEM_CHANGED) {
            const uint32_t item = static_cast<const UiMsgItemChanged*>(data)->itemId;
            // A change matters only for a stack already in the list, whose quantity may be
            // different now; the whole sum is then taken again.
            if (std::binary_search(m_trophyItemStacks.begin(), m_trophyItemStacks.end(), item))
                Refresh();
            return;
        }
        if (msgId == UI_MSG_ITEM_ICON_CHANGED) {
            // The icon affects only the trophy's picture, so a redraw is enough and no count is
            // touched.
            if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) == m_trophyItemId)
                FrameInvalidate(Child(VN_COLLECT_CHILD_TROPHY));
            return;
        }
        const auto& record = *static_cast<const UiMsgInventory*>(data);
        // What is left are items added and removed. They count only in the player's own inventory
        // and in a basic bag slot; word[0] is the item and word[1] the slot.
        if (!ItemCliHasPlayerInventory() || record.owner != ItemCliGetInventoryAgent() ||
            !ItemCliIsBagSlotBasic(record.word[1]))
            return;
        const uint32_t item = record.word[0];
        // One search serves both cases: it finds the entry to erase, or the place where an
        // insertion keeps the order.
        const auto at = std::lower_bound(m_trophyItemStacks.begin(), m_trophyItemStacks.end(), item);
        const bool held = at != m_trophyItemStacks.end() && *at == item;
        if (msgId == UI_MSG_INVENTORY_ITEM_ADDED) {
            if (held || !Matches(item))
                return;
            m_trophyItemStacks.insert(at, item);
            // One more trophy cannot undo a demand already met, so the recount is skipped then.
            // The new stack is still stored, because a later removal may make it count.
            if (!(m_flags & ENOUGH))
                Refresh();
        } else if (msgId == UI_MSG_INVENTORY_ITEM_REMOVED && held) {
            // Whether a removed item mattered is decided by the list alone, without asking the
            // item module about an item that is leaving.
            m_trophyItemStacks.erase(at);
            Refresh();
        }
    }

    // The trophy and its count on top, the description, the buttons at the bottom with the
    // missing count above them, the chosen reward, and the rewards in what is left.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        if (m_trophyItemId) {
            // Image and count are placed side by side in a copy, so their width is not taken from
            // the rows below. The real margins then lose the image's height and the gap at once,
            // 48 + 4 = 52.
            FrameRect top = margins;
            FrameMarginsParams image{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                     TROPHY_WIDTH, TROPHY_HEIGHT, 0, 0, 0, 0};
            FramePlaceInMargins(Child(VN_COLLECT_CHILD_TROPHY),
                                FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH, &top, &image);
            FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &top);
            FrameMarginsParams count{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, TROPHY_HEIGHT, 0, 0, 0, 0};
            FramePlaceInMargins(Child(VN_COLLECT_CHILD_NEEDED), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &top, &count);
            FrameMarginsShrink(TROPHY_HEIGHT + GAP, FRAME_MARGINS_TOP, &margins);
        }
        FramePlaceInMargins(Child(VN_COLLECT_CHILD_DESC),
                            FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                            nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_TOP, &margins);
        VnPageLayoutButtons(Child(VN_COLLECT_CHILD_EXIT), Child(VN_COLLECT_CHILD_COLLECT), &margins);
        const FrameId missing = Child(VN_COLLECT_CHILD_MISSING);
        // The line takes up room only while shown, which is why Refresh asks for a new layout when
        // its visibility flips.
        if (missing && FrameIsShown(missing)) {
            FramePlaceInMargins(missing, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, nullptr);
            FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, &margins);
        }
        const FrameId detail = Child(VN_COLLECT_CHILD_DETAIL);
        // The detail needs 104 and a gap of 4, and the list must keep at least 90. A remaining
        // height of 198 is just enough, while at 197 the detail is hidden and the list gets all of
        // it. Hiding does not clear the detail, so the reward stays chosen.
        const bool detailFits = margins.y1 - margins.y0 - DETAIL_HEIGHT - GAP >= LIST_MIN_HEIGHT;
        if (detailFits) {
            FrameMarginsParams box{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, DETAIL_HEIGHT, 0, 0, 0, 0};
            FramePlaceInMargins(detail, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, &box);
            FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, &margins);
        } else {
            FrameShow(detail, 0);
        }
        FramePlaceInMargins(Child(VN_COLLECT_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                            nullptr);
    }
};

}  // namespace

// The broadcasts registered in OnCreate all go to OnUiMessage and end here; other messages take
// the shared instance path.
uintptr_t VnCollectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE:
        case UI_MSG_INVENTORY_ITEM_ADDED:
        case UI_MSG_INVENTORY_ITEM_REMOVED:
        case UI_MSG_ITEM_CHANGED:
        case UI_MSG_ITEM_ICON_CHANGED: UiCtlInstanceGet<CVnCollect>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnCollect>(hdr, data, result);
}

uintptr_t VnCollectItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return VnItemProcOf<CVnCollectItem>(hdr, data, result);
}
