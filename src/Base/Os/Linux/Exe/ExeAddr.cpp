// Address records and the "ExeLookup" thread, which resolves names with getaddrinfo
// (IPv4) one at a time in start order. A cancelled lookup is skipped when its turn
// comes; one being resolved as it is cancelled ends with no addresses all the same.
#include "Base/Os/Exe/ExeAddr.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Os/OsEvent.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t LOOKUP_NAME_CHARS = 128;
// Any non-zero error makes LookupDone report no addresses. The value itself does not reach the
// callback.
constexpr int32_t LOOKUP_ERROR_ENDED = -1;

// One queued lookup. ExeAddrLookup allocates it and only the lookup thread unlinks and frees it,
// so that thread may keep its pointer while the lock is released.
struct ExeAddrLookupRec {
    TLink link;
    uint32_t cancelId;
    bool pending;  // not yet completed or cancelled
    ExeAddrLookupProc lookupProc;
    uint32_t port;  // host order
    void* param;
    // The name as the caller gave it, port included, handed back to the callback. ansiName is the
    // UTF-8 copy with the port cut off, for the resolver.
    char16_t name[LOOKUP_NAME_CHARS];
    char ansiName[LOOKUP_NAME_CHARS];
};

struct LookupState {
    OsCritSect lock;
    // Guarded by lock. The head stays linked while it is being resolved, so that a cancel can
    // still find it.
    TList<ExeAddrLookupRec> lookups{offsetof(ExeAddrLookupRec, link)};
    // Stepped by 2 before each use, so ids run 3, 5, 7 and stay odd even when the counter wraps.
    // An id is therefore never 0, which ExeAddrLookupCancel takes to mean all lookups of a
    // callback.
    uint32_t nextCancelId = 1;
    HThread thread = nullptr;
    bool stop = false;
    OsEvent wake;  // auto-reset

    LookupState() {
        OsCritSectInit(&lock);
        OsEventInit(&wake, false, false);
    }
};

LookupState& State() {
    static LookupState* s_state = new LookupState;  // lives as long as the process
    return *s_state;
}

constexpr uint32_t LOOKUP_MAX_ADDRESSES = 64;

int SystemResolve(const char* name, uint32_t* addresses, uint32_t max, uint32_t* count) {
    *count = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo lists the same address once for each type, which would
    // fill the array with duplicates.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int err = getaddrinfo(name, nullptr, &hints, &result);
    if (err)
        return err;
    for (addrinfo* ai = result; ai && *count < max; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in))
            addresses[(*count)++] = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
    }
    freeaddrinfo(result);
    return 0;
}

ExeAddrResolveProc s_resolve = SystemResolve;

bool IsSpace(char16_t ch) {
    return (ch >= u'\t' && ch <= u'\r') || ch == u' ';
}

// Reads an unsigned number in C notation; false when no digit starts it. Values past
// 32 bits saturate.
bool ReadNumber(const char16_t*& p, uint32_t* value) {
    if (*p < u'0' || *p > u'9')
        return false;
    uint32_t base = 10;
    // "0x1F" reads as 31 and "010" as 8. A bare "0x" counts as a number and gives 0.
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == u'0') {
        base = 8;
    }
    uint64_t v = 0;
    for (;; ++p) {
        uint32_t digit;
        if (*p >= u'0' && *p <= u'9')
            digit = *p - u'0';
        else if (*p >= u'a' && *p <= u'f')
            digit = *p - u'a' + 10;
        else if (*p >= u'A' && *p <= u'F')
            digit = *p - u'A' + 10;
        else
            break;
        // A digit too large for the base ends the number: "08" yields 0 and stops at the 8, which
        // ExeAddrFromString then refuses as a separator.
        if (digit >= base)
            break;
        v = v * base + digit;
        // Held just above the 32-bit limit, so the next multiplication cannot overflow 64 bits and
        // the value stays recognisable as too large.
        if (v > 0xFFFFFFFFu)
            v = 0x100000000ull;
    }
    *value = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return true;
}

// Ends a lookup with its addresses (none on error); the record is unlinked and freed.
void LookupDone(ExeAddrLookupRec* lookup, int error, const uint32_t* found, uint32_t count) {
    std::vector<NetAddress> addresses;
    if (!error) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t address = found[i];
            NetAddress addr{};
            addr.family = NET_ADDRESS_FAMILY_IPV4;
            addr.port = htons(static_cast<uint16_t>(lookup->port));
            addr.address = address;
            addresses.push_back(addr);
        }
    }
    ASSERTMSG(!lookup->link.IsLinked(), "!lookup->link.IsLinked()");
    // Runs on the lookup thread without the lock, so the callback may start or cancel lookups. The
    // name and the address array are freed after it returns, so it must copy what it wants to
    // keep.
    lookup->lookupProc(lookup->param, lookup->name, static_cast<uint32_t>(addresses.size()),
                       addresses.empty() ? nullptr : addresses.data());
    delete lookup;
    IoPerfCounterAdd(IOPERF_LOOKUPS_PENDING, -1);
}

uint32_t LookupThreadProc(ThreadRec*) {
    LookupState& state = State();
    for (;;) {
        OsCritSectEnter(&state.lock);
        ExeAddrLookupRec* lookup = state.lookups.Head();
        // Tested before the empty list, so a stop wins over queued lookups; the loop at the end
        // completes those.
        if (state.stop) {
            OsCritSectLeave(&state.lock);
            break;
        }
        if (!lookup) {
            OsCritSectLeave(&state.lock);
            OsEventWait(&state.wake, OS_WAIT_INFINITE);
            continue;
        }
        const bool cancelled = !lookup->pending;
        char name[LOOKUP_NAME_CHARS];
        memcpy(name, lookup->ansiName, sizeof(name));
        // A resolve can take long, so it runs unlocked and other threads can start and cancel
        // lookups meanwhile.
        OsCritSectLeave(&state.lock);

        uint32_t found[LOOKUP_MAX_ADDRESSES];
        uint32_t count = 0;
        int error = cancelled ? LOOKUP_ERROR_ENDED : s_resolve(name, found, LOOKUP_MAX_ADDRESSES, &count);

        OsCritSectEnter(&state.lock);
        if (!lookup->pending)
            error = LOOKUP_ERROR_ENDED;  // cancelled while it was being resolved
        lookup->pending = false;
        lookup->link.Unlink();
        OsCritSectLeave(&state.lock);
        LookupDone(lookup, error, found, count);
    }
    // Lookups started after the end was asked for end with no addresses.
    OsCritSectEnter(&state.lock);
    // The head is fetched afresh under the lock each round, since the callback runs unlocked and
    // may have changed the list. Lookups queued before the stop that never had their turn also end
    // here.
    while (ExeAddrLookupRec* lookup = state.lookups.Head()) {
        lookup->pending = false;
        lookup->link.Unlink();
        OsCritSectLeave(&state.lock);
        LookupDone(lookup, LOOKUP_ERROR_ENDED, nullptr, 0);
        OsCritSectEnter(&state.lock);
    }
    OsCritSectLeave(&state.lock);
    return 0;
}

}  // namespace

bool ExeAddrFromString(NetAddress* addr, const char16_t* str, uint32_t defaultPort) {
    ASSERTMSG(addr, "addr");
    ASSERTMSG(str, "str");
    *addr = NetAddress{};
    const char16_t* p = str;
    while (IsSpace(*p))
        ++p;
    uint32_t parts[4] = {};
    uint32_t count = 0;
    for (;;) {
        uint32_t value;
        if (!ReadNumber(p, &value) || value > 255)
            return false;
        parts[count++] = value;
        if (!*p || IsSpace(*p) || *p == u':')
            break;
        // A dot after the fourth part fails here, which also keeps the next round from writing
        // past parts.
        if (*p != u'.' || count == 4)
            return false;
        ++p;
    }
    const uint32_t address = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
    if (!address)
        return false;
    uint32_t port = defaultPort;
    if (*p == u':') {
        ++p;
        // A colon with no number after it fails below instead of falling back to the default port.
        // Text after the port is ignored.
        if (!ReadNumber(p, &port))
            port = 0;
    }
    if (!port || port > 65535)
        return false;
    addr->family = NET_ADDRESS_FAMILY_IPV4;
    addr->port = htons(static_cast<uint16_t>(port));
    addr->address = htonl(address);
    return true;
}

// Format 0 writes the address alone, format 1 the address and port. The port is passed either way
// and format 0 leaves it unused.
void ExeAddrToString(const NetAddress* addr, char16_t* buffer, uint32_t chars, uint32_t format) {
    static const char16_t* const s_fmts[] = {u"%S", u"%S:%u"};
    ASSERTMSG(format < sizeof(s_fmts) / sizeof(s_fmts[0]), "format < arrsize(s_fmts)");
    char text[INET_ADDRSTRLEN];
    in_addr in{};
    in.s_addr = addr->address;
    inet_ntop(AF_INET, &in, text, sizeof(text));
    StrPrintf(buffer, chars, s_fmts[format], text, ExeAddrGetPort(addr));
}

// Only the low 16 bits are kept: 65616 is stored as 80.
void ExeAddrSetPort(uint32_t port, NetAddress* addr) {
    addr->port = htons(static_cast<uint16_t>(port));
}

uint32_t ExeAddrGetPort(const NetAddress* addr) {
    return ntohs(addr->port);
}

int ExeAddrCompare(const NetAddress* a, const NetAddress* b) {
    if (a->address != b->address)
        return a->address < b->address ? -1 : 1;
    return static_cast<int>(a->port) - static_cast<int>(b->port);
}

bool ExeAddrSameHost(const NetAddress* a, const NetAddress* b) {
    return a->address == b->address;
}

void ExeAddrLookup(uint32_t* cancelId, ExeAddrLookupProc lookupProc, const char16_t* name, uint32_t defaultPort,
                   void* param) {
    ASSERTMSG(lookupProc, "lookupProc");
    ASSERTMSG(name, "name");
    // Registers the exit handler, whose IoDestroy ends the lookup thread through ExeAddrDestroy.
    IoInitialize();
    IoPerfCounterAdd(IOPERF_LOOKUPS_PENDING, 1);
    IoPerfCounterAdd(IOPERF_LOOKUPS_STARTED, 1);
    ExeAddrLookupRec* lookup = new ExeAddrLookupRec();
    StrToUtf8(lookup->ansiName, name, sizeof(lookup->ansiName));
    uint32_t port = defaultPort;
    // "host:6112" becomes the name "host" and port 6112. A port that reads as 0 leaves the default
    // in place.
    if (char* colon = StrChrAnsi(lookup->ansiName, ':', sizeof(lookup->ansiName))) {
        const char* end;
        const uint32_t given = static_cast<uint32_t>(StrToIntAnsi(colon + 1, &end, 0));
        if (given)
            port = given;
        *colon = 0;
    }
    StrCopy(lookup->name, name, LOOKUP_NAME_CHARS);
    lookup->lookupProc = lookupProc;
    lookup->port = port;
    lookup->param = param;
    lookup->pending = true;

    LookupState& state = State();
    COsCritSectLock lock(&state.lock);
    // Checked under the lock, so simultaneous callers start one thread. Clearing stop lets lookups
    // work again after ExeAddrDestroy.
    if (!state.thread) {
        state.stop = false;
        state.thread = ThreadCreate(LookupThreadProc, nullptr, u"ExeLookup");
    }
    state.lookups.LinkTail(lookup);
    ASSERTMSG(state.nextCancelId & 1, "s_nextLookupCancelId & 1");
    state.nextCancelId += 2;
    lookup->cancelId = state.nextCancelId;
    // Written before the lock is released, so the caller has the id before the callback can run.
    if (cancelId)
        *cancelId = lookup->cancelId;
    OsEventSet(&state.wake);
}

// Only marks the records and does not wait: the callback still comes, later and with no addresses.
// An id of 0 cancels all pending lookups of this callback. A lookup already unlinked is not found
// and delivers its result as usual.
void ExeAddrLookupCancel(ExeAddrLookupProc lookupProc, uint32_t cancelId) {
    LookupState& state = State();
    COsCritSectLock lock(&state.lock);
    for (ExeAddrLookupRec* lookup = state.lookups.Head(); lookup; lookup = state.lookups.Next(lookup)) {
        if (lookup->lookupProc == lookupProc && (!cancelId || lookup->cancelId == cancelId) && lookup->pending)
            lookup->pending = false;
    }
    OsEventSet(&state.wake);
}

void ExeAddrDestroy(uint32_t timeoutMs) {
    (void)timeoutMs;  // the thread ends once the resolve under way returns
    LookupState& state = State();
    HThread thread;
    {
        COsCritSectLock lock(&state.lock);
        thread = state.thread;
        state.stop = true;
        OsEventSet(&state.wake);
    }
    if (!thread)
        return;
    // Waits without the lock, because the thread needs it to finish its records. For the same
    // reason a lookup callback must not call this: the thread would wait for itself.
    ExeThreadWaitHandle(thread);
    COsCritSectLock lock(&state.lock);
    state.thread = nullptr;
}

void ExeAddrSetResolverForTest(ExeAddrResolveProc resolve) {
    s_resolve = resolve ? resolve : SystemResolve;
}
