/*
 * Animates floaters that show a model, using three fixed sets of scale, opacity and rise curves. A
 * derived class fills in the model, its size and the curve set, then calls Start, which settles
 * the size factor, finds a free place and launches the floater. Each render-start message then
 * advances the time, reads the curves and updates model scale, frame opacity and height. The
 * floater list and the side flag are those of the plain floating texts.
 */
#include "Ui/Game/AgentText/AtModelFloat.h"

#include <algorithm>
#include <iterator>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Pref/PrIds.h"
#include "Ui/UiOps.h"

namespace {

constexpr float START_SCALE = 0.0025f, MIN_FACTOR = 0.5f, DISTANCE_RANGE_SQ = 3000000.0f;
constexpr float PLACE_GAP = 10.0f;
constexpr uint32_t LAYER_MODEL = 8;

struct Curve {
    const AtCurveKey* keys;
    uint32_t count;
    bool cubic;
};
struct CurveSet {
    Curve scale, opacity, rise;
};

constexpr AtCurveKey kScale0[] = {{0, 0.757401f}};
// The first value is just above zero because OnRenderStart destroys a floater whose opacity is 0,
// which would end this set on a first tick of no length.
constexpr AtCurveKey kOpacity0[] = {{0, 0.001f},       {0.200865f, 0.37137f}, {0.424039f, 1},
                                    {0.837391f, 1},    {1.080876f, 0.37137f}, {1.25f, 0}};
constexpr AtCurveKey kRise0[] = {{0, 42.102146f}, {1.25f, 150}};
constexpr AtCurveKey kScale1[] = {{0, 0.757401f}, {0.07879f, 1.230104f}, {0.248886f, 0.88414f}};
constexpr AtCurveKey kOpacity1[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
// These are the keys of set 0, but cubic: with the end keys doubled the rise eases in and out,
// covering about 20% of the way after a quarter of the time instead of 25%.
constexpr AtCurveKey kRise1[] = {{0, 42.102146f}, {1.25f, 150}};
constexpr AtCurveKey kScale2[] = {{0, 0.432134f}, {0.218691f, 0.757401f}};
constexpr AtCurveKey kOpacity2[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
constexpr AtCurveKey kRise2[] = {{0, 22.102146f}};

template <size_t N>
constexpr Curve C(const AtCurveKey (&keys)[N], bool cubic) {
    return Curve{keys, N, cubic};
}

constexpr CurveSet kSets[FLOATER_SPLINES] = {
    {C(kScale0, true), C(kOpacity0, true), C(kRise0, false)},
    {C(kScale1, true), C(kOpacity1, true), C(kRise1, true)},
    {C(kScale2, false), C(kOpacity2, false), C(kRise2, false)},
};

// The latest last key of the three curves counts. A shorter curve holds its last value: set 2
// stops growing at 0.218691 while its opacity runs on to 1.25.
constexpr float EndTime(const CurveSet& set) {
    float end = 0;
    for (const Curve* c : {&set.scale, &set.opacity, &set.rise})
        end = std::max(end, c->keys[c->count - 1].time);
    return end;
}
static_assert(EndTime(kSets[0]) == 1.25f && EndTime(kSets[1]) == 1.25f && EndTime(kSets[2]) == 1.25f);

float Eval(const Curve& c, float time) {
    return AtCurveEval(c.keys, c.count, c.cubic, time);
}

// The identity keeps whatever is on the world stack out of the model's transform, and the pop
// restores the stack for others.
void SetScale(HGrModel model, float scale) {
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

float AtCurveEval(const AtCurveKey* keys, uint32_t count, bool cubic, float t) {
    if (!count)
        return 0;
    const AtCurveKey* found =
        std::lower_bound(keys, keys + count, t, [](const AtCurveKey& k, float time) { return k.time < time; });
    // Past the last key the value holds. A single key has to leave here too, since the code below
    // reads keys[i + 1].
    if (found == keys + count || count == 1)
        return keys[count - 1].value;
    // The search finds the first key not before t, so the segment starts one key earlier. A time
    // exactly on a later key gives u = 1 in the segment before it, which yields that key's value.
    const uint32_t at = static_cast<uint32_t>(found - keys);
    const uint32_t i = at ? at - 1 : 0;
    if (t < keys[i].time)
        return keys[i].value;
    const float span = keys[i + 1].time - keys[i].time;
    const float u = span != 0 ? (t - keys[i].time) / span : 0;
    const float B = keys[i].value, C = keys[i + 1].value;
    if (!cubic)
        return B + u * (C - B);
    // At either end the missing neighbour is replaced by the segment's own end key, so no read
    // leaves the array.
    const float A = i ? keys[i - 1].value : keys[0].value;
    const float D = i + 2 < count ? keys[i + 2].value : C;
    return B + u * ((C - A) / 2 + u * ((A + 2 * C - (D + 5 * B) / 2) + u * (D + 3 * B - A - 3 * C) / 2));
}

AtCurveValues AtModelFloatCurves(uint32_t set, float time) {
    const CurveSet& s = kSets[set];
    return AtCurveValues{Eval(s.scale, time), Eval(s.opacity, time), Eval(s.rise, time)};
}

float AtModelFloatEndTime(uint32_t set) {
    return EndTime(kSets[set]);
}

// Preference 0 gives 0.7, 50 gives 1.1 and 100 gives 1.5.
float AtModelFloatPrefFactor(uint32_t value) {
    return static_cast<float>(value) / 100 * 0.8f + 0.7f;
}

CAtModelFloat::CAtModelFloat(FrameId frame) : CAtFloat(frame) {}

CAtModelFloat::~CAtModelFloat() {
    if (m_model)
        HandleClose(m_model);
}

// The rectangle follows m_sizeFactor alone, not the scale curve, so the space the floater takes
// stays the same while its model grows or shrinks.
void CAtModelFloat::Update() {
    if (UpdateAnchor())
        PlaceRect(m_size.x * m_sizeFactor, m_size.y * m_sizeFactor);
}

void CAtModelFloat::OnMeasure(const FrameMeasureMsg& measure) {
    *measure.size = Coord2f{m_size.x * m_sizeFactor, m_size.y * m_sizeFactor};
}

// m_size must be final before this call, as the placement is worked out from it.
void CAtModelFloat::Start() {
    if (m_model)
        SetScale(m_model, START_SCALE);
    // The text scale can only shrink the floater: a scale of 2 gives 0.5, while 0.8 still gives 1.
    m_sizeFactor = std::min(1.0f, 1 / FrameGetTextScale()) *
                   AtModelFloatPrefFactor(UiGetOps()->prefValue(PREF_VALUE_FLOATER_SCALE));
    // An agent at the camera gives 1.1, and a squared distance of 3000000 gives 0.8. Far beyond
    // that the factor would fall below zero, so the minimum is applied afterwards.
    float distanceSq = 0;
    if (AtCameraDistanceSq(m_agent, &distanceSq))
        m_sizeFactor *= 1.1f - distanceSq / DISTANCE_RANGE_SQ * 0.3f;
    m_sizeFactor = std::max(m_sizeFactor, MIN_FACTOR);
    m_flags |= AT_FLAG_ANCHOR_MODEL;
    Update();
    Move();
    // This floater is not linked until Launch, so the head is another one; with an empty list it
    // keeps its place.
    const CAtFloat* first = AtFloatListHead();
    const bool alone = first && !AtFloatListNext(first);
    if (alone && first->m_rect.x0 == 0 && first->m_rect.y0 == 0 && first->m_rect.x1 == 0 && first->m_rect.y1 == 0) {
        // The other one was never placed: step aside by a width.
        const float d = m_size.x * m_sizeFactor + PLACE_GAP;
        m_offset.x += d;
        m_rect.x0 += d;
        m_rect.x1 += d;
        m_pos.x += d;
    } else if (first) {
        Separate(PLACE_GAP);
    }
    // Taken after the sideways step, since the rise is added to this offset on later ticks.
    m_startOffset = m_offset;
    Hide();
    Launch();
}

void CAtModelFloat::OnRenderStart(float dt) {
    if (!m_model)
        return;
    ASSERTMSG(m_spline < FLOATER_SPLINES, "m_spline < FLOATER_SPLINES");
    m_time += dt;
    if (m_time > AtModelFloatEndTime(m_spline)) {
        FrameDestroy(m_frame);  // deletes this floater
        return;
    }
    const AtCurveValues v = AtModelFloatCurves(m_spline, m_time);
    const float scale = std::max(v.scale * m_sizeFactor, 0.0f);
    // Cubic curves overshoot their keys: halfway between its two keys of value 1, the opacity of
    // set 0 reaches about 1.08.
    m_opacity = std::clamp(v.opacity, 0.0f, 1.0f);
    // The rise shrinks with the floater. From a start of -20 at factor 1, set 0 climbs from about
    // 22 to 130.
    m_offset.y = m_startOffset.y + v.rise * m_sizeFactor;
    if (m_opacity == 0 || scale == 0) {
        FrameDestroy(m_frame);
        return;
    }
    FrameSetOpacity(m_frame, m_opacity);
    SetScale(m_model, scale);
    Update();
    Move();
}

// A derived procedure must handle creation itself before passing messages here, because
// AtFloatProc would make a plain CAtFloat and the cast below would not fit it. Paint ends here, so
// the shared base handling does not see it.
uintptr_t AtModelFloatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* floater = hdr->param ? static_cast<CAtModelFloat*>(static_cast<CAtBase*>(*hdr->param)) : nullptr;
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (floater && floater->m_model && (paint.layerMask & (1u << LAYER_MODEL)))
            FrameAddContentModels(hdr->frameId, 1, &floater->m_model, LAYER_MODEL);
        return 0;
    }
    return AtFloatProc(hdr, data, result);
}
