// The pre-game scene: its camera on springs and the mouse, how it frames the character,
// the slots dressed at once or when their files arrive, character creation's messages, the
// way back to the login, and the relay of its children's notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelObj.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcTrans.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Login/ActFrLogin.h"
#include "Ui/Pregame/PgCamera.h"
#include "Ui/UiGame.h"
#include "Ui/UiPregame.h"
#include "UiChFake.h"
#include "UiGameFake.h"

namespace UiPregameTest_cpp {

namespace {

using Lines = std::vector<std::string>;
constexpr float kPi = std::numbers::pi_v<float>;

// Holds one pre-game scene and talks to it the way its surroundings do: messages from above,
// notifications in the name of its children, mouse and frame messages. Results are read from the
// scene's view, from the calls the fakes write down as text lines, and from m_notices, the
// notifications the scene raises. g_chWorld sets what the fake world contains, such as files, item
// kinds and heights.
class UiPregameTest : public UiShellTest {
protected:
    void TearDown() override {
        // The scene goes before the base class takes down what it runs on. Tests that destroy it
        // themselves set m_scene to 0, which skips this.
        if (m_scene)
            FrameDestroy(m_scene);
        GcAcctReset();
        UiShellTest::TearDown();
    }

    // The scene as the game frame makes it, laid out once. The account has a character, so
    // the selection screen stays (an empty account goes on to creation); the tests announce
    // their own characters into an emptied stage.
    void Open(const char16_t* login = nullptr) {
        // The account is global and a test may open several scenes in a row, so each starts from
        // an account with only this one character.
        GcAcctReset();
        GcCharacterEntry account{};
        StrCopy(account.name, u"Zed", GC_CHAR_NAME_CHARS);
        GcAcct().characters.push_back(account);
        m_scene = Make(UiPregameProc, login, FRAME_STYLE_FILL_PARENT, {0, 0}, {640, 480});
        Tick();
        ClearStage();
        // Creating and emptying the scene leaves calls and notices behind. Dropping them lets a
        // test compare with exactly what it causes itself.
        UiChFakeTake();
        UiGameFakeTake();
        m_notices.clear();
    }
    // Returns a copy, so a view taken earlier can be compared with a later one.
    UiPregameView View() const {
        UiPregameView view{};
        EXPECT_TRUE(UiPregameGetView(&view));
        return view;
    }
    uint32_t Send(uint32_t msgId, uintptr_t data = 0) {
        // A value that no check expects, so a message without an answer does not pass for a 0.
        uint32_t result = 0xDEAD;
        FrameSendMsg(m_scene, msgId, reinterpret_cast<void*>(data), &result);
        return result;
    }
    uint32_t State() { return Send(PREGAME_MSG_GET_STATE); }
    // Mouse messages as the frame system delivers them.
    void Mouse(uint32_t msgId, uint32_t buttonState, float x, float y, float wheel = 0) {
        // The wheel's float travels in the bytes of the button field, hence the copy of its bits
        // instead of a conversion. The message goes directly to the scene's procedure, without hit
        // testing or focus.
        FrameMouseMsg m{};
        std::memcpy(&m.button, &wheel, sizeof(wheel));
        m.buttonState = buttonState;
        m.x = x;
        m.y = y;
        const FrameMsgHdr hdr{m_scene, msgId, nullptr, 0, 0, 0};
        UiPregameProc(&hdr, &m, nullptr);
    }
    // Raises the notification from the child frame, so the scene sees the child it would really
    // come from. The child has to exist at that moment.
    void Notify(int32_t child, uint32_t notifyId, void* data) {
        FrameNotifyParent(FrameGetChild(m_scene, child), notifyId, data, nullptr);
    }
    // The selection screen rebuilds its cards: the stage is emptied.
    void ClearStage() {
        // In the login state there is no selection screen and nothing to empty.
        if (FrameGetChild(m_scene, UI_PREGAME_CHILD_SELECT))
            Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_LIST_CLEARED, nullptr);
    }
    // The caller chooses the elapsed time, so the springs move by a known step instead of by the
    // clock.
    void Prepare(float seconds) { FrMsgBroadcast(FRAME_MSG_PREPARE, &seconds, nullptr); }

    // Builds an account entry whose summary is packed from plain words, the form in which the
    // selection screen hands it over. The packed bytes have to fit entry.summary.
    static GcCharacterEntry Entry(const char16_t* name, const uint32_t words[CHAR_SUMMARY_WORDS]) {
        GcCharacterEntry entry{};
        StrCopy(entry.name, name, GC_CHAR_NAME_CHARS);
        TArray<uint8_t> packed;
        CharSummaryPack(words, &packed);
        std::memcpy(entry.summary, packed.Ptr(), packed.Count());
        entry.summaryBytes = packed.Count();
        return entry;
    }
    // A character announced by the selection screen, as its cards do.
    void AddCharacter(const GcCharacterEntry* entry) {
        // A null entry announces a card without a character. It has no model, yet it takes up a
        // slot.
        UiChModel* model = entry ? UiChModel::Create() : nullptr;
        UiChSelectPrepare prepare{entry, model};
        Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_PREPARE_MODEL, &prepare);
        // Gives up only the reference from Create. The slot's model is read afterwards, so the
        // scene holds one of its own.
        if (model)
            model->Release();
    }

    FrameId m_scene = 0;
};

// Mode 0 ignores the mouse, mode 1 only turns, modes 2 and 3 do everything. The camera carries
// over from case to case, so each one takes its own starting view after setting the mode.
TEST_F(UiPregameTest, MouseRotatesAndZoomsWithinTheLimitsOfTheMode) {
    Open();
    constexpr float k = PG_RADIANS_PER_UNIT;
    struct Case {
        uint32_t mode;
        bool yaw, pitch, zoom;
    };
    const Case cases[] = {{0, false, false, false}, {1, true, false, false}, {2, true, true, true}, {3, true, true, true}};
    for (const Case& c : cases) {
        Send(PREGAME_MSG_SET_CAMERA_MODE, c.mode);
        const UiPregameView start = View();
        // Yaw past pi continues from -pi.
        Mouse(FRAME_MSG_MOUSE_DRAG_RELATIVE, 4, 1000, 0);
        Mouse(FRAME_MSG_MOUSE_DRAG_RELATIVE, 4, 1500, 0);
        float yaw = start.yaw;
        // The expected yaw is added up drag by drag and brought back by a full turn if it passed
        // pi; an angle of 3.5, for example, becomes about -2.78.
        if (c.yaw) {
            yaw = start.yaw + 1000 * k;
            yaw = yaw + 1500 * k;
            if (yaw > kPi)
                yaw -= 2 * kPi;
        }
        // Value and target agree without any Prepare in between: a drag moves the camera at once,
        // and the springs have nothing left to pull.
        EXPECT_FLOAT_EQ(View().yaw, yaw) << c.mode;
        EXPECT_FLOAT_EQ(View().yawTarget, yaw) << c.mode;
        // Pitch stops at both limits.
        Mouse(FRAME_MSG_MOUSE_DRAG_RELATIVE, 4, 0, -2000);
        // Moving up by 2000 raises the pitch to its maximum; moving down by 2000 then takes it
        // through the whole range to the minimum.
        EXPECT_FLOAT_EQ(View().pitch, c.pitch ? PG_PITCH_MAX : start.pitch) << c.mode;
        Mouse(FRAME_MSG_MOUSE_DRAG_RELATIVE, 4, 0, 2000);
        EXPECT_FLOAT_EQ(View().pitchTarget, c.pitch ? PG_PITCH_MIN : start.pitchTarget) << c.mode;
        // The right button zooms, stopping at 250 and 85; a wheel notch toward the user is 13.75.
        Mouse(FRAME_MSG_MOUSE_DRAG_RELATIVE, 2, 0, -1);
        // A single unit is already enough to run into the limit, upward to the far one and
        // downward to the near one.
        EXPECT_FLOAT_EQ(View().distance, c.zoom ? PG_DISTANCE_MAX : start.distance) << c.mode;
        Mouse(FRAME_MSG_MOUSE_DRAG_RELATIVE, 2, 0, 1);
        EXPECT_FLOAT_EQ(View().distanceTarget, c.zoom ? PG_DISTANCE_MIN : start.distanceTarget) << c.mode;
        Mouse(FRAME_MSG_MOUSE_WHEEL, 0, 0, 0, -120);
        // The drag before left the camera at the near limit, so the notch is counted from there:
        // 85 + 13.75 = 98.75.
        EXPECT_FLOAT_EQ(View().distance, c.zoom ? PG_DISTANCE_MIN + 13.75f : start.distance) << c.mode;
    }
}

TEST_F(UiPregameTest, ModesSetTheirTargets) {
    Open();
    // Created without a login the scene shows the selection in the standard mode.
    EXPECT_EQ(View().cameraMode, PREGAME_CAMERA_STANDARD);
    struct Case {
        uint32_t mode;
        float pitch, distance, fov;
    };
    // The order matters: the standard mode comes right after the overview because it is tested for
    // turning the camera back from there. The wide distance is written as bits because it is the
    // float just above 120, and the exact comparison below would reject 120 itself.
    const Case cases[] = {{PREGAME_CAMERA_CLOSE, PG_PITCH_STANDARD, 85, PG_FOV_CLOSE},
                          {PREGAME_CAMERA_WIDE, PG_PITCH_STANDARD, std::bit_cast<float>(0x42F00001u), PG_FOV_WIDE},
                          {PREGAME_CAMERA_OVERVIEW, 0, 100, PG_FOV_WIDE},
                          {PREGAME_CAMERA_STANDARD, PG_PITCH_STANDARD, 100, PG_FOV_WIDE}};
    for (const Case& c : cases) {
        // Turns the camera away from 0 first; otherwise a mode that leaves the yaw alone would
        // look like one that resets it.
        Mouse(FRAME_MSG_MOUSE_DRAG_RELATIVE, 4, 300, 0);
        Send(PREGAME_MSG_SET_CAMERA_MODE, c.mode);
        const UiPregameView v = View();
        // Targets are set as soon as the mode is, so they can be compared exactly without running
        // the springs.
        EXPECT_EQ(v.pitchTarget, c.pitch) << c.mode;
        EXPECT_EQ(v.distanceTarget, c.distance) << c.mode;
        EXPECT_EQ(v.fovTarget, c.fov) << c.mode;
        // Only the close mode and the standard one after the overview turn the camera back.
        const bool turnsBack = c.mode == PREGAME_CAMERA_CLOSE || c.mode == PREGAME_CAMERA_STANDARD;
        EXPECT_EQ(v.yawTarget == 0, turnsBack) << c.mode;
        if (c.mode == PREGAME_CAMERA_OVERVIEW) {
            EXPECT_EQ(v.offsetTarget.x, PG_OFFSET_OVERVIEW.x);
            EXPECT_EQ(v.offsetTarget.y, PG_OFFSET_OVERVIEW.y);
        }
    }
    // The springs move the values toward the targets; the overview orbits slowly.
    Send(PREGAME_MSG_SET_CAMERA_MODE, PREGAME_CAMERA_CLOSE);
    const UiPregameView before = View();
    Prepare(0.5f);
    const UiPregameView after = View();
    // Only the direction is checked: after half a second both values must be nearer to their
    // targets, not there yet.
    EXPECT_LT(std::fabs(after.distance - 85), std::fabs(before.distance - 85));
    EXPECT_LT(std::fabs(after.fov - PG_FOV_CLOSE), std::fabs(before.fov - PG_FOV_CLOSE));
    Send(PREGAME_MSG_SET_CAMERA_MODE, PREGAME_CAMERA_OVERVIEW);
    const float yaw = View().yaw;
    Prepare(0.5f);
    // The orbit adds 0.01 radians per second to the current yaw, so half a second gives 0.005.
    EXPECT_FLOAT_EQ(View().yawTarget, yaw + 0.01f * 0.5f);
}

// The offset height the layout should reach, from the camera formulas on the frame's own
// projection.
float ExpectedOffset(FrameId scene, const UiPregameView& v, const float heights[3]) {
    // Uses the targets, not the current values, because the layout plans for where the springs
    // will come to rest. It also replaces the projection and the view transform, so the caller
    // passes in a view it has already read.
    const float p = v.pitchTarget, y = v.yawTarget, d = v.distanceTarget;
    // Up is the negative z axis, as the up vector below shows, so this point lies 35 above the
    // centre. The eye sits on a sphere of radius d around it.
    const Coord3f target{v.center.x, v.center.y, v.center.z - 35};
    const Coord3f eye{target.x + d * std::cos(p) * std::sin(y), target.y + d * std::cos(p) * std::cos(y),
                      target.z - d * std::sin(p)};
    FrameSetProjection(scene, v.fovTarget, 48000, 2);
    const float e[3] = {eye.x, eye.y, eye.z}, look[3] = {v.center.x, v.center.y, target.z}, up[3] = {0, 0, -1};
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, e, look, up);
    float a[3], b[3];
    // The middle of the lower and of the upper screen edge, taken back into the world. Together
    // with the eye they give the two rays that bound the picture vertically.
    GrTransScreenToWorld(a, 0, -1, 0);
    GrTransScreenToWorld(b, 0, 1, 0);
    const float la = std::sqrt((a[0] - e[0]) * (a[0] - e[0]) + (a[1] - e[1]) * (a[1] - e[1]) + (a[2] - e[2]) * (a[2] - e[2]));
    const float lb = std::sqrt((b[0] - e[0]) * (b[0] - e[0]) + (b[1] - e[1]) * (b[1] - e[1]) + (b[2] - e[2]) * (b[2] - e[2]));
    // The horizontal distance from the lower point to the character's centre. Both rays are
    // lengthened by it, so span is roughly the height visible where the character stands.
    const float r = std::hypot(a[0] - v.center.x, a[1] - v.center.y);
    const float span = (a[2] + r * (a[2] - e[2]) / la) - (b[2] + r * (b[2] - e[2]) / lb);
    // The wide mode goes by the tallest height and fills at most 80 percent of the span. With a
    // height of 180, a span of 200 gives 160 < 180 and so 180 - 80 = 100, while a span of 250
    // gives 200 and so half the height, 90.
    if (v.cameraMode == PREGAME_CAMERA_WIDE)
        return 0.8f * span < heights[2] ? heights[2] - 0.4f * span : 0.5f * heights[2];
    // The other modes go by the character's own height and the full span. At a height of 180, a
    // span of 150 gives 180 - 75 = 105; a span of 200 holds the whole figure and gives 90.
    return heights[0] > span ? heights[0] - 0.5f * span : 0.5f * heights[0];
}

// Each case opens a new scene, because the heights are stored in it. Base heights well above and
// well below the visible span reach both branches of the offset formula.
TEST_F(UiPregameTest, LayoutFramesTheCharacterByItsHeight) {
    struct Case {
        bool character;
        bool noHeight;
        uint32_t mode;
        float base;
    };
    const Case cases[] = {
        {false, false, PREGAME_CAMERA_STANDARD, 0},  // no model: the stored 70, 70, 70
        {true, false, PREGAME_CAMERA_STANDARD, 180},
        {true, false, PREGAME_CAMERA_STANDARD, 40},
        {true, false, PREGAME_CAMERA_WIDE, 180},
        {true, false, PREGAME_CAMERA_WIDE, 20},
        {true, true, PREGAME_CAMERA_CLOSE, 0},  // reference heights (0, 0): back to 70
    };
    for (const Case& c : cases) {
        Open();
        // Set after Open and before the character is announced, so the fake already answers with
        // these heights when the scene asks.
        g_chWorld.baseHeight = c.base;
        g_chWorld.noHeight = c.noHeight;
        const uint32_t appearance = CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, 2);
        uint32_t words[CHAR_SUMMARY_WORDS] = {appearance};
        const GcCharacterEntry entry = Entry(u"Ayla", words);
        if (c.character) {
            AddCharacter(&entry);
            Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_SELECTED, const_cast<char16_t*>(u"Ayla"));
        }
        Send(PREGAME_MSG_SET_CAMERA_MODE, c.mode);
        const UiPregameView v = View();
        float heights[3] = {70, 70, 70};
        if (c.character && !c.noHeight) {
            // The three stored heights: the character's own at height step 2, then those of the
            // steps -8 and 7, the two ends of the range.
            heights[0] = UiChFakeHeight(appearance);
            heights[1] = UiChFakeHeight(CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, static_cast<uint32_t>(-8)));
            heights[2] = UiChFakeHeight(CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, 7));
        }
        EXPECT_EQ(std::vector<float>(v.heights, v.heights + 3), std::vector<float>(heights, heights + 3)) << c.base;
        EXPECT_EQ(v.offsetTarget.x, 0) << c.base;
        EXPECT_FLOAT_EQ(v.offsetTarget.y, ExpectedOffset(m_scene, v, heights)) << c.base << " mode " << c.mode;
        // The next case opens its own scene. With m_scene at 0, TearDown does not destroy this one
        // again if the loop ends here.
        FrameDestroy(m_scene);
        m_scene = 0;
    }
}

// First the file is there and the character is dressed at once, then it is missing and the
// dressing is put off. The same two items serve throughout.
TEST_F(UiPregameTest, SlotsAreDressedAtOnceOrWhenTheirFilesArrive) {
    constexpr uint32_t ARMOUR = 700, CAPE = 701, FILE = 9001;
    // Only the armour depends on a file. The cape has no manifest, so whether it is worn depends
    // on its kind and the display flag alone.
    g_chWorld.manifests = {{ARMOUR, {FILE}}};
    g_chWorld.kinds = {{ARMOUR, 14}, {CAPE, 17}};
    g_chWorld.starters = {{1u << 16 | 0 << 8 | 0, 401}};
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_SERVER_VALUE] = 1;
    words[CHAR_SUMMARY_ITEM_COUNT] = 2;
    words[CHAR_SUMMARY_ITEM_FIRST] = ARMOUR;
    words[CHAR_SUMMARY_ITEM_FIRST + 1] = CAPE;
    // Belongs to the first item and shows up as the 3 in "item 700 3 0". The cape's value stays 0,
    // hence "item 701 0 0".
    words[CHAR_SUMMARY_ITEM_SECOND] = 3;
    struct Case {
        bool present;
        uint32_t flag14;
        Lines dressed;
    };
    const Case cases[] = {
        {true, 0, {"item 700 3 0"}},  // the cape's kind is left off without flag 14
        {true, 1, {"item 700 3 0", "item 701 0 0"}},
    };
    for (const Case& c : cases) {
        Open();
        g_chWorld.files = {FILE};
        words[CHAR_SUMMARY_DISPLAY] = c.flag14;
        const GcCharacterEntry entry = Entry(u"Ayla", words);
        AddCharacter(&entry);
        Lines calls = UiChFakeTake();
        // Setting up the model also writes calls, so only the end of the list, where the items are
        // put on, is compared.
        const Lines dressed(calls.end() - static_cast<long>(c.dressed.size()), calls.end());
        EXPECT_EQ(dressed, c.dressed);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "request 9001 flags 0x10"), 1);
        EXPECT_EQ(View().deferredJobs, 0u);
        FrameDestroy(m_scene);
        m_scene = 0;
    }
    // With the file missing the character wears the starter outfit until the file arrives.
    Open();
    // The armour still lists its file, but the file no longer exists. The words keep the display
    // flag 1 from the last case.
    g_chWorld.files.clear();
    const GcCharacterEntry entry = Entry(u"Ayla", words);
    AddCharacter(&entry);
    Lines calls = UiChFakeTake();
    // The outfit's colour is 14 when that is an appearance record, else the first (random 0).
    uint32_t colour = ConstCharGetAppearanceNumber(0);
    // The list of colours ends at the first 0. Once 14 is found it stays chosen, whatever follows.
    for (uint32_t i = 0; ConstCharGetAppearanceNumber(i); ++i)
        colour = ConstCharGetAppearanceNumber(i) == 14 ? 14 : colour;
    // The starter outfit goes on as the last step, after whatever the character wore is cleared.
    EXPECT_EQ(Lines(calls.end() - 2, calls.end()), (Lines{"clear items", "item 401 " + std::to_string(colour) + " 100"}));
    EXPECT_EQ(View().deferredJobs, 1u);
    // Time passes but the file is still missing, so the job stays waiting and touches nothing.
    Tick(1100);
    EXPECT_EQ(UiChFakeTake(), Lines{});
    g_chWorld.files = {FILE};
    Tick(1100);
    // The retry puts on every kind from 14 up.
    EXPECT_EQ(UiChFakeTake(), (Lines{"clear items", "item 700 3 0", "item 701 0 0"}));
    EXPECT_EQ(View().deferredJobs, 0u);
}

// Two characters wait for the same missing file, with a card without a character between them.
// Deleting them one by one must take their jobs along.
TEST_F(UiPregameTest, TheDressingTimerStopsWithTheLastJob) {
    g_chWorld.manifests = {{700, {9001}}};
    g_chWorld.kinds = {{700, 14}};
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_ITEM_COUNT] = 1;
    words[CHAR_SUMMARY_ITEM_FIRST] = 700;
    Open();
    const GcCharacterEntry a = Entry(u"Ayla", words), b = Entry(u"Brun", words);
    AddCharacter(&a);
    // Takes slot 1 without needing any dressing: three slots, but two jobs.
    AddCharacter(nullptr);
    AddCharacter(&b);
    EXPECT_EQ(View().slotCount, 3u);
    EXPECT_EQ(View().deferredJobs, 2u);
    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_DELETED, const_cast<char16_t*>(u"Ayla"));
    EXPECT_EQ(View().deferredJobs, 1u);
    // A deleted character leaves its slot empty in place. The later slots do not move up, so Brun
    // is still found in slot 2.
    EXPECT_EQ(UiPregameGetSlotModel(0), nullptr);
    EXPECT_EQ(std::u16string(UiPregameGetSlotName(0)), u"");
    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_DELETED, const_cast<char16_t*>(u"Brun"));
    EXPECT_EQ(View().deferredJobs, 0u);
    // No timer is left to dress anyone when the files arrive.
    g_chWorld.files = {9001};
    // Any call after this would come from a job that outlived its character.
    UiChFakeTake();
    Tick(1100);
    Tick(1100);
    EXPECT_EQ(UiChFakeTake(), Lines{});
}

// Five bytes of 0xFF do not unpack as a summary. The character must still get a model, with
// appearance 0, so that the slots keep matching the cards.
TEST_F(UiPregameTest, AnInvalidSummaryIsLoggedAndTheSlotStillAdded) {
    Open();
    // Has to exist before the character is announced, since it captures what is logged during its
    // lifetime.
    CLogCapture log;
    GcCharacterEntry entry{};
    StrCopy(entry.name, u"Ayla", GC_CHAR_NAME_CHARS);
    entry.summaryBytes = 5;
    std::memset(entry.summary, 0xFF, sizeof(entry.summary));
    AddCharacter(&entry);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              Lines{"Character summary invalid for 'Ayla'.  Please log in with this character to correct the problem."});
    EXPECT_EQ(View().slotCount, 1u);
    ASSERT_NE(UiPregameGetSlotModel(0), nullptr);
    EXPECT_EQ(UiPregameGetSlotModel(0)->Appearance(), 0u);
}

// Walks through creation and back out: the selection asks for it, the type choice appears, the
// creation begins and hides it, and each step back restores the previous screen. The two empty
// cards leave slots 1 and 2 free.
TEST_F(UiPregameTest, CreationTakesTheFirstFreeSlotAndGoesBack) {
    Open();
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    const GcCharacterEntry a = Entry(u"Ayla", words);
    AddCharacter(&a);
    AddCharacter(nullptr);
    AddCharacter(nullptr);
    // Without a created character the height and the span are 0.
    float span[2] = {1, 1};
    FrameSendMsg(m_scene, PREGAME_MSG_GET_CREATION_SCREEN_SPAN, nullptr, span);
    EXPECT_EQ(span[0] + span[1], 0.0f);
    float height = 1;
    FrameSendMsg(m_scene, PREGAME_MSG_GET_CREATION_HEIGHT, nullptr, &height);
    EXPECT_EQ(height, 0.0f);

    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_CREATE, reinterpret_cast<void*>(uintptr_t{0}));
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    EXPECT_EQ(View().cameraMode, PREGAME_CAMERA_OVERVIEW);
    // The notification only prepared creation and moved the camera. This message gives the new
    // character its slot and model.
    Send(PREGAME_MSG_CREATION_BEGIN);
    // Slot 0 holds Ayla: the new character takes slot 1.
    EXPECT_EQ(Send(PREGAME_MSG_GET_CREATION_SLOT), 1u);
    ASSERT_NE(UiPregameGetSlotModel(1), nullptr);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_scene, UI_PREGAME_CHILD_TYPE)));
    const uint32_t appearance = CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, 1);
    Send(PREGAME_MSG_SET_CREATION_APPEARANCE, appearance);
    FrameSendMsg(m_scene, PREGAME_MSG_GET_CREATION_HEIGHT, nullptr, &height);
    EXPECT_EQ(height, UiChFakeHeight(appearance));
    FrameSendMsg(m_scene, PREGAME_MSG_GET_CREATION_SCREEN_SPAN, nullptr, span);
    EXPECT_GT(span[1], span[0]);  // the upper reference point shows higher on the screen

    Send(PREGAME_MSG_CREATION_BACK);
    EXPECT_EQ(UiPregameGetSlotModel(1), nullptr);
    // The answer is an unsigned word, so -1 for no slot is read through the cast.
    EXPECT_EQ(static_cast<int32_t>(Send(PREGAME_MSG_GET_CREATION_SLOT)), -1);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_scene, UI_PREGAME_CHILD_TYPE)));
    // The type choice's back returns to the selection.
    Notify(UI_PREGAME_CHILD_TYPE, 7, nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_EQ(View().cameraMode, PREGAME_CAMERA_STANDARD);
}

// A leave message with 0 in its first field changes nothing, one with 1 ends at the login. Logging
// out takes the same way and clears the automatic login as well.
TEST_F(UiPregameTest, LeaveAndLogoutReturnToTheLogin) {
    Open();
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    const GcCharacterEntry a = Entry(u"Ayla", words);
    AddCharacter(&a);
    UiMsgGameLeave stay{0, 0};
    FrameBroadcast(UI_MSG_GAME_LEAVE, &stay, nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_EQ(View().slotCount, 1u);

    // Set beforehand so that the check after the logout sees it being cleared.
    g_gameWorld.flags[PREF_FLAG_PLATFORM_AUTO_LOGIN] = 1;
    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_LOGOUT, nullptr);
    EXPECT_EQ(g_gameWorld.flags[PREF_FLAG_PLATFORM_AUTO_LOGIN], 0u);
    const Lines calls = UiGameFakeTake();
    EXPECT_EQ(calls, (Lines{"chat log closed", "reset session"}));
    EXPECT_EQ(View().slotCount, 0u);
    // The stage is emptied during the notification itself, while the login state is checked only
    // after the scene has had a tick.
    Tick();
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    EXPECT_EQ(View().cameraMode, PREGAME_CAMERA_OVERVIEW);

    // Leaving the game from the type choice also ends at the login.
    Send(PREGAME_MSG_LOGIN_DONE);
    Tick(300);
    ClearStage();
    AddCharacter(&a);
    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_CREATE, nullptr);
    UiMsgGameLeave leave{1, 0};
    FrameBroadcast(UI_MSG_GAME_LEAVE, &leave, nullptr);
    Tick();
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    // The type choice is destroyed, not just hidden.
    EXPECT_EQ(FrameGetChild(m_scene, UI_PREGAME_CHILD_TYPE), 0u);
}

// Each case sends a child's notification and names the number and data the scene must raise for
// it. The login cases have to run before LOGIN_DONE, while the login is the scene's current child,
// and the selection cases after it.
TEST_F(UiPregameTest, ChildrenNotificationsAreRelayedWithTheScenesNumbers) {
    Open(u"ayla@example.com");
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    uint8_t reply[ACT_LOGIN_REPLY_BYTES] = {};
    // The login wraps its reply in this record. The scene passes on the reply itself, so the
    // raised data is the inner pointer.
    ActLoginDone done{reply};
    int32_t territory = 3;
    struct Case {
        int32_t child;
        uint32_t notifyId;
        void* data;
        uint32_t raised;
        uintptr_t raisedData;
    };
    // The pass notification goes up as 10 with no data, although the child supplies some.
    const Case login[] = {
        {UI_PREGAME_CHILD_LOGIN, ACT_FR_LOGIN_NOTIFY_DONE, &done, 12, reinterpret_cast<uintptr_t>(reply)},
        {UI_PREGAME_CHILD_LOGIN, ACT_FR_LOGIN_NOTIFY_CREATE, &territory, 7, reinterpret_cast<uintptr_t>(&territory)},
        {UI_PREGAME_CHILD_LOGIN, ACT_FR_LOGIN_NOTIFY_PASS, &territory, 10, 0},
    };
    uint8_t play[128] = {};
    const Case select[] = {
        {UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_EDIT_ACCOUNT, play, 8, 0},
        {UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_STORE, play, 11, reinterpret_cast<uintptr_t>(play)},
        {UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_17, play, 14, reinterpret_cast<uintptr_t>(play)},
    };
    // Clears the notices first, so exactly one must follow, and it must come from the scene and
    // not from the child. A failed ASSERT leaves only this function, and the remaining cases still
    // run.
    auto run = [&](const Case& c) {
        m_notices.clear();
        Notify(c.child, c.notifyId, c.data);
        ASSERT_EQ(m_notices.size(), 1u) << c.child << " " << c.notifyId;
        EXPECT_EQ(m_notices[0].child, m_scene);
        EXPECT_EQ(m_notices[0].notifyId, c.raised) << c.notifyId;
        EXPECT_EQ(m_notices[0].data, c.raisedData) << c.notifyId;
    };
    for (const Case& c : login)
        run(c);
    Send(PREGAME_MSG_LOGIN_DONE);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    ClearStage();
    for (const Case& c : select)
        run(c);
    // The played character goes up as the game frame's record.
    UiChSelectPlay played{};
    played.characterId[0] = 9;
    StrCopy(played.name, u"Ayla", UI_CH_NAME_CHARS);
    played.statusOverride = 2;
    m_notices.clear();
    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_PLAY, &played);
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].notifyId, 13u);
    // The selection names the character to focus; a name not in the list focuses none.
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    const GcCharacterEntry a = Entry(u"Ayla", words), b = Entry(u"Brun", words);
    AddCharacter(&a);
    AddCharacter(&b);
    // Brun was announced second and so has slot 1, counted from 0.
    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_SELECTED, const_cast<char16_t*>(u"Brun"));
    EXPECT_EQ(View().focusedSlot, 1);
    UiChSelectRename rename{};
    StrCopy(rename.oldName, u"Brun", UI_CH_NAME_CHARS);
    StrCopy(rename.newName, u"Bruna", UI_CH_NAME_CHARS);
    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_NAME_CHANGED, &rename);
    EXPECT_EQ(std::u16string(UiPregameGetSlotName(1)), u"Bruna");
    // The slot now answers to the new name only, so the old one finds nothing and removes the
    // focus.
    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_SELECTED, const_cast<char16_t*>(u"Brun"));
    EXPECT_EQ(View().focusedSlot, -1);
    // Hiding the selection keeps the focus aside until it shows again.
    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_SELECTED, const_cast<char16_t*>(u"Ayla"));
    Send(PREGAME_MSG_SHOW, 0);
    EXPECT_EQ(View().focusedSlot, -1);
    Send(PREGAME_MSG_SHOW, 1);
    EXPECT_EQ(View().focusedSlot, 0);
    // The type choice's choice goes up as 15.
    Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_CREATE, reinterpret_cast<void*>(uintptr_t{1}));
    // The type choice exists here because the CREATE notification before it made the scene open
    // it.
    run({UI_PREGAME_CHILD_TYPE, 8, play, 15, reinterpret_cast<uintptr_t>(play)});
}

// The stage models drawn, by file id, in the order they were queued.
std::map<HandleRec*, uint32_t> g_modelFiles;
// Emptied right before each drawing, so it holds the models of one picture only.
std::vector<uint32_t> g_drawn;

// Replaces the model system for the stage: loading makes an empty model at the wanted position and
// remembers its file, queueing writes that file's id into g_drawn, and the third operation does
// nothing.
const ModelOps kStageModels = {
    [](const char16_t* path, const float position[3], uint32_t, const HGrTexture*) {
        HModel model = ModelCreateAt(u"", {position[0], position[1], position[2]});
        // Turns the two characters of the path back into a file id. The characters 40142 and 260
        // give 39886 + 4 * 65280 + 1 = 301007.
        g_modelFiles[model] = (path[0] - 256u) + (path[1] - 256u) * 65280u + 1;
        return model;
    },
    [](HModel model, float, TArray<HGrModel>*, uint32_t) {
        const auto found = g_modelFiles.find(model);
        // A model that was not loaded through these operations is written down as 0, which no
        // expected list contains.
        g_drawn.push_back(found == g_modelFiles.end() ? 0 : found->second);
    },
    [](HModel, uint32_t, uint32_t) {},
};

TEST_F(UiPregameTest, DrawingLooksFromThePoseOfTheCurrentValuesAndQueuesTheStage) {
    // Must be set before Open, as the models have to be created through these operations to be in
    // the map.
    ModelSetOps(&kStageModels);
    Open();
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    const GcCharacterEntry a = Entry(u"Ayla", words);
    AddCharacter(&a);
    // Moves the camera off yaw 0, where the sine terms below would vanish and an error in them
    // would go unseen.
    Mouse(FRAME_MSG_MOUSE_DRAG_RELATIVE, 4, 400, -100);
    const bool rich = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x10000) &&
                      GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY) > 1;
    // One stage model comes in two forms. The device needs both the capability bit and a shader
    // quality above 1 for the first, so the expected list follows the machine the test runs on.
    const uint32_t detail = rich ? 300851 : 300852;
    struct Case {
        const char16_t* focus;
        std::vector<uint32_t> drawn;
    };
    // With a focused character two more models are queued, between the detail model and the last
    // one. The order is part of the check.
    const Case cases[] = {{nullptr, {301007, 301016, 301026, detail, 301069}},
                          {u"Ayla", {301007, 301016, 301026, detail, 164377, 301072, 301069}}};
    for (const Case& c : cases) {
        Notify(UI_PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_SELECTED, const_cast<char16_t*>(c.focus));
        // Lets the springs take a step first, so the pose must follow the current values wherever
        // they now stand.
        Prepare(0.25f);
        g_drawn.clear();
        const FrameRender3dMsg render{0, {0, 0, 1, 1}};
        const FrameMsgHdr hdr{m_scene, FRAME_MSG_RENDER_3D, nullptr, 0, 0, 0};
        UiPregameProc(&hdr, const_cast<FrameRender3dMsg*>(&render), nullptr);
        EXPECT_EQ(g_drawn, c.drawn);
        const UiPregameView v = View();
        const float p = v.pitch, y = v.yaw, d = v.distance;
        // The sideways offset is turned with the yaw, so it keeps its place on the screen. The
        // height is subtracted because up is negative z.
        const Coord3f target{v.center.x + v.offset.x * std::sin(y), v.center.y + v.offset.x * std::cos(y),
                             v.center.z - v.offset.y};
        const Coord3f eye{target.x + d * std::cos(p) * std::sin(y), target.y + d * std::cos(p) * std::cos(y),
                          target.z - d * std::sin(p)};
        // Compared bit for bit, so these formulas have to keep the scene's order of operations;
        // regrouping them could change the last digit.
        EXPECT_EQ(std::vector<float>({v.target.x, v.target.y, v.target.z}),
                  std::vector<float>({target.x, target.y, target.z}));
        EXPECT_EQ(std::vector<float>({v.eye.x, v.eye.y, v.eye.z}), std::vector<float>({eye.x, eye.y, eye.z}));
        EXPECT_NE(y, 0.0f);
    }
    // The scene goes while the operations that made its models are still set. The map is emptied
    // at the end because its keys are handles of models that belonged to this scene.
    FrameDestroy(m_scene);
    m_scene = 0;
    ModelSetOps(nullptr);
    g_modelFiles.clear();
}

}  // namespace

}  // namespace UiPregameTest_cpp
