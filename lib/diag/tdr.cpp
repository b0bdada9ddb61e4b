// The TDR test's findings and the cable NVP (tdr.h). The TDR test itself runs as the
// other tests do (tests.cpp): it ends after "polls" polls of its behaviour.
#include "lib/diag/tdr.h"

#include "lib/diag/engine.h"
#include "mgmt/mx_diag.h"
#include "mgmt/mx_info.h"

#include <cmath>

namespace mx::diag {

namespace {

constexpr uint64_t kDefaultNvp = 69;

// Reads "cableNvp" from the merged "port" section. A missing value, or one outside 1..100, falls
// back to 69.
uint64_t assumedNvp(const PortRef& ref)
{
    uint64_t nvp = number(mergedSection(ref, "port"), "cableNvp", kDefaultNvp);
    return nvp >= 1 && nvp <= 100 ? nvp : kDefaultNvp;
}

// A known "state" string takes precedence. Otherwise a numeric "status" is passed through as
// given, and a pair with neither reads as open.
uint64_t pairStatus(const json& pair)
{
    static const struct {
        const char* name;
        uint64_t status;
    } kStates[] = {{"ok", MX_TDR_PAIR_OK},
                   {"invalid", MX_TDR_PAIR_LENGTH_INVALID},
                   {"open", MX_TDR_PAIR_OPEN},
                   {"short", MX_TDR_PAIR_SHORTED}};
    if (auto s = pair.find("state"); s != pair.end() && s->is_string())
        for (const auto& k : kStates)
            if (*s == k.name)
                return k.status;
    return number(pair, "status", MX_TDR_PAIR_OPEN);
}

}  // namespace

bool hasCableDiagnostics(const PortRef& ref)
{
    uint64_t value = featureValue(ref, MX_FEATURE_10GBASET_PHY);
    // MX_FEATURE_NOT_REPORTED (the feature is absent) and 0 both mean the port has no cable
    // diagnostics.
    return value != 0 && value != MX_FEATURE_NOT_REPORTED;
}

json tdrPairs(const PortRef& ref)
{
    const uint64_t assumed = assumedNvp(ref);
    json pairs = json::array();
    auto cable = ref.port->find("cable");
    bool plugged = cable != ref.port->end() && cable->is_object();
    // Without its own "nvp", the cable is taken to match the assumed NVP, so the reported distance
    // equals atCm.
    const uint64_t actual = plugged ? number(*cable, "nvp", assumed) : assumed;
    const json& given = plugged ? arrayAt(*cable, "pairs") : arrayOrEmpty(json());
    for (size_t i = 0; i < 4; ++i) {
        // The result always has four entries. Pairs that are missing or are not objects read as
        // open at 0 cm.
        json pair = i < given.size() && given[i].is_object() ? given[i] : json{{"state", "open"}, {"atCm", 0}};
        uint64_t status = pairStatus(pair);
        uint64_t distance = 0;
        // Invalid pairs report distance 0, and a cable NVP of 0 does too, which also avoids
        // dividing by it. Example: atCm 1500 with an assumed NVP of 60 on a cable of 69 gives 1500
        // x 60 / 69 = 1304.35, rounded to 1304.
        if (status != MX_TDR_PAIR_LENGTH_INVALID && actual > 0)
            distance = static_cast<uint64_t>(std::llround(static_cast<double>(number(pair, "atCm", 0)) *
                                                          static_cast<double>(assumed) / static_cast<double>(actual)));
        pairs.push_back({{"status", status}, {"distanceCm", distance}});
    }
    return pairs;
}

int diagSetNVP(ModelEdit& model, const json& in, json&)
{
    PortEdit port = inputPortMutable(model, in);
    if (!port)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!hasCableDiagnostics(port.view()))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    // The port must exist and have cable diagnostics before the value's range (1..100) is checked.
    uint32_t nvp = inputUint(in, "nvp");
    if (nvp < 1 || nvp > 100)
        return MX_ERR_INVALID_ARG;
    // Writes into the port's own "port" section, creating it or replacing a non-object. assumedNvp
    // reads the value back through mergedSection.
    json& attributes = (*port.port)["port"];
    if (!attributes.is_object())
        attributes = json::object();
    attributes["cableNvp"] = nvp;
    return MX_OK;
}

}  // namespace mx::diag

extern "C" MX_STATUS MX_DiagSetNVP(MX_WWN proxy, MX_WWN address, uint32_t nvp)
{
    // The NVP is passed on as given; diagSetNVP checks its range.
    return mx::guard([&] {
        mx::json out;
        return mx::call(mx::diag::op("DiagSetNVP"), &proxy, mx::json{{"adapter", mx::addrText(address)}, {"nvp", nvp}},
                        out);
    });
}
