// The in-game fixture of the world map's windows: the client modules, the interface's forms
// and texts loaded, map rows and the character's map state of the test's own (GmMapTest),
// and the progress, party mode and completed quests set through the client modules' own
// server messages.
#pragma once

#include "GmMapTestRows.h"
#include "Ui/GmUiTest.h"

#include "Char/Composite/CpsCache.h"
#include "Ui/Game/Controls/GmCtlLocation.h"

#include <string>

class GmMapUiTest : public GmUiTest {
protected:
    GmMapUiTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        LoadForms();
        UiTestTextUseStringFiles();
        UiConstRowsSet(&GmMapTest::kRows);
    }
    void TearDown() override {
        // Frames placed by forms go before the forms are unloaded.
        FrameDestroyChildren(m_parent);
        m_game = 0;
        // The holders' tabards leave their art in the composite cache.
        CpsCacheClear();
        GmUiTest::TearDown();
    }

    // A map of a world and location type (word 3), known, placed on the world map and
    // named "Amberlight Harbour".
    uint32_t* Map(uint32_t id, uint32_t world, uint32_t type, uint32_t flags = 0) {
        uint32_t* w = m_rows.Map(id, world, 100, 100);
        w[GM_MAP_WORD_KIND] = type;
        w[GM_MAP_WORD_FLAGS] = flags;
        w[GM_MAP_WORD_FRONTIER_GROUP] = GM_MAP_FRONTIER_NONE;
        w[GM_MAP_WORD_NAME] = 688;
        BitArraySet(&m_rows->known, id);
        return w;
    }
    // The progress bits of a map: sets 0 and 1 (pair 0) or 2 and 3 (pair 1).
    void Progress(uint32_t mapId, uint32_t pair, bool first, bool second) {
        Serve("words 148 " + std::to_string(mapId) + " " +
              std::to_string((pair ? 4 : 0) | (first ? 1 : 0) | (second ? 2 : 0)));
    }
    void AltMode(bool on) { Serve(std::string("words 445 ") + (on ? "1" : "0")); }
    // The completed quests (message 74: a list of words).
    void QuestsDone(uint32_t quest) {
        std::string words = "words 74 " + std::to_string(quest / 32 + 1);
        for (uint32_t i = 0; i < quest / 32; ++i)
            words += " 0";
        Serve(words + " " + std::to_string(1u << quest % 32));
    }

    GmMapTest::Rows m_rows;
};
