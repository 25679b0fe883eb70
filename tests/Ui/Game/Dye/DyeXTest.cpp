// The dye window driven through the test's own X server: two dyes dragged from a bag page
// onto the dye slots with real presses turn the preview's backdrop to their mix.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Base/Services/Color.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Event/EvtApi.h"
#include "Base/Rtl/File.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "GamePeer/GamePeer.h"
#include "Item/Cli/ItCliApi.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgChannel.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "../../UiXGameTest.h"
#include "Support/XTestInput.h"
#include "Ui/Game/Dye/Dye.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/UiIcon.h"
#include "Ui/UiStartup.h"
#include "fakes/FakeGrBackEnd.h"
#include "../../UiTest.h"

namespace DyeXTest_cpp {

namespace {

constexpr uint32_t kRed = 34270, kBlue = 34271, kGloves = 34272;

struct XRun {
    FrameId page = 0, window = 0;
};
XRun* g_run;

bool OnServer(const void*, void*) {
    return true;
}

std::string DyeXDye(uint32_t id, uint32_t colour) {
    std::string record = "words 352 " + std::to_string(id) + " 0x100 10 0 0 0 0 0 10 " + std::to_string(id) + " 1";
    for (int i = 0; i < 32; ++i)
        record += " 0";
    return record + " 1 " + std::to_string(590u << 20 | colour);
}

void OnStart(const EvtMsgHdr*, const void*) {
    UiXGameTest::StartGame(ItCliMsgRegister, OnServer);
    // The forms place the window's children.
    char16_t forms[FILE_ID_PATH_CHARS];
    FileMakeIdPath(UI_FILE_FORMS, forms);
    FrameLoadFormFile(forms);
    // Bag 3427 of six slots in bag slot 0: a red and a blue dye, gloves to dye.
    UiXGameTest::Serve("words 323 7 0;words 352 30 0x100 3 0 0 0 0 0 10 4030 1;words 318 7 1 0 3427 6 30;" +
                       DyeXDye(kRed, 4) + ";" + DyeXDye(kBlue, 2) +
                       ";words 352 34272 0x100 16 0 0 0 0 0 10 34272 1;words 317 7 34270 3427 0;" +
                       "words 317 7 34271 3427 1;words 317 7 34272 3427 2");
    g_run->page = FrameCreate(0, 0, 1, InvBagProc, nullptr, nullptr);
    FrameSetRect(g_run->page, Coord2f{20, 300}, Coord2f{211, 106});
    GmViewDyeRequest request{0, kGloves};
    g_run->window = FrameCreate(0, 0, 2, DyeProc, &request, nullptr);
    FrameSetRect(g_run->window, Coord2f{380, 0}, Coord2f{400, 600});
}

class DyeX : public UiXGameTest {
protected:
    DyeX() { m_withContent = true; }
    void SetUp() override {
        UiXGameTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        g_run = &m_run;
    }
    void TearDown() override {
        FrFormShutdown();
        UiXGameTest::TearDown();
        g_run = nullptr;
    }

    XRun m_run;
};

TEST_F(DyeX, TwoDyesDraggedOntoTheSlotsColourThePreviewsBackdrop) {
    CXGameWindow window;
    ASSERT_TRUE(window.Start("dye", 800, 600, OnStart));
    Settle();
    const FrameId preview = FrameGetChild(m_run.window, GMDYE_CHILD_PREVIEW);
    ASSERT_NE(preview, 0u);
    const uint32_t neutral = GmDollGetBackdropColour(preview);
    ASSERT_NO_FATAL_FAILURE(
        Drag(window, FrameGetChild(m_run.page, INV_BAG_CHILD_FIRST_SLOT), FrameGetChild(m_run.window, GMDYE_CHILD_DYE1)));
    const uint32_t red = GmDollGetBackdropColour(preview);
    ASSERT_NO_FATAL_FAILURE(Drag(window, FrameGetChild(m_run.page, INV_BAG_CHILD_FIRST_SLOT + 1),
                                 FrameGetChild(m_run.window, GMDYE_CHILD_DYE1 + 1)));
    GmDyeState state{};
    ASSERT_TRUE(GmDyeGetState(m_run.window, &state));
    EXPECT_EQ(state.dyes[0], kRed);
    EXPECT_EQ(state.dyes[1], kBlue);
    EXPECT_EQ(state.mix, 0x42u);
    EXPECT_EQ(neutral, 0xFF808080u);
    EXPECT_NE(red, neutral);
    // The second dye changes the backdrop to the average of the two dyes' colours.
    EXPECT_NE(GmDollGetBackdropColour(preview), red);
    uint8_t bgr[6], average[3];
    ConstColorEntryToRgb(ConstItemGetMaterialColor(4, 0), bgr);
    ConstColorEntryToRgb(ConstItemGetMaterialColor(2, 0), bgr + 3);
    ColorAverageRgb(bgr, 2, average);
    EXPECT_EQ(GmDollGetBackdropColour(preview),
              0xFF000000u | uint32_t{average[2]} << 16 | uint32_t{average[1]} << 8 | average[0]);
}

}  // namespace

}  // namespace DyeXTest_cpp
