// DH-CHAP: passwords as typed, and authentication through an agent with the secrets kept
// out of every output, the model and the agent's log.
#include "cna/auth.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

namespace fs = std::filesystem;
using testutil::RunOptions;
using testutil::runProcess;

// Result of one set_password_data call: the status it returned, the record it filled and
// everything it printed to stdout. The tests search that printed text for the secret.
struct Typed {
    int status;
    MX_AUTH_PASSWORD record;
    std::string out;
};

// Runs set_password_data with stdout captured. The fflush before the capture is read makes text
// still held in the C stdio buffer count as printed.
Typed typed(int type, const char* text)
{
    // Value-initialising zeroes the whole record, so any byte past the parsed length reads as 0.
    // The hex case below relies on that.
    Typed t{};
    testing::internal::CaptureStdout();
    t.status = set_password_data(&t.record, type, text);
    std::fflush(stdout);
    t.out = testing::internal::GetCapturedStdout();
    return t;
}

TEST(AuthPasswords, TypedPasswordsBecomeTheirBytes)
{
    // Type 1 keeps the typed characters as they are: 13 characters give length 13, and success
    // prints nothing.
    Typed ascii = typed(1, "portsecret123");
    EXPECT_EQ(ascii.status, 0);
    EXPECT_EQ(ascii.record.type, 1);
    EXPECT_EQ(ascii.record.length, 13);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ascii.record.data), 13), "portsecret123");
    EXPECT_EQ(ascii.out, "");

    // Type 2 reads hex digits in pairs, in either case: 24 digits give 12 bytes, and the byte
    // after them is still zero.
    Typed hex = typed(2, "00FFa0b1C2d3e4F5a6b7c8d9");
    EXPECT_EQ(hex.status, 0);
    EXPECT_EQ(hex.record.length, 12);
    const uint8_t bytes[12] = {0x00, 0xff, 0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5, 0xa6, 0xb7, 0xc8, 0xd9};
    EXPECT_EQ(std::memcmp(hex.record.data, bytes, 12), 0);
    EXPECT_EQ(hex.record.data[12], 0);

    // Type 3 takes no text at all: a null pointer is accepted and leaves length 0.
    Typed none = typed(3, nullptr);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.record.type, 3);
    EXPECT_EQ(none.record.length, 0);

    // 128 characters is still accepted for type 1; the refusal test shows that 129 is not.
    Typed longest = typed(1, std::string(128, 'k').c_str());
    EXPECT_EQ(longest.status, 0);
    EXPECT_EQ(longest.record.length, 128);
}

TEST(AuthPasswords, RefusalsNameTheFaultNeverThePassword)
{
    // For type 2 the byte count is checked before parity. 23 digits count as 11 bytes and fail on
    // length, while 25 digits count as 12 and fail on the odd digit count. The position of the
    // non-hex character is 1-based, so the z after 24 digits is at 25.
    struct Probe {
        int type;
        std::string text;
        const char* message;
    } probes[] = {
        {1, "elevenchars", "Invalid password length = 11"},
        {1, std::string(129, 'k'), "Invalid password length = 129"},
        {1, "tab\tinsidesecret", "disallowed 'special characters'"},
        {1, "caf\xc3\xa9secretsecret", "disallowed 'special characters'"},
        {2, "0123456789abcdef0123456", "Invalid password length = 11"},
        {2, "0123456789abcdef01234567z", "non-hex character (z) at position 25"},
        {2, "0123456789abcdef012345678", "even number of hex digits; 25 digits entered"},
        {0, "whatever-secret", "Invalid password type = 0"},
        {4, "whatever-secret", "Invalid password type = 4"},
    };
    // Each refusal must return 1 and name its fault, and the output must not hold the rejected
    // text anywhere.
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.text);
        Typed t = typed(p.type, p.text.c_str());
        EXPECT_EQ(t.status, 1);
        EXPECT_NE(t.out.find(p.message), std::string::npos) << t.out;
        EXPECT_EQ(t.out.find(p.text), std::string::npos) << t.out;
    }
}

// ---- through the real binaries ----------------------------------------------------------

const char* const kPort = "10:00:00:90:fa:c7:99:20";  // the agent's host only
// Passed as the switch argument of every authentication command in these tests.
const char* const kSwitch = "ff:ff:ff:ff:ff:ff:ff:ff";

// A demo host whose first FC port is renamed (so that it is no port of this host) and has
// authentication enabled in its driver.
fs::path remoteHost(const fs::path& dir)
{
    // Builds a demo host named remhost17 and edits its model as JSON text. The port
    // 10:00:00:90:fa:c7:11:20 takes kPort as its WWPN, and the first enable-auth parameter after
    // that port goes from current 0 to 1.
    fs::path host = testutil::makeHost(dir, "demo", "remhost17");
    std::string text = testutil::readModel(host).dump();
    // The searches match the compact form that dump() writes, with no spaces, so the model must
    // serialise these keys in exactly this order and spelling.
    size_t at = text.find("\"wwpn\":\"10:00:00:90:fa:c7:11:20\"");
    EXPECT_NE(at, std::string::npos);
    text.replace(at, std::strlen("\"wwpn\":\"10:00:00:90:fa:c7:11:20\""), std::string("\"wwpn\":\"") + kPort + "\"");
    const std::string off = "{\"name\":\"enable-auth\",\"low\":0,\"high\":1,\"default\":0,\"current\":0";
    // Searching from the port's position picks the enable-auth entry that follows the renamed
    // port, not one belonging to an earlier port.
    size_t param = text.find(off, at);
    EXPECT_NE(param, std::string::npos);
    text.replace(param, off.size(), "{\"name\":\"enable-auth\",\"low\":0,\"high\":1,\"default\":0,\"current\":1");
    // Parsing into ordered_json keeps the key order the text had when the model is written back.
    testutil::writeModel(host, nlohmann::ordered_json::parse(text));
    return host;
}

// Runs the mxhost binary with the verb, the host directory and the extra words, feeding the given
// input on stdin. Only the exit status is returned. The calls below pass secrets this way, not as
// arguments.
int mxhost(const fs::path& host, const std::string& verb, const std::vector<std::string>& rest,
           const std::string& input = "")
{
    std::vector<std::string> argv = {testutil::mxhostBin(), verb, host.string()};
    argv.insert(argv.end(), rest.begin(), rest.end());
    RunOptions o;
    o.input = input;
    return runProcess(argv, o).status;
}

TEST(AuthThroughAnAgent, AuthenticatesWhenTheSecretsMatchAndKeepsThemSecret)
{
    if (!testutil::agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    testutil::TempDir tmp;
    fs::path local = testutil::makeHost(tmp.path / "local", "demo");
    fs::path remote = remoteHost(tmp.path / "remote");
    testutil::Agent agent(remote, "127.0.17.50:23333");
    ASSERT_TRUE(agent.running()) << agent.log();
    const std::string h = "h=127.0.17.50";
    const std::string password = "agentsecret1234";
    const std::string remotePassword = "317f4442eb37e59fa6487b0e";  // hex
    // Every kestro output is appended here, so the end of the test can search all of it for the
    // secrets.
    std::string all;
    auto kestro = [&](std::vector<std::string> args) {
        args.insert(args.begin(), h);
        testutil::RunResult r = testutil::runKestro(args, local);
        all += r.out;
        return r;
    };

    // Each call gives 'none' as the current password. The field before the new password is its
    // type, 1 for text and 2 for hex, as in the parsing tests above.
    EXPECT_EQ(kestro({"setpassword", kPort, kSwitch, "1", "3", "none", "1", password}).status, 0);
    EXPECT_EQ(kestro({"setpassword", kPort, kSwitch, "2", "3", "none", "2", remotePassword}).status, 0);
    // The remote host's switch side is given the same port secret and hex switch secret, so
    // authentication in both directions can succeed.
    ASSERT_EQ(mxhost(remote, "switch", {kPort, "secret", "port"}, password + "\n"), 0);
    ASSERT_EQ(mxhost(remote, "switch", {kPort, "secret", "switch", "hex"}, remotePassword + "\n"), 0);
    // setauthconfig takes the port password. Mode and bi-directional are both enabled before
    // initiating, and the status check below expects bi-directional authentication.
    EXPECT_EQ(kestro({"setauthconfig", kPort, kSwitch, "1", password, "mode", "enabled"}).status, 0);
    EXPECT_EQ(kestro({"setauthconfig", kPort, kSwitch, "1", password, "bi-directional", "enabled"}).status, 0);
    testutil::RunResult r = kestro({"initiateauth", kPort, kSwitch});
    EXPECT_EQ(r.out, std::string("\nInitiate authentication for ") + kPort + "\n\nSuccess initiating authentication.\n");
    r = kestro({"getauthstatus", kPort, kSwitch});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Current status : authentication successful and currently active\n"), std::string::npos);
    EXPECT_NE(r.out.find("Bi-directional authentication in place"), std::string::npos);

    // A wrong current password changes nothing; a switch secret that differs fails.
    r = kestro({"setpassword", kPort, kSwitch, "1", "1", "notthesecret1", "1", "anothersecret1"});
    // Status 71 is expected for the wrong current password. The stored password stays
    // agentsecret1234, which the later success after restoring the switch's copy confirms.
    EXPECT_EQ(r.status, 71);
    // Giving the switch a port secret that differs makes the next authentication end with
    // 'Authentication Rejected'.
    ASSERT_EQ(mxhost(remote, "switch", {kPort, "secret", "port"}, "notthesecret1\n"), 0);
    kestro({"initiateauth", kPort, kSwitch});
    r = kestro({"getauthstatus", kPort, kSwitch});
    EXPECT_NE(r.out.find("   Failure reason : 'Authentication Rejected'. \n"), std::string::npos) << r.out;
    ASSERT_EQ(mxhost(remote, "switch", {kPort, "secret", "port"}, password + "\n"), 0);
    kestro({"initiateauth", kPort, kSwitch});
    r = kestro({"getauthstatus", kPort, kSwitch});
    EXPECT_NE(r.out.find("authentication successful"), std::string::npos) << r.out;

    // Nothing of this host changed.
    EXPECT_FALSE(fs::exists(local / "opt/VEZuri/mxmgr/secrets.json"));

    // The secrets are in the private store of the agent's host and nowhere else.
    fs::path store = remote / "opt/VEZuri/mxmgr/secrets.json";
    // The secrets file exists only under the remote host and must have mode 0600 exactly.
    struct stat st;
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The password as lowercase hex, two digits per byte (15 characters give 30 digits), so a
    // hex-encoded copy in any output is caught too.
    std::string hexPassword;
    for (unsigned char c : password) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hexPassword += two;
    }
    // The agent is stopped before its log is searched.
    agent.stop();
    // Every form of every secret must be absent from kestro's outputs, from the agent's log and
    // from whichever of the remote host's model files exist. The last entry is the hex switch
    // secret's bytes read as text.
    for (const std::string& secret : {password, hexPassword, remotePassword, std::string("123456789:;<")}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(all.find(secret), std::string::npos);
        EXPECT_EQ(agent.log().find(secret), std::string::npos);
        for (const char* file : {"adapters.json", "host.json", "state.json"}) {
            fs::path p = remote / "opt/VEZuri/mxmgr" / file;
            if (fs::exists(p)) {
                EXPECT_EQ(testutil::readFile(p).find(secret), std::string::npos) << file;
            }
        }
    }
}

// A refused password makes the command pause three seconds before it returns, unless the
// host shortens the program's waits.
TEST(AuthPasswords, ARefusedPasswordPausesThreeSeconds)
{
    testutil::TempDir tmp;
    fs::path host = testutil::makeHost(tmp.path / "host", "demo");
    // Times one refused setpassword against a local host; 'short' is below the type 1 length
    // bound.
    auto run = [&] {
        auto start = std::chrono::steady_clock::now();
        testutil::RunResult r = testutil::runKestro(
            {"setpassword", "10:00:00:90:fa:c7:11:20", kSwitch, "1", "3", "none", "1", "short"}, host);
        EXPECT_EQ(r.status, 1);
        return std::chrono::steady_clock::now() - start;
    };
    // Without a waitScale in host.json, the refusal takes at least three seconds.
    EXPECT_GE(run(), std::chrono::seconds(3));
    fs::path facts = host / "opt/VEZuri/mxmgr/host.json";
    std::string text = testutil::readFile(facts);
    // Inserts waitScale 0 as the first key of host.json, just after its opening brace. The next
    // refusal must then return in under two seconds.
    text.insert(text.find('{') + 1, "\n  \"waitScale\": 0,");
    testutil::writeFile(facts, text);
    EXPECT_LT(run(), std::chrono::seconds(2));
}

}  // namespace
