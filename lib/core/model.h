// The host model as operations see it. Operations never touch the files or the whole
// document: they ask a Model for adapters and ports (a read), or a ModelEdit for the parts
// they change (a write, under the model lock). How the model is stored is this class's
// business alone (storage.h): one file per adapter, the host sections and the host state
// in files of their own, and an index naming them, so that a command reads only the
// adapters it touches.
//
//   Model        read view: adapters in model order, ports by address or instance, host
//                sections, host state. Each file is read on first use, so an operation
//                that reads nothing costs nothing and one addressed to a port reads the
//                index and that port's adapter.
//   ModelEdit    a Model for changing, holding the model lock for its life: every mutable
//                accessor records what it hands out (which adapters, the host sections,
//                the host state), and save() writes only the files that hold those.
//
// The process keeps one read model (readModel()). It stays valid while the index (and
// the host facts) keep their identity and time stamps: refreshIfChanged() drops what
// another process replaced, keeping every adapter whose file is unchanged, and the model
// a ModelEdit has just saved becomes the read model, so nothing is parsed twice.
//
// A model that cannot be read (missing, broken, or of the wrong shape) throws
// ModelUnreadable from the accessor; the library's entries turn it into MX_ERR_MODEL.
#pragma once

#include "lib/core/host.h"
#include "mgmt/mx_core.h"

#include <cstddef>
#include <memory>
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
struct ModelData;

class Model {
public:
    // The model of the host directory, read from its files on first use.
    Model();
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Adapters in model order.
    size_t adapterCount() const;
    const json& adapter(size_t index) const;

    // The port with this address. Exact matches first, so that a MAC address with "/n"
    // picks its logical HBA; a MAC address typed without a number names the port of that
    // MAC address whatever its number. Reads only the index and the port's adapter.
    PortRef findPort(const MX_WWN& address) const;

    // The first port in model order whose "instance" is this number (a map built once).
    PortRef findInstance(uint64_t instance) const;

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
    // a file of its own next to the adapters; an empty object while there is none.
    const json& hostState() const;

    // The whole adapter model as one document, in the form templates are written in
    // ({"adapters": [...], host sections...}): for tools and tests, never for operations
    // (it reads and copies every adapter).
    json toDocument() const;

    // Forgets what was read, so that the next access reads the files again.
    void forget();

    // Drops what other processes replaced since it was read (the index, or the single
    // file), keeping the adapters whose files are unchanged.
    void refreshIfChanged();

protected:
    friend class ModelEdit;
    struct InMemory {};
    Model(InMemory, json adapters, json state);

    ModelData& data() const;  // the index (or the single file), read on first use
    const json& adapterAt(size_t index) const;

    mutable std::unique_ptr<ModelData> data_;
    bool inMemory_ = false;
    bool edit_ = false;  // a ModelEdit: takes over what the read model holds
};

class ModelEdit : public Model {
public:
    // Takes the model lock; the files are read afresh on first use under it (an adapter
    // the read model already holds from the same file is taken over, not read again).
    ModelEdit();
    ~ModelEdit() override;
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

    // Writes what changed (each changed file under a new name, then the index that
    // commits them all at once) and makes the result the process's read model. A model
    // in the single-file form is laid out in files on its first change. False when a
    // file could not be written (the model on disk is then unchanged), with errno telling why.
    bool save();

private:
    friend class Model;
    ModelEdit(InMemory tag, json adapters, json state);
    void takeOver() const;

    std::optional<ModelLock> lock_;
    Changes changes_;
    bool saved_ = false;
};

// The model this process reads through: read once, kept until invalidateCache() or
// until refreshIfChanged() finds its files replaced.
const Model& readModel();
void forgetReadModel();
// Before each command of a long-lived process (the shell, the agent): drops the host
// facts and the parts of the read model that another process changed.
void refreshIfChanged();

// Lays out the host directory's model from its logical form ({"adapters": [...], host
// sections...}, as templates hold it) and its host state, replacing the model that was
// there in either form, under the model lock (mxhost create and convert, the tests' host
// layout). False when a file could not be written. Throws ModelUnreadable when `logical`
// is not a model.
bool layOutModel(const json& logical, const json& state);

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
    const size_t count = adapterCount();
    for (size_t a = 0; a < count; ++a) {
        const json& adapter = adapterAt(a);
        const json& ports = arrayAt(adapter, "ports");
        for (size_t p = 0; p < ports.size(); ++p) {
            PortRef ref{&adapter, &ports[p], a, p};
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
