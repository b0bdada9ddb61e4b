// The XML files of storage encryption: what is read back is what was written, whatever the
// attribute values hold; documents that are not plain element trees are refused.
#include "lib/crypto/xml.h"

#include <gtest/gtest.h>

#include <string>

using mx::xml::Element;

TEST(Xml, WhatIsPrintedReadsBackTheSame)
{
    Element root{"encryptionPolicy", {}, {}};
    root.set("cryptoType", "8");
    // set returns the element, so calls chain; the value holds all five characters that print
    // escapes, and each appears as its entity in the expected text below.
    root.add("elun").set("id", "A&B <\"quoted\"> 'x'").set("associate", "true");
    root.add("elun").add("range").set("lun", "10:00/50:06/0001").set("size", "512");
    // print adds the XML declaration, indents four spaces per level and closes elements without
    // children with "/>".
    std::string text = mx::xml::print(root);
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<encryptionPolicy cryptoType=\"8\">\n"
              "    <elun id=\"A&amp;B &lt;&quot;quoted&quot;&gt; &apos;x&apos;\" associate=\"true\"/>\n"
              "    <elun>\n"
              "        <range lun=\"10:00/50:06/0001\" size=\"512\"/>\n"
              "    </elun>\n"
              "</encryptionPolicy>\n");

    Element back;
    ASSERT_TRUE(mx::xml::parse(text, back));
    EXPECT_EQ(back.name, "encryptionPolicy");
    ASSERT_EQ(back.children.size(), 2u);
    // attribute gives the value back unescaped, and null for a name that was never set.
    EXPECT_STREQ(back.children[0].attribute("id"), "A&B <\"quoted\"> 'x'");
    EXPECT_EQ(back.children[0].attribute("keyId"), nullptr);
    ASSERT_EQ(back.children[1].children.size(), 1u);
    EXPECT_STREQ(back.children[1].children[0].attribute("size"), "512");
}

TEST(Xml, TextCommentsAndOneLineFormsAreReadPast)
{
    Element root;
    // The comment, the text content, the processing instruction and the single-quoted attribute
    // are all read past or accepted, so only the two key elements become children.
    ASSERT_TRUE(mx::xml::parse("<!-- keys --><serverKeys>text<key id=\"k1\"/><?pi x?><key id='k2'></key></serverKeys>\n",
                               root));
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_STREQ(root.children[1].attribute("id"), "k2");
}

TEST(Xml, DocumentsThatAreNotPlainElementTreesAreRefused)
{
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "<a>";
    for (int i = 0; i < 100; ++i)
        deep += "</a>";
    const char* refused[] = {
        "",
        "not xml",
        "<a><b></a>",
        "<a/><b/>",                                                    // two roots
        "<a x=\"1\" x=\"2\"/>",                                          // an attribute twice
        "<!DOCTYPE a [<!ENTITY e \"expanded\">]><a x=\"&e;\"/>",        // entities are never expanded
        "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
    };
    for (const char* text : refused) {
        Element root;
        // The preset name shows that a failed parse empties the target instead of leaving it
        // partly filled.
        root.name = "left over";
        EXPECT_FALSE(mx::xml::parse(text, root)) << text;
        EXPECT_TRUE(root.name.empty() && root.children.empty()) << text;
    }
    Element root;
    // Although well formed, 100 levels of nesting are refused, so parse bounds the depth somewhere
    // at or below that.
    EXPECT_FALSE(mx::xml::parse(deep, root));
}
