/*
 * Reads and writes block-compressed images as a 12-byte header and one record per mip level.
 * EncodeLevel runs stages that replace uniform alpha or colour parts by run-length classes in a
 * bit stream, then appends the remaining parts raw; DecodeLevel undoes this with the same stages
 * in the same order. Both work on a Level, whose two done-sets tell later stages and the raw
 * section what to skip, so a change to order or marking on one side needs the same change on the
 * other. ImgAtexBuildMips completes a mip chain and saves it, in one call or in steps.
 */
#include "Engine/Gr/Img/ImgAtex.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The header is the magic, the format code and two 16-bit dimensions. A record starts with its
// byte size, these 8 bytes included, and its flags. MIN_FILE is one header and one record head.
constexpr uint32_t HEADER = 12;
constexpr uint32_t RECORD = 8;
constexpr uint32_t MIN_FILE = 20;
constexpr uint32_t MAX_RUN = 18;
// Bits 0, 1, 30 and 31 of each 32 mark the border rows and columns of blocks. A 256 x 256 level
// has 64 x 64 blocks, so columns 0, 1, 30 to 33, 62 and 63 are borders, and the same rows.
constexpr uint32_t TERRAIN_BORDERS = 0xC0000003;
constexpr uint32_t TERRAIN_DIM = 256;
// The order matters: the index is added to GR_FORMAT_DXT1 on reading and the format is turned back
// into an index on writing, so it must match the consecutive format values.
constexpr const char* FOURCCS[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};
constexpr uint32_t UNIFORM_INDICES[4] = {0x00000000, 0x55555555, 0xAAAAAAAA, 0xFFFFFFFF};

// KEEP leaves a part to the raw section; the other two replace it by zero or by the stage's common
// value. In stages with a single class, 1 simply means replaced.
enum : uint32_t { CLASS_KEEP = 0, CLASS_ZERO = 1, CLASS_COMMON = 2 };

// The first part is the 8 bytes ahead of the colour. DXT1 has none, and in DXTA it is the whole
// block.
bool HasFirstPart(uint32_t format) {
    return format != GR_FORMAT_DXT1;
}
bool HasColorPart(uint32_t format) {
    return format != GR_FORMAT_DXTA;
}
uint32_t BlockBytes(uint32_t format) {
    return format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 8 : 16;
}
// The flag alone is not enough: MirrorBorders reverses 4-bit alpha rows, which is the layout of
// DXT2 and DXT3, and the border pattern is meant for exactly this size.
bool BordersApply(uint32_t flags, uint32_t format, const Coord2u& dims) {
    return (flags & ATEX_FLAG_BORDERS) && dims.x == TERRAIN_DIM && dims.y == TERRAIN_DIM &&
           (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3);
}

// A level's blocks and the two done-sets.
struct Level {
    uint8_t* bits;
    uint32_t format;
    uint32_t perRow, count;
    std::vector<bool> firstDone, colorDone;

    // Members initialise in declaration order, so perRow and count must stay declared before the
    // done-sets, which are sized from count.
    Level(void* levelBits, uint32_t fmt, const Coord2u& dims)
        : bits(static_cast<uint8_t*>(levelBits)), format(fmt), perRow((dims.x + 3) / 4),
          count(perRow * ((dims.y + 3) / 4)), firstDone(count), colorDone(count) {}
    uint32_t* First(uint32_t block) { return reinterpret_cast<uint32_t*>(bits + size_t{block} * BlockBytes(format)); }
    uint32_t* Color(uint32_t block) {
        return reinterpret_cast<uint32_t*>(bits + size_t{block} * BlockBytes(format) +
                                           (format == GR_FORMAT_DXT1 ? 0 : 8));
    }
    bool IsBorder(uint32_t block) const {
        uint32_t x = block % perRow, y = block / perRow;
        return (TERRAIN_BORDERS >> (x % 32) & 1) || (TERRAIN_BORDERS >> (y % 32) & 1);
    }
    // Marking both parts done takes the border blocks out of the stages and the raw section alike.
    void MarkBorders() {
        for (uint32_t block = 0; block < count; ++block)
            if (IsBorder(block))
                firstDone[block] = colorDone[block] = true;
    }
};

// Bits packed into 32-bit words from the most significant bit down; past the end, zeros.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t words) : m_data(data), m_words(words) {}
    uint32_t Read(uint32_t n) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i) {
            // The word counter moves on even past the end, so WordsUsed may exceed the data;
            // DecodeLevel then finds no raw words left.
            if (!m_left) {
                m_word = m_next < m_words ? ImgGet32(m_data + 4 * m_next) : 0;
                ++m_next;
                m_left = 32;
            }
            value = value << 1 | (m_word >> 31);
            m_word <<= 1;
            --m_left;
        }
        return value;
    }
    // Words consumed, the current one included.
    size_t WordsUsed() const { return m_next; }

private:
    const uint8_t* m_data;
    size_t m_words;
    size_t m_next = 0;
    uint32_t m_word = 0;
    uint32_t m_left = 0;
};

class BitWriter {
public:
    void Write(uint32_t value, uint32_t n) {
        // A width of 32 would make the shift in the next check undefined.
        ASSERTMSG(n < 32, "bitCount < 8 * sizeof(value)");
        ASSERTMSG(!(value & ~((1u << n) - 1)), "!(value & ~((1 << bitCount) - 1))");
        for (uint32_t i = n; i-- > 0;) {
            m_word = m_word << 1 | ((value >> i) & 1);
            if (++m_used == 32) {
                m_words.push_back(m_word);
                m_word = m_used = 0;
            }
        }
    }
    // Pads to a whole word; the words written.
    const std::vector<uint32_t>& Finish() {
        // The last bits move to the top of their word, where the reader takes them first.
        if (m_used) {
            m_words.push_back(m_word << (32 - m_used));
            m_word = m_used = 0;
        }
        return m_words;
    }

private:
    std::vector<uint32_t> m_words;
    uint32_t m_word = 0;
    uint32_t m_used = 0;
};

// Must agree with WriteRunCode, because WriteStage decides by this cost.
uint32_t RunCodeBits(uint32_t n) {
    return n == 1 ? 1 : n == MAX_RUN ? 2 : 6;
}

// The code 1 is a run of 1, 01 is a run of 18, and 00 followed by four bits of 17 - n covers 2 to
// 17: a run of 5 is 001100.
void WriteRunCode(BitWriter& out, uint32_t n) {
    if (n == 1)
        out.Write(1, 1);
    else if (n == MAX_RUN)
        out.Write(1, 2);
    else
        out.Write(17 - n, 6);
}

// Past the end the reader delivers zeros, which decode here as a run of 17. No code gives an empty
// run, so ReadRuns always advances and ends even on a truncated stream.
uint32_t ReadRunCode(BitReader& in) {
    if (in.Read(1))
        return 1;
    if (in.Read(1))
        return MAX_RUN;
    return 17 - in.Read(4);
}

// The colour (ARGB 8888) of an index of a colour part, as the writer compares them.
uint32_t IndexColor(const uint32_t* part, uint32_t index) {
    uint32_t c0 = part[0] & 0xFFFF, c1 = part[0] >> 16;
    auto expand = [](uint32_t c, uint32_t* rgb) {
        uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        // The top bits are repeated below so that full scale stays full: 31 gives 248 + 7 = 255
        // and 63 gives 252 + 3 = 255.
        rgb[0] = r * 8 + r / 4;
        rgb[1] = g * 4 + g / 16;
        rgb[2] = b * 8 + b / 4;
    };
    uint32_t a[3], b[3], out[3];
    expand(c0, a);
    expand(c1, b);
    uint32_t alpha = 0xFF;
    for (int ch = 0; ch < 3; ++ch) {
        switch (index) {
        case 0:
            out[ch] = a[ch];
            break;
        case 1:
            out[ch] = b[ch];
            break;
        // c0 > c1 gives thirds between the ends. Otherwise index 2 is the midpoint, and index 3
        // comes back with alpha 0, by which EncodeLevel rejects it as a solid colour.
        case 2:
            out[ch] = c0 > c1 ? (2 * a[ch] + b[ch] + 1) / 3 : (a[ch] + b[ch] + 1) / 2;
            break;
        default:
            out[ch] = c0 > c1 ? (a[ch] + 2 * b[ch] + 1) / 3 : (a[ch] + b[ch] + 1) / 2;
            if (c0 <= c1)
                alpha = 0;
        }
    }
    return alpha << 24 | out[0] << 16 | out[1] << 8 | out[2];
}

// With a0 > a1 the indices 2 to 7 step from a0 to a1 in sevenths: ends 255 and 0 with k = 2 give
// (6 x 255 + 3) / 7 = 219. Otherwise 2 to 5 step in fifths, and 6 and 7 are the fixed values 0 and
// 255.
uint32_t InterpAlpha(uint32_t a0, uint32_t a1, uint32_t k) {
    if (k == 0)
        return a0;
    if (k == 1)
        return a1;
    if (a0 > a1)
        return ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    if (k == 6)
        return 0;
    if (k == 7)
        return 255;
    return ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
}

// The value of an interpolated alpha part whose 16 indices are all equal, or -1.
int UniformAlpha8(const uint32_t* part) {
    // Bytes 0 and 1 are the end values; bytes 2 to 7 hold sixteen 3-bit indices from the lowest
    // bit up. Differing indices give -1 even where they would show the same value.
    const auto* b = reinterpret_cast<const uint8_t*>(part);
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= uint64_t{b[2 + i]} << (8 * i);
    uint32_t first = indices & 7;
    for (int p = 1; p < 16; ++p)
        if (((indices >> (3 * p)) & 7) != first)
            return -1;
    return static_cast<int>(InterpAlpha(b[0], b[1], first));
}

// ---- Decoding ----

// Runs of one stage over the blocks whose part is not done.
template <class Apply>
void ReadRuns(BitReader& in, std::vector<bool>& done, uint32_t count, bool twoClasses, Apply apply) {
    // Runs count open blocks and step over done ones, just as WriteStage builds them. apply may
    // mark its block done, since the test comes before the call. A run longer than the blocks left
    // is cut off at count.
    uint32_t block = 0;
    for (;;) {
        while (block < count && done[block])
            ++block;
        if (block >= count)
            return;
        uint32_t n = ReadRunCode(in);
        uint32_t cls = in.Read(1);
        // The class bits are 0 for keep, 10 for zero and 11 for common; single-class stages stop
        // after the first bit.
        if (cls && twoClasses)
            cls = in.Read(1) ? CLASS_COMMON : CLASS_ZERO;
        for (uint32_t i = 0; i < n && block < count; ++block) {
            if (done[block])
                continue;
            apply(block, cls);
            ++i;
        }
    }
}

void MirrorBorders(Level& level) {
    for (uint32_t block = 0; block < level.count; ++block) {
        if (!level.IsBorder(block))
            continue;
        uint32_t x = block % level.perRow, y = block / level.perRow;
        bool borderX = TERRAIN_BORDERS >> (x % 32) & 1, borderY = TERRAIN_BORDERS >> (y % 32) & 1;
        // The XOR reflects within a group of four: columns 0 and 1 read from 3 and 2, columns 30
        // and 31 from 29 and 28. A source is never a border block itself, so the order in which
        // blocks are filled does not matter.
        uint32_t source = (borderY ? y ^ 3 : y) * level.perRow + (borderX ? x ^ 3 : x);
        uint32_t alpha[2], color[2];
        MemCopy(alpha, level.First(source), 8);
        MemCopy(color, level.Color(source), 8);
        if (borderX) {
            // A row of alpha is 16 bits; reversing its four nibbles mirrors it left to right.
            for (uint32_t& w : alpha) {
                uint32_t out = 0;
                for (int row = 0; row < 2; ++row)
                    for (int i = 0; i < 4; ++i)
                        out |= ((w >> (16 * row + 4 * i)) & 15) << (16 * row + 4 * (3 - i));
                w = out;
            }
            // A row of indices is one byte, and its four 2-bit fields are reversed: 0xE4 becomes
            // 0x1B. The endpoints in color[0] stay as they are.
            uint32_t out = 0;
            for (int byte = 0; byte < 4; ++byte)
                for (int i = 0; i < 4; ++i)
                    out |= ((color[1] >> (8 * byte + 2 * i)) & 3) << (8 * byte + 2 * (3 - i));
            color[1] = out;
        }
        // Top to bottom, row 0 trades with row 3 and row 1 with row 2. Alpha rows are 16 bits, so
        // the two words change places with their halves swapped; index rows are bytes, so a byte
        // swap does it. A corner block gets both reflections.
        if (borderY) {
            uint32_t w0 = alpha[0];
            alpha[0] = alpha[1] << 16 | alpha[1] >> 16;
            alpha[1] = w0 << 16 | w0 >> 16;
            color[1] = __builtin_bswap32(color[1]);
        }
        MemCopy(level.First(block), alpha, 8);
        MemCopy(level.Color(block), color, 8);
    }
}

void DecodeLevel(const uint8_t* payload, size_t payloadBytes, uint32_t flags, Level& level, const Coord2u& dims) {
    uint32_t format = level.format;
    size_t rawStart = 0;
    bool borders = BordersApply(flags, format, dims);
    // With flags 0 there is no bit stream and the whole payload is raw.
    if (flags) {
        BitReader in(payload, payloadBytes / 4);
        // Borders must be marked before the first stage, because the runs in the stream do not
        // count them.
        if (borders)
            level.MarkBorders();
        if ((flags & ATEX_FLAG_TRANSPARENT) && format == GR_FORMAT_DXT1) {
            ReadRuns(in, level.colorDone, level.count, false, [&](uint32_t block, uint32_t cls) {
                if (!cls)
                    return;
                // Ends 0xFFFE and 0xFFFF select three-colour mode, and index 3 in all pixels makes
                // the block transparent.
                level.Color(block)[0] = 0xFFFFFFFE;
                level.Color(block)[1] = 0xFFFFFFFF;
                level.firstDone[block] = level.colorDone[block] = true;
            });
        }
        if ((flags & ATEX_FLAG_ALPHA4) && (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3)) {
            uint32_t best = in.Read(4);
            ReadRuns(in, level.firstDone, level.count, true, [&](uint32_t block, uint32_t cls) {
                if (cls == CLASS_KEEP)
                    return;
                // Repeats the nibble for every pixel: best 10 gives 0xAAAAAAAA in each word.
                uint32_t value = cls == CLASS_ZERO ? 0 : best * 0x11111111;
                level.First(block)[0] = level.First(block)[1] = value;
                level.firstDone[block] = true;
            });
        }
        if ((flags & ATEX_FLAG_ALPHA8) && (format == GR_FORMAT_DXT4 || format == GR_FORMAT_DXT5 ||
                                           format == GR_FORMAT_DXTA || format == GR_FORMAT_DXTL)) {
            uint32_t best = in.Read(8);
            ReadRuns(in, level.firstDone, level.count, true, [&](uint32_t block, uint32_t cls) {
                if (cls == CLASS_KEEP)
                    return;
                // Both end values become best and all indices 0, so every pixel reads best: 200
                // gives 0xC8C8.
                level.First(block)[0] = cls == CLASS_ZERO ? 0 : best * 0x0101;
                level.First(block)[1] = 0;
                level.firstDone[block] = true;
            });
        }
        // Blocks settled by the transparent stage are already in colorDone, so these runs pass
        // over them.
        if ((flags & ATEX_FLAG_COLOR) && HasColorPart(format)) {
            uint32_t rgb = in.Read(24);
            uint32_t solid[2];
            ImgDxtSolidBlock(solid, rgb, format == GR_FORMAT_DXT1);
            ReadRuns(in, level.colorDone, level.count, false, [&](uint32_t block, uint32_t cls) {
                if (!cls)
                    return;
                MemCopy(level.Color(block), solid, 8);
                level.colorDone[block] = true;
            });
        }
        // Raw data starts at the next whole word after the stream. With the borders flag alone no
        // bit is read, and it starts at 0.
        rawStart = 4 * in.WordsUsed();
    }
    // The raw section: whole words only, missing ones read as zero.
    size_t rawWords = payloadBytes > rawStart ? (payloadBytes - rawStart) / 4 : 0;
    size_t next = 0;
    auto word = [&]() -> uint32_t {
        uint32_t value = next < rawWords ? ImgGet32(payload + rawStart + 4 * next) : 0;
        ++next;
        return value;
    };
    if (HasFirstPart(format)) {
        for (uint32_t block = 0; block < level.count; ++block) {
            if (level.firstDone[block])
                continue;
            level.First(block)[0] = word();
            level.First(block)[1] = word();
        }
    }
    // First parts come whole, block by block, but colour parts as all endpoint words followed by
    // all index words.
    if (HasColorPart(format)) {
        for (int half = 0; half < 2; ++half)
            for (uint32_t block = 0; block < level.count; ++block)
                if (!level.colorDone[block])
                    level.Color(block)[half] = word();
    }
    // Comes last because the source blocks must be complete before they are copied.
    if (borders)
        MirrorBorders(level);
}

// ---- Encoding ----

// Classes of the visited blocks; written (and marked) only when the saving beats the cost.
void WriteStage(BitWriter& out, std::vector<bool>& done, const std::vector<uint32_t>& classes, uint32_t header,
                uint32_t headerBits, bool twoClasses) {
    // classes holds one entry per visited block, in block order, for blocks not done.
    uint64_t cost = headerBits, saving = 0;
    struct Run {
        uint32_t n, cls;
    };
    std::vector<Run> runs;
    for (uint32_t cls : classes) {
        if (!runs.empty() && runs.back().cls == cls && runs.back().n < MAX_RUN)
            ++runs.back().n;
        else
            runs.push_back({1, cls});
        if (cls != CLASS_KEEP)
            saving += 64;
    }
    for (const Run& run : runs)
        cost += RunCodeBits(run.n) + (twoClasses && run.cls ? 2 : 1);
    // A stage that does not pay writes nothing and marks nothing, which tells the caller to leave
    // its flag clear; an empty class list ends here too. Two adjacent common blocks with a 4-bit
    // header cost 4 + 6 + 2 = 12 bits against 128 saved.
    if (cost >= saving)
        return;
    if (headerBits)
        out.Write(header, headerBits);
    for (const Run& run : runs) {
        WriteRunCode(out, run.n);
        if (twoClasses && run.cls)
            out.Write(run.cls == CLASS_ZERO ? 2 : 3, 2);
        else
            out.Write(run.cls ? 1 : 0, 1);
    }
    // i advances on open blocks only, in step with how classes was gathered, so done must not
    // change between the gathering and this loop.
    uint32_t i = 0;
    for (uint32_t block = 0; block < done.size(); ++block) {
        if (done[block])
            continue;
        if (classes[i++] != CLASS_KEEP)
            done[block] = true;
    }
}

// The most frequent value of a stream; ties go to the value that reached the count first.
template <size_t N>
uint32_t MostFrequent(const std::vector<uint32_t>& values) {
    // Values must be below N, as they index the counts. An empty stream gives 0, which the callers
    // never treat as a common value.
    std::vector<uint32_t> counts(N);
    uint32_t best = 0, bestCount = 0;
    for (uint32_t v : values) {
        if (++counts[v] > bestCount) {
            bestCount = counts[v];
            best = v;
        }
    }
    return best;
}

uint32_t EncodeLevel(Level& level, uint32_t flags, std::vector<uint8_t>& payload) {
    uint32_t format = level.format;
    BitWriter out;
    auto stage = [&](uint32_t flag, std::vector<bool>& done, const std::vector<uint32_t>& classes, uint32_t header,
                     uint32_t headerBits, bool twoClasses, bool alsoOther) {
        // A stage's success shows as a change in its done-set, so the flag is set exactly when its
        // bits were written.
        std::vector<bool> before = done;
        WriteStage(out, done, classes, header, headerBits, twoClasses);
        if (done != before) {
            flags |= flag;
            if (alsoOther)
                for (uint32_t b = 0; b < level.count; ++b)
                    if (done[b] && !before[b])
                        level.firstDone[b] = true;
        }
    };
    if (format == GR_FORMAT_DXT1) {
        std::vector<uint32_t> classes;
        for (uint32_t b = 0; b < level.count; ++b) {
            if (level.colorDone[b])
                continue;
            const uint32_t* c = level.Color(b);
            // Every index is 3 and c1 >= c0, which is three-colour mode with all pixels
            // transparent. The endpoints do not show, so the reader may substitute its own.
            classes.push_back(c[1] == 0xFFFFFFFF && (c[0] >> 16) >= (c[0] & 0xFFFF) ? 1 : 0);
        }
        stage(ATEX_FLAG_TRANSPARENT, level.colorDone, classes, 0, 0, false, true);
    }
    if (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) {
        std::vector<int> uniform;
        std::vector<uint32_t> nonzero;
        for (uint32_t b = 0; b < level.count; ++b) {
            if (level.firstDone[b])
                continue;
            const uint32_t* a = level.First(b);
            // Uniform means that all 16 nibbles agree: 0x77777777 in both words gives 7. Zero has
            // a class of its own and stays out of the vote for best.
            int v = a[0] == a[1] && a[0] == (a[0] & 15) * 0x11111111 ? static_cast<int>(a[0] & 15) : -1;
            uniform.push_back(v);
            if (v > 0)
                nonzero.push_back(static_cast<uint32_t>(v));
        }
        uint32_t best = MostFrequent<16>(nonzero);
        ASSERT(best <= 0x0f);
        std::vector<uint32_t> classes;
        for (int v : uniform)
            classes.push_back(v == 0 ? uint32_t{CLASS_ZERO} : v > 0 && static_cast<uint32_t>(v) == best ? uint32_t{CLASS_COMMON} : uint32_t{CLASS_KEEP});
        stage(ATEX_FLAG_ALPHA4, level.firstDone, classes, best, 4, true, false);
    }
    if (format == GR_FORMAT_DXT4 || format == GR_FORMAT_DXT5 || format == GR_FORMAT_DXTA ||
        format == GR_FORMAT_DXTL) {
        std::vector<int> uniform;
        std::vector<uint32_t> nonzero;
        for (uint32_t b = 0; b < level.count; ++b) {
            if (level.firstDone[b])
                continue;
            // The comparison is by the value shown, not by the stored bits, so parts with
            // different ends can share a class; the reader rebuilds them all in one form.
            int v = UniformAlpha8(level.First(b));
            uniform.push_back(v);
            if (v > 0)
                nonzero.push_back(static_cast<uint32_t>(v));
        }
        uint32_t best = MostFrequent<256>(nonzero);
        std::vector<uint32_t> classes;
        for (int v : uniform)
            classes.push_back(v == 0 ? uint32_t{CLASS_ZERO} : v > 0 && static_cast<uint32_t>(v) == best ? uint32_t{CLASS_COMMON} : uint32_t{CLASS_KEEP});
        stage(ATEX_FLAG_ALPHA8, level.firstDone, classes, best, 8, true, false);
    }
    if (HasColorPart(format)) {
        auto uniformIndex = [](const uint32_t* c) {
            for (uint32_t i = 0; i < 4; ++i)
                if (c[1] == UNIFORM_INDICES[i])
                    return static_cast<int>(i);
            return -1;
        };
        std::vector<uint32_t> candidates;
        for (uint32_t b = 0; b < level.count; ++b) {
            if (level.colorDone[b])
                continue;
            int index = uniformIndex(level.Color(b));
            if (index < 0)
                continue;
            uint32_t color = IndexColor(level.Color(b), static_cast<uint32_t>(index));
            // Uniform blocks that show the transparent entry are left out, as the stage's header
            // carries RGB without alpha.
            if (color >> 24)
                candidates.push_back(color);
        }
        if (!candidates.empty()) {
            std::sort(candidates.begin(), candidates.end());
            uint32_t best = candidates[0], bestRun = 0;
            for (size_t i = 0; i < candidates.size();) {
                size_t j = i;
                while (j < candidates.size() && candidates[j] == candidates[i])
                    ++j;
                // Equal colours are adjacent after the sort; the strict comparison gives ties to
                // the numerically smallest colour.
                if (j - i > bestRun) {
                    bestRun = static_cast<uint32_t>(j - i);
                    best = candidates[i];
                }
                i = j;
            }
            std::vector<uint32_t> classes;
            for (uint32_t b = 0; b < level.count; ++b) {
                if (level.colorDone[b])
                    continue;
                int index = uniformIndex(level.Color(b));
                classes.push_back(index >= 0 && IndexColor(level.Color(b), static_cast<uint32_t>(index)) == best);
            }
            // The colour whose solid part shows itself, reached from the best colour.
            uint32_t color = best;
            // The reader passes the header colour through ImgDxtSolidBlock, which may show a
            // slightly different one. The loop follows the shown colours until one maps to itself,
            // and 16 rounds bound it in case none does.
            for (int i = 0; i < 16; ++i) {
                uint32_t solid[2];
                ImgDxtSolidBlock(solid, color & 0xFFFFFF, format == GR_FORMAT_DXT1);
                uint32_t shown = IndexColor(solid, solid[1] & 3);
                if (shown == color)
                    break;
                color = shown;
            }
            stage(ATEX_FLAG_COLOR, level.colorDone, classes, color & 0xFFFFFF, 24, false, false);
        }
    }
    const std::vector<uint32_t>& words = out.Finish();
    auto put = [&](uint32_t value) {
        uint8_t b[4];
        ImgPut32(b, value);
        payload.insert(payload.end(), b, b + 4);
    };
    if (flags)
        for (uint32_t w : words)
            put(w);
    // The raw parts must follow the reader's order word for word, since nothing in the file says
    // which block a word belongs to.
    if (HasFirstPart(format))
        for (uint32_t b = 0; b < level.count; ++b)
            if (!level.firstDone[b]) {
                put(level.First(b)[0]);
                put(level.First(b)[1]);
            }
    if (HasColorPart(format))
        for (int half = 0; half < 2; ++half)
            for (uint32_t b = 0; b < level.count; ++b)
                if (!level.colorDone[b])
                    put(level.Color(b)[half]);
    return flags;
}

int FormatOfFourCC(const uint8_t* p) {
    for (int i = 0; i < 8; ++i)
        if (!std::memcmp(p, FOURCCS[i], 4))
            return GR_FORMAT_DXT1 + i;
    return -1;
}

}  // namespace

uint32_t ImgAtexReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The outputs are written only after the whole walk has passed, so a refusal leaves them as
    // they were.
    if (!p || bytes < MIN_FILE || (std::memcmp(p, "ATEX", 4) != 0 && std::memcmp(p, "ATTX", 4) != 0))
        return 0;
    int fileFormat = FormatOfFourCC(p + 4);
    Coord2u fileDims = {ImgGet16(p + 8), ImgGet16(p + 10)};
    if (fileFormat < 0 || !fileDims.x || !fileDims.y || fileDims.x > IMG_MAX_DIM || fileDims.y > IMG_MAX_DIM)
        return 0;
    uint64_t offset = HEADER;
    uint32_t n = 0;
    // Ends after the 1 x 1 level or at the end of the data. Short chains are accepted, and bytes
    // after a full chain are ignored: 256 x 64 allows up to 9 levels.
    while ((fileDims.x >> n) || (fileDims.y >> n)) {
        // A record needs its 8 header bytes; fewer left is a malformed file.
        if (offset + RECORD > bytes)
            return 0;
        uint32_t recordBytes = ImgGet32(p + offset), flags = ImgGet32(p + offset + 4);
        // A record needs a payload and must lie inside the file; the 64-bit offset keeps the sum
        // from wrapping.
        if (recordBytes <= RECORD || offset + recordBytes > bytes || flags >= 32)
            return 0;
        ++n;
        offset += recordBytes;
        if (offset == bytes)
            break;
    }
    if (format)
        *format = static_cast<uint32_t>(fileFormat);
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = n;
    return 1;
}

// format and dims are taken from the caller and not compared with the header, and bits[level] must
// have room for the whole level. On a refusal the levels before it have already been written.
uint32_t ImgAtexRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                     void* const* bits, uint32_t* palette) {
    ASSERT(!palette);
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t offset = HEADER;
    Coord2u levelDims = dims;
    for (uint32_t level = 0; level < levels; ++level) {
        // The header reader walked these records; a caller that skipped it gets a refusal.
        if (offset + RECORD > bytes)
            return 0;
        uint32_t recordBytes = ImgGet32(p + offset), flags = ImgGet32(p + offset + 4);
        if (recordBytes <= RECORD || offset + recordBytes > bytes)
            return 0;
        Level blocks(bits[level], format, levelDims);
        DecodeLevel(p + offset + RECORD, recordBytes - RECORD, flags, blocks, levelDims);
        offset += recordBytes;
        levelDims = {std::max(1u, levelDims.x >> 1), std::max(1u, levelDims.y >> 1)};
    }
    return 1;
}

uint32_t ImgAtexEncode(const void* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                       const char* magic, TArray<uint8_t>* sink) {
    // A dimension has 16 bits in the header, so 65536 and above are refused.
    if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED) || dims.x >= 65536 || dims.y >= 65536 || !levels)
        return 0;
    std::vector<uint8_t> file(HEADER);
    MemCopy(file.data(), magic, 4);
    MemCopy(file.data() + 4, FOURCCS[format - GR_FORMAT_DXT1], 4);
    ImgPut16(file.data() + 8, dims.x);
    ImgPut16(file.data() + 10, dims.y);
    Coord2u levelDims = dims;
    for (uint32_t level = 0; level < levels; ++level) {
        // The encoder reads the level through a copy: stages mark, never change, the image.
        size_t levelBytes = ImgCalcLevelSize(ImgFmtGetBitCount(format), {4, 4}, levelDims, 0);
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(bits[level]),
                                  static_cast<const uint8_t*>(bits[level]) + levelBytes);
        Level blocks(copy.data(), format, levelDims);
        uint32_t flags = 0;
        // Border blocks are left out of the file: 56 x 56 of the 64 x 64 blocks are stored.
        // Reading rebuilds the others as mirror images, whatever they held before.
        if (!std::memcmp(magic, "ATTX", 4) && level == 0 && BordersApply(ATEX_FLAG_BORDERS, format, levelDims)) {
            ASSERT(blocks.count);
            flags |= ATEX_FLAG_BORDERS;
            blocks.MarkBorders();
        }
        std::vector<uint8_t> payload;
        flags = EncodeLevel(blocks, flags, payload);
        // A stage that is written takes fewer bits than the 64 per part it removes, so even padded
        // to a 32-bit word the stream does not outgrow what it replaces.
        ASSERTMSG(payload.size() <= levelBytes,
                  "levelInfo->bytes <= 2 * sizeof(dword) + ImgCalcLevelSize(bitCount, Coord2u(DXT_BLOCK_CX, "
                  "DXT_BLOCK_CY), dims, level)");
        uint8_t record[RECORD];
        ImgPut32(record, static_cast<uint32_t>(RECORD + payload.size()));
        ImgPut32(record + 4, flags);
        file.insert(file.end(), record, record + RECORD);
        file.insert(file.end(), payload.begin(), payload.end());
        levelDims = {std::max(1u, levelDims.x >> 1), std::max(1u, levelDims.y >> 1)};
    }
    if (file.size() > 0xFFFFFFFFu)
        return 0;
    // The sink is filled once at the very end, so the refusals above leave it untouched.
    sink->Assign(file.data(), static_cast<uint32_t>(file.size()));
    return 1;
}

uint32_t ImgAtexWrite(const void* const* bits, const uint32_t*, uint32_t format, const Coord2u& dims, uint32_t levels,
                      TArray<uint8_t>* sink) {
    return ImgAtexEncode(bits, format, dims, levels, "ATEX", sink);
}

// This magic is what makes ImgAtexEncode consider the border rule for level 0.
uint32_t ImgAttxWrite(const void* const* bits, const uint32_t*, uint32_t format, const Coord2u& dims, uint32_t levels,
                      TArray<uint8_t>* sink) {
    return ImgAtexEncode(bits, format, dims, levels, "ATTX", sink);
}

// A build in progress. bits holds the image in its own format and argb the ARGB 8888 copy used for
// scaling. Levels below provided came with the data; nextScale and nextConvert run from there up
// to full.
struct ImgAtexMipState {
    void** bits = nullptr;
    uint32_t format = GR_FORMATS;
    Coord2u dims{};
    uint32_t provided = 0;
    uint32_t full = 0;
    uint32_t nextScale = 0;
    uint32_t nextConvert = 0;
    void** argb = nullptr;
};

namespace {

// Releases both level tables as well; the caller has to clear its own pointer afterwards.
void FreeState(ImgAtexMipState* state) {
    GrImageFree(state->bits);
    GrImageFree(state->argb);
    delete state;
}

Coord2u LevelDims(const Coord2u& dims, uint32_t level) {
    return {std::max(1u, dims.x >> level), std::max(1u, dims.y >> level)};
}

// One step; true while work remains.
bool Step(ImgAtexMipState* s) {
    // All scaling comes before the first conversion. Level c is made from ARGB level c - 1, so the
    // levels must go in ascending order, and compression loss does not build up from level to
    // level.
    if (s->nextScale < s->full) {
        uint32_t c = s->nextScale++;
        void* const dest[1] = {s->argb[c]};
        const void* const source[1] = {s->argb[c - 1]};
        GrImageScale(dest, nullptr, GR_FORMAT_ARGB8888, LevelDims(s->dims, c), source, nullptr, GR_FORMAT_ARGB8888,
                     LevelDims(s->dims, c - 1), 1.0f);
        return true;
    }
    if (s->nextConvert < s->full) {
        uint32_t c = s->nextConvert++;
        void* const dest[1] = {s->bits[c]};
        const void* const source[1] = {s->argb[c]};
        GrImageBltAll(dest, nullptr, s->format, source, nullptr, GR_FORMAT_ARGB8888, LevelDims(s->dims, c), 1, 0);
        return true;
    }
    return false;
}

}  // namespace

// With statePtr null one call does everything. Otherwise the first call reads and sets up, later
// ones do a step each, and the last writes the result: going from 1 to 4 levels takes 1 + 3 + 3 +
// 1 = 8 calls. A return of 1 with *statePtr still set means call again; a null *statePtr means the
// build has ended and the return value is its result. bytes and data are used by the first call
// alone.
uint32_t ImgAtexBuildMips(uint32_t bytes, const void* data, TArray<uint8_t>* sink, ImgAtexMipState** statePtr) {
    ImgAtexMipState* state = statePtr ? *statePtr : nullptr;
    if (!state) {
        state = new ImgAtexMipState;
        if (!GrImageReadMemory(bytes, data, &state->bits, nullptr, &state->format, &state->dims, &state->provided) ||
            // Several levels of a format other than DXTN are refused rather than asserted.
            !(state->provided == 1 || state->format == GR_FORMAT_DXTN)) {
            FreeState(state);
            if (statePtr)
                *statePtr = nullptr;
            return 0;
        }
        state->full = GrImageCalcLevelCount(state->dims);
        state->nextScale = state->nextConvert = state->provided;
        state->argb = GrImageAlloc(GR_FORMAT_ARGB8888, state->dims, 0, nullptr);
        // The provided levels are expanded up front, which gives Step the source for its first
        // scaling.
        GrImageBltAll(state->argb, nullptr, GR_FORMAT_ARGB8888, state->bits, nullptr, state->format, state->dims,
                      state->provided, 0);
        if (statePtr) {
            *statePtr = state;
            return 1;
        }
    }
    if (statePtr) {
        if (Step(state))
            return 1;
    } else {
        while (Step(state)) {
        }
    }
    // Reached once Step has nothing left to do, so the chain is written with all its levels up to
    // full.
    uint32_t result = GrImageWriteMemory(sink, u"atex", state->bits, nullptr, state->format, state->dims, state->full);
    FreeState(state);
    if (statePtr)
        *statePtr = nullptr;
    return result;
}
