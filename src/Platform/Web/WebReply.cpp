/*
 * Reads an HTTP/1.x reply with a state machine that accepts the bytes in slices of any size. Feed
 * gathers lines in m_line for the head, chunk sizes and trailer, and copies body bytes in runs
 * through Append. The head's fields choose how the body is delimited, and m_left then counts what
 * remains of the body or of the current chunk. DONE and FAILED are final, and End settles what the
 * closing of the connection means for the stage reached.
 */
#include "Platform/Web/WebReply.h"

#include <cstring>

namespace {

// Folds only the first argument, so b must be given in lower case. The folding is plain ASCII and
// does not depend on the locale.
bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The last transfer coding decides whether the body is chunked.
bool EndsWithChunked(const std::string& value) {
    // "gzip, chunked" yields "chunked" and is accepted; "chunked, gzip" yields "gzip" and is not.
    size_t comma = value.rfind(',');
    std::string last = Trim(comma == std::string::npos ? value : value.substr(comma + 1));
    return EqualNoCase(last, "chunked");
}

}  // namespace

WebParse CWebReplyParser::Fail() {
    // The stage is kept, so later calls to Feed and End go on failing whatever arrives.
    m_stage = FAILED;
    return WEB_PARSE_FAIL;
}

bool CWebReplyParser::Append(const uint8_t* data, size_t bytes) {
    // Compared by subtraction: m_bodyBytes never passes the cap, so this cannot wrap, while adding
    // first could overflow.
    if (bytes > WEB_REPLY_MAX_BYTES - m_bodyBytes)
        return false;
    uint32_t need = m_bodyBytes + static_cast<uint32_t>(bytes);
    if (need > m_body.Bytes()) {
        // Doubles from 256: a need of 1000 bytes gives 512, then 1024. The cap is itself 256
        // doubled twelve times, so the buffer does not outgrow it.
        size_t size = m_body.Bytes() ? m_body.Bytes() : 256;
        while (size < need)
            size *= 2;
        CSecretBuf grown(size);
        if (m_bodyBytes)
            memcpy(grown.Data(), m_body.Data(), m_bodyBytes);
        m_body = std::move(grown);
    }
    memcpy(m_body.Data() + m_bodyBytes, data, bytes);
    m_bodyBytes = need;
    return true;
}

// One line of the head (without its line end); false when the reply is malformed.
bool CWebReplyParser::HeadLine() {
    if (!m_statusRead) {
        // "HTTP/1.x SSS reason"
        if (m_line.size() < 12 || m_line.compare(0, 7, "HTTP/1.") != 0 || m_line[8] != ' ')
            return false;
        // The shortest line let through is "HTTP/1.1 200", twelve characters with the digits at 9
        // to 11. The minor version is not looked at, and a fourth digit is refused below.
        uint32_t status = 0;
        for (size_t i = 9; i < 12; ++i) {
            if (m_line[i] < '0' || m_line[i] > '9')
                return false;
            status = status * 10 + static_cast<uint32_t>(m_line[i] - '0');
        }
        if (m_line.size() > 12 && m_line[12] != ' ')
            return false;
        m_status = status;
        m_statusRead = true;
        return true;
    }
    size_t colon = m_line.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string name = m_line.substr(0, colon);
    std::string value = Trim(m_line.substr(colon + 1));
    if (EqualNoCase(name, "content-length")) {
        if (value.empty())
            return false;
        // The cap is tested after each digit, so the number cannot overflow however long the field
        // is. A list such as "5, 5" fails at the comma.
        uint64_t length = 0;
        for (char c : value) {
            if (c < '0' || c > '9')
                return false;
            length = length * 10 + static_cast<uint64_t>(c - '0');
            if (length > WEB_REPLY_MAX_BYTES)
                return false;
        }
        // Two different lengths leave the body's end unknown.
        if (m_haveLength && m_left != length)
            return false;
        m_haveLength = true;
        // Holds the length from here until the body starts. A chunked reply overwrites it with its
        // first chunk size.
        m_left = length;
    } else if (EqualNoCase(name, "transfer-encoding")) {
        m_chunked = EndsWithChunked(value);
    }
    return true;
}

bool CWebReplyParser::ChunkSizeLine() {
    // Reads hex digits up to the first other character: "1a;name=x" gives 26, and the extension is
    // skipped. A line without digits, or with anything but ';', space or tab after them, is
    // malformed.
    uint64_t size = 0;
    size_t i = 0;
    for (; i < m_line.size(); ++i) {
        char c = m_line[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        size = size * 16 + digit;
        if (size > WEB_REPLY_MAX_BYTES)
            return false;
    }
    if (i == 0 || (i < m_line.size() && m_line[i] != ';' && m_line[i] != ' ' && m_line[i] != '\t'))
        return false;
    m_left = size;
    // A chunk of size zero is the last one; only trailer lines up to an empty line follow it.
    m_stage = size ? CHUNK_DATA : TRAILER;
    return true;
}

WebParse CWebReplyParser::Feed(const uint8_t* data, size_t bytes) {
    // A slice may end in the middle of a line or chunk; m_line, m_left and m_stage carry the
    // position over to the next call.
    size_t at = 0;
    while (at < bytes) {
        switch (m_stage) {
        case DONE:
            return WEB_PARSE_DONE;
        case FAILED:
            return WEB_PARSE_FAIL;
        case HEAD:
        case CHUNK_SIZE:
        case CHUNK_END:
        case TRAILER: {
            uint8_t c = data[at++];
            // The count is not reset after an interim reply, so a server sending these without end
            // still meets the limit.
            if (m_stage == HEAD && ++m_headBytes > WEB_REPLY_MAX_HEAD_BYTES)
                return Fail();
            if (c != '\n') {
                if (m_line.size() >= (m_stage == HEAD ? WEB_REPLY_MAX_HEAD_BYTES : 4096u))
                    return Fail();
                m_line += static_cast<char>(c);
                continue;
            }
            // Drops one carriage return, so lines ended by a bare line feed are read as well.
            if (!m_line.empty() && m_line.back() == '\r')
                m_line.pop_back();
            if (m_stage == HEAD) {
                if (!m_line.empty()) {
                    if (!HeadLine())
                        return Fail();
                    m_line.clear();
                    continue;
                }
                if (!m_statusRead)
                    return Fail();
                m_line.clear();
                if (m_status >= 100 && m_status < 200) {
                    // An interim reply; the real one follows.
                    m_statusRead = m_chunked = m_haveLength = false;
                    m_left = 0;
                    continue;
                }
                // The order matters: these statuses have no body whatever their fields say, and
                // chunking overrides a length. With neither, the body runs until the connection
                // closes.
                if (m_status == 204 || m_status == 304)
                    m_stage = DONE;
                else if (m_chunked)
                    m_stage = CHUNK_SIZE;
                else if (m_haveLength)
                    m_stage = m_left ? BODY_LENGTH : DONE;
                else
                    m_stage = BODY_CLOSE;
                continue;
            }
            if (m_stage == CHUNK_SIZE) {
                if (!ChunkSizeLine())
                    return Fail();
            } else if (m_stage == CHUNK_END) {
                if (!m_line.empty())
                    return Fail();
                m_stage = CHUNK_SIZE;
            } else if (m_line.empty()) {
                m_stage = DONE;  // end of the trailer
            }
            m_line.clear();
            continue;
        }
        case BODY_LENGTH:
        case CHUNK_DATA: {
            // Takes no more than the body or chunk still lacks: with 10 left and 30 bytes in hand,
            // 10 are appended and the next stage gets the other 20.
            size_t n = bytes - at;
            if (n > m_left)
                n = static_cast<size_t>(m_left);
            if (!Append(data + at, n))
                return Fail();
            at += n;
            m_left -= n;
            if (!m_left)
                m_stage = m_stage == BODY_LENGTH ? DONE : CHUNK_END;
            continue;
        }
        case BODY_CLOSE:
            if (!Append(data + at, bytes - at))
                return Fail();
            at = bytes;
            continue;
        }
    }
    // Reports the stage when the slice is used up, which is how a reply ending exactly on its last
    // byte is seen as done.
    return m_stage == DONE ? WEB_PARSE_DONE : m_stage == FAILED ? WEB_PARSE_FAIL : WEB_PARSE_MORE;
}

// Only a body without a declared end is completed by the close; in any other unfinished stage the
// reply was cut off.
WebParse CWebReplyParser::End() {
    if (m_stage == BODY_CLOSE)
        m_stage = DONE;
    if (m_stage == DONE)
        return WEB_PARSE_DONE;
    return Fail();
}
