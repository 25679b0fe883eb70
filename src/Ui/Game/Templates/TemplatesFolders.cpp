// The template folder dialogs' shared pieces: see TemplatesFolders.h.
#include "Ui/Game/Templates/TemplatesFolders.h"

#include <algorithm>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/GmViewOps.h"

namespace {

// Measures and places the bottom buttons of a dialog, labels its Open button for the selected
// folder entry and hands report lines to the chat through the game view's table of operations. No
// state is kept.
constexpr float BUTTON_MIN_WIDTH = 100;

Coord2f ButtonSize(FrameId button, float width) {
    Coord2f size{};
    FrameMeasure(&size, button, Coord2f{width, 100000});
    size.x = std::max(size.x, BUTTON_MIN_WIDTH);
    return size;
}

}  // namespace

void TemplatesFoldersShowOpen(FrameId open, uint32_t dirId) {
    const uint32_t text = dirId ? TEMPLATES_FOLDERS_TEXT_OPEN : TEMPLATES_FOLDERS_TEXT_PARENT;
    FrameSendMsg(open, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    FrameShow(open, 1);
}

void TemplatesFoldersReport(const char16_t* coded) {
    const GmViewOps* ops = GmViewGetOps();
    if (ops && ops->chatAddCoded && coded)
        ops->chatAddCoded(TEMPLATES_FOLDERS_CHAT_CHANNEL, coded);
}

float TemplatesFoldersPlaceButtons(FrameId dialog, std::initializer_list<int32_t> fromRight, int32_t left, float width,
                                   bool place) {
    // Worked from the right: at width 400, buttons measuring 80 and 120 wide become 100 and 120,
    // and land at x 300 and 180.
    float right = width, tallest = 0;
    for (int32_t code : fromRight) {
        const FrameId button = FrameGetChild(dialog, code);
        if (!button || !FrameIsShown(button))
            continue;
        const Coord2f size = ButtonSize(button, width);
        if (place)
            FrameSetRect(button, Coord2f{right - size.x, 0}, size);
        right -= size.x;
        tallest = std::max(tallest, size.y);
    }
    // Unlike the others, this button is measured and placed even while hidden, so hiding it does
    // not change the answered height.
    if (const FrameId button = FrameGetChild(dialog, left)) {
        const Coord2f size = ButtonSize(button, width);
        if (place)
            FrameSetRect(button, Coord2f{0, 0}, size);
        tallest = std::max(tallest, size.y);
    }
    return tallest;
}
