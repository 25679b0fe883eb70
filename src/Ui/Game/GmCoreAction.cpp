/*
 * Decides which actions a target agent offers, gives them menu texts and sends out the chosen one.
 * Type, life state, allegiance and weapon yield a default action and a bit set, which
 * GmCoreActionBuildList turns into an ordered list of core action ids. GmCoreActionProc holds the
 * current target in its param slot, fills its drop menu from that list on each fill notice and
 * passes the choice to GmCoreActionRun, which ends in GmCoreActionRunWorld or a target call. The
 * agent, player and request calls behind these decisions go through s_gmCoreActionOps, so
 * replacing that table redirects them.
 */
#include "Ui/Game/GmCoreAction.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmWalk.h"

namespace {

constexpr uint32_t ALLEGIANCE_FIRST = 1, ALLEGIANCE_LAST = 6;
constexpr uint32_t ALLEGIANCE_FOE_A = 2, ALLEGIANCE_FOE_B = 3, ALLEGIANCE_6 = 6;
constexpr uint32_t CLASS_FLAG_OUTPOST_ACTION = 0x10;
constexpr uint32_t WEAPON_ATTACK_BIT = 1u << 25;
constexpr uint32_t CALL_KIND_DEAD = 0, CALL_KIND_LIVING = 10, CALL_KIND_WALK = 3;
constexpr uint32_t TEXT_WORLD[WORLD_ACTIONS] = {38887, 38890, 38892, 38893, 38894, 38895};
// Indexes are world actions, so after the default come attack, action 3, gadget, interact, action
// 2 and the player action, as far as they are offered.
constexpr uint32_t TEXT_INTERACT_OTHER = 38891, TEXT_CALL_TARGET = 38888;
// The display order after the default.
constexpr uint32_t kOrder[WORLD_ACTIONS] = {0, 3, 5, 1, 2, 4};
// The menu's drawn elements, kinds 1 to 5, each a solid quad of its colour.
constexpr uint32_t ELEMENT_COLORS[5] = {0xFF404040, 0xFF808080, 0x80FFFFFF, 0x808080FF, 0x8080FF80};

// ---- The program's own neighbours ----

bool AgentValid(uint32_t agent) {
    return AvValidate(agent) != 0;
}
void AgentPosition(uint32_t agent, AgentPoint* out) {
    AgentGetPosition(out, agent);
}
uint32_t ClassFlags(uint32_t agent) {
    // An agent without a class record counts as having no flags, so FriendlyOffersAction2 is false
    // for it.
    const uint32_t* record = CharCliAgentGetClassRecord(agent);
    return record ? record[CHAR_CLASS_WORD_FLAGS] : 0;
}
bool Observing() {
    return MissionCliIsObserver();
}
bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}
bool InGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}
// False means there is no inventory or nothing in slot 0, and the output is then left untouched.
bool WeaponWord(uint32_t* word) {
    if (!ItemCliHasPlayerInventory())
        return false;
    const uint32_t item = ItemCliGetEquippedItem(ItemCliGetInventoryAgent(), 0, nullptr);
    if (!item)
        return false;
    *word = ItemCliGetData(item).modelParam2;
    return true;
}
void BroadcastPlayerAction(uint32_t agent) {
    FrameBroadcast(UI_MSG_WORLD_ACTION_4, reinterpret_cast<void*>(uintptr_t{agent}), nullptr);
}

// The entries are matched to GmCoreActionOps by position. Several neighbours share a signature,
// such as request57 and request63, so a swapped pair would still compile and send the wrong
// request.
const GmCoreActionOps kDefaultOps = {
    AgentValid,
    AvGetType,
    AvCharGetStatus,
    AvCharGetAllegiance,
    AvCharGetPlayerId,
    AgentPosition,
    AvSelectGetAutoTarget,
    AvSelectSetTarget,
    ClassFlags,
    CharCliAgentGetControlled,
    Observing,
    InOutpost,
    InGameMap,
    WeaponWord,
    CharCliGetOwnAttachedId,
    GmChatIsModifierHeld,
    CharCliWorldAction38,
    CharCliWorldAction51,
    CharCliWorldAction57,
    CharCliWorldAction63,
    CharCliWorldAction81,
    CharCliTargetCall,
    GmWalkMoveToPoint,
    BroadcastPlayerAction,
};
// A full copy rather than a pointer, so a table given to GmCoreActionSetOps may be temporary. It
// must have its entries filled in, because the calls here don't test them for null.
GmCoreActionOps s_gmCoreActionOps = kDefaultOps;

bool IsChar(uint32_t agent) {
    return s_gmCoreActionOps.agentType(agent) == GM_AGENT_TYPE_CHAR;
}
bool IsDead(uint32_t agent) {
    return (s_gmCoreActionOps.charStatus(agent) & CHAR_STATUS_DEAD) != 0;
}
bool FriendlyOffersAction2(uint32_t agent) {
    return s_gmCoreActionOps.inOutpost() && (s_gmCoreActionOps.classFlags(agent) & CLASS_FLAG_OUTPOST_ACTION);
}

// The world actions offered on a valid agent, one bit each.
uint32_t WorldActionSet(uint32_t agent) {
    // Interact is in the set whatever the agent is; the branches below only add to it. A foe of
    // allegiance 2 with a usable weapon gives attack and interact, bits 0 and 1, so 0x3.
    const uint32_t one = 1u << WORLD_ACTION_INTERACT, two = 1u << WORLD_ACTION_2;
    uint32_t set = one;
    const uint32_t type = s_gmCoreActionOps.agentType(agent);
    if (type == GM_AGENT_TYPE_CHAR) {
        const uint32_t allegiance = s_gmCoreActionOps.charAllegiance(agent);
        // The dead and those with an allegiance outside 1 to 6 keep interact alone, before weapon
        // or outpost rules are looked at.
        if (IsDead(agent) || allegiance < ALLEGIANCE_FIRST || allegiance > ALLEGIANCE_LAST)
            set = one;
        else if (allegiance == ALLEGIANCE_FOE_A || allegiance == ALLEGIANCE_FOE_B)
            set = one | (GmCoreActionCanAttackWithWeapon() ? 1u << WORLD_ACTION_ATTACK : 0u);
        else if (allegiance == ALLEGIANCE_6)
            set = one | two;
        else
            set = FriendlyOffersAction2(agent) ? one | two : one;
    } else if (type == GM_AGENT_TYPE_GADGET) {
        set = one | 1u << WORLD_ACTION_GADGET;
    } else if (type == GM_AGENT_TYPE_ITEM) {
        set = one | 1u << WORLD_ACTION_3;
    }
    // Added on top of the type's own set, so a dead player can still have it: allegiance 1 gives
    // bits 1 and 4, 0x12. Allegiance 3 is excluded, while the other foe allegiance, 2, is not.
    if (s_gmCoreActionOps.charPlayerId(agent) && s_gmCoreActionOps.charAllegiance(agent) != ALLEGIANCE_FOE_B)
        set |= 1u << WORLD_ACTION_PLAYER;
    return set;
}

// Shifts a world action into the core action range: gadget, 5, becomes 29. GmCoreActionRun
// subtracts the same base again.
uint32_t WorldCode(uint32_t action) {
    ASSERTMSG(action < CORE_ACTION_WORLD_TERM - CORE_ACTION_WORLD_FIRST,
              "action < (CORE_ACTION_WORLD_TERM - CORE_ACTION_WORLD_FIRST)");
    return CORE_ACTION_WORLD_FIRST + action;
}

}  // namespace

void GmCoreActionSetOps(const GmCoreActionOps* ops) {
    s_gmCoreActionOps = ops ? *ops : kDefaultOps;
}

bool GmCoreActionCanAttackWithWeapon() {
    uint32_t word = 0;
    // All three conditions must hold: an item in slot 0, its attack bit set and no attached
    // object. Without them a living foe falls back to interact, both in the default and in the
    // offered set.
    return s_gmCoreActionOps.weaponWord(&word) && (word & WEAPON_ATTACK_BIT) && !s_gmCoreActionOps.ownAttachedId();
}

uint32_t GmCoreActionGetDefault(uint32_t agent) {
    // A target can vanish between the click and this question: it then offers nothing.
    if (!s_gmCoreActionOps.agentValid(agent)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmCoreAction: agent %u has no view (AvValidate(targetAgentId))", agent);
        return GM_CORE_ACTION_NONE;
    }
    const uint32_t type = s_gmCoreActionOps.agentType(agent);
    if (type == GM_AGENT_TYPE_GADGET)
        return WORLD_ACTION_GADGET;
    if (type == GM_AGENT_TYPE_ITEM)
        return WORLD_ACTION_3;
    if (type != GM_AGENT_TYPE_CHAR)
        return GM_CORE_ACTION_NONE;
    if (IsDead(agent))
        return WORLD_ACTION_INTERACT;
    const uint32_t allegiance = s_gmCoreActionOps.charAllegiance(agent);
    // Here the default is none although WorldActionSet still offers interact.
    // GmCoreActionBuildList then skips the default step and picks interact up from kOrder.
    if (allegiance < ALLEGIANCE_FIRST || allegiance > ALLEGIANCE_LAST)
        return GM_CORE_ACTION_NONE;
    if (allegiance == ALLEGIANCE_FOE_A || allegiance == ALLEGIANCE_FOE_B)
        return GmCoreActionCanAttackWithWeapon() ? WORLD_ACTION_ATTACK : WORLD_ACTION_INTERACT;
    if (allegiance == ALLEGIANCE_6)
        return WORLD_ACTION_2;
    return FriendlyOffersAction2(agent) ? WORLD_ACTION_2 : WORLD_ACTION_INTERACT;
}

void GmCoreActionRunWorld(uint32_t action, uint32_t agent, bool noAnnounce) {
    ASSERTMSG(action < WORLD_ACTIONS, "action < WORLD_ACTIONS");
    // Becomes 1 only when the caller permits it and the chat modifier is held at this moment. The
    // requests that take the flag pass it on themselves.
    const uint32_t announce = !noAnnounce && s_gmCoreActionOps.chatModifierHeld() ? 1 : 0;
    switch (action) {
    case WORLD_ACTION_ATTACK:
        // Attack is dropped silently outside a game map, before the request or the target change.
        if (!s_gmCoreActionOps.inGameMap())
            return;
        s_gmCoreActionOps.request38(agent, announce);
        // Attacking the automatic target also makes it the manual one; attacking another agent
        // leaves the selection alone.
        if (agent == s_gmCoreActionOps.autoTarget())
            s_gmCoreActionOps.setManualTarget(agent);
        return;
    case WORLD_ACTION_INTERACT:
        // A living character gets a request, while corpses, items and gadgets are walked to at
        // their present position.
        if (IsChar(agent) && !IsDead(agent)) {
            s_gmCoreActionOps.request51(agent);
        } else {
            AgentPoint at{};
            s_gmCoreActionOps.agentPosition(agent, &at);
            s_gmCoreActionOps.walkTo(at);
        }
        // Neither request51 nor walkTo takes the announce flag, so interact makes its party call
        // separately.
        if (announce)
            s_gmCoreActionOps.targetCall(CALL_KIND_WALK, agent);
        return;
    case WORLD_ACTION_2: s_gmCoreActionOps.request57(agent, announce); return;
    case WORLD_ACTION_3: s_gmCoreActionOps.request63(agent, announce); return;
    case WORLD_ACTION_PLAYER: s_gmCoreActionOps.broadcastPlayerAction(agent); return;
    // The assertion above bounds the action, so only the gadget action, 5, arrives here.
    default: s_gmCoreActionOps.request81(agent, announce); return;
    }
}

uint32_t GmCoreActionBuildList(uint32_t agent, uint32_t* list) {
    // Zero tells the menu to show its disabled "no action" entry. Observers get it even for valid
    // agents.
    if (!s_gmCoreActionOps.agentValid(agent) || s_gmCoreActionOps.observing())
        return 0;
    uint32_t count = 0;
    const uint32_t own = s_gmCoreActionOps.controlledAgent();
    // The player's own agent, and a dead player looking at others, get no world actions, just the
    // target call below. With no controlled agent, id 0, the death test is skipped.
    if (agent != own && !(own && IsDead(own))) {
        const uint32_t set = WorldActionSet(agent);
        const uint32_t first = GmCoreActionGetDefault(agent);
        // The bound check comes before the shift because GM_CORE_ACTION_NONE is 6, not an action.
        // For a living foe player of allegiance 2 with a usable weapon the list becomes 24, 25,
        // 28, 3: the default, then the rest in kOrder, then the call.
        if (first < WORLD_ACTIONS && (set & (1u << first)))
            list[count++] = WorldCode(first);
        for (uint32_t action : kOrder)
            if (action != first && (set & (1u << action)))
                list[count++] = WorldCode(action);
    }
    list[count++] = CORE_ACTION_CALL_TARGET;
    return count;
}

void GmCoreActionCallTarget(uint32_t agent) {
    // The type is tested before the status, so charStatus is asked about characters only.
    s_gmCoreActionOps.targetCall(IsChar(agent) && IsDead(agent) ? CALL_KIND_DEAD : CALL_KIND_LIVING, agent);
}

void GmCoreActionRun(uint32_t action, uint32_t agent) {
    ASSERTMSG(action < CORE_ACTIONS, "action < CORE_ACTIONS");
    if (action == CORE_ACTION_CALL_TARGET) {
        GmCoreActionCallTarget(agent);
        return;
    }
    // CORE_ACTIONS bounds the whole id range, but just 3 and 24 to 29 can be run; the ids between
    // them stop here.
    ASSERTMSG(action >= CORE_ACTION_WORLD_FIRST && action < CORE_ACTION_WORLD_TERM, "action");
    ASSERTMSG(s_gmCoreActionOps.agentValid(agent), "AvValidate(m_target.agentId)");
    // Menu choices permit the announcement, so holding the chat modifier while choosing also calls
    // the action out.
    GmCoreActionRunWorld(action - CORE_ACTION_WORLD_FIRST, agent, false);
}

uint32_t GmCoreActionGetText(uint32_t action, uint32_t agent) {
    if (action == CORE_ACTION_CALL_TARGET)
        return TEXT_CALL_TARGET;
    if (action < CORE_ACTION_WORLD_FIRST || action >= CORE_ACTION_WORLD_TERM)
        return 0;
    const uint32_t world = action - CORE_ACTION_WORLD_FIRST;
    // Interact has two texts, split by the same living character test that GmCoreActionRunWorld
    // uses, so the wording matches what will happen.
    if (world == WORLD_ACTION_INTERACT && !(IsChar(agent) && !IsDead(agent)))
        return TEXT_INTERACT_OTHER;
    return TEXT_WORLD[world];
}

// ---- The action menu ----

namespace {

constexpr uint32_t TEXT_NO_ACTION = 38889;
// The target query of GmCoreActionGetTarget.
constexpr uint32_t MSG_GET_TARGET = 120;

GmCoreActionTarget* TargetOf(const FrameMsgHdr* hdr) {
    auto* target = static_cast<GmCoreActionTarget*>(*hdr->param);
    // The slot is filled on create and cleared on destroy; a message that needs the target outside
    // that span is fatal.
    ASSERTMSG(target, "ptr");
    return target;
}

void Refill(FrameId self) {
    // The menu child may be absent, in which case there is nothing to refresh.
    if (const FrameId menu = FrameGetChild(self, GM_CORE_ACTION_CHILD_MENU))
        FrameSendMsg(menu, UI_DROP_MENU_MSG_REFILL, nullptr, nullptr);
}

void FillMenu(FrameId self, const GmCoreActionTarget& target) {
    const FrameId menu = FrameGetChild(self, GM_CORE_ACTION_CHILD_MENU);
    uint32_t list[CORE_ACTIONS] = {};
    const uint32_t count = GmCoreActionBuildList(target.agentId, list);
    if (!count) {
        // The entry id, 31, lies one past the last valid core action. The chosen notice filters it
        // out, since GmCoreActionRun would stop on it.
        UiDropMenuEntry entry{CORE_ACTION_NONE_ENTRY, {nullptr, nullptr, nullptr, TextEncodeId(TEXT_NO_ACTION)}};
        FrameSendMsg(menu, UI_DROP_MENU_MSG_ADD_DISABLED_ENTRY, &entry, nullptr);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t text = GmCoreActionGetText(list[i], target.agentId);
        // Holds because the list contains just the target call and world actions, which have
        // texts; a new offered action needs a text as well.
        ASSERTMSG(text, "text");
        UiDropMenuEntry entry{list[i], {nullptr, nullptr, nullptr, TextEncodeId(text)}};
        FrameSendMsg(menu, UI_DROP_MENU_MSG_ADD_ENTRY, &entry, nullptr);
    }
}

}  // namespace

uintptr_t GmCoreActionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        *hdr->param = new GmCoreActionTarget{};
        // The create data, the pointer it holds and the procedure behind that may each be null;
        // the standard button is used in those cases.
        const auto* button = data ? *static_cast<const FrameProc* const*>(data) : nullptr;
        UiDropMenuCreate create{button && *button ? *button : UiCtlBtnProc, nullptr};
        FrameCreate(hdr->frameId, 0, GM_CORE_ACTION_CHILD_MENU, UiCtlDropMenuProc, &create, nullptr);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        delete static_cast<GmCoreActionTarget*>(*hdr->param);
        *hdr->param = nullptr;
        return 0;
    case GM_CORE_ACTION_MSG_SET_AGENT: {
        const auto agent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        // The agent is checked before the old target is wiped. Clearing the whole record first
        // keeps to one kind of target at a time.
        ASSERTMSG(s_gmCoreActionOps.agentValid(agent), "AvValidate(agentId)");
        *TargetOf(hdr) = GmCoreActionTarget{};
        TargetOf(hdr)->agentId = agent;
        Refill(hdr->frameId);
        return 0;
    }
    case GM_CORE_ACTION_MSG_SET_NAME: {
        const auto* name = static_cast<const char16_t*>(data);
        GmCoreActionTarget* target = TargetOf(hdr);
        // A server's name can be longer than the menu keeps: it is cut, not refused.
        char16_t kept[GM_CORE_ACTION_NAME_CHARS + 1] = {};
        // Stops after 19 characters, so the last element of the zeroed buffer stays the
        // terminator. A null name gives an empty one.
        for (uint32_t i = 0; name && name[i] && i < GM_CORE_ACTION_NAME_CHARS; ++i)
            kept[i] = name[i];
        // The cut copy is compared, not the incoming text, so sending the same 25 character name
        // twice refills the menu once.
        if (std::u16string_view(kept) == std::u16string_view(target->decodedName))
            return 0;
        *target = GmCoreActionTarget{};
        std::copy(std::begin(kept), std::end(kept), target->decodedName);
        Refill(hdr->frameId);
        return 0;
    }
    case GM_CORE_ACTION_MSG_SET_PARTY:
    case GM_CORE_ACTION_MSG_SET_GUILD: {
        const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        *TargetOf(hdr) = GmCoreActionTarget{};
        (hdr->msgId == GM_CORE_ACTION_MSG_SET_PARTY ? TargetOf(hdr)->partyId : TargetOf(hdr)->guildId) = id;
        Refill(hdr->frameId);
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        if (notify.childCode != GM_CORE_ACTION_CHILD_MENU)
            break;
        if (notify.notifyId == UI_DROP_MENU_NOTIFY_FILL) {
            FillMenu(hdr->frameId, *TargetOf(hdr));
        } else if (notify.notifyId == UI_DROP_MENU_NOTIFY_CHOSEN) {
            const auto action = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notify.data));
            if (action == CORE_ACTION_NONE_ENTRY)
                return 0;
            // The agent may have vanished while the menu was open. World actions insist on a view,
            // while the target call goes out with the id alone.
            const uint32_t agent = TargetOf(hdr)->agentId;
            if (action != CORE_ACTION_CALL_TARGET)
                ASSERTMSG(s_gmCoreActionOps.agentValid(agent), "AvValidate(m_target.agentId)");
            GmCoreActionRun(action, agent);
        }
        return 0;
    }
    // Hands out a pointer to the live record, not a copy; it changes with the next set message and
    // ends with the frame.
    case MSG_GET_TARGET:
        *static_cast<const GmCoreActionTarget**>(result) = TargetOf(hdr);
        return 0;
    case FRAME_MSG_ADD_ELEMENT: {
        const auto& add = *static_cast<const FrameAddElementMsg*>(data);
        // Kinds count from 1 and the colour table from 0, so kind 3 draws ELEMENT_COLORS[2]. Other
        // kinds go to the base procedure.
        if (add.kind < 1 || add.kind > std::size(ELEMENT_COLORS))
            break;
        FrameAddContentColor(hdr->frameId, add.rect, ELEMENT_COLORS[add.kind - 1], 0, add.layer, add.outModel);
        return 0;
    }
    // The frame has no size of its own: the question goes to the drop menu child with the same
    // data and result.
    case FRAME_MSG_MEASURE:
        if (const FrameId menu = FrameGetChild(hdr->frameId, GM_CORE_ACTION_CHILD_MENU))
            return FrMsgSend(FrameFromId(menu), FRAME_MSG_MEASURE, data, result);
        return 0;
    default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

const GmCoreActionTarget* GmCoreActionGetTarget(FrameId menu) {
    // Message 120 is private to this procedure and another class may use the number differently,
    // so the class is checked before sending.
    ASSERTMSG(FrameHasClass(menu, GmCoreActionProc), "FrameHasClass(frameId, GmCoreActionProc)");
    const GmCoreActionTarget* target = nullptr;
    FrameSendMsg(menu, MSG_GET_TARGET, nullptr, &target);
    return target;
}
