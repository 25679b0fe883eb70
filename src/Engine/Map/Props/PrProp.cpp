// Prop models: created the first time a frame lists the prop, dressed with its blit
// textures, start sequence, gadget adjustment or painter, draw distance and debug display,
// placed and scaled, and linked into the partition with the model's own radius.
#include <limits>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Props/PrData.h"

namespace {

// Indices into the texture array handed to create; a slot the prop does not use stays null.
constexpr uint32_t kSlotTexture = 3, kSlotCubeMap = 4, kSlotTarget = 5;
constexpr uint32_t kRenderGroup = 3;

// Modes 0 to 2 mark props that lack the matching flags. A prop with only PROP_FLAG_NO_SIGHT gets
// effect 2 in mode 0, but 0 in modes 1 and 2.
void SetVisMode(IProps::Prop* prop, uint32_t mode) {
    const PrModelOps& ops = PrOps();
    const uint32_t f = prop->flags;
    uint32_t effect = 0;
    switch (mode) {
    case 0: effect = (f & PROP_FLAG_NO_COLLISION) ? 0 : 2; break;
    case 1: effect = (f & PROP_FLAG_NO_SIGHT) ? 0 : 1; break;
    case 2: effect = (f & (PROP_FLAG_NO_COLLISION | PROP_FLAG_NO_SIGHT)) ? 0 : 3; break;
    case 3: effect = 9; break;
    case 4: effect = 10; break;
    default: break;
    }
    // Set even when it is 0, which clears the effect of an earlier mode.
    ops.setDebugEffect(prop->model, effect);
    if (mode == 5)
        ops.setDebugTexture(prop->model, 2);
}

// Blit texture 2, else 1, reset to its default: the texture gadgets draw into (null: none).
HGrTexture GadgetTexture(HModel model, uint32_t* slotFlag) {
    const PrModelOps& ops = PrOps();
    HGrTexture texture = nullptr;
    ops.getBlitTextures(model, 2, &texture, nullptr);
    *slotFlag = 1;
    // slotFlag tells the painter which texture it got: 1 for texture 2, 0 for the fallback. The
    // caller closes the returned handle.
    if (!texture) {
        ops.getBlitTextures(model, 1, &texture, nullptr);
        *slotFlag = 0;
    }
    // Starting from the default keeps a new adjustment or painting from piling up on the one
    // before.
    if (texture)
        ops.resetBlitTexture(model, *slotFlag ? 2 : 1);
    return texture;
}

// A painter takes precedence over an adjustment. Index 0 means none in both tables.
void Paint(CProps* props, IProps::Prop* prop, HGrTexture texture, uint32_t slotFlag) {
    if (prop->painter) {
        ASSERTMSG(prop->painter < props->painters.size(), "index < m_count");
        const PrPaint& paint = props->painters[prop->painter];
        paint.painter(texture, paint.value, slotFlag);
    } else if (prop->adjust) {
        ASSERTMSG(prop->adjust < props->adjusts.size(), "index < m_count");
        PrOps().textureAdjust(texture, props->adjusts[prop->adjust].value);
    }
}

}  // namespace

void PrCreatePropModel(CProps* props, IProps::Prop* prop) {
    ASSERTMSG(prop->modelData, "prop->modelData");
    const PrModelOps& ops = PrOps();
    HGrTexture textures[PR_BLIT_SLOTS] = {};
    if (!prop->texture.empty())
        textures[kSlotTexture] = ops.textureFromFile(prop->texture.c_str());
    if (prop->flags & PROP_FLAG_CUBE_MAP)
        textures[kSlotCubeMap] = ops.nearestCubeMap(prop->position);
    // The loop below closes every slot, so the render target is duplicated to leave the handle
    // obtained here untouched.
    if (prop->flags & PROP_FLAG_RENDER_TARGET)
        if (HGrTexture target = ops.renderTarget(6))
            textures[kSlotTarget] = HandleDuplicate(target);
    PrModelData* data = prop->modelData;
    const float position[3] = {prop->position.x, prop->position.y, prop->position.z};
    prop->model = ops.create(data->name.c_str(), position, (prop->flags & PROP_FLAG_MODEL_40) ? 0x40 : 0, textures);
    ops.playSequence(prop->model, prop->sequence, prop->sequenceFlags);
    if (prop->painter || prop->adjust) {
        uint32_t slotFlag = 0;
        if (HGrTexture texture = GadgetTexture(prop->model, &slotFlag)) {
            Paint(props, prop, texture, slotFlag);
            HandleClose(texture);
        }
    }
    // An infinite draw distance keeps distance from hiding these props.
    if (prop->flags & (PROP_FLAG_GLOBAL | PROP_FLAG_ID))
        ops.setDrawDistance(prop->model, std::numeric_limits<float>::infinity());
    SetVisMode(prop, props->visMode);
    // The handles are needed only until the model exists; empty slots are null, hence the safe
    // close.
    for (HGrTexture texture : textures)
        HandleCloseSafe(texture);
    // Bounds are measured once per model data and before the scale is set, so they stay unscaled
    // and each user multiplies by its prop's scale: radius 40 at scale 1.5 is linked below with
    // 60.
    if (!(data->flags & PR_MODEL_DATA_BOUNDS)) {
        ops.getBounds(prop->model, 0, &data->radius, &data->upper, &data->lower);
        data->flags |= PR_MODEL_DATA_BOUNDS;
        if (ops.getFileFlags(prop->model) & 0x40)
            data->flags |= PR_MODEL_DATA_NO_FADE;
    }
    ops.setPosition(prop->model, prop->position, prop->forward, prop->up);
    if (prop->scale != 1.0f)
        ops.setScale(prop->model, prop->scale);
    // Global props are not linked into the partition. The others can only be linked now, once the
    // radius is known.
    if (!(prop->flags & PROP_FLAG_GLOBAL))
        PartitionUpdateCircle(&props->partition, prop, prop->position.x, prop->position.y,
                              data->radius * prop->scale);
    ops.setRenderGroup(prop->model, kRenderGroup);
}

void PrApplyAdjust(CProps* props, IProps::Prop* prop) {
    ASSERTMSG(prop->model, "prop->model");
    uint32_t slotFlag = 0;
    HGrTexture texture = GadgetTexture(prop->model, &slotFlag);
    if (!texture)
        return;
    // With index 0 nothing is applied and the reset done by GadgetTexture remains, which is how an
    // adjustment is removed.
    if (prop->adjust) {
        ASSERTMSG(prop->adjust < props->adjusts.size(), "index < m_count");
        PrOps().textureAdjust(texture, props->adjusts[prop->adjust].value);
    }
    HandleClose(texture);
}

void PrApplyBlitCallback(CProps* props, IProps::Prop* prop) {
    ASSERTMSG(prop->model, "prop->model");
    uint32_t slotFlag = 0;
    HGrTexture texture = GadgetTexture(prop->model, &slotFlag);
    if (!texture)
        return;
    // As with adjustments, painter 0 leaves the texture at its default. The handle is closed right
    // after the callback returns.
    if (prop->painter) {
        ASSERTMSG(prop->painter < props->painters.size(), "index < m_count");
        const PrPaint& paint = props->painters[prop->painter];
        paint.painter(texture, paint.value, slotFlag);
    }
    HandleClose(texture);
}

void PrApplyVisMode(IProps::Prop* prop, uint32_t mode, uint32_t previous) {
    ASSERTMSG(prop, "prop");
    ASSERTMSG(prop->model, "prop->model");
    // SetVisMode sets the debug texture for mode 5 but does not clear it, so leaving that mode has
    // to undo it here, before the new mode is applied.
    if (previous == 5)
        PrOps().setDebugTexture(prop->model, 0);
    SetVisMode(prop, mode);
}
