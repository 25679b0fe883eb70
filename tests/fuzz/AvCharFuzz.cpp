// The character-view entries called with arbitrary arguments between frames of the agent
// views: agents with views, agents without (and ids without agents), every action code
// the character client maps, any times, amounts, stats, status words and class ids, views
// released and made again, flushes and model collections. Whatever arrives, nothing
// reaches a fatal assertion.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzArchive.h"
#include "FuzzReader.h"
#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/SndMain.h"
#include "fakes/FakeMap.h"
#include "fakes/FakeMapWorld.h"
#include "fakes/NullCharComposites.h"

namespace {

// Agent() turns a byte into 1 + byte % 8, so ids 7 and 8 come up as often as the others and
// exercise the paths for an id with no agent behind it.
constexpr uint32_t kAgents = 8;        // 1..6 have agents, 7 and 8 do not
// Bounds both the loop that creates the agents and the guard in Call that makes views, so a view
// is requested only for an id that has an agent.
constexpr uint32_t kWithAgents = 6;
// Case 5 of Call picks from this table by index, so the gaps (4, 10, 14, 16, 20 and 26) are never
// sent: a byte of 32 gives 32 % 22 = 10, which is code 12.
constexpr uint32_t kCodes[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 11, 12, 13, 15, 17, 18, 19, 21, 22, 23, 24, 25, 27};

// Handed out by classRecord for odd class ids; even ids get null, so both the found and the
// missing record are met.
uint32_t s_classWords[8] = {1234, 0, 0, 0, 0, 0, 0, 7};
// This and s_mapFlags are what the map queries answer. The last case of Call changes them between
// operations, and they outlive one input, so the target zeroes them before its views are made.
uint32_t s_mapMode = 0;
uint32_t s_mapFlags = 0;

constexpr AvCharQueries kQueries = {
    .ownAgent = [] { return 1u; },
    .agentGetRelation = [](uint32_t agentId) { return 1 + agentId % 6; },
    .markerGetPosition = [](uint32_t, AgentPoint* p) { *p = {}; return false; },
    .classRecord = [](uint32_t classId) -> const uint32_t* { return classId & 1 ? s_classWords : nullptr; },
    .ownPlayerId = [] { return 1u; },
    .itemKnown = [](uint32_t item) { return item % 3 != 0; },
    .mapMode = [] { return s_mapMode; },
    .mapFlags = [] { return s_mapFlags; },
    .gameMapValue = [] { return s_mapMode; },
};

// Gives each agent a notify function that does nothing and no parameter; the float and integer
// outputs are left as the caller set them.
void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void** param, float*, uint32_t*) {
    *func = [](const AgentNotify*) {};
    *param = nullptr;
}

struct Input : FuzzReader {
    // Mostly the few agents made, sometimes any id a server may name (the character
    // channel refuses ids beyond the cap before anything reaches the views).
    uint32_t Agent() { return Byte() < 0xF0 ? 1 + Byte() % kAgents : Word() % ConstGetCap(CONST_CAP_AGENT); }
    // Never 0: the entries that assert on agent 0 serve the character client's own calls.
    uint32_t RealAgent() { return 1 + Byte() % kAgents; }
    // Mostly small values.
    uint32_t Value() { return Byte() < 0xC0 ? Byte() : Word(); }
    // The first byte picks the range: -2 to about 1.98 in steps of 1/64, 0 to 1, -1 to 0, or a raw
    // bit pattern, which may be a NaN, an infinity or a denormal.
    float Float() {
        switch (Byte() % 4) {
            case 0: return static_cast<float>(static_cast<int8_t>(Byte())) / 64.0f;
            case 1: return static_cast<float>(Byte()) / 255.0f;
            case 2: return -static_cast<float>(Byte()) / 255.0f;
            default: {
                const uint32_t bits = Word();
                float f;
                std::memcpy(&f, &bits, 4);
                return f;
            }
        }
    }
};

// Null when the agent has no view, so callers test the result before using it.
IAgentView::CViewChar* View(uint32_t agentId) {
    return static_cast<IAgentView::CViewChar*>(AvCharFind(agentId));
}

// One operation. The opcode and an agent id are read first whichever case follows, so cases that
// draw RealAgent() still consume the bytes of the unused id. The opcode is taken modulo 41: 81
// gives 40, which lands in the default case.
void Call(Input& in) {
    const uint8_t op = in.Byte();
    const uint32_t agent = in.Agent();
    switch (op % 41) {
        case 0: AvUpdate(static_cast<float>(in.Byte()) / 64.0f); break;
        // Larger steps than case 0, up to 127.5 against just under 4, so that long waits can run
        // out in one update.
        case 1: AvUpdate(static_cast<float>(in.Byte()) * 0.5f); break;
        case 2: {
            const uint32_t id = in.RealAgent();
            // RealAgent() can return 7 or 8, and an id may already have its view; either way
            // nothing is made.
            if (id <= kWithAgents && !View(id)) {
                // The high bits choose the kind of view: with 0x30000000 set the id goes to the
                // player entry, otherwise to the character entry. The low byte is free in both.
                const uint32_t classId = (in.Byte() & 1 ? 0x30000000 : 0x20000000) | in.Byte();
                if (classId >= 0x30000000)
                    AvCreatePlayerView(id, classId, 1 + in.Byte() % 3);
                else
                    AvCreateCharView(id, classId);
            }
            break;
        }
        case 3: AvCharRelease(agent); break;
        case 4: AvForgetCharData(agent); break;
        case 5: {
            AvCharActionArgs args{.code = kCodes[in.Byte() % (sizeof(kCodes) / sizeof(kCodes[0]))]};
            args.target = in.Agent();
            args.value = in.Value();
            args.sequenceId = in.Word();
            args.flags = in.Value();
            args.slot = in.Byte() % 12;
            args.item = in.Value();
            // One byte wide, as in case 35, so an arrival can name a projectile that an earlier
            // action used.
            args.projectileId = in.Byte();
            args.seconds = in.Float();
            args.point[0] = in.Float();
            args.point[1] = in.Float();
            args.point[2] = in.Float();
            AvCharAction(agent, args);
            break;
        }
        case 6: AvCharOnFloat16(in.RealAgent(), in.Agent(), in.Float(), in.Value(), in.Byte()); break;
        case 7: AvCharOnFloat52(in.RealAgent(), in.Agent(), in.Byte() % 3, in.Float(), in.Value(), in.Byte()); break;
        case 8: AvCharSetPoolSecond(in.RealAgent(), in.Byte(), in.Float(), in.Float()); break;
        case 9: AvCharSetBarA(in.RealAgent(), in.Byte(), in.Float()); break;
        case 10: AvCharOnEvent41(in.RealAgent(), in.Byte(), in.Word()); break;
        case 11: AvCharSetBarB(in.RealAgent(), in.Byte(), in.Float()); break;
        case 12: AvCharOnFloat62(agent, in.Float()); break;
        case 13: AvCharSetStatusA(in.RealAgent(), in.Word()); break;
        case 14: AvCharSetStatusB(in.RealAgent(), in.Word()); break;
        case 15: AvCharOnEvent35(agent); break;
        case 16: AvCharSetAura(agent, in.Value(), in.Byte() & 1); break;
        case 17: AvCharOnEvent9(agent); break;
        case 18: AvCharOnOwnerEvent(agent, in.Value()); break;
        case 19: AvCharShowGain(agent, in.Value()); break;
        case 20: AvCharShowStatGain(agent, in.Value(), in.Value()); break;
        case 21: AvCharOnEvent38(agent, in.Agent(), in.Value()); break;
        case 22: AvCharOnEvent54(agent, in.Value(), in.Value()); break;
        case 23: AvCharSetLevel(agent, in.Value()); break;
        case 24: AvCharSetHeroLevel(agent, in.Value()); break;
        case 25: AvSetCharProfessions(in.RealAgent(), in.Value(), in.Value()); break;
        case 26: AvCharOnEvent65(in.RealAgent(), in.Value()); break;
        case 27: AvCharOnEvent66(in.RealAgent(), in.Value()); break;
        case 28: AvCharOnEvent29(agent, in.Value()); break;
        case 29: AvCharOnEvent30(agent, in.Value()); break;
        case 30: AvCharSetRelation(agent, in.Value()); break;
        case 31: AvCharSetItem(in.RealAgent(), in.Byte() % 12, in.Value()); break;
        case 32: AvCharClearItem(in.RealAgent(), in.Byte() % 12); break;
        case 33: AvCharEquipHands(agent, in.Byte() & 1); break;
        // Half the calls replace the agent with 0, an id RealAgent() never yields.
        case 34: AvCharCallback(in.Byte() & 1 ? 0 : agent, in.Byte(), in.Value()); break;
        case 35: AvCharProjectileArrived(in.Byte()); break;
        case 36:
            if (View(agent)) {
                AvCharTransform(agent, 0x20000000 | in.Byte());
                // The end is sent only half the time, so later operations also run with no end
                // having followed the transform.
                if (in.Byte() & 1)
                    AvCharTransformEnd(agent);
            }
            break;
        case 37:
            if (IAgentView::CViewChar* view = View(agent)) {
                AvCharGetNameColor(agent, in.Byte() & 1);
                // As the manager collects: into a list whose models the caller closes.
                AvModelList models;
                view->CollectModels(0, 0.0f, &models);
                // The collected handles belong to this caller; without the closes each pass would
                // leak them.
                for (HandleRec* model : models)
                    HandleClose(model);
                float bias;
                view->TestKind(in.Word(), &bias);
                AvCharRebuildModel(agent);
            }
            break;
        case 38:
            if (IAgentView::CViewChar* view = View(agent))
                view->FlushPending();
            break;
        case 39:
            // Starts and ends are separate choices, so an end may arrive with no start before it,
            // and a start may never be ended.
            switch (in.Byte() % 6) {
                case 0: AvCharSetFade(agent, in.Float(), in.Value()); break;
                case 1: AvCharPlayCinematic(agent, in.Word(), in.Byte() & 1, in.Byte()); break;
                case 2: AvCharEndCinematic(agent); break;
                case 3: AvCharStartDeformer(agent, in.Word(), in.Byte() & 1); break;
                case 4: AvCharSetDeformerWeight(agent, in.Word(), in.Float()); break;
                default:
                    AvCharStopDeformer(agent, in.Word());
                    AvCharStopLipSync(agent);
                    break;
            }
            break;
        default: {
            AvCallAfterActions(agent, [](void*) {}, nullptr);
            AvCharStatRecord stat;
            AvCharGetStats(agent, &stat);
            AvCharGetEnergy(agent, &stat);
            // Later operations see the new values through kQueries: mode 0 to 2, and flags either
            // 0 or 0x40000.
            s_mapMode = in.Byte() % 3;
            s_mapFlags = in.Byte() & 1 ? 0x40000 : 0;
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The program always has its data archive (the views read effect models from it): here
    // an empty one, made before the world's own context.
    static const HArchive archive = FuzzArchive();
    (void)archive;
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    // Everything below, up to the restore at the end, works in this context, including the
    // generator stored with PropSet.
    PropContextSet(context);
    FakeMapInstall();
    FakeMapWorldInstall();
    MapLoad(u"(null)", nullptr, nullptr);
    AgentSetWorldBounds(-3072, -3072, 3072, 3072);
    // Registered before the loop because each agent created there names this definition.
    AgentRegisterDef(KS_AGENTDEF_CHAR, Factory);
    for (uint32_t id = 1; id <= kWithAgents; ++id) {
        AgentCreateParams p{};
        p.agentId = id;
        p.agentDef = KS_AGENTDEF_CHAR;
        // Agents stand in a row at x = 100 to 600, well inside the bounds set above.
        p.point = {100.0f * id, 0.0f, 0, 0};
        p.facing[0] = 1;
        p.maxSpeed = 300;
        p.moveSpeed = 1;
        p.boundingRadius = 20;
        p.targetPoint = p.segmentPoint = AGENT_INVALID_POSITION;
        AgAgentCreate(p);
    }
    AgentUpdate(0);
    s_mapMode = 0;
    s_mapFlags = 0;
    // The queries and composite operations go in before AvInitAll and the first views, so no view
    // is made without them.
    AvSetCharQueries(&kQueries);
    AvCharSetCompositeOps(&NullCharComposites::kOps);
    // Idle and variety draws come from the context's generator.
    PropSet(PROP_ID_RANDOM, RandContextCreate());
    AvInitAll();
    // Only four of the six agents start with a view; 5 and 6 have an agent but none, until case 2
    // makes one.
    for (uint32_t id = 1; id <= 4; ++id)
        AvCreateCharView(id, 0x20000001 + id);
    Input in{{data, size}};
    while (in.More())
        Call(in);
    // The views go down while the generator, queries, map and fakes are still in place; these are
    // then removed roughly in reverse order of their setup.
    AvShutdownAll();
    SndShutdown();  // frees the named values the combat music wrote
    // PropGet must still find this input's context, so the generator is destroyed before the
    // previous context returns.
    RandContextDestroy(PropGet(PROP_ID_RANDOM));
    PropSet(PROP_ID_RANDOM, nullptr);
    AvCharSetCompositeOps(nullptr);
    AvSetCharQueries(nullptr);
    MapUnload();
    FakeMapWorldRemove();
    FakeMapRemove();
    // Switching back first means the context being destroyed is no longer the current one.
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
