// The string cache: string files per language, loaded through the files-by-id layer on
// demand, every string of a loaded file kept until it has been idle for a minute.
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/textint.h"

#include <cstddef>

// A string unused for longer than this is freed.
static constexpr uint32_t TEXT_IDLE_MS = 60000;
// Entries freed by one update at most.
static constexpr uint32_t TEXT_PURGE_MAX = 128;

// The language fills the high 32 bits, so the same index in two languages gives two separate
// entries: language 2, index 5 becomes 0x200000005. FindEntry and CreateEntry must both build
// their key here, or a stored entry would not be found again.
static uint64_t EntryKey(uint32_t index, uint32_t language) {
    return index | (static_cast<uint64_t>(language) << 32);
}

static TextStringEntry* FindEntry(TextContext* context, uint32_t index, uint32_t language) {
    return context->entries.FindQword(EntryKey(index, language));
}

// Marks an entry as just used: the full list runs from least to most recently used.
static void Touch(TextContext* context, TextStringEntry* entry) {
    entry->lastUse = context->cacheClock;
    // Relinking moves the entry behind all others, and TextCacheUpdate relies on this order when
    // it purges from the head.
    ListLink(&context->entries.m_fullList, entry, LIST_LINK_BEFORE, nullptr);
}

// The new entry has no text yet. Both callers touch it straight away, which gives it a valid
// lastUse before a purge can look at it.
static TextStringEntry* CreateEntry(TextContext* context, uint32_t index, uint32_t language) {
    auto* entry = new TextStringEntry();
    entry->index = index;
    entry->language = language;
    context->entries.Add(entry, HashKeyQword(EntryKey(index, language)));
    return entry;
}

static void FreeEntry(TextContext* context, TextStringEntry* entry) {
    // A decode still listed here counts on being served and would never finish if its entry went
    // away.
    ASSERTMSG(!entry->pendingArray.Count(), "!m_pendingArray.Count()");
    context->entries.Unlink(entry);
    MemFree(entry->record);
    delete entry;
}

void TextInitCache(TextDownloadFunc downloadFunc, uint32_t stringsPerFile) {
    // The count is a divisor in TextCacheRequest and PollFile, so it cannot be zero. It also has
    // to be set before TextSetLanguageFiles, which works out each file's index range from it.
    ASSERTMSG(stringsPerFile, "stringsPerFile");
    TextContext* context = TextContextGetCurrent();
    context->m_downloadFunc = downloadFunc;
    context->m_stringsPerFile = stringsPerFile;
}

// Replaces the language's whole file list. The position in fileIdPaths decides which strings a
// file holds: with 1024 strings per file, path 2 covers indices 2048 up to but not including 3072.
void TextSetLanguageFiles(uint32_t language, uint32_t fileCount, const char16_t* const* fileIdPaths) {
    ASSERTMSG(language < TEXT_LANGUAGES, "language < arrsize(m_fileArray)");
    TextContext* context = TextContextGetCurrent();
    TArray<TextStringFile*>& files = context->m_fileArray[language];
    for (TextStringFile* file : files) {
        HandleCloseSafe(file->file);
        delete file;
    }
    // The count drops to 0 because the pointers still in the array were just deleted; the loop
    // below refills it.
    files.Grow(fileCount, 0);
    for (uint32_t i = 0; i < fileCount; ++i) {
        auto* file = new TextStringFile();
        ASSERTMSG(StrLen(fileIdPaths[i]) < std::size(file->path), "StrLen(path) < arrsize(m_path)");
        StrCopy(file->path, fileIdPaths[i], static_cast<uint32_t>(std::size(file->path)));
        file->language = language;
        file->first = i * context->m_stringsPerFile;
        file->end = file->first + context->m_stringsPerFile;
        files.Append(file);
    }
}

// One past the highest index the files can hold: 4 files of 1024 strings give 4096. A language
// without files gives 0, which makes TextDecode turn down every id.
uint32_t TextCacheStringLimit(TextContext* context, uint32_t language) {
    return context->m_stringsPerFile * context->m_fileArray[language].Count();
}

// Only queues the decode and never serves it here; that happens in TextCacheUpdate. The caller can
// therefore finish counting its pending strings first.
void TextCacheRequest(TextContext* context, uint32_t language, uint32_t index, TextDecodeRec* decode) {
    ASSERTMSG(language < TEXT_LANGUAGES, "language < arrsize(m_fileArray)");
    // This bound also keeps the file lookup by division below inside m_fileArray.
    ASSERTMSG(index < TextCacheStringLimit(context, language),
              "index < m_stringsPerFile * m_fileArray[language].Count()");
    TextStringEntry* entry = FindEntry(context, index, language);
    if (!entry)
        entry = CreateEntry(context, index, language);
    Touch(context, entry);
    entry->pendingArray.Append(decode);
    if (entry->record) {
        context->readyList.LinkTail(entry);
        return;
    }
    TextStringFile* file = context->m_fileArray[language][index / context->m_stringsPerFile];
    // The wait is held by the file rather than the string, so one load serves all strings of its
    // range that are waiting.
    context->pendingList.LinkTail(file);
}

// Records sit unaligned in the file: their size comes from the checked header copy.
static void StoreRecord(TextContext* context, uint32_t language, uint32_t index, const uint8_t* data,
                        uint32_t recordBytes) {
    TextStringEntry* entry = FindEntry(context, index, language);
    if (!entry) {
        if (recordBytes <= sizeof(StringHeader))
            return;  // an empty string nobody waits for
        entry = CreateEntry(context, index, language);
    }
    Touch(context, entry);
    // A record already held stays as it is when its file is loaded again.
    if (entry->record)
        return;
    ASSERTMSG(recordBytes, "data->bytes");
    // The entry needs its own copy, because PollFile unlocks and closes the file right after
    // storing.
    entry->record = static_cast<uint8_t*>(MEMALLOC(recordBytes, 0));
    MemCopy(entry->record, data, recordBytes);
}

// Reads every record of a loaded file; false at the first invalid one.
static bool LoadFile(TextContext* context, TextStringFile* file, const uint8_t* data, uint32_t bytes) {
    // Records lie back to back in index order with no table of offsets, so each one is found only
    // through the sizes before it. That is why one bad header ends the whole walk, while records
    // stored before it are kept.
    for (uint32_t index = file->first; index < file->end; ++index) {
        StringHeader header;
        bool valid = bytes >= sizeof(StringHeader);
        if (valid) {
            MemCopy(&header, data, sizeof(header));
            // Under a header, no code width or codes wider than a character: damaged data.
            valid = header.bytes >= sizeof(StringHeader) && header.bytes <= bytes && header.bits && header.bits <= 16;
        }
        if (!valid) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Invalid text string file data at language %u string %u", file->language,
                       index);
            return false;
        }
        StoreRecord(context, file->language, index, data, header.bytes);
        data += header.bytes;
        bytes -= header.bytes;
    }
    return true;
}

// A poll is due when the clock crosses a step boundary. From 30 to 40 it is (0 against 1 in steps
// of 32), from 40 to 60 it is not (1 and 1), and from 300 to 390 it is (2 against 3 in steps of
// 128). A clock of 0 is due at once, even with no time elapsed, so the update made by TextDecode
// tries a new file immediately.
bool TextPollDue(uint32_t oldClock, uint32_t newClock) {
    // 32 ms steps for the first 256 ms of waiting, then 128 ms steps.
    uint32_t step = oldClock < 257 ? 32 : 128;
    return !oldClock || newClock / step != oldClock / step;
}

// Moves a waiting file through download, open, load and store. Each early return leaves it on the
// pending list with its progress kept, and the next due poll carries on from there.
static void PollFile(TextContext* context, TextStringFile* file, uint32_t elapsedMs) {
    uint32_t old = file->pollClock;
    file->pollClock += elapsedMs;
    if (!TextPollDue(old, file->pollClock))
        return;
    uint32_t fileId = ExtractArchiveFileId(file->path, nullptr);
    // The flag keeps later polls from asking for the same download again.
    if (fileId && !file->downloadRequested) {
        file->downloadRequested = 1;
        ASSERTMSG(context->m_downloadFunc, "m_downloadFunc");
        context->m_downloadFunc(fileId);
    }
    // The handle is kept between polls, so opening is retried only while it fails.
    if (!file->file && !(file->file = FileOpen(file->path, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, nullptr)))
        return;
    if (!FileIsLoaded(file->file))
        return;
    uint32_t bytes = 0;
    const void* data = FileLock(file->file, &bytes);
    TextCacheStoreFile(context, file->language, file->first / context->m_stringsPerFile, data, bytes);
    FileUnlock(file->file, data);
    HandleClose(file->file);
    file->file = nullptr;
    // A zero clock makes the next request for this file poll at once, for instance after its
    // strings were purged.
    file->pollClock = 0;
    file->pendingLink.Unlink();
}

void TextCacheStoreFile(TextContext* context, uint32_t language, uint32_t fileIndex, const void* data,
                        uint32_t bytes) {
    TextStringFile* file = context->m_fileArray[language][fileIndex];
    LoadFile(context, file, static_cast<const uint8_t*>(data), bytes);
    // Every waiting string of the file is served now; after damaged data the strings it
    // lacks are served as empty text rather than left waiting for ever.
    for (uint32_t index = file->first; index < file->end; ++index) {
        TextStringEntry* entry = FindEntry(context, index, file->language);
        if (entry && entry->pendingArray.Count())
            context->readyList.LinkTail(entry);
    }
}

static void ServeEntry(TextContext* context, TextStringEntry* entry) {
    // Each decode leaves the array before it is handed its text, because the hand-off may request
    // further strings and append to this same array.
    while (entry->pendingArray.Count()) {
        TextDecodeRec* decode = entry->pendingArray.Last();
        entry->pendingArray.Grow(0, entry->pendingArray.Count() - 1);
        TextDecodeHandString(context, decode, entry->index, entry->record);
    }
    entry->pendingArray.Release();
    entry->readyLink.Unlink();
}

void TextCacheUpdate(TextContext* context, uint32_t elapsedMs) {
    context->cacheClock += elapsedMs;

    uint32_t freed = 0;
    // The oldest entry is at the head, so the first one that is too young ends the purge. An entry
    // without a record, with waiting decodes or on the ready list ends it too. An entry idle for
    // exactly TEXT_IDLE_MS stays.
    while (freed < TEXT_PURGE_MAX) {
        TextStringEntry* entry = context->entries.Head();
        if (!entry || !entry->record || entry->pendingArray.Count() || entry->readyLink.IsLinked() ||
            context->cacheClock - entry->lastUse <= TEXT_IDLE_MS)
            break;
        FreeEntry(context, entry);
        ++freed;
    }

    for (TextStringFile* file = context->pendingList.Head(); file;) {
        // Taken before the poll, which unlinks the file once it is stored.
        TextStringFile* next = context->pendingList.Next(file);
        PollFile(context, file, elapsedMs);
        file = next;
    }

    // The head is read afresh each round because serving can make more entries ready; those are
    // served in this same update.
    while (TextStringEntry* entry = context->readyList.Head())
        ServeEntry(context, entry);
}

void TextUpdate(uint32_t elapsedMs) {
    TextCacheUpdate(TextContextGetCurrent(), elapsedMs);
}
