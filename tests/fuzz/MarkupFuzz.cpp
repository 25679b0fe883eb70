// Lays out arbitrary mark-up (game texts come from servers and files) with recording
// callbacks that place characters 10 units wide and wrap: every error is logged and
// nothing may read past the text, loop for ever, place more than offered or hand the
// callbacks a run outside the text.
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrText.h"
#include "FuzzText.h"
#include "fakes/TestFont.h"

#include <cstdlib>
#include <vector>

namespace {

struct Span {
    const char16_t* begin;
    const char16_t* end;
};

void Snippet(const CtlTextMlStyle&, const FrameRect& area, Coord2f* offset, FrameRect* bounds, uint32_t* charCount,
             const char16_t* text, void* control) {
    const Span& span = *static_cast<const Span*>(control);
    if (text < span.begin || text + *charCount > span.end)
        abort();
    const float width = area.x1 - area.x0;
    float x = offset->x, top = area.y1;
    uint32_t n = 0;
    for (; n < *charCount; ++n) {
        if (x + 10 > width) {
            x = 0;
            top -= 12;
        }
        if (top - 10 < area.y0)
            break;
        x += 10;
    }
    *charCount = n;
    offset->x = x;
    offset->y = top - area.y1;
    *bounds = FrameRect{area.x0, top - 10, area.x1, area.y1};
}

void Image(const CtlTextMlStyle&, HGrMaterial, Coord2f, Coord2f size, Coord2f, Coord2f, Coord2f, void*) {
    if (!(size.x >= 0) || !(size.y >= 0))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        FrameStartup();
        FrFontSetOps(TestFontOps());
        FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, nullptr);
        FrameRegisterTextStyle(2, 0, 0, 0xFFFFFFFF, u"Big");
        return true;
    }();
    (void)started;
    if (size < 1)
        return 0;
    std::vector<char16_t> text = FuzzWideText(data + 1, size - 1);
    Span span{text.data(), text.data() + text.size() - 1};
    const CtlTextMlStyle base{0, 0xFF64BEEB, 0x100, 0xFF78D2FF, 0, 0, -1, 0, 0, {}};
    const float width = static_cast<float>(data[0] % 64) * 10;
    FrameRect bounds;
    CtlTextMl::Markup(base, 10, FrameRect{0, 0, width, 400}, &bounds, text.data(), nullptr, 0,
                      data[0] & 0x80 ? Image : nullptr, Snippet, &span);
    if (!(bounds.x1 >= bounds.x0) || !(bounds.y1 >= bounds.y0))
        abort();
    return 0;
}
