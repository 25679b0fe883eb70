// The coded-string grammar: validation and the walks a decode makes over valid strings.
// Every entry point records the range it parses in the context, so that a fatal fault
// can first dump the words being parsed to the log.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextTags.h"
#include "Engine/Text/textint.h"

namespace {

// Deeper nesting than any text needs; keeps the recursive walks off the end of the stack
// when a server sends a pathological string.
constexpr uint32_t TEXT_NEST_MAX = 32;

// Both bounds are inclusive. The words after such a parameter form a nested coded string with its
// own terminator.
inline bool IsParamSegment(char16_t word) {
    return word >= WORD_VALUE_BASE + TEXT_PARAM_CODED1 && word <= WORD_VALUE_BASE + TEXT_PARAM_CODED3;
}
inline bool IsParamLiteral(char16_t word) {
    return word >= WORD_VALUE_BASE + TEXT_PARAM_LIT1 && word <= WORD_VALUE_BASE + TEXT_PARAM_LIT3;
}
// The bare WORD_VALUE_BASE (type 0) is no parameter, and TEXT_PARAM_TYPES is an exclusive bound.
inline bool IsParam(char16_t word) {
    return word > WORD_VALUE_BASE && word < WORD_VALUE_BASE + TEXT_PARAM_TYPES;
}

// Records the parsed range for the dump; parser entry points do not nest.
class CParserScope {
public:
    CParserScope(const char16_t* data, const char16_t* term) : m_context(TextContextGetCurrent()) {
        // Both fields must still be null, so a walk started while another scope is alive on this
        // context fails here instead of overwriting the outer range.
        ASSERTMSG(!m_context->parserDebugDataStart, "!context->parserDebugDataStart");
        ASSERTMSG(!m_context->parserDebugDataTerm, "!context->parserDebugDataTerm");
        ASSERTMSG(data, "data");
        ASSERTMSG(term, "term");
        m_context->parserDebugDataStart = data;
        m_context->parserDebugDataTerm = term;
    }
    ~CParserScope() {
        // Runs on every return from an entry point. A range left set would trip the constructor's
        // asserts at the next parse, and TextParserSubstitute relies on this to reset the
        // substitute fields it fills.
        m_context->parserDebugDataStart = nullptr;
        m_context->parserDebugDataTerm = nullptr;
        m_context->parserDebugSubstId = 0;
        m_context->parserDebugSubstText = nullptr;
    }
    CParserScope(const CParserScope&) = delete;
    CParserScope& operator=(const CParserScope&) = delete;
    TextContext* Context() const { return m_context; }

private:
    TextContext* m_context;
};

// Dumps whatever the live CParserScope recorded, then stops. The file and line passed on are those
// of this function, so the condition text is what tells one failed check from another.
[[noreturn]] void ParserFail(const char* text) {
    TextContext* context = TextContextGetCurrent();
    if (context->parserDebugDataStart)
        TextLogWords("Text parser data string:", context->parserDebugDataStart, context->parserDebugDataTerm);
    if (const char16_t* subst = context->parserDebugSubstText) {
        char heading[64];
        StrPrintfAnsi(heading, sizeof(heading), "Text parser substitute string %u:", context->parserDebugSubstId);
        TextLogWords(heading, subst, subst + StrLen(subst));
    }
    ErrAssertFail(text, __FILE__, __LINE__);
}

// The checks of one walk: fatal in strict mode, a failed result otherwise.
struct CWalk {
    // One past the last word that may be read.
    const char16_t* term;
    bool strict;
    // Number of nested strings open at this point; ValidateString keeps it in step with its own
    // recursion.
    uint32_t depth = 0;

    // In strict mode a false condition does not come back from here, so the null returns of the
    // Validate functions are reached only when strict is off.
    bool Check(bool condition, const char* text) const {
        if (!condition && strict)
            ParserFail(text);
        return condition;
    }
};

// Accepts one number: digit words with WORD_BIT_MORE set, closed by a word without it. Each digit
// must be at least WORD_VALUE_BASE once the flag is masked off, so that the subtraction in
// ReadValue cannot go below zero.
const char16_t* ValidateValue(CWalk& walk, const char16_t* data) {
    for (;;) {
        if (!walk.Check(data < walk.term, "data < term"))
            return nullptr;
        if (!walk.Check((*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE, "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"))
            return nullptr;
        if (!(*data++ & WORD_BIT_MORE))
            return data;
    }
}

// Expects data just past the word that opened the literal and returns the position past its
// TERM_INTERMEDIATE. An empty literal passes. The bounds check here is what lets SkipLiteral later
// search for the terminator without one.
const char16_t* ValidateLiteral(CWalk& walk, const char16_t* data) {
    for (;;) {
        if (!walk.Check(data < walk.term, "data < term"))
            return nullptr;
        char16_t ch = *data++;
        if (ch == TERM_INTERMEDIATE)
            return data;
        if (!walk.Check(ch >= STRING_CHAR_FIRST, "(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)"))
            return nullptr;
    }
}

// A coded string (top level or nested); the position after the terminator that ends it.
const char16_t* ValidateString(CWalk& walk, const char16_t* data) {
    // Each turn takes either one literal run or one segment with all its parameters.
    for (;;) {
        if (!walk.Check(data < walk.term, "data < term"))
            return nullptr;
        char16_t word = *data;
        // At least one more word must follow, since the string around a nested one still needs its
        // own terminator. At top level this yields a position short of term, not null, so the
        // result has to be compared with term to tell the two endings apart.
        if (word == TERM_INTERMEDIATE)
            return walk.Check(data + 1 < walk.term, "data + 1 < term") ? data + 1 : nullptr;
        // Must be the last word of the range. It cannot validly end a nested string: the enclosing
        // call would resume at term and fail its bounds check.
        if (word == TERM_FINAL)
            return walk.Check(data + 1 == walk.term, "data + 1 == term") ? data + 1 : nullptr;
        if (word == CONCAT_LITERAL) {
            if (!(data = ValidateLiteral(walk, data + 1)))
                return nullptr;
            continue;
        }
        // The marker is optional at the start of a string and after a literal. Directly after
        // another segment it is needed, because the parameter loop below would take a bare id for
        // one more parameter.
        if (word == CONCAT_CODED)
            ++data;
        if (!(data = ValidateValue(walk, data)))
            return nullptr;
        // The key is optional and recognised by the flag on its first word; a word without the
        // flag is read as a parameter. A key therefore takes at least two digits, the first of
        // which may be zero.
        if (data < walk.term && (*data & WORD_BIT_MORE) && !(data = ValidateValue(walk, data)))
            return nullptr;
        for (;;) {
            if (!walk.Check(data < walk.term, "data < term"))
                return nullptr;
            word = *data;
            // Terminators and both concat words end the segment and are left in place for the
            // outer loop to handle.
            if (word <= CONCAT_LITERAL)
                break;
            if (IsParamSegment(word)) {
                // Thirty-two strings may be open inside the top-level one; the next is refused.
                // The walks further down recurse with no limit of their own and depend on this
                // one.
                if (!walk.Check(walk.depth < TEXT_NEST_MAX, "depth < TEXT_NEST_MAX"))
                    return nullptr;
                ++walk.depth;
                data = ValidateString(walk, data + 1);
                --walk.depth;
                if (!data)
                    return nullptr;
                continue;
            }
            if (!walk.Check(IsParam(word), "IsParam(data)"))
                return nullptr;
            // A parameter that is neither coded nor literal carries exactly one number.
            data = IsParamLiteral(word) ? ValidateLiteral(walk, data + 1) : ValidateValue(walk, data + 1);
            if (!data)
                return nullptr;
        }
    }
}

// ---- Walks over valid strings ----------------------------------------------------

uint64_t ReadValue(const char16_t*& data) {
    // Digits come most significant first: digits 3 and 5 give (0 + 3) * TEXT_DIGIT_BASE, then + 5.
    // The data reference ends up past the last digit. Nothing is bounds-checked, so the string
    // must have passed validation.
    uint64_t value = 0;
    while (*data & WORD_BIT_MORE)
        value = (value + (*data++ & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * TEXT_DIGIT_BASE;
    return value + *data++ - WORD_VALUE_BASE;
}

// Expects the first character after the opening word, as ValidateLiteral does.
const char16_t* SkipLiteral(const char16_t* data) {
    while (*data != TERM_INTERMEDIATE)
        ++data;
    return data + 1;
}

// A segment head: optional CONCAT_CODED, the id and the key.
struct Head {
    uint32_t id;
    // Stays 0 when the segment carries no key.
    uint64_t key;
};
// Leaves data on the first parameter, or on the word that ends the segment when there is none.
Head ReadHead(const char16_t*& data) {
    if (*data == CONCAT_CODED)
        ++data;
    Head head;
    // Only the low 32 bits of the id are kept, while the key keeps all 64.
    head.id = static_cast<uint32_t>(ReadValue(data));
    head.key = (*data & WORD_BIT_MORE) ? ReadValue(data) : 0;
    return head;
}

// Skips one parameter (its word and body); nested bodies are walked by skipString.
template <class SkipString>
const char16_t* SkipParam(const char16_t* data, SkipString skipString) {
    // Walks that pass SkipLiteral as skipString must deal with coded parameters themselves first:
    // it would stop at the first TERM_INTERMEDIATE inside the nested string, which may only close
    // a literal there.
    char16_t word = *data++;
    if (IsParamSegment(word))
        return skipString(data);
    if (IsParamLiteral(word))
        return SkipLiteral(data);
    ReadValue(data);
    return data;
}

// Appends ids innermost first, once per occurrence, so an id used twice appears twice. For segment
// 5 holding segment 7 in a coded parameter, the inner call clears the flag of 5 and appends 7, and
// 5 is left out.
const char16_t* CollectString(const char16_t* data, TArray<uint32_t>* ids, bool* parentReady) {
    for (;;) {
        char16_t word = *data;
        if (word == TERM_FINAL || word == TERM_INTERMEDIATE)
            return data + 1;
        if (word == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1);
            continue;
        }
        // Any segment in this string, ready or not, keeps the enclosing one waiting. The pointer
        // is null at top level, where nothing encloses it.
        if (parentReady)
            *parentReady = false;
        uint32_t id = ReadHead(data).id;
        // Shared by all nested strings of this segment, so a single one with a segment in it is
        // enough to clear it.
        bool ready = true;
        while (*data > CONCAT_LITERAL) {
            if (IsParamSegment(*data))
                data = CollectString(data + 1, ids, &ready);
            else
                data = SkipParam(data, SkipLiteral);
        }
        if (ready)
            ids->Append(id);
    }
}

// Only raises *maxId, so the caller must set the starting value.
const char16_t* MaxIdString(const char16_t* data, uint32_t* maxId) {
    for (;;) {
        char16_t word = *data;
        if (word == TERM_FINAL || word == TERM_INTERMEDIATE)
            return data + 1;
        if (word == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1);
            continue;
        }
        uint32_t id = ReadHead(data).id;
        if (id > *maxId)
            *maxId = id;
        while (*data > CONCAT_LITERAL) {
            if (IsParamSegment(*data))
                data = MaxIdString(data + 1, maxId);
            else
                data = SkipParam(data, SkipLiteral);
        }
    }
}

// Later matches overwrite earlier ones. A segment's own key is stored before its parameters are
// walked, so a nested match replaces that of its enclosing segment, and a match without a key
// stores 0.
const char16_t* FindKeyString(const char16_t* data, uint32_t id, uint64_t* key) {
    for (;;) {
        char16_t word = *data;
        if (word == TERM_FINAL || word == TERM_INTERMEDIATE)
            return data + 1;
        if (word == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1);
            continue;
        }
        Head head = ReadHead(data);
        if (head.id == id)
            *key = head.key;
        while (*data > CONCAT_LITERAL) {
            if (IsParamSegment(*data))
                data = FindKeyString(data + 1, id, key);
            else
                data = SkipParam(data, SkipLiteral);
        }
    }
}

// True when a nested string still holds a string segment; returns its end in *end.
bool HasSegment(const char16_t* data, const char16_t** end) {
    // The walk goes on after the first hit, because callers also need the end position.
    bool found = false;
    for (;;) {
        char16_t word = *data;
        if (word == TERM_FINAL || word == TERM_INTERMEDIATE) {
            *end = data + 1;
            return found;
        }
        if (word == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1);
            continue;
        }
        found = true;
        ReadHead(data);
        while (*data > CONCAT_LITERAL) {
            const char16_t* next;
            if (IsParamSegment(*data)) {
                // The result is dropped because found is already true; the call serves to find
                // where the nested string ends.
                HasSegment(data + 1, &next);
                data = next;
            } else {
                data = SkipParam(data, SkipLiteral);
            }
        }
    }
}

// Slots count from 1, which leaves 0 free to mean that the hash belongs to no placeholder.
uint32_t SlotOfHash(uint32_t hash) {
    static constexpr uint32_t hashes[9] = {
        TextPlaceholderHash(1), TextPlaceholderHash(2), TextPlaceholderHash(3),
        TextPlaceholderHash(4), TextPlaceholderHash(5), TextPlaceholderHash(6),
        TextPlaceholderHash(7), TextPlaceholderHash(8), TextPlaceholderHash(9),
    };
    for (uint32_t slot = 1; slot <= 9; ++slot) {
        if (hashes[slot - 1] == hash)
            return slot;
    }
    return 0;
}

// Writes the value of the segment's first parameter for a slot (nothing when it has none).
void WriteSlot(uint32_t slot, const char16_t* params, const char16_t* paramsEnd, CTextWords* dest) {
    // Parameters are tried in string order and the first match ends the search, so a second
    // parameter for the same slot is ignored.
    for (const char16_t* data = params; data < paramsEnd;) {
        uint32_t type = *data - WORD_VALUE_BASE;
        // From TEXT_PARAM_LIT1 upwards a slot accepts two types: its own number and the one three
        // above it.
        if (type != slot && !(slot >= TEXT_PARAM_LIT1 && type == slot + 3)) {
            const char16_t* next;
            // HasSegment serves here purely as a way to step over a nested string; only the end it
            // reports is used.
            data = SkipParam(data, [&](const char16_t* d) { HasSegment(d, &next); return next; });
            continue;
        }
        const char16_t* checkData = data + 1;
        if (IsParamLiteral(*data)) {
            while (*checkData != TERM_INTERMEDIATE)
                dest->Append(*checkData++);
        } else if (IsParamSegment(*data)) {
            // The outer loop stops at the nested string's terminator, the inner one at each
            // literal's. Runs "ab" and "c" are joined as "abc".
            while (*checkData != TERM_INTERMEDIATE) {
                // SubstString comes here only when no nested string holds a segment, so anything
                // but a literal run breaks that rule and is fatal.
                if (*checkData != CONCAT_LITERAL)
                    ParserFail("*data == CONCAT_LITERAL");
                for (++checkData; *checkData != TERM_INTERMEDIATE; ++checkData)
                    dest->Append(*checkData);
                ++checkData;
            }
        } else {
            if (!(type >= TEXT_PARAM_NUM1 && type <= TEXT_PARAM_NUM6))
                ParserFail("IsParamNumeric(checkData)");
            // The number is cut to 32 bits before it is formatted.
            TextFormatNumber(static_cast<uint32_t>(ReadValue(checkData)), dest);
        }
        return;
    }
}

void ReplacePlaceholders(const char16_t* text, const char16_t* params, const char16_t* paramsEnd,
                         CTextWords* dest) {
    const char16_t* ptr = text;
    while (*ptr) {
        if (*ptr != u'%') {
            dest->Append(*ptr++);
            continue;
        }
        // The hash covers a fixed five characters after the '%', which for "%arg1%" is "arg1%",
        // closing sign included.
        uint32_t hash = StrHashI(ptr + 1, TEXT_PLACEHOLDER_HASH_CHARS);
        // A doubled sign stands for one literal '%'.
        if (ptr[1] == u'%') {
            dest->Append(u'%');
            ptr += 2;
            continue;
        }
        const char16_t* close = StrChr(ptr + 1, u'%', 0xFFFFFFFF);
        if (!close)
            return;  // an unclosed placeholder ends the text
        // Copying resumes after the closing sign whether or not the name is known, so an unknown
        // placeholder disappears from the text.
        ptr = close + 1;
        if (uint32_t slot = SlotOfHash(hash))
            WriteSlot(slot, params, paramsEnd, dest);
    }
}

// What stays the same through the recursion of SubstString; the two flags are passed separately
// because each segment needs its own pair.
struct SubstState {
    uint32_t id;
    const char16_t* text;
    CTextWords* dest;
    // Receives the ids of segments that become ready during this pass.
    TArray<uint32_t>* ids;
};

// Copies one string; *notPlain is set when a string segment remains in it, *substituted
// when a substitution happened in it.
const char16_t* SubstString(SubstState& s, const char16_t* data, bool* notPlain, bool* substituted) {
    for (;;) {
        char16_t word = *data;
        if (word == TERM_FINAL || word == TERM_INTERMEDIATE) {
            s.dest->Append(word);
            return data + 1;
        }
        if (word == CONCAT_LITERAL) {
            const char16_t* end = SkipLiteral(data + 1);
            s.dest->AppendRun(data, static_cast<uint32_t>(end - data));
            data = end;
            continue;
        }
        // Remembered so that a segment that stays can be copied with its marker, id and key
        // unchanged.
        const char16_t* segment = data;
        uint32_t id = ReadHead(data).id;
        const char16_t* params = data;
        bool nestedPlain = true;
        // A first pass finds the end of the parameters and whether all nested strings are plain.
        // Both must be known before anything is written, as they decide between replacing and
        // copying.
        while (*data > CONCAT_LITERAL) {
            const char16_t* next;
            if (IsParamSegment(*data)) {
                if (HasSegment(data + 1, &next))
                    nestedPlain = false;
                data = next;
            } else {
                data = SkipParam(data, SkipLiteral);
            }
        }
        const char16_t* paramsEnd = data;
        // A segment with this id that still has segments inside is copied, not replaced; a ready
        // one of the same id nested in it is still replaced by the recursion below.
        if (id == s.id && nestedPlain) {
            // The result is wrapped as a literal run, so the enclosing segment sees plain text
            // where the segment was. That is why *notPlain is left alone on this path.
            s.dest->Append(CONCAT_LITERAL);
            ReplacePlaceholders(s.text, params, paramsEnd, s.dest);
            s.dest->Append(TERM_INTERMEDIATE);
            *substituted = true;
            continue;
        }
        *notPlain = true;
        s.dest->AppendRun(segment, static_cast<uint32_t>(params - segment));
        // One pair of flags covers all nested strings of the segment, since every one of them must
        // be plain before it is ready.
        bool innerNotPlain = false;
        bool innerSubstituted = false;
        for (data = params; data < paramsEnd;) {
            if (IsParamSegment(*data)) {
                s.dest->Append(*data);
                // The recursive call copies the nested string's terminator itself.
                data = SubstString(s, data + 1, &innerNotPlain, &innerSubstituted);
            } else {
                const char16_t* next = SkipParam(data, SkipLiteral);
                s.dest->AppendRun(data, static_cast<uint32_t>(next - data));
                data = next;
            }
        }
        if (innerSubstituted) {
            *substituted = true;
            // With 9 holding 5 and 7, replacing 5 leaves 7 behind and 9 is not reported; the later
            // pass that replaces 7 reports it. A segment that was ready before had no substitution
            // inside, so it is not reported again.
            if (!innerNotPlain)
                s.ids->Append(id);  // its last nested string just became plain text
        }
    }
}

}  // namespace

const char16_t* CParser::Validate(const char16_t* data, const char16_t* term, bool strict) {
    CParserScope scope(data, term);
    CWalk walk{term, strict};
    return ValidateString(walk, data);
}

void TextParserCollectReady(const char16_t* data, const char16_t* term, TArray<uint32_t>* ids) {
    CParserScope scope(data, term);
    CollectString(data, ids, nullptr);
}

uint32_t TextParserMaxId(const char16_t* data, const char16_t* term) {
    CParserScope scope(data, term);
    uint32_t maxId = 0;
    MaxIdString(data, &maxId);
    return maxId;
}

uint64_t TextParserFindKey(const char16_t* data, const char16_t* term, uint32_t id) {
    CParserScope scope(data, term);
    // Also the answer when id is absent, so the result alone does not tell a missing segment from
    // one without a key.
    uint64_t key = 0;
    FindKeyString(data, id, &key);
    return key;
}

void TextParserSubstitute(const char16_t* data, const char16_t* term, uint32_t id, const char16_t* text,
                          CTextWords* dest, TArray<uint32_t>* ids) {
    CParserScope scope(data, term);
    // Set after the scope has checked and recorded the range, so that a fatal fault in the walk
    // also dumps the text being inserted.
    scope.Context()->parserDebugSubstId = id;
    scope.Context()->parserDebugSubstText = text;
    SubstState state{id, text, dest, ids};
    bool notPlain = false;
    bool substituted = false;
    SubstString(state, data, &notPlain, &substituted);
}

// Writes 1234567 as "1[sep]234[sep]567[plur]". Ten digits are enough for the largest value,
// 4294967295.
void TextFormatNumber(uint32_t n, CTextWords* dest) {
    char16_t digits[10];
    uint32_t count = 0;
    // Digits are produced lowest first. The test follows the store, so 0 still yields one digit.
    for (uint32_t v = n;; v /= 10) {
        digits[count++] = static_cast<char16_t>(u'0' + v % 10);
        if (v < 10)
            break;
    }
    while (count) {
        dest->Append(digits[--count]);
        // count is the number of digits still to come, so a separator goes before each full group
        // of three but not after the last.
        if (count && count % 3 == 0)
            dest->AppendRun(u"[sep]", 5);
    }
    // Only 1 takes the singular tag; 0 is plural. Both tags are six characters long, which the
    // shared length relies on.
    dest->AppendRun(n == 1 ? u"[sing]" : u"[plur]", 6);
}
