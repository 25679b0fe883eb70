// The attribute list: see AttribList.h.
#include "Ui/Game/Attributes/AttribList.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Attributes/AttribBtns.h"
#include "Ui/Game/Attributes/AttribLevel.h"
#include "Ui/Game/GmTipCharAttrib.h"

namespace {

// Shows one agent's attributes as rows of a frame list inside a scroll view. The chosen agent sits
// in a heap record owned through the frame's parameter slot; choosing another agent or a change of
// its professions rebuilds the rows, a removal drops one row, and a change adds a row if it is
// missing. Rows are found again by item code, which is the attribute number. A row itself keeps no
// state: it builds its children at creation, and the level box follows later changes by itself.
constexpr uint32_t VIEW_STYLES = 0x20280;
constexpr uint32_t NAME_STYLES = 0xA0000;
constexpr uint32_t NAME_MOUSE = 0x10;
constexpr uint32_t FONT_STYLE = 64;

struct AttribList {
    FrameId frameId;
    uint32_t agent;
};

void AddRow(const AttribList& l, uint32_t attribute) {
    // The row procedure takes its own copy at creation.
    AttribRowParam param{l.agent, attribute};
    CtlFrameListAddItem(AttribListGetItems(l.frameId), 0, static_cast<int32_t>(attribute), AttribListRowProc, &param);
}

void Rebuild(const AttribList& l) {
    const FrameId items = AttribListGetItems(l.frameId);
    // Clears before the checks, so no agent, or one without attribute data, ends with an empty
    // list.
    FrameSendMsg(items, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    if (!l.agent || !ChCliAttribFind(l.agent))
        return;
    uint32_t position = 0;
    // The enumerator moves position on from call to call and ends with null, so it must start at
    // 0; rows come in its order.
    while (const CharAttribRecord* r = ChCliAttribEnumShown(l.agent, &position))
        AddRow(l, r->attribute);
}

}  // namespace

FrameId AttribListGetItems(FrameId list) {
    // The view's page is the frame list itself, because the view is created with kPage.
    return CtlViewGetPage(FrameGetChild(list, ATTRIB_LIST_CHILD_VIEW));
}

uintptr_t AttribListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* l = hdr->param ? static_cast<AttribList*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!l, "!*hdr.param");
            l = new AttribList{hdr->frameId, 0};
            *hdr->param = l;
            // Static, so the address given to the view outlives this message.
            static const CtlViewPageDesc kPage{0, CtlFrameListProc, nullptr};
            const FrameId view = FrameCreate(hdr->frameId, VIEW_STYLES, ATTRIB_LIST_CHILD_VIEW, UiCtlViewProc,
                                             const_cast<CtlViewPageDesc*>(&kPage), nullptr);
            if (!(hdr->styles & ATTRIB_LIST_STYLE_NO_PANEL))
                FrameAddClass(view, UiCtlPanelProc, 0);
            // The agent is still 0, so this merely clears; rows come with
            // ATTRIB_LIST_MSG_SET_AGENT.
            Rebuild(*l);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_ATTRIB_REMOVED);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_ATTRIB_CHANGED);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_PROFESSIONS_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete l;
            *hdr->param = nullptr;
            break;
        case ATTRIB_LIST_MSG_SET_AGENT: {
            ASSERTMSG(l, "ptr");
            const auto agent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            // Naming the same agent again keeps the existing rows.
            if (agent != l->agent) {
                l->agent = agent;
                Rebuild(*l);
            }
            return 0;
        }
        case UI_MSG_ATTRIB_REMOVED: {
            const auto& removed = *static_cast<const CharUiAttrib*>(data);
            // Agent 0 never matches, so a list without an agent ignores the broadcast.
            if (l && l->agent && removed.agent == l->agent)
                if (CtlFrameListGetItemFrameId(AttribListGetItems(l->frameId), static_cast<int32_t>(removed.attribute)))
                    FrameSendMsg(AttribListGetItems(l->frameId), CTL_FRAMELIST_MSG_REMOVE_ITEM,
                                 reinterpret_cast<void*>(uintptr_t{removed.attribute}), nullptr);
            return 0;
        }
        case UI_MSG_ATTRIB_CHANGED: {
            const auto& changed = *static_cast<const CharUiAttribChanged*>(data);
            const auto code = static_cast<int32_t>(changed.record->attribute);
            // An existing row is left alone, as its level box handles the same broadcast; an
            // attribute without a row gets one here.
            if (l && l->agent && changed.agent == l->agent &&
                !CtlFrameListGetItemFrameId(AttribListGetItems(l->frameId), code))
                AddRow(*l, changed.record->attribute);
            return 0;
        }
        case UI_MSG_PROFESSIONS_CHANGED:
            // Here data points at the agent, unlike the set message, where data is the agent.
            if (l && l->agent && *static_cast<const uint32_t*>(data) == l->agent)
                Rebuild(*l);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            FrameMeasure(msg.size, FrameGetChild(hdr->frameId, ATTRIB_LIST_CHILD_VIEW), Coord2f{msg.width, msg.height});
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(FrameGetChild(hdr->frameId, ATTRIB_LIST_CHILD_VIEW), Coord2f{0, 0},
                         Coord2f{msg.width, msg.height});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t AttribListRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const auto* param = *static_cast<const AttribRowParam* const*>(data);
        ASSERTMSG(param, "msg.createParam");
        // The number must be in range before it is used to look up the attribute's name.
        ASSERTMSG(param->attribute < CHAR_ATTRIBS, "createParam.attrib < (unsigned)CHAR_ATTRIBS");
        // One non-const copy serves as create parameter for the two buttons and the level box.
        AttribRowParam copy = *param;
        const FrameId self = hdr->frameId;
        FrameCreate(self, 0, ATTRIB_ROW_CHILD_DEC, AttribBtnDecProc, &copy, u"BtnDec");
        FrameCreate(self, 0, ATTRIB_ROW_CHILD_INC, AttribBtnIncProc, &copy, u"BtnInc");
        FrameCreate(self, 0, ATTRIB_ROW_CHILD_LEVEL, AttribLevelProc, &copy, u"Level");
        const FrameId name = FrameCreate(self, NAME_STYLES, ATTRIB_ROW_CHILD_NAME, CtlTextProc,
                                         const_cast<char16_t*>(TextEncodeId(ConstAttribGetName(copy.attribute))),
                                         u"Name");
        FrameSetMouseFlags(name, NAME_MOUSE, 0);
        FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&ATTRIB_LIST_NAME_COLOR), nullptr);
        FrameSendMsg(name, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{FONT_STYLE}), nullptr);
        GmTipCharAttribParam tip{copy.agent, copy.attribute};
        FrameSetTip(name, 0, GmTipCharAttribProc, &tip, sizeof tip);
        FrameSetTipPlacement(name, 10, 3, Coord2f{0, 0});
        // Comes last, because the form places children that must already exist.
        FrameApplyForm(self, u"Attributes-ListItem");
    }
    return FrameCallBaseProc(hdr, data, result);
}
