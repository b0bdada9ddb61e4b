// Maintenance and engineering commands: the firmware command line, raw dumps, the test
// consoles, the converged adapter's event log, the adapter property tree, erasing an
// adapter's configuration, the iSCSI boot session and the trace levels of the management
// stack. Each validates its arguments, makes one library call and reports the result.
#include "cli/addressing.h"
#include "cli/globals.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"
#include "iscsi/options.h"
#include "mgmt/call.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

using kestro::GrowingList;
using kestro::ListRead;
using kestro::NumberBase;
using kestro::Port;
using kestro::parseU32;

namespace {

// Printed ahead of the command's help text when the argument count or a value is refused.
const char* const kCountError = "\nERROR: Incorrect number of parameters\n\n";
const char* const kBadValue = "\nERROR: Bad Parameter Value\n\n";

// ---- test consoles -------------------------------------------------------------------------

struct Opcode {
    uint32_t opcode;
    // The fewest arguments the handler counts for this opcode, with the opcode itself included.
    uint32_t minimum;
};

// The engineering console's opcodes and the fewest arguments each needs (the opcode
// counted); those without a stated minimum take the opcode alone.
constexpr Opcode kMalTestLookupTable[] = {
    {1, 1},   {2, 1},   {3, 1},   {4, 1},   {5, 1},   {6, 1},   {7, 1},   {8, 1},   {9, 1},   {10, 1},  {11, 1},
    {12, 1},  {20, 1},  {21, 1},  {22, 1},  {23, 3},  {24, 1},  {25, 1},  {26, 5},  {27, 1},  {30, 1},  {31, 1},
    {32, 1},  {33, 1},  {34, 1},  {35, 1},  {36, 1},  {37, 1},  {38, 1},  {335, 1}, {371, 1}, {381, 1}, {382, 1},
    {383, 1}, {384, 1}, {385, 1}, {391, 1}, {392, 1}, {393, 1}, {394, 1}, {395, 1}, {396, 1}, {40, 1},  {41, 1},
    {42, 1},  {43, 1},  {44, 1},  {45, 1},  {46, 1},  {47, 1},  {50, 1},  {51, 1},  {52, 1},  {60, 1},  {61, 1},
    {62, 1},  {63, 1},  {70, 1},  {71, 1},  {72, 1},  {73, 1},  {74, 1},  {75, 1},  {76, 1},  {80, 1},  {81, 1},
    {82, 1},  {100, 1}, {101, 1}, {102, 1}, {103, 1}, {104, 1}, {105, 1}, {106, 1}, {107, 1}, {108, 1}, {109, 1},
    {110, 1}, {111, 1}, {112, 1}, {113, 6}, {114, 1}, {210, 1}, {211, 1}, {400, 1}, {401, 6}, {402, 1}, {403, 1},
    {404, 1}, {405, 1}, {409, 1}, {410, 1}, {411, 1}, {412, 1}, {413, 1}, {414, 1}, {415, 1}, {416, 1}, {420, 1},
    {421, 1}, {422, 1}, {423, 1}, {424, 1}, {430, 1},
};
// Fails the build if a row is added or dropped without this count being updated.
static_assert(std::size(kMalTestLookupTable) == 104);

// Minimums here are held against the whole argc, because the Falchion handler counts every
// argument.
constexpr Opcode kFalchionTestLookupTable[] = {
    {1, 1}, {2, 2}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 1}, {8, 1}, {9, 3}, {10, 4}, {11, 2},
};

// First match wins. The rows are not ordered (335 sits between 38 and 40), so the search is
// linear.
template <size_t N>
const Opcode* findOpcode(const Opcode (&table)[N], uint32_t opcode)
{
    for (const Opcode& row : table)
        if (row.opcode == opcode)
            return &row;
    return nullptr;
}

using ConsoleCall = MX_STATUS (*)(MX_WWN, MX_WWN, uint32_t, const char* const[6]);

// A test console: `counted` is the argument count held against the opcode's minimum.
template <size_t N>
int32_t runConsole(InvocationRecord* record, const Opcode (&table)[N], const char* usage, uint32_t counted,
                   const MX_WWN& address, ConsoleCall call)
{
    // argv[1] is the opcode, so an argc below 2 means no opcode was given.
    if (record->argc < 2) {
        std::printf("%s", kCountError);
        std::printf("%s", usage);
        return 1;
    }
    uint32_t opcode = 0;
    // The opcode must be decimal. Text that does not parse and an opcode missing from the table
    // both give the bad-value message.
    const Opcode* row = parseU32(record->argv[1], NumberBase::Decimal, opcode) ? findOpcode(table, opcode) : nullptr;
    if (!row) {
        std::printf("\n");
        std::printf("%s", kBadValue);
        std::printf("%s", usage);
        return 1;
    }
    // `counted` comes from the handler, so each console decides which arguments count against the
    // minimum.
    if (counted < row->minimum) {
        std::printf("\n");
        std::printf("%s", kCountError);
        std::printf("%s", usage);
        return 1;
    }
    // Always six entries. Missing ones are empty strings and anything past argv[7] is dropped.
    // Example: argc 4 gives argv[2], argv[3] and four empty strings.
    const char* params[6];
    for (int i = 0; i < 6; ++i)
        params[i] = 2 + i < record->argc ? record->argv[2 + i] : "";
    std::printf("\n");
    Port port(address);
    MX_STATUS status = port.call({nullptr}, [&](const MX_WWN& proxy, const MX_WWN& addr) {
        return call(proxy, addr, opcode, params);
    });
    // Only success prints a message. A failure returns its status with nothing printed here.
    if (status == MX_OK)
        std::printf("\nKestro Success\n");
    return status;
}

// Commands that act on this host's property tree refuse a remote host.
bool refuseRemote()
{
    // No remote address given means the command runs locally.
    if (!gpRemoteIpAddr)
        return false;
    MX_WWN proxy{};
    static const MX_WWN zero{};
    // A remote address whose proxy resolves to all zeros is still treated as local.
    if (SetProxyAddr(&proxy) == MX_OK && std::memcmp(&proxy, &zero, sizeof proxy) == 0)
        return false;
    std::printf("\nERROR: Remote access not supported for this command.\n");
    return true;
}

// The output file of one firmware command line: private (mkstemp, mode 0600), removed on
// every path.
class FwCliOutput {
public:
    // mkstemp replaces the six Xs, creates the file with mode 0600 and opens it. path_ needs 25
    // bytes for this pattern. On failure fd_ stays -1.
    FwCliOutput()
    {
        const char* dir = "/tmp";
        std::snprintf(path_, sizeof path_, "%s/_fwcli_outputXXXXXX", dir);
        fd_ = ::mkstemp(path_);
    }
    // Runs only when mkstemp succeeded. The name is removed and the descriptor released on every
    // return path of the handler.
    ~FwCliOutput()
    {
        if (fd_ >= 0) {
            ::unlink(path_);
            ::close(fd_);
        }
    }
    // Copies are deleted so that the one file is unlinked and its descriptor closed only once.
    FwCliOutput(const FwCliOutput&) = delete;
    FwCliOutput& operator=(const FwCliOutput&) = delete;
    bool ok() const { return fd_ >= 0; }
    const char* path() const { return path_; }
    int fd() const { return fd_; }

private:
    char path_[64];
    int fd_ = -1;
};

}  // namespace

KESTRO_HANDLER(KESTRO_RunFwCli)
{
    Port port(record->address);
    MX_STATUS status = port.open({nullptr});
    if (status != MX_OK)
        return status;
    // A non-zero first proxy byte marks a remote adapter, which is refused with 122.
    if (port.proxy().wwn[0] != 0) {
        std::printf("\nERROR: This command only runs on local adapters.\n");
        return 122;
    }
    std::string line;
    // The arguments from argv[1] on are joined with single spaces into one command line.
    for (int i = 1; i < record->argc; ++i) {
        size_t word = std::strlen(record->argv[i]);
        // Checked before each append, so the joined line stays at most 254 characters. Example: a
        // 250-character line plus a 4-character word needs 255 and is refused.
        if ((i == 1 && word >= 256) || line.size() + (i > 1 ? 1 : 0) + word > 254) {
            std::printf("\nERROR: Command is too long! Maximum is 255 characters.\n");
            return 255;
        }
        if (i > 1)
            line += ' ';
        line += record->argv[i];
    }
    // Created only after the line is accepted, so a refused command leaves no file behind.
    FwCliOutput output;
    if (!output.ok()) {
        std::printf("\nERROR: Unable to open output file\n");
        return MX_ERR_FILE_OPEN;
    }
    status = MX_RunFwCli(port.proxy(), port.address(), line.c_str(), output.path());
    if (status != MX_OK) {
        displayRMerror(status);
        std::printf("\nUnable to execute fwcli command.\n");
        return status;
    }
    // The library writes through the path. The output is read back through this handler's own
    // descriptor, starting from offset 0.
    if (::lseek(output.fd(), 0, SEEK_SET) != 0) {
        std::printf("\nERROR: Unable to open output file\n");
        return MX_ERR_FILE_OPEN;
    }
    std::printf("\n");
    char piece[4096];
    bool any = false;
    ssize_t n;
    // At most 4095 bytes per read, leaving room for the terminator. fwrite uses n, and a read
    // error ends the loop just as end of file does.
    while ((n = ::read(output.fd(), piece, sizeof piece - 1)) > 0) {
        piece[n] = '\0';
        std::fwrite(piece, 1, static_cast<size_t>(n), stdout);
        any = true;
    }
    // A command that produced no output at all counts as a failure.
    if (!any) {
        std::printf("\nERROR: Command output file is empty\n");
        return 1;
    }
    return MX_OK;
}

KESTRO_HANDLER(handlerSecret)
{
    auto countError = [] {
        std::printf("%s", kCountError);
        std::printf("%s", HELP_SECRET);
        return 1;
    };
    // Only argc 2, 3 or 5 is accepted before the token is looked at.
    if (record->argc != 2 && record->argc != 3 && record->argc != 5)
        return countError();
    std::string command = kestro::toLower(record->argv[1]);
    Port port(record->address);
    // Prefix match on the lowercased token. "dumpcfg" is tested first because "dump" is a prefix
    // of it; in the other order, "dumpcfg" would land in the dump branch.
    if (command.rfind("dumpcfg", 0) == 0) {
        // dumpcfg takes 2 or 3 arguments, and a third is ignored.
        if (record->argc == 5)
            return countError();
        return port.call({nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
            return MX_SecretCommand(proxy, address, MX_SECRET_DUMP_CFG, 0, 0, 0);
        });
    }
    if (command.rfind("dump", 0) == 0) {
        if (record->argc != 5)
            return countError();
        uint32_t values[3];
        for (int i = 0; i < 3; ++i) {
            const char* text = record->argv[2 + i];
            // Hex is chosen when "0x" appears anywhere in the text. Example: "0x10" is read as
            // hex, "16" as decimal.
            bool hex = std::strstr(text, "0x") != nullptr;
            if (!parseU32(text, hex ? NumberBase::Hex : NumberBase::Decimal, values[i])) {
                std::printf("%s", kBadValue);
                std::printf("%s", HELP_SECRET);
                return 1;
            }
        }
        // A third value of zero is refused before any call.
        if (values[2] == 0) {
            std::printf("%s", kBadValue);
            std::printf("%s", HELP_SECRET);
            return 1;
        }
        return port.call({nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
            return MX_SecretCommand(proxy, address, MX_SECRET_DUMP, values[0], values[1], values[2]);
        });
    }
    std::printf("\n Bad Command Token");
    return 1;
}

KESTRO_HANDLER(KESTRO_MalTest)
{
    MX_WWN none{};
    // Counts the opcode and its parameters but not argv[0], and guards against argc 0. The console
    // is called with an all-zero address.
    return runConsole(record, kMalTestLookupTable, HELP_MAL_TEST, static_cast<uint32_t>(record->argc > 0 ? record->argc - 1 : 0),
                      none, MX_MalTest);
}

KESTRO_HANDLER(KESTRO_FalchionTest)
{
    // Counts every argument and passes the command's own address.
    return runConsole(record, kFalchionTestLookupTable, HELP_FALCHION_TEST, static_cast<uint32_t>(record->argc),
                      record->address, MX_FalchionTest);
}

KESTRO_HANDLER(KESTRO_CNAGetEventLog)
{
    Port port(record->address);
    MX_STATUS status = port.open({nullptr});
    if (status != MX_OK)
        return status;
    // The first read is sized for one entry.
    GrowingList<MX_CNA_EVENT_ENTRY> log(MX_CNA_EVENT_LOG_HEADER);
    auto read = [&](GrowingList<MX_CNA_EVENT_ENTRY>& l) { return MX_CNA_GetEventLog(port.proxy(), port.address(), l.buffer()); };
    // The log may grow between two reads: it is read again for the count it reports, at
    // most three times.
    ListRead r = kestro::readGrowingList(log, 1, read);
    // The second read is sized to the count the first read reported.
    if (!r.allocFailed && r.status == MX_ERR_BUFFER_TOO_SMALL)
        r = kestro::readGrowingList(log, log.reported(), read);
    if (r.allocFailed) {
        std::printf("\nERROR: KESTRO_CNAGetEventLog: Unable to allocate buffer\n");
        return 1;
    }
    if (r.status != MX_OK) {
        std::printf("\nERROR: MX_CNA_GetEventLog failed. Status= %d\n", r.status);
        displayRMerror(r.status);
        return r.status;
    }
    std::printf("\nNumber of entries: %d\n\n", static_cast<int>(log.count()));
    for (uint32_t i = 0; i < log.count(); ++i) {
        const MX_CNA_EVENT_ENTRY& e = log[i];
        std::printf("\nEntry #%d:\n", static_cast<int>(i + 1));
        std::printf("  Sequence Number = %d\n", static_cast<int>(e.sequenceNumber));
        std::printf("  TimeStamp       = %d\n", static_cast<int>(e.timeStamp));
        std::printf("  Severity        = %s\n", kestro::printableText(e.severity).c_str());
        std::printf("  Description     = %s\n", kestro::printableText(e.description).c_str());
        std::printf("  ErrorCode       = %d\n", static_cast<int>(e.errorCode));
    }
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_CNAClearEventLog)
{
    Port port(record->address);
    MX_STATUS status = port.open({nullptr});
    if (status == MX_OK)
        status = MX_CNA_ClearEventLog(port.proxy(), port.address());
    if (status != MX_OK) {
        std::printf("\nERROR: MX_CNA_ClearEventLog failed. Status= %d\n", status);
        displayRMerror(status);
        return status;
    }
    std::printf("\nEventLog cleared successfully\n\n");
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_NIXIReport)
{
    if (refuseRemote())
        return -1;
    long level = 0;
    const char* end = nullptr;
    // The level comes from argv[0]. Text that does not parse, a negative value, or one above
    // UINT32_MAX becomes 0, as does no argument at all.
    if (record->argc >= 1 && (!kestro::readInteger(record->argv[0], level, &end) || level < 0 || level > UINT32_MAX))
        level = 0;
    // The library's status is not checked; the handler returns 0 after any local call.
    MX_NixiReport(static_cast<uint32_t>(level), 0);
    return 0;
}

KESTRO_HANDLER(KESTRO_GetNixiProp)
{
    if (record->argc < 1) {
        std::printf("ERROR: Missing NIXI path!\n\n");
        std::printf("%s", HELP_GET_NIXI_PROP);
        return 4;
    }
    if (refuseRemote())
        return -1;
    // The buffer is zeroed and `size` carries its capacity in, for the library to fill.
    char value[MX_NIXI_VALUE_SIZE] = {};
    uint32_t size = sizeof value, nixiStatus = 0;
    MX_STATUS status = MX_GetNixiPropValFromPath(record->argv[0], value, &size, &nixiStatus);
    if (status == MX_OK)
        std::printf("%s\n", kestro::printableText(value).c_str());
    else if (status == MX_NIXI_NOT_FOUND)
        std::printf("ERROR: Property not found in NIXI.\n");
    else
        std::printf("ERROR: MX_GetNixiPropValFromPath returned error %d (NixiStatus=%d).\n", status, static_cast<int>(nixiStatus));
    return status;
}

KESTRO_HANDLER(KESTRO_SetNixiProp)
{
    if (record->argc < 2) {
        std::printf("ERROR: Missing NIXI path or value!\n\n");
        std::printf("%s", HELP_SET_NIXI_PROP);
        return 4;
    }
    if (refuseRemote())
        return -1;
    uint32_t nixiStatus = 0;
    // The length excludes the terminator. A value of MX_NIXI_VALUE_SIZE characters or more is
    // refused locally, without a library call, and reported through the generic error branch.
    size_t length = std::strlen(record->argv[1]);
    MX_STATUS status = length >= MX_NIXI_VALUE_SIZE
                           ? MX_ERR_INVALID_ARG
                           : MX_SetNixiPropValFromPath(record->argv[0], record->argv[1], static_cast<uint32_t>(length), &nixiStatus);
    if (status == MX_OK)
        std::printf("NIXI property value successfully set.\n");
    else if (status == MX_NIXI_NOT_FOUND)
        std::printf("ERROR: Property not found in NIXI.\n");
    else
        std::printf("ERROR: MX_SetNixiPropValFromPath returned %d (NixiStatus=%d).\n", status, static_cast<int>(nixiStatus));
    return status;
}

KESTRO_HANDLER(KESTRO_NixiAction)
{
    if (record->argc < 1) {
        std::printf("ERROR: Missing NIXI action path!\n\n");
        std::printf("%s", HELP_NIXI_ACTION);
        return 4;
    }
    // Everything after the path counts as a parameter of the action.
    if (static_cast<uint32_t>(record->argc - 1) > MX_NIXI_MAX_PARAMS) {
        std::printf("ERROR: Too many parameters for action!\n\n");
        std::printf("%s", HELP_NIXI_ACTION);
        return 4;
    }
    if (refuseRemote())
        return -1;
    std::printf("Performing NIXI action...");
    uint32_t nixiStatus = 0;
    // argv + 1 hands the parameters to the library in place, without copying them.
    MX_STATUS status = MX_DoNixiActionFromPath(record->argv[0], static_cast<uint32_t>(record->argc - 1),
                                               record->argv + 1, &nixiStatus);
    if (status == MX_OK) {
        std::printf("\nNIXI action successfully completed.\n");
    } else if (status == MX_NIXI_NOT_FOUND) {
        std::printf("\nERROR: Action not found in NIXI.\n");
    } else if (status == MX_ERR_INVALID_ARG) {
        std::printf("\nERROR: Action parameters are formatted incorrectly or missing.\n\nCommand syntax:\n");
        std::printf("%s", HELP_NIXI_ACTION);
    } else {
        std::printf("\nERROR: MX_DoNixiActionFromPath returned %d (NixiStatus=%d).\n", status, static_cast<int>(nixiStatus));
    }
    return status;
}

KESTRO_HANDLER(KESTRO_EraseAdapterConfig)
{
    MX_WWN address{};
    if (str2HBAName(&address, record->argv[0]) != 0) {
        printInvalidAddressFormat();
        return 5;
    }
    std::string type = kestro::toLower(record->argv[1]);
    // Matched case-insensitively. 0 marks a type that is none of all, port or function.
    uint32_t code = type == "all" ? MX_ERASE_ALL : type == "port" ? MX_ERASE_PORT : type == "function" ? MX_ERASE_FUNCTION : 0;
    if (code == 0) {
        std::printf("\nInvalid erase config. type!\n");
        return 4;
    }
    Port port(address);
    MX_STATUS status = port.open({nullptr});
    if (status == MX_OK)
        status = MX_EraseAdapterConfig(port.proxy(), port.address(), code);
    if (status == MX_OK) {
        std::printf("\nErase configuration complete.\n");
    } else if (status == MX_ERASE_REBOOT_REQUIRED) {
        std::printf("\nErase configuration complete. Reboot required for changes to take effect.\n");
    } else if (status == MX_ERASE_NOT_SUPPORTED) {
        std::printf("\nErase '%s' configuration not supported for the specified address.\n", kestro::printableText(record->argv[1]).c_str());
    } else {
        std::printf("\nERROR: Failed to erase configuration.");
        displayRMerror(status);
    }
    return status;
}

KESTRO_HANDLER(KESTRO_SetBootTargetSession)
{
    // argc 4 means address, target, TSIH, flag. argc 5 means address, target, ISID qualifier, IP,
    // flag.
    if (record->argc != 4 && record->argc != 5) {
        std::printf("%s", kCountError);
        std::printf("%s", HELP_ISCSI_SET_BOOT_TARGET_SESSION);
        return 1;
    }
    MX_WWN address{};
    if (str2HBAName(&address, record->argv[0]) != 0) {
        printInvalidAddressFormat();
        return 1;
    }
    const char* target = record->argv[1];
    if (isValidTargetName(target) != 0) {
        std::printf("\nInvalid iSCSI Target Name.\n\n");
        std::printf("Supported length is from %d to %d characters.\n", 11, 223);
        return 1;
    }
    MX_ISCSI_BOOT_SESSION session;
    std::memset(&session, 0, sizeof session);
    // After the memset, copying at most size - 1 characters keeps the target name terminated.
    std::strncpy(session.targetName, target, sizeof session.targetName - 1);
    // The whole text must be a number (end must reach the terminator) in 0 to 0xFFFF. Example:
    // "12a" and "70000" are refused.
    auto number = [](const char* text, uint32_t& value) {
        long v = 0;
        const char* end = nullptr;
        if (!kestro::readInteger(text, v, &end) || *end || v < 0 || v > 0xFFFF)
            return false;
        value = static_cast<uint32_t>(v);
        return true;
    };
    const char* flag;
    if (record->argc == 4) {
        session.byTsih = 1;
        // Both the format check and the numeric parse must accept the TSIH.
        if (isValidTSIH(record->argv[2]) != 0 || !number(record->argv[2], session.tsih)) {
            std::printf("\nInvalid value specified for TSIH: \"%s\"\n", kestro::printableText(record->argv[2]).c_str());
            return 1;
        }
        flag = record->argv[3];
    } else {
        if (isValidISID_Qual(record->argv[2]) != 0 || !number(record->argv[2], session.isidQualifier)) {
            std::printf("\nInvalid value specified for ISID Qualifier: \"%s\"\n", kestro::printableText(record->argv[2]).c_str());
            return 1;
        }
        const char* ip = record->argv[3];
        // IPv4 is tried first. Example: "::1" fails as IPv4 and is then accepted as IPv6.
        if (inet_pton(AF_INET, ip, session.targetIp) == 1) {
            session.ipVersion = 4;
        } else if (inet_pton(AF_INET6, ip, session.targetIp) == 1) {
            session.ipVersion = 6;
        } else {
            std::printf("\nInvalid value specified for target IP address: \"%s\"\n", kestro::printableText(ip).c_str());
            return 1;
        }
        flag = record->argv[4];
    }
    // The flag must be exactly "0" or "1". Example: "01" is refused.
    if (std::strcmp(flag, "0") != 0 && std::strcmp(flag, "1") != 0) {
        std::printf("\nInvalid value specified for iSCSIBoot Enable/Disable flag: \"%s\"\n", kestro::printableText(flag).c_str());
        return 1;
    }
    Port port(address);
    MX_STATUS status = port.open({nullptr});
    if (status == MX_OK)
        status = MX_iSCSI_SetBootSession(port.proxy(), port.address(), &session, flag[0] == '1' ? 1u : 0u);
    if (status == MX_OK) {
        std::printf("\nSet Boot Target Session complete.\n");
    } else {
        std::printf("\nSet Boot Target Session failed.\n");
        displayRMerror(status);
    }
    return status;
}

KESTRO_HANDLER(KESTRO_SetDebugTraceLevels)
{
    // Any remote address is refused here, even one whose proxy would be all zeros, which
    // refuseRemote accepts as local.
    if (gpRemoteIpAddr) {
        std::printf("\nERROR: This request is supported for local HBA's only.\n");
        return 2;
    }
    uint32_t component = 0, level = 0;
    // Both values are decimal. The component must be one of the two trace targets, and the level
    // must not exceed MX_TRACE_LEVEL_MAX.
    if (!parseU32(record->argv[0], NumberBase::Decimal, component) ||
        (component != MX_TRACE_NIXI && component != MX_TRACE_PROVIDER) ||
        !parseU32(record->argv[1], NumberBase::Decimal, level) || level > MX_TRACE_LEVEL_MAX) {
        std::printf("%s", kBadValue);
        std::printf("%s", HELP_SET_DEBUG_TRACES);
        return 1;
    }
    MX_WWN proxy{};
    // An all-zero proxy is passed, because the command only runs locally.
    MX_STATUS status = MX_SetDebugTraces(proxy, component, level);
    if (status == MX_OK) {
        std::printf("\nSet debug Traces successfully.\n");
    } else {
        std::printf("\nSet debug traces failed.\n");
        displayRMerror(status);
    }
    return status;
}
