// The character dialogs of the selection screen: delete by typed name, the free rename and
// the paid rename with their requests and results.
#include "UiChDlgTest.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrText.h"
#include "Net/Cli/GcApi.h"
#include "Support/Journal.h"
#include "Ui/Char/UiChDelete.h"
#include "Ui/Char/UiChDlgOps.h"
#include "Ui/Char/UiChPaidRename.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Game/GmNameConfirm.h"
#include "Ui/UiNameCreator.h"

#include <string>
#include <vector>

namespace UiChRenameTests_cpp {

namespace {

// What the dialogs see in place of the game: the calls they made, the number of paid renames
// bought and the number used. A test sets the two numbers and reads the calls back through
// Journal().
struct RenameWorld {
    std::vector<std::string> journal;
    uint32_t featureCount = 0, used = 0;
};
// The entries of kOps capture nothing and reach the current test's state through this pointer. It
// is null outside a test, and they do not check for that.
RenameWorld* g_world = nullptr;

std::string UiChRenameNarrow(const char16_t* text) {
    return std::string(text, text + StrLen(text));
}

// The two requests are only written down and get no answer; a test plays the server's part by
// calling Result. The feature count is given for the paid rename alone and is 0 for any other
// feature.
const UiChDlgOps kOps = {
    [](const char16_t* oldName, const char16_t* newName) {
        g_world->journal.push_back("rename " + UiChRenameNarrow(oldName) + " > " + UiChRenameNarrow(newName));
    },
    [](const char16_t* oldName, const char16_t* newName) {
        g_world->journal.push_back("renamePaid " + UiChRenameNarrow(oldName) + " > " + UiChRenameNarrow(newName));
    },
    [](uint32_t feature) { return feature == UI_CH_FEATURE_PAID_RENAME ? g_world->featureCount : 0u; },
    [] { return g_world->used; },
    [] {
        // Counts as well as notes, so a dialog that asks again finds one rename fewer left.
        ++g_world->used;
        g_world->journal.push_back("countPaidRenameUsed");
    },
};

class UiChRenameTest : public UiChDlgTest {
protected:
    // g_world is set before the operations that use it are installed, and TearDown takes them away
    // in the opposite order.
    void SetUp() override {
        UiChDlgTest::SetUp();
        g_world = &m_world;
        UiChDlgSetOps(&kOps);
    }
    void TearDown() override {
        UiChDlgSetOps(nullptr);
        g_world = nullptr;
        UiChDlgTest::TearDown();
    }
    // The default name is the one spelled out in most expectations, so a changed default would
    // have to be followed there.
    FrameId OpenWith(FrameProc proc, const char16_t* name = u"Test Tester") {
        return Open(proc, name, {450, 420});
    }
    // Swapping empties the world's journal, so each call returns what was written since the one
    // before.
    std::vector<std::string> Journal() {
        std::vector<std::string> lines;
        lines.swap(m_world.journal);
        return lines;
    }
    // Notifies the parent in the button's name, as a click would, without going through the
    // button's own mouse handling.
    static void Click(FrameId button) { FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    // Without names: an event carrying no record at all.
    static void Result(uint32_t event, uint32_t result, const char16_t* oldName, const char16_t* newName) {
        if (!oldName) {
            Event(event, nullptr, 0);
            return;
        }
        // Starts zeroed, and both copies are limited to GC_CHAR_NAME_CHARS, so a longer name
        // cannot run past its field.
        GcRenameRecord rec{};
        rec.result = result;
        StrCopy(rec.oldName, oldName, GC_CHAR_NAME_CHARS);
        StrCopy(rec.newName, newName, GC_CHAR_NAME_CHARS);
        Event(event, &rec, sizeof rec);
    }
    // The rename the dialog reported with notification 7.
    UiChSelectRename Reported() const {
        for (const CtlNotice& n : m_notices) {
            if (n.child == m_dialog && n.notifyId == UI_CH_RENAME_NOTIFY_DONE)
                return *reinterpret_cast<const UiChSelectRename*>(n.data);
        }
        return UiChSelectRename{};
    }
    // For the boxes made by the name creator, whose edit lies one level below the child. The boxes
    // for the current name are typed into directly.
    FrameId NewName(int32_t code) const {
        return FrameGetChild(Child(code), NAME_CREATOR_CHILD_EDIT);
    }

    // GoogleTest builds a new fixture for each test, so the journal and both counts start out
    // empty.
    RenameWorld m_world;
};

// Copied during the notification, because a test reads it after the dialog has gone.
std::u16string g_deleted;
std::vector<uint32_t> g_captured;
UiChSelectRename g_reported{};
// The lasting parent of a dialog that destroys itself. The child code tells the dialogs apart, 1
// for a rename and 2 for delete. Unlike the notifications that end in the proc, these also go on
// to the base.
uintptr_t CaptureRenameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Lower ids are left out, so g_captured can be compared with exactly the dialog's own
        // notifications.
        if (n.notifyId >= FRAME_NOTIFY_EX)
            g_captured.push_back(n.notifyId);
        if (n.notifyId == UI_CH_RENAME_NOTIFY_DONE && n.childCode == 1)
            g_reported = *static_cast<const UiChSelectRename*>(n.data);
        if (n.notifyId == GM_NAME_CONFIRM_NOTIFY_CONFIRMED && n.childCode == 2)
            g_deleted = static_cast<const char16_t*>(n.data);
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- delete ----------------------------------------------------------------------------

TEST_F(UiChRenameTest, DeleteIsEnabledExactlyWhenTheTypedNameMatchesInCanonicalForm) {
    // The first row shows that outer spaces, repeated inner spaces and case do not count. One
    // letter too few, one character too many and an empty text all fail.
    const struct {
        std::u16string typed;
        bool enabled;
    } cases[] = {
        {u"  test   tester ", true}, {u"TEST TESTER", true}, {u"Test Teste", false}, {u"", false},
        {u"Test Tester2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        // Opened anew for each row, so the button's disabled state at the start is checked before
        // each typing.
        OpenWith(UiChDeleteProc);
        EXPECT_EQ(TextOf(Child(GM_NAME_CONFIRM_CHILD_PROMPT)), "[469|'Test Tester']");
        EXPECT_FALSE(FrameIsEnabled(Child(GM_NAME_CONFIRM_CHILD_CONFIRM)));
        // The typing below names no edit, so the right one has to have the focus from the start.
        EXPECT_TRUE(FrameHasFocus(Child(GM_NAME_CONFIRM_CHILD_EDIT)));
        Type(c.typed);
        EXPECT_EQ(FrameIsEnabled(Child(GM_NAME_CONFIRM_CHILD_CONFIRM)), c.enabled);
    }
}

TEST_F(UiChRenameTest, DeleteConfirmsWithTheNameOrCancelsAndGoesEitherWay) {
    for (int32_t button : {GM_NAME_CONFIRM_CHILD_CONFIRM, GM_NAME_CONFIRM_CHILD_CANCEL}) {
        SCOPED_TRACE(button);
        g_deleted.clear();
        // The dialog goes away as soon as a button is clicked, so what it reports is caught by a
        // screen that outlives it. The dialog is child 2, the code for which CaptureRenameProc
        // stores the name.
        const FrameId screen = Make(CaptureRenameProc, nullptr, 0, {0, 0}, {640, 480});
        const FrameId dialog = Make(UiChDeleteProc, u"Test Tester", 0, {0, 0}, {450, 420}, screen, 2);
        Tick();
        Type(u"test tester");
        // Drops what opening and typing have raised, so that only the click's notification is left
        // to compare.
        g_captured.clear();
        Click(FrameGetChild(dialog, button));
        if (button == GM_NAME_CONFIRM_CHILD_CONFIRM) {
            EXPECT_EQ(g_captured, std::vector<uint32_t>{GM_NAME_CONFIRM_NOTIFY_CONFIRMED});
            // The typed text was in lower case; what is reported is the character's own name.
            EXPECT_EQ(g_deleted, u"Test Tester");
        } else {
            EXPECT_EQ(g_captured, std::vector<uint32_t>{GM_NAME_CONFIRM_NOTIFY_CANCELLED});
            // Cleared at the top of the loop, so an empty string means that no name was handed
            // over.
            EXPECT_EQ(g_deleted, u"");
        }
        EXPECT_FALSE(FrameIsValid(dialog));
        FrameDestroy(screen);
    }
}

TEST_F(UiChRenameTest, DeleteMeasuresAtLeast240WideAndWrapsALongPromptWithin300) {
    // Equal bounds ask for exactly 240 with the short name. The long one may grow, but only up to
    // 300.
    const struct {
        const char16_t* name;
        float minWidth, maxWidth;
    } cases[] = {{u"Al Bo", 240, 240}, {u"Averyveryverylong Nameofacharacter", 240, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.name)));
        OpenWith(UiChDeleteProc, c.name);
        // The texts have to be there before measuring, since the prompt's width and wrapping
        // depend on them.
        ServeTexts();
        Coord2f size{};
        FrameMeasure(&size, m_dialog, Coord2f{0, 0});
        EXPECT_GE(size.x, c.minWidth);
        EXPECT_LE(size.x, c.maxWidth);
        Coord2f prompt{}, edit{}, button{};
        // Measured at 300, the widest the dialog gets, because the height of a wrapped text
        // depends on the width it is given.
        FrameMeasure(&prompt, Child(GM_NAME_CONFIRM_CHILD_PROMPT), Coord2f{300, 0});
        FrameMeasure(&edit, Child(GM_NAME_CONFIRM_CHILD_EDIT), Coord2f{300, 0});
        FrameMeasure(&button, Child(GM_NAME_CONFIRM_CHILD_CONFIRM), Coord2f{120, 0});
        // Prompt, edit and one row of buttons, plus two font heights of spacing. Cancel adds no
        // height, as it shares the row with Confirm.
        EXPECT_FLOAT_EQ(size.y, prompt.y + edit.y + button.y + 2 * FrameGetFontHeight(m_dialog));
    }
}

TEST_F(UiChRenameTest, AServersNameWithUnitsCodedTextCannotCarryShowsWithoutThem) {
    const struct {
        FrameProc proc;
        int32_t prompt;
        std::string shown;
    } cases[] = {
        {UiChDeleteProc, GM_NAME_CONFIRM_CHILD_PROMPT, "[469|'Ab Cd']"},
        {UiChRenameProc, UI_CH_RENAME_CHILD_PROMPT, "[446|'Ab Cd']"},
    };
    for (const auto& c : cases) {
        // The literal is split after the escape because a hex escape takes in all hex digits that
        // follow, and the b would become part of it. The control units 1 and 9 are gone from the
        // prompt, which leaves 'Ab Cd'.
        OpenWith(c.proc, u"A\x0001" u"b Cd\x0009");
        EXPECT_EQ(TextOf(Child(c.prompt)), c.shown);
    }
    OpenWith(UiChPaidRenameProc, u"\x0002" u"Ab Cd");
    // The explanation goes through markup rather than plain text and drops the unit as well. Its
    // last part is the number of renames left, 0 because the world starts with none.
    EXPECT_EQ(MarkupOf(Child(UI_CH_PAID_RENAME_CHILD_EXPLAIN)), "[87530|'Ab Cd'|0]");
}

// ---- free rename -------------------------------------------------------------------------

TEST_F(UiChRenameTest, ConfirmNeedsAValidNameOtherThanTheOldOne) {
    // Neither the old name nor a single word will do. One letter more than the old name already
    // makes it a new one.
    const struct {
        std::u16string typed;
        bool enabled;
    } cases[] = {{u"Test Tester", false}, {u"Anna Bell", true}, {u"Anna", false}, {u"Test Testers", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        OpenWith(UiChRenameProc);
        EXPECT_EQ(TextOf(Child(UI_CH_RENAME_CHILD_PROMPT)), "[446|'Test Tester']");
        Type(c.typed, NewName(UI_CH_RENAME_CHILD_NAME));
        EXPECT_EQ(FrameIsEnabled(Child(UI_CH_RENAME_CHILD_CONFIRM)), c.enabled);
        // Disabling the dialog has to reach its children, for it is disabled in this way while a
        // request is under way.
        FrameEnable(m_dialog, 0);
        EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_RENAME_CHILD_CONFIRM)));
        EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_RENAME_CHILD_CANCEL)));
        EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_RENAME_CHILD_NAME)));
        FrameEnable(m_dialog, 1);
        // Enabling the dialog must not simply enable Confirm: it goes back to what the typed name
        // allows, so for "Anna" it stays disabled.
        EXPECT_EQ(FrameIsEnabled(Child(UI_CH_RENAME_CHILD_CONFIRM)), c.enabled);
    }
}

TEST_F(UiChRenameTest, TheResultOfTheRequestEndsTheWaitAndOnlySuccessEndsTheDialog) {
    const struct {
        uint32_t event;
        FrameProc proc;
        int32_t nameChild;
        uint32_t result;
        const char16_t* resultOld;
        const char16_t* resultNew;
        // done means that the dialog ends, and error that it stays and shows an error. With
        // neither, as for result 1 or a record with other names, it stays open and the wait ends
        // without a message.
        bool done, error;
    } cases[] = {
        {GC_EVENT_CHARACTER_RENAMED, UiChRenameProc, UI_CH_RENAME_CHILD_NAME, 0, u"Test Tester", u"Anna Bell", true, false},
        {GC_EVENT_CHARACTER_RENAMED, UiChRenameProc, UI_CH_RENAME_CHILD_NAME, 1, u"Test Tester", u"Anna Bell", false, false},
        {GC_EVENT_CHARACTER_RENAMED, UiChRenameProc, UI_CH_RENAME_CHILD_NAME, 27, u"Test Tester", u"Anna Bell", false, true},
        // A result for other names is refused, not taken for this request's.
        {GC_EVENT_CHARACTER_RENAMED, UiChRenameProc, UI_CH_RENAME_CHILD_NAME, 0, u"Test Tester", u"Anna Belle", false, false},
        {GC_EVENT_CHARACTER_RENAMED, UiChRenameProc, UI_CH_RENAME_CHILD_NAME, 0, u"Other One", u"Anna Bell", false, false},
        {GC_EVENT_CHARACTER_RENAMED, UiChRenameProc, UI_CH_RENAME_CHILD_NAME, 0, nullptr, nullptr, false, false},
        {GC_EVENT_CHARACTER_PAID_RENAME, UiChPaidRenameProc, UI_CH_PAID_RENAME_CHILD_NAME, 0, u"Test Tester", u"Anna Bell", true, false},
        {GC_EVENT_CHARACTER_PAID_RENAME, UiChPaidRenameProc, UI_CH_PAID_RENAME_CHILD_NAME, 9, u"Test Tester", u"Anna Bell", false, true},
    };
    // With no rename bought, the paid dialog would keep Confirm disabled and no request could be
    // made.
    m_world.featureCount = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.event << " " << c.result);
        // The successful paid row uses up the only rename. Without this reset the paid row after
        // it would have 1 - 1 = 0 left and could not be confirmed.
        m_world.used = 0;
        const FrameId dialog = OpenWith(c.proc);
        const bool paid = c.proc == UiChPaidRenameProc;
        if (paid)
            Type(u"test tester", Child(UI_CH_PAID_RENAME_CHILD_CURRENT));
        Type(u"Anna Bell", NewName(c.nameChild));
        // A result before any request belongs to someone else.
        Result(c.event, 0, u"Test Tester", u"Anna Bell");
        EXPECT_TRUE(FrameIsValid(dialog));
        // Both dialogs use the same child codes for Confirm, the wait and the error, so the lines
        // from here on serve either.
        Click(Child(UI_CH_RENAME_CHILD_CONFIRM));
        if (paid) {
            // In the paid dialog Confirm only opens a box; the request goes out once that is
            // answered with yes.
            EXPECT_TRUE(Journal().empty());
            const FrameId box = Child(UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX);
            ASSERT_NE(box, 0u);
            FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
        }
        // The old name in the request is the dialog's own, even where the player typed it in lower
        // case.
        EXPECT_EQ(Journal(), std::vector<std::string>{std::string(paid ? "renamePaid" : "rename") +
                                                      " Test Tester > Anna Bell"});
        EXPECT_FALSE(FrameIsEnabled(dialog));
        EXPECT_NE(Child(UI_CH_RENAME_CHILD_WAIT), 0u);
        // Drops the notices of typing and confirming, so Raised() shows only what the result
        // causes.
        m_notices.clear();
        Result(c.event, c.result, c.resultOld, c.resultNew);
        EXPECT_EQ(FrameIsValid(dialog), !c.done);
        if (c.done) {
            EXPECT_EQ(Raised(), std::vector<uint32_t>{UI_CH_RENAME_NOTIFY_DONE});
            // The dialog has destroyed itself, so its id must not be used for another lookup.
            m_dialog = 0;
            // A paid rename is counted as used only here, after success. A free one is never
            // counted.
            EXPECT_EQ(Journal(), paid ? std::vector<std::string>{"countPaidRenameUsed"} : std::vector<std::string>{});
            continue;
        }
        EXPECT_TRUE(Raised().empty());
        EXPECT_TRUE(FrameIsEnabled(dialog));
        // The typed names are kept after a failure, so the player can confirm again at once.
        EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_RENAME_CHILD_CONFIRM)));
        EXPECT_EQ(Child(UI_CH_RENAME_CHILD_WAIT), 0u);
        EXPECT_EQ(Child(UI_CH_RENAME_CHILD_ERROR) != 0, c.error);
        // No rename is counted and no request is repeated when the result is a failure.
        EXPECT_TRUE(Journal().empty());
    }
}

TEST_F(UiChRenameTest, TheDoneNotificationCarriesBothNames) {
    // Both dialogs report with the same notification and record, so the screen need not tell them
    // apart.
    for (FrameProc proc : {UiChRenameProc, UiChPaidRenameProc}) {
        m_world.featureCount = 1;
        g_reported = UiChSelectRename{};
        const FrameId screen = Make(CaptureRenameProc, nullptr, 0, {0, 0}, {640, 480});
        // Child code 1 is the one for which CaptureRenameProc copies the names.
        const FrameId dialog = Make(proc, u"Test Tester", 0, {0, 0}, {450, 420}, screen, 1);
        Tick();
        const bool paid = proc == UiChPaidRenameProc;
        // Both codes are turned into int32_t first, so that the two arms of the choice have the
        // same type.
        const int32_t nameChild = paid ? int32_t{UI_CH_PAID_RENAME_CHILD_NAME} : int32_t{UI_CH_RENAME_CHILD_NAME};
        if (paid)
            Type(u"test tester", FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_CURRENT));
        Type(u"Anna Bell", FrameGetChild(FrameGetChild(dialog, nameChild), NAME_CREATOR_CHILD_EDIT));
        Click(FrameGetChild(dialog, UI_CH_RENAME_CHILD_CONFIRM));
        if (paid)
            FrameNotifyParent(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX), DLG_MSG_NOTIFY_YES, nullptr,
                              nullptr);
        Result(paid ? GC_EVENT_CHARACTER_PAID_RENAME : GC_EVENT_CHARACTER_RENAMED, 0, u"Test Tester", u"Anna Bell");
        // Read from the copy in g_reported, since the dialog is already gone by now.
        EXPECT_EQ(std::u16string(g_reported.oldName), u"Test Tester");
        EXPECT_EQ(std::u16string(g_reported.newName), u"Anna Bell");
        EXPECT_FALSE(FrameIsValid(dialog));
        FrameDestroy(screen);
    }
}

// ---- paid rename ---------------------------------------------------------------------------

TEST_F(UiChRenameTest, PaidConfirmNeedsARenameLeftAMatchingCurrentNameAndANewOne) {
    // Confirm needs three things, and the icons show only two of them: image 1 for a condition
    // that is met and 3 for one that is not. In the last row both icons show 1, yet Confirm is
    // disabled because the new name is the old one.
    const struct {
        uint32_t count, used;
        std::u16string current, newName;
        bool enabled;
        int32_t leftImage;
        std::string leftText;
        int32_t matchImage;
        std::string matchText;
        std::string explain;
    } cases[] = {
        {2, 1, u"test  tester", u"Anna Bell", true, 1, "[87734]", 1, "[87736]", "[87530|'Test Tester'|1]"},
        {1, 1, u"test tester", u"Anna Bell", false, 3, "[87733]", 1, "[87736]", "[87530|'Test Tester'|0]"},
        {0, 2, u"test tester", u"Anna Bell", false, 3, "[87733]", 1, "[87736]", "[87530|'Test Tester'|0]"},
        {3, 0, u"test teste", u"Anna Bell", false, 1, "[87734]", 3, "[87735]", "[87530|'Test Tester'|3]"},
        {3, 0, u"test tester", u"Test Tester", false, 1, "[87734]", 1, "[87736]", "[87530|'Test Tester'|3]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.used << " " << testing::PrintToString(c.current));
        // Set before the dialog is opened, so that its texts and icons start from this row's
        // numbers.
        m_world.featureCount = c.count;
        m_world.used = c.used;
        OpenWith(UiChPaidRenameProc);
        EXPECT_TRUE(FrameHasFocus(Child(UI_CH_PAID_RENAME_CHILD_CURRENT)));
        Type(c.current);
        Type(c.newName, NewName(UI_CH_PAID_RENAME_CHILD_NAME));
        EXPECT_EQ(FrameIsEnabled(Child(UI_CH_RENAME_CHILD_CONFIRM)), c.enabled);
        // Starts at an index no row expects, so a call that writes nothing is noticed.
        int32_t image = -1;
        CtlImageListGetImage(Child(UI_CH_PAID_RENAME_CHILD_LEFT_ICON), nullptr, &image);
        EXPECT_EQ(image, c.leftImage);
        EXPECT_EQ(TextOf(Child(UI_CH_PAID_RENAME_CHILD_LEFT_TEXT)), c.leftText);
        CtlImageListGetImage(Child(UI_CH_PAID_RENAME_CHILD_MATCH_ICON), nullptr, &image);
        EXPECT_EQ(image, c.matchImage);
        EXPECT_EQ(TextOf(Child(UI_CH_PAID_RENAME_CHILD_MATCH_TEXT)), c.matchText);
        EXPECT_EQ(MarkupOf(Child(UI_CH_PAID_RENAME_CHILD_EXPLAIN)), c.explain);
        // More used than bought counts as none left. The numbers are unsigned, so for the row with
        // 0 and 2 a plain subtraction would give 4294967294.
        EXPECT_EQ(UiChPaidRenamesLeft(), c.count > c.used ? c.count - c.used : 0);
    }
}

}  // namespace

}  // namespace UiChRenameTests_cpp
