/*
 * Holds the functions that turn positions, normals and texture coordinates into interleaved
 * vertices, and a hash table that finds one by coordinate set count and side. Registration fills
 * the table, creating it on first use, and drawing looks a writer up on each output. The table
 * links the records themselves, so a registered record must stay alive until it is unlinked.
 */
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrStartup.h"

#include <cstddef>

namespace {

struct Registry {
    THashTable<GrClothWriter> table;
};

Registry& Reg() {
    static Registry* s_registry = new Registry;  // lives for the whole process
    return *s_registry;
}

// Not unique: two sets on the front and one set on the back both give 2. A lookup therefore has to
// compare the two fields as well.
uint32_t Key(uint32_t texSets, uint32_t backSide) {
    return texSets << (backSide ? 1 : 0);
}

// Both parameters are fixed at compile time, so the loop has no side test. One set gives 8 floats
// per vertex, and the coordinates are read straight through, 2 * SETS per vertex.
template <uint32_t SETS, bool BACK>
void Write(void* out, const Coord3f* positions, const Coord3f* normals, const float* texCoords, uint32_t count) {
    auto* p = static_cast<float*>(out);
    for (uint32_t i = 0; i < count; ++i) {
        *p++ = positions[i].x;
        *p++ = positions[i].y;
        *p++ = positions[i].z;
        if constexpr (BACK) {
            *p++ = -normals[i].x;
            *p++ = -normals[i].y;
            *p++ = -normals[i].z;
        } else {
            *p++ = normals[i].x;
            *p++ = normals[i].y;
            *p++ = normals[i].z;
        }
        for (uint32_t k = 0; k < 2 * SETS; ++k)
            *p++ = *texCoords++;
    }
}

GrClothWriter* Registrations() {
    static GrClothWriter s_writers[8];
    return s_writers;
}

}  // namespace

void GrClothOutputRegister(GrClothWriter* writer, uint32_t texSets, uint32_t backSide) {
    Registry& reg = Reg();
    if (!reg.table.m_slotCount)
        HashTableInit(&reg.table, static_cast<uint32_t>(offsetof(GrClothWriter, m_link)), 1024);
    HashLinkInit(&writer->m_link);
    writer->m_texSets = texSets;
    writer->m_backSide = backSide;
    reg.table.Add(writer, Key(texSets, backSide));
}

const GrClothWriter* IGrClothFindWriter(uint32_t texSets, uint32_t backSide) {
    GrStartupInit();
    const Registry& reg = Reg();
    // Without a registration the slot array does not exist, so it must not be indexed.
    if (!reg.table.m_slotCount)
        return nullptr;
    uint32_t hash = Key(texSets, backSide);
    const CListRaw* slot = &reg.table.m_slotListArray[hash & reg.table.m_slotMask];
    for (auto* node = static_cast<const GrClothWriter*>(ListHead(slot)); node;
         node = static_cast<const GrClothWriter*>(ListNext(slot, node)))
        if (node->m_link.m_hash == hash && node->m_texSets == texSets && node->m_backSide == backSide)
            return node;
    return nullptr;
}

void IGrClothRegisterWriters() {
    static constexpr GrClothWriteFunc kFuncs[8] = {Write<1, false>, Write<2, false>, Write<3, false>,
                                                   Write<4, false>, Write<1, true>,  Write<2, true>,
                                                   Write<3, true>,  Write<4, true>};
    for (uint32_t i = 0; i < 8; ++i) {
        GrClothWriter* writer = &Registrations()[i];
        writer->m_func = kFuncs[i];
        // Index 5 gives 2 sets on the back side, matching the sixth entry of kFuncs. The two
        // orders must stay in step.
        GrClothOutputRegister(writer, i % 4 + 1, i / 4);
    }
}

void IGrClothUnregisterWriters() {
    Registry& reg = Reg();
    while (GrClothWriter* node = reg.table.Head())
        reg.table.Unlink(node);
}
