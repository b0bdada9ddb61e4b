// The agent's request handling against a scratch host: the input's first byte chooses a
// read-only agent (odd) or one that may change the host; the rest is a request frame's
// JSON text. Every request gets an answer that is a well-formed message; a read-only agent
// never changes the host's files. Files a changing request wrote are put back.
#include "agent/agent.h"
#include "fuzz_support.h"
#include "lib/core/host.h"
#include "lib/remote/protocol.h"

#include <memory>
#include <string>

namespace {
std::unique_ptr<fuzz::HostSnapshot> gSnapshot;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string host = fuzz::makeScratchHost();
    fuzz::silenceStdout();
    // As the agent runs: never a wait for the model lock.
    mx::ModelLock::setWaitLimit(0);
    gSnapshot = std::make_unique<fuzz::HostSnapshot>(host);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > mx::remote::kMaxMessage)
        return -1;
    bool readOnly = (data[0] & 1) != 0;
    std::string request(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string answer = agent::handleRequest(request, readOnly);
    std::optional<mx::json> message = mx::remote::parseMessage(answer);
    if (!message || !(*message)["status"].is_number_integer() || !(*message)["out"].is_object())
        fuzz::finding("an answer that is no well-formed message");
    if (readOnly && gSnapshot->changed())
        fuzz::finding("a read-only agent changed the host");
    agent::answerLatencyMs();
    gSnapshot->restore();
    return 0;
}
