// The sign-in screen's test fixture: see ActLoginTest.h.
#include "ActLoginTest.h"

#include "Engine/Controls/CtlEdit.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrFrame.h"
#include "Support/FilesIdle.h"
#include "Pref/PrApi.h"

#include <algorithm>
#include <string>

// Answers the sign-in screen's operations from a script and records the requests it makes, so that
// a test can drive the screen without a real portal. The table of operations reads its answers
// from one static script and appends a line to that script's journal for most requests, with
// copies and addresses of the names and passwords beside it. SetUp empties the script before
// installing the table, so a test sets its answers after SetUp and before the action that asks for
// them. Journal then hands over the lines gathered so far. The remaining helpers feed events, key
// strokes and archive files in, and read edit text back.
ActLoginScript ActLoginTest::s_script;

namespace {

ActLoginScript& S() {
    return ActLoginTest::s_script;
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

void Note(const std::string& line) {
    S().journal.push_back(line);
}

// The entries are matched to the fields of ActLoginOps by position alone, so two entries of the
// same signature could be swapped without a compile error. The lambdas capture nothing, which lets
// them convert to plain function pointers; that is why they reach the script through S().
const ActLoginOps kOps = {
    [](const char16_t* name, const char16_t* password, const char16_t* character) {
        S().loginName = name;
        S().loginPassword = password;
        // The copies above keep the text; the raw addresses are for looking at the caller's own
        // buffer after the call.
        S().loginNameAt = name;
        S().loginPasswordAt = password;
        Note("portalLogin " + Narrow(name) + " " + (character ? Narrow(character) : "-"));
    },
    [](uint32_t kind) { Note("cancel " + std::to_string(kind)); },
    [] { Note("resetSession"); },
    [](uint8_t version) { Note("acceptEula " + std::to_string(version)); },
    [](const char16_t* alias) { Note("chooseGameAccount " + Narrow(alias)); },
    [] { return S().authTerritory; },
    [] { return S().accountRegion; },
    [] { return S().localeTerritory; },
    [] { return S().installTerritory; },
    [] { return S().systemLanguage; },
    [] { return S().credAvailable; },
    [] { Note("credRead"); },
    [](const char16_t* name, const char16_t* password) {
        S().storedName = name;
        S().storedPassword = password;
        S().storedPasswordAt = password;
        Note("credStore " + Narrow(name));
    },
    [] { Note("credDelete"); },
    [](uint32_t pref) { return PrefGetFlag(pref); },
    [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); },
    [](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); },
    [](uint32_t pref, const char16_t* text) { PrefStoreString(pref, text, false); },
    [](uint32_t id) {
        // Looking up with find keeps a query from adding an entry; a parameter the test did not
        // set reads as 0.
        auto it = S().paramFlags.find(id);
        return it == S().paramFlags.end() ? 0u : it->second;
    },
    [](uint32_t) { return S().character.c_str(); },
    [] { return S().platformLogin; },
    [] { return false; },
    [] { Note("clearFriends"); },
    [] { Note("clearDestination"); },
    [](uint32_t id) { Note("openUrl " + std::to_string(id)); },
    [] { Note("openOptions"); },
    [](char16_t* reportPath, uint32_t chars) {
        Note("netDiag");
        // copy adds no terminator, so the next line does. With chars 8 and a report of 10
        // characters, 7 are copied and the zero goes to index 7. chars must be at least 1.
        S().diagReport.copy(reportPath, chars - 1);
        reportPath[std::min<size_t>(S().diagReport.size(), chars - 1)] = 0;
    },
    [](uint32_t pref) { return PrefGetValue(pref); },
    [] { Note("requestTicket"); },
    [] { Note("cancelTicket"); },
    [](bool create, const char16_t* name) {
        Note(std::string("platformLogin ") + (create ? "1 " : "0 ") + (name ? Narrow(name) : "-"));
    },
    [] { Note("linkAccount"); },
    [](const char16_t* const** list, uint32_t* count) {
        // The pointer list is rebuilt at each call and points into gameAccounts, so a list handed
        // out earlier stops being valid at the next call or when the test changes the accounts.
        S().accountPtrs.clear();
        for (const std::u16string& name : S().gameAccounts)
            S().accountPtrs.push_back(name.c_str());
        *list = S().accountPtrs.data();
        *count = static_cast<uint32_t>(S().accountPtrs.size());
    },
    [] { return S().currentAccount.empty() ? nullptr : S().currentAccount.c_str(); },
    [](const char16_t* code, bool allowList) {
        Note("loginSecondary " + Narrow(code) + (allowList ? " 1" : " 0"));
    },
    [](char16_t* buffer, uint32_t chars) {
        S().accountName.copy(buffer, chars - 1);
        buffer[std::min<size_t>(S().accountName.size(), chars - 1)] = 0;
    },
    [](const char16_t* name, const char16_t* password) {
        S().secretSeen = password;
        S().secretAt = password;
        Note("changeEmail " + Narrow(name));
    },
    [] { Note("resendEmail"); },
    [](const char16_t* email, const char16_t* password) {
        S().secretSeen = password;
        S().secretAt = password;
        Note("createAccount " + Narrow(email));
    },
    [](const char16_t* email) { Note("resetPassword " + Narrow(email)); },
    [] { return S().accountType; },
    [] { return S().loginProvider; },
};

}  // namespace

const ActLoginOps* ActLoginTestOps() {
    // The script is static and outlives a test, so it is emptied here for fixtures that do not run
    // this SetUp. Script answers set before this call are lost.
    ActLoginTest::s_script = ActLoginScript{};
    return &kOps;
}

void ActLoginTest::SetUp() {
    UiFrameTest::SetUp();
    s_script = ActLoginScript{};
    ActLoginSetOps(&kOps);
}

void ActLoginTest::TearDown() {
    // The screen goes while the scripted operations are still installed, so whatever it calls on
    // its way out still finds them. Only then is the table taken away and the base fixture torn
    // down.
    FrameDestroyChildren(m_parent);
    ActLoginSetOps(nullptr);
    UiFrameTest::TearDown();
}

std::vector<std::string> ActLoginTest::Journal() {
    // The exchange leaves an empty vector behind, so a second call straight after the first
    // returns nothing.
    return std::exchange(s_script.journal, {});
}

void ActLoginTest::Event(uint32_t msgId, const void* data, uint32_t bytes) {
    // The message only borrows data. The one-word overload passes the address of its own
    // parameter, which is gone once the call returns.
    FrameEventMessageMsg msg{0, msgId, bytes, data};
    FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
}

void ActLoginTest::Type(const std::u16string& text) {
    constexpr uint32_t KEY_A = 65;
    for (char16_t ch : text) {
        // Every character goes in between a press and a release of the same key; the text itself
        // comes only from FrKeyOnChar, so the key need not match the character.
        Key(KEY_A);
        FrKeyOnChar(ch, 0, 0);
        KeyUp(KEY_A);
    }
}

void ActLoginTest::Backspace(uint32_t count) {
    constexpr uint32_t KEY_BACKSPACE = 18;
    for (uint32_t i = 0; i < count; ++i)
        Press(KEY_BACKSPACE);
}

std::u16string ActLoginTest::EditText(FrameId edit) {
    char16_t text[256] = {};
    CtlEditGetText(edit, 256, text);
    return text;
}

void ActLoginTest::WriteFile(uint32_t fileId, const std::string& bytes) {
    HFile file = FileOpenById(fileId, FILE_OPEN_WRITE, nullptr);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    HandleClose(file);
    EXPECT_TRUE(WaitFilesIdle(1));  // the archive stays open
}

std::string ActLoginTest::Utf16(const std::u16string& text, bool swapped) {
    std::string bytes;
    // Each unit becomes two bytes, and the mark passes through here like the text. For "A" that
    // gives FF FE 41 00, or FE FF 00 41 when swapped.
    auto put = [&](char16_t ch) {
        const char lo = static_cast<char>(ch & 0xFF), hi = static_cast<char>(ch >> 8);
        bytes += swapped ? hi : lo;
        bytes += swapped ? lo : hi;
    };
    put(0xFEFF);
    for (char16_t ch : text)
        put(ch);
    return bytes;
}
