/*
 * Keeps two separate tables that grow on demand: dressed figures, each a composite with the model
 * made from it, and the ghosts planted for flags. A figure's position and facing are only stored
 * when set; dressing reads them, so they must be set first, and drawing skips figures without a
 * model. A flag's ghost can end from either side, and in both cases its table entry is nulled: by
 * the destroy callback, or by the removal itself.
 */
#include "AgentView/AvMannequin.h"

#include <limits>
#include <memory>
#include <vector>

#include "AgentView/AvChar.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

// The square of 5000, so the range test needs no square root. The comparison is strict: a figure
// exactly 5000 away is not drawn.
constexpr float kDrawDistanceSq = 25000000.0f;
constexpr uint32_t kCompositeFlags = 2;
constexpr uint32_t kResolution = 0;

struct Mannequin {
    float facing[2] = {1.0f, 0.0f};
    Coord3f position = {0.0f, 0.0f, 0.0f};
    HComposite m_composite = nullptr;
    HModel m_model = nullptr;
};
std::vector<std::unique_ptr<Mannequin>> s_mannequins;

// Ghosts of the planted flags by flag number, null: none.
std::vector<CGhost*> s_flagGhostArray;

// Grows the table up to the slot and makes its figure on first use. Slot 5 in an empty table gives
// six entries, five of them null, so loops over the table must test for null. The figures are held
// by pointer, so a returned pointer stays valid when the table grows.
Mannequin* SlotOf(uint32_t slot) {
    ASSERTMSG(slot < AV_MANNEQUINS, "index < 64");
    if (slot >= s_mannequins.size())
        s_mannequins.resize(slot + 1);
    if (!s_mannequins[slot])
        s_mannequins[slot] = std::make_unique<Mannequin>();
    return s_mannequins[slot].get();
}

// Nulls both handles after releasing them, so a second call does nothing. Position and facing
// survive, and a later dressing reuses them.
void Empty(Mannequin* m) {
    if (m->m_composite)
        AvCharGetCompositeOps().release(m->m_composite);
    if (m->m_model)
        HandleClose(m->m_model);
    m->m_composite = nullptr;
    m->m_model = nullptr;
}

// The callback receives just the ghost, so its flag number is found by searching for the pointer.
// A ghost that is not in the table fails the assertion.
void OnFlagDestroyed(CGhost* ghost) {
    uint32_t index = 0;
    const uint32_t count = uint32_t(s_flagGhostArray.size());
    while (index < count && s_flagGhostArray[index] != ghost)
        ++index;
    ASSERTMSG(index != count, "index != count");
    s_flagGhostArray[index] = nullptr;
}

}  // namespace

void AvMannequinSetPosition(uint32_t slot, const Coord3f& position, const float facing[2]) {
    Mannequin* m = SlotOf(slot);
    m->position = position;
    m->facing[0] = facing[0];
    m->facing[1] = facing[1];
}

void AvMannequinDress(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* itemIds,
                      const uint32_t* colours, const uint32_t* colourIndices) {
    Mannequin* m = SlotOf(slot);
    // The old handles must be released here, because createPlayer's results overwrite both fields.
    Empty(m);
    const AvCharCompositeOps& cps = AvCharGetCompositeOps();
    float scale = 1.0f;
    m->m_composite = cps.createPlayer(kCompositeFlags, kResolution, appearance, m->position, &m->m_model, &scale);
    for (uint32_t i = 0; i < count; ++i)
        cps.setItem(m->m_composite, itemIds[i], colours[i], colourIndices[i]);
    // Requested before the model check, so the items' files are asked for even when no model came
    // back.
    AvCharRequestItemFiles(count, itemIds, AV_MANNEQUIN_DOWNLOAD_FLAGS);
    if (!m->m_model)
        return;
    ModelSetPositionForward(m->m_model, m->position, {m->facing[0], m->facing[1], 0.0f});
    ModelPlaySequence(m->m_model, AV_MANNEQUIN_SEQ_POSE, 0);
    ModelSetScale(m->m_model, AV_MANNEQUIN_SCALE);
}

void AvMannequinClear(uint32_t slot) {
    if (slot < s_mannequins.size() && s_mannequins[slot])
        Empty(s_mannequins[slot].get());
}

void AvMannequinDrawAll(const float viewpoint[3], float, AvModelList* out) {
    for (const auto& m : s_mannequins) {
        if (!m || !m->m_model)
            continue;
        const float d[3] = {m->position.x - viewpoint[0], m->position.y - viewpoint[1], m->position.z - viewpoint[2]};
        // Zero is passed in place of the frame's elapsed time, so the pose does not advance.
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < kDrawDistanceSq)
            AvAnimateInto(m->m_model, 0.0f, out);
    }
}

void AvMannequinShutdown() {
    for (auto& m : s_mannequins) {
        if (!m)
            continue;
        Empty(m.get());
        ASSERTMSG(!m->m_composite, "!m_composite");
        ASSERTMSG(!m->m_model, "!m_model");
    }
    s_mannequins.clear();
    s_mannequins.shrink_to_fit();
}

uint32_t AvFlagModelFile(uint32_t flag) {
    ASSERTMSG(flag < AV_FLAGS, "flag < AV_FLAGS");
    switch (flag) {
        case 0: return 0x3E2E2;
        case 2: return 0x3E2E8;
        case 3: return 0x3E2E9;
        default: return 0x3E2E7;
    }
}

void AvFlagPlace(uint32_t flag, float x, float y, uint32_t plane) {
    const uint32_t file = AvFlagModelFile(flag);
    // Comes before the hidden check, so placing a flag while the views are hidden still takes away
    // the one already planted.
    AvFlagRemove(flag);
    if (!ManagerIsShown())
        return;
    if (flag >= s_flagGhostArray.size())
        s_flagGhostArray.resize(flag + 1, nullptr);
    const Coord3f ground = AvMapGroundPoint({x, y}, plane);
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(file, path);
    s_flagGhostArray[flag] =
        AvGhostCreateFromFile(path, 0, std::numeric_limits<float>::infinity(), ground, GHOST_FLAG_NO_PRELOAD);
    ASSERTMSG(s_flagGhostArray[flag], "s_flagGhostArray[flag]");
    s_flagGhostArray[flag]->destroyCallback = OnFlagDestroyed;
}

void AvFlagRemove(uint32_t flag) {
    ASSERTMSG(flag < AV_FLAGS, "flag < AV_FLAGS");
    if (flag >= s_flagGhostArray.size() || !s_flagGhostArray[flag])
        return;
    CGhost* ghost = s_flagGhostArray[flag];
    // The entry is nulled and the callback detached before the destroy; otherwise OnFlagDestroyed
    // could run for a ghost no longer in the table and fail its assertion.
    s_flagGhostArray[flag] = nullptr;
    ghost->destroyCallback = nullptr;
    AvGhostDestroy(ghost);
}

// A flag number past the table's end just answers false, and position is left untouched in that
// case.
bool AvFlagGetPosition(uint32_t flag, Coord3f* position) {
    if (flag >= s_flagGhostArray.size() || !s_flagGhostArray[flag])
        return false;
    *position = s_flagGhostArray[flag]->position;
    return true;
}

void AvFlagShutdown() {
    s_flagGhostArray.clear();
    s_flagGhostArray.shrink_to_fit();
}
