// The merchant's buy and sell pages drawn on the OpenGL ES 3 device, against their goldens.
#include <sstream>
#include <string>
#include <vector>

#include "Char/Cli/ChCliList.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Frame/FrApi.h"
#include "GamePeer/GamePeer.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/UiIcon.h"
#include "Ui/UiGoldenFixture.h"

namespace VnGoldenTest_cpp {

namespace {

// Serves a small inventory through the item client's message dispatcher, adds a buy or a sell
// service to a vendor window and compares the settled picture with a stored golden. Seed comes
// before the window, since the pages draw the items it has served. The log capture starts after
// seeding, so errors from opening and drawing a page fail the test.
const UiIconOps kItemIcons = {UiGoldenIcon, nullptr, nullptr, nullptr};

class VnGoldenTest : public UiGoldenFixture {
protected:
    void TearDown() override {
        UiIconShutdown();
        UiIconSetOps(nullptr);
        UiGoldenFixture::TearDown();
    }
    // 900 gold carried; a stack of 7, a stacking item and a single one of values 12, 3 and 40.
    void Seed() {
        // The icon functions are set before any item is served, so that every icon comes from the
        // fixture's own drawing.
        UiIconSetOps(&kItemIcons);
        // Items are described (352) before they are placed: 20 becomes the bag through message
        // 318, and 1 to 3 go into its slots 0 to 2.
        for (const char* step : {"words 323 7 0", "words 319 7 900", "words 352 20 256 5 0 0 0 0 0 10 4020 1",
                                 "words 318 7 1 2 53 8 20", "words 352 1 256 2 0 0 0 0 0x80000 12 4001 7",
                                 "words 352 2 256 2 0 0 0 0 0x80000 3 4002 1", "words 352 3 256 2 0 0 0 0 0 40 4003 1",
                                 "words 317 7 1 53 0", "words 317 7 2 53 1", "words 317 7 3 53 2"})
            UiGoldenServe(step, ItCliMsgDispatch);
        PrefSetFlag(PREF_FLAG_VENDOR_BAG_2, 1);
    }
    FrameId Window() {
        const FrameId ground = StartGround();
        const FrameId window = Make(ground, VendorProc, nullptr, 0, {4, 4}, {312, 232});
        FrameAddClass(window, UiCtlDlgProc, UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE);
        return window;
    }
    void CheckClean(const char* golden, CLogCapture* log) {
        Settle();
        // Taken before the log is read, so that errors logged while drawing are reported as well.
        const GoldenArt picture = SteadyPicture();
        for (const std::string& line : log->Take(LOG_TYPE_ERROR))
            ADD_FAILURE() << line;
        Check(golden, picture);
    }
};

TEST_F(VnGoldenTest, TheBuyPageWithItsGoodsAndTheChosenOnesDetailMatchesItsGolden) {
    Seed();
    CLogCapture log;
    const FrameId window = Window();
    const uint32_t goods[] = {1, 2, 3};
    // The goods are named by id, so each must be an item that Seed has already served.
    CharUiServiceValueList buy{{CHAR_TRANSACTION_BUY, 0, 0, 1}, 0x3F800000, 3, goods};
    FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &buy, nullptr);
    CheckClean("Ui/VnBuy", &log);
    FrameDestroy(window);
}

TEST_F(VnGoldenTest, TheSellPageWithThePlayersBagMatchesItsGolden) {
    Seed();
    CLogCapture log;
    const FrameId window = Window();
    // Unlike the buy service this one brings no list of items; what the page offers comes from the
    // bag filled by Seed.
    CharUiServiceWords sell{{CHAR_TRANSACTION_SELL, 0, 0, 1}, {}};
    FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &sell, nullptr);
    CheckClean("Ui/VnSell", &log);
    FrameDestroy(window);
}

}  // namespace

}  // namespace VnGoldenTest_cpp
