/*
 * Feeds hand-made window messages through the input module and checks the events, the queue and
 * the calls that come out. Some tests translate a single message and look at the event; others
 * queue messages, compact the queue and read it back. The module keeps its queue, posted quit,
 * held buttons and window operations between calls, so the fixture resets it around each test.
 * Window calls and input providers are replaced by fakes that write to file-level records, which a
 * test clears before it counts on them.
 */
#include "Base/Os/OsInput.h"

#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <vector>

namespace OsInputTest_cpp {

namespace {

// The reset before a test covers state left by code outside this fixture. TearDown takes the
// window operations out again, so the fakes one test installs are not called in the next.
class OsInputTest : public ::testing::Test {
protected:
    void SetUp() override { OsInputReset(); }
    void TearDown() override {
        OsInputSetWindowOps(nullptr);
        OsInputReset();
    }
};

// The event is worth reading only when produced comes back true; for a message that gives nothing,
// its fields are not to be relied on.
OsInputEvent Translate(const OsInputMsg& msg, bool* produced) {
    OsInputEvent event;
    *produced = OsInputTranslate(msg, &event);
    return event;
}

// Key positions are the system's numbering (X key code - 8): the keys' places on the
// keyboard, whatever the layout calls them.
TEST_F(OsInputTest, KeyPositionsGiveTheUsLayoutKeyCodes) {
    // Position 30 is X key code 38, the A key, and must give 65, the letter's ASCII code. Keys
    // that are missing from the table still produce an event: Pause and position 125 both give
    // 116.
    struct Case {
        uint32_t position;
        uint32_t key;
        const char* what;
    } cases[] = {
        {26, 10, "right of P"},         {72, 103, "numeric 8 (Num Lock off or on)"},
        {103, 31, "arrow Up"},          {99, 16, "Print Screen"},
        {62, 35, "F4"},                 {30, 65, "A"},
        {11, 48, "0"},                  {96, 105, "numeric Enter"},
        {98, 93, "numeric /"},          {53, 15, "/"},
        {100, 114, "right Alt"},        {97, 115, "right Ctrl"},
        {56, 0, "left Alt"},            {54, 2, "right Shift"},
        {69, 11, "Num Lock"},           {119, 116, "Pause has no entry"},
        {83, 92, "numeric ."},          {111, 19, "Delete"},
        {55, 94, "numeric *"},          {76, 100, "numeric 5 is Clear"},
        {82, 95, "numeric 0"},          {110, 25, "Insert"},
        {41, 17, "grave accent"},       {15, 22, "Tab"},
        {88, 43, "F12"},                {125, 116, "a key without a scan code"},
    };
    for (const Case& c : cases) {
        bool produced;
        // The flags after the position are press, Alt held and repeat, in that order.
        OsInputEvent e = Translate(OsInputKeyMessage(1, c.position, true, false, false), &produced);
        ASSERT_TRUE(produced) << c.what;
        EXPECT_EQ(e.type, OS_INPUT_EVENT_KEY_DOWN) << c.what;
        EXPECT_EQ(e.value, c.key) << c.what;
    }
}

TEST_F(OsInputTest, SystemKeepsAltF4AndAltEnter) {
    // Only the press is withheld, and only with Alt down: position 62 gives nothing with Alt, but
    // an event without it. Where produced is false the type is a filler and is not compared.
    struct Case {
        uint32_t position;
        bool alt;
        bool press;
        bool produced;
        uint32_t type;
    } cases[] = {
        {62, true, true, false, 0},                        // Alt+F4
        {28, true, true, false, 0},                        // Alt+Enter
        {62, false, true, true, OS_INPUT_EVENT_KEY_DOWN},  // F4 alone
        {62, true, false, true, OS_INPUT_EVENT_KEY_UP},    // its release still arrives
        {32, true, true, true, OS_INPUT_EVENT_KEY_DOWN},   // Alt+D
    };
    for (const Case& c : cases) {
        bool produced;
        OsInputEvent e = Translate(OsInputKeyMessage(1, c.position, c.press, c.alt, false), &produced);
        EXPECT_EQ(produced, c.produced) << c.position;
        if (c.produced) {
            EXPECT_EQ(e.type, c.type);
        }
    }
    // A key the input method is processing gives nothing.
    bool produced;
    // The parameter holds repeat count 1 and scan code 0x1E, which is 30, the position that gives
    // A above. The process-key code in the virtual key's place is what silences the message.
    Translate(OsInputMsg{1, OS_MSG_KEYDOWN, OS_VK_PROCESSKEY, 0x1E0001, 0}, &produced);
    EXPECT_FALSE(produced);
}

TEST_F(OsInputTest, RepeatFlagAndCharacters) {
    bool produced;
    EXPECT_EQ(Translate(OsInputKeyMessage(1, 30, true, false, true), &produced).flag, 1u);
    EXPECT_EQ(Translate(OsInputKeyMessage(1, 30, true, false, false), &produced).flag, 0u);
    // 31 and 32 sit on both sides of the lower limit, and 127 is the one control code above it.
    // The é shows that a character beyond ASCII passes with its value unchanged.
    struct Case {
        uintptr_t ch;
        bool produced;
    } cases[] = {{31, false}, {127, false}, {32, true}, {u'é', true}, {13, false}};
    for (const Case& c : cases) {
        OsInputEvent e = Translate(OsInputMsg{1, OS_MSG_CHAR, c.ch, 0, 0}, &produced);
        EXPECT_EQ(produced, c.produced) << c.ch;
        if (produced) {
            EXPECT_EQ(e.type, OS_INPUT_EVENT_CHAR);
            EXPECT_EQ(e.value, c.ch);
        }
    }
}

std::vector<OsWindowHandle> s_destroyed;
// A balance, not a total: a capture adds one and a release takes one away. 1 means captured once,
// and 2 would mean that a second button captured again.
int s_captures;
void FakeCapture(OsWindowHandle) { ++s_captures; }
void FakeRelease() { --s_captures; }
void FakeDestroy(OsWindowHandle w) { s_destroyed.push_back(w); }
const OsInputWindowOps kFakeOps = {FakeCapture, FakeRelease, FakeDestroy};

// An unread record lives through two compactions and is dropped by the third, counted from the
// moment it was queued and not from the start of the test.
TEST_F(OsInputTest, UnreadRecordsGoAfterTwoCompactions) {
    OsInputSetWindowOps(&kFakeOps);
    s_destroyed.clear();
    for (int i = 0; i < 3; ++i)
        OsInputQueueMessage(7, OS_MSG_TIMER, 0, 0);
    OsInputCompactQueue(7);
    OsInputCompactQueue(7);
    EXPECT_EQ(OsInputQueueCount(), 3u);
    // The test's third compaction is only the first for this record, so it drops the three older
    // ones and leaves a count of 1. The fifth compaction is this record's third and empties the
    // queue.
    OsInputQueueMessage(7, OS_MSG_TIMER, 0, 0);  // queued after the second compaction
    OsInputCompactQueue(7);
    EXPECT_EQ(OsInputQueueCount(), 1u);
    OsInputCompactQueue(7);
    EXPECT_EQ(OsInputQueueCount(), 1u);
    OsInputCompactQueue(7);
    EXPECT_EQ(OsInputQueueCount(), 0u);

    // A queued close that nobody reads destroys its window once it is dropped.
    OsInputQueueMessage(9, OS_MSG_CLOSE, 0, 0);
    OsInputQueueMessage(9, OS_MSG_TIMER, 0, 0);
    OsInputCompactQueue(9);
    OsInputCompactQueue(9);
    // Ageing alone must not destroy the window, because the close could still be read.
    EXPECT_TRUE(s_destroyed.empty());
    OsInputCompactQueue(9);
    EXPECT_EQ(s_destroyed, std::vector<OsWindowHandle>{9});

    // Read records are dropped at the next compaction; reading the close destroys.
    s_destroyed.clear();
    OsInputQueueMessage(5, OS_MSG_CLOSE, 0, 0);
    OsInputQueueMessage(5, OS_MSG_TIMER, 0, 0);
    OsInputEvent e;
    // One read passes two records: the close destroys window 5 and yields no event of its own, so
    // the same call goes on and returns the timer.
    ASSERT_TRUE(OsInputGetEvent(&e));
    EXPECT_EQ(e.type, OS_INPUT_EVENT_TIMER);
    EXPECT_EQ(s_destroyed, std::vector<OsWindowHandle>{5});
    EXPECT_FALSE(OsInputGetEvent(&e));
    // No compaction is asked for here; the read that found nothing has already left the queue
    // empty.
    EXPECT_EQ(OsInputQueueCount(), 0u);
    EXPECT_FATAL(OsInputGetEvent(nullptr), "osMsg");
}

// The quit stays posted until the pump takes it; a reset forgets it with the queue, so a
// quit left by one window's end cannot end the next event loop.
TEST_F(OsInputTest, APostedQuitIsTakenOnceAndForgottenByTheReset) {
    EXPECT_FALSE(OsInputTakeQuit());
    OsInputPostQuit();
    OsInputEvent e;
    EXPECT_FALSE(OsInputGetEvent(&e));  // emptying the records keeps it
    EXPECT_TRUE(OsInputTakeQuit());
    EXPECT_FALSE(OsInputTakeQuit());
    // This quit is left untaken, so only the reset can clear it.
    OsInputPostQuit();
    OsInputReset();
    EXPECT_FALSE(OsInputTakeQuit());
}

TEST_F(OsInputTest, ButtonsHoldCaptureUntilTheLastRelease) {
    OsInputSetWindowOps(&kFakeOps);
    s_captures = 0;
    bool produced;
    // The low word is x and the high word y, so (20 << 16) | 10 is the point 10, 20. The left
    // button has value 0.
    OsInputEvent e = Translate(OsInputMsg{1, OS_MSG_LBUTTONDOWN, 0, (20 << 16) | 10, 0}, &produced);
    EXPECT_EQ(e.type, OS_INPUT_EVENT_BUTTON_DOWN);
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.y, 20);
    EXPECT_EQ(e.value, 0u);
    // The high word 2 names the second extra button, which has value 4, and the double click sets
    // flag to 1. The words of the position are signed: 0xFFFF is y = -1, a point above the window,
    // as happens while the mouse is captured.
    e = Translate(OsInputMsg{1, OS_MSG_XBUTTONDBLCLK, 2u << 16, static_cast<intptr_t>(0xFFFF0005u), 0}, &produced);
    EXPECT_EQ(e.value, 4u);
    EXPECT_EQ(e.flag, 1u);
    EXPECT_EQ(e.y, -1);
    // The second button joins the capture that the first one took and must not take another.
    EXPECT_EQ(s_captures, 1);
    Translate(OsInputMsg{1, OS_MSG_LBUTTONUP, 0, 0, 0}, &produced);
    // The extra button is still down, so the left button's release keeps the capture.
    EXPECT_EQ(s_captures, 1);
    // Capture taken away while a button is held: every button is let go.
    e = Translate(OsInputMsg{1, OS_MSG_CAPTURECHANGED, 0, 0, 0}, &produced);
    EXPECT_TRUE(produced);
    EXPECT_EQ(e.type, OS_INPUT_EVENT_CAPTURE_LOST);
    // The first loss already let the buttons go, so a second one has nothing to report.
    Translate(OsInputMsg{1, OS_MSG_CAPTURECHANGED, 0, 0, 0}, &produced);
    EXPECT_FALSE(produced);
    // Raw movement counts only during mouse-look.
    Translate(OsInputMsg{1, OS_MSG_RAW_DELTA, 0, 0x00020003, 0}, &produced);
    EXPECT_FALSE(produced);
}

TEST_F(OsInputTest, WheelDpiAndDeviceChange) {
    bool produced;
    // The wheel step is the signed high word: 0xFF88 is 65416, and 65416 - 65536 = -120. Read
    // without its sign it would scroll the other way.
    OsInputEvent e = Translate(OsInputMsg{1, OS_MSG_MOUSEWHEEL, static_cast<uintptr_t>(0xFF88u) << 16, 0x00080004, 0},
                               &produced);
    EXPECT_EQ(e.type, OS_INPUT_EVENT_WHEEL);
    EXPECT_EQ(static_cast<int32_t>(e.value), -120);
    e = Translate(OsInputMsg{1, OS_MSG_DPICHANGED, 144 | (144 << 16), 0, 0}, &produced);
    EXPECT_EQ(e.type, OS_INPUT_EVENT_DPI);
    EXPECT_EQ(e.x, 144);
    // The translation picks by code: 0x8004 gives an event with value 0, while 7 gives none.
    e = Translate(OsInputMsg{1, OS_MSG_DEVICECHANGE, 0x8004, 0, 0}, &produced);
    EXPECT_EQ(e.type, OS_INPUT_EVENT_DEVICE_CHANGE);
    EXPECT_EQ(e.value, 0u);
    Translate(OsInputMsg{1, OS_MSG_DEVICECHANGE, 7, 0, 0}, &produced);
    EXPECT_FALSE(produced);
}

TEST_F(OsInputTest, AbsoluteMovementScalesToPixels) {
    // The range 0 to 65535 is spread over the whole size. For -32768 the result is -32768 * 1080 /
    // 65535 = -540.008, which must come out as -540; rounding down would give -541.
    EXPECT_EQ(OsInputScaleAbsolute(65535, 1920), 1920);
    EXPECT_EQ(OsInputScaleAbsolute(0, 1920), 0);
    EXPECT_EQ(OsInputScaleAbsolute(-32768, 1080), -540);
}

TEST_F(OsInputTest, KeyTableRoundTrips) {
    uint32_t vk = 0;
    ASSERT_TRUE(OsKeyToVirtualKey(10, &vk));
    EXPECT_EQ(vk, 0xDBu);
    // The top bit tells apart two keys that share virtual key 0x26: with it the code is arrow Up
    // (31), without it numeric 8 (103).
    EXPECT_EQ(OsKeyFromVirtualKey(0x80000026u), 31u);
    EXPECT_EQ(OsKeyFromVirtualKey(0x26u), 103u);
    EXPECT_EQ(OsKeyFromVirtualKey(0x2Cu), OS_KEY_NONE);
    // Key 16 is what the Print Screen position gives in the first test, yet this table has no
    // virtual key for it, so callers must handle a false result.
    EXPECT_FALSE(OsKeyToVirtualKey(16, &vk));
    // Every code reaches a scan code through the US layout (key names need it).
    for (uint32_t key : {0u, 3u, 11u, 19u, 31u, 43u, 57u, 90u, 93u, 95u, 104u, 105u})
        ASSERT_TRUE(OsKeyToVirtualKey(key, &vk) && OsKeyUsVirtualKeyToScan(vk)) << key;
}

// The base must stay the first member: the callbacks cast the provider pointer straight back to
// FakeProvider.
struct FakeProvider {
    OsInputProvider base;
    int id;
    bool active;
};
// Tells calls apart by their hundreds: a pump records the id, a show 100 + id and a hide 200 + id.
std::vector<int> s_calls;
// The entries are filled by position: pump, active query, show, hide.
const OsInputProviderOps kProviderOps = {
    [](OsInputProvider* p, OsInputPostProc, void*) { s_calls.push_back(reinterpret_cast<FakeProvider*>(p)->id); },
    [](OsInputProvider* p) { return reinterpret_cast<FakeProvider*>(p)->active; },
    [](OsInputProvider* p, const int32_t*) {
        s_calls.push_back(100 + reinterpret_cast<FakeProvider*>(p)->id);
        return true;
    },
    [](OsInputProvider* p) { s_calls.push_back(200 + reinterpret_cast<FakeProvider*>(p)->id); },
};

TEST_F(OsInputTest, ProvidersRunInPriorityOrder) {
    // The pump reaches inactive providers too, higher priority first: 1, 3, 2. The on-screen
    // keyboard goes to the first active one, so provider 1 is passed over and provider 3 records
    // 103 and 203.
    FakeProvider a{{&kProviderOps}, 1, false}, b{{&kProviderOps}, 2, true}, c{{&kProviderOps}, 3, true};
    OsInputRegisterProvider(&a.base, 5);
    OsInputRegisterProvider(&b.base, 1);
    OsInputRegisterProvider(&c.base, 5);  // after the earlier one of equal priority
    s_calls.clear();
    OsInputPumpProviders(nullptr, nullptr);
    EXPECT_EQ(s_calls, (std::vector<int>{1, 3, 2}));
    s_calls.clear();
    int32_t rect[4] = {0, 0, 10, 10};
    EXPECT_TRUE(OsInputOskShow(rect));
    OsInputOskHide();
    EXPECT_EQ(s_calls, (std::vector<int>{103, 203}));
    // The providers live on this test's stack, so they must be unregistered before it returns.
    // With none left, the show reports false.
    for (FakeProvider* p : {&a, &b, &c})
        OsInputUnregisterProvider(&p->base);
    EXPECT_FALSE(OsInputOskShow(rect));
}

TEST_F(OsInputTest, KeyStateAsksOnlyForItsKeys) {
    // Each query accepts only its own keys, and any other is fatal instead of reading as not
    // pressed. Key 2 is the right Shift, which the Caps Lock query refuses.
    EXPECT_FATAL(OsInputIsKeyDown(65), "No valid case for switch variable 'key'");
    EXPECT_FATAL(OsInputIsShiftDown(1), "No valid case for switch variable 'key'");
    EXPECT_FATAL(OsInputIsCapsLockOn(2), "No valid case for switch variable 'key'");
}

}  // namespace

}  // namespace OsInputTest_cpp
