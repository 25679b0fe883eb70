/*
 * Turns server messages into stored values in the char context, UI broadcasts, or both. Chat text
 * arrives in pieces through CharCliChatAppendCoded, and the next chat line call takes the whole
 * accumulation, so the pieces must come before the call that names their speaker or channel.
 * Notice text travels the same way in a buffer of its own, from CharCliNoticeAppend to
 * CharCliNoticeShow. Ignore checks and file requests go through the replaceable table behind
 * s_ops.
 */
#include "Char/Cli/ChCliChat.h"

#include "AgentView/AvApi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliAgentEvent.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/ConstApi.h"
#include "Download/DnApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Friend/FriendApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Char/Cli/AcctCliContext.h"
#include "Pref/PrApi.h"

#include <cstring>

namespace {

// Only requestFiles and isIgnored are called in the functions below; the other entries are there
// for users of CharCliChatGetOps.
const CharChatOps s_ownOps = {DownloadRequestFiles, FriendIsIgnored, CommCliChatAddCoded,
                               AvCharShowGain,       AvCharShowStatGain, AvCallAfterActions};
// Never null, because CharCliChatSetOps turns null into s_ownOps; the calls through it therefore
// need no check.
const CharChatOps* s_ops = &s_ownOps;

constexpr uint32_t TEXT_ID_SPEAKER_FEMALE = 10;
constexpr uint32_t TEXT_ID_SPEAKER_MALE = 11;

ChCliContext* Ctx() {
    return ChCliContextGet();
}

// The cast only fits FrameBroadcast's parameter type. Receivers must treat the data as read-only,
// since some callers pass on a pointer they were given as const.
void Post(uint32_t msgId, const void* data) {
    FrameBroadcast(msgId, const_cast<void*>(data), nullptr);
}

// A count of zero is what marks a buffer as empty for ChatTake, CharCliNoticeShow and AppendPiece,
// which then starts again at index 0.
void Empty(TArray<char16_t>& buffer) {
    buffer.Release();
}

// Appends a piece over the previous terminator, so the pieces form one string.
void AppendPiece(const char* op, TArray<char16_t>& buffer, const char16_t* text) {
    const uint32_t len = StrLen(text);
    // Index of the old terminator, which the new piece overwrites. With "ab" stored the count is 3
    // and at is 2; appending "cd" needs 2 + 2 + 1 = 5 units.
    const uint32_t at = buffer.Count() ? buffer.Count() - 1 : 0;
    // The sum includes the terminator, so exactly CHAR_ACCUM_TEXT_MAX units still fit. On overflow
    // the earlier pieces go together with this one, and a later piece starts a new string.
    if (at + len + 1 > CHAR_ACCUM_TEXT_MAX) {
        LogMsgAnsi(LOG_TYPE_ERROR, "%s: text beyond %u units dropped", op, CHAR_ACCUM_TEXT_MAX);
        Empty(buffer);
        return;
    }
    buffer.Grow(at + len + 1, at + len + 1);
    // Ptr() is read after Grow, which may have moved the buffer. The extra unit copies the
    // terminator that the next piece will overwrite.
    memcpy(buffer.Ptr() + at, text, (len + 1) * sizeof(char16_t));
}

// The accumulated chat string (null when empty); false, logged and emptied, when the
// server's string is not a valid coded string.
bool ChatTake(const char16_t** coded) {
    // The pointer handed out aims into the accumulator itself, so callers empty it only after
    // their broadcast. After a false return it is already empty and they can simply leave.
    TArray<char16_t>& buffer = Ctx()->chatTextAccum;
    *coded = nullptr;
    if (!buffer.Count())
        return true;
    if (!TextValidateCoded(buffer.Ptr())) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Invalid coded string received from server");
        Empty(buffer);
        return false;
    }
    *coded = buffer.Ptr();
    return true;
}

// A player reference inside a server string names the player; a value no player id can
// have resolves to nothing instead of stopping the program.
const char16_t* ResolvePlayer(uint32_t playerId) {
    if (playerId & CHAR_CLASS_BASE_MASK)
        return nullptr;
    return CharCliPlayerGetName(playerId);
}

// Null stays null, so a chat message without accumulated text still produces a line, with null as
// its text.
const char16_t* Resolve(const char16_t* coded) {
    return coded ? TextResolveParams(coded, TEXT_PARAM_REF1, TEXT_PARAM_REF3, ResolvePlayer) : nullptr;
}

// Id 0 stands for no player, and an id past the end of the table gives null, so a server id can be
// passed in unchecked.
const CharPlayer* PlayerAt(uint32_t playerId) {
    const TArray<CharPlayer>& players = Ctx()->players;
    return playerId && playerId < players.Count() ? &players[playerId] : nullptr;
}

// An unknown player, or one whose plain name is not set, counts as not ignored, and the line is
// shown.
bool PlayerIgnored(uint32_t playerId) {
    const CharPlayer* player = PlayerAt(playerId);
    return player && player->plainName && s_ops->isIgnored(player->plainName);
}

// Key function for ChCliLowerBound: in the list of requested files each element is its own sort
// key.
uint32_t RequestedKey(const uint32_t& id) {
    return id;
}

// Does nothing while no character is controlled.
void FaceOwnTo(uint32_t agent) {
    if (const ChCliBase* own = Ctx()->playerControlledChar)
        CharCliFaceAgent(own->m_agent, agent);
}

}  // namespace

// Keeps the pointer and not a copy, so the caller's table must stay alive until it is replaced.
void CharCliChatSetOps(const CharChatOps* ops) {
    s_ops = ops ? ops : &s_ownOps;
}

const CharChatOps* CharCliChatGetOps() {
    return s_ops;
}

// ---- Getters ----------------------------------------------------------------------------

uint32_t CharCliAgentGetCounter(uint32_t key) {
    for (const CharAgentValue& pair : Ctx()->agentValuePairs) {
        if (pair.agentId == key)
            return pair.value;
    }
    // A stored counter of 0 gives the same answer as a missing pair, so callers cannot tell the
    // two apart.
    return 0;
}

uint32_t CharCliGetServerValue123() {
    return Ctx()->serverValue123;
}

uint32_t CharCliGetPartyFormation() {
    return Ctx()->partyFormation;
}

bool CharCliIsPartyModeAvailable() {
    return Ctx()->partyFormation != 0;
}

uint32_t CharCliGetPreviewAgent() {
    return Ctx()->lastEventAgent;
}

// ---- Coded text and chat lines ----------------------------------------------------------

void CharCliChatAppendCoded(const char16_t* text) {
    AppendPiece("CharCliChatAppendCoded", Ctx()->chatTextAccum, text);
}

void CharCliChatFromPlayer(uint32_t playerId, uint32_t channel) {
    ChCliContext* context = Ctx();
    const char16_t* coded;
    if (!ChatTake(&coded))
        return;
    if (playerId & CHAR_CLASS_BASE_MASK) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliChatFromPlayer (player %u): !(playerId & CHAR_CLASS_BASE_MASK)", playerId);
        Empty(context->chatTextAccum);
        return;
    }
    // Tested with the id as received: for id 0 PlayerAt finds nobody, so the line passes without
    // an ignore check.
    if (PlayerIgnored(playerId)) {
        Empty(context->chatTextAccum);
        return;
    }
    const char16_t* resolved = Resolve(coded);
    // Id 0 means the controlled player speaks. The substitute is used only to find the appearance
    // data that picks the speaker text.
    const uint32_t speaker = playerId ? playerId : context->playerControlledId;
    if (const CharPlayer* player = PlayerAt(speaker)) {
        uint32_t sex = CharDataAppearanceGet(CHAR_APPEARANCE_SEX, player->playerData[CHAR_PLAYER_DATA_APPEARANCE]);
        // A non-zero sex picks text id 10, zero picks 11. An absent text is replaced by an empty
        // string before the join; if no player record is found, the line goes out without this
        // addition.
        resolved = TextConcatId(resolved ? resolved : u"", sex ? TEXT_ID_SPEAKER_FEMALE : TEXT_ID_SPEAKER_MALE);
    }
    CharUiChatLine ui{channel, resolved, 0};
    Post(UI_MSG_CHAT_LINE, &ui);
    Empty(context->chatTextAccum);
}

// No ignore check applies to agents. The short text of the message is passed on unresolved as the
// line's name.
void CharCliChatFromAgent(uint32_t agent, uint32_t channel, const char16_t* text) {
    const char16_t* coded;
    if (!ChatTake(&coded))
        return;
    CharUiChatNamedLine ui{channel, Resolve(coded), text, agent, 0};
    Post(UI_MSG_CHAT_NAMED_LINE, &ui);
    Empty(Ctx()->chatTextAccum);
}

void CharCliChatFromName(uint32_t channel, const char16_t* sender, const char16_t* suffix) {
    const char16_t* coded;
    if (!ChatTake(&coded))
        return;
    if (!s_ops->isIgnored(sender)) {
        CharUiChatTitledLine ui{channel, Resolve(coded), sender, suffix};
        Post(UI_MSG_CHAT_TITLED_LINE, &ui);
    }
    // Runs for an ignored sender too; otherwise the dropped text would be joined to the front of
    // the next chat line.
    Empty(Ctx()->chatTextAccum);
}

void CharCliChatToPlayer(uint32_t playerId, uint32_t channel) {
    const char16_t* coded;
    if (!ChatTake(&coded))
        return;
    if (!PlayerIgnored(playerId)) {
        CharUiChatPlayerLine ui{channel, Resolve(coded), playerId};
        Post(UI_MSG_CHAT_PLAYER_LINE, &ui);
    }
    Empty(Ctx()->chatTextAccum);
}

void CharCliNoticeAppend(const char16_t* text) {
    AppendPiece("CharCliNoticeAppend", Ctx()->noticeTextAccum, text);
}

// Turns the controlled character to the agent first, then broadcasts even when no text was
// accumulated, with a null text pointer.
void CharCliNoticeShow(uint32_t agent) {
    FaceOwnTo(agent);
    TArray<char16_t>& buffer = Ctx()->noticeTextAccum;
    CharUiNoticeShow ui{1, agent, buffer.Count() ? buffer.Ptr() : nullptr};
    Post(UI_MSG_CHAR_NOTICE_SHOW, &ui);
    Empty(buffer);
}

// ---- Relayed notices --------------------------------------------------------------------

void CharCliPostTextNotice(const char16_t* text) {
    Post(UI_MSG_CHAR_TEXT_NOTICE, text);
}

// Empty strings become null here, so receivers have a single case to test for a missing text.
void CharCliPostTwoTexts(const char16_t* first, const char16_t* second, uint32_t value8, uint32_t value) {
    UiMsgNoticeLine ui{first && *first ? first : nullptr, second && *second ? second : nullptr, value8, -1.0f, value};
    Post(UI_MSG_NOTICE_LINE, &ui);
}

void CharCliPostFloats70(float f1, float f2) {
    const float ui[2] = {f1, f2};
    Post(UI_MSG_CINEMATIC_VIEW_EFFECT, ui);
}

void CharCliPostFloats72(float f1, float f2, uint32_t agent) {
    CharUiFloatsAgent ui{{f1, f2}, agent};
    Post(UI_MSG_AV_CHAR_PULSE, &ui);
}

void CharCliPostFloats73(float f1, float f2, const AgentPoint& point) {
    CharUiFloatsAt ui{{f1, f2}, point.x, point.y, point.plane, 0};
    Post(UI_MSG_CHAR_PULSE_AT, &ui);
}

// Replaces the whole word; bits absent from the new value are cleared.
void CharCliSetClientFlags(uint32_t flags) {
    Ctx()->clientFlags = flags;
}

// Events about agents other than the controlled character are ignored.
void CharCliOwnerEvent(uint32_t agent, uint32_t other, uint32_t value) {
    const ChCliBase* own = Ctx()->playerControlledChar;
    if (own && own->m_agent == agent)
        AvCharOnOwnerEvent(other, value);
}

void CharCliFileRequest(uint32_t fileId) {
    TArray<uint32_t>& ids = Ctx()->requestedFileIds;
    // The list is kept sorted, so this index is either where the id already stands or where it
    // must be inserted. An id already listed is not requested again.
    uint32_t index = ChCliLowerBound(ids, fileId, RequestedKey);
    if (index < ids.Count() && ids[index] == fileId)
        return;
    if (ids.Count() >= CHAR_REQUESTED_FILES_MAX) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliFileRequest (file %u): more than %u files requested, list dropped", fileId,
                   CHAR_REQUESTED_FILES_MAX);
        ids.Release();
        // The index found above belonged to the list just dropped; in the empty one only 0 is
        // valid. Ids requested before the drop are forgotten and can be requested again.
        index = 0;
    }
    ChCliInsertAt(ids, index, fileId);
    s_ops->requestFiles(1, &fileId, CHAR_DOWNLOAD_FLAGS_SERVER);
}

// The cast comes before the division to keep the fraction: 7 gives 1.4, not 1.
void CharCliPostScaled(uint32_t a, uint32_t value) {
    CharUiScaled ui{static_cast<float>(a) / 5.0f, value};
    Post(UI_MSG_CHAR_SCALED, &ui);
}

void CharCliPartyFormationSet(uint32_t value) {
    ChCliContext* context = Ctx();
    // Stored before the broadcast, so a receiver calling CharCliGetPartyFormation already sees the
    // new value. The message points at the context's own field.
    context->partyFormation = value;
    Post(UI_MSG_PARTY_FORMATION, &context->partyFormation);
}

void CharCliHintShow(uint32_t hintId, const char16_t* const text[3], const uint32_t value[5]) {
    if (hintId & CHAR_HINT_ID_BIT_CLIENT) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliHintShow (hint 0x%x): !(hintId & UiMsgHint::HINT_ID_BIT_CLIENT)", hintId);
        return;
    }
    // value[0] becomes the duration and the other four move down one place. A value[0] of 3 gives
    // 3 * 1000 + 500 = 3500 ms.
    CharUiHint ui{hintId, {text[0], text[1], text[2]}, {value[1], value[2], value[3], value[4]}, value[0] * 1000 + 500};
    Post(UI_MSG_HINT_SHOW, &ui);
}

void CharCliHintHide(uint32_t hintId) {
    Post(UI_MSG_HINT_HIDE, &hintId);
}

void CharCliSetServerValue123(uint32_t value) {
    Ctx()->serverValue123 = value;
}

void CharCliSetServerValue124(uint32_t value) {
    Ctx()->serverValue124 = value;
}

void CharCliPostNpcRecord(const CharUiNpcRecord& record) {
    Post(UI_MSG_CHAR_NPC_RECORD, &record);
}

void CharCliPostFlagBit(uint32_t value, uint32_t bit) {
    // Only reads flagBits; the message carries the bit's current state as 1 or 0.
    CharUiFlagBit ui{value, bit, ChCliBitIsSet(Ctx()->flagBits, bit) ? 1u : 0u};
    Post(UI_MSG_CHAR_FLAG_BIT, &ui);
}

void CharCliPostAgentNotice(uint32_t agent, uint32_t type, uint32_t flags) {
    switch (type) {
        case 0: {
            // The second flag is not reduced to 1: flags 3 gives a = 1 and b = 2, so receivers
            // should test b against zero.
            CharUiAgentNotice ui{agent, flags & 1, flags & 2};
            Post(UI_MSG_CHAR_AGENT_NOTICE_0, &ui);
            break;
        }
        case 1: Post(UI_MSG_CHAR_AGENT_NOTICE_1, &agent); break;
        case 2: {
            CharUiAgentNotice ui{agent, flags, 0};
            Post(UI_MSG_CHAR_AGENT_NOTICE_2, &ui);
            break;
        }
        case 3: Post(UI_MSG_CHAR_AGENT_NOTICE_3, nullptr); break;
        case 4: Post(UI_MSG_CHAR_AGENT_NOTICE_4, nullptr); break;
        case 5: Post(UI_MSG_CHAR_AGENT_NOTICE_5, nullptr); break;
        default: break;
    }
}

void CharCliPostCompassDrawing(uint32_t a, uint32_t b, uint32_t knotCount, const int32_t* knots) {
    CharUiCompassDrawing ui{a, b, knotCount, knots};
    Post(UI_MSG_COMPASS_DRAWING, &ui);
}

void CharCliPostCompassPing(uint32_t point, uint32_t value) {
    // The 16-bit casts restore the sign before widening: 0xFFFE0003 gives x = 3 and y = -2.
    CharUiCompassPing ui{static_cast<int16_t>(point & 0xFFFF), static_cast<int16_t>(point >> 16), value};
    Post(UI_MSG_COMPASS_PING, &ui);
}

void CharCliAgentValueSet(uint32_t key, uint32_t value) {
    TArray<CharAgentValue>& pairs = Ctx()->agentValuePairs;
    for (CharAgentValue& pair : pairs) {
        if (pair.agentId == key)
            pair.value = value;
    }
    pairs.Append({key, value});
    CharUiPair ui{key, value};
    Post(UI_MSG_AGENT_COUNTER, &ui);
}

void CharCliPostNamedNotice(uint32_t agent, const char16_t* name, uint32_t value, const char16_t* text) {
    // The record holds text before value, the reverse of the parameter order.
    CharUiNamedNotice ui{agent, name, text, value};
    Post(UI_MSG_CHAR_NAMED_NOTICE, &ui);
}

void CharCliPostAgentText(uint32_t agent, const char16_t* text) {
    // Duration and cut keep their defaults of 0, so the bubble lasts for the text's reading time
    // and is not cut short.
    CharUiAgentText ui{agent, text};
    Post(UI_MSG_CHAR_AGENT_TEXT, &ui);
}

void CharCliPrefDownload(uint32_t bytes, const void* data) {
    // An empty list from the server is no data (its pointer is the record's, not null).
    PrefSetCharData(bytes, bytes ? data : nullptr);
}

void CharCliPostNotice149() {
    AcctUiPromotionWarning ui{0, 0, 1};
    Post(UI_MSG_ACCOUNT_PROMOTION_WARNING, &ui);
}

void CharCliPostNotice15b(const uint32_t value[3], const char16_t* first, const char16_t* second) {
    CharUiNotice15b ui{{value[0], value[1], value[2]}, {first, second}};
    Post(UI_MSG_CHAR_NOTICE_15B, &ui);
}

void CharCliPostMerchantValue(uint32_t a, uint32_t b) {
    CharUiTransactionFailed ui{a, b};
    Post(UI_MSG_CHAR_TRANSACTION_FAILED, &ui);
}

void CharCliPostMerchantByte(uint32_t value) {
    CharUiTransactionDone ui{value};
    Post(UI_MSG_CHAR_TRANSACTION_DONE, &ui);
}

void CharCliPostMerchantPair(uint32_t a, uint32_t b) {
    // The transaction kind is fixed here; the server supplies only the two values after it.
    CharUiUnlockItemReplaced ui{CHAR_TRANSACTION_UNLOCK_ITEM, a, b};
    Post(UI_MSG_CHAR_UNLOCK_ITEM_REPLACED, &ui);
}

void CharCliPostNotice53() {
    Post(UI_MSG_CHAR_NOTICE_53, nullptr);
}

void CharCliPostTradeValue(uint32_t a, uint32_t b) {
    CharUiTraderQuote ui{a, b};
    Post(UI_MSG_CHAR_TRADER_QUOTE, &ui);
}

void CharCliPostNamedValue(const char16_t* name, uint32_t value) {
    CharUiNamedValue ui{name, value};
    Post(UI_MSG_CHAR_NAMED_VALUE, &ui);
}
