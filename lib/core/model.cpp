/*
 * Holds the host's adapter model and host state, read lazily either from a model folder, whose
 * index names one file per adapter plus a host-sections file and a state file, or from the
 * single-file form while adapters.json exists. ModelData is one snapshot of what has been read,
 * and Model fills it on first access, building address and instance maps only when a lookup needs
 * them. ModelEdit holds the model lock, takes over whatever the process-wide read model already
 * holds from the very same files, and records what it changed. save() writes the changed parts
 * under new generation names and renames a new index over the old, and its data then becomes the
 * read model; refreshIfChanged compares file stamps to keep or drop cached parts.
 */
#include "lib/core/model.h"

#include "lib/core/address.h"
#include "lib/core/storage.h"
#include "lib/core/validate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace mx {

namespace {

const json& nullValue()
{
    // Null, so hostSection can return a reference for an absent key; being static, the reference
    // outlives every call.
    static const json value;
    return value;
}

const json& emptyArray()
{
    // Lets arrayAt and arrayOrEmpty hand out a reference that callers can iterate when the member
    // is missing or is not an array.
    static const json value = json::array();
    return value;
}

// All eight address bytes as one integer, used only as a hash key, so only equality matters and
// byte order does not.
uint64_t key64(const MX_WWN& a)
{
    uint64_t k;
    std::memcpy(&k, a.wwn, 8);
    return k;
}

// The first six bytes, with the upper two zero. An address whose seventh byte is 3 gives the same
// key as one whose seventh byte is 0, so a MAC lookup finds a port whatever its logicalHba byte.
uint64_t mac48(const MX_WWN& a)
{
    uint64_t k = 0;
    std::memcpy(&k, a.wwn, 6);
    return k;
}

}  // namespace

// One adapter: the file that holds it, its ports as the index names them, and the
// adapter itself once read.
struct Slot {
    // Name inside the model folder; empty for slots that came from the single file or from memory.
    std::string file;
    // Port keys in port order, as the index gives them until the adapter is read and shows
    // otherwise.
    std::vector<storage::PortKey> ports;
    // Empty until adapterAt reads the file; already filled for models split from one document.
    std::optional<json> doc;
    // While set, buildMaps recomputes the keys from the document, and neither refreshIfChanged nor
    // takeOver reuses the document.
    bool keysStale = false;  // handed out for changing: its ports may have new addresses
};

struct ModelData {
    // Files: the index form; SingleFile: adapters.json plus state.json; Memory: never read from
    // disk.
    enum class Source { Files, SingleFile, Memory } source = Source::Files;
    storage::FileStamp stamp;       // of the index, or of the single file
    // The files the index of `stamp` names (its port keys left out): while the index keeps
    // that stamp, a change under the lock knows what is on disk without reading it again.
    storage::Index onDisk;
    // Compared by refreshIfChanged and takeOver, together with stamp, to tell whether state.json
    // changed.
    storage::FileStamp stateStamp;  // of the single-file form's state.json
    // Set by followNewIndex when an adapter already read comes from a file the newer index no
    // longer names; it makes refreshIfChanged rebuild even when the stamp matches, and stops
    // takeOver.
    bool mixed = false;             // adapters read from more than one index
    // The index's generation; commit names its files after the larger of this and the disk's
    // generation, plus one.
    uint64_t generation = 0;
    std::string hostFile, stateFile;  // inside the model folder; empty: none yet
    std::vector<Slot> slots;
    std::optional<json> host;   // the host sections
    std::optional<json> state;  // the host state
    std::string unreadable;     // why a model held in memory cannot be read
    size_t adaptersAt = 0;      // where "adapters" stands among the host sections
    bool hasAdapters = true;

    // Ports by address and by instance, built when first asked.
    bool mapsBuilt = false;
    bool anyBroken = false;  // a port without a readable address: lookups ask the adapters
    // Model-order positions, each an (adapter, port) pair; exact and macs map a key to a position
    // in this vector.
    std::vector<std::pair<uint32_t, uint32_t>> flat;
    std::unordered_map<uint64_t, uint32_t> exact, macs;
    // Filled by findInstance on first use and cleared whenever an adapter is handed out for
    // changing.
    bool instancesBuilt = false;
    std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> instances;
};

namespace {

std::vector<storage::PortKey> keysOf(const json& adapter)
{
    // Keys in port order; an adapter without a "ports" array gives none.
    std::vector<storage::PortKey> keys;
    const json& ports = arrayAt(adapter, "ports");
    keys.reserve(ports.size());
    for (const json& p : ports)
        keys.push_back(storage::portKeyOf(p));
    return keys;
}

// Splits a model document in its logical form into adapters and host sections.
void split(ModelData& d, json doc, const std::string& where)
{
    // The reason is recorded rather than thrown, so an in-memory model fails on first access
    // instead of in its constructor.
    if (!doc.is_object()) {
        d.unreadable = "adapter model is not an object: " + where;
        return;
    }
    json host = json::object();
    // Counts host keys seen before "adapters", giving adaptersAt.
    size_t position = 0;
    // Reset here, so a document without the key is remembered as having none.
    d.hasAdapters = false;
    for (auto& [key, value] : doc.items()) {
        if (key == "adapters") {
            if (!value.is_array()) {
                d.unreadable = "\"adapters\" is not an array: " + where;
                return;
            }
            d.hasAdapters = true;
            d.adaptersAt = position;
            d.slots.reserve(value.size());
            // Adapter documents are moved into their slots, so a split model has every adapter
            // already read.
            for (json& adapter : value) {
                Slot slot;
                slot.ports = keysOf(adapter);
                slot.doc = std::move(adapter);
                d.slots.push_back(std::move(slot));
            }
        } else {
            host[key] = std::move(value);
            ++position;
        }
    }
    d.host = std::move(host);
}

// The index with its file names only.
storage::Index namesOf(const storage::Index& index)
{
    // Only the generation and the file names are kept: that is what onDisk needs.
    storage::Index names;
    names.generation = index.generation;
    names.host = index.host;
    names.state = index.state;
    names.adapters.reserve(index.adapters.size());
    for (const storage::IndexEntry& e : index.adapters)
        names.adapters.push_back({e.file, {}});
    return names;
}

std::unique_ptr<ModelData> fromIndex(const storage::Index& index, const storage::FileStamp& stamp)
{
    // Slots get names and port keys but no documents; host sections, state and adapters are read
    // when first asked for.
    auto d = std::make_unique<ModelData>();
    d->source = ModelData::Source::Files;
    d->stamp = stamp;
    d->onDisk = namesOf(index);
    d->generation = index.generation;
    d->hostFile = index.host;
    d->stateFile = index.state;
    d->slots.reserve(index.adapters.size());
    for (const storage::IndexEntry& e : index.adapters) {
        Slot slot;
        slot.file = e.file;
        slot.ports = e.ports;
        d->slots.push_back(std::move(slot));
    }
    return d;
}

// Reads the model's index, or the single file while the host is in that form.
std::unique_ptr<ModelData> loadData()
{
    // The single file wins whenever it exists, even beside an index.
    std::string single = storage::legacyFile();
    storage::FileStamp singleStamp = storage::stampOf(single);
    if (singleStamp.exists) {
        auto d = std::make_unique<ModelData>();
        d->source = ModelData::Source::SingleFile;
        d->stamp = singleStamp;
        json doc;
        if (storage::readJson(single, doc) != storage::Read::Ok)
            throw ModelUnreadable(single + ": missing, unreadable or not a JSON document");
        checkAdapterModel(doc, single);
        split(*d, std::move(doc), single);
        if (!d->unreadable.empty())
            throw ModelUnreadable(d->unreadable);
        // A missing state.json counts as an empty state, not as an error.
        std::string statePath = storage::legacyStateFile();
        d->stateStamp = storage::stampOf(statePath);
        if (d->stateStamp.exists) {
            json state;
            if (storage::readJson(statePath, state) != storage::Read::Ok)
                throw ModelUnreadable(statePath + ": unreadable or not a JSON document");
            checkHostState(state, statePath);
            d->state = std::move(state);
        } else {
            d->state = json::object();
        }
        return d;
    }
    // The stamp is taken before the read, so an index replaced in between leaves a stamp that
    // differs later, and the model is read again rather than the change being missed.
    std::string path = storage::indexFile();
    storage::FileStamp stamp = storage::stampOf(path);
    storage::Index index;
    if (storage::readIndex(path, index) != storage::Read::Ok)
        throw ModelUnreadable(path + ": missing, unreadable or not a JSON document");
    return fromIndex(index, stamp);
}

// A file the index named is gone: a writer committed a newer model meanwhile and removed
// it. Adapters already read stay as they are (an operation may hold them); the others
// are taken from the new index.
bool followNewIndex(ModelData& d)
{
    // Only the index form has newer files to follow.
    if (d.source != ModelData::Source::Files)
        return false;
    std::string path = storage::indexFile();
    storage::FileStamp stamp = storage::stampOf(path);
    // An unchanged index means the file is really gone, and the caller throws.
    if (stamp == d.stamp)
        return false;
    storage::Index index;
    // Slots are matched to entries by position, so a changed adapter count cannot be followed.
    if (storage::readIndex(path, index) != storage::Read::Ok || index.adapters.size() != d.slots.size())
        return false;
    for (size_t i = 0; i < d.slots.size(); ++i) {
        Slot& slot = d.slots[i];
        // Documents already read are kept as they are; if their file is no longer named, the
        // snapshot is marked mixed.
        if (slot.doc) {
            if (slot.file != index.adapters[i].file)
                d.mixed = true;
            continue;
        }
        // Only a change in port keys makes the address maps stale.
        if (slot.ports != index.adapters[i].ports)
            d.mapsBuilt = false;
        slot.file = index.adapters[i].file;
        slot.ports = index.adapters[i].ports;
    }
    // Host and state names follow the new index only while those parts have not been read.
    if (!d.host)
        d.hostFile = index.host;
    if (!d.state)
        d.stateFile = index.state;
    d.stamp = stamp;
    d.onDisk = namesOf(index);
    d.generation = index.generation;
    return true;
}

// Negative, so they never collide with an adapter index.
constexpr long kHostFile = -1, kStateFile = -2;

// For an adapter, `which` must be a valid slot index.
const std::string& fileOf(const ModelData& d, long which)
{
    if (which == kHostFile)
        return d.hostFile;
    if (which == kStateFile)
        return d.stateFile;
    return d.slots[static_cast<size_t>(which)].file;
}

// Reads a file of the model folder (an adapter's, or kHostFile, kStateFile), following
// the index when a writer replaced the file meanwhile.
json readModelFile(ModelData& d, long which)
{
    // A missing file makes the read follow a newer index, up to eight times. A file that is
    // present but broken throws at once, and an empty name, such as a host without a state file
    // yet, reads as an empty object.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (fileOf(d, which).empty())
            return json::object();
        std::string path = storage::modelDir() + fileOf(d, which);
        json doc;
        storage::Read read = storage::readJson(path, doc);
        if (read == storage::Read::Ok)
            return doc;
        if (read == storage::Read::Broken || !followNewIndex(d))
            throw ModelUnreadable(path + ": missing, unreadable or not a JSON document");
    }
    throw ModelUnreadable("host model changing too fast to be read: " + storage::indexFile());
}

void buildMaps(ModelData& d)
{
    // Rebuilt from scratch, since positions shift when any adapter's port count changes.
    d.flat.clear();
    d.exact.clear();
    d.macs.clear();
    d.anyBroken = false;
    for (uint32_t a = 0; a < d.slots.size(); ++a) {
        Slot& slot = d.slots[a];
        // Adapters handed out for changing may have new addresses, so their keys come from the
        // documents.
        if (slot.keysStale && slot.doc) {
            slot.ports = keysOf(*slot.doc);
            slot.keysStale = false;
        }
        for (uint32_t p = 0; p < slot.ports.size(); ++p) {
            const storage::PortKey& key = slot.ports[p];
            d.anyBroken |= key.broken;
            uint32_t position = static_cast<uint32_t>(d.flat.size());
            d.flat.emplace_back(a, p);
            d.exact.emplace(key64(key.address), position);  // the first in model order stays
            // Only ports keyed by a MAC take part in the six-byte fallback.
            if (key.hasMac)
                d.macs.emplace(mac48(key.address), position);
        }
    }
    d.mapsBuilt = true;
}

// Where the port of this address is, from the index alone; false when none is.
bool locate(ModelData& d, const MX_WWN& address, uint32_t& adapter, uint32_t& port)
{
    // The maps come from the index keys, so an adapter the index described wrongly can give a
    // wrong position; findPort checks the position against the adapter.
    if (!d.mapsBuilt)
        buildMaps(d);
    uint32_t position;
    // An exact eight-byte match comes first. Only when the last two bytes are zero is a MAC port
    // tried, so 00:11:22:33:44:55:00:00 finds a port stored with logicalHba 2.
    if (auto it = d.exact.find(key64(address)); it != d.exact.end())
        position = it->second;
    else if (address.wwn[6] != 0 || address.wwn[7] != 0)
        return false;
    else if (auto m = d.macs.find(mac48(address)); m != d.macs.end())
        position = m->second;
    else
        return false;
    adapter = d.flat[position].first;
    port = d.flat[position].second;
    return true;
}

}  // namespace

Model::Model() = default;
Model::~Model() = default;

// Holds only what it was given; nothing is read from disk, and forget() keeps it.
Model::Model(InMemory, json adapters, json state) : inMemory_(true)
{
    data_ = std::make_unique<ModelData>();
    data_->source = ModelData::Source::Memory;
    split(*data_, std::move(adapters), "(in memory)");
    data_->state = std::move(state);
}

// data_ is loaded on the first access of any kind, so an edit model reads it only after its lock
// is taken; the in-memory model's recorded reason is thrown on every call.
ModelData& Model::data() const
{
    if (!data_) {
        data_ = loadData();
        if (edit_)
            static_cast<const ModelEdit*>(this)->takeOver();
    }
    if (!data_->unreadable.empty())
        throw ModelUnreadable(data_->unreadable);
    return *data_;
}

size_t Model::adapterCount() const { return data().slots.size(); }

// The first read of an adapter checks it, and when its ports disagree with the index its own keys
// replace the index's and the maps are rebuilt.
const json& Model::adapterAt(size_t index) const
{
    ModelData& d = data();
    if (index >= d.slots.size())
        throw std::out_of_range("no adapter " + std::to_string(index));
    Slot& slot = d.slots[index];
    if (!slot.doc) {
        json doc = readModelFile(d, static_cast<long>(index));
        checkAdapter(doc, storage::modelDir() + slot.file, "adapters[" + std::to_string(index) + "]");
        std::vector<storage::PortKey> keys = keysOf(doc);
        if (keys != slot.ports) {
            // The index did not describe this adapter: its own ports count.
            slot.ports = std::move(keys);
            d.mapsBuilt = false;
        }
        slot.doc = std::move(doc);
    }
    return *slot.doc;
}

const json& Model::adapter(size_t index) const { return adapterAt(index); }

// A port found through the maps is read, and if reading corrected the keys the maps are consulted
// once more. A port without a readable address, a not-found with broken keys, or a position past
// the adapter's ports falls through to scanning every adapter.
PortRef Model::findPort(const MX_WWN& address) const
{
    ModelData& d = data();
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t a, p;
        if (!locate(d, address, a, p)) {
            // With broken keys the maps cannot prove absence, so the search scans every adapter.
            if (d.mapsBuilt && d.anyBroken)
                break;
            return {};
        }
        if (d.anyBroken)
            break;
        const json& adapter = adapterAt(a);
        if (!d.mapsBuilt)
            continue;  // reading the adapter corrected the index: look again
        const json& ports = arrayAt(adapter, "ports");
        if (p < ports.size())
            return {&adapter, &ports[p], a, p};
    }
    // The index and the adapters disagree, or a port has no readable address: every
    // adapter is read and asked in model order.
    PortRef found;
    // The first pass looks for an exact eight-byte match, so it wins over any port matched only
    // through addressMatches in the second pass.
    forEachPort([&](const PortRef& ref) {
        if (std::memcmp(portAddress(*ref.port).wwn, address.wwn, 8) != 0)
            return true;
        found = ref;
        return false;
    });
    if (found)
        return found;
    forEachPort([&](const PortRef& ref) {
        if (!addressMatches(portAddress(*ref.port), address, ref.port->contains("mac")))
            return true;
        found = ref;
        return false;
    });
    return found;
}

// The first call reads every adapter to build the map. Ports without an integral, non-negative
// "instance" are skipped: 42.0 counts as 42, while 42.5 or -1 are left out.
PortRef Model::findInstance(uint64_t instance) const
{
    ModelData& d = data();
    if (!d.instancesBuilt) {
        d.instances.clear();
        forEachPort([&](const PortRef& ref) {
            auto it = ref.port->is_object() ? ref.port->find("instance") : ref.port->end();
            if (it == ref.port->end())
                return;
            uint64_t n;
            if (it->is_number_unsigned())
                n = it->get<uint64_t>();
            else if (it->is_number_integer() && it->get<int64_t>() >= 0)
                n = static_cast<uint64_t>(it->get<int64_t>());
            else if (it->is_number_float() && it->get<double>() >= 0 && it->get<double>() < 1.8e19 &&
                     static_cast<double>(static_cast<uint64_t>(it->get<double>())) == it->get<double>())
                n = static_cast<uint64_t>(it->get<double>());
            else
                return;
            // emplace keeps the first port in model order when two ports give the same instance.
            d.instances.emplace(n, std::make_pair(static_cast<uint32_t>(ref.adapterIndex),
                                                  static_cast<uint32_t>(ref.portIndex)));
        });
        d.instancesBuilt = true;
    }
    auto it = d.instances.find(instance);
    if (it == d.instances.end())
        return {};
    const json& adapter = adapterAt(it->second.first);
    const json& ports = arrayAt(adapter, "ports");
    // at() throws if the adapter changed on disk and now has fewer ports than the map recorded.
    return {&adapter, &ports.at(it->second.second), it->second.first, it->second.second};
}

// The host sections are read and checked once; with no host file yet they are an empty object, and
// an absent key gives the null value.
const json& Model::hostSection(const char* key) const
{
    ModelData& d = data();
    if (!d.host) {
        json host = readModelFile(d, kHostFile);
        if (!host.is_object())
            throw ModelUnreadable("host sections are not an object: " + storage::modelDir() + d.hostFile);
        checkHostSections(host, storage::modelDir() + d.hostFile);
        d.host = std::move(host);
    }
    auto it = d.host->find(key);
    return it != d.host->end() ? *it : nullValue();
}

// Read and checked on first use; an empty state-file name gives an empty object.
const json& Model::hostState() const
{
    ModelData& d = data();
    if (!d.state) {
        json state = readModelFile(d, kStateFile);
        checkHostState(state, storage::modelDir() + d.stateFile);
        d.state = std::move(state);
    }
    if (!d.state->is_object())
        throw ModelUnreadable("host state is not an object");
    return *d.state;
}

// Reads every adapter and the host sections, then rebuilds the logical document. With adaptersAt 1
// and host keys a and b, the result is a, adapters, b.
json Model::toDocument() const
{
    ModelData& d = data();
    hostSection("");  // reads the host sections
    json adapters = json::array();
    for (size_t i = 0; i < d.slots.size(); ++i)
        adapters.push_back(adapterAt(i));
    json doc = json::object();
    size_t position = 0;
    bool placed = !d.hasAdapters;
    for (auto& [key, value] : d.host->items()) {
        if (!placed && position == d.adaptersAt) {
            doc["adapters"] = std::move(adapters);
            placed = true;
        }
        doc[key] = value;
        ++position;
    }
    if (!placed)
        doc["adapters"] = std::move(adapters);
    return doc;
}

// An in-memory model has nothing to read again, so it keeps its data.
void Model::forget()
{
    if (inMemory_)
        return;
    data_.reset();
}

// Does nothing before anything was loaded. In the single-file form a change to either file drops
// everything; in the index form, unchanged files keep their parts.
void Model::refreshIfChanged()
{
    if (inMemory_ || !data_)
        return;
    ModelData& d = *data_;
    bool single = storage::stampOf(storage::legacyFile()).exists;
    if (d.source == ModelData::Source::SingleFile) {
        if (!(storage::stampOf(storage::legacyFile()) == d.stamp) ||
            !(storage::stampOf(storage::legacyStateFile()) == d.stateStamp))
            data_.reset();
        return;
    }
    std::string path = storage::indexFile();
    storage::FileStamp stamp = storage::stampOf(path);
    // Reload when the index changed, when the snapshot is mixed, or when the single file has
    // appeared.
    if (stamp == d.stamp && !d.mixed && !single)
        return;
    storage::Index index;
    // Everything is dropped, and the next access loads afresh and reports any error there.
    if (single || storage::readIndex(path, index) != storage::Read::Ok) {
        data_.reset();
        return;
    }
    // Adapters whose files the new index still names are kept: files are never
    // rewritten in place.
    std::unique_ptr<ModelData> fresh = fromIndex(index, stamp);
    // Only adapters whose file name is the same are kept, and not those that were handed out for
    // changing, whose documents may have been edited in memory.
    for (size_t i = 0; i < fresh->slots.size() && i < d.slots.size(); ++i)
        if (d.slots[i].doc && d.slots[i].file == fresh->slots[i].file && !d.slots[i].keysStale)
            fresh->slots[i].doc = std::move(d.slots[i].doc);
    if (d.host && d.hostFile == fresh->hostFile)
        fresh->host = std::move(d.host);
    if (d.state && d.stateFile == fresh->stateFile)
        fresh->state = std::move(d.state);
    data_ = std::move(fresh);
}

// ---- ModelEdit ------------------------------------------------------------------------

namespace {
// The process-wide read model: readModel, forgetReadModel, save and takeOver all share it.
Model& cachedModel()
{
    static Model* model = new Model;  // never torn down: the process ends without it
    return *model;
}
}  // namespace

// The lock is taken here, and the model is first read on first access, so everything this edit
// reads is read while holding it.
ModelEdit::ModelEdit()
{
    edit_ = true;
    lock_.emplace();
}

ModelEdit::~ModelEdit() = default;

// No lock is taken; save() on such an edit returns true without writing.
ModelEdit::ModelEdit(InMemory tag, json adapters, json state) : Model(tag, std::move(adapters), std::move(state))
{
    edit_ = true;
}

ModelEdit ModelEdit::inMemory(json adapters, json state)
{
    return ModelEdit(InMemory{}, std::move(adapters), std::move(state));
}

// Called by data() just after the edit loaded its own snapshot.
void ModelEdit::takeOver() const
{
    // Read afresh under the lock; what the read model holds from the very same files is
    // taken over instead of being read a second time.
    Model& cache = cachedModel();
    // Parts are taken only when the read model came from the same index or single file with the
    // same stamp and is not mixed.
    if (!cache.data_ || cache.data_->mixed || cache.data_->source != data_->source ||
        !(cache.data_->stamp == data_->stamp))
        return;
    ModelData& from = *cache.data_;
    // In the single-file form the whole cached snapshot is taken when state.json is also
    // unchanged.
    if (data_->source == ModelData::Source::SingleFile) {
        if (from.stateStamp == data_->stateStamp)
            data_ = std::move(cache.data_);
        return;
    }
    for (size_t i = 0; i < data_->slots.size() && i < from.slots.size(); ++i) {
        Slot& slot = from.slots[i];
        // Documents move out of the read model, so it reads them again if asked; edited ones are
        // never shared between the two.
        if (slot.doc && !slot.keysStale && slot.file == data_->slots[i].file) {
            data_->slots[i].doc = std::move(slot.doc);
            data_->slots[i].ports = slot.ports;
            slot.doc.reset();
        }
    }
    if (from.host && from.hostFile == data_->hostFile) {
        data_->host = std::move(from.host);
        from.host.reset();
    }
    if (from.state && from.stateFile == data_->stateFile) {
        data_->state = std::move(from.state);
        from.state.reset();
    }
    from.mapsBuilt = false;
    from.instancesBuilt = false;
}

// Reads the adapter first, records it as changed, and drops both maps, because the caller may
// change addresses or instances.
json& ModelEdit::adapterMutable(size_t index)
{
    adapterAt(index);
    ModelData& d = data();
    Slot& slot = d.slots[index];
    changes_.adapters.insert(index);
    slot.keysStale = true;
    d.mapsBuilt = false;
    d.instancesBuilt = false;
    return *slot.doc;
}

PortEdit ModelEdit::portMutable(const PortRef& ref)
{
    // A null reference gives an empty PortEdit without marking anything changed.
    if (!ref)
        return {};
    json& adapter = adapterMutable(ref.adapterIndex);
    json& port = adapter.at("ports").at(ref.portIndex);
    return {&adapter, &port, ref.adapterIndex, ref.portIndex};
}

PortEdit ModelEdit::findPortMutable(const MX_WWN& address) { return portMutable(findPort(address)); }

// operator[] creates the key as null when absent, and the host sections are marked for writing
// even if the caller leaves them untouched.
json& ModelEdit::hostSectionMutable(const char* key)
{
    hostSection(key);
    changes_.hostSections = true;
    return (*data().host)[key];
}

json& ModelEdit::hostStateMutable()
{
    hostState();
    changes_.hostState = true;
    return *data().state;
}

namespace {

// For "host" and generation 7 this gives "host.7.json".
std::string generationName(const char* stem, uint64_t generation)
{
    return std::string(stem) + "." + std::to_string(generation) + ".json";
}

// Adapter 3 in generation 7 becomes "adapter-0003.7.json".
std::string adapterName(size_t index, uint64_t generation)
{
    char stem[32];
    std::snprintf(stem, sizeof stem, "adapter-%04zu", index);
    return generationName(stem, generation);
}

// Writes the files of `d` that are marked under the names of a new generation, then
// commits them with the index. On success `d` describes the new model and `replaced`
// holds the names the index no longer uses.
bool commit(ModelData& d, const std::vector<bool>& writeAdapter, bool writeHost, bool writeState,
            std::vector<std::string>& replaced)
{
    // mkdir fails harmlessly when the folder already exists; a real failure shows up when the
    // files are written.
    const std::string dir = storage::modelDir();
    ::mkdir(dir.c_str(), 0755);
    // What the index on disk names: known without reading it when it is the index `d` was
    // read from (only writers holding the lock, as this one does, replace it).
    storage::Index current;
    storage::FileStamp stamp = storage::stampOf(storage::indexFile());
    // An index that cannot be read counts as an empty one.
    if (d.source == ModelData::Source::Files && stamp.exists && stamp == d.stamp)
        current = d.onDisk;
    else if (storage::readIndex(storage::indexFile(), current) != storage::Read::Ok)
        current = storage::Index{};
    storage::sweep(current);  // what writers that died left behind
    // With d.generation 4 and the disk at 6, the new files are generation 7, so they never reuse a
    // name the current index might hold.
    uint64_t generation = std::max(d.generation, current.generation) + 1;

    storage::Index next;
    next.generation = generation;
    std::vector<std::string> written;
    // Each name written is recorded so undo can remove it if a later step fails.
    auto write = [&](const std::string& name, const json& value) {
        if (!storage::writeNewFile(dir + name, storage::fileText(value)))
            return false;
        written.push_back(name);
        return true;
    };
    // errno is saved across the unlinks because the caller reports it.
    auto undo = [&] {
        int why = errno;  // the caller reports why the write failed
        for (const std::string& name : written)
            ::unlink((dir + name).c_str());
        errno = why;
        return false;
    };

    // Parts not being written keep their current file names in the new index.
    next.host = d.hostFile;
    if (writeHost) {
        next.host = generationName("host", generation);
        if (!write(next.host, d.host ? *d.host : json::object()))
            return undo();
    }
    next.state = d.stateFile;
    if (writeState) {
        next.state = generationName("state", generation);
        if (!write(next.state, d.state ? *d.state : json::object()))
            return undo();
    }
    next.adapters.resize(d.slots.size());
    for (size_t i = 0; i < d.slots.size(); ++i) {
        Slot& slot = d.slots[i];
        storage::IndexEntry& entry = next.adapters[i];
        entry.file = slot.file;
        if (writeAdapter[i]) {
            // Keys written to the index are those of the document as it now stands.
            slot.ports = keysOf(*slot.doc);
            slot.keysStale = false;
            entry.file = adapterName(i, generation);
            if (!write(entry.file, *slot.doc))
                return undo();
        }
        entry.ports = slot.ports;
    }

    // The commit: the new index replaces the old one in one rename.
    std::string temporary = storage::indexFile() + ".new." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (!storage::writeNewFile(temporary, storage::indexText(next)))
        return undo();
    // The rename makes the new index visible all at once. Before it, a failure removes every new
    // file and leaves the old model whole.
    if (::rename(temporary.c_str(), storage::indexFile().c_str()) != 0) {
        ::unlink(temporary.c_str());
        return undo();
    }

    // Old names are returned rather than removed, so the caller deletes them only after the commit
    // succeeded.
    if (writeHost && !d.hostFile.empty())
        replaced.push_back(d.hostFile);
    if (writeState && !d.stateFile.empty())
        replaced.push_back(d.stateFile);
    for (size_t i = 0; i < d.slots.size(); ++i)
        if (writeAdapter[i] && !d.slots[i].file.empty())
            replaced.push_back(d.slots[i].file);
    // From here d describes the committed model, and its maps are rebuilt on next use.
    d.hostFile = next.host;
    d.stateFile = next.state;
    for (size_t i = 0; i < d.slots.size(); ++i)
        d.slots[i].file = next.adapters[i].file;
    d.generation = generation;
    d.onDisk = namesOf(next);
    d.mapsBuilt = false;
    return true;
}

}  // namespace

bool ModelEdit::save()
{
    // Edits held in memory, edits without changes, and edits already saved succeed without
    // writing.
    if (inMemory_ || !changes_.any() || saved_)
        return true;
    if (!locked())
        return false;
    ModelData& d = data();
    // Any snapshot not in the index form is written out in full as the index form.
    bool whole = d.source != ModelData::Source::Files;  // the single-file form is laid out
    if (whole) {
        for (size_t i = 0; i < d.slots.size(); ++i)
            adapterAt(i);
        hostSection("");
        hostState();
    }
    std::vector<bool> writeAdapter(d.slots.size(), whole);
    for (size_t i : changes_.adapters)
        if (i < writeAdapter.size())
            writeAdapter[i] = true;
    bool writeHost = whole || changes_.hostSections;
    // An empty state is not written when laying out the single-file form; the index then names no
    // state file.
    bool writeState = (whole && !d.state->empty()) || changes_.hostState;
    std::vector<std::string> replaced;
    if (!commit(d, writeAdapter, writeHost, writeState, replaced))
        return false;
    const std::string dir = storage::modelDir();
    // Old files are removed only after the new index is in place.
    for (const std::string& name : replaced)
        ::unlink((dir + name).c_str());
    if (whole) {
        ::unlink(storage::legacyFile().c_str());
        ::unlink(storage::legacyStateFile().c_str());
        // After the legacy files are removed, this snapshot is in the index form.
        d.source = ModelData::Source::Files;
    }
    d.stamp = storage::stampOf(storage::indexFile());
    d.mixed = false;
    // Further saves of this edit do nothing. Its data then moves into the read model, so later
    // reads see exactly what was written without reading it again.
    saved_ = true;
    // What was just written is the model every later read of this process sees.
    cachedModel().data_ = std::move(data_);
    return true;
}

// Takes the model lock through a ModelEdit, but commits a separate snapshot built from the logical
// document. A Memory source makes commit read the index on disk for the generation, and afterwards
// the read model is dropped so the next read loads the new layout.
bool layOutModel(const json& logical, const json& state)
{
    ModelEdit edit;
    if (!edit.locked())
        return false;
    auto d = std::make_unique<ModelData>();
    d->source = ModelData::Source::Memory;
    split(*d, logical, "(logical model)");
    if (!d->unreadable.empty())
        throw ModelUnreadable(d->unreadable);
    // A state that is not an object is laid out as an empty one.
    d->state = state.is_object() ? state : json::object();
    std::vector<bool> all(d->slots.size(), true);
    // Whatever model was there, in either form, is replaced.
    std::vector<std::string> replaced;
    if (!commit(*d, all, true, !d->state->empty(), replaced))
        return false;
    ::unlink(storage::legacyFile().c_str());
    ::unlink(storage::legacyStateFile().c_str());
    // Sweeps against the new index to clear anything a writer that died left behind.
    storage::Index index;
    if (storage::readIndex(storage::indexFile(), index) == storage::Read::Ok)
        storage::sweep(index);
    cachedModel().forget();
    return true;
}

const Model& readModel() { return cachedModel(); }

void forgetReadModel() { cachedModel().forget(); }

void refreshIfChanged()
{
    // Facts are refreshed before the model, so a host that changed both is seen consistently.
    refreshFacts();
    cachedModel().refreshIfChanged();
}

const json& arrayOrEmpty(const json& value) { return value.is_array() ? value : emptyArray(); }

const json& arrayAt(const json& object, const char* key)
{
    if (!object.is_object())
        return emptyArray();
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : emptyArray();
}

MX_WWN portAddress(const json& port)
{
    // A port with neither a string "wwpn" nor a string "mac" gives the all-zero address.
    MX_WWN a{};
    if (!port.is_object())
        return a;
    if (auto it = port.find("wwpn"); it != port.end() && it->is_string()) {
        parseAddrText(it->get<std::string>(), a);
    } else if (auto m = port.find("mac"); m != port.end() && m->is_string()) {
        parseAddrText(m->get<std::string>(), a);
        a.wwn[6] = static_cast<uint8_t>(port.value("logicalHba", 0));
    }
    return a;
}

// A shallow merge, where port keys override adapter keys: adapter {"a":1,"b":2} with port {"b":3}
// gives {"a":1,"b":3}. A missing or non-object section on either side adds nothing.
json mergedSection(const PortRef& ref, const char* key)
{
    json merged = json::object();
    if (ref.adapter && ref.adapter->is_object()) {
        if (auto it = ref.adapter->find(key); it != ref.adapter->end() && it->is_object())
            merged = *it;
    }
    if (ref.port && ref.port->is_object()) {
        if (auto it = ref.port->find(key); it != ref.port->end() && it->is_object())
            for (auto& [k, v] : it->items())
                merged[k] = v;
    }
    return merged;
}

}  // namespace mx
