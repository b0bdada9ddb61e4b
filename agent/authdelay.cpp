/*
 * Keeps, for each peer key, the times of its failed logins in a deque, oldest at the front, and
 * turns how many fall within the window into a wait. failed() appends a time and bounds both the
 * deque and the number of peers. delay() first drops the aged times, so a peer that stops failing
 * falls back to no wait once they age out.
 */
#include "agent/authdelay.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace agent {

namespace {
// Failures kept per peer: past this many the wait is at its longest anyway.
constexpr size_t kKept = 64;
}  // namespace

// Anything inet_pton cannot read as IPv6 (an IPv4 address, or "?") is returned unchanged, and so
// is an IPv4-mapped address. Other IPv6 addresses keep their first 8 bytes: "2001:db8::5:1"
// becomes "2001:db8::/64".
std::string AuthDelay::keyOf(const std::string& peer)
{
    unsigned char a[16];
    static const unsigned char v4Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (inet_pton(AF_INET6, peer.c_str(), a) != 1 || std::memcmp(a, v4Mapped, sizeof v4Mapped) == 0)
        return peer;
    std::memset(a + 8, 0, 8);
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, a, text, sizeof text))
        return peer;
    return std::string(text) + "/64";
}

void AuthDelay::forgetOld(Clock::time_point now, std::deque<Clock::time_point>& times) const
{
    // Times are pushed with a steady clock, so they ascend and all the aged ones sit at the front.
    while (!times.empty() && now - times.front() >= window_)
        times.pop_front();
}

AuthDelay::Ms AuthDelay::delay(Clock::time_point now, const std::string& peer)
{
    auto it = failures_.find(peer);
    if (it == failures_.end())
        return Ms(0);
    forgetOld(now, it->second);
    size_t n = it->second.size();
    if (n == 0) {
        failures_.erase(it);
        return Ms(0);
    }
    // With the defaults (3 free, 250 ms first, 8000 ms most), 3 failures wait 250 ms and 4 wait
    // 500. 8 reach 8000, and more stay there.
    if (n < freeFailures_)
        return Ms(0);
    Ms wait = first_;
    for (size_t i = freeFailures_; i < n && wait < most_; ++i)
        wait *= 2;
    return std::min(wait, most_);
}

void AuthDelay::failed(Clock::time_point now, const std::string& peer)
{
    auto it = failures_.find(peer);
    if (it == failures_.end()) {
        if (failures_.size() >= maxPeers_) {
            // Room for the new peer: first those whose failures have all aged out, else
            // the one that failed longest ago.
            for (auto p = failures_.begin(); p != failures_.end();) {
                forgetOld(now, p->second);
                p = p->second.empty() ? failures_.erase(p) : std::next(p);
            }
            if (failures_.size() >= maxPeers_) {
                // Every deque left here is non-empty, since the empty ones were just erased, so
                // back() is valid.
                auto oldest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
                    return a.second.back() < b.second.back();
                });
                failures_.erase(oldest);
            }
        }
        it = failures_.emplace(peer, std::deque<Clock::time_point>()).first;
    }
    forgetOld(now, it->second);
    it->second.push_back(now);
    if (it->second.size() > kKept)
        it->second.pop_front();
}

}  // namespace agent
