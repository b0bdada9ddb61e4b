// The host as a whole: version (revision), serverattributes, allnodeinfo, exportsaninfo.
#include "cli/globals.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "mgmt/call.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <string>

using namespace kestro;

namespace {

// Print order and labels of serverattributes.
const AttrRow ServerAttribRows[] = {
    {MX_SERVERATTR_HOST_NAME, "Host Name                   "},
    {MX_SERVERATTR_FW_RESOURCE_PATH, "FW Resource Path            "},
    {MX_SERVERATTR_DR_RESOURCE_PATH, "DR Resource Path            "},
    {MX_SERVERATTR_SERVER_VERSION, "Corvane Mgr. Server Ver.    "},
    {MX_SERVERATTR_HOST_OS_VERSION, "Host OS Version             "},
    {0, nullptr},
};

// A version text of the block, never read past its field.
template <size_t N>
std::string field(const char (&text)[N])
{
    // strnlen stops at N, so a version field that fills its array with no terminating NUL is cut
    // at the array's end rather than read past; only then is the text made printable.
    return printableText(std::string_view(text, strnlen(text, N)));
}

// Prints exactly 8 bytes from w as uppercase hex pairs joined by colons, after the label padded to
// 15 columns. For example, bytes 20 00 00 11 22 33 44 55 print as "20:00:00:11:22:33:44:55"; w
// must point at 8 readable bytes.
void printWwn(const char* label, const uint8_t* w)
{
    std::printf("%-15s: ", label);
    for (int i = 0; i < 7; ++i)
        std::printf("%02X:", w[i]);
    std::printf("%02X\n", w[7]);
}

const char* nodeType(const MX_BINDING_ENTRY& e)
{
    // The order of the tests is the priority: a bound node always reports its bind type, even if
    // other status bits are set. Masking bindType with 3 keeps the index in 0..3, e.g. bindType 5
    // gives 1, "WWNN". Each text carries its own newline because the caller prints it with a bare
    // %s.
    static const char* const bound[] = {"D_ID\n", "WWNN\n", "WWPN\n", "UNKNOWN\n"};
    if (e.status & MX_NODE_BOUND)
        return bound[e.bindType & 3u];
    if (e.status & MX_NODE_UNMAPPED)
        return "UN-MAPPED\n";
    if (e.status & MX_NODE_LINK_DOWN)
        return "LINKDOWN\n";
    if (e.status & MX_NODE_READY)
        return "READY\n";
    if (e.status & MX_NODE_EXISTS)
        return "EXIST\n";
    return "UNKNOWN\n";
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetAllVersions)
{
    if (!record)
        return 4;
    if (gpRemoteIpAddr && std::strcmp(gpRemoteIpAddr, "127.0.0.1") != 0) {
        std::printf("\nERROR: This request is supported for local HBA's only.\n");
        return 2;
    }
    Port port(MX_WWN{});
    MX_STATUS status = port.open(Failure{"\nERROR: MX_GetAllVersions call failed (%d)\n", false});
    if (status != MX_OK)
        return status;
    // The nothrow form yields null instead of throwing, so an allocation failure becomes status 1.
    // The () value-initialises the block before the library fills it.
    std::unique_ptr<MX_VERSIONS> versions(new (std::nothrow) MX_VERSIONS());
    if (!versions) {
        std::printf("\nERROR: KESTRO_GetAllVersions: Unable to allocate buffer\n");
        return 1;
    }
    status = MX_GetAllVersions(port.proxy(), versions.get());
    if (status != MX_OK) {
        // The block was not filled: nothing of it is shown.
        std::printf("\nERROR: MX_GetAllVersions call failed (%d)\n", status);
        return status;
    }
    std::string commandLine = field(versions->commandLine);
    // 40 bytes hold both suffixes at once: 18 + 17 characters plus the NUL make 36.
    char suffix[40] = "";
    // Mode suffixes are appended only when the command-line version is known.
    if (commandLine != MX_VERSION_NOT_AVAILABLE) {
        if (gConfiguredLocalOnly)
            std::strcat(suffix, " (Local-only mode)");
        if (gConfiguredReadOnly)
            std::strcat(suffix, " (Read-only mode)");
    }
    std::printf("\nCorvane Manager Library Versions:\n\n");
    std::printf("%-30s: %s%s\n", "Command Line Interface", commandLine.c_str(), suffix);
    std::printf("%-30s: %s\n", "MXAPI", field(versions->library).c_str());
    std::printf("%-30s: %s\n", "Discovery", field(versions->discovery).c_str());
    std::printf("%-30s: %s\n", "ZQV Library", field(versions->adapterAccess).c_str());
    std::printf("%-30s: %s\n", "NIXI Library", field(versions->propertyTree).c_str());
    return status;
}

KESTRO_HANDLER(KESTRO_GetServerAttributes)
{
    if (!record)
        return 4;
    AttrBlock block(kServerAttributes);
    if (!block) {
        std::printf("\nERROR: KESTRO_GetServerAttributes: Unable to allocate buffer\n");
        return 1;
    }
    Port port(record->address);
    // Any nonzero status from the read ends the handler with that status.
    if (MX_STATUS status = port.read(block, {"\nERROR: MX_GetServerAttributes call failed (%d)\n"}))
        return status;
    std::printf("\n");
    // The walk stops at the {0, nullptr} row. A failed attribute prints its error and the loop
    // moves to the next row, so the handler still returns 0.
    for (const AttrRow* row = ServerAttribRows; row->id; ++row) {
        AttrValue v = block.get(row->id);
        if (v.failed()) {
            std::printf("\nERROR: MX_GetServerAttributes: MX_GetAttributeValue call failed for Attribute ID %x (%d)\n",
                        row->id, v.status);
            displayRMerror(v.status);
            continue;
        }
        // The labels are already padded to 28 characters, so the 16-column width adds no padding.
        std::printf("%-16s: ", row->label);
        std::printf("%s\n", v.text().c_str());
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_GetAllNodeInfo)
{
    if (!record)
        return 4;
    Port port(record->address);
    MX_STATUS status = port.open(Failure{"\nERROR: KESTRO_GetAllNodeInfo: MX_GetAllNodeInfo call failed (%d)\n"});
    if (status != MX_OK)
        return status;
    GrowingList<MX_BINDING_ENTRY> list(MX_BINDING_LIST_HEADER);
    ListRead read = readGrowingList(list, 1, [&](GrowingList<MX_BINDING_ENTRY>& l) {
        return MX_GetAllNodeInfo(port.proxy(), port.address(), l.buffer());
    });
    // An allocation failure returns 1, apart from a call failure, which returns the library status
    // through reportFailure.
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_GetAllNodeInfo: Unable to allocate buffer\n");
        return 1;
    }
    if (!read.ok())
        return reportFailure({"\nERROR: KESTRO_GetAllNodeInfo: MX_GetAllNodeInfo call failed (%d)\n"}, read.status);
    for (uint32_t i = 0; i < list.count(); ++i) {
        const MX_BINDING_ENTRY& e = list[i];
        std::printf("\n\n");
        std::printf("%-15s: %s", "Node Type", nodeType(e));
        // With no width given, the 0 flag pads nothing; the FC ID prints as bare uppercase hex.
        std::printf("%-15s: %0X\n", "FCP ID", e.fcId);
        std::printf("%-15s: %d\n", "SCSI Bus Number", static_cast<int>(e.scsiBus));
        std::printf("%-15s: %d\n", "SCSI Target Num", static_cast<int>(e.scsiTarget));
        printWwn("Node WWN", e.nodeWWN);
        printWwn("Port WWN", e.portWWN);
        std::printf("%-15s: %s\n", "OS Device Name",
                    printableText(std::string_view(e.osDeviceName, strnlen(e.osDeviceName, sizeof e.osDeviceName))).c_str());
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_GenerateSANReport)
{
    if (!record)
        return 4;
    uint32_t format = MX_SAN_REPORT_XML;
    // With a remote address set, the usage text is always shown and no report is made.
    bool usage = gpRemoteIpAddr != nullptr;
    if (!usage && record->argc >= 1) {
        const char* given = record->argv[0];
        // Only the first three characters are compared, ignoring case, so "CSV" or "csvfile"
        // select CSV. No argument keeps XML, and any other argument shows usage and returns 4.
        if (std::strlen(given) >= 3 && strncasecmp(given, "csv", 3) == 0)
            format = MX_SAN_REPORT_CSV;
        else if (std::strlen(given) >= 3 && strncasecmp(given, "xml", 3) == 0)
            format = MX_SAN_REPORT_XML;
        else
            usage = true;
    }
    if (usage) {
        std::printf("%s\n", HELP_EXPORT_SAN_INFO);
        return 4;
    }
    // Flushes this program's buffered output before the report is generated; the call's status
    // becomes the handler's result.
    std::fflush(stdout);
    return MX_GenerateSANReport(0, format);
}
