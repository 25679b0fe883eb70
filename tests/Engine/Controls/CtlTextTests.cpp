// Static text, image and image-list image: decoding, measuring, redrawing, fitting and
// cropping, point conversions.
#include "CtlTest.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"
#include "Support/LogCapture.h"
#include "fakes/TestFont.h"

namespace CtlTextTests_cpp {

namespace {

class CtlTextTest : public CtlTest {
protected:
    // Makes a text frame at a fixed 200 by 40; passing null as coded leaves it without any text.
    // The centring test relies on the width of 200.
    FrameId Text(uint32_t styles, const char16_t* coded = nullptr) {
        return Make(CtlTextProc, coded, styles, {10, 10}, {200, 40});
    }
    // Counts the models the test font has logged so far. The number is only useful as a
    // difference: take it before an action and again after a Tick to see whether the text was
    // built again.
    static size_t Built() { return TestFontGetLog().models.size(); }
};

TEST_F(CtlTextTest, ACodedTextSetTwiceShowsTheSecondAndEachDecodeNotifies) {
    FrameId t = Text(0, TextEncodeId(0));
    // Replaces the first text while its decode is still pending. The result for id 0 must then be
    // dropped, otherwise "Second" could be overwritten or a second notice would appear below.
    CtlTextSetCodedText(t, TextEncodeId(4));
    Tick();
    EXPECT_TRUE(Strings(t).empty());  // still decoding
    ServeTexts();
    Tick();
    EXPECT_EQ(Strings(t), (std::vector<std::u16string>{u"Second"}));
    EXPECT_EQ(Notices(t), (std::vector<CtlNotice>{{t, CTL_TEXT_NOTIFY_DECODED, 0, 0}}));
    CtlTextSetCodedText(t, TextEncodeId(5));  // cached now: decoded at once
    Tick();
    // No ServeTexts ran since the text was set, so this passes only if the control took the string
    // from the cache.
    EXPECT_EQ(Strings(t), (std::vector<std::u16string>{u"item"}));
    EXPECT_EQ(Notices(t).size(), 2u);
    TArray<char16_t> text;
    CtlTextGetDecodedText(t, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"item");
    // Message 84 gives back the coded form that was set, while CtlTextGetDecodedText above gives
    // the display string; the same array is reused for both.
    CtlSendMsg84Out(t, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncodeId(5)));
}

TEST_F(CtlTextTest, AFontSetChangeDecodesCodedTextAgainWithItsKey) {
    ServeTexts();
    FrameId coded = Text(0, TextEncodeId(7));
    FrameId literal = Text(0);
    CtlTextSetText(literal, u"plain");
    // Discards the notices of the setup, so the list compared below holds just what the font set
    // change causes.
    m_notices.clear();
    FrameSetFontSet(0, 1 | 2);  // keep the fonts; the broadcast's second word is 1
    // Notices without a frame covers every frame, so this also proves that the literal text sends
    // nothing. The third field is 1 here, where an ordinary decode reports 0.
    EXPECT_EQ(Notices(), (std::vector<CtlNotice>{{coded, CTL_TEXT_NOTIFY_DECODED, 1, 0}}));
    Tick();
    EXPECT_EQ(Strings(coded), (std::vector<std::u16string>{u"Apply"}));  // the old display text was dropped
    TArray<char16_t> text;
    CtlTextGetDecodedText(coded, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Apply");
    EXPECT_EQ(Strings(literal), (std::vector<std::u16string>{u"plain"}));
}

TEST_F(CtlTextTest, AnInvalidCodedTextShowsEmptyAndTheControlKeepsWorking) {
    CLogCapture log;
    FrameId t = Text(0);
    const char16_t bad[] = {5, 300, 0};  // no string id first
    CtlTextSetCodedText(t, bad);
    Tick();
    EXPECT_TRUE(Strings(t).empty());
    // A text that cannot be decoded still completes: it gives an empty string and exactly one
    // notice, so a parent waiting for the notice is not left hanging.
    EXPECT_EQ(Notices(t), (std::vector<CtlNotice>{{t, CTL_TEXT_NOTIFY_DECODED, 0, 0}}));
    CtlTextSetText(t, u"fine");
    Tick();
    EXPECT_EQ(Strings(t), (std::vector<std::u16string>{u"fine"}));
}

TEST_F(CtlTextTest, WithoutTextOnlyASingleLineTextMeasuresALine) {
    FrameId single = Text(CTLTEXT_STYLE_SINGLE_LINE), plain = Text(0);
    Coord2f size;
    FrameMeasure(&size, single, Coord2f{0, 0});
    EXPECT_EQ(size.x, 0);
    // A single-line text reserves the height of one line even when empty, so its layout doesn't
    // jump when text arrives. The plain text below collapses to zero in both directions.
    EXPECT_EQ(size.y, FrameGetFontHeight(single));
    EXPECT_GT(size.y, 0);
    FrameMeasure(&size, plain, Coord2f{0, 0});
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    CtlTextSetText(plain, u"abcd");
    FrameMeasure(&size, plain, Coord2f{0, 0});
    EXPECT_EQ(size.x, 40);  // four characters of 10
}

TEST_F(CtlTextTest, TheSameColourDoesNotRedraw) {
    FrameId t = Text(CTLTEXT_STYLE_CENTER_H | CTLTEXT_STYLE_SINGLE_LINE);
    CtlTextSetText(t, u"hi");
    Tick();
    EXPECT_EQ(Texts(t).at(0).color, 0xFFFFFFFFu);  // colour 0: the text style's
    EXPECT_EQ(Texts(t).at(0).rect.x0, 90);  // centred: 20 wide in 200
    // Taken after the first Tick, so the initial build is already counted and each later
    // difference comes from a colour message.
    const size_t built = Built();
    uint32_t color = 0xFF00FF00;
    FrameSendMsg(t, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    Tick();
    EXPECT_EQ(Built(), built + 1);
    EXPECT_EQ(Texts(t).at(0).color, color);
    EXPECT_EQ(CtlSendMsg85Get(t), color);
    FrameSendMsg(t, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    Tick();
    // Setting the colour the text already has must leave the count at built + 1; a higher count
    // would mean a needless rebuild.
    EXPECT_EQ(Built(), built + 1);
}

TEST_F(CtlTextTest, ModelTextKeepsItsModelColour) {
    FrameId t = Text(CTLTEXT_STYLE_MODEL);
    CtlTextSetText(t, u"glow");
    Tick();
    uint32_t color = 0x80FF0000;
    FrameSendMsg(t, CTL_TEXT_MSG_SET_MODEL_COLOR, &color, nullptr);
    // Stops the test here if there is no model, because element 0 is read next. No Tick comes
    // between the message and this check, so the colour has to reach the existing model at once.
    ASSERT_EQ(Models(t, 6).size(), 1u);
    EXPECT_EQ(IGrModelGetSubmodel(IGrModelFromHandle(Models(t, 6)[0]), 0)->colour, color);
    // A rebuilt text takes it again.
    CtlTextSetText(t, u"glow2");
    Tick();
    // The model is looked up again because the new text was built after the colour message; the
    // control has to remember the colour and apply it to the new model.
    EXPECT_EQ(IGrModelGetSubmodel(IGrModelFromHandle(Models(t, 6)[0]), 0)->colour, color);
}

// ---- Images ------------------------------------------------------------------------------

class CtlImgTest : public CtlTest {
protected:
    // Closes the fixture's own material before the base class tears down. The handle is still null
    // in a test that never calls Square.
    void TearDown() override {
        HandleCloseSafe(m_material);
        CtlTest::TearDown();
    }
    // A square image frame showing a 2:1 image with the whole texture.
    FrameId Square(uint32_t styles) {
        // The material is made on the first call and shared by the later squares of the same test,
        // so TearDown has just one handle to close.
        if (!m_material)
            m_material = GrMaterialCreateSolid(0xFF336699);
        CtlImgRecord record{m_material, {1, 1}, {0, 0}, {200, 100}};
        FrameId id = Make(CtlImgProc, &record, styles, {100, 100}, {100, 100});
        Tick();
        return id;
    }
    // The size check doesn't stop the test, so the element is read with at(), which throws on an
    // empty list instead of reading past its end.
    static Quad OnlyQuad(FrameId id) {
        EXPECT_EQ(Models(id, 5).size(), 1u);
        return QuadOf(Models(id, 5).at(0));
    }
    // Sends a point conversion whose answer the control writes through the pointer in the message.
    // The answer starts as {-1, -1}, so a message that is not handled shows up as a wrong result.
    static Coord2f Convert(FrameId id, uint32_t msg, float a, float b) {
        Coord2f answer{-1, -1};
        CtlImgPointMsg m{a, b, &answer};
        FrameSendMsg(id, msg, &m, nullptr);
        return answer;
    }
    HGrMaterial m_material = nullptr;
};

TEST_F(CtlImgTest, FitCropAndStretchPlaceTheImage) {
    struct Case {
        const char* name;
        uint32_t styles;
        FrameRect rect;
        float u0, u1;
    };
    // The image is 200 by 100 and the frame 100 by 100. Fitting scales by 0.5 to 100 by 50, which
    // leaves 25 above and below. Cropping keeps the height of 100, so 100 of the 200 units of
    // width show: u runs from 0.25 to 0.75 when centred and from 0 to 0.5 from the origin.
    const Case cases[] = {
        {"stretched", 0, {0, 0, 100, 100}, 0, 1},
        {"fit: the middle half of the height", CTL_IMG_STYLE_FIT, {0, 25, 100, 75}, 0, 1},
        {"crop-centred: the middle half of the width", CTL_IMG_STYLE_CROP_CENTER, {0, 0, 100, 100}, 0.25f, 0.75f},
        {"crop-origin wins: the first half", CTL_IMG_STYLE_CROP_ORIGIN | CTL_IMG_STYLE_CROP_CENTER, {0, 0, 100, 100},
         0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId id = Square(c.styles);
        Quad q = OnlyQuad(id);
        EXPECT_EQ(q.rect.x0, c.rect.x0);
        EXPECT_EQ(q.rect.y0, c.rect.y0);
        EXPECT_EQ(q.rect.x1, c.rect.x1);
        EXPECT_EQ(q.rect.y1, c.rect.y1);
        EXPECT_FLOAT_EQ(q.u0, c.u0);
        EXPECT_FLOAT_EQ(q.u1, c.u1);
        EXPECT_FLOAT_EQ(q.v0, 0);
        EXPECT_FLOAT_EQ(q.v1, 1);
        // Each case uses the same place on the screen, so the frame goes before the next one is
        // made.
        FrameDestroy(id);
    }
}

TEST_F(CtlImgTest, PointsConvertByWhereTheWholeImageLies) {
    FrameId fit = Square(CTL_IMG_STYLE_FIT);
    Coord2f uv = Convert(fit, CTL_IMG_MSG_FRAME_TO_IMAGE, 50, 0);  // the frame's bottom edge
    EXPECT_FLOAT_EQ(uv.x, 0.5f);
    // Frame y grows upwards and image v downwards. The fitted image covers y 25 to 75, so y 0
    // gives (75 - 0) / 50 = 1.5.
    EXPECT_FLOAT_EQ(uv.y, 1.5f);  // below the image
    Coord2f xy = Convert(fit, CTL_IMG_MSG_IMAGE_TO_FRAME, 0, 0);  // the image's top-left corner
    EXPECT_FLOAT_EQ(xy.x, 0);
    EXPECT_FLOAT_EQ(xy.y, 75);
    // A crop-centred image overflows the frame on both sides.
    FrameId crop = Square(CTL_IMG_STYLE_CROP_CENTER);
    xy = Convert(crop, CTL_IMG_MSG_IMAGE_TO_FRAME, 1, 1);
    // The image is 200 wide over a frame of 100, so it runs from x -50 to 150 and u 1 lands at
    // 150. Its height matches the frame, so v 1 is the bottom edge, 0.
    EXPECT_FLOAT_EQ(xy.x, 150);
    EXPECT_FLOAT_EQ(xy.y, 0);
    // Measured at its own size, reduced to fit and never enlarged.
    struct Case {
        Coord2f max, want;
    };
    // A limit of 100 by 1000 scales 200 by 100 by 0.5, and 400 by 30 scales it by 0.3 to 60 by 30.
    // A limit of 0 means no limit, which gives the full size.
    for (const Case& c : {Case{{100, 1000}, {100, 50}}, Case{{400, 30}, {60, 30}}, Case{{0, 0}, {200, 100}}}) {
        Coord2f size;
        FrameMeasure(&size, fit, c.max);
        EXPECT_EQ(size.x, c.want.x) << c.max.x;
        EXPECT_EQ(size.y, c.want.y) << c.max.x;
    }
}

TEST_F(CtlImgTest, AnImageReportsPressesToItsParent) {
    FrameId id = Square(0);
    // The point is the middle of the frame, which covers 100 to 200 in both directions.
    Click(150, 150);
    ASSERT_FALSE(Notices(id).empty());
    EXPECT_EQ(Notices(id).back().notifyId, CTL_IMG_NOTIFY_MOUSE_DOWN);
    // Without a material nothing is drawn.
    CtlImgSetImage(id, nullptr, Coord2f{1, 1}, Coord2f{1, 1}, Coord2f{0, 0});
    Tick();
    EXPECT_TRUE(Models(id, 5).empty());
}

TEST_F(CtlImgTest, AnImageListImageWithIndexMinusOneDrawsNothing) {
    HFrameImageList list = ImageList({10, 20}, 0xFF00FF00);
    CtlImageListImage image{list, -1};
    FrameId id = Make(CtlImageListProc, &image, 0, {100, 100}, {50, 50});
    Tick();
    EXPECT_TRUE(Models(id, 5).empty());
    Coord2f size;
    FrameMeasure(&size, id, Coord2f{0, 0});
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    // Message 86 selects index 0, and message 85 below reads the index back. From then on the
    // frame measures as one 10 by 20 image of the list.
    CtlSendMsg86Arg(id, 0);
    Tick();
    EXPECT_EQ(Models(id, 5).size(), 1u);
    FrameMeasure(&size, id, Coord2f{0, 0});
    EXPECT_EQ(size.x, 10);
    EXPECT_EQ(size.y, 20);
    EXPECT_EQ(CtlSendMsg85Get(id), 0u);
    // The list comes back with a reference of the caller's own.
    HFrameImageList got = nullptr;
    int32_t index = -1;
    CtlImageListGetImage(id, &got, &index);
    // Compares the objects behind the two handles, not the handles themselves.
    EXPECT_EQ(got->object, list->object);
    EXPECT_EQ(index, 0);
    HandleClose(got);
    HandleClose(list);
    FrameDestroy(id);
}

}  // namespace

}  // namespace CtlTextTests_cpp
