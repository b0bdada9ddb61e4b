// The secret store of the emulated host: the secrets its adapters keep (DH-CHAP
// passwords, and the fabric switch's own), apart from the model that `mxhost show`
// prints and the agent serves. Designed for every kind of secret the host keeps (iSCSI
// CHAP secrets, encryption keys): a secret is named by a namespace ("dhchap",
// "fabric", ...) and a name within it.
//
//   - One file, opt/VEZuri/mxmgr/secrets.json in the host directory, readable and
//     writable by its owner only (0600). It is read only when it is a regular file of
//     this user that no one else may read, opened without following a link; anything
//     else fails with MX_ERR_SECRET_STORE. A change writes a new file (created
//     exclusively, 0600) and renames it over the old one, under the store's own lock.
//   - No value ever leaves the library: a caller may ask whether a secret exists, its
//     kind (which is no secret: e.g. the form a password was typed in), and whether a
//     candidate matches it (compared in constant time), never for the value.
//
// The file: {"secrets": {"<namespace>": {"<name>": {"kind": N, "value": "<hex>"}}}}.
#pragma once

#include "lib/core/host.h"
#include "mgmt/mx_core.h"

#include <cstddef>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mx::secrets {

// The store's file in the host directory.
std::string storeFile();

// Overwrites a secret's bytes once done with it. An empty buffer (whose data may be null)
// has nothing to overwrite.
inline void wipeBytes(void* data, size_t size)
{
    if (size != 0)
        explicit_bzero(data, size);
}

// Compares two byte strings in time that depends on their lengths only.
bool constantTimeEqual(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize);

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Reads the store as it is on disk (a store not yet written is empty). 0, or
    // MX_ERR_SECRET_STORE.
    int load();
    // Writes the store: 0, or MX_ERR_SECRET_STORE. Call under a StoreLock.
    int save() const;

    bool has(const std::string& ns, const std::string& name) const;
    std::optional<uint32_t> kind(const std::string& ns, const std::string& name) const;
    // Whether the secret exists and its value is these bytes.
    bool matches(const std::string& ns, const std::string& name, const uint8_t* data, size_t size) const;
    // Whether both secrets exist and have the same value.
    bool same(const std::string& ns1, const std::string& name1, const std::string& ns2, const std::string& name2) const;

    void set(const std::string& ns, const std::string& name, uint32_t kind, const uint8_t* data, size_t size);
    void erase(const std::string& ns, const std::string& name);
    // Gives `to` the value and kind of `from`, or erases `to` when `from` does not exist.
    void copy(const std::string& ns, const std::string& from, const std::string& to);
    // The value into `out`, for the library's own use on the wire (a CHAP login hands it
    // to the protocol code); the caller wipes `out` when done. False when absent.
    bool reveal(const std::string& ns, const std::string& name, std::string& out) const;

private:
    // The value's bytes, wiped when done with.
    struct Value {
        std::vector<uint8_t> bytes;
        bool found = false;
        ~Value();
    };
    Value value(const std::string& ns, const std::string& name) const;
    const json* entry(const std::string& ns, const std::string& name) const;

    json doc_ = json::object();
};

// The store's lock (var/run/mxapi/secrets.lock), held for the life of the object: a
// change reads the store, changes it and saves it under the lock, so that concurrent
// changes lose nothing.
class StoreLock {
public:
    StoreLock();
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Runs change(Store&) on the store as it is on disk, under its lock; when it returns 0
// the store is saved. Returns its status, or MX_ERR_SECRET_STORE.
template <class Change>
int update(Change&& change)
{
    StoreLock lock;
    if (!lock.held())
        return MX_ERR_SECRET_STORE;
    Store store;
    if (int status = store.load())
        return status;
    int status = change(store);
    if (status == 0)
        status = store.save();
    return status;
}

}  // namespace mx::secrets
