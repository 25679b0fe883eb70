/*
 * Stores where models stand and keeps the stack of views from which billboards take their
 * rotation. The placement setters check what they are given, mark the pose dirty and pass the
 * placement on to the model's impostor. The view stack starts with one usable entry and must not
 * be popped below it, since its readers take the top without checking; setting a view changes the
 * top entry alone.
 */
#include "Engine/Model/ModelViewStack.h"

#include <cmath>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/ModelImpostor.h"
#include "Engine/Model/ModelObj.h"

namespace {

const Coord3f kForward = {0.0f, 1.0f, 0.0f};
const Coord3f kUp = {0.0f, 0.0f, -1.0f};

void FillView(ModelView* view, const Coord3f& direction, const Coord3f& eye) {
    // Stored ahead of the early return, so a vertical view still moves the eye.
    view->eye = eye;
    Coord3f d = {-direction.x, -direction.y, -direction.z};
    // Straight up or down: the rotations keep their previous values.
    if (d.x == 0.0f && d.y == 0.0f)
        return;
    const float hl = std::sqrt(d.y * d.y + d.x * d.x);
    // A unit vector in the ground plane at right angles to the view; hl cannot be 0 after the
    // return above.
    const float hx = d.y / hl, hy = -d.x / hl;
    const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = {d.x / dl, d.y / dl, d.z / dl};
    // The columns are the side vector, the reversed view direction and their cross product.
    // Looking along +y gives (-1, 0, 0), (0, -1, 0) and (0, 0, 1), a half turn about z.
    const float full[3][4] = {{hx, d.x, d.z * hy, 0.0f}, {hy, d.y, -d.z * hx, 0.0f}, {0.0f, d.z, hx * d.y - hy * d.x, 0.0f}};
    // Turns about z alone, so these billboards stay upright however the view is pitched.
    const float vertical[3][4] = {{hx, -hy, 0.0f, 0.0f}, {hy, hx, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            view->billboard[r][c] = full[r][c];
            view->verticalBillboard[r][c] = vertical[r][c];
        }
}

// Built on first use with a view along +y, so the rotations hold values even if the first view set
// is vertical.
std::vector<ModelView>& Views() {
    static std::vector<ModelView> views = [] {
        std::vector<ModelView> v(1);
        FillView(&v[0], kForward, {0.0f, 0.0f, 0.0f});
        return v;
    }();
    return views;
}

uint32_t s_instantMaterials;

bool IsUnit(const Coord3f& v, float* squared) {
    *squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // Tests the squared length, which accepts lengths of about 0.995 to 1.005. A NaN component
    // fails the comparison and is rejected.
    return std::fabs(*squared - 1.0f) < 0.01f;
}

void SetPlacement(CModel* model, const Coord3f& position, const Coord3f& forward, const Coord3f& up,
                  uint32_t flags) {
    model->m_position = position;
    model->m_forward = forward;
    model->m_up = up;
    // Replaces the oriented flag with the caller's choice and leaves other flags set.
    model->m_flags = flags | (model->m_flags & ~MODEL_FLAG_ORIENTED);
    ImpostorSetPosition(model->m_impostor, position, forward, up);
}

}  // namespace

uint32_t ModelSetPosition(HModel handle, const Coord3f& position, const Coord3f& forward, const Coord3f& up) {
    CModel* model = ModelFromHandle(handle);
    float f2 = 0.0f, u2 = 0.0f;
    // Both tests run before the branch so that the log line has both magnitudes.
    const bool forwardOk = IsUnit(forward, &f2), upOk = IsUnit(up, &u2);
    if (!forwardOk || !upOk) {
        LogMsgAnsi(LOG_TYPE_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f",
                   double(forward.x), double(forward.y), double(forward.z), double(f2), double(up.x), double(up.y),
                   double(up.z), double(u2));
        // One bad axis discards both, as a mixed pair might not fit together; the position is
        // still taken.
        SetPlacement(model, position, kForward, kUp, MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED);
        return 0;
    }
    SetPlacement(model, position, forward, up, MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED);
    return 0;
}

void ModelSetPositionForward(HModel handle, const Coord3f& position, const Coord3f& forward) {
    CModel* model = ModelFromHandle(handle);
    float f2 = 0.0f;
    if (!IsUnit(forward, &f2))
        LogMsgAnsi(LOG_TYPE_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", double(forward.x),
                   double(forward.y), double(forward.z));
    SetPlacement(model, position, forward, kUp, MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED);
}

void ModelSetPositionOnly(HModel handle, const Coord3f& position) {
    // Leaving out the oriented flag here clears it if an earlier call had set it.
    SetPlacement(ModelFromHandle(handle), position, kForward, kUp, MODEL_FLAG_POSE_DIRTY);
}

void ModelSetScale(HModel handle, float scale) {
    CModel* model = ModelFromHandle(handle);
    ASSERTMSG(scale > 0, "scale>0");
    ASSERTMSG(scale < 10000.0f, "scale<10000.0f");
    model->m_flags |= MODEL_FLAG_POSE_DIRTY;
    model->m_scale = scale;
}

float ModelGetScale(HModel handle) {
    return ModelFromHandle(handle)->m_scale;
}

void ModelViewSet(const Coord3f& direction, const Coord3f& eye) {
    ASSERTMSG(!Views().empty(), "view");
    // The direction need not be unit length, since FillView normalises it.
    FillView(&Views().back(), direction, eye);
}

void ModelViewPush() {
    // The new entry starts as a copy, so a vertical view set on it keeps the rotations of the view
    // below.
    const ModelView top = Views().back();
    Views().push_back(top);
    // The limit catches pushes that are not matched by pops.
    ASSERTMSG(Views().size() < MODEL_VIEW_ABUSE, "s_modelView.Count()<MODEL_VIEW_ABUSE");
}

void ModelViewPop() {
    ASSERTMSG(Views().size() > 1, "s_modelView.Count()");
    Views().pop_back();
}

const ModelView& ModelViewGet() {
    // The reference holds until the next push or pop; a push may move the storage.
    return Views().back();
}

uint32_t ModelViewCount() {
    return uint32_t(Views().size());
}

void ModelSetInstantMaterials(uint32_t instant) {
    s_instantMaterials = instant;
}
