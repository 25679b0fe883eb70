#include "Ui/UiReconnect.h"

#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

class CReconnect;
std::vector<const CReconnect*> s_live;

class CReconnect : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        const auto* param = data ? *static_cast<const UiReconnectParam* const*>(data) : nullptr;
        ASSERTMSG(param, "msg.createParam");
        m_countdown = param->countdown;
        m_text = param->text ? param->text : u"";
        s_live.push_back(this);
    }
    void OnDestroy() override { std::erase(s_live, this); }

    uint32_t m_countdown = 0;
    std::u16string m_text;
};

}  // namespace

uintptr_t UiReconnectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CReconnect>(hdr, data, result);
}

bool UiReconnectGetParam(FrameId frameId, uint32_t* countdown, const char16_t** text) {
    for (const CReconnect* dialog : s_live) {
        if (dialog->m_frameId == frameId) {
            *countdown = dialog->m_countdown;
            *text = dialog->m_text.c_str();
            return true;
        }
    }
    return false;
}
