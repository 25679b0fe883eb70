#include "Ui/Game/Controls/GmCtlSkStat.h"

#include "Base/Os/Assert.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

constexpr Coord2f CELL = {35, 20};

class CSkillStat : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        const auto* given = *static_cast<const GmCtlSkStatCreate* const*>(data);
        ASSERTMSG(given, "msg.createParam");
        ASSERTMSG(given->statType < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
        m_create = *given;
    }
    void OnMeasure(void* data) override {
        *static_cast<FrameMeasureMsg*>(data)->size = CELL;
    }

    GmCtlSkStatCreate m_create{};
};

}  // namespace

uintptr_t GmCtlSkStatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CSkillStat>(hdr, data, result);
}
