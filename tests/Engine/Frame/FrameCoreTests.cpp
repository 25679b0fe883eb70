/*
 * Tests the frame API by logging what frame procedures receive and comparing that log with an
 * exact expected sequence. Most recording procedures append a line to the shared g_frameCoreTrace,
 * and Take() hands the lines over and empties it, so a test calls Take() to drop setup noise,
 * acts, then calls it again to compare. Global switches set by a test steer how the procedures
 * answer, and the fixture resets the trace and the veto and destroy switches before it starts the
 * frame system. Other tests leave the procedures out and query ids, child order, depth order and
 * popup order directly, one of them against a model kept beside the real list.
 */
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrRelation.h"

#include "Support/Fatal.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace FrameCoreTests_cpp {

namespace {

using FrameCoreV = std::vector<std::string>;
FrameCoreV g_frameCoreTrace;
// Nonzero refuses the close before a close notification goes out, so the trace then holds only "C
// 7".
uint32_t g_vetoClose;      // the frame's own answer to FRAME_MSG_CLOSE
// Nonzero refuses the close one stage later, after the frame has been asked and both notifications
// have been delivered: "C 7", "C 50 1", "P 49 1".
uint32_t g_parentVeto;     // the parent's answer to FRAME_NOTIFY_CLOSE
bool g_destroyOnDestroying;
// Overwritten by each FRAME_MSG_CREATE that reaches Record, so it describes the latest such frame
// and must be read before another is created. SetUp does not reset it.
bool g_hiddenAtCreate;

// Swapping with an empty vector returns the lines and clears the trace in one step, so each call
// yields just what was recorded since the previous one.
FrameCoreV Take() {
    FrameCoreV t;
    t.swap(g_frameCoreTrace);
    return t;
}

// Recording classes: "tag msg" plus the notification id or the value sent; the
// line is written before the class acts on the message.
uintptr_t Record(const char* tag, const FrameMsgHdr* hdr, void* data, void* result) {
    std::string line = std::string(tag) + " " + std::to_string(hdr->msgId);
    // The cast is made for every message, but data is a FrameNotifyMsg only for the two
    // notification messages; notify must not be dereferenced outside those checks.
    auto* notify = static_cast<FrameNotifyMsg*>(data);
    bool isNotify = hdr->msgId == FRAME_MSG_NOTIFY || hdr->msgId == FRAME_MSG_CHILD_NOTIFY;
    if (isNotify)
        line += " " + std::to_string(notify->notifyId);
    // For these messages the pointer itself carries the number and is not an address to follow:
    // FrameShow(child, 7) is recorded as "C 54 7".
    if (hdr->msgId == FRAME_MSG_SHOW || hdr->msgId == FRAME_MSG_ENABLE || hdr->msgId == FRAME_MSG_POPUP_ACTIVE)
        line += " " + std::to_string(reinterpret_cast<uintptr_t>(data));
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // Reading the state from inside the create message checks that the hidden style is already
        // in effect when the class is told of its creation.
        g_hiddenAtCreate = (FrameGetState(hdr->frameId) & FRAME_STATE_HIDDEN) != 0;
        line += " " + std::to_string(hdr->classFlags);
    }
    // Class shutdown is kept out of the trace; the Shutdown procedures below collect it in
    // g_shutdowns instead.
    if (hdr->msgId != FRAME_MSG_CLASS_SHUTDOWN)
        g_frameCoreTrace.push_back(line);
    // The frame's own answer goes through the result argument, whereas the parent's answer below
    // goes through the pointer held in the notification.
    if (hdr->msgId == FRAME_MSG_CLOSE)
        *static_cast<uint32_t*>(result) = g_vetoClose;
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && notify->notifyId == FRAME_NOTIFY_CLOSE && g_parentVeto)
        *static_cast<uint32_t*>(notify->result) = g_parentVeto;
    // Destroys the frame again while its first destruction is still sending notifications. The
    // switch stays on, so this ends only because the nested call does not send the destroying
    // notification a second time.
    if (hdr->msgId == FRAME_MSG_NOTIFY && notify->notifyId == FRAME_NOTIFY_DESTROYING && g_destroyOnDestroying)
        FrameDestroy(hdr->frameId);
    return 0;
}
uintptr_t ParentProc(const FrameMsgHdr* hdr, void* data, void* result) { return Record("P", hdr, data, result); }
uintptr_t ChildProc(const FrameMsgHdr* hdr, void* data, void* result) { return Record("C", hdr, data, result); }

// A two-class chain: Derived names Base with base flags 0x5 and keeps its create parameter.
uintptr_t BaseProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // For the create message data points to a slot holding the create parameter, hence the
        // extra dereference before printing it.
        g_frameCoreTrace.push_back("B create " + std::to_string(hdr->classFlags) + " " +
                          std::to_string(reinterpret_cast<uintptr_t>(*static_cast<void**>(data))));
        // Sent while the chain is still being built, to show which classes can already receive
        // messages.
        FrameSendMsg(hdr->frameId, FRAME_MSG_EX, nullptr, nullptr);
        return 0;
    }
    if (hdr->msgId >= FRAME_MSG_EX) {
        g_frameCoreTrace.push_back("B " + std::to_string(hdr->msgId));
        // Adding 100 makes this class visible in the return value: with nothing below it the base
        // call gives 0, so the sender sees 100.
        return 100 + FrameCallBaseProc(hdr, data, result);
    }
    return FrameCallBaseProc(hdr, data, result);
}
uintptr_t DerivedProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // A class names its base by filling in the slots it is handed. Styles are combined with |=
        // so that bits already set for the frame survive, while the base procedure and flags are
        // simply assigned.
        case FRAME_MSG_CLASS_CREATE: {
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = BaseProc;
            *create->baseFlags = 0x5;
            *create->styles |= 0x10000;
            return 0;
        }
        case FRAME_MSG_CREATE:
            g_frameCoreTrace.push_back("D create " + std::to_string(hdr->classFlags) + " " +
                              std::to_string(reinterpret_cast<uintptr_t>(*static_cast<void**>(data))));
            // Returns without calling the base, because the base class receives a create message
            // of its own before this one.
            return 0;
        default:
            if (hdr->msgId >= FRAME_MSG_EX)
                g_frameCoreTrace.push_back("D " + std::to_string(hdr->msgId));
            return FrameCallBaseProc(hdr, data, result);
    }
}
uintptr_t TopProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= FRAME_MSG_EX)
        g_frameCoreTrace.push_back("T " + std::to_string(hdr->msgId));
    return FrameCallBaseProc(hdr, data, result);
}

// Broadcast receivers: the first unregisters the second and registers the fourth.
FrameId g_frames[4];
uintptr_t BroadcastProc(const FrameMsgHdr* hdr, void*, void*) {
    if (hdr->msgId != FRAME_UI_MSG + 1)
        return 0;
    g_frameCoreTrace.push_back("got " + std::to_string(hdr->frameId));
    // Changes the registrations while the broadcast is being delivered. It runs again on each
    // later broadcast, so removing an absent registration and adding an existing one must both
    // have no further effect.
    if (hdr->frameId == g_frames[0]) {
        FrameUnregisterBroadcast(g_frames[1], FRAME_UI_MSG + 1);
        FrameRegisterBroadcast(g_frames[3], FRAME_UI_MSG + 1);
    }
    return 0;
}

// Procedures in the order their class shutdown arrived. SetUp leaves this list alone, so the test
// that uses it clears it first.
std::vector<FrameProc> g_shutdowns;
uintptr_t ShutdownA(const FrameMsgHdr* hdr, void*, void*) {
    if (hdr->msgId == FRAME_MSG_CLASS_SHUTDOWN)
        g_shutdowns.push_back(ShutdownA);
    return 0;
}
uintptr_t ShutdownB(const FrameMsgHdr* hdr, void*, void*) {
    if (hdr->msgId == FRAME_MSG_CLASS_SHUTDOWN)
        g_shutdowns.push_back(ShutdownB);
    return 0;
}
uintptr_t ShutdownC(const FrameMsgHdr* hdr, void*, void*) {
    if (hdr->msgId == FRAME_MSG_CLASS_SHUTDOWN)
        g_shutdowns.push_back(ShutdownC);
    return 0;
}

class FrameCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_frameCoreTrace.clear();
        g_vetoClose = g_parentVeto = 0;
        g_destroyOnDestroying = false;
        FrameStartup();
    }
    void TearDown() override {
        // A test may call FrameShutdown itself, as the class shutdown test does; the root check
        // keeps the frames from being shut down twice.
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
    }
};

TEST_F(FrameCoreTest, CreateShowCloseAndDestroyInMessageOrder) {
    FrameId parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    Take();
    FrameId child = FrameCreate(parent, 0, 2, ChildProc, nullptr, nullptr);
    // The number after the tag is the message id. 9 is the create message with its class flags,
    // 2147483648 being 0x80000000; 50 is a notification to the frame itself and 49 the same one
    // passed to its parent, here with id 2.
    EXPECT_EQ(Take(), (FrameCoreV{"C 5", "C 4", "C 9 2147483648", "C 50 2", "P 49 2", "C 10"}));
    FrameShow(child, 1);
    FrameShow(child, 0);
    FrameShow(child, 0);
    FrameShow(child, 7);
    FrameEnable(child, 0);
    // Four show calls give two messages: showing a shown frame and hiding a hidden one are silent.
    // The last call passes its 7 through unchanged rather than reducing it to 1.
    EXPECT_EQ(Take(), (FrameCoreV{"C 54 0", "C 54 7", "C 12 0"}));
    EXPECT_FALSE(FrameIsEnabled(child));
    EXPECT_FALSE(FrameIsEnabledInTree(child));

    g_vetoClose = 1;
    EXPECT_EQ(FrameClose(child), 0u);
    EXPECT_EQ(Take(), FrameCoreV{"C 7"});
    g_vetoClose = 0;
    g_parentVeto = 1;
    EXPECT_EQ(FrameClose(child), 0u);
    EXPECT_EQ(Take(), (FrameCoreV{"C 7", "C 50 1", "P 49 1"}));
    g_parentVeto = 0;
    EXPECT_EQ(FrameClose(child), 1u);
    // With no refusal the close runs on into destruction: the close notification (1) reaches child
    // then parent, the destroying notification (3) does the same, and 11 comes last.
    EXPECT_EQ(Take(), (FrameCoreV{"C 7", "C 50 1", "P 49 1", "C 50 3", "P 49 3", "C 11"}));
    EXPECT_FALSE(FrameIsValid(child));
    FrameDestroy(child);  // a dead id is ignored
    EXPECT_TRUE(Take().empty());
    // Only FrameDestroy tolerates an id that has died; FrameShow stops fatally on it. Id 0 is
    // fatal for both FrameClose and FrameDestroy.
    EXPECT_FATAL(FrameShow(child, 1), "Validate(id)");
    EXPECT_FATAL(FrameClose(0), "frameId");
    EXPECT_FATAL(FrameDestroy(0), "frameId");
}

TEST_F(FrameCoreTest, DestroyFromItsOwnDestroyingNotificationCompletesOnce) {
    FrameId parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    FrameId child = FrameCreate(parent, 0, 2, ChildProc, nullptr, nullptr);
    Take();
    g_destroyOnDestroying = true;
    FrameDestroy(child);
    // A single 50 and a single 11 show that the nested destroy did not repeat the sequence. There
    // is no "P 49 3", since the frame is already gone by the time the outer call would tell the
    // parent.
    EXPECT_EQ(Take(), (FrameCoreV{"C 50 3", "C 11"}));
    EXPECT_FALSE(FrameIsValid(child));
    // Children go last first, each with its own sequence, before the parent's classes.
    g_destroyOnDestroying = false;
    FrameCreate(parent, 0, 2, ChildProc, nullptr, nullptr);
    FrameCreate(parent, FRAME_STYLE_HIDDEN, 3, ChildProc, nullptr, nullptr);
    EXPECT_TRUE(g_hiddenAtCreate);
    Take();
    FrameDestroy(parent);
    // The parent hears its own destroying notification first and its 11 last, so its procedure is
    // still there to receive 49 for both children in between.
    EXPECT_EQ(Take(), (FrameCoreV{"P 50 3", "C 50 3", "P 49 3", "C 11", "C 50 3", "P 49 3", "C 11", "P 11"}));
}

TEST_F(FrameCoreTest, ClassChainsBuildBaseFirst) {
    int value = 0;
    FrameId frame = FrameCreate(0, 0, 1, DerivedProc, &value, nullptr);
    std::string param = std::to_string(reinterpret_cast<uintptr_t>(&value));
    // The base's own message from its create reaches the base, the only class created so far.
    EXPECT_EQ(Take(), (FrameCoreV{"B create 2147483653 " + param, "B 84", "D create 2147483648 " + param}));
    EXPECT_EQ(FrameTestStyles(frame, 0x10000), 0x10000u);
    EXPECT_TRUE(FrameHasClass(frame, BaseProc));
    // A third class over an emptied middle slot: the base call skips the empty slot and
    // the base-most call answers 0.
    EXPECT_EQ(FrameAddClass(frame, TopProc, 0), 2u);
    FrameSetClass(frame, 1, nullptr, 0);
    EXPECT_FALSE(FrameHasClass(frame, DerivedProc));
    EXPECT_EQ(FrameSendMsg(frame, FRAME_MSG_EX + 1, nullptr, nullptr), 100u);
    EXPECT_EQ(Take(), (FrameCoreV{"T 85", "B 85"}));
    FrameRemoveClass(frame, 2);
    // Only the last slot may be removed. With Top gone the emptied slot 1 still counts, so index 0
    // is not the last.
    EXPECT_FATAL(FrameRemoveClass(frame, 0), "index == m_classes.Count() - 1");
    EXPECT_FATAL(FrameSendMsg(frame, FRAME_MSG_CLOSE, nullptr, nullptr), "msgId >= FRAME_MSG_EX");
    EXPECT_FATAL(FrameSetClassFlags(frame, BaseProc, CLASS_FLAG_DISPATCHABLE, 0), "!(set & CLASS_FLAG_DISPATCHABLE)");
}

TEST_F(FrameCoreTest, BroadcastsReachEachRegistrationOnce) {
    for (FrameId& f : g_frames)
        f = FrameCreate(0, 0, 1, BroadcastProc, nullptr, nullptr);
    FrameRegisterBroadcast(g_frames[0], FRAME_UI_MSG + 1);
    FrameRegisterBroadcast(g_frames[0], FRAME_UI_MSG + 1);
    FrameRegisterBroadcast(g_frames[1], FRAME_UI_MSG + 1);
    FrameRegisterBroadcast(g_frames[2], FRAME_UI_MSG + 1);
    auto got = [](FrameId f) { return "got " + std::to_string(f); };
    FrameBroadcast(FRAME_UI_MSG + 1, nullptr, nullptr);
    // The first frame registered twice but is reached once. The second is dropped before its turn,
    // and the fourth, added during delivery, has to wait for the next broadcast.
    EXPECT_EQ(Take(), (FrameCoreV{got(g_frames[0]), got(g_frames[2])}));
    FrameDestroy(g_frames[2]);
    FrameBroadcast(FRAME_UI_MSG + 1, nullptr, nullptr);
    // Destroying the third frame ended its registration, and the fourth now receives its first
    // message.
    EXPECT_EQ(Take(), (FrameCoreV{got(g_frames[0]), got(g_frames[3])}));
    FrameBroadcast(FRAME_UI_MSG + 2, nullptr, nullptr);  // nobody registered
    EXPECT_TRUE(Take().empty());
    EXPECT_FATAL(FrameBroadcast(FRAME_MSG_UPDATE, nullptr, nullptr), "msgId >= FRAME_MSG_EX");
}

TEST_F(FrameCoreTest, LastFrameSendsClassShutdownInDescendingAddressOrder) {
    g_shutdowns.clear();
    FrameCreate(0, 0, 1, ShutdownB, nullptr, nullptr);
    FrameCreate(0, 0, 1, ShutdownA, nullptr, nullptr);
    FrameCreate(0, 0, 1, ShutdownC, nullptr, nullptr);
    FrameShutdown();
    // Where the functions lie in memory is not known in advance, so the expected order is worked
    // out at run time. The frames are created as B, A, C to keep creation order apart from the
    // order of the names.
    std::vector<FrameProc> expected = {ShutdownA, ShutdownB, ShutdownC};
    std::sort(expected.begin(), expected.end(), [](FrameProc a, FrameProc b) {
        return reinterpret_cast<uintptr_t>(a) > reinterpret_cast<uintptr_t>(b);
    });
    EXPECT_EQ(g_shutdowns, expected);
}

TEST_F(FrameCoreTest, DeadIdsWaitForTheNextUpdateTick) {
    FrameId a = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameDestroy(a);
    FrameId b = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    // The id of a destroyed frame stays reserved until FrameReleaseIds, so an old id still held
    // somewhere cannot suddenly mean a new frame. After the release the next creation gets it
    // back.
    EXPECT_NE(a, b);
    FrameReleaseIds();
    EXPECT_EQ(FrameCreate(0, 0, 1, nullptr, nullptr, nullptr), a);
}

TEST_F(FrameCoreTest, ChildrenByCodeNameDepthAndOrder) {
    FrameId older = FrameCreate(0, 0, 7, nullptr, nullptr, u"Bag");
    FrameId younger = FrameCreate(0, 5, 7, nullptr, nullptr, u"BAG");
    // Both frames share code 7 and a name differing only in case, and the older one answers both
    // lookups. Once it dies the code lookup falls to the younger, but the name lookup finds
    // nothing.
    EXPECT_EQ(FrameGetChild(0, 7), older);
    EXPECT_EQ(FrameGetChildByName(0, u"bag"), older);
    FrameDestroy(older);
    EXPECT_EQ(FrameGetChild(0, 7), younger);
    EXPECT_EQ(FrameGetChildByName(0, u"bag"), 0u);
    FrameDestroy(younger);

    FrameId parent = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameId c[3];
    for (FrameId& f : c)
        f = FrameCreate(parent, 0, 2, nullptr, nullptr, nullptr);
    // Splits the two orders: by child the frames stay c0, c1, c2, while by depth they become c0,
    // c2, c1.
    FrameSetDepth(c[1], 5);
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_DEPTH_FIRST, 0), c[0]);
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_DEPTH_NEXT, c[0]), c[2]);
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_DEPTH_LAST, 0), c[1]);
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, c[0]), c[1]);
    // Reordering touches the child order only.
    FrameReorder(c[0], 1, 0);
    // With no sibling, 1 moves the frame to the end and 0 to the front. With a sibling, 0 places
    // it directly after that one, so the last call below gives c1, c2, c0.
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_CHILD_LAST, 0), c[0]);
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_DEPTH_FIRST, 0), c[0]);
    FrameReorder(c[0], 0, 0);
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0), c[0]);
    FrameReorder(c[0], 0, c[2]);
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_CHILD_PREV, c[0]), c[2]);
    EXPECT_TRUE(FrameIsAncestor(parent, c[1]));
    // A frame counts as its own ancestor.
    EXPECT_TRUE(FrameIsAncestor(c[1], c[1]));
    EXPECT_FALSE(FrameIsAncestor(c[1], parent));
    EXPECT_EQ(FrameGetParent(c[1]), parent);
    EXPECT_EQ(FrameGetParent(FRAME_ID_ROOT), 0u);
    EXPECT_FATAL(FrameGetRelative(parent, 8, 0), "No valid case for switch variable 'relation'");
    EXPECT_FATAL(FrameReorder(FRAME_ID_ROOT, 0, 0), "parent");
    EXPECT_FATAL(FrameReorder(c[0], 0, parent), "!sibling || sibling->relation.GetParent() == parent");
}

// The child order set in one pass: both directions of the list, the operations that follow
// it (a move, a destruction) and the depth order, which it leaves alone.
TEST_F(FrameCoreTest, SettingTheChildOrderRelinksEveryChildOnce) {
    const FrameId parent = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    std::vector<FrameId> c(5);
    for (FrameId& f : c)
        f = FrameCreate(parent, 0, 2, nullptr, nullptr, nullptr);
    FrameSetDepth(c[1], 5);
    auto forward = [parent] {
        std::vector<FrameId> out;
        for (FrameId f = FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0); f;
             f = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, f))
            out.push_back(f);
        return out;
    };
    auto backward = [parent] {
        std::vector<FrameId> out;
        for (FrameId f = FrameGetRelative(parent, FRAME_RELATION_CHILD_LAST, 0); f;
             f = FrameGetRelative(parent, FRAME_RELATION_CHILD_PREV, f))
            out.insert(out.begin(), f);
        return out;
    };
    std::vector<FrameId> got;
    FrameGetChildren(parent, &got);
    EXPECT_EQ(got, c);
    std::vector<FrameId> order = {c[3], c[0], c[4], c[2], c[1]};
    FrameSetChildOrder(parent, order.data(), uint32_t(order.size()));
    EXPECT_EQ(forward(), order);
    EXPECT_EQ(backward(), order);
    got.clear();
    FrameGetChildren(parent, &got);
    EXPECT_EQ(got, order);
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_DEPTH_LAST, 0), c[1]);
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_DEPTH_FIRST, 0), c[0]);
    // The list stays whole for the moves and unlinks that come after.
    FrameReorder(c[3], 1, 0);
    FrameDestroy(c[2]);
    // From c3, c0, c4, c2, c1, moving c3 to the end gives c0, c4, c2, c1, c3, and destroying c2
    // leaves this.
    order = {c[0], c[4], c[1], c[3]};
    EXPECT_EQ(forward(), order);
    EXPECT_EQ(backward(), order);
    // A single child, and a frame of another parent.
    const FrameId lone = FrameCreate(parent, 0, 3, nullptr, nullptr, nullptr);
    const FrameId only = FrameCreate(lone, 0, 4, nullptr, nullptr, nullptr);
    FrameSetChildOrder(lone, &only, 1);
    EXPECT_EQ(FrameGetRelative(lone, FRAME_RELATION_CHILD_FIRST, 0), only);
    EXPECT_EQ(FrameGetRelative(lone, FRAME_RELATION_CHILD_NEXT, only), 0u);
    EXPECT_EQ(FrameGetRelative(lone, FRAME_RELATION_CHILD_PREV, only), 0u);
    // The count matches the one child that lone has, so it is the parent check that must reject
    // c[0].
    EXPECT_FATAL(FrameSetChildOrder(lone, &c[0], 1), "child->relation.GetParent() == parent");
}

// The depth list against a model of its rule (a frame goes after every sibling of its
// depth or less) over a fixed pseudo-random run of creations, depth changes and
// destructions, so that ties, the last frame of a depth leaving and depths emptied and
// refilled are all met.
TEST_F(FrameCoreTest, DepthOrderFollowsTheRuleThroughCreationsMovesAndDestructions) {
    FrameId parent = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    std::vector<std::pair<FrameId, int32_t>> model;
    // Inserts after the last entry whose depth is not greater, or at the front when there is none.
    // With depths -1, 0, 0, 3 a new 0 goes to index 3, behind its equals.
    auto place = [&](FrameId id, int32_t depth) {
        auto at = model.begin();
        for (auto it = model.begin(); it != model.end(); ++it)
            if (it->second <= depth)
                at = it + 1;
        model.insert(at, {id, depth});
    };
    // The id must be in the model, since erasing the end iterator is undefined; callers take ids
    // from the model itself.
    auto take = [&](FrameId id) {
        model.erase(std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == id; }));
    };
    uint32_t seed = 12345;
    auto next = [&](uint32_t range) {
        // Unsigned arithmetic wraps by definition, so the run is the same everywhere. The upper 16
        // bits are used because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int step = 0; step < 600; ++step) {
        // Creating while fewer than four frames exist also keeps next() from being called with a
        // range of 0, which would divide by zero.
        const uint32_t op = model.size() < 4 ? 0 : next(3);
        if (op == 0) {
            FrameId id = FrameCreate(parent, 0, 2, nullptr, nullptr, nullptr);
            place(id, 0);
        } else if (op == 1) {
            // The pair is copied, not bound by reference, because take() erases the entry while id
            // and depth are still in use.
            const auto [id, depth] = model[next(static_cast<uint32_t>(model.size()))];
            // Gives depths from -2 to 2, so frames land on both sides of the default 0 and often
            // tie.
            const int32_t to = static_cast<int32_t>(next(5)) - 2;
            FrameSetDepth(id, to);
            // Setting the depth a frame already has must leave its place among equals alone, so
            // the model is not touched; removing and placing it again would send it behind them.
            if (to != depth) {
                take(id);
                place(id, to);
            }
        } else {
            const FrameId id = model[next(static_cast<uint32_t>(model.size()))].first;
            FrameDestroy(id);
            take(id);
        }
        std::vector<FrameId> order;
        for (FrameId f = FrameGetRelative(parent, FRAME_RELATION_DEPTH_FIRST, 0); f;
             f = FrameGetRelative(parent, FRAME_RELATION_DEPTH_NEXT, f))
            order.push_back(f);
        std::vector<FrameId> expected;
        for (const auto& e : model)
            expected.push_back(e.first);
        // Stops at the first mismatch, because list and model would disagree on later steps as
        // well.
        ASSERT_EQ(order, expected) << "step " << step;
    }
}

// Lists the popups from bottom to top, as ids so they compare directly with what FrameCreate
// returned.
std::vector<FrameId> Popups() {
    std::vector<Frame*> frames;
    FrRelationGetPopups(&frames);
    std::vector<FrameId> ids;
    for (Frame* f : frames)
        ids.push_back(f->msg.m_id);
    return ids;
}

TEST_F(FrameCoreTest, PopupsStackBelowTheTooltipAndHandOnActivation) {
    FrameId a = FrameCreate(0, FRAME_STYLE_POPUP, 1, ParentProc, nullptr, nullptr);
    FrameId b = FrameCreate(0, FRAME_STYLE_POPUP, 1, ChildProc, nullptr, nullptr);
    FrameId tip = FrameCreate(0, FRAME_STYLE_POPUP, -1, nullptr, nullptr, nullptr);
    FrTipSetFrame(FrameFromId(tip));
    EXPECT_EQ(Popups(), (std::vector<FrameId>{a, b, tip}));
    FrameId inside = FrameCreate(a, 0, 3, nullptr, nullptr, nullptr);
    Take();
    // Activating a frame inside a popup raises the popup that holds it: a moves above b but stays
    // under the tooltip, and is told so with "P 2 1".
    FrameActivatePopup(inside);
    EXPECT_EQ(Popups(), (std::vector<FrameId>{b, a, tip}));
    EXPECT_EQ(Take(), FrameCoreV{"P 2 1"});
    // A popup created now also goes below the tooltip.
    FrameId c = FrameCreate(0, FRAME_STYLE_POPUP, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(Popups(), (std::vector<FrameId>{b, a, c, tip}));
    FrameDestroy(tip);
    FrameDestroy(c);
    // Destroying the active popup activates the one below it.
    Take();
    FrameDestroy(a);
    // "P 49 3" comes from the child inside a, which has no procedure of its own. Popup a is then
    // told it is inactive before b is told it is active, and both happen before a receives its
    // final 11.
    EXPECT_EQ(Take(), (FrameCoreV{"P 50 3", "P 49 3", "P 2 0", "C 2 1", "P 11"}));
    EXPECT_EQ(Popups(), std::vector<FrameId>{b});
    EXPECT_TRUE(FrameIsEnabledInTree(b));
}

TEST_F(FrameCoreTest, VisibilityAndEnablingFollowTheTree) {
    FrameId parent = FrameCreate(0, FRAME_STYLE_HIDDEN | FRAME_STYLE_DISABLED, 1, nullptr, nullptr, nullptr);
    FrameId popup = FrameCreate(parent, FRAME_STYLE_POPUP, 2, nullptr, nullptr, nullptr);
    FrameId plain = FrameCreate(parent, 0, 3, nullptr, nullptr, nullptr);
    // A popup does not inherit the disabled state of its parent but does inherit its hidden state.
    // The plain child inherits both, while its own enabled and shown flags stay set.
    EXPECT_TRUE(FrameIsEnabledInTree(popup));
    EXPECT_FALSE(FrameIsVisible(popup));
    EXPECT_TRUE(FrameIsEnabled(plain));
    EXPECT_FALSE(FrameIsEnabledInTree(plain));
    EXPECT_TRUE(FrameIsShown(plain));
    FrameShow(parent, 1);
    EXPECT_TRUE(FrameIsVisible(plain));
    FrameSetUserData(plain, 77);
    EXPECT_EQ(FrameGetUserData(plain), 77u);
    FrameSetOpacity(plain, 0.5f);
    // Exact comparison works because 0.5 has an exact float representation.
    EXPECT_EQ(FrameGetOpacity(plain), 0.5f);
    EXPECT_FATAL(FrameSetOpacity(plain, 1.5f), "opacity <= 1.0f");
    FrameEnableRender3d(plain, 0);
    // The state bit is the inverse of the argument: disabling 3D rendering sets it.
    EXPECT_TRUE(FrameGetState(plain) & FRAME_STATE_NO_RENDER_3D);
}

}  // namespace

}  // namespace FrameCoreTests_cpp
