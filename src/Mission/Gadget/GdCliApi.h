// The gadget client: the client module (slot PROP_ID_GADGET) that keeps the gadget kinds
// the server defines, makes a small object for every gadget agent, and carries out the
// server's gadget messages on agents, map props and the interface.
//
// Policies:
// - Messages for an agent act only when it exists and is a gadget.
// - Kind indexes of 65,536 or more, prop sequence indexes past the table and team tokens
//   that name no team of the mission are refused with one log line.
// - A kind flagged "no view" gets no agent-view calls.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Agent/AgApi.h"

struct HandleRec;

inline constexpr uint32_t GADGET_KIND_NO_VIEW = 0x1;
// Kind indexes the client accepts (the table grows to hold them).
inline constexpr uint32_t GADGET_KIND_LIMIT = 65536;
inline constexpr uint32_t GADGET_PROP_SEQUENCES = 26;

struct GdCliKind {
    uint32_t modelFileId;
    uint32_t kindFlags;
    uint8_t scalePercent;
    std::u16string name;  // empty: none
};

// UI_MSG_GADGET_MESSAGE. UI_MSG_GADGET_TEXT carries the character client's interaction record
// (CharUiNoticeShow: kind 0, the gadget agent, the text or null when nothing was collected).
struct UiMsgGadgetText {
    uint32_t value;
    const char16_t* text;
};
// UI_MSG_GADGET_NOTICE.
struct UiMsgGadgetNotice {
    uint32_t value;
    const char16_t* text;
    uint32_t value2;
    uint32_t value3;
};

// Paints a prop texture in a team's colour: (texture, team token, emblem flag).
using GdCliPainter = void (*)(HandleRec* texture, uint32_t token, uint32_t emblem);

// The neighbours the client drives (tests install their own).
struct GdCliOps {
    void (*broadcast)(uint32_t msgId, void* data);
    void (*registerAgentDef)(uint32_t agentDef, AgentClassFactoryFunc factory);
    bool (*agentDefData)(uint32_t agentId, uint32_t& agentDef, void*& clientObject);
    bool (*validateTeam)(uint32_t token);
    // Agent views of gadgets.
    void (*viewCreate)(uint32_t agentId, uint32_t kindIndex);
    void (*viewRelease)(uint32_t agentId);
    void (*viewReset)(uint32_t agentId);
    void (*viewOpen)(uint32_t agentId, uint32_t flags);
    void (*viewClose)(uint32_t agentId, uint32_t flags);
    void (*viewSetColor)(uint32_t agentId, uint32_t value);
    void (*viewSetTeam)(uint32_t agentId, uint32_t token);
    void (*viewSetDisabled)(uint32_t agentId, uint32_t disabled);
    // Map props, named by their id.
    void (*propPlaySequence)(uint32_t propId, uint32_t sequence, uint32_t flags);
    void (*propResetBlitTexture)(uint32_t propId, uint32_t slot);
    void (*propTint)(uint32_t propId, const float tint[5]);
    void (*propSetPainter)(uint32_t propId, uint32_t value, GdCliPainter painter);  // null painter: none
    void (*propSetPathBlocked)(uint32_t propId, uint32_t layer, bool blocked);
    void (*propSetSightState)(uint32_t propId, uint32_t state);
    // The team-colour painter's neighbours.
    bool (*teamFromToken)(uint32_t token, uint32_t* partyId);
    uint32_t (*teamColor)(uint32_t partyId);
    const uint32_t* (*teamEmblem)(uint32_t partyId);
    void (*textureTint)(HandleRec* texture, uint32_t colour);
    void (*drawTabard)(HandleRec* texture, const uint32_t* emblem, uint32_t colour);  // null: tint instead
};
const GdCliOps* GdCliGetOps();
// Replaces the table (null restores the default).
void GdCliSetOps(const GdCliOps* ops);

void* GdCliContextCreate();
void GdCliContextDestroy(void* context);
// Registers the gadget messages (262-276) once.
void GdCliMsgRegister();
// One decoded server record.
void GdCliMsgHandle(const void* record);

// The kind record (null past the table).
const GdCliKind* GdCliGetKind(uint32_t index);
// A gadget agent's name override when set, else its kind's name; null for other agents.
const char16_t* GadgetCliAgentGetName(uint32_t agentId);
// The team-colour painter message 271 installs on props.
void GdCliPaintTeam(HandleRec* texture, uint32_t token, uint32_t emblem);
