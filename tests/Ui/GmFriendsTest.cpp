// The friends window as the game view opens it, over the friend client seeded through its
// own message handler (the requests it would send recorded instead): the groups, their
// order and add boxes, typed names, the status list, the character action menu and its
// press-drag-release, the rename dialog, and the expanded groups kept across windows.
#include "GmUiTest.h"

#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Friend/FriendApi.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrApi.h"
#include "Support/Fatal.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/Friends/GmFriends.h"
#include "Ui/Game/GmCharAction.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"

namespace GmFriendsTest_cpp {

namespace {

// Passed to SetMap in the fixture and to EnterGame in the tests that enter a map, so both must
// name the same map.
constexpr uint32_t kGmFriendsMap = 11;
constexpr uint32_t DLG_FRIENDS = 13;

// One text line per recorded request, oldest first. The lambdas in kOps capture nothing and append
// here, so the log has to live outside the fixture; SetUp empties it for each test.
std::vector<std::string> s_requests;
// The chat window stores its state without scheduling a save (no event context here).
const GmChatOps kChatOps{[](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); },
                         [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); }};

// Keeps only the low byte of each UTF-16 unit, so it is right for the ASCII names used here and
// not for other scripts. A null pointer gives an empty string.
std::string U8(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// The first operation still broadcasts to the real frames, so the open window reacts to changes in
// the friend client. The requests become text instead, and the last two operations do nothing.
const FriendOps kOps{
    [](uint32_t msgId, void* data) { FrameBroadcast(msgId, data, nullptr); },
    [](const char16_t* characterName, const char16_t* friendName, uint32_t category) {
        // Logged as character name, slash, account name, category, for example "add New One/New
        // One 1".
        s_requests.push_back("add " + U8(characterName) + "/" + U8(friendName) + " " + std::to_string(category));
    },
    [](const uint8_t guid[16], const char16_t* friendName, uint32_t category) {
        // Only the first byte of the account id is logged. That is enough because Serve fills in
        // no other byte.
        s_requests.push_back("set " + std::to_string(guid[0]) + " " + U8(friendName) + " " + std::to_string(category));
    },
    [](const uint8_t guid[16], const char16_t* newName) {
        s_requests.push_back("rename " + std::to_string(guid[0]) + " " + U8(newName));
    },
    [](uint32_t status) { s_requests.push_back("status " + std::to_string(status)); },
    [](bool) {},
    [](uint32_t, const char16_t*) {},
};

class GmFriendsTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kGmFriendsMap, 2);
        // The recording operations go in before the friend client is cleared, so clearing already
        // runs against them.
        FriendSetOps(&kOps);
        FriendClear();
        // The expanded mask outlives the window, so a group collapsed by one test would otherwise
        // still be collapsed in the next.
        GmFriendsSetExpanded(GM_FRIENDS_EXPANDED_ALL);
        // Comes last so that nothing logged during set-up shows up in a test's first check.
        s_requests.clear();
    }
    void TearDown() override {
        // The game frames go while the friend entries and the recording operations are still in
        // place; only then is the client emptied and its operations taken away.
        if (m_game)
            FrameDestroy(m_game);
        m_game = 0;
        FriendClear();
        FriendSetOps(nullptr);
        GmUiTest::TearDown();
    }

    // A server entry (its account id starts with the byte) and a status notice.
    static uint32_t Serve(uint32_t category, uint8_t guidByte, const char16_t* friendName,
                          const char16_t* characterName = nullptr) {
        // Zeroed first, so the account id is the given byte followed by zeros.
        GcFriendUpdateRecord rec{};
        rec.state = category;
        rec.friendId[0] = guidByte;
        StrCopy(rec.friendName, friendName, GC_CHAR_NAME_CHARS);
        // Without a character name of its own the entry uses the account name for both.
        StrCopy(rec.characterName, characterName ? characterName : friendName, GC_CHAR_NAME_CHARS);
        FriendOnGcEvent(FRIEND_EVENT_UPDATE, &rec, sizeof(rec));
        // The id returned is the client's own, not the account id, and it is what Entries() and
        // Entry() work with. It is 0 when no entry has that name, as after an update with category
        // 0, which removes it.
        const FriendEntry* f = FriendFindByFriendName(friendName);
        return f ? f->friendId : 0;
    }
    // The notice names the friend by account name and carries no account id from here. Status 0 is
    // offline; 1, 2 and 3 put the friend in the online group.
    static void Status(const char16_t* friendName, uint32_t status) {
        GcMessage44Record rec{};
        StrCopy(rec.name1, friendName, GC_CHAR_NAME_CHARS);
        rec.value = status;
        FriendOnGcEvent(FRIEND_EVENT_STATUS, &rec, sizeof(rec));
    }
    // Hands over the log and leaves it empty, so each check sees only the requests made since the
    // last call. A bare call throws away what came before.
    static std::vector<std::string> Requests() { return std::exchange(s_requests, {}); }

    // The window, told that the friend service is signed in.
    FrameId Open() {
        const FrameId dialog = GmViewDialogShow(View(), DLG_FRIENDS, true, nullptr);
        FrameSetRect(dialog, Coord2f{100, 100}, Coord2f{300, 500});
        const uint32_t ready = 1;
        FrameEventMessageMsg msg{0, GC_EVENT_LOGIN_STATE, sizeof(ready), &ready};
        // Until this notice arrives the window holds the sign-in panel and no list, so Page(),
        // Group() and Entry() find their frames only after it.
        FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
        Tick();
        ServeTexts();
        Tick();
        return dialog;
    }
    FrameId Dialog() const { return View() ? DialogGetFrame(View(), DLG_FRIENDS) : 0; }
    // Follows dialog, list, view and page afresh on each call, so tests need not hold on to frame
    // ids when the window is closed and opened again.
    FrameId Page() const {
        return CtlViewGetPage(FrameGetChild(FrameGetChild(Dialog(), GM_FRIENDS_CHILD_LIST), GM_FRIENDS_LIST_CHILD_VIEW));
    }
    // In these tests group 0 holds online friends, 1 offline friends, 2 ignored and 3 known
    // characters.
    FrameId Group(uint32_t g) const {
        return CtlFrameListGetItemFrameId(Page(), GM_FRIENDS_ITEM_GROUP_FIRST + static_cast<int32_t>(g));
    }
    // Gives 0 when the group has no such child, which the tests use to check that a box or dialog
    // is absent.
    FrameId GroupChild(uint32_t g, int32_t code) const { return FrameGetChild(Group(g), code); }
    // The friend ids of a group's entries, in order.
    std::vector<uint32_t> Entries(uint32_t g) const {
        std::vector<uint32_t> ids;
        // Walks the list's children in sibling order and reads each child code, which is the
        // friend id. The order compared is that of the frames, not of their positions on screen.
        const FrameId list = GroupChild(g, GM_FRIENDS_GROUP_CHILD_ENTRIES);
        for (FrameId e = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); e;
             e = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, e))
            ids.push_back(static_cast<uint32_t>(FrameGetChildCode(e)));
        return ids;
    }
    FrameId Entry(uint32_t g, uint32_t id) const {
        return CtlFrameListGetItemFrameId(GroupChild(g, GM_FRIENDS_GROUP_CHILD_ENTRIES), static_cast<int32_t>(id));
    }
    // The centre of the outer rectangle, used as a mouse position. The frame must have been laid
    // out, so new frames need a Tick() first.
    static Coord2f Middle(FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        return Coord2f{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }
    // A name typed into an add box and Enter.
    void TypeAndEnter(FrameId box, const char16_t* text) {
        CtlEditSetText(box, text);
        // The edit's Enter notice is sent to the parent by hand, so the test depends on neither
        // keyboard focus nor key events.
        FrameNotifyParent(box, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
        Tick();
    }
};

TEST_F(GmFriendsTest, EntriesGoToTheirGroupSortedByAccountNameAndMoveWithTheirStatus) {
    EnterGame(kGmFriendsMap, MISSION_MAP_OUTPOST);
    // Served out of order and in mixed case, so that sorting by arrival or by character code would
    // give a different result from the one expected below.
    const uint32_t cy = Serve(1, 1, u"Cy"), al = Serve(1, 2, u"al"), bo = Serve(1, 3, u"Bo");
    const uint32_t ig = Serve(2, 4, u"Ig");
    const uint32_t known = FriendAdd(u"Kay", u"Kay", FRIEND_CATEGORY_KNOWN)->friendId;
    Status(u"Cy", 1);
    Status(u"al", 3);
    Open();
    // Online: al and Cy (case ignored); offline: Bo (no status yet counts as offline).
    EXPECT_EQ(Entries(0), (std::vector<uint32_t>{al, cy}));
    EXPECT_EQ(Entries(1), (std::vector<uint32_t>{bo}));
    EXPECT_EQ(Entries(2), (std::vector<uint32_t>{ig}));
    EXPECT_EQ(Entries(3), (std::vector<uint32_t>{known}));
    EXPECT_EQ(Entries(4), (std::vector<uint32_t>{}));
    // An empty group without an add box is hidden; the busy note shows on al only.
    EXPECT_FALSE(FrameIsShown(Group(4)));
    EXPECT_TRUE(FrameIsShown(Group(1)));
    // Status 3 puts the note on al, while status 1 on Cy counts as online without one.
    EXPECT_NE(FrameGetChild(Entry(0, al), GM_FRIENDS_ENTRY_CHILD_STATUS), 0u);
    EXPECT_EQ(FrameGetChild(Entry(0, cy), GM_FRIENDS_ENTRY_CHILD_STATUS), 0u);
    // Cy goes offline, Bo comes online; a removed entry leaves its group.
    Status(u"Cy", 0);
    // These changes reach a window that is already open, and the checks follow without a Tick(),
    // so the groups must be updated during the message itself. Bo joins al online and Cy takes his
    // place offline.
    Status(u"Bo", 2);
    Serve(0, 4, u"Ig");
    EXPECT_EQ(Entries(0), (std::vector<uint32_t>{al, bo}));
    EXPECT_EQ(Entries(1), (std::vector<uint32_t>{cy}));
    EXPECT_EQ(Entries(2), (std::vector<uint32_t>{}));
    EXPECT_TRUE(FrameIsShown(Group(2))) << "the ignore box keeps the group";
}

TEST_F(GmFriendsTest, TheAddBoxesCloseAtTheirLimitsAndATypedNameIsAddedOrMoved) {
    EnterGame(kGmFriendsMap, MISSION_MAP_OUTPOST);
    char16_t name[8];
    for (uint32_t i = 0; i < GM_FRIENDS_MAX_FRIENDS; ++i) {
        // Two letters count in base 26, so each name is different: 0 gives "Faa", 27 gives "Fbb"
        // and 99 gives "Fdv".
        name[0] = u'F', name[1] = static_cast<char16_t>(u'a' + i / 26), name[2] = static_cast<char16_t>(u'a' + i % 26),
        name[3] = 0;
        // The entries share account byte 9 and differ by name only, so the counts below rely on
        // the client telling them apart by name.
        Serve(1, 9, name);
    }
    Open();
    // The friend box sits in the online group only, yet its limit counts offline friends too: the
    // ones served here have no status and are listed in group 1.
    const FrameId addFriend = GroupChild(0, GM_FRIENDS_GROUP_CHILD_ADD_FRIEND);
    const FrameId addIgnored = GroupChild(2, GM_FRIENDS_GROUP_CHILD_ADD_IGNORED);
    ASSERT_NE(addFriend, 0u);
    ASSERT_NE(addIgnored, 0u);
    EXPECT_EQ(GroupChild(1, GM_FRIENDS_GROUP_CHILD_ADD_FRIEND), 0u);
    EXPECT_FALSE(FrameIsEnabled(addFriend)) << "100 friends";
    EXPECT_TRUE(FrameIsEnabled(addIgnored));
    Serve(0, 9, u"Faa");
    EXPECT_TRUE(FrameIsEnabled(addFriend)) << "99 friends";

    // A new name is asked for, canonical, and the box waits for the answer.
    TypeAndEnter(addFriend, u"  new   one ");
    // Outer spaces are dropped, inner runs become one space and each word is capitalised. The
    // typed name is sent as both character and account name, with category 1 for friends.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"add New One/New One 1"}));
    EXPECT_FALSE(FrameIsEnabled(addFriend));
    // The answer empties it, and with 100 friends again it stays closed.
    Serve(1, 20, u"New One");
    // 99 friends and the new one make 100, so the limit now keeps the box closed, no longer the
    // pending request.
    EXPECT_FALSE(FrameIsEnabled(addFriend));
    EXPECT_EQ(CtlEditGetTextLength(addFriend), 0u);
    // A listed name typed into the ignore box moves that entry instead.
    TypeAndEnter(addIgnored, u"new one");
    // The entry is found although the case differs, so the request carries its account byte 20 and
    // its stored spelling, with category 2 for ignored.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"set 20 New One 2"}));
    // A refused request enables the box again and leaves the text.
    CtlEditSetText(addIgnored, u"x");
    // The ignore box is still waiting for the answer to the move above, which is what this error
    // ends.
    FrameBroadcast(UI_MSG_FRIEND_ERROR, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(addIgnored));
    EXPECT_EQ(CtlEditGetTextLength(addIgnored), 1u);
}

TEST_F(GmFriendsTest, TheStatusListShowsAndSetsTheOwnStatusThroughItsRowOrder) {
    EnterGame(kGmFriendsMap, MISSION_MAP_OUTPOST);
    // Indexed by status, giving the row: status 0 is in row 3, status 1 in row 0, status 3 in row
    // 1. The mapping is not its own inverse, so using one direction in place of the other would
    // fail.
    const uint32_t rows[FRIEND_STATUSES] = {3, 0, 2, 1};
    for (uint32_t s = 0; s < FRIEND_STATUSES; ++s) {
        EXPECT_EQ(GmFriendsStatusRow(s), rows[s]);
        EXPECT_EQ(GmFriendsRowStatus(rows[s]), s);
    }
    FriendSetStatus(2);
    // Discards whatever setting the status logged, leaving only the request made through the list.
    Requests();
    Open();
    const FrameId status = CtlFrameListGetItemFrameId(Page(), GM_FRIENDS_ITEM_STATUS);
    const FrameId list = FrameGetChild(status, GM_FRIENDS_STATUS_CHILD_LIST);
    // 99 is not a row, so a message that goes unanswered cannot pass the check.
    uintptr_t selected = 99;
    FrameSendMsg(list, CTL_DROPLIST_MSG_GET_SELECTION, &selected, nullptr);
    EXPECT_EQ(selected, 2u);
    FrameSendMsg(list, CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    // The selection notice is sent by hand after the selection is set, with the row number passed
    // as the pointer value.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    // Row 1 stands for status 3, so the request must carry the status and not the row.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"status 3"}));
}

TEST_F(GmFriendsTest, TheActionMenuWhispersMovesRemovesAndRenamesAndPressDragReleaseKeepsItOpen) {
    EnterGame(kGmFriendsMap, MISSION_MAP_OUTPOST);
    // The chat window has to exist before the whisper, since the name is read back from its name
    // field at the end.
    GmViewChildShow(View(), GM_VIEW_CHILD_CHAT, true, GM_VIEW_HIDE_CUSTOMIZATION);
    CtChatEditSetReady();
    GmChatSetOps(&kChatOps);
    // The account and character names differ so that the checks can tell them apart: the move
    // request uses "Al", the whisper "Al Char".
    const uint32_t al = Serve(1, 2, u"Al", u"Al Char");
    Status(u"Al", 1);
    Open();
    const FrameId button = FrameGetChild(Entry(0, al), GM_FRIENDS_ENTRY_CHILD_ACTION);
    ASSERT_NE(button, 0u);
    {
        FrameRect r{};
        FrameGetOuterRect(button, &r);
        FrameRect d{};
        FrameGetOuterRect(Dialog(), &d);
        }
    // Press on the button, drag onto the third offered action (whisper, remove, ignore,
    // rename: ignore) and release: it is done and the list stays.
    const Coord2f at = Middle(button);
    Move(at.x, at.y);
    Down(at.x, at.y);
    // The list opens on the press, before the release. The tick comes before its entries are
    // measured for the drag.
    Tick();
    const FrameId list = FrameGetChild(button, GM_CHAR_ACTION_CHILD_LIST);
    ASSERT_NE(list, 0u);
    // The list's items are keyed by action code, so an action that is not offered gives 0.
    const FrameId third = CtlFrameListGetItemFrameId(list, CHAR_ACTION_IGNORE);
    ASSERT_NE(third, 0u);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, CHAR_ACTION_FRIEND), 0u) << "not offered to a friend";
    const Coord2f to = Middle(third);
    Move(to.x, to.y, 1);
    Up(to.x, to.y);
    Tick();
    // The request is only recorded and no answer is served, so Al stays an online friend and the
    // button remains usable for the steps below.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"set 2 Al 2"}));
    // The same frame id shows that the list stayed open and was not closed and built again.
    EXPECT_EQ(FrameGetChild(button, GM_CHAR_ACTION_CHILD_LIST), list);
    // A right click on an entry reports nothing; a left one reports and closes the list.
    const Coord2f r = Middle(CtlFrameListGetItemFrameId(list, CHAR_ACTION_REMOVE_FRIEND));
    Move(r.x, r.y);
    Down(r.x, r.y, 1, 2);
    Up(r.x, r.y, 1, 0);
    Tick();
    EXPECT_EQ(Requests(), (std::vector<std::string>{}));
    // The test accepts either outcome of the right click: if the list is gone, a click on the
    // button brings it back.
    if (!FrameGetChild(button, GM_CHAR_ACTION_CHILD_LIST)) {
        Down(at.x, at.y);
        Up(at.x, at.y);
        Tick();
    }
    const FrameId again = FrameGetChild(button, GM_CHAR_ACTION_CHILD_LIST);
    ASSERT_NE(again, 0u);
    const Coord2f w = Middle(CtlFrameListGetItemFrameId(again, CHAR_ACTION_WHISPER));
    Move(w.x, w.y);
    Down(w.x, w.y);
    Up(w.x, w.y);
    Tick();
    EXPECT_EQ(FrameGetChild(button, GM_CHAR_ACTION_CHILD_LIST), 0u);
    // The whisper went to the chat window with the character's name.
    char16_t typed[CHAT_NAME_CHARS] = {};
    CtlEditGetText(FrameGetChild(ViewChild(GM_VIEW_CHILD_CHAT), GM_CHAT_CHILD_NAME), CHAT_NAME_CHARS, typed);
    EXPECT_EQ(U8(typed), "Al Char");
    CtChatEditClearReady();
    GmChatSetOps(nullptr);
}

TEST_F(GmFriendsTest, TheRenameDialogChecksTheNameSendsItAndClosesOnSuccess) {
    EnterGame(kGmFriendsMap, MISSION_MAP_OUTPOST);
    const uint32_t ig = Serve(2, 7, u"Ig");
    Open();
    FrameId entry = Entry(2, ig);
    // The action is reported from the entry directly, leaving out the menu, which has its own
    // test.
    GmFriendsAction action{ig, CHAR_ACTION_RENAME};
    FrameNotifyParent(entry, GM_FRIENDS_NOTIFY_ACTION, &action, nullptr);
    const FrameId dialog = GroupChild(2, GM_FRIENDS_GROUP_CHILD_RENAME);
    ASSERT_NE(dialog, 0u);
    const FrameId edit = FrameGetChild(dialog, GM_FRIENDS_RENAME_CHILD_NAME);
    const FrameId ok = FrameGetChild(dialog, GM_FRIENDS_RENAME_CHILD_OK);
    const FrameId note = FrameGetChild(dialog, GM_FRIENDS_RENAME_CHILD_NOTE);
    EXPECT_FALSE(FrameIsEnabled(ok));
    // A character outside every script is refused and shown; a plain name may go.
    CtlEditSetText(edit, u"Ab\xE000");
    // Setting the text is followed by the change notice sent by hand, which makes the dialog check
    // the name. U+E000 is a private use character and belongs to no script.
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(ok));
    EXPECT_TRUE(FrameIsShown(note));
    CtlEditSetText(edit, u"Iggy");
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(ok));
    EXPECT_FALSE(FrameIsShown(note));
    FrameSendMsg(ok, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"rename 7 Iggy"}));
    // The button stays disabled while the request is pending, so the same name cannot be sent
    // twice.
    EXPECT_FALSE(FrameIsEnabled(ok));
    // A refusal enables it again with the reason; the success closes it.
    GcFriendLookupRecord rec{};
    // A result other than 0 is the refusal here. The record carries account byte 7, the same as
    // the entry being renamed.
    rec.result = 5;
    rec.friendId[0] = 7;
    StrCopy(rec.name, u"Iggy", GC_CHAR_NAME_CHARS);
    FriendOnGcEvent(FRIEND_EVENT_RENAME, &rec, sizeof(rec));
    EXPECT_TRUE(FrameIsEnabled(ok));
    EXPECT_TRUE(FrameIsShown(note));
    rec.result = 0;
    FriendOnGcEvent(FRIEND_EVENT_RENAME, &rec, sizeof(rec));
    EXPECT_EQ(GroupChild(2, GM_FRIENDS_GROUP_CHILD_RENAME), 0u);
    // The entry keeps its id; only its account name has changed.
    EXPECT_EQ(U8(FriendGetById(ig)->friendName), "Iggy");
}

TEST_F(GmFriendsTest, ACollapsedGroupStaysCollapsedAcrossWindowsAndASecondWindowIsRefused) {
    EnterGame(kGmFriendsMap, MISSION_MAP_OUTPOST);
    const uint32_t al = Serve(1, 2, u"Al");
    Open();
    const FrameId header = GroupChild(1, GM_FRIENDS_GROUP_CHILD_HEADER);
    FrameSendMsg(FrameGetChild(header, UI_GROUP_HEADER_CHILD_BUTTON), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    // Each group has one bit in the mask: group 1 is 1 << 1, or 0x2, and the other bits must stay
    // set.
    EXPECT_EQ(GmFriendsGetExpanded(), GM_FRIENDS_EXPANDED_ALL & ~0x2u);
    EXPECT_FALSE(FrameIsShown(GroupChild(1, GM_FRIENDS_GROUP_CHILD_ENTRIES)));
    GmViewDialogShow(View(), DLG_FRIENDS, false, nullptr);
    Open();
    EXPECT_FALSE(FrameIsShown(GroupChild(1, GM_FRIENDS_GROUP_CHILD_ENTRIES)));
    // Collapsing hides the list of entries but does not empty it, so Al, offline for want of a
    // status, is still found.
    EXPECT_NE(Entry(1, al), 0u);
    EXPECT_TRUE(FrameIsShown(GroupChild(0, GM_FRIENDS_GROUP_CHILD_ENTRIES)));
    // The view raises the one window instead of making a second.
    const FrameId first = Dialog();
    EXPECT_EQ(GmViewDialogShow(View(), DLG_FRIENDS, true, nullptr), first);
}

TEST_F(GmFriendsTest, TheWindowShowsTheSignInPanelUntilTheFriendServiceIsReady) {
    EnterGame(kGmFriendsMap, MISSION_MAP_OUTPOST);
    // Shown directly and not through Open(), because Open() also sends the sign-in notice.
    const FrameId dialog = GmViewDialogShow(View(), DLG_FRIENDS, true, nullptr);
    EXPECT_NE(FrameGetChild(dialog, GM_FRIENDS_CHILD_REAUTH), 0u);
    EXPECT_EQ(FrameGetChild(dialog, GM_FRIENDS_CHILD_LIST), 0u);
    // The window is already up, so this keeps the same frame and the notice swaps its panel for
    // the list. The dialog id taken above therefore stays good.
    Open();
    EXPECT_EQ(FrameGetChild(dialog, GM_FRIENDS_CHILD_REAUTH), 0u);
    EXPECT_NE(FrameGetChild(dialog, GM_FRIENDS_CHILD_LIST), 0u);
}

TEST_F(GmFriendsTest, AMaskWithoutActionsOpensNothing) {
    for (uint32_t mask : {0x0u, 0x40u, 0x24u}) {
        const GmCharActionParam param{mask, u"Name"};
        // The button is made on its own, without a game view or friends window, so only the mask
        // decides what happens.
        const FrameId button = Make(GmCharActionProc, &param, 0, {100, 100}, {20, 20});
        Tick();
        const Coord2f at = Middle(button);
            Move(at.x, at.y);
        Down(at.x, at.y);
        const FrameId list = FrameGetChild(button, GM_CHAR_ACTION_CHILD_LIST);
        // The expected result is worked out from the mask: a list must appear exactly when at
        // least one bit lies within CHAR_ACTION_MASK. It is read right after the press, before the
        // release could close it.
        EXPECT_EQ(list != 0, (mask & CHAR_ACTION_MASK) != 0) << mask;
        Up(at.x, at.y);
        // Each round uses the same place on screen, so the old button has to go before the next
        // one is made. It also must not outlive param, which belongs to this round.
        FrameDestroy(button);
    }
}

}  // namespace

}  // namespace GmFriendsTest_cpp
