// Forms: dialog layouts as data, from form files or registered in code. Form files
// come from outside, so every problem in one is logged and skipped, never fatal.
#include "Engine/Frame/FrFrame.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps form layouts in two flat tables and works out sizes and positions for the frames bound to
// them. Loading or registering a form appends its controls as one run and inserts a form record
// holding the run's start and count. FrameApplyForm matches that run against a frame's children
// and stores a control index in each child it finds. The size and position getters go from that
// index to the control and, through its form hash, to the form. A form must therefore be in the
// tables, and the children must exist, before it is applied.
struct FormRec {
    uint32_t hash;
    uint16_t defWidth, defHeight;
    uint16_t firstControl, controlCount;
};

struct ControlRec {
    uint32_t key;  // name hash, or the child code of a code form
    uint32_t formHash;
    uint32_t flags;
    int16_t x, y;
    uint16_t width, height;
    uint16_t defWidth, defHeight;
};

struct Tables {
    std::vector<FormRec> forms;  // sorted by hash
    // Frames hold indexes into this vector, so entries are appended and never moved or removed
    // before shutdown.
    std::vector<ControlRec> controls;
};

Tables& T() {
    static Tables* s = new Tables;
    return *s;
}

// The result points into the sorted vector and goes stale at the next InsertForm.
const FormRec* FindForm(uint32_t hash) {
    auto& forms = T().forms;
    auto at = std::lower_bound(forms.begin(), forms.end(), hash,
                               [](const FormRec& f, uint32_t h) { return f.hash < h; });
    return at != forms.end() && at->hash == hash ? &*at : nullptr;
}

// Does not look for an equal hash; both callers try FindForm first.
void InsertForm(const FormRec& form) {
    auto& forms = T().forms;
    auto at = std::lower_bound(forms.begin(), forms.end(), form.hash,
                               [](const FormRec& f, uint32_t h) { return f.hash < h; });
    forms.insert(at, form);
}

uint32_t Letters(const char16_t* text) {
    uint32_t flags = 0;
    for (; *text; ++text) {
        // Setting bit 0x20 folds ASCII capitals to small letters, so "LRt" means left, right and
        // top in any order or case.
        switch (*text | 0x20) {
            case 'b': flags |= FRAME_FORM_BOTTOM; break;
            case 'l': flags |= FRAME_FORM_LEFT; break;
            case 'r': flags |= FRAME_FORM_RIGHT; break;
            case 't': flags |= FRAME_FORM_TOP; break;
            case 's': flags |= FRAME_FORM_SCREEN; break;
            case 'h': flags |= FRAME_FORM_CENTRE_X; break;
            case 'v': flags |= FRAME_FORM_CENTRE_Y; break;
            default: break;
        }
    }
    return flags;
}

// A negative ctlSpec means the frame has no control, and callers then get null.
const ControlRec* ControlOf(const Frame* frame) {
    if (frame->form.ctlSpec < 0)
        return nullptr;
    ASSERTMSG(static_cast<size_t>(frame->form.ctlSpec) < T().controls.size(), "m_ctlSpec < s_ctlSpecs.Count()");
    return &T().controls[static_cast<size_t>(frame->form.ctlSpec)];
}

const FormRec& FormOf(const ControlRec& control) {
    const FormRec* form = FindForm(control.formHash);
    ASSERTMSG(form, "dlgSpec");
    return *form;
}

Coord2u ScreenPixels() {
    Coord2f screen = FrameGetScreenSize();
    return Coord2u{static_cast<uint32_t>(MathRoundToInt(screen.x)), static_cast<uint32_t>(MathRoundToInt(screen.y))};
}

void LoadSection(HProfile profile, const char16_t* section) {
    Tables& t = T();
    uint32_t formHash = StrHashI(section, StrLen(section));
    // The first form with a hash wins, so a section repeated in a later file is logged and left
    // out.
    if (FindForm(formHash)) {
        LogMsg(LOG_TYPE_ERROR, u"Frame: Form '%s' hashes to same value as an existing form.", section);
        return;
    }
    // The run starts at the current end of the controls; its count stays 0 until the keys are
    // read, since some may be skipped.
    FormRec form{formHash, static_cast<uint16_t>(ProfileGetUnsigned(profile, section, u"DefSize", 0, 0)),
                 static_cast<uint16_t>(ProfileGetUnsigned(profile, section, u"DefSize", 0, 1)),
                 static_cast<uint16_t>(t.controls.size()), 0};
    size_t first = t.controls.size();
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
    while (const char16_t* key = ProfileKeyEnumNext(keys)) {
        // DefSize shares the section with the controls but describes the form itself.
        if (!StrCmpI(key, u"DefSize", 0xFFFFFFFF))
            continue;
        uint32_t keyHash = StrHashI(key, StrLen(key));
        // Only this form's run is searched, so two forms may use the same control key.
        bool taken = std::any_of(t.controls.begin() + static_cast<std::ptrdiff_t>(first), t.controls.end(),
                                 [keyHash](const ControlRec& c) { return c.key == keyHash; });
        if (taken) {
            LogMsg(LOG_TYPE_ERROR,
                   u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same section.",
                   key, section);
            continue;
        }
        // Fields 0 to 3 are x, y, width and height, field 4 the placement letters, and 5 and 6 the
        // default size. Missing numbers read as 0 and missing letters as no flags.
        ControlRec c{keyHash,
                     formHash,
                     Letters(ProfileGetString(profile, section, key, u"", 4)),
                     static_cast<int16_t>(ProfileGetInt(profile, section, key, 0, 0)),
                     static_cast<int16_t>(ProfileGetInt(profile, section, key, 0, 1)),
                     static_cast<uint16_t>(ProfileGetUnsigned(profile, section, key, 0, 2)),
                     static_cast<uint16_t>(ProfileGetUnsigned(profile, section, key, 0, 3)),
                     static_cast<uint16_t>(ProfileGetUnsigned(profile, section, key, 0, 5)),
                     static_cast<uint16_t>(ProfileGetUnsigned(profile, section, key, 0, 6))};
        // A control held by its left or top edge alone is placed without the form's default size;
        // other placements are reported when that size is 0. The message is only a warning, and
        // the control is kept.
        if (!(c.flags & FRAME_FORM_SCREEN)) {
            if ((c.flags & (FRAME_FORM_LEFT | FRAME_FORM_RIGHT)) != FRAME_FORM_LEFT && !form.defWidth)
                LogMsg(LOG_TYPE_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key,
                       section);
            if ((c.flags & (FRAME_FORM_TOP | FRAME_FORM_BOTTOM)) != FRAME_FORM_TOP && !form.defHeight)
                LogMsg(LOG_TYPE_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key,
                       section);
        }
        t.controls.push_back(c);
    }
    HandleClose(keys);
    form.controlCount = static_cast<uint16_t>(t.controls.size() - first);
    InsertForm(form);
}

}  // namespace

void FrameLoadFormFile(const char16_t* filename) {
    ASSERT(filename);
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, filename)) {
        uint8_t stream;
        // A name may stand for an archive file id, which is logged as a number in place of the
        // text.
        if (uint32_t id = ExtractArchiveFileId(filename, &stream))
            LogMsg(LOG_TYPE_ERROR, u"Frame: Failed to load form file %#08x", id);
        else
            LogMsg(LOG_TYPE_ERROR, u"Frame: Failed to load form file %s", filename);
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections))
        LoadSection(profile, section);
    HandleClose(sections);
    HandleClose(profile);
}

void FrameRegisterForm(FrameId frameId, const char16_t* formName, Coord2u defSize, uint32_t formControlCount,
                       const FrameFormControl* formControls) {
    ASSERT(formName);
    ASSERT(formControlCount);
    ASSERT(formControls);
    Tables& t = T();
    uint32_t hash = StrHashI(formName, StrLen(formName));
    // An existing form is left as it is, so repeated calls add nothing and just apply it. A form
    // file loaded earlier under the same name takes precedence over the numbers given here.
    if (!FindForm(hash)) {
        // Inserted before the controls are appended, while the vector's size is still the index of
        // the first one.
        InsertForm(FormRec{hash, static_cast<uint16_t>(defSize.x), static_cast<uint16_t>(defSize.y),
                           static_cast<uint16_t>(t.controls.size()), static_cast<uint16_t>(formControlCount)});
        for (uint32_t i = 0; i < formControlCount; ++i) {
            const FrameFormControl& c = formControls[i];
            // FRAME_FORM_CODE marks the key as a child code, so that FrameApplyForm does not look
            // it up as a name hash.
            t.controls.push_back(ControlRec{c.childCode, hash, c.flags | FRAME_FORM_CODE, static_cast<int16_t>(c.x),
                                            static_cast<int16_t>(c.y), static_cast<uint16_t>(c.width),
                                            static_cast<uint16_t>(c.height), static_cast<uint16_t>(c.defWidth),
                                            static_cast<uint16_t>(c.defHeight)});
        }
    }
    FrameApplyForm(frameId, formName);
}

void FrameApplyForm(FrameId frameId, const char16_t* formName) {
    ASSERT(formName);
    // Id 0 applies the form to the root frame.
    Frame* frame = frameId ? FrameFromId(frameId) : FrRelationGetRoot();
    uint32_t hash = StrHashI(formName, StrLen(formName));
    const FormRec* form = FindForm(hash);
    // An unknown form is ignored and the frame keeps the one it had.
    if (!form)
        return;
    // The hash is stored rather than a position, because inserting a form shifts the records
    // sorted after it.
    frame->form.formHash = hash;
    for (uint32_t i = 0; i < form->controlCount; ++i) {
        uint32_t index = form->firstControl + i;
        const ControlRec& c = T().controls[index];
        Frame* child = (c.flags & FRAME_FORM_CODE) ? FrRelationFindChild(frame, static_cast<int32_t>(c.key))
                                                   : FrRelationFindChildByNameHash(frame, c.key);
        // Controls without a matching child are skipped; a child created later is bound only when
        // the form is applied again.
        if (!child)
            continue;
        child->form.ctlSpec = static_cast<int32_t>(index);
        FrRectQueue(child);
    }
}

Coord2u FrFormGetSize(const Frame* frame) {
    // 0xFFFFFFFF marks a frame with no form; that and an unknown hash both give a size of 0 by 0.
    const FormRec* form = frame->form.formHash == 0xFFFFFFFF ? nullptr : FindForm(frame->form.formHash);
    return form ? Coord2u{form->defWidth, form->defHeight} : Coord2u{0, 0};
}

// Writes a zero size when there is no control, whereas the two getters below leave their output
// untouched.
bool FrFormGetControlDefSize(const Frame* frame, Coord2u* size) {
    const ControlRec* c = ControlOf(frame);
    *size = c ? Coord2u{c->defWidth, c->defHeight} : Coord2u{0, 0};
    return c != nullptr;
}

bool FrFormGetControlSize(const Frame* frame, Coord2u parentSize, Coord2u* size) {
    const ControlRec* c = ControlOf(frame);
    if (!c)
        return false;
    const FormRec& form = FormOf(*c);
    if (c->flags & FRAME_FORM_SCREEN)
        parentSize = ScreenPixels();
    // Signed 64-bit values let the sums below go negative and be clamped instead of wrapping.
    int64_t w = c->width, h = c->height;
    // Held at both edges, the control grows with its parent: width 100 in a form 400 wide becomes
    // 200 in a parent of 500. In a parent of 250 the sum is -50 and is raised to 1. A width of 0
    // is not stretched.
    if (w && (c->flags & FRAME_FORM_LEFT) && (c->flags & FRAME_FORM_RIGHT))
        w = std::max<int64_t>(w + parentSize.x - form.defWidth, 1);
    if (h && (c->flags & FRAME_FORM_TOP) && (c->flags & FRAME_FORM_BOTTOM))
        h = std::max<int64_t>(h + parentSize.y - form.defHeight, 1);
    *size = Coord2u{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    return true;
}

bool FrFormGetControlPosition(const Frame* frame, Coord2i parentOrigin, Coord2u parentSize, Coord2u size,
                              Coord2i* position) {
    const ControlRec* c = ControlOf(frame);
    if (!c)
        return false;
    const FormRec& form = FormOf(*c);
    if (c->flags & FRAME_FORM_SCREEN)
        parentSize = ScreenPixels();
    // Unsigned arithmetic as the form's numbers always were; a result left of the
    // parent wraps back to its negative value when read as signed.
    auto x = static_cast<uint32_t>(c->x), y = static_cast<uint32_t>(c->y);
    uint32_t fw = form.defWidth, fh = form.defHeight, cw = c->width, ch = c->height;
    uint32_t px, py;
    // Left is tested first, so a control stretched between both edges starts at x. Take form width
    // 400, x 300, control width 80, parent 500 and size 80. Right keeps the margin of 20 and gives
    // 400. With no horizontal flag, the control's centre stays 140 right of the parent's centre,
    // as it was in the form, which gives 350.
    if (c->flags & FRAME_FORM_LEFT)
        px = x;
    else if (c->flags & FRAME_FORM_RIGHT)
        px = parentSize.x - (fw - x - cw) - size.x;
    else if (c->flags & FRAME_FORM_CENTRE_X)
        px = parentSize.x / 2 + x - size.x / 2;
    else
        px = parentSize.x / 2 + cw / 2 - fw / 2 - size.x / 2 + x;
    // The vertical axis follows the same rules, with top ahead of bottom and bottom ahead of
    // centre.
    if (c->flags & FRAME_FORM_TOP)
        py = y;
    else if (c->flags & FRAME_FORM_BOTTOM)
        py = parentSize.y - (fh - y - ch) - size.y;
    else if (c->flags & FRAME_FORM_CENTRE_Y)
        py = parentSize.y / 2 + y - size.y / 2;
    else
        py = parentSize.y / 2 + ch / 2 - fh / 2 - size.y / 2 + y;
    // The result so far is measured from the screen's origin, so the parent's is taken off: 700
    // with the parent at 200 becomes 500.
    if (c->flags & FRAME_FORM_SCREEN) {
        px -= static_cast<uint32_t>(parentOrigin.x);
        py -= static_cast<uint32_t>(parentOrigin.y);
    }
    *position = Coord2i{static_cast<int32_t>(px), static_cast<int32_t>(py)};
    return true;
}

// Frames keep their control index, so a size or position query for a bound frame after this fails
// the range check in ControlOf.
void FrFormShutdown() {
    Tables& t = T();
    t.forms = {};
    t.controls = {};
}
