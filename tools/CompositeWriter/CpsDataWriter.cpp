/*
 * Turns lists and records held in memory into the little-endian bytes of a composite data file.
 * CpsWriterBuild walks the full race, profession and type grid so that every place gets a count,
 * then appends the records in the order given.
 */
#include "CpsDataWriter.h"

namespace {

constexpr uint32_t kProfessions = 11;
constexpr uint32_t kTypes = 20;

void Put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

// The flags are not masked, so they must stay below bit 18; type 15 with profession 1 gives
// 0x3C40000.
uint32_t CpsWriterWord(uint32_t type, uint32_t profession, uint32_t flags) {
    return type << 22 | (profession & 0xF) << 18 | flags;
}

std::vector<uint8_t> CpsWriterBuild(const CpsWriterFile& file) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(file.races));
    for (uint32_t race = 0; race < file.races; ++race)
        for (uint32_t profession = 0; profession < kProfessions; ++profession)
            for (uint32_t type = 0; type < kTypes; ++type) {
                const CpsWriterList* found = nullptr;
                // A later list for the same place replaces an earlier one; a list outside the grid
                // is never written.
                for (const CpsWriterList& list : file.lists)
                    if (list.race == race && list.profession == profession && list.type == type)
                        found = &list;
                Put16(&out, found ? static_cast<uint32_t>(found->ids.size()) : 0);
                if (found)
                    for (uint16_t id : found->ids)
                        Put16(&out, id);
            }
    for (const CpsWriterRecord& record : file.records) {
        // The caller's low bits are dropped: a record with files in slots 0 and 5 gets 0x21 there.
        uint32_t word = record.word & ~0x7FFu;
        for (uint32_t slot = 0; slot < record.file.size(); ++slot)
            if (record.file[slot])
                word |= 1u << slot;
        Put32(&out, word);
        for (uint32_t id : record.file)
            if (id)
                Put32(&out, id);
    }
    return out;
}
