// libFuzzer target for the mission client's game state: sequences of decoded clock, feat,
// progress bar, notice, named value, observer, tournament, team and score messages in any
// order, built from the input within the limits the decoder enforces (ids biased toward
// the few a sequence names), mixed with map entries of every map kind and observing,
// clock steps, the getters and requests the interface calls, and resets. Nothing may fail
// an assertion, read outside a record or a table, or leak; the tables stay consistent
// with their counts.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Msn/MsnApi.h"
#include "Net/Msg/GameMsgDefs.h"

namespace {

using fuzz_game_record::Input;

// The mission messages of the game state (the map entry comes by Enter).
constexpr uint32_t kIds[] = {366, 367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 378, 381, 382, 383,
                             384, 385, 386, 387, 388, 390, 399, 401, 402, 412, 413, 415, 416, 417, 418, 421,
                             422, 423, 424, 427, 428, 429, 430};
// Maps by their kind word: 4 and 15 show tournaments, 0, 3 and 16 leave out the number.
constexpr uint32_t kMapWords[] = {4, 15, 0, 3, 16, 1};

ConstMissionRec g_maps[MISSIONS];
uint32_t g_party[4];

uint32_t Value(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 200 ? b % 10 : b < 230 ? 0xFFFFFFFF - b % 4 : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

// Reads what a receiver would, texts included, so that a record pointing at freed memory
// is caught.
uint32_t Length(const char16_t* text) {
    uint32_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}
void Broadcast(uint32_t, void* data) {
    if (!data)
        return;
    // Every record holds at least one word; only the text messages hold a pointer.
    volatile uint32_t sink = *static_cast<const uint32_t*>(data);
    (void)sink;
}
void BroadcastText(uint32_t msgId, void* data);
void Send(uint32_t, const void*) {}
const ConstMissionRec* Map(uint32_t mapId) {
    return &g_maps[mapId];
}
uint32_t OwnParty() {
    return g_party[0];
}
bool ModeOrState() {
    return g_party[1];
}
bool ModeOn() {
    return g_party[2];
}
bool Leader() {
    return g_party[3];
}

MsCliOps MakeOps() {
    MsCliOps ops = *MsCliDefaultOps();
    ops.broadcast = BroadcastText;
    ops.send = Send;
    ops.mapRecord = Map;
    ops.partyGetPlayerParty = OwnParty;
    ops.partyTestModeOrState = ModeOrState;
    ops.partyIsModeOn = ModeOn;
    ops.partyIsLeader = Leader;
    return ops;
}

// The messages whose first word points at a text read it whole.
void BroadcastText(uint32_t msgId, void* data) {
    Broadcast(msgId, data);
    if (msgId == UI_MSG_NOTICE_LINE || msgId == UI_MSG_MISSION_NOTICE_TEXT ||
        msgId == UI_MSG_MISSION_TOURNAMENT_NOTICE) {
        const char16_t* text;
        memcpy(&text, data, sizeof(text));
        volatile uint32_t n = Length(text);
        (void)n;
    }
}

const MsCliOps g_ops = MakeOps();

void Enter(Input* in) {
    std::vector<uint32_t> record(64, 0);
    record[0] = 408;
    record[1] = 77;
    record[2] = in->Byte() % std::size(kMapWords);
    record[3] = in->Byte() % 3;  // outpost, game, none
    record[6] = in->Byte() & 1;  // observing
    MsCliDispatch(record.data());
}

void Call(Input* in) {
    const uint32_t a = Value(in, 4);
    const uint32_t b = Value(in, 4);
    uint32_t ms = 0;
    switch (in->Byte() % 10) {
        case 0: TimeAdvance(in->Byte() * 997); break;
        case 1: {
            MissionCliClockGet(&ms);
            MissionCliFeatRequest(a, b);
            if (const MsnFeat* feat = MissionCliFeatGet(a, b, in->Byte() % 4))
                ms += Length(feat->text) + Length(feat->names[feat->nameCount ? feat->nameCount - 1 : 0]);
            break;
        }
        case 2: {
            float seconds;
            const uint32_t bits = in->Word();
            memcpy(&seconds, &bits, 4);
            MissionCliProgressAdvance(seconds);
            MsnProgress bar;
            if (MissionCliProgressGet(a % 40, &bar) && (bar.value < 0.0f || bar.value > 1.0f))
                std::abort();
            break;
        }
        case 3:
            MissionCliConfigGet("MsgQueueFlushMs", 16);
            MissionCliValueGet("a", 0);
            ms += Length(MissionCliValueGetText("a"));
            break;
        case 4: {
            MissionCliObserveListRequest();
            if (const MsnObserveGame* game = MissionCliObserveGet(a % 4)) {
                if (!MissionCliObserveFind(game->gameKey))
                    std::abort();
                MissionCliObserveRequest(game->gameKey);
            }
            break;
        }
        case 5: {
            MissionCliTournamentBracketRequest(a, b);
            MissionCliTournamentParticipant(a, b, in->Byte() % 4);
            MissionCliTournamentBracketCount(a, b);
            MissionCliTournamentRegistration(a);
            MissionCliTournamentNoticeUpdate();
            break;
        }
        case 6: {
            if (MissionCliGetMap() != MISSION_MAP_GAME)
                break;
            ms += Length(MissionCliTeamGetName(a));
            MissionCliTeamGetColor(a);
            MissionCliTeamGetValueA(a);
            MissionCliTeamGetValueB(a);
            MissionCliTeamGetEmblem(a);
            MissionCliTeamGetTerritory(a);
            uint32_t party;
            if (MissionCliTeamFromToken(a, b % 3, &party) != MissionCliValidateTeam(a) && b % 3 == 0)
                std::abort();
            TArray<uint32_t> tokens;
            MissionCliGetTeams(&tokens);
            if (tokens.Count() != MissionCliTeamGetCount())
                std::abort();
            break;
        }
        case 7: MissionCliScoreGetTime(a); break;
        case 8:
            for (uint32_t& p : g_party)
                p = in->Byte() % 3;
            break;
        default: MsnReset(&MsCliContextGet()->msn); break;
    }
    (void)ms;
    TextRecycleBuffers();
}

// The tournament count matches what the cursor finds.
void Check() {
    uint32_t cursor = 0, n = 0;
    while (MissionCliTournamentNext(&cursor))
        ++n;
    if (n != MissionCliTournamentCount())
        std::abort();
}

const MsgSendDef* Def(uint32_t id) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_MISSION];
    for (uint32_t i = 0; i < defs.recvCount; ++i) {
        if (defs.recv[i].cmds[0] == id)
            return &defs.recv[i];
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        for (uint32_t i = 0; i < std::size(kMapWords); ++i)
            g_maps[i].word[3] = kMapWords[i];
        return true;
    }();
    (void)started;
    MsCliSetOps(&g_ops);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    PropSet(PROP_ID_TIME, TimeContextCreate());
    TimeSetRealTime(133170048000000000ull, 0xFFFF0000);  // near a wrap of the counter
    TimeUseContextClock();
    PropSet(PROP_ID_MISSION, MsCliCreate());
    for (uint32_t& p : g_party)
        p = 0;
    Input in{{data, size}};
    while (in.size) {
        const uint32_t pick = in.Byte();
        if (pick >= 216) {
            Call(&in);
        } else if (pick >= 208) {
            Enter(&in);
        } else {
            const MsgSendDef* def = Def(kIds[pick % std::size(kIds)]);
            std::vector<uint8_t> record = fuzz_game_record::Build(*def, &in, {.integer = Value});
            // The decode buffer's room: groups of texts read their whole items.
            record.resize(MSG_MAX_BUFFER_SIZE, 0);
            MsCliDispatch(record.data());
            TextRecycleBuffers();
        }
        Check();
    }
    MsCliDestroy(PropGet(PROP_ID_MISSION));
    PropSet(PROP_ID_MISSION, nullptr);
    TimeUseSystemClock();
    TimeContextDestroy(PropGet(PROP_ID_TIME));
    PropSet(PROP_ID_TIME, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    TextRecycleBuffers();
    return 0;
}
