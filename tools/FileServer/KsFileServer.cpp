// A file server for tests and development, on loopback: speaks the client's file-server
// protocol (Net/FileCli/FcWire.h) to any number of connections, one thread, poll().
//
//   KsFileServer [--port N] [--content DIR] [--program ID] [--depend ID [--table FILE]] [--value V]
//                [--rate BYTES_PER_S] [--greeting-delay MS | --greeting-hold]
//                [--mode MODE] [--after N] [--address A] [--log FILE] [--msg-mode MODE]
//
// Prints "port N" once it listens (N is free when --port is 0 or absent). Files are the
// files of DIR named by their decimal file id; a request that names a delta file id the
// server also holds is answered as a delta against it. With --table, the dependency
// table (file id --depend) is built from FILE, one record a line: "file-id base-id
// dependency-base-ids...". Each file goes out as a header
// (file id, size, compressed size, CRC-32 of the content continued over the file id) and
// data packets, paced by the client's window and acknowledgements. --greeting-hold keeps
// every greeting back until the process gets SIGUSR1. Misbehaviour modes: bad-id,
// oversize, short-greeting, data-without-header, second-header, unrequested-file,
// corrupt-data, silence, drop-after (closes after --after bytes of file data); and the
// hostile modes of KsHostile.h.
// --log writes a line per client packet: "<type> <length> <first u32> <second u32>", and
// after a request one line per file asked for: "103 <file id> <delta file id> 0".
// Connections are told apart by their opening bytes (IoSocketMatchProtocol), so other
// services share the port: one that opens with the message peer's header
// (tools/MsgPeer) talks to the test message peer, in the mode --msg-mode names (echo,
// split, refuse, garbage, unknown), or with --auth SCRIPT to the authentication service
// (KsAuthServer.h); one that opens with the game protocol's header is the test game
// server (KsGameServer.h, options --game-*).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Product.h"
#include "MsgPeer/MsgPeer.h"
#include "Net/FileCli/FcWire.h"
#include "KsAuthServer.h"
#include "KsGameServer.h"
#include "KsHostile.h"

namespace {

struct Options {
    uint16_t port = 0;
    std::string content = ".";
    uint32_t programId = 1;
    uint32_t dependId = 0;
    uint32_t value = 0;
    uint64_t rate = 0;  // bytes per second, 0: no limit
    int64_t greetingDelayMs = 0;
    bool greetingHold = false;
    std::string mode;
    std::string table;  // the description the dependency table is built from
    uint64_t after = 0;
    std::string address = "127.0.0.1";
    FILE* log = nullptr;
    MsgPeerMode msgMode = MSGPEER_ECHO;
};

struct Outgoing {
    uint32_t fileId;
    std::vector<uint8_t> data;  // compressed
    uint32_t outputBytes;
    uint32_t crc;
    uint32_t sent;
    bool headerSent;
};

struct Conn {
    int fd;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    bool opened = false;
    bool greeted = false;
    int64_t greetAt = 0;
    uint8_t id = FC_FIRST_ID;  // the id of the client's latest packet
    uint32_t window = 16384;
    uint64_t inFlight = 0;  // data bytes sent and not acknowledged
    uint64_t dataSent = 0;
    std::deque<Outgoing> queue;
    uint32_t lastSent = 0;  // the last file sent whole
    bool closeAfterFlush = false;
    HostileConn hostile;
    bool identified = false;
    std::unique_ptr<CMsgPeer> peer;
    std::unique_ptr<CAuthConn> auth;
    std::deque<std::pair<int64_t, std::vector<uint8_t>>> later;  // peer pieces held back
    GameServerConn* game = nullptr;
    ~Conn() {
        if (game)
            GameServerClose(game);
    }
};

Options g_opt;
volatile sig_atomic_t g_release = 0;

int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

bool Mode(const char* name) {
    return g_opt.mode == name;
}

void Packet(Conn& c, uint8_t type, const void* payload, uint32_t bytes, uint32_t length = 0) {
    uint8_t header[FC_PACKET_HEADER_BYTES];
    FcPutHeader(header, c.id, type, length ? length : FC_PACKET_HEADER_BYTES + bytes);
    c.out.insert(c.out.end(), header, header + FC_PACKET_HEADER_BYTES);
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    c.out.insert(c.out.end(), p, p + bytes);
}

// The dependency table: a leading 0, then {file id, base id, dependencies, 0} per line.
bool BuildTable(std::vector<uint8_t>* data) {
    std::ifstream in(g_opt.table);
    if (!in)
        return false;
    auto put = [data](uint32_t value) {
        const size_t at = data->size();
        data->resize(at + 4);
        FcPut32(data->data() + at, value);
    };
    data->clear();
    put(0);
    std::string line;
    while (std::getline(in, line)) {
        const char* p = line.c_str();
        char* end;
        bool any = false;
        for (unsigned long v = strtoul(p, &end, 0); end != p; v = strtoul(p, &end, 0)) {
            put(static_cast<uint32_t>(v));
            p = end;
            any = true;
        }
        if (any)
            put(0);
    }
    return true;
}

bool ReadFile(uint32_t fileId, std::vector<uint8_t>* data) {
    if (fileId && fileId == g_opt.dependId && !g_opt.table.empty())
        return BuildTable(data);
    std::ifstream in(g_opt.content + "/" + std::to_string(fileId), std::ios::binary);
    if (!in)
        return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !data->empty();
}

// Queues the content of fileId; unrequested-file announces it under another id.
void QueueFile(Conn& c, uint32_t fileId, uint32_t deltaFileId) {
    std::vector<uint8_t> content;
    if (!ReadFile(fileId, &content))
        return;
    std::vector<uint8_t> old;
    if (deltaFileId)
        ReadFile(deltaFileId, &old);
    Outgoing o{};
    o.fileId = Mode("unrequested-file") ? fileId + 1 : fileId;
    o.outputBytes = static_cast<uint32_t>(content.size());
    uint8_t idBytes[4];
    FcPut32(idBytes, fileId);
    o.crc = CrcCompute(CrcCompute(0, content.data(), content.size()), idBytes, 4);
    o.data.resize(content.size());
    uint32_t compressed = 0;
    CmpCompress(o.data.data(), &compressed, content.data(), o.outputBytes, old.empty() ? nullptr : old.data(),
                static_cast<uint32_t>(old.size()), 0);
    o.data.resize(compressed);
    if (Mode("corrupt-data"))
        o.data[o.data.size() / 2] ^= 0x5A;
    c.queue.push_back(std::move(o));
}

void Greet(Conn& c) {
    c.greeted = true;
    if (Mode("silence"))
        return;
    uint8_t payload[FC_GREETING_BYTES - FC_PACKET_HEADER_BYTES] = {};
    FcPut32(payload + FC_GREETING_VALUE_AT - 4, g_opt.value);
    FcPut32(payload + FC_GREETING_DEPEND_AT - 4, g_opt.dependId);
    FcPut32(payload + FC_GREETING_PROGRAM_AT - 4, g_opt.programId);
    if (Mode("bad-id"))
        c.id = static_cast<uint8_t>(c.id + 2);
    uint32_t bytes = sizeof(payload);
    if (Mode("short-greeting"))
        --bytes;
    const size_t at = c.out.size();
    Packet(c, FC_MSG_GREETING, payload, bytes, Mode("oversize") ? FC_PACKET_MAX_BYTES + 1 : 0);
    HostileGreeting(g_opt.mode, &c.out, at);
}

// The procedures of the protocols on this port; they only name the protocol matched.
int FileProtocol(NtSockConn*, uint32_t, void*, void**) {
    return 0;
}
int MsgProtocol(NtSockConn*, uint32_t, void*, void**) {
    return 0;
}
int GameProtocol(NtSockConn*, uint32_t, void*, void**) {
    return 0;
}

// Tells the protocol from the opening bytes; false ends the connection.
bool Identify(Conn& c) {
    if (c.in.empty() || (c.in[0] == 0 && c.in.size() < MSGPEER_CONNECT_BYTES))
        return true;  // wait for the whole header
    uint32_t used, type, value;
    uint8_t protocol;
    const IoProtocolNotifyProc proc =
        IoSocketMatchProtocol(c.in.data(), static_cast<uint32_t>(c.in.size()), &used, &protocol, &type, &value);
    if (proc == MsgProtocol) {
        c.in.erase(c.in.begin(), c.in.begin() + MSGPEER_CONNECT_BYTES);
        if (AuthServerEnabled())
            c.auth = std::make_unique<CAuthConn>();
        else
            c.peer = std::make_unique<CMsgPeer>(g_opt.msgMode, false);
    } else if (proc == GameProtocol) {
        c.game = GameServerOpen();  // it reads the whole connect block itself
    } else if (proc != FileProtocol) {
        return false;
    }
    c.identified = true;
    return true;
}

// The message peer's answers: the first piece now, each further one 20 ms later, so
// that the client receives them apart.
bool TakePeer(Conn& c) {
    std::vector<std::vector<uint8_t>> pieces;
    const bool ok = c.peer->Receive(c.in.data(), c.in.size(), &pieces);
    c.in.clear();
    for (auto& piece : pieces) {
        if (c.out.empty() && c.later.empty())
            c.out = std::move(piece);
        else
            c.later.emplace_back(NowMs() + 20 * static_cast<int64_t>(c.later.size() + 1), std::move(piece));
    }
    return ok;
}

// Handles the client's whole packets; false ends the connection.
bool Take(Conn& c) {
    if (!c.identified) {
        if (!Identify(c))
            return false;
        if (!c.identified)
            return true;  // the opening bytes are not all here yet
    }
    if (c.peer)
        return TakePeer(c);
    if (c.auth) {
        const bool ok = c.auth->Take(c.in.data(), c.in.size(), NowMs());
        c.in.clear();
        return ok;
    }
    if (c.game) {
        const bool ok = GameServerTake(c.game, &c.in, &c.out);
        c.closeAfterFlush = GameServerEnds(c.game);
        return ok;
    }
    if (!c.opened) {
        if (c.in.size() < FC_CONNECT_DATA_BYTES)
            return true;
        if (c.in[0] != FC_PROTOCOL_BYTE || c.in[6] != FC_MSG_OPENING)
            return false;
        c.in.erase(c.in.begin(), c.in.begin() + FC_CONNECT_DATA_BYTES);
        c.opened = true;
        c.greetAt = NowMs() + g_opt.greetingDelayMs;
    }
    while (c.in.size() >= FC_PACKET_HEADER_BYTES) {
        const uint32_t length = c.in[2] | c.in[3] << 8;
        if (length < FC_PACKET_HEADER_BYTES)
            return false;
        if (c.in.size() < length)
            break;
        const uint8_t* p = c.in.data() + FC_PACKET_HEADER_BYTES;
        c.id = c.in[0];
        if (g_opt.log) {
            fprintf(g_opt.log, "%u %u %u %u\n", c.in[1], length, length >= 8 ? FcGet32(p) : 0,
                    length >= 12 ? FcGet32(p + 4) : 0);
            fflush(g_opt.log);
        }
        switch (c.in[1]) {
            case FC_MSG_REQUEST:
                for (uint32_t at = 0; at + 8 <= length - FC_PACKET_HEADER_BYTES; at += 8) {
                    if (g_opt.log) {
                        fprintf(g_opt.log, "103 %u %u 0\n", FcGet32(p + at), FcGet32(p + at + 4));
                        fflush(g_opt.log);
                    }
                    QueueFile(c, FcGet32(p + at), FcGet32(p + at + 4));
                }
                break;
            case FC_MSG_ACK: {
                const uint32_t acked = FcGet32(p);
                c.inFlight = acked > c.inFlight ? 0 : c.inFlight - acked;
                break;
            }
            case FC_MSG_WINDOW:
                c.window = FcGet32(p + 4);
                break;
            case FC_MSG_CANCEL: {
                // The file under way is finished; the answer names it (or the last file
                // sent whole when none is), and everything after it is dropped.
                uint8_t answer[4];
                const bool underWay = !c.queue.empty() && c.queue.front().headerSent;
                FcPut32(answer, underWay ? c.queue.front().fileId : c.lastSent);
                c.queue.erase(c.queue.begin() + (underWay ? 1 : 0), c.queue.end());
                Packet(c, FC_MSG_CANCEL, answer, 4);
                break;
            }
            default:
                break;  // keep-alive and the rest
        }
        c.in.erase(c.in.begin(), c.in.begin() + length);
    }
    return true;
}

// Puts file data out as the window, the rate and the mode allow.
void Pump(Conn& c, int64_t start, uint64_t* totalSent) {
    while (!c.queue.empty() && c.inFlight < c.window && !c.closeAfterFlush) {
        if (g_opt.rate && static_cast<int64_t>(*totalSent * 1000 / g_opt.rate) > NowMs() - start)
            return;
        Outgoing& o = c.queue.front();
        if (!o.headerSent && !Mode("data-without-header")) {
            uint8_t header[16];
            FcPut32(header, o.fileId);
            FcPut32(header + 4, o.outputBytes);
            FcPut32(header + 8, static_cast<uint32_t>(o.data.size()));
            FcPut32(header + 12, o.crc);
            HostileFileHeader(g_opt.mode, header);
            Packet(c, FC_MSG_FILE_HEADER, header, 16);
            if (Mode("second-header"))
                Packet(c, FC_MSG_FILE_HEADER, header, 16);
        }
        o.headerSent = true;
        uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(o.data.size()) - o.sent,
                                        FC_PACKET_SHORT_MAX_BYTES - FC_PACKET_HEADER_BYTES);
        if (Mode("drop-after") && c.dataSent + n >= g_opt.after) {
            n = static_cast<uint32_t>(g_opt.after - c.dataSent);
            c.closeAfterFlush = true;
        }
        Packet(c, FC_MSG_FILE_DATA, o.data.data() + o.sent, n);
        o.sent += n;
        c.inFlight += n;
        c.dataSent += n;
        *totalSent += n;
        if (o.sent == o.data.size()) {
            HostileFileSent(&c.hostile);
            c.lastSent = o.fileId;
            c.queue.pop_front();
        }
    }
}

void OnSignal(int) {
    g_release = 1;
}

bool ParseArgs(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port")
            g_opt.port = static_cast<uint16_t>(strtoul(next(), nullptr, 0));
        else if (a == "--content")
            g_opt.content = next();
        else if (a == "--program")
            g_opt.programId = static_cast<uint32_t>(strtoul(next(), nullptr, 0));
        else if (a == "--depend")
            g_opt.dependId = static_cast<uint32_t>(strtoul(next(), nullptr, 0));
        else if (a == "--table")
            g_opt.table = next();
        else if (a == "--value")
            g_opt.value = static_cast<uint32_t>(strtoul(next(), nullptr, 0));
        else if (a == "--rate")
            g_opt.rate = strtoull(next(), nullptr, 0);
        else if (a == "--greeting-delay")
            g_opt.greetingDelayMs = strtoll(next(), nullptr, 0);
        else if (a == "--greeting-hold")
            g_opt.greetingHold = true;
        else if (a == "--mode")
            g_opt.mode = next();
        else if (a == "--after")
            g_opt.after = strtoull(next(), nullptr, 0);
        else if (a == "--address")
            g_opt.address = next();
        else if (a == "--log")
            g_opt.log = fopen(next(), "w");
        else if (const int used = HostileParse(argc, argv, i))
            i += used - 1;
        else if (const int used = GameServerParse(argc, argv, i))
            i += used - 1;
        else if (a == "--auth") {
            if (!AuthServerLoad(next(), g_opt.log))
                return false;
        }
        else if (a == "--msg-mode") {
            if (!MsgPeerModeFromName(next(), &g_opt.msgMode))
                return false;
        }
        else
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!ParseArgs(argc, argv)) {
        fprintf(stderr, "usage: see the top of KsFileServer.cpp\n");
        return 2;
    }
    // A test that dies leaves no server behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGUSR1, OnSignal);
    IoSocketRegisterProtocol(FC_PROTOCOL_BYTE, 0, 0, FileProtocol);
    IoSocketRegisterProtocol(MSGPEER_PROTOCOL, 0, MSGPEER_VALUE, MsgProtocol);
    // The game header's type is the client's build id: one with bit 1 set asks for its
    // exact type.
    IoSocketRegisterProtocol(GAME_SERVER_PROTOCOL, 0, 1, GameProtocol);
    IoSocketRegisterProtocol(GAME_SERVER_PROTOCOL, ProductGetBuildId(), 1, GameProtocol);
    GameServerStart();
    int listenFd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(g_opt.port);
    addr.sin_addr.s_addr = inet_addr(g_opt.address.c_str());
    if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listenFd, 16) != 0) {
        perror("listen");
        return 1;
    }
    socklen_t len = sizeof(addr);
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    AuthServerSetOwnPort(ntohs(addr.sin_port));
    GameServerSetOwnPort(ntohs(addr.sin_port));
    printf("port %u\n", ntohs(addr.sin_port));
    fflush(stdout);

    std::vector<std::unique_ptr<Conn>> conns;
    const int64_t start = NowMs();
    uint64_t totalSent = 0;
    for (;;) {
        std::vector<pollfd> fds{{listenFd, POLLIN, 0}};
        for (auto& c : conns)
            fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
        poll(fds.data(), fds.size(), 5);
        if (fds[0].revents & POLLIN) {
            int fd = accept(listenFd, nullptr, nullptr);
            if (fd >= 0) {
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                conns.push_back(std::make_unique<Conn>());
                conns.back()->fd = fd;
            }
        }
        std::vector<bool> dead(conns.size(), false);
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn& c = *conns[i];
            const short revents = i + 1 < fds.size() ? fds[i + 1].revents : 0;
            bool alive = true;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buf[65536];
                ssize_t n = recv(c.fd, buf, sizeof(buf), MSG_DONTWAIT);
                if (n <= 0)
                    alive = false;
                else
                    c.in.insert(c.in.end(), buf, buf + n);
            }
            alive = alive && Take(c);
            if (alive && c.auth)
                alive = c.auth->Poll(NowMs(), &c.out);
            if (alive && c.opened && !c.greeted && !g_opt.greetingHold && NowMs() >= c.greetAt)
                Greet(c);
            if (alive && c.opened && !c.greeted && g_opt.greetingHold && g_release)
                Greet(c);
            if (alive && c.greeted && !Mode("silence"))
                Pump(c, start, &totalSent);
            if (alive && c.greeted) {
                HostileExtra(g_opt.mode, c.id, &c.out);
                HostilePace(g_opt.mode, &c.hostile, NowMs(), &c.out);
            }
            if (alive && c.out.empty() && !c.later.empty() && NowMs() >= c.later.front().first) {
                c.out = std::move(c.later.front().second);
                c.later.pop_front();
            }
            while (alive && !c.out.empty()) {
                ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                    c.out.erase(c.out.begin(), c.out.begin() + n);
                else
                    break;
            }
            if (alive && c.closeAfterFlush && c.out.empty())
                alive = false;
            if (alive && c.out.empty() && HostileEnds(g_opt.mode, c.hostile, c.queue.empty(), g_opt.after))
                alive = false;
            if (!alive) {
                close(c.fd);
                dead[i] = true;
            }
        }
        for (size_t i = conns.size(); i-- > 0;) {
            if (dead[i])
                conns.erase(conns.begin() + static_cast<long>(i));
        }
    }
}
