// Decoding: a coded string becomes display text once every string it names has arrived.
// A decode asks only for the strings whose nested parameters are already plain text, puts
// each arriving string in place of its segments, asks for the strings that became ready,
// and runs the fix-ups when nothing is left.
#include "Base/Crypt/CptApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/textint.h"

namespace {

const char16_t* Term(const CTextWords& buffer) {
    return buffer.Ptr() + buffer.Count();
}

void AssertValid(const CTextWords& buffer, const char* text) {
    ASSERTMSG(CParser::Validate(buffer.Ptr(), Term(buffer), true) == Term(buffer), text);
}

// The record's text into the context's character array, zero-terminated.
void DecodeRecord(TextContext* context, const uint8_t* record, uint64_t key) {
    TArray<char16_t>& chars = context->chars;
    chars.Grow(0, 0);
    if (!record) {
        chars.Append(0);
        return;
    }
    StringHeader header;
    MemCopy(&header, record, sizeof(header));
    ASSERTMSG(header.bytes >= sizeof(StringHeader), "data->bytes >= sizeof(StringHeader)");
    uint32_t bytes = header.bytes - sizeof(StringHeader);
    const uint8_t* payload = record + sizeof(StringHeader);
    TArray<uint8_t>& plain = context->payload;
    if (key) {
        uint8_t material[8];
        for (uint32_t i = 0; i < 8; ++i)
            material[i] = static_cast<uint8_t>(key >> (8 * i));
        TArray<uint8_t> derived;
        CptDeriveKeyData(CPT_ALGORITHM_RC4, sizeof(material), material, &derived);
        HCryptKey cipher = CptKeyCreate(CPT_ALGORITHM_RC4, derived.Count(), derived.Ptr());
        if (bytes)
            CptKeyProcess(cipher, &plain, bytes, payload);
        else
            plain.Grow(0, 0);
        HandleClose(cipher);
    } else {
        plain.Assign(payload, bytes);
    }
    if (header.base == 0 && header.bits == 16 && bytes % 2 == 0) {
        for (uint32_t i = 0; i < bytes; i += 2)
            chars.Append(static_cast<char16_t>(plain.Ptr()[i] | plain.Ptr()[i + 1] << 8));
    } else {
        uint32_t count = bytes * 8 / header.bits + 1;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t code = 0;
            for (uint32_t b = 0; b < header.bits; ++b) {
                uint32_t bit = i * header.bits + b;
                if (bit < bytes * 8 && (plain.Ptr()[bit / 8] >> (bit % 8)) & 1)
                    code |= 1u << b;
            }
            char16_t ch = code == 0   ? 0
                          : code < 32 ? TEXT_PACKED_CHARS[code - 1]
                                      : static_cast<char16_t>(header.base + code - 32);
            chars.Append(ch);
        }
    }
    chars.Append(0);
    // Control characters cannot stand in a literal run; this one makes the text fail the
    // final check, so the damaged string shows as empty text instead of breaking the walk.
    for (char16_t& ch : chars) {
        if (!ch)
            break;
        if (ch < STRING_CHAR_FIRST)
            ch = 0x1F;
    }
}

// A string whose record has no text at all (the content's files hold nothing for its id; an
// empty text on purpose carries its terminator) shows as nothing: said once per id, so that a
// window asking for a text the content lacks is found in the log.
void ReportMissing(TextContext* context, uint32_t language, uint32_t id, const uint8_t* record) {
    if (record) {
        StringHeader header;
        MemCopy(&header, record, sizeof(header));
        if (header.bytes > sizeof(StringHeader))
            return;
    }
    CBitArray& reported = context->reportedMissing[language];
    if (id / 32 < reported.Count() && (reported[id / 32] >> (id % 32) & 1))
        return;
    BitArraySet(&reported, id);
    LogMsgAnsi(LOG_TYPE_DEBUG, "Text: string %u is missing from the content of language %u", id, language);
}

// Moves a finished (or never started) record to the free list.
void Retire(TextContext* context, TextDecodeRec* decode) {
    decode->resultFunc = nullptr;
    decode->param = nullptr;
    context->freeDecodes.LinkTail(decode);
}

void FinishStep(TextContext* context, TextDecodeRec* decode) {
    ASSERTMSG(decode->pendingCount, "m_pendingCount");
    if (--decode->pendingCount)
        return;
    CTextWords& source = decode->buffer[decode->current];
    decode->current ^= 1;
    CTextWords& dest = decode->buffer[decode->current];
    dest.Grow(0, 0);
    TextFixupRun(&dest, source.Ptr(), decode->language, decode->sex);
    ASSERTMSG(dest.Count(), "dest->Count()");
    ASSERTMSG(!dest.Last(), "!*dest->Top()");
    for (const char16_t* ptr = dest.Ptr(); *ptr; ++ptr) {
        if (*ptr < 32 && *ptr != u'\n') {
            TextLogInvalid(dest.Ptr(), Term(dest));
            dest.Grow(0, 1);
            dest[0] = 0;
            break;
        }
    }
    // Off the running list during the call, so that a cancel or a new decode made by the
    // result function cannot take this record while its text is in use.
    decode->link.Unlink();
    if (decode->resultFunc)
        decode->resultFunc(decode->param, dest.Ptr());
    Retire(context, decode);
}

void Request(TextContext* context, TextDecodeRec* decode) {
    for (uint32_t id : context->decodeIdArray) {
        ++decode->pendingCount;
        TextCacheRequest(context, decode->language, id, decode);
    }
    context->decodeIdArray.Grow(0, 0);
}

}  // namespace

void TextDecodeHandString(TextContext* context, TextDecodeRec* decode, uint32_t id, const uint8_t* record) {
    CTextWords& source = decode->buffer[decode->current];
    decode->current ^= 1;
    CTextWords& dest = decode->buffer[decode->current];
    dest.Grow(0, 0);
    AssertValid(source, "CParser::Validate(sourceBuffer.Ptr(), sourceBuffer.Term(), true ) == sourceBuffer.Term()");
    uint64_t key = TextParserFindKey(source.Ptr(), Term(source), id);
    ReportMissing(context, decode->language, id, record);
    DecodeRecord(context, record, key);
    ASSERTMSG(!context->decodeIdArray.Count(), "!context->decodeIdArray.Count()");
    TextParserSubstitute(source.Ptr(), Term(source), id, context->chars.Ptr(), &dest, &context->decodeIdArray);
    AssertValid(dest, "CParser::Validate(destBuffer.Ptr(), destBuffer.Term(), true ) == destBuffer.Term()");
    Request(context, decode);
    FinishStep(context, decode);
}

void TextDecode(const char16_t* codedString, TextResultFunc resultFunc, void* param) {
    ASSERTMSG(codedString, "codedString");
    ASSERTMSG(resultFunc, "resultFunc");
    TextContext* context = TextContextGetCurrent();
    TextDecodeRec* decode = context->freeDecodes.Head();
    if (!decode)
        decode = new TextDecodeRec();
    context->runningList.LinkTail(decode);
    decode->resultFunc = resultFunc;
    decode->param = param;
    ASSERTMSG(!decode->pendingCount, "!m_pendingCount");
    decode->current = 0;
    decode->language = context->language;
    decode->sex = context->sex;
    decode->pendingCount = 1;  // keeps the decode from finishing while it is set up

    // Coded strings come from servers too: one that is invalid, or names a string the
    // language's files do not hold, decodes to empty text.
    const char16_t* term = codedString + StrLen(codedString) + 1;
    bool valid = TextValidateCoded(codedString);
    if (valid) {
        uint32_t maxId = TextParserMaxId(codedString, term);
        valid = maxId < TextCacheStringLimit(context, decode->language) && (!context->strCount || maxId < context->strCount);
    }
    CTextWords& buffer = decode->buffer[0];
    if (!valid) {
        TextLogInvalid(codedString, term);
        buffer.Assign(u"", 1);
        FinishStep(context, decode);
        return;
    }
    buffer.Assign(codedString, static_cast<uint32_t>(term - codedString));
    AssertValid(buffer, "CParser::Validate(m_buffer[0].Ptr(), m_buffer[0].Term(), true ) == m_buffer[0].Term()");

    ASSERTMSG(!context->decodeIdArray.Count(), "!context->decodeIdArray.Count()");
    TextParserCollectReady(buffer.Ptr(), Term(buffer), &context->decodeIdArray);
    ASSERTMSG(context->decodeIdArray.Count(), "context->decodeIdArray.Count()");
    Request(context, decode);
    TextCacheUpdate(context, 0);
    FinishStep(context, decode);
}

void TextDecodeCancel(TextResultFunc resultFunc, void* param) {
    TextContext* context = TextContextGetCurrent();
    for (TextDecodeRec* decode = context->runningList.Head(); decode; decode = context->runningList.Next(decode)) {
        if (decode->resultFunc == resultFunc && decode->param == param) {
            decode->resultFunc = nullptr;
            decode->param = nullptr;
        }
    }
}
