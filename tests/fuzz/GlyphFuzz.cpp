// libFuzzer target for glyph files: the input's first two bytes choose the cell height and
// the text flags, the rest is loaded as the glyph file of a font range (as a downloaded file
// would be), then text is measured and built into a model with it. A malformed file must
// only fail its range; nothing may read or write out of bounds nor trip an assertion. On
// start-up an empty corpus folder is seeded with the built-in glyph records.
#include "FuzzSupport.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Fnt/FntGlyph.h"
#include "Engine/Gr/GrFont.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string s_file;
std::u16string s_path;

void Seed(const std::string& folder) {
    if (!std::filesystem::is_directory(folder) || !std::filesystem::is_empty(folder))
        return;
    uint32_t first = 0, bytes = 0;
    const uint8_t* data = nullptr;
    Coord2u cell;
    FntDefaultFont(&first, &data, &bytes, &cell);
    std::ofstream out(folder + "/builtin", std::ios::binary);
    const char head[2] = {21, 0};
    out.write(head, 2);
    out.write(reinterpret_cast<const char*>(data), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-')
            Seed((*argv)[i]);
    s_file = FuzzTempPath("ks-glyph-fuzz-" + std::to_string(getpid()));
    std::atexit([] { std::filesystem::remove(s_file); });
    for (char c : s_file)
        s_path += static_cast<char16_t>(c);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    std::ofstream(s_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
    uint32_t cellHeight = 1 + data[0] % 48;
    uint32_t flags = data[1] | (data[1] & 0x80 ? GR_FONT_UNDERLINE : 0);
    HGrFont font = GrFontCreate(data[1] & 0x40, {cellHeight, cellHeight});
    GrFontAddRange(font, 0x21, 0x7F, s_path.c_str());
    const char16_t text[] = u"Fuzzy _glyphs: AVA!~ 0123";
    uint32_t chars = 0;
    float width = 0;
    GrFontMeasureText(font, text, 0xFFFFFFFF, 300, 21, flags, &chars, &width);
    const float origin[2] = {-40, 10}, rect[4] = {0, 0, 1200, 400};
    HGrModel model = GrFontBuildModel(font, text, chars + 3, 21, origin, rect, 0xFFC08040, flags);
    HandleCloseSafe(model);
    HandleClose(font);
    return 0;
}
