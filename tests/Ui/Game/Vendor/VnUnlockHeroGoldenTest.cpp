// The merchant's hero unlock page drawn on the OpenGL ES 3 device, against its golden: the
// points, the offered heroes with their costs (one already unlocked, one too dear), and the
// selected hero's model, name, profession and description above the list.
#include <string>

#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnRewardPoints.h"
#include "Ui/UiChFake.h"
#include "Ui/UiGoldenFixture.h"

namespace VnUnlockHeroGoldenTest_cpp {

namespace {

class VnUnlockHeroGoldenTest : public UiGoldenFixture {
protected:
    void TearDown() override {
        const uint32_t none[15] = {};
        CharCliStatSetAll(none);
        UiGoldenFixture::TearDown();
    }
};

// An offer as the character client passes it on: {hero, profession, two model words}, unlocked or not.
CharHeroData VnUnlockHeroGoldenOffer(uint32_t hero, uint32_t profession, bool unlocked) {
    CharHeroData data{};
    data.hero = hero;
    data.value[0] = profession;
    data.value[2] = 0x200;
    data.value[3] = 0x100;
    data.flags = unlocked ? CHAR_HERO_FLAG_OFFERED : 0;
    return data;
}

TEST_F(VnUnlockHeroGoldenTest, TheHeroPageWithItsModelMatchesItsGolden) {
    uint32_t stats[15] = {};
    stats[VN_REWARD_POINTS_STAT] = 5000;
    CharCliStatSetAll(stats);
    UiChFakeStart();
    CLogCapture log;
    const FrameId ground = StartGround();
    // Without the dialog's title and border: the page needs the height.
    const FrameId window = Make(ground, VendorProc, nullptr, 0, {4, 4}, {312, 232});
    CharUiServiceHead unlock{CHAR_TRANSACTION_UNLOCK_HERO, 0, 0, 1};
    FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &unlock, nullptr);
    // Hero 3 (3000 points, selected first), hero 5 already unlocked, hero 14 (6000: too dear).
    const CharHeroData heroes[3] = {VnUnlockHeroGoldenOffer(3, 1, false), VnUnlockHeroGoldenOffer(5, 2, true),
                                    VnUnlockHeroGoldenOffer(14, 3, false)};
    const CharUiOfferedHeroes offer{heroes, 3, 0};
    FrameBroadcast(UI_MSG_HEROES_OFFERED, const_cast<CharUiOfferedHeroes*>(&offer), nullptr);
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        if (line.rfind("VnUnlock", 0) == 0)
            ADD_FAILURE() << line;
    Check("Ui/VnUnlockHero", picture);
    FrameDestroy(window);
    UiChFakeStop();
}

}  // namespace

}  // namespace VnUnlockHeroGoldenTest_cpp
