// The performance overlay. Each graph keeps one pre-transformed line strip per series
// whose points are rewritten in a ring as samples arrive, a line list for the border and
// grid, and text textures (title, series names, toggle names, axis labels) drawn with the
// bundled bitmap font: white texels whose alpha is the glyph coverage.
#include "Engine/Gr/Dx9/Dx9PerfHud.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsFont.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Int.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Collects performance samples and shows one graph of them over the finished frame. Samples enter
// through Dx9PerfGraphUpdate, which builds a graph on demand from the core's callbacks and stores
// each value directly as a screen height. Dx9PerfHudDraw picks a live graph, lets Layout rebuild
// the geometry if the back buffer size changed, and draws in a scene of its own. Because stored
// points are pixels and not values, a size change discards the history. Selection, keys, release
// and drawing share the slot table and the shown id, where 0 means none.
constexpr uint32_t LINE_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr uint32_t TEXT_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Width of both the text textures and their quads, so one texel covers one pixel.
constexpr uint32_t TEXT_WIDTH = 128;
// Serves as font strike size, row height in the texture and row spacing on screen; these must stay
// equal for AddQuad to cut out whole lines.
constexpr uint32_t TEXT_LINE = 16;
constexpr uint32_t SIDE_WIDTH = 192;  // the legend's column right of the plot
constexpr uint32_t LEGEND_INSET = 124;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t GRID = 0xFF7F7F7F;

// Member order and size must match LINE_FVF, since arrays of this go straight to the device with
// sizeof as the stride: 16 bytes of position with rhw, then 4 of colour.
struct LineVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(LineVertex) == 20);
// Matches TEXT_FVF in the same way, with two texture coordinates after the colour.
struct TextVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(TextVertex) == 28);

// A text texture of lines and the quads that show its lines.
struct Text {
    D3d9Texture* texture = nullptr;
    std::vector<std::string> lines;
    // Texture height in texels, set even when the texture cannot be made, because AddQuad divides
    // by it.
    uint32_t height = 0;
    std::vector<TextVertex> quads;
};

// One graph's samples, texts and geometry. MakeGraph fills the names and the range; Layout derives
// everything that depends on the back buffer size.
struct Graph {
    // Plot edges in back buffer pixels; y grows downwards, so top is the smaller number.
    float left = 0, bottom = 0, right = 0, top = 0;
    // One strip per series, all of equal length, and empty until a layout succeeds.
    std::vector<std::vector<LineVertex>> strips;
    std::vector<uint32_t> colours;
    // Index of the next point to overwrite, common to all strips.
    uint32_t writePos = 0;
    float minimum = 0, maximum = 1;
    Text titles, names, toggles, axis;
    std::vector<LineVertex> lines;
    uint32_t width = 0, height = 0;  // back buffer size of the last layout
    // Stays set until a layout could read the back buffer, so a failed first attempt is repeated
    // at the next draw.
    bool relayout = true;
};

// Null gives an empty string, so an unnamed series still keeps its row in the legend. The final
// resize cuts at the first NUL, which removes any unused tail of the buffer.
std::string Utf8(const char16_t* text) {
    if (!text)
        return {};
    std::string out(StrUtf8Bytes(text, UINT32_MAX), '\0');
    StrToUtf8(out.data(), text, static_cast<uint32_t>(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Clearing the pointer makes a second call harmless and leaves no stale texture behind if MakeText
// then fails to create a new one.
void ReleaseText(Text* text) {
    if (text->texture)
        D3d9TextureRelease(text->texture);
    text->texture = nullptr;
}

// Draws the lines into a new managed texture; a texture that cannot be made stays
// empty and its quads draw untextured.
void MakeText(Dx9Context* context, Text* text) {
    ReleaseText(text);
    // Rounded up to a power of two, with room for at least one line: 3 lines need 48 and get 64,
    // 10 lines need 160 and get 256.
    text->height = std::bit_ceil(std::max<uint32_t>(1, static_cast<uint32_t>(text->lines.size())) * TEXT_LINE);
    if (D3dFailed(D3d9DeviceCreateTexture(context->device, TEXT_WIDTH, text->height, 1, 0, D3DFMT_A8R8G8B8,
                                          D3DPOOL_MANAGED, false, &text->texture)))
        return;
    // The font draws white on black here, so any colour channel of a pixel can be read as its
    // glyph coverage.
    std::vector<uint8_t> rgb(size_t{TEXT_WIDTH} * text->height * 3, 0);
    const OsFontStrike* strike = OsFontFindStrike(TEXT_LINE, OS_FONT_STYLE_REGULAR);
    const OsFontTarget target = {rgb.data(), TEXT_WIDTH, text->height, TEXT_WIDTH * 3, 0, 0,
                                 static_cast<int32_t>(TEXT_WIDTH), static_cast<int32_t>(text->height)};
    for (size_t i = 0; i < text->lines.size(); ++i) {
        const std::string& line = text->lines[i];
        OsFontDraw(target, strike, 0, static_cast<int32_t>(i * TEXT_LINE + strike->ascent), line.c_str(),
                   static_cast<uint32_t>(line.size()), 0xFFFFFF, false);
    }
    void* bits = nullptr;
    uint32_t pitch = 0;
    if (D3dFailed(D3d9TextureLockRect(text->texture, 0, 0, &bits, &pitch, 0)))
        return;
    for (uint32_t y = 0; y < text->height; ++y) {
        // Rows are addressed by the pitch the lock returned, which may be larger than the width
        // times 4.
        auto* row = static_cast<uint8_t*>(bits) + size_t{y} * pitch;
        for (uint32_t x = 0; x < TEXT_WIDTH; ++x) {
            // Colour stays white and only alpha varies, so the vertex colour can tint the text:
            // coverage 0x80 gives 0x80FFFFFF.
            const uint32_t texel = 0x00FFFFFFu | uint32_t{rgb[(size_t{y} * TEXT_WIDTH + x) * 3 + 2]} << 24;
            std::memcpy(row + x * 4, &texel, 4);
        }
    }
    D3d9TextureUnlockRect(text->texture, 0, 0);
}

// The quad of line `line` of a text at (x, y), in a colour.
void AddQuad(Text* text, uint32_t line, float x, float y, uint32_t colour) {
    const float w = TEXT_WIDTH, h = TEXT_LINE;
    const float v0 = static_cast<float>(line * TEXT_LINE) / static_cast<float>(text->height);
    const float v1 = static_cast<float>((line + 1) * TEXT_LINE) / static_cast<float>(text->height);
    const TextVertex a = {x, y, 0, 1, colour, 0, v0}, b = {x + w, y, 0, 1, colour, 1, v0};
    const TextVertex c = {x, y + h, 0, 1, colour, 0, v1}, d = {x + w, y + h, 0, 1, colour, 1, v1};
    // Two triangles with the same winding, so culling treats both halves alike.
    text->quads.insert(text->quads.end(), {a, b, c, b, d, c});
}

void AddLine(Graph* g, float x0, float y0, float x1, float y1, uint32_t colour) {
    g->lines.push_back({x0, y0, 0, 1, colour});
    g->lines.push_back({x1, y1, 0, 1, colour});
}

// Places the plot, grid, legend and labels for a back buffer; false when it cannot be read.
bool Layout(Dx9Context* context, Graph* g) {
    D3d9Surface* back = nullptr;
    if (D3dFailed(D3d9DeviceGetBackBuffer(context->device, &back)))
        return false;
    D3dSurfaceDesc desc;
    D3d9SurfaceGetDesc(back, &desc);
    // Only the size is needed. The reference is dropped at once because a back buffer still held
    // makes a device reset fail.
    D3d9SurfaceRelease(back);
    const bool resized = desc.width != g->width || desc.height != g->height;
    if (!resized && !g->relayout)
        return true;
    g->width = desc.width;
    g->height = desc.height;
    g->relayout = false;
    // The test keeps the unsigned subtraction from wrapping on narrow windows. For 1024 x 768 the
    // plot is 832 wide and 460 high, from x 4 to 836 and y 154 to 614.
    const uint32_t plotWidth = desc.width > SIDE_WIDTH ? desc.width - SIDE_WIDTH : 0;
    const uint32_t plotHeight = desc.height * 60 / 100;
    g->left = 4;
    g->right = static_cast<float>(plotWidth + 4);
    g->top = static_cast<float>((desc.height - plotHeight) / 2);
    g->bottom = g->top + static_cast<float>(plotHeight);
    if (resized) {
        // One point every two pixels, so 832 pixels hold 416 samples. All points restart on the
        // bottom edge, and the write position returns to 0 because the old one might lie past the
        // end of a shorter strip.
        const uint32_t points = plotWidth / 2;
        for (size_t i = 0; i < g->strips.size(); ++i) {
            g->strips[i].assign(points, LineVertex{0, g->bottom, 0, 1, g->colours[i]});
            for (uint32_t k = 0; k < points; ++k)
                g->strips[i][k].x = static_cast<float>(4 + 2 * k);
        }
        g->writePos = 0;
    }
    g->lines.clear();
    AddLine(g, g->left, g->top, g->right, g->top, WHITE);
    AddLine(g, g->right, g->top, g->right, g->bottom, WHITE);
    AddLine(g, g->right, g->bottom, g->left, g->bottom, WHITE);
    AddLine(g, g->left, g->bottom, g->left, g->top, WHITE);
    for (uint32_t k = 1; k <= 9; ++k) {
        const float y = g->top + (g->bottom - g->top) * static_cast<float>(k) / 10.0f;
        AddLine(g, g->left, y, g->right, y, GRID);
    }
    const float x = static_cast<float>(desc.width) - LEGEND_INSET;
    float y = g->top;
    g->titles.quads.clear();
    g->names.quads.clear();
    g->toggles.quads.clear();
    g->axis.quads.clear();
    // Title lines are addressed by the order set in MakeGraph: 0 the graph's title, 1 the legend
    // heading, 2 the toggles heading.
    AddQuad(&g->titles, 0, x, y, WHITE);
    y += TEXT_LINE + 8;
    AddQuad(&g->titles, 1, x, y, WHITE);
    y += TEXT_LINE;
    for (uint32_t i = 0; i < g->names.lines.size(); ++i, y += TEXT_LINE)
        AddQuad(&g->names, i, x, y, g->colours[i]);
    if (!g->toggles.lines.empty()) {
        y += 8;
        AddQuad(&g->titles, 2, x, y, WHITE);
        y += TEXT_LINE;
        for (uint32_t i = 0; i < g->toggles.lines.size(); ++i, y += TEXT_LINE)
            AddQuad(&g->toggles, i, x, y, WHITE);
    }
    for (uint32_t i = 0; i < 10; ++i) {
        const float lineY = g->top + (g->bottom - g->top) * static_cast<float>(i) / 10.0f;
        // Labels run from the lowest value up, hence 9 - i: the top edge gets label 9, the
        // maximum. Subtracting 8 centres the 16-pixel text on its grid line.
        AddQuad(&g->axis, 9 - i, g->right + 1, lineY - 8, WHITE);  // line i shows value 10 - i
    }
    return true;
}

// Asks the core for the graph's description and builds texts and layout from it. Null when the
// callback is missing or there are no series; the slot then stays empty and the next update tries
// again.
Graph* MakeGraph(Dx9Context* context, uint32_t graphId) {
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (!cb.IGrPerfGraphGetInfo)
        return nullptr;
    const char16_t* title = nullptr;
    uint32_t seriesCount = 0, toggleCount = 0, toggleBits = 0;
    const char16_t* const* seriesNames = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const uint32_t* colours = nullptr;
    float range[2] = {0, 1};
    cb.IGrPerfGraphGetInfo(graphId, &title, &seriesCount, &seriesNames, &colours, range, &toggleCount, &toggleNames,
                           &toggleBits);
    if (!seriesCount)
        return nullptr;
    auto* g = new Graph;
    g->minimum = range[0];
    g->maximum = range[1];
    g->strips.resize(seriesCount);
    g->colours.assign(colours, colours + seriesCount);
    g->titles.lines = {Utf8(title), "Legend", "Toggles"};
    for (uint32_t i = 0; i < seriesCount; ++i)
        g->names.lines.push_back(Utf8(seriesNames[i]));
    for (uint32_t i = 0; i < toggleCount; ++i)
        g->toggles.lines.push_back(Utf8(toggleNames[i]));
    const float span = g->maximum - g->minimum;
    // Whole numbers when the span is a multiple of ten, otherwise two decimals: a span of 100
    // gives 10, 20, 30, while a span of 1 gives 0.10, 0.20, 0.30.
    const char* format = std::fmod(span, 10.0f) < 0.01f ? "%0.0f" : "%0.2f";
    for (uint32_t k = 1; k <= 10; ++k) {
        char label[17];
        std::snprintf(label, sizeof(label), format, static_cast<double>(g->minimum + span * static_cast<float>(k) / 10.0f));
        g->axis.lines.emplace_back(label);
    }
    MakeText(context, &g->titles);
    MakeText(context, &g->names);
    // Without toggles there is no texture and height stays 0; Layout adds no quads in that case,
    // so the height is never divided by.
    if (!g->toggles.lines.empty())
        MakeText(context, &g->toggles);
    MakeText(context, &g->axis);
    // The result may be ignored: after a failure the strips are empty, AddSamples drops its
    // values, and drawing lays out again.
    Layout(context, g);
    if (cb.IGrIdMarkHeld)
        cb.IGrIdMarkHeld(context->deviceIndex, DDI_TYPE_PERF_GRAPH, graphId);
    return g;
}

// Text has no destructor, so the textures must be released by hand before the delete.
void FreeGraph(Graph* g) {
    ReleaseText(&g->titles);
    ReleaseText(&g->names);
    ReleaseText(&g->toggles);
    ReleaseText(&g->axis);
    delete g;
}

// Needs one value per series. Each is scaled into the range, clamped to the plot and turned upside
// down for the screen: 25 in a range of 0 to 100, with top 154 and bottom 614, becomes 154 + 460 *
// 0.75 = 499. An empty range puts every sample on the bottom edge.
void AddSamples(Graph* g, const float* values) {
    const size_t points = g->strips.empty() ? 0 : g->strips[0].size();
    if (!points)
        return;
    const float span = g->maximum - g->minimum;
    for (size_t i = 0; i < g->strips.size(); ++i) {
        float t = span != 0.0f ? (values[i] - g->minimum) / span : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        g->strips[i][g->writePos].y = g->top + (g->bottom - g->top) * (1.0f - t);
    }
    // Points keep their x, so new samples sweep from left to right over the oldest ones instead of
    // scrolling the curve.
    g->writePos = static_cast<uint32_t>((g->writePos + 1) % points);
}

void DrawText(Dx9Context* context, const Text& text) {
    if (text.quads.empty())
        return;
    DX9_CHECK(D3d9DeviceSetTexture(context->device, 0, text.texture));
    D3d9DeviceDrawPrimitiveUP(context->device, D3DPT_TRIANGLELIST, static_cast<uint32_t>(text.quads.size() / 3),
                              text.quads.data(), sizeof(TextVertex));
}

}  // namespace

// Owns the graphs in its table. Id 0 doubles as "none", which is why updates for it are ignored.
struct Dx9PerfHud {
    Dx9Context* context;
    uint32_t shown = 0;
    std::vector<Graph*> graphs{nullptr};  // by graph id; slot 0 stays empty
    bool on = true;
};

Dx9PerfHud* Dx9PerfHudCreate(Dx9Context* context) {
    return new Dx9PerfHud{context};
}

// Affects drawing only; samples are still collected while the overlay is off.
void Dx9PerfHudSetEnabled(Dx9PerfHud* hud, bool on) {
    hud->on = on;
}

// Does not touch the context's perfHud pointer, so the caller must not use that afterwards.
void Dx9PerfHudFree(Dx9PerfHud* hud) {
    if (!hud)
        return;
    for (Graph* g : hud->graphs) {
        if (g)
            FreeGraph(g);
    }
    delete hud;
}

// Reports success even when a sample is dropped, as happens for id 0, without an overlay, or when
// the graph cannot be made yet because the device is missing or lost.
int32_t Dx9PerfGraphUpdate(Dx9Context* context, const DdiCmdPerfGraph* cmd) {
    Dx9PerfHud* hud = context->perfHud;
    if (!hud || !cmd->graphId)
        return DDI_STATUS_OK;
    // Must come before the slot reference below is taken, since growing the vector moves its
    // elements.
    if (hud->graphs.size() <= cmd->graphId)
        hud->graphs.resize(size_t{cmd->graphId} + 1, nullptr);
    Graph*& g = hud->graphs[cmd->graphId];
    if (!g && context->device && !context->devLost)
        g = MakeGraph(context, cmd->graphId);
    if (g && cmd->values)
        AddSamples(g, cmd->values);
    return DDI_STATUS_OK;
}

void Dx9PerfGraphRelease(Dx9Context* context, uint32_t graphId) {
    Dx9PerfHud* hud = context->perfHud;
    if (!hud || graphId >= hud->graphs.size() || !hud->graphs[graphId])
        return;
    FreeGraph(hud->graphs[graphId]);
    // The slot is emptied before selecting, because the search ends at the shown slot itself and
    // would otherwise pick the freed graph again.
    hud->graphs[graphId] = nullptr;
    if (hud->shown == graphId)
        Dx9PerfHudSelect(hud, false);
}

void Dx9PerfHudSelect(Dx9PerfHud* hud, bool backwards) {
    const auto count = static_cast<uint32_t>(hud->graphs.size());
    for (uint32_t step = 1; step <= count; ++step) {
        // Adding count first keeps the unsigned value from going below zero: with 4 slots, shown 1
        // and step 2, backwards gives (1 + 4 - 2) % 4 = 3. The last step returns to the starting
        // slot, so a lone graph stays shown.
        const uint32_t at = backwards ? (hud->shown + count - step) % count : (hud->shown + step) % count;
        if (hud->graphs[at]) {
            hud->shown = at;
            return;
        }
    }
    // No live graph: nothing is shown.
    if (hud->shown < count && !hud->graphs[hud->shown])
        hud->shown = 0;
}

// The result is always below 32, so it is a valid shift: 'a' gives 10 and 'v' gives 31, then 'w'
// to 'z' wrap round to 0 to 3 and share those bits with the digits.
void Dx9PerfHudKey(Dx9PerfHud* hud, uint32_t character) {
    uint32_t key;
    if (character >= '0' && character <= '9')
        key = character - '0';
    else if (character >= 'a' && character <= 'z')
        key = (character + 9) % 32;
    else
        return;
    if (!hud->shown || hud->shown >= hud->graphs.size() || !hud->graphs[hud->shown])
        return;
    // The core's graph keeps its toggles as bits: a key number flips its bit.
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (!cb.IGrPerfGraphGetInfo || !cb.IGrPerfGraphSetToggles)
        return;
    const char16_t* title = nullptr;
    uint32_t seriesCount = 0, toggleCount = 0, bits = 0;
    const char16_t* const* names = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const uint32_t* colours = nullptr;
    float range[2];
    // The bits are read afresh for each key because the overlay keeps no copy: 'a' on 0x400 flips
    // bit 10 and gives 0.
    cb.IGrPerfGraphGetInfo(hud->shown, &title, &seriesCount, &names, &colours, range, &toggleCount, &toggleNames, &bits);
    cb.IGrPerfGraphSetToggles(hud->shown, bits ^ (1u << key));
}

// Call it outside any open scene, since it begins and ends one itself and Direct3D 9 does not nest
// them.
void Dx9PerfHudDraw(Dx9PerfHud* hud, Dx9Context* context) {
    if (!hud->on)
        return;
    if (!hud->shown || hud->shown >= hud->graphs.size() || !hud->graphs[hud->shown])
        Dx9PerfHudSelect(hud, false);
    if (!hud->shown)
        return;
    Graph* g = hud->graphs[hud->shown];
    if (!Layout(context, g))
        return;
    D3d9Device* device = context->device;
    if (D3dFailed(D3d9DeviceBeginScene(device)))
        return;
    DX9_CHECK(D3d9DeviceSetFVF(device, LINE_FVF));
    D3d9DeviceDrawPrimitiveUP(device, D3DPT_LINELIST, static_cast<uint32_t>(g->lines.size() / 2), g->lines.data(),
                              sizeof(LineVertex));
    for (const auto& strip : g->strips) {
        // Also guards the unsigned size - 1 below, which would wrap for a strip that is still
        // empty.
        if (strip.size() >= 2)
            D3d9DeviceDrawPrimitiveUP(device, D3DPT_LINESTRIP, static_cast<uint32_t>(strip.size() - 1), strip.data(),
                                      sizeof(LineVertex));
    }
    DX9_CHECK(D3d9DeviceSetFVF(device, TEXT_FVF));
    DrawText(context, g->titles);
    DrawText(context, g->names);
    DrawText(context, g->toggles);
    DrawText(context, g->axis);
    // A bound texture is referenced by the device, so unbinding lets a graph's textures go when
    // the graph is freed.
    DX9_CHECK(D3d9DeviceSetTexture(device, 0, nullptr));
    // The overlay set texture and format on the device directly, so the context's records of both
    // no longer hold and are reset.
    context->boundTextureCount = 0;
    context->currentFvf = 0;
    D3d9DeviceEndScene(device);
}

uint32_t Dx9PerfHudShown(const Dx9PerfHud* hud) {
    return hud->shown;
}
