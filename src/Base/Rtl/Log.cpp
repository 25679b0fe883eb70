#include "Base/Rtl/Log.h"

#include "Base/Os/OsAnsi.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMaxChars = 1024;          // message buffer, terminator included
constexpr uint32_t kReaderType = LOG_NUM_LOGTYPES;  // marks a reader in the retained list
constexpr uint32_t kOnceWindowMs = 10000;
constexpr uint32_t kMaxListeners = 4;
// Kinds (formats) counted per run; past this many kinds a new one is not capped.
constexpr uint32_t kRepeatSlots = 4096;

const char* const s_types[] = {"Debug", "Perf", "Error", "Fatal"};
static_assert(sizeof(s_types) / sizeof(s_types[0]) == LOG_NUM_LOGTYPES);

// A node of the retained list: a message (type = its severity) or a reader (kReaderType).
struct LogNode {
    TLink link;
    uint32_t type;
};

struct LogMessage {
    LogNode node;
    char16_t text[1];  // terminated; the node is allocated to fit
};

// An open log file: its stream, its path (for rotation) and the bytes written to it.
struct LogFileRec {
    FILE* file;
    char16_t* path;
    uint64_t bytes;
};

// How often a format has been logged this run (open addressing by the format's address).
struct LogRepeat {
    const void* format;
    uint32_t count;
};

struct LogOnceEntry {
    TLink link;
    const char* sourceFile;  // compared as an address: one entry per call site
    uint32_t line;
    uint32_t timeMs;
    char16_t text[1];  // terminated; the entry is allocated to fit
};

// The log lock is made on first use, so modules may log from their static initialisers,
// and is never deleted, so that late static destructors may still log.
OsCritSect* LogLock() {
    static OsCritSect* s_lock = [] {
        static OsCritSect lock;
        OsCritSectInit(&lock);
        return &lock;
    }();
    return s_lock;
}

// How deep the calling thread is inside the log lock. The crash reader uses it to tell a
// thread that crashed inside the log (its lists may be half-changed) from a free lock,
// which the recursive lock's try-enter cannot.
thread_local uint32_t t_lockDepth = 0;

// Every use of the log lock goes through this guard so that the depth stays true.
class CLogLock {
public:
    CLogLock() {
        OsCritSectEnter(LogLock());
        ++t_lockDepth;
    }
    ~CLogLock() {
        --t_lockDepth;
        OsCritSectLeave(LogLock());
    }
    CLogLock(const CLogLock&) = delete;
    CLogLock& operator=(const CLogLock&) = delete;
};

// Everything else the lock guards, built on first use for the same reason.
struct LogState {
    TList<LogNode> retained{offsetof(LogNode, link)};        // logging order
    TList<LogOnceEntry> once{offsetof(LogOnceEntry, link)};  // insertion order
    TArray<LogFileRec> files;  // open log files; a file's number is its position + 1
    uint32_t readers = 0;
    LogRepeat repeats[kRepeatSlots] = {};
    uint64_t fileMaxBytes = LOG_FILE_MAX_BYTES;
};

LogState& State();

// Set once the state exists, for the crash reader, which must not build it (that allocates).
std::atomic<LogState*> s_stateMade{nullptr};

// At exit remembered repeats are freed, retained messages are only unlinked (a reader
// that outlives the program still owns its place) and the file array's storage is
// released; open files stay open. The state itself lives on, empty, so that code
// running later in the exit still logs safely.
void ReleaseAtExit() {
    CLogLock lock;
    LogState& state = State();
    while (LogOnceEntry* entry = state.once.Head()) {
        state.once.UnlinkNode(entry);
        MEMFREE(entry);
    }
    state.retained.UnlinkAll();
    for (LogFileRec& rec : state.files)
        MEMFREE(rec.path);
    state.files.Release();
}

LogState& State() {
    static LogState* s_state = [] {
        auto* state = new LogState;
        std::atexit(ReleaseAtExit);
        s_stateMade.store(state, std::memory_order_release);
        return state;
    }();
    return *s_state;
}

}  // namespace

struct LogQueue {
    LogNode node;
    uint32_t returned;  // 1 while the message right after this reader was handed out
};

// Read without the lock when a message is emitted: one aligned word per slot.
static std::atomic<LogListener> s_listeners[kMaxListeners];

// Callers hold the log lock.
static void AddListener(LogListener fn) {
    ASSERT_CRITSECT_HELD(LogLock());
    for (std::atomic<LogListener>& slot : s_listeners) {
        if (!slot.load()) {
            slot = fn;
            return;
        }
    }
}

static void Emit(uint32_t severity, const char16_t* text) {
    for (std::atomic<LogListener>& slot : s_listeners) {
        if (LogListener fn = slot.load(std::memory_order_relaxed))
            fn(severity, text);
    }
}

static void CheckArguments(uint32_t severity, const void* format) {
    ASSERTMSG(format, "format");
    ASSERTMSG(severity < LOG_NUM_LOGTYPES, "severity >= 0 && severity < LOG_NUM_LOGTYPES");
}

// Counts a message of this format; false once the kind has been logged often enough
// this run. The message just past the limit is replaced by one line saying so.
static bool Admit(uint32_t severity, const void* format, bool wide) {
    if (severity == LOG_TYPE_FATAL)
        return true;
    // A bare "%s" passes on text of many kinds (alerts, error dialogs): not one kind.
    if (wide ? !StrCmp(static_cast<const char16_t*>(format), u"%s", STR_COUNT_ALL) ||
                   !StrCmp(static_cast<const char16_t*>(format), u"%S", STR_COUNT_ALL)
             : !strcmp(static_cast<const char*>(format), "%s") || !strcmp(static_cast<const char*>(format), "%S"))
        return true;
    uint32_t count = 0;
    {
        CLogLock lock;
        LogRepeat* repeats = State().repeats;
        const uintptr_t key = reinterpret_cast<uintptr_t>(format);
        uint32_t slot = static_cast<uint32_t>((key >> 3) ^ (key >> 15)) % kRepeatSlots;
        for (uint32_t probe = 0; probe < kRepeatSlots; ++probe, slot = (slot + 1) % kRepeatSlots) {
            if (!repeats[slot].format)
                repeats[slot].format = format;
            if (repeats[slot].format == format) {
                count = repeats[slot].count < UINT32_MAX ? ++repeats[slot].count : UINT32_MAX;
                break;
            }
        }
    }
    if (count <= LOG_REPEAT_LIMIT)
        return true;
    if (count == LOG_REPEAT_LIMIT + 1) {
        char16_t text[kMaxChars];
        if (wide)
            StrPrintf(text, kMaxChars, u"Further messages like \"%s\" are left out of this run's log",
                      static_cast<const char16_t*>(format));
        else
            StrPrintf(text, kMaxChars, u"Further messages like \"%S\" are left out of this run's log",
                      static_cast<const char*>(format));
        Emit(severity, text);
    }
    return false;
}

void LogMsgV(uint32_t severity, const char16_t* format, va_list* argListPtr) {
    CheckArguments(severity, format);
    ASSERT(argListPtr);
    if (!Admit(severity, format, true))
        return;
    char16_t text[kMaxChars];
    StrVPrintf(text, kMaxChars, format, *argListPtr);
    Emit(severity, text);
}

void LogMsg(uint32_t severity, const char16_t* format, ...) {
    CheckArguments(severity, format);
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, &args);
    va_end(args);
}

// Formats a narrow message and widens it from UTF-8.
static void FormatAnsi(char16_t* text, const char* format, va_list args) {
    char narrow[kMaxChars];
    StrVPrintfAnsi(narrow, kMaxChars, format, args);
    StrFromUtf8(text, narrow, kMaxChars);
}

void LogMsgAnsi(uint32_t severity, const char* format, ...) {
    CheckArguments(severity, format);
    if (!Admit(severity, format, false))
        return;
    char16_t text[kMaxChars];
    va_list args;
    va_start(args, format);
    FormatAnsi(text, format, args);
    va_end(args);
    Emit(severity, text);
}

// True when the same text from the same call site was logged within the window;
// otherwise remembers it. Repeats do not refresh the remembered time.
static bool IsRecentRepeat(const char* sourceFile, uint32_t line, const char16_t* text) {
    CLogLock lock;
    TList<LogOnceEntry>& once = State().once;
    // The caller's clock: the tick clock, or its context's clock when contexts keep time.
    uint32_t now = TimeGetMs();
    while (LogOnceEntry* entry = once.Head()) {
        if (now - entry->timeMs < kOnceWindowMs)
            break;
        once.UnlinkNode(entry);
        MEMFREE(entry);
    }
    for (LogOnceEntry* entry = once.Head(); entry; entry = once.Next(entry)) {
        if (entry->sourceFile == sourceFile && entry->line == line &&
            !StrCmp(entry->text, text, STR_COUNT_ALL))
            return true;
    }
    uint32_t textBytes = StrBytes(text);
    auto* entry = static_cast<LogOnceEntry*>(MEMALLOC(offsetof(LogOnceEntry, text) + textBytes, 0));
    new (&entry->link) TLink();
    entry->sourceFile = sourceFile;
    entry->line = line;
    entry->timeMs = now;
    std::memcpy(entry->text, text, textBytes);
    once.LinkTail(entry);
    return false;
}

static void EmitOnce(uint32_t severity, const char* sourceFile, uint32_t line, const char16_t* text) {
    if (!IsRecentRepeat(sourceFile, line, text))
        Emit(severity, text);
}

void LogMsgOnce(uint32_t severity, const char* sourceFile, uint32_t line, const char16_t* format, ...) {
    CheckArguments(severity, format);
    if (!Admit(severity, format, true))
        return;
    char16_t text[kMaxChars];
    va_list args;
    va_start(args, format);
    StrVPrintf(text, kMaxChars, format, args);
    va_end(args);
    EmitOnce(severity, sourceFile, line, text);
}

void LogMsgOnceAnsi(uint32_t severity, const char* sourceFile, uint32_t line, const char* format, ...) {
    CheckArguments(severity, format);
    if (!Admit(severity, format, false))
        return;
    char16_t text[kMaxChars];
    va_list args;
    va_start(args, format);
    FormatAnsi(text, format, args);
    va_end(args);
    EmitOnce(severity, sourceFile, line, text);
}

// ---- Log files ------------------------------------------------------------------

void LogFileListener(uint32_t severity, const char16_t* text) {
    ASSERTMSG(severity < LOG_NUM_LOGTYPES, "severity < arrsize(s_types)");
    // Every UTF-16 unit takes at most 3 bytes of UTF-8, so a whole message fits.
    char line[kMaxChars * 3];
    StrToUtf8(line, text, sizeof(line));
    CLogLock lock;
    LogState& state = State();
    for (LogFileRec& rec : state.files) {
        if (!rec.file)
            continue;
        const int written = std::fprintf(rec.file, "%s: %s\n", s_types[severity], line);
        std::fflush(rec.file);
        rec.bytes += written > 0 ? static_cast<uint64_t>(written) : 0;
        if (rec.bytes < state.fileMaxBytes)
            continue;
        // Full: the file becomes the previous one and a new one starts.
        std::fclose(rec.file);
        char16_t old[1024];
        StrPrintf(old, 1024, u"%s.1", rec.path);
        OsMoveFileReplacing(rec.path, old);
        rec.file = OsCreateStream(rec.path);
        rec.bytes = 0;
    }
}

uint32_t LogFileOpen(const char16_t* path) {
    // A path that does not fit is refused rather than cut into another file's name.
    // Owner-only: the log may hold account and server details.
    FILE* file = OsCreateStream(path);
    if (!file)
        return 0;

    const uint32_t pathBytes = StrBytes(path);
    auto* copy = static_cast<char16_t*>(MEMALLOC(pathBytes, 0));
    std::memcpy(copy, path, pathBytes);
    CLogLock lock;
    TArray<LogFileRec>& files = State().files;
    if (!files.Count())
        AddListener(LogFileListener);
    files.Append({file, copy, 0});
    return files.Count();
}

void LogFileClose(uint32_t fileNumber) {
    CLogLock lock;
    TArray<LogFileRec>& files = State().files;
    uint32_t count = files.Count();
    if (fileNumber < 1 || fileNumber > count)
        return;
    const LogFileRec rec = files[fileNumber - 1];
    files[fileNumber - 1] = files[count - 1];
    files.SetCount(files.Alloc(), count - 1);
    if (rec.file)
        std::fclose(rec.file);
    MEMFREE(rec.path);
    if (!files.Count())
        LogRemoveListener(LogFileListener);
}

// ---- Retained messages and their readers -------------------------------------------

// Frees messages from the head up to the first reader: no reader needs them any more.
// Callers hold the log lock.
static void Prune(TList<LogNode>& retained) {
    ASSERT_CRITSECT_HELD(LogLock());
    while (LogNode* node = retained.Head()) {
        if (node->type == kReaderType)
            break;
        retained.UnlinkNode(node);
        MEMFREE(node);
    }
}

void LogQueueListener(uint32_t severity, const char16_t* text) {
    uint32_t textBytes = StrBytes(text);
    auto* message = static_cast<LogMessage*>(MEMALLOC(offsetof(LogMessage, text) + textBytes, 0));
    new (&message->node.link) TLink();
    message->node.type = severity;
    std::memcpy(message->text, text, textBytes);
    CLogLock lock;
    State().retained.LinkTail(&message->node);
}

LogQueue* LogQueueCreate(uint32_t flags) {
    auto* reader = static_cast<LogQueue*>(MEMALLOC(sizeof(LogQueue), 0));
    new (&reader->node.link) TLink();
    reader->node.type = kReaderType;
    reader->returned = 0;
    CLogLock lock;
    LogState& state = State();
    if (flags & LOG_QUEUE_FLAG_READ_RETAINED)
        state.retained.LinkHead(&reader->node);
    else
        state.retained.LinkTail(&reader->node);
    if (++state.readers == 1)
        AddListener(LogQueueListener);
    return reader;
}

const char16_t* LogQueueGet(LogQueue* logQ, uint32_t* severity) {
    ASSERTMSG(logQ, "logQ");
    CLogLock lock;
    TList<LogNode>& retained = State().retained;
    LogNode* result = nullptr;
    for (LogNode* node = retained.Next(&logQ->node); node; node = retained.Next(node)) {
        if (node->type == kReaderType)
            continue;
        if (logQ->returned) {
            // Handed out by the previous call: the reader moves past it now.
            logQ->returned = 0;
            continue;
        }
        result = node;
        break;
    }

    if (result)
        retained.LinkNode(&logQ->node, LIST_LINK_BEFORE, result);
    else
        retained.LinkTail(&logQ->node);
    Prune(retained);

    if (!result) {
        *severity = LOG_NUM_LOGTYPES;
        logQ->returned = 0;
        return nullptr;
    }
    *severity = result->type;
    logQ->returned = 1;
    return reinterpret_cast<LogMessage*>(result)->text;
}

void LogQueueDestroy(LogQueue* logQ) {
    ASSERTMSG(logQ, "logQ");
    CLogLock lock;
    LogState& state = State();
    state.retained.UnlinkNode(&logQ->node);
    MEMFREE(logQ);
    Prune(state.retained);
    if (--state.readers == 0)
        LogRemoveListener(LogQueueListener);
}

bool LogReadRetainedForCrash(LogRetainedReader fn, void* context) {
    ASSERTMSG(fn, "fn");
    // Made under the lock, so once it is seen the lock exists too.
    LogState* state = s_stateMade.load(std::memory_order_acquire);
    if (!state)
        return true;  // nothing was ever retained
    // The crashing thread was inside the log: a list link may be half-set, and a walk
    // could loop or fault within the report. Nothing is read rather than risk the report.
    if (t_lockDepth)
        return false;
    // Another thread holding the lock may never let go (it may be the one stuck in the
    // heap or on a stalled log file): waiting could hang the report.
    if (!OsCritSectTryEnter(LogLock()))
        return false;
    ++t_lockDepth;
    // Reader nodes are passed over; the walk moves no reader and frees nothing.
    TList<LogNode>& retained = state->retained;
    for (LogNode* node = retained.Head(); node; node = retained.Next(node)) {
        if (node->type != kReaderType)
            fn(context, node->type, reinterpret_cast<LogMessage*>(node)->text);
    }
    --t_lockDepth;
    OsCritSectLeave(LogLock());
    return true;
}

void LogResetRepeatsForTest() {
    CLogLock lock;
    LogState& state = State();
    for (LogRepeat& repeat : state.repeats)
        repeat = {};
}

void LogSetFileMaxBytesForTest(uint64_t maxBytes) {
    CLogLock lock;
    State().fileMaxBytes = maxBytes ? maxBytes : LOG_FILE_MAX_BYTES;
}

void LogRemoveListener(LogListener fn) {
    CLogLock lock;
    for (std::atomic<LogListener>& slot : s_listeners) {
        if (slot.load() == fn) {
            slot = nullptr;
            return;
        }
    }
}
