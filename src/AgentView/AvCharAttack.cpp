// Character attacks timed to their impact: the swing is stretched, or preceded by a
// wind-up, so that its impact event falls when the server's timing says, and the triggers
// that release the parked damage and strikes are set at the same moments.
#include <bit>
#include <cmath>
#include <limits>

#include "AgentView/AvChar.h"
#include "AgentView/AvCharQuery.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvProj.h"
#include "AgentView/AvSeq.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvStreak.h"
#include "AgentView/AvUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Engine/Map/MapCore.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"

namespace {

// Stands for an event the sequence lacks. Adding a wait or multiplying by a positive scale leaves
// it infinite, so the isfinite tests at the end of AttackTiming skip its trigger.
constexpr float kNever = std::numeric_limits<float>::infinity();
constexpr uint32_t kWindUp = 35;
constexpr uint32_t kEventImpact = 1;
constexpr uint32_t kEventDraw = 19;
constexpr uint32_t kEventSecondStrike = 21;
constexpr uint32_t kKindBow = 5;
constexpr uint32_t kKindNone = 46;
constexpr uint32_t kKindTwoHeld = 32;  // trails both of its models
constexpr uint32_t kPointLaunch = 0xAFF10225;
constexpr uint32_t kPointRightHand = 0x5F19EA9B;
constexpr uint32_t kVariantBow = 4;
constexpr float kAltitudeMode = 5.0f;

}  // namespace

namespace IAgentView {

// The pair is taken or refused as a whole; after a refusal the previous values stay in force. NaN
// and infinity are refused as well as zero.
void CViewChar::SetAttackSpeed(float interval, float modifier) {
    // Both come from the server and divide an attack's timing: a zero would stop the
    // program when the next attack plays, so it is refused here.
    if (!(std::isfinite(interval) && interval != 0.0f && std::isfinite(modifier) && modifier != 0.0f)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "(AgentId=%d) attack speed %g x %g refused", int(m_agentId), double(interval),
                   double(modifier));
        return;
    }
    m_attackInterval = interval;
    m_attackModifier = modifier;
}

// Chooses between two ways to make the impact event, at e1 in the sequence, coincide with the
// impact the duration asks for. A late impact gets a wind-up first and the swing at its own speed;
// otherwise the swing starts now with its length scaled.
void CViewChar::AttackTiming(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex, bool alternate,
                             float duration, uint32_t streak) {
    float e1 = m_model && sequenceIndex != -1 ? AvSeqGetEventTime(m_model, sequenceIndex, kEventImpact) : kNever;
    if (!std::isfinite(e1))
        e1 = 0.001f;
    float draw = m_heldKind[0] == kKindBow && m_model ? AvSeqGetEventTime(m_model, sequenceIndex, kEventDraw)
                                                      : kNever;
    // PlayAttack makes an alternate attack 1.25 times as long, and 1.25 * 0.4 = 0.5, so its first
    // impact falls at the same moment as that of a plain attack.
    const float impact = duration * (alternate ? 0.4f : 0.5f);
    float second = m_model && sequenceIndex != -1 ? AvSeqGetEventTime(m_model, sequenceIndex, kEventSecondStrike)
                                                  : kNever;
    if (!std::isfinite(second) && alternate)
        second = impact + 0.3f * duration;
    // With impact 0.8 and e1 0.5 the wind-up lasts 0.3, and a draw event at 0.2 moves to 0.5.
    // Differences up to 0.05 s are left to the scaling below.
    if (impact > e1 + 0.05f) {
        PlayAnimation(kWindUp);
        const float wait = impact - e1;
        draw += wait;
        second += wait;
        // The trigger has room for two values only, so the sequence code waits in this member.
        m_windUpSequence = sequenceId;
        // The row is below 63 and fits the low 8 bits, with the streak above it: row 42 and streak
        // 10 give 2602. The cast through uint32_t passes an index of -1 as 0xFFFFFFFF, without
        // sign extension.
        TriggerCreate(wait, 4, animation | streak << 8, uintptr_t(uint32_t(sequenceIndex)));
    } else {
        // With impact 0.4 and e1 0.5 the scale is 0.8, so a swing of 1.0 s is played in 0.8 s and
        // its other events move along.
        const float scale = impact / e1;
        const float length = m_model && sequenceIndex != -1 ? AvSeqGetDuration(m_model, sequenceIndex) : 1.0f;
        SetAnimation(animation, sequenceId, sequenceIndex, length * scale);
        draw *= scale;
        second *= scale;
        if (m_opacity)
            StartStreak(streak, impact);
    }
    // Triggers 18 and 8 come shortly before trigger 6 at the impact: an impact at 0.5 sets them at
    // 0.4 and 0.45.
    TriggerCreate(impact - 0.1f, 18, 0, 0);
    TriggerCreate(impact - 0.05f, 8, 0, 0);
    TriggerCreate(impact, 6, 0, 0);
    if (std::isfinite(draw))
        TriggerCreate(draw, 2, 0, 0);
    if (std::isfinite(second)) {
        // The lead is cut at 0, so a second strike at 0.03 doesn't ask for a negative time.
        TriggerCreate(std::max(second - 0.05f, 0.0f), 18, 0, 0);
        TriggerCreate(second, 7, 0, 0);
    }
}

void CViewChar::StartStreak(uint32_t streakClass, float seconds) {
    // Written as a negated comparison so that NaN is refused along with zero and negative times.
    if (!(seconds > 0.0f) || !(m_flags & AV_FLAG_MODEL_HITS) || streakClass >= STREAK_CLASSES)
        return;
    // With this held kind the streak is drawn on the character's own model; otherwise it goes on
    // the weapon models of slot 0.
    if (m_heldKind[0] == kKindNone) {
        AvStreakCreate(streakClass, m_model, seconds, 1, 0);
        return;
    }
    const AvCharCompositeOps& ops = AvCharGetCompositeOps();
    if (!m_composite || !ops.getSlotModel)
        return;
    for (bool second : {false, true}) {
        if (second && m_heldKind[0] != kKindTwoHeld)
            break;
        if (HModel weapon = ops.getSlotModel(m_composite, 0, second)) {
            AvStreakCreate(streakClass, weapon, seconds, 1, 0);
            // getSlotModel hands out a handle that has to be closed here, once per weapon.
            HandleClose(weapon);
        }
    }
}

void CViewChar::LaunchProjectile(const ActionChar* action) {
    // The arrow drawn on the string leaves with the shot.
    LinkObjectRemove(0, 0);
    const uint32_t effectId = uint32_t(action->args[0]);
    const ConstEffectRec* effect = ConstEffectTryGet(effectId);
    // A thrown weapon flies as itself.
    uint32_t modelFile = m_heldKind[0] == 36 && effectId == 143 ? AvQueryItemModelFile(m_heldItem[0]) : 0;
    if (!modelFile)
        modelFile = effect ? effect->word[1] : 0;
    if (!modelFile)
        return;
    float start[3];
    // Prefers the launch point, but only if the animation set lists it and the model can give its
    // position; otherwise the shot starts from the right hand.
    if (!(m_animSet && AnimSetHasPoint(m_animSet, kPointLaunch) && m_model &&
          AvGetActionPoint(m_model, kPointLaunch, start)))
        GetActionPoint(kPointRightHand, start);
    const float ground = GroundZ({m_pos[0], m_pos[1], m_plane, m_altExtra}, nullptr);
    // Caps the start at ground - 1: with ground 100, a start of 103 becomes 99.
    start[2] = std::min(start[2], ground - 1.0f);
    // The target coordinates travel as the raw bits of floats in integer arguments, so they are
    // reinterpreted, not converted.
    const float x = std::bit_cast<float>(uint32_t(action->args[3]));
    const float y = std::bit_cast<float>(uint32_t(action->args[4]));
    const Coord3f from = {start[0], start[1], start[2]};
    const Coord3f to = {x, y, MapGetAltitude({x, y, m_plane, 0}, kAltitudeMode) - 24.0f};
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(modelFile, path);
    CProjectile* projectile = AvProjCreate(path, from, to, action->seconds, 0);
    // PlayAttack leaves the projectile's streak class in m_attackStreak, so it has to run before
    // the launch.
    if (projectile && m_attackStreak < STREAK_CLASSES)
        AvProjSetStreakClass(projectile, m_attackStreak);
    if (m_animVariant == kVariantBow && action->seconds > 0.25f)
        AvSoundPlayWhoosh(action->seconds, from, to, m_agentId == ManagerGetViewAgent());
}

void CViewChar::PlayAttack(uint32_t target, uint32_t value, bool alternate) {
    // The first match wins: alternate, then a nonzero value, then a character already attacking,
    // then the plain row.
    const uint32_t animation = alternate ? 42 : value ? 43 : (m_state & AV_CHAR_ATTACKING) ? 44 : 41;
    uint32_t code = SEQ_NONE, index = 0;
    const bool found = m_animSet && AnimSetGetSequence(m_animSet, m_animVariant, animation, &code, &index);
    ASSERTMSG(m_attackInterval != 0.0f, "m_attackInterval");
    ASSERTMSG(m_attackModifier != 0.0f, "m_attackModifier");
    // Modifier 0.75 and interval 1.6 give 1.2 s, or 1.5 s for an alternate attack.
    const float duration = m_attackModifier * m_attackInterval * (alternate ? 1.25f : 1.0f);
    const uint32_t weapon = m_dataVisible.status >> 16 & 0xFF;
    const uint32_t mode = m_dataVisible.status >> 24 & 0x7F;
    // strike is the streak class of the swing, and word that of a later projectile. Weapon values
    // 6 to 14 give both 13 to 21, and 15 gives 12. The held kind decides the swing only in mode 2;
    // word stays 0 if nothing sets it.
    uint32_t strike = 1, word = 0;
    if (weapon >= 6 && weapon <= 14) {
        strike = word = weapon + 7;
    } else if (weapon == 15) {
        strike = word = 12;
    } else if (mode == 2) {
        const uint32_t kind = m_heldKind[0];
        strike = kind == 27 ? 10 : kind == 36 ? 10 : kind == 35 ? 9 : kind == 15 ? 11 : 1;
        if (kind == 36)
            word = 10;
    }
    if (!word && (m_heldKind[0] == kKindBow || m_heldKind[0] == 28))
        word = 2;
    m_attackStreak = uint8_t(word);
    // Without an answering sequence the index is -1; AttackTiming then uses 0.001 as the event
    // time and still sets the impact triggers.
    AttackTiming(animation, code, found ? int32_t(index) : -1, alternate, duration, strike);
    // The target enters its stance only if it is another agent that has a view; a target of 0 is
    // ignored.
    if (CViewChar* other = target != m_agentId ? AvCharView(target) : nullptr; other && target)
        other->CombatStanceEnter();
}

}  // namespace IAgentView
