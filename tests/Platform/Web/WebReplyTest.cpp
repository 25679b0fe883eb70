/*
 * Checks the HTTP reply parser by feeding it literal replies in pieces and comparing the resulting
 * state, status and body. Parse drives one parser per call: it feeds until the state is no longer
 * WEB_PARSE_MORE and calls End only if the text ran out first, since a closed connection completes
 * some replies and cuts others short. The first test repeats its replies at several piece sizes,
 * and the second works at the edges of the size caps.
 */
#include "Platform/Web/WebReply.h"

#include <gtest/gtest.h>

#include <string>

namespace WebReplyTest_cpp {

namespace {

struct Parsed {
    WebParse state;
    uint32_t status;
    std::string body;
};

// Feeds text in pieces of step bytes, then ends the connection when more is wanted.
Parsed Parse(const std::string& text, size_t step) {
    CWebReplyParser parser;
    WebParse state = WEB_PARSE_MORE;
    // Feeding stops at the first final state, so pieces wholly behind the reply are not offered.
    // step must be above zero, or the loop would not move on.
    for (size_t at = 0; at < text.size() && state == WEB_PARSE_MORE; at += step) {
        size_t n = std::min(step, text.size() - at);
        state = parser.Feed(reinterpret_cast<const uint8_t*>(text.data() + at), n);
    }
    // The end of the connection completes a body sent without a length, but fails one that has 5
    // of its 10 bytes.
    if (state == WEB_PARSE_MORE)
        state = parser.End();
    return {state, parser.Status(), std::string(reinterpret_cast<const char*>(parser.Body()), parser.BodyBytes())};
}

TEST(WebReply, RepliesAreReadWhateverTheirDelimitingAndHowTheyArrive) {
    struct Case {
        const char* name;
        std::string text;
        WebParse state;
        // Stays 0 when the status line itself is refused; a failure further on keeps the status
        // already read.
        uint32_t status;
        // For a failed reply, the part of the body taken before the failure, such as "ab" of a
        // chunk of 5.
        std::string body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", WEB_PARSE_DONE, 200, "hello"},
        {"bytes after the reply", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiEXTRA", WEB_PARSE_DONE, 200, "hi"},
        {"empty", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", WEB_PARSE_DONE, 404, ""},
        {"to the end", "HTTP/1.0 403 No\nServer: x\n\n<Error/>", WEB_PARSE_DONE, 403, "<Error/>"},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n3;x=1\r\nabc\r\nA\r\n0123456789\r\n"
                   "0\r\nTrailer: t\r\n\r\n", WEB_PARSE_DONE, 200, "abc0123456789"},
        {"interim reply", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Made\r\nContent-Length: 1\r\n\r\nx",
         WEB_PARSE_DONE, 201, "x"},
        {"no content", "HTTP/1.1 204 None\r\n\r\n", WEB_PARSE_DONE, 204, ""},
        {"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", WEB_PARSE_FAIL, 200, "short"},
        {"cut chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", WEB_PARSE_FAIL, 200, "ab"},
        {"cut head", "HTTP/1.1 200 OK\r\nContent-Le", WEB_PARSE_FAIL, 200, ""},
        {"no status", "HTTP/1.1 2x0 OK\r\n\r\n", WEB_PARSE_FAIL, 0, ""},
        {"not http", "SMTP 200 OK\r\n\r\n", WEB_PARSE_FAIL, 0, ""},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", WEB_PARSE_FAIL, 200, ""},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", WEB_PARSE_FAIL, 200, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", WEB_PARSE_FAIL, 200, ""},
        {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
         WEB_PARSE_FAIL, 200, "a"},
        {"field without a name", "HTTP/1.1 200 OK\r\n: x\r\n\r\n", WEB_PARSE_FAIL, 200, ""},
    };
    for (const Case& c : cases) {
        // Single bytes put a break inside every line end and number, and the full size hands the
        // whole reply over in one call.
        for (size_t step : {size_t{1}, size_t{7}, c.text.size()}) {
            Parsed p = Parse(c.text, step);
            EXPECT_EQ(p.state, c.state) << c.name << " step " << step;
            EXPECT_EQ(p.status, c.status) << c.name << " step " << step;
            EXPECT_EQ(p.body, c.body) << c.name << " step " << step;
        }
    }
}

TEST(WebReply, BodiesAndHeadsOverTheirCapsFail) {
    // The decimal lengths below are tied to this constant: 1048576 is the cap itself and passes,
    // 1048577 is one more and fails.
    std::string limit(WEB_REPLY_MAX_BYTES, 'x');
    EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + limit, 4096).state, WEB_PARSE_DONE);
    EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n" + limit + "x", 4096).state, WEB_PARSE_FAIL);
    EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\n\r\n" + limit + "x", 4096).state, WEB_PARSE_FAIL);
    // Chunks that add up to more than the cap, each below it.
    std::string half(WEB_REPLY_MAX_BYTES / 2 + 1, 'y');
    // 80001 is hexadecimal for 524289, the size of half, so the two chunks make 1048578 bytes, two
    // over the cap.
    EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80001\r\n" + half + "\r\n80001\r\n" + half +
                        "\r\n0\r\n\r\n", 4096).state,
              WEB_PARSE_FAIL);
    // The field's value alone is as long as the head may be, so the rest of the head takes it
    // over.
    EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nX: " + std::string(WEB_REPLY_MAX_HEAD_BYTES, 'h') + "\r\n\r\n", 4096).state,
              WEB_PARSE_FAIL);
}

}  // namespace

}  // namespace WebReplyTest_cpp
