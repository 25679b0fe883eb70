// The completion celebration: see GmQuestComplete.h.
#include "Ui/Game/GmQuestComplete.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliQuest.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmCinematicEffects.h"
#include "Ui/Game/GmViewOps.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t CLASS_STYLES = 0x40;
constexpr uint32_t NOTES_STYLES = 0x80100, REWARDS_STYLES = 0x100;
constexpr float FADE_SECONDS = 1;
constexpr uint32_t FADE_FROM_SOURCE = 4, FADE_DESTROY = 1;
constexpr uint32_t TIMER_MODEL = 0, TIMER_NOTES = 1, TIMER_REWARDS = 2, TIMER_CHECK = 3;
constexpr float CHECK_SECONDS = 1;
constexpr float NOTES_BELOW_BAR = 70, REWARDS_ABOVE_BAR = 60;
constexpr float FOV = 1.309f, FAR = 1000;
constexpr uint32_t MAP_WORD_NAME = 29;

// Texts.
constexpr uint32_t TEXT_NONE = 3, TEXT_LINE_BREAK = 2;
constexpr uint32_t TEXT_REWARD_ABC = 61803, TEXT_REWARD_AB = 61802, TEXT_REWARD_AC = 64899, TEXT_REWARD_A = 1237;
constexpr uint32_t TEXT_MEDALS = 33631, TEXT_MEDAL_LINE = 33630, TEXT_MEDAL_CHAT = 33632;
constexpr uint32_t TEXT_PRIMARY_DONE = 1235, TEXT_SECONDARY_DONE = 1236;

// Models and sequences.
constexpr GmQuestCompleteModel QUEST_MODEL{301094, 0x35E6AE29}, QUEST_ANNOUNCED_MODEL{301107, 0x35E6AE29};
constexpr GmQuestCompleteModel COUNTERS_MODEL{293044, 0xD08981E2};
constexpr uint32_t ALT_MODEL = 293044, REGION_2_MODEL = 175190, REGION_4_5_MODEL = 229493, FLAGS_MODEL = 9179;
// The row is picked by mode, the column by medal number minus 1.
constexpr uint32_t MEDAL_SEQUENCES[2][3] = {{0xEED59343, 0x36375250, 0x3000A470},   // alternate mode
                                            {0x31E4DA33, 0x36375250, 0x3000A470}};  // regions 2, 4, 5
constexpr uint32_t SEQ_BOTH = 0x36375250, SEQ_PRIMARY = 0xEED59343, SEQ_SECONDARY = 0xEFFC3528;
constexpr uint32_t SEQ_PRIMARY_AFTER_SECONDARY = 0xCB8A2E7F, SEQ_SECONDARY_AFTER_PRIMARY = 0xB23844D1;

struct Reward {
    uint32_t kind, amount[3];
};

// State of one celebration window, allocated on create and freed on destroy. Model and light
// belong to it and exist together while a celebration plays; both are null otherwise.
struct QuestComplete {
    FrameId frameId;
    HandleRec* model = nullptr;
    HGrLight light = nullptr;
    float elapsed = 0;
};

HandleRec* CreateModel(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    const float origin[3] = {0, 0, 0};
    return ModelCreate(path, origin, 0, nullptr);
}
// Returns false, leaving the seconds untouched, when the model has nothing under this sequence id.
// Otherwise it plays the sequence once and reports the length of the first one in the range, which
// PlayCelebration uses as the model's lifetime.
bool PlayModel(HandleRec* model, uint32_t sequence, float* seconds) {
    uint32_t count = 0, start = 0;
    ModelGetSequenceRange(model, sequence, &count, &start);
    if (count < 1)
        return false;
    ModelPlaySequence(model, sequence, MODEL_PLAY_ONCE);
    ModelSequenceInfo info{};
    ModelQuerySequence(model, start, &info);
    *seconds = info.seconds;
    return true;
}
void CloseModel(HandleRec* model) {
    HandleClose(model);
}
constexpr GmQuestCompleteOps kModelOps{CreateModel, PlayModel, CloseModel};
// Not null, as GmQuestCompleteSetOps replaces null with the default table.
const GmQuestCompleteOps* s_gmQuestCompleteOps = &kModelOps;

// Does nothing if no view operations are installed, if they lack the chat function, or if the text
// is null.
void Chat(const char16_t* coded) {
    if (const GmViewOps* ops = GmViewGetOps(); ops && ops->chatAddCoded && coded)
        ops->chatAddCoded(GM_QUEST_COMPLETE_CHAT_CHANNEL, coded);
}

// Can be called in any state, also twice in a row: it is used before a new celebration, after a
// failed start, when the time is up and on destroy. Clearing both pointers is what makes that
// work.
void EndModel(QuestComplete* q) {
    FrameKillTimer(q->frameId, TIMER_MODEL);
    // The test is needed here because the default close uses HandleClose, not the variant for
    // handles that may be null.
    if (q->model)
        s_gmQuestCompleteOps->close(q->model);
    q->model = nullptr;
    HandleCloseSafe(q->light);
    q->light = nullptr;
}

// Ends the running celebration first, so a record without a model (file 0) still stops the
// previous one.
void PlayCelebration(QuestComplete* q, GmQuestCompleteModel m) {
    EndModel(q);
    if (!m.file)
        return;
    q->model = s_gmQuestCompleteOps->create(m.file);
    float seconds = 0;
    // Covers both a model that could not be created and one that lacks the sequence; EndModel then
    // closes whatever was made, and the window goes on with its texts.
    if (!q->model || !s_gmQuestCompleteOps->play(q->model, m.sequence, &seconds)) {
        LogMsg(2, u"Completion: model %u has no sequence 0x%x", m.file, m.sequence);
        EndModel(q);
        return;
    }
    const uint8_t white[3] = {255, 255, 255};
    q->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 1);
    const float direction[3] = {1, -1, 1};
    GrLightSetDirection(q->light, direction, false);
    GrLightSetSecondaryColor(q->light, white, 0.5f);
    // Left disabled between frames; Render switches it on just for its own model, so it does not
    // light anything else.
    GrLightDisable(q->light);
    q->elapsed = 0;
    // The timer ends the model when the sequence has played through.
    FrameSetTimer(q->frameId, TIMER_MODEL, seconds);
}

FrameId MakeText(FrameId self, int32_t code, uint32_t styles, const char16_t* coded) {
    const FrameId text = FrameCreate(self, styles, code, CtlTextMlProc, const_cast<char16_t*>(coded), nullptr);
    FrameSetMouseFlags(text, 0, 0xffffffff);
    FrameAddClass(text, UiCtlTipProc, 0);
    // New texts fade in from 0 to 1 over one second; Timer later fades them out the same way.
    FrameFadeOpacity(text, 0, 1, FADE_SECONDS, FADE_FROM_SOURCE);
    return text;
}

void ShowNotes(QuestComplete* q, const char16_t* notes) {
    // Stops the old text's timer, which would otherwise cut the new text short. The old child goes
    // at once, without a fade, because the new one takes the same child code.
    FrameKillTimer(q->frameId, TIMER_NOTES);
    if (const FrameId old = FrameGetChild(q->frameId, GM_QUEST_COMPLETE_CHILD_NOTES))
        FrameDestroy(old);
    // Empty notes still clear the previous ones, since the removal comes first.
    if (!notes || !notes[0])
        return;
    MakeText(q->frameId, GM_QUEST_COMPLETE_CHILD_NOTES, NOTES_STYLES, notes);
    FrameSetTimer(q->frameId, TIMER_NOTES, GM_QUEST_COMPLETE_SHOW_SECONDS);
    Chat(notes);
}

const char16_t* MedalText(uint32_t medal) {
    return TextEncodeId(ConstCharGetMissionMedalText(medal));
}

// Builds two versions of the rewards: one blurb for the window and separate lines for the chat.
// Like ShowNotes, it removes the previous text even if there is nothing new to show.
void ShowRewards(QuestComplete* q, const std::vector<Reward>& rewards, bool writeChat) {
    FrameKillTimer(q->frameId, TIMER_REWARDS);
    if (const FrameId old = FrameGetChild(q->frameId, GM_QUEST_COMPLETE_CHILD_REWARDS))
        FrameDestroy(old);
    if (rewards.empty())
        return;
    CTextWords blurb;
    std::vector<std::u16string> lines;
    // The first entry decides for the whole list, which works because ReadRewards does not let a
    // simple reward stand among others.
    if (rewards[0].kind == GM_QUEST_COMPLETE_SIMPLE_REWARD) {
        // The text depends on which amounts are non-zero. With 500, 0 and 20 the choice is
        // TEXT_REWARD_AC, whose second number slot takes the third amount. A first amount of 0
        // gives TEXT_NONE whatever the others are.
        const uint32_t a = rewards[0].amount[0], b = rewards[0].amount[1], c = rewards[0].amount[2];
        if (!a)
            TextEncodeIdInto(&blurb, TEXT_NONE);
        else if (b && c)
            TextEncodeInto(&blurb, TEXT_REWARD_ABC, TEXT_PARAM_NUM1, a, TEXT_PARAM_NUM2, b, TEXT_PARAM_NUM3, c,
                           TEXT_PARAM_END);
        else if (b)
            TextEncodeInto(&blurb, TEXT_REWARD_AB, TEXT_PARAM_NUM1, a, TEXT_PARAM_NUM2, b, TEXT_PARAM_END);
        else if (c)
            TextEncodeInto(&blurb, TEXT_REWARD_AC, TEXT_PARAM_NUM1, a, TEXT_PARAM_NUM2, c, TEXT_PARAM_END);
        else
            TextEncodeInto(&blurb, TEXT_REWARD_A, TEXT_PARAM_NUM1, a, TEXT_PARAM_END);
        lines.emplace_back(blurb.Ptr());
    } else {
        TextEncodeIdInto(&blurb, TEXT_MEDALS);
        // The map may have no record, in which case TEXT_NONE stands in for its name.
        const ConstMissionRec* map = ConstMissionTryGetClientData(MissionCliGetMapId());
        // Held as a string of its own, like the medal's name below, so that the pointer passed as
        // a coded parameter stays valid during the encoding calls that follow.
        const std::u16string mapName = TextEncodeId(map ? map->word[MAP_WORD_NAME] : TEXT_NONE);
        for (const Reward& r : rewards) {
            const std::u16string medal = MedalText(r.kind);
            // Adds a break and a line to the blurb for each medal, below the heading. The chat
            // line is encoded apart, because it also names the map.
            TextAppendIdInto(&blurb, TEXT_LINE_BREAK);
            TextAppendInto(&blurb, TEXT_MEDAL_LINE, TEXT_PARAM_NUM1, r.amount[0], TEXT_PARAM_NUM2, r.amount[1],
                           TEXT_PARAM_NUM3, r.amount[2], TEXT_PARAM_CODED1, medal.c_str(), TEXT_PARAM_END);
            lines.emplace_back(TextEncode(TEXT_MEDAL_CHAT, TEXT_PARAM_NUM1, r.amount[0], TEXT_PARAM_NUM2, r.amount[1],
                                          TEXT_PARAM_NUM3, r.amount[2], TEXT_PARAM_CODED1, medal.c_str(),
                                          TEXT_PARAM_CODED2, mapName.c_str(), TEXT_PARAM_END));
        }
    }
    MakeText(q->frameId, GM_QUEST_COMPLETE_CHILD_REWARDS, REWARDS_STYLES, blurb.Ptr());
    FrameSetTimer(q->frameId, TIMER_REWARDS, GM_QUEST_COMPLETE_SHOW_SECONDS);
    if (writeChat)
        for (const std::u16string& line : lines)
            Chat(line.c_str());
}

bool AltMode() {
    return PartyCliIsAltMode();
}
uint32_t Region() {
    return MissionCliGetMapRegion();
}

// The rewards of a record; a simple reward among others is refused (logged) and the others kept.
std::vector<Reward> ReadRewards(uint32_t count, const void* entries, size_t stride) {
    std::vector<Reward> rewards;
    // A count without entries is logged and treated as no rewards, so the rest of the record is
    // still shown.
    if (count && !entries) {
        LogMsg(2, u"Completion: %u rewards without their entries", count);
        return rewards;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The two record types have entries of different types, hence the stride. Only the first
        // four 32-bit words are read, the kind and three amounts, so both entry types must begin
        // with these.
        const auto* words = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(entries) + i * stride);
        // A medal names its text by its kind: a kind past the medals has none.
        if (words[0] != GM_QUEST_COMPLETE_SIMPLE_REWARD && words[0] >= GM_QUEST_COMPLETE_MEDALS) {
            LogMsg(2, u"Completion: a reward of kind %u left out", words[0]);
            continue;
        }
        rewards.push_back({words[0], {words[1], words[2], words[3]}});
    }
    // Counts what survived the loop: a simple reward whose only companion was left out above is
    // alone now and is kept.
    if (rewards.size() > 1) {
        const size_t before = rewards.size();
        std::erase_if(rewards, [](const Reward& r) { return r.kind == GM_QUEST_COMPLETE_SIMPLE_REWARD; });
        if (rewards.size() != before)
            LogMsg(2, u"Completion: a simple reward among others left out");
    }
    return rewards;
}

// First reads the record into a model, notes and rewards, then shows them. The message id alone
// tells which type the data has, so a new message must be matched to its record type here as well
// as in GmQuestCompleteProc.
void OnCompletion(QuestComplete* q, uint32_t msgId, const void* data) {
    if (!data)
        return;
    GmQuestCompleteModel model{};
    const char16_t* notes = nullptr;
    std::vector<Reward> rewards;
    bool writeChat = true;
    std::vector<uint32_t> flagLines;
    if (msgId == UI_MSG_CHAR_ENTRY_LIST) {
        const auto& record = *static_cast<const CharUiEntryList*>(data);
        notes = record.text;
        rewards = ReadRewards(record.count, record.entries, sizeof(CharAccumEntry));
        model = GmQuestCompleteMedalModel(record.value, AltMode(), Region());
        if (!model.file)
            LogMsg(2, u"Completion: no celebration for medal %u in region %u", record.value, Region());
    } else {
        const auto& record = *static_cast<const CharUiRewardNotice*>(data);
        rewards = ReadRewards(record.count, record.entry, sizeof(CharUiRewardEntry));
        switch (msgId) {
            case UI_MSG_REWARD_NOTICE_153:
                model = QUEST_MODEL;
                // The only one of these messages whose rewards are shown in the window but not
                // written to the chat.
                writeChat = false;
                break;
            case UI_MSG_REWARD_NOTICE_154: model = QUEST_ANNOUNCED_MODEL; break;
            case UI_MSG_REWARD_NOTICE_157: model = COUNTERS_MODEL; break;
            case UI_MSG_REWARD_NOTICE_156: {
                // The first word holds the flags from before, the second those just gained. The
                // chat lines below depend on the gained ones only, and are written even if no
                // model fits.
                const uint32_t held = record.flags[0], gained = record.flags[1];
                model = GmQuestCompleteFlagsModel(held, gained, AltMode(), Region());
                if (!model.file)
                    LogMsg(2, u"Completion: no celebration for flags %u/%u in region %u", held, gained, Region());
                if (gained & COMPLETION_FLAG_PRIMARY)
                    flagLines.push_back(TEXT_PRIMARY_DONE);
                if (gained & COMPLETION_FLAG_SECONDARY)
                    flagLines.push_back(TEXT_SECONDARY_DONE);
                break;
            }
            default: return;
        }
    }
    // These lines reach the chat ahead of the notes and the rewards.
    for (const uint32_t text : flagLines)
        Chat(TextEncodeId(text));
    // All three are called even with nothing to show, so that a new completion clears what the
    // last one left. A reward notice, for one, carries no notes and removes any still on view.
    PlayCelebration(q, model);
    ShowNotes(q, notes);
    ShowRewards(q, rewards, writeChat);
}

void Timer(QuestComplete* q, uint32_t timerId) {
    const FrameId self = q->frameId;
    switch (timerId) {
        case TIMER_MODEL: EndModel(q); break;
        case TIMER_NOTES:
        case TIMER_REWARDS: {
            // The text's time is up: it fades from 1 to 0 over a second and is destroyed at the
            // end of the fade. The child still exists meanwhile, which keeps the check below from
            // closing the window too early.
            FrameKillTimer(self, timerId);
            const int32_t code = timerId == TIMER_NOTES ? GM_QUEST_COMPLETE_CHILD_NOTES : GM_QUEST_COMPLETE_CHILD_REWARDS;
            if (const FrameId child = FrameGetChild(self, code))
                FrameFadeOpacity(child, 1, 0, FADE_SECONDS, FADE_DESTROY);
            break;
        }
        case TIMER_CHECK:
            // The window closes itself once model, notes and rewards are all gone, and otherwise
            // looks again a second later. Destroying it leads to the destroy message, which
            // deletes the state, so nothing may use q after that call.
            if (!q->model && !FrameGetChild(self, GM_QUEST_COMPLETE_CHILD_NOTES) &&
                !FrameGetChild(self, GM_QUEST_COMPLETE_CHILD_REWARDS))
                FrameDestroy(self);
            else
                FrameSetTimer(self, TIMER_CHECK, CHECK_SECONDS);
            break;
        default: break;
    }
}

void Layout(FrameId self, const FrameLayoutMsg& msg) {
    // The same letterbox bars as a cinematic's, above and below.
    FrameRect bars{};
    GmCinematicGetBarMargins(&bars);
    // The one margin serves for both the upper and the lower bar.
    const float bar = bars.y0;
    if (const FrameId notes = FrameGetChild(self, GM_QUEST_COMPLETE_CHILD_NOTES)) {
        Coord2f size{};
        // The text is measured within the window's size and then centred across it.
        FrameMeasure(&size, notes, Coord2f{msg.width, msg.height});
        // Positions count from the bottom edge, so the text's own height is subtracted too. With
        // height 600, a bar of 50 and notes 80 high, they start at 600 - 50 - 70 - 80 = 400 and
        // end at 480, 70 below the upper bar. The rewards would start at 110.
        FrameSetRect(notes, Coord2f{(msg.width - size.x) / 2, msg.height - bar - NOTES_BELOW_BAR - size.y}, size);
    }
    if (const FrameId rewards = FrameGetChild(self, GM_QUEST_COMPLETE_CHILD_REWARDS)) {
        Coord2f size{};
        FrameMeasure(&size, rewards, Coord2f{msg.width, msg.height});
        FrameSetRect(rewards, Coord2f{(msg.width - size.x) / 2, bar + REWARDS_ABOVE_BAR}, size);
    }
}

void Render(QuestComplete* q) {
    HGrDevice device = FrTickGetDevice();
    // Most of the checks of the window's life happen elsewhere; here no model or no device simply
    // means nothing to draw.
    if (!q->model || !device)
        return;
    // PlayCelebration makes the light whenever it keeps a model, and EndModel drops both.
    ASSERTMSG(q->light, "m_light");
    float elapsed = 0, average, carry, pending;
    FrTickGetDeltas(&elapsed, &average, &carry, &pending);
    // Both transforms are saved because the code below overwrites them; the pops at the end must
    // match, in reverse order.
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(q->frameId, FOV, FAR, 0);
    // Up is negative z, so the camera stands 250 units away along y and 35 above the origin,
    // looking at it.
    const float eye[3] = {0, 250, -35}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    // Clears depth only, so that the model is drawn over the scene instead of being hidden by it,
    // while the picture already there remains.
    GrDeviceClear(device, DDI_CLEAR_DEPTH, 0xFF000000);
    GrLightEnable(q->light);
    TArray<HGrModel> list;
    // Moves the sequence on by this tick's time and fills the list with the models to draw.
    ModelAnimate(q->model, elapsed, &list, 0);
    // An empty list skips only the drawing; the light and the transforms are restored either way.
    if (list.Count()) {
        // The haze height is changed for this model alone, so the device's haze state is saved and
        // put back around it.
        GrDevicePushHaze(device);
        GrDeviceSetHazeHeight(device, 0, 0);
        GrModelCaptureFrustumArray(list.Count(), list.Ptr());
        GrDeviceRenderModels(device, list.Count(), list.Ptr(), 0);
        GrDevicePopHaze(device);
    }
    GrLightDisable(q->light);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
}

}  // namespace

// Medals count from 1, and 0 or a number past the last gives an empty model, as does a region
// other than 2, 4 or 5. Medal 2 in region 4 gives model 229493 with sequence 0x36375250; in
// alternate mode the model is 293044 with the same sequence.
GmQuestCompleteModel GmQuestCompleteMedalModel(uint32_t medal, bool altMode, uint32_t region) {
    // This check also guards the table index below, as medal 0 would wrap to a huge number when 1
    // is subtracted.
    if (medal < 1 || medal >= GM_QUEST_COMPLETE_MEDALS)
        return {};
    const bool region2 = region == 2, region45 = region == 4 || region == 5;
    if (!region2 && !region45)
        return {};
    if (altMode)
        return {ALT_MODEL, MEDAL_SEQUENCES[0][medal - 1]};
    return {region2 ? REGION_2_MODEL : REGION_4_5_MODEL, MEDAL_SEQUENCES[1][medal - 1]};
}

// Only regions 0 and 1 have these celebrations. Alternate mode shows the state reached, so old and
// new flags are joined; the normal mode shows what was just gained and uses the old flags only to
// pick the variant.
GmQuestCompleteModel GmQuestCompleteFlagsModel(uint32_t held, uint32_t gained, bool altMode, uint32_t region) {
    if (region > 1)
        return {};
    if (altMode) {
        // Secondary gained while primary was already held joins to both flags, giving SEQ_BOTH.
        // The same case in normal mode gives SEQ_SECONDARY_AFTER_PRIMARY.
        const uint32_t f = held | gained;
        if (f & COMPLETION_FLAG_PRIMARY)
            return {ALT_MODEL, (f & COMPLETION_FLAG_SECONDARY) ? SEQ_BOTH : SEQ_PRIMARY};
        if (f & COMPLETION_FLAG_SECONDARY)
            return {ALT_MODEL, SEQ_SECONDARY};
        return {};
    }
    // Primary is tested first, so if both are gained at once with none held before, the result is
    // SEQ_PRIMARY.
    if (gained & COMPLETION_FLAG_PRIMARY)
        return {FLAGS_MODEL, (held & COMPLETION_FLAG_SECONDARY) ? SEQ_PRIMARY_AFTER_SECONDARY : SEQ_PRIMARY};
    if (gained & COMPLETION_FLAG_SECONDARY)
        return {FLAGS_MODEL, (held & COMPLETION_FLAG_PRIMARY) ? SEQ_SECONDARY_AFTER_PRIMARY : SEQ_SECONDARY};
    return {};
}

// The table is not copied, so it has to outlive its use. A swap while a model is open would have
// it closed by a different table than the one that made it.
void GmQuestCompleteSetOps(const GmQuestCompleteOps* ops) {
    s_gmQuestCompleteOps = ops ? ops : &kModelOps;
}

uintptr_t GmQuestCompleteProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    // The frame's parameter slot owns the state. It is null before create and after destroy, so
    // the handlers that need the state test it first.
    auto* q = hdr->param ? static_cast<QuestComplete*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->styles |= CLASS_STYLES; return 0;
        case FRAME_MSG_CREATE:
            *hdr->param = new QuestComplete{self};
            FrameSetMouseFlags(self, 0, 0xffffffff);
            FrameEnableRender3d(self, 1);
            // Starts the check that closes the window. A completion should arrive before it first
            // fires, or the window finds itself empty and goes.
            FrameSetTimer(self, TIMER_CHECK, CHECK_SECONDS);
            return 0;
        case FRAME_MSG_DESTROY:
            if (q) {
                // The model and light must be released before the state that holds their handles
                // is deleted.
                EndModel(q);
                delete q;
            }
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_TIMER:
            if (q)
                Timer(q, static_cast<const FrameTimerMsg*>(data)->timerId);
            return 0;
        case FRAME_MSG_LAYOUT: Layout(self, *static_cast<const FrameLayoutMsg*>(data)); return 0;
        case FRAME_MSG_RENDER_3D:
            if (q)
                Render(q);
            return 0;
        case UI_MSG_REWARD_NOTICE_153:
        case UI_MSG_REWARD_NOTICE_154:
        case UI_MSG_CHAR_ENTRY_LIST:
        case UI_MSG_REWARD_NOTICE_156:
        case UI_MSG_REWARD_NOTICE_157:
            if (q)
                OnCompletion(q, hdr->msgId, data);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
