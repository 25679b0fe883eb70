/*
 * Drives the preference store through its public calls and checks what callers can see: defaults,
 * range checks, change messages and the timing of saves. Tests that need the store start it with
 * Initialize, make changes inside Run, and move time on with Advance. Heard returns the change
 * messages and Sent the saves since the last call, each emptying its list, so a later empty result
 * means that nothing new happened. The last test replaces the event context to check that playback
 * saves nothing.
 */
#include "Pref/PrApi.h"

#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Base/Rtl/File.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrDev.h"
#include "Pref/PrData.h"
#include "Pref/PrefTestSupport.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <cstring>
#include <string>
#include <vector>

namespace PrefApiTests_cpp {

namespace {

using H = std::vector<PrefHeard>;

constexpr uint32_t kAcctFlag = 4;   // an account flag with no other meaning to the store
constexpr uint32_t kAcctWindow = 0;  // an account window shown by default

TEST_F(PrefTest, DefaultsOfEveryGroupBeforeAnyStoredData) {
    Initialize();
    // The list holds -1 at index 0 and 0 at index 1, so the index and the value differ.
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_UI_SCALE), 1u);  // value 0 stands second in its list
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), 3);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 75u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), 1024u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE), 18u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2), 7u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_FILTER_RARITY), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 1u);
    // The value is 1 but its code is 0: the override getter returns the code, the plain getter the
    // value.
    EXPECT_EQ(PrefGetValueOverride(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 0u);  // coded
    EXPECT_EQ(PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE), 2u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_DIALOG_PINNING), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    EXPECT_EQ(PrefGetFlag(11), 1u);  // character group
    EXPECT_EQ(PrefGetFlag(49), 0u);
    EXPECT_EQ(PrefGetFlag(18), 1u);  // account group
    EXPECT_EQ(PrefGetFlag(17), 0u);  // no group
    EXPECT_STREQ(reinterpret_cast<const char*>(PrefGetString(PREF_STRING_SLOT_ORDER)), "");
    EXPECT_EQ(std::memcmp(PrefGetKeys(), ConstKeyGetDefaultMap(), KEYS * 4), 0);
    // Starting the store also hands the key map to the frame layer, which must hold the same
    // table.
    uint32_t remap[KEYS];
    FrameGetKeyRemapTable(KEYS, remap);
    EXPECT_EQ(std::memcmp(remap, ConstKeyGetDefaultMap(), sizeof(remap)), 0);
    PrefWindow window;
    PrefGetWindow(kAcctWindow, &window);
    EXPECT_EQ(window.flags, 3u);
    PrefGetWindow(60, &window);
    // One bit less than the account window's 3, and this window is not visible.
    EXPECT_EQ(window.flags, 2u);
    EXPECT_TRUE(PrefIsWindowDefault(60));
    EXPECT_FALSE(PrefIsWindowVisible(60));
    // The adapter reports no capability: the lowest detected settings.
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), 1);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), 2u);
    // Filling in defaults is not a change, so it must not cause a save.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PrefTest, GettersAndSettersBeforeStartAndOutOfRangeAreFatal) {
    // These two must come before Initialize, as the started check can fail only then.
    EXPECT_FATAL(PrefGetFlag(0), "s_initialized");
    EXPECT_FATAL(PrefSetValue(0, 0), "s_initialized");
    Initialize();
    // Each count is the first index past its group, the smallest one that must be refused.
    EXPECT_FATAL(PrefGetFlag(PREF_FLAGS), "pref < PREF_FLAGS");
    EXPECT_FATAL(PrefGetValue(PREF_VALUES), "pref < PREF_VALUES");
    EXPECT_FATAL(PrefGetString(PREF_STRINGS), "pref < PREF_STRINGS");
    EXPECT_FATAL(PrefGetEnum(PREF_ENUMS), "pref < PREF_ENUMS");
    EXPECT_FATAL(PrefResetWindow(PREF_WINDOWS), "pref < PREF_WINDOWS");
    EXPECT_FATAL(PrefSetString(0, nullptr), "string");
    // The key table is taken whole or not at all; even one entry fewer is fatal.
    EXPECT_FATAL(PrefSetKeys(KEYS - 1, PrefGetKeys()), "count == KEYS");
    EXPECT_FATAL(PrefMarkDirty(PREF_LOCATION_COUNT, 0), "location < PREF_LOCATION_COUNT");
    // A strict value its check would change: logged, then fatal; nothing stored.
    CLogCapture log;
    // 101 is one above the accepted 100. The check turns it into 0, not into the nearest bound, as
    // the logged line shows.
    EXPECT_FATAL(PrefSetValue(PREF_VALUE_VOL_MUSIC, 101), "clampedValue == clientValue");
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"Pref: Client value out of range (pref: 27, value: 101, clamped: 0)"});
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 75u);
}

TEST_F(PrefTest, FlagsChangeByTruthValueAndAreAnnounced) {
    Initialize();
    // The flag is 0 by default, so this is a real change: one message with the flag's index and
    // new value.
    Run([] { PrefSetFlag(kAcctFlag, 1); });
    EXPECT_EQ(Heard(), (H{{UI_MSG_PREF_FLAG_CHANGED, kAcctFlag, 1}}));
    // 1 to 2: the same truth value, nothing changes and nothing is saved.
    Run([] { PrefSetFlag(kAcctFlag, 2); });
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(PrefGetFlag(kAcctFlag), 1u);
    // A setting is saved 3 seconds after its change, so this reaches the first save.
    Advance(3000);
    EXPECT_EQ(Sent().size(), 1u);  // the first change only
    Run([] { PrefSetFlag(kAcctFlag, 2); });
    Advance(4000);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PrefTest, CodedValueKeepsAnOverrideOnlyWhileItsCodeDiffers) {
    Initialize();
    // Each value of this preference maps to a code: 3 to 7, 2 to 2 and 7 to 6. Value 2 equals its
    // code, so it needs no override.
    Run([] { PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3); });
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 3u);
    EXPECT_EQ(PrefGetValueOverride(PREF_VALUE_SKILL_LIST_SORT_METHOD), 7u);
    Run([] { PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 2); });
    EXPECT_EQ(PrefGetValueOverride(PREF_VALUE_SKILL_LIST_SORT_METHOD), 2u);
    // Other rows keep their overrides beside it, found by key.
    Run([] {
        PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 7);
        PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, 0);
    });
    EXPECT_EQ(PrefGetValueOverride(PREF_VALUE_SKILL_LIST_SORT_METHOD), 6u);
    EXPECT_EQ(PrefGetValueOverride(PREF_VALUE_SKILL_LIST_VIEW_MODE), 0u);
    // Not touched in this test, so it still gives the code of its default.
    EXPECT_EQ(PrefGetValueOverride(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 0u);
    // 9 has no entry in this preference's mapping, so the search runs to its end and the store
    // refuses it.
    EXPECT_FATAL(PrefStoreValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 9, false), "mappingPtr != mappingTerm");
}

TEST_F(PrefTest, ValuesAreCheckedStoredAndAlwaysAnnounced) {
    Initialize();
    Run([] {
        PrefSetValue(PREF_VALUE_VOL_MUSIC, 100);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, 600);  // not strict: checked silently
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, 640);  // unchanged, still announced
    });
    // Unlike flags, values are announced even when nothing changed. 600 is raised to 640, and the
    // message carries the stored number, not the one passed in.
    EXPECT_EQ(Heard(), (H{{UI_MSG_PREF_VALUE_CHANGED, PREF_VALUE_VOL_MUSIC, 100},
                          {UI_MSG_PREF_VALUE_CHANGED, PREF_VALUE_SCREEN_SIZE_X, 640},
                          {UI_MSG_PREF_VALUE_CHANGED, PREF_VALUE_SCREEN_SIZE_X, 640}}));
    Run([] { PrefSetEnum(PREF_ENUM_UI_SCALE, 7); });  // not in the list: index 0
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_UI_SCALE), 0u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    // The message carries the index in the list, 0, and not the value -1 found there.
    EXPECT_EQ(Heard(), (H{{UI_MSG_PREF_ENUM_CHANGED, PREF_ENUM_UI_SCALE, 0}}));
    Run([] { PrefSetString(PREF_STRING_EMAIL, u"A@b"); });
    Run([] { PrefSetString(PREF_STRING_EMAIL, u"a@B"); });  // compared ignoring case
    // The second spelling counts as equal, so the first one stays.
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"A@b");
    Run([] { PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Ab"); });
    Run([] { PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"aB"); });  // exact
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"aB");
}

// Saves of one location are coalesced: the timer restarts with the smaller of what is
// pending and what is left, counted from the first change, of the new change's delay.
struct CoalesceCase {
    const char* name;
    bool firstIsWindow;
    // Time between the two changes.
    uint32_t gapMs;
    bool secondIsWindow;
    uint32_t savedAfterMs;  // from the first change
};

TEST_F(PrefTest, ChangesOfOneLocationAreSavedOnce) {
    // A setting waits 3000 ms, a drag longer. Settings at 0 and 2000: 1000 is left of the second
    // delay, less than the pending 3000, so the save comes at 3000. Drag at 0, setting at 1000:
    // 2000 is left, again 3000. Setting at 0, drag at 1000: the pending 3000 is smaller than what
    // the drag has left and starts anew, giving 4000.
    const CoalesceCase cases[] = {
        {"two settings 2 s apart", false, 2000, false, 3000},
        {"drag then setting", true, 1000, false, 3000},
        {"setting then drag", false, 1000, true, 4000},
    };
    Initialize();
    // Kept across the cases, because the store is not reset between them: each call must differ
    // from the state the last case left, or it would be no change and start no timer.
    bool flagOn = false, windowMoved = false;
    for (const CoalesceCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto change = [&](bool window) {
            if (window) {
                windowMoved = !windowMoved;
                PrefSetWindow(kAcctWindow, PrefWindow{PREF_WINDOW_PLACED, windowMoved ? 10.0f : 20.0f, 0, 0, 0});
            } else {
                flagOn = !flagOn;
                PrefSetFlag(kAcctFlag, flagOn);
            }
        };
        uint32_t first = 0;
        Run([&] {
            change(c.firstIsWindow);
            // Taken in the same Run as the change, so the save time is measured from the change
            // itself.
            first = TimeGetMs();
        });
        // One step is left for the Run that follows, so that the second change falls gapMs after
        // the first.
        Advance(c.gapMs - kStepMs);
        Run([&] { change(c.secondIsWindow); });
        // Long enough for a drag's own delay to run out as well, so a second save would show up in
        // the count.
        Advance(35000);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].location, PREF_LOCATION_ACCT);
        EXPECT_EQ(sent[0].atMs - first, c.savedAfterMs);
    }
}

TEST_F(PrefTest, ChatFilterLevelLivesInTwoFlagsAndTheRegion) {
    Initialize();
    for (uint32_t level : {0u, 1u, 2u}) {
        Run([&] { PrefSetChatFilterLevel(level); });
        EXPECT_EQ(PrefGetChatFilterLevel(), level);
        // Level 2 sets flag 2, level 0 sets flag 3, and level 1 leaves both clear.
        EXPECT_EQ(PrefGetFlag(2), level == 2 ? 1u : 0u);
        EXPECT_EQ(PrefGetFlag(3), level == 0 ? 1u : 0u);
        // In these regions the getter answers 3 whatever the flags hold.
        for (int32_t region : {5, 6}) {
            m_region = region;
            EXPECT_EQ(PrefGetChatFilterLevel(), 3u);
        }
        // Back to a region where the flags decide, or the next level would read as 3.
        m_region = 4;
    }
}

TEST_F(PrefTest, SignInRestoresAccountDefaultsAndDropsPendingSaves) {
    Initialize();
    // Each of these moves a preference off its default, so that the reset has something to undo.
    Run([] {
        PrefSetFlag(PREF_FLAG_DIALOG_PINNING, 0);
        PrefSetFlag(PREF_FLAG_START_MENU_DRAGGING, 1);
        PrefSetFlag(kAcctFlag, 1);
        PrefSetValue(PREF_VALUE_VOL_MUSIC, 10);
        PrefSetWindowVisible(kAcctWindow, false);
    });
    // Runs before the 3 seconds of the flag's save are over, so that save is still pending.
    Run([] { PrefResetAccount(); });
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_DIALOG_PINNING), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_START_MENU_DRAGGING), 0u);
    EXPECT_EQ(PrefGetFlag(kAcctFlag), 0u);
    EXPECT_TRUE(PrefIsWindowVisible(kAcctWindow));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 10u);  // local values stay
    Advance(31000);
    EXPECT_TRUE(Sent().empty());  // the account's pending save was dropped
}

TEST_F(PrefTest, GraphicsDefaultsFollowTheDeviceMetrics) {
    struct Case {
        uint32_t caps, mb;
        // Given to the device as metrics 20 and 21.
        int32_t a, b;
        uint32_t words[7];
    };
    // Neighbouring rows isolate one input. With the same capabilities, 128 MB gives 1 in the third
    // word and 127 MB gives 0, so the limit is 128. With capability 0x100 alone, going from 16 MB
    // to 8 changes the last two words from 2, 1 to 1, 2.
    const Case cases[] = {
        {0, 0, 0, 0, {0, 0, 0, 0, 1, 1, 2}},
        {0x100, 16, 1, 1, {0, 0, 0, 0, 1, 2, 1}},
        {0x100 | 0x8000, 64, 1, 0, {0, 0, 0, 1, 1, 3, 0}},
        {0x100 | 0x8000 | 0x2000000, 64, 1, 1, {0, 1, 0, 2, 2, 3, 0}},
        {0x100 | 0x8000 | 0x2000000 | 0x40000 | 0x400000, 128, 2, 2, {1, 1, 1, 3, 2, 3, 0}},
        {0x100 | 0x8000 | 0x2000000 | 0x40000 | 0x400000, 127, 2, 2, {1, 1, 0, 3, 2, 3, 0}},
        {0x100, 32, 0, 0, {0, 0, 0, 1, 1, 1, 0}},
        {0x100, 8, 1, 1, {0, 0, 0, 0, 1, 1, 2}},
    };
    // Detection is tested without Initialize: it reads the device's metrics, not stored
    // preferences.
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    for (const Case& c : cases) {
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(c.caps));
        // The metric is in bytes, the table in megabytes; 128 MB still fits the signed 32 bits.
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, int32_t(c.mb << 20));
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, 20, c.a);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, 21, c.b);
        PrefGraphicsDefaults out;
        PrefDetectGraphicsDefaults(true, &out);
        EXPECT_EQ(std::vector<uint32_t>(out.words, out.words + 7), std::vector<uint32_t>(c.words, c.words + 7))
            << "caps " << c.caps << " mb " << c.mb << " a " << c.a << " b " << c.b;
    }
    HandleClose(device);
    GrDevShutdown();
}

TEST_F(PrefTest, WindowRecordsConvertToFramePlacements) {
    Initialize();
    PrefWindow w{PREF_WINDOW_SHOWN | PREF_WINDOW_PLACED | PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_TOP |
                     PREF_WINDOW_TOGGLED,
                 1, 2, 3, 4};
    FramePosition position;
    PrefWindowToFramePosition(w, &position);
    // The vertical axis turns over: the record's top anchor becomes the frame's bottom one, and
    // the coordinates 1, 2, 3, 4 come out as 1, 4, 3, 2.
    EXPECT_EQ(position.anchorFlags, FRAME_ANCHOR_FORM | FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOGGLED);
    EXPECT_EQ((std::vector<float>{position.sx, position.sy, position.ex, position.ey}),
              (std::vector<float>{1, 4, 3, 2}));
    // Back: the stored shown bit stays, the placement comes from the frame.
    Run([&] { PrefSetWindowVisible(kAcctWindow, false); });
    PrefWindow back;
    PrefGetWindowForFrame(kAcctWindow, position, &back);
    EXPECT_EQ(back.flags, w.flags & ~PREF_WINDOW_SHOWN);
    EXPECT_EQ((std::vector<float>{back.left, back.bottom, back.right, back.top}), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_FATAL(PrefWindowToFramePosition(w, nullptr), "position");
    // Coordinates that round alike are equal: no change, no message.
    Heard();
    // Both left edges round to 10, so only the first call is a change. The messages heard so far
    // were dropped just above, or the visibility change would be counted too.
    Run([] {
        PrefSetWindow(kAcctWindow, PrefWindow{PREF_WINDOW_PLACED, 10.2f, 0, 0, 0});
        PrefSetWindow(kAcctWindow, PrefWindow{PREF_WINDOW_PLACED, 9.8f, 0, 0, 0});
    });
    EXPECT_EQ(Heard(), (H{{UI_MSG_PREF_WINDOW_CHANGED, kAcctWindow, PREF_WINDOW_PLACED}}));
}

bool g_playedBack;
void OnPlaybackStart(const EvtMsgHdr*, const void*) {
    // Stays false if the handler does not run or runs outside playback, which would make the
    // checks below pass for nothing.
    g_playedBack = EvtIsPlayback();
    PrefSetFlag(kAcctFlag, 1);
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 5);
    PrefSetWindowVisible(kAcctWindow, false);
    // Asks for the local save at once, without waiting for a timer; playback must hold back even
    // this.
    PrefFlushLocal();
}
void OnRecordStart(const EvtMsgHdr*, const void*) {}

TEST_F(PrefTest, NothingIsSavedWhileAnEventLogPlaysBack) {
    Initialize();
    // The running event context has to end before another can be created for recording.
    EvtRequestQuit();
    ASSERT_TRUE(RunToEnd());
    EvtShutdown();
    std::u16string log = m_folder.Sub(u"run.rtve");
    EvtCreateContext(OnRecordStart, 0, nullptr, log.c_str());
    Advance(500);
    EvtRequestQuit();
    ASSERT_TRUE(RunToEnd());
    EvtShutdown();
    // Lets outstanding file work finish before playback opens the log.
    ASSERT_TRUE(WaitFiles());

    ASSERT_TRUE(EvtCreatePlaybackContext(OnPlaybackStart, log.c_str()));
    ASSERT_TRUE(RunToEnd());
    EvtShutdown();
    // Moves past the save delays of both the flag and the window.
    Advance(35000);
    EXPECT_TRUE(g_playedBack);
    EXPECT_EQ(PrefGetFlag(kAcctFlag), 1u);  // values still change in memory
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 5u);
    EXPECT_TRUE(Sent().empty());
    // A write still under way could otherwise be missed by the check that the file does not exist.
    ASSERT_TRUE(WaitFiles());
    EXPECT_FALSE(FileIdExists(nullptr, PREF_LOCAL_FILE_ID, 0));  // not even at quit
}

}  // namespace

}  // namespace PrefApiTests_cpp
