// The map window's layers, in drawing order: the world map (a CGmMapView of the area's world
// with the quest marker) or the area's own map image cut into 256-texel DXT1 tiles, the four
// hero flags, the character's map markers, and for observers a dot per agent.
// Policies: marker icons go into pages of 16 cells of one 128 x 128 texture, one geoset per
// page and one model for all pages; only pages whose geoset was dropped are rebuilt and the
// model only when a page was added. Pages and cells only grow: a cleared marker keeps its
// cell, drawn transparent and not hit. A marker in unexplored ground is transparent and not
// hit unless its flag 0x1 is set, the window shows the area image, or there is no
// exploration. The observer dots are one vertex set written in place each frame.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/Game/Map/GmMapView.h"
#include "Ui/Game/Map/GmMapWindow.h"

#include <cstdint>
#include <vector>

inline constexpr uint32_t MARKER_PAGE_IMAGE_COUNT = 16;
inline constexpr uint32_t GM_MAP_HERO_FLAGS = 4;
inline constexpr uint32_t GM_MAP_FVF_COLOR_TEX1 = 0x109;  // position, colour, one texture pair
inline constexpr float GM_MAP_TILE_TEXELS = 256.0f;

// Art of the layers (archive file ids).
inline constexpr uint32_t GM_MAP_ART_MARKER_RING = 0x102EEBC;
inline constexpr uint32_t GM_MAP_ART_OBSERVER_DOTS = 0x100C620;
inline constexpr uint32_t GM_MAP_ART_OBSERVER_HIGHLIGHT = 0x100C621;
inline constexpr uint32_t GM_MAP_ART_HERO_FLAGS = 0x103EEA9;

// A vertex of GM_MAP_FVF_COLOR_TEX1.
struct GmMapVertex6 {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

class CGmMapWorldLayer : public CGmMapLayer {
public:
    explicit CGmMapWorldLayer(CGmMapCamera* camera);
    void Update(float elapsed) override;
    void OnUiMessage(uint32_t msgId, const void* data) override;
    void Render() override { m_view.Draw(); }
    void RenderTop() override { m_view.DrawMarker(); }
    CGmMapView& View() { return m_view; }

private:
    void SetQuestMarker(uint32_t quest, Coord2f point);
    CGmMapView m_view;
};

class CGmMapImageLayer : public CGmMapLayer {
public:
    explicit CGmMapImageLayer(CGmMapCamera* camera);
    ~CGmMapImageLayer() override;
    void Update(float elapsed) override;
    void Render() override;
    HGrModel TileModel() const { return m_tiles; }
    HGrModel EdgeFadeModel() const { return m_edgeFade; }

private:
    HGrModel m_edgeFade = nullptr;
    float m_lastOuter[4] = {};
    HGrModel m_tiles = nullptr;
};

struct GmMapMarkerEntry {
    uint32_t markerId;  // 0: free
    uint32_t image;
    uint32_t visible;
};
struct GmMapMarkerPage {
    HGrGeoset geoset;  // null: to be rebuilt
    HGrMaterial material;
    HGrTexture texture;
};

class CGmMapMarkerLayer : public CGmMapLayer {
public:
    explicit CGmMapMarkerLayer(CGmMapCamera* camera);
    ~CGmMapMarkerLayer() override;
    void Update(float elapsed) override;
    bool OnMouseDown(const FrameMouseMsg& mouse) override;
    void OnMouseMove(const FrameMouseMsg& mouse) override;
    void OnUiMessage(uint32_t msgId, const void* data) override;
    void OnZoomChanged() override;
    void Render() override;
    // The visible marker nearest to the normalised point within 13 / zoom map pixels; 0 none.
    uint32_t HitTest(Coord2f p) const;

    const TArray<GmMapMarkerEntry>& Entries() const { return m_entries; }
    const TArray<GmMapMarkerPage>& Pages() const { return m_pages; }
    HGrModel PageModel() const { return m_pageModel; }
    HGrModel RingModel() const { return m_ring; }
    uint32_t ModelBuilds() const { return m_modelBuilds; }

private:
    void UpdateMarker(uint32_t index);
    void DropGeoset(uint32_t image);

    TArray<GmMapMarkerEntry> m_entries{21};
    HGrModel m_pageModel = nullptr;
    bool m_rebuildModel = false;
    uint32_t m_nextImage = 0;
    TArray<GmMapMarkerPage> m_pages{21};
    HGrModel m_ring = nullptr;
    bool m_ringShown = false;
    uint32_t m_tipMarker = 0;
    uint32_t m_modelBuilds = 0;
};

class CGmMapHeroFlagLayer : public CGmMapLayer {
public:
    explicit CGmMapHeroFlagLayer(CGmMapCamera* camera);
    ~CGmMapHeroFlagLayer() override;
    void OnUiMessage(uint32_t msgId, const void* data) override;
    void OnZoomChanged() override;
    void Render() override;

    struct Flag {
        HGrModel model;
        Coord2f point;  // game units; infinite: none
        bool highlighted;
    };
    const Flag& GetFlag(uint32_t k) const { return m_flags[k]; }

private:
    void SetFlag(uint32_t k, Coord2f point);
    void Place(uint32_t k);
    Flag m_flags[GM_MAP_HERO_FLAGS] = {};
};

class CGmMapObserverLayer : public CGmMapLayer {
public:
    explicit CGmMapObserverLayer(CGmMapCamera* camera);
    ~CGmMapObserverLayer() override;
    void Update(float elapsed) override;
    bool OnMouseDown(const FrameMouseMsg& mouse) override;
    void OnMouseMove(const FrameMouseMsg& mouse) override;
    void OnUiMessage(uint32_t msgId, const void* data) override;
    void Render() override;
    // The listed agent nearest to the normalised point within 7 / zoom; 0 none.
    uint32_t HitTest(Coord2f p) const;

    const TArray<uint32_t>& Agents() const { return m_agents; }
    HGrModel DotsModel() const { return m_dots; }
    HGrModel HighlightModel() const { return m_highlight; }

private:
    TArray<uint32_t> m_agents{64};
    HGrDynaset m_dynaset = nullptr;
    bool m_pickedByUser = false;
    HGrModel m_dots = nullptr;
    TArray<Coord2f> m_points{32};
    HGrModel m_highlight = nullptr;
    uint32_t m_tipAgent = 0;
};

// Whether a map point lies in an explored cell of the character's exploration (true when
// the character has none).
bool GmMapIsExplored(Coord2f point);
// The four corners of hero flag k's quad (the highlighted row of the art when asked).
HGrGeoset GmMapBuildFlagQuad(uint32_t k, bool highlighted);
// Cuts a DXT1 image of dims texels into 256 x 256 tiles, row-major; the parts beyond the
// image are zero (transparent black). Each tile is 64 x 64 blocks of 8 bytes.
void GmMapCutDxt1Tiles(const uint8_t* blocks, Coord2u dims, uint32_t* columns, uint32_t* rows,
                       std::vector<uint8_t>* tiles);
