// libFuzzer target for the decoder: arbitrary bytes as compressed data, with and
// without old data, must never read or write out of bounds nor trip an assertion.
// A second mode compresses the bytes and requires the exact round trip; a third
// compresses them and damages one byte of the stream, so the decoder meets nearly
// valid streams far more often than random bytes would give.
//
// Input: byte 0 mode (bit 0: old data, bit 1: round trip, bit 2: damaged stream;
// byte 3 is the damage and bytes 1-2 its position), bytes 1-2 how much
// larger than the compressed data the output is, byte 3 old data length / 4 (with
// old data); the rest is the compressed data (or the source in round-trip mode).
#include "Base/Compress/CmpApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    uint32_t mode = data[0];
    uint32_t extra = data[1] | uint32_t{data[2]} << 8;
    const uint8_t* rest = data + 4;
    size_t restBytes = size - 4;

    // Old data lives in its own exact-size block so any stray read shows.
    size_t oldBytes = 0;
    if (mode & 1) {
        oldBytes = std::min<size_t>(restBytes, size_t{data[3]} * 4);
        rest += oldBytes;
        restBytes -= oldBytes;
    }
    std::unique_ptr<uint8_t[]> old(new uint8_t[oldBytes + 1]);
    if (oldBytes)
        std::memcpy(old.get(), data + 4, oldBytes);
    std::unique_ptr<uint8_t[]> input(new uint8_t[restBytes + 1]);
    if (restBytes)
        std::memcpy(input.get(), rest, restBytes);

    if (mode & 2) {
        uint32_t sourceBytes = static_cast<uint32_t>(restBytes);
        std::unique_ptr<uint8_t[]> packed(new uint8_t[sourceBytes + 1]);
        uint32_t packedBytes = 0;
        CmpCompress(packed.get(), &packedBytes, input.get(), sourceBytes, oldBytes ? old.get() : nullptr,
                    static_cast<uint32_t>(oldBytes), 0);
        if (packedBytes > sourceBytes)
            abort();
        std::unique_ptr<uint8_t[]> out(new uint8_t[sourceBytes + 1]);
        if (!CmpDecompress(out.get(), sourceBytes, packed.get(), packedBytes, oldBytes ? old.get() : nullptr,
                           static_cast<uint32_t>(oldBytes)) ||
            std::memcmp(out.get(), input.get(), sourceBytes) != 0)
            abort();
        return 0;
    }

    if (mode & 4) {
        uint32_t sourceBytes = static_cast<uint32_t>(restBytes);
        std::unique_ptr<uint8_t[]> packed(new uint8_t[sourceBytes + 1]);
        uint32_t packedBytes = 0;
        CmpCompress(packed.get(), &packedBytes, input.get(), sourceBytes, oldBytes ? old.get() : nullptr,
                    static_cast<uint32_t>(oldBytes), 0);
        if (packedBytes == sourceBytes)
            return 0;  // stored: nothing to damage
        packed[extra % packedBytes] ^= data[3] | 1;
        std::unique_ptr<uint8_t[]> out(new uint8_t[sourceBytes]);
        CmpDecompress(out.get(), sourceBytes, packed.get(), packedBytes, oldBytes ? old.get() : nullptr,
                      static_cast<uint32_t>(oldBytes));
        return 0;
    }

    uint32_t compressedBytes = static_cast<uint32_t>(restBytes);
    uint32_t outputBytes = compressedBytes + extra;
    std::unique_ptr<uint8_t[]> out(new uint8_t[outputBytes]);
    CmpDecompress(out.get(), outputBytes, input.get(), compressedBytes, oldBytes ? old.get() : nullptr,
                  static_cast<uint32_t>(oldBytes));
    return 0;
}
