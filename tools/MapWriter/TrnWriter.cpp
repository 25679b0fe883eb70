/*
 * Encodes a terrain as a Stripped chunk with compressed heights and as a Bloated chunk with plain
 * ones, and makes test terrains and tile textures. Maps are held row by row and reordered into 32
 * x 32 chunks on writing, so both dimensions must be multiples of 32. The height codec transforms
 * 4 x 4 blocks, then gives each chunk its own Huffman table and writes it through TrnWriterBits.
 * TrnWriterMakeTerrain runs its heights through that codec once, because it rounds and the two
 * stages must agree. Values that don't fit the format abort the process.
 */
#include "TrnWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <utility>

namespace {

constexpr uint32_t kChunk = 32;
constexpr uint32_t kAlphabet = 1024;
constexpr uint32_t kMaxLength = 18;
// The last symbol of the alphabet marks a coefficient stored apart. It would otherwise stand for
// 511, which is why the plain range runs from -512 to 510.
constexpr uint32_t kEscape = 1023;

// Aborts in release builds too, unlike assert.
void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "TrnWriter: %s\n", what);
        std::abort();
    }
}

// C++ division truncates toward zero: -7 / 4 gives -1 with remainder -3, which is corrected to -2
// here.
int32_t FloorDiv(int32_t a, int32_t b) {
    int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// (a, b, d, e) from four values y = (a−b−d, a−b+d, a+b−e, a+b+e), rounding down.
void Forward4(const int32_t y[4], int32_t out[4]) {
    // The values 10, 12, 20, 24 give p = 22 and q = 44, hence 16, 5, 1, 2 after rounding down. The
    // remainders are dropped, so the codec can lose a little on heights it sees for the first
    // time.
    int32_t p = y[0] + y[1], q = y[2] + y[3];
    out[0] = FloorDiv(p + q, 4);
    out[1] = FloorDiv(q - p, 4);
    out[2] = FloorDiv(y[1] - y[0], 2);
    out[3] = FloorDiv(y[3] - y[2], 2);
}

// Exact integer sums, so the loss is in Forward4 alone. The coefficients 16, 5, 1, 2 give back 10,
// 12, 19, 23.
void Inverse4(const int32_t c[4], int32_t y[4]) {
    y[0] = c[0] - c[1] - c[2];
    y[1] = c[0] - c[1] + c[2];
    y[2] = c[0] + c[1] - c[3];
    y[3] = c[0] + c[1] + c[3];
}

// Gives 3 for 5 and 0 for 0, so callers that need at least one bit raise the result to 1.
uint32_t BitWidth(uint32_t v) {
    uint32_t n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Huffman code lengths of the symbols with a non-zero frequency.
std::vector<uint32_t> CodeLengths(const std::vector<uint32_t>& freq) {
    // Length 0 means that the symbol has no code. At least one frequency must be non-zero, or the
    // heap is empty when its top is read; the encoder counts 960 coefficients per chunk.
    std::vector<uint32_t> lengths(freq.size(), 0);
    struct Node {
        uint64_t weight;
        uint32_t order;
        int32_t left, right, symbol;
    };
    std::vector<Node> nodes;
    // The queue puts its greatest element on top, so the comparison is reversed to bring up the
    // lightest node. Ties go to the node made first, which keeps the lengths the same from run to
    // run.
    auto cmp = [&](uint32_t a, uint32_t b) {
        if (nodes[a].weight != nodes[b].weight)
            return nodes[a].weight > nodes[b].weight;
        return nodes[a].order > nodes[b].order;
    };
    std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(cmp)> heap(cmp);
    for (uint32_t s = 0; s < freq.size(); ++s)
        if (freq[s]) {
            nodes.push_back({freq[s], uint32_t(nodes.size()), -1, -1, int32_t(s)});
            heap.push(uint32_t(nodes.size() - 1));
        }
    // A lone symbol would be the root at depth 0, and length 0 already means unused, so it gets a
    // one-bit code. A flat chunk ends up here, as its coefficients after the first in each block
    // are zero.
    if (nodes.size() == 1) {
        lengths[nodes[0].symbol] = 1;
        return lengths;
    }
    // Joins the two lightest nodes until one root is left. Frequencies 5, 1, 1 join as 1 + 1 = 2,
    // then 2 + 5, giving lengths 1, 2, 2.
    while (heap.size() > 1) {
        uint32_t a = heap.top();
        heap.pop();
        uint32_t b = heap.top();
        heap.pop();
        nodes.push_back({nodes[a].weight + nodes[b].weight, uint32_t(nodes.size()), int32_t(a), int32_t(b), -1});
        heap.push(uint32_t(nodes.size() - 1));
    }
    // Walks the tree with an explicit stack; a leaf's depth is its code length.
    std::vector<std::pair<uint32_t, uint32_t>> stack{{heap.top(), 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (nodes[n].symbol >= 0) {
            lengths[nodes[n].symbol] = depth;
            continue;
        }
        stack.push_back({uint32_t(nodes[n].left), depth + 1});
        stack.push_back({uint32_t(nodes[n].right), depth + 1});
    }
    return lengths;
}

}  // namespace

// Writes the low bits of value, highest first: 3 bits of 5 at the start of a byte give 0xA0.
// Higher bits of value are dropped silently.
void TrnWriterBits::Put(uint32_t bits, uint32_t value) {
    for (uint32_t i = bits; i-- > 0;) {
        // A new byte is added when a bit needs it, not when the last one fills up, so the stream
        // has no empty byte at its end.
        if (m_used == 8) {
            m_bytes.push_back(0);
            m_used = 0;
        }
        if ((value >> i) & 1)
            m_bytes.back() |= uint8_t(0x80 >> m_used);
        ++m_used;
    }
}

void TrnWriterBits::Align() {
    // Declares the last byte full, leaving its unused low bits zero. Repeating the call adds
    // nothing.
    m_used = 8;
}

// Coefficient 0 becomes the block's rounded mean and the others hold differences: a flat block of
// 100 gives 100 and fifteen zeros.
void TrnWriterBlockForward(const int32_t heights[16], int32_t coefficients[16]) {
    // Undo the row step, then the column step.
    int32_t t[16];
    for (uint32_t j = 0; j < 4; ++j)
        Forward4(heights + 4 * j, t + 4 * j);
    for (uint32_t k = 0; k < 4; ++k) {
        int32_t col[4] = {t[k], t[4 + k], t[8 + k], t[12 + k]}, out[4];
        Forward4(col, out);
        for (uint32_t i = 0; i < 4; ++i)
            coefficients[4 * i + k] = out[i];
    }
}

// Columns come first here because the forward transform does them last. Swapping the steps on one
// side would break the match between the two.
void TrnWriterBlockInverse(const int32_t coefficients[16], int32_t heights[16]) {
    int32_t t[16];
    for (uint32_t k = 0; k < 4; ++k) {
        int32_t col[4] = {coefficients[k], coefficients[4 + k], coefficients[8 + k], coefficients[12 + k]}, out[4];
        Inverse4(col, out);
        for (uint32_t i = 0; i < 4; ++i)
            t[4 * i + k] = out[i];
    }
    for (uint32_t j = 0; j < 4; ++j)
        Inverse4(t + 4 * j, heights + 4 * j);
}

// Takes heights chunk by chunk, 1024 per chunk, as TrnWriterChunkOrder lays them out, and rounds
// them to integers. When decoded is given, it receives the heights that the inverse transform
// returns, in the same order.
std::vector<uint8_t> TrnWriterEncodeHeights(uint32_t chunks, const float* heights, std::vector<float>* decoded) {
    TrnWriterBits out;
    if (decoded)
        decoded->assign(size_t(chunks) * kChunk * kChunk, 0.0f);
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
        const float* h = heights + size_t(chunk) * kChunk * kChunk;
        std::vector<std::array<int32_t, 16>> blocks(64);
        for (uint32_t by = 0; by < 8; ++by)
            for (uint32_t bx = 0; bx < 8; ++bx) {
                // Each chunk has 8 x 8 blocks. Block bx = 2, by = 1 starts at 4 * 32 + 8 = 136
                // within its chunk.
                int32_t block[16];
                for (uint32_t j = 0; j < 4; ++j)
                    for (uint32_t i = 0; i < 4; ++i)
                        block[4 * j + i] = int32_t(std::lround(h[(4 * by + j) * kChunk + 4 * bx + i]));
                TrnWriterBlockForward(block, blocks[8 * by + bx].data());
                if (decoded) {
                    int32_t back[16];
                    TrnWriterBlockInverse(blocks[8 * by + bx].data(), back);
                    float* d = decoded->data() + size_t(chunk) * kChunk * kChunk;
                    for (uint32_t j = 0; j < 4; ++j)
                        for (uint32_t i = 0; i < 4; ++i)
                            d[(4 * by + j) * kChunk + 4 * bx + i] = float(back[4 * j + i]);
                }
            }
        // First coefficients are stored as offsets from their minimum. Starting from a real one
        // instead of 0 keeps the range tight for ground far from zero.
        int32_t min0 = blocks[0][0], max0 = min0;
        bool escapes = false;
        int32_t min1 = 0, max1 = 0;
        std::vector<uint32_t> freq(kAlphabet, 0);
        for (auto& b : blocks) {
            min0 = std::min(min0, b[0]);
            max0 = std::max(max0, b[0]);
            for (uint32_t i = 1; i < 16; ++i) {
                if (b[i] >= -512 && b[i] <= 510) {
                    ++freq[uint32_t(b[i] + 512)];
                    continue;
                }
                ++freq[kEscape];
                // The first escaped value starts the range, so the initial zeros don't widen it.
                // Without escapes both ends stay 0.
                min1 = escapes ? std::min(min1, b[i]) : b[i];
                max1 = escapes ? std::max(max1, b[i]) : b[i];
                escapes = true;
            }
        }
        // Widths are stored less one in four bits, so they must lie between 1 and 16. A spread of
        // 300 needs 9 bits and is stored as 8.
        uint32_t width0 = std::max(1u, BitWidth(uint32_t(max0 - min0)));
        uint32_t width1 = std::max(1u, BitWidth(uint32_t(max1 - min1)));
        Require(min0 >= -32768 && min0 <= 32767 && width0 <= 16, "base coefficients out of range");
        Require(min1 >= -32768 && min1 <= 32767 && width1 <= 16, "escaped coefficients out of range");
        std::vector<uint32_t> lengths = CodeLengths(freq);
        std::vector<uint32_t> count(kMaxLength + 1, 0);
        std::vector<uint32_t> order;
        for (uint32_t s = 0; s < kAlphabet; ++s)
            if (lengths[s]) {
                Require(lengths[s] <= kMaxLength, "code too long");
                ++count[lengths[s]];
                order.push_back(s);
            }
        // A stable sort keeps symbols of equal length in ascending order. The codes follow from
        // this order and the counts, so the codes themselves needn't be stored.
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return lengths[a] < lengths[b]; });
        std::vector<uint32_t> code(kAlphabet, 0);
        uint32_t next = 0, index = 0;
        // Codes of one length are consecutive, and the shift moves on to the next length. Lengths
        // 1, 2, 2 give 0, then 10 and 11 in binary.
        for (uint32_t length = 1; length <= kMaxLength; ++length) {
            for (uint32_t i = 0; i < count[length]; ++i)
                code[order[index++]] = next++;
            next <<= 1;
        }
        uint32_t maxCount = *std::max_element(count.begin(), count.end());
        uint32_t countBits = std::max(1u, BitWidth(maxCount));

        // Stored in two's complement: -5 becomes 65531.
        out.Put(16, uint16_t(int16_t(min0)));
        out.Put(4, width0 - 1);
        out.Put(16, uint16_t(int16_t(min1)));
        out.Put(4, width1 - 1);
        // The four fields make 40 bits from a byte boundary, so nothing is padded here as long as
        // their widths stay as they are.
        out.Align();
        out.Put(8, countBits - 1);
        for (uint32_t length = 1; length <= kMaxLength; ++length)
            out.Put(countBits, count[length]);
        // Ten bits cover the 1024 symbols of the alphabet.
        for (uint32_t s : order)
            out.Put(10, s);
        for (auto& b : blocks) {
            out.Put(width0, uint32_t(b[0] - min0));
            for (uint32_t i = 1; i < 16; ++i) {
                // This must be the same test as in the counting pass. Otherwise a symbol could
                // have no code, and Put would write zero bits for it. An escaped 700 with min1 at
                // 600 is written as the escape code and then 100 in width1 bits.
                bool plain = b[i] >= -512 && b[i] <= 510;
                uint32_t s = plain ? uint32_t(b[i] + 512) : kEscape;
                out.Put(lengths[s], code[s]);
                if (!plain)
                    out.Put(width1, uint32_t(b[i] - min1));
            }
        }
        // Each chunk starts on a byte boundary, and the record tag that follows the heights can be
        // a whole byte.
        out.Align();
    }
    return out.Bytes();
}

// ---- The terrain chunk ----

namespace {

constexpr uint32_t kSignature = 0x87821134;
constexpr uint8_t kVersion = 17;

void Put8(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
}

// Low byte first by shifting, so the result doesn't depend on the host's byte order.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
    Put8(out, v);
    Put8(out, v >> 8);
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v);
    Put16(out, v >> 16);
}

void PutFloat(std::vector<uint8_t>* out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}

void PutBytes(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
}

// A Bloated record: tag, u32 length, body.
void Record(std::vector<uint8_t>* out, uint8_t tag, const std::vector<uint8_t>& body) {
    Put8(out, tag);
    Put32(out, uint32_t(body.size()));
    PutBytes(out, body);
}

}  // namespace

// Two bytes for each of 272 rows, 544 in all.
std::vector<uint8_t> TrnWriterClearShadowRuns() {
    std::vector<uint8_t> runs;
    for (uint32_t row = 0; row < 272; ++row)
        runs.insert(runs.end(), {255, 18});
    return runs;
}

namespace {

std::vector<uint8_t> ShadowBody(const TrnWriterTerrain& t) {
    std::vector<uint8_t> body;
    uint32_t chunks = t.dimsX / 32 * (t.dimsY / 32);
    for (uint32_t i = 0; i < chunks; ++i) {
        // Without shadows, clear runs and a zero summary stand in for each chunk. With them, both
        // lists need an entry per chunk, in chunk order.
        std::vector<uint8_t> runs = t.shadow ? t.shadowRuns[i] : TrnWriterClearShadowRuns();
        std::vector<uint8_t> summary = t.shadow ? t.shadowSummaries[i] : std::vector<uint8_t>(128, 0);
        Require(summary.size() == 128, "a shadow summary has 128 bytes");
        // The runs vary in size, so their length goes first; the summary has a fixed size and gets
        // none.
        Put32(&body, uint32_t(runs.size()));
        PutBytes(&body, runs);
        PutBytes(&body, summary);
    }
    return body;
}

// Tile variants chunk by chunk: 32 rows of 8 bytes each.
std::vector<uint8_t> VariantsChunkOrder(const TrnWriterTerrain& t) {
    std::vector<uint8_t> out;
    uint32_t rowBytes = t.dimsX / 4;
    for (uint32_t cy = 0; cy < t.dimsY / 32; ++cy)
        for (uint32_t cx = 0; cx < t.dimsX / 32; ++cx)
            for (uint32_t row = 0; row < 32; ++row) {
                // Four tiles share a byte, so a chunk's row takes 8 bytes. At dimsX 64 a map row
                // has 16 bytes, and the second chunk's part starts at byte 8.
                auto at = t.variants.begin() + (size_t{32} * cy + row) * rowBytes + 8 * cx;
                out.insert(out.end(), at, at + 8);
            }
    return out;
}

std::vector<uint8_t> ShineBody(const TrnWriterTerrain& t) {
    std::vector<uint8_t> body{0};
    for (float v : t.shineValues)
        PutFloat(&body, v);
    return body;
}

}  // namespace

// For a 64 x 32 map, the first row of the second chunk starts at element 32. Elements are copied
// as raw bytes, so floats keep the host's order, and rows or columns beyond a multiple of 32 are
// left out.
std::vector<uint8_t> TrnWriterChunkOrder(uint32_t dimsX, uint32_t dimsY, const void* rows, uint32_t elemBytes) {
    const auto* in = static_cast<const uint8_t*>(rows);
    std::vector<uint8_t> out;
    out.reserve(size_t{dimsX} * dimsY * elemBytes);
    for (uint32_t cy = 0; cy < dimsY / 32; ++cy)
        for (uint32_t cx = 0; cx < dimsX / 32; ++cx)
            for (uint32_t row = 0; row < 32; ++row) {
                const uint8_t* at = in + ((size_t{32} * cy + row) * dimsX + 32 * cx) * elemBytes;
                out.insert(out.end(), at, at + 32 * elemBytes);
            }
    return out;
}

// An empty list is a single zero byte, with no width field. The count has eight bits, so a list
// holds at most 255 entries.
std::vector<uint8_t> TrnWriterPackedList(const std::vector<uint8_t>& entries, uint32_t width) {
    TrnWriterBits bits;
    bits.Put(8, uint32_t(entries.size()));
    if (!entries.empty()) {
        // Width 0 asks for the narrowest that fits: a largest entry of 5 gives 3, and 0 gives 1. A
        // width passed in must cover the largest entry, since Put drops higher bits.
        if (!width) {
            uint32_t top = *std::max_element(entries.begin(), entries.end());
            width = 1;
            while ((top >> width) != 0)
                ++width;
        }
        Require(width < 8, "packed entries have at most 7 bits");
        bits.Put(3, width);
        for (uint8_t e : entries)
            bits.Put(width, e);
    }
    bits.Align();
    return bits.Bytes();
}

TrnWriterTerrain TrnWriterMakeTerrain(uint32_t dimsX, uint32_t dimsY, bool hills) {
    TrnWriterTerrain t;
    t.dimsX = dimsX;
    t.dimsY = dimsY;
    size_t n = size_t{dimsX} * dimsY;
    t.heights.assign(n, 100.0f);
    if (hills)
        for (uint32_t y = 0; y < dimsY; ++y)
            for (uint32_t x = 0; x < dimsX; ++x) {
                // Smooth rounded hills, higher ground being smaller z, all below z 0 in places.
                double v = 300.0 * std::sin(x * 0.21) * std::cos(y * 0.17) + 40.0 * std::sin((x + 2 * y) * 0.9);
                t.heights[size_t{y} * dimsX + x] = float(std::lround(v));
            }
    // Keep the heights the codec gives back, so both stages carry the same ones.
    std::vector<uint8_t> order = TrnWriterChunkOrder(dimsX, dimsY, t.heights.data(), 4);
    std::vector<float> samples(n), decoded;
    std::memcpy(samples.data(), order.data(), order.size());
    // Encoding the decoded heights again changes nothing: on values made by Inverse4 the sums in
    // Forward4 divide exactly, for example p + q = 4 * c[0].
    TrnWriterEncodeHeights(dimsX / 32 * (dimsY / 32), samples.data(), &decoded);
    // Undoes TrnWriterChunkOrder. In a 64 x 32 map, column 32 of row 0 comes from decoded[1024].
    for (uint32_t cy = 0; cy < dimsY / 32; ++cy)
        for (uint32_t cx = 0; cx < dimsX / 32; ++cx)
            for (uint32_t row = 0; row < 32; ++row)
                for (uint32_t col = 0; col < 32; ++col)
                    t.heights[(size_t{32} * cy + row) * dimsX + 32 * cx + col] =
                        decoded[((size_t{cy} * (dimsX / 32) + cx) * 32 + row) * 32 + col];
    t.tileMap.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
        t.tileMap[i] = uint8_t((i / 7) % 3);
    t.priorities = {0, 1, 2};
    t.kinds = {1, 2, 3};
    t.variants.assign(n / 4, 0);
    for (size_t i = 0; i < t.variants.size(); ++i)
        t.variants[i] = uint8_t(i * 37);
    t.intensity.assign(n, 200);
    return t;
}

std::vector<uint8_t> TrnWriterStripped(const TrnWriterTerrain& t) {
    std::vector<uint8_t> out;
    Put32(&out, kSignature);
    Put8(&out, kVersion);
    Put8(&out, 0);
    // Chunk counts are stored less one, so neither dimension may be under 32 and 256 chunks a side
    // is the most that fits. A 64 x 96 map with viewChunks 0 gives 0x01026080.
    uint32_t w = uint32_t(t.viewChunks & 0x3F) | 0x80 | 96u << 8 | (t.dimsY / 32 - 1) << 16 | (t.dimsX / 32 - 1) << 24;
    Put32(&out, w);
    Put8(&out, t.elevation);
    Put16(&out, t.shadowColor);
    Put8(&out, t.ambient);
    Put8(&out, t.diffuse);
    Put8(&out, 1);
    std::vector<uint8_t> heights = TrnWriterChunkOrder(t.dimsX, t.dimsY, t.heights.data(), 4);
    std::vector<float> samples(heights.size() / 4);
    std::memcpy(samples.data(), heights.data(), heights.size());
    PutBytes(&out, TrnWriterEncodeHeights(t.dimsX / 32 * (t.dimsY / 32), samples.data(), nullptr));
    Put8(&out, 2);
    PutBytes(&out, TrnWriterChunkOrder(t.dimsX, t.dimsY, t.tileMap.data(), 1));
    Put8(&out, 4);
    PutBytes(&out, TrnWriterPackedList(t.priorities, t.listWidth));
    Put8(&out, 5);
    PutBytes(&out, TrnWriterPackedList(t.kinds, t.listWidth));
    Put8(&out, 3);
    PutBytes(&out, VariantsChunkOrder(t));
    // Left out without shadows, whereas the Bloated stage then writes a clear record.
    if (t.shadow) {
        Put8(&out, 7);
        PutBytes(&out, ShadowBody(t));
    }
    // Shares tag 3 with the variants written earlier, so it is their position and body that tell
    // the two apart.
    if (t.shine) {
        Put8(&out, 3);
        PutBytes(&out, ShineBody(t));
    }
    Put8(&out, 255);
    return out;
}

std::vector<uint8_t> TrnWriterBloated(const TrnWriterTerrain& t) {
    std::vector<uint8_t> out;
    Put32(&out, kSignature);
    // The version takes four bytes here, against one in the Stripped stage.
    Put32(&out, kVersion);
    std::vector<uint8_t> header;
    Put32(&header, t.dimsX);
    Put32(&header, t.dimsY);
    PutFloat(&header, float(t.viewChunks & 0x3F) * 3072.0f);
    PutFloat(&header, float(t.elevation * 282.74334716796875 / 45720.0));
    Put16(&header, t.shadowColor);
    // Scales the byte so that 255 becomes 2.0.
    PutFloat(&header, float(t.ambient) * 2.0f / 255.0f);
    PutFloat(&header, float(t.diffuse) * 2.0f / 255.0f);
    Record(&out, 0, header);
    Record(&out, 1, TrnWriterChunkOrder(t.dimsX, t.dimsY, t.heights.data(), 4));
    Record(&out, 2, TrnWriterChunkOrder(t.dimsX, t.dimsY, t.tileMap.data(), 1));
    // Here the lists take a whole byte per entry after the count, without the bit packing of the
    // Stripped stage.
    for (auto [tag, list] : {std::pair{uint8_t(4), &t.priorities}, std::pair{uint8_t(5), &t.kinds}}) {
        std::vector<uint8_t> body{uint8_t(list->size())};
        PutBytes(&body, *list);
        Record(&out, tag, body);
    }
    Record(&out, 3, VariantsChunkOrder(t));
    Record(&out, 9, TrnWriterChunkOrder(t.dimsX, t.dimsY, t.intensity.data(), 1));
    Record(&out, 7, ShadowBody(t));
    if (t.shine)
        Record(&out, 3, ShineBody(t));
    Record(&out, 255, {});
    return out;
}

// Packs quadrant and grid position into a 5-6-5 colour, so a sampled colour tells where it came
// from. q = 1, bx = 2, by = 3 gives red 10, green 25 and blue 15, or 0x532F.
uint16_t TrnWriterTileColor(uint32_t q, uint32_t bx, uint32_t by) {
    return uint16_t(((q * 8 + bx) & 31) << 11 | (by * 8 + q) << 5 | 15);
}

bool TrnWriterTileCovers(uint32_t q, uint32_t bx, uint32_t by) {
    switch (q) {
    case 0: return by >= 4;
    case 1: return bx >= 4 && by < 4;
    case 2: return bx < 4;
    default: return bx >= 4 && by >= 4;
    }
}

// Builds nine levels from 256 texels a side down to 1, in blocks of 16 bytes: eight of alpha, then
// two colours and the indices. Equal end colours and zero indices make a block a single flat
// colour.
std::vector<std::vector<uint8_t>> TrnWriterTileLevels() {
    std::vector<std::vector<uint8_t>> levels;
    auto put = [](std::vector<uint8_t>& out, uint32_t alpha, uint16_t c0, uint16_t c1, uint32_t indices) {
        for (int i = 0; i < 8; ++i)
            out.push_back(uint8_t(alpha * 17));
        const uint8_t colour[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
                                   uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16),
                                   uint8_t(indices >> 24)};
        out.insert(out.end(), colour, colour + 8);
    };
    for (uint32_t level = 0; level < 9; ++level) {
        std::vector<uint8_t> out;
        // Levels under four texels a side still need one whole block.
        uint32_t side = std::max(1u, (256u >> level) / 4);  // blocks per row
        if (level == 8) {
            put(out, 15, 0xF800, 0x001F, 2);
        } else {
            // Half the blocks per row, but at least 1 so that the divisions below hold for a
            // single block.
            uint32_t quadrant = std::max(1u, side / 2);
            for (uint32_t by = 0; by < side; ++by)
                for (uint32_t bx = 0; bx < side; ++bx) {
                    uint32_t q = (bx / quadrant) + 2 * (by / quadrant);
                    q = std::min(q, 3u);
                    // Position on the quadrant's 8 × 8 grid.
                    uint32_t gx = (bx % quadrant) * 8 / quadrant, gy = (by % quadrant) * 8 / quadrant;
                    // With 32 blocks to a quadrant, bx = 37 lies at 5 in its quadrant and so at
                    // grid column 5 * 8 / 32 = 1. Smaller levels skip grid positions.
                    uint16_t c = TrnWriterTileColor(q, gx, gy);
                    put(out, TrnWriterTileCovers(q, gx, gy) ? 15 : 0, c, c, 0);
                }
        }
        levels.push_back(std::move(out));
    }
    return levels;
}
