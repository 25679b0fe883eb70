/*
 * Turns what the mission client sends out into lines of text and answers its questions about the
 * party from static fields. SetUp puts these hooks into the client's table of operations; Play
 * then hands a record to the dispatcher, the hooks append a line for each broadcast or request,
 * and Lines takes the journal away. The journal and the answers are shared by all tests in the
 * process, so SetUp has to reset them before a test plays anything.
 */
#include "Mission/MsnTestSupport.h"

#include <cstdio>
#include <utility>

#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Support/CodedText.h"
#include "Support/Journal.h"

uint32_t MsnTest::s_ownParty;
bool MsnTest::s_modeOrState;
bool MsnTest::s_modeOn;
bool MsnTest::s_leader;

namespace {

std::vector<std::string> g_msnTestSupportLines;

void Line(const char* format, auto... args) {
    JournalLine(&g_msnTestSupportLines, format, args...);
}

// A null text gives an empty string. Each unit gives exactly one character, '?' for one outside
// ASCII, so a line's length still tells how many units the text had.
std::string Plain(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return out;
}

// Coded texts start with a value word; server texts are plain.
std::string Readable(const char16_t* text) {
    // Null shows as - and an empty text as '', so a test can tell a text that was not given from
    // one that is empty.
    if (!text)
        return "-";
    if (*text >= WORD_VALUE_BASE)
        return CodedText(text);
    // Appended, not joined: gcc 12 at -O3 takes `"'" + std::string&&` for an overlapping
    // copy (-Wrestrict, a false positive).
    std::string quoted = "'";
    quoted += Plain(text);
    quoted += '\'';
    return quoted;
}

void MsnTestSupportBroadcast(uint32_t msgId, void* data) {
    switch (msgId) {
        case UI_MSG_NOTICE_LINE: {
            const auto* msg = static_cast<const UiMsgNoticeLine*>(data);
            // The strings Readable returns live until the end of this full statement, so their
            // c_str pointers hold for the whole call.
            Line("line %s %s %u %g %08x", Readable(msg->text).c_str(), Readable(msg->second).c_str(), msg->zero,
                 msg->duration, msg->color);
            break;
        }
        case UI_MSG_MISSION_NOTICE_TEXT:
            g_msnTestSupportLines.push_back("notice-text " + Readable(static_cast<const UiMsgMissionNoticeText*>(data)->text));
            break;
        case UI_MSG_MISSION_CLOCK: {
            const auto* msg = static_cast<const UiMsgMissionClock*>(data);
            Line("clock %u %u %s", msg->flag0, msg->flag1, Plain(msg->caption).c_str());
            break;
        }
        case UI_MSG_MISSION_CLOCK_REMOVED: Line("clock-removed"); break;
        case UI_MSG_MISSION_FEAT_READY: {
            const auto* msg = static_cast<const UiMsgMissionFeatReady*>(data);
            Line("feat-ready %u %u", msg->group, msg->subKey);
            break;
        }
        case UI_MSG_MISSION_PROGRESS_ADDED:
        case UI_MSG_MISSION_PROGRESS_REMOVED:
        case UI_MSG_MISSION_PROGRESS_CHANGED: {
            const uint32_t id = static_cast<const UiMsgMissionProgress*>(data)->id;
            MsnProgress bar;
            const char* what = msgId == UI_MSG_MISSION_PROGRESS_ADDED     ? "added"
                               : msgId == UI_MSG_MISSION_PROGRESS_REMOVED ? "removed"
                                                                          : "changed";
            // Whether the bar is still there while the interface hears of it.
            Line("bar-%s %u %s", what, id, MissionCliProgressGet(id, &bar) ? "held" : "gone");
            break;
        }
        case UI_MSG_MISSION_OBSERVE_LIST: Line("observe-list %u", MissionCliObserveCount()); break;
        case UI_MSG_PARTY_BATTLES_CHANGED: Line("battles"); break;
        // The count is read from the client during the broadcast, so the line shows what the
        // interface would find if it asked at that moment.
        case UI_MSG_MISSION_TOURNAMENTS: Line("tournaments %u", MissionCliTournamentCount()); break;
        case UI_MSG_MISSION_TOURNAMENT_BRACKET: {
            const auto* msg = static_cast<const UiMsgMissionBracket*>(data);
            Line("bracket %u %u", msg->index, msg->bracket);
            break;
        }
        case UI_MSG_MISSION_TOURNAMENT_NOTICE: {
            const auto* msg = static_cast<const UiMsgMissionTournamentNotice*>(data);
            Line("tourn-notice %s %u %u %u", Readable(msg->text).c_str(), msg->kind, msg->index, msg->secondsLeft);
            break;
        }
        case UI_MSG_MISSION_SCORE: {
            const auto* msg = static_cast<const UiMsgMissionScore*>(data);
            const MsnScoreRec& s = *msg->score;
            Line("score %u %d %u %s %u %s %u %u %u", msg->index, s.flags, s.limit, Plain(s.text1).c_str(), s.value1,
                 Plain(s.text2).c_str(), s.value2, s.value3, s.value4);
            break;
        }
        case UI_MSG_MISSION_SCORE_REMOVED:
            Line("score-removed %u", static_cast<const UiMsgMissionScoreRemoved*>(data)->index);
            break;
        // A message without a case of its own still leaves a line, so a test that compares the
        // whole journal notices a broadcast it did not expect.
        default: Line("ui %x", msgId - FRAME_UI_MSG); break;
    }
}

void Send(uint32_t bytes, const void* record) {
    // Requests share the journal with broadcasts, which keeps their order. Request 141 for group
    // 0x1234 and sub key 5 reads "send 141 4660 5".
    g_msnTestSupportLines.push_back(JournalRecord("send", bytes, record));
}

uint32_t MsnTestSupportOwnParty() {
    return MsnTest::s_ownParty;
}
bool ModeOrState() {
    return MsnTest::s_modeOrState;
}
bool ModeOn() {
    return MsnTest::s_modeOn;
}
bool Leader() {
    return MsnTest::s_leader;
}

}  // namespace

void MsnTest::SetUp() {
    MsCliTest::SetUp();
    g_msnTestSupportLines.clear();
    s_ownParty = 0;
    s_modeOrState = s_modeOn = s_leader = false;
    s_maps[kMapKind4].word[3] = 4;
    s_maps[kMapKind15].word[3] = 15;
    s_maps[kMapKind16].word[3] = 16;
    s_maps[kMapKind0].word[3] = 0;
    m_ops.broadcast = MsnTestSupportBroadcast;
    m_ops.send = Send;
    m_ops.partyGetPlayerParty = MsnTestSupportOwnParty;
    m_ops.partyTestModeOrState = ModeOrState;
    m_ops.partyIsModeOn = ModeOn;
    m_ops.partyIsLeader = Leader;
    // Comes last, when all six hooks are in the table.
    MsCliSetOps(&m_ops);
}

std::vector<std::string> MsnTest::Lines() {
    return std::exchange(g_msnTestSupportLines, {});
}

void MsnTest::Play(const MsgRec& record) {
    std::vector<uint8_t> bytes = record.bytes;
    // The dispatcher gets no length. The zeros after a short record are what a handler finds in
    // fields the test left out; a record over 8192 bytes would be cut.
    bytes.resize(8192, 0);
    ASSERT_TRUE(MsCliDispatch(bytes.data()));
}

void MsnTest::Play(std::initializer_list<uint32_t> words) {
    // The first word is the message number, so the list must not be empty.
    MsgRec record(*words.begin());
    for (auto w = words.begin() + 1; w != words.end(); ++w)
        record.U32(*w);
    Play(record);
}

void MsnTest::OnMap(uint32_t mapId, uint32_t kind, bool observer) {
    ASSERT_TRUE(Enter(mapId, kind, 0, observer ? 1 : 0));
    Lines();
}
