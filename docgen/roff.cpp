/*
 * Turns text into roff for the man macros: roffEscape escapes one line, turning bytes beyond ASCII
 * into \[uXXXX] escapes and switching bold on backquotes and double asterisks. RoffWriter appends
 * requests and escaped lines to one growing string, read with str(). text splits at newlines and
 * writes a .PP before a line that follows blank lines. verbatim and taggedVerbatim wrap their
 * lines in .nf and .fi so roff keeps them unfilled.
 */
#include "docgen/roff.h"

#include <cstdint>
#include <cstdio>

namespace kestro::docgen {
namespace {

// The code point of the UTF-8 sequence at `text[i]`, and its length; a byte that starts
// no valid sequence stands for itself.
uint32_t decodeUtf8(std::string_view text, size_t i, size_t& length)
{
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xF0 and above four, 0xE0 three, 0xC0 two; ASCII and
    // continuation bytes count as one.
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > text.size()) {
        length = 1;
        return c;
    }
    // Keeps the lead byte's payload bits (mask 0x1F, 0x0F, 0x07 for n of 2, 3, 4). Example: C3 A9
    // gives n=2, cp=0x03, then (0x03<<6)|0x29 = 0xE9.
    uint32_t cp = c & (0x3F >> (n - 1));
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(text[i + k]);
        // A byte that is no continuation ends the sequence: only the lead byte is consumed, and
        // the next byte is read again on its own.
        if ((d & 0xC0) != 0x80) {
            length = 1;
            return c;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    length = n;
    return cp;
}

// Quotes a macro argument: inside double quotes a quote is written twice.
std::string quoted(std::string_view escaped)
{
    std::string out = "\"";
    for (char c : escaped) {
        if (c == '"')
            out += "\"\"";
        else
            out += c;
    }
    return out + "\"";
}

}  // namespace

std::string roffEscape(std::string_view text, bool inlineMarks)
{
    std::string out;
    // One flag serves backquotes and ** alike, so a backquote can close a span that ** opened.
    bool bold = false;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        size_t length = 1;
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (c == '`' && inlineMarks) {
            out += bold ? "\\fR" : "\\fB";
            bold = !bold;
        } else if (c == '*' && inlineMarks && i + 1 < text.size() && text[i + 1] == '*') {
            // **strong** text, bold as code is.
            out += bold ? "\\fR" : "\\fB";
            bold = !bold;
            length = 2;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            uint32_t cp = decodeUtf8(text, i, length);
            char buffer[16];
            // At least four hex digits, so 0xE9 gives \[u00E9]; 16 bytes hold the largest value a
            // four-byte sequence can decode to.
            std::snprintf(buffer, sizeof buffer, "\\[u%04X]", static_cast<unsigned>(cp));
            out += buffer;
        } else if (c == '\t')
            out += ' ';
        else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out += c;
        i += length;
    }
    // Closes a span left open, so that bold does not run on into the next line.
    if (bold)
        out += "\\fR";
    // A line starting with a dot or a quote would be a request; \& (a zero-width
    // character) in front makes it text. So would a line starting with a space, which
    // roff takes as a break: the writer strips leading spaces from running text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

void RoffWriter::request(std::string_view name, std::string_view argument)
{
    out_ += '.';
    out_ += name;
    if (!argument.empty()) {
        out_ += ' ';
        out_ += argument;
    }
    out_ += '\n';
}

void RoffWriter::title(std::string_view name, int section, std::string_view source, std::string_view manual)
{
    out_ += ".TH " + quoted(roffEscape(name)) + " " + std::to_string(section) + " \"\" " + quoted(roffEscape(source)) +
            " " + quoted(roffEscape(manual)) + "\n";
}

void RoffWriter::section(std::string_view heading) { request("SH", quoted(roffEscape(heading))); }

void RoffWriter::subsection(std::string_view heading) { request("SS", quoted(roffEscape(heading))); }

void RoffWriter::paragraph() { request("PP"); }

void RoffWriter::text(std::string_view lines, bool inlineMarks)
{
    bool pendingBreak = false;
    size_t start = 0;
    // `<=` also handles the piece after the last newline. Blank lines at the start still give a
    // .PP before the first text, while blank lines at the end give nothing.
    while (start <= lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string_view::npos)
            end = lines.size();
        std::string_view line = lines.substr(start, end - start);
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            pendingBreak = true;
        else {
            if (pendingBreak)
                paragraph();
            pendingBreak = false;
            // Leading blanks are stripped because roff takes a line that starts with a space as a
            // break.
            out_ += roffEscape(line.substr(first), inlineMarks) + "\n";
        }
        start = end + 1;
    }
}

void RoffWriter::tagged(std::string_view tag, std::string_view body, bool inlineMarks)
{
    request("TP");
    // The tag is escaped without inline marks; only the body gets them.
    out_ += "\\fB" + roffEscape(tag) + "\\fR\n";
    text(body, inlineMarks);
}

void RoffWriter::bullet(std::string_view body, bool inlineMarks)
{
    // \(bu is the bullet glyph and 2 is the indent.
    request("IP", "\\(bu 2");
    text(body, inlineMarks);
}

void RoffWriter::verbatimLines(std::string_view lines)
{
    // Dropping the trailing newlines avoids empty lines at the end; blank lines inside are kept as
    // empty lines.
    while (!lines.empty() && lines.back() == '\n')
        lines.remove_suffix(1);
    size_t start = 0;
    while (start <= lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string_view::npos)
            end = lines.size();
        out_ += roffEscape(lines.substr(start, end - start)) + "\n";
        start = end + 1;
    }
}

void RoffWriter::verbatim(std::string_view lines)
{
    request("RS", "4");
    request("nf");
    verbatimLines(lines);
    request("fi");
    request("RE");
}

void RoffWriter::taggedVerbatim(std::string_view tag, std::string_view lines)
{
    request("TP");
    out_ += "\\fB" + roffEscape(tag) + "\\fR\n";
    request("nf");
    verbatimLines(lines);
    request("fi");
}

}  // namespace kestro::docgen
