// portstatistics (with "clear"), resetportstatistics and 2portstat: the link and
// protocol counters of one port, and the SCSI target statistics of target-mode ports.
#include "cli/handlers.h"
#include "info/attrvalue.h"
#include "info/decoders.h"
#include "mgmt/mxutil.h"
#include "mgmt/replybuffer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

using namespace kestro;

namespace {

constexpr uint32_t kPortBufferSize = 2048;
constexpr uint32_t kHbaBufferSize = 2864;
constexpr uint32_t kStatBufferSize = 512;
constexpr uint32_t kTargetModeDriver = 9;

const uint16_t PortStatIDs[] = {1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036,
                                1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1045, 1046, 1047,
                                1048, 1049, 1056, 1057, 1058, 1059, 1060, 1062, 1063, 0};
constexpr int kStatLastPos = 30;
const uint16_t PortStatIDs2[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 0};
constexpr int kStat2LastPos = 27;

const char PortStatDescs[][256] = {
    "Exchange Count",
    "Responder Exchange Count",
    "Tx Seq Count",
    "Rx Seq Count",
    "Tx Frame Count",
    "Rx Frame Count",
    "Tx Word Count",
    "Rx Word Count",
    "Tx KB Count",
    "Rx KB Count",
    "LIP Count",
    "NOS Count",
    "Error Frame Count",
    "Dumped Frame Count",
    "Link Failure Count",
    "Loss of Sync Count",
    "Loss of Signal Count",
    "Prim Seq Prot Err Count",
    "Invalid Tx Word Count",
    "Invalid Rx Frame CRC Cnt",
    "Link Transition Count",
    "Active RPI Count",
    "Active XRI Count",
    "Rx Port Busy Count",
    "Rx Fabric Busy Count",
    "Primary Sequence Timeout",
    "Elastic Buffer Overrun",
    "Arbitration Timeout",
    "MDI PLL Events",
    "EMI Events",
    "PHY Frames",
};
static_assert(sizeof PortStatDescs / sizeof PortStatDescs[0] == kStatLastPos + 1);

bool inRange(uint16_t id, uint16_t lo, uint16_t hi) { return id >= lo && id <= hi; }

bool featureSet(const MX_WWN& proxy, const MX_WWN& address, uint32_t feature)
{
    uint32_t value = 0;
    return MX_GetHBAFeature(proxy, address, feature, &value) == MX_OK && value == 1;
}

// Reads the function type of a port (attribute 800) from its attribute block; the
// block is released as soon as it is read.
MX_STATUS readFunctionType(const MX_WWN& proxy, const MX_WWN& address, uint32_t& ft, bool& allocFailed)
{
    ReplyBuffer buffer = allocReplyBuffer(kPortBufferSize);
    allocFailed = !buffer;
    if (!buffer)
        return MX_ERR_NO_MEMORY;
    uint32_t size = kPortBufferSize;
    MX_STATUS status = MX_GetPortAttributes(proxy, address, buffer.get(), &size);
    if (status != MX_OK)
        return status;
    AttrValue v = getAttr(buffer.get(), 800);
    ft = v.present() ? v.u32() : 0;
    return MX_OK;
}

// The sum of the 16 per-bucket command counters of the target statistics.
long long sum(const uint64_t (&buckets)[16])
{
    uint64_t total = 0;
    for (uint64_t b : buckets)
        total += b;
    return static_cast<long long>(total);
}

MX_STATUS printTargetStatistics(const MX_WWN& proxy, const MX_WWN& address)
{
    MX_COMSTAR_PORT_STATS stats;
    std::memset(&stats, 0, sizeof stats);
    MX_STATUS status = MX_GetComstarPortStatistics(proxy, address, &stats);
    if (status != MX_OK) {
        std::printf("\nERROR: MX_GetComstarPortStatistics call failed (%d)\n", status);
        displayRMerror(status);
        return status;
    }
    long long reads = sum(stats.readCommands);
    long long writes = sum(stats.writeCommands);
    std::printf("\nSCSI Target Statistics\n");
    std::printf("SCSI Read I/O Count     :  %lld\n", reads);
    std::printf("SCSI Write I/O Count    :  %lld\n", writes);
    std::printf("Total SCSI I/O Count    :  %lld\n",
                static_cast<long long>(static_cast<uint64_t>(reads) + static_cast<uint64_t>(writes) +
                                       stats.otherCommands));
    std::printf("SCSI Read KB Count      :  %lld\n", static_cast<long long>(stats.bytesRead >> 10));
    std::printf("SCSI Write KB Count     :  %lld\n", static_cast<long long>(stats.bytesWritten >> 10));
    std::printf("Outstanding SCSI I/O Cnt:  %u\n", stats.outstandingIos);
    std::printf("Queue Depth Overflow Cnt:  %u\n", stats.queueDepthOverflows);
    std::printf("No Receive Buffer Cnt   :  %u\n", stats.noReceiveBuffer);
    std::printf("Aborted SCSI I/O Cnt    :  %u\n", stats.abortedIos);
    std::printf("Dropped SCSI I/O Cnt    :  %u\n", stats.droppedIos);
    std::printf("SCSI Status Errors      :  %u\n", stats.scsiStatusErrors);
    std::printf("SCSI Sense Errors       :  %u\n", stats.senseErrors);
    std::printf("SCSI Queue Full Errors  :  %u\n", stats.queueFullErrors);
    std::printf("SCSI Residual Over      :  %u\n", stats.residualOverruns);
    std::printf("SCSI Residual Under     :  %u\n", stats.residualUnderruns);
    return MX_OK;
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetPortStatistics)
{
    if (!record || record->argc < 1)
        return 4;
    static const char kAllocFailed[] = "\nERROR: KESTRO_GetPortStatistics: Unable to allocate buffer\n";

    MX_WWN proxy;
    // A remote host that cannot be named fails the request rather than falling back
    // to this host.
    MX_STATUS status = SetProxyAddr(&proxy);
    uint32_t ft = 0;
    bool allocFailed = false;
    if (status == MX_OK)
        status = readFunctionType(proxy, record->address, ft, allocFailed);
    if (allocFailed) {
        std::printf("%s", kAllocFailed);
        return 1;
    }
    if (status != MX_OK) {
        std::printf("MX_GetPortAttributes call failed (%d)\n", status);
        displayRMerror(status);
        return status;
    }

    bool feature426 = featureSet(proxy, record->address, 426);
    bool feature436 = featureSet(proxy, record->address, 436);

    if (record->argc >= 2 && std::strcmp(record->argv[1], "clear") == 0) {
        if (!feature426 || !feature436)
            return MX_ERR_FUNCTION_NOT_SUPPORTED;
        status = MX_Clear10GBaseTCounter(proxy, record->address);
        if (status == MX_OK)
            std::printf("\nCounters for %s have been reset to 0.\n", record->argv[0]);
        return status;
    }

    std::printf("\nPort Statistics for %s\n\n", record->argv[0]);

    // The adapter generation decides whether the loop counters apply (3 when unknown).
    int generation = 3;
    if (ft == kFtFC || ft == kFtFCoE || ft == kFtFC2) {
        ReplyBuffer hba = allocReplyBuffer(kHbaBufferSize);
        if (!hba) {
            std::printf("%s", kAllocFailed);
            return 1;
        }
        uint32_t size = kHbaBufferSize;
        status = MX_GetHBAAttributes(proxy, record->address, hba.get(), &size);
        if (status != MX_OK) {
            std::printf("\nERROR: MX_GetHBAAttributes call failed (%d)\n", status);
            displayRMerror(status);
            return status;
        }
        AttrValue g = getAttr(hba.get(), 549);
        if (g.present() && g.length > 0)
            generation = g.data[0];
    }

    {
        ReplyBuffer buffer = allocReplyBuffer(kStatBufferSize);
        if (!buffer) {
            std::printf("%s", kAllocFailed);
            return 1;
        }
        uint32_t size = kStatBufferSize;
        status = MX_GetPortStatistics(proxy, record->address, buffer.get(), &size);
        if (status != MX_OK) {
            std::printf("\nERROR: MX_GetPortStatistics call failed (%d)\n", status);
            displayRMerror(status);
            return status;
        }
        for (int i = 0; i <= kStatLastPos && PortStatIDs[i] != 0; ++i) {
            uint16_t id = PortStatIDs[i];
            AttrValue v = getAttr(buffer.get(), id);
            if (v.failed()) {
                if (!feature426 && (id == 1060 || id == 1062 || id == 1063))
                    continue;
                if (ft != kFtFC && ft != kFtFCoE && ft != kFtFC2 &&
                    (inRange(id, 1025, 1049) || inRange(id, 1056, 1059)))
                    continue;
                std::printf("\nERROR: MX_GetPortStatistics: MX_GetAttributeValue call failed for Attribute ID %x (%d)\n",
                            id, v.status);
                displayRMerror(v.status);
                continue;
            }
            if (!v.present())
                continue;
            uint64_t counter = v.u64();
            if (generation == 4 && inRange(id, 1057, 1059))
                counter = ~0ull;  // no loop on this adapter generation
            std::printf("%-24s: %s", PortStatDescs[i], counterText(counter).c_str());
        }
    }

    uint32_t driverType = 0;
    if (MX_GetDriverType(proxy, record->address, &driverType) == MX_OK && driverType == kTargetModeDriver) {
        status = printTargetStatistics(proxy, record->address);
        if (status != MX_OK)
            return status;
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_ResetPortStatistics)
{
    if (!record || record->argc < 1)
        return 4;
    static const char kAllocFailed[] = "\nERROR: KESTRO_ResetPortStatistics: Unable to allocate buffer\n";

    MX_WWN proxy;
    MX_STATUS status = SetProxyAddr(&proxy);
    uint32_t ft = 0;
    bool allocFailed = false;
    if (status == MX_OK)
        status = readFunctionType(proxy, record->address, ft, allocFailed);
    if (allocFailed) {
        std::printf("%s", kAllocFailed);
        return 1;
    }
    if (status != MX_OK) {
        std::printf("KESTRO_ResetPortStatistics call failed (%d)\n", status);
        displayRMerror(status);
        return status;
    }
    if (ft == kFtISCSI || ft == kFtNIC || ft == kFtRoCE) {
        displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    status = MX_ResetPortStatistics(proxy, record->address);
    if (status != MX_OK)
        displayRMerror(status);
    else
        std::printf("\nCounters for %s have been reset to 0.\n", record->argv[0]);
    return status;
}

KESTRO_HANDLER(KESTRO_GetPortStatistics2)
{
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nPort Statistics for %s\n\n", record->argv[0]);

    // The second statistics space is reached without a proxy address.
    MX_WWN proxy;
    (void)SetProxyAddr(&proxy);
    ReplyBuffer buffer = allocReplyBuffer(kStatBufferSize);
    if (!buffer) {
        std::printf("\nERROR: KESTRO_GetPortStatistics2: Unable to allocate buffer\n");
        return 1;
    }
    uint32_t size = kStatBufferSize;
    MX_STATUS status = MX_GetPortStatistics2(record->address, buffer.get(), &size);
    if (status != MX_OK) {
        std::printf("\nERROR: MX_GetPortStatistics2 call failed (%d)\n", status);
        displayRMerror(status);
        return status;
    }
    for (int i = 0; i <= kStat2LastPos && PortStatIDs2[i] != 0; ++i) {
        uint16_t id = PortStatIDs2[i];
        AttrValue v = getAttr(buffer.get(), id);
        if (v.failed()) {
            std::printf("\nERROR: MX_GetPortStatistics: MX_GetAttributeValue call failed for Attribute ID %x (%d)\n", id,
                        v.status);
            displayRMerror(v.status);
            continue;
        }
        if (!v.present())
            continue;
        uint64_t counter = v.u64();
        std::printf("%-24s: ", PortStatDescs[i]);
        if (counter == ~0ull)
            std::printf(" N/A\n");
        else
            std::printf(" %lld\n", static_cast<long long>(counter));
    }
    return 0;
}
