// The dye window with a mixed dye on an item, the stylist with its pickers and the colour
// picker with its animated selection, drawn on the OpenGL ES 3 device against their goldens.
#include "../../UiGoldenFixture.h"
#include "../../UiChFake.h"

#include <sstream>
#include <string>
#include <vector>

#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GamePeer/GamePeer.h"
#include "Item/Cli/ItCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/Dye/Dye.h"
#include "Ui/Game/HairStyle/HairStyle.h"
#include "Char/CharData.h"
#include "../../UiGameFake.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/UiIcon.h"

namespace DyeGoldenTest_cpp {

namespace {

// Only the first operation is supplied; the golden fixture's function stands in for it.
const UiIconOps kItemIcons = {UiGoldenIcon, nullptr, nullptr, nullptr};

// Builds the message that creates a dye item. The colours go into the low 20 bits of the last
// word, below 590: for 0x24 that word is 618659840 + 36 = 618659876. A colour value must stay
// under 1 << 20 or it would change the upper part.
std::string Dye(uint32_t id, uint32_t colour) {
    std::string record = "words 352 " + std::to_string(id) + " 256 10 0 0 0 0 0 10 " + std::to_string(id) + " 1";
    for (int i = 0; i < 32; ++i)
        record += " 0";
    return record + " 1 " + std::to_string(590u << 20 | colour);
}

class DyeGoldenTest : public UiGoldenFixture {};

TEST_F(DyeGoldenTest, TheDyeWindowWithAMixMatchesItsGolden) {
    UiChFakeStart();
    UiIconSetOps(&kItemIcons);
    // The order counts: both items exist, and 3426 has been named by the 318 message, before the
    // 317 messages put the items into it.
    for (const std::string& step :
         {std::string("words 323 7 0"), Dye(34260, 0x24),
          std::string("words 352 34262 256 16 0 0 0 0 0 10 34262 1"), std::string("words 318 7 1 0 3426 6 0"),
          std::string("words 317 7 34260 3426 0"),
          std::string("words 317 7 34262 3426 2")})
        UiGoldenServe(step, ItCliMsgDispatch);
    LoadForms();
    // Capturing starts before the window is made, so errors from its creation count as well as
    // those from drawing.
    CLogCapture log;
    const FrameId ground = StartGround();
    GmViewDyeRequest request{34260, 34262};
    const FrameId window = Make(ground, DyeProc, &request, 0, {4, 4}, {312, 232});
    FrameAddClass(window, UiCtlDlgProc, UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE);
    Settle();
    GmDyeState state{};
    ASSERT_TRUE(GmDyeGetState(window, &state));
    // The dye's word is 0x24 and the mix appends its nibbles lowest first: 4, then 2, which gives
    // 0x42. Checked ahead of the picture, so wrong data shows up as such and not just as a
    // differing image.
    EXPECT_EQ(state.mix, 0x42u);
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmDye", picture);
    // The window goes before the forms, icons and fakes that it draws from.
    FrameDestroy(window);
    FrFormShutdown();
    UiIconShutdown();
    UiIconSetOps(nullptr);
    UiChFakeStop();
}

TEST_F(DyeGoldenTest, TheStylistWithItsPickersMatchesItsGolden) {
    UiChFakeStart();
    UiGameFakeStart();
    g_gameWorld.hasComposite = true;
    // Each part is packed into its own place and the results are joined, so one word carries
    // profession, hair style and face together.
    g_gameWorld.equipment.appearance = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 3) |
                                       CharDataAppearancePack(CHAR_APPEARANCE_HAIR_STYLE, 2) |
                                       CharDataAppearancePack(CHAR_APPEARANCE_FACE, 1);
    LoadForms();
    CLogCapture log;
    const FrameId ground = StartGround();
    const FrameId window = Make(ground, HairStyleProc, nullptr, 0, {4, 4}, {312, 232});
    FrameAddClass(window, UiCtlDlgProc, UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE);
    // The heads fade in over a second.
    for (int i = 0; i < 30; ++i)
        Tick();
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmHairStyle", picture);
    // Taken down from the window outwards; the game fake, started last, stops first.
    FrameDestroy(window);
    FrFormShutdown();
    UiGameFakeStop();
    UiChFakeStop();
}

TEST_F(DyeGoldenTest, TheColourPickerWithItsAnimatedSelectionMatchesItsGolden) {
    // Static, so the pointer in the parameter stays good for as long as the picker may read it.
    // The first entry is 9, the others are their index plus one.
    static constexpr uint32_t kColors[8] = {9, 2, 3, 4, 5, 6, 7, 8};
    const FrameId ground = StartGround();
    const GmCtlColorPickParam param{kColors, 0, 0, 8, 2, 5};
    Make(ground, GmCtlColorPickProc, &param, 0, {40, 40}, {240, 120});
    Settle();
    Check("Ui/GmCtlColorPickSelection", SteadyPicture());
}

}  // namespace

}  // namespace DyeGoldenTest_cpp
