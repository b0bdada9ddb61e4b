// Storage encryption commands: encryption adapters, encrypted LUNs and their migrations,
// the encryption type in force, the key manager client, policies and server keys. Each
// handler checks its arguments, makes its call and prints the reply; a failed call prints
// the handler's prefix, the call's name and the security library's text of the failure.
// None of them takes an adapter address.
#include "cli/handlers.h"
#include "cli/globals.h"
#include "info/luns.h"
#include "mgmt/call.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using kestro::GrowingList;
using kestro::ListRead;
using kestro::readGrowingList;

namespace {

// Returned when a list buffer cannot be allocated; no library text is printed with it.
constexpr MX_STATUS kNoMemory = 8;
// Returned by CreateServerKey for any strength other than exactly 128, 256 or 512.
constexpr MX_STATUS kBadStrength = 4;
// Returned by SetCryptoParams when its argument is not all decimal digits.
constexpr MX_STATUS kNotNumeric = 21;
// Returned when an input or output file cannot be used, before any library call is made.
constexpr MX_STATUS kFileUnusable = MX_ERR_FILE_OPEN;  // 178

// Indexed by the encryption type value; getCryptoTypeString turns any index at or past
// MX_CRYPTO_TYPE_COUNT into "Unknown".
const char* const kTypeNames[MX_CRYPTO_TYPE_COUNT] = {
    "No Encryption",
    "AES Keywrap 128-bit",
    "AES Keywrap 256-bit",
    "AES Keywrap 128-bit hybrid",
    "AES Keywrap 256-bit hybrid",
    "AES CBC 128-bit",
    "AES CBC 256-bit",
    "AES XTS 128-bit",
    "AES XTS 256-bit",
    "AES CBC 128-bit (no increment)",
    "AES CBC 256-bit (no increment)",
    "AES XTS 128-bit (no increment)",
    "AES XTS 256-bit (no increment)",
};

// The request pair of every call: the proxy address and the adapter slot (always zero).
struct Request {
    // Stays zero unless useHostInEffect fills it; handlers that never call useHostInEffect pass
    // the zero value.
    MX_WWN proxy{};
    uint64_t slot = 0;
    // Listing calls address the host in effect.
    MX_STATUS useHostInEffect() { return SetProxyAddr(&proxy); }
};

// The failure report: the handler's prefix, the call's name, the library's text (none
// when the call was not made: the library's text would be an earlier call's).
MX_STATUS report(Request& request, const char* prefix, const char* call, MX_STATUS status, bool called = true)
{
    // The status passed in is always returned, so a handler can end with return report(...). A
    // null library text prints as nothing.
    std::printf("%s", prefix);
    std::printf("%s", call);
    const char* text = called ? MX_GetVdnSecErrorString(&request.proxy, &request.slot) : nullptr;
    std::printf("%s", text ? text : "");
    return status;
}

// Lists start with room for one record. An allocation failure becomes kNoMemory; otherwise the
// result is the status of the last read.
template <typename Record, typename Fn>
MX_STATUS readList(GrowingList<Record>& list, Fn&& fn)
{
    ListRead read = readGrowingList(list, 1, std::forward<Fn>(fn));
    return read.allocFailed ? kNoMemory : read.status;
}

// The time of day a 64-bit time value carries.
std::string dateText(uint64_t value)
{
    // Only the upper 32 bits are used. Bits 5 to 9 print first, bits 10 to 15 second and bits 16
    // to 21 third, each as two digits. For example, a word of 0x31540 prints 10:05:03, which fits
    // the 16-byte buffer.
    uint32_t word = static_cast<uint32_t>(value >> 32);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>((word >> 5) & 0x1F),
                  static_cast<int>((word >> 10) & 0x3F), static_cast<int>((word >> 16) & 0x3F));
    return text;
}

// ---- file arguments ----------------------------------------------------------------------

// An input file: it must exist and resolve to a full path.
bool inputPath(const char* file, std::string& full)
{
    // stat confirms that the name exists, and realpath gives the absolute path handed to the
    // library; if either fails, the function returns false without a message and the caller
    // reports.
    struct stat st;
    char resolved[PATH_MAX];
    if (::stat(file, &st) != 0 || !::realpath(file, resolved))
        return false;
    full = resolved;
    return true;
}

// An output file: created empty (mode 0600, never through a link) when it does not exist,
// then resolved to a full path. An existing name that is a link or no regular file is
// refused. `created` tells whether this command made the file.
bool outputPath(const std::string& file, std::string& full, bool& created)
{
    // The length check keeps the name within PATH_MAX before any file call is made.
    created = false;
    struct stat st;
    if (file.size() >= PATH_MAX)
        return false;
    // lstat does not follow links, so an existing link is seen as itself and then fails the
    // S_ISREG test below.
    if (::lstat(file.c_str(), &st) != 0) {
        // O_EXCL with O_NOFOLLOW makes creation fail if the name appeared after the lstat or is a
        // link; the descriptor is closed at once, and the empty file is left for the library call
        // to fill.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        created = true;
    } else if (!S_ISREG(st.st_mode)) {
        return false;
    }
    char resolved[PATH_MAX];
    // When the name cannot be resolved, the file is removed only if this call created it.
    if (!::realpath(file.c_str(), resolved)) {
        if (created)
            ::unlink(file.c_str());
        created = false;
        return false;
    }
    full = resolved;
    return true;
}

// Runs a call that writes an output file; a file this command created is removed again
// when the call fails.
template <typename Fn>
MX_STATUS writeOutput(const std::string& file, const char* prefix, const char* call, Fn&& fn)
{
    Request request;
    std::string full;
    bool created = false;
    // No library call was made, so the report is printed without library text, and kFileUnusable
    // is returned.
    if (!outputPath(file, full, created))
        return report(request, prefix, call, kFileUnusable, false);
    MX_STATUS status = fn(request, full.c_str());
    if (status != MX_OK) {
        // The resolved path is removed only when this command created the file; an existing file
        // named by the user stays in place after a failed call.
        if (created)
            ::unlink(full.c_str());
        return report(request, prefix, call, status);
    }
    return MX_OK;
}

template <typename Fn>
MX_STATUS readInput(const char* file, const char* prefix, const char* call, Fn&& fn)
{
    std::string full;
    // File failures go through displayRMerror with kFileUnusable rather than report, so no handler
    // prefix is printed.
    if (!inputPath(file, full)) {
        displayRMerror(kFileUnusable);
        return kFileUnusable;
    }
    Request request;
    MX_STATUS status = fn(request, full.c_str());
    return status == MX_OK ? MX_OK : report(request, prefix, call, status);
}

// Calls that act on this host alone refuse a remote host.
bool refuseRemote()
{
    // Returns false when no remote address was given. With one, the command proceeds only when
    // SetProxyAddr succeeds and gives a proxy equal to a value-initialized MX_WWN; every other
    // outcome prints the error and returns true.
    MX_WWN proxy{};
    if (!gpRemoteIpAddr)
        return false;
    if (SetProxyAddr(&proxy) == MX_OK) {
        static const MX_WWN zero{};
        if (std::memcmp(&proxy, &zero, sizeof proxy) == 0)
            return false;
    }
    std::printf("\nERROR: Remote access not supported for this command.\n");
    return true;
}

// A command on one eLUN that prints nothing on success.
MX_STATUS elunCommand(InvocationRecord* record, const char* prefix, const char* call,
                      MX_STATUS (*fn)(MX_WWN*, uint64_t*, const char*))
{
    // argv[0] is passed to the library as the eLUN ID, and the library status is returned.
    Request request;
    MX_STATUS status = fn(&request.proxy, &request.slot, record->argv[0]);
    return status == MX_OK ? MX_OK : report(request, prefix, call, status);
}

bool allDigits(const char* text)
{
    // An empty string is rejected, and any character outside '0' to '9' fails the test, so "-1",
    // "+3" and " 3" are refused.
    if (!*text)
        return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

void getCryptoTypeString(uint32_t index, char* text)
{
    // The caller's buffer must hold the longest name; the callers here pass 64 bytes.
    std::strcpy(text, index < MX_CRYPTO_TYPE_COUNT ? kTypeNames[index] : "Unknown");
}

const char* getElunStatusMsg(uint32_t state)
{
    // Any value not listed gives "Unknown State".
    switch (state) {
    case 0: return "NEW: No eLUN data store";
    case 1: return "CREATED: eLUN data store OK";
    case 2: return "PRESENT: Physical connections OK";
    case 3: return "INITIALIZING: Obtaining encryption data";
    case 4: return "AVAILABLE: Ready for use";
    case 5: return "AVAILABLE_NO_KEY: Present, not associated";
    case 20: return "BEGIN_MIGRATION: Starting migration";
    case 21: return "MIGRATING: Performing migration";
    case 22: return "END_MIGRATION: Finishing migration";
    case 254: return "OFFLINE: Insufficient physical connections";
    default: return "Unknown State";
    }
}

const char* getElunMigrationStateMsg(uint32_t state)
{
    static const char* const names[] = {"Pending", "Initializing", "Active", "Paused due to management command",
                                        "Paused due to an unforseen error", "Paused, no LUN", "Paused, Sys Error",
                                        "Complete", "Failed", "Exiting"};
    // States are numbered from 1, so state 3 gives names[2], "Active"; 0 and anything above 10
    // give "Unknown".
    return state >= 1 && state <= 10 ? names[state - 1] : "Unknown";
}

}  // namespace

KESTRO_HANDLER(KESTRO_ListEAdapters)
{
    (void)record;
    static const char* const prefix = "\nERROR: KESTRO_ListEAdapters: ";
    static const char* const call = "MX_ListEAdapters() Failed.\n";
    Request request;
    // The proxy is set first; if that fails, the listing is skipped and the failure is reported
    // with the library text.
    MX_STATUS status = request.useHostInEffect();
    GrowingList<MX_EADAPTER_ENTRY> list;
    if (status == MX_OK)
        status = readList(list, [&](GrowingList<MX_EADAPTER_ENTRY>& l) {
            return MX_ListEAdapters(&request.proxy, &request.slot, l.countWord(), l.records());
        });
    if (status != MX_OK)
        return report(request, prefix, call, status);
    // An empty list prints only the heading and the trailing blank line.
    std::printf("\nEncryption Adapters List: \n\n");
    for (uint32_t i = 0; i < list.count(); ++i) {
        std::printf("eAdapter ID:  %s\n", list[i].adapterId);
        std::printf("OS Path:      %s\n", list[i].osPath);
        std::printf("Port Number:  %d\n", static_cast<int>(list[i].portNumber));
        std::printf("\n");
    }
    std::printf("\n");
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_SetSoftwareEncryption)
{
    // Only the first character decides: '1' enables, '0' disables, and anything else prints the
    // usage and returns 1.
    const char* option = record->argv[1];
    if (option[0] != '0' && option[0] != '1') {
        std::printf("\nkestro: Invalid command line argument '%s' specified\n\n", option);
        std::printf("SetSoftwareEncryption <eAdapterId> <Option>\n  eAdapterId: AdapterId returned by ListEAdapters\n"
                    "  Option: {0, 1}\n    0: Disable Software Encryption\n    1: Enable  Software Encryption\n\n");
        return 1;
    }
    Request request;
    // argv[0] is the eAdapter ID, as ListEAdapters prints it.
    MX_STATUS status = MX_SetSoftwareEncryption(&request.proxy, &request.slot, record->argv[0],
                                                option[0] == '1' ? 1u : 0u);
    return status == MX_OK ? MX_OK
                           : report(request, "\nERROR: KESTRO_SetSoftwareEncryption: ",
                                    "MX_SetSoftwareEncryption() Failed.\n", status);
}

KESTRO_HANDLER(KESTRO_AssociateELun)
{
    // The eLUN ID is passed only when exactly two arguments are given; otherwise the call receives
    // null.
    const char* elun = record->argc == 2 ? record->argv[1] : nullptr;
    // argv[0] is an input file, which must exist and be resolvable before the call is made.
    return readInput(record->argv[0], "\nERROR: KESTRO_AssociateELun: ", "MX_AssociateELun() Failed.\n",
                     [&](Request& r, const char* path) { return MX_AssociateELun(&r.proxy, &r.slot, elun, path); });
}

KESTRO_HANDLER(KESTRO_ExportELunAssociation)
{
    // ".xml" is appended unless the name is longer than four characters and already ends with it:
    // "a.xml" stays as it is, "keys" becomes "keys.xml", and ".xml" becomes ".xml.xml".
    std::string file = record->argv[0];
    if (file.size() < 5 || file.compare(file.size() - 4, 4, ".xml") != 0)
        file += ".xml";
    const char* elun = record->argv[1];
    // argv[1] is the eLUN whose association is written to the output file.
    return writeOutput(file, "\nERROR: KESTRO_ExportELunAssociation: ", "MX_ExportELunAssociation() Failed.\n",
                       [&](Request& r, const char* path) { return MX_ExportELunAssociation(&r.proxy, &r.slot, elun, path); });
}

KESTRO_HANDLER(KESTRO_GetCryptoParams)
{
    (void)record;
    Request request;
    uint32_t type = 0;
    // The proxy is set first; if that fails, the library query is skipped.
    MX_STATUS status = request.useHostInEffect();
    if (status == MX_OK)
        status = MX_GetCryptoParams(&request.proxy, &request.slot, &type);
    if (status != MX_OK)
        return report(request, "\nERROR: KESTRO_GettCryptoParams: ", "MX_GetCryptoParams() Failed.\n", status);
    char name[64];
    // An out-of-range type prints as "Unknown".
    getCryptoTypeString(type, name);
    std::printf("\nCurrent Encryption Setting: %s\n\n", name);
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_ListCryptoParams)
{
    (void)record;
    Request request;
    MX_STATUS status = request.useHostInEffect();
    GrowingList<MX_CRYPTO_PARAM_ENTRY> list;
    if (status == MX_OK)
        status = readList(list, [&](GrowingList<MX_CRYPTO_PARAM_ENTRY>& l) {
            return MX_ListCryptoParams(&request.proxy, &request.slot, l.countWord(), l.records());
        });
    if (status != MX_OK)
        return report(request, "\nERROR: KESTRO_ListCryptoParams: ", "MX_ListCryptoParams() Failed.\n", status);
    std::printf("\nEncryption Parameters List: \n\n");
    // Each entry prints its numeric type next to its name, so the number can be passed to
    // SetCryptoParams.
    for (uint32_t i = 0; i < list.count(); ++i) {
        char name[64];
        getCryptoTypeString(list[i].type, name);
        std::printf("Type: %2d: %s\n\n", static_cast<int>(list[i].type), name);
    }
    std::printf("\n");
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_SetCryptoParams)
{
    const char* text = record->argv[0];
    // The digit test comes first, so a sign or a space returns kNotNumeric through displayRMerror
    // rather than the usage text.
    if (!allDigits(text)) {
        displayRMerror(kNotNumeric);
        return kNotNumeric;
    }
    unsigned long long type = std::strtoull(text, nullptr, 10);
    // More than nine characters is refused, even "0000000001", which keeps the value within 32
    // bits before the cast; the value must also be below MX_CRYPTO_TYPE_COUNT.
    if (std::strlen(text) > 9 || type >= MX_CRYPTO_TYPE_COUNT) {
        std::printf("\nkestro: Invalid command line argument '%s' specified\n", text);
        std::printf("SetCryptoParams <type>\n  type: type value returned by ListCryptoParams\n\n");
        return 1;
    }
    Request request;
    MX_STATUS status = MX_SetCryptoParams(&request.proxy, &request.slot, static_cast<uint32_t>(type));
    return status == MX_OK ? MX_OK
                           : report(request, "\nERROR: KESTRO_SetCryptoParams: ", "MX_SetCryptoParams() Failed.\n", status);
}

KESTRO_HANDLER(KESTRO_ListELuns)
{
    (void)record;
    Request request;
    MX_STATUS status = request.useHostInEffect();
    GrowingList<MX_ELUN_ENTRY> list;
    if (status == MX_OK)
        status = readList(list, [&](GrowingList<MX_ELUN_ENTRY>& l) {
            return MX_ListELuns(&request.proxy, &request.slot, l.countWord(), l.records());
        });
    if (status != MX_OK)
        return report(request, "\nERROR: KESTRO_ListELuns: ", "MX_ListELuns() Failed.\n", status);
    std::printf("\nEncrypted LUN List: \n\n");
    for (uint32_t i = 0; i < list.count(); ++i)
        std::printf("eLUN ID:  %s\n", list[i].elunId);
    std::printf("\n");
    return MX_OK;
}

namespace {

// The eLUN information: the header and its ranges. The header's range count is the list's
// count word. An allocation failure is status 8 without a message.
MX_STATUS readElunInformation(InvocationRecord* record, const char* prefix, GrowingList<MX_ELUN_RANGE>& list,
                              MX_ELUN_INFO_HEADER& header)
{
    // The library writes a header followed by the ranges into the list's buffer, so callers must
    // build the list with the header's size and the offset of rangeCount.
    Request request;
    ListRead read = readGrowingList(list, 1, [&](GrowingList<MX_ELUN_RANGE>& l) {
        return MX_GetELunInformation(&request.proxy, &request.slot, record->argv[0],
                                     static_cast<MX_ELUN_INFO_HEADER*>(l.buffer()));
    });
    // An allocation failure returns kNoMemory without calling report.
    if (read.allocFailed)
        return kNoMemory;
    if (read.status != MX_OK)
        return report(request, prefix, "MX_GetELunInformation() Failed.\n", read.status);
    // The header is copied out only after a successful read, while the ranges stay in the list for
    // the caller.
    std::memcpy(&header, list.buffer(), sizeof header);
    return MX_OK;
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetELunInformation)
{
    // The list is built with the header's size and the offset of rangeCount, as
    // readElunInformation needs.
    GrowingList<MX_ELUN_RANGE> list(sizeof(MX_ELUN_INFO_HEADER), offsetof(MX_ELUN_INFO_HEADER, rangeCount));
    MX_ELUN_INFO_HEADER header;
    MX_STATUS status = readElunInformation(record, "\nERROR: KESTRO_GetELunInformation: ", list, header);
    if (status != MX_OK)
        return status;
    std::printf("\nInformation for ELun ID %s: \n\n", record->argv[0]);
    std::printf("Device Path:       %s\n", header.devicePath);
    // The range count comes from the list, so it matches the number of ranges printed below.
    std::printf("# of Ranges:       %d\n", static_cast<int>(list.count()));
    std::printf("ELun Status:       %s\n", getElunStatusMsg(header.state));
    std::printf("\n");
    for (uint32_t i = 0; i < list.count(); ++i) {
        std::printf("  Physical Lun ID:  %s\n", list[i].physicalLunId);
        std::printf("  Starting Offset:  %lld\n", static_cast<long long>(list[i].startingOffset));
        std::printf("  Size:             ");
        Kestro_DisplayLunSize(list[i].size);
        std::printf("\n");
    }
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_GetELunStatus)
{
    // The full information is read, but only the state is printed.
    GrowingList<MX_ELUN_RANGE> list(sizeof(MX_ELUN_INFO_HEADER), offsetof(MX_ELUN_INFO_HEADER, rangeCount));
    MX_ELUN_INFO_HEADER header;
    MX_STATUS status = readElunInformation(record, "\nERROR: KESTRO_GetELunStatus: ", list, header);
    if (status != MX_OK)
        return status;
    std::printf("\nELun Status:    %s\n", getElunStatusMsg(header.state));
    std::printf("\n");
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_ProvisionELun)
{
    // argv[0] is the eLUN ID; success prints nothing.
    return elunCommand(record, "\nERROR: KESTRO_ProvisionELun: ", "MX_ProvisionELun() Failed.\n", MX_ProvisionELun);
}

KESTRO_HANDLER(KESTRO_UnprovisionELun)
{
    return elunCommand(record, "\nERROR: KESTRO_UnprovisionELun: ", "MX_UnprovisionELun() Failed.\n", MX_UnprovisionELun);
}

KESTRO_HANDLER(KESTRO_StartELunMigration)
{
    return elunCommand(record, "\nERROR: KESTRO_StartELunMigration: ", "MX_StartELunMigration() Failed.\n",
                       MX_StartELunMigration);
}

KESTRO_HANDLER(KESTRO_StopELunMigration)
{
    return elunCommand(record, "\nERROR: KESTRO_StopELunMigration: ", "MX_StopELunMigration() Failed.\n",
                       MX_StopELunMigration);
}

KESTRO_HANDLER(KESTRO_PauseELunMigration)
{
    return elunCommand(record, "\nERROR: KESTRO_PauseELunMigration: ", "MX_PauseELunMigration() Failed.\n",
                       MX_PauseELunMigration);
}

KESTRO_HANDLER(KESTRO_ResumeELunMigration)
{
    return elunCommand(record, "\nERROR: KESTRO_ResumeELunMigration: ", "MX_ResumeELunMigration() Failed.\n",
                       MX_ResumeELunMigration);
}

KESTRO_HANDLER(KESTRO_GetELunMigrationStatus)
{
    // The eLUN ID is passed only when exactly one argument is given; with none, the call receives
    // null.
    const char* elun = record->argc == 1 ? record->argv[0] : nullptr;
    Request request;
    MX_STATUS status = request.useHostInEffect();
    GrowingList<MX_ELUN_MIGRATION> list;
    if (status == MX_OK)
        status = readList(list, [&](GrowingList<MX_ELUN_MIGRATION>& l) {
            return MX_GetELunMigrationStatus(&request.proxy, &request.slot, elun, l.countWord(), l.records());
        });
    if (status != MX_OK)
        return report(request, "\nERROR: KESTRO_GetELunMigrationStatus: ", "MX_GetELunMigrationStatus() Failed.\n",
                      status);
    std::printf("\neLUN Migration Status:\n\n");
    std::printf("eLUN Migration Count: %d\n\n", static_cast<int>(list.count()));
    for (uint32_t i = 0; i < list.count(); ++i) {
        const MX_ELUN_MIGRATION& m = list[i];
        std::printf("  Physical Lun ID:  %s\n", m.physicalLunId);
        std::printf("  Migration State:  %s\n", getElunMigrationStateMsg(m.state));
        std::printf("  Status:           %d\n", static_cast<int>(m.status));
        std::printf("  TotalBlocks:      %lld\n", static_cast<long long>(m.totalBlocks));
        std::printf("  BlocksCompleted:  %lld\n", static_cast<long long>(m.blocksCompleted));
        std::printf("  SoftErrorCount:   %d\n", static_cast<int>(m.softErrorCount));
        std::printf("  HardErrorCount:   %d\n", static_cast<int>(m.hardErrorCount));
        // Pending and initializing migrations show no start time.
        if (m.state != MX_MIGRATION_PENDING && m.state != MX_MIGRATION_INITIALIZING)
            std::printf("  StartTime:        %s\n", dateText(m.startTime).c_str());
        // An end time is shown only for complete, paused and exiting migrations.
        if (m.state == MX_MIGRATION_COMPLETE || m.state == MX_MIGRATION_PAUSED || m.state == MX_MIGRATION_EXITING)
            std::printf("  EndTime:          %s\n", dateText(m.endTime).c_str());
        std::printf("\n");
    }
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_ConfigureKeyManagerClient)
{
    // argv[0] is an input file, which must exist and be resolvable before the call is made.
    return readInput(record->argv[0], "\nERROR: KESTRO_ConfigureKeyManagerClient: ",
                     "MX_ConfigureKeyManagerClient() Failed.\n",
                     [&](Request& r, const char* path) { return MX_ConfigureKeyManagerClient(&r.proxy, &r.slot, path); });
}

KESTRO_HANDLER(KESTRO_GetKeyManagerClientParamsFile)
{
    // argv[0] names the output file; a file created by this command is removed again if the call
    // fails.
    return writeOutput(record->argv[0], "\nERROR: KESTRO_GetKeyManagerClientParamsFile: ",
                       "MX_GetKeyManagerClientParamsFile() Failed.\n",
                       [&](Request& r, const char* path) { return MX_GetKeyManagerClientParamsFile(&r.proxy, &r.slot, path); });
}

KESTRO_HANDLER(KESTRO_GetKeyManagerVersion)
{
    (void)record;
    Request request;
    // The buffer is zero-filled before the library writes the version into it.
    char version[MX_KEY_MANAGER_VERSION_SIZE] = {};
    MX_STATUS status = MX_GetKeyManagerVersion(&request.proxy, &request.slot, version);
    if (status != MX_OK)
        return report(request, "\nERROR: KESTRO_GetKeyManagerVersion: ", "MX_GetKeyManagerVersion() Failed.\n", status);
    std::printf("\nKey Manager Version: %s\n", version);
    std::printf("\n");
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_InitializeKeyManagerClient)
{
    (void)record;
    Request request;
    MX_STATUS status = MX_InitializeKeyManagerClient(&request.proxy, &request.slot);
    return status == MX_OK ? MX_OK
                           : report(request, "\nERROR: KESTRO_InitializeKeyManagerClient: ",
                                    "MX_InitializeKeyManagerClient() Failed.\n", status);
}

KESTRO_HANDLER(KESTRO_ApplyPolicy)
{
    // A remote host is refused before the policy file is checked.
    if (refuseRemote())
        return -1;
    return readInput(record->argv[0], "\nERROR: KESTRO_ApplyPolicy: ", "MX_ApplyPolicy() Failed.\n",
                     [&](Request& r, const char* path) { return MX_ApplyPolicy(&r.proxy, &r.slot, path); });
}

KESTRO_HANDLER(KESTRO_GetPolicyFile)
{
    return writeOutput(record->argv[0], "\nERROR: KESTRO_GetPolicyFile: ", "MX_GetPolicyFile() Failed.\n",
                       [&](Request& r, const char* path) { return MX_GetPolicyFile(&r.proxy, &r.slot, path); });
}

KESTRO_HANDLER(KESTRO_CreateServerKey)
{
    const char* text = record->argv[0];
    // Only the exact strings are accepted, so "0128" or "128 " give 0 and are refused.
    uint32_t strength = std::strcmp(text, "128") == 0 ? 128 : std::strcmp(text, "256") == 0 ? 256
                                                          : std::strcmp(text, "512") == 0 ? 512
                                                                                          : 0;
    if (strength == 0) {
        std::printf("\nERROR: KESTRO_CreateServerKey: ");
        std::printf("Bad value for Key Strength: should be 128, 256, or 512.\n");
        return kBadStrength;
    }
    // The strength is checked before the remote refusal, so a bad strength returns 4 even on a
    // remote host.
    if (refuseRemote())
        return -1;
    Request request;
    char keyId[MX_SERVER_KEY_TEXT_SIZE] = {};
    MX_STATUS status = MX_CreateServerKey(&request.proxy, &request.slot, strength, keyId);
    if (status != MX_OK)
        return report(request, "\nERROR: KESTRO_CreateServerKey: ", "MX_CreateServerKey() Failed.\n", status);
    std::printf("Created New Server Key: \n");
    std::printf("\n");
    std::printf("%s", keyId);
    std::printf("\n");
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_InstallServerKeys)
{
    return readInput(record->argv[0], "\nERROR: KESTRO_InstallServerKeys: ", "MX_InstallServerKeys() Failed.\n",
                     [&](Request& r, const char* path) { return MX_InstallServerKeys(&r.proxy, &r.slot, path); });
}

KESTRO_HANDLER(KESTRO_ListServerKeys)
{
    (void)record;
    Request request;
    MX_STATUS status = request.useHostInEffect();
    GrowingList<MX_SERVER_KEY_ENTRY> list;
    if (status == MX_OK)
        status = readList(list, [&](GrowingList<MX_SERVER_KEY_ENTRY>& l) {
            return MX_ListServerKeys(&request.proxy, &request.slot, l.countWord(), l.records());
        });
    if (status != MX_OK)
        return report(request, "\nERROR: KESTRO_ListServerKeys: ", "MX_ListServerKeys() Failed.\n", status);
    std::printf("\nServer Key List: \n\n");
    for (uint32_t i = 0; i < list.count(); ++i)
        std::printf("Key Id:  %s\n", list[i].keyId);
    std::printf("\n");
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_ListServerKeyAttributes)
{
    // argv[0] is the server key ID whose attributes are listed.
    Request request;
    MX_STATUS status = request.useHostInEffect();
    GrowingList<MX_SERVER_KEY_ATTR> list;
    if (status == MX_OK)
        status = readList(list, [&](GrowingList<MX_SERVER_KEY_ATTR>& l) {
            return MX_ListServerKeyAttributes(&request.proxy, &request.slot, record->argv[0], l.countWord(), l.records());
        });
    if (status != MX_OK)
        return report(request, "\nERROR: KESTRO_ListServerKeyAttributes: ", "MX_ListServerKeyAttributes() Failed.\n",
                      status);
    std::printf("\nServer Key Attributes List: \n\n");
    for (uint32_t i = 0; i < list.count(); ++i) {
        std::printf("Attribute Name:   %s\n", list[i].name);
        std::printf("Attribute Value:  %s\n", list[i].value);
    }
    std::printf("\n");
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_GetVdnSecInfo)
{
    (void)record;
    Request request;
    MX_VDNSEC_INFO info;
    // The info block is zeroed before the query fills it.
    std::memset(&info, 0, sizeof info);
    MX_STATUS status = request.useHostInEffect();
    if (status == MX_OK)
        status = MX_GetVdnSecInfo(&request.proxy, &request.slot, &info);
    if (status != MX_OK)
        return report(request, "\nERROR: KESTRO_GetVdnSecInfo: ", "MX_GetVdnSecInfo() Failed.\n", status);
    std::printf("\n");
    std::printf("VdnSec Version: %d.%d\n", static_cast<int>(info.majorVersion), static_cast<int>(info.minorVersion));
    // The interface version prints in hex, while the major and minor versions above print in
    // decimal.
    std::printf("rURUR  Version: 0x%x\n", info.interfaceVersion);
    std::printf("Host ID:        %s\n\n", info.hostId);
    return MX_OK;
}
