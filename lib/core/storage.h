// How the host model is stored: one file per adapter, a file of the host sections, a
// file of the host state, and a small index that names them, all in the model folder
// (opt/VEZuri/mxmgr/model/). Only the Model facade (model.h), mxhost and the tests' host
// layout use this header; operations never do.
//
//   model/index.json              the index: the commit point of every change
//   model/adapter-0003.17.json    adapter 3, as written by generation 17
//   model/host.12.json            the host sections (globalDriverParams, deadNicPorts...)
//   model/state.15.json           the host state (absent until first written)
//
// The index:
//   {"format": 2, "generation": 17, "host": "host.12.json", "state": "state.15.json",
//    "adapters": [{"file": "adapter-0000.17.json",
//                  "ports": ["10:00:00:90:fa:c7:11:20", "00-90-fa-d4-50-02/0"]}, ...]}
// names each adapter's file and the addresses of its ports in model order (a WWPN, or a
// MAC address with "/" and its logical HBA number), so that a command addressed to one
// port finds its adapter without reading the others.
//
// A change writes each changed file under a new name (its generation), then the index
// (a new file renamed over the old one): the index's rename commits the change as a
// whole, so a writer killed at any moment leaves the old model or the new one. Files are
// never rewritten in place, so a file named by the index is the same while its name is.
// After the commit, and under the model lock, the files the index no longer names are
// removed, with the temporary files of writers that died.
//
// A host directory in the single-file form (opt/VEZuri/mxmgr/adapters.json, with
// state.json next to it) is still read while that file exists; the first change, or
// `mxhost convert`, lays it out in this form and removes the single file.
#pragma once

#include "lib/core/host.h"
#include "mgmt/mx_core.h"

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace mx::storage {

// A file's identity and time stamps: a file whose stamp is unchanged was not replaced or
// rewritten.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileStamp& o) const;
};
FileStamp stampOf(const std::string& path);

std::string modelDir();    // <install>/model/
std::string indexFile();   // <install>/model/index.json
std::string legacyFile();  // <install>/adapters.json (the single-file form)
std::string legacyStateFile();  // <install>/state.json

// A port as the index names it: its 8-byte address (portAddress()), whether that comes
// from a MAC address ("aa-bb-cc-dd-ee-ff/n", n its logical HBA), and whether the port has
// a MAC address at all (a MAC address typed without a number then names it; a WWPN port
// that also has one is written with " mac" after its WWPN).
struct PortKey {
    MX_WWN address{};
    bool fromMac = false;
    bool hasMac = false;
    bool broken = false;  // no address can be read from the port ("?" in the index)
    bool operator==(const PortKey& o) const;
};
PortKey portKeyOf(const json& port);
std::string portKeyText(const PortKey& key);
bool parsePortKey(const std::string& text, PortKey& key);

struct IndexEntry {
    std::string file;
    std::vector<PortKey> ports;
};

struct Index {
    uint64_t generation = 0;
    std::string host;   // file of the host sections; empty: none
    std::string state;  // file of the host state; empty: none
    std::vector<IndexEntry> adapters;
};

enum class Read { Ok, Missing, Broken };

// Reads a JSON file (comments allowed).
Read readJson(const std::string& path, json& value);
// Reads the index; Broken when it is no index of this form.
Read readIndex(const std::string& path, Index& index);
std::string indexText(const Index& index);

// Writes a new file of this name (never over an existing one) completely and to disk.
bool writeNewFile(const std::string& path, const std::string& text);
// The text a model file holds.
std::string fileText(const json& value);

// Under the model lock: removes what the index does not name from the model folder, and
// temporary files ("<name>.new.<pid>") of writers no longer running from the install
// folder and the model folder.
void sweep(const Index& index);

// Writes all of `bytes` to `fd` (retrying interrupted and short writes); false on an error.
bool writeAll(int fd, std::string_view bytes);

// Replaces the file at `path` with `bytes`: written completely and to disk in a new file
// beside it (created exclusively, never through an existing file or link, private until
// given `mode`), then renamed over it. On a failure the old file is as it was, the new
// one removed, and errno tells why.
bool replaceFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace mx::storage
