// The host model as operations see it. Operations never touch the files or the whole
// document: they ask a Model for adapters and ports (a read), or a ModelEdit for the parts
// they change (a write, under the model lock). How the model is stored is this class's
// business alone: today the adapters are one file (adapters.json) and the host-wide state
// another (state.json); a storage of one file per adapter plus an index can replace it
// without touching any operation.
//
//   Model        read view: adapters in model order, ports by address, host sections,
//                host state. Loaded on first use, so an operation that reads nothing
//                costs nothing.
//   ModelEdit    a Model for changing, holding the model lock for its life: every mutable
//                accessor records what it hands out (which adapters, the host sections,
//                the host state), and save() writes only the files that hold those.
//
// A model that cannot be read (missing, broken, or of the wrong shape) throws
// ModelUnreadable from the accessor; the library's entries turn it into MX_ERR_MODEL.
#pragma once

#include "lib/core/host.h"
#include "mgmt/mx_core.h"

#include <cstddef>
#include <optional>
#include <set>
#include <stdexcept>
#include <type_traits>

namespace mx {

struct ModelUnreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A port (PCI function) of the model with its adapter. Empty when no port matched.
struct PortRef {
    const json* adapter = nullptr;
    const json* port = nullptr;
    size_t adapterIndex = 0;
    size_t portIndex = 0;
    explicit operator bool() const { return port != nullptr; }
};

// The same for changing: handed out by a ModelEdit, which has recorded the change.
struct PortEdit {
    json* adapter = nullptr;
    json* port = nullptr;
    size_t adapterIndex = 0;
    size_t portIndex = 0;
    explicit operator bool() const { return port != nullptr; }
    PortRef view() const { return {adapter, port, adapterIndex, portIndex}; }
};

class ModelEdit;

class Model {
public:
    // The model of the host directory, read from its files on first use.
    Model() = default;
    virtual ~Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Adapters in model order.
    size_t adapterCount() const;
    const json& adapter(size_t index) const;

    // The port with this address. Exact matches first, so that a MAC address with "/n"
    // picks its logical HBA; a MAC address typed without a number names the port of that
    // MAC address whatever its number.
    PortRef findPort(const MX_WWN& address) const;

    // Calls visit(const PortRef&) for every port in model order; a visitor that returns
    // bool stops the walk by returning false.
    template <class Visit>
    void forEachPort(Visit&& visit) const;

    // A host-wide section of the adapter model (a key at its top level, such as
    // "globalDriverParams"): configuration that belongs to the host's drivers rather than
    // to one adapter. Null when absent.
    const json& hostSection(const char* key) const;

    // Host-wide state that belongs to no adapter and is not configuration: dump
    // settings, registrations, running operations, event queues, the boot time. Kept in
    // state.json next to the adapter model; an empty object while the file is absent.
    const json& hostState() const;

    // The whole adapter model as one document: for tools and tests, never for
    // operations (a per-adapter storage would have to assemble it).
    json toDocument() const;

    // Forgets what was read, so that the next access reads the files again.
    void forget();

protected:
    struct InMemory {};
    Model(InMemory, json adapters, json state);

    json& doc() const;    // the adapter model document, read on first use
    json& state() const;  // the host state, read on first use
    const json& adapterList() const;

    mutable std::optional<json> doc_;
    mutable std::optional<json> state_;
    bool inMemory_ = false;
};

class ModelEdit : public Model {
public:
    // Takes the model lock; the files are read afresh on first use under it.
    ModelEdit();
    // A model held in memory only, for unit tests: save() writes nothing.
    static ModelEdit inMemory(json adapters, json state = json::object());

    bool locked() const { return inMemory_ || (lock_ && lock_->held()); }
    // Why the model lock is not held (ModelLock::status()); 0 while it is.
    int lockStatus() const { return inMemory_ || !lock_ ? 0 : lock_->status(); }

    json& adapterMutable(size_t index);
    PortEdit findPortMutable(const MX_WWN& address);
    // The port a read of this model found, for changing.
    PortEdit portMutable(const PortRef& ref);
    // A host section for changing; created as null when absent.
    json& hostSectionMutable(const char* key);
    json& hostStateMutable();

    // What was handed out for changing: what save() writes.
    struct Changes {
        std::set<size_t> adapters;
        bool hostSections = false;
        bool hostState = false;
        bool any() const { return !adapters.empty() || hostSections || hostState; }
    };
    const Changes& changes() const { return changes_; }

    // Writes what changed (each file completely, renamed over the old one). False when a
    // file could not be written, with errno telling why.
    bool save();

private:
    ModelEdit(InMemory tag, json adapters, json state);

    std::optional<ModelLock> lock_;
    Changes changes_;
};

// The model this process reads through: read once, kept until invalidateCache().
const Model& readModel();
void forgetReadModel();

// The value when it is an array, else an empty array: iterating it copies nothing.
const json& arrayOrEmpty(const json& value);
// The array under `key`, or an empty array.
const json& arrayAt(const json& object, const char* key);
// The 8-byte address of a model port.
MX_WWN portAddress(const json& port);
// Adapter-level values overlaid with the port's own: the port's view of section `key`.
json mergedSection(const PortRef& ref, const char* key);

template <class Visit>
void Model::forEachPort(Visit&& visit) const
{
    const json& adapters = adapterList();
    for (size_t a = 0; a < adapters.size(); ++a) {
        const json& ports = arrayAt(adapters[a], "ports");
        for (size_t p = 0; p < ports.size(); ++p) {
            PortRef ref{&adapters[a], &ports[p], a, p};
            if constexpr (std::is_same_v<std::invoke_result_t<Visit&, const PortRef&>, bool>) {
                if (!visit(ref))
                    return;
            } else {
                visit(ref);
            }
        }
    }
}

}  // namespace mx
