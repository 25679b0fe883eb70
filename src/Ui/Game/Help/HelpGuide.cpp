// The help guide: see HelpGuide.h.
#include "Ui/Game/Help/HelpGuide.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Url.h"
#include "Char/Cli/ChCliQuest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlWebLink.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/UiUrl.h"

namespace {

// ---- The histories ----------------------------------------------------------------------

struct HelpGuideContext {
    // Note keeps both lists free of duplicates and within their limits.
    std::vector<HelpGuideMission> missions;  // most recent first
    std::vector<uint32_t> skills;
};

namespace HelpGuide {
// Set by GmHelpGuideCreate and null again after GmHelpGuideDestroy. Groups can be filled while it
// is null, so their filling code checks it before calling Context.
HelpGuideContext* s_context;
}

HelpGuideContext& Context() {
    ASSERTMSG(HelpGuide::s_context, "HelpGuide::s_context");
    return *HelpGuide::s_context;
}

// Puts value in front, at most limit entries; false when it was in front already.
template <class T>
bool Note(std::vector<T>* list, const T& value, size_t limit) {
    // With a limit of 3 and the list 5, 7, 9, noting 5 changes nothing and returns false, noting 9
    // gives 9, 5, 7, and noting 4 gives 4, 5, 7. Callers broadcast only on true, so a repeated
    // value causes no refill.
    if (!list->empty() && list->front() == value)
        return false;
    // A value already in the list is moved, so the oldest entry is dropped only for a value that
    // is new.
    const auto at = std::find(list->begin(), list->end(), value);
    if (at != list->end())
        list->erase(at);
    else if (list->size() >= limit)
        list->pop_back();
    list->insert(list->begin(), value);
    return true;
}

// ---- Texts and values -------------------------------------------------------------------

constexpr uint32_t TEXT_LITERAL = 8, TEXT_NONE_TYPE = 3, TEXT_EMPTY = 1;
constexpr uint32_t TEXT_SEARCH = 70138, TEXT_MAP_ENTRY = 70139, TEXT_PROFESSION = 70157;
constexpr uint32_t TEXT_LINKS = 69096, TEXT_GROUPS = 70163;
// Indexed by group type, so the order must follow the HELP_ENTRY_GROUP values.
constexpr uint32_t kGroupHeaders[HELP_ENTRY_GROUP_TYPES] = {69095, 70159, 70160, 70161, 70162, 69096};
struct FixedLink {
    uint32_t text, urlId;
};
// Listed in this order, since the links group has no sort handler.
constexpr FixedLink kFixedLinks[] = {{69093, 4}, {69091, 5}, {70158, 19}, {69090, 3}, {91435, 39}};
// Indexes into the word array of a map record.
constexpr uint32_t MAP_WORD_LOCATION = 3, MAP_WORD_NAME = 29;
// Also serve as the kinds passed to GmHelpGuideMapTypeText, where a value of MAP_KINDS or more
// fails an assertion.
constexpr uint32_t MAP_OUTPOST = 0, MAP_KINDS = 2;  // 1 is a game map
constexpr uint32_t PROFESSION_NONE = 0;

struct MapTypeRow {
    uint32_t location, outpost, game;  // 0: no text for that kind
};
// Searched by location, so the row order does not matter, but a location should appear once
// because the search stops at its first row. Locations 14 and 17 have no row. The 3 for location
// 20 equals TEXT_NONE_TYPE, so that game map gets the neutral text without the error being logged.
constexpr MapTypeRow kMapTypes[] = {
    {0, 70144, 70143},  {1, 70151, 70150},  {12, 70151, 70150}, {2, 0, 70145},     {3, 0, 70146},
    {4, 70147, 0},      {5, 70149, 70148},  {6, 70149, 70148},  {7, 70149, 70148}, {8, 70149, 70148},
    {9, 70149, 70148},  {10, 70152, 0},     {11, 70154, 70153}, {13, 70155, 0},    {15, 70142, 0},
    {16, 70141, 70140}, {18, 0, 71286},     {19, 77604, 0},     {20, 0, 3},
};

// ---- Layout values ----------------------------------------------------------------------

constexpr uint32_t SEARCH_STYLES = 0x40100, SEARCH_CLASS_FLAGS = 1, EDIT_STYLES = 0x100, HINT_STYLES = 0x2100;
constexpr uint32_t VIEW_STYLES = 0x20100, LIST_STYLES = 0x300, PAGE_TEXT_STYLES = 0x80300, PAGE_TEXT_STYLE = 8;
constexpr uint32_t HEADER_STYLES = 0x300, ENTRY_STYLES = 0x1000;
constexpr float HEADER_HEIGHT = 20;
constexpr uint32_t PLACE_HINT = 0x121, PLACE_VIEW = 0x160, PLACE_PAGE = 0x130;
constexpr float SEARCH_MIN_WIDTH = 100, EDIT_GAP = 3, LISTS_GAP = 12, LIST_INDENT = 18;
constexpr uint32_t SEARCH_CHARS = 256;

// Wraps plain text in coded form. Guild names need it, as they are strings and not text ids, while
// AddEntry expects coded text.
const char16_t* Literal(const char16_t* text) {
    return TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, text, TEXT_PARAM_END);
}

// The refills each UI message asks of a group type.
struct RefillRow {
    uint32_t msgId;
    uint32_t types;  // bit per group type
};
// Read twice: OnCreate registers a group for the messages that carry its bit, and Refill looks the
// message up again when it arrives. A new message therefore needs just a row here. A skill bar
// change refills two groups, because the skills group leaves out what is on the bar and the
// character group lists it.
constexpr RefillRow kRefills[] = {
    {UI_MSG_QUEST_UPDATED, 1u << HELP_ENTRY_GROUP_QUESTS},
    {UI_MSG_QUEST_REMOVED, 1u << HELP_ENTRY_GROUP_QUESTS},
    {UI_MSG_MISSION_GOAL_ADDED, 1u << HELP_ENTRY_GROUP_QUESTS},
    {FRAME_UI_MSG + 0xC6, 1u << HELP_ENTRY_GROUP_GUILDS},
    {FRAME_UI_MSG + 0xC7, 1u << HELP_ENTRY_GROUP_GUILDS},
    {FRAME_UI_MSG + 0xC8, 1u << HELP_ENTRY_GROUP_GUILDS},
    {FRAME_UI_MSG + 0xC9, 1u << HELP_ENTRY_GROUP_GUILDS},
    {FRAME_UI_MSG + 0xCA, 1u << HELP_ENTRY_GROUP_GUILDS},
    {FRAME_UI_MSG + 0xCC, 1u << HELP_ENTRY_GROUP_GUILDS},
    {FRAME_UI_MSG + 0xD3, 1u << HELP_ENTRY_GROUP_GUILDS},
    {FRAME_UI_MSG + 0xD4, 1u << HELP_ENTRY_GROUP_GUILDS},
    {UI_MSG_HELP_GUIDE_MISSIONS_CHANGED, 1u << HELP_ENTRY_GROUP_MISSIONS},
    {UI_MSG_HELP_GUIDE_SKILLS_CHANGED, 1u << HELP_ENTRY_GROUP_SKILLS},
    {UI_MSG_SKILLBAR_CHANGED, 1u << HELP_ENTRY_GROUP_SKILLS | 1u << HELP_ENTRY_GROUP_CHARACTER},
    {UI_MSG_PROFESSIONS_CHANGED, 1u << HELP_ENTRY_GROUP_CHARACTER},
};
// The two messages that name an agent: only the controlled one's refill.
bool NamesAgent(uint32_t msgId) {
    return msgId == UI_MSG_SKILLBAR_CHANGED || msgId == UI_MSG_PROFESSIONS_CHANGED;
}

// Open groups, one bit per type, shared by every guide of the process: all open when the
// group class is first used, forgotten when the frame system shuts down.
uint32_t s_groupTypeOpenBits;
// One bit for each type: with six types this is 0x3F.
constexpr uint32_t ALL_GROUPS_OPEN = (1u << HELP_ENTRY_GROUP_TYPES) - 1;

// The message reads a code and a flag from this pair. Items are hidden, not removed, so that they
// can return when their page becomes available.
void ShowItem(FrameId list, int32_t code, bool show) {
    uintptr_t pair[2] = {static_cast<uintptr_t>(code), show};
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SHOW_ITEM, pair, nullptr);
}

std::u16string DecodedText(FrameId entry) {
    TArray<char16_t> text;
    FrameSendMsg(entry, UI_WEB_LINK_MSG_GET_TEXT, nullptr, &text);
    // An empty array yields an empty string, so its pointer is not read as text.
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}

// Natural order of the entries' texts: true when a comes after b.
bool EntryAfter(FrameId a, FrameId b) {
    // Both texts are fetched and decoded for each comparison, so an entry must have its text
    // before it is sorted.
    return CtlTextCompareNumeric(DecodedText(a).c_str(), DecodedText(b).c_str()) > 0;
}

// ---- A group ----------------------------------------------------------------------------

class CHelpEntryGroupFrame : public CUiCtlInstance {
public:
    // Builds header and list, fills the list and registers for the messages that refill it. The
    // order counts: the list must exist and have its sort handler before Fill, because AddEntry
    // asks for each entry to be sorted as it goes in.
    void OnCreate(void* data) override {
        // The group type is the value of the pointer itself, not something it points to.
        m_groupType = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
        ASSERTMSG(m_groupType < HELP_ENTRY_GROUP_TYPES, "m_groupType < HELP_ENTRY_GROUP_TYPES");
        const bool open = (s_groupTypeOpenBits >> m_groupType) & 1;
        // The links group is made without this style and so has no header; the later code looks
        // the header up and copes with its absence.
        if (FrameTestStyles(m_frameId, HELP_GUIDE_GROUP_STYLE_HEADER)) {
            const FrameId header =
                FrameCreate(m_frameId, HEADER_STYLES, HELP_GUIDE_GROUP_HEADER, UiCtlGroupHeaderProc, nullptr, nullptr);
            FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, reinterpret_cast<void*>(uintptr_t{open}), nullptr);
        }
        const FrameId list =
            FrameCreate(m_frameId, LIST_STYLES, HELP_GUIDE_GROUP_LIST, CtlFrameListProc, nullptr, nullptr);
        // The other groups keep the order they were filled in: most recent first, professions
        // before skill slots, or the fixed table's order.
        if (m_groupType == HELP_ENTRY_GROUP_QUESTS || m_groupType == HELP_ENTRY_GROUP_GUILDS)
            FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&EntryAfter), nullptr);
        // A new group takes over the state last chosen for its type, even if that was in another
        // guide.
        FrameShow(list, open);
        Fill();
        if (const FrameId header = FrameGetChild(m_frameId, HELP_GUIDE_GROUP_HEADER))
            FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME,
                         const_cast<char16_t*>(TextEncodeId(kGroupHeaders[m_groupType])), nullptr);
        // The links group has no row in the table and registers for nothing; its entries are
        // fixed.
        for (const RefillRow& refill : kRefills)
            if (refill.types & (1u << m_groupType))
                FrameRegisterBroadcast(m_frameId, refill.msgId);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == HELP_GUIDE_GROUP_HEADER && n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED) {
            const bool open = reinterpret_cast<uintptr_t>(n.data) != 0;
            FrameShow(List(), open);
            // Shifts bind tighter than the bit operators, so one bit is set or cleared and the
            // other types keep theirs.
            s_groupTypeOpenBits = open ? s_groupTypeOpenBits | 1u << m_groupType : s_groupTypeOpenBits & ~(1u << m_groupType);
            FrameInvalidateLayout(m_frameId);
            // Asks for the layout at once, so the group takes its new height without waiting for a
            // later pass.
            FrameUpdateLayout(m_frameId);
        } else if (n.childCode == HELP_GUIDE_GROUP_LIST && n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data &&
                   !m_filling) {
            const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
            if (item.notifyId == UI_WEB_LINK_NOTIFY_PAGE)
                PageChanged(item.code, reinterpret_cast<uintptr_t>(item.data) != 0);
        }
    }

    // The header a row high at the top, the open list below it, indented. The header's own
    // form lays out its button and name but measures nothing.
    float HeaderHeight() const { return FrameGetChild(m_frameId, HELP_GUIDE_GROUP_HEADER) ? HEADER_HEIGHT : 0; }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // y grows upwards. At a height of 120 with a header, top is 100: the header takes 100 to
        // 120 and a list 80 high takes 20 to 100.
        const float top = layout.height - HeaderHeight();
        if (const FrameId header = FrameGetChild(m_frameId, HELP_GUIDE_GROUP_HEADER))
            FrameSetRect(header, Coord2f{0, top}, Coord2f{layout.width, HEADER_HEIGHT});
        // A closed list keeps its entries but gets no space here or in OnMeasure.
        if (FrameIsShown(List())) {
            Coord2f size{};
            const float width = std::max(0.0f, layout.width - LIST_INDENT);
            FrameMeasure(&size, List(), Coord2f{width, 0});
            FrameSetRect(List(), Coord2f{LIST_INDENT, top - size.y}, Coord2f{width, size.y});
        }
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f total{0, HeaderHeight()};
        if (FrameIsShown(List())) {
            Coord2f size{};
            // Uses the same indented width as OnLayout, so the height reported is the height the
            // list will need. A width below the indent is clamped to 0.
            FrameMeasure(&size, List(), Coord2f{std::max(0.0f, measure.width - LIST_INDENT), 0});
            total.x = std::max(total.x, size.x + LIST_INDENT);
            total.y += size.y;
        }
        *measure.size = total;
    }

    // Does nothing when the message has no row for this group's type. It returns after the first
    // match, so one message causes at most one Fill.
    void Refill(uint32_t msgId, const void* data) {
        for (const RefillRow& refill : kRefills) {
            if (refill.msgId != msgId || !(refill.types & (1u << m_groupType)))
                continue;
            // These messages point to an agent id. One without data, or for an agent other than
            // the controlled one, leaves the group as it is.
            if (NamesAgent(msgId) && (!data || *static_cast<const uint32_t*>(data) != CharCliAgentGetControlled()))
                return;
            Fill();
            return;
        }
    }

    bool HasPages() const { return m_availablePageCount != 0; }

private:
    FrameId List() const { return FrameGetChild(m_frameId, HELP_GUIDE_GROUP_LIST); }

    // Shows or hides one entry and keeps the page count right. The parent hears of it only when
    // the count leaves or reaches zero, so going from 1 to 2 is silent and from 1 to 0 is
    // reported.
    void PageChanged(int32_t code, bool available) {
        ShowItem(List(), code, available);
        const bool had = HasPages();
        if (available) {
            ++m_availablePageCount;
        } else {
            // The count is unsigned, so going below zero would wrap round and make HasPages true.
            ASSERTMSG(m_availablePageCount > 0, "m_availablePageCount > 0");
            --m_availablePageCount;
        }
        if (had != HasPages())
            FrameNotifyParent(m_frameId, UI_WEB_LINK_NOTIFY_PAGE, reinterpret_cast<void*>(uintptr_t{HasPages()}),
                              nullptr);
    }

    // Rebuilds the list from nothing. The page state is taken before clearing and compared at the
    // end, so a refill from 3 pages to 2 tells the parent nothing, while one from 3 to 0 sends a
    // single notification.
    void Fill() {
        const bool had = HasPages();
        m_filling = true;
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        // The counted entries went with the clear, and AddEntry counts the new ones from zero.
        m_availablePageCount = 0;
        m_names.clear();
        switch (m_groupType) {
            case HELP_ENTRY_GROUP_QUESTS: FillQuests(); break;
            case HELP_ENTRY_GROUP_GUILDS: FillGuilds(); break;
            case HELP_ENTRY_GROUP_MISSIONS:
                // Without a context the group is left empty; Context would assert here.
                if (HelpGuide::s_context)
                    for (const HelpGuideMission& m : Context().missions)
                        AddMapEntry(m.mapId, m.mapKind);
                break;
            case HELP_ENTRY_GROUP_SKILLS: FillSkills(); break;
            case HELP_ENTRY_GROUP_CHARACTER: FillCharacter(); break;
            case HELP_ENTRY_GROUP_LINKS:
                for (const FixedLink& link : kFixedLinks)
                    AddEntry(TextEncodeId(link.text), UI_WEB_LINK_MSG_SET_URL, reinterpret_cast<void*>(uintptr_t{link.urlId}));
                break;
            default: ASSERTMSG(false, "No valid case for switch variable 'm_groupType'"); break;
        }
        m_filling = false;
        if (had != HasPages())
            FrameNotifyParent(m_frameId, UI_WEB_LINK_NOTIFY_PAGE, reinterpret_cast<void*>(uintptr_t{HasPages()}),
                              nullptr);
        FrameInvalidateLayout(m_frameId);
    }

    // Adds one link. setMsg and value give it its target, which comes first because the question
    // about a page depends on it. The text is set before the sort request, since the sort handler
    // compares texts.
    void AddEntry(const char16_t* codedText, uint32_t setMsg, void* value) {
        // Codes keep rising across refills, so a new entry does not take the code of one that was
        // cleared.
        const int32_t code = m_nextCode++;
        const FrameId entry = CtlFrameListAddItem(List(), ENTRY_STYLES, code, UiCtlWebLinkProc, nullptr);
        FrameSendMsg(entry, setMsg, value, nullptr);
        uintptr_t page = 0;
        FrameSendMsg(entry, UI_WEB_LINK_MSG_HAS_PAGE, nullptr, &page);
        if (page)
            ++m_availablePageCount;
        // An entry without a page is still added, only hidden; PageChanged shows it if its link
        // reports a page later.
        ShowItem(List(), code, page != 0);
        FrameSendMsg(entry, UI_WEB_LINK_MSG_SET_CODED_TEXT, const_cast<char16_t*>(codedText), nullptr);
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_SORT_ITEM, reinterpret_cast<void*>(static_cast<uintptr_t>(code)), nullptr);
    }

    // Adds a link that names a map together with its type. An id out of range is logged and left
    // out. A missing record still gives an entry, with the neutral text as its name.
    void AddMapEntry(uint32_t mapId, uint32_t mapKind) {
        if (mapId >= MISSIONS) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Help guide: map %u has no entry", mapId);
            return;
        }
        const ConstMissionRec* rec = MsCliGetOps()->mapRecord(mapId);
        // Two buffers, because both coded texts have to be present when they are joined into one.
        CTextWords name, type;
        TextEncodeIdInto(&name, rec ? rec->word[MAP_WORD_NAME] : TEXT_NONE_TYPE);
        // A location of ~0u matches no row of kMapTypes, so a map without a record gets the
        // neutral type text.
        TextEncodeIdInto(&type, GmHelpGuideMapTypeText(mapId, rec ? rec->word[MAP_WORD_LOCATION] : ~0u, mapKind));
        const char16_t* text =
            TextEncode(TEXT_MAP_ENTRY, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_CODED2, type.Ptr(), TEXT_PARAM_END);
        // AddEntry sends several messages before it sets the text, so the joined text is copied
        // into a local buffer that lasts for the whole call.
        CTextWords kept;
        kept.SetCount(TextCodedWords(text), TextCodedWords(text));
        std::copy(text, text + kept.Count(), kept.Ptr());
        UiWebLinkMap map{mapId, mapKind};
        AddEntry(kept.Ptr(), UI_WEB_LINK_MSG_SET_MAP, &map);
    }

    // Lists the quests, then the current map. The enumeration carries its position in iterator and
    // ends at CHAR_QUEST_NONE.
    void FillQuests() {
        uint32_t iterator = 0, quests = 0;
        for (uint32_t quest = CharCliQuestEnum(&iterator); quest != CHAR_QUEST_NONE; quest = CharCliQuestEnum(&iterator)) {
            CharQuestInfo info{};
            CharCliQuestGetInfo(quest, &info);
            // A quest the server named with nothing gets the empty text, as in the quest log:
            // an empty coded string is no text at all and would be refused.
            std::u16string name = info.name && info.name[0] ? info.name : TextEncodeId(TEXT_EMPTY);
            AddEntry(name.c_str(), UI_WEB_LINK_MSG_SET_QUEST, reinterpret_cast<void*>(uintptr_t{quest}));
            ++quests;
        }
        const uint32_t map = MissionCliGetMap();
        // The map is added only beside at least one quest, and only when its kind is outpost or
        // game map. Without quests the group stays empty.
        if (quests && map < MAP_KINDS)
            AddMapEntry(MissionCliGetMapId(), map);
    }

    void AddGuild(const char16_t* name) {
        if (!name || !name[0]) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Help guide: a guild without a name is left out");
            return;
        }
        // Names decide what counts as the same guild, so the player's own guild is not listed
        // again if it also turns up among the alliances.
        if (std::find(m_names.begin(), m_names.end(), name) != m_names.end())
            return;
        m_names.emplace_back(name);
        AddEntry(Literal(name), UI_WEB_LINK_MSG_SET_GUILD, const_cast<char16_t*>(m_names.back().c_str()));
    }

    // Takes the player's guild and then each alliance entry, skipping indexes without a guild. The
    // sort handler sets the order shown.
    void FillGuilds() {
        const uint32_t own = GuildCliGetPlayerGuild();
        if (GuildCliGetGuild(own))
            AddGuild(GuildCliGetName(own));
        for (const GuildCliAlliance* entry = GuildCliAllianceNext(nullptr); entry; entry = GuildCliAllianceNext(entry))
            if (GuildCliGetGuild(entry->guildIndex))
                AddGuild(GuildCliGetName(entry->guildIndex));
    }

    // True when a slot of the agent's bar holds the skill. Slots that cannot be read are passed
    // over.
    static bool OnBar(uint32_t agent, uint32_t skill) {
        for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
            uint32_t onBar = 0, copy = 0;
            if (ChCliSkillGetHotKey(agent, slot, &onBar, &copy) && onBar == skill)
                return true;
        }
        return false;
    }

    // Lists recent skills that are not on the bar, up to HELP_GUIDE_SKILLS_SHOWN. Skills on the
    // bar are passed over without being counted, so they take no place from older ones. If the
    // limit were 2 and the history 10, 11, 12 with 10 on the bar, 11 and 12 would be shown.
    void FillSkills() {
        if (!HelpGuide::s_context)
            return;
        const uint32_t agent = CharCliAgentGetControlled();
        uint32_t shown = 0;
        for (uint32_t skill : Context().skills) {
            if (shown >= HELP_GUIDE_SKILLS_SHOWN)
                break;
            // Without a controlled agent there is no bar to compare with, so nothing is passed
            // over.
            if (agent && OnBar(agent, skill))
                continue;
            // The id is within the skill table, because GmHelpGuideNoteSkill refuses ids of
            // CONST_SKILLS and above.
            AddEntry(TextEncodeId(ConstSkillGet(skill)->word[GM_SKILL_WORD_NAME]), UI_WEB_LINK_MSG_SET_SKILL,
                     reinterpret_cast<void*>(uintptr_t{skill}));
            ++shown;
        }
    }

    // Lists the professions, primary first, and then the skills in slot order. Without a
    // controlled agent the group is empty.
    void FillCharacter() {
        const uint32_t agent = CharCliAgentGetControlled();
        if (!agent)
            return;
        for (uint32_t profession : {ChCliProfessionGetPrimary(agent), ChCliProfessionGetSecondary(agent)}) {
            // Leaves out a profession that is not set, such as a missing secondary one, and ids
            // past the end of the table.
            if (profession == PROFESSION_NONE || profession >= CHAR_PROFESSIONS)
                continue;
            CTextWords name;
            TextEncodeIdInto(&name, ConstCharGetProfessionName(profession));
            const char16_t* text = TextEncode(TEXT_PROFESSION, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_END);
            CTextWords kept;
            kept.SetCount(TextCodedWords(text), TextCodedWords(text));
            std::copy(text, text + kept.Count(), kept.Ptr());
            AddEntry(kept.Ptr(), UI_WEB_LINK_MSG_SET_PROFESSION, reinterpret_cast<void*>(uintptr_t{profession}));
        }
        for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
            uint32_t skill = 0, copy = 0;
            // An empty slot gives skill 0 and is skipped. The upper bound keeps ConstSkillGet
            // within its table, as this id comes from the bar and not from the checked history.
            if (ChCliSkillGetHotKey(agent, slot, &skill, &copy) && skill && skill < CONST_SKILLS)
                AddEntry(TextEncodeId(ConstSkillGet(skill)->word[GM_SKILL_WORD_NAME]), UI_WEB_LINK_MSG_SET_SKILL,
                         reinterpret_cast<void*>(uintptr_t{skill}));
        }
    }

    // Starts as an invalid type, which OnCreate replaces before Fill switches on it.
    uint32_t m_groupType = HELP_ENTRY_GROUP_TYPES;
    int32_t m_nextCode = 0;
    // The number of listed entries that have a page, hidden ones not included; HasPages is true
    // when it is not zero.
    uint32_t m_availablePageCount = 0;
    bool m_filling = false;
    std::vector<std::u16string> m_names;  // the guild names listed (their links keep pointers)
};

// ---- The page of groups -----------------------------------------------------------------

FrameId AddGroup(FrameId list, uint32_t styles, uint32_t type) {
    // The type is both the item code and the creation value, so a later notification's code names
    // the group directly.
    const FrameId group = CtlFrameListAddItem(list, styles, static_cast<int32_t>(type), GmHelpGuideGroupProc,
                                              reinterpret_cast<void*>(uintptr_t{type}));
    uintptr_t pages = 0;
    // The group filled itself while it was created, so its first state is asked for here. Later
    // changes arrive as notifications in GroupPageProc.
    FrameSendMsg(group, GM_HELP_GUIDE_MSG_HAS_PAGES, nullptr, &pages);
    ShowItem(list, static_cast<int32_t>(type), pages != 0);
    return group;
}

// Serves the scrolled page, which holds no state of its own: a label and list for the links, then
// a label and list for the other groups. Group visibility follows the page notifications, and
// layout and measuring walk the same children in the same order.
uintptr_t GroupPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const FrameId links = FrameCreate(self, LIST_STYLES, HELP_GUIDE_PAGE_LINKS, CtlFrameListProc, nullptr, nullptr);
            const FrameId groups =
                FrameCreate(self, LIST_STYLES, HELP_GUIDE_PAGE_GROUPS, CtlFrameListProc, nullptr, nullptr);
            for (auto [code, text] : {std::pair{HELP_GUIDE_PAGE_LINKS_TEXT, TEXT_LINKS},
                                      std::pair{HELP_GUIDE_PAGE_GROUPS_TEXT, TEXT_GROUPS}}) {
                const FrameId label = FrameCreate(self, PAGE_TEXT_STYLES, code, CtlTextProc,
                                                  const_cast<char16_t*>(TextEncodeId(text)), nullptr);
                FrameSetTextStyle(label, PAGE_TEXT_STYLE);
            }
            // Made without a header, because the page's own label already stands above it.
            AddGroup(links, 0, HELP_ENTRY_GROUP_LINKS);
            // The list has no sort handler, so this is the order in which the groups appear.
            for (uint32_t type : {HELP_ENTRY_GROUP_QUESTS, HELP_ENTRY_GROUP_CHARACTER, HELP_ENTRY_GROUP_SKILLS,
                                  HELP_ENTRY_GROUP_MISSIONS, HELP_ENTRY_GROUP_GUILDS})
                AddGroup(groups, HELP_GUIDE_GROUP_STYLE_HEADER, type);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if ((n.childCode == HELP_GUIDE_PAGE_LINKS || n.childCode == HELP_GUIDE_PAGE_GROUPS) &&
                n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data) {
                const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
                // Groups report under the same notification id that links use towards their group.
                // The code is the group's type and n.frameId the list that holds it.
                if (item.notifyId == UI_WEB_LINK_NOTIFY_PAGE)
                    ShowItem(n.frameId, item.code, reinterpret_cast<uintptr_t>(item.data) != 0);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            // Each placement takes its share of the same margins, so the order of the calls is the
            // order of the children on the page.
            FrameRect margins{0, 0, layout.width, layout.height};
            FramePlaceInMargins(FrameGetChild(self, HELP_GUIDE_PAGE_LINKS_TEXT), PLACE_PAGE, &margins, nullptr);
            FramePlaceInMargins(FrameGetChild(self, HELP_GUIDE_PAGE_LINKS), PLACE_PAGE, &margins, nullptr);
            FrameMarginsShrink(LISTS_GAP, FRAME_MARGINS_TOP, &margins);
            FramePlaceInMargins(FrameGetChild(self, HELP_GUIDE_PAGE_GROUPS_TEXT), PLACE_PAGE, &margins, nullptr);
            FramePlaceInMargins(FrameGetChild(self, HELP_GUIDE_PAGE_GROUPS), PLACE_PAGE, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // The offered height is ignored in favour of a practically unlimited one, so the page
            // reports the full height of its content.
            FrameRect margins{0, 0, measure.width, 1e6f};
            Coord2f occupied{};
            for (int32_t code : {HELP_GUIDE_PAGE_LINKS_TEXT, HELP_GUIDE_PAGE_LINKS}) {
                FrameMeasureInMargins(FrameGetChild(self, code), PLACE_PAGE, &margins, &occupied, nullptr);
            }
            // Matches the gap in the layout; without it the page would come out LISTS_GAP too
            // short.
            FrameMarginsReserve(LISTS_GAP, FRAME_MARGINS_TOP, &margins, &occupied);
            for (int32_t code : {HELP_GUIDE_PAGE_GROUPS_TEXT, HELP_GUIDE_PAGE_GROUPS}) {
                FrameMeasureInMargins(FrameGetChild(self, code), PLACE_PAGE, &margins, &occupied, nullptr);
            }
            *measure.size = occupied;
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- The window -------------------------------------------------------------------------

void Search(FrameId window) {
    const FrameId edit = FrameGetChild(window, HELP_GUIDE_CHILD_EDIT);
    // Zeroed, so that a missing edit field reads as empty text.
    char16_t text[SEARCH_CHARS] = {};
    if (edit)
        CtlEditGetText(edit, SEARCH_CHARS, text);
    char url[256];
    if (text[0])
        UrlBuildSearch(text, sizeof(url), url);
    else
        UrlGet(URL_ID_WIKI_SEARCH, sizeof(url), url);
    if (!url[0]) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Help guide: no wiki address is set");
        return;
    }
    UiOpenUrlString(url);
}

// Creates the search row, the hint and the view that holds the group page. Positions are left to
// LayoutWindow, which finds the children by their codes.
void CreateWindow(FrameId self) {
    const FrameId search = FrameCreate(self, SEARCH_STYLES, HELP_GUIDE_CHILD_SEARCH, UiCtlBtnProc,
                                       const_cast<char16_t*>(TextEncodeId(TEXT_SEARCH)), nullptr);
    FrameAddClass(search, UiCtlBtnProc, SEARCH_CLASS_FLAGS);
    FrameCreate(self, EDIT_STYLES, HELP_GUIDE_CHILD_EDIT, UiCtlEditBoxProc, nullptr, nullptr);
    const FrameId hint = FrameCreate(self, HINT_STYLES, HELP_GUIDE_CHILD_HINT, CtlTextMlProc, nullptr, nullptr);
    FrameAddClass(hint, UiCtlHintProc, 0);
    CtlViewPageDesc page{0x300, GroupPageProc, nullptr};
    FrameCreate(self, VIEW_STYLES, HELP_GUIDE_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
}

// Puts the search row along the bottom and gives the hint and the view the space above it. At a
// width of 400 with a button 100 wide, the button starts at 300 and the field is 400 - 100 - 3 =
// 297 wide.
void LayoutWindow(FrameId self, const FrameLayoutMsg& layout) {
    const FrameId search = FrameGetChild(self, HELP_GUIDE_CHILD_SEARCH);
    const FrameId edit = FrameGetChild(self, HELP_GUIDE_CHILD_EDIT);
    Coord2f button{}, field{};
    FrameMeasure(&button, search, Coord2f{layout.width, layout.height});
    // Widened before anything is placed, because the field's width is worked out from it.
    button.x = std::max(button.x, SEARCH_MIN_WIDTH);
    FrameSetRect(search, Coord2f{layout.width - button.x, 0}, button);
    FrameMeasure(&field, edit, Coord2f{layout.width, layout.height});
    const float editWidth = std::max(0.0f, layout.width - button.x - EDIT_GAP);
    // Centres the field on the button: heights of 24 and 20 give y = 2.
    FrameSetRect(edit, Coord2f{0, (button.y - field.y) / 2}, Coord2f{editWidth, field.y});
    FrameRect margins{0, 0, layout.width, layout.height};
    // Takes the button's row out of the margins, so that the hint and view cannot cover it.
    FrameMarginsShrink(button.y, FRAME_MARGINS_BOTTOM, &margins);
    FramePlaceInMargins(FrameGetChild(self, HELP_GUIDE_CHILD_HINT), PLACE_HINT, &margins, nullptr);
    FramePlaceInMargins(FrameGetChild(self, HELP_GUIDE_CHILD_VIEW), PLACE_VIEW, &margins, nullptr);
}

}  // namespace

// ---- The histories ----------------------------------------------------------------------

void GmHelpGuideCreate() {
    // A second create without a destroy would leak the first context and lose its histories.
    ASSERTMSG(!HelpGuide::s_context, "!HelpGuide::s_context");
    HelpGuide::s_context = new HelpGuideContext;
}

// May be called without a context, as deleting null does nothing. The cleared pointer is what lets
// later fills skip the histories.
void GmHelpGuideDestroy() {
    delete HelpGuide::s_context;
    HelpGuide::s_context = nullptr;
}

// Empties both histories and needs an existing context. No message is broadcast, so open guides
// keep their entries until the next refill.
void GmHelpGuideReset() {
    Context().missions.clear();
    Context().skills.clear();
}

// Records a visited map and tells open guides only when the history changed, so noting the map
// already in front causes no refill.
void GmHelpGuideNoteMission(uint32_t mapId, uint32_t mapKind) {
    ASSERTMSG(mapId < MISSIONS, "missionId < MISSIONS");
    if (Note(&Context().missions, HelpGuideMission{mapId, mapKind}, HELP_GUIDE_RECENT_MISSIONS))
        FrameBroadcast(UI_MSG_HELP_GUIDE_MISSIONS_CHANGED, nullptr, nullptr);
}

void GmHelpGuideNoteSkill(uint32_t skillId) {
    // Refused here so that FillSkills can look up each noted id without checking it again.
    if (skillId >= CONST_SKILLS) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Help guide: skill %u is not noted", skillId);
        return;
    }
    if (Note(&Context().skills, skillId, HELP_GUIDE_RECENT_SKILLS))
        FrameBroadcast(UI_MSG_HELP_GUIDE_SKILLS_CHANGED, nullptr, nullptr);
}

// Returns a copy, so later notes do not alter what the caller holds.
std::vector<HelpGuideMission> GmHelpGuideRecentMissions() {
    return Context().missions;
}

std::vector<uint32_t> GmHelpGuideRecentSkills() {
    return Context().skills;
}

// Finds the type text for a location and map kind. Location 4 as an outpost gives 70147; as a game
// map its entry is 0, so the error is logged and the neutral text returned. mapId is used only in
// the log line.
uint32_t GmHelpGuideMapTypeText(uint32_t mapId, uint32_t locationType, uint32_t mapKind) {
    ASSERTMSG(mapKind < MAP_KINDS, "No valid case for switch variable 'missionMap'");
    for (const MapTypeRow& row : kMapTypes) {
        if (row.location != locationType)
            continue;
        const uint32_t text = mapKind == MAP_OUTPOST ? row.outpost : row.game;
        if (text)
            return text;
        // The location was found but has no text for this kind, so further rows are not searched.
        break;
    }
    LogMsgAnsi(LOG_TYPE_ERROR,
               "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for missionId %u and "
               "missionMap (%u)",
               mapId, mapKind);
    return TEXT_NONE_TYPE;
}

// ---- Frame procedures -------------------------------------------------------------------

uintptr_t GmHelpGuideGroupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            // Runs for the class, before any group reads its bit in OnCreate.
            s_groupTypeOpenBits = ALL_GROUPS_OPEN;
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN: s_groupTypeOpenBits = 0; return 0;
        case GM_HELP_GUIDE_MSG_HAS_PAGES:
            // The answer is written through result, so the sender has to supply a place for it.
            ASSERTMSG(result, "pagesAreAvailable");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CHelpEntryGroupFrame>(hdr)->HasPages();
            return 0;
        default:
            // UI broadcasts go to Refill and end here, but only once *hdr->param is set; otherwise
            // they pass on to the instance procedure.
            if (hdr->msgId >= FRAME_UI_MSG && *hdr->param) {
                UiCtlInstanceGet<CHelpEntryGroupFrame>(hdr)->Refill(hdr->msgId, data);
                return 0;
            }
            break;
    }
    return UiCtlInstanceProc<CHelpEntryGroupFrame>(hdr, data, result);
}

uintptr_t HelpGuideProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The children are made first, and then the message goes on to the base procedure.
        case FRAME_MSG_CREATE: CreateWindow(hdr->frameId); break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Search runs only on the button's click. Enter in the field is passed on as a click
            // message to that button, so both ways share one path.
            if (n.childCode == HELP_GUIDE_CHILD_SEARCH && n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                Search(hdr->frameId);
            else if (n.childCode == HELP_GUIDE_CHILD_EDIT && n.notifyId == CTL_EDIT_NOTIFY_ENTER)
                FrameSendMsg(FrameGetChild(hdr->frameId, HELP_GUIDE_CHILD_SEARCH), CTL_BTN_MSG_CLICK, nullptr, nullptr);
            break;
        }
        case FRAME_MSG_LAYOUT: LayoutWindow(hdr->frameId, *static_cast<const FrameLayoutMsg*>(data)); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
