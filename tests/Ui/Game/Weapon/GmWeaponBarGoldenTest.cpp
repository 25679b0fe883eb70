// The weapon bar's golden picture on the OpenGL ES 3 device: four sets in a row, the second
// active (lit, full size, over its neighbours) and the others dimmed and shrunk, the first two
// holding items, each with its key glyph.
#include "GmWeaponGolden.h"

#include "Engine/Frame/FrApi.h"
#include "Engine/Event/EvtOs.h"
#include "Ui/Game/Weapon/GmWeaponBar.h"

namespace GmWeaponBarGoldenTest_cpp {

namespace {

class GmWeaponBarGoldenTest : public GmWeaponGoldenFixture {};

}  // namespace

TEST_F(GmWeaponBarGoldenTest, FourSetsWithTheSecondActiveMatchTheirGolden) {
    const FrameId ground = StartGround();
    // Only the set keys are bound: 1 to 4 (the frame system's start-up set the table).
    uint32_t savedKeys[KEYS];
    FrameGetKeyRemapTable(KEYS, savedKeys);
    uint32_t keys[KEYS];
    for (uint32_t key = 0; key < KEYS; ++key)
        keys[key] = key;
    for (uint32_t set = 0; set < 4; ++set)
        keys[49 + set] = 129 + set;  // key "1" + set acts as the set's key action
    FrameSetKeyRemapTable(KEYS, keys);
    const FrameId bar = Make(ground, GmWeaponBarProc, nullptr, 0, {40, 90}, {240, 60});
    // The scale animation runs out.
    for (int i = 0; i < 4; ++i)
        Tick();
    Settle();
    Check("Ui/GmWeaponBar", SteadyPicture());
    FrameDestroy(bar);
    FrameSetKeyRemapTable(KEYS, savedKeys);
}

}  // namespace GmWeaponBarGoldenTest_cpp
