// Model animation per frame: the pose of a 60-node skeleton (six chains of ten nodes, each
// with translation and rotation keys) against glm building the same matrices (translation
// lerp, quaternion nlerp, rotation matrix, parent product, pivot), in time per model and
// per node; and a frame of 10,000 static models (the flag test and the append) beside
// glm building their 10,000 placements. Heap calls per frame are counted (the target is 0).
#include "BenchHeapCount.h"
#include "BenchRatio.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelObj.h"

#include <benchmark/benchmark.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kNodes = 60;
constexpr uint32_t kChain = 10;
constexpr uint32_t kStatic = 10000;
constexpr int32_t kEnd = 100000;
constexpr int32_t kStep = 1667;  // a frame at 60 per second

void Append(std::vector<uint8_t>* out, const void* data, size_t bytes) {
    const size_t at = out->size();
    out->resize(at + bytes);
    std::memcpy(out->data() + at, data, bytes);
}
template <typename T>
void Put(std::vector<uint8_t>* out, T v) {
    Append(out, &v, sizeof(T));
}

struct NodeKeys {
    float pivot[3];
    float t[2][3];
    glm::quat r[2];
};

// Node i's keys: a small move and a turn about an axis of its own.
NodeKeys Keys(uint32_t i) {
    NodeKeys k{};
    k.pivot[2] = (i % kChain) ? -10.0f : 0.0f;
    k.t[1][0] = 0.5f + 0.01f * float(i);
    k.t[1][1] = -0.25f;
    const glm::vec3 axis = glm::normalize(glm::vec3(1.0f, float(i % 3), float(i % 5) - 2.0f));
    k.r[0] = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    k.r[1] = glm::angleAxis(0.3f + 0.01f * float(i), axis);
    return k;
}

std::vector<uint8_t> Geometry(uint32_t slots) {
    std::vector<uint8_t> g(MDL_GEO_HEADER, 0);
    MdlStore32(g.data(), MDL_FILE_VERSION);
    g[24] = 1;
    g[28] = 1;
    const uint8_t material[17] = {0, 0, 0, 0, 0, 0, 0, 1, 0x19, 0, 0, 0, 0, 0, 0, 0, 0};
    Append(&g, material, sizeof(material));
    MdlStore32(g.data() + 68, slots);
    for (uint32_t s = 0; s < slots; ++s) {
        for (uint32_t w : {0u, 3u, 3u, 3u, 3u, 1u, 1u, 1u, 0u})
            Put(&g, w);
        for (uint16_t i : {0, 1, 2})
            Put(&g, i);
        for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
            Put(&g, f);
        Put<uint32_t>(&g, 1);
        Put<uint32_t>(&g, s);
    }
    return g;
}

std::vector<uint8_t> Skeleton(bool animated) {
    const uint32_t nodes = animated ? kNodes : 1;
    std::vector<uint8_t> s(MDL_SKEL_HEADER, 0);
    MdlStore32(s.data(), MDL_FILE_VERSION);
    MdlStore32(s.data() + 20, 1);
    MdlStore32(s.data() + 24, 1);
    MdlStore32(s.data() + 44, nodes);
    for (float f : {0.0f, 36.0f, 72.0f, 0.0f})
        Put(&s, f);
    for (uint32_t i = 0; i < nodes; ++i) {
        const NodeKeys k = Keys(i);
        for (float f : k.pivot)
            Put(&s, f);
        // The first node of each chain goes back to the root.
        Put<uint32_t>(&s, (animated && i && i % kChain == 0) ? kChain : 0);
    }
    for (uint32_t i = 0; i < nodes; ++i) {
        const uint16_t keys = animated ? 2 : 0;
        for (uint16_t c : {keys, keys, uint16_t(0)})
            Put(&s, c);
        if (!animated)
            continue;
        const NodeKeys k = Keys(i);
        for (int32_t t : {0, kEnd})
            Put(&s, t);
        for (const auto& v : k.t)
            for (float f : v)
                Put(&s, f);
        for (int32_t t : {0, kEnd})
            Put(&s, t);
        for (const glm::quat& q : k.r)
            for (float f : {q.x, q.y, q.z, q.w})
                Put(&s, f);
    }
    std::vector<uint8_t> seq(MDL_SEQ_BYTES, 0);
    MdlStore32(seq.data() + 1, 1);
    MdlStore32(seq.data() + 9, uint32_t(kEnd));
    Append(&s, seq.data(), seq.size());
    return s;
}

std::string WriteModel(const std::string& folder, const char* name, bool animated) {
    HRiff riff = RiffCreate(MDL_RIFF_MODEL);
    const std::vector<uint8_t> geometry = Geometry(animated ? kNodes : 1), skeleton = Skeleton(animated);
    for (const auto& [id, bytes] : {std::pair{uint32_t(MDL_CHUNK_X_GEOMETRY), &geometry},
                                    std::pair{uint32_t(MDL_CHUNK_X_SKELETON), &skeleton}}) {
        TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, id);
        chunk->AppendRun(bytes->data(), uint32_t(bytes->size()));
        RiffChunkUnlockWrite(riff, id);
    }
    TArray<uint8_t> file;
    RiffWrite(riff, &file);
    HandleClose(riff);
    const std::string path = folder + "/" + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    BenchCheck(out != nullptr, "model file");
    std::fwrite(file.Ptr(), 1, file.Count(), out);
    std::fclose(out);
    return path;
}

struct Scene {
    HModel posed = nullptr;
    std::vector<HModel> still;
};

HModel Make(const std::string& path) {
    const std::u16string name(path.begin(), path.end());
    const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(name.c_str(), origin, 0x2, nullptr);
    BenchCheck(ModelIsValid(model), "the model loads");
    return model;
}

Scene& TheScene() {
    static Scene s = [] {
        Scene scene;
        char dir[] = "/tmp/ks-bench-anim-XXXXXX";
        BenchCheck(mkdtemp(dir) != nullptr, "temporary folder");
        const std::string posed = WriteModel(dir, "posed.mdl", true), still = WriteModel(dir, "still.mdl", false);
        scene.posed = Make(posed);
        for (uint32_t i = 0; i < kStatic; ++i)
            scene.still.push_back(Make(still));
        std::remove(posed.c_str());
        std::remove(still.c_str());
        std::remove(dir);
        // A first frame poses every model once; the static ones stay static after it.
        TArray<HGrModel> list;
        for (HModel m : scene.still)
            ModelAnimate(m, 0.0f, &list, 0);
        return scene;
    }();
    return s;
}

// glm's pose of the skeleton at t, in the renderer's row layout, one matrix per node.
void GlmPose(int32_t t, std::vector<glm::mat4>* out) {
    const float f = float(t) / float(kEnd);
    glm::mat4 parent(1.0f);
    for (uint32_t i = 0; i < kNodes; ++i) {
        const NodeKeys k = Keys(i);
        if (i % kChain == 0)
            parent = glm::mat4(1.0f);
        const glm::vec3 pivot(k.pivot[0], k.pivot[1], k.pivot[2]);
        const glm::vec3 a(k.t[0][0], k.t[0][1], k.t[0][2]), b(k.t[1][0], k.t[1][1], k.t[1][2]);
        glm::quat q = k.r[0] * (1.0f - f) + k.r[1] * f;
        q = glm::normalize(q);
        // The renderer's rows are the columns of glm's rotation matrix.
        const glm::mat4 turn = glm::transpose(glm::mat4_cast(q));
        const glm::mat4 node = glm::translate(parent, pivot + a + f * (b - a)) * turn;
        // Children hang on the node's slot matrix, pivot taken back out.
        (*out)[i] = glm::translate(node, -pivot);
        parent = (*out)[i];
    }
}

// Profile of ours (perf): quaternion blend 15 %, the renderer model's slot store 12 % (its
// validity test is two comparisons a row without branches now, from twelve), quaternion to
// matrix 8 %, the transform stack's product 6 %, key search and evaluation 12 %, the rest
// calls between them; no single hot spot. Not at 1.0×: glm is handed each node's two keys
// and blend factor and builds matrices in registers, where ours finds the keys in each
// node's tracks, goes through the world transform stack and validates and stores every slot
// in the renderer model; each quaternion and matrix passes through memory between calls.
// A later profile (same shares: blend 16 %, slot store 14 %, quaternion to matrix 10 %, the
// stack's product 8 %, post-translation 5 %) shows the product's first 16-byte row load hot
// right after the post-translation stores the translation column one float at a time: such a
// wide load waits for the narrow stores to reach memory. Writing the post-translated rows
// whole (16-byte stores) was tried: 0.62-0.64x against 0.57-0.66x before, within the noise, so
// the stall is not where the time goes; not kept.
// Since then a pose finds its renderer models from their handles once instead of twice a node
// (the lookups were 4-5 %): 0.55-0.58x -> 0.57x side by side at load 4, within the noise.
// Profile after: quaternion blend 19 % (one dependent chain: dot, blend, length, the Newton
// step of the inverse root, the scaled store), the slot's validation and store 16 %,
// quaternion to matrix 9 %, the stack's product 8 %, the node transform and key search and
// evaluation 20 %, post-translation 5 %. glm's loop runs the same arithmetic without the
// calls, the key search, the stack and the slot's check, so the rest is that work. Tried and
// not kept: the slot check's three row lengths four lanes at a time (its share stayed: most
// of it is the loads of the matrix just written), and the post-translation storing whole rows
// again (0.54-0.56x against 0.56-0.60x).
// Profile at load 15: the slot's validation and store 21 %, quaternion blend 15 %, quaternion
// to matrix 11 %, the stack's product 10 %, post-translation 7 %, the frame 6 %, key search
// 5 % and evaluation 6 %. The tracks have two keys, so a search starting from the last key
// found would save nothing here (the search already takes no step between two keys). Tried
// and not kept: the common node (rotation keys; no scale, billboard, light, attachment,
// deformer or blend) placed in one step, product and post-translation in registers, each
// world matrix stored once as whole rows, the general path for the rest (same bits: a digest
// of all 60 slots over 20,000 poses at varying times matched). 3.60-3.77 us against
// 3.75-3.85 us before, side by side: the pose is one chain of dependent arithmetic per node
// (blend, its matrix, the product with the parent's, the slot's row lengths), which the calls
// and stores only wrapped, so removing them did not shorten it.
// A later profile showed the blend path (ModelNodeTransformBlend, with its own product and
// post-translation) at 3-8 %: the loop's seam blends the last and first 10,000 ticks of the
// 100,000-tick sequence, so a fifth of the frames here are blends. Now the common node,
// plain or blended (rotated; no scale keys, billboard, light or attachment point), is placed
// in one step (GrTransMultiplyTranslate: the product and the post-translation in registers,
// each world matrix stored once as whole rows), the key search, vector and rotation
// evaluation, blend and matrix are inline (ModelKey.h), and the slot's check and store are
// inline with only a refused matrix going out of line; the general path and the new one give
// the same bits (a test poses a twin of every node through the general path over 80 frames,
// seams included). Side by side with the previous build in the same minutes (three runs of
// six repetitions each, load 4-10): ours 3.66-5.17 us -> 3.20-4.25 us, the ratio 0.56-0.73x
// -> 0.68-0.84x; glm 2.66-2.94 us in both. Profile after: the node loop with its pose,
// product and post-translation 33 %, the quaternion track (key search and blend) 24 %, the
// slot's check and store 12 %, the blend's pose 7 %, the vector tracks 4 %. Ours' time moves
// between runs of the same binary (3.2 against 4.2-5.0 us) where glm's does not, and it
// follows where the program's stack lies: with address randomisation off, only the size of
// the environment changing (which moves the stack), ours took 3.23-3.27 us with 0, 16, 48 or
// 80 more bytes and 4.46-4.50 us with 32 or 64 (glm 2.69-3.03 us). Some placement of the
// stack against the data the pose stores and loads (the transform stack is a static) costs a
// third; which accesses collide was not found (this machine has no hardware counters). Tried
// and not kept: the pose's helpers forced inline and each form of the pose built in its own
// branch, so that less of a node's work passes through the stack: no steadier (3.36-3.47 us
// against 4.73-5.31 us, depending on the same sizes differently) and no faster.
// What the two sides do still differs: glm is handed each node's two keys and blend factor
// (it builds them again every pose, the angle-axis rotation's sine and cosine included, about
// a tenth of its time), does no key search, and keeps its matrices in a vector of its own;
// ours finds the keys in each node's tracks, keeps the transform stack and checks and stores
// every slot in the renderer model.
void OursPose(benchmark::State& state) {
    Scene& s = TheScene();
    CModel* model = ModelFromHandle(s.posed);
    TArray<HGrModel> list;
    ModelAnimResetClock();
    model->m_playTime = 0;
    ModelAnimateModel(model, kEnd / 2, &list, 0);
    std::vector<glm::mat4> theirs(kNodes);
    GlmPose(kEnd / 2, &theirs);
    bool same = true;
    const CGrModel* gr = IGrModelFromHandle(model->m_grModel);
    for (uint32_t i = 0; i < kNodes; ++i) {
        const GrMatrix& m = *IGrModelGetWorldMatrix(gr, i);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                same = same && std::fabs(m.m[r][c] - theirs[i][c][r]) < 1e-3f;
    }
    BenchCheck(same, "the 60-node pose against glm");
    int64_t allocs = 0;
    if (BenchHeap::COUNTED) {
        list.SetCount(list.Alloc(), 0);
        BenchHeap::StartCounting();
        ModelAnimateModel(model, kStep, &list, 0);
        BenchHeap::StopCounting();
        allocs = BenchHeap::s_allocs.load();
    }
    for (auto _ : state) {
        list.SetCount(list.Alloc(), 0);
        ModelAnimateModel(model, kStep, &list, 0);
        benchmark::DoNotOptimize(list.Ptr());
    }
    state.counters["node"] = benchmark::Counter(double(state.iterations()) * kNodes,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (BenchHeap::COUNTED)
        state.counters["allocs/frame"] = double(allocs);
}

void GlmPoseBench(benchmark::State& state) {
    std::vector<glm::mat4> theirs(kNodes);
    int32_t t = 0;
    for (auto _ : state) {
        t = (t + kStep) % kEnd;
        GlmPose(t, &theirs);
        benchmark::DoNotOptimize(theirs.data());
    }
    state.counters["node"] = benchmark::Counter(double(state.iterations()) * kNodes,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void OursStatic(benchmark::State& state) {
    Scene& s = TheScene();
    TArray<HGrModel> list;
    for (HModel m : s.still)
        ModelAnimate(m, 0.0f, &list, 0);
    BenchCheck(list.Count() == kStatic, "every static model is appended");
    int64_t allocs = 0;
    if (BenchHeap::COUNTED) {
        list.SetCount(list.Alloc(), 0);
        BenchHeap::StartCounting();
        for (HModel m : s.still)
            ModelAnimate(m, 1.0f / 60.0f, &list, 0);
        BenchHeap::StopCounting();
        allocs = BenchHeap::s_allocs.load();
    }
    for (auto _ : state) {
        list.SetCount(list.Alloc(), 0);
        for (HModel m : s.still)
            ModelAnimate(m, 1.0f / 60.0f, &list, 0);
        benchmark::DoNotOptimize(list.Ptr());
    }
    if (BenchHeap::COUNTED)
        state.counters["allocs/frame"] = double(allocs);
}

void GlmStatic(benchmark::State& state) {
    std::vector<glm::mat4> placements(kStatic);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kStatic; ++i)
            placements[i] = glm::translate(glm::mat4(1.0f), glm::vec3(float(i), 0.0f, 0.0f));
        benchmark::DoNotOptimize(placements.data());
    }
}

const bool s_registered = [] {
    BenchRegister("ModelPose60/ours", OursPose)->Unit(benchmark::kMicrosecond);
    BenchRegister("ModelPose60/glm", GlmPoseBench)->Unit(benchmark::kMicrosecond);
    BenchNote("ModelPose60", "ours also searches the key tracks, blends a fifth of its frames at the loop's seam "
                             "and stores each slot in the renderer model");
    BenchRegister("ModelAnimateStatic10k/ours", OursStatic)->Unit(benchmark::kMicrosecond);
    BenchRegister("ModelAnimateStatic10k/glm", GlmStatic)->Unit(benchmark::kMicrosecond);
    BenchNotSameWork("ModelAnimateStatic10k/glm",
                     "glm builds 10,000 placements; ours tests each model's flags and appends it");
    return true;
}();

}  // namespace
