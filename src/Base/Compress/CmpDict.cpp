#include "Base/Compress/CmpDict.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Hash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace ICmp {

namespace {

constexpr uint32_t WINDOW_HASH_BITS = 15;
constexpr uint32_t WINDOW_HASH_MASK = (1u << WINDOW_HASH_BITS) - 1;
constexpr uint32_t OLD_HASH_BITS = 18;
constexpr uint32_t OLD_HASH_MASK = (1u << OLD_HASH_BITS) - 1;
// An empty head lies one byte beyond the window from every position.
constexpr int32_t EMPTY_HEAD = -static_cast<int32_t>(WINDOW_SIZE) - 1;
// A chain link to a position a window or more back: no walk goes on from it.
constexpr uint16_t CHAIN_END = WINDOW_SIZE;

// Chain walks give up early once a match is good enough, and always after 255 steps.
constexpr uint32_t MAX_CANDIDATES = 255;
constexpr uint32_t WINDOW_GOOD_LENGTH = 10;
constexpr uint32_t OLD_GOOD_LENGTH = 13;

constexpr bool IsCheckpoint(uint32_t examined) {
    return examined == 63 || examined == 127 || examined == 191;
}
constexpr uint32_t CHECKPOINTS[] = {63, 127, 191, MAX_CANDIDATES};

// Bytes a and b agree on from the start, up to limit.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t limit) {
    uint32_t len = start;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (uint64_t diff = x ^ y)
            return len + static_cast<uint32_t>(std::countr_zero(diff)) / 8;
        len += 8;
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

}  // namespace

CWindowFinder::CWindowFinder(const uint8_t* source, uint32_t sourceBytes)
    : m_source(source),
      m_sourceBytes(sourceBytes),
      m_head(static_cast<int32_t*>(MEMALLOC(sizeof(int32_t) << WINDOW_HASH_BITS, 0))),
      m_chain(static_cast<uint16_t*>(MEMALLOC(sizeof(uint16_t) * WINDOW_SIZE, 0))) {
    std::fill_n(m_head, size_t{1} << WINDOW_HASH_BITS, EMPTY_HEAD);
}

CWindowFinder::~CWindowFinder() {
    MEMFREE(m_chain);
    MEMFREE(m_head);
}

uint32_t CWindowFinder::Hash(uint32_t position) const {
    const uint8_t* s = m_source + position;
    return (HASH_BYTE_TABLE[s[0]] + HASH_BYTE_TABLE[s[1]] + HASH_BYTE_TABLE[s[2]]) & WINDOW_HASH_MASK;
}

void CWindowFinder::Insert(uint32_t offset) {
    ASSERT(offset == m_offset);
    ++m_offset;
    if (offset + WINDOW_MIN_LENGTH >= m_sourceBytes)
        return;  // too near the end to be worth a chain entry
    uint32_t h = Hash(offset);
    // A link names the previous position's slot (its position mod the window): 16 bits,
    // half the memory of positions, so more of the chains stay in the nearest cache, and
    // a walk goes from slot to slot with nothing but the load between. A walk follows
    // only links within the window; one a window or more back is marked as the end.
    const int64_t back = int64_t{offset} - m_head[h];
    m_chain[offset & (WINDOW_SIZE - 1)] =
        back < WINDOW_SIZE ? static_cast<uint16_t>(m_head[h] & (WINDOW_SIZE - 1)) : CHAIN_END;
    m_head[h] = static_cast<int32_t>(offset);
}

CmpMatch CWindowFinder::Find(uint32_t position, uint32_t beat) const {
    CmpMatch best = {0, 0};
    uint32_t limit = std::min(m_sourceBytes - position, WINDOW_MAX_LENGTH);
    if (limit < WINDOW_MIN_LENGTH || limit <= beat)
        return best;
    const uint8_t* s = m_source + position;
    // Starting from beat finds the same longest match whenever it is longer than beat. Below
    // the good length, so that the walk stops where it would have from scratch: the early
    // stops ask only whether the best so far has reached that length.
    uint32_t bestLength = std::clamp(beat, WINDOW_MIN_LENGTH - 1, WINDOW_GOOD_LENGTH - 1);
    int64_t candidate = m_head[Hash(position)];
    uint32_t slot = static_cast<uint32_t>(candidate) & (WINDOW_SIZE - 1);
    const uint8_t* source = m_source;
    const uint16_t* chain = m_chain;
    uint8_t endByte = s[bestLength];
    // The walk runs between its checkpoints without looking at them; at each it stops
    // once the best match is good enough, and always after the last.
    uint32_t examined = 0;
    for (const uint32_t checkpoint : CHECKPOINTS) {
        for (; examined < checkpoint; ++examined) {
            if (int64_t{position} - candidate > WINDOW_SIZE)
                return best;
            const uint8_t* c = source + candidate;
            // The byte at the current best length decides most candidates at once.
            if (c[bestLength] == endByte && c[0] == s[0] && c[1] == s[1] && c[2] == s[2]) {
                uint32_t len = MatchLength(c, s, WINDOW_MIN_LENGTH, limit);
                if (len > bestLength) {
                    bestLength = len;
                    best = {len, static_cast<uint32_t>(position - candidate)};
                    if (len >= limit)
                        return best;  // nothing longer exists
                    endByte = s[bestLength];
                }
            }
            // Linked positions differ by less than the window, so their slots give the
            // distance; the end mark's bit, shifted up, adds two windows to it, so the
            // window test above ends the walk (no second branch).
            const uint32_t link = chain[slot];
            candidate -= ((slot - link) & (WINDOW_SIZE - 1)) | ((link & CHAIN_END) << 1);
            slot = link;
        }
        if (bestLength >= WINDOW_GOOD_LENGTH)
            break;
    }
    ASSERTMSG(!best.length || best.length >= WINDOW_MIN_LENGTH, "!spanLength || (spanLength >= MIN_LENGTH)");
    return best;
}

COldFinder::COldFinder(const uint8_t* oldSource, uint32_t oldSourceBytes)
    : m_old(oldSource),
      m_oldBytes(oldSourceBytes),
      m_head(static_cast<int32_t*>(MEMALLOC(sizeof(int32_t) << OLD_HASH_BITS, 0))),
      m_chain(static_cast<int32_t*>(MEMALLOC(sizeof(int32_t) * std::max(oldSourceBytes, 1u), 0))) {
    std::fill_n(m_head, size_t{1} << OLD_HASH_BITS, -1);
    if (oldSourceBytes < OLD_MIN_LENGTH + 1)
        return;
    // The hash is a sum of the byte hashes' words, so it slides by one byte with a
    // subtraction and an addition.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < OLD_MIN_LENGTH; ++i)
        sum += HASH_BYTE_TABLE[oldSource[i]];
    for (uint32_t p = 0; p + OLD_MIN_LENGTH < oldSourceBytes; ++p) {
        uint32_t h = sum & OLD_HASH_MASK;
        m_chain[p] = m_head[h];
        m_head[h] = static_cast<int32_t>(p);
        sum += HASH_BYTE_TABLE[oldSource[p + OLD_MIN_LENGTH]] - HASH_BYTE_TABLE[oldSource[p]];
    }
}

COldFinder::~COldFinder() {
    MEMFREE(m_chain);
    MEMFREE(m_head);
}

CmpMatch COldFinder::Find(const uint8_t* source, uint32_t sourceBytes, uint32_t position) const {
    CmpMatch best = {0, 0};
    uint32_t sourceLimit = std::min(sourceBytes - position, OLD_MAX_LENGTH);
    if (sourceLimit < OLD_MIN_LENGTH)
        return best;
    const uint8_t* s = source + position;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < OLD_MIN_LENGTH; ++i)
        sum += HASH_BYTE_TABLE[s[i]];
    uint32_t bestLength = OLD_MIN_LENGTH - 1;
    int32_t candidate = m_head[sum & OLD_HASH_MASK];
    for (uint32_t examined = 0; candidate >= 0;) {
        const uint8_t* c = m_old + candidate;
        uint32_t limit = std::min(sourceLimit, m_oldBytes - static_cast<uint32_t>(candidate));
        if (bestLength < limit && c[bestLength] == s[bestLength] && std::memcmp(c, s, OLD_MIN_LENGTH) == 0) {
            uint32_t len = MatchLength(c, s, OLD_MIN_LENGTH, limit);
            if (len > bestLength) {
                bestLength = len;
                best = {len, static_cast<uint32_t>(candidate)};
                if (len >= sourceLimit)
                    break;  // nothing longer exists
            }
        }
        ++examined;
        if (examined == MAX_CANDIDATES || (IsCheckpoint(examined) && bestLength >= OLD_GOOD_LENGTH))
            break;
        candidate = m_chain[candidate];
    }
    return best;
}

}  // namespace ICmp
