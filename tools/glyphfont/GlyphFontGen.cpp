// Glyph records (run-length nibbles, cropped to each glyph's ink) from fonts FreeType reads.
//   GlyphFontGen out.cpp font-file cell-width cell-height baseline-row
//     the characters 0x21..0x7E of a one-bit bitmap font as the renderer's built-in font, a
//     C++ source;
//   GlyphFontGen --range out.bin font-file cell-height first last
//     one glyph file of the interface's fonts: anti-aliased records (16 coverage levels) of
//     the characters first..last of an outline font, sized so that its ascent and descent
//     fill the cell; a character the face lacks gets an empty one-pixel record.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Nibbles, low half of each byte first; every record starts on a byte boundary.
struct NibbleWriter {
    std::vector<unsigned char> bytes;
    bool high = false;
    void Put(unsigned n) {
        if (!high)
            bytes.push_back(static_cast<unsigned char>(n & 15));
        else
            bytes.back() |= static_cast<unsigned char>((n & 15) << 4);
        high = !high;
    }
    void EndRecord() { high = false; }
    void Number(unsigned v) {
        if (v < 8) {
            Put(v);
        } else if (v < 120) {
            Put(8 | (v & 7));
            Put(v >> 3);
        } else {
            Put(8 | (v & 7));
            Put(15);
            Put((v >> 3) & 15);
            Put(v >> 7);
        }
    }
    void Run(unsigned length) {
        unsigned n = length - 1;
        if (n < 15) {
            Put(n);
            return;
        }
        Put(15);
        n -= 15;
        while (n >= 15) {
            Put(15);
            n -= 15;
        }
        Put(n);
    }
};

// Coverage of the 16 levels of an anti-aliased record, as the renderer reads them.
const unsigned char LEVELS[16] = {0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
                                  0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF};

unsigned NearestLevel(unsigned gray) {
    unsigned best = 0;
    for (unsigned i = 1; i < 16; ++i)
        if (abs(int(LEVELS[i]) - int(gray)) < abs(int(LEVELS[best]) - int(gray)))
            best = i;
    return best;
}

// Levels 0 and 15 carry a run length; the others stand for one pixel each.
void PutLevels(NibbleWriter& out, const std::vector<unsigned>& levels) {
    for (size_t i = 0; i < levels.size();) {
        unsigned level = levels[i];
        size_t run = 1;
        if (level == 0 || level == 15)
            while (i + run < levels.size() && levels[i + run] == level)
                ++run;
        out.Put(level);
        if (level == 0 || level == 15)
            out.Run(unsigned(run));
        i += run;
    }
}

int RangeFile(const char* outPath, const char* fontPath, int cellHeight, unsigned first, unsigned last) {
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, fontPath, 0, &face)) {
        fprintf(stderr, "cannot open %s\n", fontPath);
        return 1;
    }
    // The largest pixel size whose ascent and descent fit the cell.
    double extent = double(face->ascender - face->descender) / face->units_per_EM;
    unsigned pixels = unsigned(cellHeight / extent);
    FT_Set_Pixel_Sizes(face, 0, pixels);
    int baseline = int(lround(double(face->ascender) * pixels / face->units_per_EM));
    NibbleWriter out;
    unsigned cropped = 0;
    for (unsigned code = first; code <= last; ++code) {
        int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
        const FT_Bitmap* bm = nullptr;
        if (FT_Get_Char_Index(face, code) && !FT_Load_Char(face, code, FT_LOAD_RENDER)) {
            bm = &face->glyph->bitmap;
            x0 = bm->width;
            y0 = bm->rows;
            for (int y = 0; y < int(bm->rows); ++y)
                for (int x = 0; x < int(bm->width); ++x)
                    if (NearestLevel(bm->buffer[y * bm->pitch + x])) {
                        x0 = x < x0 ? x : x0;
                        x1 = x > x1 ? x : x1;
                        y0 = y < y0 ? y : y0;
                        y1 = y > y1 ? y : y1;
                    }
        }
        if (x1 < 0) {
            // No ink: one uncovered pixel keeps the character's place in the file.
            out.Number(0);
            out.Number(0);
            out.Number(0);
            out.Put(1);
            PutLevels(out, {0});
            out.EndRecord();
            continue;
        }
        // Rows above or below the cell are cut off.
        int top = baseline - face->glyph->bitmap_top + y0;
        if (top < 0) {
            y0 -= top;
            top = 0;
            ++cropped;
        }
        if (top + (y1 - y0 + 1) > cellHeight) {
            y1 = y0 + cellHeight - top - 1;
            ++cropped;
        }
        std::vector<unsigned> levels;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                levels.push_back(NearestLevel(bm->buffer[y * bm->pitch + x]));
        out.Number(unsigned(top));
        out.Number(unsigned(x1 - x0));
        out.Number(unsigned(y1 - y0));
        out.Put(1);
        PutLevels(out, levels);
        out.EndRecord();
    }
    if (cropped)
        fprintf(stderr, "%s: %u glyphs cut to the cell of %d\n", outPath, cropped, cellHeight);
    FILE* f = fopen(outPath, "wb");
    if (!f || fwrite(out.bytes.data(), 1, out.bytes.size(), f) != out.bytes.size() || fclose(f)) {
        fprintf(stderr, "cannot write %s\n", outPath);
        return 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && !strcmp(argv[1], "--range"))
        return RangeFile(argv[2], argv[3], atoi(argv[4]), unsigned(strtoul(argv[5], nullptr, 0)),
                         unsigned(strtoul(argv[6], nullptr, 0)));
    if (argc != 6) {
        fprintf(stderr,
                "usage: GlyphFontGen out.cpp font cell-width cell-height baseline-row\n"
                "       GlyphFontGen --range out.bin font cell-height first last\n");
        return 2;
    }
    int cellWidth = atoi(argv[3]), cellHeight = atoi(argv[4]), baseline = atoi(argv[5]);
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[2], 0, &face)) {
        fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    if (face->num_fixed_sizes > 0)
        FT_Select_Size(face, 0);
    NibbleWriter out;
    for (unsigned code = 0x21; code <= 0x7E; ++code) {
        if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) {
            fprintf(stderr, "no glyph for 0x%x\n", code);
            return 1;
        }
        const FT_Bitmap& bm = face->glyph->bitmap;
        auto ink = [&](int x, int y) { return (bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1; };
        int x0 = bm.width, x1 = -1, y0 = bm.rows, y1 = -1;
        for (int y = 0; y < (int)bm.rows; ++y)
            for (int x = 0; x < (int)bm.width; ++x)
                if (ink(x, y)) {
                    x0 = x < x0 ? x : x0;
                    x1 = x > x1 ? x : x1;
                    y0 = y < y0 ? y : y0;
                    y1 = y > y1 ? y : y1;
                }
        if (x1 < 0) {
            fprintf(stderr, "blank glyph 0x%x\n", code);
            return 1;
        }
        int top = baseline - face->glyph->bitmap_top + y0;
        int width = x1 - x0 + 1, height = y1 - y0 + 1;
        if (top < 0 || top + height > cellHeight || width > cellWidth) {
            fprintf(stderr, "glyph 0x%x does not fit the cell\n", code);
            return 1;
        }
        out.Number(top);
        out.Number(width - 1);
        out.Number(height - 1);
        // Type 0 starts with an uncovered span, type 15 with a covered one.
        int first = ink(x0, y0);
        out.Put(first ? 15 : 0);
        int current = first, run = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                if (ink(x, y) == current) {
                    ++run;
                } else {
                    out.Run(run);
                    current = ink(x, y);
                    run = 1;
                }
            }
        out.Run(run);
        out.EndRecord();
    }
    FILE* f = fopen(argv[1], "w");
    if (!f)
        return 1;
    fprintf(f,
            "// Generated by tools/make-glyph-font from the misc-fixed 10x20 bitmap font (public domain,\n"
            "// \"Public domain font.  Share and enjoy.\"; Debian package xfonts-base). Do not edit.\n"
            "#include \"Engine/Gr/Fnt/FntGlyph.h\"\n\n"
            "namespace {\n\n"
            "const uint8_t DEFAULT_FONT[%zu] = {\n",
            out.bytes.size());
    for (size_t i = 0; i < out.bytes.size(); ++i)
        fprintf(f, "%s0x%02X,%s", i % 16 ? " " : "    ", out.bytes[i], (i % 16 == 15 || i + 1 == out.bytes.size()) ? "\n" : "");
    fprintf(f,
            "};\n\n"
            "}  // namespace\n\n"
            "void FntDefaultFont(uint32_t* first, const uint8_t** data, uint32_t* bytes, Coord2u* cellDims) {\n"
            "    *first = 0x21;\n"
            "    *data = DEFAULT_FONT;\n"
            "    *bytes = sizeof(DEFAULT_FONT);\n"
            "    *cellDims = {%d, %d};\n"
            "}\n",
            cellWidth, cellHeight);
    fclose(f);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
