// The iSCSI initiator of the library against the demo host's modelled SAN: discovery
// through send-target portals, logins and the sessions they record, logouts, CHAP with
// secrets kept in the secret store only, target properties, and what a reboot does.
#include "lib/core/address.h"
#include "lib/core/ops.h"
#include "lib/core/reboot.h"
#include "lib/core/secrets.h"
#include "lib/iscsi/iscsi_ops.h"
#include "lib/iscsi/netaddr.h"
#include "mgmt/mxapi.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mx::json;

namespace {

// Target names offered by the demo host's modelled SAN. The trailing comments mark the quirk of
// each target that the tests below depend on.
const char* const kVol1 = "iqn.2001-04.com.example:array1.vol1";
const char* const kVol2 = "iqn.2001-04.com.example:array1.vol2";  // asks for CHAP
const char* const kVol7 = "iqn.2001-04.com.example:array2.vol7";  // behind a portal that does not answer
const char* const kArray3 = "iqn.2001-04.com.example:array3.vol1";
const char* const kArray4 = "iqn.2001-04.com.example:array4.vol1";  // its portal takes no digests

// Value-initialises the address before setIpInfo fills in the dotted text, so fields it leaves
// alone stay zero. The port defaults to 3260, which every modelled portal here answers on; 3261 is
// used only to reach a port where nothing listens.
MX_IPINFO portal(const char* ip, uint16_t port = 3260)
{
    MX_IPINFO p{};
    mx::iscsi::setIpInfo(p, ip);
    p.port = port;
    return p;
}

// The target name and secret are always flagged as present. The mutual name and secret are flagged
// only for MX_ISCSI_AUTH_MUTUAL_CHAP, so the empty defaults are ignored for one-way CHAP.
// Arguments must fit the struct's fixed-size fields. In the CHAP test, the name and secret the
// target checks go in targetChapName/targetSecret, and the target's mutual name and secret go in
// initiatorChapName/initiatorSecret.
MX_ISCSI_AUTH chap(uint32_t method, const char* name, const char* secret, const char* mutualName = "",
                   const char* mutualSecret = "")
{
    MX_ISCSI_AUTH a{};
    a.method = method;
    std::strcpy(a.targetChapName, name);
    std::strcpy(a.targetSecret, secret);
    std::strcpy(a.initiatorChapName, mutualName);
    std::strcpy(a.initiatorSecret, mutualSecret);
    a.hasTargetChapName = a.hasTargetSecret = 1;
    a.hasInitiatorChapName = a.hasInitiatorSecret = method == MX_ISCSI_AUTH_MUTUAL_CHAP;
    return a;
}

// Matches the count-then-entries layout the list calls take. count goes in as the capacity N. It
// comes back as the number of entries the call has, which can exceed N on MX_ERR_BUFFER_TOO_SMALL.
// That is why every reader below caps its loop at N as well.
template <class Entry, size_t N>
struct List {
    uint32_t count = N;
    uint32_t reserved = 0;
    Entry entries[N]{};
};

// Each test runs against its own copy of the demo host model in a fresh temporary directory, and
// the library is pointed there. invalidateCache drops anything loaded from an earlier test's
// directory. A failed test keeps its directory and prints the path, so the model can be inspected
// afterwards.
class IscsiTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the six X's in place, so the template must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/kestro-iscsi-targets-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // dir_ already exists because mkdtemp created it, so the recursive copy puts demo's
        // contents inside it.
        fs::copy(fs::path(HOSTMODELS_DIR) / "demo", dir_, fs::copy_options::recursive);
        mx::setHostDir(dir_.string());
        mx::invalidateCache();
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "host left at %s\n", dir_.c_str());
        else
            fs::remove_all(dir_);
    }

    // Edits the model's third adapter's first port, which is the port port_ addresses. The cache
    // is then invalidated so the next call rereads the edited file instead of serving the model
    // from before the edit.
    void patchPort(const std::function<void(json&)>& change)
    {
        json m = testutil::readModel(dir_);
        change(m["adapters"][2]["ports"][0]);
        testutil::writeModel(dir_, m);
        mx::invalidateCache();
    }

    // The modelled SAN target's secrets, as `mxhost santarget` sets them.
    static void sanSecret(const char* target, bool mutual, const std::string& secret)
    {
        std::string name = mx::iscsi::sanSecretName("198.51.100.30", 3260, target, mutual);
        // The lambda returns 0 for success, and the assertion requires update itself to report 0
        // as well. This keeps a failed store write from passing silently.
        ASSERT_EQ(mx::secrets::update([&](mx::secrets::Store& s) {
                      s.set(mx::iscsi::kSecretNamespace, name, 1, reinterpret_cast<const uint8_t*>(secret.data()),
                            secret.size());
                      return 0;
                  }),
                  0);
    }

    // Collects the TSIHs of target's sessions on port_. An error still leaves count in range of
    // the loop bound, because the loop stops at 8.
    std::vector<uint32_t> tsihs(const char* target)
    {
        List<MX_ISCSI_SESSION_ID, 8> list;
        EXPECT_EQ(MX_iSCSI_GetSessions(proxy_, port_, target, &list), MX_OK);
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < list.count && i < 8; ++i)
            out.push_back(list.entries[i].value);
        return out;
    }

    // Passing 0 lists the targets already known, without asking the portals again. The removal
    // test passes 1 to refresh.
    std::vector<std::string> targetNames()
    {
        List<MX_ISCSI_TARGET_ENTRY, 8> list;
        EXPECT_EQ(MX_iSCSI_GetTargets(proxy_, port_, 0, &list), MX_OK);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list.count && i < 8; ++i)
            out.push_back(list.entries[i].name);
        return out;
    }

    // 0 when the target has no sessions, and CONNECTED|EXIST once a login succeeds. The login test
    // checks both states.
    uint32_t flagsOf(const char* target)
    {
        MX_ISCSI_TARGET_PROPS props{};
        EXPECT_EQ(MX_iSCSI_GetTargetProperties(proxy_, port_, target, &props), MX_OK);
        return props.sessionFlags;
    }

    // Every file of the host but the secret store.
    std::string modelText()
    {
        std::string all;
        // secrets.json is skipped so that a search for a secret covers every other file of the
        // host, the model included.
        for (auto& e : fs::recursive_directory_iterator(dir_))
            if (e.is_regular_file() && e.path().filename() != "secrets.json")
                all += testutil::readFile(e.path());
        return all;
    }

    fs::path dir_;
    const MX_WWN proxy_{};
    // Parsed once from the same dash-separated text that the model's iSCSI port carries as its
    // mac. In store keys it appears as 00:90:fa:5e:10:20:00:00.
    MX_WWN port_ = [] {
        MX_WWN a{};
        mx::parseAddrText("00-90-fa-5e-10-20", a);
        return a;
    }();
};

bool contains(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(IscsiTargets, AddingAPortalDiscoversItsTargetsAndKeepsAPortalThatFails)
{
    // The demo starts with one send-target portal. Adding .32 discovers kArray3 with exactly one
    // portal, on 3260.
    MX_IPINFO p32 = portal("198.51.100.32");  // drops pings, answers iSCSI
    ASSERT_EQ(MX_iSCSI_AddSendTargetPortal(proxy_, port_, &p32, 0, nullptr, nullptr), MX_OK);
    EXPECT_TRUE(contains(targetNames(), kArray3));
    List<MX_ISCSI_TARGET_PORTAL, 4> tp;
    ASSERT_EQ(MX_iSCSI_GetTargetPortals(proxy_, port_, kArray3, &tp), MX_OK);
    ASSERT_EQ(tp.count, 1u);
    EXPECT_EQ(tp.entries[0].ip.port, 3260);
    EXPECT_EQ(std::memcmp(tp.entries[0].ip.ip, "\xc6\x33\x64\x20", 4), 0);
    // Adding the same portal a second time is refused rather than duplicated.
    EXPECT_EQ(MX_iSCSI_AddSendTargetPortal(proxy_, port_, &p32, 0, nullptr, nullptr), MX_ERR_ISCSI_ENTRY_EXISTS);

    struct {
        MX_IPINFO portal;
        MX_STATUS status;
    } failing[] = {
        {portal("198.51.100.31"), MX_ERR_ISCSI_UNREACHABLE},        // its host is down
        {portal("198.51.100.30", 3261), MX_ERR_ISCSI_UNREACHABLE},  // nothing listens there
    };
    // Both unreachable portals fail. Even so, each is recorded: the count below is 4, made up of
    // the demo's portal, .32 and these two. kVol7 sits behind .31 and so is never discovered.
    for (auto& f : failing)
        EXPECT_EQ(MX_iSCSI_AddSendTargetPortal(proxy_, port_, &f.portal, 0, nullptr, nullptr), f.status);
    EXPECT_FALSE(contains(targetNames(), kVol7));
    List<MX_IPINFO, 8> portals;
    ASSERT_EQ(MX_iSCSI_GetSendTargetPortals(proxy_, port_, &portals), MX_OK);
    EXPECT_EQ(portals.count, 4u);  // the demo's, .32 and both that failed
    MX_ISCSI_PORTAL_PROPS props{};
    // A portal whose discovery failed still has readable properties, which confirms it was stored.
    EXPECT_EQ(MX_iSCSI_GetSendTargetPortalProperties(proxy_, port_, &failing[0].portal, &props), MX_OK);

    // Removing a portal keeps what it found.
    ASSERT_EQ(MX_iSCSI_RemoveSendTargetPortal(proxy_, port_, &p32), MX_OK);
    // Removal is not idempotent: a second remove of the same portal reports it missing.
    EXPECT_EQ(MX_iSCSI_RemoveSendTargetPortal(proxy_, port_, &p32), MX_ERR_ISCSI_NO_SUCH_PORTAL);
    EXPECT_EQ(MX_iSCSI_GetSendTargetPortalProperties(proxy_, port_, &p32, &props), MX_ERR_ISCSI_NO_SUCH_PORTAL);
    // Targets discovered through the removed portal remain listed.
    EXPECT_TRUE(contains(targetNames(), kArray3));
}

TEST_F(IscsiTargets, APortalRefusingDigestsIsKeptAndTakesTheLoginWithoutThem)
{
    MX_IPINFO p33 = portal("198.51.100.33");
    // This initialiser differs from `none` only in its third field. Adding the portal with it
    // fails, yet the portal is kept with headerDigest recorded as 1 and no targets discovered.
    MX_ISCSI_LOGIN_OPTIONS digests{0, 1, 1, 0};
    EXPECT_EQ(MX_iSCSI_AddSendTargetPortal(proxy_, port_, &p33, 0, &digests, nullptr), MX_ERR_ISCSI_DIGEST_REFUSED);
    MX_ISCSI_PORTAL_PROPS props{};
    ASSERT_EQ(MX_iSCSI_GetSendTargetPortalProperties(proxy_, port_, &p33, &props), MX_OK);
    EXPECT_EQ(props.loginOptions.headerDigest, 1);
    EXPECT_FALSE(contains(targetNames(), kArray4));
    // What the command does next: remove, and add again without digests.
    ASSERT_EQ(MX_iSCSI_RemoveSendTargetPortal(proxy_, port_, &p33), MX_OK);
    MX_ISCSI_LOGIN_OPTIONS none{0, 1, 0, 0};
    // Re-adding the portal without digests succeeds and discovers kArray4.
    ASSERT_EQ(MX_iSCSI_AddSendTargetPortal(proxy_, port_, &p33, 0, &none, nullptr), MX_OK);
    EXPECT_TRUE(contains(targetNames(), kArray4));
    // Options passed at login override the portal's. Asking for digests is refused again, while
    // nullptr falls back to the portal's digest-free options.
    EXPECT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kArray4, 0, nullptr, &digests, nullptr), MX_ERR_ISCSI_DIGEST_REFUSED);
    EXPECT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kArray4, 0, nullptr, nullptr, nullptr), MX_OK);
}

TEST_F(IscsiTargets, ALoginRecordsItsSessionAndLogoutsFindItByTsihOrByIsidAndAddress)
{
    // The demo model starts with one session, TSIH 31. The new login is given 32.
    EXPECT_EQ(tsihs(kVol1), std::vector<uint32_t>{31});  // the demo's session
    EXPECT_EQ(flagsOf(kVol2), 0u);
    ASSERT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kVol1, 0, nullptr, nullptr, nullptr), MX_OK);
    EXPECT_EQ(tsihs(kVol1), (std::vector<uint32_t>{31, 32}));
    EXPECT_EQ(flagsOf(kVol1), MX_ISCSI_SESSIONS_CONNECTED | MX_ISCSI_SESSIONS_EXIST);

    MX_ISCSI_SESSION_ID id{};
    id.kind = MX_ISCSI_SESSION_BY_TSIH;
    id.value = 32;
    MX_ISCSI_SESSION_INFO info{};
    ASSERT_EQ(MX_iSCSI_GetSessionInfo(proxy_, port_, kVol1, &id, &info), MX_OK);
    EXPECT_EQ(info.tsih, 32);
    // ISID qualifiers are counted per port, so the second session gets 2.
    EXPECT_EQ(info.isidQualifier, 2u);  // 1 is the demo session's
    EXPECT_EQ(std::memcmp(info.isid, "\x40\x00\x01\x37\x00\x02\x00\x00", 8), 0);
    EXPECT_EQ(std::memcmp(info.source.ip, "\xc6\x33\x64\x14", 4), 0);  // the port's 198.51.100.20
    EXPECT_EQ(std::memcmp(info.destination.ip, "\xc6\x33\x64\x1e", 4), 0);
    EXPECT_EQ(info.destination.port, 3260);
    EXPECT_STREQ(info.initiatorName, "iqn.2026-01.com.varden:vz-isc10.5e1020");
    EXPECT_STREQ(info.targetAlias, "array1-vol1");
    EXPECT_EQ(info.immediateData, 1);
    EXPECT_EQ(info.maxBurstLength, 262144u);
    EXPECT_EQ(info.sessionStatus, static_cast<uint32_t>(MX_ISCSI_SESSION_OPEN));
    EXPECT_EQ(info.iscsiBoot, 0);

    // By ISID qualifier and the target's address (its TCP port is not compared).
    MX_ISCSI_SESSION_ID byIsid{};
    byIsid.kind = MX_ISCSI_SESSION_BY_ISID;
    byIsid.value = 2;
    // Port 1 differs from the session's 3260 on purpose. A match despite it shows that only the IP
    // address is compared.
    byIsid.target = portal("198.51.100.30", 1);
    MX_ISCSI_SESSION_ID wrongAddress = byIsid;
    // The right qualifier with another address does not match.
    wrongAddress.target = portal("198.51.100.31");
    EXPECT_EQ(MX_iSCSI_TargetLogout(proxy_, port_, kVol1, &wrongAddress), MX_ERR_ISCSI_NO_SUCH_SESSION);
    // The right qualifier and address under kVol2 fail too, because the lookup is scoped to the
    // target named.
    EXPECT_EQ(MX_iSCSI_TargetLogout(proxy_, port_, kVol2, &byIsid), MX_ERR_ISCSI_NO_SUCH_SESSION);
    ASSERT_EQ(MX_iSCSI_TargetLogout(proxy_, port_, kVol1, &byIsid), MX_OK);
    // The same TSIH-kind id, now naming the demo's own session.
    id.value = 31;
    ASSERT_EQ(MX_iSCSI_TargetLogout(proxy_, port_, kVol1, &id), MX_OK);
    EXPECT_EQ(MX_iSCSI_TargetLogout(proxy_, port_, kVol1, &id), MX_ERR_ISCSI_NO_SUCH_SESSION);
    EXPECT_TRUE(tsihs(kVol1).empty());
    EXPECT_EQ(flagsOf(kVol1), 0u);
    List<MX_ISCSI_LUN_ENTRY, 4> luns;
    // LUNs are read through an open session. With none left, the call fails instead of returning
    // an empty list.
    EXPECT_EQ(MX_iSCSI_GetLuns(proxy_, port_, kVol1, &luns), MX_ERR_ISCSI_NO_SUCH_SESSION);
}

TEST_F(IscsiTargets, LunsOfAnOpenSessionComeFromTheTarget)
{
    List<MX_ISCSI_LUN_ENTRY, 4> luns;
    // The demo's open session on kVol1 reports two LUNs, the second numbered 1.
    ASSERT_EQ(MX_iSCSI_GetLuns(proxy_, port_, kVol1, &luns), MX_OK);
    ASSERT_EQ(luns.count, 2u);
    EXPECT_EQ(luns.entries[1].lun, 1u);
    MX_ISCSI_LUN_PROPS props{};
    ASSERT_EQ(MX_iSCSI_GetLunProperties(proxy_, port_, kVol1, 1, &props), MX_OK);
    EXPECT_STREQ(props.capacity, "4096 MB");  // 1048576 blocks of 4096 bytes
    EXPECT_STREQ(props.blockSize, "4096");
    EXPECT_STREQ(props.vendorName, "EXAMPLE");
    EXPECT_STREQ(props.serialNumber, "A1V1-0001");
    // A LUN number the target does not have is an error.
    EXPECT_NE(MX_iSCSI_GetLunProperties(proxy_, port_, kVol1, 7, &props), MX_OK);
    EXPECT_EQ(MX_iSCSI_GetLuns(proxy_, port_, kVol2, &luns), MX_ERR_ISCSI_NO_SUCH_SESSION);
}

TEST_F(IscsiTargets, TheBootTargetsSessionIsNotLoggedOutAndOutlivesAReboot)
{
    MX_IPINFO p32 = portal("198.51.100.32");
    // The 1 asks for a login, so the boot target gets a session flagged iscsiBoot. Adding it again
    // as an ordinary target is refused as existing.
    ASSERT_EQ(MX_iSCSI_AddBootTarget(proxy_, port_, 1, kArray3, &p32, nullptr, nullptr), MX_OK);
    EXPECT_EQ(MX_iSCSI_AddTarget(proxy_, port_, 1, kArray3, &p32, nullptr, nullptr), MX_ERR_ISCSI_ENTRY_EXISTS);
    std::vector<uint32_t> boot = tsihs(kArray3);
    ASSERT_EQ(boot.size(), 1u);
    MX_ISCSI_SESSION_ID id{};
    id.value = boot[0];
    MX_ISCSI_SESSION_INFO info{};
    ASSERT_EQ(MX_iSCSI_GetSessionInfo(proxy_, port_, kArray3, &id, &info), MX_OK);
    EXPECT_EQ(info.iscsiBoot, 1);
    // Boot sessions cannot be logged out. They end only when their target is removed.
    EXPECT_EQ(MX_iSCSI_TargetLogout(proxy_, port_, kArray3, &id), MX_ERR_ISCSI_BOOT_SESSION);

    {
        // ModelEdit takes the model lock, and rebootModel changes the loaded copy. Only save
        // writes that copy back. The block ends the edit before the cache is invalidated, so later
        // calls read the saved result.
        mx::ModelEdit model;
        ASSERT_TRUE(model.locked());
        mx::rebootModel(model);
        ASSERT_TRUE(model.save());
    }
    mx::invalidateCache();
    // A reboot drops ordinary sessions, such as the demo's on kVol1, but keeps the boot session
    // with the same TSIH.
    EXPECT_TRUE(tsihs(kVol1).empty());
    EXPECT_EQ(tsihs(kArray3), boot);
    // Removing the boot target drops its session all the same.
    ASSERT_EQ(MX_iSCSI_RemoveTarget(proxy_, port_, kArray3), MX_OK);
    List<MX_ISCSI_SESSION_ID, 2> none;
    // With the target gone, the call reports it missing rather than returning an empty list.
    EXPECT_EQ(MX_iSCSI_GetSessions(proxy_, port_, kArray3, &none), MX_ERR_ISCSI_NO_SUCH_TARGET);
}

TEST_F(IscsiTargets, ATargetAddedWhoseLoginFailsIsKept)
{
    MX_IPINFO p31 = portal("198.51.100.31");
    // The target is kept even though its login to the unreachable .31 failed. The status tells the
    // caller both things.
    EXPECT_EQ(MX_iSCSI_AddTarget(proxy_, port_, 1, kVol7, &p31, nullptr, nullptr), MX_ERR_ISCSI_ADDED_LOGIN_FAILED);
    EXPECT_TRUE(contains(targetNames(), kVol7));
    EXPECT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kVol7, 0, nullptr, nullptr, nullptr), MX_ERR_ISCSI_UNREACHABLE);
    // Added without a login: no session.
    MX_IPINFO p32 = portal("198.51.100.32");
    // A 0 here adds the target without logging in, so no session is recorded.
    ASSERT_EQ(MX_iSCSI_AddTarget(proxy_, port_, 0, kArray3, &p32, nullptr, nullptr), MX_OK);
    EXPECT_TRUE(tsihs(kArray3).empty());
}

TEST_F(IscsiTargets, ChapIsCheckedAgainstTheTargetsSecretsOneWayAndMutual)
{
    // Set as people set them: mxhost, the secret on standard input.
    for (auto [which, secret] : {std::pair{"chap", "initiator-secret\n"}, std::pair{"mutual", "target-secret-1\n"}}) {
        testutil::RunOptions options;
        options.input = secret;
        testutil::RunResult r = testutil::runProcess(
            {testutil::mxhostBin(), "santarget", dir_.string(), "198.51.100.30:3260", kVol2, which}, options);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    struct {
        MX_ISCSI_AUTH auth;
        MX_STATUS status;
    } cases[] = {
        {MX_ISCSI_AUTH{}, MX_ERR_ISCSI_LOGIN_AUTH},                                          // no CHAP at all
        {chap(1, "vz-isc10-5e1020", "initiator-secreT"), MX_ERR_ISCSI_LOGIN_AUTH},           // wrong secret
        {chap(1, "someone-else", "initiator-secret"), MX_ERR_ISCSI_LOGIN_AUTH},              // wrong name
        {chap(1, "vz-isc10-5e1020", "initiator-secret"), MX_OK},
        {chap(2, "vz-isc10-5e1020", "initiator-secret", "array1-vol2", "target-secret-2"), MX_ERR_ISCSI_LOGIN_AUTH},
        {chap(2, "vz-isc10-5e1020", "initiator-secret", "array1-vol3", "target-secret-1"), MX_ERR_ISCSI_LOGIN_AUTH},
        {chap(2, "vz-isc10-5e1020", "initiator-secret", "array1-vol2", "target-secret-1"), MX_OK},
    };
    for (auto& c : cases)
        EXPECT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kVol2, 0, nullptr, nullptr, &c.auth), c.status)
            << c.auth.method << " " << c.auth.targetSecret << " " << c.auth.initiatorChapName;
    // Only the two cases expecting MX_OK open sessions.
    EXPECT_EQ(tsihs(kVol2).size(), 2u);
    // The target's own settings, with secrets from the store.
    EXPECT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kVol2, 0, nullptr, nullptr, nullptr), MX_ERR_ISCSI_LOGIN_AUTH);
    MX_ISCSI_AUTH stored = chap(2, "vz-isc10-5e1020", "initiator-secret", "array1-vol2", "target-secret-1");
    ASSERT_EQ(MX_iSCSI_SetTargetLoginAuthProperties(proxy_, port_, kVol2, &stored, nullptr), MX_OK);
    EXPECT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kVol2, 0, nullptr, nullptr, nullptr), MX_OK);
}

TEST_F(IscsiTargets, SecretsStayInTheStoreAndAnEmptySecretKeepsTheStoredOne)
{
    // Gives the SAN target a one-way secret equal to the one set below, so a login from stored
    // settings can succeed.
    sanSecret(kVol2, false, "initiator-secret");
    MX_ISCSI_AUTH auth = chap(1, "vz-isc10-5e1020", "initiator-secret");
    ASSERT_EQ(MX_iSCSI_SetTargetLoginAuthProperties(proxy_, port_, kVol2, &auth, nullptr), MX_OK);
    MX_ISCSI_AUTH initiatorAuth = chap(2, "init-name", "initiator-own-1", "mutual-name", "mutual-secret-1");
    MX_ISCSI_INITIATOR_PROPS initiator{};
    ASSERT_EQ(MX_iSCSI_GetInitiatorProperties(proxy_, port_, &initiator, nullptr), MX_OK);
    initiator.auth = initiatorAuth;
    ASSERT_EQ(MX_iSCSI_SetInitiatorProperties(proxy_, port_, &initiator), MX_OK);

    std::string files = modelText();
    for (const char* secret : {"initiator-secret", "initiator-own-1", "mutual-secret-1"})
        EXPECT_EQ(files.find(secret), std::string::npos) << secret;
    // Names are kept in the model files; only secrets are confined to the store.
    EXPECT_NE(files.find("mutual-name"), std::string::npos);

    // Read back: names, no secrets.
    MX_ISCSI_AUTH read{};
    MX_ISCSI_LOGIN_OPTIONS login{};
    // The 0x5A fill proves that the read clears the secret fields and their flags instead of
    // leaving them untouched.
    std::memset(&read, 0x5A, sizeof read);
    ASSERT_EQ(MX_iSCSI_GetTargetLoginAuthProperties(proxy_, port_, kVol2, &read, &login), MX_OK);
    EXPECT_EQ(read.method, 1u);
    EXPECT_STREQ(read.targetChapName, "vz-isc10-5e1020");
    EXPECT_EQ(read.targetSecret[0], '\0');
    EXPECT_EQ(read.initiatorSecret[0], '\0');
    EXPECT_EQ(read.hasTargetSecret, 0);
    EXPECT_EQ(read.hasInitiatorSecret, 0);
    ASSERT_EQ(MX_iSCSI_GetInitiatorProperties(proxy_, port_, &initiator, nullptr), MX_OK);
    EXPECT_EQ(initiator.auth.targetSecret[0], '\0');
    EXPECT_STREQ(initiator.auth.initiatorChapName, "mutual-name");

    // Written back as read (secret empty, or flagged but empty): the stored one stays.
    ASSERT_EQ(MX_iSCSI_SetTargetLoginAuthProperties(proxy_, port_, kVol2, &read, &login), MX_OK);
    read.hasTargetSecret = 1;
    ASSERT_EQ(MX_iSCSI_SetTargetLoginAuthProperties(proxy_, port_, kVol2, &read, &login), MX_OK);
    EXPECT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kVol2, 0, nullptr, nullptr, nullptr), MX_OK);

    // Method none erases it: CHAP again later finds no secret.
    read.method = MX_ISCSI_AUTH_NONE;
    // Method none removes the stored secret. Switching back to one-way CHAP with only a name then
    // leaves no secret to log in with.
    ASSERT_EQ(MX_iSCSI_SetTargetLoginAuthProperties(proxy_, port_, kVol2, &read, nullptr), MX_OK);
    read.method = MX_ISCSI_AUTH_ONE_WAY_CHAP;
    std::strcpy(read.targetChapName, "vz-isc10-5e1020");
    read.hasTargetChapName = 1;
    ASSERT_EQ(MX_iSCSI_SetTargetLoginAuthProperties(proxy_, port_, kVol2, &read, nullptr), MX_OK);
    EXPECT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kVol2, 0, nullptr, nullptr, nullptr), MX_ERR_ISCSI_LOGIN_AUTH);

    // A portal added takes the initiator's CHAP; removing it erases the secrets it held.
    mx::secrets::Store store;
    // The store is a separate copy read from disk. It is reloaded after each library call to
    // observe what that call wrote.
    ASSERT_EQ(store.load(), 0);
    MX_IPINFO p32 = portal("198.51.100.32");
    ASSERT_EQ(MX_iSCSI_AddSendTargetPortal(proxy_, port_, &p32, 0, nullptr, nullptr), MX_OK);
    // Portal-scoped keys join the adapter address in colon form with two zero bytes appended,
    // "/portal/", the ip:port, and a slash.
    const std::string scope = "00:90:fa:5e:10:20:00:00/portal/198.51.100.32:3260/";
    ASSERT_EQ(store.load(), 0);
    // The new portal's initiatorSecret entry matches the initiator's own entry, which here holds
    // "mutual-secret-1".
    EXPECT_TRUE(store.same(mx::iscsi::kSecretNamespace, scope + "initiatorSecret", mx::iscsi::kSecretNamespace,
                           "00:90:fa:5e:10:20:00:00/initiator/initiatorSecret"));
    ASSERT_EQ(MX_iSCSI_RemoveSendTargetPortal(proxy_, port_, &p32), MX_OK);
    ASSERT_EQ(store.load(), 0);
    EXPECT_FALSE(store.has(mx::iscsi::kSecretNamespace, scope + "initiatorSecret"));
    EXPECT_FALSE(store.has(mx::iscsi::kSecretNamespace, scope + "targetSecret"));
}

TEST_F(IscsiTargets, RemovingATargetDropsItsSessionsAndUnknownNamesAre108)
{
    ASSERT_EQ(MX_iSCSI_RemoveTarget(proxy_, port_, kVol1), MX_OK);
    EXPECT_FALSE(contains(targetNames(), kVol1));
    // A second removal reports the target missing, and so do later property reads and logins.
    EXPECT_EQ(MX_iSCSI_RemoveTarget(proxy_, port_, kVol1), MX_ERR_ISCSI_NO_SUCH_TARGET);
    MX_ISCSI_TARGET_PROPS props{};
    EXPECT_EQ(MX_iSCSI_GetTargetProperties(proxy_, port_, kVol1, &props), MX_ERR_ISCSI_NO_SUCH_TARGET);
    EXPECT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kVol1, 0, nullptr, nullptr, nullptr), MX_ERR_ISCSI_NO_SUCH_TARGET);
    // Its session is gone with it: the port statistics count none.
    MX_ISCSI_PORT_STATS stats{};
    ASSERT_EQ(MX_iSCSI_GetPortStatistics(proxy_, port_, &stats), MX_OK);
    // The demo's only session was on kVol1, so removing that target leaves the port with zero
    // sessions.
    EXPECT_EQ(stats.sessionCount, 0u);
    // Refreshing asks the portal again: the target is back, without a session.
    List<MX_ISCSI_TARGET_ENTRY, 8> list;
    // Passing 1 refreshes from the portals, which finds kVol1 again. No session comes back with
    // it.
    ASSERT_EQ(MX_iSCSI_GetTargets(proxy_, port_, 1, &list), MX_OK);
    EXPECT_TRUE(contains(targetNames(), kVol1));
    EXPECT_EQ(flagsOf(kVol1), 0u);
}

TEST_F(IscsiTargets, TheEtoTakesZeroTo3600AndTellsWhyItFailed)
{
    struct {
        const char* target;
        uint32_t eto;
        MX_STATUS status;
        uint8_t etoValid;
    } cases[] = {
        {kVol2, 0, MX_OK, 1},
        {kVol2, 3600, MX_OK, 1},
        {kVol2, 3601, MX_ERR_INVALID_ARG, 0},  // not taken: the flag stays clear
        {"iqn.2001-04.com.example:none", 10, MX_ERR_ISCSI_NO_SUCH_TARGET, 1},
    };
    // etoValid is an output. It is set when the value passes the 0 to 3600 range check, even if
    // the target lookup then fails, and it stays 0 for 3601.
    for (auto& c : cases) {
        MX_ISCSI_TARGET_PROPS props{};
        props.eto = c.eto;
        EXPECT_EQ(MX_iSCSI_SetTargetProperties(proxy_, port_, c.target, &props), c.status) << c.eto;
        EXPECT_EQ(props.etoValid, c.etoValid) << c.eto;
    }
    MX_ISCSI_TARGET_PROPS props{};
    ASSERT_EQ(MX_iSCSI_GetTargetProperties(proxy_, port_, kVol2, &props), MX_OK);
    // 3600 is the last value accepted for kVol2, so it is the one kept.
    EXPECT_EQ(props.eto, 3600u);
    EXPECT_EQ(props.etoValid, 1);
    EXPECT_EQ(props.portalCount, 1);
}

TEST_F(IscsiTargets, ListsReportTheCountNeededAndLeaveTheEntries)
{
    List<MX_ISCSI_TARGET_ENTRY, 1> small;
    small.count = 1;
    // The 0xAB fill is a marker showing that a too-small list leaves its entries untouched.
    std::memset(small.entries, 0xAB, sizeof small.entries);
    EXPECT_EQ(MX_iSCSI_GetTargets(proxy_, port_, 0, &small), MX_ERR_BUFFER_TOO_SMALL);
    // The demo knows three targets, so the required count is 3.
    EXPECT_EQ(small.count, 3u);
    EXPECT_EQ(static_cast<uint8_t>(small.entries[0].name[0]), 0xAB);
    ASSERT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kVol1, 0, nullptr, nullptr, nullptr), MX_OK);
    List<MX_ISCSI_SESSION_ID, 1> one;
    EXPECT_EQ(MX_iSCSI_GetSessions(proxy_, port_, kVol1, &one), MX_ERR_BUFFER_TOO_SMALL);
    // Two sessions after the login: the demo's and the new one.
    EXPECT_EQ(one.count, 2u);
}

TEST_F(IscsiTargets, NoLoginWithoutAnInitiatorName)
{
    MX_ISCSI_INITIATOR_PROPS props{};
    MX_ISCSI_DEFAULT_LOGIN_OPTIONS defaults{};
    ASSERT_EQ(MX_iSCSI_GetInitiatorProperties(proxy_, port_, &props, &defaults), MX_OK);
    EXPECT_EQ(defaults.maxRecvDataSegmentLength, 65536u);
    EXPECT_EQ(defaults.immediateData, 1);
    // An empty name is accepted when set, but every login is then refused.
    props.name[0] = '\0';
    ASSERT_EQ(MX_iSCSI_SetInitiatorProperties(proxy_, port_, &props), MX_OK);
    EXPECT_EQ(MX_iSCSI_TargetLogin(proxy_, port_, kVol1, 0, nullptr, nullptr, nullptr), MX_ERR_ISCSI_NO_INITIATOR_NAME);
    // Filling the first 224 bytes of the name with 'n' makes the set fail with MX_ERR_INVALID_ARG.
    std::memset(props.name, 'n', 224);
    EXPECT_EQ(MX_iSCSI_SetInitiatorProperties(proxy_, port_, &props), MX_ERR_INVALID_ARG);
}

TEST_F(IscsiTargets, AnIscsiSectionOfTheWrongShapeIsABrokenModel)
{
    // Each edit gives a field of the port's iscsi or lan section a value of the wrong type or out
    // of range. Each must make the model unreadable as a whole.
    const std::function<void(json&)> breaks[] = {
        [](json& p) { p["iscsi"] = 5; },
        [](json& p) { p["iscsi"]["sessions"] = "none"; },
        [](json& p) { p["iscsi"]["targets"][0]["eto"] = "long"; },
        [](json& p) { p["iscsi"]["targets"][0]["portals"][0]["groupTag"] = 70000; },
        [](json& p) { p["iscsi"]["initiator"]["auth"]["method"] = 9; },
        [](json& p) { p["lan"]["san"][0]["targets"][0]["luns"] = json::object(); },
        [](json& p) { p["lan"]["san"][0]["answers"] = "yes"; },
    };
    for (size_t i = 0; i < std::size(breaks); ++i) {
        // The directory is removed and SetUp runs again, so each edit applies to an untouched copy
        // in a new directory.
        fs::remove_all(dir_);
        SetUp();
        patchPort(breaks[i]);
        List<MX_ISCSI_TARGET_ENTRY, 8> list;
        EXPECT_EQ(MX_iSCSI_GetTargets(proxy_, port_, 0, &list), MX_ERR_MODEL) << i;
    }
}

TEST_F(IscsiTargets, RequestsOfTheWrongShapeAreBadRequests)
{
    json out;
    json in = {{"adapter", "00:90:fa:5e:10:20:00:00"}, {"target", kVol1}};
    // Builds a request from the base adapter-and-target fields, with `more` added or overriding.
    auto with = [&](const json& more) {
        json r = in;
        r.update(more);
        return r;
    };
    EXPECT_EQ(mx::callLocal("iSCSI_TargetLogin", with({{"auth", {{"method", 3}}}}), out), MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::callLocal("iSCSI_TargetLogin", with({{"login", {{"headerDigest", 2}}}}), out), MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::callLocal("iSCSI_TargetLogout", with({{"session", 4}}), out), MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::callLocal("iSCSI_AddSendTargetPortal", with({{"ip", "0.0.0.0"}}), out), MX_ERR_INVALID_ARG);
    // A 17-character secret is refused at the request layer.
    EXPECT_EQ(mx::callLocal("iSCSI_SetTargetLoginAuthProperties",
                            with({{"auth", {{"method", 1}, {"targetSecret", "seventeen-chars!!"}}}}), out),
              MX_ERR_INVALID_ARG);
    // Naming a different adapter address yields MX_ERR_FUNCTION_NOT_SUPPORTED rather than a
    // bad-request status.
    EXPECT_EQ(mx::callLocal("iSCSI_GetTargets", json{{"adapter", "10:00:00:90:fa:c7:11:20"}}, out),
              MX_ERR_FUNCTION_NOT_SUPPORTED);
}

}  // namespace
