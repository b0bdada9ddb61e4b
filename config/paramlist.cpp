/*
 * Reads a port's parameter list, or its driver's global list, through the shared resize loop, and
 * turns the outcome of a parameter set into messages. A failed set gets a driver-capability check
 * before the generic report. A successful one gets its activation notice and, for one driver type,
 * a RAM disk warning. The functions keep no state of their own; each works only on the Port it is
 * given.
 */
#include "config/paramlist.h"

#include <cstdio>
#include <cstring>

namespace kestro::config {

ListRead readList(Port& port, bool global, uint32_t room, ParamList& list)
{
    // Both getters take the same arguments, so one lambda serves either list.
    auto get = global ? MX_GetDriverParamsGlobal : MX_GetDriverParams;
    return readGrowingList(list, room, [&](ParamList& l) {
        return get(port.proxy(), port.address(), l.records(), l.countWord());
    });
}

std::string recordName(const MX_DRIVER_PARAM& record)
{
    // strnlen stops at sizeof(name) - 1, so a field with no terminator still gives a bounded name.
    return std::string(record.name, strnlen(record.name, sizeof record.name - 1));
}

MX_STATUS reportSetFailure(Port& port, MX_STATUS status)
{
    // Only MX_ERR_NOT_SUPPORTED triggers the capability check; every other status goes straight to
    // the generic report.
    if (status == MX_ERR_NOT_SUPPORTED) {
        // The driver may accept no adapter-specific permanent setting at all.
        AttrBlock server(kServerAttributes);
        if (!server) {
            std::printf("\nERROR: KESTRO_GetServerAttributes: Unable to allocate buffer\n");
            return 1;
        }
        uint32_t capabilities = 0;
        // A failed attribute fill leaves capabilities at 0, which leads to the generic report.
        if (port.fill(server) == MX_OK)
            server.get(MX_SERVERATTR_DRIVER_CAPABILITIES).leadingU32(capabilities);
        // An exact comparison, not a bit test: the message appears only when the capability word
        // equals this one value.
        if (capabilities == MX_DRVCAP_NO_HBA_PERMANENT) {
            std::printf("\nERROR: KESTRO_SetDriverParam: Linux 8.x driver does not support 'hba-specific' permanent "
                        "parameter setting.\nPermanent Linux driver parameter changes must be done using 'G' (Make "
                        "changeglobal) option.\n");
            // Returns the unsupported status without also printing the generic failure line.
            return status;
        }
    }
    return reportFailure({"\nERROR: KESTRO_SetDriverParam: MX_SetDriverParam call failed (%d)\n"}, status);
}

void printActivationMessage(uint16_t activation)
{
    switch (activation) {
    // Classes 0 and 3 both ask for a reboot; class 2, and any class not listed, prints nothing.
    case 0:
    case 3: std::printf("\nReboot system to activate new driver parameter setting.\n"); break;
    case 1: std::printf("\nNew parameter setting has been activated.\n"); break;
    case 4: std::printf("\nReload the qdrv driver to activate new driver parameter setting.\n"); break;
    case 5: std::printf("\nReset adapter to activate new driver parameter setting.\n"); break;
    default: break;
    }
}

void warnIfRamDiskRebuild(Port& port)
{
    uint32_t type = 0;
    // A failed driver-type read is treated like any other type: no warning is printed.
    if (port.driverType(type) != MX_OK || type != MX_DRIVER_TYPE_RAMDISK)
        return;
    std::printf("\nWarning: The changes you have made require that the RAM disk be rebuilt. The RAM\ndisk rebuild "
                "task has been automatically started in the background, and may\ntake several minutes to complete. "
                "Rebooting while the RAM disk is being rebuilt\nmay result in your driver parameter changes not being "
                "activated when the machine\ncomes back up. If you must reboot, please wait 5 minutes before doing "
                "so.\n");
}

}  // namespace kestro::config
