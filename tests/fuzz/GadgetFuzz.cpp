// libFuzzer target for the gadget client: gadget agents made and destroyed through the
// module's factories, and arbitrary gadget messages in any order, names read and props
// painted in between. Nothing may fail an assertion, read outside a record, or leak.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "FuzzGameRecord.h"
#include "Mission/Gadget/GdCliApi.h"
#include "Net/Msg/GameMsgDefs.h"

namespace {

using fuzz_game_record::Input;

constexpr uint32_t kAgents = 32;
// A slot is in use while notify is set; Make, Destroy and DefData all test that field.
struct Agent {
    uint32_t def;
    void* object;
    AgentNotifyFunc notify;
};
Agent g_agents[kAgents];
AgentClassFactoryFunc g_factories[8];

void Broadcast(uint32_t, void* data) {
    // The interface reads the record's value and walks its text.
    const auto* m = static_cast<const UiMsgGadgetText*>(data);
    // The volatile sink keeps these reads in the build, so a bad text pointer faults here.
    volatile size_t sink = m->value;
    for (const char16_t* t = m->text; t && *t; ++t)
        sink = sink + *t;
}
void RegisterDef(uint32_t def, AgentClassFactoryFunc factory) {
    if (def < 8)
        g_factories[def] = factory;
}
// An id past the table or on an empty slot yields false, with def 0 and a null object.
bool DefData(uint32_t agentId, uint32_t& def, void*& object) {
    const bool known = agentId < kAgents && g_agents[agentId].notify;
    def = known ? g_agents[agentId].def : 0;
    object = known ? g_agents[agentId].object : nullptr;
    return known;
}
bool ValidateTeam(uint32_t token) {
    return token % 3 == 0;
}
// Agrees with ValidateTeam: token 6 passes, token 7 leaves 1 and is refused, yet party is written
// either way.
bool TeamFromToken(uint32_t token, uint32_t* party) {
    *party = token;
    return token % 3 == 0;
}
uint32_t TeamColor(uint32_t party) {
    return party % 8;
}
const uint32_t kEmblem[7] = {};
const uint32_t* TeamEmblem(uint32_t party) {
    return party & 1 ? kEmblem : nullptr;
}
void AgentKind(uint32_t, uint32_t) {}
void Agent1(uint32_t) {}
void Prop2(uint32_t, uint32_t) {}
void Prop3(uint32_t, uint32_t, uint32_t) {}
void PropTint(uint32_t, const float tint[5]) {
    volatile float sink = tint[0] + tint[4];
    (void)sink;
}
void PropPainter(uint32_t, uint32_t, GdCliPainter) {}
void PropPath(uint32_t, uint32_t layer, bool) {
    if (layer >= 32)
        std::abort();
}
void Tint(HandleRec*, uint32_t) {}
// Reads the last of the seven emblem words, so a null or short array shows up here.
void Tabard(HandleRec*, const uint32_t* emblem, uint32_t) {
    volatile uint32_t sink = emblem[6];
    (void)sink;
}

// Positional, so the order must match GdCliOps; one stub fills several slots of the same
// signature.
const GdCliOps kOps = {Broadcast, RegisterDef, DefData, ValidateTeam, AgentKind, Agent1, Agent1,
                       AgentKind, AgentKind,  AgentKind, AgentKind, AgentKind, Prop3,  Prop2,
                       PropTint,  PropPainter, PropPath, Prop2,     TeamFromToken, TeamColor, TeamEmblem,
                       Tint,      Tabard};

void Notify(uint32_t id, uint32_t code) {
    AgentNotify n{code, id, g_agents[id].def, g_agents[id].object, 0, 0, nullptr, 0};
    g_agents[id].notify(&n);
}

// The factory writes notify and object straight into the slot, and only then can Notify use them.
// def indexes g_factories unchecked, so callers must keep it below 8.
void Make(uint32_t id, uint32_t def, uint32_t kind) {
    if (g_agents[id].notify || !g_factories[def])
        return;
    float radius[3] = {};
    uint32_t mask[3] = {};
    Agent& a = g_agents[id];
    a.def = def;
    g_factories[def](id, 0, kind, &a.notify, &a.object, radius, mask);
    Notify(id, NOTIFY_CREATE);
}

// The slot is cleared only after the notification, which takes its def and object from there.
void Destroy(uint32_t id) {
    if (!g_agents[id].notify)
        return;
    Notify(id, AGENT_NOTIFY_DESTROY);
    g_agents[id] = {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GdCliSetOps(&kOps);
    // Cleared before the context is created, so no factory from the previous input remains.
    memset(g_factories, 0, sizeof(g_factories));
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    PropSet(PROP_ID_GADGET, GdCliContextCreate());
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_GADGET];
    Input in{{data, size}};
    // The first byte picks the action, the second the agent: 0 to 23 make, 24 to 31 destroy, 32 to
    // 39 read a name, 40 to 43 paint, the rest send a message. Pick 5 is odd and asks for
    // KS_AGENTDEF_GADGET, pick 4 for def 3.
    for (uint32_t step = 0; step < 256 && in.size; ++step) {
        const uint32_t pick = in.Byte();
        const uint32_t id = in.Byte() % kAgents;
        if (pick < 24) {
            Make(id, pick & 1 ? KS_AGENTDEF_GADGET : 3, in.Word16());
        } else if (pick < 32) {
            Destroy(id);
        } else if (pick < 40) {
            const char16_t* name = GadgetCliAgentGetName(id);
            volatile size_t sink = 0;
            for (; name && *name; ++name)
                sink = sink + *name;
        } else if (pick < 44) {
            GdCliPaintTeam(nullptr, in.Word(), pick & 1);
        } else {
            const std::vector<uint8_t> record = fuzz_game_record::Build(defs.recv[pick % defs.recvCount], &in);
            GdCliMsgHandle(record.data());
        }
    }
    // Agents go while the context still exists; g_agents outlives the input, so every slot must
    // end up empty.
    for (uint32_t id = 0; id < kAgents; ++id)
        Destroy(id);
    GdCliContextDestroy(PropGet(PROP_ID_GADGET));
    PropSet(PROP_ID_GADGET, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    GdCliSetOps(nullptr);
    return 0;
}
