// The auto-complete edit: see CtlEditAutoComplete.h.
#include "Engine/Controls/CtlEditAutoComplete.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t LIST_STYLES = 0x20128;
constexpr uint32_t ITEM_STYLES = 0xE001;
constexpr uint32_t KEY_DOWN = 28;
constexpr uint32_t KEY_UP = 31;

// Each candidate sits in its own heap allocation, so the pointers in m_byHash and the characters
// handed to list items stay valid while m_candidates grows or shifts.
struct CtlEditCandidate {
    std::u16string text;
    bool generation;
    int32_t id;
};

class CCtlEditAutoComplete {
public:
    explicit CCtlEditAutoComplete(FrameId frameId) : m_frameId(frameId) {}

    // Looked up by child code on every call instead of being cached, so no stale id remains once
    // the list is destroyed; callers take 0 as "no list".
    FrameId List() const { return FrameGetChild(m_frameId, CTL_EDIT_AUTO_CHILD_LIST); }

    // The defaults are filled in first and the message then goes to the control's own frame, so a
    // subclass need only overwrite what it wants to change. Nothing is cached: each call asks
    // again.
    CtlEditAutoListSettings Settings() const {
        CtlEditAutoListSettings s{CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100};
        FrameSendMsg(m_frameId, CTL_EDIT_AUTO_MSG_GET_LIST_SETTINGS, nullptr, &s);
        return s;
    }

    // The hash only narrows the search, since different texts can share one; length and a
    // case-insensitive comparison decide.
    CtlEditCandidate* Find(const char16_t* text, uint32_t length) {
        auto range = m_byHash.equal_range(StrHashI(text, length));
        for (auto it = range.first; it != range.second; ++it)
            if (it->second->text.size() == length && !StrCmpI(it->second->text.c_str(), text, length))
                return it->second;
        return nullptr;
    }

    void AddItem(FrameId list, const CtlEditCandidate& c) {
        CtlFrameListAddItem(list, ITEM_STYLES, c.id, Settings().itemProc, const_cast<char16_t*>(c.text.c_str()));
    }

    // Replaces the whole set by mark and sweep, so candidates present in both sets keep their id
    // and list item. Example: "Ann", "Bob" get ids 0 and 1; a following set "bob", "Cid" marks
    // Bob, which keeps its old spelling and id 1, adds Cid as 2 and removes Ann. A null strings
    // pointer removes everything.
    void SetCandidates(const CtlEditAutoCandidates& set) {
        const bool generation = !m_generation;
        const FrameId list = List();
        const char16_t* p = set.strings;
        const char16_t* end = p ? p + set.charCount : p;
        while (p && p < end) {
            // Strings are separated by terminators within charCount characters; a last one without
            // a terminator ends at the end of the block.
            const char16_t* stop = std::find(p, end, u'\0');
            const uint32_t length = static_cast<uint32_t>(stop - p);
            // Empty strings are skipped. A duplicate within the set finds the entry its first
            // occurrence added and is merely marked again.
            if (length) {
                if (CtlEditCandidate* known = Find(p, length)) {
                    known->generation = generation;
                } else {
                    m_candidates.push_back(std::make_unique<CtlEditCandidate>(
                        CtlEditCandidate{std::u16string(p, length), generation, m_nextId++}));
                    CtlEditCandidate* added = m_candidates.back().get();
                    m_byHash.emplace(StrHashI(added->text.c_str(), length), added);
                    if (list)
                        AddItem(list, *added);
                }
            }
            p = stop + 1;
        }
        // Whatever does not carry the new mark was not in this set.
        for (auto it = m_candidates.begin(); it != m_candidates.end();) {
            if ((*it)->generation == generation) {
                ++it;
                continue;
            }
            if (list)
                CtlSendMsg86Arg(list, static_cast<uintptr_t>((*it)->id));
            auto range = m_byHash.equal_range(StrHashI((*it)->text.c_str(), static_cast<uint32_t>((*it)->text.size())));
            // Other candidates may share the hash, so the entry is matched by pointer. It must go
            // before the erase below frees the candidate it points to.
            for (auto h = range.first; h != range.second; ++h) {
                if (h->second == it->get()) {
                    m_byHash.erase(h);
                    break;
                }
            }
            it = m_candidates.erase(it);
        }
        // All survivors now carry this same value, so one flipping bit is enough to tell the next
        // set's marks from old ones.
        m_generation = generation;
    }

    // Must be called only while no list exists; TextChanged and the focus handler both test for
    // that first.
    void BuildList() {
        ASSERTMSG(!List(), "!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)");
        const CtlEditAutoListSettings s = Settings();
        CtlViewPageDesc page{0, CtlFrameListSelectProc, nullptr};
        const FrameId list = FrameCreate(m_frameId, LIST_STYLES, CTL_EDIT_AUTO_CHILD_LIST, s.listProc, &page, nullptr);
        FrameSetDepth(list, -1);
        // Items are made hidden (a later set's new candidates wait for the next change);
        // a new list shows them all.
        for (const auto& c : m_candidates) {
            AddItem(list, *c);
            CtlSendMsg99Pair(list, static_cast<uintptr_t>(c->id), 1);
        }
        CtlSendMsg98Arg(list, reinterpret_cast<uintptr_t>(&CtlTextSelectableCompare));
    }

    void DestroyList() {
        if (FrameId list = List())
            FrameDestroy(list);
    }

    static std::u16string ItemText(FrameId item) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(item, &text);
        return text.Count() ? std::u16string(text.begin()) : std::u16string();
    }

    // The buffer has room for the terminator, and the result is cut at the terminator actually
    // written, because the edit may return less than its length. Example: with the multiword style
    // "new " has length 4, but "new" comes back and the string shrinks to 3.
    std::u16string EditText() const {
        const uint32_t length = CtlEditGetTextLength(m_frameId);
        std::u16string text(length + 1, u'\0');
        CtlEditGetText(m_frameId, length + 1, text.data());
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        return text;
    }

    // The length test comes first, so a candidate shorter than the typed text never matches:
    // "London" begins with "lon", "Lo" does not.
    static bool BeginsWith(const std::u16string& text, const std::u16string& typed) {
        return text.size() >= typed.size() &&
               !StrCmpI(text.c_str(), typed.c_str(), static_cast<uint32_t>(typed.size()));
    }

    // Filters or builds the list, then completes inline, but only when the text grew since the
    // last change. Example: going from "lo" to "lon" fills in "London" with "don" selected, and
    // m_typed becomes "lon". Backspace removes the selection and leaves "lon", which is not longer
    // than m_typed, so the completion does not come straight back. Without focus only m_typed is
    // updated.
    void TextChanged() {
        const std::u16string text = EditText();
        if (text.empty() && !FrameTestStyles(m_frameId, CTL_EDIT_AUTO_STYLE_SHOW_EMPTY)) {
            DestroyList();
        } else if (FrameHasFocus(m_frameId)) {
            if (FrameId list = List()) {
                FrameId item = 0;
                int32_t code = 0;
                CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
                while (item) {
                    const std::u16string itemText = ItemText(item);
                    // An item without text yet cannot be tested; ItemNotify does it when the text
                    // arrives.
                    if (!itemText.empty())
                        CtlSendMsg99Pair(list, static_cast<uintptr_t>(code), BeginsWith(itemText, text) ? 1 : 0);
                    CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_AFTER, code, &item, &code);
                }
            } else {
                BuildList();
            }
            const FrameId list = List();
            if (text.size() > m_typed.size()) {
                // The first shown candidate that begins with the text: a freshly built list
                // shows every candidate, and only a matching one may replace what was typed.
                FrameId item = 0;
                int32_t code = 0;
                CtlFrameListGetRelativeShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
                while (item) {
                    const std::u16string itemText = ItemText(item);
                    if (BeginsWith(itemText, text)) {
                        CtlEditSetText(m_frameId, itemText.c_str());
                        // The caret goes to the end and the selection reaches back to the typed
                        // length, so the next key replaces just the completed part.
                        CtlEditSetSelection(m_frameId, static_cast<uint32_t>(itemText.size()),
                                            static_cast<uint32_t>(text.size()));
                        break;
                    }
                    CtlFrameListGetRelativeShownItem(list, CTL_FRAMELIST_REL_AFTER, code, &item, &code);
                }
            } else {
                CtlSendMsg100(list);
            }
        }
        // Keeps what was typed, not the completed text: the growth test above and the restore in
        // Walk both depend on it.
        m_typed = text;
    }

    // Steps through the shown items and puts the chosen text into the edit. With nothing selected,
    // forward starts at the first item and backward at the last; stepping past either end brings
    // back the typed text.
    void Walk(bool forward) {
        const FrameId list = List();
        if (!list)
            return;
        FrameId item = 0;
        int32_t code = 0, selected = 0;
        if (CtlFrameListGetSelection(list, &selected)) {
            CtlFrameListGetRelativeShownItem(list, forward ? CTL_FRAMELIST_REL_AFTER : CTL_FRAMELIST_REL_BEFORE,
                                             selected, &item, &code);
            if (!item) {
                CtlSendMsg100(list);
                CtlEditSetText(m_frameId, m_typed.c_str());
                return;
            }
        } else {
            CtlFrameListGetRelativeShownItem(list, forward ? CTL_FRAMELIST_REL_FIRST : CTL_FRAMELIST_REL_LAST, 0, &item,
                                             &code);
            if (!item)
                return;
        }
        CtlSendMsg102Arg(list, static_cast<uintptr_t>(code));
        CtlEditSetText(m_frameId, ItemText(item).c_str());
        // Keep the chosen item in view.
        FrameRect rect{};
        CtlFrameListGetItemRect(list, code, &rect);
        FrameId page = 0;
        FrameSendMsg(list, CTL_VIEW_MSG_GET_PAGE, nullptr, &page);
        if (page) {
            Coord2f lo{}, hi{};
            // The item's corners are converted from the space of frame 0 into that of the page,
            // which the scroll request expects.
            FrameMapPoint(&lo, 0, Coord2f{rect.x0, rect.y0}, page);
            FrameMapPoint(&hi, 0, Coord2f{rect.x1, rect.y1}, page);
            FrameRect local{lo.x, lo.y, hi.x, hi.y};
            FrameSendMsg(list, CTL_VIEW_MSG_SCROLL_TO_RECT, &local, nullptr);
        }
    }

    void ItemNotify(const CtlFrameListItemNotify& n) {
        const FrameId list = List();
        if (n.notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATE) {
            // The text is copied before DestroyList, which takes the item down with the list.
            const std::u16string text = ItemText(n.frameId);
            CtlEditSetText(m_frameId, text.c_str());
            CtlEditSetSelection(m_frameId, static_cast<uint32_t>(text.size()), 0);
            DestroyList();
        } else if (n.notifyId == CTL_TEXTSEL_NOTIFY_DECODED && reinterpret_cast<uintptr_t>(n.data) == 0 && list) {
            CtlSendMsg95Arg(list, static_cast<uintptr_t>(n.code));
            CtlSendMsg99Pair(list, static_cast<uintptr_t>(n.code), BeginsWith(ItemText(n.frameId), EditText()) ? 1 : 0);
        }
    }

    // Tries the y0 side of the edit first and switches to the y1 side if that position has a
    // negative y in root space. Example with zero offsets: an edit from 20 to 40 and a list 50
    // high give y = -30; if that is also negative in root space, y becomes 40.
    void Place(const FrameLayoutMsg& layout) {
        const FrameId list = List();
        if (!list)
            return;
        const CtlEditAutoListSettings s = Settings();
        const float editWidth = layout.outer.x1 - layout.outer.x0;
        // Clamped at zero, since a large xOffset or a negative widthAddition could exceed the
        // edit's width.
        const float width = std::max(0.0f, editWidth - s.xOffset + s.widthAddition);
        Coord2f size{};
        FrameMeasure(&size, list, Coord2f{width, s.maxHeight});
        const float x = layout.outer.x0 + s.xOffset;
        float y = layout.outer.y0 - size.y + s.yOffsetBelow;
        Coord2f root{};
        FrameMapPoint(&root, m_frameId, Coord2f{x, y}, 0);
        if (root.y < 0)
            y = layout.outer.y1 + s.yOffsetAbove;
        FrameSetRect(list, Coord2f{x, y}, Coord2f{width, size.y});
    }

    FrameId m_frameId;
    // The text as of the last change notification, before any inline completion.
    std::u16string m_typed;
    std::vector<std::unique_ptr<CtlEditCandidate>> m_candidates;  // insertion order
    // Non-owning; every entry must be removed before its candidate is freed.
    std::unordered_multimap<uint32_t, CtlEditCandidate*> m_byHash;
    // Only ever counts up, so a removed candidate's id is not handed to a new one.
    int32_t m_nextId = 0;
    bool m_generation = false;
};

}  // namespace

// Layered over CtlEditProc. The first switch manages the instance's lifetime; the second needs an
// instance, and most of its cases go on to the base afterwards.
uintptr_t CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlEditProc;
            return 0;
        case FRAME_MSG_CREATE:
            // The instance is stored before the base handles creation, so messages sent during
            // that call already find it.
            ASSERTMSG(hdr->param && !*hdr->param, "!*hdr.param");
            *hdr->param = new CCtlEditAutoComplete(self);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            // Deleted and cleared before the base call, so messages arriving during the rest of
            // the teardown go straight to the base.
            delete CtlInstanceGet<CCtlEditAutoComplete>(hdr);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* inst = CtlInstanceGet<CCtlEditAutoComplete>(hdr);
    switch (hdr->msgId) {
        case CTL_EDIT_AUTO_MSG_SET_CANDIDATES:
            inst->SetCandidates(*static_cast<const CtlEditAutoCandidates*>(data));
            return 0;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = static_cast<const FrameKeyMsg*>(data)->key;
            // Both keys are consumed even when there is no list to walk, so the base edit never
            // sees them.
            if (key == KEY_DOWN || key == KEY_UP) {
                inst->Walk(key == KEY_DOWN);
                return 0;
            }
            break;
        }
        case FRAME_MSG_FOCUS:
            // Null data means focus was lost. On gaining focus the list opens only with the
            // show-empty style, whether or not the edit holds text.
            if (!data)
                inst->DestroyList();
            else if (FrameTestStyles(self, CTL_EDIT_AUTO_STYLE_SHOW_EMPTY) && !inst->List())
                inst->BuildList();
            break;
        case FRAME_MSG_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.frameId == self && n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                inst->TextChanged();
                // If the control was destroyed during the call, inst is already deleted and the
                // message must not reach the base.
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == CTL_EDIT_AUTO_CHILD_LIST && n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data) {
                inst->ItemNotify(*static_cast<const CtlFrameListItemNotify*>(n.data));
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: inst->Place(*static_cast<const FrameLayoutMsg*>(data)); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
