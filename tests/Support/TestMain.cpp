#include "Support/Fatal.h"

#include "Base/Os/Exe/ErrDump/EdError.h"

static void ThrowingFatalHook(const char* text, const char* file, int line) {
    throw FatalError(text, file, line);
}

void TestInstallFatalHook() {
    ErrSetFatalHook(ThrowingFatalHook);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    TestInstallFatalHook();
    return RUN_ALL_TESTS();
}
