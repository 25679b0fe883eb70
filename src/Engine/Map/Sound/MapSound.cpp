#include "Engine/Map/Sound/MapSound.h"

struct CMapSound {
    uint32_t count = 0;
};

CMapSound* MapSoundCreate() {
    return new CMapSound;
}

CMapSound* MapSoundImport(uint32_t, const void*, const char16_t*) {
    return new CMapSound;
}

void MapSoundDestroy(CMapSound* sound) {
    delete sound;
}
