// File dependencies: the loaded table and its expansion.
#include "Net/FileCli/FcDep.h"

#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"

namespace {

// Keeps an in-memory table of file dependencies, one record per base id, and turns a set of
// requested files into an ordered, duplicate-free list with dependencies ahead of what needs them.
// Binary tables are walked by one parser, which either fills the shared table or just yields pairs
// to the caller. Records hold a start index and count into one shared dependency list, so the two
// must grow and be rolled back together. Access to that shared state goes through a single lock.
struct LookupFileDepend {
    uint32_t baseId;  // the key, first
    HashLink hash;
    uint32_t fileId;
    uint32_t count;
    uint32_t first;  // index of its first dependency in the dependency list
};

struct FcDepState {
    OsCritSect lock;
    THashTable<LookupFileDepend> deps{static_cast<uint32_t>(offsetof(LookupFileDepend, hash))};
    TArray<uint32_t> list;  // every record's dependencies, each run contiguous

    FcDepState() { OsCritSectInit(&lock); }
};

// The state is created on first use and never destroyed, so calls during process exit still find
// it.
FcDepState& S() {
    static FcDepState* s_state = new FcDepState;
    return *s_state;
}

uint32_t Word(const uint8_t* at) {
    // The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more
    // would reach the sign bit.
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Walks a table's records; record(fileId, baseId, count, depends) returns false to stop
// with FCDEP_ERR_DUPLICATE. Dependencies are handed as little-endian words.
template <class F>
uint32_t Parse(uint32_t bytes, const void* data, F&& record) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    if (bytes < 4)
        return FCDEP_ERR_SHORT;
    if (Word(at))
        return FCDEP_ERR_LEAD;
    uint32_t pos = 4;
    const uint32_t words = bytes / 4;
    while (pos / 4 < words) {
        // The file id and base id are read together, so both words must exist before either is
        // touched.
        if (words - pos / 4 < 2)
            return FCDEP_ERR_SHORT;
        const uint32_t fileId = Word(at + pos);
        const uint32_t baseId = Word(at + pos + 4);
        if (!fileId)
            return FCDEP_ERR_FILE_ID;
        if (!baseId)
            return FCDEP_ERR_BASE_ID;
        uint32_t end = pos / 4 + 2;
        while (end < words && Word(at + 4 * end))
            ++end;
        if (end == words)
            return FCDEP_ERR_UNENDED;
        // For the words 0, F, B, D1, D2, 0 the record starts at word 1, end stops at word 5, count
        // is 5 - 3 = 2, and pos moves to byte 24.
        const uint32_t count = end - (pos / 4 + 2);
        if (!record(fileId, baseId, count, at + pos + 8))
            return FCDEP_ERR_DUPLICATE;
        pos = 4 * (end + 1);
    }
    // Trailing bytes short of a word cannot start a record.
    return bytes % 4 ? FCDEP_ERR_SHORT : FCDEP_OK;
}

bool AddLocked(uint32_t baseId, uint32_t fileId, uint32_t count, const uint8_t* wordsLe, const uint32_t* words) {
    FcDepState& s = S();
    // Checked before anything is changed, so a refused duplicate leaves both the table and the
    // list as they were.
    if (s.deps.FindDword(baseId))
        return false;
    auto* rec = new LookupFileDepend{};
    HashLinkInit(&rec->hash);
    rec->baseId = baseId;
    rec->fileId = fileId;
    rec->count = count;
    // An index rather than a pointer, because appending may move the list's storage.
    rec->first = s.list.Count();
    for (uint32_t i = 0; i < count; ++i)
        s.list.Append(wordsLe ? Word(wordsLe + 4 * i) : words[i]);
    s.deps.Add(rec, HashKeyDword(baseId));
    return true;
}

void FreeLocked(LookupFileDepend* rec) {
    S().deps.Unlink(rec);
    delete rec;
}

}  // namespace

struct FcDepSort {
    std::vector<std::pair<const LookupFileDepend*, bool>> stack;  // record, marked
    std::unordered_map<uint32_t, uint8_t> state;                 // base id: 1 expanding, 2 emitted
};

uint32_t FcDepLoad(uint32_t bytes, const void* data) {
    FcDepState& s = S();
    COsCritSectLock lock(&s.lock);
    // Remembers the last record before the load; the rollback treats whatever follows it as new,
    // which relies on Add linking records at the tail.
    LookupFileDepend* before = nullptr;
    for (LookupFileDepend* rec = s.deps.Head(); rec; rec = s.deps.Next(rec))
        before = rec;
    const uint32_t listBefore = s.list.Count();
    // Upper bound: every word after the leading zero counted as a dependency. The test keeps bytes
    // - 4 from wrapping.
    if (bytes > 4)
        s.list.Grow(listBefore + (bytes - 4) / 4, listBefore);
    const uint32_t result = Parse(bytes, data, [](uint32_t fileId, uint32_t baseId, uint32_t count, const uint8_t* deps) {
        return AddLocked(baseId, fileId, count, deps, nullptr);
    });
    if (result) {
        // A table that does not load leaves nothing behind, so another copy can load.
        LookupFileDepend* rec = before ? s.deps.Next(before) : s.deps.Head();
        while (rec) {
            LookupFileDepend* next = s.deps.Next(rec);
            FreeLocked(rec);
            rec = next;
        }
        s.list.SetCount(s.list.Alloc(), listBefore);
    }
    return result;
}

bool FcDepAdd(uint32_t baseId, uint32_t fileId, uint32_t count, const uint32_t* depends) {
    FcDepState& s = S();
    COsCritSectLock lock(&s.lock);
    return AddLocked(baseId, fileId, count, nullptr, depends);
}

void FcDepClear() {
    FcDepState& s = S();
    COsCritSectLock lock(&s.lock);
    while (LookupFileDepend* rec = s.deps.Head())
        FreeLocked(rec);
    s.list.Release();
}

// Depth-first walk on an explicit stack: a record is pushed back marked, beneath its dependencies,
// and emitted when the marked entry resurfaces. If A depends on B and C, the result is C, B, A.
// Pairs whose base id has no record are dropped, and the file id comes from the table, not from
// the input. With noDepends, entries start out marked, so nothing is expanded.
void FcDepExpand(TArray<FcDepPair>* pairs, FcDepSort** sortState, bool noDepends) {
    if (!*sortState)
        *sortState = new FcDepSort;
    FcDepSort& sort = **sortState;
    sort.stack.clear();
    sort.state.clear();
    std::vector<FcDepPair> out;
    {
        FcDepState& s = S();
        COsCritSectLock lock(&s.lock);
        // Pushed in reverse so the first pair ends up on top and is worked first.
        for (uint32_t i = pairs->Count(); i-- > 0;) {
            if (const LookupFileDepend* rec = s.deps.FindDword((*pairs)[i].baseId))
                sort.stack.emplace_back(rec, noDepends);
        }
        while (!sort.stack.empty()) {
            auto [rec, marked] = sort.stack.back();
            sort.stack.pop_back();
            uint8_t& state = sort.state[rec->baseId];
            if (state == 2)
                continue;
            if (!marked && rec->count) {
                if (state == 1) {
                    // Its own expansion is below on the stack: the table has a cycle.
                    LogMsgAnsi(LOG_TYPE_ERROR, "FcDep cycle at %#x", rec->baseId);
                    // Dropping this entry breaks the loop; the marked one below still emits the
                    // record once.
                    continue;
                }
                state = 1;
                sort.stack.emplace_back(rec, true);
                for (uint32_t d = 0; d < rec->count; ++d) {
                    const uint32_t baseId = s.list[rec->first + d];
                    if (const LookupFileDepend* dep = s.deps.FindDword(baseId))
                        sort.stack.emplace_back(dep, false);
                    else
                        LogMsgAnsi(LOG_TYPE_ERROR, "FcDep (%#x, %#x:%#x)", baseId, rec->fileId, rec->baseId);
                }
                continue;
            }
            state = 2;
            out.push_back({rec->fileId, rec->baseId});
        }
    }
    pairs->Assign(out.data(), static_cast<uint32_t>(out.size()));
}

void FcDepFreeSort(FcDepSort* sort) {
    delete sort;
}

void FcDepListAll(TArray<FcDepPair>* pairs) {
    FcDepState& s = S();
    COsCritSectLock lock(&s.lock);
    for (const LookupFileDepend* rec = s.deps.Head(); rec; rec = s.deps.Next(rec))
        pairs->Append({rec->fileId, rec->baseId});
}

// Works without the shared table or its lock, and accepts repeated base ids. Pairs are appended,
// and those read before an error stay in the array, so the caller must check the result.
uint32_t FcDepReadPairs(uint32_t bytes, const void* data, TArray<FcDepPair>* pairs) {
    if (bytes > 4)
        pairs->Grow(pairs->Count() + (bytes - 4) / 8, pairs->Count());
    return Parse(bytes, data, [pairs](uint32_t fileId, uint32_t baseId, uint32_t, const uint8_t*) {
        pairs->Append({fileId, baseId});
        return true;
    });
}
