// The button: clicks from the mouse, keys and messages, check and radio groups,
// accelerators, minimum widths, flashing text and its default drawing.
#include "CtlTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"

namespace CtlBtnTests_cpp {

namespace {

constexpr float X = 160, Y = 115;  // the middle of a button made by Button()
constexpr float OUT_X = 400;

class CtlBtnTest : public CtlTest {
protected:
    FrameId Button(uint32_t styles, const char16_t* text = u"Go", Coord2f pos = {100, 100}) {
        FrameId id = Make(CtlBtnProc, nullptr, styles, pos, {120, 30});
        if (text)
            CtlBtnSetText(id, text);
        Tick();
        return id;
    }
    std::vector<uint32_t> Ids(FrameId child) {
        std::vector<uint32_t> ids;
        for (const CtlNotice& n : Notices(child))
            ids.push_back(n.notifyId);
        return ids;
    }
    static bool Checked(FrameId id) { return CtlSendMsg86Get(id) != 0; }
    static bool Background(FrameId id, uint32_t color) {
        const auto& models = Models(id, 0);
        return models.size() == 1 && IsSolid(models[0], color);
    }
};

TEST_F(CtlBtnTest, ADisabledButtonIgnoresEveryClickButIsDrawnGrey) {
    FrameId b = Button(CTL_BTN_STYLE_KEYS);
    EXPECT_EQ(Texts(b).at(0).color, 0xFFDCDCDCu);
    EXPECT_TRUE(Background(b, 0xFF404040));
    Move(X, Y);
    Tick();
    EXPECT_EQ(Texts(b).at(0).color, 0xFFFFFFFFu);  // hovered
    EXPECT_TRUE(Background(b, 0xFF808080));
    FrameEnable(b, 0);
    Tick();
    Click(X, Y);
    Press(CTL_KEY_ENTER);
    CtlSendMsgNone(b, CTL_BTN_MSG_CLICK);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(Strings(b), (std::vector<std::u16string>{u"Go"}));
    EXPECT_EQ(Texts(b).at(0).color, 0xFF808080u);
    FrameEnable(b, 1);
    Press(CTL_KEY_ENTER);
    EXPECT_EQ(Ids(b), (std::vector<uint32_t>{CTL_BTN_NOTIFY_CLICKED}));
}

TEST_F(CtlBtnTest, AClickNeedsTheReleaseOverTheButton) {
    FrameId b = Button(0);
    Move(X, Y);
    Down(X, Y);
    EXPECT_EQ(CtlSendMsg87Get(b), 1u);
    Tick();
    EXPECT_TRUE(Background(b, 0xFF8080FF));
    Move(OUT_X, Y, 1);
    EXPECT_EQ(CtlSendMsg87Get(b), 0u);
    Up(OUT_X, Y);
    EXPECT_TRUE(Notices().empty());
    // Dragging back before the release clicks.
    Move(X, Y);
    Down(X, Y);
    Move(OUT_X, Y, 1);
    Move(X, Y, 1);
    EXPECT_EQ(CtlSendMsg87Get(b), 1u);
    // The click message is ignored while the button is held.
    CtlSendMsgNone(b, CTL_BTN_MSG_CLICK);
    EXPECT_TRUE(Notices().empty());
    Up(X, Y);
    EXPECT_EQ(Ids(b), (std::vector<uint32_t>{CTL_BTN_NOTIFY_CLICKED}));
    EXPECT_EQ(CtlSendMsg87Get(b), 0u);
    // With CLICK_ON_DOWN the press clicks and the release does not.
    m_notices.clear();
    FrameId early = Button(CTL_BTN_STYLE_CLICK_ON_DOWN, u"Now", {100, 200});
    Move(X, 215);
    Down(X, 215);
    EXPECT_EQ(Ids(early), (std::vector<uint32_t>{CTL_BTN_NOTIFY_CLICKED}));
    Up(X, 215);
    EXPECT_EQ(Ids(early).size(), 1u);
}

TEST_F(CtlBtnTest, CheckButtonsToggleAndRadioButtonsClearTheirGroup) {
    FrameId check = Button(CTL_BTN_STYLE_CHECK, u"c", {0, 0});
    CtlSendMsgNone(check, CTL_BTN_MSG_CLICK);
    CtlSendMsgNone(check, CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Ids(check), (std::vector<uint32_t>{8, 7, 9, 7}));
    m_notices.clear();

    const uint32_t R = CTL_BTN_STYLE_RADIO, G = CTL_BTN_STYLE_GROUP;
    FrameId r[5] = {Button(R | G, u"1", {0, 50}), Button(R, u"2", {0, 90}), Button(R, u"3", {0, 130}),
                    Button(R | G, u"4", {0, 170}), Button(R, u"5", {0, 210})};
    CtlSendMsg85Arg(r[0], 1);
    CtlSendMsg85Arg(r[3], 1);
    EXPECT_TRUE(Notices().empty());  // setting the state notifies nothing
    CtlSendMsgNone(r[1], CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Ids(r[1]), (std::vector<uint32_t>{CTL_BTN_NOTIFY_CHECKED, CTL_BTN_NOTIFY_CLICKED}));
    EXPECT_EQ(Notices().size(), 2u);  // the unchecked ones notify nothing
    const bool afterFirst[5] = {false, true, false, true, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Checked(r[i]), afterFirst[i]) << i;
    // Clicking a checked radio button only clicks, but still clears the rest of the group.
    m_notices.clear();
    CtlSendMsg85Arg(r[2], 1);
    CtlSendMsgNone(r[1], CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Ids(r[1]), (std::vector<uint32_t>{CTL_BTN_NOTIFY_CLICKED}));
    EXPECT_FALSE(Checked(r[2]));
    // The second group's click leaves the first alone.
    CtlSendMsgNone(r[4], CTL_BTN_MSG_CLICK);
    const bool afterSecond[5] = {false, true, false, false, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Checked(r[i]), afterSecond[i]) << i;
}

TEST_F(CtlBtnTest, AnUnderscoreMarksTheAltAccelerator) {
    FrameId b = Button(0, nullptr);
    CtlBtnSetCodedText(b, TextEncodeId(1));  // "_View"
    ServeTexts();
    Press('V');
    Press('V', CTL_MOD_ALT);
    EXPECT_EQ(Ids(b), (std::vector<uint32_t>{7, 7}));
    Press('W');
    EXPECT_EQ(Ids(b).size(), 2u);
    // A text whose only underscore ends it registers nothing, and the old key is gone.
    CtlBtnSetCodedText(b, TextEncodeId(3));  // "Trailing_", decoded at once now
    Tick();
    EXPECT_EQ(Strings(b), (std::vector<std::u16string>{u"Trailing_"}));
    for (uint32_t key : {uint32_t{'V'}, uint32_t{'T'}, uint32_t{'G'}}) {
        Press(key);
        Press(key, CTL_MOD_ALT);
    }
    EXPECT_EQ(Ids(b).size(), 2u);
    // Literal text registers at once.
    CtlBtnSetText(b, u"Q_uit");
    Press('U', CTL_MOD_ALT);
    EXPECT_EQ(Ids(b).size(), 3u);
}

TEST_F(CtlBtnTest, MinimumWidthStylesScaleWithTheHeight) {
    HFrameImageList list = ImageList({10, 20}, 0xFF00FF00);
    struct Case {
        uint32_t style;
        float width;
    };
    const Case cases[] = {{0, 10}, {CTL_BTN_STYLE_MIN_WIDTH_3, 60}, {CTL_BTN_STYLE_MIN_WIDTH_4_5, 90},
                          {CTL_BTN_STYLE_MIN_WIDTH_6, 120}};
    for (const Case& c : cases) {
        FrameId b = Button(c.style, nullptr);
        CtlBtnSetImage(b, list, 0);
        Coord2f size;
        FrameMeasure(&size, b, Coord2f{0, 0});
        EXPECT_EQ(size.x, c.width + 8) << c.style;  // insets of 4 on each side
        EXPECT_EQ(size.y, 20 + 8);
        FrameDestroy(b);
    }
    HandleClose(list);
}

TEST_F(CtlBtnTest, FlashingTextBlinksWithItsTimer) {
    FrameId b = Button(0);
    const float period = 0.2f;
    FrameSendMsg(b, CTL_BTN_MSG_SET_FLASH, const_cast<float*>(&period), nullptr);
    Tick();
    EXPECT_TRUE(Strings(b).empty());
    Tick(200);
    EXPECT_EQ(Strings(b).size(), 1u);
    Tick(200);
    EXPECT_TRUE(Strings(b).empty());
    // Stopping in the off phase turns the text on.
    FrameSendMsg(b, CTL_BTN_MSG_SET_FLASH, nullptr, nullptr);
    Tick(200);
    EXPECT_EQ(Strings(b).size(), 1u);
    Tick(200);
    EXPECT_EQ(Strings(b).size(), 1u);
}

// A row that gives its child 1 the size the child measures, as windows place their buttons.
uintptr_t FitProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_LAYOUT) {
        if (const FrameId child = FrameGetChild(hdr->frameId, 1)) {
            Coord2f size;
            FrameMeasure(&size, child, Coord2f{0, 0});
            FrameSetRect(child, Coord2f{0, 0}, size);
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(CtlBtnTest, ATextThatArrivesAfterThePlacementHasTheButtonPlacedAgain) {
    // Strings come from files: the row is laid out before the button's text is there.
    const FrameId row = Make(FitProc, nullptr, 0, {0, 0}, {400, 40});
    const FrameId b = Make(CtlBtnProc, nullptr, FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_UPDATE_PARENT, {0, 0},
                           {1, 1}, row, 1);
    CtlBtnSetCodedText(b, TextEncodeId(1));
    Tick();
    FrameRect before;
    FrameGetOuterRect(b, &before);
    ServeTexts();
    Tick();
    Coord2f wanted;
    FrameMeasure(&wanted, b, Coord2f{0, 0});
    FrameRect after;
    FrameGetOuterRect(b, &after);
    EXPECT_GT(wanted.x, before.x1 - before.x0);
    EXPECT_EQ(after.x1 - after.x0, wanted.x);
}

}  // namespace

}  // namespace CtlBtnTests_cpp
