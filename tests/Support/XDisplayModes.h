// Display modes the test's X server offers beside its own (Xvfb starts with one): a test
// adds modes to the screen's output through RandR and reads which mode the screen runs in.
// The modes go again, and the screen's own mode comes back, when the object ends.
#pragma once

#include <cstdint>
#include <vector>

struct TestDisplayMode {
    uint32_t width = 0, height = 0, rate = 0;
    bool operator==(const TestDisplayMode&) const = default;
};

class TestDisplayModes {
public:
    // Adds each mode to the first output; ok() is false when the server has no RandR 1.2.
    explicit TestDisplayModes(const std::vector<TestDisplayMode>& modes);
    ~TestDisplayModes();
    TestDisplayModes(const TestDisplayModes&) = delete;
    TestDisplayModes& operator=(const TestDisplayModes&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
    std::vector<unsigned long> m_added;
    unsigned long m_ownMode = 0;
};

// The mode the screen's first active CRTC runs in (all 0 without RandR 1.2).
TestDisplayMode TestCurrentDisplayMode();
