// The template save dialog: how a typed name picks a template or a folder, where the file
// ends up whatever is typed, what it reports, and a hero's equipment that arrives late.
#include "TemplatesFoldersTest.h"

#include <string>
#include <vector>

#include "Char/Cli/AcctCliTemplate.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesSave.h"

namespace TemplatesSaveTest_cpp {

namespace {

// Types names into the save dialog and checks what the dialog makes of them: the list selection,
// the rewritten name box, the usable button, the stored template, the files in the home and the
// chat line. Open records the type that the window lookup depends on, so it comes before every
// other helper. Saving closes the dialog even when it fails, which is why a test with several
// saves reopens it each time. The equipment test also plays server messages, because the hero's
// items are not known when the dialog opens.
class TemplatesSaveTest : public TemplatesFoldersTest {
protected:
    // The type comes first and the agent second here, the reverse of the load dialog's request.
    // Both are plain numbers, so a swap would still compile.
    void Open(uint32_t type, uint32_t agent) {
        m_type = type;
        TemplatesSaveOpen open{type, agent, {}};
        FrameBroadcast(UI_MSG_TEMPLATES_OPEN_SAVE, &open, nullptr);
        Tick();
    }
    // Relies on the type stored by the last Open: skills use dialog 6, equipment dialog 5.
    FrameId Window() const { return Dialog(m_type == ACCOUNT_TEMPLATE_TYPE_SKILL ? 6 : 5); }
    FrameId Child(int32_t code) const { return FrameGetChild(Window(), code); }
    FrameId List() const { return Child(TEMPLATES_SAVE_CHILD_LIST); }
    // Replaces the whole text, then sends the change notice itself. The dialog may rewrite the box
    // in response, so a test reads the result back with Typed.
    void Type(const std::u16string& text) {
        CtlEditSetText(Child(TEMPLATES_SAVE_CHILD_NAME), text.c_str());
        FrameNotifyParent(Child(TEMPLATES_SAVE_CHILD_NAME), CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    // The zeroed buffer keeps the result terminated even if nothing is written to it.
    std::u16string Typed() const {
        char16_t text[300] = {};
        CtlEditGetText(Child(TEMPLATES_SAVE_CHILD_NAME), 300, text);
        return text;
    }
    bool Usable(int32_t code) const { return FrameIsShown(Child(code)) && FrameIsEnabled(Child(code)); }
    uint32_t m_type = 0;
};

TEST_F(TemplatesSaveTest, ATypedNamePicksItsTemplateOrFolderAndSavingOverwritesWithoutAQuestion) {
    // The bar and rank given here are the build the character carries, which the save at the end
    // must put into Ann.
    Enter(MISSION_MAP_OUTPOST, {}, Bar(TPL_OWN, {TPL_SK_B}) + ";" + Ranks(TPL_OWN, {{TPL_ATTR_A, 9}}));
    SaveSkills(u"Ann", m_usable);
    SaveSkills(u"Folder\\inside", m_usable);
    Open(ACCOUNT_TEMPLATE_TYPE_SKILL, TPL_OWN);
    ASSERT_NE(Window(), 0u);
    // The id is taken before anything is typed, so the same id can later show that the save
    // replaced this template instead of adding another.
    const uint32_t ann = Find(ACCOUNT_TEMPLATE_TYPE_SKILL, u"Ann");
    EXPECT_FALSE(Usable(TEMPLATES_SAVE_CHILD_SAVE));  // no name yet

    struct Step {
        const char* what;
        std::u16string typed;
        TemplatesListSelection selected;
        std::u16string box;
        bool save, open;
    };
    // One enumeration step from id 0 yields the first folder at the root, and only one folder was
    // created.
    const uint32_t folder = [] {
        uint32_t id = 0;
        AccountCliTemplateEnumDirs(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &id);
        return id;
    }();
    // The steps share one dialog, so a selection carries over. "aNN" finds Ann and the box takes
    // the stored spelling; a new name selects id 0 but still counts as a template. "folder\"
    // selects the folder and empties the box. The last two name nothing that exists, so the folder
    // stays selected, the typed text stays, and Open remains the usable button.
    const Step steps[] = {
        {"a new name", u"Bea", {0, 1}, u"Bea", true, false},
        {"an existing name in another case: the template's own", u"aNN", {ann, 1}, u"Ann", true, false},
        {"a folder with its backslash", u"folder\\", {folder, 0}, u"", false, true},
        {"a folder that does not exist changes nothing", u"Nowhere\\", {folder, 0}, u"Nowhere\\", false, true},
        {"the parent entry at the root does not exist", u"..\\", {folder, 0}, u"..\\", false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Type(s.typed);
        const TemplatesListSelection selected = TemplatesListGetSelection(List());
        EXPECT_EQ(selected.id, s.selected.id);
        EXPECT_EQ(selected.isTemplate, s.selected.isTemplate);
        EXPECT_EQ(Typed(), s.box);
        EXPECT_EQ(Usable(TEMPLATES_SAVE_CHILD_SAVE), s.save);
        EXPECT_EQ(Usable(TEMPLATES_SAVE_CHILD_OPEN), s.open);
    }
    // Open enters the folder; "..\" there selects the parent entry.
    Click(Child(TEMPLATES_SAVE_CHILD_OPEN));
    EXPECT_EQ(Path(List()), u"\\Folder\\");
    Type(u"..\\");
    // The parent entry has id 0 and is no template. The same text matched nothing at the root,
    // where no such entry exists.
    EXPECT_EQ(TemplatesListGetSelection(List()).id, 0u);
    EXPECT_EQ(TemplatesListGetSelection(List()).isTemplate, 0u);
    EXPECT_EQ(Typed(), u"");
    Click(Child(TEMPLATES_SAVE_CHILD_OPEN));
    EXPECT_EQ(Path(List()), u"\\");

    // Typing an existing name and saving replaces that template's build at once.
    Type(u"ann");
    ChatLines();
    Click(Child(TEMPLATES_SAVE_CHILD_SAVE));
    Tick();
    EXPECT_EQ(Window(), 0u);
    AccountTemplateDataSkill saved{};
    // Loading by the id taken at the start proves that the template was overwritten in place.
    ASSERT_TRUE(AccountCliTemplateLoadSkill(ann, &saved, nullptr));
    EXPECT_EQ(saved.skill[0], TPL_SK_B);
    const std::vector<std::string> lines = ChatLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[50529|", 0), 0u) << lines[0];
}

TEST_F(TemplatesSaveTest, WhateverIsTypedTheFileStaysInsideTheTypeFolder) {
    Enter(MISSION_MAP_OUTPOST, {}, Bar(TPL_OWN, {TPL_SK_A}));
    struct Case {
        std::u16string typed;
        std::string file;    // below the skills folder, "" none
        std::string report;  // the chat line's text id
    };
    // Leading parent steps are dropped, so "..\..\x" ends as x.txt. A forward slash is removed and
    // does not separate folders, giving etcpasswd.txt, while "C:\y" loses its colon and keeps the
    // backslash as a folder step. Where the last part leaves no usable name, the save is refused
    // with 54104 and no file appears.
    const Case cases[] = {
        {u"..\\..\\x", "x.txt", "50529"},
        {u"/etc/passwd", "etcpasswd.txt", "50529"},
        {u"C:\\y", "C/y.txt", "50529"},
        {u"...", "", "54104"},
        {u"z\\.", "", "54104"},
        {u"z\\..", "", "54104"},
        {std::u16string(250, u'w'), "", "54104"},  // too long for a path
    };
    // The files present beforehand are the baseline; each successful case adds exactly one path to
    // the expected list.
    const std::vector<std::string> before = AllFiles();
    std::vector<std::string> expected = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        Open(ACCOUNT_TEMPLATE_TYPE_SKILL, TPL_OWN);
        Type(c.typed);
        ChatLines();
        Click(Child(TEMPLATES_SAVE_CHILD_SAVE));
        Tick();
        EXPECT_EQ(Window(), 0u);  // closed in every case
        const std::vector<std::string> lines = ChatLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("[" + c.report + "|", 0), 0u) << lines[0];
        if (!c.file.empty()) {
            EXPECT_TRUE(FileExists(ACCOUNT_TEMPLATE_TYPE_SKILL, c.file));
            // Cuts the home's own path off the front so the entry is relative, as AllFiles lists
            // it. A slash left at the start by the cut is removed after the loop.
            expected.push_back(Folder(ACCOUNT_TEMPLATE_TYPE_SKILL).substr(m_home.Folder().SysSub("").size()) + "/" +
                               c.file);
        }
    }
    // Nothing else was written anywhere in the home.
    for (std::string& file : expected)
        if (!file.empty() && file[0] == '/')
            file.erase(0, 1);
    // New paths were appended at the end, and the vectors are compared position by position.
    std::sort(expected.begin(), expected.end());
    // Full equality also catches a stray file or one written by a refused case, which the checks
    // for single files would miss.
    EXPECT_EQ(AllFiles(), expected);
}

TEST_F(TemplatesSaveTest, AHerosEquipmentCanBeSavedOnceItsInventoryReports) {
    Enter(MISSION_MAP_OUTPOST, {});
    Open(ACCOUNT_TEMPLATE_TYPE_EQUIP, TPL_HERO);
    ASSERT_NE(Window(), 0u);
    // Opening the dialog for the hero sends exactly one request, naming the hero's inventory; the
    // items arrive later.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{133, TPL_HERO_INVENTORY}}));
    Type(u"Hero gear");
    // A valid name is not enough while the hero's items are unknown.
    EXPECT_FALSE(Usable(TEMPLATES_SAVE_CHILD_SAVE));
    Serve("words 323 7 0;words 347 7 1 4 330 0 0 0 0 0");  // the player's inventory: not the hero's
    EXPECT_FALSE(Usable(TEMPLATES_SAVE_CHILD_SAVE));
    // Two item records arrive, for slots 4 and 8. Only the first may reach the saved template.
    Serve("words 347 9 2 4 330 1 381 0 0 2 8 333 0 0 0 0 0");
    ASSERT_TRUE(Usable(TEMPLATES_SAVE_CHILD_SAVE));
    Click(Child(TEMPLATES_SAVE_CHILD_SAVE));
    AccountTemplateDataEquip saved{};
    ASSERT_TRUE(AccountCliTemplateLoadEquip(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"Hero gear"), &saved, nullptr));
    ASSERT_EQ(saved.itemCount, 1u);  // slot 8 is never saved
    EXPECT_EQ(saved.item[0].pvpItemIndex, TPL_PVP_OWN_ARMOUR);
    // The upgrade must be saved along with the item it sits on.
    EXPECT_EQ(saved.item[0].unlockId[0], TPL_RUNE_ANY);
}

}  // namespace

}  // namespace TemplatesSaveTest_cpp
