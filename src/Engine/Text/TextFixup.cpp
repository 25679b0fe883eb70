// Language fix-ups: bracketed tags in the texts become articles, plural endings, particles,
// digit separators and feminine forms, chosen by the words around them.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextTags.h"
#include "Engine/Text/textint.h"

#include <algorithm>
#include <array>

namespace {

// Kinds of span that Split cuts the text into. Words are runs of letters and digits, markup runs
// from '<' to '>', a fixup span is one bracketed tag, and spaces, punctuation and escaped
// characters are other.
enum : uint32_t {
    SPAN_TYPE_FIXUP = 0,
    SPAN_TYPE_MARKUP = 1,
    SPAN_TYPE_WORD = 2,
    SPAN_TYPE_OTHER = 3,
};

// The type matters to the searches as well as to the output: a boundary or an article ends a
// search for plural and gender markers, so the markers of one noun phrase don't affect the next.
enum : uint32_t {
    FIXUP_TYPE_BOUNDARY = 0,
    FIXUP_TYPE_ESCAPE = 1,
    FIXUP_TYPE_FEMININE = 2,
    FIXUP_TYPE_PLURAL = 3,
    FIXUP_TYPE_MARKER = 4,
    FIXUP_TYPE_ARTICLE = 5,
    FIXUP_TYPE_PARTICLE = 6,
};

// Resolve looks tags up only as after a word or at a word start. POS_EITHER appears just in
// records and matches both.
enum : uint32_t { POS_AFTER_WORD = 0, POS_WORD_START = 1, POS_EITHER = 2 };
// Wildcard for records that serve each language. FindFixup compares it separately, so it must
// differ from the real language numbers.
constexpr uint32_t LANG_ANY = 18;
enum : uint32_t { LANG_EN = 0, LANG_KO = 1, LANG_FR = 2, LANG_DE = 3, LANG_IT = 4, LANG_ES = 5 };

// What a tag does.
enum Fixup : uint32_t {
    // markers
    FX_MALE, FX_MASC, FX_DEF, FX_NOART, FX_NEUT_PL, FX_FEM_PL, FX_NOGROUP, FX_FEM, FX_MASC_PL,
    FX_FEMALE, FX_NEUT, FX_PLURAL, FX_PLUR_COUNT, FX_SING_COUNT,
    // escapes and boundary
    FX_RBRACKET, FX_LBRACKET, FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR, FX_ESC_NONE, FX_BOUNDARY,
    // alternatives
    FX_FEM_ALT, FX_PLURAL_ALT_EMPTY, FX_PLURAL_ALT_3,
    // plural endings
    FX_PL_S, FX_PL_ES, FX_PL_X, FX_PL_AL, FX_PL_E, FX_PL_EN, FX_PL_ER, FX_PL_N,
    FX_IT_E, FX_IT_A, FX_IT_I, FX_IT_HI, FX_IT_DROP,
    // articles
    FX_EN_INDEF, FX_EN_DEF, FX_FR_INDEF, FX_FR_DEF, FX_ES_INDEF, FX_ES_DEF, FX_IT_INDEF, FX_IT_DEF,
    // GermanArticle computes the case by subtraction, so both German groups must stay contiguous,
    // in the same order of nominative, accusative, dative, genitive, with the indefinite group
    // first.
    FX_DE_INDEF_NOM, FX_DE_INDEF_ACC, FX_DE_INDEF_DAT, FX_DE_INDEF_GEN,
    FX_DE_DEF_NOM, FX_DE_DEF_ACC, FX_DE_DEF_DAT, FX_DE_DEF_GEN,
    // Korean particles
    FX_KO_GWA, FX_KO_EUN, FX_KO_EUL, FX_KO_I, FX_KO_RO,
};

// Readable source form of a record. MakeFixupTable turns it into a TextFixupRec with the spelling
// replaced by its hash.
struct TagName {
    const char16_t* name;  // for the alternatives: the name with its opening quote
    uint32_t language;
    uint32_t type;
    uint32_t position;
    Fixup fixup;
};

// Our spellings of the tags. Records sharing a spelling differ by language or position.
constexpr TagName s_tagNames[] = {
    {u"male", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_MALE},
    {u"m", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_MASC},
    {u"def", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_DEF},
    {u"noart", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_NOART},
    {u"e", LANG_IT, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_IT_E},
    {u"e", LANG_DE, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_E},
    {u"gwa", LANG_KO, FIXUP_TYPE_PARTICLE, POS_EITHER, FX_KO_GWA},
    {u"einem", LANG_DE, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_DE_INDEF_DAT},
    {u"npl", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_NEUT_PL},
    {u"fpl", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_FEM_PL},
    {u"den", LANG_DE, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_DE_DEF_ACC},
    {u"a", LANG_EN, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_EN_INDEF},
    {u"nosep", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_NOGROUP},
    {u"s", LANG_ES, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_S},
    {u"s", LANG_EN, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_S},
    {u"s", LANG_FR, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_S},
    {u"s", LANG_DE, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_S},
    {u"drop", LANG_IT, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_IT_DROP},
    {u"f", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_FEM},
    {u"rb", LANG_ANY, FIXUP_TYPE_ESCAPE, POS_EITHER, FX_RBRACKET},
    {u"eun", LANG_KO, FIXUP_TYPE_PARTICLE, POS_EITHER, FX_KO_EUN},
    {u"en", LANG_DE, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_EN},
    {u"un", LANG_ES, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_ES_INDEF},
    {u"un", LANG_FR, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_FR_INDEF},
    {u"un", LANG_IT, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_IT_INDEF},
    {u"plur", LANG_ANY, FIXUP_TYPE_MARKER, POS_EITHER, FX_PLUR_COUNT},
    {u"ia", LANG_IT, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_IT_A},
    {u"eines", LANG_DE, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_DE_INDEF_GEN},
    {u"el", LANG_ES, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_ES_DEF},
    {u"lb", LANG_ANY, FIXUP_TYPE_ESCAPE, POS_EITHER, FX_LBRACKET},
    {u"hi", LANG_IT, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_IT_HI},
    {u"i", LANG_IT, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_IT_I},
    {u"ro", LANG_KO, FIXUP_TYPE_PARTICLE, POS_EITHER, FX_KO_RO},
    {u"er", LANG_DE, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_ER},
    {u"sep", LANG_ANY, FIXUP_TYPE_ESCAPE, POS_EITHER, FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR},
    {u"der", LANG_DE, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_DE_DEF_NOM},
    {u"female", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_FEMALE},
    {u"fa\"", LANG_ANY, FIXUP_TYPE_FEMININE, POS_AFTER_WORD, FX_FEM_ALT},
    {u"des", LANG_DE, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_DE_DEF_GEN},
    {u"einen", LANG_DE, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_DE_INDEF_ACC},
    {u"nil", LANG_ANY, FIXUP_TYPE_ESCAPE, POS_EITHER, FX_ESC_NONE},
    {u"n", LANG_DE, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_N},
    {u"n", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_NEUT},
    {u"sing", LANG_ANY, FIXUP_TYPE_MARKER, POS_EITHER, FX_SING_COUNT},
    {u"le", LANG_FR, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_FR_DEF},
    {u"pl", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_PLURAL},
    {u"es", LANG_ES, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_ES},
    {u"ein", LANG_DE, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_DE_INDEF_NOM},
    {u"the", LANG_EN, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_EN_DEF},
    {u"al", LANG_FR, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_AL},
    {u"mpl", LANG_ANY, FIXUP_TYPE_MARKER, POS_WORD_START, FX_MASC_PL},
    {u"dem", LANG_DE, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_DE_DEF_DAT},
    {u"ga", LANG_KO, FIXUP_TYPE_PARTICLE, POS_EITHER, FX_KO_I},
    {u"il", LANG_IT, FIXUP_TYPE_ARTICLE, POS_EITHER, FX_IT_DEF},
    {u"\"", LANG_ANY, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PLURAL_ALT_EMPTY},
    {u"|", LANG_ANY, FIXUP_TYPE_BOUNDARY, POS_EITHER, FX_BOUNDARY},
    {u"eul", LANG_KO, FIXUP_TYPE_PARTICLE, POS_EITHER, FX_KO_EUL},
    {u"pla\"", LANG_ANY, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PLURAL_ALT_3},
    {u"x", LANG_FR, FIXUP_TYPE_PLURAL, POS_AFTER_WORD, FX_PL_X},
};
// Sizes the compiled table. The assert below pins the number, so adding or removing a record means
// changing it there too.
constexpr uint32_t TEXT_FIXUPS = std::size(s_tagNames);
static_assert(TEXT_FIXUPS == 59);

}  // namespace

// Compiled form of a tag. Resolved spans point straight into the static table of these records, so
// the pointers stay valid for the whole program and nobody frees them.
struct TextFixupRec {
    uint32_t language;
    uint32_t type;
    uint32_t hash;
    uint32_t position;
    uint32_t fixup;
};

namespace {

// Builds the lookup table at compile time. FindFixup does a binary search, so the result must be
// sorted by hash; s_tagNames itself may be in any order.
constexpr std::array<TextFixupRec, TEXT_FIXUPS> MakeFixupTable() {
    std::array<TextFixupRec, TEXT_FIXUPS> table{};
    for (uint32_t i = 0; i < TEXT_FIXUPS; ++i) {
        const TagName& tag = s_tagNames[i];
        // TextTagHash must give the same value as the StrHashI call in Resolve for the same
        // spelling, otherwise no tag would be found.
        table[i] = {tag.language, tag.type, TextTagHash(tag.name), tag.position, tag.fixup};
    }
    // Stable insertion sort by hash: records sharing a hash keep their order.
    for (uint32_t i = 1; i < TEXT_FIXUPS; ++i) {
        // The strict comparison keeps the sort stable: equal hashes are never swapped.
        for (uint32_t j = i; j && table[j - 1].hash > table[j].hash; --j)
            std::swap(table[j - 1], table[j]);
    }
    return table;
}

constexpr std::array<TextFixupRec, TEXT_FIXUPS> s_fixupTable = MakeFixupTable();

// Records share a hash only when they share a spelling (no accidental collisions).
constexpr bool CheckDistinctHashes() {
    for (uint32_t i = 0; i < TEXT_FIXUPS; ++i) {
        for (uint32_t j = 0; j < TEXT_FIXUPS; ++j) {
            if (TextTagHash(s_tagNames[i].name) != TextTagHash(s_tagNames[j].name))
                continue;
            const char16_t* a = s_tagNames[i].name;
            const char16_t* b = s_tagNames[j].name;
            // Stops at the first difference or at the end of a. The spellings are equal only if
            // both pointers then stand on the terminator.
            while (*a && *a == *b)
                ++a, ++b;
            if (*a != *b)
                return false;
        }
    }
    return true;
}
static_assert(CheckDistinctHashes());

// Finds the first record with this hash, then walks over its neighbours with the same hash until
// language and position fit. For example "un" has Spanish, French and Italian records, and the
// language picks one. Returns null if none fits.
const TextFixupRec* FindFixup(uint32_t hash, uint32_t language, uint32_t position) {
    const TextFixupRec* rec = std::lower_bound(s_fixupTable.begin(), s_fixupTable.end(), hash,
                                               [](const TextFixupRec& r, uint32_t h) { return r.hash < h; });
    for (; rec != s_fixupTable.end() && rec->hash == hash; ++rec) {
        if ((rec->language == language || rec->language == LANG_ANY) &&
            (rec->position == position || rec->position == POS_EITHER))
            return rec;
    }
    return nullptr;
}

// True for anything in the range up to 191 that is not an ASCII digit or letter. Characters from
// 192 up count as word characters, which takes in accented Latin letters and Hangul. Split and
// TrimLastWord share this test, so both agree on where a word ends.
bool IsOtherChar(char16_t ch) {
    return ch <= 47 || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 96) || (ch >= 123 && ch <= 191);
}

// Knows lower-case letters only, so callers lower-case first. Zero, the value for an absent
// character, is not a vowel.
bool IsItalianVowel(char16_t ch) {
    switch (ch) {
    case u'a': case u'e': case u'i': case u'o': case u'u':
    case 0xE0: case 0xE4: case 0xE8: case 0xEB: case 0xEC: case 0xEF: case 0xF2: case 0xF6: case 0xF9: case 0xFC:
        return true;
    default:
        return false;
    }
}

// The values index the columns of the article tables, and GenderNumberAfter gets a plural by
// adding MASC_PL to a singular. Both need this order: three singulars, then the plurals in the
// same order.
enum Gender { MASC, FEM, NEUT, MASC_PL, FEM_PL, NEUT_PL };

// Expands the tags of one text in three passes. Split cuts the text into spans, Resolve binds each
// tag span to its record, and Run then walks the spans in order, copying plain ones and calling
// Apply for tags. Apply may look at spans on both sides of a tag, so all spans must be split and
// resolved before the first one is written. Endings change what has already been written to the
// output, while articles look ahead in the spans and may ask for the following space to be
// dropped.
class CFixupRun {
public:
    // Borrows the span array of the context rather than owning one, so two runs on the same
    // context must not overlap.
    CFixupRun(TextContext* context, CTextWords* dest, const char16_t* text, uint32_t language, uint32_t sex)
        : m_spans(context->m_spanArray), m_dest(dest), m_text(text), m_language(language), m_sex(sex) {}

    void Run() {
        // The array is shared through the context; leftover spans would be treated as part of this
        // text.
        ASSERTMSG(!m_spans.Count(), "!m_spanArray.Count()");
        Split();
        Resolve();
        // Index of the span that loses its leading space. The start value matches no span.
        uint32_t skipSpace = ~0u;
        for (uint32_t i = 0; i < m_spans.Count(); ++i) {
            TextSpan& span = m_spans[i];
            const char16_t* first = span.first;
            if (i == skipSpace) {
                // Passes over internal marks in front of the space. Copy would leave them out
                // anyway, so nothing is lost.
                while (first <= span.last && (*first == TERM_INTERMEDIATE || *first == CONCAT_LITERAL))
                    ++first;
                // Takes a single space: "[le] [f]eau" gives "l'eau", and of two spaces the second
                // would stay.
                if (first <= span.last && *first == u' ')
                    ++first;
            }
            if (span.spanType != SPAN_TYPE_FIXUP) {
                Copy(first, span.last + 1);
                continue;
            }
            // Cleared for each tag, so a request applies just to the span right behind the tag
            // that made it.
            m_dropNextSpace = false;
            Apply(i);
            if (m_dropNextSpace && i + 1 < m_spans.Count() && m_spans[i + 1].spanType == SPAN_TYPE_OTHER)
                skipSpace = i + 1;
        }
        // Leaves the shared array empty, as the assert at the start of the next run demands.
        m_spans.Grow(0, 0);
        m_dest->Append(TERM_FINAL);
    }

private:
    TArray<TextSpan>& m_spans;
    CTextWords* m_dest;
    const char16_t* m_text;
    uint32_t m_language;
    uint32_t m_sex;
    bool m_escaped = false;  // of the copy, across spans
    bool m_dropNextSpace = false;

    // Scans the text once with three pieces of state: inside a tag, inside markup, and a pending
    // escape. Neighbouring characters of the same type join into one span. The spans point into
    // m_text, which must therefore outlive the run.
    void Split() {
        uint32_t escape = 0;
        bool inTag = false;
        bool inMarkup = false;
        for (const char16_t* ptr = m_text; *ptr != TERM_FINAL; ++ptr) {
            char16_t ch = *ptr;
            uint32_t type;
            bool forceNew = false;
            // Internal marks take the type of their surroundings and leave a pending escape alone,
            // so a backslash still protects the character behind the mark.
            if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL) {
                type = inTag ? SPAN_TYPE_FIXUP : inMarkup ? SPAN_TYPE_MARKUP : SPAN_TYPE_OTHER;
            } else {
                bool escaped = escape != 0;
                if (escape)
                    --escape;
                if (inTag) {
                    type = SPAN_TYPE_FIXUP;
                    // A backslash inside a tag lets a quoted argument contain ']' without closing
                    // the tag. The backslash stays in the span; Copy removes it when the argument
                    // is written.
                    if (!escaped && ch == u'\\')
                        escape = 1;
                    else if (!escaped && ch == u']')
                        inTag = false;
                } else if (inMarkup) {
                    type = SPAN_TYPE_MARKUP;
                    if (ch == u'>')
                        inMarkup = false;
                } else if (escaped) {
                    // An escaped character is never the start of a tag or markup. It counts as
                    // other even if it is a letter, so it also separates words.
                    type = SPAN_TYPE_OTHER;
                } else if (ch == u'\\') {
                    type = SPAN_TYPE_OTHER;
                    escape = 1;
                } else if (ch == u'[') {
                    type = SPAN_TYPE_FIXUP;
                    inTag = true;
                    // Without this, adjacent tags such as "[f][pl]" would merge into one span,
                    // because both have the fixup type.
                    forceNew = true;
                } else if (ch == u'<') {
                    type = SPAN_TYPE_MARKUP;
                    inMarkup = true;
                } else {
                    type = IsOtherChar(ch) ? SPAN_TYPE_OTHER : SPAN_TYPE_WORD;
                }
            }
            if (m_spans.Count() && !forceNew && m_spans.Last().spanType == type) {
                m_spans.Last().last = ptr;
                continue;
            }
            // The record pointer stays null until Resolve fills it in.
            m_spans.Append(TextSpan{ptr, ptr, type, nullptr});
        }
    }

    // The tag's name range (between the brackets) and its argument, if quoted.
    struct TagText {
        const char16_t* name;
        const char16_t* nameEnd;  // one past the hashed characters
        const char16_t* end;      // the closing ']' or one past the span
    };
    // Splits a tag span into its lookup name and its end. For [pla"mice"] the name is pla"
    // including the quote, which is how the alternatives are spelled in s_tagNames; for [der] it
    // is the whole text between the brackets.
    static TagText ReadTag(const TextSpan& span) {
        TagText tag;
        tag.name = span.first + 1;
        // A tag still open at the end of the text has no bracket to leave out, so its range then
        // reaches to the end of the span.
        tag.end = *span.last == u']' && span.last > span.first ? span.last : span.last + 1;
        tag.nameEnd = tag.end;
        // A closing quote marks a tag with an argument. At least two characters are needed, so
        // that a lone quote isn't taken as both the opening and the closing one. The loop below
        // needs no bound, since it stops at the closing quote at the latest.
        if (tag.end - tag.name >= 2 && tag.end[-1] == u'"') {
            const char16_t* quote = tag.name;
            while (*quote != u'"')
                ++quote;
            tag.nameEnd = quote + 1;
        }
        return tag;
    }

    // Binds each tag to a record by hash, language and position. Afterwards a span still typed as
    // fixup has a record, which Apply relies on when it uses the pointer unchecked.
    void Resolve() {
        uint32_t lastType = SPAN_TYPE_OTHER;
        for (uint32_t i = 0; i < m_spans.Count(); ++i) {
            TextSpan& span = m_spans[i];
            if (span.spanType != SPAN_TYPE_FIXUP) {
                lastType = span.spanType;
                continue;
            }
            // Position comes from the last span that isn't a tag, so tags in a row share it. In
            // German this tells "Katze[n]", a plural ending, from "[n]Haus", a neuter marker. At
            // the start of the text the position is a word start.
            uint32_t position = lastType == SPAN_TYPE_WORD ? POS_AFTER_WORD : POS_WORD_START;
            TagText tag = ReadTag(span);
            uint32_t hash = StrHashI(tag.name, static_cast<uint32_t>(tag.nameEnd - tag.name));
            const TextFixupRec* rec = FindFixup(hash, m_language, position);
            // Other languages may use the English tags too, so an English article or ending left
            // in a text still resolves.
            if (!rec && m_language != LANG_EN)
                rec = FindFixup(hash, LANG_EN, position);
            if (rec) {
                span.fixupData = rec;
                continue;
            }
            char16_t name[16];
            // Leaves room for the terminator in the 16-character buffer, so a long tag is cut off
            // in the log.
            uint32_t chars = std::min<uint32_t>(15, static_cast<uint32_t>(span.last + 1 - span.first));
            StrCopy(name, span.first, chars + 1);
            LogMsgAnsi(LOG_TYPE_ERROR, "Invalid text fixup %S hash %u language %u position %u", name, hash,
                       m_language, position);
            LogInText();
            // An unknown tag turns into plain text: it is written out with its brackets, and the
            // marker searches pass over it.
            span.spanType = SPAN_TYPE_OTHER;
        }
    }

    // Logs the whole text without the internal marks, so the message shows it in readable form.
    void LogInText() const {
        CTextWords shown;
        for (const char16_t* ptr = m_text; *ptr != TERM_FINAL; ++ptr) {
            if (*ptr != TERM_INTERMEDIATE && *ptr != CONCAT_LITERAL)
                shown.Append(*ptr);
        }
        // The %S format needs a zero at the end, which the loop doesn't copy.
        shown.Append(0);
        LogMsgAnsi(LOG_TYPE_ERROR, "in text string \"%S\"", shown.Ptr());
    }

    // Writes characters with escapes removed.
    void Copy(const char16_t* ptr, const char16_t* term) {
        for (; ptr < term; ++ptr) {
            char16_t ch = *ptr;
            if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL)
                continue;
            ASSERTMSG(ch >= STRING_CHAR_FIRST, "ch >= STRING_CHAR_FIRST");
            if (!m_escaped && ch == u'\\') {
                m_escaped = true;
                continue;
            }
            m_escaped = false;
            m_dest->Append(ch);
        }
    }

    void Write(const char16_t* text) { m_dest->AppendRun(text, StrLen(text)); }

    // Returns the record of a tag span and null for the other kinds, so the searches can skip
    // plain text with one test.
    const TextFixupRec* Tag(uint32_t i) const {
        const TextSpan& span = m_spans[i];
        return span.spanType == SPAN_TYPE_FIXUP ? span.fixupData : nullptr;
    }
    // An article opens a new noun phrase and a boundary tag separates phrases by hand. Either one
    // shields a tag from markers on its far side.
    static bool EndsSearch(const TextFixupRec* rec) {
        return rec->type == FIXUP_TYPE_BOUNDARY || rec->type == FIXUP_TYPE_ARTICLE;
    }
    static bool IsPluralMarker(uint32_t fixup) {
        return fixup == FX_NEUT_PL || fixup == FX_FEM_PL || fixup == FX_MASC_PL || fixup == FX_PLURAL;
    }
    // Looks at the first character only, so "3" and "3rd" both count as numbers. PluralAfter and
    // GenderNumberAfter use this to let a number stand between an article and its count marker.
    bool IsNonDigitWord(uint32_t i) const {
        const TextSpan& span = m_spans[i];
        return span.spanType == SPAN_TYPE_WORD && !(*span.first >= u'0' && *span.first <= u'9');
    }

    // Number for endings, taken from the nearest deciding tag to the left: "5[plur] dog[s]" gives
    // "5 dogs", while "1[sing] dog[s]" gives "1 dog". Without any such tag the word stays
    // singular.
    bool PluralBefore(uint32_t t) const {
        for (uint32_t i = t; i--;) {
            const TextFixupRec* rec = Tag(i);
            if (!rec)
                continue;
            if (EndsSearch(rec))
                return false;
            if (IsPluralMarker(rec->fixup) || rec->fixup == FX_PLUR_COUNT)
                return true;
            if (rec->fixup == FX_SING_COUNT)
                return false;
        }
        return false;
    }

    // Number for articles, which stand in front of their noun and so search to the right. The
    // first deciding tag wins.
    bool PluralAfter(uint32_t t) const {
        bool wordSeen = false;
        for (uint32_t i = t + 1; i < m_spans.Count(); ++i) {
            const TextFixupRec* rec = Tag(i);
            if (!rec) {
                wordSeen = wordSeen || IsNonDigitWord(i);
                continue;
            }
            if (EndsSearch(rec))
                return false;
            if (IsPluralMarker(rec->fixup))
                return true;
            // A count applies only if no real word comes before it. In "[der] 3[plur] Hund" just a
            // number lies between, so the article is plural; in "[der] Hund 3[plur]" the count
            // belongs to something later.
            if (rec->fixup == FX_PLUR_COUNT)
                return !wordSeen;
            if (rec->fixup == FX_SING_COUNT)
                return false;
        }
        return false;
    }

    // Gender for articles whose number is found separately by PluralAfter. Plural markers map to
    // their singular gender, so the result is 0 to 2 and can index tables of three forms. NEUT
    // also stands for no marker found.
    Gender GenderAfter(uint32_t t) const {
        for (uint32_t i = t + 1; i < m_spans.Count(); ++i) {
            const TextFixupRec* rec = Tag(i);
            if (!rec)
                continue;
            if (EndsSearch(rec))
                return NEUT;
            switch (rec->fixup) {
            case FX_MASC: case FX_MASC_PL: return MASC;
            case FX_FEM: case FX_FEM_PL: return FEM;
            case FX_NEUT: case FX_NEUT_PL: return NEUT;
            default: break;
            }
        }
        return NEUT;
    }

    // Gender and number together, for Spanish and Italian. Unlike PluralAfter it reads on to the
    // end of the phrase, because a gender marker and a separate plural marker may come in either
    // order.
    Gender GenderNumberAfter(uint32_t t) const {
        bool genderFound = false;
        Gender gender = NEUT;
        bool plural = false;
        bool wordSeen = false;
        for (uint32_t i = t + 1; i < m_spans.Count(); ++i) {
            const TextFixupRec* rec = Tag(i);
            if (!rec) {
                wordSeen = wordSeen || IsNonDigitWord(i);
                continue;
            }
            if (EndsSearch(rec))
                break;
            Gender found = NEUT;
            bool isGender = true;
            switch (rec->fixup) {
            case FX_MASC: found = MASC; break;
            case FX_FEM: found = FEM; break;
            case FX_NEUT: found = NEUT; break;
            case FX_MASC_PL: found = MASC_PL; break;
            case FX_FEM_PL: found = FEM_PL; break;
            case FX_NEUT_PL: found = NEUT_PL; break;
            default: isGender = false; break;
            }
            // The first gender marker counts; later ones in the same phrase are ignored.
            if (isGender && !genderFound) {
                genderFound = true;
                gender = found;
            }
            // A count marker behind a real word is passed over, whereas the plain plural marker
            // counts anywhere in the phrase.
            if ((rec->fixup == FX_PLUR_COUNT && !wordSeen) || rec->fixup == FX_PLURAL)
                plural = true;
            // Takes back a plural from an earlier count or plural tag, but not one that is part of
            // the gender marker, such as FX_FEM_PL.
            if (rec->fixup == FX_SING_COUNT)
                plural = false;
        }
        // Moves a singular gender to its plural: FEM is 1, plus 3 gives 4, FEM_PL. Genders that
        // are already plural are above NEUT and must not be moved again.
        if (plural && gender <= NEUT)
            gender = static_cast<Gender>(gender + MASC_PL);
        return gender;
    }

    // Looks for one marker up to the end of the phrase, so a marker on a later noun behind another
    // article has no effect here.
    bool MarkerAfter(uint32_t t, uint32_t marker) const {
        for (uint32_t i = t + 1; i < m_spans.Count(); ++i) {
            const TextFixupRec* rec = Tag(i);
            if (!rec)
                continue;
            if (EndsSearch(rec))
                return false;
            if (rec->fixup == marker)
                return true;
        }
        return false;
    }

    // First and second characters of the next word, lower-cased (0 when absent).
    void NextWord(uint32_t t, char16_t* c1, char16_t* c2) const {
        *c1 = *c2 = 0;
        // Unlike the marker searches, this passes over tags and boundaries alike and takes the
        // next word span, which may be a number.
        for (uint32_t i = t + 1; i < m_spans.Count(); ++i) {
            const TextSpan& span = m_spans[i];
            if (span.spanType != SPAN_TYPE_WORD)
                continue;
            *c1 = StrCharToLower(*span.first);
            if (span.first < span.last)
                *c2 = StrCharToLower(span.first[1]);
            return;
        }
    }

    // Reads the source text and not the output, so what earlier tags wrote plays no part. Gives 0
    // if no word comes before.
    char16_t LastWordChar(uint32_t t) const {
        for (uint32_t i = t; i--;) {
            if (m_spans[i].spanType == SPAN_TYPE_WORD)
                return *m_spans[i].last;
        }
        return 0;
    }

    // Removes the last written word so that an alternative can replace it whole: "mouse" goes and
    // "mice" comes. It stops at a space, an apostrophe or other punctuation, so in "l'eau" just
    // "eau" would go.
    void TrimLastWord() {
        while (m_dest->Count() && !IsOtherChar(m_dest->Last()))
            m_dest->Grow(0, m_dest->Count() - 1);
    }

    // The output must not be empty, since the count would go below zero; callers test that first.
    void DropLast() { m_dest->Grow(0, m_dest->Count() - 1); }

    // Writes the quoted argument of an alternative. The parameter from is the one-based position
    // of its first character in the span: in ["mice"] the m is the third character, and pla" and
    // fa" push it to 6 and 5.
    void WriteArgument(uint32_t t, uint32_t from) {
        const TextSpan& span = m_spans[t];
        const char16_t* end = ReadTag(span).end;
        const char16_t* start = span.first + from - 1;
        if (end > start && end[-1] == u'"')
            --end;  // the closing quote
        // The argument is copied with its own escape state, so neither the text before it nor a
        // backslash at its end affects the other.
        bool saved = m_escaped;
        m_escaped = false;
        if (start < end)
            Copy(start, end);
        m_escaped = saved;
    }

    // Writes the result of one tag. Endings depend on what is already in the output, so tags must
    // be applied in text order.
    void Apply(uint32_t t) {
        const TextFixupRec* rec = m_spans[t].fixupData;
        switch (rec->fixup) {
        case FX_RBRACKET: Write(u"]"); return;
        case FX_LBRACKET: Write(u"["); return;
        case FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR: DigitSeparator(t); return;
        case FX_FEM_ALT:
            if (FemaleApplies()) {
                TrimLastWord();
                WriteArgument(t, 5);
            }
            return;
        case FX_PLURAL_ALT_EMPTY:
        case FX_PLURAL_ALT_3:
            if (PluralBefore(t)) {
                TrimLastWord();
                WriteArgument(t, rec->fixup == FX_PLURAL_ALT_EMPTY ? 3 : 6);
            }
            return;
        case FX_PL_S: if (PluralBefore(t)) Write(u"s"); return;
        case FX_PL_ES: if (PluralBefore(t)) Write(u"es"); return;
        case FX_PL_X: if (PluralBefore(t)) Write(u"x"); return;
        case FX_PL_E: if (PluralBefore(t)) Write(u"e"); return;
        case FX_PL_EN: if (PluralBefore(t)) Write(u"en"); return;
        case FX_PL_ER: if (PluralBefore(t)) Write(u"er"); return;
        case FX_PL_N: if (PluralBefore(t)) Write(u"n"); return;
        case FX_PL_AL:
            if (PluralBefore(t) && m_dest->Count() && m_dest->Last() == u'l') {
                DropLast();
                Write(u"ux");  // cheval, chevaux
            }
            return;
        case FX_IT_E: ItalianPlural(t, u"e"); return;
        case FX_IT_A: ItalianPlural(t, u"a"); return;
        case FX_IT_I: ItalianPlural(t, u"i"); return;
        case FX_IT_HI: ItalianPlural(t, u"hi"); return;
        case FX_IT_DROP: ItalianPlural(t, u""); return;
        case FX_EN_INDEF: EnglishIndefinite(t); return;
        case FX_EN_DEF: EnglishDefinite(t); return;
        case FX_FR_INDEF: FrenchIndefinite(t); return;
        case FX_FR_DEF: FrenchDefinite(t); return;
        case FX_ES_INDEF: SpanishArticle(t, false); return;
        case FX_ES_DEF: SpanishArticle(t, true); return;
        case FX_IT_INDEF: ItalianArticle(t, false); return;
        case FX_IT_DEF: ItalianArticle(t, true); return;
        case FX_DE_INDEF_NOM: case FX_DE_INDEF_ACC: case FX_DE_INDEF_DAT: case FX_DE_INDEF_GEN:
        case FX_DE_DEF_NOM: case FX_DE_DEF_ACC: case FX_DE_DEF_DAT: case FX_DE_DEF_GEN:
            GermanArticle(t, rec->fixup);
            return;
        case FX_KO_GWA: KoreanParticle(t, u"과", u"와", u"과(와)"); return;
        case FX_KO_EUN: KoreanParticle(t, u"은", u"는", u"은(는)"); return;
        case FX_KO_EUL: KoreanParticle(t, u"을", u"를", u"을(를)"); return;
        case FX_KO_I: KoreanParticle(t, u"이", u"가", u"이(가)"); return;
        case FX_KO_RO: KoreanParticle(t, u"으로", u"로", u"(으)로"); return;
        default:
            return;  // markers, counts, boundaries and the empty escape write nothing
        }
    }

    // Writes a thousands separator unless the number is marked against it: "1[sep]234" gives
    // "1,234", and "[nosep]1[sep]234" gives "1234". The search goes left and ends at the first
    // space, punctuation or boundary, so the marker covers a single number. Markup doesn't end it.
    void DigitSeparator(uint32_t t) {
        ASSERTMSG(m_spans[t].fixupData->type == FIXUP_TYPE_ESCAPE, "currSpan->fixupData->type == FIXUP_TYPE_ESCAPE");
        for (uint32_t i = t; i--;) {
            const TextSpan& span = m_spans[i];
            if (span.spanType == SPAN_TYPE_OTHER)
                break;
            const TextFixupRec* rec = Tag(i);
            if (!rec)
                continue;
            if (rec->type == FIXUP_TYPE_BOUNDARY)
                break;
            if (rec->fixup == FX_NOGROUP)
                return;
        }
        bool dot = m_language == LANG_FR || m_language == LANG_DE || m_language == LANG_IT || m_language == LANG_ES;
        Write(dot ? u"." : u",");
    }

    // Looks through the whole text and ignores boundaries and the place of the tag. The first male
    // or female marker decides; without one the sex passed in does, with 1 for female.
    bool FemaleApplies() const {
        for (uint32_t i = 0; i < m_spans.Count(); ++i) {
            const TextFixupRec* rec = Tag(i);
            if (rec && rec->fixup == FX_MALE)
                return false;
            if (rec && rec->fixup == FX_FEMALE)
                return true;
        }
        return m_sex == 1;
    }

    // Italian endings replace the final vowel instead of following it: "libro[i]" gives "libri"
    // and "banco[hi]" gives "banchi". An empty ending just removes the vowel, as in
    // "figlio[drop]", "figli". Words ending in a consonant stay as they are.
    void ItalianPlural(uint32_t t, const char16_t* ending) {
        if (!PluralBefore(t) || !m_dest->Count() || !IsItalianVowel(StrCharToLower(m_dest->Last())))
            return;
        DropLast();
        Write(ending);
    }

    // The marker that suppresses the article: writes nothing and takes the space after it.
    bool NoArticle(uint32_t t) {
        if (!MarkerAfter(t, FX_NOART))
            return false;
        m_dropNextSpace = true;
        return true;
    }

    void EnglishIndefinite(uint32_t t) {
        // In English a noun marked with FX_DEF takes no article at all, whereas the other
        // languages here turn an indefinite article into a definite one for it.
        if (MarkerAfter(t, FX_DEF) || MarkerAfter(t, FX_NOART)) {
            m_dropNextSpace = true;
            return;
        }
        char16_t c1, c2;
        // The choice goes by the first character alone: a vowel letter or the digit 8 gives "an",
        // as in "an 8". With no word following, both forms are written as "a(n)".
        NextWord(t, &c1, &c2);
        if (!c1)
            Write(u"a(n)");
        else if (c1 == u'a' || c1 == u'e' || c1 == u'i' || c1 == u'o' || c1 == u'u' || c1 == u'8')
            Write(u"an");
        else
            Write(u"a");
    }

    void EnglishDefinite(uint32_t t) {
        if (MarkerAfter(t, FX_DEF) || MarkerAfter(t, FX_NOART)) {
            m_dropNextSpace = true;
            return;
        }
        Write(u"the");
    }

    void FrenchIndefinite(uint32_t t) {
        if (NoArticle(t))
            return;
        // Passes the tag on, so elision and the plural work as for a definite article.
        if (MarkerAfter(t, FX_DEF))
            return FrenchDefinite(t);
        if (PluralAfter(t))
            return Write(u"des");
        // Indexed by gender. The last entry shows both forms, for a noun without a masculine or
        // feminine marker.
        static const char16_t* const forms[] = {u"un", u"une", u"un(e)"};
        Write(forms[GenderAfter(t)]);
    }

    void FrenchDefinite(uint32_t t) {
        if (NoArticle(t))
            return;
        // Must come before the vowel test, since the plural has no elision: "les eaux" but
        // "l'eau".
        if (PluralAfter(t))
            return Write(u"les");
        char16_t c1, c2;
        NextWord(t, &c1, &c2);
        if (c1 == u'a' || c1 == u'e' || c1 == u'i' || c1 == u'o' || c1 == u'u' || c1 == u'y') {
            Write(u"l'");
            // The elided article joins its noun, so the space written between tag and word has to
            // go.
            m_dropNextSpace = true;
            return;
        }
        static const char16_t* const forms[] = {u"le", u"la", u"le(la)"};
        Write(forms[GenderAfter(t)]);
    }

    void GermanArticle(uint32_t t, uint32_t fixup) {
        if (NoArticle(t))
            return;
        bool indefinite = fixup <= FX_DE_INDEF_GEN;
        // Row in the form tables: FX_DE_DEF_DAT minus FX_DE_DEF_NOM is 2, the dative row. This
        // must be computed before the marker can switch indefinite off, because the base has to
        // match the original tag.
        uint32_t grammaticalCase = fixup - (indefinite ? FX_DE_INDEF_NOM : FX_DE_DEF_NOM);
        if (indefinite && MarkerAfter(t, FX_DEF))
            indefinite = false;
        bool plural = PluralAfter(t);
        // German has no indefinite plural article, so nothing is written and the space goes too.
        if (indefinite && plural) {
            m_dropNextSpace = true;
            return;
        }
        static const char16_t* const indefiniteForms[4][3] = {
            {u"ein", u"eine", u"ein"}, {u"einen", u"eine", u"ein"},
            {u"einem", u"einer", u"einem"}, {u"eines", u"einer", u"eines"},
        };
        // Rows are the cases; the columns are masculine, feminine, neuter and plural. The plural
        // column serves all genders.
        static const char16_t* const definiteForms[4][4] = {
            {u"der", u"die", u"das", u"die"}, {u"den", u"die", u"das", u"die"},
            {u"dem", u"der", u"dem", u"den"}, {u"des", u"der", u"des", u"der"},
        };
        if (plural)
            return Write(definiteForms[grammaticalCase][3]);
        uint32_t column;
        switch (GenderAfter(t)) {
        case MASC: column = 0; break;
        case FEM: column = 1; break;
        case NEUT: column = 2; break;
        default: FATAL_SWITCH(0);
        }
        Write(indefinite ? indefiniteForms[grammaticalCase][column] : definiteForms[grammaticalCase][column]);
    }

    void SpanishArticle(uint32_t t, bool definite) {
        if (NoArticle(t))
            return;
        if (!definite && MarkerAfter(t, FX_DEF))
            definite = true;
        switch (GenderNumberAfter(t)) {
        case FEM_PL: return Write(definite ? u"las" : u"unas");
        case FEM: return Write(definite ? u"la" : u"una");
        case MASC_PL: return Write(definite ? u"los" : u"unos");
        // Takes in masculine and both neuter values, and so nouns without a gender marker.
        default: return Write(definite ? u"el" : u"un");
        }
    }

    // Sorts the next word by how it begins, giving the row in the article tables: 0 for plain
    // consonants ("il sole"), 1 for vowels ("l'amico"), 2 for beginnings that need "lo" ("lo
    // scudo", "lo gnomo"), and 3 if there is no word.
    uint32_t ItalianClass(uint32_t t) const {
        char16_t c1, c2;
        NextWord(t, &c1, &c2);
        if (!c1)
            return 3;
        if (IsItalianVowel(c1) || c1 == u'h' || c1 == u'y') {
            // An i in front of another vowel sounds like a consonant, so "iodio" takes "lo", while
            // "isola" stays with the vowels.
            bool iLike = c1 == u'i' || c1 == 0xEC || c1 == 0xEF;
            return iLike && IsItalianVowel(c2) ? 2 : 1;
        }
        if ((c1 == u'g' && c2 == u'n') || (c1 == u'p' && (c2 == u'n' || c2 == u's')) ||
            (c1 == u's' && !IsItalianVowel(c2)) || c1 == u'x' || c1 == u'z')
            return 2;
        return 0;
    }

    void ItalianArticle(uint32_t t, bool definite) {
        if (NoArticle(t))
            return;
        if (!definite && MarkerAfter(t, FX_DEF))
            definite = true;
        uint32_t wordClass = ItalianClass(t);
        // Has to return here, because the tables below have no row 3.
        if (wordClass == 3)
            return;
        Gender gender = GenderNumberAfter(t);
        // Columns: masculine, feminine, neuter, masculine plural, feminine plural, neuter plural.
        static const char16_t* const indefiniteForms[3][6] = {
            {u"un", u"una", u"un", u"dei", u"delle", u"un"},
            {u"un", u"un'", u"un", u"degli", u"delle", u"un"},
            {u"uno", u"una", u"uno", u"degli", u"delle", u"uno"},
        };
        static const char16_t* const definiteForms[3][6] = {
            {u"il", u"la", u"il", u"i", u"le", u"il"},
            {u"l'", u"l'", u"l'", u"gli", u"le", u"l'"},
            {u"lo", u"la", u"lo", u"gli", u"le", u"lo"},
        };
        const char16_t* form = (definite ? definiteForms : indefiniteForms)[wordClass][gender];
        Write(form);
        // A form ending in an apostrophe joins the noun: "un'" and "amica" give "un'amica", while
        // "un amico" keeps its space. No entry in the tables is empty, so the index is valid.
        if (form[StrLen(form) - 1] == u'\'')
            m_dropNextSpace = true;
    }

    // Picks the particle by the sound that ends the word before it. If the sound can't be told, as
    // after a Latin letter or with no word at all, the combined spelling is written.
    void KoreanParticle(uint32_t t, const char16_t* afterConsonant, const char16_t* afterVowel,
                        const char16_t* combined) {
        char16_t ch = LastWordChar(t);
        int sound;  // 0 final consonant, 1 vowel, 2 unknown
        if (ch >= 0xAC00 && ch <= 0xD7A3)
            sound = (ch - 0xAC00) % 28 ? 0 : 1;
        else if (ch == u'0' || ch == u'1' || ch == u'3' || ch == u'6' || ch == u'7' || ch == u'8')
            sound = 0;
        else if (ch == u'2' || ch == u'4' || ch == u'5' || ch == u'9')
            sound = 1;
        else
            sound = 2;
        switch (sound) {
        case 0: return Write(afterConsonant);
        case 1: return Write(afterVowel);
        case 2: return Write(combined);
        default: FATAL_SWITCH(sound);
        }
    }
};

}  // namespace

// Entry point: appends the expanded text and a closing TERM_FINAL to dest. It works in the span
// array of the current text context, which must be empty on entry and is empty again on return.
void TextFixupRun(CTextWords* dest, const char16_t* text, uint32_t language, uint32_t sex) {
    CFixupRun run(TextContextGetCurrent(), dest, text, language, sex);
    run.Run();
}
