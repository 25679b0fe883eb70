// The skill image control: one skill's icon inside a frame cell shaped and coloured by the
// skill's type, optionally greyed, with up to fifteen overlays (GmCtlSkImageEffect.h) that
// its owner switches by control messages: recharge, duration, clock, key glyph, combo and
// weapon requirements, marks and the capture animation. Every skill shown by a window is
// one of these frames. Icons come from the process's one skill icon cache (created with the
// first reference, destroyed with the last); each image holds one reference on the icon it
// shows. The control reads character and item state only to evaluate requirements.
// Policies: overlays exist only while on; a clock, sweep or recharge yields to the unusable
// shade; the idle mark shows only when nothing else does. Misuse is fatal.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"

#include <cstdint>

struct ConstSkillRec;
class GmCtlTextureCache;
struct HandleRec;
using HGrGeoset = HandleRec*;

inline constexpr uint32_t GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES = 0x1000;
inline constexpr uint32_t GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS = 0x2000;

// Control messages (data as noted).
enum : uint32_t {
    GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE = 84,        // no data
    GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL = 85,      // result: GmCtlSkImageIconModel*
    GM_CTL_SKILL_IMAGE_MSG_SET_AGENT = 86,           // the agent id itself
    GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE = 87,        // const GmCtlSkillRecharge*, null: none
    GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER = 88,  // const float* seconds (not null)
    GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_A = 89,         // the flag itself
    GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED = 90,
    GM_CTL_SKILL_IMAGE_MSG_SET_DURATION = 91,        // const GmCtlSkillTimes*, null: none
    GM_CTL_SKILL_IMAGE_MSG_SHOW_UNUSABLE = 92,
    GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_B = 93,
    GM_CTL_SKILL_IMAGE_MSG_SET_KEY_ACTION = 94,      // 0 or a key action in [128, 298)
    GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_C = 95,
    GM_CTL_SKILL_IMAGE_MSG_SHOW_SWEEP = 96,
    GM_CTL_SKILL_IMAGE_MSG_SHOW_ACTIVE = 97,
    GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK = 98,           // const GmCtlSkillTimes*, null: none
    GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_D = 99,
    GM_CTL_SKILL_IMAGE_MSG_SHOW_IDLE_MARK = 100,
    GM_CTL_SKILL_IMAGE_MSG_SET_SKILL = 101,          // the skill id itself, below 3434
};

// Children (child codes).
enum : int32_t {
    GM_CTL_SKILL_IMAGE_CHILD_MARK_A = 0,
    GM_CTL_SKILL_IMAGE_CHILD_RECHARGE = 1,
    GM_CTL_SKILL_IMAGE_CHILD_CAPTURE = 2,
    GM_CTL_SKILL_IMAGE_CHILD_DURATION = 3,
    GM_CTL_SKILL_IMAGE_CHILD_UNUSABLE = 4,
    GM_CTL_SKILL_IMAGE_CHILD_MARK_B = 5,
    GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH = 6,
    GM_CTL_SKILL_IMAGE_CHILD_PENDING = 7,
    GM_CTL_SKILL_IMAGE_CHILD_MARK_C = 8,
    GM_CTL_SKILL_IMAGE_CHILD_SWEEP = 9,
    GM_CTL_SKILL_IMAGE_CHILD_ACTIVE = 10,
    GM_CTL_SKILL_IMAGE_CHILD_IDLE = 11,
    GM_CTL_SKILL_IMAGE_CHILD_CLOCK = 12,
    GM_CTL_SKILL_IMAGE_CHILD_REQUIREMENTS = 13,
    GM_CTL_SKILL_IMAGE_CHILD_MARK_D = 14,
    GM_CTL_SKILL_IMAGE_CHILDREN = 15,
};

// Remaining of a total, in whole units (adrenaline strikes, seconds).
struct GmCtlSkillRecharge {
    uint32_t remaining;
    uint32_t total;
};
// Result of GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL: a new model (the caller's) and its rectangle.
struct GmCtlSkImageIconModel {
    HGrModel model;
    float x, y, width, height;
};

// Create parameter: none.
uintptr_t GmCtlSkImageProc(const FrameMsgHdr* hdr, void* data, void* result);

// The icon cache's holders: the first reference creates it, the last destroys it.
void GmCtlSkImageAddRef();
void GmCtlSkImageRelease();
// Loads icons ahead (count 0: nothing; otherwise fileIds must be given).
void GmCtlSkImagePreloadIcons(uint32_t count, const uint32_t* fileIds);
// Trims the cache to 100 icons.
void GmCtlSkImageTrimIcons();
// The cache while it exists, else null (tests and diagnostics).
GmCtlTextureCache* GmCtlSkImageGetIconCache();

// A material over an icon texture (the caller keeps its reference): the icon under the frame
// cells, greyed when desaturated. Needs the class statics (a skill image made before).
HGrMaterial GmCtlSkImageCreateMaterial(HGrTexture icon, bool desaturated);
// A new model of one quad over rect = {x0, y0, x1, y1} showing the texture rectangle at texPos
// of texSize, in render layer 6 (the caller's).
HGrModel GmCtlSkImageCreateQuadModel(const float rect[4], HGrMaterial material, Coord2f texPos, Coord2f texSize);

// The rules, over a skill record (null: no skill):
// the geoset (0..11) of the icon model, and the frame cell a geoset shows;
uint32_t GmCtlSkImageGetGeoset(uint32_t styles, const ConstSkillRec* skill);
uint32_t GmCtlSkImageGetGeosetCell(uint32_t geoset);
// the duration bar's colour;
uint32_t GmCtlSkImageGetBarColor(uint32_t styles, const ConstSkillRec* skill);
// the combo and weapon requirements shown, given what the game tells of the agent and target.
struct GmCtlSkRequirementState {
    bool agentSet;
    bool agentIsControlled;  // the player's own character
    bool targetValid;
    uint32_t targetAllegiance;
    uint32_t targetCombo;    // the target's combo state (1..3, 0 none)
    uint32_t targetStatus;   // the target's status bits
    bool observer;
    uint32_t weaponItemType;  // the item in equipment slot 0; 0 when the slot is empty
};
GmCtlSkillRequirements GmCtlSkImageComputeRequirements(uint32_t styles, const ConstSkillRec* skill,
                                                       const GmCtlSkRequirementState& state);

// What a skill image holds now (tests and diagnostics; fatal for a frame of another class).
struct GmCtlSkImageInfo {
    uint32_t skillId;
    uint32_t iconFileId;
    uint32_t agentId;
    bool desaturated;
    bool idleMark;
    uint32_t geoset;  // of the model last built; GM_CTL_SKILL_IMAGE_GEOSETS before any
};
inline constexpr uint32_t GM_CTL_SKILL_IMAGE_GEOSETS = 12;
GmCtlSkImageInfo GmCtlSkImageGetInfo(FrameId frameId);
