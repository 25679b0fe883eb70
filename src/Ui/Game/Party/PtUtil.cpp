/*
 * Shared helpers for the party windows: map rules, what may be done to a selected member, party
 * sizes, search categories and the member bar that rows embed. A hero selection travels as one
 * packed code, which PtUtilMakeHeroCode builds and PtUtilCanAct and PtUtilKick take apart with
 * PtUtilSplitHeroCode. PtUtilKick does not repeat the leader check, so PtUtilCanAct is the place
 * to ask first. Nothing here keeps changing state; answers are read from the client modules on
 * each call.
 */
#include "Ui/Game/Party/PtUtil.h"

#include <cmath>
#include <iterator>
#include <string>

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Game/GmAgentStatus.h"

namespace {

constexpr uint32_t MAP_FLAG_NO_FORMATION = 0x80000;
constexpr uint32_t MAP_FLAG_NO_ENTER = 0x1000000;
// Map kinds 0, 1, 4-9, 11, 12 and 15 offer the enter button.
constexpr uint32_t MISSION_MAP_KIND_MASK = 0x9BF3;
constexpr uint32_t LEADER_MODE_KIND_A = 4;
constexpr uint32_t LEADER_MODE_KIND_B = 15;
// Word 7 of a map's mission record: the largest party it admits.
constexpr uint32_t MISSION_WORD_MAX_PARTY = 7;
// Exclusive limit for both halves of a hero code, so 0xFFFF itself is refused as well.
constexpr uint32_t HERO_CODE_LIMIT = 0xFFFF;
constexpr uint32_t TEXT_TEAM_NUMBER = 2655;  // the number, then the name

// PtUtilIsPartyMessage and PtUtilRegisterPartyMessages both read this table, so a message added
// here is registered and recognised alike.
constexpr uint32_t kPartyMessages[] = {
    UI_MSG_PARTY_HENCHMAN_ADD, UI_MSG_PARTY_HENCHMAN_REMOVE, UI_MSG_PARTY_HENCHMEN_CLEAR,
    UI_MSG_PARTY_HERO_ADD,     UI_MSG_PARTY_HERO_REMOVE,     UI_MSG_PARTY_PLAYER_ADD,
    UI_MSG_PARTY_PLAYER_REMOVE, UI_MSG_PARTY_CHANGED,
};
// Maps a list position to a category: position 2 holds category 0.
constexpr uint32_t kCategoryOrder[] = {1, 2, 0, 4, 3};
// Indexed by category, not by list position, so reordering the list leaves this table alone.
constexpr uint32_t kCategoryText[] = {57782, 57784, 57785, 57786, 57833};

constexpr uint32_t TEXT_NONE = 100298;

// Member bar styles.
constexpr uint32_t BAR_STYLES = 0x468000;
constexpr uint32_t BAR_STYLE_COMPACT = 0x100000;
constexpr uint32_t BAR_STYLE_FAINT = 0x200000;
constexpr uint32_t BAR_CHILD_STYLES = 0x300;

}  // namespace

bool PtUtilIsFormationAllowed() {
    return !(MissionCliGetMapFlags() & MAP_FLAG_NO_FORMATION);
}

bool PtUtilIsMissionMap() {
    // The remainder keeps the shift below 32, as shifting a 32-bit value further is undefined.
    // Kind 9 tests bit 0x200, which is set in the mask; kind 10 tests 0x400, which is not.
    const uint32_t kind = MissionCliGetMapKind() % 32;
    return (MISSION_MAP_KIND_MASK & (1u << kind)) && !(MissionCliGetMapFlags() & MAP_FLAG_NO_ENTER);
}

bool PtUtilIsLeaderModeMap() {
    const uint32_t kind = MissionCliGetMapKind();
    return MissionCliGetMap() == MISSION_MAP_OUTPOST && (kind == LEADER_MODE_KIND_A || kind == LEADER_MODE_KIND_B);
}

bool PtUtilIsDistrictRegion2() {
    return GcApiGetDistrictRegion() == 2;
}

// The player id is written even when the answer is false, and is 0 for an agent that is no player.
// Players are refused if already in the party or in list B; other agents need the class flag and
// must not be henchmen yet.
bool PtUtilCanInvite(uint32_t agentId, uint32_t* playerId) {
    const uint32_t player = AvCharGetPlayerId(agentId);
    if (playerId)
        *playerId = player;
    uint32_t position = 0;
    if (player)
        return !PartyCliFindPlayer(0, player, &position) && !PartyCliIsAgentInListB(player);
    return AvCharIsClassFlagged(agentId) && !PartyCliFindHenchman(0, agentId, &position);
}

// A hero answers to its owner, leader or not. The leader may act on the other players but not on
// himself, and on the remaining member types.
bool PtUtilCanAct(const PtSelection& selection) {
    if (!selection.valid)
        return false;
    switch (selection.memberType) {
        case MEMBER_TYPE_HERO: {
            uint32_t owner = 0;
            PtUtilSplitHeroCode(selection.value, &owner, nullptr);
            return owner == MissionCliGetPlayerId();
        }
        case MEMBER_TYPE_PLAYER: return selection.value != MissionCliGetPlayerId() && PartyCliIsLeader();
        default: return PartyCliIsLeader();
    }
}

// The meaning of selection.value depends on the member type: an agent id, a hero code, a party id
// or a player id. True means a request was passed on; an invalid selection or a type without a
// removal gives false.
bool PtUtilKick(const PtSelection& selection) {
    if (!selection.valid)
        return false;
    switch (selection.memberType) {
        case MEMBER_TYPE_HENCHMAN:
            ASSERTMSG(selection.value, "selection.agentId");
            PartyCliRemoveHenchman(selection.value);
            return true;
        case MEMBER_TYPE_HERO: {
            uint32_t playerId = 0, heroAgentId = 0;
            PtUtilSplitHeroCode(selection.value, &playerId, &heroAgentId);
            ASSERTMSG(playerId, "playerId");
            ASSERTMSG(heroAgentId, "heroAgentId");
            ASSERTMSG(playerId == MissionCliGetPlayerId(), "playerId == MissionCliGetPlayerId()");
            // The kick takes the hero's own id, not its agent id, so the active hero is looked up
            // first.
            const CharHeroActive* charHero = CharCliHeroFindAgent(heroAgentId);
            ASSERTMSG(charHero, "charHero");
            CharCliHeroKick(charHero->hero);
            return true;
        }
        case MEMBER_TYPE_INVITE_OUT:
            ASSERTMSG(selection.value, "selection.partyId");
            PartyCliListBAnswer(selection.value);
            return true;
        case MEMBER_TYPE_PLAYER:
            ASSERTMSG(selection.value, "selection.playerId");
            PartyCliRemovePlayer(selection.value);
            return true;
        default: return false;
    }
}

// The player at index 0 counts as the leader, so the party must have at least one player.
const char16_t* PtUtilGetLeaderName(uint32_t partyId) {
    const PartyCliPlayer* leader = PartyCliGetPlayer(partyId, 0);
    ASSERTMSG(leader, "leader");
    return CharCliPlayerGetName(leader->playerId);
}

// Henchmen are left out here and added by PtUtilGetMemberCount. With 2 players, 3 heroes, a party
// value of 0 and 2 henchmen, the results are 5 and 7.
uint32_t PtUtilGetSearchSize(uint32_t partyId) {
    return PartyCliGetPlayerCount(partyId) + PartyCliGetHeroCount(partyId) + PartyCliGetValue(partyId);
}

uint32_t PtUtilGetMemberCount(uint32_t partyId) {
    return PtUtilGetSearchSize(partyId) + PartyCliGetHenchmanCount(partyId);
}

// The fallback record is static so that the returned reference stays valid. Callers can read a
// field without a null check, even when the map id is out of range or has no record.
const ConstMissionRec& PtUtilGetMapRecord() {
    static const ConstMissionRec none{};
    const uint32_t mapId = MissionCliGetMapId();
    const ConstMissionRec* record = mapId < MISSIONS ? MsCliGetOps()->mapRecord(mapId) : nullptr;
    return record ? *record : none;
}

uint32_t PtUtilGetMaxPartySize() {
    return PtUtilGetMapRecord().word[MISSION_WORD_MAX_PARTY];
}

const char16_t* PtUtilGetTeamName(uint32_t partyId) {
    // A team whose account or guild information carries its number shows it before the name.
    const uint32_t number = MissionCliTeamGetRank(partyId);
    if (!number)
        return MissionCliTeamGetName(partyId);
    // The copy keeps the name unchanged while TextEncode runs.
    const std::u16string name = MissionCliTeamGetName(partyId);
    return TextEncode(TEXT_TEAM_NUMBER, TEXT_PARAM_NUM1, number, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END);
}

// Packs the player into the high 16 bits and the hero agent into the low 16: player 3 and agent 25
// give 0x30019. A result of 0 means that no code could be made.
uint32_t PtUtilMakeHeroCode(uint32_t playerId, uint32_t heroAgentId) {
    // Both ids come from the server: one that does not fit its half names no hero.
    if (playerId >= HERO_CODE_LIMIT || heroAgentId >= HERO_CODE_LIMIT) {
        LogMsgAnsi(LOG_TYPE_ERROR, "PtUtil: no hero code for player %u, hero agent %u", playerId, heroAgentId);
        return 0;
    }
    return playerId << 16 | heroAgentId;
}

// Either output may be null when the caller needs one half only. 0x30019 splits into 3 and 25.
void PtUtilSplitHeroCode(uint32_t code, uint32_t* playerId, uint32_t* heroAgentId) {
    if (playerId)
        *playerId = code >> 16;
    if (heroAgentId)
        *heroAgentId = code & 0xFFFF;
}

bool PtUtilIsPartyMessage(uint32_t msgId) {
    for (uint32_t id : kPartyMessages)
        if (id == msgId)
            return true;
    return false;
}

void PtUtilRegisterPartyMessages(FrameId frameId) {
    for (uint32_t id : kPartyMessages)
        FrameRegisterBroadcast(frameId, id);
}

// PARTY_SEARCH_CATEGORIES marks the end of the list, so it must differ from every entry in
// kCategoryOrder.
uint32_t PartySearchCategoryOrder(uint32_t position) {
    return position < std::size(kCategoryOrder) ? kCategoryOrder[position] : PARTY_SEARCH_CATEGORIES;
}

// Walks the order until the end marker, which is tested first, so even the marker passed as a
// category gives -1. Category 4 is found at position 3.
int32_t PtUtilFindCategoryIndex(uint32_t category) {
    for (uint32_t position = 0;; ++position) {
        const uint32_t at = PartySearchCategoryOrder(position);
        if (at == PARTY_SEARCH_CATEGORIES)
            return -1;
        if (at == category)
            return static_cast<int32_t>(position);
    }
}

uint32_t PtUtilGetCategoryText(uint32_t category) {
    return category < std::size(kCategoryText) ? kCategoryText[category] : TEXT_NONE;
}

uint32_t PtUtilAgentClassFlags(uint32_t agentId) {
    uint32_t def = 0;
    void* object = nullptr;
    // Only character agents have a class record to ask for; any other agent reports no flags.
    if (!AgentGetDefData(agentId, def, object) || def != KS_AGENTDEF_CHAR)
        return 0;
    const uint32_t* record = CharCliAgentGetClassRecord(agentId);
    return record ? record[CHAR_CLASS_WORD_FLAGS] : 0;
}

// ---- Member bar ---------------------------------------------------------------------

uint32_t PtUtilGetBarStyles(uint32_t rowStyles) {
    // The marked bit is carried over with the same value, while compact and dim are translated to
    // the bar's own bits.
    uint32_t styles = BAR_STYLES | (rowStyles & PT_ROW_STYLE_MARKED);
    if (rowStyles & PT_ROW_STYLE_COMPACT)
        styles |= BAR_STYLE_COMPACT;
    if (rowStyles & PT_ROW_STYLE_DIM)
        styles |= BAR_STYLE_FAINT;
    return styles;
}

uintptr_t PtMemberBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Naming the base procedure here is what lets the FrameCallBaseProc calls below reach
        // GmAgentStatus.
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = GmAgentStatus::FrameProc;
            return 0;
        case FRAME_MSG_MEASURE: {
            // The base measures first, because the extra height and the rounding up to whole
            // pixels work on its result.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            Coord2f* size = static_cast<const FrameMeasureMsg*>(data)->size;
            // Where a pixel is larger than a unit the name needs room to stay readable.
            if (FrameGetPixelSize() > 1)
                size->y += 4;
            size->y = FrameCeilToPixel(size->y);
            return answer;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

FrameId PtUtilCreateMemberBar(FrameId row, uint32_t agentId, uint32_t clearStyles) {
    // Only the row's low 15 style bits are read. clearStyles is applied last, so it can also
    // remove bits that are set by default.
    const uint32_t styles = (PtUtilGetBarStyles(FrameTestStyles(row, 0x7FFF)) | BAR_CHILD_STYLES) & ~clearStyles;
    return FrameCreate(row, styles, 0, PtMemberBarProc, agentId ? PtWord(agentId) : nullptr, nullptr);
}

void PtUtilEnableRow(FrameId row) {
    const bool enabled = FrameIsEnabled(row);
    // An enabled row passes its mouse flags and clears none; a disabled one passes none and clears
    // all bits.
    FrameSetMouseFlags(row, enabled ? PT_ROW_MOUSE_FLAGS : 0, enabled ? 0 : ~0u);
    // A row without a bar is accepted; only its mouse flags change.
    if (const FrameId bar = FrameGetChild(row, 0))
        FrameEnable(bar, enabled);
}
