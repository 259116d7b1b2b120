#include "CLoadingComponent.h"

namespace
{
const char* const kHintName = "Hint";
const char* const kHintText = "Please wait...";

// How much the hint and the bar stand out from the background.
constexpr float kHintContrast = 0.7f;
constexpr float kBarContrast = 0.5f;

// Layout, in pixels: the spinner's top lies (height - 125) / 2 down, the hint
// and the bar follow below it, 10 pixels apart; the bar keeps 50 pixels from
// either side.
constexpr int kSpinnerTopOffset = 125;
constexpr int kGap = 10;
constexpr int kHintHeight = 50;
constexpr int kBarInset = 50;
constexpr int kBarHeight = 25;
} // namespace

CLoadingComponent::CLoadingComponent()
{
    progressBar = new juce::ProgressBar(progress);
    addAndMakeVisible(progressBar);

    hintLabel = new juce::Label(kHintName, kHintText);
    hintLabel->setJustificationType(juce::Justification::centred);
    addAndMakeVisible(hintLabel);

    spinner = new CSpinner();
    addAndMakeVisible(spinner);
}

CLoadingComponent::~CLoadingComponent()
{
    deleteAllChildren();
}

void CLoadingComponent::setOverlayColour(juce::Colour colour)
{
    overlayColour = colour;
    hintLabel->setColour(juce::Label::textColourId, colour.contrasting(kHintContrast));
    progressBar->setColour(juce::ProgressBar::foregroundColourId, colour.contrasting(kBarContrast));
    progressBar->setColour(juce::ProgressBar::backgroundColourId, colour);
    repaint();
}

void CLoadingComponent::showOver(juce::Component& parent)
{
    parent.addAndMakeVisible(this);
    // Already a child, it may lie under children added since it was first shown.
    toFront(false);
    setBounds(0, 0, parent.getWidth(), parent.getHeight());
}

void CLoadingComponent::hide()
{
    setVisible(false);
}

void CLoadingComponent::paint(juce::Graphics& g)
{
    g.fillAll(overlayColour);
}

void CLoadingComponent::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    spinner->setBounds((width - kSpinnerSize) / 2, (height - kSpinnerTopOffset) / 2, kSpinnerSize, kSpinnerSize);
    hintLabel->setBounds(0, spinner->getBottom() + kGap, width, kHintHeight);
    progressBar->setBounds(kBarInset, hintLabel->getBottom() + kGap, width - 2 * kBarInset, kBarHeight);
}
