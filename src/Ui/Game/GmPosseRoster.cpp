// The posse roster: see GmPosseRoster.h.
#include "Ui/Game/GmPosseRoster.h"

#include <algorithm>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/GmDoll.h"

namespace {

constexpr uint32_t kMemberStyles = 0x7300, kEmptyStyles = 0x3300;
constexpr uint32_t kMemberGamepadFlags = 48;
constexpr uint32_t kLeftButton = 0;

// Per-frame state. Each roster keeps its own copy of the selection, so it can tell whether it
// still has to follow a change of the shared one.
struct Roster {
    FrameId frameId = 0;
    uint32_t selected = 0;
};

// Live rosters: going from 0 to 1 seeds the shared selection, and going back to 0 clears it.
uint32_t sm_instanceCount = 0;
uint32_t sm_staticSelectedAgentId = 0;

// The upper bound is excluded. Agent 5 has code 0x1000005, far from the codes 0 to 7 of the empty
// places, so a code tells which kind a child is.
bool IsMemberCode(int32_t code) {
    return code >= CHILD_DOLL_AGENT_FIRST && code < CHILD_DOLL_AGENT_TERM;
}
bool IsEmptyCode(int32_t code) {
    return code >= 0 && code < static_cast<int32_t>(POSSE_PLACES);
}

// Gives 0 for no agent, for an id of 0x1000000 or more, whose code would leave the member range,
// and for an agent without a doll.
FrameId MemberDoll(const Roster& r, uint32_t agent) {
    if (!agent || agent >= static_cast<uint32_t>(CHILD_DOLL_AGENT_TERM - CHILD_DOLL_AGENT_FIRST))
        return 0;
    return FrameGetChild(r.frameId, CHILD_DOLL_AGENT_FIRST + static_cast<int32_t>(agent));
}

// The number travels in the pointer argument itself; the receiver must not follow it as an
// address.
void SendValue(FrameId doll, uint32_t msgId, uintptr_t value) {
    FrameSendMsg(doll, msgId, reinterpret_cast<void*>(value), nullptr);
}

// Callers pass now as 1 for a doll's first colour and 0 when the selection recolours it.
void SetColour(FrameId doll, uint32_t colour, uint32_t now) {
    GmDollColour record{colour, now};
    FrameSendMsg(doll, AGENT_DOLL_MSG_BACKGROUND, &record, nullptr);
}

// The place every doll starts from: the whole body, not turned by zooming.
void SetWholeBody(FrameId doll) {
    GmDollZoom zoom{0, 0, DOLL_VIEWS};
    FrameSendMsg(doll, AGENT_DOLL_MSG_ZOOM, &zoom, nullptr);
}

// Frames being destroyed can still turn up in the walk; leaving them out keeps a departing doll
// from holding a place.
uint32_t CountChildren(const Roster& r, bool (*which)(int32_t code)) {
    uint32_t count = 0;
    for (FrameId c = FrameGetRelative(r.frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(r.frameId, FRAME_RELATION_CHILD_NEXT, c)) {
        if (!FrameIsDestroying(c) && which(FrameGetChildCode(c)))
            ++count;
    }
    return count;
}

void GmPosseRosterAddDoll(Roster& r, uint32_t agent) {
    // Server-chosen agent ids: one the child codes cannot hold, or a second doll for one
    // agent, is refused here rather than ending the program.
    if (!agent || agent >= static_cast<uint32_t>(CHILD_DOLL_AGENT_TERM - CHILD_DOLL_AGENT_FIRST)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Posse roster: agent %u cannot have a doll", agent);
        return;
    }
    const int32_t code = CHILD_DOLL_AGENT_FIRST + static_cast<int32_t>(agent);
    if (FrameGetChild(r.frameId, code)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Posse roster: agent %u has a doll already", agent);
        return;
    }
    const FrameId doll = FrameCreate(r.frameId, kMemberStyles, code, GmAgentDollProc, nullptr, nullptr);
    FrameSetGamepadFlags(doll, kMemberGamepadFlags, 0);
    SendValue(doll, AGENT_DOLL_MSG_SET_AGENT, agent);
    SetWholeBody(doll);
    GmDollView view{3, 1};
    FrameSendMsg(doll, AGENT_DOLL_MSG_VIEW, &view, nullptr);
    SetColour(doll, POSSE_COLOUR_MEMBER, 1);
    // A rebuild can recreate the doll of the member already selected. GmPosseRosterSelect would
    // return early for it, so the mark is set here.
    if (agent == r.selected) {
        SetColour(doll, POSSE_COLOUR_SELECTED, 0);
        SendValue(doll, AGENT_DOLL_MSG_OUTER_RING, 1);
    }
}

// Keeps members and empty places together at eight. With 3 members n is 5: codes 0 to 4 are kept
// or created, and 5 to 7 are destroyed if present.
void GmPosseRosterFillEmpty(Roster& r) {
    const uint32_t members = CountChildren(r, IsMemberCode);
    // The test keeps the unsigned subtraction from wrapping when there are more than eight
    // members.
    uint32_t n = members < POSSE_PLACES ? POSSE_PLACES - members : 0;
    for (int32_t code = 0; code < static_cast<int32_t>(POSSE_PLACES); ++code) {
        FrameId place = FrameGetChild(r.frameId, code);
        if (n == 0) {
            if (place)
                FrameDestroy(place);
            continue;
        }
        if (!place) {
            place = FrameCreate(r.frameId, kEmptyStyles, code, GmAgentDollProc, nullptr, nullptr);
            SetWholeBody(place);
            SetColour(place, POSSE_COLOUR_EMPTY, 1);
        }
        // Child order is screen order in Layout. Moving each place to the end in turn keeps them
        // behind a member doll that was created after them.
        const FrameId last = FrameGetRelative(r.frameId, FRAME_RELATION_CHILD_LAST, 0);
        if (last != place)
            FrameReorder(place, 0, last);
        --n;
    }
    FrameInvalidateLayout(r.frameId);
}

// Changes this roster first and the shared selection after it. If 7 is chosen in roster A, A marks
// it and broadcasts; A then hears its own broadcast and returns at once, while roster B selects 7
// and, finding the shared value already 7, sends no second broadcast.
void GmPosseRosterSelect(Roster& r, uint32_t agent) {
    if (agent == r.selected)
        return;
    // Sent while r.selected still holds the old agent, so a parent should take the new one from
    // the notification's data rather than ask for it.
    FrameNotifyParent(r.frameId, POSSE_NOTIFY_SELECTED, reinterpret_cast<void*>(uintptr_t{agent}), nullptr);
    if (const FrameId old = MemberDoll(r, r.selected)) {
        SetColour(old, POSSE_COLOUR_MEMBER, 0);
        SendValue(old, AGENT_DOLL_MSG_OUTER_RING, 0);
    }
    // Stored even if the agent has no doll here; then no doll is marked.
    r.selected = agent;
    if (const FrameId doll = MemberDoll(r, agent)) {
        SetColour(doll, POSSE_COLOUR_SELECTED, 0);
        SendValue(doll, AGENT_DOLL_MSG_OUTER_RING, 1);
    }
    if (sm_staticSelectedAgentId != agent) {
        // Set before the broadcast, because the receivers read the new selection from this
        // variable.
        sm_staticSelectedAgentId = agent;
        FrameBroadcast(UI_MSG_POSSE_SELECTION, nullptr, nullptr);
    }
}

uint32_t OwnAgent() {
    return CharCliPlayerGetAgent(MissionCliGetPlayerId());
}

void GmPosseRosterRebuild(Roster& r) {
    // The codes are gathered first, since destroying a child during the walk would pull away the
    // frame from which the next one is found.
    for (int32_t code : [&r] {
             std::vector<int32_t> codes;
             for (FrameId c = FrameGetRelative(r.frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
                  c = FrameGetRelative(r.frameId, FRAME_RELATION_CHILD_NEXT, c)) {
                 if (IsMemberCode(FrameGetChildCode(c)))
                     codes.push_back(FrameGetChildCode(c));
             }
             return codes;
         }())
        FrameDestroy(FrameGetChild(r.frameId, code));
    const uint32_t own = OwnAgent();
    // Added before the heroes so that it stands leftmost.
    GmPosseRosterAddDoll(r, own);
    const uint32_t party = PartyCliGetPlayerParty();
    const uint32_t player = MissionCliGetPlayerId();
    // Without a party the count is 0 and the roster shows just the player's character.
    for (uint32_t i = 0, count = party ? PartyCliGetHeroCount(party) : 0; i < count; ++i) {
        const PartyCliHero* hero = PartyCliGetHero(party, i);
        ASSERTMSG(hero, "partyHero");
        if (hero->ownerPlayerId == player)
            GmPosseRosterAddDoll(r, hero->agentId);
    }
    // A selection whose doll was recreated survives the rebuild; otherwise the player's own agent
    // takes over.
    if (!MemberDoll(r, r.selected))
        GmPosseRosterSelect(r, own);
    // Comes last because it counts the member dolls to find how many places are free.
    GmPosseRosterFillEmpty(r);
}

// The two messages carry different structures, so the message id must be tested before the data is
// cast.
void OnHero(Roster& r, uint32_t msgId, const void* data) {
    if (msgId == UI_MSG_PARTY_HERO_ADD) {
        const auto& msg = *static_cast<const UiMsgPartyHero*>(data);
        if (msg.partyId != 0 || !msg.entry || msg.entry->ownerPlayerId != MissionCliGetPlayerId())
            return;
        GmPosseRosterAddDoll(r, msg.entry->agentId);
        GmPosseRosterFillEmpty(r);
        return;
    }
    const auto& msg = *static_cast<const UiMsgPartyHeroRemove*>(data);
    if (msg.partyId != 0 || msg.ownerPlayerId != MissionCliGetPlayerId())
        return;
    const FrameId doll = MemberDoll(r, msg.agentId);
    if (!doll) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Posse roster: hero %u leaves without a doll", msg.agentId);
        return;
    }
    // The selection moves while the old doll still exists, so its mark can be removed and the
    // shared selection does not keep the departed hero.
    if (r.selected == msg.agentId)
        GmPosseRosterSelect(r, CharCliAgentGetControlled());
    FrameDestroy(doll);
    // The destroyed doll is no longer counted, so going from 3 members to 2 raises the empty
    // places from 5 to 6.
    GmPosseRosterFillEmpty(r);
}

bool IsPlaced(int32_t code) {
    return IsMemberCode(code) || IsEmptyCode(code);
}

// A row from the left along the top edge (y grows upward), without gaps.
void Layout(const Roster& r, float width, float top) {
    // Eight dolls in a width of 320 are 40 wide and 60 high, at x = 0, 40 and so on to 280. With
    // top at 100 their lower edge lies at 40.
    const float w = GmPosseRosterGetDollSize(width, CountChildren(r, IsPlaced));
    float x = 0;
    for (FrameId c = FrameGetRelative(r.frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(r.frameId, FRAME_RELATION_CHILD_NEXT, c)) {
        const int32_t code = FrameGetChildCode(c);
        if (FrameIsDestroying(c) || !IsPlaced(code))
            continue;
        FrameSetRect(c, {x, top - 1.5f * w}, {w, 1.5f * w});
        x += w;
    }
}

}  // namespace

float GmPosseRosterGetDollSize(float width, uint32_t count) {
    // No dolls gives 0 instead of a division by zero, and a negative width counts as 0. Eight
    // dolls in 400 would be 50 wide and are held to 45.
    return count ? std::min(POSSE_DOLL_WIDTH_MAX, std::max(0.0f, width) / static_cast<float>(count)) : 0.0f;
}

uintptr_t GmPosseRosterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* r = new Roster;
        r->frameId = hdr->frameId;
        *hdr->param = r;
        // Only the first roster seeds the selection; later ones adopt what is already chosen.
        if (sm_instanceCount++ == 0)
            sm_staticSelectedAgentId = CharCliAgentGetControlled();
        // Must precede the rebuild, which marks the selected doll and falls back to the own agent
        // if that doll is absent.
        r->selected = sm_staticSelectedAgentId;
        for (uint32_t msgId : {uint32_t{UI_MSG_PARTY_SET}, uint32_t{UI_MSG_PARTY_HERO_ADD},
                               uint32_t{UI_MSG_PARTY_HERO_REMOVE}, UI_MSG_POSSE_SELECTION})
            FrameRegisterBroadcast(hdr->frameId, msgId);
        GmPosseRosterRebuild(*r);
        return FrameCallBaseProc(hdr, data, result);
    }
    case FRAME_MSG_DESTROY:
        delete static_cast<Roster*>(*hdr->param);
        *hdr->param = nullptr;
        if (--sm_instanceCount == 0)
            sm_staticSelectedAgentId = 0;
        return FrameCallBaseProc(hdr, data, result);
    default: break;
    }
    auto* r = static_cast<Roster*>(hdr->param ? *hdr->param : nullptr);
    // Messages that arrive before creation or after destruction find no state and go straight to
    // the base.
    if (!r)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
    case POSSE_MSG_GET_SELECTED:
        ASSERTMSG(r->selected, "selectedAgentId");
        *static_cast<uint32_t*>(result) = r->selected;
        return 0;
    case POSSE_MSG_SELECT: GmPosseRosterSelect(*r, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))); return 0;
    case UI_MSG_PARTY_SET: GmPosseRosterRebuild(*r); return 0;
    case UI_MSG_PARTY_HERO_ADD:
    case UI_MSG_PARTY_HERO_REMOVE: OnHero(*r, hdr->msgId, data); return 0;
    // The broadcast carries no data, so the agent is read from the shared variable.
    case UI_MSG_POSSE_SELECTION: GmPosseRosterSelect(*r, sm_staticSelectedAgentId); return 0;
    case FRAME_MSG_CHILD_NOTIFY: {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // Empty places use the same doll procedure, but their notifications are not acted on here
        // and go to the base.
        if (!IsMemberCode(notify.childCode))
            break;
        const uint32_t agent = GmAgentDollGetAgent(notify.frameId);
        if (notify.notifyId == AGENT_DOLL_NOTIFY_PRESSED) {
            const auto* mouse = static_cast<const FrameMouseMsg*>(notify.data);
            // A press selects only with the left button and on a doll that reports an agent; the
            // notification still reaches the base afterwards.
            if (mouse && mouse->button == kLeftButton && agent)
                GmPosseRosterSelect(*r, agent);
        } else if (notify.notifyId == AGENT_DOLL_NOTIFY_HOVER) {
            FrameSendMsg(notify.frameId, AGENT_DOLL_MSG_INNER_RING, notify.data, nullptr);
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const auto& l = *static_cast<const FrameLayoutMsg*>(data);
        // With y growing upward, the frame's height is its top edge.
        Layout(*r, l.width, l.height);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        // Uses the same count and width rule as Layout, so the reported size fits the row: eight
        // dolls offered 400 ask for 360 by 67.5.
        const uint32_t count = CountChildren(*r, IsPlaced);
        const float w = GmPosseRosterGetDollSize(m.width, count);
        *m.size = Coord2f{static_cast<float>(count) * w, 1.5f * w};
        return 0;
    }
    default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
