/*
 * Answers small questions for the game windows by combining calls into the character, mission,
 * party and text code, and keeps nothing between calls. Item type texts come from two constant
 * tables, searched in order. The two watch checks share one rule: GmCanWatchAgent passes a
 * player's agent on to GmCanWatchPlayer and judges other agents itself. The last two functions act
 * instead of answering: one adds to the friend list, the other cancels an action.
 */
#include "Ui/Game/GmApi.h"

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Friend/FriendApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewOps.h"

namespace {

// Seconds; a text of 40 characters stays 1 + 40 * 0.075 = 4 seconds.
constexpr float READ_TIME_BASE = 1.0f, READ_TIME_PER_CHAR = 0.075f;

// Item types by their texts: {with flag A, with flag B only}; with neither, 100298 unless
// the row says otherwise.
struct ItemTypeRow {
    // A row for a single type repeats it in all six places, because a place left out would read as
    // 0, which is a type of the first row.
    uint32_t types[6];
    uint32_t textA, textB, textNeither;
};
constexpr ItemTypeRow kItemTypes[] = {
    {{0, 4, 7, 13, 16, 19}, 53717, 8629, 8629},
    {{2, 2, 2, 2, 2, 2}, 8624, 8636, TEXT_ID_NONE},
    {{5, 5, 5, 5, 5, 5}, 8625, 8637, TEXT_ID_NONE},
    {{15, 15, 15, 15, 15, 15}, 8626, 8638, TEXT_ID_NONE},
    {{26, 26, 26, 26, 26, 26}, 8627, 8639, TEXT_ID_NONE},
    {{27, 27, 27, 27, 27, 27}, 8628, 8640, TEXT_ID_NONE},
    {{32, 32, 32, 32, 32, 32}, 21694, 21697, TEXT_ID_NONE},
    {{35, 35, 35, 35, 35, 35}, 39535, 39539, TEXT_ID_NONE},
    {{36, 36, 36, 36, 36, 36}, 39536, 39540, TEXT_ID_NONE},
};
// Types that only know flag B.
constexpr uint32_t kFlagBOnly[][2] = {{12, 39659}, {22, 39660}, {24, 39661}};

constexpr uint32_t COMPASS_MSG_FLAG = 88, COMPASS_FLAG_CANCEL = 8;
constexpr uint32_t PLAYER_NAME_CHARS = 64;

bool OwnCharacterDead() {
    return AvCharGetStatus(CharCliAgentGetControlled()) & CHAR_STATUS_DEAD;
}

}  // namespace

bool GmIsLeftOfScreenMiddle(FrameId frameId, const FramePositionMsg& position) {
    Coord2f centre{};
    // The centre is mapped out of the frame's own coordinates before the comparison; a centre
    // exactly in the middle counts as not left.
    FrameMapPoint(&centre, frameId, Coord2f{position.width / 2, position.height / 2}, 0);
    return centre.x < FrameGetScreenSize().x / 2;
}

float GmGetTextReadTime(const char16_t* text) {
    ASSERTMSG(text, "text");
    return READ_TIME_BASE + READ_TIME_PER_CHAR * static_cast<float>(StrLen(text));
}

// The checks run from strongest to weakest: the ANY flag beats the type, and flag A beats flag B.
// Type 4 gives 53717 with A or with both flags, and 8629 with B alone or neither. Type 12 ignores
// A: 39659 with B, otherwise none.
uint32_t GmGetItemTypeText(uint32_t itemType, uint32_t flags) {
    if (flags & GM_ITEM_TYPE_FLAG_ANY)
        return GM_ITEM_TYPE_TEXT_ANY;
    for (const auto& [type, text] : kFlagBOnly)
        if (type == itemType)
            return (flags & GM_ITEM_TYPE_FLAG_B) ? text : TEXT_ID_NONE;
    for (const ItemTypeRow& row : kItemTypes) {
        for (uint32_t type : row.types) {
            if (type != itemType)
                continue;
            if (flags & GM_ITEM_TYPE_FLAG_A)
                return row.textA;
            return (flags & GM_ITEM_TYPE_FLAG_B) ? row.textB : row.textNeither;
        }
    }
    return TEXT_ID_NONE;
}

bool GmCanWatchPlayer(uint32_t playerId) {
    const uint32_t own = MissionCliGetPlayerId();
    // Without an own player id nobody can be watched, not even in observer mode.
    if (!playerId || !own)
        return false;
    if (MissionCliIsObserver() || playerId == own)
        return true;
    uint32_t position = 0;
    return OwnCharacterDead() && PartyCliFindPlayer(PartyCliGetPlayerParty(), playerId, &position);
}

bool GmCanWatchAgent(uint32_t agentId) {
    if (!agentId)
        return false;
    if (const uint32_t playerId = AvCharGetPlayerId(agentId))
        return GmCanWatchPlayer(playerId);
    // An agent without a player needs a controlled agent to exist, even in observer mode.
    const uint32_t controlled = CharCliAgentGetControlled();
    if (!controlled)
        return false;
    if (MissionCliIsObserver() || agentId == controlled)
        return true;
    if (!OwnCharacterDead())
        return false;
    const uint32_t party = PartyCliGetPlayerParty();
    uint32_t found = 0;
    return PartyCliFindHero(party, agentId, &found) || PartyCliFindHenchman(party, agentId, &found);
}

void GmAddRecentPlayer(uint32_t playerId, uint32_t category) {
    const char16_t* plain = CharCliPlayerLookupPlainName(playerId);
    if (!plain)
        return;
    char16_t name[PLAYER_NAME_CHARS];
    CtCopyPlayerName(name, plain, PLAYER_NAME_CHARS);
    if (name[0])
        FriendAdd(name, name, category);
}

void GmViewCancelAction(FrameId view) {
    CharCliSend40();
    CharCliSyncPosition();
    // The walk stop is an optional entry, and the compass may not exist; its flag travels as the
    // pointer's value itself, not as an address.
    if (GmViewGetOps()->walkStop)
        GmViewGetOps()->walkStop();
    if (const FrameId compass = FrameGetChild(view, GM_VIEW_CHILD_COMPASS))
        FrameSendMsg(compass, COMPASS_MSG_FLAG, reinterpret_cast<void*>(uintptr_t{COMPASS_FLAG_CANCEL}), nullptr);
}
