// libFuzzer target for the automated tournaments' reading of the mission client's records
// and the feats board's entries: tournament records of any values read as the windows read
// them (type, period and state), an instance's parties of any opponents, statuses and
// flags placed in each group plainly and in pairs, and feat entries of any rank, score and
// tooltip flag made, laid out and destroyed. Nothing may fail an assertion, read outside a
// record, place a party twice, pair parties that do not name each other, or leak.
#include <cstdlib>
#include <vector>

#include "Engine/Frame/FrFrame.h"
#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Game/AutoTourn/AtnMain.h"
#include "Ui/Game/Feat/FeatBoard.h"

namespace {

using fuzz_game_record::Input;

uint32_t Value(Input* in) {
    const uint32_t b = in->Byte();
    return b < 200 ? b % 8 : b < 230 ? 0xFFFFFFFF - b % 4 : in->Word();
}

void Tournament(Input* in) {
    MsnTournament rec{};
    rec.index = Value(in);
    rec.kind = Value(in);
    rec.field9 = Value(in);
    rec.field10 = Value(in);
    rec.field12 = Value(in);
    rec.field14[0] = Value(in);
    rec.field20 = Value(in);
    const AtnTournament t = AtnTournamentFrom(rec);
    if ((t.type > 1 && t.type != ATN_TYPE_INVALID) || (t.period >= ATN_PERIODS && t.period != ATN_PERIOD_INVALID) ||
        AtnTournamentGetState(t) > ATN_STATE_FINISHED)
        std::abort();
}

void Parties(Input* in) {
    std::vector<AtnParty> parties(in->Byte() % 12);
    for (AtnParty& p : parties) {
        p.name = u"";
        p.tag = u"";
        const uint32_t b = in->Byte();
        p.opponent = b < 200 ? static_cast<int32_t>(b % 14) - 1 : static_cast<int32_t>(in->Word());
        p.status = in->Byte() % 15;
        p.active = in->Byte() & 1;
    }
    for (uint32_t group = 0; group < 3; ++group) {
        for (bool pairs : {false, true}) {
            const std::vector<AtnPlacement> placed = AtnPartyPlace(parties, group, pairs);
            std::vector<bool> seen(parties.size(), false);
            for (size_t i = 0; i < placed.size(); ++i) {
                const AtnPlacement& p = placed[i];
                if (p.index >= parties.size() || seen[p.index] || p.position > ATN_POSITION_ALONE)
                    std::abort();
                if (group == 1 && !parties[p.index].active)
                    std::abort();
                seen[p.index] = true;
                if (p.position == 0 || p.position == 2) {
                    // The second of the pair follows and the two name each other.
                    if (i + 1 >= placed.size() || placed[i + 1].position != p.position + 1)
                        std::abort();
                    const uint32_t other = placed[i + 1].index;
                    if (other >= parties.size() || parties[p.index].opponent != static_cast<int32_t>(other) ||
                        parties[other].opponent != static_cast<int32_t>(p.index))
                        std::abort();
                }
            }
            for (size_t i = 0; i < parties.size(); ++i)
                if (!seen[i] && !(group == 1 && !parties[i].active))
                    std::abort();
        }
    }
}

void FeatEntries(Input* in) {
    const FrameId list = FrameCreate(0, 0, 75, FeatCategoryProc, reinterpret_cast<void*>(uintptr_t{in->Byte() % 4u}),
                                     nullptr);
    FrameSetSize(list, {static_cast<float>(in->Byte() * 2), 300});
    for (uint32_t n = in->Byte() % 6; n && in->size; --n) {
        MsnFeat rec{};
        rec.group = Value(in);
        rec.value8 = in->Byte() & 1;
        rec.subKey = Value(in);
        rec.entryIndex = Value(in);
        rec.value32 = Value(in);
        rec.text = in->Byte() & 1 ? u"" : nullptr;
        FrameSendMsg(list, FEAT_CATEGORY_MSG_ADD, &rec, nullptr);
    }
    Coord2f size{};
    FrameMeasure(&size, list, {400, 600});
    FuzzUiPrepare(in->Byte());
    if (in->Byte() & 1)
        FrameSendMsg(list, FEAT_CATEGORY_MSG_CLEAR, nullptr, nullptr);
    FrameDestroy(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        FuzzUiStart();
        return true;
    }();
    (void)started;
    Input in{{data, size}};
    for (int step = 0; step < 64 && in.size; ++step) {
        switch (in.Byte() % 3) {
            case 0: Tournament(&in); break;
            case 1: Parties(&in); break;
            default: FeatEntries(&in); break;
        }
    }
    FrameReleaseIds();
    return 0;
}
