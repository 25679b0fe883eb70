// The merchant pages' item widget: one item as a list row or as a page's larger detail view
// (the item's image, its name, and in a detail its description). Every page derives its own
// row and detail class from CVnItem and adds its price and quantity children; the base keeps
// the shown item, follows the item's changes and the icon cache, highlights the row while it
// is hovered or selected, and asks the list to select (notification 8) or activate (9) the
// item when it is clicked.
// Policies:
// - Create parameter: a pointer to the item id, or null for an empty widget.
// - A derived class's OnCreate makes its own children, then calls CreateBase, then applies
//   its own form; its procedure goes through VnItemDispatch so the base messages reach it.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

inline constexpr uint32_t VN_ITEM_STYLE_DETAIL = 0x1000;
inline constexpr uint32_t VN_ITEM_STYLE_FORM = 0x2000;

// What a row hands to the detail view.
struct VnItemInfo {
    uint32_t itemId;
};

enum : uint32_t {
    VN_ITEM_MSG_UNSELECT = 84,
    VN_ITEM_MSG_SELECT = 85,
    VN_ITEM_MSG_CLEAR = 86,
    VN_ITEM_MSG_GET_INFO = 87,   // result: VnItemInfo*
    VN_ITEM_MSG_GET_ITEM = 88,   // result: uint32_t*
    VN_ITEM_MSG_SET_ITEM = 89,   // data: const VnItemInfo*
    VN_ITEM_MSG_SET_EXTRA = 90,  // data: the batch size the texts mention (0 none)
    // The pages' own: the chosen quantity (buy, sell; result uint32_t*) or the price (customize; data).
    VN_ITEM_MSG_QUANTITY = 91,
    // The pages' own second message (the traders' batch size, the crafter's material change).
    VN_ITEM_MSG_PAGE_OWN = 92,
};
enum : uint32_t {
    VN_ITEM_NOTIFY_SELECT = 8,
    VN_ITEM_NOTIFY_ACTIVATE = 9,
    VN_ITEM_NOTIFY_AFFORDABLE = 10,    // data: 0 or 1
    VN_ITEM_NOTIFY_PRICE_FACTOR = 11,  // data: float*, preset to 1.0
};
enum : int32_t {
    VN_ITEM_CHILD_IMAGE = 0,
    VN_ITEM_CHILD_SELECTION = 1,
    VN_ITEM_CHILD_DESC = 2,
    VN_ITEM_CHILD_NAME = 3,
};
// The image states: normal, and an item in a bag that is worn or kept in a weapon set.
inline constexpr uint32_t VN_ITEM_IMAGE_NORMAL = 2, VN_ITEM_IMAGE_IN_USE = 0x42;
// Show flags of the item texts, without and with a batch size.
inline constexpr uint32_t VN_ITEM_SHOW = 77, VN_ITEM_SHOW_BATCH = 79;

class CVnItem : public CUiCtlInstance {
public:
    uint32_t m_itemId = 0;
    uint32_t m_extra = 0;

    // The show flags before the texts are built.
    virtual void AdjustShowFlags(uint32_t* flags);
    // Refreshes the shown item (justSet: the item was set a moment ago).
    virtual void Refresh(bool justSet);
    virtual void SetTip();
    // A message for the widget (control messages and UI messages); true when handled.
    virtual bool OnMessage(uint32_t msgId, void* data, void* result);

    bool IsDetail() const;
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The standard children, the form, the registrations, and the item of the create data.
    void CreateBase(void* createData);
    void SetItem(uint32_t itemId);
    void Clear();

    void OnMouseDown(void* data) override;
    void OnMouseHover(void* data) override;
    void OnPosition(void* data) override;
    void OnLayout(void* data) override;
    void OnMeasure(void* data) override;

protected:
    // The widget's right-hand children (price, quantity), placed from the right of the row.
    virtual void LayoutExtras(FrameRect* margins);
};

// The procedure of a widget class: the base messages first, then the instance's dispatch.
uintptr_t VnItemDispatch(const FrameMsgHdr* hdr, void* data, void* result, CUiCtlInstance* (*make)());
template <class T>
uintptr_t VnItemProcOf(const FrameMsgHdr* hdr, void* data, void* result) {
    return VnItemDispatch(hdr, data, result, [] { return static_cast<CUiCtlInstance*>(new T); });
}

// The arrow-image button: a game button drawn as one of five arrows of a shared 21 x 21 image
// list, the pushed image while pressed. The arrow is chosen by the frame's user data (one of
// VN_ARROW_*; set it right after creation); the button has no insets.
enum : uint32_t {
    VN_ARROW_LEFT = 0,
    VN_ARROW_LEFT_LARGE = 1,
    VN_ARROW_RIGHT = 2,
    VN_ARROW_RIGHT_LARGE = 4,
    VN_ARROW_ZOOM = 8,
};
uintptr_t VnArrowImageBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
// The image an arrow shows (pushed or not).
uint32_t VnArrowImageIndex(uint32_t arrow, bool pushed);
