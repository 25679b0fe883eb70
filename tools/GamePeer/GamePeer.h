// The server side of the game channel, for tests and the loopback test game server: the
// catalogue mirrored on a channel of its own (what the client receives is sent there,
// what the client sends is received), message connections over in-memory pipes keyed
// as if the server had replied, and message records filled with generated values.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgCrypt.h"

// Bit 7 set: fields of up to 4096 bytes both ways, as the server's own limits allow.
inline constexpr uint32_t GAME_PEER_CHANNEL = 0x80;

// Registers every module of the catalogue mirrored on GAME_PEER_CHANNEL; what arrives
// there goes to handler.
void GamePeerRegisterMirror(MsgHandler handler);
void GamePeerUnregisterMirror();
// Registers the agent module's handlers on the game channel, as the game connection layer
// does (before the rest of the catalogue is registered).
void GamePeerRegisterAgentChannel();

// What a connection whose socket is this pipe writes.
struct GamePeerPipe {
    std::vector<uint8_t> bytes;
};
// Socket operations for connections whose socket is a GamePeerPipe.
const MsgSocketOps* GamePeerPipeOps();

// A connection on channel writing into pipe, already in encrypted mode under the 20
// key bytes (as after a server's key reply); callback runs with code 0 and param. The
// public value it wrote is taken out of the pipe. Null when the channel is missing.
MsgConnection* GamePeerConnect(GamePeerPipe* pipe, uint32_t channel, MsgConnCallback callback,
                               const uint8_t key[MSG_KEY_BYTES], void* param);

// A record of the definition with every field filled from seed: strings, variable
// arrays and groups at their largest, integers within their width, so that the record
// decodes back to the same bytes.
std::vector<uint8_t> GamePeerFillRecord(const MsgSendDef& def, uint32_t seed);
// The catalogue's definition of id in one direction (send: client to server), or null.
const MsgSendDef* GamePeerFindDef(bool send, uint32_t id);
// One value as a 32-bit word: an integer (decimal or 0x hex, negative allowed) or, with a
// point, an exponent, "inf" or "nan", the bits of a float.
uint32_t GamePeerWord(const std::string& value);
// A record of the definition with the values read from in, one 32-bit word each (as
// GamePeerWord). Empty when the definition has other than word fields or the count of
// values differs.
std::vector<uint8_t> GamePeerWordRecord(const MsgSendDef& def, std::istream& in);
// A record of the definition at its full size (text and byte areas too), zero but for the
// 32-bit words read from in (decimal or 0x hexadecimal), one per field in order.
std::vector<uint8_t> GamePeerFullRecord(const MsgSendDef& def, std::istream& in);

// A decoded record of the definition as one line, "fields ID" and then each field: a
// 32-bit word in decimal, a variable array as "[E ...]" (its count of elements), a text as
// "'TEXT'" in UTF-8, fixed bytes as hexadecimal. Empty for definitions with groups.
std::string GamePeerFormatFields(const MsgSendDef& def, const uint8_t* record);

// A client connection on the game channel and the server's on the mirrored one, each
// writing into the other's pipe, keyed alike: the loopback of the tests and the viewer.
struct GamePeerLoopback {
    MsgConnection* client = nullptr;
    MsgConnection* server = nullptr;
    GamePeerPipe toServer;
    GamePeerPipe toClient;

    // Both connections under the 20 key bytes, with the pipes' socket operations installed
    // (the channels are registered first); false when a channel is missing.
    bool Open(const uint8_t key[MSG_KEY_BYTES]);
    void Close();
    // Sends a record (the id, then the fields as the catalogue lays them out) from the
    // server's side and lets the client take it; false when the client refused the bytes.
    bool Play(const std::vector<uint8_t>& record);
    // Lets the server take what the client sent; false when it refused the bytes.
    bool Deliver();
};
