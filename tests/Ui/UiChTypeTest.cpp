// The character type choice: its children and cards, Back and Next, and a card activated on
// the carousel.
#include "UiChDlgTest.h"

#include "Engine/Frame/FrFrame.h"
#include "Ui/Char/UiChType.h"
#include "Ui/UiCardSelect.h"
#include "UiChFake.h"

#include <vector>

namespace UiChTypeTest_cpp {

namespace {

// Opens the dialog once per test. The tests use two ways in: real mouse clicks, which depend on
// position and on the enabled state, and notifications sent in the carousel's name.
class UiChTypeTest : public UiChDlgTest {
protected:
    // The fakes start before the dialog is made, so the sounds of its first appearance are
    // recorded too.
    void SetUp() override {
        UiChDlgTest::SetUp();
        UiChFakeStart();
        Open(UiChTypeProc, nullptr);
    }
    // The base's teardown runs while the fakes are still in place, the reverse of SetUp.
    void TearDown() override {
        UiChDlgTest::TearDown();
        UiChFakeStop();
    }
    int32_t Current() {
        // The start value shows up in the result if the carousel leaves the message unanswered.
        uint32_t current = 0xDEAD;
        FrameSendMsg(Child(CHTYPE_CHILD_CAROUSEL), CARDSELECT_MSG_GET_CURRENT, nullptr, &current);
        return static_cast<int32_t>(current);
    }
    // A real press and release on the middle of a child, as the mouse gives it.
    void ClickOn(int32_t code) {
        // The rectangle must be settled for the click to land, which is why the clicking tests
        // call PlaceButtons first.
        FrameRect rect{};
        FrameGetOuterRect(Child(code), &rect);
        Click((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    }
    // The data words of the dialog's notifications with that id since the last call.
    std::vector<uintptr_t> DataOf(uint32_t notifyId) {
        std::vector<uintptr_t> words;
        for (const CtlNotice& n : m_notices) {
            if (n.child == m_dialog && n.notifyId == notifyId)
                words.push_back(n.data);
        }
        // Empties the whole list, including notices that did not match, so a test can ask for only
        // one id per step.
        m_notices.clear();
        return words;
    }
    // Puts the buttons well apart, Back from x 20 to 120 and Next from 500 to 600, so a click on
    // one cannot reach the other. The notices of the placing are dropped.
    void PlaceButtons() {
        FrameSetRect(Child(CHTYPE_CHILD_BACK), {20, 20}, {100, 30});
        FrameSetRect(Child(CHTYPE_CHILD_NEXT), {500, 20}, {100, 30});
        Tick();
        m_notices.clear();
    }
};

TEST_F(UiChTypeTest, TheDialogShowsTitleButtonsAndTwoEnabledCardsWithTheFirstCurrent) {
    struct Row {
        int32_t code;
        const char16_t* name;
        uint32_t style;
    };
    const Row rows[] = {{CHTYPE_CHILD_TITLE, u"Title", 0x24000},
                        {CHTYPE_CHILD_CAROUSEL, nullptr, 0x80},
                        {CHTYPE_CHILD_BACK, u"Back", 0x42000},
                        {CHTYPE_CHILD_NEXT, u"Next", 0x44000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        const FrameId child = Child(r.code);
        ASSERT_NE(child, 0u);
        // The carousel has no name and is found by its code only.
        if (r.name) {
            EXPECT_EQ(FrameGetChildByName(m_dialog, r.name), child);
        }
        // Comparing with the full mask demands every bit of it; a plain truth test would pass with
        // one.
        EXPECT_EQ(FrameTestStyles(child, r.style), r.style);
    }
    EXPECT_EQ(TextOf(Child(CHTYPE_CHILD_TITLE)), "[379]");
    EXPECT_EQ(FrameFromId(Child(CHTYPE_CHILD_TITLE))->relation.depth, 1);
    EXPECT_EQ(FrameFromId(Child(CHTYPE_CHILD_CAROUSEL))->relation.depth, -1);
    std::vector<UiCardSelectCard> cards;
    // The assertion stops the test before cards[0] and cards[1] are read from a shorter list.
    ASSERT_EQ(UiCardSelectGetCards(Child(CHTYPE_CHILD_CAROUSEL), &cards), CHTYPE_CARDS);
    for (const UiCardSelectCard& card : cards) {
        EXPECT_TRUE(card.flags & CARD_FLAG_ENABLED);
        EXPECT_NE(card.material, nullptr);
    }
    EXPECT_NE(cards[0].material, cards[1].material);
    EXPECT_EQ(Current(), 0);
}

TEST_F(UiChTypeTest, BackDisablesTheDialogBeforeItTellsTheSceneSoASecondClickRaisesNothing) {
    PlaceButtons();
    ClickOn(CHTYPE_CHILD_BACK);
    EXPECT_EQ(Raised(), std::vector<uint32_t>{CHTYPE_NOTIFY_BACK});
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    // These are mouse clicks again, so it is the disabled dialog that holds them back.
    ClickOn(CHTYPE_CHILD_BACK);
    ClickOn(CHTYPE_CHILD_NEXT);
    EXPECT_TRUE(Raised().empty());
}

TEST_F(UiChTypeTest, NextAndAnActivatedCardChooseTheCurrentCard) {
    PlaceButtons();
    // Card 1 comes first because card 0 is current from the start: a dialog that always reported 0
    // would fail at once.
    for (uint32_t card : {1u, 0u}) {
        SCOPED_TRACE(card);
        FrameSendMsg(Child(CHTYPE_CHILD_CAROUSEL), CARDSELECT_MSG_SET_CURRENT,
                     reinterpret_cast<void*>(uintptr_t{card}), nullptr);
        // Drops whatever the change of the current card raised, so that only the click is counted.
        m_notices.clear();
        ClickOn(CHTYPE_CHILD_NEXT);
        EXPECT_EQ(DataOf(CHTYPE_NOTIFY_CHOSEN), std::vector<uintptr_t>{card});
        // Unlike Back, Next leaves the dialog enabled, and the second pass relies on it.
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
    }
    // The carousel's notification: only an activation chooses; a change of the current card does not.
    struct Case {
        uint32_t notifyId, value;
        std::vector<uintptr_t> chosen;
    };
    // Value 1 with the current-card notification is an activation and chooses card 1. Value 0 is a
    // mere change, and a highlight does not choose even with value 1.
    const Case cases[] = {{CARDSELECT_NOTIFY_CURRENT, 1, {1}},
                          {CARDSELECT_NOTIFY_CURRENT, 0, {}},
                          {CARDSELECT_NOTIFY_HIGHLIGHT, 1, {}}};
    // Makes card 1 current, since the loop above ended on card 0.
    FrameSendMsg(Child(CHTYPE_CHILD_CAROUSEL), CARDSELECT_MSG_SET_CURRENT, reinterpret_cast<void*>(uintptr_t{1}),
                 nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notifyId * 10 + c.value);
        m_notices.clear();
        UiCardSelectNotify data{c.value, 1};
        FrameNotifyParent(Child(CHTYPE_CHILD_CAROUSEL), c.notifyId, &data, nullptr);
        EXPECT_EQ(DataOf(CHTYPE_NOTIFY_CHOSEN), c.chosen);
    }
}

TEST_F(UiChTypeTest, ShowingTheDialogAgainFlipsTheCardsInAgain) {
    const FrameId carousel = Child(CHTYPE_CHILD_CAROUSEL);
    auto appeared = [&] {
        float seconds = 0.2f;
        // Twenty steps of 0.2 seconds give the flips four seconds to finish before the flags are
        // read.
        for (int pass = 0; pass < 20; ++pass)
            FrMsgBroadcast(FRAME_MSG_PREPARE, &seconds, nullptr);
        std::vector<UiCardSelectCard> cards;
        UiCardSelectGetCards(carousel, &cards);
        uint32_t n = 0;
        for (const UiCardSelectCard& c : cards)
            n += (c.flags & CARD_FLAG_APPEARED) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(appeared(), CHTYPE_CARDS);
    // Throws away the sounds of the first appearance, which would otherwise be counted again
    // below.
    UiChFakeTake();
    FrameShow(m_dialog, 0);
    FrameShow(m_dialog, 1);
    // Called only to let the time pass. The sounds are counted instead of the flags, which could
    // still be set from the first showing.
    appeared();
    uint32_t sounds = 0;
    // Only the start of the line is compared, so whatever follows the file number does not matter.
    // One sound per card is expected.
    for (const std::string& line : UiChFakeTake())
        sounds += line.rfind("play file " + std::to_string(CARDSELECT_SOUND_APPEAR), 0) == 0 ? 1 : 0;
    EXPECT_EQ(sounds, CHTYPE_CARDS);
}

}  // namespace

}  // namespace UiChTypeTest_cpp
