// Tool tip contents: a fixed coded text, or a text a content object produces and may
// change when messages arrive (a tip whose numbers update while it shows). Both lay the
// text out with the mark-up text control (child 0, which takes no mouse hits) inside the
// tip frame, and limit the tip's width: 200 units with style 4096, 600 with 8192, else 400.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t UI_TIP_STYLE_NARROW = 0x1000;
inline constexpr uint32_t UI_TIP_STYLE_WIDE = 0x2000;
inline constexpr int32_t UI_TIP_CHILD_TEXT = 0;

// A live tip's content; the tip destroys it with itself.
class UiTipContent {
public:
    virtual ~UiTipContent() = default;
    virtual const char16_t* GetCodedText() = 0;
    // A message the tip received; true when the text changed.
    virtual bool HandleMessage(const FrameMsgHdr* hdr, void* data, void* result) = 0;
    // The UI message ids the tip must receive.
    virtual const uint32_t* GetMessageIds(uint32_t* count) = 0;
};

// Create parameter of UiTipLiveProc: the factory first (it gets the record itself), then
// whatever the factory reads.
struct UiTipLiveParam {
    UiTipContent* (*factory)(const UiTipLiveParam* param);
};

// Create parameter: the coded text.
uintptr_t UiTipTextProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: a UiTipLiveParam (or a record that begins with one).
uintptr_t UiTipLiveProc(const FrameMsgHdr* hdr, void* data, void* result);
