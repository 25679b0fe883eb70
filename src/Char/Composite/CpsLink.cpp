// Linked models and the models the composites own (kept apart from the composite
// sources that use the constant tables, whose headers overlap the model object's).
#include "Char/Composite/CpsBase.h"
#include "Char/Composite/CpsPlayer.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelViewStack.h"

#include <algorithm>

namespace {

// Attachment point ids of links 0..3.
constexpr uint32_t s_actionPoint[CPS_LINKS] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};
constexpr uint32_t LINK_MODEL_FLAGS = 2;
// Link scale: bodies outside this height range scale their linked models.
constexpr float LINK_HEIGHT_LOW = 48.0f;
constexpr float LINK_HEIGHT_HIGH = 96.0f;
constexpr float LINK_HEIGHT_BASE = 72.0f;
constexpr float LINK_SCALE_MIN = 0.8f;
constexpr float LINK_SCALE_MAX = 1.2f;

}  // namespace

void CICompositeBase::ReleaseLinks() {
    for (uint32_t k = 0; k < CPS_LINKS; ++k) {
        if (m_linkModels[k]) {
            ModelUnlink(m_model, s_actionPoint[k], m_linkModels[k]);
            HandleClose(m_linkModels[k]);
            m_linkModels[k] = nullptr;
        }
    }
}

void CICompositeBase::UpdateLink(uint32_t k) {
    if (m_linkModels[k]) {
        ModelUnlink(m_model, s_actionPoint[k], m_linkModels[k]);
        HandleClose(m_linkModels[k]);
        m_linkModels[k] = nullptr;
    }
    if (m_linkSlot[k] == CPS_LINK_NO_SLOT)
        return;
    const CpsSlotItemData& data = m_slotItemData[m_linkSlot[k]];
    if (!data.fileId)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(data.fileId, path);
    // Not downloaded yet: the link stays empty until the slot is refreshed.
    if (!FileIdPathExists(nullptr, path))
        return;
    const float origin[3] = {0, 0, 0};
    HModel link = ModelCreate(path, origin, LINK_MODEL_FLAGS, nullptr);
    ASSERTMSG(link, "*modelPtr");
    if (!AcceptLinkModel(link)) {
        HandleClose(link);
        return;
    }
    float scale = ModelGetFileScale(m_model);
    if (scale == 1.0f) {
        float radius = 0, top = 0, bottom = 0;
        ModelGetBounds(m_model, 0, &radius, &top, &bottom);
        const float height = (top - bottom) * ModelGetScale(m_model);
        if (height < LINK_HEIGHT_LOW || height > LINK_HEIGHT_HIGH)
            scale = std::min(std::max(height / LINK_HEIGHT_BASE, LINK_SCALE_MIN), LINK_SCALE_MAX);
    }
    ModelSetScale(link, scale);
    ModelLink(m_model, s_actionPoint[k], link, 0);
    m_linkModels[k] = link;

    CpsBaseDyeLink(link, data);
}

bool CICompositePlayer::AcceptLinkModel(HModel model) {
    return !(m_createFlags & CPS_CREATE_VALID_LINKS) || ModelIsValid(model);
}
