// libFuzzer target for the portal's XML reply reading: the reply reader with the names
// the sign-in asks for, and the judging of a refused reply's "Error" record, over
// arbitrary bodies. Nothing may read outside the body, loop without end or trip an
// assertion; every value found lies inside the body.
//
// Input: bytes 0-1 the HTTP status (little-endian), then the body.
#include "Net/Cli/GcPortalWeb.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t status = data[0] | uint32_t{data[1]} << 8;
    // The body in a block of its own, so any stray read shows.
    std::vector<uint8_t> body(data + 2, data + size);
    const uint8_t* begin = body.data();
    const uint8_t* end = begin + body.size();
    PortalReplyParam params[] = {{"Session", nullptr, 0}, {"KeyData", nullptr, 0}, {"UserId", nullptr, 0},
                                 {"AuthType", nullptr, 0}, {"Token", nullptr, 0}};
    if (GcPortalWebReadReply(begin, static_cast<uint32_t>(body.size()), params, 5)) {
        for (const PortalReplyParam& p : params) {
            if (!p.text)
                continue;
            auto* text = reinterpret_cast<const uint8_t*>(p.text);
            if (text < begin || text + p.length > end)
                abort();
        }
    }
    GcWebReply reply{status, static_cast<uint32_t>(body.size()), begin};
    PortalError error;
    GcPortalWebParseReply(GC_WEB_REPLY, &reply, &error);
    return 0;
}
