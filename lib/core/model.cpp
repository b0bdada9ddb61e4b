#include "lib/core/model.h"

#include "lib/core/address.h"
#include "lib/core/validate.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mx {

namespace {

const json& nullValue()
{
    static const json value;
    return value;
}

const json& emptyArray()
{
    static const json value = json::array();
    return value;
}

}  // namespace

Model::Model(InMemory, json adapters, json state) : doc_(std::move(adapters)), state_(std::move(state)), inMemory_(true)
{
}

json& Model::doc() const
{
    if (!doc_) {
        std::optional<json> read = readJsonFile(modelFile());
        if (!read)
            throw ModelUnreadable(modelFile() + ": missing, unreadable or not a JSON document");
        checkAdapterModel(*read, modelFile());
        doc_ = std::move(read);
    }
    if (!doc_->is_object())
        throw ModelUnreadable("adapter model is not an object");
    return *doc_;
}

json& Model::state() const
{
    if (!state_) {
        std::string path = stateFile();
        if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
            state_ = json::object();  // no state kept yet
        } else {
            std::optional<json> read = readJsonFile(path);
            if (!read)
                throw ModelUnreadable(path + ": unreadable or not a JSON document");
            checkHostState(*read, path);
            state_ = std::move(read);
        }
    }
    if (!state_->is_object())
        throw ModelUnreadable("host state is not an object");
    return *state_;
}

const json& Model::adapterList() const
{
    const json& d = doc();
    auto it = d.find("adapters");
    if (it == d.end())
        return emptyArray();
    if (!it->is_array())
        throw ModelUnreadable("\"adapters\" is not an array");
    return *it;
}

size_t Model::adapterCount() const { return adapterList().size(); }

const json& Model::adapter(size_t index) const { return adapterList().at(index); }

PortRef Model::findPort(const MX_WWN& address) const
{
    PortRef found;
    // Exact matches first, so that "/n" picks the right logical HBA.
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

const json& Model::hostSection(const char* key) const
{
    const json& d = doc();
    auto it = d.find(key);
    return it != d.end() ? *it : nullValue();
}

const json& Model::hostState() const { return state(); }

json Model::toDocument() const { return doc(); }

void Model::forget()
{
    if (inMemory_)
        return;
    doc_.reset();
    state_.reset();
}

ModelEdit::ModelEdit() { lock_.emplace(); }

ModelEdit::ModelEdit(InMemory tag, json adapters, json state) : Model(tag, std::move(adapters), std::move(state)) {}

ModelEdit ModelEdit::inMemory(json adapters, json state)
{
    return ModelEdit(InMemory{}, std::move(adapters), std::move(state));
}

json& ModelEdit::adapterMutable(size_t index)
{
    adapterList();  // the shape is checked
    json& adapter = doc()["adapters"].at(index);
    changes_.adapters.insert(index);
    return adapter;
}

PortEdit ModelEdit::portMutable(const PortRef& ref)
{
    if (!ref)
        return {};
    json& adapter = adapterMutable(ref.adapterIndex);
    json& port = adapter.at("ports").at(ref.portIndex);
    return {&adapter, &port, ref.adapterIndex, ref.portIndex};
}

PortEdit ModelEdit::findPortMutable(const MX_WWN& address) { return portMutable(findPort(address)); }

json& ModelEdit::hostSectionMutable(const char* key)
{
    json& d = doc();
    changes_.hostSections = true;
    return d[key];
}

json& ModelEdit::hostStateMutable()
{
    json& s = state();
    changes_.hostState = true;
    return s;
}

bool ModelEdit::save()
{
    if (inMemory_ || !changes_.any())
        return true;
    bool ok = true;
    if ((!changes_.adapters.empty() || changes_.hostSections) && doc_)
        ok = writeJsonFile(modelFile(), *doc_) && ok;
    if (changes_.hostState && state_)
        ok = writeJsonFile(stateFile(), *state_) && ok;
    invalidateCache();
    return ok;
}

namespace {
Model& cachedModel()
{
    static Model model;
    return model;
}
}  // namespace

const Model& readModel() { return cachedModel(); }

void forgetReadModel() { cachedModel().forget(); }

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
