// The text context of a thread, its scratch buffers and the module's settings.
#include "Engine/Text/TextApi.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/textint.h"

#include <cstddef>

// Buffers kept for reuse after a recycle.
static constexpr uint32_t TEXT_FREE_BUFFERS_MAX = 16;

// Each list is told which link inside its records to use. TextStringEntry has separate hash and
// ready links, so one entry can be in both lists at once.
TextContext::TextContext()
    : handedOutList(offsetof(TextScratch, link)),
      freeList(offsetof(TextScratch, link)),
      readyList(offsetof(TextStringEntry, readyLink)),
      entries(offsetof(TextStringEntry, hashLink)),
      pendingList(offsetof(TextStringFile, pendingLink)),
      runningList(offsetof(TextDecodeRec, link)),
      freeDecodes(offsetof(TextDecodeRec, link)) {}

TextContext::~TextContext() {
    for (TList<TextScratch>* list : {&handedOutList, &freeList}) {
        while (TextScratch* scratch = list->Head())
            delete scratch;  // its link leaves the list
    }
    // Entries are freed through the hash and files through m_fileArray, so readyList and
    // pendingList need no pass of their own.
    while (TextStringEntry* entry = entries.Head()) {
        entries.Unlink(entry);
        MemFree(entry->record);
        delete entry;
    }
    for (TArray<TextStringFile*>& files : m_fileArray) {
        for (TextStringFile* file : files) {
            HandleCloseSafe(file->file);
            delete file;
        }
        files.Release();
    }
    for (TList<TextDecodeRec>* list : {&runningList, &freeDecodes}) {
        while (TextDecodeRec* decode = list->Head())
            delete decode;
    }
}

void* TextContextCreate() {
    return new TextContext();
}

void TextContextDestroy(void* context) {
    delete static_cast<TextContext*>(context);
}

static bool RegisterText() {
    PropRegisterCreate(PROP_ID_TEXT, TextContextCreate);
    PropRegisterDestroy(PROP_ID_TEXT, TextContextDestroy);
    return true;
}

// The value is unused; its initializer registers the slot's create and destroy functions during
// static initialization.
[[maybe_unused]] static const bool s_textRegistered = RegisterText();

// Needs a property context on the calling thread. It creates the text context when the slot is
// empty, so callers use the result without a null check.
TextContext* TextContextGetCurrent() {
    ASSERTMSG(PropContextGet() != PROP_CONTEXT_NONE, "context");
    auto* context = static_cast<TextContext*>(PropGet(PROP_ID_TEXT));
    if (!context) {
        // The default context and contexts made without their slots get one on first use.
        context = new TextContext();
        PropSet(PROP_ID_TEXT, context);
    }
    return context;
}

// ---- Scratch buffers -----------------------------------------------------------

CTextWords* TextGetScratchBuffer() {
    TextContext* context = TextContextGetCurrent();
    TextScratch* scratch = context->freeList.Head();
    if (scratch) {
        // m_freeCount mirrors the length of freeList, so a list with a head must have a count
        // above 0.
        ASSERTMSG(context->m_freeCount, "m_freeCount");
        --context->m_freeCount;
    } else {
        scratch = new TextScratch();
    }
    // A scratch has a single link, so linking it here also takes it off freeList.
    context->handedOutList.LinkTail(scratch);
    ++context->handedOut;
    // Emptied when handed out, because recycling leaves the old words in place.
    scratch->words.Grow(0, 0);
    return &scratch->words;
}

void TextRecycleBuffers() {
    TextContext* context = TextContextGetCurrent();
    // Moves the whole list in one step without visiting the buffers; handedOut supplies the number
    // to add to the free count.
    context->freeList.MoveRange(&context->handedOutList, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    context->m_freeCount += context->handedOut;
    context->handedOut = 0;
    // With 5 free and 20 handed out the count reaches 25, so 9 are deleted and 16 stay. Deleting a
    // scratch unlinks it, which makes the next one the head.
    while (context->m_freeCount > TEXT_FREE_BUFFERS_MAX) {
        delete context->freeList.Head();
        --context->m_freeCount;
    }
}

// Stores the pointer, not a copy: the bit array must stay alive for as long as this thread's
// context may read it.
void TextSetEncryptedMask(uint32_t count, const uint32_t* bits) {
    TextContext* context = TextContextGetCurrent();
    context->strCount = count;
    context->encryptedBits = bits;
}

void TextSetLanguage(uint32_t language) {
    ASSERTMSG(language < TEXT_LANGUAGES, "language < LANGUAGES");
    TextContextGetCurrent()->language = language;
}

uint32_t TextGetLanguage() {
    return TextContextGetCurrent()->language;
}

void TextSetSex(uint32_t sex) {
    ASSERTMSG(sex < 2, "sex < 2");
    TextContextGetCurrent()->sex = sex;
}

// ---- Dumps ---------------------------------------------------------------------

static void LogWordLines(const char16_t* data, const char16_t* term) {
    while (data < term) {
        // Eight words of four hex digits and a space, plus the terminator: 41 characters. A 16-bit
        // word never needs more than four digits, and ten words print as a line of eight and a
        // line of two.
        char line[8 * 5 + 1];
        uint32_t used = 0;
        for (uint32_t i = 0; i < 8 && data < term; ++i, ++data)
            used += StrPrintfAnsi(line + used, sizeof(line) - used, "%04x ", *data);
        LogMsgAnsi(LOG_TYPE_ERROR, "%s", line);
    }
}

// term is exclusive; an empty range logs just the heading and the closing blank line.
void TextLogWords(const char* heading, const char16_t* data, const char16_t* term) {
    LogMsgAnsi(LOG_TYPE_ERROR, "%s", heading);
    LogWordLines(data, term);
    LogMsgAnsi(LOG_TYPE_ERROR, "");
}

void TextLogInvalid(const char16_t* data, const char16_t* term) {
    LogMsgAnsi(LOG_TYPE_ERROR, "Invalid string:");
    // Checking term > data first keeps term[-1] inside the range when it is empty. The words 0108
    // 0000 log as 0108, while a range cut before its terminator is logged whole.
    if (term > data && !term[-1])
        --term;  // the words before the terminator
    LogWordLines(data, term);
}
