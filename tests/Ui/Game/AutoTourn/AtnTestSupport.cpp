/*
 * Feeds the tournament tables by having the test server send records written as text steps, opens
 * the window through the view's dialog table, and reads the result back from the frames. Control
 * goes from the Serve helpers to the mission client and on to the window; the readers then walk
 * its children, whose codes carry tournament ids and group numbers. They look the window up afresh
 * on each call, so they need it open but keep no frame between calls. The clock and the
 * preferences are shared by the whole process, so both are set before a test and put back after
 * it.
 */
#include "AtnTest.h"

#include "../../UiTestWords.h"

#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Text/TextApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Pref/PrApi.h"
#include "Support/Journal.h"
#include "Ui/Game/GmViewDialog.h"

namespace {

// Finds the window's row by its form name, so a change in the table's order does no harm. The loop
// has no other end: the table must contain the form.
uint32_t AtnTestDialog() {
    for (uint32_t i = 0;; ++i)
        if (std::u16string_view(GmViewDialogRow(i).form) == u"AutoTourn")
            return i;
}

// The number comes with its own leading space, which is why the steps below join words without
// adding one.
std::string AtnTestN(uint32_t v) {
    std::string out;
    JournalWord(&out, v);
    return out;
}

}  // namespace

void AtnWindowTest::SetUp() {
    GmUiTest::SetUp();
    LoadForms();
    SetMap(kAtnMap, 2);
    // The mission client paces its requests by the tick clock: the test's own.
    TimeSetRealTime(133170048000000000ull, 1000);
    TimeUseContextClock();
    EnterGame(kAtnMap);
    // The real store of preferences, without the saves (which need an event context).
    m_ops.prefValue = PrefGetValue;
    m_ops.prefSetValue = [](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); };
    m_ops.prefFlag = PrefGetFlag;
    m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
    // The preference store outlives a test, so the sort order and both collapsed groups start from
    // a known state.
    PrefStoreValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, 0, false);
    PrefStoreFlag(PREF_FLAG_AUTO_TOURN_COLLAPSE_1, 0, false);
    PrefStoreFlag(PREF_FLAG_AUTO_TOURN_COLLAPSE_2, 0, false);
    AtnContextReset();
}

void AtnWindowTest::TearDown() {
    if (m_game)
        FrameDestroy(m_game);
    // Cleared so that nothing later in the teardown uses the destroyed frame.
    m_game = 0;
    PrefStoreValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, 0, false);
    PrefStoreFlag(PREF_FLAG_AUTO_TOURN_COLLAPSE_1, 0, false);
    PrefStoreFlag(PREF_FLAG_AUTO_TOURN_COLLAPSE_2, 0, false);
    GmUiTest::TearDown();
    // Last, so that the teardown above still runs on the test's clock.
    TimeUseSystemClock();
}

// One script holds the whole batch: 366 opens it, a 368 follows for each tournament, a 372 for
// each registration, and 367 closes it. An empty list still sends the opening and the close. The
// name is text 35200 plus the id, so tournament 3 is called by text 35203.
void AtnWindowTest::ServeTourns(const std::vector<AtnTestTourn>& tourns,
                                const std::vector<std::pair<uint32_t, uint32_t>>& registrations) {
    std::string steps = "words 366;";
    for (const AtnTestTourn& t : tourns) {
        // Fields: id, kind, name, description, elapsed, second and third time, duration,
        // period, stage count, number, current stage, number, instance count, extra number,
        // ticket count, two more, a word, the ticket type, two more, the state.
        steps += "words 368" + AtnTestN(t.id) + AtnTestN(t.kind) + AtnTestN(35200 + t.id) + AtnTestN(t.description) +
                 AtnTestN(t.elapsed) + " 0 0 3600" + AtnTestN(t.period) + AtnTestN(t.stages) + " 4" +
                 AtnTestN(t.stage) + " 6" + AtnTestN(t.instances) + " 0 2 0 0 0 1 0 0 1;";
    }
    for (const auto& [id, instance] : registrations)
        steps += "words 372" + AtnTestN(id) + AtnTestN(instance) + " 1" + UiTestTextWords(u"Own", 32) + ";";
    Serve(steps + "words 367");
}

// The 375 records do not say which bracket they belong to; the closing 376 names the tournament
// and instance. The parties of one bracket must therefore be sent together, right before it. A
// negative opponent goes out as 0xFFFF, meaning none.
void AtnWindowTest::ServeParties(uint32_t id, uint32_t instance, const std::vector<AtnTestParty>& parties) {
    std::string steps;
    for (const AtnTestParty& p : parties) {
        // Field 1 (active), name, tag, opponent, 4 statistics, 2 extras, 4 statistics,
        // 2 extras, number, rating, a word, status.
        steps += "words 375" + AtnTestN(p.active) + UiTestTextWords(p.name, 32) + UiTestTextWords(u"", 3) +
                 AtnTestN(p.opponent < 0 ? 0xFFFF : static_cast<uint32_t>(p.opponent)) + " 1 2 3 4 5 6 7 8 9 10 11 12" +
                 " 0" + AtnTestN(p.rating) + " 0" + AtnTestN(p.status) + ";";
    }
    Serve(steps + "words 376" + AtnTestN(id) + AtnTestN(instance) + " 1");
}

FrameId AtnWindowTest::Open(uint32_t agent) {
    // The dialog is handed the address of the agent number, so the variable is static to stay
    // valid after the return. Each call overwrites the value of the one before.
    static uint32_t s_agent;
    s_agent = agent;
    const FrameId dialog = GmViewDialogShow(GmUiTest::View(), AtnTestDialog(), true, &s_agent);
    if (dialog)
        FrameSetRect(dialog, Coord2f{40, 20}, Coord2f{560, 600});
    // The tick lets the new size take effect before the test reads the window.
    Tick();
    return dialog;
}

void AtnWindowTest::Close() {
    GmViewDialogShow(GmUiTest::View(), AtnTestDialog(), false, nullptr);
    Tick();
}

FrameId AtnWindowTest::Window() const {
    return DialogGetFrame(GmUiTest::View(), AtnTestDialog());
}

// The list's child is a scrolling view, and the items sit in the page inside it.
FrameId AtnWindowTest::List() const {
    return CtlViewGetPage(FrameGetChild(ListPanel(), ATN_LIST_CHILD_LIST));
}

std::vector<uint32_t> AtnWindowTest::Listed() const {
    std::vector<uint32_t> ids;
    for (FrameId item = FrameGetRelative(List(), FRAME_RELATION_CHILD_FIRST, 0); item;
         item = FrameGetRelative(List(), FRAME_RELATION_CHILD_NEXT, item))
        ids.push_back(static_cast<uint32_t>(FrameGetChildCode(item)));
    return ids;
}

// 0 stands for no selection, so the tournaments of a test should not use it as an id.
uint32_t AtnWindowTest::Selected() const {
    int32_t code = 0;
    return CtlFrameListGetSelection(List(), &code) ? static_cast<uint32_t>(code) : 0;
}

// A row reads "group 2: A B", the names in coded form and in the order shown. A hidden view gives
// an empty result even if its frames still exist.
std::vector<std::string> AtnWindowTest::Groups() const {
    std::vector<std::string> out;
    const FrameId view = FrameGetChild(PartyList(), ATN_PARTIES_CHILD_VIEW);
    if (!FrameIsShown(view))
        return out;
    const FrameId categories = CtlViewGetPage(view);
    for (FrameId c = FrameGetRelative(categories, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(categories, FRAME_RELATION_CHILD_NEXT, c)) {
        std::string row = "group " + std::to_string(FrameGetChildCode(c)) + ":";
        const FrameId entries = FrameGetChild(c, ATN_CATEGORY_CHILD_ENTRIES);
        for (FrameId e = FrameGetRelative(entries, FRAME_RELATION_CHILD_FIRST, 0); e;
             e = FrameGetRelative(entries, FRAME_RELATION_CHILD_NEXT, e)) {
            row += ' ';
            row += Coded(FrameGetChild(e, ATN_ENTRY_CHILD_NAME));
        }
        out.push_back(row);
    }
    return out;
}

std::string AtnWindowTest::Coded(FrameId text) const {
    CTextWords coded;
    FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    return UiTestCoded(coded.Ptr());
}

// Two clocks have to move: the time the mission client paces its requests by, then the frames'
// timers, which so find the new time already set.
void AtnWindowTest::Wait(uint32_t ms) {
    TimeAdvance(ms);
    Tick(ms);
}

std::vector<std::string> AtnWindowTest::Requests() {
    std::vector<std::string> out;
    // The first word of a sent message is its number; for 150 the next two are tournament and
    // instance, giving for example "3/1".
    for (const auto& words : Sent())
        if (words[0] == 150)
            out.push_back(std::to_string(words[1]) + "/" + std::to_string(words[2]));
    return out;
}
