// The options window and its general, sound, gamepad and key-binding pages, headless: the
// window on the recording parent with real preferences, the pages driven by their
// controls' notifications and by key events, the sound module's and camera's live values
// read back (and restored after each test).
#include "UiGameFake.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsReg.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Sound/Artistry/Artistry.h"
#include "Engine/Sound/SndMain.h"
#include "Lang/LangApi.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/TempHome.h"
#include "Ui/Dialog/DlgKey.h"
#include "Ui/Dialog/DlgOptGamepad.h"
#include "Ui/Dialog/DlgOptGeneral.h"
#include "Ui/Dialog/DlgOptSound.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Game/GmCam.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiStartup.h"
#include "UiTest.h"

namespace DlgOptionsTest_cpp {

namespace {

// The hooks in m_ops are captureless lambdas, so whatever a test wants them to return or record
// has to live at namespace scope. SetUp puts these values back before each test, because they
// outlive the fixture object.
bool g_gamepadFeature = false;
// Returned by the accountRegion hook. Tests set it before making a page, and the language test
// changes it again between filling a list and choosing from it.
uint32_t g_region = 0;
// The payload of each layout-edit broadcast in arrival order, so a test can check the whole
// sequence of entering and leaving and not only the last state.
std::vector<uintptr_t> g_layoutModes;
uint32_t g_filterChanges = 0;
uint32_t g_filterLevel = 0;

// Records the two broadcasts the pages raise and then hands the message on to the base procedure,
// so the listener otherwise behaves as an ordinary frame. The layout mode travels as a number in
// the data pointer itself and is never dereferenced.
uintptr_t ListenerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_LAYOUT_EDIT_MODE)
        g_layoutModes.push_back(reinterpret_cast<uintptr_t>(data));
    if (hdr->msgId == UI_MSG_CHAT_FILTER_LEVEL_CHANGED)
        ++g_filterChanges;
    return FrameCallBaseProc(hdr, data, result);
}

// The sound module's and camera's settings a page changes, put back afterwards.
struct LiveSettings {
    // Indexed by sound type, 0 to SND_NUM_TYPES - 1, in both Save and Restore.
    float volumes[SND_NUM_TYPES];
    float master, fov, rotation;
    uint32_t quality;
    bool software3d, stereo, focus;
    // Reads through the modules' own getters, so it has to run before a page or a test changes
    // anything. Restore is only meaningful after it.
    void Save() {
        for (uint32_t t = 0; t < SND_NUM_TYPES; ++t)
            volumes[t] = SndGetVolume(t);
        master = SndGetMasterVolume();
        quality = SndGetQuality();
        software3d = SndGetSoftware3d();
        stereo = SndGetOptimizeStereo();
        focus = SndGetGlobalFocus();
        fov = GmCamGetFieldOfView();
        rotation = GmCamGetRotationSpeed();
    }
    // Puts back the live module values only. The preferences a test stored are a separate matter
    // and are not touched here.
    void Restore() const {
        for (uint32_t t = 0; t < SND_NUM_TYPES; ++t)
            SndSetVolume(t, volumes[t]);
        SndSetMasterVolume(master);
        SndSetQuality(quality);
        SndSetSoftware3d(software3d);
        SndSetOptimizeStereo(stereo);
        SndSetGlobalFocus(focus);
        // The getter gives radians but the setter takes degrees, hence the conversion: a saved
        // 1.5708 goes back as 90. Passing the saved value straight through would leave a field of
        // view of about one and a half degrees for later tests.
        GmCamSetFieldOfView(fov * 180.0f / 3.14159265f);
        GmCamSetRotationSpeed(rotation);
    }
};

// Base fixture for the window and its pages. It routes the preference hooks to the real store,
// keeps the live sound, camera and key-remap state for TearDown, and offers helpers that talk to
// controls by message in place of mouse input.
class DlgOptionsTest : public UiShellTest {
protected:
    // The base set-up runs first and the hooks are then replaced, so a window or page made in a
    // test body sees these answers. The snapshots are taken last but still before any page exists.
    void SetUp() override {
        UiShellTest::SetUp();
        g_gamepadFeature = false;
        g_region = 0;
        g_layoutModes.clear();
        g_filterChanges = 0;
        // Only feature 1 can be on, and only while g_gamepadFeature is set; every other id answers
        // off. The window test uses it to make the gamepad tab appear or stay absent.
        m_ops.featureOn = [](uint32_t id) { return id == 1 && g_gamepadFeature; };
        m_ops.accountRegion = [] { return g_region; };
        m_ops.uiState = [] { return uint32_t{UI_STATE_GAME}; };
        m_ops.installTerritory = [] { return 0; };
        m_ops.districtRegion = [] { return 0; };
        m_ops.isGameMaster = [] { return false; };
        // The real store, without the saves (which need an event context).
        m_ops.prefFlag = PrefGetFlag;
        m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
        m_ops.prefValue = PrefGetValue;
        m_ops.prefSetValue = [](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); };
        m_ops.prefWindow = PrefGetWindow;
        m_ops.prefSetWindow = [](uint32_t pref, const PrefWindow& window) { PrefStoreWindow(pref, window, false); };
        m_ops.prefKeys = PrefGetKeys;
        m_ops.prefSetKeys = [](uint32_t count, const uint32_t* keys) { PrefStoreKeys(count, keys, false); };
        // The chat filter level is kept in a plain variable and not in the preference store, so it
        // is reset by hand for each test.
        g_filterLevel = 0;
        m_ops.prefChatFilterLevel = [] { return g_filterLevel; };
        m_ops.prefSetChatFilterLevel = [](uint32_t level) { g_filterLevel = level; };
        m_live.Save();
        // The key-binding page writes the frame system's remap table as well as the preferences,
        // so the table is copied here and written back in TearDown.
        FrameGetKeyRemapTable(KEYS, m_remap);
        // A one-unit frame that exists only to receive the two broadcasts. It must be registered
        // before a page is made, since opening the layout page already sends one.
        const FrameId listener = Make(ListenerProc, nullptr, 0, {0, 0}, {1, 1});
        FrameRegisterBroadcast(listener, UI_MSG_LAYOUT_EDIT_MODE);
        FrameRegisterBroadcast(listener, UI_MSG_CHAT_FILTER_LEVEL_CHANGED);
    }
    // Undoes the global changes before the base fixture is torn down. Gamepad input is switched
    // off whatever the test did, so one that enabled it need not clean up after itself.
    void TearDown() override {
        m_live.Restore();
        FrameSetKeyRemapTable(KEYS, m_remap);
        FrameSetGamepadEnabled(false);
        UiShellTest::TearDown();
    }

    // The window as its opener makes it; one never placed takes a rectangle of the test's.
    FrameId Open(uint32_t styles) {
        const FrameId options = FrameCreate(m_parent, styles, 0, DlgOptionsProc, nullptr, u"Options");
        PrefWindow stored{};
        // Each variant keeps its placement under its own preference, so the lookup has to follow
        // the same style bit the window was created with.
        PrefGetWindow(styles & DLG_OPTIONS_STYLE_PREGAME ? DLG_OPTIONS_PREF_WINDOW_PREGAME : DLG_OPTIONS_PREF_WINDOW,
                      &stored);
        // 12 is what the flags hold, the shown bit aside, once a moved window has stored its
        // placement; the reopening test checks for it. With any other value the window gets a
        // fixed rectangle, and with 12 it is left alone so that its own restored placement can be
        // observed.
        if ((stored.flags & ~PREF_WINDOW_SHOWN) != 12)
            FrameSetRect(options, {20, 20}, {600, 440});
        Tick();
        return options;
    }
    static FrameId Tabs(FrameId options) { return FrameGetChild(options, DLG_OPTIONS_CHILD_TABS); }
    static int32_t CurrentPage(FrameId options) {
        uintptr_t page = 0;
        FrameSendMsg(Tabs(options), CTL_PAGE_MSG_GET_PAGE, nullptr, &page);
        // Going through the signed type first keeps a negative page number negative when it is
        // narrowed to 32 bits.
        return static_cast<int32_t>(static_cast<intptr_t>(page));
    }
    // 1 enabled, 0 disabled, -1 absent.
    static int32_t TabState(FrameId options, int32_t page) {
        // A tab button's child code is the bitwise complement of its page number: page 0 is child
        // -1, page 2 is child -3. The codes are therefore always negative for real pages and
        // cannot meet a code of zero or above.
        const FrameId tab = FrameGetChild(Tabs(options), ~page);
        return tab ? int32_t{FrameIsEnabled(tab) != 0} : -1;
    }
    // Raises the clicked notification from the tab button to the tab control directly, which
    // exercises the same handler without cursor positions or hit testing.
    static void ClickTab(FrameId options, int32_t page) {
        FrameNotifyParent(FrameGetChild(Tabs(options), ~page), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    }
    // A control's notification to its page, as the control raises it.
    static void Notify(FrameId control, uint32_t notifyId, uintptr_t data) {
        // The data argument is the value itself packed into a pointer, for example a slider
        // position or a list index. No memory stands behind it.
        FrameNotifyParent(control, notifyId, reinterpret_cast<void*>(data), nullptr);
    }
    // Uses the in-game variant, in which choosing a tab is also remembered for the next opening. A
    // test that calls this therefore leaves its page as the remembered one.
    FrameId OpenPage(int32_t page) {
        const FrameId options = Open(0x20);
        ClickTab(options, page);
        Tick();
        return DlgOptionsGetPage(options, page);
    }
    static bool Checked(FrameId check) {
        uintptr_t checked = 0;
        FrameSendMsg(check, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }
    // This message writes its answer through the data argument, while the check box and slider
    // queries below and above use the result argument. Swapping the two would leave the local at 0
    // and look like a first-row selection.
    static uint32_t Selection(FrameId list) {
        uintptr_t index = 0;
        FrameSendMsg(list, CTL_DROPLIST_MSG_GET_SELECTION, &index, nullptr);
        return static_cast<uint32_t>(index);
    }
    static int32_t SliderValue(FrameId slider) {
        uintptr_t value = 0;
        FrameSendMsg(slider, CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
        return static_cast<int32_t>(value);
    }

    // A static text's coded text as "[id|param|...]".
    static std::string Coded(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        std::u16string units(coded.Ptr(), coded.Count());
        // The array's count can include terminating zeros, which would otherwise become part of
        // the string. They are stripped here and c_str() supplies one again.
        while (!units.empty() && units.back() == 0)
            units.pop_back();
        return UiTestCoded(units.c_str());
    }

    // Filled by SetUp and applied by TearDown, so each test starts from the sound and camera state
    // the previous one found.
    LiveSettings m_live{};
    uint32_t m_remap[KEYS]{};
};

// ---- The window ------------------------------------------------------------------------

TEST_F(DlgOptionsTest, TheVariantDecidesWhichTabsAreEnabledAndWhichPageOpens) {
    struct Case {
        uint32_t styles;
        bool gamepad;
        int32_t tabs[6];  // general, graphics, sound, keys, layout, gamepad
    };
    // 0x20 is the window in the game, 0x1020 the one before it and 0x2020 the layout variant.
    // Before the game the keys and layout tabs are still present but disabled (0), whereas the
    // gamepad tab is missing altogether (-1) when its feature is off.
    const Case cases[] = {
        {0x20, false, {1, 1, 1, 1, 1, -1}},
        {0x20, true, {1, 1, 1, 1, 1, 1}},
        {0x1020, true, {1, 1, 1, 0, 0, 1}},
        {0x2020, false, {1, 1, 1, 1, 1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        // Set before the window is opened, because the check is about which tabs exist in a newly
        // made window.
        g_gamepadFeature = c.gamepad;
        const FrameId options = Open(c.styles);
        for (int32_t page = 0; page < 6; ++page)
            EXPECT_EQ(TabState(options, page), c.tabs[page]) << page;
        FrameDestroy(options);
    }

    // In the game the chosen page is remembered for the next opening.
    FrameId options = Open(0x20);
    ClickTab(options, DLG_OPTIONS_PAGE_KEYS);
    EXPECT_EQ(DlgOptionsGetRememberedPage(), DLG_OPTIONS_PAGE_KEYS);
    FrameDestroy(options);
    options = Open(0x20);
    EXPECT_EQ(CurrentPage(options), DLG_OPTIONS_PAGE_KEYS);
    FrameDestroy(options);
    // Before the game the keys page is no target: the first page shows, the memory stays.
    options = Open(0x1020);
    EXPECT_EQ(CurrentPage(options), DLG_OPTIONS_PAGE_GENERAL);
    EXPECT_EQ(DlgOptionsGetRememberedPage(), DLG_OPTIONS_PAGE_KEYS);
    FrameDestroy(options);
    // The layout variant opens the layout page without touching the memory, even on a change.
    g_layoutModes.clear();
    options = Open(0x2020);
    EXPECT_EQ(CurrentPage(options), DLG_OPTIONS_PAGE_LAYOUT);
    ClickTab(options, DLG_OPTIONS_PAGE_SOUND);
    EXPECT_EQ(CurrentPage(options), DLG_OPTIONS_PAGE_SOUND);
    EXPECT_EQ(DlgOptionsGetRememberedPage(), DLG_OPTIONS_PAGE_KEYS);
    ClickTab(options, DLG_OPTIONS_PAGE_LAYOUT);
    // Opening on the layout page sends 1, going to the sound page sends 0 and returning sends 1.
    // The check comes before the window is destroyed, so nothing sent on closing is part of it.
    EXPECT_EQ(g_layoutModes, (std::vector<uintptr_t>{1, 0, 1}));
    FrameDestroy(options);
    options = Open(0x20);
    // The remembered page outlives every window, so the general page is chosen once more in the
    // in-game variant. Without this the next window opened in the same process would start on the
    // keys page.
    ClickTab(options, DLG_OPTIONS_PAGE_GENERAL);
}

TEST_F(DlgOptionsTest, AMovedWindowReopensWhereItWasLeftInItsOwnVariant) {
    for (const auto& [styles, pref] : {std::pair{0x20u, DLG_OPTIONS_PREF_WINDOW},
                                       std::pair{0x1020u, DLG_OPTIONS_PREF_WINDOW_PREGAME}}) {
        SCOPED_TRACE(styles);
        FrameId options = Open(styles);
        FrameSetRect(options, {33, 47}, {500, 380});
        Tick();
        // There is no mouse drag here, so the end of the move is announced by hand. That message
        // is the point at which the test expects the placement to have been stored.
        FrMsgSend(FrameFromId(options), FRAME_MSG_MOVE_END, nullptr, nullptr);
        PrefWindow window{};
        PrefGetWindow(pref, &window);
        EXPECT_EQ(window.flags & ~PREF_WINDOW_SHOWN, 12u);
        // The preference holds edges while the frame takes an offset and a size: right is 33 + 500
        // = 533 and top is 47 + 380 = 427. The vertical axis grows upwards, so top is the larger
        // number.
        EXPECT_EQ((std::vector<float>{window.left, window.bottom, window.right, window.top}),
                  (std::vector<float>{33, 47, 533, 427}));
        FrameDestroy(options);
        // The stored flags are now 12, so Open does not apply its own rectangle and the values
        // read below can only come from the window's own restoring.
        options = Open(styles);
        Coord2f offset{}, size{};
        FrameGetPlacement(options, &offset, &size, nullptr, nullptr);
        EXPECT_EQ((std::vector<float>{offset.x, offset.y, size.x, size.y}), (std::vector<float>{33, 47, 500, 380}));
        FrameDestroy(options);
    }
    // The other variant's placement is its own.
    PrefStoreWindowDefault(DLG_OPTIONS_PREF_WINDOW_PREGAME, false);
    const FrameId options = Open(0x1020);
    Coord2f offset{};
    FrameGetPlacement(options, &offset, nullptr, nullptr, nullptr);
    // 20 is the left edge Open gives a window without a stored placement. Finding it shows that
    // the cleared variant did not pick up the 33 still stored for the in-game window.
    EXPECT_EQ(offset.x, 20.0f);
}

// ---- General page ----------------------------------------------------------------------

TEST_F(DlgOptionsTest, TheGeneralPagesFilterAndRatingsFollowTheAccountRegion) {
    struct Case {
        uint32_t region;
        bool filterEnabled, ratingsBox;
    };
    // Of the regions tried, 0 and 1 leave the filter usable and only 1 adds the ratings box; 5 and
    // 6 lock the filter. The region is set before each window is opened, as the page is built from
    // it.
    const Case cases[] = {{0, true, false}, {1, true, true}, {5, false, false}, {6, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        g_region = c.region;
        const FrameId options = Open(0x20);
        const FrameId page = DlgOptionsGetPage(options, DLG_OPTIONS_PAGE_GENERAL);
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(page, DLG_OPT_GENERAL_FILTER)) != 0, c.filterEnabled);
        EXPECT_EQ(FrameGetChild(page, DLG_OPT_GENERAL_KOREAN_RATINGS) != 0, c.ratingsBox);
        FrameDestroy(options);
    }
    // A page made with a non-zero parameter keeps the filter locked in any region.
    g_region = 0;
    // The page procedure is used directly, without the window, because the creation parameter is
    // what is being tested. Region 0 would otherwise leave the filter enabled, so the lock can
    // only come from the parameter.
    const FrameId locked = Make(DlgOptGeneralProc, reinterpret_cast<void*>(1), 0, {0, 0}, {400, 400});
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(locked, DLG_OPT_GENERAL_FILTER)));
}

TEST_F(DlgOptionsTest, GeneralChecksShowAndWriteTheirFlagsInvertedWhereTheyAre) {
    // Region 1 is the tested one that has the ratings box. The loop below demands a box for every
    // entry of the table, so the page has to be made in a region that shows them all.
    g_region = 1;
    uint32_t count = 0;
    const DlgOptGeneralCheck* checks = DlgOptGeneralChecks(&count);
    ASSERT_EQ(count, 24u);
    // Both stored values are tried, because with only one of them a box that ignored its flag
    // could pass. The flags go in before the page is made, since it is the initial state of the
    // boxes that is compared.
    for (uint32_t value : {0u, 1u}) {
        for (uint32_t i = 0; i < count; ++i)
            PrefStoreFlag(checks[i].flag, value, false);
        const FrameId page = Make(DlgOptGeneralProc, nullptr, 0, {0, 0}, {400, 400});
        for (uint32_t i = 0; i < count; ++i) {
            const DlgOptGeneralCheck& check = checks[i];
            SCOPED_TRACE(check.code);
            const FrameId box = FrameGetChild(page, check.code);
            ASSERT_NE(box, 0u);
            // For an inverted entry a stored 1 must show as unchecked and a stored 0 as checked;
            // the others show the flag as it is.
            EXPECT_EQ(Checked(box), (value != 0) != check.inverted);
            // Checking an inverted box has to store 0 and unchecking it 1. Both notifications are
            // raised in turn, so each write is seen whatever value the pass started with.
            Notify(box, CTL_BTN_NOTIFY_CHECKED, 0);
            EXPECT_EQ(PrefGetFlag(check.flag), check.inverted ? 0u : 1u);
            Notify(box, CTL_BTN_NOTIFY_UNCHECKED, 0);
            EXPECT_EQ(PrefGetFlag(check.flag), check.inverted ? 1u : 0u);
        }
        FrameDestroy(page);
    }
    // The three inverted ones are the walk, action and distance-fade boxes.
    std::vector<int32_t> inverted;
    for (uint32_t i = 0; i < count; ++i)
        if (checks[i].inverted)
            inverted.push_back(checks[i].code);
    // These are child codes in the table's own order, which is why 8 comes before 7.
    EXPECT_EQ(inverted, (std::vector<int32_t>{8, 7, 23}));
}

TEST_F(DlgOptionsTest, GeneralListsAndSlidersWriteOnTheirChange) {
    const FrameId page = Make(DlgOptGeneralProc, nullptr, 0, {0, 0}, {400, 400});
    const FrameId filter = FrameGetChild(page, DLG_OPT_GENERAL_FILTER);
    Notify(filter, CTL_DROPLIST_NOTIFY_SELECTION, 2);
    EXPECT_EQ(g_filterLevel, 2u);
    // Exactly one broadcast for one choice: the count would catch both a missing announcement and
    // a repeated one.
    EXPECT_EQ(g_filterChanges, 1u);
    Notify(FrameGetChild(page, DLG_OPT_GENERAL_CLOCK), CTL_DROPLIST_NOTIFY_SELECTION, 1);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 1u);
    // Sliders write on release only; the camera takes its two at once.
    const FrameId fov = FrameGetChild(page, DLG_OPT_GENERAL_CAMERA_FOV);
    Notify(fov, CTL_SLIDER_NOTIFY_CHANGED, 90);
    // The stored value must still be the 75 from before the drag. A page that wrote on the changed
    // notification would already have 90 here.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 75u);
    Notify(fov, CTL_SLIDER_NOTIFY_RELEASED, 90);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 90u);
    // The preference is in degrees and the camera in radians, so 90 is expected as about 1.5708.
    EXPECT_NEAR(GmCamGetFieldOfView(), 90 * 3.14159265f / 180, 1e-5f);
    Notify(FrameGetChild(page, DLG_OPT_GENERAL_CAMERA_ROTATE), CTL_SLIDER_NOTIFY_RELEASED, 150);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED), 150u);
    // The slider and the preference count in hundredths of the camera's speed: 150 becomes 1.5.
    EXPECT_FLOAT_EQ(GmCamGetRotationSpeed(), 1.5f);
    Notify(FrameGetChild(page, DLG_OPT_GENERAL_FLOATER_SCALE), CTL_SLIDER_NOTIFY_RELEASED, 20);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FLOATER_SCALE), 20u);
    // A new page shows what is stored.
    FrameDestroy(page);
    const FrameId again = Make(DlgOptGeneralProc, nullptr, 0, {0, 0}, {400, 400});
    EXPECT_EQ(Selection(FrameGetChild(again, DLG_OPT_GENERAL_FILTER)), 2u);
    EXPECT_EQ(Selection(FrameGetChild(again, DLG_OPT_GENERAL_CLOCK)), 1u);
    EXPECT_EQ(SliderValue(FrameGetChild(again, DLG_OPT_GENERAL_CAMERA_FOV)), 90);
}

TEST_F(DlgOptionsTest, LanguageListsWaitForAllElevenNativeNames) {
    const FrameId page = Make(DlgOptGeneralProc, nullptr, 0, {0, 0}, {400, 400});
    ServeTexts();
    Tick();
    const FrameId text = FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGE);
    const FrameId audio = FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGE_AUDIO);
    // The two checks stand before the delivery, so in the last round they see ten names delivered
    // and still expect disabled lists. Only the eleventh name, for language 10, may enable them.
    for (uint32_t language = 0; language <= 10; ++language) {
        EXPECT_FALSE(FrameIsEnabled(text)) << language;
        EXPECT_FALSE(FrameIsEnabled(audio)) << language;
        const std::u16string name = u"Name" + std::u16string(1, char16_t(u'A' + language));
        // The message's key is the language number, which is how the page knows which name has
        // arrived. A different letter is appended for each language, giving NameA up to NameK.
        FrameTextDecodedMsg decoded{language, name.c_str()};
        FrMsgSend(FrameFromId(page), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    }
    EXPECT_TRUE(FrameIsEnabled(text));
    EXPECT_TRUE(FrameIsEnabled(audio));
    uintptr_t count = 0;
    FrameSendMsg(audio, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
    EXPECT_GT(count, 1u);
    // Speech following the interface language while it already does changes nothing.
    PrefStoreFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1, false);
    const uint32_t spoken = UiLanguageGet(LANGUAGE_USE_ALTERNATE);
    // Row 0 of the speech list is the entry for following the interface language. Choosing it
    // while the flag is already 1 must leave both the flag and the spoken language alone.
    Notify(audio, CTL_DROPLIST_NOTIFY_SELECTION, 0);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_ALTERNATE), spoken);
    // A key beyond language 10 is a programming error.
    FrameTextDecodedMsg bad{11, u"x"};
    // Eleven names occupy indexes 0 to 10, so 11 is the first that falls outside the array. The
    // expected text is the failing assertion's own expression and must be changed along with it.
    EXPECT_FATAL(FrMsgSend(FrameFromId(page), FRAME_MSG_TEXT_DECODED, &bad, nullptr),
                 "language < arrsize(m_decodedNativeLanguageNames)");
}

// A language the lists offered when they were filled may be refused when it is chosen (the
// account's region or the screen changed meanwhile): the list goes back to what is in use,
// speech that followed the interface language follows it again, and the store's refusal is
// explained in a dialog over the page that names the language. One allowed is used at once,
// and speech that follows the interface language follows it.
std::vector<std::string> g_languageCalls;
// The base fixture always answers that the game is running; this variable lets a case move to the
// store after the lists have been filled.
uint32_t g_languageUiState = UI_STATE_GAME;

TEST_F(DlgOptionsTest, AChosenLanguageIsUsedAtOnceOrRefusedAndTheListGoesBack) {
    g_languageCalls.clear();
    m_ops.uiState = [] { return g_languageUiState; };
    // Both hooks write to one log, so a case checks the order as well as the values: the interface
    // language is applied before the speech that follows it.
    m_ops.textSetLanguage = [](uint32_t l) { g_languageCalls.push_back("text " + std::to_string(l)); };
    m_ops.missionSetAltLanguage = [](uint32_t l) { g_languageCalls.push_back("speech " + std::to_string(l)); };
    // A change of language also reaches these hooks. They do nothing here, so only the two logged
    // calls matter to the cases.
    m_ops.urlSetLanguage = [](int32_t) {};
    m_ops.gcSetLanguage = m_ops.missionSetLanguage = [](uint32_t) {};
    m_ops.setFontSet = [](uint32_t, uint32_t) {};
    // Read before English is applied for both uses, so that the process-wide language can be put
    // back at the end.
    const uint32_t textBefore = UiLanguageGet(LANGUAGE_USE_TEXT);
    const uint32_t speechBefore = UiLanguageGet(LANGUAGE_USE_ALTERNATE);
    UiLanguageApply(LANGUAGE_ENGLISH, LANGUAGE_USE_TEXT);
    UiLanguageApply(LANGUAGE_ENGLISH, LANGUAGE_USE_ALTERNATE);

    struct Case {
        const char* name;
        int32_t list;
        uint32_t language;
        bool speechFollows;
        // Region and screen at the moment of choosing. The list is always filled in region 0 with
        // the game state, which is how a language can be offered and then turned down.
        uint32_t regionAtChoice, stateAtChoice;
        bool used;
        std::string dialog;  // the dialog's coded text; empty: none
        std::vector<std::string> calls;
    } cases[] = {
        {"allowed, speech follows", DLG_OPT_GENERAL_LANGUAGE, LANGUAGE_FRENCH, true, 0, UI_STATE_GAME, true, "",
         {"text 2", "speech 2"}},
        {"allowed, speech its own", DLG_OPT_GENERAL_LANGUAGE, LANGUAGE_GERMAN, false, 0, UI_STATE_GAME, true, "",
         {"text 3"}},
        {"not on the store's pages", DLG_OPT_GENERAL_LANGUAGE, LANGUAGE_CHINESE_TRADITIONAL, false, 0, UI_STATE_STORE,
         false, "[40930|[" + std::to_string(LangGetNameText(LANGUAGE_CHINESE_TRADITIONAL)) + "]]", {}},
        {"speech not in the account's region", DLG_OPT_GENERAL_LANGUAGE_AUDIO, LANGUAGE_FRENCH, true, 5,
         UI_STATE_GAME, false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrefStoreFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, c.speechFollows, false);
        // The allowing conditions come first, so that the language in question is among the rows
        // when the lists are filled.
        g_region = 0;
        g_languageUiState = UI_STATE_GAME;
        const FrameId page = Make(DlgOptGeneralProc, nullptr, 0, {0, 0}, {400, 400});
        // The lists stay unfilled until all eleven names are there. The names may be identical
        // because the row is found by its item data and not by its text.
        for (uint32_t language = 0; language <= 10; ++language) {
            FrameTextDecodedMsg decoded{language, u"Name"};
            FrMsgSend(FrameFromId(page), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        }
        const FrameId list = FrameGetChild(page, c.list);
        // The row a refusal has to return to. It is read before the selection is moved.
        const uint32_t shownBefore = Selection(list);
        // Starts at the row count as the mark for "not found", which the assertion after the loop
        // turns into a failure when no row carries the language.
        uint32_t index = CtlDropListGetCount(list);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, i) == c.language)
                index = i;
        ASSERT_LT(index, CtlDropListGetCount(list)) << "offered when the list was filled";
        // Only now do the conditions become those of the case, after the rows exist and before the
        // choice is announced.
        g_region = c.regionAtChoice;
        g_languageUiState = c.stateAtChoice;
        // Drops anything logged while the page was made or an earlier case was undone, leaving
        // only the calls caused by this choice.
        g_languageCalls.clear();
        // The list is moved to the chosen row first and the page is told afterwards. Without the
        // move, the later check that the list went back would pass on a list that had never left
        // its row.
        FrameSendMsg(list, CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{index}), nullptr);
        Notify(list, CTL_DROPLIST_NOTIFY_SELECTION, index);
        EXPECT_EQ(g_languageCalls, c.calls);
        if (c.used) {
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), c.language);
            EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), c.language);
            // With the flag set, speech ends at the chosen language. Without it, speech stays at
            // the English applied before the case: choosing German changes only the interface.
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_ALTERNATE), c.speechFollows ? c.language : LANGUAGE_ENGLISH);
        } else {
            EXPECT_EQ(Selection(list), shownBefore);
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), LANGUAGE_ENGLISH);
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_ALTERNATE), LANGUAGE_ENGLISH);
            // A refused choice must not change whether speech follows. The last case starts with
            // following on, picks French speech in region 5 and has to end with following still
            // on.
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), uint32_t{c.speechFollows});
        }
        // The refusal dialog is looked up as child 40 of the page. Speech refused for the region
        // has no dialog, so there this child must be absent.
        const FrameId dialog = FrameGetChild(page, 40);
        if (c.dialog.empty()) {
            EXPECT_EQ(dialog, 0u);
        } else {
            ASSERT_NE(dialog, 0u);
            EXPECT_TRUE(FrameHasClass(dialog, UiErrorFrameProc));
            TArray<char16_t> text;
            // The message box is child 0 of the error frame and holds the body text. The coded
            // form is read, which names the text ids, so the check does not depend on any decoded
            // wording.
            CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(dialog, 0), DLG_MSG_CHILD_BODY), &text);
            EXPECT_EQ(UiTestCoded(text.Ptr()), c.dialog);
        }
        FrameDestroy(page);
        // Returns both uses to English, the state every case assumes at its start.
        UiLanguageApply(LANGUAGE_ENGLISH, LANGUAGE_USE_TEXT);
        UiLanguageApply(LANGUAGE_ENGLISH, LANGUAGE_USE_ALTERNATE);
    }
    UiLanguageReset();
    // After the reset, a saved value is applied again only if it is a real language number. One at
    // or beyond LANGUAGES cannot be applied, so the reset state is left standing.
    if (textBefore < LANGUAGES)
        UiLanguageApply(textBefore, LANGUAGE_USE_TEXT);
    if (speechBefore < LANGUAGES)
        UiLanguageApply(speechBefore, LANGUAGE_USE_ALTERNATE);
    g_languageUiState = UI_STATE_GAME;
}

// ---- Sound page ------------------------------------------------------------------------

TEST_F(DlgOptionsTest, SoundSlidersActAtEveryStepAndStoreTheirValue) {
    const FrameId page = OpenPage(DLG_OPTIONS_PAGE_SOUND);
    ASSERT_NE(page, 0u);
    const FrameId master = FrameGetChild(page, DLG_OPT_SOUND_MASTER);
    // Steps down with no release in between, so each value must reach the module and the store on
    // its own: 79 gives a master volume of 0.79 and a stored 79.
    for (uint32_t value : {80u, 79u, 31u}) {
        Notify(master, CTL_SLIDER_NOTIFY_CHANGED, value);
        EXPECT_FLOAT_EQ(SndGetMasterVolume(), static_cast<float>(value) / 100);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), value);
    }
    struct Case {
        int32_t slider;
        uint32_t type, pref;
    };
    // Pairs each slider with its own sound type and preference, so a slider wired to another one's
    // type or preference shows up in its trace.
    const Case cases[] = {
        {DLG_OPT_SOUND_MUSIC, SND_TYPE_MUSIC, PREF_VALUE_VOL_MUSIC},
        {DLG_OPT_SOUND_BACKGROUND, SND_TYPE_BACKGROUND, PREF_VALUE_VOL_BACKGROUND},
        {DLG_OPT_SOUND_EFFECT, SND_TYPE_EFFECT, PREF_VALUE_VOL_EFFECT},
        {DLG_OPT_SOUND_DIALOG, SND_TYPE_DIALOG, PREF_VALUE_VOL_DIALOG},
        {DLG_OPT_SOUND_UI, SND_TYPE_UI, PREF_VALUE_VOL_UI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        Notify(FrameGetChild(page, c.slider), CTL_SLIDER_NOTIFY_CHANGED, 40);
        // The slider's 40 is a percentage and the module works from 0 to 1. The tolerance allows
        // for a volume that does not come back as exactly 0.4.
        EXPECT_NEAR(SndGetVolume(c.type), 0.4f, 0.01f);
        EXPECT_EQ(PrefGetValue(c.pref), 40u);
    }
    // Quality is not a percentage: slider, module and preference all carry the same number.
    Notify(FrameGetChild(page, DLG_OPT_SOUND_QUALITY), CTL_SLIDER_NOTIFY_CHANGED, 4);
    EXPECT_EQ(SndGetQuality(), 4u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 4u);
    // The focus box keeps sound playing in the background: it is the inverse of global focus.
    const FrameId focus = FrameGetChild(page, DLG_OPT_SOUND_FOCUS);
    Notify(focus, CTL_BTN_NOTIFY_UNCHECKED, 0);
    EXPECT_TRUE(SndGetGlobalFocus());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 1u);
    Notify(focus, CTL_BTN_NOTIFY_CHECKED, 0);
    EXPECT_FALSE(SndGetGlobalFocus());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 0u);
    Notify(FrameGetChild(page, DLG_OPT_SOUND_STEREO), CTL_BTN_NOTIFY_CHECKED, 0);
    EXPECT_TRUE(SndGetOptimizeStereo());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO), 1u);
    // Without a plug-in state of 1 to 3 the status shows no icon.
    ASSERT_EQ(SndGetMusicPluginState(), 0u);
    EXPECT_EQ(FrameGetChild(FrameGetChild(page, DLG_OPT_SOUND_STATUS), 0), 0u);
}

TEST_F(DlgOptionsTest, SoundDefaultsRestoreTheModuleAndTheMixrSwitchKeepsSoftware3dOff) {
    for (const bool mixr : {false, true}) {
        SCOPED_TRACE(mixr);
        // Set before the page is made, because the page decides from it whether the software 3D
        // box is enabled.
        ParamSetFlag(PARAM_FLAG_MIXR, mixr);
        SndSetSoftware3d(!mixr);
        const FrameId page = Make(DlgOptSoundProc, nullptr, 0, {0, 0}, {400, 600});
        const FrameId software3d = FrameGetChild(page, DLG_OPT_SOUND_SOFTWARE_3D);
        EXPECT_EQ(FrameIsEnabled(software3d) != 0, !mixr);
        // Moves several settings away from their defaults first, so that the button has something
        // to restore. Pressed on untouched values it could do nothing and still pass.
        Notify(FrameGetChild(page, DLG_OPT_SOUND_MASTER), CTL_SLIDER_NOTIFY_CHANGED, 10);
        Notify(FrameGetChild(page, DLG_OPT_SOUND_MUSIC), CTL_SLIDER_NOTIFY_CHANGED, 10);
        Notify(FrameGetChild(page, DLG_OPT_SOUND_QUALITY), CTL_SLIDER_NOTIFY_CHANGED, 0);
        Notify(FrameGetChild(page, DLG_OPT_SOUND_STEREO), CTL_BTN_NOTIFY_CHECKED, 0);
        Notify(FrameGetChild(page, DLG_OPT_SOUND_DEFAULTS), CTL_BTN_NOTIFY_CLICKED, 0);
        // Without the switch the defaults turn software 3D on; with it they must leave both the
        // module and the stored flag off.
        EXPECT_EQ(SndGetSoftware3d(), !mixr);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_SOFTWARE3D), mixr ? 0u : 1u);
        EXPECT_FALSE(SndGetOptimizeStereo());
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO), 0u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 100u);
        EXPECT_FLOAT_EQ(SndGetMasterVolume(), 1.0f);
        // The store holds a rounded percentage of the live volume: a module at 0.5 needs a stored
        // 50. Rounding matters because a float just under a whole percentage would be cut to the
        // number below.
        EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), static_cast<uint32_t>(std::lround(SndGetVolume(SND_TYPE_MUSIC) * 100)));
        // Guards the comparison above, which would also hold if neither side had moved from the 10
        // set earlier.
        EXPECT_NE(PrefGetValue(PREF_VALUE_VOL_MUSIC), 10u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), SndGetQuality());
        // The controls show the restored values.
        EXPECT_EQ(SliderValue(FrameGetChild(page, DLG_OPT_SOUND_MASTER)), 100);
        EXPECT_EQ(SliderValue(FrameGetChild(page, DLG_OPT_SOUND_MUSIC)),
                  static_cast<int32_t>(PrefGetValue(PREF_VALUE_VOL_MUSIC)));
        EXPECT_EQ(Checked(software3d), !mixr);
        FrameDestroy(page);
    }
}

// The music plug-in's state shows as its icon: a plug-in that cannot be used, one loaded
// and one playing each have their image, and without a plug-in there is none. The test's
// fake plug-in stands beside the test program.
TEST_F(DlgOptionsTest, TheStatusIconFollowsTheMusicPlugInsState) {
    CTempHome home;
    // Resolved from the running program's own link under /proc, so the fake plug-in is found
    // whatever the working directory is.
    const std::filesystem::path fake =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "artistry" / "full";
    // Writes the folder to the user's registry setting before ArtistryLoad is called. A failed
    // ASSERT in a lambda leaves only the lambda, and the test carries on to the state check, which
    // then stops it.
    auto pluginFolder = [](const std::string& folder) {
        char16_t path[1024];
        ASSERT_TRUE(OsPathFromSystem(folder.c_str(), path, 1024));
        HOsRegKey key = OsRegCreateKey(OS_REG_ROOT_USER, u"Software\\Artistry", OS_REG_ALL_ACCESS);
        ASSERT_TRUE(key);
        EXPECT_TRUE(OsRegSetString(key, u"MusicPath", path));
        OsRegClose(key);
    };
    struct Case {
        const char* name;
        std::string folder;  // empty: the plug-in goes
        bool stream;
        uint32_t state;
        int32_t image;  // -1: no icon
    } cases[] = {
        {"no usable library", home.Sys("data"), false, ARTISTRY_STATE_BROKEN, 1},
        {"loaded", fake.string(), false, ARTISTRY_STATE_LOADED, 3},
        {"playing", fake.string(), true, ARTISTRY_STATE_STREAM, 0},
        {"gone", "", false, ARTISTRY_STATE_NONE, -1},
    };
    // The rows share one process-wide plug-in and depend on their order. The last one unloads it,
    // which brings the state back to the 0 that the slider test asserts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder.empty()) {
            ArtistryUnload();
        } else {
            pluginFolder(c.folder);
            ArtistryLoad();
        }
        // Starting a stream needs a plug-in that has just been loaded, so this follows the load. A
        // non-zero result means the stream was started.
        if (c.stream) {
            const uint32_t params[ARTISTRY_PARAM_WORDS] = {1, 0, 0, 0, 0, 0};
            EXPECT_NE(ArtistryStartStream(params), 0u);
        }
        // The state is settled before the page is made, so the icon examined belongs to a page
        // that opened in that state. A wrong state ends the test here and is not reported as a
        // wrong icon.
        ASSERT_EQ(SndGetMusicPluginState(), c.state);
        const FrameId page = Make(DlgOptSoundProc, nullptr, 0, {0, 0}, {400, 600});
        const FrameId icon = FrameGetChild(FrameGetChild(page, DLG_OPT_SOUND_STATUS), 0);
        if (c.image < 0) {
            EXPECT_EQ(icon, 0u);
        } else {
            ASSERT_NE(icon, 0u);
            HFrameImageList list = nullptr;
            // Starts at a value no expected image has, so a query that writes nothing cannot pass.
            int32_t index = -1;
            CtlImageListGetImage(icon, &list, &index);
            EXPECT_NE(list, nullptr);
            EXPECT_EQ(index, c.image);
            // The list comes back with a reference of ours: kept, it would outlive the page's
            // class and its art would load from a later test's archive.
            HandleCloseSafe(list);
        }
        FrameDestroy(page);
    }
}

TEST_F(DlgOptionsTest, TheDeviceLabelNamesTheKindOrNone) {
    // Kinds 0 to 4 run on from the first text: kind 4 gives 83471 + 4 = 83475. Kind 5 is past the
    // end and falls back to the text of kind 0.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 83471}, {1, 83472}, {4, 83475}, {5, 83471}};
    for (const auto& [kind, text] : cases)
        EXPECT_EQ(DlgOptSoundDeviceText(kind), text) << kind;
}

// ---- Gamepad page ----------------------------------------------------------------------

class DlgOptGamepadTest : public DlgOptionsTest {
protected:
    void SetUp() override {
        DlgOptionsTest::SetUp();
        // Loaded before any page is made. A slider value is the speed times 100 plus 1, so 0.5
        // gives 51 and 2 gives 201. The presets are numbered from the slowest up, although the
        // file lists the fastest first.
        LoadSpeeds(u"2,1,0.5");  // presets 0.5, 1 and 2 (values 51, 101 and 201); 1 the default
        FrameGamepadEnable();
    }
    void TearDown() override {
        // The speeds are process-wide, so the test's own three are replaced. This comes before the
        // base TearDown because the form file is written into the fixture's folder.
        LoadSpeeds(u"1,1,1");
        DlgOptionsTest::TearDown();
    }
    void LoadSpeeds(const std::u16string& speeds) {
        // The form file is UTF-16 with a byte order mark. The units are written as raw bytes, two
        // for each, in the machine's own order, and the mark tells the reader which order that is.
        const std::u16string text = u"\uFEFFGamepadCursorSpeeds=" + speeds + u"\r\n";
        std::ofstream out(m_folder.SysSub("pad.txt"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(2 * text.size()));
        // Closed before loading, because buffered bytes might otherwise not have reached the file
        // when it is read by name.
        out.close();
        UiLoadFormFile(m_folder.Sub(u"pad.txt").c_str());
    }
};

TEST_F(DlgOptGamepadTest, TheStoredSpeedShowsAsItsPresetOrCustomAndIsHeldToThePresets) {
    struct Case {
        uint32_t stored;
        int32_t shown;
        uint32_t preset;
        uint32_t storedAfter;
    };
    // A value between presets such as 150 stays and shows as custom. One outside their range is
    // pulled to the nearest end: 900 shows and stores 201 as preset 2, and 20 becomes 51 as preset
    // 0.
    const Case cases[] = {
        {0, 101, 1, 101},    // not set: the default speed, stored
        {51, 51, 0, 51},     {201, 201, 2, 201}, {150, 150, DLG_OPT_GAMEPAD_CUSTOM, 150},
        {900, 201, 2, 201},  // above the fastest preset: the fastest
        {20, 51, 0, 51},     // below the slowest: the slowest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        PrefStoreValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, c.stored, false);
        const FrameId page = Make(DlgOptGamepadProc, nullptr, 0, {0, 0}, {400, 300});
        EXPECT_EQ(SliderValue(FrameGetChild(page, DLG_OPT_GAMEPAD_SPEED)), c.shown);
        EXPECT_EQ(Selection(FrameGetChild(page, DLG_OPT_GAMEPAD_PRESET)), c.preset);
        // Nothing has been touched on the page, so a corrected value in the store was written by
        // opening it.
        EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), c.storedAfter);
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGamepadTest, PresetsSliderAndSwitchesApplyAtOnce) {
    PrefStoreValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 101, false);
    const FrameId page = Make(DlgOptGamepadProc, nullptr, 0, {0, 0}, {400, 300});
    ServeTexts();
    const FrameId presets = FrameGetChild(page, DLG_OPT_GAMEPAD_PRESET);
    const FrameId slider = FrameGetChild(page, DLG_OPT_GAMEPAD_SPEED);
    // Moving re-matches and shows; only the release stores.
    Notify(slider, CTL_SLIDER_NOTIFY_CHANGED, 201);
    EXPECT_EQ(Selection(presets), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 101u);
    Notify(slider, CTL_SLIDER_NOTIFY_CHANGED, 120);
    EXPECT_EQ(Selection(presets), DLG_OPT_GAMEPAD_CUSTOM);
    Notify(slider, CTL_SLIDER_NOTIFY_RELEASED, 120);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 120u);
    // The label undoes the slider's scale: (120 - 1) / 100 = 1.19.
    EXPECT_EQ(Coded(FrameGetChild(page, DLG_OPT_GAMEPAD_SPEED_TEXT)), "[8|1.19]");
    // A preset moves the slider and stores; "custom" changes nothing.
    Notify(presets, CTL_DROPLIST_NOTIFY_SELECTION, 0);
    // Preset 0 is the slowest one, speed 0.5, so the slider goes to 51. Unlike a drag, a choice
    // from the list is stored without a release.
    EXPECT_EQ(SliderValue(slider), 51);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 51u);
    Notify(presets, CTL_DROPLIST_NOTIFY_SELECTION, DLG_OPT_GAMEPAD_CUSTOM);
    EXPECT_EQ(SliderValue(slider), 51);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 51u);
    // Support off and on: the frame system's switch and the flag.
    const FrameId support = FrameGetChild(page, DLG_OPT_GAMEPAD_SUPPORT);
    // The support list has off at index 0 and on at index 1. Each choice has to reach the frame
    // system as well as the stored flag.
    Notify(support, CTL_DROPLIST_NOTIFY_SELECTION, 0);
    EXPECT_FALSE(FrameIsGamepadEnabled());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD), 0u);
    Notify(support, CTL_DROPLIST_NOTIFY_SELECTION, 1);
    EXPECT_TRUE(FrameIsGamepadEnabled());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD), 1u);
    Notify(FrameGetChild(page, DLG_OPT_GAMEPAD_DYNAMIC), CTL_BTN_NOTIFY_CHECKED, 0);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE), 1u);
}

// ---- Key bindings page -----------------------------------------------------------------

class DlgKeyTest : public DlgOptionsTest {
protected:
    // Set in the constructor, which the test framework runs before SetUp, so the base set-up
    // already finds it.
    DlgKeyTest() { m_withContent = true; }
    void SetUp() override {
        DlgOptionsTest::SetUp();
        // The interface's own strings (from the content archive), so that the keys' names
        // decode into the box.
        UiTestTextStart(&m_text);
        // The default map is stored before the page is made, because the page treats the map it
        // finds at opening as the one to revert to.
        PrefStoreKeys(KEYS, ConstKeyGetDefaultMap(), false);
        m_page = Make(DlgKeyProc, nullptr, 0, {0, 0}, {600, 400});
        Tick();
        // Key presses go to the focused frame, so without this Press would not reach the capture
        // box.
        FrameSetFocus(Child(DLG_KEY_CHILD_CAPTURE));
    }
    void TearDown() override {
        // The page goes first, while the text system that decodes its strings is still running.
        FrameDestroy(m_page);
        CtlTestTextStop(&m_text);
        DlgOptionsTest::TearDown();
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    bool Enabled(int32_t code) const { return FrameIsEnabled(Child(code)) != 0; }
    // The captured key, after a press in the capture box.
    uint32_t Capture(uint32_t key) {
        Press(key);
        // The key's name is decoded over several updates, so this waits for the box to show it,
        // for at most 50 rounds. If the key was not captured the loop ends at once, and the caller
        // gets whatever is held, such as DLG_KEY_NONE.
        for (int i = 0; i < 50 && DlgKeyGetCapturedKey() == key && !BoxLength(); ++i) {
            WaitFilesIdle(1);
            TextUpdate(200);
        }
        return DlgKeyGetCapturedKey();
    }
    void Click(int32_t button) { Notify(Child(button), CTL_BTN_NOTIFY_CLICKED, 0); }
    void SelectAction(uint32_t action) {
        // The action list is the page inside a scrolling view, so the message has to go to that
        // page and not to the view. Items are addressed by the action number itself.
        FrameSendMsg(CtlViewGetPage(Child(DLG_KEY_CHILD_ACTIONS)), CTL_FRAMELIST_MSG_SET_SELECTION,
                     reinterpret_cast<void*>(uintptr_t{action}), nullptr);
    }
    std::vector<uint32_t> ListedKeys() const {
        const FrameId list = Child(DLG_KEY_CHILD_KEYS);
        uintptr_t rows = 0;
        FrameSendMsg(list, CTL_LIST_MSG_GET_ROW_COUNT, &rows, nullptr);
        std::vector<uint32_t> keys;
        for (uint32_t row = 0; row < rows; ++row) {
            CtlListItem item{};
            // Asks for the row's parameter only, which holds the key number. The result keeps the
            // order of the rows, so tests can check where a new key was inserted.
            item.fieldMask = CtlListItem::FIELD_PARAM;
            item.index = row;
            FrameSendMsg(list, CTL_LIST_MSG_GET_FIELD, &item, nullptr);
            keys.push_back(static_cast<uint32_t>(item.param));
        }
        return keys;
    }
    std::string Status() const { return Coded(Child(DLG_KEY_CHILD_STATUS)); }
    uint32_t BoxLength() const { return CtlEditGetTextLength(Child(DLG_KEY_CHILD_CAPTURE)); }
    std::vector<uint32_t> KeysOf(uint32_t action) const {
        std::vector<uint32_t> keys;
        // The map is indexed by key and holds the action, so finding an action's keys means
        // scanning all of it. The result is in ascending key order, unlike a list to which a key
        // has just been added.
        for (uint32_t key = 0; key < KEYS; ++key)
            if (PrefGetKeys()[key] == action)
                keys.push_back(key);
        return keys;
    }
    FrameId m_page = 0;
    CtlTestTextContext m_text;
};

TEST_F(DlgKeyTest, TheCaptureBoxTakesOnlyAssignableKeysAndKnowsTheActionsKeys) {
    // Action 128 is selected at opening; key 21 performs it by default.
    EXPECT_EQ(ListedKeys(), KeysOf(CONST_KEY_FIRST));
    // The test relies on key 21 performing the first action by default, so a changed default map
    // stops it here with a clear cause.
    ASSERT_EQ(ConstKeyGetDefaultMap()[21], CONST_KEY_FIRST);
    // Nothing is captured, and the current map equals both the default and the opening map, so
    // there is nothing to assign, reset or revert.
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_ASSIGN));
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_DEFAULTS));
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_REVERT));
    struct Case {
        uint32_t key;
        uint32_t captured;
        bool assignable;
        std::string status;
    };
    // The status line names what the key does now, nested in text 164, with text 165 standing for
    // a key that has no action. Key 21 can be captured but not assigned, because the selected
    // action already has it.
    const Case cases[] = {
        {19, 19, true, "[164|[165]]"},  // a free key
        {21, 21, false, "[164|" + UiTestCoded(ConstKeyGetName(CONST_KEY_FIRST)) + "]"},  // already on the action
        {29, 29, true, "[164|" + UiTestCoded(ConstKeyGetName(162)) + "]"},  // on another action
        {116, DLG_KEY_NONE, false, ""},  // does nothing: never captured
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Backspace empties a box that shows a key, and the status with it.
        if (BoxLength())
            Press(18);
        // Each case must start from an empty box, since a box that already shows a key treats some
        // presses as its own editing keys.
        ASSERT_EQ(DlgKeyGetCapturedKey(), DLG_KEY_NONE);
        ASSERT_EQ(BoxLength(), 0u);
        EXPECT_EQ(Capture(c.key), c.captured);
        EXPECT_EQ(BoxLength() != 0, c.captured != DLG_KEY_NONE);
        EXPECT_EQ(Enabled(DLG_KEY_CHILD_ASSIGN), c.assignable);
        EXPECT_EQ(Status(), c.status);
    }
    // In an empty box Backspace, Escape, Enter and Tab are captured; once the box shows a
    // key, Escape, Enter and Tab are the field's own: Enter then presses the default
    // button, which assigns the shown key.
    for (uint32_t key : {18u, 9u, 20u, 22u}) {
        SCOPED_TRACE(key);
        if (BoxLength())
            Press(18);
        EXPECT_EQ(Capture(key), key);
        // Backspace has no second half: pressed again it would simply empty the box, which the
        // start of the next round already relies on.
        if (key == 18)
            continue;
        EXPECT_EQ(Capture(19), 19u);
        // Read in each round, because the Enter round assigns key 19 to the first action. The Tab
        // round after it therefore starts from a different value.
        const uint32_t before = PrefGetKeys()[19];
        Press(key);
        // Only Enter, key 20, changes anything: it assigns key 19 and the captured key is cleared.
        // Escape and Tab leave both the capture and the map as they were.
        EXPECT_EQ(DlgKeyGetCapturedKey(), key == 20 ? DLG_KEY_NONE : 19u);
        EXPECT_EQ(PrefGetKeys()[19], key == 20 ? CONST_KEY_FIRST : before);
    }
}

TEST_F(DlgKeyTest, AssignRemoveDefaultsAndRevertStoreTheMapAtOnce) {
    // The page opens on a map of the player's own: Delete does nothing.
    FrameDestroy(m_page);
    uint32_t opening[KEYS];
    std::memcpy(opening, ConstKeyGetDefaultMap(), sizeof(opening));
    opening[19] = DLG_KEY_NOTHING;
    PrefStoreKeys(KEYS, opening, false);
    // The page made by SetUp took the default map as its opening one, so it is replaced after the
    // altered map is stored. Keeping the new page in m_page lets TearDown destroy it.
    m_page = Make(DlgKeyProc, nullptr, 0, {0, 0}, {600, 400});
    FrameSetFocus(Child(DLG_KEY_CHILD_CAPTURE));
    // The map differs from the default at key 19 but equals the opening map, so only the defaults
    // button has work to do.
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_DEFAULTS));
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_REVERT));
    // Assigning key 19 to action 128.
    Capture(19);
    Click(DLG_KEY_CHILD_ASSIGN);
    EXPECT_EQ(PrefGetKeys()[19], CONST_KEY_FIRST);
    uint32_t remap[KEYS];
    // An assignment must reach the frame system's remap table at once, not just the stored
    // preference.
    FrameGetKeyRemapTable(KEYS, remap);
    EXPECT_EQ(remap[19], CONST_KEY_FIRST);
    // The assigned key is added after the existing row, so 19 follows 21 although it is the
    // smaller number.
    EXPECT_EQ(ListedKeys(), (std::vector<uint32_t>{21, 19}));
    EXPECT_EQ(DlgKeyGetCapturedKey(), DLG_KEY_NONE);
    EXPECT_EQ(CtlEditGetTextLength(Child(DLG_KEY_CHILD_CAPTURE)), 0u);
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_ASSIGN));
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_DEFAULTS));
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_REVERT));
    // A key that performs another action moves to the selected one.
    SelectAction(129);
    Capture(21);
    Click(DLG_KEY_CHILD_ASSIGN);
    EXPECT_EQ(PrefGetKeys()[21], 129u);
    EXPECT_EQ(ListedKeys(), (std::vector<uint32_t>{32, 21}));  // the new row comes last
    // Removing a row frees its key; nothing to remove without a selected row.
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_REMOVE));
    // No row is selected after the assignment, so a removal forced past the disabled button hits
    // the page's own assertion. The expected text is that assertion's expression.
    EXPECT_FATAL(Click(DLG_KEY_CHILD_REMOVE), "item.index != CTL_LIST_INDEX_NULL");
    const FrameId list = Child(DLG_KEY_CHILD_KEYS);
    const std::vector<uint32_t> before = ListedKeys();
    FrameSendMsg(list, CTL_LIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{0}), nullptr);
    // The selection is set and then announced by hand, since the page enables the remove button in
    // answer to the notification.
    Notify(list, CTL_LIST_NOTIFY_SELECTION, 0);
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_REMOVE));
    Click(DLG_KEY_CHILD_REMOVE);
    // A freed key gets its own number back as its entry. The first row was key 32, so entry 32
    // must now hold 32, and only key 21 remains listed.
    EXPECT_EQ(PrefGetKeys()[before[0]], before[0]);
    EXPECT_EQ(ListedKeys(), std::vector<uint32_t>(before.begin() + 1, before.end()));
    // Revert brings back the opening map exactly and disables itself.
    Click(DLG_KEY_CHILD_REVERT);
    // Compares the whole map, so the assignment of 19, the move of 21 and the removal of 32 must
    // all be undone, and key 19 must have its opening entry again rather than the default.
    EXPECT_EQ(std::memcmp(PrefGetKeys(), opening, sizeof(opening)), 0);
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_REVERT));
    // The selected action stays 129 across the revert and only its rows are rebuilt from the map.
    EXPECT_EQ(ListedKeys(), KeysOf(129));
    // Defaults bring the default map and then disable themselves.
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_DEFAULTS));
    Click(DLG_KEY_CHILD_DEFAULTS);
    EXPECT_EQ(std::memcmp(PrefGetKeys(), ConstKeyGetDefaultMap(), sizeof(opening)), 0);
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_DEFAULTS));
    // The opening map differed from the default at key 19, so after the reset there is again
    // something to revert to.
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_REVERT));
}

TEST_F(DlgKeyTest, EveryActionIsListedByItsNameInNameOrderAndTheSelectedOneDescribed) {
    const FrameId list = CtlViewGetPage(Child(DLG_KEY_CHILD_ACTIONS));
    // The list items and the description are different kinds of text control and need different
    // calls. An array without a buffer is turned into an empty string, which the waiting loops
    // take as "not decoded yet".
    auto text = [](FrameId frame, bool selectable) {
        TArray<char16_t> units;
        if (selectable)
            CtlTextSelectableGetText(frame, &units);
        else
            CtlTextGetDecodedText(frame, &units);
        return std::u16string(units.Ptr() ? units.Ptr() : u"");
    };
    // The actions in the list's order, with their names once every name has decoded.
    auto listed = [&] {
        std::vector<std::pair<int32_t, std::u16string>> rows;
        FrameId item = 0;
        int32_t code = 0;
        // Walks the list by asking for the item after the last code seen. A frame id of 0 marks
        // the end and also covers an empty list.
        for (CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_AFTER, code, &item, &code))
            rows.emplace_back(code, text(item, true));
        return rows;
    };
    auto undecoded = [&] {
        const auto rows = listed();
        return std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.second.empty(); });
    };
    // Names decode over several updates, and the order can only be judged once all have arrived.
    // After 100 rounds it gives up, and the count check below reports the missing names.
    for (int i = 0; i < 100 && undecoded(); ++i) {
        WaitFilesIdle(1);
        TextUpdate(200);
        Tick();
    }
    const auto rows = listed();
    // The actions run from CONST_KEY_FIRST up to but not including CONST_KEY_TERM, one row for
    // each.
    ASSERT_EQ(rows.size(), size_t{CONST_KEY_TERM - CONST_KEY_FIRST});
    EXPECT_EQ(undecoded(), 0);
    // The comparison is strict, as the standard algorithm requires, so two equal names next to
    // each other would not count as out of order.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return CtlTextCompareNumeric(a.second.c_str(), b.second.c_str()) < 0;
    }));
    // Numbered actions carry their numbers, the hero skills the hero's too.
    struct Case {
        int32_t action;
        std::u16string name, description;
    } cases[] = {
        {128, u"Interact", u"Act on the selected target: attack a foe, speak with a character or pick up an item."},
        {130, u"Weapon set 2", u"Switch to weapon set 2."},
        {170, u"Skill 7", u"Use skill 7 of your skill bar."},
        {200, u"Party member 11", u"Select party member 11."},
        {240, u"Hero 2 skill 4", u"Hero 2 uses skill 4."},
        {297, u"Hero 7 commands", u"Open or close hero 7's command panel."},
    };
    // Rows are found by action number and not by position, because the list is ordered by name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == c.action; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->second, c.name);
        SelectAction(static_cast<uint32_t>(c.action));
        std::u16string description;
        // The description is decoded after the selection changes, so it is read again after each
        // update until it has text. The limit turns a text that never arrives into a failed
        // comparison and not an endless wait.
        for (int i = 0; i < 100 && (description = text(Child(DLG_KEY_CHILD_DESCRIPTION), false)).empty(); ++i) {
            WaitFilesIdle(1);
            TextUpdate(200);
        }
        EXPECT_EQ(description, c.description);
    }
}

}  // namespace

}  // namespace DlgOptionsTest_cpp
