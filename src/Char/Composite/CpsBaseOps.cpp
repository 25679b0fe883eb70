// The composites' neighbours: item data from the item client, configuration from the
// mission client (kept apart from the composite sources, whose headers overlap theirs).
#include "Char/Composite/CpsBase.h"

#include "Item/Cli/ItCliApi.h"
#include "Mission/MissionCli.h"

namespace {

CpsSlotItemData DefaultItemGetData(uint32_t itemId) {
    const ItemCliData data = ItemCliGetData(itemId);
    return {data.fileId, static_cast<uint8_t>(data.type), static_cast<uint8_t>(data.modelParam),
            static_cast<uint16_t>(data.modelParam2), data.value, data.flags};
}

constexpr CpsBaseOps s_defaultOps = {DefaultItemGetData, MissionCliConfigGet};
const CpsBaseOps* s_ops = &s_defaultOps;

}  // namespace

void CpsBaseSetOps(const CpsBaseOps* ops) {
    s_ops = ops ? ops : &s_defaultOps;
}

const CpsBaseOps& CpsBaseGetOps() {
    return *s_ops;
}
