// The interactive command shell: reads command lines from standard input, splits them
// into words and runs them through the dispatcher inside this process.
#include "cli/shell.h"

#include "cli/addressing.h"
#include "cli/dispatch.h"
#include "cli/globals.h"
#include "cli/handlers.h"
#include "cli/lineeditor.h"
#include "hosts/hosts.h"

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* gpCurrWWN_MAC = nullptr;
char gCurrWWNMACBuf[32];
int32_t gbTimeCmds = 1;
std::string gCurrRemoteIpAddr;
uint16_t gCurrRemoteIpPortNumber = 0;

namespace {

// Input line buffer: a line holds at most 4095 characters, its newline included.
constexpr size_t kLineBufferSize = 4096;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char* skipBlanks(char* p)
{
    while (isBlank(*p))
        ++p;
    return p;
}

enum class LineRead { Line, Overflow, End };

// Reads one line the way fgets does with the 4096-byte buffer: up to 4095 characters,
// ending after a newline. A line that does not fit is an overflow; the rest of it is
// discarded so that it is never run as a command of its own. A last line that ends
// at end of input without a newline is a complete line.
LineRead readPlainLine(FILE* in, char* buffer, size_t* length)
{
    size_t n = 0;
    int c = EOF;
    while (n < kLineBufferSize - 1 && (c = std::getc(in)) != EOF) {
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    *length = n;
    if (n == 0)
        return LineRead::End;
    if (buffer[n - 1] == '\n' || n < kLineBufferSize - 1)
        return LineRead::Line;
    c = std::getc(in);
    if (c == EOF)
        return LineRead::Line;
    while (c != EOF && c != '\n')
        c = std::getc(in);
    return LineRead::Overflow;
}

// Every command starts from the remote host and port of the invocation that started
// the shell, whatever an earlier command changed.
void restoreRemoteHost()
{
    gRemoteIpPortNumber = gCurrRemoteIpPortNumber;
    gpRemoteIpAddr = gCurrRemoteIpAddr.empty() ? nullptr : gCurrRemoteIpAddr.c_str();
}

}  // namespace

ShellSplit splitShellLine(char* line, char** words, int* count)
{
    int n = 0;
    char* p = line;
    char* word = line;
    bool quoted = false;
    while (*p && n < kShellMaxWords) {
        if (quoted) {
            if (*p == '"') {
                if (p[1] != '\0' && !isBlank(p[1]))
                    return ShellSplit::BadlyQuoted;
                *p = '\0';
                words[n++] = word;
                quoted = false;
                p = skipBlanks(p + 1);
                word = p;
                continue;
            }
            ++p;
            continue;
        }
        if (isBlank(*p)) {
            *p = '\0';
            words[n++] = word;
            p = skipBlanks(p + 1);
            word = p;
            continue;
        }
        if (*p == '"') {
            if (p != word || p[1] == '"')
                return ShellSplit::BadlyQuoted;
            quoted = true;
            word = ++p;
            continue;
        }
        ++p;
    }
    *count = n;
    if (*p)
        return ShellSplit::TooManyArguments;
    if (quoted)
        return ShellSplit::MissingQuote;
    if (*word)
        words[n++] = word;
    *count = n;
    return ShellSplit::Ok;
}

int ParseAndRunCmd(char* line, size_t)
{
    // Slot 0 stands for the program name; the words follow; the vector ends with null.
    char* argv[kShellMaxWords + 2];
    char programName[] = "kestro";
    argv[0] = programName;
    int count = 0;
    switch (splitShellLine(line, argv + 1, &count)) {
    case ShellSplit::Ok:
        break;
    case ShellSplit::BadlyQuoted:
        std::printf("Badly quoted argument!");
        return -1;
    case ShellSplit::TooManyArguments:
        std::printf("Too many arguments!");
        return -1;
    case ShellSplit::MissingQuote:
        std::printf("Missing quote in argument!");
        return -1;
    }
    if (count == 0)
        return -1;
    argv[count + 1] = nullptr;

    restoreRemoteHost();
    // Other processes may have changed the host since the last line.
    MX_RefreshHostView();

    if (count >= 2 && strcasecmp(argv[1], "timer") == 0) {
        if (strcasecmp(argv[2], "on") == 0)
            gbTimeCmds = 1;
        else if (strcasecmp(argv[2], "off") == 0)
            gbTimeCmds = 0;
        else
            std::printf("Valid timer commands are on or off!\n");
        return 0;
    }

    if (strcasecmp(argv[1], "setport") == 0) {
        if (count == 1) {
            gpCurrWWN_MAC = nullptr;
            gCurrWWNMACBuf[0] = '\0';
            std::printf("Current port address cleared.\n");
            return 0;
        }
        MX_WWN address;
        int status = validateArgAddr(&address, argv[2]);
        if (status != 0)
            return status;
        std::snprintf(gCurrWWNMACBuf, sizeof gCurrWWNMACBuf, "%s", argv[2]);
        gpCurrWWN_MAC = gCurrWWNMACBuf;
        return 0;
    }

    // Whole seconds actually elapsed, on a clock that wall-clock changes do not move.
    auto start = std::chrono::steady_clock::now();
    int status = ProcessCmd(count + 1, argv);
    if (gbTimeCmds) {
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        std::printf("\nExecute Time: %d secs\n", static_cast<int>(elapsed.count()));
    }
    return status;
}

KESTRO_HANDLER(KESTRO_RunCommandShell)
{
    if (!record)
        return 4;
    gbRunningShell = 1;
    gCurrRemoteIpPortNumber = gRemoteIpPortNumber;
    gCurrRemoteIpAddr = gpRemoteIpAddr ? gpRemoteIpAddr : "";

    std::printf("\nCorvane Manager Command Shell Version %d.%d.%d.%d", 11, 1, 218, 18);

    // At a terminal the line editor takes the keys; the port addresses it completes are
    // those of the host the shell manages, asked when first needed.
    kestro::TerminalEditor editor;
    bool editing = editor.open([] {
        restoreRemoteHost();
        return kestro::hosts::portAddressesOfHostInEffect();
    });

    char line[kLineBufferSize];
    for (;;) {
        char prompt[64];
        if (gpCurrWWN_MAC)
            std::snprintf(prompt, sizeof prompt, "KESTRO %s>", gpCurrWWN_MAC);
        else
            std::snprintf(prompt, sizeof prompt, "KESTRO>");

        // The prompt goes to standard output whatever it is; at a terminal the editor
        // draws it there itself.
        size_t length = 0;
        LineRead result = LineRead::Line;
        if (editing) {
            std::printf("\n%s", editor.showsPrompt() ? "" : prompt);
            std::fflush(stdout);
            std::string typed;
            kestro::TerminalEditor::Read read = editor.read(prompt, typed);
            if (read == kestro::TerminalEditor::Read::Cancelled)
                continue;
            if (read == kestro::TerminalEditor::Read::End) {
                std::printf("\n");
                break;
            }
            if (typed.size() >= kLineBufferSize - 1) {
                result = LineRead::Overflow;
            } else {
                editor.remember(typed);
                std::memcpy(line, typed.c_str(), typed.size() + 1);
                length = typed.size();
            }
        } else {
            std::printf("\n%s", prompt);
            std::fflush(stdout);
            result = readPlainLine(stdin, line, &length);
        }
        if (result == LineRead::End)
            break;
        if (result == LineRead::Overflow) {
            std::printf("input overflow!\n");
            continue;
        }
        if (length > 0 && line[length - 1] == '\n')
            line[--length] = '\0';
        if (length == 0)
            continue;
        if (strcasecmp(line, "exit") == 0 || strcasecmp(line, "quit") == 0)
            break;
        ParseAndRunCmd(line, length);
    }
    std::fflush(stdout);
    return 0;
}
