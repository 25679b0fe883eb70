/*
 * Exercises the input-method layer through a fake backend: a test sets the fake's composition,
 * candidates or state, queues a window message and inspects the input record that comes out. Start
 * resets the queue and the fake, installs the backend, then initializes the layer and attaches the
 * window; teardown undoes this. Records can carry heap blocks, which the fixture collects as they
 * are taken and frees in its destructor, so a test may go on reading a block after taking later
 * records. Tests that loop over cases run the start and shutdown again for each case.
 */
#include "Base/Os/Ime/Ime.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Support/Fatal.h"
#include "fakes/FakeIme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ImeTest_cpp {

namespace {

constexpr OsWindowHandle kWindow = 7;
// The low 16 bits of a layout name the language and the bits above them the device: 0xE0060404,
// used further down, is language 0x0404 with device 6.
constexpr uint32_t kJapanese = 0xE0010411;
constexpr uint32_t kKorean = 0xE0010412;

class ImeTest : public ::testing::Test {
protected:
    void Start(uint32_t layout, bool textService = false) {
        OsInputReset();
        FakeImeReset();
        FakeIme().layout = layout;
        ImeSetBackend(FakeImeBackend(textService));
        ImeInitialize();
        ImeAttachWindow(kWindow);
    }
    void TearDown() override {
        // Tests that loop over cases have already shut the window down by now, so shutdown has to
        // accept a second call.
        ImeShutdown(kWindow);
        ImeSetBackend(nullptr);
        OsInputReset();
    }
    // Queues a message and takes the one record it gives (the block is kept for the test).
    OsInputEvent Send(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* filtered = nullptr) {
        intptr_t r = OsInputQueueMessage(kWindow, message, wParam, lParam);
        if (filtered)
            *filtered = r;
        return Take();
    }
    // Returns type UINT32_MAX when the queue is empty, which lets a test assert that a message
    // gave no record. Taking a record also takes over its block, so the block is stored for the
    // destructor to free.
    OsInputEvent Take() {
        OsInputEvent e{};
        if (!OsInputGetEvent(&e))
            e.type = UINT32_MAX;
        m_blocks.push_back(e.block);
        return e;
    }
    // GoogleTest destroys the fixture after TearDown, so the blocks are freed only once the layer
    // has been shut down.
    ~ImeTest() override {
        for (void* b : m_blocks)
            MemFree(b);
    }
    std::vector<void*> m_blocks;
};

std::u16string BlockText(const OsInputEvent& e) {
    return ImeCompositionText(static_cast<const ImeCompositionBlock*>(e.block));
}

std::vector<std::u16string> Candidates(const ImeCandidateBlock* b) {
    std::vector<std::u16string> out;
    const char16_t* p = b->strings;
    for (uint32_t i = 0; i < b->stringCount; ++i) {
        out.emplace_back(p);
        // Strings lie back to back, each with its terminator, so "cc" moves the pointer on by
        // three units. The loop runs to stringCount, the strings in the block, and not to count,
        // which covers the whole list.
        p += out.back().size() + 1;
    }
    return out;
}

TEST_F(ImeTest, CompositionAndResultReplaceOnlyTheCompositionRange) {
    Start(kJapanese);
    // The length counts the terminator: four characters make 5.
    ImeSetText(u"abcd", 5);
    ImeSetSelection(2, 2, 2);
    FakeIme().comp = u"kana";
    FakeIme().cursor = 3;
    intptr_t filtered;
    OsInputEvent e = Send(OS_MSG_IME_COMPOSITION, 0, IME_GCS_COMPSTR | IME_GCS_CURSORPOS, &filtered);
    EXPECT_EQ(filtered, 1);
    ASSERT_EQ(e.type, OS_INPUT_IME_COMPOSITION);
    auto* b = static_cast<const ImeCompositionBlock*>(e.block);
    // The composition goes in at position 2 and is four characters long, so it covers 2 to 6. The
    // fake's cursor 3 is relative to the composition and becomes 2 + 3 = 5. Eight characters plus
    // the terminator, two bytes each, give 18.
    EXPECT_EQ(BlockText(e), u"abkanacd");
    EXPECT_EQ(b->rangeStart, 2u);
    EXPECT_EQ(b->rangeEnd, 6u);
    EXPECT_EQ(b->cursor, 5u);
    EXPECT_EQ(b->composing, 1u);
    EXPECT_EQ(b->interim, 0u);
    EXPECT_EQ(b->textBytes, 18u);

    FakeIme().result = u"K";
    e = Send(OS_MSG_IME_COMPOSITION, 0, IME_GCS_RESULTSTR);
    b = static_cast<const ImeCompositionBlock*>(e.block);
    // The result takes the place of "kana", not of the text around it, and the range collapses to
    // the point just after it: 2 + 1 = 3.
    EXPECT_EQ(BlockText(e), u"abKcd");
    EXPECT_EQ(b->rangeStart, 3u);
    EXPECT_EQ(b->rangeEnd, 3u);
    EXPECT_EQ(b->composing, 0u);
}

TEST_F(ImeTest, EndingWithoutResultKeepsTextAndClearsComposition) {
    Start(kJapanese);
    ImeSetText(u"xy", 3);
    ImeSetSelection(1, 1, 1);
    FakeIme().comp = u"ab";
    FakeIme().attrs = {1, 1};
    FakeIme().clauses = {0, 2};
    Send(OS_MSG_IME_COMPOSITION, 0, IME_GCS_COMPSTR);
    // No result string came before the end, so "ab" stays as ordinary text while its attributes
    // are dropped and the range closes up.
    OsInputEvent e = Send(OS_MSG_IME_ENDCOMPOSITION, 0, 0);
    ASSERT_EQ(e.type, OS_INPUT_IME_COMPOSITION);
    auto* b = static_cast<const ImeCompositionBlock*>(e.block);
    EXPECT_EQ(BlockText(e), u"xaby");
    EXPECT_EQ(b->composing, 0u);
    EXPECT_EQ(b->attrCount, 0u);
    EXPECT_EQ(b->attrBytes, 0u);
    EXPECT_EQ(b->rangeStart, b->rangeEnd);
}

TEST_F(ImeTest, ClauseAttributesLandInAbsolutePositions) {
    struct Case {
        std::vector<uint32_t> clauses;
        std::vector<uint8_t> attrs;
        std::vector<ImeAttrEntry> expected;
    } cases[] = {
        {{0, 2, 5}, {1, 1, 9, 9, 9}, {{3, 5, 1}, {5, 8, 6}}},
        {{0, 2}, {3, 3, 0, 0, 0}, {{3, 5, 3}, {5, 8, 0}}},
    };
    // Clause boundaries are relative to the composition, which starts at 3, so 0, 2, 5 become the
    // ranges 3 to 5 and 5 to 8. An attribute of 9 is reported as 6. In the second case the clauses
    // end at 2 although there are five characters, and the rest gets an entry of its own.
    for (const Case& c : cases) {
        Start(kJapanese);
        ImeSetText(u"abcd", 5);
        ImeSetSelection(3, 3, 3);
        FakeIme().comp = u"12345";
        FakeIme().clauses = c.clauses;
        FakeIme().attrs = c.attrs;
        OsInputEvent e = Send(OS_MSG_IME_COMPOSITION, 0, IME_GCS_COMPSTR | IME_GCS_COMPATTR | IME_GCS_COMPCLAUSE);
        auto* b = static_cast<const ImeCompositionBlock*>(e.block);
        ASSERT_EQ(b->attrCount, c.expected.size());
        EXPECT_EQ(b->attrBytes, c.expected.size() * 12);
        const ImeAttrEntry* a = ImeCompositionAttrs(b);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(a[i].start, c.expected[i].start);
            EXPECT_EQ(a[i].end, c.expected[i].end);
            EXPECT_EQ(a[i].attr, c.expected[i].attr);
        }
        ImeShutdown(kWindow);
    }
}

TEST_F(ImeTest, CandidatePagesFollowTheLanguage) {
    struct Case {
        uint32_t layout;
        uint32_t first;
        int32_t selection;
        uint32_t vertical;
    } cases[] = {{kJapanese, 10, 13, 1}, {kKorean, 0, -1, 0}};
    for (const Case& c : cases) {
        Start(c.layout);
        FakeIme().hasCandidates = true;
        for (int i = 0; i < 25; ++i)
            FakeIme().candidates.push_back(u" c " + std::u16string(1, static_cast<char16_t>('A' + i)));
        FakeIme().pageSize = 10;
        FakeIme().pageStart = 0;
        FakeIme().selection = 13;
        intptr_t filtered;
        OsInputEvent e = Send(OS_MSG_IME_NOTIFY, IME_IMN_OPENCANDIDATE, 1, &filtered);
        EXPECT_EQ(filtered, 1);
        ASSERT_EQ(e.type, OS_INPUT_IME_CANDIDATES_OPEN);
        auto* b = static_cast<const ImeCandidateBlock*>(e.block);
        EXPECT_EQ(b->count, 25u);
        // For Japanese the page is the one holding the selection: entry 13 with ten per page
        // starts at 10, and the selection stays an index into the whole list. For Korean the page
        // starts at 0 and no selection is reported.
        EXPECT_EQ(b->first, c.first);
        EXPECT_EQ(b->pageSize, 10u);
        EXPECT_EQ(b->selection, c.selection);
        EXPECT_EQ(b->vertical, c.vertical);
        std::vector<std::u16string> strings = Candidates(b);
        ASSERT_EQ(strings.size(), 10u);
        // The blanks in the fake's " c A" are gone from the block. Each string is then two
        // characters and a terminator, so ten of them take 10 * 3 * 2 = 60 bytes.
        EXPECT_EQ(strings[0], u"c" + std::u16string(1, static_cast<char16_t>('A' + c.first)));
        EXPECT_EQ(b->stringBytes, 10u * 3 * 2);
        EXPECT_EQ(Send(OS_MSG_IME_NOTIFY, IME_IMN_CLOSECANDIDATE, 1).type, OS_INPUT_IME_CANDIDATES_CLOSE);
        ImeShutdown(kWindow);
    }
}

TEST_F(ImeTest, SimplifiedChineseCutsPagesByTextLength) {
    Start(0xE0040804);  // device number 4
    FakeIme().hasCandidates = true;
    FakeIme().candidates = {u"aaaa", u"bbbb", u"cc", u"dddd", u"ee", u"f"};
    FakeIme().selection = 4;
    FakeIme().pageSize = 10;
    OsInputEvent e = Send(OS_MSG_IME_NOTIFY, IME_IMN_CHANGECANDIDATE, 1);
    ASSERT_EQ(e.type, OS_INPUT_IME_CANDIDATES_CHANGE);
    auto* b = static_cast<const ImeCandidateBlock*>(e.block);
    // 4+4=8, +2 passes 9 before the selection: the page restarts at 2; 2+4=6, +2=8, +1=9.
    EXPECT_EQ(b->first, 2u);
    EXPECT_EQ(Candidates(b), (std::vector<std::u16string>{u"cc", u"dddd", u"ee", u"f"}));
    // Entry 4 is on this page, yet the record gives -1, as it does for Korean.
    EXPECT_EQ(b->selection, -1);
}

TEST_F(ImeTest, StateRecordsReportOpenNativeInputOnly) {
    struct Case {
        uint32_t layout;
        uint32_t open, conversion;
        uint32_t w3, lang;
    } cases[] = {
        {kKorean, 1, 0, 0, IME_LANG_KOREAN},
        {kKorean, 1, IME_CMODE_NATIVE, 1, IME_LANG_KOREAN},
        {0xE0060404, 1, IME_CMODE_NATIVE, 1 + (6u << 16), IME_LANG_CHT},
        {kJapanese, 1, 0, 1, IME_LANG_JAPANESE},
        {kJapanese, 0, 0, 0, IME_LANG_JAPANESE},
    };
    // Korean counts as active only when open with the native flag set, while for Japanese being
    // open is enough. Traditional Chinese also puts the device number in the upper half: device 6
    // gives 1 + (6 << 16) = 0x60001.
    for (const Case& c : cases) {
        Start(c.layout);
        FakeIme().open = c.open;
        FakeIme().conversion = c.conversion;
        OsInputEvent e = Send(OS_MSG_IME_SETCONTEXT, 1, 0);
        ASSERT_EQ(e.type, OS_INPUT_IME_STATE);
        EXPECT_EQ(e.value, c.w3);
        EXPECT_EQ(e.flag, c.lang);
        ImeShutdown(kWindow);
    }
    // A language change reports the new language.
    Start(kJapanese);
    FakeIme().open = 1;
    FakeIme().conversion = IME_CMODE_NATIVE;
    // The fake's layout is left at Japanese, so the Korean expected below has to come from the
    // message's lParam.
    OsInputEvent e = Send(OS_MSG_INPUTLANGCHANGE, 0, static_cast<intptr_t>(kKorean));
    EXPECT_EQ(e.flag, IME_LANG_KOREAN);
    EXPECT_EQ(ImeGetCurrentLanguage(), IME_LANG_KOREAN);
}

TEST_F(ImeTest, NullBackendIsTheDefaultAndSaysClosed) {
    OsInputReset();
    ImeSetBackend(nullptr);
    EXPECT_EQ(ImeGetBackend(), ImeNullBackend());
    ImeInitialize();
    ImeAttachWindow(kWindow);
    OsInputEvent e = Send(OS_MSG_IME_SETCONTEXT, 1, 0);
    EXPECT_EQ(e.type, OS_INPUT_IME_STATE);
    EXPECT_EQ(e.value, 0u);
    EXPECT_EQ(e.flag, IME_LANG_NONE);
    // With the null backend there is no candidate list to read, so the queue stays empty and Take
    // gives its marker.
    EXPECT_EQ(Send(OS_MSG_IME_NOTIFY, IME_IMN_OPENCANDIDATE, 1).type, UINT32_MAX);
    EXPECT_FALSE(ImeIsTsfMode());
}

TEST_F(ImeTest, DropsTheNineteenCombinationsOnlyForProcessedKeys) {
    Start(kJapanese);
    struct Case {
        bool ctrl, shift;
        uint32_t vk;
    } dropped[] = {
        {true, false, 0x08}, {true, false, '8'},  {true, false, 'Y'},   {true, false, ' '},   {true, false, 0x2E},
        {false, false, 0x5D}, {false, false, 0x71}, {false, false, 0x72}, {false, false, 0x73}, {false, false, 0x74},
        {false, true, 0x75}, {true, false, 0x76}, {false, true, 0x76}, {false, true, 0x77}, {true, false, 0x78},
        {true, false, 0x79}, {true, true, 0x79},  {true, false, 0x7A}, {true, false, 0x7B},
    };
    // A processed key does not say in wParam which key it was, so the fake supplies the real one
    // through virtualKey. The set of held keys gives Ctrl (0x11) and Shift (0x10).
    auto check = [](bool ctrl, bool shift, uint32_t vk, uint32_t wParam) {
        FakeIme().keysDown.clear();
        if (ctrl)
            FakeIme().keysDown.insert(0x11);
        if (shift)
            FakeIme().keysDown.insert(0x10);
        FakeIme().virtualKey = vk;
        return ImeIsDroppedKey(OsInputMsg{kWindow, OS_MSG_KEYDOWN, wParam, 0, nullptr});
    };
    // Each row is tried three ways: as a processed key, as a plain key, and with Ctrl flipped. A
    // new row whose Ctrl-flipped twin is also in the table would therefore fail the last check.
    for (const Case& c : dropped) {
        EXPECT_TRUE(check(c.ctrl, c.shift, c.vk, OS_VK_PROCESSKEY)) << c.vk;
        EXPECT_FALSE(check(c.ctrl, c.shift, c.vk, c.vk)) << c.vk;
        EXPECT_FALSE(check(!c.ctrl, c.shift, c.vk, OS_VK_PROCESSKEY)) << c.vk;
    }
    EXPECT_FALSE(check(false, true, 0x79, OS_VK_PROCESSKEY));  // Shift+F10
}

TEST_F(ImeTest, SwallowsContextAndStatusOnlyForPopups) {
    for (bool popup : {false, true}) {
        Start(kJapanese);
        FakeIme().popup = popup;
        for (uint32_t imn : {IME_IMN_OPENSTATUSWINDOW, IME_IMN_SETOPENSTATUS}) {
            // A result of 1 means the message was swallowed. The messages are the same in both
            // rounds, so only the popup flag can change the outcome.
            EXPECT_EQ(OsInputQueueMessage(kWindow, OS_MSG_IME_NOTIFY, imn, 0), popup ? 1 : 0);
        }
        EXPECT_EQ(OsInputQueueMessage(kWindow, OS_MSG_IME_SETCONTEXT, 0, 0), popup ? 1 : 0);
        OsInputReset();
        ImeShutdown(kWindow);
    }
}

TEST_F(ImeTest, EditBoxRequestsThroughTheInputLayerReachTheComposition) {
    Start(kJapanese);
    OsImeSetText(u"wxyz", 5);
    OsImeSetSelection(1, 1, 3);
    OsImeSetTextRect(1, 2, 3, 4);  // nothing to keep for a classic input method
    FakeIme().comp = u"Q";
    OsInputEvent e = Send(OS_MSG_IME_COMPOSITION, 0, IME_GCS_COMPSTR);
    ASSERT_EQ(e.type, OS_INPUT_IME_COMPOSITION);
    auto* b = static_cast<const ImeCompositionBlock*>(e.block);
    // The selection from 1 to 3 covers "xy", which "Q" replaces; the new range is one character
    // long, 1 to 2.
    EXPECT_EQ(BlockText(e), u"wQz");
    EXPECT_EQ(b->rangeStart, 1u);
    EXPECT_EQ(b->rangeEnd, 2u);
}

TEST_F(ImeTest, DeviceCommandsReachTheInputMethod) {
    Start(kJapanese);
    ImeDeviceCommand(1, 0, 0);
    ImeDeviceCommand(0, 0, 0);
    ImeDeviceCommand(2, 1, 0);
    ImeDeviceCommand(3, 1, 4);
    ImeDeviceCommand(4, 1, 5);
    ImeDeviceCommand(5, 0, 0);
    ImeDeviceCommand(6, 0, 0);
    EXPECT_EQ(FakeIme().associations, (std::vector<bool>{true, false}));
    // Five commands, 2 to 6, lead to six notifications, because command 4 both selects entry 5 and
    // makes it the start of the page.
    std::vector<std::array<uint32_t, 3>> expected = {
        {IME_NI_CLOSECANDIDATE, 1, 0},      {IME_NI_SELECTCANDIDATESTR, 1, 4},
        {IME_NI_SELECTCANDIDATESTR, 1, 5},  {IME_NI_SETCANDIDATE_PAGESTART, 1, 5},
        {IME_NI_COMPOSITIONSTR, IME_CPS_CANCEL, 0}, {IME_NI_COMPOSITIONSTR, IME_CPS_COMPLETE, 0},
    };
    EXPECT_EQ(FakeIme().notifies, expected);
    EXPECT_FATAL(ImeDeviceCommand(7, 0, 0), "No valid case for switch variable 'command'");
}

TEST_F(ImeTest, TraditionalChineseCompositionIsShownAsReading) {
    Start(0xE0010404);
    FakeIme().comp = u"ab";
    OsInputEvent e = Send(OS_MSG_IME_COMPOSITION, 0, IME_GCS_COMPSTR);
    // The same message gives a composition record for Japanese; here the text comes out as reading
    // cells, one 32-bit cell per character, so two characters take 8 bytes.
    ASSERT_EQ(e.type, OS_INPUT_IME_READING);
    auto* r = static_cast<const ImeReadingBlock*>(e.block);
    EXPECT_EQ(r->horizontal, 1u);
    EXPECT_EQ(r->count, 2u);
    EXPECT_EQ(r->errorIndex, -1);
    EXPECT_EQ(r->cellBytes, 8u);
    EXPECT_EQ(ImeReadingCells(r)[1], static_cast<uint32_t>(u'b'));
}

TEST_F(ImeTest, UnreadBlocksAreFreedWithTheirRecords) {
    Start(kJapanese);
    FakeIme().comp = u"a";
    // Queued directly and not through Send, which would take the record and make the fixture owner
    // of its block. Here the queue keeps both records and must free their blocks itself.
    OsInputQueueMessage(kWindow, OS_MSG_IME_COMPOSITION, 0, IME_GCS_COMPSTR);
    FakeIme().hasCandidates = true;
    FakeIme().candidates = {u"x"};
    FakeIme().pageSize = 1;
    OsInputQueueMessage(kWindow, OS_MSG_IME_NOTIFY, IME_IMN_OPENCANDIDATE, 1);
    // Two compactions drop what nobody read; the leak checker sees no block left.
    OsInputCompactQueue(kWindow);
    OsInputCompactQueue(kWindow);
    OsInputCompactQueue(kWindow);
    EXPECT_EQ(OsInputQueueCount(), 0u);
}

}  // namespace

}  // namespace ImeTest_cpp
