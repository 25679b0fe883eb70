// The sign-in screen's tests: the frame fixture of the game dialogs with the screen's
// operations answered by a script and written into a journal, message events delivered as
// the event layer delivers them, and typing as the window system delivers characters.
#pragma once

#include "UiTest.h"

#include "Ui/Login/ActLoginOps.h"

#include <map>
#include <string>
#include <vector>

struct ActLoginScript {
    int32_t authTerritory = 0;
    int32_t accountRegion = -1;
    int32_t localeTerritory = -1;
    int32_t installTerritory = 0;
    uint32_t systemLanguage = 0;
    bool credAvailable = true;
    bool platformLogin = false;
    std::map<uint32_t, uint32_t> paramFlags;
    std::u16string character;
    // What the journal saw of the sign-in's name and password, and where they lay.
    std::u16string loginName, loginPassword;
    const char16_t* loginNameAt = nullptr;
    const char16_t* loginPasswordAt = nullptr;
    std::u16string storedName, storedPassword;
    const char16_t* storedPasswordAt = nullptr;
    std::vector<std::string> journal;
    // The portal's game accounts, the account in use and the account's name.
    std::vector<std::u16string> gameAccounts;
    std::vector<const char16_t*> accountPtrs;
    std::u16string currentAccount, accountName;
    // The last secret a request saw, and where it lay (wiped afterwards).
    std::u16string secretSeen;
    const char16_t* secretAt = nullptr;
    uint32_t accountType = 0, loginProvider = 1;
    std::u16string diagReport;  // the report the network diagnostics name
};

// The scripted operations, s_script emptied, for a test on another fixture.
const ActLoginOps* ActLoginTestOps();

class ActLoginTest : public UiFrameTest {
public:
    static ActLoginScript s_script;

protected:
    void SetUp() override;
    void TearDown() override;

    // The journal since the last call.
    std::vector<std::string> Journal();
    // A message event without a target, as the event layer broadcasts it.
    static void Event(uint32_t msgId, const void* data, uint32_t bytes);
    static void Event(uint32_t msgId, uint32_t word) { Event(msgId, &word, sizeof word); }
    // Characters into the focused frame.
    static void Type(const std::u16string& text);
    static void Backspace(uint32_t count);
    static std::u16string EditText(FrameId edit);
    // Stores bytes as an archive file of the test's archive.
    static void WriteFile(uint32_t fileId, const std::string& bytes);
    // UTF-16 text with its byte-order mark, little-endian or byte-swapped.
    static std::string Utf16(const std::u16string& text, bool swapped = false);
};
