// The guild roster's order at 500 members: the members category filled entry by entry, each
// entry sorted into place by GuildMemberCompare as it is added (what the window does when
// the roster arrives), beside std::stable_sort of the member records with the same order.
// A mix of online members, members offline for minutes to years and members without an
// offline time, in a scrambled order. The figure per item is one member.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Engine/Controls/CtlFrameList.h"
#include "GamePeer/GamePeer.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Game/Guild/GuildRoster.h"
#include "fuzz/FuzzGameWindow.h"

namespace {

constexpr uint32_t MEMBERS = 500;
constexpr uint32_t RANK_MEMBER = 3;

std::string Words(const std::u16string& text, uint32_t words) {
    std::string out;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t lo = 2 * i < text.size() ? text[2 * i] : 0;
        const uint32_t hi = 2 * i + 1 < text.size() ? text[2 * i + 1] : 0;
        out += " " + std::to_string(lo | hi << 16);
    }
    return out;
}

// The guild client holding the roster, in a property context with a game-UI context.
class Roster {
public:
    Roster() {
        const MsgSendDef* def = GamePeerFindDef(false, 294);
        BenchCheck(def != nullptr, "the member message's definition");
        std::mt19937 random(MEMBERS);
        for (uint32_t i = 0; i < MEMBERS; ++i) {
            std::u16string name = u"M";
            for (uint32_t n = random(); n; n /= 26)
                name += static_cast<char16_t>(u'a' + n % 26);
            name.resize(std::min<size_t>(name.size(), 12));
            const uint32_t kind = random() % 4;
            const uint32_t minutes = kind == 0 ? 0 : random() % (kind == 1 ? 60u : kind == 2 ? 10000u : 600000u);
            const uint32_t status = kind == 0 ? 1 + random() % 3 : 0;
            std::istringstream in(Words(name, 10) + Words(name, 10) + Words(u"", 10) + Words(u"", 32) + " 0 " +
                                  std::to_string(minutes) + " 0 " + std::to_string(status) + " " +
                                  std::to_string(RANK_MEMBER));
            std::vector<uint8_t> record = GamePeerFullRecord(*def, in);
            GuCliMsgHandle(record.data());
        }
        for (uint32_t slot = 0; GuildCliMemberNext(&slot);)
            m_members.push_back(GuildCliMemberGet(slot));
        BenchCheck(m_members.size() == MEMBERS, "500 members in the guild client");
    }
    ~Roster() { GuildCliClear(); }
    Roster(const Roster&) = delete;
    Roster& operator=(const Roster&) = delete;

    // The members category filled; its entries' slots in list order.
    std::vector<uint32_t> Fill() const {
        const FrameId category = FrameCreate(0, 0, 91, GuildMemberCategoryProc,
                                             reinterpret_cast<void*>(uintptr_t{RANK_MEMBER}), nullptr);
        for (const GuildCliMember* member : m_members)
            FrameSendMsg(category, GUILD_CATEGORY_MSG_BATCH_ADD, const_cast<GuildCliMember*>(member), nullptr);
        std::vector<uint32_t> slots;
        const FrameId list = FrameGetChild(category, GUILD_CATEGORY_CHILD_ENTRIES);
        for (FrameId e = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); e;
             e = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, e))
            slots.push_back(static_cast<uint32_t>(FrameGetChildCode(e)));
        FrameDestroy(category);
        FrameReleaseIds();
        return slots;
    }

    std::vector<uint32_t> Sorted() const {
        std::vector<const GuildCliMember*> sorted = m_members;
        const uint32_t now = GuCliGetOps()->timeMs();
        std::stable_sort(sorted.begin(), sorted.end(), [now](const GuildCliMember* a, const GuildCliMember* b) {
            return GuildMemberAfter(*b, *a, now);
        });
        std::vector<uint32_t> slots;
        for (const GuildCliMember* member : sorted)
            slots.push_back(member->slot);
        return slots;
    }

private:
    // The interface's services for this case alone (other cases start and stop the frame
    // system themselves), a property and a game-UI context.
    fuzz_game_window::Run m_run{true, true, true};
    std::vector<const GuildCliMember*> m_members;
};

void Ours(benchmark::State& state) {
    Roster roster;
    BenchCheck(roster.Fill() == roster.Sorted(), "the category's order differs from the stable sort's");
    for (auto _ : state)
        benchmark::DoNotOptimize(roster.Fill());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * MEMBERS);
}

void StdStableSort(benchmark::State& state) {
    Roster roster;
    for (auto _ : state)
        benchmark::DoNotOptimize(roster.Sorted());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * MEMBERS);
}

const bool s_registered = [] {
    BenchRegister("GuildRoster/500/ours", Ours)->Unit(benchmark::kMillisecond);
    BenchRegister("GuildRoster/500/std_stable_sort", StdStableSort)->Unit(benchmark::kMillisecond);
    BenchNotSameWork("GuildRoster/500/std_stable_sort",
                     "orders the records only; ours also makes each entry's frames as it sorts it in");
    return true;
}();

}  // namespace
