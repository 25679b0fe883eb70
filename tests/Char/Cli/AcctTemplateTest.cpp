// Template codes (the bit layouts of both kinds with their older forms, the text
// alphabet, validation against the constant tables) and the template store on disk
// (name cleaning, subfolders, ids, lazy loads, saves, renames, deletes, listing).
// The constant tables' attributes: 0-2 of profession 1 (0 primary), 3, 4 and 6 of 2 (3
// primary), 5 of 3, 7 of 4; skills 3420-3422 are template skills of every profession,
// 3423-3425 of professions 1-3, 3400 is not a template skill.
#include "Char/Cli/AcctCliContext.h"
#include "Char/Cli/AcctCliTemplate.h"

#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/BitIo.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Support/FilesIdle.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace AcctTemplateTest_cpp {

namespace {

// The character at position n stands for the 6-bit value n. The tests use it to build codes
// without the writer under test, and so can make forms that the writer does not produce.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Builds a skill record from short lists. Nothing checks the lengths, so the lists must fit the
// record's arrays.
AccountTemplateDataSkill Skill(uint32_t primary, uint32_t secondary, std::vector<std::pair<uint32_t, uint32_t>> attribs,
                               std::vector<uint32_t> skills) {
    // The zeroed start matters: unused attributes and skills must be 0 for the byte comparison
    // after a round trip.
    AccountTemplateDataSkill data{};
    data.profPrimary = primary;
    data.profSecondary = secondary;
    data.attribCount = static_cast<uint32_t>(attribs.size());
    for (size_t i = 0; i < attribs.size(); ++i) {
        data.attrib[i] = attribs[i].first;
        data.attribValue[i] = attribs[i].second;
    }
    // The position in the list is the skill slot, and a 0 leaves that slot empty.
    for (size_t i = 0; i < skills.size(); ++i)
        data.skill[i] = skills[i];
    return data;
}

// Two overloads turn a record into its code, so the tests can write the same call for either kind.
// The writer does not refuse bad records, so they can be encoded and handed to the reader.
std::u16string ToCode(const AccountTemplateDataSkill& data) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateSkillToCode(&data, code);
    return code;
}
std::u16string ToCode(const AccountTemplateDataEquip& data) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEquipToCode(&data, code);
    return code;
}

// Tells whether every byte is 0; the readers leave a refused record in that state.
bool Zero(const void* data, size_t bytes) {
    std::vector<uint8_t> zero(bytes);
    return !memcmp(data, zero.data(), bytes);
}

// Each record is encoded and read back. The reader decides validity against the constant tables,
// so a well-formed code can still be refused.
TEST(AcctTemplateCode, SkillRecordsRoundTripOrAreRefusedByTheTables) {
    struct Case {
        const char* what;
        AccountTemplateDataSkill data;
        bool valid;
    };
    // A secondary of 0 means none, while a primary of 0 is refused. The row of eleven repeats
    // attributes 1, 2, 4 and 6, so repeats are accepted. Attribute 3 passes when its profession is
    // the primary and fails when it is the secondary.
    const Case cases[] = {
        {"primary only", Skill(1, 0, {}, {}), true},
        {"no primary", Skill(0, 0, {}, {}), false},
        {"both professions, ranks, skills", Skill(1, 2, {{0, 12}, {1, 3}, {4, 8}}, {3420, 3423, 0, 3424, 0, 0, 0, 3422}),
         true},
        {"eleven attributes", Skill(1, 2, {{1, 1}, {2, 2}, {4, 3}, {6, 4}, {1, 5}, {2, 6}, {4, 7}, {6, 8}, {1, 9}, {2, 10}, {0, 11}}, {}),
         true},
        {"primary-marked attribute of the primary", Skill(2, 1, {{3, 12}}, {}), true},
        {"primary-marked attribute of the secondary", Skill(1, 2, {{3, 12}}, {}), false},
        {"attribute of a third profession", Skill(1, 2, {{5, 1}}, {}), false},
        {"attribute of no profession", Skill(1, 2, {{20, 1}}, {}), false},
        {"skill of a third profession", Skill(1, 2, {}, {3425}), false},
        {"skill without the template mark", Skill(1, 2, {}, {3400}), false},
        {"secondary 10, common skills", Skill(10, 10, {}, {3420, 3421}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string code = ToCode(c.data);
        AccountTemplateDataSkill back;
        // The filler shows which bytes the reader writes: it must zero all of them on a refusal,
        // and on success it leaves the unused attributes alone.
        memset(&back, 0x5A, sizeof(back));
        // A value that neither outcome sets, so the checks below prove that the error was written
        // on success too.
        uint32_t error = 77;
        EXPECT_EQ(AccountCliTemplateCodeToSkill(code.c_str(), &back, &error), c.valid);
        EXPECT_EQ(AccountCliTemplateCodeGetType(code.c_str()), c.valid ? ACCOUNT_TEMPLATE_TYPE_SKILL : ACCOUNT_TEMPLATE_TYPES);
        if (c.valid) {
            EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
            // Entries past the counts keep what the record held.
            for (uint32_t i = c.data.attribCount; i < 12; ++i)
                back.attrib[i] = back.attribValue[i] = 0;
            // Works only after the loop above has zeroed the attributes past the count, where the
            // filler still stood.
            EXPECT_EQ(memcmp(&back, &c.data, sizeof(back)), 0);
        } else {
            EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
            EXPECT_TRUE(Zero(&back, sizeof(back)));
        }
    }
    // 8 + 2 + 4 + 4 + 4 + 4 + 4 + 8 x 8 = 94 bits: 12 bytes, 16 characters.
    EXPECT_EQ(ToCode(Skill(1, 0, {}, {})).size(), 16u);
}

TEST(AcctTemplateCode, EquipmentRecordsRoundTripOrAreRefused) {
    AccountTemplateDataEquip full{};
    full.itemCount = 7;
    // The fields reach the ends of the tables: item 339 and unlock 389 are the last ones accepted,
    // as 340 and 390 are refused further down. Item 1 has dye 0, so a missing dye is covered
    // between dyed items.
    for (uint32_t i = 0; i < 7; ++i)
        full.item[i] = {i, 339 - i, 3, {389, i, 200}, i == 1 ? 0u : 2 + i};
    const std::u16string fullCode = ToCode(full);
    // 19 header and count bits, then 45 per item: 334 bits, 42 bytes, 56 characters.
    EXPECT_EQ(fullCode.size(), 56u);
    AccountTemplateDataEquip back;
    memset(&back, 0x5A, sizeof(back));
    uint32_t error = 0;
    ASSERT_TRUE(AccountCliTemplateCodeToEquip(fullCode.c_str(), &back, &error));
    // The whole record can be compared because seven items with three upgrades each leave no field
    // unwritten; any leftover filler would fail here.
    EXPECT_EQ(memcmp(&back, &full, sizeof(back)), 0);
    EXPECT_EQ(AccountCliTemplateCodeGetType(fullCode.c_str()), ACCOUNT_TEMPLATE_TYPE_EQUIP);

    // Only the fields the code holds are stored.
    AccountTemplateDataEquip one{};
    one.itemCount = 1;
    one.item[0] = {5, 10, 1, {7, 0, 0}, 0};
    memset(&back, 0x5A, sizeof(back));
    // One item with one upgrade: the second upgrade and the second item keep the filler. A caller
    // must therefore go by the counts and not expect zeros behind them.
    ASSERT_TRUE(AccountCliTemplateCodeToEquip(ToCode(one).c_str(), &back, &error));
    EXPECT_EQ(back.item[0].unlockId[0], 7u);
    EXPECT_EQ(back.item[0].unlockId[1], 0x5A5A5A5Au);
    EXPECT_EQ(back.item[1].slot, 0x5A5A5A5Au);

    struct Bad {
        const char* what;
        uint32_t index, upgrade, dye;
    };
    // Each row has a single bad field, and the rest of the item is valid. The writer encodes these
    // values without complaint, so the refusal comes from the reader.
    for (Bad b : {Bad{"dye 1", 3, 0, 1}, Bad{"dye 14", 3, 0, 14}, Bad{"dye 15", 3, 0, 15}, Bad{"item 340", 340, 0, 0},
                  Bad{"unlock 390", 3, 390, 0}}) {
        SCOPED_TRACE(b.what);
        AccountTemplateDataEquip data{};
        data.itemCount = 1;
        data.item[0] = {7, b.index, 1, {b.upgrade, 0, 0}, b.dye};
        memset(&back, 0x5A, sizeof(back));
        EXPECT_FALSE(AccountCliTemplateCodeToEquip(ToCode(data).c_str(), &back, &error));
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
        // A refusal clears the whole record, unlike a success, which leaves the unused fields as
        // they were.
        EXPECT_TRUE(Zero(&back, sizeof(back)));
        EXPECT_EQ(AccountCliTemplateCodeGetType(ToCode(data).c_str()), ACCOUNT_TEMPLATE_TYPES);
    }
}

// Builds codes bit by bit to reach headers that the writer does not make, then asks both readers
// and the type function about each of them.
TEST(AcctTemplateCode, HeadersOlderFormsAndTheEndOfTheText) {
    // The skill fields of primary 1 alone, after some header.
    auto skillFields = [](std::initializer_list<std::pair<uint32_t, uint32_t>> header, uint32_t attribCount) {
        // Every pair is a bit count and a value, written in this order. The fields up to the eight
        // empty skills take 86 bits without attributes, so an 8-bit header gives the 94 bits of
        // the current form.
        std::vector<std::pair<uint32_t, uint32_t>> f(header);
        for (auto field : {std::pair{2u, 0u}, {4u, 1u}, {4u, 0u}, {4u, attribCount}, {4u, 0u}})
            f.push_back(field);
        // The count field may claim 15, but at most 12 attributes are written.
        for (uint32_t i = 0; i < (attribCount < 12 ? attribCount : 12); ++i) {
            f.push_back({4, 0});
            f.push_back({4, 1});
        }
        f.push_back({4, 0});
        for (int i = 0; i < 8; ++i)
            f.push_back({8, 0});
        return f;
    };
    // Packs the fields into bytes and reads these back six bits at a time, one character for each
    // group.
    auto code = [](const std::vector<std::pair<uint32_t, uint32_t>>& fields) {
        TArray<uint8_t> bytes;
        CBitWriter w;
        BitWriterInit(&w, &bytes);
        for (auto [bits, value] : fields)
            BitWriterWrite(&w, bits, value);
        // Pushes out the last, partly filled byte; the reader below would miss those bits without
        // it.
        BitWriterFlush(&w);
        CBitReader r;
        BitReaderInitArray(&r, bytes);
        std::u16string text;
        // Rounds up to whole characters: 12 bytes are 96 bits and give 16 characters, 3 bytes give
        // 4.
        for (uint32_t i = 0; i < (bytes.Count() * 8 + 5) / 6; ++i)
            text += static_cast<char16_t>(ALPHABET[BitReaderRead(&r, 6)]);
        return text;
    };
    // No items, after some header.
    auto equipFields = [](std::initializer_list<std::pair<uint32_t, uint32_t>> header) {
        // Two 4-bit fields and a 3-bit item count of 0 make 11 bits, which with an 8-bit header
        // are the 19 bits ahead of the first item.
        std::vector<std::pair<uint32_t, uint32_t>> f(header);
        for (auto field : {std::pair{4u, 9u}, {4u, 9u}, {3u, 0u}})
            f.push_back(field);
        return f;
    };
    struct Case {
        const char* what;
        std::u16string text;
        bool skill, equip;
        uint32_t type;
    };
    const std::u16string current = ToCode(Skill(1, 0, {}, {}));
    // A leading 14 marks a skill code and 15 an equipment code, each followed by a version that
    // must be 0; without such a mark the older forms are tried. Eleven attributes are the limit,
    // so 12 and 15 fail. The code cut to 10 characters has only 60 of its 94 bits.
    const Case cases[] = {
        {"current skill", current, true, false, ACCOUNT_TEMPLATE_TYPE_SKILL},
        {"ended by ']'", current + u"]AAAA", true, false, ACCOUNT_TEMPLATE_TYPE_SKILL},
        {"ended by a space", current + u" 9/", true, false, ACCOUNT_TEMPLATE_TYPE_SKILL},
        {"cut short", current.substr(0, 10), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"skill version 1", code(skillFields({{4, 14}, {4, 1}}, 0)), false, false, ACCOUNT_TEMPLATE_TYPES},
        // The equipment reader takes the same bits as an older equipment code (of no items).
        {"older skill form, nibble 0", code(skillFields({{4, 0}}, 0)), true, true, ACCOUNT_TEMPLATE_TYPE_SKILL},
        {"older skill form, nibble 7", code(skillFields({{4, 7}}, 0)), true, true, ACCOUNT_TEMPLATE_TYPE_SKILL},
        {"twelve attributes", code(skillFields({{4, 14}, {4, 0}}, 12)), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"fifteen attributes", code(skillFields({{4, 14}, {4, 0}}, 15)), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"current equipment", code(equipFields({{4, 15}, {4, 0}})), false, true, ACCOUNT_TEMPLATE_TYPE_EQUIP},
        {"equipment version 2", code(equipFields({{4, 15}, {4, 2}})), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"older equipment form", code(equipFields({{4, 1}})), false, true, ACCOUNT_TEMPLATE_TYPE_EQUIP},
        {"nibble 0 before equipment fields", code(equipFields({{4, 0}})), false, true, ACCOUNT_TEMPLATE_TYPES},
        {"empty text", u"", false, false, ACCOUNT_TEMPLATE_TYPES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccountTemplateDataSkill skill{};
        AccountTemplateDataEquip equip{};
        uint32_t error = 0;
        EXPECT_EQ(AccountCliTemplateCodeToSkill(c.text.c_str(), &skill, &error), c.skill);
        EXPECT_EQ(AccountCliTemplateCodeToEquip(c.text.c_str(), &equip, &error), c.equip);
        // Checked apart from the readers, because both may accept the same text. The type then has
        // to settle on one, and for nibble 0 before equipment fields it answers none although the
        // equipment reader succeeds.
        EXPECT_EQ(AccountCliTemplateCodeGetType(c.text.c_str()), c.type);
        // The text was built for primary 1, so this shows that the older forms are read from the
        // right bit and not just accepted.
        if (c.skill) {
            EXPECT_EQ(skill.profPrimary, 1u);
        }
    }
}

// The secondary counts as used when an attribute or a skill in the record belongs to it. Common
// skills, skills of the primary and empty slots don't count.
TEST(AcctTemplateCode, TheSecondaryProfessionIsDroppedOnlyWhenNothingUsesIt) {
    struct Case {
        const char* what;
        AccountTemplateDataSkill data;
        bool uses;
    };
    // Attribute 4 and skill 3424 belong to profession 2, the secondary in these rows, and 3423
    // belongs to the primary. Id 60 has no entry in the attribute table and must be passed over,
    // not looked up.
    const Case cases[] = {
        {"no secondary", Skill(1, 0, {{0, 1}}, {3423}), false},
        {"an attribute of the secondary", Skill(1, 2, {{0, 1}, {4, 1}}, {}), true},
        {"a skill of the secondary", Skill(1, 2, {{0, 1}}, {0, 0, 3424}), true},
        {"only common skills and own attributes", Skill(1, 2, {{0, 1}}, {3420, 3423}), false},
        {"ids past the tables are skipped", Skill(1, 2, {{60, 1}}, {}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AccountCliTemplateSkillUsesSecondary(&c.data), c.uses);
        // A copy, since the drop changes the record in place and the case is constant.
        AccountTemplateDataSkill dropped = c.data;
        AccountCliTemplateSkillDropUnusedSecondary(&dropped);
        EXPECT_EQ(dropped.profSecondary, c.uses ? c.data.profSecondary : 0u);
    }
}

// ---- The store ------------------------------------------------------------------

std::vector<std::pair<uint32_t, uint32_t>> g_acctTemplateHeard;

// These messages carry a number, the template's id or the type, in the pointer argument itself. It
// is converted back and must not be dereferenced.
uintptr_t AcctTemplateListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    g_acctTemplateHeard.push_back({hdr->msgId, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))});
    return FrameCallBaseProc(hdr, data, result);
}

// Gives each store test a temporary home, a property context and a listening frame. The helpers
// work on the files directly, behind the store's back, so the disk and the store's records can be
// checked against each other.
class AcctTemplateStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        FrameStartup();
        FrameId listener = FrameCreate(0, 0, 1, AcctTemplateListenProc, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_ACCOUNT_TEMPLATE_ADDED, UI_MSG_ACCOUNT_TEMPLATE_REMOVED,
                            UI_MSG_ACCOUNT_TEMPLATES_LOADED, UI_MSG_ACCOUNT_TEMPLATE_CHANGED})
            FrameRegisterBroadcast(listener, id);
        // The listener records whatever it is sent, so anything that arrived while the frame was
        // being created is dropped here.
        g_acctTemplateHeard.clear();
        char16_t folder[MAX_PATH];
        AccountCliTemplateGetFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, folder);
        char sys[4 * MAX_PATH];
        // The store's path is UTF-16 while the standard file functions take the system's form, in
        // which one character may need several bytes; hence the larger buffer.
        ASSERT_TRUE(OsPathToSystem(folder, sys, sizeof(sys)));
        m_skills = sys;
        // Searching backwards from position 0 tests for a prefix. The tests write and delete below
        // this folder, so the test stops unless it is inside the temporary home.
        ASSERT_EQ(m_skills.rfind(m_home.Sys("data"), 0), 0u) << m_skills;
    }
    void TearDown() override {
        // Outstanding file work has to end before the frames and the context it may still need are
        // taken away.
        EXPECT_TRUE(WaitFilesIdle());
        FrameShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        g_acctTemplateHeard.clear();
    }
    // The whole file as bytes, with line breaks untouched. A missing file gives an empty string,
    // so a comparison with a real code also proves that the file exists.
    std::string Read(const std::string& relative) const {
        std::ifstream in(m_skills + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Creates the folders on the way and replaces the whole file, without telling the store.
    void Write(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(m_skills + "/" + relative).parent_path());
        std::ofstream(m_skills + "/" + relative, std::ios::binary) << text;
    }
    // All files and folders below the skill folder, folders as entries of their own. Sorted,
    // because the order of a directory walk is unspecified.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (auto& entry : std::filesystem::recursive_directory_iterator(m_skills))
            files.push_back(std::filesystem::relative(entry.path(), m_skills).string());
        std::sort(files.begin(), files.end());
        return files;
    }
    // Every listed template of the skill type: name by id.
    std::vector<std::pair<uint32_t, std::u16string>> Listed(const char16_t* filter = u"") const {
        // The id is both the cursor and the result: it starts at 0, and each call moves it to the
        // next match until none is left. The filter names one folder with a closing backslash, and
        // templates in deeper folders are not included.
        std::vector<std::pair<uint32_t, std::u16string>> listed;
        uint32_t id = 0;
        while (AccountCliTemplateEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, filter, &id))
            listed.push_back({id, AccountCliTemplateGetName(id)});
        return listed;
    }
    // The same walk over folders: a filter lists those directly below it, each by its full path
    // from the root.
    std::vector<std::u16string> ListedDirs(const char16_t* filter = u"") const {
        std::vector<std::u16string> listed;
        uint32_t id = 0;
        while (AccountCliTemplateEnumDirs(ACCOUNT_TEMPLATE_TYPE_SKILL, filter, &id))
            listed.push_back(AccountCliTemplateGetDirPath(id));
        return listed;
    }

    // A member, so it exists before SetUp asks the store for its folder.
    CTempHome m_home;
    std::string m_skills;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    // Two valid records that differ, so a file or a loaded template shows which of them was saved
    // last.
    const AccountTemplateDataSkill m_build = Skill(1, 2, {{0, 12}, {4, 3}}, {3420, 3424});
    const AccountTemplateDataSkill m_other = Skill(2, 0, {{3, 5}}, {3421});
};

using Heard = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(AcctTemplateStoreTest, SavedNamesAreCleanedAndMatchedIgnoringCase) {
    uint32_t error = 0;
    // Spaces and dots in front, the colon, the question mark and the spaces at the end are
    // removed, which leaves "My Build".
    EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"  ..My: Build?  ", &m_build, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Sub\\Build", &m_build, &error));
    EXPECT_EQ(Files(), (std::vector<std::string>{"My Build.txt", "Sub", "Sub/Build.txt"}));
    char text[ACCOUNT_TEMPLATE_CODE_CHARS];
    AcctTemplateSkillToText(m_build, text);
    EXPECT_EQ(Read("My Build.txt"), text);  // the code alone, no line break
    // Ids are given from 1 in the order of saving, one sequence across all folders.
    EXPECT_EQ(g_acctTemplateHeard, (Heard{{UI_MSG_ACCOUNT_TEMPLATE_ADDED, 1}, {UI_MSG_ACCOUNT_TEMPLATE_ADDED, 2}}));
    EXPECT_EQ(Listed(), (std::vector<std::pair<uint32_t, std::u16string>>{{1, u"My Build"}}));
    EXPECT_EQ(Listed(u"Sub\\"), (std::vector<std::pair<uint32_t, std::u16string>>{{2, u"Build"}}));

    // The same name in other letters updates the one record and writes the one file.
    g_acctTemplateHeard.clear();
    // Finds record 1 despite the different letters and posts a change, not an addition. The file
    // keeps the spelling of the first save.
    EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"my build", &m_other, &error));
    EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"SUB\\build", &m_other, &error));
    EXPECT_EQ(g_acctTemplateHeard, (Heard{{UI_MSG_ACCOUNT_TEMPLATE_CHANGED, 1}, {UI_MSG_ACCOUNT_TEMPLATE_CHANGED, 2}}));
    EXPECT_EQ(Files(), (std::vector<std::string>{"My Build.txt", "Sub", "Sub/Build.txt"}));
    AcctTemplateSkillToText(m_other, text);
    EXPECT_EQ(Read("Sub/Build.txt"), text);

    // Names left empty by the cleaning, and names whose path would not fit.
    g_acctTemplateHeard.clear();
    // The first two have nothing left after cleaning, and 300 characters are too long for a path.
    // The last two name the folder Sub but leave no file name behind it. One empty part at the end
    // is enough to refuse the whole name.
    for (const std::u16string& name : {std::u16string(u" . .. "), std::u16string(u"?*:"), std::u16string(300, u'x'),
                                       std::u16string(u"Sub\\"), std::u16string(u"Sub\\..")}) {
        EXPECT_FALSE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, name.c_str(), &m_build, &error));
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NAME);
    }
    EXPECT_TRUE(g_acctTemplateHeard.empty());
    // No refused save may leave anything behind, neither a file nor a folder.
    EXPECT_EQ(Files().size(), 3u);

    // Separators at the start or doubled lead nowhere else: the name lies in the folder the
    // listing shows it in.
    EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"..\\..\\Up", &m_build, &error));
    // Parts that are empty, or become empty when cleaned, drop out of the path. So "..\\..\\Up"
    // ends in the root folder and not above it, and this one in the existing Sub.
    EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"\\Sub\\\\Down", &m_build, &error));
    EXPECT_EQ(Files(), (std::vector<std::string>{"My Build.txt", "Sub", "Sub/Build.txt", "Sub/Down.txt", "Up.txt"}));
    EXPECT_EQ(Listed(), (std::vector<std::pair<uint32_t, std::u16string>>{{1, u"My Build"}, {3, u"Up"}}));
    EXPECT_EQ(Listed(u"Sub\\"), (std::vector<std::pair<uint32_t, std::u16string>>{{2, u"Build"}, {4, u"Down"}}));
}

TEST_F(AcctTemplateStoreTest, ListingFindsFoldersAndFilesAndLoadsThemLazily) {
    char text[ACCOUNT_TEMPLATE_CODE_CHARS];
    AcctTemplateSkillToText(m_build, text);
    // The line break ends the code, so a file saved by a text editor still loads.
    Write("Good.txt", std::string(text) + "\r\n");
    Write("A/B/Deep.txt", text);
    Write("Broken.txt", "not a code");
    Write("build.TXT", text);
    Write("Build.txt", text);      // differs only in case: listed once
    Write(".hidden/Skip.txt", text);
    // The folder's name is a space and two dots, an ordinary name on disk and not the parent
    // folder. It is still listed, as the empty path expected below.
    Write(" ../x.dat", "");        // a folder cleaned to an empty path; no template
    Write("notes.md", "");

    // Only looks up names and folders. The broken file is listed like the others, and a single
    // message reports the whole type instead of one for each template.
    AccountCliTemplateLoadAll(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_TRUE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_EQUIP));
    EXPECT_EQ(g_acctTemplateHeard, (Heard{{UI_MSG_ACCOUNT_TEMPLATES_LOADED, ACCOUNT_TEMPLATE_TYPE_SKILL}}));
    std::vector<std::u16string> dirs = ListedDirs(u"");
    // Folders and files are listed in the order the disk returns them, so the results are sorted
    // before they are compared.
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, (std::vector<std::u16string>{u"", u"A"}));
    EXPECT_EQ(ListedDirs(u"A\\"), (std::vector<std::u16string>{u"A\\B"}));
    std::vector<std::u16string> names;
    for (auto& [id, name] : Listed())
        names.push_back(name);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], u"Broken");
    // Which of the two spellings was found first depends on the disk, so only the letters are
    // compared, without their case.
    EXPECT_EQ(StrCmpI(names[1].c_str(), u"build", STR_COUNT_ALL), 0);
    EXPECT_EQ(names[2], u"Good");
    ASSERT_EQ(Listed(u"A\\B\\").size(), 1u);

    uint32_t error = 0;
    // Every template in the root is loaded once, and the broken one is repaired on the way.
    for (auto& [id, name] : Listed()) {
        SCOPED_TRACE(U8(name));
        AccountTemplateDataSkill data;
        memset(&data, 0x5A, sizeof(data));
        if (name == u"Broken") {
            // Every load reads the file again, and fails again.
            for (int i = 0; i < 2; ++i) {
                EXPECT_FALSE(AccountCliTemplateLoadSkill(id, &data, &error));
                EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
                EXPECT_TRUE(Zero(&data, sizeof(data)));
            }
            // The failed loads were not remembered, so after the repair the load below succeeds
            // for the same id.
            Write("Broken.txt", text);
        }
        EXPECT_TRUE(AccountCliTemplateLoadSkill(id, &data, &error));
        EXPECT_EQ(memcmp(&data, &m_build, sizeof(data)), 0);
    }
    // A loaded template is not read again.
    Write("Good.txt", "");
    AccountTemplateDataSkill data{};
    uint32_t good = 0;
    // Ids follow the order of the directory walk and can't be written as constants, so the
    // template is looked up by name.
    for (auto& [id, name] : Listed())
        good = name == u"Good" ? id : good;
    // The file is empty by now, so the data can only come from memory. The error pointer may be
    // null.
    EXPECT_TRUE(AccountCliTemplateLoadSkill(good, &data, nullptr));

    // Listing again does nothing; unlisting removes every template of the type.
    g_acctTemplateHeard.clear();
    AccountCliTemplateLoadAll(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_TRUE(g_acctTemplateHeard.empty());
    AccountCliTemplateUnloadAll(ACCOUNT_TEMPLATE_TYPE_SKILL);
    // One message each for Good, Broken, the single build and Deep; the folders post none.
    EXPECT_EQ(g_acctTemplateHeard.size(), 4u);
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(ListedDirs().empty());
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
}

TEST_F(AcctTemplateStoreTest, RenamesAndDeletesKeepFilesAndRecordsTogether) {
    uint32_t error = 0;
    // The two saves take ids 1 and 2, which the rest of the test uses as constants.
    ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Build", &m_build, &error));
    ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Other", &m_other, &error));
    g_acctTemplateHeard.clear();

    // Onto an existing file (in any letters, the same file included): refused, both kept.
    for (const char16_t* target : {u"Other", u"OTHER", u"build"}) {
        // The third target is the template's own name in other letters. It meets its own file and
        // is refused like any other, so a rename cannot change just the case.
        AccountCliTemplateRename(1, target, &error);
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE) << U8(target);
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"Build.txt", "Other.txt"}));
    EXPECT_TRUE(g_acctTemplateHeard.empty());

    // A template never loaded is read before it is written under its new name.
    char text[ACCOUNT_TEMPLATE_CODE_CHARS];
    AcctTemplateSkillToText(m_build, text);
    Write("Listed.txt", text);
    // The two saved templates are recognised and keep their ids, so the new file gets 3.
    AccountCliTemplateLoadAll(ACCOUNT_TEMPLATE_TYPE_SKILL);
    uint32_t listed = 0;
    for (auto& [id, name] : Listed())
        listed = name == u"Listed" ? id : listed;
    ASSERT_EQ(listed, 3u);
    g_acctTemplateHeard.clear();
    // The new name is in a folder that doesn't exist yet, so the rename also has to create it.
    AccountCliTemplateRename(listed, u"Sub\\Renamed", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(Read("Sub/Renamed.txt"), text);
    // The new record is added before the old one is removed. That is why it gets id 4 and not 3,
    // and a listener never finds the template missing altogether.
    EXPECT_EQ(g_acctTemplateHeard, (Heard{{UI_MSG_ACCOUNT_TEMPLATE_ADDED, 4}, {UI_MSG_ACCOUNT_TEMPLATE_REMOVED, 3}}));

    // A freed id is taken again first.
    ASSERT_TRUE(AccountCliTemplateDelete(2, &error));
    // The folder check also shows that Listed.txt is gone, so the rename left no second copy.
    EXPECT_EQ(Files(), (std::vector<std::string>{"Build.txt", "Sub", "Sub/Renamed.txt"}));
    ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"New", &m_other, &error));
    // Ids 3 and 2 are both free here; 2 is the lower one and also the one freed last.
    EXPECT_EQ(g_acctTemplateHeard.back(), (std::pair<uint32_t, uint32_t>{UI_MSG_ACCOUNT_TEMPLATE_ADDED, 2}));

    // A file that went away: the delete fails and the record stays.
    std::filesystem::remove(m_skills + "/Build.txt");
    g_acctTemplateHeard.clear();
    EXPECT_FALSE(AccountCliTemplateDelete(1, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_TRUE(g_acctTemplateHeard.empty());
    // The record still answers with its type, so a failed delete leaves id 1 in use.
    EXPECT_EQ(AccountCliTemplateGetType(1), ACCOUNT_TEMPLATE_TYPE_SKILL);
}

TEST_F(AcctTemplateStoreTest, SomethingInTheWayChangesNothing) {
    uint32_t error = 0;
    ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Build", &m_build, &error));
    // A folder with the very name the file would get, so the file can't be created.
    std::filesystem::create_directories(m_skills + "/Blocked.txt");
    Write("Sub", "a file where a folder would go");
    g_acctTemplateHeard.clear();
    EXPECT_FALSE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Blocked", &m_other, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    // Sub is a plain file here, so the folder needed for this name can't be made.
    EXPECT_FALSE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Sub\\Build", &m_other, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    // Template 1 must keep both its file and its record when the new name can't be written.
    AccountCliTemplateRename(1, u"Blocked", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_TRUE(g_acctTemplateHeard.empty());
    // Exactly the saved file and the two obstacles: no partial or temporary file remains.
    EXPECT_EQ(Files(), (std::vector<std::string>{"Blocked.txt", "Build.txt", "Sub"}));
    AccountTemplateDataSkill data{};
    // Id 1 still loads its own data, untouched by the failed rename.
    EXPECT_TRUE(AccountCliTemplateLoadSkill(1, &data, &error));
    EXPECT_EQ(memcmp(&data, &m_build, sizeof(data)), 0);
    // Files and folders the store makes are the owner's alone.
    for (const char* made : {"", "/Build.txt"}) {
        // Only the bits of the group and of others are looked at, and all of them must be clear;
        // the owner's own bits are left open, as they differ between a folder and a file. The
        // empty string stands for the skill folder itself.
        EXPECT_EQ(std::filesystem::status(m_skills + made).permissions() &
                      (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << made;
    }
}

}  // namespace

}  // namespace AcctTemplateTest_cpp
