#include "Char/Composite/CpsApi.h"

#include "Base/Rtl/Log.h"
#include "Char/Composite/Data/CpsData.h"

// Until the player composites keep a controlled player, items are shown as sex 0 wears them.
uint32_t CpsGetItemGeometry(uint32_t compositeId) {
    uint32_t count = 0;
    CpsDataGetRecords(&count);
    // The id comes from an item's data: one past the table is no item either.
    if (!compositeId || compositeId >= count ||
        (CpsDataGetRecord(compositeId)->word >> CPS_WORD_TYPE_SHIFT) < CPS_TYPE_FIRST_ITEM) {
        LogMsg(LOG_TYPE_ERROR, u"CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.",
               compositeId);
        return 0;
    }
    const CpsDataRecord* record = CpsDataGetRecord(compositeId);
    uint32_t geometry = record->file[10] ? record->file[10] : record->file[0];
    if (!geometry)
        LogMsg(LOG_TYPE_ERROR,
               u"CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.",
               compositeId);
    return geometry;
}
