// The XML files of storage encryption (LUN associations, policies, key manager client
// parameters, server keys): elements with attributes, nothing else. Read with expat,
// linked statically, so that no command pays for loading an XML library at start-up;
// written here, in the layout people read (a declaration, four blanks per level).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mx::xml {

struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;  // in document order
    std::vector<Element> children;                                 // child elements only

    // The value of an attribute, or null when the element has none of that name.
    const char* attribute(const char* attributeName) const;
    // Sets an attribute (replacing one of that name) and returns the element.
    Element& set(const char* attributeName, std::string value);
    // Appends a child element and returns it.
    Element& add(const char* childName);
};

// The root element of a document. Text between elements, comments and processing
// instructions are read past; a document that is not well-formed, or that declares a
// document type (entities are never expanded), is refused: false.
bool parse(const std::string& text, Element& root);

// The document: the XML declaration, then the elements, each on a line of its own
// indented by four blanks per level, an element without children closed in its start tag.
// Attribute values are escaped (& < > " ').
std::string print(const Element& root);

}  // namespace mx::xml
