// Virtual machine commands: listvms (withdrawn), isvmsupported, getvmhostinfo,
// listvminformation, getvminfo, getvmfromvp and getvpfromvm.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "hosts/hosts.h"
#include "mgmt/call.h"
#include "virt/virt.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kestro;

namespace {

// Status a handler returns when its argument count is wrong; invalidFormat returns it, and
// KESTRO_IsVMSupported returns it directly after printing the count it got.
constexpr int kWrongCount = 5;

// Prints the generic refusal and hands back kWrongCount, so a handler can end with "return
// invalidFormat();".
int invalidFormat()
{
    std::printf("\nINVALID FORMAT.  Try again.\n");
    return kWrongCount;
}

// A WWPN argument; prints the refusal when it cannot be parsed.
bool readName(const char* text, MX_WWN& name)
{
    // Any nonzero result from str2HBAName is a parse failure; the refusal is printed here, so
    // callers only return 1.
    if (str2HBAName(&name, text) != 0) {
        printInvalidAddressFormat();
        return false;
    }
    return true;
}

// A VM id: at most 255 characters, refused with the command's usage when longer.
bool readVmId(const char* text, const char* usage, char (&id)[MX_VM_ID_SIZE])
{
    size_t length = std::strlen(text);
    // The length must leave room for a terminating zero: a text of MX_VM_ID_SIZE - 1 characters is
    // accepted and fills every byte but the last, while one more character is refused with the
    // usage text passed in.
    if (length >= MX_VM_ID_SIZE) {
        std::printf("\nERROR: VM id must be at most %u characters\n\n", MX_VM_ID_SIZE - 1);
        std::fputs(usage, stdout);
        return false;
    }
    // Zeroing the whole array first terminates the id, because the memcpy below copies only the
    // characters and not a terminator.
    std::memset(id, 0, sizeof id);
    std::memcpy(id, text, length);
    return true;
}

// Every fixed-size library field is turned into text through this one helper, always with the
// field's own array size.
std::string field(const char* text, size_t size) { return hosts::fixedFieldText(text, size); }

}  // namespace

// The withdrawn command only chooses a message: 23 characters is the length of a WWPN written as
// eight hex pairs with seven colons (16 + 7), so a missing or shorter argument gets the FC/FCoE
// text. It returns 1 in either case.
KESTRO_HANDLER(KESTRO_ListVMS)
{
    // A null record gives 4, as in every handler here.
    if (!record)
        return 4;
    // The command is withdrawn; without an argument it is the FC/FCoE port form.
    if (record->argc < 1 || std::strlen(record->argv[0]) < 23)
        std::printf("\nThe 'listvms' command is only supported on FC/FCoE ports.\n\n");
    else
        std::printf("\nThe 'listvms' command is not supported on this operating system.\n\n");
    return 1;
}

KESTRO_HANDLER(KESTRO_IsVMSupported)
{
    if (!record || record->argc < 1)
        return 4;
    // Exactly one argument, the port's WWPN, is accepted.
    if (record->argc != 1) {
        std::printf("\nINVALID FORMAT. (%d) Try again.\n", record->argc);
        return kWrongCount;
    }
    MX_WWN address;
    if (!readName(record->argv[0], address))
        return 1;
    std::printf("\nGet Support for Virtual Machines: %s\n\n", record->argv[0]);
    // Only support value 2 prints as supported. Value 1, which virt::reportsVMs counts as
    // reporting VMs, and 0, which a failed attribute read gives, both print "not supported".
    std::printf(IsVMSupported(address) == 2 ? "VMWare is supported!\n" : "VMWare is not supported!\n");
    return 0;
}

KESTRO_HANDLER(KESTRO_VMGetHostInfo)
{
    if (!record || record->argc < 1)
        return 4;
    if (record->argc != 1)
        return invalidFormat();
    MX_WWN address;
    if (!readName(record->argv[0], address))
        return 1;
    std::printf("\nGet VM Host Information: %s\n\n", record->argv[0]);
    Port port(address);
    // Value-initialised so that fields the call leaves unset are zero when printed.
    MX_VM_HOST_INFO info{};
    // Port::call gets the error text, whose %d is for the call's status, and a lambda that
    // receives the proxy and port address to use. Any result other than MX_OK ends the command
    // with 1.
    if (port.call({"\nERROR: KESTRO_VMGetHostInfo: MX_VMGetHostInfo call failed (%d)\n"},
                  [&](const MX_WWN& proxy, const MX_WWN& a) { return MX_VMGetHostInfo(proxy, a, &info); }) != MX_OK)
        return 1;
    std::printf("Server: %s\n", field(info.serverName, sizeof info.serverName).c_str());
    std::printf("MGMT URL: %s\n", field(info.managementUrl, sizeof info.managementUrl).c_str());
    std::printf("Server Version: %s\n", field(info.serverVersion, sizeof info.serverVersion).c_str());
    std::printf("Uptime: %d\n", static_cast<int>(info.uptime));
    std::printf("\n");
    return 0;
}

KESTRO_HANDLER(KESTRO_ListVM)
{
    if (!record || record->argc < 1)
        return 4;
    if (record->argc != 1)
        return invalidFormat();
    MX_WWN address;
    if (!readName(record->argv[0], address))
        return 1;
    std::printf("\nList Virtual Machines: %s\n\n", record->argv[0]);
    Port port(address);
    // The list starts with the library's list header. readGrowingList is given a starting room of
    // one entry, and the lambda passes the list's current buffer to MX_ListVM.
    GrowingList<MX_VM_ID_ENTRY> list(MX_VM_LIST_HEADER);
    ListRead read;
    // The port is opened first. If open fails, the read is skipped and open's status is reported
    // below as a failed MX_ListVM call.
    read.status = port.open();
    if (read.ok())
        read = readGrowingList(list, 1, [&](GrowingList<MX_VM_ID_ENTRY>& l) {
            return MX_ListVM(port.proxy(), port.address(), l.buffer());
        });
    // An allocation failure is checked before the status, so it gets its own message and no
    // library error text.
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_ListVM: Unable to allocate buffer\n");
        return 1;
    }
    if (!read.ok()) {
        std::printf("\nERROR: KESTRO_ListVM: MX_ListVM call failed (%d)\n", read.status);
        displayRMerror(read.status);
        return 1;
    }
    // VM ids are numbered from 0 in the order the library returned them.
    for (uint32_t i = 0; i < list.count(); ++i)
        std::printf("VMID %d: %s\n", static_cast<int>(i), field(list[i].id, sizeof list[i].id).c_str());
    std::printf("\n");
    return 0;
}

KESTRO_HANDLER(KESTRO_GetVMInfo)
{
    if (!record || record->argc < 1)
        return 4;
    // Exactly two arguments are accepted: the port's WWPN, then the VM id.
    if (record->argc != 2)
        return invalidFormat();
    MX_WWN address;
    if (!readName(record->argv[0], address))
        return 1;
    char id[MX_VM_ID_SIZE];
    if (!readVmId(record->argv[1], HELP_GET_VM_INFO, id))
        return 1;
    // The header shows the id as copied by readVmId, not the raw argument.
    std::printf("\nGet Virtual Machine Information: %s\n\n", id);
    Port port(address);
    MX_VM_INFO info{};
    if (port.call({"\nERROR: KESTRO_GetVMInfo: MX_GetVMInfo call failed (%d)\n"},
                  [&](const MX_WWN& proxy, const MX_WWN& a) { return MX_GetVMInfo(proxy, a, id, &info); }) != MX_OK)
        return 1;
    // The server name comes from the host-information structure nested inside the VM record.
    std::printf("VM Server Name: %s\n", field(info.server.serverName, sizeof info.server.serverName).c_str());
    std::printf("VMName: %s\n", field(info.vmName, sizeof info.vmName).c_str());
    std::printf("PowerState: %d\n", static_cast<int>(info.powerState));
    std::printf("Memory: %d\n", static_cast<int>(info.memory));
    std::printf("Guest OS Name: %s\n", field(info.guestOsName, sizeof info.guestOsName).c_str());
    std::printf("\n");
    return 0;
}

KESTRO_HANDLER(KESTRO_GetVMFromVPort)
{
    if (!record || record->argc < 1)
        return 4;
    if (record->argc != 2)
        return invalidFormat();
    MX_WWN address, vport;
    // The second argument is the virtual port's WWPN. A failed parse of either name prints one
    // refusal and returns 1.
    if (!readName(record->argv[0], address) || !readName(record->argv[1], vport))
        return 1;
    std::printf("\nGet Virtual Machine From VPort: %s\n\n", record->argv[0]);
    Port port(address);
    // Zero-initialised so the result can be read as text even if the library writes nothing into
    // it.
    char vm[MX_VM_ID_SIZE] = {};
    // Unlike the other calls in this file, the error text carries no status placeholder. An empty
    // id after a successful call is reported as no match, not as an error.
    if (port.call(withoutLibraryText("\nERROR: KESTRO_GetVMFromVport: Failure in MX_GetVMFromVport\n"),
                  [&](const MX_WWN& proxy, const MX_WWN& a) { return MX_GetVMFromVPort(proxy, a, vport, vm); }) != MX_OK)
        return 1;
    std::string id = field(vm, sizeof vm);
    if (id.empty())
        std::printf("No Match Found!\n");
    else
        std::printf("VMID is: %s\n", id.c_str());
    return 0;
}

KESTRO_HANDLER(KESTRO_GetVPortFromVM)
{
    if (!record || record->argc < 1)
        return 4;
    if (record->argc != 2)
        return invalidFormat();
    MX_WWN address;
    if (!readName(record->argv[0], address))
        return 1;
    char id[MX_VM_ID_SIZE];
    // A refused VM id prints this command's own usage text.
    if (!readVmId(record->argv[1], HELP_GET_VPORT_FROM_VM, id))
        return 1;
    std::printf("\nGet VPort From Virtual Machine: %s\n\n", id);
    Port port(address);
    // Same open-then-read pattern as KESTRO_ListVM, but with virtual-port entries and the VM id
    // passed to MX_GetVPortFromVM.
    GrowingList<MX_VPORT_ENTRY> list(MX_VPORT_LIST_HEADER);
    ListRead read;
    read.status = port.open();
    if (read.ok())
        read = readGrowingList(list, 1, [&](GrowingList<MX_VPORT_ENTRY>& l) {
            return MX_GetVPortFromVM(port.proxy(), port.address(), id, l.buffer());
        });
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_GetVPortFromVM: Unable to allocate buffer\n");
        return 1;
    }
    if (!read.ok()) {
        std::printf("\nERROR: KESTRO_GetVPortFromVM: MX_GetVPortFromVM call failed (%d)\n", read.status);
        displayRMerror(read.status);
        return 1;
    }
    // An empty list counts as success and returns 0.
    if (list.count() == 0) {
        std::printf("No Vports Found!\n");
        return 0;
    }
    for (uint32_t i = 0; i < list.count(); ++i) {
        const uint8_t* p = list[i].wwpn;
        const uint8_t* n = list[i].wwnn;
        // Each name is printed as eight bytes, each as two uppercase hex digits separated by
        // colons.
        std::printf("WWPN: %02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X\n", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        std::printf("WWNN: %02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X\n", n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        std::printf("\n");
    }
    return 0;
}
