// The creation context: every choice of a character being created, one appearance word per
// (look set, sex, profession) so that going back and forth keeps each combination's look,
// and the preview requests that dress the character on the pre-game stage. At most one
// request is outstanding; profession requests wait 50 ms after the last one or its
// deferral, dye requests 500 ms after the last request or queuing, so dragging through
// colours sends one request per slot once the choice settles. Pages learn of changes by
// the CR_MSG_ broadcasts (Engine/Frame/FrMsgIds.h). What it sends and reads outside goes through CrContextOps.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

inline constexpr uint32_t CR_LOOK_SETS = 3;
inline constexpr uint32_t CR_PROFESSIONS = 11;  // 0..10; 11 is none
inline constexpr uint32_t CR_PROFESSION_NONE = 11;
inline constexpr uint32_t CR_APPEARANCE_WORDS = CR_LOOK_SETS * 2 * CR_PROFESSIONS;
inline constexpr uint32_t CR_SLOTS = 9;
inline constexpr uint32_t CR_EQUIP_NONE = 9;
inline constexpr uint32_t CREATE_STATES = 7;  // steps 0..5, 6 before the first
inline constexpr uint32_t CR_FLAG_SHOW_HEAD = 0x1;
inline constexpr uint32_t CR_FLAG_PVP = 0x2;
inline constexpr uint32_t CR_PROFESSION_WAIT_MS = 50;
inline constexpr uint32_t CR_SLOT_WAIT_MS = 500;
// The dye codes offered for every slot, in the pickers' order.
inline constexpr uint32_t CR_DYE_COUNT = 8;
inline constexpr uint32_t CR_DYES[CR_DYE_COUNT] = {9, 2, 3, 4, 5, 6, 7, 8};

struct CrContextOps {
    uint32_t (*now)();     // milliseconds
    uint32_t (*random)();
    void (*prefSetFlag)(uint32_t pref, uint32_t value);
    void (*textSetSex)(uint32_t sex);
    void (*broadcast)(uint32_t msgId, uintptr_t data);
    void (*requestProfession)(uint32_t chapter, uint32_t profession);
    void (*setCreateDye)(uint32_t equipSlot, uint32_t dye);
    void (*music)(uint32_t profession);
    uint32_t (*professionChapter)(uint32_t profession);
    uint32_t (*equippedSlot)(uint32_t item);  // CR_EQUIP_NONE when not equipped
    void (*releaseItemIcon)(uint32_t item);
    // The stored values a field (face 0, hair colour 1, hair style 2, skin 7) may take.
    void (*choices)(uint32_t field, uint32_t lookSet, uint32_t sex, uint32_t profession, std::vector<uint32_t>* out);
};
const CrContextOps* CrContextGetOps();
// Null restores the default.
void CrContextSetOps(const CrContextOps* ops);

class CrContext {
public:
    explicit CrContext(FrameId sceneFrame);
    // A normal or a player-versus-player creation; either starts at step 0.
    void SetPvp(bool pvp);

    uint32_t Word() const { return m_appearance[Index(m_lookSet, m_sex, m_profession)]; }
    uint32_t WordFor(uint32_t sex) const { return m_appearance[Index(m_lookSet, sex, m_profession)]; }
    uint32_t Field(uint32_t field) const;
    uint32_t LookSet() const { return m_lookSet; }
    uint32_t Sex() const { return m_sex; }
    uint32_t Chapter() const { return m_chapter; }
    uint32_t Profession() const { return m_profession; }
    uint32_t Step() const { return m_step; }
    FrameId SceneFrame() const { return m_sceneFrame; }
    bool IsPvp() const { return (m_flags & CR_FLAG_PVP) != 0; }
    uint32_t Flags(uint32_t mask) const { return m_flags & mask; }
    bool ProfessionAllowed(uint32_t profession) const;
    bool Ready() const;
    static uint32_t EquipSlot(uint32_t slot);
    uint32_t Dye(uint32_t slot) const;
    bool Queued(uint32_t slot) const;
    bool Outstanding(uint32_t slot) const;
    uint32_t SlotItem(uint32_t slot) const;

    void SetStep(uint32_t step);
    void SetSex(uint32_t sex);
    void SetChapter(uint32_t chapter);
    // A choice index for face, hair colour, hair style and skin; the value itself for height.
    void SetField(uint32_t field, uint32_t value);
    void SetDye(uint32_t slot, uint32_t dye);
    void SetFlags(uint32_t set, uint32_t clear);
    void SetNameValid(bool valid);
    void Freeze() { m_frozen = true; }
    void ChooseProfession(uint32_t profession);

    // The screen's calls.
    void Update();  // the per-frame step
    void OnItemAdded(uint32_t item);
    void OnItemRemoved(uint32_t item);
    void OnProfessionConfirmed(uint32_t primary);

    // A random word for (look set, profession, sex); 0 when a choice list is empty.
    static uint32_t RandomWord(uint32_t lookSet, uint32_t profession, uint32_t sex);

private:
    static uint32_t Index(uint32_t lookSet, uint32_t sex, uint32_t profession) {
        return lookSet * 22 + sex * 11 + profession;
    }
    bool Elapsed(uint32_t since, uint32_t wait) const;
    void SetOutstanding(bool on);
    void RequestProfession(uint32_t profession);
    void RequestSlot(uint32_t slot);
    void ClearOutstanding();
    // Runs a change of state and broadcasts CR_MSG_READY when readiness changed.
    template <class F>
    void Readiness(F change);

    uint32_t m_appearance[CR_APPEARANCE_WORDS] = {};
    bool m_nameValid = false, m_frozen = false, m_netRequestPending = false;
    uint32_t m_flags = 0, m_lookSet = 0;
    FrameId m_sceneFrame = 0;
    uint32_t m_sex = 0, m_step = 6;
    uint32_t m_slotItems[CR_SLOTS] = {}, m_dyes[CR_SLOTS] = {};
    uint32_t m_outstanding = 0, m_queued = 0, m_lastSlotRequest = 0;
    uint32_t m_chapter = 0, m_profession = 1, m_lastProfessionRequest = 0;
    uint32_t m_pendingProfession = CR_PROFESSION_NONE;
};
