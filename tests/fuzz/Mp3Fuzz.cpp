// libFuzzer target for the MP3 decoder: any bytes open or are refused, and an opened
// stream decodes frame by frame to its end into room for one frame, with the room
// sometimes too small; every call stays inside the data and the state, a copied frame
// moves the destination by what it takes from the room, and a refused one moves nothing.
#include "Engine/Sound/Mp3/Mp3Api.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mp3ApiStart();
    static const std::unique_ptr<Mp3State> s_state = std::make_unique<Mp3State>();
    SndWaveFormat wfx{};
    if (!Mp3ApiOpen(s_state.get(), data, static_cast<uint32_t>(size), &wfx))
        return 0;
    const uint32_t frameBytes = Mp3ApiFrameBytes(wfx.samplesPerSec, wfx.channels, 2);
    uint8_t buffer[4608];
    // Each call moves the search past at least one byte, so this ends.
    for (uint32_t call = 0;; ++call) {
        uint8_t* dst = buffer;
        uint32_t room = call % 7 == 3 ? frameBytes - 1 : sizeof(buffer);
        const uint32_t before = room;
        const int result = Mp3ApiDecode(s_state.get(), &dst, &room);
        if (result == MP3_DECODE_END)
            break;
        if (result == MP3_DECODE_OK && (room >= before || dst != buffer + (before - room)))
            abort();
        if (result == MP3_DECODE_TOO_SMALL && (room != before || dst != buffer))
            abort();
    }
    return 0;
}
