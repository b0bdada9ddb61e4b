/*
 * Maps the numeric attribute ids of HBA, port, statistics and server queries to keys in the
 * model's sections, and moves their values toward a caller. collectAttrs walks one table over a
 * section and answers a list of [id, form, ...] entries. encodeAttrBlock packs such a list into an
 * "MXAB" block in the caller's buffer. MX_GetAttributeValue then finds one id in that block. The
 * same key may appear in several tables under different ids, so a section is read the same way
 * whichever numbering a caller uses.
 */
#include "lib/core/attrs.h"

#include "lib/core/ops.h"
#include "mgmt/mx_core.h"

#include <cstring>

namespace mx {

using K = AttrKind;

// collectAttrs emits entries in this table's order, not sorted by id; the vector is built once on
// the first call and shared afterward.
const std::vector<AttrDef>& hbaAttrDefs()
{
    static const std::vector<AttrDef> defs = {
        {513, "hostName", K::Text},
        {514, "manufacturer", K::Text},
        {515, "serialNumber", K::Text},
        {516, "model", K::Text},
        {517, "modelDescription", K::Text},
        {518, "nodeWwn", K::Bytes},
        {519, "nodeSymname", K::Text},
        {520, "hardwareVersion", K::Text},
        {521, "optRomVersion", K::Text},
        {522, "firmwareVersion", K::Text},
        {523, "vendorSpecificId", K::U32},
        {524, "numberOfPorts", K::U32},
        {525, "driverName", K::Text},
        {526, "deviceId", K::U32},
        {527, "hbaType", K::U32},
        {528, "operationalFirmware", K::Text},
        {529, "sli1Firmware", K::Text},
        {530, "sli2Firmware", K::Text},
        {531, "ieeeAddress", K::Bytes},
        {532, "bootCode", K::U32},
        {533, "driverVersion", K::Text},
        {534, "bootVersion", K::Text},
        {535, "fabricName", K::Bytes},
        {537, "modelName", K::Text},
        {544, "diagInterfaceVersion", K::U32},
        {546, "kernelVersion", K::Text},
        {548, "sli3Firmware", K::Text},
        {549, "adapterGeneration", K::U8},   // generation code: the first byte counts
        {550, "driverFeatures", K::Bytes},   // 8 bytes of driver feature flags (byte 6, 0x04: DH-CHAP)
        {551, "boardTemperature", K::U32},
        {553, "portNumberText", K::Text},
        {554, "driverFeaturesUnavailable", K::U32},  // 1: the driver cannot report its features
        {555, "pciBusNumber", K::U32},
        {556, "functionType", K::U32},
        {557, "subDeviceId", K::U32},
        {558, "cnaInstanceNumber", K::U32},
        {559, "cnaPortNumber", K::U32},
        {560, "pciFunctionNumber", K::U32},
        {561, "subVendorId", K::U32},
        {562, "firmwareStatus", K::U32},
        {563, "serviceProcessorFwVersion", K::Text},
        {564, "serviceProcessorFwName", K::Text},
        {565, "ulpFwVersion", K::Text},
        {566, "ulpFwName", K::Text},
        {571, "currentMac", K::Bytes},
        {572, "iplFilename", K::Text},
        {573, "ncsiVersion", K::Text},
        {574, "fcoeUniversalVersion", K::Text},
        {575, "fcoeX86BiosVersion", K::Text},
        {576, "fcoeEfiVersion", K::Text},
        {577, "fcoeFcodeVersion", K::Text},
        {578, "uefiFcoeVersion", K::Text},
        {579, "uefiNicVersion", K::Text},
        {580, "nicFcodeVersion", K::Text},
        {581, "uefiIscsiVersion", K::Text},
        {582, "pcieLinkSpeed", K::Text},
        {583, "pcieBusWidth", K::Text},
        {584, "vntagState", K::U32},
        {586, "subAdapterId", K::Text},
        {587, "fcUniversalBiosVersion", K::Text},
        {588, "fcX86BiosVersion", K::Text},
        {589, "fcEfiBiosVersion", K::Text},
        {590, "fcFcodeVersion", K::Text},
        {591, "flashFirmwareVersion", K::Text},
        {592, "networkBootMethods", K::Text},
        {593, "networkBootMethod", K::Text},
    };
    return defs;
}

// A second numbering of the HBA attributes, with ids 1 to 9 and from 4097, over the same section
// keys as hbaAttrDefs.
const std::vector<AttrDef>& hbaAttrDefs2()
{
    static const std::vector<AttrDef> defs = {
        {1, "nodeWwn", K::Bytes},
        {2, "manufacturer", K::Text},
        {3, "serialNumber", K::Text},
        {4, "model", K::Text},
        {5, "modelDescription", K::Text},
        {6, "hardwareVersion", K::Text},
        {7, "driverName", K::Text},
        {8, "optRomVersion", K::Text},
        {9, "firmwareVersion", K::Text},
        {4097, "hostName", K::Text},
        {4098, "nodeSymname", K::Text},
        {4099, "vendorSpecificId", K::U32},
        {4100, "numberOfPorts", K::U32},
        {4101, "deviceId", K::U32},
        {4102, "hbaType", K::U32},
        {4103, "operationalFirmware", K::Text},
        {4104, "sli1Firmware", K::Text},
        {4105, "sli2Firmware", K::Text},
        {4106, "ieeeAddress", K::Bytes},
        {4107, "bootCode", K::U32},
        {4108, "bootVersion", K::Text},
        {4109, "bootCodeDescription", K::Text},
        {4112, "modelName", K::Text},
        {4115, "networkBootMethods", K::Text},
    };
    return defs;
}

const std::vector<AttrDef>& portAttrDefs()
{
    static const std::vector<AttrDef> defs = {
        {769, "nodeWwn", K::Bytes},
        {770, "portWwn", K::Bytes},
        {771, "portSymname", K::Text},
        {772, "portFcid", K::U32},
        {773, "portType", K::U32},
        {774, "functionPortState", K::U32},
        {775, "portServiceType", K::U32},
        {776, "supportedFc4Types", K::Bytes},
        {777, "activeFc4Types", K::Bytes},
        {778, "supportedSpeed", K::U32},
        {779, "portSpeed", K::U32},
        {780, "maxFrameSize", K::U32},
        {781, "osDeviceName", K::Text},
        {782, "numDiscoveredPorts", K::U32},
        {783, "fabricName", K::Bytes},
        {784, "maximumMtu", K::U32},
        {785, "ldto", K::U32},
        {786, "defaultEto", K::U32},
        {800, "functionType", K::U32},
        {801, "maxCdbLength", K::U32},
        {802, "portState", K::U32},
        {803, "interfaceName", K::Text},
        {804, "permanentMac", K::Text},
        {805, "currentMtu", K::U32},
        {812, "ipv4Address", K::Text},
        {813, "subnetMask", K::Text},
        {814, "ipAddressOrigin", K::Text},
        {815, "functionPortSpeed", K::Text},
        {816, "maximumBandwidth", K::Text},
        {817, "portMac", K::Text},
        {823, "pfcThrottle", K::U32},
        {824, "autoNegotiation", K::U8},
        {825, "lineRateAdvertised", K::U32},
        {826, "lengthEstimation", K::U32},
        {827, "phyTemperature", K::U32},
        {828, "pairASnr", K::U32},
        {829, "pairBSnr", K::U32},
        {830, "pairCSnr", K::U32},
        {831, "pairDSnr", K::U32},
        {832, "timeSinceLink", K::U64},
        {833, "pairAMse", K::U32},
        {834, "pairBMse", K::U32},
        {835, "pairCMse", K::U32},
        {836, "pairDMse", K::U32},
        {837, "ldpcFrameErrors", K::U64},
        {838, "phyCrcErrors", K::U64},
        {839, "cableNvp", K::U32},
        {840, "linkSpeedAutoNeg", K::U8},
        {841, "linkPartnerAutoNeg", K::U8},
        {842, "cnaPortSpeed", K::Text},
        {843, "ipv4Gateway", K::Text},
        {844, "ipv6Address", K::Text},
        {845, "phyConfigId", K::Text},
        {846, "phyFirmwareVersion", K::Text},
        {847, "autoNegSupportedSpeeds", K::Text},
        {848, "forceSupportedSpeeds", K::Text},
        {849, "configuredPortSpeed", K::Text},
        {850, "portSpeedMode", K::U32},
        {851, "dacCableLength", K::U32},
        {852, "interfaceType", K::U32},
        {853, "sriovState", K::U32},
        {854, "iscsiBoot", K::U32},
        {855, "linkDownReason", K::U32},
        {856, "minimumBandwidth", K::Text},
        {857, "ipv6Gateway", K::Text},
        {864, "fec", K::U32},
        {865, "vepaState", K::U32},
    };
    return defs;
}

// Ids are not in order here: collectAttrs emits "nodeWwn" (4097) before "supportedFc4Types" (1),
// following the table.
const std::vector<AttrDef>& portAttrDefs2()
{
    static const std::vector<AttrDef> defs = {
        {4097, "nodeWwn", K::Bytes},       {4098, "portWwn", K::Bytes},
        {4099, "portSymname", K::Text},    {4100, "portFcid", K::U32},
        {4101, "portType", K::U32},        {4102, "portState", K::U32},
        {4103, "portServiceType", K::U32}, {1, "supportedFc4Types", K::Bytes},
        {4104, "activeFc4Types", K::Bytes}, {2, "supportedSpeed", K::U32},
        {3, "portSpeed", K::U32},          {4, "maxFrameSize", K::U32},
        {5, "osDeviceName", K::Text},      {4105, "numDiscoveredPorts", K::U32},
        {4106, "fabricName", K::Bytes},
    };
    return defs;
}

// 31 statistics keys, paired by position with the ids of portStatDefs and, for the first 28, with
// those of portStatDefs2; inserting a key shifts every pairing after it.
static const char* const kStatKeys[] = {
    "exchangeCount",        "responderExchangeCount", "txSeqCount",          "rxSeqCount",
    "txFrameCount",         "rxFrameCount",           "txWordCount",         "rxWordCount",
    "txKbCount",            "rxKbCount",              "lipCount",            "nosCount",
    "errorFrameCount",      "dumpedFrameCount",       "linkFailureCount",    "lossOfSyncCount",
    "lossOfSignalCount",    "primSeqProtErrCount",    "invalidTxWordCount",  "invalidRxFrameCrcCount",
    "linkTransitionCount",  "activeRpiCount",         "activeXriCount",      "rxPortBusyCount",
    "rxFabricBusyCount",    "primarySequenceTimeout", "elasticBufferOverrun", "arbitrationTimeout",
    "mdiPllEvents",         "emiEvents",              "phyFrames",
};

const std::vector<AttrDef>& portStatDefs()
{
    static const std::vector<AttrDef> defs = [] {
        // 31 ids matching kStatKeys one for one (1050 to 1055 and 1061 are skipped); a new key
        // needs its id at the same position.
        static const uint16_t ids[] = {1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036,
                                       1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1045, 1046, 1047,
                                       1048, 1049, 1056, 1057, 1058, 1059, 1060, 1062, 1063};
        std::vector<AttrDef> v;
        for (size_t i = 0; i < std::size(ids); ++i)
            v.push_back({ids[i], kStatKeys[i], K::U64});
        return v;
    }();
    return defs;
}

const std::vector<AttrDef>& portStatDefs2()
{
    static const std::vector<AttrDef> defs = [] {
        std::vector<AttrDef> v;
        // The first 28 keys take ids 2 to 29, e.g. "exchangeCount" 2 and "arbitrationTimeout" 29;
        // "mdiPllEvents", "emiEvents" and "phyFrames" have no id in this numbering.
        for (uint16_t i = 0; i < 28; ++i)
            v.push_back({static_cast<uint16_t>(i + 2), kStatKeys[i], K::U64});
        return v;
    }();
    return defs;
}

const std::vector<AttrDef>& serverAttrDefs()
{
    static const std::vector<AttrDef> defs = {
        {257, "hostName", K::Text},
        {258, "firmwareResourcePath", K::Text},
        {259, "driverResourcePath", K::Text},
        {260, "managementVersion", K::Text},
        {261, "hbaApiVersion", K::Text},
        {262, "driverCapabilities", K::U32},
        {263, "domainName", K::Text},
        {264, "hostOsVersion", K::Text},
        {265, "vmSupport", K::U8},         // 1 or 2: virtual machines are reported
    };
    return defs;
}

// Linear search by key returning the first match, or null when no entry has the key.
const AttrDef* findAttrDef(const std::vector<AttrDef>& defs, const char* key)
{
    for (const AttrDef& d : defs)
        if (std::strcmp(d.key, key) == 0)
            return &d;
    return nullptr;
}

// Accepts JSON integers and integer text; floats, booleans and other values give false. number is
// left untouched whenever false is returned, so callers can preset a default.
bool jsonNumber(const json& value, uint64_t& number)
{
    if (value.is_number_unsigned()) {
        number = value.get<uint64_t>();
        return true;
    }
    if (value.is_number_integer()) {
        // A negative integer keeps its two's-complement bits, so -1 becomes 0xFFFFFFFFFFFFFFFF.
        number = static_cast<uint64_t>(value.get<int64_t>());
        return true;
    }
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s.empty())
            return false;
        char* end = nullptr;
        errno = 0;
        // Base 0 lets text be decimal, "0x" hex or leading-zero octal: "0x10" gives 16, "010"
        // gives 8; negative text goes through the signed parse and is cast like a negative
        // integer.
        unsigned long long v = s[0] == '-' ? static_cast<unsigned long long>(std::strtoll(s.c_str(), &end, 0))
                                           : std::strtoull(s.c_str(), &end, 0);
        // Out-of-range text sets errno and trailing characters such as "12ab" leave end short of
        // the terminator; both fail.
        if (errno != 0 || !end || *end != '\0')
            return false;
        number = v;
        return true;
    }
    return false;
}

// Pairs hex digits into bytes, either case; ':', '-' and ' ' may sit only between whole bytes, in
// any number, so "aabb" and "aa::bb" both give two bytes. Empty text gives no bytes and true.
bool hexBytes(const std::string& text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    int pending = -1;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c == ':' || c == '-' || c == ' ') {
            // A separator after a single digit, as in "a:bc", splits a byte and fails.
            if (pending >= 0)
                return false;
            continue;
        } else
            return false;
        if (pending < 0)
            pending = d;
        else {
            bytes.push_back(static_cast<uint8_t>(pending * 16 + d));
            pending = -1;
        }
    }
    // An odd digit count leaves a digit pending and fails, e.g. "abc".
    return pending < 0;
}

// Lowercase digits with no separators, which hexBytes reads back unchanged in encodeAttrBlock.
static std::string toHex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Yields one entry per table key present in the section, in table order; absent keys give nothing.
// A null value gives ["e"], an object gives its "status" or its "raw" bytes, and any other value
// is checked against the table's kind, with MX_ERR_MODEL standing in for a value of the wrong
// type.
json collectAttrs(const json& section, const std::vector<AttrDef>& defs)
{
    json values = json::array();
    for (const AttrDef& d : defs) {
        auto it = section.find(d.key);
        if (it == section.end())
            continue;
        const json& v = *it;
        if (v.is_null()) {
            values.push_back({d.id, "e"});
            continue;
        }
        if (v.is_object()) {
            // Any integer status is accepted here; encodeAttrBlock later requires it to fit 32
            // bits.
            if (auto st = v.find("status"); st != v.end() && st->is_number_integer()) {
                values.push_back({d.id, "s", st->get<int>()});
                continue;
            }
            std::vector<uint8_t> raw;
            // "raw" hex answers as bytes whatever kind the table gives the key, so a text or
            // number attribute can carry raw bytes.
            if (auto r = v.find("raw"); r != v.end() && r->is_string() && hexBytes(r->get<std::string>(), raw)) {
                values.push_back({d.id, "x", toHex(raw)});
                continue;
            }
            // An object with neither a usable status nor hex raw bytes answers as a failed value.
            values.push_back({d.id, "s", MX_ERR_MODEL});
            continue;
        }
        uint64_t n = 0;
        std::vector<uint8_t> bytes;
        switch (d.kind) {
        case AttrKind::Text:
            if (v.is_string())
                values.push_back({d.id, "t", v.get<std::string>()});
            else
                values.push_back({d.id, "s", MX_ERR_MODEL});
            break;
        case AttrKind::U32:
        case AttrKind::U64:
        case AttrKind::U8:
            // Text numbers count too: "42" for a U32 key gives [id, "n", 42, 4]; the fourth
            // element is the width in bytes.
            if (jsonNumber(v, n))
                values.push_back({d.id, "n", n, d.kind == AttrKind::U64 ? 8 : d.kind == AttrKind::U8 ? 1 : 4});
            else
                values.push_back({d.id, "s", MX_ERR_MODEL});
            break;
        case AttrKind::Bytes:
            if (v.is_string() && hexBytes(v.get<std::string>(), bytes))
                values.push_back({d.id, "x", toHex(bytes)});
            else
                values.push_back({d.id, "s", MX_ERR_MODEL});
            break;
        }
    }
    return values;
}

// Block layout: "MXAB", u32 bytes used; then per value: u16 id, u16 length, u8 form
// (0 value, 1 present but empty, 2 failed), then the value bytes, or an i32 status.
namespace {
// Header is the four magic bytes followed by the u32 count of bytes used, entries included.
constexpr uint32_t kHeader = 8;
constexpr uint8_t kFormValue = 0, kFormEmpty = 1, kFormFailed = 2;

void put(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
}  // namespace

// Builds the whole block in memory first and copies it only when it fits. Otherwise it stores the
// needed size and returns MX_ERR_BUFFER_TOO_SMALL, so a call with a null buffer reports the size
// to allocate. Numbers and lengths are written in host byte order.
int encodeAttrBlock(const json& values, void* buffer, uint32_t* size)
{
    // Values as an operation answers them (collectAttrs); anything else is an answer of
    // the wrong shape (BadAnswer), decoded completely before the caller's block is touched.
    auto bad = [](const char* problem) { throw BadAnswer(std::string("values: ") + problem); };
    std::vector<uint8_t> block(kHeader, 0);
    std::memcpy(block.data(), "MXAB", 4);
    if (!values.is_array())
        bad("not a list");
    for (const json& e : values) {
        if (!e.is_array() || e.size() < 2 || !e[1].is_string())
            bad("an entry is not [id, form, ...]");
        uint16_t id = static_cast<uint16_t>(asUnsigned(e[0], 0xFFFF));
        const std::string& form = e[1].get_ref<const std::string&>();
        std::vector<uint8_t> value;
        uint8_t kind = kFormValue;
        int32_t status = 0;
        if (form == "t" && e.size() == 3) {
            const std::string& s = asText(e[2]);
            value.assign(s.begin(), s.end());
            // Text keeps its terminator, so "ab" is stored with length 3.
            value.push_back(0);
        } else if (form == "n" && e.size() == 4) {
            uint64_t n = asUnsigned(e[2], UINT64_MAX);
            // Only widths 8, 4 and 1 are encoded; narrower ones keep the low bytes, so 0x100000005
            // at width 4 is stored as 5.
            uint64_t width = asUnsigned(e[3], 8);
            if (width == 8) {
                put(value, &n, 8);
            } else if (width == 4) {
                uint32_t w = static_cast<uint32_t>(n);
                put(value, &w, 4);
            } else if (width == 1) {
                uint8_t b = static_cast<uint8_t>(n);
                put(value, &b, 1);
            } else {
                bad("a number of another width");
            }
        } else if (form == "x" && e.size() == 3) {
            if (!hexBytes(asText(e[2]), value))
                bad("bytes that are not hex");
        } else if (form == "e" && e.size() == 2) {
            kind = kFormEmpty;
        } else if (form == "s" && e.size() == 3) {
            kind = kFormFailed;
            // Unsigned values above INT32_MAX are rejected before get<int64_t> converts them, so
            // only statuses that fit an int32 pass.
            if (!e[2].is_number_integer() || e[2].get<int64_t>() < INT32_MIN || e[2].get<int64_t>() > INT32_MAX ||
                (e[2].is_number_unsigned() && e[2].get<uint64_t>() > INT32_MAX))
                bad("a status that is not a 32-bit number");
            status = static_cast<int32_t>(e[2].get<int64_t>());
        } else {
            bad("an entry of an unknown form");
        }
        // The length field is 16 bits, so a longer value is cut to its first 65535 bytes.
        if (value.size() > 0xFFFF)
            value.resize(0xFFFF);
        uint16_t len = static_cast<uint16_t>(value.size());
        put(block, &id, 2);
        put(block, &len, 2);
        put(block, &kind, 1);
        // A failed entry has an empty value, hence length 0, and carries its 4-byte status in
        // place of value bytes; an empty entry carries nothing after its form byte.
        if (kind == kFormFailed)
            put(block, &status, 4);
        else
            put(block, value.data(), value.size());
        // Keeps the total within u32 so that the used count written below cannot wrap.
        if (block.size() > 0xFFFFFFF0u)
            bad("too large");
    }
    uint32_t used = static_cast<uint32_t>(block.size());
    std::memcpy(block.data() + 4, &used, 4);
    // The caller's buffer is written only when it is large enough, and then completely.
    if (!buffer || !size || *size < used) {
        if (size)
            *size = used;
        return MX_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, block.data(), used);
    *size = used;
    return 0;
}

}  // namespace mx

// Searches a block made by encodeAttrBlock for the first entry with the id and returns a pointer
// into the caller's buffer, not a copy. A failed entry gives null and its stored status, an empty
// entry gives null with status 0 and length 0, and an absent id gives MX_ERR_ATTR_NOT_FOUND.
extern "C" const void* MX_GetAttributeValue(const void* buffer, uint16_t id, uint16_t* length, int32_t* status)
{
    if (length)
        *length = 0;
    if (!buffer) {
        if (status)
            *status = MX_ERR_INVALID_ARG;
        return nullptr;
    }
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    uint32_t used = 0;
    if (std::memcmp(b, "MXAB", 4) != 0) {
        if (status)
            *status = MX_ERR_INVALID_ARG;
        return nullptr;
    }
    std::memcpy(&used, b + 4, 4);
    uint32_t pos = 8;
    // Each entry needs its five header bytes (id, length, form) within the used count.
    while (pos + 5 <= used) {
        uint16_t eid, len;
        std::memcpy(&eid, b + pos, 2);
        std::memcpy(&len, b + pos + 2, 2);
        uint8_t form = b[pos + 4];
        uint32_t body = pos + 5;
        // Failed entries always take four bytes after the header: one at offset 8 ends at 17, and
        // a value of length 3 at offset 8 ends at 16.
        uint32_t next = body + (form == 2 ? 4u : len);
        // An entry running past the used count ends the search, which then answers not found.
        if (next > used)
            break;
        if (eid == id) {
            if (form == 2) {
                int32_t st;
                std::memcpy(&st, b + body, 4);
                if (status)
                    *status = st;
                return nullptr;
            }
            if (status)
                *status = 0;
            if (form == 1)
                return nullptr;
            if (length)
                *length = len;
            return b + body;
        }
        pos = next;
    }
    if (status)
        *status = MX_ERR_ATTR_NOT_FOUND;
    return nullptr;
}
