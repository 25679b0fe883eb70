// The parties page of the party search: a column header row, then one collapsible group per
// category (in display order) of the listed parties' rows, each group under a header that
// counts its rows; one selection across all groups.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/UiOps.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Party/PtSearch.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/UiApi.h"

namespace {

constexpr uint32_t PREF_FLAG_SHOW_ALL_LANGUAGES = 43;
// Indexed by category code, not by display position. A set flag means that the group is collapsed.
constexpr uint32_t kCategoryPref[PARTY_SEARCH_CATEGORIES] = {39, 40, 41, 42, 38};
constexpr uint32_t TEXT_COUNT = 57884, TEXT_COUNT_FILTERED = 57885;
constexpr uint32_t kColumnText[4] = {47766, 47767, 47768, 47769};
constexpr uint32_t kColumnStyles[4] = {0x82000, 0x84000, 0x84000, 0x82000};
constexpr uint32_t VIEW_STYLES = 0x20000, CATEGORIES_STYLES = 0x4000, GROUP_HEADER_STYLES = 0x300,
                   ENTRIES_STYLES = 0x4200;
constexpr uint32_t HEADER_TEXT_STYLE = 3;
// One past the last category code, so the same "category < PARTY_SEARCH_CATEGORIES" test that
// guards the codes also rejects it.
constexpr uint32_t NO_CATEGORY = PARTY_SEARCH_CATEGORIES;
constexpr uint32_t PLACE_TOP = 304, PLACE_FILL = 96, MEASURE_HEADER = 276;
constexpr uint32_t PLACE_DIVIDER = 33, PLACE_LABEL = 148, PLACE_LAST = 48;
constexpr float DIVIDER_HEIGHT = 2, LABEL_INDENT = 38, GAP = 2, HEADER_EXTRA = 6;
// The room a category offers its header and its rows when measuring them.
constexpr float HEADER_MAX_HEIGHT = 100, ROWS_MAX_HEIGHT = 100000;
// Equal to the leader, size and district widths of the rows in PtSearchParty.cpp, so that the
// titles stand over their columns. Change both together. The fourth title takes what is left.
constexpr float kColumnWidth[3] = {200, 50, 60};

// Has to pass before a category taken from an entry is given to Category(), which asserts on a
// code without a frame.
bool CategoryKnown(uint32_t category, uint32_t searchId) {
    if (category < PARTY_SEARCH_CATEGORIES)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "PtSearch: entry %u of category %u is listed nowhere", searchId, category);
    return false;
}

// For messages that carry just an id: the entry may be gone by the time they arrive, which is
// logged and not treated as fatal.
const PartyCliSearchEntry* EntryHeld(uint32_t searchId) {
    const PartyCliSearchEntry* entry = PartyCliSearchGet(searchId);
    if (!entry)
        LogMsgAnsi(LOG_TYPE_ERROR, "PtSearch: a message names entry %u, which is not held", searchId);
    return entry;
}

// The message takes the address of a code and flag pair. The code is a category in the page's list
// and a search id in a category's list.
void ShowItem(FrameId list, uint32_t code, bool show) {
    const uintptr_t pair[2] = {code, show ? 1u : 0u};
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SHOW_ITEM, const_cast<uintptr_t*>(pair), nullptr);
}

// The divider under the column titles: a thin band.
uintptr_t DividerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Takes all the width on offer and a fixed height, the other messages go to the base
    // procedure.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        const auto* measure = static_cast<const FrameMeasureMsg*>(data);
        *measure->size = Coord2f{measure->width, DIVIDER_HEIGHT};
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- A category ----

class CPtSearchPartyCategory : public CUiCtlMarginsInstance {
public:
    // Number of rows held, shown or not. m_countUnfiltered is the part of them that passes the
    // filter, so it must not exceed this, and whoever adds, removes, shows or hides a row has to
    // keep both in step.
    uint32_t m_countTotal = 0;
    uint32_t m_countUnfiltered = 0;
    uint32_t m_category = 0;
    bool m_quiet = false;  // selection changes made by the page are not reported back

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Entries() const { return Child(PT_SEARCH_CATEGORY_CHILD_ENTRIES); }
    FrameId Row(uint32_t searchId) const { return CtlFrameListGetItemFrameId(Entries(), static_cast<int32_t>(searchId)); }

    // The create parameter is the category code itself, carried in the pointer. The header text is
    // written at the end with both counts still 0.
    void OnCreate(void* data) override {
        m_category = FrameWordOf(*static_cast<void* const*>(data));
        ASSERTMSG(m_category < PARTY_SEARCH_CATEGORIES, "category < PARTY_SEARCH_CATEGORIES");
        FrameCreate(m_frameId, GROUP_HEADER_STYLES, PT_SEARCH_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                    const_cast<char16_t*>(TextEncodeId(PtUtilGetCategoryText(m_category))), nullptr);
        const FrameId entries =
            FrameCreate(m_frameId, ENTRIES_STYLES, PT_SEARCH_CATEGORY_CHILD_ENTRIES, CtlFrameListSelectProc, nullptr, nullptr);
        // Takes the mouse input from the list and from the group; the rows and the header are not
        // touched by this.
        FrameSetMouseFlags(entries, 0, ~0u);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // The preference stores "collapsed", so a flag that was not set leaves the group open.
        const bool open = !UiGetOps()->prefFlag(PtSearchCategoryPref(m_category));
        FrameShow(entries, open);
        CtlSendMsgArg(Child(PT_SEARCH_CATEGORY_CHILD_HEADER), UI_GROUP_HEADER_MSG_SET_OPEN, open);
        HeaderText();
    }

    // Names both counts when the filter hides something: 3 shown of 5 gives TEXT_COUNT_FILTERED
    // with 3 and 5, while 5 of 5 gives TEXT_COUNT with 5 alone.
    void HeaderText() {
        CTextWords name;
        TextEncodeIdInto(&name, PtUtilGetCategoryText(m_category));
        const char16_t* text =
            m_countUnfiltered < m_countTotal
                ? TextEncode(TEXT_COUNT_FILTERED, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_NUM1, m_countUnfiltered,
                             TEXT_PARAM_NUM2, m_countTotal, TEXT_PARAM_END)
                : TextEncode(TEXT_COUNT, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_NUM1, m_countTotal, TEXT_PARAM_END);
        FrameSendMsg(Child(PT_SEARCH_CATEGORY_CHILD_HEADER), UI_GROUP_HEADER_MSG_SET_NAME, const_cast<char16_t*>(text),
                     nullptr);
    }

    // The counts follow the rows; one that would go below zero is a fault of ours, kept from
    // wrapping.
    static void Lower(uint32_t* count, const char* name) {
        if (*count)
            --*count;
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "PtSearchPartyCategory: %s would go below zero", name);
    }

    // The search index is both the item's code, by which Row() finds it, and the row's create
    // parameter, passed by address. An entry already listed is ignored, which keeps the counts
    // right. The header flag is false while the page fills its groups; PT_SEARCH_CATEGORY_MSG_SORT
    // writes the header once at the end.
    void Add(const PartyCliSearchEntry& entry, bool header) {
        if (Row(entry.searchIndex))
            return;
        CtlFrameListAddItem(Entries(), 0, static_cast<int32_t>(entry.searchIndex), PtSearchPartyProc,
                            const_cast<uint32_t*>(&entry.searchIndex));
        ++m_countTotal;
        // A filtered row is still created, only hidden, so that Refilter() and Request() can show
        // it later without adding it anew.
        if (PtSearchPartyIsFiltered(entry.searchIndex))
            ShowItem(Entries(), entry.searchIndex, false);
        else
            ++m_countUnfiltered;
        if (header)
            HeaderText();
        FrameInvalidateLayout(m_frameId);
    }

    // Returns whether the row was here, which lets the page search one category after another.
    bool Remove(uint32_t searchId) {
        const FrameId row = Row(searchId);
        if (!row)
            return false;
        // Read before the row is removed, as it tells whether m_countUnfiltered had counted it.
        const bool shown = FrameIsShown(row);
        FrameSendMsg(Entries(), CTL_FRAMELIST_MSG_REMOVE_ITEM, PtWord(searchId), nullptr);
        Lower(&m_countTotal, "m_countTotal");
        if (shown)
            Lower(&m_countUnfiltered, "m_countUnfiltered");
        HeaderText();
        FrameInvalidateLayout(m_frameId);
        return true;
    }

    // Walks the list's child frames. The next row is found from the current one after f returns,
    // so f must not remove the row it is given.
    template <class F>
    void EachRow(F f) const {
        for (FrameId row = FrameGetRelative(Entries(), FRAME_RELATION_CHILD_FIRST, 0); row;
             row = FrameGetRelative(Entries(), FRAME_RELATION_CHILD_NEXT, row))
            f(row);
    }

    // Drops the request marks and then has each row rewrite itself. The filter depends on requests
    // too, so the page runs Refilter() after it.
    void Reset() {
        EachRow([](FrameId row) {
            const PtSearchRequestBits bits{static_cast<uint32_t>(FrameGetChildCode(row)), 1, 0, 0xFFFFFFFF};
            FrameSendMsg(row, PT_SEARCH_PARTY_MSG_REQUEST, const_cast<PtSearchRequestBits*>(&bits), nullptr);
            CtlSendMsgNone(row, PT_SEARCH_PARTY_MSG_REFRESH);
        });
    }

    // Passes the bits to the row, then sorts it again, because PtSearchPartyAfter() puts rows with
    // requests first. The filter is asked last: an entry with a request is exempt from it, so a
    // hidden row can come into view.
    void Request(const PtSearchRequestBits& bits) {
        const FrameId row = Row(bits.searchId);
        if (!row)
            return;
        FrameSendMsg(row, PT_SEARCH_PARTY_MSG_REQUEST, const_cast<PtSearchRequestBits*>(&bits), nullptr);
        CtlSendMsgArg(Entries(), CTL_FRAMELIST_MSG_SORT_ITEM, bits.searchId);
        const bool filtered = PtSearchPartyIsFiltered(bits.searchId);
        // Filtered and shown are opposites, so if they differ the row is already right. If the row
        // is hidden and filtered is false, they are equal, and the row gets shown and counted.
        if (filtered != FrameIsShown(row))
            return;
        ShowItem(Entries(), bits.searchId, !filtered);
        if (filtered)
            Lower(&m_countUnfiltered, "m_countUnfiltered");
        else
            ++m_countUnfiltered;
        HeaderText();
        FrameInvalidateLayout(m_frameId);
    }

    // Counts from zero instead of adjusting the old number, so it is right whatever the count was
    // before.
    void Refilter() {
        m_countUnfiltered = 0;
        EachRow([&](FrameId row) {
            const auto searchId = static_cast<uint32_t>(FrameGetChildCode(row));
            const bool filtered = PtSearchPartyIsFiltered(searchId);
            // Equal values mean that the row's state contradicts the filter; just those rows are
            // switched.
            if (filtered == FrameIsShown(row))
                ShowItem(Entries(), searchId, !filtered);
            if (!filtered)
                ++m_countUnfiltered;
        });
        HeaderText();
        FrameInvalidateLayout(m_frameId);
    }

    // Returns the id of the first row on show, or 0 if there is none. The choice is not reported,
    // since Select() is quiet; the page takes the id from the answer.
    uint32_t SelectFirst() {
        FrameId first = 0;
        int32_t code = 0;
        CtlFrameListGetRelativeShownItem(Entries(), CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
        if (!first)
            return 0;
        Select(static_cast<uint32_t>(code));
        return static_cast<uint32_t>(code);
    }

    // An id of 0, an unknown one and one whose row is hidden all clear the selection. m_quiet is
    // raised around the messages because the list sends its notifications while it handles them,
    // and the page would otherwise take its own change for one by the user.
    void Select(uint32_t searchId) {
        m_quiet = true;
        const FrameId row = searchId ? Row(searchId) : 0;
        if (row && FrameIsShown(row))
            CtlSendMsgArg(Entries(), CTL_FRAMELIST_MSG_SET_SELECTION, searchId);
        else
            CtlSendMsgNone(Entries(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
        m_quiet = false;
    }

    // Turns the notifications of the header and the list into those the page understands. A
    // selection goes up with the id as data and a deselection with null, which the page reads as
    // 0.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == PT_SEARCH_CATEGORY_CHILD_HEADER && n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED) {
            // The data carries the new state itself, with null for closed. The preference holds
            // the opposite, as OnCreate() expects.
            const bool open = n.data != nullptr;
            UiGetOps()->prefSetFlag(PtSearchCategoryPref(m_category), !open);
            FrameShow(Entries(), open);
            // The group lays itself out at once. The parent has to follow, because the group's
            // height has changed and the groups below it move.
            FrameUpdateLayout(m_frameId);
            FrameInvalidateLayout(FrameGetParent(m_frameId));
            return;
        }
        if (n.childCode != PT_SEARCH_CATEGORY_CHILD_ENTRIES)
            return;
        const FrameId self = m_frameId;
        switch (n.notifyId) {
            case CTL_FRAMELIST_NOTIFY_SELECTED:
                if (!m_quiet)
                    FrameNotifyParent(self, PT_SEARCH_PAGE_NOTIFY_SELECTION, n.data, nullptr);
                return;
            case CTL_FRAMELIST_NOTIFY_DESELECTED:
                if (!m_quiet)
                    FrameNotifyParent(self, PT_SEARCH_PAGE_NOTIFY_SELECTION, nullptr, nullptr);
                return;
            case CTL_FRAMELIST_NOTIFY_ITEM:
                // The row's own notification arrives wrapped in the list's item notification. No
                // id goes along, as the page keeps the selected one.
                if (n.data && static_cast<const CtlFrameListItemNotify*>(n.data)->notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATE)
                    FrameNotifyParent(self, PT_SEARCH_PAGE_NOTIFY_ACTIVATE, nullptr, nullptr);
                return;
            default: return;
        }
    }

    // The header along the top, the rows below it while the group is open.
    Coord2f Stack(float width, bool place) {
        Coord2f header{}, rows{};
        FrameMeasure(&header, Child(PT_SEARCH_CATEGORY_CHILD_HEADER), Coord2f{width, HEADER_MAX_HEIGHT});
        const bool open = FrameIsShown(Entries());
        if (open)
            FrameMeasure(&rows, Entries(), Coord2f{width, ROWS_MAX_HEIGHT});
        if (place) {
            // The y axis grows upwards, so the header sits above the rows at y = rows.y. With a
            // header 20 high and three rows of 24 it stands at 72, the rows at 0, and the group is
            // 92 high. In a closed group rows.y is 0 and the header stands at 0.
            FrameSetRect(Child(PT_SEARCH_CATEGORY_CHILD_HEADER), Coord2f{0, rows.y}, Coord2f{width, header.y});
            if (open)
                FrameSetRect(Entries(), Coord2f{0, 0}, Coord2f{width, rows.y});
        }
        return Coord2f{width, header.y + rows.y};
    }
    void Place(FrameRect* m, Coord2f* occupied) override {
        // A measurement must not move frames, so the rectangles are set only when occupied is
        // null.
        const Coord2f size = Stack(m->x1 - m->x0, occupied == nullptr);
        if (occupied)
            *occupied = size;
    }
};

// ---- The page ----

class CPtSearchPartyList : public CUiCtlInstance {
public:
    // Goes together with m_selectedCategory: an id with its category, or 0 with NO_CATEGORY.
    // PT_SEARCH_PAGE_MSG_GET_SELECTION answers with it.
    uint32_t m_selected = 0;
    uint32_t m_selectedCategory = NO_CATEGORY;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The categories are items of the page frame inside the view, not children of this frame.
    FrameId List() const { return CtlViewGetPage(Child(PT_SEARCH_LIST_CHILD_CATEGORIES)); }
    // Finds a group by its category code. The groups are created in OnCreate() and only hidden
    // when empty, so a missing one is a programming error.
    FrameId Category(uint32_t category) const {
        const FrameId frame = CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(category));
        ASSERTMSG(frame, "categoryFrame");
        return frame;
    }

    // Builds the groups, fills them, sorts them, chooses a first selection and then registers for
    // the broadcasts. That comes last because the handlers send to groups that must exist by then.
    void OnCreate(void*) override {
        FrameCreate(m_frameId, 0, PT_SEARCH_LIST_CHILD_HEADER, PtSearchPartyHeaderProc, nullptr, nullptr);
        const CtlViewPageDesc page{CATEGORIES_STYLES, CtlFrameListProc, nullptr};
        FrameCreate(m_frameId, VIEW_STYLES, PT_SEARCH_LIST_CHILD_CATEGORIES, UiCtlViewProc,
                    const_cast<CtlViewPageDesc*>(&page), nullptr);
        // Added by position but with the category as the item's code, so display order and lookup
        // stay independent. Each group starts hidden until Visible() finds a row to show in it.
        for (uint32_t position = 0; position < PARTY_SEARCH_CATEGORIES; ++position) {
            const uint32_t category = PartySearchCategoryOrder(position);
            CtlFrameListAddItem(List(), 0, static_cast<int32_t>(category), PtSearchPartyCategoryProc, PtWord(category));
            ShowItem(List(), category, false);
        }
        uint32_t iterator = 0;
        while (const PartyCliSearchEntry* entry = PartyCliSearchNext(&iterator)) {
            if (!CategoryKnown(entry->category, entry->searchIndex))
                continue;
            // FILL adds the row without writing the header, which saves encoding that text again
            // for each entry.
            FrameSendMsg(Category(entry->category), PT_SEARCH_CATEGORY_MSG_FILL, const_cast<PartyCliSearchEntry*>(entry),
                         nullptr);
            Visible(entry->category);
        }
        // Installs the sort handler once the rows are in and writes the headers that FILL left
        // out.
        for (uint32_t category = 0; category < PARTY_SEARCH_CATEGORIES; ++category)
            CtlSendMsgNone(Category(category), PT_SEARCH_CATEGORY_MSG_SORT);
        // Categories are tried by code, not in display order.
        for (uint32_t category = 0; category < PARTY_SEARCH_CATEGORIES; ++category) {
            // A hidden group has no row to select. The first group that yields an id ends the
            // search, which keeps the selection to a single row. The parent gets no notification
            // of this choice.
            uintptr_t shown = 0;
            FrameSendMsg(List(), CTL_FRAMELIST_MSG_IS_ITEM_SHOWN, PtWord(category), &shown);
            if (!shown)
                continue;
            uintptr_t first = 0;
            FrameSendMsg(Category(category), PT_SEARCH_CATEGORY_MSG_SELECT_FIRST, nullptr, &first);
            if (first) {
                m_selected = static_cast<uint32_t>(first);
                m_selectedCategory = category;
                break;
            }
        }
        for (uint32_t msgId : std::initializer_list<uint32_t>{UI_MSG_PARTY_SEARCH_ADD, UI_MSG_PARTY_SEARCH_OWN, UI_MSG_PARTY_SEARCH_REMOVE,
                               UI_MSG_PARTY_SEARCH_UPDATE, UI_MSG_PARTY_SEARCH_RECEIVED, UI_MSG_PARTY_SEARCH_CLEARED,
                               UI_MSG_PARTY_SEARCH_SENT})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    // Hides a group without unfiltered rows, header included. It has to follow whatever changes a
    // group's count, as the group does not do this itself.
    void Visible(uint32_t category) {
        uintptr_t count = 0;
        FrameSendMsg(Category(category), PT_SEARCH_CATEGORY_MSG_GET_SHOWN, nullptr, &count);
        ShowItem(List(), category, count != 0);
    }

    void Refilter() {
        for (uint32_t category = 0; category < PARTY_SEARCH_CATEGORIES; ++category) {
            CtlSendMsgNone(Category(category), PT_SEARCH_CATEGORY_MSG_REFILTER);
            Visible(category);
        }
    }

    void Add(const PartyCliSearchEntry& entry) {
        if (!CategoryKnown(entry.category, entry.searchIndex))
            return;
        FrameSendMsg(Category(entry.category), PT_SEARCH_CATEGORY_MSG_ADD, const_cast<PartyCliSearchEntry*>(&entry),
                     nullptr);
        Visible(entry.category);
    }

    // Asks the groups in turn, because the message names just an id, and the entry may be gone or
    // may already carry another category. An id is listed once, so the first hit ends it.
    void Remove(uint32_t searchId) {
        for (uint32_t category = 0; category < PARTY_SEARCH_CATEGORIES; ++category) {
            uintptr_t removed = 0;
            FrameSendMsg(Category(category), PT_SEARCH_CATEGORY_MSG_REMOVE, PtWord(searchId), &removed);
            if (removed) {
                Visible(category);
                return;
            }
        }
    }

    // The group of the entry's present category is told first and answers whether it holds the
    // row. If an own entry moves from category 1 to 3, group 3 answers 0, Remove() finds the row
    // in 1 and Add() makes a new one in 3.
    void Change(const PartyCliSearchEntry& entry, uint32_t mask) {
        if (!CategoryKnown(entry.category, entry.searchIndex))
            return;
        const bool own = entry.searchIndex == PartyCliSearchGetOwnIndex();
        const bool categoryChanged = own && (mask & 4), statusChanged = own && (mask & 2);
        PtSearchChange change{entry.searchIndex, mask};
        uintptr_t held = 0;
        FrameSendMsg(Category(entry.category), PT_SEARCH_CATEGORY_MSG_CHANGE, &change, &held);
        if (categoryChanged || !held) {
            Remove(entry.searchIndex);
            Add(entry);
        }
        // The wording of a status depends on PartyCliIsAltMode() and not on the entry alone, so a
        // change to our own status redoes the descriptions in all the groups.
        if (statusChanged)
            for (uint32_t category = 0; category < PARTY_SEARCH_CATEGORIES; ++category)
                CtlSendMsgArg(Category(category), PT_SEARCH_CATEGORY_MSG_CHANGE_ALL, 2);
    }

    // The entry is needed here just for its category. Visible() follows because a request can
    // bring a filtered row into view, or its end hide the last one.
    void Request(uint32_t searchId, uint32_t setBits, uint32_t clearMask) {
        const PartyCliSearchEntry* entry = EntryHeld(searchId);
        if (!entry || !CategoryKnown(entry->category, searchId))
            return;
        PtSearchRequestBits bits{searchId, 1, setBits, clearMask};
        FrameSendMsg(Category(entry->category), PT_SEARCH_CATEGORY_MSG_REQUEST, &bits, nullptr);
        Visible(entry->category);
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        if (!data)
            return;
        // What the word means depends on the message. For REMOVE, RECEIVED, CLEARED and SENT it is
        // the search id; the other cases read data by their own type or not at all.
        const uint32_t word = *static_cast<const uint32_t*>(data);
        switch (msgId) {
            case UI_MSG_PARTY_SEARCH_ADD:
                if (const PartyCliSearchEntry* entry = static_cast<const UiMsgPartySearchEntry*>(data)->entry)
                    Add(*entry);
                return;
            case UI_MSG_PARTY_SEARCH_OWN:
                // The request marks go first and the filter runs second, since
                // PtSearchPartyIsFiltered() exempts entries with a request.
                for (uint32_t category = 0; category < PARTY_SEARCH_CATEGORIES; ++category)
                    CtlSendMsgNone(Category(category), PT_SEARCH_CATEGORY_MSG_RESET);
                Refilter();
                return;
            case UI_MSG_PARTY_SEARCH_REMOVE: Remove(word); return;
            case UI_MSG_PARTY_SEARCH_UPDATE: {
                const auto& msg = *static_cast<const UiMsgPartySearchEntry*>(data);
                if (msg.entry)
                    Change(*msg.entry, msg.changeBits);
                return;
            }
            case UI_MSG_PARTY_SEARCH_RECEIVED: Request(word, PT_SEARCH_REQUEST_IN, 0); return;
            case UI_MSG_PARTY_SEARCH_CLEARED: Request(word, 0, 0xFFFFFFFF); return;
            case UI_MSG_PARTY_SEARCH_SENT: Request(word, PT_SEARCH_REQUEST_OUT, 0); return;
            default: return;
        }
    }

    // Keeps one selection across the groups. If row 12 of group 1 is selected and the user picks
    // 40 in group 3, group 3 gets 40, group 1 gets 0 and the pair becomes 40 and 3. NO_CATEGORY
    // skips the first step and so just clears. The groups stay quiet meanwhile, so this does not
    // call itself again.
    void Select(uint32_t category, uint32_t searchId, bool user) {
        if (category < PARTY_SEARCH_CATEGORIES)
            CtlSendMsgArg(Category(category), PT_SEARCH_CATEGORY_MSG_SELECT, searchId);
        if (m_selectedCategory < PARTY_SEARCH_CATEGORIES && m_selectedCategory != category)
            CtlSendMsgArg(Category(m_selectedCategory), PT_SEARCH_CATEGORY_MSG_SELECT, 0);
        m_selected = searchId;
        m_selectedCategory = category;
        if (user)
            FrameNotifyParent(m_frameId, PT_SEARCH_PAGE_NOTIFY_SELECTION, PtWord(searchId), nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != PT_SEARCH_LIST_CHILD_CATEGORIES || n.notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n.data)
            return;
        const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
        const auto category = static_cast<uint32_t>(item.code);
        if (item.notifyId == PT_SEARCH_PAGE_NOTIFY_ACTIVATE) {
            FrameNotifyParent(m_frameId, PT_SEARCH_PAGE_NOTIFY_ACTIVATE, nullptr, nullptr);
        } else if (item.notifyId == PT_SEARCH_PAGE_NOTIFY_SELECTION) {
            const uint32_t searchId = FrameWordOf(item.data);
            if (searchId)
                Select(category, searchId, true);
            else if (category == m_selectedCategory)
                Select(NO_CATEGORY, 0, true);
        }
    }

    // The header goes first and takes its height off its copy of the area. The categories then get
    // the part below, which ends at the y1 that the header left.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect m{0, 0, layout.width, layout.height};
        float insets[4] = {};
        FrameGetInsets(Child(PT_SEARCH_LIST_CHILD_CATEGORIES), insets);
        FrameRect header = m;
        // Shifts the titles by the view's left inset, so that they line up with the rows inside
        // it. The shift is made on the copy, as the view itself keeps the full width.
        header.x0 += insets[0];
        FramePlaceInMargins(Child(PT_SEARCH_LIST_CHILD_HEADER), PLACE_TOP, &header, nullptr);
        m.y1 = header.y1;
        FramePlaceInMargins(Child(PT_SEARCH_LIST_CHILD_CATEGORIES), PLACE_FILL, &m, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        FrameRect m{0, 0, measure.width, measure.height};
        Coord2f occupied{};
        // Both calls add to the same occupied size and use up the same area, so the order here
        // follows that of OnLayout().
        FrameMeasureInMargins(Child(PT_SEARCH_LIST_CHILD_HEADER), MEASURE_HEADER, &m, &occupied, nullptr);
        FrameMeasureInMargins(Child(PT_SEARCH_LIST_CHILD_CATEGORIES), PLACE_TOP, &m, &occupied, nullptr);
        *measure.size = occupied;
    }
};

// ---- The column titles ----

class CPtSearchPartyHeader : public CUiCtlMarginsInstance {
public:
    void OnCreate(void*) override {
        // The divider is child 0 and the titles are children 1 to 4, which Place() relies on.
        FrameCreate(m_frameId, 0, 0, DividerProc, nullptr, nullptr);
        for (int32_t column = 0; column < 4; ++column) {
            const FrameId label = FrameCreate(m_frameId, kColumnStyles[column], column + 1, CtlTextProc,
                                              const_cast<char16_t*>(TextEncodeId(kColumnText[column])), nullptr);
            CtlSendMsgArg(label, CTL_TEXT_MSG_SET_FONT_STYLE, HEADER_TEXT_STYLE);
        }
        // Set on the frame as well as on the labels, because Place() takes its height from the
        // frame's own font.
        FrameSetTextStyle(m_frameId, HEADER_TEXT_STYLE);
    }

    void Place(FrameRect* m, Coord2f* occupied) override {
        const float height = FrameGetFontHeight(m_frameId) + HEADER_EXTRA;
        if (occupied) {
            *occupied = Coord2f{m->x1 - m->x0, height};
            return;
        }
        // Keeps to a strip of one header height measured from y1, or less if the area itself is
        // lower.
        m->y0 = std::max(m->y0, m->y1 - height);
        UiCtlMarginsPut(FrameGetChild(m_frameId, 0), PLACE_DIVIDER, m, nullptr);
        m->x0 += LABEL_INDENT;
        // Three titles with fixed widths, each followed by the same gap of 2 that the rows leave
        // between their columns. The fourth gets the remainder.
        for (int32_t column = 0; column < 3; ++column) {
            FrameMarginsParams width{FrameMarginsParams::INPUT_FIXED_WIDTH, kColumnWidth[column], 0, 0, 0, 0, 0};
            UiCtlMarginsPut(FrameGetChild(m_frameId, column + 1), PLACE_LABEL, m, nullptr, &width);
            m->x0 += GAP;
        }
        UiCtlMarginsPut(FrameGetChild(m_frameId, 4), PLACE_LAST, m, nullptr);
    }
};

}  // namespace

uint32_t PtSearchCategoryPref(uint32_t category) {
    ASSERTMSG(category < PARTY_SEARCH_CATEGORIES, "category < PARTY_SEARCH_CATEGORIES");
    return kCategoryPref[category];
}

// Tells whether a row is hidden for being in another language than our district. Outside region 2,
// with the preference set or with a request in either direction nothing is hidden. An id whose
// entry is gone counts as not filtered.
bool PtSearchPartyIsFiltered(uint32_t searchId) {
    if (!PtUtilIsDistrictRegion2() || PartyCliSearchIsReceived(searchId) || PartyCliSearchIsSent(searchId) ||
        UiGetOps()->prefFlag(PREF_FLAG_SHOW_ALL_LANGUAGES))
        return false;
    const PartyCliSearchEntry* entry = PartyCliSearchGet(searchId);
    return entry && entry->language != MissionCliGetDistrictLanguage();
}

namespace {

// Lower groups come first in the list: both requests, then sent, then received, then none.
uint32_t RequestGroup(uint32_t searchId) {
    const bool in = PartyCliSearchIsReceived(searchId), out = PartyCliSearchIsSent(searchId);
    return in && out ? 0 : out ? 1 : in ? 2 : 3;
}

}  // namespace

// True if A belongs after B. A received request (2) against a sent one (1) gives 2 > 1, so A comes
// later. Within a group the larger valueK comes later, and equal values give false both ways, as a
// sort needs.
bool PtSearchPartyAfter(uint32_t searchIdA, uint32_t searchIdB) {
    const uint32_t groupA = RequestGroup(searchIdA), groupB = RequestGroup(searchIdB);
    if (groupA != groupB)
        return groupA > groupB;
    const PartyCliSearchEntry* a = PartyCliSearchGet(searchIdA);
    const PartyCliSearchEntry* b = PartyCliSearchGet(searchIdB);
    // A row whose entry went sorts last, so that the rest keeps its order.
    if (!a || !b)
        return !a && b;
    return a->valueK > b->valueK;
}

// The list hands over row frames, whose child codes are the search ids they were added with.
bool PtSearchPartyCompare(FrameId a, FrameId b) {
    return PtSearchPartyAfter(static_cast<uint32_t>(FrameGetChildCode(a)), static_cast<uint32_t>(FrameGetChildCode(b)));
}

// The field has a fixed size and may be full, without a closing zero. Copying up to a zero or the
// end gives UiCarriedText() a terminated string in both cases.
std::u16string PtSearchCarried(const char16_t* text, size_t chars) {
    std::u16string field;
    for (size_t i = 0; i < chars && text[i]; ++i)
        field.push_back(text[i]);
    return UiCarriedText(field.c_str());
}

// Puts the length in front of the text, so "abc" becomes "<quote=3>abc". The length counts
// char16_t units, not visible characters. An empty text stays empty and gets no mark.
std::u16string PtSearchQuoted(const std::u16string& text) {
    if (text.empty())
        return text;
    std::u16string out = u"<quote=";
    for (char c : std::to_string(text.size()))
        out.push_back(static_cast<char16_t>(c));
    return out + u">" + text;
}

uintptr_t PtSearchPartyListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case PT_SEARCH_PAGE_MSG_GET_SELECTION:
            ASSERTMSG(result, "result");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CPtSearchPartyList>(hdr)->m_selected;
            return 0;
        // Passed on so that each row works out its size text again; the rows ask
        // PtUtilGetSearchSize() themselves and are not sent the data.
        case PT_SEARCH_PAGE_MSG_OWN_SIZE: {
            auto* self = UiCtlInstanceGet<CPtSearchPartyList>(hdr);
            for (uint32_t category = 0; category < PARTY_SEARCH_CATEGORIES; ++category)
                FrameSendMsg(self->Category(category), PT_SEARCH_CATEGORY_MSG_OWN_SIZE, data, nullptr);
            return 0;
        }
        case PT_SEARCH_PAGE_MSG_REFILTER: UiCtlInstanceGet<CPtSearchPartyList>(hdr)->Refilter(); return 0;
        case UI_MSG_PARTY_SEARCH_ADD:
        case UI_MSG_PARTY_SEARCH_OWN:
        case UI_MSG_PARTY_SEARCH_REMOVE:
        case UI_MSG_PARTY_SEARCH_UPDATE:
        case UI_MSG_PARTY_SEARCH_RECEIVED:
        case UI_MSG_PARTY_SEARCH_CLEARED:
        case UI_MSG_PARTY_SEARCH_SENT:
            UiCtlInstanceGet<CPtSearchPartyList>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPtSearchPartyList>(hdr, data, result);
}

uintptr_t PtSearchPartyHeaderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
        return 0;
    }
    return UiCtlInstanceProc<CPtSearchPartyHeader>(hdr, data, result);
}

uintptr_t PtSearchPartyCategoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // Both messages add the row, ADD also rewrites the header at once.
        case PT_SEARCH_CATEGORY_MSG_ADD:
        case PT_SEARCH_CATEGORY_MSG_FILL:
            ASSERTMSG(data, "msg.data");
            UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->Add(*static_cast<const PartyCliSearchEntry*>(data),
                                                                hdr->msgId == PT_SEARCH_CATEGORY_MSG_ADD);
            return 0;
        case PT_SEARCH_CATEGORY_MSG_RESET: UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->Reset(); return 0;
        case PT_SEARCH_CATEGORY_MSG_OWN_SIZE:
            UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->EachRow(
                [](FrameId row) { CtlSendMsgNone(row, PT_SEARCH_PARTY_MSG_SIZE); });
            return 0;
        case PT_SEARCH_CATEGORY_MSG_SORT: {
            auto* self = UiCtlInstanceGet<CPtSearchPartyCategory>(hdr);
            // The list receives the function as a plain pointer, so the compiler does not check
            // its signature; it must keep taking two frames and returning bool.
            FrameSendMsg(self->Entries(), CTL_FRAMELIST_MSG_SET_SORT_HANDLER,
                         reinterpret_cast<void*>(&PtSearchPartyCompare), nullptr);
            self->HeaderText();
            return 0;
        }
        case PT_SEARCH_CATEGORY_MSG_GET_SHOWN:
            ASSERTMSG(result, "result");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->m_countUnfiltered;
            return 0;
        case PT_SEARCH_CATEGORY_MSG_REMOVE: {
            ASSERTMSG(result, "wasRemoved");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->Remove(FrameWordOf(data));
            return 0;
        }
        case PT_SEARCH_CATEGORY_MSG_SELECT_FIRST: {
            const uint32_t first = UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->SelectFirst();
            if (result)
                *static_cast<uintptr_t*>(result) = first;
            return 0;
        }
        case PT_SEARCH_CATEGORY_MSG_REQUEST:
            ASSERTMSG(data, "msg.data");
            UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->Request(*static_cast<const PtSearchRequestBits*>(data));
            return 0;
        case PT_SEARCH_CATEGORY_MSG_SELECT: UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->Select(FrameWordOf(data)); return 0;
        // The data is the change mask itself and goes on to each row as it is.
        case PT_SEARCH_CATEGORY_MSG_CHANGE_ALL:
            UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->EachRow(
                [data](FrameId row) { FrameSendMsg(row, PT_SEARCH_PARTY_MSG_CHANGE, data, nullptr); });
            return 0;
        case PT_SEARCH_CATEGORY_MSG_REFILTER: UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->Refilter(); return 0;
        // Answers whether the row is here, which the page uses to tell that an entry has to move.
        // Having no row is a normal answer, not an error.
        case PT_SEARCH_CATEGORY_MSG_CHANGE: {
            ASSERTMSG(data, "msg.data");
            const auto& change = *static_cast<const PtSearchChange*>(data);
            const FrameId row = UiCtlInstanceGet<CPtSearchPartyCategory>(hdr)->Row(change.searchId);
            if (row)
                FrameSendMsg(row, PT_SEARCH_PARTY_MSG_CHANGE, PtWord(change.mask), nullptr);
            if (result)
                *static_cast<uintptr_t*>(result) = row != 0;
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CPtSearchPartyCategory>(hdr, data, result);
}
