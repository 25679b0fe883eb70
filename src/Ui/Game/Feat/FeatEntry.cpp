/*
 * Draws one row of the ranked list: a medal or a place number, the score and the name, on a shade
 * that alternates by rank. The row copies its rank from the record at creation, and that number
 * then decides the medal, font style, shade and height. Columns does the work for both measuring
 * and layout, with a flag that says whether to move the children. Rows whose record has value8 set
 * also get a tooltip, which is handed the indices needed to find the same record again. The medal
 * images are shared by the rows and closed at class shutdown.
 */
#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/Feat/FeatBoard.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t TEXT_PLACE = 27505, TEXT_NUMBER = 4;
constexpr uint32_t ENTRY_TEXT_STYLES = 0x84300, ENTRY_COLOR = 0xFFF0F0F0;
// One image for each rank that HasMedal accepts; the two limits must change together.
constexpr uint32_t ICON_ART = 193161, ICON_COUNT = 3, SHADE_FLAGS = 0x20003E0;
constexpr uint32_t MEASURE_TEXT_STYLE = 9;
constexpr float MEDAL_COLUMN = 40, PLACE_WIDTH = 40, SCORE_WIDTH = 90;

// Made by the first row that shows a medal, so a list without one never loads it.
HFrameImageList s_iconImageList;

// Rank 0 gives style 8, ranks 1 and 2 give 7, and the rest give 0.
uint32_t FeatTextStyle(uint32_t rank) {
    return rank == 0 ? 8 : rank <= 2 ? 7 : 0;
}

class CFeatEntry : public CUiCtlInstance {
public:
    // Counts from zero, so place 1 has rank 0.
    uint32_t m_rank = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    bool HasMedal() const { return m_rank < 3; }
    // Meaningful for ranks with a medal; the callers test HasMedal first.
    float MedalSize() const { return m_rank == 0 ? 32.0f : 24.0f; }

    void OnCreate(void* data) override {
        const auto* rec = data ? *static_cast<const MsnFeat* const*>(data) : nullptr;
        ASSERTMSG(rec, "msg.createParam");
        // Taken before any child is made, because HasMedal and the font style below depend on it.
        m_rank = rec->entryIndex;
        // Stays 0 for a row with a medal, and the styling loop skips it by that.
        FrameId place = 0;
        if (HasMedal()) {
            if (!s_iconImageList)
                s_iconImageList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 32}, Coord2u{128, 32},
                                                              UiArtName(ICON_ART).path, ICON_COUNT);
            // The rank, 0 to 2 here, is the image index itself.
            CtlImageListImage icon{s_iconImageList, static_cast<int32_t>(m_rank)};
            FrameCreate(m_frameId, 0, FEAT_ENTRY_CHILD_MEDAL, CtlImageListProc, &icon, nullptr);
        } else {
            place = FrameCreate(m_frameId, ENTRY_TEXT_STYLES, FEAT_ENTRY_CHILD_PLACE, CtlTextProc,
                                const_cast<char16_t*>(TextEncode(TEXT_PLACE, TEXT_PARAM_NUM1, m_rank + 1, TEXT_PARAM_END)),
                                nullptr);
        }
        const FrameId score = FrameCreate(m_frameId, ENTRY_TEXT_STYLES, FEAT_ENTRY_CHILD_SCORE, CtlTextProc,
                                          const_cast<char16_t*>(TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, rec->value32,
                                                                           TEXT_PARAM_END)),
                                          nullptr);
        const FrameId name = FrameCreate(m_frameId, ENTRY_TEXT_STYLES, FEAT_ENTRY_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        // A record without text leaves the name frame empty but still created, so Columns can
        // place it without a test.
        if (rec->text)
            CtlTextSetCodedText(name, rec->text);
        for (FrameId text : {place, score, name}) {
            if (!text)
                continue;
            // The colour goes by address and the font style by value, as the two messages differ
            // in what they carry.
            FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&ENTRY_COLOR), nullptr);
            CtlSendMsgArg(text, CTL_TEXT_MSG_SET_FONT_STYLE, FeatTextStyle(m_rank));
        }
        if (rec->value8) {
            // The record's group and subKey serve as feat and page. FeatDetailProc looks the
            // record up again with this key, so it needs no pointer into the list.
            const FeatDetailKey key{rec->group, rec->subKey, rec->entryIndex};
            FrameSetTip(m_frameId, 0, FeatDetailProc, const_cast<FeatDetailKey*>(&key), sizeof key);
        }
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        // Ranks 0, 2, 4 and so on are shaded. The stripe follows the rank and not the position in
        // the list.
        if ((paint.layerMask & 1) && m_rank % 2 == 0)
            FrameAddContentColor(m_frameId, paint.inner, FEAT_ENTRY_SHADE, SHADE_FLAGS, 0, nullptr);
    }

    void OnGetInsets(void* result) override { UiCtlSetInsets(result, 20, 4, 20, 4); }

    void OnPosition(void*) override {
        FrameRect rect{};
        FrameGetOuterRect(m_frameId, &rect);
        // Compares the row's centre with the middle of the screen. On a screen 1000 wide a row
        // from 100 to 400 has its centre at 250 and counts as left; the two placement values swap
        // between the halves.
        const bool left = (rect.x0 + rect.x1) / 2 < FrameGetScreenSize().x / 2;
        FrameSetTipPlacement(m_frameId, left ? 4 : 2, left ? 2 : 4, Coord2f{0, 0});
    }

    // The place column (medal or number), the score, then the name; measured, the height.
    float Columns(float width, float height, bool place) {
        FrameRect margins{0, 0, width, height};
        if (HasMedal()) {
            const float size = MedalSize();
            // Centres the medal in the 40 wide column: a size of 32 starts at x = 4, a size of 24
            // at x = 8.
            if (place)
                FrameSetRect(Child(FEAT_ENTRY_CHILD_MEDAL), Coord2f{(MEDAL_COLUMN - size) / 2, (height - size) / 2},
                             Coord2f{size, size});
            // Both sizes end at 44, as 32 + 4 and 24 + 4 are less. That equals PLACE_WIDTH + 4 of
            // the other branch, so the scores line up in rows with and without a medal.
            FrameMarginsShrink(std::max(size + 4, 44.0f), FRAME_MARGINS_LEFT, &margins);
        } else {
            if (place) {
                FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH, PLACE_WIDTH, 0, 0, 0, 0, 0};
                FramePlaceInMargins(Child(FEAT_ENTRY_CHILD_PLACE), 0x86, &margins, &params);
            } else {
                // Measuring places no frame, so the column's width is taken off by hand.
                FrameMarginsShrink(PLACE_WIDTH, FRAME_MARGINS_LEFT, &margins);
            }
            FrameMarginsShrink(4, FRAME_MARGINS_LEFT, &margins);
        }
        if (place) {
            FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH, SCORE_WIDTH, 0, 0, 0, 0, 0};
            FramePlaceInMargins(Child(FEAT_ENTRY_CHILD_SCORE), 0x86, &margins, &params);
            FrameMarginsShrink(4, FRAME_MARGINS_LEFT, &margins);
            FramePlaceInMargins(Child(FEAT_ENTRY_CHILD_NAME), 0x22, &margins, nullptr);
        }
        // The height comes from the medal and one fixed font style alone, not from the texts: rank
        // 0 needs at least 32, rank 1 at least 24, rank 5 just the font height.
        return std::max(HasMedal() ? MedalSize() : 0.0f, FrameGetStyleFontHeight(MEASURE_TEXT_STYLE));
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Columns(layout.width, layout.height, true);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, Columns(measure.width, measure.height, false)};
    }
};

}  // namespace

// Answers the two class messages itself and leaves the rest to the CFeatEntry instance.
uintptr_t FeatEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_iconImageList);
            // Cleared so that the next row with a medal creates the list again.
            s_iconImageList = nullptr;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CFeatEntry>(hdr, data, result);
}
