// Text models: the visible part of a string rendered band by band into ARGB 4444 pages,
// the pages placed in the shared glyph sheets, and one textured submodel per page.
#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/FntConv.h"
#include "Engine/Gr/GrFontInt.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexSheet.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/grint.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Both sides of a sheet in pixels; the 1/512 used on texture coordinates further down is half a
// texel of this size and must change with it.
constexpr uint32_t SHEET_SIZE = 256;
constexpr uint32_t PAGE_TEX_OP = 7;
constexpr uint32_t PAGE_TEX_FLAGS = 0x19A;
constexpr uint32_t PAGE_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t TEXT_LAYER = 6;

// Fixes the source format to ARGB8888, giving FntColorSetPixelFunc a function of just a target
// format and a colour.
uint32_t ConvertPixel(uint32_t format, uint32_t argb) {
    return ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, argb);
}

// Fills row `row` of the string (when the band holds it) over string columns [from, to).
void FillRow(uint8_t* band, uint32_t pitch, const int32_t clip[4], uint32_t row, uint32_t from, uint32_t to) {
    // Row bounds are inclusive at both ends, while the column bound clip[2] is exclusive. The clip
    // is signed and the row is not, hence the 64-bit comparison.
    if (int64_t{row} < clip[1] || int64_t{row} > clip[3])
        return;
    int64_t left = std::max<int64_t>(from, clip[0]), right = std::min<int64_t>(to, clip[2]);
    if (left >= right)
        return;
    // Row and column are made relative to the band's corner: with clip[0] 100, string column 130
    // lands in buffer column 30.
    std::memset(band + size_t(row - clip[1]) * pitch + (left - clip[0]), 255, size_t(right - left));
}

// Places a page image in the glyph-page cache; one texture reference for the caller.
CIGrTexture* PlacePage(void** image, const Coord2u& pageDims, uint32_t dataHeight, uint32_t rect[4]) {
    std::vector<CIGrTextureSheet*>& sheets = IGrFontPageSheets();
    const Coord2u dataDims = {pageDims.x, dataHeight};
    // Earlier sheets are tried first so that free space is used before another sheet is made.
    for (CIGrTextureSheet* sheet : sheets)
        if (CIGrTexture* texture =
                IGrTextureSheetAllocData(sheet, dataDims, image, GR_FORMAT_ARGB4444, pageDims, 1, rect, nullptr))
            return texture;
    CIGrTextureSheet* sheet =
        IGrTextureSheetCreate({SHEET_SIZE, SHEET_SIZE}, GR_FORMAT_ARGB4444, GR_TEXTURE_NO_MIPS);
    // The cache now owns the sheet and destroys it when the last font goes.
    sheets.push_back(sheet);
    CIGrTexture* texture =
        IGrTextureSheetAllocData(sheet, dataDims, image, GR_FORMAT_ARGB4444, pageDims, 1, rect, nullptr);
    // A page that does not fit even a fresh sheet is fatal.
    ASSERT(texture);
    return texture;
}

}  // namespace

// Lays out the string, cuts its visible part into bands, draws each band in grey levels and
// converts it into its page. The pages then go into shared sheets, and each gets a geoset and a
// material, which together form the model.
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t length, float height, const float origin[2],
                          const float rect[4], uint32_t colour, uint32_t flags) {
    CGrFont* ptr = IGrFontFromHandle(font);
    ASSERT(text);
    ASSERT(height > 0);
    std::vector<FontPlaced> placed;
    uint32_t pixelWidth = 0;
    // The largest limit lays out the whole string; clipping to rect is left to the band setup.
    IGrFontLayout(ptr, text, length, 0xFFFFFFFF, flags & 0xFF, &pixelWidth, &placed);
    const uint32_t cellHeight = ptr->m_cellDims.y;
    const Coord2u pixelDims = {pixelWidth, cellHeight};

    // The band buffer is kept between builds.
    static FntBand s_band;
    FntBand& band = s_band;
    FntBandSetup(&band, height, {origin[0], origin[1]}, rect, pixelDims);
    uint32_t bandCount = FntBandGetCount(&band);
    // Returning here, before any page image exists, leaves nothing to free. Callers must expect a
    // null handle for text wholly outside rect.
    if (!bandCount)
        return nullptr;  // nothing of the text is visible
    uint32_t pageCount, fullLevels, lastLevels;
    Coord2u fullDims, lastDims;
    FntBandPlanPages(&band, &pageCount, &fullDims, &lastDims, &fullLevels, &lastLevels);
    // Only the last page may differ in size, so every use of a page's dimensions goes through
    // this.
    auto pageDims = [&](uint32_t page) { return page + 1 == pageCount ? lastDims : fullDims; };

    std::vector<void**> images(pageCount);
    for (uint32_t p = 0; p < pageCount; ++p) {
        Coord2u dims = pageDims(p);
        images[p] = GrImageAlloc(GR_FORMAT_ARGB4444, dims, 1, nullptr);
        // ARGB 4444 takes two bytes a pixel. Zero is fully transparent, so parts of a page no band
        // reaches stay invisible.
        std::memset(images[p][0], 0, size_t{dims.x} * dims.y * 2);
    }

    FntColorSetPixelFunc(ConvertPixel);
    const uint8_t* level = ptr->m_levels;
    // Levels 0 and 1 bound the alpha ramp and levels 2 and 3 the shade ramp.
    const uint8_t alphaRange[2] = {level[0], level[1]}, shadeRange[2] = {level[2], level[3]};
    const uint32_t* ramp = FntColorGet(GR_FORMAT_ARGB4444, colour, alphaRange, shadeRange);

    for (uint32_t i = 0; i < bandCount; ++i) {
        Coord2u dims;
        int32_t clip[4];
        FntBandGetRect(&band, i, &dims, clip, nullptr);
        uint8_t* buffer = FntBandClear(&band);
        const uint32_t pitch = dims.x;
        for (const FontPlaced& glyph : placed) {
            Coord2u glyphDims = FntGlyphGetDims(glyph.ref.data, glyph.ref.end);
            int64_t gx = glyph.x;
            // Skips glyphs wholly left or right of the band; one crossing an edge is drawn in each
            // band it touches.
            if (gx + glyphDims.x <= clip[0] || gx >= clip[2])
                continue;
            // Turns the band's edges into glyph columns. For a band over 100 to 200 and a glyph at
            // 90, x0 is 10 and x1 is 110, and drawing starts at buffer column 90 + 10 - 100 = 0.
            // x1 can exceed the glyph's width.
            uint32_t x0 = static_cast<uint32_t>(std::max<int64_t>(0, clip[0] - gx));
            uint32_t x1 = static_cast<uint32_t>(clip[2] - gx);
            // The last row is inclusive in the band but the clip's end is exclusive, hence the +
            // 1.
            const uint32_t glyphClip[4] = {x0, band.m_firstRow, x1, band.m_lastRow + 1};
            FntGlyphBlit(buffer + (gx + x0 - clip[0]), glyph.ref.data, glyph.ref.end, pitch, glyphClip);
            // A marked character is underlined over its own glyph width only, whereas the flag
            // below underlines the full string, blanks included.
            if (glyph.underline)
                FillRow(buffer, pitch, clip, cellHeight - 1, glyph.x, glyph.x + glyphDims.x);
        }
        if (flags & GR_FONT_UNDERLINE)
            FillRow(buffer, pitch, clip, cellHeight - 1, 0, pixelWidth);
        // The lines are drawn into the grey buffer before conversion, so they get the same colour
        // and effects as the glyphs.
        if (flags & GR_FONT_STRIKE)
            FillRow(buffer, pitch, clip, cellHeight / 2, 0, pixelWidth);
        uint32_t page;
        Coord2u position;
        FntBandGetPagePos(&band, i, &page, &position);
        const uint8_t* source[1] = {buffer};
        FontConvert(images[page], position, pageDims(page).x, source, dims, 1, flags, ramp, 2);
    }

    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> pageTable;
    const Coord3f position = {origin[0], origin[1], 0.0f};
    FntGeoBuild(height, position, rect, pixelDims, &band, bandCount, &vertices, &indices, &pageTable);

    std::vector<CIGrIdObject*> geosets(pageCount);
    std::vector<CIGrMaterial*> materials(pageCount);
    for (uint32_t p = 0; p < pageCount; ++p) {
        Coord2u dims = pageDims(p);
        uint32_t dataHeight = dims.y;
        // With a single band only the used rows are placed, rounded up to a multiple of 4 to save
        // sheet space: rows 5 to 14 are 10 rows, used is 9, and (9 + 4) & ~3 gives 12.
        if (bandCount == 1) {
            uint32_t used = band.m_lastRow - band.m_firstRow;
            dataHeight = std::clamp((used + 4) & ~3u, 4u, dims.y);
        }
        uint32_t sheetRect[4];
        CIGrTexture* texture = PlacePage(images[p], dims, dataHeight, sheetRect);
        GrImageFree(images[p]);

        // pageTable holds each page's first vertex, and the next entry ends it, so the table needs
        // one entry more than there are pages.
        uint32_t first = pageTable[p], count = pageTable[p + 1] - first;
        for (uint32_t v = first; v < first + count; ++v) {
            float* vertex = vertices.data() + size_t{v} * 5;
            // Rescales from a fraction of the page to a fraction of the sheet: 0.5 on a page 128
            // wide placed at column 64 gives (64 + 64) / 256 = 0.5.
            float u = (vertex[3] * float(dims.x) + float(sheetRect[0])) / float(SHEET_SIZE);
            float w = (vertex[4] * float(dims.y) + float(sheetRect[1])) / float(SHEET_SIZE);
            // Half a texel inwards, so filtering never reaches a neighbour's rectangle.
            vertex[3] = u + (((v - first) % 2 == 0) ? 1.0f : -1.0f) / 512.0f;
            vertex[4] = w + 1.0f / 512.0f;
        }
        const uint32_t op = PAGE_TEX_OP, texFlags = PAGE_TEX_FLAGS;
        materials[p] = IGrMaterialCreateLayered(1, &texture, &op, &texFlags, nullptr, nullptr, PAGE_MATERIAL_FLAGS, 0);
        // Four vertices and six indices make a quad, so index positions are 3/2 of vertex
        // positions: a page starting at vertex 8 starts at index 12.
        geosets[p] = IGrGeosetCreate(count, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices.data() + size_t{first} * 5,
                            count * 3 / 2, indices.data() + size_t{first} * 3 / 2, 1, nullptr, 0, nullptr, 0);
        // Gives up the reference PlacePage handed over, which is needed only until the material
        // has been made.
        RefObjectRelease(texture);
    }
    CGrModel* model = IGrModelCreate(pageCount, geosets.data(), materials.data(), nullptr, nullptr);
    IGrModelSetLayer(model, TEXT_LAYER);
    IGrModelResetWorldTransform(model, 0);
    for (uint32_t p = 0; p < pageCount; ++p) {
        // The local references to the parts are dropped only after the model has been created from
        // them.
        IGrIdObjectRelease(geosets[p]);
        RefObjectRelease(materials[p]);
    }
    HGrModel handle = HandleCreate(model, "HGrModel", FourCC("grmd"), nullptr, nullptr);
    // Released after the handle is created, so the model is still held while the handle takes it.
    IGrIdObjectRelease(model);
    return handle;
}
