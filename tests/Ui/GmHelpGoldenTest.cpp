// Help in game on the OpenGL ES 3 device: the gamepad input guide (the game map's guide in
// the screen's left half with the first modifier held, its five rows each with the button's
// glyph on the left and its text), the help guide (its fixed links, a closed group of places
// visited and an open group of skills seen) and a hint with its picture on the left.
#include "UiGoldenFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Base/Rtl/Product.h"
#include "Base/Services/Settings.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Help/GmHint.h"
#include "Ui/Game/Help/GmInputGuide.h"
#include "Ui/Game/Help/HelpGuide.h"
#include "Ui/UiInput.h"

namespace GmHelpGoldenTest_cpp {

namespace {

class GmHelpGoldenTest : public UiGoldenFixture {
protected:
    void TearDown() override {
        FrGamepadReset();
        UiInputShutdown();
        UiGoldenFixture::TearDown();
    }
};

}  // namespace

TEST_F(GmHelpGoldenTest, TheInputGuideWithAModifierHeldMatchesItsGolden) {
    constexpr uint32_t kGmHelpGoldenModKey = 0x300;
    const FrameId ground = StartGround();
    FrameGamepadEnable();
    const uint32_t modifierKeys[3] = {0, kGmHelpGoldenModKey, kGmHelpGoldenModKey + 1};
    FrameGamepadSetModifierKeys(modifierKeys, 3);
    FrameSetGamepadActive(1, 0);
    ASSERT_TRUE(FrGamepadOnModifierKeyDown(kGmHelpGoldenModKey));
    const FrameId guide = Make(ground, GmInputGuideProc, nullptr, 0, {8, 6}, {175, 228});
    Settle();
    Check("Ui/GmInputGuide", SteadyPicture());
    FrameDestroy(guide);
}

// The deployment names a wiki and a main site: every fixed link but the help centre's has a
// page. The outpost and the explorable area of map 11 were visited, two skills seen.
TEST_F(GmHelpGoldenTest, TheHelpGuideWithAClosedAndAnOpenGroupMatchesItsGolden) {
    CTempFolder settings;
    setenv("XDG_CONFIG_HOME", settings.Sys().c_str(), 1);
    std::filesystem::create_directories(settings.SysSub(U8(ProductGetName())));
    std::ofstream(settings.SysSub(U8(ProductGetName()) + "/Settings.ini"), std::ios::binary)
        << "[Web]\nWiki=https://wiki.example.test\nMainSite=https://www.example.test\n";
    SettingsReload();
    LoadForms();  // the group headers' layout: the expand box left of the name
    GmContextCreate();
    GmHelpGuideNoteMission(11, 0);
    GmHelpGuideNoteMission(11, 1);
    GmHelpGuideNoteSkill(3361);
    GmHelpGuideNoteSkill(3360);
    const FrameId ground = StartGround();
    const FrameId guide = Make(ground, HelpGuideProc, nullptr, 0, {8, 8}, {230, 224});
    Settle();
    const FrameId page =
        FrameGetChild(FrameGetChild(FrameGetChild(guide, HELP_GUIDE_CHILD_VIEW), CTL_VIEW_CHILD_PAGE), 0);
    const FrameId places = FrameGetChild(FrameGetChild(page, HELP_GUIDE_PAGE_GROUPS), HELP_ENTRY_GROUP_MISSIONS);
    const FrameId header = FrameGetChild(places, HELP_GUIDE_GROUP_HEADER);
    FrameSendMsg(FrameGetChild(header, UI_GROUP_HEADER_CHILD_BUTTON), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Settle();
    Check("Ui/GmHelpGuide", SteadyPicture());
    // The group's open state is the process's: opened again for the tests after this one.
    FrameSendMsg(FrameGetChild(header, UI_GROUP_HEADER_CHILD_BUTTON), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    FrameDestroy(guide);
    GmContextDestroy();
    unsetenv("XDG_CONFIG_HOME");
    SettingsReload();
}

// A hint in the screen's left half, started and fully faded in: its picture (the loading
// landscape) on the left and its text beside it, on the plain look.
TEST_F(GmHelpGoldenTest, AHintWithAPictureMatchesItsGolden) {
    const FrameId ground = StartGround();
    const std::u16string text = TextEncodeId(17);
    const GmHintCreate create{0, text.c_str(), nullptr, nullptr, 134761, 0, 0, 60000, 1};
    const FrameId hint = Make(ground, GmHintProc, &create, 0, {16, 60}, {260, 120});
    FrameSendMsg(hint, GM_HINT_MSG_START, nullptr, nullptr);
    Settle();
    Check("Ui/GmHint", SteadyPicture());
    FrameDestroy(hint);
}

}  // namespace GmHelpGoldenTest_cpp
