/*
 * Draws ribbons that trail behind a moving model. Creation samples two points of the source,
 * builds a vertex buffer with its model and links the streak into the live list. Each update then
 * fades the quads already laid, samples the source again and lays the quads that have come due
 * along a curve through the recent samples. Slots of fully faded quads are reused, so the buffer
 * grows just when none is free. AvStreakUpdateAll drives this, passes the models of running
 * streaks to the render list and drops finished streaks.
 */
#include "AgentView/AvStreak.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "AgentView/AvSeq.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr uint32_t kStreakKey = FourCC("strk");
constexpr uint32_t kVertexFvf = 0x109;
constexpr uint32_t kSolidColour = 0xFFC04040;
constexpr uint32_t kTextureFlags = 0x40;
constexpr uint32_t kTexOp = 7;
constexpr uint32_t kTexLayerArg = 66;
constexpr uint32_t kMaterialFlags = 0xC2;
constexpr uint32_t kRenderLayer = 2;
constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t Alpha(const AvStreakVertex& v) {
    return v.colour >> 24;
}
// Keeps the lower 24 bits; alpha must fit in 8 bits.
void SetAlpha(AvStreakVertex* v, uint32_t alpha) {
    v->colour = (v->colour & 0x00FFFFFF) | (alpha << 24);
}

}  // namespace

class CStreak : public CRefObject {
public:
    ~CStreak() noexcept(false) override;

    float m_age = 0.0f;
    const ConstStreakRec* m_class = nullptr;
    uint32_t m_alpha = 0;
    // Quads per second.
    float m_createRate = 0.0f;
    HGrDynaset m_dynaset = nullptr;
    // Alpha steps (of 255) per second.
    float m_fadeRate = 0.0f;
    float m_fadeTime = 0.0f;
    HGrModel m_model = nullptr;
    // The last two sampled pairs; together with the new sample they shape the curve. Before the
    // first update both pairs are equal.
    Coord3f m_prevA{}, m_prevB{}, m_curA{}, m_curB{};
    // Slot of the newest quad, which the next one continues from; -1 when there is none or it has
    // faded out.
    int32_t m_lastSlot = -1;
    // The bounds start inside out so that the first point sets both; after that they only widen.
    Coord3f m_boundMax{-kInf, -kInf, -kInf};
    Coord3f m_boundMin{kInf, kInf, kInf};
    // Quads in the buffer, six vertices each, including faded ones; it never shrinks.
    uint32_t m_slotCount = 0;
    HModel m_source = nullptr;
    // Quads laid so far, reused slots included; it stops at m_segments.
    uint32_t m_laid = 0;
    uint32_t m_segments = 0;
    AvStreakVertex* m_vertices = nullptr;  // the last lock's storage, valid until the next lock
    CStreak* m_next = nullptr;             // the live list

    bool Update(float elapsed);

private:
    void Widen(const Coord3f& p);
    void Lock(bool* locked);
    void LayQuad(uint32_t slot, float f, const Coord3f& newA, const Coord3f& newB);
};

namespace {

// Holds one reference to each streak in it.
CStreak* s_live;
// Shared by all streaks, but rebuilt at the start of each update, so it holds slots of just the
// streak being updated.
std::vector<uint32_t> s_freeSlots;

// The two points of the source: its streak points, or a vertical segment at point 0.
bool Sample(HModel source, bool fallback, Coord3f* a, Coord3f* b) {
    float points[6];
    if (AvGetActionPoints(source, STREAK_POINT_ID, 2, points)) {
        *a = {points[0], points[1], points[2]};
        *b = {points[3], points[4], points[5]};
        return true;
    }
    if (!fallback)
        return false;
    float at[3];
    if (!AvGetActionPoint(source, 0, at))
        return false;
    *a = {at[0], at[1], at[2] - 5.0f};
    *b = {at[0], at[1], at[2] + 5.0f};
    return true;
}

}  // namespace

// Does not touch the live list, so a streak must be unlinked before its last reference goes.
CStreak::~CStreak() noexcept(false) {
    if (m_source)
        HandleClose(m_source);
    if (m_model)
        HandleClose(m_model);
    if (m_dynaset)
        HandleClose(m_dynaset);
}

void CStreak::Widen(const Coord3f& p) {
    // An infinite point would spoil the bounds for good, as they never shrink.
    ASSERTMSG(p.x != kInf, "position.x != (float)HUGE_VAL");
    m_boundMax = {std::max(m_boundMax.x, p.x), std::max(m_boundMax.y, p.y), std::max(m_boundMax.z, p.z)};
    m_boundMin = {std::min(m_boundMin.x, p.x), std::min(m_boundMin.y, p.y), std::min(m_boundMin.z, p.z)};
}

void CStreak::Lock(bool* locked) {
    // A held lock is given back first, so this also serves to enlarge the buffer. m_vertices may
    // move, and quads laid earlier are read again through the new pointer.
    if (*locked)
        GrDynasetUnlockVertices(m_dynaset, &m_boundMin, &m_boundMax);
    m_vertices = static_cast<AvStreakVertex*>(GrDynasetLockVertices(m_dynaset, m_slotCount * 6));
    *locked = true;
}

void CStreak::LayQuad(uint32_t slot, float f, const Coord3f& newA, const Coord3f& newB) {
    Coord3f oldA = m_curA, oldB = m_curB;
    uint32_t oldAlphaA = m_alpha, oldAlphaB = m_alpha;
    // Starting from the stored edge of the last quad keeps the ribbon joined, in place and in
    // alpha. Without one it starts at the last sample with full alpha.
    if (m_lastSlot >= 0) {
        const AvStreakVertex* last = m_vertices + 6 * uint32_t(m_lastSlot);
        oldA = {last[2].x, last[2].y, last[2].z};
        oldB = {last[5].x, last[5].y, last[5].z};
        oldAlphaA = Alpha(last[2]);
        oldAlphaB = Alpha(last[5]);
    }
    Coord3f edgeA = newA, edgeB = newB;
    uint32_t alphaA = m_alpha, alphaB = m_alpha;
    // At exactly 1 the new sample is used as it is. Below that, edge and alpha lie in between: old
    // alpha 100, full alpha 200 and f = 0.5 give 150.
    if (f != 1.0f) {
        MathCurveEval3(f, m_prevA, m_curA, newA, &edgeA);
        MathCurveEval3(f, m_prevB, m_curB, newB, &edgeB);
        alphaA = uint32_t(std::lround(f * (float(m_alpha) - float(oldAlphaA)) + float(oldAlphaA)));
        alphaB = uint32_t(std::lround(f * (float(m_alpha) - float(oldAlphaB)) + float(oldAlphaB)));
    }
    // Each quad spans a tenth of the texture's width, so quad 12 runs from 1.2 to 1.3; counting
    // m_laid keeps this continuous when slots are reused.
    const float u0 = float(m_laid) * 0.1f, u1 = u0 + 0.1f;
    const AvStreakVertex oldBv{oldB.x, oldB.y, oldB.z, oldAlphaB << 24, u0, 0.0f};
    const AvStreakVertex oldAv{oldA.x, oldA.y, oldA.z, oldAlphaA << 24, u0, 1.0f};
    const AvStreakVertex newAv{edgeA.x, edgeA.y, edgeA.z, alphaA << 24, u1, 1.0f};
    const AvStreakVertex newBv{edgeB.x, edgeB.y, edgeB.z, alphaB << 24, u1, 0.0f};
    AvStreakVertex* quad = m_vertices + 6 * slot;
    // Two triangles. Vertices 2 and 5 must remain the new edge, because Update tests them and the
    // next quad starts from them.
    quad[0] = oldBv;
    quad[1] = oldAv;
    quad[2] = newAv;
    quad[3] = oldBv;
    quad[4] = newAv;
    quad[5] = newBv;
    Widen(edgeA);
    Widen(edgeB);
}

bool CStreak::Update(float elapsed) {
    // Ends up true when something has been laid, nothing is still visible and no quad was added
    // now, or when the source's position has become infinite.
    bool finished = true;
    s_freeSlots.clear();
    bool locked = false;
    if (m_slotCount) {
        // With alpha 200 and a fade time of 0.5 s the rate is 400, so 0.025 s takes off 10. Fading
        // runs before laying, so new quads start unfaded.
        const uint32_t fade = uint32_t(std::lround(elapsed * m_fadeRate));
        Lock(&locked);
        for (uint32_t slot = 0; slot < m_slotCount; ++slot) {
            AvStreakVertex* quad = m_vertices + 6 * slot;
            for (int i = 0; i < 6; ++i) {
                const uint32_t alpha = Alpha(quad[i]);
                SetAlpha(&quad[i], alpha > fade ? alpha - fade : 0);
            }
            // The old edge was laid no brighter than the new one and fades equally, so testing the
            // new edge covers the whole quad.
            if (!Alpha(quad[2]) && !Alpha(quad[5])) {
                s_freeSlots.push_back(slot);
                // The slot may be overwritten below, so the next quad must not continue from it.
                if (m_lastSlot == int32_t(slot))
                    m_lastSlot = -1;
            } else {
                finished = false;
            }
        }
    }
    if (!m_laid)
        finished = false;
    m_age += elapsed;
    ASSERTMSG(m_age >= 0.0f, "m_age >= 0.0f");
    ASSERTMSG(m_createRate >= 0.0f, "m_createRate >= 0.0f");
    // With 20 segments over 2 s the rate is 10, so at age 0.35 s three quads are due. The cap is
    // applied before the conversion to an integer.
    const uint32_t target = uint32_t(std::floor(std::min(m_createRate * m_age, float(m_segments))));
    if (m_laid < target) {
        Coord3f newA, newB;
        const bool sampled = Sample(m_source, true, &newA, &newB);
        ASSERTMSG(sampled, "result");
        // Ends the streak at once, even if some quads are still visible.
        if (newB.x == kInf) {
            finished = true;
        } else {
            finished = false;
            if (!m_laid) {
                Widen(newA);
                Widen(newB);
            }
            const uint32_t count = target - m_laid;
            // Several quads due in one update are spread evenly over the curve: two use f = 0.5
            // and 1.
            const float step = 1.0f / float(count);
            float f = 0.0f;
            for (uint32_t k = 1; k <= count; ++k) {
                f += step;
                uint32_t slot;
                if (!s_freeSlots.empty()) {
                    slot = s_freeSlots.back();
                    s_freeSlots.pop_back();
                    if (!locked)
                        Lock(&locked);
                } else {
                    // The count is raised first because Lock sizes the buffer by it.
                    slot = m_slotCount++;
                    Lock(&locked);
                }
                LayQuad(slot, f, newA, newB);
                m_lastSlot = int32_t(slot);
                ++m_laid;
            }
            // Shifted only after the loop, since each LayQuad call needs the old samples.
            m_prevA = m_curA;
            m_prevB = m_curB;
            m_curA = newA;
            m_curB = newB;
        }
    }
    if (locked)
        GrDynasetUnlockVertices(m_dynaset, &m_boundMin, &m_boundMax);
    return finished;
}

HStreak AvStreakCreate(uint32_t streakClass, HModel source, float duration, uint32_t flags, uint32_t allowFallback) {
    ASSERTMSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    // Longer durations are cut to the largest float below 60 and still give a streak.
    if (duration >= 60.0f) {
        AvLogf(LOG_TYPE_ERROR, "AvStreakCreate: duration %g clamped below 60 s", double(duration));
        duration = std::nextafter(60.0f, 0.0f);
    }
    // Written as a negation so that a NaN duration is refused too.
    if (!source || !(duration > 0.0f))
        return nullptr;
    Coord3f a, b;
    // Tested before anything is allocated, so a refusal leaves nothing to undo.
    if (!Sample(source, allowFallback != 0, &a, &b) || b.x == kInf)
        return nullptr;

    auto* streak = new CStreak;
    const ConstStreakRec* rec = ConstStreakGetClass(streakClass);
    streak->m_class = rec;
    // The record's words are the number of quads, the fade time as float bits, the texture file id
    // (0 for a solid colour) and, in the top byte of the last, the starting alpha.
    streak->m_segments = rec->word[0];
    streak->m_fadeTime = std::bit_cast<float>(rec->word[1]);
    streak->m_alpha = rec->word[3] >> 24;
    streak->m_createRate = float(streak->m_segments) / duration;
    streak->m_fadeRate = float(streak->m_alpha) / streak->m_fadeTime;
    streak->m_prevA = streak->m_curA = a;
    streak->m_prevB = streak->m_curB = b;
    // The streak's own handle, closed by the destructor.
    streak->m_source = HandleDuplicate(source);

    streak->m_dynaset = GrDynasetCreate(kVertexFvf, 0);
    HGrTexture texture = nullptr;
    if (const uint32_t fileId = rec->word[2]) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(fileId, path);
        texture = GrTextureCreateFromFile(path, kTextureFlags);
    } else {
        texture = GrTextureCreateSolidEx(kSolidColour, kTextureFlags);
    }
    float shift[3];
    ConstStreakColorShift(streakClass, shift);
    if (texture)
        GrTextureAdjust(texture, 0.0f, 1.0f, shift[0], shift[1], shift[2]);
    const uint32_t op = kTexOp, layerArg = kTexLayerArg;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerArg, nullptr, nullptr, kMaterialFlags, 0);
    streak->m_model = GrModelCreate(1, &streak->m_dynaset, &material, nullptr, nullptr);
    if (material)
        HandleClose(material);
    if (texture)
        HandleClose(texture);
    // Vertices are stored at the sampled positions themselves, so the model needs an identity
    // transform; push and pop preserve the caller's.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(streak->m_model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetLayer(streak->m_model, kRenderLayer);

    // This reference belongs to the live list and is released when the streak finishes or at
    // shutdown.
    RefObjectAddRef(streak);
    streak->m_next = s_live;
    s_live = streak;
    // The list alone keeps such a streak going, so a null result does not always mean failure.
    if (flags & 1)
        return nullptr;
    return HandleCreate(streak, "HStreak", kStreakKey, nullptr, nullptr);
}

bool AvStreakUpdateAll(float elapsed, AvModelList* renderList) {
    const uint32_t before = renderList->Count();
    // Walking the links rather than the streaks lets one be unlinked without tracking its
    // predecessor. After a removal the link stays put, as it already names the next streak.
    for (CStreak** link = &s_live; *link;) {
        CStreak* streak = *link;
        if (streak->Update(elapsed)) {
            *link = streak->m_next;
            // Comes after the unlinking, because it may destroy the streak.
            RefObjectRelease(streak);
        } else {
            renderList->Append(HandleDuplicate(streak->m_model));
            link = &streak->m_next;
        }
    }
    const uint32_t appended = renderList->Count() - before;
    if (appended)
        GrModelCaptureFrustumArray(appended, renderList->Ptr() + before);
    return appended != 0;
}

void AvStreakShutdown() {
    while (CStreak* streak = s_live) {
        // The head moves on first, because the release may destroy the streak that holds the link.
        s_live = streak->m_next;
        RefObjectRelease(streak);
    }
    s_freeSlots = {};
}

uint32_t AvStreakGetLive() {
    uint32_t count = 0;
    for (CStreak* streak = s_live; streak; streak = streak->m_next)
        ++count;
    return count;
}

const AvStreakVertex* AvStreakGetVertices(HStreak handle, uint32_t* slotCount, uint32_t* laid) {
    auto* streak = static_cast<CStreak*>(HandleGetObject(handle, kStreakKey));
    *slotCount = streak->m_slotCount;
    *laid = streak->m_laid;
    // Null until the first lock, and stale once a later update locks again. The laid count can
    // exceed the slot count when slots have been reused.
    return streak->m_vertices;
}
