#include "Ui/Game/Map/GmMapWorld.h"

#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Mission/Cli/MsCliApi.h"

uintptr_t GmMapWorldProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

bool GmMapShowsAllMarkers() {
    if (MissionCliIsObserver())
        return true;
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return false;
    const ConstMissionRec* map = ConstMissionTryGetClientData(MissionCliGetMapId());
    return map && map->word[GM_MAP_WORD_MINIMAP] && (MissionCliGetMapFlags() & GM_MAP_FLAG_ALL_MARKERS);
}
