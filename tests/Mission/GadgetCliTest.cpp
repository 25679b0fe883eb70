// The gadget client: kinds, gadget agents made through the module's factory, and every
// server message, with the views, props and interface it drives recorded in one journal.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliChat.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Gadget/GdCliApi.h"
#include "Support/Journal.h"
#include "Support/LogCapture.h"
#include "Support/MsgRecord.h"

namespace GadgetCliTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// Views, props and interface calls share one list, so a comparison checks their order across all
// three and any extra call makes it fail.
Lines g_journal;
// Filled by RegisterDef when the module registers its factories; MakeAgent looks the factory up by
// definition.
std::map<uint32_t, AgentClassFactoryFunc> g_factories;
// Plays the part of the agent layer's table. DefData answers from it, so an agent is known to the
// module as long as it has an entry here.
std::map<uint32_t, std::pair<uint32_t, void*>> g_agents;  // id -> (definition, object)
constexpr uint32_t kTeamToken = 40, kTeamParty = 4, kTeamColour = 6;
const uint32_t kEmblem[7] = {1, 2, 3, 4, 5, 6, 7};
bool g_teamHasEmblem = false;
size_t g_textLength = 0;  // of the last text broadcast (journal lines are short)

// The arguments are passed on to a printf-style format, so their types must match its specifiers;
// a std::string has to go in as c_str().
void Line(const char* format, auto... args) {
    JournalLine(&g_journal, format, args...);
}

// The message id decides which record the untyped data is read as. Other messages are logged by id
// without touching their data, so an unexpected broadcast still shows up in the comparison.
void Broadcast(uint32_t msgId, void* data) {
    switch (msgId) {
        case UI_MSG_GADGET_MESSAGE: {
            const auto* m = static_cast<UiMsgGadgetText*>(data);
            Line("message %u %s", m->value, m->text ? JournalAscii(m->text).c_str() : "(null)");
            break;
        }
        case UI_MSG_GADGET_TEXT: {
            // The interaction record of a gadget: kind 0.
            const auto* m = static_cast<CharUiNoticeShow*>(data);
            // The full length is kept here because the long-text test needs to see 65536 units,
            // far more than a journal line holds.
            g_textLength = m->codedText ? std::u16string_view(m->codedText).size() : 0;
            Line("text %u %u %s", m->one, m->agent, m->codedText ? JournalAscii(m->codedText).c_str() : "(null)");
            break;
        }
        case UI_MSG_GADGET_NOTICE: {
            const auto* m = static_cast<UiMsgGadgetNotice*>(data);
            Line("notice %u %s %u %u", m->value, JournalAscii(m->text).c_str(), m->value2, m->value3);
            break;
        }
        default: Line("ui %X", msgId); break;
    }
}
void RegisterDef(uint32_t def, AgentClassFactoryFunc factory) {
    g_factories[def] = factory;
}
// Both outputs are written even for an unknown agent, as 0 and null, and the return value tells
// the two cases apart.
bool DefData(uint32_t agentId, uint32_t& def, void*& object) {
    auto it = g_agents.find(agentId);
    def = it == g_agents.end() ? 0 : it->second.first;
    object = it == g_agents.end() ? nullptr : it->second.second;
    return it != g_agents.end();
}
bool ValidateTeam(uint32_t token) {
    return token == kTeamToken;
}
// The party is written even for a token that is refused. A caller that skipped the return value
// would paint token 41 in the colour of party 4, and the painter test would catch it.
bool TeamFromToken(uint32_t token, uint32_t* party) {
    *party = kTeamParty;
    return token == kTeamToken;
}
uint32_t TeamColor(uint32_t party) {
    return party == kTeamParty ? kTeamColour : 0;
}
// Null means the team has no emblem; g_teamHasEmblem switches between the two answers whichever
// party is asked for.
const uint32_t* TeamEmblem(uint32_t) {
    return g_teamHasEmblem ? kEmblem : nullptr;
}
// A made-up address that serves as an identity: the stubs compare it and log 1 when the same
// handle arrives, and they never read through it.
HandleRec* const kTexture = reinterpret_cast<HandleRec*>(0x1000);
void TextureTint(HandleRec* texture, uint32_t colour) {
    Line("tint-texture %d %u", texture == kTexture, colour);
}
// Logging the last of the seven emblem words, 7, shows that the emblem array itself was passed on
// and not some other pointer.
void DrawTabard(HandleRec* texture, const uint32_t* emblem, uint32_t colour) {
    Line("tabard %d %u %u", texture == kTexture, emblem[6], colour);
}
void ViewCreate(uint32_t agent, uint32_t kind) {
    Line("view-create %u %u", agent, kind);
}
void ViewRelease(uint32_t agent) {
    Line("view-release %u", agent);
}
void ViewReset(uint32_t agent) {
    Line("view-reset %u", agent);
}
void ViewOpen(uint32_t agent, uint32_t flags) {
    Line("open %u %x", agent, flags);
}
void ViewClose(uint32_t agent, uint32_t flags) {
    Line("close %u %x", agent, flags);
}
void ViewColor(uint32_t agent, uint32_t value) {
    Line("colour %u %u", agent, value);
}
void ViewTeam(uint32_t agent, uint32_t token) {
    Line("team %u %u", agent, token);
}
void ViewDisabled(uint32_t agent, uint32_t disabled) {
    Line("disabled %u %u", agent, disabled);
}
// The flags follow from the last word of message 269: the expected lines map 0, 1, 2 and 3 to 0,
// 3, 4 and 7.
void PropSequence(uint32_t prop, uint32_t sequence, uint32_t flags) {
    Line("sequence %u %08x %u", prop, sequence, flags);
}
// Message 270 with colour 0 takes the tint away by resetting slots 1 and 2; another colour arrives
// at PropTint instead.
void PropReset(uint32_t prop, uint32_t slot) {
    Line("reset %u %u", prop, slot);
}
void PropTint(uint32_t prop, const float tint[5]) {
    Line("tint %u %g %g %g %g %g", prop, tint[0], tint[1], tint[2], tint[3], tint[4]);
}
// The painter is logged by identity: the team painter for a team token, none when token 0 removes
// it, and other for a function the tests do not expect.
void PropPainter(uint32_t prop, uint32_t value, GdCliPainter painter) {
    Line("painter %u %u %s", prop, value, painter == GdCliPaintTeam ? "team" : painter ? "other" : "none");
}
// In message 272 the last word selects layers and the word before it gives their state. With state
// 0x4 and selection 0x5, layer 0 is opened and layer 2 blocked, while layer 1 is left alone; a
// selection of 0 does nothing even if every state bit is set.
void PropPath(uint32_t prop, uint32_t layer, bool blocked) {
    Line("path %u %u %d", prop, layer, blocked);
}
// Called after each path change: state 1 goes with an open layer and state 2 with a blocked one.
void PropSight(uint32_t prop, uint32_t state) {
    Line("sight %u %u", prop, state);
}

// Stands in for the agent layer around the real gadget module: SetUp installs the recording calls,
// MakeAgent and DestroyAgent run an agent's life through the module's own factory and notify
// function, and Recv feeds it server messages as bytes.
class GadgetCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared tables are emptied before the calls are installed and the context is created,
        // so a factory registered during those steps is not lost.
        g_journal.clear();
        g_factories.clear();
        g_agents.clear();
        g_teamHasEmblem = false;
        // The order must match the fields of GdCliOps exactly. Several of these functions have the
        // same signature, such as ViewOpen, ViewClose and ViewColor, so swapping two of them would
        // still compile.
        m_ops = {Broadcast,    RegisterDef, DefData,     ValidateTeam,  ViewCreate, ViewRelease, ViewReset,
                 ViewOpen,     ViewClose,   ViewColor,   ViewTeam,      ViewDisabled, PropSequence, PropReset,
                 PropTint,     PropPainter, PropPath,    PropSight,     TeamFromToken, TeamColor,  TeamEmblem,
                 TextureTint,  DrawTabard};
        GdCliSetOps(&m_ops);
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // Agents a test left alive get their destroy notice while the context and the calls still
        // exist. DestroyAgent erases from g_agents but not from m_notify, so the check below keeps
        // an agent from being destroyed twice.
        for (auto& [id, notify] : m_notify)
            if (g_agents.count(id))
                Notify(AGENT_NOTIFY_DESTROY, id);
        // The map is static and outlives the fixture; entries left here would call into the next
        // test's agents.
        m_notify.clear();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        GdCliSetOps(nullptr);
    }
    static Lines Take() { return std::exchange(g_journal, {}); }
    static void Recv(const MsgRec& r) { GdCliMsgHandle(r.bytes.data()); }
    static void Recv(std::initializer_list<uint32_t> words) {
        // The first word is the message id and the rest are its 32-bit fields, so the list must
        // not be empty.
        MsgRec r(*words.begin());
        for (auto it = words.begin() + 1; it != words.end(); ++it)
            r.U32(*it);
        Recv(r);
    }
    static void DefineKind(uint32_t index, uint32_t model, uint32_t flags, uint32_t scale, const std::u16string& name) {
        Recv(MsgRec(262).Words({index, model, flags, scale}).Text(name, 32));
    }
    // An agent of a definition made as the agent layer makes it: factory, then creation. The
    // server's agents come with creation parameter 0 and the kind in their class word.
    static void MakeAgent(uint32_t agentId, uint32_t def, uint32_t kindIndex, bool byServer = false) {
        AgentNotifyFunc notify = nullptr;
        void* object = nullptr;
        float radius[3] = {};
        uint32_t mask[3] = {};
        // An ASSERT in this helper leaves the helper only; the test itself goes on, with the agent
        // not made.
        ASSERT_TRUE(g_factories.count(def)) << def;
        // The second argument is the class word and the third the creation parameter. A server
        // agent carries its kind in the first of these, a client agent in the other.
        g_factories[def](agentId, byServer ? kindIndex : 0, byServer ? 0 : kindIndex, &notify, &object, radius, mask);
        ASSERT_NE(notify, nullptr);
        // The entry has to exist before the creation notice, because Notify copies the definition
        // and object from it.
        g_agents[agentId] = {def, object};
        m_notify[agentId] = notify;
        Notify(NOTIFY_CREATE, agentId);
    }
    // Use this only for agents that MakeAgent made: for another id the lookups would insert empty
    // entries and the call would go through an empty function pointer.
    static void Notify(uint32_t code, uint32_t agentId) {
        AgentNotify n{code, agentId, g_agents[agentId].first, g_agents[agentId].second, 0, 0, nullptr, 0};
        m_notify[agentId](&n);
    }
    static void DestroyAgent(uint32_t agentId) {
        // The notice goes out first so that the module can still find the agent and its object
        // while it releases the view.
        Notify(AGENT_NOTIFY_DESTROY, agentId);
        g_agents.erase(agentId);
    }

    PropContext* m_context = nullptr;
    GdCliOps m_ops{};
    static inline std::map<uint32_t, AgentNotifyFunc> m_notify;
};

}  // namespace

TEST_F(GadgetCliTest, KindsGrowWithZeroKindsBetweenAndTheNoViewFlagHoldsForLaterGadgets) {
    CLogCapture log;
    // Defining index 20 in an empty table makes it 21 entries long, so 0 to 19 exist as zero kinds
    // and 21 does not.
    DefineKind(20, 5001, 0x6, 150, u"Catapult");
    ASSERT_NE(GdCliGetKind(20), nullptr);
    EXPECT_EQ(GdCliGetKind(21), nullptr);
    for (uint32_t between : {0u, 7u, 19u}) {
        const GdCliKind* kind = GdCliGetKind(between);
        ASSERT_NE(kind, nullptr) << between;
        EXPECT_EQ(kind->modelFileId, 0u) << between;
        EXPECT_EQ(kind->kindFlags, 0u) << between;
        EXPECT_TRUE(kind->name.empty()) << between;
    }
    const GdCliKind* kind = GdCliGetKind(20);
    EXPECT_EQ(kind->modelFileId, 5001u);
    EXPECT_EQ(kind->kindFlags, 0x6u);
    EXPECT_EQ(kind->scalePercent, 150u);
    // A definition without a name keeps the one it had.
    DefineKind(20, 5002, 0x2, 100, u"");
    EXPECT_EQ(GdCliGetKind(20)->modelFileId, 5002u);
    EXPECT_EQ(GdCliGetKind(20)->name, u"Catapult");

    MakeAgent(100, KS_AGENTDEF_GADGET, 20);
    // 263 sets the flags to exactly 1, also for a kind past the table.
    Recv({263, 20});
    Recv({263, 30});
    EXPECT_EQ(GdCliGetKind(20)->kindFlags, 1u);
    EXPECT_EQ(GdCliGetKind(30)->kindFlags, 1u);
    // Flag value 1 means no view, and it is looked at when a gadget is created. Agent 101 comes
    // after message 263 and stays silent, while agent 100 was made earlier, keeps its view and
    // still takes the colour.
    MakeAgent(101, KS_AGENTDEF_GADGET, 20, true);
    Recv({273, 101, 3});
    Recv({276, 101, 0x21});
    Recv({273, 100, 3});
    DestroyAgent(101);
    DestroyAgent(100);
    EXPECT_EQ(Take(), (Lines{"view-create 100 20", "colour 100 3", "view-release 100"}));
    // The server's gadget of a kind with a view gets its kind from its class word.
    DefineKind(21, 5003, 0x2, 100, u"Chest");
    MakeAgent(103, KS_AGENTDEF_GADGET, 21, true);
    EXPECT_EQ(std::u16string(GadgetCliAgentGetName(103)), u"Chest");
    DestroyAgent(103);
    EXPECT_EQ(Take(), (Lines{"view-create 103 21", "view-release 103"}));

    // Kind indexes from 65,536 on are refused, the table untouched.
    DefineKind(65536, 1, 0, 100, u"Huge");
    Recv({263, 0xFFFFFFFF});
    // The table still ends at index 30, the last one message 263 added; neither refused index made
    // it grow.
    EXPECT_EQ(GdCliGetKind(31), nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Lines{"Gadget message 262: kind index 65536 out of range",
                                               "Gadget message 263: kind index 4294967295 out of range"}));
    // Definition 3 agents get no object and no view.
    MakeAgent(102, 3, 20);
    Recv({273, 102, 3});
    EXPECT_TRUE(Take().empty());
}

TEST_F(GadgetCliTest, TextsReachTheInterfaceAndPartsCollectUntilTheSend) {
    Recv(MsgRec(264).U32(7).Text(u"Gate opens", 122));
    Recv(MsgRec(265).U32(2).Text(u"Capture", 122).Words({900, 12}));
    // Sending with no part collected still broadcasts, with a null text.
    Recv({267, 1});
    Recv(MsgRec(266).Text(u"Hold ", 122));
    Recv(MsgRec(266).Text(u"the ", 122));
    Recv(MsgRec(266).Text(u"bridge", 122));
    Recv({267, 5});
    // The send for agent 5 used up the collected parts, so this one has none left.
    Recv({267, 6});
    EXPECT_EQ(Take(), (Lines{"message 7 Gate opens", "notice 2 Capture 900 12", "text 0 1 (null)",
                             "text 0 5 Hold the bridge", "text 0 6 (null)"}));

    // Collected text stops at 65,536 units, logged once per part that does not fit.
    CLogCapture log;
    // 121 units plus the terminator fill the 122-unit field, the longest part one message can
    // carry.
    const std::u16string part(121, u'x');
    // 541 parts make 65,461 units, so the last part has room for 75 of its 121 and the text ends
    // at exactly 65,536. One part did not fit, hence one error.
    for (int i = 0; i < 542; ++i)  // 65,582 units
        Recv(MsgRec(266).Text(part, 122));
    Recv({267, 8});
    ASSERT_EQ(Take().size(), 1u);
    EXPECT_EQ(g_textLength, 65536u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Lines{"Gadget text longer than 65536 units: the rest is dropped"}));
}

TEST_F(GadgetCliTest, PropMessagesPlayTintPaintAndSwitchPathAndSight) {
    CLogCapture log;
    float tint[5];
    ConstColorGetTint(3, tint);
    char tinted[200];
    // The expected line is formatted with the same %g as in PropTint, so both round the colour
    // table's floats to the same text.
    std::snprintf(tinted, sizeof(tinted), "tint 8 %g %g %g %g %g", tint[0], tint[1], tint[2], tint[3], tint[4]);
    struct Case {
        // The list refers to an array that lives as long as the cases because Case is a plain
        // aggregate; with a constructor taking the list, the array would be gone before the loop
        // runs.
        std::initializer_list<uint32_t> words;
        Lines expected;
    } cases[] = {
        {{269, 8, 0, 0}, {"sequence 8 00000000 0"}},
        {{269, 8, 1, 0}, {"sequence 8 35e6ae29 0"}},
        {{269, 8, 13, 1}, {"sequence 8 6ebf21c4 3"}},
        {{269, 8, 9, 2}, {"sequence 8 36f05e31 4"}},
        {{269, 8, 25, 3}, {"sequence 8 4312f307 7"}},
        {{269, 8, 26, 1}, {}},
        {{270, 8, 0}, {"reset 8 1", "reset 8 2"}},
        {{270, 8, 3}, {tinted}},
        {{271, 8, 40}, {"painter 8 40 team"}},
        {{271, 8, 0}, {"painter 8 0 none"}},
        {{272, 8, 0xFFFFFFFF, 0}, {}},
        {{272, 8, 0x4, 0x5}, {"path 8 0 0", "sight 8 1", "path 8 2 1", "sight 8 2"}},
    };
    for (const Case& c : cases) {
        Recv(c.words);
        EXPECT_EQ(Take(), c.expected) << *(c.words.begin()) << " " << *(c.words.begin() + 2);
    }
    // Index 25 is the last valid sequence and 26 is refused: it plays nothing and leaves this one
    // error.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Lines{"Gadget prop 8: sequence index 26 out of range"}));
}

TEST_F(GadgetCliTest, AgentMessagesReachOnlyGadgetsWithAView) {
    CLogCapture log;
    DefineKind(2, 7000, 0x2, 100, u"Lever");
    MakeAgent(50, KS_AGENTDEF_GADGET, 2);
    static int character;
    // Agent 51 has an object but another definition, so a check for a non-null object would not be
    // enough to keep gadget messages away from it. It has no notify function, and TearDown passes
    // over it.
    g_agents[51] = {KS_AGENTDEF_CHAR, &character};  // a character's object is not a gadget
    Take();
    // In message 276 bit 0x1 opens or closes and bit 0x20 disables. 0x21 opens and disables, 0x01
    // opens and enables, and 0x00 closes without a disabled call.
    struct Case {
        std::initializer_list<uint32_t> words;
        Lines expected;
    } cases[] = {
        {{276, 50, 0x21}, {"open 50 21", "disabled 50 1"}},
        {{276, 50, 0x01}, {"open 50 1", "disabled 50 0"}},
        {{276, 50, 0x00}, {"close 50 0"}},
        {{268, 50}, {"view-reset 50"}},
        {{273, 50, 9}, {"colour 50 9"}},
        {{275, 50, kTeamToken}, {"team 50 40"}},
        {{275, 50, 41}, {}},
        // Agents that are not gadgets, or do not exist, are left alone.
        {{276, 51, 0x21}, {}},
        {{273, 52, 9}, {}},
        {{268, 52}, {}},
    };
    for (const Case& c : cases) {
        Recv(c.words);
        EXPECT_EQ(Take(), c.expected) << *(c.words.begin()) << " " << *(c.words.begin() + 2);
    }
    // The unknown team token is the one logged case; messages for agents 51 and 52 are ignored
    // without an error.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Lines{"Gadget 50: team token 41 names no team of the mission"}));

    // Names: the kind's, an override, and an empty override that changes nothing.
    EXPECT_EQ(std::u16string(GadgetCliAgentGetName(50)), u"Lever");
    Recv(MsgRec(274).U32(50).Text(u"Rusty lever", 32));
    Recv(MsgRec(274).U32(50).Text(u"", 32));
    EXPECT_EQ(std::u16string(GadgetCliAgentGetName(50)), u"Rusty lever");
    EXPECT_EQ(GadgetCliAgentGetName(51), nullptr);
    DestroyAgent(50);
    EXPECT_EQ(Take(), (Lines{"view-release 50"}));
}

// The emblem needs both the flag and a team that has one; otherwise the texture is just tinted.
// Token 41 draws nothing at all. In "tabard 1 7 6" the numbers are the matching texture, the last
// emblem word and the team colour.
TEST_F(GadgetCliTest, TheTeamPainterDrawsTheEmblemOnlyWhenAskedAndTheTeamHasOne) {
    struct Case {
        uint32_t token, emblemFlag;
        bool teamHasEmblem;
        Lines expected;
    } cases[] = {
        {kTeamToken, 0, true, {"tint-texture 1 6"}},
        {kTeamToken, 1, false, {"tint-texture 1 6"}},
        {kTeamToken, 1, true, {"tabard 1 7 6"}},
        {41, 1, true, {}},
    };
    for (const Case& c : cases) {
        g_teamHasEmblem = c.teamHasEmblem;
        GdCliPaintTeam(kTexture, c.token, c.emblemFlag);
        EXPECT_EQ(Take(), c.expected) << c.token << " " << c.emblemFlag << " " << c.teamHasEmblem;
    }
}

}  // namespace GadgetCliTest_cpp
