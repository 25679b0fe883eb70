// libFuzzer target for the web layer's HTTP reply reader: arbitrary server bytes, cut
// into arbitrary pieces, must never read or write out of bounds, loop without end, trip
// an assertion or hand over a body past its cap; a finished reply's body is what the
// reader says it is.
//
// Input: byte 0 the piece size (1..256), then the server's bytes.
#include "Platform/Web/WebReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t piece = size_t{data[0]} + 1;
    CWebReplyParser parser;
    WebParse state = WEB_PARSE_MORE;
    for (size_t at = 1; at < size && state == WEB_PARSE_MORE; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        state = parser.Feed(data + at, n);
    }
    if (state == WEB_PARSE_MORE)
        state = parser.End();
    if (parser.BodyBytes() > WEB_REPLY_MAX_BYTES)
        abort();
    if (state == WEB_PARSE_DONE && parser.BodyBytes() && !parser.Body())
        abort();
    // Touch every body byte so a short buffer shows.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < parser.BodyBytes(); ++i)
        sum = static_cast<uint8_t>(sum + parser.Body()[i]);
    (void)sum;
    return 0;
}
