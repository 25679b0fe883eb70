// File-server discovery, connections and the wire protocol of the current server.
#include "Net/FileCli/FcSrv.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Profile.h"
#include "Base/Services/Settings.h"

namespace {

// Finds file servers by host name, keeps connections to some of them and makes the greeted one
// with the lowest latency the current server, which delivers files to the client. Lookup and
// OnLookup create the server records, Connect opens sockets, OnSocket passes bytes through OnData
// to Dispatch, and Select makes the choice. The timer repeats these steps while there is no
// current server, and ends silent or slow connections. The state sits in one FcSrvState behind one
// lock. That lock is released around calls to the client, so pointers and state must be checked
// again afterwards. FcSrvStart comes first; FcSrvShutdown waits until the records are gone.
constexpr uint32_t SRV_FLAG_READY = 1;
constexpr uint32_t SRV_FLAG_FAILED = 4;
// Its greeting arrived on the current connection (ready may be cleared before the
// connection ends, by a drop).
constexpr uint32_t SRV_FLAG_GREETED = 8;
// Its name gave the port ("host:port"): it is always tried on that port.
constexpr uint32_t SRV_FLAG_OWN_PORT = 0x10;
// Lies above the group numbers 0 to 2 that dns2dc starts with, so one byte can hold either the
// group of an unresolved name or this mark.
constexpr uint32_t NAME_RESOLVED = 3;
constexpr uint32_t ALL_GROUPS = 3;
constexpr uint32_t MAX_CONNECTS_PENDING = 5;
// Covers pending and open connections together: Connect takes the slot, and a failed attempt or
// the end of the connection gives it back.
constexpr uint32_t MAX_PER_GROUP = 2;
// Measured against lastAttempt of every server in the group. Drop stamps that field too, so a lost
// connection also holds the group back for 5 seconds.
constexpr int32_t GROUP_CONNECT_SPACING_MS = 5000;
constexpr int32_t SERVER_RETRY_MS = 10000;
// Ages of the last attempt at which a server that is not ready counts as settled in Select.
// Younger, it may still be about to greet; from 10000 ms on, Connect may try it again.
constexpr int32_t LIVE_MIN_MS = 3001;
constexpr int32_t LIVE_MAX_MS = 9999;
// A candidate below this latency is taken at once, without waiting for the other groups to settle.
constexpr uint32_t QUICK_LATENCY_MS = 200;
constexpr uint32_t REPLACE_MARGIN_MS = 50;
constexpr int32_t LOOKUP_SPACING_MS = 30000;
// Timer calls between a port change and its saving. A further change meanwhile does not restart
// the count, so both end in one write.
constexpr uint32_t PORT_SAVE_TICKS = 17;
// Lies below IDLE_MS, so on a quiet connection the keep-alive goes out about a minute before the
// idle limit would end it.
constexpr int32_t KEEP_ALIVE_MS = 300000;
constexpr int32_t IDLE_BUSY_MS = 30000;
constexpr int32_t IDLE_MS = 360000;
// A connection must greet within this time, and while requests are outstanding the
// current one must bring at least FC_SRV_MIN_RATE_BYTES of file data per period.
constexpr int32_t GREETING_MS = 30000;
constexpr int32_t RATE_PERIOD_MS = 30000;
// First size of a file's receive buffer: it grows with the data, not with the claim.
constexpr uint32_t FILE_BUFFER_START = 65536;
constexpr uint32_t SOCKET_BUFFER_BYTES = 65535;
constexpr uint32_t WINDOW_MIN = 512;
constexpr uint32_t WINDOW_MAX = 32768;
// Both window tables are indexed by the mode. The second start value already equals WINDOW_MIN, so
// slow batches cannot shrink it further.
constexpr uint32_t WINDOW_START[2] = {16384, 512};
constexpr uint32_t WINDOW_TARGET_MS[2] = {10000, 500};
constexpr uint32_t WINDOW_STEP_BATCHES = 4;
// The group of each host name.
constexpr uint8_t kNameGroup[FC_SRV_NAMES] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
constexpr char16_t kProfileSection[] = u"File";
constexpr char16_t kProfileKey[] = u"ClientPort";

// One known server, linked in the list of all servers and in its group's list at once. While
// connecting it has a cancelId, and once connected a sock; shutdown deletes a record only when it
// has neither.
struct FcServer {
    NetAddress addr;
    TLink allLink;
    TLink groupLink;
    uint32_t group;
    uint32_t flags;
    uint32_t cancelId;
    // Milliseconds from lastAttempt to the greeting, so the time to connect is part of it.
    uint32_t latency;
    // Set when an attempt starts and again when the server is dropped. Retry spacing, latency and
    // the greeting time-out are all measured from it.
    uint32_t lastAttempt;
    NtSockConn* sock;
    bool closing;  // its connection is being ended: what it still sends is ignored
    // Protocol state.
    uint32_t unacked;
    uint32_t lastRecv;
    uint32_t lastSend;
    // Equal ids mean that no batch is open. At most one batch is open at a time, and it ends when
    // the server sends its id back.
    uint8_t sentId;
    uint8_t ackedId;
    // Lengths of the current run of fast or slow batches; at most one of the two is nonzero.
    uint32_t fast;
    uint32_t slow;
    uint32_t batchStart;
    uint32_t lastWindowSent;
    uint32_t window[2];
    // Assembles packets too long for the short limit. It is allocated at the first such packet,
    // reused for later ones and freed when the connection ends; msgFill is 0 while no long packet
    // is under way.
    uint8_t* msgAlloc;
    uint32_t msgFill;
    uint32_t msgLength;
    uint32_t rateStart;  // start of the current minimum-rate period
    uint32_t rateBytes;  // file data received in it
    uint32_t received;   // bytes received on this connection
    uint32_t failures;   // connections in a row that failed
    // Its greeting.
    uint32_t programFileId;
    uint32_t dependFileId;
    uint32_t value;
};

// The one file being received. While it is active, received <= capacity <= compressedBytes holds,
// and data belongs to this record until the file is complete.
struct FcFile {
    bool active;
    uint32_t fileId;
    uint32_t outputBytes;
    uint32_t compressedBytes;
    uint32_t crc;
    uint32_t received;
    uint32_t capacity;
    uint8_t* data;
};

struct FcSrvState {
    OsCritSect lock;
    FcSrvClient client{};
    FcServer* curr = nullptr;
    TList<FcServer> all{offsetof(FcServer, allLink)};
    TList<FcServer> groups[FC_SRV_GROUPS];
    uint8_t dns2dc[FC_SRV_NAMES];
    uint32_t lookupPending = 0;  // mask of names
    uint32_t lastLookup = 0;
    uint32_t connectsPending = 0;
    // Connections per group, pending and open, held against MAX_PER_GROUP.
    uint32_t groupCount[FC_SRV_GROUPS] = {};
    bool shuttingDown = false;
    bool busy = false;
    uint32_t mode = FC_SRV_MODE_NORMAL;
    uint32_t hostFlags = 0;
    uint32_t ownPortNames = 0;  // mask of names whose text gives the port
    uint32_t clientPort = FC_SRV_PORT_MAIN;
    // Timer calls left until the port is saved; 0 means that nothing waits to be saved.
    uint32_t saveCountdown = 0;
    ExeTimerRec* timer = nullptr;
    FcFile file{};
    uint64_t totalReceived = 0;

    FcSrvState() {
        OsCritSectInit(&lock);
        for (TList<FcServer>& group : groups)
            group.SetLinkOffset(offsetof(FcServer, groupLink));
    }
};

FcSrvState& S() {
    static FcSrvState* s_state = new FcSrvState;  // notifications may arrive until the very end
    return *s_state;
}

uint32_t Now() {
    return ExeTimeGetTickMs();
}

// The unsigned subtraction keeps the age right when the tick counter wraps: since 0xFFFFFF00 and
// now 0x100 give 512 ms.
int32_t Age(uint32_t since) {
    return static_cast<int32_t>(Now() - since);
}

// Calls into the client with the lock released (the lock is held once here).
void ForgetFile() {
    FcFile& file = S().file;
    delete[] file.data;
    file = FcFile{};
}

// ---- Sending -------------------------------------------------------------------------

void Send(FcServer* srv, const uint8_t* data, uint32_t bytes) {
    // Bytes for a closed or closing connection are discarded without an error, and lastSend stays
    // as it was.
    if (!srv->sock || srv->closing)
        return;
    IoSocketWrite(srv->sock, data, bytes);
    srv->lastSend = Now();
}

// The length decides which values are written: 4 sends the bare header, 8 adds first, 12 adds
// second. It must not exceed the 12 bytes of the packet.
void SendSmall(FcServer* srv, uint8_t type, uint32_t length, uint32_t first = 0, uint32_t second = 0) {
    uint8_t packet[12];
    uint8_t* payload = FcPutHeader(packet, srv->sentId, type, length);
    if (length >= 8)
        FcPut32(payload, first);
    if (length >= 12)
        FcPut32(payload + 4, second);
    Send(srv, packet, length);
}

// Opens a batch only when the last one was acknowledged. With both ids at 5, sentId becomes 6 and
// the clock starts; further calls change nothing until the server sends id 6, so what is sent
// meanwhile joins that batch.
void NewBatch(FcServer* srv) {
    if (srv->sentId == srv->ackedId) {
        ++srv->sentId;
        srv->batchStart = Now();
    }
}

// Tells the server the window of the present mode, but only when it differs from the last one
// told. Callers may therefore call it after any change of mode or size.
void SendWindow(FcServer* srv) {
    const uint32_t window = srv->window[S().mode];
    if (window == srv->lastWindowSent)
        return;
    srv->lastWindowSent = window;
    SendSmall(srv, FC_MSG_WINDOW, FC_WINDOW_BYTES, FC_WINDOW_TAG, window);
}

// Reports the bytes taken since the last acknowledgement and starts the count again, so no byte is
// reported twice.
void SendAck(FcServer* srv) {
    SendSmall(srv, FC_MSG_ACK, FC_ACK_BYTES, srv->unacked);
    srv->unacked = 0;
}

// ---- Servers --------------------------------------------------------------------------

// Servers are told apart by address and port, so that development servers can share
// one host.
FcServer* Find(const NetAddress& addr) {
    for (FcServer* srv = S().all.Head(); srv; srv = S().all.Next(srv)) {
        if (!ExeAddrCompare(&srv->addr, &addr))
            return srv;
    }
    return nullptr;
}

void Select();

// The server is no longer ready; when it was current, the client hears so.
void Drop(FcServer* srv) {
    FcSrvState& s = S();
    srv->flags &= ~SRV_FLAG_READY;
    srv->lastAttempt = Now();
    if (s.curr != srv)
        return;
    // Current server and partial file are cleared before the lock is released, so a call arriving
    // during the callback finds no current server and no half-received file.
    s.curr = nullptr;
    ForgetFile();
    COsCritSectUnlock unlocked(&S().lock);
    s.client.onServerChange(0, 0, 0);
}

// Only asks for the end: sock stays set until OnSocket hears of the disconnection. The closing
// flag makes a second call do nothing.
void Disconnect(FcServer* srv) {
    if (srv->sock && !srv->closing) {
        srv->closing = true;
        IoSocketDisconnect(srv->sock);
    }
}

// A protocol violation or a lost server: the connection ends and another takes over.
void DropConnection(FcServer* srv) {
    // Comes before Drop, which may release the lock: by then the connection is marked as closing
    // and what it still sends is ignored.
    Disconnect(srv);
    Drop(srv);
    Select();
}

// The connection failed (a violation, a time-out, too slow): it counts towards giving
// the server up, and ends.
void FailConnection(FcServer* srv) {
    ++srv->failures;
    DropConnection(srv);
}

int32_t OnSocket(NtSockConn* sock, uint32_t code, void* record, void** userWord);

// Starts at most one attempt per group and call, and none while there is a current server. The
// argument is a group number or ALL_GROUPS.
void Connect(uint32_t which) {
    FcSrvState& s = S();
    if (s.curr || s.shuttingDown)
        return;
    const uint32_t now = Now();
    for (uint32_t group = 0; group < FC_SRV_GROUPS; ++group) {
        if (s.connectsPending >= MAX_CONNECTS_PENDING)
            break;
        if (which != ALL_GROUPS && which != group)
            continue;
        if (s.groupCount[group] >= MAX_PER_GROUP)
            continue;
        bool recent = false;
        for (FcServer* srv = s.groups[group].Head(); srv && !recent; srv = s.groups[group].Next(srv))
            recent = static_cast<int32_t>(now - srv->lastAttempt) < GROUP_CONNECT_SPACING_MS;
        if (recent)
            continue;
        FcServer* pick = s.groups[group].Head();
        // Passes over servers that are connecting, connected, or tried or dropped less than 10
        // seconds ago.
        while (pick && (pick->cancelId || pick->sock || static_cast<int32_t>(now - pick->lastAttempt) < SERVER_RETRY_MS))
            pick = s.groups[group].Next(pick);
        if (!pick)
            continue;
        // Moves the chosen server to the end of its group. As the search starts at the head, the
        // servers take turns.
        s.groups[group].LinkTail(pick);
        pick->lastAttempt = now;
        if (pick->flags & SRV_FLAG_FAILED) {
            // It failed on this port: the next attempt takes the other one, unless its
            // name gave the port.
            pick->flags &= ~SRV_FLAG_FAILED;
            if (!(pick->flags & SRV_FLAG_OWN_PORT))
                ExeAddrSetPort(ExeAddrGetPort(&pick->addr) == FC_SRV_PORT_MAIN ? FC_SRV_PORT_ALT : FC_SRV_PORT_MAIN,
                               &pick->addr);
        }
        // Counted before the connect call, because OnSocket lowers both counts again: the pending
        // one on success or failure, the group's on failure or disconnection.
        ++s.connectsPending;
        ++s.groupCount[group];
        uint8_t connectData[FC_CONNECT_DATA_BYTES];
        FcMakeConnectData(connectData, ProductGetProgramId());
        // The record travels along as the connection's value, and OnSocket gets it back from there
        // when the attempt succeeds or fails.
        IoSocketConnect(&pick->cancelId, &pick->addr, OnSocket, pick, connectData, FC_CONNECT_DATA_BYTES, 0, 0, 0,
                        SOCKET_BUFFER_BYTES, SOCKET_BUFFER_BYTES);
    }
}

// Looks for the ready server with the lowest latency and makes it current when it is quick or
// every group has settled. It can be called after any change, since it returns when nothing better
// is found.
void Select() {
    FcSrvState& s = S();
    if (s.shuttingDown)
        return;
    const uint32_t now = Now();
    FcServer* cand = nullptr;
    bool allSettled = true;
    for (uint32_t group = 0; group < FC_SRV_GROUPS; ++group) {
        uint32_t n = 0, ready = 0, live = 0;
        for (FcServer* srv = s.groups[group].Head(); srv; srv = s.groups[group].Next(srv)) {
            ++n;
            const int32_t age = static_cast<int32_t>(now - srv->lastAttempt);
            if (srv->flags & SRV_FLAG_READY) {
                ++ready;
                ++live;
                if (!cand || srv->latency < cand->latency)
                    cand = srv;
            } else if (age >= LIVE_MIN_MS && age <= LIVE_MAX_MS) {
                ++live;
            }
        }
        // A group is settled when it is empty, has a ready server, or has enough live ones. With
        // three servers and none ready, two must be live; with one server, that one must be.
        allSettled = allSettled && (ready || !n || live >= std::min(n, MAX_PER_GROUP));
    }
    if (!cand || cand == s.curr || !(cand->latency < QUICK_LATENCY_MS || allSettled))
        return;
    if (s.curr) {
        // The margin keeps servers of similar speed from displacing each other: a current latency
        // of 120 ms gives way to 70 ms but not to 71.
        if (s.curr->latency < cand->latency + REPLACE_MARGIN_MS)
            return;
        // The address is copied because Drop releases the lock, after which the pointer may no
        // longer be valid; Find then looks the server up afresh.
        const NetAddress addr = cand->addr;
        Drop(s.curr);
        // The lock was released meanwhile: the candidate may be gone.
        cand = Find(addr);
        if (!cand || !(cand->flags & SRV_FLAG_READY) || s.curr) {
            // The situation changed during the callback, so the choice starts over with the
            // present servers.
            Select();
            return;
        }
    }
    s.curr = cand;
    for (FcServer* srv = s.all.Head(); srv; srv = s.all.Next(srv)) {
        // Ends the open connections to the other servers. Attempts still pending have no socket
        // yet and go on, so one that greets later with a clearly lower latency can still take
        // over.
        if (srv != cand)
            Disconnect(srv);
    }
    // The idle and rate clocks start here, so time spent connected but not chosen does not count
    // against the server.
    cand->lastRecv = cand->lastSend = cand->rateStart = now;
    cand->rateBytes = 0;
    SendWindow(cand);
    const uint32_t port = ExeAddrGetPort(&cand->addr);
    // The port that worked becomes the one for later lookups, and is saved after a delay.
    if (port != s.clientPort) {
        s.clientPort = port;
        if (!s.saveCountdown)
            s.saveCountdown = PORT_SAVE_TICKS;
    }
    // Copied while the lock is held, since the record must not be touched once it is released.
    const uint32_t program = cand->programFileId, depend = cand->dependFileId, value = cand->value;
    COsCritSectUnlock unlocked(&S().lock);
    s.client.onServerChange(program, depend, value);
}

// ---- Receiving ---------------------------------------------------------------------------

// Adapts the window to the time the batch took.
void OnBatchAcked(FcServer* srv) {
    FcSrvState& s = S();
    const uint32_t t = Now() - srv->batchStart;
    const uint32_t target = WINDOW_TARGET_MS[s.mode];
    uint32_t& window = srv->window[s.mode];
    if (t <= target && !srv->slow) {
        if (++srv->fast == WINDOW_STEP_BATCHES) {
            window = std::min(window * 2, WINDOW_MAX);
            SendWindow(srv);
            srv->fast = srv->slow = 0;
        }
    } else if (t >= 2 * target && !srv->fast) {
        if (++srv->slow == WINDOW_STEP_BATCHES) {
            window = std::max(window / 2, WINDOW_MIN);
            SendWindow(srv);
            srv->fast = srv->slow = 0;
        }
    } else {
        srv->fast = srv->slow = 0;
    }
}

bool OnFileHeader(FcServer* srv, const uint8_t* payload) {
    FcSrvState& s = S();
    // A header that arrives before the previous file is complete breaks the protocol: the partial
    // file is discarded and the caller ends the connection.
    if (s.file.active) {
        ForgetFile();
        return false;
    }
    const uint32_t output = FcGet32(payload + 4);
    const uint32_t compressed = FcGet32(payload + 8);
    // Packed data never outgrows the file it unpacks to (equal sizes: sent as it stands).
    if (!output || output > FC_FILE_MAX_BYTES || !compressed || compressed > output)
        return false;
    (void)srv;
    s.file.active = true;
    s.file.fileId = FcGet32(payload);
    s.file.outputBytes = output;
    s.file.compressedBytes = compressed;
    s.file.crc = FcGet32(payload + 12);
    s.file.received = 0;
    // A header may claim far more than will ever come: the buffer grows with the data.
    s.file.capacity = std::min(compressed, FILE_BUFFER_START);
    s.file.data = new uint8_t[s.file.capacity];
    return true;
}

bool OnFileData(FcServer* srv, const uint8_t* payload, uint32_t bytes) {
    FcSrvState& s = S();
    FcFile& file = s.file;
    // Compared with what remains rather than by adding up, so a large byte count cannot overflow.
    // The difference cannot wrap, because received stays at or below compressedBytes.
    if (!file.active || !bytes || bytes > file.compressedBytes - file.received)
        return false;
    if (file.received + bytes > file.capacity) {
        // Doubles the buffer, or takes what is needed if that is more, but not beyond the claimed
        // size: for 200000 bytes the capacity goes from 65536 to 131072 to 200000.
        const uint32_t capacity =
            std::min(file.compressedBytes, std::max(file.received + bytes, file.capacity * 2));
        auto* data = new uint8_t[capacity];
        memcpy(data, file.data, file.received);
        delete[] file.data;
        file.data = data;
        file.capacity = capacity;
    }
    memcpy(file.data + file.received, payload, bytes);
    file.received += bytes;
    srv->rateBytes += bytes;
    srv->unacked += bytes;
    s.totalReceived += bytes;
    const bool complete = file.received == file.compressedBytes;
    if (complete) {
        // The record is emptied before the lock is released. Otherwise a drop during the callback
        // would free the buffer that the client is being given.
        const FcFile done = file;
        file = FcFile{};
        bool wanted;
        {
            COsCritSectUnlock unlocked(&S().lock);
            wanted = s.client.onFileReceived(done.fileId, done.crc, done.outputBytes, done.compressedBytes, done.data);
        }
        if (!wanted)
            return false;
        srv->failures = 0;  // it delivers
        // The connection may have been ended while the lock was released; there is then nobody
        // left to acknowledge to.
        if (srv->closing)
            return true;
    }
    // While requests are outstanding or the file is incomplete, acknowledgements wait until a full
    // window has arrived. When the last file is complete and the client is not busy, the rest is
    // acknowledged at once.
    if (s.busy || !complete) {
        if (srv->unacked >= srv->window[s.mode]) {
            NewBatch(srv);
            SendAck(srv);
        }
    } else {
        SendAck(srv);
    }
    return true;
}

// Handles one whole packet; false for a violation.
bool Dispatch(FcServer* srv, const uint8_t* packet, uint32_t length) {
    FcSrvState& s = S();
    const uint8_t type = packet[1];
    const uint8_t* payload = packet + FC_PACKET_HEADER_BYTES;
    // File data, file headers and cancels are accepted from the current server alone; a greeting
    // may come from any connection, as it is what makes a server eligible.
    const bool current = s.curr == srv;
    switch (type) {
        case FC_MSG_SERVER_1:
            return length >= 8;
        case FC_MSG_GREETING:
            if (length < FC_GREETING_BYTES)
                return false;
            srv->value = FcGet32(packet + FC_GREETING_VALUE_AT);
            srv->dependFileId = FcGet32(packet + FC_GREETING_DEPEND_AT);
            srv->programFileId = FcGet32(packet + FC_GREETING_PROGRAM2_AT);
            // The second program field takes precedence; the first one serves only when that is 0.
            if (!srv->programFileId)
                srv->programFileId = FcGet32(packet + FC_GREETING_PROGRAM_AT);
            srv->flags |= SRV_FLAG_READY | SRV_FLAG_GREETED;
            srv->latency = Now() - srv->lastAttempt;
            Select();
            return true;
        case FC_MSG_FILE_HEADER:
            return current && length >= FC_FILE_HEADER_BYTES && OnFileHeader(srv, payload);
        case FC_MSG_FILE_DATA:
            return current && OnFileData(srv, payload, length - FC_PACKET_HEADER_BYTES);
        case FC_MSG_SERVER_9:
            return current;
        case FC_MSG_CANCEL: {
            if (!current || length < 8)
                return false;
            const uint32_t fileId = FcGet32(payload);
            COsCritSectUnlock unlocked(&S().lock);
            s.client.onServerCancel(fileId);
            return true;
        }
        default:
            return false;
    }
}

// Takes the bytes a read holds; returns false when the connection ended.
bool OnData(FcServer* srv, NtSockRead* read) {
    const uint32_t now = Now();
    // Receiving also renews lastSend, so a keep-alive goes out only after a time without traffic
    // in either direction.
    srv->lastRecv = srv->lastSend = now;
    const uint8_t* data = read->buffer;
    const uint32_t bytes = read->bytes;
    srv->received += bytes;
    uint32_t pos = 0;
    auto violation = [&] {
        LogMsgAnsi(LOG_TYPE_DEBUG, "File server protocol error");
        FailConnection(srv);
        return false;
    };
    // Tested on each round because handling a packet may release the lock, and the connection may
    // be ended meanwhile.
    while (!srv->closing) {
        if (srv->msgFill) {
            const uint32_t take = std::min(srv->msgLength - srv->msgFill, bytes - pos);
            memcpy(srv->msgAlloc + srv->msgFill, data + pos, take);
            srv->msgFill += take;
            pos += take;
            if (srv->msgFill < srv->msgLength)
                break;
            const uint32_t length = srv->msgLength;
            // Cleared before the packet is handled, so that the following bytes are read as a new
            // header.
            srv->msgFill = 0;
            if (srv->msgAlloc[1] > FC_PACKET_MAX_TYPE || !Dispatch(srv, srv->msgAlloc, length))
                return violation();
            continue;
        }
        if (bytes - pos < FC_PACKET_HEADER_BYTES)
            break;
        const uint8_t* packet = data + pos;
        const uint8_t id = packet[0];
        // The next id acknowledges the open batch, the same id belongs to the one already
        // acknowledged, and any other is a violation. The cast makes 255 be followed by 0.
        if (id == static_cast<uint8_t>(srv->ackedId + 1)) {
            srv->ackedId = id;
            OnBatchAcked(srv);
        } else if (id != srv->ackedId) {
            return violation();
        }
        // Little-endian, header included: the bytes 0x10 and 0x02 give 528. A length below the
        // header size is refused, as pos would otherwise advance wrongly or not at all.
        const uint32_t length = packet[2] | packet[3] << 8;
        if (length < FC_PACKET_HEADER_BYTES || length > FC_PACKET_MAX_BYTES)
            return violation();
        if (length > FC_PACKET_SHORT_MAX_BYTES) {
            if (!srv->msgAlloc)
                srv->msgAlloc = new uint8_t[FC_PACKET_MAX_BYTES];
            srv->msgLength = length;
            const uint32_t take = std::min(length, bytes - pos);
            memcpy(srv->msgAlloc, packet, take);
            srv->msgFill = take;
            pos += take;
            if (take < length)
                break;
            srv->msgFill = 0;
            if (packet[1] > FC_PACKET_MAX_TYPE || !Dispatch(srv, srv->msgAlloc, length))
                return violation();
            continue;
        }
        // The id was already handled above. When this packet is seen again its id equals ackedId,
        // so the batch is not counted twice.
        if (bytes - pos < length)
            break;
        if (packet[1] > FC_PACKET_MAX_TYPE || !Dispatch(srv, packet, length))
            return violation();
        pos += length;
    }
    // On a closing connection the rest is swallowed; otherwise only whole packets and the gathered
    // parts of long ones count as consumed.
    read->consumed = srv->closing ? bytes : pos;
    return !srv->closing;
}

// ---- Socket and lookup notifications ----------------------------------------------------

void StartProtocol(FcServer* srv) {
    const uint32_t now = Now();
    srv->sentId = srv->ackedId = FC_FIRST_ID;
    srv->fast = srv->slow = 0;
    srv->unacked = 0;
    // A new connection counts as already knowing the normal start window, so SendWindow sends
    // nothing until the mode or the size makes a difference.
    srv->lastWindowSent = WINDOW_START[0];
    srv->window[0] = WINDOW_START[0];
    srv->window[1] = WINDOW_START[1];
    srv->lastRecv = srv->lastSend = srv->batchStart = srv->rateStart = now;
    srv->rateBytes = 0;
    srv->received = 0;
    srv->msgFill = 0;
    srv->closing = false;
    srv->flags &= ~SRV_FLAG_GREETED;
}

int32_t OnSocket(NtSockConn* sock, uint32_t code, void* record, void** userWord) {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    switch (code) {
        case IO_SOCK_NOTIFY_CONNECT_FAILED: {
            FcServer* srv = static_cast<FcServer*>(static_cast<NtSockArrival*>(record)->value);
            --s.connectsPending;
            srv->cancelId = 0;
            // Makes the next attempt on this server use the other port, unless its name fixed the
            // port.
            srv->flags |= SRV_FLAG_FAILED;
            ++srv->failures;
            // The slot is given back before Connect, which would otherwise see the group as fuller
            // than it is.
            --s.groupCount[srv->group];
            Connect(srv->group);
            Select();
            return 0;
        }
        case IO_SOCK_NOTIFY_CONNECTED: {
            FcServer* srv = static_cast<FcServer*>(static_cast<NtSockArrival*>(record)->value);
            --s.connectsPending;
            srv->cancelId = 0;
            srv->sock = sock;
            *userWord = srv;
            StartProtocol(srv);
            // A connection completed after FcSrvShutdown went through the list gets no Disconnect
            // from there, so it is turned down here.
            return !s.shuttingDown;
        }
        case IO_SOCK_NOTIFY_DISCONNECTED: {
            // The record keeps its socket until the end: Drop and Select may release the
            // lock, and shutdown frees only records without one.
            FcServer* srv = static_cast<FcServer*>(*userWord);
            // Ended by the server before its greeting or while requests were outstanding:
            // a failure (an idle connection may be ended by a server at any time).
            if (!srv->closing && (!(srv->flags & SRV_FLAG_GREETED) || s.busy))
                ++srv->failures;
            // Set before the lock may be released below, so that nobody writes to this socket or
            // disconnects it again.
            srv->closing = true;
            // A drop clears the ready flag before the connection ends: whether the
            // server greeted on this connection decides.
            if (!(srv->flags & SRV_FLAG_GREETED))
                srv->flags |= SRV_FLAG_FAILED;
            srv->flags &= ~SRV_FLAG_GREETED;
            --s.groupCount[srv->group];
            delete[] srv->msgAlloc;
            srv->msgAlloc = nullptr;
            srv->msgFill = 0;
            Drop(srv);
            Connect(srv->group);
            Select();
            IoSocketDelete(sock);
            srv->sock = nullptr;
            srv->closing = false;
            return 0;
        }
        case IO_SOCK_NOTIFY_READ: {
            FcServer* srv = static_cast<FcServer*>(*userWord);
            if (srv->closing) {
                static_cast<NtSockRead*>(record)->consumed = static_cast<NtSockRead*>(record)->bytes;
                return 0;
            }
            return OnData(srv, static_cast<NtSockRead*>(record));
        }
        default:
            return 1;
    }
}

void OnLookup(void* param, const char16_t*, uint32_t count, const NetAddress* addresses) {
    const uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
    ASSERTMSG(index < FC_SRV_NAMES, "dnsIndex < arrsize(s_dns2dc)");
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    const uint32_t group = kNameGroup[index];
    for (uint32_t i = 0; i < count; ++i) {
        // Several names may lead to the same address and port; the server stays in the group of
        // the first name that gave it.
        if (Find(addresses[i]))
            continue;
        FcServer* srv = new FcServer();
        srv->addr = addresses[i];
        srv->group = group;
        if (s.ownPortNames & (1u << index))
            srv->flags |= SRV_FLAG_OWN_PORT;
        // An age of 10001 ms passes both the retry limit and the group spacing, and lies just
        // outside the range that Select counts as live.
        srv->lastAttempt = Now() - (SERVER_RETRY_MS + 1);  // may be tried at once
        s.all.LinkTail(srv);
        s.groups[group].LinkTail(srv);
    }
    // Cleared even when no address came, since shutdown waits for this mask to empty. Such a name
    // stays unresolved and is asked for again by a later Lookup.
    s.lookupPending &= ~(1u << index);
    if (count) {
        s.dns2dc[index] = NAME_RESOLVED;
        Connect(group);
    }
}

// The host name of index i: the development override, else the built name; false when
// the deployment names none. *ownPort tells whether the text gives the port.
bool HostName(uint32_t index, char16_t* name, uint32_t chars, bool* ownPort) {
    *ownPort = false;
    if (SettingsGetString(SETTINGS_SECTION_SERVERS, u"FileServer", index, name, chars)) {
        // A colon sets the flag and a closing bracket clears it, so the colons inside a bracketed
        // address do not count: "host:80" and "[::1]:80" give a port, "[::1]" does not.
        for (const char16_t* c = name; *c; ++c)
            *ownPort = *c == u':' || (*ownPort && *c != u']');
        return true;
    }
    return DnsNameBuild(0, u"File", index + 1, ProductGetProgramId(), chars, name, S().hostFlags) != 0;
}

// Asks for the names not yet resolved, at most every 30 seconds unless forced.
void Lookup(bool forced) {
    FcSrvState& s = S();
    const uint32_t now = Now();
    if (!forced && static_cast<int32_t>(now - s.lastLookup) < LOOKUP_SPACING_MS)
        return;
    s.lastLookup = now;
    uint32_t order[FC_SRV_NAMES];
    uint32_t n = 0;
    for (uint32_t i = 0; i < FC_SRV_NAMES; ++i) {
        if (s.dns2dc[i] != NAME_RESOLVED)
            order[n++] = i;
    }
    if (!n)
        return;
    RandGen gen;
    RandGenSeed(&gen, now);
    // Random swaps shuffle the order in which the names are asked for; the tick count is the seed.
    for (uint32_t k = 0; k < 2 * n; ++k) {
        const uint32_t a = RandGenNext(&gen) % n;
        const uint32_t b = RandGenNext(&gen) % n;
        if (a != b)
            std::swap(order[a], order[b]);
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t index = order[k];
        if (s.lookupPending & (1u << index))
            continue;
        char16_t name[256];
        bool ownPort;
        if (!HostName(index, name, 256, &ownPort))
            continue;
        if (ownPort)
            s.ownPortNames |= 1u << index;
        else
            s.ownPortNames &= ~(1u << index);
        // Set before the call, because OnLookup clears the bit. One bit per name also means that a
        // name has at most one lookup under way.
        s.lookupPending |= 1u << index;
        uint32_t cancelId;
        ExeAddrLookup(&cancelId, OnLookup, name, s.clientPort, reinterpret_cast<void*>(static_cast<uintptr_t>(index)));
    }
}

void SavePort() {
    // Other keys of the profile stay as they are.
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(1, path);
    HProfile profile = ProfileCreate();
    if (FileIdExists(nullptr, 1, 0))
        ProfileAddFile(profile, path);
    ProfileSetUnsigned(profile, kProfileSection, kProfileKey, S().clientPort, 0);
    ProfileSave(profile, path);
    HandleClose(profile);
}

// Falls back to the main port when the file does not exist, cannot be read or lacks the key.
uint32_t ReadPort() {
    uint32_t port = FC_SRV_PORT_MAIN;
    if (!FileIdExists(nullptr, 1, 0))
        return port;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(1, path);
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, path))
        port = ProfileGetUnsigned(profile, kProfileSection, kProfileKey, port, 0);
    HandleClose(profile);
    return port;
}

}  // namespace

// ---- Interface ----------------------------------------------------------------------------

void FcSrvStart(uint32_t hostFlags, const FcSrvClient* client) {
    ASSERT(client);
    FcSrvState& s = S();
    {
        COsCritSectLock lock(&s.lock);
        // The callbacks are copied, so the caller's structure need not outlive this call.
        s.client = *client;
        s.shuttingDown = false;
        s.busy = false;
        s.saveCountdown = 0;
        s.hostFlags = hostFlags;
        for (uint32_t i = 0; i < FC_SRV_NAMES; ++i)
            s.dns2dc[i] = kNameGroup[i];
        // Must precede Lookup, which passes this port on with each name.
        s.clientPort = ReadPort();
        Lookup(true);
    }
    ExeTimerCreate(&s.timer, FcSrvTimerProc, FC_SRV_TIMER_MS, nullptr,
                   client->getPropContext ? client->getPropContext() : nullptr);
}

void FcSrvShutdown() {
    FcSrvState& s = S();
    if (s.timer) {
        // Waits for a running timer call, so it must happen outside the lock: FcSrvTimerProc takes
        // the same lock and the two would wait for each other.
        ExeTimerDelete(s.timer, EXE_TIMER_DELETE_WAIT);
        s.timer = nullptr;
    }
    {
        COsCritSectLock lock(&s.lock);
        // From here on Connect and Select return at once, so no new attempt starts and no server
        // becomes current.
        s.shuttingDown = true;
        for (FcServer* srv = s.all.Head(); srv; srv = s.all.Next(srv))
            Disconnect(srv);
    }
    IoSocketConnectCancel(OnSocket, 0);
    ExeAddrLookupCancel(OnLookup, 0);
    for (;;) {
        {
            COsCritSectLock lock(&s.lock);
            // Records are deleted only when no lookup is outstanding, since OnLookup could still
            // add new ones to the list.
            if (!s.lookupPending) {
                for (FcServer* srv = s.all.Head(); srv;) {
                    FcServer* next = s.all.Next(srv);
                    // Records with a socket or a pending attempt stay until OnSocket has reported
                    // the end, because that notification still uses them.
                    if (!srv->sock && !srv->cancelId) {
                        ASSERTMSG(s.curr != srv, "s_currSrv != this");
                        ASSERTMSG(!srv->msgAlloc, "!msgAlloc");
                        delete srv;  // its links unlink themselves
                    }
                    srv = next;
                }
                if (!s.all.Head())
                    break;
            }
        }
        // Sleeps with the lock released, so the notifications that the loop waits for can get in.
        IoSleep(10);
    }
    COsCritSectLock lock(&s.lock);
    ForgetFile();
    s.connectsPending = 0;
    for (uint32_t& count : s.groupCount)
        count = 0;
}

// The states are tested in order of precedence: a current server, then at least one server below
// the failure limit, then a running lookup. Failed remains when none of these holds.
uint32_t FcSrvGetState() {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    if (s.curr)
        return FC_SRV_STATE_CURRENT;
    // Servers that all failed again and again are given up on (the timer still tries).
    bool usable = false;
    for (FcServer* srv = s.all.Head(); srv && !usable; srv = s.all.Next(srv))
        usable = srv->failures < FC_SRV_MAX_FAILURES;
    if (usable)
        return FC_SRV_STATE_KNOWN;
    if (s.lookupPending)
        return FC_SRV_STATE_LOOKING;
    return FC_SRV_STATE_FAILED;
}

void FcSrvDisconnect() {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    // Ended at the client's wish, so no failure is counted against the server.
    if (s.curr)
        DropConnection(s.curr);
}

void FcSrvSetBusy(bool on) {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    if (on && s.curr) {
        // Being busy lowers the idle limit from 360 to 30 seconds. Without this reset, a
        // connection that had rested for 40 seconds would be dropped at the next timer call.
        s.curr->lastRecv = s.curr->lastSend = Now();
        // The rate period restarts only on the change to busy, so repeated calls cannot keep
        // postponing the minimum-rate check.
        if (!s.busy) {
            s.curr->rateStart = Now();
            s.curr->rateBytes = 0;
        }
    }
    s.busy = on;
}

void FcSrvSendCancel() {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    if (s.curr)
        SendSmall(s.curr, FC_MSG_CANCEL, FC_PACKET_HEADER_BYTES);
}

// Sends the entries in as many packets as needed; false means that there was no current server and
// nothing was sent. True says that they were handed to the socket, not that they arrived.
bool FcSrvSendRequests(uint32_t count, const FcRequestEntry* entries) {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    FcServer* srv = s.curr;
    if (!srv)
        return false;
    while (count) {
        const uint32_t n = std::min(count, FC_REQUEST_MAX_ENTRIES);
        // Only the first packet of this call can open a batch. The lock is held throughout, so the
        // later ones join it.
        NewBatch(srv);
        uint8_t packet[FC_ACK_BYTES + FC_PACKET_HEADER_BYTES + 8 * FC_REQUEST_MAX_ENTRIES];
        uint32_t at = 0;
        // Bytes not yet acknowledged are reported in the same write, ahead of the request.
        if (srv->unacked) {
            FcPut32(FcPutHeader(packet, srv->sentId, FC_MSG_ACK, FC_ACK_BYTES), srv->unacked);
            srv->unacked = 0;
            at = FC_ACK_BYTES;
        }
        const uint32_t length = FC_PACKET_HEADER_BYTES + 8 * n;
        uint8_t* payload = FcPutHeader(packet + at, srv->sentId, FC_MSG_REQUEST, length);
        for (uint32_t i = 0; i < n; ++i) {
            FcPut32(payload + 8 * i, entries[i].fileId);
            FcPut32(payload + 8 * i + 4, entries[i].deltaFileId);
        }
        Send(srv, packet, at + length);
        entries += n;
        count -= n;
    }
    return true;
}

void FcSrvSetMode(uint32_t mode) {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    // Any nonzero mode means throttled. Each mode keeps its own window, so switching back resumes
    // the size reached before.
    s.mode = mode ? FC_SRV_MODE_THROTTLED : FC_SRV_MODE_NORMAL;
    if (s.curr)
        SendWindow(s.curr);
}

void FcSrvGetProgress(uint32_t* received, uint32_t* compressed, uint64_t* total) {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    *received = s.file.active ? s.file.received : 0;
    *compressed = s.file.active ? s.file.compressedBytes : 0;
    *total = s.totalReceived;
}

uint32_t FcSrvGetClientPort() {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    return s.clientPort;
}

int32_t FcSrvTimerProc(void*) {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    if (s.saveCountdown && !--s.saveCountdown)
        SavePort();
    // A connection that does not greet in time (silent, cut short, trickling) fails.
    for (FcServer* srv = s.all.Head(); srv; srv = s.all.Next(srv)) {
        // The time runs from the start of the attempt, so connecting uses up part of the 30
        // seconds.
        if (srv->sock && !srv->closing && !(srv->flags & SRV_FLAG_GREETED) && Age(srv->lastAttempt) >= GREETING_MS) {
            LogMsgAnsi(LOG_TYPE_DEBUG, "File server did not greet in time");
            // Counted here because OnSocket counts no failure for a connection that this side is
            // already closing.
            ++srv->failures;
            Disconnect(srv);
            srv->lastAttempt = Now();
        }
    }
    // Without a current server each timer call tries again in order: find names, open connections,
    // choose. The spacing rules inside these functions keep this from flooding the servers.
    if (!s.curr) {
        Lookup(false);
        Connect(ALL_GROUPS);
        Select();
    } else {
        FcServer* srv = s.curr;
        if (Age(srv->lastSend) >= KEEP_ALIVE_MS)
            SendSmall(srv, FC_MSG_KEEP_ALIVE, FC_PACKET_HEADER_BYTES);
        // Keeps moving the period along while nothing is requested, so idle time does not lower
        // the measured rate.
        if (!s.busy) {
            srv->rateStart = Now();
            srv->rateBytes = 0;
        }
        if (Age(srv->lastRecv) >= (s.busy ? IDLE_BUSY_MS : IDLE_MS)) {
            if (s.busy)
                ++srv->failures;
            DropConnection(srv);
        } else if (s.busy && Age(srv->rateStart) >= RATE_PERIOD_MS) {
            // Something keeps coming, but too little file data for the wait to end.
            if (srv->rateBytes < FC_SRV_MIN_RATE_BYTES) {
                LogMsgAnsi(LOG_TYPE_DEBUG, "File server below the minimum rate (%u bytes in %u ms)", srv->rateBytes,
                           static_cast<uint32_t>(Age(srv->rateStart)));
                FailConnection(srv);
            } else {
                srv->rateStart = Now();
                srv->rateBytes = 0;
            }
        }
    }
    return FC_SRV_TIMER_MS;
}

// Returns the number of servers known even when it exceeds max, so a caller can tell that the list
// was cut off.
uint32_t FcSrvGetServersForTest(FcSrvServerInfo* out, uint32_t max) {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    uint32_t count = 0;
    for (FcServer* srv = s.all.Head(); srv; srv = s.all.Next(srv), ++count) {
        if (count < max)
            out[count] = {ExeAddrGetPort(&srv->addr), srv->group,        srv->flags,   srv->latency,
                          srv->sock != nullptr,       srv->cancelId != 0, s.curr == srv, srv->received,
                          srv->failures};
    }
    return count;
}

// Feeds bytes to OnData through a temporary server record that is in no list and has no socket, so
// everything it would send is discarded.
bool FcSrvReceiveForTest(const uint8_t* data, uint32_t bytes, const FcSrvClient* client) {
    FcSrvState& s = S();
    COsCritSectLock lock(&s.lock);
    s.client = *client;
    FcServer* srv = new FcServer();
    StartProtocol(srv);
    srv->flags = SRV_FLAG_READY;
    s.curr = srv;
    // Large enough for any short packet; longer ones move on into msgAlloc, so the data held here
    // can always make progress.
    uint8_t buffer[FC_PACKET_SHORT_MAX_BYTES];
    uint32_t held = 0;
    bool alive = true;
    while (alive && (bytes || held)) {
        const uint32_t take = std::min(bytes, FC_PACKET_SHORT_MAX_BYTES - held);
        memcpy(buffer + held, data, take);
        data += take;
        bytes -= take;
        held += take;
        NtSockRead read{{0, 0}, buffer, held, 0};
        alive = OnData(srv, &read) && !srv->closing;
        // Nothing was consumed and no input was added, so another round would see the same bytes
        // and the loop would not end.
        if (!alive || (!read.consumed && !take))
            break;  // dropped, or waiting for bytes that will not come
        memmove(buffer, buffer + read.consumed, held - read.consumed);
        held -= read.consumed;
    }
    alive = alive && !srv->closing;
    // A drop may already have cleared the current server. If not, it must be cleared here, before
    // the record it points to is deleted.
    if (s.curr == srv) {
        s.curr = nullptr;
        ForgetFile();
    }
    delete[] srv->msgAlloc;
    delete srv;
    return alive;
}
