// Language fix-ups of the six languages with rules, escapes and unknown tags.
#include "Engine/Text/TextTestUtil.h"
#include "Engine/Text/textint.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

namespace TextFixupTest_cpp {

namespace {

class TextFixupTest : public CTextTest {};

// Wraps the text as a single literal run followed by both end words, the form in which the fix-up
// pass takes its input. The pass ends its output with a terminator that Count includes, so the
// result is one word shorter.
std::u16string Fix(const char16_t* text, uint32_t language, uint32_t sex = 0) {
    Words intermediate = W({CONCAT_LITERAL});
    intermediate += text;
    intermediate += W({TERM_INTERMEDIATE, TERM_FINAL});
    CTextWords dest;
    TextFixupRun(&dest, intermediate.c_str(), language, sex);
    return std::u16string(dest.Ptr(), dest.Count() - 1);
}

struct Case {
    uint32_t language;
    // With 1, the quoted form in [fa"..."] replaces the word before it; with 0 that word stays. A
    // [male] or [female] earlier in the text overrides this value.
    uint32_t sex;
    // Count tags follow the digits, just as TextFormatNumber writes them.
    const char16_t* text;
    const char16_t* shown;
};

// An article tag can't be settled where it stands, because its form depends on the gender, count
// or first letter that comes after it. French [un] becomes des before 2[plur], la before [def][f],
// and un(e) when no gender is given. German [ein] disappears before a plural, together with its
// space.
TEST_F(TextFixupTest, RulesOfEveryLanguage) {
    // Ending tags work backwards on the word already written: after a plural, [al] turns cheval
    // into chevaux, [e] swaps the last vowel of spada, [drop] removes one letter, and a quoted
    // form replaces mouse but leaves the 2 alone. Korean particles depend on the last character: 검
    // ends in a consonant and takes 이, 나 ends in a vowel and takes 가. Digits count as they are
    // spoken, and Latin text gets both forms.
    const Case cases[] = {
        // Digit grouping.
        {0, 0, u"1[sep]234[sep]567[plur]", u"1,234,567"},
        {3, 0, u"1[sep]234[sep]567[plur]", u"1.234.567"},
        {1, 0, u"1[sep]000[plur]", u"1,000"},
        {0, 0, u"[nosep]1[sep]234[sep]567[plur]", u"1234567"},
        // English.
        {0, 0, u"1[sing] sword[s]", u"1 sword"},
        {0, 0, u"2[plur] sword[s]", u"2 swords"},
        {0, 0, u"[a] 8-ball", u"an 8-ball"},
        {0, 0, u"[a] hat", u"a hat"},
        {0, 0, u"[a] Egg", u"an Egg"},
        {0, 0, u"take [a]", u"take a(n)"},
        {0, 0, u"[a] [def]Ring", u"Ring"},
        {0, 0, u"[the] [noart]Bob", u"Bob"},
        {0, 0, u"[the] sword", u"the sword"},
        {9, 0, u"[a] apple", u"an apple"},  // no records of its own: English ones apply
        // French.
        {2, 0, u"[le] [f]hache", u"la hache"},
        {2, 0, u"[le] [m]heaume", u"le heaume"},
        {2, 0, u"[le] yeuse", u"l'yeuse"},
        {2, 0, u"[le] objet", u"l'objet"},
        {2, 0, u"[un] [m]chat", u"un chat"},
        {2, 0, u"[un] [f]hache", u"une hache"},
        {2, 0, u"[un] chose", u"un(e) chose"},
        {2, 0, u"[un] 2[plur] chats", u"des 2 chats"},
        {2, 0, u"[un] [def][f]hache", u"la hache"},
        {2, 0, u"2[plur] cheval[al]", u"2 chevaux"},
        {2, 0, u"2[plur] bijou[x]", u"2 bijoux"},
        // German.
        {3, 0, u"[ein] 2[plur] Schwerter", u"2 Schwerter"},
        {3, 0, u"[ein] [n]Schwert", u"ein Schwert"},
        {3, 0, u"[der] [f]Axt", u"die Axt"},
        {3, 0, u"[einem] [m]Mann", u"einem Mann"},
        {3, 0, u"[eines] [def][m]Mannes", u"des Mannes"},
        {3, 0, u"[dem] 2[plur] Frauen", u"den 2 Frauen"},
        {3, 0, u"3[plur] Schwert[er]", u"3 Schwerter"},
        // Italian.
        {4, 0, u"[un] [m]zaino", u"uno zaino"},
        {4, 0, u"[un] [f]ascia", u"un'ascia"},
        {4, 0, u"[un] [m]gnomo", u"uno gnomo"},
        {4, 0, u"[un] [m]libro", u"un libro"},
        {4, 0, u"[il] [m]libro", u"il libro"},
        {4, 0, u"[il] [m]albero", u"l'albero"},
        {4, 0, u"[il] [m]iato", u"lo iato"},
        {4, 0, u"[il] [mpl]stivali", u"gli stivali"},
        {4, 0, u"[il] [m]2[plur] libri", u"i 2 libri"},
        {4, 0, u"2[plur] spada[e]", u"2 spade"},
        {4, 0, u"2[plur] cuoco[hi]", u"2 cuochi"},
        {4, 0, u"2[plur] re[drop]", u"2 r"},
        // Spanish.
        {5, 0, u"[un] [f]espada", u"una espada"},
        {5, 0, u"[un] [fpl]espadas", u"unas espadas"},
        {5, 0, u"[el] [m]2[plur] escudos", u"los 2 escudos"},
        {5, 0, u"[el] [f]espada", u"la espada"},
        {5, 0, u"2[plur] flor[es]", u"2 flores"},
        // Korean particles after a final consonant, a vowel, digits and Latin text.
        {1, 0, u"검[ga]", u"검이"},
        {1, 0, u"나[ga]", u"나가"},
        {1, 0, u"Bob[ga]", u"Bob이(가)"},
        {1, 0, u"3[eul]", u"3을"},
        {1, 0, u"2[ro]", u"2로"},
        {1, 0, u"Bob[ro]", u"Bob(으)로"},
        {1, 0, u"검[eun] 나[gwa]", u"검은 나와"},
        // Escapes, alternatives, markers.
        {0, 0, u"\\[x\\] [lb]y[rb][nil]", u"[x] [y]"},
        {0, 0, u"a[|]b", u"ab"},
        {0, 0, u"<b>bold</b>", u"<b>bold</b>"},
        {0, 1, u"the Champion[fa\"Championne\"]", u"the Championne"},
        {0, 0, u"the Champion[fa\"Championne\"]", u"the Champion"},
        {0, 0, u"[female]the Champion[fa\"Championne\"]", u"the Championne"},
        {0, 1, u"[male]the Champion[fa\"Championne\"]", u"the Champion"},
        {0, 0, u"2[plur] mouse[\"mice\"]", u"2 mice"},
        {0, 0, u"1[sing] mouse[\"mice\"]", u"1 mouse"},
        {0, 0, u"2[plur] goose[pla\"geese\"]", u"2 geese"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(Fix(c.text, c.language, c.sex)), U8(c.shown)) << U8(c.text) << " language " << c.language;
}

// An unknown tag doesn't stop the pass: it stays in the text with its brackets, and the words
// after it are still written. The first log line names the tag, the second quotes the whole text.
TEST_F(TextFixupTest, UnknownTagIsWrittenLiterallyAndLogged) {
    CLogCapture log;
    EXPECT_EQ(U8(Fix(u"a [zzz] b", 3)), "a [zzz] b");
    std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(lines.size(), 2u);
    char expected[128];
    // The expected hash comes from the same function, over the three letters without brackets, so
    // no fixed value is tied to the test. Even a ten-digit hash fits the buffer easily.
    snprintf(expected, sizeof(expected), "Invalid text fixup [zzz] hash %u language 3 position 1",
             StrHashI(u"zzz", 3));
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(lines[1], "in text string \"a [zzz] b\"");
}

}  // namespace

}  // namespace TextFixupTest_cpp
