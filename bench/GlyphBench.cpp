// Text: laying out and rendering a 1,000-character paragraph into a text model with the
// built-in font (placement, band rendering, conversion, sheet packing, model building)
// against FreeType rendering the same string (DejaVu Sans at the same pixel height, each
// glyph rendered and composited into a coverage strip), and the glyph converters' speed on
// a 256 x 32 band (Mpixel/s).
#include "BenchRatio.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/FntConv.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrStartup.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Shared by both sides: the text height given to the built-in font, FreeType's pixel size and the
// row count of the coverage strip.
constexpr uint32_t kHeight = 21;
constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Built on first use and reused. Stepping by 7 through 13 words visits all of them before
// repeating, since the two share no factor: i = 0, 1, 2 picks indices 0, 7, 1.
const std::u16string& Paragraph() {
    static const std::u16string text = [] {
        const char16_t* words[] = {u"the", u"quick", u"brown", u"fox", u"jumps", u"over", u"lazy", u"dogs,",
                                   u"Kesterun", u"AVATAR", u"waves", u"glyph!", u"(1234)"};
        std::u16string t;
        for (uint32_t i = 0; t.size() < 1000; ++i) {
            t += words[(i * 7) % 13];
            t += u' ';
        }
        // The loop stops at or past 1,000 characters; the cut makes the length exact, as BuildOurs
        // passes a literal 1000.
        t.resize(1000);
        return t;
    }();
    return text;
}

// Startup has to precede the font's creation, and the static runs both once. CheckParagraph gets
// here first, which keeps that cost out of the timed loop.
HGrFont Font() {
    static HGrFont font = [] {
        GrStartupInit();
        return GrFontCreateDefault();
    }();
    return font;
}

uint32_t BuildOurs() {
    const float origin[2] = {0, 0}, rect[4] = {0, 0, 1e6f, 1e6f};
    HGrModel model = GrFontBuildModel(Font(), Paragraph().c_str(), 1000, float(kHeight), origin, rect, 0xFFFFFFFF, 0);
    uint32_t ok = model ? 1 : 0;
    // Closed on every call so that iterations don't pile up models; the result is taken
    // beforehand.
    HandleCloseSafe(model);
    return ok;
}

// The strip's storage stays with the object, so renders after the first reuse its capacity.
struct FreeTypeStrip {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::vector<uint8_t> strip;
    FreeTypeStrip() {
        // FreeType returns 0 on success, hence the negations; the face is opened only once the
        // library is up.
        BenchCheck(!FT_Init_FreeType(&lib) && !FT_New_Face(lib, kFace, 0, &face), "FreeType cannot open DejaVu Sans");
        FT_Set_Pixel_Sizes(face, 0, kHeight);
    }
    // Renders the paragraph into a coverage strip; returns the pen's end in pixels.
    uint32_t Render() {
        const std::u16string& text = Paragraph();
        // FreeType metrics count 1/64 pixels, so 1280 >> 6 gives 20. This is the baseline's row in
        // the strip.
        int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
        // Sixteen columns per character: 16,000 x 21 bytes here. Clearing matters because the max
        // below would keep the previous render's coverage.
        strip.assign(size_t{kHeight} * 16 * text.size(), 0);
        uint32_t pitch = 16 * static_cast<uint32_t>(text.size());
        int pen = 0;
        for (char16_t ch : text) {
            // A character that fails to load is skipped and leaves the pen where it was.
            if (FT_Load_Char(face, ch, FT_LOAD_RENDER))
                continue;
            FT_GlyphSlot g = face->glyph;
            for (unsigned y = 0; y < g->bitmap.rows; ++y) {
                // bitmap_top counts upwards from the baseline: with ascent 20 and top 15, the
                // bitmap's first row lands on row 5. Rows outside the strip are dropped.
                int row = ascent - g->bitmap_top + int(y);
                if (row < 0 || row >= int(kHeight))
                    continue;
                for (unsigned x = 0; x < g->bitmap.width; ++x) {
                    // bitmap_left can be negative, so a glyph at pen 0 may start at column -1,
                    // which is clipped.
                    int col = pen + g->bitmap_left + int(x);
                    if (col < 0 || col >= int(pitch))
                        continue;
                    uint8_t& d = strip[size_t(row) * pitch + size_t(col)];
                    // Where neighbouring glyphs overlap the stronger coverage wins: 100 over 180
                    // stays 180.
                    d = std::max(d, g->bitmap.buffer[y * g->bitmap.pitch + x]);
                }
            }
            pen += int(g->advance.x >> 6);
        }
        return uint32_t(pen);
    }
};

// Failed glyphs don't advance the pen, so an end beyond 1,000 pixels shows that text was really
// laid out.
void CheckParagraph() {
    FreeTypeStrip check;
    BenchCheck(check.Render() > 1000 && BuildOurs() == 1, "a paragraph did not render");
}

void Paragraph1000(benchmark::State& state, bool reference) {
    BenchCheckOnce(CheckParagraph);
    static FreeTypeStrip ft;
    for (auto _ : state) {
        uint32_t result = reference ? ft.Render() : BuildOurs();
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}

void Convert(benchmark::State& state, uint32_t effects) {
    constexpr Coord2u dims = {256, 32};
    std::vector<uint8_t> band(dims.x * dims.y);
    // A fixed pattern gives each run the same varied coverage: i = 33 gives 1221 ^ 1 = 1220,
    // stored as 196.
    for (uint32_t i = 0; i < band.size(); ++i)
        band[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
    std::vector<uint16_t> page(256 * 256);
    const uint8_t alpha[2] = {0, 255}, shade[2] = {255, 255};
    // The ramp is made once, outside the loop, so only FontConvert is timed.
    const uint32_t* ramp = FntColorGet(2, 0xFFFFC080, alpha, shade);
    const uint8_t* source[1] = {band.data()};
    void* dest[1] = {page.data()};
    for (auto _ : state) {
        FontConvert(dest, {0, 32}, 256, source, dims, 1, effects, ramp, 2);
        benchmark::DoNotOptimize(page.data());
    }
    // One pass is 8,192 pixels; 1,000 iterations make 8.192 Mpixel, which kIsRate divides by the
    // elapsed time.
    state.counters["Mpixel/s"] = benchmark::Counter(double(dims.x) * dims.y * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
}

// The initialiser registers the cases during static initialisation, before main runs.
const bool s_registered = [] {
    BenchRegister("TextParagraph1000/ours", Paragraph1000, false);
    BenchRegister("TextParagraph1000/freetype", Paragraph1000, true);
    BenchNotSameWork("TextParagraph1000", "ours builds the whole text model of the built-in font (layout, bands, "
                                          "effects conversion, sheet packing, quads); FreeType only rasterises and "
                                          "composites DejaVu Sans coverage, so no output compares");
    const std::pair<const char*, uint32_t> effects[] = {{"plain", 0},     {"thicken", 0x01}, {"outline", 0x08},
                                                        {"shadow", 0x10}, {"halo", 0x40}};
    for (const auto& [name, bits] : effects)
        BenchRegister((std::string("GlyphConvert256x32/") + name + "/ours").c_str(), Convert, bits);
    return true;
}();

}  // namespace
