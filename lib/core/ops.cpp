#include "lib/core/ops.h"

#include "lib/remote/client.h"

#include <new>
#include <unordered_map>

namespace mx {

const OpDef* findOp(std::string_view name)
{
    static const std::unordered_map<std::string_view, const OpDef*> index = [] {
        std::unordered_map<std::string_view, const OpDef*> map;
        for (const Area& area : areas())
            for (const OpDef& op : area.ops)
                map.emplace(op.name, &op);
        return map;
    }();
    auto it = index.find(name);
    return it != index.end() ? it->second : nullptr;
}

MX_STATUS statusOfCurrentException() noexcept
{
    try {
        throw;
    } catch (const BadInput&) {
        return MX_ERR_INVALID_ARG;
    } catch (const std::bad_alloc&) {
        return MX_ERR_NO_MEMORY;
    } catch (...) {
        return MX_ERR_MODEL;
    }
}

bool inputAddress(const json& in, MX_WWN& address)
{
    if (!in.is_object())
        throw BadInput("inputs are not an object");
    auto it = in.find("adapter");
    if (it == in.end())
        return false;
    if (!it->is_string())
        throw BadInput("adapter is not text");
    return parseAddrText(it->get_ref<const std::string&>(), address);
}

uint32_t inputUint(const json& in, const char* key, uint32_t fallback)
{
    if (!in.is_object())
        throw BadInput("inputs are not an object");
    auto it = in.find(key);
    if (it == in.end())
        return fallback;
    if (it->is_number_unsigned() && it->get<uint64_t>() <= 0xFFFFFFFFu)
        return it->get<uint32_t>();
    if (it->is_number_integer() && it->get<int64_t>() >= 0 && it->get<int64_t>() <= 0xFFFFFFFF)
        return static_cast<uint32_t>(it->get<int64_t>());
    throw BadInput(std::string(key) + " is not a 32-bit number");
}

std::string inputText(const json& in, const char* key)
{
    if (!in.is_object())
        throw BadInput("inputs are not an object");
    auto it = in.find(key);
    if (it == in.end())
        return {};
    if (!it->is_string())
        throw BadInput(std::string(key) + " is not text");
    return it->get<std::string>();
}

PortRef inputPort(const Model& model, const json& in)
{
    MX_WWN address{};
    if (!inputAddress(in, address))
        return {};
    return model.findPort(address);
}

PortEdit inputPortMutable(ModelEdit& model, const json& in)
{
    return model.portMutable(inputPort(model, in));
}

int injectedFailure(const std::string& callName, const MX_WWN* adapter)
{
    const json& f = facts();
    auto list = f.find("failures");
    if (list == f.end() || !list->is_array() || list->empty())
        return 0;
    for (size_t i = 0; i < list->size(); ++i) {
        const json& entry = (*list)[i];
        if (entry.value("call", std::string()) != callName)
            continue;
        if (auto a = entry.find("adapter"); a != entry.end() && a->is_string()) {
            MX_WWN wanted;
            if (!adapter || !parseAddrText(a->get<std::string>(), wanted) ||
                !(addressMatches(wanted, *adapter, true) || addressMatches(*adapter, wanted, true)))
                continue;
        }
        int status = entry.value("status", 1);
        if (entry.contains("count")) {
            // Use up one count under the model lock, on the file as it is now.
            ModelLock lock;
            auto current = readJsonFile(factsFile());
            if (!current)
                return status;
            json& failures = (*current)["failures"];
            for (size_t j = 0; j < failures.size(); ++j) {
                json& e = failures[j];
                if (e.value("call", std::string()) != callName || e.value("adapter", std::string()) !=
                                                                       entry.value("adapter", std::string()))
                    continue;
                long left = e.value("count", 0L);
                if (left <= 0)
                    continue;
                int used = e.value("status", status);
                if (left == 1)
                    failures.erase(j);
                else
                    e["count"] = left - 1;
                writeJsonFile(factsFile(), *current);
                invalidateCache();
                return used;
            }
            invalidateCache();
            continue;
        }
        return status;
    }
    return 0;
}

int callLocal(const OpDef& def, const json& in, json& out, bool readOnly)
{
    try {
        MX_WWN adapter{};
        bool hasAdapter = false;
        if (auto a = in.is_object() ? in.find("adapter") : in.end(); a != in.end() && a->is_string())
            hasAdapter = parseAddrText(a->get_ref<const std::string&>(), adapter);
        if (int failed = injectedFailure(std::string("MX_") + def.name, hasAdapter ? &adapter : nullptr))
            return failed;
        if (def.read)
            return def.read(readModel(), in, out);
        if (readOnly)
            return MX_ERR_READ_ONLY_HOST;
        ModelEdit edit;
        if (!edit.locked())
            return MX_ERR_MODEL;
        int status = def.write(edit, in, out);
        if (status == 0 && !edit.save())
            status = MX_ERR_MODEL;
        return status;
    } catch (...) {
        // Half-made outputs go with the exception; a change is saved only by an
        // operation that returned 0.
        out = json();
        return statusOfCurrentException();
    }
}

int callLocal(const std::string& op, const json& in, json& out, bool readOnly)
{
    const OpDef* def = findOp(op);
    if (!def)
        return MX_ERR_NOT_SUPPORTED;
    return callLocal(*def, in, out, readOnly);
}

int call(const OpDef& op, const MX_WWN* proxy, const json& in, json& out)
{
    if (!proxy || isZeroAddr(*proxy))
        return callLocal(op, in, out);
    return guard([&] { return remote::call(*proxy, op, in, out); });
}

}  // namespace mx
