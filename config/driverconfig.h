// Applying a .dpv file: finding the file and checking that it was saved for this driver.
#pragma once

#include "mgmt/mx_core.h"

#include <cstdint>
#include <string>

// Resolves `name` to the file to read: as given, or, when that cannot be opened and the
// name holds no directory, inside the repository directory. Replaces the name with the
// path found and returns 0, or prints why not and returns the command's status.
int checkInputFile(std::string& name);

// 0 when the driver token of a file fits the port's driver type, else 1 (a failure to
// read the driver name, needed for some types, is reported and counts as a mismatch).
int verifyDriverMatch(const MX_WWN& proxy, const MX_WWN& address, uint32_t driverType, const std::string& token);

namespace kestro::config {

// The repository directory of .dpv files, inside the host directory.
std::string repositoryDir();

}  // namespace kestro::config
