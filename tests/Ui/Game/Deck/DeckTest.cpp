/*
 * Puts a test's character, with hero agent 43 in its party, into a map and drives or reads a skill
 * list through frame messages. Enter serves the messages and drops the requests that entering
 * caused, so a test sees only its own. Unlock writes the account's unlocks directly, which is why
 * TearDown has to empty them. Entries gathers the list's rows in a fixed order; Skills and Flags
 * are single columns of it, so their positions match.
 */
#include "DeckTest.h"

#include "Char/Cli/AcctCliContext.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Ui/Game/Controls/GmCtlSkListGroup.h"
#include "Ui/UiIcon.h"

#include <algorithm>

void DeckTest::TearDown() {
    AcctCliSkillUnlocksReplace(&AcctCliContextGet()->unlocks, nullptr, 0);
    GmUiTest::TearDown();
    UiIconShutdown();
}

void DeckTest::Enter(uint32_t map, uint32_t kind, uint32_t mapKind, uint32_t primary, uint32_t secondary,
                     const std::string& steps) {
    SetMap(map, kind);
    const std::string own =
        "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
        "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1;msg 182 40 " +
        std::to_string(primary) + " " + std::to_string(secondary) + " 0";
    const std::string party =
        "words 465 5;words 458 5 77 1;words 466 5;words 433 5 1;words 114 5 1;words 113 5 43 9 0;"
        "words 449 5 77 43 1 0";
    // The steps come last so that they can override the defaults: a later msg 182 for agent 40
    // replaces the professions given above.
    EnterGame(map, mapKind, 0, 0, own + ";" + party + (steps.empty() ? "" : ";" + steps));
    Tick();
    Sent();
}

void DeckTest::Unlock(const std::vector<uint32_t>& skills) {
    for (uint32_t skill : skills)
        AcctCliSkillUnlockSet(&AcctCliContextGet()->unlocks, skill, false);
}

std::vector<GmCtlSkListEntryData> DeckTest::Entries(FrameId list) {
    TArray<GmCtlSkListEntryData> collected;
    const FrameId groups = GmCtlSkListGetGroups(list);
    FrameId group = 0;
    int32_t code = 0;
    CtlFrameListGetRelativeItem(groups, CTL_FRAMELIST_REL_FIRST, 0, &group, &code);
    // Each group appends its rows to the same array. The code is both the place to continue from
    // and the next group's, and the walk ends when group comes back 0.
    while (group) {
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_COLLECT, &collected, nullptr);
        CtlFrameListGetRelativeItem(groups, CTL_FRAMELIST_REL_AFTER, code, &group, &code);
    }
    std::vector<GmCtlSkListEntryData> entries(collected.Ptr(), collected.Ptr() + collected.Count());
    // Sorted by skill, then flags, so the result does not depend on the grouping. Copies stay:
    // 3371, 3370, 3370 becomes 3370, 3370, 3371.
    std::sort(entries.begin(), entries.end(), [](const GmCtlSkListEntryData& a, const GmCtlSkListEntryData& b) {
        return a.skillId != b.skillId ? a.skillId < b.skillId : a.flags < b.flags;
    });
    return entries;
}

std::vector<uint32_t> DeckTest::Skills(FrameId list) {
    std::vector<uint32_t> skills;
    for (const GmCtlSkListEntryData& entry : Entries(list))
        skills.push_back(entry.skillId);
    return skills;
}

std::vector<uint32_t> DeckTest::Flags(FrameId list) {
    std::vector<uint32_t> flags;
    for (const GmCtlSkListEntryData& entry : Entries(list))
        flags.push_back(entry.flags);
    return flags;
}

GmCtlSkListEntryData DeckTest::Selection(FrameId list) {
    GmCtlSkListEntryData selected{};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &selected);
    return selected;
}

void DeckTest::Select(FrameId list, uint32_t skill) {
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT_SKILL, reinterpret_cast<void*>(uintptr_t{skill}), nullptr);
}
