// The heroes and henchmen pages of the party search: one row per hero of the account's pool
// or per henchman for hire in the map, each marked while it is in the own party.
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmAgentNameLabel.h"
#include "Ui/Game/Party/PtSearch.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

// The styles and placement codes are handed as they stand to the frame and control calls below.
// VIEW_STYLES and LIST_STYLES serve the page's scroll view and the list inside it, NAME_STYLES
// both texts of a row.
constexpr uint32_t VIEW_STYLES = 0x20000, LIST_STYLES = 0x1C000, NAME_STYLES = 0x80000;
constexpr uint32_t TEXT_NAME = 1222, TEXT_IN_PARTY = 57760;
// Colors() picks one of these from a row's two state bits. The marker text uses only the two
// in-party shades, as it shows only while the member is in the party.
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8, COLOR_IN_PARTY = 0xFFA0A0A0,
                   COLOR_IN_PARTY_SELECTED = 0xFFB4B4B4;
// Range of primary professions the hero page walks when it fills its list. A hero whose primary
// lies outside 1..10 gets no row from that fill.
constexpr uint32_t PROFESSION_FIRST = 1, PROFESSION_LAST = 10;
// The pool record's words: primary and secondary profession; the hero table's name text.
constexpr uint32_t VALUE_PRIMARY = 0, VALUE_SECONDARY = 1, HERO_WORD_NAME = 3;
constexpr uint32_t GAMEPAD_FLAGS = 48;
// EDGE is taken off the top and bottom twice in Place(), once around the highlight and once more
// around the texts, so a change to it moves the text by double the amount.
constexpr float EDGE = 2, SIDE = 4, ROW_HEIGHT = 24;
constexpr uint32_t PLACE_FILL = 96, PLACE_RIGHT = 138, PLACE_REST = 34, MEASURE_LIST = 304;

// ---- Rows ----

class CPtSearchMember : public CUiCtlMarginsInstance {
public:
    // Hero id or henchman agent id, depending on m_hero. The same number is the row's item code in
    // the list, which is how the page finds the row again.
    uint32_t m_id = 0;
    // Changed only through SetState(), which keeps the colours and the marker in step with it.
    // Example: an in-party row (1) that gets selected becomes 3, and deselecting it gives 1 again.
    uint32_t m_state = 0;  // bit 0 in the party, bit 1 selected
    // Decides how m_id is read, so it must be set before OnCreate() builds the name; the
    // constructor of CPtSearchHero does that.
    bool m_hero = false;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The create message's data points at the create parameter, and that parameter is the id
        // itself packed into a pointer, not the address of a record.
        m_id = PtWordOf(*static_cast<void* const*>(data));
        // The string from NameLine() is a temporary that lives until the end of this statement, so
        // its pointer must not be kept for later use here.
        FrameCreate(m_frameId, NAME_STYLES, PT_SEARCH_MEMBER_CHILD_NAME, CtlTextProc,
                    const_cast<char16_t*>(NameLine().c_str()), nullptr);
        const FrameId marker = FrameCreate(m_frameId, NAME_STYLES, PT_SEARCH_MEMBER_CHILD_MARKER, CtlTextProc,
                                           const_cast<char16_t*>(TextEncodeId(TEXT_IN_PARTY)), nullptr);
        // Hidden to match the initial m_state of 0. The page sends the in-party flag once its rows
        // exist, and SetState() then shows the marker.
        FrameShow(marker, 0);
        const FrameId selection =
            FrameCreate(m_frameId, 0, PT_SEARCH_MEMBER_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
        FrameSetDepth(selection, -1);
        // Clears all mouse flags of the two texts, since clicks are handled by the row itself in
        // OnMouseDown().
        for (int32_t code : {PT_SEARCH_MEMBER_CHILD_NAME, PT_SEARCH_MEMBER_CHILD_MARKER})
            FrameSetMouseFlags(Child(code), 0, ~0u);
        // Needs all three children in place, because it sends the colours and the selection flag
        // to them.
        Colors();
        FrameSetGamepadFlags(m_frameId, GAMEPAD_FLAGS, 0);
    }

    // Builds the coded text of the row: professions as the first parameter, name as the second.
    // Henchmen are looked up by agent id, heroes by their pool record; a missing name or record
    // falls back to TEXT_ID_NONE, so the row still gets a valid text.
    std::u16string NameLine() const {
        if (!m_hero) {
            const std::u16string professions = GmFormatAgentProfessions(m_id, true);
            const char16_t* name = CharCliAgentGetName(m_id);
            return TextEncode(TEXT_NAME, TEXT_PARAM_CODED1, professions.c_str(), TEXT_PARAM_CODED2,
                              name ? name : TextEncodeId(TEXT_ID_NONE), TEXT_PARAM_END);
        }
        const CharHeroData* hero = CharCliHeroGetData(m_id);
        if (!hero) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtSearchHero: hero %u has no pool record", m_id);
            return TextEncodeId(TEXT_ID_NONE);
        }
        const std::u16string professions =
            GmFormatProfessions(hero->value[VALUE_PRIMARY], hero->value[VALUE_SECONDARY],
                                static_cast<int32_t>(hero->level));
        // A hero with an owner slot and a non-empty owner name shows that name. It is player text,
        // so it goes in as a literal parameter (LIT2) and not as coded text, and PtSearchCarried
        // bounds it by the field size in case there is no terminator.
        if (hero->ownerSlot && hero->ownerName[0])
            return TextEncode(TEXT_NAME, TEXT_PARAM_CODED1, professions.c_str(), TEXT_PARAM_LIT2,
                              PtSearchCarried(hero->ownerName, std::size(hero->ownerName)).c_str(), TEXT_PARAM_END);
        // Other heroes take their name from the constant hero table, where it is a text id and so
        // must be encoded before it can be a coded parameter.
        const ConstHeroRec* record = ConstHeroGetClientData(hero->hero);
        const std::u16string name = TextEncodeId(record ? record->word[HERO_WORD_NAME] : TEXT_ID_NONE);
        return TextEncode(TEXT_NAME, TEXT_PARAM_CODED1, professions.c_str(), TEXT_PARAM_CODED2, name.c_str(),
                          TEXT_PARAM_END);
    }

    // Derives the whole look from m_state, so it can be called after any change. Example: state 3
    // gives the name and the marker COLOR_IN_PARTY_SELECTED, state 2 gives the name
    // COLOR_SELECTED.
    void Colors() {
        const bool inParty = m_state & 1, selected = m_state & 2;
        FrameSendMsg(Child(PT_SEARCH_MEMBER_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, PtWord(selected), nullptr);
        uint32_t name = selected ? (inParty ? COLOR_IN_PARTY_SELECTED : COLOR_SELECTED)
                                 : (inParty ? COLOR_IN_PARTY : COLOR_NORMAL);
        uint32_t marker = selected ? COLOR_IN_PARTY_SELECTED : COLOR_IN_PARTY;
        FrameSendMsg(Child(PT_SEARCH_MEMBER_CHILD_NAME), CTL_TEXT_MSG_SET_COLOR, &name, nullptr);
        FrameSendMsg(Child(PT_SEARCH_MEMBER_CHILD_MARKER), CTL_TEXT_MSG_SET_COLOR, &marker, nullptr);
    }

    // Takes a bit mask, not a bit number: 1 for in the party, 2 for selected. Setting a bit that
    // is already set is harmless and only sends the colours again.
    void SetState(uint32_t bit, bool on) {
        m_state = on ? m_state | bit : m_state & ~bit;
        Colors();
        const FrameId marker = Child(PT_SEARCH_MEMBER_CHILD_MARKER);
        // Only the in-party bit drives the marker. A new layout is requested just when the
        // visibility really changes, because Place() gives the name a different width with and
        // without the marker.
        if (bit == 1 && FrameIsShown(marker) != on) {
            FrameShow(marker, on);
            FrameInvalidateLayout(m_frameId);
        }
    }

    // The row does not select itself. It tells its parent list, and its selected bit changes only
    // when PT_SEARCH_MEMBER_MSG_SELECT or DESELECT comes back. Flag bit 0 of the mouse message
    // turns the press into an activation; other buttons and indirect presses are ignored.
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0 || !mouse.direct)
            return;
        FrameNotifyParent(m_frameId, (mouse.flags & 1) ? CTL_TEXTSEL_NOTIFY_ACTIVATE : CTL_TEXTSEL_NOTIFY_SELECT_REQUEST,
                          nullptr, nullptr);
    }
    void OnMouseHover(void* data) override {
        FrameSendMsg(Child(PT_SEARCH_MEMBER_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
    }
    // Only hero rows adjust their tip. The side depends on where the row's centre lies: on a
    // screen 1920 wide, a row from 100 to 300 has its centre at 200, not beyond 960, and takes the
    // left-half placement. Doing this on each position message keeps it right after the dialog is
    // moved.
    void OnPosition(void*) override {
        if (!m_hero)
            return;
        FrameRect rect{};
        FrameGetOuterRect(m_frameId, &rect);
        const bool left = (rect.x0 + rect.x1) / 2 <= FrameGetScreenSize().x / 2;
        FrameSetTipPlacement(m_frameId, left ? 5 : 3, left ? 10 : 12, Coord2f{0, 0});
    }

    void Place(FrameRect* m, Coord2f* occupied) override {
        // With occupied set this is a measuring pass: it reports the offered width and the fixed
        // height and must leave the children where they are.
        if (occupied) {
            *occupied = Coord2f{m->x1 - m->x0, ROW_HEIGHT};
            return;
        }
        // For a row from y 0 to 24 the highlight gets 2 to 22 and the texts 4 to 20, with SIDE
        // taken off left and right for the texts only.
        m->y0 += EDGE;
        m->y1 -= EDGE;
        UiCtlMarginsPut(Child(PT_SEARCH_MEMBER_CHILD_SELECTION), PLACE_FILL, m, nullptr);
        m->y0 += EDGE;
        m->y1 -= EDGE;
        m->x0 += SIDE;
        m->x1 -= SIDE;
        // The marker is placed before the name so that the name gets what is left of the row.
        // While the marker is hidden it is skipped and the name has the full width.
        if (FrameIsShown(Child(PT_SEARCH_MEMBER_CHILD_MARKER)))
            UiCtlMarginsPut(Child(PT_SEARCH_MEMBER_CHILD_MARKER), PLACE_RIGHT, m, nullptr);
        UiCtlMarginsPut(Child(PT_SEARCH_MEMBER_CHILD_NAME), PLACE_REST, m, nullptr);
    }
};

class CPtSearchHero : public CPtSearchMember {
public:
    // Runs before the create message reaches OnCreate(), so NameLine() already sees a hero.
    CPtSearchHero() { m_hero = true; }
};

template <class Row>
uintptr_t MemberProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Handles the row's own messages and leaves the rest to the instance procedure. Row selects
    // the class that is instantiated, and with it the meaning of the id.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case PT_SEARCH_MEMBER_MSG_DESELECT:
        case PT_SEARCH_MEMBER_MSG_SELECT:
            UiCtlInstanceGet<Row>(hdr)->SetState(2, hdr->msgId == PT_SEARCH_MEMBER_MSG_SELECT);
            return 0;
        // The flag travels in the data pointer itself: null means not in the party, anything else
        // means in it. The pointer is never read through.
        case PT_SEARCH_MEMBER_MSG_IN_PARTY: UiCtlInstanceGet<Row>(hdr)->SetState(1, data != nullptr); return 0;
        default: break;
    }
    return UiCtlInstanceProc<Row>(hdr, data, result);
}

// ---- Pages ----

class CPtSearchMemberList : public CUiCtlInstance {
public:
    // Chooses the source of the rows, the row procedure and the broadcasts to listen to. It is
    // read in OnCreate(), so the derived constructor sets it.
    bool m_heroes = false;

    // The rows are children of the scroll view's page, not of the view, so item calls must go to
    // this frame.
    FrameId List() const { return CtlViewGetPage(FrameGetChild(m_frameId, PT_SEARCH_MEMBERS_CHILD_VIEW)); }
    // Looks a row up by its item code, which is the member's id. Callers treat a zero result as no
    // such row.
    FrameId Row(uint32_t id) const { return CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(id)); }

    void OnCreate(void*) override {
        const CtlViewPageDesc page{LIST_STYLES, CtlFrameListSelectProc, nullptr};
        FrameCreate(m_frameId, VIEW_STYLES, PT_SEARCH_MEMBERS_CHILD_VIEW, UiCtlViewProc,
                    const_cast<CtlViewPageDesc*>(&page), nullptr);
        if (m_heroes) {
            // One pass over the pool per profession groups the rows by primary profession and
            // keeps pool order within a group. Example: primaries 3, 1, 3 give rows in the order
            // 1, 3, 3. The iterator must restart at 0 for each pass.
            for (uint32_t profession = PROFESSION_FIRST; profession <= PROFESSION_LAST; ++profession) {
                uint32_t iterator = 0;
                while (const CharHeroData* hero = CharCliHeroEnumPool(&iterator))
                    if (hero->value[VALUE_PRIMARY] == profession)
                        Add(hero->hero);
            }
        } else {
            uint32_t iterator = 0;
            while (const uint32_t agent = CharCliHenchmanEnum(&iterator))
                Add(agent);
        }
        // Must follow the filling, since marks are sent to existing rows.
        Marks();
        static constexpr uint32_t kHeroMessages[] = {UI_MSG_HERO_DATA_ADD, UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_DEACTIVATED,
                                                     UI_MSG_PARTY_SET, UI_MSG_HERO_DISABLED, UI_MSG_HERO_ENABLED};
        static constexpr uint32_t kHenchmanMessages[] = {UI_MSG_HENCHMAN_ADDED,       UI_MSG_HENCHMAN_REMOVED,
                                                         UI_MSG_PARTY_HENCHMAN_ADD,   UI_MSG_PARTY_HENCHMAN_REMOVE,
                                                         UI_MSG_PARTY_HENCHMEN_CLEAR, UI_MSG_PARTY_SET};
        if (m_heroes)
            for (uint32_t msgId : kHeroMessages)
                FrameRegisterBroadcast(m_frameId, msgId);
        else
            for (uint32_t msgId : kHenchmanMessages)
                FrameRegisterBroadcast(m_frameId, msgId);
    }

    // Refuses id 0, which stands for no selection, and an id that already has a row, so a repeated
    // add message creates no duplicate.
    void Add(uint32_t id) {
        if (!id || Row(id))
            return;
        // The id is passed twice: as the item code for later lookups and as the create parameter
        // from which the row reads m_id.
        CtlFrameListAddItem(List(), 0, static_cast<int32_t>(id), m_heroes ? PtSearchHeroProc : PtSearchHenchmanProc,
                            PtWord(id));
    }

    void Mark(uint32_t id, bool inParty) {
        if (const FrameId row = Row(id))
            CtlSendMsgArg(row, PT_SEARCH_MEMBER_MSG_IN_PARTY, inParty);
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "PtSearchHero: no row for %u", id);
    }

    // Rebuilds all marks from the clients: first every row is cleared, then the current members
    // are set. Without the clearing, members who left would stay marked.
    void Marks() {
        for (FrameId row = FrameGetRelative(List(), FRAME_RELATION_CHILD_FIRST, 0); row;
             row = FrameGetRelative(List(), FRAME_RELATION_CHILD_NEXT, row))
            CtlSendMsgArg(row, PT_SEARCH_MEMBER_MSG_IN_PARTY, 0);
        if (m_heroes) {
            uint32_t iterator = 0;
            // An active hero without a row is logged by Mark().
            while (const CharHeroActive* active = CharCliHeroEnumActive(&iterator))
                Mark(active->hero, true);
            return;
        }
        // Party 0 is the own party, and the walk ends at the first index without an entry. A
        // henchman who has no row here is skipped without a log line.
        for (uint32_t index = 0; const PartyCliHenchman* henchman = PartyCliGetHenchman(0, index); ++index)
            if (Row(henchman->agentId))
                Mark(henchman->agentId, true);
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        // Handled before the data check because it re-reads everything and needs nothing from the
        // message.
        if (msgId == UI_MSG_PARTY_SET)
            return Marks();
        if (!data)
            return;
        // The first word differs by message: the hero or agent id for the hero and map henchman
        // messages, the party id for the party henchman messages. The first switch therefore has
        // to return for all of its cases before the word is tested as a party.
        const uint32_t word = *static_cast<const uint32_t*>(data);
        switch (msgId) {
            case UI_MSG_HERO_DATA_ADD:
            case UI_MSG_HENCHMAN_ADDED: Add(word); return;
            case UI_MSG_HENCHMAN_REMOVED:
                if (Row(word))
                    CtlSendMsgArg(List(), CTL_FRAMELIST_MSG_REMOVE_ITEM, word);
                else
                    LogMsgAnsi(LOG_TYPE_ERROR, "PtSearchHero: no row for %u", word);
                return;
            case UI_MSG_HERO_ACTIVATED: Mark(word, true); return;
            case UI_MSG_HERO_DEACTIVATED: Mark(word, false); return;
            default: break;
        }
        // The party client's messages: only the own party's henchmen are marked.
        if (word != 0)
            return;
        switch (msgId) {
            case UI_MSG_PARTY_HENCHMAN_ADD: {
                const PartyCliHenchman* entry = static_cast<const UiMsgPartyHenchman*>(data)->entry;
                if (entry && Row(entry->agentId))
                    Mark(entry->agentId, true);
                return;
            }
            case UI_MSG_PARTY_HENCHMAN_REMOVE: {
                const uint32_t agent = static_cast<const UiMsgPartyAgent*>(data)->agentId;
                if (Row(agent))
                    Mark(agent, false);
                return;
            }
            case UI_MSG_PARTY_HENCHMEN_CLEAR:
                // Clears the marks but keeps the rows, as the henchmen can still be listed after
                // they have left the party.
                for (FrameId row = FrameGetRelative(List(), FRAME_RELATION_CHILD_FIRST, 0); row;
                     row = FrameGetRelative(List(), FRAME_RELATION_CHILD_NEXT, row))
                    CtlSendMsgArg(row, PT_SEARCH_MEMBER_MSG_IN_PARTY, 0);
                return;
            default: return;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // The list's notifications are expected under the view's child code; those of other
        // children are dropped.
        if (n.childCode != PT_SEARCH_MEMBERS_CHILD_VIEW)
            return;
        switch (n.notifyId) {
            case CTL_FRAMELIST_NOTIFY_SELECTED:
                FrameNotifyParent(m_frameId, PT_SEARCH_PAGE_NOTIFY_SELECTION, n.data, nullptr);
                return;
            case CTL_FRAMELIST_NOTIFY_DESELECTED:
                // Null data reads as id 0, the value for no selection.
                FrameNotifyParent(m_frameId, PT_SEARCH_PAGE_NOTIFY_SELECTION, nullptr, nullptr);
                return;
            case CTL_FRAMELIST_NOTIFY_ITEM:
                // The list wraps a row's own notification in an item record. Only activation is
                // passed up, and without an id; the receiver can get it with
                // PT_SEARCH_PAGE_MSG_GET_SELECTION.
                if (n.data && static_cast<const CtlFrameListItemNotify*>(n.data)->notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATE)
                    FrameNotifyParent(m_frameId, PT_SEARCH_PAGE_NOTIFY_ACTIVATE, nullptr, nullptr);
                return;
            default: return;
        }
    }

    // Returning 0 for no selection is unambiguous because Add() never creates a row with id 0.
    uint32_t Selection() const {
        int32_t code = 0;
        return CtlFrameListGetSelection(List(), &code) ? static_cast<uint32_t>(code) : 0;
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect m{0, 0, layout.width, layout.height};
        FramePlaceInMargins(FrameGetChild(m_frameId, PT_SEARCH_MEMBERS_CHILD_VIEW), PLACE_FILL, &m, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        FrameRect m{0, 0, measure.width, measure.height};
        Coord2f occupied{};
        FrameMeasureInMargins(FrameGetChild(m_frameId, PT_SEARCH_MEMBERS_CHILD_VIEW), MEASURE_LIST, &m, &occupied,
                              nullptr);
        *measure.size = occupied;
    }
};

class CPtSearchHeroList : public CPtSearchMemberList {
public:
    CPtSearchHeroList() { m_heroes = true; }
};

template <class Page>
uintptr_t PageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // The caller must supply the result pointer, and it must point to a full uintptr_t,
        // although the id has 32 bits.
        case PT_SEARCH_PAGE_MSG_GET_SELECTION:
            ASSERTMSG(result, "result");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<Page>(hdr)->Selection();
            return 0;
        // Accepted without effect, as these pages have neither a party size to compare nor a
        // language filter.
        case PT_SEARCH_PAGE_MSG_OWN_SIZE:
        case PT_SEARCH_PAGE_MSG_REFILTER: return 0;
        default: break;
    }
    // Broadcasts go to the page object only while the frame holds an instance; the check on the
    // parameter word keeps UiCtlInstanceGet from being used without one. The base procedure still
    // receives the message afterwards.
    if (hdr->msgId >= FRAME_UI_MSG && hdr->param && *hdr->param) {
        UiCtlInstanceGet<Page>(hdr)->OnUiMessage(hdr->msgId, data);
        return FrameCallBaseProc(hdr, data, result);
    }
    return UiCtlInstanceProc<Page>(hdr, data, result);
}

}  // namespace

uintptr_t PtSearchHeroListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return PageProc<CPtSearchHeroList>(hdr, data, result);
}

uintptr_t PtSearchHenchmanListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The henchman page is the base class itself, with m_heroes left false.
    return PageProc<CPtSearchMemberList>(hdr, data, result);
}

uintptr_t PtSearchHeroProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return MemberProc<CPtSearchHero>(hdr, data, result);
}

uintptr_t PtSearchHenchmanProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The henchman row is likewise the plain base class, whose id is an agent id.
    return MemberProc<CPtSearchMember>(hdr, data, result);
}
