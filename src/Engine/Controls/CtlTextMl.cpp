// The mark-up language and its layout engine: see CtlTextMl.h.
#include "Engine/Controls/CtlTextMl.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/TokenTable.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexFile.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

namespace {

// Parses a text with mark-up tags and lays it out through callbacks, from the top of a rectangle
// whose y grows upwards. CMarkup::Run cuts the text into plain runs and tags: PlaceRun offers a
// run to the snippet callback, which answers how much it placed and where the pen ended, while Tag
// moves the pen, places an image or changes the stack of open tags. The style is rebuilt from that
// stack before the next piece. Images can narrow the area for later runs until the text has passed
// them. Bad mark-up is logged and skipped; running out of room ends the layout.
constexpr uint32_t TAG_PAIRED = 0x40000000;
constexpr uint32_t TAG_CLOSING = 0x80000000;
// The low 30 bits hold the tag number: the opening a tag is 0x40000005 and the closing one
// 0xC0000005. Both mask to 5, which is how a closing tag finds its opener.
constexpr uint32_t TAG_NUMBER_MASK = 0x3FFFFFFF;

// Tags up to TAG_QUOTE act once where they stand; those from TAG_A on are paired and stay on the
// stack until closed.
enum : uint32_t {
    TAG_BR = 0,
    TAG_BRX = 1,
    TAG_IMG = 2,
    TAG_P = 3,
    TAG_QUOTE = 4,
    TAG_A = 5,
    TAG_B = 6,
    TAG_C = 7,
    TAG_FONT = 8,
    TAG_INDENT = 9,
    TAG_LI = 10,
    TAG_U = 11,
    TAG_S = 12,
};

constexpr int32_t Paired(uint32_t tag) { return static_cast<int32_t>(TAG_PAIRED | tag); }
constexpr int32_t Closing(uint32_t tag) { return static_cast<int32_t>(TAG_CLOSING | TAG_PAIRED | tag); }

// Matched in this order, so "<brx" before "<br" before "<b".
constexpr Token kTags[] = {
    {u"<brx", TAG_BRX},          {u"<br", TAG_BR},
    {u"<img", TAG_IMG},          {u"<p", TAG_P},
    {u"<quote", TAG_QUOTE},      {u"<a", Paired(TAG_A)},
    {u"</a", Closing(TAG_A)},    {u"<b", Paired(TAG_B)},
    {u"</b", Closing(TAG_B)},    {u"<c", Paired(TAG_C)},
    {u"</c", Closing(TAG_C)},    {u"<font", Paired(TAG_FONT)},
    {u"</font", Closing(TAG_FONT)}, {u"<indent", Paired(TAG_INDENT)},
    {u"</indent", Closing(TAG_INDENT)}, {u"<li", Paired(TAG_LI)},
    {u"</li", Closing(TAG_LI)},  {u"<u", Paired(TAG_U)},
    {u"</u", Closing(TAG_U)},    {u"<s", Paired(TAG_S)},
    {u"</s", Closing(TAG_S)},
};

enum class Kind { Alignment, Coordinate, Unsigned, Colour, Text };

struct ParamDef {
    const char16_t* name;
    Kind kind;
};
// The position in this array is the parameter's number. It must equal the CTL_TEXTML_PARAM
// constant and is also the bit in specifiedParams. The lone equals sign names the value written
// straight after the tag name.
constexpr ParamDef kParams[CTL_TEXTML_TAG_PARAMS] = {
    {u"halign=", Kind::Alignment},    {u"artSize=", Kind::Coordinate}, {u"consumeV=", Kind::Unsigned},
    {u"fileId=", Kind::Unsigned},     {u"color=", Kind::Colour},       {u"size=", Kind::Coordinate},
    {u"hoverColor=", Kind::Colour},   {u"textFlow=", Kind::Unsigned},  {u"viewPos=", Kind::Coordinate},
    {u"viewSize=", Kind::Coordinate}, {u"=", Kind::Unsigned},          {u"text=", Kind::Text},
};

// Image and CheckFlow compare halign with these numbers directly.
constexpr Token kAlignments[] = {{u"center", 1}, {u"left", 2}, {u"right", 3}};

struct NamedColor {
    const char16_t* name;
    uint32_t color;
};
// Looked up by the name after an at sign; the token table holds the index into this array, not the
// colour.
constexpr NamedColor kColors[] = {
    {u"CinName", 0xFFFFD373},      {u"ItemCommon", 0xFFFFFFFF},  {u"ItemEnhance", 0xFFA0F5F8},
    {u"ItemUncommon", 0xFFB38AEC}, {u"ItemRare", 0xFFFFD24F},    {u"ItemUnique", 0xFF00FF00},
    {u"ItemUniquePvp", 0xFFED1C24}, {u"ItemDull", 0xFFA0A0A0},   {u"ItemBasic", 0xFFFFFFFF},
    {u"ItemBonus", 0xFFA0F5F8},    {u"ItemAssign", 0xFF6CC16D},  {u"ItemCustom", 0xFFA0A0A0},
    {u"ItemRestrict", 0xFFF67D4D}, {u"ItemSell", 0xFFFFFF00},    {u"Label", 0xFFFFEAB8},
    {u"Quest", 0xFF00FF00},        {u"SkillDull", 0xFFA0A0A0},   {u"Warning", 0xFFED0002},
};

constexpr uint32_t REQUIRED_TAG_PARAMS = (1u << CTL_TEXTML_PARAM_HALIGN) | (1u << CTL_TEXTML_PARAM_ART_SIZE) |
                                         (1u << CTL_TEXTML_PARAM_VIEW_POS) | (1u << CTL_TEXTML_PARAM_VIEW_SIZE);
// Bits 0, 1, 8 and 9: compilation fails if the numbering of these parameters moves.
static_assert(REQUIRED_TAG_PARAMS == 0x303);

struct Tables {
    TokenTable tags, params, alignments, colors;
    Tables() {
        TokenTableInit(&tags, std::size(kTags), kTags);
        Token params[CTL_TEXTML_TAG_PARAMS];
        for (uint32_t i = 0; i < CTL_TEXTML_TAG_PARAMS; ++i)
            params[i] = Token{kParams[i].name, static_cast<int32_t>(i)};
        TokenTableInit(&this->params, CTL_TEXTML_TAG_PARAMS, params);
        TokenTableInit(&alignments, std::size(kAlignments), kAlignments);
        Token colors[std::size(kColors)];
        for (uint32_t i = 0; i < std::size(kColors); ++i)
            colors[i] = Token{kColors[i].name, static_cast<int32_t>(i)};
        TokenTableInit(&this->colors, std::size(kColors), colors);
    }
};

const Tables& GetTables() {
    // Built at the first call and shared by later ones; C++ guards the initialisation of a local
    // static across threads.
    static const Tables tables;
    return tables;
}

bool IsSpace(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

int HexDigit(char16_t ch) {
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

// Skips past what a failed value left: up to whitespace, '>' or the end.
const char16_t* SkipToken(const char16_t* p) {
    while (*p && *p != u'>' && !IsSpace(*p))
        ++p;
    return p;
}

// A name after '@' or '$' up to a space or '>' (79 characters kept).
const char16_t* ReadName(const char16_t* p, char16_t name[80]) {
    uint32_t n = 0;
    while (*p && *p != u' ' && *p != u'>') {
        if (n < 79)
            name[n++] = *p;
        ++p;
    }
    name[n] = 0;
    return p;
}

// ---- Bullet art ----------------------------------------------------------------------

struct BulletArt {
    HGrMaterial material = nullptr;
    Coord2f artSize{}, viewPos{}, viewSize{}, offset{};
};
// One bullet for all layouts. It owns the material handle, which CtlTextMlSetBulletArt closes when
// the art is replaced.
BulletArt s_bullet;

// Null when the texture cannot be loaded; otherwise the caller owns the returned handle. The
// texture handle is needed only to build the material and is closed here.
HGrMaterial MakeMaterial(const char16_t* filename, uint32_t layerFlags) {
    HGrTexture texture = GrTextureCreateFromFile(filename, 48);
    if (!texture)
        return nullptr;
    const uint32_t op = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x20003E0, 0);
    HandleClose(texture);
    return material;
}

// ---- Layout --------------------------------------------------------------------------

struct FlowRegion {
    // Non-zero: text gets the width beside the image back once it has passed it.
    uint32_t flow;
    int32_t halign;
    FrameRect rect;
};

// State of one layout pass. m_rect is the whole rectangle and m_area the part open to text at the
// moment, narrowed by indents and by images with text beside them. m_base is a reference, so the
// caller's style has to outlive the object.
class CMarkup {
public:
    CMarkup(const CtlTextMlStyle& base, float lineHeight, const FrameRect& rect, const HGrMaterial* images,
            uint32_t imageCount, CtlTextMlImageFunc imageFunc, CtlTextMlSnippetFunc snippetFunc, void* control)
        : m_base(base), m_givenLineHeight(lineHeight), m_rect(rect), m_area(rect), m_images(images),
          m_imageCount(imageCount), m_imageFunc(imageFunc), m_snippetFunc(snippetFunc), m_control(control) {
        m_style = base;
        m_lineTop = rect.y1;
        // Taken once from the caller's line height, so a font tag does not change the indent: a
        // height of 16 gives steps of 48.
        m_indentStep = 3 * lineHeight;
        SetLineHeight();
    }

    void Run(const char16_t* text, FrameRect* bounds);

private:
    void Recompute();
    // Style -1 means no font was chosen and takes the caller's height. Lines lie 2 units further
    // apart than they are high: 14 gives an advance of 16.
    void SetLineHeight() {
        m_lineHeight = m_style.textStyle == -1 ? m_givenLineHeight
                                               : FrameGetStyleFontHeight(static_cast<uint32_t>(m_style.textStyle));
        m_advance = m_lineHeight + 2;
    }
    void AddBounds(const FrameRect& r) {
        // The first rectangle is copied, not merged, or the zeros in m_bounds would stretch the
        // result to the origin.
        if (!m_hasBounds) {
            m_bounds = r;
            m_hasBounds = true;
            return;
        }
        m_bounds.x0 = std::min(m_bounds.x0, r.x0);
        m_bounds.y0 = std::min(m_bounds.y0, r.y0);
        m_bounds.x1 = std::max(m_bounds.x1, r.x1);
        m_bounds.y1 = std::max(m_bounds.y1, r.y1);
    }
    // Ends the line: the pen goes down by distance to the area's left edge.
    void NewLine(float distance) {
        // Down is towards smaller y. The step can take the pen past an image, so the regions are
        // checked here too.
        m_lineTop -= distance;
        m_penX = 0;
        CheckFlow(false);
    }
    // Places a run of count characters; false stops the layout.
    bool PlaceRun(const char16_t* run, uint32_t count, uint32_t* placed);
    void CheckFlow(bool runCut);
    void Tag(const char16_t** text);
    void Image(const CtlTextMlTagParams& params, const char16_t* tagText);
    void Bullet(const CtlTextMlTagParams& params);
    float AreaLeft() const { return m_rect.x0 + static_cast<float>(m_appliedIndent) * m_indentStep; }

    const CtlTextMlStyle& m_base;
    float m_givenLineHeight;
    FrameRect m_rect;
    FrameRect m_area;
    const HGrMaterial* m_images;
    uint32_t m_imageCount;
    CtlTextMlImageFunc m_imageFunc;
    CtlTextMlSnippetFunc m_snippetFunc;
    void* m_control;

    CtlTextMlStyle m_style;
    // Set by paired tags. Run rebuilds the style before the next piece, so a tag's own handling
    // still sees the old style and area.
    bool m_styleDirty = false;
    // The indent already contained in m_area.x0; Recompute moves the edge by the difference.
    uint32_t m_appliedIndent = 0;
    float m_lineHeight = 0, m_advance = 0, m_indentStep = 0;
    float m_lineTop = 0, m_penX = 0;
    // Characters still to be taken as plain text, tag brackets included; set by the quote tag.
    uint32_t m_rawCount = 0;
    // Never reset: it tells Image whether any text has come before it.
    bool m_placedText = false;
    bool m_stopped = false;
    bool m_hasBounds = false;
    FrameRect m_bounds{};
    struct Entry {
        uint32_t tag;
        CtlTextMlTagParams params;
    };
    std::vector<Entry> m_stack;
    std::vector<FlowRegion> m_regions;
};

// Starts from the base style and replays the open tags in order, so closing one just drops its
// effect. With green opened inside red, closing green brings red back.
void CMarkup::Recompute() {
    m_style = m_base;
    for (const Entry& e : m_stack) {
        const CtlTextMlTagParams& p = e.params;
        const auto has = [&p](uint32_t n) { return (p.specifiedParams >> n) & 1; };
        switch (e.tag) {
            case TAG_A:
                m_style.inAnchor = 1;
                m_style.anchorId = has(CTL_TEXTML_PARAM_VALUE) ? static_cast<int32_t>(p.value) : -1;
                if (has(CTL_TEXTML_PARAM_COLOR)) {
                    m_style.anchorColor = p.color;
                    // The default hover colour raises each channel by 30, capped at 255, and keeps
                    // alpha: 0xFF64F0FF becomes 0xFF82FFFF. An explicit hoverColor is applied
                    // afterwards and wins.
                    uint32_t hover = p.color & 0xFF000000;
                    for (uint32_t shift = 0; shift < 24; shift += 8)
                        hover |= std::min<uint32_t>(((p.color >> shift) & 0xFF) + 30, 255) << shift;
                    m_style.anchorHoverColor = hover;
                }
                if (has(CTL_TEXTML_PARAM_HOVER_COLOR))
                    m_style.anchorHoverColor = p.hoverColor;
                // An anchor without text clears the field, so it does not inherit the text of an
                // anchor around it.
                if (has(CTL_TEXTML_PARAM_TEXT))
                    StrCopy(m_style.anchorText, p.text, CTL_TEXTML_PARAM_CHARS);
                else
                    m_style.anchorText[0] = 0;
                break;
            case TAG_B: m_style.textFlags |= 1; break;
            case TAG_C: m_style.textColor = has(CTL_TEXTML_PARAM_VALUE) ? p.value : 0xFFFFFFFF; break;
            case TAG_FONT: m_style.textStyle = has(CTL_TEXTML_PARAM_VALUE) ? static_cast<int32_t>(p.value) : -1; break;
            case TAG_INDENT:
            case TAG_LI: ++m_style.indentLevel; break;
            case TAG_U: m_style.textFlags |= 0x100; break;
            case TAG_S: m_style.textFlags |= 0x80; break;
            default: break;
        }
    }
    SetLineHeight();
    // Shifts the edge instead of setting it, so room taken by an image on the left stays taken.
    // The casts come before the subtraction because an unsigned difference would wrap when the
    // indent shrinks.
    if (m_style.indentLevel != m_appliedIndent) {
        const float move = (static_cast<float>(m_style.indentLevel) - static_cast<float>(m_appliedIndent)) *
                           m_indentStep;
        m_area.x0 += move;
        m_appliedIndent = m_style.indentLevel;
    }
}

// Offers the run to the snippet callback and moves the pen by its answer. False means the layout
// cannot go on: the callback took nothing, or it stopped short with no image limiting the area.
bool CMarkup::PlaceRun(const char16_t* run, uint32_t count, uint32_t* placed) {
    // From the pen's line down by whole line advances, the fewest that reach the area's bottom.
    const float depth = m_lineTop - m_area.y0;
    // With 50 units left and an advance of 16 this gives 4 lines, so the area may reach below
    // m_area.y0. Once the pen is at the bottom the area has no height.
    const float lines = depth > 0 ? std::ceil(depth / m_advance) : 0;
    FrameRect area{m_area.x0, m_lineTop - lines * m_advance, std::max(m_area.x1, m_area.x0), m_lineTop};
    // Goes in as the place on the line to start from and comes back as the place where the text
    // ended, with y as the change of the line top.
    Coord2f offset{m_penX, 0};
    FrameRect placedBounds{area.x0, area.y1, area.x0, area.y1};
    // Goes in as the characters on offer and comes back as those placed, which must not be more.
    uint32_t n = count;
    m_snippetFunc(m_style, area, &offset, &placedBounds, &n, run, m_control);
    ASSERTMSG(n <= count, "outputSnippetCharCount <= idealSnippetCharCount");
    *placed = n;
    if (n) {
        m_placedText = true;
        AddBounds(placedBounds);
        m_penX = offset.x;
        m_lineTop += offset.y;
        // A newline at the end of the placed part ends the line here, with one advance on top of
        // offset.y.
        if (run[n - 1] == u'\n') {
            m_lineTop -= m_advance;
            m_penX = 0;
        }
    }
    const bool cut = n < count;
    // Read before CheckFlow, which may drop the image and lower m_area.y0 again.
    const bool limited = m_area.y0 > m_rect.y0;
    // Looks at the images when the run did not fit, or when less than a line's height is left
    // under the placed text.
    if (cut || (n && placedBounds.y0 - m_area.y0 < m_lineHeight))
        CheckFlow(cut);
    // A cut beside an image is no stop: Run offers the rest again, and CheckFlow may have widened
    // the area by then. Taking nothing has to stop, or Run would offer the same run for ever.
    if ((cut && !limited) || (count && !n))
        return false;
    return true;
}

// Images beside which text flows give way once the text reaches their bottom.
void CMarkup::CheckFlow(bool runCut) {
    if (m_regions.empty())
        return;
    bool removed = false;
    for (size_t i = 0; i < m_regions.size();) {
        const FlowRegion& r = m_regions[i];
        // Reached means the area's bottom is at or above the image's and the next line would cross
        // that: with the bottom at 200, a line top of 212 and a height of 14, the line would end
        // at 198. A cut run replaces the second test.
        const bool reached = m_area.y0 >= r.rect.y0 && (runCut || m_lineTop - m_lineHeight < r.rect.y0);
        if (!reached) {
            ++i;
            continue;
        }
        // With textFlow=0 the region is dropped, but the margin and the pen stay as they are.
        if (r.flow) {
            // The left edge returns to the indent in force now, which may differ from the one the
            // image was placed with.
            if (r.halign == 2)
                m_area.x0 = AreaLeft();
            else if (r.halign == 3)
                m_area.x1 = m_rect.x1;
            // A line begun beside the image is ended first; the minimum then puts the text below
            // the image without moving it up.
            if (m_penX > 0)
                m_lineTop -= m_advance;
            m_penX = 0;
            m_lineTop = std::min(m_lineTop, r.rect.y0);
        }
        // r refers into the vector, so the erase comes last. The index stays, as the next region
        // moves into this place.
        m_regions.erase(m_regions.begin() + static_cast<ptrdiff_t>(i));
        removed = true;
    }
    if (removed) {
        // The bottom becomes the highest one among the images still beside the text, or the
        // rectangle's own if none is left.
        m_area.y0 = m_rect.y0;
        for (const FlowRegion& r : m_regions)
            m_area.y0 = std::max(m_area.y0, r.rect.y0);
    }
}

// Places the bullet in the margin the list item is about to open: Tag calls this before the indent
// is applied, so m_area.x0 is still the outer edge. With a line height of 16, a bullet 8 wide and
// no offset, it starts at x0 + 32 and ends at x0 + 40, half a line height before the text at x0 +
// 48.
void CMarkup::Bullet(const CtlTextMlTagParams& params) {
    if (!m_imageFunc)
        return;
    const bool sized = (params.specifiedParams >> CTL_TEXTML_PARAM_SIZE) & 1;
    const Coord2f size = sized ? Coord2f{params.size[0], params.size[1]} : s_bullet.viewSize;
    const Coord2f pos{m_area.x0 + 3 * m_lineHeight - 0.5f * m_lineHeight - size.x + s_bullet.offset.x,
                      m_lineTop - size.y + s_bullet.offset.y};
    m_imageFunc(m_style, s_bullet.material, pos, size, s_bullet.artSize, s_bullet.viewPos, s_bullet.viewSize,
                m_control);
}

// Finds the material, checks and completes the parameters, places the image, then either lets text
// run beside it or moves below it. The error returns all come before anything is drawn or moved.
void CMarkup::Image(const CtlTextMlTagParams& p, const char16_t* tagText) {
    const auto has = [&p](uint32_t n) { return (p.specifiedParams >> n) & 1; };
    if (has(CTL_TEXTML_PARAM_VIEW_SIZE) && !has(CTL_TEXTML_PARAM_ART_SIZE))
        CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size "
                             u"without also specifying the artwork size. Context: \"%s\".",
                             tagText);
    HGrMaterial material = nullptr;
    if (has(CTL_TEXTML_PARAM_VALUE)) {
        if (has(CTL_TEXTML_PARAM_FILE_ID))
            CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an "
                                 u"image index and a file ID. Only one will be used. Context: \"%s\".",
                                 tagText);
        if (p.value >= m_imageCount) {
            CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but "
                                 u"only %u image filenames have been specified (max image index = %u). Context: "
                                 u"\"%s\".",
                                 p.value, m_imageCount, m_imageCount ? m_imageCount - 1 : 0, tagText);
            return;
        }
        // Duplicated so that both branches leave Image a handle of its own to close. An empty slot
        // still takes up its place in the layout, with a null material passed to the callback.
        material = m_images[p.value] ? HandleDuplicate(m_images[p.value]) : nullptr;
    } else if (!has(CTL_TEXTML_PARAM_FILE_ID)) {
        CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag "
                             u"must be specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%s\".",
                             tagText);
        return;
    } else {
        if (!p.fileId || !FileIdExists(nullptr, p.fileId, 0)) {
            CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u "
                                 u"does not exist in this client's archive. Context: \"%s\".",
                                 p.fileId, tagText);
            return;
        }
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(p.fileId, path);
        // The loader logs its own failure, so Image returns without a second message.
        material = CtlTextMlLoadImageMaterial(path);
        if (!material)
            return;
    }
    // Closes the handle on every way out below, so the one given to the image callback is released
    // when Image returns.
    struct Release {
        HGrMaterial m;
        ~Release() { HandleCloseSafe(m); }
    } release{material};

    if (!has(CTL_TEXTML_PARAM_SIZE)) {
        CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be "
                             u"specified. Example: \"size=(32,32)\" Context: \"%s\".",
                             tagText);
        return;
    }
    // Completed in a copy. With size=(32,32) and an image index alone this yields left alignment,
    // art and view sizes of 32 by 32 and a view position of 0, 0.
    CtlTextMlTagParams e = p;
    if (!has(CTL_TEXTML_PARAM_HALIGN))
        e.halign = 2;
    if (!has(CTL_TEXTML_PARAM_ART_SIZE))
        std::copy(e.size, e.size + 2, e.artSize);
    if (!has(CTL_TEXTML_PARAM_VIEW_POS))
        e.viewPos[0] = e.viewPos[1] = 0;
    if (!has(CTL_TEXTML_PARAM_VIEW_SIZE))
        std::copy(e.size, e.size + 2, e.viewSize);
    if (!has(CTL_TEXTML_PARAM_CONSUME_V))
        e.consumeV = 0;
    e.specifiedParams |= REQUIRED_TAG_PARAMS;
    ASSERTMSG(REQUIRED_TAG_PARAMS == (e.specifiedParams & REQUIRED_TAG_PARAMS),
              "REQUIRED_TAG_PARAMS == (expandedParams.specifiedParams & REQUIRED_TAG_PARAMS)");
    // Negated tests so that NaN dimensions are refused too.
    for (const float* d : {e.size, e.artSize, e.viewSize})
        if (!(d[0] > 0) || !(d[1] > 0)) {
            CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions "
                                 u"greater than zero. Context: \"%s\".",
                                 tagText);
            return;
        }

    // An image starts a line of its own.
    if (m_placedText)
        m_lineTop -= m_advance;
    // After earlier text the image starts one advance further down; before any text it starts at
    // the current line top.
    m_penX = 0;
    const float w = e.size[0], h = e.size[1];
    float x;
    // In an area from 0 to 300 an image 32 wide starts at 134 for centre, 0 for left and 268 for
    // right.
    switch (e.halign) {
        case 1: x = (m_area.x0 + m_area.x1) / 2 - w / 2; break;
        case 2: x = m_area.x0; break;
        case 3: x = m_area.x1 - w; break;
        default: ErrAssertFail("No valid case for switch variable", __FILE__, __LINE__);
    }
    const FrameRect image{x, m_lineTop - h, x + w, m_lineTop};
    m_imageFunc(m_style, material, Coord2f{image.x0, image.y0}, Coord2f{w, h}, Coord2f{e.artSize[0], e.artSize[1]},
                Coord2f{e.viewPos[0], e.viewPos[1]}, Coord2f{e.viewSize[0], e.viewSize[1]}, m_control);
    AddBounds(image);

    const bool left = e.halign == 2, right = e.halign == 3;
    // Only a left or right image with some width left over can have text beside it.
    const bool room = left ? m_area.x1 - image.x1 > 0 : right ? image.x0 - m_area.x0 > 0 : false;
    // The line top stays put, so text starts level with the image's top. Raising m_area.y0 to the
    // image's bottom is what lets PlaceRun and CheckFlow notice when the text gets there.
    if ((left || right) && room && !e.consumeV) {
        if (left)
            m_area.x0 = image.x1;
        else
            m_area.x1 = image.x0;
        m_area.y0 = std::max(m_area.y0, image.y0);
        // Text regains the width below the image unless textFlow=0 was given.
        m_regions.push_back(
            FlowRegion{has(CTL_TEXTML_PARAM_TEXT_FLOW) ? e.textFlow : 1, e.halign, image});
    } else {
        m_lineTop = image.y0;
    }
}

// Reads one tag and leaves the caller's pointer after it, or at the terminator if the text ends
// inside. An unknown tag is stepped over in the same way, so Run moves on.
void CMarkup::Tag(const char16_t** textPtr) {
    const char16_t* start = *textPtr;
    const char16_t* p = start;
    int32_t value = -1;
    bool known = TokenTableMatch(&GetTables().tags, &p, &value);
    if (!known) {
        CtlTextMlReportError(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".", start);
        while (*p && *p != u'>')
            ++p;
    }
    CtlTextMlTagParams params;
    p = CtlTextMl::ConvertParamSeries(p, &params);
    if (*p != u'>') {
        // The text ends inside the tag: it closes here.
        CtlTextMlReportError(u"CtlTextMl::Markup() ERROR: The text ended inside a tag, which is closed there. Context: "
                             u"\"%s\".",
                             start);
    } else {
        ++p;
    }
    *textPtr = p;
    if (!known)
        return;

    const auto word = static_cast<uint32_t>(value);
    const uint32_t tag = word & TAG_NUMBER_MASK;
    if (word & TAG_CLOSING) {
        // Searches from the newest entry, so a closing tag ends the innermost opener of its kind
        // and leaves tags opened after it in force. Without an opener the stack stays as it is.
        for (size_t i = m_stack.size(); i-- > 0;)
            if (m_stack[i].tag == tag) {
                m_stack.erase(m_stack.begin() + static_cast<ptrdiff_t>(i));
                break;
            }
        m_styleDirty = true;
        return;
    }
    if (word & TAG_PAIRED) {
        m_stack.push_back(Entry{tag, params});
        m_styleDirty = true;
        if (tag == TAG_LI) {
            // An item at the start of a line uses that line; otherwise it begins a new one.
            if (m_penX > 0)
                NewLine(m_advance);
            Bullet(params);
        }
        return;
    }
    const bool hasValue = (params.specifiedParams >> CTL_TEXTML_PARAM_VALUE) & 1;
    switch (tag) {
        // With an advance of 16 the breaks go down 16, 24 (before pixel rounding) and 32 units.
        case TAG_BR: NewLine(m_advance); break;
        case TAG_BRX: NewLine(FrameCeilToPixel(1.5f * m_advance)); break;
        case TAG_P: NewLine(2 * m_advance); break;
        // A value of 5 makes the next five characters plain text; no value does so for the rest of
        // the text.
        case TAG_QUOTE: m_rawCount = hasValue ? params.value : 0xFFFFFFFF; break;
        case TAG_IMG: {
            if (!m_imageFunc)
                break;
            // The tag's own text is the context of its messages.
            std::u16string tagText(start, p);
            Image(params, tagText.c_str());
            break;
        }
        default: break;
    }
}

void CMarkup::Run(const char16_t* text, FrameRect* bounds) {
    while (*text && !m_stopped) {
        if (m_styleDirty) {
            Recompute();
            m_styleDirty = false;
        }
        // The raw count is tested first, so a bracket inside quoted text is drawn and not parsed.
        if (m_rawCount || *text != u'<') {
            uint32_t count = 0;
            const bool raw = m_rawCount != 0;
            if (raw) {
                // The terminator also ends the count, which keeps the 0xFFFFFFFF of a quote
                // without a value from running past the text.
                while (count < m_rawCount && text[count])
                    ++count;
                // Taken off in full and corrected after placing: of 10 raw characters offered with
                // 6 placed, 4 are added back.
                m_rawCount -= count;
            } else {
                while (text[count] && text[count] != u'<')
                    ++count;
            }
            uint32_t placed = 0;
            if (!PlaceRun(text, count, &placed))
                m_stopped = true;
            // What was not placed is offered again (raw text stays raw).
            if (raw)
                m_rawCount += count - placed;
            text += placed;
            continue;
        }
        Tag(&text);
    }
    // With nothing placed the result is an empty rectangle at the top left corner.
    if (bounds)
        *bounds = m_hasBounds ? m_bounds : FrameRect{m_rect.x0, m_rect.y1, m_rect.x0, m_rect.y1};
}

}  // namespace

// ---- Values ----------------------------------------------------------------------------

const char16_t* CtlTextMl::ConvertParamUnsigned(const char16_t* text, uint32_t* value, bool warnSeparators) {
    ASSERTMSG(text, "text");
    ASSERTMSG(value, "value");
    *value = 0xFFFFFFFF;
    // The result is the position after the value, or null with *value left at 0xFFFFFFFF. The
    // first characters pick the form: hash colour, colour name, text style name, hexadecimal or
    // decimal.
    const char16_t* p = text;
    char16_t name[80];
    if (*p == u'#') {
        // Needs six digits and adds full alpha: #32F00d gives 0xFF32F00D. The terminator is no hex
        // digit, so a short text stops the loop in time.
        uint32_t rgb = 0;
        for (int i = 1; i <= 6; ++i) {
            const int d = HexDigit(p[i]);
            if (d < 0) {
                CtlTextMlReportError(u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some "
                                     u"text that should be a set of six hex digits. Both upper and lower case letters "
                                     u"are accepted. Example of a correct number: \"#32F00d\". Context: \"%s\".",
                                     text);
                return nullptr;
            }
            rgb = rgb << 4 | static_cast<uint32_t>(d);
        }
        *value = 0xFF000000 | rgb;
        return p + 7;
    }
    if (*p == u'@') {
        p = ReadName(p + 1, name);
        int32_t index;
        if (!TokenTableFind(&GetTables().colors, name, &index))
            return nullptr;
        *value = kColors[index].color;
        return p;
    }
    if (*p == u'$') {
        p = ReadName(p + 1, name);
        const int32_t style = FrameFindTextStyle(name);
        if (style < 0)
            return nullptr;
        *value = static_cast<uint32_t>(style);
        return p;
    }
    // Tested before decimal, which would read the 0 and stop at the x. Takes up to eight digits
    // and adds no alpha, so 0xFF0000 stays 0x00FF0000.
    if (p[0] == u'0' && p[1] == u'x') {
        p += 2;
        uint32_t v = 0;
        for (int i = 0; i < 8 && HexDigit(*p) >= 0; ++i, ++p)
            v = v << 4 | static_cast<uint32_t>(HexDigit(*p));
        *value = v;
        return p;
    }
    if (*p >= u'0' && *p <= u'9') {
        // Larger numbers wrap modulo 2^32: 4294967296 reads as 0.
        uint32_t v = 0;
        while (*p >= u'0' && *p <= u'9')
            v = v * 10 + static_cast<uint32_t>(*p++ - u'0');
        // Only a warning: 1,234 still yields 1, with the returned position at the comma.
        // Coordinates pass false, since there a comma parts two numbers.
        if (warnSeparators && (*p == u',' || *p == u'.'))
            CtlTextMlReportError(u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found "
                                 u"inside of text for an unsigned integer. If this is because of a numerical "
                                 u"substitution being made during text decoding, please use \"[nosep]\" to remove "
                                 u"these digit serperators. Context: \"%s\".",
                                 text);
        *value = v;
        return p;
    }
    return nullptr;
}

const char16_t* CtlTextMl::ConvertParamCoordinateFloat(const char16_t* text, uint32_t dimensions, float* values) {
    ASSERTMSG(text, "coordinateStart");
    if (*text != u'(') {
        CtlTextMlReportError(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left "
                             u"parenthesis. Example: \"(200, 100)\" Context: \"%s\".",
                             text);
        return nullptr;
    }
    // Numbers go through ConvertParamUnsigned, so they are whole: (200, 100) gives 200.0 and 100.0
    // and returns the position after the right parenthesis.
    const char16_t* p = text + 1;
    uint32_t parsed = 0;
    for (uint32_t i = 0; i < dimensions; ++i)
        values[i] = 0;
    for (;;) {
        while (IsSpace(*p))
            ++p;
        if (*p == u')' || *p == u'>' || !*p) {
            if (*p)
                ++p;
            break;
        }
        if (parsed) {
            if (*p != u',') {
                CtlTextMlReportError(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was "
                                     u"expected, but could not be found. Context: \"%s\".",
                                     text);
                return nullptr;
            }
            ++p;
            while (IsSpace(*p))
                ++p;
        }
        // One value too many, as in (1, 2, 3) for two dimensions, fails the whole coordinate.
        if (parsed == dimensions) {
            CtlTextMlReportError(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but "
                                 u"the coordinate's end was not found after %u dimensions were parsed out. Context: "
                                 u"\"%s\".",
                                 dimensions, parsed, text);
            return nullptr;
        }
        uint32_t v;
        // Something that is no number ends the loop, and the count check below then rejects it, as
        // for (200, x) with one of two parsed.
        const char16_t* next = ConvertParamUnsigned(p, &v, false);
        if (!next)
            break;
        values[parsed++] = static_cast<float>(v);
        p = next;
    }
    if (parsed < dimensions) {
        CtlTextMlReportError(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only "
                             u"%u dimension(s) could be parsed out. Context: \"%s\".",
                             dimensions, parsed, text);
        return nullptr;
    }
    return p;
}

const char16_t* CtlTextMl::ConvertParamSeries(const char16_t* text, CtlTextMlTagParams* params) {
    ASSERTMSG(params, "paramSeries");
    ASSERTMSG(text, "text");
    *params = CtlTextMlTagParams{};
    // Reads parameters until the closing bracket or the end of the text. A bad one is logged and
    // skipped on its own, so the others in the tag still count.
    const Tables& tables = GetTables();
    const char16_t* p = text;
    while (*p && *p != u'>') {
        while (IsSpace(*p))
            ++p;
        if (!*p || *p == u'>')
            break;
        const char16_t* nameStart = p;
        int32_t n;
        if (!TokenTableMatch(&tables.params, &p, &n)) {
            CtlTextMlReportError(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: "
                                 u"\"%s\".",
                                 nameStart);
            p = SkipToken(p);
            continue;
        }
        ASSERTMSG(static_cast<uint32_t>(n) < CTL_TEXTML_TAG_PARAMS, "tagParam < TAG_PARAMS");
        const uint32_t bit = 1u << n;
        if (params->specifiedParams & bit) {
            CtlTextMlReportError(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and "
                                 u"ignored. Full Context: \"%s\".",
                                 text);
            continue;
        }
        const char16_t* next = nullptr;
        const char16_t* error = nullptr;
        switch (kParams[n].kind) {
            case Kind::Alignment: {
                int32_t align;
                // A second cursor, so that p still marks the value's start for SkipToken if the
                // alignment is unknown.
                const char16_t* q = p;
                if (TokenTableMatch(&tables.alignments, &q, &align)) {
                    params->halign = align;
                    next = q;
                } else {
                    error = u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%s\".";
                }
                break;
            }
            case Kind::Colour: {
                uint32_t* slot = n == CTL_TEXTML_PARAM_COLOR ? &params->color : &params->hoverColor;
                // A failure leaves 0xFFFFFFFF in the slot, but the parameter's bit stays clear, so
                // code that tests the bit does not use it.
                next = ConvertParamUnsigned(p, slot, true);
                if (!next)
                    error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".";
                break;
            }
            case Kind::Coordinate: {
                float* slot = n == CTL_TEXTML_PARAM_ART_SIZE   ? params->artSize
                              : n == CTL_TEXTML_PARAM_SIZE     ? params->size
                              : n == CTL_TEXTML_PARAM_VIEW_POS ? params->viewPos
                                                               : params->viewSize;
                next = ConvertParamCoordinateFloat(p, 2, slot);
                if (!next)
                    error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: "
                            u"\"%s\".";
                break;
            }
            case Kind::Unsigned: {
                uint32_t* slot = n == CTL_TEXTML_PARAM_CONSUME_V ? &params->consumeV
                                 : n == CTL_TEXTML_PARAM_FILE_ID ? &params->fileId
                                 : n == CTL_TEXTML_PARAM_TEXT_FLOW ? &params->textFlow
                                                                   : &params->value;
                uint32_t v;
                next = ConvertParamUnsigned(p, &v, true);
                if (next)
                    *slot = v;
                else
                    error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: "
                            u"\"%s\".";
                break;
            }
            case Kind::Text: {
                // Takes everything up to the closing bracket, spaces included, so text= has to be
                // the last parameter of its tag. Characters beyond CTL_TEXTML_PARAM_CHARS - 1 are
                // read but dropped.
                const char16_t* q = p;
                uint32_t chars = 0;
                while (*q && *q != u'>') {
                    if (chars < CTL_TEXTML_PARAM_CHARS - 1)
                        params->text[chars++] = *q;
                    ++q;
                }
                params->text[chars] = 0;
                if (*p == u'>' || q != p)
                    next = q;
                else
                    error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"%s\".";
                break;
            }
        }
        if (next) {
            // Set only after the value has parsed, so a set bit means the field can be used.
            params->specifiedParams |= bit;
            p = next;
        } else {
            CtlTextMlReportError(error, nameStart);
            p = SkipToken(p);
        }
    }
    return p;
}

// ---- Layout entry and services ----------------------------------------------------------

void CtlTextMl::Markup(const CtlTextMlStyle& baseStyle, float lineHeight, const FrameRect& rect, FrameRect* bounds,
                       const char16_t* text, const HGrMaterial* images, uint32_t imageCount,
                       CtlTextMlImageFunc imageFunc, CtlTextMlSnippetFunc snippetFunc, void* control) {
    // A null text leaves *bounds unwritten, while an empty one gets the empty rectangle from Run.
    if (!text)
        return;
    ASSERTMSG(snippetFunc, "snippetCharCount");
    CMarkup markup(baseStyle, lineHeight, rect, images, imageCount, imageFunc, snippetFunc, control);
    markup.Run(text, bounds);
}

void CtlTextMlReportError(const char16_t* format, ...) {
    ASSERTMSG(format, "format");
    char16_t buffer[1024];
    va_list args;
    va_start(args, format);
    StrVPrintf(buffer, 1024, format, args);
    va_end(args);
    // The context passed in often runs on from the tag to the end of the text, so the message is
    // cut after the first closing bracket. p[1] is still inside the buffer, because p is not yet
    // at the terminator.
    for (char16_t* p = buffer; *p; ++p)
        if (*p == u'>') {
            p[1] = 0;
            break;
        }
    LogMsg(2, u"%s", buffer);
}

void CtlTextMlSetBulletArt(const char16_t* filename, Coord2f artSize, Coord2f viewPos, Coord2f viewSize,
                           Coord2f offset) {
    // The old material is closed before the record is reset, or its handle would be lost. A null
    // filename then leaves the bullets without art.
    HandleCloseSafe(s_bullet.material);
    s_bullet = BulletArt{};
    if (!filename)
        return;
    s_bullet.material = MakeMaterial(filename, 18);
    ASSERTMSG(s_bullet.material, "material");
    s_bullet.artSize = artSize;
    s_bullet.viewPos = viewPos;
    s_bullet.viewSize = viewSize;
    s_bullet.offset = offset;
}

// Logs a failed load itself and returns null; otherwise the caller has to close the returned
// handle.
HGrMaterial CtlTextMlLoadImageMaterial(const char16_t* filename) {
    ASSERTMSG(filename, "filename");
    HGrMaterial material = MakeMaterial(filename, 410);
    if (!material)
        CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: The image file could not be loaded. Context: "
                             u"\"%s\".",
                             filename);
    return material;
}
