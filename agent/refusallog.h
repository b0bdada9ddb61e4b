// The agent's log of refused connections and requests, at a bounded rate: a client that
// sends bad frames by the thousand costs a few lines, not a full disk. A line names the
// peer address and the reason, never what the client sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace agent {

class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;

    // At most `perWindow` lines in each `window`; the refusals past that are counted, and
    // the count is told by the first line of a later window.
    RefusalLog(size_t perWindow, std::chrono::milliseconds window) : perWindow_(perWindow), window_(window) {}

    // The lines to write for a refusal of `peer` at `now` (none when over the bound).
    std::vector<std::string> refusal(Clock::time_point now, const std::string& peer, const std::string& reason);

private:
    size_t perWindow_;
    std::chrono::milliseconds window_;
    bool started_ = false;
    Clock::time_point windowStart_{};
    size_t logged_ = 0;
    size_t dropped_ = 0;
};

}  // namespace agent
