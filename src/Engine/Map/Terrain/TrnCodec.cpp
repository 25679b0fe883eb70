/*
 * Decodes packed heights and converts shadow bitmaps to run bytes and back. For heights, control
 * goes from TrnHeightDecode to DecodeChunk to DecodeBlock over a single bit reader, and a failure
 * in any block travels back up until the output's count is restored. The two shadow functions
 * share no state but must agree on the run bytes, so a change to EmitRun needs its counterpart in
 * TrnShadowDecompress.
 */
#include "Engine/Map/Terrain/TrnCodec.h"

#include "Engine/Map/Terrain/TrnBits.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr uint32_t HEIGHT_ALPHABET = 1024;
constexpr uint32_t HEIGHT_MAX_CODE = 18;
// Symbols 0 to 1022 stand for the details -512 to 510 directly; this last one says that a raw
// value follows.
constexpr uint32_t HEIGHT_ESCAPE = 1023;
constexpr uint32_t BLOCKS_PER_SIDE = CHUNK_SIZE / 4;

int32_t SignExtend16(uint32_t v) {
    return int32_t(int16_t(uint16_t(v)));
}

// base0 and width0 serve the first coefficient of each block, base1 and width1 the escaped
// details. The widths are stored less one, so they range from 1 to 16 bits.
struct ChunkHeader {
    int32_t base0;
    uint32_t width0;
    int32_t base1;
    uint32_t width1;
};

bool DecodeBlock(CTrnBitReader* reader, const CTrnHuffDecoder* decoder, const ChunkHeader& h, float* chunk,
                 uint32_t bx, uint32_t by) {
    int32_t c[16];
    if (reader->Exhausted())
        return false;
    c[0] = h.base0 + int32_t(reader->Read(h.width0));
    for (uint32_t i = 1; i < 16; ++i) {
        if (reader->Exhausted())
            return false;
        uint32_t symbol = TrnHuffDecode(decoder, reader);
        // Symbol 500 gives -12, while an escape reads width1 further bits and adds base1.
        c[i] = symbol == HEIGHT_ESCAPE ? h.base1 + int32_t(reader->Read(h.width1)) : int32_t(symbol) - 512;
    }
    // Wrapping 32-bit arithmetic, as the coefficients of corrupt data may be anything.
    auto u = [](int32_t v) { return uint32_t(v); };
    // Undoes the transform down the columns, then along the rows. Each pass splits a into a - b
    // and a + b, then spreads the first by d and the second by e: 10, 2, 1, 3 becomes 7, 9, 9, 15.
    // A block whose details are all 0 comes out flat at c[0].
    int32_t t[4][4];
    for (uint32_t k = 0; k < 4; ++k) {
        int32_t col[4];
        uint32_t a = u(c[k]), b = u(c[4 + k]), d = u(c[8 + k]), e = u(c[12 + k]);
        col[0] = int32_t(a - b - d);
        col[1] = int32_t(a - b + d);
        col[2] = int32_t(a + b - e);
        col[3] = int32_t(a + b + e);
        for (uint32_t i = 0; i < 4; ++i)
            t[i][k] = col[i];
    }
    for (uint32_t j = 0; j < 4; ++j) {
        uint32_t a = u(t[j][0]), b = u(t[j][1]), d = u(t[j][2]), e = u(t[j][3]);
        float* row = chunk + (4 * by + j) * CHUNK_SIZE + 4 * bx;
        row[0] = float(int32_t(a - b - d));
        row[1] = float(int32_t(a - b + d));
        row[2] = float(int32_t(a + b - e));
        row[3] = float(int32_t(a + b + e));
    }
    return true;
}

// Each chunk brings its own header and Huffman table and ends on a byte boundary, where the next
// begins. On failure the chunk is partly written and the caller must drop it.
bool DecodeChunk(CTrnBitReader* reader, float* chunk) {
    ChunkHeader h;
    h.base0 = SignExtend16(reader->Read(16));
    h.width0 = reader->Read(4) + 1;
    h.base1 = SignExtend16(reader->Read(16));
    h.width1 = reader->Read(4) + 1;
    reader->Align();
    CTrnHuffTable table;
    TrnHuffTableCreate(&table, HEIGHT_ALPHABET, HEIGHT_MAX_CODE);
    bool ok = TrnHuffTableRead(&table, reader, 8);
    if (ok) {
        CTrnHuffDecoder decoder;
        TrnHuffDecoderBuild(&decoder, &table);
        for (uint32_t by = 0; ok && by < BLOCKS_PER_SIDE; ++by)
            for (uint32_t bx = 0; ok && bx < BLOCKS_PER_SIDE; ++bx)
                ok = DecodeBlock(reader, &decoder, h, chunk, bx, by);
        // The decoder exists only if the table was read, but the table is freed on both paths.
        TrnHuffDecoderFree(&decoder);
    }
    TrnHuffTableFree(&table);
    reader->Align();
    return ok;
}

// Appends the run bytes of n bits while room remains.
void EmitRun(uint32_t n, uint32_t capacity, uint8_t* output, uint32_t* stored) {
    ASSERTMSG(n, "run");
    auto put = [&](uint8_t b) {
        if (*stored < capacity)
            output[(*stored)++] = b;
    };
    if (n >= 255) {
        // Leaves a remainder of 1 to 254, so the closing byte is never 255 and always flips: 272
        // bits become 255, 18, and 508 bits become 255, 254.
        uint32_t full = (n - 255) / 254 + 1;
        for (uint32_t i = 0; i < full; ++i)
            put(255);
        n -= 254 * full;
    }
    put(uint8_t(n));
}

}  // namespace

bool TrnHeightDecode(Coord2u dims, const uint8_t** position, const uint8_t* end, TArray<uint8_t>* output) {
    ASSERTMSG(dims.x % CHUNK_SIZE == 0, "dims.x % CHUNK_SIZE == 0");
    ASSERTMSG(dims.y % CHUNK_SIZE == 0, "dims.y % CHUNK_SIZE == 0");
    uint64_t bytes = uint64_t(dims.x) * dims.y * sizeof(float);
    uint32_t before = output->Count();
    // The array counts in 32 bits, so a size that would overflow the count is refused before
    // anything grows.
    if (bytes > 0xFFFFFFFFu - before)
        return false;
    uint32_t chunks = (dims.x / CHUNK_SIZE) * (dims.y / CHUNK_SIZE);
    output->Grow(before + uint32_t(bytes), before + uint32_t(bytes));
    CTrnBitReader reader;
    reader.Create(*position, uint32_t(end - *position));
    float chunk[CHUNK_SIZE * CHUNK_SIZE];
    for (uint32_t i = 0; i < chunks; ++i) {
        if (!DecodeChunk(&reader, chunk)) {
            // Restores the count but keeps the allocation; *position has not moved yet.
            output->SetCount(output->Alloc(), before);
            return false;
        }
        MemCopy(output->Ptr() + before + i * sizeof(chunk), chunk, sizeof(chunk));
    }
    reader.Align();
    *position += (reader.BitsConsumed() + 7) / 8;
    return true;
}

uint32_t TrnShadowCompress(const uint8_t* bitmap, uint32_t bitsPerRow, uint32_t rowStride, uint32_t rows,
                           uint32_t capacity, uint8_t* output) {
    uint32_t stored = 0;
    for (uint32_t row = 0; row < rows; ++row, bitmap += rowStride) {
        // An empty row has no first bit to read and no run to emit.
        if (!bitsPerRow)
            continue;
        // Bits run from the top of each byte: bit 9 is bit 6 of byte 1.
        auto bit = [&](uint32_t i) { return uint32_t(bitmap[i >> 3] >> (7 - (i & 7))) & 1; };
        uint32_t value = bit(0);
        // Rows are read as starting with 0-bits, so a leading 1 needs an empty run first: 11100000
        // is stored as 0, 3, 5.
        if (value && stored < capacity)
            output[stored++] = 0;
        uint32_t run = 0;
        for (uint32_t i = 0; i < bitsPerRow; ++i) {
            if (bit(i) != value) {
                EmitRun(run, capacity, output, &stored);
                value ^= 1;
                run = 0;
            }
            ++run;
        }
        EmitRun(run, capacity, output, &stored);
    }
    return stored;
}

// Rows are written before their width is checked, so after false the bitmap may be partly changed.
// Run bytes left over after the last row are no error.
bool TrnShadowDecompress(uint32_t runBytes, const uint8_t* runs, uint8_t* bitmap, uint32_t bitsPerRow,
                         uint32_t rowStride, uint32_t rows) {
    const uint8_t* end = runs + runBytes;
    uint32_t rowBytes = (bitsPerRow + 7) / 8;
    for (uint32_t row = 0; row < rows; ++row, bitmap += rowStride) {
        CTrnBitWriter writer;
        writer.Create(bitmap, bitmap + rowBytes);
        uint32_t value = 0;
        uint32_t count = 0;
        while (count < bitsPerRow && runs < end) {
            uint8_t b = *runs++;
            uint32_t n = b == 255 ? 254 : b;
            count += n;
            while (n) {
                // Pieces stop at 31 bits because 1u << 32 would be undefined; a run of 254 takes
                // eight pieces of 31 and one of 6.
                uint32_t piece = n < 31 ? n : 31;
                writer.Write(piece, value ? (1u << piece) - 1 : 0);
                n -= piece;
            }
            if (b != 255)
                value ^= 1;
        }
        if (count != bitsPerRow)
            return false;
        writer.Flush();
    }
    return true;
}
