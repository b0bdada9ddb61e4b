// The program's kit for calling the management library. Every handler goes through it:
//
//   - Port: the proxy address of the host in effect and the adapter address a handler
//     works on, and the call-or-report step (Port::call): obtain the proxy address, make
//     the call, and when either fails print the handler's own failure line and the
//     library's text of the status, and give the status back;
//   - attribute blocks (mgmt/attrvalue.h): one buffer size per kind, filled through the
//     port, read value by value;
//   - lists that grow (readGrowingList): the resize rule written once.
#pragma once

#include "mgmt/attrvalue.h"
#include "mgmt/mxapi.h"
#include "mgmt/mxutil.h"
#include "mgmt/replybuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kestro {

// ---- failures ----------------------------------------------------------------------------

// How a handler words a failed library call: its own line, a printf format with one %d
// for the status (none when `format` is null), then the library's text of the status
// (displayRMerror) unless `libraryText` is false.
struct Failure {
    const char* format;
    bool libraryText = true;
};

// A failure line printed without the library's text.
constexpr Failure withoutLibraryText(const char* format) { return Failure{format, false}; }

// Prints the failure for `status` and returns the status.
MX_STATUS reportFailure(const Failure& failure, MX_STATUS status);

// ---- the port a handler works on -----------------------------------------------------------

class Port {
public:
    // A port of the host in effect; the proxy address is obtained when first needed.
    explicit Port(const MX_WWN& address) : address_(address) {}
    // A port of a host whose proxy address the caller already holds.
    Port(const MX_WWN& proxy, const MX_WWN& address) : proxy_(proxy), address_(address), opened_(true) {}

    // Obtains the proxy address of the host in effect (SetProxyAddr) the first time and
    // gives that first status on every later call. A remote host that cannot be named
    // fails the request: nothing falls back to this host.
    MX_STATUS open();
    // The same, reporting a failure.
    MX_STATUS open(const Failure& failure);

    const MX_WWN& proxy() const { return proxy_; }
    const MX_WWN& address() const { return address_; }

    // The call-or-report step: obtains the proxy address, calls `fn(proxy, address)`,
    // and when either fails prints `failure` and returns the status.
    template <typename Fn>
    MX_STATUS call(const Failure& failure, Fn&& fn)
    {
        MX_STATUS status = open();
        if (status == MX_OK)
            status = fn(proxy_, address_);
        if (status != MX_OK)
            reportFailure(failure, status);
        return status;
    }

    // Fills an attribute block by its kind's call (a block of a kind reached without a
    // proxy address does not depend on obtaining one), or by `instead`'s call into the
    // same buffer. Reports nothing.
    MX_STATUS fill(AttrBlock& block);
    MX_STATUS fill(AttrBlock& block, const BlockKind& instead);
    // Fills an attribute block and reports a failure.
    MX_STATUS read(AttrBlock& block, const Failure& failure);

    // Whether the adapter reports `feature` as supported: the query succeeds with 1.
    bool hasFeature(uint32_t feature);
    // The query itself: status, and the value (MX_FEATURE_SUPPORTED, MX_FEATURE_NOT_REPORTED...).
    MX_STATUS feature(uint32_t feature, uint32_t& value);
    // The driver type of the port's driver (MX_DRIVER_TYPE_...).
    MX_STATUS driverType(uint32_t& type);

private:
    MX_STATUS fillInto(AttrBlock& block, const BlockKind& by);

    MX_WWN proxy_{};
    MX_WWN address_{};
    bool opened_ = false;
    MX_STATUS openStatus_ = MX_OK;
};

// ---- lists that grow -----------------------------------------------------------------------

// Whether a list call said its room was too small; the count word then holds the
// count needed.
constexpr bool isListTooSmall(MX_STATUS status)
{
    return status == MX_ERR_BUFFER_TOO_SMALL || status == MX_ERR_LIST_TOO_SMALL || status == MX_ERR_NO_MEMORY;
}

// A list the library fills, in room the caller chooses: a header holding the count word
// (the room on entry, the number of records on return; the header's first 32-bit word
// unless another offset is given), then the records. A call that takes its count
// separately uses a list without a header; its count word is kept here (countWord()).
// Zeroed, owned, freed on every path.
template <typename Record>
class GrowingList {
public:
    explicit GrowingList(size_t headerBytes = 0, size_t countOffset = 0)
        : header_(headerBytes), countOffset_(headerBytes >= countOffset + sizeof(uint32_t) ? countOffset : 0)
    {
    }
    GrowingList(const GrowingList&) = delete;
    GrowingList& operator=(const GrowingList&) = delete;

    // Zeroed room for `capacity` records (at least one is allocated); the count word
    // holds `capacity`. False when memory is short: the list is then empty.
    bool allocate(uint32_t capacity)
    {
        buffer_.reset();
        capacity_ = 0;
        separateCount_ = 0;
        size_t room = capacity ? capacity : 1;
        if (room > (SIZE_MAX - header_) / sizeof(Record))
            return false;
        buffer_.reset(static_cast<uint8_t*>(std::calloc(1, header_ + room * sizeof(Record))));
        if (!buffer_)
            return false;
        capacity_ = capacity;
        *countWord() = capacity;
        return true;
    }

    // What a call with the count in its header takes.
    void* buffer() { return buffer_.get(); }
    // What a call with a separate count takes (the first header word otherwise).
    uint32_t* countWord()
    {
        return header_ >= sizeof(uint32_t) ? reinterpret_cast<uint32_t*>(buffer_.get() + countOffset_) : &separateCount_;
    }
    Record* records() { return reinterpret_cast<Record*>(buffer_.get() + header_); }
    const Record& operator[](uint32_t i) const { return reinterpret_cast<const Record*>(buffer_.get() + header_)[i]; }
    Record& operator[](uint32_t i) { return records()[i]; }

    // The room allocated, in records.
    uint32_t capacity() const { return capacity_; }
    // The count word as the library left it.
    uint32_t reported() const
    {
        if (!buffer_)
            return 0;
        if (header_ < sizeof(uint32_t))
            return separateCount_;
        uint32_t n;
        std::memcpy(&n, buffer_.get() + countOffset_, sizeof n);
        return n;
    }
    // The number of records a loop may visit: what the library reported, never more than
    // the room allocated, whatever a library or a remote agent says.
    uint32_t count() const
    {
        uint32_t n = reported();
        return n < capacity_ ? n : capacity_;
    }

private:
    size_t header_;
    size_t countOffset_;
    MallocPtr<uint8_t> buffer_;
    uint32_t capacity_ = 0;
    uint32_t separateCount_ = 0;
};

// How reading a list went.
struct ListRead {
    MX_STATUS status = MX_OK;    // the library's status; MX_ERR_NO_MEMORY when room could not be allocated
    bool allocFailed = false;    // room could not be allocated
    bool secondAttempt = false;  // the first call found the room too small: what follows is the second attempt
    bool tooLarge = false;       // the count needed is above what the caller takes: no second attempt
    uint32_t needed = 0;         // the count the library asked for, when it asked

    bool ok() const { return status == MX_OK; }
};

constexpr uint32_t kNoListLimit = UINT32_MAX;

// The resize rule. Calls `fn(list)` with room for `capacity` records; when the library
// answers that the room is too small (7, 191 or 193) the list is reallocated once for
// the count it asks (unless that is above `maxCapacity`) and the call made once more.
// Whatever the outcome, list.count() never exceeds the room allocated.
template <typename Record, typename Fn>
ListRead readGrowingList(GrowingList<Record>& list, uint32_t capacity, Fn&& fn, uint32_t maxCapacity = kNoListLimit)
{
    ListRead r;
    if (!list.allocate(capacity)) {
        r.allocFailed = true;
        r.status = MX_ERR_NO_MEMORY;
        return r;
    }
    r.status = fn(list);
    if (!isListTooSmall(r.status))
        return r;
    r.needed = list.reported();
    if (r.needed > maxCapacity) {
        r.tooLarge = true;
        return r;
    }
    r.secondAttempt = true;
    if (!list.allocate(r.needed)) {
        r.allocFailed = true;
        r.status = MX_ERR_NO_MEMORY;
        return r;
    }
    r.status = fn(list);
    return r;
}

// The node (port) addresses of a host (MX_GetAllNodeAddr): the list header of
// MX_NODELIST_HEADER bytes, then 8-byte addresses.
class NodeList : public GrowingList<MX_WWN> {
public:
    NodeList() : GrowingList<MX_WWN>(MX_NODELIST_HEADER) {}
};
static_assert(sizeof(MX_WWN) == 8);

// Room for this many node addresses at first.
constexpr uint32_t kNodeListRoom = 256;

// Reads the node addresses of the host `proxy` names, with the resize rule.
ListRead readNodeList(const MX_WWN& proxy, NodeList& list);

}  // namespace kestro
