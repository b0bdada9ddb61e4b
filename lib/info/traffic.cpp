/*
 * Works out a port's counters at a given time and writes them back. liveSection takes the merged
 * "statistics" or "port" section and adds rate × elapsed to each counter named in "traffic".
 * Elapsed runs from "trafficSinceMs", else "bootTimeMs", and only while portState is 2 or 20.
 * settleTraffic stores those live values in the port's own sections and restarts counting at
 * `now`. zeroCounter writes one counter back as zero in its own form, so callers settle first to
 * keep the other counters' advance.
 */
#include "lib/info/traffic.h"

#include "lib/core/attrs.h"

#include <cmath>
#include <string>
#include <vector>

namespace mx::info {

namespace {

// Counter values from here on are markers (not available, not applicable), not counts.
constexpr uint64_t kNotAvailable = 0xFFFFFFFFFFFFFFFEull;

// The count a stored value holds: a number or numeric text below the markers.
bool countOf(const json& value, uint64_t& n)
{
    // Null and objects are rejected first; values at or above kNotAvailable are markers and are
    // never advanced.
    return !value.is_null() && !value.is_object() && jsonNumber(value, n) && n < kNotAvailable;
}

// A rate per second: a number (fractions allowed) or numeric text; 0 when neither.
double rateOf(const json& value)
{
    // Zero or negative numeric rates become 0, which callers treat as no traffic.
    if (value.is_number())
        return value.get<double>() > 0 ? value.get<double>() : 0;
    uint64_t n = 0;
    return jsonNumber(value, n) ? static_cast<double>(n) : 0;
}

bool linkUp(const PortRef& ref)
{
    json port = mergedSection(ref, "port");
    uint64_t state = 0;
    auto it = port.find("portState");
    // An absent or non-numeric state counts as link down, so nothing advances.
    return it != port.end() && jsonNumber(*it, state) && (state == 2 || state == 20);
}

// Milliseconds counted so far: from the port's own start, else from the host's boot.
int64_t elapsedMs(const Model& model, const PortRef& ref, int64_t now)
{
    const json* since = nullptr;
    // The port's own start wins over boot time; with neither, or the link down, elapsed is 0.
    if (auto it = ref.port->find("trafficSinceMs"); it != ref.port->end() && it->is_number())
        since = &*it;
    else if (auto boot = model.hostState().find("bootTimeMs"); boot != model.hostState().end() && boot->is_number())
        since = &*boot;
    if (!since || !linkUp(ref))
        return 0;
    int64_t start = since->get<int64_t>();
    // A start later than `now` also gives 0, never a negative span.
    return now > start ? now - start : 0;
}

uint64_t advanced(uint64_t stored, double rate, int64_t elapsed)
{
    // Example: a rate of 1200/s over 2500 ms adds floor(3000) = 3000; fractions of a count are
    // dropped.
    double grown = std::floor(rate * static_cast<double>(elapsed) / 1000.0);
    // The result is capped at kNotAvailable - 1 so it never becomes a marker; `stored` is below
    // kNotAvailable, so this subtraction cannot wrap.
    double limit = static_cast<double>(kNotAvailable - 1 - stored);
    if (grown >= limit)
        return kNotAvailable - 1;
    return stored + static_cast<uint64_t>(grown);
}

}  // namespace

json liveSection(const Model& model, const PortRef& ref, const char* section, int64_t now)
{
    json view = mergedSection(ref, section);
    json rates = mergedSection(ref, "traffic");
    if (rates.empty())
        return view;
    int64_t elapsed = elapsedMs(model, ref, now);
    if (elapsed == 0)
        return view;
    // Rate keys with no counter in this section are skipped, so one "traffic" object serves both
    // sections.
    for (auto& [key, rateValue] : rates.items()) {
        double rate = rateOf(rateValue);
        auto it = view.find(key);
        uint64_t stored = 0;
        if (rate <= 0 || it == view.end() || !countOf(*it, stored))
            continue;
        *it = advanced(stored, rate, elapsed);
    }
    return view;
}

void settleTraffic(ModelEdit& model, const PortEdit& port, int64_t now)
{
    PortRef ref = port.view();
    json rates = mergedSection(ref, "traffic");
    if (rates.empty())
        return;
    for (const char* section : {"statistics", "port"}) {
        json live = liveSection(model, ref, section, now);
        for (auto& [key, rate] : rates.items()) {
            uint64_t n = 0;
            auto it = live.find(key);
            if (it == live.end() || !countOf(*it, n))
                continue;
            json& own = (*port.port)[section];
            if (!own.is_object())
                own = json::object();
            // Values already equal to the merged view are not written again.
            if (own.value(key, json()) != *it)
                own[key] = *it;
        }
    }
    (*port.port)["trafficSinceMs"] = now;
}

void zeroCounter(const PortEdit& port, const char* section, const char* key)
{
    json view = mergedSection(port.view(), section);
    auto it = view.find(key);
    if (it == view.end())
        return;
    json zero;
    uint64_t n = 0;
    if (countOf(*it, n)) {
        zero = 0;
    } else if (it->is_object()) {
        std::vector<uint8_t> bytes;
        auto raw = it->find("raw");
        if (raw == it->end() || !raw->is_string() || !hexBytes(raw->get<std::string>(), bytes))
            return;  // a per-value status or something else that is no count
        // Keeps the byte count: "raw":"00A1FF" (3 bytes) becomes "000000".
        zero = json{{"raw", std::string(bytes.size() * 2, '0')}};
    } else {
        return;  // null, or text that is no number
    }
    // A counter that already reads zero in its own form is left untouched.
    if (*it == zero)
        return;
    json& own = (*port.port)[section];
    if (!own.is_object())
        own = json::object();
    own[key] = std::move(zero);
}

}  // namespace mx::info
