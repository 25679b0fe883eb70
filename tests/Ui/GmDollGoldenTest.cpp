// The character doll's golden picture on a device that refuses the backdrop's two-pass
// material: the drum is drawn with both textures in three stages of one pass, once in the
// same call as the figure and once in a pass of its own.
#include "UiGoldenFixture.h"

#include "Ui/Game/GmDoll.h"
#include "UiChFake.h"

namespace GmDollGoldenTest_cpp {

namespace {

GmDollOps g_onePassOps{};

class GmDollGoldenTest : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        UiChFakeStart();
        GmDollSetOps(nullptr);
        g_onePassOps = GmDollGetOps();
        g_onePassOps.validateMaterial = [](HGrDevice, HGrMaterial) { return false; };
        GmDollSetOps(&g_onePassOps);
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        GmDollSetOps(nullptr);
        UiChFakeStop();
        UiGoldenFixture::TearDown();
    }
};

}  // namespace

TEST_F(GmDollGoldenTest, TheOnePassBackdropMatchesItsGolden) {
    const FrameId ground = StartGround();
    const uint32_t styles[2] = {DOLL_STYLE_BACKGROUND, DOLL_STYLE_BACKGROUND | DOLL_STYLE_BACKDROP_PASS};
    const uint32_t colours[2] = {0xFF6080C0, 0xFFC08040};
    for (uint32_t i = 0; i < 2; ++i) {
        const FrameId doll = Make(ground, GmDollProc, nullptr, styles[i], {20 + 150.0f * static_cast<float>(i), 20},
                                  {130, 200});
        GmDollColour colour{colours[i], 1};
        FrameSendMsg(doll, GMDOLL_MSG_BACKDROP_COLOUR, &colour, nullptr);
        FrameSendMsg(doll, GMDOLL_MSG_APPEARANCE, reinterpret_cast<void*>(uintptr_t{0x10}), nullptr);
    }
    Settle();
    Check("Ui/GmDollOnePass", SteadyPicture());
}

}  // namespace GmDollGoldenTest_cpp
