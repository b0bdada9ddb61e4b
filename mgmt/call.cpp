/*
 * Binds each attribute-block kind to its library call and implements Port's lazy proxy lookup,
 * block filling, failure reporting, feature and driver-type queries, and the node-list read. The
 * adapters in the anonymous namespace give every fill call one signature, and those for the second
 * attribute spaces drop the proxy. Port::open runs SetProxyAddr once and caches its status, so
 * every later method that needs the proxy repeats that first result.
 */
#include "mgmt/call.h"

#include <cstdio>

namespace kestro {

namespace {

MX_STATUS fillHba(const MX_WWN& proxy, const MX_WWN& address, void* buffer, uint32_t* size)
{
    return MX_GetHBAAttributes(proxy, address, buffer, size);
}
MX_STATUS fillHba2(const MX_WWN&, const MX_WWN& address, void* buffer, uint32_t* size)
{
    return MX_GetHBAAttributes2(address, buffer, size);
}
MX_STATUS fillPort(const MX_WWN& proxy, const MX_WWN& address, void* buffer, uint32_t* size)
{
    return MX_GetPortAttributes(proxy, address, buffer, size);
}
MX_STATUS fillPort2(const MX_WWN&, const MX_WWN& address, void* buffer, uint32_t* size)
{
    return MX_GetPortAttributes2(address, buffer, size);
}
MX_STATUS fillStats(const MX_WWN& proxy, const MX_WWN& address, void* buffer, uint32_t* size)
{
    return MX_GetPortStatistics(proxy, address, buffer, size);
}
MX_STATUS fillStats2(const MX_WWN&, const MX_WWN& address, void* buffer, uint32_t* size)
{
    return MX_GetPortStatistics2(address, buffer, size);
}
MX_STATUS fillServer(const MX_WWN& proxy, const MX_WWN& address, void* buffer, uint32_t* size)
{
    return MX_GetServerAttributes(proxy, address, buffer, size);
}
MX_STATUS fillDiscovery(const MX_WWN& proxy, const MX_WWN& address, void* buffer, uint32_t* size)
{
    return MX_GetDiscoveryAttributes(proxy, address, buffer, size);
}

}  // namespace

// The third field tells fillInto whether a failed open() stops the fill; the three kinds marked
// false are filled even when no proxy address could be obtained.
const BlockKind kHbaAttributes{MX_HBA_ATTR_BLOCK_SIZE, fillHba, true};
const BlockKind kHbaAttributes2{MX_HBA_ATTR_BLOCK_SIZE, fillHba2, false};
const BlockKind kPortAttributes{MX_PORT_ATTR_BLOCK_SIZE, fillPort, true};
const BlockKind kPortAttributes2{MX_PORT_ATTR_BLOCK_SIZE, fillPort2, false};
const BlockKind kPortStatistics{MX_PORT_STATS_BLOCK_SIZE, fillStats, true};
const BlockKind kPortStatistics2{MX_PORT_STATS_BLOCK_SIZE, fillStats2, false};
const BlockKind kServerAttributes{MX_SERVER_ATTR_BLOCK_SIZE, fillServer, true};
const BlockKind kDiscoveryAttributes{MX_DISCOVERY_BLOCK_SIZE, fillDiscovery, true};

MX_STATUS reportFailure(const Failure& failure, MX_STATUS status)
{
    if (failure.format)
        std::printf(failure.format, status);
    if (failure.libraryText)
        displayRMerror(status);
    return status;
}

MX_STATUS Port::open()
{
    if (!opened_) {
        openStatus_ = SetProxyAddr(&proxy_);
        opened_ = true;
    }
    return openStatus_;
}

MX_STATUS Port::open(const Failure& failure)
{
    MX_STATUS status = open();
    return status == MX_OK ? MX_OK : reportFailure(failure, status);
}

MX_STATUS Port::fillInto(AttrBlock& block, const BlockKind& by)
{
    // A block reached without a proxy address is read whatever obtaining one gave.
    MX_STATUS status = open();
    if (status != MX_OK && by.usesProxy)
        return status;
    // The call gets a pointer to a local copy, so whatever it writes there never alters the shared
    // BlockKind's size.
    uint32_t size = block.kind().size;
    // With fill(block, instead), `by` may differ from the block's kind, but the size still comes
    // from the block, which is the buffer actually allocated.
    return by.fill(proxy_, address_, block.data(), &size);
}

MX_STATUS Port::fill(AttrBlock& block) { return fillInto(block, block.kind()); }

MX_STATUS Port::fill(AttrBlock& block, const BlockKind& instead) { return fillInto(block, instead); }

MX_STATUS Port::read(AttrBlock& block, const Failure& failure)
{
    MX_STATUS status = fill(block);
    return status == MX_OK ? MX_OK : reportFailure(failure, status);
}

MX_STATUS Port::feature(uint32_t number, uint32_t& value)
{
    // Zeroed first so that a failed open() leaves 0 rather than the caller's earlier value.
    value = 0;
    MX_STATUS status = open();
    return status == MX_OK ? MX_GetHBAFeature(proxy_, address_, number, &value) : status;
}

bool Port::hasFeature(uint32_t number)
{
    uint32_t value = 0;
    // A failed query counts as unsupported, the same as any reported value other than
    // MX_FEATURE_SUPPORTED.
    return feature(number, value) == MX_OK && value == MX_FEATURE_SUPPORTED;
}

MX_STATUS Port::driverType(uint32_t& type)
{
    type = 0;
    MX_STATUS status = open();
    return status == MX_OK ? MX_GetDriverType(proxy_, address_, &type) : status;
}

ListRead readNodeList(const MX_WWN& proxy, NodeList& list)
{
    // Room for 256 addresses at first; when the library reports that as too small, readGrowingList
    // reallocates once for the count it asks and calls again, with no upper limit.
    return readGrowingList(list, kNodeListRoom, [&](auto& l) { return MX_GetAllNodeAddr(proxy, l.buffer()); });
}

}  // namespace kestro
