/*
 * Floats a coded text over an agent as a single text model. Creation copies the record into the
 * floater and asks the frame to decode the text; the result comes back as a message, whose handler
 * measures the text, builds its model and only then calls Start. Until that message brings at
 * least one character there is no model. The frame procedure handles creation, destruction and
 * decoding itself and passes the other messages to AtModelFloatProc.
 */
#include "Ui/Game/AgentText/AtModelText.h"

#include <string>
#include <vector>

#include "AgentView/AvView.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Game/AgentText/AtModelFloat.h"

namespace {

constexpr uint32_t SPLINE_TEXT = 2;
constexpr float GLYPH_ROOM = 32;

class CAtModelText : public CAtModelFloat {
public:
    using CAtModelFloat::CAtModelFloat;

    void OnCreate(const void* createParam) override {
        const auto* create = static_cast<const IAgentView::AvUiFloatEffect*>(createParam);
        ASSERTMSG(create, "msg.createParam");
        m_agent = create->agentId;
        m_textColour = create->colour;
        m_source = create->sourceAgent;
        FrameSetTextStyle(m_frame, create->style);
        m_kind = static_cast<int32_t>(create->kind);
        m_value = 0;
        m_spline = SPLINE_TEXT;
        m_time = 0;
        const auto* coded = static_cast<const char16_t*>(create->text);
        m_text.assign(coded ? coded : u"");
        m_text.push_back(0);
        m_mark = -1;
        FrameDecodeText(m_frame, m_text.c_str(), 0);
    }

    void OnTextDecoded(const FrameTextDecodedMsg& decoded) {
        if (decoded.text) {
            // Index of the decoded text, behind the coded one and its terminator: a coded text of
            // 4 characters gives 5.
            m_mark = static_cast<int32_t>(m_text.size());
            m_text.append(decoded.text);
            m_text.push_back(0);
        } else if (m_mark >= 0) {
            m_text.resize(static_cast<size_t>(m_mark));
            m_mark = -1;
        }
        // Once there is a model it stays: a later decoding changes m_text but neither rebuilds the
        // model nor calls Start again.
        if (m_mark < 0 || m_model)
            return;
        const char16_t* text = m_text.c_str() + m_mark;
        const auto n = static_cast<uint32_t>(std::char_traits<char16_t>::length(text));
        if (!n)
            return;
        // Room for measuring, 32 units a character and 32 high: 5 characters get 160 by 32.
        const FrameRect room{0, 0, n * GLYPH_ROOM, GLYPH_ROOM};
        m_size = FrameMeasureText(m_frame, text, n, room, 0, FrameGetTextStyle(m_frame), 0, nullptr);
        std::vector<HGrModel> models;
        FrameBuildTextModels(m_frame, text, n, FrameRect{0, 0, m_size.x, m_size.y}, 0, FrameGetTextStyle(m_frame), 0,
                             m_textColour, nullptr, &models);
        ASSERTMSG(!models.empty(), "index < m_count");
        // Only the first model floats. The floater keeps no reference to the others, so their
        // handles are closed here.
        m_model = models[0];
        for (size_t i = 1; i < models.size(); ++i)
            HandleClose(models[i]);
        Start();
    }

    uint32_t m_textColour = 0;
    uint32_t m_source = 0;
    std::u16string m_text;  // the coded text, then the decoded one
    int32_t m_mark = -1;
};

}  // namespace

uintptr_t AtModelTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* text = hdr->param ? static_cast<CAtModelText*>(static_cast<CAtBase*>(*hdr->param)) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!text, "!*hdr.param");
            // The object is stored before OnCreate runs, so a message sent during the decode
            // request already finds it.
            auto* created = new CAtModelText(hdr->frameId);
            *hdr->param = static_cast<CAtBase*>(created);
            created->OnCreate(*static_cast<void* const*>(data));
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // A text that never decoded never joined the floaters in the air.
            delete static_cast<CAtBase*>(text);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_TEXT_DECODED:
            if (text)
                text->OnTextDecoded(*static_cast<const FrameTextDecodedMsg*>(data));
            return 0;
        default: return AtModelFloatProc(hdr, data, result);
    }
}
