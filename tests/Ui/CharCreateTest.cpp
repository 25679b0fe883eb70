// The character creation screen: the slot order a new character takes, the pages of each
// step, the step bar and its cameras, Back on the first step, the creation request and the
// server's replies through to the play result.
#include "UiChDlgTest.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrModel.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcTestSupport.h"
#include "Pref/PrIds.h"
#include "Support/Journal.h"
#include "Ui/Char/UiChSelectList.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrName.h"
#include "Ui/Game/CharCreate/CrState.h"
#include "Ui/Pregame/PgCamera.h"
#include "Ui/UiError.h"
#include "Ui/UiIcon.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiPregame.h"
#include "UiChSelectAccount.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace CharCreateTest_cpp {

namespace {

// Builds one account list entry with everything zero except the state and the name. The rows below
// use a nonzero state, such as 1 or 3600, for a hidden character.
GcCharacterEntry Listed(const char16_t* name, uint32_t state = 0) {
    GcCharacterEntry e{};
    e.state = state;
    StrCopy(e.name, name, GC_CHAR_NAME_CHARS);
    return e;
}

// Pads the bytes with zeros before packing, so the length is even and at least two zero bytes
// follow the data: no bytes become 2, two become 4 and three become 6.
std::u16string Packed(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> even = bytes;
    even.resize(bytes.size() + 2 + (bytes.size() & 1), 0);
    return UiChSelectPackSaved(even);
}

// Each saved byte is a character's slot plus one, and its place in the string is the character's
// place in the list. The test checks where the new character's byte lands and which old bytes
// survive.
TEST(CharCreateSlotOrder, TheNewCharactersSlotGoesBeforeTheFirstNameSortingAfterIt) {
    struct Case {
        const char* what;
        std::vector<GcCharacterEntry> account;
        std::vector<uint8_t> old;
        const char16_t* name;
        uint32_t slot;
        std::vector<uint8_t> bytes;
    };
    // In every row the new byte's index equals the number of visible names that sort before the
    // new name. In "between", Cato and Abel sort before Dora, so byte 4 (slot 3 plus one) goes to
    // index 2 of {3, 1, 2} and gives {3, 1, 4, 2}. In the code unit row "Zed" comes before "abel",
    // because capital letters have lower codes than small ones.
    const Case cases[] = {
        {"no character", {}, {}, u"Mira", 4, {5}},
        {"only hidden characters", {Listed(u"Abel", 1)}, {3}, u"Mira", 0, {1}},
        {"after every name", {Listed(u"Cato"), Listed(u"Abel")}, {2, 1}, u"Zed", 2, {2, 1, 3}},
        {"before every name", {Listed(u"Cato"), Listed(u"Bert")}, {2, 1}, u"Abel", 2, {3, 2, 1}},
        {"between", {Listed(u"Cato"), Listed(u"Abel"), Listed(u"Erin")}, {3, 1, 2}, u"Dora", 3, {3, 1, 4, 2}},
        {"a hidden one does not count", {Listed(u"Cato"), Listed(u"Bert", 3600)}, {1}, u"Dora", 1, {1, 2}},
        {"old bytes past the list are dropped", {Listed(u"Abel")}, {1, 5, 6}, u"Zed", 1, {1, 2}},
        {"names compare by code unit", {Listed(u"abel")}, {1}, u"Zed", 1, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The account is shared test state that UiChSelectTestGetCharacter reads, so it has to be
        // set before the order is computed.
        UiChSelectTestAccount() = c.account;
        const std::u16string old = Packed(c.old);
        const std::u16string order = CharCreateSlotOrder(old.c_str(), c.name, c.slot, UiChSelectTestGetCharacter);
        EXPECT_EQ(UiChSelectSavedBytes(order.c_str()), c.bytes);
    }
    // The account outlives this test, so it is emptied to keep the last row's names out of the
    // tests that follow.
    UiChSelectTestAccount().clear();
}

// Steps 3, 4 and 5 have fixed cameras: close, wide and standard. Steps 0 to 2 use the overview
// until a later step has been visited and the standard camera after that, so {4, 1} gives wide and
// then standard.
TEST(CharCreateStepBar, CamerasFollowTheStepAndStayCloseOnceTheCharacterWasSeen) {
    struct Case {
        std::vector<uint32_t> steps, modes;
    };
    const Case cases[] = {
        {{0, 1, 2}, {PREGAME_CAMERA_OVERVIEW, PREGAME_CAMERA_OVERVIEW, PREGAME_CAMERA_OVERVIEW}},
        {{3, 4, 5}, {PREGAME_CAMERA_CLOSE, PREGAME_CAMERA_WIDE, PREGAME_CAMERA_STANDARD}},
        {{0, 5, 0}, {PREGAME_CAMERA_OVERVIEW, PREGAME_CAMERA_STANDARD, PREGAME_CAMERA_STANDARD}},
        {{4, 1}, {PREGAME_CAMERA_WIDE, PREGAME_CAMERA_STANDARD}},
    };
    for (const Case& c : cases) {
        // CrStateCameraMode keeps its memory in this flag, so one flag runs through all steps of a
        // row and every row starts with a fresh one.
        bool seen = false;
        std::vector<uint32_t> modes;
        for (uint32_t step : c.steps)
            modes.push_back(CrStateCameraMode(step, &seen));
        EXPECT_EQ(modes, c.modes) << testing::PrintToString(c.steps);
    }
}

// The strip is two rows of four vertices. With a width of 88 and a label of 56, the cuts fall at
// 0, 16, 16 + 56 = 72 and 88.
TEST(CharCreateStepBar, TheHighlightStripHasCapsOfSixteenAroundTheLabel) {
    FrModelVertex v[8];
    CrStateStripVertices(88, 32, 56, v);
    // Both inner vertices have u 0.5, so the middle part stretches one texture column to any label
    // width and the caps keep their size. These values are exact in binary floating point, which
    // is why plain equality works here.
    const float xs[4] = {0, 16, 72, 88}, us[4] = {0.015625f, 0.5f, 0.5f, 0};
    for (int i = 0; i < 4; ++i) {
        // Both rows share x and u. The first four vertices lie at the strip's height of 32 and the
        // last four at 0.
        EXPECT_EQ(v[i].x, xs[i]) << i;
        EXPECT_EQ(v[i + 4].x, xs[i]) << i;
        EXPECT_EQ(v[i].u, us[i]) << i;
        EXPECT_EQ(v[i + 4].u, us[i]) << i;
        EXPECT_EQ(v[i].y, 32.0f);
        EXPECT_EQ(v[i].v, 0.015625f);
        EXPECT_EQ(v[i + 4].y, 0.0f);
        EXPECT_EQ(v[i + 4].v, 0.984375f);
    }
}

// ---- the screen -----------------------------------------------------------------------------

struct World {
    // Calls made through the test ops, one line of text each, in call order. A test can therefore
    // check both what was called and in which order.
    std::vector<std::string> journal;
    // The slot order preference, kept in its packed form and apart from the journal, so storing it
    // adds no journal line.
    std::u16string slotOrder;
    bool handheld = false;
    // The slot the scene reports for the new character. It is 2 because the fixture's account
    // fills slots 0 and 1, so the new byte in the slot order is 3.
    uint32_t creationSlot = 2;
    // Every camera mode the scene was given, oldest first. Opening the screen does not clear it.
    std::vector<uint32_t> cameraModes;
    std::vector<uint32_t> raised;  // the screen's notifications to the game frame
    // A deep copy of the last played record, because the notification's pointers cannot be relied
    // on after the call.
    struct {
        std::u16string name;
        uint32_t mapId = 0, bytes = 0;
        std::vector<uint8_t> summary;
        std::vector<uint32_t> key;
    } played;
};
// The ops are plain function pointers without captures and the frame procedures carry no fixture
// pointer, so they all reach the running test's world through this. It must be set before any of
// them can run.
World* g_world = nullptr;

// Cuts each UTF-16 unit down to one char, which is exact for the ASCII names used here. A null
// pointer gives an empty string.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

// The entries are matched to the members of CharCreateOps by position, so a change of order there
// has to be repeated here.
const CharCreateOps kOps = {
    UiChSelectTestGetCharacter,
    [](uint32_t pref) -> const char16_t* { return pref == PREF_STRING_SLOT_ORDER ? g_world->slotOrder.c_str() : u""; },
    [](uint32_t pref, const char16_t* text) {
        // The slot order is stored so that it can be read back as a preference would be. Any other
        // preference is written to the journal with its id.
        if (pref == PREF_STRING_SLOT_ORDER)
            g_world->slotOrder = text;
        else
            g_world->journal.push_back("pref " + std::to_string(pref) + " " + Narrow(text));
    },
    [](const char16_t* name, uint32_t appearance) {
        // The appearance comes last on the line because the name may contain spaces. Readers find
        // it after the last space.
        g_world->journal.push_back("create " + Narrow(name) + " " + std::to_string(appearance));
    },
    [](const char16_t* name) { g_world->journal.push_back("play " + Narrow(name)); },
    [] { return 77u; },
    [] { return g_world->handheld; },
    [] {},
    nullptr,
};

// Also matched by position. Broadcasts go on to the real frames, and the last entry offers exactly
// one value for each field, the field's number plus one, so the choices are predictable.
const CrContextOps kContextOps = {
    [] { return 0u; },
    [] { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t msgId, uintptr_t data) { FrameBroadcast(msgId, reinterpret_cast<void*>(data), nullptr); },
    [](uint32_t chapter, uint32_t profession) {
        // These lines share the journal with the creation calls, which is one reason ReadyToCreate
        // empties it before a test looks at what Create sends.
        g_world->journal.push_back("profession " + std::to_string(chapter) + " " + std::to_string(profession));
    },
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) { return 0u; },
    [](uint32_t) { return 0u; },
    [](uint32_t) {},
    [](uint32_t field, uint32_t, uint32_t, uint32_t, std::vector<uint32_t>* out) { *out = {field + 1}; },
};

// The pre-game scene as the screen sees it: the creation slot and the camera modes.
uintptr_t SceneProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == PREGAME_MSG_GET_CREATION_SLOT) {
        *static_cast<uint32_t*>(result) = g_world->creationSlot;
        return 0;
    }
    // The mode travels in the data pointer's own value. The pointer is never followed.
    if (hdr->msgId == PREGAME_MSG_SET_CAMERA_MODE) {
        g_world->cameraModes.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The game frame: what the screen raises, the played record copied while it lasts.
uintptr_t GameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Child notifications end here and do not go on to the base procedure. Each id is recorded,
    // whether or not it carries data.
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        g_world->raised.push_back(n.notifyId);
        if (n.notifyId == CHARCREATE_NOTIFY_PLAYED && n.data) {
            const auto& played = *static_cast<const UiMsgCharacterCreated*>(n.data);
            g_world->played.name = played.name;
            g_world->played.mapId = played.mapId;
            g_world->played.bytes = played.bytes;
            // The summary is sized by the record's own byte count, so the copy has exactly the
            // length the screen passed on.
            g_world->played.summary.assign(played.summary, played.summary + played.bytes);
            g_world->played.key.assign(played.characterKey, played.characterKey + 4);
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Runs the real screen between a test scene and a test game frame. SetUp installs the world and
// the ops, OpenScreen creates the dialog, and the helpers then drive it by clicks, typing and
// broadcast replies while World records what comes out.
class CharCreateTest : public UiChDlgTest {
protected:
    // The world is set before the ops that dereference it. The scene and game frames come last but
    // before any OpenScreen, which passes one as a parameter and uses the other as parent.
    void SetUp() override {
        UiChDlgTest::SetUp();
        g_world = &m_world;
        CharCreateSetOps(&kOps);
        CrContextSetOps(&kContextOps);
        UiChSelectTestAccount() = {Listed(u"Abel"), Listed(u"Zora")};
        m_scene = Make(SceneProc, nullptr, 0, {0, 0}, {640, 480});
        m_game = Make(GameProc, nullptr, 0, {0, 0}, {640, 480});
    }
    // The dialog closes first, while its scene, its parent and the ops still exist. The world
    // pointer is cleared only after all frames that can reach it are gone.
    void TearDown() override {
        CloseDialog();
        FrameDestroy(m_scene);
        FrameDestroy(m_game);
        UiChSelectTestAccount().clear();
        CrContextSetOps(nullptr);
        CharCreateSetOps(nullptr);
        g_world = nullptr;
        UiChDlgTest::TearDown();
    }
    // Can be called repeatedly in one test, since it closes the previous screen first. The dialog
    // is a child of the game frame, so its notifications arrive in GameProc. Those raised while
    // opening are dropped; the journal, the camera modes and the slot order carry over.
    void OpenScreen(uint32_t pvp = 0) {
        CloseDialog();
        const CharCreateParams params{pvp, m_scene};
        m_dialog = Make(CharCreateProc, &params, 0, {0, 0}, {640, 480}, m_game, 3);
        Tick();
        m_world.raised.clear();
    }
    // Returns the notifications since the last call and empties the list, so consecutive checks
    // never see the same one twice.
    std::vector<uint32_t> Notified() { return std::exchange(m_world.raised, {}); }
    // The step bar across the top of the screen, laid out.
    void PlaceBar() {
        FrameSetRect(Child(CHARCREATE_CHILD_STATE), {0, 400}, {640, 64});
        Tick();
    }
    // A press and release of a mouse button on a step button of the bar.
    void Press(uint32_t index, uint32_t button = 0) {
        // Aims at the middle of the button's rectangle, so PlaceBar must have laid out the bar
        // first. The mask on the press is the held button, for example 1 << 1 = 2 for button 1,
        // and it is 0 on release because nothing is held any more.
        FrameRect rect{};
        FrameGetOuterRect(FrameGetChild(Child(CHARCREATE_CHILD_STATE), static_cast<int32_t>(index)), &rect);
        const float x = (rect.x0 + rect.x1) / 2, y = (rect.y0 + rect.y1) / 2;
        Move(x, y);
        Down(x, y, button, 1u << button);
        Up(x, y, button, 0);
        Tick();
    }
    FrameId NameEdit() const {
        return FrameGetChild(FrameGetChild(Child(CHARCREATE_CHILD_NAME), CR_NAME_CHILD_CREATOR), NAME_CREATOR_CHILD_EDIT);
    }
    // Raises the notification to the parent as if the child had sent it, without any mouse input.
    // The child's layout therefore does not matter, and dialogs can be answered by passing another
    // id.
    static void Clicked(FrameId child, uint32_t notifyId = CTL_BTN_NOTIFY_CLICKED) {
        FrameNotifyParent(child, notifyId, nullptr, nullptr);
    }
    // Starts from a value that is neither 0 nor 1, so a query nobody answers shows up as a failed
    // comparison and not as a "no".
    static uint32_t Ask(uint32_t msgId) {
        uint32_t answer = 0xFFFFFFFF;
        FrameBroadcast(msgId, nullptr, &answer);
        return answer;
    }
    // The step the step bar marks as current.
    uint32_t CurrentStep() {
        const FrameId bar = Child(CHARCREATE_CHILD_STATE);
        uint32_t current = CR_STEPS;
        for (uint32_t i = 0; i < CR_STEPS; ++i) {
            const FrameId label = FrameGetChild(FrameGetChild(bar, static_cast<int32_t>(i)), CR_STATE_BUTTON_CHILD_LABEL);
            if (FrameIsShown(label)) {
                EXPECT_EQ(current, CR_STEPS) << "a second label shows";
                current = i;
            }
        }
        return current;
    }
    // Moves forward only, one Next click per step, and relies on each click advancing. A step at
    // or before the current one changes nothing, so tests visit steps in rising order after one
    // opening.
    void GoTo(uint32_t step) {
        while (CurrentStep() < step)
            Clicked(Child(CHARCREATE_CHILD_NEXT));
    }
    // To the name step with a valid name typed.
    void ReadyToCreate() {
        GoTo(5);
        AnswerPreview();
        Type(u"Dora Vell");
        m_world.journal.clear();
    }
    // The server's answer to the preview request the chapter page made: an item for the
    // new character.
    static void AnswerPreview() {
        UiMsgItemWords item{{105, 0, 0}};
        FrameBroadcast(UI_MSG_ITEM_REPLACE_NEW, &item, nullptr);
    }
    // The summary buffer dies when this returns. The screen must keep its own copy until the play
    // result, which the tests send later.
    void Created(uint32_t summaryBytes) {
        std::vector<uint8_t> summary(summaryBytes, 0x5A);
        UiMsgCharacterCreated msg{{1, 2, 3, 4}, u"Dora Vell", 81, summaryBytes, summary.data()};
        FrameBroadcast(UI_MSG_MISSION_CHARACTER_CREATED, &msg, nullptr);
    }
    // The result is the first of the record's two words. The second stays zero.
    void PlayResult(uint32_t result) {
        const uint32_t record[2] = {result, 0};
        Event(CHARCREATE_EVENT_PLAY, record, sizeof(record));
    }
    // Like Notified, returns what has gathered and leaves the journal empty.
    std::vector<std::string> Take() { return std::exchange(m_world.journal, {}); }

    World m_world;
    FrameId m_scene = 0, m_game = 0;
};

// Walks through all six steps in one opening, once as a desktop and once as a handheld, and
// compares the full set of visible children at each step.
TEST_F(CharCreateTest, EachStepShowsItsPagesTitleAndFormAndTheCameraHelpOnlyOffHandhelds) {
    struct Step {
        uint32_t step;
        std::vector<int32_t> shown;
        std::string title;
    };
    // The numbers in each row are child codes in rising order, the order in which the loop below
    // collects them.
    const Step steps[] = {
        {0, {3, 9, 10, 12, 14}, "[362]"}, {1, {7, 9, 12, 13, 14}, "[364]"},
        {2, {8, 9, 12, 13, 14}, "[366]"},    {3, {0, 4, 9, 12, 13, 14}, "[360]"},
        {4, {1, 4, 5, 9, 12, 13, 14}, "[361]"}, {5, {2, 4, 6, 9, 11, 13, 14}, "[365]"},
    };
    for (bool handheld : {false, true}) {
        SCOPED_TRACE(handheld);
        m_world.handheld = handheld;
        OpenScreen();
        for (const Step& s : steps) {
            SCOPED_TRACE(s.step);
            GoTo(s.step);
            ASSERT_EQ(CurrentStep(), s.step);
            std::vector<int32_t> shown;
            for (int32_t code = 0; code < static_cast<int32_t>(CHARCREATE_PAGES); ++code) {
                // Not every code has a frame at every step, so a missing child counts as not
                // shown.
                const FrameId page = Child(code);
                if (page && FrameIsShown(page))
                    shown.push_back(code);
            }
            std::vector<int32_t> expected = s.shown;
            // Erasing does nothing on steps whose list has no camera help, so one table serves
            // both runs.
            if (handheld)
                std::erase(expected, CHARCREATE_CHILD_CAMERA_HELP);
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(TextOf(Child(CHARCREATE_CHILD_TITLE)), s.title);
        }
        // The dialog-focus pages get the dialog class and the focus.
        EXPECT_TRUE(FrameHasClass(Child(CHARCREATE_CHILD_NAME), CtlDefDlgProc));
        EXPECT_TRUE(FrameHasClass(Child(CHARCREATE_CHILD_SEX), CtlDefDlgProc));
        EXPECT_FALSE(FrameHasClass(Child(CHARCREATE_CHILD_CHAPTER), CtlDefDlgProc));
    }
}

// The skill slots' overlay images belong to the screen while it is open: made at its opening
// and closed with the icons at its end, so the next opening makes them again.
TEST_F(CharCreateTest, TheScreenHoldsTheSkillOverlayImagesWhileItIsOpen) {
    // Resetting brings back the program's own ops, from which the two entries are read. That has
    // to happen before the mixed table is installed. The table is static because TearDown still
    // closes the screen after this body has returned.
    CharCreateSetOps(nullptr);
    static CharCreateOps ops;
    ops = kOps;
    ops.makeIconOverlays = CharCreateGetOps().makeIconOverlays;
    ops.releaseCaches = CharCreateGetOps().releaseCaches;
    CharCreateSetOps(&ops);
    for (uint32_t pvp : {0u, 1u}) {
        OpenScreen(pvp);
        EXPECT_NE(UiIconGetOverlays(), nullptr) << "opening " << pvp;
        CloseDialog();
        EXPECT_EQ(UiIconGetOverlays(), nullptr) << "opening " << pvp;
    }
}

// All clicks run in one opening, so each row starts from the step the row before it reached. The
// three card pages advance by their own notification, without Next.
TEST_F(CharCreateTest, NextAndBackMoveOneStepAndConfirmedCardsAdvance) {
    OpenScreen();
    struct Click {
        int32_t child;
        uint32_t step;
    };
    const Click clicks[] = {
        {CHARCREATE_CHILD_CHAPTER, 1}, {CHARCREATE_CHILD_PROFESSION, 2}, {CHARCREATE_CHILD_SEX, 3},
        {CHARCREATE_CHILD_PREV, 2},    {CHARCREATE_CHILD_NEXT, 3},       {CHARCREATE_CHILD_NEXT, 4},
        {CHARCREATE_CHILD_NEXT, 5},    {CHARCREATE_CHILD_PREV, 4},
    };
    for (const Click& c : clicks) {
        Clicked(Child(c.child));
        EXPECT_EQ(CurrentStep(), c.step) << c.child;
    }
}

TEST_F(CharCreateTest, TheStepBarJumpsToAnyStepAndSetsTheSceneCamera) {
    OpenScreen();
    PlaceBar();
    // Opening the screen may already have set a camera. Clearing here leaves only the modes caused
    // by the presses.
    m_world.cameraModes.clear();
    struct Jump {
        uint32_t button, step, camera;
    };
    // A later step not yet visited; back to the chapter after the close steps keeps the
    // standard camera.
    const Jump jumps[] = {{4, 4, PREGAME_CAMERA_WIDE}, {3, 3, PREGAME_CAMERA_CLOSE}, {5, 5, PREGAME_CAMERA_STANDARD},
                          {0, 0, PREGAME_CAMERA_STANDARD}};
    for (const Jump& j : jumps) {
        Press(j.button);
        EXPECT_EQ(CurrentStep(), j.step);
        // Stops the test before back() is called on an empty list.
        ASSERT_FALSE(m_world.cameraModes.empty());
        EXPECT_EQ(m_world.cameraModes.back(), j.camera) << j.button;
    }
    // Another mouse button does nothing.
    Press(2, 1);
    EXPECT_EQ(CurrentStep(), 0u);
}

TEST_F(CharCreateTest, PassedStepsShowTheirMarkOverTheStepIconAndTheCurrentOneItsStrip) {
    OpenScreen();
    PlaceBar();
    GoTo(3);
    Tick();
    const FrameId bar = Child(CHARCREATE_CHILD_STATE);
    for (uint32_t i = 0; i < CR_STEPS; ++i) {
        SCOPED_TRACE(i);
        const FrameId button = FrameGetChild(bar, static_cast<int32_t>(i));
        // Layer 0 holds the step icon and layer 1 the mark of a passed step. At step 3 the mark
        // belongs to buttons 0, 1 and 2, not to the current one.
        const size_t base = Models(button, 0).size(), mark = Models(button, 1).size();
        EXPECT_EQ(base, 1u);
        EXPECT_EQ(mark, i < 3 ? 1u : 0u);
        Coord2f size{}, label{};
        FrameMeasure(&size, button, Coord2f{0, 0});
        FrameMeasure(&label, FrameGetChild(button, CR_STATE_BUTTON_CHILD_LABEL), Coord2f{0, 32});
        EXPECT_EQ(size.y, 32.0f);
        // Every button is 32 wide, and the current one grows by the measured width of its label.
        EXPECT_EQ(size.x, i == 3 ? 32 + label.x : 32.0f);
    }
}

// The pending query answers 1 after Back, and asking does not reset it, which the second identical
// question checks.
TEST_F(CharCreateTest, BackOnTheFirstStepAnswersThePendingQueryFromThenOn) {
    OpenScreen();
    EXPECT_EQ(Ask(UI_MSG_CHAR_CREATE_PENDING), 0u);
    Clicked(Child(CHARCREATE_CHILD_CANCEL));
    EXPECT_EQ(Notified(), std::vector<uint32_t>{CHARCREATE_NOTIFY_BACK});
    EXPECT_EQ(Ask(UI_MSG_CHAR_CREATE_PENDING), 1u);
    EXPECT_EQ(Ask(UI_MSG_CHAR_CREATE_PENDING), 1u);
}

// The Create button depends on the name as well as on the pages being enabled. Each stage checks
// the same button frame: before a name, after a refusal, with a valid name and after a digit.
TEST_F(CharCreateTest, CreateWaitsForTheContextAlsoAfterThePagesAreEnabledAgain) {
    OpenScreen();
    GoTo(5);
    const FrameId create = Child(CHARCREATE_CHILD_CREATE);
    EXPECT_FALSE(FrameIsEnabled(create));
    // A refusal enables the pages again; Create still waits for a valid name.
    UiMsgValue refusal{7};
    FrameBroadcast(UI_MSG_MISSION_CHARACTER_CREATE_FAILED, &refusal, nullptr);
    Clicked(Child(CHARCREATE_CHILD_CREATE_FAILED));
    // Clicked sends just the notification and does not go through the dialog's own button, so the
    // test removes the frame itself.
    FrameDestroy(Child(CHARCREATE_CHILD_CREATE_FAILED));
    AnswerPreview();
    EXPECT_TRUE(FrameIsEnabled(Child(CHARCREATE_CHILD_NAME)));
    EXPECT_FALSE(FrameIsEnabled(create));
    Type(u"Dora Vell", NameEdit());
    EXPECT_TRUE(FrameIsEnabled(create));
    // The button follows each edit: once the digit is typed, it is disabled again.
    Type(u"3");
    EXPECT_FALSE(FrameIsEnabled(create));
}

// One name, Abel, sorts before Dora, so the new byte 3 (slot 2 plus one) goes to index 1 of {2, 1}
// and the stored order becomes {2, 3, 1}.
TEST_F(CharCreateTest, CreateStoresTheSlotOrderAndSendsTheNameWithTheAppearance) {
    OpenScreen();
    m_world.slotOrder = Packed({2, 1});  // Zora in slot 1, Abel in slot 0
    ReadyToCreate();
    ASSERT_TRUE(FrameIsEnabled(Child(CHARCREATE_CHILD_CREATE)));
    Clicked(Child(CHARCREATE_CHILD_CREATE));
    const std::vector<std::string> sent = Take();
    // Storing the slot order leaves no journal line, so the creation request is the single entry.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("create Dora Vell ", 0), 0u) << sent[0];
    EXPECT_EQ(UiChSelectSavedBytes(m_world.slotOrder.c_str()), (std::vector<uint8_t>{2, 3, 1}));
    // While the request is unanswered every existing page is disabled, which keeps the choices
    // from changing under it.
    for (int32_t code = 0; code < static_cast<int32_t>(CHARCREATE_PAGES); ++code) {
        if (const FrameId page = Child(code)) {
            EXPECT_FALSE(FrameIsEnabled(page)) << code;
        }
    }
}

// Follows one creation to its end for three play results: 0 raises the played notification, 1
// raises the ended one, and 9 opens a failure dialog that raises ended when it is closed.
TEST_F(CharCreateTest, TheCreatedCharacterIsPlayedAndThePlayResultEndsTheScreen) {
    struct Case {
        uint32_t result;
        std::vector<uint32_t> raised;
        bool failureDialog;
    };
    const Case cases[] = {{0, {CHARCREATE_NOTIFY_PLAYED}, false}, {1, {CHARCREATE_NOTIFY_ENDED}, false}, {9, {}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        OpenScreen();
        ReadyToCreate();
        Clicked(Child(CHARCREATE_CHILD_CREATE));
        Take();
        EXPECT_EQ(Ask(UI_MSG_LEAVE_HANDLED), 0u);
        Created(12);
        // Comparing the whole list also fixes the order: the character name is stored as a
        // preference before the play request goes out.
        EXPECT_EQ(Take(), (std::vector<std::string>{"pref " + std::to_string(PREF_STRING_SECURITY_CHARACTER_NAME) +
                                                        " Dora Vell",
                                                    "play Dora Vell"}));
        EXPECT_NE(Child(CHARCREATE_CHILD_WAIT), 0u);
        EXPECT_EQ(Ask(UI_MSG_LEAVE_HANDLED), 1u);
        // A second reply while the first character is being entered is ignored.
        Created(12);
        EXPECT_TRUE(Take().empty());
        EXPECT_FALSE(FrameIsEnabled(Child(CHARCREATE_CHILD_NAME)));
        Notified();
        // The world is shared by all rows, so the record of an earlier row is wiped before this
        // row's result arrives.
        m_world.played = {};
        PlayResult(c.result);
        EXPECT_EQ(Notified(), c.raised);
        EXPECT_EQ(Ask(UI_MSG_LEAVE_HANDLED), 0u);
        EXPECT_EQ(Child(CHARCREATE_CHILD_WAIT), 0u);
        EXPECT_EQ(Child(CHARCREATE_CHILD_PLAY_FAILED) != 0, c.failureDialog);
        if (c.result == 0) {
            EXPECT_EQ(m_world.played.name, u"Dora Vell");
            EXPECT_EQ(m_world.played.mapId, 81u);
            EXPECT_EQ(m_world.played.bytes, 12u);
            EXPECT_EQ(m_world.played.summary, std::vector<uint8_t>(12, 0x5A));
            EXPECT_EQ(m_world.played.key, (std::vector<uint32_t>{1, 2, 3, 4}));
        }
        if (c.failureDialog) {
            // Closing the play-failure dialog ends the screen.
            Clicked(Child(CHARCREATE_CHILD_PLAY_FAILED), 8);
            EXPECT_EQ(Notified(), std::vector<uint32_t>{CHARCREATE_NOTIFY_ENDED});
        }
        // A second result belongs to nobody here.
        PlayResult(0);
        EXPECT_TRUE(Notified().empty());
    }
}

TEST_F(CharCreateTest, ARefusalKeepsEveryChoiceAndCanCreateAgain) {
    // A taken name is told with the name; code 104 offers to create again.
    struct Case {
        uint32_t code;
        FrameProc dialog;
    };
    const Case cases[] = {{25, UiErrorFrameProc}, {104, UiErrorTwoButtonProc}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        OpenScreen();
        ReadyToCreate();
        Clicked(Child(CHARCREATE_CHILD_CREATE));
        // Kept whole, appearance included, so the comparison at the end shows that the retry
        // repeats the request exactly.
        const std::vector<std::string> first = Take();
        UiMsgValue refusal{c.code};
        FrameBroadcast(UI_MSG_MISSION_CHARACTER_CREATE_FAILED, &refusal, nullptr);
        const FrameId failed = Child(CHARCREATE_CHILD_CREATE_FAILED);
        ASSERT_NE(failed, 0u);
        EXPECT_TRUE(FrameHasClass(failed, c.dialog));
        EXPECT_EQ(CurrentStep(), 5u);
        EXPECT_TRUE(FrameIsEnabled(Child(CHARCREATE_CHILD_NAME)));
        EXPECT_TRUE(FrameIsEnabled(Child(CHARCREATE_CHILD_CREATE)));
        // "Create again" sends the same request once more.
        Clicked(failed, 8);
        EXPECT_EQ(Take(), first);
    }
}

TEST_F(CharCreateTest, ASummaryLongerThanTheRecordIsRefusedLikeAFailedCreation) {
    OpenScreen();
    ReadyToCreate();
    Clicked(Child(CHARCREATE_CHILD_CREATE));
    Take();
    // One byte past the limit is the smallest summary that has to be refused. The screen then acts
    // as it does on a failed creation: pages enabled, no wait frame and leaving not handled.
    Created(CHARCREATE_SUMMARY_MAX + 1);
    EXPECT_TRUE(Take().empty());  // nothing stored, nothing played
    EXPECT_NE(Child(CHARCREATE_CHILD_CREATE_FAILED), 0u);
    EXPECT_EQ(Child(CHARCREATE_CHILD_WAIT), 0u);
    EXPECT_EQ(Ask(UI_MSG_LEAVE_HANDLED), 0u);
    EXPECT_TRUE(FrameIsEnabled(Child(CHARCREATE_CHILD_NAME)));
}

TEST_F(CharCreateTest, OnlyThePreviewAgentsProfessionReachesTheCreatedLook) {
    // The preview agent is 77; another agent and a profession past the table are ignored.
    struct Case {
        uint32_t agent, primary, sent;
    };
    // The last column is the profession in the request. It stays 1 when the change is ignored: for
    // agent 12, and for professions 11 and 0 of agent 77. Values 3 and 10 are taken over.
    const Case cases[] = {{12, 3, 1}, {77, 11, 1}, {77, 0, 1}, {77, 3, 3}, {77, 10, 10}};
    for (const Case& c : cases) {
        // Puts both inputs into one number, for example 77 and 3 as 7703.
        SCOPED_TRACE(c.agent * 100 + c.primary);
        OpenScreen();
        ReadyToCreate();
        CharUiProfessions change{c.agent, c.primary, 0};
        FrameBroadcast(UI_MSG_PROFESSIONS_CHANGED, &change, nullptr);
        Clicked(Child(CHARCREATE_CHILD_CREATE));
        const std::vector<std::string> sent = Take();
        ASSERT_EQ(sent.size(), 1u);
        // The name contains a space, so the appearance word is read after the last one.
        const uint32_t word = static_cast<uint32_t>(std::stoul(sent[0].substr(sent[0].rfind(' ') + 1)));
        EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, word), c.sent);
    }
}

// ---- over loopback ---------------------------------------------------------------------------

// The screen on the program's own requests: the creation goes to the test game server on
// the game connection of a signed-in account, the play to the test authentication server;
// their answers reach the frames as the event context applies them. The item server's
// preview answer and the scene's side stay the test's own.
class CharCreateLoopbackTest : public CharCreateTest, public CGcLoopback {
protected:
    using CGcLoopback::Run;
    // The loopback connections come up before the fixture, and the fixture's ops are then
    // replaced. The table starts from the program's defaults and takes back the test's
    // preferences, roster, preview agent, handheld flag and cache release, so creation and play
    // use the real requests.
    void SetUp() override {
        SetUpLoopback();
        CharCreateTest::SetUp();
        // The program's own creation request and play; the rest stays the test's.
        CharCreateSetOps(nullptr);
        m_netOps = CharCreateGetOps();
        m_netOps.getCharacter = kOps.getCharacter;
        m_netOps.prefGetString = kOps.prefGetString;
        m_netOps.prefSetString = kOps.prefSetString;
        m_netOps.previewAgent = kOps.previewAgent;
        m_netOps.isHandheld = kOps.isHandheld;
        m_netOps.releaseCaches = kOps.releaseCaches;
        CharCreateSetOps(&m_netOps);
        m_msOps = *MsCliDefaultOps();
        // Mission messages go straight to the frames, as the screen expects to hear them.
        m_msOps.broadcast = [](uint32_t msgId, void* data) { FrameBroadcast(msgId, data, nullptr); };
        MsCliSetOps(&m_msOps);
    }
    // Forwarding stops first, so no event reaches a screen that is closing. The rest undoes SetUp
    // in reverse, with the loopback last. The archive handle is nulled as it is closed, so nothing
    // closes it twice.
    void TearDown() override {
        Forward(nullptr);
        Run([this] {
            CloseDialog();
        });
        Stop();
        HandleCloseSafe(std::exchange(archive_, nullptr));
        MsCliSetOps(nullptr);
        CharCreateTest::TearDown();
        TearDownLoopback();
    }
    // The game server's reply that name was created: key 1 2 3 4, map 81, a summary of 12
    // bytes 0x5A, each field in 32-bit words of the record.
    static std::string CreatedReply(const std::u16string& name) {
        std::ostringstream out;
        out << "words 391 1 2 3 4";
        // The name is padded with zeros to the record's fixed length, so the fields after it
        // always start at the same word.
        std::u16string units = name;
        units.resize(GC_CHAR_NAME_CHARS, 0);
        // Two units share a word with the first in the low half. "Do" is 0x0044 and 0x006F, which
        // gives 0x006F0044, written in decimal as 7274564.
        for (size_t i = 0; i < units.size(); i += 2)
            out << " " << (units[i] | static_cast<uint32_t>(units[i + 1]) << 16);
        out << " 81 12 0x5A5A5A5A 0x5A5A5A5A 0x5A5A5A5A";
        return out.str();
    }
    // Signs in, joins the game server playing script and opens the screen, which hears the
    // layer's events from then on.
    void Begin(const std::string& script) {
        // A fatal failure only returns from this helper, so callers wrap Begin in the same check
        // to stop their own test.
        ASSERT_NO_FATAL_FAILURE(ServeScriptedGame(script, [] { MsCliRegisterChannel(); }));
        ASSERT_NO_FATAL_FAILURE(PlayAndJoinGame());
        // Forwarding is in place before the screen opens, so the screen misses none of the replies
        // that follow.
        Forward([](const GcEvent& e) { Event(e.msgId, e.data.data(), static_cast<uint32_t>(e.data.size())); });
        Run([this] {
            OpenScreen();
            ReadyToCreate();
        });
    }
    // The click is made inside Run, as the opening of the screen is in Begin.
    void Click(FrameId child, uint32_t notifyId = CTL_BTN_NOTIFY_CLICKED) {
        Run([&] { Clicked(child, notifyId); });
    }

    CharCreateOps m_netOps{};
    MsCliOps m_msOps{};
};

// Goes through refusal, retry, creation and play over real connections, where replies arrive
// later. Each stage therefore waits with Passes before checking the frames.
TEST_F(CharCreateLoopbackTest, ARefusalKeepsEveryChoiceAndTheCreatedCharacterIsPlayedToTheGameFrame) {
    // The first request is refused with code 104 (create again), the second creates.
    const std::string script = "expect " + std::to_string(CLI_MSG_MISSION_CHARACTER) + ";words 394 104;expect " +
                               std::to_string(CLI_MSG_MISSION_CHARACTER) + ";" + CreatedReply(u"Dora Vell");
    ASSERT_NO_FATAL_FAILURE(Begin(script));
    // The count before the click is the baseline, so the later wait looks for growth and not for a
    // fixed number.
    const size_t plays = server_->Count(AUTH_CLI_PLAY_CHARACTER);
    Click(Child(CHARCREATE_CHILD_CREATE));
    ASSERT_TRUE(Passes([this] { return Child(CHARCREATE_CHILD_CREATE_FAILED) != 0; }));
    EXPECT_EQ(GameLogCount("msg " + std::to_string(CLI_MSG_MISSION_CHARACTER)), 1u);
    EXPECT_TRUE(FrameHasClass(Child(CHARCREATE_CHILD_CREATE_FAILED), UiErrorTwoButtonProc));
    // Every choice is kept: the name step with its name, ready to create again.
    EXPECT_EQ(CurrentStep(), 5u);
    EXPECT_EQ(EditText(NameEdit()), u"Dora Vell");
    EXPECT_TRUE(FrameIsEnabled(Child(CHARCREATE_CHILD_NAME)));
    EXPECT_TRUE(FrameIsEnabled(Child(CHARCREATE_CHILD_CREATE)));
    // Drops whatever was raised so far, so the check after the retry sees just the played
    // notification.
    Notified();
    Click(Child(CHARCREATE_CHILD_CREATE_FAILED), 8);
    ASSERT_TRUE(Passes([&] { return server_->Count(AUTH_CLI_PLAY_CHARACTER) > plays; }));
    EXPECT_EQ(GameLogCount("msg " + std::to_string(CLI_MSG_MISSION_CHARACTER)), 2u);
    // The play request reaching the server comes before its answer reaches the game frame, so this
    // needs a wait of its own.
    ASSERT_TRUE(Passes([this] { return !m_world.played.name.empty(); }));
    EXPECT_EQ(Notified(), std::vector<uint32_t>{CHARCREATE_NOTIFY_PLAYED});
    EXPECT_EQ(m_world.played.name, u"Dora Vell");
    EXPECT_EQ(m_world.played.mapId, 81u);
    EXPECT_EQ(m_world.played.summary, std::vector<uint8_t>(12, 0x5A));
    EXPECT_EQ(m_world.played.key, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Child(CHARCREATE_CHILD_WAIT), 0u);
}

}  // namespace

}  // namespace CharCreateTest_cpp
