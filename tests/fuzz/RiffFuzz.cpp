// libFuzzer target for the chunk container: any block opens or is refused without a
// crash, chunks named by the input lock and unlock, and a written container reads
// back to the same bytes.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    uint32_t flags = data[0] & 1 ? RIFF_OPEN_NO_COPY : 0;
    std::vector<uint8_t> block(data + 1, data + size);
    block.reserve(1);  // the container takes a real address even for no bytes
    HRiff riff = RiffOpen(flags, static_cast<uint32_t>(block.size()), block.data());
    if (!riff)
        return 0;
    // Ids taken from the block itself: most name chunks that exist.
    for (size_t i = 5; i + 4 <= block.size() && i < 5 + 64 * 4; i += 4) {
        uint32_t id;
        std::memcpy(&id, block.data() + i, 4);
        uint32_t bytes = 0;
        if (const void* chunk = RiffChunkLock(riff, id, &bytes)) {
            volatile uint8_t sink = static_cast<const uint8_t*>(chunk)[bytes - 1];
            (void)sink;
            RiffChunkUnlock(riff, id);
        }
    }
    TArray<uint8_t> first;
    RiffWrite(riff, &first);
    HandleClose(riff);

    HRiff again = RiffOpen(0, first.Count(), first.Ptr());
    if (!again)
        std::abort();
    TArray<uint8_t> second;
    RiffWrite(again, &second);
    HandleClose(again);
    if (second.Count() != first.Count() || std::memcmp(first.Ptr(), second.Ptr(), first.Count()))
        std::abort();
    return 0;
}
