// The gamepad input guide's golden picture on the OpenGL ES 3 device: the game map's guide
// in the screen's left half with the first modifier held, its five rows each with the
// button's glyph on the left (the interface's own strings have no texts for the rows yet).
#include "UiGoldenFixture.h"

#include "Engine/Frame/FrFrame.h"
#include "Ui/Game/Help/GmInputGuide.h"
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

}  // namespace GmHelpGoldenTest_cpp
