// The start menu's golden pictures on the OpenGL ES 3 device, in an outpost with the default
// key map: the start button in the lower left opens its menu upward with the left edges
// aligned; in the upper right it opens downward with the right edges aligned, its
// background and insets mirrored both ways. Each entry shows its item's icon, its text and
// the name of its key; the separators part the groups.
#include "../GmGoldenFixture.h"

#include "Const/ConstApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Game/GmStartMenu.h"
#include "../UiTest.h"

namespace GmStartMenuGoldenTest_cpp {

namespace {

constexpr uint32_t kMap = 11, kOwn = 40;

class GmStartMenuGoldenTest : public GmGoldenFixture {};

}  // namespace

TEST_F(GmStartMenuGoldenTest, TheOpenMenuInTheLowerLeftAndTheUpperRightMatchesItsGoldens) {
    SetMap(kMap, 2);
    const FrameId ground = Enter(kMap, MISSION_MAP_OUTPOST, OwnCharacter(kOwn));
    FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
    const Coord2f size{84 / Unit(), 21 / Unit()};
    const struct {
        Coord2f at;
        const char* golden;
    } cases[] = {
        {{4, 4}, "Ui/StartMenuLowerLeft"},
        {{kWidth - 4 - size.x, kHeight - 4 - size.y}, "Ui/StartMenuUpperRight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const FrameId button = Make(ground, GmStartMenuButtonProc, nullptr, 0, c.at, size);
        Settle();
        GmStartMenuToggle(button);
        ASSERT_NE(FrameGetChild(button, START_MENU_CHILD_POPUP), 0u);
        Settle();
        Check(c.golden, SteadyPicture());
        FrameDestroy(button);
        Settle();
    }
}

// With the pad in use the button shows the glyph of the pad's start-menu button in its outer
// corner: lower left and upper right (the corner mirrored both ways).
TEST_F(GmStartMenuGoldenTest, WithThePadInUseTheButtonShowsThePadsGlyphInItsOuterCorner) {
    SetMap(kMap, 2);
    const FrameId ground = Enter(kMap, MISSION_MAP_OUTPOST, OwnCharacter(kOwn));
    FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
    UiTestEnableDefaultPadMap();
    FrameSetGamepadActive(1, 0);
    const Coord2f size{84 / Unit(), 21 / Unit()};
    const struct {
        Coord2f at;
        const char* golden;
    } cases[] = {
        {{4, 4}, "Ui/StartButtonPadLowerLeft"},
        {{kWidth - 4 - size.x, kHeight - 4 - size.y}, "Ui/StartButtonPadUpperRight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const FrameId button = Make(ground, GmStartMenuButtonProc, nullptr, 0, c.at, size);
        Settle();
        Check(c.golden, SteadyPicture());
        FrameDestroy(button);
        Settle();
    }
    FrameSetGamepadActive(0, 0);
    FrGamepadReset();
}

}  // namespace GmStartMenuGoldenTest_cpp
