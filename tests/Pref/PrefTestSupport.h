// A preference store on a quiet event context with a fake clock: test bodies run inside a
// context pass (the save timers are the context's), the UI messages the store broadcasts
// and the blobs it hands to the servers are recorded.
#pragma once

#include "Pref/PrApi.h"
#include "Support/TempFolder.h"
#include "fakes/FakeGrBackEnd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

struct PrefHeard {
    uint32_t msgId;
    uint32_t pref;
    uint32_t value;  // the window message's flags
    bool operator==(const PrefHeard&) const = default;
};

struct HandleRec;

struct PrefSent {
    uint32_t location;
    uint32_t atMs;  // TimeGetMs when handed over
    std::vector<uint8_t> blob;
};

class PrefTest : public ::testing::Test {
public:
    static constexpr uint32_t kStepMs = 100;

protected:
    void SetUp() override;
    void TearDown() override;

    // Runs fn inside the next pass of the context.
    void Run(const std::function<void()>& fn);
    // Passes of stepMs each until the clock has moved by ms.
    void Advance(uint32_t ms);
    // The messages heard since the last call.
    std::vector<PrefHeard> Heard();
    // The blobs sent since the last call.
    std::vector<PrefSent> Sent();
    // Initialises the store inside a pass and forgets what that announced.
    void Initialize();
    uint32_t Now() const;
    // Passes until no event context is left; false when one stays.
    bool RunToEnd();

    // Waits for the file layer's writes in flight; false when they do not end.
    static bool WaitFiles();

    int32_t m_region = -1;
    CFakeGrBackEnd m_gr;
    CTempFolder m_folder;
    HandleRec* m_archive = nullptr;  // the default archive, holding the local file
};

// The current account blob, as the store would send it.
std::vector<uint8_t> PrefAccountBlob();
// Loads a blob into the account (or character) location.
void PrefLoad(uint32_t location, const std::vector<uint8_t>& blob);
