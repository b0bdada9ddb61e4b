// A real iSCSI target for the tests: /usr/sbin/tgtd in the foreground on a loopback portal
// of the test's choosing, with a control port of its own, targets with file-backed LUNs in
// a scratch folder, stopped by the process id it was started with.
//
//   testutil::Tgtd tgtd("127.0.30.1");          // a free port; the default targets
//   KESTRO_NEED_TGTD(tgtd);                     // skips (or fails, see below) when it did not start
//   ... connect to tgtd.address():tgtd.port() ...
//
// A test that cannot have tgtd (not installed, cannot start here) is skipped with the
// reason, unless KESTRO_REQUIRE_TGTD=1 is set in the environment (CI sets it): then it fails.
#pragma once

#include "test_support.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// CHAP of a target: `user`/`secret` is the account the target checks the initiator
// against (one-way); `targetUser`/`targetSecret`, when set, is the account the target
// answers the initiator's challenge with (mutual).
struct TgtdChap {
    std::string user, secret;
    std::string targetUser, targetSecret;
};

struct TgtdTarget {
    std::string name;
    uint32_t lunMiB = 4;         // LUN 1: a file of this size; LUN 0 is tgtd's controller
    TgtdChap chap;
    bool headerDigest = true;    // takes a CRC32C header digest (false: None only)
};

// The default targets: their names and accounts.
namespace tgtd_defaults {
inline constexpr const char* kPlain = "iqn.2026-01.test.kestro:plain";
inline constexpr const char* kOneWay = "iqn.2026-01.test.kestro:oneway";
inline constexpr const char* kMutual = "iqn.2026-01.test.kestro:mutual";
inline constexpr const char* kOneWayUser = "oneway-user";
inline constexpr const char* kOneWaySecret = "oneway-secret1";
inline constexpr const char* kMutualUser = "mutual-user";
inline constexpr const char* kMutualSecret = "mutual-secret1";
inline constexpr const char* kMutualTargetUser = "mutual-target";
inline constexpr const char* kMutualTargetSecret = "target-secret1";
inline constexpr const char* kVendor = "KESTRO";       // INQUIRY of every file-backed LUN
inline constexpr const char* kProduct = "TEST-FILE-LUN";
}  // namespace tgtd_defaults

class Tgtd {
public:
    // `port` 0: a free one. Returns once the portal accepts and the targets exist, or
    // once it is clear that tgtd cannot run (running() false, whyNot() says why).
    explicit Tgtd(const std::string& address, uint16_t port = 0, std::vector<TgtdTarget> targets = defaultTargets());
    ~Tgtd();
    Tgtd(const Tgtd&) = delete;
    Tgtd& operator=(const Tgtd&) = delete;

    // The plain target (4 MiB), one with one-way CHAP and one with mutual CHAP.
    static std::vector<TgtdTarget> defaultTargets();
    // KESTRO_REQUIRE_TGTD=1: a test that cannot have tgtd fails instead of being skipped.
    static bool required();

    bool running() const;
    const std::string& whyNot() const { return why_; }
    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    const std::vector<TgtdTarget>& targets() const { return targets_; }
    // The file behind LUN 1 of the target at this index.
    fs::path lunFile(size_t target) const;
    // tgtadm's description of the targets and their LUNs.
    std::string show() const;
    // SIGTERM, then SIGKILL when it has not ended shortly after.
    void stop();

private:
    // One try; `retry` is set when another (another control port, another free port) may do.
    bool start(bool& retry);
    bool configure();
    RunResult admin(std::vector<std::string> args) const;

    std::string address_;
    uint16_t port_ = 0;
    bool autoPort_ = false;
    std::vector<TgtdTarget> targets_;
    TempDir scratch_;
    int control_ = 0;
    pid_t pid_ = -1;
    std::string why_;
};

}  // namespace testutil

// Skips the test when the target is not running (fails it under KESTRO_REQUIRE_TGTD=1).
#define KESTRO_NEED_TGTD(tgtd)                                                                   \
    do {                                                                                         \
        if (!(tgtd).running()) {                                                                 \
            if (::testutil::Tgtd::required())                                                    \
                FAIL() << "tgtd is required (KESTRO_REQUIRE_TGTD=1): " << (tgtd).whyNot();       \
            GTEST_SKIP() << "no iSCSI target: " << (tgtd).whyNot();                              \
        }                                                                                        \
    } while (0)
