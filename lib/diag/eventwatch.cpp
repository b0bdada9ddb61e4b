// Delivery of adapter port events to the callbacks registered in this process. One thread
// of the library, started with the first registration and joined when the last one ends
// (or at exit), reads the ports' event queues every kPollMs: on this host only when the
// model's files changed since its last read, on a remote host through its agent with the
// GetPortEvents operation (a plain request and answer, so the agent's limits and the
// connection's other calls are untouched).
#include "lib/core/address.h"
#include "lib/core/ops.h"
#include "lib/core/storage.h"
#include "lib/diag/diag_ops.h"
#include "lib/diag/events.h"
#include "mgmt/mx_diag.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kPollMs = 100;

struct Registration {
    MX_WWN proxy{};
    MX_WWN address{};
    uint32_t type = 0;
    MX_EVENT_CALLBACK callback = nullptr;
    uint64_t last = 0;  // sequence of the last event seen
};

// A port of a host, as 16 bytes: proxy address then port address.
using PortKey = std::pair<uint64_t, uint64_t>;

uint64_t bytesOf(const MX_WWN& a)
{
    uint64_t v = 0;
    std::memcpy(&v, a.wwn, sizeof v);
    return v;
}

// What tells that this host's model changed: the index of its files, or the files of the
// single-file form while that is in use.
struct LocalStamp {
    mx::storage::FileStamp index, legacy, legacyState;
    bool operator==(const LocalStamp&) const = default;
};

LocalStamp localStamp()
{
    return {mx::storage::stampOf(mx::storage::indexFile()), mx::storage::stampOf(mx::storage::legacyFile()),
            mx::storage::stampOf(mx::storage::legacyStateFile())};
}

// Calls `callback` with one event of the queue; an event that is not of the form the
// queue holds is skipped.
void deliver(const Registration& r, const mx::json& event)
{
    if (event.is_object() && event.contains("rscn")) {
        const mx::json& list = mx::outArray(event, "rscn");
        std::vector<MX_RSCN_ENTRY> entries;
        for (size_t i = 0; i < list.size() && i < mx::diag::kMaxRscnEntries; ++i) {
            uint32_t id = mx::outU32(list[i], "portId");
            MX_RSCN_ENTRY e{};
            e.portId[0] = static_cast<uint8_t>(id >> 16);
            e.portId[1] = static_cast<uint8_t>(id >> 8);
            e.portId[2] = static_cast<uint8_t>(id);
            e.addressFormat = static_cast<uint8_t>(mx::outU32(list[i], "format"));
            e.qualifier = mx::outU32(list[i], "qualifier");
            entries.push_back(e);
        }
        r.callback(nullptr, r.type, entries.data(), static_cast<uint32_t>(entries.size() * sizeof(MX_RSCN_ENTRY)));
        return;
    }
    MX_PORT_EVENT_DATA data{};
    data.port = mx::outAddress(event, "port");
    const std::string& text = mx::outText(event, "description");
    std::memcpy(data.description, text.data(), std::min(text.size(), sizeof data.description - 1));
    r.callback(nullptr, r.type, &data, sizeof data);
}

class Watcher {
public:
    ~Watcher() { stop(); }

    MX_STATUS add(const MX_WWN& proxy, const MX_WWN& address, MX_EVENT_CALLBACK callback, uint32_t type,
                  MX_EVENT_HANDLE& handle)
    {
        std::lock_guard<std::mutex> life(lifecycle_);
        Registration r{proxy, address, type, callback, 0};
        {
            std::lock_guard<std::mutex> calls(calls_);
            MX_STATUS status = mx::guard([&]() -> int {
                mx::json out, in = {{"adapter", mx::addrText(address)}, {"type", type}};
                int s = mx::call(mx::diag::op("RegisterForAdapterPortEvents"), &proxy, in, out);
                if (s == MX_OK)
                    r.last = mx::outUnsigned(out, "last", UINT64_MAX);
                return s;
            });
            if (status != MX_OK)
                return status;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        handle = nextHandle_++;
        registrations_[handle] = r;
        if (!thread_.joinable()) {
            stopping_ = false;
            thread_ = std::thread([this] { run(); });
            static bool atExit = [] { return std::atexit([] { instance().stop(); }) == 0; }();
            (void)atExit;
        }
        return MX_OK;
    }

    MX_STATUS remove(MX_EVENT_HANDLE handle)
    {
        std::lock_guard<std::mutex> life(lifecycle_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (registrations_.erase(handle) == 0)
                return MX_ERR_INVALID_ARG;
            if (!registrations_.empty())
                return MX_OK;
        }
        stopThread();
        return MX_OK;
    }

    void stop()
    {
        std::lock_guard<std::mutex> life(lifecycle_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            registrations_.clear();
        }
        stopThread();
    }

    static Watcher& instance()
    {
        static Watcher watcher;
        return watcher;
    }

private:
    // With lifecycle_ held.
    void stopThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void run()
    {
        std::optional<LocalStamp> seen;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return stopping_; })) {
            // The ports to read, each from the oldest event one of its registrations saw.
            std::map<PortKey, std::pair<Registration, uint64_t>> ports;
            for (const auto& [handle, r] : registrations_) {
                auto [it, added] = ports.try_emplace(PortKey{bytesOf(r.proxy), bytesOf(r.address)}, r, r.last);
                if (!added)
                    it->second.second = std::min(it->second.second, r.last);
            }
            lock.unlock();
            std::map<PortKey, mx::json> answers;
            {
                std::lock_guard<std::mutex> calls(calls_);
                bool anyLocal = std::any_of(ports.begin(), ports.end(), [](const auto& p) { return p.first.first == 0; });
                bool localChanged = false;
                if (anyLocal) {
                    LocalStamp now = localStamp();
                    localChanged = !seen || !(*seen == now);
                    seen = now;
                    if (localChanged)
                        mx::refreshIfChanged();
                }
                for (const auto& [key, entry] : ports) {
                    if (key.first == 0 && !localChanged)
                        continue;
                    mx::json out;
                    const Registration& r = entry.first;
                    const uint64_t after = entry.second;
                    int status = mx::guard([&]() -> int {
                        mx::json in = {{"adapter", mx::addrText(r.address)}, {"after", after}};
                        return mx::call(mx::diag::op("GetPortEvents"), &r.proxy, in, out);
                    });
                    if (status == MX_OK)
                        answers[key] = std::move(out);
                }
            }
            lock.lock();
            // Registrations still present get what came after their last event; a
            // callback runs with the lock held, so none runs after its unregistration.
            for (auto& registration : registrations_) {
                Registration& r = registration.second;
                auto answer = answers.find(PortKey{bytesOf(r.proxy), bytesOf(r.address)});
                if (answer == answers.end())
                    continue;
                mx::guard([&]() -> int {
                    uint64_t last = mx::outUnsigned(answer->second, "last", UINT64_MAX);
                    for (const mx::json& event : mx::outArray(answer->second, "events")) {
                        uint64_t sequence = mx::outUnsigned(event, "sequence", UINT64_MAX);
                        if (sequence <= r.last)
                            continue;
                        if (mx::outU32(event, "type") == r.type)
                            deliver(r, event);
                    }
                    r.last = std::max(r.last, last);
                    return MX_OK;
                });
            }
        }
    }

    std::mutex lifecycle_;  // registering, unregistering, starting and stopping the thread
    std::mutex calls_;      // the library calls of registrations and of the thread, one at a time
    std::mutex mutex_;      // registrations and the stop flag
    std::condition_variable wake_;
    std::map<MX_EVENT_HANDLE, Registration> registrations_;
    MX_EVENT_HANDLE nextHandle_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

extern "C" MX_STATUS MX_RegisterForAdapterPortEvents(MX_WWN proxy, MX_WWN address, MX_EVENT_CALLBACK callback,
                                                     uint32_t eventType, MX_EVENT_HANDLE* handle)
{
    if (!callback || !handle)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int { return Watcher::instance().add(proxy, address, callback, eventType, *handle); });
}

extern "C" MX_STATUS MX_UnRegisterForAdapterPortEvents(MX_EVENT_HANDLE handle)
{
    return mx::guard([&]() -> int { return Watcher::instance().remove(handle); });
}
