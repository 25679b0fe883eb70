// A fresh agent context per test, with world bounds, both clocks started just below the
// wrap and a character definition whose notify function records every notification.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgContext.h"
#include "fakes/FakeMap.h"

#include <gtest/gtest.h>

#include <vector>

struct NotifyRecord {
    uint32_t code;
    uint32_t agent;
    uint32_t other;
    uint32_t value;
    bool operator==(const NotifyRecord&) const = default;
};

inline std::vector<NotifyRecord>& Notified() {
    static std::vector<NotifyRecord> s_notified;
    return s_notified;
}

inline void RecordNotify(const AgentNotify* notify) {
    Notified().push_back({notify->code, notify->targetAgent, notify->otherAgent, notify->value});
}

inline void RecordingFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void** param, float*, uint32_t*) {
    *func = RecordNotify;
    *param = nullptr;
}

class AgTestWorld : public ::testing::Test {
public:
    static constexpr uint32_t START_TIME = 0xFFFFF005;

    void SetUp() override {
        m_previous = PropContextGet();
        m_context = PropContextCreate(m_contextFlags);
        PropContextSet(m_context);
        Notified().clear();
        AgentSetWorldBounds(-8192, -8192, 8192, 8192);
        for (AgWorld& world : AgContextGet()->world)
            world.timerQueue.SetTime(START_TIME);
        AgentRegisterDef(KS_AGENTDEF_CHAR, RecordingFactory);
        m_map = &FakeMapInstall();
    }
    void TearDown() override {
        FakeMapRemove();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        Notified().clear();
    }

    static AgentCreateParams Standing(uint32_t id, float x, float y) {
        AgentCreateParams params{};
        params.agentId = id;
        params.agentDef = KS_AGENTDEF_CHAR;
        params.point = {x, y, 0, 0};
        params.facing[0] = 1;
        params.maxSpeed = 200;
        params.moveSpeed = 0.5f;
        params.boundingRadius = 20;
        params.targetPoint = params.segmentPoint = AGENT_INVALID_POSITION;
        return params;
    }
    // Creates a standing agent and delivers its creation notification.
    static void Create(uint32_t id, float x = 0, float y = 0) {
        ASSERT_TRUE(AgAgentCreate(Standing(id, x, y)));
        AgentUpdate(0);
        Notified().clear();
    }
    static CAgTimerQueue& Queue(uint32_t world) { return AgContextGet()->world[world].timerQueue; }
    // Advances one world: the predicted one through the per-frame entry, in frames of at
    // most a second while the server's clock keeps talking (so it runs at real time).
    static void Advance(uint32_t world, uint32_t ms) {
        if (world != WORLD_ASYNC) {
            Queue(world).Advance(ms);
            return;
        }
        do {
            uint32_t step = ms < 1000 ? ms : 1000;
            AgContextGet()->sinceTimeMsg = 0;
            AgentUpdate(step);
            ms -= step;
        } while (ms);
    }

    FakeMap* m_map = nullptr;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    // A world whose clients stand in it too (their contexts made) clears NO_CREATE.
    uint32_t m_contextFlags = PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE;
};
