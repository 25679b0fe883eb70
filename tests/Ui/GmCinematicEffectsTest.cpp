// The cinematic effects layer over the game view: bars, the skip button and its count, the
// black start and the fade at the end, subtitles, the bars key of privileged players.
#include "GmHudTest.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Support/LogCapture.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCinematicEffects.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewOps.h"
#include "UiTest.h"

namespace GmCinematicEffectsTest_cpp {

namespace {

// Bits of the modifier mask: kCtrlShift is kCtrl | kShift, 2 | 4 = 6. The bars key test adds the
// further bit 1 to check that an extra modifier spoils the match.
constexpr uint32_t kKeyB = 66, kCtrlShift = 6, kCtrl = 2, kShift = 4;

// Drives the layer through broadcast messages, as the game does, and reads the outcome from which
// children exist, their rectangles and their opacity. Frame ids are looked up anew through
// Child(), so a test that keeps an id across messages does so on purpose, to tell a kept frame
// from a replaced one.
class GmCinematicEffectsTest : public GmHudTest {
protected:
    // A test may end with a label still up, as the loaded start does, so labels are closed while
    // the view of the base fixture still stands.
    void TearDown() override {
        GmLabelCloseAll();
        GmHudTest::TearDown();
    }
    FrameId Layer() const { return ViewChild(GM_VIEW_CHILD_CINEMATIC); }
    // A frame that is already being destroyed counts as absent. Tests can therefore check for a
    // removed child straight after the message that removes it, without a tick in between.
    FrameId Child(int32_t code) const {
        const FrameId child = FrameGetChild(Layer(), code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    // The value travels in the pointer itself and must not be dereferenced: 0 means that the
    // script is not loaded yet, 1 that it is. Bars() differs, as it passes the address of its
    // flag.
    static void Start(uintptr_t param) {
        FrameBroadcast(UI_MSG_CINEMATIC_START, reinterpret_cast<void*>(param), nullptr);
    }
    static void End() { FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr); }
    static void Bars(uint32_t flag) { FrameBroadcast(UI_MSG_CINEMATIC_BARS, &flag, nullptr); }
    // The message only points at the coded text, so the caller keeps the string in a named
    // variable for the length of the broadcast.
    static void Subtitle(const char16_t* coded, uint32_t ms) {
        UiMsgCinematicCaption msg{coded, ms};
        FrameBroadcast(UI_MSG_CINEMATIC_CAPTION, &msg, nullptr);
    }
    static FrameRect Rect(FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        return r;
    }
    // The layer's own complaints among the error lines.
    static size_t Ours(CLogCapture& log) {
        // Taking the error lines also empties them from the capture, so a count covers only what
        // was logged since the previous call.
        size_t n = 0;
        for (const std::string& line : log.Take(LOG_TYPE_ERROR))
            n += line.find("Cinematic effects") != std::string::npos;
        return n;
    }
    // Needs both bars; a single one counts as no bars.
    bool HasBars() const { return Child(GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM) && Child(GM_CINEMATIC_CHILD_IMAGE_BAR_TOP); }
};

}  // namespace

TEST_F(GmCinematicEffectsTest, BarHeightKeepsAWidePictureWithinItsLimits) {
    struct Case {
        float w, h, bar;
    };
    // The expected values fit a picture 1.85 times as wide as high, with a bar kept between 1/16
    // and 1/4 of the height. For 1000 x 1000 the picture is 540.54 high, which leaves 459.46 / 2 =
    // 229.73 a bar. For 1280 x 720 that would give only 14, so 720 / 16 = 45 applies; for 720 x
    // 1280 it would give 445, so 1280 / 4 = 320 applies.
    for (const Case c : {Case{1280, 720, 45}, Case{2000, 900, 56.25f}, Case{720, 1280, 320}, Case{1000, 1000, 229.7297f}})
        EXPECT_NEAR(GmCinematicBarHeight(Coord2f{c.w, c.h}), c.bar, 1e-3f) << c.w << " x " << c.h;
}

TEST_F(GmCinematicEffectsTest, BarsShowOnceAndSitAtTheEdges) {
    ASSERT_NE(Layer(), 0u);
    EXPECT_EQ(FrMouseFlagsOf(FrameFromId(Layer())), 0u);
    Bars(0);  // hiding none leaves none
    EXPECT_FALSE(HasBars());
    Bars(1);
    const FrameId bottom = Child(GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM);
    Bars(1);  // a second show keeps the same bars
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM), bottom);
    // The rectangles are read only after a tick, once the new bars have been laid out.
    Tick();
    const FrameRect layer = Rect(Layer());
    const float w = layer.x1 - layer.x0, h = layer.y1 - layer.y0;
    const float bar = GmCinematicBarHeight(Coord2f{w, h});
    const FrameRect low = Rect(bottom), high = Rect(Child(GM_CINEMATIC_CHILD_IMAGE_BAR_TOP));
    // The y axis points up: the bottom bar shares the layer's y0 and the top bar its y1.
    EXPECT_FLOAT_EQ(low.y0, layer.y0);
    EXPECT_FLOAT_EQ(low.y1 - low.y0, bar);
    EXPECT_FLOAT_EQ(low.x1 - low.x0, w);
    EXPECT_FLOAT_EQ(high.y1, layer.y1);
    EXPECT_FLOAT_EQ(high.y1 - high.y0, bar);
    // The margins are insets from the four sides, not a rectangle: nothing at left and right, the
    // same amount at bottom and top.
    FrameRect margins{};
    GmCinematicGetBarMargins(&margins);
    EXPECT_EQ(margins.x0, 0);
    EXPECT_EQ(margins.x1, 0);
    EXPECT_GT(margins.y0, 0);
    EXPECT_EQ(margins.y0, margins.y1);
    Bars(0);
    EXPECT_FALSE(HasBars());
}

TEST_F(GmCinematicEffectsTest, StartBeforeTheScriptIsBlackWithALabelUntilTheEnd) {
    Start(0);
    const FrameId fade = Child(GM_CINEMATIC_CHILD_IMAGE_FADE);
    ASSERT_NE(fade, 0u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 1);
    EXPECT_TRUE(HasBars());
    EXPECT_NE(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP), 0u);
    ASSERT_NE(Child(GM_CINEMATIC_CHILD_LABEL), 0u);
    Run(12);  // the label holds for as long as the load takes
    EXPECT_NE(Child(GM_CINEMATIC_CHILD_LABEL), 0u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 1);

    // The end takes the controls, the label and the bars away at once, while the black image stays
    // and fades. That is why the id in fade is still good for the opacity checks below.
    End();
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP), 0u);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT), 0u);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_LABEL), 0u);
    EXPECT_FALSE(HasBars());
    // A quarter of a second in, the fade is near its middle; at 0.25 + 0.35 = 0.6 seconds it is
    // over and the image is gone.
    Run(0.25f);
    EXPECT_GT(FrameGetOpacity(fade), 0.3f);
    EXPECT_LT(FrameGetOpacity(fade), 0.7f);
    Run(0.35f);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_IMAGE_FADE), 0u);
}

TEST_F(GmCinematicEffectsTest, LoadedStartNeitherBlackensNorTakesTheScriptsTitleAway) {
    Start(1);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_IMAGE_FADE), 0u);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_LABEL), 0u);
    const std::u16string title = TextEncodeId(1010), subtitle = TextEncodeId(819);
    UiMsgCinematicTextPair msg{title.c_str(), subtitle.c_str(), 8000};
    FrameBroadcast(UI_MSG_CINEMATIC_TEXT_PAIR, &msg, nullptr);
    const FrameId label = Child(GM_CINEMATIC_CHILD_LABEL);
    ASSERT_NE(label, 0u);
    End();
    // The same id shows that the end left the script's own title alone. Only the label that an
    // unloaded start puts up goes with the end.
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_LABEL), label);
    Run(7.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(label), 1);  // held its eight seconds
}

TEST_F(GmCinematicEffectsTest, OutOfOrderStartsEndsAndCountsAreLoggedAndIgnored) {
    CLogCapture log;
    End();
    // The two words are laid out like the votes and total of UiMsgCinematicSignal. The temporary
    // vector lives until the end of the full expression, so the pointer holds during the
    // broadcast.
    FrameBroadcast(UI_MSG_CINEMATIC_SIGNAL, std::vector<uint32_t>{1, 3}.data(), nullptr);
    Start(1);
    const FrameId skip = Child(GM_CINEMATIC_CHILD_BUTTON_SKIP);
    Start(0);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP), skip);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_IMAGE_FADE), 0u);
    // Three complaints: the end and the count with no cinematic running, and the second start. The
    // refused Start(0) also must not bring the black image of an unloaded start.
    EXPECT_EQ(Ours(log), 3u);
    End();
    End();
    // The first end is a proper one and logs nothing; only the repeated one does.
    EXPECT_EQ(Ours(log), 1u);
    EXPECT_FALSE(HasBars());
}

TEST_F(GmCinematicEffectsTest, SkipCountShowsOnlyWithVotes) {
    Start(1);
    const FrameId count = Child(GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT);
    // The order matters: 2 of 5 shows the count first, so that 0 of 5 has to hide it again. The
    // text is updated even when the count is hidden.
    for (const auto& [votes, total] : {std::pair{2u, 5u}, std::pair{0u, 5u}}) {
        UiMsgCinematicSignal msg{votes, total};
        FrameBroadcast(UI_MSG_CINEMATIC_SIGNAL, &msg, nullptr);
        EXPECT_EQ(FrameIsShown(count), votes != 0);
        TArray<char16_t> coded;
        FrameSendMsg(count, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        EXPECT_EQ(UiTestCoded(coded.Ptr()), UiTestCoded(TextEncode(GM_CINEMATIC_TEXT_SKIP_COUNT, TEXT_PARAM_NUM1,
                                                                   votes, TEXT_PARAM_NUM2, total, TEXT_PARAM_END)));
    }
}

TEST_F(GmCinematicEffectsTest, TwoClicksOnSkipSendOneRequest) {
    // An empty script, so that skips may be requested; its sound value stays out of the
    // sound engine's tables.
    static CiCliOps ops;
    // The table is static because its address is handed over and has to outlast this function. It
    // is filled by assignment, not by an initialiser, so that a repeated run copies the current
    // operations again.
    ops = *CiCliGetOps();
    ops.soundSetValue = nullptr;
    CiCliSetOps(&ops);
    Serve("words 259");
    Start(1);
    const FrameId skip = Child(GM_CINEMATIC_CHILD_BUTTON_SKIP);
    ASSERT_NE(skip, 0u);
    // Drops what was sent while setting up, so that the ids read below come from the clicks alone.
    Sent();
    Tick();
    const FrameRect r = Rect(skip);
    // Inside the lower bar, at the right edge.
    EXPECT_FLOAT_EQ(r.x1, Rect(Layer()).x1);
    EXPECT_LE(r.y1, Rect(Child(GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM)).y1 + 0.01f);
    // The first click sends the request and disables the button, so the second one, at the same
    // place, sends nothing.
    for (int i = 0; i < 2; ++i) {
        Click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        Tick();
    }
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{99});
    EXPECT_FALSE(FrameIsEnabled(skip));
    // The next cinematic's button answers the escape action as a click.
    End();
    Start(1);
    Key(GM_VIEW_KEY_ESCAPE);
    KeyUp(GM_VIEW_KEY_ESCAPE);
    Tick();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{99});
    EXPECT_FALSE(FrameIsEnabled(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP)));
    CiCliReset();
}

TEST_F(GmCinematicEffectsTest, TheServersScriptStartShowsTheBarsAndItsEndRemovesThem) {
    // The fixture loads no map (the map layer's cinematic mode needs one) and its sound value
    // stays out of the sound engine's tables.
    static CiCliOps ops;
    ops = *CiCliGetOps();
    ops.soundSetValue = nullptr;
    ops.mapBeginCinematic = ops.mapEndCinematic = nullptr;
    CiCliSetOps(&ops);
    // The game camera follows the cinematic as the view asks; the script ends with the
    // camera's step of the render tick (which the fixture's ticks leave out).
    const GmViewOps* recording = GmViewGetOps();
    static GmViewOps viewOps;
    // Starts from the fixture's recording operations and replaces one entry, so the other view
    // calls are still recorded.
    viewOps = *recording;
    viewOps.camSetRequest = [](uint32_t request, bool on) { GmCamSetRequest(request, on ? 1 : 0); };
    GmViewSetOps(&viewOps);
    // The camera takes the cinematic's controller only while it follows an agent with a view;
    // the fixture's agent has none, so it stands valid while the cinematic runs.
    GmCamOps camOps = GmCamGetOps();
    camOps.avValidate = [](uint32_t) -> uint32_t { return CiCliIsRunning() ? 1 : 0; };
    GmCamSetOps(&camOps);
    GmCamSetAgent(GM_HUD_TEST_OWN);  // as the view aims it at its agent
    // One step advances the view and the camera by the same 50 ms. The camera's outputs are not
    // looked at; the call matters for the script step it drives.
    const auto runWithCamera = [this](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            Tick(50);
            Coord3f eye{}, target{};
            float fov = 0;
            GmCamUpdate(0.05f, &eye, &target, &fov);
        }
    };
    Serve("words 259 0;words 258");
    runWithCamera(1);
    EXPECT_TRUE(HasBars());
    EXPECT_EQ(GmCamGetKind(), GMCAM_KIND_CINEMATIC);
    runWithCamera(10);
    EXPECT_TRUE(HasBars()) << "a script runs until the server ends it";
    Serve("words 260");
    // The server's end message takes effect in a later camera step, so the steps run before the
    // bars are checked.
    runWithCamera(10);
    EXPECT_FALSE(HasBars());
    EXPECT_FALSE(CiCliIsRunning());
    EXPECT_NE(GmCamGetKind(), GMCAM_KIND_CINEMATIC);
    // Puts the shared tables back for the tests that follow. camOps is a local, so the camera is
    // taken off it before the function returns. The checks above are all EXPECTs, which go on
    // after a failure, so these lines are still reached.
    GmViewSetOps(recording);
    GmCamSetOps(nullptr);
    GmCamReset();
    CiCliReset();
}

TEST_F(GmCinematicEffectsTest, NoSkipDisablesTheButton) {
    Start(1);
    FrameBroadcast(UI_MSG_CINEMATIC_FLAG, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP)));
}

TEST_F(GmCinematicEffectsTest, SubtitleReplacesTheLastAndTimesOut) {
    const std::u16string one = TextEncodeId(1010), two = TextEncodeId(819);
    Subtitle(one.c_str(), 1000);
    const FrameId first = Child(GM_CINEMATIC_CHILD_TEXT_SUBTITLE);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(FrameGetTextStyle(first), 11u);
    // The second subtitle comes at 0.8 s. At 1.3 s the first one's time is over but the second
    // must still stand; its own second ends at 1.8 s, so it is gone at 1.9 s.
    Run(0.8f);
    Subtitle(two.c_str(), 1000);
    const FrameId second = Child(GM_CINEMATIC_CHILD_TEXT_SUBTITLE);
    EXPECT_NE(second, first);
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(second, &coded);
    EXPECT_EQ(UiTestCoded(coded.Ptr()), "[819]");
    Run(0.5f);  // the first one's second has passed: the timer restarted
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_TEXT_SUBTITLE), second);
    Run(0.6f);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_TEXT_SUBTITLE), 0u);
    // Zero milliseconds means gone by the next tick, not shown without limit.
    Subtitle(one.c_str(), 0);
    Tick(50);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_TEXT_SUBTITLE), 0u);
}

TEST_F(GmCinematicEffectsTest, FadesToAndFromColourWithBadSecondsTakenAsNone) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A NaN compares false with everything and an infinite time never runs out, so a fade that
    // used them as they are might never finish. All four values must act as an instant change,
    // both to the colour and back.
    for (const float seconds : {-1.0f, nan, inf, 0.0f}) {
        UiMsgCinematicFadeColor msg{seconds, 0xffffffff, 7};
        FrameBroadcast(UI_MSG_CINEMATIC_FADE_COLOR, &msg, nullptr);
        const FrameId fade = Child(GM_CINEMATIC_CHILD_IMAGE_FADE);
        ASSERT_NE(fade, 0u) << seconds;
        Tick(50);
        EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 1) << seconds;
        FrameBroadcast(UI_MSG_CINEMATIC_FADE_CLEAR, const_cast<float*>(&seconds), nullptr);
        Run(0.1f);
        EXPECT_EQ(Child(GM_CINEMATIC_CHILD_IMAGE_FADE), 0u) << seconds;
    }
    UiMsgCinematicFadeColor msg{1, 0xff000000, 7};
    FrameBroadcast(UI_MSG_CINEMATIC_FADE_COLOR, &msg, nullptr);
    Run(0.5f);
    const FrameId fade = Child(GM_CINEMATIC_CHILD_IMAGE_FADE);
    EXPECT_GT(FrameGetOpacity(fade), 0.3f);
    EXPECT_LT(FrameGetOpacity(fade), 0.7f);
    // Fading back over two seconds goes on from where the fade in stands.
    float two = 2;
    FrameBroadcast(UI_MSG_CINEMATIC_FADE_CLEAR, &two, nullptr);
    // The fade in stood near 0.5 and a two-second fade loses 0.5 a second, so about 0.25 is left
    // here. Starting again from full opacity would give 0.75 and fail. After another 0.6 s the
    // remainder is used up and the image is removed.
    Run(0.5f);
    EXPECT_GT(FrameGetOpacity(fade), 0.1f);
    EXPECT_LT(FrameGetOpacity(fade), 0.4f);
    Run(0.6f);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_IMAGE_FADE), 0u);
}

TEST_F(GmCinematicEffectsTest, CtrlShiftBTogglesBarsForPrivilegedPlayersOnly) {
    struct Case {
        uint32_t serverFlags, modifiers;
        bool toggles;
    };
    // Only server flag 2 together with exactly Ctrl and Shift toggles: one modifier alone is too
    // few, and 6 | 1 = 7 is too many.
    for (const Case c : {Case{0, kCtrlShift, false}, Case{2, kCtrl, false}, Case{2, kShift, false},
                         Case{2, kCtrlShift | 1, false}, Case{2, kCtrlShift, true}}) {
        Serve("msg 365 " + std::to_string(c.serverFlags));
        Key(kKeyB, c.modifiers);
        KeyUp(kKeyB, c.modifiers);
        Tick();
        EXPECT_EQ(HasBars(), c.toggles) << c.serverFlags << " " << c.modifiers;
        // The second press takes the bars away again where the first one showed them, so the next
        // case starts without bars.
        Key(kKeyB, c.modifiers);
        KeyUp(kKeyB, c.modifiers);
        Tick();
        EXPECT_FALSE(HasBars()) << c.serverFlags << " " << c.modifiers;
    }
}

// Built on GmUiTest so that the test enters the game itself, with the cinematic already under way.
class GmCinematicEntryTest : public GmUiTest {};

TEST_F(GmCinematicEntryTest, EnteringDuringACinematicStartsBlack) {
    SetMap(GM_HUD_TEST_MAP, 2);
    EnterGame(GM_HUD_TEST_MAP, 1, 0, 1);
    const FrameId layer = ViewChild(GM_VIEW_CHILD_CINEMATIC);
    ASSERT_NE(layer, 0u);
    // The test broadcasts no start message: the layer has to be black from entering the game
    // alone.
    const FrameId fade = FrameGetChild(layer, GM_CINEMATIC_CHILD_IMAGE_FADE);
    ASSERT_NE(fade, 0u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 1);
}

}  // namespace GmCinematicEffectsTest_cpp
