// The reading of an HTTP/1.1 reply as it arrives: status line, header fields, and a
// body delimited by Content-Length, by chunks, or by the end of the connection. The
// body is kept in wiped memory (replies carry sessions and tokens) and is capped: a
// reply whose body would pass WEB_REPLY_MAX_BYTES, or whose head is malformed or passes
// WEB_REPLY_MAX_HEAD_BYTES, fails. Portable: bytes in, state out.
#pragma once

#include "Base/Crypt/SecretBuf.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint32_t WEB_REPLY_MAX_BYTES = 1u << 20;
inline constexpr uint32_t WEB_REPLY_MAX_HEAD_BYTES = 64u << 10;

enum WebParse : uint32_t {
    WEB_PARSE_MORE = 0,
    WEB_PARSE_DONE = 1,
    WEB_PARSE_FAIL = 2,
};

class CWebReplyParser {
public:
    // Takes the next bytes of the connection; bytes after the end of the reply are ignored.
    WebParse Feed(const uint8_t* data, size_t bytes);
    // The connection ended: done when the body runs to the end of the connection.
    WebParse End();
    uint32_t Status() const { return m_status; }
    const uint8_t* Body() const { return m_body.Data(); }
    uint32_t BodyBytes() const { return m_bodyBytes; }

private:
    enum Stage : uint32_t { HEAD, BODY_LENGTH, BODY_CLOSE, CHUNK_SIZE, CHUNK_DATA, CHUNK_END, TRAILER, DONE, FAILED };
    WebParse Fail();
    bool HeadLine();
    bool ChunkSizeLine();
    bool Append(const uint8_t* data, size_t bytes);

    Stage m_stage = HEAD;
    std::string m_line;
    uint32_t m_headBytes = 0;
    bool m_statusRead = false;
    uint32_t m_status = 0;
    bool m_chunked = false;
    bool m_haveLength = false;
    uint64_t m_left = 0;  // of the body (BODY_LENGTH) or of the chunk (CHUNK_DATA)
    CSecretBuf m_body;
    uint32_t m_bodyBytes = 0;
};
