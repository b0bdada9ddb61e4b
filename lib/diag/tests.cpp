// Running diagnostic tests: loopback, echo and POST, the poll and cancel calls that all
// tests but D_Port share, and the host state of running tests (engine.h).
//
// A test of cycles (loopback, echo) moves on by "cyclesPerPoll" cycles at each poll and
// its elapsed time by "msPerPoll" for a full step. Every "failEvery"-th cycle fails with
// result "failResult" (5 Transmit Error and 6 Receive Error also count a transmit or
// receive error); with stop-on-error the test ends at the first failing cycle. Every
// "txErrorEvery"-th and "rxErrorEvery"-th cycle sees a transmit or receive error that
// the cycle survives. After its last cycle a test reports "finishingPolls" polls in
// state 4 before its final record. A POST ends after "polls" polls with "result" and
// "errors". What the first poll finds can end a test at once: a disabled port (result
// 19), an external loopback without a loopback plug (4), an echo over a link that is
// down (2) or to a destination the port cannot reach (10), or a "result" of the
// behaviour.
#include "lib/core/attrs.h"
#include "lib/diag/engine.h"
#include "lib/diag/tdr.h"
#include "mgmt/mx_diag.h"
#include "mgmt/mx_info.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace mx::diag {

namespace {

// The key in the host state under which the running tests live, as {"nextHandle": N, "running":
// [test, ...]}.
constexpr const char* kStateKey = "diagnosticTests";

struct KindText {
    Kind kind;
    const char* name;
};
// Used in both directions by kindName and kindNamed. The name is stored as a test's "kind" and
// selects the kind's own sub-object of "diagnostics" in behaviour.
constexpr KindText kKinds[] = {
    {Kind::Pci, "pci"},   {Kind::Internal, "internal"}, {Kind::External, "external"}, {Kind::Dma, "dma"},
    {Kind::Mac, "mac"},   {Kind::Phy, "phy"},           {Kind::Echo, "echo"},         {Kind::Post, "post"},
    {Kind::DPort, "dport"}, {Kind::Tdr, "tdr"},
};

// Result codes the emulated adapter reports on its own.
constexpr uint64_t kResultLinkDown = 2;
constexpr uint64_t kResultTimeout = 4;
constexpr uint64_t kResultTransmitError = 5;
constexpr uint64_t kResultReceiveError = 6;
constexpr uint64_t kResultTargetUnreachable = 10;
constexpr uint64_t kResultPortNotReady = 19;

// Port types of a port looped back on itself (loop, point to point).
constexpr uint64_t kPortTypeLoop = 20;
constexpr uint64_t kPortTypePtp = 21;
constexpr uint64_t kPortStateUp = 2;

// Every kind except POST, D_Port and TDR advances by cycles. The loopback kinds are those minus
// echo.
bool isCycleKind(Kind k) { return k != Kind::Post && k != Kind::DPort && k != Kind::Tdr; }

bool isLoopbackKind(Kind k) { return isCycleKind(k) && k != Kind::Echo; }

// Returns nullopt for a key that is missing or is not a number to jsonNumber. A comparison such as
// != kPortStateUp is then true, and == is false.
std::optional<uint64_t> portNumber(const json& section, const char* key)
{
    uint64_t n = 0;
    auto it = section.find(key);
    if (it == section.end() || !jsonNumber(*it, n))
        return std::nullopt;
    return n;
}

bool allZeroBytes(const json& section, const char* key)
{
    // A missing or null key counts as all zero. A non-string, or text hexBytes rejects, counts as
    // not zero.
    auto it = section.find(key);
    if (it == section.end() || it->is_null())
        return true;
    std::vector<uint8_t> bytes;
    if (!it->is_string() || !hexBytes(it->get<std::string>(), bytes))
        return false;
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Whether the port is looped back on itself by a plug, by what its attributes show:
// a converged function is up on the plug (an FCoE function also discovers no port);
// a Fibre Channel port sees a loop or point-to-point link, no fabric and no target.
bool loopbackPlugPresent(const PortRef& ref)
{
    json port = mergedSection(ref, "port");
    auto functionType = portNumber(port, "functionType");
    // A present function type other than the two Fibre Channel types takes the converged path. A
    // missing function type falls through to the Fibre Channel rules.
    if (functionType && *functionType != MX_FT_FC && *functionType != MX_FT_FC2) {
        // A missing "portState" compares unequal to up, so the plug counts as absent.
        if (portNumber(port, "portState") != kPortStateUp)
            return false;
        // For FCoE, a missing "numDiscoveredPorts" is not equal to 0, so the plug counts as
        // absent.
        return *functionType != MX_FT_FCOE || portNumber(port, "numDiscoveredPorts") == uint64_t(0);
    }
    auto type = portNumber(port, "portType");
    // A missing "portType" matches neither type.
    return (type == kPortTypeLoop || type == kPortTypePtp) && allZeroBytes(port, "fabricName") &&
           arrayAt(*ref.port, "targets").empty();
}

// Whether an echo from the port reaches `destination`: one of its targets, or a port of
// this host on the same fabric.
bool reachable(const Model& model, const PortRef& ref, const std::string& destination)
{
    MX_WWN wanted{};
    // A destination that does not parse reaches nothing. A matching target WWPN is checked before
    // any fabric test.
    if (!parseAddrText(destination, wanted))
        return false;
    for (const json& target : arrayAt(*ref.port, "targets")) {
        MX_WWN a{};
        if (target.is_object() && parseAddrText(target.value("wwpn", std::string()), a) &&
            std::memcmp(a.wwn, wanted.wwn, 8) == 0)
            return true;
    }
    json own = mergedSection(ref, "port");
    // A port with no fabric name (missing, null or all-zero bytes) reaches no other host port.
    if (allZeroBytes(own, "fabricName"))
        return false;
    std::string fabric = own.value("fabricName", std::string());
    bool found = false;
    // The callback returns false to stop the walk at the first other port with a matching address
    // and the same fabric. A matching port on another fabric leaves found false, so the walk goes
    // on.
    model.forEachPort([&](const PortRef& other) {
        MX_WWN a = portAddress(*other.port);
        if (std::memcmp(a.wwn, wanted.wwn, 8) == 0 && other.port != ref.port)
            found = mergedSection(other, "port").value("fabricName", std::string()) == fabric;
        return !found;
    });
    return found;
}

// What the first poll of a test finds on the port; 0 when the test runs.
uint64_t firstFinding(const Model& model, const PortRef& ref, Kind kind, const json& test, const json& b)
{
    // The findings are checked in order. A disabled port outranks everything else; then come the
    // external plug, then for echo the link and the destination, then the behaviour's "result". A
    // missing function port state is neither disabled nor link down.
    auto state = functionPortState(ref);
    if (state == MX_FUNCTION_PORT_DISABLED)
        return kResultPortNotReady;
    if (kind == Kind::External && !loopbackPlugPresent(ref))
        return kResultTimeout;
    if (kind == Kind::Echo) {
        if (state == MX_FUNCTION_PORT_LINK_DOWN)
            return kResultLinkDown;
        if (!reachable(model, ref, test.value("destination", std::string())))
            return kResultTargetUnreachable;
    }
    return number(b, "result", 0);
}

// Multiples of k in (from, to].
uint64_t multiplesIn(uint64_t from, uint64_t to, uint64_t k) { return k ? to / k - from / k : 0; }

// A missing counter counts as 0.
void add(json& test, const char* key, uint64_t n) { test[key] = field(test, key) + n; }

// One poll's worth of cycles; true when the test has ended.
bool runCycles(json& t, const json& b)
{
    // Defaults to 25 cycles per poll and is clamped to at least 1, which also keeps the
    // elapsed-time division below from dividing by zero.
    const uint64_t perPoll = std::clamp<uint64_t>(number(b, "cyclesPerPoll", 25), 1, 1000000000);
    const uint64_t failEvery = number(b, "failEvery", 0);
    const bool infinite = t.value("infinite", false);
    const uint64_t count = field(t, "count");
    const uint64_t from = field(t, "cycles");
    // An infinite test ignores "count". A finite one stops at it.
    uint64_t to = infinite ? from + perPoll : std::min(count, from + perPoll);
    bool stopped = false;
    if (failEvery && t.value("stopOnError", false)) {
        // The first multiple of failEvery after `from`. With from 25, failEvery 10 and to 50,
        // firstFail is 30, so the poll stops at cycle 30 with one failing cycle.
        uint64_t firstFail = (from / failEvery + 1) * failEvery;
        if (firstFail <= to) {
            to = firstFail;
            stopped = true;
        }
    }
    // Failing cycles set "result" to "failResult", which defaults to Transmit Error. Only codes 5
    // and 6 also add to the transmit or receive error count.
    if (uint64_t fails = multiplesIn(from, to, failEvery)) {
        uint64_t code = number(b, "failResult", kResultTransmitError);
        add(t, "errorCycles", fails);
        t["result"] = code;
        if (code == kResultTransmitError)
            add(t, "txErrors", fails);
        if (code == kResultReceiveError)
            add(t, "rxErrors", fails);
    }
    // Errors that a cycle survives are counted on top of any failures and do not end the test.
    add(t, "txErrors", multiplesIn(from, to, number(b, "txErrorEvery", 0)));
    add(t, "rxErrors", multiplesIn(from, to, number(b, "rxErrorEvery", 0)));
    // Elapsed time grows in proportion to the cycles actually run, using integer division. For
    // example, msPerPoll 500 over perPoll 25 with only 5 cycles run adds 100 ms.
    add(t, "elapsedMs", number(b, "msPerPoll", 500) * (to - from) / perPoll);
    t["cycles"] = to;
    return stopped || (!infinite && to >= count);
}

// Cycle tests default to one extra poll in the finishing state. POST and TDR go straight to done.
uint64_t defaultFinishingPolls(Kind kind) { return isCycleKind(kind) ? 1 : 0; }

// The record of a test as the poll calls answer it.
void answerRecord(const json& t, const PortRef& ref, Kind kind, json& out)
{
    // "errorCount" reports the failing cycles ("errorCycles"). The TDR pairs are added only once
    // that test is done.
    out["state"] = field(t, "state");
    out["handle"] = field(t, "handle");
    out["cycles"] = field(t, "cycles");
    out["elapsedMs"] = field(t, "elapsedMs");
    out["result"] = field(t, "result");
    out["errorCount"] = field(t, "errorCycles");
    out["txErrors"] = field(t, "txErrors");
    out["rxErrors"] = field(t, "rxErrors");
    if (kind == Kind::Tdr && field(t, "state") == MX_DIAG_STATE_DONE)
        out["pairs"] = tdrPairs(ref);
}

int startTest(ModelEdit& model, const json& in, json& out, Kind kind, int generation)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint64_t version = interfaceVersion(ref);
    // Generation 1 needs no version. V2 calls need interface version 2 or higher, and V3 calls
    // need 4 or higher. Because the version defaults to 2, V3 calls are unavailable unless the
    // "hba" section says otherwise.
    if ((generation == 2 && version < 2) || (generation == 3 && version < 4))
        return MX_ERR_DIAG_NOT_AVAILABLE;
    json b = behaviour(ref, kind);
    if (!b.value("available", true))
        return MX_ERR_DIAG_NOT_AVAILABLE;
    // A loopback (other than DMA) is refused when the port answers the loopback query feature with
    // 1 but reports loopback itself as 0.
    if (isLoopbackKind(kind) && kind != Kind::Dma && featureValue(ref, MX_FEATURE_LOOPBACK_QUERY) == 1 &&
        featureValue(ref, MX_FEATURE_LOOPBACK) == 0)
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    json test = {{"kind", kindName(kind)}};
    if (isCycleKind(kind)) {
        uint32_t count = inputUint(in, "count");
        bool infinite = inputUint(in, "infinite") != 0;
        // A count of 0 is accepted only for an infinite test.
        if (count == 0 && !infinite)
            return MX_ERR_INVALID_ARG;
        std::string pattern = inputText(in, "pattern");
        // The pattern is at most 8 hex digits, and empty is allowed. "0" is stored as empty.
        if (pattern.size() > 8 ||
            !std::all_of(pattern.begin(), pattern.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return MX_ERR_INVALID_ARG;
        test["count"] = count;
        test["infinite"] = infinite;
        test["stopOnError"] = inputUint(in, "stopOnError") != 0;
        test["pattern"] = pattern == "0" ? std::string() : pattern;
        if (kind == Kind::Echo) {
            MX_WWN destination{};
            if (!parseAddrText(inputText(in, "destination"), destination))
                return MX_ERR_INVALID_ARG;
            // The destination is stored in addrText's form, so it parses again in reachable.
            test["destination"] = addrText(destination);
        }
    }
    return addTest(model, ref, std::move(test), out);
}

// Loop types of the loopback calls: V1 and V2 know external and internal only.
std::optional<Kind> loopKind(uint32_t loopType, bool v3)
{
    // External and internal loops are known to every generation. DMA, MAC and PHY are known only
    // to V3. Any other loop type gives nullopt, which startLoop turns into MX_ERR_INVALID_ARG.
    switch (loopType) {
    case MX_LOOP_EXTERNAL: return Kind::External;
    case MX_LOOP_INTERNAL: return Kind::Internal;
    default: break;
    }
    if (!v3)
        return std::nullopt;
    switch (loopType) {
    case MX_LOOP_DMA: return Kind::Dma;
    case MX_LOOP_MAC: return Kind::Mac;
    case MX_LOOP_PHY: return Kind::Phy;
    default: return std::nullopt;
    }
}

int startLoop(ModelEdit& model, const json& in, json& out, int generation)
{
    auto kind = loopKind(inputUint(in, "loopType"), generation == 3);
    if (!kind)
        return MX_ERR_INVALID_ARG;
    return startTest(model, in, out, *kind, generation);
}

json& testsState(ModelEdit& model)
{
    // Creates or repairs the structure in the mutable host state, so it is used only where a
    // change is meant. findTest looks up through a read first.
    json& state = model.hostStateMutable();
    json& tests = state[kStateKey];
    if (!tests.is_object())
        tests = json::object();
    if (!tests["running"].is_array())
        tests["running"] = json::array();
    return tests;
}

}  // namespace

const char* kindName(Kind kind)
{
    for (const KindText& k : kKinds)
        if (k.kind == kind)
            return k.name;
    // A kind missing from the table gives an empty name. kindNamed gives nullopt for an unknown
    // name.
    return "";
}

std::optional<Kind> kindNamed(const std::string& name)
{
    for (const KindText& k : kKinds)
        if (name == k.name)
            return k.kind;
    return std::nullopt;
}

uint64_t number(const json& object, const char* key, uint64_t fallback)
{
    // A non-object, a missing key or a value jsonNumber rejects all give the fallback.
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    uint64_t n = 0;
    return it != object.end() && jsonNumber(*it, n) ? n : fallback;
}

uint64_t field(const json& test, const char* key) { return number(test, key, 0); }

json behaviour(const PortRef& ref, Kind kind)
{
    // Keys of the kind's own sub-object override the shared ones. {"msPerPoll": 500, "echo":
    // {"msPerPoll": 100}} gives an echo test 100 and every other kind 500. The sub-objects
    // themselves stay in the result.
    json b = mergedSection(ref, "diagnostics");
    auto sub = b.find(kindName(kind));
    if (sub != b.end() && sub->is_object()) {
        json own = *sub;
        for (auto& [k, v] : own.items())
            b[k] = v;
    }
    return b;
}

uint64_t featureValue(const PortRef& ref, uint32_t feature)
{
    // Features are keyed by the feature number as decimal text. A missing feature reads as
    // MX_FEATURE_NOT_REPORTED.
    return number(mergedSection(ref, "features"), std::to_string(feature).c_str(), MX_FEATURE_NOT_REPORTED);
}

uint64_t interfaceVersion(const PortRef& ref) { return number(mergedSection(ref, "hba"), "diagInterfaceVersion", 2); }

std::optional<uint64_t> functionPortState(const PortRef& ref)
{
    return portNumber(mergedSection(ref, "port"), "functionPortState");
}

int addTest(ModelEdit& model, const PortRef& ref, json test, json& out)
{
    // One test at a time per port address: any running test on the same adapter makes a new one
    // busy.
    std::string adapter = addrText(portAddress(*ref.port));
    json& tests = testsState(model);
    for (const json& t : tests["running"])
        if (t.value("adapter", std::string()) == adapter)
            return MX_ERR_DIAG_BUSY;
    // Handles start at 1 and never reach 0xFFFFFFFF, so they fit a uint32_t and are never 0. A
    // stored nextHandle of 0xFFFFFFFF gives handle 1, and the next one is 2.
    uint64_t handle = std::max<uint64_t>(field(tests, "nextHandle"), 1);
    if (handle >= 0xFFFFFFFFu)
        handle = 1;
    tests["nextHandle"] = handle + 1;
    test["handle"] = handle;
    test["adapter"] = adapter;
    test["state"] = MX_DIAG_STATE_RUNNING;
    // Every counter is present from the start, so field reads and answerRecord see 0 rather than
    // missing keys.
    for (const char* key : {"polls", "cycles", "elapsedMs", "errorCycles", "txErrors", "rxErrors", "result",
                            "finishingLeft"})
        test[key] = 0;
    test["cancelRequested"] = false;
    tests["running"].push_back(std::move(test));
    out["handle"] = handle;
    return MX_OK;
}

json* findTest(ModelEdit& model, const json& in, PortRef& ref)
{
    // `ref` is set even when no test is found, so callers can tell a missing adapter from a
    // missing test.
    ref = inputPort(model, in);
    if (!ref)
        return nullptr;
    uint64_t handle = inputUint(in, "handle");
    // Looked up in a read first, so that asking for a test that does not run changes nothing.
    const json& state = model.hostState();
    auto tests = state.find(kStateKey);
    if (tests == state.end() || !tests->is_object())
        return nullptr;
    std::string adapter = addrText(portAddress(*ref.port));
    const json& running = arrayAt(*tests, "running");
    for (size_t i = 0; i < running.size(); ++i)
        if (field(running[i], "handle") == handle && running[i].value("adapter", std::string()) == adapter)
            return &testsState(model)["running"][i];
    return nullptr;
}

void removeTest(ModelEdit& model, uint64_t handle)
{
    // Removes the first test with the handle, whatever its adapter. A missing handle changes
    // nothing.
    json& running = testsState(model)["running"];
    for (size_t i = 0; i < running.size(); ++i)
        if (field(running[i], "handle") == handle) {
            running.erase(i);
            return;
        }
}

int diagRunPOST(ModelEdit& m, const json& in, json& out) { return startTest(m, in, out, Kind::Post, 1); }
int diagPciLoopBackTest(ModelEdit& m, const json& in, json& out) { return startTest(m, in, out, Kind::Pci, 1); }
int diagPciLoopBackTestV2(ModelEdit& m, const json& in, json& out) { return startTest(m, in, out, Kind::Pci, 2); }
int diagLoopBackTest(ModelEdit& m, const json& in, json& out) { return startLoop(m, in, out, 1); }
int diagLoopBackTestV2(ModelEdit& m, const json& in, json& out) { return startLoop(m, in, out, 2); }
int diagLoopBackTestV3(ModelEdit& m, const json& in, json& out) { return startLoop(m, in, out, 3); }
int diagEchoTest(ModelEdit& m, const json& in, json& out) { return startTest(m, in, out, Kind::Echo, 1); }
int diagEchoTestV2(ModelEdit& m, const json& in, json& out) { return startTest(m, in, out, Kind::Echo, 2); }

int diagRunTDR(ModelEdit& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    // The cable-diagnostics check comes before startTest's own checks.
    if (!hasCableDiagnostics(ref))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    return startTest(model, in, out, Kind::Tdr, 1);
}

int diagGetResults(ModelEdit& model, const json& in, json& out)
{
    PortRef ref;
    json* found = findTest(model, in, ref);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!found)
        return MX_ERR_DIAG_NO_TEST;
    json& t = *found;
    auto kind = kindNamed(t.value("kind", std::string()));
    // D_Port tests are not answered by this poll.
    if (!kind || *kind == Kind::DPort)
        return MX_ERR_DIAG_NO_TEST;
    const json b = behaviour(ref, *kind);
    const uint64_t handle = field(t, "handle");

    // Cancelation is checked before the test advances, so the canceled record shows progress up to
    // the previous poll and the test is removed.
    if (t.value("cancelRequested", false)) {
        t["state"] = MX_DIAG_STATE_CANCELED;
        answerRecord(t, ref, *kind, out);
        removeTest(model, handle);
        return MX_OK;
    }
    if (field(t, "state") == MX_DIAG_STATE_RUNNING) {
        add(t, "polls", 1);
        bool ended = false;
        // Only the first poll checks the port. A nonzero finding ends the test with that result
        // and zero cycles.
        if (field(t, "polls") == 1) {
            if (uint64_t finding = firstFinding(model, ref, *kind, t, b)) {
                t["result"] = finding;
                ended = true;
            }
        }
        if (!ended) {
            if (isCycleKind(*kind)) {
                ended = runCycles(t, b);
            } else {
                // Tests without cycles add msPerPoll on each poll and end after "polls" polls (3
                // for TDR, 4 otherwise), reporting one cycle with "errors" failures. A nonzero
                // "result" in the behaviour has already ended them at the first poll.
                add(t, "elapsedMs", number(b, "msPerPoll", 500));
                ended = field(t, "polls") >= number(b, "polls", *kind == Kind::Tdr ? 3 : 4);
                if (ended) {
                    t["cycles"] = 1;
                    t["errorCycles"] = number(b, "errors", 0);
                }
            }
        }
        if (ended) {
            t["state"] = MX_DIAG_STATE_FINISHING;
            // Example for a cycle test with count 50, 25 cycles per poll and the default one
            // finishing poll. Poll 1 reports 25 cycles, pending. Poll 2 reaches 50, enters
            // finishing and answers with finishingLeft dropped to 0. Poll 3 answers done and
            // removes the test.
            t["finishingLeft"] = number(b, "finishingPolls", defaultFinishingPolls(*kind));
        }
    }
    if (field(t, "state") == MX_DIAG_STATE_FINISHING) {
        // With zero finishing polls, a test that ended on this poll is answered done at once.
        if (field(t, "finishingLeft") == 0) {
            t["state"] = MX_DIAG_STATE_DONE;
            answerRecord(t, ref, *kind, out);
            removeTest(model, handle);
            return MX_OK;
        }
        t["finishingLeft"] = field(t, "finishingLeft") - 1;
        // A finishing record is answered without "pending".
        answerRecord(t, ref, *kind, out);
        return MX_OK;
    }
    answerRecord(t, ref, *kind, out);
    // Only a test still running carries "pending", which MX_DiagGetResults turns into
    // MX_ERR_DIAG_PENDING.
    out["pending"] = true;
    return MX_OK;
}

int diagCancelDiagnostic(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    json* found = findTest(model, in, ref);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!found)
        return MX_ERR_DIAG_NO_TEST;
    // Canceling only marks the test. The next diagGetResults poll answers it canceled and removes
    // it.
    if (found->value("kind", std::string()) == kindName(Kind::Post))
        return MX_ERR_NOT_SUPPORTED;  // the self test runs to its end
    (*found)["cancelRequested"] = true;
    return MX_OK;
}

void endAllTests(ModelEdit& model)
{
    // Looks through a read first, so nothing is written when no test runs. Otherwise every running
    // test is dropped without a final record.
    const json& state = model.hostState();
    auto tests = state.find(kStateKey);
    if (tests == state.end() || arrayAt(*tests, "running").empty())
        return;
    testsState(model)["running"] = json::array();
}

}  // namespace mx::diag

// ---- the library calls ------------------------------------------------------------------

namespace {

using mx::json;

json portInput(const MX_WWN& address) { return json{{"adapter", mx::addrText(address)}}; }

// Starts a test through `op`; the handle comes back through `handle`.
MX_STATUS start(const mx::OpDef& op, const MX_WWN& proxy, const json& in, uint32_t* handle)
{
    // The handle must be a number in uint32_t range, or the call fails with MX_ERR_MODEL. *handle
    // is written only on success.
    if (!handle)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(op, &proxy, in, out);
        if (status != MX_OK)
            return status;
        uint64_t h = 0;
        if (!out.is_object() || !out.contains("handle") || !mx::jsonNumber(out["handle"], h) || h > 0xFFFFFFFFu)
            return MX_ERR_MODEL;
        *handle = static_cast<uint32_t>(h);
        return MX_OK;
    });
}

// V1 callers pass infinite 0 and no pattern. A null pattern leaves the key out of the request.
json cycleInput(const MX_WWN& address, uint32_t count, uint8_t stopOnError, uint8_t infinite, const char* pattern)
{
    json in = portInput(address);
    in["count"] = count;
    in["stopOnError"] = stopOnError;
    in["infinite"] = infinite;
    if (pattern)
        in["pattern"] = pattern;
    return in;
}

// A missing key reads as 0, and larger values are truncated to 32 bits.
uint32_t u32(const json& out, const char* key) { return static_cast<uint32_t>(mx::diag::number(out, key, 0)); }

}  // namespace

using mx::diag::op;

extern "C" MX_STATUS MX_DiagRunPOST(MX_WWN proxy, MX_WWN address, uint32_t* handle)
{
    return start(op("DiagRunPOST"), proxy, portInput(address), handle);
}

extern "C" MX_STATUS MX_DiagPciLoopBackTest(MX_WWN proxy, MX_WWN address, uint32_t count, uint8_t stopOnError,
                                            uint32_t* handle)
{
    return start(op("DiagPciLoopBackTest"), proxy, cycleInput(address, count, stopOnError, 0, nullptr), handle);
}

extern "C" MX_STATUS MX_DiagPciLoopBackTestV2(MX_WWN proxy, MX_WWN address, uint32_t count, uint8_t stopOnError,
                                              uint32_t* handle, uint8_t infinite, const char* pattern)
{
    return start(op("DiagPciLoopBackTestV2"), proxy, cycleInput(address, count, stopOnError, infinite, pattern),
                 handle);
}

extern "C" MX_STATUS MX_DiagLoopBackTest(MX_WWN proxy, MX_WWN address, uint32_t loopType, uint32_t count,
                                         uint8_t stopOnError, uint32_t* handle)
{
    json in = cycleInput(address, count, stopOnError, 0, nullptr);
    in["loopType"] = loopType;
    return start(op("DiagLoopBackTest"), proxy, in, handle);
}

extern "C" MX_STATUS MX_DiagLoopBackTestV2(MX_WWN proxy, MX_WWN address, uint32_t loopType, uint32_t count,
                                           uint8_t stopOnError, uint32_t* handle, uint8_t infinite,
                                           const char* pattern)
{
    json in = cycleInput(address, count, stopOnError, infinite, pattern);
    in["loopType"] = loopType;
    return start(op("DiagLoopBackTestV2"), proxy, in, handle);
}

extern "C" MX_STATUS MX_DiagLoopBackTestV3(MX_WWN proxy, MX_WWN address, uint32_t loopType, uint32_t count,
                                           uint8_t stopOnError, uint32_t* handle, uint8_t infinite,
                                           const char* pattern)
{
    json in = cycleInput(address, count, stopOnError, infinite, pattern);
    in["loopType"] = loopType;
    return start(op("DiagLoopBackTestV3"), proxy, in, handle);
}

extern "C" MX_STATUS MX_DiagEchoTest(MX_WWN proxy, MX_WWN address, MX_WWN destination, uint32_t count,
                                     uint8_t stopOnError, uint32_t* handle)
{
    json in = cycleInput(address, count, stopOnError, 0, nullptr);
    in["destination"] = mx::addrText(destination);
    return start(op("DiagEchoTest"), proxy, in, handle);
}

extern "C" MX_STATUS MX_DiagEchoTestV2(MX_WWN proxy, MX_WWN address, MX_WWN destination, uint32_t count,
                                       uint8_t stopOnError, uint32_t* handle, uint8_t infinite, const char* pattern)
{
    json in = cycleInput(address, count, stopOnError, infinite, pattern);
    in["destination"] = mx::addrText(destination);
    return start(op("DiagEchoTestV2"), proxy, in, handle);
}

extern "C" MX_STATUS MX_DiagRunTDR(MX_WWN proxy, MX_WWN address, uint32_t* handle, const void*)
{
    return start(op("DiagRunTDR"), proxy, portInput(address), handle);
}

extern "C" MX_STATUS MX_DiagGetResults(MX_WWN proxy, MX_WWN address, uint32_t handle, MX_DIAG_RESULT* result)
{
    if (!result)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json in = portInput(address);
        in["handle"] = handle;
        json out;
        int status = mx::call(op("DiagGetResults"), &proxy, in, out);
        if (status != MX_OK)
            return status;
        if (!out.is_object())
            return MX_ERR_MODEL;
        // The record is filled and copied out even while the test is pending. The status then
        // reports MX_ERR_DIAG_PENDING with that record in place.
        MX_DIAG_RESULT r;
        std::memset(&r, 0, sizeof r);
        r.version = 1;
        r.state = u32(out, "state");
        r.handle = u32(out, "handle");
        r.cyclesComplete = u32(out, "cycles");
        r.elapsedMs = u32(out, "elapsedMs");
        r.result = u32(out, "result");
        // "pairs" appears only for a finished TDR test. It fills at most four pair entries. Every
        // other answer fills the error counts instead.
        if (auto pairs = out.find("pairs"); pairs != out.end() && pairs->is_array()) {
            for (size_t i = 0; i < 4 && i < pairs->size(); ++i) {
                r.pairStatus[i] = static_cast<uint8_t>(u32((*pairs)[i], "status"));
                r.data.pairDistanceCm[i] = u32((*pairs)[i], "distanceCm");
            }
        } else {
            r.data.counts.errorCount = u32(out, "errorCount");
            r.data.counts.txErrors = u32(out, "txErrors");
            r.data.counts.rxErrors = u32(out, "rxErrors");
        }
        std::memcpy(result, &r, sizeof r);
        return out.value("pending", false) ? MX_STATUS{MX_ERR_DIAG_PENDING} : MX_STATUS{MX_OK};
    });
}

extern "C" MX_STATUS MX_DiagCancelDiagnostic(MX_WWN proxy, MX_WWN address, uint32_t handle)
{
    // A cancel returns at once. The test ends on the next MX_DiagGetResults poll.
    return mx::guard([&] {
        json in = portInput(address);
        in["handle"] = handle;
        json out;
        return mx::call(op("DiagCancelDiagnostic"), &proxy, in, out);
    });
}
