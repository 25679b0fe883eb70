// libFuzzer target for parked copies of downloaded files: arbitrary bytes as what stream
// 255 of an archive holds. Nothing may read out of bounds; what is accepted must fit in
// the bytes before the trailer, name a size the store can allocate, and never pack more
// bytes than it unpacks to (the decompressor's precondition).
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcWire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    uint32_t crc, output, compressed, take;
    if (!FcArchiveReadParked(bytes.data(), static_cast<uint32_t>(bytes.size()), &crc, &output, &compressed, &take))
        return 0;
    if (!take || take > size - FC_ARCHIVE_TRAILER_BYTES || !output || output > FC_FILE_MAX_BYTES ||
        take != (compressed ? compressed : output) || compressed > output)
        abort();
    std::vector<uint8_t> copy(take);
    std::memcpy(copy.data(), bytes.data(), take);
    return 0;
}
