// The world as the program wires it: server messages of the character, item and mission
// channels over the loopback into the client modules, with their default tables, the real
// agent views, the map (its scripted world) and the music. What one module hands the next:
// a blow's impact sound and spark, an interrupt's ghost, a pick-up's message to the
// windows, the map's music, fireworks, fades and path check, and the item files' notice.
#include "AgentView/AvChar.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvModelWorld.h"
#include "AgentView/AvMusic.h"
#include "AgentView/AvSeq.h"
#include "AgentView/AvSound.h"
#include "ChCliPeerTest.h"
#include "Char/Cli/ChCliApi.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgContext.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Item/Cli/ItCliItem.h"
#include "Support/FilesIdle.h"
#include "Support/MsgRecord.h"

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

namespace ChCliWorldTest_cpp {

namespace {

using IAgentView::CViewChar;

constexpr uint32_t kPlayer = 1, kOther = 2;
constexpr uint32_t kAttacker = 40, kTarget = 41;
constexpr uint32_t kSword = 911;  // item type 2: weapon sound class 2
constexpr uint32_t kSpark = 9172, kInterrupted = 22223;

// The sounds the views started: file, script values, position.
struct Played {
    uint32_t fileId;
    std::map<uint32_t, int32_t> values;
    Coord3f at;
};
std::vector<Played> s_played;

HSound RecordPlay(const char16_t* name, uint32_t, const Coord3f& position, float) {
    s_played.push_back({ExtractArchiveFileId(name, nullptr), {}, position});
    return reinterpret_cast<HSound>(uintptr_t(s_played.size()));
}
constexpr AvSoundOps kRecording = {
    .play3d = RecordPlay,
    .isPlaying = [](HSound) { return false; },
    .setPosition = [](HSound, const Coord3f&) { return false; },
    .stop = [](HSound, uint32_t) {},
    .close = [](HSound) {},
    .setScriptValue =
        [](HSound sound, uint32_t key, int32_t value) {
            s_played.at(reinterpret_cast<uintptr_t>(sound) - 1).values[key] = value;
        },
    .release = [](HSound) {},
};

// The last sound of the file, null when none played.
const Played* Sound(uint32_t fileId) {
    for (auto it = s_played.rbegin(); it != s_played.rend(); ++it)
        if (it->fileId == fileId)
            return &*it;
    return nullptr;
}

// The UI messages of the item client and the views heard: {id, item}. As the game view
// does, the listener gives a starting cinematic its camera.
std::vector<std::vector<uint32_t>> s_heard;
uintptr_t HeardProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_CINEMATIC_GET_CAMERA) {
        const auto* camera = static_cast<const UiMsgCinematicCamera*>(data);
        const float position[3] = {0.0f, -300.0f, -200.0f}, lookAt[3] = {0.0f, 0.0f, 0.0f};
        std::copy(position, position + 3, camera->position);
        std::copy(lookAt, lookAt + 3, camera->lookAt);
        *camera->fieldOfView = 1.0f;
    } else if (hdr->msgId == UI_MSG_ITEM_PICKED_UP)
        s_heard.push_back({hdr->msgId, uint32_t(reinterpret_cast<uintptr_t>(data))});
    else if (hdr->msgId == UI_MSG_ITEM_FILES_READY)
        s_heard.push_back({hdr->msgId, static_cast<const UiMsgItemChanged*>(data)->itemId});
    return FrameCallBaseProc(hdr, data, result);
}

// The download layer stands in for the item client: requests are taken, and its "done"
// call is made when the test says.
uint32_t (*s_whenIdle)() = nullptr;
ItCliOps s_itemOps;

class ChCliWorldTest : public ChCliPeerOver<AvTest::AvModelWorld> {
protected:
    ChCliWorldTest() {
        m_contextFlags = PROP_FLAG_INTERACTIVE;
        m_charClient = true;
        m_itemChannel = true;
        m_missionChannel = true;
        m_cinematicChannel = true;
    }
    void SetUp() override {
        ChCliPeerOver::SetUp();
        CharCliContextReset();
        FakeAgentViewRemoveMakers();  // the real item views
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        s_played.clear();
        s_heard.clear();
        AvSoundSetOps(&kRecording);
        FrameId listener = FrameCreate(0, 0, 1, HeardProc, nullptr, nullptr);
        FrameRegisterBroadcast(listener, UI_MSG_ITEM_PICKED_UP);
        FrameRegisterBroadcast(listener, UI_MSG_ITEM_FILES_READY);
        FrameRegisterBroadcast(listener, UI_MSG_CINEMATIC_GET_CAMERA);
        s_whenIdle = nullptr;
        s_itemOps = *ItCliGetOps();
        s_itemOps.requestFiles = [](uint32_t, const uint32_t*, uint32_t) { return 1u; };
        s_itemOps.whenIdle = [](uint32_t (*procedure)(), bool) {
            s_whenIdle = procedure;
            return 1u;
        };
        s_itemOps.forgetIdle = [](uint32_t (*)()) { s_whenIdle = nullptr; };
        ItCliSetOps(&s_itemOps);
    }
    void TearDown() override {
        AgentClearAll(1);
        ItCliSetOps(nullptr);
        AvSoundSetOps(nullptr);
        ChCliPeerOver::TearDown();
        SndShutdown();  // frees the named values the cinematic client's end wrote
        if (m_device)
            HandleClose(m_device);
        GrDevShutdown();
        s_played.clear();
        s_heard.clear();
    }

    static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
    // An effect model in the archive, read into the preload cache.
    void EffectModel(uint32_t fileId) {
        File(fileId, {0}, 5.0f);
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(fileId, path);
        for (int i = 0; i < 100 && !ModelPreload(path); ++i) {
            WaitFilesIdle();
            ModelPreloadUpdate();
        }
        ASSERT_TRUE(ModelPreload(path));
    }
    // Frames pass until the file's sound starts (at most 2 s).
    bool UntilSound(uint32_t fileId) {
        for (int i = 0; i < 200; ++i) {
            if (Sound(fileId))
                return true;
            AvUpdate(0.01f);
        }
        return false;
    }
    // Attacker and target stand 100 apart; the attacker holds a sword.
    void TwoFighters() {
        m_attacker = PlayerView(kAttacker, kPlayer, 0.0f);
        m_target = PlayerView(kTarget, kOther, 100.0f);
        ASSERT_TRUE(m_attacker && m_target);
        ItCliItemCreate({kSword, 0x1111, 2, 0, 0, 0, 0, 0, 0});
        Server({110, kAttacker, 0, kSword});
        for (int i = 0; i < 10; ++i)
            AvUpdate(0.1f);
        ASSERT_EQ(m_attacker->m_soundClass, 2u);
    }
    // The map's scripted world calls named with the prefix since the last look.
    std::vector<std::string> MapCalls(const std::string& prefix) {
        std::vector<std::string> calls;
        for (const std::string& line : m_world->trace)
            if (line.rfind(prefix, 0) == 0)
                calls.push_back(line);
        m_world->trace.clear();
        return calls;
    }

    HandleRec* m_device = nullptr;
    CViewChar* m_attacker = nullptr;
    CViewChar* m_target = nullptr;
};

}  // namespace

// A strike (agent event 2) whose damage (float event 16) lands plays the impact of the
// attacker's weapon on what the target wears and draws the spark between them.
TEST_F(ChCliWorldTest, AStrikeThatLandsSoundsItsWeaponsImpactAndSparks) {
    TwoFighters();
    EffectModel(kSpark);
    const uint32_t ghosts = AvGhostGetLive();
    s_played.clear();
    Server({158, 2, kAttacker, 0});
    Server({162, 16, kTarget, kAttacker, Bits(-0.25f)});
    // A player's slot without class flags sounds as cloth (bit 3).
    const uint32_t impact = AvSoundImpactFile(2, 3);
    ASSERT_NE(impact, 0u);
    ASSERT_TRUE(UntilSound(impact)) << "the blow's impact of the sword's class";
    EXPECT_EQ(Sound(impact)->at.x, 100.0f) << "at the target";
    EXPECT_EQ(AvGhostGetLive(), ghosts + 1) << "the spark";
}

// Agent event 38 (a scripted hit of kind 0) sounds the source's weapon class, its strength
// and the struck slot's sound bit in the scripted hit, and sparks; other kinds do not spark.
TEST_F(ChCliWorldTest, AScriptedHitSoundsTheSourcesWeaponClassAndKindZeroSparks) {
    TwoFighters();
    EffectModel(kSpark);
    struct Case {
        uint32_t kind;
        uint32_t sparks;
    };
    for (const Case& c : {Case{0, 1}, Case{3, 0}}) {
        SCOPED_TRACE(c.kind);
        const uint32_t ghosts = AvGhostGetLive();
        s_played.clear();
        Server({159, 38, kTarget, kAttacker, c.kind});
        ASSERT_TRUE(UntilSound(AV_SOUND_FILE_SCRIPTED_HIT));
        EXPECT_EQ(Sound(AV_SOUND_FILE_SCRIPTED_HIT)->values,
                  (std::map<uint32_t, int32_t>{{AV_SOUND_KEY_HIT_CLASS, 2},
                                               {AV_SOUND_KEY_HIT_STRENGTH, int32_t(c.kind)},
                                               {AV_SOUND_KEY_HIT_TARGET, 3}}));
        EXPECT_EQ(AvGhostGetLive(), ghosts + c.sparks);
    }
}

// Agent event 59 interrupts a skill: the character shows the interruption's ghost and
// plays sound effect 0 where it stands.
TEST_F(ChCliWorldTest, AnInterruptShowsItsGhostAndPlaysTheEffectSound) {
    CViewChar* view = PlayerView(kAttacker, kPlayer, 30.0f);
    ASSERT_NE(view, nullptr);
    EffectModel(kInterrupted);
    const uint32_t ghosts = AvGhostGetLive();
    Server({158, 59, kAttacker, 0});
    ASSERT_TRUE(UntilSound(AV_SOUND_FILE_EFFECT0));
    EXPECT_EQ(Sound(AV_SOUND_FILE_EFFECT0)->at.x, 30.0f);
    EXPECT_EQ(AvGhostGetLive(), ghosts + 1);
}

// The own character picks up a ground item (agent event 39 naming the item's agent): when
// the pick-up animation reaches its moment the item's pick-up sound plays, the windows
// hear the item picked up, and its view goes; another player's pick-up is silent.
TEST_F(ChCliWorldTest, APickUpByTheOwnCharacterTellsTheWindowsAndTheItemGoes) {
    ASSERT_NE(PlayerView(kAttacker, kPlayer, 0.0f), nullptr);
    ASSERT_NE(PlayerView(kTarget, kOther, 100.0f), nullptr);
    AvWatchAgent(kAttacker);  // the views are centred on the own character
    struct Case {
        uint32_t picker, item, agent;
        std::vector<std::vector<uint32_t>> heard;
    };
    const Case cases[] = {
        {kAttacker, 21, 61, {{UI_MSG_ITEM_PICKED_UP, 21}}},
        {kTarget, 22, 62, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        constexpr uint32_t kType = 10;
        ItCliItemCreate({c.item, 0x6100, kType, 0, 0, 0, 0, 0, 0});
        AgentCreateParams params = Standing(c.agent, 20.0f, 0.0f);
        params.agentDef = KS_AGENTDEF_ITEM;
        params.agentClass = c.item;
        ASSERT_TRUE(AgAgentCreate(params));
        AgentUpdate(0);
        ASSERT_NE(ManagerFindItem(c.agent), nullptr);
        s_played.clear();
        s_heard.clear();
        Server({158, 39, c.picker, c.agent});
        for (int i = 0; i < 20 && ManagerFindItem(c.agent); ++i)
            AvUpdate(0.05f);
        EXPECT_EQ(ManagerFindItem(c.agent), nullptr);
        EXPECT_EQ(s_heard, c.heard);
        EXPECT_EQ(Sound(AvItemPickupSound(kType)) != nullptr, !c.heard.empty());
    }
}

// Message 410 plays a track through the music table: its state and id; beyond the table,
// nothing changes.
TEST_F(ChCliWorldTest, TheMapsMusicTrackPlaysItsMappedState) {
    struct Case {
        uint32_t track;
        int32_t state, id;
    };
    const Case cases[] = {{3, 4, 3}, {22, 0, 22}, {23, 0, 22}, {0, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        Server({410, c.track});
        EXPECT_EQ(SndGetMusicState(), c.state);
        EXPECT_EQ(SndMusicGetId(), c.id);
    }
}

// Message 425 starts the fireworks in mode 0 or 1 and ends them with 2; message 398 fades
// the environment between two tags.
TEST_F(ChCliWorldTest, FireworksStartAndStopAndTheEnvironmentFades) {
    m_world->trace.clear();
    struct Case {
        std::vector<uint32_t> record;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {{425, 1}, {"envStartFireworks 1"}},
        {{425, 2}, {"envStopFireworks"}},
        {{425, 0}, {"envStartFireworks 0"}},
        {{425, 3}, {}},
        {{398, 3, 9, 2500}, {"envFade 3 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record[0]);
        MsgRec record(c.record[0]);
        for (size_t i = 1; i < c.record.size(); ++i)
            record.U32(c.record[i]);
        Play(record.bytes);
        EXPECT_EQ(MapCalls("env"), c.calls);
    }
}

// Message 365 checks the map's path data: out of sync, it says so once and the agents stop
// checking positions against it.
TEST_F(ChCliWorldTest, PlayerFlagsCheckThePathDataAndAMismatchIsLoggedAndToldToTheAgents) {
    for (const bool inSync : {true, false}) {
        SCOPED_TRACE(inSync);
        m_world->pathInSync = inSync;
        m_log.Take(LOG_TYPE_ERROR);
        Server({365, 0});
        const std::vector<std::string> logged = m_log.Take(LOG_TYPE_ERROR);
        EXPECT_EQ(std::count(logged.begin(), logged.end(),
                             "Client pathing data out of sync with server.  You may observe your character "
                             "'warping' during movement."),
                  inSync ? 0 : 1);
        EXPECT_EQ(AgContextGet()->pathMismatch, inSync ? 0u : 1u);
    }
}

// Message 426 arms the item files' notice: an item whose files arrive afterwards is
// announced to the windows (so icons made before are made again); before, none is.
TEST_F(ChCliWorldTest, TheMapSummaryArmsTheItemFilesNotice) {
    // Items of their own model files (bit 31): id, file, type, model, dye, formula, count,
    // flags, value.
    Server({350, 31, 0x80006101, 3, 0, 0, 0, 1, 0, 0});
    ASSERT_EQ(s_whenIdle, nullptr) << "not armed: nobody waits";
    Server({426, 7});
    Server({350, 32, 0x80006102, 3, 0, 0, 0, 1, 0, 0});
    ASSERT_NE(s_whenIdle, nullptr);
    s_whenIdle();
    EXPECT_EQ(s_heard, (std::vector<std::vector<uint32_t>>{{UI_MSG_ITEM_FILES_READY, 32}}));
}

// A player's dance (agent event 22 with a sequence the music knows) is a music cue while
// it lasts; the cue goes with the character.
TEST_F(ChCliWorldTest, APlayersDanceIsAMusicCueUntilTheCharacterGoes) {
    constexpr uint32_t kAlone = 0x31939CBB;  // dancing alone: a cue of category 2
    FakeCharCompositeState().modelFile =
        SeqFile(0x6D00, {{SeqCode(CharAnimGetRow(2).sequenceId, 'u'), 1.0f}, {kAlone, 2.0f}});
    ASSERT_NE(PlayerView(kAttacker, kPlayer, 0.0f), nullptr);
    SndSetMusicState(1, 0);  // the music scripts' state in which cues count
    Server({158, 22, kAttacker, kAlone});
    for (int i = 0; i < 5; ++i)
        AvUpdate(0.05f);
    std::vector<uint32_t> keys;
    AvMusicGetCues(2, &keys);
    EXPECT_EQ(keys, std::vector<uint32_t>{kAttacker});
    AgAgentDestroy(kAttacker);
    AgentUpdate(0);
    AvMusicGetCues(2, &keys);
    EXPECT_TRUE(keys.empty());
}

// While a cinematic plays (message 256 starts one) a character that comes keeps its ambient
// idles for later: the views ask the cinematic client.
TEST_F(ChCliWorldTest, ACharacterMadeWhileACinematicPlaysArmsNoAmbientIdle) {
    constexpr uint32_t kAmbientIdle = 9;
    auto idles = [](const CViewChar* view) {
        uint32_t n = 0;
        for (const IAgentView::CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
            n += t->type == kAmbientIdle;
        return n;
    };
    const CViewChar* before = PlayerView(kAttacker, kPlayer, 0.0f);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(idles(before), 1u);
    Server({256, 0});
    ASSERT_TRUE(CiCliIsRunning());
    const CViewChar* during = PlayerView(kTarget, kOther, 100.0f);
    ASSERT_NE(during, nullptr);
    EXPECT_EQ(idles(during), 0u);
}

// Item message 359 gives a character's view its target; an agent without a view is passed by.
TEST_F(ChCliWorldTest, TheServersTargetReachesTheCharactersView) {
    CViewChar* view = PlayerView(kAttacker, kPlayer, 0.0f);
    ASSERT_NE(view, nullptr);
    Server({359, kAttacker, kTarget});
    EXPECT_EQ(view->m_target, kTarget);
    Server({359, 77, kTarget});
    Server({359, kAttacker, 0});
    EXPECT_EQ(view->m_target, 0u);
}

// An item assigned (message 308) before its agent came shows its assignment in its view;
// message 344 ends it and hands the item to its new owner.
TEST_F(ChCliWorldTest, AnAssignedItemsViewKeepsTheAssignmentUntilItEnds) {
    constexpr uint32_t kItem = 51, kItemAgent = 71;
    ItCliItemCreateFull({kItem, 0x6100, 3, 0, 0, 0, 0, 0, 0}, 1, 1, nullptr, 0, u"\x1F5\x0");
    Server({308, kItem, 45, Bits(60.0f)});
    AgentCreateParams params = Standing(kItemAgent, 20.0f, 0.0f);
    params.agentDef = KS_AGENTDEF_ITEM;
    params.agentClass = kItem;
    ASSERT_TRUE(AgAgentCreate(params));
    AgentUpdate(0);
    auto* view = dynamic_cast<IAgentView::CItemView*>(ManagerFindItem(kItemAgent));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_assignState, 45u);
    Server({344, kItem, kAttacker});
    EXPECT_EQ(view->m_assignState, 0u);
    EXPECT_EQ(view->m_owner, kAttacker);
}

}  // namespace ChCliWorldTest_cpp
