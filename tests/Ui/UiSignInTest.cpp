// The unattended sign-in on the game frame with its pre-game scene: once signed in it plays
// its character on the selection screen as a player would, the world entry travels, and
// the game server's answers end in the status lines.
#include "UiGameFake.h"

#include <cstring>
#include <string>
#include <vector>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcTrans.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/UiGame.h"
#include "Ui/UiPregame.h"
#include "Ui/UiSignIn.h"

namespace UiSignInTest_cpp {

namespace {

using Lines = std::vector<std::string>;

std::string Narrow(const char16_t* text) {
    char line[256];
    StrToUtf8(line, text, sizeof(line));
    return line;
}

Lines g_plays;
uint32_t g_submits;

void RecordPlay(const char16_t* name) {
    g_plays.push_back(Narrow(name));
}

void RecordSubmit(const char16_t*, const char16_t*, const char16_t*, void*) {
    ++g_submits;
}

constexpr uint32_t kMapKind = 1;  // a kind with a game type of its own

class UiSignInTest : public UiShellTest {
protected:
    void SetUp() override {
        UiShellTest::SetUp();
        g_plays.clear();
        g_submits = 0;
        m_selectOps = UiChSelectGetOps();
        m_selectOps.play = RecordPlay;
        UiChSelectSetOps(&m_selectOps);
        GcAcctReset();
        AddCharacter(u"Ayla");
        AddCharacter(u"Test Tester");
        g_gameWorld.mapKinds[0] = kMapKind;
        g_gameWorld.preferredTerritory = 2;  // not the account's region: no preferred district
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
    }
    void TearDown() override {
        FrameDestroy(m_game);
        UiSignInEnd();
        UiChSelectSetOps(nullptr);
        GcAcctReset();
        UiShellTest::TearDown();
    }
    static void AddCharacter(const char16_t* name) {
        GcCharacterEntry e{};
        StrCopy(e.name, name, GC_CHAR_NAME_CHARS);
        e.id[0] = static_cast<uint8_t>(GcAcct().characters.size() + 1);
        uint32_t words[CHAR_SUMMARY_WORDS] = {};
        words[CHAR_SUMMARY_APPEARANCE] = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 1);
        words[CHAR_SUMMARY_SERVER_VALUE] = 1;
        TArray<uint8_t> packed;
        CharSummaryPack(words, &packed);
        std::memcpy(e.summary, packed.Ptr(), packed.Count());
        e.summaryBytes = packed.Count();
        GcAcct().characters.push_back(e);
    }
    FrameId Scene() const { return FrameGetChild(m_game, UI_GAME_CHILD_PREGAME); }
    void Begin(const char16_t* character) {
        CSecretBuf password(6);
        std::memcpy(password.Data(), "secret", 6);
        UiSignInBegin(u"tester@example.test", &password, character, RecordSubmit, nullptr);
    }
    // An event of the game client layer, as the screens and the sign-in take it.
    template <class T>
    void Event(uint32_t msgId, const T& record) {
        FrameEventMessageMsg msg{0, msgId, sizeof(record), &record};
        FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
        UiSignInOnEvent(msgId, &record, sizeof(record));
    }
    void SignedIn() {
        GcSignInRecord rec{};
        StrCopy(rec.loginName, u"tester@example.test", GC_ACCOUNT_NAME_CHARS);
        Event(GC_EVENT_SIGN_IN, rec);
    }
    static Lines Status() {
        Lines lines;
        for (uint32_t i = 0; i < UiGetStatusLineCount(); ++i)
            lines.push_back(Narrow(UiGetStatusLine(i)));
        return lines;
    }
    static std::vector<std::string> Travels(const Lines& journal) {
        Lines travels;
        for (const std::string& line : journal)
            if (line.rfind("redirect ", 0) == 0 || line.rfind("character name", 0) == 0)
                travels.push_back(line);
        return travels;
    }

    UiChSelectOps m_selectOps{};
    FrameId m_game = 0;
};

TEST_F(UiSignInTest, TheCharacterIsPlayedOnTheSelectionScreenOnceItShows) {
    // The selection screen stands before the sign-in completes, or comes with it.
    for (const bool selectionFirst : {true, false}) {
        SCOPED_TRACE(selectionFirst);
        FrameDestroy(m_game);
        UiSignInEnd();
        g_plays.clear();
        g_submits = 0;
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
        if (selectionFirst)
            FrameSendMsg(Scene(), PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
        Begin(u"Test Tester");
        EXPECT_EQ(g_submits, 1u);
        SignedIn();
        EXPECT_EQ(g_plays, selectionFirst ? Lines{"Test Tester"} : Lines{});
        if (!selectionFirst) {
            FrameSendMsg(Scene(), PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
            EXPECT_EQ(g_plays, Lines{"Test Tester"});
        }
        // A later return to the selection plays nothing again.
        FrameSendMsg(Scene(), PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
        EXPECT_EQ(g_plays, Lines{"Test Tester"});
    }
}

TEST_F(UiSignInTest, WithoutACharacterTheSelectionWaitsForThePlayer) {
    FrameSendMsg(Scene(), PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
    Begin(u"");
    SignedIn();
    FrameSendMsg(Scene(), PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
    EXPECT_EQ(g_plays, Lines{});
    EXPECT_EQ(Status(), (Lines{"Signing in as tester@example.test", "Signed in as tester@example.test",
                               "Characters: Ayla, Test Tester"}));
}

TEST_F(UiSignInTest, PlayEntersTheWorldAndTheGameServersAnswersEndInAStatusLine) {
    NetAddress server{};
    ASSERT_TRUE(ExeAddrFromString(&server, u"127.0.0.1:6112", 0));
    struct Case {
        const char* name;
        bool current;                 // the account's current character: no play request
        uint32_t play, lookup, join;  // results; ~0u: the event does not come
        bool travels;
        std::string last;
    };
    const Case cases[] = {
        {"played and joined", false, 0, 0, 0, true, "Playing Test Tester on 127.0.0.1:6112"},
        {"the current one joined", true, ~0u, 0, 0, true, "Playing Test Tester on 127.0.0.1:6112"},
        {"play refused", false, 5, ~0u, ~0u, false, "Could not play Test Tester: error 5"},
        {"no game server", false, 0, 7, ~0u, true, "Could not find a game server for Test Tester: error 7"},
        {"the current one without a game server", true, ~0u, 7, ~0u, true,
         "Could not find a game server for Test Tester: error 7"},
        {"join refused", false, 0, 0, 9, true, "Could not join the game server 127.0.0.1:6112: error 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDestroy(m_game);
        UiSignInEnd();
        g_plays.clear();
        StrCopy(GcAcct().characterName, c.current ? u"Test Tester" : u"", GC_CHAR_NAME_CHARS);
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
        FrameSendMsg(Scene(), PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
        UiGameFakeTake();
        Begin(u"Test Tester");
        SignedIn();
        // A request goes out unless the character is the current one, which plays at once.
        ASSERT_EQ(g_plays, c.current ? Lines{} : Lines{"Test Tester"});
        if (c.play != ~0u) {
            GcPlayCharacterRecord played{};
            played.result = c.play;
            StrCopy(played.name, u"Test Tester", GC_CHAR_NAME_CHARS);
            Event(GC_EVENT_CHARACTER_PLAY, played);
        }
        // The selection hands the character to the world entry, which travels to the map
        // of its summary (0) with the game type of that map's kind.
        const std::string redirect =
            "redirect map " + std::to_string(MissionCliGameTypeOfKind(kMapKind, false)) + " 0 -3 0 -1";
        EXPECT_EQ(Travels(UiGameFakeTake()),
                  c.travels ? (Lines{"character name Test Tester", redirect}) : Lines{});
        if (c.lookup != ~0u) {
            GcRequestGameRecord lookup{};
            lookup.result = c.lookup;
            lookup.server = server;
            Event(GC_EVENT_GAME_REQUEST, lookup);
        }
        if (c.join != ~0u) {
            GcConnectGameRecord join{};
            join.result = c.join;
            join.server = server;
            Event(GC_EVENT_GAME_CONNECT, join);
        }
        const Lines status = Status();
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.back(), c.last);
        // Nothing after the end: a second answer adds no line.
        GcConnectGameRecord again{};
        again.server = server;
        UiSignInOnEvent(GC_EVENT_GAME_CONNECT, &again, sizeof(again));
        EXPECT_EQ(Status().size(), status.size());
    }
}

}  // namespace

}  // namespace UiSignInTest_cpp
