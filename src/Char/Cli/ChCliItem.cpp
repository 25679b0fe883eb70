/*
 * Answers type, quantity and file id queries from the item client's record; an unknown item gives
 * 0.
 */
#include "Char/Cli/ChCliBase.h"

#include "Item/Cli/ItCliItem.h"

// Writes found on both outcomes, which tells a real type 0 from a missing item.
uint32_t ChCliItemGetType(uint32_t item, bool* found) {
    const ItemClient::CItem* record = ItCliItemFind(item);
    *found = record != nullptr;
    return record ? record->type : 0;
}

uint32_t ChCliItemGetQuantity(uint32_t item) {
    const ItemClient::CItem* record = ItCliItemFind(item);
    return record ? record->quantity : 0;
}

uint32_t ChCliItemGetFileId(uint32_t item) {
    const ItemClient::CItem* record = ItCliItemFind(item);
    return record ? record->fileId : 0;
}
