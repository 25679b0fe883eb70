// Character animation and movement presentation: which row of the character animation
// table a view plays and when (rest, idle, movement in eight directions, turning), the
// combat stance, status poses, death and resurrection, knock-downs, what follows the end
// of an animation, fades, and the view's per-frame update and model collection.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvCharQuery.h"
#include "AgentView/AvFootprint.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMusic.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvSeq.h"
#include "AgentView/AvShadow.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelSeq.h"

namespace {

// As a wanted length this means the sequence's natural speed: PlaySequence scales only for a
// finite length.
constexpr float kForever = std::numeric_limits<float>::infinity();
// Highest allowed ratio of a sequence's own length to the wanted one.
constexpr float kSpeedLimit = 50.0f;
// The scaled time a model may advance in one collection stays below this.
constexpr float kScaledTimeLimit = 10000.0f;
// How long the combat stance lasts after the latest call of CombatStanceEnter.
constexpr float kStanceSeconds = 4.0f;
// Classes with this flag may play a random one-off sequence as their ambient idle, and wait much
// longer between two of them.
constexpr uint32_t kClassOneOff = 0x200;
// Classes with this flag take a combat idle about one time in four even outside combat.
constexpr uint32_t kClassRestless = 0x8000;
constexpr uint32_t kPlayFlagHold = 4;
constexpr uint32_t kTriggerStance = 1;
constexpr uint32_t kTriggerAnimationEnd = 3;
constexpr uint32_t kTriggerAmbientIdle = 9;
constexpr uint32_t kTriggerFootstep = 10;
constexpr uint32_t kTriggerKnockDown = 19;
constexpr uint32_t kStatusSlowed = 0x8;
constexpr uint32_t kStatusPose = 0x1000;
constexpr uint32_t kStatusIdle1 = 0x2000;
constexpr uint32_t kStatusIdle0 = 0x4000;
constexpr uint32_t kStatusMarked = 0x200;
constexpr uint32_t kMarkedModel = 195371;
constexpr uint32_t kModelNoShadow = 0x20;
constexpr float kDeathShadowFade = 5.0f;
constexpr uint32_t kFootPoint0 = 0x0932A411, kFootPoint1 = 0x5F19F6F2;
// Footstep surfaces: in water (deep), and where the map has no kind for the ground or a prop.
constexpr uint32_t kSurfaceWater = 32, kSurfaceDeepWater = 36, kSurfaceGroundDefault = 4, kSurfacePropDefault = 12;
// Its water is only scenery: steps there sound of the ground.
constexpr uint32_t kMapWithoutWaterSteps = 677;
// Pairs a surface from SurfaceUnderfoot with the model file shown when the viewed agent steps on
// it.
struct Splash {
    uint32_t surface, modelFile;
};
constexpr Splash kSplashes[] = {{4, 9167}, {44, 51367}, {24, 74041}, {48, 153614}};
constexpr float kSplashLead = 0.06f;  // seconds of the velocity ahead
// Tested in m_state2, not in m_state.
constexpr uint32_t kPrintsOfTheFirstKind = 0x200;  // second word

// Movement rows by sector (0 ahead, counter-clockwise in steps of 45 degrees).
constexpr uint8_t kSlowed[8] = {29, 29, 29, 20, 18, 19, 29, 29};
// Sectors 3, 4 and 5 use rows 20, 18 and 19 in all five tables, so moving backwards looks the same
// at any speed.
constexpr uint8_t kSprint[8] = {30, 30, 26, 20, 18, 19, 25, 30};
constexpr uint8_t kRunCombat[8] = {21, 23, 26, 20, 18, 19, 25, 22};
constexpr uint8_t kRun[8] = {24, 28, 26, 20, 18, 19, 25, 27};
constexpr uint8_t kWalk[8] = {17, 17, 17, 20, 18, 19, 17, 17};
// Squared speeds: 150 and 315 units per second.
constexpr float kRunSpeed2 = 22500.0f;
constexpr float kSprintSpeed2 = 99225.0f;

// Water kinds: the models a character entering the water and walking in it shows.
struct WaterKind {
    // Requested once, at the moment of entering the water.
    uint32_t entryFile;
    // Stays with the agent until it leaves the water, switching between the walk and stand
    // sequences below.
    uint32_t walkFile;
};
constexpr WaterKind kWaterKinds[] = {{0x0001E0A1, 0x0001E0A2}};
// Units below the surface from which the water counts as deep.
constexpr float kDeepWater = 24.0f;
constexpr uint32_t kSeqWaterWalk = 0x58EF8DB8;
constexpr uint32_t kSeqWaterStand = 0xC45A93E0;

// Does nothing for an agent without a water effect; UpdateWater requests one just for the viewed
// agent.
void WaterEffectPlay(uint32_t agentId, uint32_t sequenceId) {
    if (CGhost* ghost = AvGhostFindWaterEffect(agentId))
        AvGhostPlaySequence(ghost, sequenceId);
}

// Indexed by the record's poseVariant less one, so variants 1 to 5 are valid.
constexpr uint32_t kPoseSequences[5] = {0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74, 0x34EEBC0B};

// CHAR_ANIMATIONS stands for no row and ranks 0.
uint32_t RowPriority(uint32_t row) {
    return row < CHAR_ANIMATIONS ? CharAnimGetRow(row).priority : 0;
}

uint32_t MoveSector(const float d[2], const float f[2]) {
    const float c = d[0] * f[0] + d[1] * f[1];
    const bool left = d[1] * f[0] - d[0] * f[1] >= 0.0f;
    if (c > 0.92388f)
        return 0;
    if (c < -0.92388f)
        return 4;
    if (c > 0.382683f)
        return left ? 7 : 1;
    if (c > -0.382683f)
        return left ? 6 : 2;
    return left ? 5 : 3;
}

}  // namespace

// Returns a table row, or CHAR_ANIMATIONS when the character neither moves nor turns. The slowed
// status outranks speed, sprinting is for players, and combat alters only a run below that.
// Velocity (200, 0) facing (1, 0) has a square of 40000, which is a run: row 24, or 21 in combat.
uint32_t AvCharChooseMove(const float v[2], const float f[2], uint32_t viewFlags, uint32_t status, bool player,
                          bool combat) {
    const float speed2 = v[0] * v[0] + v[1] * v[1];
    // Turning rows are for standing still. The exact test also keeps the division below from a
    // zero length.
    if (speed2 == 0.0f) {
        if (viewFlags & AV_FLAG_TURN_UP)
            return 31;
        if (viewFlags & AV_FLAG_TURN_DOWN)
            return 32;
        return CHAR_ANIMATIONS;
    }
    const float length = std::sqrt(speed2);
    const float d[2] = {v[0] / length, v[1] / length};
    const uint32_t sector = MoveSector(d, f);
    const uint8_t* table = (status & kStatusSlowed)                ? kSlowed
                           : player && speed2 >= kSprintSpeed2     ? kSprint
                           : speed2 >= kRunSpeed2 && combat        ? kRunCombat
                           : speed2 >= kRunSpeed2                  ? kRun
                                                                   : kWalk;
    return table[sector];
}

namespace IAgentView {

uint32_t CViewChar::Priority() const {
    return RowPriority(m_animation);
}

// Must follow a change of model or class, since the set depends on both. Without a model the set
// is null and PlayAnimationTimed falls back to no sequence.
void CViewChar::RefreshAnimSet() {
    if (m_animSet)
        AnimSetRelease(m_animSet);
    m_animSet = m_model ? AnimSetGet(m_model, AvQueryClassFlags(m_class) & kClassOneOff) : nullptr;
}

// Moves the view to a row: the bits belonging to the old row leave m_state and the new row's
// enter. The sequence itself is only noted by PlaySequence and reaches the model in ApplySequence.
void CViewChar::SetAnimation(uint32_t index, uint32_t sequenceId, int32_t sequenceIndex, float wanted) {
    ASSERTMSG(index < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    uint32_t bits = 0, removed = 0;
    AnimRowBits(m_animation, index, &bits, &removed);
    const uint32_t was = m_state;
    m_state = (m_state & ~removed) | bits;
    m_animation = index;
    // A player's dance or emote is a cue for the music while it lasts.
    if (m_playerId && ((was ^ m_state) & AV_CHAR_CUSTOM_SEQUENCE)) {
        if (m_state & AV_CHAR_CUSTOM_SEQUENCE)
            AvMusicCue(m_agentId, {m_pos[0], m_pos[1], m_pos[2]}, sequenceId);
        else
            AvMusicCancelCue(m_agentId);
    }
    PlaySequence(sequenceId, sequenceIndex, wanted);
}

// When the set has no sequence for the row, the row is entered all the same with index -1. Its
// state bits and its end trigger then work as usual, without the model changing.
void CViewChar::PlayAnimationTimed(uint32_t index, float seconds) {
    uint32_t code = SEQ_NONE, sequenceIndex = 0;
    if (m_animSet && AnimSetGetSequence(m_animSet, m_animVariant, index, &code, &sequenceIndex))
        SetAnimation(index, code, int32_t(sequenceIndex), seconds);
    else
        SetAnimation(index, SEQ_NONE, -1, seconds);
}

void CViewChar::PlayAnimation(uint32_t index) {
    PlayAnimationTimed(index, kForever);
}

// Records a request; nothing is played yet, so several calls before the next collection leave just
// the last one to be applied. A 2 second sequence wanted in 0.5 seconds gets speed 4.
void CViewChar::PlaySequence(uint32_t sequenceId, int32_t sequenceIndex, float wanted) {
    m_sequenceChanged = true;
    // Asking again for the running sequence does not restart it while AV_CHAR_ONE_SHOT is set.
    // Another index, or a row applied with the hold flag, does restart it.
    if (sequenceIndex != m_sequenceIndex || !(m_state & AV_CHAR_ONE_SHOT))
        m_sequenceRestart = true;
    // These stand when there is no sequence or no model: the row then ends after one second.
    float duration = 1.0f, speed = 1.0f;
    if (sequenceIndex != -1 && m_model) {
        duration = AvSeqGetDuration(m_model, sequenceIndex);
        if (std::isfinite(wanted))
            speed = duration / wanted;
        // Written as a negated test so that NaN fails it too. A wanted length of 0 gives an
        // infinite speed and also ends up at 1.
        if (!(speed <= kSpeedLimit)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "(AgentId=%d) Animation scale limit exceeded", int(m_agentId));
            speed = 1.0f;
        }
    }
    m_sequenceDuration = duration;
    m_animSpeed = speed;
    m_sequenceId = sequenceId;
    m_sequenceIndex = sequenceIndex;
}

// Carries out the noted request, called by CollectModels before the model is advanced. A view
// outside the table borrows the play flags of row 2.
void CViewChar::ApplySequence() {
    const uint32_t row = m_animation < CHAR_ANIMATIONS ? m_animation : 2;
    uint32_t flags = CharAnimGetRow(row).playFlags;
    if (!(m_flags & AV_FLAG_MODEL_HITS))
        flags |= 2;
    if (m_sequenceRestart && m_sequenceIndex != -1 && m_model)
        ModelPlaySequenceIndex(m_model, uint32_t(m_sequenceIndex), flags);
    if (m_sequenceChanged) {
        if (flags & kPlayFlagHold)
            m_state &= ~AV_CHAR_ONE_SHOT;
        else
            m_state |= AV_CHAR_ONE_SHOT;
        // The previous row's triggers must go before new ones are made, or they would end the new
        // row early or sound steps it does not have.
        if (m_state & TriggerTypeGet(kTriggerAnimationEnd).mask)
            TriggerCancel(kTriggerAnimationEnd);
        if (m_state & TriggerTypeGet(kTriggerFootstep).mask)
            TriggerCancel(kTriggerFootstep);
        // In map mode 1 the counted characters make footsteps; in other modes just the own one
        // does.
        const bool gameMap = AvQueryMapMode() == 1;
        const bool steps = gameMap ? (m_state2 & AV_CHAR_COUNTED) != 0 : (m_state2 & AV_CHAR_OWN) != 0;
        if (steps && m_model && m_sequenceIndex != -1) {
            for (uint32_t foot = 0; foot < 2; ++foot) {
                // Event times are in the sequence's own time, so they are divided by the speed: an
                // event at 0.4 seconds played at speed 2 fires after 0.2. A time that is not
                // finite arms no step.
                const float at = AvSeqGetEventTime(m_model, m_sequenceIndex, foot ? 6 : 2);
                if (std::isfinite(at))
                    TriggerCreate(at / m_animSpeed, kTriggerFootstep, foot, 0);
            }
        }
        // The row travels with the trigger, so the handler knows which animation ended. A 3 second
        // sequence at speed 1.5 ends after 2 seconds.
        if (m_animation < CHAR_ANIMATIONS)
            TriggerCreate(m_sequenceDuration / m_animSpeed, kTriggerAnimationEnd, m_animation, 0);
    }
    m_sequenceRestart = m_sequenceChanged = false;
}

// Ordered by rank: death, then the two status idles, then combat, then plain rest.
uint32_t CViewChar::ChooseIdle() {
    if (Dead())
        return 61;
    if (m_dataVisible.status & kStatusIdle0)
        return 0;
    if (m_dataVisible.status & kStatusIdle1)
        return 1;
    // In combat the low three random bits pick row 7 for five values in eight and row 3 for the
    // other three.
    if ((m_state2 & AV_CHAR_COMBAT) || ((AvQueryClassFlags(m_class) & kClassRestless) && (RandNext() & 3) == 3))
        return (RandNext() & 7) < 5 ? 7 : 3;
    return 2;
}

uint32_t CViewChar::ChooseMove() {
    return AvCharChooseMove(m_velocity, m_dir, m_flags, m_dataVisible.status, m_playerId != 0,
                            (m_state2 & AV_CHAR_COMBAT) != 0);
}

// What a view with nothing special to do should show: the dead pose, else movement or turning,
// else an idle.
uint32_t CViewChar::ChooseRest() {
    if (Dead())
        return 61;
    const uint32_t move = ChooseMove();
    return move != CHAR_ANIMATIONS ? move : ChooseIdle();
}

// Calling this while already in the stance just restarts its timer. The manager's alert is added
// once per stance, and CombatStanceLeave gives it back, so the two must stay paired.
void CViewChar::CombatStanceEnter() {
    if (m_state2 & AV_CHAR_COMBAT) {
        TriggerCancel(kTriggerStance);
    } else {
        if (m_state2 & AV_CHAR_COUNTED)
            ManagerAlertAdd();
        // A resting character changes at once; other rows run on and find the stance when they
        // end.
        if (m_animation == 2 || m_animation == 6)
            PlayAnimation(3);
        m_state2 |= AV_CHAR_COMBAT;
    }
    TriggerCreate(kStanceSeconds, kTriggerStance, 0, 0);
}

void CViewChar::CombatStanceLeave(bool fromTrigger) {
    if (!(m_state2 & AV_CHAR_COMBAT))
        return;
    // When the timer itself brought us here, there is nothing left to cancel.
    if (!fromTrigger)
        TriggerCancel(kTriggerStance);
    m_state2 &= ~AV_CHAR_COMBAT;
    if (m_state2 & AV_CHAR_COUNTED)
        ManagerAlertRelease();
    if (m_animation == 3 || m_animation == 7)
        PlayAnimation(2);
}

// Cancels first, so at most one ambient idle is pending. With RandFloat from 0 to 1, the wait is 5
// to 20 seconds for a player, 60 to 400 for a one-off class and 5 to 15 for the rest.
void CViewChar::AmbientIdleArm() {
    TriggerCancel(kTriggerAmbientIdle);
    if (AvQueryCinematicRunning())
        return;
    float delay;
    if (m_playerId)
        delay = 5.0f + 15.0f * RandFloat();
    else if (AvQueryClassFlags(m_class) & kClassOneOff)
        delay = 60.0f + 340.0f * RandFloat();
    else
        delay = 5.0f + 10.0f * RandFloat();
    TriggerCreate(delay, kTriggerAmbientIdle, 0, 0);
}

// Rows 4, 5 and 6 are the ambient versions of 0, 1 and 2. During a cinematic the timer is not
// armed again, so ambient idles rest until something else calls AmbientIdleArm.
void CViewChar::OnAmbientIdle() {
    if (AvQueryCinematicRunning())
        return;
    if (m_animation == 1) {
        PlayAnimation(5);
    } else if (m_animation == 0) {
        PlayAnimation(4);
    } else if (m_animation == 2) {
        const uint32_t code = (AvQueryClassFlags(m_class) & kClassOneOff) && m_animSet ? AnimSetRandomOneOff(m_animSet)
                                                                                : SEQ_NONE;
        if (code != SEQ_NONE) {
            const int32_t index = AvSeqFind(m_model, code, 0);
            ASSERTMSG(index != -1, "seqIndex != SEQ_INDEX_UNDEFINED");
            SetAnimation(12, code, index, kForever);
        } else {
            PlayAnimation(6);
        }
    }
    // Armed again even when the character was busy and nothing was played.
    AmbientIdleArm();
}

// Chooses what follows the row that ended. Looping rows replay, passing ones return to movement or
// idle, and rows not listed leave the view as it is.
void CViewChar::OnAnimationEnd(uint32_t index) {
    const auto restOrIdle = [this] {
        if (Dead())
            return 61u;
        const uint32_t move = ChooseMove();
        return move != CHAR_ANIMATIONS ? move : ChooseIdle();
    };
    switch (index) {
        case 0:
        case 1:
        case 2:
        case 57:
            PlayAnimation(index);
            break;
        case 3:
            // In combat this repeats the draw of ChooseIdle, five in eight for row 7.
            PlayAnimation((m_state2 & AV_CHAR_COMBAT) ? ((RandNext() & 7) < 5 ? 7 : 3) : ChooseIdle());
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            // Each ambient version returns to its own base row, so 7 goes back to 3.
            PlayAnimation(index - 4);
            break;
        case 8: case 9: case 10: case 11: case 14: case 15: case 16: case 33: case 34:
            PlayAnimation(restOrIdle());
            break;
        case 12:
        case 58:
        case 59:
            PlayAnimation(ChooseIdle());
            break;
        case 13: case 60:
        case 17: case 18: case 19: case 20: case 24: case 25: case 26: case 27: case 28: case 29: case 30:
            // Replays the stored sequence rather than the row, so a sequence given by code, such
            // as a looping cinematic's, is kept. The length kForever puts it back to natural
            // speed.
            PlaySequence(m_sequenceId, m_sequenceIndex, kForever);
            break;
        case 35: case 36: case 37: case 38: case 39: case 40:
            PlayAnimation(m_animation);
            break;
        case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52:
            // The stance comes first so that the choice below already sees the character in
            // combat.
            CombatStanceEnter();
            PlayAnimation(restOrIdle());
            break;
        case 55:
            PlayAnimation(ChooseRest());
            break;
        case 56:
            // Still down when nothing stronger took over: the lying pose holds until the rise.
            if (Priority() <= RowPriority(56))
                PlayAnimation(57);
            break;
        case 62:
            // Ends only because AvActionFree takes the action off the queue; an action left at the
            // head would loop forever.
            while (ActionChar* action = m_actionQueue.Head())
                AvActionFree(action);
            if (m_agentId == ManagerGetViewAgent())
                FrameBroadcast(UI_MSG_AV_CHAR_DYING_DONE, reinterpret_cast<void*>(uintptr_t{m_agentId}), nullptr);
            if (m_shadow)
                AvShadowFadeOut(m_shadow, kDeathShadowFade);
            break;
        default:
            break;
    }
}

// The target must lie in 0 to 1 for the opacity byte to hold it. The rate is signed and per
// second: going from 1 to 0 in 500 ms gives -2. Update moves m_alpha from there, while zero ms
// jumps straight to the target.
void CViewChar::SetFade(float target, uint32_t ms) {
    if (ms == 0) {
        m_alpha = m_alphaTarget = target;
        m_alphaRate = 0.0f;
    } else {
        m_alphaTarget = target;
        m_alphaRate = (target - m_alpha) / (float(ms) / 1000.0f);
    }
    SetBaseOpacity(uint8_t(m_alpha * 255.0f));
    SetKeepOpacity(m_baseOpacity < 255);
}

// Turning the pose off plays row 16 just when AV_CHAR_POSE is not set. Turning it on sets that bit
// and prefers the record's pose variant, with plain row 16 for a variant outside 1 to 5 or one the
// model lacks.
void CViewChar::SetStatusPose(bool on) {
    if (!on) {
        if (!(m_state2 & AV_CHAR_POSE))
            PlayAnimation(16);
        return;
    }
    m_state2 |= AV_CHAR_POSE;
    const uint32_t variant = m_dataVisible.poseVariant;
    const int32_t index = variant >= 1 && variant <= 5 && m_model ? AvSeqFind(m_model, kPoseSequences[variant - 1], 0)
                                                                  : -1;
    if (index == -1) {
        PlayAnimation(16);
        return;
    }
    // The row is set directly, so m_state keeps the bits of the row before it.
    m_animation = 16;
    PlaySequence(kPoseSequences[variant - 1], index, kForever);
}

// Ignored while a row ranked above 768 plays, or when the model has no such sequence.
void CViewChar::PlayCinematicSequence(uint32_t sequenceId, bool looping, uint32_t occurrence) {
    if (Priority() > 768 || !m_model)
        return;
    const int32_t index = AvSeqFind(m_model, sequenceId, occurrence);
    if (index == -1)
        return;
    SetAnimation(looping ? 60 : 59, sequenceId, index, kForever);
}

void CViewChar::EndCinematicSequence() {
    // If a stronger row has replaced the looping cinematic, that row is left to finish.
    if (m_animation != 60)
        return;
    PlayAnimation(Dead() ? 61 : ChooseRest());
}

// ---- Status, death and knock-downs ----

void CViewChar::ApplyStatus(uint32_t status) {
    // Acts on the bits that differ from the visible status. Where several of them choose an
    // animation, the last choice in this order wins, because nothing reaches the model before
    // ApplySequence.
    const uint32_t old = m_dataVisible.status;
    const uint32_t changed = old ^ status;
    if (changed & 0x4)
        AvCharModelEffect(m_model, 3, (status & 0x4) != 0);
    if (changed & AV_CHAR_STATUS_DEAD) {
        ASSERTMSG(((status & AV_CHAR_STATUS_DEAD) != 0) != Dead(),
                  "(status & CHAR_STATUS_DEAD) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD)");
        // Stored ahead of the common assignment below, so that what DeathBegin and Resurrect call
        // already sees the new status.
        m_dataVisible.status = status;
        if (status & AV_CHAR_STATUS_DEAD) {
            DeathBegin();
            // The loot the character carried falls as its death is shown.
            AvItemReleaseFromSource(m_agentId);
        } else
            Resurrect();
    }
    m_dataVisible.status = status;
    if (changed & kStatusPose) {
        if (status & kStatusPose)
            PlayAnimation(14);
        else
            SetStatusPose(false);
    }
    if (changed & kStatusIdle1)
        PlayAnimation(status & kStatusIdle1 ? 10 : 11);
    if (changed & kStatusIdle0)
        PlayAnimation(status & kStatusIdle0 ? 8 : 9);
    if (changed & 0x7FFF0000)
        ApplyWeaponKind();
    if (changed & 0x8000)
        ApplyStowed();
    if (changed & kStatusMarked) {
        if (status & kStatusMarked) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileMakeIdPath(kMarkedModel, path);
            LinkObjectAdd(6, 0, path, 1.0f, 0);
        } else {
            // The same pair, 6 and 0, that the object was added under.
            LinkObjectRemove(6, 0);
        }
    }
}

// The first half of dying: the bars are emptied and AV_CHAR_DEATH_PENDING is set. No animation
// starts here; DeathComplete sets AV_CHAR_DEAD and plays the death row.
void CViewChar::DeathBegin() {
    for (uint32_t stat : {AV_CHAR_STAT_ENERGY, AV_CHAR_STAT_HEALTH}) {
        m_dataVisible.stats[stat].valueB = 0.0f;
        m_dataVisible.stats[stat].rateB = 0.0f;
    }
    if (m_allegiance != 1)
        SelectOnViewRemoved(m_agentId, true);
    LinkObjectRemoveAll(false, 1);
    m_state2 &= ~AV_CHAR_HIT_FLASH;
    AvCharModelEffect(m_model, 8, false);
    m_state &= ~AV_CHAR_BLOCKED;
    m_state2 |= AV_CHAR_DEATH_PENDING;
}

void CViewChar::DeathComplete() {
    m_state2 &= ~AV_CHAR_DEATH_PENDING;
    m_state &= ~AV_CHAR_BLOCKED;
    // Leaving the stance may ask for row 2, so it has to come before the death row is requested
    // below.
    CombatStanceLeave(false);
    m_state2 |= AV_CHAR_DEAD;
    ManagerApplyHighlights(this);
    CompletePending();
    SetGroundAligned(true);
    PlayAnimation(62);
    OnFlagsChanged(m_flags, m_flags, 1);
}

// Clears both death bits, so it also undoes a death that was still pending. Players keep their
// equipment, while others have slots 0 and 1 read again.
void CViewChar::Resurrect() {
    if (m_dataVisible.stats[AV_CHAR_STAT_HEALTH].valueB != 0.0f)
        LogMsgAnsi(LOG_TYPE_ERROR, "(AgentId=%d) Health non-zero on resurrect", int(m_agentId));
    if (!m_playerId)
        for (uint32_t slot = 0; slot < 2; ++slot)
            SetEquipment(slot, AvQueryAgentEquipment(m_agentId, slot));
    m_state2 &= ~(AV_CHAR_DEAD | AV_CHAR_DEATH_PENDING);
    SetGroundAligned(false);
    ManagerApplyHighlights(this);
    m_healthBarColour = GetNameColour(false);
    if (m_shadow)
        AvShadowFadeOut(m_shadow, 0.0f);
    PlayAnimation(34);
    if (m_agentId == ManagerGetViewAgent())
        FrameBroadcast(UI_MSG_AV_CHAR_RESURRECTED, reinterpret_cast<void*>(uintptr_t{m_agentId}), nullptr);
    OnFlagsChanged(m_flags, m_flags, 1);
}

// The whole knock-down, fall, lying and rise, fits into the given seconds. A fall of 1.0 and a
// rise of 1.5 in 2 seconds are scaled by 0.8 to 0.8 and 1.2. In 4 seconds they keep their length
// and the lying row 57 fills the 1.5 between.
void CViewChar::KnockDown(float seconds) {
    if (Priority() > 513)
        return;
    uint32_t fallCode = SEQ_NONE, riseCode = SEQ_NONE, fallIndex = 0, riseIndex = 0;
    const bool both = m_animSet && m_model && AnimSetGetSequence(m_animSet, m_animVariant, 56, &fallCode, &fallIndex) &&
                      AnimSetGetSequence(m_animSet, m_animVariant, 58, &riseCode, &riseIndex);
    // Without both sequences there is nothing to split, so row 58 alone is stretched over the
    // time.
    if (!both) {
        PlayAnimationTimed(58, seconds);
        return;
    }
    float fall = AvSeqGetDuration(m_model, int32_t(fallIndex));
    float rise = AvSeqGetDuration(m_model, int32_t(riseIndex));
    if (fall + rise > seconds) {
        const float scale = seconds / (fall + rise);
        fall *= scale;
        rise *= scale;
    }
    // Someone already down does not fall again; the pending rise is just replaced by a later or
    // earlier one.
    if (m_animation != 56 && m_animation != 57)
        SetAnimation(56, fallCode, int32_t(fallIndex), fall);
    else
        TriggerCancel(kTriggerKnockDown);
    // Fires when the rise has to start. The rise's length travels as the float's raw bits, so the
    // receiver must cast them back the same way.
    TriggerCreate(seconds - rise, kTriggerKnockDown, std::bit_cast<uint32_t>(rise), 0);
}

// ---- Frame ----

void CViewChar::UpdateWater() {
    if (!MapGet())
        return;
    const float surface = MapGetWaterHeight();
    const bool was = m_state2 & AV_CHAR_IN_WATER;
    // Heights grow downwards, so a larger z lies under the surface.
    const bool below = m_pos[2] > surface;
    m_state2 &= ~(AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER);
    if (below)
        m_state2 |= AV_CHAR_IN_WATER;
    if (m_pos[2] > surface + kDeepWater)
        m_state2 |= AV_CHAR_DEEP_WATER;
    // Effects follow the crossing of the surface, not the state, so they are made or removed once
    // per crossing.
    if (was && !below) {
        if (CGhost* ghost = AvGhostFindWaterEffect(m_agentId))
            AvGhostDestroyAfter(ghost, 0.0f);
    } else if (!was && below && m_agentId == ManagerGetViewAgent()) {
        const WaterKind& kind = kWaterKinds[0];
        PendingGhostByFile(kind.entryFile, m_agentId);
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(kind.walkFile, path);
        // Starts in the sequence matching the present movement; WaterEffectPlay switches it later.
        PendingGhost* walk = PendingGhostCreate(path, (m_state & AV_CHAR_MOVING) ? kSeqWaterWalk : kSeqWaterStand,
                                                kForever, 0x1);
        walk->ghostFlags = GHOST_FLAG_WATER_EFFECT;
        walk->modelFlags = 10;
        walk->agentId = m_agentId;
        PendingGhostSubmit(walk);
    }
}

// Gives 0 for the own character, for all in map mode 1 and under the full detail preference, and 1
// otherwise.
uint32_t CViewChar::WantedDetail() const {
    return (m_state2 & AV_CHAR_OWN) || AvQueryMapMode() == 1 || AvQueryFullDetail() ? 0 : 1;
}

void CViewChar::RefreshDetail() {
    if (!m_playerId || !m_composite)
        return;
    // One player is rebuilt per clock tick, so a preference change spreads the rebuilds
    // over frames. Only a rebuild takes the tick: views that stay as they are never keep
    // a later one from its turn.
    static uint32_t s_lastRebuild = 0;
    const uint32_t wanted = WantedDetail();
    const uint32_t tick = ExeTimeGetTickMs();
    if (wanted == m_detail || tick == s_lastRebuild)
        return;
    s_lastRebuild = tick;
    m_detail = wanted;
    RebuildKeepingItems();
}

// The frame's order matters: sounds, actions and water come first, then movement is chosen, so it
// can still override a weaker row they started.
void CViewChar::Update(float dt) {
    CView::Update(dt);
    RefreshDetail();
    UpdateWater();
    EffectFlush();
    ActionSchedule();
    FollowSounds();
    UpdateLipSync();
    const uint32_t move = ChooseMove();
    if (move != CHAR_ANIMATIONS) {
        // A movement row replaces an equal or weaker one, so a stronger action plays to its end
        // while the character slides along.
        if (move != m_animation && RowPriority(move) >= Priority()) {
            PlayAnimation(move);
            WaterEffectPlay(m_agentId, kSeqWaterWalk);
        }
        if (m_agentId == AvGetCharQueries().ownAgent() && !ManagerIsObserving())
            AvFootprintRegisterSample(m_pos[0], m_pos[1]);
    } else if (m_state & AV_CHAR_MOVING) {
        if (m_playerId)
            AmbientIdleArm();
        PlayAnimation(ChooseIdle());
        WaterEffectPlay(m_agentId, kSeqWaterStand);
    }
    if (m_alpha != m_alphaTarget) {
        m_alpha += dt * m_alphaRate;
        // The sign of the rate tells which side is past the target. From 0.05 at -2 per second, a
        // step of 0.1 gives -0.15, which becomes the target 0. The exact value also makes the
        // comparison above end the fade.
        if ((m_alphaRate >= 0.0f && m_alpha >= m_alphaTarget) || (m_alphaRate < 0.0f && m_alpha <= m_alphaTarget))
            m_alpha = m_alphaTarget;
        SetBaseOpacity(uint8_t(m_alpha * 255.0f));
        SetKeepOpacity(m_baseOpacity < 255);
    }
    if (Dead())
        return;
    // The view's own copy of the stats runs on here; CharDataRegenerate does the same for the
    // stored records.
    for (CharStat& stat : m_dataVisible.stats) {
        if (stat.rateB != 0.0f)
            CharStatClampedAdd(&stat.valueB, stat.rateB * dt);
        if (stat.rateA != 0.0f)
            CharStatClampedAdd(&stat.valueA, stat.rateA * dt);
    }
}

// Water comes before the map's surface. A kind of 0 means none was found, and a plane other than 0
// then counts as a prop.
uint32_t CViewChar::SurfaceUnderfoot() const {
    if ((m_state2 & AV_CHAR_IN_WATER) && AvQueryMapId() != kMapWithoutWaterSteps)
        return (m_state2 & AV_CHAR_DEEP_WATER) ? kSurfaceDeepWater : kSurfaceWater;
    const uint32_t surface = MapGet() ? MapGetSurfaceKind({m_pos[0], m_pos[1], m_plane, 0}) : 0;
    if (surface)
        return surface;
    return m_plane ? kSurfacePropDefault : kSurfaceGroundDefault;
}

void CViewChar::Footstep(uint32_t foot) {
    const uint32_t surface = SurfaceUnderfoot();
    const Coord3f at{m_pos[0], m_pos[1], m_pos[2]};
    const uint32_t own = m_agentId == ManagerGetViewAgent() ? 1 : 0;
    if (own) {
        for (const Splash& splash : kSplashes) {
            if (splash.surface != surface)
                continue;
            char16_t path[FILE_ID_PATH_CHARS];
            FileMakeIdPath(splash.modelFile, path);
            // A splash plays once where the foot lands a moment from now.
            PendingGhost* request = PendingGhostCreate(path, 0, 0.0f, 0x8);
            // At 200 units per second the splash lies 12 units ahead.
            for (int i = 0; i < 3; ++i)
                request->point[i] = m_pos[i] + kSplashLead * m_velocity[i];
            PendingGhostSubmit(request);
        }
    }
    AvSoundPlayFootstep(m_model, foot, Profession(), surface / 4, at, own);
    AvSoundPlayGear(0, GetItemSoundFlags(3) | GetItemSoundFlags(2), at, own);
    Footprint(foot);
}

// The print lies at the foot's action point, or at the character's position when there is no
// model, no such point or the ground was not found. Kinds 0 and 1 are one style's two feet, 2 and
// 3 the other's.
void CViewChar::Footprint(uint32_t foot) {
    float at[3] = {m_pos[0], m_pos[1], m_pos[2]};
    if (m_model && !(m_flags & AV_FLAG_GROUND_FAILED)) {
        float point[3];
        if (AvGetActionPoint(m_model, foot ? kFootPoint1 : kFootPoint0, point))
            std::copy(point, point + 3, at);
    }
    const uint32_t kind = (m_state2 & kPrintsOfTheFirstKind) ? foot : foot + 2;
    AvFootprintAdd({m_pos[0], m_pos[1], m_plane, 0}, {at[0], at[1], at[2]}, m_dir, m_scale, kind);
}

// Needs a model. True means the shadow pass has already advanced the animation, so the caller must
// not do so again. A character that stops casting gives up its shadow, and a new one is made when
// it casts again.
bool CViewChar::UpdateShadow(float elapsed) {
    const float position[3] = {m_pos[0], m_pos[1], m_pos[2]};
    const float distance = AvCameraDistance(position);
    const float maxDistance = AvQueryShadowPreference() == 4 ? AV_SHADOW_FADE_FAR_HIGH : AV_SHADOW_FADE_FAR;
    const bool casts = !(ModelGetFileFlags(m_model) & kModelNoShadow) && distance < maxDistance &&
                       !(m_flags & AV_FLAG_GROUND_FAILED) && !(m_dataVisible.status & kStatusPose);
    if (!casts) {
        HandleCloseSafe(m_shadow);
        m_shadow = nullptr;
        return false;
    }
    const Coord3f at{m_pos[0], m_pos[1], m_pos[2]};
    if (!m_shadow)
        m_shadow = AvShadowCreate(m_model, at, m_agentId == ManagerGetViewAgent() ? 1 : 0);
    return AvShadowUpdate(m_shadow, m_model, at, m_plane, elapsed, m_animSpeed, distance);
}

// A step that is negative or NaN becomes 0, and one too long becomes the largest float below the
// limit.
int CViewChar::CollectModels(int culled, float elapsed, AvModelList* out) {
    float scaled = elapsed * m_animSpeed;
    if (!(scaled >= 0.0f && scaled < kScaledTimeLimit)) {
        // A long frame at a high speed: the model skips ahead as far as it may.
        LogMsgAnsi(LOG_TYPE_ERROR, "scale=%g elapsed=%g", double(m_animSpeed), double(elapsed));
        scaled = scaled >= kScaledTimeLimit ? std::nextafter(kScaledTimeLimit, 0.0f) : 0.0f;
    }
    // Done even for a culled view, so its end triggers are armed and its rows keep changing off
    // screen.
    if (m_sequenceRestart || m_sequenceChanged)
        ApplySequence();
    if (culled) {
        HandleCloseSafe(m_shadow);
        m_shadow = nullptr;
        // Advanced without a list to collect into, so the pose is right when the character comes
        // back into sight.
        if (m_model)
            ModelAnimate(m_model, scaled, nullptr, 0);
        return 0;
    }
    if (m_model && UpdateShadow(elapsed))
        scaled = 0.0f;  // the silhouette pass advanced the model already
    if (m_model)
        AvAnimateInto(m_model, scaled, out);
    AvCharStatRecord health;
    // Goes through the record's reader so that a dead character's bar comes out empty.
    CharDataGetStat(&m_dataVisible, AV_CHAR_STAT_HEALTH, &health);
    CollectHealthBar(health.fraction, out);
    // The first collection makes the view's models ready for their tint.
    if (!(m_flags & AV_FLAG_MODEL_HITS)) {
        m_flags |= AV_FLAG_MODEL_HITS;
        ApplyTint();
    }
    return 1;
}

}  // namespace IAgentView
