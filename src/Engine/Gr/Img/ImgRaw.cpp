#include "Engine/Gr/Img/ImgRaw.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstdlib>
#include <vector>

#include <stb/stb_image_write.h>

namespace {

constexpr int JPEG_QUALITY = 95;

uint32_t s_jpegStarts;

// The encoder's sequential writes, appended in order.
void AppendToSink(void* context, void* data, int size) {
    auto* sink = static_cast<TArray<uint8_t>*>(context);
    if (size > 0)
        sink->AppendRun(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size));
}

// The one-time start-up; nothing to start but the count, kept so the once-only rule stays visible.
bool JpegStart() {
    static const bool started = [] {
        ++s_jpegStarts;
        std::atexit(ImgJpegShutdown);
        return true;
    }();
    return started;
}

}  // namespace

uint32_t ImgRawWrite(const void* const* bits, const uint32_t*, uint32_t format, const Coord2u& dims, uint32_t levels,
                     TArray<uint8_t>* sink) {
    if (levels != 1 || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return 0;
    uint64_t size = uint64_t{dims.x} * dims.y * ImgFmtGetBitCount(format) / 8;
    if (size > 0xFFFFFFFFu)
        return 0;
    sink->Grow(static_cast<uint32_t>(size), static_cast<uint32_t>(size));
    MemCopy(sink->Ptr(), bits[0], size);
    return 1;
}

uint32_t ImgJpegWrite(const void* const* bits, const uint32_t*, uint32_t format, const Coord2u& dims,
                      uint32_t levels, TArray<uint8_t>* sink) {
    if (format != GR_FORMAT_XRGB8888 || levels != 1 || (!dims.x && !dims.y))
        return 0;
    if (!dims.x || !dims.y || dims.x > IMG_MAX_DIM || dims.y > IMG_MAX_DIM || !JpegStart())
        return 0;
    // The encoder takes RGB bytes; ours are B, G, R, X.
    std::vector<uint8_t> rgb(size_t{dims.x} * dims.y * 3);
    const auto* source = static_cast<const uint8_t*>(bits[0]);
    for (size_t i = 0, n = size_t{dims.x} * dims.y; i < n; ++i) {
        rgb[3 * i] = source[4 * i + 2];
        rgb[3 * i + 1] = source[4 * i + 1];
        rgb[3 * i + 2] = source[4 * i];
    }
    return stbi_write_jpg_to_func(AppendToSink, sink, static_cast<int>(dims.x), static_cast<int>(dims.y), 3,
                                  rgb.data(), JPEG_QUALITY)
               ? 1
               : 0;
}

uint32_t ImgJpegGetStartCount() {
    return s_jpegStarts;
}

void ImgJpegShutdown() {}
