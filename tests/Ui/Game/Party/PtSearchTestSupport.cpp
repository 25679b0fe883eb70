/*
 * Drives the party search window for its tests and reads back what it shows. SetUp puts the map,
 * preferences and remembered tab into a known state, Enter seeds the own party through server
 * records, ServeListing adds listings, and Open brings up the dialog that the readers below need.
 * The readers keep no frame handles: they walk from the view to the dialog, its pages, a page's
 * list and then a row on each call, so they stay right when rows move or the window reopens.
 * Values come back through frame messages that fill an out parameter.
 */
#include "PtSearchTest.h"
#include "../../UiTestWords.h"

#include <cstdio>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Mission/Chat/CtFilter.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Party/PtSearch.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/UiOps.h"

namespace {

// Party 5: the player (77) and player 78; the first player added leads (433's second word).
const std::string kPartyLeading = "words 465 5;words 458 5 77 1;words 458 5 78 1;words 466 5;words 433 5 1";
// Player 78 is added first here and so leads, which leaves the player's own character (77) as a
// plain member.
const std::string kPartyFollowing = "words 465 5;words 458 5 78 1;words 458 5 77 1;words 466 5;words 433 5 0";
// The preferences the window changes.
constexpr uint32_t kPrefs[] = {38, 39, 40, 41, 42, 43};

}  // namespace

void PtSearchTest::SetUp() {
    GmUiTest::SetUp();
    // Read before a test can change it, since the region outlives the test and TearDown has to put
    // it back.
    m_region = GcApiGetDistrictRegion();
    // The real store, without the saves (which need an event context).
    m_ops.prefFlag = PrefGetFlag;
    m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
    for (uint32_t pref : kPrefs)
        PrefStoreFlag(pref, 0, false);
    // An outpost of a map whose parties take up to 8.
    SetMap(kMap, 1);
    SetMapWord(kMap, 7, kMaxParty);
    // The context remembers the last tab across windows, so a test that wants another one sets it
    // after this and before Open.
    GmContextGet()->partySearchTab = 0;
}

void PtSearchTest::TearDown() {
    // A test that enters several games destroys each one itself and zeroes the handle, so only a
    // game still open is destroyed here.
    if (m_game)
        FrameDestroy(m_game);
    m_game = 0;
    for (uint32_t pref : kPrefs)
        PrefStoreFlag(pref, 0, false);
    GcApiSetDistrictRegion(m_region);
    CtFilterReset();  // a test's word lists stay loaded for the process otherwise
    GmUiTest::TearDown();
}

// The first number is the category's own answer, the second counts its row frames, hidden ones
// included. With rows 21 and 23 and the filter hiding 23, the result is "1 of 2".
std::string PtSearchTest::Counts(uint32_t category) const {
    uintptr_t shown = 0;
    FrameSendMsg(Category(category), PT_SEARCH_CATEGORY_MSG_GET_SHOWN, nullptr, &shown);
    return std::to_string(shown) + " of " + std::to_string(Rows(category).size());
}

void PtSearchTest::Enter(const std::string& seed, bool leading) {
    EnterGame(kMap, MISSION_MAP_OUTPOST, 0, 0,
              (leading ? kPartyLeading : kPartyFollowing) + (seed.empty() ? "" : ";" + seed));
    // Drops whatever requests entering the game sent, so that the next Sent() holds only what the
    // test caused.
    Sent();
}

std::string PtSearchTest::TextWords(const std::u16string& text, uint32_t words) {
    return UiTestTextWords(text, words);
}

// Size 6 with id 10 and the other defaults gives "476 10 1 0 6 0 1 0", then the texts, then "1 2
// 20 0". The text words are appended without a space before them, so TextWords has to bring its
// own.
void PtSearchTest::ServeListing(const Listing& l) {
    // Id, district, language, size, second count, category, status, description (16 words),
    // leader name (10), professions, level, sort value.
    Serve("words 476 " + std::to_string(l.id) + " " + std::to_string(l.district) + " " + std::to_string(l.language) +
          " " + std::to_string(l.size) + " " + std::to_string(l.second) + " " + std::to_string(l.category) + " " +
          std::to_string(l.status) + TextWords(l.description, 16) + TextWords(l.leader, 10) + " 1 2 20 " +
          std::to_string(l.sortValue));
}

FrameId PtSearchTest::Open() {
    const FrameId dialog = GmViewDialogShow(View(), kDialog, true, nullptr);
    if (dialog)
        FrameSetRect(dialog, Coord2f{20, 20}, Coord2f{600, 440});
    // Lets the window settle at its new size before a test reads rows or rectangles.
    Tick();
    return dialog;
}

void PtSearchTest::Close() {
    GmViewDialogShow(View(), kDialog, false, nullptr);
    Tick();
}

FrameId PtSearchTest::Window() const {
    return View() ? DialogGetFrame(View(), kDialog) : 0;
}

FrameId PtSearchTest::Child(int32_t code) const {
    return Window() ? FrameGetChild(Window(), code) : 0;
}

// Gives 0 while the window is closed, which Category and MemberRow pass on as "not found".
FrameId PtSearchTest::PageFrame(uint32_t list) const {
    uintptr_t frame = 0;
    if (const FrameId pages = Child(PT_SEARCH_CHILD_PAGES))
        FrameSendMsg(pages, CTL_PAGE_MSG_GET_PAGE_FRAME, PtWord(list), &frame);
    return static_cast<FrameId>(frame);
}

uint32_t PtSearchTest::ShownPage() const {
    uintptr_t page = 0;
    FrameSendMsg(Child(PT_SEARCH_CHILD_PAGES), CTL_PAGE_MSG_GET_PAGE, nullptr, &page);
    return static_cast<uint32_t>(page);
}

bool PtSearchTest::PageEnabled(uint32_t list) const {
    uintptr_t enabled = 0;
    FrameSendMsg(Child(PT_SEARCH_CHILD_PAGES), CTL_PAGE_MSG_IS_PAGE_ENABLED, PtWord(list), &enabled);
    return enabled != 0;
}

// The categories sit in a frame list inside a scrolled view, each item keyed by its category code,
// so the lookup does not depend on display order.
FrameId PtSearchTest::Category(uint32_t category) const {
    const FrameId page = PageFrame(PT_SEARCH_LIST_PARTIES);
    const FrameId list = page ? CtlViewGetPage(FrameGetChild(page, PT_SEARCH_LIST_CHILD_CATEGORIES)) : 0;
    return list ? CtlFrameListGetItemFrameId(list, static_cast<int32_t>(category)) : 0;
}

bool PtSearchTest::CategoryShown(uint32_t category) const {
    const FrameId frame = Category(category);
    return frame && FrameIsShown(frame);
}

// Walks the child frames in list order; a row's child code is its search id.
std::vector<uint32_t> PtSearchTest::Rows(uint32_t category, bool shownOnly) const {
    std::vector<uint32_t> rows;
    const FrameId entries = FrameGetChild(Category(category), PT_SEARCH_CATEGORY_CHILD_ENTRIES);
    for (FrameId row = FrameGetRelative(entries, FRAME_RELATION_CHILD_FIRST, 0); row;
         row = FrameGetRelative(entries, FRAME_RELATION_CHILD_NEXT, row))
        if (!shownOnly || FrameIsShown(row))
            rows.push_back(static_cast<uint32_t>(FrameGetChildCode(row)));
    return rows;
}

// Searches every category because a listing can change its category while the window is open.
FrameId PtSearchTest::Row(uint32_t searchId) const {
    for (uint32_t category = 0; category < PARTY_SEARCH_CATEGORIES; ++category)
        if (const FrameId row = CtlFrameListGetItemFrameId(FrameGetChild(Category(category),
                                                                         PT_SEARCH_CATEGORY_CHILD_ENTRIES),
                                                           static_cast<int32_t>(searchId)))
            return row;
    return 0;
}

void PtSearchTest::SelectRow(uint32_t searchId) {
    const FrameId row = Row(searchId);
    // A failed assertion leaves only this helper, not the calling test, which runs on with the old
    // selection.
    ASSERT_TRUE(row);
    CtlSendMsgArg(FrameGetParent(row), CTL_FRAMELIST_MSG_SET_SELECTION, searchId);
}

FrameId PtSearchTest::MemberRow(uint32_t list, uint32_t id) const {
    const FrameId page = PageFrame(list);
    const FrameId rows = page ? CtlViewGetPage(FrameGetChild(page, PT_SEARCH_MEMBERS_CHILD_VIEW)) : 0;
    return rows ? CtlFrameListGetItemFrameId(rows, static_cast<int32_t>(id)) : 0;
}

std::vector<uint32_t> PtSearchTest::MemberRows(uint32_t list) const {
    std::vector<uint32_t> ids;
    const FrameId page = PageFrame(list);
    const FrameId rows = page ? CtlViewGetPage(FrameGetChild(page, PT_SEARCH_MEMBERS_CHILD_VIEW)) : 0;
    for (FrameId row = FrameGetRelative(rows, FRAME_RELATION_CHILD_FIRST, 0); row;
         row = FrameGetRelative(rows, FRAME_RELATION_CHILD_NEXT, row))
        ids.push_back(static_cast<uint32_t>(FrameGetChildCode(row)));
    return ids;
}

void PtSearchTest::SelectMember(uint32_t list, uint32_t id) {
    const FrameId row = MemberRow(list, id);
    ASSERT_TRUE(row);
    CtlSendMsgArg(FrameGetParent(row), CTL_FRAMELIST_MSG_SET_SELECTION, id);
}

// A button that was never created gives "none", apart from "hidden" for one that exists but is not
// shown.
std::string PtSearchTest::State(FrameId button) {
    if (!button)
        return "none";
    if (!FrameIsShown(button))
        return "hidden";
    return FrameIsEnabled(button) ? "enabled" : "disabled";
}

std::vector<std::string> PtSearchTest::Buttons() const {
    // Indexed by child code, so the order must match the codes from accept to vote. "close" only
    // holds its place, as the loop skips it. A selected hero who may be added shows codes 1 and 6:
    // "addHero:enabled", "remove:disabled".
    static const char* const kNames[] = {"accept", "addHero", "addHenchman", "decline", "close",
                                         "ask",    "remove",  "withdraw",    "whisper", "vote"};
    std::vector<std::string> shown;
    for (int32_t code = PT_SEARCH_CHILD_ACCEPT; code <= PT_SEARCH_CHILD_VOTE; ++code)
        if (code != PT_SEARCH_CHILD_CLOSE && FrameIsShown(Child(code)))
            shown.push_back(std::string(kNames[code]) + ":" + State(Child(code)));
    return shown;
}

// Goes straight to the button without looking at its state, so a test can also click a hidden one
// and check that no request follows.
void PtSearchTest::Click(FrameId button) {
    FrameSendMsg(button, CTL_BTN_MSG_CLICK, nullptr, nullptr);
}

std::string PtSearchTest::TextOf(FrameId text) {
    TArray<char16_t> coded;
    if (text)
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
}

// Differs from TextOf in the message, as multi-line mark-up controls answer their own. Both read
// the coded text before decoding, so a size cell reads "[52271|5|8|0]" whatever the language, and
// both give an empty string for a missing frame or no text.
std::string PtSearchTest::MarkupOf(FrameId text) {
    TArray<char16_t> coded;
    if (text)
        FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
    return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
}

uint32_t PtSearchTest::ColorOf(FrameId text) {
    uintptr_t color = 0;
    FrameSendMsg(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
    return static_cast<uint32_t>(color);
}
