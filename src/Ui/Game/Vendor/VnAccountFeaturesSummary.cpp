/*
 * Builds and shows one sentence naming the unlock allowances the account still has, with the one
 * that would pay for the current selection marked. VnAccountSummaryText reads the counts, asks
 * VnUnlockKindFor which kind to mark and joins the pieces; the frame class hands the result to its
 * text child. The unlock type is the only state the class adds, so a new type or an account
 * feature broadcast makes Rebuild compose the whole text again from live counts.
 */
#include "Ui/Game/Vendor/VnAccountFeaturesSummary.h"

#include <vector>

#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiApi.h"

namespace {

constexpr uint32_t TEXT_NONE = 3, TEXT_WRAP = 8, TEXT_ENTRY = 1065, TEXT_SUMMARY = 1066, TEXT_PAIR = 1067,
                   TEXT_JOIN = 1068, TEXT_LAST_PAIR = 1069;
constexpr uint32_t TEXT_STYLES = 0x300;

// A kind's remaining count and its named entry; marked when it pays for the selection.
std::u16string Entry(uint32_t kind, bool marked) {
    ASSERTMSG(kind < VN_UNLOCK_KINDS, "accountUnlockType < ACCOUNT_UNLOCK_TYPES");
    uint32_t name = UiAccountFeatureGetName(kind);
    // A name id past the string table is replaced before encoding, so the entry still gets a valid
    // id.
    if (name >= TEXT_STR_COUNT)
        name = TEXT_NONE;
    std::u16string entry = TextEncode(TEXT_ENTRY, TEXT_PARAM_NUM1, UiAccountFeatureGetCount(kind), TEXT_PARAM_CODED1,
                                      TextEncodeId(name), TEXT_PARAM_END);
    if (!marked)
        return entry;
    // The entry is already coded, so the tags are coded as literal pieces and concatenated around
    // it: opening tag, entry, closing tag. Without the closing one the markup would run on into
    // the entries joined after it.
    std::u16string wrapped = TextEncode(TEXT_WRAP, TEXT_PARAM_LIT1, u"<c=@Quest>", TEXT_PARAM_END);
    wrapped = TextConcatCoded(wrapped.c_str(), entry.c_str());
    return TextConcat(wrapped.c_str(), TEXT_WRAP, TEXT_PARAM_LIT1, u"</c>", TEXT_PARAM_END);
}

std::u16string Join(uint32_t text, const std::u16string& first, const std::u16string& second) {
    return TextEncode(text, TEXT_PARAM_CODED1, first.c_str(), TEXT_PARAM_CODED2, second.c_str(), TEXT_PARAM_END);
}

bool Depleted() {
    for (uint32_t kind = 0; kind < VN_UNLOCK_KINDS; ++kind)
        if (UiAccountFeatureGetCount(kind))
            return false;
    return true;
}

class CVnAccountFeaturesSummary : public CUiCtlInstance {
public:
    uint32_t m_unlockType = VN_UNLOCK_TYPE_NONE;

    FrameId Text() const { return FrameGetChild(m_frameId, VN_ACCOUNT_SUMMARY_CHILD_TEXT); }

    void OnCreate(void*) override {
        ASSERTMSG(FrameTestStyles(m_frameId, VN_ACCOUNT_SUMMARY_STYLE_UNLOCKS),
                  "FrameTestStyles(m_frameId, ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_ALL)");
        const FrameId text =
            FrameCreate(m_frameId, TEXT_STYLES, VN_ACCOUNT_SUMMARY_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
        Rebuild();
        FrameRegisterBroadcast(m_frameId, UI_MSG_ACCOUNT_FEATURE);
    }

    void Rebuild() {
        ASSERTMSG(FrameTestStyles(m_frameId, VN_ACCOUNT_SUMMARY_STYLE_UNLOCKS),
                  "FrameTestStyles(m_frameId, ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_UNLOCKS)");
        CtlTextMlSetCodedText(Text(), VnAccountSummaryText(m_unlockType));
        // The new sentence may need a different number of lines, and OnMeasure takes the height
        // from the text, so the layout has to be redone.
        FrameUpdateLayout(m_frameId);
    }

    void SetUnlockType(uint32_t unlockType) {
        if (unlockType == m_unlockType)
            return;
        m_unlockType = unlockType;
        Rebuild();
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameSetRect(Text(), Coord2f{0, 0}, Coord2f{layout.width, layout.height});
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // The width offered is taken whole; only the height comes from the text as it wraps in
        // that width.
        FrameRect room{0, 0, measure.width, measure.height};
        Coord2f occupied{};
        FrameMeasureInMargins(Text(), FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &room,
                              &occupied, nullptr);
        *measure.size = Coord2f{measure.width, occupied.y};
    }
};

}  // namespace

uint32_t VnUnlockKindFor(uint32_t unlockType) {
    switch (unlockType) {
        // Kind 1 is the fallback for both component types and is returned even when its own count
        // is 0. With counts 0, 0 for kinds 0 and 1 the answer is still 1; the summary then marks
        // nothing, because it leaves out kinds with none left.
        case VN_UNLOCK_TYPE_COMPONENT: return UiAccountFeatureGetCount(0) ? 0 : 1;
        case VN_UNLOCK_TYPE_COMPONENT_OTHER: return UiAccountFeatureGetCount(2) ? 2 : 1;
        case VN_UNLOCK_TYPE_SKILL: return 3;
        case VN_UNLOCK_TYPE_ELITE_SKILL: return 4;
        default: return VN_UNLOCK_KINDS;
    }
}

const char16_t* VnAccountSummaryText(uint32_t unlockType) {
    const uint32_t marked = VnUnlockKindFor(unlockType);
    std::vector<std::u16string> entries;
    // The test comes before the decrement, so the unsigned counter runs 4, 3, 2, 1, 0 and stops
    // without wrapping into the body.
    for (uint32_t kind = VN_UNLOCK_KINDS; kind-- > 0;)
        if (UiAccountFeatureGetCount(kind))
            entries.push_back(Entry(kind, kind == marked));
    std::u16string body;
    if (entries.empty()) {
        body = TextEncodeId(TEXT_NONE);
    } else if (entries.size() == 1) {
        body = entries[0];
    } else if (entries.size() == 2) {
        body = Join(TEXT_PAIR, entries[0], entries[1]);
    } else {
        // The last two join first; each earlier entry goes in front of the rest, so the
        // sentence reads in collection order.
        body = Join(TEXT_LAST_PAIR, entries[entries.size() - 2], entries.back());
        // With entries A, B, C, D the body starts as the last pair of C and D; i then runs 1, 0
        // and puts B, then A, in front.
        for (size_t i = entries.size() - 2; i-- > 0;)
            body = Join(TEXT_JOIN, entries[i], body);
    }
    return TextEncode(TEXT_SUMMARY, TEXT_PARAM_CODED1, body.c_str(), TEXT_PARAM_END);
}

uintptr_t VnAccountFeaturesSummaryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_ACCOUNT_SUMMARY_MSG_DEPLETED:
            ASSERTMSG(result, "featuresAreDepleted");
            *static_cast<uintptr_t*>(result) = Depleted() ? 1 : 0;
            return 0;
        case VN_ACCOUNT_SUMMARY_MSG_SET_UNLOCK:
            // The type travels as the pointer's value and is not an address. A value outside the
            // known types marks no entry.
            UiCtlInstanceGet<CVnAccountFeaturesSummary>(hdr)->SetUnlockType(
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case UI_MSG_ACCOUNT_FEATURE: UiCtlInstanceGet<CVnAccountFeaturesSummary>(hdr)->Rebuild(); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnAccountFeaturesSummary>(hdr, data, result);
}
