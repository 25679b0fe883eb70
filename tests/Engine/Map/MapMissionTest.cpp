/*
 * Builds mission chunks byte by byte, imports them and reads the result back through the getters.
 * A chunk is a signature, a version and two vectors, followed by three counted start lists.
 * MapMissionInit must run first, as it leaves one entry in each list and imported entries are
 * added after it. A bad version or cut vectors fail the import, while missing or cut lists do not.
 */
#include "Engine/Map/MapMission.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Support/Fatal.h"

namespace MapMissionTest_cpp {

namespace {

struct Writer {
    std::vector<uint8_t> bytes;
    void U8(uint8_t v) { bytes.push_back(v); }
    // Low byte first, so the chunk is little-endian on whatever machine builds it.
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    void F(float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        U32(bits);
    }
};

// Header and the two vectors A = (1, 2, 3), B = (4, 5, 6).
Writer Head() {
    Writer w;
    w.U32(MAP_MISSION_SIGNATURE);
    w.U8(MAP_MISSION_VERSION);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f})
        w.F(f);
    return w;
}

TEST(MapMission, InitAndFullImport) {
    MapMission m;
    MapMissionInit(&m);
    float a[3], b[3];
    MapMissionGetVectors(&m, a, b);
    EXPECT_EQ(a[2], -7000.0f);
    EXPECT_EQ(b[1], 1.0f);

    Writer w = Head();
    w.U16(1);  // list 0
    // An entry in lists 0 and 1 takes 13 bytes: two signed whole coordinates, a signed angle byte
    // and a value. The angle is scaled by pi / 127, so -127 becomes -pi.
    w.U32(uint32_t(-100)), w.U32(200), w.U8(uint8_t(-127)), w.U32(77);
    w.U16(2);  // list 1
    for (int i = 0; i < 2; ++i)
        w.U32(uint32_t(i)), w.U32(0), w.U8(127), w.U32(0);
    w.U16(1);  // list 2: floats as they are
    w.F(1.5f), w.F(-2.5f);
    ASSERT_TRUE(MapMissionImport(&m, uint32_t(w.bytes.size()), w.bytes.data()));
    MapMissionGetVectors(&m, a, b);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(b[2], 6.0f);
    ASSERT_EQ(MapMissionGetStartCount(&m, 0), 2u);  // the init entry stays first
    ASSERT_EQ(MapMissionGetStartCount(&m, 1), 3u);
    ASSERT_EQ(MapMissionGetStartCount(&m, 2), 2u);
    const MapMissionStart* s = MapMissionGetStart(&m, 0, 1);
    EXPECT_EQ(s->x, -100.0f);
    EXPECT_EQ(s->y, 200.0f);
    EXPECT_EQ(s->angle, -127 * (3.1415927f / 127));
    EXPECT_EQ(s->value, 77u);
    EXPECT_EQ(MapMissionGetStart(&m, 2, 1)->y, -2.5f);
    EXPECT_EQ(MapMissionGetStart(&m, 2, 2), nullptr);
    // Types run from 0 to 2. A type out of range is fatal, unlike an index past the end, which
    // gives null.
    EXPECT_FATAL(MapMissionGetStartCount(&m, 3), "type < MAP_MISSION_START_TYPES");
}

TEST(MapMission, CutChunksKeepWhatCameBefore) {
    Writer onlyVectors = Head();
    Writer cutList = Head();
    // Five entries need 65 bytes and 13 follow. The whole list is dropped, including the entry
    // that is present, so its count stays at 1.
    cutList.U16(5);  // five entries announced, one present
    cutList.U32(1), cutList.U32(1), cutList.U8(0), cutList.U32(1);
    for (const Writer* w : {&onlyVectors, &cutList}) {
        MapMission m;
        MapMissionInit(&m);
        ASSERT_TRUE(MapMissionImport(&m, uint32_t(w->bytes.size()), w->bytes.data()));
        for (uint32_t type = 0; type < MAP_MISSION_START_TYPES; ++type)
            EXPECT_EQ(MapMissionGetStartCount(&m, type), 1u);
        float a[3], b[3];
        MapMissionGetVectors(&m, a, b);
        EXPECT_EQ(a[1], 2.0f);
    }

    Writer badVersion = Head();
    // Byte 4 is the version, right after the four signature bytes.
    badVersion.bytes[4] = 9;
    Writer shortVectors = Head();
    // One byte short of the 29 that signature, version and vectors take.
    shortVectors.bytes.pop_back();
    for (const Writer* w : {&badVersion, &shortVectors}) {
        MapMission m;
        MapMissionInit(&m);
        EXPECT_FALSE(MapMissionImport(&m, uint32_t(w->bytes.size()), w->bytes.data()));
    }
}

}  // namespace

}  // namespace MapMissionTest_cpp
