// What the interface shell's tests share: a table of operations that writes every call
// into one journal of lines, in order, and answers from scripted preferences, switches,
// regions and states; a property context with a context clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Support/TempFolder.h"
#include "Ui/UiOps.h"

// The scripted answers of the fake operations.
struct UiFakeWorld {
    std::map<uint32_t, uint32_t> values;  // preference values
    std::map<uint32_t, uint32_t> flags;   // preference flags
    std::map<uint32_t, int32_t> enums;    // preference enums (values)
    std::map<uint32_t, uint32_t> params;  // switch flags and values
    std::map<uint32_t, uint32_t> features;  // account features' remaining counts
    bool featuresOn = false;              // every feature toggle
    uint32_t uiState = 10;
    int32_t installTerritory = 0;
    uint32_t accountRegion = 0;
    int32_t districtRegion = 0;
    uint32_t districtLanguage = 0;
    uint32_t osLanguage = 0;
    bool loggedIn = true;
    bool gameMaster = false;
    bool handheld = false;
    uint32_t alertAnswer = 1;
};

class UiTest : public ::testing::Test {
public:
    static UiFakeWorld s_world;

protected:
    void SetUp() override;
    void TearDown() override;
    // The journal since the last call.
    std::vector<std::string> Take();
    // Moves the context clock.
    void Advance(uint32_t ms);
    // A default archive in the test's folder (art and form files are looked up there).
    void OpenArchive();

    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
};
