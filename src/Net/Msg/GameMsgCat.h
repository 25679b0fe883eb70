// The game channel's message catalogue: registers each module's generated definitions
// (GameMsgDefs.h, from tools/msgcat/game.txt) on channel 0, key 0, with that module's
// handlers. Every encoder, decoder and decode-buffer size of the game channel comes
// from those definitions; no module writes a code array of its own.
//
// Policies:
// - Registration runs before the first connection acquires the channel: a module
//   registers at its start-up, and the connection layer registers the rest (without
//   handlers) before it connects. A module registers once per life of the channel.
// - A received message without a handler of its module is accepted and dropped, so the
//   stream goes on until that module lands; ids the catalogue marks ignored always are.
// - A handler for an id its module does not receive is a programming error and fatal.
#pragma once

#include <cstdint>

#include "Net/Msg/GameMsgDefs.h"

inline constexpr uint32_t GAME_MSG_CHANNEL = 0;

// A module's handler of one received message id.
struct GameMsgHandler {
    uint32_t id;
    MsgHandler handler;
};

// Registers the module's definitions on the game channel; its receive definitions take
// the handlers given by id (count entries), the others accept and drop.
void GameMsgRegister(GameMsgModule module, const GameMsgHandler* handlers, uint32_t count);
// Registers, without handlers, every module that is not registered on the channel yet.
void GameMsgRegisterRest();
// True when the module's definitions are on the live game channel.
bool GameMsgIsRegistered(GameMsgModule module);
// Takes the game channel out of the registry; connections holding it keep it.
void GameMsgUnregister();
// The handler of received messages that nobody handles: accepts and drops the record.
bool GameMsgDrop(const void* record, void* param);
