/*
 * Feeds hand-built bit streams to CmpDecompress and compares the output, the return value and the
 * log. A test starts a CmpTestStream with a header, appends the code tables, a 4-bit block size
 * and then symbols, and hands the bytes to Decode, which owns the output buffer. Tables must be
 * written in the order the decoder reads them, and before Sym can look up their codes. A coded
 * stream has to be smaller than its output, since equal sizes mean stored data and a larger input
 * is a fatal caller error.
 */
#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Log.h"

#include "CmpTestStream.h"
#include "Support/Fatal.h"

#include <functional>
#include <string>

namespace CmpDecompressTest_cpp {

namespace {

// Keys under which CmpTestStream remembers the tables it wrote. They are not written to the
// stream: the decoder tells the tables apart by their order, MAIN, DIST, then OLD where the header
// starts with 1.
enum { MAIN, DIST, OLD };

// The first nibble selects the method: 0 here, for blocks with a main and a distance table; 1 in
// DeltaHeader, for blocks that carry an old-data table as well.
CmpTestStream WindowHeader() {
    CmpTestStream s;
    s.Bits(0, 4).Bits(2, 4);
    return s;
}

CmpTestStream DeltaHeader() {
    CmpTestStream s;
    s.Bits(1, 4).Bits(2, 4).Bits(5, 4);
    return s;
}

// Repeatable pseudo-random bytes, taken from the top of a 32-bit state because the low bits of
// such a generator repeat after short periods. The first state is 99 * 1664525 + 1013904223 =
// 1178692198, so the first byte is 0x46.
std::vector<uint8_t> OldData(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    uint32_t x = 99;
    for (auto& b : data) {
        x = x * 1664525 + 1013904223;
        b = static_cast<uint8_t>(x >> 24);
    }
    return data;
}

// out has the full output size even when ok is false, so only ok tells whether its bytes mean
// anything.
struct Result {
    bool ok;
    std::vector<uint8_t> out;
};

Result Decode(const std::vector<uint8_t>& stream, uint32_t outputBytes, const std::vector<uint8_t>* old = nullptr,
              uint32_t compressedBytes = UINT32_MAX) {
    // The buffer starts as zeros, so output the decoder leaves unwritten shows up as a mismatch
    // against nonzero expected bytes.
    Result r{false, std::vector<uint8_t>(outputBytes)};
    // UINT32_MAX stands for "the whole stream"; a default argument cannot refer to stream.size().
    if (compressedBytes == UINT32_MAX)
        compressedBytes = static_cast<uint32_t>(stream.size());
    // Without old data both the pointer and the size are zero, since a size without a pointer is a
    // fatal caller error.
    r.ok = CmpDecompress(r.out.data(), outputBytes, stream.data(), compressedBytes, old ? old->data() : nullptr,
                         old ? static_cast<uint32_t>(old->size()) : 0);
    return r;
}

}  // namespace

TEST(CmpDecompress, EqualSizesAreStoredDataWhateverTheyLookLike) {
    std::vector<uint8_t> data = {0x2F, 0xFF, 0xFF, 0xFF, 0x01};  // method nibble 2 if it were read
    Result r = Decode(data, 5);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, data);
    // Two empty buffers also have equal sizes, so null pointers are accepted here.
    EXPECT_TRUE(CmpDecompress(nullptr, 0, nullptr, 0, nullptr, 0));
}

TEST(CmpDecompress, LiteralBlockWithEmptyDistanceTable) {
    std::string text = "abcabbacbbbaaacabcabcbcbcacbacbcabbcbabcbcbabcbbcbacbacbabcabcbabcaa";
    CmpTestStream s = WindowHeader();
    // Lengths 1, 2, 2 fill the code exactly (1/2 + 1/4 + 1/4). The empty distance table is still
    // sent, as a 16-bit count of 0 with no pairs after it.
    s.Table(MAIN, {{'a', 1}, {'b', 2}, {'c', 2}}).Table(DIST, {}).Bits(0, 4);
    for (char c : text)
        s.Sym(MAIN, static_cast<uint8_t>(c));
    Result r = Decode(s.Bytes(), static_cast<uint32_t>(text.size()));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), text);
}

TEST(CmpDecompress, SingleSymbolTablesSendTheirSymbolInNoBits) {
    struct Case {
        const char* name;
        // Writes the table with raw fields instead of Table, so no codes are remembered. None are
        // needed, because the test sends no symbol bits after the block size.
        std::function<void(CmpTestStream&)> mainTable;
        uint8_t byte;
    } cases[] = {
        // n = 4, all lengths 0 in one pair: the last symbol takes no bits.
        {"n4", [](CmpTestStream& s) { s.Bits(4, 16).Pair(0, 4); }, 3},
        // n = 1 with one pair (length 0, run 1).
        {"n1", [](CmpTestStream& s) { s.Bits(1, 16).Pair(0, 1); }, 0},
    };
    for (const Case& c : cases) {
        CmpTestStream s = WindowHeader();
        c.mainTable(s);
        s.Table(DIST, {}).Bits(0, 4);
        // All 20 bytes come from a code that uses no input, so decoding has to be stopped by the
        // output size and not by the end of the stream.
        Result r = Decode(s.Bytes(), 20);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.out, std::vector<uint8_t>(20, c.byte)) << c.name;
    }
}

TEST(CmpDecompress, BlocksFollowEachOtherAfterTheirAnnouncedSymbols) {
    // Two blocks whose only literal is a zero-bit code: 4096 'a' then 'b' until the output is full.
    CmpTestStream s = WindowHeader();
    // With n = 'a' + 1 and no lengths, the last symbol, 'a', is the one sent in no bits. The
    // second block's tables follow directly, as there are no symbol bits between them.
    s.Table(MAIN, {}, 'a' + 1).Table(DIST, {}).Bits(0, 4);
    s.Table(MAIN, {}, 'b' + 1).Table(DIST, {}).Bits(15, 4);
    // The first block gives 4096 bytes; the other 4 of the 4100 must come from the second, which
    // announces more symbols than the output can take.
    Result r = Decode(s.Bytes(), 4100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), std::string(4096, 'a') + "bbbb");
}

TEST(CmpDecompress, DistanceOneRepeatsThePreviousByte) {
    CmpTestStream s = WindowHeader();
    // Symbol 284 is 256 + 28, a copy with length code 28. The only distance code has length 0, so
    // Sym need not be called for DIST.
    s.Table(MAIN, {{'x', 1}, {284, 1}}).Table(DIST, {{0, 0}}).Bits(0, 4);
    s.Sym(MAIN, 'x').Sym(MAIN, 284).Sym(MAIN, 'x');  // code 28: length 258, no extra bits; distance 1 in no bits
    // One literal, 258 copied bytes and one literal make 260. The last 'x' shows that decoding
    // goes on at the right bit and output position after the copy.
    Result r = Decode(s.Bytes(), 260);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, std::vector<uint8_t>(260, 'x'));
}

TEST(CmpDecompress, CopyLengthAndDistanceExtraBits) {
    // Length code 13 (base 20, 2 extra bits) + 3 = 23 + extra; distance code 5 (base 6, 1 extra bit) + 1.
    std::string text = "0123456789";
    CmpTestStream s = WindowHeader();
    s.Table(MAIN, {{256 + 13, 2}, {'0', 4}, {'1', 4}, {'2', 4}, {'3', 4}, {'4', 4}, {'5', 4}, {'6', 4}, {'7', 4},
                   {'8', 4}, {'9', 4}})
        .Table(DIST, {{5, 1}, {0, 1}})
        .Bits(0, 4);
    for (char c : text)
        s.Sym(MAIN, static_cast<uint8_t>(c));
    std::string expected = text;
    // The extra values give (length, distance) pairs (25, 7), (26, 8), (23, 7) and (24, 8). Every
    // distance is within the 10 literals already written.
    for (uint32_t extra : {2u, 3u, 0u, 1u}) {
        s.Sym(MAIN, 256 + 13).Bits(extra, 2).Sym(DIST, 5).Bits(extra & 1, 1);  // length 23 + extra, distance 7 + extra bit
        // expected.size() grows with each byte added, so the index moves along and the last 7 or 8
        // bytes repeat, as in an overlapping copy.
        for (uint32_t i = 0; i < 23 + extra; ++i)
            expected += expected[expected.size() - 7 - (extra & 1)];
    }
    Result r = Decode(s.Bytes(), static_cast<uint32_t>(expected.size()));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), expected);
}

TEST(CmpDecompress, WindowCopiesOfEveryOverlapMatchAByteByByteCopy) {
    // Every main symbol 9 bits, every distance code 5 bits: incomplete codes, which are valid.
    std::map<uint32_t, uint32_t> mainLengths, distLengths;
    // Equal lengths let every symbol be sent: 9 bits have room for 512 codes, and the 5 bits used
    // below for distances have room for 32.
    for (uint32_t symbol = 0; symbol < ICmp::MAIN_SYMBOLS_WINDOW; ++symbol)
        mainLengths[symbol] = 9;
    for (uint32_t code = 0; code < ICmp::DIST_SYMBOLS_USED; ++code)
        distLengths[code] = 5;
    CmpTestStream s = WindowHeader();
    s.Table(MAIN, mainLengths).Table(DIST, distLengths).Bits(15, 4);
    std::vector<uint8_t> expected = OldData(64);
    for (uint8_t b : expected)
        s.Sym(MAIN, b);
    // Each distance adds 3 + 8 + 15 + 16 + 17 + 40 + 255 + 258 = 612 bytes, so when 600 comes up
    // the output already holds 64 + 9 * 612 = 5572 bytes to reach back into.
    for (uint32_t distance : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 40u, 600u}) {
        for (uint32_t length : {3u, 8u, 15u, 16u, 17u, 40u, 255u, 258u}) {
            if (distance > expected.size())
                continue;
            // Lengths are coded from 3 and distances from 1, each as a code plus the remainder
            // above its base. Length 258 gives v = 255, code 28 with no extra bits; distance 8
            // gives d = 7, code 5 (base 6) with the extra bit 1.
            uint32_t v = length - 3, k = ICmp::LENGTH_CODE[v];
            uint32_t d = distance - 1, c = ICmp::MagnitudeCode(d);
            s.Sym(MAIN, 256 + k).Bits(v - ICmp::LENGTH_BASE[k], ICmp::LENGTH_EXTRA[k]);
            s.Sym(DIST, c).Bits(d - ICmp::DIST_BASE[c], ICmp::DIST_EXTRA[c]);
            for (uint32_t i = 0; i < length; ++i)
                expected.push_back(expected[expected.size() - distance]);
        }
    }
    // Ends on copies with no room behind them in the output.
    Result r = Decode(s.Bytes(), static_cast<uint32_t>(expected.size()));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, expected);
}

TEST(CmpDecompress, OutputFullEndsDecodingAndTrailingDataIsIgnored) {
    CmpTestStream s = WindowHeader();
    s.Table(MAIN, {{'a', 1}, {'b', 1}}).Table(DIST, {}).Bits(0, 4);  // 4096 symbols announced
    for (int i = 0; i < 40; ++i)
        s.Sym(MAIN, i % 3 ? 'a' : 'b');
    // 93 one bits follow the 40 symbols. The decoder must leave them alone, although the block has
    // announced far more symbols than 40.
    s.Bits(0xFFFFFFFF, 31).Bits(0xFFFFFFFF, 31).Bits(0xFFFFFFFF, 31);
    std::vector<uint8_t> bytes = s.Bytes();
    bytes.push_back(0xAB);  // a partial word is never read
    Result r = Decode(bytes, 40);
    ASSERT_TRUE(r.ok);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(r.out[i], i % 3 ? 'a' : 'b');
}

TEST(CmpDecompress, OldDataCopiesFollowThePredictedPosition) {
    std::vector<uint8_t> old = OldData(1000);
    CmpTestStream s = DeltaHeader();
    // The only main symbol: old-data length code 28 (261 bytes), in no bits.
    s.Table(MAIN, {}, 314).Table(DIST, {}).Table(OLD, {{1, 1}, {26, 1}}).Bits(0, 4);
    s.Sym(OLD, 1);                // offset 0 at the start: old position 0; near the last copy, so P = 261
    s.Sym(OLD, 26).Bits(4, 5);    // magnitude code 13 (base 96) + 4 = +100: from 361, far from 0, so P = 522
    s.Sym(OLD, 1);                // offset 0: from 522, not from 361 + 261
    Result r = Decode(s.Bytes(), 783, &old);
    ASSERT_TRUE(r.ok);
    // The slices start at 0, 361 and 522, 261 bytes each. Had P moved on to the end of the second
    // copy, the third would start at 622 and end at 883, still inside the 1000 old bytes, so the
    // mistake would show as wrong bytes and not as a failed decode.
    std::vector<uint8_t> expected(old.begin(), old.begin() + 261);
    expected.insert(expected.end(), old.begin() + 361, old.begin() + 622);
    expected.insert(expected.end(), old.begin() + 522, old.begin() + 783);
    EXPECT_EQ(r.out, expected);
}

TEST(CmpDecompress, CorruptOrIncompleteDataFailsWithALogLine) {
    std::vector<uint8_t> old = OldData(100);
    // Each stream breaks one rule. A run of 4 with n = 3 overshoots the table; three 1-bit codes
    // need 3/2 of the code space; 0xFFD is a 12-bit pattern that neither of the two codes has;
    // distance code 30 can be written in a table but not used for a copy. "copy before the output
    // start" reaches back past the single 'a' written so far.
    struct Case {
        const char* name;
        std::function<CmpTestStream()> build;
        // For "copy past the output end", one literal and 258 copied bytes exceed 100.
        uint32_t outputBytes;
        // The old data has 100 bytes, so a 261-byte copy from position 0 runs past its end. With n
        // = 4 the last OLD symbol, 3, is a step back from position 0 instead.
        const std::vector<uint8_t>* old;
    } cases[] = {
        {"method 2", [] { CmpTestStream s; s.Bits(2, 4).Bits(2, 4).Bits(0, 32).Bits(0, 32); return s; }, 64, nullptr},
        {"run past the symbols left",
         [] { CmpTestStream s = WindowHeader(); s.Bits(3, 16).Pair(1, 4).Bits(0, 32); return s; }, 64, nullptr},
        {"lengths that do not fit",
         [] { CmpTestStream s = WindowHeader(); s.Table(MAIN, {{0, 1}, {1, 1}, {2, 1}}).Table(DIST, {}).Bits(0, 4).Bits(0, 31); return s; },
         64, nullptr},
        {"main table beyond its alphabet",
         [] { CmpTestStream s = WindowHeader(); s.Table(MAIN, {{0, 1}, {285, 1}}).Table(DIST, {}).Bits(0, 4).Bits(0, 31); return s; },
         256, nullptr},
        {"distance table beyond its alphabet",
         [] { CmpTestStream s = WindowHeader(); s.Table(MAIN, {{0, 1}, {1, 1}}).Table(DIST, {}, 33).Bits(0, 4).Bits(0, 31); return s; },
         256, nullptr},
        {"bits no short code covers",
         [] { CmpTestStream s = WindowHeader(); s.Table(MAIN, {{'a', 1}}).Table(DIST, {}).Bits(0, 4).Sym(MAIN, 'a').Bits(0, 1).Bits(~0u, 31); return s; },
         64, nullptr},
        {"bits no long code covers",
         [] { CmpTestStream s = WindowHeader(); s.Table(MAIN, {{'a', 12}, {'b', 12}}).Table(DIST, {}).Bits(0, 4).Sym(MAIN, 'b').Bits(0xFFD, 12).Bits(~0u, 31); return s; },
         64, nullptr},
        {"window distance code 30",
         [] { CmpTestStream s = WindowHeader(); s.Table(MAIN, {{'a', 1}, {256, 1}}).Table(DIST, {{0, 1}, {30, 1}}).Bits(0, 4).Sym(MAIN, 'a').Sym(MAIN, 256).Sym(DIST, 30).Bits(0, 31); return s; },
         64, nullptr},
        {"copy before the output start",
         [] { CmpTestStream s = WindowHeader(); s.Table(MAIN, {{'a', 1}, {256, 1}}).Table(DIST, {}, 2).Bits(0, 4).Sym(MAIN, 'a').Sym(MAIN, 256).Bits(0, 31); return s; },
         64, nullptr},
        {"copy past the output end",
         [] { CmpTestStream s = WindowHeader(); s.Table(MAIN, {{'a', 1}, {284, 1}}).Table(DIST, {{0, 0}}).Bits(0, 4).Sym(MAIN, 'a').Sym(MAIN, 284); return s; },
         100, nullptr},
        {"old copy before the old data",
         [] { CmpTestStream s = DeltaHeader(); s.Table(MAIN, {}, 314).Table(DIST, {}).Table(OLD, {}, 4).Bits(0, 4).Bits(0, 31); return s; },
         300, &old},
        {"old copy past the old data",
         [] { CmpTestStream s = DeltaHeader(); s.Table(MAIN, {}, 314).Table(DIST, {}).Table(OLD, {}, 2).Bits(0, 4).Bits(0, 31); return s; },
         300, &old},
        {"old copy without old data",
         [] { CmpTestStream s = DeltaHeader(); s.Table(MAIN, {}, 287).Table(DIST, {}).Table(OLD, {}, 2).Bits(0, 4).Bits(0, 31); return s; },
         300, nullptr},
        {"symbols run out",
         [] { CmpTestStream s = WindowHeader(); s.Table(MAIN, {{'a', 1}, {'b', 1}}).Table(DIST, {}).Bits(0, 4); for (int i = 0; i < 10; ++i) s.Sym(MAIN, 'a'); return s; },
         64, nullptr},
        {"tables run out", [] { CmpTestStream s = WindowHeader(); return s; }, 16, nullptr},
        {"all zero words", [] { CmpTestStream s; s.Bits(0, 32).Bits(0, 32).Bits(0, 32); return s; }, 64, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.build().Bytes();
        // A stream as long as the output would pass as stored data, and a longer one would be
        // fatal, so neither would test the decoder.
        ASSERT_LT(bytes.size(), c.outputBytes) << c.name;
        // The queue must exist before the decode so that it receives the message. A new one for
        // each case keeps messages from carrying over.
        LogQueue* log = LogQueueCreate(0);
        EXPECT_FALSE(Decode(bytes, c.outputBytes, c.old).ok) << c.name;
        uint32_t severity = 0;
        const char16_t* text = LogQueueGet(log, &severity);
        ASSERT_NE(text, nullptr) << c.name;
        // Wrapped in a string to compare the characters; two bare pointers would be compared by
        // address.
        EXPECT_EQ(std::u16string(text), u"CmpDecompress(): corrupt data") << c.name;
        EXPECT_EQ(severity, LOG_TYPE_ERROR) << c.name;
        LogQueueDestroy(log);
    }
}

TEST(CmpDecompress, CallerErrorsAreFatal) {
    uint8_t out[8] = {}, in[16] = {};
    // The cases are an input larger than the output, an old-data size without a pointer, and an
    // input at bytes 8-15 inside the output at bytes 0-15. Each breaks only its own condition, so
    // the expected text identifies the check.
    EXPECT_FATAL(CmpDecompress(out, 8, in, 16, nullptr, 0), "compressedBytes <= outputBytes");
    EXPECT_FATAL(CmpDecompress(out, 8, in, 4, nullptr, 4), "oldSourceData || !oldSourceBytes");
    uint8_t both[32] = {};
    EXPECT_FATAL(CmpDecompress(both, 16, both + 8, 8, nullptr, 0),
                 "!Overlaps(outputData, outputBytes, compressedData, compressedBytes)");
}

}  // namespace CmpDecompressTest_cpp
