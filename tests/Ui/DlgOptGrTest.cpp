// The graphics options page and its advanced panel, headless: the page on the recording
// parent over the recording graphics back end (display modes scripted, validation failures
// injected), real preferences, the map's, agent views' and post-processing's settings
// recorded, and the time-out dialog run on the test clock; and the page over the OpenGL ES 3
// device, choosing among the modes the test's X server offers through RandR.
#include "UiGameFake.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Download/FeatureToggle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrDdiIds.h"
#include "Engine/Gr/GrDev.h"
#include "Pref/PrApi.h"
#include "Ui/Dialog/DlgOptAdvanced.h"
#include "Ui/Dialog/DlgOptControls.h"
#include "Ui/Dialog/DlgOptGr.h"
#include "UiTest.h"
#include "Ui/UiGoldenFixture.h"
#include "Ui/UiOps.h"
#include "Support/XDisplayModes.h"

namespace DlgOptGrTest_cpp {

namespace {

// What the page did to its neighbours.
struct Journal {
    // Indexed by the preference number passed to mapSetPref, so only numbers 0 to 3 fit. The tests
    // use slot 1 for reflections and slot 2 for terrain.
    uint32_t map[4]{};
    uint32_t shadows = 0;
    std::vector<std::string> calls;  // "pp on", "pp off", "map apply", "alert 60", "quit"
};
// The lambdas in SetUp capture nothing, so what they record has to live at namespace scope. SetUp
// empties it, and a test that opens several pages clears the calls itself where it compares them.
Journal g_journal;

// With all of these bits the anti-aliasing list offers rows 0 to 5; with 0x400 and 0x800 alone it
// offers only 0, 2 and 3.
constexpr uint32_t kCapsAll = 0x40000 | 0x400 | 0x800 | 0x1000 | 0x2000;

// The value travels in the pointer argument itself, not behind it, so a handler must cast it back
// and never dereference it.
void Notify(FrameId control, uint32_t notifyId, uintptr_t data) {
    FrameNotifyParent(control, notifyId, reinterpret_cast<void*>(data), nullptr);
}
// Chooses the list item carrying data, as the player does.
void Choose(FrameId list, uintptr_t data) {
    // Callers name an item by its data, but the selection and the notification both carry its
    // index: with rates 60, 75, 85, choosing 85 sends index 2. The selection is set first, so a
    // handler that reads the list back already sees the new choice.
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
        if (CtlDropListGetItemData(list, i) == data) {
            DlgOptSetSelection(list, i);
            Notify(list, CTL_DROPLIST_NOTIFY_SELECTION, i);
            return;
        }
    // Reached only when no item matched. The failure is not fatal, so the test goes on with the
    // selection unchanged and its later checks may fail as well.
    ADD_FAILURE() << "no item " << data;
}
std::vector<uintptr_t> Items(FrameId list) {
    std::vector<uintptr_t> items;
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
        items.push_back(CtlDropListGetItemData(list, i));
    return items;
}
// Turns the selected index into the item's data, which is what the tests compare, because an index
// shifts whenever rows are left out.
uintptr_t SelectedData(FrameId list) {
    return CtlDropListGetItemData(list, DlgOptGetSelection(list));
}

// Runs the page against real preferences and a scripted device, with the map, agent view and
// post-processing hooks redirected to the journal. SetUp leaves the device windowed, so a test
// that needs full screen switches before it calls Open.
class DlgOptGrTest : public UiShellTest {
protected:
    void SetUp() override {
        UiShellTest::SetUp();
        g_journal = {};
        m_ops.featureOn = [](uint32_t) { return true; };
        m_ops.isHandheld = [] { return false; };
        m_ops.paramValue = [](uint32_t) { return 0u; };
        m_ops.prefFlag = PrefGetFlag;
        m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
        m_ops.prefValue = PrefGetValue;
        m_ops.prefSetValue = [](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); };
        m_ops.prefEnum = PrefGetEnum;
        m_ops.prefSetEnum = [](uint32_t pref, int32_t value) { PrefStoreEnum(pref, value, false); };
        m_ops.mapSetPref = [](uint32_t pref, uint32_t value) { g_journal.map[pref] = value; };
        // Returns what mapSetPref stored, so the page reads back its own writes as it would from a
        // real map. The agent view pair below does the same, but ignores the preference number and
        // keeps a single value.
        m_ops.mapGetPref = [](uint32_t pref) { return g_journal.map[pref]; };
        m_ops.avPrefsSet = [](uint32_t, uint32_t value) { g_journal.shadows = value; };
        m_ops.avPrefsGet = [](uint32_t) { return g_journal.shadows; };
        m_ops.mapApplyPrefs = [] { g_journal.calls.push_back("map apply"); };
        m_ops.postProcEnable = [] { g_journal.calls.push_back("pp on"); };
        m_ops.postProcDisable = [] { g_journal.calls.push_back("pp off"); };
        m_ops.alertModal = [](uint32_t text, uint32_t) { g_journal.calls.push_back("alert " + std::to_string(text)); };
        m_ops.quit = [] { g_journal.calls.push_back("quit"); };
        g_journal.map[2] = 2;  // medium terrain
        // With terrain 2, reflections 1, shadows 2 and post-processing on, the quality slider
        // reads 2, as the table in the quality test shows.
        g_journal.map[1] = 1;
        g_journal.shadows = 2;
        PrefStoreFlag(PREF_FLAG_POST_PROCESS, 1, false);
        PrefStoreFlag(PREF_FLAG_POST_PROC_FXAA, 0, false);
        // 1024 x 768 at three rates, a second size, and modes too poor to list.
        m_fake.SetDisplayModes({{1024, 768, 32, 85},
                                {1280, 1024, 32, 60},
                                {1024, 768, 32, 60},
                                {800, 600, 16, 60},
                                {640, 480, 32, 60},
                                {1024, 768, 24, 75},
                                {1024, 768, 32, 60}});
        // Capabilities are held per mode, so both get them; otherwise the anti-aliasing rows would
        // depend on which mode a test starts in.
        for (uint32_t mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
            GrDeviceSetMetric(nullptr, mode, GR_METRIC_CAPS, kCapsAll);
        // This size and rate match one of the scripted modes, so a page opened in full screen
        // finds its current mode in the list, as entry k1280.
        GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1280);
        GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 1024);
        GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 60);
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024);
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 768);
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        // The settings above must be accepted before a test starts. A fatal failure here keeps the
        // test body from running on a half-configured device.
        ASSERT_TRUE(GrDeviceValidate(nullptr));
    }

    // The page is not destroyed here. A test that opens several in a row destroys each one before
    // changing the settings for the next.
    FrameId Open() {
        const FrameId page = Make(DlgOptGraphicsProc, nullptr, 0, {0, 0}, {600, 900});
        Tick();
        return page;
    }
    static FrameId Child(FrameId frame, int32_t code) { return FrameGetChild(frame, code); }
    static FrameId Advanced(FrameId page) { return Child(page, DLG_OPT_GR_ADVANCED); }
    // The slider is moved before the notification, which carries the position itself and not an
    // index.
    static void Slide(FrameId slider, int32_t value) {
        DlgOptSetSliderValue(slider, value, 0, DLG_OPT_ADVANCED_GAMMA_MAX);
        Notify(slider, CTL_SLIDER_NOTIFY_CHANGED, static_cast<uintptr_t>(value));
    }
    // On and off are two different notifications, so the id carries the new state and the data
    // stays 0.
    static void Check(FrameId check, bool on) {
        DlgOptSetChecked(check, on);
        Notify(check, on ? CTL_BTN_NOTIFY_CHECKED : CTL_BTN_NOTIFY_UNCHECKED, 0);
    }
    // Reads the full-screen mode's settings whichever mode is current, so a windowed test can
    // check what was stored for full screen.
    static int32_t Full(uint32_t metric) { return GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric); }
    // The resolution list's entries: 0..2 windowed, then the full-screen sizes ascending.
    static constexpr uintptr_t kWindowed = 0, kBorderless = 1, k1024 = 3, k1280 = 4;
};

// ---- Graphics page ---------------------------------------------------------------------

TEST_F(DlgOptGrTest, FullScreenModesAreGroupedBySizeWithTheirRatesAscending) {
    const FrameId page = Open();
    const FrameId resolutions = Child(page, DLG_OPT_GR_RESOLUTION);
    const FrameId rates = Child(page, DLG_OPT_GR_REFRESH);
    // Three windowed entries and two sizes: neither the 16-bit nor the 640 x 480 mode.
    EXPECT_EQ(Items(resolutions), (std::vector<uintptr_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(DlgOptGetSelection(resolutions), 0u);
    // In a window the rate list holds one placeholder with data 0 and is disabled, so there is no
    // rate to choose.
    EXPECT_EQ(Items(rates), (std::vector<uintptr_t>{0}));
    EXPECT_FALSE(FrameIsEnabled(rates));
    Choose(resolutions, k1024);
    // The scripted order for this size is 85, 60, 75, 60. The repeated 60 appears once, the 24-bit
    // mode at 75 counts, and the rates come out sorted.
    EXPECT_EQ(Items(rates), (std::vector<uintptr_t>{60, 75, 85}));
    EXPECT_TRUE(FrameIsEnabled(rates));
    // The device has already switched while the confirmation is still open: the change is applied
    // first and asked about afterwards.
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    EXPECT_EQ(Full(GR_METRIC_WIDTH), 1024);
    EXPECT_EQ(Full(GR_METRIC_HEIGHT), 768);
    EXPECT_EQ(Full(GR_METRIC_REFRESH_RATE), 60);
    EXPECT_NE(Child(page, DLG_OPT_GR_CONFIRM), 0u);
}

TEST_F(DlgOptGrTest, AWindowedEntryDisablesTheRatesAndIsKeptWithoutAsking) {
    // The test starts in full screen so that picking a windowed entry is a real change of mode.
    GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    const FrameId page = Open();
    const FrameId resolutions = Child(page, DLG_OPT_GR_RESOLUTION);
    EXPECT_EQ(SelectedData(resolutions), k1280);
    // Cleared beforehand, so that finding the flag at 1 below shows that the page wrote it.
    PrefStoreFlag(PREF_FLAG_WINDOWED, 0, false);
    Choose(resolutions, kBorderless);
    EXPECT_FALSE(FrameIsEnabled(Child(page, DLG_OPT_GR_REFRESH)));
    EXPECT_EQ(Child(page, DLG_OPT_GR_CONFIRM), 0u);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
    // Borderless is not a mode of its own: the device is in windowed mode with this metric set,
    // and the choice is stored in a separate preference.
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS), 1);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    // The list's user data holds the index of the selection in force, so after an accepted change
    // the two must agree.
    EXPECT_EQ(FrameGetUserData(resolutions), DlgOptGetSelection(resolutions));
}

TEST_F(DlgOptGrTest, AnUnconfirmedChangeIsRevertedAfterFifteenSecondsAndAKeptOneStays) {
    GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    // The expired pass comes first because it puts 1280 x 1024 back, which is the state the second
    // pass must start from. The kept pass ends at 1024 x 768.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "expired");
        const FrameId page = Open();
        const FrameId multiSample = Child(page, DLG_OPT_GR_MULTISAMPLE);
        // The item data is a row number and not a sample count: row 3 gives 2 samples.
        Choose(multiSample, 3);  // 2 samples, applied without asking
        EXPECT_EQ(Full(GR_METRIC_MULTISAMPLE), 2);
        Choose(Child(page, DLG_OPT_GR_RESOLUTION), k1024);
        // A second change while the first is still unconfirmed. The expired pass must end at 1280
        // x 1024 at 60, not at 1024 x 768 at 60, so the mode to return to is the one from before
        // the first change.
        Choose(Child(page, DLG_OPT_GR_REFRESH), 85);
        const FrameId confirm = Child(page, DLG_OPT_GR_CONFIRM);
        ASSERT_NE(confirm, 0u);
        EXPECT_EQ(Full(GR_METRIC_REFRESH_RATE), 85);
        if (keep)
            Notify(confirm, DLG_MSG_NOTIFY_YES, 0);
        // Fifteen steps of 1000 ms reach the limit exactly. The kept pass runs through the same
        // time, which shows that the answer also stopped the countdown.
        for (int second = 0; second < 15; ++second)
            Tick(1000);
        Tick();
        EXPECT_EQ(Child(page, DLG_OPT_GR_CONFIRM), 0u);
        EXPECT_EQ(Full(GR_METRIC_WIDTH), keep ? 1024 : 1280);
        EXPECT_EQ(Full(GR_METRIC_HEIGHT), keep ? 768 : 1024);
        EXPECT_EQ(Full(GR_METRIC_REFRESH_RATE), keep ? 85 : 60);
        // The samples were applied before the dialog opened and are not part of what it guards, so
        // they stay at 2 even when the size is reverted.
        EXPECT_EQ(Full(GR_METRIC_MULTISAMPLE), 2);
        EXPECT_EQ(SelectedData(Child(page, DLG_OPT_GR_RESOLUTION)), keep ? k1024 : k1280);
        EXPECT_EQ(SelectedData(multiSample), 3u);
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGrTest, ARefusedChangeIsUndoneWithANoticeAndARefusedUndoQuits) {
    for (bool undoFails : {false, true}) {
        SCOPED_TRACE(undoFails ? "undo refused" : "undo accepted");
        g_journal.calls.clear();
        const FrameId page = Open();
        // A status that is set holds until it is reset, so both the change and its undo are
        // refused. A queued one is used up by the first command, so the change fails and the undo
        // goes through.
        if (undoFails)
            m_fake.SetCommandStatus(DDI_CMD_APPLY_STATE, 1);
        else
            m_fake.QueueCommandStatus(DDI_CMD_APPLY_STATE, 1);
        Choose(Child(page, DLG_OPT_GR_RESOLUTION), k1024);
        // The notice appears in both passes, while the confirmation in neither: there is no new
        // mode to keep.
        EXPECT_NE(Child(page, DLG_OPT_GR_RESTART), 0u);
        EXPECT_EQ(Child(page, DLG_OPT_GR_CONFIRM), 0u);
        EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
        // Only a refused undo goes further, with a modal alert first and then the quit, in that
        // order. After a successful undo nothing is recorded.
        EXPECT_EQ(g_journal.calls, undoFails ? (std::vector<std::string>{"alert 60", "quit"})
                                             : std::vector<std::string>{});
        // The refusal would otherwise last into whatever the device is asked to apply next.
        m_fake.SetCommandStatus(DDI_CMD_APPLY_STATE, 0);
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGrTest, TheAntiAliasingRowsFollowCapabilitiesPostProcessingAndTheFullScreenBar) {
    const struct {
        uint32_t caps;
        // The bar counts only together with full screen: barred in a window still lists all six
        // rows, while barred in full screen leaves 0 and 1, because the filter row is not
        // multisampling.
        bool postProcess, fullScreen, barred;
        std::vector<uintptr_t> rows;
    } cases[] = {
        {kCapsAll, true, false, false, {0, 1, 2, 3, 4, 5}},
        {kCapsAll, false, false, false, {0, 2, 3, 4, 5}},  // no filter row without post-processing
        {0x400 | 0x800, true, false, false, {0, 2, 3}},
        {kCapsAll, true, true, true, {0, 1}},   // multisampling barred in full screen
        {kCapsAll, true, false, true, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caps);
        for (uint32_t mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
            GrDeviceSetMetric(nullptr, mode, GR_METRIC_CAPS, static_cast<int32_t>(c.caps));
        GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_BOX_MODE, c.barred);
        GrDeviceSetMode(nullptr, c.fullScreen ? GR_MODE_FULLSCREEN : GR_MODE_WINDOWED);
        // Everything a case varies is set before Open, since the rows are checked as the page
        // first builds them.
        PrefStoreFlag(PREF_FLAG_POST_PROCESS, c.postProcess, false);
        const FrameId page = Open();
        EXPECT_EQ(Items(Child(page, DLG_OPT_GR_MULTISAMPLE)), c.rows);
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGrTest, TheFilterRowSelectsPostProcessingAntiAliasingAndTheImeBarRebuildsTheList) {
    GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    const FrameId page = Open();
    const FrameId multiSample = Child(page, DLG_OPT_GR_MULTISAMPLE);
    Choose(multiSample, 1);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_FXAA), 1u);
    // Post-processing was already running, so it is stopped and started again to take up the new
    // filter. The exact match also shows that opening the page recorded no calls.
    EXPECT_EQ(g_journal.calls, (std::vector<std::string>{"pp off", "pp on"}));
    // The filter row and multisampling exclude each other: choosing the filter leaves the sample
    // count at 0.
    EXPECT_EQ(Full(GR_METRIC_MULTISAMPLE), 0);
    // The input method's mode 3 bars multisampling in full screen.
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_BOX_MODE, 1);
    // The second word is the input method's mode. The broadcast only tells the open page to look
    // again; the bar itself is the metric set just above.
    uint32_t change[2] = {0, 3};
    FrMsgBroadcast(FRAME_MSG_IME_LANG_CHANGED, change, nullptr);
    EXPECT_EQ(Items(multiSample), (std::vector<uintptr_t>{0, 1}));
    // Row 1 is still offered after the rebuild, so the choice survives it.
    EXPECT_EQ(SelectedData(multiSample), 1u);
}

TEST_F(DlgOptGrTest, TheQualitySliderFollowsTheSettingsAndSetsItsPreset) {
    // Post-processing lifts the reading: 1, 0, 1 reads 0 without it and 2 with it, and 2, 1, 2
    // goes from 1 to 2. Without it, 3, 2, 3 reads 2, and the top position is reached with 3, 3, 4.
    const struct {
        uint32_t terrain, reflections, shadows;
        bool postProcess;
        int32_t quality;
    } reads[] = {
        {1, 0, 1, false, 0}, {1, 0, 1, true, 2}, {2, 1, 2, false, 1},
        {2, 1, 2, true, 2},  {3, 2, 3, false, 2}, {3, 3, 4, false, 3},
    };
    for (const auto& r : reads) {
        g_journal.map[2] = r.terrain;
        g_journal.map[1] = r.reflections;
        g_journal.shadows = r.shadows;
        PrefStoreFlag(PREF_FLAG_POST_PROCESS, r.postProcess, false);
        const FrameId page = Open();
        EXPECT_EQ(DlgOptGetSliderValue(Child(page, DLG_OPT_GR_QUALITY)), r.quality)
            << r.terrain << " " << r.reflections << " " << r.shadows << " " << r.postProcess;
        FrameDestroy(page);
    }
    // The last case left terrain at 3, which is also what the top preset sets. Lowering it makes
    // the check for 3 below prove that the preset wrote it.
    g_journal.map[2] = 1;

    const FrameId page = Open();
    const FrameId slider = Child(page, DLG_OPT_GR_QUALITY);
    g_journal.calls.clear();
    // Only the notification is sent and the slider is not moved, so the preset has to come from
    // the value the notification carries.
    Notify(slider, CTL_SLIDER_NOTIFY_CHANGED, 3);
    EXPECT_EQ(g_journal.map[2], 3u);
    EXPECT_EQ(g_journal.map[1], 3u);
    EXPECT_EQ(g_journal.shadows, 4u);
    EXPECT_EQ(Full(GR_METRIC_TEX_FILTER_MODE), 1);
    EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY), 3);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), 4);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), 1u);
    // Post-processing was off after the last case, so it is started without a stop first. The map
    // is applied last, once the other settings are in place.
    EXPECT_EQ(g_journal.calls, (std::vector<std::string>{"pp on", "map apply"}));
    // The advanced panel shows the preset.
    EXPECT_EQ(SelectedData(Child(Advanced(page), DLG_OPT_ADVANCED_SHADOWS)), 4u);
    Notify(slider, CTL_SLIDER_NOTIFY_CHANGED, 0);
    // The lowest preset works on a texture metric too and switches post-processing off, again
    // before the map is applied.
    EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_LOD), 1);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 0u);
    EXPECT_EQ(g_journal.calls.back(), "map apply");
    EXPECT_EQ(g_journal.calls[g_journal.calls.size() - 2], "pp off");
}

TEST_F(DlgOptGrTest, TheTextSizeListStoresItsChoiceAndIsOffOnSmallScreens) {
    const FrameId page = Open();
    const FrameId scale = Child(page, DLG_OPT_GR_SCALE);
    EXPECT_EQ(Items(scale), (std::vector<uintptr_t>{DLG_OPT_GR_TEXT_SIZE_AUTO, 0, 1, 2, 3, 4}));
    EXPECT_TRUE(FrameIsEnabled(scale));
    // The text size belongs to the frame system and not to the page, so destroying the page would
    // not undo the choice. It is put back before the second half.
    const int32_t before = FrameGetTextSize();
    // The automatic entry comes first, so data 2 sits at index 3.
    Choose(scale, 2);
    EXPECT_EQ(FrameGetTextSize(), 2);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 2);
    FrameSetTextSize(before);
    FrameDestroy(page);
    // The device is windowed, so it is the windowed width that counts here. At 800 the list is
    // disabled and shows index 0, the automatic entry.
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
    const FrameId small = Open();
    EXPECT_FALSE(FrameIsEnabled(Child(small, DLG_OPT_GR_SCALE)));
    EXPECT_EQ(DlgOptGetSelection(Child(small, DLG_OPT_GR_SCALE)), 0u);
}

// ---- Advanced panel --------------------------------------------------------------------

TEST_F(DlgOptGrTest, GammaSliderPositionsMapToGammaBothWays) {
    // Gamma is fixed point with 0x10000 as 1.0. The slider's 0 to 1000 spans 0.5 to 3.5, so 1.0
    // lies at (1.0 - 0.5) / 3 * 1000 = 166.67, cut to 166. A gamma of 0 is treated as 1.0, and
    // values outside the span are clamped: 0.25 gives 0 and 4.0 gives 1000.
    constexpr int32_t one = 0x10000;
    const struct {
        int32_t gamma, slider;
    } cases[] = {{0, 166}, {one, 166}, {one / 2, 0}, {one * 7 / 2, 1000}, {one / 4, 0}, {one * 4, 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(DlgOptAdvancedGammaToSlider(c.gamma), c.slider) << c.gamma;
    EXPECT_EQ(DlgOptAdvancedSliderToGamma(0), one / 2);
    EXPECT_EQ(DlgOptAdvancedSliderToGamma(1000), one * 7 / 2);
    // 32768 + 166 * 196608 / 1000 = 65404 after truncation, so a trip from 1.0 through the slider
    // does not return exactly 65536.
    EXPECT_EQ(DlgOptAdvancedSliderToGamma(166), 65404);  // the nearest position below 1.0
}

TEST_F(DlgOptGrTest, GammaFollowsTheSliderAndVerticalSyncItsBox) {
    const FrameId page = Open();
    const FrameId panel = Advanced(page);
    Slide(Child(panel, DLG_OPT_ADVANCED_GAMMA), 1000);
    // The top position means 3.5, which is 0x38000. It reaches both modes although only the
    // windowed one is current, so switching modes later does not change the gamma.
    for (uint32_t mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_GAMMA), 0x38000);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA), 0x38000u);
    Check(Child(panel, DLG_OPT_ADVANCED_VSYNC), false);
    EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_VERTICAL_SYNC), 0);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 0u);
    Check(Child(panel, DLG_OPT_ADVANCED_VSYNC), true);
    // The box was ticked in a window, yet the full-screen mode's setting is on as well.
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_VERTICAL_SYNC), 1);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 1u);
}

TEST_F(DlgOptGrTest, TheGammaSliderIsDisabledWhereTheScreensGammaCannotBeSet) {
    // The hook is optional: a null pointer counts as adjustable, and only a hook that answers
    // false disables the slider and its label.
    const struct {
        bool (*adjustable)();
        bool enabled;
    } cases[] = {
        {nullptr, true},
        {[] { return true; }, true},
        {[] { return false; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enabled);
        m_ops.gammaAdjustable = c.adjustable;
        const FrameId page = Open();
        const FrameId panel = Advanced(page);
        EXPECT_EQ(FrameIsEnabled(Child(panel, DLG_OPT_ADVANCED_GAMMA)), c.enabled);
        EXPECT_EQ(FrameIsEnabled(Child(panel, DLG_OPT_ADVANCED_GAMMA_LABEL)), c.enabled);
        FrameDestroy(page);
        Tick();
    }
}

TEST_F(DlgOptGrTest, TurningPostProcessingOffStopsItAndKeepsTheEffectBoxesDisabled) {
    // One effect on and one off, so that the test can tell a disabled box that keeps its tick from
    // one that is cleared.
    PrefStoreFlag(PREF_FLAG_POST_PROC_BLOOM_HD, 1, false);
    PrefStoreFlag(PREF_FLAG_POST_PROC_SSAO, 0, false);
    const FrameId panel = Advanced(Open());
    const FrameId bloom = Child(panel, DLG_OPT_ADVANCED_BLOOM);
    EXPECT_TRUE(FrameIsEnabled(bloom));
    g_journal.calls.clear();
    Check(Child(panel, DLG_OPT_ADVANCED_POST_PROCESS), false);
    EXPECT_FALSE(FrameIsEnabled(bloom));
    EXPECT_FALSE(FrameIsEnabled(Child(panel, DLG_OPT_ADVANCED_SSAO)));
    // Disabling the box leaves its tick and its preference alone, so the player's choice of
    // effects returns when post-processing is switched back on.
    EXPECT_TRUE(DlgOptIsChecked(bloom));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_BLOOM_HD), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 0u);
    EXPECT_EQ(g_journal.calls, (std::vector<std::string>{"pp off", "map apply"}));
    // Back on: started again; a changed effect restarts it.
    Check(Child(panel, DLG_OPT_ADVANCED_POST_PROCESS), true);
    Check(Child(panel, DLG_OPT_ADVANCED_SSAO), true);
    // The journal adds up over the whole test: the first two calls come from switching off, the
    // next two from switching on, and the last three from the changed effect. Each change ends
    // with one map apply.
    EXPECT_EQ(g_journal.calls, (std::vector<std::string>{"pp off", "map apply", "pp on", "map apply", "pp off",
                                                         "pp on", "map apply"}));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_SSAO), 1u);
}

TEST_F(DlgOptGrTest, ALabelWhoseTextArrivesLaterWidensTheAdvancedPanelsLabelColumn) {
    const FrameId panel = Advanced(Open());
    const FrameId terrain = Child(panel, DLG_OPT_ADVANCED_TERRAIN);
    auto left = [](FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        return r.x0;
    };
    // The labels' texts are not here yet: the lists start one margin and the label gap in.
    EXPECT_FLOAT_EQ(left(terrain), 5 + 25);
    // A text that arrives lays the panel out again: the lists move right of the widest label.
    const FrameId label = Child(panel, 1);
    CtlTextSetText(label, u"A label of its own");
    Coord2f wide{};
    FrameGetPreferredSize(&wide, label);
    // With a width of 0 the expected position would be the same 30 as before, and the last check
    // would prove nothing.
    ASSERT_GT(wide.x, 0);
    Tick();
    Tick();
    // The 25 is the gap after the label, and label and gap together are capped at 300: a label 100
    // wide puts the lists at 130, while one 280 wide puts them at 305 and not 310.
    EXPECT_FLOAT_EQ(left(terrain), 5 + std::min(wide.x + 25, 300.0f));
}

TEST_F(DlgOptGrTest, AutoDetectTurnsVerticalSyncOnAndResetsGamma) {
    const FrameId page = Open();
    const FrameId panel = Advanced(page);
    // Gamma, vertical sync and the detail box are first moved away from what detection sets, so
    // the checks below cannot pass on untouched values.
    Slide(Child(panel, DLG_OPT_ADVANCED_GAMMA), 900);
    Check(Child(panel, DLG_OPT_ADVANCED_VSYNC), false);
    Check(Child(panel, DLG_OPT_ADVANCED_NO_LOD), true);
    Notify(Child(panel, DLG_OPT_ADVANCED_AUTO_DETECT), CTL_BTN_NOTIFY_CLICKED, 0);
    PrefGraphicsDefaults detected{};
    // The test runs the same detection itself, because the results depend on the machine. Only the
    // fixed outcomes are checked against constants.
    PrefDetectGraphicsDefaults(true, &detected);
    EXPECT_EQ(DlgOptGetSliderValue(Child(panel, DLG_OPT_ADVANCED_GAMMA)), DLG_OPT_ADVANCED_GAMMA_ONE);
    // The expected value goes through the same conversion as the slider, since no position gives
    // exactly 1.0.
    EXPECT_EQ(Full(GR_METRIC_GAMMA), DlgOptAdvancedSliderToGamma(DLG_OPT_ADVANCED_GAMMA_ONE));
    EXPECT_EQ(Full(GR_METRIC_VERTICAL_SYNC), 1);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_NO_LOD), 0u);
    // Detection clears the flag that a quality preset sets, so the settings no longer count as the
    // player's own.
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), 0u);
    EXPECT_EQ(g_journal.map[2], detected.words[5]);
    EXPECT_EQ(g_journal.shadows, detected.words[4]);
    EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_LOD), static_cast<int32_t>(detected.words[6]));
    // The page re-read the device: its quality slider shows the detected settings.
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), detected.words[1]);
}

// ---- On the screen -----------------------------------------------------------------------

class DlgOptGrScreenTest : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        // A copy of the default hooks, so the overrides below do not touch the shared table. The
        // preference setters are replaced, as in the headless fixture, and every feature reads as
        // off.
        m_ops = *UiDefaultOps();
        m_ops.featureOn = [](uint32_t) { return false; };
        m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
        m_ops.prefSetValue = [](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); };
        m_ops.prefSetEnum = [](uint32_t pref, int32_t value) { PrefStoreEnum(pref, value, false); };
        UiSetOps(&m_ops);
    }
    void TearDown() override {
        // The hooks live in this fixture, so the pointer to them is withdrawn before the fixture
        // goes away.
        UiSetOps(nullptr);
        UiGoldenFixture::TearDown();
    }
    UiOps m_ops{};
};

TEST_F(DlgOptGrScreenTest, TheScreenRunsAKeptModeAndReturnsToItWhenAnotherIsNotConfirmed) {
    const TestDisplayModes offered({{1024, 768, 60}, {1024, 768, 75}});
    if (!offered.ok())
        GTEST_SKIP() << "the X server has no RandR 1.2";
    // Read before the page changes anything, for comparison once the page is back in a window.
    const TestDisplayMode own = TestCurrentDisplayMode();
    const FrameId ground = StartGround();
    const FrameId page = Make(ground, DlgOptGraphicsProc, nullptr, 0, {4, 4}, {kWidth - 8, kHeight - 8});
    Tick();
    const FrameId resolutions = FrameGetChild(page, DLG_OPT_GR_RESOLUTION);
    const FrameId rates = FrameGetChild(page, DLG_OPT_GR_REFRESH);
    // The windowed entries, then the server's sizes: 1024 x 768 with both rates, its own size.
    constexpr uintptr_t k1024 = 3;
    // Fatal on a mismatch, because k1024 is only right when the server offers exactly one further
    // size and it sorts after 1024 x 768.
    ASSERT_EQ(Items(resolutions), (std::vector<uintptr_t>{0, 1, 2, 3, 4}));
    Choose(resolutions, k1024);
    EXPECT_EQ(Items(rates), (std::vector<uintptr_t>{60, 75}));
    // Asks the X server and not the device's metrics, so this shows that the screen itself has
    // switched.
    EXPECT_EQ(TestCurrentDisplayMode(), (TestDisplayMode{1024, 768, 60}));
    FrameId confirm = FrameGetChild(page, DLG_OPT_GR_CONFIRM);
    ASSERT_NE(confirm, 0u);
    // The answer makes 1024 x 768 at 60 the mode to fall back to. Without it the later timeout
    // would return to the mode from before the test.
    Notify(confirm, DLG_MSG_NOTIFY_YES, 0);
    Tick();
    // A change of rate alone is also applied at once and asks for confirmation, like a change of
    // size.
    Choose(rates, 75);
    EXPECT_EQ(TestCurrentDisplayMode(), (TestDisplayMode{1024, 768, 75}));
    confirm = FrameGetChild(page, DLG_OPT_GR_CONFIRM);
    ASSERT_NE(confirm, 0u);
    // Fifteen seconds without an answer (the frame timers stepped a second at a time): back
    // to the kept mode.
    for (int second = 0; second < 15; ++second) {
        FrTimerRun(1.0f);
        Tick();
    }
    EXPECT_EQ(FrameGetChild(page, DLG_OPT_GR_CONFIRM), 0u);
    EXPECT_EQ(TestCurrentDisplayMode(), (TestDisplayMode{1024, 768, 60}));
    // The list has to follow the screen back, or it would show 75 while the screen runs at 60.
    EXPECT_EQ(SelectedData(rates), 60u);
    // A window gives the screen its own mode back.
    Choose(resolutions, 0);
    EXPECT_EQ(TestCurrentDisplayMode(), own);
    FrameDestroy(page);
}

}  // namespace

}  // namespace DlgOptGrTest_cpp
