// The mark-up text control: see CtlTextMl.h.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"

#include <algorithm>
#include <vector>

namespace {

// Lays out, measures and paints a piece of mark-up text, and turns its anchors and images into
// child frames. The coded string goes to the frame's decoder, and the rest waits until
// FRAME_MSG_TEXT_DECODED brings the decoded text back. CtlTextMl::Markup then walks that text for
// measuring, layout, painting or collecting anchors, with other callbacks for each purpose and the
// instance passed along as the control pointer. Layout rebuilds the children from nothing, so what
// a child stands for is found again through its child code and user data.
constexpr uint32_t TEXT_LAYER = 6;

// What an anchor button stands for; its index in the instance is the button's user data.
struct AnchorParam {
    int32_t anchorId;
    char16_t text[CTL_TEXTML_PARAM_CHARS];
};

// One per frame, allocated on FRAME_MSG_CREATE and freed on FRAME_MSG_DESTROY. It owns the handles
// in images and the strings in anchorTexts but has no destructor to release them, so ReleaseImages
// and FreeAnchorTexts must run before it is deleted.
struct CCtlTextMl {
    // The coded text with its terminator, then (from split) the decoded one with its own.
    std::vector<char16_t> text;
    // Index in text where the decoded part begins, or -1 while there is none. With the coded text
    // "abc", four characters are stored with the terminator and split becomes 4.
    int32_t split = -1;
    // Nonzero lets the parent change each decoded text before it is used.
    uint32_t filter = 0;
    FrameId frameId = 0;
    // The style every Markup pass starts from; the colour and text flag messages write into it.
    CtlTextMlStyle base{};
    std::vector<CtlTextMlAnchorText> anchorTexts;
    // One entry per anchor button, so a wrapped anchor has one for each of its lines.
    std::vector<AnchorParam> anchorParams;
    std::vector<HGrMaterial> images;

    const char16_t* Coded() const { return text.empty() ? nullptr : text.data(); }
    const char16_t* Decoded() const { return split < 0 ? nullptr : text.data() + split; }
    // Cuts text back to the coded part. Shrinking a vector does not move what remains, so a
    // pointer from Coded() stays good.
    void DropDecoded() {
        if (split >= 0)
            text.resize(static_cast<size_t>(split));
        split = -1;
    }
    void ReleaseImages() {
        for (HGrMaterial m : images)
            HandleCloseSafe(m);
        images.clear();
    }
    void FreeAnchorTexts() {
        for (CtlTextMlAnchorText& t : anchorTexts)
            delete[] t.text;
        anchorTexts.clear();
    }
};

CCtlTextMl* Inst(void* control) {
    ASSERTMSG(control, "param");
    return static_cast<CCtlTextMl*>(control);
}

uint32_t RunFlags(FrameId frameId) {
    return FrameTestStyles(frameId, CTL_TEXTML_STYLE_SINGLE_LINE) ? FRAME_TEXT_SINGLE_LINE : 0;
}

// Lays a run out from the pen with the frame's text engine; optionally drawn, optionally
// with its lines.
void LayOut(CCtlTextMl* inst, const CtlTextMlStyle& style, const FrameRect& area, Coord2f* offset, FrameRect* bounds,
            uint32_t* charCount, const char16_t* text, bool draw, std::vector<TextLineData>* lines) {
    ASSERTMSG(offset, "offset");
    ASSERTMSG(bounds, "bounds");
    ASSERTMSG(charCount, "snippetCharCount");
    // Goes in with the pen's x and comes back with the pen's place after the run, which is handed
    // on through offset.
    float flow[2] = {offset->x, 0};
    float b[4] = {};
    // The engine's count for this run. The caller's count is lowered to it but never raised: 40
    // passed in and 25 reported come back as 25.
    uint32_t chars = 0;
    // The flags name the outputs to fill in; line data is asked for only when there is a vector to
    // take it.
    FrameTextParams params{FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_FLOW |
                               (lines ? FRAME_TEXT_PARAM_LINE_DATA : 0u),
                           b, &chars, lines, flow};
    const auto textStyle = static_cast<uint32_t>(style.textStyle);
    // Both branches pass the same area, flags and style, so that a run is drawn with the same
    // settings it was measured with.
    if (draw)
        FrameAddContentText(inst->frameId, text, *charCount, area, RunFlags(inst->frameId), textStyle,
                            style.textFlags, style.textColor, &params, nullptr, TEXT_LAYER);
    else
        FrameMeasureText(inst->frameId, text, *charCount, area, RunFlags(inst->frameId), textStyle, style.textFlags,
                         &params);
    *charCount = std::min(chars, *charCount);
    offset->x = flow[0];
    offset->y = flow[1];
    *bounds = FrameRect{b[0], b[1], b[2], b[3]};
}

void MeasureSnippet(const CtlTextMlStyle& style, const FrameRect& area, Coord2f* offset, FrameRect* bounds,
                    uint32_t* charCount, const char16_t* text, void* control) {
    LayOut(Inst(control), style, area, offset, bounds, charCount, text, false, nullptr);
}

void DrawSnippet(const CtlTextMlStyle& style, const FrameRect& area, Coord2f* offset, FrameRect* bounds,
                 uint32_t* charCount, const char16_t* text, void* control) {
    CCtlTextMl* inst = Inst(control);
    ASSERTMSG(offset, "offset");
    ASSERTMSG(offset->y <= 0, "offset->y <= 0");
    // Anchor runs are drawn by their buttons.
    const bool draw = !style.inAnchor;
    // A run that is not drawn still goes through LayOut, because the runs after it need the moved
    // pen.
    LayOut(inst, style, area, offset, bounds, charCount, text, draw, nullptr);
}

void MakeAnchorsSnippet(const CtlTextMlStyle& style, const FrameRect& area, Coord2f* offset, FrameRect* bounds,
                        uint32_t* charCount, const char16_t* text, void* control) {
    CCtlTextMl* inst = Inst(control);
    // These runs get no button and are measured just to move the pen on.
    if (!style.inAnchor || FrameTestStyles(inst->frameId, CTL_TEXTML_STYLE_REPORT_ANCHORS)) {
        LayOut(inst, style, area, offset, bounds, charCount, text, false, nullptr);
        return;
    }
    // A button covers a single line, so an anchor broken over two lines gives two buttons and two
    // anchorParams entries with the same anchorId.
    std::vector<TextLineData> lines;
    LayOut(inst, style, area, offset, bounds, charCount, text, false, &lines);
    const uint32_t buttonStyle = FrameTestStyles(inst->frameId, CTL_TEXTML_STYLE_ANCHOR_BUTTON_STYLE) ? 0x2000 : 0;
    for (const TextLineData& line : lines) {
        FrameId button =
            FrameCreate(inst->frameId, buttonStyle, CTL_TEXTML_CHILD_ANCHOR, CtlTextBtnProc, nullptr, nullptr);
        AnchorParam param{style.anchorId, {}};
        StrCopy(param.text, style.anchorText, CTL_TEXTML_PARAM_CHARS);
        // The size before push_back is the index the new entry will get: with two entries in
        // place, the button is given 2.
        FrameSetUserData(button, static_cast<uint32_t>(inst->anchorParams.size()));
        inst->anchorParams.push_back(param);
        CtlTextBtnSetText(button, line.start, line.drawn);
        CtlSendMsgArg(button, CTL_TEXTBTN_MSG_SET_COLOR, style.anchorColor);
        CtlSendMsgArg(button, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, style.anchorHoverColor);
        CtlSendMsgArg(button, CTL_TEXTBTN_MSG_SET_TEXT_FLAGS, style.anchorTextFlags);
        // The line's corners become a position and a size: x0 of 10 and x1 of 60 give a width of
        // 50.
        FrameSetRect(button, Coord2f{line.x0, line.y0}, Coord2f{line.x1 - line.x0, line.y1 - line.y0});
    }
}

void CollectAnchorsSnippet(const CtlTextMlStyle& style, const FrameRect&, Coord2f* offset, FrameRect* bounds,
                           uint32_t* charCount, const char16_t* text, void* control) {
    CCtlTextMl* inst = Inst(control);
    ASSERTMSG(offset && bounds && charCount, "snippetCharCount");
    if (!style.inAnchor)
        return;
    // The run comes with a length and no promise of a terminator, so the copy has room for one of
    // its own. FreeAnchorTexts deletes it.
    auto* copy = new char16_t[*charCount + 1];
    std::copy(text, text + *charCount, copy);
    copy[*charCount] = 0;
    inst->anchorTexts.push_back(CtlTextMlAnchorText{style.anchorId, copy});
}

// Image callback for measuring and painting, where there is nothing to do because the images are
// child frames made during layout.
void NoImage(const CtlTextMlStyle&, HGrMaterial, Coord2f, Coord2f, Coord2f, Coord2f, Coord2f, void* control) {
    Inst(control);
}

void MakeImageChild(const CtlTextMlStyle& style, HGrMaterial material, Coord2f position, Coord2f size,
                    Coord2f artSize, Coord2f viewPos, Coord2f viewSize, void* control) {
    CCtlTextMl* inst = Inst(control);
    // A bullet without art has nothing to show.
    if (!material)
        return;
    const int32_t code = style.inAnchor ? CTL_TEXTML_CHILD_ANCHOR_IMAGE : CTL_TEXTML_CHILD_IMAGE;
    FrameId image = FrameCreate(inst->frameId, 0, code, CtlImgProc, nullptr, nullptr);
    // An image carries the anchor id itself as user data, while an anchor button carries an index
    // into anchorParams. The click handling tells them apart by child code, so the two must not be
    // mixed up.
    if (style.inAnchor) {
        FrameSetMouseFlags(image, 17, 0);
        FrameSetUserData(image, static_cast<uint32_t>(style.anchorId));
    } else {
        FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
    }
    // The view is turned into fractions of the art: a view 32 wide at x 64 in art 128 wide gives a
    // size of 0.25 and a position of 0.5.
    CtlImgSetImage(image, material, size, Coord2f{viewSize.x / artSize.x, viewSize.y / artSize.y},
                   Coord2f{viewPos.x / artSize.x, viewPos.y / artSize.y});
    FrameSetRect(image, position, size);
}

void Relayout(FrameId frameId) {
    FrameInvalidateLayout(frameId);
    FrameUpdateLayout(frameId);
    FrameInvalidate(frameId);
}

// Starts over with a new text. Until the decoder answers, Decoded() is null, so the control
// measures 0 by 0 and paints nothing.
void SetCoded(CCtlTextMl* inst, const char16_t* coded) {
    // The images belong to the former text. A caller with new ones must put them in place after
    // this call, or they would be closed here.
    inst->ReleaseImages();
    inst->text.assign(coded, coded + StrLen(coded) + 1);
    inst->split = -1;
    FrameDecodeText(inst->frameId, coded, 0);
}

void OnTextDecoded(CCtlTextMl* inst, const FrameTextDecodedMsg& msg) {
    const FrameId self = inst->frameId;
    // A repeated decode of the same coded text replaces the earlier result instead of piling up
    // behind it.
    inst->DropDecoded();
    inst->split = static_cast<int32_t>(inst->text.size());
    inst->text.insert(inst->text.end(), msg.text, msg.text + StrLen(msg.text) + 1);
    if (inst->filter) {
        // The parent works on a copy, and the outcome is written back below.
        TArray<char16_t> copy{128};
        copy.AppendRun(inst->Decoded(), StrLen(inst->Decoded()) + 1);
        FrameNotifyParent(self, CTL_TEXTML_NOTIFY_FILTER, nullptr, &copy);
        // The parent may destroy this control while it handles the notification, and inst is then
        // deleted. The frame id was saved in self so that this test does not have to read inst.
        if (!FrameIsValid(self))
            return;
        // Takes the filtered text up to its first zero or the end of the array, then adds a
        // terminator. An array that comes back empty therefore gives an empty decoded text, not a
        // missing one.
        inst->text.resize(static_cast<size_t>(inst->split));
        for (uint32_t i = 0; i < copy.Count() && copy[i]; ++i)
            inst->text.push_back(copy[i]);
        inst->text.push_back(0);
    }
    // Re-laid out at once, so that a parent placing its children by their measures
    // places this one again with the text it now has.
    FrameInvalidateLayout(self);
    FrameUpdateLayout(self);
    FrameInvalidate(self);
    FrameNotifyParent(self, CTL_TEXTML_NOTIFY_DECODED, reinterpret_cast<void*>(uintptr_t{msg.key}), nullptr);
    if (!FrameIsValid(self) || !FrameTestStyles(self, CTL_TEXTML_STYLE_REPORT_ANCHORS))
        return;
    // Frees the strings of the previous report; otherwise the list would grow with every decode.
    inst->FreeAnchorTexts();
    // Only the anchors' texts are wanted, so this pass gets no real area, no bounds and no images.
    CtlTextMl::Markup(inst->base, FrameGetFontHeight(self), FrameRect{0, 0, 0, 0}, nullptr, inst->Decoded(), nullptr,
                      0, nullptr, CollectAnchorsSnippet, inst);
    // The message only lends the array. The strings stay with the instance and last until the next
    // report or its destruction.
    CtlTextMlAnchorsMsg anchors{inst->anchorTexts.empty() ? nullptr : inst->anchorTexts.data(),
                                static_cast<uint32_t>(inst->anchorTexts.size())};
    FrameNotifyParent(self, CTL_TEXTML_NOTIFY_ANCHORS, &anchors, nullptr);
}

void Layout(CCtlTextMl* inst, const FrameLayoutMsg& msg) {
    // Buttons hold indices into anchorParams, so the list and the children are thrown away
    // together and the new entries count from 0 again.
    inst->anchorParams.clear();
    FrameDestroyChildren(inst->frameId);
    if (!inst->Decoded())
        return;
    CtlTextMl::Markup(inst->base, FrameGetFontHeight(inst->frameId), FrameRect{0, 0, msg.width, msg.height}, nullptr,
                      inst->Decoded(), inst->images.data(), static_cast<uint32_t>(inst->images.size()),
                      MakeImageChild, MakeAnchorsSnippet, inst);
}

// The anchor id a child stands for.
bool ChildAnchor(const CCtlTextMl* inst, FrameId child, int32_t* anchorId, const AnchorParam** param) {
    // When the result is false both outputs are left unset, so a caller has to test it before
    // reading them.
    if (FrameGetChildCode(child) != CTL_TEXTML_CHILD_ANCHOR)
        return false;
    const uint32_t index = FrameGetUserData(child);
    if (index >= inst->anchorParams.size())
        return false;
    *param = &inst->anchorParams[index];
    *anchorId = (*param)->anchorId;
    return true;
}

// Answers both anchor queries by walking the child frames, so it knows what the latest layout
// made. If no button has the id, buffer is left as it was.
void AnchorQuery(const CCtlTextMl* inst, uint32_t msgId, const CtlTextMlAnchorQuery& query, char16_t* buffer) {
    ASSERTMSG(buffer, "decodedText");
    uint32_t used = 0;
    for (FrameId c = FrameGetRelative(inst->frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(inst->frameId, FRAME_RELATION_CHILD_NEXT, c)) {
        int32_t id;
        const AnchorParam* param;
        if (!ChildAnchor(inst, c, &id, &param) || id != query.anchorId)
            continue;
        // The buttons made from one run share the same parameter, so the first match is enough.
        if (msgId == CTL_TEXTML_MSG_GET_ANCHOR_PARAM) {
            StrCopy(buffer, param->text, query.maxChars);
            return;
        }
        // Stops when there is room for no more than the terminator: with maxChars 8 and used 7, 7
        // + 1 >= 8 holds.
        if (used + 1 >= query.maxChars)
            return;
        // Each line's text is written over the terminator of the one before it, which joins a
        // wrapped anchor together again.
        CtlTextBtnGetText(c, buffer + used, query.maxChars - used);
        used += StrLen(buffer + used);
    }
}

void FillArray(TArray<char16_t>* out, const char16_t* text) {
    out->Grow(0, 0);
    // Without a text the terminator is still appended, so the reader gets an empty string.
    if (text)
        out->AppendRun(text, StrLen(text));
    out->Append(u'\0');
}

bool SetWord(uint32_t* slot, uint32_t value, FrameId frameId) {
    if (*slot == value)
        return false;
    *slot = value;
    // A repaint alone would not do: anchor buttons are given their colours and flags when Layout
    // creates them, so they have to be made again.
    Relayout(frameId);
    return true;
}

}  // namespace

uintptr_t CtlTextMlProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: return 0;
        case FRAME_MSG_CREATE: {
            auto* inst = new CCtlTextMl;
            *hdr->param = inst;
            inst->frameId = self;
            inst->base = CtlTextMlStyle{0, 0xFF64BEEB, 0x100, 0xFF78D2FF, 0, 0, -1, 0, 0, {}};
            FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
            FrameSetGamepadFlags(self, 0, 48);
            // data points to the pointer to the first text; a null one leaves the control empty
            // until a text is set by message.
            if (auto* coded = *static_cast<const char16_t**>(data))
                SetCoded(inst, coded);
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            auto* inst = CtlInstanceGet<CCtlTextMl>(hdr);
            inst->ReleaseImages();
            inst->FreeAnchorTexts();
            delete inst;
            *hdr->param = nullptr;
            return 0;
        }
        default: break;
    }
    // Before creation and after destruction there is no instance to work on.
    if (!hdr->param || !*hdr->param)
        return 0;
    auto* inst = CtlInstanceGet<CCtlTextMl>(hdr);
    // The flag and filter messages carry their value in the pointer itself, while the colour
    // messages point to theirs.
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // DrawSnippet adds its content to TEXT_LAYER, so the walk is skipped when that layer
            // is not being painted.
            if (inst->Decoded() && (paint.layerMask & (1u << TEXT_LAYER)))
                CtlTextMl::Markup(inst->base, FrameGetFontHeight(self), FrameRect{0, 0, paint.width, paint.height},
                                  nullptr, inst->Decoded(), inst->images.data(),
                                  static_cast<uint32_t>(inst->images.size()), NoImage, DrawSnippet, inst);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            auto& n = *static_cast<FrameNotifyMsg*>(data);
            int32_t anchorId;
            const AnchorParam* param;
            if (n.notifyId == CTL_TEXTBTN_NOTIFY_CLICKED && ChildAnchor(inst, n.frameId, &anchorId, &param))
                FrameNotifyParent(self, CTL_TEXTML_NOTIFY_ANCHOR_CLICKED,
                                  reinterpret_cast<void*>(static_cast<intptr_t>(anchorId)), n.result);
            else if (n.notifyId == CTL_IMG_NOTIFY_MOUSE_DOWN && n.childCode == CTL_TEXTML_CHILD_ANCHOR_IMAGE)
                FrameNotifyParent(self, CTL_TEXTML_NOTIFY_ANCHOR_CLICKED,
                                  reinterpret_cast<void*>(static_cast<intptr_t>(
                                      static_cast<int32_t>(FrameGetUserData(n.frameId)))),
                                  n.result);
            return 0;
        }
        case FRAME_MSG_LAYOUT: Layout(inst, *static_cast<const FrameLayoutMsg*>(data)); return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            if (!inst->Decoded()) {
                *m.size = Coord2f{0, 0};
                return 0;
            }
            // Markup gathers the extent of all runs here, and the size is the difference of its
            // edges: x from 4 to 104 gives a width of 100.
            FrameRect bounds{};
            CtlTextMl::Markup(inst->base, FrameGetFontHeight(self), FrameRect{0, 0, m.width, m.height}, &bounds,
                              inst->Decoded(), inst->images.data(), static_cast<uint32_t>(inst->images.size()),
                              NoImage, MeasureSnippet, inst);
            ASSERTMSG(bounds.x1 >= bounds.x0 && bounds.y1 >= bounds.y0, "MathRectIsValid(rect)");
            *m.size = Coord2f{bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
            return 0;
        }
        case FRAME_MSG_TEXT_STYLE: FrameInvalidate(self); return 0;
        case FRAME_MSG_TEXT_DECODED: OnTextDecoded(inst, *static_cast<const FrameTextDecodedMsg*>(data)); return 0;
        case FRAME_MSG_FONT_SET_CHANGED:
            if (!inst->text.empty() && inst->split != 0) {
                // From here until the new text arrives the control has no decoded text.
                inst->DropDecoded();
                FrameDecodeText(self, inst->Coded(), static_cast<const uint32_t*>(data)[1]);
            }
            return 0;
        case CTL_TEXTML_MSG_REDECODE:
            // Decoding again gives the parent another chance to filter; without a filter the
            // message does nothing.
            if (inst->filter && inst->Decoded()) {
                inst->DropDecoded();
                FrameDecodeText(self, inst->Coded(), 0);
            }
            return 0;
        case CTL_TEXTML_MSG_GET_ANCHOR_TEXT:
        case CTL_TEXTML_MSG_GET_ANCHOR_PARAM:
            AnchorQuery(inst, hdr->msgId, *static_cast<const CtlTextMlAnchorQuery*>(data),
                        static_cast<char16_t*>(result));
            return 0;
        case CTL_TEXTML_MSG_GET_DECODED_TEXT:
            ASSERTMSG(result, "decodedText");
            FillArray(static_cast<TArray<char16_t>*>(result), inst->Decoded());
            return 0;
        case CTL_TEXTML_MSG_GET_CODED_TEXT:
            ASSERTMSG(result, "codedText");
            FillArray(static_cast<TArray<char16_t>*>(result), inst->Coded());
            return 0;
        case CTL_TEXTML_MSG_SET_ANCHOR_COLOR:
            SetWord(&inst->base.anchorColor, *static_cast<const uint32_t*>(data), self);
            return 0;
        case CTL_TEXTML_MSG_SET_ANCHOR_TEXT_FLAGS: SetWord(&inst->base.anchorTextFlags, word, self); return 0;
        case CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR:
            SetWord(&inst->base.anchorHoverColor, *static_cast<const uint32_t*>(data), self);
            return 0;
        case CTL_TEXTML_MSG_SET_TEXT_COLOR:
            SetWord(&inst->base.textColor, *static_cast<const uint32_t*>(data), self);
            return 0;
        // Works from the next decode on; a decoded text already in place stays as it is.
        case CTL_TEXTML_MSG_SET_FILTER: inst->filter = word; return 0;
        case CTL_TEXTML_MSG_SET_TEXT_FLAGS: SetWord(&inst->base.textFlags, word, self); return 0;
        case CTL_TEXTML_MSG_SET_CODED_TEXT:
            ASSERTMSG(data, "codedText");
            SetCoded(inst, static_cast<const char16_t*>(data));
            return 0;
        case CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES: {
            const auto& msg = *static_cast<const CtlTextMlImagesMsg*>(data);
            ASSERTMSG(msg.codedText, "msg.codedText");
            ASSERTMSG(!(msg.imageCount && !msg.imageFilenames), "!(msg.imageCount && !msg.imageFilenames)");
            inst->ReleaseImages();
            // Gathered outside the instance, because SetCoded closes everything in inst->images.
            // The list can be moved in only after that call.
            std::vector<HGrMaterial> images;
            for (uint32_t i = 0; i < msg.imageCount; ++i) {
                ASSERTMSG(msg.imageFilenames[i], "filename");
                HGrMaterial material = CtlTextMlLoadImageMaterial(msg.imageFilenames[i]);
                ASSERTMSG(material, "material");
                images.push_back(material);
            }
            SetCoded(inst, msg.codedText);
            inst->images = std::move(images);
            return 0;
        }
        default: break;
    }
    return 0;
}

void CtlTextMlSetCodedText(FrameId frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t*>(codedText), nullptr);
}

void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, codedText);
}

void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText) {
    ASSERTMSG(decodedText, "decodedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_DECODED_TEXT, nullptr, decodedText);
}

// Works from anchor buttons, so a control with CTL_TEXTML_STYLE_REPORT_ANCHORS, which makes none,
// leaves buffer untouched.
void CtlTextMlGetAnchorText(FrameId frameId, int32_t anchorId, char16_t* buffer, uint32_t maxChars) {
    CtlTextMlAnchorQuery query{anchorId, maxChars};
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_ANCHOR_TEXT, &query, buffer);
}

// The parameter comes from AnchorParam, so CTL_TEXTML_PARAM_CHARS limits it even when maxChars is
// larger.
void CtlTextMlGetAnchorParam(FrameId frameId, int32_t anchorId, char16_t* buffer, uint32_t maxChars) {
    CtlTextMlAnchorQuery query{anchorId, maxChars};
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_ANCHOR_PARAM, &query, buffer);
}
