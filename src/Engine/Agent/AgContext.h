// The agent module's per-context state, shared by the module's own files only.
#pragma once

#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgMap.h"
#include "Engine/Agent/AgNotify.h"
#include "Engine/Agent/AgTimer.h"
#include "Engine/Agent/AgTrack.h"
#include "Base/Rtl/Array.h"

#include <vector>

struct AgWorld {
    std::vector<CAgent*> agentArray;  // indexed by agent id, null for none
    CAgGrid grid;
    CAgTimerQueue timerQueue;
};

struct AgDef {
    AgentClassFactoryFunc classFactoryFunc;
    float extraDistance;
    AgentClassCheckFunc classCheckFunc;  // null: every class
};

struct AgWorldDims {
    float x0;
    float y0;
    float x1;
    float y1;
};

struct AgContext {
    CBitArray queryA;
    int32_t apiClearing = 0;
    AgDef def[AGENT_MAX_DEF_COUNT] = {};
    CBitArray queryB;
    CAgNotifyQueue notifyQueue;
    AgWorld world[AGENT_WORLDS];
    AgWorldDims worldDims = {};
    int32_t drift = 0;
    uint32_t sinceTimeMsg = 0;
    uint32_t pathMismatch = 0;
    CAgTracker tracker;
};

// The calling thread's agent context, made on first use.
AgContext* AgContextGet();
