#include "Support/Fatal.h"

#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Rtl/Log.h"
#include "Download/DnCrashDlg.h"
#include "Support/XTestInput.h"

#include <cstring>

static void ThrowingFatalHook(const char* text, const char* file, int line) {
    throw FatalError(text, file, line);
}

// Each test may log every kind of message as often as a fresh run may.
class CLogRepeatReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { LogResetRepeatsForTest(); }
};

// A test that failed between a press and its release leaves the button down on the process's
// X server, which then drops the next test's press of it.
class CXInputRelease : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { TestXReleaseHeld(); }
};

void TestInstallFatalHook() {
    ErrSetFatalHook(ThrowingFatalHook);
}

int main(int argc, char** argv) {
    // A crash test's dialog runs in a fresh copy of the test program.
    if (argc > 1 && !strcmp(argv[1], ERR_DIALOG_SWITCH))
        return ErrDialogMain(argc, argv);
    // Death tests must not wait for a crash dialog.
    ErrSetDialogEnabled(false);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    TestInstallFatalHook();
    ::testing::UnitTest::GetInstance()->listeners().Append(new CLogRepeatReset);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CXInputRelease);
    return RUN_ALL_TESTS();
}
