// portstatistics (with "clear"), resetportstatistics and 2portstat: the link and
// protocol counters of one port, and the SCSI target statistics of target-mode ports.
#include "cli/handlers.h"
#include "info/decoders.h"
#include "mgmt/call.h"

#include <cstdio>
#include <cstring>
#include <iterator>

using namespace kestro;
using namespace kestro::info;

namespace {

// Print order and labels of portstatistics.
const AttrRow PortStatRows[] = {
    {MX_PORTSTAT_EXCHANGE_COUNT, "Exchange Count"},
    {MX_PORTSTAT_RESPONDER_EXCHANGE_COUNT, "Responder Exchange Count"},
    {MX_PORTSTAT_TX_SEQ_COUNT, "Tx Seq Count"},
    {MX_PORTSTAT_RX_SEQ_COUNT, "Rx Seq Count"},
    {MX_PORTSTAT_TX_FRAME_COUNT, "Tx Frame Count"},
    {MX_PORTSTAT_RX_FRAME_COUNT, "Rx Frame Count"},
    {MX_PORTSTAT_TX_WORD_COUNT, "Tx Word Count"},
    {MX_PORTSTAT_RX_WORD_COUNT, "Rx Word Count"},
    {MX_PORTSTAT_TX_KB_COUNT, "Tx KB Count"},
    {MX_PORTSTAT_RX_KB_COUNT, "Rx KB Count"},
    {MX_PORTSTAT_LIP_COUNT, "LIP Count"},
    {MX_PORTSTAT_NOS_COUNT, "NOS Count"},
    {MX_PORTSTAT_ERROR_FRAME_COUNT, "Error Frame Count"},
    {MX_PORTSTAT_DUMPED_FRAME_COUNT, "Dumped Frame Count"},
    {MX_PORTSTAT_LINK_FAILURE_COUNT, "Link Failure Count"},
    {MX_PORTSTAT_LOSS_OF_SYNC_COUNT, "Loss of Sync Count"},
    {MX_PORTSTAT_LOSS_OF_SIGNAL_COUNT, "Loss of Signal Count"},
    {MX_PORTSTAT_PRIM_SEQ_PROT_ERR_COUNT, "Prim Seq Prot Err Count"},
    {MX_PORTSTAT_INVALID_TX_WORD_COUNT, "Invalid Tx Word Count"},
    {MX_PORTSTAT_INVALID_RX_FRAME_CRC_COUNT, "Invalid Rx Frame CRC Cnt"},
    {MX_PORTSTAT_LINK_TRANSITION_COUNT, "Link Transition Count"},
    {MX_PORTSTAT_ACTIVE_RPI_COUNT, "Active RPI Count"},
    {MX_PORTSTAT_ACTIVE_XRI_COUNT, "Active XRI Count"},
    {MX_PORTSTAT_RX_PORT_BUSY_COUNT, "Rx Port Busy Count"},
    {MX_PORTSTAT_RX_FABRIC_BUSY_COUNT, "Rx Fabric Busy Count"},
    {MX_PORTSTAT_PRIMARY_SEQUENCE_TIMEOUT, "Primary Sequence Timeout"},
    {MX_PORTSTAT_ELASTIC_BUFFER_OVERRUN, "Elastic Buffer Overrun"},
    {MX_PORTSTAT_ARBITRATION_TIMEOUT, "Arbitration Timeout"},
    {MX_PORTSTAT_MDI_PLL_EVENTS, "MDI PLL Events"},
    {MX_PORTSTAT_EMI_EVENTS, "EMI Events"},
    {MX_PORTSTAT_PHY_FRAMES, "PHY Frames"},
    {0, nullptr},
};
// Thirty-one counter rows plus the zero sentinel that ends the print loop; adding or removing a
// row without changing this count fails the build, so the two tables are kept in step on purpose.
static_assert(std::size(PortStatRows) == 32);

// Print order of 2portstat; the labels are those of portstatistics, row by row.
const AttrRow PortStatRows2[] = {
    {MX_PORTSTAT2_EXCHANGE_COUNT, "Exchange Count"},
    {MX_PORTSTAT2_RESPONDER_EXCHANGE_COUNT, "Responder Exchange Count"},
    {MX_PORTSTAT2_TX_SEQ_COUNT, "Tx Seq Count"},
    {MX_PORTSTAT2_RX_SEQ_COUNT, "Rx Seq Count"},
    {MX_PORTSTAT2_TX_FRAME_COUNT, "Tx Frame Count"},
    {MX_PORTSTAT2_RX_FRAME_COUNT, "Rx Frame Count"},
    {MX_PORTSTAT2_TX_WORD_COUNT, "Tx Word Count"},
    {MX_PORTSTAT2_RX_WORD_COUNT, "Rx Word Count"},
    {MX_PORTSTAT2_TX_KB_COUNT, "Tx KB Count"},
    {MX_PORTSTAT2_RX_KB_COUNT, "Rx KB Count"},
    {MX_PORTSTAT2_LIP_COUNT, "LIP Count"},
    {MX_PORTSTAT2_NOS_COUNT, "NOS Count"},
    {MX_PORTSTAT2_ERROR_FRAME_COUNT, "Error Frame Count"},
    {MX_PORTSTAT2_DUMPED_FRAME_COUNT, "Dumped Frame Count"},
    {MX_PORTSTAT2_LINK_FAILURE_COUNT, "Link Failure Count"},
    {MX_PORTSTAT2_LOSS_OF_SYNC_COUNT, "Loss of Sync Count"},
    {MX_PORTSTAT2_LOSS_OF_SIGNAL_COUNT, "Loss of Signal Count"},
    {MX_PORTSTAT2_PRIM_SEQ_PROT_ERR_COUNT, "Prim Seq Prot Err Count"},
    {MX_PORTSTAT2_INVALID_TX_WORD_COUNT, "Invalid Tx Word Count"},
    {MX_PORTSTAT2_INVALID_RX_FRAME_CRC_COUNT, "Invalid Rx Frame CRC Cnt"},
    {MX_PORTSTAT2_LINK_TRANSITION_COUNT, "Link Transition Count"},
    {MX_PORTSTAT2_ACTIVE_RPI_COUNT, "Active RPI Count"},
    {MX_PORTSTAT2_ACTIVE_XRI_COUNT, "Active XRI Count"},
    {MX_PORTSTAT2_RX_PORT_BUSY_COUNT, "Rx Port Busy Count"},
    {MX_PORTSTAT2_RX_FABRIC_BUSY_COUNT, "Rx Fabric Busy Count"},
    {MX_PORTSTAT2_PRIMARY_SEQUENCE_TIMEOUT, "Primary Sequence Timeout"},
    {MX_PORTSTAT2_ELASTIC_BUFFER_OVERRUN, "Elastic Buffer Overrun"},
    {MX_PORTSTAT2_ARBITRATION_TIMEOUT, "Arbitration Timeout"},
    {0, nullptr},
};
// Twenty-eight rows plus the sentinel: the three PHY rows of portstatistics have no counterpart
// here.
static_assert(std::size(PortStatRows2) == 29);

// Adapter generation (adapter attribute 549) without a loop: its loop counters are
// not applicable. 3 stands for a generation that cannot be read.
constexpr int kGenerationWithoutLoop = 4;
// Generation stays at this value for non-FC functions, or when the adapter attribute is absent or
// empty, so the loop counters are then printed as read.
constexpr int kGenerationUnknown = 3;

// Inclusive on both ends and purely numeric, so every attribute ID whose value lies between the
// two bounds counts, whatever its position in the print tables.
bool inRange(uint16_t id, uint16_t lo, uint16_t hi) { return id >= lo && id <= hi; }

// The function types whose link counters portstatistics treats as always expected; a type read as
// 0 (attribute absent) is not one of them.
bool isFcFunction(uint32_t ft) { return ft == MX_FT_FC || ft == MX_FT_FCOE || ft == MX_FT_FC2; }

// Reads the function type of a port (port attribute 800) from its attribute block;
// the block is released as soon as it is read. `allocFailed` tells a block that could
// not be allocated (nothing was asked then).
MX_STATUS readFunctionType(Port& port, uint32_t& ft, bool& allocFailed)
{
    AttrBlock block(kPortAttributes);
    // Set before any call so the caller can tell an allocation failure, which it reports with its
    // own message, from a failed fill.
    allocFailed = !block;
    if (!block)
        return MX_ERR_NO_MEMORY;
    MX_STATUS status = port.fill(block);
    if (status != MX_OK)
        return status;
    AttrValue v = block.get(MX_PORTATTR_FUNCTION_TYPE);
    // An absent attribute leaves 0, which matches none of the FC, iSCSI, NIC or RoCE checks in the
    // handlers.
    ft = v.present() ? v.u32() : 0;
    return MX_OK;
}

// The sum of the 16 per-bucket command counters of the target statistics.
long long sum(const uint64_t (&buckets)[16])
{
    // Unsigned addition, so a sum past 2^64 wraps instead of overflowing a signed value.
    uint64_t total = 0;
    for (uint64_t b : buckets)
        total += b;
    return static_cast<long long>(total);
}

MX_STATUS printTargetStatistics(Port& port)
{
    MX_COMSTAR_PORT_STATS stats;
    // The structure starts zeroed before the call.
    std::memset(&stats, 0, sizeof stats);
    MX_STATUS status = port.call({"\nERROR: MX_GetComstarPortStatistics call failed (%d)\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& address) {
                                     return MX_GetComstarPortStatistics(proxy, address, &stats);
                                 });
    if (status != MX_OK)
        return status;
    // Read and write counts are each the total of their 16 buckets; other commands have a single
    // counter and are only added into the total line.
    long long reads = sum(stats.readCommands);
    long long writes = sum(stats.writeCommands);
    std::printf("\nSCSI Target Statistics\n");
    std::printf("SCSI Read I/O Count     :  %lld\n", reads);
    std::printf("SCSI Write I/O Count    :  %lld\n", writes);
    // Added as unsigned 64-bit values, so the total wraps rather than overflowing signed
    // arithmetic; for example 10 reads, 5 writes and 2 other commands print 17.
    std::printf("Total SCSI I/O Count    :  %lld\n",
                static_cast<long long>(static_cast<uint64_t>(reads) + static_cast<uint64_t>(writes) +
                                       stats.otherCommands));
    // A shift by 10 divides by 1024 and drops the remainder: 1535 bytes print as 1 KB.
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
    // Return code 4 when no record or no port argument is given; argv[0] names the port in every
    // message below.
    if (!record || record->argc < 1)
        return 4;
    // Static so the same text serves the three allocation failures of this handler.
    static const char kAllocFailed[] = "\nERROR: KESTRO_GetPortStatistics: Unable to allocate buffer\n";

    Port port(record->address);
    uint32_t ft = 0;
    bool allocFailed = false;
    // The function type is needed both to choose whether the adapter generation is read and to
    // excuse missing FC counters on other functions.
    MX_STATUS status = readFunctionType(port, ft, allocFailed);
    if (allocFailed) {
        std::printf("%s", kAllocFailed);
        return 1;
    }
    if (status != MX_OK)
        return reportFailure({"MX_GetPortAttributes call failed (%d)\n"}, status);

    // Both features are read once; the PHY feature also decides below whether missing PHY counters
    // are silently skipped.
    bool phyFeature = port.hasFeature(MX_FEATURE_10GBASET_PHY);
    bool profileFeature = port.hasFeature(MX_FEATURE_PROFILE_MGMT);

    // "clear" as the second argument turns the command into a reset and prints no counters.
    if (record->argc >= 2 && std::strcmp(record->argv[1], "clear") == 0) {
        // The reset needs both features; without them the handler returns the status without
        // printing a message.
        if (!phyFeature || !profileFeature)
            return MX_ERR_FUNCTION_NOT_SUPPORTED;
        status = MX_Clear10GBaseTCounter(port.proxy(), port.address());
        if (status == MX_OK)
            std::printf("\nCounters for %s have been reset to 0.\n", record->argv[0]);
        return status;
    }

    std::printf("\nPort Statistics for %s\n\n", record->argv[0]);

    // The adapter generation decides whether the loop counters apply.
    int generation = kGenerationUnknown;
    // Only FC-type functions read the adapter attributes; for others the generation stays unknown,
    // so no counter is replaced by all-ones.
    if (isFcFunction(ft)) {
        AttrBlock hba(kHbaAttributes);
        if (!hba) {
            std::printf("%s", kAllocFailed);
            return 1;
        }
        if (MX_STATUS failed = port.read(hba, {"\nERROR: MX_GetHBAAttributes call failed (%d)\n"}))
            return failed;
        AttrValue g = hba.get(MX_HBAATTR_ADAPTER_GENERATION);
        // Only the first byte of the attribute is taken as the generation, and only when it holds
        // at least one byte.
        if (g.present() && g.length > 0)
            generation = g.data[0];
    }

    {
        // Scoped so the statistics block is released before the target statistics are fetched.
        AttrBlock block(kPortStatistics);
        if (!block) {
            std::printf("%s", kAllocFailed);
            return 1;
        }
        if (MX_STATUS failed = port.read(block, {"\nERROR: MX_GetPortStatistics call failed (%d)\n"}))
            return failed;
        for (const AttrRow& row : PortStatRows) {
            // The zero sentinel ends the walk; every real row has a non-zero ID.
            if (row.id == 0)
                break;
            const uint16_t id = row.id;
            AttrValue v = block.get(id);
            // A value that failed is not always an error: the two checks below drop rows that
            // cannot exist on this port before anything is printed.
            if (v.failed()) {
                // Without the 10GBASE-T PHY feature the three PHY counters are expected to fail
                // and are skipped silently.
                if (!phyFeature && (id == MX_PORTSTAT_MDI_PLL_EVENTS || id == MX_PORTSTAT_EMI_EVENTS ||
                                    id == MX_PORTSTAT_PHY_FRAMES))
                    continue;
                // Non-FC functions skip failures in the two FC counter ranges; note that the Rx
                // Port Busy to Rx Fabric Busy gap is not covered, so an ID between them would
                // still print an error.
                if (!isFcFunction(ft) && (inRange(id, MX_PORTSTAT_EXCHANGE_COUNT, MX_PORTSTAT_RX_PORT_BUSY_COUNT) ||
                                          inRange(id, MX_PORTSTAT_RX_FABRIC_BUSY_COUNT, MX_PORTSTAT_ARBITRATION_TIMEOUT)))
                    continue;
                // Any other failure prints the ID in hex with its status and goes on with the next
                // row, so one bad counter does not hide the rest.
                std::printf("\nERROR: MX_GetPortStatistics: MX_GetAttributeValue call failed for Attribute ID %x (%d)\n",
                            id, v.status);
                displayRMerror(v.status);
                continue;
            }
            // An absent value that did not fail prints no line at all.
            if (!v.present())
                continue;
            uint64_t counter = v.u64();
            // On the loop-less generation the counters from Primary Sequence Timeout to
            // Arbitration Timeout are forced to all-ones, the same value 2portstat prints as N/A.
            if (generation == kGenerationWithoutLoop &&
                inRange(id, MX_PORTSTAT_PRIMARY_SEQUENCE_TIMEOUT, MX_PORTSTAT_ARBITRATION_TIMEOUT))
                counter = ~0ull;  // no loop on this adapter generation
            // The label is left-aligned in 24 columns; counterText supplies the value and line
            // end.
            std::printf("%-24s: %s", row.label, counterText(counter).c_str());
        }
    }

    uint32_t driverType = 0;
    // A driver type that cannot be read is treated like initiator mode: the target statistics are
    // skipped and the handler still returns 0.
    if (port.driverType(driverType) == MX_OK && driverType == MX_DRIVER_TYPE_TARGET_MODE) {
        status = printTargetStatistics(port);
        // A failure of the target statistics becomes the handler's result even though the port
        // counters were already printed.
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

    Port port(record->address);
    uint32_t ft = 0;
    bool allocFailed = false;
    MX_STATUS status = readFunctionType(port, ft, allocFailed);
    if (allocFailed) {
        std::printf("%s", kAllocFailed);
        return 1;
    }
    if (status != MX_OK)
        return reportFailure({"KESTRO_ResetPortStatistics call failed (%d)\n"}, status);
    // Only iSCSI, NIC and RoCE are refused; any other type, including 0 from an absent attribute,
    // goes on to the reset.
    if (ft == MX_FT_ISCSI || ft == MX_FT_NIC || ft == MX_FT_ROCE) {
        displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    // The reset is sent without first opening the port or reading any features.
    status = MX_ResetPortStatistics(port.proxy(), port.address());
    if (status != MX_OK)
        displayRMerror(status);
    else
        std::printf("\nCounters for %s have been reset to 0.\n", record->argv[0]);
    // The driver status is returned as is, so 0 means the counters were reset.
    return status;
}

KESTRO_HANDLER(KESTRO_GetPortStatistics2)
{
    if (!record || record->argc < 1)
        return 4;
    // The heading is printed before the block is allocated, so an allocation failure follows it.
    std::printf("\nPort Statistics for %s\n\n", record->argv[0]);

    AttrBlock block(kPortStatistics2);
    if (!block) {
        std::printf("\nERROR: KESTRO_GetPortStatistics2: Unable to allocate buffer\n");
        return 1;
    }
    Port port(record->address);
    // A non-zero status from the read ends the handler with that status; no counters are printed.
    if (MX_STATUS status = port.read(block, {"\nERROR: MX_GetPortStatistics2 call failed (%d)\n"}))
        return status;
    // Unlike portstatistics, no function type or feature is consulted here: every failed counter
    // is reported.
    for (const AttrRow& row : PortStatRows2) {
        if (row.id == 0)
            break;
        AttrValue v = block.get(row.id);
        if (v.failed()) {
            std::printf("\nERROR: MX_GetPortStatistics: MX_GetAttributeValue call failed for Attribute ID %x (%d)\n",
                        row.id, v.status);
            displayRMerror(v.status);
            continue;
        }
        if (!v.present())
            continue;
        uint64_t counter = v.u64();
        std::printf("%-24s: ", row.label);
        // All-ones marks a counter that does not apply and prints N/A; any other value prints as
        // signed decimal.
        if (counter == ~0ull)
            std::printf(" N/A\n");
        else
            std::printf(" %lld\n", static_cast<long long>(counter));
    }
    return 0;
}
