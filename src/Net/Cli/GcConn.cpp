/*
 * Carries a connection from the choice of an address to the release of its record.
 * GcConnLookupAuth connects to a known server list or starts a lookup, whose answer fills the list
 * and connects; GcConnOpen goes straight to a given address. Either way GcConnSocketNotify then
 * retries, posts events to the context that GcConnInitialize stored, and drops the socket's
 * reference at the end. The event thread claims a connected record with GcConnTakeConnected and
 * gives it back with GcConnRelease. Shutdown must call GcConnCloseAll before GcConnDestroy.
 */
#include "Net/Cli/GcConn.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "Base/Crypt/RandomPool.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Random.h"
#include "Base/Services/DnsName.h"
#include "Engine/Event/EvtApi.h"
#include "Param/Param.h"

struct GcConnRecord {
    uint32_t connId;  // the hash key: first in the node
    HashLink hashLink;
    // One reference is held from creation until the final connect failure or the disconnect. A
    // second is added for a posted connect event and passes to whoever takes that event, so the
    // record and its socket can outlive the disconnect.
    std::atomic<int32_t> refCount{0};
    uint32_t protocol = 0;
    uint32_t dnsIndex = 0;
    uint32_t connectCancelId = 0;
    NtSockConn* socket = nullptr;
    bool connectPosted = false;  // event 5 holds a reference until it is taken
    uint32_t retriesLeft = 0;
    NetAddress address{};
    // Kept in the record because a retry sends the same block again.
    std::vector<uint8_t> connectData;
};

namespace {

// Retries come on top of the first attempt: 1 means two attempts, and OPEN_RETRIES of 2 means
// three.
constexpr uint32_t AUTH_RETRIES = 1;
constexpr uint32_t OPEN_RETRIES = 2;
constexpr uint32_t AUTH_PROGRAM_ID = 1;
constexpr uint32_t DNS_NAME_CHARS = 128;

struct State {
    OsCritSect lock;
    THashTable<GcConnRecord> hash{static_cast<uint32_t>(offsetof(GcConnRecord, hashLink))};
    uint32_t idCounter = 0;
    EvtContext* context = nullptr;
    uint32_t port = GC_DEFAULT_PORT;
    RandGen random{};
    uint32_t dnsIndex = 1;
    // One bit per DNS index with a lookup under way: index 3 sets 0x8.
    uint32_t lookupBusy = 0;
    bool authOverride = false;
    std::vector<NetAddress> authList;
    NetAddress authPreferred{};
    // Stays set after the connect succeeds, until the socket disconnects or the DNS index
    // switches, and so blocks a second authentication connection. It holds no reference.
    GcConnRecord* pendingAuth = nullptr;
    // Counts existing records plus lookups not yet answered; GcConnDestroy waits for it to reach
    // 0.
    std::atomic<int32_t> liveOps{0};
    std::atomic<uint32_t> connectsPosted{0};
    State() { OsCritSectInit(&lock); }
};

State& S() {
    static State* s = new State;  // socket notifications may outlive static destructors
    return *s;
}

int GcConnSocketNotify(NtSockConn* socket, uint32_t code, void* notify, void** userWord);

GcConnRecord* GcConnCreateRecord(uint32_t protocol) {
    State& s = S();
    // GcConnConnectAuth calls this with the lock already held, so the lock must allow the same
    // thread to enter twice.
    COsCritSectLock lock(&s.lock);
    uint32_t id;
    do {
        // Id 0 is skipped when the counter wraps, because events that concern no single connection
        // are posted with target 0. The loop also passes over ids still in use.
        id = s.idCounter == 0xFFFFFFFFu ? 1 : s.idCounter + 1;
        s.idCounter = id;
    } while (s.hash.FindDword(id));
    auto* record = new GcConnRecord;
    record->connId = id;
    HashLinkInit(&record->hashLink);
    record->refCount.fetch_add(1);
    record->protocol = protocol;
    record->connectData.reserve(256);
    s.liveOps.fetch_add(1);
    s.hash.Add(record, HashKeyDword(id));
    return record;
}

// With the lock held.
void DestroyRecord(GcConnRecord* record) {
    // The socket is deleted only with the last reference, so a holder can still use the pointer
    // after the disconnect notification.
    if (record->socket)
        IoSocketDelete(record->socket);
    S().liveOps.fetch_sub(1);
    S().hash.Unlink(record);
    ASSERTMSG(record->refCount.load() == 0, "!m_refCount");
    delete record;
}

// With the lock held.
void ReleaseLocked(GcConnRecord* record) {
    const int32_t prev = record->refCount.fetch_sub(1);
    ASSERTMSG(prev != 0, "prevCount");
    if (prev == 1)
        DestroyRecord(record);
}

// Call with the lock held: a notification on a worker thread then waits, and cannot clear
// connectCancelId before IoSocketConnect has filled it in. The record is passed along and comes
// back as the arrival's value.
void Connect(GcConnRecord* record) {
    IoSocketConnect(&record->connectCancelId, &record->address, GcConnSocketNotify, record,
                    record->connectData.data(), static_cast<uint32_t>(record->connectData.size()), 0, 0, 0,
                    0xFFFF, 0xFFFF);
}

// Appends the low byte first: 0x000C0400 becomes 00 04 0C 00.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// With the lock held.
void GcConnConnectAuth() {
    State& s = S();
    if (s.pendingAuth || s.authList.empty())
        return;
    GcConnRecord* record = GcConnCreateRecord(GC_PROTOCOL_AUTH);
    s.pendingAuth = record;
    record->dnsIndex = s.dnsIndex;
    record->retriesLeft = AUTH_RETRIES;
    Put32(&record->connectData, GC_AUTH_CONNECT_HEADER);
    Put32(&record->connectData, ProductGetBuildId());
    Put32(&record->connectData, AUTH_PROGRAM_ID);
    Put32(&record->connectData, GC_AUTH_CONNECT_TAIL);
    const NetAddress* pick = nullptr;
    // The remembered server is used only if it is in the current list, compared over the whole
    // address, port included. Otherwise one entry is drawn: with three servers, a draw of 7 picks
    // index 1. The empty-list check above keeps the modulo from dividing by zero.
    for (const NetAddress& a : s.authList) {
        if (memcmp(&a, &s.authPreferred, sizeof(a)) == 0)
            pick = &a;
    }
    if (!pick)
        pick = &s.authList[RandGenNext(&s.random) % s.authList.size()];
    record->address = *pick;
    Connect(record);
}

// With the lock held.
void CloseProtocolLocked(uint32_t protocol) {
    State& s = S();
    // Nothing is released here; the records go when their notifications arrive.
    for (GcConnRecord* r = s.hash.Head(); r; r = s.hash.Next(r)) {
        if (r->protocol != protocol)
            continue;
        if (r->socket)
            IoSocketDisconnect(r->socket);
        else if (r->connectCancelId)
            IoSocketConnectCancel(GcConnSocketNotify, r->connectCancelId);
    }
}

void GcConnOnLookup(void* param, const char16_t*, uint32_t count, const NetAddress* addresses) {
    State& s = S();
    const auto dnsIndex = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
    {
        COsCritSectLock lock(&s.lock);
        s.lookupBusy &= ~(1u << dnsIndex);
        // An answer for an index that is no longer current only clears its busy bit. An empty
        // answer still posts the event, so the event thread learns that the lookup ended and
        // GcConnGetError can report 26.
        if (dnsIndex == s.dnsIndex && s.context) {
            s.authList.assign(addresses, addresses + count);
            GcConnConnectAuth();
            EvtPost(s.context, 0, GC_EVENT_LOOKUP, nullptr, 0);
        }
    }
    // Comes last, after the lock is released, so GcConnDestroy cannot finish while this callback
    // still works on the shared state.
    s.liveOps.fetch_sub(1);
}

int GcConnSocketNotify(NtSockConn* socket, uint32_t code, void* notify, void** userWord) {
    State& s = S();
    COsCritSectLock lock(&s.lock);
    switch (code) {
        case IO_SOCK_NOTIFY_CONNECT_FAILED: {
            auto* record = static_cast<GcConnRecord*>(static_cast<NtSockArrival*>(notify)->value);
            record->connectCancelId = 0;
            const bool wasPending = record == s.pendingAuth;
            if (wasPending)
                s.pendingAuth = nullptr;
            if (s.context) {
                // Tests the old value, then decrements: with 1 left the first failure retries and
                // the second gives up. The wrap below 0 is not read again, as the record is
                // released. After GcConnCloseAll the context is null and no retry happens.
                if (record->retriesLeft--) {
                    LogMsg(LOG_TYPE_ERROR, u"Retrying %S server connection",
                           record->protocol == GC_PROTOCOL_AUTH ? "auth" : "game");
                    // The retry is still the one authentication connect under way.
                    if (wasPending)
                        s.pendingAuth = record;
                    Connect(record);
                    return 0;
                }
                const uint32_t protocol = record->protocol;
                EvtPost(s.context, 0, GC_EVENT_CONNECT_FAILED, &protocol, 4);
            }
            ReleaseLocked(record);
            // Forgets the remembered server, so the next authentication connect draws from the
            // list.
            s.authPreferred = NetAddress{};
            return 0;
        }
        case IO_SOCK_NOTIFY_CONNECTED: {
            auto* arrival = static_cast<NtSockArrival*>(notify);
            auto* record = static_cast<GcConnRecord*>(arrival->value);
            record->socket = socket;
            record->connectCancelId = 0;
            *userWord = record;
            GcConnectRecord connect{};
            connect.address = record->address;
            connect.protocol = record->protocol;
            connect.connId = record->connId;
            RandomPoolGetBytes(sizeof(connect.seed), connect.seed);
            const bool posted = s.context && EvtPost(s.context, 0, GC_EVENT_CONNECTED, &connect, sizeof(connect));
            memset(connect.seed, 0, sizeof(connect.seed));
            if (!posted)
                return 0;
            // Raising the count after the post is in time, because GcConnTakeConnected needs the
            // lock held here.
            record->refCount.fetch_add(1);
            record->connectPosted = true;
            S().connectsPosted.fetch_add(1);
            return 1;
        }
        case IO_SOCK_NOTIFY_DISCONNECTED: {
            auto* record = static_cast<GcConnRecord*>(*userWord);
            if (!record)
                return 0;
            // After a switch of DNS index, pendingAuth may already be a newer record, which the
            // end of an old socket must not clear.
            if (record == s.pendingAuth)
                s.pendingAuth = nullptr;
            if (s.context)
                EvtPost(s.context, record->connId, GC_EVENT_DISCONNECTED, nullptr, 0);
            ReleaseLocked(record);
            return 0;
        }
        case IO_SOCK_NOTIFY_READ: {
            auto* record = static_cast<GcConnRecord*>(*userWord);
            auto* read = static_cast<NtSockRead*>(notify);
            if (!s.context || !EvtPost(s.context, record->connId, GC_EVENT_DATA, read->buffer, read->bytes))
                return 0;
            // Set only when the post worked, and always to the full amount.
            read->consumed = read->bytes;
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace

void GcConnInitialize(uint32_t port) {
    State& s = S();
    uint32_t seed = 0;
    RandomPoolSeed(&seed);
    COsCritSectLock lock(&s.lock);
    s.context = EventContextGetActive();
    s.port = port;
    RandGenSeed(&s.random, seed);
    s.dnsIndex = 1;
    s.lookupBusy = 0;
    s.authList.clear();
    s.authPreferred = NetAddress{};
    s.pendingAuth = nullptr;
}

bool GcConnLookupAuth(uint32_t dnsIndex, const NetAddress* cachedAddress) {
    State& s = S();
    COsCritSectLock lock(&s.lock);
    bool switched = false;
    // Index 1 never causes a switch: with 2 current, a call with 1 stays at 2 and a call with 3
    // switches and returns true.
    if (dnsIndex != s.dnsIndex && dnsIndex != 1) {
        s.dnsIndex = dnsIndex;
        // Cleared before the old sockets have ended, so that a new connect need not wait for their
        // notifications.
        s.pendingAuth = nullptr;
        CloseProtocolLocked(GC_PROTOCOL_AUTH);
        if (!s.authOverride)
            s.authList.clear();
        switched = true;
    }
    if (!s.authOverride)
        s.authPreferred = cachedAddress ? *cachedAddress : NetAddress{};
    if (!s.authList.empty()) {
        GcConnConnectAuth();
    } else if (s.dnsIndex < 32 && !(s.lookupBusy & (1u << s.dnsIndex)) && s.context) {
        char16_t name[DNS_NAME_CHARS];
        if (DnsNameBuild(0, u"Auth", 1, AUTH_PROGRAM_ID, DNS_NAME_CHARS, name,
                         ParamGetFlag(PARAM_FLAG_FQDN) ? DNS_NAME_FLAG_TRAILING_DOT : 0)) {
            // The busy bit and the count are set before the lookup starts, so the answer finds
            // them to undo. Indices of 32 and above have no bit and start no lookup.
            s.lookupBusy |= 1u << s.dnsIndex;
            s.liveOps.fetch_add(1);
            uint32_t cancelId;
            ExeAddrLookup(&cancelId, GcConnOnLookup, name, s.port, reinterpret_cast<void*>(uintptr_t{s.dnsIndex}));
        }
    }
    return switched;
}

void GcApiSetAuthServer(const char16_t* text) {
    State& s = S();
    NetAddress address;
    COsCritSectLock lock(&s.lock);
    // Text that does not parse ends the override but leaves the list alone. A valid address is
    // only stored here; the next GcConnLookupAuth connects to it.
    if (!ExeAddrFromString(&address, text, GC_DEFAULT_PORT)) {
        s.authOverride = false;
        return;
    }
    LogMsg(LOG_TYPE_DEBUG, u"AuthSrv (%s)", text);
    s.authList.assign(1, address);
    s.authOverride = true;
}

void GcConnOpen(uint32_t protocol, const NetAddress* address, const void* connectData, uint32_t bytes) {
    if (EvtIsPlayback())
        return;
    State& s = S();
    GcConnRecord* record = GcConnCreateRecord(protocol);
    COsCritSectLock lock(&s.lock);
    record->dnsIndex = 1;
    record->retriesLeft = OPEN_RETRIES;
    record->address = *address;
    const auto* p = static_cast<const uint8_t*>(connectData);
    record->connectData.assign(p, p + bytes);
    // Must follow the copy of the address, since it replaces the port the caller gave.
    ExeAddrSetPort(s.port, &record->address);
    Connect(record);
}

void GcConnCloseProtocol(uint32_t protocol) {
    COsCritSectLock lock(&S().lock);
    CloseProtocolLocked(protocol);
}

int GcConnGetError() {
    State& s = S();
    COsCritSectLock lock(&s.lock);
    // An established authentication connection also gives -1, because pendingAuth stays set while
    // it lasts.
    if ((s.lookupBusy & (1u << s.dnsIndex)) || s.pendingAuth)
        return -1;
    return s.authList.empty() ? 26 : 58;
}

void GcConnCloseAll() {
    State& s = S();
    IoSocketConnectCancel(GcConnSocketNotify, 0);
    ExeAddrLookupCancel(GcConnOnLookup, 0);
    COsCritSectLock lock(&s.lock);
    // From here on notifications post nothing, failed connects are not retried and lookup answers
    // are dropped.
    s.context = nullptr;
    for (GcConnRecord* r = s.hash.Head(); r; r = s.hash.Next(r)) {
        if (r->socket)
            IoSocketDisconnect(r->socket);
        else if (r->connectCancelId)
            IoSocketConnectCancel(GcConnSocketNotify, r->connectCancelId);
    }
}

void GcConnDestroy() {
    State& s = S();
    ASSERTMSG(!s.context, "!s_context");
    {
        // Connect events still queued are never taken now: their references go here.
        COsCritSectLock lock(&s.lock);
        for (GcConnRecord* r = s.hash.Head(); r;) {
            // Fetched first, because the release below may delete r.
            GcConnRecord* next = s.hash.Next(r);
            if (r->connectPosted) {
                r->connectPosted = false;
                ReleaseLocked(r);
            }
            r = next;
        }
    }
    // Waits without the lock, which the worker threads need to deliver the last notifications. A
    // reference taken from GcConnTakeConnected and never released would keep this loop going
    // forever.
    while (s.liveOps.load())
        IoSleep(10);
    COsCritSectLock lock(&s.lock);
    s.authOverride = false;
    s.authList.clear();
    s.authPreferred = NetAddress{};
    s.pendingAuth = nullptr;
    s.lookupBusy = 0;
    s.dnsIndex = 1;
}

void GcConnRelease(GcConnRecord* record) {
    COsCritSectLock lock(&S().lock);
    ReleaseLocked(record);
}

GcConnRecord* GcConnTakeConnected(uint32_t connId, NtSockConn** socket) {
    State& s = S();
    COsCritSectLock lock(&s.lock);
    GcConnRecord* record = s.hash.FindDword(connId);
    if (!record || !record->connectPosted) {
        *socket = nullptr;
        return nullptr;
    }
    // The event's reference passes to the caller, who must call GcConnRelease; the count does not
    // change. A second call for the same id returns null.
    record->connectPosted = false;
    *socket = record->socket;
    return record;
}

uint32_t GcConnConnectsPostedForTest() {
    return S().connectsPosted.load();
}

void GcConnSetIdCounterForTest(uint32_t counter) {
    COsCritSectLock lock(&S().lock);
    // Lets a test reach the wrap: after 0xFFFFFFFE the next ids are 0xFFFFFFFF and then 1, if both
    // are free.
    S().idCounter = counter;
}
