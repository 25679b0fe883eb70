/*
 * Turns the mission client's tournament and participant records into the structs the tournament
 * windows use, and remembers the instance last viewed in each tournament. The conversions return
 * copies of the numbers, and the lookups leave the output untouched when they fail. The remembered
 * instances live in one shared map, which must be created before an instance is read or stored.
 */
#include "Ui/Game/AutoTourn/AtnContext.h"

#include <map>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Mission/MissionCli.h"
#include "Mission/Msn/MsnApi.h"

namespace {

std::map<uint32_t, uint32_t>* s_context;

}  // namespace

// The mission client keeps the record in its message's order with generic names; these are
// the meanings the tournament windows give its fields.
AtnTournament AtnTournamentFrom(const MsnTournament& rec) {
    AtnTournament t{};
    t.id = rec.index;
    t.kind = rec.kind;
    // Kind keeps the raw value even when the type is marked invalid.
    t.type = rec.kind <= 1 ? rec.kind : ATN_TYPE_INVALID;
    t.nameText = rec.nameText;
    t.description = rec.field4;
    t.start = rec.start;
    t.secondTime = rec.field6;
    t.thirdTime = rec.field7;
    t.period = rec.field9 < ATN_PERIODS ? rec.field9 : ATN_PERIOD_INVALID;
    t.stageCount = rec.field10;
    t.currentStage = rec.field12;
    t.instanceCount = rec.field14[0];
    t.extraNumber = rec.field14[1];
    t.ticketCount = rec.field14[2];
    t.ticketType = rec.field20;
    t.number1 = rec.number1;
    t.number2 = rec.number2;
    if (t.type == ATN_TYPE_INVALID || t.period == ATN_PERIOD_INVALID)
        LogMsgAnsi(LOG_TYPE_ERROR, "AutoTourn: tournament %u has type %u and period %u; shown without them", rec.index,
                   rec.kind, rec.field9);
    return t;
}

bool AtnTournamentGet(uint32_t id, AtnTournament* out) {
    // Id 0 means no tournament and is not looked up at all.
    const MsnTournament* rec = id ? MissionCliTournamentGet(id) : nullptr;
    if (!rec)
        return false;
    *out = AtnTournamentFrom(*rec);
    return true;
}

uint32_t AtnTournamentGetState(const AtnTournament& tourn) {
    // Period 1 has no state, whatever its stages say.
    if (tourn.period == 1)
        return ATN_STATE_NONE;
    if (tourn.currentStage == 0)
        return ATN_STATE_NOT_STARTED;
    // With 4 stages, stages 1 to 3 are running and 4 is finished.
    return tourn.currentStage < tourn.stageCount ? ATN_STATE_RUNNING : ATN_STATE_FINISHED;
}

bool AtnPartyGet(uint32_t tournId, uint32_t instance, uint32_t index, AtnParty* out) {
    const MsnParticipant* p = MissionCliTournamentParticipant(tournId, instance, index);
    if (!p)
        return false;
    // Filled locally and copied out whole; name and tag are still the record's own pointers.
    AtnParty party{};
    party.name = p->name;
    party.tag = p->tag;
    party.opponent = p->field4;
    for (uint32_t i = 0; i < 4; ++i) {
        party.statsA[i] = p->field5[i];
        party.statsB[i] = p->field11[i];
    }
    party.extraA[0] = p->field9;
    party.extraA[1] = p->field10;
    party.extraB[0] = p->field15;
    party.extraB[1] = p->field16;
    party.active = p->field1 != 0;
    party.number = p->field17[0];
    party.rating = p->field17[1];
    party.status = p->field20;
    *out = party;
    return true;
}

uint32_t AtnPartyCount(uint32_t tournId, uint32_t instance) {
    return MissionCliTournamentBracketCount(tournId, instance);
}

void AtnContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    s_context = new std::map<uint32_t, uint32_t>;
}

void AtnContextDestroy() {
    delete s_context;
    // Cleared so that the assert in AtnContextCreate lets a new context be made.
    s_context = nullptr;
}

void AtnContextReset() {
    // Unlike reading or storing, a reset without a context does nothing.
    if (s_context)
        s_context->clear();
}

uint32_t AtnContextGetInstance(uint32_t tournId) {
    ASSERTMSG(s_context, "s_context");
    const auto it = s_context->find(tournId);
    // Looked up with find, so asking adds no entry.
    return it == s_context->end() ? 0 : it->second;
}

void AtnContextSetInstance(uint32_t tournId, uint32_t instance) {
    ASSERTMSG(s_context, "s_context");
    (*s_context)[tournId] = instance;
}
