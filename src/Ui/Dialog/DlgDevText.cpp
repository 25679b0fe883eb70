/*
 * Fills a scrolling list with text samples when the dialog is created and then only answers layout
 * questions. OnCreate makes a view, asks it for its list page and adds two items per style, a
 * sample and a description, followed by one item per named colour. The wording comes from
 * DlgDevTextDescribe and DlgDevTextColourMarkup, which touch no frame and can be called without
 * the dialog. Measuring is passed on to the view, so the dialog takes its size from the list's
 * container.
 */
#include "Ui/Dialog/DlgDevText.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"

namespace {

constexpr uint32_t CLASS_FLAGS = 0x20, DIALOG_FLAGS = 89, VIEW_STYLES = 0x20380;
constexpr uint32_t TEXT_SAMPLE = 41, TEXT_LITERAL = 8, COLOUR_STYLE = 9;
constexpr uint32_t DESCRIPTION_COLOUR = 0xFFC7F0FE;
constexpr int32_t CHILD_VIEW = 0;

// Indexed by style number; the order is what ties a name to its style. DlgDevTextDescribe prints a
// question mark for a style past the end.
constexpr const char* kStyleNames[] = {"BODY",      "BODY_EMPHASIS", "BODY_DEEMPHASIS", "CONTROL",
                                       "CONTROL_DISABLED", "CONTROL_HIGHLIGHT", "TITLEBAR", "HEADER_1",
                                       "HEADER_2",  "BANNER_SUB",    "BANNER",          "CINECAPTION"};
// Indexed by the style's font number, which is a separate numbering from the styles: index 2 is
// TITLEBAR here but BODY_DEEMPHASIS among the styles.
constexpr const char* kFontNames[] = {"BODY",     "BODY_EMPHASIS", "TITLEBAR", "HEADER_1",
                                      "HEADER_2", "CINECAPTION",   "BANNER_SUB", "BANNER"};
// Entry n names bit n of a style's flags, so 0x10 is Shadow.
constexpr const char* kEffectNames[] = {"Bold",   "Hotkey",         "Inverse",     "Outline",  "Shadow",
                                        "Shadow Inverse", "Shadow Soft", "Strikeout", "Underline"};
// The array length is fixed by DLG_DEV_TEXT_COLOURS. A shorter list would still compile but leave
// null entries, from which DlgDevTextColourMarkup would build a string.
constexpr const char16_t* kColours[DLG_DEV_TEXT_COLOURS] = {
    u"@CinName",   u"@ItemCommon", u"@ItemEnhance", u"@ItemUncommon", u"@ItemRare",
    u"@ItemUnique", u"@ItemDull",  u"@ItemBasic",   u"@ItemBonus",    u"@ItemAssign",
    u"@ItemCustom", u"@ItemRestrict", u"@Label",    u"@Quest",        u"@Warning"};

// Declared apart from its definition to carry the attribute that lets the compiler check the
// arguments against the format.
void Append(std::u16string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::u16string* out, const char* format, ...) {
    // One call adds at most 255 characters; anything longer is cut, so long texts are built from
    // several calls.
    char narrow[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(narrow, sizeof narrow, format, args);
    va_end(args);
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9 becomes
    // 0x00E9 and not 0xFFE9.
    for (const char* c = narrow; *c; ++c)
        out->push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
}

const char* NameOf(const char* const* names, size_t count, uint32_t index) {
    return index < count ? names[index] : "?";
}

// Adds the pair of items for one style: the sample at code 2 x index and its description right
// after, so style 3 has items 6 and 7.
void AddStyle(FrameId list, uint32_t index) {
    const ConstTxtStyle* style = ConstTxtStyleGet(index);
    const FrameId sample = CtlFrameListAddItem(list, 0, static_cast<int32_t>(2 * index), CtlTextProc,
                                               const_cast<char16_t*>(TextEncodeId(TEXT_SAMPLE)));
    // The font style is passed as a number inside the pointer, while the colour message below
    // takes the address of its value.
    FrameSendMsg(sample, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{index}), nullptr);
    const FrameId description =
        CtlFrameListAddItem(list, 0, static_cast<int32_t>(2 * index + 1), CtlTextProc, nullptr);
    const uint32_t colour = DESCRIPTION_COLOUR;
    FrameSendMsg(description, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&colour), nullptr);
    CtlTextSetText(description, DlgDevTextDescribe(index, *style, FrameGetStyleFontHeight(index)).c_str());
}

// Adds a mark-up text item whose sample text is the colour's own name. These codes start after the
// last style description, so the two kinds of item never share one.
void AddColour(FrameId list, uint32_t colour) {
    const std::u16string markup = DlgDevTextColourMarkup(colour);
    const FrameId item =
        CtlFrameListAddItem(list, 0, DLG_DEV_TEXT_COLOUR_FIRST + static_cast<int32_t>(colour), CtlTextMlProc, nullptr);
    FrameSendMsg(item, CTL_TEXTML_MSG_SET_TEXT_FLAGS, reinterpret_cast<void*>(uintptr_t{COLOUR_STYLE}), nullptr);
    FrameSendMsg(item, CTL_TEXTML_MSG_SET_CODED_TEXT,
                 const_cast<char16_t*>(TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, markup.c_str(), TEXT_PARAM_END)),
                 nullptr);
}

void OnCreate(FrameId dialog) {
    FrameSetTitle(dialog, TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, u"DlgDevText", TEXT_PARAM_END));
    static const CtlViewPageDesc kPage{0, CtlFrameListProc, nullptr};
    const FrameId view =
        FrameCreate(dialog, VIEW_STYLES, CHILD_VIEW, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&kPage), nullptr);
    uintptr_t list = 0;
    // The view made the list from the page descriptor; its frame comes back through the result
    // pointer, and 0 would leave nothing to add items to.
    FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, nullptr, &list);
    ASSERTMSG(list, "list");
    for (uint32_t i = 0; i < CONST_TEXT_STYLES; ++i)
        AddStyle(static_cast<FrameId>(list), i);
    for (uint32_t c = 0; c < DLG_DEV_TEXT_COLOURS; ++c)
        AddColour(static_cast<FrameId>(list), c);
    FrameAddClass(dialog, UiCtlDlgProc, DIALOG_FLAGS);
}

}  // namespace

// Builds the text line by line. Style and font numbers are printed beside their names, so an entry
// the name tables lack can still be identified.
std::u16string DlgDevTextDescribe(uint32_t index, const ConstTxtStyle& style, float height) {
    std::u16string out;
    Append(&out, "    * Style: %s (%d)\n    * Font: %s (%d)\n", NameOf(kStyleNames, std::size(kStyleNames), index),
           static_cast<int>(index), NameOf(kFontNames, std::size(kFontNames), style.font), static_cast<int>(style.font));
    Append(&out, "    * Effects: %#x", style.flags);
    // Names each set bit and clears it from left; whatever remains has no name. Flags 0x11 give
    // "0x11 (Bold, Shadow)", 0x201 gives "0x201 (Bold, ?)" and 0x200 alone gives "0x200 (?)".
    // Without flags the number stands alone with no brackets.
    if (style.flags) {
        out += u" (";
        uint32_t left = style.flags;
        bool first = true;
        for (uint32_t bit = 0; bit < std::size(kEffectNames) && left; ++bit) {
            if (!(left & (1u << bit)))
                continue;
            left &= ~(1u << bit);
            if (!first)
                out += u", ";
            first = false;
            Append(&out, "%s", kEffectNames[bit]);
        }
        out += left ? (first ? u"?)" : u", ?)") : u")";
    }
    out += u"\n";
    Append(&out, "    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", style.red, style.green, style.blue, style.red, style.green,
           style.blue);
    Append(&out, "    * Height: %.1f\n\n", static_cast<double>(height));
    return out;
}

// Wraps the name in its own colour tag, for example <c=@Quest>@Quest</c>.
std::u16string DlgDevTextColourMarkup(uint32_t colour) {
    ASSERTMSG(colour < DLG_DEV_TEXT_COLOURS, "colour < DLG_DEV_TEXT_COLOURS");
    const std::u16string name = kColours[colour];
    return u"<c=" + name + u">" + name + u"</c>";
}

uintptr_t DlgDevTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseFlags = CLASS_FLAGS; break;
        case FRAME_MSG_CREATE: OnCreate(hdr->frameId); break;
        case FRAME_MSG_MEASURE:
            if (const auto* measure = static_cast<const FrameMeasureMsg*>(data); measure && measure->size) {
                if (const FrameId view = FrameGetChild(hdr->frameId, CHILD_VIEW)) {
                    // The inner message has the same limits and points to the caller's size, so
                    // the view writes its answer straight there. Returning at once keeps the base
                    // class from measuring as well; it does so only if there is no view or no size
                    // to fill.
                    FrameMeasureMsg inner{measure->width, measure->height, measure->size};
                    FrameSendMsg(view, FRAME_MSG_MEASURE, &inner, nullptr);
                    return 0;
                }
            }
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
