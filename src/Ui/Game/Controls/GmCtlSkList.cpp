/*
 * Shows skills in a scrolling view of collapsible groups, with sort and view buttons, a label and,
 * unless styled off, a card for the selected skill. The grouping functions turn a skill into a
 * key, a sort code and a name; the key doubles as the item code of the group's frame, so a skill's
 * group is found by computing the key again. Entries live in the group frames and not in the list,
 * so a new grouping collects them, clears the view and adds them back. Messages enter through
 * GmCtlSkListProc, group and button events through OnChildNotify. The buttons only write
 * preferences, and the list changes when the preference broadcast comes back.
 */
#include "Ui/Game/Controls/GmCtlSkList.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Const/ConstSkillField.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/Controls/GmCtlSkListGroup.h"
#include "Ui/Game/Controls/GmCtlSkStat.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/UiOps.h"

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t VIEW_STYLES = 0x20000, PAGE_STYLES = CTL_FRAMELIST_STYLE_RESELECT, BUTTON_STYLES = 0x100;
constexpr uint32_t LABEL_STYLES = 0x80100;
constexpr int32_t SCROLL_STEP = 64;
// The group query of GmCtlSkListGetGroup.
constexpr uint32_t MSG_GET_GROUP = 120;
// Both are exclusive bounds: a profession has a name of its own below 11, and chapters 0 to 5 can
// be grouped.
constexpr uint32_t PROFESSION_NONE = 11, CHAPTERS_GROUPED = 6;
// Adrenaline points that make one strike; ByCost rounds up to whole strikes.
constexpr uint32_t ADRENALINE_STRIKE = 25;
constexpr uint32_t PROFESSION_STRATEGY = SKILL_LIST_SORT_BY_PROFESSION;

// Group names.
constexpr uint32_t TEXT_NO_ATTRIBUTE = 886, TEXT_NO_CHAPTER = 888, TEXT_NO_COST = 892;
constexpr uint32_t TEXT_ADRENALINE = 58915, TEXT_ENERGY = 58916;
constexpr uint32_t TEXT_ELITE = 59869, TEXT_NOT_ELITE = 59870;
constexpr uint32_t TEXT_PROFESSION_NONE = 57818, TEXT_PROFESSION_PRIMARY = 57820, TEXT_PROFESSION_SECONDARY = 57822;
constexpr uint32_t TEXT_PROFESSION_OTHER = 57819, TEXT_PROFESSION_NAMED = 57821;
constexpr uint32_t TEXT_NO_RECHARGE = 58917, TEXT_NEVER_RECHARGES = 58918, TEXT_RECHARGE = 58919;
constexpr uint32_t TEXT_NO_ACTIVATION = 58920, TEXT_ACTIVATION = 58921;

// Index 0 is the lowest byte: Byte(0x00332211, 1) gives 0x22. The index must stay within 0 to 3,
// since a shift by 32 or more is undefined.
uint32_t Byte(uint32_t word, uint32_t index) {
    return word >> (8 * index) & 0xFF;
}

std::u16string Id(uint32_t textId) {
    return TextEncodeId(textId);
}
std::u16string WithNumber(uint32_t textId, uint32_t number) {
    return TextEncode(textId, TEXT_PARAM_NUM1, number, TEXT_PARAM_END);
}
std::u16string WithText(uint32_t textId, const std::u16string& coded) {
    return TextEncode(textId, TEXT_PARAM_CODED1, coded.c_str(), TEXT_PARAM_END);
}

// Attributes keep their own number as key and titles follow after the none value, so title 0
// becomes none + 1 and cannot meet an attribute's key. The sort codes put attributes first, then
// titles, then the skills with neither; inside each band the groups are ordered by name.
GmCtlSkListGroupInfo ByAttribute(const ConstSkillRec& skill) {
    const uint32_t bytes = skill.word[GM_SKILL_WORD_BYTES];
    const uint32_t attribute = Byte(bytes, 1), title = Byte(bytes, 2);
    // The bound is inclusive, because the none value is a legal entry in the record.
    ASSERTMSG(attribute <= GM_SKILL_ATTRIBUTE_NONE, "attrib < CHAR_ATTRIBS");
    ASSERTMSG(title <= GM_SKILL_TITLE_NONE, "title < TITLES");
    if (title == GM_SKILL_TITLE_NONE && attribute == GM_SKILL_ATTRIBUTE_NONE)
        return {GM_SKILL_ATTRIBUTE_NONE, 2, Id(TEXT_NO_ATTRIBUTE)};
    if (title == GM_SKILL_TITLE_NONE)
        return {attribute, 0, GmSkGetAttributeName(skill.word[0])};
    // A skill may carry an attribute or a title but not both, as the key has room for just one of
    // them.
    ASSERTMSG(attribute == GM_SKILL_ATTRIBUTE_NONE, "No valid case for switch variable 'sortCode'");
    return {title + GM_SKILL_ATTRIBUTE_NONE + 1, 1, Id(ConstTitleGetClientData(title)->word[1])};
}

// The chapter serves as key and sort code alike, so groups stand in chapter order. Chapter 0 comes
// first and has a fixed name instead of a chapter's summary text.
GmCtlSkListGroupInfo ByChapter(const ConstSkillRec& skill) {
    const uint32_t chapter = GmCtlSkStatChapter(skill);
    ASSERTMSG(chapter < CHAPTERS_GROUPED, "groupIndex < CHAPTER_GROUPING_CHAPTER_TERM");
    return {chapter, chapter, Id(chapter ? ConstChapterGetSummaryText(chapter) : TEXT_NO_CHAPTER)};
}

// Energy is asked first, so a skill that had both costs would count under energy. The high half of
// the key separates the kinds: 5 energy gives 0x20005 and 5 strikes 0x10005. As sort codes these
// put free skills first, then adrenaline, then energy, each by rising amount.
GmCtlSkListGroupInfo ByCost(const ConstSkillRec& skill) {
    if (const uint32_t energy = GmCtlSkStatEnergy(skill)) {
        const uint32_t key = 0x20000 + energy;
        return {key, key, WithNumber(TEXT_ENERGY, energy)};
    }
    if (const uint32_t adrenaline = GmCtlSkStatAdrenaline(skill)) {
        // Rounds up to whole strikes: 80 points give (80 + 24) / 25 = 4, 100 also give 4, and 101
        // give 5. Skills that differ only in points below a strike thus share a group.
        const uint32_t strikes = (adrenaline + ADRENALINE_STRIKE - 1) / ADRENALINE_STRIKE;
        return {0x10000 + strikes, 0x10000 + strikes, WithNumber(TEXT_ADRENALINE, strikes)};
    }
    return {0, 0, Id(TEXT_NO_COST)};
}

// Elite skills take key 0 and so stand above the others, which take key 1.
GmCtlSkListGroupInfo ByElite(const ConstSkillRec& skill) {
    const bool elite = ConstSkillGetFlags(skill) & SKILLFLAG_ELITE;
    return {elite ? 0u : 1u, elite ? 0u : 1u, Id(elite ? TEXT_ELITE : TEXT_NOT_ELITE)};
}

// The key is the profession in each case; the user decides only the sort code and the name. For a
// user the order is none, primary, secondary, others. Without one the named professions share sort
// code 4 and are ordered by name.
GmCtlSkListGroupInfo ByProfession(const ConstSkillRec& skill, uint32_t user) {
    const uint32_t profession = ConstSkillGetProfession(skill);
    if (!profession)
        return {0, 0, Id(TEXT_PROFESSION_NONE)};
    if (!user) {
        // The name table is asked only for professions below the bound; one outside it, or one
        // without a name, falls back to text 1.
        const uint32_t nameId = profession < PROFESSION_NONE ? ConstCharGetProfessionName(profession) : 0;
        return {profession, 4, WithText(TEXT_PROFESSION_NAMED, Id(nameId ? nameId : 1))};
    }
    if (profession == ChCliProfessionGetPrimary(user))
        return {profession, 1, Id(TEXT_PROFESSION_PRIMARY)};
    if (profession == ChCliProfessionGetSecondary(user))
        return {profession, 2, Id(TEXT_PROFESSION_SECONDARY)};
    return {profession, 3, Id(TEXT_PROFESSION_OTHER)};
}

GmCtlSkListGroupInfo ByRecharge(const ConstSkillRec& skill) {
    const uint32_t recharge = GmCtlSkStatRecharge(skill);
    if (!recharge)
        return {0, 0, Id(TEXT_NO_RECHARGE)};
    // The marker for a skill that never recharges must be caught before the general case, which
    // would print it as a number of seconds.
    if (recharge == GM_CTL_SKILL_RECHARGE_NONE)
        return {recharge, recharge, Id(TEXT_NEVER_RECHARGES)};
    return {recharge, recharge, WithNumber(TEXT_RECHARGE, recharge)};
}

// Packs four parts into the key: a from bit 28, b from bit 16, the type from bit 8 and c in the
// low byte. Type 5 with the defaults gives 0x4000050B. Each part splits groups only for the types
// that set it below. The sort code is 0 throughout, so these groups are ordered by name alone.
GmCtlSkListGroupInfo ByType(const ConstSkillRec& skill) {
    uint32_t type = ConstSkillGetType(skill), a = 4, b = 0, c = 0x0B;
    if (type == 6)
        b = ConstSkillGetFlags(skill) >> 23 & 1;
    // For this type the combo and the weapon requirement split the group: combo 1 with weapon 2
    // gives 0x10020E0B, apart from combo 1 with weapon 3 at 0x10030E0B.
    if (type == 14) {
        a = ConstSkillGetCombo(skill);
        b = ConstSkillGetWeaponRequirement(skill);
    }
    if (type == 22)
        c = ConstSkillGetProfession(skill);
    // Types 16 and 10 share a group. This stands after the tests above so that they see the type
    // as recorded. The group's name is that of whichever skill creates it.
    if (type == 16)
        type = 10;
    return {((a * 0x1000 + b) * 0x100 + type) * 0x100 + c, 0, GmSkGetTypeName(skill.word[0])};
}

// The key is the time in milliseconds, so 0.75 s gives 750 and fractions of a second keep separate
// groups in order of length.
GmCtlSkListGroupInfo ByActivation(const ConstSkillRec& skill) {
    const float seconds = GmCtlSkStatActivation(skill);
    const float ms = std::round(seconds * 1000);
    // Converting a float outside the range of uint32_t is undefined, so the value is bounded
    // first; 4294967040 is the largest float below 2^32. Negative values and NaN fail the
    // comparisons and give 0.
    const uint32_t key = ms > 0 && ms < 4294967040.0f ? static_cast<uint32_t>(ms) : 0;
    if (seconds <= 0)
        return {key, key, Id(TEXT_NO_ACTIVATION)};
    return {key, key, WithText(TEXT_ACTIVATION, GmSkFormatFraction(seconds))};
}

// ---- The list ------------------------------------------------------------------------------

bool GroupAfter(FrameId a, FrameId b) {
    // Tells the frame list whether group a belongs after group b. The codes are asked from the
    // group frames, which received them when Add created them.
    uint32_t codeA = 0, codeB = 0;
    FrameSendMsg(a, GM_CTL_SKILL_LIST_GROUP_MSG_GET_SORT_CODE, nullptr, &codeA);
    FrameSendMsg(b, GM_CTL_SKILL_LIST_GROUP_MSG_GET_SORT_CODE, nullptr, &codeB);
    if (codeA != codeB)
        return codeA > codeB;
    // Names are fetched only when the sort codes are equal, which is how groupings that give many
    // groups one code come out alphabetical. Equal names give false in both directions, so neither
    // group has to follow the other.
    TArray<char16_t> nameA(16), nameB(16);
    FrameSendMsg(a, GM_CTL_SKILL_LIST_GROUP_MSG_GET_NAME, nullptr, &nameA);
    FrameSendMsg(b, GM_CTL_SKILL_LIST_GROUP_MSG_GET_NAME, nullptr, &nameB);
    return StrCmp(nameA.Ptr(), nameB.Ptr(), 0xFFFFFFFF) > 0;
}

// Accepts ids from 1 up to but not including GM_SKILL_NONE. GmCtlSkListProc asks this before it
// hands an id on, because GroupOf dereferences the skill's record without a test of its own. A bad
// id is logged and dropped, not fatal.
bool Listable(uint32_t skill) {
    if (skill && skill < GM_SKILL_NONE)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "GmCtlSkList: skill %u cannot be listed", skill);
    return false;
}

// The instance behind a list frame. It holds only the settings that decide grouping and display;
// whatever concerns entries or the selection is asked from the group frames.
class CList : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The groups are items of the view's page, so this works only once OnCreate has made the view.
    FrameId Groups() const { return CtlViewGetPage(Child(GM_CTL_SKILL_LIST_CHILD_VIEW)); }
    FrameId Card() const { return Child(GM_CTL_SKILL_LIST_CHILD_CARD); }
    bool NoCard() const { return FrameTestStyles(m_frameId, GM_CTL_SKILL_LIST_STYLE_NO_CARD) != 0; }
    template <class F>
    void EachGroup(F f) const {
        FrameId group = 0;
        int32_t code = 0;
        CtlFrameListGetRelativeItem(Groups(), CTL_FRAMELIST_REL_FIRST, 0, &group, &code);
        while (group) {
            // The next group is looked up before f runs, so the walk does not depend on the
            // current group still being there afterwards.
            FrameId next = 0;
            int32_t nextCode = 0;
            CtlFrameListGetRelativeItem(Groups(), CTL_FRAMELIST_REL_AFTER, code, &next, &nextCode);
            f(group, code);
            group = next;
            code = nextCode;
        }
    }
    // The result depends on the current sort method and user. After a change to either that moves
    // keys, listed skills can no longer be found under their old groups until Regroup has run.
    GmCtlSkListGroupInfo GroupOf(uint32_t skill) const {
        return GmCtlSkListGroupOf(m_sortMethod, *ConstSkillGet(skill), m_user);
    }
    // Gives the group the skill belongs to, whether or not the skill itself is in it; 0 when there
    // is no such group.
    FrameId GroupFrame(uint32_t skill) const {
        return CtlFrameListGetItemFrameId(Groups(), static_cast<int32_t>(GroupOf(skill).key));
    }

    // The order matters: the view comes first because Groups() reads its page, the sort handler is
    // set before any group exists, and the stored choices come after the buttons, which are told
    // about them.
    void OnCreate(void*) override {
        CtlViewPageDesc page{PAGE_STYLES, CtlFrameListSelectProc, nullptr};
        const FrameId view = FrameCreate(m_frameId, VIEW_STYLES, GM_CTL_SKILL_LIST_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
        FrameAddClass(view, UiCtlPanelProc, 0);
        CtlViewSetScrollStep(view, SCROLL_STEP);
        FrameSendMsg(Groups(), CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&GroupAfter), nullptr);
        // This button exists only on sealed deck maps, so OnLayout has to cope with its absence.
        if (ConstSealedDeckIsMap(MissionCliGetMapId())) {
            const FrameId deck = FrameCreate(m_frameId, BUTTON_STYLES, GM_CTL_SKILL_LIST_CHILD_DECK_BUTTON,
                                             GmCtlSkListMenuProc, nullptr, nullptr);
            FrameSendMsg(deck, GM_CTL_SKILL_LIST_MENU_MSG_DECK, nullptr, nullptr);
        }
        FrameCreate(m_frameId, BUTTON_STYLES, GM_CTL_SKILL_LIST_CHILD_SORT_BUTTON, GmCtlSkListMenuProc, nullptr, nullptr);
        FrameCreate(m_frameId, BUTTON_STYLES, GM_CTL_SKILL_LIST_CHILD_VIEW_BUTTON, GmCtlSkListMenuProc, nullptr, nullptr);
        if (!NoCard())
            FrameCreate(m_frameId, 0, GM_CTL_SKILL_LIST_CHILD_CARD, GmCtlSkCardProc, nullptr, nullptr);
        FrameCreate(m_frameId, LABEL_STYLES, GM_CTL_SKILL_LIST_CHILD_LABEL, CtlTextProc, nullptr, nullptr);
        // Both members start one past their last valid value, so even a stored choice of 0 counts
        // as a change here and reaches the buttons.
        SetSortMethod(StoredChoice(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_METHODS));
        SetViewMode(StoredChoice(PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_MODES));
        const uint32_t messages[] = {UI_MSG_ATTRIB_CHANGED, UI_MSG_PROFESSIONS_CHANGED, UI_MSG_PREF_FLAG_CHANGED,
                                     UI_MSG_PREF_VALUE_CHANGED, UI_MSG_SKILL_LIST_GROUP_STATE};
        for (uint32_t msgId : messages)
            FrameRegisterBroadcast(m_frameId, msgId);
    }
    // The account's stored choice; one out of range (the account's data) counts as the first.
    static uint32_t StoredChoice(uint32_t pref, uint32_t count) {
        const uint32_t value = UiGetOps()->prefValue(pref);
        if (value < count)
            return value;
        LogMsgAnsi(LOG_TYPE_ERROR, "GmCtlSkList: preference %u holds %u, not below %u", pref, value, count);
        return 0;
    }

    void Clear() { FrameSendMsg(Groups(), CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr); }
    // Asks whether there are any groups. That equals having no entries, because Remove takes away
    // a group as soon as its last entry goes.
    bool IsEmpty() const {
        uintptr_t empty = 0;
        FrameSendMsg(Groups(), CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
        return empty != 0;
    }
    // Finds or creates the group for the entry's key and passes the entry on to it. The group
    // makes no check against duplicates here; copies of a skill are counted by the group itself.
    void Add(const GmCtlSkListEntryData& entry) {
        // Read before anything is inserted, since afterwards the list is never empty and the first
        // group would go unselected.
        const bool wasEmpty = IsEmpty();
        const GmCtlSkListGroupInfo info = GroupOf(entry.skillId);
        const auto code = static_cast<int32_t>(info.key);
        FrameId group = CtlFrameListGetItemFrameId(Groups(), code);
        if (!group) {
            // The create data points into info.name, so info has to outlive the call that adds the
            // item.
            GmCtlSkListGroupCreate create{info.sortCode, info.name.c_str(), GmCtlSkListCompareByName};
            group = CtlFrameListAddItem(Groups(), NoCard() ? GM_CTL_SKILL_LIST_ITEM_STYLE_NO_CARD : 0, code,
                                        GmCtlSkListGroupProc, &create);
            // A new group knows nothing of the list's settings, so it gets user, view mode and
            // open state before its first entry. Later changes reach it through the setters.
            FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_USER, FrameWord(m_user), nullptr);
            FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_VIEW, FrameWord(m_viewMode), nullptr);
            FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_EXPANDED, FrameWord(StateOf(info.key)), nullptr);
        }
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_ADD, const_cast<GmCtlSkListEntryData*>(&entry), nullptr);
        if (wasEmpty)
            FrameSendMsg(Groups(), CTL_FRAMELIST_MSG_SET_SELECTION, FrameWord(static_cast<uint32_t>(code)), nullptr);
    }
    // Gives 1, open, for a user that has no slot in the stored states; otherwise the state stored
    // for this user, preference type, sort method and key.
    uint32_t StateOf(uint32_t key) const {
        if (GmCtlSkListContextUserOf(m_user) >= SKILL_LIST_USERS)
            return 1;
        return GmCtlSkListContextGetState(m_user, m_prefType, m_sortMethod, key);
    }
    // Looks in the one group where the skill must be under the current grouping. An absent group
    // leaves copies at 0, so a missing group and a missing skill end in the same log line.
    void Remove(uint32_t skill) {
        const GmCtlSkListGroupInfo info = GroupOf(skill);
        const FrameId group = CtlFrameListGetItemFrameId(Groups(), static_cast<int32_t>(info.key));
        uint32_t copies = 0;
        if (group)
            FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_COUNT_COPIES, FrameWord(skill), &copies);
        if (!copies) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmCtlSkList: skill %u is not listed and cannot be removed", skill);
            return;
        }
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_REMOVE, FrameWord(skill), nullptr);
        uintptr_t empty = 0;
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_IS_EMPTY, nullptr, &empty);
        // An emptied group is dropped at once, which keeps headings without entries out of the
        // view and lets IsEmpty look at groups alone.
        if (empty)
            FrameSendMsg(Groups(), CTL_FRAMELIST_MSG_REMOVE_ITEM, FrameWord(info.key), nullptr);
    }
    // Works in two steps: the frame list knows the selected group, and that group knows its
    // selected entry. With no group selected the entry stays all zero, and callers read skill 0 as
    // no selection.
    GmCtlSkListEntryData Selection() const {
        GmCtlSkListEntryData entry{};
        int32_t code = 0;
        if (CtlFrameListGetSelection(Groups(), &code))
            FrameSendMsg(CtlFrameListGetItemFrameId(Groups(), code), GM_CTL_SKILL_LIST_GROUP_MSG_GET_SELECTION, nullptr,
                         &entry);
        return entry;
    }
    // Only the flags in GM_CTL_SKILL_LIST_CARD_FLAGS reach the card; the rest of the entry's flags
    // stay with the list. Without a card this does nothing, so callers need not test the style.
    void ToCard(const GmCtlSkListEntryData& entry) const {
        if (NoCard())
            return;
        FrameSendMsg(Card(), GM_CTL_SKILL_CARD_MSG_SET_SKILL, FrameWord(entry.skillId), nullptr);
        FrameSendMsg(Card(), GM_CTL_SKILL_CARD_MSG_SET_FLAGS, FrameWord(entry.flags & GM_CTL_SKILL_LIST_CARD_FLAGS), nullptr);
    }
    void SelectSkill(uint32_t skill) {
        // Without a valid sort method GroupFrame could not compute a key.
        ASSERTMSG(m_sortMethod < SKILL_LIST_SORT_METHODS, "m_groupingStrategy");
        // Skill 0 is no choice (an owner's stored selection before any was made): the list
        // keeps the selection it has.
        if (skill && !Listable(skill))
            return;
        // If the skill's group is absent no select message is sent, and the card is simply
        // refreshed from the selection in force.
        if (const FrameId group = skill ? GroupFrame(skill) : 0)
            FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SELECT_SKILL, FrameWord(skill), nullptr);
        if (FrameIsValid(m_frameId))
            ToCard(Selection());
    }
    // Rebuilds the groups from their own entries. The new sort method or user must already be
    // stored, since Add computes the keys from the members.
    void Regroup() {
        // The selection and the entries have to be copied out before Clear, which destroys the
        // frames that hold them.
        const GmCtlSkListEntryData selected = Selection();
        TArray<GmCtlSkListEntryData> entries(100);
        EachGroup([&entries](FrameId group, int32_t) {
            FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_COLLECT, &entries, nullptr);
        });
        Clear();
        for (const GmCtlSkListEntryData& entry : entries)
            Add(entry);
        // Add selected the first group on its way, so the old choice is set again. SelectSkill
        // goes by id alone; the card then gets the saved entry, so that it shows the flags of the
        // entry that was selected before.
        if (selected.skillId) {
            SelectSkill(selected.skillId);
            ToCard(selected);
        }
    }
    void SetSortMethod(uint32_t method) {
        ASSERTMSG(method < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
        if (method == m_sortMethod)
            return;
        // Stored before Regroup, which sorts by this member. The early return above spares a full
        // rebuild when a broadcast repeats the current method.
        m_sortMethod = method;
        FrameSendMsg(Child(GM_CTL_SKILL_LIST_CHILD_SORT_BUTTON), GM_CTL_SKILL_LIST_MENU_MSG_SORT, FrameWord(method), nullptr);
        Regroup();
    }
    // The view mode has no part in the keys, so the groups stay and are merely told. Groups
    // created later get the mode in Add.
    void SetViewMode(uint32_t mode) {
        ASSERTMSG(mode < SKILL_LIST_VIEW_MODES, "viewMode < SKILL_LIST_VIEW_MODES");
        if (mode == m_viewMode)
            return;
        m_viewMode = mode;
        FrameSendMsg(Child(GM_CTL_SKILL_LIST_CHILD_VIEW_BUTTON), GM_CTL_SKILL_LIST_MENU_MSG_VIEW, FrameWord(mode), nullptr);
        EachGroup([mode](FrameId group, int32_t) {
            FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_VIEW, FrameWord(mode), nullptr);
        });
    }
    void UpdateGroupStates() {
        EachGroup([this](FrameId group, int32_t code) {
            // The item code is the key stored as a signed number; the cast back restores the same
            // 32 bits.
            FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_EXPANDED, FrameWord(StateOf(static_cast<uint32_t>(code))),
                         nullptr);
        });
    }
    void SetUser(uint32_t user) {
        if (user == m_user)
            return;
        m_user = user;
        if (!NoCard())
            FrameSendMsg(Card(), GM_CTL_SKILL_CARD_MSG_SET_USER, FrameWord(user), nullptr);
        EachGroup([user](FrameId group, int32_t) {
            FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_USER, FrameWord(user), nullptr);
        });
        // ByProfession is the only grouping that looks at the user, so under the other methods no
        // entry can change its group.
        if (m_sortMethod == PROFESSION_STRATEGY)
            Regroup();
        // Open states are stored per user, so groups that were kept need the new user's states.
        // After a Regroup this repeats what Add has already set.
        UpdateGroupStates();
    }
    void SetPrefType(uint32_t prefType) {
        // GM_CTL_SKILL_LIST_PREF_NONE itself is accepted, as it is the value a list starts with.
        if (prefType > GM_CTL_SKILL_LIST_PREF_NONE) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmCtlSkList: preference type %u out of range", prefType);
            return;
        }
        if (prefType == m_prefType)
            return;
        m_prefType = prefType;
        UpdateGroupStates();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // The buttons put a number straight into the data pointer, while the view sends a real
        // pointer there. This value therefore means something only in the button cases.
        const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
        switch (n.childCode) {
            case GM_CTL_SKILL_LIST_CHILD_VIEW:
                if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM)
                    OnGroupNotify(*static_cast<const CtlFrameListItemNotify*>(n.data));
                return;
            case GM_CTL_SKILL_LIST_CHILD_DECK_BUTTON:
                if (n.notifyId == GM_CTL_SKILL_LIST_MENU_NOTIFY_VALUE) {
                    // Eight words: two preference values, five preference flags, and last the
                    // value the button has just sent.
                    uint32_t words[8] = {UiGetOps()->prefValue(PREF_VALUE_SEALED_SEED), UiGetOps()->prefValue(PREF_VALUE_SEALED_COUNT),
                                         UiGetOps()->prefFlag(PREF_FLAG_SEALED_C0), UiGetOps()->prefFlag(PREF_FLAG_SEALED_C1),
                                         UiGetOps()->prefFlag(PREF_FLAG_SEALED_C2), UiGetOps()->prefFlag(PREF_FLAG_SEALED_C3),
                                         UiGetOps()->prefFlag(PREF_FLAG_SEALED_C4), value};
                    FrameBroadcast(UI_MSG_SKILL_LIST_FILTER, words, nullptr);
                }
                return;
            case GM_CTL_SKILL_LIST_CHILD_SORT_BUTTON:
                // Only the preference is written. The list regroups when UI_MSG_PREF_VALUE_CHANGED
                // reaches OnMessage, and the same path serves a change made elsewhere.
                if (n.notifyId == GM_CTL_SKILL_LIST_MENU_NOTIFY_SORT)
                    UiGetOps()->prefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, value);
                return;
            case GM_CTL_SKILL_LIST_CHILD_VIEW_BUTTON:
                if (n.notifyId == GM_CTL_SKILL_LIST_MENU_NOTIFY_VALUE)
                    UiGetOps()->prefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, value);
                return;
            case GM_CTL_SKILL_LIST_CHILD_CARD:
                // The drag questions go up with the card's own result pointer, so the owner's
                // answer lands directly with the asker.
                if (n.notifyId == GM_CTL_SKILL_CARD_NOTIFY_DRAG_SIZE)
                    FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE, n.data, n.result);
                else if (n.notifyId == GM_CTL_SKILL_CARD_NOTIFY_DRAG_ALLOWED)
                    FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOWED, n.data, n.result);
                return;
            default: return;
        }
    }
    void OnGroupNotify(const CtlFrameListItemNotify& item) {
        switch (item.notifyId) {
            case GM_CTL_SKILL_LIST_GROUP_NOTIFY_CLEARED: {
                // The owner hears of a lost selection as an entry with skill 0, in the same
                // notification that reports a choice.
                GmCtlSkListEntryData none{};
                if (!NoCard())
                    FrameSendMsg(Card(), GM_CTL_SKILL_CARD_MSG_SET_SKILL, FrameWord(0), nullptr);
                FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_NOTIFY_SELECTION, &none, nullptr);
                return;
            }
            case GM_CTL_SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE:
                FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE, item.data, item.result);
                return;
            case GM_CTL_SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED:
                FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOWED, item.data, item.result);
                return;
            // Only the stored state is switched here. The group opens or closes when
            // UI_MSG_SKILL_LIST_GROUP_STATE arrives in OnMessage.
            case GM_CTL_SKILL_LIST_GROUP_NOTIFY_TOGGLE:
                // Lists without user or preference type keep every group open.
                if (GmCtlSkListContextUserOf(m_user) < SKILL_LIST_USERS && m_prefType != GM_CTL_SKILL_LIST_PREF_NONE)
                    GmCtlSkListContextToggle(m_user, m_prefType, m_sortMethod, static_cast<uint32_t>(item.code));
                return;
            // Moves this one group to its place again instead of sorting the whole list.
            case GM_CTL_SKILL_LIST_GROUP_NOTIFY_RESORT:
                FrameSendMsg(Groups(), CTL_FRAMELIST_MSG_SORT_ITEM, FrameWord(static_cast<uint32_t>(item.code)), nullptr);
                return;
            case GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECTED: {
                const auto& entry = *static_cast<const GmCtlSkListEntryData*>(item.data);
                // A selection without a skill has to come as the cleared notification; skill 0
                // here is fatal.
                ASSERTMSG(entry.skillId, "selection.skillId");
                ToCard(entry);
                FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_NOTIFY_SELECTION, const_cast<GmCtlSkListEntryData*>(&entry),
                                  nullptr);
                return;
            }
            default: return;
        }
    }
    void OnMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_PROFESSIONS_CHANGED:
                // The broadcast names the agent whose professions changed. It matters only if that
                // is this list's user and the groups are by profession, because only then do names
                // and order depend on it.
                if (data && *static_cast<const uint32_t*>(data) == m_user && m_user && m_sortMethod == PROFESSION_STRATEGY)
                    Regroup();
                return;
            case UI_MSG_PREF_VALUE_CHANGED: {
                const auto& pref = *static_cast<const UiMsgPrefChanged*>(data);
                if (pref.pref == PREF_VALUE_SKILL_LIST_SORT_METHOD)
                    SetSortMethod(StoredChoice(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_METHODS));
                else if (pref.pref == PREF_VALUE_SKILL_LIST_VIEW_MODE)
                    SetViewMode(StoredChoice(PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_MODES));
                return;
            }
            case UI_MSG_SKILL_LIST_GROUP_STATE: {
                const auto& state = *static_cast<const GmCtlSkListGroupState*>(data);
                // The broadcast reaches each registered list, so all three parts must match. A key
                // has meaning only within its sort method: key 1 is chapter 1 in one grouping and
                // the non-elite skills in another.
                if (state.agent != m_user || state.prefType != m_prefType || state.sortMethod != m_sortMethod)
                    return;
                // A group that is not in the list needs nothing now, since Add asks for the stored
                // state when it creates one.
                if (const FrameId group = CtlFrameListGetItemFrameId(Groups(), static_cast<int32_t>(state.groupKey)))
                    FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_EXPANDED, FrameWord(state.expanded), nullptr);
                return;
            }
            default: return;  // the refresh of attribute and preference changes shows nothing new
        }
    }
    // Takes the size on offer as it is; the view scrolls whatever does not fit.
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        *m.size = Coord2f{m.width, m.height};
    }
    // Works from the outside in: buttons and label share the top row, the card takes its fixed
    // height at the bottom, and the view gets the rest.
    void OnLayout(void* data) override {
        const auto& l = *static_cast<const FrameLayoutMsg*>(data);
        if (l.width <= 0 || l.height <= 0)
            return;
        const FrameRect whole{0, 0, l.width, l.height};
        FrameRect margins = whole;
        float buttons = 0;
        for (int32_t code : {GM_CTL_SKILL_LIST_CHILD_VIEW_BUTTON, GM_CTL_SKILL_LIST_CHILD_SORT_BUTTON,
                             GM_CTL_SKILL_LIST_CHILD_DECK_BUTTON}) {
            const FrameId button = Child(code);
            if (!button)
                continue;
            FrameMarginsParams placed{};
            FramePlaceInMargins(button, 0x98, &margins, &placed);
            // The tallest button sets the height of the top row.
            buttons = std::max(buttons, placed.resultHeight);
        }
        // The label is placed last in the row, in the space the buttons have left, 4 units in from
        // the left.
        FrameMarginsShrink(4, FRAME_MARGINS_LEFT, &margins);
        FramePlaceInMargins(Child(GM_CTL_SKILL_LIST_CHILD_LABEL), 0x14, &margins, nullptr);
        // Starts again from the whole area and cuts off the row: with buttons 20 high, the space
        // for card and view begins 22 below the top.
        margins = whole;
        FrameMarginsShrink(buttons + 2, FRAME_MARGINS_TOP, &margins);
        if (!NoCard()) {
            // Kept so that the card's space can be given back if the view would become too low.
            const FrameRect before = margins;
            // An earlier layout at a smaller size may have hidden the card, so it is shown again
            // before the height is judged.
            FrameShow(Card(), 1);
            FrameMarginsParams card{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, GM_CTL_SKILL_LIST_CARD_HEIGHT, 0, 0, 0, 0};
            FramePlaceInMargins(Card(), 0x121, &margins, &card);
            FrameMarginsShrink(3, FRAME_MARGINS_BOTTOM, &margins);
            // The view has precedence: when less than the minimum height is left for it, the card
            // is hidden and the view takes its space as well.
            if (margins.y1 - margins.y0 < GM_CTL_SKILL_LIST_MIN_VIEW_HEIGHT) {
                FrameShow(Card(), 0);
                margins = before;
            }
        }
        FramePlaceInMargins(Child(GM_CTL_SKILL_LIST_CHILD_VIEW), 0x60, &margins, nullptr);
    }

    // The agent the list belongs to, 0 for none. It affects profession groups, stored open states
    // and what the groups and the card show.
    uint32_t m_user = 0;
    uint32_t m_refreshFlags = 0xFFFFFFFF;
    uint32_t m_prefType = GM_CTL_SKILL_LIST_PREF_NONE;
    // Starts out of range, as does m_viewMode, so that the first setter call is not taken for a
    // repeat. GroupOf is fatal until a method has been set.
    uint32_t m_sortMethod = SKILL_LIST_SORT_METHODS;
    uint32_t m_viewMode = SKILL_LIST_VIEW_MODES;
};

}  // namespace

// Needs no list frame. Keys from different sort methods overlap and must not be compared; a method
// out of range is fatal.
GmCtlSkListGroupInfo GmCtlSkListGroupOf(uint32_t sortMethod, const ConstSkillRec& skill, uint32_t user) {
    switch (sortMethod) {
        case SKILL_LIST_SORT_BY_ATTRIBUTE: return ByAttribute(skill);
        case SKILL_LIST_SORT_BY_CHAPTER: return ByChapter(skill);
        case SKILL_LIST_SORT_BY_COST: return ByCost(skill);
        case SKILL_LIST_SORT_BY_ELITE: return ByElite(skill);
        case SKILL_LIST_SORT_BY_PROFESSION: return ByProfession(skill, user);
        case SKILL_LIST_SORT_BY_RECHARGE: return ByRecharge(skill);
        case SKILL_LIST_SORT_BY_TYPE: return ByType(skill);
        case SKILL_LIST_SORT_BY_ACTIVATION: return ByActivation(skill);
        default: FATAL("sortMethod < SKILL_LIST_SORT_METHODS");
    }
    return {};
}

FrameId GmCtlSkListGetGroups(FrameId list) {
    return CtlViewGetPage(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_VIEW));
}

// A frame in return does not prove that the skill is listed, only that the group it would belong
// to exists. The result is 0 without such a group or for an id that cannot be listed.
FrameId GmCtlSkListGetGroup(FrameId list, uint32_t skillId) {
    ASSERTMSG(FrameHasClass(list, GmCtlSkListProc), "FrameHasClass(list, GmCtlSkListProc)");
    FrameId group = 0;
    FrameSendMsg(list, MSG_GET_GROUP, FrameWord(skillId), &group);
    return group;
}

uintptr_t GmCtlSkListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Meaningful only for messages that carry a number in the data pointer; the others use data as
    // a real pointer.
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case GM_CTL_SKILL_LIST_MSG_CLEAR: UiCtlInstanceGet<CList>(hdr)->Clear(); return 0;
        case MSG_GET_GROUP:
            *static_cast<FrameId*>(result) = Listable(word) ? UiCtlInstanceGet<CList>(hdr)->GroupFrame(word) : 0;
            return 0;
        case GM_CTL_SKILL_LIST_MSG_ADD_ENTRY: {
            ASSERTMSG(data, "entry");
            const auto& entry = *static_cast<const GmCtlSkListEntryData*>(data);
            // An entry that cannot be listed is logged and skipped, so one bad id in an owner's
            // data does not stop the rest from being added.
            if (Listable(entry.skillId))
                UiCtlInstanceGet<CList>(hdr)->Add(entry);
            return 0;
        }
        case GM_CTL_SKILL_LIST_MSG_REMOVE_ENTRY:
            if (Listable(word))
                UiCtlInstanceGet<CList>(hdr)->Remove(word);
            return 0;
        case GM_CTL_SKILL_LIST_MSG_IS_EMPTY:
            ASSERTMSG(result, "isEmpty");
            *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CList>(hdr)->IsEmpty();
            return 0;
        case GM_CTL_SKILL_LIST_MSG_GET_SELECTION:
            ASSERTMSG(result, "selection");
            *static_cast<GmCtlSkListEntryData*>(result) = UiCtlInstanceGet<CList>(hdr)->Selection();
            return 0;
        case GM_CTL_SKILL_LIST_MSG_COUNT_COPIES: {
            ASSERTMSG(result, "copyCount");
            CList& list = *UiCtlInstanceGet<CList>(hdr);
            ASSERTMSG(list.m_sortMethod < SKILL_LIST_SORT_METHODS, "m_groupingStrategy");
            // The count stays 0 when the id cannot be listed or its group is absent, so the caller
            // gets a defined answer in those cases too.
            uint32_t count = 0;
            if (Listable(word))
                if (const FrameId group = list.GroupFrame(word))
                    FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_COUNT_COPIES, data, &count);
            *static_cast<uint32_t*>(result) = count;
            return 0;
        }
        case GM_CTL_SKILL_LIST_MSG_SELECT_SKILL: UiCtlInstanceGet<CList>(hdr)->SelectSkill(word); return 0;
        case GM_CTL_SKILL_LIST_MSG_SET_USER: UiCtlInstanceGet<CList>(hdr)->SetUser(word); return 0;
        case GM_CTL_SKILL_LIST_MSG_SET_FLAGS: UiCtlInstanceGet<CList>(hdr)->m_refreshFlags = word; return 0;
        case GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE: UiCtlInstanceGet<CList>(hdr)->SetPrefType(word); return 0;
        case GM_CTL_SKILL_LIST_MSG_SET_LABEL:
            CtlTextSetCodedText(FrameGetChild(hdr->frameId, GM_CTL_SKILL_LIST_CHILD_LABEL), static_cast<const char16_t*>(data));
            return 0;
        // These are the five broadcasts registered at the end of OnCreate; a new one has to be
        // added both there and here.
        case UI_MSG_ATTRIB_CHANGED:
        case UI_MSG_PROFESSIONS_CHANGED:
        case UI_MSG_PREF_FLAG_CHANGED:
        case UI_MSG_PREF_VALUE_CHANGED:
        case UI_MSG_SKILL_LIST_GROUP_STATE: UiCtlInstanceGet<CList>(hdr)->OnMessage(hdr->msgId, data); return 0;
        default: break;
    }
    // Whatever is not handled above goes to the instance base, which leads to the overrides such
    // as OnCreate and OnLayout.
    return UiCtlInstanceProc<CList>(hdr, data, result);
}
