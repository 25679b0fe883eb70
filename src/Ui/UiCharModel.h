// What the interface's 3D character previews share: a counted pair of character lights in
// a light zone of their own, the rule that puts one equipment slot's item onto a composite
// (two-handed weapons empty the off hand, hidden slots stay empty), and the idle sequence
// that suits the weapon in hand. The composites, items and sequences the previews touch
// come through one table of operations, which tests replace with a recording one.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct HandleRec;
using HModel = HandleRec*;
using HGrModel = HandleRec*;
using HCompositePlayer = HandleRec*;
struct CpsSummary;

struct UiCharOps {
    // Composites.
    // flags and resolution as the composite module takes them (0 and 0 for the previews).
    HCompositePlayer (*createPlayer)(uint32_t flags, uint32_t resolution, uint32_t appearance, const Coord3f& position,
                                     HModel* model, float* scale);
    bool (*setAppearance)(HCompositePlayer composite, uint32_t appearance, float* scale);  // false: make a new one
    void (*setItem)(HCompositePlayer composite, uint32_t compositeId, uint32_t colour, uint32_t extra);
    void (*clearItems)(HCompositePlayer composite);
    void (*setPart)(HCompositePlayer composite, uint32_t slot, uint32_t item, uint32_t dye);
    void (*setControlled)(HCompositePlayer composite);
    void (*update)();  // runs the composites' pending jobs
    bool (*isItem)(uint32_t compositeId);
    uint32_t (*kind)(uint32_t compositeId);
    void (*manifestFiles)(uint32_t count, const uint32_t* ids, TArray<uint32_t>* files);
    // Items in hand.
    bool (*itemValid)(uint32_t item);
    uint32_t (*itemType)(uint32_t item);
    uint32_t (*itemFlags)(uint32_t item);
    uint32_t (*starter)(uint32_t chapter, uint32_t type, uint32_t profession, uint32_t* second);
    // Sequences of a model.
    void (*sequenceRange)(HModel model, uint32_t id, uint32_t* count, uint32_t* start);
    float (*sequenceSeconds)(HModel model, uint32_t index);
    void (*playIndex)(HModel model, uint32_t index, uint32_t flags);
    // The standing height of a model (its skeleton's bounding cylinder, scaled).
    float (*height)(HModel model);
    uint32_t (*random)();
    // Hides the composite's parts in mask and shows the others.
    void (*hideParts)(HCompositePlayer composite, uint32_t mask);
    // A new handle to the model of any composite (a player's or a monster's).
    HModel (*getModel)(HandleRec* composite);
    // The guild colours of a player composite: an emblem record (UI_CHAR_EMBLEM_WORDS
    // words) with a team colour, a team colour alone (non-zero), or the plain colours.
    void (*setEmblem)(HCompositePlayer composite, const uint32_t* emblem, uint32_t teamColour);
    void (*setTeamColour)(HCompositePlayer composite, uint32_t teamColour);
    void (*clearEmblem)(HCompositePlayer composite);
    // A monster composite from its model and geometry files.
    HandleRec* (*createMonster)(uint32_t modelFile, uint32_t geometryFile, const Coord3f& position, HModel* model,
                                float* scale);
    // The equipment summary of a player composite (null: the controlled player's).
    bool (*summary)(HCompositePlayer composite, CpsSummary* summary);
};
// The words of a guild emblem record.
inline constexpr uint32_t UI_CHAR_EMBLEM_WORDS = 7;
// The operations in use; Set with null restores the program's own.
const UiCharOps& UiCharGetOps();
void UiCharSetOps(const UiCharOps* ops);

// An item whose data flags have this takes both hands.
inline constexpr uint32_t UI_CHAR_ITEM_TWO_HANDED = 0x200000;
// UiCharModelSetSlot flags.
enum : uint32_t {
    UI_CHAR_SLOT_HIDE_HEAD = 0x1,
    UI_CHAR_SLOT_IDLE_FLAG = 0x2,
    UI_CHAR_SLOT_HIDE_7 = 0x4,
    UI_CHAR_SLOT_HIDE_8 = 0x8,
};
inline constexpr uint32_t UI_CHAR_EQUIP_SLOTS = 9;

// The first user creates the zone and its two lights; the last release frees them.
void UiCharModelLightsAcquire();
void UiCharModelLightsRelease();
// Puts the models into the character light zone.
void UiCharModelApplyLights(uint32_t count, const HGrModel* models);
// The users of the lights (tests).
uint32_t UiCharModelLightsUsers();
// Plays the idle sequence for the item in hand (0: none), flags 18 when flag is set, else 16.
void UiCharModelPlayIdle(HModel model, uint32_t item, bool flag);
// The sequence id of one letter of an idle order.
uint32_t UiCharModelIdleSequenceId(char letter);
// Applies one equipment slot of items (and dyes, may be null) to the composite.
void UiCharModelSetSlot(HCompositePlayer composite, HModel model, const uint32_t items[UI_CHAR_EQUIP_SLOTS],
                        const uint32_t* dyes, uint32_t slot, uint32_t flags);
