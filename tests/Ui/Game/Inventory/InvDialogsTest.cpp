// The equipment-set, upgrade confirmation and auxiliary bag windows, opened as the game view
// opens them.
#include "InvStorageTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmViewDialog.h"
#include "Pref/PrApi.h"
#include "Ui/Game/Inventory/InvAggregate.h"
#include "Ui/Game/Inventory/InvAux.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvEquipSet.h"
#include "Ui/Game/Inventory/InvUpgrade.h"
#include "Ui/UiOps.h"

namespace InvDialogsTest_cpp {

namespace {

// The windows' rows in the view's dialog table.
constexpr uint32_t kDlgAux = 20, kDlgUpgrade = 22;

// Drives each window as a player and server would: Open shows it through the view's dialog switch,
// clicks, drags or served words act on it, and the tests compare child frames, preference flags
// and the words sent to the server. Sent and SentIds empty the record they return, so each
// expectation covers only the traffic since the last call. The derived fixtures rely on that too:
// they serve extra bags on top of the base inventory and end SetUp with Sent(), so a test starts
// from an empty record.
class InvDialogsTest : public InvStorageTest {
protected:
    // Yields 0 when the view has no frame for the dialog, which is why callers assert before using
    // the handle. The record behind param must outlive the call, as it is handed on by pointer.
    FrameId Open(uint32_t dialog, void* param = nullptr) {
        GmViewDialogShow(View(), dialog, true, param);
        Tick();
        const FrameId window = DialogGetFrame(View(), dialog);
        if (window)
            Over(window);
        Tick();
        return window;
    }
    // A closed frame can remain valid while it is being destroyed; that state counts as gone here.
    static bool Alive(FrameId frame) { return frame && FrameIsValid(frame) && !FrameIsDestroying(frame); }
    void Click(FrameId button) {
        FrameSendMsg(button, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        Tick();
    }
    // Starting from 0 makes an image that leaves the message unanswered read the same as one
    // showing no item.
    static uintptr_t ShownItem(FrameId frame) {
        uintptr_t shown = 0;
        FrameSendMsg(frame, GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr, &shown);
        return shown;
    }
};

TEST_F(InvDialogsTest, EquipmentSetBoxesFollowAndWriteTheirFlags) {
    // Both flags are set before the window exists, so the first check proves that the boxes take
    // their state from the preferences when created.
    UiGetOps()->prefSetFlag(PREF_FLAG_EQUIP_SET_1, 1);
    UiGetOps()->prefSetFlag(PREF_FLAG_EQUIP_SET_3, 1);
    FrameId window = Open(DLG_INV_EQUIP_SET);
    ASSERT_NE(window, 0u);
    // The set number doubles as the child code of its box. The window is a parameter because the
    // test opens a second one later.
    const auto checked = [&](FrameId w) {
        std::vector<uint32_t> on;
        for (uint32_t set = 1; set <= INV_EQUIP_SETS; ++set) {
            uintptr_t state = 0;
            FrameSendMsg(FrameGetChild(w, static_cast<int32_t>(set)), CTL_BTN_MSG_GET_CHECKED, nullptr, &state);
            if (state)
                on.push_back(set);
        }
        return on;
    };
    EXPECT_EQ(checked(window), (Words{1, 3}));
    // Unchecking "CheckF3" clears flag 15 at once; checking the fourth sets flag 16.
    Click(FrameGetChild(window, 3));
    EXPECT_EQ(UiGetOps()->prefFlag(PREF_FLAG_EQUIP_SET_3), 0u);
    Click(FrameGetChild(window, 4));
    EXPECT_EQ(UiGetOps()->prefFlag(PREF_FLAG_EQUIP_SET_4), 1u);
    // Closing and reopening makes {1, 4} come from the stored flags, not from what the clicks left
    // on the old boxes.
    GmViewDialogShow(View(), DLG_INV_EQUIP_SET, false, nullptr);
    Tick();
    window = Open(DLG_INV_EQUIP_SET);
    EXPECT_EQ(checked(window), (Words{1, 4}));
}

TEST_F(InvDialogsTest, UpgradeClosingCancelsApplyingOnlyConfirms) {
    // The replaced upgrade is kStored, the item the image must show. The same record serves three
    // openings, with only that field changed before the last.
    InvUpgradeParam param{0, kSword, kStored, kIron};
    FrameId window = Open(kDlgUpgrade, &param);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(ShownItem(FrameGetChild(window, INV_UPGRADE_CHILD_IMAGE)), kStored);
    FrameClose(window);
    Tick();
    EXPECT_EQ(SentIds(), (Words{129}));
    window = Open(kDlgUpgrade, &param);
    ASSERT_NE(window, 0u);
    Click(FrameGetChild(window, INV_UPGRADE_CHILD_APPLY));
    // Exactly one message: the closing that follows an apply must not add the 129 that a plain
    // close sends.
    EXPECT_EQ(SentIds(), (Words{130}));
    EXPECT_FALSE(Alive(window));
    // Without a replaced upgrade the image shows nothing; cancel cancels.
    param.replaced = 0;
    window = Open(kDlgUpgrade, &param);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(ShownItem(FrameGetChild(window, INV_UPGRADE_CHILD_IMAGE)), 0u);
    Click(FrameGetChild(window, INV_UPGRADE_CHILD_CANCEL));
    EXPECT_EQ(SentIds(), (Words{129}));
}

class InvAuxTest : public InvDialogsTest {
protected:
    // The auxiliary bag 86 (6 slots) in bag slot 6 holds items 90 and 91.
    void SetUp() override {
        InvDialogsTest::SetUp();
        // Items and bag are announced before the 317 words that place them by id: 90 at index 0
        // and 91 at index 1 of bag 86.
        Serve(Item(90, 11, 1) + ";" + Item(91, 11, 2) + ";words 318 7 3 6 86 6 0;words 317 7 90 86 0;"
              "words 317 7 91 86 1");
        Sent();
    }
};

TEST_F(InvAuxTest, SlotsLayOutFourToARowAndAcceptAllTakesThem) {
    const FrameId window = Open(kDlgAux);
    ASSERT_NE(window, 0u);
    std::vector<Coord2f> at;
    for (int32_t i = 0; i < 6; ++i) {
        Coord2f offset{};
        FrameGetPlacement(FrameGetChild(window, INV_AUX_CHILD_FIRST_SLOT + i), &offset, nullptr, nullptr, nullptr);
        at.push_back(offset);
    }
    ASSERT_EQ(at.size(), 6u);
    // Two rows: four, then two 50 below.
    EXPECT_EQ(at[1].x - at[0].x, 41);
    // Columns are 41 apart, so the fourth slot lies 3 x 41 = 123 right of the first.
    EXPECT_EQ(at[3].x - at[0].x, 123);
    EXPECT_EQ(at[4].x, at[0].x);
    EXPECT_EQ(at[5].x, at[1].x);
    // Offsets grow upwards, so the lower row has the smaller y and the difference is taken from
    // the first row.
    EXPECT_EQ(at[0].y - at[4].y, 50);
    EXPECT_EQ(at[3].y, at[0].y);
    EXPECT_EQ(ShownItem(FrameGetChild(window, INV_AUX_CHILD_FIRST_SLOT + 1)), 91u);
    Click(FrameGetChild(window, INV_AUX_CHILD_ACCEPT));
    // Accepting sends a single request naming the bag, not one for each item.
    EXPECT_EQ(Sent(), (std::vector<Words>{{115, 86}}));
}

TEST_F(InvAuxTest, TheLastItemDraggedOutClosesTheWindow) {
    const FrameId window = Open(kDlgAux);
    ASSERT_NE(window, 0u);
    const FrameId page =
        Over(Make(InvBagProc, reinterpret_cast<void*>(uintptr_t{0}), 0, Coord2f{20, 20}, Coord2f{211, 106}));
    Tick();
    // Item 90 dragged onto the bag page's slot 4 is asked for; the server moves it (330).
    const Coord2f a = Centre(FrameGetChild(window, INV_AUX_CHILD_FIRST_SLOT));
    const Coord2f b = Centre(FrameGetChild(page, INV_BAG_CHILD_FIRST_SLOT + 4));
    // The drag begins with a small move of 5 and gets a tick of its own before the pointer jumps
    // to the target slot.
    Down(a.x, a.y);
    Move(a.x + 5, a.y, 1);
    Tick();
    Move(b.x, b.y, 1);
    Tick();
    Up(b.x, b.y);
    Tick();
    // The drop only sends a request; slot 0 empties after the server's 330 word below.
    EXPECT_EQ(Sent(), (std::vector<Words>{{114, 90, kBag0, 4}}));
    Serve("words 330 7 90 70 4");
    Tick();
    // Item 91 is still in the bag, so losing 90 clears its slot but keeps the window.
    EXPECT_TRUE(Alive(window));
    EXPECT_EQ(ShownItem(FrameGetChild(window, INV_AUX_CHILD_FIRST_SLOT)), 0u);
    Serve("words 330 7 91 70 5");
    // The window starts to go while the word is being served, before any tick; the dialog table is
    // checked only after one.
    EXPECT_FALSE(Alive(window));
    Tick();
    EXPECT_EQ(DialogGetFrame(View(), kDlgAux), 0u);
}

TEST_F(InvAuxTest, AcceptAllWithNothingLeftSendsNothing) {
    // Both items leave before the window opens. An already empty bag still gets a window; it is
    // losing the last item while open that closes it.
    Serve("words 330 7 90 70 4;words 330 7 91 70 5");
    const FrameId window = Open(kDlgAux);
    ASSERT_NE(window, 0u);
    Click(FrameGetChild(window, INV_AUX_CHILD_ACCEPT));
    EXPECT_TRUE(Sent().empty());
}

}  // namespace

namespace {

// Checks which pages the list holds by their child codes, which equal the bag slots, and how they
// look by their style bits.
class InvAggregateTest : public InvDialogsTest {
protected:
    // Carried bags in slots 0, 1 (5 slots) and 3 (4 slots); slot 2 is empty.
    void SetUp() override {
        InvDialogsTest::SetUp();
        Serve("words 318 7 1 1 71 5 0;words 318 7 1 3 73 4 0");
        Sent();
    }
    // Keeps just the bits under 0x7000, one entry per page, so both looks can be compared whatever
    // other styles a page has.
    static std::vector<uint32_t> PageStyles(FrameId list) {
        std::vector<uint32_t> styles;
        for (int32_t code : Codes(list))
            styles.push_back(FrameTestStyles(FrameGetChild(list, code), 0x7000));
        return styles;
    }
};

TEST_F(InvAggregateTest, PagesOfTheCarriedBagsFollowTheBagsAndTheLook) {
    const FrameId window = Open(DLG_INV_AGGREGATE);
    ASSERT_NE(window, 0u);
    const FrameId list = InvAggregateList(window);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(PageStyles(list), (Words{0x2000, 0x2000, 0x2000}));
    Coord2f titled{};
    // Measured at a fixed width of 211 so that the height can be compared with the continuous look
    // at the same width.
    FrameMeasure(&titled, list, Coord2f{211, 0});
    // The continuous look: one grid without gaps, asked of no server.
    UiGetOps()->prefSetFlag(INV_AGGREGATE_PREF_CONTINUOUS, 1);
    UiMsgPrefChanged changed{INV_AGGREGATE_PREF_CONTINUOUS, 1};
    // The flag is stored before the broadcast, so a page that reads the preference on this message
    // finds the new value.
    FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &changed, nullptr);
    Tick();
    EXPECT_EQ(PageStyles(list), (Words{0x7000, 0x7000, 0x7000}));
    Coord2f continuous{};
    FrameMeasure(&continuous, list, Coord2f{211, 0});
    EXPECT_LT(continuous.y, titled.y);
    EXPECT_TRUE(Sent().empty());
    // A bag put into slot 2 gets its page between slots 1 and 3; a removed one loses it.
    Serve("words 318 7 1 2 72 4 0");
    Tick();
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{0, 1, 2, 3}));
    Serve("words 333 7 71");
    Tick();
    // The removal names the bag by its id: 71 was the bag in slot 1, so code 1 drops out and the
    // others keep theirs.
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{0, 2, 3}));
}

}  // namespace

}  // namespace InvDialogsTest_cpp
