// A new character from the creation screen into the world, in one process against the
// loopback test server: the type choice's request travels to the player's own map, whose
// game server readies the creation; the game frame opens the creation screen, whose
// request the server first refuses and then answers with the new character; the screen
// plays it at the authentication server and hands the created-character record to the
// game frame, which enters the world with it: the travel to the record's map joins the
// game server again, whose map entry the game frame loads behind the loading screen.
#include "UiGameLoopbackTest.h"
#include "UiTest.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/CharCreate/CrChapter.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrName.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiGame.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiPregame.h"

namespace UiGameCreateLoopbackTest_cpp {

using namespace UiGameLoopback;

namespace {

// The pre-game scene stands in the character type choice; the new character on its stage
// is not staged here, so the doll's dressing stops at the scene.
uintptr_t PreparingScene(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= PREGAME_MSG_SET_CREATION_APPEARANCE && hdr->msgId <= PREGAME_MSG_FOCUS_CREATION)
        return 0;
    if (hdr->msgId == PREGAME_MSG_GET_STATE) {
        *static_cast<uint32_t*>(result) = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The engine's message events as the frames receive them.
void ToFrames(const GcEvent& e) {
    FrameEventMessageMsg msg{0, e.msgId, static_cast<uint32_t>(e.data.size()), e.data.data()};
    FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
}

class UiGameCreateLoopbackTest : public UiGameLoopbackTest {
protected:
    void SetUp() override {
        UiGameLoopbackTest::SetUp();
        // The program's creation request and play; the rest of the screen stays quiet, but
        // its context tells the screen when it is ready.
        m_screenOps = CharCreateGetOps();
        CharCreateSetOps(nullptr);
        const CharCreateOps program = CharCreateGetOps();
        m_screenOps.sendCreate = program.sendCreate;
        m_screenOps.play = program.play;
        CharCreateSetOps(&m_screenOps);
        m_contextOps = *UiGameFakeQuietCreation();
        m_contextOps.broadcast = [](uint32_t msgId, uintptr_t data) {
            FrameBroadcast(msgId, reinterpret_cast<void*>(data), nullptr);
        };
        CrContextSetOps(&m_contextOps);
    }
    void TearDown() override {
        Forward(nullptr);
        UiGameLoopbackTest::TearDown();
    }
    FrameId Creation() const { return Screen(UI_GAME_CHILD_CHAR_CREATE); }
    FrameId CreationChild(int32_t code) const { return FrameGetChild(Creation(), code); }
    FrameId NameCreator() const { return FrameGetChild(CreationChild(CHARCREATE_CHILD_NAME), CR_NAME_CHILD_CREATOR); }
    FrameId NameEdit() const { return FrameGetChild(NameCreator(), NAME_CREATOR_CHILD_EDIT); }
    std::u16string TypedName() const {
        char16_t text[CHARCREATE_NAME_CHARS] = {};
        CtlEditGetText(NameEdit(), CHARCREATE_NAME_CHARS, text);
        return text;
    }
    void Clicked(int32_t code, uint32_t notifyId = CTL_BTN_NOTIFY_CLICKED) {
        Run([&] { FrameNotifyParent(CreationChild(code), notifyId, nullptr, nullptr); });
    }

    CharCreateOps m_screenOps{};
    CrContextOps m_contextOps{};
};

}  // namespace

TEST_F(UiGameCreateLoopbackTest, ARefusalKeepsTheChoicesAndTheCreatedCharacterEntersTheWorldAtTheGameServer) {
    ASSERT_NO_FATAL_FAILURE(PutMapFile(kMapFileId, kRect));
    const std::string create = "expect " + std::to_string(CLI_MSG_MISSION_CHARACTER);
    // The creation's connection: the server readies the creation (393); the first request
    // is refused with 104 (create again), the second creates "Dora Vell" (key 1 2 3 4,
    // map 10, a summary of 12 bytes 0x5A), then the server closes the connection. The next
    // connection, the new character's: 419 enters map 11 as an outpost with the map file,
    // as the one-process world entry's does (the reports went with the first).
    const std::string script = "reports;words 393;" + create + ";words 394 104;" + create +
                               ";words 391 1 2 3 4 0x006F0044 0x00610072 0x00560020 0x006C0065 0x0000006C 0 0 0 0 0 "
                               "10 12 0x5A5A5A5A 0x5A5A5A5A 0x5A5A5A5A;drop;next;words 419 77 11 0 2 0 0 " +
                               std::to_string(kMapFileId) + " 0 0 0 0 0";
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame(script, [this] {
        MissionCliStart();
        m_started = true;
    }));
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    Forward(ToFrames);

    // The type choice asks for the creation: the own map's game server readies it and the
    // game frame opens the screen.
    Run([this] {
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
        const FrameId scene = Screen(UI_GAME_CHILD_PREGAME);
        FrameAddClass(scene, PreparingScene, 0);
        UiGameLoginRequest request{0};
        FrameNotifyParent(scene, 15, &request, nullptr);
    });
    ASSERT_TRUE(Passes([this] { return Creation() != 0; }));
    EXPECT_EQ(Screen(UI_GAME_CHILD_LOGIN_WAIT), 0u);
    Tick();

    // Through the steps to the name, the preview answered, the name typed.
    for (int i = 0; i < 5; ++i)
        Clicked(CHARCREATE_CHILD_NEXT);
    Run([] {
        uint32_t item[3] = {105, 0, 0};  // the item message's words (its header clashes with the fakes')
        FrameBroadcast(UI_MSG_ITEM_REPLACE_NEW, item, nullptr);
    });
    // The account's language group (3) offers Traditional Chinese names first: the player
    // picks English, the second, and types the name.
    Run([this] {
        const FrameId modes = FrameGetChild(NameCreator(), NAME_CREATOR_CHILD_MODES);
        FrameSendMsg(modes, CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
        FrameNotifyParent(modes, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
        FrameSetFocus(NameEdit());
        for (char16_t ch : std::u16string(u"Dora Vell")) {
            Key('A');
            FrKeyOnChar(ch, 0, 0);
            KeyUp('A');
        }
    });
    ASSERT_TRUE(FrameIsEnabled(CreationChild(CHARCREATE_CHILD_CREATE)));

    // The refusal keeps every choice: the name step, its name, Create enabled again.
    Clicked(CHARCREATE_CHILD_CREATE);
    ASSERT_TRUE(Passes([this] { return CreationChild(CHARCREATE_CHILD_CREATE_FAILED) != 0; }));
    EXPECT_EQ(TypedName(), u"Dora Vell");
    EXPECT_TRUE(FrameIsShown(CreationChild(CHARCREATE_CHILD_NAME)));
    EXPECT_TRUE(FrameIsEnabled(CreationChild(CHARCREATE_CHILD_CREATE)));
    EXPECT_EQ(server_->Count(AUTH_CLI_PLAY_CHARACTER), 0u);

    // "Create again": the server creates the character and closes the creation's
    // connection; the screen plays the new character meanwhile, so the game frame takes the
    // close as part of the entry, and enters the world with the record: the travel to its
    // map (10, kind 2: game type 1) joins the server again, whose lookup answers map 11.
    UiGameFakeTake();
    Clicked(CHARCREATE_CHILD_CREATE_FAILED, 8);
    ASSERT_TRUE(Passes([this] { return Events(GC_EVENT_GAME_CONNECT).size() == 2; }));
    EXPECT_EQ(GameLogCount("msg " + std::to_string(CLI_MSG_MISSION_CHARACTER)), 2u);
    EXPECT_EQ(GameLogCount("block 1 11 33 0 0"), 1u);
    std::vector<std::array<uint32_t, 4>> played;
    for (const auto& sent : Sent())
        if (sent[0] == AUTH_CLI_PLAY_CHARACTER)
            played.push_back(sent);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0][3], u'D' | uint32_t{u'o'} << 16);  // the name's first two units
    uint8_t key[16] = {};
    Run([&] { MissionCliGetCharacterKey(key); });
    EXPECT_EQ(std::vector<uint8_t>(key, key + 16),
              (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));

    // The loading screen stands while the game frame loads the map the server's entry names.
    ASSERT_TRUE(Passes([this] { return Screen(UI_GAME_CHILD_LOADING) != 0; }));
    const FrameId loading = Screen(UI_GAME_CHILD_LOADING);
    EXPECT_EQ(Creation(), 0u);
    std::vector<std::string> calls;
    ASSERT_TRUE(PassesUntilTheMapLoads(&calls)) << testing::PrintToString(calls);
    // Nothing sent the player back to the pre-game scene on the way.
    for (const char* back : {"friend status 0", "reset session"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), back), 0) << back;
    ExpectLoadedMap(kRect, kMap);

    // The agent set-up raises the game view and the loading screen fades out.
    Run([] { CharCliMapEnterReset(); });
    EXPECT_NE(Screen(CONTROL_GAME_VIEW), 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectFadesOut(loading));
}

TEST_F(UiGameCreateLoopbackTest, TheChosenChapterAndProfessionReachTheGameServerAsCreationRequests) {
    // The program's own preview request, on a clock the test steps.
    static uint32_t s_now;
    s_now = 1000;
    m_contextOps.now = [] { return s_now; };
    CrContextSetOps(nullptr);
    m_contextOps.requestProfession = CrContextGetOps()->requestProfession;
    CrContextSetOps(&m_contextOps);
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame("reports;words 393", [this] {
        MissionCliStart();
        m_started = true;
    }));
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    Forward(ToFrames);
    Run([this] {
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
        const FrameId scene = Screen(UI_GAME_CHILD_PREGAME);
        FrameAddClass(scene, PreparingScene, 0);
        FrameNotifyParent(scene, 15, nullptr, nullptr);  // a normal character, not a PvP one
    });
    ASSERT_TRUE(Passes([this] { return Creation() != 0; }));
    Tick();
    const auto pick = [this](int32_t page, uint32_t card) {
        Run([&] {
            UiCardSelectNotify n{1, card};
            FrameNotifyParent(FrameGetChild(CreationChild(page), CR_PAGE_CHILD_CAROUSEL), CARDSELECT_NOTIFY_CURRENT,
                              &n, nullptr);
        });
    };

    // The third chapter asks for the preview of profession 1 there; the preview's answer
    // (its item) ends the request, and the profession chosen next is asked for.
    pick(CHARCREATE_CHILD_CHAPTER, 2);
    ASSERT_TRUE(Passes([this] { return GameLogCount("msg 96") == 1; }));
    EXPECT_EQ(GameLogCount("fields 96 3 1"), 1u);
    Run([] {
        uint32_t item[3] = {105, 0, 0};
        FrameBroadcast(UI_MSG_ITEM_REPLACE_NEW, item, nullptr);
    });
    s_now += 100;
    ASSERT_NE(CreationChild(CHARCREATE_CHILD_PROFESSION), 0u);
    pick(CHARCREATE_CHILD_PROFESSION, 3);
    ASSERT_TRUE(Passes([this] { return GameLogCount("msg 96") == 2; }));
    EXPECT_EQ(GameLogCount("fields 96 3 4"), 1u);
}

}  // namespace UiGameCreateLoopbackTest_cpp
