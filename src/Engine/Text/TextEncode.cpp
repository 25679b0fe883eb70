// The encoders: coded strings built printf-like into scratch or caller buffers.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/textint.h"

namespace {

const char16_t* Term(CTextWords* buffer) {
    return buffer->Ptr() + buffer->Count();
}

void Empty(CTextWords* buffer) {
    buffer->Grow(0, 0);
}

// Writes the value as digits in base TEXT_DIGIT_BASE, highest first, each shifted up by
// WORD_VALUE_BASE. All but the last carry WORD_BIT_MORE. Three times the base plus 5 gives digit 3
// with the bit, then digit 5 without it; zero still gives one word.
void EncodeValue(CTextWords* buffer, uint64_t value) {
    uint64_t divisor = 1;
    // Dividing the value, instead of multiplying the divisor ahead, avoids overflow: the divisor
    // grows only while the product still fits within value.
    while (value / divisor > TEXT_DIGIT_BASE - 1)
        divisor *= TEXT_DIGIT_BASE;
    for (; divisor > 1; divisor /= TEXT_DIGIT_BASE) {
        buffer->Append(static_cast<char16_t>((value / divisor + WORD_VALUE_BASE) | WORD_BIT_MORE));
        value %= divisor;
    }
    buffer->Append(static_cast<char16_t>(value + WORD_VALUE_BASE));
}

// Copies one value's words (as they stand) from source.
const char16_t* CopyValue(CTextWords* buffer, const char16_t* source) {
    // There is no bound here, so the source must already have passed validation; the first word
    // without WORD_BIT_MORE ends the copy.
    for (;;) {
        char16_t word = *source++;
        buffer->Append(word);
        if (!(word & WORD_BIT_MORE))
            return source;
    }
}

// A coded string a caller handed in: term when valid, else null after the dump.
const char16_t* CheckCoded(const char16_t* codedString, bool needsId) {
    ASSERTMSG(codedString, "codedString");
    const char16_t* term = codedString + StrLen(codedString) + 1;
    // With needsId the string has to begin with an id. Without it, a string that starts with a
    // literal or continued segment passes too, but an empty one does not, so callers that accept
    // empty strings test for them first.
    bool valid = needsId ? TextValidateCoded(codedString)
                         : codedString[0] && CParser::Validate(codedString, term, false) == term;
    if (valid)
        return term;
    TextLogInvalid(codedString, term);
    return nullptr;
}

void AssertValid(CTextWords* buffer) {
    ASSERTMSG(CParser::Validate(buffer->Ptr(), Term(buffer), true) == Term(buffer),
              "CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term()");
}

// Step 1 of every segment: a finished string continues with another segment.
void OpenSegment(CTextWords* buffer) {
    if (!buffer->Count())
        return;
    ASSERTMSG(buffer->Last() == TERM_FINAL, "buffer->Last() == TERM_FINAL");
    // The terminator's place is reused for the joining word, so the buffer is not a valid string
    // again until FinishSegment runs.
    buffer->Last() = CONCAT_CODED;
}

void FinishSegment(CTextWords* buffer) {
    ASSERTMSG(buffer->Count(), "buffer->Count()");
    char16_t last = buffer->Last();
    // A terminator or joining word at the end would mean the segment was closed twice or has
    // nothing in it.
    ASSERTMSG(last != TERM_FINAL && last != CONCAT_CODED && last != CONCAT_LITERAL,
              "last != TERM_FINAL && last != CONCAT_CODED && last != CONCAT_LITERAL");
    buffer->Append(TERM_FINAL);
}

// Reads pairs of a type and its argument until TEXT_PARAM_END. Without that end marker the loop
// would read beyond the caller's arguments. The type also decides how the argument is fetched: a
// string pointer for the literal and coded types, 32 bits for the rest.
void EncodeParams(CTextWords* buffer, va_list args) {
    for (;;) {
        uint32_t type = va_arg(args, uint32_t);
        if (type == TEXT_PARAM_END)
            return;
        ASSERTMSG(type < TEXT_PARAM_TYPES, "type < TEXT_PARAM_TYPES");
        buffer->Append(static_cast<char16_t>(WORD_VALUE_BASE + type));
        if (type >= TEXT_PARAM_LIT1 && type <= TEXT_PARAM_LIT3) {
            const char16_t* string = va_arg(args, const char16_t*);
            ASSERTMSG(string, "string");
            for (; *string; ++string) {
                // A literal run has no room for the words below its first character: a name
                // or message from outside that holds one loses it instead of making the whole
                // string invalid.
                if (*string < STRING_CHAR_FIRST)
                    continue;
                // Brackets and backslashes in plain text are escaped: a[b] is stored as a\[b\].
                if (*string == u'[' || *string == u']' || *string == u'\\')
                    buffer->Append(u'\\');
                buffer->Append(*string);
            }
            buffer->Append(TERM_INTERMEDIATE);
        } else if (type >= TEXT_PARAM_CODED1 && type <= TEXT_PARAM_CODED3) {
            const char16_t* string = va_arg(args, const char16_t*);
            ASSERTMSG(string, "string");
            // CheckCoded would refuse an empty string and put id 0 in its place, so this case is
            // handled before it.
            if (!*string) {
                buffer->Append(TERM_INTERMEDIATE);  // an empty nested string
                continue;
            }
            const char16_t* term = CheckCoded(string, false);
            if (!term) {
                // Id 0 stands in for a damaged nested string, which keeps the outer string valid.
                EncodeValue(buffer, 0);
            } else {
                // The nested string's own terminator is left out, since TERM_INTERMEDIATE closes
                // it here: 5 words and a terminator make term - string 6, and 5 are copied.
                buffer->AppendRun(string, static_cast<uint32_t>(term - 1 - string));
            }
            buffer->Append(TERM_INTERMEDIATE);
        } else {
            EncodeValue(buffer, va_arg(args, uint32_t));
        }
    }
}

// One segment of id with its parameters.
void EncodeSegment(CTextWords* buffer, uint32_t id, va_list args) {
    TextContext* context = TextContextGetCurrent();
    OpenSegment(buffer);
    // The table holds one bit per id: id 70 is bit 6 of word 2. Checking against strCount first
    // keeps the lookup inside the table. A marked id is replaced by 0, but its parameters are
    // still encoded, so the argument list is read as usual.
    if (context->encryptedBits && id < context->strCount && (context->encryptedBits[id / 32] >> (id % 32)) & 1) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Text: Encoding encrypted string (%u). Check this string's security field.", id);
        id = 0;
    }
    EncodeValue(buffer, id);
    EncodeParams(buffer, args);
    FinishSegment(buffer);
}

// Appends a whole valid coded string (codedString..term) to a valid buffer.
void AppendCoded(CTextWords* buffer, const char16_t* codedString, const char16_t* term) {
    uint32_t words = static_cast<uint32_t>(term - 1 - codedString);
    if (!words)
        return;
    // A string that starts with a joining word brings its own link, so the buffer's terminator is
    // removed; otherwise OpenSegment turns that terminator into the link. With 4 words in the
    // buffer and 5 to add, the first case ends at 9 words and the second at 10, both counting the
    // new terminator.
    if (codedString[0] == CONCAT_LITERAL || codedString[0] == CONCAT_CODED) {
        if (buffer->Count())
            buffer->Grow(0, buffer->Count() - 1);  // drop the TERM_FINAL
    } else {
        OpenSegment(buffer);
    }
    buffer->AppendRun(codedString, words);
    FinishSegment(buffer);
}

// Appending works on an empty buffer or on one complete string, since OpenSegment needs a
// terminator to replace.
void AssertAppendable(CTextWords* buffer) {
    ASSERTMSG(!buffer->Count() || (CParser::Validate(buffer->Ptr(), Term(buffer), true) == Term(buffer)),
              "!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term())");
}

// A fresh scratch copy of existing (null when existing is invalid: then the copy is id 0).
CTextWords* CopyExisting(const char16_t* existing) {
    ASSERTMSG(existing, "existing");
    CTextWords* buffer = TextGetScratchBuffer();
    const char16_t* term = existing + StrLen(existing) + 1;
    if (existing[0] && CParser::Validate(existing, term, false) != term) {
        TextLogInvalid(existing, term);
        // This leaves a complete string in the buffer, so the caller can append its segment as if
        // existing had been valid.
        TextEncodeIdInto(buffer, 0);
        return buffer;
    }
    // The terminator is copied along. An empty existing therefore leaves a count of 1, not 0,
    // which TextConcatCoded tests for.
    buffer->AppendRun(existing, static_cast<uint32_t>(term - existing));
    return buffer;
}

}  // namespace

// The arguments are used up here; the caller may only end its va_list afterwards, not read on from
// it.
const char16_t* TextEncodeV(uint32_t id, va_list args) {
    CTextWords* buffer = TextGetScratchBuffer();
    EncodeSegment(buffer, id, args);
    AssertValid(buffer);
    return buffer->Ptr();
}

const char16_t* TextEncode(uint32_t id, ...) {
    va_list args;
    va_start(args, id);
    const char16_t* result = TextEncodeV(id, args);
    va_end(args);
    return result;
}

const char16_t* TextEncodeId(uint32_t id) {
    return TextEncode(id, TEXT_PARAM_END);
}

const char16_t* TextEncodeInto(CTextWords* buffer, uint32_t id, ...) {
    // The old content goes first, so no string argument may point into this same buffer. The
    // returned pointer holds only until the buffer is changed again.
    Empty(buffer);
    va_list args;
    va_start(args, id);
    EncodeSegment(buffer, id, args);
    va_end(args);
    AssertValid(buffer);
    return buffer->Ptr();
}

const char16_t* TextEncodeIdInto(CTextWords* buffer, uint32_t id) {
    return TextEncodeInto(buffer, id, TEXT_PARAM_END);
}

// Takes the id from codedString and the parameters from the argument list. Parameters that
// codedString already carries are not copied. An invalid codedString becomes id 0 with the given
// parameters.
const char16_t* TextEncodeCoded(const char16_t* codedString, ...) {
    CTextWords* buffer = TextGetScratchBuffer();
    va_list args;
    va_start(args, codedString);
    if (!CheckCoded(codedString, true)) {
        EncodeSegment(buffer, 0, args);
    } else {
        const char16_t* source = CopyValue(buffer, codedString);
        // A type word never has WORD_BIT_MORE, so the bit right after the id marks a second value,
        // which has to stay with the id.
        if (*source & WORD_BIT_MORE)
            CopyValue(buffer, source);
        EncodeParams(buffer, args);
        FinishSegment(buffer);
    }
    va_end(args);
    AssertValid(buffer);
    return buffer->Ptr();
}

// Adds a segment behind what the buffer holds, where TextEncodeInto would start over.
const char16_t* TextAppendInto(CTextWords* buffer, uint32_t id, ...) {
    AssertAppendable(buffer);
    va_list args;
    va_start(args, id);
    EncodeSegment(buffer, id, args);
    va_end(args);
    AssertValid(buffer);
    return buffer->Ptr();
}

const char16_t* TextAppendIdInto(CTextWords* buffer, uint32_t id) {
    return TextAppendInto(buffer, id, TEXT_PARAM_END);
}

const char16_t* TextAppendCodedInto(CTextWords* buffer, const char16_t* codedString) {
    AssertAppendable(buffer);
    if (const char16_t* term = CheckCoded(codedString, false)) {
        AppendCoded(buffer, codedString, term);
    } else {
        // A refused string still adds a segment, id 0, so the buffer stays valid and the gap can
        // be seen.
        TextAppendIdInto(buffer, 0);
    }
    AssertValid(buffer);
    return buffer->Ptr();
}

// Works on a scratch copy, so existing itself is not changed.
const char16_t* TextConcat(const char16_t* existing, uint32_t id, ...) {
    CTextWords* buffer = CopyExisting(existing);
    va_list args;
    va_start(args, id);
    EncodeSegment(buffer, id, args);
    va_end(args);
    AssertValid(buffer);
    return buffer->Ptr();
}

const char16_t* TextConcatId(const char16_t* existing, uint32_t id) {
    return TextConcat(existing, id, TEXT_PARAM_END);
}

const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* codedString) {
    CTextWords* buffer = CopyExisting(existing);
    if (const char16_t* term = CheckCoded(codedString, false)) {
        if (buffer->Count() == 1 && (codedString[0] == CONCAT_LITERAL || codedString[0] == CONCAT_CODED))
            Empty(buffer);  // an empty string followed by a literal or continued segment
        AppendCoded(buffer, codedString, term);
    } else {
        TextAppendIdInto(buffer, 0);
    }
    AssertValid(buffer);
    return buffer->Ptr();
}

bool TextValidateCoded(const char16_t* codedString) {
    // Masking WORD_BIT_MORE lets an id of several words through, as its first word carries that
    // bit.
    if (!codedString || (codedString[0] & ~WORD_BIT_MORE) < WORD_VALUE_BASE)
        return false;
    const char16_t* term = codedString + StrLen(codedString) + 1;
    // Validation has to reach the very end; stopping earlier means that some word was out of
    // place.
    return CParser::Validate(codedString, term, false) == term;
}

// The count includes the terminator.
uint32_t TextCodedWords(const char16_t* codedString) {
    return StrLen(codedString) + 1;
}

// ---- Resolving references ------------------------------------------------------

namespace {

// The settings shared by all nesting levels of one resolve: parameters of types first to last have
// their values passed to callback.
struct ResolveState {
    CTextWords* out;
    uint32_t first;
    uint32_t last;
    TextResolveFunc callback;
};

// Copies one string up to and including its terminator and returns the position behind it. Nested
// coded parameters are handled by recursion, where TERM_INTERMEDIATE ends the level. Nothing
// checks for the end of the data, so the string must have been validated before.
const char16_t* ResolveString(ResolveState& s, const char16_t* data) {
    for (;;) {
        char16_t word = *data;
        if (word == TERM_FINAL || word == TERM_INTERMEDIATE) {
            s.out->Append(word);
            return data + 1;
        }
        // A literal segment holds no parameters and is copied whole, from its joining word through
        // its terminator.
        if (word == CONCAT_LITERAL) {
            const char16_t* end = data + 1;
            while (*end != TERM_INTERMEDIATE)
                ++end;
            s.out->AppendRun(data, static_cast<uint32_t>(end + 1 - data));
            data = end + 1;
            continue;
        }
        // After the joining word, a continued segment reads like the first one: an id, perhaps a
        // second value, then parameters.
        if (word == CONCAT_CODED)
            s.out->Append(*data++);
        data = CopyValue(s.out, data);
        if (*data & WORD_BIT_MORE)
            data = CopyValue(s.out, data);
        // Terminators and joining words are not above CONCAT_LITERAL, so they end the parameters
        // and go back to the outer loop.
        while (*data > CONCAT_LITERAL) {
            char16_t param = *data++;
            uint32_t type = param - WORD_VALUE_BASE;
            if (type >= TEXT_PARAM_CODED1 && type <= TEXT_PARAM_CODED3) {
                s.out->Append(param);
                // The recursive call has already copied the nested terminator, so none is added
                // here.
                data = ResolveString(s, data);
            } else if (type >= TEXT_PARAM_LIT1 && type <= TEXT_PARAM_LIT3) {
                s.out->Append(param);
                do
                    s.out->Append(*data);
                while (*data++ != TERM_INTERMEDIATE);
            } else if (type >= s.first && type <= s.last) {
                // Undoes EncodeValue: for the digits 2 and 5 the loop gives 2 times the base, and
                // the last word adds 5.
                uint32_t value = 0;
                while (*data & WORD_BIT_MORE)
                    value = (value + (*data++ & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * TEXT_DIGIT_BASE;
                value += *data++ - WORD_VALUE_BASE;
                if (const char16_t* replacement = s.callback(value)) {
                    // The offset within the range is kept, so first + 1 becomes TEXT_PARAM_CODED2.
                    // When the callback returns null, the matching literal type is written with no
                    // characters, which shows as empty text.
                    s.out->Append(static_cast<char16_t>(WORD_VALUE_BASE + type - s.first + TEXT_PARAM_CODED1));
                    s.out->AppendRun(replacement, StrLen(replacement));
                } else {
                    s.out->Append(static_cast<char16_t>(WORD_VALUE_BASE + type - s.first + TEXT_PARAM_LIT1));
                }
                s.out->Append(TERM_INTERMEDIATE);
            } else {
                s.out->Append(param);
                data = CopyValue(s.out, data);
            }
        }
    }
}

}  // namespace

const char16_t* TextResolveParams(const char16_t* codedString, uint32_t first, uint32_t last,
                                  TextResolveFunc callback) {
    ASSERTMSG(callback, "callback");
    // There are three coded and three literal types to map to, so the range may span three types
    // at most. Literal and coded types inside the range never reach the callback, because
    // ResolveString tests for them first.
    ASSERTMSG(first <= last && last < TEXT_PARAM_TYPES && last - first < 3, "first <= last");
    CTextWords* out = TextGetScratchBuffer();
    if (!CheckCoded(codedString, false))
        return TextEncodeIdInto(out, 0);
    ResolveState state{out, first, last, callback};
    ResolveString(state, codedString);
    const char16_t* term = out->Ptr() + out->Count();
    // The callback's strings go in unchecked, so the whole result is validated here; one bad
    // replacement turns all of it into id 0.
    if (CParser::Validate(out->Ptr(), term, false) != term)
        TextEncodeIdInto(out, 0);
    // The pointer is read again because encoding id 0 may have moved the buffer's storage.
    return out->Ptr();
}
