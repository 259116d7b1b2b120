#pragma once
// The plug-in's shared appearance. The processor makes one the desktop's
// default look-and-feel, so the editor, the player panel, its popup menus and
// the loading overlay all draw with it. On top of JUCE's V3 look it sets four
// colours of its own, a plain 15-point popup-menu font, a plain grey menu bar
// and its own drawing of combo boxes (no arrows while disabled, a glass button
// only where the box's button colour is not transparent).
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class CLookAndFeel : public juce::LookAndFeel_V3
{
public:
    static constexpr float kPopupMenuFontHeight = 15.0f;
    static constexpr juce::uint32 kMenuBarColour = 0xffd3d3d3;

    CLookAndFeel();
    ~CLookAndFeel() override;

    // ---- juce::PopupMenu::LookAndFeelMethods ------------------------------
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& menuBar) override;

    // ---- juce::ComboBox::LookAndFeelMethods -------------------------------
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;

    // The colour of a combo box's button: saturation x1.3 while the box (or a
    // child of it) has the keyboard focus, x0.9 otherwise; contrasted by 0.2
    // while the button is held down.
    juce::Colour makeButtonBaseColour(juce::Colour colour, bool hasFocus, bool isButtonDown) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CLookAndFeel)
};
