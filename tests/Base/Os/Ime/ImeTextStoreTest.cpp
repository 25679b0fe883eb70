/*
 * Drives the input method text store through a fake backend, with the tests playing the text
 * service. Text and selections go in by the edit box calls; the tests then request a lock, and the
 * store calls them back through onLock, where its contents can be read or changed. What the edit
 * box is to be told comes out as records on the input queue. Many tests therefore enable the input
 * method and drain the queue first, so that later counts cover only their own steps.
 */
#include "Base/Os/Ime/ImeTextStore.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Ime/Ime.h"
#include "fakes/FakeIme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ImeTextStoreTest_cpp {

namespace {

constexpr OsWindowHandle kImeTextStoreWindow = 9;

// Owns the event blocks that Records() takes off the queue. They are freed only in TearDown, so a
// test may go on reading the block of a record after later calls to Records().
class ImeTextStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        OsInputReset();
        // The fake is reset before its layout is chosen, and both come before ImeInitialize, which
        // then starts with this layout and backend in place.
        FakeImeReset();
        FakeIme().layout = 0x0411;  // a text service, not a classic input method
        ImeSetBackend(FakeImeBackend(true));
        ImeInitialize();
        ImeAttachWindow(kImeTextStoreWindow);
    }
    void TearDown() override {
        // The shutdown still needs the fake backend, so the backend is taken away only afterwards.
        ImeShutdown(kImeTextStoreWindow);
        ImeSetBackend(nullptr);
        OsInputReset();
        for (void* b : m_blocks)
            MemFree(b);
    }
    // Empties the queue, so a second call returns only what was posted in between. The block
    // pointer of every event is kept for TearDown, whatever the event's type.
    std::vector<OsInputEvent> Records() {
        std::vector<OsInputEvent> out;
        OsInputEvent e;
        while (OsInputGetEvent(&e)) {
            out.push_back(e);
            m_blocks.push_back(e.block);
        }
        return out;
    }
    std::vector<void*> m_blocks;
};

TEST_F(ImeTextStoreTest, StartsInTextServiceModeAndPostsTheOpenState) {
    ASSERT_TRUE(ImeIsTsfMode());
    // Set before ImeEnable, which posts the open state it finds: the 1 here comes back as the
    // record's value.
    FakeIme().openClose = 1;
    ImeEnable();
    EXPECT_EQ(FakeIme().focus, (std::vector<bool>{true}));
    std::vector<OsInputEvent> r = Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, OS_INPUT_IME_STATE);
    EXPECT_EQ(r[0].x, 1);
    EXPECT_EQ(r[0].value, 1u);
    EXPECT_EQ(r[0].flag, IME_LANG_JAPANESE);
}

TEST_F(ImeTextStoreTest, EditBoxRequestsThroughTheInputLayerReachTheStore) {
    ImeEnable();
    Records();
    // The length counts the terminating zero: six letters and 7.
    OsImeSetText(u"abcdef", 7);
    // The ends are given as 5 and then 1 and come back from the store in order, start 1 and end 5.
    OsImeSetSelection(4, 5, 1);
    OsImeSetTextRect(10, 20, 110, 40);
    EXPECT_EQ(std::u16string(CtfStoreText()), u"abcdef");
    // Runs inside CtfStoreRequestLock below. A failing ASSERT in it leaves only the callback, not
    // the test.
    FakeIme().onLock = [](uint32_t) {
        CtfSelection got;
        uint32_t fetched = 0;
        ASSERT_EQ(CtfStoreGetSelection(CTF_DEFAULT_SELECTION, 1, &got, &fetched), CTF_S_OK);
        EXPECT_EQ(got.start, 1);
        EXPECT_EQ(got.end, 5);
    };
    uint32_t hr;
    ASSERT_EQ(CtfStoreRequestLock(CTF_LF_READ, &hr), CTF_S_OK);
}

TEST_F(ImeTextStoreTest, SelectionBeyondTheTextIsClampedAndReported) {
    ImeEnable();
    Records();
    ImeSetText(u"hello", 6);
    FakeIme().onLock = [](uint32_t) {
        // The text has five units, so the end 40 is cut to 5 while the start 2 stands. The call
        // still succeeds.
        CtfSelection sel{2, 40, CTF_AE_END, false};
        EXPECT_EQ(CtfStoreSetSelection(1, &sel), CTF_S_OK);
        CtfSelection got;
        uint32_t fetched;
        EXPECT_EQ(CtfStoreGetSelection(CTF_DEFAULT_SELECTION, 1, &got, &fetched), CTF_S_OK);
        EXPECT_EQ(got.end, 5);
        int32_t end;
        CtfStoreGetEndAcp(&end);
        EXPECT_EQ(end, 5);
    };
    uint32_t hr;
    ASSERT_EQ(CtfStoreRequestLock(CTF_LF_READWRITE, &hr), CTF_S_OK);
    std::vector<OsInputEvent> r = Records();
    // The clamped selection is what gets reported: value holds the start 2, flag the end 5, and x
    // is 5, the end marked as active.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, OS_INPUT_IME_SELECTION);
    EXPECT_EQ(r[0].x, 5);
    EXPECT_EQ(r[0].value, 2u);
    EXPECT_EQ(r[0].flag, 5u);
    // While composing the edit box is not told.
    CtfOnStartComposition();
    // The same callback runs again and sets the same selection, now with a composition open.
    CtfStoreRequestLock(CTF_LF_READWRITE, &hr);
    EXPECT_TRUE(Records().empty());
    // Without a lock the store refuses.
    CtfSelection sel{0, 0, CTF_AE_START, false};
    EXPECT_EQ(CtfStoreSetSelection(1, &sel), CTF_E_NOLOCK);
    // A count other than 1 is refused as an argument even with no lock held, so the count is
    // checked before the lock.
    EXPECT_EQ(CtfStoreSetSelection(2, &sel), CTF_E_INVALIDARG);
}

// The callback runs twice from one outer request: first under the read lock, where it asks for
// more, then under the read-write lock that the store grants once the first callback has returned.
TEST_F(ImeTextStoreTest, ReadWriteRequestDuringReadLockIsGrantedAfterIt) {
    ImeSetText(u"abc", 4);
    uint32_t inner = 0;
    FakeIme().onLock = [&inner](uint32_t flags) {
        if (flags == CTF_LF_READ) {
            EXPECT_EQ(CtfStoreRequestLock(CTF_LF_READWRITE, &inner), CTF_S_OK);
            uint32_t sync;
            // A synchronous request cannot wait for the held lock to end, so it is refused where
            // the plain one above was queued.
            CtfStoreRequestLock(CTF_LF_READWRITE | CTF_LF_SYNC, &sync);
            EXPECT_EQ(sync, CTF_E_SYNCHRONOUS);
            return;
        }
        CtfSelection sel{1, 2, CTF_AE_END, false};
        CtfStoreSetSelection(1, &sel);
        int32_t s, e;
        CtfTextChange change;
        EXPECT_EQ(CtfStoreInsertTextAtSelection(0, u"XY", 2, &s, &e, &change), CTF_S_OK);
        // Units 1 to 2 of "abc", the "b", give way to "XY": the old end is 2, the new end 3 and
        // the text "aXYc".
        EXPECT_EQ(change.oldEnd, 2);
        EXPECT_EQ(change.newEnd, 3);
        // The inserted "XY" is left selected, so "Z" replaces it and the text becomes "aZc".
        CtfStoreInsertTextAtSelection(0, u"Z", 1, &s, &e, &change);
    };
    uint32_t hr;
    ASSERT_EQ(CtfStoreRequestLock(CTF_LF_READ, &hr), CTF_S_OK);
    EXPECT_EQ(inner, CTF_S_ASYNC);
    EXPECT_EQ(FakeIme().grants, (std::vector<uint32_t>{CTF_LF_READ, CTF_LF_READWRITE}));
    // Two insertions under one lock lead to a single layout notice.
    EXPECT_EQ(FakeIme().layoutChanges, 1);
    EXPECT_EQ(std::u16string(CtfStoreText()), u"aZc");
    EXPECT_FALSE(CtfStoreIsLocked());
}

TEST_F(ImeTextStoreTest, GetTextRangesAndPositions) {
    ImeSetText(u"abcdef", 7);
    FakeIme().onLock = [](uint32_t) {
        char16_t buffer[8];
        uint32_t n;
        int32_t next;
        // An end of -1 stands for the end of the text, and a size of 0 sets no limit: units 2 to 6
        // all come back.
        EXPECT_EQ(CtfStoreGetText(2, -1, buffer, 0, &n, &next), CTF_S_OK);
        EXPECT_EQ(std::u16string(buffer, n), u"cdef");
        EXPECT_EQ(next, 6);
        // The range 1 to 5 holds "bcde", but the size 2 stops the copy after "bc".
        EXPECT_EQ(CtfStoreGetText(1, 5, buffer, 2, &n, &next), CTF_S_OK);
        EXPECT_EQ(std::u16string(buffer, n), u"bc");
        // Position 6 is the end of the text and gives an empty result; 7 lies past it and is an
        // error.
        EXPECT_EQ(CtfStoreGetText(6, -1, buffer, 0, &n, &next), CTF_S_OK);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(CtfStoreGetText(7, -1, buffer, 0, &n, &next), CTF_E_INVALIDPOS);
    };
    uint32_t hr;
    CtfStoreRequestLock(CTF_LF_READ, &hr);
    uint32_t n;
    int32_t next;
    EXPECT_EQ(CtfStoreGetText(0, -1, nullptr, 0, &n, &next), CTF_E_NOLOCK);
}

TEST_F(ImeTextStoreTest, CandidatesRepageToNineOrTenAndNeverShowFewerThanNine) {
    ImeEnable();
    Records();
    // False means that the service is not to draw its own list; the candidates go out as records
    // instead.
    EXPECT_FALSE(CtfBeginCandidates(false));
    struct Case {
        std::vector<uint32_t> starts;
        uint32_t count;
        std::vector<uint32_t> repaged;
    } cases[] = {
        {{0, 8, 16}, 20, {0, 9, 18}},
        {{0, 12}, 20, {0, 10}},
    };
    // Twenty candidates in pages of 8 are repaged to 9, and pages of 12 to 10. Page 1 then starts
    // at 9 or 10, which is also the page size because page 0 starts at 0. Candidate 10 lies on
    // page 1 either way.
    for (const Case& c : cases) {
        FakeIme().tsCandidates.assign(c.count, u"w");
        FakeIme().pageStarts = c.starts;
        FakeIme().currentPage = 1;
        FakeIme().tsSelection = 10;
        CtfUpdateCandidates(true);
        EXPECT_EQ(FakeIme().pageStarts, c.repaged);
        std::vector<OsInputEvent> r = Records();
        ASSERT_EQ(r.size(), 1u);
        auto* b = static_cast<const ImeCandidateBlock*>(r[0].block);
        EXPECT_EQ(b->first, c.repaged[1]);
        EXPECT_EQ(b->pageSize, c.repaged[1]);
        EXPECT_EQ(b->stringCount, c.repaged[1]);
        EXPECT_EQ(b->selection, 10);
        EXPECT_EQ(b->vertical, 1u);
    }
    // A short last page still reports a page size of 9.
    FakeIme().pageStarts = {0, 9, 18};
    // Page 2 starts at 18 of 20 candidates, so two strings are left on it.
    FakeIme().currentPage = 2;
    CtfUpdateCandidates(false);
    std::vector<OsInputEvent> r = Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, OS_INPUT_IME_CANDIDATES_CHANGE);
    auto* b = static_cast<const ImeCandidateBlock*>(r[0].block);
    EXPECT_EQ(b->stringCount, 2u);
    EXPECT_EQ(b->pageSize, 9u);
    CtfEndCandidates();
    r = Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, OS_INPUT_IME_CANDIDATES_CLOSE);
}

TEST_F(ImeTextStoreTest, SystemUiLeavesWindowsToTheService) {
    ImeEnable();
    Records();
    ImeSetEnabled(false);  // the services draw their own windows
    // Switching over ends the running composition.
    EXPECT_EQ(FakeIme().terminations, 1);
    EXPECT_TRUE(CtfBeginCandidates(false));
    FakeIme().tsCandidates.assign(5, u"w");
    FakeIme().pageStarts = {0};
    CtfUpdateCandidates(false);
    EXPECT_TRUE(CtfBeginReading());
    // A moved-in string: gcc 12 at -O2 takes the literal's assignment here for an
    // overlapping copy (-Wrestrict, a false positive in the standard header).
    FakeIme().reading = std::u16string(u"r");
    CtfUpdateReading();
    CtfEndReading();
    CtfEndCandidates();
    EXPECT_TRUE(Records().empty());
}

// The argument tells which compartment changed: false the general one, true the Korean one. With a
// Korean layout the first is ignored, and the value posted comes from koreanOpen, 0, although
// openClose is 1.
TEST_F(ImeTextStoreTest, KoreanOpenStateFollowsItsOwnCompartment) {
    ImeEnable();
    Records();
    FakeIme().language = 0x0412;
    FakeIme().openClose = 1;
    FakeIme().koreanOpen = 0;
    CtfOnCompartmentChange(false);
    EXPECT_TRUE(Records().empty());
    CtfOnCompartmentChange(true);
    std::vector<OsInputEvent> r = Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value, 0u);
    EXPECT_EQ(r[0].flag, IME_LANG_KOREAN);
    FakeIme().koreanOk = false;  // a failed read counts as closed
    FakeIme().koreanOpen = 1;
    CtfOnCompartmentChange(true);
    r = Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value, 0u);
}

TEST_F(ImeTextStoreTest, CompositionRecordCarriesAttributeRuns) {
    ImeEnable();
    Records();
    ImeSetText(u"ab", 3);
    FakeIme().onLock = [](uint32_t) {
        CtfSelection sel{1, 1, CTF_AE_END, false};
        CtfStoreSetSelection(1, &sel);
        CtfOnStartComposition();
        int32_t s, e;
        CtfTextChange change;
        // Inserted at the caret between "a" and "b", the text becomes "axyzb" and the new letters
        // take units 1 to 4.
        CtfStoreInsertTextAtSelection(0, u"xyz", 3, &s, &e, &change);
        CtfOnUpdateComposition(1, 1, 1, 4);
        // The second range has no value and extends the first, giving one run from 1 to 4. The
        // third starts at 4, where the composition ends, and is dropped.
        CtfAttrRange ranges[] = {{1, 3, 1}, {3, 4, -1}, {4, 9, 2}};
        CtfOnEndEdit(ranges, 3);
    };
    uint32_t hr;
    CtfStoreRequestLock(CTF_LF_READWRITE, &hr);
    std::vector<OsInputEvent> r = Records();
    ASSERT_EQ(r.size(), 2u);  // the caret placed before composing, then the composition
    EXPECT_EQ(r[0].type, OS_INPUT_IME_SELECTION);
    ASSERT_EQ(r[1].type, OS_INPUT_IME_COMPOSITION);
    auto* b = static_cast<const ImeCompositionBlock*>(r[1].block);
    EXPECT_EQ(std::u16string(ImeCompositionText(b)), u"axyzb");
    EXPECT_EQ(b->composing, 1u);
    EXPECT_EQ(b->rangeStart, 1u);
    EXPECT_EQ(b->rangeEnd, 4u);
    ASSERT_EQ(b->attrCount, 1u);  // the range without a value keeps the previous attribute
    EXPECT_EQ(ImeCompositionAttrs(b)[0].start, 1u);
    EXPECT_EQ(ImeCompositionAttrs(b)[0].end, 4u);
    EXPECT_EQ(ImeCompositionAttrs(b)[0].attr, 1u);
}

TEST_F(ImeTextStoreTest, NothingIsPostedAfterShutdown) {
    ImeEnable();
    Records();
    // A list is left open with candidates in it, so there would be something to post if the
    // shutdown did not stop it.
    CtfBeginCandidates(false);
    FakeIme().tsCandidates.assign(3, u"w");
    FakeIme().pageStarts = {0};
    ImeShutdown(kImeTextStoreWindow);
    EXPECT_EQ(FakeIme().shutdowns, 1);
    CtfUpdateCandidates(false);
    CtfEndCandidates();
    CtfUpdateReading();
    CtfEndReading();
    CtfOnEndEdit(nullptr, 0);
    CtfOnCompartmentChange(false);
    EXPECT_TRUE(Records().empty());
    ImeInitialize();  // the fixture's tear-down shuts down again
}

}  // namespace

}  // namespace ImeTextStoreTest_cpp
