// The weapon bar's golden picture on the OpenGL ES 3 device: four sets in a row, the second
// active (lit, full size, over its neighbours) and the others dimmed and shrunk, the first two
// holding items, each with its key glyph.
#include "../../UiGoldenFixture.h"

#include <sstream>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GamePeer/GamePeer.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Pref/PrIds.h"
#include "Ui/Game/Weapon/GmWeaponBar.h"
#include "Ui/UiIcon.h"
#include "Ui/UiOps.h"

namespace GmWeaponBarGoldenTest_cpp {

namespace {

// Item icons as item art is drawn: a shape of one colour each by item id (a disc) on a
// transparent ground, so the slot's frame shows round it.
HGrTexture GmWeaponBarGoldenIcon(uint32_t item) {
    static constexpr uint32_t kColors[3] = {0xFFE0E0E0, 0xFF909090, 0xFFB0B0B0};
    std::vector<uint32_t> pixels(16 * 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15) <= 10 * 10)
                pixels[static_cast<size_t>(y * 16 + x)] = kColors[item % 3];
    void* levels[1] = {pixels.data()};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, Coord2u{16, 16}, 1, 0);
}
const UiIconOps kGmWeaponBarGoldenIcons = {GmWeaponBarGoldenIcon, nullptr, nullptr, nullptr};

class GmWeaponBarGoldenTest : public UiGoldenFixture {
protected:
    // An item record in the test game server's syntax, taken by the item module.
    static void Play(const std::string& step) {
        std::istringstream in(step);
        uint32_t id = 0;
        in >> id;
        const MsgSendDef* def = GamePeerFindDef(false, id);
        ASSERT_NE(def, nullptr) << step;
        const std::vector<uint8_t> record = GamePeerFullRecord(*def, in);
        ASSERT_FALSE(record.empty()) << step;
        ItCliMsgDispatch(record.data(), nullptr);
    }
};

}  // namespace

TEST_F(GmWeaponBarGoldenTest, FourSetsWithTheSecondActiveMatchTheirGolden) {
    UiIconSetOps(&kGmWeaponBarGoldenIcons);
    const UiOps* before = UiGetOps();
    UiOps ops = *before;
    ops.prefFlag = [](uint32_t pref) -> uint32_t {
        return pref >= PREF_FLAG_EQUIP_SET_1 && pref < PREF_FLAG_EQUIP_SET_1 + 4;
    };
    UiSetOps(&ops);
    // A sword and a shield in set 0, an axe in set 1; set 1 active.
    for (const char* step : {"323 7 0", "352 35701 0x100 2 0 0 0 0 0 10 4001 1", "352 35702 0x100 12 0 0 0 0 0 10 4002 1",
                             "352 35703 0x100 2 0 0 0 0 0 10 4003 1", "326 7 0 35701 35702", "326 7 1 35703 0",
                             "327 7 1"})
        Play(step);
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
    ItCliReset();
    UiIconShutdown();
    FrameSetKeyRemapTable(KEYS, savedKeys);
    UiSetOps(before);
    UiIconSetOps(nullptr);
}

}  // namespace GmWeaponBarGoldenTest_cpp
