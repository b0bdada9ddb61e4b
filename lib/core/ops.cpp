/*
 * Runs the library's operations, here or on a remote agent, and turns every exception into a
 * status. call() either forwards to remote::call() under guard(), marking the answer as remote, or
 * goes to callLocal(). callLocal() checks the inputs, consults injectedFailure(), then runs a read
 * operation on readModel() or a write operation under a ModelEdit, which it saves only when the
 * operation returns 0. The input readers throw BadInput and the output readers throw BadAnswer;
 * statusOfCurrentException() maps both, and its catch-all uses AnswerOrigin's per-thread flag to
 * decide whether the agent's answer or the local model was at fault.
 */
#include "lib/core/ops.h"

#include "lib/core/diag.h"
#include "lib/core/validate.h"
#include "lib/remote/client.h"

#include <cerrno>
#include <climits>
#include <new>
#include <unordered_map>

namespace mx {

// The map is built on the first call; a function-local static is initialised only once, even with
// several threads. Its keys view the names held by the area tables, so those tables must outlive
// it. For a duplicate name, emplace keeps the first entry, so the earliest area in areas() wins.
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

// There is one flag per thread, so calls running on different threads never see each other's
// origin.
thread_local bool AnswerOrigin::remote_ = false;

// Rethrowing the exception in flight is how it gets classified, so this works only inside a catch
// block; with no active exception, std::terminate runs. ModelUnreadable must be caught before the
// catch-all. For example, a json type_error met while decoding outputs gives
// MX_ERR_AGENT_NO_ANSWER after a remote call and MX_ERR_MODEL after a local one.
MX_STATUS statusOfCurrentException() noexcept
{
    try {
        throw;
    } catch (const BadInput&) {
        return MX_ERR_INVALID_ARG;
    } catch (const std::bad_alloc&) {
        return MX_ERR_NO_MEMORY;
    } catch (const ModelUnreadable& e) {
        reportUnreadable(e.what());
        return MX_ERR_MODEL;
    } catch (...) {
        return AnswerOrigin::remote() ? MX_ERR_AGENT_NO_ANSWER : MX_ERR_MODEL;
    }
}

// ---- inputs -----------------------------------------------------------------------------

namespace {

// The static null stands for a missing key, so every reader treats an absent key and an explicit
// null the same way and falls back.
const json& member(const json& in, const char* key)
{
    static const json absent;
    if (!in.is_object())
        throw BadInput("inputs are not an object");
    auto it = in.find(key);
    return it != in.end() ? *it : absent;
}

// Inputs are plain values: no operation takes a fraction, and a floating value may lie
// outside every integer type an operation converts it to.
void checkInputValues(const json& value, int depth)
{
    // This bounds the recursion, so a deeply nested request fails as BadInput rather than
    // recursing without limit.
    if (depth > 64)
        throw BadInput("inputs nested too deep");
    if (value.is_number_float())
        throw BadInput("a number that is not an integer");
    // is_structured covers arrays and objects; iterating an object visits its values, so numbers
    // nested under any key are checked too.
    if (value.is_structured())
        for (const json& v : value)
            checkInputValues(v, depth + 1);
}

}  // namespace

bool inputAddress(const json& in, MX_WWN& address)
{
    const json& v = member(in, "adapter");
    if (v.is_null())
        return false;
    if (!v.is_string())
        throw BadInput("adapter is not text");
    return parseAddrText(v.get_ref<const std::string&>(), address);
}

// The JSON library can hold a non-negative integer as signed or unsigned, so both forms are
// accepted. With max 0xFFFFFFFF, 5000000000 and -1 both throw, while 7 passes in either form.
uint64_t inputUnsigned(const json& in, const char* key, uint64_t max, uint64_t fallback)
{
    const json& v = member(in, key);
    if (v.is_null())
        return fallback;
    if (v.is_number_unsigned() && v.get<uint64_t>() <= max)
        return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && static_cast<uint64_t>(v.get<int64_t>()) <= max)
        return static_cast<uint64_t>(v.get<int64_t>());
    throw BadInput(std::string(key) + " is not a number in range");
}

uint32_t inputUint(const json& in, const char* key, uint32_t fallback)
{
    return static_cast<uint32_t>(inputUnsigned(in, key, 0xFFFFFFFFu, fallback));
}

// When the value is unsigned, max >= 0 keeps the cast of max valid, and max is an int64_t, so a
// value no larger than max fits. For example, min -10, max 10 and an unsigned 7 return 7.
int64_t inputInt(const json& in, const char* key, int64_t min, int64_t max, int64_t fallback)
{
    const json& v = member(in, key);
    if (v.is_null())
        return fallback;
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() >= min && v.get<int64_t>() <= max)
        return v.get<int64_t>();
    if (v.is_number_unsigned() && max >= 0 && v.get<uint64_t>() <= static_cast<uint64_t>(max) &&
        static_cast<int64_t>(v.get<uint64_t>()) >= min)
        return static_cast<int64_t>(v.get<uint64_t>());
    throw BadInput(std::string(key) + " is not a number in range");
}

bool inputBool(const json& in, const char* key, bool fallback)
{
    const json& v = member(in, key);
    if (v.is_null())
        return fallback;
    if (!v.is_boolean())
        throw BadInput(std::string(key) + " is not true or false");
    return v.get<bool>();
}

std::string inputText(const json& in, const char* key)
{
    const json& v = member(in, key);
    if (v.is_null())
        return {};
    if (!v.is_string())
        throw BadInput(std::string(key) + " is not text");
    return v.get<std::string>();
}

// An absent key yields the empty array that arrayOrEmpty() hands out by reference, so callers can
// iterate it either way.
const json& inputArray(const json& in, const char* key)
{
    const json& v = member(in, key);
    if (v.is_null())
        return arrayOrEmpty(v);
    if (!v.is_array())
        throw BadInput(std::string(key) + " is not a list");
    return v;
}

PortRef inputPort(const Model& model, const json& in)
{
    MX_WWN address{};
    if (!inputAddress(in, address))
        return {};
    return model.findPort(address);
}

// The port is looked up through the ModelEdit itself, which is also a Model. portMutable() is what
// records the port's adapter for save().
PortEdit inputPortMutable(ModelEdit& model, const json& in)
{
    return model.portMutable(inputPort(model, in));
}

// ---- outputs ----------------------------------------------------------------------------

namespace {

// Element readers pass no key, so their messages begin with "value".
[[noreturn]] void badAnswer(const char* key, const char* problem)
{
    throw BadAnswer(std::string(key ? key : "value") + ": " + problem);
}

}  // namespace

const json& outValue(const json& object, const char* key)
{
    if (!object.is_object())
        badAnswer(key, "outputs are not an object");
    auto it = object.find(key);
    if (it == object.end())
        badAnswer(key, "missing");
    return *it;
}

const json& outArray(const json& object, const char* key)
{
    const json& v = outValue(object, key);
    if (!v.is_array())
        badAnswer(key, "not a list");
    return v;
}

const json& outObject(const json& object, const char* key)
{
    const json& v = outValue(object, key);
    if (!v.is_object())
        badAnswer(key, "not an object");
    return v;
}

const std::string& outText(const json& object, const char* key) { return asText(outValue(object, key)); }

bool outBool(const json& object, const char* key)
{
    const json& v = outValue(object, key);
    if (!v.is_boolean())
        badAnswer(key, "not true or false");
    return v.get<bool>();
}

uint64_t asUnsigned(const json& value, uint64_t max)
{
    if (value.is_number_unsigned() && value.get<uint64_t>() <= max)
        return value.get<uint64_t>();
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() >= 0 &&
        static_cast<uint64_t>(value.get<int64_t>()) <= max)
        return static_cast<uint64_t>(value.get<int64_t>());
    badAnswer(nullptr, "not a number in range");
}

const std::string& asText(const json& value)
{
    if (!value.is_string())
        badAnswer(nullptr, "not text");
    return value.get_ref<const std::string&>();
}

const json& asObject(const json& value)
{
    if (!value.is_object())
        badAnswer(nullptr, "not an object");
    return value;
}

uint64_t outUnsigned(const json& object, const char* key, uint64_t max) { return asUnsigned(outValue(object, key), max); }

uint32_t outU32(const json& object, const char* key)
{
    return static_cast<uint32_t>(outUnsigned(object, key, 0xFFFFFFFFu));
}

// Signed and unsigned storage are both accepted within 32 bits. For example, -5 returns -5, while
// an unsigned 3000000000 exceeds INT32_MAX and throws.
int32_t outI32(const json& object, const char* key)
{
    const json& v = outValue(object, key);
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() >= INT32_MIN &&
        v.get<int64_t>() <= INT32_MAX)
        return static_cast<int32_t>(v.get<int64_t>());
    if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX))
        return static_cast<int32_t>(v.get<uint64_t>());
    badAnswer(key, "not a 32-bit number");
}

// Only a key missing from an object gives the fallback. A non-object still reaches outValue() and
// throws, and so does a present value of the wrong type.
uint32_t outU32Or(const json& object, const char* key, uint32_t fallback)
{
    if (object.is_object() && !object.contains(key))
        return fallback;
    return outU32(object, key);
}

std::string outTextOr(const json& object, const char* key, const std::string& fallback)
{
    if (object.is_object() && !object.contains(key))
        return fallback;
    return outText(object, key);
}

MX_WWN outAddress(const json& object, const char* key)
{
    MX_WWN a{};
    if (!parseAddrText(outText(object, key), a))
        badAnswer(key, "not an address");
    return a;
}

// ---- injected failures ------------------------------------------------------------------

namespace {

// An entry without "adapter" applies to every call of its name. An entry with one matches only
// when the call names an adapter and the two addresses match in either direction; text that does
// not parse never matches.
bool failureNamesAdapter(const json& entry, const MX_WWN* adapter)
{
    auto a = entry.find("adapter");
    if (a == entry.end())
        return true;
    MX_WWN wanted;
    return adapter && a->is_string() && parseAddrText(a->get<std::string>(), wanted) &&
           (addressMatches(wanted, *adapter, true) || addressMatches(*adapter, wanted, true));
}

// The entry's adapter text, or empty when it has none. useUpCount() compares it as text to find
// the same entry in the file as it is now.
std::string adapterOf(const json& entry)
{
    auto a = entry.find("adapter");
    return a != entry.end() && a->is_string() ? a->get<std::string>() : std::string();
}

// Uses up one count of the first counted failure of this call and adapter, under the
// model lock on the facts as they are now (other processes use them up too). The
// status it had, 0 when none is left, or the status of a lock that could not be had.
int useUpCount(const std::string& callName, const std::string& adapter, int status)
{
    // When the lock cannot be had, its status becomes the call's result.
    ModelLock lock;
    if (!lock.held())
        return lock.status();
    auto current = readJsonFile(factsFile());
    // When the facts file is missing, the entry's status is still returned, though no count was
    // used.
    if (!current)
        return status;
    checkFacts(*current, factsFile());
    int used = 0;
    if (auto list = current->find("failures"); list != current->end()) {
        json& failures = *list;
        for (size_t j = 0; j < failures.size(); ++j) {
            json& e = failures[j];
            if (e["call"] != callName || adapterOf(e) != adapter)
                continue;
            auto count = e.find("count");
            // An entry whose count is already zero or less is skipped; another process may have
            // used it up.
            if (count == e.end() || count->get<int64_t>() <= 0)
                continue;
            used = e.value("status", status);
            // A count of 1 removes the entry, while a count of 3 becomes 2. Only one count is used
            // per call.
            if (count->get<int64_t>() == 1)
                failures.erase(j);
            else
                *count = count->get<int64_t>() - 1;
            writeJsonFile(factsFile(), *current);
            break;
        }
    }
    // The cached facts are forgotten even when nothing changed, so the next facts() reads the file
    // again.
    invalidateCache();
    return used;
}

}  // namespace

// An entry without "count" fails every matching call and is never used up. The status defaults to
// 1.
int injectedFailure(const std::string& callName, const MX_WWN* adapter)
{
    // The list is walked on a copy: using up a count rereads the facts and forgets the
    // ones cached, which the walk would otherwise still be reading.
    json failures;
    {
        const json& f = facts();
        auto list = f.find("failures");
        if (list == f.end() || !list->is_array() || list->empty())
            return 0;
        failures = *list;
    }
    for (const json& entry : failures) {
        if (!entry.is_object() || entry.value("call", std::string()) != callName || !failureNamesAdapter(entry, adapter))
            continue;
        int status = entry.value("status", 1);
        if (!entry.contains("count"))
            return status;
        // A result of 0 means another process used up this entry first, so the walk goes on to
        // later entries.
        if (int used = useUpCount(callName, adapterOf(entry), status))
            return used;
    }
    return 0;
}

// The AnswerOrigin clears the remote flag, because everything this call decodes is local.
int callLocal(const OpDef& def, const json& in, json& out, bool readOnly)
{
    AnswerOrigin origin;
    try {
        if (!in.is_object())
            throw BadInput("inputs are not an object");
        checkInputValues(in, 0);
        MX_WWN adapter{};
        bool hasAdapter = false;
        // An adapter text that is missing or does not parse only narrows which injected failures
        // can match; the operation itself reads its inputs strictly.
        if (auto a = in.find("adapter"); a != in.end() && a->is_string())
            hasAdapter = parseAddrText(a->get_ref<const std::string&>(), adapter);
        // Injected failures are checked before the model is read or locked, so a failing write
        // changes nothing.
        if (int failed = injectedFailure(std::string("MX_") + def.name, hasAdapter ? &adapter : nullptr))
            return failed;
        if (def.read)
            return def.read(readModel(), in, out);
        // Only write operations are refused on a read-only host.
        if (readOnly)
            return MX_ERR_READ_ONLY_HOST;
        ModelEdit edit;
        if (!edit.locked())
            return edit.lockStatus();
        int status = def.write(edit, in, out);
        if (status == 0 && !edit.save()) {
            noteWriteFailure(errno);
            status = MX_ERR_MODEL_WRITE;
        }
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

// A null or all-zero proxy means this host. The remote flag outlives this call: the enclosing
// guard's AnswerOrigin restores the earlier value when that guard ends, so the wrapper's decoding
// of `out` is classified as an agent answer.
int call(const OpDef& op, const MX_WWN* proxy, const json& in, json& out)
{
    if (!proxy || isZeroAddr(*proxy))
        return callLocal(op, in, out);
    // What the wrapper decodes from here on came from the agent.
    AnswerOrigin::markRemote();
    return guard([&] { return remote::call(*proxy, op, in, out); });
}

}  // namespace mx
