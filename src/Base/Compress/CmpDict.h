// Match finders of the compressor: the window of the last 32768 bytes of the source,
// searched through hash chains of 3-byte sums, and the old version of the data,
// indexed whole by 6-byte sums before coding starts. Chain walks are bounded, so the
// time per byte is bounded whatever the data. Internal to Base/Compress.
#pragma once

#include <cstdint>

namespace ICmp {

inline constexpr uint32_t WINDOW_MIN_LENGTH = 3;
inline constexpr uint32_t OLD_MIN_LENGTH = 6;
inline constexpr uint32_t WINDOW_MAX_LENGTH = WINDOW_MIN_LENGTH + 255;
inline constexpr uint32_t OLD_MAX_LENGTH = OLD_MIN_LENGTH + 255;
inline constexpr uint32_t WINDOW_SIZE = 32768;

struct CmpMatch {
    uint32_t length;  // 0: none
    uint32_t source;  // window: distance back; old data: position in the old data
};

class CWindowFinder {
public:
    CWindowFinder(const uint8_t* source, uint32_t sourceBytes);
    ~CWindowFinder();
    CWindowFinder(const CWindowFinder&) = delete;
    CWindowFinder& operator=(const CWindowFinder&) = delete;

    // Longest earlier match at position, at least WINDOW_MIN_LENGTH long (length 0 if none).
    // With beat, a match no longer than it may come back as none: the caller wants only a
    // longer one, and the candidates that cannot be one are passed over faster.
    CmpMatch Find(uint32_t position, uint32_t beat = WINDOW_MIN_LENGTH - 1) const;
    // Adds the position offset to its chain; positions are added in increasing order, each once.
    void Insert(uint32_t offset);

private:
    uint32_t Hash(uint32_t position) const;

    const uint8_t* m_source;
    uint32_t m_sourceBytes;
    uint32_t m_offset = 0;  // the next position to insert
    int32_t* m_head;        // per hash: the latest position, or beyond the window
    uint16_t* m_chain;      // per position mod the window: the slot of the previous one of the
                            // same hash, or the end mark when that lies a window or more back
};

class COldFinder {
public:
    // Indexes every position of the old data that has 7 bytes from it.
    COldFinder(const uint8_t* oldSource, uint32_t oldSourceBytes);
    ~COldFinder();
    COldFinder(const COldFinder&) = delete;
    COldFinder& operator=(const COldFinder&) = delete;

    // Longest match of the source at position in the old data, at least OLD_MIN_LENGTH long.
    CmpMatch Find(const uint8_t* source, uint32_t sourceBytes, uint32_t position) const;

private:
    const uint8_t* m_old;
    uint32_t m_oldBytes;
    int32_t* m_head;   // per hash: the latest old position, -1 when none
    int32_t* m_chain;  // per old position: the previous one of the same hash, -1 when none
};

}  // namespace ICmp
