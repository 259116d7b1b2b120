#include "CSpinner.h"

#include <memory>

namespace
{
constexpr float kAngleStep = 0.0833f; // a twelfth of a turn, a little short
constexpr float kTwoPi = 6.2831855f;
// The petal's size as fractions of the spinner's width and height, its corner
// size as a fraction of the height.
constexpr float kWidthDivisor = 11.0f;
constexpr float kLengthDivisor = 3.8f;
constexpr float kCornerDivisor = 40.0f;
// The centre of rotation lies this fraction of a petal length above the petal.
constexpr float kPivotDivisor = 1.1f;
} // namespace

// ---- ProgressPetal ---------------------------------------------------------

CSpinner::ProgressPetal::ProgressPetal(const juce::AffineTransform& petalTransform, const juce::Path& petalPath)
    : transform(petalTransform), path(petalPath)
{
}

CSpinner::ProgressPetal::~ProgressPetal()
{
    // While the petal is showing, the animator keeps a snapshot of it in the
    // spinner and fades that out; otherwise it only hides the petal.
    juce::Desktop::getInstance().getAnimator().fadeOut(this, kFadeOutMs);
}

void CSpinner::ProgressPetal::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(kHighlightColour));
    g.fillPath(path, transform);
}

// ---- CSpinner --------------------------------------------------------------

CSpinner::CSpinner()
{
    float angle = 0.0f;
    do
    {
        angles.add(angle);
        angle += kAngleStep;
    } while (!(angle > 1.0f));

    setBufferedToImage(true);
}

CSpinner::~CSpinner()
{
    // The fading snapshots still attached go with the spinner.
    deleteAllChildren();
    stopTimer();
}

void CSpinner::visibilityChanged()
{
    if (isVisible())
        startTimer(kTickIntervalMs);
    else
        stopTimer();
}

juce::AffineTransform CSpinner::getPetalTransform(int index) const
{
    return juce::AffineTransform::rotation(angles[index] * kTwoPi, petalWidth * 0.5f + petalX,
                                           petalY - petalLength / kPivotDivisor);
}

void CSpinner::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());

    petalWidth = width / kWidthDivisor;
    petalLength = height / kLengthDivisor;
    petalX = width * 0.5f - petalWidth * 0.5f;
    petalY = height - petalLength;

    const float corner = height / kCornerDivisor;
    petalPath.clear();
    petalPath.addRoundedRectangle(petalX, petalY, petalWidth, petalLength, corner, corner, true, true, true, true);

    g.setColour(juce::Colour(kPetalColour));
    for (int i = 0; i < angles.size() - 1; ++i)
        g.fillPath(petalPath, getPetalTransform(i));
}

void CSpinner::timerCallback()
{
    // Runs 1, 2, ... 12, 1, 2, ...: the last angle stands in for petal 0.
    if (currentPetal < angles.size() - 1)
        ++currentPetal;
    else
        currentPetal = 1;
    addPetal();
}

void CSpinner::addPetal()
{
    auto petal = std::make_unique<ProgressPetal>(getPetalTransform(currentPetal), petalPath);
    addAndMakeVisible(*petal);
    petal->setBounds(getLocalBounds());
    // Deleted at once: its destructor starts the fade of its snapshot.
    petal.reset();
}
