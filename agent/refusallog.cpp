#include "agent/refusallog.h"

namespace agent {

std::vector<std::string> RefusalLog::refusal(Clock::time_point now, const std::string& peer, const std::string& reason)
{
    std::vector<std::string> lines;
    if (!started_ || now - windowStart_ >= window_) {
        if (dropped_ > 0)
            lines.push_back("mxagentd: " + std::to_string(dropped_) + " more refusal" + (dropped_ == 1 ? "" : "s") +
                            " not logged");
        started_ = true;
        windowStart_ = now;
        logged_ = 0;
        dropped_ = 0;
    }
    if (logged_ >= perWindow_) {
        ++dropped_;
        return lines;
    }
    ++logged_;
    // The peer is an address the agent formatted itself; the reason is the agent's own
    // text: nothing of the client's bytes reaches the log.
    lines.push_back("mxagentd: refused " + peer + ": " + reason);
    return lines;
}

}  // namespace agent
