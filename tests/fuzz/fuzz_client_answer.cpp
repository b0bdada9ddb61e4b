// The library's client decoding what an agent answers: a fake agent on a loopback port
// sends the input's bytes (after its first byte) as they are, header included, then
// closes; the first byte chooses the library call that asks. Whatever the bytes, the call
// answers a status and fills its caller's buffers only within their room.
#include "fuzz_support.h"
#include "lib/remote/client.h"
#include "mgmt/mxapi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Listening socket, its loopback port and the reply every connection gets. gLock guards gReply
// between the fuzz thread and the serving thread, and gServed counts replies sent.
int gListen = -1;
uint16_t gPort = 0;
std::mutex gLock;
std::string gReply;
std::atomic<int> gServed{0};

// Answers every connection's first request with the current reply, then closes it.
void serve()
{
    // Runs on its own thread for the life of the process. Each accepted connection gets up to 2000
    // ms to send something and one read of up to 64 KiB, then the reply copied under the lock. The
    // connection is shut down and closed whether or not it sent anything, and a failed accept just
    // loops.
    for (;;) {
        int c = ::accept(gListen, nullptr, nullptr);
        if (c < 0)
            continue;
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 2000) > 0) {
            char buffer[65536];
            if (::recv(c, buffer, sizeof buffer, 0) > 0) {
                std::string reply;
                {
                    std::lock_guard<std::mutex> guard(gLock);
                    reply = gReply;
                }
                ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                ++gServed;
            }
        }
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
    }
}

MX_WWN proxy()
{
    MX_HOSTADDR record{};
    inet_pton(AF_INET, "127.0.0.1", record.ip);
    record.port = gPort;
    return mx::remote::addHost(record);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeScratchHost();
    fuzz::silenceStdout();
    gListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 in the zeroed address lets the kernel pick a free port; getsockname then reads the
    // one chosen.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t length = sizeof a;
    if (gListen < 0 || ::bind(gListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(gListen, 16) != 0 ||
        ::getsockname(gListen, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        fuzz::finding("cannot listen on loopback");
    gPort = ntohs(a.sin_port);
    std::thread(serve).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Empty inputs and inputs over 256 KiB are rejected with -1 so they don't join the corpus.
    if (size < 1 || size > 256 * 1024)
        return -1;
    {
        std::lock_guard<std::mutex> guard(gLock);
        // Set before the call so the serving thread answers with this input's bytes.
        gReply.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    }
    MX_WWN host = proxy();
    MX_WWN port{};
    mx::parseAddrText("10:00:00:90:fa:c7:11:20", port);
    // The first byte modulo 10 picks the call; remainder 9 takes the default.
    switch (data[0] % 10) {
    case 0: {
        std::vector<uint8_t> block(MX_HBA_ATTR_BLOCK_SIZE);
        uint32_t room = static_cast<uint32_t>(block.size());
        // On success the library must not report more bytes than the block it was given.
        if (MX_GetHBAAttributes(host, port, block.data(), &room) == 0 && room > block.size())
            fuzz::finding("a block larger than its room");
        for (uint16_t id : {513, 516, 527, 556})
            MX_GetAttributeValue(block.data(), id, nullptr, nullptr);
        break;
    }
    case 1: {
        std::vector<uint8_t> block(MX_DISCOVERY_BLOCK_SIZE);
        uint32_t room = static_cast<uint32_t>(block.size());
        MX_GetDiscoveryAttributes(host, port, block.data(), &room);
        break;
    }
    case 2: {
        std::vector<uint8_t> list(MX_NODELIST_SIZE(4));
        uint32_t capacity = 4;
        // The first four bytes of the list tell the library its capacity in entries.
        std::memcpy(list.data(), &capacity, 4);
        MX_GetAllNodeAddr(host, list.data());
        break;
    }
    case 3: {
        MX_DRIVER_PARAM params[4];
        uint32_t count = 4;
        MX_STATUS status = MX_GetDriverParams(host, port, params, &count);
        // Only a successful call is held to the room, while the dead-port call below is held to it
        // whatever its status.
        if (status == 0 && count > 4)
            fuzz::finding("more parameters than room");
        break;
    }
    case 4: {
        MX_DRIVER_PARAM params[4];
        uint32_t count = 4;
        MX_GetDriverParamsGlobal(host, port, params, &count);
        break;
    }
    case 5: {
        MX_DEADNICPORT records[4];
        uint32_t count = 4;
        MX_ListAllDeadNicPorts(host, records, &count);
        if (count > 4)
            fuzz::finding("more dead ports than room");
        break;
    }
    case 6: {
        uint32_t value = 0;
        MX_GetHBAFeature(host, port, 426, &value);
        MX_GetDriverType(host, port, &value);
        break;
    }
    case 7: {
        MX_COMSTAR_PORT_STATS stats;
        MX_GetComstarPortStatistics(host, port, &stats);
        break;
    }
    case 8:
        IsCimHost(host);
        break;
    default: {
        std::vector<uint8_t> block(MX_SERVER_ATTR_BLOCK_SIZE);
        uint32_t room = static_cast<uint32_t>(block.size());
        MX_GetServerAttributes(host, port, block.data(), &room);
        break;
    }
    }
    return 0;
}
