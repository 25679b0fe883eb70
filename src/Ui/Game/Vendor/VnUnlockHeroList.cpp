/*
 * Holds the scrolling hero list and the detail panel above it. The list finds rows by using the
 * hero id as item code, and turns the frame list's notifications into the selected and activate
 * notifications the page understands. When the selection changes, it fetches the definition from
 * the chosen row and hands it to the panel, which builds the model and fills in the texts. The
 * definition stays with the row; neither the list nor the panel keeps a copy of it. The panel
 * gives way to the rows when the list is too low for both.
 */
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliContext.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/Vendor/VnUnlockHero.h"
#include "Ui/UiCharModel.h"

namespace {

constexpr uint32_t DETAIL_STYLES = 0x100, VIEW_STYLES = 0x20100, LIST_PAGE_STYLES = 0x18000, MODEL_STYLES = 0x4000,
                   DESCRIPTION_STYLES = 0x20000;
constexpr uint32_t NAME_TEXT_STYLE = 8, PROFESSION_TEXT_STYLE = 7;
// The panel places the name and profession by their measures: a text that changes (one whose
// string file answers after the panel was laid out) lays the panel out again.
constexpr uint32_t DETAIL_TEXT_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t HERO_WORD_NAME = 3, HERO_WORD_DESCRIPTION = 5;

// ---- The list ---------------------------------------------------------------------------

class CVnUnlockHeroList : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The rows live in the scroll view's page, which is the frame list itself, so this works only
    // once the view has been created.
    FrameId List() const { return CtlViewGetPage(Child(VN_HERO_LIST_CHILD_VIEW)); }
    // The hero id is the row's item code. Add takes a zero result to mean that the hero has no row
    // yet.
    FrameId Entry(uint32_t hero) const { return CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(hero)); }

    // The view has to exist before UpdateDetail, which asks the frame list inside it for the
    // selection.
    void OnCreate(void*) override {
        FrameCreate(m_frameId, DETAIL_STYLES, VN_HERO_LIST_CHILD_DETAIL, VnUnlockHeroDetailProc, nullptr, nullptr);
        CtlViewPageDesc page{LIST_PAGE_STYLES, CtlFrameListSelectProc, nullptr};
        const FrameId view = FrameCreate(m_frameId, VIEW_STYLES, VN_HERO_LIST_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
        FrameAddClass(view, UiCtlPanelProc, 0);
        UpdateDetail();
    }

    // Keeps one row per hero. For a hero that already has a row, the other values of the new offer
    // are dropped.
    void Add(const CharHeroData& hero) {
        if (const FrameId entry = Entry(hero.hero)) {
            // Offered again: only an unlock is news.
            if (hero.flags & VN_HERO_FLAG_UNLOCKED)
                FrameSendMsg(entry, VN_HERO_ENTRY_MSG_UNLOCKED, nullptr, nullptr);
            return;
        }
        // The record is passed as the row's create parameter and the row copies it into its own
        // definition. The item code given here is what Entry looks up later.
        CtlFrameListAddItem(List(), 0, static_cast<int32_t>(hero.hero), VnUnlockHeroEntryProc,
                            const_cast<CharHeroData*>(&hero));
    }

    // Reads the selection from the frame list rather than from a stored value, so it can be called
    // at any time after creation.
    void UpdateDetail() {
        const FrameId detail = Child(VN_HERO_LIST_CHILD_DETAIL);
        int32_t code = 0;
        if (!CtlFrameListGetSelection(List(), &code)) {
            FrameSendMsg(detail, VN_HERO_DETAIL_MSG_HIDE, nullptr, nullptr);
        } else {
            VnHeroDef def{};
            // The row writes its definition into the local, which is then lent to the panel for
            // the length of the next message.
            FrameSendMsg(Entry(static_cast<uint32_t>(code)), VN_HERO_ENTRY_MSG_GET_DEF, nullptr, &def);
            FrameSendMsg(detail, VN_HERO_DETAIL_MSG_SHOW, &def, nullptr);
        }
        FrameUpdateLayout(m_frameId);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Notifications from the detail panel are not handled here.
        if (n.childCode != VN_HERO_LIST_CHILD_VIEW)
            return;
        switch (n.notifyId) {
            case CTL_FRAMELIST_NOTIFY_DESELECTED:
                // Null data arrives at the page as hero id 0, which it takes as no selection.
                FrameNotifyParent(m_frameId, VN_HERO_LIST_NOTIFY_SELECTED, nullptr, nullptr);
                UpdateDetail();
                return;
            case CTL_FRAMELIST_NOTIFY_SELECTED:
                // The data goes up unchanged as the id of the selected hero. The page asks for the
                // definition while handling this, which works because the row already exists.
                FrameNotifyParent(m_frameId, VN_HERO_LIST_NOTIFY_SELECTED, n.data, nullptr);
                UpdateDetail();
                return;
            case CTL_FRAMELIST_NOTIFY_ITEM:
                // The frame list wraps a row's notification in an item record, so the row's own id
                // has to be read from inside it. Other row notifications are not passed on.
                if (n.data && static_cast<const CtlFrameListItemNotify*>(n.data)->notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATE)
                    FrameNotifyParent(m_frameId, VN_HERO_LIST_NOTIFY_ACTIVATE, nullptr, nullptr);
                return;
            default: return;
        }
    }

    // The detail on top when it takes at most half the height; the entries below.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        const FrameId detail = Child(VN_HERO_LIST_CHILD_DETAIL);
        Coord2f size{};
        // The panel reports a fixed height of 160, so it is shown from a list height of 320 on. At
        // 300 the limit is 150 and the panel is hidden.
        FrameMeasure(&size, detail, Coord2f{layout.width, 0});
        const bool fits = size.y <= layout.height / 2;
        FrameShow(detail, fits ? 1 : 0);
        if (fits) {
            // Hands the height just measured to the placement, so the space taken is the one the
            // test above was made with.
            FrameMarginsParams fixed{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, size.y, 0, 0, 0, 0};
            FramePlaceInMargins(detail, FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, &fixed);
        }
        // Gets what the panel left over, or the whole area when the panel is hidden.
        FramePlaceInMargins(Child(VN_HERO_LIST_CHILD_VIEW), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
};

// ---- The detail panel -------------------------------------------------------------------

class CVnUnlockHeroDetail : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The description sits in a scroll view, so its text goes to the view's page and not to the
    // child itself.
    FrameId Description() const { return CtlViewGetPage(Child(VN_HERO_DETAIL_CHILD_DESCRIPTION)); }

    void OnCreate(void*) override {
        const FrameId model =
            FrameCreate(m_frameId, MODEL_STYLES, VN_HERO_DETAIL_CHILD_MODEL, GmDollProc, nullptr, nullptr);
        const GmDollZoom zoom{1, 1, 4};
        FrameSendMsg(model, GMDOLL_MSG_ZOOM, const_cast<GmDollZoom*>(&zoom), nullptr);
        const FrameId name =
            FrameCreate(m_frameId, DETAIL_TEXT_STYLES, VN_HERO_DETAIL_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
        const FrameId profession =
            FrameCreate(m_frameId, DETAIL_TEXT_STYLES, VN_HERO_DETAIL_CHILD_PROFESSION, CtlTextProc, nullptr, nullptr);
        FrameSetTextStyle(profession, PROFESSION_TEXT_STYLE);
        CtlViewPageDesc page{0, CtlTextMlProc, nullptr};
        FrameCreate(m_frameId, DESCRIPTION_STYLES, VN_HERO_DETAIL_CHILD_DESCRIPTION, UiCtlViewProc, &page, nullptr);
        // The panel starts out empty until a hero is shown.
        ShowAll(false);
    }

    // Walks the child codes from model to description and relies on them being consecutive. It
    // hides the children and not the panel, which therefore still takes its space in the list's
    // layout.
    void ShowAll(bool shown) {
        for (int32_t code = VN_HERO_DETAIL_CHILD_MODEL; code <= VN_HERO_DETAIL_CHILD_DESCRIPTION; ++code)
            FrameShow(Child(code), shown ? 1 : 0);
    }

    // Fills the panel for one hero. A hero id without a table record returns early and leaves the
    // panel as it was.
    void Show(const VnHeroDef& def) {
        const ConstHeroRec* record = ConstHeroTryGetClientData(def.hero);
        if (!record)
            return;
        // The model words come from the server: a hero without a model file (or with words that
        // name no file) is shown without one.
        const bool modelled = def.model && def.model <= FILE_ID_PATH_MAX && def.geometry <= FILE_ID_PATH_MAX;
        if (modelled) {
            HandleRec* composite =
                UiCharGetOps().createMonster(def.model, def.geometry, Coord3f{0, 0, 0}, nullptr, nullptr);
            // The doll gets the model within this message; afterwards the handle held here is
            // closed, as this method has no further use for it.
            FrameSendMsg(Child(VN_HERO_DETAIL_CHILD_MODEL), GMDOLL_MSG_SHOW, composite, nullptr);
            HandleCloseSafe(composite);
        } else {
            LogMsgAnsi(LOG_TYPE_ERROR, "VnUnlockHero: hero %u has no model file (%u, %u); shown without a model",
                       def.hero, def.model, def.geometry);
        }
        CtlTextSetCodedText(Child(VN_HERO_DETAIL_CHILD_NAME), TextEncodeId(record->word[HERO_WORD_NAME]));
        CtlTextSetCodedText(Child(VN_HERO_DETAIL_CHILD_PROFESSION), VnHeroProfessionName(def.profession));
        CtlTextMlSetCodedText(Description(), TextEncodeId(record->word[HERO_WORD_DESCRIPTION]));
        ShowAll(true);
        // Must follow ShowAll, which shows the model child too. Without this line a hero without a
        // model would appear beside the model of the one shown before.
        FrameShow(Child(VN_HERO_DETAIL_CHILD_MODEL), modelled ? 1 : 0);
        FrameUpdateLayout(m_frameId);
    }

    // The model on the left; the name and profession at the top of the rest, then the description.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // The model takes a column 96 wide over the full height, and the margins for the texts
        // start where it ends.
        FrameSetRect(Child(VN_HERO_DETAIL_CHILD_MODEL), Coord2f{0, 0}, Coord2f{VN_HERO_MODEL_WIDTH, layout.height});
        FrameRect margins{VN_HERO_MODEL_WIDTH, 0, layout.width, layout.height};
        constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        FramePlaceInMargins(Child(VN_HERO_DETAIL_CHILD_NAME), ROW, &margins, nullptr);
        FramePlaceInMargins(Child(VN_HERO_DETAIL_CHILD_PROFESSION), ROW, &margins, nullptr);
        // Leaves one line free between the profession and the description, which then fills the
        // rest.
        FrameMarginsShrink(FrameGetFontHeight(m_frameId), FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(Child(VN_HERO_DETAIL_CHILD_DESCRIPTION), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
    // The height is 96 + 64 = 160 whatever the texts are, so a long description scrolls instead of
    // making the panel grow.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, VN_HERO_MODEL_WIDTH + VN_HERO_MODEL_EXTRA};
    }
};

}  // namespace

uintptr_t VnUnlockHeroListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_HERO_LIST_MSG_ADD:
            ASSERTMSG(data, "heroData");
            UiCtlInstanceGet<CVnUnlockHeroList>(hdr)->Add(*static_cast<const CharHeroData*>(data));
            return 0;
        case VN_HERO_LIST_MSG_GET_DEF:
        case VN_HERO_LIST_MSG_UNLOCKED: {
            // Both messages name a hero that must already have a row. The result pointer is passed
            // through, so for a definition request the row writes straight into the caller's
            // buffer.
            const FrameId entry = UiCtlInstanceGet<CVnUnlockHeroList>(hdr)->Entry(FrameWordOf(data));
            ASSERTMSG(entry, "heroFrame");
            FrameSendMsg(entry, hdr->msgId == VN_HERO_LIST_MSG_GET_DEF ? VN_HERO_ENTRY_MSG_GET_DEF : VN_HERO_ENTRY_MSG_UNLOCKED,
                         nullptr, result);
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CVnUnlockHeroList>(hdr, data, result);
}

uintptr_t VnUnlockHeroDetailProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // Hiding leaves the old texts and model in the children; the next Show replaces the texts
        // before making them visible.
        case VN_HERO_DETAIL_MSG_HIDE: UiCtlInstanceGet<CVnUnlockHeroDetail>(hdr)->ShowAll(false); return 0;
        case VN_HERO_DETAIL_MSG_SHOW:
            ASSERTMSG(data, "heroDef");
            // Show reads the definition during the call and does not keep the pointer, so the
            // caller may pass a local.
            UiCtlInstanceGet<CVnUnlockHeroDetail>(hdr)->Show(*static_cast<const VnHeroDef*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnUnlockHeroDetail>(hdr, data, result);
}
