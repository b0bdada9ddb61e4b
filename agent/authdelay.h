// Failed authentications per peer, and the wait they put on that peer's next logins
// (each waits before its password is checked): guessing passwords gets slower the more a
// peer fails, while other peers (and the peer's other requests) are served as fast as
// ever. A success resets nothing, so a
// user with a valid login cannot clear the count of the guesses made for another.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace agent {

class AuthDelay {
public:
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;

    // After `freeFailures` failures within `window`, each further Authenticate request of
    // the peer waits `first`, doubling with each failure up to `most`. At most `maxPeers`
    // peers are remembered; beyond that, the one whose last failure is oldest goes.
    AuthDelay(size_t freeFailures = 3, Ms window = std::chrono::minutes(10), Ms first = Ms(250), Ms most = Ms(8000),
              size_t maxPeers = 4096)
        : freeFailures_(freeFailures), window_(window), first_(first), most_(most), maxPeers_(maxPeers)
    {
    }

    // How long an Authenticate request of `peer` at `now` waits.
    Ms delay(Clock::time_point now, const std::string& peer);
    // Counts a failed authentication of `peer` at `now`.
    void failed(Clock::time_point now, const std::string& peer);
    // Whom a peer's failed logins count for: its address, or for IPv6 its /64 network (one
    // host commonly holds a whole /64 and may take any address in it).
    static std::string keyOf(const std::string& peer);
    // Peers remembered (for tests of the bound).
    size_t peers() const { return failures_.size(); }

private:
    void forgetOld(Clock::time_point now, std::deque<Clock::time_point>& times) const;

    size_t freeFailures_;
    Ms window_;
    Ms first_;
    Ms most_;
    size_t maxPeers_;
    std::map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace agent
