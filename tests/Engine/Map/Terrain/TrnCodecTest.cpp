/*
 * Tests the terrain height decoder and the shadow bitmap run coder, on small inputs worked out by
 * hand and on larger ones from the map writer. Height streams come from PutChunk, which lays down
 * the fields bit by bit, or from TrnWriterEncodeHeights; both go to TrnHeightDecode, which appends
 * floats to its output and moves the caller's position past what it read. Shadow rows are
 * compressed and decompressed against listed runs, then whole random bitmaps go there and back.
 * The random generators have fixed seeds, so a failure repeats.
 */
#include "Engine/Map/Terrain/TrnCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "MapWriter/TrnWriter.h"
#include "Support/Fatal.h"

namespace TrnCodecTest_cpp {

namespace {

// A chunk whose 64 blocks are all the same: the base coefficient's stored bits, fifteen
// detail symbols and the escaped values that follow symbol 1023. The detail code gives
// every symbol a 10-bit code equal to the symbol.
struct BlockFields {
    // Stored in width0Field + 1 bits and added to base0 as an unsigned number: 0x8000 over base 0
    // gives 32768, not -32768.
    uint32_t c0;
    // Symbol s below 1023 stands for the detail s - 512, so 512 means no detail and the range
    // without an escape is -512 to 510.
    uint32_t symbols[15];
    // Written only where the symbol is 1023; the detail is then base1 plus this value, as in 1000
    // + 5 = 1005.
    uint32_t escapes[15];
};

// The width fields hold one less than the width, so field 15 gives 16 bits and a width of zero
// cannot be expressed. The order of the Put calls is the stream format itself.
void PutChunk(TrnWriterBits* bits, uint16_t base0, uint32_t width0Field, uint16_t base1, uint32_t width1Field,
              const BlockFields& block) {
    bits->Put(16, base0);
    bits->Put(4, width0Field);
    bits->Put(16, base1);
    bits->Put(4, width1Field);
    bits->Align();
    bits->Put(8, 10);  // counts of 11 bits
    // 1024 codes of ten bits fill the ten-bit code space completely, leaving no room for another
    // length. The count 1024 is also why the counts need 11 bits.
    for (uint32_t length = 1; length <= 18; ++length)
        bits->Put(11, length == 10 ? 1024 : 0);
    // Listing the symbols in rising order is what makes each code equal its symbol, so the blocks
    // below can write symbols as plain ten-bit numbers.
    for (uint32_t s = 0; s < 1024; ++s)
        bits->Put(10, s);
    for (int b = 0; b < 64; ++b) {
        bits->Put(width0Field + 1, block.c0);
        for (int i = 0; i < 15; ++i) {
            bits->Put(10, block.symbols[i]);
            if (block.symbols[i] == 1023)
                bits->Put(width1Field + 1, block.escapes[i]);
        }
    }
    // DecodeOne expects the decoder to stop at the very end of the stream, so this padding has to
    // be consumed along with the last block.
    bits->Align();
}

BlockFields Flat(uint32_t c0) {
    BlockFields f{c0, {}, {}};
    for (uint32_t& s : f.symbols)
        s = 512;
    return f;
}

// The checks here do not stop the test, so a failed decode can return an empty vector; the caller
// asserts the size before it indexes.
std::vector<float> DecodeOne(const std::vector<uint8_t>& stream) {
    TArray<uint8_t> out;
    const uint8_t* position = stream.data();
    EXPECT_TRUE(TrnHeightDecode({32, 32}, &position, stream.data() + stream.size(), &out));
    EXPECT_EQ(position, stream.data() + stream.size());
    std::vector<float> heights(out.Count() / 4);
    // An empty array may have no storage, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (out.Count())
        std::memcpy(heights.data(), out.Ptr(), out.Count());
    return heights;
}

TEST(TrnHeightDecode, CoefficientBlocks) {
    // Details 2, 1 and -1 over base 10: the first moves the left pair down and the right pair up,
    // giving 8, 8, 12, 12. The second spreads the left pair to 7, 9, and the third, being
    // negative, spreads the right pair the other way, to 13, 11.
    BlockFields rows = Flat(0);
    rows.symbols[0] = 512 + 2;
    rows.symbols[1] = 512 + 1;
    rows.symbols[2] = 512 - 1;
    BlockFields low = Flat(0), high = Flat(0), escape = Flat(0), wide = Flat(0x8000);
    low.symbols[0] = 0;
    high.symbols[0] = 1022;
    escape.symbols[0] = 1023;
    escape.escapes[0] = 5;
    struct Case {
        const char* name;
        uint16_t base0;
        uint32_t width0Field;
        uint16_t base1;
        uint32_t width1Field;
        BlockFields block;
        float row0[4];  // every row of every block
    } cases[] = {
        {"row (10, 2, 1, -1)", 10, 0, 0, 0, rows, {7, 9, 13, 11}},
        {"base 100, details 512", 100, 6, 0, 0, Flat(0), {100, 100, 100, 100}},
        {"base 0xFFFF", 0xFFFF, 0, 0, 0, Flat(0), {-1, -1, -1, -1}},
        {"base width 16", 0, 15, 0, 0, wide, {32768, 32768, 32768, 32768}},
        // A lone detail c1 = x gives rows (-x, -x, x, x).
        {"symbol 0", 0, 0, 0, 0, low, {512, 512, -512, -512}},
        {"symbol 1022", 0, 0, 0, 0, high, {-510, -510, 510, 510}},
        {"escape", 0, 0, 1000, 3, escape, {-1005, -1005, 1005, 1005}},
    };
    for (const Case& c : cases) {
        TrnWriterBits bits;
        PutChunk(&bits, c.base0, c.width0Field, c.base1, c.width1Field, c.block);
        std::vector<float> h = DecodeOne(bits.Bytes());
        ASSERT_EQ(h.size(), 1024u) << c.name;
        // Only the first three details are ever set, and they vary along x alone, so x % 4 picks
        // the expected height in any row of any block.
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                ASSERT_EQ(h[y * 32 + x], c.row0[x % 4]) << c.name << " at " << x << ", " << y;
    }
}

TEST(TrnHeightDecode, WriterStreamsRoundTrip) {
    std::mt19937 random(11);
    // Heights built from coefficients come back exactly, escapes included.
    std::vector<float> exact(4 * 1024);
    // Heights are in chunk order: 1024 values for one chunk, in rows of 32, before the next chunk
    // begins. Block 9 of chunk 1 has bx = by = 1, so its sample i = 3, j = 2 lands at 1024 + 6 *
    // 32 + 7 = 1223.
    for (uint32_t chunk = 0; chunk < 4; ++chunk)
        for (uint32_t block = 0; block < 64; ++block) {
            int32_t c[16], h[16];
            c[0] = int32_t(random() % 4000) - 2000;
            // About one detail in eight is drawn from -3000 to 2999, mostly outside -512 to 510,
            // which forces escapes; the others stay within -20 to 19.
            for (int i = 1; i < 16; ++i)
                c[i] = random() % 8 == 0 ? int32_t(random() % 6000) - 3000 : int32_t(random() % 40) - 20;
            TrnWriterBlockInverse(c, h);
            uint32_t bx = block % 8, by = block / 8;
            for (uint32_t j = 0; j < 4; ++j)
                for (uint32_t i = 0; i < 4; ++i)
                    exact[chunk * 1024 + (4 * by + j) * 32 + 4 * bx + i] = float(h[4 * j + i]);
        }
    // Arbitrary heights come back as the writer rounded them.
    std::vector<float> rough(4 * 1024);
    // Independent heights need not match any whole-number coefficients, so this input is compared
    // with the heights the writer reports, not with itself.
    for (float& h : rough)
        h = float(int32_t(random() % 3000) - 1500);
    for (auto* input : {&exact, &rough}) {
        std::vector<float> expected;
        std::vector<uint8_t> stream = TrnWriterEncodeHeights(4, input->data(), &expected);
        if (input == &exact) {
            ASSERT_EQ(expected, exact);
        }
        stream.push_back(0xEE);  // what follows the stream is left alone
        TArray<uint8_t> out;
        // Decoding must append after this byte. It also puts the floats at an odd offset, so they
        // are compared as bytes below.
        out.Append(0x5A);
        const uint8_t* position = stream.data();
        ASSERT_TRUE(TrnHeightDecode({64, 64}, &position, stream.data() + stream.size(), &out));
        EXPECT_EQ(position, stream.data() + stream.size() - 1);
        ASSERT_EQ(out.Count(), 1u + 4 * 4096);
        EXPECT_EQ(out[0], 0x5A);
        EXPECT_EQ(std::memcmp(out.Ptr() + 1, expected.data(), 4 * 4096), 0);
    }
}

TEST(TrnHeightDecode, FullSizeMapAndTruncation) {
    std::vector<float> flat(1024 * 1024, -100.0f);
    std::vector<uint8_t> stream = TrnWriterEncodeHeights(1024, flat.data(), nullptr);
    TArray<uint8_t> out;
    const uint8_t* position = stream.data();
    ASSERT_TRUE(TrnHeightDecode({1024, 1024}, &position, stream.data() + stream.size(), &out));
    EXPECT_EQ(out.Count(), 4194304u);
    float last;
    std::memcpy(&last, out.Ptr() + out.Count() - 4, 4);
    EXPECT_EQ(last, -100.0f);

    std::vector<float> one(1024, 7.0f);
    std::vector<uint8_t> chunk = TrnWriterEncodeHeights(1, one.data(), nullptr);
    // A cut stream must fail as a whole: nothing stays appended and the position does not move,
    // even when most of the blocks were readable. Three bytes end inside the 40 bits of bases and
    // widths; the last cut lacks a single byte.
    for (size_t cut : {size_t(0), size_t(3), size_t(6), size_t(20), chunk.size() / 2, chunk.size() - 1}) {
        TArray<uint8_t> partial;
        partial.Append(1);
        const uint8_t* at = chunk.data();
        EXPECT_FALSE(TrnHeightDecode({32, 32}, &at, chunk.data() + cut, &partial)) << cut;
        EXPECT_EQ(partial.Count(), 1u);
        EXPECT_EQ(at, chunk.data());
    }
}

TEST(TrnHeightDecode, DimsMustBeWholeChunks) {
    const uint8_t data[1] = {};
    const uint8_t* position = data;
    TArray<uint8_t> out;
    // Each call breaks one dimension only, so the two checks are told apart by their messages.
    EXPECT_FATAL(TrnHeightDecode({33, 32}, &position, data + 1, &out), "dims.x % CHUNK_SIZE == 0");
    EXPECT_FATAL(TrnHeightDecode({32, 48}, &position, data + 1, &out), "dims.y % CHUNK_SIZE == 0");
}

// One row of zeros of the given width, or a row given bit by bit.
std::vector<uint8_t> Row(const std::vector<int>& bits) {
    std::vector<uint8_t> row((bits.size() + 7) / 8, 0);
    // The leftmost pixel is the top bit: bit 0 sets 0x80 of byte 0, bit 9 sets 0x40 of byte 1.
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            row[i / 8] |= uint8_t(0x80 >> (i % 8));
    return row;
}

// Runs alternate between zeros and ones and start with zeros, so a row that begins with a one
// opens with a run of 0. Byte 255 means 254 pixels with the run going on in the next byte: 272 is
// 255, 18 and 508 is 255, 254.
TEST(TrnShadowCodec, RowsBothWays) {
    std::vector<int> ones(272, 1), lead(272, 0);
    lead[0] = 1;
    struct Case {
        const char* name;
        std::vector<int> bits;
        std::vector<uint8_t> runs;
    } cases[] = {
        {"254 zeros", std::vector<int>(254, 0), {254}},
        {"255 zeros", std::vector<int>(255, 0), {255, 1}},
        {"508 zeros", std::vector<int>(508, 0), {255, 254}},
        {"509 zeros", std::vector<int>(509, 0), {255, 255, 1}},
        {"272 zeros", std::vector<int>(272, 0), {255, 18}},
        {"272 ones", ones, {0, 255, 18}},
        {"one then zeros", lead, {0, 1, 255, 17}},
    };
    for (const Case& c : cases) {
        uint32_t width = uint32_t(c.bits.size());
        std::vector<uint8_t> row = Row(c.bits);
        uint8_t runs[16];
        uint32_t n = TrnShadowCompress(row.data(), width, uint32_t(row.size()), 1, sizeof(runs), runs);
        EXPECT_EQ(std::vector<uint8_t>(runs, runs + n), c.runs) << c.name;
        // The fill shows that zeros are really written. At 508 bits the low half of the last byte
        // lies beyond the row and must come back clear as well.
        std::vector<uint8_t> back(row.size(), 0xCC);
        EXPECT_TRUE(TrnShadowDecompress(uint32_t(c.runs.size()), c.runs.data(), back.data(), width,
                                        uint32_t(back.size()), 1))
            << c.name;
        EXPECT_EQ(back, row) << c.name;
    }
}

// The runs of a row have to add up to exactly 272: 254 + 19 overshoots and 254 + 17 falls short.
// In the third case the first row is complete and the second stops at 254.
TEST(TrnShadowCodec, BadRunsFail) {
    uint8_t bitmap[TRN_SHADOW_STRIDE * 2];
    struct Case {
        const char* name;
        std::vector<uint8_t> runs;
        uint32_t rows;
    } cases[] = {
        {"row of 273 bits", {255, 19}, 1},
        {"row of 271 bits", {255, 17}, 1},
        {"runs end early", {255, 18, 255}, 2},
        {"no runs", {}, 1},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(TrnShadowDecompress(uint32_t(c.runs.size()), c.runs.data(), bitmap, TRN_SHADOW_BITS,
                                         TRN_SHADOW_STRIDE, c.rows))
            << c.name;
}

TEST(TrnShadowCodec, ChunkBitmapsRoundTrip) {
    std::vector<uint8_t> bitmap(TRN_SHADOW_BYTES, 0);
    std::vector<uint8_t> runs(TRN_SHADOW_BYTES * 2);
    // Runs do not carry over from row to row: each of the 272 empty rows takes its own two bytes,
    // 255 and 18, which makes 544.
    EXPECT_EQ(TrnShadowCompress(bitmap.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS,
                                uint32_t(runs.size()), runs.data()),
              544u);
    std::mt19937 random(3);
    // Set pixels out of 64 on average: sparse, mixed and nearly full.
    for (int density : {2, 9, 60}) {
        for (uint8_t& b : bitmap) {
            b = 0;
            for (int i = 0; i < 8; ++i)
                b = uint8_t(b << 1 | (int(random() % 64) < density ? 1 : 0));
        }
        uint32_t n = TrnShadowCompress(bitmap.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS,
                                       uint32_t(runs.size()), runs.data());
        std::vector<uint8_t> back(TRN_SHADOW_BYTES, 0xA5);
        ASSERT_TRUE(TrnShadowDecompress(n, runs.data(), back.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE,
                                        TRN_SHADOW_BITS));
        EXPECT_EQ(back, bitmap) << density;
        // Runs cut short by a small output no longer decompress.
        uint32_t cut = TrnShadowCompress(bitmap.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS,
                                         n - 1, runs.data());
        EXPECT_EQ(cut, n - 1);
        EXPECT_FALSE(TrnShadowDecompress(cut, runs.data(), back.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE,
                                         TRN_SHADOW_BITS));
    }
}

}  // namespace

}  // namespace TrnCodecTest_cpp
