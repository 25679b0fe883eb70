/*
 * Stands in for the game's server within one process, turning catalogue definitions into
 * registered channels, connections and records. Registration comes first, since a connection needs
 * its channel; then the pipe operations are installed, and GamePeerConnect forges the key reply
 * that takes a connection past its handshake. Connections write into plain byte vectors, and
 * GamePeerLoopback carries those bytes from one end to the other when Play or Deliver is called.
 * The record functions share one layout: the id in the first four bytes, then the decoded fields
 * in definition order, little-endian.
 */
#include "GamePeer/GamePeer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <string>

#include "Base/Rtl/Str.h"
#include "Engine/Agent/AgMsg.h"
#include "MsgPeer/MsgPeer.h"
#include "Net/Msg/GameMsgCat.h"

namespace {

// Static storage keeps these tables valid after GamePeerRegisterMirror returns; registering again
// overwrites the entries in place.
MsgRecvDef s_mirror[GAME_MSG_MODULES][256];
static_assert(GAME_MSG_RECV_MAX_COUNT <= 256, "mirror storage");

// The socket is really a GamePeerPipe, cast by GamePeerConnect, so these operations must not meet
// a real socket. Writes append and report success; the bytes pile up until the reader empties the
// pipe.
bool PipeWrite(NtSockConn* socket, const void* data, uint32_t bytes) {
    auto* pipe = reinterpret_cast<GamePeerPipe*>(socket);
    const auto* p = static_cast<const uint8_t*>(data);
    pipe->bytes.insert(pipe->bytes.end(), p, p + bytes);
    return true;
}
void PipeNagle(NtSockConn*, bool) {}
// The pipe belongs to whoever declared it, so destroying a connection frees nothing here.
void PipeDestroy(NtSockConn*) {}
const MsgSocketOps s_pipeOps = {PipeWrite, PipeNagle, PipeDestroy};

// A small generator of its own, so that a seed gives the same record everywhere.
struct Gen {
    uint32_t state;
    // The low bits of such a generator repeat after short periods, so the high half is mixed into
    // them; callers that keep one byte depend on that.
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 16);
    }
};

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Fills codes[from, to) once; a group repeats the codes after it for every item.
void Fill(const uint32_t* cmds, uint32_t from, uint32_t to, Gen* gen, std::vector<uint8_t>* out) {
    // Carries the byte size from a length field to the array field after it, which does not look
    // at its own count.
    uint32_t varBytes = 0;
    for (uint32_t i = from; i < to; ++i) {
        const uint32_t code = cmds[i];
        const uint32_t count = MSG_FIELD_COUNT_GET(code);
        switch (MSG_FIELD_TYPE_GET(code)) {
            case MSG_FIELD_DWORD3:
                Put32(out, gen->Next());
                [[fallthrough]];
            case MSG_FIELD_DWORD2:
                Put32(out, gen->Next());
                [[fallthrough]];
            case MSG_FIELD_DWORD:
            case MSG_FIELD_DWORD_B:
                Put32(out, gen->Next());
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B:
                // The value stays within its width of count bytes but takes a whole word in the
                // record: a count of 2 masks with 0xFFFF. From 4 on the mask is skipped, since
                // shifting a 32-bit value by 32 is undefined.
                Put32(out, count >= 4 ? gen->Next() : gen->Next() & ((1u << (8 * count)) - 1));
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_B:
                for (uint32_t b = 0; b < count; ++b)
                    out->push_back(static_cast<uint8_t>(gen->Next()));
                break;
            case MSG_FIELD_VAR_LENGTH:
                Put32(out, count);
                // The index is the element size as a power of two: 10 elements with index 2 make
                // 40 bytes.
                varBytes = count << MSG_FIELD_INDEX_GET(code);
                break;
            case MSG_FIELD_VAR_BYTES:
            case MSG_FIELD_VAR_BYTES_B:
                for (uint32_t b = 0; b < varBytes; ++b)
                    out->push_back(static_cast<uint8_t>(gen->Next()));
                varBytes = 0;
                break;
            case MSG_FIELD_WSTRING:
                for (uint32_t c = 0; c + 1 < count; ++c) {
                    // Units run from 1 to 0xFFFE, so no zero ends the text before the terminator
                    // below.
                    const uint16_t unit = static_cast<uint16_t>(1 + gen->Next() % 0xFFFE);
                    out->push_back(static_cast<uint8_t>(unit));
                    out->push_back(static_cast<uint8_t>(unit >> 8));
                }
                out->push_back(0);
                out->push_back(0);
                break;
            case MSG_FIELD_GROUP:
                Put32(out, count);
                // Each item runs through the codes up to the end, nested groups included, so
                // nothing is left for this loop and it returns. A count of 3 over two DWORD codes
                // gives 4 + 3 * 8 = 28 bytes.
                for (uint32_t item = 0; item < count; ++item)
                    Fill(cmds, i + 1, to, gen, out);
                return;
            default:
                break;
        }
    }
}

}  // namespace

// The client's send definitions carry no handler, so each is copied into a receive entry with the
// one given.
void GamePeerRegisterMirror(MsgHandler handler) {
    for (uint32_t m = 0; m < GAME_MSG_MODULES; ++m) {
        const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[m];
        for (uint32_t i = 0; i < defs.sendCount; ++i)
            s_mirror[m][i] = {defs.send[i].cmds, defs.send[i].count, handler};
        MsgChannelRegister(GAME_PEER_CHANNEL, 0, defs.recv, defs.recvCount, s_mirror[m], defs.sendCount);
    }
}

void GamePeerUnregisterMirror() {
    MsgChannelUnregister(GAME_PEER_CHANNEL, 0);
}

const MsgSocketOps* GamePeerPipeOps() {
    return &s_pipeOps;
}

// Plays both sides of the key agreement. Since the seed is chosen here, the secret the connection
// derives can be computed again and used to wrap key. The pipe operations must already be
// installed, because creating the connection writes to the pipe.
MsgConnection* GamePeerConnect(GamePeerPipe* pipe, uint32_t channel, MsgConnCallback callback,
                               const uint8_t key[MSG_KEY_BYTES], void* param) {
    uint8_t seed[MSG_KEY_BYTES];
    // Fixed per channel, so runs repeat: the first byte is 0xDA on channel 0x80.
    for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
        seed[i] = static_cast<uint8_t>(0x5A ^ (i * 7) ^ channel);
    MsgConnection* mc = MsgConnCreate(reinterpret_cast<NtSockConn*>(pipe), channel, callback, MSG_KEY_BLOCK_BYTES,
                                      MsgPeerKeyBlock(), sizeof(seed), seed);
    if (!mc)
        return nullptr;
    // Left in the pipe, the public value would reach an end that is already past its handshake,
    // ahead of the first message. Anything the pipe held before goes too.
    pipe->bytes.clear();
    uint8_t keyBytes[MSG_KEY_BYTES];
    uint8_t publicValue[MSG_KEY_NUMBER_BYTES];
    uint32_t publicBytes;
    MsgKeyAgree(MsgPeerKeyBlock(), seed, keyBytes, publicValue, &publicBytes);
    uint8_t reply[MSGCONN_CONTROL_KEY_BYTES] = {MSGCONN_CONTROL_KEY, MSGCONN_CONTROL_KEY_BYTES};
    // The connection undoes this XOR with the same agreed bytes: key byte 0x12 under 0x34 travels
    // as 0x26.
    for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
        reply[2 + i] = key[i] ^ keyBytes[i];
    // param enters here, so the callback gets it before the caller holds the returned connection.
    MsgConnReceive(mc, reply, sizeof(reply), param);
    return mc;
}

std::vector<uint8_t> GamePeerFillRecord(const MsgSendDef& def, uint32_t seed) {
    std::vector<uint8_t> record;
    Put32(&record, def.cmds[0]);
    Gen gen{seed};
    Fill(def.cmds, 1, def.count, &gen, &record);
    return record;
}

// Searches the modules in order and returns the first match, a pointer into the catalogue's own
// table that the caller must not free.
const MsgSendDef* GamePeerFindDef(bool send, uint32_t id) {
    for (const GameMsgModuleDefs& defs : GAME_MSG_MODULE_DEFS) {
        const MsgSendDef* list = send ? defs.send : defs.recv;
        const uint32_t count = send ? defs.sendCount : defs.recvCount;
        for (uint32_t i = 0; i < count; ++i) {
            if (list[i].cmds[0] == id)
                return &list[i];
        }
    }
    return nullptr;
}

uint32_t GamePeerWord(const std::string& value) {
    uint32_t word;
    // A point, or the i or n of inf and nan, marks a float; an e does so only without a leading
    // 0x, after which it is a digit. So 1.5 gives 0x3FC00000 and 1e3 is 1000.0, but 0x1e is 30.
    if (value.find_first_of(".in") != std::string::npos ||
        (value.find_first_of("eE") != std::string::npos && value.find("0x") != 0)) {
        const float f = strtof(value.c_str(), nullptr);
        memcpy(&word, &f, 4);
    } else {
        // Parsing in 64 bits lets 4294967295 and -1 both end as 0xFFFFFFFF. Base 0 also reads a
        // leading 0 as octal, so 010 is 8.
        word = static_cast<uint32_t>(strtoll(value.c_str(), nullptr, 0));
    }
    return word;
}

std::vector<uint8_t> GamePeerWordRecord(const MsgSendDef& def, std::istream& in) {
    std::vector<uint8_t> record;
    Put32(&record, def.cmds[0]);
    uint32_t words = 0;
    for (uint32_t i = 1; i < def.count; ++i) {
        switch (MSG_FIELD_TYPE_GET(def.cmds[i])) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_DWORD_B:
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B:
                words += 1;
                break;
            case MSG_FIELD_DWORD2:
                words += 2;
                break;
            case MSG_FIELD_DWORD3:
                words += 3;
                break;
            default:
                return {};
        }
    }
    for (std::string value; in >> value;)
        Put32(&record, GamePeerWord(value));
    // Too few and too many values both fail here: a DWORD and a DWORD3 need 4 values, 20 bytes
    // with the id. An empty result cannot be mistaken for a message without fields, which still
    // has its 4 id bytes.
    if (record.size() != 4 * (1 + words))
        return {};
    return record;
}

std::vector<uint8_t> GamePeerFullRecord(const MsgSendDef& def, std::istream& in) {
    // Generated just for its length, then zeroed after the id. Array and group counts become zero
    // as well, so an array stays empty unless a word sets its count.
    std::vector<uint8_t> record = GamePeerFillRecord(def, def.cmds[0]);
    std::fill(record.begin() + 4, record.end(), 0);
    size_t at = 4;
    // Words go in from offset 4 in steps of 4, whatever the field types; those past the end are
    // dropped without an error.
    for (std::string word; in >> word && at + 4 <= record.size(); at += 4) {
        const uint32_t v = static_cast<uint32_t>(strtoul(word.c_str(), nullptr, 0));
        for (int i = 0; i < 4; ++i)
            record[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    return record;
}

namespace {
bool AcceptAll(void*, uint32_t) {
    return true;
}
}  // namespace

// The operations go in before the first connection writes. After a failure one end may still be
// open; Close releases it and skips the null one.
bool GamePeerLoopback::Open(const uint8_t key[MSG_KEY_BYTES]) {
    MsgConnSetSocketOps(GamePeerPipeOps());
    client = GamePeerConnect(&toServer, GAME_MSG_CHANNEL, AcceptAll, key, nullptr);
    server = GamePeerConnect(&toClient, GAME_PEER_CHANNEL, AcceptAll, key, nullptr);
    return client && server;
}

// The connections go first, while the pipe operations are still installed. Nulling the pointers
// makes a second Close destroy nothing.
void GamePeerLoopback::Close() {
    if (client)
        MsgConnDestroy(client, false, 0);
    if (server)
        MsgConnDestroy(server, false, 0);
    client = server = nullptr;
    MsgConnSetSocketOps(nullptr);
}

bool GamePeerLoopback::Play(const std::vector<uint8_t>& record) {
    MsgConnSend(server, static_cast<uint32_t>(record.size()), record.data());
    // Sending may leave bytes buffered, and the swap below would then miss them.
    MsgConnFlushIfPending(server);
    std::vector<uint8_t> wire;
    // Emptying the pipe before the client reads means a later Play does not deliver these bytes
    // again, even after a refusal.
    wire.swap(toClient.bytes);
    return MsgConnReceive(client, wire.data(), static_cast<uint32_t>(wire.size()), nullptr);
}

bool GamePeerLoopback::Deliver() {
    MsgConnFlushIfPending(client);
    std::vector<uint8_t> wire;
    wire.swap(toServer.bytes);
    // Having nothing to deliver counts as success.
    return wire.empty() || MsgConnReceive(server, wire.data(), static_cast<uint32_t>(wire.size()), nullptr);
}

void GamePeerRegisterAgentChannel() {
    uint32_t count = 0;
    const AgMsgHandler* agent = AgMsgGetHandlers(&count);
    std::vector<GameMsgHandler> handlers;
    for (uint32_t i = 0; i < count; ++i)
        handlers.push_back({agent[i].id, agent[i].handler});
    GameMsgRegister(GAME_MSG_AGENT, handlers.data(), count);
}

std::string GamePeerFormatFields(const MsgSendDef& def, const uint8_t* record) {
    // Reads a little-endian value of up to 4 bytes at any offset, aligned or not.
    auto get = [&](uint32_t at, uint32_t bytes) {
        uint32_t v = 0;
        for (uint32_t b = 0; b < bytes; ++b)
            v |= static_cast<uint32_t>(record[at + b]) << (8 * b);
        return v;
    };
    std::string line = "fields " + std::to_string(def.cmds[0]);
    uint32_t at = 4, count = 0, elementBytes = 4;
    for (uint32_t i = 1; i < def.count; ++i) {
        const uint32_t code = def.cmds[i];
        const uint32_t n = MSG_FIELD_COUNT_GET(code);
        switch (MSG_FIELD_TYPE_GET(code)) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_DWORD_B:
            case MSG_FIELD_DWORD2:
            case MSG_FIELD_DWORD3:
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B: {
                const uint32_t type = MSG_FIELD_TYPE_GET(code);
                // An integer field takes a full word here even when its width is smaller, matching
                // what Fill writes.
                const uint32_t words = type == MSG_FIELD_DWORD2 ? 2 : type == MSG_FIELD_DWORD3 ? 3 : 1;
                // Separate appends here and below: gcc 12 at -O2 takes `" " + std::string&&`
                // for an overlapping copy (-Wrestrict, a false positive in the standard header).
                for (uint32_t w = 0; w < words; ++w, at += 4) {
                    line += ' ';
                    line += std::to_string(get(at, 4));
                }
                break;
            }
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_B: {
                static const char HEX[] = "0123456789abcdef";
                line += " ";
                for (uint32_t b = 0; b < n; ++b, ++at)
                    line += {HEX[record[at] >> 4], HEX[record[at] & 15]};
                break;
            }
            case MSG_FIELD_VAR_LENGTH:
                count = get(at, 4);
                elementBytes = 1u << MSG_FIELD_INDEX_GET(code);
                at += 4;
                break;
            case MSG_FIELD_VAR_BYTES:
            case MSG_FIELD_VAR_BYTES_B: {
                // The decoded area is as large as the array's largest count.
                const uint32_t area = MSG_FIELD_COUNT_GET(def.cmds[i - 1]) * elementBytes;
                line += " [";
                // Stops at the area's end even when the count claims more. With at most 8 elements
                // of 2 bytes the area is 16 bytes: a count of 3 prints three values, yet the
                // offset moves on by 16.
                for (uint32_t e = 0; e < count && e * elementBytes < area; ++e) {
                    if (e)
                        line += ' ';
                    line += std::to_string(get(at + e * elementBytes, elementBytes));
                }
                line += "]";
                at += area;
                break;
            }
            case MSG_FIELD_WSTRING: {
                std::u16string text;
                // The text ends at its first zero unit or at its full size, but the offset below
                // skips the whole field.
                for (uint32_t c = 0; c < n && get(at + 2 * c, 2); ++c)
                    text += static_cast<char16_t>(get(at + 2 * c, 2));
                std::string utf8(StrUtf8Bytes(text.c_str(), static_cast<uint32_t>(text.size())), '\0');
                utf8.resize(StrToUtf8(utf8.data(), text.c_str(), static_cast<uint32_t>(utf8.size())));
                line += " '" + utf8 + "'";
                at += 2 * n;
                break;
            }
            default:
                // Drops what was formatted so far, so callers see a full line or none.
                return {};
        }
    }
    return line;
}
