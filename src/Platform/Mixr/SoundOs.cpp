// The sound engine's operating-system layer on Linux.
#include "External/Src/Mixr/src/SoundOs.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsCritSect.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "Platform/WinMm/WinMm.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

// ---- Files -----------------------------------------------------------------------

namespace {

// UTF-8 text with '/' separators, or false (errno set) when it does not fit or the
// wide text holds an unpaired surrogate.
bool SystemName(const void* name, bool wide, char* out, size_t bytes) {
    // put keeps one byte back for the terminator: a buffer of 4 takes three characters and refuses
    // the fourth. Changing backslashes byte by byte cannot damage UTF-8, because all bytes of a
    // multi-byte character are 0x80 or above.
    size_t used = 0;
    auto put = [&](char ch) {
        if (used + 1 >= bytes)
            return false;
        out[used++] = ch == '\\' ? '/' : ch;
        return true;
    };
    if (!wide) {
        for (const char* p = static_cast<const char*>(name); *p; ++p) {
            if (!put(*p)) {
                errno = ENAMETOOLONG;
                return false;
            }
        }
    } else {
        for (const char16_t* p = static_cast<const char16_t*>(name); *p; ++p) {
            uint32_t ch = *p;
            if (ch >= 0xD800 && ch <= 0xDFFF) {
                // Rejects a low surrogate that comes first and a high one with no low one after
                // it. At the end of the text p[1] is the terminator, which fails the range test,
                // so nothing beyond it is read.
                if (ch >= 0xDC00 || p[1] < 0xDC00 || p[1] > 0xDFFF) {
                    errno = EILSEQ;
                    return false;
                }
                // Joins the pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
                // extra step of p skips the second half.
                ch = 0x10000 + ((ch - 0xD800) << 10) + (p[1] - 0xDC00);
                ++p;
            }
            // The lead byte carries the length and the top bits, each further byte six bits more:
            // 0xE9 becomes C3 A9.
            char enc[4];
            size_t n;
            if (ch < 0x80) {
                enc[0] = static_cast<char>(ch);
                n = 1;
            } else if (ch < 0x800) {
                enc[0] = static_cast<char>(0xC0 | (ch >> 6));
                enc[1] = static_cast<char>(0x80 | (ch & 0x3F));
                n = 2;
            } else if (ch < 0x10000) {
                enc[0] = static_cast<char>(0xE0 | (ch >> 12));
                enc[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                enc[2] = static_cast<char>(0x80 | (ch & 0x3F));
                n = 3;
            } else {
                enc[0] = static_cast<char>(0xF0 | (ch >> 18));
                enc[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
                enc[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                enc[3] = static_cast<char>(0x80 | (ch & 0x3F));
                n = 4;
            }
            for (size_t i = 0; i < n; ++i) {
                if (!put(enc[i])) {
                    errno = ENAMETOOLONG;
                    return false;
                }
            }
        }
    }
    out[used] = 0;
    return true;
}

SoundResult OpenError(int err) {
    // A name that cannot be converted cannot name an existing file either, so it is reported like
    // a missing one. Other failures, such as a denied permission, mean the file is there but
    // unusable.
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case EILSEQ:
            return SOUND_ERR_FILE_NOT_FOUND;
        default:
            return SOUND_ERR_FILE_BAD;
    }
}

}  // namespace

// The handle is set to invalid first, so it is well defined on each failure path; size is written
// only on success. The unnamed second parameter has no effect.
SoundResult SoundFileOsOpen(const void* name, uint32_t, bool wide, uint32_t* size, HSoundFile* handle) {
    *handle = SOUND_FILE_INVALID;
    char path[PATH_MAX];
    if (!SystemName(name, wide, path, sizeof(path)))
        return OpenError(errno);
    if (!path[0])
        return SOUND_ERR_FILE_NOT_FOUND;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return OpenError(errno);
    struct stat st;
    // Opening a directory for reading succeeds on Linux, so the type has to be checked afterwards,
    // and the descriptor closed again when it is refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return SOUND_ERR_FILE_BAD;
    }
    *size = static_cast<uint32_t>(st.st_size);
    *handle = fd;
    return SOUND_OK;
}

SoundResult SoundFileOsClose(HSoundFile handle) {
    if (handle == SOUND_FILE_INVALID)
        return SOUND_ERR_FILE_BAD;
    close(static_cast<int>(handle));
    return SOUND_OK;
}

// Repeats until count bytes have arrived, since one read may return fewer. At the end of the file
// the partial count is still delivered: asking for 100 with 60 left sets read to 60 and returns
// SOUND_ERR_FILE_EOF. After a real error read is not written.
SoundResult SoundFileOsRead(HSoundFile handle, void* buffer, uint32_t count, uint32_t* read) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = ::read(static_cast<int>(handle), static_cast<char*>(buffer) + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SOUND_ERR_FILE_BAD;
        }
        if (got == 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    *read = done;
    return done < count ? SOUND_ERR_FILE_EOF : SOUND_OK;
}

SoundResult SoundFileOsSeek(HSoundFile handle, uint32_t position) {
    // A position past the end is accepted here; the next read then reports the end of the file.
    if (lseek(static_cast<int>(handle), static_cast<off_t>(position), SEEK_SET) < 0)
        return SOUND_ERR_FILE_BAD;
    return SOUND_OK;
}

// ---- Time, sleep, threads ------------------------------------------------------------

SoundResult SoundTimeGetUs(uint32_t* time) {
    // The runtime's high-resolution counter counts nanoseconds.
    *time = static_cast<uint32_t>(ExeTimeGetCounterNs() / 1000u);
    // The 32-bit microsecond value wraps after about 71.6 minutes, so only unsigned differences
    // shorter than that have a meaning.
    return SOUND_OK;
}

SoundResult SoundTimeGetMs(uint32_t* time) {
    *time = ExeTimeGetTickMs();
    return SOUND_OK;
}

SoundResult SoundSleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return SOUND_OK;
}

namespace {

// The calling thread's id, asked of the kernel once per thread: the pool counts every
// allocation against it, and each gettid() is a system call. A forked child's thread
// has a new id, so the child forgets the one it inherited.
thread_local uint32_t t_threadId = 0;

// Runs in the forked child on its only thread, the one that called fork, so clearing that thread's
// copy is enough.
void ForgetThreadId() {
    t_threadId = 0;
}

}  // namespace

SoundResult SoundThreadGetCurrentId(uint32_t* id) {
    // Zero marks an id not yet asked for; the kernel gives no running thread that id.
    if (!t_threadId) {
        // The static local registers the handler once per process, on whichever thread gets here
        // first. It comes before the id is cached, and a child inherits the registration.
        static const bool s_forgetsOnFork = pthread_atfork(nullptr, nullptr, ForgetThreadId) == 0;
        (void)s_forgetsOnFork;
        t_threadId = static_cast<uint32_t>(gettid());
    }
    *id = t_threadId;
    return SOUND_OK;
}

// ---- Critical sections ---------------------------------------------------------------

struct SoundCrit {
    OsCritSect section;
};

// Serves useStatic, which needs a section without allocating one. There is a single record, so all
// such callers share it.
static SoundCrit s_staticCrit;

SoundResult SoundCritCreate(SoundCrit** crit, bool useStatic) {
    if (!crit)
        return SOUND_ERR_INVALID_PARAM;
    // The record comes from the engine's allocator without a constructor, so it is usable only
    // after OsCritSectInit. If the allocation fails, the caller's pointer is set to null.
    SoundCrit* record = useStatic ? &s_staticCrit : static_cast<SoundCrit*>(SOUND_ALLOC(sizeof(SoundCrit)));
    *crit = record;
    if (!record)
        return SOUND_ERR_MEMORY;
    OsCritSectInit(&record->section);
    return SOUND_OK;
}

SoundResult SoundCritDelete(SoundCrit* crit) {
    if (!crit)
        return SOUND_ERR_INVALID_PARAM;
    OsCritSectDelete(&crit->section);
    // The static record was never allocated, so it must not reach SOUND_FREE.
    if (crit != &s_staticCrit)
        SOUND_FREE(crit);
    return SOUND_OK;
}

SoundResult SoundCritEnter(SoundCrit* crit) {
    if (!crit)
        return SOUND_ERR_INVALID_PARAM;
    OsCritSectEnter(&crit->section);
    return SOUND_OK;
}

SoundResult SoundCritLeave(SoundCrit* crit) {
    if (!crit)
        return SOUND_ERR_INVALID_PARAM;
    OsCritSectLeave(&crit->section);
    return SOUND_OK;
}

// ---- Libraries -------------------------------------------------------------------------

SoundResult SoundLibraryLoad(const char* name, HSoundLibrary* library) {
    // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call, and
    // RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded afterwards.
    if (!name || !library)
        return SOUND_ERR_INVALID_PARAM;
    *library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    return *library ? SOUND_OK : SOUND_ERR_FILE_NOT_FOUND;
}

SoundResult SoundLibraryGetSymbol(HSoundLibrary library, const char* name, void** address) {
    if (!library || !address)
        return SOUND_ERR_INVALID_PARAM;
    *address = dlsym(library, name);
    return *address ? SOUND_OK : SOUND_ERR_FORMAT;
}

SoundResult SoundLibraryFree(HSoundLibrary library) {
    // The loader counts references, so a library loaded twice stays until it has been freed twice.
    if (!library || dlclose(library) != 0)
        return SOUND_ERR_INVALID_PARAM;
    return SOUND_OK;
}

// ---- Audio devices -----------------------------------------------------------------------

static std::atomic<int32_t> s_deviceCount{-1};

SoundResult SoundDevicesChanged(bool* changed) {
    int32_t count = static_cast<int32_t>(WinMmOutGetNumDevs() + WinMmInGetNumDevs());
    // The exchange stores the new count and fetches the old one in one step, so of two threads
    // polling at once only one reports a given change. The first call has -1 as its previous value
    // and reports none; going from 3 to 4 then reports one.
    int32_t previous = s_deviceCount.exchange(count, std::memory_order_relaxed);
    *changed = previous != -1 && previous != count;
    return SOUND_OK;
}

void SoundDevicesReset() {
    // Makes the next SoundDevicesChanged take a new starting count without reporting a change.
    s_deviceCount.store(-1, std::memory_order_relaxed);
}

// ---- Platform details ----------------------------------------------------------------------

static std::atomic<bool> s_forceScalar{false};

bool SoundCpuHasSse() {
#if defined(__x86_64__) || defined(__SSE2__)
    // Support is settled when the code is built, with no processor query at run time; the switch
    // exists to make callers take their scalar path.
    return !s_forceScalar.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void SoundCpuForceScalar(bool force) {
    s_forceScalar.store(force, std::memory_order_relaxed);
}

namespace {
std::atomic<uint32_t> s_randState{1};
}

int32_t SoundRand() {
    // The classic linear congruence; a lost race between mixer and caller threads only
    // repeats a value.
    uint32_t next = s_randState.load(std::memory_order_relaxed) * 1103515245u + 12345u;
    s_randState.store(next, std::memory_order_relaxed);
    // Uses bits 16 to 30, because the low bits of such a generator repeat quickly. The result lies
    // between 0 and 32767: from state 1 the next state is 1103527590 and the value 16838.
    return static_cast<int32_t>((next >> 16) & 0x7FFF);
}

void SoundRandSeed(uint32_t seed) {
    // The same seed repeats the same sequence as long as a single thread draws from it.
    s_randState.store(seed, std::memory_order_relaxed);
}

// Linux keeps nice values per thread, so passing the thread id affects the calling thread alone. A
// refusal is returned here, while SoundThreadOsSetup ignores it.
SoundResult SoundThreadOsProAudio() {
    // The strongest nice value the engine uses; unprivileged processes are refused.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -15) == 0 ? SOUND_OK : SOUND_ERR_INVALID_PARAM;
}

void SoundThreadOsSetup(const char* name, int32_t priority) {
    // Linux limits thread names to 16 bytes with the terminator and refuses longer ones, so the
    // name is cut to 15 characters. strncpy adds no terminator when it fills its limit, hence the
    // explicit zero.
    char shortName[16];
    strncpy(shortName, name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = 0;
    pthread_setname_np(pthread_self(), shortName);
    // Nice values per priority code; raising one needs a privilege the process may
    // lack, in which case the thread keeps the normal priority.
    static constexpr int NICE[] = {10, 5, 0, -5, -10, -15};
    // Codes -2 to 3 map to indexes 0 to 5, so -2 gives nice 10 and 3 gives -15. Code 0 is skipped,
    // which leaves the inherited value in place, and codes outside the range change nothing.
    if (priority >= -2 && priority <= 3 && priority != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), NICE[priority + 2]);
}
