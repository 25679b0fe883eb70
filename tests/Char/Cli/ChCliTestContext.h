// A property context of its own per test, made as the program makes its contexts (every
// registered slot filled, so the char context and its factory come first), with its
// agents cleared before it goes. Character agents are made outside the world.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliContext.h"
#include "Engine/Agent/AgAgent.h"

#include <gtest/gtest.h>

#include <vector>

class ChCliTestContext : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        AgentClearAll(1);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }

    // A character agent of a team (standing at point when one is given); its creation
    // notification is delivered. The object made for it.
    static ChCliBase* CreateAgent(uint32_t agentId, uint32_t agentClass, uint32_t teamToken = 0,
                                  const AgentPoint& point = AGENT_INVALID_POSITION) {
        AgentCreateParams params{};
        params.agentId = agentId;
        params.agentClass = agentClass;
        params.agentDef = KS_AGENTDEF_CHAR;
        params.point = point;
        params.targetPoint = params.segmentPoint = AGENT_INVALID_POSITION;
        params.facing[0] = 1;
        params.maxSpeed = 200;
        params.moveSpeed = AgentPointIsValid(point) ? 1 : 0.5f;
        params.boundingRadius = 20;
        params.teamToken = teamToken;
        params.updateTime = AgentGetTime();
        EXPECT_TRUE(AgAgentCreate(params));
        AgentUpdate(0);
        return Chars().back();
    }
    // Hands a decoded server record (the id, then every field as 32-bit words, lists as
    // their count and all their slots) to the character channel.
    static void Receive(std::vector<uint32_t> record) { CharMsgDispatch(record.data(), nullptr); }
    // The live character objects in list order.
    static std::vector<ChCliBase*> Chars() {
        std::vector<ChCliBase*> chars;
        const TList<ChCliBase>& list = ChCliContextGet()->charList;
        for (ChCliBase* c = list.Head(); c; c = list.Next(c))
            chars.push_back(c);
        return chars;
    }

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};
