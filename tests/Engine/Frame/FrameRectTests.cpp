/*
 * Checks how frame rectangles are computed: from screen size and scale, through anchors, scrolling
 * and popups, to forms that place children by name or code. A test sets positions, runs a layout
 * pass and reads the outer rectangles in screen units, with y growing upwards. Setters only queue
 * work, so a rectangle read before the pass would be out of date. The frames share one proc that
 * measures 40 x 20 and logs position, layout and screen messages to globals. Screen size, DPI
 * scaling, transforms and registered forms outlive a single frame, so tests that change them put
 * them back.
 */
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Gr/GrTrans.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <fstream>

#include <string>
#include <vector>

namespace FrameRectTests_cpp {

namespace {

// Messages in the order they arrived, as a kind followed by the frame's id.
std::vector<std::string> g_frameRectMsgs;
uint32_t g_screenChanges;

// Needs 40 x 20, reports what the layout pass tells it.
uintptr_t MeasuredProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The four handled messages end here with 0 and do not reach the base proc; the rest do.
    switch (hdr->msgId) {
        case FRAME_MSG_MEASURE: *static_cast<FrameMeasureMsg*>(data)->size = Coord2f{40, 20}; break;
        case FRAME_MSG_POSITION: g_frameRectMsgs.push_back("position " + std::to_string(hdr->frameId)); break;
        case FRAME_MSG_LAYOUT: g_frameRectMsgs.push_back("layout " + std::to_string(hdr->frameId)); break;
        case FRAME_MSG_SCREEN_CHANGED: ++g_screenChanges; break;
        default: return FrameCallBaseProc(hdr, data, result);
    }
    return 0;
}

class FrameRectTest : public ::testing::Test {
protected:
    void SetUp() override {
        EvtOsReset();
        FrameSetScreen(Coord2u{1, 1}, 1);  // a different size first, so 1024 x 768 is a change
        FrameStartup();
        FrameLayoutPass();
        // The records are cleared after the startup's own layout pass, so a test sees only
        // messages it caused.
        g_frameRectMsgs.clear();
        g_screenChanges = 0;
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        // The first form under a name wins, so a form left over from one test would displace a
        // later test's form of that name.
        FrFormShutdown();
    }
    // Reads without running a pass, so the caller must have run one since the last change.
    static FrameRect Outer(FrameId id) {
        FrameRect r;
        FrameGetOuterRect(id, &r);
        return r;
    }
    static std::string Str(const FrameRect& r) {
        char text[96];
        std::snprintf(text, sizeof(text), "%g %g %g %g", r.x0, r.y0, r.x1, r.y1);
        return text;
    }
    // A parent at (100, 50) of 400 x 300 units.
    FrameId Parent(uint32_t styles = 0) {
        // The fixed rectangle takes the place of the measured 40 x 20; its far corner is (500,
        // 350).
        FrameId parent = FrameCreate(0, styles, 1, MeasuredProc, nullptr, nullptr);
        FrameSetRect(parent, Coord2f{100, 50}, Coord2f{400, 300});
        return parent;
    }
};

TEST_F(FrameRectTest, ScreenSizesAndScales) {
    struct Case {
        uint32_t w, h;
        float unitsW, unitsH, pixel;
    };
    // In the first four rows the units are the pixels times the pixel size: 1000 * 1.1111112 =
    // 1111.1. The two smallest screens are enlarged by 1.072 (800 to 857.6) and 1.2375 (640 to
    // 792), yet report a pixel size of 1.
    const Case cases[] = {
        {1024, 768, 1024, 768, 1},
        {1280, 720, 1280, 720, 1},
        {1000, 700, 1111.1f, 777.8f, 1.1111112f},
        {800, 540, 888.9f, 600, 1.1111112f},
        {800, 500, 857.6f, 536, 1},
        {640, 480, 792, 594, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        FrameSetScreen(Coord2u{c.w, c.h}, 1);
        EXPECT_NEAR(FrameGetScreenSize().x, c.unitsW, 0.05f);
        EXPECT_NEAR(FrameGetScreenSize().y, c.unitsH, 0.05f);
        EXPECT_FLOAT_EQ(FrameGetPixelSize(), c.pixel);
    }
    FrameSetScreen(Coord2u{1024, 768}, 0.5f);  // below 1 counts as 1
    EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1);
    EXPECT_EQ(FrameDpiScale(120, 144), 1.0f);  // scaling is off
    FrameSetDpiScaling(1);
    // Against the usual 96 dots per inch, 120 gives 1.25 and 144 would give 1.5; the result
    // follows the 120. Zero values fall back to 1 and not to 0.
    EXPECT_EQ(FrameDpiScale(120, 144), 1.25f);
    EXPECT_EQ(FrameDpiScale(0, 0), 1.0f);
    // The setting is global, so it is switched off again.
    FrameSetDpiScaling(0);
    // With a pixel size of 1, an excess of 0.005 is treated as rounding noise and stays at 10,
    // while 0.2 goes up to 11.
    EXPECT_FLOAT_EQ(FrameCeilToPixel(10.005f), 10);
    EXPECT_FLOAT_EQ(FrameCeilToPixel(10.2f), 11);
}

TEST_F(FrameRectTest, SameScreenSizeBroadcastsOnce) {
    FrameId frame = FrameCreate(0, 0, 1, MeasuredProc, nullptr, nullptr);
    // The frame hears of screen changes because it registers for the broadcast.
    FrameRegisterBroadcast(frame, FRAME_MSG_SCREEN_CHANGED);
    FrameSetScreen(Coord2u{1280, 720}, 1);
    FrameSetScreen(Coord2u{1280, 720}, 1);
    FrameSetScreen(Coord2u{1280, 720}, 2);  // the scale alone changes nothing visible in pixels
    EXPECT_EQ(g_screenChanges, 1u);
    // Puts the usual size back; this is a change too, so the count is checked before it.
    FrameSetScreen(Coord2u{1024, 768}, 1);
}

TEST_F(FrameRectTest, MeasuredFrameSitsAtItsParentsInnerOrigin) {
    FrameId parent = Parent();
    FrameId child = FrameCreate(parent, 0, 2, MeasuredProc, nullptr, nullptr);
    FrameLayoutPass();
    EXPECT_EQ(Str(Outer(parent)), "100 50 500 350");
    // The child was given no position, so it takes its measured size at the parent's origin: 100 +
    // 40 = 140 and 50 + 20 = 70.
    EXPECT_EQ(Str(Outer(child)), "100 50 140 70");
    Coord2f offset, size, parentSize;
    uint32_t flags;
    FrameGetPlacement(child, &offset, &size, &parentSize, &flags);
    EXPECT_EQ(offset.x + offset.y, 0);
    // Both coordinates are checked in one number: 40 * 1000 + 20 = 40020.
    EXPECT_EQ(size.x * 1000 + size.y, 40020);
    EXPECT_EQ(parentSize.x * 1000 + parentSize.y, 400300);
    EXPECT_EQ(flags, FRAME_ANCHOR_FORM);
    Coord2f mapped;
    // Frame 0 as the target means the screen: (100 + 5, 50 + 5) is (105, 55), checked as 105055.
    FrameMapPoint(&mapped, child, Coord2f{5, 5}, 0);
    EXPECT_EQ(mapped.x * 1000 + mapped.y, 105055);
    EXPECT_FATAL(FrameMapPoint(&mapped, child, Coord2f{5, 5}, child), "srcFrameId != dstFrameId");
    // Normalized coordinates run from -1 to 1 across the frame: 100 / 400 * 2 - 1 = -0.5 and 225 /
    // 300 * 2 - 1 = 0.5.
    Coord2f n = FrameLocalToNormalized(parent, Coord2f{100, 225});
    EXPECT_FLOAT_EQ(n.x, -0.5f);
    EXPECT_FLOAT_EQ(n.y, 0.5f);
    Coord2f back = FrameNormalizedToLocal(parent, n);
    EXPECT_FLOAT_EQ(back.x, 100);
    EXPECT_FLOAT_EQ(back.y, 225);
}

TEST_F(FrameRectTest, ChildQueuedBeforeItsParentWaitsForIt) {
    FrameId parent = Parent();
    FrameId child = FrameCreate(parent, 0, 2, MeasuredProc, nullptr, nullptr);
    FrameSetRect(child, Coord2f{10, 10}, Coord2f{50, 50});
    FrameInvalidateLayout(parent);  // the parent now queues behind its child
    FrameLayoutPass();
    // The child's place needs the parent's: 100 + 10 = 110 and 50 + 10 = 60, with its size of 50
    // added for the far corner.
    EXPECT_EQ(Str(Outer(child)), "110 60 160 110");
    EXPECT_TRUE(FrameGetState(child) & FRAME_STATE_LAID_OUT);
    g_frameRectMsgs.clear();
    // Less than 0.1 is no change.
    FrameSetRect(child, Coord2f{10.05f, 10}, Coord2f{50, 50});
    FrameLayoutPass();
    EXPECT_TRUE(g_frameRectMsgs.empty());
    FrameSetRect(child, Coord2f{11, 10}, Coord2f{50, 50});
    FrameLayoutPass();
    // A move without a change of size sends one position message and no layout message, and the
    // parent hears nothing.
    EXPECT_EQ(g_frameRectMsgs, std::vector<std::string>{"position " + std::to_string(child)});
}

TEST_F(FrameRectTest, PopupsStayOnTheScreen) {
    FrameId big = FrameCreate(0, FRAME_STYLE_POPUP, 1, MeasuredProc, nullptr, nullptr);
    FrameSetRect(big, Coord2f{-100, -100}, Coord2f{2000, 1000});
    FrameId left = FrameCreate(0, FRAME_STYLE_POPUP, 1, MeasuredProc, nullptr, nullptr);
    FrameSetRect(left, Coord2f{-30, 100}, Coord2f{200, 100});
    FrameId centred = FrameCreate(0, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL, 1, MeasuredProc, nullptr, nullptr);
    FrameSetRect(centred, Coord2f{0, 0}, Coord2f{100, 100});
    FrameLayoutPass();
    // The three popups are corrected differently. The big one is cut to the screen. The left one
    // is shifted from -30 to 0 and keeps its width of 200. The modal one is centred whatever its
    // position: (1024 - 100) / 2 = 462 and (768 - 100) / 2 = 334.
    EXPECT_EQ(Str(Outer(big)), "0 0 1024 768");
    EXPECT_EQ(Str(Outer(left)), "0 100 200 200");
    EXPECT_EQ(Str(Outer(centred)), "462 334 562 434");
}

TEST_F(FrameRectTest, ClippedFramesAreNotVisibleAndScrollingMovesChildren) {
    FrameId parent = Parent();
    FrameId child = FrameCreate(parent, 0, 2, MeasuredProc, nullptr, nullptr);
    // An offset of 2000 lies far outside the parent's width of 400, so the child is clipped and
    // counts as not visible although it carries no hidden style.
    FrameSetRect(child, Coord2f{2000, 10}, Coord2f{50, 50});
    FrameLayoutPass();
    EXPECT_TRUE(FrameGetState(child) & FRAME_STATE_CLIPPED);
    EXPECT_FALSE(FrameIsVisible(child));
    FrameMove(child, Coord2f{10, 10});
    FrameLayoutPass();
    EXPECT_TRUE(FrameIsVisible(child));
    // Scroll offsets round to whole units: 0.4 becomes 0 and -0.6 becomes -1, so the child goes
    // from (110, 60) to (110, 59).
    FrameSetScrollOffset(parent, Coord2f{0.4f, -0.6f});
    FrameLayoutPass();
    EXPECT_EQ(Str(Outer(child)), "110 59 160 109");
    // Scrolled, the parent clips its children to its inner rectangle.
    FrameRect clip;
    FrameGetClipRect(parent, &clip);
    EXPECT_EQ(Str(clip), "100 50 500 350");
}

TEST_F(FrameRectTest, AnchorsSizesAndTheHangingTopEdge) {
    FrameId parent = Parent();
    FrameId child = FrameCreate(parent, 0, 2, MeasuredProc, nullptr, nullptr);
    FrameSetPosition(child, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, 10, 20, 50, 20});
    FrameLayoutPass();
    // The parent's top edge is at 350, so the child's top edge hangs 20 below it at 330.
    EXPECT_EQ(Str(Outer(child)), "110 310 150 330");
    // Stretched: a width changes nothing; centred: the centre stays.
    FrameSetAnchors(child, Coord2f{10, 10}, Coord2f{100, 50},
                    FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM);
    FrameSetWidth(child, 30);
    FrameLayoutPass();
    // The width is still 100 and not 30, as both sides are anchored.
    EXPECT_EQ(Str(Outer(child)), "110 60 210 110");
    FrameSetAnchors(child, Coord2f{150, 100}, Coord2f{60, 40}, 0);
    // The centre stays at (180, 120) in the parent. The new width spans 130 to 230, or 230 to 330
    // on the screen. The negative height counts as 1, giving 119.5 to 120.5, or 169.5 to 170.5.
    FrameSetSize(child, Coord2f{100, -5});
    FrameLayoutPass();
    EXPECT_EQ(Str(Outer(child)), "230 169.5 330 170.5");
    FramePosition p;
    FrameGetPosition(child, &p);
    EXPECT_EQ(p.anchorFlags, 0u);
    EXPECT_FATAL(FrameGetPosition(child, nullptr), "position");
}

TEST_F(FrameRectTest, HitTestsAreHalfOpen) {
    FrameId parent = Parent();
    FrameLayoutPass();
    Frame* frame = FrameFromId(parent);
    // The left and bottom edges belong to the frame, the right and top edges do not, so a point on
    // the border between two adjacent frames hits just one.
    EXPECT_EQ(FrRectHitTest(frame, Coord2f{100, 50}), 1u);
    EXPECT_EQ(FrRectHitTest(frame, Coord2f{499.9f, 349.9f}), 1u);
    EXPECT_EQ(FrRectHitTest(frame, Coord2f{500, 100}), 0u);
    EXPECT_EQ(FrRectHitTest(frame, Coord2f{300, 350}), 0u);
    float distanceSq = 0;
    // The third argument is a squared radius. The point is 10 left of the frame, and 10 * 10 = 100
    // just counts as a hit. At 20 away the squared distance is 400, a miss, but the distance is
    // still written.
    EXPECT_EQ(FrRectHitTestCircle(frame, Coord2f{90, 100}, 100, &distanceSq), 1u);
    EXPECT_EQ(distanceSq, 100);
    EXPECT_EQ(FrRectHitTestCircle(frame, Coord2f{80, 100}, 100, &distanceSq), 0u);
    EXPECT_EQ(distanceSq, 400);
}

TEST_F(FrameRectTest, ContentTransformsPutLocalUnitsAtTheFrame) {
    FrameId parent = Parent();
    FrameLayoutPass();
    Frame* frame = FrameFromId(parent);
    FrRectSetOwnClipTransform(frame);
    const GrMatrix* view = GrTransGetMatrix(GR_TRANSFORM_VIEW);
    // The view moves the frame's local origin to its place on the screen.
    EXPECT_EQ(view->m[0][3], 100);
    EXPECT_EQ(view->m[1][3], 50);
    EXPECT_EQ(view->m[2][3], 1);
    // The projection maps the clip area's corners to -1 and 1 (scaled by the near depth).
    const GrMatrix* projection = GrTransGetMatrix(GR_TRANSFORM_PROJECTION);
    float sx = projection->m[0][0], tx = projection->m[0][3];
    // The screen is 1024 wide, so x = 512 maps to 0 and the two ends lie at equal distances either
    // side of it.
    EXPECT_NEAR(0 * sx + tx, -sx * 512, 1e-4f);
    EXPECT_NEAR(1024 * sx + tx, sx * 512, 1e-4f);
    FrameSetProjection(parent, 1.0f, 100.0f, 0);
    EXPECT_FATAL(FrameSetProjection(parent, 0.0f, 100.0f, 0), "fov > 0.0f");
    EXPECT_FATAL(FrameSetProjection(parent, 1.0f, 0.0f, 0), "zFar > 0.0f");
    // The transforms are global, so they are reset for whatever runs next.
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
}

// ---- Forms ---------------------------------------------------------------------------

// A form file as UTF-16 with its byte-order mark.
std::u16string WriteForm(const CTempFolder& folder, const char* name, const std::u16string& text) {
    // Binary mode keeps the line ends and the two-byte units exactly as given.
    std::ofstream out(folder.SysSub(name), std::ios::binary);
    std::u16string all = u"\xFEFF" + text;
    out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size() * 2));
    // Widens the name one char at a time, which is correct for ASCII names only.
    std::u16string wide(name, name + std::char_traits<char>::length(name));
    return folder.Sub(wide.c_str());
}

TEST_F(FrameRectTest, FormFilesPlaceNamedChildren) {
    CTempFolder folder;
    CLogCapture log;
    // A control line holds x, y, width and height, then edge letters in either case. Here y counts
    // down from the top: 20 down in a parent whose top is 350 gives 330.
    FrameLoadFormFile(WriteForm(folder, "a.frm",
                                u"[GrowDlg]\r\ndefsize=400,300\r\nWide=10,20,100,30,lrt\r\nPlain=10,20,100,30,L\r\n"
                                u"Mid=150,100,100,30,T\r\nScr=0,0,50,20,LTS\r\n")
                          .c_str());
    // The name differs from the loaded form only in case, so it is reported and the first form
    // stays in force. The second form has a right-anchored control but no DefSize to measure the
    // right edge against.
    FrameLoadFormFile(WriteForm(folder, "b.frm",
                                u"[GROWDLG]\r\nDefSize=10,10\r\nWide=0,0,5,5,L\r\n[NoSizeDlg]\r\nBtn=0,0,10,10,RT\r\n")
                          .c_str());
    FrameLoadFormFile(folder.Sub(u"missing.frm").c_str());
    std::vector<std::string> expected = {
        "Frame: Form 'GROWDLG' hashes to same value as an existing form.",
        "Control 'Btn' in form 'NoSizeDlg' requires a non-zero 'DefSize' width value",
        "Frame: Failed to load form file " + U8(folder.Sub(u"missing.frm")),
    };
    // The errors arrive in the order of the three loads.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), expected);

    FrameId parent = FrameCreate(0, 0, 1, MeasuredProc, nullptr, nullptr);
    // The parent is 600 wide where the form was designed for 400. The extra 200 widens the control
    // tied to both sides from 100 to 300. The one tied to neither side sat at the centre, so it
    // moves by 100, half the extra.
    FrameSetRect(parent, Coord2f{100, 50}, Coord2f{600, 300});
    FrameId wide = FrameCreate(parent, 0, 2, MeasuredProc, nullptr, u"Wide");
    FrameId plain = FrameCreate(parent, 0, 2, MeasuredProc, nullptr, u"plain");
    FrameId mid = FrameCreate(parent, 0, 2, MeasuredProc, nullptr, u"Mid");
    FrameId scr = FrameCreate(parent, 0, 2, MeasuredProc, nullptr, u"Scr");
    FrameId defSize = FrameCreate(parent, 0, 2, MeasuredProc, nullptr, u"DefSize");
    FrameApplyForm(parent, u"growdlg");
    // An unknown form name is not fatal, and the placements from the first form stay.
    FrameApplyForm(parent, u"NoSuchForm");
    FrameLayoutPass();
    EXPECT_EQ(Str(Outer(wide)), "110 300 410 330");   // grows with the parent
    EXPECT_EQ(Str(Outer(plain)), "110 300 210 330");  // keeps width and x
    EXPECT_EQ(Str(Outer(mid)), "350 220 450 250");    // keeps its centre offset
    EXPECT_EQ(Str(Outer(scr)), "0 748 50 768");       // against the screen's top-left
    EXPECT_EQ(Str(Outer(defSize)), "100 50 140 70");  // no control: measured at the origin
}

TEST_F(FrameRectTest, CodeFormsKeepTheFirstDefinition) {
    FrameId parent = Parent();
    FrameId child = FrameCreate(parent, 0, 5, MeasuredProc, nullptr, nullptr);
    // The leading 5 matches the child's code. The offsets run from the parent's top left: x is 100
    // + 10 = 110, the top edge is 350 - 10 = 340, and the bottom edge is 340 - 20 = 320.
    const FrameFormControl first[] = {{5, 10, 10, 50, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0}};
    const FrameFormControl second[] = {{5, 99, 99, 9, 9, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0}};
    FrameRegisterForm(parent, u"CodeDlg", Coord2u{400, 300}, 1, first);
    // The same name in another case is a second definition, so its 99s must not show up in the
    // child's rectangle.
    FrameRegisterForm(parent, u"codedlg", Coord2u{1, 1}, 1, second);
    FrameLayoutPass();
    EXPECT_EQ(Str(Outer(child)), "110 320 160 340");
    EXPECT_FATAL(FrameRegisterForm(parent, u"X", Coord2u{1, 1}, 0, first), "formControlCount");
    EXPECT_FATAL(FrameApplyForm(parent, nullptr), "formName");
}

}  // namespace

}  // namespace FrameRectTests_cpp
