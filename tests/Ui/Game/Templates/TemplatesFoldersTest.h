// The fixture of the template folder windows' tests (list, load, save, manager, storage
// menu): the template windows' game (TemplatesTest.h) over a temporary user data folder, so
// that templates are real files the account client lists, reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Support/TempHome.h"
#include "TemplatesTest.h"

class TemplatesFoldersTest : public TemplatesTest {
public:
    // The last coded text a probed button was given (ProbeButton).
    static std::string& ButtonText();

protected:
    void TearDown() override;

    // The type folder on disk ("…/Templates/Skills").
    std::string Folder(uint32_t type) const;
    // A file below the type folder ('/' between folders), made by the test itself.
    void WriteFile(uint32_t type, const std::string& relative, const std::string& text) const;
    bool FileExists(uint32_t type, const std::string& relative) const;
    // Every file below the whole temporary home, relative to it, sorted.
    std::vector<std::string> AllFiles() const;
    // A template saved through the account client (the store's own encoder): its id.
    uint32_t SaveSkills(const std::u16string& name, const AccountTemplateDataSkill& data);
    uint32_t SaveEquip(const std::u16string& name, const AccountTemplateDataEquip& data);
    // The id of a template by its name relative to the type folder, 0 when not listed.
    uint32_t Find(uint32_t type, const std::u16string& name);

    // The entries of a template list in order: the name, "*" appended when greyed.
    static std::vector<std::u16string> Entries(FrameId list);
    static FrameId Entry(FrameId list, const std::u16string& name);
    // A mouse press on an entry (double: the second press of a double press).
    static void Press(FrameId list, const std::u16string& name, bool twice = false);
    static std::u16string Path(FrameId list);
    // The game view's template dialog by number (0 code equipment … 6 save skills).
    FrameId Dialog(uint32_t number) const;
    static void Click(FrameId button);
    // Records the coded texts a button is given from now on.
    static void ProbeButton(FrameId button);
    // The chat lines of the template channel since the last call.
    std::vector<std::string> ChatLines();
    // A coded text's display text.
    std::u16string Shown(const char16_t* coded) { return Decoded(coded); }

    CTempHome m_home;
    // Skill templates the own character (profession 9) can and cannot use.
    const AccountTemplateDataSkill m_usable = Skills(9, 0, {TPL_SK_A, TPL_SK_COMMON});
    const AccountTemplateDataSkill m_otherProfession = [] {
        AccountTemplateDataSkill data = Skills(3, 0, {TPL_SK_OTHER});
        data.attribCount = 0;
        return data;
    }();
};
