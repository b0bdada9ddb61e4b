// mxagentd: the management agent of a host. Command line and start-up.
#include "agent/agent.h"

#include "lib/core/host.h"
#include "paths/paths.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints to stdout for --help and to stderr on a usage error. The version it shows is the one
// --version prints.
void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: mxagentd [--host-dir DIR] [--listen ADDR[:PORT]] [--allow-remote] [--read-only]\n"
                 "                [--require-tls | --insecure] [--require-auth] [--no-local-socket]\n"
                 "                [--max-clients N] [--max-per-peer N]\n"
                 "  --host-dir DIR      host directory to serve (default: $MX_HOST_DIR, else /)\n"
                 "  --listen ADDR:PORT  address and port to listen on (default 127.0.0.1:23333);\n"
                 "                      IPv6 as [ADDR]:PORT\n"
                 "  --allow-remote      allow listening on an address other than loopback\n"
                 "  --read-only         refuse requests that change the host (status 311)\n"
                 "  --require-tls       take TLS connections only, on loopback too (a plain request\n"
                 "                      is answered 316 and its connection closed)\n"
                 "  --insecure          take plain connections beyond loopback too: their traffic,\n"
                 "                      passwords included, goes in clear\n"
                 "  --require-auth      every client authenticates (root on the local socket excepted)\n"
                 "  --no-local-socket   do not serve the host's local socket (var/run/mxagentd.sock)\n"
                 "  --max-clients N     connections served at once (default 64); when full, a new\n"
                 "                      client takes the place of the connection idle the longest\n"
                 "  --max-per-peer N    connections of one peer address at once (default: half\n"
                 "                      of --max-clients)\n"
                 "  --help              print this usage\n"
                 "  --version           print the version\n"
                 "mxagentd (kestro) %s\n",
                 kestro::paths::version());
}

// Accepts only a whole decimal number in [min, max]. "10x" fails on *end, a value too large for
// unsigned long fails on errno, and "0" fails on a min of 1.
bool parseNumber(const char* text, unsigned long min, unsigned long max, unsigned long& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    // strtoul accepts a leading minus and negates the result, so "-1" would parse as the largest
    // unsigned long; a first '-' is refused outright.
    if (errno || *end || v < min || v > max || text[0] == '-')
        return false;
    value = v;
    return true;
}

// ADDR, ADDR:PORT, [V6ADDR] or [V6ADDR]:PORT.
bool parseListen(const std::string& text, agent::Options& options)
{
    // With no bracket and no colon, the whole text is the address and the port keeps its default.
    std::string address = text, port;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        // For "[::1]:8080" the address is "::1" and the port text is "8080". "[::1]" alone keeps
        // the default port, while "[::1]x" and "[::1]:" are refused.
        address = text.substr(1, close - 1);
        std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            port = rest.substr(1);
            if (port.empty())
                return false;
        }
    } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
        if (text.find(':') != colon)
            address = text;  // bare IPv6 address, default port
        else {
            address = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (port.empty())
                return false;
        }
    }
    // The address text is not checked as an IP here; serve() rejects any that make_address cannot
    // read.
    if (address.empty())
        return false;
    options.address = address;
    if (!port.empty()) {
        unsigned long p;
        if (!parseNumber(port.c_str(), 1, 65535, p))
            return false;
        options.port = static_cast<uint16_t>(p);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    enum : int {
        // Long-only option codes start at 256, so none can equal the short option character 'h'.
        HostDir = 256,
        Listen,
        AllowRemote,
        ReadOnly,
        RequireTls,
        Insecure,
        RequireAuth,
        NoLocalSocket,
        MaxClients,
        MaxPerPeer,
        Version
    };
    static const option kOptions[] = {
        {"host-dir", required_argument, nullptr, HostDir},
        {"listen", required_argument, nullptr, Listen},
        {"allow-remote", no_argument, nullptr, AllowRemote},
        {"read-only", no_argument, nullptr, ReadOnly},
        {"require-tls", no_argument, nullptr, RequireTls},
        {"insecure", no_argument, nullptr, Insecure},
        {"require-auth", no_argument, nullptr, RequireAuth},
        {"no-local-socket", no_argument, nullptr, NoLocalSocket},
        {"max-clients", required_argument, nullptr, MaxClients},
        {"max-per-peer", required_argument, nullptr, MaxPerPeer},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, Version},
        {nullptr, 0, nullptr, 0},
    };
    agent::Options options;
    // getopt_long reports an unknown option or a missing value itself ("mxagentd:
    // unrecognized option '--x'", "... requires an argument").
    int c;
    while ((c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1) {
        unsigned long n = 0;
        switch (c) {
        case HostDir:
            options.hostDir = optarg;
            break;
        case Listen:
            if (!parseListen(optarg, options)) {
                std::fprintf(stderr, "mxagentd: bad --listen value: %s\n", optarg);
                return 2;
            }
            break;
        case AllowRemote:
            options.allowRemote = true;
            break;
        case ReadOnly:
            options.readOnly = true;
            break;
        case RequireTls:
            options.requireTls = true;
            break;
        case Insecure:
            options.insecure = true;
            break;
        case RequireAuth:
            options.requireAuth = true;
            break;
        case NoLocalSocket:
            options.localSocket = false;
            break;
        case MaxClients:
        case MaxPerPeer:
            // Both limits share one parser and the range 1 to 10000. So 0 for --max-per-peer,
            // which Options reads as half of --max-clients, cannot be given here.
            if (!parseNumber(optarg, 1, 10000, n)) {
                std::fprintf(stderr, "mxagentd: bad --%s value: %s\n", c == MaxClients ? "max-clients" : "max-per-peer",
                             optarg);
                return 2;
            }
            (c == MaxClients ? options.maxClients : options.maxPerPeer) = n;
            break;
        case 'h':
            usage(stdout);
            return 0;
        case Version:
            std::printf("mxagentd (kestro) %s\n", kestro::paths::version());
            return 0;
        default:
            usage(stderr);
            return 2;
        }
    }
    // getopt_long moves operands to the end by default, so any left at optind are stray words, as
    // in "mxagentd foo".
    if (optind < argc) {
        std::fprintf(stderr, "mxagentd: unexpected argument: %s\n", argv[optind]);
        usage(stderr);
        return 2;
    }
    // Checked after all options, so the contradiction is found whichever order the two flags came
    // in.
    if (options.requireTls && options.insecure) {
        std::fprintf(stderr, "mxagentd: --require-tls and --insecure contradict each other\n");
        return 2;
    }
    // Without --host-dir the library keeps its own choice of host directory, which the usage gives
    // as $MX_HOST_DIR, else /.
    if (!options.hostDir.empty())
        mx::setHostDir(options.hostDir);
    // The host facts must be readable before serving starts. Exit status 1 marks this failure,
    // while 2 marks a bad command line.
    if (!mx::readJsonFile(mx::factsFile())) {
        std::fprintf(stderr, "mxagentd: no host facts at %s\n", mx::factsFile().c_str());
        return 1;
    }
    return agent::serve(options);
}
