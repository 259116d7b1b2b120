// Reading layout documents: the text one character per byte, numeric names,
// the attribute readers, JUCE's own text form of image bytes, and the texts
// refused before JUCE's parser could be hurt by them.

#include "PlayerLayoutXml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace PlayerLayoutXml;

// This goes through parse and hands back the parser's message only when a place for it is given. A
// null root means the text was refused.
std::unique_ptr<juce::XmlElement> parseText(const std::string& text, juce::String* error = nullptr)
{
    juce::String message;
    auto root = parse(text, message);
    if (error != nullptr)
        *error = message;
    return root;
}

// Every tag and attribute name of the tree, checked the way JUCE's debug
// builds check the names its parser makes.
bool allNamesValid(const juce::XmlElement& element)
{
    // Text elements carry no tag, so there is nothing in them to check.
    if (element.isTextElement())
        return true;
    if (!juce::XmlElement::isValidXmlName(element.getTagName()))
        return false;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (!juce::XmlElement::isValidXmlName(element.getAttributeName(i)))
            return false;
    // It recurses into every child, so one bad name anywhere fails the whole tree.
    for (const auto* child : element.getChildIterator())
        if (!allNamesValid(*child))
            return false;
    return true;
}

// Each byte is widened to an int so that gtest prints a mismatch as numbers.
std::vector<int> bytesOf(const juce::MemoryBlock& block)
{
    std::vector<int> bytes;
    for (size_t i = 0; i < block.getSize(); ++i)
        bytes.push_back(static_cast<const juce::uint8*>(block.getData())[i]);
    return bytes;
}

} // namespace

TEST(PlayerLayoutXmlTest, TextIsOneCharacterPerByte)
{
    // Positions 20 and 21 hold 0xe9 and 0xff. Read one character per byte, they keep their codes,
    // and the text is as long as the byte count.
    const std::string bytes = "<Player website=\"caf\xe9\xff\"/>";
    const juce::String text = textFromBytes(bytes);
    EXPECT_EQ(text.length(), int(bytes.size()));
    EXPECT_EQ(text[20], juce::juce_wchar(0xe9));
    EXPECT_EQ(text[21], juce::juce_wchar(0xff));

    const auto root = parseText(bytes);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(getText(*root, "website"),
              "caf" + juce::String::charToString(0xe9) + juce::String::charToString(0xff));
}

TEST(PlayerLayoutXmlTest, NumericNamesAreReadAsWrittenAndParsedAsValidNames)
{
    // Names such as the tag 3 and the attributes 2 and 16782198 are no XML names. Still, the tree
    // that comes back passes JUCE's name check, while elementName and getText give the names back
    // as written. The attribute _2 stays apart from 2.
    const auto root = parseText("<?xml version=\"1.0\"?>\n<player width=\"593\">\n<images><3>x</3><img>y</img>"
                                "<_7>z</_7></images>\n<knob 2=\"101\" 16782198=\"66dfc4c4\" _2=\"other\" x=\"9\"/>"
                                "</player>");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(allNamesValid(*root));
    // Tags match without regard to case, so player matches Player.
    EXPECT_TRUE(hasTag(*root, "Player"));

    const auto* images = root->getChildElement(0);
    ASSERT_NE(images, nullptr);
    EXPECT_TRUE(hasTag(*images, "Images"));
    ASSERT_EQ(images->getNumChildElements(), 3);
    EXPECT_EQ(elementName(*images->getChildElement(0)), "3");
    EXPECT_EQ(elementName(*images->getChildElement(1)), "img");
    EXPECT_EQ(elementName(*images->getChildElement(2)), "_7");

    const auto* knob = root->getChildElement(1);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(getText(*knob, "2"), "101");
    EXPECT_EQ(getText(*knob, "_2"), "other");
    EXPECT_EQ(getText(*knob, "16782198"), "66dfc4c4");
    EXPECT_EQ(getInteger(*knob, "x", 0), 9);
    // In this document 3 names an element, not an attribute, so the knob has no attribute of that
    // name.
    EXPECT_FALSE(hasAttribute(*knob, "3"));
}

TEST(PlayerLayoutXmlTest, TagsMatchIgnoringCaseAttributesExactly)
{
    // Width and width are two separate attributes. Only the exact name is found, and a name that
    // matches none gives the default.
    const auto root = parseText("<PLAYER Width=\"5\" width=\"7\"/>");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(hasTag(*root, "Player"));
    EXPECT_TRUE(hasTag(*root, "player"));
    EXPECT_EQ(getInteger(*root, "width", 600), 7);
    EXPECT_EQ(getInteger(*root, "WIDTH", 600), 600);
}

TEST(PlayerLayoutXmlTest, ParseErrorsCarryTheParsersMessageWithNamesAsWritten)
{
    juce::String error;
    EXPECT_EQ(parseText("", &error), nullptr);
    EXPECT_EQ(error, "not enough input");
    // The message names the element 2 as it was written, not in its escaped form.
    EXPECT_EQ(parseText("<Player><2 x=\"1\" $/></Player>", &error), nullptr);
    EXPECT_EQ(error, "illegal character found in 2: '$'");
    EXPECT_EQ(parseText("<Player><knob 2=\"1\"></Player>", &error), nullptr);
    EXPECT_EQ(error, "unmatched tags");
}

TEST(PlayerLayoutXmlTest, TextsThatWouldTakeTheParserDownAreRefused)
{
    // A character reference cut off by the end of the text, in a value and
    // between elements, and in the text of an entity the parser reads as elements.
    for (const std::string text : { "<Player a=\"&#x", "<Player a=\"&#x4", "<Player>&#x41",
                                    "<Player>&<a b='&#x;</Player>" })
    {
        juce::String error;
        // Each of these is refused with the same message before the parser sees it.
        EXPECT_EQ(parseText(text, &error), nullptr) << text;
        EXPECT_EQ(error, "unexpected end of input") << text;
    }

    // A processing instruction before text inside an element, where the
    // parser would never finish; before an element it is skipped.
    for (const std::string text : { "<Player><?x?>d</Player>", "<Player> <?x?> <!-- c --> d</Player>",
                                    "<Player>&<a><?x?>d</a>;</Player>" })
    {
        juce::String error;
        EXPECT_EQ(parseText(text, &error), nullptr) << text;
        EXPECT_EQ(error, "processing instruction before text") << text;
    }
    // Here the instruction stands before an element, and no text follows an instruction directly,
    // so the document parses.
    EXPECT_NE(parseText("<Player><?x?><Label/> text <!-- c --> more</Player>"), nullptr);

    // Elements nested deeper than the parser's recursion can go.
    std::string deep = "<Player>";
    // Ten levels past the limit are used, so the refusal does not hinge on whether the limit
    // counts the root.
    for (int i = 0; i < kMaxElementDepth + 10; ++i)
        deep += "<a>";
    juce::String error;
    EXPECT_EQ(parseText(deep, &error), nullptr);
    EXPECT_EQ(error, "elements nested too deeply");

    // A hundred levels under the root stay inside the limit and parse.
    std::string nested = "<Player>";
    for (int i = 0; i < 100; ++i)
        nested += "<a>";
    for (int i = 0; i < 100; ++i)
        nested += "</a>";
    nested += "</Player>";
    EXPECT_NE(parseText(nested), nullptr);
}

TEST(PlayerLayoutXmlTest, DocumentTypeDeclarationsAreIgnored)
{
    // An entity that names itself would make the parser recurse without end.
    const auto root = parseText("<!DOCTYPE Player [<!ENTITY e \"&e;&e;\">]>\n<Player website=\"&e;\" width=\"3\"/>");
    // With the declaration dropped, &e; names no entity, and the value reads as the plain text e.
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(hasTag(*root, "Player"));
    EXPECT_EQ(getInteger(*root, "width", 0), 3);
    EXPECT_EQ(getText(*root, "website"), "e");
}

TEST(PlayerLayoutXmlTest, ElementsReadFromAnEntitysTextGetTheirNamesEscapedToo)
{
    // The text between & and ; is read as an element, and its name 2 is escaped like any other
    // name.
    const auto root = parseText("<Player>&<2 3=\"4\"/>;</Player>");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(allNamesValid(*root));
    const auto* element = root->getFirstChildElement();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(elementName(*element), "2");
    EXPECT_EQ(getText(*element, "3"), "4");
}

TEST(PlayerLayoutXmlTest, AttributeReaders)
{
    struct Case
    {
        const char* value;
        int integer;      // JUCE's reading
        int leading;      // atoi's
        bool flag;
        juce::uint32 colour;
    };
    // JUCE's reading skips leading spaces but takes no plus sign, where atoi does take one. Both
    // keep only 32 bits, so 4294967301, which is 2^32 + 5, reads as 5. The flag is true for a text
    // that starts with 1, t or y in either case. The colour takes the hex digits among the
    // characters and keeps the last eight, so true gives 0xe and 1ff0000ff gives 0xff0000ff.
    const Case cases[] = {
        { "12", 12, 12, true, 0x12 },
        { "  -5x", -5, -5, false, 0x5 },
        { "+5", 0, 5, false, 0x5 },
        { "abc", 0, 0, false, 0xabc },
        { "", 0, 0, false, 0 },
        { "true", 0, 0, true, 0xe },
        { "yes", 0, 0, true, 0xe },
        { "Y", 0, 0, true, 0 },
        { "0", 0, 0, false, 0 },
        { "ffffffff", 0, 0, false, 0xffffffff },
        { "ff0000", 0, 0, false, 0x00ff0000 },
        { "#FF0000FF", 0, 0, false, 0xff0000ff },
        { "1ff0000ff", 1, 1, true, 0xff0000ff },
        { "4294967301", 5, 5, false, 0x94967301 },
        { "-2147483648", int(0x80000000u), int(0x80000000u), false, 0x47483648 },
    };
    for (const auto& c : cases)
    {
        const juce::String value(c.value);
        EXPECT_EQ(readInteger(value), c.integer) << c.value;
        EXPECT_EQ(readLeadingInteger(value), c.leading) << c.value;
        EXPECT_EQ(readColour(value), c.colour) << c.value;
        const auto element = parseText("<a v=\"" + std::string(c.value) + "\"/>");
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(getFlag(*element, "v"), c.flag) << c.value;
    }

    // The value 1.5e1 shows that the decimal reader takes an exponent. A missing attribute gives
    // the default, and a missing flag is false.
    const auto element = parseText("<a h=\"1.5e1\" n=\"-0.25\"/>");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(getDecimal(*element, "h", 12.0), 15.0);
    EXPECT_EQ(getDecimal(*element, "n", 12.0), -0.25);
    EXPECT_EQ(getDecimal(*element, "absent", 12.0), 12.0);
    EXPECT_FALSE(getFlag(*element, "absent"));
}

TEST(PlayerLayoutXmlTest, ImageTextDecodesSixBitsPerCharacterLowestBitFirst)
{
    juce::MemoryBlock block;
    // JUCE's alphabet starts at '.', so A to D carry 1 to 4. Placed six bits apart from the lowest
    // bit up, they make 1 + 2·2^6 + 3·2^12 + 4·2^18 = 0x103081. Its three bytes, lowest first, are
    // 0x81, 0x30 and 0x10.
    EXPECT_TRUE(decodeImageText("3.ABCD", block));
    EXPECT_EQ(bytesOf(block), (std::vector<int> { 0x81, 0x30, 0x10 }));

    // White space and line breaks are skipped; characters of the range that
    // are not in the alphabet carry 0; bits past the count are dropped.
    EXPECT_TRUE(decodeImageText("3.A B\nC\tD", block));
    EXPECT_EQ(bytesOf(block), (std::vector<int> { 0x81, 0x30, 0x10 }));
    // The [ carries 0, so the bits come to 1 + 3·2^12 = 0x3001, and the count keeps two bytes.
    EXPECT_TRUE(decodeImageText("2.A[CD", block));
    EXPECT_EQ(bytesOf(block), (std::vector<int> { 0x01, 0x30 }));
    // The z carries 52, which is 0x34. With a count of one, the bits of the second z are dropped.
    EXPECT_TRUE(decodeImageText("1.zz", block));
    EXPECT_EQ(bytesOf(block), (std::vector<int> { 0x34 }));

    // No "." is an empty block.
    EXPECT_TRUE(decodeImageText("ABCD", block));
    EXPECT_EQ(block.getSize(), 0u);

    // A count no text can fill, and a negative one, are refused.
    for (const char* text : { "-3.ABCD", "4.ABCD", "100000000.A", "-2147483648.AAAA" })
    {
        // The block is emptied too, so no result from an earlier call is left in it.
        EXPECT_FALSE(decodeImageText(text, block)) << text;
        EXPECT_EQ(block.getSize(), 0u) << text;
    }
}

TEST(PlayerLayoutXmlTest, ImageTextRoundTripsJucesOwnEncoding)
{
    juce::MemoryBlock original;
    // One byte of each int is taken, so the 1000 bytes do not fill a whole number of six-bit
    // groups.
    for (int i = 0; i < 1000; ++i)
        original.append(&i, 1);
    juce::MemoryBlock decoded;
    // toBase64Encoding writes the count, dot and text form that the decoder reads.
    ASSERT_TRUE(decodeImageText(original.toBase64Encoding(), decoded));
    EXPECT_EQ(decoded, original);
}

TEST(PlayerLayoutXmlTest, ColourIdsAreTheFifteenALayoutMaySetInOrder)
{
    const std::vector<int> expected { 0x1001312, 0x1001311, 0x1000100, 0x1000101, 0x1000281,
                                      0x1005000, 0x1005001, 0x1005003, 0x1005004, 0x1005002,
                                      0x1000a00, 0x1000c00, 0x1000d00, 0x1000e00, 0x1000b00 };
    // The order of layoutColourIds is checked, not only which ids it holds.
    EXPECT_EQ(std::vector<int>(layoutColourIds.begin(), layoutColourIds.end()), expected);
    EXPECT_EQ(colourAttributeName(0x1000281), "16777957");
    // The name given here is the numeric attribute that the knob in the numeric-names test
    // carries.
    EXPECT_EQ(colourAttributeName(0x1001312), "16782198");
    EXPECT_EQ(colourAttributeName(0x1000b00), "16780132");
}

TEST(PlayerLayoutXmlTest, ComboItemsFollowTheControlId)
{
    // Ids 1 to 7 and 100 to 102 each have a fixed list, and 102 numbers the outputs from 1 to 16.
    // An id with no list, such as 0 or 8, gives an empty one.
    EXPECT_EQ(getComboItems(1), juce::StringArray({ "Low", "Mid", "High" }));
    EXPECT_EQ(getComboItems(2), juce::StringArray({ "Normal", "Weak", "Strong" }));
    EXPECT_EQ(getComboItems(3), juce::StringArray({ "Poly", "Mono", "Legato" }));
    EXPECT_EQ(getComboItems(4), juce::StringArray({ "Triangle", "Sin", "Saw", "Square", "Exponent" }));
    EXPECT_EQ(getComboItems(5), juce::StringArray({ "None", "Pitch", "Expression", "Pan" }));
    EXPECT_EQ(getComboItems(6), juce::StringArray({ "None", "Mod Wheel", "After Touch", "Velocity" }));
    EXPECT_EQ(getComboItems(7), juce::StringArray({ "None", "Low Pass", "High Pass" }));
    EXPECT_EQ(getComboItems(100),
              juce::StringArray({ "Always", "Channel", "Note", "Controller", "Program", "Manual" }));
    EXPECT_EQ(getComboItems(101), juce::StringArray({ "Stack", "Round Robin", "Random Robin", "Total Random" }));
    const juce::StringArray outputs = getComboItems(102);
    ASSERT_EQ(outputs.size(), 16);
    EXPECT_EQ(outputs[0], "1");
    EXPECT_EQ(outputs[15], "16");
    EXPECT_TRUE(getComboItems(8).isEmpty());
    EXPECT_TRUE(getComboItems(0).isEmpty());
}
