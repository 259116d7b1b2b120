// The on-screen keyboard: note names on the C keys, and the key range and MIDI
// channel limited to what JUCE accepts.

#include "CPlayerKeyboard.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Pure red is set as the label colour, so the labels can be told from the white keys by colour
// alone.
const juce::Colour kLabelColour(0xffff0000);

class PlayerKeyboardTest : public ::testing::Test
{
protected:
    // The range and size set here hold for every test below unless a test changes them.
    PlayerKeyboardTest()
    {
        // Two octaves of white keys, 16 pixels each (JUCE's default key width).
        keyboard.setAvailableRange(48, 71);
        // Notes 48 to 71 hold 14 white keys, so a width of 14 × 16 gives each of them its full 16
        // pixels.
        keyboard.setSize(14 * 16, 60);
        keyboard.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colours::white);
        keyboard.setColour(juce::MidiKeyboardComponent::textLabelColourId, kLabelColour);
    }

    // The number of label-coloured pixels (pure or blended with the white key) in the area.
    static int labelPixels(const juce::Image& image, juce::Rectangle<int> area)
    {
        // A pixel counts when its red passes its green by more than 60. White fails that test, and
        // so does any grey. Red text blended onto white keeps its full red and loses green, so it
        // passes.
        return guitest::countPixels(image.getClippedImage(area),
                                    [](juce::Colour c) { return c.getRed() > c.getGreen() + 60; });
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::MidiKeyboardState state;
    // The keyboard is declared after the initialiser and the state, so both exist before it is
    // built on the state.
    CPlayerKeyboard keyboard { state, juce::KeyboardComponentBase::horizontalKeyboard };
};

// Note 60 is named C3, so the C keys run from C-2 at note 0 to C8 at note 120. Note 127 is no C
// key and gets an empty text, and with labels off even the C keys get an empty text.
TEST_F(PlayerKeyboardTest, NamesOnlyTheCKeysAndOnlyWhileLabelsAreOn)
{
    const struct
    {
        bool showLabels;
        int note;
        const char* text;
    } rows[] = {
        { true, 60, "C3" },  { true, 36, "C1" }, { true, 0, "C-2" }, { true, 120, "C8" },
        { true, 61, "" },    { true, 62, "" },   { true, 127, "" },  { false, 60, "" },
        { false, 36, "" },
    };
    for (const auto& row : rows)
    {
        keyboard.setShowLabels(row.showLabels);
        EXPECT_EQ(keyboard.getWhiteNoteText(row.note), juce::String(row.text))
            << "note " << row.note << (row.showLabels ? " with labels" : " without labels");
    }
}

// A keyboard that never had setShowLabels called names its C keys from the start.
TEST_F(PlayerKeyboardTest, NewKeyboardShowsLabels)
{
    juce::MidiKeyboardState otherState;
    CPlayerKeyboard fresh(otherState, juce::KeyboardComponentBase::horizontalKeyboard);
    EXPECT_EQ(fresh.getWhiteNoteText(60), "C3");
}

TEST_F(PlayerKeyboardTest, LabelsAppearOnTheCKeysOnly)
{
    const auto c2 = keyboard.getRectangleForKey(48).toNearestInt();
    const auto c3 = keyboard.getRectangleForKey(60).toNearestInt();
    ASSERT_FALSE(c2.isEmpty());
    ASSERT_FALSE(c3.isEmpty());

    const auto labelled = guitest::snapshot(keyboard);
    guitest::saveSnapshot(labelled, "keyboard-labels");
    EXPECT_GT(labelPixels(labelled, c2), 0);
    EXPECT_GT(labelPixels(labelled, c3), 0);
    // The whole image holds exactly the label pixels of the two C keys, so no other key carries a
    // label.
    EXPECT_EQ(labelPixels(labelled, labelled.getBounds()), labelPixels(labelled, c2) + labelPixels(labelled, c3));

    keyboard.setShowLabels(false);
    const auto plain = guitest::snapshot(keyboard);
    guitest::saveSnapshot(plain, "keyboard-plain");
    EXPECT_EQ(labelPixels(plain, plain.getBounds()), 0);
}

// A channel below 1 is raised to 1 and one above 16 is lowered to 16.
TEST_F(PlayerKeyboardTest, ChannelIsLimitedTo1To16)
{
    const struct
    {
        int requested;
        int channel;
    } rows[] = { { 0, 1 }, { 20, 16 }, { -3, 1 }, { 1, 1 }, { 5, 5 }, { 16, 16 } };
    for (const auto& row : rows)
    {
        keyboard.setMidiChannel(row.requested);
        EXPECT_EQ(keyboard.getMidiChannel(), row.channel) << "requested " << row.requested;
    }
}

TEST_F(PlayerKeyboardTest, KeysPlayOnTheLimitedChannel)
{
    // The requested 20 is limited to 16, so the note is expected on channel 16.
    keyboard.setMidiChannel(20);
    // JUCE finds the key under the mouse only in a keyboard that is showing.
    guitest::HeadlessWindow window(keyboard.getWidth(), keyboard.getHeight());
    window.addAndMakeVisible(keyboard);
    const auto d3 = keyboard.getRectangleForKey(62);
    // The press lands five pixels above the bottom edge, on the part of the D key that lies below
    // the black keys beside it.
    const auto where = guitest::mouseAt(keyboard, d3.getCentreX(), d3.getBottom() - 5.0f);

    keyboard.mouseDown(where);
    EXPECT_TRUE(state.isNoteOn(16, 62));
    keyboard.mouseUp(where);
    EXPECT_FALSE(state.isNoteOn(16, 62));
}

// Each end is limited to 0..127 first, and then the two ends are swapped when the low one is
// higher, so 95..36 becomes 36..95.
TEST_F(PlayerKeyboardTest, RangeEndsAreLimitedTo0To127AndOrdered)
{
    const struct
    {
        int low;
        int high;
        int start;
        int end;
    } rows[] = {
        { 36, 95, 36, 95 },  { -5, 200, 0, 127 }, { 200, 300, 127, 127 },
        { -9, -1, 0, 0 },    { 60, 60, 60, 60 },  { 36, 0, 0, 36 }, // "36" in a layout: the high end missing
        { 95, 36, 36, 95 },
    };
    for (const auto& row : rows)
    {
        keyboard.setAvailableRange(row.low, row.high);
        EXPECT_EQ(keyboard.getRangeStart(), row.start) << row.low << ".." << row.high;
        EXPECT_EQ(keyboard.getRangeEnd(), row.end) << row.low << ".." << row.high;
    }
}
} // namespace
