// A scripted input method for tests: the composition side delivers what a classic
// input method would (composition and result strings, cursor, attributes and clauses,
// candidate lists, open status, key states), and the text-service side plays a text
// service (lock requests, compartments, candidate and reading elements). Tests set the
// script, drive the input queue and read what the fake was asked.
#pragma once

#include "Base/Os/Ime/Ime.h"
#include "Base/Os/Ime/ImeTextStore.h"

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

struct FakeImeScript {
    // Composition side.
    uint32_t layout = 0;
    bool hasContext = true;
    uint32_t open = 0;
    uint32_t conversion = 0;
    std::u16string comp;
    std::u16string result;
    int32_t cursor = 0;
    std::vector<uint8_t> attrs;
    std::vector<uint32_t> clauses;
    bool hasCandidates = false;
    std::vector<std::u16string> candidates;
    uint32_t selection = 0;
    uint32_t pageStart = 0;
    uint32_t pageSize = 0;
    uint32_t virtualKey = 0;
    std::set<uint32_t> keysDown;
    bool capsToggled = false;
    bool popup = false;
    // What the composition side was asked.
    std::vector<std::array<uint32_t, 3>> notifies;
    std::vector<bool> associations;
    bool attached = false;
    std::vector<std::array<int32_t, 4>> textRects;  // where the caret was said to stand

    // Text-service side.
    int startResult = 1;
    std::function<void(uint32_t flags)> onLock;  // the service's work when a lock is granted
    std::vector<uint32_t> grants;
    int layoutChanges = 0;
    bool languageOk = true;
    uint16_t language = 0x0411;
    bool openCloseOk = true;
    uint32_t openClose = 0;
    bool koreanOk = true;
    uint32_t koreanOpen = 0;
    int terminations = 0;
    std::vector<bool> focus;
    std::vector<std::u16string> tsCandidates;
    bool tsSelectionOk = true;
    uint32_t tsSelection = 0;
    uint32_t currentPage = 0;
    std::vector<uint32_t> pageStarts;
    int aborts = 0;
    std::vector<uint32_t> selected;
    std::u16string reading;
    bool readingVertical = false;
    int32_t readingError = -1;
    int shutdowns = 0;
};

// The script; FakeImeReset gives a fresh one.
FakeImeScript& FakeIme();
void FakeImeReset();
// The back end over the script, with or without a text-service side.
const ImeBackendOps* FakeImeBackend(bool withTextService);
