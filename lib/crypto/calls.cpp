// The storage encryption calls: each builds its operation's plain inputs from the
// caller's arguments and its records from the plain outputs, field by field. The files of
// this area (eLUN associations, policies, key manager client parameters, server keys) are
// XML documents of our own (lib/crypto/xml.h), read and written here: an input file is opened
// without following a link and must be a regular file of at most 1 MiB; an output file is
// written in place, opened without following a link (the program has created it, mode
// 0600).
#include "lib/crypto/crypto_ops.h"

#include "lib/core/address.h"
#include "lib/core/secrets.h"
#include "lib/core/storage.h"
#include "lib/crypto/xml.h"
#include "mgmt/mx_crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using mx::json;
using mx::crypto::op;

// The 1 MiB bound (1048576 bytes) that readFile applies to the size fstat reports and again to the
// bytes actually read.
constexpr size_t kMaxFileBytes = 1u << 20;

// ---- the text of the last failure ------------------------------------------------------

std::mutex gErrorMutex;
// The text MX_GetVdnSecErrorString hands out; it is shared by all threads and guarded by
// gErrorMutex, so the last call to finish on any thread sets it.
std::string gLastError;
// False after a call that returned MX_OK, so the error string is null until the next failure.
bool gHaveError = false;

// Pairs a status with the message the error string gives for it.
struct SecText {
    MX_STATUS status;
    const char* text;
};
// Messages for this area's own statuses; remember looks here first, and any status not listed
// takes its text from MX_StatusString.
const SecText kSecTexts[] = {
    {MX_SEC_NO_SUCH_EADAPTER, "No encryption adapter with this ID"},
    {MX_SEC_NO_SUCH_ELUN, "No encrypted LUN with this ID"},
    {MX_SEC_BAD_ELUN_STATE, "The eLUN is not in a state that allows this operation"},
    {MX_SEC_NO_MIGRATION, "No migration for this eLUN"},
    {MX_SEC_MIGRATION_STATE, "The migration is not in a state that allows this operation"},
    {MX_SEC_TYPE_NOT_SUPPORTED, "Encryption type not supported by the encryption adapters"},
    {MX_SEC_BAD_FILE, "The file is not a valid document for this operation"},
    {MX_SEC_NO_SUCH_LUN, "A range names a physical LUN this host does not have"},
    {MX_SEC_RANGE, "A range lies outside its physical LUN or overlaps another range"},
    {MX_SEC_NO_SUCH_KEY, "No server key with this ID"},
    {MX_SEC_KEY_EXISTS, "A server key with this ID exists already"},
    {MX_SEC_KEY_MANAGER, "The key manager client is not configured or not initialized"},
    {MX_SEC_NO_KEY, "The eLUN is not associated with a key"},
    {MX_SEC_FILE_WRITE, "The output file could not be written"},
    {MX_SEC_SOFTWARE_ENCRYPTION, "The encryption adapter cannot encrypt in software"},
};

// Records the outcome of each call for MX_GetVdnSecErrorString; every call passes through here, so
// a success clears an earlier failure.
void remember(MX_STATUS status)
{
    std::lock_guard<std::mutex> lock(gErrorMutex);
    // MX_OK leaves gLastError as it was but hides it, since the getter checks gHaveError first.
    gHaveError = status != MX_OK;
    if (!gHaveError)
        return;
    // A linear search over the table; the first entry whose status matches wins, and the text gets
    // a trailing newline.
    for (const SecText& t : kSecTexts)
        if (t.status == status) {
            gLastError = std::string(t.text) + "\n";
            return;
        }
    // The buffer starts zeroed and MX_StatusString is given one byte less than its size, so the
    // last byte stays a terminator whatever it writes.
    char text[256] = {};
    MX_StatusString(status, text, sizeof text - 1);
    gLastError = std::string(text) + "\n";
}

// Wraps the body of every public call: a null proxy fails with MX_ERR_INVALID_ARG without running
// the body, otherwise the status comes from mx::guard(body); either way it is recorded before it
// is returned.
template <class Body>
MX_STATUS secCall(MX_WWN* proxy, Body&& body)
{
    // Bodies return int while the public functions return MX_STATUS, so every failure, including
    // the area's MX_SEC_ codes, goes back through this one value.
    MX_STATUS status = proxy ? mx::guard(body) : MX_ERR_INVALID_ARG;
    remember(status);
    return status;
}

// Fills a fixed char field of a caller's record from text, cutting it to fit. For example, with N
// = 4 and "abcdef", the field holds "abc" and a zero byte.
template <size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    // At most N - 1 bytes are copied after the zero fill, so the field always ends in a terminator
    // even when the text is cut.
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

// Accepts only non-null, non-empty text shorter than `max`, so text that passes fits a field of
// `max` bytes with its terminator. With max 16, 15 characters pass and 16 fail.
bool validText(const char* text, size_t max) { return text && text[0] && std::strlen(text) < max; }

// ---- files -----------------------------------------------------------------------------

int readFile(const char* path, std::string& content)
{
    // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link, and that
    // failure reports as MX_ERR_FILE_OPEN.
    int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return MX_ERR_FILE_OPEN;
    struct stat st;
    int status = 0;
    // Directories, devices and pipes are refused before anything is read, as is a file already
    // larger than the bound.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxFileBytes) {
        status = MX_SEC_BAD_FILE;
    } else {
        char buf[4096];
        ssize_t n;
        // Reads until end of file. A read interrupted by a signal is retried, and any other read
        // error ends the loop with MX_ERR_FILE_READ.
        while ((n = ::read(fd, buf, sizeof buf)) != 0) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                status = MX_ERR_FILE_READ;
                break;
            }
            content.append(buf, static_cast<size_t>(n));
            // The size is checked again while reading because the file can grow after fstat;
            // reading stops once the bound is passed and the file counts as bad.
            if (content.size() > kMaxFileBytes) {
                status = MX_SEC_BAD_FILE;
                break;
            }
        }
    }
    ::close(fd);
    return status;
}

// Returns 0 on success or MX_SEC_FILE_WRITE. The file is created with mode 0600 only if it does
// not exist; an existing file keeps its mode.
int writeFile(const char* path, const std::string& content)
{
    // O_TRUNC is left out so nothing is cut before fstat has shown the file to be regular;
    // ftruncate then empties it.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return MX_SEC_FILE_WRITE;
    struct stat st;
    int status = 0;
    // The checks run in order and stop at the first failure, so a file that is not regular is
    // never truncated or written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0 ||
        !mx::storage::writeAll(fd, content))
        status = MX_SEC_FILE_WRITE;
    // The file is always closed. A failed close turns a success into MX_SEC_FILE_WRITE but does
    // not replace an earlier failure.
    if (::close(fd) != 0 && status == 0)
        status = MX_SEC_FILE_WRITE;
    return status;
}

using mx::xml::Element;

// The root element of an XML file, which must be named `root`. The file's text is wiped
// once read (some files carry secrets).
int readXml(const char* path, const char* root, Element& element)
{
    // A null path yields MX_ERR_INVALID_ARG. On any failure `element` may already hold part of a
    // parsed tree.
    if (!path)
        return MX_ERR_INVALID_ARG;
    std::string content;
    if (int status = readFile(path, content))
        return status;
    bool parsed = mx::xml::parse(content, element);
    // The raw text is wiped whether or not it parsed; secrets then live only in the element tree,
    // which callers wipe with wipeXml.
    mx::secrets::wipeBytes(content.data(), content.size());
    if (!parsed || element.name != root)
        return MX_SEC_BAD_FILE;
    return 0;
}

// Overwrites the attribute values of an element tree once done with them.
void wipeXml(Element& e)
{
    // Only attribute values are overwritten in place; element and attribute names are kept, and
    // the strings keep their sizes.
    for (auto& attribute : e.attributes)
        mx::secrets::wipeBytes(attribute.second.data(), attribute.second.size());
    for (Element& child : e.children)
        wipeXml(child);
}

int writeXml(const char* path, const Element& root)
{
    if (!path)
        return MX_ERR_INVALID_ARG;
    // The printed document is passed straight to writeFile, so the output file is created or
    // emptied only after the tree is complete.
    return writeFile(path, mx::xml::print(root));
}

// An attribute of decimal digits; false when it is absent is allowed only with `optional`.
bool numberAttr(const Element* e, const char* name, uint64_t& value, bool optional = false)
{
    // An absent attribute returns `optional` and leaves `value` unchanged, so a caller's preset
    // default survives. For example, the key manager port stays 5696.
    const char* text = e->attribute(name);
    if (!text)
        return optional;
    // Nineteen digits is the most that always fits in 64 bits (9999999999999999999 is below 2^64 -
    // 1). Empty text, signs, spaces and hex are refused.
    if (!*text || std::strlen(text) > 19)
        return false;
    value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    return true;
}

// Absent and empty both give "". Callers that must tell them apart check attribute() themselves,
// as ApplyPolicy does.
std::string textAttr(const Element* e, const char* name)
{
    const char* text = e->attribute(name);
    return text ? text : "";
}

// Whether an element carries only attributes of these names.
bool onlyAttrs(const Element* e, std::initializer_list<const char*> names)
{
    // Each attribute must match one of the names, so an empty list accepts only an element with no
    // attributes. For example, the server keys root must carry none.
    for (const auto& a : e->attributes) {
        bool known = false;
        for (const char* n : names)
            known |= a.first == n;
        if (!known)
            return false;
    }
    return true;
}

// Calls `each` on every child in order and fails as soon as one child has a name other than `name`
// or `each` returns false. An element with no children passes.
template <class Each>
bool forChildren(const Element* parent, const char* name, Each&& each)
{
    for (const Element& c : parent->children)
        if (c.name != name || !each(&c))
            return false;
    return true;
}

// ---- lists -------------------------------------------------------------------------------

// Gives a list of records to a caller's room: 7 with the count needed when it is too small.
template <class Record>
MX_STATUS giveList(const std::vector<Record>& records, uint32_t* count, Record* entries)
{
    // The record count must fit the caller's 32-bit count; larger lists fail as MX_ERR_NO_MEMORY,
    // which also keeps the casts below exact.
    if (records.size() > UINT32_MAX)
        return MX_ERR_NO_MEMORY;
    // On this path nothing is copied and *count becomes the number needed. Room of 0 with a null
    // array is allowed when the list is empty.
    if (*count < records.size() || (!entries && !records.empty())) {
        *count = static_cast<uint32_t>(records.size());
        return MX_ERR_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < records.size(); ++i)
        entries[i] = records[i];
    *count = static_cast<uint32_t>(records.size());
    return MX_OK;
}

// The 64-bit time value of a moment of the host's clock: hours, minutes and seconds of the
// day (UTC) in the most significant word.
uint64_t timeValue(int64_t ms)
{
    // A moment at or before the epoch, or a missing value, gives 0.
    if (ms <= 0)
        return 0;
    // Only the time of day is kept and the date is dropped. For example, 3723000 ms is 3723
    // seconds, so h = 1, m = 2 and s = 3.
    int64_t secondsOfDay = (ms / 1000) % 86400;
    uint64_t h = static_cast<uint64_t>(secondsOfDay / 3600), m = static_cast<uint64_t>(secondsOfDay / 60 % 60),
             s = static_cast<uint64_t>(secondsOfDay % 60);
    // Continuing that example, (1 << 5) | (2 << 10) | (3 << 16) is 32 + 2048 + 196608 = 198688,
    // and the result is 198688 shifted up by 32 bits.
    uint64_t word = (h << 5) | (m << 10) | (s << 16);
    return word << 32;
}

// A null eLUN ID leaves out the "elun" key. The calls where the ID is optional use this to act on
// all eLUNs.
json withElun(const char* elunId)
{
    json in = json::object();
    if (elunId)
        in["elun"] = elunId;
    return in;
}

// Shared body for the eLUN calls that send only an ID and read nothing back. Unlike withElun's
// optional use, here the ID is required.
MX_STATUS simpleElunCall(const mx::OpDef& def, MX_WWN* proxy, const char* elunId)
{
    return secCall(proxy, [&]() -> int {
        // The ID must fit MX_ELUN_ENTRY's elunId field with its terminator, the same bound the
        // list calls copy into.
        if (!validText(elunId, sizeof(MX_ELUN_ENTRY::elunId)))
            return MX_ERR_INVALID_ARG;
        json out;
        return mx::call(def, proxy, withElun(elunId), out);
    });
}

}  // namespace

// Like the other list calls, it builds every record first and then gives them through giveList.
// When the room is short, the call to the operation has still been made and only the copy is
// skipped.
extern "C" MX_STATUS MX_ListEAdapters(MX_WWN* proxy, uint64_t*, uint32_t* count, MX_EADAPTER_ENTRY* entries)
{
    return secCall(proxy, [&]() -> int {
        if (!count)
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("ListEAdapters"), proxy, json::object(), out))
            return status;
        std::vector<MX_EADAPTER_ENTRY> records;
        // Text fields longer than the record's fields are cut by copyText rather than refused.
        for (const json& e : mx::outArray(out, "eAdapters")) {
            MX_EADAPTER_ENTRY r;
            copyText(r.adapterId, mx::outText(e, "id"));
            r.portNumber = mx::outU32(e, "portNumber");
            copyText(r.osPath, mx::outText(e, "osPath"));
            records.push_back(r);
        }
        return giveList(records, count, entries);
    });
}

extern "C" MX_STATUS MX_SetSoftwareEncryption(MX_WWN* proxy, uint64_t*, const char* eAdapterId, uint32_t option)
{
    return secCall(proxy, [&]() -> int {
        // Only 0 and 1 are accepted as options; the adapter ID must fit MX_EADAPTER_ENTRY's
        // adapterId field.
        if (!validText(eAdapterId, sizeof(MX_EADAPTER_ENTRY::adapterId)) || option > 1)
            return MX_ERR_INVALID_ARG;
        json out;
        return mx::call(op("SetSoftwareEncryption"), proxy, json{{"eAdapter", eAdapterId}, {"option", option}}, out);
    });
}

// A null elunId is allowed and sends every association in the file; a given ID must fit the eLUN
// ID field.
extern "C" MX_STATUS MX_AssociateELun(MX_WWN* proxy, uint64_t*, const char* elunId, const char* path)
{
    return secCall(proxy, [&]() -> int {
        if (elunId && !validText(elunId, sizeof(MX_ELUN_ENTRY::elunId)))
            return MX_ERR_INVALID_ARG;
        Element doc;
        if (int status = readXml(path, "elunAssociations", doc))
            return status;
        const Element* root = &doc;
        json list = json::array();
        // The root may carry any attributes but only elun children. Each elun needs a decimal
        // encryptionType within 32 bits, while id, keyId and devicePath may be absent and are then
        // sent as empty text.
        bool ok = forChildren(root, "elun", [&](const Element* e) {
            uint64_t type = 0;
            if (!onlyAttrs(e, {"id", "encryptionType", "keyId", "devicePath"}) || !numberAttr(e, "encryptionType", type) ||
                type > UINT32_MAX)
                return false;
            json a = {{"id", textAttr(e, "id")}, {"encryptionType", type}, {"keyId", textAttr(e, "keyId")},
                      {"devicePath", textAttr(e, "devicePath")}, {"ranges", json::array()}};
            // Each range needs decimal offset and size attributes; lun may be absent. An elun is
            // appended to the list only after all its ranges pass, and any bad child makes the
            // whole file MX_SEC_BAD_FILE.
            return forChildren(e, "range", [&](const Element* r) {
                uint64_t offset = 0, size = 0;
                if (!onlyAttrs(r, {"lun", "offset", "size"}) || !numberAttr(r, "offset", offset) || !numberAttr(r, "size", size))
                    return false;
                a["ranges"].push_back({{"lun", textAttr(r, "lun")}, {"offset", offset}, {"size", size}});
                return true;
            }) && (list.push_back(std::move(a)), true);
        });
        if (!ok)
            return MX_SEC_BAD_FILE;
        // The file is fully checked before anything is sent, so a bad file causes no call to the
        // operation.
        json in = withElun(elunId);
        in["associations"] = list;
        json out;
        return mx::call(op("AssociateELun"), proxy, in, out);
    });
}

// Writes one elun element with its ranges under an elunAssociations root, the same form
// MX_AssociateELun reads, so an exported file can be given back to it.
extern "C" MX_STATUS MX_ExportELunAssociation(MX_WWN* proxy, uint64_t*, const char* elunId, const char* path)
{
    return secCall(proxy, [&]() -> int {
        if (!validText(elunId, sizeof(MX_ELUN_ENTRY::elunId)))
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("ExportELunAssociation"), proxy, withElun(elunId), out))
            return status;
        const json& a = mx::outObject(out, "association");
        // The tree is built completely before writeXml opens the path, so a failed call leaves an
        // existing output file untouched.
        Element root{"elunAssociations", {}, {}};
        Element& e = root.add("elun")
                         .set("id", mx::outText(a, "id"))
                         .set("encryptionType", std::to_string(mx::outU32(a, "encryptionType")))
                         .set("keyId", mx::outText(a, "keyId"))
                         .set("devicePath", mx::outText(a, "devicePath"));
        for (const json& r : mx::outArray(a, "ranges"))
            e.add("range")
                .set("lun", mx::outText(r, "lun"))
                .set("offset", std::to_string(mx::outUnsigned(r, "offset", UINT64_MAX)))
                .set("size", std::to_string(mx::outUnsigned(r, "size", UINT64_MAX)));
        return writeXml(path, root);
    });
}

// *type is written only when the operation succeeds.
extern "C" MX_STATUS MX_GetCryptoParams(MX_WWN* proxy, uint64_t*, uint32_t* type)
{
    return secCall(proxy, [&]() -> int {
        if (!type)
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("GetCryptoParams"), proxy, json::object(), out))
            return status;
        *type = mx::outU32(out, "type");
        return MX_OK;
    });
}

// Each entry of "types" is read as a bare number within 32 bits, not as an object.
extern "C" MX_STATUS MX_ListCryptoParams(MX_WWN* proxy, uint64_t*, uint32_t* count, MX_CRYPTO_PARAM_ENTRY* entries)
{
    return secCall(proxy, [&]() -> int {
        if (!count)
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("ListCryptoParams"), proxy, json::object(), out))
            return status;
        std::vector<MX_CRYPTO_PARAM_ENTRY> records;
        for (const json& t : mx::outArray(out, "types"))
            records.push_back({static_cast<uint32_t>(mx::asUnsigned(t, UINT32_MAX))});
        return giveList(records, count, entries);
    });
}

// The type is passed on unchecked; any range rule belongs to the operation.
extern "C" MX_STATUS MX_SetCryptoParams(MX_WWN* proxy, uint64_t*, uint32_t type)
{
    return secCall(proxy, [&]() -> int {
        json out;
        return mx::call(op("SetCryptoParams"), proxy, json{{"type", type}}, out);
    });
}

// Each entry of "eluns" is bare text, copied into a record's elunId field and cut to fit.
extern "C" MX_STATUS MX_ListELuns(MX_WWN* proxy, uint64_t*, uint32_t* count, MX_ELUN_ENTRY* entries)
{
    return secCall(proxy, [&]() -> int {
        if (!count)
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("ListELuns"), proxy, json::object(), out))
            return status;
        std::vector<MX_ELUN_ENTRY> records;
        for (const json& id : mx::outArray(out, "eluns")) {
            MX_ELUN_ENTRY r;
            copyText(r.elunId, mx::asText(id));
            records.push_back(r);
        }
        return giveList(records, count, entries);
    });
}

// `info` is a header followed directly in the caller's memory by room for rangeCount ranges.
// rangeCount is read as the room available and written back as the number of ranges.
extern "C" MX_STATUS MX_GetELunInformation(MX_WWN* proxy, uint64_t*, const char* elunId, MX_ELUN_INFO_HEADER* info)
{
    return secCall(proxy, [&]() -> int {
        if (!info || !validText(elunId, sizeof(MX_ELUN_ENTRY::elunId)))
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("GetELunInformation"), proxy, withElun(elunId), out))
            return status;
        MX_ELUN_INFO_HEADER header;
        std::memset(&header, 0, sizeof header);
        header.state = mx::outU32(out, "state");
        copyText(header.devicePath, mx::outText(out, "devicePath"));
        std::vector<MX_ELUN_RANGE> ranges;
        for (const json& r : mx::outArray(out, "ranges")) {
            MX_ELUN_RANGE range;
            std::memset(&range, 0, sizeof range);
            range.startingOffset = mx::outUnsigned(r, "offset", UINT64_MAX);
            range.size = mx::outUnsigned(r, "size", UINT64_MAX);
            copyText(range.physicalLunId, mx::outText(r, "lun"));
            ranges.push_back(range);
        }
        // The room is read from the caller's header before the header is overwritten.
        uint32_t room = info->rangeCount;
        // The ranges start just past the header, so the caller must have allocated
        // sizeof(MX_ELUN_INFO_HEADER) plus rangeCount times sizeof(MX_ELUN_RANGE) bytes.
        MX_ELUN_RANGE* roomStart = reinterpret_cast<MX_ELUN_RANGE*>(reinterpret_cast<uint8_t*>(info) + sizeof *info);
        header.rangeCount = room;
        // The header is written back even when the room is too small, so the caller gets state,
        // devicePath and the range count it needs together with MX_ERR_BUFFER_TOO_SMALL.
        MX_STATUS status = giveList(ranges, &header.rangeCount, roomStart);
        *info = header;
        return status;
    });
}

extern "C" MX_STATUS MX_ProvisionELun(MX_WWN* proxy, uint64_t*, const char* elunId)
{
    return simpleElunCall(op("ProvisionELun"), proxy, elunId);
}

extern "C" MX_STATUS MX_UnprovisionELun(MX_WWN* proxy, uint64_t*, const char* elunId)
{
    return simpleElunCall(op("UnprovisionELun"), proxy, elunId);
}

extern "C" MX_STATUS MX_StartELunMigration(MX_WWN* proxy, uint64_t*, const char* elunId)
{
    return simpleElunCall(op("StartELunMigration"), proxy, elunId);
}

extern "C" MX_STATUS MX_StopELunMigration(MX_WWN* proxy, uint64_t*, const char* elunId)
{
    return simpleElunCall(op("StopELunMigration"), proxy, elunId);
}

extern "C" MX_STATUS MX_PauseELunMigration(MX_WWN* proxy, uint64_t*, const char* elunId)
{
    return simpleElunCall(op("PauseELunMigration"), proxy, elunId);
}

extern "C" MX_STATUS MX_ResumeELunMigration(MX_WWN* proxy, uint64_t*, const char* elunId)
{
    return simpleElunCall(op("ResumeELunMigration"), proxy, elunId);
}

// A null elunId asks for the migrations of every eLUN. The start and end times are reduced to the
// time of day by timeValue.
extern "C" MX_STATUS MX_GetELunMigrationStatus(MX_WWN* proxy, uint64_t*, const char* elunId, uint32_t* count,
                                               MX_ELUN_MIGRATION* entries)
{
    return secCall(proxy, [&]() -> int {
        if (!count || (elunId && !validText(elunId, sizeof(MX_ELUN_ENTRY::elunId))))
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("GetELunMigrationStatus"), proxy, withElun(elunId), out))
            return status;
        std::vector<MX_ELUN_MIGRATION> records;
        for (const json& m : mx::outArray(out, "migrations")) {
            MX_ELUN_MIGRATION r;
            std::memset(&r, 0, sizeof r);
            copyText(r.physicalLunId, mx::outText(m, "lun"));
            r.state = mx::outU32(m, "state");
            r.status = mx::outU32(m, "status");
            r.totalBlocks = mx::outUnsigned(m, "totalBlocks", UINT64_MAX);
            r.blocksCompleted = mx::outUnsigned(m, "blocksCompleted", UINT64_MAX);
            r.softErrorCount = mx::outU32(m, "softErrors");
            r.hardErrorCount = mx::outU32(m, "hardErrors");
            // Millisecond values are bounded to INT64_MAX so the cast to a signed value cannot go
            // negative.
            r.startTime = timeValue(static_cast<int64_t>(mx::outUnsigned(m, "startMs", INT64_MAX)));
            r.endTime = timeValue(static_cast<int64_t>(mx::outUnsigned(m, "endMs", INT64_MAX)));
            records.push_back(r);
        }
        return giveList(records, count, entries);
    });
}

// Reads the key manager client parameters from the file and sends them, with the password only
// when the file has one.
extern "C" MX_STATUS MX_ConfigureKeyManagerClient(MX_WWN* proxy, uint64_t*, const char* path)
{
    return secCall(proxy, [&]() -> int {
        // Secrets are read from this host's files for this host's store only: they never
        // travel to an agent.
        if (!mx::isZeroAddr(*proxy))
            return MX_ERR_NOT_SUPPORTED;
        Element doc;
        if (int status = readXml(path, "keyManagerClient", doc))
            return status;
        const Element* root = &doc;
        // The default port, kept when the file has no port attribute because numberAttr leaves the
        // value alone then.
        uint64_t port = 5696;
        // Any other attribute, a port that is not decimal, or any child element makes the file
        // bad. The tree is wiped before that return because it may hold the password.
        if (!onlyAttrs(root, {"server", "port", "clientId", "certificate", "password"}) ||
            !numberAttr(root, "port", port, true) || !root->children.empty()) {
            wipeXml(doc);
            return MX_SEC_BAD_FILE;
        }
        json in = {{"params",
                    {{"server", textAttr(root, "server")}, {"port", port}, {"clientId", textAttr(root, "clientId")},
                     {"certificate", textAttr(root, "certificate")}}}};
        // A password attribute that is present but empty is still sent, as empty text.
        if (const char* password = root->attribute("password"))
            in["password"] = password;
        wipeXml(doc);
        json out;
        int status = mx::call(op("ConfigureKeyManagerClient"), proxy, in, out);
        // The password copy made for the call is wiped once the call returns, whatever its status.
        if (in.contains("password"))
            mx::secrets::wipeBytes(in["password"].get_ref<std::string&>().data(), in["password"].get_ref<std::string&>().size());
        return status;
    });
}

// Writes the parameters back as a keyManagerClient element in the form
// MX_ConfigureKeyManagerClient reads, without a password. A missing clientId or certificate is
// written as empty text.
extern "C" MX_STATUS MX_GetKeyManagerClientParamsFile(MX_WWN* proxy, uint64_t*, const char* path)
{
    return secCall(proxy, [&]() -> int {
        json out;
        if (int status = mx::call(op("GetKeyManagerClientParamsFile"), proxy, json::object(), out))
            return status;
        const json& p = mx::outObject(out, "params");
        Element root{"keyManagerClient", {}, {}};
        // Attribute order in the output follows these set calls.
        root.set("server", mx::outText(p, "server"))
            .set("port", std::to_string(mx::outU32(p, "port")))
            .set("clientId", mx::outTextOr(p, "clientId", ""))
            .set("certificate", mx::outTextOr(p, "certificate", ""));
        return writeXml(path, root);
    });
}

// The caller's buffer must hold MX_KEY_MANAGER_VERSION_SIZE bytes.
extern "C" MX_STATUS MX_GetKeyManagerVersion(MX_WWN* proxy, uint64_t*, char* version)
{
    return secCall(proxy, [&]() -> int {
        if (!version)
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("GetKeyManagerVersion"), proxy, json::object(), out))
            return status;
        std::string v = mx::outText(out, "version");
        // The buffer is zeroed and at most one byte less than its size is copied, so longer
        // version text is cut and always terminated.
        std::memset(version, 0, MX_KEY_MANAGER_VERSION_SIZE);
        std::memcpy(version, v.data(), v.size() < MX_KEY_MANAGER_VERSION_SIZE ? v.size() : MX_KEY_MANAGER_VERSION_SIZE - 1);
        return MX_OK;
    });
}

// Takes no input; the key manager client must be configured first, and the operation reports
// MX_SEC_KEY_MANAGER otherwise.
extern "C" MX_STATUS MX_InitializeKeyManagerClient(MX_WWN* proxy, uint64_t*)
{
    return secCall(proxy, [&]() -> int {
        json out;
        return mx::call(op("InitializeKeyManagerClient"), proxy, json::object(), out);
    });
}

// Only a cryptoType attribute is allowed on the root, and it must be a decimal number within 32
// bits. It is sent only when the file has one.
extern "C" MX_STATUS MX_ApplyPolicy(MX_WWN* proxy, uint64_t*, const char* path)
{
    return secCall(proxy, [&]() -> int {
        Element doc;
        if (int status = readXml(path, "encryptionPolicy", doc))
            return status;
        const Element* root = &doc;
        json policy = json::object();
        uint64_t type = 0;
        if (!onlyAttrs(root, {"cryptoType"}) || !numberAttr(root, "cryptoType", type, true) || type > UINT32_MAX)
            return MX_SEC_BAD_FILE;
        if (root->attribute("cryptoType"))
            policy["cryptoType"] = type;
        policy["eluns"] = json::array();
        bool ok = forChildren(root, "elun", [&](const Element* e) {
            std::string associate = textAttr(e, "associate");
            uint64_t t = 0;
            // associate must be exactly "true" or "false", and id must be present and non-empty.
            // encryptionType is optional but must be decimal within 32 bits when present.
            if (!onlyAttrs(e, {"id", "associate", "encryptionType", "keyId"}) || (associate != "true" && associate != "false") ||
                !numberAttr(e, "encryptionType", t, true) || t > UINT32_MAX || textAttr(e, "id").empty())
                return false;
            json p = {{"id", textAttr(e, "id")}, {"associate", associate == "true"}};
            // The optional attributes are sent only when present, so the operation can tell an
            // absent keyId from an empty one.
            if (e->attribute("encryptionType"))
                p["encryptionType"] = t;
            if (e->attribute("keyId"))
                p["keyId"] = textAttr(e, "keyId");
            policy["eluns"].push_back(p);
            return true;
        });
        if (!ok)
            return MX_SEC_BAD_FILE;
        json out;
        return mx::call(op("ApplyPolicy"), proxy, json{{"policy", policy}}, out);
    });
}

// Writes the policy in the form MX_ApplyPolicy reads. cryptoType and each encryptionType are
// always written, while keyId is written only where the policy has one.
extern "C" MX_STATUS MX_GetPolicyFile(MX_WWN* proxy, uint64_t*, const char* path)
{
    return secCall(proxy, [&]() -> int {
        json out;
        if (int status = mx::call(op("GetPolicyFile"), proxy, json::object(), out))
            return status;
        const json& policy = mx::outObject(out, "policy");
        Element root{"encryptionPolicy", {}, {}};
        root.set("cryptoType", std::to_string(mx::outU32(policy, "cryptoType")));
        for (const json& p : mx::outArray(policy, "eluns")) {
            Element& e = root.add("elun")
                             .set("id", mx::outText(p, "id"))
                             .set("associate", mx::outBool(p, "associate") ? "true" : "false")
                             .set("encryptionType", std::to_string(mx::outU32(p, "encryptionType")));
            if (p.contains("keyId"))
                e.set("keyId", mx::outText(p, "keyId"));
        }
        return writeXml(path, root);
    });
}

// `strength` is passed on unchecked. The caller's keyId buffer must hold MX_SERVER_KEY_TEXT_SIZE
// bytes, and the returned ID is cut to fit with a terminator.
extern "C" MX_STATUS MX_CreateServerKey(MX_WWN* proxy, uint64_t*, uint32_t strength, char* keyId)
{
    return secCall(proxy, [&]() -> int {
        if (!keyId)
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("CreateServerKey"), proxy, json{{"strength", strength}}, out))
            return status;
        std::string id = mx::outText(out, "keyId");
        std::memset(keyId, 0, MX_SERVER_KEY_TEXT_SIZE);
        std::memcpy(keyId, id.data(), id.size() < MX_SERVER_KEY_TEXT_SIZE ? id.size() : MX_SERVER_KEY_TEXT_SIZE - 1);
        return MX_OK;
    });
}

// Each key needs a decimal strength within 32 bits. A missing id or material is sent as empty
// text.
extern "C" MX_STATUS MX_InstallServerKeys(MX_WWN* proxy, uint64_t*, const char* path)
{
    return secCall(proxy, [&]() -> int {
        // Secrets are read from this host's files for this host's store only: they never
        // travel to an agent.
        if (!mx::isZeroAddr(*proxy))
            return MX_ERR_NOT_SUPPORTED;
        Element doc;
        if (int status = readXml(path, "serverKeys", doc))
            return status;
        const Element* root = &doc;
        json in = {{"keys", json::array()}};
        // The root must carry no attributes and only key children. A bad file still goes on to the
        // wiping below, since some keys may already have been copied into `in`.
        bool ok = onlyAttrs(root, {}) && forChildren(root, "key", [&](const Element* k) {
            uint64_t strength = 0;
            if (!onlyAttrs(k, {"id", "strength", "material"}) || !numberAttr(k, "strength", strength) ||
                strength > UINT32_MAX)
                return false;
            in["keys"].push_back({{"id", textAttr(k, "id")}, {"strength", strength}, {"material", textAttr(k, "material")}});
            return true;
        });
        json out;
        int status = ok ? mx::call(op("InstallServerKeys"), proxy, in, out) : MX_SEC_BAD_FILE;
        // Each copied material is wiped whether the call was made or not. Every entry holds text
        // because textAttr returns a string even for an absent attribute.
        for (json& k : in["keys"]) {
            std::string& m = k["material"].get_ref<std::string&>();
            mx::secrets::wipeBytes(m.data(), m.size());
        }
        // The tree is wiped last; the raw file text was already wiped in readXml.
        wipeXml(doc);
        return status;
    });
}

// Key IDs longer than the record's keyId field are cut by copyText.
extern "C" MX_STATUS MX_ListServerKeys(MX_WWN* proxy, uint64_t*, uint32_t* count, MX_SERVER_KEY_ENTRY* entries)
{
    return secCall(proxy, [&]() -> int {
        if (!count)
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("ListServerKeys"), proxy, json::object(), out))
            return status;
        std::vector<MX_SERVER_KEY_ENTRY> records;
        for (const json& k : mx::outArray(out, "keys")) {
            MX_SERVER_KEY_ENTRY r;
            r.strength = mx::outU32(k, "strength");
            copyText(r.keyId, mx::outText(k, "id"));
            records.push_back(r);
        }
        return giveList(records, count, entries);
    });
}

// The key ID must fit MX_SERVER_KEY_ENTRY's keyId field. Attribute names and values are cut to
// their record fields.
extern "C" MX_STATUS MX_ListServerKeyAttributes(MX_WWN* proxy, uint64_t*, const char* keyId, uint32_t* count,
                                                MX_SERVER_KEY_ATTR* entries)
{
    return secCall(proxy, [&]() -> int {
        if (!count || !validText(keyId, sizeof(MX_SERVER_KEY_ENTRY::keyId)))
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("ListServerKeyAttributes"), proxy, json{{"key", keyId}}, out))
            return status;
        std::vector<MX_SERVER_KEY_ATTR> records;
        for (const json& a : mx::outArray(out, "attributes")) {
            MX_SERVER_KEY_ATTR r;
            // Flags are always 0; nothing from the operation sets them.
            r.flags = 0;
            copyText(r.name, mx::outText(a, "name"));
            copyText(r.value, mx::outText(a, "value"));
            records.push_back(r);
        }
        return giveList(records, count, entries);
    });
}

// `info` is written only on success. Before that it stays as the caller left it.
extern "C" MX_STATUS MX_GetVdnSecInfo(MX_WWN* proxy, uint64_t*, MX_VDNSEC_INFO* info)
{
    return secCall(proxy, [&]() -> int {
        if (!info)
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("GetVdnSecInfo"), proxy, json::object(), out))
            return status;
        MX_VDNSEC_INFO r;
        // The record is zero-filled first, so any part not set below reaches the caller as zeros.
        std::memset(&r, 0, sizeof r);
        r.majorVersion = mx::outU32(out, "major");
        r.minorVersion = mx::outU32(out, "minor");
        r.interfaceVersion = mx::outU32(out, "interface");
        copyText(r.hostId, mx::outText(out, "hostId"));
        *info = r;
        return MX_OK;
    });
}

// Unlike the other calls, this one needs no proxy and does not go through secCall, so reading the
// text does not change it.
extern "C" const char* MX_GetVdnSecErrorString(MX_WWN*, uint64_t*)
{
    std::lock_guard<std::mutex> lock(gErrorMutex);
    // The pointer is to the shared text, which the next failing call from any thread replaces, so
    // a caller should copy it right away.
    return gHaveError ? gLastError.c_str() : nullptr;
}
