// Support of the game dialog tests: coded texts shown as "[id|param|...]" (numbers in
// decimal, literals as they stand, nested texts in their own brackets), the preferences
// started without a local file, and the error dialogs' operations answered by the test.
#pragma once

#include "CtlTest.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/File.h"
#include "Support/TempFolder.h"
#include "Ui/UiError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A coded text as "[id|param|...]"; several segments follow one another.
std::string UiTestCoded(const char16_t* coded);

// What the error dialogs asked of the test's operations.
struct UiTestOpsLog {
    std::vector<uint32_t> urls;
    uint32_t restarts = 0;
    uint32_t quits = 0;
    bool restartStarts = true;
    NetAddress rejoin{};
    uint32_t accountRegion = 0;
};
extern UiTestOpsLog g_uiOps;
// Territory t has the name text 9000 + t in the test.
inline constexpr uint32_t kUiTestTerritoryText = 9000;

// Preferences (no local file) and the test's operations around each test.
void UiTestStartServices();
void UiTestStopServices();

// The frame fixture of the control tests with the services above and an empty default
// archive, in which the dialogs' art is looked up. A suite whose tests need the interface's
// content sets m_withContent in its constructor: its archive then starts as a copy of the
// content (UiTestOpenContentArchive) instead of empty.
class UiFrameTest : public CtlTest {
protected:
    void SetUp() override;
    void TearDown() override;

    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    bool m_withContent = false;
};

// A drop menu's button: a skinned game check button that clicks on the press.
uintptr_t UiTestMenuButtonProc(const FrameMsgHdr* hdr, void* data, void* result);

NetAddress UiTestAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

// A new archive "Local.dat" in the folder, made the default one (null when it cannot be made).
HArchive UiTestOpenArchive(const CTempFolder& folder);

// A new archive "Local.dat" in the folder holding the interface's own content (as
// UiTestLoadContent() writes it), made the default one: a copy of an archive the process
// fills once, so that each test reads its own archive without compressing the content
// again (null when it cannot be made).
HArchive UiTestOpenContentArchive(const CTempFolder& folder);
// Writes the interface's own content (forms, string files, art; by default) or another
// folder of files named by their ids (the fonts' glyph files) into the default archive;
// keep is the number of archives that stay open meanwhile.
void UiTestLoadContent(const char* folder = KS_UI_CONTENT, uint32_t keep = 1);
// Game text in a property context of its own (as CtlTestTextStart) from the interface's
// own English string files in the default archive; CtlTestTextStop ends it.
void UiTestTextStart(CtlTestTextContext* context);
// The current property context's game text from those string files (English).
void UiTestTextUseStringFiles();
// A coded text as the current game text shows it, once decoded (its string file read as
// needed); "(not decoded)" when it never is.
std::u16string UiTestShown(const char16_t* coded);
// Pad support on, with the program's default button map for every modifier slot (the
// sticks unmapped), as the start-up installs it.
void UiTestEnableDefaultPadMap();
