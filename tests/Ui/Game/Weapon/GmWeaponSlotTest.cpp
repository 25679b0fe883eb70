// The weapon slots and the weapon-set icon: key glyphs, the layers and tooltips of a set's
// items, dropped weapons, the hit area shrinking with the scale, and the icon's model and
// shared texture without any bar.
#include "GmWeaponTest.h"

#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMatrix.h"
#include "Item/Cli/ItCliApi.h"

namespace GmWeaponSlotTest_cpp {

namespace {

constexpr uint32_t kWeaponSetAction = 129;

TEST(GmWeaponSlotGlyphTest, KeysMapToTheirAtlasCellsAndEveryOtherKeyToTheBlankOne) {
    struct Case {
        uint32_t key, cell;
    };
    const Case cases[] = {{49, 0},  {57, 8},  {96, 0},  {104, 8}, {48, 9},  {95, 9},  {32, 10},
                          {43, 21}, {44, 24}, {31, 24}, {58, 24}, {105, 24}, {117, 24}, {0, 24}};
    for (const Case& c : cases)
        EXPECT_EQ(GmWeaponSlotGlyphCell(c.key), c.cell) << c.key;
}

TEST(GmWeaponSlotHitTest, OnlyTheDrawnCentredSquareTakesTheMouse) {
    struct Case {
        float x, y, layoutScale, scale;
        bool inside;
    };
    const Case cases[] = {
        {26, 26, 1, 0.75f, true},   {3, 3, 1, 0.75f, false},   // a corner of a shrunk slot misses
        {3, 3, 1, 1, true},         {6.5f, 20, 1, 0.75f, false},  // the edge itself is out
        {7, 45, 1, 0.75f, true},    {52, 26, 1, 1, false},
        {10, 10, 2, 0.75f, false},  {14, 90, 2, 0.75f, true},     // a slot twice the size
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmWeaponSlotHitTest(c.x, c.y, c.layoutScale, c.scale), c.inside)
            << c.x << ", " << c.y << " at " << c.layoutScale << " / " << c.scale;
}

class GmWeaponSlotTest : public GmWeaponTest {
protected:
    // The glyph atlas cell a slot's model shows, read back from its glyph transform.
    static int GlyphCell(FrameId slot) {
        const auto& models = Models(slot, GM_WEAPON_SLOT_CONTENT_LAYER);
        if (models.empty())
            return -1;
        uint32_t count = 0;
        const GrMatrix* slots = nullptr;
        IGrModelGetTexTransform(IGrModelFromHandle(models[0]), &count, &slots);
        if (count < 3)
            return -1;
        const auto cellOf = [](float t) { return static_cast<int>(std::lround(t / 0.1875f - 0.0390625f)); };
        return cellOf(slots[2].m[0][3]) + 5 * cellOf(slots[2].m[1][3]);
    }
    void Drop(FrameId slot, uint32_t kind, uint32_t item, uint32_t msgId, uint32_t* accepted = nullptr) {
        const uint32_t words[2] = {kind, item};
        FrameDropMsg drop{10, 10, kind, words, accepted, 0, 0};
        FrMsgSend(FrameFromId(slot), msgId, &drop, nullptr);
        Tick();
    }
};

TEST_F(GmWeaponSlotTest, TheKeyGlyphFollowsTheBindingAndIsBlankWithoutOneOrWithTheGamepad) {
    // Only the test's own bindings: "2" selects the second set.
    uint32_t table[KEYS];
    for (uint32_t key = 0; key < KEYS; ++key)
        table[key] = key;
    FrameSetKeyRemapTable(KEYS, table);
    Bind(50, kWeaponSetAction + 1);
    MakeBar(0b0111);
    EXPECT_EQ(GlyphCell(SlotOf(1)), 1);
    EXPECT_EQ(GlyphCell(SlotOf(0)), 24);  // nothing bound
    // A new binding reaches the slots through the remap notice.
    Bind(35, kWeaponSetAction);
    Tick();
    EXPECT_EQ(GlyphCell(SlotOf(0)), 13);
    // The gamepad shows no key glyphs.
    FrameGamepadEnable();
    FrameSetGamepadActive(1, 0);
    Tick();
    const int withPad = GlyphCell(SlotOf(1));
    FrameSetGamepadActive(0, 0);
    FrameSetGamepadEnabled(false);
    Tick();
    EXPECT_EQ(withPad, 24);
    EXPECT_EQ(GlyphCell(SlotOf(1)), 1);
}

TEST_F(GmWeaponSlotTest, ASetsItemsGiveItsLayersAndTooltip) {
    Serve("words 326 7 3 0 34202");  // the fourth set holds only an off-hand item
    struct Case {
        uint32_t set;
        uint32_t layers;
        bool tip;
    };
    const Case cases[] = {{0, 4, true}, {1, 3, true}, {2, 2, false}, {3, 3, true}};
    MakeBar(0b1111);
    GmWeaponSlotAcquireBackground();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        uint32_t a = 0, b = 0;
        ItemCliGetWeaponSet(c.set, &a, &b);
        GmWeaponSlotLayer layers[GM_WEAPON_SLOT_MAX_LAYERS];
        const uint32_t count = GmWeaponSlotGetLayers(a, b, layers);
        EXPECT_EQ(count, c.layers);
        // The background's halves first (the lit one blended), the icons over them.
        EXPECT_EQ(layers[0].texture, GmWeaponSlotGetBackground());
        EXPECT_EQ(layers[1].texture, GmWeaponSlotGetBackground());
        EXPECT_EQ(layers[1].flags, 0x99au);
        for (uint32_t i = 2; i < count; ++i) {
            EXPECT_EQ(layers[i].transform, 3);
            HandleClose(layers[i].texture);
        }
        EXPECT_EQ(FrameHasTip(SlotOf(c.set)), c.tip);
    }
    GmWeaponSlotReleaseBackground();
    // The items of a set change: its slot's tooltip follows.
    Serve("words 326 7 3 0 0");
    EXPECT_FALSE(FrameHasTip(SlotOf(3)));
}

TEST_F(GmWeaponSlotTest, ADroppedWeaponSelectsItsSetThenIsEquippedUnlessTheBarIsWaiting) {
    Serve("words 327 7 0");
    MakeBar(0b0111);
    // Only weapons and off-hand items are taken.
    struct Over {
        uint32_t kind, item, answer;
    };
    const Over overs[] = {{5, kSword, 6}, {5, kShield, 6}, {5, kHelm, 0}, {3, kSword, 0}};
    for (const Over& o : overs) {
        uint32_t accepted = 0;
        Drop(SlotOf(1), o.kind, o.item, FRAME_MSG_DRAG_OVER, &accepted);
        EXPECT_EQ(accepted, o.answer) << o.item;
    }
    Drop(SlotOf(1), 5, kHelm, FRAME_MSG_DROP);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{}));

    // On the current set: equipped at once.
    Drop(SlotOf(0), 5, kAxe, FRAME_MSG_DROP);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{48}));
    // On another set: the set is asked for first.
    Drop(SlotOf(1), 5, kSword, FRAME_MSG_DROP);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{50, 48}));
    // While that request is out, a drop on a third set selects and equips nothing.
    Drop(SlotOf(2), 5, kSword, FRAME_MSG_DROP);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
}

TEST_F(GmWeaponSlotTest, TheCornerOfAShrunkSlotIsNotItsAndAPressSelectsItsSet) {
    Serve("words 327 7 0");
    MakeBar(0b1111);  // 200 x 52: cells of 52 (layout scale 1)
    Run(0.3f);
    // The hit test the pointer makes, in the slot's own units.
    const auto inside = [](FrameId slot, float x, float y) {
        uint32_t hit = 99;
        FrameHitTestMsg test{x, y, 52, 52, &hit};
        FrMsgSend(FrameFromId(slot), FRAME_MSG_HIT_TEST_DETAIL, &test, nullptr);
        return hit;
    };
    EXPECT_EQ(inside(SlotOf(3), 49, 49), 0u);  // shrunk to 0.75: its corner is not its own
    EXPECT_EQ(inside(SlotOf(3), 40, 40), 1u);
    EXPECT_EQ(inside(SlotOf(0), 49, 49), 1u);  // the active one is whole
    FrameMouseMsg press{0, 0, 40, 40, 1, 1, 0};
    FrMsgSend(FrameFromId(SlotOf(3)), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    press.button = 1;  // another button selects nothing
    FrMsgSend(FrameFromId(SlotOf(2)), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    Tick();
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{50, 3}}));
}

TEST_F(GmWeaponSlotTest, AnIconWithoutAnyBarHoldsTheBackgroundItselfAndRebuildsWhenResized) {
    FrameDestroy(ViewChild(125));  // the view's own bar
    Tick();
    EXPECT_EQ(GmWeaponSlotGetBackground(), nullptr);
    const FrameId icon = Make(GmWeaponSetIconProc, nullptr, 0, {10, 10}, {52, 52});
    Tick();
    EXPECT_NE(GmWeaponSlotGetBackground(), nullptr);
    ASSERT_EQ(Models(icon, GM_WEAPON_SLOT_CONTENT_LAYER).size(), 1u);
    EXPECT_EQ(IGrModelGetSubmodel(IGrModelFromHandle(Models(icon, GM_WEAPON_SLOT_CONTENT_LAYER)[0]), 0)->colour,
              0xFFFFFFFFu);

    FrameSetRect(icon, {10, 10}, {80, 60});
    Tick();
    ASSERT_EQ(Models(icon, GM_WEAPON_SLOT_CONTENT_LAYER).size(), 1u);
    // Made for the new size: 0.9 of the smaller side over the 52 units of the quad.
    const GrMatrix* world = IGrModelGetWorldMatrix(IGrModelFromHandle(Models(icon, GM_WEAPON_SLOT_CONTENT_LAYER)[0]), 0);
    ASSERT_NE(world, nullptr);
    EXPECT_NEAR(world->m[0][0], 0.9f * 60 / 52, 1e-5);

    FrameDestroy(icon);
    Tick();
    EXPECT_EQ(GmWeaponSlotGetBackground(), nullptr);
}

}  // namespace

}  // namespace GmWeaponSlotTest_cpp
