// The rejoin record: written whole when the map step starts the timer and every 60
// seconds after, kept by a dropped link and deleted by a leave, and read back only when
// it is exactly 73 bytes of this build, unchanged and at most 10 minutes old.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Time.h"
#include "Mission/MsCliTestSupport.h"

namespace MsCliRejoinTest_cpp {

using Lines = std::vector<std::string>;

namespace {

const uint8_t kKey[16] = {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xCF};

void Put(std::string* s, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*s)[at + i] = static_cast<char>(v >> (8 * i));
}

// The record as the layout gives it, field by field.
std::string HandMade(uint32_t build, uint32_t gameType, uint32_t mapId, uint32_t kindFlag, uint16_t port,
                     uint32_t transferKey, uint32_t extra, uint32_t minutes) {
    std::string s(73, '\0');
    s[0] = 1;
    Put(&s, 1, build);
    Put(&s, 5, gameType);
    Put(&s, 9, mapId);
    Put(&s, 13, kindFlag);
    const NetAddress at = MsTestAddress(port);
    memcpy(&s[17], &at, 24);
    Put(&s, 41, transferKey);
    Put(&s, 45, extra);
    memcpy(&s[49], kKey, 16);
    Put(&s, 65, minutes);
    Put(&s, 69, CrcCompute(0, s.data(), 69));
    return s;
}

}  // namespace

TEST_F(MsCliTest, TheMapStepWritesTheRecordAndRefreshesItEveryMinute) {
    MissionCliSetCharacterKey(kKey);
    MissionCliTravelOwnMap(1);
    Lookup(0, 1, kMapKind2, 0, 9003, 0x1234);
    Connected(0, 9003);
    Enter(kMapKind2, MISSION_MAP_OUTPOST);
    Take();
    ASSERT_TRUE(Recv({397}));
    EXPECT_EQ(Take(), (Lines{"send-words 146 112 bits 0", "timer 60"}));
    const uint32_t minutes = TimeGetMinutes();
    EXPECT_EQ(Rejoin(), HandMade(ProductGetBuildId(), 1, kMapKind2, 1, 9003, 0x1234, 1, minutes));
    Advance(60000);
    MissionCliOnRejoinTimer(nullptr, nullptr);
    EXPECT_EQ(Take(), Lines{"timer 60"});
    EXPECT_EQ(Rejoin(), HandMade(ProductGetBuildId(), 1, kMapKind2, 1, 9003, 0x1234, 1, minutes + 1));
    EXPECT_TRUE(MissionCliHasRejoinRecord(kKey));
    // A drop keeps it and stops the timer; the state is reset, the player's map kept.
    Closed(7);
    EXPECT_EQ(Take(), (Lines{"timer-stop", "ui leave 7"}));
    EXPECT_EQ(Rejoin().size(), 73u);
    EXPECT_FALSE(MissionCliIsPlayerConnected());
    EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
    EXPECT_EQ(MissionCliGetPlayerMapId(), kMapKind2);
    NetAddress address{};
    MissionCliGetRejoinAddress(&address);
    EXPECT_EQ(ExeAddrGetPort(&address), 9003u);
    // Within 10 minutes the record connects again, marked as the player's own.
    Advance(9 * 60000);
    ASSERT_TRUE(MissionCliRejoin());
    EXPECT_EQ(Take(), (Lines{"ui travel 10 0 0", "connect 1 10 9003 4660 0 1"}));
    // A leave deletes it.
    Connected(0, 9003);
    Closed(1);
    EXPECT_EQ(Rejoin(), "");
    EXPECT_FALSE(MissionCliRejoin());
}

TEST_F(MsCliTest, NoRecordIsKeptForOrdinaryMapsOrLoadedMaps) {
    Travel(kMapKind1);  // kind word 1: no kind flag
    ASSERT_TRUE(Recv({397}));
    EXPECT_EQ(Rejoin(), "");
    Closed(7);
    EXPECT_EQ(Rejoin(), "");
    Travel(kMapKind14);
    ASSERT_TRUE(Recv({392}));
    ASSERT_TRUE(Recv({397}));
    EXPECT_EQ(Rejoin(), "");
}

TEST_F(MsCliTest, OnlyAnIntactRecentRecordOfThisBuildRejoins) {
    const uint32_t now = TimeGetMinutes();
    const uint32_t build = ProductGetBuildId();
    std::string flipped = HandMade(build, 1, kMapKind2, 1, 9003, 5, 0, now);
    flipped[30] ^= 0x10;
    std::string version = HandMade(build, 1, kMapKind2, 1, 9003, 5, 0, now);
    version[0] = 2;
    Put(&version, 69, CrcCompute(0, version.data(), 69));
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"fresh", HandMade(build, 1, kMapKind2, 1, 9003, 5, 0, now), true},
        {"10 minutes old", HandMade(build, 1, kMapKind2, 1, 9003, 5, 0, now - 10), true},
        {"11 minutes old", HandMade(build, 1, kMapKind2, 1, 9003, 5, 0, now - 11), false},
        {"another build", HandMade(build + 1, 1, kMapKind2, 1, 9003, 5, 0, now), false},
        {"a future time", HandMade(build, 1, kMapKind2, 1, 9003, 5, 0, now + 1), false},
        {"a flipped byte", flipped, false},
        {"version 2", version, false},
        {"72 bytes", HandMade(build, 1, kMapKind2, 1, 9003, 5, 0, now).substr(0, 72), false},
        {"74 bytes", HandMade(build, 1, kMapKind2, 1, 9003, 5, 0, now) + '\0', false},
    };
    for (const Case& c : cases) {
        StoreRejoin(c.bytes);
        EXPECT_EQ(MissionCliHasRejoinRecord(kKey), c.valid) << c.what;
        NetAddress address{};
        MissionCliGetRejoinAddress(&address);
        EXPECT_EQ(ExeAddrGetPort(&address), c.valid ? 9003u : 0u) << c.what;
        EXPECT_EQ(MissionCliRejoin(), c.valid) << c.what;
        Take();
    }
    uint8_t otherKey[16] = {};
    StoreRejoin(cases[0].bytes);
    EXPECT_FALSE(MissionCliHasRejoinRecord(otherKey));
    MissionCliDeleteRejoinRecord();
    EXPECT_FALSE(MissionCliHasRejoinRecord(kKey));
}

}  // namespace MsCliRejoinTest_cpp
