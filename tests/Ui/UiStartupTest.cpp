// The interface's start-up and shutdown on the recording graphics back end: display
// modes and their fallbacks, adapter warnings, the frame-rate cap, the gamepad form file,
// the order of the start-up steps and the root frame's passage between pre-game and game.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "Alert/Alert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Download/DnApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrDdiIds.h"
#include "Engine/Gr/Fnt/FntGlyph.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrFontInt.h"
#include "Mission/Chat/CtApi.h"
#include "Param/Param.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "Ui/UiGame.h"
#include "Ui/UiRoot.h"
#include "Ui/UiStartup.h"
#include "Ui/UiTest.h"
#include "Ui/UiTestSupport.h"
#include "fakes/FakeGrBackEnd.h"

namespace UiStartupTest_cpp {

namespace {

// Each test starts with the graphics layer shut down and a world holding a saved 1024x768 mode,
// then creates a device itself or through UiStartup. Calls that reach the faked services are
// written to a journal; Take returns it and empties it, so each check sees only what happened
// since the previous Take.
class UiStartupTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The game's windows read the preference store itself, as in the program.
        UiTestStartServices();
        GrDevShutdown();
        // The saved rate of 75 is deliberately one the display list below lacks for this size, so
        // a test that keeps these values gets refresh 0 unless it sets another rate.
        s_world.values[PREF_VALUE_SCREEN_SIZE_X] = 1024;
        s_world.values[PREF_VALUE_SCREEN_SIZE_Y] = 768;
        s_world.values[PREF_VALUE_REFRESH] = 75;
        // The entries read width, height, colour bits, refresh. 1024x768 at 60 appears twice, so
        // the mode search also meets a duplicate, and 800x600 is absent although the fallback
        // picks it.
        m_fake.SetDisplayModes({{1024, 768, 24, 85}, {1024, 768, 24, 60}, {1024, 768, 24, 60}, {1280, 1024, 24, 60}});
    }
    void TearDown() override {
        // The program releases the art the windows cached when its frame system ends;
        // here the frame system's end is only heard, so the test lets the art go.
        FrameReleaseModels();
        // The device handle goes before the graphics layer that made it. A test that closes its
        // own device must set m_device back to null, or the handle would be closed a second time
        // here.
        if (m_device)
            HandleClose(m_device);
        GrDevShutdown();
        // The screens' texts asked for string files this test serves no download for: the
        // requests are forgotten, so that nothing is left for the next test.
        DownloadEnable(false);
        DownloadEnable(true);
        UiTestStopServices();
        UiTest::TearDown();
    }
    // The full-screen mode's {width, height, refresh, colour bits}.
    std::vector<int32_t> FullScreen() const {
        // The metrics are read for the full-screen mode by name, whichever mode is current.
        // Refresh comes before colour bits here, the reverse of the order in SetDisplayModes.
        return {GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH),
                GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT),
                GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE),
                GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS)};
    }

    CFakeGrBackEnd m_fake;
    // Non-null only while a test itself holds an open device; tests that go through UiStartup
    // leave it null and end the device with UiShutdown.
    HGrDevice m_device = nullptr;
    LoginRecord m_record{};
};

TEST_F(UiStartupTest, SavedModeIsKeptWithARefreshRateTheSizeHas) {
    struct Case {
        const char* name;
        uint32_t width, height, refresh, reset;
        std::vector<int32_t> mode;
    };
    // 1024x768 at 75 keeps its size but gets refresh 0, because the display has only 85 and 60 for
    // it. The reset flag wins even over 1280x1024 at 60, which the display does have, and gives
    // 800x600 just as the unknown 1600x1200 does.
    const Case cases[] = {
        {"a rate the size lacks", 1024, 768, 75, 0, {1024, 768, 0, 24}},
        {"a rate the size has", 1024, 768, 85, 0, {1024, 768, 85, 24}},
        {"Alt+Ctrl+Shift held", 1280, 1024, 60, 1, {800, 600, 0, 24}},
        {"a size the display lacks", 1600, 1200, 60, 0, {800, 600, 0, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_world.values[PREF_VALUE_SCREEN_SIZE_X] = c.width;
        s_world.values[PREF_VALUE_SCREEN_SIZE_Y] = c.height;
        s_world.values[PREF_VALUE_REFRESH] = c.refresh;
        m_record.resetDisplayMode = c.reset;
        m_device = UiCreateGraphicsDevice(&m_record);
        ASSERT_NE(m_device, nullptr);
        EXPECT_EQ(GrDeviceGetMode(m_device), GR_MODE_FULLSCREEN);
        EXPECT_EQ(FullScreen(), c.mode);
        // The device is closed and forgotten in every pass, so the next case creates its own from
        // the new preferences and TearDown finds nothing left to close.
        HandleClose(m_device);
        m_device = nullptr;
    }
}

TEST_F(UiStartupTest, WindowedModeTakesTheWindowPreferences) {
    // Both window flags are set, so the result must be a window that is also borderless. Only the
    // width and the vertical position are given values here, and each is checked through its own
    // metric.
    s_world.flags[PREF_FLAG_WINDOWED] = 1;
    s_world.flags[PREF_FLAG_WINDOWED_FULLSCREEN] = 1;
    s_world.values[PREF_VALUE_WINDOW_SIZE_X] = 640;
    s_world.values[PREF_VALUE_WINDOW_POS_Y] = 33;
    m_device = UiCreateGraphicsDevice(&m_record);
    ASSERT_NE(m_device, nullptr);
    EXPECT_EQ(GrDeviceGetMode(m_device), GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH), 640);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WINDOW_Y), 33);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_BORDERLESS), 2);
    // Creating the device also writes preferences: value 38 becomes 2, the same number the
    // borderless metric reports, and flag 83 is cleared.
    EXPECT_EQ(Take(), (std::vector<std::string>{"pref value 38 = 2", "pref flag 83 = 0"}));
}

TEST_F(UiStartupTest, RefusingDeviceWalksTheSmallerModesThenFails) {
    // The modes tried after the saved one has been refused, in order: each size at 32 and then 16
    // colour bits, except that 640x480 is tried at 16 only. All of them give up the saved refresh
    // rate of 85 and use 0.
    const std::vector<int32_t> walk[] = {
        {1024, 768, 0, 32}, {1024, 768, 0, 16}, {800, 600, 0, 32}, {800, 600, 0, 16}, {640, 480, 0, 16}};
    s_world.values[PREF_VALUE_REFRESH] = 85;
    s_world.enums[PREF_ENUM_MULTI_SAMPLE] = 3;
    // With n refusals the device must come up in walk[n - 1]: one refusal gives 1024x768 at 32
    // bits, three give 800x600 at 32. Six refusals use up the saved mode and all five fallbacks,
    // so no device results.
    for (uint32_t refused = 1; refused <= 6; ++refused) {
        SCOPED_TRACE(refused);
        // Each attempt to apply a mode uses up one queued failure, so the number queued decides
        // how far down the list the creation gets.
        for (uint32_t i = 0; i < refused; ++i)
            m_fake.QueueCommandStatus(DDI_CMD_APPLY_STATE, 5);
        m_device = UiCreateGraphicsDevice(&m_record);
        // This case must leave the loop before the lookup below, since walk has five entries and
        // refused - 1 would be 5.
        if (refused == 6) {
            EXPECT_EQ(m_device, nullptr);
            break;
        }
        ASSERT_NE(m_device, nullptr);
        EXPECT_EQ(FullScreen(), walk[refused - 1]);
        // The preference asks for multisampling 3, yet every fallback mode runs without it.
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE), 0);
        HandleClose(m_device);
        m_device = nullptr;
        // Status 0 lets the command succeed again, so the next pass is refused only as often as it
        // queues itself.
        m_fake.SetCommandStatus(DDI_CMD_APPLY_STATE, 0);
    }
}

TEST_F(UiStartupTest, AdapterWarnings) {
    struct Case {
        const char* name;
        uint32_t vendor, device, lastDevice, answer;
        bool passes;
        std::vector<std::string> journal;
    };
    // The warn-once vendor has its device number stored as the last device, and that happens
    // before the question: 0x7125 is 28965 and 0x7130 is 28976. A device already stored is neither
    // written nor asked about again. The always-warn adapter is asked about even when it equals
    // the last device, and nothing is stored for it. Only the answer 0 makes the check fail.
    const Case cases[] = {
        {"always-warn list, same device as last time", 0x10de, 0x002a, 0x002a, 1, true, {"question 57 56"}},
        {"warn-once list, new device", 0x8086, 0x7125, 0, 1, true, {"pref value 12 = 28965", "question 57 56"}},
        {"warn-once list, seen before", 0x8086, 0x7125, 0x7125, 1, true, {}},
        {"warn-once vendor, other device", 0x8086, 0x7130, 0, 1, true, {"pref value 12 = 28976"}},
        {"declined", 0x5333, 0x8d04, 0, 0, false, {"question 57 56"}},
        {"unknown adapter", 0, 0, 0, 1, true, {}},
    };
    m_device = UiCreateGraphicsDevice(&m_record);
    ASSERT_NE(m_device, nullptr);
    // Drops what creating the device wrote to the journal, so the first case compares only the
    // calls of UiCheckAdapter.
    Take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One device serves all the cases; its adapter identity is overwritten through the
        // full-screen metrics before each check.
        GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_VENDOR_ID, static_cast<int32_t>(c.vendor));
        GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_DEVICE_ID, static_cast<int32_t>(c.device));
        s_world.values[PREF_VALUE_LAST_DEVICE] = c.lastDevice;
        s_world.alertAnswer = c.answer;
        EXPECT_EQ(UiCheckAdapter(m_device), c.passes);
        EXPECT_EQ(Take(), c.journal);
    }
}

TEST_F(UiStartupTest, FrameRateCap) {
    struct Case {
        const char* name;
        bool device;
        uint32_t requested;
        int32_t fpsLimit;
        int32_t refresh, vsync;
        uint32_t fpsSwitch, cap;
    };
    // A request is held between 15 and 400, and 0 counts as no request and gives 400. Limits 1 and
    // 2 cap at 30 and 60, so a request of 100 under limit 2 gives 60. Limit 3 follows the
    // display's refresh, or 60 without a device; with vertical sync on, it returns 0 instead of
    // 144. A non-zero fps switch beats the limit preference: 90 stays 90 under limit 3.
    const Case cases[] = {
        {"10 requested", false, 10, 0, 0, 0, 0, 15},
        {"none requested", false, 0, 0, 0, 0, 0, 400},
        {"above 400", false, 500, 0, 0, 0, 0, 400},
        {"limit 1", false, 0, 1, 0, 0, 0, 30},
        {"limit 2", false, 100, 2, 0, 0, 0, 60},
        {"limit 3 without a device: 60 Hz", false, 0, 3, 0, 0, 0, 60},
        {"limit 3 at 144 Hz with vertical sync", true, 0, 3, 144, 1, 0, 0},
        {"limit 3 at 144 Hz without vertical sync", true, 0, 3, 144, 0, 0, 144},
        {"below the refresh with vertical sync", true, 100, 0, 144, 1, 0, 100},
        {"the fps switch", true, 0, 3, 144, 1, 90, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refresh and vsync columns count only in the cases with a device, because they are
        // applied as metrics of that device.
        if (c.device) {
            m_device = UiCreateGraphicsDevice(&m_record);
            ASSERT_NE(m_device, nullptr);
            GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_DISPLAY_REFRESH, c.refresh);
            GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_VERTICAL_SYNC, c.vsync);
        }
        s_world.enums[PREF_ENUM_FPS_LIMIT] = c.fpsLimit;
        s_world.params[PARAM_VALUE_FPS] = c.fpsSwitch;
        EXPECT_EQ(UiComputeFrameRateLimit(c.requested), c.cap);
        // The graphics layer is shut down along with the device, so the refresh and vertical sync
        // set for this case do not reach the next one.
        if (m_device) {
            HandleClose(m_device);
            m_device = nullptr;
            GrDevShutdown();
        }
    }
}

TEST_F(UiStartupTest, GamepadFormFileAndDefaults) {
    OpenArchive();
    // Taken by value, because the getter returns a pointer to the live settings, which the loads
    // below may change.
    const UiGamepadSettings before = *UiGetGamepadSettings();
    // The setting holds the cosine of the angle, not the angle: 0.7071 is the cosine of 45
    // degrees.
    EXPECT_FLOAT_EQ(before.autorunCancel, 0.70710677f);
    CLogCapture log;
    char16_t path[3];
    FileMakeIdPath(UI_FILE_GAMEPAD_FORM, path);
    // The form file cannot be loaded yet, so the call must log one error with the file's id and
    // leave the settings byte for byte as they were.
    UiLoadFormFile(path);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Frame: Failed to load form file 0x05d4ad"}));
    EXPECT_EQ(memcmp(UiGetGamepadSettings(), &before, sizeof(before)), 0);

    // The form file is UTF-16 text with a byte order mark and one key=value pair per line; a list
    // of values is separated by commas.
    const std::u16string text = u"\uFEFFGamepadAutorunCancelAngle=60\r\nGamepadCursorSpeeds=0.25,2,4\r\n"
                                u"GamepadCursorDiameter=50\r\nGamepadCursorAccelerationTime=0.25\r\n";
    {
        // The inner block closes the stream, so the text is on disk before the loader opens the
        // file. The size is doubled because write counts bytes and each char16_t has two.
        std::ofstream out(m_folder.SysSub("pad.txt"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(2 * text.size()));
    }
    UiLoadFormFile(m_folder.Sub(u"pad.txt").c_str());
    const UiGamepadSettings* s = UiGetGamepadSettings();
    // The 60 degrees in the file are stored as their cosine, 0.5.
    EXPECT_NEAR(s->autorunCancel, 0.5f, 1e-6f);
    EXPECT_EQ(s->cursorDiameter, 50u);
    EXPECT_EQ(s->cursorOverlaySize, 14u);
    EXPECT_FLOAT_EQ(s->cursorSpeeds[1], 2.0f);
    EXPECT_FLOAT_EQ(s->flickTimeout, 0.3f);
    float speed, acceleration;
    // The acceleration is the speed divided by the acceleration time: 2 / 0.25 gives 8. The speed
    // of 2 is the middle entry of the three cursor speeds.
    UiGamepadCursorMotion(*s, 0, &speed, &acceleration);
    EXPECT_FLOAT_EQ(speed, 2.0f);
    EXPECT_FLOAT_EQ(acceleration, 8.0f);
    // A copy is changed instead of the live settings, which the motion function allows because it
    // takes the settings as an argument. Here a speed of 0.5 reached in 0.5 gives an acceleration
    // of 1.
    UiGamepadSettings halfSecond = *s;
    halfSecond.cursorAccelerationTime = 0.5f;
    UiGamepadCursorMotion(halfSecond, 51, &speed, &acceleration);
    EXPECT_FLOAT_EQ(speed, 0.5f);
    EXPECT_FLOAT_EQ(acceleration, 1.0f);
    // An acceleration time of 0 must give acceleration 0 instead of a division by zero.
    halfSecond.cursorAccelerationTime = 0;
    UiGamepadCursorMotion(halfSecond, 51, &speed, &acceleration);
    EXPECT_FLOAT_EQ(acceleration, 0.0f);
    uint32_t entry[3];
    UiGetDefaultGamepadEntry(0, 7, entry);
    EXPECT_EQ(std::vector<uint32_t>(entry, entry + 3), (std::vector<uint32_t>{0, 306, 147}));
    UiGetDefaultGamepadEntry(1, 15, entry);
    EXPECT_EQ(std::vector<uint32_t>(entry, entry + 3), (std::vector<uint32_t>{0, 160, 253}));
    // The array still holds the previous entry, so three zeros show that the call overwrites all
    // of it even where there is no default to give.
    UiGetDefaultGamepadEntry(2, 9, entry);
    EXPECT_EQ(std::vector<uint32_t>(entry, entry + 3), (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(UiStartupTest, TextSizeIsAutomaticUpTo800By600) {
    // The two scales differ, 2 and 3, so the result tells which preference was read.
    s_world.enums[PREF_ENUM_UI_SCALE] = 2;
    s_world.values[PREF_VALUE_MOBILE_UI_SCALE] = 3;
    EXPECT_EQ(UiScreenTextSize(800, 600), -1);
    // Both sides must exceed 800x600 before the preference counts: 1024x600 is wide enough but no
    // higher than 600, so it stays automatic at -1, while 801x601 takes the preference.
    EXPECT_EQ(UiScreenTextSize(1024, 600), -1);
    EXPECT_EQ(UiScreenTextSize(801, 601), 2);
    s_world.handheld = true;
    EXPECT_EQ(UiScreenTextSize(1024, 768), 3);
}

TEST_F(UiStartupTest, NoDeviceShowsTheAlertAndFails) {
    // Unlike a queued status, this one stays in force, so the saved mode and every fallback are
    // refused and no device can be made.
    m_fake.SetCommandStatus(DDI_CMD_APPLY_STATE, 5);
    EXPECT_FALSE(UiStartup(nullptr, &m_record));
    EXPECT_EQ(Take(), (std::vector<std::string>{"alert 59 1", "quit"}));
    // Shutdown has to cope with a start-up that stopped half-way. Its journal is discarded, not
    // checked.
    UiShutdown();
    Take();
}

TEST_F(UiStartupTest, StartUpRootAndShutdownInOrder) {
    m_record = LoginRecord{};
    // The volumes are all different, so two channels swapped on the way to the sound system would
    // show. They are percentages here and fractions in the journal, so 80 becomes 0.8.
    m_record.volMaster = 80;
    m_record.volMusic = 50;
    m_record.volBackground = 40;
    m_record.volEffect = 30;
    m_record.volDialog = 20;
    m_record.volUi = 10;
    m_record.soundQuality = 3;
    m_record.soundEax = 1;
    m_record.reflections = 2;
    m_record.terrainQuality = 4;
    m_record.noLod = 7;
    m_record.shadowQuality = 1;
    m_record.textureLod = 2;
    m_record.postProcess = 1;
    s_world.params[PARAM_FLAG_NOUI] = 1;
    OpenArchive();
    ASSERT_TRUE(UiStartup(nullptr, &m_record));
    // The whole list is compared, so adding, dropping or moving a step fails the test. The frame
    // system comes first, the map preferences are sent before the one apply that follows them, and
    // the models come last.
    const std::vector<std::string> startup = {
        "frames start",
        "pref value 10 = 0",
        "text language 0",
        "url language 0",
        "server language 0",
        "mission language 0",
        "font set 0 0",
        "mission alternate 0",
        "pref value 11 = 0",
        "sound window (nil)",
        "agents hidden",
        "post-processing on",
        "map pref 1 2",
        "map pref 2 4",
        "map pref 3 1",
        "map apply",
        "agent pref 0 1",
        "master volume 0.8",
        "volume 3 0.5",
        "volume 0 0.4",
        "volume 1 0.3",
        "volume 4 0.2",
        "volume 2 0.1",
        "sound quality 3",
        "optimise stereo 0",
        "hardware 3d 0",
        "eax 1",
        "software 3d 0",
        "global focus 0",
        "models 206255",
    };
    EXPECT_EQ(Take(), startup);
    // A null handle is used because UiStartup keeps the device it made to itself. The texture
    // detail must reach both modes, so that it holds when the display mode changes.
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_LOD), 2);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_LOD), 2);
    // The top byte of a style's colour is its alpha, and each of these styles has to be fully
    // opaque.
    for (uint32_t style = 0; style < 15; ++style)
        EXPECT_EQ(FrTextGetStyle(style)->color >> 24, 0xFFu) << style;

    // Another caption is set first, so the check below proves that creating the root frame
    // replaced it.
    OsSetAppCaption("The application");
    const FrameId root = static_cast<FrameId>(UiCreateRootFrame());
    ASSERT_TRUE(FrameIsValid(root));
    EXPECT_TRUE(FrameIsValid(FrameGetChild(root, UI_ROOT_CHILD_GAME)));
    EXPECT_EQ(Take(), (std::vector<std::string>{"message box icons 64x64"}));
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_LOGIN);
    EXPECT_STREQ(OsGetAppCaption(), "Kesterun Ascendant");
    // The frame time is in seconds while the services take milliseconds, so 0.016 shows up as 16
    // in the journal.
    FrameRenderStartMsg start{0.016f, 0.016f, nullptr};
    const std::vector<std::string> services = {"archive flush", "text update 16", "text recycle", "flush delay 16",
                                               "sound update"};
    FrMsgBroadcast(FRAME_MSG_RENDER_START, &start, nullptr);
    EXPECT_EQ(Take(), services);
    // In the game the game view runs them, the sound update aside.
    FrameBroadcast(UI_MSG_AGENT_INIT_REPORTING, nullptr, nullptr);
    EXPECT_FALSE(UiRootPreGameServicesOn());
    FrMsgBroadcast(FRAME_MSG_RENDER_START, &start, nullptr);
    // The chat log line comes from the agent message above; the other four come from the render
    // start, now run by the game view without the sound update.
    EXPECT_EQ(Take(), (std::vector<std::string>{"chat log on", "archive flush", "text update 16", "text recycle",
                                                "flush delay 16"}));
    FrameBroadcast(UI_MSG_GAME_LEAVE, nullptr, nullptr);
    EXPECT_EQ(Take(), (std::vector<std::string>{"chat log off", "leave step"}));
    // The leave step (scripted here) ends the game view with the map; the view's end
    // announces the game leave once more.
    FrameDestroy(FrameGetChild(FrameGetChild(root, UI_ROOT_CHILD_GAME), CONTROL_GAME_VIEW));
    EXPECT_EQ(Take(), (std::vector<std::string>{"chat log off", "leave step"}));
    FrMsgBroadcast(FRAME_MSG_RENDER_START, &start, nullptr);
    // With the game view gone, the root runs all five services again, the sound update included.
    EXPECT_EQ(Take(), services);
    // The marker message also puts the services in the game view's hands and opens the chat log,
    // which leaves a game view alive for the shutdown below to end.
    FrameBroadcast(UI_MSG_VIEW_MARKER, nullptr, nullptr);
    EXPECT_FALSE(UiRootPreGameServicesOn());
    EXPECT_EQ(Take(), (std::vector<std::string>{"chat log on"}));

    // The game view the agent set-up raised ends with the frames and tells the game's leave.
    UiShutdown();
    // The models end before the frames, and the leave messages follow the frames' end because the
    // dying game view sends them. The chat can therefore close only after that, as the last step.
    EXPECT_EQ(Take(), (std::vector<std::string>{"sound window (nil)", "post-processing off", "models end",
                                                "frames end", "chat log off", "leave step", "chat end"}));
    EXPECT_EQ(UiGetState(), UI_STATE_NONE);
    // GR_MODES is the number of modes and not a mode itself, so it stands for having no device.
    EXPECT_EQ(UiGetDeviceMode(), GR_MODES);
}

// The 200 fonts: sets 0, 1, 6, 7 and 8, each of five size levels with eight slots, and the
// glyph files they name draw real glyphs at every height.
TEST_F(UiStartupTest, TheFontTableGivesFiveSetsOfFortyFontsWhoseGlyphsLoad) {
    // Cell heights in pixels, one row per size level and one column per slot.
    constexpr uint32_t HEIGHTS[5][8] = {{12, 12, 12, 14, 16, 16, 24, 52}, {14, 14, 14, 16, 18, 18, 28, 60},
                                        {16, 16, 16, 18, 21, 21, 33, 70}, {22, 23, 23, 24, 27, 27, 42, 83},
                                        {26, 25, 25, 29, 34, 34, 50, 97}};
    // Slot 0 in the sets other than 0. It departs from the table above only at the last level,
    // with 25 instead of 26.
    constexpr uint32_t OTHER_SLOT0[5] = {12, 14, 16, 22, 25};
    OpenArchive();
    UiTestLoadContent(KS_FONT_CONTENT);
    ASSERT_TRUE(UiStartup(nullptr, &m_record));
    uint32_t fonts = 0;
    for (uint32_t set : {0u, 1u, 6u, 7u, 8u}) {
        for (int32_t level = 0; level < 5; ++level) {
            SCOPED_TRACE(testing::Message() << "set " << set << " level " << level);
            float extra = 0;
            uint32_t count = 0;
            const FrFontData* slots = FrFontGetLevelFonts(set, level, &extra, &count);
            ASSERT_NE(slots, nullptr);
            ASSERT_EQ(count, 8u);
            EXPECT_EQ(extra, 1.0f);
            for (uint32_t slot = 0; slot < count; ++slot, ++fonts) {
                // The separate heights apply only when the set is not 0 and the slot is 0; every
                // other font shares one table across all five sets.
                const uint32_t height = set && !slot ? OTHER_SLOT0[level] : HEIGHTS[level][slot];
                EXPECT_EQ(slots[slot].height, height) << slot;
                EXPECT_EQ(slots[slot].fileCount, 13u);
                // Only slot 2 of set 1 carries a flag, and below only set 0 at level 3 is shifted,
                // by -1.
                EXPECT_EQ(slots[slot].flags, set == 1 && slot == 2 ? 1u : 0u);
                EXPECT_EQ(slots[slot].yOffset, !set && level == 3 ? -1 : 0);
            }
        }
    }
    // Five sets of five levels with eight slots each make 200, which also proves that no inner
    // loop ended early.
    EXPECT_EQ(fonts, 200u);
    float extra = 0;
    uint32_t count = 0;
    EXPECT_EQ(FrFontGetLevelFonts(0, 0, &extra, &count)[0].width, 14u);

    // Every level's fonts of set 0 measure real glyphs: without them (a missing or blank
    // glyph file) a word measures about one pixel and the spacing per character.
    CLogCapture log;
    for (int32_t level = 0; level < 5; ++level) {
        // FrFontGet takes only a slot, so the level is chosen through this shared text size. It is
        // set back to 0 after the loop.
        FrFontSetTextSize(level);
        for (uint32_t slot = 0; slot < 8; ++slot) {
            SCOPED_TRACE(testing::Message() << "level " << level << " slot " << slot);
            HGrFont font = nullptr;
            float height = 0;
            FrFontGet(slot, &font, &height, nullptr, nullptr);
            ASSERT_NE(font, nullptr);
            const uint32_t cell = GrFontGetMetrics(font).y;
            EXPECT_EQ(cell, HEIGHTS[level][slot]);
            float width = 0;
            // The text has 18 characters, two of them outside ASCII, and the huge width limit
            // keeps it from wrapping. For a cell of 12 pixels the measured width must lie between
            // 72 and 168.
            GrFontMeasureText(font, u"Kesterun \u00c4sc\u0119ndant", 18, 1e6f, float(cell), 0, nullptr, &width);
            EXPECT_GT(width, 6.0f * cell);
            EXPECT_LT(width, 14.0f * cell);
            HandleClose(font);
        }
    }
    FrFontSetTextSize(0);
    // The capture began before the first font was fetched, so a glyph file that failed to load in
    // any of the 40 fonts would show here.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{});
    UiShutdown();
}

// The status lines' words in every font of the interface's text size: no glyph lies on
// another (by quarter of the cell height, whose ink the pen keeps apart: a mark after a
// lower-case letter was drawn onto it, a colon hidden under the word before it), every
// glyph with ink keeps some, and a punctuation mark moves the pen past its own ink.
TEST_F(UiStartupTest, TheInterfaceFontsKeepEveryGlyphOfTheStatusLinesApart) {
    OpenArchive();
    UiTestLoadContent(KS_FONT_CONTENT);
    ASSERT_TRUE(UiStartup(nullptr, &m_record));
    FrFontSetTextSize(0);
    struct Box {
        char16_t ch;
        uint32_t x, width;
        int32_t ink[4][2];  // per quarter: first and last inked column in the line, or -1
    };
    for (uint32_t slot = 0; slot < 8; ++slot) {
        HGrFont font = nullptr;
        float height = 0;
        FrFontGet(slot, &font, &height, nullptr, nullptr);
        ASSERT_NE(font, nullptr);
        CGrFont* ptr = IGrFontFromHandle(font);
        for (const char16_t* text : {u"tester@example.test", u"Characters: Test Tester", u"1 of 2 slots",
                                     u"Done, e-mail, tester."}) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << " text " << testing::PrintToString(std::u16string(text)));
            std::vector<FontPlaced> placed;
            uint32_t pixelWidth = 0;
            const uint32_t length = static_cast<uint32_t>(std::char_traits<char16_t>::length(text));
            // With no width limit the whole text must fit on one line, so the layout has to report
            // every character as consumed.
            ASSERT_EQ(IGrFontLayout(ptr, text, length, 0xFFFFFFFF, 0, &pixelWidth, &placed), length);
            const uint32_t cell = ptr->m_cellDims.y;
            std::vector<Box> boxes;
            // i walks the characters and p the placed glyphs. Spaces get no placed glyph, so p
            // falls behind: in "1 of 2 slots" the letter o is character 2 but glyph 1.
            for (uint32_t i = 0, p = 0; i < length; ++i) {
                if (text[i] == u' ')
                    continue;
                ASSERT_LT(p, placed.size());
                const FontPlaced& glyph = placed[p++];
                FntRle rle;
                ASSERT_TRUE(FntRleOpen(&rle, glyph.ref.data, glyph.ref.end));
                Box box{text[i], glyph.x, rle.m_width, {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}};
                // The reader hands out pixels one after another, row by row, so every pixel must
                // be read even when it is then ignored. Skipping a read would shift all the later
                // ones.
                for (uint32_t y = 0; y < rle.m_height; ++y)
                    for (uint32_t x = 0; x < rle.m_width; ++x) {
                        uint32_t coverage = 0;
                        ASSERT_TRUE(FntRleReadPixel(&rle, &coverage));
                        // Coverage below the font's threshold does not count as ink, so faint
                        // edges may touch.
                        if (coverage < ptr->m_threshold)
                            continue;
                        // Picks the quarter of the cell this row lies in: with a cell of 16, row 9
                        // gives 36 / 16 = 2. Rows below the cell are counted in the last quarter,
                        // which keeps the index within the array.
                        int32_t(&q)[2] = box.ink[std::min(3u, (rle.m_top + y) * 4 / cell)];
                        const int32_t column = static_cast<int32_t>(glyph.x + x);
                        // The -1 for no ink has to be tested first, since a plain minimum would
                        // never leave it. The maximum below needs no such test.
                        q[0] = q[0] < 0 ? column : std::min(q[0], column);
                        q[1] = std::max(q[1], column);
                    }
                EXPECT_TRUE(std::any_of(std::begin(box.ink), std::end(box.ink), [](const int32_t(&q)[2]) { return q[1] >= 0; }))
                    << "no ink: " << char(box.ch);
                boxes.push_back(box);
            }
            // Every pair is compared, not just neighbours, because a glyph could also reach past
            // the next one.
            for (size_t a = 0; a < boxes.size(); ++a) {
                for (size_t b = a + 1; b < boxes.size(); ++b)
                    for (uint32_t q = 0; q < 4; ++q) {
                        const int32_t(&one)[2] = boxes[a].ink[q];
                        const int32_t(&two)[2] = boxes[b].ink[q];
                        // A quarter where either glyph has no ink cannot clash. Otherwise one span
                        // must end strictly before the other begins, so even a single shared
                        // column fails.
                        EXPECT_TRUE(one[1] < 0 || two[1] < 0 || one[1] < two[0] || two[1] < one[0])
                            << char(boxes[a].ch) << " and " << char(boxes[b].ch) << " overlap in quarter " << q;
                    }
                // The last glyph has no successor to measure against. Boxes leave out spaces, so
                // for the colon in "Characters: Test" the distance runs to the T and includes the
                // space.
                if (a + 1 < boxes.size() && std::u16string_view(u".:@,-").find(boxes[a].ch) != std::u16string_view::npos) {
                    EXPECT_GE(boxes[a + 1].x - boxes[a].x, boxes[a].width) << "the advance of " << char(boxes[a].ch);
                }
            }
        }
        HandleClose(font);
    }
    UiShutdown();
}

TEST_F(UiStartupTest, TheRootOpensTheChatLogForAPlaySessionAndFeedsIt) {
    OpenArchive();
    ASSERT_TRUE(UiStartup(nullptr, &m_record));
    ASSERT_TRUE(FrameIsValid(static_cast<FrameId>(UiCreateRootFrame())));
    Take();
    // Sends one line of each of the four chat message kinds, with comm types 3 to 6 and a
    // different letter each, so a lost, repeated or mixed-up line can be told apart in the
    // journal.
    const auto lines = [] {
        const std::pair<uint32_t, const char16_t*> shown[] = {{UI_MSG_CHAT_LINE, u"a"},
                                                               {UI_MSG_CHAT_NAMED_LINE, u"b"},
                                                               {UI_MSG_CHAT_TITLED_LINE, u"c"},
                                                               {UI_MSG_CHAT_PLAYER_LINE, u"d"}};
        uint32_t commType = 3;
        for (const auto& [msgId, text] : shown) {
            UiMsgChatLine line{commType++, text};
            FrameBroadcast(msgId, &line, nullptr);
        }
    };
    const std::vector<std::string> logged = {"chat line 3 a", "chat line 4 b", "chat line 5 c", "chat line 6 d"};
    // Before a play session nothing is logged; a character about to play ({0, 0}) only
    // clears the comm module's texts.
    lines();
    UiMsgPlayState none{0, 0};
    FrameBroadcast(UI_MSG_PLAY_STATE, &none, nullptr);
    lines();
    EXPECT_EQ(Take(), (std::vector<std::string>{"comm reset"}));

    // Either member being non-zero begins a session. The second one starts without the first
    // having ended, which would double each line if the root subscribed to the chat messages
    // again.
    const struct {
        uint32_t playing, value;
    } sessions[] = {{1, 0}, {0, 1}};
    for (const auto& session : sessions) {
        UiMsgPlayState state{session.playing, session.value};
        FrameBroadcast(UI_MSG_PLAY_STATE, &state, nullptr);
        EXPECT_EQ(Take(), (std::vector<std::string>{"comm reset", "chat start"})) << session.playing;
        lines();  // each line once, however often the session began
        EXPECT_EQ(Take(), logged) << session.playing;
    }

    // Each guild or party message is sent and checked on its own, so every one of them must
    // refresh the channels exactly once.
    for (uint32_t msgId : {UI_MSG_GUILD_JOINED, UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_MEMBER_ADDED,
                           UI_MSG_GUILD_MEMBER_REMOVED, UI_MSG_GUILD_MEMBER_CHANGED, UI_MSG_PARTY_SET,
                           UI_MSG_PARTY_PLAYER_ADD, UI_MSG_PARTY_PLAYER_REMOVE}) {
        FrameBroadcast(msgId, nullptr, nullptr);
        EXPECT_EQ(Take(), (std::vector<std::string>{"chat channels"})) << std::hex << msgId;
    }
    // Other party messages leave the channels alone.
    FrameBroadcast(UI_MSG_PARTY_LEADER_CHANGED, nullptr, nullptr);
    EXPECT_TRUE(Take().empty());

    // Whispers wait between games and show in a game.
    FrameBroadcast(UI_MSG_AGENT_INIT_REPORTING, nullptr, nullptr);
    EXPECT_EQ(Take(), (std::vector<std::string>{"chat log on"}));
    FrameBroadcast(UI_MSG_GAME_LEAVE, nullptr, nullptr);
    EXPECT_EQ(Take(), (std::vector<std::string>{"chat log off", "leave step"}));

    // The session began twice above, yet the chat must end only once, and after everything else in
    // the shutdown.
    UiShutdown();
    const std::vector<std::string> end = Take();
    EXPECT_EQ(std::count(end.begin(), end.end(), "chat end"), 1);
    EXPECT_EQ(end.back(), "chat end");
}

}  // namespace

}  // namespace UiStartupTest_cpp
