/*
 * Shows the details of one quest or of the map's objectives, both as a list of task lines run by
 * QuestTaskProc. For a quest, QuestPageRefresh reads the client's description and sends the task
 * text off for decoding, FRAME_MSG_TEXT_DECODED brings it back, and QuestTaskTokenize cuts it into
 * one line per task. If the description is not there yet, the page asks for it and fills itself
 * when UI_MSG_QUEST_DESCRIPTION arrives. The mission page adds each objective that has text as a
 * line under the objective's id, which lets later messages change a single line.
 */
#include "Ui/Game/Quest/QuestTask.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/TokenTable.h"
#include "Char/Cli/ChCliQuest.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlStd.h"

namespace {

constexpr uint32_t TEXT_LITERAL = 8, TEXT_EMPTY = 1, TEXT_LOCATION = 1126, TEXT_LOCATION_IN_MAP = 1127;
constexpr uint32_t MAP_NAME_WORD = 29;
constexpr uint32_t LOCATION_COLOR = 0xFFFFEAB8;
constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t PIECE_CHUNK = 128;

// "{s}" opens a task, "{sc}" opens a done one.
const TokenTable& TaskTokens() {
    static const Token kTokens[] = {{u"{s}", 0}, {u"{sc}", 1}};
    static TokenTable* table = [] {
        auto* t = new TokenTable;
        TokenTableInit(t, 2, kTokens);
        return t;
    }();
    return *table;
}

// In a create message data points at the create parameter, itself a pointer, hence the two steps.
// The returned reference is to the creator's tag, so a page copies what it needs during creation.
const QuestTag& TagParam(void* data) {
    const auto* tag = *static_cast<const QuestTag* const*>(data);
    ASSERTMSG(tag, "msg.createParam");
    return *tag;
}

// ---- Task line -------------------------------------------------------------------------

void TaskSetDone(FrameId self, uint32_t done) {
    const FrameId text = FrameGetChild(self, QUEST_TASK_CHILD_TEXT);
    const uint32_t color = done ? QUEST_TASK_DONE_COLOR : QUEST_TASK_OPEN_COLOR;
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&color), nullptr);
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_FLAGS, FrameWord(done ? QUEST_TASK_DONE_STYLE : 0), nullptr);
    if (const FrameId bullet = FrameGetChild(self, QUEST_TASK_CHILD_BULLET))
        FrameSendMsg(bullet, UI_BULLET_MSG_SET_STATE, FrameWord(done != 0), nullptr);
}

// Empty text is a caller's error: QuestTaskTokenize yields at least one character per piece, and
// the mission code tests the text before it gets here.
void TaskSetText(FrameId self, const char16_t* coded) {
    ASSERTMSG(coded && coded[0], "codedText && codedText[0]");
    CtlTextMlSetCodedText(FrameGetChild(self, QUEST_TASK_CHILD_TEXT), coded);
}

void TaskCreate(FrameId self, const QuestTaskParam& p) {
    FrameCreate(self, CHILD_STYLES, QUEST_TASK_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
    if (!FrameTestStyles(self, QUEST_TASK_STYLE_NO_BULLET))
        FrameCreate(self, 0, QUEST_TASK_CHILD_BULLET, UiCtlBulletProc, nullptr, nullptr);
    TaskSetDone(self, p.done);
    TaskSetText(self, p.codedText);
    FrameSetGamepadFlags(self, 0, 0x30);
}

// The bullet at the left of the first line, the text beside it.
void TaskPlace(FrameId self, FrameRect margins, bool measure, Coord2f* occupied) {
    // The line keeps 1 unit free above and 1 below, and the 2 added to occupied account for them.
    // Measuring and placing both take the bullet before the text on the same margins, so that the
    // two passes agree.
    FrameMarginsShrink(1, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &margins);
    if (occupied)
        occupied->y += 2;
    if (const FrameId bullet = FrameGetChild(self, QUEST_TASK_CHILD_BULLET)) {
        if (measure)
            FrameMeasureInMargins(bullet, 0x94, &margins, occupied, nullptr);
        else
            FramePlaceInMargins(bullet, 0x94, &margins, nullptr);
    }
    const FrameId text = FrameGetChild(self, QUEST_TASK_CHILD_TEXT);
    if (measure)
        FrameMeasureInMargins(text, 0x86, &margins, occupied, nullptr);
    else
        FramePlaceInMargins(text, 6, &margins, nullptr);
}

// ---- Quest page ----------------------------------------------------------------------

struct QuestPage {
    // Set once at creation; showing another quest means a new page, not a new id.
    uint32_t questId = 0;
};

// Fills the page from the quest's description; false while the description is missing.
bool QuestPageRefresh(FrameId self, const QuestPage& page) {
    CharQuestDesc desc{};
    if (!CharCliQuestGetDescription(page.questId, &desc))
        return false;
    CTextWords mapName;
    if (const char16_t* name = QuestMapName(desc.mapId))
        TextAppendCodedInto(&mapName, name);
    CTextWords line;
    // With a map name and a location both go into TEXT_LOCATION_IN_MAP; with just one of them,
    // that one goes into TEXT_LOCATION. With neither, line stays empty and the location frame is
    // hidden, which also makes QuestPageLayout skip it.
    if (mapName.Count()) {
        if (desc.location[0])
            TextEncodeInto(&line, TEXT_LOCATION_IN_MAP, TEXT_PARAM_CODED1, desc.location, TEXT_PARAM_CODED2,
                           mapName.Ptr(), TEXT_PARAM_END);
        else
            TextEncodeInto(&line, TEXT_LOCATION, TEXT_PARAM_CODED1, mapName.Ptr(), TEXT_PARAM_END);
    } else if (desc.location[0]) {
        TextEncodeInto(&line, TEXT_LOCATION, TEXT_PARAM_CODED1, desc.location, TEXT_PARAM_END);
    }
    const FrameId location = FrameGetChild(self, QUEST_PAGE_CHILD_LOCATION);
    FrameShow(location, line.Count() != 0);
    if (line.Count())
        CtlTextSetCodedText(location, line.Ptr());
    // Decoding ends in QuestPageOnDecoded, which replaces the old lines. Empty task text starts no
    // decoding, so the old lines have to be cleared here or they would stay.
    if (desc.tasks[0])
        FrameDecodeText(self, desc.tasks, 0);
    else
        FrameSendMsg(FrameGetChild(self, QUEST_PAGE_CHILD_TASKS), CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    const FrameId description = FrameGetChild(self, QUEST_PAGE_CHILD_DESCRIPTION);
    if (desc.objectives[0]) {
        CtlTextMlSetCodedText(description, desc.objectives);
    } else {
        CtlTextMlSetCodedText(description, TextEncodeId(TEXT_EMPTY));
        LogMsgAnsi(LOG_TYPE_ERROR, "No description text found for challenge %u", page.questId);
    }
    FrameInvalidateLayout(self);
    return true;
}

// Order matters: the children exist before QuestPageRefresh looks them up, and the page is
// registered for UI_MSG_QUEST_DESCRIPTION before it asks for the details, so the answer cannot
// come too early.
void QuestPageCreate(FrameId self, QuestPage* page, const QuestTag& tag) {
    ASSERTMSG(tag.questType == QUEST_TYPE_CHALLENGE, "QUEST_TYPE_CHALLENGE == questTag.questType");
    page->questId = tag.challengeCode;
    FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
    FrameRegisterBroadcast(self, UI_MSG_QUEST_DESCRIPTION);
    FrameCreate(self, CHILD_STYLES, QUEST_PAGE_CHILD_TASKS, CtlFrameListProc, nullptr, nullptr);
    const FrameId location = FrameCreate(self, CHILD_STYLES, QUEST_PAGE_CHILD_LOCATION, CtlTextProc, nullptr, nullptr);
    FrameSendMsg(location, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LOCATION_COLOR), nullptr);
    FrameShow(location, 0);
    FrameCreate(self, CHILD_STYLES, QUEST_PAGE_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
    if (!QuestPageRefresh(self, *page))
        CharCliQuestRequestDetails(page->questId);
}

// Rebuilds the whole list from the decoded text: "{sc}Find the key{s}Return" gives a done line
// "Find the key" and an open line "Return".
void QuestPageOnDecoded(FrameId self, const char16_t* text) {
    const FrameId tasks = FrameGetChild(self, QUEST_PAGE_CHILD_TASKS);
    FrameSendMsg(tasks, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    const char16_t* cursor = text;
    TArray<char16_t> piece;
    uint32_t done = 0;
    while (QuestTaskTokenize(text, &cursor, &piece, &done)) {
        // The piece is decoded text but the task line takes coded text, so it is wrapped as a
        // literal. The item code can stay 0 because the quest page replaces these lines together
        // and addresses none singly.
        QuestTaskParam p{TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, piece.Ptr(), TEXT_PARAM_END), done};
        CtlFrameListAddItem(tasks, 0, 0, QuestTaskProc, &p);
    }
    FrameInvalidateLayout(self);
}

// Tasks at the top, a line's gap, the location line and a gap, then the description.
float QuestPageLayout(FrameId self, float width, float height, bool place) {
    // One walk serves both measuring and placing, so the two cannot drift apart. Units run upward,
    // so cursor starts at height and falls, and height cancels out of the result. With height 0,
    // gap 12, tasks 30, location 12 and description 50 the cursor goes 0, -42, -66, the lower edge
    // is -116 and the result 116.
    const float gap = FrameGetFontHeight(self);
    float cursor = height;
    Coord2f size{};
    const FrameId tasks = FrameGetChild(self, QUEST_PAGE_CHILD_TASKS);
    FrameMeasure(&size, tasks, Coord2f{width, 0});
    if (place)
        FrameSetRect(tasks, Coord2f{0, cursor - size.y}, Coord2f{width, size.y});
    cursor -= size.y + gap;
    const FrameId location = FrameGetChild(self, QUEST_PAGE_CHILD_LOCATION);
    if (FrameIsShown(location)) {
        FrameMeasure(&size, location, Coord2f{width, 0});
        if (place)
            FrameSetRect(location, Coord2f{0, cursor - size.y}, Coord2f{width, size.y});
        cursor -= size.y + (size.y > 0 ? gap : 0);
    }
    const FrameId description = FrameGetChild(self, QUEST_PAGE_CHILD_DESCRIPTION);
    FrameMeasure(&size, description, Coord2f{width, 0});
    if (place)
        FrameSetRect(description, Coord2f{0, cursor - size.y}, Coord2f{width, size.y});
    return height - (cursor - size.y);
}

// ---- Mission page --------------------------------------------------------------------

FrameId MissionList(FrameId self) {
    return CtlViewGetPage(FrameGetChild(self, QUEST_MISSION_PAGE_CHILD_VIEW));
}

void MissionAddLine(FrameId self, uint32_t goalId, const char16_t* text, uint32_t flags) {
    // An objective the server sent without text has no line to show.
    if (!text || !text[0])
        return;
    // Bit 1 of flags is the done mark: flags 2 give (2 >> 1) & 1 = 1, flags 1 give 0. The goal id
    // becomes the item code, by which the complete and text messages find the line again.
    QuestTaskParam p{text, (flags >> 1) & 1};
    CtlFrameListAddItem(MissionList(self), (flags & QUEST_OBJECTIVE_BULLET) ? 0 : QUEST_TASK_STYLE_NO_BULLET,
                        static_cast<int32_t>(goalId), QuestTaskProc, &p);
}

void MissionPageCreate(FrameId self) {
    const CtlViewPageDesc page{0, CtlFrameListProc, nullptr};
    FrameCreate(self, CHILD_STYLES, QUEST_MISSION_PAGE_CHILD_VIEW, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&page),
                nullptr);
    uint32_t it = 0;
    for (uint32_t id = CharCliMissionGoalEnum(&it); id != CHAR_QUEST_NONE; id = CharCliMissionGoalEnum(&it)) {
        CharGoalInfo info{};
        CharCliMissionGoalGet(id, &info);
        MissionAddLine(self, id, info.text, info.value);
    }
    for (uint32_t msg : {UI_MSG_MISSION_GOAL_ADDED, UI_MSG_MISSION_GOAL_COMPLETE, UI_MSG_MISSION_GOAL_TEXT})
        FrameRegisterBroadcast(self, msg);
}

bool MissionPageMessage(FrameId self, uint32_t msgId, void* data) {
    switch (msgId) {
        case UI_MSG_MISSION_GOAL_ADDED: {
            const auto& goal = *static_cast<const CharUiGoal*>(data);
            MissionAddLine(self, goal.goalId, goal.text, goal.value);
            return true;
        }
        case UI_MSG_MISSION_GOAL_COMPLETE:
            // The line can be missing, because an objective without text got none.
            if (const FrameId line = CtlFrameListGetItemFrameId(MissionList(self), *static_cast<const int32_t*>(data)))
                FrameSendMsg(line, QUEST_TASK_MSG_SET_DONE, FrameWord(1), nullptr);
            return true;
        case UI_MSG_MISSION_GOAL_TEXT: {
            const uint32_t goalId = *static_cast<const uint32_t*>(data);
            const FrameId line = CtlFrameListGetItemFrameId(MissionList(self), static_cast<int32_t>(goalId));
            CharGoalInfo info{};
            CharCliMissionGoalGet(goalId, &info);
            if (line && info.text[0])
                FrameSendMsg(line, QUEST_TASK_MSG_SET_TEXT, const_cast<char16_t*>(info.text), nullptr);
            return true;
        }
        default: return false;
    }
}

}  // namespace

bool QuestIsInLog(uint32_t questId) {
    uint32_t it = 0;
    for (uint32_t id = CharCliQuestEnum(&it); id != CHAR_QUEST_NONE; id = CharCliQuestEnum(&it))
        if (id == questId)
            return true;
    return false;
}

// Null stands for no name: the CONST_MAPS id, a map outside the table, or a record whose word is 0
// or TEXT_ID_NONE.
const char16_t* QuestMapName(uint32_t mapId) {
    const uint32_t textId = QuestMapWord(mapId, MAP_NAME_WORD);
    return textId && textId != TEXT_ID_NONE ? TextEncodeId(textId) : nullptr;
}

uint32_t QuestMapWord(uint32_t mapId, uint32_t word) {
    // CONST_MAPS is taken as "no map" and gives 0 without a log entry, while another id that has
    // no record is logged. The index word is used as it comes, so it must lie inside the record's
    // array.
    if (mapId == CONST_MAPS)
        return 0;
    const ConstMissionRec* map = ConstMissionTryGetClientData(mapId);
    if (!map) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Quest: map %u is outside the mission table", mapId);
        return 0;
    }
    return map->word[word];
}

// Each call cuts one task off at *cursor and moves it on; false ends the loop. "{s}Go{sc}Done"
// gives "Go" with done 0, then "Done" with done 1, then false. The caller starts with *cursor at
// the beginning of text.
bool QuestTaskTokenize(const char16_t* text, const char16_t** cursor, TArray<char16_t>* piece, uint32_t* done) {
    const char16_t* p = *cursor;
    if (!text || !p || !*p)
        return false;
    *done = 0;
    int32_t value = -1;
    if (TokenTableMatch(&TaskTokens(), &p, &value))
        *done = value == 1;
    // A token with nothing after it yields no piece, which keeps empty text away from TaskSetText.
    if (!*p) {
        *cursor = p;
        return false;
    }
    // The search starts one character on, so each piece holds at least one character and the
    // cursor advances even at a brace that opens no token: "{x}Go" comes out whole.
    const char16_t* end = p + 1;
    while (*end && *end != u'{')
        ++end;
    // The caller passes the same array each time, so it is emptied first; the final 0 ends the
    // text for readers of Ptr().
    piece->SetChunk(PIECE_CHUNK);
    piece->Grow(0, 0);
    piece->AppendRun(p, static_cast<uint32_t>(end - p));
    piece->Append(0);
    *cursor = end;
    return true;
}

uintptr_t QuestTaskProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* p = *static_cast<const QuestTaskParam* const*>(data);
            ASSERTMSG(p, "msg.createParam");
            TaskCreate(self, *p);
            break;
        }
        // The flag travels inside the pointer value, packed by FrameWord at the sender, so data
        // must not be dereferenced here.
        case QUEST_TASK_MSG_SET_DONE: TaskSetDone(self, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))); return 0;
        case QUEST_TASK_MSG_SET_TEXT: TaskSetText(self, static_cast<const char16_t*>(data)); return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            // A height of 0 means no limit, and 10000 is used in its place so that the text has
            // room to wrap. The reported width is the full width offered; only the height is
            // measured.
            FrameRect margins{0, 0, m.width, m.height ? m.height : 10000};
            Coord2f occupied{};
            TaskPlace(self, margins, true, &occupied);
            *m.size = Coord2f{m.width, occupied.y};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            TaskPlace(self, FrameRect{0, 0, l.width, l.height}, false, nullptr);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t QuestChallengePageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    auto* page = static_cast<QuestPage*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The page goes into the param slot before its children are made, so a message sent to
            // this frame during creation finds it.
            page = new QuestPage;
            *hdr->param = page;
            QuestPageCreate(self, page, TagParam(data));
            break;
        }
        case FRAME_MSG_DESTROY:
            delete page;
            *hdr->param = nullptr;
            break;
        case QUEST_PAGE_MSG_GET_TAG:
            ASSERTMSG(result, "questTag");
            *static_cast<QuestTag*>(result) = QuestTag{QUEST_TYPE_CHALLENGE, page->questId};
            return 0;
        case UI_MSG_QUEST_DESCRIPTION:
            if (static_cast<const CharUiQuestNotice*>(data)->questId == page->questId)
                ASSERTMSG(QuestPageRefresh(self, *page), "set");
            return 0;
        case FRAME_MSG_FONT_SET_CHANGED: {
            CharQuestDesc desc{};
            // The page may outlive its quest by a frame when the server removes it.
            if (QuestIsInLog(page->questId) && CharCliQuestGetDescription(page->questId, &desc) && desc.tasks[0])
                FrameDecodeText(self, desc.tasks, 0);
            break;
        }
        case FRAME_MSG_TEXT_DECODED:
            QuestPageOnDecoded(self, static_cast<const FrameTextDecodedMsg*>(data)->text);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Coord2f{m.width, QuestPageLayout(self, m.width, 0, false)};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            QuestPageLayout(self, l.width, l.height, true);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Needs no object of its own: the tag is the constant QUEST_TAG_MISSION, and the lines live in the
// list inside the view. Objective broadcasts fall to the default branch, where MissionPageMessage
// takes them; what it does not know goes to the base proc.
uintptr_t QuestMissionPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: MissionPageCreate(self); break;
        case QUEST_PAGE_MSG_GET_TAG:
            ASSERTMSG(result, "questTag");
            *static_cast<QuestTag*>(result) = QUEST_TAG_MISSION;
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, l.width, l.height};
            FramePlaceInMargins(FrameGetChild(self, QUEST_MISSION_PAGE_CHILD_VIEW), 0x114, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            FrameRect margins{0, 0, m.width, m.height};
            Coord2f occupied{};
            FrameMeasureInMargins(FrameGetChild(self, QUEST_MISSION_PAGE_CHILD_VIEW), 0x114, &margins, &occupied,
                                  nullptr);
            *m.size = occupied;
            return 0;
        }
        default:
            if (MissionPageMessage(self, hdr->msgId, data))
                return 0;
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
