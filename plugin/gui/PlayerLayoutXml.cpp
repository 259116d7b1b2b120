/*
 * Reads a panel layout's XML text with juce::XmlDocument, but only after LayoutTextScanner has
 * walked the raw bytes with the parser's own steps. The scan refuses texts the parser cannot read
 * safely: nesting deeper than kMaxElementDepth, a processing instruction before text, or a hex
 * character reference that runs to the end. It also notes each element or attribute name that
 * needs the '_' escape and where any document type declaration lies. escapedText rebuilds the text
 * with those escapes added and the declaration blanked, and parse hands it to JUCE. The accessors
 * below apply or undo the same escape, so callers use names exactly as the file writes them.
 */
#include "PlayerLayoutXml.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

// Colour ids of sliders, text buttons, labels, the MIDI keyboard and combo boxes; the keyboard's
// are written as plain numbers, with their names beside them.
const juce::Array<int> layoutColourIds {
    juce::Slider::rotarySliderOutlineColourId,
    juce::Slider::rotarySliderFillColourId,
    juce::TextButton::buttonColourId,
    juce::TextButton::buttonOnColourId,
    juce::Label::textColourId,
    0x1005000, // MidiKeyboardComponent::whiteNoteColourId
    0x1005001, // MidiKeyboardComponent::blackNoteColourId
    0x1005003, // MidiKeyboardComponent::mouseOverKeyOverlayColourId
    0x1005004, // MidiKeyboardComponent::keyDownOverlayColourId
    0x1005002, // MidiKeyboardComponent::keySeparatorLineColourId
    juce::ComboBox::textColourId,
    juce::ComboBox::outlineColourId,
    juce::ComboBox::buttonColourId,
    juce::ComboBox::arrowColourId,
    juce::ComboBox::backgroundColourId,
};

namespace PlayerLayoutXml
{
namespace
{
// Put before a name that JUCE's parser reads but that is not a valid XML name,
// and before every name that already begins with it, so that the change can
// be undone without doubt.
constexpr char kNameEscape = '_';

// A name that already starts with '_' is escaped too, so unescapeName can strip one '_' from every
// name that has one: "_a" is written "__a" and read back as "_a".
bool needsEscape(const juce::String& name)
{
    return name.startsWithChar(kNameEscape) || !juce::XmlElement::isValidXmlName(name);
}

juce::String escapeName(const juce::String& name)
{
    // For example "9", which is no valid XML name, becomes "_9", while "name" stays as it is.
    return needsEscape(name) ? juce::String::charToString(kNameEscape) + name : name;
}

juce::String unescapeName(const juce::String& name)
{
    return name.startsWithChar(kNameEscape) ? name.substring(1) : name;
}

// Decodes the bytes as Latin-1: each byte becomes the code point of the same value, so 0xE9 gives
// U+00E9. The vector's extra zero ends the UTF-32 text.
juce::String latin1(const char* bytes, size_t size)
{
    std::vector<juce::juce_wchar> wide(size + 1, 0);
    for (size_t i = 0; i < size; ++i)
        wide[i] = juce::juce_wchar(static_cast<unsigned char>(bytes[i]));
    return juce::String(juce::CharPointer_UTF32(wide.data()));
}

// Walks the text the way juce::XmlDocument reads it (same steps, same order,
// same character classes), noting where names begin that need the escape, the
// document type declaration, and the two kinds of text the parser cannot read
// safely. It reads on after the errors the parser reads on after, because the
// parser does.
class LayoutTextScanner
{
public:
    // end stops at the first NUL byte, so nothing after one is scanned or copied out;
    // textFromBytes cuts the text at the same place.
    explicit LayoutTextScanner(const std::string& bytes)
        : text(bytes), end(std::min(bytes.size(), bytes.find('\0')))
    {
    }

    // False, with the reason, for a text the parser must not see.
    bool scan(juce::String& refusal)
    {
        // An empty text has nothing to refuse, and escapedText gives an empty text for it.
        if (end == 0)
            return true;
        skipNextWhiteSpace();
        if (compareUpTo(pos, "<?xml"))
        {
            const size_t headerEnd = indexOf(pos, "?>");
            if (headerEnd == npos)
                return true; // a malformed header: nothing more is read
            pos = headerEnd + 2;
            skipNextWhiteSpace();
        }
        // The declaration is read as the parser reads it, with '<' and '>' counted from depth 1.
        // Its span is kept so that escapedText can write spaces over it.
        if (compareUpTo(pos, "<!DOCTYPE"))
        {
            const size_t start = pos;
            // Steps over the 9 characters of "<!DOCTYPE".
            pos += 9;
            for (int n = 1; n > 0;)
            {
                const juce::juce_wchar c = readNextChar();
                if (outOfData)
                    return true; // a malformed declaration: nothing more is read
                if (c == '<')
                    ++n;
                else if (c == '>')
                    --n;
            }
            doctypeStart = start;
            doctypeEnd = pos;
        }
        // Only the root element and its contents are scanned; anything after the root is not read.
        readNextElement(true);
        if (refused)
            refusal = refusalReason;
        return !refused;
    }

    // The text with its names escaped and the document type declaration blanked.
    std::string escapedText() const
    {
        std::string result;
        // Each noted escape adds exactly one character to the text.
        result.reserve(end + escapes.size());
        size_t next = 0;
        for (size_t i = 0; i < end; ++i)
        {
            // Each escape is written just before the first character of the name it was noted for.
            while (next < escapes.size() && escapes[next] == i)
            {
                result += kNameEscape;
                ++next;
            }
            result += (i >= doctypeStart && i < doctypeEnd) ? ' ' : text[i];
        }
        return result;
    }

private:
    static constexpr size_t npos = std::string::npos;

    // Past limit() this gives 0, the same mark as a NUL byte, so every loop that stops at 0 also
    // stops at the end of the text, or at an entity's ';' while entity elements are read.
    juce::juce_wchar at(size_t index) const
    {
        return index < limit() ? juce::juce_wchar(static_cast<unsigned char>(text[index])) : 0;
    }

    size_t limit() const { return entityEnd != npos ? entityEnd : end; }

    // At the end, at() gives 0, which matches no pattern character, so a pattern that runs past
    // the text never compares equal.
    bool compareUpTo(size_t from, const char* pattern) const
    {
        for (size_t k = 0; pattern[k] != 0; ++k)
            if (at(from + k) != juce::juce_wchar(static_cast<unsigned char>(pattern[k])))
                return false;
        return true;
    }

    bool compareIgnoreCaseUpTo(size_t from, const char* pattern) const
    {
        for (size_t k = 0; pattern[k] != 0; ++k)
            if (juce::CharacterFunctions::toLowerCase(at(from + k))
                != juce::CharacterFunctions::toLowerCase(juce::juce_wchar(pattern[k])))
                return false;
        return true;
    }

    // A linear search up to limit(). It gives npos when the pattern does not occur before the text
    // ends.
    size_t indexOf(size_t from, const char* pattern) const
    {
        for (size_t k = from; at(k) != 0; ++k)
            if (compareUpTo(k, pattern))
                return k;
        return npos;
    }

    static bool isWhitespace(juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace(c); }

    // Below 160 only ASCII letters, digits and "_-:." are accepted, so bytes 128 to 159 end a
    // name; from 160 up, JUCE's letter-or-digit test decides.
    static bool isIdentifierChar(juce::juce_wchar c)
    {
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                || c == ':' || c == '.';
        return juce::CharacterFunctions::isLetterOrDigit(c);
    }

    size_t findEndOfToken(size_t from) const
    {
        while (isIdentifierChar(at(from)))
            ++from;
        return from;
    }

    // At the end, pos is not moved and outOfData is set, so callers can tell a 0 read from the
    // data apart from the end of the text.
    juce::juce_wchar readNextChar()
    {
        const juce::juce_wchar c = at(pos);
        if (c == 0)
            outOfData = true;
        else
            ++pos;
        return c;
    }

    void noteName(size_t start, size_t stop)
    {
        // Only the start offset is kept, which is all escapedText needs to insert the '_'.
        if (needsEscape(latin1(text.data() + start, stop - start)))
            escapes.push_back(start);
    }

    void refuse(const char* reason)
    {
        // The first reason is kept, so the message names the earliest problem found.
        if (!refused)
            refusalReason = reason;
        refused = true;
    }

    // Skips white space, comments and "<?...?>" instructions in any mix. An unterminated comment
    // or instruction steps over its opener and sets outOfData, as reaching the end does.
    void skipNextWhiteSpace()
    {
        for (;;)
        {
            while (isWhitespace(at(pos)))
                ++pos;
            if (at(pos) == 0)
            {
                outOfData = true;
                break;
            }
            if (at(pos) == '<')
            {
                if (at(pos + 1) == '!' && at(pos + 2) == '-' && at(pos + 3) == '-')
                {
                    const size_t close = indexOf(pos + 4, "-->");
                    if (close == npos)
                    {
                        pos += 4;
                        outOfData = true;
                        break;
                    }
                    pos = close + 3;
                    continue;
                }
                if (at(pos + 1) == '?')
                {
                    const size_t close = indexOf(pos + 2, "?>");
                    if (close == npos)
                    {
                        pos += 2;
                        outOfData = true;
                        break;
                    }
                    pos = close + 2;
                    continue;
                }
            }
            break;
        }
    }

    // True when an element was read (even one with errors after its name).
    bool readNextElement(bool alsoParseSubElements)
    {
        skipNextWhiteSpace();
        if (outOfData || refused || at(pos) != '<')
            return false;

        ++pos;
        size_t endOfToken = findEndOfToken(pos);
        if (endOfToken == pos)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken(pos);
            if (endOfToken == pos)
                return false; // "tag name missing"
        }
        noteName(pos, endOfToken);
        pos = endOfToken;

        for (;;)
        {
            skipNextWhiteSpace();
            const juce::juce_wchar c = at(pos);
            if (c == '/' && at(pos + 1) == '>')
            {
                pos += 2;
                break;
            }
            if (c == '>')
            {
                ++pos;
                if (alsoParseSubElements)
                    readChildElements();
                break;
            }
            if (isIdentifierChar(c))
            {
                const size_t nameStart = pos;
                const size_t nameEnd = findEndOfToken(pos);
                pos = nameEnd;
                skipNextWhiteSpace();
                // The element keeps its name and the attributes read so far, so true is returned
                // and the scan goes on.
                if (readNextChar() != '=')
                    return true; // "expected '=' after attribute"
                skipNextWhiteSpace();
                const juce::juce_wchar quote = at(pos);
                if (quote == '"' || quote == '\'')
                {
                    // An attribute name is noted only once its quoted value is found, which is the
                    // point at which the attribute exists.
                    noteName(nameStart, nameEnd);
                    readQuotedString();
                    if (refused)
                        return true;
                    continue;
                }
            }
            break;
        }
        return true;
    }

    void readChildElements()
    {
        // Each level of nesting adds one to depth, including elements read from entity names.
        // Beyond kMaxElementDepth the text is refused, which bounds this recursion, and a refused
        // text never reaches the parser.
        if (++depth > kMaxElementDepth)
        {
            refuse("elements nested too deeply");
            return;
        }
        readChildElementsAtDepth();
        --depth;
    }

    void readChildElementsAtDepth()
    {
        // On each pass: a closing tag ends the children, a CDATA section is skipped, '<' starts a
        // nested element, and anything else is a block of text.
        for (;;)
        {
            if (refused)
                return;
            const size_t beforeWhiteSpace = pos;
            skipNextWhiteSpace();
            if (outOfData)
                return; // "unmatched tags"

            if (at(pos) == '<')
            {
                const juce::juce_wchar c1 = at(pos + 1);
                if (c1 == '/')
                {
                    // The closing tag's name is not checked; the scan moves on to the first '>'
                    // after it.
                    for (size_t k = pos; at(k) != 0; ++k)
                        if (at(k) == '>')
                        {
                            pos = k + 1;
                            break;
                        }
                    return;
                }
                if (c1 == '!' && compareUpTo(pos + 2, "[CDATA["))
                {
                    // Steps over the 9 characters of "<![CDATA[".
                    pos += 9;
                    for (;;)
                    {
                        const juce::juce_wchar c0 = at(pos);
                        if (c0 == 0)
                        {
                            outOfData = true; // "unterminated CDATA section"
                            break;
                        }
                        if (c0 == ']' && at(pos + 1) == ']' && at(pos + 2) == '>')
                        {
                            pos += 3;
                            break;
                        }
                        ++pos;
                    }
                }
                else if (!readNextElement(true))
                {
                    return;
                }
                continue;
            }

            // A block of characters, with its leading white space.
            const size_t afterWhiteSpace = pos;
            // The text is read again from before the white space, because that white space belongs
            // to the text block.
            pos = beforeWhiteSpace;
            for (;;)
            {
                const juce::juce_wchar c = at(pos);
                if (c == '<')
                {
                    if (at(pos + 1) == '!' && at(pos + 2) == '-' && at(pos + 3) == '-')
                    {
                        const size_t close = indexOf(pos + 4, "-->");
                        if (close == npos)
                        {
                            outOfData = true; // "unterminated comment"
                            return;
                        }
                        pos = close + 3;
                        continue;
                    }
                    // A processing instruction that the white space skipped
                    // ends the characters before they begin: the parser
                    // would read this place again and again, for ever.
                    if (pos < afterWhiteSpace)
                    {
                        refuse("processing instruction before text");
                        return;
                    }
                    break;
                }
                if (c == 0)
                {
                    outOfData = true; // "unmatched tags"
                    return;
                }
                if (c == '&')
                {
                    // For example, in "&<b x='1'/>;" the name "<b x='1'/>" is read as an element
                    // b. A name of "<" alone is not.
                    size_t nameStart = 0, nameEnd = 0;
                    if (readEntity(nameStart, nameEnd) && nameEnd - nameStart > 1 && at(nameStart) == '<')
                        readEntityElements(nameStart, nameEnd);
                    if (refused)
                        return;
                }
                else
                {
                    // A run of plain characters ends at the next '<' or '&', or at the end of the
                    // text.
                    while (at(pos) != '<' && at(pos) != '&' && at(pos) != 0)
                        ++pos;
                    if (at(pos) == 0)
                    {
                        outOfData = true; // "unmatched tags"
                        return;
                    }
                }
            }
        }
    }

    // An unknown entity's name that begins with "<" is parsed as elements, its
    // end (the ";") being the end of that text.
    void readEntityElements(size_t nameStart, size_t nameEnd)
    {
        // Position, limit and end-of-data state are saved and then restored, so the outer scan
        // resumes just after the ';'. A saved entityEnd also restores the outer limit when
        // entities nest.
        const size_t savedPos = pos, savedEntityEnd = entityEnd;
        const bool savedOutOfData = outOfData;
        pos = nameStart;
        entityEnd = nameEnd;
        outOfData = false;
        while (readNextElement(true))
        {
        }
        pos = savedPos;
        entityEnd = savedEntityEnd;
        outOfData = savedOutOfData;
    }

    // At "&". True, with the name's place, for an entity that is neither one of
    // the five named ones nor a character reference.
    bool readEntity(size_t& nameStart, size_t& nameEnd)
    {
        // Named entities match case-insensitively, so "&AMP;" counts as "&amp;". A "&#" followed
        // by neither 'x' nor a digit consumes only the '#'.
        ++pos;
        if (compareIgnoreCaseUpTo(pos, "amp;"))
            pos += 4;
        else if (compareIgnoreCaseUpTo(pos, "quot;") || compareIgnoreCaseUpTo(pos, "apos;"))
            pos += 5;
        else if (compareIgnoreCaseUpTo(pos, "lt;") || compareIgnoreCaseUpTo(pos, "gt;"))
            pos += 3;
        else if (at(pos) == '#')
        {
            ++pos;
            if (at(pos) == 'x' || at(pos) == 'X')
            {
                ++pos;
                // Up to 8 hex digits are read. For "&#x41;" the loop stops at ';' and the step
                // after it lands past the ';'. In "&#xZ", the Z ends the digits and is stepped
                // over.
                for (int digits = 0; at(pos) != ';'; ++pos)
                    if (juce::CharacterFunctions::getHexDigitValue(at(pos)) < 0 || ++digits > 8)
                        break;
                // The parser steps over the character that ended the digits:
                // at the end of the text that is past its end.
                if (at(pos) == 0)
                {
                    refuse("unexpected end of input");
                    return false;
                }
                ++pos;
            }
            else if (at(pos) >= '0' && at(pos) <= '9')
            {
                // Up to 12 characters are read to ';'. For "&#65;" this stops at ';', and the step
                // after it lands past the ';'.
                for (int digits = 0;; ++pos)
                {
                    const juce::juce_wchar c = at(pos);
                    if (c == 0)
                        return false;
                    if (c == ';' || ++digits > 12)
                        break;
                }
                ++pos;
            }
        }
        else
        {
            // An unknown name runs to the next ';'. With no ';' before the end, the scan is out of
            // data.
            for (size_t k = pos; at(k) != 0; ++k)
                if (at(k) == ';')
                {
                    nameStart = pos;
                    nameEnd = k;
                    pos = k + 1;
                    return true;
                }
            outOfData = true;
        }
        return false;
    }

    // Reads the opening quote, then alternates runs of plain characters with entities until the
    // same quote comes back.
    void readQuotedString()
    {
        const juce::juce_wchar quote = readNextChar();
        while (!outOfData)
        {
            const juce::juce_wchar c = readNextChar();
            if (c == quote)
                break;
            // Steps back, so the entity or run is read starting from the character just taken.
            --pos;
            if (c == '&')
            {
                size_t nameStart = 0, nameEnd = 0;
                readEntity(nameStart, nameEnd);
                if (refused)
                    return;
            }
            else
            {
                for (;;)
                {
                    const juce::juce_wchar character = at(pos);
                    if (character == quote)
                    {
                        ++pos;
                        return;
                    }
                    if (character == '&')
                        break;
                    if (character == 0)
                    {
                        outOfData = true; // "unmatched quotes"
                        break;
                    }
                    ++pos;
                }
            }
        }
    }

    // A reference: the bytes must outlive the scanner.
    const std::string& text;
    const size_t end;
    size_t pos = 0;
    // The end of an entity's text while its elements are read; npos otherwise.
    size_t entityEnd = npos;
    bool outOfData = false;
    int depth = 0;
    bool refused = false;
    juce::String refusalReason;
    // Offsets are noted as the scan moves forward through the text, and escapedText merges them in
    // that order.
    std::vector<size_t> escapes;
    // When both are 0, the range is empty and no characters are blanked.
    size_t doctypeStart = 0, doctypeEnd = 0;
};

// The parser's messages that name an element carry its escaped name.
juce::String unescapeParseError(const juce::String& message)
{
    // This JUCE message carries the tag name as written into the escaped text, so the '_' is
    // removed before it is shown.
    const juce::String prefix = "illegal character found in ";
    if (message.startsWith(prefix))
        return prefix + unescapeName(message.substring(prefix.length()));
    return message;
}

// The value of an attribute, or nothing when absent.
std::optional<juce::String> findValue(const juce::XmlElement& element, const char* name)
{
    // Names were escaped in the text, so the name asked for is escaped the same way: findValue(e,
    // "9") looks up "_9".
    const juce::String key = escapeName(name);
    if (!element.hasAttribute(key))
        return std::nullopt;
    return element.getStringAttribute(key);
}
} // namespace

juce::String textFromBytes(const std::string& bytes)
{
    // Uses the same Latin-1 decoding and the same cut at the first NUL as the text that parse
    // reads.
    return latin1(bytes.data(), std::min(bytes.size(), bytes.find('\0')));
}

std::unique_ptr<juce::XmlElement> parse(const std::string& bytes, juce::String& error)
{
    LayoutTextScanner scanner(bytes);
    // A refused text returns nullptr with the scanner's reason in error and never reaches the
    // parser.
    if (!scanner.scan(error))
        return nullptr;
    const std::string escaped = scanner.escapedText();
    juce::XmlDocument document(latin1(escaped.data(), escaped.size()));
    auto root = document.getDocumentElement();
    // error is written only on failure and is otherwise left untouched.
    if (root == nullptr)
        error = unescapeParseError(document.getLastParseError());
    return root;
}

juce::String elementName(const juce::XmlElement& element)
{
    return unescapeName(element.getTagName());
}

bool hasTag(const juce::XmlElement& element, const char* tag)
{
    // Tags are compared ignoring case, after the escape is removed.
    return elementName(element).equalsIgnoreCase(tag);
}

bool hasAttribute(const juce::XmlElement& element, const char* name)
{
    return findValue(element, name).has_value();
}

juce::String getText(const juce::XmlElement& element, const char* name, const juce::String& absent)
{
    const auto value = findValue(element, name);
    return value ? *value : absent;
}

// Skips leading white space, takes an optional '-' and then digits up to the first non-digit.
// "-12abc" gives -12; "abc" and "+5" give 0. The magnitude wraps modulo 2^32, so "4294967297"
// gives 1.
int readInteger(const juce::String& value)
{
    auto p = value.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    juce::uint32 magnitude = 0;
    for (juce::juce_wchar c = p.getAndAdvance(); c >= '0' && c <= '9'; c = p.getAndAdvance())
        magnitude = magnitude * 10 + juce::uint32(c - '0');
    return int(negative ? 0u - magnitude : magnitude);
}

int getInteger(const juce::XmlElement& element, const char* name, int absent)
{
    const auto value = findValue(element, name);
    return value ? readInteger(*value) : absent;
}

// Unlike readInteger, a leading '+' is accepted: "+7x" gives 7.
int readLeadingInteger(const juce::String& value)
{
    // atoi is strtol narrowed to int; strtol itself is defined for any text.
    return int(std::strtol(value.toRawUTF8(), nullptr, 10));
}

bool getFlag(const juce::XmlElement& element, const char* name)
{
    const auto value = findValue(element, name);
    if (!value)
        return false;
    // Only the first non-space character counts: "1", "true" and "Yes" give true; "0", "false" and
    // an empty value give false.
    const juce::juce_wchar first = *value->getCharPointer().findEndOfWhitespace();
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

double getDecimal(const juce::XmlElement& element, const char* name, double absent)
{
    const auto value = findValue(element, name);
    return value ? value->getDoubleValue() : absent;
}

juce::uint32 readColour(const juce::String& value)
{
    // For example "ff8000" gives 0x00ff8000.
    return juce::uint32(value.getHexValue32());
}

// ---- Images ----------------------------------------------------------------------

bool decodeImageText(const juce::String& text, juce::MemoryBlock& block)
{
    // The block is emptied first. A text without the '.' that JUCE's base64 format puts after the
    // count decodes to an empty block and succeeds.
    block.reset();
    const int dot = text.indexOfChar('.');
    if (dot < 0)
        return true;

    // JUCE's decoder sizes the block by the count as written: the count must
    // be one the characters that carry bits ("+" to "z") can fill.
    const int count = readInteger(text.substring(0, dot));
    // For example, "3.abcd" has a count of 3 bytes, which needs 24 bits, and 4 carriers give
    // exactly 24, so it passes. "100.ab" needs 800 bits against 12 and is refused.
    juce::int64 carriers = 0;
    for (auto p = text.getCharPointer() + dot + 1; !p.isEmpty(); ++p)
        if (*p >= '+' && *p <= 'z')
            ++carriers;
    if (count < 0 || juce::int64(count) * 8 > carriers * 6)
        return false;
    return block.fromBase64Encoding(text);
}

// ---- Colours and combo items -------------------------------------------------------

juce::String colourAttributeName(int colourId)
{
    // The id plus 100, written in decimal: 0x1005000 (16,797,696) gives "16797796". Such a name
    // starts with a digit, so findValue escapes it.
    return juce::String(colourId + 100);
}

juce::StringArray getComboItems(int controlId)
{
    // The cases are PlayerComboTarget's values, and each item's index is the value it selects; any
    // other id gets no items.
    switch (controlId)
    {
    case 1: return { "Low", "Mid", "High" };
    case 2: return { "Normal", "Weak", "Strong" };
    case 3: return { "Poly", "Mono", "Legato" };
    case 4: return { "Triangle", "Sin", "Saw", "Square", "Exponent" };
    case 5: return { "None", "Pitch", "Expression", "Pan" };
    case 6: return { "None", "Mod Wheel", "After Touch", "Velocity" };
    case 7: return { "None", "Low Pass", "High Pass" };
    case 100: return { "Always", "Channel", "Note", "Controller", "Program", "Manual" };
    case 101: return { "Stack", "Round Robin", "Random Robin", "Total Random" };
    case 102:
    {
        juce::StringArray outputs;
        // Items "1" to "16", whose indices 0 to 15 are the output pairs.
        for (int n = 1; n <= 16; ++n)
            outputs.add(juce::String(n));
        return outputs;
    }
    default: return {};
    }
}
} // namespace PlayerLayoutXml
