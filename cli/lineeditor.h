// Line editing at a terminal: editing keys, history kept between sessions and Tab
// completion. The editing library is loaded only when a shell starts at a terminal.
#pragma once

#include "cli/history.h"
#include "cli/platform.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class TerminalEditor {
public:
    // The port addresses of the host in effect, for completion; asked at most once.
    using AddressSource = std::function<std::vector<std::string>()>;

    enum class Read { Line, Cancelled, End };

    TerminalEditor();
    ~TerminalEditor();
    TerminalEditor(const TerminalEditor&) = delete;
    TerminalEditor& operator=(const TerminalEditor&) = delete;

    // Sets up editing on the terminal of standard input and loads the history file.
    // False (nothing to undo) when standard input is no terminal or the library or the
    // terminal cannot be had; the caller then reads plain lines.
    bool open(AddressSource addresses);

    // True when the editor shows the prompt itself on standard output (standard output
    // is the terminal). Otherwise the caller prints it, and the editor only knows it.
    bool showsPrompt() const;

    // Reads one line after `prompt`. Ctrl-C gives Cancelled (the typed text dropped);
    // Ctrl-D on an empty line or the end of input gives End.
    Read read(const std::string& prompt, std::string& line);

    // Adds an entered line to the history (in memory and in the file) unless it must
    // not be stored.
    void remember(const std::string& line);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestro
