// The headless set-up of the control tests: see CtlTest.h.
#include "CtlTest.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"
#include "Engine/Text/textint.h"
#include "Support/FilesIdle.h"
#include "Support/XServer.h"
#include "fakes/TestFont.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string_view>

// Starts a fresh frame system for each test, feeds it made-up input and time, and reads back what
// the controls drew. SetUp creates a parent frame whose procedure appends control notifications to
// the running fixture, which it finds through a file-level pointer. The input helpers call the
// mouse and key handlers directly, so controls react during the call; Tick then runs timers,
// layout and painting, and the inspection helpers read the layer models that result. TearDown
// takes the parts apart in dependency order and checks that no font object is left.
const char16_t* const kCtlTestStrings[8] = {u"Ok",     u"_View", u"Cancel", u"Trailing_",
                                            u"Second", u"item",  u"Q_uit",  u"Apply"};

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
// The language file of the test strings (an id path the file layer never answers).
constexpr char16_t kTestStringPath[] = u"/nx/ctl";
// The frame procedure is a plain function without a fixture argument, so it reaches the running
// test through this pointer. SetUp sets it before frames exist and TearDown clears it last.
CtlTest* s_test;

void NoDownload(uint32_t) {}

// Records the control notifications of every child and consumes nothing.
uintptr_t ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The message id is tested first because data is a FrameNotifyMsg only for this message.
    // Notifications below FRAME_NOTIFY_EX go on to the base procedure unrecorded.
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && s_test &&
        static_cast<const FrameNotifyMsg*>(data)->notifyId >= FRAME_NOTIFY_EX) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        s_test->m_notices.push_back(CtlNotice{n.frameId, n.notifyId, reinterpret_cast<uintptr_t>(n.data),
                                              reinterpret_cast<uintptr_t>(n.result)});
        // The notice is already in the record when OnNotice runs, so an override finds it as the
        // last entry.
        s_test->OnNotice(s_test->m_notices.back());
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// A string file: one UTF-16 record per string.
std::vector<uint8_t> StringFile() {
    std::vector<uint8_t> file;
    for (const char16_t* text : kCtlTestStrings) {
        uint32_t chars = 0;
        while (text[chars])
            ++chars;
        // The length counts the 6 header bytes and two bytes per character, without a terminator.
        // "Ok" gives 6 + 4 = 10, stored low byte first. A record's position in the file is its
        // string id.
        uint32_t bytes = 6 + 2 * chars;
        const uint8_t head[6] = {static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8), 0, 0, 16, 0};
        file.insert(file.end(), head, head + 6);
        for (uint32_t i = 0; i < chars; ++i) {
            file.push_back(static_cast<uint8_t>(text[i]));
            file.push_back(static_cast<uint8_t>(text[i] >> 8));
        }
    }
    return file;
}

EvtMouseRecord At(uint32_t button, float x, float y, uint32_t mask, uint32_t doubleClick = 0) {
    // Mouse records carry fractions of the screen: on 640 x 480 the point (160, 120) becomes
    // (0.25, 0.25).
    Coord2f screen = FrameGetScreenSize();
    return EvtMouseRecord{button, doubleClick, x / screen.x, y / screen.y, mask, 0};
}

const void* LevelBits(CIGrTexture* texture, uint32_t* format) {
    void* bits = nullptr;
    Coord2u dims{};
    IGrTextureGetLevel(texture, 0, &bits, format, &dims);
    return bits;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const CtlNotice& n) {
    return out << "{" << n.child << " " << n.notifyId << " " << n.data << " " << n.result << "}";
}

void CtlTestTextStart(CtlTestTextContext* context) {
    context->saved = PropContextGet();
    context->own = PropContextCreate(PROP_FLAG_INTERACTIVE);
    // The new context must be current before the text module starts, so that the cache and file
    // list belong to it and not to the caller's context.
    PropContextSet(context->own);
    TextInitCache(NoDownload, 8);
    const char16_t* paths[1] = {kTestStringPath};
    TextSetLanguageFiles(0, 1, paths);
}

void CtlTestTextStop(CtlTestTextContext* context) {
    // The caller's context comes back first, so the current context is not the one being
    // destroyed.
    PropContextSet(context->saved);
    PropContextDestroy(context->own);
    *context = CtlTestTextContext{};
}

void CtlTestServeTexts() {
    TextContext* context = TextContextGetCurrent();
    const TArray<TextStringFile*>& files = context->m_fileArray[0];
    // Only a list holding just the test path gets the in-memory file; its bytes go straight into
    // the cache and TextUpdate answers the waiting decodes.
    if (files.Count() == 1 && std::u16string_view(files[0]->path) == kTestStringPath) {
        std::vector<uint8_t> file = StringFile();
        TextCacheStoreFile(context, 0, 0, file.data(), static_cast<uint32_t>(file.size()));
        TextUpdate(0);
        return;
    }
    // The interface's own string files are in use: they answer through the file layer, on a
    // busy machine after the test's first ticks; the test's strings must not stand in for them.
    for (int i = 0; i < 2000 && context->pendingList.Head(); ++i) {
        // Each round lets file reads finish and then handles their results. The loop ends when
        // nothing is pending, or after 2000 rounds, so an unanswered read cannot hang the test.
        WaitFilesIdle(1);
        TextUpdate(32);
    }
    TextUpdate(0);
}

void CtlTest::SetUp() {
    s_test = this;
    // Controls reach the X server (the clipboard, the Caps Lock state): the process's
    // private server is started before anything opens a display, so that later window
    // tests of this process find their server, and no other process shares the clipboard.
    TestStartXServer();
    CtlTestTextStart(&m_text);

    GrDevShutdown();
    m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    // A failure here leaves SetUp at once. The test body is then skipped, but TearDown still runs,
    // which is why it asks whether the root frame exists before shutting frames down.
    ASSERT_NE(m_device, nullptr);
    EvtOsReset();
    FrFontReset();
    FrTextResetStyles();
    FrFontSetOps(TestFontOps());
    TestFontReset();
    FrTickReset(m_device);
    FrameStartup();
    // The screen size has to be set before the parent frame is sized from it.
    FrTickClientSize(kWidth, kHeight);
    m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    FrameSetRect(m_parent, Coord2f{0, 0}, FrameGetScreenSize());
    Tick();
}

void CtlTest::TearDown() {
    if (FrameIsValid(FRAME_ID_ROOT))
        FrameShutdown();
    // Painted layers hold font objects, so the models are released before the count. A control
    // that leaks a text model fails here.
    FrameReleaseModels();
    EXPECT_EQ(TestFontLiveObjects(), 0);
    // The tick code lets go of the device before its handle is closed.
    FrTickReset(nullptr);
    HandleCloseSafe(m_device);
    m_device = nullptr;
    GrDevShutdown();
    FrFontSetOps(nullptr);
    FrFontReset();
    FrTextResetStyles();
    CtlTestTextStop(&m_text);
    s_test = nullptr;
}

FrameId CtlTest::Make(FrameProc proc, const void* createParam, uint32_t styles, Coord2f pos, Coord2f size,
                      FrameId parent, int32_t childCode) {
    FrameId id = FrameCreate(parent ? parent : m_parent, styles, childCode, proc, const_cast<void*>(createParam),
                             nullptr);
    FrameSetRect(id, pos, size);
    return id;
}

void CtlTest::Tick(uint32_t ms) {
    // The update tick, then the render tick's own steps short of drawing: the test font's
    // models are no renderer models.
    FrTickUpdate(ms);
    const float seconds = static_cast<float>(ms) / 1000;
    // Timers run before layout and painting, so a value changed by a timer is drawn in the same
    // Tick.
    FrTimerRun(seconds);
    FrameLayoutPass();
    FrContentUpdate(seconds);
}

void CtlTest::ServeTexts() {
    CtlTestServeTexts();
}

void CtlTest::Move(float x, float y, uint32_t mask) {
    FrMouseOnMove(At(EVT_BUTTON_MOVE, x, y, mask));
}

void CtlTest::Down(float x, float y, uint32_t button, uint32_t mask, uint32_t doubleClick) {
    FrMouseOnButtonDown(At(button, x, y, mask, doubleClick));
}

void CtlTest::Up(float x, float y, uint32_t button, uint32_t mask) {
    FrMouseOnButtonUp(At(button, x, y, mask));
}

void CtlTest::Key(uint32_t key, uint32_t modifiers, uint32_t repeat) {
    // The handler takes the repeat flag before the modifiers, the reverse of this helper's order.
    FrKeyOnKeyDown(key, repeat, modifiers);
}

void CtlTest::KeyUp(uint32_t key, uint32_t modifiers) {
    FrKeyOnKeyUp(key, 0, modifiers);
}

void CtlTest::Press(uint32_t key, uint32_t modifiers) {
    Key(key, modifiers);
    KeyUp(key, modifiers);
}

void CtlTest::Click(float x, float y) {
    Move(x, y);
    Down(x, y);
    Up(x, y);
}

void CtlTest::Wheel(float x, float y, float delta) {
    Move(x, y);
    EvtMouseRecord evt = At(0, x, y, 0);
    // The wheel record carries its turn as float bits in the button field. Copying the bytes keeps
    // sign and fraction, which a conversion to unsigned would lose.
    std::memcpy(&evt.button, &delta, sizeof delta);
    FrMouseOnWheel(evt);
}

const std::vector<HGrModel>& CtlTest::Models(FrameId frameId, uint32_t layer) {
    static const std::vector<HGrModel> none;
    const Frame* frame = FrameFromId(frameId);
    // A layer past the frame's count reads as empty. The shared static list gives the returned
    // reference something that outlives the call.
    return layer < FrContentGetLayerCount(frame) ? FrContentGetLayer(frame, layer) : none;
}

std::vector<CtlTestText> CtlTest::Texts(FrameId frameId, uint32_t layer) {
    std::vector<CtlTestText> out;
    for (HGrModel model : Models(frameId, layer))
        if (const TestFontModel* m = TestFontFindModel(model))
            out.push_back(CtlTestText{m->text, m->rect, m->color});
    return out;
}

std::vector<std::u16string> CtlTest::Strings(FrameId frameId, uint32_t layer) {
    std::vector<std::u16string> out;
    for (const CtlTestText& t : Texts(frameId, layer))
        out.push_back(t.text);
    return out;
}

bool CtlTest::IsSolid(HGrModel model, uint32_t color) {
    // Test font models are not renderer models, so they must be sorted out before the submodel is
    // read.
    if (TestFontFindModel(model))
        return false;
    const GrSubmodel* sub = IGrModelGetSubmodel(IGrModelFromHandle(model), 0);
    if (!sub || !sub->material || !sub->material->m_collage || sub->material->m_collage->m_texture.size() != 1)
        return false;
    // The same colour makes the same 4 x 4 block.
    HGrTexture want = GrTextureCreateSolidEx(color, 0);
    uint32_t formatA = 0, formatB = 0;
    const void* a = LevelBits(sub->material->m_collage->m_texture[0], &formatA);
    const void* b = LevelBits(static_cast<CIGrTexture*>(want->object), &formatB);
    // A DXT5 block takes 16 bytes, a DXT1 block 8. The formats are compared before the bytes, so
    // one size fits both sides.
    const size_t blockBytes = formatA == GR_FORMAT_DXT5 ? 16 : 8;
    bool same = a && b && formatA == formatB && std::memcmp(a, b, blockBytes) == 0;
    // Closed only after the comparison, because b points into this texture.
    HandleClose(want);
    return same;
}

CtlTest::Quad CtlTest::QuadOf(HGrModel model) {
    auto* geoset = static_cast<CGrGeoset*>(IGrModelGetSubmodelGeometry(IGrModelFromHandle(model), 0));
    const CGrGeosetData* data = geoset->m_data;
    std::vector<FrModelVertex> v(data->m_vertexCount);
    std::memcpy(v.data(), &data->m_vertices[0], v.size() * sizeof(FrModelVertex));
    // The bounds start at the first vertex, not at zero: a quad from 50 to 60 would otherwise
    // measure 0 to 60. The model's world matrix is not applied.
    Quad q{{v[0].x, v[0].y, v[0].x, v[0].y}, v[0].u, v[0].v, v[0].u, v[0].v};
    for (const FrModelVertex& p : v) {
        q.rect = FrameRect{std::min(q.rect.x0, p.x), std::min(q.rect.y0, p.y), std::max(q.rect.x1, p.x),
                           std::max(q.rect.y1, p.y)};
        q.u0 = std::min(q.u0, p.u);
        q.v0 = std::min(q.v0, p.v);
        q.u1 = std::max(q.u1, p.u);
        q.v1 = std::max(q.v1, p.v);
    }
    return q;
}

HFrameImageList CtlTest::ImageList(Coord2u dims, uint32_t color) {
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, dims);
    EXPECT_EQ(FrameImageListAllocIndex(list), 0u);
    HGrTexture source = SolidTexture(Coord2u{32, 32}, color);
    FrameImageListSetImage(list, 0, source, Coord2u{0, 0}, 0, 0);
    HandleClose(source);
    return list;
}

HGrTexture CtlTest::SolidTexture(Coord2u dims, uint32_t color) {
    // Widening the first factor makes the product 64-bit where size_t is, so large dims do not
    // wrap.
    std::vector<uint32_t> pixels(size_t{dims.x} * dims.y, color);
    void* levels[1] = {pixels.data()};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_BLIT_SOURCE);
}

std::vector<CtlNotice> CtlTest::Notices(FrameId child) {
    std::vector<CtlNotice> out;
    for (const CtlNotice& n : m_notices)
        if (!child || n.child == child)
            out.push_back(n);
    return out;
}
