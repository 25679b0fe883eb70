// The interface services' neighbours as the tests see them: every call of the services'
// operations is written to one journal; answers come from a scripted world (account type,
// detail preferences, a synthetic back buffer, a data folder, map pictures, the own guild's
// emblem). Tabard textures are solid textures of their colour.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Support/Journal.h"
#include "Ui/Services/UiSvcOps.h"

struct SvcWorld {
    std::vector<std::string> journal;
    uint32_t accountType = 0;
    uint32_t shadows = 1;
    std::map<uint32_t, uint32_t> mapPrefs{{1, 0}, {2, 1}};
    std::map<HandleRec*, std::string> graphs;
    std::u16string dataPath;
    std::string dataSys;
    std::string appearOnRead;  // a name that appears in "Screens" while the picture is read
    bool appearAsLink = false;
    std::map<uint32_t, uint32_t> mapPictures;  // map id -> picture file
    const uint32_t* emblem = nullptr;         // the own guild's
};
extern SvcWorld* g_svc;

// The synthetic back buffer: a colour ramp across and down.
uint32_t UiSvcFakePixel(uint32_t x, uint32_t y);
extern const UiSvcOps kUiSvcFake;

template <class... Args>
void UiSvcFakeLine(const char* format, Args... args) {
    JournalLine(&g_svc->journal, format, args...);
}
