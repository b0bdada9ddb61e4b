// A writer of manual pages in roff (the man macros). Text given to it is escaped so that
// it prints as given: backslashes, hyphens (so that options can be copied), a leading
// dot or quote (which would start a request), characters beyond ASCII.
#pragma once

#include <string>
#include <string_view>

namespace kestro::docgen {

// One line of text escaped for roff. `inlineMarks`: backquoted spans are set in bold
// (the backquotes dropped), as the usage and README texts quote literal words.
std::string roffEscape(std::string_view text, bool inlineMarks = false);

class RoffWriter {
public:
    // .TH: the page's name, section, the source (program and version) and the manual.
    void title(std::string_view name, int section, std::string_view source, std::string_view manual);
    void section(std::string_view heading);      // .SH
    void subsection(std::string_view heading);   // .SS
    void paragraph();                            // .PP
    // Running text: each line escaped; empty lines become paragraph breaks.
    void text(std::string_view lines, bool inlineMarks = false);
    // A tagged paragraph (.TP): the tag in bold, then the body as running text.
    void tagged(std::string_view tag, std::string_view body, bool inlineMarks = false);
    // A bullet item (.IP).
    void bullet(std::string_view body, bool inlineMarks = false);
    // Lines kept as they are (no filling), indented: usage texts, examples.
    void verbatim(std::string_view lines);
    // A tagged paragraph whose body is kept as it is.
    void taggedVerbatim(std::string_view tag, std::string_view lines);

    const std::string& str() const { return out_; }

private:
    void request(std::string_view name, std::string_view argument = {});
    void verbatimLines(std::string_view lines);
    std::string out_;
};

}  // namespace kestro::docgen
