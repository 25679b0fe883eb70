// Held-item stance: the main-hand item's kind picks the character's animation variant and
// the sound class of its hits; an off-hand kind 24 (a shield) changes the stance of most.
#include "AgentView/AvChar.h"
#include "AgentView/AvCharQuery.h"
#include "Base/Rtl/File.h"

namespace {

constexpr uint32_t kKindNone = 46;
constexpr uint32_t kStatusWeapons = 0x7FFF0000;
constexpr uint32_t kStatusStowed = 0x8000;
constexpr uint32_t kUnchanged = 0xFFFFFFFF;

// Replacement models by the status weapon kind: main hand (link kind 9), off hand and its
// link kind (0: the slot-1 item), variant.
struct WeaponKindRow {
    uint32_t mainFile;
    uint32_t offFile;
    uint32_t offKind;
    uint32_t variant;
};
constexpr WeaponKindRow kWeaponKinds[6] = {
    {0, 0, 0, kUnchanged},         {0x5A2D0, 0, 0, 11}, {0x5A2CF, 0x5A2CC, 10, 1},
    {0x3838, 0, 0, 1},             {0x3838, 0x26ABA, 8, 9}, {0x3838, 0, 0, 2},
};

// Stowed models by the main-hand kind: file and link kind.
struct StowedRow {
    uint32_t kind;
    uint32_t file;
    uint32_t linkKind;
};
constexpr StowedRow kStowed[] = {{2, 0x25815, 9},  {5, 0x25818, 8},  {15, 0x2581B, 8},
                                 {22, 0x2581E, 9}, {26, 0x25821, 9}, {27, 0x25824, 9},
                                 {32, 0x282B1, 7}, {35, 0x40D87, 8}, {36, 0x40D88, 9}};

}  // namespace

// Only main-hand kinds 22 and 26 take their sound class from here; the other kinds have a fixed
// one in AvCharStanceOf. A subtype without a case gives 3, so 6 gives 8 while 1 gives 3.
uint32_t AvWeaponSoundClass(uint32_t subtype) {
    switch (subtype) {
        case 3: return 9;
        case 4: return 12;
        case 5: return 13;
        case 6: return 8;
        case 7:
        case 13: return 10;
        case 8: return 14;
        case 11: return 11;
        default: return 3;
    }
}

// The pair is variant first, sound class second. A main-hand kind without a case, 46 for an empty
// hand included, keeps {0, 0}.
AvCharStance AvCharStanceOf(uint32_t kind0, uint32_t kind1, bool heldOption, uint32_t subtype) {
    AvCharStance stance{0, 0};
    switch (kind0) {
        case 2: stance = {2, 2}; break;
        case 5: stance = {4, 1}; break;
        case 6: stance = {uint8_t(heldOption ? 3 : 6), 0}; break;
        case 15: stance = {3, 3}; break;
        case 22: stance = {7, uint8_t(AvWeaponSoundClass(subtype))}; break;
        case 26: stance = {8, uint8_t(AvWeaponSoundClass(subtype))}; break;
        case 27: stance = {2, 7}; break;
        case 28:
        case 42: stance = {5, 0}; break;
        case 32: stance = {9, 4}; break;
        case 35: stance = {10, 5}; break;
        case 36: stance = {11, 6}; break;
        default: break;
    }
    // Only the variant is overridden, so the hits still sound like the main-hand item: kinds 2 and
    // 24 together give {1, 2}. Main-hand kinds 22 and 36 keep their own variant.
    if (kind1 == 24 && kind0 != 22 && kind0 != 36)
        stance.variant = 1;
    return stance;
}

namespace IAgentView {

void CViewChar::SetHeldItems(uint32_t item0, uint32_t item1) {
    m_heldItem[0] = uint16_t(item0);
    m_heldItem[1] = uint16_t(item1);
    m_heldKind[0] = uint8_t(AvQueryHeldKind(item0));
    m_heldKind[1] = uint8_t(AvQueryHeldKind(item1));
    // With an empty main hand neither item query below is made; false and 0 stand in for their
    // results.
    const bool held = m_heldKind[0] != kKindNone;
    const AvCharStance stance = AvCharStanceOf(m_heldKind[0], m_heldKind[1], held && AvQueryItemHeldOption(item0),
                                               held ? AvQueryItemWeaponSubtype(item0) : 0);
    // Stored before the early return because two items can share a variant and still differ in
    // sound: kinds 2 and 27 both give variant 2, but sound classes 2 and 7.
    m_soundClass = stance.soundClass;
    if (stance.variant == m_animVariant)
        return;
    m_animVariant = stance.variant;
    RefreshResting();
}

void CViewChar::LinkHeldModel(uint32_t kind, uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    LinkObjectAdd(kind, 0, path, 1.0f, 3);
}

// Link kinds 7 to 10 are cleared first, so models linked by an earlier status cannot pile up under
// the new ones. The early returns below therefore leave those links empty.
void CViewChar::ApplyWeaponKind() {
    for (uint32_t kind = 7; kind <= 10; ++kind)
        LinkObjectRemove(kind, 0);
    const uint32_t status = m_dataVisible.status;
    // Bits 16 to 23 hold the weapon kind and bits 24 to 30 the off-hand kind; bit 31 belongs to
    // neither. A status of 0x01020000 gives weapon 2 and off hand 1.
    const uint32_t weapon = status >> 16 & 0xFF, offHand = status >> 24 & 0x7F;
    if (!m_heldItem[0] && !m_heldItem[1] && weapon != 5)
        return;
    // Without a weapon status, or with main-hand kind 6, the character's own items go back into
    // both slots and the stance is worked out from them again, which undoes an earlier replacement
    // variant.
    if (m_heldKind[0] == 6 || !(status & kStatusWeapons)) {
        SetHeldSlot(0, m_heldItem[0]);
        SetHeldSlot(1, m_heldItem[1]);
        SetHeldItems(m_heldItem[0], m_heldItem[1]);
        return;
    }
    if (weapon == 3 && m_heldKind[0] != 2 && m_heldKind[0] != 27)
        return;
    // The row is copied because the off-hand cases below may alter it. A weapon kind of 6 or more
    // falls back to row 0, which replaces nothing and leaves the variant alone.
    WeaponKindRow row = weapon < 6 ? kWeaponKinds[weapon] : kWeaponKinds[0];
    if (offHand == 1) {
        row.offFile = 0x2AF0D;
        row.offKind = 8;
    } else if (offHand == 2 && m_heldKind[0] == 2) {
        row.offFile = 0x3852D;
        row.offKind = 8;
        row.variant = 9;
    }
    // A slot is emptied only when a replacement is linked for it, so item and replacement never
    // show together. Weapon 1 empties slot 0 and links 0x5A2D0, while slot 1 keeps its item.
    SetHeldSlot(0, row.mainFile ? 0 : m_heldItem[0]);
    if (row.mainFile)
        LinkHeldModel(9, row.mainFile);
    SetHeldSlot(1, row.offFile ? 0 : m_heldItem[1]);
    if (row.offFile)
        LinkHeldModel(row.offKind, row.offFile);
    if (row.variant != kUnchanged && row.variant != m_animVariant) {
        m_animVariant = row.variant;
        RefreshResting();
    }
}

void CViewChar::ApplyStowed() {
    // While a weapon status is set, the links of kinds 7 to 10 are those made by ApplyWeaponKind,
    // so they must not be removed here.
    if (m_dataVisible.status & kStatusWeapons)
        return;
    for (uint32_t kind = 7; kind <= 10; ++kind)
        LinkObjectRemove(kind, 0);
    if (!m_heldItem[0])
        return;
    if (m_heldKind[0] != 6 && (m_dataVisible.status & kStatusStowed)) {
        // A stowed kind with a row swaps the item in slot 0 for the row's model; a kind without
        // one leaves slot 0 as it was.
        for (const StowedRow& row : kStowed) {
            if (row.kind == m_heldKind[0]) {
                SetHeldSlot(0, 0);
                LinkHeldModel(row.linkKind, row.file);
            }
        }
        return;
    }
    SetHeldSlot(0, m_heldItem[0]);
}

// Restarts the animation only if 2 or 3 is playing, so a change of stance does not cut any other
// animation short. Callers set m_animVariant first.
void CViewChar::RefreshResting() {
    if (m_animation != 2 && m_animation != 3)
        return;
    PlayAnimation(ChooseRest());
}

}  // namespace IAgentView
