// What the driver-parameter commands share: reading a parameter list with the resize
// rule, reporting a failed set, and the messages that follow a successful one.
#pragma once

#include "mgmt/mxapi.h"

#include <cstdint>
#include <string>

namespace drvparams {

// Room of the first read of a list, in records.
constexpr uint32_t kListRoom = 52;

// A parameter list in a zeroed buffer of the library's records.
struct ParamList {
    MX_DRIVER_PARAM* records = nullptr;
    uint32_t count = 0;
    ParamList() = default;
    ParamList(const ParamList&) = delete;
    ParamList& operator=(const ParamList&) = delete;
    ~ParamList();
    bool allocate(uint32_t room);  // zeroed room for `room` records
};

// Where reading a list failed.
enum class ReadFailure { None, Alloc, First, Retry };

// Reads the port's list (or its driver's global list) with room for `room` records; when
// the library answers that the room is too small (7 or 191) the buffer is reallocated for
// the count it gives and the call repeated once.
MX_STATUS readList(const MX_WWN& proxy, const MX_WWN& address, bool global, uint32_t room, ParamList& list,
                   ReadFailure& failure);

// The name of a record as text (at most 31 characters).
std::string recordName(const MX_DRIVER_PARAM& record);

// Reports a failed MX_SetDriverParam and returns the status the command ends with.
MX_STATUS reportSetFailure(const MX_WWN& proxy, const MX_WWN& address, MX_STATUS status);

// The message telling when a new value takes effect, by activation class.
void printActivationMessage(uint16_t activation);
// The warning after a permanent global change on the driver whose changes rebuild the RAM
// disk image (driver type 5); printed when the driver type reads 5.
void warnIfRamDiskRebuild(const MX_WWN& proxy, const MX_WWN& address);

// The proxy address of the host in effect; false (status printed) when it cannot be had.
bool proxyFor(MX_WWN& proxy, MX_STATUS& status);

}  // namespace drvparams
