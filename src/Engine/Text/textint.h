// Inside the text module: the per-thread context, the parser walks and the fix-up run.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Text/TextApi.h"

#include <cstdint>

// A scratch buffer and its place in the handed-out or free list.
struct TextScratch {
    CTextWords words{128};
    TLink link;
};

// Header of a string record in a string file.
struct StringHeader {
    uint16_t bytes;  // whole record, header included
    uint16_t base;   // character base of packed codes above 31
    uint8_t bits;    // width of one packed code
    uint8_t reserved;
};
static_assert(sizeof(StringHeader) == 6);

struct HandleRec;
struct TextDecodeRec;

// A cached string: key (index, language) first, as the hash table reads it.
struct TextStringEntry {
    uint32_t index;
    uint32_t language;
    HashLink hashLink;
    TArray<TextDecodeRec*> pendingArray{64};
    uint8_t* record = nullptr;  // the whole record, header included
    uint32_t lastUse = 0;
    TLink readyLink;
};

// One string file of one language.
struct TextStringFile {
    uint32_t downloadRequested = 0;
    uint32_t pollClock = 0;
    char16_t path[8] = {};
    HandleRec* file = nullptr;
    uint32_t language = 0;
    uint32_t first = 0;
    uint32_t end = 0;
    TLink pendingLink;
};

struct TextDecodeRec {
    TextResultFunc resultFunc = nullptr;
    void* param = nullptr;
    uint32_t current = 0;
    CTextWords buffer[2] = {CTextWords{128}, CTextWords{128}};
    uint32_t language = 0;
    uint32_t pendingCount = 0;
    uint32_t sex = 0;
    TLink link;  // running or free list
};

// A span of the fix-up run.
struct TextFixupRec;
struct TextSpan {
    const char16_t* first;
    const char16_t* last;  // inclusive
    uint32_t spanType;
    const TextFixupRec* fixupData;
};

struct TextContext {
    // Scratch buffers.
    uint32_t handedOut = 0;
    TList<TextScratch> handedOutList;
    uint32_t m_freeCount = 0;
    TList<TextScratch> freeList;

    // What the parser is working on, for the dump before a fatal assertion.
    const char16_t* parserDebugDataStart = nullptr;
    const char16_t* parserDebugDataTerm = nullptr;
    uint32_t parserDebugSubstId = 0;
    const char16_t* parserDebugSubstText = nullptr;

    // String cache.
    TextDownloadFunc m_downloadFunc = nullptr;
    TList<TextStringEntry> readyList;
    THashTable<TextStringEntry> entries;
    TArray<TextStringFile*> m_fileArray[TEXT_LANGUAGES];
    TList<TextStringFile> pendingList;
    uint32_t m_stringsPerFile = 0;
    uint32_t cacheClock = 0;

    TArray<uint8_t> payload{256};
    TArray<uint32_t> decodeIdArray{64};
    TArray<char16_t> chars{128};

    // Decodes.
    TList<TextDecodeRec> runningList;
    TList<TextDecodeRec> freeDecodes;

    TArray<TextSpan> m_spanArray{16};

    // Per language, the ids already reported as lacking from the loaded content.
    CBitArray reportedMissing[TEXT_LANGUAGES];

    uint32_t sex = 0;
    uint32_t language = 0;
    uint32_t strCount = 0;
    const uint32_t* encryptedBits = nullptr;

    TextContext();
    ~TextContext();
};

// The calling thread's context, created on first use.
TextContext* TextContextGetCurrent();
void* TextContextCreate();
void TextContextDestroy(void* context);

// The cache (TextCache.cpp).
// Strings a language's files hold: ids below this can be requested.
uint32_t TextCacheStringLimit(TextContext* context, uint32_t language);
// Queues decode for string index of language; served by the next cache update.
void TextCacheRequest(TextContext* context, uint32_t language, uint32_t index, TextDecodeRec* decode);
// Caches the records of a language's file i from its contents and readies the strings
// waiting for it (what a poll does once the file is loaded).
void TextCacheStoreFile(TextContext* context, uint32_t language, uint32_t fileIndex, const void* data,
                        uint32_t bytes);
// Whether a pending file is polled when its poll clock moves from oldClock to newClock.
bool TextPollDue(uint32_t oldClock, uint32_t newClock);
// Advances the clock, frees idle strings, polls pending files, serves ready strings.
void TextCacheUpdate(TextContext* context, uint32_t elapsedMs);
// Hands a decode the record of a string (null when its file had no valid record for it).
void TextDecodeHandString(TextContext* context, TextDecodeRec* decode, uint32_t id, const uint8_t* record);

// Logs the words of a range as lines of eight "%04x " groups, after a heading line.
void TextLogWords(const char* heading, const char16_t* data, const char16_t* term);
// Logs the "Invalid string:" dump of a coded string (up to term, or its terminator).
void TextLogInvalid(const char16_t* data, const char16_t* term);

// The coded-string grammar. Validate returns the position after the TERM_FINAL that ends
// the string (term for a valid string); strict faults are fatal, others return null.
class CParser {
public:
    static const char16_t* Validate(const char16_t* data, const char16_t* term, bool strict);
};

// The decode's walks over a strictly valid coded string.
// Ids of the string segments none of whose nested parameters holds a string segment.
void TextParserCollectReady(const char16_t* data, const char16_t* term, TArray<uint32_t>* ids);
// Key of the last segment (in walk order) whose id is id; 0 when it has none.
uint64_t TextParserFindKey(const char16_t* data, const char16_t* term, uint32_t id);
// Copies data to dest with every ready segment of id replaced by text with its
// placeholders filled; appends the ids that became ready to ids.
void TextParserSubstitute(const char16_t* data, const char16_t* term, uint32_t id, const char16_t* text,
                          CTextWords* dest, TArray<uint32_t>* ids);
// Appends the display form of a number: digits with "[sep]" groups and "[sing]"/"[plur]".
void TextFormatNumber(uint32_t n, CTextWords* dest);

// Highest string id a valid coded string names.
uint32_t TextParserMaxId(const char16_t* data, const char16_t* term);

// Characters of packed codes 1..31 in our string files.
inline constexpr char16_t TEXT_PACKED_CHARS[32] = u" abcdefghijklmnopqrstuvwxyz.,'-";

// Turns intermediate text (literal runs ended by TERM_FINAL) into zero-terminated display
// text in dest.
void TextFixupRun(CTextWords* dest, const char16_t* text, uint32_t language, uint32_t sex);
