// The initiator on the wire against a real target (tgtd on loopback): discovery, logins
// with and without CHAP and digests, what a login negotiated, and the LUN reports.
#include "lib/iscsi/initiator.h"
#include "mgmt/mx_iscsi.h"
#include "tgtd_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>

namespace {

namespace wire = mx::iscsi::wire;
namespace d = testutil::tgtd_defaults;

// The shared target listens on this loopback address; the discovery and login tests compare the
// reported portal and destination IP against it.
constexpr const char* kAddress = "127.0.30.1";
// Added as a fourth target beside the defaults. The digest test expects it to refuse a header
// digest, and the discovery test expects its name in the returned set.
constexpr const char* kNoDigest = "iqn.2026-01.test.kestro:nodigest";

// One target for the whole suite: the default three and one without header digests.
class IscsiWire : public ::testing::Test {
protected:
    // Starts one target daemon for the whole suite, with the default targets plus the no-digest
    // one. Port 0 is handed to the fixture, and tests read the actual port back through
    // tgtd_->port().
    static void SetUpTestSuite()
    {
        auto targets = testutil::Tgtd::defaultTargets();
        targets.push_back({kNoDigest, 4, {}, false});
        tgtd_ = new testutil::Tgtd(kAddress, 0, targets);
    }
    // Frees the shared target after the last test of the suite and clears the pointer.
    static void TearDownTestSuite()
    {
        delete tgtd_;
        tgtd_ = nullptr;
    }
    // Runs the fixture's target check before each test body, using the suite's single target.
    void SetUp() override { KESTRO_NEED_TGTD(*tgtd_); }

    // Builds a login request aimed at the shared portal. The discovery test passes an empty target
    // name through it, and every request gets a 10-second timeout.
    static wire::LoginRequest request(const std::string& target)
    {
        wire::LoginRequest r;
        r.initiatorName = "iqn.2026-01.test.kestro:initiator";
        r.initiatorAlias = "wire-test";
        r.portal = {kAddress, tgtd_->port()};
        r.targetName = target;
        r.timeoutSeconds = 10;
        return r;
    }

    // Owned by the suite setup and teardown; every test of the fixture reads it.
    static testutil::Tgtd* tgtd_;
};
testutil::Tgtd* IscsiWire::tgtd_ = nullptr;

// Discovery must list exactly the four configured targets. Each must have one portal, carrying the
// shared address and port and portal group tag 1.
TEST_F(IscsiWire, DiscoveryFindsEveryTargetWithItsPortal)
{
    std::vector<wire::DiscoveredTarget> found;
    ASSERT_EQ(wire::discover(request(""), found), 0);
    // The names are gathered into a set, so the final comparison does not depend on the order in
    // which targets come back.
    std::set<std::string> names;
    for (const auto& t : found) {
        names.insert(t.name);
        ASSERT_EQ(t.portals.size(), 1u) << t.name;
        EXPECT_EQ(t.portals[0].portal.ip, kAddress) << t.name;
        EXPECT_EQ(t.portals[0].portal.port, tgtd_->port()) << t.name;
        EXPECT_EQ(t.portals[0].groupTag, 1) << t.name;
    }
    EXPECT_EQ(names, (std::set<std::string>{d::kPlain, d::kOneWay, d::kMutual, kNoDigest}));
}

TEST_F(IscsiWire, LoginReportsWhatWasNegotiated)
{
    auto r = request(d::kPlain);
    // The qualifier is expected in the last two ISID bytes, high byte first: 0xbeef gives isid[4]
    // = 0xbe and isid[5] = 0xef.
    r.isidQualifier = 0xbeef;
    wire::Negotiated n;
    ASSERT_EQ(wire::login(r, n), 0);
    EXPECT_NE(n.tsih, 0);
    EXPECT_EQ(n.isid[4], 0xbe);
    EXPECT_EQ(n.isid[5], 0xef);
    EXPECT_EQ(n.source.ip.rfind("127.", 0), 0u) << n.source.ip;
    EXPECT_NE(n.source.port, 0);
    EXPECT_EQ(n.destination.ip, kAddress);
    EXPECT_EQ(n.destination.port, tgtd_->port());
    EXPECT_GT(n.tcpMss, 0u);
    // Digests stay off because the request does not ask for them.
    EXPECT_FALSE(n.headerDigest);
    EXPECT_FALSE(n.dataDigest);
    EXPECT_TRUE(n.immediateData);
    EXPECT_GE(n.maxConnections, 1u);
    EXPECT_GE(n.maxSendDataSegmentLength, 512u);
    EXPECT_LE(n.firstBurstLength, n.maxBurstLength);
    EXPECT_EQ(n.errorRecoveryLevel, 0u);

    // A second session of the same initiator: another TSIH, the same ISID but for the
    // qualifier; and what we offer shapes the outcome (ImmediateData is agreed only when
    // both sides want it).
    auto again = request(d::kPlain);
    again.isidQualifier = 0x0102;
    again.immediateData = false;
    wire::Negotiated m;
    ASSERT_EQ(wire::login(again, m), 0);
    // A second login with another qualifier must get a different TSIH. The first four ISID bytes
    // must equal the first session's, and the last two must hold 0x01 and 0x02.
    EXPECT_NE(m.tsih, n.tsih);
    EXPECT_TRUE(std::equal(m.isid, m.isid + 4, n.isid));
    EXPECT_EQ(m.isid[4], 0x01);
    EXPECT_EQ(m.isid[5], 0x02);
    EXPECT_FALSE(m.immediateData);
}

// Each row sets the CHAP method and all four credentials. A good login expects 0, any credential
// mismatch or a missing CHAP expects the auth status, and a target that does not exist expects the
// plain login failure.
TEST_F(IscsiWire, LoginStatuses)
{
    struct Row {
        const char* what;
        std::string target;
        uint32_t method;
        std::string user, secret, targetUser, targetSecret;
        int status;
    } rows[] = {
        {"one-way CHAP, right secret", d::kOneWay, MX_ISCSI_AUTH_ONE_WAY_CHAP, d::kOneWayUser, d::kOneWaySecret, "", "", 0},
        {"one-way CHAP, wrong secret", d::kOneWay, MX_ISCSI_AUTH_ONE_WAY_CHAP, d::kOneWayUser, "wrong-secret1", "", "",
         MX_ERR_ISCSI_LOGIN_AUTH},
        {"one-way CHAP, wrong name", d::kOneWay, MX_ISCSI_AUTH_ONE_WAY_CHAP, "someone-else", d::kOneWaySecret, "", "",
         MX_ERR_ISCSI_LOGIN_AUTH},
        {"CHAP target, no CHAP", d::kOneWay, MX_ISCSI_AUTH_NONE, "", "", "", "", MX_ERR_ISCSI_LOGIN_AUTH},
        {"mutual CHAP, right secrets", d::kMutual, MX_ISCSI_AUTH_MUTUAL_CHAP, d::kMutualUser, d::kMutualSecret,
         d::kMutualTargetUser, d::kMutualTargetSecret, 0},
        {"mutual CHAP, wrong target secret", d::kMutual, MX_ISCSI_AUTH_MUTUAL_CHAP, d::kMutualUser, d::kMutualSecret,
         d::kMutualTargetUser, "wrong-secret1", MX_ERR_ISCSI_LOGIN_AUTH},
        {"mutual CHAP, wrong initiator secret", d::kMutual, MX_ISCSI_AUTH_MUTUAL_CHAP, d::kMutualUser, "wrong-secret1",
         d::kMutualTargetUser, d::kMutualTargetSecret, MX_ERR_ISCSI_LOGIN_AUTH},
        {"no such target", "iqn.2026-01.test.kestro:absent", MX_ISCSI_AUTH_NONE, "", "", "", "",
         MX_ERR_ISCSI_LOGIN_FAILED},
    };
    for (const Row& row : rows) {
        // Labels any failure with the row's text, since every row runs through the same loop.
        SCOPED_TRACE(row.what);
        auto r = request(row.target);
        r.chap.method = row.method;
        r.chap.initiatorUser = row.user;
        r.chap.initiatorSecret = row.secret;
        r.chap.targetUser = row.targetUser;
        r.chap.targetSecret = row.targetSecret;
        wire::Negotiated n;
        EXPECT_EQ(wire::login(r, n), row.status);
        // Only a successful login is checked for a nonzero session handle; failed rows leave n
        // unchecked.
        if (row.status == 0) {
            EXPECT_NE(n.tsih, 0);
        }
    }
}

// The rows cover a header digest granted, a data digest asked for (the login still succeeds
// without one), and a header digest refused by the no-digest target with its own status.
TEST_F(IscsiWire, Digests)
{
    struct Row {
        const char* what;
        const char* target;
        bool header, data;
        int status;
        bool headerNegotiated;
    } rows[] = {
        {"header digest taken", d::kPlain, true, false, 0, true},
        // The data digest is never offered: the login goes on without one.
        {"data digest asked", d::kPlain, false, true, 0, false},
        {"header digest refused", kNoDigest, true, false, MX_ERR_ISCSI_DIGEST_REFUSED, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = request(row.target);
        r.headerDigest = row.header;
        r.dataDigest = row.data;
        wire::Negotiated n;
        // ASSERT rather than EXPECT: a wrong status ends the whole test, so negotiated values are
        // only compared for a login that went as the row expects.
        ASSERT_EQ(wire::login(r, n), row.status);
        if (row.status == 0) {
            EXPECT_EQ(n.headerDigest, row.headerNegotiated);
            EXPECT_FALSE(n.dataDigest);
        }
    }
    // The LUN reports run over a session with the header digest on.
    auto r = request(d::kPlain);
    // reportLuns takes the same request type, so the header-digest flag applies to the session it
    // opens. The plain target is expected to expose two LUNs.
    r.headerDigest = true;
    std::vector<wire::Lun> luns;
    ASSERT_EQ(wire::reportLuns(r, luns), 0);
    EXPECT_EQ(luns.size(), 2u);
}

// What tgtadm says of a LUN of the first target: its type and serial number.
std::pair<std::string, std::string> shownLun(const std::string& show, int lun)
{
    std::smatch m;
    // Matches "LUN: n" followed directly by a newline, so LUN 1 cannot match "LUN: 10". It
    // captures the word after "Type:" on the next line, then lazily skips lines up to the first
    // "SCSI SN:". For example, "LUN: 1\n  Type: disk\n  SCSI ID: x\n  SCSI SN: s1" gives {"disk",
    // "s1"}.
    const std::regex block("LUN: " + std::to_string(lun) + "\\n\\s*Type: (\\S+)\\n(?:.*\\n)*?\\s*SCSI SN: (\\S+)");
    // No match yields two empty strings; the caller's ASSERT on the type then fails and prints the
    // whole show text.
    if (!std::regex_search(show, m, block))
        return {};
    return {m[1], m[2]};
}

TEST_F(IscsiWire, LunReportsMatchTheTarget)
{
    std::vector<wire::Lun> luns;
    ASSERT_EQ(wire::reportLuns(request(d::kPlain), luns), 0);
    ASSERT_EQ(luns.size(), 2u);
    // The target daemon's own listing is the reference that the types and serial numbers read over
    // the wire are compared with.
    const std::string show = tgtd_->show();
    const auto controller = shownLun(show, 0);
    const auto disk = shownLun(show, 1);
    ASSERT_EQ(controller.first, "controller") << show;
    ASSERT_EQ(disk.first, "disk") << show;

    EXPECT_EQ(luns[0].lun, 0u);
    EXPECT_EQ(luns[0].type, 0x0cu);  // storage array controller
    EXPECT_EQ(luns[0].serial, controller.second);

    const wire::Lun& l = luns[1];
    EXPECT_EQ(l.lun, 1u);
    EXPECT_EQ(l.type, 0u);  // direct access
    EXPECT_EQ(l.vendor, d::kVendor);
    EXPECT_EQ(l.model, d::kProduct);
    EXPECT_EQ(l.serial, disk.second);
    EXPECT_EQ(l.blockSize, 512u);
    // Capacity in bytes, blocks times block size, must equal the size of the fixture's first LUN
    // file. That file backs LUN 1 here, since LUN 0 is the controller.
    EXPECT_EQ(l.blocks * l.blockSize, std::filesystem::file_size(tgtd_->lunFile(0)));

    // A CHAP target's LUNs need the login first.
    auto r = request(d::kOneWay);
    // A wrong secret on a CHAP target: reportLuns must return the auth status. The list must come
    // back empty even though it held two entries from the call above, so a failed call clears its
    // output.
    r.chap.method = MX_ISCSI_AUTH_ONE_WAY_CHAP;
    r.chap.initiatorUser = d::kOneWayUser;
    r.chap.initiatorSecret = "wrong-secret1";
    EXPECT_EQ(wire::reportLuns(r, luns), MX_ERR_ISCSI_LOGIN_AUTH);
    EXPECT_TRUE(luns.empty());
}

// ---- without a target ------------------------------------------------------------------

// A listening socket on loopback that never answers (or, closed, a port nobody listens on).
struct Listener {
    // Created by the member initializer, before the constructor body binds it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    explicit Listener(bool listening)
    {
        // Binds port 0 on a second loopback address so the kernel picks a free port; getsockname
        // then reads back the port it chose.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.30.2", &sa.sin_addr);
        socklen_t len = sizeof sa;
        // port stays 0 if any step fails, and the test asserts against that. A socket that is
        // bound but never listened on refuses connections. A listening socket that never accepts
        // completes the handshake in its backlog of 4 but never sends anything.
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0 && (!listening || listen(fd, 4) == 0))
            port = ntohs(sa.sin_port);
    }
    // Closes the socket at scope end; for the non-listening case, that is what frees the port the
    // refusal test used.
    ~Listener() { close(fd); }
};

// Covers the two ways a portal can fail with no target behind it. A refused connection must give
// the unreachable status for both login and discovery. A silent listener must give the separate
// login-failed and discovery-failed statuses.
TEST(IscsiWireNoTarget, ClosedPortIsUnreachableAndSilentPortalTimesOut)
{
    wire::LoginRequest r;
    r.initiatorName = "iqn.2026-01.test.kestro:initiator";
    r.targetName = "iqn.2026-01.test.kestro:any";
    // A one-second timeout keeps the silent case short; the final check allows 8 seconds for both
    // calls together.
    r.timeoutSeconds = 1;
    wire::Negotiated n;
    std::vector<wire::DiscoveredTarget> found;
    {
        Listener bound(false);  // bound, not listening: connections are refused
        // The inner block closes the refusing socket before the listening one is opened on the
        // same address.
        ASSERT_NE(bound.port, 0);
        r.portal = {"127.0.30.2", bound.port};
        EXPECT_EQ(wire::login(r, n), MX_ERR_ISCSI_UNREACHABLE);
        EXPECT_EQ(wire::discover(r, found), MX_ERR_ISCSI_UNREACHABLE);
    }
    Listener silent(true);
    ASSERT_NE(silent.port, 0);
    r.portal = {"127.0.30.2", silent.port};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wire::login(r, n), MX_ERR_ISCSI_LOGIN_FAILED);
    EXPECT_EQ(wire::discover(r, found), MX_ERR_ISCSI_DISCOVERY_FAILED);
    // Bounds the time of the two calls against the silent portal.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

}  // namespace
