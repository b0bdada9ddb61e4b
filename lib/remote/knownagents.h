// The file of known agents (knownAgentsFile()): the certificate fingerprint pinned for
// each agent this host's clients reached, one line per agent, "ADDRESS PORT sha256:HEX".
// Lines that are not entries (comments, blank or malformed lines) are never used and
// always kept when the file is rewritten.
#pragma once

#include "mgmt/mx_core.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mx::remote::known {

struct Entry {
    MX_HOSTADDR agent{};      // address and port (never 0)
    std::string fingerprint;  // "sha256:" and 64 lowercase hex digits
};

// True for "sha256:" followed by 64 hex digits.
bool validFingerprint(std::string_view text);
// The entry of one line of the file, or nullopt for a comment, a blank or a malformed line.
std::optional<Entry> parseLine(std::string_view line);
// The line of an entry (with its newline).
std::string formatLine(const MX_HOSTADDR& agent, const std::string& fingerprint);

// The fingerprint pinned for the agent, empty when none. The file is read once and
// again only when it changed.
std::string pinFor(const MX_HOSTADDR& agent);
// Pins the fingerprint for the agent, in place of any it had: the file is written anew
// and renamed over the old one under a lock (of its folder), mode 0644. MX_OK, or the
// status of the failure (MX_ERR_MODEL_WRITE, MX_ERR_MODEL_BUSY, ...), with a line on
// standard error.
int pin(const MX_HOSTADDR& agent, const std::string& fingerprint);
// Removes the agent's entries, as pin() writes; MX_OK also when it had none.
int forget(const MX_HOSTADDR& agent);

}  // namespace mx::remote::known
