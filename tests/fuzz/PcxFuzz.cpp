// libFuzzer target for the PCX and DCX readers: arbitrary bytes through both header
// readers and, when one accepts them, the level reader into freshly allocated image bits.
// Neither may read or write out of bounds nor trip an assertion, and a header that passes
// must be backed by data able to fill its image (the run's malloc limit catches one that
// is not).
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPcx.h"

#include <cstddef>
#include <cstdint>

namespace {

using HeaderFn = uint32_t (*)(const void*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using ReadFn = uint32_t (*)(const void*, uint32_t, uint32_t, const Coord2u&, uint32_t, void* const*, uint32_t*);

void Run(const uint8_t* data, uint32_t bytes, HeaderFn header, ReadFn read) {
    uint32_t format = GR_FORMAT_NONE, levels = 0;
    Coord2u dims = {};
    if (!header(data, bytes, &format, &dims, &levels))
        return;
    uint32_t* palette = nullptr;
    void** bits = ImgMemAlloc(format, dims, levels, &palette);
    read(data, bytes, format, dims, levels, bits, palette);
    MemFree(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t bytes = static_cast<uint32_t>(size);
    Run(data, bytes, ImgPcxReadHeader, ImgPcxRead);
    Run(data, bytes, ImgDcxReadHeader, ImgDcxRead);
    return 0;
}
