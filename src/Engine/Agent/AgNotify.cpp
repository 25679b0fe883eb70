// Notification queue: see AgNotify.h.
#include "Engine/Agent/AgNotify.h"

#include "Base/Os/Assert.h"
#include "Engine/Agent/AgContext.h"

// Keeps a callback per agent id and delivers posted events to it later. Post copies the function
// and parameter into the event, so unregistering an agent does not affect events already queued.
// Dispatch runs the callbacks and also ends an agent's life, deleting its records after its
// destroy event.
void CAgNotifyQueue::Register(uint32_t agentId, AgentNotifyFunc func, void* param) {
    ASSERTMSG(agentId, "agent");
    ASSERTMSG(func, "func");
    if (agentId >= m_entries.size())
        m_entries.resize(agentId + 1, Entry{});
    m_entries[agentId] = {func, param};
}

void CAgNotifyQueue::Unregister(uint32_t agentId) {
    ASSERTMSG(agentId, "agent");
    if (agentId < m_entries.size())
        m_entries[agentId] = {};
}

void* CAgNotifyQueue::Param(uint32_t agentId) const {
    return agentId < m_entries.size() ? m_entries[agentId].param : nullptr;
}

void CAgNotifyQueue::Post(uint32_t code, const CAgent* target, const CAgent* other, uint32_t value) {
    ASSERTMSG(target, "target");
    // The sync record decides whether the agent still counts, even when the caller passes its
    // async one.
    const CAgent* syncTarget = AgAgentFind(WORLD_SYNC, target->m_agentId);
    const CAgent* syncOther = other ? AgAgentFind(WORLD_SYNC, other->m_agentId) : nullptr;
    if (!syncTarget || (syncTarget->m_flags & INTERNAL_FLAG_DESTROYING))
        return;
    if (syncOther && (syncOther->m_flags & INTERNAL_FLAG_DESTROYING))
        return;
    uint32_t id = target->m_agentId;
    ASSERTMSG(id < m_entries.size() && m_entries[id].func, "entry.func");
    Event event{m_entries[id].func,
                {code, id, syncTarget->m_agentDef, m_entries[id].param, 0, 0, nullptr, value}};
    if (syncOther) {
        event.notify.otherAgent = syncOther->m_agentId;
        event.notify.otherDef = syncOther->m_agentDef;
        event.notify.otherParam = Param(syncOther->m_agentId);
    }
    m_queue[m_current].push_back(event);
}

// Two passes are needed because posts go to the current queue and a pass delivers the other. With
// A posted to queue 0, the first pass empties queue 1 and switches, and the second delivers A
// while callbacks post to queue 1.
void CAgNotifyQueue::Dispatch() {
    for (int pass = 0; pass < 2; ++pass) {
        // Callbacks post into the current queue while the other one is delivered. The
        // buffers change places rather than being made anew, so a steady world allocates
        // nothing; a dispatch from inside a callback delivers from a buffer of its own.
        std::vector<Event> local;
        std::vector<Event>& events = m_depth ? local : m_delivering;
        events.clear();
        events.swap(m_queue[m_current ^ 1]);
        ++m_depth;
        for (const Event& event : events) {
            event.func(&event.notify);
            if (event.notify.code != AGENT_NOTIFY_DESTROY)
                continue;
            uint32_t id = event.notify.targetAgent;
            for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
                CAgent* record = AgAgentFind(world, id);
                ASSERTMSG(record, "ptr");
                // Deleted only after the callback, which may therefore still look the agent up.
                delete record;
            }
        }
        --m_depth;
        if (m_queue[m_current].empty())
            break;
        m_current ^= 1;
    }
}
