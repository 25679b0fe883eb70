// The merchant's component unlock page drawn on the OpenGL ES 3 device, against its golden:
// the points, the item-type buttons, the offers by group, the chosen one's detail and cost,
// and the allowance summary.
#include <sstream>
#include <string>
#include <vector>

#include "Char/Cli/AcctCliApi.h"
#include "Char/Cli/AcctCliContext.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "GamePeer/GamePeer.h"
#include "Item/Cli/ItCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnUnlockItem.h"
#include "Ui/UiGoldenFixture.h"
#include "Ui/UiIcon.h"

namespace VnUnlockGoldenTest_cpp {

namespace {

// A component with its unlock cost, the item type it upgrades and its profession.
void Component(uint32_t id, uint32_t cost, uint32_t target, uint32_t profession) {
    std::string step = "words 352 " + std::to_string(id) + " 256 8 0 0 0 0 0 10 " + std::to_string(4000 + id) + " 1";
    for (int i = 0; i < 32; ++i)  // the record's name area
        step += " 0";
    step += " 2 " + std::to_string(614u << 20 | cost) + " " + std::to_string(603u << 20 | target << 8);
    UiGoldenServe(step, ItCliMsgDispatch);
    UiGoldenServe("words 345 " + std::to_string(id) + " " + std::to_string(profession), ItCliMsgDispatch);
}

class VnUnlockGoldenTest : public UiGoldenFixture {
protected:
    void TearDown() override {
        AccountCliReset();
        const uint32_t none[15] = {};
        CharCliStatSetAll(none);
        UiIconShutdown();
        UiGoldenFixture::TearDown();
    }
};

TEST_F(VnUnlockGoldenTest, TheComponentPageWithItsOffersSummaryAndChosenCostMatchesItsGolden) {
    Component(34110, 0, 27, 11);
    Component(34111, 800, 27, 11);
    Component(34112, 400, 0, 2);
    uint32_t stats[15] = {};
    stats[11] = 1500;
    CharCliStatSetAll(stats);
    AcctCliFeatureSet(AcctCliContextGet(), 4, 1, 0);
    AcctCliFeatureSet(AcctCliContextGet(), 5, 2, 0);
    CLogCapture log;
    const FrameId ground = StartGround();
    // Without the dialog's title and border: the page needs the height.
    const FrameId window = Make(ground, VendorProc, nullptr, 0, {4, 4}, {312, 232});
    CharUiServiceHead unlock{CHAR_TRANSACTION_UNLOCK_ITEM, 0, 0, 1};
    FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &unlock, nullptr);
    const uint32_t offers[] = {34110, 34111, 34112};
    CharUiUnlockItems items{CHAR_TRANSACTION_UNLOCK_ITEM, 3, offers};
    FrameBroadcast(UI_MSG_CHAR_UNLOCK_ITEMS, &items, nullptr);
    uintptr_t page = 0;
    FrameSendMsg(FrameGetChild(window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
    ASSERT_NE(page, 0u);
    const FrameId groups = CtlViewGetPage(FrameGetChild(static_cast<FrameId>(page), VN_UNLOCK_ITEM_CHILD_GROUPS));
    const FrameId shared = CtlFrameListGetItemFrameId(groups, VN_UNLOCK_GROUP_SHARED);
    FrameSendMsg(FrameGetChild(shared, VN_UNLOCK_GROUP_CHILD_LIST), CTL_FRAMELIST_MSG_SET_SELECTION,
                 reinterpret_cast<void*>(uintptr_t{34111}), nullptr);
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        if (line.rfind("VnUnlock", 0) == 0)
            ADD_FAILURE() << line;
    Check("Ui/VnUnlockItem", picture);
    FrameDestroy(window);
}

}  // namespace

}  // namespace VnUnlockGoldenTest_cpp
