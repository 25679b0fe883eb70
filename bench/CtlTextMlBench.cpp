// A 4 KiB mark-up text (bold, colour, anchors and breaks) measured by the mark-up text
// control, beside the frame system's FrameMeasureText of the same characters without the
// tags: what the tag language costs over laying out plain text. Both lay out in the same
// 400-unit width with the same fonts on a device that only counts draws.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"

namespace {

constexpr float WIDTH = 400;

// The mark-up and the same text without its tags.
void Texts(std::u16string* markup, std::u16string* plain) {
    const std::u16string piece =
        u"Some <b>bold</b> words, <c=@Warning>a warning</c> and <a=3 text=target>a link</a> here.<br>";
    while (markup->size() + piece.size() <= 2048)  // 2048 UTF-16 units: 4 KiB
        *markup += piece;
    bool inTag = false;
    for (char16_t ch : *markup) {
        if (ch == u'<')
            inTag = true;
        else if (ch == u'>')
            inTag = false;
        else if (!inTag)
            *plain += ch;
    }
}

struct Scene {
    std::optional<BenchFrameDevice> device;
    FrameId frame = 0;
};

void Start(Scene* s, FrameProc proc) {
    s->device.emplace();
    s->frame = FrameCreate(0, 0, 1, proc, nullptr, nullptr);
    FrameSetRect(s->frame, Coord2f{0, 0}, Coord2f{WIDTH, 1000});
}

void Stop(Scene* s) {
    s->device.reset();
}

void OursMarkup(benchmark::State& state) {
    std::u16string markup, plain;
    Texts(&markup, &plain);
    Scene s;
    Start(&s, CtlTextMlProc);
    // The decoded text arrives as the text module would deliver it.
    FrameTextDecodedMsg decoded{0, markup.c_str()};
    FrMsgSend(FrameFromId(s.frame), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    Coord2f size{};
    FrameMeasure(&size, s.frame, Coord2f{WIDTH, 100000});
    const Coord2f want = FrameMeasureText(s.frame, plain.c_str(), 0xFFFFFFFF, FrameRect{0, 0, WIDTH, 100000}, 0,
                                          FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    BenchCheck(size.y >= want.y && size.y > 0, "the mark-up measured lower than its plain text");
    for (auto _ : state) {
        FrameMeasure(&size, s.frame, Coord2f{WIDTH, 100000});
        benchmark::DoNotOptimize(size);
    }
    Stop(&s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(markup.size() * 2));
}

void PlainMeasureText(benchmark::State& state) {
    std::u16string markup, plain;
    Texts(&markup, &plain);
    Scene s;
    Start(&s, nullptr);
    for (auto _ : state) {
        Coord2f size = FrameMeasureText(s.frame, plain.c_str(), 0xFFFFFFFF, FrameRect{0, 0, WIDTH, 100000}, 0,
                                        FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        benchmark::DoNotOptimize(size);
    }
    Stop(&s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(markup.size() * 2));
}

const bool s_registered = [] {
    BenchRegister("CtlTextMlMeasure4KiB/ours", OursMarkup);
    BenchRegister("CtlTextMlMeasure4KiB/FrameMeasureText_plain", PlainMeasureText);
    BenchNote("CtlTextMlMeasure4KiB", "the reference lays out the same characters without tags, breaks or anchors");
    return true;
}();

}  // namespace
