// The manual pages and the shell completion scripts, made from the sources of truth:
// the command table with its help groups and usage texts, mxhost's usage, the agent's
// section of the README.
#pragma once

#include <string>
#include <string_view>

namespace kestro::docgen {

// kestro(8): one section per group of the command summary, every visible command with
// its usage text. Needs the command table initialised.
std::string kestroPage(std::string_view version);

// mxhost(1) from mxhost's usage text (what `mxhost --help` prints).
std::string mxhostPage(std::string_view usage, std::string_view version);

// mxagentd(8) from the README: the section whose heading begins "mxagentd(8)", its
// subsections becoming the page's sections. Empty when the README has no such section.
std::string mxagentdPage(std::string_view readme, std::string_view version);

// The part of Markdown the README uses (paragraphs, indented code, lists, tables,
// `code`, **bold**), written as roff into `out`.
class RoffWriter;
void markdownToRoff(std::string_view markdown, RoffWriter& out);

// Completion scripts for bash and zsh: command words of the visible rows, the global
// options, adapter addresses from `kestro listhbas` of the host in effect, the keywords
// of each command's usage text.
std::string bashCompletion();
std::string zshCompletion();

}  // namespace kestro::docgen
