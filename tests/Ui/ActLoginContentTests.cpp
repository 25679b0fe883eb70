// What the sign-in screen shows from files and tables: the licence dialog and its file, the
// announcements with their filters, yearly notices and weekly rotations, the game edit box's
// input-method indicator and the web page link.
#include "ActLoginTest.h"

#include "Base/Os/OsTime.h"
#include "Engine/Controls/CtlEdit.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Base/Services/Url.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Support/CodedText.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlUrl.h"
#include "Ui/Login/ActDlgEula.h"
#include "Ui/Login/ActLoginInt.h"
#include "Ui/Login/ActMotd.h"

#include <algorithm>

namespace ActLoginContentTests_cpp {

namespace {

// ---- the licence ------------------------------------------------------------------------------

class ActDlgEulaTest : public ActLoginTest {
protected:
    FrameId Open(int32_t territory) {
        m_dialog = Make(ActDlgEulaProc, &territory, 0, {20, 20}, {500, 400});
        Tick();
        return m_dialog;
    }
    // The lines as the items hold them (literal texts).
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        const FrameId list = CtlViewGetPage(FrameGetChild(m_dialog, ACT_DLG_EULA_CHILD_TEXT));
        // Items are found by code from 0 up, and the first code without an item ends the walk.
        // This relies on the list giving its lines codes without gaps.
        for (int32_t code = 0;; ++code) {
            const FrameId item = CtlFrameListGetItemFrameId(list, code);
            if (!item)
                break;
            TArray<char16_t> coded;
            FrameSendMsg(item, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
            lines.push_back(CodedText(coded.Ptr(), false));
        }
        return lines;
    }
    FrameId m_dialog = 0;
};

TEST_F(ActDlgEulaTest, TheTextReadsRightInEitherByteOrderAndAcceptingSendsTheVersionOffered) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // The text mixes both line ends and has none after the last line, and still gives three
        // lines. In the second round the same text is written with its bytes swapped and must read
        // alike.
        WriteFile(381417, Utf16(u"First line\r\nSecond line\nThird", swapped));
        Open(3);
        // Each line the string that shows its parameter alone, with the line as that parameter.
        EXPECT_EQ(Lines(), (std::vector<std::string>{"[8|First line]", "[8|Second line]", "[8|Third]"}));
        const FrameId accept = FrameGetChild(m_dialog, ACT_DLG_EULA_CHILD_ACCEPT);
        EXPECT_TRUE(FrameIsEnabled(accept));
        CtlSendMsg84(accept);
        const std::vector<CtlNotice> raised = Notices(m_dialog);
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].notifyId, ACT_DLG_EULA_NOTIFY_ACCEPT);
        // The data of the notice is the version number itself, not a pointer to it. The value
        // expected is the one the constant table holds for territory 3, the territory the dialog
        // was opened with.
        EXPECT_EQ(raised[0].data, ConstEulaGet(3)->version);
        EXPECT_FALSE(FrameIsEnabled(accept));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_dialog, ACT_DLG_EULA_CHILD_DECLINE)));
        m_notices.clear();
        FrameDestroy(m_dialog);
    }
}

TEST_F(ActDlgEulaTest, AMissingFileLeavesOnlyTheRefusal) {
    CLogCapture log;
    Open(0);
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_dialog, ACT_DLG_EULA_CHILD_ACCEPT)));
    const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& line) { return line.find("licence file") != std::string::npos; }),
              1);
    const FrameId decline = FrameGetChild(m_dialog, ACT_DLG_EULA_CHILD_DECLINE);
    CtlSendMsg84(decline);
    EXPECT_EQ(Notices(m_dialog).size(), 1u);
    EXPECT_EQ(Notices(m_dialog)[0].notifyId, ACT_DLG_EULA_NOTIFY_DECLINE);
}

TEST(ActEula, TheFileFollowsTheLanguageAndLanguage11ReadsLanguage0s) {
    // Languages 2, 3 and 5 have files of their own. Languages 0, 10, 11 and 17 all give 381417, so
    // a language without its own file falls back on that one.
    const struct {
        uint32_t language, fileId;
    } cases[] = {{0, 381417}, {2, 381418}, {3, 381419}, {5, 381420}, {10, 381417}, {11, 381417}, {17, 381417}};
    for (const auto& c : cases)
        EXPECT_EQ(ExtractArchiveFileId(ActEulaFile(4, c.language), nullptr), c.fileId) << c.language;
}

TEST(ActEula, LinesSplitAtEveryLineEndAfterTheByteOrderMark) {
    // A carriage return, a line feed and the pair of both each end one line. In "a\rb\n\nc\n" the
    // two line feeds in a row give an empty line between b and c, while the one at the end adds
    // none, which makes four lines.
    const struct {
        std::u16string text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"", {}},
        {u"\uFEFF", {}},
        {u"\uFEFFa\r\nb", {u"a", u"b"}},
        {u"a\rb\n\nc\n", {u"a", u"b", u"", u"c"}},
        {u"\uFEFF\uFEFFx", {u"\uFEFFx"}},  // only the leading mark is skipped
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> lines;
        ActEulaSplitLines(c.text.c_str(), static_cast<uint32_t>(c.text.size()), &lines);
        EXPECT_EQ(lines, c.lines) << (&c - cases);
    }
}

// ---- the announcements ------------------------------------------------------------------------

std::vector<std::u16string> Headers(const std::u16string& file, uint32_t mask) {
    HProfile profile = ProfileCreate();
    const std::u16string text = u"\uFEFF" + file;
    ProfileParse(profile, text.c_str(), static_cast<uint32_t>(text.size()));
    std::vector<ActMotdItem> items;
    ActMotdSelect(profile, mask, &items);
    // The items are read after the profile is closed, so they must hold their own copies of the
    // texts.
    HandleClose(profile);
    std::vector<std::u16string> headers;
    for (const ActMotdItem& item : items)
        headers.push_back(item.header);
    return headers;
}

constexpr uint32_t LANG_ENGLISH = 0, LANG_FRENCH = 2, LANG_GERMAN = 3;

TEST(ActMotd, SectionsShowByTheirExactAndPartialFlags) {
    // exact asks for all its flags, partial for at least one, and a section with neither shows to
    // every viewer. The tab and the small letters of langfrench test that tokens also split at
    // tabs and match in either case. The chatfilter section has no flags and still stays out.
    const std::u16string file =
        u"[All]\nheader=everyone\n"
        u"[Exact]\nheader=german europe\nexact=LangGerman LocEurope\n"
        u"[Partial]\nheader=german or french\npartial=LangGerman\tlangfrench\n"
        u"[chatfilter]\nheader=never\n";
    // With German at territory 0, LocEurope is missing, so the exact section drops out while
    // LangGerman alone is enough for the partial one. Territory 9 gives the same result, as it
    // sets no territory bit.
    const struct {
        int32_t territory;
        uint32_t language;
        std::vector<std::u16string> shown;
    } cases[] = {
        {2, LANG_GERMAN, {u"everyone", u"german europe", u"german or french"}},
        {0, LANG_GERMAN, {u"everyone", u"german or french"}},
        {2, LANG_FRENCH, {u"everyone", u"german or french"}},
        {2, LANG_ENGLISH, {u"everyone"}},
        {9, LANG_GERMAN, {u"everyone", u"german or french"}},  // no territory bit outside 0-6
    };
    for (const auto& c : cases)
        EXPECT_EQ(Headers(file, ActMotdViewerMask(c.territory, c.language)), c.shown) << (&c - cases);
}

TEST(ActMotd, AnUnknownTokenSkipsItsSectionWithALogLine) {
    CLogCapture log;
    // Section B is skipped although this viewer has LocEurope, one match that would be enough for
    // partial. An unknown token thus rules out its section whatever the others say, and the
    // reading goes on with C.
    EXPECT_EQ(Headers(u"[A]\nheader=a\nexact=LangKlingon\n[B]\nheader=b\npartial=LocEurope Bogus\n[C]\nheader=c\n",
                      ActMotdViewerMask(2, LANG_ENGLISH)),
              (std::vector<std::u16string>{u"c"}));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Unknown flag token 'LangKlingon' in MotD file",
                                                                  "Unknown flag token 'Bogus' in MotD file"}));
}

std::vector<uint32_t> YearlyAt(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute) {
    std::vector<ActMotdItem> items;
    ActMotdYearly(OsTimeFromDate(OsDateRec{year, month, day, 0, hour, minute, 0}), &items);
    std::vector<uint32_t> ids;
    for (const ActMotdItem& item : items) {
        ids.push_back(item.headerId);
        EXPECT_EQ(item.header, u"...");
    }
    return ids;
}

TEST(ActMotd, YearlyNoticesShowInsideTheirWindows) {
    // Both ends of a window are open: 20:00 on 12 December shows nothing and 20:01 does, 19:59 on
    // 2 January shows and 20:00 does not. Windows can overlap, as on 16 April, where two notices
    // come in the order given.
    const struct {
        uint32_t month, day, hour, minute;
        std::vector<uint32_t> headers;
    } cases[] = {
        {12, 12, 20, 0, {}},  // the window opens after its start
        {12, 12, 20, 1, {99859}},
        {12, 31, 23, 59, {99859}},
        {1, 1, 0, 1, {99859}},  // the January row; December's of this year has not begun
        {1, 2, 19, 59, {99859}},
        {1, 2, 20, 0, {}},
        {4, 16, 12, 0, {99841, 99843}},
        {4, 1, 7, 30, {99839}},
        {7, 1, 0, 0, {99845}},
        {5, 20, 0, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(YearlyAt(2026, c.month, c.day, c.hour, c.minute), c.headers) << c.month << "/" << c.day;
}

TEST(ActMotd, WeeklyRotationsAddTheirPairsAndUnknownValuesNothing) {
    std::vector<ActMotdItem> items;
    // Two known values add two items, each a header id with its body id one above it. With the
    // unknown 7 for both, nothing is added, not even an empty item.
    ActMotdWeekly(24, 92, &items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].headerId, 100075u);
    EXPECT_EQ(items[0].bodyId, 100076u);
    EXPECT_EQ(items[1].headerId, 100067u);
    EXPECT_EQ(items[1].bodyId, 100068u);
    items.clear();
    ActMotdWeekly(7, 7, &items);
    EXPECT_TRUE(items.empty());
    // Every value the rotations give has its pair.
    items.clear();
    // Just the two values the rotations give on this run are tried. A value without a pair would
    // leave fewer than two items and fail here.
    ActMotdWeekly(ConstWeeklyRotationA(), ConstWeeklyRotationB(), &items);
    EXPECT_EQ(items.size(), 2u);
}

class ActMotdPanelTest : public ActLoginTest {
protected:
    // Set in the constructor, which GoogleTest runs before SetUp, so the flag is in place when the
    // base fixture sets itself up.
    ActMotdPanelTest() { m_withContent = true; }
};

bool HasText(FrameId frame) {
    TArray<char16_t> out;
    CtlTextMlGetDecodedText(frame, &out);
    return out.Count() > 1;
}

float OuterHeight(FrameId frame) {
    FrameRect r{};
    FrameGetOuterRect(frame, &r);
    // y grows upwards, so y1 is the top edge and y0 the bottom one.
    return r.y1 - r.y0;
}

// A text's height at the items' width.
float MeasuredHeight(FrameId frame) {
    Coord2f size{};
    // The width is fixed at 310 and the height left at 0, so the text is wrapped at that width and
    // size.y comes back as the height it needs.
    FrameMeasure(&size, frame, Coord2f{310, 0});
    return size.y;
}

TEST_F(ActMotdPanelTest, NothingShowsBeforeTheServersTerritoryAndTheFileFollowsIt) {
    s_script.authTerritory = -1;
    std::vector<ActMotdItem> items;
    EXPECT_FALSE(ActMotdCollect(&items));
    EXPECT_TRUE(items.empty());
    WriteFile(ACT_MOTD_FILE_ID, Utf16(u"[News]\nheader=Hello\ntext=World\n[Eu]\nheader=Europe\nexact=LocEurope\n"));
    s_script.authTerritory = 2;
    ASSERT_TRUE(ActMotdCollect(&items));
    // At least two are expected, not exactly two, since yearly and weekly notices are added behind
    // the file's items and the yearly ones depend on the date.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0], (ActMotdItem{u"Hello", u"World", TEXT_ID_NONE, TEXT_ID_NONE}));
    EXPECT_EQ(items[1].header, u"Europe");
    s_script.authTerritory = 0;
    ASSERT_TRUE(ActMotdCollect(&items));
    EXPECT_EQ(items[0].header, u"Hello");
    EXPECT_TRUE(items.size() < 2 || items[1].header != u"Europe");

    // The panel lists them, the first one open.
    const FrameId panel = Make(ActMotdProc, nullptr, 0, {300, 20}, {340, 400});
    Tick();
    const FrameId list = CtlViewGetPage(FrameGetChild(panel, ACT_MOTD_CHILD_LIST));
    const FrameId first = CtlFrameListGetItemFrameId(list, 0);
    const FrameId second = CtlFrameListGetItemFrameId(list, 1);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // An item's child 0 is its toggle, 1 its title and 2 its body. A closed item keeps its body
    // frame and hides it.
    EXPECT_TRUE(FrameIsShown(FrameGetChild(first, 2)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(second, 2)));
    CtlSendMsg84(FrameGetChild(second, 0));  // the toggle opens it
    EXPECT_TRUE(FrameIsShown(FrameGetChild(second, 2)));
}

TEST_F(ActMotdPanelTest, TheFilesLiteralTextsDecodeAsTheyStand) {
    // The interface's own strings (in the archive), as the program decodes the panel's texts.
    CtlTestTextContext text;
    // The text context must run before the panel is made and be stopped after the panel is
    // destroyed, as the panel's texts are decoded through it.
    UiTestTextStart(&text);
    CLogCapture log;
    WriteFile(ACT_MOTD_FILE_ID, Utf16(u"[News]\nheader=Welcome [to] <b>Kesterun</b>\ntext=Line one\ttwo\n"));
    s_script.authTerritory = 0;
    const FrameId panel = Make(ActMotdProc, nullptr, 0, {300, 20}, {340, 400});
    Tick();
    const FrameId item = CtlFrameListGetItemFrameId(CtlViewGetPage(FrameGetChild(panel, ACT_MOTD_CHILD_LIST)), 0);
    ASSERT_NE(item, 0u);
    const FrameId title = FrameGetChild(item, 1), body = FrameGetChild(item, 2);
    auto decoded = [](FrameId frame) {
        TArray<char16_t> out;
        CtlTextMlGetDecodedText(frame, &out);
        return std::u16string(out.Ptr() ? out.Ptr() : u"");
    };
    // The texts are decoded bit by bit as files come in, so the loop pumps both up to 50 times and
    // leaves early once both are there. A text that fails to come ends in a failed check, not in
    // an endless wait.
    for (int i = 0; i < 50 && (decoded(title).empty() || decoded(body).empty()); ++i) {
        WaitFilesIdle(1);
        TextUpdate(200);
    }
    // Brackets and mark-up as written; a tab reads as a space.
    EXPECT_EQ(decoded(title), u"Welcome [to] <b>Kesterun</b>");
    EXPECT_EQ(decoded(body), u"Line one two");
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        EXPECT_EQ(line.find("Invalid string"), std::string::npos) << line;
    FrameDestroy(panel);
    CtlTestTextStop(&text);
}

// Each item is as high as its texts at the width of 310: the title and 20 more, and while
// open the body and 10 more. A press on a title opens or closes its item and the item's
// height follows.
TEST_F(ActMotdPanelTest, ItemsTakeTheHeightOfTheirTextsAndAPressOnATitleTogglesThem) {
    CtlTestTextContext text;
    UiTestTextStart(&text);
    std::u16string longBody;
    for (int i = 0; i < 40; ++i)
        longBody += u"Many words to wrap ";
    WriteFile(ACT_MOTD_FILE_ID, Utf16(u"[A]\nheader=First\ntext=Short\n[B]\nheader=Second\ntext=" + longBody + u"\n"));
    s_script.authTerritory = 0;
    const FrameId panel = Make(ActMotdProc, nullptr, 0, {300, 20}, {400, 700});
    const FrameId list = CtlViewGetPage(FrameGetChild(panel, ACT_MOTD_CHILD_LIST));
    const FrameId first = CtlFrameListGetItemFrameId(list, 0), second = CtlFrameListGetItemFrameId(list, 1);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    for (int i = 0; i < 50 && !(HasText(FrameGetChild(second, 2)) && HasText(FrameGetChild(first, 2))); ++i) {
        WaitFilesIdle(1);
        TextUpdate(200);
    }
    Tick();
    const auto height = OuterHeight;
    const auto measured = MeasuredHeight;
    const FrameId firstTitle = FrameGetChild(first, 1), secondTitle = FrameGetChild(second, 1);
    ASSERT_GT(measured(firstTitle), 0);
    // The first item is open and counts all four parts, while the second is closed and counts just
    // its title and 20. Its long body must not add to the height.
    EXPECT_EQ(height(first), measured(firstTitle) + 20 + measured(FrameGetChild(first, 2)) + 10);
    EXPECT_EQ(height(second), measured(secondTitle) + 20);
    EXPECT_EQ(height(firstTitle), measured(firstTitle));

    // The left button pressed on the second title opens it, its long body wrapped at 310.
    const Coord2f screen = FrameGetScreenSize();
    FrameRect r{};
    FrameGetOuterRect(secondTitle, &r);
    // The mouse record takes positions as parts of the screen size, so the middle of the title is
    // divided by it. The move goes first, so the frame under the pointer is known when the button
    // goes down.
    const EvtMouseRecord at{0, 0, (r.x0 + r.x1) / 2 / screen.x, (r.y0 + r.y1) / 2 / screen.y, 1, 0};
    FrMouseOnMove(EvtMouseRecord{EVT_BUTTON_MOVE, 0, at.x, at.y, 0, 0});
    FrMouseOnButtonDown(at);
    FrMouseOnButtonUp(EvtMouseRecord{0, 0, at.x, at.y, 0, 0});
    Tick();
    const FrameId body = FrameGetChild(second, 2);
    ASSERT_TRUE(FrameIsShown(body));
    // 40 times 19 characters cannot fit on one line of 310. More than three times the short body's
    // height shows that the text was really wrapped and not cut off.
    EXPECT_GT(measured(body), 3 * measured(FrameGetChild(first, 2)));
    EXPECT_EQ(height(second), measured(secondTitle) + 20 + measured(body) + 10);
    EXPECT_EQ(height(body), measured(body));
    uintptr_t checked = 0;
    FrameSendMsg(FrameGetChild(second, 0), CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    FrameDestroy(panel);
    CtlTestTextStop(&text);
}

// A title whose text arrives after the list placed its items (strings from the file layer
// answer after the first ticks on a busy machine) gives its item the height of that text,
// and the next item moves down to stand below it.
TEST_F(ActMotdPanelTest, AnItemTakesTheHeightOfATextThatArrivesAfterTheLayout) {
    CtlTestTextContext text;
    UiTestTextStart(&text);
    WriteFile(ACT_MOTD_FILE_ID, Utf16(u"[A]\nheader=First\ntext=Short\n[B]\nheader=Second\ntext=Short\n"));
    s_script.authTerritory = 0;
    const FrameId panel = Make(ActMotdProc, nullptr, 0, {300, 20}, {400, 700});
    const FrameId list = CtlViewGetPage(FrameGetChild(panel, ACT_MOTD_CHILD_LIST));
    const FrameId first = CtlFrameListGetItemFrameId(list, 0), second = CtlFrameListGetItemFrameId(list, 1);
    ASSERT_NE(second, 0u);
    const FrameId title = FrameGetChild(first, 1), body = FrameGetChild(first, 2);
    for (int i = 0; i < 50 && !(HasText(title) && HasText(body)); ++i) {
        WaitFilesIdle(1);
        TextUpdate(200);
    }
    Tick();
    const float oneLine = MeasuredHeight(title);
    ASSERT_GT(oneLine, 0);
    ASSERT_EQ(OuterHeight(first), oneLine + 20 + MeasuredHeight(body) + 10);

    std::u16string longTitle;
    for (int i = 0; i < 20; ++i)
        longTitle += u"Many words to wrap ";
    // Replacing the text after the layout gives the same situation as a text that arrives late. It
    // must go through ActLoginCodedLiteral, as the frame takes coded text and not plain
    // characters.
    CtlTextMlSetCodedText(title, ActLoginCodedLiteral(longTitle.c_str()).c_str());
    ASSERT_TRUE(HasText(title));
    Tick();
    EXPECT_GT(MeasuredHeight(title), 2 * oneLine);
    EXPECT_EQ(OuterHeight(first), MeasuredHeight(title) + 20 + MeasuredHeight(body) + 10);
    EXPECT_EQ(OuterHeight(title), MeasuredHeight(title));
    FrameRect a{}, b{};
    FrameGetOuterRect(first, &a);
    FrameGetOuterRect(second, &b);
    // As y grows upwards, the top of the second item meets the bottom of the first. An item left
    // at its old place would overlap the grown one.
    EXPECT_EQ(b.y1, a.y0);
    FrameDestroy(panel);
    CtlTestTextStop(&text);
}

// ---- the game edit box and the web page link --------------------------------------------------

TEST(UiCtlEditBox, TheIndicatorImageFollowsTheLanguageAndMode) {
    // In the cases up to mode 0xFFFF the image follows from the language: 7 gives 7 and 4 gives 4.
    // At 0x10000 and above the mode counts too, and 0x20000 gives 6 for UI_IME_LANG_CHT but 17 for
    // UI_IME_LANG_CHS.
    const struct {
        uint32_t lang, mode, image;
    } cases[] = {
        {UI_IME_LANG_CHT, 0x20000, 6}, {UI_IME_LANG_CHS, 0x20000, 17}, {UI_IME_LANG_CHT, 0x10000, 5},
        {UI_IME_LANG_CHS, 0, 0},       {7, 1, 7},                      {4, 0xFFFF, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiCtlEditBoxImeImage(c.lang, c.mode), static_cast<int32_t>(c.image)) << c.lang << " " << c.mode;
    // A high mode under another language has no image: no indicator, and the mode is logged.
    CLogCapture log;
    EXPECT_EQ(UiCtlEditBoxImeImage(7, 0x10000), -1);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Input method language 7: no indicator for mode 0x10000"}));
}

class UiCtlUrlTest : public ActLoginTest {};

TEST_F(UiCtlUrlTest, TheRowGivesTheTextAndThePageOpened) {
    EXPECT_EQ(UiCtlUrlGetInfo(24).textId, UiCtlUrlGetInfo(23).textId);
    EXPECT_EQ(UiCtlUrlGetInfo(25).textId, UiCtlUrlGetInfo(22).textId);
    // Row 26 is the first past the end. Indexes are checked against the table size, and going
    // beyond it is a fatal stop with the failed condition as its text.
    EXPECT_FATAL(UiCtlUrlGetInfo(26), "url < arrsize(s_urlInfo)");
    // The game field puts the edit box on top of the standard edit.
    EXPECT_TRUE(FrameHasClass(Make(UiCtlEditProc, nullptr, 0, {10, 40}, {200, 24}), UiCtlEditBoxProc));
    UrlSetLanguage(0);
    // The row number travels in the pointer itself and no memory stands behind it, so it must not
    // be dereferenced. The link takes 24 as its creation parameter and later 3 through the set
    // message.
    const FrameId link = Make(UiCtlUrlProc, reinterpret_cast<void*>(uintptr_t{24}), 0, {10, 10}, {200, 20});
    CLogCapture log;
    CtlSendMsg84(link);
    EXPECT_EQ(log.Take(LOG_TYPE_DEBUG), (std::vector<std::string>{"No web address is set for url 50"}));
    FrameSendMsg(link, UI_CTL_URL_MSG_SET_URL, reinterpret_cast<void*>(uintptr_t{3}), nullptr);
    CtlSendMsg84(link);
    EXPECT_EQ(log.Take(LOG_TYPE_DEBUG), (std::vector<std::string>{"No web address is set for url 29"}));
}

}  // namespace

}  // namespace ActLoginContentTests_cpp
