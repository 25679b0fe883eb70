// The agent module's minimal body: see AgApi.h.
#include "Engine/Agent/AgApi.h"

#include "Base/Os/Assert.h"

namespace {

// Kept for the agent messages; the module never sends before the connection is linked.
MsgConnection* s_gameConn;

}  // namespace

void AgentUpdate(uint32_t elapsedMs) {
    ASSERTMSG(static_cast<int32_t>(elapsedMs) >= 0, "(int)elapsedMs >= 0");
}

void AgentShutdown(uint32_t) {
    s_gameConn = nullptr;
}

void AgSetGameConnection(MsgConnection* msgConn) {
    s_gameConn = msgConn;
}

MsgConnection* AgGetGameConnection() {
    return s_gameConn;
}

void CpsInitialize() {}

void CpsReleaseAll() {}
