// The attribute tooltip: see GmTipCharAttrib.h.
#include "Ui/Game/GmTipCharAttrib.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"

#include <algorithm>

namespace {

constexpr uint32_t TEXT_STYLES = 0x280;
constexpr float MAX_WIDTH = 400;
constexpr uint32_t TEXT_RANK = 707, TEXT_RANK_CHANGED = 708, TEXT_LOWER = 709, TEXT_LOWER_NOT_HERE = 710,
                   TEXT_RAISE = 711, TEXT_RAISE_SHORT = 712, TEXT_LINE_BREAK = 2;

// Keeps what is needed to build the text again when a broadcast arrives; the styles are not kept
// but taken from the message header each time.
struct TipRecord {
    FrameId frameId;
    uint32_t agent, attribute;
};

TipRecord* Get(const FrameMsgHdr* hdr) {
    return static_cast<TipRecord*>(*hdr->param);
}

// Puts a blank line between sections. A buffer with a count of 1 or less is taken as empty, so the
// first section starts without one.
void Separate(CTextWords* text) {
    if (text->Count() > 1) {
        TextAppendIdInto(text, TEXT_LINE_BREAK);
        TextAppendIdInto(text, TEXT_LINE_BREAK);
    }
}

// Child 0 is the text control made on creation, so this may run only once that child exists.
void Rebuild(const TipRecord& tip, uint32_t styles) {
    CtlTextMlSetCodedText(FrameGetChild(tip.frameId, 0), GmTipCharAttribText(styles, tip.agent, tip.attribute));
}

}  // namespace

// With none of the three style bits the result is the name and description, and the agent is not
// used. Otherwise the rank, lower and raise sections follow in that order, each present only if
// its bit is set. The result points into the scratch buffer, so it must be used before that buffer
// is filled again.
const char16_t* GmTipCharAttribText(uint32_t styles, uint32_t agent, uint32_t attribute) {
    const uint32_t name = ConstAttribGetName(attribute);
    CTextWords* text = TextGetScratchBuffer();
    if (!(styles & (TIP_CHAR_ATTRIB_STYLE_RANK | TIP_CHAR_ATTRIB_STYLE_LOWER | TIP_CHAR_ATTRIB_STYLE_RAISE))) {
        TextAppendIdInto(text, name);
        TextAppendIdInto(text, TEXT_LINE_BREAK);
        return TextAppendIdInto(text, ConstAttribGetDescription(attribute));
    }
    const CharAttribRecord& r = *ChCliAttribGetRecord(agent, attribute);
    // Negative values become 0 before the cast, as -1 would otherwise turn into 4294967295.
    const uint32_t base = static_cast<uint32_t>(std::max(r.baseValue, 0));
    const uint32_t effective = static_cast<uint32_t>(std::max(r.value, 0));
    const char16_t* coded = TextEncodeId(name);
    if (styles & TIP_CHAR_ATTRIB_STYLE_RANK)
        TextAppendInto(text, effective != base ? TEXT_RANK_CHANGED : TEXT_RANK, TEXT_PARAM_NUM1, base, TEXT_PARAM_NUM2,
                       effective, TEXT_PARAM_CODED1, coded, TEXT_PARAM_END);
    if (styles & TIP_CHAR_ATTRIB_STYLE_LOWER) {
        Separate(text);
        TextAppendInto(text, TEXT_LOWER, TEXT_PARAM_NUM1, r.refund, TEXT_PARAM_NUM2, base, TEXT_PARAM_NUM3, base - 1,
                       TEXT_PARAM_CODED1, coded, TEXT_PARAM_END);
        if (MissionCliGetMap() != MISSION_MAP_OUTPOST && !MissionCliIsMapLoaded())
            TextAppendIdInto(text, TEXT_LOWER_NOT_HERE);
    }
    if (styles & TIP_CHAR_ATTRIB_STYLE_RAISE) {
        Separate(text);
        // The last number is the rank after raising: base 9 shows 10.
        TextAppendInto(text, TEXT_RAISE, TEXT_PARAM_NUM1, r.raiseCost, TEXT_PARAM_NUM2, base, TEXT_PARAM_NUM3, base + 1,
                       TEXT_PARAM_CODED1, coded, TEXT_PARAM_END);
        const int32_t points = ChCliAttribGetPoints(agent);
        // Having exactly the cost is enough. With a cost of 7 and 5 points the extra line reports
        // 2 missing.
        if (points < r.raiseCost)
            TextAppendInto(text, TEXT_RAISE_SHORT, TEXT_PARAM_CODED1, coded, TEXT_PARAM_NUM1, r.raiseCost - points,
                           TEXT_PARAM_END);
    }
    return text->Ptr();
}

uintptr_t GmTipCharAttribProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlTipProc); return 0;
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            const auto* param = *static_cast<const GmTipCharAttribParam* const*>(data);
            ASSERTMSG(param, "data.createParam");
            ASSERTMSG(param->attribute < CHAR_ATTRIBS, "m_attrib < (unsigned)CHAR_ATTRIBS");
            // The values are copied out of the parameter, which therefore need not outlive the
            // creation message.
            auto* tip = new TipRecord{hdr->frameId, param->agent, param->attribute};
            *hdr->param = tip;
            const FrameId text = FrameCreate(hdr->frameId, TEXT_STYLES, 0, CtlTextMlProc, nullptr, nullptr);
            // Clears every mouse flag of the text child.
            FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
            Rebuild(*tip, hdr->styles);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_ATTRIB_POINTS);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_ATTRIB_CHANGED);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            // The tip is as large as its text, wrapped at 400 at most: an offered width of 600 is
            // cut to 400, while 250 stays 250.
            FrameMeasure(msg.size, FrameGetChild(hdr->frameId, 0), Coord2f{std::min(MAX_WIDTH, msg.width), msg.height});
            return 0;
        }
        case UI_MSG_ATTRIB_POINTS:
            // The agent's points decide whether the shortfall line appears, so a change rebuilds
            // the text even if the attribute itself stayed the same.
            if (const TipRecord* tip = Get(hdr); tip && static_cast<const CharUiAttribPoints*>(data)->agent == tip->agent)
                Rebuild(*tip, hdr->styles);
            return 0;
        case UI_MSG_ATTRIB_CHANGED: {
            const auto& changed = *static_cast<const CharUiAttribChanged*>(data);
            // Other agents' changes and other attributes are ignored, as they do not alter this
            // text.
            if (const TipRecord* tip = Get(hdr);
                tip && changed.agent == tip->agent && changed.record->attribute == tip->attribute)
                Rebuild(*tip, hdr->styles);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // The cleared param is what the null checks in the broadcast cases look for; the base
            // still gets the message to clean up its own part.
            delete Get(hdr);
            *hdr->param = nullptr;
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
