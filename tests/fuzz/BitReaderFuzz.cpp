// libFuzzer target for the bit reader: fields of sizes taken from the input never read
// outside the source, and what a writer packs reads back unchanged.
#include "Base/Services/BitIo.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> source(data + 1, data + size);
    CBitReader reader;
    BitReaderInit(&reader, source.data(), uint32_t(source.size()));
    TArray<uint8_t> packed;
    CBitWriter writer;
    BitWriterInit(&writer, &packed);
    std::vector<std::pair<uint32_t, uint32_t>> fields;
    uint32_t seed = data[0];
    while (!reader.m_error && !BitReaderIsDone(&reader)) {
        seed = seed * 1103515245u + 12345u;
        uint32_t bits = (seed >> 16) % 33;
        uint32_t value = BitReaderRead(&reader, bits);
        if (reader.m_error)
            break;
        BitWriterWrite(&writer, bits, value);
        fields.emplace_back(bits, value);
    }
    if (BitReaderBytesRead(&reader) > source.size())
        abort();
    BitWriterFlush(&writer);
    CBitReader back;
    BitReaderInitArray(&back, packed);
    for (auto [bits, value] : fields)
        if (BitReaderRead(&back, bits) != value)
            abort();
    if (back.m_error)
        abort();
    return 0;
}
