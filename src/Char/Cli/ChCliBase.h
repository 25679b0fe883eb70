// The character module's object for one character agent (players, heroes, henchmen,
// monsters), made by the class factory the char context registers for KS_AGENTDEF_CHAR and
// freed on the agent's destroy notification. It sits in the context's charList while it
// lives; the agent module never frees it.
#pragma once

#include "Base/Rtl/List.h"
#include "Engine/Agent/AgApi.h"

#include <cstdint>

inline constexpr uint32_t CHAR_CLASS_BASE_MASK = 0xF0000000;
inline constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000;
inline constexpr uint32_t CHAR_CLASS_PLAYER_BASE = 0x30000000;

inline constexpr uint32_t CHAR_BASE_FLAG_TURNING_SUSPENDED = 0x1;
inline constexpr uint32_t CHAR_BASE_FLAG_CONTROLLED = 0x2;

struct ChCliBase {
    // Joins the calling thread's charList.
    ChCliBase(uint32_t agentId, uint32_t agentClass);
    // Leaves charList.
    ~ChCliBase();
    ChCliBase(const ChCliBase&) = delete;
    ChCliBase& operator=(const ChCliBase&) = delete;

    uint32_t m_agent;
    uint32_t m_class;
    uint32_t m_flags = 0;         // CHAR_BASE_FLAG_*
    uint32_t m_lastMoveTime = 0;  // agent time movement was last seen; 0 never
    TLink m_link;                 // in the context's charList
};

// The class factory of character agents: a ChCliBase per agent, with its notify function.
void ChCliAgentCreate(uint32_t agentId, uint32_t agentClass, uint32_t creationParam, AgentNotifyFunc* notifyFunc,
                      void** notifyParam, float visibilityRadius[3], uint32_t visibilityDefMask[3]);
