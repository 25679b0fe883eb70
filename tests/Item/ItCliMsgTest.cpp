// The item module's wire and read sides: server messages played as decoded records with
// the exact UI messages and neighbour calls they cause, assignment timers on the agent
// world's clock, the file table and market, requests as the words they send, the getters,
// and item agents.
#include "Item/Cli/ItCliApi.h"

#include "Support/Journal.h"
#include "Support/MsgRecord.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Support/CodedText.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgContext.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliFile.h"
#include "Item/Cli/ItemTimer.h"
#include "Support/LogCapture.h"

namespace ItCliMsgTest_cpp {

using ItemClient::CInventory;
using ItemClient::CItem;
using Lines = std::vector<std::string>;

namespace {

Lines g_log;

void Line(const char* format, auto... args) {
    JournalLine(&g_log, format, args...);
}

bool IsInventoryMsg(uint32_t msgId) {
    return (msgId >= UI_MSG_INVENTORY_BAG_ADDED && msgId <= UI_MSG_INVENTORY_ITEM_UNEQUIPPED &&
            msgId != UI_MSG_INVENTORY_VALUE_315) ||
           msgId == UI_MSG_INVENTORY_EQUIP_SPEC_READY;
}

void ItCliMsgBroadcast(uint32_t msgId, void* data) {
    const uint32_t n = msgId - FRAME_UI_MSG;
    if (msgId == UI_MSG_ITEM_CHANGED || msgId == UI_MSG_ITEM_FILES_READY) {
        Line("%X %u", n, static_cast<const UiMsgItemChanged*>(data)->itemId);
    } else if (IsInventoryMsg(msgId)) {
        const auto* m = static_cast<const UiMsgInventory*>(data);
        Line("%X %u %u %u %u", n, m->owner, m->word[0], m->word[1], m->word[2]);
    } else if (msgId == UI_MSG_ITEM_LIST_354 || msgId == UI_MSG_ITEM_LIST_361) {
        const auto* m = static_cast<const UiMsgItemList*>(data);
        Line("%X %u %u %u %u %u", n, m->a, m->b, m->values[0], m->values[1], m->values[2]);
    } else {
        const auto* m = static_cast<const UiMsgItemWords*>(data);
        Line("%X %u %u %u", n, m->word[0], m->word[1], m->word[2]);
    }
}

uint32_t RequestFiles(uint32_t count, const uint32_t* ids, uint32_t flags) {
    // Appended piece by piece here and in the sent lines: gcc 12 at -O3 takes
    // `" " + std::string&&` for an overlapping copy (-Wrestrict, a false positive).
    std::string line = "files " + std::to_string(flags);
    for (uint32_t i = 0; i < count; ++i) {
        line += ' ';
        line += std::to_string(ids[i]);
    }
    g_log.push_back(line);
    return 1;
}
uint32_t (*g_idle)() = nullptr;
uint32_t WhenIdle(uint32_t (*procedure)(), bool) {
    g_log.push_back("when idle");
    g_idle = procedure;
    return 0;
}
void ForgetIdle(uint32_t (*)()) {
    g_log.push_back("forget idle");
    g_idle = nullptr;
}
void CompositeFiles(uint32_t count, const uint32_t* ids, TArray<uint32_t>* files) {
    for (uint32_t i = 0; i < count; ++i) {
        files->Append(ids[i] + 1);
        files->Append(ids[i] + 2);
    }
}
void ViewRefresh(uint32_t agent) {
    Line("view refresh %u", agent);
}
void ViewCreate(uint32_t agent, uint32_t item) {
    Line("view create %u %u", agent, item);
}
void ViewRemove(uint32_t agent) {
    Line("view remove %u", agent);
}
void ViewSetState(uint32_t agent, uint32_t state) {
    Line("view state %u %u", agent, state);
}
void ViewSetOwner(uint32_t agent, uint32_t owner) {
    Line("view owner %u %u", agent, owner);
}
void AgentSetTarget(uint32_t agent, uint32_t target) {
    Line("target %u %u", agent, target);
}

// Requests as their words; a list word is followed by its elements in brackets.
std::vector<std::string> g_sent;
void Send(const uintptr_t* words, uint32_t count) {
    std::string line;
    for (uint32_t i = 0; i < count; ++i) {
        if (words[i] > 0xFFFFFFFFu) {  // a list: the count went before it
            const uint32_t n = static_cast<uint32_t>(words[i - 1]);
            line += " [";
            if (words[0] == 134) {
                const auto* ids = reinterpret_cast<const uint16_t*>(words[i]);
                for (uint32_t k = 0; k < n; ++k) {
                    if (k)
                        line += ' ';
                    line += std::to_string(ids[k]);
                }
            } else {
                const auto* ids = reinterpret_cast<const uint32_t*>(words[i]);
                for (uint32_t k = 0; k < n; ++k) {
                    if (k)
                        line += ' ';
                    line += std::to_string(ids[k]);
                }
            }
            line += "]";
            continue;
        }
        if (i)
            line += ' ';
        line += std::to_string(words[i]);
    }
    g_sent.push_back(line);
}

const ItCliOps kItCliMsgOps = {
    .broadcast = ItCliMsgBroadcast,
    .buildTexts = ItCliItemBuildTexts,
    .viewRefresh = ViewRefresh,
    .viewCreate = ViewCreate,
    .viewRemove = ViewRemove,
    .viewSetState = ViewSetState,
    .viewSetOwner = ViewSetOwner,
    .agentSetTarget = AgentSetTarget,
    .compositeFiles = CompositeFiles,
    .getBook = ConstItemGetBook,
    .requestFiles = RequestFiles,
    .whenIdle = WhenIdle,
    .forgetIdle = ForgetIdle,
    .send = Send,
};

using Rec = MsgRec;

void Play(const Rec& rec) {
    ItCliMsgDispatch(rec.bytes.data(), nullptr);
}

constexpr uint32_t kItCliMsgOwner = 7;
constexpr uint32_t kBase = 500;

std::u16string BaseName() {
    return TextEncodeId(kBase);
}

// Creation messages: low detail (349/350) and full detail (352/353).
Rec Low(uint32_t msg, uint32_t id, uint32_t type, uint32_t fileId = 0x100, uint32_t flags = 0) {
    return std::move(Rec(msg).Words({id, fileId, type, 0, 0, 0, 0, flags, 10}));
}
Rec Full(uint32_t msg, uint32_t id, uint32_t type, std::vector<uint32_t> code = {}, uint32_t flags = 0,
         uint32_t fileId = 0x100) {
    Rec rec(msg);
    rec.Words({id, fileId, type, 0, 0, 0, 0, flags, 10, 4242, 1}).Text(BaseName(), 64).List(code);
    return rec;
}

class ItCliMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_sent.clear();
        g_idle = nullptr;
        ItCliSetOps(&kItCliMsgOps);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        AgentClearAll(1);
        TextRecycleBuffers();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        ItCliSetOps(nullptr);
    }
    static Lines Take() { return std::exchange(g_log, {}); }
    static std::vector<std::string> Sent() { return std::exchange(g_sent, {}); }
    static void Advance(uint32_t ms) { AgContextGet()->world[WORLD_SYNC].timerQueue.Advance(ms); }
    static uint32_t Timers() { return AgContextGet()->world[WORLD_SYNC].timerQueue.Count(); }
    // The player's inventory: equipped items (bag 50) and a carried bag of 4 slots (bag 51).
    static void PlayerInventory() {
        Play(Rec(323).Words({kItCliMsgOwner, 0}));
        Play(Rec(318).Words({kItCliMsgOwner, ITEM_BAG_EQUIPPED, 0, 50, ITEM_EQUIP_SLOTS, 0}));
        Play(Rec(318).Words({kItCliMsgOwner, ITEM_BAG_CARRIED, 0, 51, 4, 0}));
        Take();
    }
    // A full-detail item put into a bag slot.
    static void Placed(uint32_t id, uint32_t bagId, uint32_t slot, uint32_t type = 2, std::vector<uint32_t> code = {},
                       uint32_t flags = 0) {
        Play(Full(352, id, type, std::move(code), flags));
        Play(Rec(317).Words({kItCliMsgOwner, id, bagId, slot}));
    }
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

}  // namespace

TEST_F(ItCliMsgTest, CreationAnnouncesOnlyAnIdItHadAndReplacesWithoutPlacement) {
    PlayerInventory();
    Play(Low(349, 5, 2));
    EXPECT_EQ(Take(), Lines{});  // a first creation is not a change
    Play(Low(349, 5, 2));
    EXPECT_EQ(Take(), Lines{"104 5"});
    // Completing it with an empty modifier group stores the terminator alone.
    Play(std::move(Rec(351).Words({5, 99, 3}).Text(BaseName(), 64).List({})));
    CItem* item = ItCliItemFind(5);
    EXPECT_EQ(item->code, std::vector<uint32_t>{ITEM_CODE_TERMINATOR});
    EXPECT_EQ(item->quantity, 3u);
    EXPECT_EQ(CodedText(item->name), "[2365|[2357|3|[500]]]");
    // 353 for an id in a bag: the old record goes quietly, the new one waits outside.
    Play(Rec(317).Words({kItCliMsgOwner, 5, 51, 2}));
    Take();
    Play(Full(353, 5, 2));
    EXPECT_EQ(Take(), Lines{});
    EXPECT_EQ(ItemCliGetBagSlot(5), ITEM_BAG_SLOTS);
    EXPECT_EQ(ItemCliInventoryGetBagOccupied(0), 0u);
    EXPECT_FALSE(ItemCliIsInInventory(5));
    // A file id of 0 creates nothing.
    CLogCapture log;
    Play(Low(349, 6, 2, 0));
    EXPECT_FALSE(ItemCliValidate(6));
    EXPECT_EQ(log.TakeAll(), std::vector<std::string>{"FileId=0, type=2"});
}

TEST_F(ItCliMsgTest, MessagesChangeOnlyWhatTheySay) {
    PlayerInventory();
    Placed(5, 51, 0);
    Play(Low(349, 8, 2));
    Play(Rec(318).Words({kItCliMsgOwner, ITEM_BAG_CARRIED, 1, 52, 4, 0}));
    Take();
    struct Case {
        const char* label;
        Rec rec;
        Lines heard;
    } cases[] = {
        {"348 with the same id twice deletes nothing", std::move(Rec(348).Words({5, 5})), {"F9 5 0 0"}},
        {"331 with equal slots does nothing", std::move(Rec(331).Words({kItCliMsgOwner, 1, 1})), {}},
        {"315 of another kind is ignored", std::move(Rec(315).Words({2, 77})), {}},
        {"315 of kind 3", std::move(Rec(315).Words({3, 77})), {"E8 0 77 0"}},
        {"331 swaps carried bags", std::move(Rec(331).Words({kItCliMsgOwner, 1, 3})), {"E3 7 1 3 0"}},
        {"309 forwards its value", std::move(Rec(309).Words({12})), {"F1 12 0 0"}},
        {"346 forwards a match only", std::move(Rec(346).Words({4, 5})), {}},
        {"354 forwards the list it got", std::move(Rec(354).Words({1, 2, 2, 30, 40, 99})), {"FB 1 2 30 40 0"}},
        {"359 tells the agent's view", std::move(Rec(359).Words({3, 4})), {"target 3 4"}},
        {"gold is added and taken", std::move(Rec(334).Words({kItCliMsgOwner, 30})), {"EA 7 4294967266 0 0"}},
        {"348 replaces an item", std::move(Rec(348).Words({9, 5})), {"EF 7 5 0 0", "F7 5 0 0", "F6 9 0 0"}},
        {"a message naming what is not held changes nothing", std::move(Rec(330).Words({kItCliMsgOwner, 8, 77, 0})), {}},
        {"an item past the types is refused", std::move(Low(349, 10, ITEM_TYPES)), {}},
        {"item id 0 is never an item", std::move(Low(349, 0, 2)), {}},
        {"a bag slot past the slots is refused", std::move(Rec(318).Words({kItCliMsgOwner, 4, 21, 60, 4, 0})), {}},
        {"a code ending in the terminator is refused", Full(352, 11, 2, {0x25800005, ITEM_CODE_TERMINATOR}), {}},
        {"a book page past the pages is refused",
         std::move(Rec(311).Words({1, 18}).Text(u"a", 8).Text(u"", 8).Text(u"", 8).Text(u"", 8)), {}},
        {"a market page past the pages is refused", std::move(Rec(343).Words({6, 1})), {}},
    };
    for (const Case& c : cases) {
        Play(c.rec);
        EXPECT_EQ(Take(), c.heard) << c.label;
    }
    EXPECT_FALSE(ItemCliValidate(5));
    EXPECT_FALSE(ItemCliValidate(10));
    EXPECT_FALSE(ItemCliValidate(11));
    EXPECT_FALSE(ItemCliValidate(0));
    EXPECT_EQ(ItemCliGetBagSlot(8), ITEM_BAG_SLOTS);
}

TEST_F(ItCliMsgTest, AQuantityRebuildsTheNameButKeepsTheFullName) {
    Play(Full(352, 5, 2, {7u << 20 | 2 << 1}));  // a prefix
    CItem* item = ItCliItemFind(5);
    const std::u16string fullName = item->fullName;
    // What the full name held before; moved in: gcc 12 at -O2 takes the literal's assignment
    // here for an overlapping copy (-Wrestrict, a false positive in the standard header).
    item->fullName = std::u16string(u"\x1F5");
    Play(Rec(312).Words({5, 3}));
    EXPECT_EQ(CodedText(item->name), "[2365|[2358|3|[500]|[61002]]]");
    EXPECT_EQ(item->fullName, u"\x1F5");
    EXPECT_EQ(Take(), Lines{"104 5"});
    // A second price rebuilds everything, with the price's mark.
    Play(Rec(340).Words({5, 1234}));
    EXPECT_EQ(CodedText(item->fullName), CodedText(fullName) + "[71729]");
    EXPECT_EQ(item->secondPrice, 1234u);
    // 312 needs full detail.
    Play(Low(349, 6, 2));
    Take();
    Play(Rec(312).Words({6, 3}));
    EXPECT_EQ(ItCliItemFind(6)->quantity, 1u);
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(ItCliMsgTest, AssignmentsRunOnTheAgentWorldsClock) {
    const uint32_t seconds2 = std::bit_cast<uint32_t>(2.0f);
    const uint32_t seconds5 = std::bit_cast<uint32_t>(5.0f);
    Play(Full(352, 5, 2));
    CItem* item = ItCliItemFind(5);
    // A 0-second assignment fires at once and leaves no timer.
    Play(Rec(308).Words({5, 3, std::bit_cast<uint32_t>(0.0f)}));
    EXPECT_FALSE(item->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED);
    EXPECT_EQ(Timers(), 0u);
    // A second assignment ends the first timer.
    Play(Rec(308).Words({5, 3, seconds2}));
    Play(Rec(308).Words({5, 9, seconds5}));
    EXPECT_EQ(Timers(), 1u);
    EXPECT_EQ(ItemCliAssignValue(5), 9u);
    Advance(2000);
    EXPECT_TRUE(item->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED);
    Advance(3000);
    EXPECT_FALSE(item->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED);
    EXPECT_EQ(Timers(), 0u);
    // Deleting an assigned item destroys its timer without firing it.
    Play(Rec(308).Words({5, 3, seconds2}));
    Play(Low(350, 5, 2));
    EXPECT_EQ(Timers(), 0u);
    Advance(5000);
    // Durations that are no time are refused.
    Play(Full(352, 6, 2));
    for (float bad : {-1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        Play(Rec(308).Words({6, 3, std::bit_cast<uint32_t>(bad)}));
        EXPECT_FALSE(ItCliItemFind(6)->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED) << bad;
    }
    // A duration longer than the agent timers hold ahead (about 24.8 days) waits that long.
    Play(Rec(308).Words({6, 3, std::bit_cast<uint32_t>(3.0e6f)}));
    EXPECT_EQ(Timers(), 1u);
    Advance(5000);
    EXPECT_TRUE(ItCliItemFind(6)->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED);
}

namespace {

class CRecordingTimer final : public CItemTimer {
public:
    std::vector<std::string> heard;

protected:
    void OnFire(uint32_t key, uint32_t value) override { heard.push_back("fire " + std::to_string(key) + " " + std::to_string(value)); }
    void OnRemove(uint32_t key, uint32_t value) override { heard.push_back("remove " + std::to_string(key) + " " + std::to_string(value)); }
};

}  // namespace

TEST_F(ItCliMsgTest, TimerEntriesDueTogetherFireNewestFirst) {
    auto* timer = new CRecordingTimer();
    timer->ItemTimerAdd(1, 100, 10);
    timer->ItemTimerAdd(2, 100, 20);
    timer->ItemTimerAdd(3, 50, 30);
    timer->ItemTimerAdd(4, 300, 40);
    timer->ItemTimerRemove(3);  // the first: the node moves to the next
    Advance(100);
    EXPECT_EQ(timer->heard, (std::vector<std::string>{"remove 3 30", "fire 2 20", "fire 1 10"}));
    EXPECT_EQ(Timers(), 1u);
    timer->heard.clear();
    timer->ItemTimerRemove(4);
    EXPECT_EQ(timer->heard, std::vector<std::string>{"remove 4 40"});
    EXPECT_EQ(Timers(), 0u);
    timer->ItemTimerClear();
}

TEST_F(ItCliMsgTest, FilesAreRequestedOnceAndAnnouncedWhenArmed) {
    Play(Low(349, 5, 2, 0x80000300));
    EXPECT_EQ(Take(), Lines{"files 20 768"});
    // Known files ask for nothing.
    Play(Rec(314).Words({5, 0x300}));
    Play(Low(349, 6, 2, 0x80000300));
    EXPECT_EQ(Take(), Lines{});
    // Not armed: requested, never announced.
    Play(Rec(314).Words({5, 0x301}));
    EXPECT_EQ(Take(), Lines{"files 20 769"});
    ItemFileTableOnComplete();
    EXPECT_EQ(Take(), Lines{});
    // Armed: the download layer's call announces each waiting item.
    ItemCliArmFileNotify();
    Play(Rec(314).Words({5, 0x302}));
    Play(Rec(314).Words({6, 0x303}));
    EXPECT_EQ(Take(), (Lines{"files 20 770", "when idle", "files 20 771"}));
    ASSERT_NE(g_idle, nullptr);
    g_idle();
    EXPECT_EQ(Take(), (Lines{"105 5", "105 6"}));
    bool ready = false;
    EXPECT_TRUE(ItemFileTableHas(0x303, &ready));
    EXPECT_TRUE(ready);
    // A composite item asks for its parts when it is placed; its own model is not a file.
    Play(Rec(323).Words({kItCliMsgOwner, 0}));
    Play(Rec(318).Words({kItCliMsgOwner, ITEM_BAG_CARRIED, 0, 51, 4, 0}));
    Play(Low(349, 7, 2, 0x80000400, ITEM_FLAG_COMPOSITE));
    Take();
    Play(Rec(317).Words({kItCliMsgOwner, 7, 51, 1}));
    EXPECT_EQ(Take(), (Lines{"EC 7 7 0 1", "files 16 1025 1026"}));
    // A reset forgets the files and disarms.
    Play(Rec(314).Words({5, 0x304}));
    ItCliReset();
    EXPECT_EQ(Take(), (Lines{"files 20 772", "when idle", "forget idle"}));
    EXPECT_FALSE(ItemFileTableHas(0x300, nullptr));
}

TEST_F(ItCliMsgTest, MarketPagesCloseAndLoseAnItemsEntries) {
    Play(Rec(342).Words({5, 1, 2, 0}));
    Play(Rec(342).Words({5, 3, 4, 0}));
    Play(Rec(342).Words({6, 5, 6, 0}));
    Play(Rec(343).Words({0, 40}));
    Play(Rec(342).Words({5, 7, 8, 0}));
    Play(Rec(343).Words({1, 41}));
    Play(Rec(343).Words({2, 42}));  // nothing pending: empty, with its value
    EXPECT_EQ(Take(), (Lines{"F3 0 0 0", "F3 1 0 0", "F3 2 0 0"}));
    uint32_t count = 0, value = 0;
    ItemCliMarketGetPage(2, &count, &value);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(value, 42u);
    // Re-creating item 5 removes one entry per page.
    Play(Low(350, 5, 2));
    EXPECT_EQ(Take(), (Lines{"F3 0 0 0", "F3 1 0 0"}));
    const ItCliMarketEntry* entries = ItemCliMarketGetPage(0, &count, &value);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(entries[0].key, 6u);  // the last entry moved into the removed one's place
    EXPECT_EQ(entries[1].key, 5u);
    ItemCliMarketGetPage(1, &count, nullptr);
    EXPECT_EQ(count, 0u);
    // The reset frees each page there is; the book page texts stay; twice is once.
    Play(std::move(Rec(311).Words({3, 2}).Text(u"one", 8).Text(u"two", 8).Text(u"", 8).Text(u"four", 8)));
    ItCliReset();
    EXPECT_EQ(Take(), (Lines{"F3 0 0 0", "F3 1 0 0", "F3 2 0 0"}));
    ItCliReset();
    EXPECT_EQ(Take(), Lines{});
    Play(Full(352, 9, 43, {ITEM_MOD_BOOK_INDEX << 20 | 3}));
    std::u16string texts[4];
    EXPECT_TRUE(ItemCliGetBookPageTexts(9, 2, texts));
    EXPECT_EQ(texts[3], u"four");
    EXPECT_FALSE(ItemCliGetBookPageTexts(9, 1, texts));
    EXPECT_EQ(texts[0], u"");
}

TEST_F(ItCliMsgTest, RequestsSendTheirWordsOrNothing) {
    PlayerInventory();
    Placed(5, 51, 0, 2);
    Play(Full(352, 6, ITEM_TYPE_BAG));
    Take();
    ItCliItemFind(5)->quantity = 3;
    EXPECT_TRUE(ItemCliBookRead(5));
    EXPECT_TRUE(ItemCliBookApply(5, 6, 3));
    EXPECT_FALSE(ItemCliBookRead(9)) << "an item the client does not hold";
    EXPECT_FALSE(ItemCliBookApply(5, 9, 3));
    EXPECT_TRUE(ItemCliMoveItemToPage(5, 4, ITEM_BAG_SLOTS, 2));
    EXPECT_TRUE(ItemCliMoveItemToPage(5, 4, 0, 2));
    EXPECT_FALSE(ItemCliMoveItemToPage(5, 4, 3, 2));  // no bag in slot 3
    EXPECT_FALSE(ItemCliSplitStack(5, 5, 0, 1));      // 5 off a stack of 3
    EXPECT_TRUE(ItemCliSplitStack(5, 2, -1, 1));
    EXPECT_FALSE(ItemCliMoveItem(5, 0, 0));  // already there
    EXPECT_TRUE(ItemCliMoveItem(5, 0, 3));
    const uint32_t none[1] = {};
    ItemCliPvpItemCreate(kItCliMsgOwner, 12, 0, none, 1, 2, 0);
    const uint32_t unlocks[] = {389, 7};
    ItemCliPvpItemCreate(kItCliMsgOwner, 12, 2, unlocks, 1, 2, 1);
    const uint32_t dyes[] = {5, 6};
    ItemCliDyeItem(5, 2, dyes);
    ItemCliSetCreateDye(3, 13);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"101 5", "102 5 6 3", "103 5 4 0 2", "103 5 4 51 2", "117 5 2 51 1", "114 5 51 3",
                                                 "134 7 12 0 [] 1 2 0", "134 7 12 2 [389 7] 1 2 1",
                                                 "106 5 2 [5 6]", "132 3 13"}));
    // A bag item placed into an empty slot names bag 0.
    Play(Rec(325).Words({kItCliMsgOwner, 2, 60, 4, 6}));
    ItemCliPlaceBag(6, 4, 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"125 6 0 1"});
    // With every carried bag full, slot -1 finds no room.
    for (uint32_t slot = 1; slot < 4; ++slot)
        Placed(20 + slot, 51, slot, 2);
    for (uint32_t slot = 0; slot < 4; ++slot)
        Placed(30 + slot, 60, slot, 2);
    Take();
    EXPECT_EQ(ItCliInventoryFindRoom(ItCliInventoryGetPlayer()), ITEM_BAG_SLOTS);
    EXPECT_FALSE(ItemCliMoveItem(5, -1, 0));
    EXPECT_EQ(Sent(), std::vector<std::string>{});
    // Asking for the equipment spec record makes it pending until 347 fills it.
    ItemCliRequestEquipSpec(kItCliMsgOwner);
    EXPECT_FALSE(ItemCliIsEquipSpecReady(kItCliMsgOwner));
    Play(Rec(347).Words({kItCliMsgOwner, 1, 1, 2, 2, 11, 12, 13, 3}));
    EXPECT_TRUE(ItemCliIsEquipSpecReady(kItCliMsgOwner));
    ItemClient::CEquipSpec spec;
    ASSERT_TRUE(ItemCliGetEquipSpec(kItCliMsgOwner, &spec));
    EXPECT_EQ(spec.count, 1u);
    EXPECT_EQ(spec.entries[0].values[1], 12u);
    EXPECT_EQ(spec.entries[0].c, 3u);
}

// A window may name an item, bag or inventory the server has just taken away or changed:
// the request sends nothing and says why in the log.
TEST_F(ItCliMsgTest, RequestsNamingWhatTheClientNoLongerHoldsAreRefused) {
    PlayerInventory();
    Placed(5, 51, 0, 2);
    Play(Full(352, 6, ITEM_TYPE_BAG));
    Take();
    CLogCapture log;
    ItemCliRequest112(9);
    ItemCliApplyItem(5, 9);
    ItemCliOpenBag(5, 0);     // not a bag
    ItemCliPlaceBag(6, 4, 0);  // a bag not carried
    EXPECT_FALSE(ItemCliMoveItem(9, 0, 3));
    ItemCliEquipFor(kItCliMsgOwner + 1, 5);
    ItemCliRequestEquipSpec(kItCliMsgOwner + 1);
    EXPECT_EQ(Sent(), std::vector<std::string>{});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (Lines{"ItemCli: request 112 refused: no item 9", "ItemCli: request 108 refused: no item 9",
                     "ItemCli: request 107 refused: not a closed bag 5", "ItemCli: request 125 refused: not an open bag 6",
                     "ItemCli: request 114 refused: no item 9", "ItemCli: request 128 refused: no inventory 8",
                     "ItemCli: request 133 refused: no inventory 8"}));
    // After the reset of a map change there is no player inventory to move into.
    ItCliReset();
    Take();
    Play(Full(352, 5, 2));
    EXPECT_FALSE(ItemCliMoveItem(5, 0, 3));
    EXPECT_FALSE(ItemCliOpenSpecialBag(6));
    EXPECT_EQ(Sent(), std::vector<std::string>{});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Lines{"ItemCli: request 114 refused: no player inventory 0",
                                               "ItemCli: request 115 refused: no player inventory 0"}));
}

TEST_F(ItCliMsgTest, GettersReadThePlacesAndTheCode) {
    PlayerInventory();
    Play(Rec(318).Words({kItCliMsgOwner, ITEM_BAG_STORAGE, 8, 53, 4, 0}));
    Play(Rec(318).Words({kItCliMsgOwner, ITEM_BAG_CARRIED, 2, 52, 4, 0}));
    Placed(5, 51, 1, 2, {}, ITEM_FLAG_TWO_HANDED);
    Placed(6, 52, 0);
    Placed(7, 51, 3);
    Placed(8, 53, 0);
    Play(Full(352, 9, 2));
    for (uint32_t id : {5u, 6u, 7u, 8u})
        ItCliItemFind(id)->definitionId = 77;
    Play(Rec(326).Words({kItCliMsgOwner, 1, 5, 7}));
    Take();
    EXPECT_EQ(ItemCliGetBagSlot(9), ITEM_BAG_SLOTS);  // on the ground
    EXPECT_EQ(ItemCliGetEquippedSlot(5), ITEM_EQUIP_SLOTS);
    EXPECT_EQ(ItemCliGetElement(5), ITEM_ELEMENTS);
    EXPECT_EQ(ItemCliGetOwnerAgent(5), kItCliMsgOwner);
    EXPECT_EQ(ItemCliGetOwnerAgent(9), 0u);
    uint32_t main = 0, offHand = 0;
    EXPECT_TRUE(ItemCliGetWeaponSet(1, &main, &offHand));
    EXPECT_EQ(main, 5u);
    EXPECT_EQ(offHand, 0u);  // the main item takes both hands
    // The search walks the carried bags in order, after the item given, and never storage.
    EXPECT_EQ(ItemCliInventoryFindNextByDef(77, 0), 5u);
    EXPECT_EQ(ItemCliInventoryFindNextByDef(77, 5), 7u);
    EXPECT_EQ(ItemCliInventoryFindNextByDef(77, 7), 6u);
    EXPECT_EQ(ItemCliInventoryFindNextByDef(77, 6), 0u);
    std::vector<uint32_t> items;
    ItemCliInventoryGetBagItems(0, &items);
    EXPECT_EQ(items, (std::vector<uint32_t>{0, 5, 0, 7}));
    EXPECT_EQ(ItemCliInventoryGetBagId(-1), 0u);
    EXPECT_EQ(ItemCliInventoryGetBagId(8), 53u);
    EXPECT_EQ(ItemCliGetStorageBagCount(), 1u);
    // Equipping puts it in its slot.
    Play(Rec(330).Words({kItCliMsgOwner, 5, 50, 0}));
    EXPECT_EQ(ItemCliGetEquippedSlot(5), 0u);
    bool visible = false;
    EXPECT_EQ(ItemCliGetEquippedItem(kItCliMsgOwner, 0, &visible), 5u);
    EXPECT_TRUE(visible);
    uint32_t inventoryItems[8], count = 0;
    ItemCliGetInventoryItems(kItCliMsgOwner, 8, inventoryItems, &count);
    EXPECT_EQ(std::vector<uint32_t>(inventoryItems, inventoryItems + count), (std::vector<uint32_t>{7, 6, 5}));
}

TEST_F(ItCliMsgTest, AnItemOnTheGroundHasAnAgentAndAView) {
    Play(Full(352, 5, 2));
    Play(Rec(308).Words({5, 6, std::bit_cast<uint32_t>(60.0f)}));
    AgentCreateParams params{};
    params.agentId = 12;
    params.creationParam = 5;
    params.agentDef = KS_AGENTDEF_ITEM;
    params.point = params.targetPoint = params.segmentPoint = AGENT_INVALID_POSITION;
    params.facing[0] = 1;
    params.maxSpeed = 1;
    params.moveSpeed = 0.5f;
    params.boundingRadius = 1;
    ASSERT_TRUE(AgAgentCreate(params));
    AgentUpdate(0);
    EXPECT_EQ(Take(), (Lines{"view create 12 5", "view state 12 6"}));
    EXPECT_EQ(ItemCliGetAgentItem(12), 5u);
    // 344 ends the assignment and hands the view to its new owner.
    Play(Rec(344).Words({5, 33}));
    EXPECT_EQ(Take(), (Lines{"view state 12 0", "view owner 12 33"}));
    Play(Rec(312).Words({5, 2}));
    EXPECT_EQ(Take(), (Lines{"view refresh 12", "104 5"}));
    // The server's agents come with creation parameter 0 and the item in their class word.
    Play(Full(352, 6, 2));
    params.agentId = 13;
    params.agentClass = 6;
    params.creationParam = 0;
    ASSERT_TRUE(AgAgentCreate(params));
    AgentUpdate(0);
    EXPECT_EQ(Take(), (Lines{"view create 13 6"}));
    EXPECT_EQ(ItemCliGetAgentItem(13), 6u);
    AgentClearAll(1);
    Lines removed = Take();
    std::sort(removed.begin(), removed.end());  // in the agent layer's order
    EXPECT_EQ(removed, (Lines{"view remove 12", "view remove 13"}));
    EXPECT_EQ(ItCliItemFind(5)->agent, 0u);
}

}  // namespace ItCliMsgTest_cpp
