// Turns fatal assertions into exceptions inside tests, so a test can check the
// exact text of a failed assertion without ending the test binary.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

struct FatalError : std::runtime_error {
    std::string file;
    int line;
    FatalError(const char* text, const char* f, int l) : std::runtime_error(text), file(f), line(l) {}
};

// Installs the throwing hook; the test main does this for every test.
void TestInstallFatalHook();

// Runs stmt and expects a fatal assertion whose text is exactly `text`.
#define EXPECT_FATAL(stmt, text)                                                \
    do {                                                                        \
        try {                                                                   \
            stmt;                                                               \
            ADD_FAILURE() << "expected fatal \"" << (text) << "\" from " #stmt; \
        } catch (const FatalError& fatalError_) {                               \
            EXPECT_STREQ(fatalError_.what(), (text));                           \
        }                                                                       \
    } while (0)
