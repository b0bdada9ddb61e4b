/*
 * Reads a document into an Element tree through expat callbacks and prints a tree back as indented
 * text. parse gives expat a Reader as user data. onStart fills the root on the first start tag and
 * appends every later element to the innermost open one, which the open stack tracks; onEnd pops
 * that stack. A document type declaration, or nesting past kMaxDepth, stops the parser and marks
 * the read refused. print writes the declaration, then printInto recurses over the tree.
 */
#include "lib/crypto/xml.h"

#include <expat.h>

#include <cstring>
#include <limits>

namespace mx::xml {

const char* Element::attribute(const char* attributeName) const
{
    // The first element of that name wins; the pointer stays valid only while this attribute list
    // and value are unchanged.
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return value.c_str();
    return nullptr;
}

Element& Element::set(const char* attributeName, std::string value)
{
    // A match is replaced where it stands, so the attribute keeps its place in document order.
    for (auto& [key, old] : attributes)
        if (key == attributeName) {
            old = std::move(value);
            return *this;
        }
    attributes.emplace_back(attributeName, std::move(value));
    return *this;
}

Element& Element::add(const char* childName)
{
    children.push_back(Element{childName, {}, {}});
    // The reference is invalidated by the next add on the same element.
    return children.back();
}

namespace {

// Deeper nesting than any of our files has is refused: it would only cost stack.
constexpr size_t kMaxDepth = 64;

struct Reader {
    XML_Parser parser = nullptr;
    Element* root = nullptr;
    bool started = false;
    bool refused = false;
    std::vector<Element*> open;  // the elements not yet ended, innermost last

    void stop()
    {
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* r = static_cast<Reader*>(data);
    if (r->refused)
        return;
    // With kMaxDepth 64, a 65th nested start tag finds 64 open elements and stops the read.
    if (r->open.size() >= kMaxDepth) {
        r->stop();
        return;
    }
    Element* e;
    if (r->open.empty()) {
        r->root->name = name;
        e = r->root;
        r->started = true;
    } else {
        // Only the innermost element's children grow, and its earlier children are already closed,
        // so the pointers held in open stay valid.
        e = &r->open.back()->add(name);
    }
    // Expat passes names and values alternately, ending with a null.
    for (const XML_Char** a = attributes; a[0] && a[1]; a += 2)
        e->attributes.emplace_back(a[0], a[1]);
    r->open.push_back(e);
}

void XMLCALL onEnd(void* data, const XML_Char*)
{
    auto* r = static_cast<Reader*>(data);
    if (!r->open.empty())
        r->open.pop_back();
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    // Any declaration fails the read, so no entity it defines is ever used.
    static_cast<Reader*>(data)->stop();
}

// Other bytes are copied as they are, so UTF-8 passes unchanged; a<b becomes a&lt;b.
void escapeInto(std::string& out, const std::string& value)
{
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
}

void printInto(std::string& out, const Element& e, size_t depth)
{
    out.append(depth * 4, ' ');
    out += '<';
    out += e.name;
    for (const auto& [key, value] : e.attributes) {
        out += ' ';
        out += key;
        out += "=\"";
        escapeInto(out, value);
        out += '"';
    }
    // A childless element closes in its start tag, for example <key id="1"/>.
    if (e.children.empty()) {
        out += "/>\n";
        return;
    }
    out += ">\n";
    for (const Element& child : e.children)
        printInto(out, child, depth + 1);
    out.append(depth * 4, ' ');
    out += "</";
    out += e.name;
    out += ">\n";
}

}  // namespace

bool parse(const std::string& text, Element& root)
{
    // Cleared first, so a refused text never leaves a partial tree.
    root = Element{};
    // XML_Parse takes the length as an int.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    Reader r;
    r.root = &root;
    r.parser = XML_ParserCreate(nullptr);
    if (!r.parser)
        return false;
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, onStart, onEnd);
    XML_SetStartDoctypeDeclHandler(r.parser, onDoctype);
    // The whole text goes in one call marked final.
    bool ok = XML_Parse(r.parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(r.parser);
    // The read counts only if a root was started and every element ended.
    ok = ok && !r.refused && r.started && r.open.empty();
    if (!ok)
        root = Element{};
    return ok;
}

std::string print(const Element& root)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    printInto(out, root, 0);
    return out;
}

}  // namespace mx::xml
