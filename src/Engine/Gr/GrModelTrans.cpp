// What the back ends read of frustum snapshots and model transforms (callback slots 38-43),
// as 16-float row-vector matrices in one reused buffer per function.
#include "Base/Os/Assert.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"

#include <cstring>

namespace {

// Resolves DDI ids to snapshots and models and lays their matrices out as flat float arrays for
// the back ends. The palette functions and the depth-row function each fill their own vector here
// and hand out its data pointer, so a result lasts only until the same function is called again,
// whichever model that call is for. Submodel transforms come through IGrModelGetTransforms, which
// combines first when needed, while the texture palettes read the model's slot arrays by index.
// The frustum matrices go straight into the caller's arrays.
struct Buffers {
    std::vector<float> frustumRows;  // slot 39
    std::vector<float> palette4x4;   // slot 41
    std::vector<float> palette2x2;   // slot 42
    std::vector<float> texture4x4;   // slot 43
    // Twelve floats a transform, the three rows copied as they are.
    std::vector<float> palette3x4;
};
Buffers& State() {
    static auto* s_buffers = new Buffers;
    return *s_buffers;
}

// The downcast holds because CGrModel constructs its base with DDI_TYPE_MODEL, the type asked for
// here.
CGrModel* ModelById(uint32_t modelId) {
    return static_cast<CGrModel*>(IGrIdObjectDeref(DDI_TYPE_MODEL, modelId));
}

CGrFrustum* FrustumById(uint32_t frustumId) {
    return IGrTransFrustumFromId(frustumId);
}

// A texture transform for 2D coordinates: u, v and the offset row.
void Texture2d(float out[16], const GrMatrix& m) {
    // Transposed for row vectors, with the offset in the third row so that (u, v, 1) picks it up;
    // the source's third column is dropped. With m[0][0] = 2, m[0][1] = 0 and m[0][3] = 0.5, u =
    // 0.25 becomes 0.25 * 2 + 0.5 = 1.
    const float rows[16] = {m.m[0][0], m.m[1][0], 0, 0, m.m[0][1], m.m[1][1], 0, 0,
                            m.m[0][3], m.m[1][3], 1, 0, 0,         0,         0, 1};
    std::memcpy(out, rows, sizeof(rows));
}

// A view and projection in the back ends' form: the view affine, the projection affine when
// orthographic, else perspective.
void ToBackEnd(const GrMatrix& v, const GrMatrix& p, float view[16], float projection[16]) {
    IGrTransMatrixToAffine4x4(view, v);
    if (p.flags & GR_MATRIX_ORTHO)
        IGrTransMatrixToAffine4x4(projection, p);
    else
        IGrTransMatrixToPerspective4x4(projection, p);
}

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void IGrTransGetFrustumMatrices(uint32_t frustumId, float* view, float* projection, float* eye) {
    CGrFrustum* snapshot = FrustumById(frustumId);
    const GrMatrix* v = IGrTransGetFrustumView(snapshot);
    ToBackEnd(*v, *IGrTransGetFrustumProjection(snapshot), view, projection);
    // Inverted in a copy, since GrMatrixInvert works in place and the snapshot must keep its view.
    // The inverse's translation is the eye in world space: a view that only moves z by -10 gives
    // an eye z of 10.
    GrMatrix inverse = *v;
    GrMatrixInvert(&inverse);
    eye[0] = inverse.m[0][3];
    eye[1] = inverse.m[1][3];
    eye[2] = inverse.m[2][3];
}

// Reads the current transforms, not a snapshot, so the result follows whatever was set last.
void GrTransGetMatrices4x4(float view[16], float projection[16]) {
    ToBackEnd(*GrTransGetMatrix(GR_TRANSFORM_VIEW), *GrTransGetMatrix(GR_TRANSFORM_PROJECTION), view, projection);
}

// Yields four floats per transform: the projection's third row multiplied through view and model,
// so a dot product with (x, y, z, 1) gives the projected z before any divide.
void IGrTransGetFrustumModelTransforms(uint32_t frustumId, uint32_t modelId, uint32_t submodel,
                                       const float** buffer) {
    CGrFrustum* snapshot = FrustumById(frustumId);
    const GrMatrix& v = *IGrTransGetFrustumView(snapshot);
    const float* c = IGrTransGetFrustumProjection(snapshot)->m[2];
    float r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = c[0] * v.m[0][j] + c[1] * v.m[1][j] + c[2] * v.m[2][j];
    // The view's implied last row is (0, 0, 0, 1), so the constant is added only to the fourth
    // element. With c = (0, 0, 1, -1) and a view moving z by 5, r is (0, 0, 1, 4); a model moving
    // z by 2 then ends in 2 + 4 = 6.
    r[3] += c[3];
    uint32_t count;
    const GrMatrix* first;
    IGrModelGetTransforms(ModelById(modelId), submodel, &count, &first);
    std::vector<float>& rows = State().frustumRows;
    rows.resize(size_t{count} * 4);
    for (uint32_t i = count; i-- > 0;) {
        const GrMatrix& m = first[i];
        for (int j = 0; j < 4; ++j)
            rows[4 * i + j] = r[0] * m.m[0][j] + r[1] * m.m[1][j] + r[2] * m.m[2][j];
        rows[4 * i + 3] += r[3];
    }
    *buffer = rows.data();
}

// Hands on the pointer without copying and drops the count, so the caller has to know how many
// transforms the submodel has.
void IGrTransGetModelTransform(uint32_t modelId, uint32_t submodel, const GrMatrix** first) {
    uint32_t count;
    IGrModelGetTransforms(ModelById(modelId), submodel, &count, first);
}

void IGrTransGetSubmodelPalette4x4(uint32_t modelId, uint32_t submodel, uint32_t* count, const float** buffer) {
    const GrMatrix* first;
    IGrModelGetTransforms(ModelById(modelId), submodel, count, &first);
    std::vector<float>& out = State().palette4x4;
    out.resize(size_t{*count} * 16);
    for (uint32_t i = 0; i < *count; ++i)
        IGrTransMatrixToAffine4x4(&out[16 * size_t{i}], first[i]);
    *buffer = out.data();
}

// Rows stay in the engine's own order here, so the translation is the fourth float of each row,
// unlike in the transposed 4x4 forms.
void IGrTransGetModelPalette3x4(uint32_t modelId, uint32_t submodel, uint32_t* count, const float** buffer) {
    const GrMatrix* first;
    IGrModelGetTransforms(ModelById(modelId), submodel, count, &first);
    std::vector<float>& out = State().palette3x4;
    out.resize(size_t{*count} * 12);
    for (uint32_t i = 0; i < *count; ++i)
        std::memcpy(&out[12 * size_t{i}], first[i].m, 12 * sizeof(float));
    *buffer = out.data();
}

// Entries marked -1 get identity rows rather than whatever the buffer held before.
void IGrTransGetModelPalette2x2(uint32_t modelId, uint32_t count, const uint32_t* indices, const float** buffer) {
    uint32_t transformCount;
    const GrMatrix* slots;
    IGrModelGetTexTransform2(ModelById(modelId), &transformCount, &slots);
    std::vector<float>& out = State().palette2x2;
    out.resize(size_t{count} * 4);
    for (uint32_t i = 0; i < count; ++i) {
        float* entry = &out[4 * size_t{i}];
        // Must come before the mask below, which would turn this marker into index 255.
        if (indices[i] == DDI_INVALID_ID) {
            const float identity[4] = {1, 0, 0, 1};
            std::memcpy(entry, identity, sizeof(identity));
            continue;
        }
        // Only the low eight bits select the slot, so 0x0103 reads slot 3 and slots above 255
        // cannot be reached.
        uint32_t index = indices[i] & 0xFF;
        ASSERT(index < transformCount);
        const GrMatrix& m = slots[index];
        // Transposed like the 4x4 form, with no offset: only the 2D rotation and scale are passed
        // on.
        const float values[4] = {m.m[0][0], m.m[1][0], m.m[0][1], m.m[1][1]};
        std::memcpy(entry, values, sizeof(values));
    }
    *buffer = out.data();
}

// Reads the first texture slot array, where the 2x2 palette reads the second. The fullFlags choice
// holds for the whole call, so one buffer never mixes full affine and 2D entries.
void IGrTransGetModelPalette4x4(uint32_t modelId, uint32_t count, const uint32_t* indices, bool fullFlags,
                                const float** buffer) {
    uint32_t transformCount;
    const GrMatrix* slots;
    IGrModelGetTexTransform(ModelById(modelId), &transformCount, &slots);
    std::vector<float>& out = State().texture4x4;
    out.resize(size_t{count} * 16);
    for (uint32_t i = 0; i < count; ++i) {
        float* entry = &out[16 * size_t{i}];
        if (indices[i] == DDI_INVALID_ID) {
            std::memcpy(entry, kIdentity, sizeof(kIdentity));
            continue;
        }
        uint32_t index = indices[i] & 0xFF;
        ASSERT(index < transformCount);
        if (fullFlags)
            IGrTransMatrixToAffine4x4(entry, slots[index]);
        else
            Texture2d(entry, slots[index]);
    }
    *buffer = out.data();
}
