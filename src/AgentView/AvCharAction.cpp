// Character actions, effects and triggers: each deed of a character is an action in its
// queue, each consequence an effect bound to the action that causes it; actions whose
// impact comes later are parked behind a trigger, and their effects are applied when it
// fires. One global sequence over every character's actions keeps cross-character order;
// the scheduler keeps each queue from falling behind the server.
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvCharQuery.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMusic.h"
#include "AgentView/AvSound.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Text/TextApi.h"

namespace {

// Property bits of the action codes: park behind trigger 6 (or 8 with 0x4), park behind 7.
constexpr uint32_t kParkStrike = 0x1;
constexpr uint32_t kParkLand = 0x2;
constexpr uint32_t kParkDamage = 0x4;
// Indexed by action code. For example, codes 0 and 17 hold 0x5 and wait behind trigger 8, 11 and
// 22 hold 0x1 and wait behind 6, and 1 and 18 hold 0x2 and wait behind 7. A new code needs a row
// both here and in kValidCode.
constexpr uint32_t kProperties[28] = {0x5, 0x2, 0, 0x8, 0, 0, 0, 0, 0, 0, 0, 0x1, 0,   0,
                                      0,   0,   0, 0x5, 0x2, 0, 0, 0x8, 0x1, 0, 0, 0x8, 0, 0};
// Codes that may stand in a character's own queue. Code 16 is false because a callback action is
// linked into the global sequence only; one found in a character's queue fails the assertion in
// ActionProcess.
constexpr bool kValidCode[28] = {true, true, true, true, false, true,  true,  true,  true,  true,
                                 false, true, true, true, false, true,  false, true,  true,  true,
                                 false, true, true, true, true,  true,  false, true};

// Bounds three loops: the actions of one ActionProcess call, the catch-up passes of ActionSchedule
// and the triggers completed in one pass of CompletePending.
constexpr uint32_t kMaxRun = 500;
constexpr uint32_t kMaxFlushPasses = 100;
// Ages in seconds of the queue's head. Below this one the queue runs normally; from it on,
// ActionSchedule fires triggers early.
constexpr float kCatchUpAge = 2.0f;
// How old the head of a blocked queue may grow before the block is lifted by force.
constexpr float kUnblockAge = 6.0f;
// Catching up ends once the head is younger than this, so a late queue is brought almost level
// with the present instead of just under kCatchUpAge.
constexpr float kCatchUpStep = 0.05f;
constexpr uint32_t kEffectHitFlash = 8;
constexpr uint32_t kFileDrawnArrow = 14392;

// Values of EffectChar::code. Codes 9 and 10 have no name here, but ApplyEffect accepts them and
// does nothing. The two status codes are presented alike; they differ in whether the record's
// change was announced, and IsDamageEnd looks for the quiet one.
enum : uint32_t {
    EFFECT_AURA = 0,
    EFFECT_PULSE = 1,
    EFFECT_DAMAGE = 2,
    EFFECT_MARKER = 3,
    EFFECT_FLOAT_NUMBER = 4,
    EFFECT_FLOAT_KIND = 5,
    EFFECT_LEVEL_UP = 6,
    EFFECT_HIT = 7,
    EFFECT_ALLEGIANCE = 8,
    EFFECT_STAT_CHANGE = 11,
    EFFECT_STAT_SET = 12,
    EFFECT_FLOAT_VALUE = 13,
    EFFECT_STAT_MAX = 14,
    EFFECT_STAT_RATE = 15,
    EFFECT_ENERGY = 16,
    EFFECT_STATUS = 17,
    EFFECT_STATUS_QUIET = 18,
    EFFECT_KNOCK_DOWN = 19,
};
// Marks kept in EffectChar::flags. HitReaction receives them OR'ed with the damage's own flags in
// one word, so a new mark must not share a bit with those or with kHitQuiet.
constexpr uint32_t kMarkKnockOut = 0x10000;
// Set when trigger 8 has already played the blow's sound and spark, so that ApplyEffect does not
// play them again when the damage lands.
constexpr uint32_t kMarkReacted = 0x20000;
// Hit reaction flags beside the damage's own: a blow with the script's heavy mark, no
// flinch, no impact sound (a skill's finish).
constexpr uint32_t kHitHeavy = 0x1;
constexpr uint32_t kHitNoFlinch = kMarkKnockOut;
constexpr uint32_t kHitQuiet = 0x40000;
// The slots whose gear sounds a struck character: mostly the body.
constexpr uint32_t kHitTargetSlots[8] = {2, 2, 2, 3, 3, 4, 5, 6};
constexpr uint32_t kSparkFiles[3] = {9172, 284021, 80843};
constexpr uint32_t kFileInterrupted = 22223;
constexpr uint32_t kTriggerPickUp = 16;

// Holds the actions of all characters in order of creation, plus the code 16 callbacks. An action
// stays here while it is parked behind a trigger, which is what makes a later callback wait for
// it.
TList<IAgentView::ActionChar> s_sequence(offsetof(IAgentView::ActionChar, sequenceLink));
// With s_bindAgent, names the action that new effects belong to: the newest one of this code in
// that agent's queue. The pair holds across characters until another action replaces it, and agent
// 0 means that effects stay unbound.
uint32_t s_bindCode = 0;
uint32_t s_bindAgent = 0;
// Taken and cleared by the next ActionAttack, whichever character that is for.
bool s_alternate = false;
// Duration for the next skill use in place of the skill's own; infinity means none. Action 24 sets
// it, action 25 uses it up, and actions 2 and 19 drop it. It is shared by all characters.
float s_nextSkillDuration = std::numeric_limits<float>::infinity();
IAgentView::CViewChar* s_template = nullptr;
// Set while RunSequence is in its loop, so a callback that frees actions does not start a second
// loop inside the first.
bool s_runningSequence = false;

float Now() {
    return float(AvTriggerGetClock());
}

float Age(const IAgentView::ActionChar* action) {
    return Now() - action->createTime;
}

// The range test matters for the second loop of ActionProcess, which looks up codes before they
// have passed the assertion.
uint32_t Properties(uint32_t code) {
    return code < 28 ? kProperties[code] : 0;
}

// Callback for the triggers of agent 0, which are created without an agent id. With no template
// alive the event is dropped.
void TemplateDeliver(IAgentView::CTrigger* trigger) {
    if (s_template)
        s_template->OnAgentEvent(trigger);
}

void PostValue(uint32_t msgId, uint32_t agentId, uint32_t value) {
    AvUiCharValue ui{agentId, value};
    FrameBroadcast(msgId, &ui, nullptr);
}

// Runs the callbacks waiting at the head of the global sequence.
void RunSequence() {
    // A nested call may return at once because the outer loop looks at the head again after each
    // callback.
    if (s_runningSequence)
        return;
    s_runningSequence = true;
    while (IAgentView::ActionChar* head = s_sequence.Head()) {
        // A real action at the head ends the run: the callbacks behind it must wait until it has
        // been freed.
        if (head->code != 16)
            break;
        // Unlinked before the call, so whatever the callback does to the sequence does not meet
        // its own node at the head.
        s_sequence.UnlinkNode(head);
        head->callback(head->argument);
        AvActionFree(head);
    }
    s_runningSequence = false;
}

// Whether the effect shows that the blow put its target down, either dead or knocked over. The
// damage before it is then marked so that the struck character does not also flinch.
bool IsDamageEnd(const IAgentView::EffectChar* effect) {
    return (effect->code == EFFECT_STATUS_QUIET && (effect->words[0] & AV_CHAR_STATUS_DEAD)) ||
           effect->code == EFFECT_KNOCK_DOWN;
}

}  // namespace

namespace IAgentView {

// ---- Actions ----

ActionChar* CViewChar::ActionCreate(uint32_t code) {
    // The action enters two lists: the character's queue, which sets when it is processed, and the
    // global sequence, which sets when callbacks may run. The creation time is what the scheduler
    // measures lateness by.
    ActionChar* action = AvActionAlloc();
    action->code = code;
    action->agentId = m_agentId;
    action->createTime = Now();
    m_actionQueue.LinkTail(action);
    s_sequence.LinkTail(action);
    return action;
}

// Frees an action and then runs callbacks that this may have brought to the head of the global
// sequence. Character code should free through here; a bare AvActionFree would leave such a
// callback waiting for the next action to end.
void CViewChar::FreeAction(ActionChar* action) {
    AvActionFree(action);
    RunSequence();
}

// Opens a binding: effects created after this, on any character, belong to this action. If agent 7
// gets code 0 and EffectDamage is then called on agent 9, the damage sits in agent 9's list but is
// applied when agent 7's action is released.
void CViewChar::ActionDamage(uint32_t code) {
    ActionCreate(code);
    s_bindCode = code;
    s_bindAgent = m_agentId;
}

// Queued and bound just like a damage action; the difference lies in kProperties, which parks
// these codes behind trigger 7.
void CViewChar::ActionStrike(uint32_t code) {
    ActionDamage(code);
}

void CViewChar::ActionAttackStop() {
    ActionCreate(2);
}

// Clearing the binding keeps the effects that follow from attaching to an earlier blow; they stay
// free until a binding action comes.
void CViewChar::ActionAttack(uint32_t code, uint32_t target, uint32_t value) {
    ActionChar* action = ActionCreate(code);
    action->args[0] = target;
    action->args[2] = value;
    action->args[3] = s_alternate;
    s_alternate = false;
    s_bindAgent = 0;
}

// The flags go into args[1] and the value into args[2], the reverse of the parameter order.
// ActionProcess reads them back in that layout.
void CViewChar::ActionAnimation(uint32_t sequenceId, uint32_t value, uint32_t flags) {
    ActionChar* action = ActionCreate(5);
    action->args[0] = sequenceId;
    action->args[1] = flags;
    action->args[2] = value;
    s_bindAgent = 0;
}

void CViewChar::ActionClassAnimation(uint32_t code, uint32_t sequenceId, uint32_t value) {
    ASSERTMSG(code >= 6 && code <= 8, "No valid case for switch variable 'action->code'");
    ActionChar* action = ActionCreate(code);
    action->args[0] = sequenceId;
    action->args[1] = value;
    s_bindAgent = 0;
}

void CViewChar::ActionEquip(uint32_t slot, uint32_t item) {
    ActionChar* action = ActionCreate(9);
    action->args[0] = slot;
    action->args[1] = item;
    s_bindAgent = 0;
}

void CViewChar::ActionUnequip(uint32_t slot) {
    ActionCreate(27)->args[0] = slot;
    s_bindAgent = 0;
}

// The landing point travels as raw float bits in args[3] to args[5], so nothing is rounded. The
// value in args[2] is handed on to the flight's trigger when the shot is launched.
void CViewChar::ActionProjectile(const float point[3], float seconds, uint32_t value, uint32_t projectileId) {
    ActionChar* action = ActionCreate(11);
    action->args[0] = projectileId;
    action->seconds = seconds;
    action->args[2] = value;
    for (int i = 0; i < 3; ++i)
        action->args[3 + i] = std::bit_cast<uint32_t>(point[i]);
    s_bindCode = 11;
    s_bindAgent = m_agentId;
}

void CViewChar::ActionAwaitProjectile(uint32_t projectileId, uint32_t value) {
    ActionChar* action = ActionCreate(12);
    action->args[0] = projectileId;
    action->args[1] = value;
    s_bindCode = 12;
    s_bindAgent = m_agentId;  // the template's (agent 0) binds nothing
}

// Code 22 opens a binding and 13 and 15 close it. The others leave it as it is, so effects after a
// 19 or 23 can still attach to the action bound before.
void CViewChar::ActionSimple(uint32_t code) {
    ActionCreate(code);
    if (code == 22) {
        s_bindCode = 22;
        s_bindAgent = m_agentId;
    } else if (code == 13 || code == 15) {
        s_bindAgent = 0;
    }
}

void CViewChar::ActionPickUp(uint32_t value) {
    ActionCreate(13)->args[0] = value;
    s_bindAgent = 0;
}

// Queued rather than stored at once, so that it takes effect in order, after the skills already
// waiting in this queue.
void CViewChar::ActionSetSkillDuration(float seconds) {
    ActionCreate(24)->seconds = seconds;
}

void CViewChar::ActionSkillInstant(uint32_t target, uint32_t skill) {
    ActionChar* action = ActionCreate(25);
    action->args[0] = target;
    action->args[1] = skill;
    s_bindAgent = 0;
}

// With nothing queued the callback runs before this returns; otherwise it runs later from
// RunSequence. Callers must cope with both, and the argument has to stay valid until then.
void CViewChar::SequenceCall(void (*callback)(void* argument), void* argument) {
    if (!s_sequence.Head()) {
        callback(argument);
        return;
    }
    ActionChar* action = AvActionAlloc();
    action->code = 16;
    action->createTime = Now();
    action->callback = callback;
    action->argument = argument;
    s_sequence.LinkTail(action);
}

// The type's state bits go on with the trigger. OnAgentEvent and TriggerCancel take them off again
// once no trigger of the type is left to hold them.
CTrigger* CViewChar::TriggerCreate(float delay, uint32_t type, uintptr_t a1, uintptr_t a2) {
    CTrigger* trigger = m_agentId ? AvTriggerCreateForView(type, delay, a1, a2, m_agentId)
                                  : AvTriggerCreate(type, delay, a1, a2, TemplateDeliver);
    m_state |= TriggerTypeGet(type).mask;
    m_triggerList.LinkTail(trigger);
    return trigger;
}

// A trigger being delivered is still in the list but is passed over: actions linked to it now
// could miss their release.
CTrigger* CViewChar::TriggerFind(uint32_t type) {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->type == type && !t->firing)
            return t;
    return nullptr;
}

// Stopping an attack must not lose blows already parked. A trigger 6 that holds a damage action
// therefore stays, keeps its state bits and applies its effects when it fires, while an empty one
// goes.
void CViewChar::TriggerCancel(uint32_t type) {
    bool kept = false;
    for (CTrigger* t = m_triggerList.Head(); t;) {
        // Read first, because cancelling takes the trigger out of the list.
        CTrigger* next = m_triggerList.Next(t);
        if (t->type == type && !t->firing) {
            if (t->actions.Head())
                kept = true;
            else
                AvTriggerCancel(t);
        }
        t = next;
    }
    if (!kept)
        m_state &= ~TriggerTypeGet(type).mask;
}

// Moves the action from the queue to a trigger. The sideline queue keeps track of it meanwhile,
// and the block holds back the rest of the queue until trigger 6 or 7 fires. Without a pending
// trigger one with no delay is made, so the action always has something to release it.
void CViewChar::Park(ActionChar* action, uint32_t type) {
    CTrigger* trigger = TriggerFind(type);
    if (!trigger)
        trigger = TriggerCreate(0.0f, type, 0, 0);
    m_actionQueue.UnlinkNode(action);
    trigger->actions.LinkTail(action);
    m_actionSidelineQueue.LinkTail(action);
    CombatStanceEnter();
    m_state |= AV_CHAR_BLOCKED;
}

// Works through the queue from its head until it is empty or blocked. An action that needs an
// impact is parked, which blocks the queue; the others are carried out and freed at once.
void CViewChar::ActionProcess() {
    uint32_t loop = 0;
    while (ActionChar* action = m_actionQueue.Head()) {
        if (m_state & AV_CHAR_BLOCKED)
            break;
        // A server flood must not stop the program: the run goes on next frame.
        if (++loop > kMaxRun) {
            LogMsgAnsi(LOG_TYPE_ERROR, "ActionChar run of agent %d stopped after %d actions", int(m_agentId),
                       int(kMaxRun));
            return;
        }
        const uint32_t code = action->code;
        ASSERTMSG(code < 28 && kValidCode[code], "No valid case for switch variable 'action->code'");
        const uint32_t properties = Properties(code);
        if (properties & (kParkStrike | kParkLand)) {
            // Code 0 goes behind trigger 8, code 11 behind 6 and code 1 behind 7. Park sets the
            // block, so the loop ends at its next test.
            Park(action, (properties & kParkStrike) ? ((properties & kParkDamage) ? 8 : 6) : 7);
            continue;
        }
        switch (code) {
            // Stops the attack: the pending wind-up, hit and strike triggers go, except those that
            // already hold parked actions.
            case 2:
                s_nextSkillDuration = std::numeric_limits<float>::infinity();
                for (uint32_t type : {4u, 2u, 18u, 8u, 6u, 7u})
                    TriggerCancel(type);
                FreeAction(action);
                m_runningSkill = 0;
                m_attackStreak = 0;
                break;
            case 9:
                SetEquipment(uint32_t(action->args[0]), uint32_t(action->args[1]));
                FreeAction(action);
                break;
            // Waits for the trigger 14 that carries the same projectile id, as made when action 11
            // launches its shot. With none pending, a trigger without delay releases the action
            // soon. The queue is not blocked, so later actions go on.
            case 12: {
                CTrigger* trigger = nullptr;
                for (CTrigger* t = m_triggerList.Head(); t && !trigger; t = m_triggerList.Next(t))
                    if (t->type == 14 && !t->firing && t->data == action->args[0])
                        trigger = t;
                if (!trigger)
                    trigger = TriggerCreate(0.0f, 14, action->args[0], 0);
                m_actionQueue.UnlinkNode(action);
                trigger->actions.LinkTail(action);
                m_actionSidelineQueue.LinkTail(action);
                break;
            }
            case 13:
                TriggerCreate(0.0f, kTriggerPickUp, 0, 0);
                FreeAction(action);
                break;
            case 15:
                if (m_composite && !m_playerId && !AvQueryCompositeBase(m_agentId))
                    RefreshMonsterGeometry();
                FreeAction(action);
                break;
            case 19:
            case 23:
                // Both codes end a skill. Code 19 cleans up as action 2 does and leaves animation
                // 45; code 23 also breaks off the casting animation and shows and sounds the
                // interruption.
                LinkObjectRemove(0, 0);
                if (code == 19) {
                    s_nextSkillDuration = std::numeric_limits<float>::infinity();
                    for (uint32_t type : {4u, 2u, 18u, 8u, 6u, 7u})
                        TriggerCancel(type);
                    if (m_animation == 45)
                        PlayAnimation(ChooseRest());
                } else {
                    TriggerCancel(5);
                    TriggerCancel(6);
                    if (m_state & AV_CHAR_SKILL_ANIMATION)
                        PlayAnimation(ChooseRest());
                    PendingGhostByFile(kFileInterrupted, 0);
                    AvSoundPlayEffect(0, {m_pos[0], m_pos[1], m_pos[2]}, m_agentId == ManagerGetViewAgent());
                }
                // Sent before m_runningSkill is cleared below, since the windows are told which
                // skill ended.
                PostValue(UI_MSG_AV_CHAR_SKILL_END, m_agentId, m_runningSkill);
                FreeAction(action);
                m_runningSkill = 0;
                m_attackStreak = 0;
                break;
            case 24:
                s_nextSkillDuration = action->seconds;
                FreeAction(action);
                break;
            case 27:
                SetEquipment(uint32_t(action->args[0]), 0);
                FreeAction(action);
                break;
            case 3:
                PlayAttack(uint32_t(action->args[0]), uint32_t(action->args[2]), action->args[3] != 0);
                FreeAction(action);
                break;
            case 21:
                SkillActivate(uint32_t(action->args[0]), uint32_t(action->args[2]), action->args[3] != 0);
                FreeAction(action);
                break;
            // A finite override replaces the skill's own activation time once. After an action 24
            // with 1.5, a skill that normally takes 2 seconds is used with 1.5, and the next one
            // takes its own time again.
            case 25: {
                const uint32_t skill = uint32_t(action->args[1]);
                float t = AvCharSkillActivation(skill);
                if (std::isfinite(s_nextSkillDuration)) {
                    t = s_nextSkillDuration;
                    s_nextSkillDuration = std::numeric_limits<float>::infinity();
                }
                SkillUse(uint32_t(action->args[0]), skill, t);
                FreeAction(action);
                break;
            }
            case 5:
                PlayCustomAnimation(uint32_t(action->args[0]), uint32_t(action->args[1]), uint32_t(action->args[2]));
                FreeAction(action);
                break;
            case 6:
                PlayClassAnimation(uint32_t(action->args[1]));
                FreeAction(action);
                break;
            default:  // 7, 8: presented by the animations
                FreeAction(action);
                break;
        }
    }
    // After a block, the parkable actions that directly follow are parked too, as they belong to
    // the same blow. With codes 0, 1, 3 queued, 0 goes behind trigger 8 and 1 behind 7, while 3
    // stays until the block is lifted.
    if (!(m_state & AV_CHAR_BLOCKED))
        return;
    while (ActionChar* action = m_actionQueue.Head()) {
        const uint32_t properties = Properties(action->code);
        if (!(properties & (kParkStrike | kParkLand)))
            break;
        Park(action, (properties & kParkStrike) ? ((properties & kParkDamage) ? 8 : 6) : 7);
    }
}

// Fires the pending triggers from the head up to and including upTo. Passing the tail as it was at
// the call leaves triggers appended during the firing for a later pass. The count lets the
// scheduler see whether anything moved.
uint32_t CViewChar::FireAll(CTrigger* upTo) {
    uint32_t fired = 0;
    for (CTrigger* t = m_triggerList.Head(); t;) {
        // Read before firing, as t must not be used once it has fired.
        CTrigger* next = t == upTo ? nullptr : m_triggerList.Next(t);
        if (!t->firing) {
            AvTriggerFire(t);
            ++fired;
        }
        t = next;
    }
    return fired;
}

// Once per call it decides how hard to push the queue. A head 1 second old is processed normally,
// and one 3 seconds old starts the catch-up. In a blocked queue that 3-second head still waits,
// and only past 6 seconds is the block lifted and the catch-up begun.
void CViewChar::ActionSchedule() {
    if (m_state2 & AV_CHAR_DEATH_PENDING)
        DeathComplete();
    ActionChar* head = m_actionQueue.Head();
    if (!head)
        return;
    if (m_state & AV_CHAR_BLOCKED) {
        if (Age(head) <= kUnblockAge)
            return;
        LogMsgAnsi(LOG_TYPE_ERROR, "ActionChar queue congestion");
        m_state &= ~AV_CHAR_BLOCKED;
    }
    if (Age(head) < kCatchUpAge) {
        ActionProcess();
        return;
    }
    // Catching up: the triggers fire early so the queue keeps pace with the server.
    for (uint32_t pass = 0; pass < kMaxRun; ++pass) {
        head = m_actionQueue.Head();
        if (!head || Age(head) < kCatchUpStep)
            break;
        // Firing comes first because it lifts the block and releases parked actions; only then can
        // ActionProcess take the next ones.
        const uint32_t fired = FireAll(m_triggerList.Tail());
        ActionProcess();
        if (!fired && m_actionQueue.Head() == head)
            break;  // nothing moved: it waits for the next frame
    }
}

// ---- Hits ----

void CViewChar::HitReaction(CViewChar* target, uint32_t flags) {
    // Called on the attacker. It is reached from trigger 8 or from the damage effect itself, and
    // from trigger 7 for a second blow.
    const uint32_t viewAgent = ManagerGetViewAgent();
    if (!(flags & kHitQuiet)) {
        // Bows and the long-reach weapons of the view agent are heard from afar.
        const bool reach = m_agentId == viewAgent && (m_animVariant == 4 || m_animVariant == 7 || m_animVariant == 8);
        // Read from the presented copy, so the sound fits the health the player sees at this
        // moment, not what the record already knows.
        AvCharStatRecord health;
        CharDataGetStat(&target->m_dataVisible, AV_CHAR_STAT_HEALTH, &health);
        // The low three bits pick one of eight table entries: slot 2 in three of eight cases, slot
        // 3 in two, and slots 4, 5 and 6 in one each.
        AvSoundPlayImpact(m_model, m_soundClass, target->GetItemSoundFlags(kHitTargetSlots[RandNext() & 7]),
                          {target->m_pos[0], target->m_pos[1], target->m_pos[2]}, reach ? 2000.0f : 0.0f,
                          flags & kHitHeavy, health.fraction == 0.0f,
                          m_agentId == viewAgent || target->m_agentId == viewAgent);
    }
    SparkGhost(target, 0);
}

void CViewChar::SparkGhost(const CViewChar* target, uint32_t kind) {
    // The direction is taken in the ground plane. With a radius of 20 and a target 300 and 400
    // units away, the length is 500, the direction (0.6, 0.8) and the spark lies 12 and 16 units
    // from this character. On equal positions the direction stays zero, which avoids a division by
    // zero.
    float dx = target->m_pos[0] - m_pos[0], dy = target->m_pos[1] - m_pos[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(kSparkFiles[kind < 3 ? kind : 0], path);
    PendingGhost* request = PendingGhostCreate(path, 0, 0.0f, 0x8);
    // The point has to be filled in before the submit, which may spawn the ghost at once.
    request->point[0] = m_pos[0] + dx * Radius();
    request->point[1] = m_pos[1] + dy * Radius();
    request->point[2] = m_pos[2] - 0.45f * Height();
    const uint32_t viewAgent = ManagerGetViewAgent();
    if (m_agentId == viewAgent || target->m_agentId == viewAgent)
        request->ghostFlags |= 4;
    PendingGhostSubmit(request);
}

// ---- Effects ----

EffectChar* CViewChar::EffectCreate(uint32_t code) {
    // The effect always joins this character's own list, which keeps its effects in order. With a
    // binding open it also joins the list of the causing action, which may be another character's.
    EffectChar* effect = AvEffectAlloc();
    effect->code = code;
    effect->agentId = m_agentId;
    m_effects.LinkTail(effect);
    if (CViewChar* binder = s_bindAgent ? AvCharView(s_bindAgent) : nullptr) {
        // Searched from the tail to find the newest action of the code. Only the queue is
        // searched, so effects have to be created before their action is processed and parked;
        // otherwise they stay unbound.
        for (ActionChar* a = binder->m_actionQueue.Tail(); a; a = binder->m_actionQueue.Prev(a)) {
            if (a->code == s_bindCode) {
                effect->owner = a;
                a->effects.LinkTail(effect);
                break;
            }
        }
    }
    return effect;
}

// A bound effect at the head holds back everything behind it, so changes show in the order they
// were reported. Returning there also leaves the bars alone, so a loss does not show before its
// blow lands.
void CViewChar::EffectFlush() {
    while (EffectChar* effect = m_effects.Head()) {
        if (effect->owner)
            return;
        m_effects.UnlinkNode(effect);
        ApplyEffect(effect);
        AvEffectFree(effect);
    }
    if (!m_data)
        return;
    // With no effects outstanding the presented copy may follow the record, which also brings in
    // regeneration. A dead record's bars are not copied.
    for (uint32_t stat = 0; stat < AV_CHAR_STATS; ++stat) {
        AvCharStatRecord shown;
        CharDataGetStat(m_data, stat, &shown);
        if (!(m_data->status & AV_CHAR_STATUS_DEAD))
            m_dataVisible.stats[stat].valueB = shown.fraction;
    }
}

// Ignores owners: effects bound to other actions are applied too if they stand before last, which
// preserves the order. last must be in this list, else the whole list is applied; null is fine for
// an empty list.
void CViewChar::ApplyUpTo(EffectChar* last) {
    while (EffectChar* effect = m_effects.Head()) {
        // Compared before the effect is freed.
        const bool done = effect == last;
        m_effects.UnlinkNode(effect);
        ApplyEffect(effect);
        AvEffectFree(effect);
        if (done)
            return;
    }
}

// Lets go the actions a trigger held: each leaves both lists, has its effects applied on their
// targets and is freed. perCode is set for trigger 6 only and adds what the code itself calls for,
// such as launching a projectile.
void CViewChar::ReleaseParked(CTrigger* trigger, bool perCode) {
    bool any = false;
    while (ActionChar* action = trigger->actions.Head()) {
        any = true;
        trigger->actions.UnlinkNode(action);
        m_actionSidelineQueue.UnlinkNode(action);
        if (perCode) {
            if (action->code == 0) {
                LinkObjectRemove(0, 0);
            } else if (action->code == 11) {
                LaunchProjectile(action);
                // The flight's trigger carries the projectile id that action 12 looks for. A time
                // that is zero, negative or not finite becomes 0, so a bad value cannot leave the
                // waiting action stuck.
                TriggerCreate(action->seconds > 0.0f && std::isfinite(action->seconds) ? action->seconds : 0.0f, 14,
                              action->args[0], action->args[2]);
            } else if (action->code == 17) {
                PostValue(UI_MSG_AV_CHAR_SKILL_DONE, m_agentId, 0);
            } else if (action->code == 22) {
                PostValue(UI_MSG_AV_CHAR_SKILL_DONE, m_agentId, m_runningSkill);
            }
        }
        // Must come before the free: the effects reach the attacker through their owner, which is
        // this action.
        AvCharFlushAction(action);
        FreeAction(action);
    }
    // After the strike of trigger 6 the running skill and the streak are kept while a trigger 7 is
    // pending, since the second blow still belongs to the same attack. An empty trigger changes
    // nothing.
    if (any && (!perCode || !TriggerFind(7))) {
        m_runningSkill = 0;
        m_attackStreak = 0;
    }
}

// Receives the view's fired triggers. The fired one is still in the list here, so the search for
// others of its type has to leave it out.
void CViewChar::OnAgentEvent(CTrigger* trigger) {
    const uint32_t type = trigger->type;
    bool other = false;
    for (CTrigger* t = m_triggerList.Head(); t && !other; t = m_triggerList.Next(t))
        other = t != trigger && t->type == type;
    // Cleared before the switch, so that a handler that creates a new trigger of the same type
    // sets the bits again for good.
    if (!other)
        m_state &= ~TriggerTypeGet(type).mask;
    switch (type) {
        case 1:
            CombatStanceLeave(true);
            break;
        case 3:
            OnAnimationEnd(uint32_t(trigger->data));
            break;
        case 9:
            OnAmbientIdle();
            break;
        case 10:
            Footstep(uint32_t(trigger->data));
            break;
        // The data packs two bytes: 0x030C means animation 12 with streak class 3. The value holds
        // the sequence index.
        case 4: {
            SetAnimation(uint32_t(trigger->data & 0xFF), m_windUpSequence, int32_t(uint32_t(trigger->value)),
                         std::numeric_limits<float>::infinity());
            // The swing after the wind-up trails its weapon until the strike.
            const uint32_t streak = uint32_t(trigger->data >> 8 & 0xFF);
            // The streak lasts for the time left until trigger 6. Without a streak class, a
            // visible model or a pending strike none is drawn.
            if (CTrigger* strike = streak && m_opacity ? TriggerFind(6) : nullptr)
                StartStreak(streak, strike->fireTime - Now());
            break;
        }
        case 2:
            LinkHeldModel(0, kFileDrawnArrow);
            break;
        case 5:
            OnSkillEnd(trigger->data, trigger->value);
            break;
        case 21:
            OnLinkObjectFaded(uint32_t(trigger->data), uint32_t(trigger->value));
            break;
        // The seconds arrive as the bits of a float in the trigger's data.
        case 19:
            PlayAnimationTimed(58, std::bit_cast<float>(uint32_t(trigger->data)));
            break;
        case 6:
            m_state &= ~AV_CHAR_BLOCKED;
            ReleaseParked(trigger, true);
            break;
        case 7:
            // A second blow lands on the target the first one damaged.
            if (CViewChar* target = trigger->data ? AvCharView(uint32_t(trigger->data)) : nullptr)
                HitReaction(target, kHitNoFlinch);
            m_state &= ~AV_CHAR_BLOCKED;
            ReleaseParked(trigger, false);
            break;
        // The moment of contact. The sound and spark play now if the view's flag asks for them;
        // the parked actions then move on to trigger 6, and their effects are applied when that
        // one fires.
        case 8: {
            if (m_flags & AV_FLAG_MODEL_HITS) {
                EffectChar* damage = nullptr;
                bool ends = false;
                // All parked actions are searched, and the last damage found stands for the whole
                // blow. A death or knock-down among the effects marks it, whatever their order.
                for (ActionChar* a = trigger->actions.Head(); a; a = trigger->actions.Next(a)) {
                    for (EffectChar* e = a->effects.Head(); e; e = a->effects.Next(e)) {
                        if (e->code == EFFECT_DAMAGE)
                            damage = e;
                        ends = ends || IsDamageEnd(e);
                    }
                }
                if (damage) {
                    if (ends)
                        damage->flags |= kMarkKnockOut;
                    if (CViewChar* target = AvCharView(damage->agentId); target && damage->agentId)
                        HitReaction(target, damage->words[3] | damage->flags);
                    // Tells the second blow whom to hit: trigger 7 reads this id and does nothing
                    // with 0.
                    if (CTrigger* land = TriggerFind(7)) {
                        land->data = damage->agentId;
                        land->value = 0;
                    }
                    damage->flags |= kMarkReacted;
                }
            }
            CTrigger* release = TriggerFind(6);
            if (!release)
                release = TriggerCreate(0.0f, 6, 0, 0);
            // Only the holding trigger changes. The actions stay in the sideline queue, from which
            // ReleaseParked takes them later.
            while (ActionChar* a = trigger->actions.Head()) {
                trigger->actions.UnlinkNode(a);
                release->actions.LinkTail(a);
            }
            break;
        }
        case 13:
            m_state2 &= ~AV_CHAR_HIT_FLASH;
            AvCharModelEffect(m_model, kEffectHitFlash, false);
            break;
        case 14:
            ReleaseParked(trigger, false);
            break;
        case kTriggerPickUp:
            AvItemCompletePickups(m_agentId);
            break;
        default:  // presentation triggers: animations, links, sounds, footsteps
            break;
    }
}

// Applies all effects first, bound or not, so the presented state is up to date before the actions
// are rushed through.
void CViewChar::FlushPending() {
    ApplyUpTo(m_effects.Tail());
    CompletePending();
}

// Brings the character to rest: each pass empties the trigger list, lifts the block and processes
// the queue, which may park actions and create triggers again. It normally ends with all three
// lists empty; after the pass limit it returns early and the rest waits for another call.
void CViewChar::CompletePending() {
    for (uint32_t loop = 0;; ++loop) {
        if (!m_triggerList.Head() && !m_actionQueue.Head())
            break;
        // Every pass completes at least one parked step; a flood is finished next frame.
        if (loop >= kMaxFlushPasses) {
            LogMsgAnsi(LOG_TYPE_ERROR, "FlushPending of agent %d stopped after %d passes", int(m_agentId),
                       int(kMaxFlushPasses));
            return;
        }
        for (uint32_t guard = 0; guard < kMaxRun; ++guard) {
            // Starts again from the head each time, since firing or cancelling changes the list.
            // Triggers already being delivered are skipped.
            CTrigger* t = m_triggerList.Head();
            while (t && t->firing)
                t = m_triggerList.Next(t);
            if (!t)
                break;
            if (TriggerTypeGet(t->type).fireOnFlush & 1)
                AvTriggerFire(t);
            else
                AvTriggerCancel(t);
        }
        m_state &= ~AV_CHAR_BLOCKED;
        ActionProcess();
    }
    // Actions whose triggers were cancelled rather than fired still sit here. Freeing them through
    // FreeAction also lets the callbacks behind them run.
    while (ActionChar* action = m_actionSidelineQueue.Head())
        FreeAction(action);
    while (CTrigger* trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
    ASSERTMSG(!m_actionQueue.Head(), "!m_actionQueue.Head()");
    ASSERTMSG(!m_actionSidelineQueue.Head(), "!m_actionSidelineQueue.Head()");
    ASSERTMSG(!m_triggerList.Head(), "!m_triggerList.Head()");
}

// Shows a health change to the players it concerns and moves the presented bar. fraction is the
// reported amount and gives the number, while change is what the record answered and gives the
// bar.
void CViewChar::ShowDamage(uint32_t source, float fraction, float change, uint32_t value, uint32_t kind) {
    const uint32_t own = AvGetCharQueries().ownAgent();
    const bool observing = AvQueryIsObserver();
    const bool observed = observing && m_agentId == ManagerGetViewAgent();
    if (m_agentId == own || observed || (source && source == own)) {
        // The fraction is turned into points of the presented maximum: -0.125 of 480 shows as -60.
        const int32_t n = MathTruncSaturate<int32_t>(
            std::nearbyint(double(fraction) * double(m_dataVisible.stats[AV_CHAR_STAT_HEALTH].maximum)));
        const uint32_t colour = (kind & 0x2)  ? 0xFF00FFFF
                                : observed    ? 0xFFFF8080
                                : m_allegiance == 3 ? 0xFFFFFF00
                                                    : 0xFFFF8080;
        // A result of zero counts as a gain only if the caller marked it as one with 0x2;
        // otherwise it is treated as a loss.
        const bool gain = n > 0 || (n == 0 && (kind & 0x2));
        if ((observing || colour == 0xFFFF8080) && !gain) {
            AvUiCharLoss ui{-n, value};
            FrameBroadcast(UI_MSG_AV_CHAR_LOSS, &ui, nullptr);
        }
        if (m_opacity != 0) {
            // A value in the range of the skill ids names the skill beside the number; 0 or
            // anything beyond shows the number alone.
            if (value && value < CONST_SKILLS)
                PostSkillText(value, n, source, 0);
            else
                PostNumber(n, source, 0);
        } else if (!observing && colour == 0xFFFF8080) {
            AvUiCharValue ui{0xFFFF8080, 1};
            FrameBroadcast(UI_MSG_AV_CHAR_UNSEEN_LOSS, &ui, nullptr);
        }
    }
    if (!(m_dataVisible.status & AV_CHAR_STATUS_DEAD))
        CharStatClampedAdd(&m_dataVisible.stats[AV_CHAR_STAT_HEALTH].valueB, change);
}

// Presents one effect that its caller has already unlinked and will free. The record was written
// when the effect was created, so only the presented copy, the view and the windows change here.
void CViewChar::ApplyEffect(EffectChar* e) {
    CCharData& d = m_dataVisible;
    switch (e->code) {
        case EFFECT_KNOCK_DOWN:
            KnockDown(e->values[0]);
            break;
        case EFFECT_AURA:
        case 9:
        case 10:
            break;  // link objects, ghosts and poses are presented by the attachments
        case EFFECT_PULSE: {
            AvUiCharPulse ui{16.0f, 0.25f};
            FrameBroadcast(UI_MSG_AV_CHAR_PULSE, &ui, nullptr);
            break;
        }
        case EFFECT_DAMAGE: {
            // Flag 0x2 keeps the number and the bar out; the flash, the stance and the reaction
            // below still happen.
            if (!(e->words[3] & 0x2))
                ShowDamage(e->words[0], e->values[0], e->values[1], e->words[2], e->words[3] & 0x1);
            // A flash already running is not started again, so several blows within 0.15 seconds
            // share one flash and one trigger.
            if (ManagerIsShown() && !(m_state2 & AV_CHAR_HIT_FLASH)) {
                m_state2 |= AV_CHAR_HIT_FLASH;
                AvCharModelEffect(m_model, kEffectHitFlash, true);
                TriggerCreate(0.15f, 13, 0, 0);
            }
            CombatStanceEnter();
            // The harder the blow, the likelier the struck one cries out.
            if (const float amount = e->values[0]; amount != 0.0f && RandFloat() < -2.0f * amount)
                AvSoundPlayModelEvent(m_model, amount > -0.25f ? 2 : amount > -0.5f ? 3 : 4,
                                      {m_pos[0], m_pos[1], m_pos[2]}, m_agentId == ManagerGetViewAgent());
            if (e->owner && e->owner->agentId) {
                if (CViewChar* attacker = AvCharView(e->owner->agentId)) {
                    attacker->CombatStanceEnter();
                    // The fight music follows fights between the party's side and the rest.
                    if (((attacker->m_state2 ^ m_state2) & AV_CHAR_COUNTED) != 0)
                        AvMusicNoteFight();
                    // Skipped if trigger 8 has already played the reaction, and for the template.
                    // The blow of an action 22 keeps its spark but makes no impact sound.
                    if (m_agentId && !(e->flags & kMarkReacted)) {
                        const uint32_t quiet = e->owner->code == 22 ? kHitQuiet : 0;
                        attacker->HitReaction(this, e->words[3] | e->flags | quiet);
                    }
                }
            }
            break;
        }
        case EFFECT_MARKER:
            m_marker = uint8_t(e->words[0]);
            PostValue(UI_MSG_AV_CHAR_MARKER, m_agentId, e->words[0]);
            break;
        case EFFECT_FLOAT_NUMBER:
            PostText(0, TextEncode(1149, TEXT_PARAM_NUM1, e->words[0], TEXT_PARAM_END), 0xFF00FF00, 0, 0);
            break;
        case EFFECT_FLOAT_KIND: {
            static constexpr uint32_t kColours[4] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};
            const uint32_t kind = e->words[0];
            PostText(0, TextEncode(1150, TEXT_PARAM_NUM1, e->words[1], TEXT_PARAM_END),
                     kind < 4 ? kColours[kind] : 0xFFFFFFFF, 0, 0);
            break;
        }
        case EFFECT_LEVEL_UP:
            d.level = uint8_t(e->words[0]);
            PostValue(UI_MSG_AV_CHAR_LEVEL, m_agentId, e->words[0]);
            break;
        case EFFECT_HIT: {
            CombatStanceEnter();
            if (CViewChar* source = e->words[0] ? AvCharView(e->words[0]) : nullptr) {
                source->CombatStanceEnter();
                const uint32_t viewAgent = ManagerGetViewAgent();
                AvSoundPlayScriptedHit(source->m_soundClass, GetItemSoundFlags(kHitTargetSlots[RandNext() & 7]),
                                       e->words[1], {m_pos[0], m_pos[1], m_pos[2]},
                                       m_agentId == viewAgent || source->m_agentId == viewAgent);
                if (e->words[1] == 0)
                    source->SparkGhost(this, 0);
            }
            static constexpr uint32_t kTexts[6] = {471, 473, 475, 476, 478, 480};
            // Only the player whose character caused the hit reads the text; kinds beyond the
            // table share its last entry.
            if (e->words[0] && e->words[0] == AvGetCharQueries().ownAgent())
                PostEffectText(TextEncodeId(e->words[1] < 6 ? kTexts[e->words[1]] : 480), 0xFFFFFF00, 0, 0);
            break;
        }
        case EFFECT_ALLEGIANCE:
            EffectAllegiance(e->words[0]);
            ManagerApplyHighlights(this);
            break;
        case EFFECT_STAT_CHANGE: {
            const uint32_t stat = e->words[1];
            // With flag 0x1 nothing is shown now. The record has already changed, and the bar
            // follows when EffectFlush finds the list empty.
            if (e->words[3] & 0x1)
                break;
            if (stat == AV_CHAR_STAT_HEALTH) {
                ShowDamage(e->words[0], e->values[0], e->values[1], e->words[2], e->values[0] > 0.0f ? 2 : 0);
                if (e->values[0] < 0.0f) {
                    CombatStanceEnter();
                    m_state2 |= AV_CHAR_HIT_FLASH;
                }
            } else {
                CharStatClampedAdd(&d.stats[AV_CHAR_STAT_ENERGY].valueB, e->values[1]);
            }
            break;
        }
        case EFFECT_STAT_SET:
            d.stats[e->words[0]].valueA = e->values[0];
            d.stats[e->words[0]].rateA = e->values[1];
            break;
        case EFFECT_FLOAT_VALUE:
            PostNumber(int32_t(e->words[1]), 0, e->words[0]);
            break;
        // In map mode 0 the bar is also filled, the same condition that EffectStatMax passes on
        // for the record.
        case EFFECT_STAT_MAX:
            d.stats[e->words[0]].maximum = e->words[1];
            if (AvQueryMapMode() == 0)
                d.stats[e->words[0]].valueB = 1.0f;
            break;
        case EFFECT_STAT_RATE:
            d.stats[e->words[0]].rateB = e->values[0];
            break;
        case EFFECT_ENERGY:
            CharStatClampedAdd(&d.stats[AV_CHAR_STAT_ENERGY].valueB, e->values[0]);
            break;
        case EFFECT_STATUS:
        case EFFECT_STATUS_QUIET:
            ApplyStatus(e->words[0]);
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'effect->code'");
    }
}

// The effect creators write the record at once; the effect brings the change to the
// presented copy in its turn.

void CViewChar::EffectAura(uint32_t aura, uint32_t on) {
    // Writes nothing to the record: it only queues an effect, for which ApplyEffect does nothing.
    EffectChar* e = EffectCreate(EFFECT_AURA);
    e->words[0] = aura;
    e->words[1] = on;
}

void CViewChar::EffectPulse() {
    EffectCreate(EFFECT_PULSE);
}

// The checked loss is kept for the number and the record's answer for the bar. With flag 0x2 the
// record is not touched and the bar's change is 0.
void CViewChar::EffectDamage(uint32_t source, float amount, uint32_t value, uint32_t flags) {
    const float taken = AvCharCheckedDamage(m_agentId, amount);
    EffectChar* e = EffectCreate(EFFECT_DAMAGE);
    e->words[0] = source;
    e->values[0] = taken;
    e->values[1] = (flags & 0x2) ? 0.0f : CharDataStatChange(m_data, AV_CHAR_STAT_HEALTH, taken);
    e->words[2] = value;
    e->words[3] = flags;
}

// A marker effect still waiting is dropped first, so an outdated value cannot appear after the new
// one. Since each call does this, at most one is ever queued. A value of 0 removes the marker at
// once instead of in its turn.
void CViewChar::EffectMarker(uint32_t value) {
    for (EffectChar* e = m_effects.Head(); e; e = m_effects.Next(e)) {
        if (e->code == EFFECT_MARKER) {
            AvEffectFree(e);
            break;
        }
    }
    if (!value) {
        m_marker = 0;
        PostValue(UI_MSG_AV_CHAR_MARKER, m_agentId, 0);
        return;
    }
    EffectCreate(EFFECT_MARKER)->words[0] = value;
}

void CViewChar::EffectFloatNumber(uint32_t n) {
    EffectCreate(EFFECT_FLOAT_NUMBER)->words[0] = n;
}

void CViewChar::EffectFloatKind(uint32_t kind, uint32_t n) {
    EffectChar* e = EffectCreate(EFFECT_FLOAT_KIND);
    e->words[0] = kind;
    e->words[1] = n;
}

void CViewChar::EffectLevelUp(uint32_t level) {
    m_data->level = uint8_t(level);
    EffectCreate(EFFECT_LEVEL_UP)->words[0] = level;
}

void CViewChar::EffectHit(uint32_t source, uint32_t kind) {
    EffectChar* e = EffectCreate(EFFECT_HIT);
    e->words[0] = source;
    e->words[1] = kind;
}

void CViewChar::EffectStatChange(uint32_t source, uint32_t stat, float amount, uint32_t value, uint32_t flags) {
    EffectChar* e = EffectCreate(EFFECT_STAT_CHANGE);
    e->words[0] = source;
    e->words[1] = stat;
    e->values[0] = amount;
    e->values[1] = CharDataStatChange(m_data, stat, amount);
    e->words[2] = value;
    e->words[3] = flags;
}

// The stat indexes the record's array directly here and in ApplyEffect, so it must be below
// AV_CHAR_STATS.
void CViewChar::EffectStatSet(uint32_t stat, float value, float rate) {
    m_data->stats[stat].valueA = value;
    m_data->stats[stat].rateA = rate;
    EffectChar* e = EffectCreate(EFFECT_STAT_SET);
    e->words[0] = stat;
    e->values[0] = value;
    e->values[1] = rate;
}

void CViewChar::EffectFloatValue(uint32_t kind, uint32_t value) {
    EffectChar* e = EffectCreate(EFFECT_FLOAT_VALUE);
    e->words[0] = kind;
    e->words[1] = value;
}

void CViewChar::EffectStatMax(uint32_t stat, uint32_t maximum) {
    CharDataSetStatMax(m_data, stat, maximum, AvQueryMapMode() == 0);
    EffectChar* e = EffectCreate(EFFECT_STAT_MAX);
    e->words[0] = stat;
    e->words[1] = maximum;
}

void CViewChar::EffectStatRate(uint32_t stat, float rate) {
    m_data->stats[stat].rateB = rate;
    EffectChar* e = EffectCreate(EFFECT_STAT_RATE);
    e->words[0] = stat;
    e->values[0] = rate;
}

// Stores the change the record answered, not the amount asked for, because no number is shown and
// only the bar needs it.
void CViewChar::EffectEnergyChange(float amount) {
    EffectChar* e = EffectCreate(EFFECT_ENERGY);
    e->words[0] = AV_CHAR_STAT_ENERGY;
    e->values[0] = CharDataStatChange(m_data, AV_CHAR_STAT_ENERGY, amount);
}

// The status bits are announced here, when reported, unless quiet; what the character shows
// changes only when the effect is applied.
void CViewChar::EffectStatus(uint32_t status, bool quiet) {
    CharDataSetStatus(m_data, m_agentId, status, !quiet, true);
    EffectCreate(quiet ? EFFECT_STATUS_QUIET : EFFECT_STATUS)->words[0] = status;
}

// The record has no field for this, so the whole knock-down happens when the effect is applied.
void CViewChar::EffectKnockDown(float seconds) {
    EffectCreate(EFFECT_KNOCK_DOWN)->values[0] = seconds;
}

}  // namespace IAgentView

// ---- Module ----

void AvCharFlushAction(IAgentView::ActionChar* action) {
    // Each effect is applied in its target's own list together with everything queued before it.
    // If a target holds an unbound A, then B of this action and C of another, A and B are applied
    // and the flush after them stops at C.
    while (IAgentView::EffectChar* effect = action->effects.Head()) {
        IAgentView::CViewChar* view = AvCharView(effect->agentId);
        // The target's view may be gone while the action was parked; the effect is then dropped.
        // The loop relies on the free taking it out of the action's list.
        if (!view) {
            AvEffectFree(effect);
            continue;
        }
        IAgentView::EffectChar* damage = nullptr;
        bool ends = false;
        // Looks only as far as the effect about to be applied, so a death reported later in the
        // list does not mark this blow.
        for (IAgentView::EffectChar* e = view->m_effects.Head(); e; e = view->m_effects.Next(e)) {
            if (e->code == EFFECT_DAMAGE)
                damage = e;
            ends = ends || IsDamageEnd(e);
            if (e == effect)
                break;
        }
        if (damage && ends)
            damage->flags |= kMarkKnockOut;
        view->ApplyUpTo(effect);
        // Unbound effects that were only waiting behind this one can be shown now.
        view->EffectFlush();
    }
}

// Builds the template before anything can ask for agent 0, and starts with no binding and no
// duration override. It must not run twice without a shutdown between.
void AvCharInit() {
    ASSERTMSG(!s_template, "!s_template");
    AvCharHealthBarInit();
    s_template = new IAgentView::CViewChar(0, AV_TYPE_CHAR, 0, 0, 0);
    s_bindCode = s_bindAgent = 0;
    s_alternate = false;
    s_nextSkillDuration = std::numeric_limits<float>::infinity();
}

void AvCharShutdown() {
    // The dance partners' ghosts are gone already; the views that go must not touch them.
    AvCharDanceShutdown();
    // Views left behind would reset their records after the records are gone.
    std::vector<IAgentView::CView*> views;
    ManagerEnumChars(&views);
    for (IAgentView::CView* view : views)
        if (view->m_viewType == AV_TYPE_CHAR)
            ManagerRemove(view);
    // After this AvCharView(0) returns null and TemplateDeliver drops late triggers of agent 0.
    delete s_template;
    s_template = nullptr;
    AvCharHealthBarShutdown();
    AvCharPendingGhostShutdown();
    // Whatever is left is freed directly and not through FreeAction, so callbacks still waiting
    // are discarded without being run.
    while (IAgentView::ActionChar* action = s_sequence.Head())
        AvActionFree(action);
    s_bindCode = s_bindAgent = 0;
}

IAgentView::CViewChar* AvCharTemplate() {
    return s_template;
}

// Null when the agent has no view, so callers test the result. For agent 0 it is null outside the
// template's lifetime as well.
IAgentView::CViewChar* AvCharView(uint32_t agentId) {
    return agentId ? static_cast<IAgentView::CViewChar*>(ManagerFindChar(agentId)) : s_template;
}

// Looks at the oldest entry of all characters. A head 6 seconds old counts at clock 40 but not at
// clock 20, which leaves the first half minute out.
bool AvCharSequenceCongested() {
    const IAgentView::ActionChar* head = s_sequence.Head();
    return head && Age(head) > 5.0f && AvTriggerGetClock() > 30.0;
}

void AvCharUpdate(float dt) {
    CharDataRegenerate(dt);
    AvCharPendingGhostPoll();
    if (!s_template)
        return;
    // The template's effects and actions are driven from here.
    s_template->EffectFlush();
    s_template->ActionSchedule();
    if (!AvCharSequenceCongested())
        return;
    LogMsgAnsi(LOG_TYPE_ERROR, "Sequence queue congestion");
    // One stuck action holds back the callbacks of everyone, so the template and then each
    // character view complete all they have pending.
    s_template->FlushPending();
    std::vector<IAgentView::CView*> views;
    ManagerEnumChars(&views);
    for (IAgentView::CView* view : views)
        if (view->m_viewType == AV_TYPE_CHAR)
            view->FlushPending();
}

// Fires the first waiting trigger with the id and stops there; the actions parked behind it are
// released together. An id nobody waits for is ignored.
void AvCharProjectileArrived(uint32_t projectileId) {
    if (!s_template)
        return;
    for (IAgentView::CTrigger* t = s_template->m_triggerList.Head(); t; t = s_template->m_triggerList.Next(t)) {
        if (t->type == 14 && !t->firing && t->data == projectileId) {
            AvTriggerFire(t);
            return;
        }
    }
}

void AvCharSetAlternateAttack() {
    s_alternate = true;
}

uint32_t AvCharSequenceCount() {
    uint32_t count = 0;
    for (IAgentView::ActionChar* a = s_sequence.Head(); a; a = s_sequence.Next(a))
        ++count;
    return count;
}

// -0.25 passes unchanged and 0.25 is logged and becomes 0. A NaN fails the comparison as well and
// also ends as 0, so it does not reach the health values.
float AvCharCheckedDamage(uint32_t agentId, float amount) {
    if (amount <= 0.0f)
        return amount;
    LogMsgAnsi(LOG_TYPE_ERROR, "(AgentId=%d) damage of %g is a gain; taken as 0", int(agentId), double(amount));
    return 0.0f;
}
