// The 3D model view over a test table of model operations that builds a disc: the light
// (none with both intensities 0), drawing, sequences and replacing the model.
#include "CtlTest.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/ModelApi.h"
#include "Support/Fatal.h"

#include <string>
#include <vector>

namespace Ctl3dModelTests_cpp {

namespace {

// Puts a table of recording functions in place of the model operations and checks what the 3D
// model view asks of them. Setting, drawing or playing a model on the view leads to Create,
// Animate or Play, which note their arguments in g_calls; Create also builds a real disc, so
// drawing has something to submit. SetUp clears the record and installs the table, and TearDown
// puts the former one back.
struct Calls {
    std::vector<std::u16string> created;
    std::vector<uint32_t> flags;
    std::vector<float> animated;
    std::vector<uint32_t> sequences;
    std::vector<HModel> models;
};
Calls g_calls;

HModel Create(const char16_t* filename, const float*, uint32_t flags, const HGrTexture*) {
    g_calls.created.push_back(filename);
    g_calls.flags.push_back(flags);
    HGrMaterial material = GrMaterialCreateSolid(0xFF336699);
    HModel model = GrBuildModelDisc(Coord3f{0, 0, 0}, 1, 8, 0, material);
    // Closes only the local reference to the material, as the disc is drawn long after this
    // function returns.
    HandleClose(material);
    g_calls.models.push_back(model);
    return model;
}
void Animate(HModel model, float seconds, TArray<HGrModel>* list, uint32_t) {
    g_calls.animated.push_back(seconds);
    // The list may be null, in which case the call only records the time. Otherwise the model has
    // to be appended here for the view to have anything to draw.
    if (list)
        list->Append(model);
}
void Play(HModel, uint32_t sequenceId, uint32_t playFlags) {
    // Id and flags go into one flat list, so a single call with 12 and 3 reads back as {12, 3}.
    g_calls.sequences.push_back(sequenceId);
    g_calls.sequences.push_back(playFlags);
}
constexpr ModelOps kOps{Create, Animate, Play};

class Ctl3dModelTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_calls = Calls{};
        m_saved = ModelSetOps(&kOps);
    }
    void TearDown() override {
        // The base is torn down first, while the test table is still installed.
        CtlTest::TearDown();
        ModelSetOps(m_saved);
    }
    // Draws and submits what the view queued (a queued model may not be released).
    void Draw(FrameId id) {
        FrameRender3dMsg msg{0, {0, 0, 1, 1}};
        FrMsgSend(FrameFromId(id), FRAME_MSG_RENDER_3D, &msg, nullptr);
        GrDeviceFlush(m_device);
    }
    const ModelOps* m_saved = nullptr;
};

TEST_F(Ctl3dModelTest, ALightOfNoIntensityLeavesNoneAndDrawingThenFails) {
    FrameId v = Make(Ctl3dModelProc, nullptr, 0, {10, 10}, {100, 100});
    const float eye[3] = {0, -5, 0}, target[3] = {0, 0, 0}, dir[3] = {0, 1, 0};
    const uint8_t white[3] = {255, 255, 255}, grey[3] = {64, 64, 64};
    Ctl3dModelSetEye(v, eye);
    Ctl3dModelSetTarget(v, target);
    // Neither model nor light is set yet, and the failure names the model: it is checked before
    // the light.
    EXPECT_FATAL(Draw(v), "m_model");
    Ctl3dModelSetModel(v, u"Lore\\Orb.mdl");
    EXPECT_EQ(g_calls.created, std::vector<std::u16string>{u"Lore\\Orb.mdl"});
    EXPECT_EQ(g_calls.flags, std::vector<uint32_t>{0x32});
    EXPECT_EQ(g_calls.animated, std::vector<float>{0});
    EXPECT_FATAL(Draw(v), "m_light");
    Ctl3dModelSetLight(v, dir, white, 1, grey, 0.5f);
    Draw(v);
    // One entry comes from setting the model, at time 0, and one from the draw that succeeded.
    EXPECT_EQ(g_calls.animated.size(), 2u);
    // With both intensities 0 the call removes the light set above, so drawing fails as it did
    // before there was one.
    Ctl3dModelSetLight(v, dir, white, 0, grey, 0);
    EXPECT_FATAL(Draw(v), "m_light");
    Ctl3dModelSetLight(v, dir, white, 0, grey, 0.25f);  // ambient alone is a light
    Draw(v);
    Ctl3dModelPlaySequence(v, 12, 3);
    EXPECT_EQ(g_calls.sequences, (std::vector<uint32_t>{12, 3}));
    Coord2f size{};
    FrameMeasure(&size, v, {50, 50});  // the empty layout leaves the base's answer
    FrameDestroy(v);
}

TEST_F(Ctl3dModelTest, ASecondModelReleasesTheFirst) {
    FrameId v = Make(Ctl3dModelProc, nullptr, 0, {10, 10}, {100, 100});
    Ctl3dModelSetModel(v, u"a.mdl");
    CRefObject* first = g_calls.models[0]->object;
    // Without this extra reference the object could be destroyed when the model is replaced, and
    // reading its count afterwards would touch freed memory.
    first->m_refCount.fetch_add(1);  // keep the object to look at it
    const int32_t held = first->m_refCount.load();
    Ctl3dModelSetModel(v, u"b.mdl");
    // Exactly one less: the view gives up its single reference to the old model and the one added
    // above remains.
    EXPECT_EQ(first->m_refCount.load(), held - 1);
    first->m_refCount.fetch_sub(1);
    EXPECT_EQ(g_calls.created.size(), 2u);
    FrameDestroy(v);
}

}  // namespace

}  // namespace Ctl3dModelTests_cpp
