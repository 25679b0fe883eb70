// The mission channel's forwarding rows and small state messages: player flags, the
// character creation messages, values passed to the interface or a neighbour only
// within their range, the district instance and the map summary value.
#include <gtest/gtest.h>

#include "Mission/MsCliTestSupport.h"

namespace MsCliChannelTest_cpp {

using Lines = std::vector<std::string>;

TEST_F(MsCliTest, ForwardingRowsReachTheInterfaceOrTheirNeighbour) {
    struct Case {
        std::vector<uint32_t> record;
        Lines heard;
    };
    const Case cases[] = {
        {{393}, {"send 138", "ui create-ready"}},
        {{394, 31}, {"ui 149 31"}},
        {{395, 4}, {"ui 151 4"}},
        {{403, 2}, {"ui 403 0 1"}},
        {{403, 1}, {"ui 403 0 0"}},
        {{425, 0}, {"fireworks 0"}},
        {{425, 2}, {"fireworks 2"}},
        {{425, 3}, {}},
        {{410, 22}, {"music 22"}},
        {{410, 23}, {}},
        {{431, 12}, {"ui district 12"}},
        {{432, 7, 1, 9}, {"ui summary 7 1 9"}},
        {{389}, {}},
        {{365, 7}, {"ui player-flags"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Recv(c.record)) << c.record[0];
        EXPECT_EQ(Take(), c.heard) << c.record[0];
    }
    EXPECT_EQ(MissionCliGetDistrictInstance(), 12);
    EXPECT_TRUE(MissionCliIsPrivileged());
    EXPECT_TRUE(MissionCliIsGameMaster());
    // 365 keeps the connection and observer flags and replaces the server's three.
    Travel(kMapKind1);
    ASSERT_TRUE(Recv({365, 2}));
    EXPECT_EQ(MissionCliGetPlayerFlags(), PLAYER_FLAG_CONNECTED | MS_PLAYER_FLAG_PRIVILEGED);
    ASSERT_TRUE(Recv({426, 0xABCD}));
    EXPECT_EQ(MissionCliGetMapSummaryValue(), 0xABCDu);
    // The game frame's texts are cut to their areas.
    MissionCliSetCharacterName(u"AVeryLongCharacterNameIndeed");
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"AVeryLongCharacterN");
    const std::u16string text(80, u'x');
    MissionCliSetText(text.c_str());
    EXPECT_EQ(std::u16string(MissionCliGetText()).size(), 63u);
}

TEST_F(MsCliTest, TheCharacterRequestCarriesTheNameAndTwoValues) {
    MissionCliSendCharacter(u"Ab", 5, 6);
    // The id, 20 UTF-16 units (A=0x41, b=0x62), then the two values.
    Lines expected{"send 139 6422593 0 0 0 0 0 0 0 0 0 5 6"};
    EXPECT_EQ(Take(), expected);
}

}  // namespace MsCliChannelTest_cpp
