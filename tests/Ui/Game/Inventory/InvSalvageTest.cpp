// The salvage window, opened by the server's salvage answer after a kit was used.
#include "InvStorageTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvSalvage.h"

namespace InvSalvageTest_cpp {

namespace {

class InvSalvageTest : public InvStorageTest {
protected:
    static constexpr uint32_t kDialog = 41;  // the window's row in the view's dialog table
    // Salvageable sword 95 (a formula's item that offers a choice), a stack of 5 of them (99),
    // components 96 and 97, the salvage kit 98 (tool kind 2) in bag 0.
    static constexpr uint32_t kItem = 95, kStack = 99, kComponentA = 96, kComponentB = 97, kKit = 98;

    void SetUp() override {
        InvStorageTest::SetUp();
        // 352: id, file, type, two model words, formula, formula count, flags, value, definition, quantity.
        Serve("words 352 95 0x100 2 0 0 5 1 0x20000 10 4095 1;words 352 99 0x100 2 0 0 5 1 0x20000 10 4099 5;" +
              Item(kComponentA, 8, 1) + ";" + Item(kComponentB, 8, 1) + ";" +
              "words 352 98 0x100 29 0 0 0 0 0x1000000 10 4098 1" + std::string(32 * 2, ' ') +
              " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 " +
              std::to_string(606u << 20 | 2u << 8) + ";words 317 7 98 70 3;words 317 7 95 70 4;words 317 7 99 70 5");
        Sent();
    }
    // The kit used on the item, then the server's answer (354: a word, the item, the components).
    FrameId Start(uint32_t item, const std::string& components) {
        GmViewKitUsed used{kKit, item};
        FrameBroadcast(UI_MSG_ITEM_KIT_USED, &used, nullptr);
        Serve("words 354 0 " + std::to_string(item) + " " + components);
        Tick();
        const FrameId window = DialogGetFrame(View(), kDialog);
        if (window)
            Over(window);
        Tick();
        return window;
    }
    static bool Alive(FrameId frame) { return frame && FrameIsValid(frame) && !FrameIsDestroying(frame); }
    static int32_t Choice(FrameId window) {
        int32_t code = -1;
        CtlFrameListGetSelection(FrameGetChild(window, SALVAGE_CHILD_CHOICES), &code);
        return code;
    }
    void Click(FrameId window, int32_t button) {
        FrameSendMsg(FrameGetChild(window, button), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        Tick();
    }
    void Choose(FrameId window, int32_t code) {
        FrameSendMsg(FrameGetChild(window, SALVAGE_CHILD_CHOICES), CTL_FRAMELIST_MSG_SET_SELECTION,
                     reinterpret_cast<void*>(static_cast<intptr_t>(code)), nullptr);
        Tick();
    }
};

TEST_F(InvSalvageTest, MaterialsOverComponentsAskFirst) {
    const FrameId window = Start(kItem, "2 96 97");
    ASSERT_NE(window, 0u);
    // Two components and the materials; the first component is chosen.
    EXPECT_EQ(Codes(FrameGetChild(window, SALVAGE_CHILD_CHOICES)), (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(Choice(window), 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(window, SALVAGE_CHILD_PICTURE)));
    Choose(window, SALVAGE_CHOICE_MATERIALS);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(window, SALVAGE_CHILD_PICTURE)));
    Click(window, SALVAGE_CHILD_SALVAGE);
    const FrameId box = FrameGetChild(window, SALVAGE_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    EXPECT_FALSE(FrameIsEnabled(window));
    EXPECT_TRUE(Sent().empty());
    // The second answer (10) gives the choice back.
    FrameNotifyParent(box, DLG_MSG_NOTIFY_NO, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(window));
    EXPECT_TRUE(Sent().empty());
    // A component is taken at once.
    Choose(window, 1);
    Click(window, SALVAGE_CHILD_SALVAGE);
    EXPECT_EQ(Sent(), (std::vector<Words>{{123, 1}}));
    EXPECT_FALSE(Alive(window));
}

TEST_F(InvSalvageTest, ConfirmedMaterialsAreSalvagedAndCloseCancels) {
    FrameId window = Start(kItem, "1 96");
    ASSERT_NE(window, 0u);
    Choose(window, SALVAGE_CHOICE_MATERIALS);
    Click(window, SALVAGE_CHILD_SALVAGE);
    FrameNotifyParent(FrameGetChild(window, SALVAGE_CHILD_CONFIRM), DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    EXPECT_EQ(SentIds(), (Words{122}));
    EXPECT_FALSE(Alive(window));
    // The window's close is its cancel.
    window = Start(kItem, "1 96");
    ASSERT_NE(window, 0u);
    FrameClose(window);
    Tick();
    EXPECT_EQ(SentIds(), (Words{120}));
    EXPECT_EQ(DialogGetFrame(View(), kDialog), 0u);
}

TEST_F(InvSalvageTest, AStackStaysOpenUntilTheKitIsUsedUp) {
    const FrameId window = Start(kStack, "0");
    ASSERT_NE(window, 0u);
    EXPECT_EQ(Choice(window), SALVAGE_CHOICE_MATERIALS);
    Click(window, SALVAGE_CHILD_SALVAGE);
    EXPECT_EQ(SentIds(), (Words{122}));
    EXPECT_TRUE(Alive(window));
    EXPECT_TRUE(FrameIsEnabled(window));
    // The kit leaves its bag: the window goes.
    Serve("words 332 7 98");
    EXPECT_FALSE(Alive(window));
}

TEST(InvSalvageChance, RanksOfBothTracksLowerItAPerfectKitHasNone) {
    struct Case {
        uint32_t kitKind, rankA, rankB, chance;
    };
    const Case cases[] = {
        {2, 5, 3, 26}, {6, 5, 3, 0}, {2, 0, 0, 50}, {3, 1, 0, 47}, {2, 20, 20, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SalvageChance(c.kitKind, c.rankA, c.rankB), c.chance) << c.kitKind << " " << c.rankA << " " << c.rankB;
}

}  // namespace

}  // namespace InvSalvageTest_cpp
