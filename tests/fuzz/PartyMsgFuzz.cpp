// libFuzzer target for the party client: sequences of decoded party messages (433 to
// 484) built from the input within the limits the decoder enforces, with party, player,
// agent and listing ids biased toward the few a sequence names, mixed with the other
// modules' calls (minions, called targets), the requests whose checks hold, the getters
// and resets. Nothing may fail an assertion, read outside a record or an array, or leak;
// every members entry is found again through its index.
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Msg/GameMsgDefs.h"

namespace {

using fuzz_game_record::Input;

// Small ids mostly, any value of the field's width sometimes.
uint32_t Value(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 220 ? b % 12 : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

std::vector<uint8_t> BuildRecord(const MsgSendDef& def, Input* in) {
    return fuzz_game_record::Build(def, in, {.integer = Value});
}

// Reads what a receiver would, so that a record pointing at freed memory is caught.
void Broadcast(uint32_t msgId, void* data) {
    if (!data)
        return;
    volatile uint32_t sink = *static_cast<const uint32_t*>(data);
    (void)sink;
    (void)msgId;
}
void Send(uint32_t, const void*) {}
bool Exists(uint32_t index) {
    return index & 1;
}
uint32_t Registration(uint32_t index) {
    return index & 2;
}
const ConstMissionRec* Map() {
    static const ConstMissionRec map{};
    return &map;
}

const PyCliOps kOps = {
    .broadcast = Broadcast,
    .send = Send,
    .chatAddCoded = nullptr,
    .refreshAgent = nullptr,
    .refreshAll = nullptr,
    .playerGetAgent = nullptr,
    .tournamentExists = Exists,
    .tournamentRegistration = Registration,
    .tournamentNoticeUpdate = nullptr,
    .currentMapRecord = Map,
};

// Every members entry of the first parties is found again by its id.
void Check() {
    for (uint32_t party = 0; party < 12; ++party) {
        for (uint32_t i = 0; const PartyCliMember* m = PartyCliGetMember(party, i); ++i) {
            const PartyCliMember* found = m->kind == PARTY_MEMBER_PLAYER ? PartyCliFindMemberByPlayer(party, m->id)
                                                                          : PartyCliFindMemberByAgent(party, m->id);
            if (m->position != i || !found || found->id != m->id || found->kind != m->kind)
                std::abort();
        }
    }
    uint32_t iterator = 0;
    while (PartyCliBattleNext(&iterator)) {
    }
    iterator = 0;
    while (PartyCliSearchNext(&iterator)) {
    }
    for (uint32_t n = 0; const PartyCliPlayer* p = PartyCliGetCalledTarget(n); ++n) {
        if (!p->calledTarget)
            std::abort();
    }
}

void Call(Input* in) {
    const uint32_t a = in->Byte() % 12;
    const uint32_t b = in->Byte() % 12;
    const bool own = PartyCliGetPlayerParty() != 0;
    switch (in->Byte() % 12) {
        case 0: PartyCliAddMinion(a, 100 + b); break;
        case 1: PartyCliRemoveMinion(a, 100 + b); break;
        case 2: PartyCliSetCalledTarget(a, b); break;
        case 3:
            if (own) {
                PartyCliLeaderModeOn();
                PartyCliLeaderModeOff();
                PartyCliLeave();
            }
            break;
        case 4:
            if (own) {
                PartyCliChooseBattle(a, u"x");
                PartyCliChooseBattleByKey(b);
                PartyCliStart(a, b, a);
                PartyCliStatusRequest();
            }
            break;
        case 5:
            PartyCliRedirect();
            PartyCliRequestLists();
            PartyCliSearchPublish(a, u"d", b);
            PartyCliSearchRequest(a);
            PartyCliSearchAnswer(b);
            PartyCliSearchSetOption(a);
            break;
        case 6:
            for (uint32_t code = 0; code < 90; code += 1 + a)
                PartyCliGetText(code);
            TextRecycleBuffers();
            break;
        case 7: PartyCliReset(); break;
        default: {
            uint32_t position;
            PartyCliFindPlayer(a, b, &position);
            PartyCliFindHero(a, b, &position);
            PartyCliFindHenchman(a, b, &position);
            PartyCliIsAgentInListB(b);
            PartyCliGetHero(a, b);
            PartyCliGetHenchman(a, b);
            PartyCliGetMinion(a, b);
            PartyCliSearchIsSent(a);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PyCliSetOps(&kOps);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    PropSet(PROP_ID_PARTY, PyCliContextCreate());
    Input in{{data, size}};
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_PARTY];
    while (in.size) {
        const uint32_t pick = in.Byte();
        if (pick >= 240) {
            Call(&in);
        } else {
            const MsgSendDef& def = defs.recv[pick % defs.recvCount];
            // 467 belongs to the mission client's notice.
            if (def.cmds[0] == 467)
                continue;
            std::vector<uint8_t> record = BuildRecord(def, &in);
            PyCliMsgDispatch(record.data(), nullptr);
        }
        Check();
    }
    PyCliContextDestroy(PropGet(PROP_ID_PARTY));
    PropSet(PROP_ID_PARTY, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    TextRecycleBuffers();
    PyCliSetOps(nullptr);
    return 0;
}
