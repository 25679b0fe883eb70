#include "Base/Compress/CmpHuff.h"

#include "Base/Os/Assert.h"

#include <algorithm>

namespace ICmp {

namespace {

constexpr CHuffDecoder MakePairDecoder() {
    CHuffDecoder d;
    if (!HuffBuildDecoder(&d, PAIR_LENGTHS.data(), PAIR_SYMBOLS))
        throw "pair code lengths do not fit";
    return d;
}

constexpr CHuffDecoder s_pairDecoder = MakePairDecoder();

// Leaf depths of a Huffman tree are counted up to this depth before they are
// brought within MAX_CODE_BITS; counts that fit in 32 bits cannot build a deeper tree.
constexpr uint32_t MAX_POSSIBLE_BITS = 48;

}  // namespace

bool HuffReadTable(CBitReader& reader, CHuffDecoder* d, uint32_t alphabetSize) {
    uint32_t n = reader.Read(16);
    if (n > alphabetSize)
        return false;
    uint8_t lengths[MAX_SYMBOLS];
    // Pairs assign lengths going down from the last symbol.
    uint32_t remaining = n;
    while (remaining) {
        uint32_t pair = HuffDecode(reader, s_pairDecoder);  // the pair code is complete: never bad
        uint32_t run = (pair >> 5) + 1;
        if (run > remaining)
            return false;
        for (; run; --run)
            lengths[--remaining] = static_cast<uint8_t>(pair & 0x1F);
    }
    return HuffBuildDecoder(d, lengths, n);
}

uint32_t HuffBuildLengths(const uint32_t* freq, uint32_t alphabetSize, uint8_t* lengths) {
    ASSERT(alphabetSize <= MAX_SYMBOLS);
    uint32_t n = 0;
    uint16_t sorted[MAX_SYMBOLS];
    uint32_t used = 0;
    for (uint32_t s = 0; s < alphabetSize; ++s) {
        lengths[s] = 0;
        if (freq[s]) {
            sorted[used++] = static_cast<uint16_t>(s);
            n = s + 1;
        }
    }
    if (used < 2)
        return n;  // one symbol or none: a zero-bit code or an empty table

    // Most frequent first; equal counts keep symbol order so the result is stable.
    std::stable_sort(sorted, sorted + used, [freq](uint16_t a, uint16_t b) { return freq[a] > freq[b]; });

    // Huffman tree over the leaves in increasing count (the sorted list read backwards):
    // two queues, the leaves and the merged nodes, both in increasing weight.
    uint64_t weight[2 * MAX_SYMBOLS];
    uint32_t parent[2 * MAX_SYMBOLS];
    for (uint32_t i = 0; i < used; ++i)
        weight[i] = freq[sorted[used - 1 - i]];
    uint32_t nextLeaf = 0, nextNode = used, nodeCount = used;
    auto takeLightest = [&]() {
        if (nextLeaf < used && (nextNode >= nodeCount || weight[nextLeaf] <= weight[nextNode]))
            return nextLeaf++;
        return nextNode++;
    };
    while (nodeCount < 2 * used - 1) {
        uint32_t a = takeLightest();
        uint32_t b = takeLightest();
        weight[nodeCount] = weight[a] + weight[b];
        parent[a] = parent[b] = nodeCount;
        ++nodeCount;
    }
    // Depths top-down: the root is the last node; every parent comes after its children.
    uint32_t depth[2 * MAX_SYMBOLS];
    depth[nodeCount - 1] = 0;
    uint32_t groupCount[MAX_POSSIBLE_BITS] = {};
    for (uint32_t i = nodeCount - 1; i-- > 0;) {
        depth[i] = depth[parent[i]] + 1;
        if (i < used) {
            uint32_t bitCount = depth[i];
            ASSERT(bitCount < MAX_POSSIBLE_BITS);
            ++groupCount[bitCount];
        }
    }

    // Bring the deepest leaves within MAX_CODE_BITS, keeping the code complete: two
    // leaves leave depth i, one rising to i - 1 where it replaces their parent, the
    // other joining the deepest shallower leaf, which drops one level beside it.
    for (uint32_t i = MAX_POSSIBLE_BITS - 1; i > MAX_CODE_BITS; --i) {
        while (groupCount[i]) {
            uint32_t j = i - 2;
            while (!groupCount[j])
                --j;
            groupCount[i] -= 2;
            groupCount[i - 1] += 1;
            groupCount[j + 1] += 2;
            groupCount[j] -= 1;
        }
    }
    ASSERT(!groupCount[0]);

    // The shortest lengths go to the most frequent symbols.
    uint32_t next = 0;
    for (uint32_t bits = 1; bits <= MAX_CODE_BITS; ++bits) {
        for (uint32_t k = 0; k < groupCount[bits]; ++k)
            lengths[sorted[next++]] = static_cast<uint8_t>(bits);
    }
    return n;
}

void HuffWriteTable(CBitWriter& writer, const uint8_t* lengths, uint32_t n) {
    writer.Write(n, 16);
    uint32_t s = n;
    while (s) {
        uint32_t bitCount = lengths[s - 1];
        uint32_t count = 0;  // run length - 1
        --s;
        while (s && count < 7 && lengths[s - 1] == bitCount) {
            ++count;
            --s;
        }
        ASSERT(count <= 7);
        ASSERT(bitCount <= 0x1f);
        uint32_t pair = bitCount | count << 5;
        writer.Write(PAIR_CODES[pair], PAIR_LENGTHS[pair]);
    }
}

}  // namespace ICmp
