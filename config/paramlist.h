// What the driver-parameter commands share: reading a parameter list with the resize
// rule, reporting a failed set, and the messages that follow a successful one.
#pragma once

#include "mgmt/call.h"

#include <cstdint>
#include <string>

namespace kestro::config {

// Room of the first read of a list, in records.
constexpr uint32_t kListRoom = 52;

// A parameter list: the library's records, with a count kept apart.
using ParamList = GrowingList<MX_DRIVER_PARAM>;

// Reads the port's list (or its driver's global list) with room for `room` records, by
// the resize rule (a second attempt with the room the library asks for).
ListRead readList(Port& port, bool global, uint32_t room, ParamList& list);

// The name of a record as text (at most 31 characters).
std::string recordName(const MX_DRIVER_PARAM& record);

// Reports a failed MX_SetDriverParam and returns the status the command ends with.
MX_STATUS reportSetFailure(Port& port, MX_STATUS status);

// The message telling when a new value takes effect, by activation class.
void printActivationMessage(uint16_t activation);
// The warning after a permanent global change on the driver whose changes rebuild the RAM
// disk image (MX_DRIVER_TYPE_RAMDISK); printed when the driver type reads so.
void warnIfRamDiskRebuild(Port& port);

}  // namespace kestro::config
