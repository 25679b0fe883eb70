/*
 * Answers the UI messages the game view gets: one switch takes a message id with its untyped
 * record and turns it into a dialog, an overlay over an agent, a queued notice, a camera or
 * post-processing change, or a call to the item, party or chat client. Many handlers refuse a null
 * record or an id that no longer exists before reading further. Optional neighbours are reached
 * through the Ops table, and the view's flag word through the loop's state. Some messages build on
 * earlier ones, so the last kit used, the pending upgrade and the agent of the open NPC dialog are
 * kept in statics between calls. Records handed to some dialogs are static as well, so that their
 * addresses outlive the message.
 */
#include "Ui/Game/Credits/CreditsCategory.h"
#include "Ui/Game/Book/BkMain.h"
#include "Ui/Game/GmViewMsg.h"

#include <cmath>
#include <string>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvView.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliQuest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Mission/Friend/FriendApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Game/AgentText/AtImage.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/AgentText/AtMonolog.h"
#include "Ui/Game/AgentText/AtParty.h"
#include "Ui/Game/Controls/GmCtlSkListContext.h"
#include "Ui/Game/GmAgentDialogue.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Hero/GmHeroCommander.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmPromotion.h"
#include "Ui/UiInput.h"
#include "Ui/Game/GmQuestComplete.h"
#include "Ui/Game/GmUnlockBlurb.h"
#include "Ui/Game/GmVote.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewLoop.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/GmViewTrade.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/Help/GmHint.h"
#include "Ui/Game/Score/ScoreSummary.h"
#include "Ui/Game/Skill/SkillDialogs.h"
#include "Ui/Game/Trade/GmTrade.h"
#include "Ui/Game/Party/PtRedirect.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Services/UiFrameQueue.h"
#include "Ui/UiIcon.h"
#include "Ui/UiOps.h"
#include "Ui/UiRoot.h"

namespace {

// ---- Constants ------------------------------------------------------------------------

// Floating dialogs the reactions open.
enum : uint32_t {
    DLG_ANNOUNCEMENT = 7,
    DLG_AUTO_TOURN = 9,
    DLG_DECK_BUILDER = 10,
    DLG_DYE = 11,
    DLG_FEAT_BOARD = 12,
    DLG_HAIR_STYLE = 15,
    DLG_HELP_GUIDE = 16,
    DLG_INV_ACCOUNT = 18,
    DLG_INV_UPGRADE = 22,
    DLG_MAP_WINDOW = 23,
    DLG_MERCENARY_ROSTER = 24,
    DLG_PARTY_BATTLE = 27,
    DLG_PARTY_SEARCH = 30,
    DLG_PET_COMMANDER_PLAYER = 31,
    DLG_PET_COMMANDER_HERO_FIRST = 32,
    // A count, not a dialog number. ClosePetCommanders scans 31 + 0 to 31 + 7: the player's pet at
    // 31 and the pets of hero slots 0 to 6 at 32 to 38. The count has to grow with the range of
    // hero slots, or a commander past 38 would not be found.
    DLG_PET_COMMANDERS = 8,
    DLG_SALVAGE = 41,
    DLG_SKILL_CAPTURE = 44,
    DLG_SKILL_PLACE = 45,
    DLG_SKILL_TOME = 46,
    DLG_VOTE = 57,
};
// A dialog's child code is the first dialog code plus its dialog number, so salvage is the first
// code plus 41. With these two the frame can be asked for by FrameGetChild directly.
constexpr int32_t CHILD_TRADE = GM_VIEW_CHILD_DIALOG_FIRST + static_cast<int32_t>(DLG_TRADE);
constexpr int32_t CHILD_SALVAGE = GM_VIEW_CHILD_DIALOG_FIRST + static_cast<int32_t>(DLG_SALVAGE);

constexpr int32_t OVERLAY_DEPTH = -7;
constexpr uint32_t NAME_TAG_STYLES = 0x100;
// Where party name tags are left out.
constexpr uint32_t MAP_REGION_NO_TAGS = 1, MAP_KIND_NO_TAGS_A = 19, MAP_KIND_NO_TAGS_B = 13;
// Two bits in one mask, 0x80000 and 0x10: either one is enough to keep the plates away.
constexpr uint32_t MAP_FLAGS_NO_TAGS = 0x80010;
// Speech.
constexpr uint32_t MONOLOG_MS = 3000;
constexpr uint32_t CHANNEL_ALL = 1, CHANNEL_GUILD = 3, CHANNEL_ERROR = 7, CHANNEL_NOTICE = 10, CHANNEL_NPC = 11;
constexpr uint32_t MAP_FLAG_NO_SPEECH = 0x40000;
constexpr uint32_t NPC_QUEUE_FLAGS_SECOND = 0x1000;
// The error line.
constexpr uint32_t ERROR_STYLES = 0x24020, ERROR_FONT_STYLE = 8, ERROR_COLOUR = 0xfffc423b;
constexpr uint32_t TIMER_ERROR_FADE = 0;
constexpr float ERROR_SECONDS = 1.5f;
constexpr uint32_t SOUND_ERROR = 0x38332;
// Death and revival.
constexpr uint32_t CAM_REQUEST_DEAD = 1, CAM_REQUEST_CINEMATIC = 0;
// The one-second time is shared: ApplyPreset uses it for fading presets in and out, so a change
// here reaches them as well as the revival.
constexpr float DEATH_FADE_SECONDS = 4.0f, REVIVE_FADE_SECONDS = 1.0f, DEATH_TINT = 0.4f;
constexpr uint32_t DEATH_COLOUR = 0xff000000;
constexpr uint32_t SOUND_DEATH = 0x40d99, SOUND_REVIVE = 0x40d9a, SOUND_FLAGS = 0x41;
// Shakes by distance.
constexpr float SHAKE_FALLOFF = 0.0032f;
// Selection and the gamepad prompts.
constexpr uint32_t KEY_ACTION_PROMPT_TARGET = GM_VIEW_KEY_ACT_ON_TARGET, KEY_ACTION_PROMPT_AGENT = 311;
constexpr int32_t PROMPT_DEPTH = 6;
constexpr float PROMPT_SIZE = 16.0f;
// The promotion notice.
constexpr uint32_t PROMOTION_STYLES_MAIN = 0x330, PROMOTION_STYLES_SIDE = 0x320, PROMOTION_MOUSE_FLAGS = 17;
constexpr float PROMOTION_SIDE_X = 25.0f, PROMOTION_SIDE_BOTTOM = 198.0f, PROMOTION_FADE_SECONDS = 0.5f;
constexpr uint32_t FADE_FLAG_FROM_SOURCE = 4;
// Credits, quest completion, score summary, book, redirect.
constexpr uint32_t FULL_SCREEN_STYLES = 0x80, CREDITS_DIALOG_STYLES = 0x1020, CREDITS_DIALOG_FLAGS = 0x159;
constexpr uint32_t CREDITS_DIALOG_KIND = 5, CREDITS_DIALOG_SIZE = 300;
constexpr Coord2f CREDITS_DIALOG_POS{362, 234};
constexpr int32_t CREDITS_DEPTH = -4, QUEST_COMPLETE_DEPTH = 6, SCORE_DEPTH = 3, REDIRECT_DEPTH = 2;
constexpr uint32_t SCORE_STYLES = 0x100, BOOK_STYLES = 0x20, BLURB_STYLES = 0x1000;
// These numbers mean what the receiving window makes of them. 84 hands the credits, score summary,
// book and tournament windows their data, while ClosePetCommanders sends it with a result pointer
// to read an agent back.
constexpr uint32_t MSG_SET = 84, MSG_THIRD = 86, MSG_ADD = 89;
// Salvage.
constexpr uint32_t SALVAGE_FLAGS_NOT_PLAIN = 0x1100, SALVAGE_FLAGS_ALLOWED = 0x4110000, SALVAGE_FLAGS_DIALOG = 0x420000,
                   SALVAGE_FLAG_CONFIRM = 0x800000;
constexpr uint32_t KIT_KIND_EXPERT = 3;
constexpr uint32_t TEXT_SALVAGE_REFUSED = 2516, TEXT_SALVAGE_CONFIRM_KIT = 31618, TEXT_SALVAGE_CONFIRM = 44178;
constexpr uint32_t CONFIRM_STYLES = 0x254030;
// Texts.
constexpr uint32_t TEXT_HERO_BEHAVIOUR = 1643, TEXT_BEHAVIOUR_FIRST = 56359, HERO_BEHAVIOURS = 3;
constexpr uint32_t TEXT_SEARCH_JOINED = 57793;
// The pick-up flag.
constexpr uint32_t PREF_FLAG_PICKUP_OPENS = 48;
constexpr uint32_t TEXT_SPLIT_OK = 32942, TEXT_SPLIT_PROMPT = 32945;
constexpr uint32_t CLIENT_DATA_KIND_WORD = 3, CLIENT_DATA_KIND_INVENTORY = 1;
constexpr uint32_t ITEM_TYPE_NO_OPEN_A = 6, ITEM_TYPE_NO_OPEN_B = 0x14;
// The deck builder's stat.
constexpr uint32_t MAP_FLAG_NO_DECK = 0x40000, MAP_NO_DECK = 212, STAT_DECK = 9, STAT_DECK_VALUE = 2;
// Party windows and the map.
constexpr uint32_t MAP_FLAG_PARTY_HIDE = 0x80000;
constexpr uint32_t PREF_WINDOW_PARTY_SEARCH = 76, PREF_FLAG_PARTY_OBSERVING = 36;
constexpr uint32_t FRIEND_KIND_RECENT = 3;
constexpr uint32_t TEXT_QUEST_UPDATED = 1735;
constexpr uint32_t COMMANDER_MSG_AGENT = 84;
// The vote dialog, the return offer.
constexpr uint32_t RETURN_OFFER_ASKED = 1;
// Title labels take the map-name banner's child code.
constexpr int32_t LABEL_CHILD = 0;

// ---- State ------------------------------------------------------------------------------

uint32_t s_npcDialogAgent;
// The record of the last UI_MSG_ITEM_KIT_USED. OnSalvage takes the kit from here because its own
// message does not name one, so the kit message has to arrive first. It is not cleared after use;
// OnSalvage validates the kit again.
GmViewKitUsed s_kitUsed;
// An upgrade in progress, filled over several messages. UI_MSG_ITEM_UPGRADE_REQUEST writes the
// whole record with word at 0, UI_MSG_ITEM_LIST_361 fills word in and sends the upgrade, and
// UI_MSG_ITEM_PAIR_360 opens the upgrade dialog on this very record. A new request replaces the
// old one, whatever stage that had reached.
struct PendingUpgrade {
    uint32_t inventory;
    uint32_t item;
    uint32_t word;
    uint32_t requestWord;
} s_upgrade;
// Static because the vote dialog is given its address, which must stay valid after the handler
// returns. The salvage record below is static for the same reason.
GmVoteCreate s_vote;
GmViewSalvageRecord s_salvage;
// One record serves the speech of all agents, so after a second speech its contents belong to the
// newest one. An overlay cannot rely on reading its own text from here later.
GmViewMonolog s_monolog;

// The table itself must exist, but its entries may be null. Callers test an entry before the call,
// so a function added to the table needs the same test here.
const GmViewOps& Ops() {
    return *GmViewGetOps();
}
// The flag pointer in the loop's state starts as null and is set by GmViewLoopAttach, so a view
// has to be attached before a message that touches the flags arrives. The result is a reference:
// writing through it changes the view's own word.
uint32_t& Flags() {
    return *GmViewLoopGet()->flags;
}
bool Observing() {
    return MissionCliIsObserver();
}
bool InGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}
// Without the hook the answer is 0, which stands for an agent that is no player's; the name tag
// code then makes no plate for it.
uint32_t PlayerOfAgent(uint32_t agent) {
    return Ops().charPlayer ? Ops().charPlayer(agent) : 0;
}
// Zero is refused in any case. Without the hook every other id passes, so callers still have to
// cope with neighbours that do not know the agent.
bool AgentValid(uint32_t agent) {
    return agent && (!Ops().agentValid || Ops().agentValid(agent));
}
void AddChatLine(uint32_t channel, const char16_t* coded) {
    if (Ops().chatAddCoded && coded)
        Ops().chatAddCoded(channel, coded);
}
void PlaySound(uint32_t fileId) {
    if (Ops().playSound)
        Ops().playSound(fileId, SOUND_FLAGS);
}
// A zero frame is skipped, which lets callers nest a look-up or an Open in the first argument
// without testing it. A result variable then keeps its starting value, and OnTargetChanged counts
// on that.
void Send(FrameId frame, uint32_t msgId, void* data, void* result = nullptr) {
    if (frame)
        FrameSendMsg(frame, msgId, data, result);
}
// The hide byte has one bit per reason for hiding a child. Only the player's layout counts here: a
// child hidden for another reason, such as a cinematic, still gets its items queued.
bool HiddenByCustomisation(int32_t code) {
    return (GmViewGetHideByte(code) & (1u << GM_VIEW_HIDE_CUSTOMIZATION)) != 0;
}

// An overlay over an agent in a range: the agent's older ones of the range go first when
// replace is set.
FrameId CreateOverlay(FrameId view, int32_t range, uint32_t agent, FrameProc proc, uint32_t styles, void* param,
                      bool replace) {
    // The child code comes from the range and the agent together, so destroying by code removes
    // the overlays of this agent in this range and leaves other agents alone. An agent the range
    // cannot hold gets no code, and 0 is returned. GmViewMakePartyPlate passes replace as false
    // because it has cleared the code itself.
    int32_t code;
    if (!GmViewAgentCodeChecked(range, agent, &code))
        return 0;
    if (replace)
        GmViewDestroyChildren(view, code);
    const FrameId overlay = FrameCreate(view, styles, code, proc, param, nullptr);
    FrameSetDepth(overlay, OVERLAY_DEPTH);
    return overlay;
}
void DestroyOverlays(FrameId view, int32_t range, uint32_t agent) {
    int32_t code;
    if (GmViewAgentCodeChecked(range, agent, &code))
        GmViewDestroyChildren(view, code);
}

// ---- Dialogs ------------------------------------------------------------------------------

FrameId Open(FrameId view, uint32_t dialog, void* param = nullptr) {
    return GmViewDialogShow(view, dialog, true, param);
}
void Close(FrameId view, uint32_t dialog) {
    GmViewDialogShow(view, dialog, false, nullptr);
}
// Closes the dialog when open, then opens it with the record.
void Reopen(FrameId view, uint32_t dialog, void* param) {
    Close(view, dialog);
    Open(view, dialog, param);
}
void CloseNpcDialogs(FrameId view) {
    GmViewCloseNpcDialogs(view);
}

// ---- Speech -------------------------------------------------------------------------------

bool SpeechMapAllowed() {
    // The flag counts on game maps alone: in an outpost speech is shown even when the map carries
    // it.
    return !(InGameMap() && (MissionCliGetMapFlags() & MAP_FLAG_NO_SPEECH));
}

// Shows a named line as speech over its agent for three seconds. Lines with their flag set and
// lines outside channels 1 and 11 are dropped, so an error on channel 7, for one, does not become
// speech.
void OnNamedLine(FrameId view, const CharUiChatNamedLine& line) {
    if (line.flag || (line.channel != CHANNEL_ALL && line.channel != CHANNEL_NPC) || !SpeechMapAllowed())
        return;
    GmViewShowMonolog(view, {line.agent, line.codedText, MONOLOG_MS, 0});
}

// Works like OnNamedLine, but also takes the guild channel and knows only a player id.
// GmViewPlayerAgent turns that into an agent; when it gives 0 there is nobody to show the line
// over and it is dropped.
void OnPlayerLine(FrameId view, const CharUiChatPlayerLine& line) {
    if ((line.channel != CHANNEL_ALL && line.channel != CHANNEL_GUILD && line.channel != CHANNEL_NPC) ||
        !SpeechMapAllowed())
        return;
    if (const uint32_t agent = GmViewPlayerAgent(line.playerId))
        GmViewShowMonolog(view, {agent, line.codedText, MONOLOG_MS, 1});
}

// An NPC's line joins one of the two dialogue queues, or the chat log while the player's
// layout hides that queue.
void OnNpcLine(FrameId view, void* data) {
    const auto& line = *static_cast<const CharUiNamedNotice*>(data);
    // The character client's record carries no queue selector: its lines take queue 2.
    constexpr uint32_t selector = 0;
    const int32_t code = selector == 0 ? GM_VIEW_CHILD_NPC_DIALOGUE_2 : GM_VIEW_CHILD_NPC_DIALOGUE_1;
    // This test has to stay ahead of the queue look-up, because the assertion below demands a
    // queue frame. The chat line goes out as a broadcast on channel 11, one of those OnNamedLine
    // accepts.
    if (HiddenByCustomisation(code)) {
        CharUiChatNamedLine chat{CHANNEL_NPC, line.text, line.name, line.agent, 0};
        FrameBroadcast(UI_MSG_CHAT_NAMED_LINE, &chat, nullptr);
        return;
    }
    const FrameId queue = FrameGetChild(view, code);
    ASSERTMSG(queue, "dialogueFrame");
    // The item's code is the speaking agent's id, and the message's own record is passed on as the
    // dialogue's parameter without a copy being made here.
    UiPlacementItemMsg item{selector == 0 ? NPC_QUEUE_FLAGS_SECOND : 0, static_cast<int32_t>(line.agent),
                            GmAgentDialogueProc, data};
    FrameSendMsg(queue, UI_QUEUE_MSG_ENQUEUE, &item, nullptr);
}

// ---- The error line -------------------------------------------------------------------

void ShowErrorLine(FrameId view, const char16_t* coded) {
    // There is one error line at a time. The old text goes first, and its timer is killed so that
    // time already run for it cannot cut the new line short; the new line then gets its full 1.5
    // seconds. The timer belongs to the view, not to the text frame.
    GmViewDestroyChildren(view, GM_VIEW_CHILD_ERROR_TEXT);
    FrameKillTimer(view, TIMER_ERROR_FADE);
    const FrameId line = FrameCreate(view, ERROR_STYLES, GM_VIEW_CHILD_ERROR_TEXT, CtlTextProc,
                                     const_cast<char16_t*>(coded), u"TxtError");
    FrameSetDepth(line, 1);
    FrameSendMsg(line, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(ERROR_FONT_STYLE), nullptr);
    const uint32_t colour = ERROR_COLOUR;
    FrameSendMsg(line, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&colour), nullptr);
    FrameSetTimer(view, TIMER_ERROR_FADE, ERROR_SECONDS);
    if (Ops().playSound)
        Ops().playSound(SOUND_ERROR, 0);
    FrameApplyForm(view, u"GmView-Popup");
}

// ---- Selection ----------------------------------------------------------------------------

void OnTargetChanged(FrameId view, const AvUiTargetChanged& change) {
    // Works with the agent shown as target, which may be 0 when nothing is selected. The trade
    // button, the hover, the camera, the examine command and the gamepad prompt each follow from
    // it below, and each has its own condition.
    const uint32_t target = change.shown;
    if (FrameGetChild(view, GM_VIEW_CHILD_TRADE_BUTTON)) {
        // Starts at 0 because the trade dialog may not exist: Send then does nothing and the
        // player counts as not trading. The button is hidden during a trade and for a target that
        // cannot be traded with.
        uintptr_t busy = 0;
        Send(FrameGetChild(view, CHILD_TRADE), GMTRADE_MSG_IS_TRADING, nullptr, &busy);
        GmViewSetTradeButtonHidden(view, busy || !GmIsTradePartner(target));
    }
    if (change.shownChanged) {
        // The hover agent is set to the new target at once, also when that is 0, and the repick
        // flag is dropped in the same step so that no leftover request for a new pick remains.
        Flags() &= ~GM_VIEW_FLAG_REPICK_HOVER;
        GmViewLoopGet()->hoverAgent = target;
    }
    if (change.manualChanged)
        GmCamSetLookAtAgent(0);
    // The game master test is repeated although the flag is set, because the flag is only
    // withdrawn when UI_MSG_MISSION_PLAYER_FLAGS arrives. Target 1234 sends "/.examine 1234";
    // digits are plain ASCII, so widening them one by one is enough.
    if ((Flags() & GM_VIEW_FLAG_GM_EXAMINE) && target && UiGetOps()->isGameMaster && UiGetOps()->isGameMaster()) {
        const std::string number = std::to_string(target);
        const std::u16string command = u"/.examine " + std::u16string(number.begin(), number.end());
        CommCliSendChat(command.c_str(), 0);
    }
    // The prompt asks the selection for its target afresh and does not use the shown one from the
    // message. The call is also made without a target, since it is what removes the old prompt.
    GmViewShowGamepadPrompt(view, AvSelectGetTarget(), GM_VIEW_CHILD_GAMEPAD_PROMPT_TARGET, KEY_ACTION_PROMPT_TARGET);
}

// ---- Post-processing ------------------------------------------------------------------------

struct PostPreset {
    // ApplyPreset passes a and b as the target pair, c, d and e as the triple and f as the tint's
    // amount. It scales a, c, f and the distance of b from 1 by the strength; d, e and the colour
    // go through unchanged.
    float a, b, c, d, e, f;
    uint32_t colour;
};
// The index is the preset number from UI_MSG_CHAR_SCALED, so the order of the rows matters. More
// rows than GM_VIEW_POST_PRESETS do not compile, but missing ones would silently be all zeros.
constexpr PostPreset kPresets[GM_VIEW_POST_PRESETS] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, 0xff005cff},   {0.8f, 1.02f, 0.04f, 0.7576f, 1.0f, 0.0f, 0xffffffff},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, 0xff439500},  {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, 0xff7878fc},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, 0xff1cf0f8},     {0.9f, 1.04f, 0.04f, 0.7576f, 1.0f, 0.0f, 0xffffffff},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, 0xff125fed},    {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, 0xff439500},
    {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, 0xff7878fc},
};

// Blends a preset in by strength, or fades out when the strength is 0. The preset number is
// checked before that, so even a fade-out needs a valid one. A refused preset leaves the current
// effect as it is, and nothing happens at all while post-processing is off.
void ApplyPreset(uint32_t preset, float strength) {
    const GmViewOps& ops = Ops();
    if (!ops.postProcIsEnabled || !ops.postProcIsEnabled())
        return;
    if (preset >= GM_VIEW_POST_PRESETS || !std::isfinite(strength)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: post-processing preset %u refused", preset);
        return;
    }
    if (strength == 0.0f) {
        ops.postProcFadeOut(REVIVE_FADE_SECONDS);
        return;
    }
    const PostPreset& p = kPresets[preset];
    // Preset 0 follows the strength directly, the others its square, which keeps low strengths
    // fainter. At strength 0.5 preset 0 has t = 0.5 and the pair 0.3 and 1.005; preset 1 has t =
    // 0.25 and the pair 0.2 and 1.005. The second value moves from 1, so that t near 0 means no
    // change.
    const float t = preset == 0 ? strength : strength * strength;
    ops.postProcSetTargetPair(t * p.a, 1.0f + t * (p.b - 1.0f));
    ops.postProcSetTint(t * p.f, &p.colour, 1.0f);
    ops.postProcSetTargetTriple(t * p.c, p.d, p.e);
    ops.postProcFadeIn(REVIVE_FADE_SECONDS);
}

// ---- Death, cinematics -------------------------------------------------------------------

void OnDeath(bool dead) {
    const GmViewOps& ops = Ops();
    // The camera is told of death and revival also for an observer, who returns before the fade
    // and the sound below. Autorun is cancelled on revival, so the character does not set off by
    // itself.
    if (ops.camSetRequest)
        ops.camSetRequest(CAM_REQUEST_DEAD, dead);
    if (!dead)
        GmWalkCancelAutorun();
    if (Observing())
        return;
    GmViewDeathFade(dead);
    PlaySound(dead ? SOUND_DEATH : SOUND_REVIVE);
}

// Start and end undo each other: the camera request, the agent text registration, the HUD and the
// agent views are switched off or on in both halves. A step added to one half usually needs its
// partner in the other, or the view stays in cinematic state after the end.
void OnCinematic(FrameId view, bool start) {
    const GmViewOps& ops = Ops();
    uint32_t& flags = Flags();
    if (start) {
        // While this flag is set the view is still waiting for the cinematic and does not draw.
        // Clearing it lets the drawing resume, and the layout is asked for again because the
        // view's state has changed.
        if (flags & GM_VIEW_FLAG_WAIT_CINEMATIC) {
            flags &= ~GM_VIEW_FLAG_WAIT_CINEMATIC;
            FrameInvalidateLayout(view);
        }
        if (ops.camSetRequest)
            ops.camSetRequest(CAM_REQUEST_CINEMATIC, true);
        // Texts over agents stay away during a cinematic because the view no longer gets their
        // message. The end registers it again; without that, agents would stay silent for the rest
        // of this view.
        FrameUnregisterBroadcast(view, UI_MSG_CHAR_AGENT_TEXT);
        GmWalkCancelAutorun();
        // A stick held when the cinematic starts would leave its last value in the camera, so both
        // stick inputs are zeroed.
        GmCamSetStickRotation({0.0f, 0.0f});
        GmCamSetStickDirection({0.0f, 0.0f});
        GmViewHudShow(view, GM_VIEW_HIDE_CINEMATIC, false);
        if (ops.avHideAll)
            ops.avHideAll();
        if (ops.mapBannerHide)
            ops.mapBannerHide();
        return;
    }
    if (ops.camSetRequest)
        ops.camSetRequest(CAM_REQUEST_CINEMATIC, false);
    FrameRegisterBroadcast(view, UI_MSG_CHAR_AGENT_TEXT);
    GmViewHudShow(view, GM_VIEW_HIDE_CINEMATIC, true);
    // Done at the end of the first cinematic; the flag keeps later ones from setting the match
    // display up again.
    if (!(flags & GM_VIEW_FLAG_MATCH_DISPLAY_SET_UP)) {
        GmViewSetUpMatchDisplay();
        flags |= GM_VIEW_FLAG_MATCH_DISPLAY_SET_UP;
    }
    if (ops.avShowAll)
        ops.avShowAll();
    // The map banner can wait for two things, the cinematic's end and the guild's data. Each
    // handler clears its own bit and shows the banner when the other bit is clear too. With both
    // set, the cinematic's end clears its bit and shows nothing; the guild message then clears the
    // last one and shows the banner once.
    if (flags & GM_VIEW_FLAG_BANNER_AFTER_CINEMATIC) {
        flags &= ~GM_VIEW_FLAG_BANNER_AFTER_CINEMATIC;
        if (!(flags & GM_VIEW_FLAG_BANNER_AFTER_GUILD) && ops.mapBanner)
            ops.mapBanner(view, MissionCliGetMapId());
    }
}

// ---- Camera shakes ------------------------------------------------------------------------

void ShakeByDistance(float strength, float seconds, float distance) {
    // The strength falls by 0.0032 per unit of distance and does not go below zero. A strength of
    // 2 at distance 500 leaves 2 - 1.6 = 0.4; a strength of 1 is used up at 312.5 units. A NaN
    // fails the first comparison and an infinite value the finite test, so neither reaches the
    // camera.
    const float left = strength - SHAKE_FALLOFF * distance;
    if (left > 0.0f && std::isfinite(left) && std::isfinite(seconds))
        GmCamShake(left, seconds);
}

// The distance runs from the agent the camera views to the pulsing one, in all three coordinates.
// Both have to be valid before their positions are read; if either is gone, there is no shake.
void OnPulseAgent(const CharUiFloatsAgent& pulse) {
    const uint32_t viewAgent = AvGetViewAgent();
    if (!AgentValid(viewAgent) || !AgentValid(pulse.agent))
        return;
    float a[3], b[3];
    AvGetPosition(a, viewAgent);
    AvGetPosition(b, pulse.agent);
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    ShakeByDistance(pulse.f[0], pulse.f[1], std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The record gives a point on the ground plane, so the third coordinate is left out. A viewer
// straight above the point gets the full strength.
void OnPulseAt(const CharUiFloatsAt& pulse) {
    const uint32_t viewAgent = AvGetViewAgent();
    if (!AgentValid(viewAgent))
        return;
    float a[3];
    AvGetPosition(a, viewAgent);
    const float dx = a[0] - pulse.x, dy = a[1] - pulse.y;
    ShakeByDistance(pulse.f[0], pulse.f[1], std::sqrt(dx * dx + dy * dy));
}

// ---- Items --------------------------------------------------------------------------------

void OnSalvage(FrameId view, const UiMsgItemList& record) {
    const uint32_t item = record.b;
    // The item can be gone by the time this message arrives, so it is validated before its flags
    // and formula are read.
    if (!ItemCliValidate(item)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: salvage of item %u that is gone", item);
        return;
    }
    const uint32_t flags = ItemCliGetData(item).flags;
    // A plain item is one made by a formula, without the flags that guard it.
    const bool plain = ItemCliGetFormula(item) != ITEM_FORMULAS && !(flags & SALVAGE_FLAGS_NOT_PLAIN);
    // Refused when the item is neither plain nor specially allowed: the player gets an error line
    // and request 120 goes out. From here on at least one of the two holds.
    if (!plain && !(flags & SALVAGE_FLAGS_ALLOWED)) {
        AddChatLine(CHANNEL_ERROR, TextEncodeId(TEXT_SALVAGE_REFUSED));
        ItemCliRequest120();
        return;
    }
    const uint32_t kit = s_kitUsed.kit;
    // A kit that no longer exists gets ITEM_TOOLS as its kind, so the tool kind is not asked of a
    // missing item. The salvage then takes the path of an ordinary kit.
    const uint32_t kitKind = ItemCliValidate(kit) ? ItemCliGetToolKind(kit) : ITEM_TOOLS;
    // For a kit that is not expert, a plain item with flags 0 sends request 122 at once. With
    // flags 0x20000 it is still not in the allowed mask but is in the dialog mask, so the salvage
    // dialog opens. With 0x10000 it is allowed and the last branch opens the dialog. 0x800000 is
    // tested before all of these and asks for confirmation first.
    bool dialog = false;
    if (kitKind == KIT_KIND_EXPERT) {
        if (flags & SALVAGE_FLAGS_DIALOG)
            GmViewItemConfirmBox(view, GM_VIEW_CHILD_SALVAGE_CONFIRM_KIT, CONFIRM_STYLES, TEXT_SALVAGE_CONFIRM_KIT, item);
        else
            ItemCliRequest122();
    } else if (flags & SALVAGE_FLAG_CONFIRM) {
        GmViewItemConfirmBox(view, GM_VIEW_CHILD_SALVAGE_CONFIRM, CONFIRM_STYLES, TEXT_SALVAGE_CONFIRM, item);
    } else if (plain && !(flags & SALVAGE_FLAGS_ALLOWED)) {
        if (flags & SALVAGE_FLAGS_DIALOG)
            dialog = true;
        else
            ItemCliRequest122();
    } else {
        dialog = true;
    }
    if (dialog) {
        // The record is complete before the dialog sees it: the item, the three values of the
        // message, and the kit and item from the kit message. Reopening replaces a salvage dialog
        // still showing an earlier item.
        s_salvage = {item, {record.values[0], record.values[1], record.values[2]},
                     {s_kitUsed.kit, s_kitUsed.item}};
        Reopen(view, DLG_SALVAGE, &s_salvage);
    }
}

// Two ways to let go of an item's icon. The messages for a changed item and for files that became
// ready pass true; those for a removed or replaced item pass false.
void ReleaseIcon(uint32_t item, bool broadcast) {
    if (broadcast)
        UiIconForgetItem(item);
    else
        UiIconDropItem(item);
}

// The preference works once: the first suitable pick-up opens the inventory on the item and clears
// the flag. On an inventory map an item that is gone, or of type 6 or 0x14, returns early and
// leaves the flag set for the next pick-up. On other maps, or without client data for the map, the
// flag is cleared and nothing opens.
void OnItemPickedUp(FrameId view, uint32_t item) {
    if (!UiGetOps()->prefFlag(PREF_FLAG_PICKUP_OPENS))
        return;
    const ConstMissionRec* client = ConstMissionTryGetClientData(MissionCliGetMapId());
    const bool inventoryMap = client && client->word[CLIENT_DATA_KIND_WORD] == CLIENT_DATA_KIND_INVENTORY;
    if (inventoryMap) {
        if (!ItemCliValidate(item))
            return;
        const uint32_t type = ItemCliGetData(item).type;
        if (type == ITEM_TYPE_NO_OPEN_A || type == ITEM_TYPE_NO_OPEN_B)
            return;
        Send(Open(view, DLG_INVENTORY), MSG_THIRD, FrameWord(item));
    }
    UiGetOps()->prefSetFlag(PREF_FLAG_PICKUP_OPENS, 0);
}

// Checks in turn that the item exists, that the agent exists and that the agent has an inventory
// of the player's. The first check that fails is logged and ends the request, so the equip call
// sees a request that passed all three.
void OnEquip(const GmViewEquipRequest& request) {
    if (!ItemCliValidate(request.item)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: msg.sourceItemId %u is gone", request.item);
        return;
    }
    if (!AgentValid(request.agent)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: msg.targetAgentId %u is gone", request.agent);
        return;
    }
    // Only the controlled character and the player's active heroes wear what the player gives.
    if (!GmItemGetInventory(request.agent)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: agent %u has no inventory of the player's", request.agent);
        return;
    }
    GmItemEquipOnAgent(request.item, request.agent);
}

void OnMove(FrameId view, const GmViewMoveRequest& request) {
    if (!ItemCliValidate(request.item)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: item %u to move is gone", request.item);
        return;
    }
    // A whole stack moves without a question, and its bag number goes to the item client as it
    // came. The range test below covers splits alone.
    if (!request.split) {
        ItemCliMoveItem(request.item, request.bag, request.slot);
        return;
    }
    // Part of the stack: the split dialog asks how many; its OK moves them to the target it
    // keeps (GmViewItemBoxNotify), which must be a bag slot.
    if (request.bag < 0 || static_cast<uint32_t>(request.bag) >= ITEM_BAG_SLOTS) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: a split of item %u into bag slot %d refused", request.item, request.bag);
        return;
    }
    // A split still being asked about is dropped, so one box at a time is open and its OK cannot
    // belong to an earlier request.
    GmViewDestroyChildren(view, GM_VIEW_CHILD_STACK_SPLIT);
    GmItemSplitParam ask{request.item, TextEncodeId(TEXT_SPLIT_OK), TextEncodeId(TEXT_SPLIT_PROMPT)};
    const FrameId split = FrameCreate(view, 0, GM_VIEW_CHILD_STACK_SPLIT, GmItemSplitProc, &ask, nullptr);
    FrameAddClass(split, UiCtlDlgProc, 0);
    // The target lives on the stack and is gone when this returns, so the box has to take it over
    // while it handles the message. It is sent after creation because the creation record has no
    // place for it.
    const GmItemSplitTarget target{static_cast<uint32_t>(request.bag), request.slot};
    FrameSendMsg(split, GMITEMSPLIT_MSG_SET_TARGET, const_cast<GmItemSplitTarget*>(&target), nullptr);
}

// ---- Pets ---------------------------------------------------------------------------------

void ClosePetCommanders(FrameId view, uint32_t pet) {
    // A pet can sit in any of the commander dialogs, so each open one is asked which agent it
    // shows. The answer variable starts at 0 on every pass; a dialog that gives no answer cannot
    // be taken for the pet of the one before it.
    for (uint32_t d = 0; d < DLG_PET_COMMANDERS; ++d) {
        const FrameId frame = DialogGetFrame(view, DLG_PET_COMMANDER_PLAYER + d);
        if (!frame)
            continue;
        uint32_t agent = 0;
        FrameSendMsg(frame, MSG_SET, nullptr, &agent);
        if (agent == pet)
            FrameClose(frame);
    }
}

// Picks the dialog by the pet's owner. The controlled character's pet uses dialog 31; a hero's pet
// uses 32 plus the hero's commander slot, so slot 2 gives dialog 34. The slots are looked up only
// while the game context exists. An owner who is neither, or a hero without a slot, is logged and
// opens nothing.
void OpenPetCommander(FrameId view, uint32_t pet) {
    CharPet record{};
    if (!CharCliPetGet(pet, &record)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: pet %u is not known", pet);
        return;
    }
    if (record.owner == CharCliAgentGetControlled()) {
        Open(view, DLG_PET_COMMANDER_PLAYER, FrameWord(pet));
        return;
    }
    // A hero's pet: its commander follows the hero's commander slot.
    const CharHeroActive* ownerHero = CharCliHeroFindAgent(record.owner);
    const GmHeroCommanderEntry* entry =
        ownerHero && GmContextExists() ? GmHeroCommanderFind(ownerHero->hero) : nullptr;
    if (entry && entry->slot < DLG_AGENT_COMMANDERS) {
        Open(view, DLG_PET_COMMANDER_HERO_FIRST + entry->slot, FrameWord(pet));
        return;
    }
    LogMsgAnsi(LOG_TYPE_ERROR, "GmView: pet %u's owner %u has no commander", pet, record.owner);
}

// ---- Party ------------------------------------------------------------------------------

bool LeadsParty() {
    return PartyCliIsLeader();
}

// Does something only in an outpost whose map carries the 0x80000 flag. A nonzero value hides the
// party window, 0 shows it. The battle dialog comes along when the window is shown, leader mode is
// on, child 6 is absent and the player leads the party.
void OnPartyMode(FrameId view, uint32_t hide) {
    if (MissionCliGetMap() != MISSION_MAP_OUTPOST || !(MissionCliGetMapFlags() & MAP_FLAG_PARTY_HIDE))
        return;
    GmViewChildShow(view, CONTROL_PARTY_MAIN, hide == 0, GM_VIEW_HIDE_REQUEST);
    if (!hide && PartyCliIsLeaderModeOn() && !FrameGetChild(view, 6) && LeadsParty())
        Open(view, DLG_PARTY_BATTLE);
}

// Players met in a party are remembered as recent people (a client-only friend kind).
void RememberPlayer(uint32_t player) {
    // Left out are no player, the player's own id and ids with class bits set, which are not plain
    // player ids. A player whose name is missing or empty is skipped as well, since the friend
    // entry is made from the name.
    if (!player || player == MissionCliGetPlayerId() || (player & CHAR_CLASS_BASE_MASK))
        return;
    const char16_t* name = CharCliPlayerLookupPlainName(player);
    if (name && name[0])
        FriendAdd(name, name, FRIEND_KIND_RECENT);
}

void OnPartySet(uint32_t party) {
    // A position without a player record is skipped, so a party with gaps is still gone through to
    // its end.
    const uint32_t players = PartyCliGetPlayerCount(party);
    for (uint32_t i = 0; i < players; ++i)
        if (const PartyCliPlayer* player = PartyCliGetPlayer(party, i))
            RememberPlayer(player->playerId);
}

// ---- Hero commanders --------------------------------------------------------------------

// The commander slot of a hero (DLG_AGENT_COMMANDERS when it has none).
uint32_t CommanderSlot(uint32_t hero) {
    // The slot doubles as the dialog number of the hero's commander. DLG_AGENT_COMMANDERS, one
    // past the last slot, means none, and callers must compare against it before using the result.
    // A hero of 0, a missing game context and a slot out of range all end there, with a log line.
    const GmHeroCommanderEntry* entry = hero && GmContextExists() ? GmHeroCommanderFind(hero) : nullptr;
    if (entry && entry->slot < DLG_AGENT_COMMANDERS)
        return entry->slot;
    LogMsgAnsi(LOG_TYPE_ERROR, "GmView: hero %u has no commander", hero);
    return DLG_AGENT_COMMANDERS;
}

void CloseHeroCommander(FrameId view, uint32_t hero) {
    const uint32_t slot = CommanderSlot(hero);
    if (slot < DLG_AGENT_COMMANDERS)
        if (const FrameId frame = DialogGetFrame(view, slot))
            FrameClose(frame);
}

void OpenHeroCommander(FrameId view, uint32_t hero) {
    const uint32_t slot = CommanderSlot(hero);
    if (slot >= DLG_AGENT_COMMANDERS)
        return;
    uint32_t iterator = 0;
    const CharHeroActive* active = nullptr;
    // The loop stops at the hero's record or, with active null, at the end of the list. A hero
    // that is not active, or is active without an agent, has nothing to command and opens nothing.
    while ((active = CharCliHeroEnumActive(&iterator)) && active->hero != hero) {
    }
    if (!active || !active->agent) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: hero %u has no agent", hero);
        return;
    }
    Send(Open(view, slot), COMMANDER_MSG_AGENT, FrameWord(active->agent));
}

// The quest is looked for in the client's list before its details are asked, so a notice about a
// quest no longer held is dropped. One without a name is dropped too, because the name is what the
// notice text is built around.
void OnQuestUpdated(const CharUiQuestNotice& notice) {
    uint32_t iterator = 0;
    bool known = false;
    for (uint32_t quest = CharCliQuestEnum(&iterator); quest != CHAR_QUEST_NONE && !known;
         quest = CharCliQuestEnum(&iterator))
        known = quest == notice.questId;
    if (!known)
        return;
    CharQuestInfo info{};
    CharCliQuestGetInfo(notice.questId, &info);
    if (!info.name || !info.name[0])
        return;
    UiMsgMissionNoticeText text{TextEncode(TEXT_QUEST_UPDATED, TEXT_PARAM_CODED1, info.name, TEXT_PARAM_END)};
    FrameBroadcast(UI_MSG_MISSION_NOTICE_TEXT, &text, nullptr);
}

// ---- Small windows ------------------------------------------------------------------------

void EnqueueBlurb(FrameId view, uint32_t kind, const void* record) {
    // The queue is created with the first blurb and used again for later ones. Its parameter is
    // static, but the blurb record is on the stack and has to be taken over during the enqueue
    // call. The kinds used here are 0 for an account flag, 1 for an item, 2 for progress and 3 for
    // a skill.
    FrameId queue = FrameGetChild(view, GM_VIEW_CHILD_UNLOCK_BLURB);
    if (!queue) {
        static const UiFrameQueueParam kBlurbQueue{1, 0};
        queue = FrameCreate(view, BLURB_STYLES, GM_VIEW_CHILD_UNLOCK_BLURB, UiFrameQueueProc,
                            const_cast<UiFrameQueueParam*>(&kBlurbQueue), u"UnlockBlurb");
        FrameApplyForm(view, u"GmView-Popup");
    }
    const GmUnlockBlurbRecord blurb{kind, record};
    UiPlacementItemMsg item{0, 0, GmUnlockBlurbProc, const_cast<GmUnlockBlurbRecord*>(&blurb)};
    FrameSendMsg(queue, UI_QUEUE_MSG_ENQUEUE, &item, nullptr);
}

// Adds a hint to the hint queue or takes one out, with the hint's id as the child code in both
// directions. The queue frame must already exist, even when the player's layout hides it; in that
// case both showing and hiding do nothing.
void OnHint(FrameId view, void* data, bool show) {
    const FrameId queue = FrameGetChild(view, GM_VIEW_CHILD_HINT);
    ASSERTMSG(queue, "hintQueueFrame");
    if (HiddenByCustomisation(GM_VIEW_CHILD_HINT))
        return;
    // The queue's own look-ups are fatal for a hint it does not hold: whether it holds the
    // hint is asked of its children first.
    if (!show) {
        const int32_t code = static_cast<int32_t>(*static_cast<const uint32_t*>(data));
        if (FrameGetChild(queue, code))
            FrameSendMsg(queue, UI_QUEUE_MSG_DEQUEUE, FrameWord(static_cast<uint32_t>(code)), nullptr);
        return;
    }
    const auto* hint = static_cast<const CharUiHint*>(data);
    // A hint already in the queue is left as it is, so a repeated message neither doubles it nor
    // starts its time again.
    if (FrameGetChild(queue, static_cast<int32_t>(hint->hintId)))
        return;
    // The server's first value is the display time; the other four are the three pictures
    // and the kind. The queue creates the hint at once, so the record may live here.
    GmHintCreate create{hint->hintId,   hint->text[0],   hint->text[1],    hint->text[2], hint->value[0],
                        hint->value[1], hint->value[2], hint->durationMs, hint->value[3]};
    UiPlacementItemMsg item{0, static_cast<int32_t>(hint->hintId), GmHintProc, &create};
    FrameSendMsg(queue, UI_QUEUE_MSG_ENQUEUE, &item, nullptr);
}

// The credits run once at a time: a second request is ignored while they are up. The word is sent
// after creation and may be null when the message had no record.
void CreateCredits(FrameId view, void* word) {
    if (FrameGetChild(view, GM_VIEW_CHILD_CREDITS))
        return;
    const FrameId credits =
        FrameCreate(view, FULL_SCREEN_STYLES, GM_VIEW_CHILD_CREDITS, CreditsProc, nullptr, nullptr);
    FrameSetDepth(credits, CREDITS_DEPTH);
    FrameSendMsg(credits, MSG_SET, word, nullptr);
}

// Uses the same window procedure as the full-screen credits, told by kind 5 what to show, but in a
// dialog frame of 300 by 300. The two have separate child codes, so one does not block the other.
void CreateCreditsDialog(FrameId view) {
    if (FrameGetChild(view, GM_VIEW_CHILD_CREDITS_DIALOG))
        return;
    const FrameId credits =
        FrameCreate(view, CREDITS_DIALOG_STYLES, GM_VIEW_CHILD_CREDITS_DIALOG, CreditsProc, nullptr, nullptr);
    FrameAddClass(credits, UiCtlDlgProc, CREDITS_DIALOG_FLAGS);
    FrameSetDefSize(credits, CREDITS_DIALOG_SIZE, CREDITS_DIALOG_SIZE);
    FrameSetRect(credits, CREDITS_DIALOG_POS, {CREDITS_DIALOG_SIZE, CREDITS_DIALOG_SIZE});
    FrameSendMsg(credits, MSG_SET, FrameWord(CREDITS_DIALOG_KIND), nullptr);
}

// Several reward messages feed one window. It is created by whichever comes first, and the message
// id is passed on unchanged so that the window can tell the parts apart.
void OnQuestComplete(FrameId view, uint32_t msgId, void* data) {
    FrameId window = FrameGetChild(view, GM_VIEW_CHILD_QUEST_COMPLETE);
    if (!window) {
        window = FrameCreate(view, FULL_SCREEN_STYLES, GM_VIEW_CHILD_QUEST_COMPLETE, GmQuestCompleteProc, nullptr,
                             nullptr);
        FrameSetDepth(window, QUEST_COMPLETE_DEPTH);
    }
    FrameSendMsg(window, msgId, data, nullptr);
}

// A new window gets the record as its creation parameter, an open one gets it by message. The data
// therefore arrives once in either case.
void OnScoreSummary(FrameId view, void* data) {
    if (const FrameId score = FrameGetChild(view, GM_VIEW_CHILD_SCORE_SUMMARY)) {
        FrameSendMsg(score, MSG_SET, data, nullptr);
        return;
    }
    const FrameId score =
        FrameCreate(view, SCORE_STYLES, GM_VIEW_CHILD_SCORE_SUMMARY, ScoreSummaryProc, data, nullptr);
    FrameSetDepth(score, SCORE_DEPTH);
}

// Closes the NPC dialogs before the book shows. The frame and its form are made once, while the
// data is always sent by message, so a second book replaces the contents of the first in the same
// window.
void OnBook(FrameId view, void* data) {
    CloseNpcDialogs(view);
    FrameId book = FrameGetChild(view, GM_VIEW_CHILD_BOOK);
    if (!book) {
        book = FrameCreate(view, BOOK_STYLES, GM_VIEW_CHILD_BOOK, BkMainProc, nullptr, u"Book");
        FrameApplyForm(view, u"GmView");
    }
    FrameSendMsg(book, MSG_SET, data, nullptr);
}

void OnRedirect(FrameId view) {
    GmViewDestroyChildren(view, GM_VIEW_CHILD_REDIRECT);
    const FrameId redirect =
        FrameCreate(view, 0, GM_VIEW_CHILD_REDIRECT, PtRedirectProc, nullptr, u"DlgRedirect");
    FrameAddClass(redirect, UiCtlHintProc, 0);
    FrameSetDepth(redirect, REDIRECT_DEPTH);
    FrameApplyForm(view, u"GmView-Popup");
}

// The behaviour is added to a text id, so it is checked first: 0, 1 and 2 give texts 56359, 56360
// and 56361, and 3 or more would name an unrelated text. An agent without a known name still gets
// its line, with an empty name.
void OnHeroAiMode(const CharHeroActive& hero) {
    if (hero.aiMode >= HERO_BEHAVIOURS) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: hero %u's behaviour %u refused", hero.agent, hero.aiMode);
        return;
    }
    const struct {
        uint32_t agent, mode;
    } mode{hero.agent, hero.aiMode};
    const char16_t* name = CharCliAgentGetName(mode.agent);
    AddChatLine(CHANNEL_NPC, TextEncode(TEXT_HERO_BEHAVIOUR, TEXT_PARAM_CODED1, name ? name : u"", TEXT_PARAM_CODED2,
                                        TextEncodeId(TEXT_BEHAVIOUR_FIRST + mode.mode), TEXT_PARAM_END));
}

void OnPrefFlag(const UiMsgPrefChanged& changed) {
    const GmViewOps& ops = Ops();
    uint32_t& flags = Flags();
    // Sets or clears one flag bit from the preference. With setWhenOff true the bit is the
    // opposite of the preference: value 0 sets it, value 1 clears it. With false it follows the
    // preference: value 1 sets it, value 0 clears it.
    auto follow = [&](uint32_t bit, bool setWhenOff) {
        if ((changed.value == 0) == setWhenOff)
            flags |= bit;
        else
            flags &= ~bit;
    };
    switch (changed.pref) {
    case 17:
        if (ops.avSetPref17)
            ops.avSetPref17(changed.value);
        break;
    case 21: follow(GM_VIEW_FLAG_CLICK_SELECTS_ONLY, true); break;
    case 22:
        if (ops.camSetPref22)
            ops.camSetPref22(changed.value);
        break;
    case 23: follow(GM_VIEW_FLAG_PREF_23_OFF, true); break;
    case 57:
    // The two preferences go out together, but the message holds the value of one, so both are
    // read back from the preferences.
    case 58:
        if (ops.avSetInputPrefs)
            ops.avSetInputPrefs(UiGetOps()->prefFlag(57), UiGetOps()->prefFlag(58), FrameIsGamepadActive());
        break;
    case 59:
        if (ops.avSetPickMask)
            ops.avSetPickMask(GmViewPickMask(changed.value != 0, InGameMap(), MissionCliGetMapFlags(), Observing()));
        break;
    case 66:
        if (ops.walkSetPref66)
            ops.walkSetPref66(changed.value);
        break;
    case 89:
    case 90:
        // The flag has to change before the display mask is brought up to date, since the mask is
        // worked out from the view's flags.
        follow(changed.pref == 89 ? GM_VIEW_FLAG_PREF_89 : GM_VIEW_FLAG_PREF_90, false);
        if (ops.avUpdateDisplayMask)
            ops.avUpdateDisplayMask();
        break;
    case 102:
        if (ops.avSetGameMapHighlight)
            ops.avSetGameMapHighlight(InGameMap() && changed.value);
        break;
    default: break;
    }
}

}  // namespace

// ---- Public -------------------------------------------------------------------------------

void GmViewMsgReset() {
    // Clears what later messages read back. The vote, salvage and speech records need no reset, as
    // they are written in full before each use.
    s_npcDialogAgent = 0;
    s_kitUsed = {};
    s_upgrade = {};
}

// Fades a black tint of 0.4 in over four seconds on death, and fades post-processing out over one
// second on revival. The tint is set before the fade starts. ApplyPreset writes the same tint, so
// a preset and a death share one effect and do not add up.
void GmViewDeathFade(bool dead) {
    const GmViewOps& ops = Ops();
    if (dead) {
        if (ops.postProcSetTint)
            ops.postProcSetTint(DEATH_TINT, &DEATH_COLOUR, 1.0f);
        if (ops.postProcFadeIn)
            ops.postProcFadeIn(DEATH_FADE_SECONDS);
    } else if (ops.postProcFadeOut) {
        ops.postProcFadeOut(REVIVE_FADE_SECONDS);
    }
}

// Ids with class bits are refused with a log line, because they do not name a plain player. Id 0
// gives 0 without one, so callers need to test just the result.
uint32_t GmViewPlayerAgent(uint32_t player) {
    if (player & CHAR_CLASS_BASE_MASK) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: player id 0x%x refused", player);
        return 0;
    }
    return player ? CharCliPlayerGetAgent(player) : 0;
}

uint32_t GmViewGetNpcDialogAgent() {
    return s_npcDialogAgent;
}

// While this agent is also the selected target, its dialogs survive the controlled character's
// stopping; with any other target, or with 0 here, UI_MSG_AGENT_CONTROLLED_STOPPED closes them.
void GmViewSetNpcDialogAgent(uint32_t agent) {
    s_npcDialogAgent = agent;
}

bool GmViewMapShowsPartyPlates() {
    // One excluding condition is enough: the region, a game map, either of the two map kinds or
    // either flag bit.
    const uint32_t kind = MissionCliGetMapKind();
    return MissionCliGetMapRegion() != MAP_REGION_NO_TAGS && !InGameMap() && kind != MAP_KIND_NO_TAGS_A &&
           kind != MAP_KIND_NO_TAGS_B && !(MissionCliGetMapFlags() & MAP_FLAGS_NO_TAGS);
}

void GmViewMakePartyPlate(FrameId view, uint32_t agent, uint32_t player) {
    int32_t code;
    // Does not check the agent or the map; GmViewAddPartyNameTag does that before calling. The old
    // plate is destroyed first, so a change of group size shows as a new plate. A record that
    // names the player with a value of 4 gives size 4 and the group colour; a value of 1 leaves
    // the plate for one.
    if (!GmViewAgentCodeChecked(GM_VIEW_AGENT_RANGE_PARTY_TAG, agent, &code))
        return;
    GmViewDestroyChildren(view, code);
    // The player's group: the size its party record gives when the record names the player,
    // else the player alone.
    AtPartyCreate plate{player, 1, AT_PARTY_COLOUR_ALONE};
    const CharPlayer* party = CharCliPlayerGetLinkedList(player);
    if (party && party->memberOwner == player && party->memberValue > 1) {
        plate.groupSize = party->memberValue;
        plate.colour = AT_PARTY_COLOUR_GROUP;
    }
    CreateOverlay(view, GM_VIEW_AGENT_RANGE_PARTY_TAG, agent, AtPartyProc, NAME_TAG_STYLES, &plate, false);
}

void GmViewAddPartyNameTag(FrameId view, uint32_t player) {
    if (!GmViewMapShowsPartyPlates())
        return;
    const uint32_t agent = GmViewPlayerAgent(player);
    if (!agent)
        return;
    // An agent that is gone, now belongs to another player or is the player's own must not carry
    // this plate, so an existing one is removed here. On a map without plates the function has
    // already returned and removes nothing.
    if (!AgentValid(agent) || PlayerOfAgent(agent) != player || player == MissionCliGetPlayerId()) {
        DestroyOverlays(view, GM_VIEW_AGENT_RANGE_PARTY_TAG, agent);
        return;
    }
    GmViewMakePartyPlate(view, agent, player);
}

// Agent ids must stay below the size of one range, or the child code would run into the next
// range. The test comes before the shared record is written, so a refused speech does not disturb
// it.
void GmViewShowMonolog(FrameId view, const GmViewMonolog& record) {
    if (record.agent >= GM_VIEW_AGENT_RANGE_SIZE) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: speech of agent %u refused", record.agent);
        return;
    }
    s_monolog = record;
    CreateOverlay(view, GM_VIEW_AGENT_RANGE_MONOLOGUE, record.agent, AtMonologProc, 0, &s_monolog, true);
}

void GmViewShowGamepadPrompt(FrameId view, uint32_t agent, int32_t childCode, uint32_t keyAction) {
    // The old prompt goes before any test, so a call with agent 0 or without an active gamepad is
    // also the way to remove it. A new one needs a valid agent, an action a click on it would
    // perform, and a glyph for the key.
    GmViewDestroyChildren(view, childCode);
    if (!FrameIsGamepadActive() || !AgentValid(agent) || GmViewGetClickAction(agent, 1, 0) == GM_VIEW_CLICK_NONE)
        return;
    HFrameImageList list{};
    uint32_t glyph = 0, mapped = 0;
    if (!UiInputGetKeyGlyph(keyAction, &list, &glyph, &mapped, nullptr))
        return;
    const AtImageCreate prompt{agent, list, glyph, 0.0f, 0.0f, PROMPT_SIZE, PROMPT_SIZE};
    const FrameId image = FrameCreate(view, 0, childCode, AtImageProc, const_cast<AtImageCreate*>(&prompt), nullptr);
    FrameSetSize(image, {PROMPT_SIZE, PROMPT_SIZE});
    FrameSetDepth(image, PROMPT_DEPTH);
}

void GmViewShowPromotion(FrameId view, uint32_t kind, void* data) {
    if (!data)
        return;
    // Remembers whether a notice was already up. A replacement appears at once, while a first
    // notice fades in from 0 to 1 over half a second.
    const bool replaced = GmViewDestroyChild(view, GM_VIEW_CHILD_PROMOTION);
    GmPromotionCreate create{kind, data};
    const FrameId notice = FrameCreate(view, kind == 0 ? PROMOTION_STYLES_MAIN : PROMOTION_STYLES_SIDE,
                                       GM_VIEW_CHILD_PROMOTION, GmPromotionProc, &create, nullptr);
    FrameSetMouseFlags(notice, PROMOTION_MOUSE_FLAGS, 0);
    FrameAddClass(notice, UiCtlHintProc, kind == 0 ? UI_HINT_FLAG_ALT : UI_HINT_FLAG_ALT | UI_HINT_FLAG_CLOSE);
    if (!replaced)
        FrameFadeOpacity(notice, 0.0f, 1.0f, PROMOTION_FADE_SECONDS, FADE_FLAG_FROM_SOURCE);
    const Coord2f size = GmViewGetSize();
    // Kind 0 is centred in the view. The others sit at the left, measured from the bottom edge: in
    // a view 768 high the notice starts at x 25 and y 768 - 198 = 570. The position is worked out
    // once, from the size the view has now.
    FrameMove(notice, kind == 0 ? Coord2f{(size.x - GM_PROMOTION_WIDTH) / 2, (size.y - GM_PROMOTION_HEIGHT) / 2}
                                : Coord2f{PROMOTION_SIDE_X, size.y - PROMOTION_SIDE_BOTTOM});
}

// Returns true for a message this switch knows, even when its record was missing or refused and
// nothing happened; false leaves the message to the caller. Depending on the message, data is a
// pointer to a record or a number stored in the pointer itself and read with FrameWordOf. For the
// second sort a null is simply the number 0, which is why those cases do not ask need().
bool GmViewUiMsg(FrameId view, uint32_t msgId, void* data, void* result) {
    const GmViewOps& ops = Ops();
    // Messages whose record is a pointer: none is taken without one.
    auto need = [&] { return data != nullptr; };
    switch (msgId) {
    // ---- Agents and their overlays ----
    case UI_MSG_AV_CHAR_CREATED:
        if (const uint32_t player = PlayerOfAgent(FrameWordOf(data)))
            GmViewAddPartyNameTag(view, player);
        return true;
    case UI_MSG_AV_CHAR_RELEASED: GmCamOnAgentRemoved(FrameWordOf(data)); return true;
    // Skill lists open an attribute's groups with the first point in it.
    case UI_MSG_ATTRIB_CHANGED:
        if (need() && static_cast<const CharUiAttribChanged*>(data)->record)
            GmCtlSkListContextOnAttribute(static_cast<const CharUiAttribChanged*>(data)->agent,
                                          static_cast<const CharUiAttribChanged*>(data)->record->attribute);
        return true;
    case UI_MSG_AV_CHAR_STATUS:
        if (need())
            AgentTextOnUiMsg(view, msgId, data);
        return true;
    case UI_MSG_CHAR_NAMED_NOTICE:
        if (need())
            OnNpcLine(view, data);
        return true;
    // The texts over agents: names, floating texts and numbers.
    case UI_MSG_AGENT_FLOAT_TEXT:
    case UI_MSG_AGENT_FLOAT_VALUE:
    case UI_MSG_AGENT_FLOAT_EFFECT:
    case UI_MSG_AGENT_TEXT_ADD:
    case UI_MSG_AGENT_TEXT_UPDATE:
        if (need())
            AgentTextOnUiMsg(view, msgId, data);
        return true;
    case UI_MSG_AGENT_FLOAT_TEXT_END:
    case UI_MSG_AGENT_FLOAT_VALUE_END:
    case UI_MSG_AGENT_FLOAT_EFFECT_END:
    case UI_MSG_AGENT_TEXT_REMOVE:
    // Unlike the messages that start a text, these are handed on without the test for a record, so
    // a null data reaches AgentTextOnUiMsg as well.
    case UI_MSG_CHAR_AGENT_TEXT_END: AgentTextOnUiMsg(view, msgId, data); return true;
    case UI_MSG_CHAR_AGENT_TEXT:
        if (need()) {
            // SpeechMapAllowed is not asked here, so this speech also appears on maps that hold
            // chat speech back. During a cinematic the view is not registered for the message.
            const auto* text = static_cast<const CharUiAgentText*>(data);
            GmViewShowMonolog(view, *text);  // its own duration and cut (none from the server)
        }
        return true;
    case UI_MSG_PLAYER_LINK_CHANGED: GmViewAddPartyNameTag(view, FrameWordOf(data)); return true;
    case UI_MSG_GAMEPAD_PROMPT_AGENT:
        GmViewShowGamepadPrompt(view, FrameWordOf(data), GM_VIEW_CHILD_GAMEPAD_PROMPT_AGENT, KEY_ACTION_PROMPT_AGENT);
        return true;

    // ---- Selection and the camera ----
    case UI_MSG_TARGET_CHANGED:
        if (need())
            OnTargetChanged(view, *static_cast<const AvUiTargetChanged*>(data));
        return true;
    case UI_MSG_VIEW_AGENT: GmCamSetAgent(FrameWordOf(data)); return true;
    case UI_MSG_VIEW_MARKER: GmCamSetMarker(FrameWordOf(data)); return true;
    case UI_MSG_BUFF_TARGET_ADD:
        if (need()) {
            const auto* add = static_cast<const CharUiBuffRecord*>(data);
            const auto* buff = static_cast<const CharBuffTarget*>(add->record);
            // The camera follows buffs on the controlled character alone. The removal below has
            // just the buff's id and is passed on for whatever agent it was.
            if (buff && add->agent == CharCliAgentGetControlled())
                GmCamBuffAdd({buff->skill, buff->value, buff->buffId});
        }
        return true;
    case UI_MSG_BUFF_TARGET_REMOVE: GmCamBuffRemove(FrameWordOf(data)); return true;
    case UI_MSG_CINEMATIC_GET_CAMERA:
        if (need()) {
            // The answer is written through pointers inside the record, not into result. Each of
            // the three may be null, and the asker then simply does not get that part.
            const auto* query = static_cast<const UiMsgCinematicCamera*>(data);
            Coord3f position{}, target{};
            float fov = 0.0f;
            GmCamGetView(&position, &target, &fov);
            if (query->position)
                query->position[0] = position.x, query->position[1] = position.y, query->position[2] = position.z;
            if (query->lookAt)
                query->lookAt[0] = target.x, query->lookAt[1] = target.y, query->lookAt[2] = target.z;
            if (query->fieldOfView)
                *query->fieldOfView = fov;
        }
        return true;
    case UI_MSG_CINEMATIC_VIEW_EFFECT:
        if (need()) {
            const auto* f = static_cast<const float*>(data);
            if (std::isfinite(f[0]) && std::isfinite(f[1]))
                GmCamShake(f[0], f[1]);
        }
        return true;
    case UI_MSG_CINEMATIC_VIEW_EFFECT2:
        if (need()) {
            const auto* f = static_cast<const float*>(data);
            if (std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]))
                GmCamShakeCurve(f[0], f[1], f[2]);
        }
        return true;
    case UI_MSG_AV_CHAR_PULSE:
        if (need())
            OnPulseAgent(*static_cast<const CharUiFloatsAgent*>(data));
        return true;
    case UI_MSG_CHAR_PULSE_AT:
        if (need())
            OnPulseAt(*static_cast<const CharUiFloatsAt*>(data));
        return true;
    case UI_MSG_HOVER_FORCE:
        // A nonzero agent becomes the hover agent and the flag holds it there. Zero lifts the
        // force but leaves the hover agent as it is, for the loop to replace.
        if (const uint32_t agent = FrameWordOf(data)) {
            Flags() |= GM_VIEW_FLAG_HOVER_FORCED;
            GmViewLoopGet()->hoverAgent = agent;
        } else {
            Flags() &= ~GM_VIEW_FLAG_HOVER_FORCED;
        }
        return true;
    case UI_MSG_QUERY_SUPPRESSING_ACTIONS:
        // This message is a question, so the sender must supply a place for the answer: 1 while
        // the call modifier flag is set, 0 otherwise.
        ASSERTMSG(result, "suppressingActions");
        *static_cast<uint32_t*>(result) = (Flags() & GM_VIEW_FLAG_CALL_MODIFIER) ? 1 : 0;
        return true;

    // ---- Speech, lines and notices ----
    case UI_MSG_CHAT_LINE:
        if (need()) {
            const auto* line = static_cast<const UiMsgChatLine*>(data);
            if (line->commType == CHANNEL_ERROR && line->codedText)
                ShowErrorLine(view, line->codedText);
        }
        return true;
    case UI_MSG_CHAT_NAMED_LINE:
        if (need())
            OnNamedLine(view, *static_cast<const CharUiChatNamedLine*>(data));
        return true;
    case UI_MSG_CHAT_PLAYER_LINE:
        if (need())
            OnPlayerLine(view, *static_cast<const CharUiChatPlayerLine*>(data));
        return true;
    case UI_MSG_CHAT_WINDOW_RECORD: Send(FrameGetChild(view, GM_VIEW_CHILD_CHAT), MSG_ADD, data); return true;
    case UI_MSG_HERO_ACTIVATED:
        if (need())
            GmViewOnHeroActivated(*static_cast<const CharHeroActive*>(data));
        return true;
    case UI_MSG_HERO_AI_MODE:
        if (need())
            OnHeroAiMode(*static_cast<const CharHeroActive*>(data));
        return true;
    case UI_MSG_PARTY_ERROR:
        if (need() && static_cast<const UiMsgPartyCode*>(data)->text)
            AddChatLine(CHANNEL_ERROR, static_cast<const UiMsgPartyCode*>(data)->text);
        return true;
    case UI_MSG_PARTY_SEARCH_RECEIVED:
        if (need()) {
            const uint32_t index = static_cast<const UiMsgPartySearchIndex*>(data)->searchIndex;
            const PartyCliSearchEntry* search = PartyCliSearchGet(index);
            if (!search) {
                LogMsgAnsi(LOG_TYPE_ERROR, "GmView: party search %u is gone", index);
                return true;
            }
            // The name sits in a fixed array that may be full to its last unit, so it is first
            // copied by the array's size and then cut at the first zero. An array holding three
            // letters and zeros becomes a string of three.
            std::u16string name(search->characterName, std::size(search->characterName));
            name.resize(std::char_traits<char16_t>::length(name.c_str()));
            AddChatLine(CHANNEL_NOTICE,
                        TextEncode(TEXT_SEARCH_JOINED, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END));
        }
        return true;
    case UI_MSG_HINT_SHOW:
        if (need())
            OnHint(view, data, true);
        return true;
    case UI_MSG_HINT_HIDE:
        if (need())
            OnHint(view, data, false);
        return true;
    case UI_MSG_ACCOUNT_FLAG_SET: EnqueueBlurb(view, 0, data); return true;
    case UI_MSG_ACCOUNT_ITEM_UNLOCKED: EnqueueBlurb(view, 1, data); return true;
    case UI_MSG_ACCOUNT_SKILL_UNLOCKED: EnqueueBlurb(view, 3, data); return true;
    case UI_MSG_CHAR_PROGRESS_BIT5:
        if (need() && static_cast<const uint32_t*>(data)[1])
            EnqueueBlurb(view, 2, data);
        return true;
    case UI_MSG_ACCOUNT_PROMOTION_END: GmViewShowPromotion(view, GM_PROMOTION_END, data); return true;
    case UI_MSG_ACCOUNT_PROMOTION_CURRENT: GmViewShowPromotion(view, GM_PROMOTION_CURRENT, data); return true;
    case UI_MSG_ACCOUNT_PROMOTION_WARNING: GmViewShowPromotion(view, GM_PROMOTION_WARNING, data); return true;

    // ---- Post-processing, death, cinematics ----
    case UI_MSG_CHAR_SCALED:
        if (need()) {
            const auto* scaled = static_cast<const CharUiScaled*>(data);
            ApplyPreset(scaled->value, scaled->scaled);
        }
        return true;
    case UI_MSG_AV_CHAR_DYING_DONE: OnDeath(true); return true;
    case UI_MSG_AV_CHAR_RESURRECTED: OnDeath(false); return true;
    case UI_MSG_CINEMATIC_START: OnCinematic(view, true); return true;
    case UI_MSG_CINEMATIC_END: OnCinematic(view, false); return true;
    case UI_MSG_NOTICE_LINE: {
        const auto& line = *static_cast<const UiMsgNoticeLine*>(data);
        GmLabelCreate(view, LABEL_CHILD, GmLabelParams{line.text, line.second, line.zero, line.duration, line.color});
        return true;
    }
    case UI_MSG_MISSION_PLAYER_FLAGS:
        // The old hotkeys go before the new set is registered, so none is left over or held twice
        // when the player's rights change. The examine flag is withdrawn from a player who is not
        // a game master.
        FrameUnregisterAllHotkeys(view);
        if (ops.registerHotkeys)
            ops.registerHotkeys(view);
        GmViewShortcutsCreate(view);
        if (!UiGetOps()->isGameMaster || !UiGetOps()->isGameMaster())
            Flags() &= ~GM_VIEW_FLAG_GM_EXAMINE;
        return true;
    case UI_MSG_GUILD_JOINED:
    case UI_MSG_GUILD_CLEARED:
        // The other half of the banner's wait in OnCinematic: whichever of the two comes last
        // shows it. Without the flag these messages do nothing here.
        if (Flags() & GM_VIEW_FLAG_BANNER_AFTER_GUILD) {
            Flags() &= ~GM_VIEW_FLAG_BANNER_AFTER_GUILD;
            if (!(Flags() & GM_VIEW_FLAG_BANNER_AFTER_CINEMATIC) && ops.mapBanner)
                ops.mapBanner(view, MissionCliGetMapId());
        }
        return true;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (need())
            OnPrefFlag(*static_cast<const UiMsgPrefChanged*>(data));
        return true;

    // ---- Windows the view opens ----
    case UI_MSG_CHAR_TEXT_NOTICE:
        if (need())
            Reopen(view, DLG_ANNOUNCEMENT, data);
        return true;
    case UI_MSG_CHAR_AGENT_NOTICE_0: Reopen(view, DLG_INV_ACCOUNT, data); return true;
    case UI_MSG_CHAR_AGENT_NOTICE_1: Open(view, DLG_AUTO_TOURN, data); return true;
    case UI_MSG_CHAR_AGENT_NOTICE_2:
        // A board that is already open is left alone; the record goes only to one opened by this
        // message.
        if (!DialogGetFrame(view, DLG_FEAT_BOARD))
            Send(Open(view, DLG_FEAT_BOARD), msgId, data);
        return true;
    case UI_MSG_CHAR_AGENT_NOTICE_3:
    case UI_MSG_HAIR_STYLE_OPEN: Open(view, DLG_HAIR_STYLE); return true;
    case UI_MSG_CHAR_AGENT_NOTICE_4: Open(view, DLG_MERCENARY_ROSTER); return true;
    case UI_MSG_CHAR_AGENT_NOTICE_5: {
        UiMsgReturnOffer offer{RETURN_OFFER_ASKED};
        FrameBroadcast(UI_MSG_RETURN_OFFER, &offer, nullptr);
        return true;
    }
    case UI_MSG_AGENT_CONTROLLED_STOPPED:
        // The second test matters when nothing is selected and no dialog agent is noted: both are
        // 0 and would count as a match, leaving the dialogs open.
        if (AvSelectGetTarget() != s_npcDialogAgent || !s_npcDialogAgent)
            CloseNpcDialogs(view);
        if (ops.walkStop)
            ops.walkStop();
        return true;
    case UI_MSG_CHAR_LISTS_VIEW:
        if (SkillCaptureOfferIsValid(data))
            Reopen(view, DLG_SKILL_CAPTURE, data);
        return true;
    case UI_MSG_STAT_CHANGED:
        // The message names just the stat, and the value is read from the client, which must have
        // stored it before sending. Stat 9 reaching 2 opens the deck builder, except on map 212
        // and on maps with the 0x40000 flag.
        if (!(MissionCliGetMapFlags() & MAP_FLAG_NO_DECK) && MissionCliGetMapId() != MAP_NO_DECK &&
            FrameWordOf(data) == STAT_DECK && CharCliGetStat(STAT_DECK) == STAT_DECK_VALUE)
            Open(view, DLG_DECK_BUILDER);
        return true;
    case UI_MSG_CHAR_NAMED_VALUE:
        if (need()) {
            const auto* named = static_cast<const CharUiNamedValue*>(data);
            if (!named->name) {
                LogMsgAnsi(LOG_TYPE_ERROR, "GmView: a vote without a name refused");
                return true;
            }
            s_vote = {named->value, named->name};
            Open(view, DLG_VOTE, &s_vote);
        }
        return true;
    case UI_MSG_CREDITS_ROLL: CreateCredits(view, data ? FrameWord(static_cast<const UiMsgValue*>(data)->value) : nullptr); return true;
    case UI_MSG_CREDITS_OPEN: CreateCreditsDialog(view); return true;
    case UI_MSG_CHAR_FLAG_BIT:
        if (need()) {
            // The dialogs of the previous NPC close first, and the agent is noted last, so that
            // the stored agent belongs to the dialog now open. The NPC interaction below keeps the
            // same order.
            CloseNpcDialogs(view);
            Open(view, DLG_SKILL_PLACE, data);
            s_npcDialogAgent = static_cast<const uint32_t*>(data)[1];
        }
        return true;
    case UI_MSG_CHAR_NOTICE_SHOW:
        if (need()) {
            const auto* notice = static_cast<const CharUiNoticeShow*>(data);
            if (notice->codedText && notice->codedText[0]) {
                CloseNpcDialogs(view);
                Open(view, DLG_NPC_INTERACT, data);
                s_npcDialogAgent = notice->agent;
            } else {
                // An interaction without a text has nothing to show: any open dialogue goes.
                LogMsgAnsi(LOG_TYPE_ERROR, "GmView: an NPC interaction without a text opens nothing");
                Close(view, DLG_NPC_INTERACT);
            }
        }
        return true;
    case UI_MSG_MISSION_DISTRICT_INSTANCE: {
        UiCtlDistrictRecord district{MissionCliGetMapId(), GcApiGetDistrictRegion(),
                                     static_cast<int32_t>(MissionCliGetDistrictLanguage()),
                                     static_cast<int32_t>(FrameWordOf(data))};
        Send(FrameGetChild(view, GM_VIEW_CHILD_DISTRICT), UI_CTL_DISTRICT_MSG_SET_DISTRICT, &district);
        return true;
    }
    case UI_MSG_INVENTORY_BAG_ADDED:
        if (need()) {
            // A new bag shows its group at the merchants.
            const uint32_t flag = VnBagPrefFlag(static_cast<const UiMsgInventory*>(data)->word[0]);
            // PREF_FLAGS, one past the last flag, means the bag has no group of its own to show.
            if (flag != PREF_FLAGS)
                UiGetOps()->prefSetFlag(flag, 1);
        }
        return true;
    case UI_MSG_BOOK_OPEN: OnBook(view, data); return true;
    case UI_MSG_ITEM_PICKED_UP: OnItemPickedUp(view, FrameWordOf(data)); return true;
    case UI_MSG_INVENTORY_ITEM_REMOVED:
        if (need())
            ReleaseIcon(static_cast<const UiMsgInventory*>(data)->word[0], false);
        return true;
    case UI_MSG_ITEM_REPLACE_OLD:
        if (need())
            ReleaseIcon(static_cast<const UiMsgItemWords*>(data)->word[0], false);
        return true;
    case UI_MSG_ITEM_CHANGED:
    case UI_MSG_ITEM_FILES_READY:
        if (need())
            ReleaseIcon(static_cast<const UiMsgItemChanged*>(data)->itemId, true);
        return true;
    case UI_MSG_ITEM_LIST_354:
        if (need())
            OnSalvage(view, *static_cast<const UiMsgItemList*>(data));
        return true;
    case UI_MSG_ITEM_SIGNAL_355:
        if (const FrameId salvage = FrameGetChild(view, CHILD_SALVAGE); salvage && FrameIsShown(salvage))
            Close(view, DLG_SALVAGE);
        return true;
    case UI_MSG_ITEM_SIGNAL_357:
    case UI_MSG_ITEM_VALUE_358: ItemCliRequest121(); return true;
    case UI_MSG_ITEM_KIT_USED:
        if (need())
            s_kitUsed = *static_cast<const GmViewKitUsed*>(data);
        return true;
    case UI_MSG_ITEM_TRIPLE_339:
        if (need()) {
            // The old tome closes before the new record is checked, so a record that is refused
            // leaves no dialog with outdated contents.
            Close(view, DLG_SKILL_TOME);
            const uint32_t item = static_cast<const UiMsgItemWords*>(data)->word[0];
            if (ItemCliValidate(item) && SkillTomeRecordIsValid(data)) {
                const FrameId tome = Open(view, DLG_SKILL_TOME, data);
                FrameSetTitle(tome, ItemCliGetName(item, 0, 1).c_str());
            }
        }
        return true;
    case UI_MSG_ITEM_LIST_361:
        if (need()) {
            // The item comes from the earlier upgrade request and may be gone by now, so it is
            // validated again. The word is stored either way and shows in the record the upgrade
            // dialog is given.
            s_upgrade.word = static_cast<const UiMsgItemList*>(data)->b;
            if (ItemCliValidate(s_upgrade.item))
                ItemCliUpgrade(s_upgrade.word, s_upgrade.item);
        }
        return true;
    case UI_MSG_ITEM_PAIR_360: Open(view, DLG_INV_UPGRADE, &s_upgrade); return true;
    case UI_MSG_ITEM_SIGNAL_362:
        if (const FrameId upgrade = DialogGetFrame(view, DLG_INV_UPGRADE); upgrade && FrameIsShown(upgrade))
            Close(view, DLG_INV_UPGRADE);
        return true;
    case UI_MSG_ITEM_UPGRADE_REQUEST:
        if (need()) {
            const auto* request = static_cast<const GmViewUpgradeRequest*>(data);
            // The record is stored before the client is called, because the answers to that call
            // are handled by the cases above and read it. The word stays 0 until
            // UI_MSG_ITEM_LIST_361 brings one.
            s_upgrade = {request->inventory, request->item, 0, request->word};
            if (ItemCliValidate(request->item))
                ItemCliEquipFor(request->inventory, request->item);
        }
        return true;
    case UI_MSG_ITEM_EQUIP_REQUEST:
        if (need())
            OnEquip(*static_cast<const GmViewEquipRequest*>(data));
        return true;
    case UI_MSG_ITEM_MOVE_REQUEST:
        if (need())
            OnMove(view, *static_cast<const GmViewMoveRequest*>(data));
        return true;
    case UI_MSG_CHAR_NOTICE_15B: OnScoreSummary(view, data); return true;
    case UI_MSG_REWARD_NOTICE_153:
    case UI_MSG_REWARD_NOTICE_154:
    case UI_MSG_CHAR_ENTRY_LIST:
    case UI_MSG_REWARD_NOTICE_156:
    case UI_MSG_REWARD_NOTICE_157: OnQuestComplete(view, msgId, data); return true;
    case UI_MSG_AUTO_TOURN_TOGGLE: GmViewDialogToggle(view, DLG_AUTO_TOURN, nullptr); return true;
    case UI_MSG_TOURNAMENT_BUTTON_PRESSED: Send(Open(view, DLG_AUTO_TOURN), MSG_SET, data); return true;
    case UI_MSG_OPEN_DECK_BUILDER: {
        // Static because the dialog is given its address. The mobile HUD opens its own menu page
        // in place of the dialog and is not told the agent.
        static uint32_t s_deckAgent;
        s_deckAgent = FrameWordOf(data);
        if (GmViewIsMobileHud())
            GmViewMobileMenuShow(view, true, 15);
        else
            GmViewDialogToggle(view, DLG_DECK_BUILDER, &s_deckAgent);
        return true;
    }
    case UI_MSG_TRADE_OPENED:
        if (data)
            GmViewTradeInvite(view, *static_cast<const UiMsgTradeOpened*>(data));
        return true;
    case UI_MSG_TRADE_REQUEST: GmViewTradeRequest(view, FrameWordOf(data)); return true;
    case UI_MSG_CHAR_TRANSACTION_OPEN:
        if (data)
            GmViewMerchantShow(view, *static_cast<const CharUiServiceHead*>(data));
        return true;
        case UI_MSG_ITEM_DYE_REQUEST: Open(view, DLG_DYE, data); return true;
    case UI_MSG_HELP_OPEN: Open(view, DLG_HELP_GUIDE); return true;
    case UI_MSG_PARTY_REDIRECT: OnRedirect(view); return true;

    // ---- The party ----
    case UI_MSG_PARTY_LEADER_MODE:
        if (need() && !static_cast<const UiMsgPartyOn*>(data)->on && LeadsParty())
            Close(view, DLG_PARTY_BATTLE);
        return true;
    case UI_MSG_PARTY_LOCK:
        if (need() && static_cast<const UiMsgPartyOn*>(data)->on) {
            // The stored window record is read, loses its shown bit and is written back, which
            // keeps its other settings. That happens as well as the closing, so the search window
            // is also remembered as hidden.
            PrefWindow window{};
            UiGetOps()->prefWindow(PREF_WINDOW_PARTY_SEARCH, &window);
            window.flags &= ~PREF_WINDOW_SHOWN;
            UiGetOps()->prefSetWindow(PREF_WINDOW_PARTY_SEARCH, window);
            Close(view, DLG_PARTY_SEARCH);
        }
        return true;
    case UI_MSG_PARTY_MODE_VALUE:
        if (need())
            OnPartyMode(view, static_cast<const UiMsgPartyOn*>(data)->on);
        return true;
    case UI_MSG_PARTY_BATTLE_SHOW:
        if (LeadsParty())
            GmViewDialogShow(view, DLG_PARTY_BATTLE, FrameWordOf(data) != 0, nullptr);
        return true;
    case UI_MSG_PARTY_SEARCH_TOGGLE:
        if (GmViewIsMobileHud())
            GmViewMobileMenuShow(view, true, 11);
        else
            GmViewDialogToggle(view, DLG_PARTY_SEARCH, nullptr);
        return true;
    case UI_MSG_PARTY_PLAYER_ADD:
        if (need() && static_cast<const UiMsgPartyPlayer*>(data)->entry)
            RememberPlayer(static_cast<const UiMsgPartyPlayer*>(data)->entry->playerId);
        return true;
    case UI_MSG_PARTY_HERO_REMOVE:
        if (need()) {
            const auto* removed = static_cast<const UiMsgPartyHeroRemove*>(data);
            if (removed->ownerPlayerId == MissionCliGetPlayerId()) {
                // The broadcast has to come before the removal: CloseHeroCommander finds the
                // dialog through the hero's commander entry, and once the entry is gone the
                // look-up fails and the dialog would stay open.
                FrameBroadcast(UI_MSG_HERO_COMMANDER_REMOVE, FrameWord(removed->valueA), nullptr);
                if (GmContextExists())
                    GmHeroCommanderRemove(removed->valueA);
            }
        }
        return true;
    case UI_MSG_PARTY_HERO_ADD:
        if (need()) {
            const auto* added = static_cast<const UiMsgPartyHero*>(data);
            if (added->entry) {
                // The skill lists follow the own hero's attributes from now on.
                GmCtlSkListContextOnPlayer({added->entry->agentId, added->entry->ownerPlayerId});
                if (added->entry->ownerPlayerId == MissionCliGetPlayerId() && GmContextExists())
                    GmHeroCommanderAssignRosterIndex(added->entry->valueA);
            }
        }
        return true;
    case UI_MSG_HERO_COMMANDER_REMOVE: CloseHeroCommander(view, FrameWordOf(data)); return true;
    case UI_MSG_HERO_COMMANDER_OPEN: OpenHeroCommander(view, FrameWordOf(data)); return true;
    case UI_MSG_HERO_COMMANDER_TOGGLE: {
        // A hero without a slot also goes to OpenHeroCommander, which looks again, logs it and
        // opens nothing.
        const uint32_t slot = CommanderSlot(FrameWordOf(data));
        if (slot < DLG_AGENT_COMMANDERS && DialogGetFrame(view, slot))
            FrameClose(DialogGetFrame(view, slot));
        else
            OpenHeroCommander(view, FrameWordOf(data));
        return true;
    }
    case UI_MSG_QUEST_UPDATED:
        if (need())
            OnQuestUpdated(*static_cast<const CharUiQuestNotice*>(data));
        return true;
    case UI_MSG_PARTY_SET:
    case UI_MSG_PARTY_LATE:
        // Both messages lead here, but only UI_MSG_PARTY_SET remembers the players, and not while
        // observing. For an observer either one shows or hides the party window by preference and
        // opens the map window.
        if (need() && msgId == UI_MSG_PARTY_SET && !Observing()) {
            OnPartySet(static_cast<const UiMsgPartySet*>(data)->partyId);
        }
        if (Observing()) {
            GmViewChildShow(view, CONTROL_PARTY_MAIN, UiGetOps()->prefFlag(PREF_FLAG_PARTY_OBSERVING) != 0,
                            GM_VIEW_HIDE_REQUEST);
            Open(view, DLG_MAP_WINDOW);
        }
        return true;

    // ---- Pets ----
    case UI_MSG_PET_COMMANDERS_CLOSE: ClosePetCommanders(view, FrameWordOf(data)); return true;
    case UI_MSG_PET_COMMANDER_OPEN: OpenPetCommander(view, FrameWordOf(data)); return true;
    case UI_MSG_PET_COMMANDER_TOGGLE: {
        // Stays 0 unless a commander showing this pet writes to it through the query during the
        // broadcast. The address is that of a local, so the answer has to come before the
        // broadcast returns.
        uint32_t shown = 0;
        PtCommanderQuery query{FrameWordOf(data), &shown};
        FrameBroadcast(UI_MSG_PET_COMMANDER_QUERY, &query, nullptr);
        if (shown)
            ClosePetCommanders(view, query.agentId);
        else
            OpenPetCommander(view, query.agentId);
        return true;
    }

    // Registered but left alone.
    case UI_MSG_MISSION_CLOCK_REMOVED:
    case UI_MSG_MISSION_CLOCK:
    case UI_MSG_ITEM_VALUE_364:
    case UI_MSG_ITEM_SIGNAL_356:
    case UI_MSG_PARTY_NOTICE:
    case UI_MSG_GAME_VIEW_IGNORED_1A2:
    case UI_MSG_GADGET_MESSAGE: return true;
    default: return false;
    }
}
