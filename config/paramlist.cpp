#include "config/paramlist.h"

#include "mgmt/mxutil.h"
#include "mgmt/replybuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace drvparams {

constexpr uint32_t kDriverTypeRamDisk = 5;
constexpr uint32_t kServerAttrBufferSize = 2048;
constexpr uint16_t kServerAttrDriverCapabilities = 262;

ParamList::~ParamList() { std::free(records); }

bool ParamList::allocate(uint32_t room)
{
    std::free(records);
    count = 0;
    records = static_cast<MX_DRIVER_PARAM*>(std::calloc(room ? room : 1, sizeof(MX_DRIVER_PARAM)));
    if (!records)
        return false;
    count = room;
    return true;
}

MX_STATUS readList(const MX_WWN& proxy, const MX_WWN& address, bool global, uint32_t room, ParamList& list,
                   ReadFailure& failure)
{
    auto get = global ? MX_GetDriverParamsGlobal : MX_GetDriverParams;
    failure = ReadFailure::None;
    if (!list.allocate(room)) {
        failure = ReadFailure::Alloc;
        return 1;
    }
    MX_STATUS status = get(proxy, address, list.records, &list.count);
    if (status == MX_ERR_BUFFER_TOO_SMALL || status == MX_ERR_LIST_TOO_SMALL) {
        uint32_t needed = list.count;
        if (!list.allocate(needed)) {
            failure = ReadFailure::Alloc;
            return 1;
        }
        status = get(proxy, address, list.records, &list.count);
        if (status != MX_OK)
            failure = ReadFailure::Retry;
    } else if (status != MX_OK) {
        failure = ReadFailure::First;
    }
    if (status != MX_OK)
        list.count = 0;
    return status;
}

std::string recordName(const MX_DRIVER_PARAM& record)
{
    return std::string(record.name, strnlen(record.name, sizeof record.name - 1));
}

MX_STATUS reportSetFailure(const MX_WWN& proxy, const MX_WWN& address, MX_STATUS status)
{
    if (status == MX_ERR_NOT_SUPPORTED) {
        // The driver may accept no adapter-specific permanent setting at all.
        ReplyBuffer buffer = allocReplyBuffer(kServerAttrBufferSize);
        if (!buffer) {
            std::printf("\nERROR: KESTRO_GetServerAttributes: Unable to allocate buffer\n");
            return 1;
        }
        uint32_t size = kServerAttrBufferSize;
        uint32_t capabilities = 0;
        if (MX_GetServerAttributes(proxy, address, buffer.get(), &size) == MX_OK) {
            uint16_t length = 0;
            int32_t valueStatus = 0;
            const void* value = MX_GetAttributeValue(buffer.get(), kServerAttrDriverCapabilities, &length, &valueStatus);
            if (value && valueStatus == 0 && length >= sizeof capabilities)
                std::memcpy(&capabilities, value, sizeof capabilities);
        }
        if (capabilities == MX_DRVCAP_NO_HBA_PERMANENT) {
            std::printf("\nERROR: KESTRO_SetDriverParam: Linux 8.x driver does not support 'hba-specific' permanent "
                        "parameter setting.\nPermanent Linux driver parameter changes must be done using 'G' (Make "
                        "changeglobal) option.\n");
            return status;
        }
    }
    std::printf("\nERROR: KESTRO_SetDriverParam: MX_SetDriverParam call failed (%d)\n", status);
    displayRMerror(status);
    return status;
}

void printActivationMessage(uint16_t activation)
{
    switch (activation) {
    case 0:
    case 3: std::printf("\nReboot system to activate new driver parameter setting.\n"); break;
    case 1: std::printf("\nNew parameter setting has been activated.\n"); break;
    case 4: std::printf("\nReload the qdrv driver to activate new driver parameter setting.\n"); break;
    case 5: std::printf("\nReset adapter to activate new driver parameter setting.\n"); break;
    default: break;
    }
}

void warnIfRamDiskRebuild(const MX_WWN& proxy, const MX_WWN& address)
{
    uint32_t type = 0;
    if (MX_GetDriverType(proxy, address, &type) != MX_OK || type != kDriverTypeRamDisk)
        return;
    std::printf("\nWarning: The changes you have made require that the RAM disk be rebuilt. The RAM\ndisk rebuild "
                "task has been automatically started in the background, and may\ntake several minutes to complete. "
                "Rebooting while the RAM disk is being rebuilt\nmay result in your driver parameter changes not being "
                "activated when the machine\ncomes back up. If you must reboot, please wait 5 minutes before doing "
                "so.\n");
}

bool proxyFor(MX_WWN& proxy, MX_STATUS& status)
{
    status = SetProxyAddr(&proxy);
    if (status == MX_OK)
        return true;
    displayRMerror(status);
    return false;
}

}  // namespace drvparams
