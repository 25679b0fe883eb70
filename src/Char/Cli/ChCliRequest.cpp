/*
 * Stands between the interface and the outgoing character messages: each request checks its
 * preconditions, makes any local change, and passes the rest to a CharMsg function. The checks
 * recur: a controlled character, one that is alive, or a given kind of mission map; a request that
 * fails one is dropped, and those with a result report it. World actions stop the character's own
 * movement before they send, while direct movement acts locally first and then tells the server.
 * Map queries go through a replaceable table with the engine as fallback. The state shared here is
 * the controlled character and the last sent position in ChCliContext.
 */
#include "Char/Cli/ChCliRequest.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Mission/Cli/MsCliApi.h"

#include <cmath>

namespace {

const ChCliMapOps s_noMapOps = {};
// Never null: it points at an empty table when none is set, so only the single entries need a null
// check before use.
const ChCliMapOps* s_mapOps = &s_noMapOps;

ChCliBase* Controlled() {
    return ChCliContextGet()->playerControlledChar;
}

// A: a controlled character that is alive.
ChCliBase* Alive() {
    // Having no character and having a dead one both come back as null, so callers cannot tell
    // them apart; CharCliTransact needs the difference and reads the status itself.
    ChCliBase* own = Controlled();
    return own && !(own->m_status & CHAR_STATUS_DEAD) ? own : nullptr;
}

bool InGame() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

// S: the controlled character's local movement stops first.
void StopOwn() {
    if (ChCliBase* own = Controlled())
        own->Stop();
}

bool InsideMap(const AgentPoint& point) {
    float rect[4];
    if (s_mapOps->getRect)
        s_mapOps->getRect(rect);
    else
        MapGetRect(rect);
    // The lower edges belong to the map and the upper ones do not: with a rect of 0 to 100 on both
    // axes, x = 0 is inside and x = 100 is outside.
    return point.x >= rect[0] && point.x < rect[2] && point.y >= rect[1] && point.y < rect[3];
}

bool OnPathMap(const AgentPoint& point) {
    if (s_mapOps->isPointOnPathMap)
        return s_mapOps->isPointOnPathMap(point);
    return MapIsPointOnPathMap({point.x, point.y, point.plane, point.extra});
}

// A refused local move: the character stops, and leaves the worlds resynchronised when
// it stands off the path map.
void Refused(ChCliBase* own) {
    AgentStop(own->m_agent, 0);
    AgentPoint at;
    // Read after the stop, so the path map test looks at where the agent was left standing.
    AgentGetPosition(&at, own->m_agent);
    if (!OnPathMap(at))
        AgentSyncWorlds();
}

void CheckHero(uint32_t hero) {
    // This bound lets HEROES itself through, while CharCliHeroAdd takes only smaller values, so
    // the two checks are not interchangeable.
    ASSERTMSG(hero <= HEROES, "hero <= HEROES");
    ASSERTMSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
}

}  // namespace

void ChCliSetMapOps(const ChCliMapOps* ops) {
    // The table is kept by pointer, so it must outlive its use here. Null brings back the engine's
    // own map functions, and a table may also leave single entries null to get the same for just
    // those.
    s_mapOps = ops ? ops : &s_noMapOps;
}

void CharCliCommanderSetAiMode(uint32_t agent, uint32_t mode) {
    ASSERTMSG(mode < CHAR_AI_MODES, "mode < CHAR_AI_MODES");
    CharMsgCommanderSetAiMode(agent, mode);
}
void CharCliCommanderSetTarget(uint32_t agent, uint32_t target) {
    CharMsgCommanderSetTarget(agent, target);
}
void CharCliCommanderDropBundle(uint32_t agent) {
    CharMsgCommanderDropBundle(agent);
}
void CharCliSkillCall(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    CharMsgSkillCall(agent, hotKey);
}
void CharCliCompassSendMarkFor(uint32_t agent, const AgentPoint& point) {
    // Outside a game map the mark is dropped without a word.
    if (InGame())
        CharMsgCompassSendMarkFor(agent, point.x, point.y, point.plane);
}
void CharCliCompassSendMark(const AgentPoint& point) {
    if (InGame())
        CharMsgCompassSendMark(point.x, point.y, point.plane);
}
void CharCliSkillUseOnTarget(uint32_t agent, uint32_t hotKey, uint32_t target) {
    ChCliSkillUseOnTarget(agent, hotKey, target);
}
void CharCliSkillUseActive(uint32_t agent, uint32_t hotKey) {
    ChCliSkillUseActive(agent, hotKey);
}
void CharCliHeroAdd(uint32_t hero) {
    ASSERTMSG(hero < HEROES, "hero < HEROES");
    ASSERTMSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
    // The asserts hold on every map, but the request leaves only from an outpost; elsewhere the
    // call does nothing.
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        CharMsgHeroAdd(hero);
}
void CharCliHeroKick(uint32_t hero) {
    CheckHero(hero);
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        CharMsgHeroKick(hero);
}
void CharCliMercenaryRelease(uint32_t hero) {
    CheckHero(hero);
    // The local hero state changes on any map. Only the kick depends on being in an outpost; the
    // slot message that follows always goes out, with 0 for no slot.
    HeroDisable(hero);
    HeroSetLooks(hero, 0);
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        CharMsgHeroKick(hero);
    CharMsgMercenarySlot(hero, 0);
}
void CharCliMercenaryAssign(uint32_t hero, uint32_t slot) {
    CheckHero(hero);
    // The hero wears the player's looks under the slot the server is told.
    HeroSetLooks(hero, slot + 1);
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        CharMsgHeroKick(hero);
    // Slots are sent counted from 1, because 0 is what CharCliMercenaryRelease sends to clear the
    // assignment: slot 0 goes out as 1.
    CharMsgMercenarySlot(hero, slot + 1);
}
void CharCliSendByte32(uint32_t value) {
    CharMsgSendByte32(value);
}
void CharCliEffectRequest33(uint32_t agent, uint32_t value) {
    CharMsgEffectRequest33(agent, value);
}
void CharCliEffectRequest34(uint32_t agent, uint32_t value) {
    CharMsgEffectRequest34(agent, value);
}
void CharCliTargetCall(uint32_t kind, uint32_t agent) {
    CharMsgTargetCall(kind, agent);
}
void CharCliSkillMonitorRequest(uint32_t agent, uint32_t value) {
    CharMsgSkillMonitorRequest(agent, value);
}
void CharCliWeaponSetCall(uint32_t agent, uint32_t a, uint32_t b) {
    CharMsgEquipSetRequest(agent, a, b);
}
void CharCliWorldAction38(uint32_t agent, uint32_t value) {
    // Asks only for a controlled character, dead or alive, unlike the other world actions, which
    // need a living one.
    if (!InGame() || !Controlled())
        return;
    // The local stop comes before the message, so the character is no longer walking on its own
    // when the action is requested.
    StopOwn();
    CharMsgWorldAction38(agent, value);
}
void CharCliSend40() {
    if (Alive())
        CharMsgSend40();
}
void CharCliEffectRequest41(uint32_t value) {
    if (Controlled())
        CharMsgEffectRequest41(value);
}
void CharCliCompassDraw(uint32_t value, uint32_t knotCount, const CharKnot* knots) {
    CharMsgCompassDraw(value, knotCount, knots);
}
void CharCliItemRequest44(uint32_t item) {
    if (InGame())
        CharMsgItemRequest44(item, 1);
}
void CharCliItemRequest44Value(uint32_t item, uint32_t value) {
    if (InGame())
        CharMsgItemRequest44(item, value);
}
void CharCliRemoveAttached() {
    // Nothing is sent while the character has no attached id, that is, while the getter returns 0.
    if (Controlled() && CharCliGetOwnAttachedId())
        CharMsgRemoveAttached();
}
void CharCliRequest47(uint32_t value) {
    CharMsgRequest47(value);
}
void CharCliEquipItem(uint32_t item) {
    CharMsgItemUse(item);
}
void CharCliHeroEquipItem(uint32_t heroAgent, uint32_t item) {
    CharMsgItemUseOnAgent(heroAgent, item);
}
void CharCliEquipSetSwitch(uint32_t slot) {
    CharMsgEquipSetSwitch(slot);
}
void CharCliWorldAction51(uint32_t agent) {
    if (!Alive())
        return;
    StopOwn();
    CharMsgWorldAction51(agent);
}
bool CharCliGuildAddService(uint32_t value, uint32_t flag, uint32_t count, const uint32_t* items) {
    // The test comes first in the expression, so without a living character nothing is sent and
    // the answer is false. The other requests of this form work the same way.
    return Alive() && CharMsgGuildAddService(value, flag, count, items);
}
bool CharCliGuildAdjustFaction(uint32_t a, uint32_t b, uint32_t c) {
    return Alive() && CharMsgGuildAdjustFaction(a, b, c);
}
bool CharCliGuildRegister(uint32_t value, const char16_t* name, const char16_t* tag) {
    return Alive() && CharMsgGuildRegister(value, name, tag);
}
bool CharCliGuildSetTabard(uint32_t value, const uint32_t fields[7]) {
    return Alive() && CharMsgGuildSetTabard(value, fields);
}
void CharCliWorldAction57(uint32_t agent, uint32_t value) {
    if (!Alive())
        return;
    StopOwn();
    CharMsgWorldAction57(agent, value);
}
bool CharCliInfoCall(uint32_t word) {
    return Alive() && CharMsgInfoCall(word);
}
void CharCliSkillUnequip(uint32_t value) {
    if (Alive())
        CharMsgSkillUnequip(value);
}

uint32_t CharCliDirectionCode(int32_t forward, int32_t sideways) {
    // Rows are backward, none and forward; columns are negative, none and positive sideways.
    // Forward 1 with sideways -1 gives 2, and forward 0 with sideways 1 gives 8. No input at all
    // gives 1, the same code as straight forward, so the code alone does not tell whether there is
    // input.
    static constexpr uint32_t CODES[3][3] = {{5, 4, 6}, {7, 1, 8}, {2, 1, 3}};
    uint32_t row = forward < 0 ? 0 : forward == 0 ? 1 : 2;
    uint32_t column = sideways < 0 ? 0 : sideways == 0 ? 1 : 2;
    return CODES[row][column];
}

void CharCliMoveDirection(const float direction[2], float speed, int32_t forward, int32_t sideways, bool send) {
    ChCliBase* own = Alive();
    if (!own)
        return;
    // From (100, 200), direction (0.6, 0.8) at speed 10 gives the offset (6, 8) and the target
    // (106, 208), on the plane the character stands on.
    float scaled[2] = {direction[0] * speed, direction[1] * speed};
    uint32_t code = CharCliDirectionCode(forward, sideways);
    AgentPoint at;
    AgentGetPosition(&at, own->m_agent);
    AgentPoint target = {at.x + scaled[0], at.y + scaled[1], at.plane, 0};
    // The character walks (and faces) along the direction itself; the scaled vector only
    // places the target and goes to the server.
    if (!own->Walk(direction, target, code))
        Refused(own);
    // The position sent was read before the walk began. The message goes out even when the local
    // move was refused, as long as the caller asked for sending.
    if (send)
        CharMsgMoveDirection(at, scaled, code);
}

void CharCliMoveToward(const AgentPoint& point) {
    // Checked before the character is touched, so a point outside the map neither moves nor stops
    // it and sends nothing.
    if (!InsideMap(point))
        return;
    ChCliBase* own = Alive();
    if (!own)
        return;
    // A refusal affects only the local movement; the server is still sent the point.
    if (!own->MoveToPoint(point))
        Refused(own);
    CharMsgMoveToward(point);
}

void CharCliWorldAction63(uint32_t agent, uint32_t value) {
    if (!Alive())
        return;
    StopOwn();
    CharMsgWorldAction63(agent, value);
}
void CharCliRotate(float rotation) {
    // Both ends are allowed, and a NaN fails the check. It runs before the character is looked up,
    // so a bad value is caught even when nobody is controlled. The turn is local: this function
    // sends nothing.
    ASSERTMSG(rotation >= -1.0f && rotation <= 1.0f, "(rotation >= -1.0f) && (rotation <= 1.0f)");
    if (ChCliBase* own = Alive())
        own->Turn(rotation);
}
void CharCliRequest66(uint32_t agent) {
    CharMsgRequest66(agent);
}
bool CharCliMarkerSelect(uint32_t markerId) {
    return CharMsgMarkerSelect(markerId);
}
void CharCliRequest68(uint32_t agent) {
    CharMsgRequest68(agent);
}

void CharCliSyncPosition() {
    ChCliBase* own = Alive();
    if (!own)
        return;
    ChCliContext* context = ChCliContextGet();
    AgentPoint at;
    AgentGetPosition(&at, own->m_agent);
    const AgentPoint& sent = context->sentPosition;
    // Skips the update while both axes are less than 1 from the last sent position on the same
    // plane. With (10, 10) sent, (10.9, 10) is skipped and (11, 10) is sent. A change of plane
    // counts at any distance.
    if (std::fabs(at.x - sent.x) < 1 && std::fabs(at.y - sent.y) < 1 && at.plane == sent.plane)
        return;
    ASSERTMSG(own == context->playerControlledChar, "character == context->playerControlledChar");
    // Recorded before sending, so the next call measures from this position; without it, every
    // call after a first move of 1 or more would send again.
    context->sentPosition = at;
    AgentStop(own->m_agent, 0);
    CharMsgSyncPosition(at);
}

bool CharCliMoveToPoint(const AgentPoint& point) {
    // Only asks the server: unlike CharCliMoveToward, no local movement starts here.
    return InsideMap(point) && Alive() && CharMsgMoveToPoint(point);
}
void CharCliRequest73(uint32_t agent) {
    if (!Alive())
        return;
    StopOwn();
    CharMsgRequest73(agent);
}

uint32_t CharCliTransact(uint32_t type, uint32_t giveGold, uint32_t giveCount, const uint32_t* giveItems,
                         const uint32_t* giveQuantities, uint32_t recvGold, uint32_t recvCount,
                         const uint32_t* recvItems, const uint32_t* recvQuantities) {
    // Non-zero whenever nothing left, so that no page waits for an answer that never comes.
    ChCliBase* own = Controlled();
    if (!own)
        return 1;
    // The status bits are folded into the result. An unsigned status shifted right by 4 has its
    // top four bits clear, so the complement has them set and cannot be 0, which would mean the
    // transaction was sent.
    if (own->m_status & CHAR_STATUS_DEAD)
        return ~(own->m_status >> 4);
    // These limits also guard the two fixed arrays further down, which are filled up to the
    // counts, so they must stay ahead of those loops.
    ASSERTMSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    if (giveQuantities) {
        // One mismatch is enough to keep the list. For stacks of 5 and 3, giving {5, 3} matches
        // whole stacks and the list is dropped, while {5, 2} keeps it.
        bool differs = false;
        for (uint32_t i = 0; i < giveCount; ++i)
            differs |= ChCliItemGetQuantity(giveItems[i]) != giveQuantities[i];
        if (!differs)
            giveQuantities = nullptr;
    }
    // The plain message has no room for quantities, so it is used only when neither side has a
    // list left. The sender's true becomes 0 here, since callers read 0 as sent.
    if (!giveQuantities && !recvQuantities)
        return CharMsgTransactPlain(type, giveGold, giveCount, giveItems, recvGold, recvCount, recvItems) ? 0 : 1;
    uint8_t give[CHAR_MAX_TRANSACT_ITEM_COUNT], recv[CHAR_MAX_TRANSACT_ITEM_COUNT];
    for (uint32_t i = 0; i < giveCount; ++i)
        give[i] = static_cast<uint8_t>(giveQuantities ? giveQuantities[i] : 1);
    for (uint32_t i = 0; i < recvCount; ++i)
        recv[i] = static_cast<uint8_t>(recvQuantities ? recvQuantities[i] : 1);
    return CharMsgTransact(type, giveGold, giveCount, giveItems, give, recvGold, recvCount, recvItems, recv) ? 0 : 1;
}

bool CharCliTradeRequest75(uint32_t value) {
    return Alive() && CharMsgTradeRequest75(value);
}
bool CharCliTradeRequest76(uint32_t type, uint32_t flag, uint32_t giveGold, uint32_t giveCount,
                           const uint32_t* giveItems, uint32_t recvGold, uint32_t recvCount, const uint32_t* recvItems) {
    return Alive() && CharMsgTradeRequest76(type, flag, giveGold, giveCount, giveItems, recvGold, recvCount, recvItems);
}
bool CharCliAcctNameRequest(uint32_t value, const char16_t* name) {
    return Alive() && CharMsgAcctNameRequest(value, name);
}
void CharCliUnequipItem(uint32_t equipmentSlot, uint32_t bagId, uint32_t slot) {
    CharMsgItemMove(equipmentSlot, bagId, slot);
}
void CharCliHeroUnequipItem(uint32_t heroAgent, uint32_t equipmentSlot, uint32_t bagId, uint32_t slot) {
    CharMsgItemMoveAgent(heroAgent, equipmentSlot, bagId, slot);
}
void CharCliWorldAction81(uint32_t agent, uint32_t value) {
    if (!Alive())
        return;
    StopOwn();
    CharMsgWorldAction81(agent, value);
}
void CharCliRequest82(uint32_t agent, uint32_t value) {
    if (!Alive())
        return;
    StopOwn();
    CharMsgRequest82(agent, value);
}
void CharCliNpcAnswer(uint32_t value) {
    if (Alive())
        CharMsgNpcAnswer(value);
}
void CharCliRequest85(uint32_t value) {
    CharMsgRequest85(value);
}
void CharCliSetAppearanceFlags(uint32_t value, uint32_t mask) {
    CharMsgTitleDisplay(value, mask);
}
void CharCliTitleShow(uint32_t title) {
    CharMsgTitleShow(title);
}
void CharCliTitleHide() {
    CharMsgTitleHide();
}
void CharCliSkillCaptureCancel() {
    CharMsgSkillCaptureCancel();
}
void CharCliSkillCapture(uint32_t skill) {
    CharMsgSkillCapture(skill);
}
void CharCliCharCreateRequest(uint32_t a, uint32_t b) {
    CharMsgCharCreateRequest(a, b);
}
void CharCliProfessionRequest(uint32_t agent, uint32_t value) {
    CharMsgProfessionRequest(agent, value);
}
void CharCliVote(const char16_t* name, uint32_t vote) {
    ASSERTMSG(vote < CHAR_VOTES, "vote < CHAR_VOTES");
    CharMsgVote(name, vote);
}
void CharCliTargetSync(uint32_t manualTarget, uint32_t autoTarget) {
    CharMsgTargetSync(manualTarget, autoTarget);
}

void CharCliMapEnterReset() {
    ChCliContext* context = ChCliContextGet();
    // The lines and goals hold raw pointers to their texts, so these are freed before the arrays
    // are released, after which the pointers could not be reached. The quest log is not touched
    // here.
    for (CharTaskLine& line : context->questTaskLines)
        MemFree(line.text);
    context->questTaskLines.Release();
    for (CharMissionGoal& goal : context->missionGoals)
        MemFree(goal.text);
    context->missionGoals.Release();
    // The position last sent belongs to the map being left, so CharCliSyncPosition must not
    // measure against it on the new one.
    context->sentPosition = AGENT_INVALID_POSITION;
    // Comes last, so that windows answering it find the lines and goals already empty. The
    // separate notice that CharCliTaskLinesClear posts is not sent.
    FrameBroadcast(UI_MSG_AGENT_INIT_REPORTING, nullptr, nullptr);
}

void CharCliGetFacing(float out[2]) {
    const ChCliBase* own = Controlled();
    // Without a controlled character the result is the zero vector, which is no direction; callers
    // should test for it before normalising.
    out[0] = own ? own->m_facing[0] : 0.0f;
    out[1] = own ? own->m_facing[1] : 0.0f;
}

void CharCliSetFacing(const float direction[2]) {
    ChCliBase* own = Controlled();
    // A character with this flag keeps its facing, and the call is dropped silently.
    if (own && !(own->m_flags & CHAR_BASE_FLAG_CLASS_10))
        own->SetFacing(direction);
}

bool CharCliIsTurnLocked() {
    const ChCliBase* own = Controlled();
    return own && (own->m_flags & CHAR_BASE_FLAG_TURNING_SUSPENDED);
}

bool CharCliTurnedRecently() {
    const ChCliBase* own = Controlled();
    // For a stamp of 1000 the answer is true up to time 3499 and false from 3500. The difference
    // is taken as signed, so a stamp slightly ahead of the clock gives a negative number and still
    // counts as recent.
    return own && own->m_turned && int32_t(AgentGetTime() - own->m_turnStamp) < 2500;
}

void CharCliSetViewInside(bool inside) {
    // Changes this one bit and keeps the others, which carry unrelated state such as the turn lock
    // read by CharCliIsTurnLocked.
    if (ChCliBase* own = Controlled())
        own->m_flags = inside ? (own->m_flags | CHAR_BASE_FLAG_VIEW_INSIDE) : (own->m_flags & ~CHAR_BASE_FLAG_VIEW_INSIDE);
}
