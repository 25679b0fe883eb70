/*
 * Carries the engine's TCP traffic and picks apart the text that comes with network streams.
 * Socket calls go through a swappable table of system operations, and all waiting calls share one
 * time-out held in an atomic. SoundNetConnect first turns the host into an address, directly when
 * it is dotted and through a detached lookup thread otherwise, then opens and connects the socket.
 * The send, receive and line readers loop over single operations of the table and reduce their
 * errors to a few results. The URL, status-line and Base64 helpers work on caller buffers and
 * touch no socket.
 */
#include "External/Src/Mixr/src/SoundNet.h"

#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundString.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t kLookupPollMs = 10;
constexpr int32_t kListenBacklog = 3;
// Holds the zero terminator too, so SoundUrlParse accepts at most 4095 characters of user
// information.
constexpr uint32_t kUserInfoBytes = 4096;

// Null stands for the system's table. Only the pointer is kept, so a table that is set must
// outlive every call that may still use it, abandoned lookups included.
std::atomic<const SoundNetOs*> s_os{nullptr};
std::atomic<uint32_t> s_timeoutMs{SOUND_NET_TIMEOUT_MS};
// Lookups of all threads take turns. A plain mutex: it needs no memory of the engine's
// pool, so it outlives every system and no shutdown can pull it from under a lookup.
std::mutex s_lookupLock;

const SoundNetOs* Os() {
    const SoundNetOs* os = s_os.load();
    return os ? os : SoundNetOsSystem();
}

// A lookup the caller may abandon: the thread and the caller share it, the last one
// frees it. It lives outside the engine's pool, which may be gone when an abandoned
// lookup ends.
struct Lookup {
    // The thread works on this copy because the caller's string may be gone once the lookup is
    // abandoned.
    char host[256] = {};
    const SoundNetOs* os = nullptr;
    uint32_t address = 0;
    SoundResult result = SOUND_ERR_NET_URL;
    // Set last by the thread. Whoever reads true here also sees the finished result and address;
    // before that neither may be read.
    std::atomic<bool> done{false};
};

// A dotted IPv4 address (four decimal parts of at most 255) in network order.
bool ParseDotted(const char* host, uint32_t* address) {
    // The parts are stored in reading order, so copying the four bytes gives network order on any
    // processor.
    uint8_t parts[4] = {};
    const char* p = host;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9')
            return false;
        uint32_t v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + static_cast<uint32_t>(*p++ - '0');
            // Checked at each digit, so v cannot overflow. "256" and "0001" are both refused here,
            // and the caller then treats the text as a host name.
            if (++digits > 3 || v > 255)
                return false;
        }
        parts[i] = static_cast<uint8_t>(v);
        // Only the first three parts need a dot behind them; the step past it happens in the same
        // test.
        if (i < 3 && *p++ != '.')
            return false;
    }
    if (*p)
        return false;
    memcpy(address, parts, 4);
    return true;
}

// Runs the blocking resolve on its own thread and polls for the answer, because a system lookup
// cannot be cancelled. On time-out the caller simply leaves, and its reference to the shared
// record goes with it.
SoundResult LookUp(const char* host, uint32_t* address) {
    auto lookup = std::make_shared<Lookup>();
    SoundStrCopyN(lookup->host, host, sizeof lookup->host - 1);
    lookup->os = Os();
    // Held for the whole wait, so a caller may first sit through the lookups ahead of it; its own
    // time-out starts only after that. An abandoned thread does not hold the lock and may still
    // run beside the next lookup.
    std::lock_guard<std::mutex> turn(s_lookupLock);
    SoundResult result = SOUND_ERR_NET_URL;
    try {
        // The lambda copies the shared pointer, which keeps the record alive after this function
        // has returned.
        std::thread([lookup] {
            lookup->result = lookup->os->resolve(lookup->host, &lookup->address);
            lookup->done = true;
        }).detach();
        const uint32_t timeout = s_timeoutMs.load();
        // Counts the requested sleeps, not a clock: 5000 ms allows up to 500 polls, and real time
        // can run somewhat longer.
        for (uint32_t waited = 0; !lookup->done && waited < timeout; waited += kLookupPollMs)
            SoundSleep(kLookupPollMs);
        if (lookup->done && lookup->result == SOUND_OK) {
            *address = lookup->address;
            result = SOUND_OK;
        }
    } catch (const std::system_error&) {
        // std::thread throws when the system can start no thread; that is reported like a name
        // that was not found.
        result = SOUND_ERR_NET_URL;
    }
    return result;
}

// A carriage return is not in the set, so SoundUrlParse refuses one at the end of a path instead
// of trimming it.
bool IsBlank(char c) {
    return c == '\t' || c == '\n' || c == ' ';
}

}  // namespace

SoundResult SoundNetInit() {
    return SOUND_OK;
}

SoundResult SoundNetShutdown() {
    return SOUND_OK;
}

void SoundNetSetOs(const SoundNetOs* os) {
    s_os = os;
}

const SoundNetOs* SoundNetGetOs() {
    return Os();
}

void SoundNetSetTimeout(uint32_t ms) {
    s_timeoutMs = ms ? ms : SOUND_NET_TIMEOUT_MS;
}

uint32_t SoundNetGetTimeout() {
    return s_timeoutMs.load();
}

// The output stays SOUND_SOCKET_NONE until everything has succeeded, so a failed call leaves the
// caller nothing to close. Lookup and connect each get the full time-out, so a host name can take
// about twice as long as a dotted address.
SoundResult SoundNetConnect(const char* host, uint16_t port, HSoundSocket* socket) {
    *socket = SOUND_SOCKET_NONE;
    const SoundNetOs* os = Os();
    uint32_t address = 0;
    if (!ParseDotted(host, &address)) {
        SoundResult result = LookUp(host, &address);
        if (result != SOUND_OK)
            return result;
    }
    HSoundSocket made = SOUND_SOCKET_NONE;
    if (os->open(&made) != SOUND_OK)
        return SOUND_ERR_MEMORY;
    if (os->connect(made, address, port, s_timeoutMs.load()) != SOUND_OK) {
        // The socket is known only here until it is handed out, so it must be closed before the
        // error return.
        os->close(made);
        return SOUND_ERR_NET_CONNECT;
    }
    *socket = made;
    return SOUND_OK;
}

SoundResult SoundNetListen(uint16_t port, HSoundSocket* socket) {
    *socket = SOUND_SOCKET_NONE;
    const SoundNetOs* os = Os();
    HSoundSocket made = SOUND_SOCKET_NONE;
    if (os->open(&made) != SOUND_OK)
        return SOUND_ERR_MEMORY;
    if (os->listen(made, port, kListenBacklog) != SOUND_OK) {
        os->close(made);
        return SOUND_ERR_NET_SOCKET;
    }
    *socket = made;
    return SOUND_OK;
}

SoundResult SoundNetAccept(HSoundSocket listening, HSoundSocket* socket) {
    *socket = SOUND_SOCKET_NONE;
    if (listening == SOUND_SOCKET_NONE)
        return SOUND_ERR_NET_SOCKET;
    SoundResult result = Os()->accept(listening, socket);
    // "Would block" passes through unchanged so that a polling caller can tell "nobody waits" from
    // a broken socket.
    return result == SOUND_OK || result == SOUND_ERR_NET_WOULD_BLOCK ? result : SOUND_ERR_NET_SOCKET;
}

SoundResult SoundNetClose(HSoundSocket socket) {
    if (socket != SOUND_SOCKET_NONE)
        Os()->close(socket);
    return SOUND_OK;
}

// A single send may take only part of the data, so the loop goes on from the first unsent byte.
// After SOUND_ERR_NET_WOULD_BLOCK the caller can resume at data + *sent.
SoundResult SoundNetSend(HSoundSocket socket, const void* data, uint32_t length, uint32_t* sent) {
    if (sent)
        *sent = 0;
    if (socket == SOUND_SOCKET_NONE)
        return SOUND_ERR_NET_SOCKET;
    const SoundNetOs* os = Os();
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < length) {
        uint32_t n = 0;
        SoundResult result = os->send(socket, bytes + done, length - done, &n);
        // Success with no bytes sent would repeat forever, so it counts as a failure.
        if (result == SOUND_OK && n == 0)
            result = SOUND_ERR_NET_SOCKET;
        if (result != SOUND_OK) {
            if (sent)
                *sent = done;
            return result == SOUND_ERR_NET_WOULD_BLOCK ? result : SOUND_ERR_NET_SOCKET;
        }
        done += n;
    }
    if (sent)
        *sent = done;
    return SOUND_OK;
}

// Loops until size bytes have arrived. The bytes received before a failure stay in the buffer and
// are counted: if the peer closes after 6 of 10, *received is 6 and the result is
// SOUND_ERR_FILE_EOF.
SoundResult SoundNetReceive(HSoundSocket socket, void* buffer, uint32_t size, uint32_t* received) {
    if (received)
        *received = 0;
    if (socket == SOUND_SOCKET_NONE)
        return SOUND_ERR_NET_SOCKET;
    if (!buffer || size == 0)
        return SOUND_ERR_INVALID_PARAM;
    const SoundNetOs* os = Os();
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    SoundResult result = SOUND_OK;
    while (done < size) {
        uint32_t n = 0;
        // The time-out applies to each receive and not to the whole request, so a slow but steady
        // peer can take longer in total.
        result = os->receive(socket, bytes + done, size - done, &n, s_timeoutMs.load());
        if (result != SOUND_OK) {
            if (result != SOUND_ERR_NET_WOULD_BLOCK)
                result = SOUND_ERR_NET_SOCKET;
            break;
        }
        if (n == 0) {
            result = SOUND_ERR_FILE_EOF;
            break;
        }
        done += n;
    }
    if (received)
        *received = done;
    return result;
}

// Reads one byte at a time so that nothing beyond the line feed is taken from the socket; the data
// after the headers stays there for the next read.
SoundResult SoundNetReadLine(HSoundSocket socket, char* buffer, uint32_t capacity) {
    if (buffer && capacity)
        buffer[0] = '\0';
    if (socket == SOUND_SOCKET_NONE)
        return SOUND_ERR_NET_SOCKET;
    if (!buffer || capacity == 0)
        return SOUND_ERR_INVALID_PARAM;
    const SoundNetOs* os = Os();
    uint32_t length = 0;
    for (;;) {
        char c = 0;
        uint32_t n = 0;
        SoundResult result = os->receive(socket, &c, 1, &n, s_timeoutMs.load());
        if (result == SOUND_ERR_NET_WOULD_BLOCK) {
            // Hands back the part read so far. The next call starts again at the front of its
            // buffer, so a caller that wants this part must keep it.
            buffer[length] = '\0';
            return result;
        }
        // A failure or a closed peer ends the line just as a line feed does, so an empty line with
        // SOUND_OK can also mean that the stream is over.
        if (result != SOUND_OK || n == 0 || c == '\n')
            break;
        // Characters that do not fit are read and dropped, which leaves the next call at the start
        // of the next line: capacity 4 turns "hello" into "hel".
        if (c != '\r' && length + 1 < capacity)
            buffer[length++] = c;
    }
    buffer[length] = '\0';
    return SOUND_OK;
}

// Works from left to right with p on the first unread character. After the scheme,
// "user:pw@host:8000/live" gives host "host", port 8000, path "/live" and the user information
// "dXNlcjpwdw==". Outputs may already be partly written when an error is returned.
SoundResult SoundUrlParse(const char* url, char* host, uint32_t hostCapacity, char* userInfo, uint32_t userInfoCapacity,
                          uint16_t* port, char* path, uint32_t pathCapacity, bool* mms) {
    if (!url || !host || !hostCapacity || !port || !path || !pathCapacity)
        return SOUND_ERR_INVALID_PARAM;
    if (mms)
        *mms = false;
    const char* p = url;
    if (!SoundStrCaseCmpN(p, "http://", 7) || !SoundStrCaseCmpN(p, "http:\\\\", 7)) {
        p += 7;
    } else if (!SoundStrCaseCmpN(p, "https://", 8) || !SoundStrCaseCmpN(p, "https:\\\\", 8)) {
        p += 8;
    } else if (!SoundStrCaseCmpN(p, "mms://", 6) || !SoundStrCaseCmpN(p, "mms:\\\\", 6)) {
        p += 6;
        if (mms)
            *mms = true;
    } else {
        return SOUND_ERR_INVALID_PARAM;
    }

    // User information stands before an "@" that comes before the first "/".
    char info[kUserInfoBytes] = {};
    bool hasInfo = false;
    const char* slash = strchr(p, '/');
    const char* at = strchr(p, '@');
    // An "@" behind the first slash belongs to the path and is left there.
    if (at && (!slash || at < slash)) {
        const size_t n = static_cast<size_t>(at - p);
        if (n >= sizeof info)
            return SOUND_ERR_INVALID_PARAM;
        memcpy(info, p, n);
        hasInfo = true;
        p = at + 1;
    }

    uint32_t n = 0;
    while (p[n] && p[n] != '/' && p[n] != ':')
        ++n;
    if (n >= hostCapacity)
        return SOUND_ERR_INVALID_PARAM;
    memcpy(host, p, n);
    host[n] = '\0';
    p += n;

    *port = 80;
    if (*p == ':') {
        ++p;
        uint32_t value = 0;
        for (int digits = 0; digits < 256 && *p >= '0' && *p <= '9'; ++digits, ++p) {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            // Tested after each digit, so value cannot overflow: 65535 passes, 65536 is refused,
            // and leading zeros do no harm.
            if (value > 0xFFFF)
                return SOUND_ERR_INVALID_PARAM;  // not a port: it would wrap to another one
        }
        *port = static_cast<uint16_t>(value);
    }

    // p moves to a literal here, so whatever followed the blank in the URL is dropped.
    if (*p == '\0' || IsBlank(*p)) {
        p = "/";
    }
    uint32_t length = SoundStrLen(p);
    while (length && IsBlank(p[length - 1]))
        --length;
    if (length >= pathCapacity)
        return SOUND_ERR_INVALID_PARAM;
    // A control character would end the request line early and start header lines of
    // its own.
    for (uint32_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(p[i]) < 0x20 || p[i] == 0x7F)
            return SOUND_ERR_INVALID_PARAM;
    // Stricter than the path check, as a space is refused too. The unsigned cast lets bytes above
    // 0x7F through, which would be negative where char is signed.
    for (uint32_t i = 0; host[i]; ++i)
        if (static_cast<unsigned char>(host[i]) <= 0x20 || host[i] == 0x7F)
            return SOUND_ERR_INVALID_PARAM;
    memcpy(path, p, length);
    path[length] = '\0';

    // Emptied even when the URL has no user information, so the caller can test for an empty
    // string.
    if (userInfo && userInfoCapacity)
        userInfo[0] = '\0';
    // Needs four characters for every three bytes begun, plus the terminator: "user:pw" takes 13.
    if (hasInfo && userInfo)
        return SoundBase64Encode(info, userInfo, userInfoCapacity);
    return SOUND_OK;
}

// Takes the first two space-separated words and ignores the rest: "ICY 200 OK" gives version 2 and
// code 200. The line need not be zero-terminated, as length bounds every read.
SoundResult SoundHttpParseStatus(const char* line, uint32_t length, int32_t* version, int32_t* code) {
    if (!line || !version || !code)
        return SOUND_ERR_INVALID_PARAM;
    const char* tokens[2] = {};
    uint32_t lengths[2] = {};
    uint32_t i = 0;
    for (int t = 0; t < 2; ++t) {
        while (i < length && line[i] == ' ')
            ++i;
        if (i >= length || line[i] == '\0')
            return SOUND_ERR_INVALID_PARAM;
        tokens[t] = line + i;
        while (i < length && line[i] && line[i] != ' ')
            ++i;
        lengths[t] = static_cast<uint32_t>(line + i - tokens[t]);
    }
    static const char* const versions[] = {"HTTP/1.0", "HTTP/1.1", "ICY"};
    int32_t found = -1;
    // Length and bytes must both match, so the comparison is case-sensitive and "HTTP/1.10" does
    // not pass as "HTTP/1.1".
    for (int32_t v = 0; v < 3; ++v)
        if (lengths[0] == SoundStrLen(versions[v]) && !memcmp(tokens[0], versions[v], lengths[0]))
            found = v;
    if (found < 0)
        return SOUND_ERR_INVALID_PARAM;
    int64_t value = 0;
    // The bound stops at six digits at most, which fits int32_t. A second word that does not start
    // with a digit gives code 0 with SOUND_OK, so callers must check the code itself.
    for (uint32_t k = 0; k < lengths[1] && tokens[1][k] >= '0' && tokens[1][k] <= '9' && value < 100000; ++k)
        value = value * 10 + (tokens[1][k] - '0');
    *version = found;
    *code = static_cast<int32_t>(value);
    return SOUND_OK;
}

SoundResult SoundBase64Encode(const char* text, char* out, uint32_t capacity) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!text || !out)
        return SOUND_ERR_INVALID_PARAM;
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    const uint32_t length = SoundStrLen(text);
    uint32_t o = 0;
    // The one place that writes to out, so the capacity check covers padding and terminator as
    // well. When it fails, out holds an unterminated part.
    auto put = [&](char c) {
        if (o >= capacity)
            return false;
        out[o++] = c;
        return true;
    };
    for (uint32_t i = 0; i < length; i += 3) {
        const uint32_t left = length - i;
        // Packs up to three bytes into 24 bits, with zeros for missing ones, and cuts them into
        // four 6-bit indexes. "Hi" becomes 0x486900, indexes 18, 6 and 36, and one "=": "SGk=".
        const uint32_t word = (uint32_t{in[i]} << 16) | (left > 1 ? uint32_t{in[i + 1]} << 8 : 0u) |
                              (left > 2 ? uint32_t{in[i + 2]} : 0u);
        if (!put(kAlphabet[(word >> 18) & 63]) || !put(kAlphabet[(word >> 12) & 63]) ||
            !put(left > 1 ? kAlphabet[(word >> 6) & 63] : '=') || !put(left > 2 ? kAlphabet[word & 63] : '='))
            return SOUND_ERR_INVALID_PARAM;
    }
    if (!put('\0'))
        return SOUND_ERR_INVALID_PARAM;
    return SOUND_OK;
}
