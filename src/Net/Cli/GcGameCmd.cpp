#include "Net/Cli/GcGameCmd.h"

#include "Net/Cli/GcApi.h"

// Minimal bodies: the game server connection is built on top of these later.

void GcGameCmdRegister() {}

void GcGameCmdUnregister() {}

int GcGameCmdOnSocket(uint32_t, NtSockConn*, uint32_t, const void*, uintptr_t*) {
    return 0;
}

void GcGameCmdDisconnect(uint32_t) {}

int GcGameCmdQueryServerError() {
    return GC_ERROR_GAME_UNREACHABLE;
}

bool GcGameCmdConnect(const NetAddress*) {
    return true;
}
