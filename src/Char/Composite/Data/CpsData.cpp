/*
 * Loads the composite data file into three tables and answers lookups from them. CpsDataParse
 * walks the bytes and reports what it finds through callbacks; the loader's callbacks append to
 * the records, the shared id list and the per-race index into that list. CpsDataLoad empties the
 * tables, parses, then checks the ids, and on failure empties them again. Lookups return pointers
 * into the tables, which hold until the next load or reset.
 */
#include "Char/Composite/Data/CpsData.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"

#include <cstring>

namespace {

// Bit 31 of a file id is reserved: such an id never names an archive file.
constexpr uint32_t FILE_ID_RESERVED_BIT = 0x80000000u;
// Bit 0 marks a texture slot: slots 1 to 4 and 6 to 9 have it, slots 0, 5 and 10 don't.
constexpr uint8_t s_fileFlags[CPS_DATA_FILE_SLOTS] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

// One entry per race. The offset is an index into s_ids and not a pointer, because s_ids grows
// during loading and its storage may move.
struct CpsTypeEntry {
    uint16_t count[CPS_DATA_PROFESSIONS][CPS_DATA_TYPES];
    uint32_t offset[CPS_DATA_PROFESSIONS][CPS_DATA_TYPES];
};

// A composite id is the index of its record here, so records must be kept in file order.
TArray<CpsDataRecord> s_items;
TArray<uint16_t> s_ids;
TArray<CpsTypeEntry> s_type;

// Copies bytes instead of casting the pointer: the file starts with a one-byte race count, so the
// fields after it sit at odd offsets.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

uint16_t ReadU16(const uint8_t* p) {
    uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

// ---- The loader's callbacks ----

bool LoadRaceCount(void*, uint32_t count) {
    s_type.SetCount(count, count);
    // With no races there is nothing to clear, and the table may have no storage to point to.
    if (count)
        std::memset(s_type.Ptr(), 0, s_type.Bytes());
    return true;
}

bool LoadTypeList(void*, uint32_t race, uint32_t profession, uint32_t type, uint32_t count, const uint8_t* ids) {
    CpsTypeEntry& entry = s_type[race];
    entry.count[profession][type] = static_cast<uint16_t>(count);
    // Taken before the tail grows, so it marks this list's first id: lists of 3 and then 2 ids get
    // offsets 0 and 3.
    entry.offset[profession][type] = s_ids.Count();
    uint16_t* tail = s_ids.AllocTail(count);
    for (uint32_t i = 0; i < count; ++i)
        tail[i] = ReadU16(ids + 2 * i);
    return true;
}

bool LoadRecordStart(void*, uint32_t word) {
    // Zeroed so that a slot without a file reads as 0. The appended record is the last one, which
    // the following LoadFileFound calls fill.
    CpsDataRecord record{};
    record.word = word;
    s_items.Append(record);
    return true;
}

bool LoadFileFound(void*, uint32_t fileId, uint32_t bit) {
    // A reserved id could never be opened or listed: the file is damaged.
    if (fileId & FILE_ID_RESERVED_BIT)
        return false;
    // Turns the single bit back into its slot number: 0x8 gives slot 3.
    uint32_t slot = 0;
    while (slot < CPS_DATA_FILE_SLOTS && bit != 1u << slot)
        ++slot;
    ASSERTMSG(slot < CPS_DATA_FILE_SLOTS, "No valid case for switch variable 'fileFlag'");
    CpsDataRecord& record = s_items.Last();
    ASSERTMSG(record.file[slot] == 0, "ptr->file[file] == 0");
    record.file[slot] = fileId;
    return true;
}

// Every listed id must name a record: 0 is "none" and ids past the last record would index
// beyond the table in every later lookup.
bool IdsNameRecords() {
    for (uint16_t id : s_ids)
        if (id == 0 || id >= s_items.Count())
            return false;
    return true;
}

}  // namespace

bool CpsDataParse(const void* data, uint32_t size, const CpsDataCallbacks& callbacks) {
    const uint8_t* cursor = static_cast<const uint8_t*>(data);
    const uint8_t* const end = cursor + size;
    // Checked before each read, so the cursor can't pass the end of a truncated file. A false
    // return may come after callbacks have already stored data, which the caller must then
    // discard.
    auto left = [&] { return static_cast<uint32_t>(end - cursor); };

    if (left() < 1)
        return false;
    uint32_t raceCount = *cursor++;
    if (!callbacks.raceCount(callbacks.user, raceCount))
        return false;
    for (uint32_t race = 0; race < raceCount; ++race)
        for (uint32_t profession = 0; profession < CPS_DATA_PROFESSIONS; ++profession)
            for (uint32_t type = 0; type < CPS_DATA_TYPES; ++type) {
                if (left() < 2)
                    return false;
                // The count has 16 bits, so doubling it gives at most 131070 and can't overflow.
                uint32_t count = ReadU16(cursor);
                cursor += 2;
                if (left() < 2 * count)
                    return false;
                if (!callbacks.typeList(callbacks.user, race, profession, type, count, cursor))
                    return false;
                cursor += 2 * count;
            }
    // Records run to the end; up to three stray bytes after the last one are ignored.
    while (left() >= 4) {
        uint32_t word = ReadU32(cursor);
        cursor += 4;
        if (!callbacks.recordStart(callbacks.user, word))
            return false;
        // One file id follows for each set slot bit, lowest first. A word of 0x5 is followed by
        // the ids for slots 0 and 2, making a 12-byte record. Bits above the slots take no bytes
        // but stay in the word.
        for (uint32_t slot = 0; slot < CPS_DATA_FILE_SLOTS; ++slot) {
            uint32_t bit = 1u << slot;
            if (!(word & bit))
                continue;
            if (left() < 4)
                return false;
            uint32_t fileId = ReadU32(cursor);
            cursor += 4;
            if (!callbacks.fileFound(callbacks.user, fileId, bit))
                return false;
        }
    }
    return true;
}

void CpsDataReset() {
    s_items.Release();
    s_ids.Release();
    s_type.Release();
}

bool CpsDataLoad(uint32_t fileId) {
    CpsDataReset();
    HFile file = FileOpenById(fileId, FILE_OPEN_READ, nullptr);
    if (!file) {
        // Without the file every composite shows as the placeholder model; the download
        // layer fetches missing content on the next start.
        LogMsg(LOG_TYPE_ERROR, u"Failed to open composite data file");
        return false;
    }
    uint32_t size = 0;
    const void* data = FileLock(file, &size);
    bool parsed = false;
    if (data) {
        static constexpr CpsDataCallbacks s_loader = {nullptr, LoadRaceCount, LoadTypeList, LoadRecordStart,
                                                      LoadFileFound};
        // The ids can be checked only after a full parse, because the lists come before the
        // records in the file.
        parsed = CpsDataParse(data, size, s_loader) && IdsNameRecords();
        FileUnlock(file, data);
    }
    HandleClose(file);
    if (parsed)
        return true;
    // A parse that stopped midway, or an id that names no record, leaves filled tables behind;
    // emptying them keeps lookups away from that data.
    CpsDataReset();
    // Deleted with the header written at once, so the next start fetches it again.
    FileDeleteId(nullptr, fileId);
    FileSetAutoFlush(nullptr, true);
    LogMsg(LOG_TYPE_ERROR, u"Failed to parse composite data file (corrupt)");
    return false;
}

// Valid ids run from 1 to the record count minus 1; an id from elsewhere must be checked against
// the count first.
const CpsDataRecord* CpsDataGetRecord(uint32_t id) {
    ASSERTMSG(id != 0, "id != 0");
    ASSERTMSG(id < s_items.Count(), "id < s_items.Count()");
    return &s_items[id];
}

const CpsDataRecord* CpsDataGetRecords(uint32_t* count) {
    ASSERTMSG(count, "count");
    *count = s_items.Count();
    return s_items.Ptr();
}

const uint16_t* CpsDataGetTypeList(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count) {
    ASSERTMSG(profession < CPS_DATA_PROFESSIONS, "profession < arrsize(s_type[0].count)");
    ASSERTMSG(type < CPS_DATA_TYPES, "type < arrsize(s_type[0].count[0])");
    ASSERTMSG(count, "count");
    *count = 0;
    if (race >= s_type.Count())
        return nullptr;
    *count = s_type[race].count[profession][type];
    if (!*count) {
        // A race with no list of its own borrows one from the profession's chapter: chapter 2
        // selects race 1, while chapter 0 or a race beyond the table selects race 0. Race 0 exists
        // because the earlier range check passed. The variable itself is replaced, so the offset
        // at the end comes from the same entry as the count.
        uint32_t chapter = ConstCharGetProfessionChapter(profession);
        race = chapter ? chapter - 1 : 0;
        if (race >= s_type.Count())
            race = 0;
        *count = s_type[race].count[profession][type];
        if (!*count)
            return nullptr;
    }
    return s_ids.Ptr() + s_type[race].offset[profession][type];
}

void CpsDataGetFilePath(uint32_t fileId, char16_t* path, uint32_t pathLength) {
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(!(fileId & FILE_ID_RESERVED_BIT), "!(fileId & FILE_ID_RESERVED_BIT)");
    // FileMakeIdPath isn't told the buffer's length, so the size has to be checked here.
    ASSERTMSG(pathLength >= FILE_ID_PATH_CHARS, "pathLength >= FILE_ID_MAX_PATH");
    FileMakeIdPath(fileId, path);
}

uint32_t CpsDataCheckFile(uint32_t fileId) {
    ASSERTMSG(fileId, "id");
    ASSERTMSG(!(fileId & FILE_ID_RESERVED_BIT), "!(id & FILE_ID_RESERVED_BIT)");
    return 0;
}

bool CpsDataIsTextureSlot(uint32_t slot) {
    ASSERTMSG(slot < CPS_DATA_FILE_SLOTS, "file < arrsize(s_fileFlags)");
    return s_fileFlags[slot] & 1;
}
