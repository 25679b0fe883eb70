// The dye window: the mixing rules, the slots' stack rule, the preview's view and backdrop,
// and the dye request, with the player's inventory seeded over the test game server.
#include "../Inventory/InvStorageTest.h"

#include "Base/Services/Color.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliCode.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Dye/Dye.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvSlot.h"

#include <string>

namespace DyeTest_cpp {

namespace {

// Each row calls the check directly, without a window, so the rules and their order can be tested
// on bare numbers.
TEST(GmDyeRules, TheFirstMatchingRuleGivesTheWarning) {
    struct Case {
        const char* what;
        // One word per slot with a colour in each nibble: 0 is an empty slot, 4 a plain dye, 0x32
        // a mixed dye of colours 2 and 3.
        uint32_t words[GMDYE_SLOTS];
        bool item;
        bool coloured;
        // Passed on only if the item counts as coloured.
        uint32_t itemColour;
        uint32_t warning;
    };
    // Mixed dyes may be combined up to four colours: 0x321 with 0x54 makes five and is refused,
    // 0x21 with 0x54 makes four and passes. A plain dye beside a mixed one is refused even at
    // three colours. One colour twice warns, while a single plain dye does not. Colours are
    // compared with the item's by how often each occurs, so 4, 2, 4 equals 0x424 but 4, 2, 2
    // differs from 0x24.
    const Case cases[] = {
        {"no item", {4, 2, 0, 0}, false, false, 0, GMDYE_WARN_NO_ITEM},
        {"no dye", {0, 0, 0, 0}, true, false, 0, GMDYE_WARN_NO_DYE},
        {"plain and mixed", {4, 0x32, 0, 0}, true, false, 0, GMDYE_WARN_CANNOT_MIX},
        {"two mixed, five colours", {0x321, 0x54, 0, 0}, true, false, 0, GMDYE_WARN_CANNOT_MIX},
        {"two mixed, four colours", {0x21, 0x54, 0, 0}, true, false, 0, GMDYE_OK},
        {"two of one colour", {4, 0, 4, 0}, true, false, 0, GMDYE_WARN_ONE_COLOUR},
        {"one mixed dye of one colour", {0x44, 0, 0, 0}, true, false, 0, GMDYE_WARN_ONE_COLOUR},
        {"one plain dye", {4, 0, 0, 0}, true, false, 0, GMDYE_OK},
        {"the item's colours again", {2, 4, 0, 0}, true, true, 0x24, GMDYE_WARN_SAME_COLOURS},
        {"the item's colours in another order", {4, 2, 4, 0}, true, true, 0x424, GMDYE_WARN_SAME_COLOURS},
        {"one colour more than the item", {4, 2, 2, 0}, true, true, 0x24, GMDYE_OK},
        {"same colours, item not coloured", {2, 4, 0, 0}, true, false, 0x24, GMDYE_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null pointer stands for an item without colours. That is why the last row passes
        // although its dyes match 0x24.
        EXPECT_EQ(GmDyeCheckMix(c.words, c.item, c.coloured ? &c.itemColour : nullptr), c.warning);
    }
}

TEST(GmDyeRules, MixesAppendNibblesLowestFirstAndHistogramsIgnoreOrder) {
    // Empty slots add nothing. From 0x32 come 2 and then 3, from the next slot 5, so the mix grows
    // from 0x2 to 0x23 to 0x235 and counts three colours.
    const uint32_t words[GMDYE_SLOTS] = {0, 0x32, 5, 0};
    uint32_t colours = 0;
    EXPECT_EQ(GmDyeMix(words, &colours), 0x235u);
    EXPECT_EQ(colours, 3u);
    // The histogram is what makes the comparison blind to order; the mix itself keeps the order of
    // the slots.
    EXPECT_EQ(GmDyeColorHistogram(0x235), GmDyeColorHistogram(0x523));
    EXPECT_NE(GmDyeColorHistogram(0x235), GmDyeColorHistogram(0x2355));
    // Two bits per colour: colour 2 twice, colour 3 once; a fourth equal nibble wraps to 0.
    EXPECT_EQ(GmDyeColorHistogram(0x232), 2u << 4 | 1u << 6);
    // The fourth 7 wraps its two-bit count from 3 to 0 without carrying into the next colour, so
    // four of one colour look the same as none.
    EXPECT_EQ(GmDyeColorHistogram(0x7777), 0u);
}

TEST(GmDyeRules, EachEquipmentSlotHasItsZoomPreset) {
    // Slots 7 and 8 share the presets 9 and 11 with slots 2 and 4. The window tests below rely on
    // 9 for the tunic and 11 for the gloves.
    const uint32_t expected[DOLL_SLOTS] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot) {
        // 99 is not among the expected presets, so an output that was never written shows up.
        uint32_t preset = 99;
        EXPECT_TRUE(GmDyeZoomPreset(slot, &preset));
        EXPECT_EQ(preset, expected[slot]) << slot;
    }
    uint32_t preset = 99;
    // The first slot past the end has to be refused and the output left as it was.
    EXPECT_FALSE(GmDyeZoomPreset(DOLL_SLOTS, &preset));
    EXPECT_EQ(preset, 99u);
}

// Opens the dye window from the game view and works it with drops and clicks. State() reads the
// window's own account while Shown() and Warning() ask its children, so a test can notice when the
// two disagree.
class DyeTest : public InvStorageTest {
protected:
    static constexpr uint32_t kDialog = 11;  // the window's row in the view's dialog table
    // Bag 3425 in bag slot 1 holds: red dye (colour 4) alone, a stack of 3 red dyes, a blue
    // dye (2), a mixed dye (2 then 4), gloves (slot 4) dyed blue and red, a tunic (slot 2).
    static constexpr uint32_t kRed = 34250, kRedStack = 34251, kBlue = 34252, kMixed = 34253;
    static constexpr uint32_t kGloves = 34254, kTunic = 34255, kBag = 34259;
    static constexpr uint32_t kRedColour = 4, kBlueColour = 2;

    // The low nibble is the dye's first colour: 0x42 is 2 and then 4. The colours share the last
    // word with 590, which sits above bit 20.
    static std::string Dye(uint32_t id, uint32_t colour, uint32_t quantity) {
        std::string record = "words 352 " + std::to_string(id) + " 0x100 10 0 0 0 0 0 10 " + std::to_string(id) +
                             " " + std::to_string(quantity);
        for (int i = 0; i < 32; ++i)
            record += " 0";
        return record + " 1 " + std::to_string(590u << 20 | colour);
    }
    // Armour carries its colours in a plain word of the record, where a dye has 0 and keeps its
    // own in the packed word at the end. The quantity is fixed at 1.
    static std::string Armour(uint32_t id, uint32_t type, uint32_t flags, uint32_t colour) {
        return "words 352 " + std::to_string(id) + " 0x100 " + std::to_string(type) + " 0 " + std::to_string(colour) +
               " 0 0 " + std::to_string(flags) + " 10 " + std::to_string(id) + " 1";
    }

    void SetUp() override {
        InvStorageTest::SetUp();
        // The bag item comes first because the 318 message after it makes container 3425 from that
        // item; the contents can be placed only then.
        std::string seed = Item(kBag, ITEM_TYPE_BAG, 1) + ";words 318 7 1 1 3425 10 " + std::to_string(kBag) + ";";
        seed += Dye(kRed, kRedColour, 1) + ";" + Dye(kRedStack, kRedColour, 3) + ";" + Dye(kBlue, kBlueColour, 1) +
                ";" + Dye(kMixed, 0x42, 1) + ";" + Armour(kGloves, 16, 0x20000000, 0x24) + ";" +
                Armour(kTunic, 7, 0, 0);
        // The position in this list becomes the slot in the bag, 0 for the red dye up to 5 for the
        // tunic. The 6 in the loop has to follow the length of the list.
        const uint32_t items[] = {kRed, kRedStack, kBlue, kMixed, kGloves, kTunic};
        for (uint32_t i = 0; i < 6; ++i)
            seed += ";words 317 7 " + std::to_string(items[i]) + " 3425 " + std::to_string(i);
        Serve(seed);
        // Drops anything sent while seeding, so that a test can expect the apply button's request
        // to be the only record.
        Sent();
    }
    // Either id may be 0, which opens the window without a dye or without an item. The result is 0
    // if no window came up, so callers check it before use.
    FrameId Open(uint32_t dye, uint32_t item) {
        GmViewDyeRequest request{dye, item};
        FrameBroadcast(UI_MSG_ITEM_DYE_REQUEST, &request, nullptr);
        Tick();
        const FrameId window = DialogGetFrame(View(), kDialog);
        if (window)
            Over(window);
        Tick();
        return window;
    }
    // If the window gives no state, the failure is noted and a zeroed state is returned; checks
    // after that compare against zeros.
    static GmDyeState State(FrameId window) {
        GmDyeState state{};
        EXPECT_TRUE(GmDyeGetState(window, &state));
        return state;
    }
    static std::vector<uint32_t> Dyes(FrameId window) {
        const GmDyeState state = State(window);
        return std::vector<uint32_t>(state.dyes, state.dyes + GMDYE_SLOTS);
    }
    // Relies on the child ids of the dye slots being consecutive, counted from the first one.
    static FrameId Slot(FrameId window, uint32_t i) {
        return FrameGetChild(window, GMDYE_CHILD_DYE1 + static_cast<int32_t>(i));
    }
    // Returns 0 for an empty slot, and also if the slot does not answer the message.
    static uint32_t Shown(FrameId slot) {
        uintptr_t item = 0;
        FrameSendMsg(slot, GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr, &item);
        return static_cast<uint32_t>(item);
    }
    // Returns the coded text, not the words a player reads, so it has to be compared with an
    // encoded id.
    static std::u16string Warning(FrameId window) {
        TArray<char16_t> text;
        FrameSendMsg(FrameGetChild(window, GMDYE_CHILD_WARNING), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // Works out the expected backdrop on its own: the first entry of each colour's material,
    // averaged. The buffer holds 12 bytes, so at most four colours may be passed.
    static uint32_t Backdrop(std::initializer_list<uint32_t> colours) {
        uint8_t bgr[12], average[3];
        uint32_t n = 0;
        for (uint32_t c : colours)
            ConstColorEntryToRgb(ConstItemGetMaterialColor(c, 0), bgr + 3 * n++);
        ColorAverageRgb(bgr, n, average);
        // The bytes are in the order blue, green, red, so the third goes highest. An average of
        // 10, 20, 30 gives 0xFF1E140A, with full alpha on top.
        return 0xFF000000u | uint32_t{average[2]} << 16 | uint32_t{average[1]} << 8 | average[0];
    }
};

TEST_F(DyeTest, OpensWithTheFirstDyeAndTheItemAndWarnsUntilTheMixCanBeApplied) {
    const FrameId window = Open(kRed, 0);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(Shown(Slot(window, 0)), kRed);
    EXPECT_EQ(State(window).warning, uint32_t{GMDYE_WARN_NO_ITEM});
    EXPECT_EQ(Warning(window), std::u16string(TextEncodeId(GMDYE_WARN_NO_ITEM)));
    // The button follows the warning: it is enabled only while the check gives GMDYE_OK.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(window, GMDYE_CHILD_APPLY)));
    // The item dropped on the preview: gloves turn the doll to preset 11, a tunic to 9.
    const FrameId preview = FrameGetChild(window, GMDYE_CHILD_PREVIEW);
    DropOn(preview, INV_DRAG_ITEM, kGloves);
    EXPECT_EQ(State(window).item, kGloves);
    EXPECT_EQ(GmDyePreviewGetPreset(preview), 11u);
    // The gloves already carry 4 and 2, but the mix is 4 alone, so the colours differ and the
    // warning goes.
    EXPECT_EQ(State(window).warning, uint32_t{GMDYE_OK});
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(window, GMDYE_CHILD_APPLY)));
    DropOn(preview, INV_DRAG_ITEM, kTunic);
    EXPECT_EQ(GmDyePreviewGetPreset(preview), 9u);
    // A dye is not an item to dye.
    DropOn(preview, INV_DRAG_ITEM, kBlue);
    // The tunic stays because a refused drop must not clear the item that was there.
    EXPECT_EQ(State(window).item, kTunic);
}

// A dye may fill no more slots than its stack has pieces. One piece moves from slot to slot, while
// a stack of 3 can fill three slots at once.
TEST_F(DyeTest, AStackFillsAsManySlotsAsItHoldsTheNewestPlacementWinning) {
    const FrameId window = Open(0, kGloves);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(State(window).warning, uint32_t{GMDYE_WARN_NO_DYE});
    DropOn(Slot(window, 0), INV_DRAG_ITEM, kRed);
    DropOn(Slot(window, 1), INV_DRAG_ITEM, kRed);  // a stack of one moves
    EXPECT_EQ(Shown(Slot(window, 0)), 0u);
    EXPECT_EQ(Shown(Slot(window, 1)), kRed);
    for (uint32_t i = 0; i < 3; ++i)
        DropOn(Slot(window, i), INV_DRAG_ITEM, kRedStack);
    EXPECT_EQ(Dyes(window), (std::vector<uint32_t>{kRedStack, kRedStack, kRedStack, 0}));
    // Using one stack three times is allowed as a placement, yet it is still one colour repeated,
    // so the mix is refused.
    EXPECT_EQ(State(window).warning, uint32_t{GMDYE_WARN_ONE_COLOUR});
    // A fourth placement of the stack takes the oldest use's place.
    DropOn(Slot(window, 3), INV_DRAG_ITEM, kRedStack);
    // Slots 0, 1 and 2 were filled; the drop on slot 3 leaves slot 2 empty, so the stack still has
    // three uses.
    EXPECT_EQ(Dyes(window), (std::vector<uint32_t>{kRedStack, kRedStack, 0, kRedStack}));
    EXPECT_EQ(Shown(Slot(window, 2)), 0u);
}

TEST_F(DyeTest, TheMixColoursTheBackdropAndGoesOutAsOneDyeRequest) {
    const FrameId window = Open(kBlue, kTunic);
    ASSERT_NE(window, 0u);
    const FrameId preview = FrameGetChild(window, GMDYE_CHILD_PREVIEW);
    EXPECT_EQ(GmDollGetBackdropColour(preview), Backdrop({kBlueColour}));
    DropOn(Slot(window, 2), INV_DRAG_ITEM, kRed);
    // The red dye lies in slot 2 and slot 1 is empty, but the gap leaves no zero nibble: 2 << 4 |
    // 4 is 0x24.
    EXPECT_EQ(State(window).mix, kBlueColour << 4 | kRedColour);
    EXPECT_EQ(GmDollGetBackdropColour(preview), Backdrop({kBlueColour, kRedColour}));
    EXPECT_NE(Backdrop({kBlueColour, kRedColour}), Backdrop({kBlueColour}));  // the mix shows
    // A mixed dye beside plain ones cannot be applied; taking a dye out of a slot by drag.
    DropOn(Slot(window, 1), INV_DRAG_ITEM, kMixed);
    EXPECT_EQ(State(window).warning, uint32_t{GMDYE_WARN_CANNOT_MIX});
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(window, GMDYE_CHILD_APPLY)));
    // The drag is played by hand, as the slot has to be looked at between press and release.
    const Coord2f at = Centre(Slot(window, 1));
    Move(at.x, at.y);
    Down(at.x, at.y);
    Tick();
    // The dye leaves the slot as soon as it is picked up, not when it is dropped.
    EXPECT_EQ(State(window).dyes[1], 0u);
    Move(5, 5);  // dropped where nothing takes it
    Up(5, 5);
    Tick();
    // Dropping it on nothing does not put it back, so only the two plain dyes remain and the mix
    // can be applied again.
    EXPECT_EQ(State(window).warning, uint32_t{GMDYE_OK});
    // Arranging dyes is local to the window; nothing goes to the server until the button is
    // clicked.
    EXPECT_TRUE(Sent().empty());
    FrameSendMsg(FrameGetChild(window, GMDYE_CHILD_APPLY), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Tick();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Guards the indexing below: message, item, count and two dye ids are five words.
    ASSERT_GE(sent[0].size(), 5u);
    EXPECT_EQ(sent[0][0], 106u);
    EXPECT_EQ(sent[0][1], kTunic);
    // The count covers filled slots only, and the ids follow in slot order: blue from slot 0, then
    // red from slot 2.
    EXPECT_EQ(sent[0][2], 2u);
    EXPECT_EQ(sent[0][3], kBlue);
    EXPECT_EQ(sent[0][4], kRed);
    // Applying also closes the window.
    EXPECT_EQ(DialogGetFrame(View(), kDialog), 0u);
}

TEST_F(DyeTest, DyesAndItemsThatLeaveTheInventoryLeaveTheWindow) {
    const FrameId window = Open(kRed, kGloves);
    ASSERT_NE(window, 0u);
    DropOn(Slot(window, 1), INV_DRAG_ITEM, kBlue);
    // Red and blue give 0x42 and the gloves have 0x24: another order, but the same colours.
    EXPECT_EQ(State(window).warning, uint32_t{GMDYE_WARN_SAME_COLOURS});  // gloves are red and blue
    // The server message takes the item out of the inventory, and the window has to let go of it
    // without any action by the player.
    Serve("words 332 7 " + std::to_string(kRed));
    Tick();
    EXPECT_EQ(Shown(Slot(window, 0)), 0u);
    // Only blue is left, so the mix is 2. That no longer equals the gloves' colours, and the
    // warning goes away.
    EXPECT_EQ(State(window).mix, kBlueColour);
    EXPECT_EQ(State(window).warning, uint32_t{GMDYE_OK});
    Serve("words 332 7 " + std::to_string(kGloves));
    Tick();
    EXPECT_EQ(State(window).item, 0u);
    // The blue dye is still in its slot; the absent item alone decides the warning.
    EXPECT_EQ(State(window).warning, uint32_t{GMDYE_WARN_NO_ITEM});
}

}  // namespace

}  // namespace DyeTest_cpp
