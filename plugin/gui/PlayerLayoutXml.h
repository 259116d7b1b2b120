#pragma once
// Reading a player layout document: its text, its element and attribute names,
// the values of its attributes, the images it carries and the colours and
// combo items it may name. CPlayerGUI builds the panel with these.
//
// A layout is read one character per byte (ISO 8859-1), whatever its XML
// declaration says, and parsed whole by JUCE's XmlDocument. Its attribute names
// are decimal numbers ("2", "16777957") and its image elements are named by
// numbers: JUCE's parser reads such names, but its debug builds stop on each.
// So before parsing, every name that is not a valid XML name (and every name
// that begins with "_") gets a leading "_"; elementName() and the attribute
// readers here take and give the names as the layout writes them.
//
// The same pass refuses a few texts that would take JUCE's parser down: a text
// that ends inside a character reference (&#x...), where the parser would read
// past the end of the text; elements nested deeper than kMaxElementDepth,
// where its recursion would overflow the stack; and a processing instruction
// (<?...?>) followed by text inside an element, where it would never finish. A document type declaration is
// ignored (blanked): its entity declarations can make the parser recurse
// without end, and layouts have no use for them.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace PlayerLayoutXml
{
// ---- Limits a damaged layout meets ----------------------------------------

// The panel's width and height, and a control's width and height, lie in
// 0..kMaxPanelSize; a control's position lies in -kMaxPanelSize..kMaxPanelSize.
constexpr int kMaxPanelSize = 16384;
// The deepest nesting of elements read.
constexpr int kMaxElementDepth = 256;
// Each image a layout holds is read by PanelImageFile::loadImageFile, within
// its limits; all the images one layout decodes, in pixels, are limited too:
// images past the limit are skipped.
constexpr juce::int64 kMaxLayoutImagePixels = juce::int64(64) * 1024 * 1024;
// Control elements past this many are skipped.
constexpr int kMaxControls = 4096;

// ---- The text ------------------------------------------------------------------

// Each byte one character, up to the first NUL.
juce::String textFromBytes(const std::string& bytes);

// The layout's root element, or null with the parser's message in `error`
// (an empty text or one that is not XML).
std::unique_ptr<juce::XmlElement> parse(const std::string& bytes, juce::String& error);

// An element's tag as the layout writes it.
juce::String elementName(const juce::XmlElement& element);
// The tag, ignoring case.
bool hasTag(const juce::XmlElement& element, const char* tag);

// ---- Attribute values --------------------------------------------------------

bool hasAttribute(const juce::XmlElement& element, const char* name);
// The value as written; `absent` when there is no such attribute.
juce::String getText(const juce::XmlElement& element, const char* name, const juce::String& absent = {});
// Optional white space, an optional "-", decimal digits up to the first other
// character (none read as 0); numbers beyond 32 bits wrap, as JUCE's reading does.
int readInteger(const juce::String& value);
int getInteger(const juce::XmlElement& element, const char* name, int absent);
// As C's atoi: a leading "+" is also taken.
int readLeadingInteger(const juce::String& value);
// True when the first character after white space is 1, t, T, y or Y; false when absent.
bool getFlag(const juce::XmlElement& element, const char* name);
// JUCE's decimal reading (sign, digits, point, exponent).
double getDecimal(const juce::XmlElement& element, const char* name, double absent);
// Every hexadecimal digit shifted in from the right, other characters skipped,
// the last eight digits kept: 32-bit ARGB.
juce::uint32 readColour(const juce::String& value);

// ---- Image text --------------------------------------------------------------

// JUCE's own text form of a byte block (juce::MemoryBlock::toBase64Encoding):
// the byte count, ".", then six bits per character from "+" to "z", lowest bit
// first. Text without "." gives an empty block. False, with an empty block,
// for a negative count or one larger than the characters can fill.
bool decodeImageText(const juce::String& text, juce::MemoryBlock& block);

// ---- Colours and combo items -------------------------------------------------

// The attribute a layout sets a colour id with: the id plus 100, in decimal.
juce::String colourAttributeName(int colourId);

// The items of a combo box with this control id, item id 1 first; none for other ids.
juce::StringArray getComboItems(int controlId);
} // namespace PlayerLayoutXml

// The colour ids a layout element may set, in the order they are applied.
// Filled once, when the plug-in file is loaded.
extern const juce::Array<int> layoutColourIds;
