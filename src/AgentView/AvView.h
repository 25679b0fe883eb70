// The base of every agent view: one object per drawn agent that follows its agent each
// frame (turning toward its facing, standing on the ground under it), fades its model with
// the camera distance, answers ray tests for mouse picking and keeps the floating name in
// step with its display flags. Derived views (character, gadget, ground item) add the
// models and their behaviour; the manager (AvManager.h) owns every view.
// Policies: interactive thread only. A view built with agent id 0 reads nothing from the
// agent module. Models released by a view are closed by the manager one update later, never
// while the renderer may still hold them.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Services/Partition.h"

struct HandleRec;
using HModel = HandleRec*;
using HGrModel = HandleRec*;
using HMapOverlay = HandleRec*;
// The renderer models of a frame (each handle owned by the list's holder).
using AvModelList = TArray<HandleRec*>;

// View types; each doubles as the kind mask TestKind answers to.
enum : uint32_t {
    AV_TYPE_CHAR = 219,
    AV_TYPE_GADGET = 512,
    AV_TYPE_ITEM = 1024,
};

// Display flags (m_flags); higher bits belong to the derived views.
enum : uint32_t {
    AV_FLAG_GROUND_FAILED = 0x1,
    AV_FLAG_MODEL_HITS = 0x2,
    AV_FLAG_KEEP_OPACITY = 0x4,
    AV_FLAG_HOVER = 0x8,
    AV_FLAG_SELECTED = 0x10,
    AV_FLAG_NEAR = 0x20,
    AV_FLAG_GROUND_ALIGNED = 0x40,
    AV_FLAG_TARGETED = 0x80,
    AV_FLAG_AUTO_MARK = 0x100,
    AV_FLAG_HIDDEN = 0x200,
    AV_FLAG_HIGHLIGHT_A = 0x400,
    AV_FLAG_NO_PASSIVE_NAME = 0x800,
    AV_FLAG_HIGHLIGHT_B = 0x1000,
    AV_FLAG_TURN_UP = 0x2000,
    AV_FLAG_TURN_DOWN = 0x4000,
};

// Beyond this camera distance views are not drawn and floating texts are not sent; the
// fade to nothing starts AV_FADE_RANGE before it.
inline constexpr float AV_DRAW_DISTANCE = 5000.0f;
inline constexpr float AV_FADE_RANGE = 250.0f;
inline constexpr float AV_NEAR_DISTANCE_SQ = 2250000.0f;

namespace IAgentView {

class CView;
struct CTrigger;

// A link that knows its view: the lists and the partition walk links, not views.
struct ViewLink {
    TLink link;
    CView* view = nullptr;
};
struct PartitionTag {
    CPartitionLink link;  // m_extra[0] visibility stamp, m_extra[1] reflection stamp
    CView* view = nullptr;
};

// A name or title as the derived view answers it.
struct TextInfo {
    const void* text;  // coded text, null: none
    uint32_t keep;
    uint32_t colour;
    uint32_t passiveColour;
    uint32_t extra;
};
struct SelectStyle {
    uint32_t colour;
    uint32_t art;  // 0..2
};

// UI_MSG_AGENT_TEXT_ADD / _UPDATE: the name plate over an agent.
struct AvUiAgentText {
    uint32_t agentId;
    uint32_t background;  // non-zero: drawn on a dark background
    uint32_t clickable;
    const void* name;  // coded
    int32_t depth;     // -4 selected, -5 targeted, -6 otherwise
    uint32_t nameColour;  // alpha 0: the text's own colour
    uint32_t nameStyle;
    uint32_t nameMarkup;  // mark-up flags (0x100 when selected)
    const void* description;  // coded, null: none
    uint32_t descriptionColour;
    uint32_t descriptionStyle;
};
// UI_MSG_AGENT_FLOAT_TEXT.
struct AvUiFloatText {
    uint32_t agentId;
    uint32_t kind;
    const void* text;
    uint32_t colour;
    uint32_t a;  // the text style
    uint32_t b;  // the motion: non-zero the quick one
};
// UI_MSG_AGENT_FLOAT_VALUE: a number over an agent, with a skill's icon or name beside it.
struct AvUiFloatValue {
    uint32_t agentId;
    uint32_t kind;  // 0 health, 2 and others pick the digits' colour
    const void* labelText;
    uint32_t word3;
    uint32_t labelStyle;
    uint32_t word5;
    uint32_t skillId;
    uint32_t labelMode;  // 1 the skill's icon, 2 its name below
    uint32_t sourceAgent;
    int32_t value;
};
// UI_MSG_AGENT_FLOAT_EFFECT: a text drawn as models over an agent.
struct AvUiFloatEffect {
    uint32_t agentId;
    uint32_t kind;
    const void* text;  // coded
    uint32_t colour;
    uint32_t style;
    uint32_t word5;
    uint32_t word6;
    uint32_t word7;
    uint32_t sourceAgent;
    uint32_t word9;
};

class CView {
public:
    CView(uint32_t agentId, uint32_t viewType);
    virtual ~CView();
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    // kind 0 the selection circle, 1 the target circle.
    virtual void GetSelectStyle(int kind, SelectStyle* out);
    // Either pointer may be null; the base answers nothing.
    virtual void GetText(TextInfo* name, TextInfo* title);
    // Follows the agent: turning, position, ground, orientation, near flag.
    virtual void Update(float dt);
    // Completes queued actions and triggers at once.
    virtual void FlushPending() {}
    // The vertical cylinder of bounds entry 1; *dist is the best so far and the hit on exit.
    virtual int IntersectRay(const float origin[3], const float dir[3], float* dist);
    // Appends this frame's renderer models, each a handle of its own (culled: no visibility
    // stamp matched); nonzero when any.
    virtual int CollectModels(int culled, float time, AvModelList* out) = 0;
    // The mask ANDed with the view type; *pickBias (may be null) 0.
    virtual uint32_t TestKind(uint32_t mask, float* pickBias);
    // A trigger addressed to this view fell due.
    virtual void OnAgentEvent(CTrigger* trigger) { (void)trigger; }

    // Closes the previous model, keeps a duplicate of this one and places it.
    void SetModel(HModel model);
    // Hands the model to the manager's deferred close list.
    void ReleaseModel();
    // 0 counts as 1; the bounds follow the new scale.
    void SetScale(float scale, bool applyToModel);
    void SetFlags(uint32_t mask, bool on);
    // Keeps the floating name in step with a change of the flags.
    void OnFlagsChanged(uint32_t oldFlags, uint32_t newFlags, uint32_t force);
    // The selection circle (kind 0) or the target circle (kind 1) in place of the current.
    void SetSelectMarker(int kind);
    void CloseSelectMarker();
    void SetSelected(bool on);
    void SetTargeted(bool on);
    void SetAutoMark(bool on);
    void SetGroundAligned(bool on);
    void SetKeepOpacity(bool on);
    void SetBaseOpacity(uint8_t opacity);
    // The ground under a position (cached), minus one unit; normal may be null.
    float GroundZ(const AgentPoint& pos, float normal[3]);
    // Opacity from the camera distance (called while collecting models).
    void UpdateFade();
    // The mouse's hover test: a ray widening by tolerance per unit of length.
    int IntersectFatRay(const float origin[3], const float dir[3], float maxDist, float tolerance);
    // Ray against one of the view's renderer models (flag 0x2 only).
    int IntersectModels(HGrModel model, const float origin[3], const float dir[3], float* dist);
    void GetActionPoint(uint32_t id, float out[3]);
    void GetVelocity(float out[3]);
    // Floating texts over the agent (skipped while hidden, far or nearly transparent).
    void PostText(uint32_t kind, const void* text, uint32_t colour, uint32_t a, uint32_t b);
    // A number (signed) by a source agent (0: none), its kind picking the digits' colour.
    void PostNumber(int32_t value, uint32_t sourceAgent, uint32_t kind);
    // A number with the skill's icon or name (label style 7).
    void PostSkillText(uint32_t skillId, int32_t value, uint32_t sourceAgent, uint32_t kind);
    // A coded text drawn as models.
    void PostEffectText(const void* text, uint32_t colour, uint32_t style, uint32_t kind);

    // The radius and height of bounds entry 1, the one picking and placement use.
    float Radius() const { return m_bounds[1][0]; }
    float Height() const { return m_bounds[1][1]; }

    PartitionTag m_partTag;
    ViewLink m_managerLink;
    ViewLink m_selectLink;
    uint32_t m_agentId;
    float m_groundZ = 0.0f;
    float m_bounds[3][2] = {};
    float m_heading = 0.0f;
    float m_dir[2] = {1.0f, 0.0f};
    uint32_t m_flags = 0;
    uint32_t m_plane = 0;
    HModel m_model = nullptr;
    float m_groundNormal[3] = {0.0f, 0.0f, -1.0f};
    uint8_t m_opacity = 255;
    uint8_t m_baseOpacity = 255;
    float m_altX;
    float m_altY;
    int32_t m_altPlane = -1;
    uint32_t m_altExtra = 0;
    float m_pos[3] = {};
    uint16_t m_frameModelCount = 0;
    uint16_t m_frameModelFirst = 0;
    float m_scale = 1.0f;
    HMapOverlay m_selectMarker = nullptr;
    uint32_t m_viewType;
    uint32_t m_target = 0;  // the agent the server says a character or gadget targets
    float m_velocity[3] = {};
    float m_forward[3] = {1.0f, 0.0f, 0.0f};
    float m_up[3] = {0.0f, 0.0f, -1.0f};

protected:
    // Turns toward the agent's facing; whether it turned.
    bool TurnTowardAgent(float dt);
    // m_forward and m_up from the facing and the ground normal.
    void ComputeOrientation();
    void PlaceModel();
};

// Whether a view with these flags shows its name, and whether only passively.
bool ViewNameShown(uint32_t flags, bool* passive);

}  // namespace IAgentView
