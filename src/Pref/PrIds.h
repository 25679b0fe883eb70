// Preference ids: the one list of every preference row. A preference is named by its kind
// and its id, the row of that kind's definition table; each row carries its storage key
// (its identity in stored data, so rows may be reordered without touching stored data),
// its storage location and its default. The definition tables (PrConst.cpp) and the
// PREF_ constants below are both expanded from the row lists here, so a row is written
// once; PrConst.cpp checks that each constant's spelling matches its row's name.
#pragma once

#include <cstdint>

// Where a preference is stored.
enum : uint32_t {
    PREF_LOCATION_ACCT = 0,   // the account server, shared by every character
    PREF_LOCATION_CHAR = 1,   // the server of the active character
    PREF_LOCATION_LOCAL = 2,  // the local preference file
    PREF_LOCATION_COUNT = 3,
};

inline constexpr uint32_t PREF_ENUMS = 8;
inline constexpr uint32_t PREF_FLAGS = 108;
inline constexpr uint32_t PREF_STRINGS = 3;
inline constexpr uint32_t PREF_VALUES = 44;
inline constexpr uint32_t PREF_WINDOWS = 105;

// Which default group sets a row, and how (the value column of a row):
//   NONE   never set by a group (starts at zero)
//   ACCT   the account group (start-up and every sign-in): the value
//   CHAR   the character group (start-up and every sign-in): the value
//   LOCAL  the local group (start-up only): the value
//   DETECT the local group: word <value> of the detected graphics defaults
//   LANG   the local group: the system's language through the row's check
//   MAP    the account group: the first value of the row's code table
enum : uint32_t {
    PREF_DEF_NONE = 0,
    PREF_DEF_ACCT = 1,
    PREF_DEF_CHAR = 2,
    PREF_DEF_LOCAL = 3,
    PREF_DEF_DETECT = 4,
    PREF_DEF_LANG = 5,
    PREF_DEF_MAP = 6,
};

// Enumerations (all local): X(id, CONST, Name, key, values, default kind, default value)
// The values name an array in PrConst.cpp; defaults are values, the store keeps indices.
#define PREF_ENUM_ROWS(X)                                       \
    X(0, CHAR_SORT_ORDER, CharSortOrder, 7, kEnum012, LOCAL, 0)  \
    X(1, MULTI_SAMPLE, MultiSample, 3, kEnum01234, LOCAL, 0)     \
    X(2, REFLECTIONS, Reflections, 0, kEnum0123, DETECT, 3)      \
    X(3, SHADER_QUALITY, ShaderQuality, 6, kEnum0123, LOCAL, 3)  \
    X(4, SHADOW_QUALITY, ShadowQuality, 2, kEnum01234, DETECT, 4) \
    X(5, TERRAIN_QUALITY, TerrainQuality, 1, kEnum01234, DETECT, 5) \
    X(6, UI_SCALE, UiScale, 5, kEnumUiScale, LOCAL, 0)           \
    X(7, FPS_LIMIT, FpsLimit, 8, kEnum0123, LOCAL, 0)

// Strings: X(id, CONST, Name, key, location, exact comparison, default kind)
#define PREF_STRING_ROWS(X)                                                \
    X(0, EMAIL, Email, 0, LOCAL, 0, NONE)                                  \
    X(1, SLOT_ORDER, SlotOrder, 1, ACCT, 1, ACCT)                          \
    X(2, SECURITY_CHARACTER_NAME, SecurityCharacterName, 2, LOCAL, 1, NONE)

// Values: X(id, CONST, Name, key, location, strict, check, low, high, code table,
// default kind, default value). Checks: NONE, RANGE (low..high, else low), LANG,
// LANG_AUDIO, UI_SCALE.
#define PREF_VALUE_ROWS(X)                                                                               \
    X(0, AUTO_TOURN_PARTY_SORT, AutoTournPartySort, 27, ACCT, 0, NONE, 0, 0, 1, MAP, 0)                   \
    X(1, CHAT_STATE, ChatState, 16, LOCAL, 0, NONE, 0, 0, 0, LOCAL, 0)                                    \
    X(2, CHAT_TAB, ChatTab, 14, LOCAL, 0, NONE, 0, 0, 0, LOCAL, 0)                                        \
    X(3, DISTRICT_LAST_VISITED_LANGUAGE, DistrictLastVisitedLanguage, 29, ACCT, 0, NONE, 0, 0, 0, LOCAL, 18) \
    X(4, DISTRICT_LAST_VISITED_LANGUAGE_2, DistrictLastVisitedLanguage, 30, ACCT, 0, NONE, 0, 0, 0, LOCAL, 7) \
    X(5, DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, DistrictLastVisitedNonInternationalLanguage, 31,  \
      ACCT, 0, NONE, 0, 0, 0, LOCAL, 18)                                                                  \
    X(6, DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2, DistrictLastVisitedNonInternationalLanguage, 32, \
      ACCT, 0, NONE, 0, 0, 0, LOCAL, 7)                                                                   \
    X(7, FLOATER_SCALE, FloaterScale, 21, LOCAL, 1, RANGE, 0, 100, 0, LOCAL, 50)                          \
    X(8, FULLSCREEN_GAMMA, FullscreenGamma, 15, LOCAL, 0, RANGE, 0, 0x38000, 0, LOCAL, 0)                 \
    X(9, INVENTORY_BAG, InventoryBag, 12, LOCAL, 1, RANGE, 0, 5, 0, LOCAL, 1)                             \
    X(10, LANGUAGE, Language, 0, LOCAL, 1, LANG, 0, 0, 0, LANG, 0)                                        \
    X(11, LANGUAGE_AUDIO, LanguageAudio, 20, LOCAL, 1, LANG_AUDIO, 0, 0, 0, LANG, 0)                      \
    X(12, LAST_DEVICE, LastDevice, 13, LOCAL, 0, NONE, 0, 0, 0, LOCAL, 0)                                 \
    X(13, REFRESH, Refresh, 1, LOCAL, 0, NONE, 0, 0, 0, LOCAL, 0)                                         \
    X(14, SCREEN_SIZE_X, ScreenSizeX, 2, LOCAL, 0, RANGE, 640, 0xFFFFFFFF, 0, LOCAL, 1024)                \
    X(15, SCREEN_SIZE_Y, ScreenSizeY, 3, LOCAL, 0, RANGE, 480, 0xFFFFFFFF, 0, LOCAL, 768)                 \
    X(16, SKILL_LIST_FILTER_RARITY, SkillListFilterRarity, 24, ACCT, 0, NONE, 0, 0, 1, MAP, 0)            \
    X(17, SKILL_LIST_SORT_METHOD, SkillListSortMethod, 25, ACCT, 0, NONE, 0, 0, 1, MAP, 0)                \
    X(18, SKILL_LIST_VIEW_MODE, SkillListViewMode, 26, ACCT, 0, NONE, 0, 0, 1, MAP, 0)                    \
    X(19, SOUND_QUALITY, SoundQuality, 17, LOCAL, 1, RANGE, 0, 4, 0, LOCAL, 2)                            \
    X(20, STORAGE_BAG_PAGE, StorageBagPage, 23, LOCAL, 0, RANGE, 0, 14, 0, LOCAL, 0)                      \
    X(21, TERRITORY, Territory, 22, LOCAL, 0, RANGE, 0, 6, 0, LOCAL, 0)                                   \
    X(22, TEXTURE_LOD, TextureLod, 4, LOCAL, 0, RANGE, 0, 2, 0, DETECT, 6)                                \
    X(23, TEX_FILTER_MODE, TexFilterMode, 28, LOCAL, 0, NONE, 0, 0, 0, LOCAL, 0)                          \
    X(24, VOL_BACKGROUND, VolBackground, 9, LOCAL, 1, RANGE, 0, 100, 0, LOCAL, 75)                        \
    X(25, VOL_DIALOG, VolDialog, 18, LOCAL, 1, RANGE, 0, 100, 0, LOCAL, 75)                               \
    X(26, VOL_EFFECT, VolEffect, 10, LOCAL, 1, RANGE, 0, 100, 0, LOCAL, 75)                               \
    X(27, VOL_MUSIC, VolMusic, 11, LOCAL, 1, RANGE, 0, 100, 0, LOCAL, 75)                                 \
    X(28, VOL_UI, VolUi, 19, LOCAL, 1, RANGE, 0, 100, 0, LOCAL, 75)                                       \
    X(29, VOTE, Vote, 33, ACCT, 0, NONE, 0, 0, 0, NONE, 0)                                                \
    X(30, WINDOW_POS_X, WindowPosX, 5, LOCAL, 0, RANGE, 0, 0x7FFFFFFF, 0, LOCAL, 0)                       \
    X(31, WINDOW_POS_Y, WindowPosY, 6, LOCAL, 0, RANGE, 0, 0x7FFFFFFF, 0, LOCAL, 0)                       \
    X(32, WINDOW_SIZE_X, WindowSizeX, 7, LOCAL, 0, RANGE, 20, 0xFFFFFFFF, 0, LOCAL, 1024)                 \
    X(33, WINDOW_SIZE_Y, WindowSizeY, 8, LOCAL, 0, RANGE, 20, 0xFFFFFFFF, 0, LOCAL, 768)                  \
    X(34, SEALED_SEED, SealedSeed, 34, LOCAL, 0, NONE, 0, 0, 0, LOCAL, 0)                                 \
    X(35, SEALED_COUNT, SealedCount, 35, LOCAL, 0, NONE, 0, 0, 0, LOCAL, 0)                               \
    X(36, CAMERA_FOV, CameraFov, 36, LOCAL, 0, RANGE, 50, 100, 0, LOCAL, 75)                              \
    X(37, CAMERA_ROTATION_SPEED, CameraRotationSpeed, 37, LOCAL, 0, RANGE, 25, 175, 0, LOCAL, 100)        \
    X(38, SCREEN_BORDERLESS, ScreenBorderless, 38, LOCAL, 0, NONE, 0, 0, 0, LOCAL, 2)                     \
    X(39, VOL_MASTER, VolMaster, 39, LOCAL, 1, NONE, 0, 0, 0, LOCAL, 100)                                 \
    X(40, CLOCK_MODE, ClockMode, 40, ACCT, 1, RANGE, 0, 2, 0, ACCT, 0)                                    \
    X(41, MOBILE_UI_SCALE, MobileUiScale, 41, LOCAL, 1, UI_SCALE, 0, 0, 0, LOCAL, 2)                      \
    X(42, GAMEPAD_CURSOR_SPEED, GamepadCursorSpeed, 42, LOCAL, 1, NONE, 0, 0, 0, LOCAL, 0)                \
    X(43, LAST_LOGIN_METHOD, LastLoginMethod, 43, LOCAL, 0, NONE, 0, 0, 1, LOCAL, 0)

// Flags. Named rows (every local one): N(id, CONST, Name, key, location, default kind,
// value); unnamed rows: U(id, key, location, default kind, value).
#define PREF_FLAG_ROWS(N, U)                                                           \
    U(0, 72, ACCT, ACCT, 0) U(1, 73, ACCT, ACCT, 0) U(2, 17, ACCT, ACCT, 0)            \
    U(3, 16, ACCT, ACCT, 0) U(4, 31, ACCT, ACCT, 0) U(5, 35, ACCT, ACCT, 0)            \
    U(6, 18, ACCT, ACCT, 0) U(7, 19, ACCT, ACCT, 0) U(8, 20, ACCT, ACCT, 0)            \
    U(9, 21, ACCT, ACCT, 0) U(10, 22, ACCT, ACCT, 0) U(11, 36, CHAR, CHAR, 1)          \
    U(12, 58, CHAR, CHAR, 1) U(13, 10, CHAR, CHAR, 1) U(14, 11, CHAR, CHAR, 1)         \
    U(15, 12, CHAR, CHAR, 1) U(16, 13, CHAR, CHAR, 1) U(17, 48, ACCT, NONE, 0)         \
    U(18, 76, ACCT, ACCT, 1)                                                           \
    N(19, LANGUAGE_AUDIO_MATCH_TEXT, LanguageAudioMatchText, 49, LOCAL, LOCAL, 1)      \
    N(20, AUTO_HIDE_UI, AutoHideUi, 40, LOCAL, LOCAL, 0)                               \
    U(21, 9, ACCT, ACCT, 1) U(22, 5, ACCT, ACCT, 0) U(23, 3, ACCT, ACCT, 1)            \
    U(24, 47, ACCT, ACCT, 1) U(25, 38, ACCT, NONE, 0) U(26, 37, ACCT, NONE, 0)         \
    U(27, 63, ACCT, NONE, 0) U(28, 64, ACCT, NONE, 0) U(29, 65, ACCT, NONE, 0)         \
    U(30, 66, ACCT, NONE, 0) U(31, 67, ACCT, NONE, 0) U(32, 68, ACCT, NONE, 0)         \
    U(33, 69, ACCT, NONE, 0) U(34, 70, ACCT, NONE, 0) U(35, 71, ACCT, NONE, 0)         \
    U(36, 30, ACCT, ACCT, 0) U(37, 79, ACCT, ACCT, 0) U(38, 53, ACCT, ACCT, 0)         \
    U(39, 54, ACCT, ACCT, 0) U(40, 55, ACCT, ACCT, 0) U(41, 56, ACCT, ACCT, 0)         \
    U(42, 57, ACCT, ACCT, 0) U(43, 52, ACCT, ACCT, 0)                                  \
    N(44, POST_PROCESS, PostProcess, 1, LOCAL, DETECT, 1)                              \
    N(45, EMAIL_ADDRESS, EmailAddress, 15, LOCAL, LOCAL, 1)                            \
    N(46, WINDOWED, Windowed, 2, LOCAL, LOCAL, 1)                                      \
    U(47, 4, ACCT, ACCT, 1) U(48, 6, CHAR, CHAR, 1) U(49, 7, CHAR, CHAR, 0)            \
    U(50, 77, ACCT, ACCT, 1) U(51, 43, ACCT, ACCT, 0) U(52, 42, ACCT, ACCT, 0)         \
    U(53, 50, ACCT, ACCT, 0)                                                           \
    N(54, SOUND_EAX, SoundEax, 34, LOCAL, LOCAL, 0)                                    \
    N(55, SOUND_GLOBAL_FOCUS, SoundGlobalFocus, 39, LOCAL, LOCAL, 0)                   \
    N(56, SOUND_HARDWARE3D, SoundHardware3d, 33, LOCAL, LOCAL, 0)                      \
    U(57, 60, ACCT, ACCT, 1) U(58, 75, ACCT, ACCT, 1) U(59, 14, ACCT, ACCT, 1)         \
    U(60, 78, ACCT, ACCT, 0) U(61, 25, ACCT, ACCT, 1) U(62, 26, ACCT, ACCT, 1)         \
    U(63, 27, ACCT, ACCT, 1) U(64, 28, ACCT, ACCT, 1)                                  \
    N(65, VERTICAL_SYNC, VerticalSync, 29, LOCAL, LOCAL, 1)                            \
    U(66, 8, ACCT, ACCT, 0)                                                            \
    N(67, WARN_ON_URL_LAUNCH_GENERIC, WarnOnUrlLaunchGeneric, 61, LOCAL, LOCAL, 1)     \
    N(68, WARN_ON_URL_LAUNCH_WIKI, WarnOnUrlLaunchWiki, 62, LOCAL, LOCAL, 1)           \
    U(69, 41, ACCT, NONE, 0) U(70, 74, ACCT, ACCT, 1)                                  \
    N(71, MARKETPLACE_DELIST_WARNING, MarketplaceDelistWarning, 80, LOCAL, LOCAL, 1)   \
    N(72, MARKETPLACE_OVERDRAFT_WARNING, MarketplaceOverdraftWarning, 81, LOCAL, LOCAL, 1) \
    N(73, SEALED_C0, SealedC0, 82, LOCAL, LOCAL, 1)                                    \
    N(74, SEALED_C1, SealedC1, 83, LOCAL, LOCAL, 1)                                    \
    N(75, SEALED_C2, SealedC2, 84, LOCAL, LOCAL, 1)                                    \
    N(76, SEALED_C3, SealedC3, 85, LOCAL, LOCAL, 1)                                    \
    N(77, SEALED_C4, SealedC4, 86, LOCAL, LOCAL, 1)                                    \
    N(78, SOUND_OPTIMIZE_STEREO, SoundOptimizeStereo, 87, LOCAL, LOCAL, 0)             \
    U(79, 88, ACCT, ACCT, 1)                                                           \
    N(80, PORTAL_AUTH, PortalAuth, 89, LOCAL, LOCAL, 0)                                \
    N(81, DISABLE_PORTAL, DisablePortal, 90, LOCAL, LOCAL, 0)                          \
    N(82, PLAYER_RESOLUTION, PlayerResolution, 91, LOCAL, LOCAL, 0)                    \
    N(83, WINDOWED_FULLSCREEN, WindowedFullscreen, 92, LOCAL, LOCAL, 0)                \
    N(84, NO_LOD, NoLod, 93, LOCAL, LOCAL, 0)                                          \
    U(85, 94, ACCT, ACCT, 0) U(86, 95, ACCT, ACCT, 0) U(87, 96, ACCT, ACCT, 0)         \
    U(88, 97, ACCT, ACCT, 0) U(89, 98, ACCT, ACCT, 0) U(90, 99, ACCT, ACCT, 0)         \
    U(91, 100, ACCT, NONE, 0) U(92, 101, ACCT, NONE, 0)                                \
    N(93, ENABLE_GAMEPAD, EnableGamepad, 102, LOCAL, LOCAL, 0)                         \
    N(94, DPI_SCALING, DpiScaling, 103, LOCAL, LOCAL, 1)                               \
    N(95, SAVE_PASSWORD, SavePassword, 104, LOCAL, LOCAL, 0)                           \
    N(96, SUPPRESS_UNLINKED_ACCOUNT, SuppressUnlinkedAccount, 105, LOCAL, LOCAL, 0)    \
    N(97, HD_UI, HdUi, 106, LOCAL, LOCAL, 1)                                           \
    N(98, POST_PROC_BLOOM_HD, PostProcBloomHD, 109, LOCAL, LOCAL, 1)                   \
    N(99, POST_PROC_FXAA, PostProcFXAA, 107, LOCAL, LOCAL, 0)                          \
    N(100, POST_PROC_SSAO, PostProcSSAO, 108, LOCAL, LOCAL, 1)                         \
    N(101, GAMEPAD_ADVANCED_TARGETING, GamepadAdvancedTargeting, 110, LOCAL, LOCAL, 0) \
    N(102, GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE, GamepadAdvancedTargetingDynamicMode, 111, LOCAL, LOCAL, 0) \
    N(103, DIALOG_PINNING, DialogPinning, 112, LOCAL, ACCT, 1)                         \
    N(104, PLATFORM_AUTO_LOGIN, PlatformAutoLogin, 113, LOCAL, LOCAL, 0)               \
    N(105, START_MENU_DRAGGING, StartMenuDragging, 114, LOCAL, ACCT, 0)                \
    N(106, SOUND_SOFTWARE3D, SoundSoftware3d, 115, LOCAL, LOCAL, 1)                    \
    N(107, HIDE_ACCOUNT_NAME, HideAccountName, 116, LOCAL, LOCAL, 0)

#define PREF_ID_ENUM_(id, CONST, ...) PREF_ENUM_##CONST = id,
#define PREF_ID_STRING_(id, CONST, ...) PREF_STRING_##CONST = id,
#define PREF_ID_VALUE_(id, CONST, ...) PREF_VALUE_##CONST = id,
#define PREF_ID_FLAG_(id, CONST, ...) PREF_FLAG_##CONST = id,
#define PREF_ID_NONE_(...)

enum : uint32_t { PREF_ENUM_ROWS(PREF_ID_ENUM_) };
enum : uint32_t { PREF_STRING_ROWS(PREF_ID_STRING_) };
enum : uint32_t { PREF_VALUE_ROWS(PREF_ID_VALUE_) };
enum : uint32_t { PREF_FLAG_ROWS(PREF_ID_FLAG_, PREF_ID_NONE_) };
// Unnamed rows the interface uses: Escape does not close dialogs; the equipment-set boxes
// a new character starts with; the offer of concise skill texts is due; skill texts are
// concise; the merchant's bag choices; the world travel map's inset.
enum : uint32_t {
    PREF_FLAG_WINDOW_DISABLE_CLOSE = 69,
    PREF_FLAG_EQUIP_SET_1 = 13,  // the four boxes of the equipment-set window
    PREF_FLAG_EQUIP_SET_2 = 14,
    PREF_FLAG_EQUIP_SET_3 = 15,
    PREF_FLAG_EQUIP_SET_4 = 16,
    PREF_FLAG_OFFER_CONCISE_SKILL_TEXT = 37,
    PREF_FLAG_CONCISE_SKILL_TEXT = 50,
    PREF_FLAG_HIDE_EFFECT_TIPS = 51,  // effect icons show no tooltips
    // Whether the merchant's inventory panel shows the bag in bag slot 0, 1, 2, 3 and 4.
    PREF_FLAG_VENDOR_BAG_0 = 61,
    PREF_FLAG_VENDOR_BAG_1 = 62,
    PREF_FLAG_VENDOR_BAG_2 = 63,
    PREF_FLAG_VENDOR_BAG_3 = 64,
    PREF_FLAG_VENDOR_BAG_4 = 79,
    PREF_FLAG_MAP_INSET_OPEN = 70,  // the world travel map's inset map is open
    PREF_FLAG_COMPASS_LOCK = 92,      // the compass stays north-up instead of turning with the view
};
// Attribute points wait to be spent (set on a level-up, cleared when none are left or the
// player closes the level bar's reminder).
inline constexpr uint32_t PREF_FLAG_ATTRIBUTE_POINTS_TIP = 49;
// Unnamed rows the game view passes on to the agent views, the camera and walking, or
// turns into its own state bits.
enum : uint32_t {
    PREF_FLAG_VIEW_AGENT_17 = 17,
    PREF_FLAG_VIEW_CLICK_INTERACTS = 21,
    PREF_FLAG_VIEW_CAMERA_22 = 22,
    PREF_FLAG_VIEW_WORLD_CLICK_23 = 23,
    PREF_FLAG_VIEW_OBSERVE_FOLLOW = 24,
    PREF_FLAG_VIEW_AGENT_INPUT_57 = 57,
    PREF_FLAG_VIEW_AGENT_INPUT_58 = 58,
    PREF_FLAG_VIEW_PICK_ALL = 59,
    PREF_FLAG_VIEW_WALK_66 = 66,
    PREF_FLAG_VIEW_DISPLAY_89 = 89,
    PREF_FLAG_VIEW_DISPLAY_90 = 90,
};

#undef PREF_ID_ENUM_
#undef PREF_ID_STRING_
#undef PREF_ID_VALUE_
#undef PREF_ID_FLAG_
#undef PREF_ID_NONE_
