// Character views and the per-agent character records. The record holds what the server
// reports about a character and exists with or without a view, so a view made later starts
// from the current state; the view presents its own copy (m_dataVisible), brought up to
// date as its queued effects play. What characters do arrives as queued actions; their
// consequences are effects bound to the action that causes them and applied at its impact.
// Policies: interactive thread only. What the views ask the game's clients comes through
// the queries table of AvApi.h, and the composites through a table tests replace. Server
// input that would break the views' contracts (a composite scale out of range, a flood of
// actions) is logged and survived; the views' own contracts are fatal assertions.
#pragma once

#include <cstdint>

#include "AgentView/AvCharAnim.h"
#include "AgentView/AvHealthBar.h"
#include "AgentView/AvTrigger.h"
#include "AgentView/AvView.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Text/TextApi.h"

using HComposite = HandleRec*;
using HSound = HandleRec*;

enum : uint32_t {
    AV_CHAR_STAT_ENERGY = 0,
    AV_CHAR_STAT_HEALTH = 1,
    AV_CHAR_STATS = 2,
};
inline constexpr uint32_t AV_CHAR_STATUS_DEAD = 0x10;
// The status bits the windows are told about.
inline constexpr uint32_t AV_CHAR_STATUS_NOTIFY = 0x80008892;
inline constexpr uint32_t AV_CHAR_LEVEL_NONE = 255;

// Second word of the view's state flags.
enum : uint32_t {
    AV_CHAR_COMBAT = 0x1,
    AV_CHAR_HEAD_MARKER = 0x2,
    AV_CHAR_OWN = 0x4,
    AV_CHAR_DEAD = 0x8,
    AV_CHAR_POST_DESTROY = 0x10,
    AV_CHAR_DANCE_AURA = 0x40,   // a custom animation added its aura
    AV_CHAR_DANCE_GHOST = 0x80,  // a dance partner is registered
    AV_CHAR_APPEARANCE_6 = 0x200,
    AV_CHAR_TINT = 0x400,
    AV_CHAR_GLOW = 0x800,
    AV_CHAR_EMBLEM_HIDDEN = 0x1000,
    AV_CHAR_HIT_FLASH = 0x2000,
    AV_CHAR_IN_WATER = 0x4000,
    AV_CHAR_DEEP_WATER = 0x8000,
    AV_CHAR_COUNTED = 0x20000,
    AV_CHAR_POSE = 0x40000,
    AV_CHAR_VIEW_AGENT = 0x400000,
    AV_CHAR_DEATH_PENDING = 0x4000000,
};
// First word: a skill or a custom sequence animates, a sequence that does not hold its
// last frame plays, a movement animation plays, the attacking state, the queue is blocked.
inline constexpr uint32_t AV_CHAR_SKILL_ANIMATION = 0x1;
inline constexpr uint32_t AV_CHAR_CUSTOM_SEQUENCE = 0x2;  // a player's starts a music cue
inline constexpr uint32_t AV_CHAR_ONE_SHOT = 0x4;
inline constexpr uint32_t AV_CHAR_MOVING = 0x8;
inline constexpr uint32_t AV_CHAR_ATTACKING = 0x20;
inline constexpr uint32_t AV_CHAR_BLOCKED = 0x400;

#include <string>
#include <vector>

namespace IAgentView {

// A model (two for kinds 4, 5 and 7) linked to attachment points of a character's model.
struct LinkObject {
    uint32_t kind;
    uint32_t key;      // the aura id for auras
    uint32_t fading;   // 1 while its particles die out
    HModel models[2];
    uint32_t points[2];
};

// A request for an effect model, placed once its file is in memory.
struct PendingGhost {
    uint32_t owner;       // agent of the requesting view
    float duration;       // infinity: until destroyed
    uint32_t fileId;      // 0: named by a path
    std::u16string name;  // only while the request is made
    uint32_t placement;   // 0x1 link, 0x2 scale by height, 0x4 follow, 0x8 at the point
    uint32_t value;       // the ghost's sequence id or value
    uint32_t colour;
    uint32_t ghostFlags;
    uint32_t modelFlags;
    float point[3];
    uint32_t agentId;     // a second agent, 0 none
};

// Rates and values are fractions of the maximum (per second for the rates).
struct CharStat {
    float rateA;
    float rateB;
    float valueA;
    float valueB;
    uint32_t maximum;
};

struct CCharData {
    uint16_t guildId;
    uint8_t primary;
    uint8_t secondary;
    uint8_t level;  // AV_CHAR_LEVEL_NONE: not yet reported
    uint8_t teamColour;
    uint8_t unused;
    uint8_t poseVariant;
    CharStat stats[AV_CHAR_STATS];
    uint32_t status;
};

class CViewChar : public CView {
public:
    CViewChar(uint32_t agentId, uint32_t viewType, uint32_t classId, uint32_t allegiance, uint32_t playerId);
    ~CViewChar() override;
    void GetSelectStyle(int kind, SelectStyle* out) override;
    void GetText(TextInfo* name, TextInfo* title) override;
    void Update(float dt) override;
    void FlushPending() override;
    int CollectModels(int culled, float time, AvModelList* out) override;
    uint32_t TestKind(uint32_t mask, float* pickBias) override;
    void OnAgentEvent(CTrigger* trigger) override;

    // ---- Model and appearance ----
    void BuildComposite();
    // Rebuilds after a detail change with the items kept.
    void RebuildKeepingItems();
    // Whether the character counts for the party (second word AV_CHAR_COUNTED), again.
    void ResetCounted();
    // 0 (full) for the own character, in a game map or with every character at full detail.
    uint32_t WantedDetail() const;
    // A player whose wanted detail changed is rebuilt; one view looks per clock tick.
    void RefreshDetail();
    void SetGuild(uint32_t guildId);
    void SetTeamColour(uint32_t colourId);
    void SetLevel(uint32_t level);
    void SetProfessions(uint32_t primary, uint32_t secondary);
    void SetPoseVariant(uint32_t variant);
    void SetGlow(uint32_t glowId);
    void SetEquipment(uint32_t slot, uint32_t itemId);
    void Transform(uint32_t classId);
    void TransformEnd();
    // A fresh model of the character as it looks (dying copies, mannequins).
    void MakeCopyModel(HModel* model, HComposite* composite);
    uint32_t GetNameColour(bool light);
    void ApplyTint();
    // ---- Health bar ----
    void MakeHealthBar();
    void ReleaseHealthBar();
    // Lays the bar's vertices for the fraction.
    void FillHealthBar(float fraction);
    // Brings the bar up to the fraction and adds its models when it is to be seen.
    void CollectHealthBar(float fraction, AvModelList* out);

    // ---- Actions ----
    ActionChar* ActionCreate(uint32_t code);
    void ActionDamage(uint32_t code);  // 0, 17
    void ActionStrike(uint32_t code);  // 1, 18
    void ActionAttackStop();
    void ActionAttack(uint32_t code, uint32_t target, uint32_t value);  // 3, 21
    void ActionAnimation(uint32_t sequenceId, uint32_t value, uint32_t flags);
    void ActionClassAnimation(uint32_t code, uint32_t sequenceId, uint32_t value);  // 6, 7, 8
    void ActionEquip(uint32_t slot, uint32_t item);
    void ActionUnequip(uint32_t slot);
    void ActionProjectile(const float point[3], float seconds, uint32_t value, uint32_t projectileId);
    void ActionAwaitProjectile(uint32_t projectileId, uint32_t value);
    void ActionSimple(uint32_t code);  // 13 with no value, 15, 19, 22, 23
    void ActionPickUp(uint32_t value);
    void ActionSetSkillDuration(float seconds);
    void ActionSkillInstant(uint32_t target, uint32_t skill);
    void ActionProcess();
    void ActionSchedule();
    // Applies the unbound effects at the head of the list; with none left the presented
    // bars take the record's.
    void EffectFlush();
    // Applies the effects from the head up to and including last.
    void ApplyUpTo(EffectChar* last);

    // ---- Effects (each also writes the record at once) ----
    EffectChar* EffectCreate(uint32_t code);
    void EffectAura(uint32_t aura, uint32_t on);
    void EffectDamage(uint32_t source, float amount, uint32_t value, uint32_t flags);
    void EffectMarker(uint32_t value);
    void EffectFloatNumber(uint32_t n);
    void EffectFloatKind(uint32_t kind, uint32_t n);
    void EffectLevelUp(uint32_t level);
    void EffectHit(uint32_t source, uint32_t kind);
    void EffectAllegiance(uint32_t allegiance);
    void EffectStatChange(uint32_t source, uint32_t stat, float amount, uint32_t value, uint32_t flags);
    void EffectStatSet(uint32_t stat, float value, float rate);
    void EffectFloatValue(uint32_t kind, uint32_t value);
    void EffectStatMax(uint32_t stat, uint32_t maximum);
    void EffectStatRate(uint32_t stat, float rate);
    void EffectEnergyChange(float amount);
    void EffectStatus(uint32_t status, bool quiet);
    void EffectKnockDown(float seconds);
    void EffectPulse();

    // ---- Animation and movement ----
    // Index below CHAR_ANIMATIONS; the row's state bits replace the old row's; wanted is
    // the duration the sequence is stretched to (infinity: its own).
    void SetAnimation(uint32_t index, uint32_t sequenceId, int32_t sequenceIndex, float wanted);
    void PlayAnimation(uint32_t index);
    void PlayAnimationTimed(uint32_t index, float seconds);
    void PlaySequence(uint32_t sequenceId, int32_t sequenceIndex, float wanted);
    uint32_t ChooseIdle();
    // CHAR_ANIMATIONS when not moving.
    uint32_t ChooseMove();
    uint32_t ChooseRest();
    void CombatStanceEnter();
    // From the stance's own trigger, or with its trigger cancelled.
    void CombatStanceLeave(bool fromTrigger);
    void AmbientIdleArm();
    void SetFade(float target, uint32_t ms);
    void SetStatusPose(bool on);
    void PlayCinematicSequence(uint32_t sequenceId, bool looping, uint32_t occurrence);
    void EndCinematicSequence();
    uint32_t Priority() const;
    // Both non-zero and finite, else refused with a line and the old ones kept.
    void SetAttackSpeed(float interval, float modifier);
    // Plays an attack animation so that its impact event falls at the impact time, and
    // sets the triggers of the hit sound, the damage, the strike and a second strike.
    void AttackTiming(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex, bool alternate, float duration,
                      uint32_t streak);
    void PlayAttack(uint32_t target, uint32_t value, bool alternate);
    // A weapon streak of the class for the seconds on the held weapon (the body when empty
    // handed), once the models are collected; a class beyond the table draws none.
    void StartStreak(uint32_t streakClass, float seconds);
    // The parked projectile action's shot: from the launch point (or right hand) to the
    // ground at its point, with the view's streak and, for long bow shots, a whoosh.
    void LaunchProjectile(const ActionChar* action);
    // Skill activation: effects, an attack for attack skills, and the windows told.
    void SkillActivate(uint32_t target, uint32_t skillId, bool alternate);
    // Skill use taking t seconds: a casting animation whose end lands its impact at t.
    void SkillUse(uint32_t target, uint32_t skillId, float t);
    // An emote or dance by sequence id (flags 0x1 profession model, 0x2 partner, 0x4 aura,
    // 0x8 keep the dance, 0x10 restart).
    void PlayCustomAnimation(uint32_t sequenceId, uint32_t flags, uint32_t value);
    // The class's own animation by its appearance and profession.
    void PlayClassAnimation(uint32_t value);
    // ---- Attachments ----
    // Flags 0x1 reuse a live object of the kind and key, 0x2 skip the preload test; null
    // while dead or the file is not in memory.
    LinkObject* LinkObjectAdd(uint32_t kind, uint32_t key, const char16_t* name, float scale, uint32_t flags);
    // Objects whose particles still live fade and go with their type-21 trigger.
    void LinkObjectRemove(uint32_t kind, uint32_t key);
    void LinkObjectRemoveAll(bool immediate, uint32_t except);
    PendingGhost* PendingGhostCreate(const char16_t* name, uint32_t value, float duration, uint32_t placement);
    // Spawns now or waits for the file.
    void PendingGhostSubmit(PendingGhost* request);
    // A linkable request with the value as its second agent.
    void PendingGhostByName(const char16_t* name, uint32_t value);
    void PendingGhostByFile(uint32_t fileId, uint32_t value);

    // A positioned sound in the single slot, refused while the slot's sound still plays.
    void PlaySound(const char16_t* name, uint32_t flags);
    // The agent's name, with its guild's tag for players and wrapped for dead non-players;
    // the text lives until the next call.
    const void* GetNameText();
    // The gear sound flags of what the slot holds.
    uint32_t GetItemSoundFlags(uint32_t slot) const;
    // This character's blow lands on the target: its impact sound (flag 0x40000: none;
    // 0x1 the heavy mark) and a spark between the two.
    void HitReaction(CViewChar* target, uint32_t flags);
    // The spark of a kind (0 to 2) half this character's width towards the target.
    void SparkGhost(const CViewChar* target, uint32_t kind);
    // The presented primary profession, else the class's costume profession.
    uint32_t Profession() const;

    // ---- Cinematic controls ----
    // The mouth follows the sound's level while it plays (the view keeps its own handle).
    void SetLipSyncSound(HSound sound);
    void StopLipSync();
    // Deformers of the model: short plays one through once, else it holds the pose its
    // weight seeks.
    void StartDeformer(uint32_t sequenceId, uint32_t shortPlay);
    void StopDeformer(uint32_t sequenceId);
    void SetDeformerWeight(uint32_t sequenceId, float weight);

    // Stores the held items of slots 0 and 1; their kinds pick the variant and sound class.
    void SetHeldItems(uint32_t item0, uint32_t item1);
    // The status weapon kind replaces the held models; bit 0x8000 shows them stowed.
    void ApplyWeaponKind();
    void ApplyStowed();

    // A trigger of the view's; its type's state bits are set while it is pending.
    CTrigger* TriggerCreate(float delay, uint32_t type, uintptr_t a1, uintptr_t a2);
    // Cancels the type's pending triggers that hold no parked actions.
    void TriggerCancel(uint32_t type);

    // Runs callback(argument) after every queued action of every character.
    static void SequenceCall(void (*callback)(void* argument), void* argument);

    TList<ActionChar> m_actionQueue;
    TList<ActionChar> m_actionSidelineQueue;
    TList<EffectChar> m_effects;
    TList<CTrigger> m_triggerList;
    uint32_t m_class;
    uint32_t m_transformClass = 0;
    HComposite m_composite = nullptr;
    HandleRec* m_shadow = nullptr;  // HShadow while the character casts one
    HComposite m_transformModel = nullptr;
    CTextWords m_nameText;
    uint32_t m_detail = 2;
    CCharData* m_data = nullptr;
    CCharData m_dataVisible;
    uint32_t m_state = 0;   // first word: animation and queue state
    uint32_t m_state2 = 0;  // second word (AV_CHAR_*)
    uint32_t m_playerId;
    float m_baseScale = 1.0f;
    AvHealthBarVertex m_healthBar[AV_HEALTH_BAR_VERTICES] = {};
    float m_healthBarFraction = -1.0f;  // as last drawn
    bool m_healthBarHighlighted = false;  // as last drawn
    uint32_t m_healthBarColour = 0;
    HandleRec* m_healthBarSet = nullptr;        // HGrDynaset of the bar's vertices
    HandleRec* m_healthBarModels[2] = {};       // HGrModel: the bar, the second bar
    uint8_t m_marker = 0;
    uint8_t m_allegiance;
    uint8_t m_glow = 0;
    uint16_t m_runningSkill = 0;
    uint8_t m_attackStreak = 0;
    float m_tint[4] = {};
    // Animation: the row playing, its sequence and the speed it plays at.
    uint32_t m_animation = CHAR_ANIMATIONS;
    float m_animSpeed = 1.0f;
    uint32_t m_sequenceId = 0xFFFFFFFF;
    int32_t m_sequenceIndex = -1;
    float m_sequenceDuration = 1.0f;
    bool m_sequenceRestart = false;
    bool m_sequenceChanged = false;
    uint32_t m_animVariant = 0;  // weapon variant slot
    float m_attackInterval = 1.0f;
    float m_attackModifier = 1.0f;
    CAnimSet* m_animSet = nullptr;
    float m_alpha = 1.0f;
    float m_alphaTarget = 1.0f;
    float m_alphaRate = 0.0f;
    std::vector<LinkObject*> m_linkObjects;
    HSound m_soundSlot = nullptr;
    std::vector<HSound> m_soundList;  // sounds following the character
    HSound m_lipSyncSound = nullptr;
    uint32_t m_windUpSequence = 0xFFFFFFFF;  // the attack that follows the wind-up
    uint16_t m_heldItem[2] = {};
    uint8_t m_heldKind[2] = {46, 46};
    uint8_t m_soundClass = 0;

private:
    void ApplyComposite(bool keepItems);
    void FreeAction(ActionChar* action);
    void Park(ActionChar* action, uint32_t type);
    CTrigger* TriggerFind(uint32_t type);
    void ReleaseParked(CTrigger* trigger, bool perCode);
    // Fires the pending triggers up to upTo; how many fired.
    uint32_t FireAll(CTrigger* upTo);
    void RefreshMonsterGeometry();
    void SkillPreload(uint32_t skillId);
    void SkillEffects(uint32_t skillId, float activation);
    // An effect's model as a pending ghost (none: nothing).
    void ShowEffect(uint32_t effectId);
    int32_t SkillSequence(uint32_t skillId, uint32_t row, uint32_t* code);
    // The delayed end animation of a skill use (type-5 trigger).
    void OnSkillEnd(uintptr_t packed, uintptr_t index);
    void DanceGhostRemove();
    void ModelEffectOn(uint32_t id, bool on);
    void ApplyEffect(EffectChar* effect);
    void ShowDamage(uint32_t source, float fraction, float change, uint32_t value, uint32_t kind);
    void RefreshAnimSet();
    // Hands the pending sequence to the model and times its footsteps and end.
    void ApplySequence();
    // Below the surface, deep, and the view agent's water ghosts.
    void UpdateWater();
    void OnAnimationEnd(uint32_t index);
    void OnAmbientIdle();
    // After a variant change a resting character shows it at once.
    void RefreshResting();
    // A held slot of the composite and of the transformation's model.
    void SetHeldSlot(uint32_t slot, uint32_t itemId);
    void LinkHeldModel(uint32_t kind, uint32_t fileId);
    void LinkObjectFree(LinkObject* object);
    void LinkObjectFade(LinkObject* object, bool immediate);
    void OnLinkObjectFaded(uint32_t kind, uint32_t key);
    // The following sounds take the position; ended ones are let go.
    void FollowSounds();
    void StopSounds();
    // The lip-sync deformer takes the sound's level; an ended sound stops it.
    void UpdateLipSync();
    void ReleaseLipSync(uint32_t fadeMs);
    void ApplyStatus(uint32_t status);
    void DeathBegin();
    void DeathComplete();
    void Resurrect();
    // A footstep (foot 0 or 1): splash, step and gear sounds, print.
    void Footstep(uint32_t foot);
    uint32_t SurfaceUnderfoot() const;
    // Lays the print of a footstep.
    void Footprint(uint32_t foot);
    // Keeps, makes or drops the shadow and updates it; true when its silhouette pass advanced the model.
    bool UpdateShadow(float elapsed);
    void KnockDown(float seconds);
    // Completes the queues and triggers without applying the unbound effects first.
    void CompletePending();
    bool Dead() const { return m_dataVisible.status & AV_CHAR_STATUS_DEAD; }
};

}  // namespace IAgentView

// The agent's record, made on first use.
IAgentView::CCharData* CharDataGet(uint32_t agentId);
// The agent's record, or null when none was made.
IAgentView::CCharData* CharDataFind(uint32_t agentId);
// UI_MSG_AV_CHAR_PROFESSIONS.
struct AvUiCharProfessions {
    uint32_t agentId;
    uint32_t primary;
    uint32_t secondary;
};
// UI_MSG_AV_CHAR_STATUS: the notified status bits and which of them the record changed.
struct AvUiCharStatus {
    uint32_t agentId;
    uint32_t status;
    uint32_t changed;
};
// UI_MSG_AV_CHAR_LEVEL, UI_MSG_AV_CHAR_MARKER, UI_MSG_AV_CHAR_SKILL_DONE, UI_MSG_AV_CHAR_SKILL_END.
struct AvUiCharValue {
    uint32_t agentId;
    uint32_t value;
};
// UI_MSG_AV_CHAR_SKILL_START: seconds to the impact and of the activation.
struct AvUiCharSkill {
    uint32_t agentId;
    uint32_t skillId;
    float impact;
    float activation;
};
// UI_MSG_AV_CHAR_PULSE.
struct AvUiCharPulse {
    float strength;
    float seconds;
};
// UI_MSG_AV_CHAR_LOSS: a loss shown in the windows (amount negative) and its skill.
struct AvUiCharLoss {
    int32_t amount;
    uint32_t value;
};
// The stat record the API answers.
struct AvCharStatRecord {
    float fraction;
    uint32_t maximum;
    float rateB;
    float valueA;
    uint32_t status;
};

// Writes the professions into the agent's record and tells the windows.
void CharDataSetProfessions(IAgentView::CCharData* record, uint32_t agentId, uint32_t primary, uint32_t secondary);
void CharDataSetLevel(IAgentView::CCharData* record, uint32_t agentId, uint32_t level);
// First form (changed = the notified mask) or, changedOnly, only changed notified bits.
void CharDataSetStatus(IAgentView::CCharData* record, uint32_t agentId, uint32_t status, bool notify,
                       bool changedOnly);
// Stat writers; a dead record's values and rates do not move where noted in the views.
void CharDataSetStatMax(IAgentView::CCharData* record, uint32_t stat, uint32_t maximum, bool outpost);
float CharDataStatChange(IAgentView::CCharData* record, uint32_t stat, float change);
// new = old + change, at most 1, never below 0 nor below an old value already at or below 0.
float CharStatClampedAdd(float* value, float change);
// The stat record of a record (null: none).
void CharDataGetStat(const IAgentView::CCharData* record, uint32_t stat, AvCharStatRecord* out);
// The state of a record nothing was reported for.
const IAgentView::CCharData* CharDataInitial();
// Back to the initial state (the last two bytes are kept).
void CharDataReset(uint32_t agentId);
void CharDataResetRecord(IAgentView::CCharData* record);
// Every record of agent 1 and above regenerates by its rates.
void CharDataRegenerate(float dt);
// Frees every record.
void CharDataShutdown();

// The composites as the views use them; tests install a recording table.
struct AvCharCompositeOps {
    HComposite (*createPlayer)(uint32_t bodyKind, uint32_t detail, uint32_t appearance, const Coord3f& position,
                               HModel* model, float* scale);
    HComposite (*createMonsterForAgent)(uint32_t agentId, uint32_t classId, const Coord3f& position, HModel* model,
                                        float* scale);
    void (*setItem)(HComposite composite, uint32_t compositeId, uint32_t dye, uint32_t colourIndex);
    void (*setSlotItem)(HComposite composite, uint32_t slot, uint32_t itemId, uint32_t colour);
    uint32_t (*getSlotItem)(HComposite composite, uint32_t slot);
    void (*setControlledPlayer)(HComposite composite);
    void (*refreshMonsterGeometry)(HComposite composite, uint32_t agentId);
    void (*setTeamColor)(HComposite composite, uint32_t colourId);
    // A new handle to the composite's model.
    HModel (*getModel)(HComposite composite);
    void (*release)(HComposite composite);
    // Asks for the files of the items' composites; null: the composite module's manifest
    // through the downloads.
    void (*requestItemFiles)(uint32_t count, const uint32_t* itemIds, uint32_t flags) = nullptr;
    // The item class flags of what an equipment slot holds [0].
    uint32_t (*getSlotClassFlags)(HComposite composite, uint32_t slot) = nullptr;
    // A player's guild emblem (the guild's seven-word emblem record) with a team colour
    // (0: none), and taking it off [nothing].
    void (*setTabard)(HComposite composite, const uint32_t* emblem, uint32_t teamColour) = nullptr;
    void (*clearEmblem)(HComposite composite) = nullptr;
    // A new handle to the model linked for an equipment slot (second: link 1), or null [null].
    HModel (*getSlotModel)(HComposite composite, uint32_t slot, bool second) = nullptr;
    // Rebuilds the composites waiting for it (their parts and textures), once a frame before
    // the models are collected [nothing].
    void (*update)() = nullptr;
};
// Null restores the composite module's own.
void AvCharSetCompositeOps(const AvCharCompositeOps* ops);
const AvCharCompositeOps& AvCharGetCompositeOps();
void AvCharRequestItemFiles(uint32_t count, const uint32_t* itemIds, uint32_t flags);

// Statics: the template view for global actions; once per AvInitAll.
void AvCharInit();
void AvCharShutdown();
// The class's health bar material and model (made before the template view).
void AvCharHealthBarInit();
void AvCharHealthBarShutdown();
// The per-frame part of the character views outside their own updates: record
// regeneration and the global sequence's congestion check.
void AvCharUpdate(float dt);
// Whether the global sequence is congested (its head more than 5 s old after 30 s).
bool AvCharSequenceCongested();
// The template view (agent 0); null outside AvCharInit .. AvCharShutdown.
IAgentView::CViewChar* AvCharTemplate();
// A character view or, for agent 0, the template.
IAgentView::CViewChar* AvCharView(uint32_t agentId);
// The skill's activation time in seconds (0: instant or no such skill).
float AvCharSkillActivation(uint32_t skillId);
// Forgets the dance partners (their ghosts already gone).
void AvCharDanceShutdown();
// The global action of code 12 waiting for a projectile is released.
void AvCharProjectileArrived(uint32_t projectileId);
// Sets the alternate-attack flag taken by the next attack or skill activation.
void AvCharSetAlternateAttack();
// Applies the effects bound to the action, each in its own character's turn.
void AvCharFlushAction(IAgentView::ActionChar* action);
// A damage amount is a loss: a gain from the server is logged and taken as 0.
float AvCharCheckedDamage(uint32_t agentId, float amount);
// Actions in the global sequence.
uint32_t AvCharSequenceCount();

// Spawns the waiting ghost requests whose files came in (per frame); drops them all.
void AvCharPendingGhostPoll();
void AvCharPendingGhostShutdown();
uint32_t AvCharPendingGhostCount();

// The animation variant and hit sound class of the held items' kinds.
struct AvCharStance {
    uint8_t variant;
    uint8_t soundClass;
};
AvCharStance AvCharStanceOf(uint32_t kind0, uint32_t kind1, bool heldOption, uint32_t subtype);
uint32_t AvWeaponSoundClass(uint32_t subtype);

// The movement animation for a velocity v seen from facing f (CHAR_ANIMATIONS: none);
// viewFlags gives the turning in place, status the slowed bit 0x8.
uint32_t AvCharChooseMove(const float v[2], const float f[2], uint32_t viewFlags, uint32_t status, bool player,
                          bool combat);

// Switches a material effect of a model (null: nothing); the model's packed effect ids.
void AvCharModelEffect(HModel model, uint32_t id, bool on);
uint32_t AvCharModelEffectKey(HModel model);
