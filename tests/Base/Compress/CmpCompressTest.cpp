/*
 * Checks the compressor, the decompressor and the match finder beneath them. Seeded generators
 * build repeatable inputs, which go through Compress and Decompress, thin wrappers that size the
 * buffers, and come back to be compared with the source. Passing old data to both wrappers
 * exercises delta compression, and the same old data must be given on both sides. The last tests
 * drive ICmp::CWindowFinder directly: positions are inserted one by one in order, and a search at
 * a position runs before that position is inserted.
 */
#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpDict.h"

#include "Support/Fatal.h"

#include <cstring>
#include <string>
#include <vector>

namespace CmpCompressTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

// A xorshift generator: the same seed gives the same sequence on every run. Zero would map to zero
// for ever, so seeds must be nonzero; from a nonzero seed it never reaches zero, which lets Edit
// pass a drawn value on as a seed.
uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The seed is taken by value, so drawing here does not advance the caller's generator.
Bytes Random(size_t bytes, uint32_t seed) {
    Bytes data(bytes);
    for (auto& b : data)
        b = static_cast<uint8_t>(Next(seed) >> 7);
    return data;
}

// Words drawn unevenly from a small vocabulary, with punctuation: repeats at every distance.
Bytes Text(size_t bytes, uint32_t seed) {
    static const char* const words[] = {"the", "archive", "file", "server", "of", "and", "kesterun", "a",
                                        "download", "map", "to", "delta", "version", "in", "texture", "sound",
                                        "guild", "with", "outpost", "mission", "party", "skill", "is", "on"};
    std::string text;
    while (text.size() < bytes) {
        uint32_t r = Next(seed);
        // Scales an index of 0 to 23 by between 1/7 and 7/7, which favours the early words. For r
        // = 44, r % 24 is 20 and r % 7 + 1 is 3, so 60 / 7 gives word 8, "download".
        text += words[(r % 24) * (r % 7 + 1) / 7 % 24];
        text += (r >> 8) % 11 == 0 ? ".\n" : " ";
    }
    // The last word may overshoot the wanted size; the cut makes the length exact.
    text.resize(bytes);
    return Bytes(text.begin(), text.end());
}

// Fixed-size records with slowly changing fields, as model and map data hold.
Bytes Records(size_t bytes, uint32_t seed) {
    Bytes data;
    uint32_t id = 1000;
    float x = 0;
    while (data.size() < bytes) {
        uint32_t r = Next(seed);
        // The id grows by 1 to 3 and x by 0 to 1.98 per record, so neighbouring records differ in
        // few bytes.
        id += 1 + r % 3;
        x += static_cast<float>(r % 100) / 50.0f;
        uint8_t rec[16];
        std::memcpy(rec, &id, 4);
        std::memcpy(rec + 4, &x, 4);
        uint32_t flags = r % 5 == 0 ? 0x80 : 0x00;
        std::memcpy(rec + 8, &flags, 4);
        uint32_t zero = 0;
        std::memcpy(rec + 12, &zero, 4);
        data.insert(data.end(), rec, rec + 16);
    }
    // Cuts the last record short when the size is not a multiple of 16.
    data.resize(bytes);
    return data;
}

// A new version of data: some ranges replaced, some inserted, some removed.
Bytes Edit(const Bytes& old, uint32_t seed) {
    Bytes edited;
    size_t p = 0;
    while (p < old.size()) {
        uint32_t r = Next(seed);
        // Keeps 500 to 3499 old bytes between edits, while an edit touches at most 59, so long
        // stretches of the old data survive for a delta to refer to.
        size_t keep = std::min(old.size() - p, size_t{500 + r % 3000});
        edited.insert(edited.end(), old.begin() + p, old.begin() + p + keep);
        p += keep;
        Bytes fresh = Random(r % 40, r);
        switch (r % 3) {
            case 0: edited.insert(edited.end(), fresh.begin(), fresh.end()); break;           // insert
            case 1: p = std::min(old.size(), p + r % 60); break;                              // remove
            // Skipping as many old bytes as were added keeps later data at the same offset. Near
            // the end p can pass old.size(), which simply ends the loop.
            default: edited.insert(edited.end(), fresh.begin(), fresh.end()); p += fresh.size(); break;  // replace
        }
    }
    return edited;
}

// The buffer keeps the full source size; only the first bytes of it hold the compressed result.
struct Packed {
    Bytes data;
    uint32_t bytes;
};

Packed Compress(const Bytes& source, const Bytes* old = nullptr) {
    // The output buffer is exactly as long as the source, so the compressor may never write more
    // than that; data it cannot shrink comes back at the source's own length.
    Packed p{Bytes(source.size()), 0};
    CmpCompress(p.data.data(), &p.bytes, source.data(), static_cast<uint32_t>(source.size()),
                old ? old->data() : nullptr, old ? static_cast<uint32_t>(old->size()) : 0, 0);
    return p;
}

// Leaving compressedBytes at UINT32_MAX means the whole stream. A real length, zero included, cuts
// the stream short.
bool Decompress(const Packed& p, size_t outputBytes, Bytes* out, const Bytes* old = nullptr,
                uint32_t compressedBytes = UINT32_MAX) {
    // Filled with a nonzero pattern so that zeros the decoder failed to write are not mistaken for
    // decoded ones.
    out->assign(outputBytes, 0xCD);
    return CmpDecompress(out->data(), static_cast<uint32_t>(outputBytes), p.data.data(),
                         compressedBytes == UINT32_MAX ? p.bytes : compressedBytes, old ? old->data() : nullptr,
                         old ? static_cast<uint32_t>(old->size()) : 0);
}

// Reads the fourth byte, so it needs a stream that was really compressed: at the source's full
// length the byte is not checked to be a header. The tests below expect 0 for plain and 1 for
// delta.
uint32_t Method(const Packed& p) {
    return p.data[3] >> 4;  // top bits of the first little-endian word
}

}  // namespace

TEST(CmpCompress, RoundTripsVariedData) {
    // STORED expects the output to be as long as the source, SMALLER expects a real gain, and ANY
    // checks only the upper bound and the round trip.
    enum Expect { STORED, SMALLER, ANY };
    Bytes text = Text(200000, 1);
    // The two repeat cases straddle the window: a copy 32768 bytes back can be used and shrinks
    // the data, while one 32769 back is out of reach and leaves it stored. The records delta
    // builds its old data a second time from the same seed, which gives identical bytes.
    struct Case {
        const char* name;
        Bytes source;
        Bytes old;
        Expect expect;
        size_t maxBytes;  // compressed at most this, when not 0
    } cases[] = {
        {"empty", {}, {}, STORED, 0},
        {"one byte", {0x41}, {}, STORED, 0},
        {"seven equal bytes", Bytes(7, 0), {}, STORED, 0},
        {"short text", Text(40, 2), {}, ANY, 0},
        {"text in several blocks", text, {}, SMALLER, text.size() / 2},
        {"records", Records(100000, 3), {}, SMALLER, 50000},
        {"random", Random(10000, 4), {}, STORED, 0},
        {"one long run", Bytes(100000, 0x5A), {}, SMALLER, 128},
        {"period 3", [] { Bytes b; for (int i = 0; i < 30000; ++i) b.push_back(static_cast<uint8_t>("xyz"[i % 3])); return b; }(), {}, SMALLER, 128},
        {"random then a repeat 32768 back", [] { Bytes b = Random(32768, 5); b.insert(b.end(), b.begin(), b.begin() + 3000); return b; }(), {}, SMALLER, 33000},
        {"random then a repeat 32769 back", [] { Bytes b = Random(32769, 6); b.insert(b.end(), b.begin(), b.begin() + 3000); return b; }(), {}, STORED, 0},
        {"mixed text and random", [] { Bytes b = Text(30000, 7), r = Random(20000, 8); b.insert(b.begin() + 10000, r.begin(), r.end()); return b; }(), {}, SMALLER, 0},
        {"delta of edited text", Edit(text, 9), text, SMALLER, 8000},
        {"delta of edited records", [] { Bytes r = Records(60000, 10); return Edit(r, 11); }(), Records(60000, 10), SMALLER, 0},
        {"delta against equal data", Random(20000, 12), Random(20000, 12), SMALLER, 128},
        {"delta against unrelated data", Random(5000, 13), Random(5000, 14), STORED, 0},
    };
    for (const Case& c : cases) {
        const Bytes* old = c.old.empty() ? nullptr : &c.old;
        Packed p = Compress(c.source, old);
        ASSERT_LE(p.bytes, c.source.size()) << c.name;
        if (c.expect == STORED) {
            EXPECT_EQ(p.bytes, c.source.size()) << c.name;
        }
        if (c.expect == SMALLER) {
            EXPECT_LT(p.bytes, c.source.size()) << c.name;
            // A compressed stream is made of whole 32-bit words.
            EXPECT_EQ(p.bytes % 4, 0u) << c.name;
        }
        if (c.maxBytes) {
            EXPECT_LE(p.bytes, c.maxBytes) << c.name;
        }
        Bytes out;
        EXPECT_TRUE(Decompress(p, c.source.size(), &out, old)) << c.name;
        EXPECT_TRUE(out == c.source) << c.name;
    }
}

TEST(CmpCompress, DeltaIsMuchSmallerThanPlainCompression) {
    Bytes old = Records(80000, 20);
    Bytes source = Edit(old, 21);
    Packed plain = Compress(source);
    Packed delta = Compress(source, &old);
    EXPECT_EQ(Method(plain), 0u);
    EXPECT_EQ(Method(delta), 1u);
    // Multiplied out to avoid integer division: the delta must take less than a quarter of the
    // plain size.
    EXPECT_LT(delta.bytes * 4, plain.bytes);
}

TEST(CmpCompress, DeltaOnlyAgainstOldDataOfComparableSize) {
    Bytes source = Text(10000, 30);
    struct Case {
        size_t oldBytes;
        // For a source of 10000 bytes the old data counts from half to twice that size, both ends
        // included: 5000 and 20000 give a delta, 4999 and 20001 do not.
        uint32_t method;
    } cases[] = {{4999, 0}, {5000, 1}, {20000, 1}, {20001, 0}};
    for (const Case& c : cases) {
        Bytes old = Text(c.oldBytes, 31);
        Packed p = Compress(source, &old);
        // Must hold before Method is asked, since it reads the header of a compressed stream.
        ASSERT_LT(p.bytes, source.size()) << c.oldBytes;
        EXPECT_EQ(Method(p), c.method) << c.oldBytes;
        Bytes out;
        // The old data is passed even where the stream is a plain one, so the decoder has to
        // accept it unused.
        EXPECT_TRUE(Decompress(p, source.size(), &out, &old));
        EXPECT_TRUE(out == source) << c.oldBytes;
    }
}

TEST(CmpCompress, CutStreamsFailAndNeverDecodeToWrongContent) {
    Bytes source = Text(20000, 40);
    Packed p = Compress(source);
    ASSERT_LT(p.bytes, source.size());
    Bytes out;
    // The first few lengths and the last three bytes include cuts inside a word.
    std::vector<uint32_t> cuts = {0, 1, 2, 3, 4, 5, 8, p.bytes - 1, p.bytes - 2, p.bytes - 3};
    // Strides of 148 bytes through the body, then every word near the end. With 1000 bytes the
    // cuts are 12, 160, 308, 456, 604 and 752, then 756 and so on to 996; the full length is never
    // among them.
    for (uint32_t cut = 12; cut + 4 <= p.bytes; cut += cut + 256 < p.bytes ? 148 : 4)
        cuts.push_back(cut);
    for (uint32_t cut : cuts)
        EXPECT_FALSE(Decompress(p, source.size(), &out, nullptr, cut)) << cut;
    // A wrong size is caught too: the stream ends before a larger output is full.
    Packed longer = p;
    EXPECT_FALSE(Decompress(longer, source.size() + 1, &out));
}

TEST(CmpCompress, CallerErrorsAreFatal) {
    uint8_t source[16] = {}, out[16];
    uint32_t bytes = 0;
    EXPECT_FATAL(CmpCompress(out, &bytes, source, 16, nullptr, 0, 1), "!flags");
    EXPECT_FATAL(CmpCompress(out, &bytes, source, 16, nullptr, 8, 0), "oldSourceData || !oldSourceBytes");
    // Output bytes 4 to 11 of the array meet source bytes 0 to 7, so they share 4 to 7.
    EXPECT_FATAL(CmpCompress(source + 4, &bytes, source, 8, nullptr, 0, 0),
                 "!Overlaps(outputData, sourceBytes, sourceData, sourceBytes)");
}

// Asked to beat a length, the finder gives the same match as a search from scratch
// whenever that one is longer, across chains long enough to pass every early stop.
TEST(CmpCompress, MatchFinderBeatingALengthFindsTheSameLongerMatch) {
    std::vector<uint8_t> source;
    uint32_t seed = 3;
    while (source.size() < 12000) {
        // The word is picked from the top bits because the low bits of such a generator repeat
        // after short periods.
        seed = seed * 1664525u + 1013904223u;
        static const char* const words[] = {"ab", "abc", "abcabd", "bca", "cab", "abcabcabcabcab", "x"};
        const char* w = words[(seed >> 24) % 7];
        source.insert(source.end(), w, w + std::strlen(w));
    }
    ICmp::CWindowFinder finder(source.data(), static_cast<uint32_t>(source.size()));
    uint32_t compared = 0;
    for (uint32_t p = 0; p < source.size(); ++p) {
        if (p % 7 == 0) {
            // Searched before p is inserted, so only earlier positions can be found.
            const ICmp::CmpMatch whole = finder.Find(p);
            for (const uint32_t beat : {3u, 5u, 9u, 10u, 14u, 40u}) {
                const ICmp::CmpMatch beaten = finder.Find(p, beat);
                if (whole.length > beat) {
                    ASSERT_EQ(beaten.length, whole.length) << p << " beating " << beat;
                    ASSERT_EQ(beaten.source, whole.source) << p << " beating " << beat;
                    ++compared;
                } else {
                    // With nothing longer to find, the result is left open except that it must not
                    // claim to beat the length.
                    ASSERT_LE(beaten.length, beat) << p << " beating " << beat;
                }
            }
        }
        finder.Insert(p);
    }
    // Guards against passing emptily: the equal-match branch must really have been taken many
    // times.
    EXPECT_GT(compared, 1000u);
}

// The window reaches exactly 32768 bytes back, also at the end of a walk through many
// nearer candidates that share only the first bytes, and through links that each stay
// inside the window while the candidate they reach does not.
TEST(CmpCompress, MatchFinderReachesExactlyOneWindowBack) {
    // Large enough that the farthest copy, 65536 back, still starts inside the buffer, at 4464.
    constexpr uint32_t AT = 70000;
    constexpr uint8_t PATTERN[12] = {'q', 'z', 'j', 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        uint32_t distance;
        bool nearer;  // 40 candidates sharing the first three bytes lie between
        bool found;
    } cases[] = {
        {32767, false, true}, {32768, false, true}, {32769, false, false}, {32768, true, true},
        {32769, true, false}, {40000, true, false}, {65535, false, false}, {65536, true, false},
    };
    for (const auto& c : cases) {
        Bytes source = Random(AT + 100, c.distance);
        std::memcpy(&source[AT], PATTERN, sizeof PATTERN);
        std::memcpy(&source[AT - c.distance], PATTERN, sizeof PATTERN);
        if (c.nearer) {
            // The decoys lie 700 to 28000 bytes back, all inside the window. In the 40000 case the
            // step from the last decoy to the real copy is 12000, well within a window, yet the
            // copy itself is too far; a check of single steps alone would accept it.
            for (uint32_t k = 1; k <= 40; ++k)
                std::memcpy(&source[AT - 700 * k], PATTERN, 3);
        }
        ICmp::CWindowFinder finder(source.data(), static_cast<uint32_t>(source.size()));
        for (uint32_t p = 0; p < AT; ++p)
            finder.Insert(p);
        const ICmp::CmpMatch match = finder.Find(AT);
        if (c.found) {
            // At least, not exactly, because the random bytes after the two copies may happen to
            // agree as well.
            EXPECT_GE(match.length, sizeof PATTERN) << c.distance << (c.nearer ? " behind nearer ones" : "");
            // The source of a match is a distance back from the searched position, not an offset
            // into the data.
            EXPECT_EQ(match.source, c.distance) << c.distance;
        } else {
            // A shorter chance match or a decoy may still be returned, provided it lies inside the
            // window.
            EXPECT_LT(match.length, sizeof PATTERN) << c.distance << (c.nearer ? " behind nearer ones" : "");
            EXPECT_LE(match.source, ICmp::WINDOW_SIZE) << c.distance;
        }
    }
}

TEST(CmpCompress, MatchFinderTakesEachPositionOnceInOrder) {
    uint8_t source[16] = {};
    ICmp::CWindowFinder finder(source, sizeof source);
    finder.Insert(0);
    // Skipping a position is refused, and so is repeating one; after both, 1 is still the next
    // position accepted.
    EXPECT_FATAL(finder.Insert(2), "offset == m_offset");
    EXPECT_FATAL(finder.Insert(0), "offset == m_offset");
    finder.Insert(1);
}

}  // namespace CmpCompressTest_cpp
