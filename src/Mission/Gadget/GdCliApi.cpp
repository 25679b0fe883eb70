/*
 * Turns decoded gadget records into calls on agent views, map props and the interface. Dispatch
 * passes a record through GdCliMsgHandle to Handle, which deals with kinds, texts and props first
 * and looks up a Gadget object only for the remaining ids. The kind table and the text being
 * collected live in the Context held by the property slot, while each Gadget belongs to its agent
 * and is freed by the agent's destroy notification. Calls to most neighbours go through s_ops, so
 * a replacement table redirects them. Kinds should arrive before the agents that use them, because
 * a gadget copies its kind's flags once, when it is made.
 */
#include "Mission/Gadget/GdCliApi.h"

#include <cstring>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvGadget.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsTex.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Cli/CliRecord.h"
#include "Mission/Msn/MsnApi.h"
#include "Net/Msg/GameMsgCat.h"

namespace {

constexpr uint32_t kGadgetStub = 3;  // agents of this definition get no object
// Both bits are tested in the flags word of message 276, which is kept whole in
// Gadget::stateFlags.
constexpr uint32_t kStateOpen = 0x1;
constexpr uint32_t kStateDisabled = 0x20;
// Collected text parts beyond this many units are dropped.
constexpr size_t kCollectLimit = 65536;

// Message 269 sends an index into this table, not the sequence itself, so the order of the entries
// is part of the protocol. Indexes 14 and 15 give the same sequence.
constexpr uint32_t kPropSequences[GADGET_PROP_SEQUENCES] = {
    0,          0x35E6AE29, 0x3D1F8A72, 0x31D3EDC8, 0x30502BC2, 0x30B261B9, 0x311497B0,
    0x3176CDA7, 0x31D9039E, 0x36F05E31, 0xF76334BD, 0xCC893A74, 0x30141DF7, 0x6EBF21C4,
    0x3036B0EC, 0x3036B0EC, 0x303419C9, 0x4AB1F342, 0xB303D4B2, 0x8B83B5DE, 0x33DCAD77,
    0x3CAF86A8, 0x45825FD9, 0x316D40A5, 0x3A4019D6, 0x4312F307,
};

// Allocated by GadgetFactory as the agent's notify parameter and deleted in OnGadgetNotify;
// nothing else owns it.
struct Gadget {
    uint32_t agentId;
    uint32_t kindFlags;  // the kind's, when the gadget was made
    uint32_t kindIndex;
    uint32_t stateFlags = 0;
    std::u16string name;  // override; empty: the kind's
    // Reads the copied flags, not the kind table, so a kind changed by message 262 or 263 during
    // the agent's life cannot leave a created view unreleased.
    bool HasView() const { return !(kindFlags & GADGET_KIND_NO_VIEW); }
};

// The kind index is the position in the vector. The collected text grows with each message 266
// until message 267 delivers and empties it; anyCollected tells an empty text from none at all.
struct Context {
    std::vector<GdCliKind> kinds;
    std::u16string collected;
    bool anyCollected = false;
};

bool TeamFromToken(uint32_t token, uint32_t* partyId) {
    return MissionCliTeamFromToken(token, 0, partyId);
}
void ViewReset(uint32_t agentId) {
    AvGadgetClose(agentId, 0);
}
void TextureTint(HandleRec* texture, uint32_t colour) {
    float tint[5];
    ConstColorGetTint(colour, tint);
    GrTextureAdjust(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
}
// A prop's tabard is drawn at the size its blit texture was made at.
void DrawTabard(HandleRec* texture, const uint32_t* emblem, uint32_t colour) {
    const CpsTabard tabard = CpsTabardFromEmblem(emblem);
    CpsDrawTabard(texture, CpsTexGetResolution(texture), &tabard, colour);
}
void PropSetPathBlocked(uint32_t propId, uint32_t layer, bool blocked) {
    MapSetPropPathEnabled(propId, layer, !blocked);
}

const GdCliOps kDefaultOps = {
    .broadcast = CliModuleBroadcast,
    .registerAgentDef = AgentRegisterDef,
    .agentDefData = AgentGetDefData,
    .validateTeam = MissionCliValidateTeam,
    .viewCreate = AvCreateGadgetView,
    .viewRelease = AvReleaseGadgetView,
    .viewReset = ViewReset,
    .viewOpen = AvGadgetOpen,
    .viewClose = AvGadgetClose,
    .viewSetColor = AvGadgetSetColor,
    .viewSetTeam = AvGadgetSetTeam,
    .viewSetDisabled = AvGadgetSetDisabled,
    .propPlaySequence = MapPlayPropSequence,
    .propResetBlitTexture = MapResetPropBlitTexture,
    .propTint = MapSetPropTint,
    .propSetPainter = MapSetPropPainter,
    .propSetPathBlocked = PropSetPathBlocked,
    .propSetSightState = MapSetSightEntry,
    .teamFromToken = TeamFromToken,
    .teamColor = MissionCliTeamGetColor,
    .teamEmblem = MissionCliTeamGetEmblem,
    .textureTint = TextureTint,
    .drawTabard = DrawTabard,
};
const GdCliOps* s_ops = &kDefaultOps;

// Null while the slot holds no context; GdCliGetKind answers null then, and Handle asserts.
Context* Ctx() {
    return static_cast<Context*>(PropGet(PROP_ID_GADGET));
}

// The gadget object of an agent; null for agents that are not gadgets.
Gadget* FindGadget(uint32_t agentId) {
    uint32_t def = 0;
    void* object = nullptr;
    // The definition must match before the cast: an agent of another definition may carry an
    // object of another type.
    if (!s_ops->agentDefData(agentId, def, object) || def != KS_AGENTDEF_GADGET)
        return nullptr;
    return static_cast<Gadget*>(object);
}

// The kind of an index, the table grown to hold it; null (logged) past the limit.
GdCliKind* GrowTo(Context* c, uint32_t index, uint32_t msgId) {
    if (index >= GADGET_KIND_LIMIT) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Gadget message %u: kind index %u out of range", msgId, index);
        return nullptr;
    }
    if (index >= c->kinds.size()) {
        // Capacity is requested in steps of 16: index 20 reserves 32 entries and resizes to 21.
        // Entries skipped on the way are zeroed with an empty name. Growth can move the table, so
        // kind pointers and name pointers taken earlier may dangle.
        c->kinds.reserve((index / 16 + 1) * 16);
        c->kinds.resize(index + 1);
    }
    return &c->kinds[index];
}

void OnGadgetNotify(const AgentNotify* notify) {
    auto* g = static_cast<Gadget*>(notify->targetParam);
    if (!g)
        return;
    if (notify->code == NOTIFY_CREATE) {
        if (g->HasView())
            s_ops->viewCreate(g->agentId, g->kindIndex);
    } else if (notify->code == AGENT_NOTIFY_DESTROY) {
        // The view is released while the object still exists, since both the flag test and the
        // agent id are read from it.
        if (g->HasView())
            s_ops->viewRelease(g->agentId);
        delete g;
    }
}

void GadgetFactory(uint32_t agentId, uint32_t agentClass, uint32_t creationParam, AgentNotifyFunc* notifyFunc,
                   void** notifyParam, float*, uint32_t*) {
    // The server's agents come with creation parameter 0: their class word names the kind.
    const uint32_t kindIndex = creationParam ? creationParam : agentClass;
    // An unknown kind gives flags 0, so the gadget gets a view. The index is kept, which lets a
    // definition arriving later still supply the name.
    const GdCliKind* kind = GdCliGetKind(kindIndex);
    *notifyParam = new Gadget{agentId, kind ? kind->kindFlags : 0, kindIndex, 0, {}};
    *notifyFunc = OnGadgetNotify;
}

void OnStubNotify(const AgentNotify*) {}

// Sets a handler that does nothing and leaves the notify parameter alone, so these agents have no
// object to free.
void StubFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* notifyFunc, void**, float*, uint32_t*) {
    *notifyFunc = OnStubNotify;
}

// ---- Answers for the gadget views ----

bool QueryRecord(uint32_t kindIndex, AvGadgetRecord* out) {
    // Fails only past the end of the table; an index that was merely skipped during growth answers
    // with zeros.
    const GdCliKind* kind = GdCliGetKind(kindIndex);
    if (!kind)
        return false;
    *out = {kind->modelFileId, kind->kindFlags, kind->scalePercent};
    return true;
}
const void* QueryName(uint32_t agentId) {
    return GadgetCliAgentGetName(agentId);
}
// The mission team (party) a token names; false when none.
bool PartyOf(uint32_t token, uint32_t* party) {
    // The token is validated first, and the lookup runs only for a token that passed.
    return s_ops->validateTeam(token) && s_ops->teamFromToken(token, party);
}
bool QueryTeamColour(uint32_t token, uint32_t* colour) {
    uint32_t party = 0;
    if (!PartyOf(token, &party))
        return false;
    *colour = s_ops->teamColor(party);
    return true;
}
const uint32_t* QueryTeamEmblem(uint32_t token) {
    uint32_t party = 0;
    return PartyOf(token, &party) ? s_ops->teamEmblem(party) : nullptr;
}
// A gadget's model texture is not a composite's: its emblem is drawn at full resolution.
void DrawGadgetTabard(HGrTexture texture, const uint32_t* emblem, uint32_t colour) {
    const CpsTabard tabard{emblem[0], emblem[1], emblem[2], emblem[3], emblem[4], emblem[5], emblem[6]};
    CpsDrawTabard(texture, 0, &tabard, colour);
}
constexpr AvGadgetQueries kQueries = {QueryRecord, QueryName, QueryTeamColour, QueryTeamEmblem, DrawGadgetTabard};

// ---- Messages ----

void Handle(uint32_t id, const void* record) {
    Context* c = Ctx();
    ASSERTMSG(c, "s_context");
    // Fields are consumed in sequence, so the order of the reads below is the record's layout and
    // must not be changed.
    CRecord r(record);
    switch (id) {
        case 262: {
            const uint32_t index = r.U32();
            const uint32_t model = r.U32();
            const uint32_t flags = r.U32();
            const uint32_t scale = r.U32();
            char16_t name[32];
            r.Text(name, 32);
            GdCliKind* kind = GrowTo(c, index, id);
            if (!kind)
                return;
            kind->modelFileId = model;
            kind->kindFlags = flags;
            kind->scalePercent = static_cast<uint8_t>(scale);
            // An empty name leaves the earlier one in place, so a redefinition can change the
            // other fields alone.
            if (name[0])
                kind->name = name;
            return;
        }
        case 263:
            // Replaces the whole flags word but keeps model, scale and name. Gadgets already made
            // keep their copied flags.
            if (GdCliKind* kind = GrowTo(c, r.U32(), id))
                kind->kindFlags = GADGET_KIND_NO_VIEW;
            return;
        case 264: {
            UiMsgGadgetText msg{r.U32(), nullptr};
            char16_t text[122];
            r.Text(text, 122);
            // The text is a local buffer, valid only during the broadcast; a receiver that needs
            // it longer must copy it.
            msg.text = text;
            s_ops->broadcast(UI_MSG_GADGET_MESSAGE, &msg);
            return;
        }
        case 265: {
            const uint32_t value = r.U32();
            char16_t text[122];
            r.Text(text, 122);
            // The last two values follow the text in the record, so they start at 0 and are read
            // afterwards.
            UiMsgGadgetNotice msg{value, text, 0, 0};
            msg.value2 = r.U32();
            msg.value3 = r.U32();
            s_ops->broadcast(UI_MSG_GADGET_NOTICE, &msg);
            return;
        }
        case 266: {
            char16_t text[122];
            r.Text(text, 122);
            const std::u16string_view part(text);
            // Set even for an empty part, so message 267 then sends an empty text instead of null.
            c->anyCollected = true;
            // The collected size never exceeds the limit, so the subtraction below cannot wrap.
            // With 65,500 units held and a part of 100, 36 are appended and 64 dropped.
            if (c->collected.size() + part.size() > kCollectLimit) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Gadget text longer than %u units: the rest is dropped",
                           static_cast<uint32_t>(kCollectLimit));
                c->collected.append(part.substr(0, kCollectLimit - c->collected.size()));
                return;
            }
            c->collected.append(part);
            return;
        }
        case 267: {
            // The gadget's side of the interaction record the character client sends for its
            // characters: kind 0, the gadget agent and the text.
            CharUiNoticeShow msg{0, r.U32(), c->anyCollected ? c->collected.c_str() : nullptr};
            // The message points into the collected string, so the broadcast has to finish before
            // the string is cleared.
            s_ops->broadcast(UI_MSG_GADGET_TEXT, &msg);
            c->collected.clear();
            c->collected.shrink_to_fit();
            c->anyCollected = false;
            return;
        }
        case 269: {
            const uint32_t prop = r.U32();
            const uint32_t index = r.U32();
            const uint32_t flags = r.U32();
            if (index >= GADGET_PROP_SEQUENCES) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Gadget prop %u: sequence index %u out of range", prop, index);
                return;
            }
            // Bit 0 of the record's flags becomes 3 and bit 1 becomes 4, so flags 3 pass 7; other
            // bits are ignored.
            s_ops->propPlaySequence(prop, kPropSequences[index], ((flags & 1) ? 3 : 0) | ((flags & 2) ? 4 : 0));
            return;
        }
        case 270: {
            const uint32_t prop = r.U32();
            const uint32_t colour = r.U32();
            // Colour 0 resets blit textures 1 and 2, 1 to 7 tint the prop, and higher values do
            // nothing.
            if (colour == 0) {
                s_ops->propResetBlitTexture(prop, 1);
                s_ops->propResetBlitTexture(prop, 2);
            } else if (colour <= 7) {
                float tint[5];
                ConstColorGetTint(colour, tint);
                s_ops->propTint(prop, tint);
            }
            return;
        }
        case 271: {
            const uint32_t prop = r.U32();
            const uint32_t on = r.U32();
            s_ops->propSetPainter(prop, on, on ? GdCliPaintTeam : nullptr);
            return;
        }
        case 272: {
            const uint32_t prop = r.U32();
            const uint32_t states = r.U32();
            const uint32_t mask = r.U32();
            // The mask picks the layers and the states word says which of them are blocked. With
            // mask 5 and states 1, layer 0 is blocked with sight state 2, then layer 2 is opened
            // with sight state 1; layer 1 is untouched. The sight call names no layer.
            for (uint32_t i = 0; i < 32; ++i) {
                if (!(mask & (1u << i)))
                    continue;
                const bool set = states & (1u << i);
                s_ops->propSetPathBlocked(prop, i, set);
                s_ops->propSetSightState(prop, set ? 2 : 1);
            }
            return;
        }
        default: break;
    }
    // The rest act on a gadget agent.
    Gadget* g = FindGadget(r.U32());
    // A missing agent or one that is not a gadget ends the message silently, with the rest of the
    // record unread.
    if (!g)
        return;
    switch (id) {
        case 268:
            if (g->HasView())
                s_ops->viewReset(g->agentId);
            // Only the open bit is cleared. The disabled bit stays, so the next message 276 still
            // compares against what the view was last told.
            g->stateFlags &= ~kStateOpen;
            break;
        case 273: {
            const uint32_t value = r.U32();
            if (g->HasView())
                s_ops->viewSetColor(g->agentId, value);
            break;
        }
        case 274: {
            char16_t name[32];
            r.Text(name, 32);
            if (name[0])
                g->name = name;
            break;
        }
        case 275: {
            const uint32_t token = r.U32();
            // Checked before the view test, so a bad token is logged for gadgets without a view
            // too.
            if (!s_ops->validateTeam(token)) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Gadget %u: team token %u names no team of the mission", g->agentId, token);
                break;
            }
            if (g->HasView())
                s_ops->viewSetTeam(g->agentId, token);
            break;
        }
        case 276: {
            const uint32_t flags = r.U32();
            // Must be taken before the new flags are stored. Going from 0x1 to 0x21 gives 0x20, so
            // the view is told it is disabled; going on to 0x20 gives 0x1, and only the close call
            // follows.
            const uint32_t changed = g->stateFlags ^ flags;
            g->stateFlags = flags;
            if (!g->HasView())
                break;
            // Open or close is sent for every message 276, even when the bit did not change, and
            // receives the full flags word.
            if (flags & kStateOpen)
                s_ops->viewOpen(g->agentId, flags);
            else
                s_ops->viewClose(g->agentId, flags);
            if (changed & kStateDisabled)
                s_ops->viewSetDisabled(g->agentId, (flags & kStateDisabled) ? 1 : 0);
            break;
        }
        default: break;
    }
}

bool Dispatch(const void* record, void*) {
    GdCliMsgHandle(record);
    return true;
}

bool RegisterSlot() {
    PropRegisterCreate(PROP_ID_GADGET, GdCliContextCreate);
    PropRegisterDestroy(PROP_ID_GADGET, GdCliContextDestroy);
    return true;
}

// Exists for its initialiser, which registers the slot's create and destroy functions during
// static initialisation.
[[maybe_unused]] const bool s_slotRegistered = RegisterSlot();

}  // namespace

const GdCliOps* GdCliGetOps() {
    return s_ops;
}

// Keeps the pointer, not a copy, so the table must outlive its use. Install it before the context
// is created if it is to receive the agent definitions. Only drawTabard is tested for null before
// a call.
void GdCliSetOps(const GdCliOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

void* GdCliContextCreate() {
    s_ops->registerAgentDef(KS_AGENTDEF_GADGET, GadgetFactory);
    s_ops->registerAgentDef(kGadgetStub, StubFactory);
    AvGadgetSetQueries(&kQueries);
    return new Context();
}

// The views lose their query table before the kinds are freed. Gadget objects are not freed here;
// they go with their agents.
void GdCliContextDestroy(void* context) {
    AvGadgetSetQueries(nullptr);
    delete static_cast<Context*>(context);
}

void GdCliMsgRegister() {
    if (GameMsgIsRegistered(GAME_MSG_GADGET))
        return;
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_GADGET];
    GameMsgHandler handlers[GAME_MSG_GADGET_RECV_COUNT];
    // Every command gets the same handler, because the id is read again from the record. The array
    // is sized by the constant and filled by the definitions' count, so the count must not exceed
    // it.
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        handlers[i] = {defs.recv[i].cmds[0], Dispatch};
    GameMsgRegister(GAME_MSG_GADGET, handlers, defs.recvCount);
}

void GdCliMsgHandle(const void* record) {
    uint32_t id;
    // The id is the record's first four bytes; copying them avoids any assumption about the
    // record's alignment.
    memcpy(&id, record, 4);
    Handle(id, record);
}

const GdCliKind* GdCliGetKind(uint32_t index) {
    Context* c = Ctx();
    return c && index < c->kinds.size() ? &c->kinds[index] : nullptr;
}

// The name is looked up on each call, so a kind renamed later shows on gadgets without an
// override. The pointer refers to stored text and should not be kept across gadget messages.
const char16_t* GadgetCliAgentGetName(uint32_t agentId) {
    const Gadget* g = FindGadget(agentId);
    if (!g)
        return nullptr;
    if (!g->name.empty())
        return g->name.c_str();
    const GdCliKind* kind = GdCliGetKind(g->kindIndex);
    return kind && !kind->name.empty() ? kind->name.c_str() : nullptr;
}

void GdCliPaintTeam(HandleRec* texture, uint32_t token, uint32_t emblem) {
    uint32_t party = 0;
    // A token without a team leaves the texture as it was.
    if (!PartyOf(token, &party))
        return;
    const uint32_t colour = s_ops->teamColor(party);
    const uint32_t* teamEmblem = s_ops->teamEmblem(party);
    // The emblem is drawn only if the flag is set, the team has one and the table can draw it;
    // otherwise the texture is tinted in the team's colour.
    if (emblem && teamEmblem && s_ops->drawTabard)
        s_ops->drawTabard(texture, teamEmblem, colour);
    else
        s_ops->textureTint(texture, colour);
}
