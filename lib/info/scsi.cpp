// Target mapping and LUN discovery: the OS mapping of a port's targets, SCSI pass-through
// to its targets and LUNs (REPORT LUNS, INQUIRY, READ CAPACITY), LUN attributes, the LUN
// list with its masking state, and rescans. The model is described in targets.h.
#include "lib/core/attrs.h"
#include "lib/core/records.h"
#include "lib/info/info_ops.h"
#include "lib/info/targets.h"
#include "mgmt/mx_info.h"

#include <algorithm>
#include <cstring>

namespace mx::info {

using namespace mx::scsi;

namespace {

// The target the request names, for a port with an FC side; `status` says why not.
const json* requestTarget(const PortRef& ref, const json& in, int& status, size_t* index = nullptr)
{
    // Checks run in this order. No port gives MX_ERR_NO_SUCH_ADAPTER, and no FC side gives
    // MX_ERR_FUNCTION_NOT_SUPPORTED. A target text that is not a world wide name throws BadInput
    // instead of setting a status. An unknown target, or one not logged in, gives
    // MX_ERR_NO_SUCH_TARGET. status is reset first, so a returned target always comes with 0, and
    // index is passed on to findTarget.
    status = 0;
    if (!ref) {
        status = MX_ERR_NO_SUCH_ADAPTER;
        return nullptr;
    }
    if (!hasFcSide(ref)) {
        status = MX_ERR_FUNCTION_NOT_SUPPORTED;
        return nullptr;
    }
    MX_WWN wwpn{};
    if (!parseAddrText(inputText(in, "target"), wwpn))
        throw BadInput("target is not a world wide name");
    const json* target = findTarget(*ref.port, wwpn, index);
    if (!target || !targetLoggedIn(*target)) {
        status = MX_ERR_NO_SUCH_TARGET;
        return nullptr;
    }
    return target;
}

// A LUN text that lun8FromText rejects throws BadInput; there is no status path for it.
Lun8 requestLun(const json& in)
{
    Lun8 lun{};
    if (!lun8FromText(inputText(in, "lun"), lun))
        throw BadInput("lun is not an 8-byte LUN");
    return lun;
}

// The sense travels in the answer under "sense", and the check-condition status makes the library
// side copy it out through giveSense.
int checkConditionOut(json sense, json& out)
{
    out["sense"] = std::move(sense);
    return MX_ERR_SCSI_CHECK_CONDITION;
}

// A missing key gives empty text, which inquiryData pads with spaces. A present value that is not
// a string throws ModelUnreadable instead of being skipped.
std::string lunText(const json& lun, const char* key)
{
    auto it = lun.find(key);
    if (it == lun.end())
        return {};
    if (!it->is_string())
        throw ModelUnreadable(std::string("\"") + key + "\" is not text");
    return it->get<std::string>();
}

// Attribute identifiers travel as unsigned numbers.
unsigned attrId(int id) { return static_cast<unsigned>(id); }

// Both lastLba and blockSize must be present; either one alone counts as no capacity.
bool hasCapacity(const json& lun) { return lun.contains("lastLba") && lun.contains("blockSize"); }

// Standard inquiry data (36 bytes) of a LUN.
std::vector<uint8_t> inquiryData(const json& lun)
{
    std::vector<uint8_t> d(36, 0);
    // Only the low five bits of deviceType are kept, which leaves the top three bits of byte 0 at
    // zero.
    d[0] = static_cast<uint8_t>(u32At(lun, "deviceType", 0) & 0x1F);
    d[2] = 0x05;  // SPC-3
    d[3] = 0x02;  // response data format
    d[4] = 31;    // additional length
    // Copies text into a fixed-width field, cut at width and padded with spaces: vendor "ABC"
    // fills bytes 8-15 as "ABC" followed by five spaces.
    auto field = [&](size_t at, size_t width, const std::string& text) {
        for (size_t i = 0; i < width; ++i)
            d[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    };
    field(8, 8, lunText(lun, "vendor"));
    field(16, 16, lunText(lun, "product"));
    field(32, 4, lunText(lun, "revision"));
    return d;
}

// Capacity data: the 32-bit address and block size, and where the address does not fit,
// all ones in the first word and the 64-bit address in bytes 8-15.
std::vector<uint8_t> capacityData(uint64_t lastLba, uint32_t blockSize)
{
    // An address of exactly 0xFFFFFFFF already counts as wide, because all ones in the first word
    // is the marker. lastLba 0x100000000 gives 16 bytes: FFFFFFFF, then the block size, then the
    // address.
    bool wide = lastLba >= 0xFFFFFFFFull;
    std::vector<uint8_t> d(wide ? 16 : 8, 0);
    putBE32(d.data(), wide ? 0xFFFFFFFFu : static_cast<uint32_t>(lastLba));
    putBE32(d.data() + 4, blockSize);
    if (wide)
        putBE64(d.data() + 8, lastLba);
    return d;
}

// Two lowercase digits per byte, high nibble first: the bytes 0x05 0xAF give "05af".
std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace

int getFcpTargetMapping(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!hasFcSide(ref))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    // A port with no targets answers 0 with an empty entries array; appendMapping decides what
    // each target adds.
    json entries = json::array();
    for (const json& target : targetsOf(*ref.port))
        appendMapping(*ref.port, target, entries);
    out["entries"] = std::move(entries);
    return 0;
}

int scsiReportLUNs(const Model& model, const json& in, json& out)
{
    int status = 0;
    const json* target = requestTarget(inputPort(model, in), in, status);
    if (!target)
        return status;
    // A check condition that the target's model gives for "reportLuns" takes the place of the
    // normal answer.
    if (json sense = checkCondition(*target, "reportLuns"); !sense.is_null())
        return checkConditionOut(std::move(sense), out);
    json luns = json::array();
    // Every entry of the target's luns array is reported as LUN text, with no filter on presence
    // or visibility.
    for (const json& lun : arrayAt(*target, "luns"))
        luns.push_back(lun8Text(fcpLunOf(lun)));
    out["luns"] = std::move(luns);
    return 0;
}

int scsiInquiry(const Model& model, const json& in, json& out)
{
    int status = 0;
    const json* target = requestTarget(inputPort(model, in), in, status);
    if (!target)
        return status;
    const json* lun = findLun(*target, requestLun(in));
    // An unknown LUN is answered as a SCSI check condition with no-such-LUN sense, not as a
    // library error status.
    if (!lun)
        return checkConditionOut(senseNoSuchLun(), out);
    if (json sense = checkCondition(*lun, "inquiry"); !sense.is_null())
        return checkConditionOut(std::move(sense), out);
    out["data"] = hex(inquiryData(*lun));
    return 0;
}

int scsiReadCapacity(const Model& model, const json& in, json& out)
{
    int status = 0;
    const json* target = requestTarget(inputPort(model, in), in, status);
    if (!target)
        return status;
    const json* lun = findLun(*target, requestLun(in));
    if (!lun)
        return checkConditionOut(senseNoSuchLun(), out);
    if (json sense = checkCondition(*lun, "readCapacity"); !sense.is_null())
        return checkConditionOut(std::move(sense), out);
    // A LUN without both capacity keys answers with invalid-command sense.
    if (!hasCapacity(*lun))
        return checkConditionOut(senseInvalidCommand(), out);
    out["lastLba"] = u64At(*lun, "lastLba", 0);
    out["blockSize"] = u32At(*lun, "blockSize", 0);
    return 0;
}

int getLunAttributes(const Model& model, const json& in, json& out)
{
    int status = 0;
    const json* target = requestTarget(inputPort(model, in), in, status);
    if (!target)
        return status;
    // lunAttributes selects what is kept. "none" gives MX_ERR_NOT_SUPPORTED, and the default
    // "full" adds the block size and last LBA as numbers. Any other value gives only inquiry,
    // capacity and device name.
    std::string kept = target->value("lunAttributes", std::string("full"));
    if (kept == "none")
        return MX_ERR_NOT_SUPPORTED;
    // The driver keeps attributes of the LUNs it has discovered only.
    const json* lun = findLun(*target, requestLun(in));
    // Unlike the pass-through calls, a missing or not-present LUN is returned as a status here,
    // MX_ERR_NO_SUCH_LUN.
    if (!lun || !lunPresent(*lun))
        return MX_ERR_NO_SUCH_LUN;
    json values = json::array();
    auto driverInquiry = lun->find("driverInquiry");
    // An absent driverInquiry counts as true, so inquiry data is included unless the flag is
    // present and false.
    if (driverInquiry == lun->end() || driverInquiry->get<bool>())
        values.push_back({attrId(MX_LUNATTR_INQUIRY), "x", hex(inquiryData(*lun))});
    if (hasCapacity(*lun)) {
        uint64_t lastLba = u64At(*lun, "lastLba", 0);
        uint32_t blockSize = u32At(*lun, "blockSize", 0);
        values.push_back({attrId(MX_LUNATTR_CAPACITY), "x", hex(capacityData(lastLba, blockSize))});
        if (kept == "full") {
            values.push_back({attrId(MX_LUNATTR_BLOCK_SIZE), "n", blockSize, 4});
            values.push_back({attrId(MX_LUNATTR_LAST_LBA), "n", lastLba, 8});
        }
    }
    if (lun->contains("osDeviceName"))
        values.push_back({attrId(MX_LUNATTR_OS_DEVICE_NAME), "t", lunText(*lun, "osDeviceName")});
    out["values"] = std::move(values);
    return 0;
}

int getLunList(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    const json* target = requestTarget(ref, in, status);
    if (!target)
        return status;
    // Only bit 0 of source matters: 1 or 3 selects the configured view, and 0 or 2 the driver's
    // view.
    View view = (inputUint(in, "source") & 1) ? View::Config : View::Driver;
    json luns = json::array();
    for (const json& lun : arrayAt(*target, "luns")) {
        Lun8 fcp = fcpLunOf(lun);
        // In the configured view every listed LUN is reported present; in the driver view only the
        // LUNs that lunPresent accepts are.
        bool present = view == View::Config || lunPresent(lun);
        luns.push_back(json{{"fcpLun", lun8Text(fcp)},
                            {"osLun", osLunOf(fcp)},
                            {"status", present ? MX_LUN_PRESENT : 0u},
                            {"mask", maskByte(*ref.port, *target, lun, view)}});
    }
    out["flags"] = levelBits(*ref.port, *target, view);
    out["luns"] = std::move(luns);
    return 0;
}

// Nothing is edited when every LUN of the target is already present. Otherwise the present key is
// removed from every LUN of that target, not only from the missing ones.
int rescanLuns(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    size_t index = 0;
    const json* target = requestTarget(ref, in, status, &index);
    if (!target)
        return status;
    bool missing = false;
    for (const json& lun : arrayAt(*target, "luns"))
        missing = missing || !lunPresent(lun);
    if (!missing)
        return 0;
    // The editable target is found again by the index that requestTarget returned, inside the port
    // that portMutable gives, and not through the earlier const pointer.
    PortEdit port = model.portMutable(ref);
    for (json& lun : (*port.port)["targets"].at(index)["luns"])
        lun.erase("present");
    return 0;
}

}  // namespace mx::info

// ---- the library calls ------------------------------------------------------------------

namespace {

using mx::json;

json targetRequest(const MX_WWN& address, const MX_WWN& target)
{
    return json{{"adapter", mx::addrText(address)}, {"target", mx::addrText(target)}};
}

// The caller's eight LUN bytes are copied unchanged and sent as LUN text.
json lunRequest(const MX_WWN& address, const MX_WWN& target, const MX_FCP_LUN& lun)
{
    json in = targetRequest(address, target);
    mx::scsi::Lun8 l;
    std::memcpy(l.data(), lun.lun, 8);
    in["lun"] = mx::scsi::lun8Text(l);
    return in;
}

// Copies sense data for a check condition into the caller's sense buffer.
void giveSense(const json& out, void* sense, uint32_t senseSize)
{
    // Nothing is copied when there is no buffer or the size is zero. An answer that is not an
    // object hands null to senseBytes.
    if (!sense || senseSize == 0)
        return;
    std::vector<uint8_t> bytes = mx::scsi::senseBytes(out.is_object() ? out.value("sense", json()) : json());
    // At most senseSize bytes are copied, and a longer buffer keeps its bytes past the sense data.
    std::memcpy(sense, bytes.data(), std::min<size_t>(senseSize, bytes.size()));
}

// Data longer than size is cut off, and the caller is not told the full length. Buffer bytes past
// the data are left unchanged.
void giveData(const std::vector<uint8_t>& data, void* buffer, uint32_t size)
{
    std::memcpy(buffer, data.data(), std::min<size_t>(size, data.size()));
}

// A missing key hands empty text to hexBytes.
std::vector<uint8_t> bytesOf(const json& out, const char* key)
{
    std::vector<uint8_t> bytes;
    mx::hexBytes(mx::outTextOr(out, key, std::string()), bytes);
    return bytes;
}

// A pass-through call: the operation's answer becomes SCSI data or sense data.
template <class Build>
MX_STATUS passThrough(const mx::OpDef& op, const MX_WWN& proxy, const json& in, void* buffer, uint32_t size,
                      void* sense, uint32_t senseSize, Build&& build)
{
    // A null buffer is rejected before any call, and the operation's status is returned unchanged.
    // On a check condition the sense is copied first; on success, build turns the answer into
    // bytes.
    if (!buffer)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(op, &proxy, in, out);
        if (status == MX_ERR_SCSI_CHECK_CONDITION)
            giveSense(out, sense, senseSize);
        if (status != 0)
            return status;
        giveData(build(out), buffer, size);
        return MX_OK;
    });
}

// A missing or unparsable fcpLun leaves the zero-initialised LUN, so the record gets eight zero
// bytes.
void fillMappingEntry(const json& e, MX_FCP_TARGET_ENTRY& r)
{
    mx::copyTextField(r.osDeviceName, sizeof r.osDeviceName, mx::outTextOr(e, "osDeviceName", std::string()));
    r.scsiBus = static_cast<uint32_t>(mx::outNumber(e, "bus"));
    r.scsiTarget = static_cast<uint32_t>(mx::outNumber(e, "target"));
    r.scsiOsLun = static_cast<uint32_t>(mx::outNumber(e, "osLun"));
    r.fcId = static_cast<uint32_t>(mx::outNumber(e, "fcid"));
    mx::outName(e, "wwnn", r.nodeWWN);
    mx::outName(e, "wwpn", r.portWWN);
    mx::scsi::Lun8 lun{};
    mx::scsi::lun8FromText(mx::outTextOr(e, "fcpLun", std::string()), lun);
    std::memcpy(r.fcpLun, lun.data(), 8);
}

}  // namespace

namespace mx::info {

// An answer that is not an object passes null as the entry list to fillCountedList.
MX_STATUS fillMappingList(const json& out, void* list)
{
    return fillCountedList<MX_FCP_TARGET_ENTRY>(list, MX_TARGET_LIST_HEADER, out.is_object() ? out.value("entries", json()) : json(),
                                                fillMappingEntry);
}

}  // namespace mx::info

extern "C" MX_STATUS MX_GetFcpTargetMapping(MX_WWN proxy, MX_WWN address, void* mapping)
{
    if (!mapping)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::info::op("GetFcpTargetMapping"), &proxy, json{{"adapter", mx::addrText(address)}}, out);
        return status != 0 ? status : mx::info::fillMappingList(out, mapping);
    });
}

extern "C" MX_STATUS MX_ScsiReportLUNs(MX_WWN proxy, MX_WWN address, MX_WWN target, void* buffer, uint32_t size,
                                       void* sense, uint32_t senseSize)
{
    // Requests are built inside the guard: no exception leaves the library.
    return mx::guard([&]() -> int {
        return passThrough(mx::info::op("ScsiReportLUNs"), proxy, targetRequest(address, target), buffer, size, sense,
                           senseSize, [](const json& out) {
                               // Builds REPORT LUNS data: an 8-byte header whose first four bytes
                               // hold the list length in big-endian order, then 8 bytes per LUN,
                               // where an entry that is not a string becomes a zero LUN. Three
                               // LUNs give 32 bytes with 24 in the length field, and that field
                               // still states the full list when giveData cuts the data to size.
                               std::vector<uint8_t> data(8, 0);
                               const json& luns = out.is_object() ? out.value("luns", json::array()) : json::array();
                               for (const json& text : mx::arrayOrEmpty(luns)) {
                                   mx::scsi::Lun8 lun{};
                                   if (text.is_string())
                                       mx::scsi::lun8FromText(text.get<std::string>(), lun);
                                   data.insert(data.end(), lun.begin(), lun.end());
                               }
                               mx::putBE32(data.data(), static_cast<uint32_t>(data.size() - 8));
                               return data;
                           });
    });
}

extern "C" MX_STATUS MX_ScsiInquiry(MX_WWN proxy, MX_WWN address, MX_WWN target, MX_FCP_LUN lun, void* buffer,
                                    uint32_t size, void* sense, uint32_t senseSize)
{
    // Requests are built inside the guard: no exception leaves the library.
    return mx::guard([&]() -> int {
        return passThrough(mx::info::op("ScsiInquiry"), proxy, lunRequest(address, target, lun), buffer, size, sense,
                           senseSize, [](const json& out) { return bytesOf(out, "data"); });
    });
}

extern "C" MX_STATUS MX_ScsiReadCapacity(MX_WWN proxy, MX_WWN address, MX_WWN target, MX_FCP_LUN lun, void* buffer,
                                         uint32_t size, void* sense, uint32_t senseSize)
{
    // Requests are built inside the guard: no exception leaves the library.
    return mx::guard([&]() -> int {
        return passThrough(mx::info::op("ScsiReadCapacity"), proxy, lunRequest(address, target, lun), buffer, size, sense,
                           senseSize, [size](const json& out) {
                               uint64_t lastLba = mx::outNumber(out, "lastLba");
                               uint32_t blockSize = static_cast<uint32_t>(mx::outNumber(out, "blockSize"));
                               // The reply size follows the caller's buffer, not the address: 16
                               // bytes when size is at least 16, otherwise 8. With lastLba
                               // 0x100000000 and an 8-byte buffer, only the all-ones marker and
                               // the block size are returned.
                               std::vector<uint8_t> data(size >= 16 ? 16 : 8, 0);
                               bool wide = lastLba >= 0xFFFFFFFFull;
                               mx::putBE32(data.data(), wide ? 0xFFFFFFFFu : static_cast<uint32_t>(lastLba));
                               mx::putBE32(data.data() + 4, blockSize);
                               if (wide && data.size() >= 16)
                                   mx::putBE64(data.data() + 8, lastLba);
                               return data;
                           });
    });
}

extern "C" MX_STATUS MX_GetLunAttributes(MX_WWN proxy, MX_WWN address, MX_WWN target, MX_FCP_LUN lun, void* buffer,
                                         uint32_t* size)
{
    // Both the buffer and its size pointer are required, and encodeAttrBlock receives that pointer
    // together with the answer's values.
    if (!buffer || !size)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::info::op("GetLunAttributes"), &proxy, lunRequest(address, target, lun), out);
        if (status != 0)
            return status;
        return mx::encodeAttrBlock(out.is_object() ? out.value("values", json()) : json(), buffer, size);
    });
}

extern "C" MX_STATUS MX_GetLunList(MX_WWN proxy, MX_WWN address, MX_WWN target, uint32_t source, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json in = targetRequest(address, target);
        // source is passed whole; the operation reads only its low bit.
        in["source"] = source;
        json out;
        int status = mx::call(mx::info::op("GetLunList"), &proxy, in, out);
        if (status != 0)
            return status;
        status = mx::fillCountedList<MX_LUN_LIST_ENTRY>(
            list, MX_LUN_LIST_HEADER, out.is_object() ? out.value("luns", json()) : json(), [](const json& e, MX_LUN_LIST_ENTRY& r) {
                mx::scsi::Lun8 lun{};
                mx::scsi::lun8FromText(mx::outTextOr(e, "fcpLun", std::string()), lun);
                std::memcpy(r.fcpLun, lun.data(), 8);
                // osLun is cut to 16 bits, and status and mask to 8 bits, to fit the record.
                r.osLun = static_cast<uint16_t>(mx::outNumber(e, "osLun"));
                r.status = static_cast<uint8_t>(mx::outNumber(e, "status"));
                r.mask = static_cast<uint8_t>(mx::outNumber(e, "mask"));
            });
        // The answer's flags go into bytes 4-7 of the list header in host byte order. They are
        // written after the entries, whatever status fillCountedList returned.
        uint32_t flags = static_cast<uint32_t>(mx::outNumber(out, "flags"));
        std::memcpy(static_cast<uint8_t*>(list) + 4, &flags, 4);
        return status;
    });
}

extern "C" MX_STATUS MX_RescanLuns(MX_WWN proxy, MX_WWN address, MX_WWN target)
{
    // RescanLuns fills no answer, so only its status is returned.
    return mx::guard([&] {
        json out;
        return mx::call(mx::info::op("RescanLuns"), &proxy, targetRequest(address, target), out);
    });
}
