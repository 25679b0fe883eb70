/*
 * Runs gadget and item views against scripted clients and checks what comes out: visible items,
 * pending triggers, sounds, messages, log lines and blit texture pixels. The fixture installs
 * tables of callbacks that read the shared s_clients, so a record has to be in its maps before the
 * view that needs it is created. Tests then queue work on a view, such as a drop, a projectile or
 * a pick-up, and move time with AvUpdate to see when it takes effect. Sounds and picked-up items
 * gather in file-level vectors, which SetUp empties and the tests clear again just before the step
 * they measure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "AgentView/AvApi.h"
#include "AgentView/AvGadget.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvModelWorld.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvTrigger.h"
#include "Base/Rtl/File.h"
#include "Char/Cli/ChCliAgentEvent.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Text/TextApi.h"

namespace AvGadgetTest_cpp {

using namespace AvTest;
using IAgentView::CGadgetView;
using IAgentView::CItemView;
using IAgentView::CTrigger;

namespace {

// Gadget() adds the gadget's id to this base, so ids have to stay below 0x100 to keep clear of the
// item file at 0x7100. The highest gadget id used here is 71.
constexpr uint32_t kGadgetFile = 0x7000;
constexpr uint32_t kItemFile = 0x7100;

// The gadget and item clients as the test scripts them.
struct Clients {
    std::map<uint32_t, AvGadgetRecord> gadgets;
    std::map<uint32_t, uint32_t> teams;  // token -> colour
    std::map<uint32_t, std::array<uint32_t, 7>> emblems;  // token -> tabard record
    struct Drawn {
        const void* texture;  // the texture object, not the handle record
        std::array<uint32_t, 7> emblem;
        uint32_t colour;
    };
    std::vector<Drawn> drawn;
    std::map<uint32_t, AvItemRecord> items;
};
// Global because the query tables below hold lambdas without captures, which can reach test data
// no other way.
Clients s_clients;

constexpr AvGadgetQueries kGadgets = {
    .record = [](uint32_t id, AvGadgetRecord* out) {
        // A miss returns false and leaves *out untouched. The comma expression copies the record
        // just on a hit, and the item and team lookups work the same way.
        auto it = s_clients.gadgets.find(id);
        return it != s_clients.gadgets.end() && (*out = it->second, true);
    },
    .agentName = [](uint32_t) -> const void* { return TextEncodeId(77); },
    .teamColour = [](uint32_t token, uint32_t* colour) {
        auto it = s_clients.teams.find(token);
        return it != s_clients.teams.end() && (*colour = it->second, true);
    },
    .teamEmblem = [](uint32_t token) -> const uint32_t* {
        // The pointer leads into the map's own array, so it holds until that entry is erased or
        // s_clients is reset. Null means the team has no emblem.
        auto it = s_clients.emblems.find(token);
        return it != s_clients.emblems.end() ? it->second.data() : nullptr;
    },
    .drawTabard = [](HGrTexture texture, const uint32_t* emblem, uint32_t colour) {
        // Stores the texture object, so two handles to one texture compare equal, and copies the
        // seven emblem words so the entry does not depend on the caller's memory. Nothing is
        // painted: a texture that went through here keeps its pixels.
        Clients::Drawn d{IGrTextureFromHandle(texture), {}, colour};
        std::copy(emblem, emblem + 7, d.emblem.begin());
        s_clients.drawn.push_back(d);
    },
};
constexpr AvItemQueries kItems = {
    .record = [](uint32_t id, AvItemRecord* out) {
        auto it = s_clients.items.find(id);
        return it != s_clients.items.end() && (*out = it->second, true);
    },
    .name = [](uint32_t, uint32_t style) -> const void* { return TextEncodeId(style); },
    .otherName = [](uint32_t) -> const void* { return TextEncodeId(300); },
    .compositeModel = [](uint32_t, const float*) -> HModel { return nullptr; },
};
// Character names for the item titles: the view agent's name queries.
constexpr AvCharQueries kNames = {
    .ownAgent = [] { return 0u; },
    .agentGetRelation = [](uint32_t) { return 1u; },
    .markerGetPosition = [](uint32_t, AgentPoint* p) { *p = {}; return false; },
    .agentName = [](uint32_t agentId) -> const void* { return TextEncodeId(1000 + agentId); },
};

// Sounds by file id, and the items the windows heard picked up.
std::vector<uint32_t> s_sounds;
// Turns the file name back into its archive id, so tests can compare plain numbers, and returns
// null because no sound is started.
HSound RecordPlay(const char16_t* name, uint32_t, const Coord3f&, float) {
    s_sounds.push_back(ExtractArchiveFileId(name, nullptr));
    return nullptr;
}
constexpr AvSoundOps kRecording = {RecordPlay};
std::vector<uint32_t> s_pickedUp;
uintptr_t PickUpListener(const FrameMsgHdr* hdr, void* data, void* result) {
    // The item number travels in the data pointer itself and is not something it points to, so it
    // is cast and never dereferenced.
    if (hdr->msgId == UI_MSG_ITEM_PICKED_UP)
        s_pickedUp.push_back(uint32_t(reinterpret_cast<uintptr_t>(data)));
    return FrameCallBaseProc(hdr, data, result);
}

// Fixture for the tests below. Gadget() and Item() each create an agent first and then its view,
// and return the view the manager holds for that id.
class AvGadgetTest : public AvModelWorld {
public:
    void SetUp() override {
        AvModelWorld::SetUp();
        FakeAgentViewRemoveMakers();  // the real gadget and item views
        s_clients = {};
        s_sounds.clear();
        s_pickedUp.clear();
        // These tables have to be in place before a test creates its first view, since the views
        // get their records, names and sounds through them.
        AvGadgetSetQueries(&kGadgets);
        AvItemSetQueries(&kItems);
        AvSetCharQueries(&kNames);
        AvSoundSetOps(&kRecording);
        FrameRegisterBroadcast(FrameCreate(0, 0, 1, PickUpListener, nullptr, nullptr), UI_MSG_ITEM_PICKED_UP);
        // The record Item() uses by default. Its 7 is the item type whose drop and pick-up sounds
        // the tests expect.
        s_clients.items[1] = {7, 0, kItemFile, 0, 0};
        // The file has the ground sequence alone, so a released item appears without a drop
        // animation to wait for.
        File(kItemFile, {AV_ITEM_SEQ_GROUND});
    }
    // Takes the tables out in the reverse order of SetUp, before the base class tears down its
    // world.
    void TearDown() override {
        AvSoundSetOps(nullptr);
        AvSetCharQueries(nullptr);
        AvItemSetQueries(nullptr);
        AvGadgetSetQueries(nullptr);
        AvModelWorld::TearDown();
    }
    // A gadget whose model has the sequences; open and launch sequences of 1 s carry
    // their release event at the given second (negative: none).
    CGadgetView* Gadget(uint32_t id, float openEvent, float launchEvent, uint32_t flags = 0x2, uint8_t scale = 100) {
        const uint32_t file = kGadgetFile + id;
        std::vector<SeqSpec> specs = {{AV_GADGET_SEQ_CLOSED, 1.0f}};
        specs.push_back({AV_GADGET_SEQ_OPEN, 1.0f});
        // back() is still the open sequence here, so this has to come before the launch sequence
        // is added. An event at 0.0 counts as an event; a negative time means none.
        if (openEvent >= 0.0f)
            specs.back().events = {{1, openEvent}};
        // A negative time leaves out the whole launch sequence, not just its event. The test of
        // the missing launch animation relies on that.
        if (launchEvent >= 0.0f)
            specs.push_back({AV_GADGET_SEQ_LAUNCH, 1.0f, {{1, launchEvent}}});
        SeqFile(file, specs);
        // The record goes in before the view is created below. One id serves as file offset,
        // record key and agent id.
        s_clients.gadgets[id] = {file, flags, scale};
        Agent(id);
        AvCreateGadgetView(id, id);
        return static_cast<CGadgetView*>(ManagerFindGadget(id));
    }
    CItemView* Item(uint32_t id, uint32_t item = 1) {
        Agent(id);
        AvCreateItemView(id, item);
        return static_cast<CItemView*>(ManagerFindItem(id));
    }
    // The agent world of the tests knows only character agents: the views ask nothing more.
    static void Agent(uint32_t id) {
        EXPECT_TRUE(AgAgentCreate(Standing(id, 50.0f * id, 0.0f)));
        AgentUpdate(0);
    }
    // The gadget's linked triggers of a type, with their delays from now.
    static std::vector<float> Pending(CGadgetView* view, uint32_t type) {
        // fireTime is an absolute clock time, so the current clock is subtracted. Delays come back
        // in list order, and an empty result means no trigger of that type is linked.
        std::vector<float> delays;
        for (CTrigger* t = view->m_triggers.Head(); t; t = view->m_triggers.Next(t))
            if (t->type == type)
                delays.push_back(t->fireTime - float(AvTriggerGetClock()));
        return delays;
    }
    static bool Shown(uint32_t itemAgent) {
        // A missing view counts as not shown, and the flag alone is not enough: the item's marker
        // has to exist too.
        auto* view = static_cast<CItemView*>(ManagerFindItem(itemAgent));
        return view && (view->m_flags & AV_ITEM_SHOWN) && view->m_marker;
    }
};

TEST_F(AvGadgetTest, AChestDropsItsItemsWhenItsOpenSequenceReachesItsEvent) {
    // An open sequence without an event releases at the next update; one with an event at 0.5 s
    // releases when that time is reached.
    const struct {
        float event;
        float shownAfter;
    } cases[] = {{-1.0f, 0.0f}, {0.5f, 0.5f}};
    uint32_t id = 10;
    for (const auto& c : cases) {
        // Ids run on across the cases, 11 to 13 and then 14 to 16, so the second case meets no
        // agent or view of the first.
        const uint32_t chest = ++id, item = ++id, other = ++id;
        Gadget(chest, c.event, -1.0f);
        // Queued before the views exist, so both items start out hidden.
        AvItemQueueDrop(item);
        AvItemQueueDrop(other);
        Item(item);
        Item(other);
        EXPECT_FALSE(Shown(item));
        AvGadgetQueueRelease(item, chest);
        AvGadgetQueueRelease(other, chest + 100);  // another gadget's
        s_sounds.clear();
        AvGadgetOpen(chest, 0);
        EXPECT_TRUE(ManagerFindGadget(chest)->m_flags & AV_GADGET_OPEN);
        AvUpdate(0.03f);
        // After 0.03 s the chest without an event has released its item (0.0 <= 0.03), while the
        // one with its event at 0.5 s has not.
        EXPECT_EQ(Shown(item), c.shownAfter <= 0.03f) << c.event;
        // Brings the second case to 0.53 s in total, just past its event. In the first case this
        // adds no time.
        AvUpdate(c.shownAfter);
        EXPECT_TRUE(Shown(item)) << c.event;
        EXPECT_FALSE(Shown(other));
        // No drop animation file: the item shows at once with its type's drop sound.
        EXPECT_EQ(s_sounds, (std::vector<uint32_t>{AvItemDropSound(7)}));
        AvGadgetClose(chest, 0);
        EXPECT_FALSE(ManagerFindGadget(chest)->m_flags & AV_GADGET_OPEN);
    }
    // Literal ids, because the expectations above call AvItemDropSound themselves and would follow
    // a wrong table unnoticed.
    EXPECT_EQ(AvItemDropSound(7), 0x165D4u);
    EXPECT_EQ(AvItemPickupSound(26), 0x165EBu);
    EXPECT_EQ(AvItemDropSound(1), 0x165D7u);
}

TEST_F(AvGadgetTest, ACarriedItemStaysHiddenUntilItsCarrierLetsItGo) {
    AddView(70, 0.0f, 0.0f, AV_TYPE_CHAR);  // its loot falls when it dies
    Gadget(71, -1.0f, -1.0f);               // its items fall when it opens
    Agent(72);                              // no view: nothing waits
    const struct {
        uint32_t item, carrier;
        bool afterOpening, afterDeath;
    } cases[] = {{80, 70, false, true}, {81, 71, true, true}, {82, 72, true, true}, {83, 70, false, true}};
    // The carry events come before the item views exist, so each has to be remembered until its
    // item's view is created.
    for (const auto& c : cases)
        AvOnCarryEvent(c.item, c.carrier);
    for (const auto& c : cases)
        Item(c.item);
    EXPECT_TRUE(Shown(82));
    for (uint32_t hidden : {80u, 81u, 83u})
        EXPECT_FALSE(Shown(hidden)) << hidden;
    // Gadget 71 has no open event, so item 81 falls at the next update. Items 80 and 83 hang on
    // character 70 and stay hidden.
    AvGadgetOpen(71, 0);
    AvUpdate(0.03f);
    for (const auto& c : cases)
        EXPECT_EQ(Shown(c.item), c.afterOpening) << c.item;
    s_sounds.clear();
    AvItemReleaseFromSource(70);
    for (const auto& c : cases)
        EXPECT_EQ(Shown(c.item), c.afterDeath) << c.item;
    // Two sounds, for items 80 and 83. Item 82 was never hidden, and 81 fell before the list was
    // cleared.
    EXPECT_EQ(s_sounds, (std::vector<uint32_t>{AvItemDropSound(7), AvItemDropSound(7)}));
    // Each item falls once.
    s_sounds.clear();
    AvItemReleaseFromSource(70);
    EXPECT_TRUE(s_sounds.empty());
}

TEST_F(AvGadgetTest, ProjectilesFlyAtTheLaunchsReleaseOrElseAtTheNextUpdate) {
    // Trigger types to filter by: a launch links the first to its gadget, a projectile in flight
    // the second.
    constexpr uint32_t kReleased = 15, kArrival = 14;
    const float target[3] = {300.0f, 0.0f, 0.0f};
    CGadgetView* launcher = Gadget(1, -1.0f, 0.5f);
    AvGadgetLaunch(1);
    EXPECT_EQ(Pending(launcher, kReleased), (std::vector<float>{0.5f}));
    AvGadgetQueueProjectile(1, target, 2.0f, 0, 0);
    // Stops at 0.25 s, short of the release at 0.5 s; the next update passes it at 0.55 s.
    AvUpdate(0.25f);
    EXPECT_TRUE(Pending(launcher, kArrival).empty());  // not launched at the next update
    AvUpdate(0.3f);
    EXPECT_TRUE(Pending(launcher, kReleased).empty());
    const std::vector<float> arrival = Pending(launcher, kArrival);
    ASSERT_EQ(arrival.size(), 1u);
    EXPECT_NEAR(arrival[0], 2.0f, 1e-4f);  // the flight starts at the release

    // Without a launch the projectile flies at the next update.
    CGadgetView* plain = Gadget(2, -1.0f, -1.0f);
    AvGadgetQueueProjectile(2, target, 1.0f, 0, 0);
    AvUpdate(0.01f);
    ASSERT_EQ(Pending(plain, kArrival).size(), 1u);
    EXPECT_NEAR(Pending(plain, kArrival)[0], 1.0f, 1e-4f);

    // A launch without its sequence or release event: logged, at once.
    m_log.TakeAll();
    AvGadgetLaunch(2);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Gadget lacks launch animation",
                                                                    "Gadget launch animation lacks execute trigger"}));
    EXPECT_EQ(Pending(plain, kReleased), (std::vector<float>{0.0f}));
    // A gadget that goes completes nothing but leaves no trigger or action behind.
    AvGadgetQueueProjectile(1, target, 1.0f, 0, 0);
    AvReleaseGadgetView(1);
    AvReleaseGadgetView(2);
    // Runs well past every pending time, so anything left behind would come due here.
    AvUpdate(5.0f);
    EXPECT_EQ(AvActionGetLive(), 0u);
}

TEST_F(AvGadgetTest, TheCharacterChannelsProjectilesAndCallbacksForAGadgetReachItsView) {
    constexpr uint32_t kArrival = 14, kCallback = 12;
    // Server messages 163 and 166 name agents that are no characters: a gadget's view takes them.
    AgentRegisterDef(KS_AGENTDEF_GADGET, RecordingFactory);
    // Like Agent(), but the agent carries the gadget definition, which has to be registered first.
    const auto gadgetAgent = [](uint32_t id) {
        AgentCreateParams params = Standing(id, 50.0f * id, 0.0f);
        params.agentDef = KS_AGENTDEF_GADGET;
        EXPECT_TRUE(AgAgentCreate(params));
        AgentUpdate(0);
    };
    // The arrival triggers of a gadget: their delays and the callbacks they carry.
    const auto arrivals = [](uint32_t id) {
        std::vector<std::pair<float, std::vector<uint32_t>>> out;
        auto* view = static_cast<CGadgetView*>(ManagerFindGadget(id));
        for (CTrigger* t = view->m_triggers.Head(); t; t = view->m_triggers.Next(t)) {
            if (t->type != kArrival)
                continue;
            std::vector<uint32_t> callbacks;
            for (auto* a = t->actions.Head(); a; a = t->actions.Next(a))
                if (a->code == kCallback)
                    callbacks.push_back(uint32_t(a->args[0]));
            // Rounded to milliseconds so that the pairs can be compared exactly, without float
            // noise from the clock.
            out.emplace_back(std::round((t->fireTime - float(AvTriggerGetClock())) * 1000.0f) / 1000.0f, callbacks);
        }
        return out;
    };
    using Arrivals = std::vector<std::pair<float, std::vector<uint32_t>>>;
    // Set up by hand because Gadget() would create a character agent, and this test needs an agent
    // that is none.
    s_clients.gadgets[3] = {kGadgetFile + 3, 0x2, 100};
    SeqFile(kGadgetFile + 3, {{AV_GADGET_SEQ_CLOSED, 1.0f}, {AV_GADGET_SEQ_OPEN, 1.0f}});
    gadgetAgent(3);
    AvCreateGadgetView(3, 3);
    gadgetAgent(4);  // a gadget without a view
    const AgentPoint target = {300.0f, 0.0f, 0, 0};
    // The projectile flies at the next update; a callback then rides on its arrival.
    for (uint32_t agent : {3u, 4u})
        CharCliAgentEffectAt(agent, target, 1.5f, 0, 0);
    AvUpdate(0.01f);
    EXPECT_EQ(arrivals(3), (Arrivals{{1.5f, {}}}));
    for (uint32_t agent : {3u, 4u})
        CharCliAgentCallback(agent, 9, 2);
    EXPECT_EQ(arrivals(3), (Arrivals{{1.5f, {9}}}));
    AvUpdate(1.6f);
    EXPECT_EQ(arrivals(3), Arrivals{});
    EXPECT_EQ(ManagerFindGadget(4), nullptr);
    // An agent the map does not have: one line, no view reached.
    m_log.TakeAll();
    CharCliAgentEffectAt(99, target, 1.5f, 0, 0);
    CharCliAgentCallback(99, 9, 2);
    // One line for two calls: the projectile for an unknown agent is logged, the callback is
    // dropped silently.
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"CharCliAgentEffectAt (agent 99): result"}));
    AvReleaseGadgetView(3);
    AvUpdate(5.0f);
    EXPECT_EQ(AvActionGetLive(), 0u);
}

TEST_F(AvGadgetTest, OnlyEnabledSelectableGadgetsPassTheirKindAndScaleFollowsTheRecord) {
    // Either bit, 0x2 or 0x4, makes a gadget selectable, while 0x1 does not. Disabling overrides
    // both bits, and a mask for another kind fails regardless.
    const struct {
        uint32_t flags;
        bool disabled;
        uint32_t mask;
        bool passes;
    } cases[] = {
        {0x2, false, AV_TYPE_GADGET, true}, {0x4, false, AV_TYPE_GADGET, true}, {0x1, false, AV_TYPE_GADGET, false},
        {0x2, true, AV_TYPE_GADGET, false}, {0x6, true, AV_TYPE_GADGET, false}, {0x2, false, AV_TYPE_ITEM, false},
    };
    uint32_t id = 0;
    for (const auto& c : cases) {
        CGadgetView* view = Gadget(++id, -1.0f, -1.0f, c.flags);
        // Targeted before it is disabled, so the last check shows that disabling also takes the
        // targeting away.
        view->SetTargeted(true);
        AvGadgetSetDisabled(id, c.disabled);
        // Starts at -1 so that the 0 expected below proves TestKind writes the bias even when it
        // rejects the gadget.
        float bias = -1.0f;
        EXPECT_EQ(view->TestKind(c.mask, &bias) != 0, c.passes) << c.flags << c.disabled;
        EXPECT_EQ(bias, 0.0f);
        EXPECT_EQ((view->m_flags & AV_FLAG_TARGETED) != 0, !c.disabled);
    }
    EXPECT_EQ(Gadget(20, -1.0f, -1.0f, 0x2, 100)->m_scale, 1.0f);
    // The record's scale is a percentage: 250 becomes 2.5.
    EXPECT_EQ(Gadget(21, -1.0f, -1.0f, 0x2, 250)->m_scale, 2.5f);
    IAgentView::TextInfo name{}, title{};
    ManagerFindGadget(20)->GetText(&name, &title);
    EXPECT_EQ(name.colour, 0xFFFFFF00u);
    EXPECT_EQ(name.passiveColour, 0xC0FFFF00u);
    EXPECT_NE(name.text, nullptr);
    EXPECT_EQ(title.text, nullptr);
    // A token that names no team leaves the gadget uncoloured, with a line.
    m_log.TakeAll();
    AvGadgetSetTeam(20, 5);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Gadget 20: no mission team for token 5"}));
}

TEST_F(AvGadgetTest, AReservedItemIsDrawnNamedForItsOwnerAndKeptFromOwnOnlyMasks) {
    Item(30);  // the view agent needs only a view
    AvSetViewAgent(30);
    Agent(31);
    // Owner 0 means unreserved, 30 is the view agent itself and 31 another agent. Only 31 is
    // greyed and refused, and only under the own-only mask.
    const struct {
        uint32_t owner;
        bool refused;
        uint32_t colour;
    } cases[] = {{0, false, 0}, {30, false, 0}, {31, true, 0xFF808080}, {99, false, 0}};  // 99: no such agent
    uint32_t id = 40;
    for (const auto& c : cases) {
        CItemView* view = Item(++id);
        AvItemSetOwner(id, c.owner);
        EXPECT_EQ(view->TestKind(AV_TYPE_ITEM, nullptr), 1u);
        EXPECT_EQ(view->TestKind(AV_TYPE_ITEM | AV_ITEM_MASK_OWN_ONLY, nullptr), c.refused ? 0u : 1u) << c.owner;
        IAgentView::TextInfo name{}, title{};
        view->GetText(&name, &title);
        EXPECT_EQ(name.colour, c.colour);
        const auto* expectedTitle = static_cast<const char16_t*>(TextEncodeId(300));
        // An existing owner's name is worked into the title, which makes its coded text longer
        // than the bare text 300. Without an owner, or with one that does not exist, the length
        // stays the same.
        if (c.owner == 30 || c.owner == 31)
            EXPECT_GT(TextCodedWords(static_cast<const char16_t*>(title.text)), TextCodedWords(expectedTitle));
        else
            EXPECT_EQ(TextCodedWords(static_cast<const char16_t*>(title.text)), TextCodedWords(expectedTitle));
        // Unlike the colour and the refusal, this flag does not need the owner to exist: 99 sets
        // it as well as 31.
        EXPECT_EQ((view->m_flags & AV_FLAG_NO_PASSIVE_NAME) != 0, c.owner == 31 || c.owner == 99);
    }
    SetCamera(0, 0, -100, 1, 0, 0);
    // Five items, number 30 and the four cases, each collected as a model and a marker.
    EXPECT_EQ(Collect(), 5u * 2u);  // every item with its marker, reserved or not
}

TEST_F(AvGadgetTest, PickUpsRemoveTheItemWithSoundAndMessageOnlyForTheViewAgent) {
    Item(30);  // the view agent needs only a view
    AvSetViewAgent(30);
    const struct {
        uint32_t picker;
        bool heard;
    } cases[] = {{30, true}, {31, false}};
    uint32_t id = 50;
    for (const auto& c : cases) {
        s_sounds.clear();
        s_pickedUp.clear();
        CItemView* view = Item(++id);
        // Cleared again after the view is created, so the sounds checked below belong to the
        // pick-up alone.
        s_sounds.clear();
        AvItemQueuePickup(id, c.picker);
        // From the moment the pick-up is queued the item can no longer be selected, though its
        // view lives on.
        EXPECT_EQ(view->TestKind(AV_TYPE_ITEM, nullptr), 0u);
        AvItemRemove(id);  // waits for the pick-up
        ASSERT_EQ(ManagerFindItem(id), view);
        AvItemCompletePickups(c.picker);
        EXPECT_EQ(ManagerFindItem(id), nullptr);
        EXPECT_EQ(s_sounds, c.heard ? std::vector<uint32_t>{AvItemPickupSound(7)} : std::vector<uint32_t>{});
        // The message carries the item record's number, 1, and not the agent id 51.
        EXPECT_EQ(s_pickedUp, c.heard ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
    }
    Item(60);
    // With no pick-up queued, removal takes effect at once.
    AvItemRemove(60);
    EXPECT_EQ(ManagerFindItem(60), nullptr);
}

}  // namespace

// A team with an emblem draws it in the team's colour onto blit texture 2; a team without
// one, or a model without blit texture 2, gets the colour's tint instead.
TEST_F(AvGadgetTest, ATeamWithAnEmblemDrawsItOntoBlitTextureTwoElseTintsTheModel) {
    constexpr std::array<uint32_t, 7> kEmblem = {1, 2, 3, 4, 5, 6, 7};
    // Both teams have colour 3, so the emblem, which only token 8 has, is all that sets them
    // apart.
    s_clients.teams = {{8, 3}, {9, 3}};
    s_clients.emblems[8] = kEmblem;
    GrTextureSetModifyBudget(0);
    auto texture = [] { return SolidTexture(0xFFC08040u); };
    auto pixel = TexelOf;
    HGrTexture reference = texture();
    float tint[5];
    ConstColorGetTint(3, tint);
    // Tints a second texture of the same colour directly, which gives the pixel a tinted model
    // should show.
    GrTextureAdjust(reference, tint[0], tint[1], tint[2], tint[3], tint[4]);
    ASSERT_NE(pixel(reference), 0xFFC08040u);  // a tint that shows
    const struct {
        uint32_t token;
        uint32_t slot;  // the model's one blit texture
        bool drawn;
    } cases[] = {{8, 2, true}, {9, 2, false}, {8, 1, false}};
    uint32_t id = 60;
    for (const auto& c : cases) {
        CGadgetView* view = Gadget(++id, -1.0f, -1.0f);
        HGrTexture blit = texture();
        ModelSetBlitTexture(view->m_model, c.slot, blit);
        // The model holds its own reference, so the test's handle can go. The one fetched next is
        // a new handle, closed at the end of the pass.
        HandleClose(blit);
        ModelGetBlitTextures(view->m_model, c.slot, &blit, nullptr);
        ASSERT_NE(blit, nullptr);
        s_clients.drawn.clear();
        AvGadgetSetTeam(id, c.token);
        // Has to be an ASSERT, since the checks below index the first entry.
        ASSERT_EQ(s_clients.drawn.size(), c.drawn ? 1u : 0u) << c.token << c.slot;
        if (c.drawn) {
            EXPECT_EQ(s_clients.drawn[0].texture, IGrTextureFromHandle(blit));
            EXPECT_EQ(s_clients.drawn[0].emblem, kEmblem);
            EXPECT_EQ(s_clients.drawn[0].colour, 3u);
        }
        // A drawn emblem leaves the pixel as it was, because the scripted drawTabard merely
        // records. In the third case the team has an emblem but the model has no blit texture 2,
        // so the tint lands on texture 1.
        EXPECT_EQ(pixel(blit), c.drawn ? 0xFFC08040u : pixel(reference)) << c.token << c.slot;
        HandleClose(blit);
    }
    HandleClose(reference);
    GrTextureSetModifyBudget(1);
}

}  // namespace AvGadgetTest_cpp
