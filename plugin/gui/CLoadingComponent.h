#pragma once
// The overlay that covers the editor while an instrument loads: a panel in
// the instrument's colour with the spinner, the words "Please wait..." and a
// progress bar. The editor keeps one for its whole life, shows it over itself
// while a load runs and hides it at the end.
//
// The bar polls `progress` itself; the editor writes it directly. A value
// outside 0..1 (such as the initial -1) shows the bar's indeterminate animation.
//
// Message thread only.

#include "CSpinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CLoadingComponent : public juce::Component
{
public:
    static constexpr juce::uint32 kDefaultColour = 0xffd3d3d3;
    static constexpr int kSpinnerSize = 50;

    CLoadingComponent();
    // Deletes every child.
    ~CLoadingComponent() override;

    // The background; the hint and the bar take colours that stand out on it.
    void setOverlayColour(juce::Colour colour);
    // Adds the overlay to the parent, on top of its other children, covering it.
    void showOver(juce::Component& parent);
    // Hides the overlay; it stays a child of its parent.
    void hide();

    void paint(juce::Graphics& g) override;
    void resized() override;

    double progress = -1.0;
    // Children, owned through the child list.
    juce::ProgressBar* progressBar = nullptr;
    juce::Label* hintLabel = nullptr;
    CSpinner* spinner = nullptr;
    juce::Colour overlayColour { kDefaultColour };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CLoadingComponent)
};
