// Placement containers and frame queues: the nearest anchor, items placed toward it, and
// queues sharing a list that show their items one at a time by priority and age.
#include "UiTest.h"

#include <string>
#include <vector>

#include "Engine/Frame/FrMsgIds.h"
#include "Support/Fatal.h"
#include "Support/Journal.h"
#include "Ui/Services/UiFrameQueue.h"

namespace UiFrameQueueTest_cpp {

namespace {

using Lines = std::vector<std::string>;
// Items and the hearer write to this one list, so the order of its lines fixes the order of their
// effects across frames, not just within one.
Lines g_journal;
// The answer an item gives when asked whether it may be hidden. SetUp puts it back to 1, since a
// test that sets 0 would otherwise change the next one.
uintptr_t g_mayHide = 1;

// An item 100 x 50 that writes down what its queue tells it; its create parameter names it.
uintptr_t ItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // A lambda, so the slot is read only in the cases that need it: on create it is not yet
    // filled. It holds the caller's pointer and no copy, so a name must outlive its item; the
    // tests pass string literals.
    auto name = [hdr] { return static_cast<const char*>(*hdr->param); };
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: *hdr->param = *static_cast<void**>(data); return 0;
        case FRAME_MSG_MEASURE: *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{100, 50}; return 0;
        case UI_QUEUE_ITEM_MSG_ACTIVE: JournalLine(&g_journal, "shown %s", name()); return 0;
        // The name is that of the item receiving the message, so the line tells which item is
        // being waited behind, not which one waits.
        case UI_QUEUE_ITEM_MSG_WAITING: JournalLine(&g_journal, "waiting behind %s", name()); return 0;
        case UI_QUEUE_ITEM_MSG_MAY_HIDE: *static_cast<uintptr_t*>(result) = g_mayHide; return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Records the broadcasts about something being shown. Their data is a number carried in the
// pointer, 1 or 0 in these tests, and is never dereferenced. Both messages still go on to the base
// procedure.
uintptr_t HearerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_FRAME_QUEUE_ACTIVE);
    else if (hdr->msgId == UI_MSG_FRAME_QUEUE_ACTIVE)
        JournalLine(&g_journal, "active %u", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    return FrameCallBaseProc(hdr, data, result);
}

class UiFrameQueueTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        g_journal.clear();
        g_mayHide = 1;
        // Made before any queue, so that even the first item's broadcast is heard.
        Make(HearerProc, nullptr, 0, {0, 0}, {1, 1});
    }
    // Queues made with the default last argument share one list, the one
    // UiFrameQueueGetSharedActive reports on. The parameter is a local and is gone once this
    // returns.
    FrameId Queue(int32_t priority, uint32_t styles = 0, bool privateList = false) {
        UiFrameQueueParam param{priority, privateList};
        return Make(UiFrameQueueProc, &param, styles, {0, 0}, {640, 480});
    }
    // The answer to the message is the new item's frame. The code is what a later dequeue or
    // lookup names the item by.
    static FrameId Enqueue(FrameId queue, int32_t code, const char* name) {
        UiPlacementItemMsg msg{0, code, ItemProc, const_cast<char*>(name)};
        return static_cast<FrameId>(FrameSendMsg(queue, UI_QUEUE_MSG_ENQUEUE, &msg, nullptr));
    }
    static Lines Take() { return std::exchange(g_journal, {}); }
    // Closes the shown item; the journal of what followed.
    static Lines CloseActive() {
        const FrameId active = UiFrameQueueGetSharedActive();
        EXPECT_NE(active, 0u);
        // EXPECT_NE does not stop the function, and ASSERT_NE cannot be used where a value is
        // returned, so this check keeps frame 0 from being notified.
        if (active)
            FrameNotifyParent(active, UI_QUEUE_NOTIFY_CLOSED, nullptr, nullptr);
        // Returns every line since the last Take, not only those of the close, so callers empty
        // the journal first when the enqueues before it left lines.
        return Take();
    }
};

// The larger number is the more urgent. Items arrive as low 1, high 1, low 2, high 2 and show as
// low 1, high 1, high 2, low 2: an item already shown is not interrupted, but priority decides
// every later turn.
TEST_F(UiFrameQueueTest, AMoreUrgentQueueShowsItsItemsFirstWhateverTheirAge) {
    const FrameId low = Queue(3), high = Queue(5);
    Enqueue(low, 1, "low 1");
    EXPECT_EQ(Take(), (Lines{"shown low 1", "active 1"}));
    Enqueue(high, 1, "high 1");
    Enqueue(low, 2, "low 2");
    // Two enqueues, one line: items are told of waiting ones only while they are shown, and "high
    // 1" is not shown yet.
    EXPECT_EQ(Take(), Lines{"waiting behind low 1"});
    Enqueue(high, 2, "high 2");
    EXPECT_EQ(CloseActive(), (Lines{"active 0", "shown high 1", "active 1"}));
    EXPECT_EQ(CloseActive(), (Lines{"active 0", "shown high 2", "active 1"}));
    EXPECT_EQ(CloseActive(), (Lines{"active 0", "shown low 2", "active 1"}));
    // Closing the last leaves nothing shown.
    EXPECT_EQ(CloseActive(), Lines{"active 0"});
    EXPECT_EQ(UiFrameQueueGetSharedActive(), 0u);
    FrameDestroy(low);
    FrameDestroy(high);
}

TEST_F(UiFrameQueueTest, EqualPrioritiesShowStrictlyByAgeAcrossTheQueues) {
    const FrameId a = Queue(4), b = Queue(4);
    Enqueue(a, 1, "a 1");
    Enqueue(b, 1, "b 1");
    Enqueue(a, 2, "a 2");
    Enqueue(b, 2, "b 2");
    // Drops the lines of the enqueues, among them that of "a 1", which showed at once. The three
    // closes below bring up the other three items.
    Take();
    Lines shown;
    for (int i = 0; i < 3; ++i)
        for (const std::string& line : CloseActive())
            if (line.rfind("shown", 0) == 0)
                shown.push_back(line);
    EXPECT_EQ(shown, (Lines{"shown b 1", "shown a 2", "shown b 2"}));
    FrameDestroy(a);
    FrameDestroy(b);
}

TEST_F(UiFrameQueueTest, ItemsLeaveTheQueueByTheirNotificationsAndDequeues) {
    const FrameId queue = Queue(1, 0, true);  // a private list: the shared one stays empty
    const FrameId first = Enqueue(queue, 1, "first");
    const FrameId second = Enqueue(queue, 2, "second");
    const FrameId third = Enqueue(queue, 3, "third");
    // The shared list knows nothing of a private queue, although "first" is shown. The active
    // broadcast is still sent for such a queue, as the lines below expect.
    EXPECT_EQ(UiFrameQueueGetSharedActive(), 0u);
    EXPECT_TRUE(FrameIsShown(first));
    EXPECT_FALSE(FrameIsShown(second));
    auto ask = [](FrameId item, uint32_t notifyId) {
        // Starts as false, so a question that gets no answer reads as a no.
        bool answer = false;
        FrameNotifyParent(item, notifyId, nullptr, &answer);
        return answer;
    };
    EXPECT_TRUE(ask(first, UI_QUEUE_NOTIFY_IS_ACTIVE));
    EXPECT_FALSE(ask(second, UI_QUEUE_NOTIFY_IS_ACTIVE));
    // Only items behind the asking one count: "second" has "third" after it, while "third" gets a
    // no although "second" is waiting ahead of it.
    EXPECT_TRUE(ask(second, UI_QUEUE_NOTIFY_SIBLING_WAITS));
    EXPECT_FALSE(ask(third, UI_QUEUE_NOTIFY_SIBLING_WAITS));
    Take();
    // A dequeue the item refuses to be hidden by: it stays shown, the next one shows too.
    g_mayHide = 0;
    // The pointer carries the item's code, here 1 for "first". It leaves the queue but remains as
    // a shown frame, and its user data then says it is not enqueued.
    FrameSendMsg(queue, UI_QUEUE_MSG_DEQUEUE, reinterpret_cast<void*>(intptr_t{1}), nullptr);
    EXPECT_EQ(Take(), (Lines{"shown second", "active 1"}));
    EXPECT_TRUE(FrameIsShown(first));
    EXPECT_EQ(FrameGetUserData(first), UI_QUEUE_NOT_ENQUEUED);
    // A waiting item that skips its turn; then the shown one is destroyed.
    FrameNotifyParent(third, UI_QUEUE_NOTIFY_SKIP, nullptr, nullptr);
    FrameDestroy(second);
    // No "shown third" follows, because the skipped item is the only one left and does not take
    // the free turn by itself.
    EXPECT_EQ(Take(), Lines{"active 0"});
    // Re-enqueued, the skipped item shows again; a hidden item is destroyed by a dequeue.
    FrameNotifyParent(third, UI_QUEUE_NOTIFY_REENQUEUE, nullptr, nullptr);
    EXPECT_EQ(Take(), (Lines{"shown third", "active 1"}));
    // g_mayHide is still 0 here, yet the item is hidden: its own request to hide is not held back
    // by that answer.
    FrameNotifyParent(third, UI_QUEUE_NOTIFY_HIDE, nullptr, nullptr);
    EXPECT_EQ(Take(), Lines{"active 0"});
    FrameSendMsg(queue, UI_QUEUE_MSG_DEQUEUE, reinterpret_cast<void*>(intptr_t{3}), nullptr);
    EXPECT_FALSE(FrameIsValid(third));
    // Looking up a code that has left the queue is fatal rather than answered with 0.
    EXPECT_FATAL(FrameSendMsg(queue, UI_QUEUE_MSG_GET_ITEM, reinterpret_cast<void*>(intptr_t{3}), nullptr),
                 "childFrame");
    FrameDestroy(queue);
}

TEST_F(UiFrameQueueTest, AQueueWithTheStyleGoesWithItsLastItem) {
    const FrameId queue = Queue(2, UI_QUEUE_STYLE_SELF_DESTROY);
    const FrameId only = Enqueue(queue, 1, "only");
    // The queue goes within this call, without a tick, so the test has no queue left to destroy.
    FrameDestroy(only);
    EXPECT_FALSE(FrameIsValid(queue));
    EXPECT_EQ(UiFrameQueueGetSharedActive(), 0u);
}

TEST_F(UiFrameQueueTest, TheNearestAnchorAndItemsPlacedTowardIt) {
    const Coord2f screen = FrameGetScreenSize();
    struct Case {
        const char* name;
        Coord2f position;  // a 200 x 100 container on the screen
        uint32_t anchors;
        Coord2f item;      // where a 100 x 50 item goes inside it
    };
    // Offsets count from the bottom left. The item goes to the anchored edge, or to the middle of
    // an axis without one: at the right x is 200 - 100 = 100, at the top y is 100 - 50 = 50, and
    // the centred values are half of those, 50 and 25.
    const Case cases[] = {
        {"the middle", {(screen.x - 200) / 2, (screen.y - 100) / 2}, 0, {50, 25}},
        {"bottom left", {0, 0}, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM, {0, 0}},
        {"top right", {screen.x - 200, screen.y - 100}, UI_ANCHOR_RIGHT | UI_ANCHOR_TOP, {100, 50}},
        {"left, middle height", {10, (screen.y - 100) / 2}, UI_ANCHOR_LEFT, {0, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UiPlacementNearestAnchor(c.position, {200, 100}, screen, false), c.anchors);
        const FrameId container = Make(UiPlacementContainerProc, nullptr, 0, c.position, {200, 100});
        const FrameId item = UiPlacementContainerAddItem(container, 0, 7, ItemProc, const_cast<char*>("item"));
        EXPECT_EQ(UiPlacementContainerGetItem(container, 7), item);
        // The frames are laid out in the tick, so the placement is read only after it.
        Tick();
        Coord2f offset{}, size{};
        FrameGetPlacement(item, &offset, &size, nullptr, nullptr);
        EXPECT_EQ(offset.x, c.item.x);
        EXPECT_EQ(offset.y, c.item.y);
        EXPECT_EQ(size.x, 100.0f);
        FrameSendMsg(container, UI_PLACEMENT_MSG_REMOVE_ITEM, reinterpret_cast<void*>(intptr_t{7}), nullptr);
        EXPECT_FALSE(FrameIsValid(item));
        EXPECT_FATAL(UiPlacementContainerGetItem(container, 7), "itemFrame");
        FrameDestroy(container);
    }
    // Without centring, the nearer edge wins even in the middle.
    EXPECT_EQ(UiPlacementNearestAnchor({219, 191}, {200, 100}, {640, 480}, true), UI_ANCHOR_LEFT | UI_ANCHOR_TOP);
    // A container at 221 has 640 - 200 - 221 = 219 left on its right, so right is nearer; at 189
    // it has 480 - 100 - 189 = 191 above it, so bottom is nearer. The case before mirrors this by
    // one unit on each side of the centre, (220, 190).
    EXPECT_EQ(UiPlacementNearestAnchor({221, 189}, {200, 100}, {640, 480}, true), UI_ANCHOR_RIGHT | UI_ANCHOR_BOTTOM);
}

}  // namespace

}  // namespace UiFrameQueueTest_cpp
