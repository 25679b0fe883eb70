/*
 * Holds a reset callback per leave step in a table indexed by the step, so running it front to
 * back gives the fixed order, and forwards module messages to the frame broadcast or the game
 * connection.
 */
#include "Mission/Cli/CliModule.h"

#include "Base/Os/Assert.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/MsgConn.h"

namespace {

CliModuleResetFn s_reset[CLI_MODULE_STEPS];

}  // namespace

void CliModuleSetReset(CliModuleStep step, CliModuleResetFn reset) {
    ASSERTMSG(step < CLI_MODULE_STEPS, "step < CLI_MODULE_STEPS");
    // Null passes here even over a filled slot, so clearing a step makes room for another reset.
    ASSERTMSG(!reset || !s_reset[step], "!s_reset[step]");
    s_reset[step] = reset;
}

CliModuleResetFn CliModuleGetReset(CliModuleStep step) {
    ASSERTMSG(step < CLI_MODULE_STEPS, "step < CLI_MODULE_STEPS");
    return s_reset[step];
}

void CliModuleResetAll() {
    for (CliModuleResetFn reset : s_reset) {
        if (reset)
            reset();
    }
}

void CliModuleBroadcast(uint32_t msgId, void* data) {
    FrameBroadcast(msgId, data, nullptr);
}

void CliModuleSend(uint32_t bytes, const void* record) {
    if (MsgConnection* conn = GcGameCmdGetConn())
        MsgConnSend(conn, bytes, record);
}
