// libFuzzer target for the signature trailer of program images: arbitrary bytes split
// and checked against a fixed key. Nothing may read out of bounds, trip an assertion or
// leak; a split names exactly the bytes before the trailer, and nothing the fuzzer makes
// passes the signature check.
#include "Base/Os/OsPatch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    const uint32_t bytes = static_cast<uint32_t>(size);
    uint32_t programBytes = 0;
    const uint8_t* signature = nullptr;
    if (OsPatchParseTrailer(data, bytes, &programBytes, &signature) &&
        (programBytes + PATCH_TRAILER_BYTES != bytes || signature != data + programBytes))
        abort();
    // The first public key of RFC 8032's test vectors: any valid key will do.
    static const uint8_t key[PATCH_PUBLIC_KEY_BYTES] = {
        0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
        0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
    if (OsPatchCheckImageWithKey(data, bytes, key, nullptr) == PATCH_IMAGE_OK)
        abort();
    return 0;
}
