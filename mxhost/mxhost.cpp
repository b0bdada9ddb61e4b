// mxhost: the emulated host's control command, for what happens to real hardware
// outside the program: lay out a host directory, inject and clear failures, show the
// model, add secure-management users, reboot, set the host's clock, set up the fabric
// switch a port authenticates with, change what the DCBX peer advertises, make FCFs come
// and go, take a host of an iSCSI port's network down or up, make the agent's key and
// certificate.
#include "lib/cna/auth.h"
#include "lib/cna/dcb.h"
#include "lib/cna/fip.h"
#include "lib/config/firmware.h"
#include "lib/core/address.h"
#include "lib/core/clock.h"
#include "lib/core/host.h"
#include "lib/core/model.h"
#include "lib/core/reboot.h"
#include "lib/diag/events.h"
#include "lib/core/secrets.h"
#include "lib/iscsi/iscsi_ops.h"
#include "lib/iscsi/netaddr.h"
#include "paths/paths.h"
#include "lib/maint/maint_ops.h"
#include "mxhost/agentcert.h"

#include <crypt.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mx::json;

namespace {

// Goes to stdout for --help and to stderr on misuse. The %s slot takes mx::cna::kSwitchUsage, the
// usage lines of the switch subcommand that main hands to switchCommand.
void printUsage(FILE* to)
{
    std::fprintf(to,
                 "usage: mxhost create DIR [--from demo|TEMPLATE_DIR] [--force]\n"
                 "       mxhost show DIR [facts|model|state]\n"
                 "       mxhost convert DIR\n"
                 "       mxhost fail DIR CALL STATUS [--adapter ADDRESS] [--count N]\n"
                 "       mxhost clear DIR [CALL]\n"
                 "       mxhost adduser DIR NAME GROUP      (password read from standard input)\n"
                 "       mxhost reboot DIR\n"
                 "       mxhost clock DIR MS|+MS|real\n"
                 "       mxhost dcbx DIR ADDRESS JSON|none\n"
                 "       mxhost fcf DIR ADDRESS MAC up|down\n"
                 "       mxhost lan DIR ADAPTER IP up|down\n"
                 "       mxhost santarget DIR IP[:PORT] TARGET chap|mutual   (secret read from standard input)\n"
                 "       mxhost event DIR ADDRESS SEVERITY DESCRIPTION [ERRORCODE]\n"
                 "       mxhost portevent DIR ADDRESS link|dump|temperature [DESCRIPTION]\n"
                 "       mxhost portevent DIR ADDRESS rscn PORTID[:FORMAT[:QUALIFIER]]...\n"
                 "       mxhost firmware DIR FILE MODEL[,MODEL...] VERSION [--unsigned] [--size BYTES]\n"
                 "                [--cut BYTES] [--flip OFFSET]\n"
                 "       mxhost agentcert DIR\n"
                 "%s"
                 "       mxhost --help | --version\n"
                 "CALL is a library call name such as MX_GetHBAAttributes; GROUP is 1 to 4.\n"
                 "clock: MS pins the host's clock at MS milliseconds, +MS moves a pinned clock on,\n"
                 "real returns to the real clock.\n"
                 "dcbx: what the DCBX peer (the switch at the other end of the port's link) advertises\n"
                 "(an object as the model's \"switch\" section of the port's DCB), or none: no DCBX peer.\n"
                 "fcf: the FCF of that MAC address, reached by the FCoE port, appears or goes away.\n"
                 "lan: the host IP of the network of the iSCSI port ADAPTER answers (up) or not (down).\n"
                 "santarget: the CHAP secret a target of the modelled SAN expects from initiators (chap)\n"
                 "or answers a mutual CHAP challenge with (mutual); an empty line removes it.\n"
                 "event: the adapter of the port ADDRESS logs an event in its event log.\n"
                 "portevent: the port ADDRESS raises a link state, driver dump, temperature or RSCN\n"
                 "event, delivered to every process registered for the port's events; an RSCN\n"
                 "entry is a 24-bit port identifier in hex, its address format (0-255) and its event\n"
                 "qualifier (both 0 when not given).\n"
                 "firmware: writes DIR/FILE (or FILE when absolute), a firmware image for those adapter\n"
                 "models carrying VERSION (signed unless --unsigned; a body of BYTES bytes, 4096 by\n"
                 "default); --cut drops its last BYTES bytes, --flip inverts the byte at OFFSET.\n"
                 "agentcert: makes a new key and self-signed certificate for the host's agent mxagentd\n"
                 "(replacing the old pair; create makes the first) and prints the certificate's\n"
                 "fingerprint, sha256: and the SHA-256 of the certificate in hex.\n",
                 mx::cna::kSwitchUsage);
    std::fprintf(to, "mxhost version %s (kestro)\n", kestro::paths::version());
}

// Every malformed command line prints the usage on standard error and exits with 2. Work that
// fails exits with 1.
int usage()
{
    printUsage(stderr);
    return 2;
}

// The options of a subcommand (getopt_long, anywhere among its words): `take` gets each
// option's value and says whether it is good. The other words are left in `words`, in
// order. False, with getopt_long's own message, for an unknown option or a missing value.
template <typename Take>
bool subcommandOptions(std::vector<std::string>& words, const option* longOptions, Take take)
{
    // getopt_long needs writable char* arguments and may permute them, so it works on copies.
    // argv[0] is a placeholder program name, and the array ends in nullptr as a real argv does.
    std::vector<std::string> storage = words;
    std::vector<char*> argv{const_cast<char*>("mxhost")};
    for (std::string& w : storage)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // optind 0 makes GNU getopt_long reinitialise its internal state. main has already scanned the
    // real argv, and setting optind to 1 would not reset that scan.
    optind = 0;  // a fresh scan
    int c;
    // The empty short-option string admits only long options. Without a leading '+', getopt_long
    // moves the non-option words to the end, so afterwards argv[optind..] holds them in their
    // original order. The count passed leaves out the trailing nullptr.
    while ((c = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "", longOptions, nullptr)) != -1)
        if (c == '?' || c == ':' || !take(c, optarg))
            return false;
    // Takes the words from optind up to, but not including, the closing nullptr.
    words.assign(argv.begin() + optind, argv.end() - 1);
    return true;
}

// A count typed in full: digits only, within int.
bool parseCount(const char* text, int& value)
{
    // Requiring a leading digit rejects input strtol would otherwise accept: leading spaces, a
    // sign, or an empty string.
    if (!text || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // *end rejects trailing text such as "12x" and errno catches overflow of long. The upper bound
    // is INT32_MAX, so for example 3000000000 is refused.
    if (errno || *end || v < 0 || v > INT32_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

std::string templateDir(const std::string& from)
{
    // A name containing a slash is taken as a path as it stands. A bare name, such as the default
    // demo, is looked up among the installed host models.
    if (from.find('/') != std::string::npos)
        return from;
    return kestro::paths::hostModelsDir() + "/" + from;
}

// The logical model and host state of the host directory, in either form.
bool readLogical(json& logical, json& state)
{
    try {
        // Model reads the directory last given to setHostDir. Any exception from its construction
        // or either read becomes false after the message is printed.
        mx::Model model;
        logical = model.toDocument();
        state = model.hostState();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mxhost: cannot read the model in %s: %s\n", mx::installDir().c_str(), e.what());
        return false;
    }
}

int create(const std::string& dir, const std::string& from, bool force)
{
    std::error_code ec;
    fs::path src = templateDir(from);
    if (!fs::is_directory(src, ec)) {
        std::fprintf(stderr, "mxhost: no host template at %s\n", src.c_str());
        return 1;
    }
    // With --force the whole existing directory is removed before the copy, so no file of the old
    // host remains. Each filesystem call resets ec, so the check after copy reports the copy's own
    // outcome.
    if (fs::exists(dir, ec)) {
        if (!force) {
            std::fprintf(stderr, "mxhost: %s exists (use --force to replace it)\n", dir.c_str());
            return 1;
        }
        fs::remove_all(dir, ec);
    }
    fs::create_directories(dir, ec);
    fs::copy(src, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "mxhost: cannot copy %s to %s: %s\n", src.c_str(), dir.c_str(), ec.message().c_str());
        return 1;
    }
    // The template holds the model in the form people edit; the host keeps it in files
    // (one per adapter, and an index). The new host has just been switched on: its
    // ports' counters count from now.
    mx::setHostDir(dir);
    json logical, state = json::object();
    if (!readLogical(logical, state))
        return 1;
    state["bootTimeMs"] = mx::nowMs();
    if (!mx::layOutModel(logical, state)) {
        std::fprintf(stderr, "mxhost: cannot write the model in %s\n", mx::installDir().c_str());
        return 1;
    }
    // The new host's agent gets its own identity; a template's key is never shared.
    return mxhost::makeAgentIdentity(mx::facts().value("hostName", std::string())).empty() ? 1 : 0;
}

// A new key and certificate for the agent of an existing host; prints the fingerprint.
int agentCert(const std::vector<std::string>& args)
{
    // agentcert takes no words after DIR.
    if (!args.empty())
        return usage();
    // Reading the facts file only checks that DIR is a host; facts() then supplies the host name
    // for the certificate.
    if (!mx::readJsonFile(mx::factsFile())) {
        std::fprintf(stderr, "mxhost: no host facts at %s\n", mx::factsFile().c_str());
        return 1;
    }
    std::string print = mxhost::makeAgentIdentity(mx::facts().value("hostName", std::string()));
    if (print.empty())
        return 1;
    std::printf("%s\n", print.c_str());
    return 0;
}

// Lays out a host directory in the single-file form in files; a host already in files
// is left as it is.
int convert()
{
    // Only a host that still has the single model file is converted. Without that file the host is
    // taken to be in files already, and the result is 0.
    if (!fs::exists(mx::modelFile()))
        return 0;
    json logical, state;
    if (!readLogical(logical, state))
        return 1;
    if (!mx::layOutModel(logical, state)) {
        std::fprintf(stderr, "mxhost: cannot write the model in %s\n", mx::installDir().c_str());
        return 1;
    }
    return 0;
}

bool loadFacts(json& facts)
{
    // Reads the whole facts file. Callers that write take the model lock first, so the read,
    // change and write are not interleaved with another holder of the lock.
    auto f = mx::readJsonFile(mx::factsFile());
    if (!f) {
        std::fprintf(stderr, "mxhost: cannot read %s\n", mx::factsFile().c_str());
        return false;
    }
    facts = *f;
    return true;
}

int saveFacts(const json& facts)
{
    if (!mx::writeJsonFile(mx::factsFile(), facts)) {
        std::fprintf(stderr, "mxhost: cannot write %s\n", mx::factsFile().c_str());
        return 1;
    }
    return 0;
}

// Tells why the model lock could not be had.
bool lockHeld(const mx::ModelLock& lock)
{
    // When the lock is not held, its library status is turned into text with MX_StatusString.
    if (lock.held())
        return true;
    char text[256];
    MX_StatusString(lock.status(), text, sizeof text);
    std::fprintf(stderr, "mxhost: cannot lock the model in %s: %s\n", mx::installDir().c_str(), text);
    return false;
}

int fail(std::vector<std::string> args)
{
    // Option values start at 256, above any character a short option could return.
    enum : int { Adapter = 256, Count };
    static const option kOptions[] = {{"adapter", required_argument, nullptr, Adapter},
                                      {"count", required_argument, nullptr, Count},
                                      {nullptr, 0, nullptr, 0}};
    json options = json::object();
    // --count accepts only a plain non-negative integer. Any other option value, or an option
    // given with a bad value, rejects the whole command line.
    bool parsed = subcommandOptions(args, kOptions, [&](int c, const char* value) {
        int count = 0;
        if (c == Adapter)
            options["adapter"] = value;
        else if (c == Count && parseCount(value, count))
            options["count"] = count;
        else
            return false;
        return true;
    });
    // After the options, exactly CALL and STATUS must remain, and STATUS must be a plain
    // non-negative integer.
    if (!parsed || args.size() != 2)
        return usage();
    int status = 0;
    if (!parseCount(args[1].c_str(), status))
        return usage();
    // For example, fail DIR MX_GetHBAAttributes 5 --count 2 appends {call: MX_GetHBAAttributes,
    // status: 5, count: 2} to facts.failures.
    json entry = {{"call", args[0]}, {"status", status}};
    entry.update(options);
    // The lock is held until return, so it covers the load, the change and the save of the facts.
    mx::ModelLock lock;
    if (!lockHeld(lock))
        return 1;
    json facts;
    if (!loadFacts(facts))
        return 1;
    facts["failures"].push_back(entry);
    return saveFacts(facts);
}

int clear(const std::vector<std::string>& args)
{
    mx::ModelLock lock;
    if (!lockHeld(lock))
        return 1;
    json facts;
    if (!loadFacts(facts))
        return 1;
    json kept = json::array();
    // With no CALL nothing is kept and every failure is removed. With CALL only the entries of
    // other calls are kept, e.g. clear DIR MX_X keeps all entries except those of MX_X.
    for (const json& e : facts.value("failures", json::array()))
        if (!args.empty() && e.value("call", std::string()) != args[0])
            kept.push_back(e);
    facts["failures"] = kept;
    return saveFacts(facts);
}

int addUser(const std::vector<std::string>& args)
{
    int group = 0;
    // GROUP must be a plain non-negative integer.
    if (args.size() != 2 || !parseCount(args[1].c_str(), group))
        return usage();
    std::string password;
    // getline reads one line without its newline. An empty line or end of input is refused.
    if (!std::getline(std::cin, password) || password.empty()) {
        std::fprintf(stderr, "mxhost: no password on standard input\n");
        return 1;
    }
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // The "$6$" prefix asks libcrypt for a SHA-512 crypt salt. A count of 0 and no random bytes
    // let it choose its default rounds and gather its own randomness.
    if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt)) {
        std::fprintf(stderr, "mxhost: cannot make a salt\n");
        return 1;
    }
    struct crypt_data data;
    std::memset(&data, 0, sizeof data);
    const char* hash = crypt_r(password.c_str(), salt, &data);
    // crypt_r can signal failure with a string starting with '*' as well as with null, so both
    // count as errors.
    if (!hash || hash[0] == '*') {
        std::fprintf(stderr, "mxhost: cannot hash the password\n");
        return 1;
    }
    // Hashing happens before locking, so the lock is never held while waiting on standard input.
    mx::ModelLock lock;
    if (!lockHeld(lock))
        return 1;
    json facts;
    if (!loadFacts(facts))
        return 1;
    // operator[] creates secureManagement.users when it is missing, and any non-array value there
    // is replaced with an empty array.
    json& users = facts["secureManagement"]["users"];
    if (!users.is_array())
        users = json::array();
    // A user with the same name is removed first, so adding an existing name replaces its group
    // and hash. Only the first match is removed.
    for (size_t i = 0; i < users.size(); ++i)
        if (users[i].value("name", std::string()) == args[0]) {
            users.erase(i);
            break;
        }
    users.push_back({{"name", args[0]}, {"group", group}, {"passwordHash", hash}});
    return saveFacts(facts);
}

int show(const std::string& what)
{
    // An empty WHAT shows facts, model and state. An unknown word shows nothing and still returns
    // 0.
    if (what.empty() || what == "facts") {
        auto f = mx::readJsonFile(mx::factsFile());
        std::cout << (f ? f->dump(2) : std::string("(no host facts)")) << "\n";
    }
    if (what.empty() || what == "model" || what == "state") {
        // One Model serves both parts. A read that throws ModelUnreadable prints a placeholder, so
        // the other part is still shown.
        mx::Model model;
        if (what.empty() || what == "model") {
            try {
                std::cout << model.toDocument().dump(2) << "\n";
            } catch (const mx::ModelUnreadable&) {
                std::cout << "(no adapter model)\n";
            }
        }
        if (what.empty() || what == "state") {
            try {
                std::cout << model.hostState().dump(2) << "\n";
            } catch (const mx::ModelUnreadable&) {
                std::cout << "(host state unreadable)\n";
            }
        }
    }
    return 0;
}

int reboot()
{
    // ModelEdit takes the model lock itself. rebootModel changes the model in memory, and nothing
    // reaches the files unless save succeeds.
    mx::ModelEdit model;
    if (!model.locked()) {
        char text[256];
        MX_StatusString(model.lockStatus(), text, sizeof text);
        std::fprintf(stderr, "mxhost: cannot lock the model in %s: %s\n", mx::installDir().c_str(), text);
        return 1;
    }
    try {
        mx::rebootModel(model);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mxhost: cannot reboot: %s\n", e.what());
        return 1;
    }
    if (!model.save()) {
        std::fprintf(stderr, "mxhost: cannot write the model in %s\n", mx::installDir().c_str());
        return 1;
    }
    return 0;
}

// Pins the host's clock, moves a pinned clock on, or returns to the real clock.
int clock(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return usage();
    const std::string& what = args[0];
    mx::ModelLock lock;
    if (!lockHeld(lock))
        return 1;
    json facts;
    if (!loadFacts(facts))
        return 1;
    // real erases only fixedMs; any other key under clock stays.
    if (what == "real") {
        if (facts.contains("clock") && facts["clock"].is_object())
            facts["clock"].erase("fixedMs");
        return saveFacts(facts);
    }
    // For an empty word, what[0] is the string's terminating null, so digits stays empty and the
    // usage follows.
    bool forward = what[0] == '+';
    std::string digits = forward ? what.substr(1) : what;
    // At most 15 digits keeps stoll in range and leaves room to add a pinned value; 10^15 ms is
    // about 31,700 years.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 15)
        return usage();
    int64_t ms = std::stoll(digits);
    // +MS needs a pinned clock: for example, fixedMs 1000 with +250 becomes 1250.
    if (forward) {
        json fixed = facts.value("clock", json::object()).value("fixedMs", json());
        if (!fixed.is_number()) {
            std::fprintf(stderr, "mxhost: the clock is not pinned; pin it first (mxhost clock DIR MS)\n");
            return 1;
        }
        ms += fixed.get<int64_t>();
    }
    // A clock entry that is missing or is not an object is replaced with an object before fixedMs
    // is set.
    if (!facts["clock"].is_object())
        facts["clock"] = json::object();
    facts["clock"]["fixedMs"] = ms;
    return saveFacts(facts);
}

// Saves a change of the model made by `change` (a library status, 0 = done).
template <class Change>
int changeModel(const char* what, Change&& change)
{
    // A nonzero status from change leaves the model unsaved, so the files on disk keep their
    // earlier content.
    mx::ModelEdit model;
    if (!model.locked()) {
        std::fprintf(stderr, "mxhost: cannot lock the model in %s\n", mx::installDir().c_str());
        return 1;
    }
    if (int status = change(model)) {
        std::fprintf(stderr, "mxhost: cannot change %s (status %d)\n", what, status);
        return 1;
    }
    if (!model.save()) {
        std::fprintf(stderr, "mxhost: cannot write the model in %s\n", mx::installDir().c_str());
        return 1;
    }
    return 0;
}

// The DCB switch peer of a port: what it advertises, or none.
int dcbSwitch(const std::vector<std::string>& args)
{
    MX_WWN address{};
    if (args.size() != 2 || !mx::parseAddrText(args[0], address))
        return usage();
    // A null json value stands for none, meaning no DCBX peer.
    json peer;
    if (args[1] != "none") {
        // With exceptions turned off, parse returns a discarded value for bad JSON instead of
        // throwing.
        peer = json::parse(args[1], nullptr, false);
        if (peer.is_discarded() || !peer.is_object()) {
            std::fprintf(stderr, "mxhost: the switch's settings are no JSON object\n");
            return 1;
        }
    }
    return changeModel("the switch", [&](mx::ModelEdit& model) { return mx::cna::setSwitchPeer(model, address, peer); });
}

// An FCF appears (up) or goes away (down) for an FCoE port.
int fcf(const std::vector<std::string>& args)
{
    MX_WWN address{};
    if (args.size() != 3 || !mx::parseAddrText(args[0], address) || (args[2] != "up" && args[2] != "down"))
        return usage();
    return changeModel("the FCF", [&](mx::ModelEdit& model) {
        // args[1], the FCF's MAC address text, is passed to setFcfAvailable as given.
        return mx::cna::setFcfAvailable(model, address, args[1], args[2] == "up");
    });
}

// A host of an iSCSI port's network starts or stops answering.
int lan(const std::vector<std::string>& args)
{
    if (args.size() != 3 || (args[2] != "up" && args[2] != "down"))
        return usage();
    MX_WWN address{};
    // parseIp gives an optional address that records whether it is IPv6. That flag is used to read
    // each host's ip in the same family.
    auto wanted = mx::iscsi::parseIp(args[1]);
    if (!mx::parseAddrText(args[0], address) || !wanted)
        return usage();
    mx::ModelEdit model;
    if (!model.locked()) {
        std::fprintf(stderr, "mxhost: cannot lock the model in %s\n", mx::installDir().c_str());
        return 1;
    }
    mx::PortRef ref = model.findPort(address);
    if (!ref) {
        std::fprintf(stderr, "mxhost: no port %s\n", args[0].c_str());
        return 1;
    }
    // The search only reads the port; the single write goes through portMutable for the matching
    // host.
    const mx::json& hosts = mx::arrayAt(mx::iscsi::objectAt(*ref.port, "lan"), "hosts");
    for (size_t i = 0; i < hosts.size(); ++i)
        if (mx::iscsi::modelIp(hosts[i], "ip", wanted->v6) == *wanted) {
            (*model.portMutable(ref).port)["lan"]["hosts"][i]["answers"] = args[2] == "up";
            // Only the first host with that IP is changed and saved.
            if (!model.save()) {
                std::fprintf(stderr, "mxhost: cannot write the model in %s\n", mx::installDir().c_str());
                return 1;
            }
            return 0;
        }
    std::fprintf(stderr, "mxhost: no host %s on the network of %s\n", args[1].c_str(), args[0].c_str());
    return 1;
}

// The CHAP secrets of a target of the modelled SAN, kept in the secret store.
int sanTarget(const std::vector<std::string>& args)
{
    if (args.size() != 3 || (args[2] != "chap" && args[2] != "mutual"))
        return usage();
    std::string ip = args[0];
    // 3260 is the iSCSI port used when IP[:PORT] gives none.
    unsigned long port = 3260;
    size_t colon = ip.rfind(':');
    bool bracketed = !ip.empty() && ip[0] == '[';
    if (bracketed || (colon != std::string::npos && ip.find(':') == colon)) {
        size_t close = bracketed ? ip.find(']') : colon;
        std::string portText;
        if (bracketed) {
            if (close == std::string::npos || (close + 1 < ip.size() && ip[close + 1] != ':'))
                return usage();
            // [addr] with nothing after it, or [addr] followed by a bare colon, leaves portText
            // empty, so the default port stays.
            portText = close + 1 < ip.size() ? ip.substr(close + 2) : "";
            ip = ip.substr(1, close - 1);
        } else {
            portText = ip.substr(colon + 1);
            ip = ip.substr(0, colon);
        }
        if (!portText.empty()) {
            char* end = nullptr;
            errno = 0;
            port = std::strtoul(portText.c_str(), &end, 10);
            // Port 0 and values above 65535 are refused, so the uint16_t cast below keeps the
            // value unchanged.
            if (errno || *end || port == 0 || port > 0xffff)
                return usage();
        }
    }
    std::string name = mx::iscsi::sanSecretName(ip, static_cast<uint16_t>(port), args[1], args[2] == "mutual");
    // An empty name from sanSecretName, or an empty TARGET, is a usage error.
    if (name.empty() || args[1].empty())
        return usage();
    std::string secret;
    // An empty line, or no input at all, leaves secret empty, which removes the stored secret
    // below.
    std::getline(std::cin, secret);
    int status = mx::secrets::update([&](mx::secrets::Store& store) {
        if (secret.empty())
            store.erase(mx::iscsi::kSecretNamespace, name);
        else
            store.set(mx::iscsi::kSecretNamespace, name, 1, reinterpret_cast<const uint8_t*>(secret.data()),
                      secret.size());
        return 0;
    });
    // The secret's bytes are wiped after the store is updated, whether or not the update
    // succeeded.
    mx::secrets::wipeBytes(secret.data(), secret.size());
    if (status != 0) {
        std::fprintf(stderr, "mxhost: cannot write the secret store %s\n", mx::secrets::storeFile().c_str());
        return 1;
    }
    return 0;
}

// The adapter of a port logs an event.
int event(const std::vector<std::string>& args)
{
    MX_WWN address{};
    uint32_t code = 0;
    if (args.size() < 3 || args.size() > 4 || !mx::parseAddrText(args[0], address))
        return usage();
    // The optional fourth word is the error code: decimal in full, within 32 bits.
    if (args.size() == 4) {
        char* end = nullptr;
        unsigned long v = std::strtoul(args[3].c_str(), &end, 10);
        if (args[3].empty() || *end || v > UINT32_MAX)
            return usage();
        code = static_cast<uint32_t>(v);
    }
    return changeModel("the event log", [&](mx::ModelEdit& model) {
        return mx::maint::raiseEvent(model, address, args[1], args[2], code);
    });
}

// A port raises an event for the processes registered for its events.
int portEvent(const std::vector<std::string>& args)
{
    MX_WWN address{};
    if (args.size() < 2 || !mx::parseAddrText(args[0], address))
        return usage();
    const std::string& kind = args[1];
    std::string description;
    std::vector<mx::diag::RscnEntry> entries;
    uint32_t type;
    if (kind == "rscn") {
        type = mx::diag::kEventRscn;
        // At least one entry is needed, and at most kMaxRscnEntries.
        if (args.size() < 3 || args.size() - 2 > mx::diag::kMaxRscnEntries)
            return usage();
        for (size_t i = 2; i < args.size(); ++i) {
            // PORTID[:FORMAT[:QUALIFIER]], each read in full.
            const std::string& text = args[i];
            // Fields that are not given stay 0.
            mx::diag::RscnEntry e;
            unsigned long parts[3] = {0, 0, 0};
            // Limits per field: a 24-bit port identifier, an 8-bit address format and a 32-bit
            // qualifier.
            const unsigned long limits[3] = {0xFFFFFFul, 0xFFul, 0xFFFFFFFFul};
            size_t at = 0, field = 0;
            // Splits the text on ':' into at most three fields; the port identifier is hex and the
            // others are decimal. For example, 0a0b0c:1:5 gives portId 0x0a0b0c, format 1 and
            // qualifier 5. A fourth field or an empty field is refused.
            for (;; ++field) {
                size_t end = text.find(':', at);
                std::string piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                char* stop = nullptr;
                errno = 0;
                // Signs are checked by hand because strtoul accepts them and would wrap a negative
                // value into range.
                if (field > 2 || piece.empty() || piece[0] == '-' || piece[0] == '+')
                    return usage();
                parts[field] = std::strtoul(piece.c_str(), &stop, field == 0 ? 16 : 10);
                if (errno || *stop || parts[field] > limits[field])
                    return usage();
                if (end == std::string::npos)
                    break;
                at = end + 1;
            }
            e.portId = static_cast<uint32_t>(parts[0]);
            e.format = static_cast<uint32_t>(parts[1]);
            e.qualifier = static_cast<uint32_t>(parts[2]);
            entries.push_back(e);
        }
    } else {
        static const struct {
            const char* word;
            uint32_t type;
            const char* text;
        } kKinds[] = {{"link", mx::diag::kEventLinkState, "Link state change"},
                      {"dump", mx::diag::kEventDriverDump, "Driver dump"},
                      {"temperature", mx::diag::kEventTemperature, "Temperature"}};
        const auto* found = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return kind == k.word; });
        // link, dump and temperature take at most one optional description word.
        if (found == std::end(kKinds) || args.size() > 3)
            return usage();
        type = found->type;
        // Without DESCRIPTION the kind's default text is used; RSCN events carry an empty
        // description.
        description = args.size() == 3 ? args[2] : found->text;
        if (description.size() > mx::diag::kMaxEventDescription) {
            std::fprintf(stderr, "mxhost: the description is longer than %zu bytes\n", mx::diag::kMaxEventDescription);
            return 1;
        }
    }
    return changeModel("the port's events", [&](mx::ModelEdit& model) {
        return mx::diag::raisePortEvent(model, address, type, description, entries);
    });
}

// Writes a firmware image: the body is bytes made from the version, so that the same
// arguments give the same file.
int firmware(const std::string& dir, std::vector<std::string> args)
{
    // Option values 1 to 4 cannot clash with the '?' and ':' that getopt_long returns for errors.
    enum { Unsigned = 1, Size, Cut, Flip };
    static const option kOptions[] = {{"unsigned", no_argument, nullptr, Unsigned},
                                      {"size", required_argument, nullptr, Size},
                                      {"cut", required_argument, nullptr, Cut},
                                      {"flip", required_argument, nullptr, Flip},
                                      {nullptr, 0, nullptr, 0}};
    bool isSigned = true;
    unsigned long size = 4096, cut = 0, flip = ULONG_MAX;
    bool parsed = subcommandOptions(args, kOptions, [&](int c, const char* value) {
        if (c == Unsigned) {
            isSigned = false;
            return true;
        }
        int number = 0;
        // --size, --cut and --flip each take a plain count no larger than kMaxImageSize; a
        // repeated option keeps its last value.
        if (!parseCount(value, number) || static_cast<unsigned long>(number) > mx::config::fw::kMaxImageSize)
            return false;
        (c == Size ? size : c == Cut ? cut : flip) = static_cast<unsigned long>(number);
        return true;
    });
    // The header plus the body must fit in kMaxImageSize, so size is checked against the
    // difference.
    if (!parsed || args.size() != 3 || args[0].empty() ||
        size > mx::config::fw::kMaxImageSize - mx::config::fw::kImageHeaderSize)
        return usage();
    // An absolute FILE is used as it stands; otherwise it is taken relative to DIR.
    const std::string file = args[0][0] == '/' ? args[0] : dir + "/" + args[0];
    // After the erase, args[0] holds the model list and args[1] holds VERSION.
    args.erase(args.begin());
    std::vector<uint8_t> body(size);
    // The body's generator is seeded from the CRC-32 of the version. Setting the low bit keeps the
    // seed nonzero, because a zero state would stay zero and give an all-zero body.
    uint32_t x = mx::config::fw::crc32({reinterpret_cast<const uint8_t*>(args[1].data()), args[1].size()}) | 1;
    for (uint8_t& b : body) {
        // Each xorshift32 step (shifts 13, 17, 5) produces the next state, and its low byte
        // becomes the body byte. The same version therefore always gives the same body.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    std::vector<uint8_t> image = mx::config::fw::makeImage(args[0], args[1], body, isSigned);
    // A --cut larger than the image leaves it empty instead of underflowing the size.
    image.resize(image.size() - std::min<size_t>(cut, image.size()));
    // flip starts at ULONG_MAX, which is never below the size, so no byte is flipped without
    // --flip. An offset past the end after cutting is ignored.
    if (flip < image.size())
        image[flip] = static_cast<uint8_t>(~image[flip]);
    FILE* out = std::fopen(file.c_str(), "wb");
    // The result of fclose counts as well, since buffered bytes can fail to reach the file only
    // when it is closed.
    bool written = out && std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (out && std::fclose(out) != 0)
        written = false;
    if (!written) {
        std::fprintf(stderr, "mxhost: %s: %s\n", file.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    enum : int { Version = 256 };
    static const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, Version},
                                      {nullptr, 0, nullptr, 0}};
    // Options before the subcommand ("+": the scan stops at its word).
    int c;
    // '+' stops the scan at the first non-option word, the subcommand, leaving each subcommand's
    // options for subcommandOptions.
    while ((c = getopt_long(argc, argv, "+h", kOptions, nullptr)) != -1) {
        if (c == 'h') {
            printUsage(stdout);
            return 0;
        }
        if (c == Version) {
            std::printf("mxhost version %s (kestro)\n", kestro::paths::version());
            return 0;
        }
        // Any other result, including '?' for an unknown option, is a usage error.
        return usage();
    }
    // Every subcommand needs at least its own word and DIR.
    if (argc - optind < 2)
        return usage();
    std::string verb = argv[optind];
    std::string dir = argv[optind + 1];
    std::vector<std::string> rest(argv + optind + 2, argv + argc);
    try {
        // create and firmware are dispatched before setHostDir. create sets the directory itself
        // after copying the template, and firmware only uses DIR as a base for a relative FILE.
        if (verb == "create") {
            enum : int { From = 256, Force };
            static const option kCreate[] = {{"from", required_argument, nullptr, From},
                                             {"force", no_argument, nullptr, Force},
                                             {nullptr, 0, nullptr, 0}};
            std::string from = "demo";
            bool force = false;
            // Any option other than --from here must be --force, because getopt_long returns '?'
            // for the rest and subcommandOptions refuses that before calling the lambda.
            bool parsed = subcommandOptions(rest, kCreate, [&](int o, const char* value) {
                if (o == From)
                    from = value;
                else
                    force = true;
                return true;
            });
            if (!parsed || !rest.empty())
                return usage();
            return create(dir, from, force);
        }
        if (verb == "firmware")
            return firmware(dir, rest);
        mx::setHostDir(dir);
        if (verb == "show")
            return show(rest.empty() ? "" : rest[0]);
        if (verb == "convert")
            return rest.empty() ? convert() : usage();
        if (verb == "fail")
            return fail(rest);
        if (verb == "clear")
            return clear(rest);
        if (verb == "adduser")
            return addUser(rest);
        if (verb == "reboot")
            return reboot();
        if (verb == "clock")
            return clock(rest);
        // The switch subcommand reads its input from std::cin and writes its errors to std::cerr.
        if (verb == "switch")
            return mx::cna::switchCommand(rest, std::cin, std::cerr);
        if (verb == "dcbx")
            return dcbSwitch(rest);
        if (verb == "fcf")
            return fcf(rest);
        if (verb == "lan")
            return lan(rest);
        if (verb == "santarget")
            return sanTarget(rest);
        if (verb == "event")
            return event(rest);
        if (verb == "portevent")
            return portEvent(rest);
        if (verb == "agentcert")
            return agentCert(rest);
    } catch (const std::exception& e) {
        // An exception from any subcommand ends the program with status 1 after printing its text.
        std::fprintf(stderr, "mxhost: %s\n", e.what());
        return 1;
    }
    // An unknown subcommand falls through to the usage, with status 2.
    return usage();
}
