/*
 * Writes small location chunks in the compact stripped form, expands them with LocBloat and reads
 * the result with LocImport, checking the decoded entries and the refusal of damaged input at both
 * stages. LocBloat appends to the caller's array and leaves it unchanged on failure. LocImport
 * returns a new MapLocations, to be freed with LocDestroy, or null.
 */
#include "Engine/Map/Locations/LocApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Map/MapData.h"
#include "Engine/Map/Services/MsChunk.h"

namespace LocApiTest_cpp {

namespace {

// Low byte first, whatever the byte order of the host.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>* out, float f) {
    uint32_t bits;
    // Copies the bits, since reading a float through an integer pointer would be undefined
    // behaviour.
    memcpy(&bits, &f, 4);
    Put32(out, bits);
}

// The angle and the value are raw codes; the importer turns them into floats.
struct Stripped {
    uint32_t list;
    float x, y;
    uint8_t angleCode;
    uint16_t valueCode;
};

// A stripped chunk: header, one record per entry (one entry each), the end record.
std::vector<uint8_t> StrippedChunk(const std::vector<Stripped>& entries, bool withEnd = true) {
    std::vector<uint8_t> out;
    Put32(&out, LOC_SIGNATURE);
    // This word has to be 0: the badHeader case below sets its low byte to 1 and is refused.
    Put32(&out, 0);
    for (const Stripped& e : entries) {
        // The list number doubles as the record's tag, so list 2 makes a record with a bad tag.
        out.push_back(uint8_t(e.list));
        // The entry count, 1, as 16 bits with the low byte first.
        out.push_back(1);
        out.push_back(0);
        PutFloat(&out, e.x);
        PutFloat(&out, e.y);
        out.push_back(e.angleCode);
        out.push_back(uint8_t(e.valueCode));
        out.push_back(uint8_t(e.valueCode >> 8));
    }
    if (withEnd)
        out.push_back(uint8_t(LOC_TAG_END));
    return out;
}

TEST(Locations, StrippedEntriesBloatToCodesAndImport) {
    std::vector<uint8_t> chunk = StrippedChunk({{0, 10.5f, -3.0f, 128, 0},
                                                {1, 1.0f, 2.0f, 255, 65535},
                                                {0, -7.0f, 8.0f, 1, 32768}});
    TArray<uint8_t> bloated;
    bloated.Append(0x77);  // output is appended to
    ASSERT_TRUE(LocBloat(uint32_t(chunk.size()), chunk.data(), &bloated));
    EXPECT_EQ(bloated[0], 0x77);
    // header 8, three records of 5 + 2 + 16, end record 5
    ASSERT_EQ(bloated.Count(), 1u + 8 + 3 * 23 + 5);

    // Skips the 0x77 marker, so the chunk begins one byte into the buffer.
    MapLocations* locations = LocImport(bloated.Count() - 1, bloated.Ptr() + 1);
    ASSERT_NE(locations, nullptr);
    // The two records of list 0 are separated by one of list 1, yet both end up in lists[0], in
    // chunk order.
    ASSERT_EQ(locations->lists[0].Count(), 2u);
    ASSERT_EQ(locations->lists[1].Count(), 1u);
    const LocEntry& a = locations->lists[0][0];
    EXPECT_EQ(a.x, 10.5f);
    EXPECT_EQ(a.y, -3.0f);
    // Angle codes are 256ths of a turn, so 128 is pi.
    EXPECT_EQ(a.angle, 128 * (3.14159265f / 128));
    EXPECT_EQ(a.value, 0.0f);
    const LocEntry& b = locations->lists[1][0];
    EXPECT_EQ(b.angle, 255 * 0.024543693f);
    EXPECT_EQ(b.value, 65535 * (65535.0f / 65536.0f));
    // Value codes are scaled by 65535 / 65536: 32768 becomes 32767.5.
    EXPECT_EQ(locations->lists[0][1].value, 32768 * (65535.0f / 65536.0f));
    LocDestroy(locations);
}

TEST(Locations, BadChunksFailAndLeaveTheOutput) {
    std::vector<uint8_t> good = StrippedChunk({{0, 1, 2, 3, 4}});
    std::vector<uint8_t> badTag = StrippedChunk({{2, 1, 2, 3, 4}});
    std::vector<uint8_t> badHeader = good;
    badHeader[4] = 1;
    const std::vector<uint8_t> cases[] = {
        StrippedChunk({{0, 1, 2, 3, 4}}, false),                          // no tag 255
        std::vector<uint8_t>(good.begin(), good.end() - 3),               // cut inside an entry
        badTag,
        badHeader,
        std::vector<uint8_t>(good.begin(), good.begin() + 7),             // short header
    };
    for (const std::vector<uint8_t>& c : cases) {
        TArray<uint8_t> out;
        // One byte already in the output shows that a failed call neither adds to it nor clears
        // it, even when a whole record was read before the failure.
        out.Append(1);
        EXPECT_FALSE(LocBloat(uint32_t(c.size()), c.data(), &out));
        EXPECT_EQ(out.Count(), 1u);
    }

    // The bloated reader refuses the same faults: no end record, a cut list, a bad tag.
    TArray<uint8_t> bloated;
    ASSERT_TRUE(LocBloat(uint32_t(good.size()), good.data(), &bloated));
    // Taking off 5 bytes removes exactly the end record; taking off 10 also cuts into the 16-byte
    // entry.
    EXPECT_EQ(LocImport(bloated.Count() - 5, bloated.Ptr()), nullptr);
    EXPECT_EQ(LocImport(bloated.Count() - 10, bloated.Ptr()), nullptr);
    // Byte 8 is the first one after the header, the tag of the first record.
    bloated[8] = 7;
    EXPECT_EQ(LocImport(bloated.Count(), bloated.Ptr()), nullptr);
    EXPECT_EQ(LocImport(0, nullptr), nullptr);
}

TEST(Locations, LargeCountRunningPastTheChunkFails) {
    std::vector<uint8_t> chunk;
    Put32(&chunk, LOC_SIGNATURE);
    Put32(&chunk, 0);
    TArray<uint8_t> records;
    // The record's length of 2 covers just the count. That count, 0xFFFF, claims 65535 entries of
    // 16 bytes, about a megabyte, while a 5-byte end record is all that follows. The importer has
    // to compare the count with the bytes left before it reads entries.
    MsChunkBeginRecord(MAP_STAGE_BLOAT, 0, 2, nullptr, &records);
    records.Append(0xff);
    records.Append(0xff);
    MsChunkBeginRecord(MAP_STAGE_BLOAT, LOC_TAG_END, 0, nullptr, &records);
    chunk.insert(chunk.end(), records.begin(), records.end());
    EXPECT_EQ(LocImport(uint32_t(chunk.size()), chunk.data()), nullptr);
}

}  // namespace

}  // namespace LocApiTest_cpp
