#include "Engine/Gr/Img/ImgRaw.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstdlib>

#include <turbojpeg.h>

namespace {

constexpr int JPEG_QUALITY = 95;

uint32_t s_jpegStarts;

// The one-time start-up: whether libjpeg-turbo's compressor can be made at all. A failed
// start is not retried. Each write makes its own compressor, so writers on several threads
// share nothing.
bool JpegStart() {
    static const bool started = [] {
        ++s_jpegStarts;
        std::atexit(ImgJpegShutdown);
        tjhandle probe = tjInitCompress();
        if (!probe)
            return false;
        tjDestroy(probe);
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
    tjhandle encoder = tjInitCompress();
    if (!encoder)
        return 0;
    // The file is written straight into the sink's tail, sized for the worst case (the
    // unwritten part is never touched), then cut to what the encoder wrote. XRGB 8888 words
    // are the bytes B, G, R, X: the encoder reads them as they lie.
    const uint32_t start = sink->Count();
    const unsigned long bound = tjBufSize(static_cast<int>(dims.x), static_cast<int>(dims.y), TJSAMP_420);
    bool ok = bound != static_cast<unsigned long>(-1) && bound <= 0xFFFFFFFFu - start;
    if (ok) {
        unsigned char* jpeg = sink->AllocTail(static_cast<uint32_t>(bound));
        unsigned long jpegBytes = bound;
        ok = tjCompress2(encoder, static_cast<const unsigned char*>(bits[0]), static_cast<int>(dims.x),
                         static_cast<int>(dims.x) * 4, static_cast<int>(dims.y), TJPF_BGRX, &jpeg, &jpegBytes,
                         TJSAMP_420, JPEG_QUALITY, TJFLAG_NOREALLOC) == 0 &&
             jpegBytes <= bound;
        sink->Grow(0, ok ? start + static_cast<uint32_t>(jpegBytes) : start);
    }
    tjDestroy(encoder);
    return ok ? 1 : 0;
}

uint32_t ImgJpegGetStartCount() {
    return s_jpegStarts;
}

void ImgJpegShutdown() {}
