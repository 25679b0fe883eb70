// Ray and altitude questions about single props and the props of the main view.
#include "Base/Os/Assert.h"
#include "Engine/Map/Props/PrData.h"

bool PrQueryAltitude(CProps* props, uint32_t index, uint32_t layer, const Coord3f& point, float height,
                     float* altitude) {
    IProps::Prop* prop = PrGetProp(props, index);
    ASSERTMSG(altitude, "altitude");
    *altitude = 0.0f;
    // The altitude is already 0 here, so a prop without a model answers false with a defined
    // value.
    if (!prop->model)
        return false;
    // Prop layers count from 0 here and from 1 in the model.
    return PrOps().queryAltitude(prop->model, point, layer + 1, height, altitude);
}

// Treats the prop as an upright cylinder: a scaled circle in xy plus a height range, with up being
// -z. dist holds the ray length going in and changes only on a hit.
bool PrIntersectBounds(CProps* props, uint32_t index, const Coord3f& origin, const Coord3f& direction, float* dist) {
    IProps::Prop* prop = PrGetProp(props, index);
    ASSERTMSG(dist, "dist");
    if (*dist < 0.1f)
        return false;
    const PrModelData* data = prop->modelData;
    const Circle2f circle{prop->position.x, prop->position.y, data->radius * prop->scale};
    const Coord2f delta{direction.x * *dist, direction.y * *dist};
    float t1 = 0.0f, t2 = 0.0f;
    if (!MathIntersectSegmentCircle(circle, {origin.x, origin.y}, delta, &t1, &t2))
        return false;
    // t1 and t2 are fractions of the whole segment, so they scale the z travel too: origin z -10,
    // dist 100, direction z 0.1 and t1 0.5 give z1 = -5.
    const float z1 = origin.z + *dist * direction.z * t1, z2 = origin.z + *dist * direction.z * t2;
    const float top = prop->position.z - prop->scale * data->upper;
    const float bottom = prop->position.z - prop->scale * data->lower;
    // A miss needs both crossings on the same side; a ray that enters above the top and leaves
    // below the bottom still hits.
    if (z1 <= top && z2 <= top)
        return false;
    if (z1 >= bottom && z2 >= bottom)
        return false;
    const float dx = delta.x * t1, dy = delta.y * t1;
    *dist = MathSqrt(dx * dx + dy * dy);
    return true;
}

bool PrIntersectModels(CProps* props, uint32_t index, const Coord3f& origin, const Coord3f& direction, float* dist) {
    IProps::Prop* prop = PrGetProp(props, index);
    ASSERTMSG(dist, "dist");
    // A prop not stamped with the current render is skipped, because its run of grModels may be
    // out of date.
    if (!prop->model || !prop->grCount || prop->lastRender != props->renderStamp)
        return false;
    ASSERTMSG(prop->grIndex + prop->grCount <= props->grModels.Count(),
              "prop->grIndex + prop->grCount <= props->grModels.Count()");
    bool hit = false;
    for (uint32_t i = 0; i < prop->grCount; ++i)
        hit |= PrOps().grIntersectRay(props->grModels[prop->grIndex + i], origin, direction, dist);
    return hit;
}

bool PrIntersectRay(CProps* props, const Coord3f& origin, const Coord3f& direction, float* dist, uint32_t* propIndex,
                    uint32_t* propLayer) {
    ASSERTMSG(props, "props");
    ASSERTMSG(propIndex, "propIndex");
    ASSERTMSG(propLayer, "propLayer");
    bool hit = false;
    *propIndex = 0;
    *propLayer = 0;
    // The models share dist, and the last one to report a hit supplies index and layer, so the
    // nearest wins only if intersectRay shortens dist and refuses farther hits.
    for (IProps::Prop* prop : props->mainList) {
        uint32_t layer = 0;
        if (prop->model && PrOps().intersectRay(prop->model, origin, direction, dist, &layer)) {
            hit = true;
            *propIndex = prop->index;
            *propLayer = layer;
        }
    }
    return hit;
}
