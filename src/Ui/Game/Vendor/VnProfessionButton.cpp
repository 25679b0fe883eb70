/*
 * Runs two kinds of filter button, by item type and by profession, through one message procedure.
 * Each public procedure passes FilterProc a constant record holding that kind's image lists, art,
 * empty value, and functions for the picture and the tip. Creation fills the shared image lists if
 * needed and gives the button the empty value. A later set message builds the tip, stores the
 * value and asks for a repaint; painting turns the value into a picture index. The lists belong to
 * the class, not to a button, so they stay until class shutdown.
 */
#include "Ui/Game/Vendor/VnProfessionButton.h"

#include <string>
#include <utility>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t ITEM_TYPES = 46;
constexpr uint32_t TEXT_WRAP_ONE = 54505, TEXT_WRAP_TWO = 54506, TEXT_ANY_WEAPON = 39906, TEXT_STAFF_ONE = 39659,
                   TEXT_STAFF_TWO = 39661;
constexpr uint32_t ART_CHECK = 152641;
constexpr uint32_t IMAGE_FORMAT = 0, IMAGE_TEXTURE_OP = 7, IMAGE_LAYER_FLAGS = 18;

// One class's art: the backgrounds (a 256 x 128 sheet of 32 x 32 cells) and the highlight.
struct FilterArt {
    // The count covers two pictures per index pair: the highest item type index is 22, so its
    // pushed picture is 23 and 24 are needed; professions end at 20 + 1, so 22.
    uint32_t backgrounds, backgroundCount, highlight;
};
constexpr FilterArt kItemTypeArt{152635, 24, 152636};
constexpr FilterArt kProfessionArt{152638, 22, 152639};

// A class's image lists.
struct FilterImages {
    HFrameImageList background, check, highlight;
};
FilterImages s_itemTypeImages, s_professionImages;

// All three lists must be empty on entry, since they are overwritten here. They are made and freed
// together, which lets FilterProc test the background alone to know about all of them.
void CreateImages(FilterImages* images, const FilterArt& art) {
    ASSERTMSG(!images->background, "!sm_backgroundImageList");
    ASSERTMSG(!images->check, "!sm_checkImageList");
    ASSERTMSG(!images->highlight, "!sm_highlightImageList");
    constexpr Coord2u cell{32, 32};
    images->background = FrameImageListCreateFromArt(IMAGE_FORMAT, IMAGE_TEXTURE_OP, IMAGE_LAYER_FLAGS, cell,
                                                     Coord2u{256, 128}, UiArtName(art.backgrounds), art.backgroundCount);
    images->check =
        FrameImageListCreateFromArt(IMAGE_FORMAT, IMAGE_TEXTURE_OP, IMAGE_LAYER_FLAGS, cell, cell, UiArtName(ART_CHECK), 1);
    images->highlight = FrameImageListCreateFromArt(IMAGE_FORMAT, IMAGE_TEXTURE_OP, IMAGE_LAYER_FLAGS, cell, cell,
                                                    UiArtName(art.highlight), 1);
}

// Clearing the record puts it back in the state CreateImages asserts, so a button created after a
// shutdown can build the lists again.
void FreeImages(FilterImages* images) {
    HandleCloseSafe(images->background);
    HandleCloseSafe(images->check);
    HandleCloseSafe(images->highlight);
    *images = {};
}

void SetTip(FrameId frame, const char16_t* coded) {
    // The size is in bytes and includes the terminating null: a coded text of 5 characters passes
    // (5 + 1) * 2 = 12.
    FrameSetTip(frame, 0, UiTipTextProc, const_cast<char16_t*>(coded), (StrLen(coded) + 1) * sizeof(char16_t));
}

// The tip of an item type: its names wrapped, one or two of them.
std::u16string ItemTypeTip(uint32_t itemType) {
    ASSERTMSG(itemType < ITEM_TYPES, "itemType < ITEM_TYPES");
    uint32_t first = TEXT_ID_NONE, second = TEXT_ID_NONE;
    // Types 40 and 12 have fixed texts here; the others ask for up to two names. Type 0 gets its
    // two names in the opposite order.
    if (itemType == 40) {
        first = TEXT_ANY_WEAPON;
    } else if (itemType == 12) {
        first = TEXT_STAFF_ONE;
        second = TEXT_STAFF_TWO;
    } else {
        first = GmGetItemTypeText(itemType, GM_ITEM_TYPE_FLAG_A);
        second = GmGetItemTypeText(itemType, GM_ITEM_TYPE_FLAG_B);
        if (itemType == 0)
            std::swap(first, second);
    }
    std::u16string parts[2];
    int count = 0;
    // A text id at or past TEXT_STR_COUNT counts as no name and is skipped. The names found are
    // packed from the front, so a lone second name lands in parts[0] and takes the one-name return
    // below. No name at all is an assertion failure.
    for (uint32_t text : {first, second})
        if (text < TEXT_STR_COUNT)
            parts[count++] = TextEncode(TEXT_WRAP_ONE, TEXT_PARAM_CODED1, TextEncodeId(text), TEXT_PARAM_END);
    ASSERTMSG(count, "codedTip");
    if (count == 1)
        return parts[0];
    return TextEncode(TEXT_WRAP_TWO, TEXT_PARAM_CODED1, parts[0].c_str(), TEXT_PARAM_CODED2, parts[1].c_str(),
                      TEXT_PARAM_END);
}

class CVnFilterButton : public CUiCtlInstance {
public:
    // Zero is a real item type and profession, so FilterProc replaces it with the class's empty
    // value during creation.
    uint32_t m_value = 0;
};

// What the two classes differ in.
struct FilterClass {
    // Points at the class's shared lists, which FilterProc fills and frees; the record itself is
    // constant.
    FilterImages* images;
    const FilterArt* art;
    uint32_t none;
    uint32_t (*imageIndex)(uint32_t value);
    std::u16string (*tip)(uint32_t value);
    // Used only as the assertion text when a get message comes without a result pointer.
    const char* valueName;
};

// Profession 11, the empty value, passes the range check because it has a picture index, so a
// button can be set back to it; painting then draws nothing.
std::u16string ProfessionTip(uint32_t profession) {
    VnProfessionImageIndex(profession);  // the range check
    return TextEncodeId(ConstCharGetProfessionName(profession));
}

const FilterClass kItemTypeClass{&s_itemTypeImages, &kItemTypeArt, VN_FILTER_NO_ITEM_TYPE, VnItemTypeImageIndex,
                                 ItemTypeTip, "itemType"};
const FilterClass kProfessionClass{&s_professionImages, &kProfessionArt, VN_FILTER_NO_PROFESSION,
                                   VnProfessionImageIndex, ProfessionTip, "profession"};

uintptr_t FilterProc(const FilterClass& cls, const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc; return 0;
        case FRAME_MSG_CLASS_SHUTDOWN: FreeImages(cls.images); return 0;
        case FRAME_MSG_CREATE: {
            if (!cls.images->background)
                CreateImages(cls.images, *cls.art);
            // The instance has to exist before its value can be written, so the create message
            // goes through first and its answer is kept for the return.
            const uintptr_t answer = UiCtlInstanceProc<CVnFilterButton>(hdr, data, result);
            UiCtlInstanceGet<CVnFilterButton>(hdr)->m_value = cls.none;
            return answer;
        }
        // Answered here, so these never reach UiCtlInstanceProc at the end.
        case FRAME_MSG_ADD_ELEMENT:
        case FRAME_MSG_GET_INSETS: return 0;
        // Only a repaint is added: the break lets the message go on to UiCtlInstanceProc. The
        // hover state decides whether the highlight is painted.
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_HOVER: FrameInvalidate(self); break;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{VN_FILTER_BUTTON_SIZE, VN_FILTER_BUTTON_SIZE};
            return 0;
        case VN_FILTER_MSG_GET_VALUE:
            ASSERTMSG(result, cls.valueName);
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CVnFilterButton>(hdr)->m_value;
            return 0;
        case VN_FILTER_MSG_SET_VALUE: {
            const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            // The tip comes before the store because building it also checks the value; a value it
            // rejects never replaces the current one.
            const std::u16string tip = cls.tip(value);
            UiCtlInstanceGet<CVnFilterButton>(hdr)->m_value = value;
            SetTip(self, tip.c_str());
            FrameInvalidate(self);
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            const uint32_t value = UiCtlInstanceGet<CVnFilterButton>(hdr)->m_value;
            // Content is added only for layer bit 0, and a button without a value stays blank.
            // This test also keeps item type 46 away from VnItemTypeImageIndex, where it would be
            // fatal.
            if ((paint.layerMask & 1) && value != cls.none) {
                uintptr_t pushed = 0, checked = 0;
                FrameSendMsg(self, CTL_BTN_MSG_GET_PUSHED, nullptr, &pushed);
                FrameSendMsg(self, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
                const FilterImages& images = *cls.images;
                // The pushed picture directly follows the normal one: item type 12 has index 20,
                // and 21 while pushed. The check mark and the highlight are added after the
                // background and independently of each other.
                FrameAddContentImage(self, paint.inner, images.background, cls.imageIndex(value) + (pushed ? 1 : 0), 0,
                                     nullptr);
                if (checked)
                    FrameAddContentImage(self, paint.inner, images.check, 0, 0, nullptr);
                if (FrameIsHovered(self))
                    FrameAddContentImage(self, paint.inner, images.highlight, 0, 0, nullptr);
            }
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CVnFilterButton>(hdr, data, result);
}

}  // namespace

// Results are even because each odd index is the pushed picture of the one before. A new type
// needs its own pair, and backgroundCount must grow with it.
uint32_t VnItemTypeImageIndex(uint32_t itemType) {
    switch (itemType) {
        case 0: return 0;
        case 27: return 2;
        case 2: return 4;
        case 15: return 6;
        case 5: return 8;
        case 26: return 10;
        case 32: return 12;
        case 35: return 14;
        case 36: return 16;
        case 40: return 18;
        case 12: return 20;
        case 22: return 22;
        default: FATAL("ITEM_TYPE_IMAGE_INDICES != itemTypeImageIndex");
    }
}

// The order follows the art sheet, not the profession number: 3 gives 10 and 4 gives 8.
// Professions 0 and 11 share 20, though FilterProc paints only 0, as 11 is the empty value there.
uint32_t VnProfessionImageIndex(uint32_t profession) {
    switch (profession) {
        case 0:
        case 11: return 20;
        case 1: return 0;
        case 2: return 2;
        case 3: return 10;
        case 4: return 8;
        case 5: return 4;
        case 6: return 6;
        case 7: return 12;
        case 8: return 14;
        case 9: return 18;
        case 10: return 16;
        default: FATAL("No valid case for switch variable 'm_profession'");
    }
}

uintptr_t VnItemTypeButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FilterProc(kItemTypeClass, hdr, data, result);
}

uintptr_t VnProfessionButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FilterProc(kProfessionClass, hdr, data, result);
}
