// The D_Port test: the phases the port runs against its switch port, one per poll.
//
// Its behaviour is the "dport" subsection of the port's "diagnostics" (engine.h):
//
//   "dport": {"frameSize": 2112, "buffersRequired": 14, "latencyNs": 186, "cableLengthM": 12,
//             "phases": [{"phase": "electricalLoopback", "result": "passed", "latencyNs": 52},
//                        {"phase": "linkTraffic", "result": "failed",
//                         "localErrors": ["CRC", "SIGNAL_LOSS"], "remoteErrors": []}],
//             "result": 0, "status": 0, "testFails": false, "finishingPolls": 1}
//
// A phase is one of electricalLoopback (210), opticalLoopback (211),
// reverseOpticalLoopback (212), linkTraffic (213), reverseLinkTraffic (214) or a number; its
// result passed, skipped, failed, stopped (0 to 3) or a number. A phase with error lists
// (names of the error bits, or a number for the mask) reports them instead of a latency.
// The test fails as a whole when a phase failed. What the first poll finds can end it
// with a status instead: no transceiver in the port (a "transceiver" without pages, 13),
// the link down (212), or the behaviour's "status". "testFails" ends it in state 8, and
// "result" is the result code of its final record.
#include "lib/core/attrs.h"
#include "lib/diag/engine.h"
#include "mgmt/mx_diag.h"

#include <cstring>

namespace mx::diag {

namespace {

constexpr const char* kErrorNames[32] = {
    "GENERIC",       "ENC_IN",        "CRC",           "TRUNC",          "TOOLONG",           "BAD_EOF",
    "ENC_OUT",       "BAD_OS",        "C3_DISCARD",    "RX_C3_TIMEOUT",  "TX_C3_TIMEOUT",     "UNROUTABLE",
    "UNREACHABLE",   "OTHER_DISCARD", "LINK_FAILURE",  "SYNC_LOSS",      "SIGNAL_LOSS",       "PRIM_SEQ_PROTO",
    "INV_TX_WORD",   "INVALID_CRC",   "DELIMITER_ERR", "ADDR_ID_ERR",    "LINK_RESET_IN",     "LINK_RESET_OUT",
    "PORT_OLS_IN",   "PORT_OLS_OUT",  "INV_ARB",       "SINGLE_CREDIT_LOSS", "MULTI_CREDIT_LOSS", "RESERVED_2",
    "RESERVED_1",    "RESERVED_0",
};

struct Named {
    const char* name;
    uint64_t value;
};
constexpr Named kPhases[] = {{"electricalLoopback", 210}, {"opticalLoopback", 211}, {"reverseOpticalLoopback", 212},
                             {"linkTraffic", 213},        {"reverseLinkTraffic", 214}};
constexpr Named kResults[] = {{"passed", 0}, {"skipped", 1}, {"failed", 2}, {"stopped", 3}};
constexpr uint64_t kPhaseFailed = 2;

template <size_t N>
uint64_t namedOrNumber(const json& value, const Named (&names)[N])
{
    if (value.is_string())
        for (const Named& n : names)
            if (value == n.name)
                return n.value;
    uint64_t n = 0;
    return jsonNumber(value, n) ? n : 0;
}

uint64_t errorMask(const json& value)
{
    uint64_t mask = 0;
    if (value.is_array()) {
        for (const json& name : value)
            for (uint32_t bit = 0; bit < 32; ++bit)
                if (name.is_string() && name == kErrorNames[bit])
                    mask |= 1ull << bit;
        return mask;
    }
    jsonNumber(value, mask);
    return mask & 0xFFFFFFFFu;
}

json phaseRecord(const json& phase)
{
    json out = {{"phase", namedOrNumber(phase.value("phase", json()), kPhases)},
                {"result", namedOrNumber(phase.value("result", json()), kResults)}};
    bool errors = phase.contains("localErrors") || phase.contains("remoteErrors");
    out["errorFlag"] = errors;
    if (errors) {
        out["localErrors"] = errorMask(phase.value("localErrors", json()));
        out["remoteErrors"] = errorMask(phase.value("remoteErrors", json()));
    } else {
        out["latencyNs"] = number(phase, "latencyNs", 0);
    }
    return out;
}

// The status the first poll finds on the port; 0 when the test runs.
uint64_t firstFinding(const PortRef& ref, const json& b)
{
    auto module = ref.port->find("transceiver");
    if (module != ref.port->end() && module->is_object() && !module->contains("a0"))
        return MX_ERR_DPORT_NO_SFP;
    if (functionPortState(ref) == MX_FUNCTION_PORT_LINK_DOWN)
        return MX_ERR_DPORT_NO_LINK;
    return number(b, "status", 0);
}

void answerRecord(const json& t, const json& b, json& out)
{
    const json& phases = arrayAt(b, "phases");
    size_t done = std::min<size_t>(field(t, "polls"), phases.size());
    bool failed = false;
    json records = json::array();
    for (size_t i = 0; i < done; ++i) {
        json r = phaseRecord(phases[i]);
        failed = failed || field(r, "result") == kPhaseFailed;
        records.push_back(std::move(r));
    }
    out["state"] = field(t, "state");
    out["handle"] = field(t, "handle");
    out["result"] = field(t, "result");
    out["failed"] = failed;
    out["phases"] = std::move(records);
    for (const char* key : {"latencyNs", "cableLengthM", "frameSize", "buffersRequired"})
        out[key] = number(b, key, 0);
}

}  // namespace

int diagDPortTest(ModelEdit& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (featureValue(ref, MX_FEATURE_DPORT) != 1)
        return MX_ERR_DPORT_ADAPTER;
    if (inputUint(in, "mode") != 0)
        return MX_ERR_INVALID_ARG;
    return addTest(model, ref, json{{"kind", kindName(Kind::DPort)}}, out);
}

int diagGetResultsDPort(ModelEdit& model, const json& in, json& out)
{
    PortRef ref;
    json* found = findTest(model, in, ref);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!found || found->value("kind", std::string()) != kindName(Kind::DPort))
        return MX_ERR_DIAG_NO_TEST;
    json& t = *found;
    const json b = behaviour(ref, Kind::DPort);
    const uint64_t handle = field(t, "handle");

    if (t.value("cancelRequested", false)) {
        t["state"] = MX_DIAG_STATE_CANCELED;
        answerRecord(t, b, out);
        removeTest(model, handle);
        return MX_OK;
    }
    if (field(t, "state") == MX_DIAG_STATE_RUNNING) {
        t["polls"] = field(t, "polls") + 1;
        if (field(t, "polls") == 1) {
            if (uint64_t status = firstFinding(ref, b)) {
                removeTest(model, handle);
                out["pollStatus"] = status;
                return MX_OK;
            }
        }
        if (field(t, "polls") >= arrayAt(b, "phases").size()) {
            t["state"] = MX_DIAG_STATE_FINISHING;
            t["finishingLeft"] = number(b, "finishingPolls", 1);
            t["result"] = number(b, "result", 0);
        }
    }
    if (field(t, "state") == MX_DIAG_STATE_FINISHING) {
        if (field(t, "finishingLeft") == 0) {
            t["state"] = b.value("testFails", false) ? MX_DIAG_STATE_FAILED : MX_DIAG_STATE_DONE;
            answerRecord(t, b, out);
            removeTest(model, handle);
            return MX_OK;
        }
        t["finishingLeft"] = field(t, "finishingLeft") - 1;
        answerRecord(t, b, out);
        return MX_OK;
    }
    answerRecord(t, b, out);
    out["pending"] = true;
    return MX_OK;
}

}  // namespace mx::diag

namespace {

uint32_t u32(const mx::json& object, const char* key)
{
    return static_cast<uint32_t>(mx::diag::number(object, key, 0));
}

}  // namespace

extern "C" MX_STATUS MX_DiagDPortTest(MX_WWN proxy, MX_WWN address, uint32_t mode, uint32_t* handle)
{
    if (!handle)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::diag::op("DiagDPortTest"), &proxy,
                              mx::json{{"adapter", mx::addrText(address)}, {"mode", mode}}, out);
        if (status != MX_OK)
            return status;
        uint64_t h = 0;
        if (!out.is_object() || !out.contains("handle") || !mx::jsonNumber(out["handle"], h) || h > 0xFFFFFFFFu)
            return MX_ERR_MODEL;
        *handle = static_cast<uint32_t>(h);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_DiagGetResultsDPort(MX_WWN proxy, MX_WWN address, uint32_t handle, MX_DPORT_RESULT* result)
{
    if (!result)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::diag::op("DiagGetResultsDPort"), &proxy,
                              mx::json{{"adapter", mx::addrText(address)}, {"handle", handle}}, out);
        if (status != MX_OK)
            return status;
        if (!out.is_object())
            return MX_ERR_MODEL;
        if (uint32_t ended = u32(out, "pollStatus"))
            return static_cast<MX_STATUS>(ended);
        MX_DPORT_RESULT r;
        std::memset(&r, 0, sizeof r);
        r.version = 1;
        r.state = u32(out, "state");
        r.handle = u32(out, "handle");
        r.result = u32(out, "result");
        r.failed = out.value("failed", false) ? 1 : 0;
        r.latencyNs = u32(out, "latencyNs");
        r.cableLengthM = u32(out, "cableLengthM");
        r.frameSize = static_cast<uint16_t>(u32(out, "frameSize"));
        r.buffersRequired = static_cast<uint16_t>(u32(out, "buffersRequired"));
        const mx::json& phases = mx::arrayAt(out, "phases");
        // The record holds so many entries; the count says how many it holds.
        size_t n = std::min<size_t>(phases.size(), MX_DPORT_MAX_PHASES);
        for (size_t i = 0; i < n; ++i) {
            const mx::json& p = phases[i];
            bool errors = p.value("errorFlag", false);
            r.phases[i].word0 = MX_DPORT_PHASE_WORD(u32(p, "result"), u32(p, "phase"), errors);
            r.phases[i].latencyOrLocalErrors = errors ? u32(p, "localErrors") : u32(p, "latencyNs");
            r.phases[i].remoteErrors = errors ? u32(p, "remoteErrors") : 0;
        }
        r.phaseCount = static_cast<uint8_t>(n);
        std::memcpy(result, &r, sizeof r);
        return out.value("pending", false) ? MX_STATUS{MX_ERR_DIAG_PENDING} : MX_STATUS{MX_OK};
    });
}
