// The texts of failed requests: code table, event rows, territory, suspension and
// sub-code texts, the address rule and the code suffix.
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/UiError.h"
#include "Ui/UiErrorInt.h"

#include <cstddef>
#include <cstring>

namespace {

// Turns a failed request's result record into the coded text of its error dialog. UiErrorGetText
// wraps the raw bytes in a bounds-checked Record, reads the code from the first word and lets the
// event id choose special texts; what no event claims falls back to the code table. Helpers add a
// name, a territory or a server address by nesting one coded text in another. The code to display
// travels separately through shownCode, and UiErrorAddCodeSuffix puts it into the text as a later
// step.
struct CodeRow {
    uint32_t code, text;
};
// Result codes with a text of their own; 128 and 167 carry a second text (below).
constexpr CodeRow kCodeRows[] = {
    {3, 1262},    {4, 1262},    {5, 1258},    {6, 1255},    {7, 1257},    {9, 1283},    {10, 1262},
    {11, 1265},   {12, 1256},   {13, 1262},   {15, 1262},   {16, 1262},   {17, 1279},   {19, 1262},
    {20, 1262},   {24, 1262},   {26, 1264},   {34, 1302},   {35, 1282},   {40, 1262},   {41, 1266},
    {42, 1262},   {43, 1267},   {44, 1268},   {45, 1271},   {46, 1262},   {47, 1281},   {48, 1262},
    {49, 1263},   {50, 1262},   {56, 1262},   {57, 1262},   {58, 79601},  {72, 1262},   {93, 1284},
    {94, 1299},   {95, 1300},   {102, 1244},  {103, 1243},  {104, 1246},  {105, 1247},  {107, 1254},
    {109, 1262},  {116, 1288},  {119, 1250},  {120, 1248},  {121, 1249},  {122, 1251},  {125, 1297},
    {126, 1298},  {127, 1262},  {128, 81872}, {133, 1245},  {140, 1306},  {141, 1305},  {164, 1259},
    {165, 1260},  {167, 31413}, {180, 61773}, {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475},
    {241, 1262},  {247, 99707}, {253, 79604},
};

// Both ends are inclusive. Sub-code 1010 lies in 1009..1021, so its text is 39388 + (1010 - 1009)
// = 39389.
struct SubCodeRange {
    uint32_t first, last, text;
};
// Sub-codes of results 175 and 179: first..last map to text..text + (last - first).
constexpr SubCodeRange kSubCodeRanges[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1036, 1049, 39411},
    {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452},
    {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
    {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};
// Pins row 5 by position and value: 1071 maps to 39445, just before 39446, where the range from
// 1073 starts. Inserting or removing a row ahead of it breaks the build, so the index has to move
// along.
static_assert(kSubCodeRanges[5].text + (1071 - 1051) == 39445);
// Does the same for row 43, the last one, and so guards the length of the table before it.
static_assert(kSubCodeRanges[43].text + (1346 - 1340) == 81472);

struct KindRow {
    uint32_t kind, text;
};
// Suspensions of more than a year, by kind (other kinds 1310).
constexpr KindRow kPermanentRows[] = {
    {4, 1315},  {5, 1309},  {6, 1308},  {7, 1307},  {16, 1311}, {17, 1312}, {18, 1313},
    {19, 1314}, {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053},
};
// Suspensions counted in hours, by kind (other kinds 1323; 25 is built apart).
constexpr KindRow kHourRows[] = {
    {1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},  {6, 1317},  {7, 1316},  {10, 1320}, {12, 1324},
    {13, 1325}, {14, 1326}, {15, 1327}, {16, 1328}, {17, 1329}, {18, 1330}, {19, 1331}, {21, 1333},
    {22, 1334}, {28, 85985}, {29, 88053}, {30, 88053},
};

// Above this many hours a suspension counts as permanent.
constexpr uint32_t kSuspensionHoursMax = 8759;

// The first matching row wins; a kind without a row gets the caller's fallback text, so there is
// always a text id to show.
template <size_t N>
uint32_t FindText(const KindRow (&rows)[N], uint32_t kind, uint32_t otherwise) {
    for (const KindRow& row : rows)
        if (row.kind == kind)
            return row.text;
    return otherwise;
}

// ---- Reading the record ---------------------------------------------------------------------

struct Record {
    // Borrowed from the caller; a Record is used only while the text is being built.
    const uint8_t* bytes;
    uint32_t size;

    // Testing offset against size first keeps the subtraction from wrapping below zero. A field
    // that does not fit whole reads as 0: with size 6 and offset 4 only two bytes are left. The
    // copy through memcpy allows any alignment. Callers cannot tell a missing field from a real 0.
    uint32_t Word(uint32_t offset) const {
        uint32_t value = 0;
        if (offset <= size && size - offset >= 4)
            std::memcpy(&value, bytes + offset, 4);
        return value;
    }
    uint16_t Half(uint32_t offset) const {
        uint16_t value = 0;
        if (offset <= size && size - offset >= 2)
            std::memcpy(&value, bytes + offset, 2);
        return value;
    }
    // The address at offset when the record holds one that is not all zeros.
    bool Address(uint32_t offset, NetAddress* out) const {
        // On false, out is either untouched, when the record is too short, or all zeros, so
        // callers must go by the result.
        if (offset > size || size - offset < sizeof(NetAddress))
            return false;
        std::memcpy(out, bytes + offset, sizeof(NetAddress));
        static const NetAddress zero{};
        return std::memcmp(out, &zero, sizeof zero) != 0;
    }
    // A name of at most chars units at offset, ended by its terminator, its field or the
    // record; units a coded text cannot carry (below 10) are dropped.
    void Name(uint32_t offset, uint32_t chars, char16_t* out) const {
        // n counts the units kept and i the units read, so dropped units leave no gap: A, 5, B
        // comes out as AB. The buffer must hold chars + 1 units for the terminator, which is
        // written even when nothing was read.
        uint32_t n = 0;
        for (uint32_t i = 0; i < chars; ++i) {
            const uint32_t at = offset + 2 * i;
            if (at > size || size - at < 2)
                break;
            char16_t unit;
            std::memcpy(&unit, bytes + at, 2);
            if (!unit)
                break;
            if (unit >= STRING_CHAR_FIRST)
                out[n++] = unit;
        }
        out[n] = 0;
    }
};

constexpr uint32_t kNameChars = GC_ACCOUNT_NAME_CHARS;

// A coded text of one literal.
const char16_t* Literal(const char16_t* text) {
    return TextEncode(UI_ERROR_TEXT_LITERAL, TEXT_PARAM_LIT1, text, TEXT_PARAM_END);
}

// chars must not exceed kNameChars, because the local buffer has room for that many units and the
// terminator.
const char16_t* WithName(uint32_t id, const Record& rec, uint32_t offset, uint32_t chars) {
    char16_t name[kNameChars + 1];
    rec.Name(offset, chars, name);
    return TextEncode(id, TEXT_PARAM_LIT1, name, TEXT_PARAM_END);
}

// The account name of a login, or stars when the player hides it.
const char16_t* WithAccountName(uint32_t id, const Record& rec) {
    // When the name is hidden the stars replace it before the record is read, so not even its
    // length shows.
    char16_t name[kNameChars + 1];
    if (PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME))
        StrCopy(name, u"********", kNameChars + 1);
    else
        rec.Name(offsetof(GcSignInRecord, loginName), GC_ACCOUNT_NAME_CHARS, name);
    return TextEncode(id, TEXT_PARAM_LIT1, name, TEXT_PARAM_END);
}

// The operations table gives a text id for the territory, which goes in as a nested coded text. A
// null address selects the shorter text without one.
const char16_t* TerritoryText(int32_t territory, const NetAddress* address) {
    const uint32_t name = UiErrorOpsGet().getTerritoryText(territory);
    if (address) {
        char16_t printed[32];
        ExeAddrToString(address, printed, 32, EXE_ADDR_FORMAT_ADDRESS);
        return TextEncode(UI_ERROR_TEXT_TERRITORY_ADDRESS, TEXT_PARAM_CODED1, TextEncodeId(name), TEXT_PARAM_LIT1,
                          printed, TEXT_PARAM_CODED2, TextEncodeId(UI_ERROR_TEXT_TERRITORY_HELP), TEXT_PARAM_END);
    }
    return TextEncode(UI_ERROR_TEXT_TERRITORY, TEXT_PARAM_CODED1, TextEncodeId(name), TEXT_PARAM_CODED2,
                      TextEncodeId(UI_ERROR_TEXT_TERRITORY_HELP), TEXT_PARAM_END);
}

const char16_t* TerritoryAt(int32_t territory, const Record& rec, uint32_t addressOffset) {
    NetAddress address;
    // A missing or zero address is passed on as null, so the text never prints an empty address.
    return TerritoryText(territory, rec.Address(addressOffset, &address) ? &address : nullptr);
}

// The address rule: the text with the record's server address, and for code 7 the rejoin
// address when it differs.
const char16_t* AppendAddress(const char16_t* text, uint32_t code, const Record& rec, uint32_t offset) {
    NetAddress address;
    // Without a usable address the text stays as it is, rather than gaining an empty line for one.
    if (!rec.Address(offset, &address))
        return text;
    char16_t printed[32];
    ExeAddrToString(&address, printed, 32, EXE_ADDR_FORMAT_ADDRESS);
    if (code == 7) {
        NetAddress rejoin{};
        UiErrorOpsGet().getRejoinAddress(&rejoin);
        static const NetAddress zero{};
        // The rejoin address is shown only when it is set and differs in some byte from the
        // server's; otherwise code 7 gets the single-address text like other codes.
        if (std::memcmp(&rejoin, &zero, sizeof zero) && std::memcmp(&rejoin, &address, sizeof address)) {
            char16_t rejoinText[32];
            ExeAddrToString(&rejoin, rejoinText, 32, EXE_ADDR_FORMAT_ADDRESS);
            return TextEncode(UI_ERROR_TEXT_REJOIN_ADDRESS, TEXT_PARAM_CODED1, text, TEXT_PARAM_LIT1, printed,
                              TEXT_PARAM_LIT2, rejoinText, TEXT_PARAM_END);
        }
    }
    return TextEncode(UI_ERROR_TEXT_ADDRESS, TEXT_PARAM_CODED1, text, TEXT_PARAM_LIT1, printed, TEXT_PARAM_END);
}

const char16_t* CodeTextAt(uint32_t code, const Record& rec, uint32_t addressOffset) {
    return AppendAddress(UiErrorCodeText(code), code, rec, addressOffset);
}

// Event 14, a sign-in.
const char16_t* SignInText(uint32_t code, const Record& rec) {
    constexpr uint32_t kAddress = offsetof(GcSignInRecord, server);
    // Besides code 8, which puts the address in its territory text, only the default case adds the
    // server address. Codes whose text equals the general one, such as 128 and 249, are listed
    // here to keep the address off.
    switch (code) {
        case 8: return TerritoryAt(static_cast<int32_t>(rec.Word(offsetof(GcSignInRecord, region))), rec, kAddress);
        case 18: return TextEncodeId(1280);
        case 21: return WithAccountName(1277, rec);
        case 32: return TextEncodeId(1261);
        case 45:
            // The two words are the minutes and the kind; zero minutes give text 1271, the same as
            // the code table has for 45.
            return UiErrorSuspensionText(rec.Word(offsetof(GcSignInRecord, valueX)),
                                         rec.Word(offsetof(GcSignInRecord, valueY)));
        case 128: return UiErrorCodeText(128);
        case 224: return TextEncodeId(81871);
        case 225: return TextEncode(81873, TEXT_PARAM_CODED1, TextEncodeId(81864), TEXT_PARAM_END);
        case 226: return TextEncodeId(82873);
        case 227: return TextEncodeId(89055);
        case 244: return WithAccountName(99708, rec);
        case 249: return TextEncodeId(UI_ERROR_TEXT_UNKNOWN);
        case 250: return TextEncodeId(79602);
        case 252: return TextEncodeId(79603);
        default: return CodeTextAt(code, rec, kAddress);
    }
}

// The four values of the portal's error record, when its code is set.
const char16_t* AppendPortalError(const char16_t* text, const Record& rec) {
    constexpr uint32_t at = offsetof(GcSignInRecord, portalError);
    // A record too short for this field reads as 0 and so counts as having no portal error.
    const auto code = static_cast<int16_t>(rec.Half(at));
    if (!code)
        return text;
    char16_t line[64];
    // The first and last values are signed, the middle two unsigned: halves 5, 10, 20 and 0xFFFF
    // print as [5:10:20:-1]. The longest line is 29 units, well within the buffer.
    StrPrintf(line, 64, u"\n\n[%d:%u:%u:%d]", code, uint32_t{rec.Half(at + 2)}, uint32_t{rec.Half(at + 4)},
              static_cast<int32_t>(static_cast<int16_t>(rec.Half(at + 6))));
    return TextConcatCoded(text, Literal(line));
}

// Results 173, 174, 175 and 179 show the combined code: result 175 with sub-code 1001 gives
// 1751001. Other results fall to the end, where the plain code is put back.
const char16_t* SubCodeText(uint32_t code, uint32_t subCode, uint32_t* shownCode) {
    *shownCode = code * 10000 + subCode;
    if (code == 173)
        return TextEncodeId(40825);
    if (code == 174)
        return TextEncodeId(41252);
    if (code == 175 || code == 179) {
        // A sub-code in a gap of the table, such as 1034, falls back to the text of the result but
        // keeps the combined code, so the dialog still shows which sub-code it was.
        const uint32_t id = UiErrorSubCodeText(subCode);
        if (id != TEXT_ID_NONE)
            return TextEncodeId(id);
        return UiErrorCodeText(code);
    }
    *shownCode = code;
    return UiErrorCodeText(code);
}

}  // namespace

// Codes 128 and 167 are answered ahead of the table because their texts take a second coded text
// as a parameter, which a plain id lookup would not supply. Codes without a row get
// UI_ERROR_TEXT_UNKNOWN.
const char16_t* UiErrorCodeText(uint32_t code) {
    if (code == 128)
        return TextEncode(81872, TEXT_PARAM_CODED1, TextEncodeId(81862), TEXT_PARAM_END);
    if (code == 167)
        return TextEncode(31413, TEXT_PARAM_CODED1, TextEncodeId(31412), TEXT_PARAM_END);
    for (const CodeRow& row : kCodeRows)
        if (row.code == code)
            return TextEncodeId(row.text);
    return TextEncodeId(UI_ERROR_TEXT_UNKNOWN);
}

// The scan goes through the ranges in order; they do not overlap, so their order does not affect
// the result.
uint32_t UiErrorSubCodeText(uint32_t subCode) {
    for (const SubCodeRange& range : kSubCodeRanges)
        if (subCode >= range.first && subCode <= range.last)
            return range.text + (subCode - range.first);
    return TEXT_ID_NONE;
}

const char16_t* UiErrorSuspensionText(uint32_t minutes, uint32_t kind) {
    if (!minutes)
        return TextEncodeId(1271);
    // Part hours round up, so 61 minutes show as 2 hours. Adding the remainder separately avoids
    // the overflow that adding 59 to a very large count could cause.
    const uint32_t hours = minutes / 60 + (minutes % 60 ? 1 : 0);
    // 525540 minutes are 8759 hours and still counted; one minute more rounds to 8760 and gets a
    // permanent text. This comes before the test for kind 25, so a long suspension of that kind
    // uses the fallback 1310.
    if (hours > kSuspensionHoursMax)
        return TextEncodeId(FindText(kPermanentRows, kind, 1310));
    if (kind == 25)
        return TextEncode(79423, TEXT_PARAM_CODED1, TextEncodeId(81877), TEXT_PARAM_NUM1, hours, TEXT_PARAM_END);
    // The hours are passed whichever row matched, fallback included.
    return TextEncode(FindText(kHourRows, kind, 1323), TEXT_PARAM_NUM1, hours, TEXT_PARAM_END);
}

const char16_t* UiErrorGetText(uint32_t eventId, const void* record, uint32_t bytes, uint32_t* shownCode) {
    // The record must hold at least the four-byte code; later fields may be missing and then read
    // as 0 or as an empty name.
    ASSERTMSG(record && bytes >= 4, "errorCode");
    const Record rec{static_cast<const uint8_t*>(record), bytes};
    const uint32_t code = rec.Word(0);
    *shownCode = code;
    // Events that break out of the switch get the plain code text without a server address, as do
    // unknown events. Only events 55 and 59 may replace the shown code set above.
    switch (eventId) {
        case 13:
            // The name field ends where the address begins: 24 + 64 units of 2 bytes = 152.
            if (code == 22)
                return WithName(1270, rec, UI_ERROR_CREATE_NAME_OFFSET, GC_ACCOUNT_NAME_CHARS);
            return CodeTextAt(code, rec, UI_ERROR_CREATE_ADDRESS_OFFSET);
        case 14: return AppendPortalError(SignInText(code, rec), rec);
        case 16:
            if (code == 22)
                return WithName(1270, rec, UI_ERROR_EMAIL_NEW_OFFSET, GC_ACCOUNT_NAME_CHARS);
            if (code == 70)
                return TextEncodeId(1252);
            break;
        case 18:
            if (code == 21 || code == 67)
                return WithName(code == 21 ? 1277 : 1278, rec, 4, GC_ACCOUNT_NAME_CHARS);
            if (code == 68)
                return TextEncodeId(1269);
            break;
        case 29:
            if (code == 19)
                return TextEncodeId(rec.Word(4) ? 1290 : 1289);
            if (code == 33)
                return TextEncodeId(1291);
            return CodeTextAt(code, rec, offsetof(GcRequestGameRecord, server));
        case 30: return CodeTextAt(code, rec, UI_ERROR_CONNECT_ADDRESS_OFFSET);
        case 35:
            if (code == 8)
                return TerritoryAt(static_cast<int32_t>(UiErrorOpsGet().getAccountRegion()), rec,
                                   offsetof(GcPlayCharacterRecord, server));
            break;
        case 37:
        case 203:
            if (code == 25 || code == 29 || code == 31)
                return WithName(code == 25 ? 1273 : code == 29 ? 1274 : 1275, rec, 4, GC_CHAR_NAME_CHARS);
            // Event 37 shares this case but not these two codes, which for it go to the code
            // table.
            if (eventId == 203 && (code == 232 || code == 235))
                return WithName(code == 232 ? 88054 : 87738, rec, 4, GC_CHAR_NAME_CHARS);
            break;
        case 55:
        case 59: return SubCodeText(code, rec.Word(UI_ERROR_SUB_CODE_OFFSET), shownCode);
        default: break;
    }
    return UiErrorCodeText(code);
}

// Codes 14 and 104 come back untouched. Others are padded to three digits, so 7 becomes 007, while
// a combined code such as 1751001 prints in full. The original text is nested as a parameter and
// must still be valid at the call.
const char16_t* UiErrorAddCodeSuffix(const char16_t* text, uint32_t code) {
    if (code == 14 || code == 104)
        return text;
    char16_t digits[16];
    StrPrintf(digits, 16, u"%03d", static_cast<int32_t>(code));
    return TextEncode(UI_ERROR_TEXT_CODE_SUFFIX, TEXT_PARAM_CODED1, text, TEXT_PARAM_LIT1, digits, TEXT_PARAM_END);
}
