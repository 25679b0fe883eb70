/*
 * Puts each module's send and receive definitions on the game channel and pairs received ids with
 * handlers. Flags record which modules are registered, and they count only for the channel record
 * they were set against. The public calls that use them therefore run Refresh first, which clears
 * the flags once the registry holds a different record or none.
 */
#include "Net/Msg/GameMsgCat.h"

#include "Base/Os/Assert.h"

namespace {

// The receive definitions as registered: the channel keeps pointers into them.
MsgRecvDef s_recv[GAME_MSG_MODULES][GAME_MSG_RECV_MAX_COUNT];
bool s_registered[GAME_MSG_MODULES];
// The channel record the flags above describe; a channel unregistered or emptied since
// (tests do both) leaves every module unregistered.
const MsgChannelInfo* s_channel;

const MsgChannelInfo* LiveChannel() {
    MsgChannelLock();
    const MsgChannelInfo* channel = MsgChannelFind(GAME_MSG_CHANNEL, 0);
    MsgChannelUnlock();
    return channel;
}

// Compares record addresses only and takes no reference, so the remembered pointer must not be
// dereferenced.
void Refresh() {
    const MsgChannelInfo* live = LiveChannel();
    if (!live || live != s_channel) {
        for (bool& r : s_registered)
            r = false;
        s_channel = live;
    }
}

bool IsIgnored(const GameMsgModuleDefs& defs, uint32_t id) {
    for (uint32_t i = 0; i < defs.ignoredCount; ++i) {
        if (defs.ignored[i] == id)
            return true;
    }
    return false;
}

}  // namespace

bool GameMsgDrop(const void*, void*) {
    return true;
}

void GameMsgRegister(GameMsgModule module, const GameMsgHandler* handlers, uint32_t count) {
    ASSERTMSG(module < GAME_MSG_MODULES, "module < GAME_MSG_MODULES");
    Refresh();
    ASSERTMSG(!s_registered[module], "!s_registered[module]");
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[module];
    MsgRecvDef* recv = s_recv[module];
    // Every entry starts with the dropping handler, because the channel refuses a receive
    // definition whose dispatch is null.
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        recv[i] = {defs.recv[i].cmds, defs.recv[i].count, GameMsgDrop};
    for (uint32_t h = 0; h < count; ++h) {
        uint32_t i = 0;
        while (i < defs.recvCount && defs.recv[i].cmds[0] != handlers[h].id)
            ++i;
        ASSERTMSG(i < defs.recvCount, "handler of a message the module receives");
        // A handler given for an ignored id is passed over without complaint, and a null one
        // leaves the default in place.
        if (handlers[h].handler && !IsIgnored(defs, handlers[h].id))
            recv[i].dispatch = handlers[h].handler;
    }
    MsgChannelRegister(GAME_MSG_CHANNEL, 0, defs.send, defs.sendCount, recv, defs.recvCount);
    s_registered[module] = true;
    // The first registration creates the record, so it can be noted only now; otherwise the next
    // Refresh would clear the flag just set.
    s_channel = LiveChannel();
}

void GameMsgRegisterRest() {
    Refresh();
    for (uint32_t m = 0; m < GAME_MSG_MODULES; ++m) {
        if (!s_registered[m])
            GameMsgRegister(static_cast<GameMsgModule>(m), nullptr, 0);
    }
}

bool GameMsgIsRegistered(GameMsgModule module) {
    Refresh();
    return module < GAME_MSG_MODULES && s_registered[module];
}

void GameMsgUnregister() {
    MsgChannelUnregister(GAME_MSG_CHANNEL, 0);
    Refresh();
}
