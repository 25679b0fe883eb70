/*
 * Turns sound requests into cache entries, loads them in steps and frees them by a byte budget.
 * SndCacheRequest finds or makes an entry, gives it a sound and calls Load, which opens the file,
 * decodes it or reads a script, and starts the sounds that are ready. SndCacheLoadPending calls
 * Load again for entries linked in the pending list. When an entry loses its last sound it joins
 * the LRU list, from whose head SndCacheTrim destroys entries. All functions share one state,
 * whose byte total must stay equal to the sum of the entries' m_cacheBytes.
 */
#include "Engine/Sound/SndCache.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndCacheImp.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndSoundImp.h"
#include "Engine/Sound/SndUtility.h"

namespace {

// The chunk container type of sound script code.
constexpr uint32_t RIFF_TYPE_SOUND_SCRIPT = 8;
// Physical memory (MB) below which the smaller budgets apply.
constexpr uint32_t MEMORY_SMALL_MB = 272;
constexpr uint32_t MEMORY_MEDIUM_MB = 400;

// The table and both lists link through fields inside the entry, so one entry can be in the table,
// pending and in the LRU list at the same time.
struct CacheState {
    THashTable<CSndCacheImp> table{SndMemberOffset(&CSndCacheImp::m_hashLink)};
    TList<CSndCacheImp> pending{SndMemberOffset(&CSndCacheImp::m_pendingLink)};
    TList<CSndCacheImp> lru{SndMemberOffset(&CSndCacheImp::m_lruLink)};
    uint32_t bytes = 0;
    uint32_t budget = SND_CACHE_BUDGET_LARGE;
    uint32_t entries = 0;
    uint32_t misses = 0;  // requests that found no entry, since start
};

// Built on first use, so its readiness does not depend on the order in which modules initialise
// their statics.
CacheState& State() {
    static CacheState state;
    return state;
}

// Decides what Load may shed. A skipped one-shot costs one short sound, while a skipped loop would
// leave a lasting gap; types other than these three are loaded however busy decoding is.
bool OneShotOfDroppableType(uint32_t flags) {
    if (flags & SND_FLAG_LOOPING)
        return false;
    uint32_t type = flags & SND_TYPE_MASK;
    return type == SND_TYPE_BACKGROUND || type == SND_TYPE_EFFECT || type == SND_TYPE_UI;
}

// The data pointer is only good under the file's lock, so unlocking comes before closing. The
// fields are cleared because the destructor calls this again after Load may already have done so.
void CloseFile(CSndCacheImp* entry) {
    if (entry->m_data) {
        ASSERTMSG(entry->m_file, "m_file");
        FileUnlock(entry->m_file, entry->m_data);
        entry->m_data = nullptr;
        entry->m_dataBytes = 0;
    }
    HandleCloseSafe(entry->m_file);
    entry->m_file = nullptr;
}

// Compares the full hash and the capability bits first and the name last, as the string compare
// costs most. A table without slots has no array to index. The mask picks the list: with a mask of
// 7, hash 0x2D lands in slot 5.
CSndCacheImp* Find(const char16_t* name, uint32_t hash, uint32_t caps) {
    const CacheState& state = State();
    const CHashRaw& table = state.table;
    if (!table.m_slotCount)
        return nullptr;
    const CListRaw* slot = &table.m_slotListArray[hash & table.m_slotMask];
    for (void* node = ListHead(slot); node; node = ListNext(slot, node)) {
        auto* entry = static_cast<CSndCacheImp*>(node);
        if (entry->m_hashLink.m_hash == hash && (entry->m_flags & SND_FLAG_CAPABILITIES) == caps &&
            !StrCmpI(entry->m_name, name, STR_COUNT_ALL))
            return entry;
    }
    return nullptr;
}

// A name as log lines show it: a coded file-id path as its id.
void LogWithName(const char16_t* format, const char16_t* name) {
    char16_t text[SND_NAME_TEXT_CHARS];
    LogMsg(LOG_TYPE_ERROR, format, SndNameText(name, text));
}

void LogMissing(const char16_t* name) {
    LogWithName(u"Sound '%s' not found", name);
}

// Needs an entry without sounds. Its whole share of the byte total is given back in one step,
// whether it came from a buffer, a script or streams, and this must happen before the delete,
// which takes m_cacheBytes with it.
void DestroyEntry(CSndCacheImp* entry) {
    CacheState& state = State();
    ASSERTMSG(!entry->m_sounds.Head(), "!m_sounds.Head()");
    if (entry->m_buffer) {
        SndCurrentDevice()->ReleaseSound(entry->m_buffer);
        entry->m_buffer = nullptr;
    }
    ASSERTMSG(state.bytes >= entry->m_cacheBytes, "s_cacheBytes >= m_cacheBytes");
    state.bytes -= entry->m_cacheBytes;
    delete entry;
    --state.entries;
}

}  // namespace

CSndCacheImp::CSndCacheImp() {
    m_sounds.SetLinkOffset(SndMemberOffset(&CSoundImp::m_entryLink));
}

// Leaves the table by itself but touches neither the device buffer nor the shared counts, so an
// entry has to be destroyed through DestroyEntry.
CSndCacheImp::~CSndCacheImp() {
    CloseFile(this);
    HandleCloseSafe(m_code);
    HandleCloseSafe(m_task);
    if (m_filter)
        SndFilterRelease(m_filter);
    State().table.Unlink(this);
}

void CSndCacheImp::AddSound(CSoundImp* sound) {
    m_sounds.LinkTail(sound);
    // Outside the LRU list the entry is beyond SndCacheTrim's reach, which is what keeps data in
    // use alive.
    m_lruLink.Unlink();
}

void CSndCacheImp::RemoveSound(CSoundImp* sound) {
    m_sounds.UnlinkNode(sound);
    if (!m_sounds.Head())
        State().lru.LinkTail(this);
}

// The entry keeps m_buffer as the master and hands out duplicates only. If duplication fails, the
// master goes and exactly its bytes leave both totals, while m_usable stays true so that Load may
// try again.
HSndBuffer CSndCacheImp::CreateInstanceBuffer() {
    if (!m_usable || !m_buffer)
        return nullptr;
    ASSERT(!(m_flags & SND_FLAG_STREAMING));
    CSndDevice* device = SndCurrentDevice();
    if (HSndBuffer copy = device->DuplicateSound(m_buffer))
        return copy;
    // The device could not share the data: drop it, so that the next Load reloads it.
    CacheState& state = State();
    device->ReleaseSound(m_buffer);
    m_buffer = nullptr;
    ASSERTMSG(state.bytes >= m_bufferBytes, "s_cacheBytes >= m_bufferSize");
    ASSERTMSG(m_cacheBytes >= m_bufferBytes, "m_cacheBytes >= m_bufferSize");
    state.bytes -= m_bufferBytes;
    m_cacheBytes -= m_bufferBytes;
    return nullptr;
}

// Works on the locked file data, so m_file and m_data must stay open for as long as sounds may
// still stream from the entry.
HDecodeTask CSndCacheImp::CreateStreamTask() {
    return SndDecodeTaskCreate(m_file, m_data, m_dataBytes, m_flags, m_filter);
}

// False means the task is not finished. True with a null buffer means it finished without a
// result, and m_bufferBytes then keeps its former value.
bool CSndCacheImp::PollStreamTask(HDecodeTask* task, HSndBuffer* buffer) {
    uint32_t bytes = 0;
    if (!SndDecodeTaskGetResult(task, buffer, &bytes, &m_format))
        return false;
    if (*buffer)
        m_bufferBytes = bytes;
    return true;
}

// Counts one stream's buffer. Two streams of 0x10000 bytes each add 0x20000 to the entry, and each
// addition needs its own ReleaseStreamBytes while m_bufferBytes is unchanged, or the totals drift.
void CSndCacheImp::AddStreamBytes() {
    State().bytes += m_bufferBytes;
    m_cacheBytes += m_bufferBytes;
}

void CSndCacheImp::ReleaseStreamBytes() {
    CacheState& state = State();
    ASSERTMSG(state.bytes >= m_bufferBytes, "s_cacheBytes >= m_bufferSize");
    ASSERTMSG(m_cacheBytes >= m_bufferBytes, "m_cacheBytes >= m_bufferSize");
    state.bytes -= m_bufferBytes;
    m_cacheBytes -= m_bufferBytes;
}

// Caches the level so that GetLevel can answer without the filter; an entry without a filter stays
// at 0.
void CSndCacheImp::StepFilter(uint32_t ms) {
    if (!m_filter)
        return;
    SndFilterSetStep(m_filter, ms);
    m_filter->GetLevel(&m_level);
}

// May be called repeatedly: each call goes on from where the entry stands. Once there is a buffer,
// script code or the streaming flag, or the entry is unusable, the loading part is skipped and
// only the sounds are walked.
void CSndCacheImp::Load() {
    CacheState& state = State();
    bool startSounds = true;
    if (!m_buffer && !m_code && !(m_flags & SND_FLAG_STREAMING) && m_usable) {
        if (!m_task) {
            if (!m_file) {
                // The data was dropped (an inaudible one-shot, busy decoding) or the
                // device could not share it: open the file again.
                m_file = FileOpen(m_name, FILE_OPEN_READ, nullptr);
                if (!m_file) {
                    LogMissing(m_name);
                    m_usable = false;
                }
            }
            if (!m_usable) {
            } else if (!FileIsLoaded(m_file)) {
                return;
            } else {
                uint32_t bytes = 0;
                const void* data = FileLock(m_file, &bytes);
                if (RiffGetType(bytes, data) == RIFF_TYPE_SOUND_SCRIPT) {
                    m_code = SndScriptCodeLoad(m_name, data, bytes);
                    if (!m_code)
                        m_usable = false;
                    state.bytes += bytes;
                    m_cacheBytes += bytes;
                    // Unlocked by hand because m_data was not set, and CloseFile unlocks only what
                    // m_data holds.
                    FileUnlock(m_file, data);
                    CloseFile(this);
                } else if (OneShotOfDroppableType(m_flags) &&
                           (SndGetVolume(m_flags & SND_TYPE_MASK) < 0.01f ||
                            SndThreadCountDecodes() >= SndGetLiveSettings().decodeLimit)) {
                    // The entry stays usable with neither file nor buffer, so a later Load opens
                    // the file anew. A decode count equal to the limit already sheds the sound.
                    FileUnlock(m_file, data);
                    CloseFile(this);
                } else {
                    m_data = data;
                    m_dataBytes = bytes;
                    if ((m_flags & SND_FLAG_FILTER) && !m_filter)
                        m_filter = SndFilterCreate(SND_FILTER_TYPE_LEVEL);
                    // A streaming entry gets no shared buffer: its file stays open and locked, and
                    // each sound makes its own task from it.
                    if (SndDecodeShouldStream(data, bytes, m_flags))
                        m_flags |= SND_FLAG_STREAMING;
                    else
                        m_task = SndDecodeTaskCreate(m_file, m_data, m_dataBytes, m_flags, m_filter);
                }
            }
        }
        // Tested in the same call that made the task, so a result that is ready at once is used at
        // once.
        if (m_task) {
            HSndBuffer buffer = nullptr;
            uint32_t bytes = 0;
            if (!SndDecodeTaskGetResult(&m_task, &buffer, &bytes, &m_format))
                startSounds = false;
            else {
                m_usable = buffer != nullptr;
                if (!m_usable)
                    LogWithName(u"Sound '%s' has nothing to play", m_name);
                m_buffer = buffer;
                m_bufferBytes = bytes;
                state.bytes += bytes;
                m_cacheBytes += bytes;
                CloseFile(this);
            }
        }
    }
    bool waiting = !startSounds;
    if (startSounds) {
        // The next pointer lives outside this function, where code reached by starting or
        // destroying a sound can change it; the loop therefore reads it afresh after each pass,
        // and it is cleared at the end.
        CSoundImp*& next = SndSoundWalkNext();
        for (CSoundImp* sound = m_sounds.Head(); sound; sound = next) {
            next = m_sounds.Next(sound);
            // Sounds already started, or whose voice is lost, are passed over, which makes
            // repeated calls harmless to them.
            if (sound->m_buffer || sound->m_context || sound->m_voiceLost)
                continue;
            if (m_flags & SND_FLAG_STREAMING) {
                if (!sound->StartStream()) {
                    waiting = true;
                    continue;
                }
            }
            if (m_code) {
                sound->StartScript(m_code);
            } else if (!sound->Start()) {
                SndSoundDestroy(sound);
            }
        }
        next = nullptr;
    }
    if (waiting) {
        // An entry already linked keeps its place, so SndCacheLoadPending's walk is not disturbed.
        if (!m_pendingLink.IsLinked())
            state.pending.LinkTail(this);
    } else {
        m_pendingLink.Unlink();
    }
    if (m_filter)
        SndFilterReset(m_filter);
}

void SndCacheRequest(const char16_t* name, CSoundHandle* handle, uint32_t flags, const SndInfo& info) {
    CacheState& state = State();
    char16_t copy[SND_NAME_CHARS];
    StrCopy(copy, name, SND_NAME_CHARS);
    uint32_t hash = StrHashI(copy, STR_COUNT_ALL);
    uint32_t caps = flags & SND_FLAG_CAPABILITIES;
    CSndCacheImp* entry = Find(copy, hash, caps);
    if (entry) {
        // The request ends here without a second sound, and the caller's handle is not written.
        if ((flags & SND_FLAG_SINGLE) && entry->m_sounds.Head())
            return;
    } else {
        entry = new CSndCacheImp;
        ++state.entries;
        ++state.misses;
        entry->m_flags = flags;
        StrCopy(entry->m_name, copy, SND_NAME_CHARS);
        state.table.Add(entry, hash);
        entry->m_file = FileOpen(copy, FILE_OPEN_READ, nullptr);
        if (!entry->m_file) {
            LogMissing(copy);
            entry->m_usable = false;
        }
        state.pending.LinkTail(entry);
    }
    // The sound is created before Load runs, so that Load finds it in the entry and can start it
    // in this same call if the data is there.
    SndSoundCreate(entry, handle, info);
    entry->Load();
}

// The device preference outranks memory: OpenAL gets the small budget on any machine. Otherwise
// 271 MB gives small, 272 to 399 MB medium, and 400 MB or more large.
uint32_t SndCacheBudgetFor(uint32_t physicalMb, uint32_t devicePreference) {
    if (physicalMb < MEMORY_SMALL_MB || devicePreference == SND_DEVICE_OPENAL)
        return SND_CACHE_BUDGET_SMALL;
    if (physicalMb < MEMORY_MEDIUM_MB)
        return SND_CACHE_BUDGET_MEDIUM;
    return SND_CACHE_BUDGET_LARGE;
}

void SndCacheInit() {
    MemStatus status;
    MemGetSystemStatus(&status);
    State().budget = SndCacheBudgetFor(status.totalPhysMb, SndGetDevice());
}

void SndCacheLoadPending() {
    CacheState& state = State();
    CSndCacheImp* next;
    for (CSndCacheImp* entry = state.pending.Head(); entry; entry = next) {
        // Taken before Load, which may unlink the entry from this list.
        next = state.pending.Next(entry);
        entry->Load();
    }
}

// Trims at equality too, so the total ends below the budget if enough entries are idle. With the
// LRU list empty it stops, and sounds in use can hold the total above the budget.
void SndCacheTrim() {
    CacheState& state = State();
    while (state.bytes >= state.budget) {
        CSndCacheImp* entry = state.lru.Head();
        if (!entry)
            break;
        DestroyEntry(entry);
    }
}

// The next sound is read after the call, so OnTypeVolumeChanged must not remove the sound it runs
// on.
void SndCacheApplyTypeVolume(uint32_t type) {
    CacheState& state = State();
    for (CSndCacheImp* entry = state.table.Head(); entry; entry = state.table.Next(entry)) {
        for (CSoundImp* sound = entry->m_sounds.Head(); sound; sound = entry->m_sounds.Next(sound))
            sound->OnTypeVolumeChanged(type);
    }
}

// Sounds of these entries must be gone first, as DestroyEntry asserts. Scripts survive because
// their code holds no device buffer.
void SndCacheDropDeviceData() {
    CacheState& state = State();
    CSndCacheImp* next;
    for (CSndCacheImp* entry = state.table.Head(); entry; entry = next) {
        next = state.table.Next(entry);
        if (!entry->IsScript())
            DestroyEntry(entry);
    }
}

void SndCacheShutdown() {
    CacheState& state = State();
    while (CSndCacheImp* entry = state.table.Head())
        DestroyEntry(entry);
    ASSERTMSG(!state.pending.Head(), "!s_pending.Head()");
    ASSERTMSG(!state.lru.Head(), "!s_lru.Head()");
    state.misses = 0;
}

uint32_t SndCacheGetBytes() {
    return State().bytes;
}

uint32_t SndCacheCountMisses() {
    return State().misses;
}

uint32_t SndCacheCountEntries() {
    return State().entries;
}
