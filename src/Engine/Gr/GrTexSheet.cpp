/*
 * Packs rectangles into one shared 2D texture with a tree of cuts and ties each rectangle to the
 * life of a texture object. An allocation runs through Place, which finds a leaf, takes its texels
 * off the free count and makes the shared texture on first use; NewRecord then links a record to
 * the leaf, and RectangleObject hangs that record on a new object's release callback. The way back
 * is that callback or a direct IGrTextureSheetFreeRect, and while the sheet lives both end in
 * Release, which frees the leaf and keeps the record for reuse.
 */
#include "Engine/Gr/GrTexSheet.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/SparePool.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <algorithm>
#include <cstring>

namespace {

// GrTextureSheetCreate gives this tag to the handle and FromHandle asks for it, so the two must
// agree.
constexpr uint32_t SHEET_TAG = FourCC("grts");
constexpr uint32_t TEXTURE_TAG = FourCC("grtx");
constexpr uint32_t SHEET_FLAGS = DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_NO_LEVEL_SKIP;
constexpr uint32_t FREE_RECORD_GROWTH = 64;

// One rectangle of the tree; right and bottom are exclusive. A node has either both children,
// which together cover it exactly, or none, and only a leaf can be used.
struct Node {
    static constexpr uint32_t GUARD_VALUE = 0xC4EE1C4E;
    uint32_t guardValue;
    Node* parent;
    Node* child[2];
    uint32_t used;
    uint32_t left, top, right, bottom;

    uint32_t Width() const { return right - left; }
    uint32_t Height() const { return bottom - top; }
};

}  // namespace

// Ties a leaf to its texture object. Live records hang in the sheet's list so that its destructor
// can reach them; returned ones wait in m_freeRecords.
struct GrSheetRect {
    GrSheetRect* prev = nullptr;
    GrSheetRect* next = nullptr;
    Node* leaf = nullptr;
    CIGrTextureSheet* sheet = nullptr;  // null once the sheet is gone
    CIGrTexture* object = nullptr;      // the rectangle's texture object while it lives
};

// The packing tree.
class CIGrRectangleSheet {
public:
    CIGrRectangleSheet(uint32_t width, uint32_t height)
        : m_totalTexels(width * height), m_freeTexels(width * height) {
        // Made in the body because NewNode uses m_nodeCount and m_pool, which are declared after
        // m_root and would not be initialised yet in the initialiser list.
        m_root = NewNode(nullptr, 0, 0, width, height);
    }
    ~CIGrRectangleSheet() {
        FreeSubtree(m_root);
        SparePoolFreeAll(&m_pool);
    }
    CIGrRectangleSheet(const CIGrRectangleSheet&) = delete;
    CIGrRectangleSheet& operator=(const CIGrRectangleSheet&) = delete;

    // Finds or cuts a leaf of exactly w x h below node. On null the tree is unchanged, since only
    // a leaf that is large enough gets cut. The free count is left to Place. With probe the leaf
    // is cut but stays unused, and the caller must pass it to Free to undo the cuts.
    Node* Insert(uint32_t w, uint32_t h, Node* node, bool probe) {
        for (;;) {
            ASSERT(node);
            if (node->child[0]) {
                ASSERT(node->child[1]);
                // A first child of exactly this height is tried first, so items of equal height
                // fill a common strip; otherwise the second child, the remainder of the cut, goes
                // first.
                uint32_t first = h == node->child[0]->Height() ? 0 : 1;
                if (Node* found = Insert(w, h, node->child[first], probe))
                    return found;
                node = node->child[1 - first];
                continue;
            }
            if (node->used || node->Width() < w || node->Height() < h)
                return nullptr;
            if (node->Width() == w && node->Height() == h) {
                if (!probe)
                    node->used = 1;
                return node;
            }
            // At most two cuts reach the size. In an empty 256x256 sheet a 32x16 request cuts a
            // 256x16 strip off the top, then 32x16 off its left end, leaving 224x16 and 256x240
            // free. The next 32x16 finds the strip by its height and needs one cut.
            bool isFirstChild = node->parent && node->parent->child[0] == node;
            if (h == node->Height() || (isFirstChild && w != node->Width())) {
                node->child[0] = NewNode(node, node->left, node->top, node->left + w, node->bottom);
                node->child[1] = NewNode(node, node->left + w, node->top, node->right, node->bottom);
            } else {
                node->child[0] = NewNode(node, node->left, node->top, node->right, node->top + h);
                node->child[1] = NewNode(node, node->left, node->top + h, node->right, node->bottom);
            }
            node = node->child[0];
        }
    }

    // Gives a leaf back and merges upward: while the sibling is a free leaf too, both are released
    // and the parent takes their place. A sheet with no rectangles left is a single node again.
    void Free(Node* node) {
        for (;;) {
            ASSERTMSG(node->guardValue == Node::GUARD_VALUE, "node->guardValue == Node::GUARD_VALUE");
            ASSERTMSG(!node->child[0] && !node->child[1], "!node->child[0] && !node->child[1]");
            // A probed leaf and a merged parent arrive here unused; their area was never
            // subtracted, so it must not be added.
            if (node->used) {
                m_freeTexels += node->Width() * node->Height();
                ASSERTMSG(m_freeTexels <= m_totalTexels, "m_freeTexels <= rootWidth * rootHeight");
                node->used = 0;
            }
            Node* parent = node->parent;
            if (!parent)
                return;
            Node* sibling = parent->child[parent->child[0] == node ? 1 : 0];
            if (sibling->child[0] || sibling->used)
                return;
            ReleaseNode(parent->child[0]);
            ReleaseNode(parent->child[1]);
            parent->child[0] = parent->child[1] = nullptr;
            node = parent;
        }
    }

    uint32_t m_totalTexels;
    // Area of the unused leaves together; it says nothing about their shapes, so a request below
    // it can still fail.
    uint32_t m_freeTexels;
    Node* m_root;
    uint32_t m_nodeCount = 0;

private:
    Node* NewNode(Node* parent, uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
        auto* node = static_cast<Node*>(SparePoolAlloc(&m_pool, sizeof(Node), "CIGrRectangleSheet::Node"));
        *node = {Node::GUARD_VALUE, parent, {nullptr, nullptr}, 0, l, t, r, b};
        ++m_nodeCount;
        return node;
    }
    void ReleaseNode(Node* node) {
        // A stale pointer to this node then fails the guard check in Free, until the memory is
        // used for a new node.
        node->guardValue = 0;
        SparePoolFree(&m_pool, node);
        --m_nodeCount;
    }
    void FreeSubtree(Node* node) {
        while (node) {
            FreeSubtree(node->child[0]);
            // Read before the release, because the node may not be touched afterwards.
            Node* next = node->child[1];
            ReleaseNode(node);
            node = next;
        }
    }

    CSparePool m_pool;
};

class CIGrTextureSheet : public CRefObject {
public:
    CIGrTextureSheet(const Coord2u& dims, uint32_t format, uint32_t flags)
        : m_flags(flags), m_format(format), m_sheet(dims.x, dims.y) {}
    ~CIGrTextureSheet() override {
        if (m_texture)
            RefObjectRelease(m_texture);
        for (uint32_t i = 0; i < m_freeRecords.Count(); ++i)
            delete m_freeRecords[i];
        m_freeRecords.Release();
        // Rectangles still alive keep their texture objects; their release only frees the record.
        for (GrSheetRect* record = m_head; record; record = record->next)
            record->sheet = nullptr;
        // The tree is destroyed after this body, so the leaf pointers of surviving records dangle.
        // IGrTextureSheetFreeRect therefore tests sheet before it uses anything else of the sheet.
        m_head = m_tail = nullptr;
    }

    CIGrTexture* Texture() {
        if (!m_texture) {
            auto* data = new CIGrTexture2dData(m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
            const Node* root = m_sheet.m_root;
            data->SetEmpty(m_format, {root->Width(), root->Height()}, m_flags & GR_TEXTURE_NO_MIPS ? 1 : 0);
            m_texture = IGrTextureObjectCreate(data);
        }
        return m_texture;
    }

    // Steps shared by both allocations: a leaf of w x h, or null.
    Node* Place(uint32_t w, uint32_t h, uint32_t rect[4]) {
        // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass. Once past this
        // test, the 32-bit product below can neither wrap nor exceed the free count.
        if (uint64_t{w} * h > m_sheet.m_freeTexels)
            return nullptr;
        Node* leaf = m_sheet.Insert(w, h, m_sheet.m_root, false);
        if (!leaf)
            return nullptr;
        m_sheet.m_freeTexels -= w * h;
        ASSERT(rect);
        rect[0] = leaf->left;
        rect[1] = leaf->top;
        rect[2] = leaf->right;
        rect[3] = leaf->bottom;
        // Called for its effect: IGrTextureSheetAllocData reads m_texture directly after Place and
        // needs it to exist.
        Texture();
        return leaf;
    }

    GrSheetRect* NewRecord(Node* leaf) {
        GrSheetRect* record;
        if (m_freeRecords.Count()) {
            record = m_freeRecords.Last();
            // Takes the record off the list, or the next allocation would get the same one.
            m_freeRecords.Grow(0, m_freeRecords.Count() - 1);
        } else {
            record = new GrSheetRect;
        }
        // object is not set here: it is null in a new record, and IGrTextureSheetFreeRect clears
        // it before a record comes back for reuse.
        record->leaf = leaf;
        record->sheet = this;
        record->prev = m_tail;
        record->next = nullptr;
        (m_tail ? m_tail->next : m_head) = record;
        m_tail = record;
        return record;
    }

    // A writable texture object over the sheet's texture that gives the rectangle back when it dies.
    CIGrTexture* RectangleObject(GrSheetRect* record);

    void Release(GrSheetRect* record) {
        (record->prev ? record->prev->next : m_head) = record->next;
        (record->next ? record->next->prev : m_tail) = record->prev;
        record->prev = record->next = nullptr;
        // Must come before leaf is cleared; it returns the texels and merges the tree.
        m_sheet.Free(record->leaf);
        record->leaf = nullptr;
        m_freeRecords.Append(record);
    }

    uint32_t m_flags;
    uint32_t m_format;
    CIGrRectangleSheet m_sheet;
    TArray<GrSheetRect*> m_freeRecords{FREE_RECORD_GROWTH};
    GrSheetRect* m_head = nullptr;
    GrSheetRect* m_tail = nullptr;
    CIGrTexture* m_texture = nullptr;
};

namespace {

void ReleaseRect(CIGrTexture*, void* user) {
    auto* record = static_cast<GrSheetRect*>(user);
    // The object is dying, so it is forgotten first; otherwise IGrTextureSheetFreeRect would try
    // to change its callback.
    record->object = nullptr;
    IGrTextureSheetFreeRect(record);
}

CIGrTextureSheet* FromHandle(HGrTextureSheet sheet) {
    auto* ptr = static_cast<CIGrTextureSheet*>(HandleGetObject(sheet, SHEET_TAG));
    ASSERT(ptr);
    return ptr;
}

// Copies an image into the sheet's texture directly, bypassing the modification queue.
void BltIntoSheet(CIGrTexture2dData* data, const void* const* bits, uint32_t format, const Coord2u& dims,
                  uint32_t levels, const uint32_t rect[4]) {
    ASSERTMSG(data->m_ready, "m_ready");
    bool fresh = false;
    if (!data->m_bits) {
        // Zeroed, so filtering at a rectangle's edge never reads what the heap held before.
        data->m_bits = ImgMemAlloc(data->m_format, data->m_dims, data->m_levels, nullptr);
        for (uint32_t level = 0; level < data->m_levels; ++level)
            std::memset(data->m_bits[level], 0, ImgCalcFormatLevelSize(data->m_format, data->m_dims, level));
        fresh = true;
    }
    // The size comes from the rectangle, while dims describes the whole source image. A 20x30
    // glyph in a 32x32 image copies only its top-left 20x30.
    uint32_t w = rect[2] - rect[0], h = rect[3] - rect[1];
    ImgBltRect(data->m_bits, nullptr, data->m_format, {rect[0], rect[1]}, data->m_dims, nullptr, bits, nullptr, format,
               {0, 0, w, h}, dims, nullptr, std::min(data->m_levels, levels), 0, nullptr);
    // A new buffer differs everywhere, not just inside this rectangle, so a single dirty rectangle
    // would not describe the change.
    if (fresh) {
        data->MarkReleased();
    } else {
        const uint32_t dirty[4] = {rect[0], rect[1], rect[0] + w, rect[1] + h};
        data->AddDirtyRect(dirty);
    }
}

}  // namespace

CIGrTexture* CIGrTextureSheet::RectangleObject(GrSheetRect* record) {
    CIGrTexture* object = IGrTextureCreateHandleObject(Texture()->m_data, false);
    IGrTextureSetReleaseCallback(object, ReleaseRect, record);
    // A plain pointer without a reference: ReleaseRect clears it when the object dies.
    record->object = object;
    return object;
}

HGrTextureSheet GrTextureSheetCreate(const Coord2u& dims) {
    ASSERT(PropIsInteractive());
    return HandleCreate(new CIGrTextureSheet(dims, GR_FORMAT_ARGB8888, SHEET_FLAGS), "HGrTextureSheet", SHEET_TAG,
                        nullptr, nullptr);
}

HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const Coord2u& dims, uint32_t rect[4]) {
    CIGrTextureSheet* ptr = FromHandle(sheet);
    Node* leaf = ptr->Place(dims.x, dims.y, rect);
    if (!leaf)
        return nullptr;
    ASSERT(PropIsInteractive());
    return HandleCreate(ptr->RectangleObject(ptr->NewRecord(leaf)), "HGrTexture", TEXTURE_TAG, nullptr, nullptr);
}

bool GrTextureSheetCanFit(HGrTextureSheet sheet, const Coord2u& dims) {
    CIGrTextureSheet* ptr = FromHandle(sheet);
    CIGrRectangleSheet& tree = ptr->m_sheet;
    uint64_t area = uint64_t{dims.x} * dims.y;
    if (area > tree.m_freeTexels)
        return false;
    // Large requests are answered by the texel count alone. For a 256x256 sheet the limit is 16384
    // texels, so 128x128 gets true without a look at the tree.
    if (area >= tree.m_totalTexels >> 2)
        return true;
    Node* leaf = tree.Insert(dims.x, dims.y, tree.m_root, true);
    if (!leaf)
        return false;
    // Undoes the cuts of the probe; the free count stays as it was because the leaf is unused.
    tree.Free(leaf);
    return true;
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CIGrTextureSheet* ptr = FromHandle(sheet);
    ASSERT(PropIsInteractive());
    return HandleCreate(ptr->Texture(), "HGrTexture", TEXTURE_TAG, nullptr, nullptr);
}

bool GrTextureSheetIsFull(HGrTextureSheet sheet) {
    // Counts texels only; a sheet that is not full may still refuse a request for lack of a
    // fitting leaf.
    return !FromHandle(sheet)->m_sheet.m_freeTexels;
}

CIGrTextureSheet* IGrTextureSheetCreate(const Coord2u& dims, uint32_t format, uint32_t flags) {
    return new CIGrTextureSheet(dims, format, flags);
}

CIGrTexture* IGrTextureSheetAllocData(CIGrTextureSheet* sheet, const Coord2u& dataDims, const void* const* bits,
                                      uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t rect[4],
                                      GrSheetRect** record) {
    ASSERTMSG(dataDims.x <= dims.x && dataDims.y <= dims.y, "dataDims.x <= dims.x && dataDims.y <= dims.y");
    Node* leaf = sheet->Place(dataDims.x, dataDims.y, rect);
    if (!leaf)
        return nullptr;
    if (sheet->m_flags & GR_TEXTURE_NO_MIPS)
        ASSERTMSG(levels == 1, "!mipLevels || levels == 1");
    BltIntoSheet(IGrTexture2dData(sheet->m_texture), bits, format, dims, levels, rect);
    GrSheetRect* made = sheet->NewRecord(leaf);
    if (record)
        *record = made;
    CIGrTexture* object = sheet->RectangleObject(made);
    // The caller's reference. GrTextureSheetAlloc takes none, as it passes the object to
    // HandleCreate.
    RefObjectAddRef(object);
    return object;
}

void IGrTextureSheetFreeRect(GrSheetRect* record) {
    // Returned directly: the texture object must not return it a second time when it dies.
    if (record->object)
        IGrTextureSetReleaseCallback(record->object, nullptr, nullptr);
    record->object = nullptr;
    // The sheet went first, so there is no free list to take the record and it is deleted here.
    if (!record->sheet) {
        delete record;
        return;
    }
    record->sheet->Release(record);
}

void IGrTextureSheetDestroy(CIGrTextureSheet* sheet) {
    delete sheet;
}

uint32_t IGrTextureSheetGetFreeTexels(const CIGrTextureSheet* sheet) {
    return sheet->m_sheet.m_freeTexels;
}

CIGrTextureSheet* IGrTextureSheetFromHandle(HGrTextureSheet sheet) {
    return FromHandle(sheet);
}

uint32_t IGrTextureSheetGetNodeCount(const CIGrTextureSheet* sheet) {
    // Includes the root: a new sheet reports 1, and the 32x16 example at Insert brings it to 5.
    return sheet->m_sheet.m_nodeCount;
}
