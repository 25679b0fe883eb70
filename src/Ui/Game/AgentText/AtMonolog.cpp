/*
 * Draws an agent's speech as a bubble and fades it out after a while. A hidden text child decodes
 * the coded text and notifies the frame; OnTextReady then copies the result, cleans it and shows
 * the bubble, so until then there is no text to measure or paint. The uncleaned copy stays beside
 * the shown one because a change of the chat filter level has to start again from it. Painting
 * builds the bubble's mesh anew, with the tail placed from the anchor.
 */
#include "Ui/Game/AgentText/AtMonolog.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Mission/Chat/CtFilter.h"
#include "Pref/PrApi.h"
#include "Ui/Game/AgentText/AtAvoid.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmChat.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t TEXT_STYLES = 0x100001;  // hidden: the bubble draws the text itself
constexpr uint32_t TIMER_SHOWN = 0;
constexpr float FADE_SECONDS = 1.0f;
constexpr uint32_t FADE_DESTROY = 1;
constexpr float MAX_WIDTH = 256;
// The borders match the cuts in OnPaint: 10 units on the y0 side, where the tail is, and 4 on the
// others.
constexpr float INSETS[4] = {4, 10, 4, 4};
constexpr uint32_t ART_BUBBLE = 144538, TEXTURE_FLAGS = 0x30, TEXTURE_OP = 7, LAYER_FLAGS = 0x192;
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0, VERTEX_FORMAT = 0x101;
constexpr uint32_t LAYER_BUBBLE = 0, LAYER_TEXT = 6;
constexpr float TAIL_RESERVE = 12;  // the tail and the right corner's margin

class CAtMonolog : public CAtAvoid {
public:
    using CAtAvoid::CAtAvoid;

    void OnCreate(const CharUiAgentText& create);
    void OnTextReady();
    void OnPaint(const FramePaintMsg& paint);

    std::u16string m_text;
    std::u16string m_unfiltered;
    bool m_haveUnfiltered = false;
};

void CAtMonolog::OnCreate(const CharUiAgentText& create) {
    m_agent = create.agent;
    if (create.cut)
        m_flags |= AT_FLAG_CUT;
    // Milliseconds become seconds: 2500 runs for 2.5. AT_FLAG_CLASS records here that the timer is
    // already set, so OnTextReady leaves it alone; with a duration of 0 the timer starts only once
    // the text is known.
    if (create.duration) {
        FrameSetTimer(m_frame, TIMER_SHOWN, static_cast<float>(create.duration) / 1000);
        m_flags |= AT_FLAG_CLASS;
    }
    const FrameId text = FrameCreate(m_frame, TEXT_STYLES, AT_MONOLOG_CHILD_TEXT, CtlTextProc,
                                     const_cast<char16_t*>(create.text), nullptr);
    uint32_t white = 0xFFFFFFFF;
    FrameSendMsg(text, CTL_TEXT_MSG_SET_MODEL_COLOR, &white, nullptr);
    FrameRegisterBroadcast(m_frame, UI_MSG_CHAT_FILTER_LEVEL_CHANGED);
    FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFF);
    m_flags |= AT_FLAG_ANCHOR_HEAD;
}

void CAtMonolog::OnTextReady() {
    TArray<char16_t> decoded;
    CtlTextGetDecodedText(FrameGetChild(m_frame, AT_MONOLOG_CHILD_TEXT), &decoded);
    m_text = decoded.Count() ? std::u16string(decoded.Ptr()) : std::u16string();
    // Copied before cleaning, which loses link codes, tags and filtered words for good.
    m_unfiltered = m_text;
    m_haveUnfiltered = true;
    AtMonologClean(&m_text, PrefGetChatFilterLevel(), m_flags & AT_FLAG_CUT);
    if (!(m_flags & AT_FLAG_CLASS))
        FrameSetTimer(m_frame, TIMER_SHOWN, GmGetTextReadTime(m_text.c_str()));
    Show();
    FrameInvalidate(m_frame);
}

struct Vertex {
    float x, y, z, u, v;
};

void CAtMonolog::OnPaint(const FramePaintMsg& paint) {
    if (!(paint.layerMask & (1u << LAYER_BUBBLE)) && !(paint.layerMask & (1u << LAYER_TEXT)))
        return;
    // The bubble covers the whole frame, the text its inner rectangle.
    const FrameRect& r = paint.outer;
    if (paint.layerMask & (1u << LAYER_BUBBLE)) {
        const float tail = AtMonologTailLeft(m_anchor.x, m_pos.x, m_rect.x1 - m_rect.x0, r.x1 - r.x0);
        // Column edges: corner, stretch, tail, stretch, corner. A bubble from 0 to 100 with its
        // tail at 46 gives 0, 4, 46, 54, 96, 100. The stretches take up changes in width, so the
        // corners and the tail keep their shape.
        const float xs[6] = {r.x0, r.x0 + 4, r.x0 + tail, r.x0 + tail + AT_MONOLOG_TAIL_WIDTH, r.x1 - 4, r.x1};
        constexpr float us[6] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
        const float ys[4] = {r.y1, r.y1 - 4, r.y0 + 10, r.y0};
        constexpr float vs[4] = {0, 0.0625f, 0.84375f, 1};
        Vertex vertices[24];
        for (int c = 0; c < 6; ++c)
            for (int row = 0; row < 4; ++row)
                vertices[4 * c + row] = Vertex{xs[c], ys[row], 0, us[c], vs[row]};
        uint16_t indices[90];
        int n = 0;
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 5; ++c) {
                // Vertices are stored column by column, so adding 4 moves to the next column and
                // adding 1 to the next row. Column 1, row 2 starts at 6 and gives the triangles 6,
                // 10, 11 and 6, 11, 7.
                const auto v = static_cast<uint16_t>(4 * c + row);
                for (uint16_t i : {v, uint16_t(v + 4), uint16_t(v + 5), v, uint16_t(v + 5), uint16_t(v + 1)})
                    indices[n++] = i;
            }
        HGrTexture texture = GrTextureCreateFromFile(UiArtName(ART_BUBBLE), TEXTURE_FLAGS);
        if (texture) {
            HGrMaterial material =
                GrMaterialCreate(1, &texture, &TEXTURE_OP, &LAYER_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
            HGrGeoset geoset = GrGeosetCreate(24, VERTEX_FORMAT, vertices, 90, indices, 0);
            HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
            // The frame's opacity goes into the model's colour, so the bubble fades with the
            // frame: 0.5 becomes alpha 127 and the colour 0x7FFFFFFF.
            const auto alpha = static_cast<uint32_t>(std::floor(FrameGetOpacity(m_frame) * 255));
            GrModelSetColor(model, (alpha << 24) | 0xFFFFFF);
            // The vertices already hold the frame's coordinates, so the model gets an identity
            // world transform, and the pop puts the earlier one back.
            GrTransPush(GR_TRANSFORM_WORLD);
            GrTransIdentity(GR_TRANSFORM_WORLD);
            GrModelSetWorldTransform(model, 0);
            GrTransPop(GR_TRANSFORM_WORLD, 1);
            FrameAddContentModels(m_frame, 1, &model, LAYER_BUBBLE);
            HandleClose(model);
            HandleClose(geoset);
            HandleClose(material);
            HandleClose(texture);
        }
    }
    if ((paint.layerMask & (1u << LAYER_TEXT)) && !m_text.empty())
        FrameAddContentText(m_frame, m_text.c_str(), static_cast<uint32_t>(m_text.size()),
                            FrameRect{0, 0, paint.width, paint.height}, 0, FrameGetTextStyle(m_frame), 0, 0, nullptr,
                            nullptr, LAYER_TEXT);
}

CAtMonolog* Get(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CAtMonolog*>(static_cast<CAtBase*>(*hdr->param)) : nullptr;
}

}  // namespace

// Works in a fixed order: links, tags, filter, cut. The filter thus sees the text without codes,
// and the cut counts the characters that are left. The tag search starts over after each removal,
// so a tag formed when two remainders join goes too.
void AtMonologClean(std::u16string* text, uint32_t filterLevel, bool cut) {
    const size_t before = text->size();
    // "[name;code]" keeps "[name]".
    std::u16string out;
    size_t at = 0;
    for (;;) {
        const size_t open = text->find(u'[', at);
        if (open == std::u16string::npos)
            break;
        // A missing separator or bracket, an empty name or an empty code ends the scan, and the
        // rest is copied unchanged.
        const size_t semi = text->find(u';', open + 1);
        if (semi == std::u16string::npos || semi == open + 1)
            break;
        const size_t close = text->find(u']', semi + 1);
        if (close == std::u16string::npos || close == semi + 1)
            break;
        // Copies up to the semicolon and goes on at the closing bracket, which the next copy
        // includes: "[Axe;12] hi" gives "[Axe" and then "] hi".
        out.append(*text, at, semi - at);
        at = close;
    }
    out.append(*text, at, std::u16string::npos);
    // Paragraph tags go without a trace.
    for (size_t p; (p = out.find(u"<p>")) != std::u16string::npos;)
        out.erase(p, 3);
    if (!out.empty()) {
        // The filter works in the string's own buffer and may end the text earlier, so the size is
        // set again from the terminator.
        CtFilterText(out.data(), filterLevel);
        out.resize(std::char_traits<char16_t>::length(out.c_str()));
    }
    // 31 characters stay whole; 32 become 28 plus three dots, 31 again, so the cut cannot break
    // the assertion below.
    if (cut && out.size() > AT_MONOLOG_CUT_LENGTH)
        out = out.substr(0, AT_MONOLOG_CUT_KEEP) + u"...";
    ASSERTMSG(before >= out.size(), "text->Count() >= newText.Count()");
    *text = std::move(out);
}

// The left edge is the anchor less half the tail's width, held between the corners. With the
// anchor at 150, the bubble at 100 and both widths 100, the tail spans 46 to 54, around 50. An
// anchor at 300 counts as 100 and the tail stops at 88, ending at 96 where the right corner
// begins. In a bubble too narrow for both limits the left margin wins.
float AtMonologTailLeft(float anchorX, float placeLeft, float rectWidth, float paintWidth) {
    const float tx = std::max(std::min(anchorX - placeLeft, rectWidth), 0.0f);
    return std::max(AT_MONOLOG_TAIL_MARGIN, std::min(tx - AT_MONOLOG_TAIL_MARGIN, paintWidth - TAIL_RESERVE));
}

uintptr_t AtMonologProc(const FrameMsgHdr* hdr, void* data, void* result) {
    CAtMonolog* bubble = Get(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* create = *static_cast<const CharUiAgentText* const*>(data);
            ASSERTMSG(create, "msg.createParam");
            ASSERTMSG(!bubble, "!*hdr.param");
            auto* created = new CAtMonolog(hdr->frameId);
            *hdr->param = static_cast<CAtBase*>(created);
            created->OnCreate(*create);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<CAtBase*>(bubble);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_PAINT:
            if (bubble)
                bubble->OnPaint(*static_cast<const FramePaintMsg*>(data));
            return 0;
        case FRAME_MSG_GET_INSETS:
            std::copy(INSETS, INSETS + 4, static_cast<float*>(result));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (bubble && notify.childCode == AT_MONOLOG_CHILD_TEXT && notify.notifyId == CTL_TEXT_NOTIFY_DECODED)
                bubble->OnTextReady();
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            Coord2f size{0, 0};
            if (bubble && !bubble->m_text.empty())
                size = FrameMeasureText(hdr->frameId, bubble->m_text.c_str(),
                                        static_cast<uint32_t>(bubble->m_text.size()),
                                        FrameRect{0, 0, std::min(measure.width, MAX_WIDTH), measure.height}, 0,
                                        FrameGetTextStyle(hdr->frameId), 0, nullptr);
            *measure.size = Coord2f{size.x + 2, size.y + 2};
            return 0;
        }
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_SHOWN)
                FrameFadeOpacity(hdr->frameId, 1, 0, FADE_SECONDS, FADE_DESTROY);
            return 0;
        // The new level travels in the data pointer itself. Cleaning starts from the unfiltered
        // text, so words hidden at the old level can come back. The running timer is not set
        // again.
        case UI_MSG_CHAT_FILTER_LEVEL_CHANGED:
            if (bubble && !bubble->m_text.empty() && bubble->m_haveUnfiltered) {
                bubble->m_text = bubble->m_unfiltered;
                AtMonologClean(&bubble->m_text, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)),
                               bubble->m_flags & AT_FLAG_CUT);
                FrameInvalidate(hdr->frameId);
            }
            return 0;
        default: return AtBaseProc(hdr, data, result);
    }
}

bool AtMonologGetText(FrameId frame, std::u16string* shown, std::u16string* unfiltered) {
    // The cast rejects frames that hold another kind of object; on false both strings are left as
    // they were.
    auto* bubble = dynamic_cast<CAtMonolog*>(AtBaseGet(frame));
    if (!bubble)
        return false;
    *shown = bubble->m_text;
    *unfiltered = bubble->m_unfiltered;
    return true;
}
