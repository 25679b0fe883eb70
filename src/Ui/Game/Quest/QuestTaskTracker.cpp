/*
 * Two nested frames show the player's next steps: an outer window that places a label and an input
 * hint, and the label, which holds one text and one icon. The label's state records which quest or
 * objective it shows; quest broadcasts make it look that up again through Find and redraw through
 * Show. Objectives are drawn at once, while a quest's tasks take two steps: Show puts up the name
 * and starts decoding the task text, and the decoded text comes back as a message that ShowTasks
 * turns into lines.
 */
#include "Ui/Game/Quest/QuestTaskTracker.h"

#include <algorithm>

#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliQuest.h"
#include "Const/ConstApi.h"
#include "Download/FeatureToggle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Help/GmInputGuide.h"
#include "Ui/Game/Quest/QuestTask.h"
#include "Ui/Services/UiMapPicture.h"

namespace {

// TEXT_FIRST_LINE joins a title and a piece, TEXT_NEXT_LINE joins the text so far and one more
// piece, and TEXT_EMPTY fills a part that has nothing to show.
constexpr uint32_t TEXT_FIRST_LINE = 79592, TEXT_NEXT_LINE = 79593, TEXT_EMPTY = 1;
constexpr uint32_t MAP_ICON_WORD = 5;
constexpr uint32_t MAX_LINES = 3;
constexpr uint32_t NONE = 0xFFFFFFFF;
// The label registers for each id between these two and tests for them as one range, so an id
// inside it reaches LabelOnQuestMessage without a case of its own.
constexpr uint32_t UI_MSG_QUEST_RANGE_FIRST = UI_MSG_QUEST_UPDATED - 2;  // 0x1000014a
constexpr uint32_t UI_MSG_QUEST_RANGE_LAST = UI_MSG_MISSION_GOAL_TEXT;   // 0x1000015a
constexpr float WIDTH = 275, ROW = 32, TEXT_WIDTH = 243, TEXT_HEIGHT = 64, ICON = 32, BASE_LINE = 356, GAP = 10;

// ---- Label -----------------------------------------------------------------------------

struct Label {
    uint32_t index = 0;
    // Find sets at most one of these two ids; NONE in both means there is nothing to track.
    uint32_t questId = NONE;
    uint32_t objectiveId = NONE;
    bool iconLeft = true;
};

FrameId Text(FrameId self) {
    return FrameGetChild(self, QUEST_LABEL_CHILD_TEXT);
}

void SetText(FrameId self, const char16_t* coded) {
    FrameSendMsg(Text(self), CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
}

// A file id of 0 hides the icon and leaves its image alone. The material made here is closed once
// the image control has been given it.
void SetIcon(FrameId self, uint32_t fileId) {
    const FrameId icon = FrameGetChild(self, QUEST_LABEL_CHILD_ICON);
    FrameShow(icon, fileId != 0);
    if (!fileId)
        return;
    HGrMaterial material = UiMapPictureMaterial(fileId);
    CtlImgSetImage(icon, material, Coord2f{256, 256}, Coord2f{1, 1}, Coord2f{0, 0});
    HandleClose(material);
}

// The iterator is left just past the goal returned, so another call with the same iterator goes on
// to the next open goal. When the result is NONE, info may still hold the last completed goal.
uint32_t NextOpenGoal(uint32_t* it, CharGoalInfo* info) {
    for (uint32_t id = CharCliMissionGoalEnum(it); id != CHAR_QUEST_NONE; id = CharCliMissionGoalEnum(it)) {
        CharCliMissionGoalGet(id, info);
        if (!(info->value & QUEST_OBJECTIVE_DONE))
            return id;
    }
    return NONE;
}

// The first open objective while the map has objectives, else the active quest.
void Find(uint32_t* questId, uint32_t* objectiveId) {
    *questId = *objectiveId = NONE;
    // The first enumeration call asks whether the map has a goal at all. It moves the iterator,
    // hence the reset before the search for an open one.
    uint32_t it = 0;
    if (CharCliMissionGoalEnum(&it) != CHAR_QUEST_NONE) {
        it = 0;
        CharGoalInfo info{};
        *objectiveId = NextOpenGoal(&it, &info);
        // With goals present but all of them done, both ids stay NONE: the active quest does not
        // take their place.
        return;
    }
    uint32_t active = 0;
    if (CharCliQuestGetActive(&active, nullptr, nullptr))
        *questId = active;
}

// A line of the tracker: the first with its title, each later one after the text so far.
void AddLine(CTextWords* text, bool first, const char16_t* title, uint32_t pieceType, const char16_t* piece) {
    // The result is built apart because text is also an input: a later line encodes the whole text
    // so far as its first parameter.
    CTextWords line;
    // pieceType names a first parameter slot. Adding one moves the piece to the second, as the
    // title or the text so far takes the first; without a title the piece keeps the first slot and
    // the empty text fills the second.
    if (!first)
        TextEncodeInto(&line, TEXT_NEXT_LINE, TEXT_PARAM_CODED1, text->Ptr(), pieceType + 1, piece, TEXT_PARAM_END);
    else if (title)
        TextEncodeInto(&line, TEXT_FIRST_LINE, TEXT_PARAM_CODED1, title, pieceType + 1, piece, TEXT_PARAM_END);
    else
        TextEncodeInto(&line, TEXT_FIRST_LINE, pieceType, piece, TEXT_PARAM_CODED2, TextEncodeId(TEXT_EMPTY),
                       TEXT_PARAM_END);
    *text = std::move(line);
}

void ShowObjectives(FrameId self) {
    const uint32_t mapId = MissionCliGetMapId();
    const char16_t* mapName = QuestMapName(mapId);
    CTextWords text;
    uint32_t it = 0, lines = 0;
    CharGoalInfo info{};
    // The line count is tested first, so no goal is fetched once three lines are full. A goal
    // without text uses up no line: open goals A, one without text, B and C give the lines A, B
    // and C.
    while (lines < MAX_LINES && NextOpenGoal(&it, &info) != NONE) {
        // An objective the server sent without text has nothing to show.
        if (!info.text[0])
            continue;
        AddLine(&text, lines == 0, mapName, TEXT_PARAM_CODED1, info.text);
        ++lines;
    }
    SetIcon(self, QuestMapWord(mapId, MAP_ICON_WORD));
    CtlTextMlSetCodedText(Text(self), lines ? text.Ptr() : TextEncodeId(TEXT_EMPTY));
    FrameInvalidate(self);
}

// An objective takes precedence over a quest. requestMissing says whether a missing description
// may be asked of the server.
void Show(FrameId self, uint32_t questId, uint32_t objectiveId, bool requestMissing) {
    if (questId == NONE && objectiveId == NONE) {
        SetText(self, TextEncodeId(TEXT_EMPTY));
        SetIcon(self, 0);
        return;
    }
    if (objectiveId != NONE) {
        ShowObjectives(self);
        return;
    }
    // A quest that has left the log changes neither text nor icon here.
    if (!QuestIsInLog(questId))
        return;
    CharQuestInfo info{};
    CharCliQuestGetInfo(questId, &info);
    // The name alone stands until the tasks are decoded, and remains if there is no task text or
    // no open task.
    SetText(self, TextEncode(TEXT_FIRST_LINE, TEXT_PARAM_CODED1, info.name[0] ? info.name : TextEncodeId(TEXT_EMPTY),
                             TEXT_PARAM_CODED2, TextEncodeId(TEXT_EMPTY), TEXT_PARAM_END));
    SetIcon(self, QUEST_TRACKER_ICON_DEFAULT);
    CharQuestDesc desc{};
    if (CharCliQuestGetDescription(questId, &desc)) {
        // The quest id goes along as the key and comes back with the decoded text, which is how
        // ShowTasks knows the quest.
        if (desc.tasks[0])
            FrameDecodeText(self, desc.tasks, questId);
    } else if (requestMissing) {
        // The handler of the description message calls Show with requestMissing false, so a
        // description still missing at that point does not start a second request.
        CharCliQuestRequestDetails(questId);
    }
}

// The quest may have left the log between the start of the decoding and its result; the label then
// forgets it and draws nothing new.
void ShowTasks(FrameId self, Label& l, uint32_t questId, const char16_t* decoded) {
    if (!QuestIsInLog(questId)) {
        l.questId = l.objectiveId = NONE;
        return;
    }
    CharQuestInfo info{};
    CharCliQuestGetInfo(questId, &info);
    const char16_t* title = info.name[0] ? info.name : nullptr;
    uint32_t icon = 0;
    CharQuestDesc desc{};
    const bool described = CharCliQuestGetDescription(questId, &desc);
    // CONST_MAPS as the map id counts as no map. The title falls back from the quest's name to the
    // map's name and then to the location; the icon falls back from the map's to the default.
    if (described && desc.mapId != CONST_MAPS) {
        if (!title)
            title = QuestMapName(desc.mapId);
        icon = QuestMapWord(desc.mapId, MAP_ICON_WORD);
    }
    if (!title && described && desc.location[0])
        title = desc.location;
    if (!icon)
        icon = QUEST_TRACKER_ICON_DEFAULT;
    const char16_t* cursor = decoded;
    TArray<char16_t> piece;
    uint32_t done = 0, lines = 0;
    CTextWords text;
    // Done pieces are skipped without using up a line. A text "{sc}A{s}B{s}C" gives two lines: B
    // with the title, then C added after it.
    while (lines < MAX_LINES && QuestTaskTokenize(decoded, &cursor, &piece, &done)) {
        if (done)
            continue;
        AddLine(&text, lines == 0, title, TEXT_PARAM_LIT1, piece.Ptr());
        // Setting the text inside the loop means that a quest without an open task keeps the name
        // and icon that Show gave it.
        SetText(self, text.Ptr());
        if (lines == 0)
            SetIcon(self, icon);
        ++lines;
    }
}

void LabelCreate(FrameId self, Label* l, uint32_t param) {
    // The create parameter counts from one: the tracker window passes 1, which becomes index 0.
    l->index = param - 1;
    Find(&l->questId, &l->objectiveId);
    FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
    // Both ends are included: 0x1000014a to 0x1000015a makes 17 messages.
    for (uint32_t msg = UI_MSG_QUEST_RANGE_FIRST; msg <= UI_MSG_QUEST_RANGE_LAST; ++msg)
        FrameRegisterBroadcast(self, msg);
    const FrameId text = FrameCreate(self, 0x300, QUEST_LABEL_CHILD_TEXT, CtlTextMlProc,
                                     const_cast<char16_t*>(TextEncodeId(TEXT_EMPTY)), nullptr);
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_FLAGS, FrameWord(16), nullptr);
    FrameSetTextStyle(text, 7);
    FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    const FrameId icon = FrameCreate(self, 0x300, QUEST_LABEL_CHILD_ICON, CtlImgProc, nullptr, nullptr);
    FrameSetDepth(icon, 1);
    FrameAddClass(icon, UiCtlPanelProc, UI_PANEL_FLAG_OVERLAY);
    // This comes last because Show writes to the text and icon children made above.
    Show(self, l->questId, l->objectiveId, true);
}

void LabelOnQuestMessage(FrameId self, Label& l, uint32_t msgId, const void* data) {
    if (msgId == UI_MSG_QUEST_DESCRIPTION) {
        // A description matters just for the tracked quest, and not while an objective is shown in
        // its place.
        if (data && static_cast<const CharUiQuestNotice*>(data)->questId == l.questId && l.objectiveId == NONE)
            Show(self, l.questId, NONE, false);
        return;
    }
    uint32_t questId = NONE, objectiveId = NONE;
    Find(&questId, &objectiveId);
    // An open objective is redrawn even if its id is the same, since its text or the lines after
    // it may have changed. The same quest as before is not redrawn.
    if (questId != l.questId || objectiveId != NONE) {
        l.questId = questId;
        l.objectiveId = objectiveId;
        Show(self, questId, objectiveId, true);
    } else if (questId == NONE) {
        // Every objective done and no quest tracked: nothing left to show.
        Show(self, NONE, NONE, true);
    }
}

Coord2f MeasureText(FrameId self) {
    Coord2f size{};
    FrameMeasure(&size, Text(self), Coord2f{TEXT_WIDTH, TEXT_HEIGHT});
    return size;
}

void LabelLayout(FrameId self, const Label& l, float width, float height) {
    const Coord2f text = MeasureText(self);
    // Text and icon share one band, as high as the taller of them, and start at the same y. For a
    // height of 64 and a text 20 high, the band is 32 and both start at 32.
    const float band = std::max(ICON, text.y);
    const float bottom = height - band;
    FrameSetRect(Text(self), Coord2f{l.iconLeft ? QUEST_TRACKER_TEXT_OFFSET : 0, bottom}, text);
    FrameSetRect(FrameGetChild(self, QUEST_LABEL_CHILD_ICON), Coord2f{l.iconLeft ? 0 : width - ICON, bottom},
                 Coord2f{ICON, ICON});
}

// ---- Outer window ------------------------------------------------------------------------

void ApplyVisibility(FrameId self) {
    FrameShow(FrameGetChild(self, QUEST_TRACKER_CHILD_LABEL), PrefIsWindowVisible(QUEST_TRACKER_PREF_LABEL));
    FrameShow(FrameGetChild(self, QUEST_TRACKER_CHILD_HINT),
              PrefIsWindowVisible(QUEST_TRACKER_PREF_HINT) && FeatureToggleIsOn(FEATURE_TOGGLE_GAMEPAD));
    FrameInvalidateLayout(self);
}

void TrackerCreate(FrameId self) {
    FrameRegisterBroadcast(self, UI_MSG_PREF_WINDOW_CHANGED);
    FrameSetMouseFlags(self, 0, 0xFFFFFFFF);
    FrameCreate(self, 0x300, QUEST_TRACKER_CHILD_HINT, GmInputGuideProc,
                FrameWord(MissionCliGetMap() == MISSION_MAP_OUTPOST ? 1 : 0), nullptr);
    FrameCreate(self, 0x300, QUEST_TRACKER_CHILD_LABEL, QuestTrackerLabelProc, FrameWord(1), nullptr);
    // Both children must exist by now, as their visibility is set through them.
    ApplyVisibility(self);
}

// Shown children add up in height and share the greater width: a label of 275 by 40 and a hint of
// 200 by 32 give 275 by 72.
void TrackerMeasure(FrameId self, const FrameMeasureMsg& m) {
    Coord2f size{};
    for (int32_t code : {QUEST_TRACKER_CHILD_LABEL, QUEST_TRACKER_CHILD_HINT}) {
        const FrameId child = FrameGetChild(self, code);
        if (!child || !FrameIsShown(child))
            continue;
        Coord2f c{};
        FrameMeasure(&c, child, Coord2f{WIDTH, ROW});
        size.x = std::max(size.x, c.x);
        size.y += c.y;
    }
    // The minimum size is applied before the limits, so a smaller limit wins. A limit of 0 or less
    // means none.
    size = Coord2f{std::max(size.x, WIDTH), std::max(size.y, ROW)};
    if (m.width > 0)
        size.x = std::min(size.x, m.width);
    if (m.height > 0)
        size.y = std::min(size.y, m.height);
    *m.size = size;
}

// The label's lower edge stays on the base line, the hint above it.
void TrackerLayout(FrameId self, float width, float height) {
    // For a height of 600 the label starts at 244; if it is 40 high, the hint starts at 294. A
    // height below 356 starts at 0, and a hidden label leaves its place to the hint.
    float y = std::max(0.0f, height - BASE_LINE);
    const FrameId label = FrameGetChild(self, QUEST_TRACKER_CHILD_LABEL);
    if (FrameIsShown(label)) {
        Coord2f size{};
        FrameMeasure(&size, label, Coord2f{WIDTH, ROW});
        const float h = std::max(ROW, size.y);
        FrameSetRect(label, Coord2f{0, y}, Coord2f{width, h});
        y += h + GAP;
    }
    const FrameId hint = FrameGetChild(self, QUEST_TRACKER_CHILD_HINT);
    Coord2f size{};
    FrameMeasure(&size, hint, Coord2f{WIDTH, ROW});
    FrameSetRect(hint, Coord2f{0, y}, Coord2f{width, size.y});
}

}  // namespace

uintptr_t QuestTaskTrackerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case UI_MSG_PREF_WINDOW_CHANGED: {
            const uint32_t pref = static_cast<const UiMsgPrefWindowChanged*>(data)->pref;
            if (pref == QUEST_TRACKER_PREF_LABEL || pref == QUEST_TRACKER_PREF_HINT)
                ApplyVisibility(self);
            return 0;
        }
        case FRAME_MSG_CREATE: TrackerCreate(self); break;
        case FRAME_MSG_MEASURE: TrackerMeasure(self, *static_cast<const FrameMeasureMsg*>(data)); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            TrackerLayout(self, l.width, l.height);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t QuestTrackerLabelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    auto* l = static_cast<Label*>(hdr->param ? *hdr->param : nullptr);
    // Quest broadcasts end here and do not reach the base procedure. The state is tested because
    // its slot can be empty outside the label's life.
    if (hdr->msgId >= UI_MSG_QUEST_RANGE_FIRST && hdr->msgId <= UI_MSG_QUEST_RANGE_LAST) {
        if (l)
            LabelOnQuestMessage(self, *l, hdr->msgId, data);
        return 0;
    }
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The state goes into the frame's slot before LabelCreate makes the children, so a
            // message arriving meanwhile finds it.
            l = new Label;
            *hdr->param = l;
            LabelCreate(self, l, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void**>(data))));
            break;
        case FRAME_MSG_DESTROY:
            delete l;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_FONT_SET_CHANGED: Show(self, l->questId, l->objectiveId, true); break;
        case FRAME_MSG_TEXT_DECODED: {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
            ShowTasks(self, *l, decoded.key, decoded.text);
            FrameInvalidate(self);
            return 0;
        }
        case FRAME_MSG_POSITION: {
            // The window's middle against the screen's.
            FrameRect window{};
            FrameGetOuterRect(FrameGetParent(self), &window);
            // A window from x 100 to 375 on a screen 1920 wide has its middle at 237.5, below 960,
            // so the icon goes left. A new layout is requested just when the side changes.
            const bool left = (window.x0 + window.x1) / 2 < FrameGetScreenSize().x / 2;
            if (left != l->iconLeft) {
                l->iconLeft = left;
                FrameInvalidateLayout(self);
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Coord2f{WIDTH, std::max(ICON, MeasureText(self).y)};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            LabelLayout(self, *l, layout.width, layout.height);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
