// Draws the start-up windows' artwork (our own, procedural) and writes it as one C++
// source of byte arrays: the splash background (JPEG), its logo and progress fill
// (PNG), and the dialog pictures (logo, box, folder icon) in the program's compressed
// 4 x 4 block form. Run by tools/make-art; the output is committed.
//
//   KsArtGen OUTPUT.cpp
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rgba {
    int w, h;
    std::vector<uint8_t> px;
    Rgba(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4) {}
    uint8_t* At(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
};

uint8_t Clamp(double v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

// Deterministic value noise so the output is byte-identical run to run.
double Hash(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// A night sky over ridges: dark blue to violet with a glow low in the middle.
Rgba Background(int w, int h) {
    Rgba img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double t = static_cast<double>(y) / h, dx = (x - w / 2.0) / w, dy = t - 0.72;
            double glow = std::exp(-(dx * dx * 6 + dy * dy * 30)) * 110;
            double ridge = 0.62 + 0.06 * std::sin(x * 0.011) + 0.03 * std::sin(x * 0.037 + 1.3);
            uint8_t* p = img.At(x, y);
            if (t > ridge) {
                double shade = 18 + 10 * Hash(x / 3, y / 3);
                p[0] = Clamp(shade), p[1] = Clamp(shade + 4), p[2] = Clamp(shade + 12);
            } else {
                p[0] = Clamp(20 + 40 * t + glow), p[1] = Clamp(24 + 30 * t + glow * 0.6),
                p[2] = Clamp(60 + 80 * t + glow * 0.3);
                if (Hash(x, y) > 0.9985)
                    p[0] = p[1] = p[2] = 230;
            }
            p[3] = 255;
        }
    return img;
}

// An emblem: a ring and a bar, gold on transparent, with soft edges.
Rgba Emblem(int w, int h, double r, double g, double b) {
    Rgba img(w, h);
    const double cx = w / 2.0, cy = h / 2.0, radius = h * 0.38, thick = h * 0.07;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double d = std::hypot((x - cx) * 1.0, (y - cy) * 1.0);
            double ring = 1 - std::fabs(d - radius) / thick;
            double bar = (std::fabs(y - cy) < thick * 0.8 && std::fabs(x - cx) < w * 0.45)
                             ? 1 - std::fabs(y - cy) / (thick * 0.8)
                             : 0;
            double a = std::max(ring, bar);
            a = a < 0 ? 0 : a > 1 ? 1 : std::sqrt(a);
            double shine = 0.75 + 0.25 * (1 - static_cast<double>(y) / h);
            uint8_t* p = img.At(x, y);
            p[0] = Clamp(r * shine), p[1] = Clamp(g * shine), p[2] = Clamp(b * shine), p[3] = Clamp(a * 255);
        }
    return img;
}

// A horizontal bar fill: light at the top edge, deeper below.
Rgba Fill(int w, int h) {
    Rgba img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double t = static_cast<double>(y) / (h - 1);
            uint8_t* p = img.At(x, y);
            p[0] = Clamp(240 - 120 * t), p[1] = Clamp(190 - 90 * t), p[2] = Clamp(60 - 30 * t), p[3] = 255;
        }
    return img;
}

// A folder: a tab and a body in yellow with a dark edge.
Rgba Folder() {
    Rgba img(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool tab = y >= 2 && y < 4 && x >= 1 && x < 7;
            bool body = y >= 4 && y < 14 && x >= 1 && x < 15;
            bool edge = body && (y == 4 || y == 13 || x == 1 || x == 14);
            uint8_t* p = img.At(x, y);
            if (tab || body) {
                p[0] = edge ? 150 : 240, p[1] = edge ? 110 : 200, p[2] = edge ? 20 : 80, p[3] = 255;
            }
        }
    return img;
}

Bytes Encode(const Rgba& img, bool jpeg) {
    Bytes out;
    auto sink = [](void* ctx, void* data, int size) {
        auto* o = static_cast<Bytes*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (jpeg) {
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < img.px.size(); i += 4)
            rgb.insert(rgb.end(), {img.px[i], img.px[i + 1], img.px[i + 2]});
        stbi_write_jpg_to_func(sink, &out, img.w, img.h, 3, rgb.data(), 85);
    } else {
        stbi_write_png_to_func(sink, &out, img.w, img.h, 4, img.px.data(), img.w * 4);
    }
    return out;
}

// u32 width, u32 height and 8-byte colour blocks (transparent texels where alpha is
// low), compressed; returns the compressed bytes and the raw size.
Bytes Picture(Rgba img, uint32_t* raw) {
    Bytes plain(8);
    for (int i = 0; i < 4; ++i)
        plain[i] = static_cast<uint8_t>(img.w >> (8 * i)), plain[4 + i] = static_cast<uint8_t>(img.h >> (8 * i));
    for (int by = 0; by < img.h; by += 4)
        for (int bx = 0; bx < img.w; bx += 4) {
            uint8_t block[64];
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    uint8_t* p = img.At(bx + x, by + y);
                    for (int c = 0; c < 4; ++c)
                        block[(y * 4 + x) * 4 + c] = p[3] < 128 ? 0 : p[c];
                }
            uint8_t out[8];
            stb_compress_dxt_block(out, block, 0, STB_DXT_HIGHQUAL);
            plain.insert(plain.end(), out, out + 8);
        }
    *raw = static_cast<uint32_t>(plain.size());
    Bytes packed(plain.size());
    uint32_t bytes = 0;
    CmpCompress(packed.data(), &bytes, plain.data(), *raw, nullptr, 0, 0);
    packed.resize(bytes);
    return packed;
}

void Array(FILE* f, const char* name, const Bytes& bytes) {
    fprintf(f, "const uint8_t %s[%zu] = {", name, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        fprintf(f, "%s%u,", i % 24 ? "" : "\n    ", bytes[i]);
    fprintf(f, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: KsArtGen OUTPUT.cpp\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "w");
    if (!f)
        return 1;
    fprintf(f, "// Generated by tools/make-art; do not edit.\n#include \"Download/DnArt.h\"\n\nnamespace {\n\n");
    Array(f, "kSplashBackground", Encode(Background(1280, 800), true));
    Array(f, "kSplashLogo", Encode(Emblem(740, 250, 235, 190, 90), false));
    Array(f, "kSplashFill", Encode(Fill(64, 25), false));
    uint32_t logoRaw = 0, boxRaw = 0, folderRaw = 0;
    Array(f, "kLogo", Picture(Emblem(460, 136, 200, 200, 210), &logoRaw));
    Array(f, "kBox", Picture(Emblem(80, 64, 120, 90, 50), &boxRaw));
    Array(f, "kFolder", Picture(Folder(), &folderRaw));
    fprintf(f, "\n}  // namespace\n\n");
    fprintf(f, "const DnArtFile g_dnSplashBackground = {kSplashBackground, sizeof kSplashBackground};\n");
    fprintf(f, "const DnArtFile g_dnSplashLogo = {kSplashLogo, sizeof kSplashLogo};\n");
    fprintf(f, "const DnArtFile g_dnSplashFill = {kSplashFill, sizeof kSplashFill};\n");
    fprintf(f, "const DnPictureRec g_dnLogoPicture = {kLogo, sizeof kLogo, %u};\n", logoRaw);
    fprintf(f, "const DnPictureRec g_dnBoxPicture = {kBox, sizeof kBox, %u};\n", boxRaw);
    fprintf(f, "const DnPictureRec g_dnFolderPicture = {kFolder, sizeof kFolder, %u};\n", folderRaw);
    return fclose(f) == 0 ? 0 : 1;
}
