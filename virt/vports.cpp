// Virtual port commands: createvport, deletevport, listvports and vporttargets.
#include "cli/addressing.h"
#include "cli/globals.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "hosts/hosts.h"
#include "mgmt/call.h"
#include "virt/virt.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

using namespace kestro;

// Reads the server attribute block through the port. It returns 0 when the block cannot be made or
// filled, and otherwise returns the first byte of the VM-support attribute.
uint8_t IsVMSupported(const MX_WWN& address)
{
    Port port(address);
    AttrBlock server(kServerAttributes);
    if (!server || port.fill(server) != MX_OK)
        return 0;
    int first = server.get(MX_SERVERATTR_VM_SUPPORT).firstByte();
    // A negative firstByte means the attribute holds no value, which is reported as 0.
    return first < 0 ? 0 : static_cast<uint8_t>(first);
}

namespace {

// Copies exactly eight raw bytes from a list entry into an MX_WWN, so entry fields can be printed
// or passed back to library calls as names.
MX_WWN nameOf(const uint8_t* bytes)
{
    MX_WWN name;
    std::memcpy(name.wwn, bytes, 8);
    return name;
}

void printName(const uint8_t* bytes)
{
    MX_WWN name = nameOf(bytes);
    printWWN(&name);
}

// Printed after MX_ValidateWwn refuses a virtual name, listing the leading patterns that are
// accepted.
void printNameRules()
{
    static const char* const kRules[] = {
        "         A valid name must be in one of the following formats:\n",
        "             10:00:xx:xx:xx:xx:xx:xx\n",
        "             2x:xx:xx:xx:xx:xx:xx:xx\n",
        "             3x:xx:xx:xx:xx:xx:xx:xx\n",
        "             5x:xx:xx:xx:xx:xx:xx:xx\n",
        "             Cx:xx:xx:xx:xx:xx:xx:xx\n",
        "             Dx:xx:xx:xx:xx:xx:xx:xx\n",
        "             Ex:xx:xx:xx:xx:xx:xx:xx\n",
        "             Fx:xx:xx:xx:xx:xx:xx:xx\n",
        "         where x is any hexadecimal character.\n",
    };
    for (const char* line : kRules)
        std::printf("%s", line);
}

// The physical WWPN of a vport command: 5 when it cannot be parsed.
bool readPhysical(InvocationRecord* record, MX_WWN& physical)
{
    // Always parses argv[0]. Handlers call it only after checking that argc is at least 1.
    if (str2HBAName(&physical, record->argv[0]) != 0) {
        printInvalidAddressFormat();
        return false;
    }
    return true;
}

// Exit status for an unparseable physical WWPN, shared by all four vport commands.
constexpr int kBadPhysical = 5;
// Room for vports: delete looks for one among 32 first, listings read 256 first.
constexpr uint32_t kDeleteListRoom = 32;
// Starting room for the single-port and all-ports listings.
constexpr uint32_t kListRoom = 256;
// Starting room for the target list in KESTRO_VportTargets.
constexpr uint32_t kTargetListRoom = 256;
constexpr uint32_t kDriverTypeAsyncNotice = 6;  // the driver that tells of background creations
constexpr MX_STATUS kListStatusShown = 9;  // a list status deletevport reports with the library's text

using VportList = GrowingList<MX_VPORT_ENTRY>;

// Opens the port, then reads its vports with MX_VPList. If open fails, its status is returned in
// the ListRead and no read is tried.
ListRead readVports(Port& port, VportList& list, uint32_t room)
{
    ListRead read;
    read.status = port.open();
    if (read.ok())
        read = readGrowingList(list, room, [&](VportList& l) {
            return MX_VPList(port.proxy(), port.address(), l.buffer());
        });
    return read;
}

// Whether the host reports VMs, asked once per command.
struct VmColumn {
    // The name IsVMSupported is asked with. It must outlive the VmColumn.
    const MX_WWN* address;
    // -1 means not asked yet; afterwards it holds 1 or 0.
    int known = -1;
    bool shown()
    {
        // Only the first call queries the server. Later calls reuse the answer, so a listing
        // across many ports asks once.
        if (known < 0)
            known = virt::reportsVMs(IsVMSupported(*address)) ? 1 : 0;
        return known == 1;
    }
};

// The listing of one physical port's vports, read already.
void printPortVports(Port& port, const MX_WWN& physical, const VportList& list, bool allPorts, VmColumn& vms)
{
    uint32_t count = list.count();
    // Singular or plural is chosen from the count, for example "1 Virtual Port Found" and "3
    // Virtual Ports Found".
    std::printf("\n%d Virtual Port%s Found on Physical Port ", static_cast<int>(count), count == 1 ? "" : "s");
    printWWN(&physical);
    std::printf("\n");
    // With no vports only the summary line is printed, and the VM question is never asked.
    if (count == 0)
        return;
    bool vmNames = vms.shown();
    if (vmNames) {
        // The all-ports layout puts three spaces after the WWPN column heading and its dashes, and
        // the single-port layout puts two. The rows use two spaces in both.
        std::printf(allPorts ? "Index   PortFcId    WWPN                      WWNN                     VM Name\n"
                             : "Index   PortFcId    WWPN                     WWNN                     VM Name\n");
        std::printf(allPorts ? "------  ----------  -----------------------   -----------------------  --------\n"
                             : "------  ----------  -----------------------  -----------------------  --------\n");
    } else {
        std::printf(allPorts ? "Index   PortFcId    WWPN                      WWNN\n"
                             : "Index   PortFcId    WWPN                     WWNN\n");
        std::printf(allPorts ? "------  ----------  -----------------------   -----------------------\n"
                             : "------  ----------  -----------------------  -----------------------\n");
    }
    for (uint32_t i = 0; i < count; ++i) {
        const MX_VPORT_ENTRY& e = list[i];
        // Index is left-aligned in 6 columns; the FC id is hex, left-aligned in 8 columns after
        // "0x".
        std::printf("%-6d  ", static_cast<int>(i));
        std::printf("0x%-8X  ", e.fcId);
        printName(e.wwpn);
        std::printf("  ");
        printName(e.wwnn);
        if (vmNames) {
            std::printf("  ");
            char vm[MX_VM_ID_SIZE] = {};
            // Each vport's VM is looked up by its WWPN. A failed lookup leaves the cell blank with
            // no error.
            if (MX_GetVMFromVPort(port.proxy(), port.address(), nameOf(e.wwpn), vm) == MX_OK)
                std::printf("%s", hosts::fixedFieldText(vm, sizeof vm).c_str());
        }
        std::printf("\n");
    }
    std::printf("\n");
}

// One port of the all-ports listings: a port whose list cannot be read is not shown.
void listPortVports(const MX_WWN& physical, VmColumn& vms)
{
    Port port(physical);
    VportList list(MX_VPORT_LIST_HEADER);
    // true selects the all-ports header layout. A failed read skips the port without a message.
    if (readVports(port, list, kListRoom).ok())
        printPortVports(port, physical, list, true, vms);
}

// Returns 8 only on the second-attempt allocation failure below. Open and read errors are printed
// but still return 0.
int listAllRemote(VmColumn& vms)
{
    // Built from a default-constructed name only to open a connection; its proxy is then used to
    // list remote nodes.
    Port host{MX_WWN{}};
    if (MX_STATUS status = host.open(); status != MX_OK) {
        std::printf("Error %d getting remote adapter addresses\n", status);
        displayRMerror(status);
        return 0;
    }
    NodeList nodes;
    ListRead read = readNodeList(host.proxy(), nodes);
    // An allocation failure ends the command only when it happened on the second attempt. Any
    // other failed read falls through to the status message.
    if (read.allocFailed && read.secondAttempt) {
        std::printf("Out of memory.  Unable to alloacate memory for command (2)\n");
        return 8;
    }
    if (!read.ok()) {
        std::printf("Error %d getting remote adapter addresses\n", read.status);
        displayRMerror(read.status);
        return 0;
    }
    for (uint32_t i = 0; i < nodes.count(); ++i) {
        Port port(host.proxy(), nodes[i]);
        // A node whose HBA attributes cannot be read through the host's proxy is skipped silently.
        // listPortVports then opens its own Port from the node name.
        AttrBlock hba(kHbaAttributes);
        if (!hba || port.fill(hba) != MX_OK)
            continue;
        listPortVports(nodes[i], vms);
    }
    return 0;
}

void listAllLocal(VmColumn& vms)
{
    GrowingList<uint32_t> instances;
    // The list's count word and record area are passed to the library, starting with room for one
    // instance. A failed read prints nothing.
    ListRead read = readGrowingList(instances, 1, [](GrowingList<uint32_t>& l) {
        return MX_GetAllLocalHBAInstances(l.countWord(), l.records());
    });
    if (!read.ok())
        return;
    // Port WWNs already listed. A port reached through more than one instance is shown only once.
    std::unordered_set<uint64_t> listed;
    for (uint32_t i = 0; i < instances.count(); ++i) {
        uint32_t instance = instances[i];
        MX_WWN handle{};
        // The instance number goes big-endian into bytes 4 to 7 of an otherwise zero handle. For
        // example, instance 0x0102 gives wwn[6] = 0x01 and wwn[7] = 0x02.
        handle.wwn[4] = static_cast<uint8_t>(instance >> 24);
        handle.wwn[5] = static_cast<uint8_t>(instance >> 16);
        handle.wwn[6] = static_cast<uint8_t>(instance >> 8);
        handle.wwn[7] = static_cast<uint8_t>(instance);
        MX_AIB record;
        std::memset(&record, 0, sizeof record);
        MX_STATUS status = MX_GetLocalHBAInfoV4(handle, &record);
        // Hidden instances are skipped silently. Other failures are printed, and the loop goes on
        // to the next instance.
        if (status == MX_ERR_INSTANCE_HIDDEN)
            continue;
        if (status != MX_OK) {
            std::printf("\nERROR: MX_GetLocalHBAInfo failed. status = %d\n", status);
            displayRMerror(status);
            continue;
        }
        uint64_t key;
        // The eight WWPN bytes are used as a set key. Byte order does not matter because every key
        // is built the same way.
        std::memcpy(&key, record.portWWN, 8);
        if (!listed.insert(key).second)
            continue;
        listPortVports(nameOf(record.portWWN), vms);
    }
}

}  // namespace

// Arguments are the physical WWPN, then either "auto" and an optional name, or a virtual WWPN, a
// virtual WWNN and an optional name.
KESTRO_HANDLER(KESTRO_CreateVport)
{
    if (!record || record->argc < 1)
        return 4;
    char** argv = record->argv;
    if (record->argc < 2) {
        std::printf("\nERROR: Must supply World Wide Port Name AND 'auto' OR Virtual WWPN and Virtual WWNN\n");
        return 1;
    }
    MX_WWN physical;
    if (!readPhysical(record, physical))
        return kBadPhysical;
    // The attributes live in this reply buffer. The fields read after the create call (name, FC
    // id, names and fabric flags) are all read from it.
    ReplyBuffer buffer = allocReplyBuffer(sizeof(MX_VPORT_ATTRIBUTES));
    if (!buffer) {
        std::printf("\nERROR: Unable to allocate memory for virtual port attributes buffer.\n");
        // The library's no-memory status is returned as the exit code, not 1.
        return MX_ERR_NO_MEMORY;
    }
    MX_VPORT_ATTRIBUTES& vport = *reinterpret_cast<MX_VPORT_ATTRIBUTES*>(buffer.get());

    // Only exactly "auto" or "AUTO" choose generation. Any other spelling is parsed as a virtual
    // WWPN.
    bool automatic = std::strcmp(argv[1], "auto") == 0 || std::strcmp(argv[1], "AUTO") == 0;
    const char* name = nullptr;
    if (automatic) {
        // In auto mode the third argument is the name; any arguments after it are ignored.
        name = record->argc > 2 ? argv[2] : nullptr;
    } else {
        if (record->argc < 3) {
            std::printf("\nERROR: Must supply Virtual WWNN\n");
            return 1;
        }
        MX_WWN wwpn, wwnn;
        if (str2HBAName(&wwpn, argv[1]) != 0) {
            std::printf("\nERROR: Invalid Virtual World Wide Port Name\n");
            printValidAddressFormats();
            return 1;
        }
        // A validation failure returns the library's status rather than 1, after printing the
        // accepted patterns.
        if (MX_STATUS status = MX_ValidateWwn(wwpn); status != MX_OK) {
            std::printf("\nERROR: Invalid Virtual World Wide Port Name\n");
            printNameRules();
            return status;
        }
        // Names are compared byte for byte, so the same WWPN is refused whatever its written form.
        if (std::memcmp(wwpn.wwn, physical.wwn, 8) == 0) {
            std::printf("\nERROR: Virtual WWPN cannot be the same as Physical WWPN\n");
            return 1;
        }
        if (str2HBAName(&wwnn, argv[2]) != 0) {
            std::printf("\nERROR: Invalid World Wide Node Name\n");
            printValidAddressFormats();
            return 1;
        }
        if (MX_STATUS status = MX_ValidateWwn(wwnn); status != MX_OK) {
            std::printf("\nERROR: Invalid Virtual World Wide Node Name\n");
            printNameRules();
            return status;
        }
        std::memcpy(vport.wwpn, wwpn.wwn, 8);
        std::memcpy(vport.wwnn, wwnn.wwn, 8);
        name = record->argc > 3 ? argv[3] : nullptr;
    }
    // The name goes in a field of 100 bytes: a longer one is refused, never cut.
    if (name && std::strlen(name) > MX_VPORT_NAME_MAX) {
        std::printf("\nERROR: Virtual port name must be at most %u characters\n\n", MX_VPORT_NAME_MAX);
        std::fputs(HELP_CREATE_VPORT, stdout);
        return 1;
    }
    // One byte longer than the limit, so a name of exactly MX_VPORT_NAME_MAX characters still ends
    // in zero. No name leaves vname empty.
    char vname[MX_VPORT_NAME_MAX + 1] = {};
    if (name)
        std::memcpy(vname, name, std::strlen(name));

    std::printf("\nCreate VPort for HBA port %s\n\n", argv[0]);
    // The port comes from record->address. The parsed physical name is used only for the
    // comparison above and for printing.
    Port port(record->address);
    uint32_t driverType = 0;
    // The driver type is read before creation because the in-progress message depends on it. A
    // failure here stops before anything is created.
    if (MX_STATUS status = port.driverType(driverType); status != MX_OK) {
        displayRMerror(status);
        std::printf("VPort not created!");
        return status;
    }
    vport.version = MX_VPORT_RECORD_VERSION;
    MX_STATUS status = automatic ? MX_VPAutoGenCreate(port.proxy(), port.address(), &vport, vname)
                                 : MX_VPCreate(port.proxy(), port.address(), &vport, vname);
    if (status != MX_OK) {
        // In auto mode, the name ***RESET*** (upper or lower case) turns any failed create into
        // success with "Autogen reset complete".
        if (automatic && name && (std::strcmp(name, "***RESET***") == 0 || std::strcmp(name, "***reset***") == 0)) {
            std::printf("\nAutogen reset complete!\n");
            return 0;
        }
        if (status == MX_ERR_VPORT_NOT_SUPPORTED) {
            std::printf("\nERROR: Virtual port creation not supported on this HBA or host!");
        } else if (status == MX_ERR_VPORT_CREATING || status == MX_ERR_VPORT_CREATING_2) {
            // Only driver type 6 prints the background-creation notice. Other drivers print
            // nothing but still return the creating status.
            if (driverType == kDriverTypeAsyncNotice) {
                std::printf("\nYour virtual port creation request is being processed.\n");
                std::printf("Depending on the makeup of your SAN, virtual port creation\n");
                std::printf("can potentially require several minutes to complete.  You can\n");
                std::printf("monitor the status of the creation request by executing the\n");
                std::printf("ListVports command.  The new Vport will appear in the Vport\n");
                std::printf("list once the create operation has completed.\n");
            }
        } else if (status == MX_ERR_VPORT_FABRIC) {
            std::printf("\nERROR: Virtual port cannot be created.  ");
            // The fabric flags are read from the reply buffer that the failed create call was
            // given.
            bool npivSwitch = (vport.fabricFlags & MX_VPFABRIC_NPIV_SWITCH) != 0;
            bool refused = (vport.fabricFlags & MX_VPFABRIC_LOGIN_REFUSED) != 0;
            if (!npivSwitch)
                std::printf("Port is not connected to an NPIV-capable switch!");
            else if (refused)
                std::printf("Unable to attach to the fabric!");
            else
                std::printf("Fabric is out of resources for additional Vports!");
            // The vport the library made is removed again, unless the switch takes NPIV
            // and refused the login.
            if (!(npivSwitch && refused)) {
                // Deleted by the WWPN held in the reply buffer. A failed delete is reported but
                // does not change the returned status.
                MX_STATUS removed = MX_VPDelete(port.proxy(), port.address(), nameOf(vport.wwpn));
                if (removed != MX_OK) {
                    displayRMerror(removed);
                    std::printf("Unable to delete temporary Vport\n");
                }
            }
        } else {
            displayRMerror(status);
            std::printf("VPort not created!");
        }
        // Every failed create, including the in-progress cases, returns the library status as the
        // exit code.
        return status;
    }

    std::printf("VPort created successfully!\n\n");
    std::printf("Physical WWPN: ");
    printWWN(&physical);
    std::printf("\n\nVPort Information\n");
    std::printf("-----------------\n");
    std::string reported = hosts::fixedFieldText(vport.name, sizeof vport.name);
    // An empty reported name prints as "n/a".
    std::printf("Name:\t\t%s\n", reported.empty() ? "n/a" : reported.c_str());
    std::printf("PortFcId:\t0x%X\n", vport.fcId);
    std::printf("WWPN:\t\t");
    printName(vport.wwpn);
    std::printf("\n");
    std::printf("WWNN:\t\t");
    printName(vport.wwnn);
    std::printf("\n");
    uint32_t word = 0, state = 0;
    // The activation note is printed only when the ready-status call succeeds and its state has
    // the reset-needed bit. If the call fails, nothing is printed.
    if (MX_VPReadyStatus(port.proxy(), port.address(), &word, &state) == MX_OK && (state & MX_VPREADY_RESET_NEEDED)) {
        std::printf("\nNOTE:  The virtual port has been created, but not yet activated.  In\n");
        std::printf("order to activate the vport, you must reset the physical port.  This\n");
        std::printf("may take up to 5 minutes to complete.\n");
    }
    return 0;
}

// The virtual WWPN must appear in the port's vport list before MX_VPDelete is tried. Every refusal
// or failure returns 1 except kBadPhysical and kListStatusShown.
KESTRO_HANDLER(KESTRO_DeleteVport)
{
    if (!record || record->argc < 1)
        return 4;
    char** argv = record->argv;
    if (record->argc < 2) {
        std::printf("\nERROR: Must supply physical World Wide Port Name and Virtual WWPN\n");
        return 1;
    }
    MX_WWN physical, virtualPort;
    if (!readPhysical(record, physical))
        return kBadPhysical;
    if (str2HBAName(&virtualPort, argv[1]) != 0) {
        std::printf("kesTRO_DeleteVPort: Invalid Virtual World Wide Port Name\n");
        printValidAddressFormats();
        return 1;
    }
    Port port(record->address);
    VportList list(MX_VPORT_LIST_HEADER);
    // The lookup list starts with room for kDeleteListRoom entries.
    ListRead read = readVports(port, list, kDeleteListRoom);
    if (read.status == kListStatusShown) {
        displayRMerror(read.status);
        return kListStatusShown;
    }
    if (!read.ok()) {
        std::printf("\nError: Unable to obtain VPort list for HBA %s.\n\n", argv[0]);
        return 1;
    }
    // A port with no vports is refused before searching, with its own message.
    if (list.count() == 0) {
        std::printf("\nNo VPorts currently exist for HBA %s.\n\nNo VPort deleted.\n\n", argv[0]);
        return 1;
    }
    bool exists = false;
    // The search stops at the first entry whose WWPN matches all eight bytes.
    for (uint32_t i = 0; i < list.count() && !exists; ++i)
        exists = std::memcmp(list[i].wwpn, virtualPort.wwn, 8) == 0;
    if (!exists) {
        std::printf("\nVPort requested for deletion does not currently exist for HBA %s\n\nNo VPort deleted.\n\n",
                    argv[0]);
        return 1;
    }
    std::printf("\nDelete VPort for HBA port %s\n\n", argv[0]);
    MX_STATUS status = MX_VPDelete(port.proxy(), port.address(), virtualPort);
    if (status == MX_OK) {
        std::printf("VPort ");
        printWWN(&virtualPort);
        std::printf(" on Physical Port ");
        printWWN(&physical);
        std::printf(" deleted successfully!\n");
        return 0;
    }
    if (status == MX_ERR_VPORT_NOT_SUPPORTED)
        std::printf("\nKESTRO does not support deletion of virtual ports on this host.\n");
    else
        displayRMerror(status);
    std::printf("VPort not deleted!");
    // After a generic error, the server's OS version text is checked. If it contains both "SunOS"
    // and "5.11", a hint about mounted LUNs is added; an unreadable attribute block adds nothing.
    if (status == MX_ERR_GENERIC) {
        AttrBlock server(kServerAttributes);
        if (server && port.fill(server) == MX_OK) {
            std::string os = server.get(MX_SERVERATTR_HOST_OS_VERSION).text();
            if (os.find("SunOS") != std::string::npos && os.find("5.11") != std::string::npos)
                std::printf("\nVerify that no mounted LUNs are connected through the virtual port being deleted.\n");
        }
    }
    return 1;
}

KESTRO_HANDLER(KESTRO_ListVports)
{
    if (!record)
        return 4;
    // With no arguments every port is listed: remote nodes when gpRemoteIpAddr is set, otherwise
    // local instances. The local path always returns 0.
    if (record->argc < 1) {
        std::printf("\nList VPorts for all HBA ports\n");
        MX_WWN none{};
        // One VmColumn is shared by every port in the listing, so the VM-support question is asked
        // at most once.
        VmColumn vms{&none};
        if (gpRemoteIpAddr)
            return listAllRemote(vms);
        listAllLocal(vms);
        return 0;
    }
    MX_WWN physical;
    if (!readPhysical(record, physical))
        return kBadPhysical;
    Port port(record->address);
    VportList list(MX_VPORT_LIST_HEADER);
    ListRead read = readVports(port, list, kListRoom);
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_ListVPorts: Unable to allocate buffer\n");
        return 1;
    }
    // A listing failure returns 1, with a dedicated message when vports are not supported on the
    // host.
    if (!read.ok()) {
        if (read.status == MX_ERR_VPORT_NOT_SUPPORTED) {
            std::printf("\nKESTRO does not support listing virtual ports on this host.\n");
        } else {
            displayRMerror(read.status);
            std::printf("Unable to list virtual ports!\n");
        }
        return 1;
    }
    // For one port, the VM question is asked with that port's physical name.
    VmColumn vms{&physical};
    printPortVports(port, physical, list, false, vms);
    return 0;
}

KESTRO_HANDLER(KESTRO_VportTargets)
{
    if (!record || record->argc < 1)
        return 4;
    char** argv = record->argv;
    if (record->argc < 2) {
        std::printf("\nERROR: Must supply physical World Wide Port Name and Virtual WWPN\n");
        return 1;
    }
    MX_WWN physical, virtualPort;
    if (!readPhysical(record, physical))
        return kBadPhysical;
    if (str2HBAName(&virtualPort, argv[1]) != 0) {
        std::printf("KESTRO_VportTargets: Invalid Virtual WWPN\n");
        printValidAddressFormats();
        return 1;
    }
    std::printf("\nVPort Targets for HBA port %s\n\n", argv[0]);
    Port port(record->address);
    GrowingList<MX_FCP_TARGET_ENTRY> list(MX_TARGET_LIST_HEADER);
    ListRead read;
    read.status = port.open();
    if (read.ok())
        read = readGrowingList(list, kTargetListRoom, [&](GrowingList<MX_FCP_TARGET_ENTRY>& l) {
            return MX_VPListTargets(port.proxy(), port.address(), virtualPort, l.buffer());
        });
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_VportTargets: Unable to allocate buffer\n");
        return 1;
    }
    if (!read.ok()) {
        if (read.status == MX_ERR_VPORT_NOT_SUPPORTED) {
            std::printf("\nKESTRO does not support listing virtual port targets on this host.\n");
        } else {
            displayRMerror(read.status);
            std::printf("Unable to list virtual port's targets!\n");
        }
        return 1;
    }
    uint32_t count = list.count();
    // The count line is printed even when there are no targets, followed by "No Targets".
    std::printf("%d Target%s Found on Virtual Port ", static_cast<int>(count), count == 1 ? "" : "s");
    printWWN(&virtualPort);
    std::printf("\n\n");
    if (count == 0) {
        std::printf("No Targets\n\n");
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const MX_FCP_TARGET_ENTRY& e = list[i];
        // Entries are numbered from 00 with two digits.
        std::printf("Entry %02d\n", static_cast<int>(i));
        std::printf("--------\n");
        std::printf("SCSI Bus Number:\t%d\n", static_cast<int>(e.scsiBus));
        std::printf("SCSI Target Number:\t%d\n", static_cast<int>(e.scsiTarget));
        std::printf("SCSI Lun Number:\t%d\n", static_cast<int>(e.scsiOsLun));
        std::printf("Fcp Id:\t\t\t%X\n", e.fcId);
        std::printf("PortWWN:\t\t");
        printName(e.portWWN);
        std::printf("\n");
        std::printf("NodeWWN:\t\t");
        printName(e.nodeWWN);
        std::printf("\n");
        std::printf("FCP Lun Number:\t\t");
        // Every byte of the FCP LUN array is printed as two hex digits followed by a space.
        for (uint8_t b : e.fcpLun)
            std::printf("%02X ", b);
        std::printf("\n\n");
    }
    return 0;
}
