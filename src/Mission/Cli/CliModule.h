// The frame every game client module is built on: the module keeps its state in its
// slot of the property context (PropSlots.h), registers its messages on the game
// channel, broadcasts its changes and is emptied by the leave step when the player
// leaves a game.
//
// Policies:
// - The leave step runs the mission client's own reset first, then every module's
//   reset in the fixed order of CliModuleStep; a step with no reset registered (a
//   test that starts only some modules) is skipped.
// - A module registers its reset once, from its start-up; a second registration of a
//   step is a programming error.
#pragma once

#include <cstdint>

// The modules the leave step resets after the mission client, in order.
enum CliModuleStep : uint32_t {
    CLI_MODULE_ACCOUNT,
    CLI_MODULE_CINEMATIC,
    CLI_MODULE_COMM,
    CLI_MODULE_PARTY,
    CLI_MODULE_CHAR,
    CLI_MODULE_ITEM,
    CLI_MODULE_GUILD,
    CLI_MODULE_TRADE,
    CLI_MODULE_STEPS,
};

using CliModuleResetFn = void (*)();

// Registers a module's reset for its step (null takes it back).
void CliModuleSetReset(CliModuleStep step, CliModuleResetFn reset);
// The reset registered for a step, or null.
CliModuleResetFn CliModuleGetReset(CliModuleStep step);
// Runs the resets of every step in order.
void CliModuleResetAll();

// The program's own ways for a module to tell the interface (a frame broadcast) and the
// game server (a record on the game connection, dropped while there is none).
void CliModuleBroadcast(uint32_t msgId, void* data);
void CliModuleSend(uint32_t bytes, const void* record);
