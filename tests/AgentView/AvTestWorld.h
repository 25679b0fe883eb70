// The agent views over a fresh agent world and the default map (flat terrain whose altitude
// and normal the test scripts, props answered by the scripted map world), with the recording
// renderer back end for models, recording composites for the character views, a listener
// for the agent views' UI messages, and the views started; everything is stopped again
// after each test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Random.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgTestWorld.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Sound/SndMain.h"
#include "Support/LogCapture.h"
#include "fakes/FakeAgentView.h"
#include "fakes/FakeCharComposites.h"
#include "fakes/FakeGrBackEnd.h"
#include "fakes/FakeMapWorld.h"

namespace AvTest {

// The terrain under every point: altitude, normal, whether it answers; queries counted.
struct Ground {
    float altitude = 0.0f;
    Coord3f normal = {0.0f, 0.0f, -1.0f};
    bool found = true;
    uint32_t queries = 0;
};
inline Ground s_ground;

inline bool ScriptedAltitude(CTerrain*, const Coord3f&, float* altitude, Coord3f* normal) {
    ++s_ground.queries;
    if (altitude)
        *altitude = s_ground.altitude;
    if (normal)
        *normal = s_ground.normal;
    return s_ground.found;
}

// The scripted ground's line: flat at the scripted altitude from end to end.
inline int ScriptedLine(CTerrain*, Coord2f from, Coord2f to, TArray<Coord3f>* points) {
    points->Append({from.x, from.y, s_ground.altitude});
    points->Append({to.x, to.y, s_ground.altitude});
    return s_ground.found;
}

// A UI message heard: its id and the words of its record (or the agent id it carries).
struct Heard {
    uint32_t msgId;
    std::vector<uint32_t> words;
    bool operator==(const Heard&) const = default;
};
inline std::vector<Heard> s_heard;

inline uintptr_t ListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_MSG_AGENT_TEXT_ADD:
        case UI_MSG_AGENT_TEXT_UPDATE: {
            const auto* r = static_cast<const IAgentView::AvUiAgentText*>(data);
            s_heard.push_back({hdr->msgId,
                               {r->agentId, r->background, r->clickable, uint32_t(reinterpret_cast<uintptr_t>(r->name)),
                                uint32_t(r->depth), r->nameColour, r->nameStyle, r->nameMarkup,
                                uint32_t(reinterpret_cast<uintptr_t>(r->description)), r->descriptionColour,
                                r->descriptionStyle}});
            break;
        }
        case UI_MSG_AGENT_FLOAT_TEXT: {
            const auto* r = static_cast<const IAgentView::AvUiFloatText*>(data);
            s_heard.push_back({hdr->msgId, {r->agentId, r->kind, uint32_t(reinterpret_cast<uintptr_t>(r->text)),
                                            r->colour, r->a, r->b}});
            break;
        }
        case UI_MSG_AGENT_FLOAT_VALUE: {
            const auto* r = static_cast<const IAgentView::AvUiFloatValue*>(data);
            s_heard.push_back(
                {hdr->msgId, {r->agentId, r->kind, r->labelStyle, r->labelMode, r->sourceAgent, uint32_t(r->value)}});
            break;
        }
        case UI_MSG_AGENT_FLOAT_EFFECT: {
            const auto* r = static_cast<const IAgentView::AvUiFloatEffect*>(data);
            s_heard.push_back({hdr->msgId, {r->agentId, r->kind, uint32_t(reinterpret_cast<uintptr_t>(r->text)),
                                            r->colour, r->style}});
            break;
        }
        case UI_MSG_TARGET_CHANGED: {
            const auto* r = static_cast<const AvUiTargetChanged*>(data);
            s_heard.push_back({hdr->msgId, {r->shown, r->shownChanged, r->autoTarget, r->autoChanged, r->manual,
                                            r->manualChanged}});
            break;
        }
        case UI_MSG_AGENT_TEXT_REMOVE:
        case UI_MSG_AV_CHAR_CREATED:
        case UI_MSG_AV_CHAR_RELEASED:
        case UI_MSG_VIEW_AGENT:
            s_heard.push_back({hdr->msgId, {uint32_t(reinterpret_cast<uintptr_t>(data))}});
            break;
        default:
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class AvTestWorld : public AgTestWorld {
public:
    void SetUp() override {
        AgTestWorld::SetUp();
        s_ground = {};
        s_heard.clear();
        FakeAgentViewEvents().clear();
        m_world = &FakeMapWorldInstall();
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        MapVisSetAllVisible();  // as the map's first update leaves it: every cell in sight
        m_parts = *MapGetPartOps();
        m_parts.trnQueryAltitude = ScriptedAltitude;
        m_parts.trnQueryLine = ScriptedLine;
        MapSetPartOps(&m_parts);
        FrameStartup();
        FrameId listener = FrameCreate(0, 0, 1, ListenProc, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_AGENT_TEXT_ADD, UI_MSG_AGENT_TEXT_UPDATE, UI_MSG_AGENT_TEXT_REMOVE,
                            UI_MSG_AV_CHAR_CREATED, UI_MSG_AV_CHAR_RELEASED, UI_MSG_VIEW_AGENT,
                            UI_MSG_AGENT_FLOAT_TEXT, UI_MSG_AGENT_FLOAT_VALUE, UI_MSG_AGENT_FLOAT_EFFECT,
                            UI_MSG_TARGET_CHANGED})
            FrameRegisterBroadcast(listener, id);
        FakeAgentViewInstallMakers();
        FakeCharCompositesInstall();
        // The views on their own: the character client (linked as in the program) answers
        // from the mission and character contexts most of these tests do not make; a test
        // that makes them keeps its answers (m_charClient), another may set its own.
        m_charQueries = &AvGetCharQueries();
        if (!m_charClient)
            AvSetCharQueries(nullptr);
        // Idle and variety draws come from the context's generator, from its default seeds
        // (a context made with its slots filled brings its own).
        if (!PropGet(PROP_ID_RANDOM)) {
            m_random = RandContextCreate();
            PropSet(PROP_ID_RANDOM, m_random);
        }
        AvInitAll();
    }
    void TearDown() override {
        AvShutdownAll();
        // The combat music writes the sound system's named values: freed with it.
        SndShutdown();
        if (m_random) {
            RandContextDestroy(m_random);
            PropSet(PROP_ID_RANDOM, nullptr);
            m_random = nullptr;
        }
        AvSetCharQueries(m_charQueries);
        FakeCharCompositesRemove();
        FakeAgentViewRemoveMakers();
        for (HModel model : m_models)
            HandleClose(model);
        m_models.clear();
        ModelShutdown();
        FrameShutdown();
        MapUnload();
        MapSetPartOps(nullptr);
        FakeMapWorldRemove();
        AgTestWorld::TearDown();
        s_heard.clear();
        FakeAgentViewEvents().clear();
    }

    // A placeholder model (radius 36, height 72) the test keeps until its end.
    HModel Model(const Coord3f& at = {0.0f, 0.0f, 0.0f}) {
        m_models.push_back(ModelCreateAt(u"", at));
        return m_models.back();
    }
    // A standing agent facing (fx, fy) and a fake view of it with a model, registered.
    CFakeAgentView* AddView(uint32_t id, float x, float y, uint32_t type = AV_TYPE_GADGET, float fx = 1.0f,
                            float fy = 0.0f) {
        AgentCreateParams params = Standing(id, x, y);
        params.facing[0] = fx;
        params.facing[1] = fy;
        EXPECT_TRUE(AgAgentCreate(params));
        AgentUpdate(0);
        auto* view = new CFakeAgentView(id, type, Model({x, y, s_ground.altitude - 1.0f}));
        ManagerAdd(view);
        return view;
    }
    // Changes what the predicted world reports of an agent.
    static CAgent* Async(uint32_t id) { return AgAgentFind(WORLD_ASYNC, id); }
    static void Face(uint32_t id, float angle) {
        CAgent* agent = Async(id);
        agent->m_facing[0] = std::cos(angle);
        agent->m_facing[1] = std::sin(angle);
    }
    static void SetCamera(float x, float y, float z, float tx, float ty, float tz) {
        const float eye[3] = {x, y, z}, target[3] = {tx, ty, tz};
        AvSetCamera(eye, target);
    }
    // The models collected this frame (advanced by time), closed again.
    static uint32_t Collect(float time = 0.0f) {
        AvModelList models;
        uint32_t first = 0, count = 0;
        AvCollectModels(time, &models, &first, &count);
        for (HandleRec* model : models)
            HandleClose(model);
        return count;
    }

    FakeMapWorld* m_world = nullptr;
    void* m_random = nullptr;  // the generator the world made, if it made one
    const AvCharQueries* m_charQueries = nullptr;  // the answers in place before the test
    bool m_charClient = false;  // the character client answers the views (set before SetUp)
    MapPartOps m_parts{};
    CFakeGrBackEnd m_gr;
    CLogCapture m_log;
    std::vector<HModel> m_models;
};

}  // namespace AvTest
