// The agent notification queue: events are posted into the current of two queues and a
// dispatch delivers everything posted before it began, in posting order, to the agents'
// registered notify functions; events posted by a callback during the last pass wait for
// the next dispatch. Events for an agent being destroyed are dropped; delivering the
// destroy notification deletes both of the agent's records afterwards.
#pragma once

#include "Engine/Agent/AgApi.h"

#include <cstdint>
#include <vector>

class CAgent;

class CAgNotifyQueue {
public:
    // The notify function and parameter of an agent (from its class factory).
    void Register(uint32_t agentId, AgentNotifyFunc func, void* param);
    void Unregister(uint32_t agentId);
    // Queues an event for a record's agent (other may be null).
    void Post(uint32_t code, const CAgent* target, const CAgent* other, uint32_t value);
    // Delivers the queued events.
    void Dispatch();
    bool IsEmpty() const { return m_queue[0].empty() && m_queue[1].empty(); }
    // The parameter registered for an agent, or null.
    void* Param(uint32_t agentId) const;

private:
    struct Entry {
        AgentNotifyFunc func;
        void* param;
    };
    struct Event {
        AgentNotifyFunc func;
        AgentNotify notify;
    };
    uint32_t m_current = 0;
    std::vector<Entry> m_entries;
    std::vector<Event> m_queue[2];
    std::vector<Event> m_delivering;  // the buffer of the pass being delivered, kept for reuse
    uint32_t m_depth = 0;
};
