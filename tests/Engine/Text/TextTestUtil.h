// Shared by the text tests: a fresh property context (so a fresh text context) per test,
// and coded strings written as word lists.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextApi.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

class CTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
    }

private:
    PropContext* m_saved = nullptr;
    PropContext* m_context = nullptr;
};

using Words = std::u16string;

inline Words W(std::initializer_list<uint32_t> words) {
    Words out;
    for (uint32_t w : words)
        out.push_back(static_cast<char16_t>(w));
    return out;
}

// The words of a coded string, without its terminator.
inline Words Coded(const char16_t* coded) {
    return Words(coded, TextCodedWords(coded) - 1);
}

// Words as hex, for readable failures.
inline std::string Hex(const Words& words) {
    std::string out;
    char buf[8];
    for (char16_t w : words) {
        snprintf(buf, sizeof(buf), "%04x ", static_cast<unsigned>(w));
        out += buf;
    }
    return out;
}
