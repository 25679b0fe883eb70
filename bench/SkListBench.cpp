// The skill list's regrouping: "SkillListRegroup/ours" (ms) switches a list of 1,300
// skills from one sort method to another and back, which collects every entry, removes the
// groups and adds every entry again into frame lists that keep their sort order as items
// arrive; "/std_stable_sort" orders the same 1,300 records by the same keys (group sort
// code, then group key, then the skill's position) with std::stable_sort, twice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BenchRatio.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "fuzz/FuzzGameWindow.h"

namespace {

constexpr uint32_t kSkills = 1300;

struct Listed {
    uint32_t sortCode, key, skill;
};

std::vector<Listed> Records(uint32_t method) {
    std::vector<Listed> out;
    for (uint32_t skill = 1; skill <= kSkills; ++skill) {
        const GmCtlSkListGroupInfo info = GmCtlSkListGroupOf(method, *ConstSkillGet(skill), 0);
        out.push_back({info.sortCode, info.key, skill});
    }
    return out;
}

uint32_t EntryCount(FrameId list) {
    uint32_t count = 0;
    FrameId group = 0;
    int32_t code = 0;
    const FrameId groups = GmCtlSkListGetGroups(list);
    CtlFrameListGetRelativeItem(groups, CTL_FRAMELIST_REL_FIRST, 0, &group, &code);
    while (group) {
        FrameId entry = 0;
        int32_t entryCode = 0;
        const FrameId entries = FrameGetChild(group, 1);
        CtlFrameListGetRelativeItem(entries, CTL_FRAMELIST_REL_FIRST, 0, &entry, &entryCode);
        while (entry) {
            ++count;
            CtlFrameListGetRelativeItem(entries, CTL_FRAMELIST_REL_AFTER, entryCode, &entry, &entryCode);
        }
        CtlFrameListGetRelativeItem(groups, CTL_FRAMELIST_REL_AFTER, code, &group, &code);
    }
    return count;
}

// A preference changed as the options change it, without the save (which needs the
// program's event context).
void SetValue(uint32_t pref, uint32_t value) {
    PrefStoreValue(pref, value, false);
    UiMsgPrefChanged changed{pref, PrefGetValue(pref)};
    FrameBroadcast(UI_MSG_PREF_VALUE_CHANGED, &changed, nullptr);
}

void OursRegroup(benchmark::State& state) {
    fuzz_game_window::Run run{true, true, true};  // the interface's services, a property and a game-UI context
    SetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_COST);
    SetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_ROWS);
    const FrameId list = FrameCreate(0, 0, 7, GmCtlSkListProc, nullptr, nullptr);
    FrameSetRect(list, Coord2f{0, 0}, Coord2f{400, 600});
    for (uint32_t skill = 1; skill <= kSkills; ++skill) {
        GmCtlSkListEntryData entry{skill, 0};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD_ENTRY, &entry, nullptr);
    }
    SetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_ELITE);
    BenchCheck(EntryCount(list) == kSkills, "every skill is listed after a regroup");
    for (auto _ : state) {
        SetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_COST);
        SetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_ELITE);
    }
    BenchCheck(EntryCount(list) == kSkills, "every skill is listed after the timed regroups");
    FrameDestroy(list);
}

void StdStableSort(benchmark::State& state) {
    const std::vector<Listed> cost = Records(SKILL_LIST_SORT_BY_COST), elite = Records(SKILL_LIST_SORT_BY_ELITE);
    auto order = [](const Listed& a, const Listed& b) {
        return a.sortCode != b.sortCode ? a.sortCode < b.sortCode : a.key < b.key;
    };
    for (auto _ : state) {
        std::vector<Listed> a = cost, b = elite;
        std::stable_sort(a.begin(), a.end(), order);
        std::stable_sort(b.begin(), b.end(), order);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
}

const bool kRegistered = [] {
    BenchRegister("SkillListRegroup/ours", OursRegroup)->Unit(benchmark::kMillisecond);
    BenchRegister("SkillListRegroup/std_stable_sort", StdStableSort)->Unit(benchmark::kMillisecond);
    BenchNote("SkillListRegroup", "ours builds and destroys a frame per group and per entry");
    // Profile of ours (perf): the frame layer's relations and lookups (FrameGetRelative and
    // FrameFromId, about a quarter) as every entry arrives in its group's sorted list, then
    // the frames' creation, messages and destruction.
    BenchNotSameWork("SkillListRegroup/std_stable_sort",
                     "the sort orders 1,300 records; ours takes every entry out of the list, destroys the group "
                     "frames and builds them again with every entry placed in its group's frame list");
    return true;
}();

}  // namespace
