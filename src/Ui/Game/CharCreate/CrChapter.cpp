/*
 * Shows three steps of character creation, chapter, profession and sex, as cards on a carousel. A
 * shared base class owns the carousel and one material handle per card. When a card is activated,
 * its index is turned into a choice and stored in the creation context, and a confirmed choice is
 * also reported to the parent frame. Broadcasts about changed choices lead back into the
 * profession and sex pages, which rebuild their cards, texts or figures. The sex page draws moving
 * figures into a pair of render targets shared through a user count, and shows still pictures when
 * these cannot be had.
 */
#include "Ui/Game/CharCreate/CrChapter.h"

#include <cmath>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/UiCharModel.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/UiArt.h"
#include "Ui/UiCardSelect.h"

namespace {

constexpr uint32_t CAROUSEL_STYLE = 0x80, CAROUSEL_TEXT_STYLE = 9;
constexpr uint32_t CARD_LAYER_FLAGS = 0x180;

constexpr UiCardSelectParams kChapterCarousel = {0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 5};
// Indexed by chapter - 1, in the order in which the cards are added.
constexpr uint32_t kChapterArt[CR_CHAPTERS] = {164429, 164431, 205456};
constexpr uint32_t CHAPTER_TEXTURE_FLAGS = 64, CHAPTER_MATERIAL_FLAGS = 256;
constexpr uint32_t FIRST_CHAPTER_CARD = 2;  // chapter 3

constexpr uint32_t kProfessionArt[CR_CHOOSABLE_PROFESSIONS] = {164455, 164451, 164447, 164449, 164445,
                                                               164443, 164441, 164453, 205464, 205462};
// Indexed by profession - 1, like the art above, so both tables must keep the same order.
constexpr uint32_t kProfessionDescription[CR_CHOOSABLE_PROFESSIONS] = {425, 428, 429, 430, 431,
                                                                       432, 426, 427, 31546, 31547};
constexpr uint32_t PROFESSION_TEXTURE_FLAGS = 32, PROFESSION_MATERIAL_FLAGS = 384, PROFESSION_LABEL_FLAGS = 1;
constexpr float PROFESSION_TEX_RIGHT = 0.8984375f, PROFESSION_TEX_TOP = 0.876953125f;
constexpr uint32_t DESCRIPTION_STYLE = 0x24100, NAME_STYLE = 0x24000, NAME_TEXT_STYLE = 8;
constexpr float DESCRIPTION_TOP = 68;

constexpr UiCardSelectParams kSexCarousel = {0.4f, 0.8f, -0.2f, 0.0f, 1.0f, 4};
// Indexed by sex, which is also the index of the card.
constexpr uint32_t kSexLabel[2] = {421, 420};
constexpr uint32_t SEX_STILL_MATERIAL_FLAGS = 448;

// The live sex cards: one pair of render targets shared by every sex page, with their
// materials and the device's reset count when they were made.
constexpr uint32_t RENDER_TO_TEXTURE = 0x100000;
constexpr Coord2u kSexTargetSize{CR_SEX_TARGET_WIDTH, CR_SEX_TARGET_HEIGHT};
constexpr uint32_t SEX_TARGET_MATERIAL_FLAGS = 384;
constexpr uint32_t SEX_VIEW_POINT = 36543;
// Offsets from the figure's view point, not world positions. At this distance of about 67 units
// the half angle below takes in some 10.6 units to each side.
constexpr Coord3f kSexEye{0, 67.06707f, 1.401402f}, kSexTarget{0, 0, 0.700701f};
constexpr float SEX_HALF_FOV = 0.1563035f, SEX_FAR = 1000;

// The materials are made from the textures, and both are created and released as a pair. A set
// material[0] therefore means that the whole pair is there.
struct SexTargets {
    HGrTexture texture[2] = {};
    HGrMaterial material[2] = {};
    // When the device reports another count than this one, the pair has to be made again.
    uint32_t resets = 0;
    // Counts the sex pages that show live figures; the pair is released when the last of them
    // goes.
    uint32_t users = 0;
};
SexTargets s_sexTargets;

// Leaves the user count alone, because CreateSexTargets also calls this while pages are still
// using the pair.
void ReleaseSexTargets() {
    for (uint32_t i = 0; i < 2; ++i) {
        HandleCloseSafe(s_sexTargets.material[i]);
        HandleCloseSafe(s_sexTargets.texture[i]);
        s_sexTargets.material[i] = s_sexTargets.texture[i] = nullptr;
    }
}

// Makes the pair; false (and none kept) when a texture cannot be made or bound.
bool CreateSexTargets() {
    // Drops an older pair first, so the same function serves the first creation and the one after
    // a device reset.
    ReleaseSexTargets();
    // Read before the textures are made, so a reset during the work still shows up as a difference
    // on the next frame.
    s_sexTargets.resets = GrDeviceGetResetCount(nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        HGrTexture texture = GrTextureCreateRenderTarget(kSexTargetSize, true);
        bool bound = texture != nullptr;
        if (bound) {
            // Pending work is flushed to the old target before the trial binding. The flush after
            // it tells whether the device accepted the texture, and then the default target is put
            // back.
            GrDeviceFlush(nullptr);
            GrDeviceSetRenderTarget(nullptr, texture, true, nullptr);
            bound = GrDeviceFlush(nullptr);
            GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        }
        // Stored before the check so that ReleaseSexTargets also closes a texture that failed to
        // bind.
        s_sexTargets.texture[i] = texture;
        if (!bound) {
            LogMsg(LOG_TYPE_ERROR, u"Sex card render target %u cannot be bound; still pictures shown", i);
            ReleaseSexTargets();
            return false;
        }
        const uint32_t op = 0;
        s_sexTargets.material[i] =
            GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, SEX_TARGET_MATERIAL_FLAGS, 0);
        ASSERTMSG(GrDeviceValidateMaterial(nullptr, s_sexTargets.material[i]),
                  "GrDeviceValidateMaterial(NULL, s_material[i])");
        ASSERTMSG(GrDeviceValidate(nullptr), "GrDeviceValidate(NULL)");
    }
    return true;
}

// The create parameter is the address of a context pointer, which must not be null.
CrContext* ContextOf(void* data) {
    auto* context = *static_cast<CrContext* const*>(data);
    ASSERTMSG(context, "msg.createParam");
    return context;
}

// A page of cards on a carousel, child 0, which it rebuilds whole.
class CCardPage : public CUiCtlInstance {
public:
    FrameId Carousel() const { return FrameGetChild(m_frameId, CR_PAGE_CHILD_CAROUSEL); }

    // The old frame goes first, because the new one takes the same child code and because its
    // cards still use the materials released next. The new carousel is empty, and the parameters
    // must stay valid only during this call if they are a caller's local, as in BuildCards.
    void NewCarousel(const UiCardSelectParams& params) {
        if (const FrameId old = Carousel())
            FrameDestroy(old);
        ReleaseMaterials();
        const FrameId carousel = FrameCreate(m_frameId, CAROUSEL_STYLE, CR_PAGE_CHILD_CAROUSEL, UiCardSelectProc,
                                             const_cast<UiCardSelectParams*>(&params), nullptr);
        FrameSetTextStyle(carousel, CAROUSEL_TEXT_STYLE);
    }

    // Adds an enabled card showing material (kept by the page) with its label.
    void AddCard(HGrMaterial material, const float texRect[4], uint32_t labelText, uint32_t labelFlags) {
        // The page takes over the handle. Cards and materials are added in step, so a card's index
        // is also its place in this list, which SetCardMaterial relies on.
        m_materials.push_back(material);
        UiCardSelectAdd add{1, material, {texRect[0], texRect[1], texRect[2], texRect[3]}};
        const FrameId carousel = Carousel();
        FrameSendMsg(carousel, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
        // The new card is the last one, so its index is one less than the number of materials.
        UiCardSelectLabel label{static_cast<uint32_t>(m_materials.size() - 1), labelFlags, carousel,
                                TextEncodeId(labelText)};
        FrameSendMsg(carousel, CARDSELECT_MSG_SET_CARD_LABEL, &label, nullptr);
    }

    void SetCurrent(uint32_t index) {
        FrameSendMsg(Carousel(), CARDSELECT_MSG_SET_CURRENT, reinterpret_cast<void*>(uintptr_t{index}), nullptr);
    }

    void ReleaseMaterials() {
        for (HGrMaterial material : m_materials)
            HandleClose(material);
        // Emptying the list keeps a second call from closing the same handles again.
        m_materials.clear();
    }

    void OnDestroy() override { ReleaseMaterials(); }

    void OnShow(void* data) override {
        if (reinterpret_cast<uintptr_t>(data))
            FrameSendMsg(Carousel(), CARDSELECT_MSG_FADE_IN, nullptr, nullptr);
    }

    // The carousel's activation, {confirmed, card index}; null when the notification is another.
    static const UiCardSelectNotify* Activation(const FrameNotifyMsg& n) {
        // Missing data is turned away here, so callers may read the result without a further
        // check.
        if (n.childCode != CR_PAGE_CHILD_CAROUSEL || n.notifyId != CARDSELECT_NOTIFY_CURRENT || !n.data)
            return nullptr;
        return static_cast<const UiCardSelectNotify*>(n.data);
    }

    // A card that was merely brought to the front has the value 0: the choice is already stored,
    // but the parent is not told to move on.
    void Advance(const UiCardSelectNotify& activation) {
        if (activation.value)
            FrameNotifyParent(m_frameId, CR_PAGE_NOTIFY_CONFIRMED, nullptr, nullptr);
    }

    CrContext* m_context = nullptr;
    std::vector<HGrMaterial> m_materials;
};

constexpr float kWholeTexture[4] = {0, 0, 1, 1};

class CChapter : public CCardPage {
public:
    void OnCreate(void* data) override {
        m_context = ContextOf(data);
        NewCarousel(kChapterCarousel);
        // Cards are added in chapter order without gaps, so card index + 1 is the chapter number.
        for (uint32_t chapter = 1; chapter <= CR_CHAPTERS; ++chapter)
            AddCard(UiArtFileMaterial(kChapterArt[chapter - 1], CHAPTER_TEXTURE_FLAGS, 0, CARD_LAYER_FLAGS,
                                      CHAPTER_MATERIAL_FLAGS),
                    kWholeTexture, ConstChapterGetSelectText(chapter), 0);
        SetCurrent(FIRST_CHAPTER_CARD);
        // Stores the chapter that matches the preselected card, so the page starts there whatever
        // the context held before.
        m_context->SetChapter(FIRST_CHAPTER_CARD + 1);
    }

    void OnChildNotify(void* data) override {
        const UiCardSelectNotify* activation = Activation(*static_cast<const FrameNotifyMsg*>(data));
        if (!activation)
            return;
        // Adding 1 to this index would wrap round to chapter 0.
        ASSERTMSG(activation->index != 0xFFFFFFFF, "chapter");
        m_context->SetChapter(activation->index + 1);
        Advance(*activation);
    }
};

// Cards are offered only for allowed professions, so the page keeps its own list that leads from a
// card index to a profession number.
class CProfession : public CCardPage {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        m_context = ContextOf(data);
        const FrameId description =
            FrameCreate(m_frameId, DESCRIPTION_STYLE, CR_PROFESSION_CHILD_DESCRIPTION, CtlTextProc, nullptr, nullptr);
        FrameAddClass(description, UiCtlTipProc, 0);
        const FrameId name = FrameCreate(m_frameId, NAME_STYLE, CR_PROFESSION_CHILD_NAME, CtlTextProc, nullptr, u"Name");
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
        FrameAddClass(name, UiCtlTipProc, 0);
        // The texts need the two children made above. The broadcasts are registered last, when all
        // they touch exists.
        BuildCards();
        SetTexts();
        FrameApplyForm(m_frameId, u"CharCreate-Profession");
        // Applied once by hand, since the broadcast comes only when the font set changes.
        ApplyFontRule(TextGetLanguage());
        for (uint32_t msgId : kMessages)
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    void OnDestroy() override {
        for (uint32_t msgId : kMessages)
            FrameUnregisterBroadcast(m_frameId, msgId);
        // The base class still has to close the card materials.
        CCardPage::OnDestroy();
    }

    // Builds everything anew, because both the carousel's parameters and the allowed professions
    // may depend on the chapter. The carousel goes back to its first card each time.
    void BuildCards() {
        UiCardSelectParams params{0.33296216f, 1.3f, 0.0f, 0.988989f, 1.0f, m_context->Chapter() == 1 ? 8u : 10u};
        NewCarousel(params);
        m_professions.clear();
        const float texRect[4] = {0, 0, PROFESSION_TEX_RIGHT, PROFESSION_TEX_TOP};
        for (uint32_t profession = 1; profession <= CR_CHOOSABLE_PROFESSIONS; ++profession) {
            if (!m_context->ProfessionAllowed(profession))
                continue;
            // Keeps the list in step with the cards. Were profession 3 not allowed, card 2 would
            // stand for profession 4.
            m_professions.push_back(profession);
            AddCard(UiArtFileMaterial(kProfessionArt[profession - 1], PROFESSION_TEXTURE_FLAGS, 0, CARD_LAYER_FLAGS,
                                      PROFESSION_MATERIAL_FLAGS),
                    texRect, ConstCharGetProfessionText(profession), PROFESSION_LABEL_FLAGS);
        }
        SetCurrent(0);  // profession 1 is always offered first
    }

    void SetTexts() {
        const uint32_t profession = m_context->Profession();
        // The number is used as a table index below, so a value outside 1 to 10 leaves the present
        // texts standing.
        if (profession < 1 || profession > CR_CHOOSABLE_PROFESSIONS)
            return;
        const uint32_t name = ConstCharGetProfessionName(profession);
        CtlTextSetCodedText(Child(CR_PROFESSION_CHILD_NAME), TextEncodeId(name));
        // The profession's name is passed as a coded parameter into its description text.
        CtlTextSetCodedText(Child(CR_PROFESSION_CHILD_DESCRIPTION),
                            TextEncode(kProfessionDescription[profession - 1], TEXT_PARAM_CODED1, TextEncodeId(name),
                                       TEXT_PARAM_END));
    }

    void ApplyFontRule(uint32_t language) { FrameShow(Child(CR_PROFESSION_CHILD_NAME), CrProfessionNameShown(language)); }

    void OnFontSetChanged(void* data) override {
        if (data)
            ApplyFontRule(*static_cast<const uint32_t*>(data));
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Coord2f size{};
        // Measured with half the page as its width, then centred. On a page of 1280 by 720, a text
        // of 400 by 60 is placed at x 440 and y 720 - 68 - 60 = 592.
        FrameMeasure(&size, Child(CR_PROFESSION_CHILD_DESCRIPTION), Coord2f{layout.width / 2, 0});
        FrameSetRect(Child(CR_PROFESSION_CHILD_DESCRIPTION),
                     Coord2f{(layout.width - size.x) / 2, layout.height - DESCRIPTION_TOP - size.y}, size);
    }

    void OnChildNotify(void* data) override {
        const UiCardSelectNotify* activation = Activation(*static_cast<const FrameNotifyMsg*>(data));
        if (!activation)
            return;
        ASSERTMSG(activation->index < m_professions.size(), "index < m_professions.Count()");
        // Goes through the list, since index + 1 would be wrong as soon as a profession has been
        // skipped.
        m_context->ChooseProfession(m_professions[activation->index]);
        Advance(*activation);
    }

    static constexpr uint32_t kMessages[] = {CR_MSG_CHAPTER, CR_MSG_PROFESSION, CR_MSG_SEX,
                                             FRAME_MSG_FONT_SET_CHANGED};
    std::vector<uint32_t> m_professions;
};

// Holds one figure and one still picture for each sex, and uses the number of the sex as card
// index throughout.
class CSex : public CCardPage {
public:
    void OnCreate(void* data) override {
        m_context = ContextOf(data);
        if (GrDeviceIsCreated() && (static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & RENDER_TO_TEXTURE)) {
            // Reuses a pair that another page has made. Only a page that really gets the targets
            // is counted as a user.
            m_live = s_sexTargets.material[0] || CreateSexTargets();
            if (m_live)
                ++s_sexTargets.users;
        }
        NewCarousel(kSexCarousel);
        for (uint32_t sex = 0; sex < 2; ++sex) {
            // Loaded even when live figures are shown, as ShowStills may need the pictures later.
            m_stills[sex] = UiArtFileMaterial(CR_SEX_STILL_ART[sex], 0, 0, CARD_LAYER_FLAGS, SEX_STILL_MATERIAL_FLAGS);
            // The card list closes its handles by itself, so it gets a duplicate and the original
            // stays with its owner.
            AddCard(m_live ? HandleDuplicate(s_sexTargets.material[sex]) : HandleDuplicate(m_stills[sex]),
                    kWholeTexture, kSexLabel[sex], 0);
            m_models[sex] = UiChModel::Create();
        }
        SetCurrent(m_context->Sex());
        // Needs the models and the cards from the loop above.
        UpdateModels();
        UiCharModelLightsAcquire();
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
        FrameRegisterBroadcast(m_frameId, CR_MSG_CHAPTER);
        FrameRegisterBroadcast(m_frameId, CR_MSG_PROFESSION);
    }

    void OnDestroy() override {
        FrameUnregisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
        FrameUnregisterBroadcast(m_frameId, CR_MSG_CHAPTER);
        FrameUnregisterBroadcast(m_frameId, CR_MSG_PROFESSION);
        UiCharModelLightsRelease();
        for (UiChModel*& model : m_models) {
            if (model)
                model->Release();
            model = nullptr;
        }
        for (HGrMaterial& still : m_stills) {
            HandleCloseSafe(still);
            still = nullptr;
        }
        CCardPage::OnDestroy();
        // A page that has fallen back to stills gave up its count in ShowStills and must not lower
        // it a second time. The page's own duplicates were closed just before by the base class.
        if (m_live && !--s_sexTargets.users)
            ReleaseSexTargets();
    }

    // Each sex's figure drawn into its target, after the targets are made again when the
    // device was reset.
    void OnFramePrepare(void* data) override {
        // A hidden page draws nothing, and its figures do not move on.
        if (!m_live || !FrameIsShown(m_frameId) || !data)
            return;
        const float elapsed = *static_cast<const float*>(data);
        // After a device reset both targets are made again and the cards are given the new
        // materials. When that fails, the pair is already released and the pictures take over.
        if (GrDeviceGetResetCount(nullptr) != s_sexTargets.resets) {
            if (!CreateSexTargets()) {
                ShowStills();
                return;
            }
            for (uint32_t sex = 0; sex < 2; ++sex)
                SetCardMaterial(sex, s_sexTargets.material[sex]);
        }
        for (uint32_t sex = 0; sex < 2; ++sex)
            RenderSex(sex, elapsed);
    }

    void SetCardMaterial(uint32_t sex, HGrMaterial material) {
        HGrMaterial kept = HandleDuplicate(material);
        // The card gets the new material before the old handle is closed, so the page never drops
        // a material that the card still shows.
        UiCardSelectMaterial msg{sex, kept};
        FrameSendMsg(Carousel(), CARDSELECT_MSG_SET_CARD_MATERIAL, &msg, nullptr);
        HandleClose(m_materials[sex]);
        m_materials[sex] = kept;
    }

    // The targets are gone for good: the cards fall back to their pictures.
    void ShowStills() {
        // Clearing the flag stops the drawing and tells OnDestroy that this page is no longer
        // counted.
        m_live = false;
        --s_sexTargets.users;
        for (uint32_t sex = 0; sex < 2; ++sex)
            SetCardMaterial(sex, m_stills[sex]);
    }

    void RenderSex(uint32_t sex, float elapsed) {
        TArray<Coord3f> points;
        m_models[sex]->GetActionPoints(SEX_VIEW_POINT, &points, nullptr);
        // A model without the view point is looked at from its origin.
        const Coord3f p = points.Count() ? points[0] : Coord3f{};
        const float eye[3] = {p.x + kSexEye.x, p.y + kSexEye.y, p.z + kSexEye.z};
        const float target[3] = {p.x + kSexTarget.x, p.y + kSexTarget.y, p.z + kSexTarget.z};
        const float up[3] = {0, 0, -1};
        // Half the width of the view at the far distance, 1000 * tan(0.1563), or about 157.6. The
        // height follows from the shape of the target, with a cast that avoids a whole-number
        // division.
        const float w = SEX_FAR * std::tan(SEX_HALF_FOV);
        const float h = w / (static_cast<float>(CR_SEX_TARGET_WIDTH) / CR_SEX_TARGET_HEIGHT);
        const float rect[4] = {-w, -h, w, h};
        GrTransPush(GR_TRANSFORM_PROJECTION);
        GrTransPush(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransPerspective(GR_TRANSFORM_PROJECTION, rect, SEX_FAR);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        // The list is shared by both figures, so it is emptied before Update fills it for this
        // one.
        m_renderList.SetCount(0, 0);
        m_models[sex]->Update(elapsed, &m_renderList);
        const uint32_t count = m_renderList.Count();
        if (count) {
            GrModelCaptureFrustumArray(count, m_renderList.Ptr());
            UiCharModelApplyLights(count, m_renderList.Ptr());
        }
        // The whole card is drawn again each frame (empty while the figure loads): nothing
        // of the last pose, nor what the new texture held, stays.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, s_sexTargets.texture[sex], true, nullptr);
        GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0);
        if (count)
            GrDeviceRenderModels(nullptr, count, m_renderList.Ptr(), 0);
        // Flushed while the target is still bound, so that the figure lands in it and not in the
        // default target set next.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        // Popped in the reverse order of the pushes, which leaves the transforms as the caller had
        // them.
        GrTransPop(GR_TRANSFORM_VIEW, 1);
        GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    }

    // Each sex's figure in the current look and the chapter's starter outfit; every sex may
    // be chosen.
    void UpdateModels() {
        // In PvP the look set, counted from 0, takes the place of the chapter: look set 0 gives
        // the outfit of chapter 1. A chapter not yet chosen is 0 and also counts as 1.
        uint32_t chapter = m_context->IsPvp() ? m_context->LookSet() + 1 : m_context->Chapter();
        if (!chapter)
            chapter = 1;
        for (uint32_t sex = 0; sex < 2; ++sex) {
            m_models[sex]->SetAppearance(m_context->WordFor(sex));
            m_models[sex]->DressStarter(chapter, m_context->Dye(0));
            FrameSendMsg(Carousel(), CARDSELECT_MSG_ENABLE_CARD, reinterpret_cast<void*>(uintptr_t{sex}), nullptr);
        }
    }

    void OnChildNotify(void* data) override {
        const UiCardSelectNotify* activation = Activation(*static_cast<const FrameNotifyMsg*>(data));
        if (!activation)
            return;
        // The two cards were added in the order of the sex numbers, so the index needs no
        // translation.
        m_context->SetSex(activation->index);
        Advance(*activation);
    }

    // Created in OnCreate and given back with Release, not deleted.
    UiChModel* m_models[2] = {};
    HGrMaterial m_stills[2] = {};
    // True while this page is counted in s_sexTargets.users.
    bool m_live = false;
    TArray<HGrModel> m_renderList{16};
};

}  // namespace

bool CrProfessionNameShown(uint32_t language) {
    return language == 1 || language == 6 || language == 7 || language == 8;
}

uintptr_t CrChapterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CChapter>(hdr, data, result);
}

// Each broadcast refreshes only what depends on it; the rest goes to the instance procedure.
uintptr_t CrProfessionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case CR_MSG_SEX: {
        auto* page = UiCtlInstanceGet<CProfession>(hdr);
        page->BuildCards();
        page->SetTexts();
        return 0;
    }
    case CR_MSG_CHAPTER: UiCtlInstanceGet<CProfession>(hdr)->BuildCards(); return 0;
    // The cards stay as they are here. A rebuild would destroy the carousel on which the choice
    // was just made and return it to the first card.
    case CR_MSG_PROFESSION: UiCtlInstanceGet<CProfession>(hdr)->SetTexts(); return 0;
    default: break;
    }
    return UiCtlInstanceProc<CProfession>(hdr, data, result);
}

uintptr_t CrSexProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Both changes can alter the figures' look or outfit, so they are dressed again while the
    // cards stay in place.
    if (hdr->msgId == CR_MSG_CHAPTER || hdr->msgId == CR_MSG_PROFESSION) {
        UiCtlInstanceGet<CSex>(hdr)->UpdateModels();
        return 0;
    }
    return UiCtlInstanceProc<CSex>(hdr, data, result);
}
