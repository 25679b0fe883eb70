/*
 * Builds and lays out the tooltip for one ranked feat entry. A create parameter of three indices
 * leads to the record, and from it the frame makes a medal, the map name, a place line and up to
 * eight member names with bullets between them. Measuring and laying out both run through Flow,
 * which a flag tells either to move frames or to report a height, so at the same width they break
 * lines alike. A record that is not found leaves the frame without children, and the size code
 * allows for that. The medal images are shared by the tooltips and closed at class shutdown.
 */
#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Feat/FeatBoard.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t TEXT_LITERAL = 8, TEXT_PLACE_LINE = 34034, TEXT_PLACE = 27505, TEXT_NUMBER = 4;
constexpr uint32_t kFeatDetailTabText[FEAT_PAGES] = {31715, 31843, 58890};
// Four images serve the ranks: 0 to 2 have one each, and image 3 stands for every later rank.
constexpr uint32_t MEDAL_ART = 193163, MEDAL_COUNT = 4;
constexpr uint32_t MAP_TEXT_STYLE = 8, PLACE_TEXT_STYLE = 7;
constexpr float BULLET = 7, BULLET_GAP = 2, NAME_GAP = 9, MIN_WIDTH = 224, EXTRA_WIDTH = 68, MIN_HEIGHT = 96;
constexpr uint32_t MAP_NAME_WORD = 29;

// Created by the first tooltip that finds a record, then reused by later ones until the class
// shuts down.
HFrameImageList s_medalImageList;

// A member name: a text with room around it.
uintptr_t FeatDetailNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Naming the base here makes FrameCallBaseProc below pass the remaining messages to the
        // text control.
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlTextProc; return 0;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 2, 4, 2, 4); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// A bullet between names, without insets.
uintptr_t FeatDetailBulletProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlBulletProc; return 0;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class CFeatDetail : public CUiCtlInstance {
public:
    // Number of name frames really created, which Flow trusts when it asks for children. It stays
    // 0 when the record was not found.
    uint32_t m_names = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The message data points at the create parameter, which is itself a pointer, hence the
        // double step.
        const auto* key = data ? *static_cast<const FeatDetailKey* const*>(data) : nullptr;
        ASSERTMSG(key, "msg.createParam");
        // The record is looked up when the tooltip is created, so it may no longer be there. The
        // early return then leaves no children: Flow answers MIN_HEIGHT and OnMeasure a width of
        // 224 + 68 = 292.
        const MsnFeat* rec = MissionCliFeatGet(key->feat, key->page, key->entryIndex);
        if (!rec)
            return;
        // The layout places no more than eight names; further ones are dropped.
        m_names = std::min<uint32_t>(rec->nameCount, FEAT_DETAIL_NAMES);
        // Name i gets code 3 + i. Eight names fill codes 3 to 10, just below the first bullet code
        // 11, so raising the limit means moving the bullet codes too.
        for (uint32_t i = 0; i < m_names; ++i) {
            const char16_t* name = rec->names[i] ? rec->names[i] : u"";
            FrameCreate(m_frameId, 0x80000, FEAT_DETAIL_CHILD_NAME + static_cast<int32_t>(i), FeatDetailNameProc,
                        const_cast<char16_t*>(TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, name, TEXT_PARAM_END)), nullptr);
            // Bullet i stands between name i and name i + 1, so the last name gets none: three
            // names make bullets 11 and 12.
            if (i + 1 < m_names) {
                const FrameId bullet = FrameCreate(m_frameId, 0, FEAT_DETAIL_CHILD_BULLET + static_cast<int32_t>(i),
                                                   FeatDetailBulletProc, nullptr, nullptr);
                CtlSendMsgArg(bullet, UI_BULLET_MSG_SET_STATE, 1);
            }
        }
        if (!s_medalImageList)
            s_medalImageList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{64, 96}, Coord2u{256, 128},
                                                           UiArtName(MEDAL_ART).path, MEDAL_COUNT);
        // Rank 1 picks image 1, while rank 7 is clamped to image 3.
        CtlImageListImage medal{s_medalImageList, static_cast<int32_t>(std::min(rec->entryIndex, 3u))};
        FrameCreate(m_frameId, 0, FEAT_DETAIL_CHILD_MEDAL, CtlImageListProc, &medal, nullptr);
        const ConstMissionRec* map = ConstMissionTryGetClientData(MissionCliGetMapId());
        const FrameId mapName = FrameCreate(m_frameId, 0, FEAT_DETAIL_CHILD_MAP, CtlTextProc,
                                            const_cast<char16_t*>(TextEncodeId(map ? map->word[MAP_NAME_WORD] : TEXT_ID_NONE)),
                                            nullptr);
        CtlSendMsgArg(mapName, CTL_TEXT_MSG_SET_FONT_STYLE, MAP_TEXT_STYLE);
        // The three parts are held in strings of their own, since all of them must still be
        // readable when the place line is encoded from their pointers.
        const std::u16string tab = TextEncodeId(key->page < FEAT_PAGES ? kFeatDetailTabText[key->page] : TEXT_ID_NONE);
        // entryIndex counts from zero and places count from one: index 0 reads as place 1.
        const std::u16string placeText = TextEncode(TEXT_PLACE, TEXT_PARAM_NUM1, rec->entryIndex + 1, TEXT_PARAM_END);
        const std::u16string score = TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, rec->value32, TEXT_PARAM_END);
        const FrameId place = FrameCreate(m_frameId, 0, FEAT_DETAIL_CHILD_PLACE, CtlTextProc,
                                          const_cast<char16_t*>(TextEncode(TEXT_PLACE_LINE, TEXT_PARAM_CODED1, tab.c_str(),
                                                                           TEXT_PARAM_CODED2, placeText.c_str(),
                                                                           TEXT_PARAM_CODED3, score.c_str(),
                                                                           TEXT_PARAM_END)),
                                          nullptr);
        CtlSendMsgArg(place, CTL_TEXT_MSG_SET_FONT_STYLE, PLACE_TEXT_STYLE);
    }

    // The medal at the left, the map name and place line, then the names flowing in lines
    // with a bullet between two names on one line; the height used.
    float Flow(float width, float height, bool place) {
        // No medal means that OnCreate found no record, so there is nothing to place.
        const FrameId medal = Child(FEAT_DETAIL_CHILD_MEDAL);
        if (!medal)
            return MIN_HEIGHT;
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        FrameMarginsParams medalParams{};
        if (place)
            FramePlaceInMargins(medal, 0x94, &margins, &medalParams);
        else
            FrameMeasureInMargins(medal, 0x94, &margins, &occupied, &medalParams);
        FrameMarginsShrink(4, FRAME_MARGINS_LEFT, &margins);
        const float top = margins.y1;
        // The map name comes first and takes 2 units of space below it; the place line then goes
        // into what is left of the margins.
        for (int32_t code : {FEAT_DETAIL_CHILD_MAP, FEAT_DETAIL_CHILD_PLACE}) {
            if (place)
                FramePlaceInMargins(Child(code), 0x114, &margins, nullptr);
            else
                FrameMeasureInMargins(Child(code), 0x114, &margins, &occupied, nullptr);
            if (code == FEAT_DETAIL_CHILD_MAP)
                FrameMarginsShrink(2, FRAME_MARGINS_TOP, &margins);
        }
        // One line of the frame's font is left blank between the place line and the names.
        FrameMarginsShrink(FrameGetFontHeight(m_frameId), FRAME_MARGINS_TOP, &margins);
        const float left = margins.x0, right = margins.x1;
        float x = left, lineTop = margins.y1, lineHeight = 0;
        for (uint32_t i = 0; i < m_names; ++i) {
            const FrameId name = Child(FEAT_DETAIL_CHILD_NAME + static_cast<int32_t>(i));
            ASSERTMSG(name, "currNameFrame");
            Coord2f size{};
            // A name is measured against the full line width, not against the rest of the current
            // line.
            FrameMeasure(&size, name, Coord2f{right - left, lineTop});
            // The bullet before name i carries number i - 1.
            const FrameId bullet = i ? Child(FEAT_DETAIL_CHILD_BULLET + static_cast<int32_t>(i) - 1) : 0;
            bool newLine = false;
            if (i) {
                ASSERTMSG(bullet, "currBulletFrame");
                newLine = x + BULLET + BULLET_GAP + size.x > right;
                // A bullet is hidden where a line breaks. It is shown again explicitly because a
                // layout at another width may put the same two names on one line.
                if (place)
                    FrameShow(bullet, !newLine);
                if (!newLine) {
                    // Centres the bullet on the line as high as it is so far. With lineTop 100 and
                    // lineHeight 19 its lower edge is at 100 - 13 = 87, so it covers 87 to 94
                    // within the line's 81 to 100.
                    if (place)
                        FrameSetRect(bullet, Coord2f{x + BULLET_GAP, lineTop - (lineHeight + BULLET) / 2},
                                     Coord2f{BULLET, BULLET});
                    x += BULLET + NAME_GAP;
                } else {
                    // y grows upwards, so the next line starts lower by the tallest name of the
                    // finished one, and the height count begins again.
                    lineTop -= lineHeight;
                    x = left;
                    lineHeight = 0;
                }
            }
            lineHeight = std::max(lineHeight, size.y);
            // The rectangle is given by its lower left corner. Subtracting the name's own height
            // lines up the tops of names of different height.
            if (place)
                FrameSetRect(name, Coord2f{x, lineTop - size.y}, size);
            x += size.x;
        }
        // lineTop is still the top of the last line, so that line's height is added. With top 200,
        // lineTop 150 and lineHeight 20 the text uses 70, and MIN_HEIGHT raises the answer to 96.
        // When placing, occupied stays zero, but OnLayout ignores the result.
        const float used = (top - lineTop) + lineHeight;
        return std::max({MIN_HEIGHT, used, occupied.y});
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Flow(layout.width, layout.height, true);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f map{}, line{};
        // The map name and place line are created together, so one test covers both.
        if (Child(FEAT_DETAIL_CHILD_MAP)) {
            FrameMeasure(&map, Child(FEAT_DETAIL_CHILD_MAP), Coord2f{measure.width, measure.height});
            FrameMeasure(&line, Child(FEAT_DETAIL_CHILD_PLACE), Coord2f{measure.width, measure.height});
        }
        // The names have no say in the width, as they wrap inside it. A map name of 150 and a
        // place line of 260 give 260 + 68 = 328, and Flow must be measured at that final width.
        const float width = std::max({MIN_WIDTH, map.x, line.x}) + EXTRA_WIDTH;
        *measure.size = Coord2f{width, Flow(width, measure.height, false)};
    }
};

}  // namespace

uintptr_t FeatDetailProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlTipProc; return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_medalImageList);
            // Cleared so that a tooltip created after a new class start loads the images again
            // instead of using a closed handle.
            s_medalImageList = nullptr;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CFeatDetail>(hdr, data, result);
}
