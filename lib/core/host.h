// The emulated host: its directory, its files, and its facts (host.json). Facts are
// small and read at start-up; the adapter model and the host state are reached through
// the Model facade (model.h), read only when an operation first needs them.
#pragma once

#include "lib/core/fd.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace mx {

using json = nlohmann::ordered_json;

// The host directory: MX_HOST_DIR when set, else the build tree's demo host, else "/".
const std::string& hostDir();
// Serve another host directory from now on (the agent and mxhost use this).
void setHostDir(const std::string& dir);
// A path inside the host directory: hostPath("/etc/x") is <hostdir>/etc/x.
std::string hostPath(const std::string& absolute);

// Where the library keeps its files inside the host directory.
std::string installDir();      // ends with '/'
std::string factsFile();       // host facts, users and injected failures
// The adapter model and host state of a host directory in the single-file form, still
// read while adapters.json exists (storage.h has the form the library writes).
std::string modelFile();       // adapters.json
std::string stateFile();       // state.json
std::string lockDir();

// Reads a JSON file that may hold // and /* */ comments. Returns nullopt when it
// cannot be read or parsed.
std::optional<json> readJsonFile(const std::string& path);
// Writes a JSON file completely to a new file and renames it over the old one.
bool writeJsonFile(const std::string& path, const json& value);

// Exclusive lock of the host model, held for the life of the object.
class ModelLock {
public:
    ModelLock();
    ~ModelLock();
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;
    bool held() const { return static_cast<bool>(fd_); }

private:
    UniqueFd fd_;
};

// Host facts (host.json), read once per process. Empty object when missing.
const json& facts();
// Forget cached facts and model, e.g. after another process changed them.
void invalidateCache();
// Forget the cached facts when another process replaced or changed host.json.
void refreshFacts();

}  // namespace mx
