// The template manager: which page opens, its buttons for a template or a folder, delete at
// once, and renames that never overwrite.
#include "TemplatesFoldersTest.h"

#include <string>
#include <vector>

#include "Char/Cli/AcctCliTemplate.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesManage.h"

namespace TemplatesManageTest_cpp {

namespace {

// Drives the manager window through frame messages and judges it by its child frames, the template
// files on disk and the chat lines. Each test enters a map before it opens the window, and the
// helpers look every frame up again from the dialog, so they have nothing to find until Open has
// run. Page questions go to the page control, while the list, button and rename helpers look at
// the skills page alone. Rename plays the whole popup through, and its caller then reads the
// outcome from chat, list and folder.
class TemplatesManageTest : public TemplatesFoldersTest {
protected:
    void Open(uint32_t type) {
        FrameBroadcast(UI_MSG_TEMPLATES_OPEN_MANAGE, &type, nullptr);
        Tick();
    }
    FrameId Window() const { return Dialog(4); }
    FrameId Pages() const { return FrameGetChild(Window(), TEMPLATES_MANAGE_CHILD_PAGES); }
    // The result starts as all ones because 0 is a real page: a message nobody answers must not
    // pass for the skills page.
    uint32_t Shown() const {
        uintptr_t page = ~uintptr_t{0};
        FrameSendMsg(Pages(), CTL_PAGE_MSG_GET_PAGE, nullptr, &page);
        return static_cast<uint32_t>(page);
    }
    // The type number travels by value inside the pointer argument, not as an address. An
    // unanswered request leaves frame 0.
    FrameId Page(uint32_t type) const {
        uintptr_t page = 0;
        FrameSendMsg(Pages(), CTL_PAGE_MSG_GET_PAGE_FRAME, reinterpret_cast<void*>(uintptr_t{type}), &page);
        return static_cast<FrameId>(page);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(Page(ACCOUNT_TEMPLATE_TYPE_SKILL), code); }
    FrameId List() const { return Child(TEMPLATES_MANAGE_PAGE_CHILD_LIST); }
    // Both halves matter: a button swapped out for another is hidden, whatever its enabled state.
    bool Usable(int32_t code) const { return FrameIsShown(Child(code)) && FrameIsEnabled(Child(code)); }
    // Renames the listed template through the popup.
    void Rename(const std::u16string& from, const std::u16string& to) {
        // The name must be listed in the folder now showing, since the press selects the template
        // that the popup will rename.
        Press(List(), from);
        Click(Child(TEMPLATES_MANAGE_PAGE_CHILD_RENAME));
        const FrameId popup = Child(TEMPLATES_MANAGE_PAGE_CHILD_POPUP);
        ASSERT_NE(popup, 0u);
        const FrameId rename = FrameGetChild(popup, TEMPLATES_MANAGE_RENAME_CHILD_RENAME);
        // With the name still unchanged there is nothing to rename, so the button has to start
        // disabled.
        EXPECT_FALSE(FrameIsEnabled(rename));
        const FrameId edit = FrameGetChild(popup, TEMPLATES_MANAGE_RENAME_CHILD_NAME);
        CtlEditSetText(edit, to.c_str());
        // The text is set from code, so the change notice is sent by hand before the button is
        // pressed.
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        Click(rename);
        // The popup must close whether the rename succeeds or is refused; only the chat line tells
        // the two apart.
        EXPECT_EQ(Child(TEMPLATES_MANAGE_PAGE_CHILD_POPUP), 0u);
    }
};

TEST_F(TemplatesManageTest, TheInitialTypeChoosesThePage) {
    Enter(MISSION_MAP_OUTPOST, {});
    // Type 2 has no page of its own and falls back to page 0, while 1 and 0 open the page of the
    // same number.
    for (auto [type, page] : {std::pair{2u, 0u}, std::pair{1u, 1u}, std::pair{0u, 0u}}) {
        SCOPED_TRACE(type);
        Open(type);
        ASSERT_NE(Window(), 0u);
        EXPECT_EQ(Shown(), page);
        FrameNotifyParent(FrameGetChild(Page(page), TEMPLATES_MANAGE_PAGE_CHILD_CLOSE), 7, nullptr, nullptr);
        Tick();
        EXPECT_EQ(Window(), 0u);
    }
}

TEST_F(TemplatesManageTest, DeleteActsAtOnceAndRenameNeverOverwrites) {
    Enter(MISSION_MAP_OUTPOST, {});
    SaveSkills(u"Ann", m_usable);
    SaveSkills(u"Bea", m_otherProfession);
    SaveSkills(u"Gone", m_usable);
    SaveSkills(u"Sub\\inside", m_usable);
    Open(0);
    ASSERT_NE(Window(), 0u);
    // Nothing is selected in a newly opened window, so neither button has a target.
    EXPECT_FALSE(Usable(TEMPLATES_MANAGE_PAGE_CHILD_DELETE));
    EXPECT_FALSE(Usable(TEMPLATES_MANAGE_PAGE_CHILD_RENAME));

    // A folder: Open instead of Delete, no Rename.
    Press(List(), u"Sub");
    EXPECT_FALSE(FrameIsShown(Child(TEMPLATES_MANAGE_PAGE_CHILD_DELETE)));
    EXPECT_TRUE(Usable(TEMPLATES_MANAGE_PAGE_CHILD_OPEN));
    EXPECT_FALSE(Usable(TEMPLATES_MANAGE_PAGE_CHILD_RENAME));

    // Delete: no question, the file and the entry go, the report follows.
    Press(List(), u"Gone");
    // Called for its side effect: it takes out the lines gathered so far, so the count of one
    // below belongs to the delete alone.
    ChatLines();
    Click(Child(TEMPLATES_MANAGE_PAGE_CHILD_DELETE));
    EXPECT_FALSE(FileExists(ACCOUNT_TEMPLATE_TYPE_SKILL, "Gone.txt"));
    EXPECT_EQ(Entries(List()), (std::vector<std::u16string>{u"Sub", u"Ann", u"Bea"}));
    std::vector<std::string> lines = ChatLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[54102|", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("Gone"), std::string::npos) << lines[0];

    struct Case {
        const char* what;
        std::u16string from, to;
        std::string report;
        std::vector<std::u16string> entries;
        std::vector<std::string> files;  // that must exist afterwards
    };
    // The cases build on each other: Ann becomes Cid, then Dan, and the last one must leave Dan
    // alone. "bea" collides with Bea although the case differs. Report 63269 goes with a completed
    // rename, 63270 with a refused one. Cid, which the character can use, is listed after Bea,
    // which it cannot, so this list does not put usable templates first as the load dialog does.
    const Case cases[] = {
        {"onto an existing name", u"Ann", u"bea", "63270", {u"Sub", u"Ann", u"Bea"}, {"Ann.txt", "Bea.txt"}},
        {"to a new name", u"Ann", u"Cid", "63269", {u"Sub", u"Bea", u"Cid"}, {"Cid.txt"}},
        {"upwards out of the folder stays in it", u"Cid", u"..\\..\\Dan", "63269", {u"Sub", u"Bea", u"Dan"},
         {"Dan.txt"}},
        {"to no file name", u"Dan", u"x\\..", "63270", {u"Sub", u"Bea", u"Dan"}, {"Dan.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rename(c.from, c.to);
        lines = ChatLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("[" + c.report + "|", 0), 0u) << lines[0];
        EXPECT_EQ(Entries(List()), c.entries);
        for (const std::string& file : c.files)
            EXPECT_TRUE(FileExists(ACCOUNT_TEMPLATE_TYPE_SKILL, file)) << file;
    }
    // Checked only after the loop because the first case still needs Ann.txt; its absence now
    // shows that a rename moves the file and leaves no copy.
    EXPECT_FALSE(FileExists(ACCOUNT_TEMPLATE_TYPE_SKILL, "Ann.txt"));
    // The refused "x\.." must not leave a folder named after its first part.
    EXPECT_FALSE(FileExists(ACCOUNT_TEMPLATE_TYPE_SKILL, "x"));
}

}  // namespace

}  // namespace TemplatesManageTest_cpp
