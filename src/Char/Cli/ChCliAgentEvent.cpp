/*
 * Turns agent events and calls from the server into changes of the client's own records and then
 * of the views. The two event functions bring the agent's pools up to date first, stop there when
 * CHAR_CLIENT_FLAG_SYNTH is set, and otherwise pass the event to the AvChar entries. Some events
 * only leave a value in the shared context for a later event to use up, so events have to be
 * applied in the order they arrive. Status, equipment, sounds, effects and mannequins have entry
 * points of their own, which typically log bad input and return rather than stop the client.
 */
#include "Char/Cli/ChCliAgentEvent.h"

#include <algorithm>
#include <cmath>

#include "AgentView/AvApi.h"
#include "AgentView/AvGadget.h"
#include "AgentView/AvMannequin.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Sound/SndSound.h"
#include "Char/CharPool.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSorted.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

namespace {

constexpr uint32_t kLastType = 66;
constexpr uint32_t kSourceParts = 5;
// While this bit is set in an agent's status, type 41 and 42 events pass grow as false; SetStatus
// empties the pools when a status carries it.
constexpr uint32_t kStatusDead = 0x10;
constexpr uint32_t kFlagNoTurn = 0x20;
// Two thirds of pi in radians, that is 120 degrees; the rate CharCliFaceAgent gives to
// AgentRotateTo.
constexpr float kTurnRate = 2.0943952f;

ChCliContext* Ctx() {
    return ChCliContextGet();
}

// The pool record of an agent, created on first use. Growing may add several records at once, so
// the loop starts from the old count: with 3 records and agent 5, records 3, 4 and 5 are all
// initialised while 0 to 2 keep their pools. The result refers into the array, so fetch it again
// after anything that may grow the array.
CharAgentPools& Pools(uint32_t agent) {
    TArray<CharAgentPools>& pools = Ctx()->agentPools;
    const uint32_t count = pools.Count();
    CharAgentPools& record = ChCliGrowTo(pools, agent);
    for (uint32_t i = count; i < pools.Count(); ++i)
        for (CharPool& pool : pools[i].pool)
            CharPoolInit(&pool);
    return record;
}


// The staged values belong to the client and not to an agent: types 23 to 27 must come directly
// before the type 22 or 28 they are meant for. Zero stands for "not staged", so clearing after use
// keeps values from leaking into the next event.
void ClearPending(ChCliContext* c) {
    for (uint32_t& v : c->pendingEventValues)
        v = 0;
}

}  // namespace

// Works in two stages: first the pools, the turn towards the source and the remembered values,
// then the views. Agent 0 and a zero maximum are refused before anything changes. A type without a
// branch still creates the agent's pool record.
void CharCliAgentEvent(uint32_t type, uint32_t agent, uint32_t source, uint32_t value) {
    // The views' entries take no agent 0.
    if (!agent) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliAgentEvent (agent 0, type %u): agent", type);
        return;
    }
    // A pool's new maximum of 0 would divide by it later: the pools refuse it.
    if ((type == 41 || type == 42) && !value) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliAgentEvent (agent %u, type %u): range > 0", agent, type);
        return;
    }
    ChCliContext* c = Ctx();
    CharAgentPools& pools = Pools(agent);
    const uint32_t now = AgentGetTime();
    // Read from the status SetStatus stored earlier, so a status must be applied before a new
    // maximum that depends on it.
    const bool grow = !(pools.status & kStatusDead);
    // Fills the third pool and stops its rate; the view stage below repeats this with bar A at 1
    // and bar B at 0.
    if (type == 32) {
        CharPoolSetFraction(&pools.pool[2], now, 1.0f);
        CharPoolSetRate(&pools.pool[2], now, 0.0f);
    } else if (type == 41) {
        // The first two pools share one maximum, which lets types 52 and 62 compare their values
        // directly.
        CharPoolSetMax(&pools.pool[0], now, value, grow);
        CharPoolSetMax(&pools.pool[1], now, value, grow);
    } else if (type == 42) {
        CharPoolSetMax(&pools.pool[2], now, value, grow);
    }
    // Source 0 means nobody to face. The turn is asked for before the view gets the event.
    if ((type == 4 || type == 50 || type == 60) && source)
        CharCliFaceAgent(agent, source);
    // Kept for a following float event of type 16, 17, 18, 55 or 56, which passes it to the view
    // and resets it to 0.
    if (type == 10)
        c->lastEventValue = value;
    if (type == 64)
        c->lastEventAgent = agent;
    // Everything above also runs for a synth client; everything below touches records or views and
    // must stay behind this test.
    if ((c->clientFlags & CHAR_CLIENT_FLAG_SYNTH) || type > kLastType)
        return;
    uint32_t* pending = c->pendingEventValues;  // A..E
    switch (type) {
        case 0:
            CharCliAgentRecordGrow(agent)->compositeBase = value;
            AvCharRebuildModel(agent);
            break;
        case 1: AvCharOnEvent1(agent); break;
        case 2: AvCharOnEvent2(agent); break;
        case 3: AvCharOnEvent3(agent); break;
        case 4: AvCharOnEvent4(agent, source, 0); break;
        case 6:
        // One entry serves both: type 6 switches the aura on, type 7 switches it off.
        case 7: AvCharSetAura(agent, value, type == 6); break;
        case 9: AvCharOnEvent9(agent); break;
        case 11: AvCharOnEvent11(agent, value); break;
        case 12: AvCharOnEvent12(agent); break;
        case 13: AvCharOnEvent13(agent); break;
        case 14:
        case 15: {
            // The source names one of the five composite parts.
            if (source >= kSourceParts) {
                LogMsgAnsi(LOG_TYPE_ERROR, "CharCliAgentEvent (agent %d, type %d): sourceAgent < 5", int(agent),
                           int(type));
                break;
            }
            // The source is an array index here, so the range test has to come first. Type 15 with
            // source 2 stores the value in partDye[2], and the rebuild is asked for after the
            // store.
            CharAgentCharRecord* record = CharCliAgentRecordGrow(agent);
            (type == 14 ? record->partFile : record->partDye)[source] = value;
            AvCharRebuildModel(agent);
            break;
        }
        case 19: AvCharOnEvent19(agent); break;
        case 20: AvCharOnEvent20(agent, source, value); break;
        // The same as type 20 with the agent as its own source.
        case 21: AvCharOnEvent20(agent, agent, value); break;
        case 22:
            // The first staged slot that is not zero decides, in the order 3, 4, 2; slots 0 and 1
            // are used only when those three are empty. With 7 staged by type 25 (slot 2) and 9 by
            // type 26 (slot 3), the D entry runs with 9 and the 7 is dropped by the clear.
            if (pending[3])
                AvCharOnEvent22D(agent, value, pending[3]);
            else if (pending[4])
                AvCharOnEvent22E(agent, value, pending[4]);
            else if (pending[2])
                AvCharOnEvent22C(agent, value, pending[2]);
            else
                AvCharOnEvent22(agent, value, pending[1], pending[0]);
            ClearPending(c);
            break;
        case 23: case 24: case 25: case 26: case 27:
            // Type 23 fills slot 0 and type 27 slot 4; a repeated type overwrites the earlier
            // value.
            pending[type - 23] = value;
            break;
        case 28:
            // Uses slots 0 and 1 only and adds bit 0x10 to the first: a staged 3 goes out as 0x13.
            // Slots 2 to 4 are ignored but still cleared.
            AvCharOnEvent22(agent, value, pending[1], pending[0] | 0x10);
            ClearPending(c);
            break;
        case 29: AvCharOnEvent29(agent, value); break;
        case 30: AvCharOnEvent30(agent, value); break;
        case 31: AvCharOnEvent31(agent, value); break;
        case 32:
            AvCharSetBarB(agent, 1, 0.0f);
            AvCharSetBarA(agent, 1, 1.0f);
            break;
        case 35: AvCharOnEvent35(agent); break;
        case 36:
        case 37:
            // Both types share one override field; they differ only in the view entry that shows
            // the level.
            CharCliAgentRecordGrow(agent)->levelOverride = value;
            if (type == 36)
                AvCharSetLevel(agent, value);
            else
                AvCharSetHeroLevel(agent, value);
            break;
        case 38: AvCharOnEvent38(agent, source, value); break;
        case 39: AvCharOnEvent39(agent, value); break;
        case 41:
        // Bar 0 for type 41 and bar 1 for type 42, the numbering the float events use too.
        case 42: AvCharOnEvent41(agent, type - 41, value); break;
        case 46: AvCharOnEvent46(agent); break;
        case 47: AvCharOnEvent47(agent); break;
        case 49: AvCharOnEvent49(agent); break;
        case 58: AvCharOnEvent58(agent); break;
        case 59: AvCharOnEvent59(agent); break;
        case 48: {
            CharUiAgentValue ui{agent, value};
            FrameBroadcast(UI_MSG_CHAR_EVENT_48, &ui, nullptr);
            break;
        }
        case 50: AvCharOnEvent50(agent, source, value); break;
        case 54: AvCharOnEvent54(agent, 0, value); break;
        case 60: AvCharOnEvent60(agent, source, value); break;
        case 65: AvCharOnEvent65(agent, value); break;
        case 66: AvCharOnEvent66(agent, value); break;
        default: break;
    }
}

// Same two stages as CharCliAgentEvent, for events with a float. The range test is written as a
// negated "at most 1" because a comparison with a NaN is false: the negation refuses a NaN, where
// "greater than 1" would let it through.
void CharCliAgentFloatEvent(uint32_t type, uint32_t agent, uint32_t value, float f) {
    // The views' entries take no agent 0; a pool's fraction is at most 1 (not a NaN).
    if (!agent || ((type == 33 || type == 34) && !(f <= 1.0f))) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliAgentFloatEvent (agent %u, type %u): %s", agent, type,
                   agent ? "fraction <= 1.0f" : "agent");
        return;
    }
    ChCliContext* c = Ctx();
    CharAgentPools& pools = Pools(agent);
    const uint32_t now = AgentGetTime();
    CharPool* first = &pools.pool[0];
    CharPool* third = &pools.pool[2];
    switch (type) {
        case 16:
        case 55:
            // The float is a share of the maximum, applied to the value the pool has at this
            // moment: -0.25 with a maximum of 40 hands over a change of -10.
            CharPoolAdjust(third, now, CharPoolValueAt(third, now), f * float(third->maximum), true);
            break;
        // Types 33 and 34 pass the fraction as it is, while 43 and 44 turn a share into units:
        // 0.02 of a maximum of 500 is a rate of 10.
        case 33: CharPoolSetFraction(first, now, f); break;
        case 34: CharPoolSetFraction(third, now, f); break;
        case 43: CharPoolSetRate(first, now, f * float(first->maximum)); break;
        case 44: CharPoolSetRate(third, now, f * float(third->maximum)); break;
        case 52:
        case 62: {
            // Starts from the lower of the first two pools: at 300 and 260 the change is applied
            // to 260, and the result goes into the first pool.
            const float base = std::min(CharPoolValueAt(first, now), CharPoolValueAt(&pools.pool[1], now));
            CharPoolAdjust(first, now, base, f * float(first->maximum), true);
            break;
        }
        default: break;
    }
    // Returning here leaves lastEventValue in place, since it is reset only in the view stage.
    if (c->clientFlags & CHAR_CLIENT_FLAG_SYNTH)
        return;
    switch (type) {
        case 16:
        case 17:
        case 18:
            // Uses up the value a type 10 event left. Without the reset, a later float event would
            // show it a second time.
            AvCharOnFloat16(agent, value, f, c->lastEventValue, type - 16);
            c->lastEventValue = 0;
            break;
        case 33:
        case 34: AvCharSetBarA(agent, type - 33, f); break;
        case 43:
        case 44: AvCharSetBarB(agent, type - 43, f); break;
        case 52:
        // Passes 0 in place of the remembered value and leaves that value untouched, unlike types
        // 55 and 56 below.
        case 53: AvCharOnFloat52(agent, value, 0, f, 0, type - 52); break;
        case 55:
        case 56:
            AvCharOnFloat52(agent, value, 1, f, c->lastEventValue, type - 55);
            c->lastEventValue = 0;
            break;
        case 61: AvCharOnFloat61(agent, f); break;
        case 62: AvCharOnFloat62(agent, f); break;
        // Shares the view entry of integer event 35; the float is not used.
        case 63: AvCharOnEvent35(agent); break;
        default: break;
    }
}

// Turns a character towards another agent. It does nothing when the agent has no character, when
// its flags forbid turning, or when the source is not a valid agent.
void CharCliFaceAgent(uint32_t agent, uint32_t source) {
    const ChCliBase* base = CharCliAgentFindChar(agent);
    if (!base || (base->m_flags & kFlagNoTurn) || !AgentValidate(source))
        return;
    float from[2], to[2];
    AgentGetPoint(from, agent);
    AgentGetPoint(to, source);
    // Two equal points have no direction between them. This also covers an agent that is its own
    // source.
    if (from[0] == to[0] && from[1] == to[1])
        return;
    // The y difference comes first, so the angle is measured from the x axis: a source straight
    // along positive y gives pi/2.
    AgentRotateTo(agent, std::atan2(to[1] - from[1], to[0] - from[0]), kTurnRate, 0);
}

namespace {

// View entries that need an agent: agent 0 from the server is refused with a line.
bool NamedAgent(const char* op, uint32_t agent) {
    if (agent)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "%s (agent 0): agent", op);
    return false;
}

// A file named by the server: id 0 names none, and ids past the path space have no path
// (making one would stop the client).
bool NamedFile(const char* op, uint32_t fileId) {
    if (fileId && fileId <= FILE_ID_PATH_MAX)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "%s: fileId", op);
    return false;
}

// Shared by StatusA and StatusB, which differ only in the view function they pass. The status is
// stored whole, replacing the old one, in the pool record and, if there is one, in the character.
void SetStatus(const char* op, uint32_t agent, uint32_t status, void (*view)(uint32_t, uint32_t)) {
    if (!NamedAgent(op, agent))
        return;
    CharAgentPools& pools = Pools(agent);
    pools.status = status;
    if (status & kStatusDead) {
        const uint32_t now = AgentGetTime();
        // All three pools go to 0 with no rate, so none creeps up again while the agent is dead. A
        // later status without the bit refills nothing here.
        for (CharPool& pool : pools.pool) {
            CharPoolSetFraction(&pool, now, 0.0f);
            CharPoolSetRate(&pool, now, 0.0f);
        }
    }
    view(agent, status);
    // The character may be missing; the pools are found by agent number alone, so they and the
    // view have been updated regardless.
    if (ChCliBase* base = CharCliAgentFindChar(agent))
        base->SetStatus(status);
}

}  // namespace

void CharCliAgentViewByte(uint32_t agent, uint32_t value) {
    AvCharSetByte(agent, value);
}

// Both floats are shares of the second pool's maximum: with a maximum of 500, 0.8 and 0.02 store
// the value 400 and the rate 10. The view gets the unscaled shares. The maximum comes from a type
// 41 event, which therefore has to be applied first.
void CharCliAgentPoolSecond(uint32_t agent, float a, float b) {
    if (!NamedAgent("CharCliAgentPoolSecond", agent))
        return;
    CharPool& second = Pools(agent).pool[1];
    const uint32_t now = AgentGetTime();
    CharPoolSetValue(&second, now, a * second.maximum);
    CharPoolSetRate(&second, now, b * second.maximum);
    AvCharSetPoolSecond(agent, 0, a, b);
}

void CharCliAgentSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary) {
    if (NamedAgent("CharCliAgentSetProfessions", agent))
        AvSetCharProfessions(agent, primary, secondary);
}

void CharCliAgentCallback(uint32_t agent, uint32_t function, uint32_t value) {
    if (CharCliAgentFindChar(agent))
        AvCharCallback(agent, function, value);
    else
        AvGadgetQueueCallback(agent, function, value);  // nothing unless a gadget's view
}

void CharCliAgentStatusA(uint32_t agent, uint32_t status) {
    SetStatus("CharCliAgentStatusA", agent, status, AvCharSetStatusA);
}

void CharCliAgentStatusB(uint32_t agent, uint32_t status) {
    SetStatus("CharCliAgentStatusB", agent, status, AvCharSetStatusB);
}

namespace {

constexpr uint32_t ITEM_TYPE_BUNDLE = 6;
constexpr uint32_t CHAR_PLAY_FILE_FLAGS = 4;
constexpr uint32_t AURA_NONE = 44;
constexpr uint32_t SLOT_COSTUME_BODY = 7;
constexpr uint32_t SLOT_COSTUME_HAT = 8;
constexpr uint32_t COSTUME_KEY_PROFESSION = 1;  // costume items are keyed by the first profession's values
// The view numbers the slots its own way.
constexpr uint32_t VIEW_SLOT[CHAR_EQUIPMENT_SLOTS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};

bool IsBundle(uint32_t item) {
    // May stay unset: && reads it only after the call on its left has run, and item 0 ends the
    // test before that. An unknown item is no bundle, whatever type is returned for it.
    bool found;
    return item && ChCliItemGetType(item, &found) == ITEM_TYPE_BUNDLE && found;
}

// The aura a costume item of slot 7 or 8 wears, AURA_NONE without one.
uint32_t CostumeAura(uint32_t slot, uint32_t item) {
    const uint32_t key = ChCliItemGetFileId(item);
    if (!key)  // an item the item store does not know wears nothing
        return AURA_NONE;
    if (slot == SLOT_COSTUME_BODY) {
        const uint32_t set = ConstCostumeFindBodySet(key, COSTUME_KEY_PROFESSION);
        return set ? ConstCostumeGetBodySetValue(set) : AURA_NONE;
    }
    const uint32_t set = ConstCostumeFindHatSet(key, COSTUME_KEY_PROFESSION);
    return set ? ConstCostumeGetHatSetValue(set) : AURA_NONE;
}

// Puts one item into one slot: the character's record first, then bundle messages, costume auras
// and the view. The caller guarantees that slot is below CHAR_EQUIPMENT_SLOTS.
void EquipSlot(ChCliBase* base, uint32_t slot, uint32_t item, bool costumes) {
    const uint32_t agent = base->m_agent;
    // Both old items must be read before SetEquipment overwrites them.
    const uint32_t oldHeld = base->m_equipment[0];
    const uint32_t old = base->m_equipment[slot];
    base->SetEquipment(slot, item);
    // Changing from one bundle to another sends only the equipped message; the dropped message is
    // for a bundle replaced by something else or by nothing. Sending the held item again sends
    // neither.
    if (slot == 0 && item != oldHeld) {
        if (IsBundle(item)) {
            CharUiBundle ui{agent, item};
            FrameBroadcast(UI_MSG_BUNDLE_EQUIPPED, &ui, nullptr);
        } else if (IsBundle(oldHeld)) {
            FrameBroadcast(UI_MSG_BUNDLE_DROPPED, const_cast<uint32_t*>(&agent), nullptr);
        }
    }
    if (costumes && (slot == SLOT_COSTUME_BODY || slot == SLOT_COSTUME_HAT)) {
        // The old aura goes off before the new one goes on. There is no test for an unchanged
        // item, so sending the same costume again switches its aura off and on; in the other order
        // it would end up off.
        if (old) {
            if (uint32_t aura = CostumeAura(slot, old); aura != AURA_NONE)
                AvCharSetAura(agent, aura, 0);
        }
        if (item) {
            if (uint32_t aura = CostumeAura(slot, item); aura != AURA_NONE) {
                char16_t path[FILE_ID_PATH_CHARS];
                // The aura's file is handed to the preloader before the view is told to show the
                // aura.
                FileMakeIdPath(ConstAuraGet(aura)->word[1], path);
                ModelPreload(path);
                AvCharSetAura(agent, aura, 1);
            }
        }
    }
    // Item 0 empties the slot. The view has its own numbering: slot 3 here is view slot 5.
    if (item)
        AvCharSetItem(agent, VIEW_SLOT[slot], item);
    else
        AvCharClearItem(agent, VIEW_SLOT[slot]);
}

}  // namespace

// Sets count slots in a row from first on, reading items[0] for slot first. Both checks come
// before the loop, so a refused call changes no slot.
void CharCliEquipmentSet(uint32_t agent, uint32_t first, uint32_t count, const uint32_t* items, bool costumes) {
    ChCliBase* base = CharCliAgentFindChar(agent);
    if (!base) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliEquipmentSet (agent %u): ptr", agent);
        return;
    }
    // A first of 7 with a count of 2 ends exactly at slot 8 and passes; 8 with 2 is refused, and
    // the line names slot 9.
    if (first + count > CHAR_EQUIPMENT_SLOTS) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliEquipmentSet (agent %u, slot %u): No valid case for switch variable 'prop'",
                   agent, first + count - 1);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        EquipSlot(base, first + i, items[i], costumes);
}

// Covers slots 0 and 1 only, so the costume step has nothing to do here.
void CharCliEquipmentSet2(uint32_t agent, const uint32_t items[2]) {
    CharCliEquipmentSet(agent, 0, 2, items, false);
}

void CharCliEquipmentSetAll(uint32_t agent, const uint32_t items[9]) {
    CharCliEquipmentSet(agent, 0, CHAR_EQUIPMENT_SLOTS, items, true);
}

void CharCliEquipmentSetSlot(uint32_t agent, uint32_t slot, uint32_t item) {
    CharCliEquipmentSet(agent, slot, 1, &item, true);
}

namespace {

// The ground under a point of the map (0 without a map).
float GroundAt(const AgentPoint& point) {
    return MapIsCreated() ? MapGetAltitude({point.x, point.y, point.plane, 0}, 0.0f) : 0.0f;
}

}  // namespace

void CharCliPlaySoundAt(const AgentPoint& point, uint32_t fileId) {
    // The clean-up runs before the file id is checked, so even a refused call prunes the list.
    TArray<HSound>& sounds = Ctx()->soundList;
    // Finished sounds leave the list, so it holds only what a reset must still fade.
    uint32_t kept = 0;
    // Compacts the list in place: kept never runs ahead of the element being read, so no unread
    // handle is overwritten. A finished sound's handle is closed here because dropping it from the
    // list loses the last reference this list has to it.
    for (HSound sound : sounds) {
        if (SndIsPlaying(sound))
            sounds[kept++] = sound;
        else
            HandleClose(sound);
    }
    sounds.SetCount(sounds.Alloc(), kept);
    if (!NamedFile("CharCliPlaySoundAt", fileId))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    // A sound that did not start gives a null handle and is not listed.
    if (HSound sound = SndPlay3d(path, 0, {point.x, point.y, GroundAt(point)}, 0.0f))
        sounds.Append(sound);
}

// An interval or modifier of 0 is refused with the same line as an agent without a view.
void CharCliAgentViewValues(uint32_t agent, float interval, float modifier) {
    if (!AvHasView(agent) || interval == 0.0f || modifier == 0.0f) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliAgentViewValues (agent %u): ptr", agent);
        return;
    }
    AvCharSetTwoValues(agent, interval, modifier);
}

void CharCliAgentPlayFile(uint32_t agent, uint32_t fileId) {
    if (!NamedFile("CharCliAgentPlayFile", fileId))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    AvCharPlayFile(agent, path, CHAR_PLAY_FILE_FLAGS);
}

// Rebuilds the model of any agent, but announces only the controlled one. Agent 0 is passed over
// without a log line.
void CharCliAgentSetPlayer(uint32_t agent) {
    if (!agent)
        return;
    AvCharRebuildModel(agent);
    // The message parameter is the agent number itself cast to a pointer; receivers must not
    // dereference it.
    if (agent == CharCliAgentGetControlled())
        FrameBroadcast(UI_MSG_AV_CHAR_CREATED, reinterpret_cast<void*>(static_cast<uintptr_t>(agent)), nullptr);
}

void CharCliAgentEffectAt(uint32_t agent, const AgentPoint& point, float seconds, uint32_t value, uint32_t projectile) {
    if (!AgentValidate(agent)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliAgentEffectAt (agent %u): result", agent);
        return;
    }
    // An agent point carries a plane but no height, so the height is taken from the ground.
    const float target[3] = {point.x, point.y, GroundAt(point)};
    // The two entries take value and projectile in opposite order.
    if (CharCliAgentFindChar(agent))
        AvCharEffectAt(agent, target, seconds, value, projectile);
    else
        AvGadgetQueueProjectile(agent, target, seconds, projectile, value);  // nothing unless a gadget's view
}

void CharCliAgentViewEvent160(uint32_t agent, const AgentPoint& point, uint32_t effect, uint32_t seconds,
                              uint32_t colour) {
    const float at[3] = {point.x, point.y, GroundAt(point)};
    AvCharEvent160(agent, at, effect, seconds, colour);
}

namespace {

bool MannequinSlotValid(const char* target, uint32_t slot) {
    if (slot < AV_MANNEQUINS)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "%s (slot %u): index < 64", target, slot);
    return false;
}

}  // namespace

// The slot, the count and every item id are checked before the view is called, so a refused call
// leaves the mannequin as it was.
void CharCliMannequinSet(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* itemIds,
                         const uint32_t* colours, const uint32_t* colourIndices) {
    if (!MannequinSlotValid("CharCliMannequinSet", slot))
        return;
    if (count > CHAR_MANNEQUIN_ITEMS) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliMannequinSet (slot %u): count %u", slot, count);
        return;
    }
    // Each counted item names a composite: id 0 names none.
    for (uint32_t i = 0; i < count; ++i) {
        if (!itemIds[i]) {
            LogMsgAnsi(LOG_TYPE_ERROR, "CharCliMannequinSet (slot %u): item %u is 0", slot, i);
            return;
        }
    }
    AvMannequinDress(slot, appearance, count, itemIds, colours, colourIndices);
}

void CharCliMannequinRemove(uint32_t slot) {
    if (MannequinSlotValid("CharCliMannequinRemove", slot))
        AvMannequinClear(slot);
}

void CharCliMannequinPlace(uint32_t slot, const float position[3], const float facing[2]) {
    if (MannequinSlotValid("CharCliMannequinPlace", slot))
        AvMannequinSetPosition(slot, {position[0], position[1], position[2]}, facing);
}
