/*
 * Supplies font operations that log what they are asked and measure text with a fixed advance per
 * character. Each built model is logged with its text and look, and its object is also held in
 * g_models. Sweep later uses the reference counts to drop the ones no longer in use, which is how
 * live objects are counted.
 */
#include "fakes/TestFont.h"

#include "Engine/Gr/GrBuild.h"

namespace {

TestFontLog g_log;
int g_live;

struct CTestFont : CRefObject {
    Coord2u dims;
    CTestFont() { ++g_live; }
    ~CTestFont() override { --g_live; }
};

// The text models are real renderer quads over the line, so frames can hold and draw them;
// the font keeps one reference on each to tell which are still in use.
std::vector<CRefObject*> g_models;

// The cast is unchecked, so the handle has to come from Create or CreateDefault.
CTestFont* FontOf(HGrFont font) {
    return static_cast<CTestFont*>(HandleGetObject(font, 0));
}

HGrFont Create(Coord2u dims) {
    g_log.created.push_back(dims);
    auto* font = new CTestFont;
    font->dims = dims;
    return HandleCreate(font, "HGrFont", 0, nullptr, nullptr);
}

HGrFont CreateDefault() {
    ++g_log.defaults;
    auto* font = new CTestFont;
    font->dims = Coord2u{18, 21};
    return HandleCreate(font, "HGrFont", 0, nullptr, nullptr);
}

void AddRange(HGrFont font, uint32_t first, uint32_t last, const char16_t* name) {
    FontOf(font);
    std::string line = std::to_string(first) + "-" + std::to_string(last) + " ";
    for (; *name; ++name)
        line += static_cast<char>(*name);
    g_log.ranges.push_back(line);
}

Coord2u Metrics(HGrFont font) {
    return FontOf(font)->dims;
}

uint32_t Measure(HGrFont font, const char16_t* text, uint32_t length, float maxWidth, float, uint32_t,
                 float* width) {
    FontOf(font);
    uint32_t n = 0;
    // A character counts only if it fits whole: a maxWidth of two and a half advances gives 2. A
    // null character ends the text before length does.
    while (n < length && text[n] && static_cast<float>(n + 1) * TEST_FONT_ADVANCE <= maxWidth)
        ++n;
    *width = static_cast<float>(n) * TEST_FONT_ADVANCE;
    return n;
}

HGrModel Build(HGrFont font, const char16_t* text, uint32_t count, float height, Coord2f origin,
               const FrameRect& rect, uint32_t color, uint32_t effects) {
    FontOf(font);
    HGrMaterial material = GrMaterialCreateSolid(0xFFFFFFFF);
    const float corners[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    HGrModel model = GrBuildModelRect(corners, 0, 1, material);
    HandleClose(material);
    // This reference keeps the object alive after its users let go, so its address cannot pass to
    // another model before the next Sweep.
    RefObjectAddRef(model->object);
    g_models.push_back(model->object);
    g_log.models.push_back(
        TestFontModel{std::u16string(text, count), height, origin, rect, color, effects, model->object});
    return model;
}

const FrFontOps kOps{Create, CreateDefault, AddRange, Metrics, Measure, Build};

}  // namespace

const FrFontOps* TestFontOps() {
    return &kOps;
}

TestFontLog& TestFontGetLog() {
    return g_log;
}

// Lets go of the models nobody else holds.
void Sweep() {
    std::vector<CRefObject*> live;
    for (CRefObject* object : g_models) {
        // One reference is the list's own, so a count of 1 means nobody else holds the model and
        // it can go.
        if (object->m_refCount > 1)
            live.push_back(object);
        else
            RefObjectRelease(object);
    }
    g_models.swap(live);
}

void TestFontReset() {
    // Models still in use stay in g_models, but their log entries are gone, so TestFontFindModel
    // no longer finds them.
    g_log = TestFontLog{};
    Sweep();
}

int TestFontLiveObjects() {
    Sweep();
    // Fonts count themselves in their constructor and destructor, and models held elsewhere are
    // added: two fonts and three such models give 5.
    int live = g_live;
    for (CRefObject* object : g_models)
        live += object->m_refCount > 1 ? 1 : 0;
    return live;
}

const TestFontModel* TestFontFindModel(HGrModel model) {
    const void* object = model ? model->object : nullptr;
    // Searches from the newest entry, since a model made after a Sweep may have the address of a
    // released one whose entry is still in the log.
    for (auto it = g_log.models.rbegin(); it != g_log.models.rend(); ++it)
        if (it->object == object)
            return &*it;
    return nullptr;
}
