// The props of each frame: the visible ones listed through the partition, animated once
// per frame (the reflection pass first, the main pass with a per-prop time factor so that
// equal props do not move in step), and the tall ones that hide the camera's target faded.
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Props/PrData.h"

namespace {

// The length 7 is repeated in Animate, in the modulo and in the wrap after 6; change them
// together.
constexpr float kTimeFactors[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};
constexpr float kFadeHeight = 36.0f;
constexpr float kOpacityFloor = 0.2f;
// Opacity per second: from 1.0 down to the floor of 0.2 takes 0.4 s, and back up at kFadeUp 0.2 s.
constexpr float kFadeDown = 2.0f;
constexpr float kFadeUp = 4.0f;
constexpr float kDelayUp = 0.5f;
constexpr float kDelayDown = 1.5f;
constexpr uint32_t kVisLevel = 3;

// A prop can turn up in more than one visible cell. The stamp of the current query on the prop
// shows it is already listed; the main and reflection lists use separate stamps, so a prop can be
// in both.
void List(IProps::Prop* prop, uint32_t stamp, uint32_t* propStamp, std::vector<IProps::Prop*>* list) {
    if (*propStamp == stamp)
        return;
    *propStamp = stamp;
    list->push_back(prop);
}

// Whether the prop stands between camera and target. Cheap tests come first: flags and height,
// then the prop's circle against the view line in the ground plane, then the ray against its
// renderer models. Those models come from grIndex and grCount, so Animate must have set them for
// the current grModels.
bool Blocks(CProps* props, IProps::Prop* prop) {
    const PrModelData* data = prop->modelData;
    if (props->inCinematic || (data->flags & PR_MODEL_DATA_NO_FADE) || !(data->upper > kFadeHeight))
        return false;
    const Coord3f& u = props->unitView;
    // This is the squared length; the band around 1 leaves room for rounding, and the negated test
    // also turns away NaN.
    const float length = u.x * u.x + u.y * u.y + u.z * u.z;
    if (!(length >= 0.8f && length <= 1.2f)) {
        // The camera on its target has no view direction: nothing hides the target then.
        if (props->distance > 0.0f)
            LogMsg(LOG_TYPE_ERROR, u"Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", double(u.x), double(u.y),
                   double(u.z), double(props->camera.x), double(props->camera.y), double(props->camera.z),
                   double(props->distance));
        return false;
    }
    float t1 = 0.0f, t2 = 0.0f;
    if (!MathIntersectSegmentCircle({prop->position.x, prop->position.y, data->radius},
                                    {props->camera.x, props->camera.y}, {props->view.x, props->view.y}, &t1, &t2))
        return false;
    for (uint32_t i = 0; i < prop->grCount; ++i) {
        // Reset for each model, as the call receives a pointer to it; the ray reaches as far as
        // the target and no further.
        float distance = props->distance;
        if (PrOps().grIntersectRay(props->grModels[prop->grIndex + i], props->camera, u, &distance))
            return true;
    }
    return false;
}

void Animate(CProps* props, float elapsed, uint32_t frame, MapModelList* models, MapModelList* second) {
    ASSERTMSG(models, "models");
    // A prop whose lastRender equals this stamp was in the latest main pass, so its grIndex and
    // grCount fit the present grModels. Older ranges refer to a list that has since been rebuilt.
    ++props->renderStamp;
    props->grModels.SetCount(props->grModels.Alloc(), 0);
    // The prop at list place i gets factor (frame + i) % 7: in frame 9 the first prop takes 1.01
    // and the second 1.05. At a fixed place a prop meets all seven factors in seven successive
    // frames, 1.03 on average, so neighbours differ without drifting far apart.
    uint32_t k = frame % 7;
    for (IProps::Prop* prop : props->mainList) {
        if (!prop->model)
            PrCreatePropModel(props, prop);
        prop->grIndex = props->grModels.Count();
        // A prop the reflection pass already advanced in this frame gets time 0, or it would move
        // twice.
        const float time = prop->lastFrame == frame ? 0.0f : elapsed * kTimeFactors[k];
        k = k == 6 ? 0 : k + 1;
        PrOps().animate(prop->model, time, &props->grModels, 0);
        prop->grCount = props->grModels.Count() - prop->grIndex;
        prop->lastFrame = frame;
        prop->lastRender = props->renderStamp;
        // Must follow the grIndex and grCount assignments, which Blocks reads.
        PrUpdateOpacity(props, elapsed, prop);
        // Taken after animate has appended, since growing the list may move its storage.
        const HGrModel* first = props->grModels.Ptr() + prop->grIndex;
        models->AppendRun(first, prop->grCount);
        if (second && (prop->flags & PROP_FLAG_RENDER_TARGET))
            second->AppendRun(first, prop->grCount);
    }
}

void AnimateReflection(CProps* props, float elapsed, uint32_t frame, MapModelList* models) {
    ASSERTMSG(models, "models");
    for (IProps::Prop* prop : props->reflectList) {
        if (!prop->model)
            PrCreatePropModel(props, prop);
        // Appends straight to the caller's list and leaves grModels and opacity alone; those
        // belong to the main pass.
        PrOps().animate(prop->model, prop->lastFrame == frame ? 0.0f : elapsed, models, 2);
        prop->lastFrame = frame;
    }
}

}  // namespace

void PrUpdate(CProps* props, const Coord3f& camera, const Coord3f& target, float farDistance) {
    ASSERTMSG(props, "props");
    props->camera = camera;
    props->view = {target.x - camera.x, target.y - camera.y, target.z - camera.z};
    const Coord3f& v = props->view;
    props->distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A camera on its target would divide by zero; the zero vector makes Blocks report nothing
    // hidden.
    props->unitView = props->distance > 0.0f
                          ? Coord3f{v.x / props->distance, v.y / props->distance, v.z / props->distance}
                          : Coord3f{0.0f, 0.0f, 0.0f};
    CPartition* partition = &props->partition;
    // Held at 0 or above because a negative value cannot be converted to the unsigned radius
    // below. The radius is rounded up, so a reach of 4.1 cells gives 5.
    const float reach = std::fmax(0.0f, std::fmin(props->viewDistance, farDistance));
    partition->m_viewRadius = uint32_t(std::ceil(reach * partition->m_inverse));
    partition->m_visLevel = kVisLevel;
    props->mainList.clear();
    props->reflectList.clear();
    const uint32_t* reflectBits = PrOps().visBits(1, kVisLevel);
    const uint32_t* normalBits = PrOps().visBits(0, kVisLevel);
    const float eye[3] = {camera.x, camera.y, camera.z};
    PartitionQueryVisible(partition, eye, normalBits, reflectBits);
    // Has to differ from the previous query's stamp, or List would take props listed then as
    // already listed now.
    const uint32_t stamp = partition->m_queryCount;
    for (size_t c = 0; c < partition->m_results.size(); ++c) {
        // Bit 1 puts the cell's props in the main list, bit 2 in the reflection list.
        const uint8_t mark = partition->m_resultFlags[c];
        CPartitionCell* cell = partition->m_results[c];
        for (IPartition::Tag* tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
            auto* prop = static_cast<IProps::Prop*>(tag->object);
            if (mark & 1)
                List(prop, stamp, &prop->mainStamp, &props->mainList);
            if (mark & 2)
                List(prop, stamp, &prop->reflectStamp, &props->reflectList);
        }
    }
    // Global props are not in the partition and skip List; one that was also in a cell would be
    // listed twice.
    props->mainList.insert(props->mainList.end(), props->globals.begin(), props->globals.end());
    props->reflectList.insert(props->reflectList.end(), props->globals.begin(), props->globals.end());
}

void PrRender(CProps* props, uint32_t reflection, float elapsed, uint32_t frame, MapModelList* models,
              MapModelList* second) {
    ASSERTMSG(props, "props");
    HGrTexture target = PrOps().renderTarget(6);
    // Models are rebound only when the target changes, and only where a model exists.
    if (target != props->boundTarget) {
        props->boundTarget = target;
        for (IProps::Prop* prop : props->props)
            if ((prop->flags & PROP_FLAG_RENDER_TARGET) && prop->model)
                PrOps().setBlitTexture(prop->model, 5, target);
    }
    if (reflection)
        AnimateReflection(props, elapsed, frame, models);
    else
        Animate(props, elapsed, frame, models, second);
}

// One timer, fadeDelay, serves both directions. While the prop blocks the view it runs down to 0,
// then opacity falls to the floor. Once clear, it runs up to 0.5, then opacity rises, and reaching
// 1 sets it to 1.5. So an opaque prop must block for 1.5 s before it fades, and a faded one must
// be clear for 0.5 s before it returns. The model must exist.
void PrUpdateOpacity(CProps* props, float elapsed, IProps::Prop* prop) {
    const float before = prop->opacity;
    if (Blocks(props, prop)) {
        if (prop->fadeDelay != 0.0f)
            prop->fadeDelay = std::fmax(0.0f, prop->fadeDelay - elapsed);
        else
            prop->opacity = std::fmax(kOpacityFloor, prop->opacity - kFadeDown * elapsed);
    } else if (prop->fadeDelay < kDelayUp) {
        prop->fadeDelay = std::fmin(kDelayUp, prop->fadeDelay + elapsed);
    } else {
        prop->opacity += kFadeUp * elapsed;
        if (prop->opacity >= 1.0f) {
            prop->opacity = 1.0f;
            prop->fadeDelay = kDelayDown;
        }
    }
    // Spares the model call while opacity rests; the floor of 0.2 is sent as 51.
    if (prop->opacity != before)
        PrOps().setOpacity(prop->model, uint32_t(MathRoundToInt(prop->opacity * 255.0f)));
}
