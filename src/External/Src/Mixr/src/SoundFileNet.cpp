/*
 * An HTTP GET is sent and its answer is turned into a forward-only stream of audio bytes. Opening
 * parses the address, follows redirects, then reads the headers, which settle the length, the
 * chunking, the metadata interval and the protocol that the format hint depends on. Reads and
 * seeks both go through ReadAudio, which takes metadata blocks out of the stream, and below it
 * ReceiveBody, which removes the chunk framing. The counters for the current chunk, the next
 * metadata block and the audio read so far carry over between calls, so the body must be consumed
 * in order. Tags from headers and metadata collect in one list under a lock, and callers are given
 * a second, merged list.
 */
#include "External/Src/Mixr/src/SoundFileNet.h"

#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundMetadata.h"
#include "External/Src/Mixr/src/SoundNet.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kHostCapacity = 255;
constexpr uint32_t kPathCapacity = 255;
constexpr uint32_t kUserInfoCapacity = 4096;
// The capacities for host, path, credentials and line are buffer sizes, so the terminator is
// counted in them.
constexpr uint32_t kLineCapacity = 8191;
constexpr int32_t kMaxRedirects = 16;
// A metadata block is at most 255 * 16 = 4080 bytes; the extra byte keeps the text terminated.
constexpr uint32_t kMetaBufferBytes = 4081;
// The most audio one ReadAudio call takes, so larger reads come back short.
constexpr uint32_t kReceiveMax = 4096;
constexpr uint32_t kSkipMax = 16384;
constexpr int32_t kAgentMajor = 22;
constexpr int32_t kAgentMinor = 2;

// The prefix is matched against the header line and the name becomes the tag's name. The value
// starts right after the prefix.
struct HeaderTag {
    const char* prefix;
    const char* name;
};

constexpr HeaderTag kIcyHeaders[] = {
    {"icy-br:", "icy-br"},           {"icy-pub:", "icy-pub"}, {"icy-notice1:", "icy-notice1"},
    {"icy-notice2:", "icy-notice2"}, {"icy-name:", "icy-name"}, {"icy-genre:", "icy-genre"},
    {"icy-url:", "icy-url"},         {"icy-irc:", "icy-irc"}, {"icy-icq:", "icy-icq"},
    {"icy-aim:", "icy-aim"},
};

constexpr HeaderTag kIceHeaders[] = {
    {"ice-bitrate: ", "ice-bitrate"},
    {"ice-description: ", "ice-description"},
    {"ice-public: ", "ice-public"},
    {"ice-name: ", "ice-name"},
    {"ice-genre: ", "ice-genre"},
    {"ice-url: ", "ice-url"},
    {"ice-irc: ", "ice-irc"},
    {"ice-icq: ", "ice-icq"},
    {"ice-aim: ", "ice-aim"},
    {"ice-audio-info: ", "ice-audio-info"},
    {"ice-private: ", "ice-private"},
};

bool StartsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The length test comes first, so the pointer never lands before the start of a short text.
bool EndsWithNoCase(const char* text, const char* suffix) {
    const uint32_t n = SoundStrLen(text), k = SoundStrLen(suffix);
    return n >= k && SoundStrCaseCmp(text + n - k, suffix) == 0;
}

// A decimal header value; false when it holds no number or one past 32 bits.
bool ParseDecimal(const char* text, uint32_t* value) {
    while (*text == ' ' || *text == '\t')
        ++text;
    uint64_t v = 0;
    const char* start = text;
    while (*text >= '0' && *text <= '9') {
        v = v * 10 + static_cast<uint64_t>(*text++ - '0');
        // The limit stops one short of 32 bits because 0xFFFFFFFF is SOUND_FILE_LENGTH_UNKNOWN.
        // Testing after each digit also keeps the 64-bit sum from overflowing.
        if (v > 0xFFFFFFFEull)
            return false;
    }
    // Only a missing number fails here; text after the digits is ignored.
    if (text == start)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// A chunk-size line: hexadecimal digits, then optionally extensions after ";".
bool ParseChunkSize(const char* line, uint32_t* size) {
    // The line "1a;x" gives 1 * 16 + 10 = 26. The size is written only on success, so a bad line
    // leaves the caller's value as it was.
    uint64_t v = 0;
    const char* p = line;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            break;
        v = v * 16 + static_cast<uint64_t>(digit);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (p == line)
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p && *p != ';')
        return false;
    *size = static_cast<uint32_t>(v);
    return true;
}

// The name as 8-bit text; a wide name must be ASCII.
bool NarrowName(const void* name, bool wide, char* out, uint32_t capacity) {
    if (!wide) {
        const char* text = static_cast<const char*>(name);
        if (SoundStrLen(text) >= capacity)
            return false;
        SoundStrCopy(out, text);
        return true;
    }
    const auto* text = static_cast<const char16_t*>(name);
    uint32_t i = 0;
    for (; text[i]; ++i) {
        // One place is kept for the terminator, so a capacity of 1024 accepts 1023 characters.
        if (i + 1 >= capacity || text[i] >= 0x80)
            return false;
        out[i] = static_cast<char>(text[i]);
    }
    out[i] = '\0';
    return true;
}

// Expects a code that is neither 200 nor a followed redirect, because every code maps to an error
// here.
SoundResult StatusResult(int32_t code) {
    switch (code) {
    case 401:
    case 403:
        return SOUND_ERR_HTTP_ACCESS;
    case 404:
        return SOUND_ERR_FILE_NOT_FOUND;
    case 407:
        return SOUND_ERR_HTTP_PROXY_AUTH;
    case 408:
        return SOUND_ERR_HTTP_TIMEOUT;
    default:
        return code >= 500 && code <= 505 ? SOUND_ERR_HTTP_SERVER_ERROR : SOUND_ERR_HTTP;
    }
}

bool IsRedirect(int32_t code) {
    return code == 301 || code == 302 || code == 303 || code == 305 || code == 307;
}

}  // namespace

SoundFileNet::SoundFileNet() {
    // The base class starts files as seekable, but this stream can only move forward.
    m_flags &= ~SOUND_FILE_FLAG_SEEKABLE;
}

SoundFileNet::~SoundFileNet() {
    if (m_tags)
        SoundTagListRelease(m_tags);
    if (m_handOut)
        SoundTagListRelease(m_handOut);
    if (m_tagLock)
        SoundCritDelete(m_tagLock);
    if (m_metaBuffer)
        SOUND_FREE(m_metaBuffer);
}

// The caller gets a list the file still owns, separate from the one AddTag writes to. Before an
// open has created both lists the result is SOUND_OK with a null list.
SoundResult SoundFileNet::GetTagList(void** tags) {
    *tags = nullptr;
    if (!m_tags || !m_handOut)
        return SOUND_OK;
    // AddTag takes the same lock, so the source list cannot change during the merge.
    CSoundCritLock lock(m_tagLock);
    SoundTagMerge(m_handOut, m_tags);
    *tags = m_handOut;
    return SOUND_OK;
}

// Needs the lock and the list that ReallyOpen creates. The length is passed separately because a
// value may lie inside a larger text, as the stream URL does in the metadata buffer.
SoundResult SoundFileNet::AddTag(const char* name, const char* value, uint32_t length, int32_t type, bool unique) {
    CSoundCritLock lock(m_tagLock);
    return SoundTagAdd(m_tags, type, name, value, length, SOUND_TAGDATA_STRING, unique);
}

// The lock and the tag lists are created before the request, since reading the headers already
// adds tags. They are made only when absent, so they outlast a close. The size stays unknown
// unless a Content-Length header supplies it.
SoundResult SoundFileNet::ReallyOpen(const void* name, uint32_t* fileSize) {
    *fileSize = SOUND_FILE_LENGTH_UNKNOWN;
    if (!name)
        return SOUND_ERR_INVALID_PARAM;
    SoundResult result = SoundNetInit();
    if (result != SOUND_OK)
        return result;
    if (!m_tagLock && (result = SoundCritCreate(&m_tagLock, false)) != SOUND_OK)
        return result;
    if (!m_tags && (result = SoundTagListCreate(&m_tags)) != SOUND_OK)
        return result;
    if (!m_handOut && (result = SoundTagListCreate(&m_handOut)) != SOUND_OK)
        return result;

    char url[1024];
    if (!NarrowName(name, m_flags & SOUND_FILE_FLAG_UNICODE, url, sizeof url))
        return SOUND_ERR_INVALID_PARAM;
    // No TLS here: a secure name would go out in the clear, credentials included.
    if (!SoundStrCaseCmpN(url, "https://", 8) || !SoundStrCaseCmpN(url, "https:\\\\", 8))
        return SOUND_ERR_UNSUPPORTED;
    char host[kHostCapacity] = {}, path[kPathCapacity] = {}, auth[kUserInfoCapacity] = {};
    uint16_t port = 80;
    bool mms = false;
    result = SoundUrlParse(url, host, kHostCapacity, auth, kUserInfoCapacity, &port, path, kPathCapacity, &mms);
    if (result != SOUND_OK)
        return result;
    if (mms)
        return SOUND_ERR_UNSUPPORTED;
    // Credentials belong to the host and port they were given with.
    char authHost[kHostCapacity];
    SoundStrCopy(authHost, host);
    const uint16_t authPort = port;

    // Sixteen redirects are followed at most, which makes up to 17 requests; a redirect in answer
    // to the last one fails with SOUND_ERR_HTTP.
    for (int32_t redirects = 0;; ++redirects) {
        // Checked again for each request: a redirect from port 80 to port 8080 of the same host
        // goes out without the credentials, and one back to the first host and port carries them
        // again.
        const bool sameOrigin = port == authPort && SoundStrCaseCmp(host, authHost) == 0;
        result = Request(host, port, path, sameOrigin && auth[0] ? auth : nullptr);
        if (result != SOUND_OK)
            break;
        char line[kLineCapacity];
        if ((result = SoundNetReadLine(m_socket, line, sizeof line)) != SOUND_OK)
            break;
        int32_t version = 0;
        if ((result = SoundHttpParseStatus(line, SoundStrLen(line), &version, &m_statusCode)) != SOUND_OK)
            break;
        // The loop leaves with the socket placed just after the status line, where ReadHeaders
        // goes on.
        if (m_statusCode == 200)
            break;
        if (!IsRedirect(m_statusCode)) {
            result = StatusResult(m_statusCode);
            break;
        }
        if (redirects == kMaxRedirects) {
            result = SOUND_ERR_HTTP;
            break;
        }
        for (;;) {
            if ((result = SoundNetReadLine(m_socket, line, sizeof line)) != SOUND_OK)
                break;
            // An empty line ends the headers, so this redirect named no target.
            if (line[0] == '\0') {
                result = SOUND_ERR_HTTP;
                break;
            }
            if (StartsWith(line, "Location: "))
                break;
        }
        if (result != SOUND_OK)
            break;
        char location[kLineCapacity + 8];
        // Skips the 10 characters of "Location: ".
        const char* target = line + 10;
        if (!SoundStrCaseCmpN(target, "http://", 7) || !SoundStrCaseCmpN(target, "http:\\\\", 7))
            snprintf(location, sizeof location, "%s", target);
        else
            snprintf(location, sizeof location, "http://%s", target);
        char newHost[kHostCapacity] = {}, newPath[kPathCapacity] = {};
        uint16_t newPort = 0;
        if ((result = SoundUrlParse(location, newHost, kHostCapacity, nullptr, 0, &newPort, newPath, kPathCapacity,
                                    nullptr)) != SOUND_OK)
            break;
        // An empty host or path or a zero port from the parse keeps the value of the previous
        // request.
        if (newHost[0])
            SoundStrCopy(host, newHost);
        if (newPath[0])
            SoundStrCopy(path, newPath);
        if (newPort)
            port = newPort;
        // Request stores a new socket in the same member, so the old one must be closed first or
        // its handle would be lost.
        SoundNetClose(m_socket);
        m_socket = SOUND_SOCKET_NONE;
    }
    memset(auth, 0, sizeof auth);  // the credentials are not kept
    if (result == SOUND_OK)
        result = ReadHeaders(fileSize);
    if (result != SOUND_OK) {
        ReallyClose();
        return result;
    }

    // Streams with icy headers, or with no recognised header, are taken as MPEG. For the others
    // the ending of the opened address decides, not that of a redirect target, and with neither
    // ending the hint is left alone.
    if (m_protocol != SOUND_NET_PROTOCOL_HTTP && m_protocol != SOUND_NET_PROTOCOL_ICE)
        m_formatHint = SOUND_NET_FORMAT_MPEG;
    else if (SoundStrLen(url) > 4 && EndsWithNoCase(url, ".ogg"))
        m_formatHint = SOUND_NET_FORMAT_OGG;
    else if (SoundStrLen(url) > 4 && EndsWithNoCase(url, ".mp3"))
        m_formatHint = SOUND_NET_FORMAT_MPEG;
    if (m_metaInterval) {
        // The first metadata block follows a full interval of audio, so the countdown starts at
        // the whole interval.
        m_bytesToMeta = m_metaInterval;
        m_metaBuffer = static_cast<char*>(SOUND_ALLOC_ZERO(kMetaBufferBytes));
        if (!m_metaBuffer) {
            ReallyClose();
            return SOUND_ERR_MEMORY;
        }
    }
    return SOUND_OK;
}

// Connects and sends the request, leaving the whole answer unread on the socket for the caller.
// The credentials go into the header unchanged, so they must already be encoded for Basic
// authentication.
SoundResult SoundFileNet::Request(const char* host, uint16_t port, const char* path, const char* auth) {
    SoundResult result = SoundNetConnect(host, port, &m_socket);
    if (result != SOUND_OK)
        return result;
    // Sized for the longest credentials, path and host plus the fixed text. The text is therefore
    // never cut short, and n stays the true length that the appends and the send rely on.
    char request[kUserInfoCapacity + 3 * kPathCapacity + 256];
    int n = snprintf(request, sizeof request, "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: Mixr/%d.%d\r\nIcy-MetaData:1\r\n",
                     path, host, kAgentMajor, kAgentMinor);
    if (auth)
        n += snprintf(request + n, sizeof request - static_cast<size_t>(n), "Authorization: Basic %s\r\n", auth);
    n += snprintf(request + n, sizeof request - static_cast<size_t>(n), "Connection: close\r\n\r\n");
    result = SoundNetSend(m_socket, request, static_cast<uint32_t>(n), nullptr);
    memset(request, 0, sizeof request);
    return result;
}

// Reads up to and including the empty line, which leaves the socket at the first body byte. A
// Content-Length that does not parse leaves the length unknown.
SoundResult SoundFileNet::ReadHeaders(uint32_t* fileSize) {
    char line[kLineCapacity];
    for (;;) {
        SoundResult result = SoundNetReadLine(m_socket, line, sizeof line);
        if (result != SOUND_OK)
            return result;
        if (line[0] == '\0')
            return SOUND_OK;
        int32_t kind = SOUND_NET_PROTOCOL_UNKNOWN;
        uint32_t value = 0;
        if (StartsWith(line, "Content-Length:")) {
            if (ParseDecimal(line + 15, &value)) {
                *fileSize = value;
                m_knownLength = value;
            }
            kind = SOUND_NET_PROTOCOL_HTTP;
        } else if (StartsWith(line, "Transfer-Encoding: chunked")) {
            m_chunked = true;
            kind = SOUND_NET_PROTOCOL_HTTP;
        } else if (StartsWith(line, "icy-metaint:")) {
            if (ParseDecimal(line + 12, &value))
                m_metaInterval = value;
            kind = SOUND_NET_PROTOCOL_ICY;
        } else {
            // Stops at the first matching prefix and adds its tag. Without a match it returns
            // SOUND_OK and leaves kind unchanged, which is how the code below knows to try the
            // second table.
            auto tagFrom = [&](const HeaderTag* table, size_t count, int32_t type) -> SoundResult {
                for (size_t i = 0; i < count; ++i) {
                    if (!StartsWith(line, table[i].prefix))
                        continue;
                    kind = type == SOUND_TAGTYPE_ICY ? SOUND_NET_PROTOCOL_ICY : SOUND_NET_PROTOCOL_ICE;
                    const char* text = line + strlen(table[i].prefix);
                    while (*text == ' ')
                        ++text;
                    return AddTag(table[i].name, text, SoundStrLen(text), type, false);
                }
                return SOUND_OK;
            };
            result = tagFrom(kIcyHeaders, std::size(kIcyHeaders), SOUND_TAGTYPE_ICY);
            if (result == SOUND_OK && kind == SOUND_NET_PROTOCOL_UNKNOWN)
                result = tagFrom(kIceHeaders, std::size(kIceHeaders), SOUND_TAGTYPE_ICE);
            if (result != SOUND_OK)
                return result;
        }
        // The first recognised header decides the protocol for good: "icy-name:" followed by
        // "Content-Length:" stays ICY.
        if (m_protocol == SOUND_NET_PROTOCOL_UNKNOWN)
            m_protocol = kind;
    }
}

// Can run more than once, since the socket and the buffer are reset; ReallyOpen also calls it when
// it fails midway. The tags are kept until the destructor, so they can still be fetched after a
// close.
SoundResult SoundFileNet::ReallyClose() {
    SoundNetClose(m_socket);
    m_socket = SOUND_SOCKET_NONE;
    if (m_metaBuffer) {
        SOUND_FREE(m_metaBuffer);
        m_metaBuffer = nullptr;
    }
    return SOUND_OK;
}

// Shuts the socket down but keeps its handle in m_socket, so ReallyClose still has to close it.
SoundResult SoundFileNet::ReallyCancel() {
    if (m_socket != SOUND_SOCKET_NONE)
        SoundNetGetOs()->shutdown(m_socket);
    return SOUND_OK;
}

// Exactly bytes of the body, through the chunks when it comes chunked.
SoundResult SoundFileNet::ReceiveBody(void* buffer, uint32_t bytes, uint32_t* received) {
    auto* out = static_cast<uint8_t*>(buffer);
    // With chunks of 5 and 10 bytes, a request for 8 takes 5, reads the line break and the size
    // line "a", then takes 3 and leaves m_chunkLeft at 7 for the next call.
    uint32_t done = 0;
    SoundResult result = SOUND_OK;
    while (done < bytes && result == SOUND_OK) {
        uint32_t want = bytes - done;
        if (m_chunked) {
            if (m_chunkLeft == 0) {
                // Once the zero-size chunk has been seen, later calls end here without touching
                // the socket.
                if (m_lastChunk) {
                    result = SOUND_ERR_FILE_EOF;
                    break;
                }
                char line[kLineCapacity];
                // False before the first chunk, whose size line has no data and no line break in
                // front of it.
                if (m_chunkEnded) {
                    // The line break after the chunk's data.
                    if ((result = SoundNetReadLine(m_socket, line, sizeof line)) != SOUND_OK)
                        break;
                    // Text where the line break belongs means the framing is lost, so the stream
                    // ends rather than passing on wrong bytes.
                    if (line[0]) {
                        result = SOUND_ERR_FILE_EOF;
                        break;
                    }
                    m_chunkEnded = false;
                }
                if ((result = SoundNetReadLine(m_socket, line, sizeof line)) != SOUND_OK)
                    break;
                if (!ParseChunkSize(line, &m_chunkLeft)) {
                    result = SOUND_ERR_FILE_EOF;
                    break;
                }
                if (m_chunkLeft == 0) {
                    m_lastChunk = true;
                    result = SOUND_ERR_FILE_EOF;
                    break;
                }
            }
            // A receive never crosses the end of a chunk, so size lines cannot end up in the
            // caller's buffer.
            want = std::min(want, m_chunkLeft);
        }
        uint32_t n = 0;
        result = SoundNetReceive(m_socket, out + done, want, &n);
        // Bytes that arrive together with an error still count, so the caller learns how much of
        // the buffer is filled.
        done += n;
        if (m_chunked) {
            m_chunkLeft -= n;
            m_chunkEnded = m_chunkLeft == 0;
        }
    }
    *received = done;
    return result;
}

// One metadata block; parse turns its stream title and URL into tags.
SoundResult SoundFileNet::ReadMetadata(bool parse) {
    // The block starts with one byte giving its length in units of 16: a value of 3 means 48 bytes
    // of text follow. Zero means no text, and the tags stay as they are.
    uint8_t blocks = 0;
    uint32_t n = 0;
    SoundResult result = ReceiveBody(&blocks, 1, &n);
    if (result == SOUND_OK && blocks) {
        // Clearing the whole buffer leaves a terminator after the new text and nothing of a longer
        // earlier block, which the string searches below depend on.
        memset(m_metaBuffer, 0, kMetaBufferBytes);
        result = ReceiveBody(m_metaBuffer, blocks * 16u, &n);
    }
    // The end of the data is passed on as it is; other failures are reported as a socket error.
    if (result != SOUND_OK)
        return result == SOUND_ERR_FILE_EOF ? result : SOUND_ERR_NET_SOCKET;
    // Restarted before the parse test, so blocks that are only skipped also begin a new interval.
    m_bytesToMeta = m_metaInterval;
    if (!parse || !blocks)
        return SOUND_OK;
    // The text of key='value'; up to the next ";", less its closing quote.
    auto value = [&](const char* key, const char** text, uint32_t* length) {
        // For "StreamTitle='A - B';" the text runs to the semicolon as 6 characters, and dropping
        // the closing quote leaves 5. Without a semicolon it runs to the end of the block.
        const char* at = SoundStrStr(m_metaBuffer, key);
        if (!at)
            return false;
        *text = at + strlen(key);
        const char* end = strchr(*text, ';');
        uint32_t n = end ? static_cast<uint32_t>(end - *text) : SoundStrLen(*text);
        if (n && (*text)[n - 1] == '\'')
            --n;
        *length = n;
        return true;
    };
    const char* text = nullptr;
    uint32_t length = 0;
    if (value("StreamTitle='", &text, &length)) {
        // As large as the metadata buffer, so a title taken from it fits along with its
        // terminator. The copy is needed because the text in the buffer does not end where the
        // title does.
        char title[kMetaBufferBytes];
        memcpy(title, text, length);
        title[length] = '\0';
        // The first separator splits the title: "A - B - C" gives the artist "A" and the title "B
        // - C". Without one the whole text becomes the artist.
        const char* dash = SoundStrStr(title, " - ");
        const uint32_t artistLength = dash ? static_cast<uint32_t>(dash - title) : length;
        result = AddTag("ARTIST", title, artistLength, SOUND_TAGTYPE_ICY, true);
        if (result == SOUND_OK && dash)
            result = AddTag("TITLE", dash + 3, SoundStrLen(dash + 3), SOUND_TAGTYPE_ICY, true);
    }
    if (result == SOUND_OK && value("StreamUrl='", &text, &length))
        result = AddTag("StreamUrl", text, length, SOUND_TAGTYPE_ICY, true);
    return result;
}

// May return fewer bytes than asked with SOUND_OK, because each read is cut at the next metadata
// block, at the known length and at kReceiveMax. With 1000 bytes left before metadata, a read of
// 10000 returns at most 1000, and the block is taken out by the call that finds the countdown at
// zero.
SoundResult SoundFileNet::ReadAudio(void* buffer, uint32_t bytes, uint32_t* bytesRead, bool parseMetadata) {
    *bytesRead = 0;
    if (m_metaInterval) {
        // Every hint gets its blocks taken out: left in, they would reach the codec as audio.
        if (m_bytesToMeta == 0) {
            SoundResult result = ReadMetadata(parseMetadata);
            if (result != SOUND_OK)
                return result;
        }
        bytes = std::min(bytes, m_bytesToMeta);
    }
    if (m_knownLength != SOUND_FILE_LENGTH_UNKNOWN) {
        // Tested before the subtraction below, which would otherwise wrap.
        if (m_bytesRead >= m_knownLength)
            return SOUND_ERR_FILE_EOF;
        bytes = std::min(bytes, m_knownLength - m_bytesRead);
    }
    if (bytes == 0)
        return SOUND_ERR_FILE_EOF;
    uint32_t n = 0;
    SoundResult result = ReceiveBody(buffer, std::min(bytes, kReceiveMax), &n);
    // Only audio is counted, not metadata or chunk framing, so this is the position that
    // ReallySeek compares with.
    m_bytesRead += n;
    if (m_metaInterval)
        m_bytesToMeta -= n;
    *bytesRead = n;
    return result;
}

SoundResult SoundFileNet::ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    return ReadAudio(buffer, bytes, bytesRead, true);
}

// Moves forward by reading and dropping audio; a target behind the position fails and changes
// nothing. From 1000 to 6000 it takes at least two reads, of up to 4096 and then 904 bytes.
SoundResult SoundFileNet::ReallySeek(uint32_t position) {
    if (position < m_bytesRead)
        return SOUND_ERR_FILE_COULD_NOT_SEEK;
    if (position == m_bytesRead)
        return SOUND_OK;
    auto* scratch = static_cast<uint8_t*>(SOUND_ALLOC(kSkipMax));
    if (!scratch)
        return SOUND_ERR_MEMORY;
    SoundResult result = SOUND_OK;
    while (m_bytesRead < position) {
        uint32_t n = 0;
        // Metadata passed on the way is removed without becoming tags. An empty read counts as
        // failure, since the loop would otherwise not advance. Audio dropped before a failure is
        // gone, so the position stays where the reading stopped.
        if (ReadAudio(scratch, std::min(position - m_bytesRead, kSkipMax), &n, false) != SOUND_OK || n == 0) {
            result = SOUND_ERR_FILE_COULD_NOT_SEEK;
            break;
        }
    }
    SOUND_FREE(scratch);
    return result;
}
