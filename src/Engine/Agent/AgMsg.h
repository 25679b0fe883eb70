// The agent channel: the game server's agent messages (30 to 47) applied to the two agent
// worlds, and the client's two clock messages (12 stalled, 13 resumed). Each handler takes
// the decoded record (the id, then every field as a 32-bit word), refuses a message that
// breaks a limit the server keeps with one severity-2 line and no change, applies it and
// delivers the queued notifications. The connection layer registers the handlers on the
// game channel and gives the module its send function, since it sits above this area.
#pragma once

#include <cstdint>

struct MsgConnection;

enum : uint32_t {
    CLI_MSG_AGENT_TIME_STALLED = 12,
    CLI_MSG_AGENT_TIME_RESUMED = 13,
};

enum : uint32_t {
    SRV_MSG_AGENT_TIME = 30,
    SRV_MSG_AGENT_TIME_RESET,
    SRV_MSG_AGENT_CREATE,
    SRV_MSG_AGENT_DESTROY,
    SRV_MSG_AGENT_NOTIFY,
    SRV_MSG_AGENT_POSITION_CHECK,
    SRV_MSG_AGENT_CLASS,
    SRV_MSG_AGENT_FACING,
    SRV_MSG_AGENT_FLAGS,
    SRV_MSG_AGENT_MAX_SPEED,
    SRV_MSG_AGENT_STOP,
    SRV_MSG_AGENT_MOVE,
    SRV_MSG_AGENT_MOVE_TO_AGENT,
    SRV_MSG_AGENT_MOVE_SPEED,
    SRV_MSG_AGENT_TELEPORT,
    SRV_MSG_AGENT_ROTATE_STOP,
    SRV_MSG_AGENT_ROTATE,
    SRV_MSG_AGENT_TEAM,
    SRV_MSG_AGENT_LAST = SRV_MSG_AGENT_TEAM,
};

// Words of each decoded record, the id included (index: id - SRV_MSG_AGENT_TIME).
inline constexpr uint32_t AG_MSG_WORDS[] = {2, 2, 29, 2, 3, 3, 3, 5, 3, 3, 2, 6, 7, 4, 5, 2, 4, 3};

using AgMsgHandlerFunc = bool (*)(const void* record, void* param);
struct AgMsgHandler {
    uint32_t id;
    AgMsgHandlerFunc handler;
};
// The receive handlers, one per id from 30 to 47.
const AgMsgHandler* AgMsgGetHandlers(uint32_t* count);

// How the module sends a field-less message on a connection (set by the connection layer).
using AgMsgSendFunc = void (*)(MsgConnection* conn, uint32_t bytes, const void* record);
void AgMsgSetSendFunc(AgMsgSendFunc send);
// Sends a field-less agent message on the agent connection, when there is one.
void AgAgentSend(uint32_t msgId);
