// The name-entry control: modes by region, the rule rows and their texts, the marks of the
// characters that break a rule, the message line, and the capitalisation of typed names.
#include "UiChDlgTest.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Support/Fatal.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrName.h"
#include "UiGameFake.h"
#include "Ui/UiNameCreator.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace UiNameCreatorTest_cpp {

namespace {

// Opens the name control in a dialog, types into it or sends it messages, and reads the outcome
// back from its child frames and the notices it raises. A test sets s_region before opening,
// because the control picks its modes from the region when it is made. The class procedure added
// over the edit box has no fixture to write to, so it leaves what it sees in the static s_marks,
// which Marked turns into positions. The last test goes one level up and opens the whole name page
// over a creation context that must outlive it.
class UiNameCreatorTest : public UiChDlgTest {
protected:
    // The type travels as the pointer value itself, not as the address of a number.
    FrameId OpenCreator(uint32_t type) {
        return Open(UiNameCreatorProc, reinterpret_cast<const void*>(static_cast<uintptr_t>(type)));
    }
    FrameId Edit() const { return Child(NAME_CREATOR_CHILD_EDIT); }
    FrameId Modes() const { return Child(NAME_CREATOR_CHILD_MODES); }
    // Reads the modes back from the drop list in list order. The item data is the mode number, so
    // region 1 gives {4, 2} for a character.
    std::vector<uint32_t> OfferedModes() const {
        uintptr_t count = 0;
        FrameSendMsg(Modes(), CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
        std::vector<uint32_t> modes;
        for (uintptr_t i = 0; i < count; ++i) {
            // The list takes the index from the first element and writes the item's data into the
            // second.
            uintptr_t pair[2] = {i, 0};
            FrameSendMsg(Modes(), CTL_DROPLIST_MSG_GET_ITEM_DATA, pair, nullptr);
            modes.push_back(static_cast<uint32_t>(pair[1]));
        }
        return modes;
    }
    // Takes a position in the list, not a mode: with the modes {4, 2}, index 1 chooses mode 2. The
    // notification is sent in the list's name, so the control reacts as to a user's choice.
    void ChooseMode(uintptr_t index) {
        FrameSendMsg(Modes(), CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void*>(index), nullptr);
        FrameNotifyParent(Modes(), CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(index), nullptr);
    }
    // Shown rows by child code, in child order, with their texts.
    std::vector<std::pair<int32_t, std::string>> Rows() const {
        std::vector<std::pair<int32_t, std::string>> rows;
        // Following the sibling chain keeps the order of the frames. Sorting by code would hide
        // whether row 8 really stands before row 7.
        for (FrameId child = FrameGetRelative(m_dialog, FRAME_RELATION_CHILD_FIRST, 0); child;
             child = FrameGetRelative(m_dialog, FRAME_RELATION_CHILD_NEXT, child)) {
            const int32_t code = FrameGetChildCode(child);
            // Codes below NAME_CREATOR_CHILD_RULES are the control's fixed parts. Hidden rows are
            // left out because rows of another mode stay alive after a switch.
            if (code >= NAME_CREATOR_CHILD_RULES && FrameIsShown(child))
                rows.emplace_back(code, TextOf(FrameGetChild(child, NAME_RULE_CHILD_TEXT)));
        }
        return rows;
    }
    static int32_t Icon(FrameId row) {
        // -1 stays when the image list writes no index.
        int32_t index = -1;
        CtlImageListGetImage(FrameGetChild(row, NAME_RULE_CHILD_ICON), nullptr, &index);
        return index;
    }
    uint32_t Valid() const {
        // Starts at 7, which is neither 0 nor 1, so a message nobody answers fails every
        // expectation.
        uint32_t valid = 7;
        FrameSendMsg(m_dialog, NAME_CREATOR_MSG_IS_VALID, &valid, nullptr);
        return valid;
    }
    // The marks the edit box got last.
    static std::vector<uint32_t> s_marks;
    // Sits on top of the edit box's own procedure. The message carries two words: the number of
    // marks, then the address of an array with one mark per character. Each message replaces the
    // last copy, and all messages go on to the base procedure so the box keeps working.
    static uintptr_t RecordMarks(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == CTL_EDIT_MSG_SET_CHAR_CLASSES) {
            const auto* pair = static_cast<const uintptr_t*>(data);
            const auto* marks = reinterpret_cast<const uint32_t*>(pair[1]);
            s_marks.assign(marks, marks + pair[0]);
        }
        return FrameCallBaseProc(hdr, data, result);
    }
    // Turns the array of marks into the indexes of the marked characters. For "Anna B3ll" only the
    // digit is marked, which gives {6}.
    std::vector<uint32_t> Marked() const {
        std::vector<uint32_t> at;
        for (size_t i = 0; i < s_marks.size(); ++i) {
            if (s_marks[i])
                at.push_back(static_cast<uint32_t>(i));
        }
        return at;
    }
};

// Opens the control once per region and type. The list and its label share one condition, more
// than one mode, while the explanation depends on the region and type: a tag in region 1 has one
// mode and no explanation, a character in region 0 has one mode and does.
TEST_F(UiNameCreatorTest, TheRegionChoosesTheModesAndASingleModeHidesTheList) {
    const struct {
        uint32_t region, type;
        std::vector<uint32_t> modes;
        std::string explanation;  // empty: hidden
    } cases[] = {
        {1, NAME_CREATOR_CHARACTER, {4, 2}, "[1178]"},
        {1, NAME_CREATOR_TAG, {4}, ""},
        {0, NAME_CREATOR_CHARACTER, {2}, "[1176]"},
        {9, NAME_CREATOR_GUILD, {2}, "[1176]"},  // 7 and above count as 0
        {5, NAME_CREATOR_CHARACTER, {0, 2}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region << " " << c.type);
        // Must come before OpenCreator, since the control reads the region while it is created.
        s_region = c.region;
        OpenCreator(c.type);
        EXPECT_EQ(OfferedModes(), c.modes);
        const bool listed = c.modes.size() > 1;
        EXPECT_EQ(FrameIsShown(Modes()), listed);
        EXPECT_EQ(FrameIsShown(Child(NAME_CREATOR_CHILD_MODES_LABEL)), listed);
        const FrameId explain = Child(NAME_CREATOR_CHILD_EXPLAIN);
        EXPECT_EQ(FrameIsShown(explain), !c.explanation.empty());
        if (!c.explanation.empty()) {
            EXPECT_EQ(TextOf(explain), c.explanation);
        }
    }
}

// Outlives a single test and a single case, so whoever reads it clears it first.
std::vector<uint32_t> UiNameCreatorTest::s_marks;

// One rule row as the user sees it. The defaulted comparison covers code, text and met state
// together, so whole lists can be compared at once.
struct Row {
    int32_t code;
    std::string text;
    bool met;
    bool operator==(const Row&) const = default;
};
// Lets a failed comparison print rows readably, for example "6[1181|3]-" for an unmet row 6.
std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.code << r.text << (r.met ? "+" : "-");
}

TEST_F(UiNameCreatorTest, EachRuleRowTurnsWithTheTypedNameAndBadCharactersAreMarked) {
    // The number in a row's text is the limit: 19 characters for a character name, 31 for a guild,
    // 4 for a tag. The message counts what is left, so nine typed characters give 19 - 9 = 10 for
    // a character and 31 - 9 = 22 for a guild. Past the limit it turns to [1173], and the first
    // character too many is marked: index 19 of the 20 typed, or index 4 of "abcde".
    const struct {
        uint32_t type;
        std::u16string typed;
        std::vector<Row> rows;
        std::string message;
        uint32_t valid;
        std::vector<uint32_t> marked;
    } cases[] = {
        // Mode 2 has no row for the script check (child 8).
        {NAME_CREATOR_CHARACTER, u"", {{5, "[1180|19]", true}, {6, "[1181|3]", false}, {9, "[1191]", false}, {7, "[1198]", true}},
         "[1171|19]", 0, {}},
        {NAME_CREATOR_CHARACTER, u"Anna Bell", {{5, "[1180|19]", true}, {6, "[1182|3]", true}, {9, "[1192]", true}, {7, "[1198]", true}},
         "[1171|10]", 1, {}},
        {NAME_CREATOR_CHARACTER, u"Abcdefghij Klmnopqrs",
         {{5, "[1179|19]", false}, {6, "[1182|3]", true}, {9, "[1192]", true}, {7, "[1198]", true}}, "[1173]", 0, {19}},
        {NAME_CREATOR_CHARACTER, u"Anna B3ll", {{5, "[1180|19]", true}, {6, "[1182|3]", true}, {9, "[1192]", true}, {7, "[1197]", false}},
         "[1171|10]", 0, {6}},
        {NAME_CREATOR_GUILD, u"Anna Bell", {{5, "[1180|31]", true}, {6, "[1182|3]", true}, {9, "[1192]", true}, {7, "[1198]", true}},
         "[1171|22]", 1, {}},
        {NAME_CREATOR_TAG, u"abcde", {{5, "[1179|4]", false}, {6, "[1182|2]", true}, {10, "[1206]", true}, {7, "[1198]", true}},
         "[1173]", 0, {4}},
        {NAME_CREATOR_TAG, u"a", {{5, "[1180|4]", true}, {6, "[1181|2]", false}, {10, "[1206]", true}, {7, "[1198]", true}},
         "[1171|3]", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed) + " " + std::to_string(c.type));
        OpenCreator(c.type);
        // Added after opening and before typing, so the recorder sees the marks that typing
        // causes. The clear that follows drops those of the previous case.
        FrameAddClass(Edit(), RecordMarks, CLASS_FLAG_DISPATCHABLE);
        s_marks.clear();
        Type(c.typed, Edit());
        ServeTexts();
        std::vector<Row> rows;
        for (const auto& [code, text] : Rows())
            rows.push_back(Row{code, text, Icon(Child(code)) == NAME_RULE_IMAGE_MET});
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(MarkupOf(Child(NAME_CREATOR_CHILD_MESSAGE)), c.message);
        EXPECT_EQ(Valid(), c.valid);
        // The control sends one mark per character, marked or not. The empty name sends none.
        EXPECT_EQ(s_marks.size(), c.typed.size());
        EXPECT_EQ(Marked(), c.marked);
        // One notice for each typed character, even when the name's validity does not change.
        EXPECT_EQ(Raised(), std::vector<uint32_t>(c.typed.size(), NAME_CREATOR_NOTIFY_CHANGED));
    }
}

// Goes from mode 4 to mode 2 and back with a name already typed. Mode 2 shows row 9 where mode 4
// shows row 8.
TEST_F(UiNameCreatorTest, SwitchingTheModeShowsTheRowsAgainInTableOrderWithoutMakingNewOnes) {
    s_region = 1;  // modes 4 and 2
    OpenCreator(NAME_CREATOR_CHARACTER);
    Type(u"Anna", Edit());
    auto codes = [&] {
        std::vector<int32_t> shown;
        for (const auto& row : Rows())
            shown.push_back(row.first);
        return shown;
    };
    EXPECT_EQ(codes(), (std::vector<int32_t>{5, 6, 8, 7}));
    // The frames are remembered so that the comparison at the end can prove the rows were hidden
    // and shown again, not destroyed and rebuilt.
    const FrameId made[] = {Child(5), Child(6), Child(7), Child(8)};
    // Takes away the four notices of "Anna". Otherwise the next check would not see exactly the
    // one from the mode change.
    Raised();
    ChooseMode(1);
    EXPECT_EQ(codes(), (std::vector<int32_t>{5, 6, 9, 7}));
    EXPECT_EQ(TextOf(Child(NAME_CREATOR_CHILD_EXPLAIN)), "[1176]");
    EXPECT_EQ(Raised(), std::vector<uint32_t>{NAME_CREATOR_NOTIFY_CHANGED});
    ChooseMode(0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{5, 6, 8, 7}));
    EXPECT_EQ(TextOf(Child(NAME_CREATOR_CHILD_EXPLAIN)), "[1178]");
    const FrameId again[] = {Child(5), Child(6), Child(7), Child(8)};
    EXPECT_TRUE(std::equal(std::begin(made), std::end(made), std::begin(again)));
    // Row 9 was made for mode 2 and still exists, only hidden.
    EXPECT_FALSE(FrameIsShown(Child(9)));
}

// Also checks that the dialog passes its focus to the edit box, that a short buffer cuts the name,
// and that the focus can be dropped.
TEST_F(UiNameCreatorTest, NamesAreCapitalisedWordByWordAndTagsKeepEachLetter) {
    const struct {
        uint32_t type;
        std::u16string typed, shown;
    } cases[] = {
        {NAME_CREATOR_CHARACTER, u"aNNa bELL", u"Anna Bell"},
        {NAME_CREATOR_GUILD, u"tHE oRDER", u"The Order"},
        {NAME_CREATOR_TAG, u"aNnA", u"aNnA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        OpenCreator(c.type);
        Type(c.typed, m_dialog);  // the focus goes on to the edit box
        EXPECT_TRUE(FrameHasFocus(Edit()));
        // Room for seven characters and the terminator, so "Anna Bell" comes back as "Anna Be".
        // GET_LENGTH does not depend on a buffer and still reports 9.
        char16_t name[8] = {};
        UiNameCreatorText text{8, name};
        FrameSendMsg(m_dialog, NAME_CREATOR_MSG_GET_NAME, &text, nullptr);
        EXPECT_EQ(std::u16string(name), c.shown.substr(0, 7));
        uint32_t length = 0;
        FrameSendMsg(m_dialog, NAME_CREATOR_MSG_GET_LENGTH, &length, nullptr);
        EXPECT_EQ(length, c.shown.size());
        FrameSendMsg(m_dialog, NAME_CREATOR_MSG_DROP_FOCUS, nullptr, nullptr);
        EXPECT_EQ(FrameGetFocus(), 0u);
    }
}

TEST_F(UiNameCreatorTest, DisablingReachesEveryPartAndMisuseIsFatal) {
    s_region = 1;
    OpenCreator(NAME_CREATOR_GUILD);
    FrameEnable(m_dialog, 0);
    // Covers the fixed parts, 0 to 4, and the rule rows from 5 up, since disabling the dialog has
    // to reach both.
    for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 7, 8})
        EXPECT_FALSE(FrameIsEnabled(Child(code))) << code;
    FrameEnable(m_dialog, 1);
    EXPECT_TRUE(FrameIsEnabled(Edit()));
    EXPECT_FATAL(FrameSendMsg(m_dialog, NAME_CREATOR_MSG_IS_VALID, nullptr, nullptr), "nameIsValid");
    // A buffer size without a buffer: the control must stop on the missing destination.
    UiNameCreatorText text{8, nullptr};
    EXPECT_FATAL(FrameSendMsg(m_dialog, NAME_CREATOR_MSG_GET_NAME, &text, nullptr), "dest");
    // Mode 6 lies above NAME_MODES and is sent straight to a row, past the mode list, which would
    // not offer it.
    EXPECT_FATAL(FrameSendMsg(Child(5), NAME_RULE_MSG_SET_MODE, reinterpret_cast<void*>(uintptr_t{6}), nullptr),
                 "nameMode <= NAME_MODES");
}

}  // namespace

// ---- the name page of character creation -----------------------------------------------

namespace {

TEST_F(UiNameCreatorTest, TheNamePageTellsTheContextWhetherTheNameIsValid) {
    CrContextSetOps(UiGameFakeQuietCreation());
    {
        // The context lives in its own block so that it is gone before the creation operations are
        // taken away below.
        CrContext context(0);
        const FrameId page = Open(CrNameProc, &context);
        const FrameId creator = FrameGetChild(page, CR_NAME_CHILD_CREATOR);
        EXPECT_TRUE(FrameHasFocus(FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT)));
        EXPECT_EQ(TextOf(FrameGetChild(page, CR_NAME_CHILD_LABEL)), "[359]");
        // The pieces add up in the same box: "Anna" alone is not enough, "Anna Bell" is valid, and
        // the digit in "Anna Bell3" makes it invalid again.
        const struct {
            std::u16string typed;
            bool ready;
        } steps[] = {{u"Anna", false}, {u" Bell", true}, {u"3", false}};
        for (const auto& step : steps) {
            Type(step.typed);
            EXPECT_EQ(context.Ready(), step.ready) << testing::PrintToString(step.typed);
        }
        char16_t name[20] = {};
        UiNameCreatorText text{20, name};
        FrameSendMsg(page, CR_NAME_MSG_GET_NAME, &text, nullptr);
        // The page hands out the text as typed, even though the name is not valid at this point.
        EXPECT_EQ(std::u16string(name), u"Anna Bell3");
        FrameSendMsg(page, CR_NAME_MSG_DROP_FOCUS, nullptr, nullptr);
        EXPECT_EQ(FrameGetFocus(), 0u);
        // The page holds a pointer to the context, so the dialog has to go while the context still
        // exists. Zeroing m_dialog keeps the dead frame from being used again.
        FrameDestroy(m_dialog);
        m_dialog = 0;
    }
    CrContextSetOps(nullptr);
}

}  // namespace

}  // namespace UiNameCreatorTest_cpp
