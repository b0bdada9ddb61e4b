// The model loader: the input is a host's facts (first byte even) or its adapter model
// (odd), as the files hold them. Whatever the text, loading fails with the model status
// or succeeds; and a model (or facts) that passes the checks is one every operation can
// read without meeting a value of the wrong type: an operation may answer a status, but
// an exception from a checked model is a finding.
#include "fuzz_support.h"
#include "lib/core/model.h"
#include "lib/core/ops.h"
#include "lib/core/validate.h"
#include "mgmt/mxapi.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string gHost;
std::unique_ptr<fuzz::HostSnapshot> gSnapshot;

// The same parse the library's reader makes.
std::optional<mx::json> parse(const std::string& text)
{
    mx::json value = mx::json::parse(text, nullptr, false, true);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Inputs for every operation: each port's address and instance, and numbers that name
// features and parameters.
std::vector<mx::json> inputsFor(const mx::Model& model)
{
    std::vector<mx::json> inputs = {mx::json::object()};
    model.forEachPort([&](const mx::PortRef& ref) {
        mx::json in = {{"adapter", mx::addrText(mx::portAddress(*ref.port))},
                       {"feature", 426},
                       {"text", "log-verbose=1"},
                       {"control", 1}};
        if (auto it = ref.port->find("instance"); it != ref.port->end() && it->is_number_unsigned())
            in["instance"] = *it;
        inputs.push_back(in);
        return inputs.size() < 16;
    });
    return inputs;
}

void runOperations(mx::ModelEdit& model)
{
    for (const mx::json& in : inputsFor(model))
        for (const mx::Area& area : mx::areas())
            for (const mx::OpDef& op : area.ops) {
                mx::json out = mx::json::object();
                try {
                    if (op.read)
                        op.read(model, in, out);
                    else
                        op.write(model, in, out);
                } catch (const mx::BadInput&) {
                } catch (const mx::ModelUnreadable&) {
                    // the facts, read by some operations
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s on %s: %s\n", op.name, in.dump().c_str(), e.what());
                    fuzz::finding("an operation met a value the model checks let through");
                }
            }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gHost = fuzz::makeScratchHost();
    fuzz::silenceStdout();
    gSnapshot = std::make_unique<fuzz::HostSnapshot>(gHost);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 256 * 1024)
        return -1;
    bool factsFile = (data[0] & 1) == 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (factsFile) {
        // Facts go through the real reader: every entry that reads them answers a status.
        std::ofstream(gHost + "/opt/VEZuri/mxmgr/host.json", std::ios::binary | std::ios::trunc) << text;
        mx::invalidateCache();
        bool checked = false;
        try {
            mx::facts();
            checked = true;
        } catch (const mx::ModelUnreadable&) {
        }
        MX_STATUS init = MX_InitLib();
        if (!checked && init != MX_ERR_MODEL)
            fuzz::finding("facts that fail their checks, yet the library starts");
        MX_RunningInVM();
        uint32_t configured = 0;
        MX_GetSecureMgmtConfig(&configured);
        char name[32];
        MX_GetAdapterType(0x0F, name);
        if (checked) {
            // The facts every operation reads (host name, clock, failures, capabilities).
            auto model = parse(R"({"adapters": [{"ports": [{"instance": 0, "wwpn": "10:00:00:00:00:00:00:01",
                                    "port": {"portState": 2}, "traffic": {"rxFrameCount": 1}}]}]})");
            mx::ModelEdit edit = mx::ModelEdit::inMemory(*model);
            runOperations(edit);
            // Injected failures, counted ones used up in the facts file.
            MX_WWN port{};
            mx::parseAddrText("10:00:00:00:00:00:00:01", port);
            for (const char* call : {"MX_GetHBAAttributes", "MX_GetPortAttributes", "MX_InitLib"}) {
                try {
                    mx::injectedFailure(call, &port);
                    mx::injectedFailure(call, nullptr);
                } catch (const mx::ModelUnreadable&) {
                }
            }
        }
        gSnapshot->restore();
        mx::invalidateCache();
        return 0;
    }

    std::optional<mx::json> doc = parse(text);
    if (!doc)
        return 0;
    try {
        mx::checkAdapterModel(*doc, "adapters.json");
    } catch (const mx::ModelUnreadable&) {
        return 0;
    }
    mx::ModelEdit edit = mx::ModelEdit::inMemory(std::move(*doc), mx::json{{"bootTimeMs", 1000}});
    runOperations(edit);
    return 0;
}
