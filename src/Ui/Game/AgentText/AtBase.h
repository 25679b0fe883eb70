// Texts over agents: every piece of interface that floats over an agent in the game view
// (name and party plates, floating texts and numbers, speech bubbles, the gamepad key
// glyph). Each is a child frame of the game view whose object derives from CAtBase: it
// anchors the frame over its agent, projects the anchor to the screen each drawn frame,
// keeps the frame on the screen and draws the optional dark background.
// Policies:
// - Interface thread only. The module lives from AgentTextInit to AgentTextShutdown, one
//   game view at a time; shutting down destroys the plates and markers still alive.
// - An agent that is gone only hides its texts; clear messages or the view's end destroy them.
// - The game view routes the agent view's messages to these children (AgentTextOnUiMsg;
//   speech bubbles through GmViewShowMonolog):
//   an agent id that does not fit its child-code range, or a record without its text, is
//   logged and makes nothing.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

// m_flags.
enum : uint32_t {
    AT_FLAG_BACKGROUND = 0x1,
    AT_FLAG_BACKGROUND_DARK = 0x2,
    AT_FLAG_HIDDEN = 0x4,
    AT_FLAG_CUT = 0x8,            // speech bubbles: cut long texts
    AT_FLAG_CLICKABLE = 0x10,
    AT_FLAG_ANCHOR_HEAD = 0x20,   // height + 12
    AT_FLAG_ANCHOR_MODEL = 0x40,  // 0.75 x height + 12
    AT_FLAG_ANCHOR_GLYPH = 0x80,  // height + 28, or + 50 over a raised character
    AT_FLAG_EDGE = 0x100,         // clamped to the screen instead of hidden
    AT_FLAG_CLASS = 0x200,        // name plates: status marker; bubbles: fixed duration
};

// Messages of the agent-text children that have no registry id yet (they move to
// FrMsgIds.h): the name record handed on to an existing plate.
inline constexpr uint32_t UI_MSG_AGENT_NAME_UPDATE = FRAME_UI_MSG + 0x1C;
inline constexpr int32_t AT_DEPTH = -7;

class CAtBase {
public:
    explicit CAtBase(FrameId frame);
    virtual ~CAtBase() = default;
    CAtBase(const CAtBase&) = delete;
    CAtBase& operator=(const CAtBase&) = delete;

    // Projection, then size and rectangle.
    virtual void Update();
    // The agent's anchor on the screen; false while the frame stays hidden.
    bool UpdateAnchor();
    // The rectangle step of Update for a given size (no growth).
    void PlaceRect(float width, float height);
    void Move();
    void Hide();
    void Show();

    uint32_t m_agent = 0;
    Coord2f m_pos{0, 0};
    FrameRect m_rect{0, 0, 0, 0};
    Coord2f m_anchor{0, 0};
    uint32_t m_flags = 0;
    FrameId m_frame;
    Coord2f m_offset{0, 0};
    float m_scale = 1.0f;
    int32_t m_kind = 2;
    int32_t m_value = 0;

protected:
    void Clamp();
};

// Answered by every agent-text frame: its object (result: CAtBase**).
inline constexpr uint32_t AT_MSG_GET_OBJECT = FRAME_MSG_EX + 36;
// The object of an agent-text frame (null when it has none).
CAtBase* AtBaseGet(FrameId frame);
// The shared handling: background, hit test, select and hover.
uintptr_t AtBaseProc(const FrameMsgHdr* hdr, void* data, void* result);
// Paints the plain background over the frame's rectangle (flag 0x2: the darker one).
void AtBaseDrawBackground(const CAtBase& at, const FramePaintMsg& paint);

// What the texts read of the agents they stand over; the program's own table reads the
// agent views, tests and tools may swap in another (null restores the program's).
struct AtAgentOps {
    uint32_t (*valid)(uint32_t agent);
    void (*position)(float out[3], uint32_t agent);
    float (*height)(uint32_t agent);
    uint32_t (*raised)(uint32_t agent);  // the key glyph stands higher over it
};
void AtSetAgentOps(const AtAgentOps* ops);

// The squared distance from the camera to an agent; false when the agent is gone.
bool AtCameraDistanceSq(uint32_t agent, float* distanceSq);

// Once when the game view is set up (fatal when already initialised).
void AgentTextInit();
// When the game view ends: the materials and lists, and every plate and marker left.
void AgentTextShutdown();
// Once per drawn frame after the agents moved: the avoidance passes.
void AgentTextUpdate();
// Whether AgentTextInit ran without its shutdown.
bool AgentTextIsInitialised();
// The game view's handling of an agent-text UI message; false for other messages.
bool AgentTextOnUiMsg(FrameId view, uint32_t msgId, void* data);
