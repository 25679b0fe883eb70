// The unlock blurb: see GmUnlockBlurb.h.
#include "Ui/Game/GmUnlockBlurb.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Services/UiFrameQueue.h"
#include "Ui/Services/UiMapPicture.h"
#include "Ui/UiArt.h"
#include "Ui/UiCharModel.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t CLASS_STYLES = 0x20;  // a popup
constexpr uint32_t TITLE_STYLES = 0x80300, NAME_STYLES = 0x80300, DESCRIPTION_STYLES = 0x300;
constexpr uint32_t TITLE_TEXT_STYLE = 9, NAME_TEXT_STYLE = 8, DESCRIPTION_TEXT_STYLE = 0;
constexpr uint32_t NAME_COLOR = 0xffffeab8;
constexpr uint32_t DOLL_STYLES = 0xd000, PANEL_CLASS_FLAGS = 1;
// Positions of the text ids within the hero record, and on the next line within the map record.
constexpr uint32_t HERO_WORD_NAME = 3, HERO_WORD_DESCRIPTION = 5;
constexpr uint32_t MAP_WORD_NAME = 29, MAP_WORD_DESCRIPTION = 30;
constexpr uint32_t MOUSE_DOUBLE_CLICK = 0x1;
constexpr float PICTURE_WIDTH = 52, PICTURE_HEIGHT = 64, PICTURE_GAP = 8, NAME_GAP = 2, TITLE_NAME_GAP = 4;
constexpr float MIN_DESCRIPTION_WIDTH = 200;
// The picture: one layer over the file's texture, drawn without waiting for it.
constexpr uint32_t PICTURE_TEXTURE_FLAGS = 0x30, PICTURE_OP = 7, PICTURE_LAYER_FLAGS = 402;
constexpr uint32_t PICTURE_MATERIAL_FLAGS = 0x20003E0;
// Used for fading in and out, and added to the display time so that fading in does not eat into
// it.
constexpr float FADE_SECONDS = 1;
constexpr uint32_t FADE_DESTROY = 1;
constexpr uint32_t TIMER_SHOWN = 0;

// The state of one blurb, allocated on the create message, kept in the frame's parameter slot and
// deleted on the destroy message. displaySeconds at 0 means the description has not been decoded
// yet, which holds back showing. name outlives creation because Show puts it into the chat line.
struct UnlockBlurb {
    FrameId frameId;
    uint32_t type;
    float displaySeconds;  // 0 until known
    std::u16string name;   // coded
    // The picture's fixed size. Measure and layout read it here: the picture's own rectangle
    // stays empty until its first layout pass, which comes after the blurb's.
    Coord2f pictureSize;
};

// Finds the picture child whichever type of blurb made it; each type makes at most one of the
// four. Gives 0 when none exists.
FrameId Picture(FrameId self) {
    for (const int32_t code : {GM_UNLOCK_BLURB_CHILD_PICTURE, GM_UNLOCK_BLURB_CHILD_DOLL, GM_UNLOCK_BLURB_CHILD_SKILL,
                               GM_UNLOCK_BLURB_CHILD_MAP})
        if (const FrameId child = FrameGetChild(self, code))
            return child;
    return 0;
}

FrameId MakeText(FrameId self, int32_t code, uint32_t styles, const char16_t* coded, uint32_t textStyle) {
    const FrameId text = FrameCreate(self, styles, code, CtlTextMlProc, const_cast<char16_t*>(coded), nullptr);
    FrameSetTextStyle(text, textStyle);
    return text;
}

// Sends the address of a local copy, so the doll has to read the value during the call.
void SendOpacity(FrameId doll, float opacity) {
    FrameSendMsg(doll, GMDOLL_MSG_OPACITY, &opacity, nullptr);
}

// Fills in a hero's name, description and figure. It fails only when the table lacks the hero, and
// then before a child is made, which Create and Measure rely on. Unusable model files are merely
// logged: the blurb still appears, without a figure.
bool SetHero(UnlockBlurb* b, const AcctUiFlagSet& hero, std::u16string* description) {
    const FrameId self = b->frameId;
    const ConstHeroRec* record = ConstHeroTryGetClientData(hero.flag);
    if (!record) {
        LogMsg(2, u"Unlock blurb: no hero %u", hero.flag);
        return false;
    }
    b->name = TextEncodeId(record->word[HERO_WORD_NAME]);
    *description = TextEncodeId(record->word[HERO_WORD_DESCRIPTION]);
    const FrameId doll = FrameCreate(self, DOLL_STYLES, GM_UNLOCK_BLURB_CHILD_DOLL, GmDollProc, nullptr, nullptr);
    FrameAddClass(doll, UiCtlPanelProc, PANEL_CLASS_FLAGS);
    // A square as high as the other pictures; only the custom picture is narrower, at 52 by 64.
    b->pictureSize = Coord2f{PICTURE_HEIGHT, PICTURE_HEIGHT};
    FrameSetSize(doll, b->pictureSize);
    // The model files come from the server: a file id that names no file shows no figure.
    const auto isFile = [](uint32_t file) { return file && file < FILE_ID_PATH_MAX; };
    // The first file is required and the second optional: a second id of 0 passes, a first id of 0
    // does not.
    if (isFile(hero.value[0]) && (!hero.value[1] || isFile(hero.value[1]))) {
        HandleRec* composite = UiCharGetOps().createMonster(hero.value[0], hero.value[1], {}, nullptr, nullptr);
        FrameSendMsg(doll, GMDOLL_MSG_SHOW, composite, nullptr);
        // The handle belongs to this function, so it is closed once the doll has been sent the
        // composite.
        HandleCloseSafe(composite);
    } else {
        LogMsg(2, u"Unlock blurb: hero %u names model files %u and %u", hero.flag, hero.value[0], hero.value[1]);
    }
    // Create has already set the blurb's opacity to 0, so the figure starts out hidden as well.
    SendOpacity(doll, FrameGetOpacity(self));
    const GmDollColour backdrop{0xffffffff, 1};
    const GmDollZoom zoom{0, 0, DOLL_VIEWS};
    const GmDollView view{3, 1};
    FrameSendMsg(doll, GMDOLL_MSG_BACKDROP_COLOUR, const_cast<GmDollColour*>(&backdrop), nullptr);
    FrameSendMsg(doll, GMDOLL_MSG_ZOOM, const_cast<GmDollZoom*>(&zoom), nullptr);
    FrameSendMsg(doll, GMDOLL_MSG_VIEW, const_cast<GmDollView*>(&view), nullptr);
    // The update message then passes the blurb's current opacity on to the doll, which keeps the
    // figure in step with the fade. Only hero blurbs register for it.
    FrameRegisterBroadcast(self, FRAME_MSG_UPDATE);
    return true;
}

// Unlike the other three this cannot fail, as its texts come with the record and not from a table.
// A null name becomes an empty one.
void SetCustom(UnlockBlurb* b, const AcctUiItemUnlocked& custom, std::u16string* description) {
    const FrameId self = b->frameId;
    b->name = custom.name ? custom.name : u"";
    // With a null or empty description the display time is set right here, so the blurb can be
    // shown as soon as the queue makes it active, without waiting for a text to be decoded.
    if (custom.description && custom.description[0])
        *description = custom.description;
    else
        b->displaySeconds = GM_UNLOCK_BLURB_MIN_SECONDS;
    const FrameId picture = FrameCreate(self, 0, GM_UNLOCK_BLURB_CHILD_PICTURE, CtlImgProc, nullptr, nullptr);
    ASSERTMSG(picture, "iconFrame");
    FrameSetMouseFlags(picture, 0, 0xffffffff);
    b->pictureSize = Coord2f{PICTURE_WIDTH, PICTURE_HEIGHT};
    FrameSetSize(picture, b->pictureSize);
    // The size is already set at this point, so the texts keep their distance from the left even
    // without an image.
    if (!custom.tableWord)
        return;  // no picture file: the place stays empty
    HGrMaterial material = UiArtFileMaterial(custom.tableWord, PICTURE_TEXTURE_FLAGS, PICTURE_OP, PICTURE_LAYER_FLAGS,
                                             PICTURE_MATERIAL_FLAGS);
    CtlImgSetImage(picture, material, Coord2f{PICTURE_WIDTH, PICTURE_HEIGHT}, Coord2f{1, 1}, Coord2f{0, 0});
    HandleCloseSafe(material);
}

// The map id travels to the picture as a pointer-sized word, not as an address. As with heroes, an
// unknown id fails before a child is made.
bool SetMap(UnlockBlurb* b, uint32_t mapId, std::u16string* description) {
    const ConstMissionRec* record = ConstMissionTryGetClientData(mapId);
    if (!record) {
        LogMsg(2, u"Unlock blurb: no map %u", mapId);
        return false;
    }
    b->name = TextEncodeId(record->word[MAP_WORD_NAME]);
    *description = TextEncodeId(record->word[MAP_WORD_DESCRIPTION]);
    const FrameId map =
        FrameCreate(b->frameId, 0, GM_UNLOCK_BLURB_CHILD_MAP, UiMapPictureProc, FrameWord(mapId), nullptr);
    b->pictureSize = Coord2f{PICTURE_HEIGHT, PICTURE_HEIGHT};
    FrameSetSize(map, b->pictureSize);
    return true;
}

// Uses the description for the default level range, since the record names no agent. The image
// learns its skill by a message after creation, not by its create parameter.
bool SetSkill(UnlockBlurb* b, uint32_t skillId, std::u16string* description) {
    const ConstSkillRec* record = ConstSkillTryGet(skillId);
    if (!record) {
        LogMsg(2, u"Unlock blurb: no skill %u", skillId);
        return false;
    }
    b->name = TextEncodeId(record->word[GM_SKILL_WORD_NAME]);
    *description = GmSkGetDefaultDescription(skillId);
    const FrameId skill =
        FrameCreate(b->frameId, 0, GM_UNLOCK_BLURB_CHILD_SKILL, GmCtlSkImageProc, nullptr, nullptr);
    b->pictureSize = Coord2f{PICTURE_HEIGHT, PICTURE_HEIGHT};
    FrameSetSize(skill, b->pictureSize);
    FrameSendMsg(skill, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(skillId), nullptr);
    return true;
}

// Fills the blurb by type and then adds the three texts. The order matters: the type's function
// supplies b->name and the description that the texts are made from, and a failure must leave no
// title behind, as Measure takes a missing title to mean an unfilled blurb.
void Create(UnlockBlurb* b, const GmUnlockBlurbRecord* record) {
    ASSERTMSG(record, "msg.createParam");
    ASSERTMSG(record->data, "unlock.data");
    const FrameId self = b->frameId;
    FrameAddClass(self, UiCtlTipProc, UI_TIP_FLAG_CLOSE);
    // Starts out invisible; Show fades it in once the queue has made it active and its display
    // time is known.
    FrameSetOpacity(self, 0);
    std::u16string description;
    // Stays true for custom blurbs, whose function reports nothing.
    bool filled = true;
    switch (record->type) {
        case UNLOCK_TYPE_HERO:
            filled = SetHero(b, *static_cast<const AcctUiFlagSet*>(record->data), &description);
            break;
        case UNLOCK_TYPE_CUSTOM:
            SetCustom(b, *static_cast<const AcctUiItemUnlocked*>(record->data), &description);
            break;
        case UNLOCK_TYPE_MAP: filled = SetMap(b, *static_cast<const uint32_t*>(record->data), &description); break;
        case UNLOCK_TYPE_SKILL:
            filled = SetSkill(b, *static_cast<const uint32_t*>(record->data), &description);
            break;
        default: ASSERTMSG(false, "No valid case for switch variable 'unlock.type'"); break;
    }
    if (!filled) {
        // The server named a hero, map or skill the tables lack: the blurb leaves without showing.
        FrameNotifyParent(self, UI_QUEUE_NOTIFY_CLOSED, nullptr, nullptr);
        FrameFadeOpacity(self, 0, 0, 0, FADE_DESTROY);
        return;
    }
    // The type is used directly as an index into the title table, and by Show into the chat table,
    // so both need an entry for each type handled above.
    const FrameId title = MakeText(self, GM_UNLOCK_BLURB_CHILD_TITLE, TITLE_STYLES,
                                   TextEncodeId(GM_UNLOCK_BLURB_TITLE[record->type]), TITLE_TEXT_STYLE);
    FrameSetMouseFlags(title, 0, 0xffffffff);
    const FrameId name = MakeText(self, GM_UNLOCK_BLURB_CHILD_NAME, NAME_STYLES, b->name.c_str(), NAME_TEXT_STYLE);
    FrameSendMsg(name, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&NAME_COLOR), nullptr);
    FrameSetUserData(name, record->type);
    MakeText(self, GM_UNLOCK_BLURB_CHILD_DESCRIPTION, DESCRIPTION_STYLES, description.c_str(),
             DESCRIPTION_TEXT_STYLE);
}

// Fades the blurb in, starts its clock and announces it in chat. displaySeconds must be known by
// now. There are two ways in, the queue's active message and the decoded description, and
// whichever comes second does the showing.
void Show(UnlockBlurb* b) {
    const FrameId self = b->frameId;
    FrameKillTimer(self, TIMER_SHOWN);
    FrameFadeOpacity(self, 0, 1, FADE_SECONDS, 0);
    // The timer also covers the fade: a display time of 6 fires after 7 seconds, 1 spent fading in
    // and 6 fully visible.
    FrameSetTimer(self, TIMER_SHOWN, b->displaySeconds + FADE_SECONDS);
    // The view or its chat function may be missing; then only the chat line is dropped.
    if (const GmViewOps* ops = GmViewGetOps(); ops && ops->chatAddCoded)
        ops->chatAddCoded(GM_UNLOCK_BLURB_CHAT_CHANNEL,
                          TextEncode(GM_UNLOCK_BLURB_CHAT[b->type], TEXT_PARAM_CODED1, b->name.c_str(), TEXT_PARAM_END));
    FrameActivatePopup(self);
}

// Works out the display time from the decoded text and shows the blurb if the queue was already
// waiting for it. The first check makes this happen once: a later decode neither changes the time
// nor shows the blurb again.
void OnDescriptionDecoded(UnlockBlurb* b) {
    if (b->displaySeconds > 0)
        return;
    TArray<char16_t> decoded;
    FrameSendMsg(FrameGetChild(b->frameId, GM_UNLOCK_BLURB_CHILD_DESCRIPTION), CTL_TEXTML_MSG_GET_DECODED_TEXT,
                 nullptr, &decoded);
    // The reading time is worked out from a plain character pointer, so the text needs a
    // terminating zero.
    decoded.Append(0);
    b->displaySeconds = GmUnlockBlurbDisplaySeconds(decoded.Ptr());
    // Starts as false, so without an answer from the parent the blurb waits for its active
    // message.
    bool showNow = false;
    FrameNotifyParent(b->frameId, UI_QUEUE_NOTIFY_IS_ACTIVE, nullptr, &showNow);
    if (showNow)
        Show(b);
}

// Puts the picture beside the column of texts. Example: a title of 150 by 18 and a name of 120 by
// 16 give 150 by 38. A description of 190 by 30 and a font height of 12 make that 190 by 80, and a
// picture 52 wide plus the gap of 8 brings it to 250 by 80.
void Measure(const UnlockBlurb& b, const FrameMeasureMsg& msg) {
    const FrameId self = b.frameId;
    const FrameId title = FrameGetChild(self, GM_UNLOCK_BLURB_CHILD_TITLE);
    const FrameId name = FrameGetChild(self, GM_UNLOCK_BLURB_CHILD_NAME);
    const FrameId description = FrameGetChild(self, GM_UNLOCK_BLURB_CHILD_DESCRIPTION);
    *msg.size = Coord2f{0, 0};
    if (!title)
        return;  // one that never filled itself, on its way out
    Coord2f titleSize{}, nameSize{}, descriptionSize{};
    FrameMeasure(&titleSize, title, Coord2f{msg.width, msg.height});
    FrameMeasure(&nameSize, name, Coord2f{msg.width, msg.height});
    Coord2f size{std::max(titleSize.x, nameSize.x), titleSize.y + nameSize.y + TITLE_NAME_GAP};
    // Offered at least 200 units, so that a short title and name do not squeeze the description
    // into a narrow column.
    FrameMeasure(&descriptionSize, description, Coord2f{std::max(size.x, MIN_DESCRIPTION_WIDTH), msg.height});
    size.x = std::max(size.x, descriptionSize.x);
    size.y += FrameGetFontHeight(self) + descriptionSize.y;
    const Coord2f picture = b.pictureSize;
    size.x += picture.x + PICTURE_GAP;
    // At least 64 high, however little text there is.
    size.y = std::max(size.y, std::max(picture.y, PICTURE_HEIGHT));
    *msg.size = size;
}

// Places the picture in the top left corner and stacks the texts to its right. It measures the
// texts anew, within the width the blurb was actually given.
void Layout(const UnlockBlurb& b, const FrameLayoutMsg& msg) {
    const FrameId self = b.frameId;
    // Frame y grows upwards: the top is at the height.
    const Coord2f picture = b.pictureSize;
    if (const FrameId child = Picture(self))
        FrameSetRect(child, Coord2f{0, msg.height - picture.y}, picture);
    const float x = picture.x + PICTURE_GAP;
    // A blurb narrower than the picture and its gap would give a negative width, hence the floor
    // of 0.
    const Coord2f limit{std::max(msg.width - x, 0.0f), msg.height};
    float top = msg.height;
    const std::pair<int32_t, float> texts[] = {{GM_UNLOCK_BLURB_CHILD_TITLE, 0},
                                               {GM_UNLOCK_BLURB_CHILD_NAME, NAME_GAP},
                                               {GM_UNLOCK_BLURB_CHILD_DESCRIPTION, FrameGetFontHeight(self)}};
    for (const auto& [code, gap] : texts) {
        const FrameId text = FrameGetChild(self, code);
        if (!text)
            return;
        Coord2f size{};
        FrameMeasure(&size, text, limit);
        // top is the lower edge of the text just placed. From a height of 80, a title 18 high sits
        // at 62, a name 16 high with its gap of 2 at 44, and a description 30 high below a font
        // height of 12 at 2.
        top -= gap + size.y;
        FrameSetRect(text, Coord2f{x, top}, size);
    }
}

}  // namespace

// The reading time, but not less than the minimum. That minimum must stay above 0, because 0 in
// displaySeconds stands for not known yet.
float GmUnlockBlurbDisplaySeconds(const char16_t* decodedDescription) {
    return std::max(GM_UNLOCK_BLURB_MIN_SECONDS, GmGetTextReadTime(decodedDescription));
}

uintptr_t GmUnlockBlurbProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        // The style is added to those the class already has, so the others survive.
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->styles |= CLASS_STYLES; return 0;
        case FRAME_MSG_CREATE: {
            const auto* record = data ? *static_cast<const GmUnlockBlurbRecord* const*>(data) : nullptr;
            // A missing record still yields an object, and Create then asserts on it. The slot is
            // filled before Create runs, so messages that reach the frame while its children are
            // being made can already find the blurb.
            auto* b = new UnlockBlurb{self, record ? record->type : 0, 0, {}, {}};
            *hdr->param = b;
            Create(b, record);
            return 0;
        }
        // Clearing the slot matters as much as the delete: the handlers for measure, layout,
        // active and child notices test it for null.
        case FRAME_MSG_DESTROY:
            delete static_cast<UnlockBlurb*>(*hdr->param);
            *hdr->param = nullptr;
            return 0;
        // Only a blurb with a doll has something to do here; the message then goes on to the base
        // procedure.
        case FRAME_MSG_UPDATE:
            if (const FrameId doll = FrameGetChild(self, GM_UNLOCK_BLURB_CHILD_DOLL))
                SendOpacity(doll, FrameGetOpacity(self));
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            // Only the description's text sets the display time; the title and name decoding is of
            // no interest here.
            if (notify.childCode == GM_UNLOCK_BLURB_CHILD_DESCRIPTION && notify.notifyId == CTL_TEXTML_NOTIFY_DECODED)
                if (auto* b = static_cast<UnlockBlurb*>(*hdr->param))
                    OnDescriptionDecoded(b);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            // A double click with button 0 removes the blurb at once, without fading. Other clicks
            // are left to the base procedure.
            if (mouse.button == 0 && (mouse.flags & MOUSE_DOUBLE_CLICK)) {
                FrameDestroy(self);
                return 0;
            }
            break;
        }
        case FRAME_MSG_MEASURE:
            if (const auto* b = static_cast<const UnlockBlurb*>(*hdr->param))
                Measure(*b, *static_cast<const FrameMeasureMsg*>(data));
            else
                *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{0, 0};
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* b = static_cast<const UnlockBlurb*>(*hdr->param))
                Layout(*b, *static_cast<const FrameLayoutMsg*>(data));
            return 0;
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_SHOWN) {
                FrameKillTimer(self, TIMER_SHOWN);
                // One blurb, one showing: it leaves the queue and goes once faded out.
                FrameFadeOpacity(self, 1, 0, FADE_SECONDS, FADE_DESTROY);
                FrameNotifyParent(self, UI_QUEUE_NOTIFY_SKIP, nullptr, nullptr);
            }
            return 0;
        // If the description is not decoded yet nothing happens now; OnDescriptionDecoded will ask
        // the parent whether the blurb is active and show it then.
        case UI_QUEUE_ITEM_MSG_ACTIVE:
            if (auto* b = static_cast<UnlockBlurb*>(*hdr->param); b && b->displaySeconds > 0)
                Show(b);
            return 0;
        // Answers 0 and fades out without the destroy flag, so the frame remains and a later
        // active message can show it again. The timer has to be stopped, or it would fire while
        // the blurb is hidden and destroy it.
        case UI_QUEUE_ITEM_MSG_MAY_HIDE:
            *static_cast<uintptr_t*>(result) = 0;
            FrameKillTimer(self, TIMER_SHOWN);
            FrameFadeOpacity(self, 1, 0, FADE_SECONDS, 0);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
