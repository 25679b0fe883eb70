// The mercenary roster: the slots' states and offers, the chatter choice, and the make and
// release requests with the typed-name confirmation, in a game entered over the test game
// server with the hero pool seeded through the character module.
#include "../../GmHudTest.h"

#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmNameConfirm.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/HairStyle/HairStyle.h"
#include "Ui/Game/Mercenary/GmMercenaryRoster.h"

#include <string>

namespace GmMercenaryRosterTest_cpp {

namespace {

// Drives the roster window through its child frames and reads back what it shows, what it sends
// and which slot it holds. A test that needs a mercenary seeds the hero pool first, then opens the
// window, picks a slot if slot 0 will not do, and clicks. Tick runs between an action and the
// check that depends on it. The request tests call Sent just before the click, so the single
// message they demand afterwards is the click's own. The chatter helpers need no window and are
// checked without the fixture.
TEST(GmMercenaryChatter, StepsWrapAtBothEnds) {
    struct Case {
        uint32_t from;
        int32_t step;
        uint32_t to, text;
    };
    // Chatter runs from 0 to 13, so -1 from 0 gives 13 and +1 from 13 gives 0. The text ids need
    // more than one formula: choices 3, 6 and 9 lie 16 apart per step from 93735, but 13 is at
    // +176, not +208.
    const Case cases[] = {{0, -1, 13, 93911}, {13, 1, 0, 93735}, {5, 1, 6, 93831}, {10, -1, 9, 93879}, {3, 0, 3, 93783}};
    for (const Case& c : cases) {
        EXPECT_EQ(GmMercenaryStepChatter(c.from, c.step), c.to) << c.from << " " << c.step;
        EXPECT_EQ(GmMercenaryChatterText(c.to), c.text);
    }
}

class GmMercenaryRosterTest : public GmHudTest {
protected:
    // The constructor runs before SetUp, so the flag is already in place when the base fixture
    // sets up the game.
    GmMercenaryRosterTest() { m_withContent = true; }
    static constexpr uint32_t kDialog = 24;  // the window's row in the view's dialog table
    void SetUp() override {
        GmHudTest::SetUp();
        LoadForms();
        CharCliPlayerSetName(m_playerId, u"Ayla Stone");
        // Read back through the character module rather than repeated as a literal, so a seeded
        // owner matches the current character in the form the module returns.
        m_own = CharCliPlayerGetSecondName(m_playerId);
    }
    // Hero 28 (slot 0) as the mercenary of a character of the account.
    static void SeedMercenary(const std::u16string& owner) {
        const uint32_t values[CHAR_HERO_VALUES] = {};
        const uint32_t looks[CHAR_HERO_LOOKS] = {0x10002, 0, 0, 0, 0}, dyes[CHAR_HERO_LOOKS] = {};
        HeroDataAdd(GMMERC_HERO_FIRST, 20, values, 0, 1, looks, dyes, owner.c_str());
    }
    // The window is opened by a broadcast notice, not by a direct call; the result is 0 if no
    // dialog came up, which callers assert against.
    FrameId Open() {
        FrameBroadcast(UI_MSG_CHAR_AGENT_NOTICE_4, nullptr, nullptr);
        Tick();
        return DialogGetFrame(View(), kDialog);
    }
    static FrameId Child(FrameId roster, int32_t code) { return FrameGetChild(roster, code); }
    // An empty buffer gives an empty string; otherwise the text is read up to its terminator, so
    // the terminator takes no part in comparisons.
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> buffer;
        FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &buffer);
        return buffer.Count() ? std::u16string(buffer.Ptr()) : std::u16string();
    }
    // Stands in for the picker by sending its notification to the roster, with the slot number
    // carried in the pointer argument itself. No mouse or layout is involved; the last test covers
    // the real press.
    static void Pick(FrameId roster, uint32_t slot) {
        FrameNotifyParent(Child(roster, GMMERC_CHILD_PICKER), GMHAIR_NOTIFY_PICKED,
                          reinterpret_cast<void*>(uintptr_t{slot}), nullptr);
    }
    // What each slot offers: the info text, release, make, and the chatter shown.
    struct Offer {
        std::u16string info;
        bool release, make, chatter;
        bool operator==(const Offer&) const = default;
    };
    static Offer OfferOf(FrameId roster) {
        return {Coded(Child(roster, GMMERC_CHILD_INFO)), FrameIsEnabled(Child(roster, GMMERC_CHILD_RELEASE)),
                FrameIsEnabled(Child(roster, GMMERC_CHILD_CREATE)),
                FrameIsShown(Child(roster, GMMERC_CHILD_CHATTER))};
    }
    std::u16string m_own;
};

TEST_F(GmMercenaryRosterTest, EachSlotOffersWhatItsStateAndTheCurrentCharacterAllow) {
    struct Case {
        const char* what;
        bool ownIsMercenary;
        uint32_t slot;
        uint32_t text;  // 0: the mercenary's name
        bool release, make;
    };
    // Release depends on the slot holding a mercenary, whoever's it is, while make needs both an
    // empty slot and a current character who is not yet a mercenary. Slot 1 in the second case
    // therefore offers neither.
    const Case cases[] = {
        {"own mercenary's slot", true, 0, 0, true, false},
        {"empty slot, own already a mercenary", true, 1, GMMERC_TEXT_OWN_TAKEN, false, false},
        {"another character's mercenary", false, 0, 0, true, false},
        {"empty slot", false, 7, GMMERC_TEXT_EMPTY, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeedMercenary(c.ownIsMercenary ? m_own : u"Bram Holt");
        const FrameId roster = Open();
        ASSERT_NE(roster, 0u);
        // The preview doll is framed like the other doll previews.
        EXPECT_TRUE(FrameHasClass(Child(roster, GMMERC_CHILD_PREVIEW), UiCtlPanelProc));
        EXPECT_EQ(Coded(Child(roster, GMMERC_CHILD_CHATTER)), std::u16string(TextEncodeId(93735)));
        Pick(roster, c.slot);
        const std::u16string name = c.ownIsMercenary ? m_own : u"Bram Holt";
        const std::u16string info =
            c.text ? TextEncodeId(c.text) : TextEncode(8, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END);
        // The chatter is expected to show exactly when make is enabled, hence c.make twice.
        EXPECT_EQ(OfferOf(roster), (Offer{info, c.release, c.make, c.make}));
        // Each case reuses hero 28 and the same window, so the window is closed and the pool
        // emptied before the next one is seeded.
        GmViewDialogShow(View(), kDialog, false, nullptr);
        Tick();
        HeroClearAll();
    }
}

TEST_F(GmMercenaryRosterTest, MakingTheCharacterAMercenarySendsTheSlotsHeroAndChatter) {
    const FrameId roster = Open();
    ASSERT_NE(roster, 0u);
    Pick(roster, 3);
    // One step down from the opening choice 0 wraps to 13, whose text is 93911; the request below
    // then carries 13 + 1 = 14.
    FrameNotifyParent(Child(roster, GMMERC_CHILD_CHATTER_SPINNER), GMMERC_NOTIFY_CHATTER_DOWN, nullptr, nullptr);
    EXPECT_EQ(Coded(Child(roster, GMMERC_CHILD_CHATTER)), std::u16string(TextEncodeId(93911)));
    Sent();
    FrameSendMsg(Child(roster, GMMERC_CHILD_CREATE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Tick();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The hero of slot 3 and the chatter as the server counts it (from 1).
    EXPECT_EQ(std::vector<uint32_t>(sent[0].begin() + 1, sent[0].end()),
              (std::vector<uint32_t>{GMMERC_HERO_FIRST + 3, 14}));
}

TEST_F(GmMercenaryRosterTest, ReleaseWaitsForTheCanonicalTypedName) {
    SeedMercenary(m_own);
    const FrameId roster = Open();
    ASSERT_NE(roster, 0u);
    // No slot is picked: the roster opens on slot 0, where the mercenary was seeded.
    FrameSendMsg(Child(roster, GMMERC_CHILD_RELEASE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Tick();
    const FrameId confirm = Child(roster, GMMERC_CHILD_CONFIRM);
    ASSERT_NE(confirm, 0u);
    const FrameId ok = FrameGetChild(confirm, GM_NAME_CONFIRM_CHILD_CONFIRM);
    EXPECT_FALSE(FrameIsEnabled(ok));
    // The same key is pressed for every letter and space; the character passed between press and
    // release is what counts. No focus is set here, so the confirmation has to take typing as soon
    // as it opens.
    const auto type = [](const std::u16string& text) {
        constexpr uint32_t KEY_A = 65;  // a key's press carries its character
        for (char16_t ch : text) {
            Key(KEY_A);
            FrKeyOnChar(ch, 0, 0);
            KeyUp(KEY_A);
        }
    };
    type(u"ayla  ston");
    EXPECT_FALSE(FrameIsEnabled(ok));
    // This adds to the text already typed, making "ayla  stone ". It is accepted for "Ayla Stone"
    // despite the lower case, the doubled space and the trailing one.
    type(u"e ");
    EXPECT_TRUE(FrameIsEnabled(ok));
    Sent();
    FrameSendMsg(ok, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Tick();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The first word is skipped, leaving the hero and a 0 where a make request carries its chatter
    // counted from 1.
    EXPECT_EQ(std::vector<uint32_t>(sent[0].begin() + 1, sent[0].end()),
              (std::vector<uint32_t>{GMMERC_HERO_FIRST, 0}));
    EXPECT_EQ(Child(roster, GMMERC_CHILD_CONFIRM), 0u);
}

// The slot heads flow in one row in slot order, each starting where the one before ends,
// and the picker asks for that row's size; a press on a head picks its slot.
TEST_F(GmMercenaryRosterTest, TheSlotHeadsFlowInARowAndAPressPicksOne) {
    const FrameId roster = Open();
    ASSERT_NE(roster, 0u);
    const FrameId picker = Child(roster, GMMERC_CHILD_PICKER);
    constexpr float kIcon = GMHAIR_ICON_SIZE;
    Coord2f needed{};
    FrameMeasure(&needed, picker, Coord2f{0, 0});
    EXPECT_EQ(needed.x, GMMERC_SLOTS * kIcon);
    EXPECT_EQ(needed.y, kIcon);
    // The rectangle is set by hand to the measured size, and the tick after the invalidation lets
    // the layout run before any head's position is read.
    FrameSetRect(picker, Coord2f{0, 0}, Coord2f{GMMERC_SLOTS * kIcon, kIcon});
    FrameInvalidateLayout(picker);
    Tick();
    FrameRect r[GMMERC_SLOTS]{};
    for (uint32_t i = 0; i < GMMERC_SLOTS; ++i) {
        SCOPED_TRACE(i);
        const FrameId head = CtlFrameListGetItemFrameId(picker, static_cast<int32_t>(i));
        ASSERT_NE(head, 0u);
        FrameGetOuterRect(head, &r[i]);
        EXPECT_EQ(r[i].x1 - r[i].x0, kIcon);
        EXPECT_EQ(r[i].y1 - r[i].y0, kIcon);
        if (i) {
            EXPECT_EQ(r[i].x0, r[i - 1].x1);
            EXPECT_EQ(r[i].y0, r[0].y0);
        }
    }
    FrameMouseMsg press{0, 0, 0, 0, 1, 1, 0};
    // Sent straight to the fifth head, so no hit test chooses the target. The slot is then read
    // from the roster, which shows that the press travelled up through the picker.
    FrMsgSend(FrameFromId(CtlFrameListGetItemFrameId(picker, 4)), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    GmMercenaryState state{};
    ASSERT_TRUE(GmMercenaryGetState(roster, &state));
    EXPECT_EQ(state.slot, 4u);
}

}  // namespace

}  // namespace GmMercenaryRosterTest_cpp
