#include "DeckTest.h"

#include "Char/Cli/AcctCliContext.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Ui/UiIcon.h"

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
    EnterGame(map, mapKind, 0, 0, own + ";" + party + (steps.empty() ? "" : ";" + steps));
    Tick();
    Sent();
}

void DeckTest::Unlock(const std::vector<uint32_t>& skills) {
    for (uint32_t skill : skills)
        AcctCliSkillUnlockSet(&AcctCliContextGet()->unlocks, skill, false);
}

std::vector<uint32_t> DeckTest::Skills(FrameId list) {
    uint32_t count = 0;
    const SkillListEntry* entries = DeckSkListGetEntries(list, &count);
    std::vector<uint32_t> skills;
    for (uint32_t i = 0; i < count; ++i)
        skills.push_back(entries[i].skill);
    return skills;
}

std::vector<uint32_t> DeckTest::Flags(FrameId list) {
    uint32_t count = 0;
    const SkillListEntry* entries = DeckSkListGetEntries(list, &count);
    std::vector<uint32_t> flags;
    for (uint32_t i = 0; i < count; ++i)
        flags.push_back(entries[i].flags);
    return flags;
}

SkillListEntry DeckTest::Selection(FrameId list) {
    SkillListEntry selected{};
    FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTION, nullptr, &selected);
    return selected;
}

void DeckTest::Select(FrameId list, uint32_t skill) {
    FrameSendMsg(list, SKILL_LIST_MSG_SELECT, reinterpret_cast<void*>(uintptr_t{skill}), nullptr);
}
