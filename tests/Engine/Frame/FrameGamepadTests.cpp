#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputGamepad.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTexFile.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "fakes/FakeGrBackEnd.h"
#include "fakes/QuietEvents.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace FrameGamepadTests_cpp {

namespace {

constexpr uint32_t MOD_KEY_1 = 307, MOD_KEY_2 = 308;
constexpr uint32_t BUTTON_ACCEPT = 1, BUTTON_BACK = 2, BUTTON_LEFT = 14, BUTTON_RIGHT = 16;

uint32_t g_now;
uint32_t Now() {
    return g_now;
}

// What the gamepad drove: keys ("d40", "u40"), mouse buttons ("press 1" with the
// double-click flag, "release"), cursor mode, and broadcasts and messages ("70 0 1").
std::vector<std::string> g_frameGamepadLog;
Coord2f g_lastMove{-1, -1};
std::vector<uint32_t> g_moveButtons;  // the virtual button state of every move
// How frames answer FRAME_MSG_GAMEPAD_SNAP, and who was asked ("id flags").
struct SnapAnswer {
    FrameId frame;
    float x, y;  // in the frame's coordinates
    uint32_t stop;
    uintptr_t taken;
};
std::vector<std::pair<FrameId, SnapAnswer>> g_snapAnswers;
std::vector<std::string> g_snapAsked;
Frame* g_pointer;
Frame* g_focus;

void Log(std::string s) {
    g_frameGamepadLog.push_back(std::move(s));
}

// A word and a number, appended: gcc 12 at -O3 takes `"d" + std::to_string(key)` for an
// overlapping copy (-Wrestrict, a false positive).
void Log(const char* head, uint32_t number) {
    std::string s = head;
    s += std::to_string(number);
    Log(std::move(s));
}

const FrGamepadInputOps s_ops = {
    [](uint32_t key) {
        if (!FrGamepadOnModifierKeyDown(key))  // as the keyboard module does
            Log("d", key);
    },
    [](uint32_t key) {
        if (!FrGamepadOnModifierKeyUp(key))
            Log("u", key);
    },
    [](bool on) { Log(on ? "mode on" : "mode off"); },
    [](bool down, Coord2f, uint32_t flags) {
        if (down)
            Log("press ", flags);
        else
            Log("release");
    },
    [](Coord2f point, uint32_t buttons) {
        g_lastMove = point;
        g_moveButtons.push_back(buttons);
    },
    [](Coord2f, Coord2f) {},
    [] { return false; },
    [] { return g_pointer; },
    [] { return uint32_t{60000}; },  // the mouse has been silent long
    [] {},
    nullptr,
    [] { return g_focus; },
};

uintptr_t RecordProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const auto* w = static_cast<const uint32_t*>(data);
    switch (hdr->msgId) {
        case FRAME_MSG_GAMEPAD_CONNECTED:
        case FRAME_MSG_GAMEPAD_DISCONNECTED: Log(std::to_string(hdr->msgId) + " " + std::to_string(w[0])); return 0;
        case FRAME_MSG_GAMEPAD_ACTIVE:
        case FRAME_MSG_GAMEPAD_MODIFIER:
            Log(std::to_string(hdr->msgId) + " " + std::to_string(static_cast<int32_t>(w[0])) + " " +
                std::to_string(w[1]));
            return 0;
        case FRAME_MSG_GAMEPAD_CURSOR:
            Log("71 " + std::to_string(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case FRAME_MSG_GAMEPAD_NAV:
            Log("nav " + std::to_string(hdr->frameId) + " " + std::to_string(w[1]));
            *static_cast<uint32_t*>(result) = 1;
            return 0;
        case FRAME_MSG_GAMEPAD_AXIS:
        case FRAME_MSG_GAMEPAD_ACTION_DOWN:
        case FRAME_MSG_GAMEPAD_ACTION_UP:
            Log(std::to_string(hdr->msgId) + " " + std::to_string(hdr->frameId) + " " + std::to_string(w[1]));
            return FrameGetUserData(hdr->frameId);  // 1 takes it
        case FRAME_MSG_GAMEPAD_FLICK:
            Log("flick " + std::to_string(hdr->frameId));
            *static_cast<uint32_t*>(result) = 1;
            return 0;
        case FRAME_MSG_GAMEPAD_SNAP: {
            auto* r = static_cast<FrameGamepadSnapResult*>(result);
            g_snapAsked.push_back(std::to_string(hdr->frameId) + " " + std::to_string(r->flags));
            for (const auto& [frame, a] : g_snapAnswers)
                if (frame == hdr->frameId) {
                    r->frame = a.frame;
                    r->x = a.x;
                    r->y = a.y;
                    r->stop = a.stop;
                    return a.taken;
                }
            return 0;
        }
        case FRAME_MSG_KEY_DOWN:
        case FRAME_MSG_KEY_UP:
            Log((hdr->msgId == FRAME_MSG_KEY_DOWN ? "key down " : "key up ") + std::to_string(w[0]));
            return 0;
        case FRAME_MSG_MOUSE_WHEEL:
        case FRAME_MSG_MOUSE_HWHEEL: {
            float delta;
            std::memcpy(&delta, &static_cast<const FrameMouseMsg*>(data)->button, sizeof(delta));
            char line[64];
            std::snprintf(line, sizeof(line), "%s %.1f", hdr->msgId == FRAME_MSG_MOUSE_WHEEL ? "wheel" : "hwheel",
                          static_cast<double>(delta));
            Log(line);
            return 0;
        }
        case FRAME_MSG_TOUCH_CANCEL:
        case FRAME_MSG_TOUCH_DOWN:
        case FRAME_MSG_TOUCH_MOVE:
        case FRAME_MSG_TOUCH_UP: {
            const auto* t = static_cast<const FrameTouchMsg*>(data);
            Log("touch " + std::to_string(hdr->msgId) + " " + std::to_string(t->index) + " at " +
                std::to_string(std::lround(t->x)) + " value " + std::to_string(t->value) + " held " +
                std::to_string(t->touchState));
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

class FrameGamepadTest : public ::testing::Test {
protected:
    void SetUp() override {
        EvtOsReset();
        g_now = 1000;
        ExeTimeSetTickSourceForTest(Now);
        FrGamepadReset();
        FrGamepadSetInputOps(&s_ops);
        FrameStartup();
        m_listener = FrameCreate(0, 0, 99, RecordProc, nullptr, nullptr);
        for (uint32_t msg : {FRAME_MSG_GAMEPAD_CONNECTED, FRAME_MSG_GAMEPAD_DISCONNECTED, FRAME_MSG_GAMEPAD_ACTIVE,
                             FRAME_MSG_GAMEPAD_CURSOR, FRAME_MSG_GAMEPAD_MODIFIER})
            FrameRegisterBroadcast(m_listener, msg);
        FrameGamepadEnable();
        FrameGamepadKey keys[GAMEPAD_BUTTON_COUNT] = {};
        for (uint32_t b = 0; b < GAMEPAD_BUTTON_COUNT; ++b)
            keys[b].key = 200 + b;
        keys[5] = {0, 40, 41};  // tap and hold
        keys[9].key = MOD_KEY_1;
        keys[10].key = MOD_KEY_2;
        const uint32_t axes[GAMEPAD_AXIS_COUNT] = {};
        FrameGamepadSetMapping(0, keys, GAMEPAD_BUTTON_COUNT, axes, GAMEPAD_AXIS_COUNT);
        for (uint32_t b = 0; b < GAMEPAD_BUTTON_COUNT; ++b)
            keys[b] = {300 + b, 0, 0};
        FrameGamepadSetMapping(1, keys, GAMEPAD_BUTTON_COUNT, axes, GAMEPAD_AXIS_COUNT);
        const uint32_t modifierKeys[3] = {0, MOD_KEY_1, MOD_KEY_2};
        FrameGamepadSetModifierKeys(modifierKeys, 3);
        g_frameGamepadLog.clear();
        g_pointer = g_focus = nullptr;
        g_lastMove = {-1, -1};
        g_moveButtons.clear();
        g_snapAnswers.clear();
        g_snapAsked.clear();
    }
    void TearDown() override {
        FrameShutdown();
        FrameReleaseIds();
        FrGamepadSetInputOps(nullptr);
        FrGamepadReset();
        ExeTimeSetTickSourceForTest(nullptr);
        EXPECT_EQ(IGrTextureFileGetPendingCount(), 0u);
        EXPECT_TRUE(FileTestDir::WaitIdle());
    }
    static void Press(uint32_t button) {
        FrGamepadOnButtonDown(0, button);
        FrGamepadOnButtonUp(0, button);
    }
    static void Tick(uint32_t ms) {
        g_now += ms;
        FrGamepadTick(ms);
    }
    // Cursor mode on an art of 32 x 32 with its hot spot at the upper-left corner.
    void EnterCursorMode() {
        FrameGamepadSetCursorArt(u"pad-cursor.tga", {32, 32}, {0, 32}, 16);
        FrameGamepadToggleCursor();
        FrGamepadOnAxis(0, 0, 0, 0);  // any gamepad input makes it active
        ASSERT_TRUE(FrGamepadIsCursorMode());
        Tick(16);
        g_frameGamepadLog.clear();
    }
    static FrameId Make(FrameId parent, Coord2f pos, Coord2f size, uint32_t gamepadFlags, int32_t code = 1) {
        FrameId id = FrameCreate(parent, 0, code, RecordProc, nullptr, nullptr);
        FrameSetRect(id, pos, size);
        FrameSetGamepadFlags(id, gamepadFlags, 0);
        return id;
    }
    // The cursor point the last move reported, in frame units.
    static Coord2f Cursor() {
        Coord2f screen = FrameGetScreenSize();
        return Coord2f{g_lastMove.x * screen.x, g_lastMove.y * screen.y};
    }

    FrameId m_listener = 0;
    CLogCapture m_quiet;
};

TEST_F(FrameGamepadTest, NothingHappensWhileSupportIsOff) {
    FrGamepadReset();
    FrGamepadSetInputOps(&s_ops);
    FrameId f = FrameCreate(0, 0, 1, RecordProc, nullptr, nullptr);
    FrameSetGamepadFlags(f, FRAME_GAMEPAD_NAV, 0);
    FrameSetGamepadActive(1, 0);
    FrGamepadOnConnect(0);
    FrGamepadOnButtonDown(0, 6);
    EXPECT_EQ(FrameFromId(f)->gamepad.flags, 0u);
    EXPECT_FALSE(FrameIsGamepadActive());
    EXPECT_EQ(FrameGamepadGetActivePad(), -1);
    EXPECT_TRUE(g_frameGamepadLog.empty());
}

TEST_F(FrameGamepadTest, TapAndHoldAndPlainKeys) {
    struct Case {
        uint32_t button, heldMs;
        std::vector<std::string> atTick, atRelease;
    };
    const Case cases[] = {
        {5, 249, {}, {"d40", "u40"}},  // released before the hold time: the tap key
        {5, 250, {"d41"}, {"u41"}},    // held: the hold key at the tick, its key-up at release
        {6, 300, {}, {"u206"}},        // a plain key goes down at the press
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + " held " + std::to_string(c.heldMs));
        FrGamepadOnButtonDown(0, c.button);
        g_frameGamepadLog.clear();
        Tick(c.heldMs);
        EXPECT_EQ(g_frameGamepadLog, c.atTick);
        g_frameGamepadLog.clear();
        FrGamepadOnButtonUp(0, c.button);
        EXPECT_EQ(g_frameGamepadLog, c.atRelease);
    }
    EXPECT_FATAL(FrGamepadOnButtonDown(0, 21), "button < arrsize(ACTION_MAPPING)");
}

TEST_F(FrameGamepadTest, ModifierLayersAndTheLatch) {
    struct Case {
        uint32_t latch;
        std::vector<uint32_t> presses;  // buttons pressed and released in turn
        std::vector<std::string> broadcasts;
        uint32_t current;
    };
    const Case cases[] = {
        {1, {9, 9}, {"73 1 1", "73 1 0"}, 0},
        {1, {9, 10}, {"73 1 1", "73 1 0", "73 2 1"}, 2},
        {0, {9}, {"73 1 1", "73 1 0"}, 0},  // without the latch the release lets go
    };
    FrameSetGamepadActive(1, 0);
    for (const Case& c : cases) {
        FrameGamepadSetModifierLatch(c.latch);
        FrameGamepadSetModifierLatch(0);  // a clean stack
        FrameGamepadSetModifierLatch(c.latch);
        g_frameGamepadLog.clear();
        for (uint32_t b : c.presses)
            Press(b);
        EXPECT_EQ(g_frameGamepadLog, c.broadcasts);
        EXPECT_TRUE(FrameGamepadIsCurrentModifier(c.current));
    }

    // With modifier 1 latched the d-pad maps through layer 1.
    FrameGamepadSetModifierLatch(0);
    FrameGamepadSetModifierLatch(1);
    FrameId focus = FrameCreate(0, 0, 1, RecordProc, nullptr, nullptr);
    FrameSetGamepadFlags(focus, FRAME_GAMEPAD_NAV, 0);
    g_focus = FrameFromId(focus);
    Press(9);
    g_frameGamepadLog.clear();
    Press(BUTTON_LEFT);  // with a modifier held the d-pad only maps to keys
    EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{"d314", "u314"}));
    Press(9);
    g_frameGamepadLog.clear();
    Press(BUTTON_LEFT);  // no modifier: the focus takes the action, no key
    EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{"nav " + std::to_string(focus) + " 3"}));

    FrameGamepadBinding binding{0, 0, 0, 0};
    EXPECT_TRUE(FrameGamepadFindBinding(41, &binding));
    EXPECT_EQ(binding.button, 5u);
    EXPECT_EQ(binding.slot, 2u);
    EXPECT_TRUE(FrameGamepadFindBinding(314, &binding));
    EXPECT_EQ(binding.modifier, 1u);
    ++binding.slot;
    EXPECT_FALSE(FrameGamepadFindBinding(314, &binding));
    EXPECT_EQ(binding.key, 0u);
    EXPECT_EQ(FrameGamepadGetModifierKey(2), MOD_KEY_2);
    EXPECT_FATAL(FrameGamepadGetModifierKey(0), "modifierIndex > 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    FrameGamepadKey keys[GAMEPAD_BUTTON_COUNT] = {};
    const uint32_t axes[GAMEPAD_AXIS_COUNT] = {};
    EXPECT_FATAL(FrameGamepadSetMapping(3, keys, 21, axes, 6),
                 "modifierIndex >= 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    EXPECT_FATAL(FrameGamepadSetMapping(0, keys, 20, axes, 6), "buttonsCount == GAMEPAD_BUTTON_COUNT");
    EXPECT_FATAL(FrameGamepadSetModifierKeys(axes, 2), "modifierKeyCount == OS_GAMEPAD_MODIFIER_COUNT");
}

TEST_F(FrameGamepadTest, ActivityConnectionsAndDisconnects) {
    FrGamepadOnConnect(1);
    FrGamepadOnButtonDown(0, 6);  // any input makes its pad the active one
    FrGamepadOnButtonUp(0, 6);
    FrGamepadOnButtonDown(1, 6);
    FrGamepadOnDisconnect(0);  // not the active pad any more: only the broadcast
    FrGamepadOnDisconnect(1);
    EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{"13 1", "70 0 1", "d206", "u206", "70 1 1", "d206", "14 0", "14 1",
                                               "70 -1 0"}));
    EXPECT_FALSE(FrameIsGamepadActive());
    EXPECT_EQ(FrameGamepadGetActivePad(), -1);
}

TEST_F(FrameGamepadTest, ListenersHearDeepestFirstUntilOneTakesIt) {
    FrameGamepadKey keys[GAMEPAD_BUTTON_COUNT] = {};
    keys[7].key = 77;
    const uint32_t axes[GAMEPAD_AXIS_COUNT] = {0, 0, 12, 0, 0, 0};  // the left trigger is action 12
    FrameGamepadSetMapping(0, keys, GAMEPAD_BUTTON_COUNT, axes, GAMEPAD_AXIS_COUNT);
    FrameId a = Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_AXIS | FRAME_GAMEPAD_ACTIONS, 1);
    FrameId b = Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_AXIS | FRAME_GAMEPAD_ACTIONS, 2);
    FrameId c = Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_ACTIONS, 3);
    FrameSetDepth(c, 5);
    for (FrameId f : {a, b, c})
        FrameGamepadAddListener(f);
    FrameGamepadAddListener(a);  // again: to the end of the list
    FrameSetGamepadActive(1, 0);
    g_frameGamepadLog.clear();
    FrGamepadOnAxis(0, 2, 0.5f, 0);
    FrGamepadOnAxis(0, 3, 0.5f, 0);  // no action: nobody hears it
    FrameSetUserData(b, 1);
    FrGamepadOnButtonDown(0, 7);  // b takes the press: no key
    FrameSetUserData(b, 0);
    FrGamepadOnButtonUp(0, 7);
    auto line = [](uint32_t msg, FrameId f, uint32_t v) {
        return std::to_string(msg) + " " + std::to_string(f) + " " + std::to_string(v);
    };
    EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{line(16, b, 12), line(16, a, 12), line(17, c, 7), line(17, b, 7),
                                               line(18, c, 7), line(18, b, 7), line(18, a, 7)}));
    FrameId modal = FrameCreate(0, FRAME_STYLE_MODAL, 4, RecordProc, nullptr, nullptr);
    g_frameGamepadLog.clear();
    FrGamepadOnAxis(0, 2, 0.5f, 0);  // listeners outside the modal frame hear nothing
    EXPECT_TRUE(g_frameGamepadLog.empty());
    FrameDestroy(modal);
}

TEST_F(FrameGamepadTest, AcceptIsTheVirtualLeftButtonWithDoubleClicks) {
    EnterCursorMode();
    struct Step {
        uint32_t afterMs;
        std::string press;
    };
    const Step steps[] = {
        {0, "press 0"},
        {399, "press 1"},  // within 400 ms: a double click
        {100, "press 0"},  // the parity reset: not a third
        {400, "press 0"},  // too late for a double click
    };
    for (const Step& s : steps) {
        Tick(s.afterMs);
        g_frameGamepadLog.clear();
        Press(BUTTON_ACCEPT);
        EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{s.press, "release"}));
    }
}

TEST_F(FrameGamepadTest, CursorSpeedFollowsTheStickCubed) {
    FrameGamepadSetDeadzones(0.05f, 0.05f);
    EnterCursorMode();
    const float full = std::pow((0.5f - 0.05f) / 0.95f, 3.0f) * 2;  // units per ms at speed 2
    struct Case {
        float acceleration;  // per second
        float firstPerMs, secondPerMs;
    };
    const Case cases[] = {
        {0, full, full},
        {1, 0.01f, 0.02f},  // the speed grows by 10 ms x 1 / 1000 per tick
    };
    for (const Case& c : cases) {
        FrameGamepadSetCursorSpeed(2, c.acceleration);
        FrGamepadOnAxis(0, 0, 0, 0);
        FrameGamepadSetCursorPos({100, 100});
        Tick(10);
        EXPECT_FLOAT_EQ(Cursor().x, 100);
        FrGamepadOnAxis(0, 0, 0.5f, 0);
        Tick(10);
        EXPECT_NEAR(Cursor().x, 100 + c.firstPerMs * 10, 1e-3);
        EXPECT_NEAR(Cursor().y, 100, 1e-3);
        Tick(10);
        EXPECT_NEAR(Cursor().x, 100 + (c.firstPerMs + c.secondPerMs) * 10, 1e-3);
    }
    FrGamepadOnAxis(0, 0, 0.04f, 0);  // inside the dead zone: no move
    g_lastMove = {-1, -1};
    Tick(10);
    EXPECT_EQ(g_lastMove.x, -1);
}

TEST_F(FrameGamepadTest, FlicksAndTheSnapsTheyRequest) {
    FrameGamepadSetFlickParams(0.8f, 0.3f, 1e9f);
    EnterCursorMode();
    FrameId flickable = Make(0, {0, 0}, {400, 400}, FRAME_GAMEPAD_FLICK, 1);
    FrameId other = Make(0, {500, 300}, {100, 100}, FRAME_GAMEPAD_SNAP, 2);
    FrameLayoutPass();
    struct Case {
        const char* name;
        std::vector<float> stick;  // left stick x, one tick of 100 ms each
        bool pointerMovesToOther;
        std::vector<std::string> log;
    };
    const std::string flick = "flick " + std::to_string(flickable);
    const Case cases[] = {
        {"quick", {0.9f, 0.9f, 0}, false, {flick}},
        {"slow", {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0}, false, {}},
        {"onto another frame", {0.9f, 0.9f, 0}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_pointer = FrameFromId(flickable);
        Tick(100);  // at rest
        g_frameGamepadLog.clear();
        g_lastMove = {-1, -1};
        for (size_t i = 0; i < c.stick.size(); ++i) {
            if (c.pointerMovesToOther && i + 1 == c.stick.size())
                g_pointer = FrameFromId(other);
            FrGamepadOnAxis(0, 0, c.stick[i], 0);
            Tick(100);
        }
        EXPECT_EQ(g_frameGamepadLog, c.log);
        if (c.pointerMovesToOther) {  // the snap put the cursor on the other frame's centre
            Tick(0);
            EXPECT_FLOAT_EQ(Cursor().x, 550);
            EXPECT_FLOAT_EQ(Cursor().y, 350);
        }
    }
}

TEST_F(FrameGamepadTest, DirectionalMovesSkipCandidatesOverlappingTooMuch) {
    EnterCursorMode();
    FrameId scope = Make(0, {0, 0}, {1024, 768}, 0, 1);
    FrameGamepadAddCursorUser(scope);
    FrameId current = Make(scope, {100, 100}, {100, 100}, FRAME_GAMEPAD_CANDIDATE, 1);
    struct Case {
        float candidateX0;  // the overlay spans 32 units: 8.5 % is 2.72
        bool chosen;
    };
    const Case cases[] = {{198, true}, {197, false}, {260, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidateX0);
        FrameId candidate = Make(scope, {c.candidateX0, 100}, {100, 100}, FRAME_GAMEPAD_CANDIDATE, 2);
        FrameLayoutPass();
        g_pointer = FrameFromId(current);
        FrameGamepadSetCursorPos({150, 150});
        Tick(0);
        Press(BUTTON_RIGHT);
        Tick(0);
        EXPECT_FLOAT_EQ(Cursor().x, c.chosen ? c.candidateX0 + 50 : 150);
        FrameDestroy(candidate);
    }
    // To the left nothing qualifies: the move is still taken (a scope exists), no key.
    g_frameGamepadLog.clear();
    Press(BUTTON_LEFT);
    EXPECT_TRUE(g_frameGamepadLog.empty());
}

TEST_F(FrameGamepadTest, ADestroyedModalFrameRestoresTheTarget) {
    EnterCursorMode();
    FrameId target = Make(0, {100, 100}, {100, 100}, FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_NAV, 1);
    FrameLayoutPass();
    FrameGamepadSetCursorPos({150, 150});
    Tick(16);  // the circle hit test makes it the target
    g_frameGamepadLog.clear();
    Press(BUTTON_BACK);
    const std::string nav = "nav " + std::to_string(target) + " 2";
    EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{nav}));
    // Created modal, or made a modal scope afterwards (twice is once).
    for (const bool created : {true, false}) {
        SCOPED_TRACE(created);
        FrameId modal = FrameCreate(0, created ? FRAME_STYLE_MODAL : 0, 2, RecordProc, nullptr, nullptr);
        if (!created) {
            g_frameGamepadLog.clear();
            Press(BUTTON_BACK);
            EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{nav})) << "a plain frame leaves the target";
            FrameGamepadSetModal(modal);
            FrameGamepadSetModal(modal);
        }
        g_frameGamepadLog.clear();
        Press(BUTTON_BACK);  // no target while the modal frame is open: the key goes out
        EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{"d202", "u202"}));
        FrameDestroy(modal);
        g_frameGamepadLog.clear();
        Press(BUTTON_BACK);
        EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{nav}));
    }
}

TEST_F(FrameGamepadTest, CursorModeFollowsUsersToggleAndTheMouse) {
    FrameGamepadSetCursorArt(u"pad-cursor.tga", {32, 32}, {0, 32}, 16);
    // The mouse cursor's image shows inside the overlay while there is one.
    FrameId overlay = FrameGetChild(0, 0);
    ASSERT_NE(overlay, 0u);
    EXPECT_TRUE(FrameTestStyles(overlay, FRAME_STYLE_OVERLAY));
    FrameId inner = FrameGetChild(overlay, 0);
    EXPECT_FALSE(FrameIsShown(inner));
    EXPECT_EQ(FrMouseFlagsOf(FrameFromId(overlay)) | FrMouseFlagsOf(FrameFromId(inner)), 0u);
    HGrTexture images[2] = {GrTextureCreateFromFile(u"mouse-cursor.tga", 0x44),
                            GrTextureCreateFromFile(u"fixed-cursor.tga", 0x30)};
    FrGamepadSetCursorImage(images[0]);
    FrGamepadSetCursorImage(images[0]);  // later images are copied into the first one's clone
    FrGamepadSetCursorImage(images[1]);  // one that cannot be written to is cloned anew
    FrGamepadSetCursorImage(images[0]);
    EXPECT_TRUE(FrameIsShown(inner));
    FrGamepadSetCursorImage(nullptr);
    EXPECT_FALSE(FrameIsShown(inner));
    for (HGrTexture image : images)
        HandleClose(image);
    FrameId user = Make(0, {0, 0}, {200, 200}, 0, 1);
    FrameId first = Make(user, {50, 20}, {20, 20}, FRAME_GAMEPAD_TARGET, 1);
    FrameId nearer = Make(user, {10, 150}, {20, 20}, FRAME_GAMEPAD_TARGET, 2);
    FrameLayoutPass();
    FrGamepadOnAxis(0, 0, 0, 0);
    EXPECT_FALSE(FrGamepadIsCursorMode());  // no user and no toggle
    FrameGamepadAddCursorUser(user);  // the target nearest the upper-left corner, cursor on the user
    EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{"70 0 1", "mode on", "71 1"}));
    Tick(0);
    EXPECT_FLOAT_EQ(Cursor().x, 100);
    EXPECT_FLOAT_EQ(Cursor().y, 100);
    (void)first;
    (void)nearer;
    g_frameGamepadLog.clear();
    FrGamepadOnMouseInput();
    EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{"mode off", "71 0"}));
    FrameGamepadRemoveCursorUser(user);
    FrameGamepadToggleCursor();
    FrGamepadOnAxis(0, 0, 0, 0);
    EXPECT_TRUE(FrGamepadIsCursorMode());
    EXPECT_FLOAT_EQ(FrameGamepadGetCursorRadius(), 16);
    g_frameGamepadLog.clear();
    FrameGamepadSetCursorArt(nullptr, {0, 0}, {0, 0}, 0);  // no art, no cursor
    EXPECT_EQ(g_frameGamepadLog, (std::vector<std::string>{"mode off", "71 0"}));
}

TEST_F(FrameGamepadTest, ACursorJumpWhileAcceptIsHeldIsRepostedAfterTheRelease) {
    EnterCursorMode();
    struct Case {
        bool jumpWhileHeld;
        std::vector<uint32_t> moveButtons;  // of the moves while held, then after the release
    };
    // The jump reaches the mouse module as a drag; after the release the same point comes
    // again with no button, so that hover is worked out afresh.
    const Case cases[] = {{true, {1, 0}}, {false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jumpWhileHeld);
        FrameGamepadSetCursorPos({100, 100});
        Tick(0);
        g_moveButtons.clear();
        FrGamepadOnButtonDown(0, BUTTON_ACCEPT);
        if (c.jumpWhileHeld)
            FrameGamepadSetCursorPos({200, 200});
        Tick(0);
        FrGamepadOnButtonUp(0, BUTTON_ACCEPT);
        Tick(0);
        EXPECT_EQ(g_moveButtons, c.moveButtons);
        EXPECT_FLOAT_EQ(Cursor().x, c.jumpWhileHeld ? 200 : 100);
    }
}

TEST_F(FrameGamepadTest, ASnapWaitsForTheFrameToBeLaidOut) {
    EnterCursorMode();
    FrameGamepadSetCursorPos({500, 500});
    Tick(0);
    FrameId user = Make(0, {100, 100}, {100, 100}, FRAME_GAMEPAD_TARGET, 1);
    FrameGamepadAddCursorUser(user);  // a target: snapped to, once it has a place
    Tick(0);
    EXPECT_FLOAT_EQ(Cursor().x, 500);
    FrameLayoutPass();
    Tick(0);
    EXPECT_FLOAT_EQ(Cursor().x, 150);
    EXPECT_FLOAT_EQ(Cursor().y, 150);

    // Laid out afresh (a new screen size), the target takes the cursor back...
    FrameGamepadSetCursorPos({110, 110});
    Tick(0);
    FrRectRelayoutAll();
    FrameLayoutPass();
    Tick(0);
    EXPECT_FLOAT_EQ(Cursor().x, 150);

    // ...unless another frame waits for its layout: that one wins.
    FrameId waiting = Make(0, {300, 300}, {100, 100}, FRAME_GAMEPAD_TARGET, 2);
    FrameGamepadAddCursorUser(waiting);
    FrameGamepadSetCursorPos({110, 110});
    FrRectRelayoutAll();
    FrameLayoutPass();
    Tick(0);
    EXPECT_FLOAT_EQ(Cursor().x, 350);

    // A waiting frame that is destroyed is forgotten: the target snaps again.
    FrameGamepadSetCursorPos({110, 110});
    Tick(0);
    FrameId doomed = Make(0, {600, 300}, {100, 100}, FRAME_GAMEPAD_TARGET, 3);
    FrameGamepadAddCursorUser(doomed);
    FrameDestroy(doomed);
    Tick(0);  // the frame under the cursor is the target again
    FrRectRelayoutAll();
    FrameLayoutPass();
    Tick(0);
    EXPECT_FLOAT_EQ(Cursor().x, 150);
}

TEST_F(FrameGamepadTest, ASnapOutsideTheClipAsksTheAncestors) {
    EnterCursorMode();
    // A scrolled frame clips its children to itself: (100, 100, 300, 300). The child's centre
    // (310, 200) lies outside; a sibling and a grandchild sit inside.
    FrameId scroller = Make(0, {100, 100}, {200, 200}, 0, 1);
    FrameSetScrollOffset(scroller, {0, 0});
    FrameId child = Make(scroller, {160, 50}, {100, 100}, FRAME_GAMEPAD_TARGET, 1);
    FrameId sibling = Make(scroller, {10, 10}, {40, 40}, 0, 2);
    FrameId grandchild = Make(child, {5, 5}, {20, 20}, 0, 1);
    FrameLayoutPass();
    enum { SCROLLER, CHILD, SIBLING, GRANDCHILD, NONE };
    const FrameId ids[] = {scroller, child, sibling, grandchild, 0};
    struct Answer {
        int who, names;
        float x, y;
        uint32_t stop;
        uintptr_t taken;
    };
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        std::vector<int> asked;  // in order; the ancestors with flags 1
        Coord2f cursor;
    };
    constexpr float NO = 100000;
    const Case cases[] = {
        {"nobody answers: clamped into the clip", {}, {CHILD, SCROLLER}, {300, 200}},
        {"the parent's point", {{SCROLLER, NONE, 20, 30, 0, 0}}, {CHILD, SCROLLER}, {120, 130}},
        {"the parent takes it without a point: its centre", {{SCROLLER, NONE, NO, NO, 0, 1}}, {CHILD, SCROLLER},
         {200, 200}},
        {"the parent names a frame outside the child: resolved there", {{SCROLLER, SIBLING, NO, NO, 0, 0}},
         {CHILD, SCROLLER, SIBLING}, {130, 130}},
        {"the parent names the child: its own centre", {{SCROLLER, CHILD, NO, NO, 0, 0}}, {CHILD, SCROLLER},
         {200, 200}},
        {"the child's own point inside the clip", {{CHILD, NONE, 10, 10, 0, 1}}, {CHILD}, {270, 160}},
        {"the child names its child, inside the clip", {{CHILD, GRANDCHILD, NO, NO, 0, 0}}, {CHILD, GRANDCHILD},
         {275, 165}},
        {"the child says stop: no snap", {{CHILD, NONE, NO, NO, 1, 1}}, {CHILD}, {500, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameGamepadSetCursorPos({500, 500});
        Tick(0);
        g_snapAnswers.clear();
        for (const Answer& a : c.answers)
            g_snapAnswers.push_back({ids[a.who], SnapAnswer{ids[a.names], a.x, a.y, a.stop, a.taken}});
        g_snapAsked.clear();
        FrameGamepadAddCursorUser(child);
        std::vector<std::string> asked;
        for (int who : c.asked)
            asked.push_back(std::to_string(ids[who]) + (who == SCROLLER ? " 1" : " 0"));
        EXPECT_EQ(g_snapAsked, asked);
        Tick(0);
        EXPECT_FLOAT_EQ(Cursor().x, c.cursor.x);
        EXPECT_FLOAT_EQ(Cursor().y, c.cursor.y);
        FrameGamepadRemoveCursorUser(child);
    }
}

TEST_F(FrameGamepadTest, ANewCursorUserTargetsItsFirstTarget) {
    EnterCursorMode();
    struct Child {
        int parent;  // -1: the user; else an earlier child
        Coord2f pos, size;
        bool target;
    };
    struct Case {
        const char* name;
        bool userIsTarget;
        std::vector<Child> children;
        int chosen;  // -1: the user itself; -2: none
    };
    const Case cases[] = {
        {"nearest the upper-left corner", false, {{-1, {50, 20}, {20, 20}, true}, {-1, {10, 150}, {20, 20}, true}}, 1},
        {"equal distances: the first", false, {{-1, {10, 100}, {20, 20}, true}, {-1, {10, 100}, {20, 20}, true}}, 0},
        {"through frames that are not targets", false,
         {{-1, {0, 0}, {500, 768}, false}, {0, {0, 600}, {20, 20}, true}, {-1, {0, 300}, {20, 20}, true}}, 1},
        {"not inside targets", false,
         {{-1, {0, 0}, {500, 768}, true}, {0, {0, 700}, {20, 20}, true}, {-1, {0, 300}, {20, 20}, true}}, 2},
        {"the user is a target itself", true, {{-1, {0, 700}, {20, 20}, true}}, -1},
        {"no target: nothing changes", false, {{-1, {0, 700}, {20, 20}, false}}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId user = Make(0, {0, 0}, {1024, 768}, c.userIsTarget ? FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_NAV : 0, 1);
        std::vector<FrameId> made;
        for (const Child& ch : c.children)
            made.push_back(Make(ch.parent < 0 ? user : made[static_cast<size_t>(ch.parent)], ch.pos, ch.size,
                                ch.target ? FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_NAV : 0));
        FrameLayoutPass();
        FrameGamepadSetCursorPos({900, 700});
        Tick(0);
        FrameGamepadAddCursorUser(user);
        g_frameGamepadLog.clear();
        Press(BUTTON_BACK);  // goes to the target
        FrameId chosen = c.chosen == -1 ? user : c.chosen >= 0 ? made[static_cast<size_t>(c.chosen)] : 0;
        const std::vector<std::string> expected =
            chosen ? std::vector<std::string>{"nav " + std::to_string(chosen) + " 2"}
                   : std::vector<std::string>{"d202", "u202"};  // no target: the button's key
        EXPECT_EQ(g_frameGamepadLog, expected);
        Tick(0);  // the cursor sits on the user's centre, or stays
        EXPECT_FLOAT_EQ(Cursor().x, chosen ? 512 : 900);
        FrameDestroy(user);
    }
}

// ---- Pads and touches through an event context ----------------------------------------------
// The pad comes from the fake provider library through the pad layer; touches come from an
// input source; the event context's passes translate both into events that the frame system's
// own handlers deliver.

using FakePadSetProc = void (*)(uint32_t, const OsGamepadRawState*, uint32_t);
constexpr uint32_t PAD_UNPLUGGED = 1167;  // what the provider answers for a missing pad

std::deque<OsInputEvent> g_windowRecords, g_sourceRecords;
HGrDevice g_device;
FrameId g_padFrame;

bool NoPump(bool* quit) {
    *quit = false;
    return false;
}
bool NextWindowRecord(OsInputEvent* record) {
    if (g_windowRecords.empty())
        return false;
    *record = g_windowRecords.front();
    g_windowRecords.pop_front();
    return true;
}
void PostSourceRecords(OsInputPostProc post, void* data) {
    for (; !g_sourceRecords.empty(); g_sourceRecords.pop_front())
        post(data, g_sourceRecords.front());
}
bool FrameGamepadNoCapture() {
    return false;
}
void FrameGamepadNoRelease() {}
bool FrameGamepadNoKey(uint32_t) {
    return false;
}
const EvtOsOps s_padOs = {NoPump, NextWindowRecord, OsInputGamepadRead, PostSourceRecords, FrameGamepadNoCapture, FrameGamepadNoRelease, FrameGamepadNoKey};

void OnContextQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

// The frame system with gamepad support, and one frame over the left half of the screen that
// holds the keyboard focus, takes navigation, wheels and touches, and hears of pads coming
// and going.
void OnContextStart(const EvtMsgHdr*, const void*) {
    FrameStartup(g_device);
    EvtRegisterHandler(EVENT_QUIT, OnContextQuit, 0);
    FrameGamepadEnable();
    FrameGamepadKey keys[GAMEPAD_BUTTON_COUNT] = {};
    keys[3].key = 60;       // X
    keys[4] = {0, 61, 62};  // Y: tap and hold
    const uint32_t axes[GAMEPAD_AXIS_COUNT] = {};
    FrameGamepadSetMapping(0, keys, GAMEPAD_BUTTON_COUNT, axes, GAMEPAD_AXIS_COUNT);
    Coord2f screen = FrameGetScreenSize();
    g_padFrame = FrameCreate(0, 0, 1, RecordProc, nullptr, nullptr);
    FrameSetRect(g_padFrame, {0, 0}, {screen.x / 2, screen.y});
    FrameSetGamepadFlags(g_padFrame, FRAME_GAMEPAD_NAV, 0);
    FrameSetMouseFlags(g_padFrame, FRAME_MOUSE_WHEEL | FRAME_MOUSE_HWHEEL, 0);
    FrameSetTouchFlags(g_padFrame, FRAME_TOUCH_INPUT, 0);
    FrameSetFocus(g_padFrame);
    for (uint32_t msg : {FRAME_MSG_GAMEPAD_CONNECTED, FRAME_MSG_GAMEPAD_DISCONNECTED})
        FrameRegisterBroadcast(g_padFrame, msg);
}

class FramePadAndTouchEventsTest : public ::testing::Test {
protected:
    static constexpr int32_t WIDTH = 1024, HEIGHT = 768;  // client pixels

    void SetUp() override {
        QuietEventsInstall();
        EvtOsSetOps(&s_padOs);
        EvtOsReset();
        g_now = 1000;
        ExeTimeSetTickSourceForTest(Now);
        FrGamepadReset();
        static const char* const kProviders[] = {KS_FAKE_PAD_PATH};
        OsInputGamepadUnload();
        OsInputGamepadSetProviders(kProviders, 1);
        OsInputGamepadLoad();
        m_provider = dlopen(KS_FAKE_PAD_PATH, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_TRUE(m_provider);
        m_setPad = reinterpret_cast<FakePadSetProc>(dlsym(m_provider, "KsPadFakeSet"));
        ASSERT_TRUE(m_setPad);
        GrDevShutdown();
        g_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(g_device);
        g_windowRecords.assign(1, OsInputEvent{OS_INPUT_EVENT_SIZE, WIDTH, HEIGHT, 0, 0, nullptr});
        g_sourceRecords.clear();
        EvtCreateContext(OnContextStart, 0, nullptr, nullptr);
        Pass();
        ASSERT_TRUE(FrameIsValid(g_padFrame));
        g_frameGamepadLog.clear();
    }
    void TearDown() override {
        EvtRequestQuit();
        for (int i = 0; i < 3; ++i)
            Pass();
        EvtShutdown();
        if (m_setPad) {
            const OsGamepadRawState rest{};
            m_setPad(0, &rest, PAD_UNPLUGGED);
        }
        if (m_provider)
            dlclose(m_provider);
        OsInputGamepadUnload();
        OsInputGamepadSetProviders(nullptr, 0);
        HandleCloseSafe(g_device);
        g_device = nullptr;
        GrDevShutdown();
        FrGamepadReset();
        EvtOsReset();
        EvtOsSetOps(nullptr);
        QuietEventsRemove();
        ExeTimeSetTickSourceForTest(nullptr);
        EXPECT_TRUE(FileTestDir::WaitIdle());
    }
    // One pass of the context, 16 ms after the last.
    static void Pass() {
        g_now += 16;
        EvtSchedulerIdle(g_now, 1);
    }
    // Pad 0 as the provider reports it from now on.
    void SetPad(uint16_t buttons, int16_t rightX = 0, int16_t rightY = 0, uint32_t result = 0) {
        OsGamepadRawState raw{};
        raw.buttons = buttons;
        raw.thumbRX = rightX;
        raw.thumbRY = rightY;
        m_setPad(0, &raw, result);
    }
    // The log of one pass.
    static std::vector<std::string> PassLog() {
        g_frameGamepadLog.clear();
        Pass();
        return g_frameGamepadLog;
    }

    CFakeGrBackEnd m_backEnd;
    CLogCapture m_quiet;
    void* m_provider = nullptr;
    FakePadSetProc m_setPad = nullptr;
};

TEST_F(FramePadAndTouchEventsTest, PadButtonsReachTheFocusAsNavigationAndKeys) {
    using Log = std::vector<std::string>;
    const std::string nav = "nav " + std::to_string(g_padFrame) + " 1";
    SetPad(0);
    EXPECT_EQ(PassLog(), Log{"13 0"});
    SetPad(OS_PAD_RAW_A);  // accept: taken by the focus, so no key and nothing at the release
    EXPECT_EQ(PassLog(), Log{nav});
    SetPad(0);
    EXPECT_EQ(PassLog(), Log{});
    SetPad(OS_PAD_RAW_X);
    EXPECT_EQ(PassLog(), Log{"key down 60"});
    SetPad(0);
    EXPECT_EQ(PassLog(), Log{"key up 60"});

    // Y's hold time runs on the render ticks: 16 ms a pass.
    struct Case {
        uint32_t heldPasses;
        Log whileHeld, atRelease;
    };
    const Case cases[] = {
        {15, {}, {"key down 61", "key up 61"}},  // 240 ms: the tap key
        {16, {"key down 62"}, {"key up 62"}},    // 256 ms: the hold key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heldPasses);
        SetPad(OS_PAD_RAW_Y);
        g_frameGamepadLog.clear();
        for (uint32_t i = 0; i < c.heldPasses; ++i)
            Pass();
        EXPECT_EQ(g_frameGamepadLog, c.whileHeld);
        SetPad(0);
        EXPECT_EQ(PassLog(), c.atRelease);
    }

    SetPad(0, 0, 0, PAD_UNPLUGGED);
    EXPECT_EQ(PassLog(), Log{"14 0"});
    EXPECT_FALSE(FrameIsGamepadActive());
}

TEST_F(FramePadAndTouchEventsTest, TheRightStickScrollsWhatIsUnderTheGamepadCursor) {
    FrameGamepadSetCursorArt(u"pad-cursor.tga", {32, 32}, {0, 32}, 16);
    FrameGamepadToggleCursor();
    FrameSetGamepadActive(1, 0);
    ASSERT_TRUE(FrGamepadIsCursorMode());
    FrameGamepadSetCursorPos({200, 200});
    SetPad(0);
    Pass();
    struct Case {
        int16_t x, y;  // the right stick's raw reading
        std::vector<std::string> perPass;
    };
    const Case cases[] = {
        {32767, 32767, {"wheel 13.6", "hwheel 13.6"}},  // 0.707 x 16 ms x 1.2 a pass each way
        {-32768, -32768, {"wheel -13.6", "hwheel -13.6"}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        SetPad(0, c.x, c.y);
        EXPECT_EQ(PassLog(), c.perPass);
        EXPECT_EQ(PassLog(), c.perPass);  // a held stick goes on scrolling
    }
    // Outside cursor mode the right stick does not scroll.
    FrameGamepadToggleCursor();
    ASSERT_FALSE(FrGamepadIsCursorMode());
    SetPad(0, 0, 32767);
    EXPECT_EQ(PassLog(), std::vector<std::string>{});
}

TEST_F(FramePadAndTouchEventsTest, TouchesFromAnInputSourceReachTheFrameTheyWentDownOn) {
    // Pixels from the client's top-left; the frame holds the left half of the screen.
    const float unitsPerPixel = FrameGetScreenSize().x / WIDTH;
    auto seen = [&](uint32_t msg, uint32_t index, int32_t px, uint32_t value, uint32_t held) {
        return "touch " + std::to_string(msg) + " " + std::to_string(index) + " at " +
               std::to_string(std::lround(px * unitsPerPixel)) + " value " + std::to_string(value) + " held " +
               std::to_string(held);
    };
    struct Step {
        uint32_t type, index;
        int32_t px;
        std::vector<std::string> log;
    };
    Pass();  // touches hit what was drawn
    const Step steps[] = {
        {OS_INPUT_EVENT_TOUCH_DOWN, 1, 100, {seen(FRAME_MSG_TOUCH_DOWN, 1, 100, 1, 0x2)}},
        {OS_INPUT_EVENT_TOUCH_DOWN, 2, 150, {}},  // the frame holds one touch already
        {OS_INPUT_EVENT_TOUCH_MOVE, 1, 900, {seen(FRAME_MSG_TOUCH_MOVE, 1, 900, 0, 0x2)}},  // off the frame
        {OS_INPUT_EVENT_TOUCH_MOVE, 1, 120, {seen(FRAME_MSG_TOUCH_MOVE, 1, 120, 1, 0x2)}},
        {OS_INPUT_EVENT_TOUCH_UP, 1, 130, {seen(FRAME_MSG_TOUCH_UP, 1, 130, 0, 0)}},
        {OS_INPUT_EVENT_TOUCH_DOWN, 3, 100, {seen(FRAME_MSG_TOUCH_DOWN, 3, 100, 1, 0x8)}},
        // A cancel ends every touch down: 2 was never taken, 3 goes up.
        {OS_INPUT_EVENT_TOUCH_CANCEL, 0, 140, {seen(FRAME_MSG_TOUCH_UP, 3, 140, 0, 0)}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.type) + " " + std::to_string(s.index));
        g_sourceRecords.push_back(OsInputEvent{s.type, s.px, HEIGHT / 2, s.index, 0, nullptr});
        EXPECT_EQ(PassLog(), s.log);
    }
    EXPECT_EQ(FrameFromId(g_padFrame)->touch.state, 0u);
}

}  // namespace

}  // namespace FrameGamepadTests_cpp
