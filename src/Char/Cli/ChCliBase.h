// The character module's object for one character agent (players, heroes, henchmen,
// monsters), made by the class factory the char context registers for KS_AGENTDEF_CHAR and
// freed on the agent's destroy notification. It sits in the context's charList while it
// lives; the agent module never frees it. For the one character the player controls it
// predicts walking and turning in the agent module's predicted world: it plans short paths
// (at most nine points), hands them to the agent module one leg at a time, keeps the
// facing and reports turns to the server. Its two timers (facing update, movement poll)
// ride on the server-mirror world's timer queue only while one is pending.
#pragma once

#include "Base/Rtl/List.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgTimer.h"

#include <cstdint>

inline constexpr uint32_t CHAR_CLASS_BASE_MASK = 0xF0000000;
inline constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000;
inline constexpr uint32_t CHAR_CLASS_PLAYER_BASE = 0x30000000;

inline constexpr uint32_t CHAR_BASE_FLAG_TURNING_SUSPENDED = 0x1;
inline constexpr uint32_t CHAR_BASE_FLAG_CONTROLLED = 0x2;
inline constexpr uint32_t CHAR_BASE_FLAG_TURNING_ENABLED = 0x4;
inline constexpr uint32_t CHAR_BASE_FLAG_CLASS_8 = 0x8;     // class flag 0x10
inline constexpr uint32_t CHAR_BASE_FLAG_CLASS_10 = 0x10;   // class flag 0x20
inline constexpr uint32_t CHAR_BASE_FLAG_NO_TURNING = 0x20;  // class flag 0x1000
inline constexpr uint32_t CHAR_BASE_FLAG_DISPLAYED = 0x40;   // displayed while a game map is loaded

inline constexpr uint32_t CHAR_EQUIPMENT_SLOTS = 9;
inline constexpr uint32_t CHAR_WEAPON_TYPE_NONE = 46;

inline constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
inline constexpr uint32_t CHAR_STATUS_IMMOBILE = 0x100;

inline constexpr uint32_t CHAR_BASE_PATH_POINTS = 9;  // the most a planned path holds

struct ChCliBase;

// The object's timer node; kept apart so that the object itself stays a plain record whose
// list link has a fixed offset.
class ChCliBaseTimer : public CAgTimerNode {
public:
    explicit ChCliBaseTimer(ChCliBase* owner) : m_owner(owner) {}
    void OnTimer() override;
    ChCliBase* m_owner;
};

struct ChCliBase {
    // Joins the calling thread's charList; the status comes from the agent's pool record.
    ChCliBase(uint32_t agentId, uint32_t agentClass);
    // Leaves charList and the timer queue.
    ~ChCliBase();
    ChCliBase(const ChCliBase&) = delete;
    ChCliBase& operator=(const ChCliBase&) = delete;

    // The pending timers that fell due.
    void OnTimer();

    // The item in an equipment slot (0..8); slot 0 also gives the weapon type.
    void SetEquipment(uint32_t slot, uint32_t item);
    // Ends the client's steering and the path; arms the movement poll.
    void Stop();
    // The desired facing; arms the facing update.
    void SetFacing(const float dir[2]);
    // Interface permission to turn toward the desired facing.
    void EnableTurning(bool enable);
    // Turning by input (-1..1, 0 ends it); reports a changed turn while standing.
    void Turn(float input);
    // Replaces the status word: death stops the agent, life arms the facing update.
    void SetStatus(uint32_t status);
    // Walks from the current position toward target in a direction with a facing mode
    // (1..8); 1 when handed over or immobile, 0 when no path exists.
    uint32_t Walk(const float direction[2], const AgentPoint& target, uint32_t facingMode);
    // Walks to a point; as Walk.
    uint32_t MoveToPoint(const AgentPoint& target);
    // Move notifications: stopped (clears the path), done with a token (next leg).
    void OnMoveStopped();
    void OnMoveDone(uint32_t moveToken);
    // The server's declaration of the controlled character (agent message 34's flags).
    void Declare(uint32_t flags);
    // At creation of a monster: the flags its class record gives.
    void TakeClassFlags();
    // At destruction: the per-agent record of an agent that no longer shows goes.
    void ForgetRecord();
    bool IsPlayer() const { return (m_class & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE; }
    bool IsDead() const { return (m_status & CHAR_STATUS_DEAD) != 0; }

    uint32_t m_agent;
    uint32_t m_class;
    uint32_t m_classCurrent = 0;  // a monster class override; 0 none
    uint32_t m_eventValue = 0;    // the composite skip mask
    uint32_t m_equipment[CHAR_EQUIPMENT_SLOTS] = {};
    uint32_t m_weaponType = CHAR_WEAPON_TYPE_NONE;
    float m_facing[2] = {};
    float m_moveDir[2] = {};
    uint32_t m_moveMode = 1;
    uint32_t m_pathFacingMode = 1;
    uint32_t m_flags = 0;  // CHAR_BASE_FLAG_*
    uint32_t m_moveToken = 0;
    float m_moveSpeed = 1.0f;
    AgentPoint m_path[CHAR_BASE_PATH_POINTS - 1];
    float m_turnInput = 0;
    float m_sentAngle = 0;
    float m_sentRate = 0;
    uint32_t m_status = 0;
    uint32_t m_timerFlags = 0;  // bit 0 facing update, bit 1 movement poll
    uint32_t m_timerTarget[2] = {};
    uint32_t m_lastMoveTime = 0;  // agent time movement was last seen; 0 never
    TLink m_link;                 // in the context's charList
    ChCliBaseTimer* m_timer;      // owned

private:
    void ClearPath();
    void ArmFacing();
    void ArmPoll();
    void Arm(uint32_t bit, uint32_t delayMs);
    void Rearm();
    void UpdateFacing();
    void StorePath(const AgentPoint* points, uint32_t count);
    uint32_t Handed();
};

// Null for a class of the monster or player base, else the problem (such an agent is not
// made).
const char* ChCliAgentCheckClass(uint32_t agentClass);
// The class factory of character agents: a ChCliBase per agent, with its notify function.
void ChCliAgentCreate(uint32_t agentId, uint32_t agentClass, uint32_t creationParam, AgentNotifyFunc* notifyFunc,
                      void** notifyParam, float visibilityRadius[3], uint32_t visibilityDefMask[3]);

// What the character module reads of the item client's records: the type byte and the
// quantity of an item (0 and *found false when the item client does not hold it).
uint32_t ChCliItemGetType(uint32_t item, bool* found);
uint32_t ChCliItemGetQuantity(uint32_t item);
// The item's file id (its first data word); 0 for an unknown item.
uint32_t ChCliItemGetFileId(uint32_t item);
