// The party search window and its description control.
#include "Ui/Game/Party/PtSearch.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/UiOps.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/Friends/GmFriends.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Party/PtUtil.h"

// Runs the window where a player browses listed parties, heroes and henchmen on three pages and
// acts on the selected row through one shared set of buttons. State flows one way: a page
// notification or a client message updates the selection or the own size, then the visible buttons
// and the header are worked out afresh from the party client. Clicks send requests to the client,
// and most of the display waits for the messages that come back. A nested control holds the own
// listing's description and category; the window reads it when it publishes and tells it when to
// reload.
static_assert(PT_SEARCH_LISTS == GM_PARTY_SEARCH_LISTS);

namespace {

constexpr uint32_t PREF_FLAG_SHOW_ALL_LANGUAGES = 43;
constexpr uint32_t BUTTON_STYLES = 0x40100, CHECK_STYLES = 0x10100, DESCRIPTION_STYLES = 0x100, HEADER_STYLES = 0x100;
constexpr uint32_t TEXT_HEADER_LEADER = 52135, TEXT_HEADER_LISTED = 57317, TEXT_HEADER_LISTED_PLAIN = 57764,
                   TEXT_HEADER_UNLISTED = 57318, TEXT_HEADER_HEROES = 57769, TEXT_HEADER_HENCHMEN = 57766,
                   TEXT_HEADER_HENCHMEN_MEMBER = 57767;
constexpr uint32_t TEXT_FILTER = 57829, TEXT_LIST_MINE = 53637;
// Indexed by list number, as are the page codes, the selections and the remembered tab, so the
// order here has to follow the PT_SEARCH_LIST_ values.
constexpr uint32_t kPageTitle[PT_SEARCH_LISTS] = {52140, 52139, 52138};
// The party notices after which the own listing is read again.
constexpr uint32_t NOTICE_LISTING_A = 63, NOTICE_LISTING_B = 73;
// The mission record's words that turn the party search off: map kind 4, parties of one,
// word 9 set to 1.
constexpr uint32_t MAP_WORD_KIND = 3, MAP_WORD_MAX_PARTY = 7, MAP_WORD_9 = 9;
constexpr uint32_t MAP_FLAG_NO_HEROES = 0x4000000;
constexpr uint32_t VOTE_REASON = 0;

struct ButtonRow {
    int32_t code;
    uint32_t text;
};
// The action buttons in creation order with their labels.
constexpr ButtonRow kButtons[] = {
    {PT_SEARCH_CHILD_ACCEPT, 1219},   {PT_SEARCH_CHILD_ADD_HENCHMAN, 57765}, {PT_SEARCH_CHILD_ADD_HERO, 57768},
    {PT_SEARCH_CHILD_DECLINE, 1220},  {PT_SEARCH_CHILD_CLOSE, 40},            {PT_SEARCH_CHILD_ASK, 1210},
    {PT_SEARCH_CHILD_REMOVE, 1209},   {PT_SEARCH_CHILD_WITHDRAW, 1211},       {PT_SEARCH_CHILD_WHISPER, 39926},
    {PT_SEARCH_CHILD_VOTE, 77606},
};
// The child each bit of the action mask drives.
constexpr int32_t kMaskChild[9] = {
    PT_SEARCH_CHILD_ADD_HERO, PT_SEARCH_CHILD_ADD_HENCHMAN, PT_SEARCH_CHILD_ACCEPT,
    PT_SEARCH_CHILD_DECLINE,  PT_SEARCH_CHILD_ASK,           PT_SEARCH_CHILD_REMOVE,
    PT_SEARCH_CHILD_WITHDRAW, PT_SEARCH_CHILD_WHISPER,       PT_SEARCH_CHILD_VOTE,
};
// Bit n belongs to kMaskChild[n]: BIT_ACCEPT is 1 << 2 and kMaskChild[2] is the accept button. A
// new action needs its bit and its table entry at the same position, or Buttons() drives the wrong
// child.
enum : uint32_t {
    BIT_ADD_HERO = 1u << 0,
    BIT_ADD_HENCHMAN = 1u << 1,
    BIT_ACCEPT = 1u << 2,
    BIT_DECLINE = 1u << 3,
    BIT_ASK = 1u << 4,
    BIT_REMOVE = 1u << 5,
    BIT_WITHDRAW = 1u << 6,
    BIT_WHISPER = 1u << 7,
    BIT_VOTE = 1u << 8,
};
// Layout: placement flags and the button row's size.
constexpr uint32_t PLACE_HEADER = 0x130, MEASURE_CHECK = 0x94, MEASURE_DESCRIPTION = 0x30, PLACE_CHECK = 0x86,
                   PLACE_DESCRIPTION = 0x0a, PLACE_FILTER = 0x114, PLACE_LEFT_BUTTON = 0x85, PLACE_RIGHT_BUTTON = 0x89,
                   PLACE_PAGES = 0x60;
constexpr float BUTTON_WIDTH = 100, DESCRIPTION_WIDTH = 400;
// INPUT_SIZE goes with parameters that give both width and height, INPUT_BUTTON with those that
// give a width alone.
constexpr uint32_t INPUT_SIZE = 9, INPUT_BUTTON = 4;

bool SearchApplies() {
    const ConstMissionRec& map = PtUtilGetMapRecord();
    return map.word[MAP_WORD_KIND] != 4 && map.word[MAP_WORD_MAX_PARTY] != 1 && map.word[MAP_WORD_9] != 1;
}

// One step of the enumeration from iterator 0 is enough, because the page is worth enabling as
// soon as the pool yields a single hero. The map flag overrules the pool.
bool HeroesAvailable() {
    uint32_t iterator = 0;
    return !(MissionCliGetMapFlags() & MAP_FLAG_NO_HEROES) && CharCliHeroEnumPool(&iterator);
}

bool HenchmenAvailable() {
    uint32_t iterator = 0;
    return CharCliHenchmanEnum(&iterator) != 0;
}

// Search index 0 stands for no listing. The result can also be null for a nonzero index the client
// has no entry for, so callers test the pointer and not the index.
const PartyCliSearchEntry* OwnEntry() {
    const uint32_t own = PartyCliSearchGetOwnIndex();
    return own ? PartyCliSearchGet(own) : nullptr;
}

// A text naming the own party's leader (nobody yet while the character client has no name
// for the leader).
const char16_t* WithOwnLeader(uint32_t text) {
    const char16_t* name = PartyCliGetPlayer(0, 0) ? PtUtilGetLeaderName(0) : nullptr;
    // The empty literal still fills the text's parameter, so the header can be shown before the
    // name is known. A known name goes in as a coded string instead, unlike the names taken from
    // listings, which are passed as literals.
    if (!name)
        return TextEncode(text, TEXT_PARAM_LIT1, u"", TEXT_PARAM_END);
    const std::u16string coded = name;
    return TextEncode(text, TEXT_PARAM_CODED1, coded.c_str(), TEXT_PARAM_END);
}

// The array's own size is handed along as the limit for reading the name.
std::u16string LeaderName(const PartyCliSearchEntry& entry) {
    return PtSearchCarried(entry.characterName, std::size(entry.characterName));
}

// ---- The window ----

class CPtSearch : public CUiCtlInstance {
public:
    // One selected id per list, 0 for none: a search index for parties, a hero id for heroes, an
    // agent id for henchmen. Lists that are not in front keep theirs.
    uint32_t m_selection[PT_SEARCH_LISTS] = {};
    // PT_SEARCH_LISTS is one past the last list and means that no list is in front yet; the first
    // Switch() replaces it.
    uint32_t m_activeList = PT_SEARCH_LISTS;
    // The own party's size as PtUtilGetSearchSize(0) gives it. PartyMask() adds it to a listing's
    // value to decide whether both fit together.
    uint32_t m_ownSize = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Pages() const { return Child(PT_SEARCH_CHILD_PAGES); }
    // Gives 0 when the page control reports no frame, which is why callers test the result before
    // sending to it.
    FrameId Page(uint32_t list) const {
        ASSERTMSG(list < PT_SEARCH_LISTS, "list < LISTS");
        uintptr_t frame = 0;
        FrameSendMsg(Pages(), CTL_PAGE_MSG_GET_PAGE_FRAME, PtWord(list), &frame);
        return static_cast<FrameId>(frame);
    }
    bool PageEnabled(uint32_t list) const {
        uintptr_t enabled = 0;
        FrameSendMsg(Pages(), CTL_PAGE_MSG_IS_PAGE_ENABLED, PtWord(list), &enabled);
        return enabled != 0;
    }
    void EnablePage(uint32_t list, bool enabled) {
        CtlSendMsgArg(Pages(), enabled ? CTL_PAGE_MSG_ENABLE_PAGE : CTL_PAGE_MSG_DISABLE_PAGE, list);
    }

    // The order matters. All children have to exist before Switch(), because it reaches Buttons()
    // and Header(), which show, enable and fill them. Pages have to be added before they can be
    // enabled or selected, and the opening broadcast comes last, when the window can already
    // answer messages.
    void OnCreate(void*) override {
        FrameCreate(m_frameId, HEADER_STYLES, PT_SEARCH_CHILD_HEADER, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_HEADER_LEADER)), nullptr);
        FrameCreate(m_frameId, CHECK_STYLES, PT_SEARCH_CHILD_FILTER, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_FILTER)), nullptr);
        FrameCreate(m_frameId, CHECK_STYLES, PT_SEARCH_CHILD_LIST_MINE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_LIST_MINE)), nullptr);
        FrameCreate(m_frameId, DESCRIPTION_STYLES, PT_SEARCH_CHILD_DESCRIPTION, PtSearchDescriptionProc, nullptr,
                    nullptr);
        for (const ButtonRow& button : kButtons)
            FrameCreate(m_frameId, BUTTON_STYLES, button.code, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(button.text)), nullptr);
        FrameCreate(m_frameId, 0, PT_SEARCH_CHILD_PAGES, UiCtlPageProc, nullptr, nullptr);
        const bool search = SearchApplies();
        // Where the party search does not apply, the first page is still added, with a plain
        // procedure. That keeps page codes equal to list numbers; leaving it out would shift
        // nothing visible here but would break the calls that address the page by its code.
        const FrameProc procs[PT_SEARCH_LISTS] = {search ? PtSearchPartyListProc : CtlDefProc, PtSearchHeroListProc,
                                                  PtSearchHenchmanListProc};
        for (uint32_t list = 0; list < PT_SEARCH_LISTS; ++list) {
            const CtlPageItem item{TextEncodeId(kPageTitle[list]), 0, static_cast<int32_t>(list), procs[list], nullptr};
            FrameSendMsg(Pages(), CTL_PAGE_MSG_ADD_PAGE, const_cast<CtlPageItem*>(&item), nullptr);
        }
        EnablePage(PT_SEARCH_LIST_PARTIES, search);
        EnablePage(PT_SEARCH_LIST_HEROES, HeroesAvailable());
        EnablePage(PT_SEARCH_LIST_HENCHMEN, HenchmenAvailable());
        // The tab survives the window in the game context, where Switch() writes it. A stored
        // value outside the range falls back to the parties, since NextEnabled() and Switch() need
        // a real list number.
        uint32_t start = GmContextGet()->partySearchTab;
        if (start >= PT_SEARCH_LISTS)
            start = PT_SEARCH_LIST_PARTIES;
        CtlSendMsgArg(Pages(), CTL_PAGE_MSG_SELECT_PAGE, NextEnabled(start));
        // Switch() is called outright, so the active list, buttons and header are set up whether
        // or not the page control notifies about the selection just made.
        Switch(NextEnabled(start));
        UpdateOwnSize();
        Filter();
        PtUtilRegisterPartyMessages(m_frameId);
        // These come on top of the party messages registered by PtUtilRegisterPartyMessages(). A
        // new case in OnUiMessage() needs its id in one of the two sets, or it is not delivered
        // here.
        for (uint32_t msgId : std::initializer_list<uint32_t>{
                 UI_MSG_PARTY_SEARCH_IS_OPEN, UI_MSG_HENCHMAN_ADDED, UI_MSG_HENCHMAN_REMOVED, UI_MSG_HERO_DATA_ADD,
              UI_MSG_PARTY_SET, UI_MSG_PARTY_LEADER, UI_MSG_PARTY_SEARCH_OWN, UI_MSG_PARTY_SEARCH_UPDATE,
              UI_MSG_PARTY_SEARCH_RECEIVED, UI_MSG_PARTY_SEARCH_CLEARED, UI_MSG_PARTY_SEARCH_SENT, UI_MSG_PARTY_NOTICE,
              UI_MSG_PREF_FLAG_CHANGED})
            FrameRegisterBroadcast(m_frameId, msgId);
        FrameBroadcast(UI_MSG_PARTY_SEARCH_OPENED, nullptr, nullptr);
    }

    void OnDestroy() override { FrameBroadcast(UI_MSG_PARTY_SEARCH_CLOSED, nullptr, nullptr); }

    // The first enabled list from start on, wrapping once round; start when none is.
    uint32_t NextEnabled(uint32_t start) const {
        // The remainder wraps the search: with three lists and start 2 it tries 2, 0 and 1. Start
        // itself is tried first, so an enabled tab is kept.
        for (uint32_t step = 0; step < PT_SEARCH_LISTS; ++step) {
            const uint32_t list = (start + step) % PT_SEARCH_LISTS;
            if (PageEnabled(list))
                return list;
        }
        return start;
    }

    // Brings the window's state in line with the list now in front. The selection is read back
    // from the page itself, and stays 0 when there is no page or it gives no answer. The active
    // list has to be stored before Buttons() and Header(), since both choose by it.
    void Switch(uint32_t list) {
        ASSERTMSG(list < PT_SEARCH_LISTS, "list < LISTS");
        uintptr_t selected = 0;
        if (const FrameId page = Page(list))
            FrameSendMsg(page, PT_SEARCH_PAGE_MSG_GET_SELECTION, nullptr, &selected);
        m_selection[list] = static_cast<uint32_t>(selected);
        GmContextGet()->partySearchTab = list;
        m_activeList = list;
        Buttons();
        Header();
    }

    // A tab that became disabled while its list is shown gives way to the next enabled one.
    void Reevaluate(uint32_t list, bool enabled) {
        // The tab's state is updated first, so that NextEnabled() below no longer counts a list
        // that has just been disabled.
        EnablePage(list, enabled);
        if (enabled || m_activeList != list)
            return;
        const uint32_t next = NextEnabled(list);
        // NextEnabled() hands back its argument when no list is enabled; the window then stays
        // where it is instead of switching to itself.
        if (next == list)
            return;
        CtlSendMsgArg(Pages(), CTL_PAGE_MSG_SELECT_PAGE, next);
        Switch(next);
    }

    // ---- Buttons ----

    uint32_t PartyMask(uint32_t* disabled) const {
        const uint32_t id = m_selection[PT_SEARCH_LIST_PARTIES];
        const PartyCliSearchEntry* entry = id ? PartyCliSearchGet(id) : nullptr;
        if (!entry)
            return 0;
        const bool leader = PartyCliIsLeader();
        uint32_t shown = 0;
        if (id == PartyCliSearchGetOwnIndex()) {
            // The own listing is no party to ask or answer.
            if (leader)
                *disabled |= BIT_WHISPER;
            return BIT_WHISPER;
        } else {
            shown = BIT_WHISPER | BIT_VOTE;
            // A vote can be opened only for a listing from the district instance the player is in;
            // for others the button is visible but grey.
            if (static_cast<int32_t>(entry->district) != MissionCliGetDistrictInstance())
                *disabled |= BIT_VOTE;
        }
        // Received and sent are the two directions of a request between the parties. Only a leader
        // can act on them, and when both are set at once neither answering nor asking is offered,
        // leaving whisper and vote.
        const bool in = PartyCliSearchIsReceived(id), out = PartyCliSearchIsSent(id);
        if (!leader || (in && out))
            return shown;
        // Widening to 64 bits keeps the sum from wrapping. With a maximum of 8, an own size of 5
        // and a valueG of 3 still pass, while a valueG of 4 makes 9 and disables accepting or
        // asking. Declining and withdrawing do not depend on the size.
        const bool tooLarge = uint64_t{m_ownSize} + entry->valueG > PtUtilGetMaxPartySize();
        if (out) {
            shown |= BIT_WITHDRAW;
        } else if (in) {
            shown |= BIT_ACCEPT | BIT_DECLINE;
            if (tooLarge)
                *disabled |= BIT_ACCEPT;
        } else {
            shown |= BIT_ASK;
            if (tooLarge)
                *disabled |= BIT_ASK;
        }
        return shown;
    }

    // The same contract as PartyMask() for the other two lists. Add and remove are shown as a pair
    // with exactly one of them disabled, depending on whether the selected hero or henchman is
    // already with the party.
    uint32_t MemberMask(uint32_t* disabled) const {
        if (m_activeList == PT_SEARCH_LIST_HEROES) {
            const uint32_t hero = m_selection[PT_SEARCH_LIST_HEROES];
            if (!hero)
                return 0;
            // A hero whose data names an agent counts as added, so adding is disabled; without
            // data or agent, removing is. This pair is offered to members as well as leaders.
            const CharHeroData* data = CharCliHeroGetData(hero);
            *disabled |= data && data->agent ? BIT_ADD_HERO : BIT_REMOVE;
            return BIT_ADD_HERO | BIT_REMOVE;
        }
        const uint32_t agent = m_selection[PT_SEARCH_LIST_HENCHMEN];
        // Henchmen are the leader's business: a member gets no buttons here, whatever is selected.
        if (!agent || !PartyCliIsLeader())
            return 0;
        uint32_t position = 0;
        *disabled |= PartyCliFindHenchman(0, agent, &position) ? BIT_ADD_HENCHMAN : BIT_REMOVE;
        return BIT_ADD_HENCHMAN | BIT_REMOVE;
    }

    // Applies the mask to each child in kMaskChild. The close button is not in that table and so
    // keeps its state. Example: shown 0x180 (whisper and vote) with disabled 0x100 leaves both
    // visible and only whisper enabled.
    void Buttons() {
        uint32_t disabled = 0;
        const uint32_t shown = m_activeList == PT_SEARCH_LIST_PARTIES ? PartyMask(&disabled) : MemberMask(&disabled);
        for (uint32_t bit = 0; bit < std::size(kMaskChild); ++bit) {
            const FrameId button = Child(kMaskChild[bit]);
            FrameShow(button, (shown >> bit) & 1);
            FrameEnable(button, ((shown & ~disabled) >> bit) & 1);
        }
        // Hidden buttons take no room in OnLayout(), so a changed set of buttons moves the rest
        // and may alter the row's height.
        FrameInvalidateLayout(m_frameId);
    }

    // ---- Header and the own listing ----

    void SetHeader(const char16_t* coded) {
        FrameSendMsg(Child(PT_SEARCH_CHILD_HEADER), CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
    }

    // Sets the line of text for the active list and the leader's controls for the own listing. It
    // has to run whenever the leader, the own listing or the active list changes, because nothing
    // here is cached.
    void Header() {
        const bool leader = PartyCliIsLeader();
        if (m_activeList == PT_SEARCH_LIST_PARTIES) {
            const PartyCliSearchEntry* own = OwnEntry();
            if (leader) {
                SetHeader(TextEncodeId(TEXT_HEADER_LEADER));
            } else if (own) {
                // A member of a listed party sees what the leader published. The description is
                // optional, and an empty one selects a text without the second parameter.
                const std::u16string name = LeaderName(*own);
                const std::u16string description = PtSearchCarried(own->description, std::size(own->description));
                SetHeader(description.empty()
                              ? TextEncode(TEXT_HEADER_LISTED_PLAIN, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END)
                              : TextEncode(TEXT_HEADER_LISTED, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_LIT2,
                                           description.c_str(), TEXT_PARAM_END));
            } else {
                SetHeader(WithOwnLeader(TEXT_HEADER_UNLISTED));
            }
        } else if (m_activeList == PT_SEARCH_LIST_HEROES) {
            SetHeader(TextEncodeId(TEXT_HEADER_HEROES));
        } else if (leader) {
            SetHeader(TextEncodeId(TEXT_HEADER_HENCHMEN));
        } else {
            SetHeader(WithOwnLeader(TEXT_HEADER_HENCHMEN_MEMBER));
        }
        // The check box follows the client's state, not the click: if a listing did not come
        // about, the next refresh clears the mark again.
        FrameSendMsg(Child(PT_SEARCH_CHILD_LIST_MINE), CTL_BTN_MSG_SET_CHECKED, PtWord(OwnEntry() != nullptr), nullptr);
        const bool mine = SearchApplies() && leader;
        const FrameId description = Child(PT_SEARCH_CHILD_DESCRIPTION);
        // Visibility has to be tested before FrameShow() below, otherwise the control would
        // already count as shown and the reset would be skipped. A member who becomes leader
        // thereby starts with an empty description.
        if (mine && !FrameIsShown(description))
            CtlSendMsgArg(description, PT_SEARCH_DESCRIPTION_MSG_RELOAD, 1);
        FrameShow(Child(PT_SEARCH_CHILD_LIST_MINE), mine);
        FrameShow(description, mine);
        FrameInvalidateLayout(m_frameId);
    }

    // Lists the own party or updates its listing; request: the entry to ask at once, 0 none.
    void Post(uint32_t request) {
        // The extra element is for the terminator: the message is given the number of characters
        // without it, and PtSearchDescriptionProc adds one before it asks the edit.
        char16_t text[PT_SEARCH_DESCRIPTION_CHARS + 1] = {};
        FrameSendMsg(Child(PT_SEARCH_CHILD_DESCRIPTION), PT_SEARCH_DESCRIPTION_MSG_GET_TEXT,
                     PtWord(PT_SEARCH_DESCRIPTION_CHARS), text);
        uintptr_t category = 0;
        FrameSendMsg(Child(PT_SEARCH_CHILD_DESCRIPTION), PT_SEARCH_DESCRIPTION_MSG_GET_CATEGORY, nullptr, &category);
        const PartyCliSearchEntry* own = OwnEntry();
        // With unchanged text at most the category is sent, and with nothing changed no message
        // goes out at all. The request is not used on this path; that loses nothing, because
        // Click() passes one only when there is no own listing, and then this branch cannot be
        // taken.
        if (own && StrCmp(own->description, text, PT_SEARCH_DESCRIPTION_CHARS) == 0) {
            if (own->category != category)
                PartyCliSearchSetOption(static_cast<uint32_t>(category));
            return;
        }
        PartyCliSearchPublish(static_cast<uint32_t>(category), text, request);
    }

    void UpdateOwnSize() {
        m_ownSize = PtUtilGetSearchSize(0);
        // The pages get the number as well as the window, so that both judge listings by the same
        // own size.
        for (uint32_t list = 0; list < PT_SEARCH_LISTS; ++list)
            if (const FrameId page = Page(list))
                CtlSendMsgArg(page, PT_SEARCH_PAGE_MSG_OWN_SIZE, m_ownSize);
    }

    // Runs at creation and after the language preference changes. The check box is set from the
    // stored preference, so a change made elsewhere shows up here too, and the party page is told
    // to apply its filter again.
    void Filter() {
        const FrameId filter = Child(PT_SEARCH_CHILD_FILTER);
        FrameShow(filter, PtUtilIsDistrictRegion2());
        FrameSendMsg(filter, CTL_BTN_MSG_SET_CHECKED, PtWord(UiGetOps()->prefFlag(PREF_FLAG_SHOW_ALL_LANGUAGES)), nullptr);
        if (const FrameId page = Page(PT_SEARCH_LIST_PARTIES))
            CtlSendMsgNone(page, PT_SEARCH_PAGE_MSG_REFILTER);
        FrameInvalidateLayout(m_frameId);
    }

    // ---- Messages ----

    void OnUiMessage(uint32_t msgId, const void* data, void* result) {
        // The first word is read before the message is known, so data has to be null or point to
        // at least 32 readable bits. Depending on the message it is a search index, a notice code,
        // a preference flag or a party index.
        const uint32_t word = data ? *static_cast<const uint32_t*>(data) : 0;
        switch (msgId) {
            case UI_MSG_PARTY_SEARCH_IS_OPEN:
                // The answer is written only while a window exists; a caller who starts with 0 can
                // thus tell that none is open.
                if (result)
                    *static_cast<uintptr_t*>(result) = 1;
                return;
            case UI_MSG_HENCHMAN_ADDED:
            case UI_MSG_HENCHMAN_REMOVED: Reevaluate(PT_SEARCH_LIST_HENCHMEN, HenchmenAvailable()); return;
            case UI_MSG_HERO_DATA_ADD: Reevaluate(PT_SEARCH_LIST_HEROES, HeroesAvailable()); return;
            case UI_MSG_PARTY_SET: Buttons(); return;
            case UI_MSG_PARTY_LEADER:
            case UI_MSG_PARTY_SEARCH_OWN:
                Buttons();
                Header();
                return;
            case UI_MSG_PARTY_SEARCH_UPDATE: {
                const PartyCliSearchEntry* entry = data ? static_cast<const UiMsgPartySearchEntry*>(data)->entry : nullptr;
                if (!entry)
                    return;
                // Both tests can hold for one entry: the selected listing may be the own one, and
                // then buttons and header are both refreshed.
                if (m_activeList == PT_SEARCH_LIST_PARTIES && entry->searchIndex == m_selection[PT_SEARCH_LIST_PARTIES])
                    Buttons();
                if (entry->searchIndex == PartyCliSearchGetOwnIndex())
                    Header();
                return;
            }
            case UI_MSG_PARTY_SEARCH_RECEIVED:
            case UI_MSG_PARTY_SEARCH_CLEARED:
            case UI_MSG_PARTY_SEARCH_SENT:
                if (m_activeList == PT_SEARCH_LIST_PARTIES && word == m_selection[PT_SEARCH_LIST_PARTIES])
                    Buttons();
                return;
            case UI_MSG_PARTY_NOTICE:
                if (word == NOTICE_LISTING_A || word == NOTICE_LISTING_B) {
                    FrameSendMsg(Child(PT_SEARCH_CHILD_LIST_MINE), CTL_BTN_MSG_SET_CHECKED, PtWord(OwnEntry() != nullptr),
                                 nullptr);
                    // The argument 0 asks for a reload without reset: a listing's text replaces
                    // what is in the edit, while without a listing the typed text stays.
                    CtlSendMsgArg(Child(PT_SEARCH_CHILD_DESCRIPTION), PT_SEARCH_DESCRIPTION_MSG_RELOAD, 0);
                }
                return;
            case UI_MSG_PREF_FLAG_CHANGED:
                if (word == PREF_FLAG_SHOW_ALL_LANGUAGES)
                    Filter();
                return;
            default: break;
        }
        // Reached only by messages the switch does not handle. Party index 0 is the own party;
        // data is tested separately because a null pointer also gives word 0. The size has to be
        // updated before Buttons(), which compares it with the limit.
        if (PtUtilIsPartyMessage(msgId) && data && word == 0) {
            UpdateOwnSize();
            Buttons();
        }
    }

    // Calls f with the list's selected id and does nothing when that is 0, so the handlers below
    // never send an empty id.
    template <class F>
    void WithSelection(uint32_t list, F f) {
        if (const uint32_t id = m_selection[list])
            f(id);
    }

    void Click(int32_t code) {
        switch (code) {
            case PT_SEARCH_CHILD_ACCEPT:
                // Accepting uses the same client call as asking a party, and declining the same
                // one as withdrawing; the client is given only the search index in each case.
                WithSelection(PT_SEARCH_LIST_PARTIES, [](uint32_t id) { PartyCliSearchRequest(id); });
                return;
            case PT_SEARCH_CHILD_ADD_HERO:
                WithSelection(PT_SEARCH_LIST_HEROES, [](uint32_t hero) {
                    if (CharCliHeroGetData(hero))
                        CharCliHeroAdd(hero);
                });
                return;
            case PT_SEARCH_CHILD_ADD_HENCHMAN:
                WithSelection(PT_SEARCH_LIST_HENCHMEN, [](uint32_t agent) { PartyCliInviteAgent(agent); });
                return;
            case PT_SEARCH_CHILD_DECLINE:
            case PT_SEARCH_CHILD_WITHDRAW:
                WithSelection(PT_SEARCH_LIST_PARTIES, [](uint32_t id) { PartyCliSearchAnswer(id); });
                return;
            case PT_SEARCH_CHILD_CLOSE: FrameClose(m_frameId); return;
            case PT_SEARCH_CHILD_ASK:
                WithSelection(PT_SEARCH_LIST_PARTIES, [this](uint32_t id) {
                    if (!PartyCliSearchGet(id))
                        return;
                    // A listed party can ask directly. An unlisted one is published first, with
                    // the id sent along in the same call, so that one click does both.
                    if (OwnEntry())
                        PartyCliSearchRequest(id);
                    else
                        Post(id);
                });
                return;
            case PT_SEARCH_CHILD_REMOVE:
                // One button serves two lists, so the active list decides whose selection is
                // removed; in front of the parties it does nothing.
                if (m_activeList == PT_SEARCH_LIST_HEROES)
                    WithSelection(PT_SEARCH_LIST_HEROES, [](uint32_t hero) {
                        if (CharCliHeroGetData(hero))
                            CharCliHeroKick(hero);
                    });
                else if (m_activeList == PT_SEARCH_LIST_HENCHMEN)
                    WithSelection(PT_SEARCH_LIST_HENCHMEN, [](uint32_t agent) { PartyCliRemoveHenchman(agent); });
                return;
            case PT_SEARCH_CHILD_WHISPER:
                WithSelection(PT_SEARCH_LIST_PARTIES, [](uint32_t id) {
                    if (const PartyCliSearchEntry* entry = PartyCliSearchGet(id)) {
                        // The text lives only until the end of this block, so a receiver of the
                        // broadcast that wants to keep the name has to copy it. The same holds for
                        // the vote below.
                        std::u16string name = LeaderName(*entry);
                        FrameBroadcast(UI_MSG_PLAYER_NAME_ACTION, name.data(), nullptr);
                    }
                });
                return;
            case PT_SEARCH_CHILD_VOTE:
                WithSelection(PT_SEARCH_LIST_PARTIES, [](uint32_t id) {
                    if (const PartyCliSearchEntry* entry = PartyCliSearchGet(id)) {
                        const std::u16string name = LeaderName(*entry);
                        CharUiNamedValue vote{name.c_str(), VOTE_REASON};
                        FrameBroadcast(UI_MSG_VOTE_OPEN, &vote, nullptr);
                    }
                });
                return;
            default: return;
        }
    }

    // Activating a row presses the first button if the mask left it usable, otherwise the second.
    // For a hero already in the party adding is disabled, so activation removes the hero; for a
    // party that has asked, the ask button is hidden and activation accepts. With neither usable
    // nothing happens.
    void ClickIfEnabled(int32_t code, int32_t otherwise) {
        const FrameId button = Child(code);
        if (FrameIsShown(button) && FrameIsEnabled(button))
            Click(code);
        else if (FrameIsShown(Child(otherwise)) && FrameIsEnabled(Child(otherwise)))
            Click(otherwise);
    }

    void OnPageNotify(const CtlPageNotify& page) {
        // The sign is checked before the cast, as a negative code would turn into a large index
        // into m_selection.
        ASSERTMSG(page.pageCode >= 0 && static_cast<uint32_t>(page.pageCode) < PT_SEARCH_LISTS, "list < LISTS");
        const auto list = static_cast<uint32_t>(page.pageCode);
        if (page.notifyId == PT_SEARCH_PAGE_NOTIFY_ACTIVATE) {
            if (m_activeList == PT_SEARCH_LIST_PARTIES)
                ClickIfEnabled(PT_SEARCH_CHILD_ASK, PT_SEARCH_CHILD_ACCEPT);
            else if (m_activeList == PT_SEARCH_LIST_HEROES)
                ClickIfEnabled(PT_SEARCH_CHILD_ADD_HERO, PT_SEARCH_CHILD_REMOVE);
            else
                ClickIfEnabled(PT_SEARCH_CHILD_ADD_HENCHMAN, PT_SEARCH_CHILD_REMOVE);
        } else if (page.notifyId == PT_SEARCH_PAGE_NOTIFY_SELECTION) {
            const auto id = static_cast<uint32_t>(page.data);
            if (m_selection[list] == id)
                return;
            m_selection[list] = id;
            // A selection in a list behind the active one is stored but leaves the buttons alone,
            // since they describe the list in front.
            if (list == m_activeList)
                Buttons();
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case PT_SEARCH_CHILD_FILTER:
                if (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                    UiGetOps()->prefSetFlag(PREF_FLAG_SHOW_ALL_LANGUAGES, n.notifyId == CTL_BTN_NOTIFY_CHECKED);
                return;
            case PT_SEARCH_CHILD_LIST_MINE:
                if (n.notifyId == CTL_BTN_NOTIFY_CHECKED)
                    Post(0);
                else if (n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                    PartyCliSearchWithdraw();
                return;
            case PT_SEARCH_CHILD_DESCRIPTION: {
                if (n.notifyId == PT_SEARCH_DESCRIPTION_NOTIFY_ENTER) {
                    // Enter in the description lists the party even when the box was not marked,
                    // so the mark is set along with the posting.
                    FrameSendMsg(Child(PT_SEARCH_CHILD_LIST_MINE), CTL_BTN_MSG_SET_CHECKED, PtWord(1), nullptr);
                    Post(0);
                } else if (n.notifyId == PT_SEARCH_DESCRIPTION_NOTIFY_CATEGORY) {
                    uintptr_t length = 0;
                    FrameSendMsg(Child(PT_SEARCH_CHILD_DESCRIPTION), PT_SEARCH_DESCRIPTION_MSG_GET_LENGTH, nullptr,
                                 &length);
                    // A new category updates an existing listing, or creates one if a description
                    // has been typed. Browsing the categories with an empty description does not
                    // list the party.
                    if (OwnEntry() || length)
                        Post(0);
                }
                return;
            }
            case PT_SEARCH_CHILD_PAGES:
                if (n.notifyId == CTL_PAGE_NOTIFY_SELECTED)
                    Switch(PtWordOf(n.data));
                else if (n.notifyId == CTL_PAGE_NOTIFY_PAGE && n.data)
                    OnPageNotify(*static_cast<const CtlPageNotify*>(n.data));
                return;
            default:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Click(n.childCode);
                return;
        }
    }

    // ---- Layout ----

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect m{0, 0, layout.width, layout.height};
        const float line = FrameGetFontHeight(m_frameId);
        FramePlaceInMargins(Child(PT_SEARCH_CHILD_HEADER), PLACE_HEADER, &m, nullptr);
        m.y1 -= line;
        const FrameId mine = Child(PT_SEARCH_CHILD_LIST_MINE), description = Child(PT_SEARCH_CHILD_DESCRIPTION);
        if (FrameIsShown(mine)) {
            // Measuring works on a copy that is renewed for the second call, so neither call can
            // affect the other or the rectangle m.
            FrameRect probe = m;
            Coord2f check{}, edit{};
            FrameMeasureInMargins(mine, MEASURE_CHECK, &probe, &check, nullptr);
            probe = m;
            FrameMeasureInMargins(description, MEASURE_DESCRIPTION, &probe, &edit, nullptr);
            const float height = std::max(check.y, edit.y);
            FrameRect row = m;
            // The limit at y0 keeps the row from turning inside out in a window lower than the
            // row. The taller of the two controls sets the height, so neither is cut.
            row.y0 = std::max(m.y0, m.y1 - height);
            FrameMarginsParams checkSize{INPUT_SIZE, check.x, check.y, 0, 0, 0, 0};
            FramePlaceInMargins(mine, PLACE_CHECK, &row, &checkSize);
            FrameMarginsParams editSize{INPUT_SIZE, DESCRIPTION_WIDTH, edit.y, 0, 0, 0, 0};
            FramePlaceInMargins(description, PLACE_DESCRIPTION, &row, &editSize);
            m.y1 = std::max(m.y0, m.y1 - height);
        }
        const FrameId filter = Child(PT_SEARCH_CHILD_FILTER);
        if (FrameIsShown(filter)) {
            FramePlaceInMargins(filter, PLACE_FILTER, &m, nullptr);
            m.y1 -= line;
        }
        // A copy is passed through all the button calls in turn, so m keeps its full width for the
        // pages. The order of the codes in the two loops is the order in which the buttons are
        // placed.
        FrameRect buttons = m;
        float rowHeight = 0;
        for (int32_t code : {PT_SEARCH_CHILD_WHISPER, PT_SEARCH_CHILD_VOTE})
            rowHeight = std::max(rowHeight, PlaceButton(code, PLACE_LEFT_BUTTON, &buttons));
        for (int32_t code : {PT_SEARCH_CHILD_CLOSE, PT_SEARCH_CHILD_REMOVE, PT_SEARCH_CHILD_ADD_HENCHMAN,
                             PT_SEARCH_CHILD_ADD_HERO, PT_SEARCH_CHILD_ASK, PT_SEARCH_CHILD_WITHDRAW,
                             PT_SEARCH_CHILD_DECLINE, PT_SEARCH_CHILD_ACCEPT})
            rowHeight = std::max(rowHeight, PlaceButton(code, PLACE_RIGHT_BUTTON, &buttons));
        // In a very low window y0 stops at y1, which gives the pages no height instead of a
        // negative one.
        m.y0 = std::min(m.y1, m.y0 + rowHeight);
        FramePlaceInMargins(Pages(), PLACE_PAGES, &m, nullptr);
    }

    float PlaceButton(int32_t code, uint32_t flags, FrameRect* row) {
        const FrameId button = Child(code);
        // Returning 0 leaves the caller's maximum unchanged, and without a placement the hidden
        // button leaves no gap in the row.
        if (!FrameIsShown(button))
            return 0;
        Coord2f extent{};
        FrameMeasure(&extent, button, Coord2f{BUTTON_WIDTH, row->y1 - row->y0});
        FrameMarginsParams size{INPUT_BUTTON, BUTTON_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(button, flags, row, &size);
        return extent.y;
    }
};

// ---- The description control ----

class CPtSearchDescription : public CUiCtlInstance {
public:
    FrameId Edit() const { return FrameGetChild(m_frameId, PT_SEARCH_DESCRIPTION_CHILD_EDIT); }
    FrameId Categories() const { return FrameGetChild(m_frameId, PT_SEARCH_DESCRIPTION_CHILD_CATEGORY); }

    void OnCreate(void*) override {
        const FrameId edit =
            FrameCreate(m_frameId, CTL_EDIT_STYLE_ENABLE_IME, PT_SEARCH_DESCRIPTION_CHILD_EDIT,
                        UiCtlEditBoxReleaseFocusProc, nullptr, nullptr);
        // Matches the buffer in Post(), which has room for this many characters and a terminator.
        CtlSendMsgArg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, PT_SEARCH_DESCRIPTION_CHARS);
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT, const_cast<char16_t*>(TextEncodeId(57316)), nullptr);
        const FrameId list = FrameCreate(m_frameId, 0x2300, PT_SEARCH_DESCRIPTION_CHILD_CATEGORY, UiCtlDropListProc,
                                         nullptr, nullptr);
        // The list shows the categories in display order, so a position is not a category number.
        // Each item carries its category as data, which Category() reads back. The items have to
        // be there before Reload() selects one.
        for (uint32_t position = 0; position < PARTY_SEARCH_CATEGORIES; ++position) {
            const uint32_t category = PartySearchCategoryOrder(position);
            CtlDropListAddItem(list, TextEncodeId(PtUtilGetCategoryText(category)), category);
        }
        Reload(false);
    }

    uint32_t Selection() const {
        // The message takes the index through its data argument, not through the result.
        // Presetting it to the null index makes a list without a selection read as none.
        uintptr_t index = CTL_DROPLIST_INDEX_NULL;
        FrameSendMsg(Categories(), CTL_DROPLIST_MSG_GET_SELECTION, &index, nullptr);
        return static_cast<uint32_t>(index);
    }

    void SelectCategory(uint32_t category) {
        const int32_t position = PtUtilFindCategoryIndex(category);
        // An unknown category leaves the selection as it is, and one already selected sends
        // nothing to the list.
        if (position >= 0 && static_cast<uint32_t>(position) != Selection())
            CtlSendMsgArg(Categories(), CTL_DROPLIST_MSG_SET_SELECTION, static_cast<uintptr_t>(position));
    }

    // With an own listing the category comes from it in either case, while reset decides between
    // an empty text and the published one. Without a listing, reset clears the text and picks the
    // first category; otherwise the player's input stays and a category is picked only if none is
    // selected.
    void Reload(bool reset) {
        if (const PartyCliSearchEntry* own = OwnEntry()) {
            const std::u16string text =
                reset ? std::u16string() : PtSearchCarried(own->description, std::size(own->description));
            FrameSendMsg(Edit(), CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(text.c_str()), nullptr);
            SelectCategory(own->category);
            return;
        }
        if (reset) {
            FrameSendMsg(Edit(), CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(u""), nullptr);
            SelectCategory(PartySearchCategoryOrder(0));
        } else if (Selection() == CTL_DROPLIST_INDEX_NULL) {
            SelectCategory(PartySearchCategoryOrder(0));
        }
    }

    // An index that is not below the item count gives the first category in display order, so
    // callers get a usable category even with nothing selected.
    uint32_t Category() const {
        const uint32_t index = Selection();
        return index < CtlDropListGetCount(Categories()) ? static_cast<uint32_t>(CtlDropListGetItemData(Categories(), index))
                                                          : PartySearchCategoryOrder(0);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == PT_SEARCH_DESCRIPTION_CHILD_EDIT && n.notifyId == CTL_EDIT_NOTIFY_ENTER)
            FrameNotifyParent(m_frameId, PT_SEARCH_DESCRIPTION_NOTIFY_ENTER, nullptr, nullptr);
        else if (n.childCode == PT_SEARCH_DESCRIPTION_CHILD_CATEGORY && n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
            FrameNotifyParent(m_frameId, PT_SEARCH_DESCRIPTION_NOTIFY_CATEGORY, PtWord(Category()), nullptr);
    }

    // Shared by layout and measuring so that the two cannot drift apart. The category list is put
    // first and the edit works with the rectangle as that call left it. Layout passes null for
    // occupied; measuring passes a variable to collect the size.
    void Place(FrameRect* m, Coord2f* occupied) {
        UiCtlMarginsPut(Categories(), PLACE_CHECK, m, occupied);
        UiCtlMarginsPut(Edit(), 0x22, m, occupied);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect m{0, 0, layout.width, layout.height};
        Place(&m, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        FrameRect m{0, 0, measure.width, measure.height};
        Coord2f occupied{};
        Place(&m, &occupied);
        *measure.size = occupied;
    }
};

}  // namespace

uintptr_t PartySearchProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
        return 0;
    }
    // UI messages need the window object, so they are diverted only once the slot behind param is
    // filled; before that they take the ordinary path below. A diverted message ends here and does
    // not reach the instance procedure.
    if (hdr->msgId >= FRAME_UI_MSG && hdr->param && *hdr->param) {
        UiCtlInstanceGet<CPtSearch>(hdr)->OnUiMessage(hdr->msgId, data, result);
        return 0;
    }
    return UiCtlInstanceProc<CPtSearch>(hdr, data, result);
}

// Answers the four messages the window uses to read or reload the control, and leaves everything
// else to the instance procedure. Text and category need a result pointer, which is asserted.
uintptr_t PtSearchDescriptionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case PT_SEARCH_DESCRIPTION_MSG_GET_TEXT: {
            ASSERTMSG(result, "text");
            // The edit counts its terminator among the characters it gives.
            FrameSendMsg(UiCtlInstanceGet<CPtSearchDescription>(hdr)->Edit(), CTL_EDIT_MSG_GET_TEXT,
                         PtWord(PtWordOf(data) + 1), result);
            return 0;
        }
        case PT_SEARCH_DESCRIPTION_MSG_GET_LENGTH:
            FrameSendMsg(UiCtlInstanceGet<CPtSearchDescription>(hdr)->Edit(), CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr,
                         result);
            return 0;
        case PT_SEARCH_DESCRIPTION_MSG_GET_CATEGORY:
            ASSERTMSG(result, "mode");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CPtSearchDescription>(hdr)->Category();
            return 0;
        case PT_SEARCH_DESCRIPTION_MSG_RELOAD:
            // Data is a flag here: CtlSendMsgArg() with 1 arrives as a non-null pointer and means
            // reset, 0 arrives as null and means a plain reload.
            UiCtlInstanceGet<CPtSearchDescription>(hdr)->Reload(data != nullptr);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPtSearchDescription>(hdr, data, result);
}
