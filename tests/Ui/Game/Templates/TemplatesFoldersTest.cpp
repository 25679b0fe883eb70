/*
 * Feeds the template windows with real files and reads back what they show. Templates reach the
 * disk through the account client's save or as raw text; a saved one is then looked up by name,
 * because the save call reports no id. Window state comes from walking the children of the list's
 * page, and input goes in as mouse messages or as a button's notification to its parent. Probed
 * button texts land in one static string shared by the probes, so a test follows one button at a
 * time.
 */
#include "TemplatesFoldersTest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Base/Os/OsAnsi.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "../../UiTest.h"

namespace {

// Sits on top of the button's own procedure: it notes the text and still hands every message to
// the base, so the button behaves as it would unprobed.
uintptr_t ButtonTextProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == CTL_BTN_MSG_SET_CODED_TEXT && data)
        TemplatesFoldersTest::ButtonText() = UiTestCoded(static_cast<const char16_t*>(data));
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

std::string& TemplatesFoldersTest::ButtonText() {
    static std::string text;
    return text;
}

void TemplatesFoldersTest::ProbeButton(FrameId button) {
    // Emptied first, so that text recorded for an earlier button cannot pass for this one's.
    ButtonText().clear();
    FrameAddClass(button, ButtonTextProbe, 0);
}

// Unloading happens while m_home still exists; members are destroyed only after TearDown has
// returned.
void TemplatesFoldersTest::TearDown() {
    for (uint32_t type : {ACCOUNT_TEMPLATE_TYPE_SKILL, ACCOUNT_TEMPLATE_TYPE_EQUIP})
        AccountCliTemplateUnloadAll(type);
    TemplatesTest::TearDown();
}

std::string TemplatesFoldersTest::Folder(uint32_t type) const {
    char16_t folder[MAX_PATH];
    AccountCliTemplateGetFolder(type, folder);
    char sys[4 * MAX_PATH];
    EXPECT_TRUE(OsPathToSystem(folder, sys, sizeof(sys)));
    return sys;
}

void TemplatesFoldersTest::WriteFile(uint32_t type, const std::string& relative, const std::string& text) const {
    const std::filesystem::path path = Folder(type) + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
}

bool TemplatesFoldersTest::FileExists(uint32_t type, const std::string& relative) const {
    return std::filesystem::exists(Folder(type) + "/" + relative);
}

std::vector<std::string> TemplatesFoldersTest::AllFiles() const {
    std::vector<std::string> files;
    const std::string root = m_home.Folder().SysSub("");
    for (auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), root).string());
    // Directory iteration has no defined order, so the list is sorted to be comparable.
    std::sort(files.begin(), files.end());
    return files;
}

uint32_t TemplatesFoldersTest::SaveSkills(const std::u16string& name, const AccountTemplateDataSkill& data) {
    uint32_t error = 0;
    EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, name.c_str(), &data, &error));
    return Find(ACCOUNT_TEMPLATE_TYPE_SKILL, name);
}

uint32_t TemplatesFoldersTest::SaveEquip(const std::u16string& name, const AccountTemplateDataEquip& data) {
    uint32_t error = 0;
    EXPECT_TRUE(AccountCliTemplateSaveEquip(ACCOUNT_TEMPLATE_STORE_LOCAL, name.c_str(), &data, &error));
    return Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, name);
}

// Splits at the last backslash: "Arena\Team" gives the filter "Arena\" and the name "Team", while
// "Healer" gives an empty filter.
uint32_t TemplatesFoldersTest::Find(uint32_t type, const std::u16string& name) {
    AccountCliTemplateLoadAll(type);
    const size_t slash = name.rfind(u'\\');
    const std::u16string filter = slash == std::u16string::npos ? u"" : name.substr(0, slash + 1);
    const std::u16string last = slash == std::u16string::npos ? name : name.substr(slash + 1);
    uint32_t id = 0;
    // The id is both cursor and result: 0 starts the enumeration and each successful call moves it
    // on to another template.
    while (AccountCliTemplateEnum(type, filter.c_str(), &id))
        if (last == AccountCliTemplateGetName(id))
            return id;
    return 0;
}

std::vector<std::u16string> TemplatesFoldersTest::Entries(FrameId list) {
    std::vector<std::u16string> names;
    const FrameId page = TemplatesListGetPage(list);
    for (FrameId item = FrameGetRelative(page, FRAME_RELATION_CHILD_FIRST, 0); item;
         item = FrameGetRelative(page, FRAME_RELATION_CHILD_NEXT, item)) {
        // Children that give no entry info are left out of the result.
        TemplatesListEntryInfo info{};
        if (TemplatesListGetEntryInfo(item, &info))
            names.push_back(std::u16string(info.name) + (info.greyed ? u"*" : u""));
    }
    return names;
}

FrameId TemplatesFoldersTest::Entry(FrameId list, const std::u16string& name) {
    const FrameId page = TemplatesListGetPage(list);
    for (FrameId item = FrameGetRelative(page, FRAME_RELATION_CHILD_FIRST, 0); item;
         item = FrameGetRelative(page, FRAME_RELATION_CHILD_NEXT, item)) {
        TemplatesListEntryInfo info{};
        if (TemplatesListGetEntryInfo(item, &info) && name == info.name)
            return item;
    }
    return 0;
}

void TemplatesFoldersTest::Press(FrameId list, const std::u16string& name, bool twice) {
    const FrameId entry = Entry(list, name);
    ASSERT_NE(entry, 0u) << std::string(name.begin(), name.end());
    FrameMouseMsg mouse{0, 0, 0, 0, 1, 1, 0};
    FrMsgSend(FrameFromId(entry), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    // The first press may have destroyed the entry, so the second is sent only while the frame is
    // still valid.
    if (twice && FrameIsValid(entry)) {
        mouse.flags = 1;
        FrMsgSend(FrameFromId(entry), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    }
}

std::u16string TemplatesFoldersTest::Path(FrameId list) {
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = {};
    TemplatesListGetPath(list, path);
    return path;
}

FrameId TemplatesFoldersTest::Dialog(uint32_t number) const {
    return DialogGetFrame(View(), GmViewTemplatesDialog(number));
}

// Notifies the parent directly instead of going through mouse input, so visibility and enabling
// have to be asserted here.
void TemplatesFoldersTest::Click(FrameId button) {
    ASSERT_NE(button, 0u);
    ASSERT_TRUE(FrameIsShown(button));
    ASSERT_TRUE(FrameIsEnabled(button));
    FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
}

std::vector<std::string> TemplatesFoldersTest::ChatLines() {
    std::vector<std::string> lines;
    // The prefix is 13 characters long, hence substr(13); rfind at position 0 matches only at the
    // start of the call.
    for (const std::string& call : ViewCalls())
        if (call.rfind("chat line 10 ", 0) == 0)
            lines.push_back(call.substr(13));
    return lines;
}
