/*
 * Builds a character model out of a skeleton, up to one base part and one item part per component,
 * and blitted textures. The constructor picks race, sex and profession, creates the skeleton model
 * and fills the base parts; slot handlers, appearance changes and tabard calls then edit the parts
 * and record what changed as one bit per component in m_geometryDirty and m_textureDirty. Update()
 * turns those bits into one geometry file list and a set of texture blits, then clears them. Code
 * that changes parts or bits calls MarkDirty() afterwards. The static functions near the end build
 * models for single items without a character.
 */
#include "Char/Composite/CpsPlayer.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/CharData.h"
#include "Char/Composite/Data/CpsData.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelParam.h"
#include "Engine/Model/ModelViewStack.h"

#include <algorithm>

namespace {

constexpr uint32_t CPS_RACES = 3;
// Index of the first file entry for sex 1 in a data record; the entries for sex 0 start at index
// 0.
constexpr uint32_t SEX_FILE_BASE = 5;
constexpr uint32_t ITEM_GEOMETRY_SLOT = 10;
// Marks a component without item geometry in m_componentClassIndex. It can't collide with a real
// index, because those stay below 2 * CPS_COMPONENTS.
constexpr uint8_t NO_CLASS_INDEX = 255;
constexpr uint32_t CUBE_TEXTURE_FILE = 296939;
constexpr uint32_t BLIT_TEXTURE_FLAGS = 0x40;
constexpr uint32_t CUBE_BLIT = 4;
// These masks use bit n for component n, the same layout as the dirty, visible and scaled masks.
constexpr uint32_t FACE_COMPONENTS = 0x7;  // face, headpiece, hair
constexpr uint32_t FACE = 0x1;
constexpr uint32_t COSTUME_BODY_HIDING_SET = 15;
constexpr uint32_t SUMMARY_DEFAULT_INDEX = 43;

// Composite types.
enum : uint32_t {
    TYPE_SKELETON = 1,
    TYPE_SKELETON_ALT = 2,
    TYPE_BODY_3 = 3,
    TYPE_BODY_4 = 4,
    TYPE_BODY_5 = 5,
    TYPE_BODY_6 = 6,
    TYPE_EMBLEM = 9,
    TYPE_FACE_FEMALE = 10,
    TYPE_FACE_MALE = 11,
    TYPE_HAIR_FEMALE = 12,
    TYPE_HAIR_MALE = 13,
};

// Appearance fields.
enum : uint32_t {
    // The field numbers also serve as bit positions in the change mask of SetAppearance(), so
    // renumbering them would break the hex masks there.
    FIELD_FACE = 0,
    FIELD_HAIR_COLOUR = 1,
    FIELD_HAIR_STYLE = 2,
    FIELD_PROFESSION = 3,
    FIELD_RACE = 4,
    FIELD_HEIGHT = 5,
    FIELD_SEX = 6,
    FIELD_SKIN_COLOUR = 7,
    FIELDS = 8,
};

// Indexed by profession; each entry is the middle of the scale range that the height field moves
// through.
constexpr float s_scaleBase[CHAR_PROFESSIONS] = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f, 1.05f, 1.0f, 1.03f, 1.0f, 1.0f};
// Compared with the fileId of the item in the head costume slot, while the hat sets below are
// compared with the result of ConstCostumeFindHatSet().
constexpr uint32_t s_faceHidingHeadCostumes[] = {2784, 2795, 2804, 3548, 3668};
constexpr uint32_t s_faceHidingHatSets[] = {10, 12, 13, 16, 17};

uint32_t Field(uint32_t field, uint32_t appearance) {
    return CharDataAppearanceGet(field, appearance);
}

const uint16_t* TypeList(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count) {
    return CpsDataGetTypeList(type, race, profession, count);
}

// Returns 0 for an empty list, which callers can test directly because 0 is not a valid composite
// id.
uint32_t FirstOfType(uint32_t type, uint32_t race, uint32_t profession) {
    uint32_t count = 0;
    const uint16_t* ids = TypeList(type, race, profession, &count);
    return count ? ids[0] : 0;
}

// A composite id that names a record of the data file.
bool ValidId(uint32_t id) {
    // Id 0 means "no composite", so with a count of 5 the valid ids are 1 to 4.
    uint32_t count = 0;
    CpsDataGetRecords(&count);
    return id && id < count;
}

uint32_t RecordType(uint32_t id) {
    return CpsDataGetRecord(id)->word >> CPS_WORD_TYPE_SHIFT;
}

// An item record whose type names a component.
bool IsItem(uint32_t id) {
    // ValidId() has to come first: RecordType() reads the record without checking the id itself.
    return ValidId(id) && RecordType(id) >= CPS_TYPE_FIRST_ITEM && RecordType(id) < CPS_DATA_TYPES;
}

uint32_t RecordProfession(uint32_t id) {
    // The field is four bits wide, so it can hold values up to 15. Code that indexes by profession
    // has to check the range first.
    return (CpsDataGetRecord(id)->word >> CPS_WORD_PROFESSION_SHIFT) & 0xF;
}

uint32_t SexGeometry(uint32_t id, uint32_t sex) {
    return CpsDataGetRecord(id)->file[sex ? SEX_FILE_BASE : 0];
}

bool IsProfession(uint32_t profession) {
    return profession >= 1 && profession < CHAR_PROFESSIONS;
}

uint32_t AppearanceCount(uint32_t field, uint32_t race, uint32_t profession, uint32_t sex) {
    // Out-of-range input, including profession 0, gives a count of 0 and keeps the constant tables
    // from being asked about it.
    return IsProfession(profession) && race < CHAR_APPEARANCE_CHAPTERS
               ? ConstCharGetAppearanceCount(field, race, profession, sex)
               : 0;
}

// The face of an appearance: the face value counts through the races' faces in turn.
uint32_t LookupFace(uint32_t appearance, uint32_t race, uint32_t sex, uint32_t profession) {
    // With face counts of 4, 3 and 5 for races 0 to 2, value 5 is not below 4, then is below 4 +
    // 3, so it becomes face 5 - 4 = 1 of race 1. A value past the last total, such as 14, keeps
    // the character's own race and is wrapped by the modulo at the end.
    uint32_t v = Field(FIELD_FACE, appearance);
    uint32_t faceRace = race;
    uint32_t total = 0;
    for (uint32_t r = 0; r < CPS_RACES; ++r) {
        const uint32_t c = AppearanceCount(FIELD_FACE, r, profession, sex);
        if (v < total + c) {
            faceRace = r;
            v -= total;
            break;
        }
        total += c;
    }
    uint32_t count = 0;
    const uint16_t* ids = TypeList(sex ? TYPE_FACE_FEMALE : TYPE_FACE_MALE, faceRace, profession, &count);
    if (!count)  // that race has no faces in this data: the character's own race's
        ids = TypeList(sex ? TYPE_FACE_FEMALE : TYPE_FACE_MALE, race, profession, &count);
    return count ? ids[v % count] : 0;
}

uint32_t LookupHair(uint32_t appearance, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t index = Field(FIELD_HAIR_STYLE, appearance);
    uint32_t hairRace = race;
    // The split replaces both the index and the race, so a character can wear a hair style that
    // belongs to another race. Without a usable profession the raw index is applied to the
    // character's own race.
    if (IsProfession(profession))
        ConstCharSplitAppearance2(index, profession, sex, &index, &hairRace);
    uint32_t count = 0;
    const uint16_t* ids = TypeList(sex ? TYPE_HAIR_FEMALE : TYPE_HAIR_MALE, hairRace, profession, &count);
    // As with faces, an empty list for the chosen race falls back to the character's own race, and
    // the index wraps around whatever list was found.
    if (!count)
        ids = TypeList(sex ? TYPE_HAIR_FEMALE : TYPE_HAIR_MALE, race, profession, &count);
    return count ? ids[index % count] : 0;
}

// A hair or skin colour entry of an appearance; null when there are none.
const uint8_t* LookupColour(bool hair, uint32_t appearance, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t index = Field(hair ? FIELD_HAIR_COLOUR : FIELD_SKIN_COLOUR, appearance);
    uint32_t colourRace = race;
    if (IsProfession(profession)) {
        if (hair)
            ConstCharSplitAppearance1(index, profession, &index, &colourRace);
        else
            ConstCharSplitAppearance7(index, profession, &index, &colourRace);
    }
    // The split may name a race beyond those handled here; the character's own race replaces it
    // before the colour tables are asked.
    if (colourRace >= CPS_RACES)
        colourRace = race;
    uint32_t count = 0;
    uint32_t offset = hair ? ConstColorHairGet(colourRace, sex, profession, &count)
                           : ConstColorSkinGet(colourRace, sex, profession, &count);
    // The offset belongs to the list it was fetched with, so the fallback has to fetch offset and
    // count again together.
    if (!count) {
        colourRace = race;
        offset = hair ? ConstColorHairGet(race, sex, profession, &count) : ConstColorSkinGet(race, sex, profession, &count);
    }
    if (!count)
        return nullptr;
    // The list is a run of entries starting at offset. With offset 20, count 6 and index 8, the
    // entry used is 20 + 8 % 6 = 22.
    return hair ? ConstColorHairGetEntry(sex, offset + index % count) : ConstColorSkinGetEntry(sex, offset + index % count);
}

// The first record of the list has geometry for the sex.
bool HasGeometry(uint32_t type, uint32_t race, uint32_t sex, uint32_t profession) {
    const uint32_t id = FirstOfType(type, race, profession);
    return id && SexGeometry(id, sex);
}

HModel ModelAtOrigin(const char16_t* path) {
    const float origin[3] = {0, 0, 0};
    return ModelCreate(path, origin, 0, nullptr);
}

HModel Placeholder() {
    return ModelAtOrigin(u"");
}

}  // namespace

// ---- Assets and scale ----

bool CpsPlayerCheckAssets(uint32_t flags, uint32_t race, uint32_t sex, uint32_t profession, bool log) {
    ASSERTMSG(race < CPS_RACES, "race < CHAR_APPEARANCE_RACES");
    ASSERTMSG(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES");
    ASSERTMSG(profession < CHAR_PROFESSIONS, "prof < CHAR_PROFESSIONS");
    // Stays null while nothing is missing. The first failed check decides the logged reason, and
    // the later ones are not run.
    const char16_t* missing = nullptr;
    uint32_t count = 0;
    // The comma expressions below call a lookup just to fill count and then test count; the
    // lookup's own result is dropped.
    if (!HasGeometry(flags & CPS_CREATE_ALT_SKELETON ? TYPE_SKELETON_ALT : TYPE_SKELETON, race, sex, profession))
        missing = u"Missing skeleton";
    else if (TypeList(sex ? TYPE_FACE_FEMALE : TYPE_FACE_MALE, race, profession, &count), !count)
        missing = u"Missing face";
    else if (TypeList(sex ? TYPE_HAIR_FEMALE : TYPE_HAIR_MALE, race, profession, &count), !count)
        missing = u"Missing hair";
    else if (ConstColorSkinGet(race, sex, profession, &count), !count)
        missing = u"Missing skin color";
    else if (ConstColorHairGet(race, sex, profession, &count), !count)
        missing = u"Missing hair color";
    else
        for (uint32_t type : {TYPE_BODY_3, TYPE_BODY_4, TYPE_BODY_5, TYPE_BODY_6}) {
            // A missing record and a record without geometry for this sex are reported apart.
            // HasGeometry() alone would fail for both.
            if (!FirstOfType(type, race, profession)) {
                missing = u"Missing base composite";
                break;
            }
            if (!HasGeometry(type, race, sex, profession)) {
                missing = u"Missing base geometry";
                break;
            }
        }
    if (missing && log)
        LogMsg(LOG_TYPE_PERF, u"Composite: %s [race %u, sex %u, profession %u]", missing, race, sex, profession);
    return !missing;
}

// Maps the height field linearly onto the profession's base scale plus or minus 0.08. For a base
// of 1.0 and sex 0 the range is 0.92 to 1.08: stored height 8 becomes 0 and gives 0.92, stored 0
// becomes 8 and gives about 1.005, stored 7 becomes 15 and gives 1.08. The profession must be in
// range, since it indexes the table directly.
float CpsPlayerGetScale(uint32_t appearance, uint32_t sex, uint32_t profession) {
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < arrsize(s_scaleBase)");
    float lo = s_scaleBase[profession] - 0.08f;
    float hi = s_scaleBase[profession] + 0.08f;
    // Sex 1 shifts the whole range down by 0.06 and keeps its width, so the same height field
    // covers the same spread.
    if (sex == 1) {
        lo -= 0.06f;
        hi -= 0.06f;
    }
    // The signed 4-bit height (-8..7) moved to 0..15.
    const uint32_t height = (Field(FIELD_HEIGHT, appearance) & 0xF) ^ 8u;
    return lo + static_cast<float>(height) * (hi - lo) / 15.0f;
}

HModel CpsCreateSkeletonModel(uint32_t skeletonFile, uint32_t resolution, const Coord3f& position, uint32_t flags) {
    // Zeroed because several entries may stay null, depending on flags and on whether a cube map
    // is found.
    HGrTexture textures[MODEL_NUM_TEX_BLITIDS] = {};
    textures[1] = CpsTexCreateBlitTexture(1, resolution, BLIT_TEXTURE_FLAGS);
    // Bit 0 leaves out the skin and tabard textures. CreateItemModel() sets it for single items,
    // while the character constructor passes flags with this bit clear, and SetTabard() later
    // needs the tabard texture.
    if (!(flags & 1)) {
        textures[MODEL_TEX_BLITID_SKIN] = CpsTexCreateBlitTexture(MODEL_TEX_BLITID_SKIN, resolution, BLIT_TEXTURE_FLAGS);
        textures[CPS_TEX_BLITID_TABARD] = CpsTexCreateBlitTexture(CPS_TEX_BLITID_TABARD, resolution, BLIT_TEXTURE_FLAGS);
    }
    textures[CUBE_BLIT] = MapGetCubeMapTexture(1);
    if (!textures[CUBE_BLIT]) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(CUBE_TEXTURE_FILE, path);
        // Without the file (not downloaded yet) the model goes without a reflection.
        if (FileIdPathExists(nullptr, path))
            textures[CUBE_BLIT] = GrTextureCreateFromFile(path, 0);
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(skeletonFile, path);
    HModel model = ModelCreateSkeleton(path, position, flags, textures);
    ASSERTMSG(model, "model");
    // The handles gathered above, including the cube map's, are closed here once the model has
    // been created. The array can hold null entries, hence the Safe variant.
    for (HGrTexture texture : textures)
        HandleCloseSafe(texture);
    return model;
}

// ---- Construction ----

CICompositePlayer::CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                     const Coord3f& position, HModel* model, float* scale)
    : m_appearance(appearance), m_createFlags(flags), m_resolution(resolution) {
    // The parts are initialised before anything can return, so the destructor can clear them even
    // when the constructor stops at the placeholder.
    for (uint32_t c = 0; c < CPS_COMPONENTS; ++c) {
        CpsComponentInit(&m_componentBase[c]);
        CpsComponentInit(&m_componentItem[c]);
    }
    uint32_t race = Field(FIELD_RACE, appearance);
    uint32_t sex = Field(FIELD_SEX, appearance);
    uint32_t profession = Field(FIELD_PROFESSION, appearance);
    // Appearance words come from the server: fields beyond the tables count as missing assets.
    const bool inRange = race < CPS_RACES && sex < CHAR_APPEARANCE_SEXES && profession < CHAR_PROFESSIONS;
    // Wrapping brings the values into table range, so the search below starts from usable indexes
    // even when the appearance word held none.
    race %= CPS_RACES;
    sex %= CHAR_APPEARANCE_SEXES;
    profession %= CHAR_PROFESSIONS;
    bool found = inRange && CpsPlayerCheckAssets(flags, race, sex, profession, true);
    if (!found) {
        // Race changes fastest, then sex, then profession, so a substitute keeps the profession as
        // long as possible. Starting from race 2, sex 0, profession 4, the order is races 0 and 1,
        // then race 2 with sex 1, races 0 and 1 again, and then race 2, sex 0, profession 5.
        // Coming back to the starting profession ends the search.
        const uint32_t race0 = race, sex0 = sex, profession0 = profession;
        for (;;) {
            race = (race + 1) % CPS_RACES;
            if (race == race0) {
                sex ^= 1;
                if (sex == sex0) {
                    profession = (profession + 1) % CHAR_PROFESSIONS;
                    if (profession == profession0)
                        break;
                }
            }
            if (CpsPlayerCheckAssets(flags, race, sex, profession, false)) {
                found = true;
                LogMsg(LOG_TYPE_PERF, u"Composite: %s [race %u, sex %u, profession %u]", u"Substituting", race, sex,
                       profession);
                break;
            }
        }
    }
    // From here on these members, not the fields of m_appearance, say what the character is. The
    // two differ after a substitution.
    m_race = race;
    m_sex = sex;
    m_profession = profession;
    if (!found) {
        // No character of any kind can be assembled from this data: shown as the placeholder.
        LogMsg(LOG_TYPE_ERROR, u"Composite: Failed to find any composite assets; shown as the placeholder model");
        // No base parts are set and no dirty bits are left, so there is nothing to assemble onto
        // the placeholder. The caller still gets a handle and a scale, as on the normal path.
        m_model = Placeholder();
        m_geometryDirty = m_textureDirty = 0;
        if (model)
            *model = HandleDuplicate(m_model);
        if (scale)
            *scale = 1.0f;
        return;
    }

    const uint32_t skeletonId =
        FirstOfType(flags & CPS_CREATE_ALT_SKELETON ? TYPE_SKELETON_ALT : TYPE_SKELETON, race, profession);
    // The flag expression gives 0x100, or 0x110 when bit 1 of the create flags is set. Bit 0 is
    // therefore clear and the skin and tabard textures are created.
    m_model = CpsCreateSkeletonModel(SexGeometry(skeletonId, sex), resolution, position, ((flags & 2) | 0x20) << 3);
    // The caller receives a duplicate handle of its own, separate from the one kept in m_model.
    if (model)
        *model = HandleDuplicate(m_model);
    const float bodyScale = CpsPlayerGetScale(appearance, sex, profession);
    ModelSetScale(m_model, bodyScale);
    if (scale)
        *scale = bodyScale;
    InitBaseComponents();
}

CICompositePlayer::~CICompositePlayer() noexcept(false) {
    for (uint32_t c = CPS_COMPONENTS; c-- > 0;)
        CpsComponentClear(&m_componentItem[c]);
    for (uint32_t c = CPS_COMPONENTS; c-- > 0;)
        CpsComponentClear(&m_componentBase[c]);
}

// A tint from a colour entry; none without one.
static void SetTint0(CpsComponent* part, const uint8_t* colour) {
    if (colour)
        CpsComponentSetTint0(part, colour);
}
static void SetTint1(CpsComponent* part, const uint8_t* colour) {
    if (colour)
        CpsComponentSetTint1(part, colour);
}

// Puts a composite into a base part, or empties the part for id 0. It touches neither the dirty
// bits nor MarkDirty(); callers do that, since they know whether geometry, texture or both
// changed.
void CICompositePlayer::SetBase(uint32_t component, uint32_t id) {
    CpsComponent* part = &m_componentBase[component];
    if (!id) {
        CpsComponentClear(part);
        return;
    }
    bool scaled = false;
    CpsComponentSet(part, id, m_sex, m_resolution, &scaled);
    // The bit is only added here. Update() removes it once neither part of the component is
    // pending any more.
    if (scaled)
        m_componentScaled |= 1u << component;
}

// Fills components 0 and 2 to 6. Component 1 gets no base part, and component 7 stays empty until
// SetTabard() puts the emblem there. The face takes both the skin and the hair tint, the hair just
// the hair tint, and the body parts just the skin tint.
void CICompositePlayer::InitBaseComponents() {
    const uint8_t* skin = LookupColour(false, m_appearance, m_race, m_sex, m_profession);
    const uint8_t* hair = LookupColour(true, m_appearance, m_race, m_sex, m_profession);
    SetBase(0, LookupFace(m_appearance, m_race, m_sex, m_profession));
    SetTint0(&m_componentBase[0], skin);
    SetTint1(&m_componentBase[0], hair);
    SetBase(2, LookupHair(m_appearance, m_race, m_sex, m_profession));
    SetTint1(&m_componentBase[2], hair);
    // The component order is not the type order: components 3, 4, 5 and 6 take types 3, 5, 6 and
    // 4.
    static constexpr uint32_t s_bodyType[CPS_COMPONENTS] = {0, 0, 0, TYPE_BODY_3, TYPE_BODY_5, TYPE_BODY_6, TYPE_BODY_4, 0};
    for (uint32_t c = 3; c <= 6; ++c) {
        SetBase(c, FirstOfType(s_bodyType[c], m_race, m_profession));
        SetTint0(&m_componentBase[c], skin);
    }
    MarkDirty();
}

uint32_t CICompositePlayer::GetProfession() {
    return m_profession;
}

// ---- Items ----

uint32_t CICompositePlayer::ItemComponent(uint32_t id, const char16_t* what) const {
    // A bad id becomes type CPS_DATA_TYPES, which in turn becomes component CPS_COMPONENTS, so
    // both failures end in the same log line. Callers must compare the result with CPS_COMPONENTS
    // before using it as an index or a shift.
    const uint32_t type = ValidId(id) ? RecordType(id) : CPS_DATA_TYPES;
    const uint32_t component = type < CPS_DATA_TYPES ? ConstCompositeGetComponent(type) : CPS_COMPONENTS;
    if (component >= CPS_COMPONENTS)
        LogMsg(LOG_TYPE_ERROR, u"CICompositePlayer::%s(): Undefined component for composite item %u.", what, id);
    return component;
}

void CICompositePlayer::SetItem(uint32_t id, uint32_t colour, uint32_t itemFlags, uint32_t colourIndex) {
    // This check has to stay ahead of the others, because they read the record of the id.
    if (!ValidId(id)) {
        LogMsg(LOG_TYPE_ERROR, u"CICompositePlayer::SetItem(): Composite id %u is not in the composite data.", id);
        return;
    }
    const CpsDataRecord* record = CpsDataGetRecord(id);
    if (RecordProfession(id) != m_profession) {
        LogMsg(LOG_TYPE_ERROR, u"Composite item %u is not compatible with character profession %u", id, m_profession);
        return;
    }
    if (record->word & CPS_WORD_DEV) {
        LogMsg(LOG_TYPE_ERROR, u"Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build",
               id);
        return;
    }
    const uint32_t c = ItemComponent(id, u"SetItem");
    if (c >= CPS_COMPONENTS)
        return;
    const uint32_t bit = 1u << c;
    CpsComponent* part = &m_componentItem[c];
    // Setting the id that is already there skips the reload and leaves geometry alone; tints and
    // textures are still redone. A slot refresh with an unchanged item therefore costs no geometry
    // rebuild.
    if (part->m_id != id) {
        bool scaled = false;
        CpsComponentSet(part, id, m_sex, m_resolution, &scaled);
        if (scaled)
            m_componentScaled |= bit;
        m_geometryDirty |= bit;
    }
    float tint[5];
    if (!ConstItemColorIsIdentity(colour, itemFlags) && ConstItemColorTryDecode(colour, itemFlags, colourIndex, tint))
        CpsComponentSetTints(part, tint);
    // Some body sets hide face, headpiece and hair together, while the listed hat sets hide just
    // the face. Both the base part and the item part of those components are switched off.
    if (IsProfession(m_profession)) {
        if (ConstCostumeFindBodySet(id, m_profession) == COSTUME_BODY_HIDING_SET)
            SetVisibility(0, FACE_COMPONENTS, 0, FACE_COMPONENTS);
        const uint32_t hat = ConstCostumeFindHatSet(id, m_profession);
        if (std::find(std::begin(s_faceHidingHatSets), std::end(s_faceHidingHatSets), hat) !=
            std::end(s_faceHidingHatSets))
            SetVisibility(0, FACE, 0, FACE);
    }
    m_textureDirty |= bit;
    MarkDirty();
}

// Sets dirty bits without calling MarkDirty(), so each caller has to do that, directly or through
// SetVisibility().
void CICompositePlayer::EmptyItem(uint32_t c) {
    CpsComponentClear(&m_componentItem[c]);
    m_geometryDirty |= 1u << c;
    m_textureDirty |= 1u << c;
}

void CICompositePlayer::ClearItems() {
    for (uint32_t c = 0; c < CPS_COMPONENTS; ++c)
        CpsComponentClear(&m_componentItem[c]);
    // Marks components 0 to 7 for both geometry and texture, so that base parts which items had
    // replaced come back in the next rebuild.
    m_geometryDirty = m_textureDirty = 0xFF;
    MarkDirty();
}

bool CICompositePlayer::HeadCostumeHidesFace() const {
    // An empty slot gives id 0, which is not in the list. The item id is tested first so that data
    // is not used for a slot without an item.
    const uint32_t id = m_slotItemId[CPS_SLOT_HEAD_COSTUME] ? m_slotItemData[CPS_SLOT_HEAD_COSTUME].fileId : 0;
    return std::find(std::begin(s_faceHidingHeadCostumes), std::end(s_faceHidingHeadCostumes), id) !=
           std::end(s_faceHidingHeadCostumes);
}

bool CICompositePlayer::BodyCostumeHides() const {
    return m_slotItemId[CPS_SLOT_BODY_COSTUME] &&
           m_slotItemData[CPS_SLOT_BODY_COSTUME].fileId == CPS_BODY_COSTUME_HIDING;
}

// Hides first and shows second, so a bit given in both masks ends up visible. Just the bits that
// really flip become dirty: hiding 0x7 when the base mask is 0xFF leaves 0xF8 and marks 0x07.
void CICompositePlayer::SetVisibility(uint32_t showBase, uint32_t hideBase, uint32_t showItem, uint32_t hideItem) {
    const uint16_t base = static_cast<uint16_t>((m_baseVisible & ~hideBase) | showBase);
    const uint16_t item = static_cast<uint16_t>((m_itemVisible & ~hideItem) | showItem);
    const uint16_t changed = static_cast<uint16_t>((base ^ m_baseVisible) | (item ^ m_itemVisible));
    m_baseVisible = base;
    m_itemVisible = item;
    m_geometryDirty |= changed;
    m_textureDirty |= changed;
    MarkDirty();
}

void CICompositePlayer::OnSlotSet(uint32_t slot) {
    // Costume slots change visibility and return without setting a component. A hiding body
    // costume outranks the head costume. Otherwise all three face components are shown first and
    // the face is then hidden again if the head costume asks for it, so the result does not depend
    // on which costume was put on first.
    if (slot == CPS_SLOT_HEAD_COSTUME || slot == CPS_SLOT_BODY_COSTUME) {
        if (slot == CPS_SLOT_HEAD_COSTUME) {
            EmptyItem(1);
            EmptyItem(2);
        }
        if (BodyCostumeHides()) {
            SetVisibility(0, FACE_COMPONENTS, 0, FACE_COMPONENTS);
            return;
        }
        SetVisibility(FACE_COMPONENTS, 0, FACE_COMPONENTS, 0);
        if (HeadCostumeHidesFace())
            SetVisibility(0, FACE, 0, FACE);
        return;
    }
    const CpsSlotItemData& data = m_slotItemData[slot];
    if (!data.fileId) {
        // Item data from the server without a file: nothing to show.
        LogMsg(LOG_TYPE_ERROR, u"CICompositePlayer::OnSlotSet(): item %u in slot %u has no file", m_slotItemId[slot],
               slot);
        return;
    }
    // The flag decides what fileId means: a composite id for SetItem(), or an item left to the
    // base class.
    if (data.flags & CPS_ITEM_COMPOSITE)
        SetItem(data.fileId, data.colour, data.flags, data.colourIndex);
    else
        BaseOnSlotSet(slot);
}

void CICompositePlayer::OnSlotRefresh(uint32_t slot) {
    const CpsSlotItemData& data = m_slotItemData[slot];
    if (data.flags & CPS_ITEM_COMPOSITE)
        SetItem(data.fileId, data.colour, data.flags, data.colourIndex);
    else
        BaseOnSlotRefresh(slot);
}

// Works from the slot's stored id and data, so both must still describe the item being removed
// when this runs.
void CICompositePlayer::RemoveItem(uint32_t slot) {
    if (slot == CPS_SLOT_BODY_COSTUME) {
        // Undoes what this costume hid, then applies the other costume's rule again, because the
        // face may have been hidden by both. The head costume branch below does the same the other
        // way round.
        if (BodyCostumeHides())
            SetVisibility(FACE_COMPONENTS, 0, FACE_COMPONENTS, 0);
        if (HeadCostumeHidesFace())
            SetVisibility(0, FACE, 0, FACE);
        return;
    }
    if (slot == CPS_SLOT_HEAD_COSTUME) {
        if (HeadCostumeHidesFace())
            SetVisibility(FACE, 0, FACE, 0);
        if (BodyCostumeHides())
            SetVisibility(0, FACE_COMPONENTS, 0, FACE_COMPONENTS);
        return;
    }
    const CpsSlotItemData& data = m_slotItemData[slot];
    if (!(data.flags & CPS_ITEM_COMPOSITE)) {
        BaseRemoveItem(slot);
        return;
    }
    const uint32_t c = ItemComponent(data.fileId, u"RemoveItem");
    if (c >= CPS_COMPONENTS)
        return;
    EmptyItem(c);
    // Headpiece and hair item go together.
    if (c == 2)
        EmptyItem(1);
    else if (c == 1)
        EmptyItem(2);
    MarkDirty();
}

uint32_t CICompositePlayer::GetItemClassFlags(uint32_t slot) {
    if (!GetSlotItemId(slot))
        return 0;
    const CpsSlotItemData& data = m_slotItemData[slot];
    if (!(data.flags & CPS_ITEM_COMPOSITE))
        return CICompositeBase::GetItemClassFlags(slot);
    const uint32_t c = ItemComponent(data.fileId, u"GetItemClassFlags");
    if (c >= CPS_COMPONENTS)
        return 0;
    ASSERTMSG(c < CPS_COMPONENTS, "component < arrsize(m_componentClassIndex)");
    // Update() stores the position of the item's geometry in the file list, and m_componentClass
    // was passed along with that list, so the same index fits both. The result reflects the last
    // rebuild; an item hidden or without geometry then gives 0.
    const uint8_t index = m_componentClassIndex[c];
    return index == NO_CLASS_INDEX ? 0 : m_componentClass[index];
}

// ---- Rebuilds ----

bool CICompositePlayer::Update() {
    // The three face components are redrawn as a group: a texture bit for hair alone, 0x04,
    // becomes 0x07.
    if (m_textureDirty & FACE_COMPONENTS)
        m_textureDirty |= FACE_COMPONENTS;
    const bool rv = CICompositeBase::Update();
    ASSERTMSG(rv, "rv");
    for (uint32_t c = 0; c < CPS_COMPONENTS; ++c) {
        if (!(m_componentScaled & (1u << c)))
            continue;
        // Base and item part are both asked on each pass. The component is marked for a full
        // rebuild once neither is pending, and until then its bit stays set.
        bool basePending = false;
        bool itemPending = false;
        CpsComponentRefreshScaled(&m_componentBase[c], &basePending);
        CpsComponentRefreshScaled(&m_componentItem[c], &itemPending);
        if (!basePending && !itemPending) {
            m_componentScaled &= ~(1u << c);
            m_geometryDirty |= 1u << c;
            m_textureDirty |= 1u << c;
        }
    }
    // A false result means some scaled component is still pending, even if nothing had to be
    // rebuilt this time.
    if (!m_geometryDirty && !m_textureDirty)
        return !m_componentScaled;

    // The list is laid out anew below, so positions from the previous rebuild must not survive for
    // components that no longer have item geometry.
    std::fill(std::begin(m_componentClassIndex), std::end(m_componentClassIndex), NO_CLASS_INDEX);
    // Room for a base and an item file per component, which is the most the loop can add.
    uint32_t files[2 * CPS_COMPONENTS];
    uint32_t count = 0;
    for (uint32_t c = 0; c < CPS_COMPONENTS; ++c) {
        const uint32_t bit = 1u << c;
        const CpsComponent& base = m_componentBase[c];
        const CpsComponent& item = m_componentItem[c];
        // A part takes part in the rebuild when its component is visible and it holds a composite.
        // Hidden parts keep their data, so showing them again needs no reload.
        const bool baseCounts = (m_baseVisible & bit) && base.m_id;
        const bool itemCounts = (m_itemVisible & bit) && item.m_id;
        bool itemOverlay = false;
        const uint32_t itemGeometry = itemCounts ? CpsComponentGetGeometry(&item, &itemOverlay) : 0;
        if (baseCounts) {
            bool overlay = false;
            const uint32_t geometry = CpsComponentGetGeometry(&base, &overlay);
            // An item with geometry of its own replaces the base part unless it lies over it.
            if (geometry && !(itemGeometry && !itemOverlay))
                files[count++] = geometry;
            // The base part is blitted even when the item's geometry replaces its own, and always
            // before the item part of the same component.
            if (m_textureDirty & bit)
                CpsComponentBlit(&base, m_model, m_profession, m_sex, c, m_resolution);
        }
        if (itemCounts) {
            if (itemGeometry) {
                // Taken before the increment, so it is the item's own position. If component 0
                // adds a base file at 0 and component 3 has a replacing item, that item is stored
                // at index 1.
                m_componentClassIndex[c] = static_cast<uint8_t>(count);
                files[count++] = itemGeometry;
            }
            if (m_textureDirty & bit)
                CpsComponentBlit(&item, m_model, m_profession, m_sex, c, m_resolution);
        }
    }
    // The list is built for texture-only rebuilds too, but handed to the model just when geometry
    // changed and there is at least one file.
    if (count && m_geometryDirty)
        ModelSetGeometryFileIds(m_model, count, files, m_componentClass);
    m_geometryDirty = m_textureDirty = 0;
    return !m_componentScaled;
}

// Applies a new appearance word in place where possible. It returns false, leaving the character
// untouched, when profession, race or sex differs, as those decide the skeleton and the part
// lists. The scale output is written in either case.
bool CICompositePlayer::SetAppearance(uint32_t appearance, float* scale) {
    ASSERTMSG(m_model, "m_model");
    *scale = ModelGetScale(m_model);
    uint32_t changed = 0;
    // Compares with the stored word rather than with m_race, m_sex and m_profession, so a
    // substituted character does not look changed when the same word arrives again.
    for (uint32_t field = 0; field < FIELDS; ++field)
        if (Field(field, appearance) != Field(field, m_appearance))
            changed |= 1u << field;
    if (!changed)
        return true;
    // 0x58 is 0x08 + 0x10 + 0x40: bits 3, 4 and 6 for profession, race and sex.
    if (changed & 0x58)
        return false;
    const float newScale = CpsPlayerGetScale(appearance, m_sex, m_profession);
    if (changed & 0x20)
        ModelSetScale(m_model, newScale);
    *scale = newScale;
    const uint8_t* skin = LookupColour(false, appearance, m_race, m_sex, m_profession);
    const uint8_t* hair = LookupColour(true, appearance, m_race, m_sex, m_profession);
    // Bit 7, skin colour: the face and the four body parts are tinted again, and textures of
    // components 0 to 7 are redrawn.
    if (changed & 0x80) {
        for (uint32_t c : {0u, 3u, 4u, 5u, 6u})
            SetTint0(&m_componentBase[c], skin);
        m_textureDirty = 0xFF;
    }
    // Bits 0, 1 and 7: face, hair colour and skin colour all affect the face part. Both tints are
    // applied after SetBase(), and geometry is marked just for a different face, since a colour
    // change needs new textures alone.
    if (changed & 0x83) {
        SetBase(0, LookupFace(appearance, m_race, m_sex, m_profession));
        SetTint1(&m_componentBase[0], hair);
        SetTint0(&m_componentBase[0], skin);
        m_textureDirty |= 1;
        if (changed & 0x01)
            m_geometryDirty |= 1;
    }
    // Bits 1 and 2: hair colour and hair style. As with the face, geometry is rebuilt for a new
    // style but not for a new colour.
    if (changed & 0x06) {
        SetBase(2, LookupHair(appearance, m_race, m_sex, m_profession));
        SetTint1(&m_componentBase[2], hair);
        m_textureDirty |= 4;
        if (changed & 0x04)
            m_geometryDirty |= 4;
    }
    // A change of height alone leaves no texture bit here; the model has already been given its
    // scale above.
    if (m_textureDirty)
        MarkDirty();
    m_appearance = appearance;
    return true;
}

// ---- Emblem and tabard ----

void CICompositePlayer::SetTabard(uint32_t teamColorId, const CpsTabard* tabard) {
    uint32_t count = 0;
    // Both the emblem list and the model's tabard texture are needed. If either is missing, the
    // function returns before any part or dirty bit changes.
    const uint16_t* emblems = TypeList(TYPE_EMBLEM, m_race, m_profession, &count);
    if (!count) {
        LogMsg(LOG_TYPE_ERROR, u"Composite: no emblems found for profession %u", m_profession);
        return;
    }
    HGrTexture texture = CpsTexGetOps().getBlitTexture(m_model, CPS_TEX_BLITID_TABARD);
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR, u"Composite: emblem texture not found in model for profession %u", m_profession);
        return;
    }
    CpsTexDrawTabard(texture, m_resolution, teamColorId, tabard);
    HandleClose(texture);
    // Team colour 0 leaves model parameter 3 as it was. Otherwise the colour bytes are scaled to
    // 0..1 and the alpha byte is dropped: 0xFF804020 gives about 0.50, 0.25, 0.13 and a fixed 0.
    if (teamColorId) {
        const uint32_t argb = ConstColorGetArgb(teamColorId);
        const float colour[4] = {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                                 static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                                 static_cast<float>(argb & 0xFF) / 255.0f, 0.0f};
        ModelSetParam(m_model, 3, colour);
    }
    // The first emblem of the list is used. Geometry is marked when the part changes, but the
    // texture is marked each time, because the tabard image has just been redrawn.
    const uint32_t emblem = emblems[0];
    if (m_componentBase[7].m_id != emblem)
        m_geometryDirty |= 0x80;
    SetBase(7, emblem);
    m_textureDirty |= 0x80;
    MarkDirty();
}

void CICompositePlayer::ClearEmblem() {
    CpsComponentClear(&m_componentBase[7]);
    m_geometryDirty |= 0x80;
    m_textureDirty |= 0x80;
    MarkDirty();
}

void CICompositePlayer::GetSummary(CpsSummary* summary) const {
    *summary = {};
    summary->appearance = m_appearance;
    // The slot order fixes the order of the entries. Skipped slots leave no gap: n grows with the
    // entries actually written, so at most five are filled.
    for (uint32_t slot : {4u, 2u, 6u, 3u, 5u}) {
        const CpsSlotItemData& data = m_slotItemData[slot];
        if (!(data.flags & CPS_ITEM_COMPOSITE) || !data.fileId)
            continue;
        const uint32_t n = summary->count++;
        summary->compositeIds[n] = data.fileId;
        summary->colours[n] = data.colour;
        // With the table colour flag, index 7 stays 7 and index 0 becomes 43; without the flag the
        // entry is 0 whatever the item holds.
        summary->colourIndexes[n] =
            data.flags & CPS_ITEM_TABLE_COLOUR ? (data.colourIndex ? data.colourIndex : SUMMARY_DEFAULT_INDEX) : 0;
    }
}

// ---- Items on their own ----

uint32_t CICompositePlayer::GetCompositeGeometry(uint32_t id, const CICompositePlayer* composite) {
    if (!IsItem(id)) {
        LogMsg(LOG_TYPE_ERROR, u"CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", id);
        return 0;
    }
    const CpsDataRecord* record = CpsDataGetRecord(id);
    // The sex-independent file comes first, then the one for the composite's sex, or sex 0 without
    // a composite. Unlike CreateItemModel(), this does not try the other sex, and 0 is returned
    // after logging.
    uint32_t geometry = record->file[ITEM_GEOMETRY_SLOT];
    if (!geometry)
        geometry = SexGeometry(id, composite ? composite->m_sex : 0);
    if (!geometry)
        LogMsg(LOG_TYPE_ERROR,
               u"CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.", id);
    return geometry;
}

HModel CICompositePlayer::CreateItemModel(const CICompositePlayer* composite, uint32_t itemId,
                                          const Coord3f& position) {
    ASSERTMSG(itemId, "itemId");
    const CpsSlotItemData data = CpsBaseGetOps().itemGetData(itemId);
    ASSERTMSG(data.flags & CPS_ITEM_COMPOSITE, "data.flags & ITEM_FLAG_COMPOSITE");
    const uint32_t id = data.fileId;
    if (!IsItem(id)) {
        LogMsg(LOG_TYPE_ERROR, u"CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
        return Placeholder();
    }
    const CpsDataRecord* record = CpsDataGetRecord(id);
    char16_t path[FILE_ID_PATH_CHARS];
    // An item with a sex-independent file is a complete model by itself and needs no skeleton or
    // blits. It is created at the origin, as are the placeholders; position is used on the
    // skeleton path below.
    if (uint32_t geometry = record->file[ITEM_GEOMETRY_SLOT]) {
        FileMakeIdPath(geometry, path);
        return ModelAtOrigin(path);
    }
    uint32_t sex = composite ? composite->m_sex : 0;
    uint32_t geometry = SexGeometry(id, sex);
    if (!geometry) {
        // The switched sex is kept, so that skeleton and textures are chosen to match the geometry
        // that was found.
        sex ^= 1;
        geometry = SexGeometry(id, sex);
    }
    if (!geometry) {
        LogMsg(LOG_TYPE_ERROR, u"CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.", id);
        return Placeholder();
    }
    const uint32_t profession = RecordProfession(id);
    // The four-bit profession field can exceed the profession count, so it is checked before the
    // lookups below use it.
    if (profession >= CHAR_PROFESSIONS) {
        LogMsg(LOG_TYPE_ERROR, u"Composite: Failed to find skeleton for composite item %u", id);
        return Placeholder();
    }
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    // Chapters count from 1 and races from 0: chapter 1 gives race 0, chapter 3 gives race 2, and
    // chapter 4 is held at race 2. Chapter 0 is handled apart because the unsigned subtraction
    // would wrap.
    const uint32_t race = chapter ? std::min(chapter - 1, CPS_RACES - 1) : 0;
    const uint32_t skeletonId = FirstOfType(TYPE_SKELETON, race, profession);
    const uint32_t skeleton = skeletonId ? SexGeometry(skeletonId, sex) : 0;
    if (!skeleton) {
        LogMsg(LOG_TYPE_ERROR, u"Composite: Failed to find skeleton for composite item %u", id);
        return Placeholder();
    }
    // Resolution 1, with flag bit 0 set to leave out the skin and tabard textures, which suits a
    // single item without a body.
    HModel model = CpsCreateSkeletonModel(skeleton, 1, position, 1);
    ASSERTMSG(model, "model");
    ModelSetGeometryFileIds(model, 1, &geometry, nullptr);
    // A temporary part is enough here: it is set, tinted and blitted into the model's texture,
    // then cleared before returning. The tints must be in place before the blit, and IsItem()
    // above has already ensured that the record type can be turned into a component.
    CpsComponent part;
    CpsComponentInit(&part);
    CpsComponentSet(&part, id, sex, 1, nullptr);
    float tint[5];
    if (!ConstItemColorIsIdentity(data.colour, data.flags) &&
        ConstItemColorTryDecode(data.colour, data.flags, data.colourIndex, tint))
        CpsComponentSetTints(&part, tint);
    CpsComponentBlit(&part, model, profession, sex, ConstCompositeGetComponent(RecordType(id)), 1);
    CpsComponentClear(&part);
    return model;
}
