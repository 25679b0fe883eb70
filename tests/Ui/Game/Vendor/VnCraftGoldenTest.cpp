// The crafting page with its formula cells and the trader's sell page with its batches,
// drawn on the OpenGL ES 3 device, against their goldens.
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
#include "Item/Cli/ItCliCode.h"
#include "Item/Cli/ItCliItem.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnTradeBuy.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/UiIcon.h"
#include "Ui/UiGoldenFixture.h"

namespace VnCraftGoldenTest_cpp {

namespace {

// Serves a fixed inventory and two formulas through the item client's message dispatcher, opens a
// vendor window, adds one service to it and compares the settled picture with a stored golden.
// Seed must run before the window gets its service, because the page is filled from the items and
// formula rows it sets up. Each test starts its log capture after seeding, so errors logged from
// then until the picture is taken fail the test.
const UiIconOps kCraftGoldenIcons = {UiGoldenIcon, nullptr, nullptr, nullptr};

// Two formulas: 2 of element 3 and 1 of element 38 with 25 gold; 4 of element 5.
const uint32_t kCraftGoldenCostA[] = {3, 2, 0, 0, 38, 1, 0, 0};
const uint32_t kCraftGoldenCostB[] = {5, 4, 0, 0};
// Each cost takes four words, with the element first and its quantity second. The last number of
// the leading group is the count of such costs, 2 for the first formula, and the second number is
// the gold.
const ConstItemFormulaRec kCraftGoldenFormulas[] = {
    {{0, 25, 0, 2}, {kCraftGoldenCostA}},
    {{0, 0, 0, 1}, {kCraftGoldenCostB}},
};
const ConstItemFormulaRec* CraftGoldenFormula(uint32_t formula) {
    // Only the two ids of this test are answered here; other formulas still come from the default
    // rows.
    return formula == 1400 || formula == 1401 ? &kCraftGoldenFormulas[formula - 1400]
                                              : UiConstRowsDefault()->formula(formula);
}

class VnCraftGoldenTest : public UiGoldenFixture {
protected:
    // The rows pointer is dropped first, while m_rows still exists, so nothing can look up through
    // a destroyed fixture.
    void TearDown() override {
        UiConstRowsSet(nullptr);
        UiIconShutdown();
        UiIconSetOps(nullptr);
        UiGoldenFixture::TearDown();
    }
    // 900 gold carried and one bag: materials 1 (element 3, 9 of them), 2 (element 38, 1)
    // and 3 (element 5, 2); offers 10 and 11 of the two formulas.
    void Seed() {
        UiIconSetOps(&kCraftGoldenIcons);
        // Copying the defaults and replacing one function leaves the other lookups as they were.
        m_rows = *UiConstRowsDefault();
        m_rows.formula = CraftGoldenFormula;
        UiConstRowsSet(&m_rows);
        // Order matters: an item is described (352) before it is put into a slot (317) or used as
        // the bag (318). The offers carry the formula id plus one, so 1401 names formula 1400.
        for (const char* step :
             {"words 323 7 0", "words 319 7 900", "words 352 20 256 5 0 0 0 0 0 10 4020 1", "words 318 7 1 2 53 8 20",
              "words 352 1 256 11 0 0 0 0 0x80000 12 4001 9", "words 352 2 256 11 0 0 0 0 0x80000 3 4002 1",
              "words 352 3 256 11 0 0 0 0 0x80000 40 4003 2", "words 317 7 1 53 0", "words 317 7 2 53 1",
              "words 317 7 3 53 2", "words 352 10 256 2 0 0 1401 1 0x80000 10 4010 1",
              "words 352 11 256 2 0 0 1402 1 0x80000 10 4011 1"})
            UiGoldenServe(step, ItCliMsgDispatch);
        const uint32_t elements[][2] = {{1, 3}, {2, 38}, {3, 5}};
        // The items must exist by now, as the result of the lookup is used unchecked. Element 3
        // gives the code word 0x25000300.
        for (const auto& [item, element] : elements)
            ItCliItemFind(item)->code = {592u << 20 | element << 8, ITEM_CODE_TERMINATOR};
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
        // The picture is taken before the log is read, so errors logged while drawing count too.
        // They are non-fatal failures, and the golden is still compared.
        const GoldenArt picture = SteadyPicture();
        for (const std::string& line : log->Take(LOG_TYPE_ERROR))
            ADD_FAILURE() << line;
        Check(golden, picture);
    }

    // A member and not a local, because the global rows point at it until TearDown.
    UiConstRows m_rows{};
};

TEST_F(VnCraftGoldenTest, TheCraftingPageWithItsFormulaCellsMatchesItsGolden) {
    Seed();
    CLogCapture log;
    const FrameId window = Window();
    const uint32_t offers[] = {10, 11};
    CharUiServiceValueList craft{{CHAR_TRANSACTION_CRAFT, 0, 0, 1}, 0, 2, offers};
    FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &craft, nullptr);
    CheckClean("Ui/VnCraft", &log);
    FrameDestroy(window);
}

TEST_F(VnCraftGoldenTest, TheTraderSellPageWithBatchesAndPricesMatchesItsGolden) {
    Seed();
    CLogCapture log;
    const FrameId window = Window();
    // A trader of materials that are not kept (kind 258), in batches of 2.
    CharUiServiceWords sell{{CHAR_TRANSACTION_TRADE_SELL, 0, 0, 1}, {258, 2, 0}};
    FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &sell, nullptr);
    const uint32_t items[] = {1, 3}, prices[] = {45, 0};
    CharUiTraderItems priced{CHAR_TRANSACTION_TRADE_SELL, 2, items, prices};
    // Sent after the service was added, so that a page is there to receive the prices.
    FrameBroadcast(UI_MSG_CHAR_TRADER_ITEMS, &priced, nullptr);
    CheckClean("Ui/VnTradeSell", &log);
    FrameDestroy(window);
}

}  // namespace

}  // namespace VnCraftGoldenTest_cpp
