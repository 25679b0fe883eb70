#include "KsGameServer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "Base/Os/Exe/ExeAddr.h"
#include "GamePeer/GamePeer.h"
#include "Base/Crypt/SecretBuf.h"
#include "MsgPeer/MsgPeer.h"
#include "Net/Msg/GameMsgDefs.h"

namespace {

struct Options {
    bool refuse = false;
    uint32_t refuseCode = 0;
    std::vector<std::string> script;
    FILE* log = nullptr;
};
Options g_game;
uint16_t s_ownPort = 0;  // where this server listens, for the redirect step

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    if (!g_game.log)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(g_game.log, format, args);
    va_end(args);
    fputc('\n', g_game.log);
    fflush(g_game.log);
}

uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A received record logged field by field ("fields <id> ..." as GamePeerFormatFields
// writes it), so that tests check what a request carried.
void LogFields(uint32_t id, const uint8_t* record) {
    const MsgSendDef* def = GamePeerFindDef(true, id);
    if (!def)
        return;
    std::string line = GamePeerFormatFields(*def, record);
    if (!line.empty())
        Log("%s", line.c_str());
}

// The server-side connections of the game mode write into pipes; the other services'
// connections keep the operations installed before.
std::set<const void*> s_pipes;
const MsgSocketOps* s_others;
bool DispatchWrite(NtSockConn* socket, const void* data, uint32_t bytes) {
    return (s_pipes.count(socket) ? GamePeerPipeOps() : s_others)->write(socket, data, bytes);
}
void DispatchNagle(NtSockConn* socket, bool on) {
    (s_pipes.count(socket) ? GamePeerPipeOps() : s_others)->setNagle(socket, on);
}
void DispatchDestroy(NtSockConn* socket) {
    (s_pipes.count(socket) ? GamePeerPipeOps() : s_others)->destroy(socket);
}
const MsgSocketOps s_dispatch = {DispatchWrite, DispatchNagle, DispatchDestroy};

// A message the client receives that is its id alone (trade 6).
constexpr uint32_t GAME_MSG_ID_ALONE = 6;

// Chat: the client says a line (100: agent, text), and the district hears it as a coded
// line (92) followed by its speaker and channel (93).
constexpr uint32_t GAME_MSG_SAY = 100, GAME_MSG_CHAT_TEXT = 92, GAME_MSG_CHAT_FROM_PLAYER = 93;
constexpr uint32_t SAY_TEXT_UNITS = 138, CHAT_TEXT_UNITS = 122, CHAT_SPEAKER_TEXT = 1864;

// The channel of a said line's first character, as the client's chat tabs designate them;
// 0xFF for lines that reach no channel of the district (whispers, commands).
uint32_t ChatChannel(uint16_t designator) {
    switch (designator) {
        case '!': return 3;    // everyone in the district
        case '@': return 9;    // the guild
        case '#': return 11;   // the party
        case '$': return 12;   // trade
        case '%': return 0;    // the alliance
        default: return 0xFF;  // '"' whispers, '/' commands
    }
}

// The records that bring a said line back: the coded string "speaker: text" (text 1864 with
// the player as the reference its name stands for and the text as a literal), then player
// and channel.
std::vector<std::vector<uint8_t>> ChatLine(uint32_t player, const uint8_t* say) {
    std::vector<uint16_t> units;
    for (uint32_t i = 0; i < SAY_TEXT_UNITS; ++i) {
        const uint16_t unit = static_cast<uint16_t>(say[8 + 2 * i] | say[9 + 2 * i] << 8);
        if (!unit)
            break;
        units.push_back(unit);
    }
    if (units.size() < 2 || ChatChannel(units[0]) == 0xFF)
        return {};
    // The string's id, the first parameter a player reference (its value's digits in base
    // 0x7F00, all but the last marked), the second a literal ended by its terminator, and the
    // string's end.
    std::vector<uint16_t> coded = {0x100 + CHAT_SPEAKER_TEXT, 0x100 + 13};
    std::vector<uint16_t> digits;
    for (uint32_t v = player; digits.empty() || v; v /= 0x7F00)
        digits.insert(digits.begin(), static_cast<uint16_t>(0x100 + v % 0x7F00));
    for (size_t i = 0; i + 1 < digits.size(); ++i)
        digits[i] |= 0x8000;
    coded.insert(coded.end(), digits.begin(), digits.end());
    coded.push_back(0x100 + 8);
    for (size_t i = 1; i < units.size() && coded.size() < CHAT_TEXT_UNITS - 2; ++i)
        coded.push_back(units[i] < 10 ? u' ' : units[i]);
    coded.insert(coded.end(), {1, 0});
    std::ostringstream words;
    for (size_t i = 0; i < coded.size(); i += 2)
        words << (coded[i] | (i + 1 < coded.size() ? uint32_t{coded[i + 1]} << 16 : 0)) << ' ';
    std::istringstream text(words.str()), from(std::to_string(player) + ' ' + std::to_string(ChatChannel(units[0])));
    const MsgSendDef* textDef = GamePeerFindDef(false, GAME_MSG_CHAT_TEXT);
    const MsgSendDef* fromDef = GamePeerFindDef(false, GAME_MSG_CHAT_FROM_PLAYER);
    if (!textDef || !fromDef)
        return {};
    return {GamePeerFullRecord(*textDef, text), GamePeerWordRecord(*fromDef, from)};
}

bool Accept(void*, uint32_t) {
    return true;
}

}  // namespace

struct GameServerConn {
    bool opened = false;
    bool silent = false;
    bool refused = false;
    MsgConnection* mc = nullptr;
    GamePeerPipe pipe;
    size_t step = 0;
    uint8_t guid[2][16] = {};
    bool report[2] = {};
    bool left = false;
    bool dropping = false;  // closes once what was sent before went out
    std::map<uint32_t, uint32_t> received;  // client messages by id
    std::map<uint32_t, uint32_t> expected;  // of those, the ones expect steps consumed
    uint32_t chatPlayer = 0;                // the player whose chat comes back (0: none)
    std::vector<std::vector<uint8_t>> answers;  // records the client's messages called for

    // Sends the record and moves what the connection wrote to out.
    void Send(const std::vector<uint8_t>& record) {
        MsgConnSend(mc, static_cast<uint32_t>(record.size()), record.data());
    }
    // Runs script steps until one waits or the connection is to end.
    bool Play();
};

namespace {

bool OnClient(const void* record, void* param) {
    auto* c = static_cast<GameServerConn*>(param);
    const auto* r = static_cast<const uint8_t*>(record);
    const uint32_t id = Get32(r);
    ++c->received[id];
    if (id == GAME_CMD_SEND_SYSTEM_REPORT || id == GAME_CMD_SEND_CLIENT_REPORT) {
        const int which = id == GAME_CMD_SEND_CLIENT_REPORT;
        static const uint8_t zero[16] = {};
        // A report names its process by a GUID that is not zero and the same in both;
        // a second report of a kind is a client that reports more than once.
        bool ok = !c->report[which] && memcmp(r + 4, zero, 16) != 0;
        memcpy(c->guid[which], r + 4, 16);
        c->report[which] = true;
        if (c->report[0] && c->report[1])
            ok = ok && memcmp(c->guid[0], c->guid[1], 16) == 0;
        Log("report %u %s", id, ok ? "ok" : "bad");
    } else if (id == GAME_CMD_SEND_FRAME_TIME) {
        Log("frame-time %u %u", Get32(r + 4), Get32(r + 8));
    } else if (id == GAME_CMD_SEND_LEAVE) {
        c->left = true;
        Log("leave");
    } else {
        Log("msg %u", id);
        LogFields(id, r);
        // A district's server sends a said line to everyone there, the speaker too.
        if (id == GAME_MSG_SAY && c->chatPlayer)
            for (std::vector<uint8_t>& record : ChatLine(c->chatPlayer, r))
                c->answers.push_back(std::move(record));
    }
    return true;
}

}  // namespace

bool GameServerConn::Play() {
    while (step < g_game.script.size() && !silent && !dropping) {
        std::istringstream in(g_game.script[step]);
        std::string what;
        in >> what;
        if (what == "reports" && !(report[0] && report[1]))
            return true;
        if ((what == "leave" && !left) || what == "next")
            return true;
        if (what == "expect") {
            uint32_t id = 0;
            in >> id;
            if (received[id] <= expected[id])
                return true;
            ++expected[id];
            ++step;
            continue;
        }
        ++step;
        uint32_t a = 0, b = 0;
        std::vector<uint8_t> record;
        if (what == "probe") {
            Put32(&record, GAME_CMD_RECV_FRAME_PROBE);
        } else if (what == "latency" || what == "error") {
            in >> a;
            Put32(&record, what == "latency" ? GAME_CMD_RECV_LATENCY : GAME_CMD_RECV_ERROR);
            Put32(&record, a);
        } else if (what == "complete") {
            in >> a >> b;
            Put32(&record, GAME_CMD_RECV_TRANS_COMPLETE);
            Put32(&record, a);
            Put32(&record, b);
        } else if (what == "texts") {
            std::string texts;
            in >> a >> b;
            std::getline(in >> std::ws, texts);
            const size_t bar = texts.find('|');
            const std::string text[2] = {texts.substr(0, bar), bar == std::string::npos ? "" : texts.substr(bar + 1)};
            Put32(&record, GAME_CMD_RECV_TEXTS);
            Put32(&record, a);
            Put32(&record, b);
            for (const std::string& t : text) {
                const size_t at = record.size();
                record.resize(at + 2 * 256, 0);
                for (size_t i = 0; i < t.size() && i < 255; ++i)
                    record[at + 2 * i] = static_cast<uint8_t>(t[i]);
            }
        } else if (what == "msg") {
            in >> a;
            const MsgSendDef* def = GamePeerFindDef(false, a);
            if (!def)
                continue;
            in >> std::ws;
            if (in.eof()) {
                record = GamePeerFillRecord(*def, a);
            } else if (record = GamePeerWordRecord(*def, in); record.empty()) {
                Log("bad script %u", a);
                continue;
            }
        } else if (what == "words") {
            in >> a;
            const MsgSendDef* def = GamePeerFindDef(false, a);
            if (!def)
                continue;
            record = GamePeerFullRecord(*def, in);
        } else if (what == "redirect") {
            // The client sent to a map of this same server (420): its address on
            // loopback, the game type, no district region (-3), the map, no kind flag and
            // no transfer key.
            in >> a >> b;
            const MsgSendDef* def = GamePeerFindDef(false, 420);
            if (!def)
                continue;
            NetAddress own{};
            ExeAddrFromString(&own, u"127.0.0.1", s_ownPort);
            ExeAddrSetPort(s_ownPort, &own);
            uint32_t address[6];
            static_assert(sizeof(address) == sizeof(own));
            memcpy(address, &own, sizeof(address));
            std::ostringstream words;
            for (const uint32_t w : address)
                words << w << ' ';
            words << a << ' ' << static_cast<uint32_t>(-3) << ' ' << b << " 0 0";
            std::istringstream fields(words.str());
            record = GamePeerFullRecord(*def, fields);
        } else if (what == "unknown") {
            // An id without a definition: a defined id alone (2 bytes on the wire, no
            // batch bit), its ciphertext changed to the other id's; the cipher has no
            // integrity check.
            in >> a;
            MsgConnFlushIfPending(mc);
            const size_t at = pipe.bytes.size();
            const uint32_t alone = GAME_MSG_ID_ALONE;
            MsgConnSend(mc, 4 | MSGCONN_NEW_BATCH, &alone);
            MsgConnFlush(mc);
            pipe.bytes[at] ^= static_cast<uint8_t>(GAME_MSG_ID_ALONE ^ (a & 0xFF));
            pipe.bytes[at + 1] ^= static_cast<uint8_t>(a >> 8);
        } else if (what == "drop") {
            Log("drop");
            dropping = true;
            return true;
        } else if (what == "silence") {
            silent = true;
        } else if (what == "chat") {
            in >> chatPlayer;
        }
        if (!record.empty())
            Send(record);
    }
    return true;
}

int GameServerParse(int argc, char** argv, int i) {
    const std::string a = argv[i];
    if (i + 1 >= argc)
        return 0;
    if (a == "--game-refuse") {
        g_game.refuse = true;
        g_game.refuseCode = static_cast<uint32_t>(strtoul(argv[i + 1], nullptr, 0));
    } else if (a == "--game-script") {
        std::istringstream in(argv[i + 1]);
        std::string step;
        while (std::getline(in, step, ';'))
            g_game.script.push_back(step);
    } else if (a == "--game-script-file") {
        std::ifstream in(argv[i + 1]);
        for (std::string line; std::getline(in, line);) {
            line = line.substr(0, line.find('#'));
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                g_game.script.push_back(line);
        }
    } else if (a == "--game-log") {
        g_game.log = fopen(argv[i + 1], "w");
    } else {
        return 0;
    }
    return 2;
}

void GameServerSetOwnPort(uint16_t port) {
    s_ownPort = port;
}

void GameServerStart() {
    GamePeerRegisterMirror(OnClient);
    s_others = MsgConnGetSocketOps();
    MsgConnSetSocketOps(&s_dispatch);
}

GameServerConn* GameServerOpen() {
    auto* conn = new GameServerConn;
    // The connection plays its own part of the script: the one after as many "next" steps
    // as connections opened before it, or the last part.
    static uint32_t s_opened;
    uint32_t parts = 0;
    for (size_t i = 0; i < g_game.script.size() && parts < s_opened; ++i) {
        std::istringstream in(g_game.script[i]);
        std::string what;
        in >> what;
        if (what == "next") {
            ++parts;
            conn->step = i + 1;
        }
    }
    ++s_opened;
    s_pipes.insert(&conn->pipe);
    return conn;
}

void GameServerClose(GameServerConn* conn) {
    if (conn->mc)
        MsgConnDestroy(conn->mc, false, 0);
    s_pipes.erase(&conn->pipe);
    delete conn;
}

bool GameServerTake(GameServerConn* c, std::vector<uint8_t>* in, std::vector<uint8_t>* out) {
    if (c->silent || c->refused || c->dropping) {
        in->clear();
        return true;
    }
    if (!c->opened) {
        if (in->size() < GAME_SERVER_CONNECT_BYTES)
            return true;
        const uint8_t* b = in->data();
        // {0, 5, u16 12, build id, program id 1}, then the game-connect values and ids.
        if (b[0] != 0 || b[1] != GAME_SERVER_PROTOCOL || b[2] != 12 || b[3] != 0 || Get32(b + 8) != 1)
            return false;
        Log("block %u %u %u %u %u", Get32(b + 12), Get32(b + 16), Get32(b + 20), Get32(b + 56), Get32(b + 60));
        in->erase(in->begin(), in->begin() + GAME_SERVER_CONNECT_BYTES);
        c->opened = true;
    }
    if (!c->mc) {
        // The client's public value: {0, length, value}, taken whole.
        if (in->size() < 2 || in->size() < (*in)[1])
            return true;
        const size_t length = (*in)[1];
        if (g_game.refuse) {
            const uint8_t refuse[] = {MSGCONN_CONTROL_REFUSE,
                                      MSGCONN_CONTROL_REFUSE_MIN_BYTES,
                                      static_cast<uint8_t>(g_game.refuseCode),
                                      static_cast<uint8_t>(g_game.refuseCode >> 8),
                                      static_cast<uint8_t>(g_game.refuseCode >> 16),
                                      static_cast<uint8_t>(g_game.refuseCode >> 24)};
            out->insert(out->end(), refuse, refuse + sizeof(refuse));
            Log("refused %u", g_game.refuseCode);
            c->refused = true;
            in->clear();
            return true;
        }
        CSecretBuf key(MSG_KEY_BYTES);
        std::vector<uint8_t> reply;
        if (!MsgPeerKeyReply(in->data(), static_cast<uint32_t>(length), key.Data(), &reply))
            return false;
        in->erase(in->begin(), in->begin() + static_cast<long>(length));
        out->insert(out->end(), reply.begin(), reply.end());
        c->mc = GamePeerConnect(&c->pipe, GAME_PEER_CHANNEL, Accept, key.Data(), c);
        if (!c->mc)
            return false;
        Log("keyed");
    }
    bool alive = true;
    if (!in->empty()) {
        if (!MsgConnReceive(c->mc, in->data(), static_cast<uint32_t>(in->size()), c)) {
            Log("bad input");
            alive = false;
        }
        in->clear();
    }
    for (const std::vector<uint8_t>& record : c->answers)
        c->Send(record);
    c->answers.clear();
    alive = alive && c->Play();
    if (c->mc)
        MsgConnFlushIfPending(c->mc);
    out->insert(out->end(), c->pipe.bytes.begin(), c->pipe.bytes.end());
    c->pipe.bytes.clear();
    return alive;
}

bool GameServerEnds(const GameServerConn* conn) {
    return conn->dropping;
}
