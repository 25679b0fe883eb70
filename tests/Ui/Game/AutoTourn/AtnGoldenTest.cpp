// The automated tournaments window's golden picture: the parties view of a running
// tournament opened directly on its first instance, the playing parties in pairs (two pairs
// sharing their bands, then a party whose opponent names another alone) above the list of
// every party, greyed while the tournament runs.
#include "../../UiGoldenFixture.h"
#include "../../UiTestWords.h"

#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrFrame.h"
#include "GamePeer/GamePeer.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/Journal.h"
#include "Ui/Game/AutoTourn/AtnMain.h"
#include "Ui/Game/GmContext.h"

namespace AtnGoldenTest_cpp {

namespace {

class AtnGoldenTest : public UiGoldenFixture {
protected:
    void TearDown() override {
        TimeUseSystemClock();
        UiGoldenFixture::TearDown();
    }
    // A mission record as the client decodes it, from its words in the test game server's syntax.
    static void AtnGoldenPlay(uint32_t id, const std::string& words) {
        const MsgSendDef* def = GamePeerFindDef(false, id);
        ASSERT_NE(def, nullptr);
        std::istringstream in(words);
        std::vector<uint8_t> record = GamePeerFullRecord(*def, in);
        MsCliDispatch(record.data());
    }
    // A party of instance 1: active flag, name, opponent (-1 none), rating and status.
    static void AtnGoldenParty(const std::u16string& name, int32_t opponent, uint32_t rating, uint32_t status) {
        const std::string opp = std::to_string(opponent < 0 ? 0xFFFF : static_cast<uint32_t>(opponent));
        // Appended piece by piece: gcc 12 at -O3 takes the joins of temporaries for an
        // overlapping copy (-Wrestrict, a false positive).
        std::string words = "1";
        words += UiTestTextWords(name, 32);
        words += UiTestTextWords(u"", 3);
        words += ' ';
        words += opp;
        words += " 3 1 0 1 12 345 2 1 0 1 7 50 0";
        JournalWord(&words, rating);
        words += " 0";
        JournalWord(&words, status);
        AtnGoldenPlay(375, words);
    }
};

}  // namespace

TEST_F(AtnGoldenTest, ThePartiesViewInPairsMatchesItsGolden) {
    // A fixed clock: the tournament's start shows as a date.
    TimeSetRealTime(133170048000000000ull, 1000);
    TimeUseContextClock();
    GmContextCreate();
    LoadForms();
    // Tournament 3 ("Tournament", type 0, period 2) at stage 1 of 3 (running), 2 instances.
    AtnGoldenPlay(366, "");
    AtnGoldenPlay(368, "3 0 63141 100298 600 0 0 3600 2 3 4 1 6 2 0 2 0 0 0 1 0 0 1");
    AtnGoldenPlay(367, "");
    AtnGoldenParty(u"Red Guard", 1, 1520, 2);
    AtnGoldenParty(u"Blue Wolves", 0, 1490, 2);
    AtnGoldenParty(u"Grey Owls", 3, 0, 1);
    AtnGoldenParty(u"Ash Kin", 2, 1610, 1);
    AtnGoldenParty(u"Iron Vow", 0, 1200, 4);
    AtnGoldenPlay(376, "3 1 1");
    const FrameId ground = StartGround();
    const FrameId window = Make(ground, AutoTournProc, nullptr, 0, {4, 4}, {312, 232});
    FrameSendMsg(window, ATN_MSG_OPEN_TOURNAMENT, reinterpret_cast<void*>(uintptr_t{3}), nullptr);
    Settle();
    Check("Ui/AutoTournParties", SteadyPicture());
    FrameDestroy(window);
    GmContextDestroy();
}

}  // namespace AtnGoldenTest_cpp
