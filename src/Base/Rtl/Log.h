// The log: every module reports diagnostics here.
// A message is formatted once (printf style, at most 1023 characters, longer text is
// cut) and the wide text is handed to every registered listener. There are two
// listeners: the file listener, which writes "<Severity>: <text>" lines to every open
// log file, and the queue listener, which keeps a copy of each message for readers
// (log queues) so that, for example, the crash report can list what was logged.
// Any thread may log; listeners run outside the log lock and lock for themselves.
// Formats: in a wide format "%s" takes a wide string and "%S" a narrow one; in a
// narrow format it is the other way round.
// Bounds: a run logs at most LOG_REPEAT_LIMIT messages of one kind (one format), then one
// line saying that the rest are left out (fatal messages and a bare "%s", which passes on
// text of any kind, are never left out); a log file
// that reaches LOG_FILE_MAX_BYTES is renamed with ".1" appended (replacing the previous
// one) and started anew.
#pragma once

#include <cstdarg>
#include <cstdint>

enum : uint32_t {
    LOG_TYPE_DEBUG = 0,
    LOG_TYPE_PERF = 1,
    LOG_TYPE_ERROR = 2,
    LOG_TYPE_FATAL = 3,
    LOG_NUM_LOGTYPES = 4,
};

inline constexpr uint32_t LOG_REPEAT_LIMIT = 1000;
inline constexpr uint64_t LOG_FILE_MAX_BYTES = 16u << 20;

// Receives every message; the text is valid only during the call.
using LogListener = void (*)(uint32_t severity, const char16_t* text);

// A reader of retained messages.
struct LogQueue;

// LogQueueCreate flag: also read every message still retained.
inline constexpr uint32_t LOG_QUEUE_FLAG_READ_RETAINED = 1;

// Formats and passes the message to every listener.
void LogMsg(uint32_t severity, const char16_t* format, ...);
// As LogMsg with a narrow format; the text is widened from UTF-8.
void LogMsgAnsi(uint32_t severity, const char* format, ...);
// As LogMsg with a prepared argument list.
void LogMsgV(uint32_t severity, const char16_t* format, va_list* argListPtr);
// As LogMsg unless the same text from the same source file (by address) and line was
// logged less than 10 s ago; for code that may report one problem every frame.
void LogMsgOnce(uint32_t severity, const char* sourceFile, uint32_t line, const char16_t* format, ...);
// Narrow-format form of LogMsgOnce.
void LogMsgOnceAnsi(uint32_t severity, const char* sourceFile, uint32_t line, const char* format, ...);

// Creates (or truncates) a log file, owner-only; returns its number (1-based) or 0.
uint32_t LogFileOpen(const char16_t* path);
// Closes a log file by number; the last open file takes over that number. Other
// numbers are ignored.
void LogFileClose(uint32_t file);

// A new reader standing before the next message (with LOG_QUEUE_FLAG_READ_RETAINED,
// before every message still retained).
LogQueue* LogQueueCreate(uint32_t flags);
// The reader's next message text, valid until the next LogQueueGet or LogQueueDestroy
// on this reader; null with severity LOG_NUM_LOGTYPES when nothing new is waiting.
const char16_t* LogQueueGet(LogQueue* logQ, uint32_t* severity);
// Removes a reader; messages no reader still needs are freed.
void LogQueueDestroy(LogQueue* logQ);

// Receives one retained message during LogReadRetainedForCrash; the text is valid only
// during the call. It runs under the log lock and must not log.
using LogRetainedReader = void (*)(void* context, uint32_t severity, const char16_t* text);

// For a crash report, which may run after a fault inside the heap or inside the log:
// calls back with every message still retained, oldest first, without allocating and
// without waiting. When another thread holds the log lock, or the calling thread itself
// is inside the log (its list may be half-changed), nothing is read and the result is
// false; otherwise true (also when nothing is retained). Readers are left as they were.
bool LogReadRetainedForCrash(LogRetainedReader fn, void* context);

// The two listeners. They register themselves with the first open log file and the
// first reader, and leave with the last ones.
void LogFileListener(uint32_t severity, const char16_t* text);
void LogQueueListener(uint32_t severity, const char16_t* text);

// Clears the slot that holds this listener, if any.
void LogRemoveListener(LogListener fn);

// Test hooks: every kind may be logged LOG_REPEAT_LIMIT times again; log files rotate at
// maxBytes (0: LOG_FILE_MAX_BYTES).
void LogResetRepeatsForTest();
void LogSetFileMaxBytesForTest(uint64_t maxBytes);
