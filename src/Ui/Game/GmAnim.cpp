/*
 * Shows a table of agents with their names, sequences and animations, fed by update and remove
 * broadcasts. The game view must register first; its first update then makes GmAnimViewMsg create
 * the monitor and hand that update on, and from then on the monitor hears the broadcasts itself.
 * The monitor keeps one list row per agent, with the agent id as the item code, and creates,
 * refreshes or removes rows by that code. Rows fill their cells from the update record, both at
 * creation and on later updates. The column tables are shared by headings and rows, so that they
 * line up.
 */
#include "Ui/Game/GmAnim.h"

#include <algorithm>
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
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"

namespace {

constexpr uint32_t TEXT_LITERAL = 8, TEXT_NUMBER = 4, TEXT_STYLE = 8;
constexpr uint32_t HEADING_STYLES = 0x80300, SEPARATOR_STYLES = 0x300, VIEW_STYLES = 0x20300, ROW_STYLES = 0x300;
constexpr uint32_t HEADING_COLOUR = 0xFF80FFFF, ROW_COLOUR = 0xFFFFFFFF;
constexpr uint32_t MONITOR_CLASS_STYLES = 0x20, DIALOG_FLAGS = 25;
constexpr uint32_t MARGINS_TOP = 0x10, PLACE_SEPARATOR = 0x130, PLACE_FILL = 0x60;
// In column order: entry i stands above the row child with code i and starts at kColumnX[i], so
// these tables and the row child codes must change together.
constexpr const char16_t* kHeadings[] = {u"Agent", u"Name", u"Sequence", u"Animation"};
// Where each column starts, and how wide it is, in shares of the width. The last column is
// as wide as the rest from 0.61: it ends 0.015 past the right edge, as it always has.
constexpr float kColumnX[] = {0.0f, 0.1f, 0.45f, 0.625f};
// Each width stops 0.015 short of the next column's start, which leaves a gap between cells: 0.1 +
// 0.335 = 0.435, and the next column starts at 0.45.
constexpr float kColumnWidth[] = {0.085f, 0.335f, 0.16f};
// The end of the third column: 0.45 + 0.16.
constexpr float LAST_COLUMN_FROM = 0.61f;

// For a width of 1000 the columns are 85, 335, 160 and 390 wide. The last column has no table
// entry and takes the other branch.
float ColumnWidth(uint32_t column, float width) {
    return column < std::size(kColumnWidth) ? kColumnWidth[column] * width : width - LAST_COLUMN_FROM * width;
}

struct Monitor {
    FrameId frameId;
};
struct Row {
    FrameId frameId;
    // The greatest height measured so far, kept between measurements.
    float height;
};

// Fetches the record that the create message stored in the frame's parameter. Some handlers call
// it only for the assertion that the frame has been created and not yet destroyed.
template <class T>
T* Get(const FrameMsgHdr* hdr) {
    auto* record = static_cast<T*>(*hdr->param);
    ASSERTMSG(record, "ptr");
    return record;
}

// The list is the page inside the scroll view, not a direct child of the monitor. Gives 0 while
// there is no view, which callers must check.
FrameId List(FrameId monitor) {
    const FrameId view = FrameGetChild(monitor, GM_ANIM_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// The colour is passed by address, but the font style travels in the data pointer itself.
void StyleText(FrameId text, uint32_t colour) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{TEXT_STYLE}), nullptr);
}

// Keeps null out of the text setters, since an update may lack any of its texts.
const char16_t* Coded(const char16_t* text) {
    return text ? text : u"";
}

void MonitorCreate(FrameId self) {
    FrameSetTitle(self, TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, u"Animation Monitor", TEXT_PARAM_END));
    for (uint32_t i = 0; i < std::size(kHeadings); ++i) {
        const FrameId heading =
            FrameCreate(self, HEADING_STYLES, GM_ANIM_CHILD_HEADING_FIRST + static_cast<int32_t>(i), CtlTextProc,
                        const_cast<char16_t*>(TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, kHeadings[i], TEXT_PARAM_END)),
                        nullptr);
        StyleText(heading, HEADING_COLOUR);
    }
    FrameCreate(self, SEPARATOR_STYLES, GM_ANIM_CHILD_SEPARATOR, UiCtlSeparatorProc, nullptr, nullptr);
    // Static because the view is given its address, which thus stays valid after this function
    // returns.
    static const CtlViewPageDesc kPage{0, CtlFrameListProc, nullptr};
    const FrameId view =
        FrameCreate(self, VIEW_STYLES, GM_ANIM_CHILD_VIEW, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&kPage), nullptr);
    FrameAddClass(self, UiCtlDlgProc, DIALOG_FLAGS);
    FrameSetMouseFlags(view, 0, 0xFFFFFFFF);
    // From here on the monitor gets updates without the game view's help.
    FrameRegisterBroadcast(self, UI_MSG_ANIM_MONITOR_UPDATE);
    FrameRegisterBroadcast(self, UI_MSG_ANIM_MONITOR_REMOVE);
    // An empty monitor stays out of sight; MonitorUpdate shows it when it adds a row.
    FrameShow(self, 0);
}

// The headings take a strip one font height high, from h - f to h, and the separator and list
// share the rest. A heading reaches to the start of the next column, so at width 1000 the second
// is 350 wide while the cells below it are 335.
void MonitorLayout(FrameId self, const FrameLayoutMsg& layout) {
    const float w = layout.width, h = layout.height;
    const float f = FrameGetFontHeight(FrameGetChild(self, GM_ANIM_CHILD_HEADING_FIRST));
    for (uint32_t i = 0; i < std::size(kHeadings); ++i) {
        const float x = kColumnX[i] * w;
        const float right = i + 1 < std::size(kHeadings) ? kColumnX[i + 1] * w : w;
        FrameSetRect(FrameGetChild(self, GM_ANIM_CHILD_HEADING_FIRST + static_cast<int32_t>(i)), Coord2f{x, h - f},
                     Coord2f{std::max(right - x, 0.0f), f});
    }
    FrameRect margins{0.0f, 0.0f, w, h};
    // Must come before the two placements below, which would otherwise use the headings' strip as
    // well.
    FrameMarginsShrink(f, MARGINS_TOP, &margins);
    FramePlaceInMargins(FrameGetChild(self, GM_ANIM_CHILD_SEPARATOR), PLACE_SEPARATOR, &margins, nullptr);
    FramePlaceInMargins(FrameGetChild(self, GM_ANIM_CHILD_VIEW), PLACE_FILL, &margins, nullptr);
}

// Adds a row for an agent not yet listed, or passes the update on to the row it has. Only a new
// row shows the monitor, so after the user closes it, updates for listed agents leave it closed.
void MonitorUpdate(FrameId self, GmAnimMonitorUpdate* update) {
    const FrameId list = List(self);
    if (!list || !update)
        return;
    const auto code = static_cast<int32_t>(update->agent);
    FrameId row = CtlFrameListGetItemFrameId(list, code);
    if (!row) {
        // The new row takes its texts from its create parameter.
        CtlFrameListAddItem(list, ROW_STYLES, code, GmAnimRowProc, update);
        FrameShow(self, 1);
        return;
    }
    FrameSendMsg(row, UI_MSG_ANIM_MONITOR_UPDATE, update, nullptr);
}

// An agent without a row is ignored. After a removal the monitor is shown or hidden by whether
// rows remain.
void MonitorRemove(FrameId self, uint32_t agent) {
    const FrameId list = List(self);
    const auto code = static_cast<int32_t>(agent);
    if (!list || !CtlFrameListGetItemFrameId(list, code))
        return;
    FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, reinterpret_cast<void*>(static_cast<intptr_t>(code)), nullptr);
    // Starts at 0, so a list that gives no answer counts as not empty.
    uintptr_t empty = 0;
    FrameSendMsg(list, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
    FrameShow(self, empty ? 0 : 1);
}

// Replaces all four texts, so an update must carry the complete set and not just what changed. The
// name cell is a different control from the others and needs its own message.
void RowSetTexts(FrameId row, const GmAnimMonitorUpdate& update) {
    CtlTextSetCodedText(FrameGetChild(row, GM_ANIM_ROW_AGENT),
                        TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, update.agent, TEXT_PARAM_END));
    FrameSendMsg(FrameGetChild(row, GM_ANIM_ROW_NAME), CTL_TEXTML_MSG_SET_CODED_TEXT,
                 const_cast<char16_t*>(Coded(update.name)), nullptr);
    CtlTextSetCodedText(FrameGetChild(row, GM_ANIM_ROW_SEQUENCE), Coded(update.sequence));
    CtlTextSetCodedText(FrameGetChild(row, GM_ANIM_ROW_ANIMATION), Coded(update.animation));
}

// Creates the cells without text; RowSetTexts fills them afterwards. The cells are made with the
// mouse flags cleared the same way as the view's.
void RowCreate(FrameId row) {
    for (int32_t code = GM_ANIM_ROW_AGENT; code <= GM_ANIM_ROW_ANIMATION; ++code) {
        const FrameId child =
            FrameCreate(row, ROW_STYLES, code, code == GM_ANIM_ROW_NAME ? CtlTextMlProc : CtlTextProc, nullptr, nullptr);
        FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
        // The name control has its own colour and flag messages, so StyleText, which sends those
        // of the plain text control, does not serve here.
        if (code == GM_ANIM_ROW_NAME) {
            const uint32_t colour = ROW_COLOUR;
            FrameSendMsg(child, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&colour), nullptr);
            FrameSendMsg(child, CTL_TEXTML_MSG_SET_TEXT_FLAGS, reinterpret_cast<void*>(uintptr_t{TEXT_STYLE}), nullptr);
        } else {
            StyleText(child, ROW_COLOUR);
        }
    }
}

// Gives each cell the full row height. At width 800 the third cell starts at 360 and is 128 wide.
// Widths come from ColumnWidth, as in RowMeasure, so text is laid out at the width it was measured
// for.
void RowLayout(FrameId row, const FrameLayoutMsg& layout) {
    const float w = layout.width, h = layout.height;
    static constexpr const char* kAsserts[] = {"agentSize.x >= 0", "nameSize.x >= 0", "sequenceSize.x >= 0",
                                               "animationSize.x >= 0"};
    for (uint32_t column = 0; column < 4; ++column) {
        const float width = ColumnWidth(column, w);
        ASSERTMSG(width >= 0, kAsserts[column]);
        FrameSetRect(FrameGetChild(row, static_cast<int32_t>(column)), Coord2f{kColumnX[column] * w, 0.0f},
                     Coord2f{width, h});
    }
}

// The row is as high as its tallest cell but never lower than before: with 20 stored, cells of up
// to 14 leave it at 20, and one of 34 raises it to 34. This keeps rows from shrinking when a later
// text is shorter.
void RowMeasure(Row* row, const FrameMeasureMsg& measure) {
    static constexpr const char* kAsserts[] = {"maxAgentSize.x >= 0", "maxNameSize.x >= 0",
                                               "maxSequenceSize.x >= 0", "maxAnimationSize.x >= 0"};
    const float w = measure.width;
    float height = row->height;
    for (uint32_t column = 0; column < 4; ++column) {
        const float width = ColumnWidth(column, w);
        ASSERTMSG(width >= 0, kAsserts[column]);
        Coord2f size{0.0f, 0.0f};
        // The width is fixed to the column's and the height is practically unlimited, so the
        // result is the height the text needs at that width.
        FrameMeasure(&size, FrameGetChild(row->frameId, static_cast<int32_t>(column)), Coord2f{width, 1.0e6f});
        height = std::max(height, size.y);
    }
    row->height = height;
    if (measure.size)
        *measure.size = Coord2f{w, height};
}

}  // namespace

// Cases that break go on to the base procedure, so the dialog classes see them too; close, update
// and remove end here.
uintptr_t GmAnimMonitorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->styles |= MONITOR_CLASS_STYLES;
            break;
        case FRAME_MSG_CLOSE:
            // Closing only hides: the rows stay until the game view goes.
            if (result)
                *static_cast<uint32_t*>(result) = 1;
            FrameShow(hdr->frameId, 0);
            return 0;
        case FRAME_MSG_CREATE:
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            *hdr->param = new Monitor{hdr->frameId};
            MonitorCreate(hdr->frameId);
            break;
        case FRAME_MSG_DESTROY:
            delete static_cast<Monitor*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_LAYOUT:
            // Checks only that the record exists; the layout itself needs just the frame id.
            Get<Monitor>(hdr);
            if (data)
                MonitorLayout(hdr->frameId, *static_cast<const FrameLayoutMsg*>(data));
            break;
        case UI_MSG_ANIM_MONITOR_UPDATE:
            Get<Monitor>(hdr);
            MonitorUpdate(hdr->frameId, static_cast<GmAnimMonitorUpdate*>(data));
            return 0;
        case UI_MSG_ANIM_MONITOR_REMOVE:
            Get<Monitor>(hdr);
            MonitorRemove(hdr->frameId, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmAnimRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The create data holds a pointer to the create parameter, which is the update that
            // MonitorUpdate passed when adding the item.
            const auto* update = static_cast<const GmAnimMonitorUpdate*>(*static_cast<void* const*>(data));
            ASSERTMSG(update, "msg.createParam");
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            *hdr->param = new Row{hdr->frameId, 0.0f};
            // The cells must exist before RowSetTexts looks them up by code.
            RowCreate(hdr->frameId);
            RowSetTexts(hdr->frameId, *update);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<Row*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_LAYOUT:
            Get<Row>(hdr);
            if (data)
                RowLayout(hdr->frameId, *static_cast<const FrameLayoutMsg*>(data));
            return 0;
        case FRAME_MSG_MEASURE:
            if (data) {
                RowMeasure(Get<Row>(hdr), *static_cast<const FrameMeasureMsg*>(data));
                return 0;
            }
            break;
        case UI_MSG_ANIM_MONITOR_UPDATE:
            Get<Row>(hdr);
            if (data)
                RowSetTexts(hdr->frameId, *static_cast<const GmAnimMonitorUpdate*>(data));
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

FrameId GmAnimMonitorGetList(FrameId monitor) {
    return monitor ? List(monitor) : 0;
}

// Must be called before the first update: until a monitor exists, the view is the one that has to
// hear it.
void GmAnimViewRegister(FrameId view) {
    FrameRegisterBroadcast(view, UI_MSG_ANIM_MONITOR_UPDATE);
}

// Returns true for every update message, even when there is nothing left to do, and false for
// other messages, which the caller then handles itself.
bool GmAnimViewMsg(FrameId view, int32_t childCode, uint32_t msgId, void* data) {
    if (msgId != UI_MSG_ANIM_MONITOR_UPDATE)
        return false;
    // An existing monitor is registered for the broadcast, so passing the update on would only
    // repeat it.
    if (FrameGetChild(view, childCode) || !data)
        return true;
    const FrameId monitor = FrameCreate(view, 0, childCode, GmAnimMonitorProc, nullptr, u"AnimMonitor");
    FrameApplyForm(view, u"GmView");
    // Hands over the update that caused the creation, so the first agent gets its row and the
    // monitor becomes visible. Should the same update also arrive by broadcast, the row already
    // exists and merely gets the same texts again.
    FrameSendMsg(monitor, UI_MSG_ANIM_MONITOR_UPDATE, data, nullptr);
    return true;
}
