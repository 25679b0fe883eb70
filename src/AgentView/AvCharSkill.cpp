// Skills, custom animations, dances and class animations of the character view: a skill's
// casting animation is timed so that its end animation's impact event falls when the skill
// takes effect; attack skills go through the attack timing; emotes play by sequence id, and
// dances bring a partner ghost or a profession aura along.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "AgentView/AvChar.h"
#include "AgentView/AvCharQuery.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvSeq.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Model/ModelPreload.h"

namespace {

// Serves both as an unlimited duration for SetAnimation and, in SkillUse, as the mark for an end
// animation without an impact event.
constexpr float kForever = std::numeric_limits<float>::infinity();

// Where the skill record keeps what the views read.
constexpr uint32_t kSkillWordType = 3;
constexpr uint32_t kSkillWordFlags = 4;
constexpr uint32_t kSkillWordModels[4] = {5, 6, 7, 9};
// Holds the bits of a float, not an integer; AvCharSkillActivation converts it.
constexpr uint32_t kSkillWordActivation = 15;
constexpr uint32_t kSkillWordSequences[2] = {17, 18};
constexpr uint32_t kSkillWordEffect = 20;
constexpr uint32_t kSkillWordStreak = 22;

constexpr uint32_t kSkillTypeAttack = 14;
constexpr uint32_t kSkillTypeChant = 22;
constexpr uint32_t kSkillTypeSignet = 27;
constexpr uint32_t kSkillFlagOwnCast = 0x100;
// Doubles as an upper bound: EffectModel treats this id and those above it as no effect.
constexpr uint32_t kEffectNone = 2077;
constexpr uint32_t kEffectAttackSkill = 620;
constexpr uint32_t kEffectSignetQuick = 1587;
constexpr uint32_t kEffectSignetSlow = 1588;
constexpr uint32_t kClassSignetFlags = 0x30;
constexpr uint32_t kAnimAttackSkill = 45;
constexpr uint32_t kEventImpact = 1;

constexpr uint32_t kSeqDance = 0x43394F1D;
constexpr uint32_t kSeqDanceAlone = 0x31939CBB;
constexpr uint32_t kCustomRestart = 0x10;
constexpr uint32_t kCustomKeepDance = 0x8;
constexpr uint32_t kCustomAura = 0x4;
constexpr uint32_t kCustomPartner = 0x2;
constexpr uint32_t kCustomProfessionModel = 0x1;

// An unknown skill reads as 0 in every word, so it has no models, effect, flags or own sequences,
// and an activation of 0. The word index must lie within the record.
uint32_t SkillWord(uint32_t skillId, uint32_t word) {
    const ConstSkillRec* skill = ConstSkillTryGet(skillId);
    return skill ? skill->word[word] : 0;
}

// The model of an effect (0: none or no such effect).
uint32_t EffectModel(uint32_t effectId) {
    const ConstEffectRec* effect = effectId && effectId < kEffectNone ? ConstEffectTryGet(effectId) : nullptr;
    return effect ? effect->word[1] : 0;
}

void PreloadFile(uint32_t fileId) {
    if (!fileId)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    ModelPreload(path);
}

// The message struct lives on this stack frame, so a receiver must copy what it needs and not keep
// the pointer.
void PostSkill(uint32_t agentId, uint32_t skillId, float impact, float activation) {
    AvUiCharSkill ui{agentId, skillId, impact, activation};
    FrameBroadcast(UI_MSG_AV_CHAR_SKILL_START, &ui, nullptr);
}

// The registered dance partners by agent.
std::vector<std::pair<uint32_t, CGhost*>> s_dancers;

constexpr uint32_t ProfessionAuraModel(uint32_t profession) {
    switch (profession) {
        case 1: return 144781;
        case 2: return 144782;
        case 4: return 144779;
        case 5: return 144776;
        case 6: return 175338;
        case 7: return 175337;
        case 8: return 175343;
        case 9: return 275022;
        case 10: return 275021;
        default: return 144780;
    }
}

constexpr uint32_t ClassSequence(bool field6, uint32_t profession) {
    // Professions outside 1 to 10 share one sequence whatever field6 says. Inside the range,
    // profession 4 with field6 gives 0x352AB742, while without it 4 falls to the default
    // 0x3730E013.
    if (profession < 1 || profession > 10)
        return 0x3730E023;
    if (field6) {
        switch (profession) {
            case 3: return 0x4EF90442;
            case 4: return 0x352AB742;
            case 5: return 0x4FA342D5;
            case 6: return 0x51A96BB6;
            case 7:
            case 8: return 0x3730E015;
            case 9: return 0xD18C4B39;
            case 10: return 0xD559E6F2;
            default: return 0x3730E013;
        }
    }
    switch (profession) {
        case 1: return 0x3730E023;
        case 3: return 0x51A96BA6;
        case 5:
        case 7: return 0x352AB742;
        case 8: return 0x3730E015;
        case 9: return 0xD18C4B3A;
        case 10: return 0xD559E6F2;
        default: return 0x3730E013;
    }
}

}  // namespace

namespace IAgentView {

void CViewChar::SkillPreload(uint32_t skillId) {
    for (uint32_t word : kSkillWordModels)
        PreloadFile(SkillWord(skillId, word));
    PreloadFile(EffectModel(SkillWord(skillId, kSkillWordEffect)));
}

void CViewChar::SkillEffects(uint32_t skillId, float activation) {
    const uint32_t type = SkillWord(skillId, kSkillWordType);
    // The signet effect comes on top of the skill's own one. An activation of exactly 1.5 already
    // counts as slow.
    if (type == kSkillTypeSignet && (m_playerId || (AvQueryClassFlags(m_class) & kClassSignetFlags)))
        ShowEffect(activation < 1.5f ? kEffectSignetQuick : kEffectSignetSlow);
    ShowEffect(SkillWord(skillId, kSkillWordEffect));
    if (type == kSkillTypeAttack)
        ShowEffect(kEffectAttackSkill);
}

void CViewChar::ShowEffect(uint32_t effectId) {
    if (const uint32_t model = EffectModel(effectId))
        PendingGhostByFile(model, 0);
}

// The skill's own sequence (first, else second) when the model has it, else the set's row.
int32_t CViewChar::SkillSequence(uint32_t skillId, uint32_t row, uint32_t* code) {
    for (uint32_t word : kSkillWordSequences) {
        const uint32_t id = SkillWord(skillId, word);
        const int32_t index = id && m_model ? AvSeqFind(m_model, id, 0) : -1;
        if (index != -1) {
            *code = id;
            // The sequence id and index go out as a pair, because SetAnimation is given both.
            return index;
        }
    }
    uint32_t index = 0;
    *code = SEQ_NONE;
    return m_animSet && AnimSetGetSequence(m_animSet, m_animVariant, row, code, &index) ? int32_t(index) : -1;
}

// Starts a skill at its activation. Only attack skills get an animation here, through
// AttackTiming; for others this preloads, shows effects and posts the message with impact equal to
// activation.
void CViewChar::SkillActivate(uint32_t target, uint32_t skillId, bool alternate) {
    m_runningSkill = uint16_t(skillId);
    SkillPreload(skillId);
    const float activation = AvCharSkillActivation(skillId);
    SkillEffects(skillId, activation);
    float impact = activation;
    if (SkillWord(skillId, kSkillWordType) == kSkillTypeAttack) {
        uint32_t animation = kAnimAttackSkill, code = SEQ_NONE;
        // An alternate swing looks only at the second sequence word and a normal one only at the
        // first; unlike SkillSequence, neither tries the other before falling back to the plain
        // attack.
        const uint32_t own = SkillWord(skillId, kSkillWordSequences[alternate ? 1 : 0]);
        int32_t index = own && m_model ? AvSeqFind(m_model, own, 0) : -1;
        if (index != -1) {
            code = own;
        } else {
            // The model lacks the skill's swing: the plain attack stands in.
            animation = alternate ? 42 : 41;
            uint32_t row = 0;
            if (m_animSet && AnimSetGetSequence(m_animSet, m_animVariant, animation, &code, &row))
                index = int32_t(row);
        }
        // A skill without an activation time takes the attack interval. With interval 2.0 and
        // modifier 1, a normal swing lasts 2.0 and an alternate one 2.5; the impact below falls at
        // 1.0 for both, since 2.0 * 0.5 equals 2.5 * 0.4.
        const float duration =
            (activation > 0.0f ? activation : m_attackInterval) * m_attackModifier * (alternate ? 1.25f : 1.0f);
        // Only the low byte counts, and 0 becomes 2. The value goes to AttackTiming in any case,
        // but is stored in the member only for held kinds 5 and 28.
        uint32_t streak = SkillWord(skillId, kSkillWordStreak) & 0xFF;
        if (!streak)
            streak = 2;
        if (m_heldKind[0] == 5 || m_heldKind[0] == 28)
            m_attackStreak = uint8_t(streak);
        AttackTiming(animation, code, index, alternate, duration, streak);
        impact = duration * (alternate ? 0.4f : 0.5f);
        // No target, the character itself, or a target without a view leaves no stance to change.
        if (CViewChar* other = target && target != m_agentId ? AvCharView(target) : nullptr)
            other->CombatStanceEnter();
    }
    PostSkill(m_agentId, skillId, impact, activation);
}

// Plays a skill that takes effect after t: a waiting animation now, then the end animation started
// early enough for its impact event to land on t. Trigger 6 is set for t on every path.
void CViewChar::SkillUse(uint32_t target, uint32_t skillId, float t) {
    m_runningSkill = uint16_t(skillId);
    SkillPreload(skillId);
    SkillEffects(skillId, AvCharSkillActivation(skillId));
    // Too little time for any animation: only the trigger and the message remain.
    if (t < 0.1f) {
        TriggerCreate(t, 6, 0, 0);
        PostSkill(m_agentId, skillId, t, t);
        return;
    }
    const bool targeted = target && target != m_agentId;
    uint32_t end = 0, now = 0;
    if (SkillWord(skillId, kSkillWordFlags) & kSkillFlagOwnCast) {
        const bool chant = SkillWord(skillId, kSkillWordType) == kSkillTypeChant;
        end = chant ? 46 : 47;
        now = chant ? 38 : 39;
    } else {
        // The time left picks the end row: 0.5 gives 52 with or without a target, 1.0 gives 51
        // targeted or 50 not, 2.0 gives 49 or 48.
        end = t <= 0.667f ? 52 : t <= 1.5f ? (targeted ? 51 : 50) : (targeted ? 49 : 48);
        now = targeted ? 37 : 36;
    }
    uint32_t code = SEQ_NONE;
    const int32_t index = SkillSequence(skillId, end, &code);
    float e = m_model && index != -1 ? AvSeqGetEventTime(m_model, index, kEventImpact) : kForever;
    // Without an impact event the end animation is timed to start at t itself.
    if (!std::isfinite(e))
        e = 0.0f;
    // With t 2.0 and the event at 0.5, the end animation starts at 1.5 and hits at 2.0.
    if (t - e > 0.1f) {
        PlayAnimation(now);
        // Row in the low half, sequence code in the high half: the layout OnSkillEnd takes apart.
        // It needs a 64-bit uintptr_t.
        TriggerCreate(t - e, 5, end | uintptr_t(code) << 32, uintptr_t(uint32_t(index)));
    } else {
        const float length = m_model && index != -1 ? AvSeqGetDuration(m_model, index) : 1.0f;
        // Too late to wait, so the whole animation is rescaled: length 1.2 with its event at 0.6
        // and t 0.5 gives 1.0, which puts the event at 0.5.
        SetAnimation(end, code, index, length * t / e);
    }
    TriggerCreate(t, 6, 0, 0);
    PostSkill(m_agentId, skillId, t, t);
}

void CViewChar::OnSkillEnd(uintptr_t packed, uintptr_t index) {
    // Only the low byte of the row survives, enough for rows 46 to 52. The cast through uint32_t
    // brings back an index of -1.
    SetAnimation(uint32_t(packed & 0xFF), uint32_t(packed >> 32), int32_t(uint32_t(index)), kForever);
}

void CViewChar::PlayCustomAnimation(uint32_t sequenceId, uint32_t flags, uint32_t value) {
    if (Priority() > 32)
        return;
    const uint32_t index = (flags & kCustomRestart) ? 13 : 12;
    // Asking again for the sequence already running must not start it over, so this leaves before
    // anything is changed.
    if ((flags & kCustomRestart) && (flags & kCustomKeepDance) && sequenceId == m_sequenceId)
        return;
    // Has to come before the dance branch: it clears the ghost bit, so a fresh partner can be made
    // below. With the keep flag the bit stays set and prevents a second one.
    if (!(flags & kCustomKeepDance))
        DanceGhostRemove();
    const bool transformed = m_transformClass != 0;
    if (sequenceId == kSeqDance) {
        const uint32_t p = Profession();
        const bool partner = (flags & kCustomPartner) && (p == 7 || p == 8) && !transformed;
        const bool aura = (flags & kCustomAura) && (p == 9 || p == 10) && !transformed;
        if (partner && !(m_state2 & AV_CHAR_DANCE_GHOST)) {
            const bool field6 = m_state2 & AV_CHAR_APPEARANCE_6;
            const uint32_t model = p == 7 ? (field6 ? 193192 : 193187) : (field6 ? 193194 : 193193);
            char16_t path[FILE_ID_PATH_CHARS];
            FileMakeIdPath(model, path);
            CGhost* ghost = AvGhostCreateFromFile(path, kSeqDance, kForever, {m_pos[0], m_pos[1], m_pos[2]},
                                                  GHOST_FLAG_NO_PRELOAD);
            // A partner whose model cannot be had leaves the character dancing alone.
            if (!ghost) {
                LogMsgAnsi(LOG_TYPE_ERROR, "(AgentId=%d) dancer %u", int(m_agentId), model);
            } else {
                AvGhostSetDirection(ghost, m_dir[0], m_dir[1]);
                s_dancers.emplace_back(m_agentId, ghost);
                // Set only once the table holds the ghost, since DanceGhostRemove looks it up
                // there.
                m_state2 |= AV_CHAR_DANCE_GHOST;
            }
        }
        if (aura && !(m_state2 & AV_CHAR_DANCE_AURA)) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileMakeIdPath(p == 9 ? 272500 : 272495, path);
            // The bit follows success only, so a failed link is tried again on the next call. The
            // profession model below shares this bit, so the two do not stack.
            if (LinkObjectAdd(1, 0, path, 1.0f, 0x3))
                m_state2 |= AV_CHAR_DANCE_AURA;
        }
        // Decided by entitlement, not by what was created: profession 7 whose partner failed to
        // load still plays the paired dance, while profession 1 or a transformed character gets
        // the solo one.
        if (!partner && !aura)
            sequenceId = kSeqDanceAlone;
    } else if ((flags & kCustomProfessionModel) && !transformed && !(m_state2 & AV_CHAR_DANCE_AURA)) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(ProfessionAuraModel(Profession()), path);
        if (LinkObjectAdd(5, 0, path, 1.0f, 0x3))
            m_state2 |= AV_CHAR_DANCE_AURA;
    }
    if ((flags & kCustomRestart) && !(flags & kCustomKeepDance))
        m_sequenceRestart = true;
    const int32_t found = m_model ? AvSeqFind(m_model, sequenceId, value) : -1;
    if (found == -1)
        PlayAnimation(ChooseRest());
    else
        SetAnimation(index, sequenceId, found, kForever);
}

void CViewChar::PlayClassAnimation(uint32_t value) {
    const uint32_t sequenceId = ClassSequence(m_state2 & AV_CHAR_APPEARANCE_6, Profession());
    const int32_t found = m_model ? AvSeqFind(m_model, sequenceId, value) : -1;
    // A model without the sequence keeps its current animation, where PlayCustomAnimation would
    // fall back to a rest.
    if (found != -1)
        SetAnimation(12, sequenceId, found, kForever);
}

void CViewChar::DanceGhostRemove() {
    if (!(m_state2 & AV_CHAR_DANCE_GHOST))
        return;
    // Cleared before the lookup, so the bit goes even when the table has no entry for this agent.
    m_state2 &= ~AV_CHAR_DANCE_GHOST;
    auto it = std::find_if(s_dancers.begin(), s_dancers.end(), [this](const auto& p) { return p.first == m_agentId; });
    if (it == s_dancers.end())
        return;
    AvGhostDestroy(it->second);
    s_dancers.erase(it);
}

}  // namespace IAgentView

float AvCharSkillActivation(uint32_t skillId) {
    // Infinite, NaN and negative values become 0, which SkillActivate reads as a cue to use the
    // attack interval.
    const float t = std::bit_cast<float>(SkillWord(skillId, kSkillWordActivation));
    return std::isfinite(t) && t > 0.0f ? t : 0.0f;
}

void AvCharDanceShutdown() {
    // The ghosts went with the ghost module; only the table is left to empty.
    s_dancers.clear();
    // Characters may still carry the ghost bit after this; DanceGhostRemove then finds no entry
    // and destroys nothing.
    s_dancers.shrink_to_fit();
}
