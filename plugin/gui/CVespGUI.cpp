// The editor object: construction and destruction, the overlays, the two
// timers and the meters.

#include "CVespGUI.h"

#include "CVesp.h"
#include "model/KelInstrument.h"

CVespGUI::NoInstrumentsOverlay::NoInstrumentsOverlay(int width, int height)
    : label({}, kNoInstrumentsText), chooseFolderButton(kChooseFolderText)
{
    setBounds(0, 0, width, height);
    label.setJustificationType(juce::Justification::centred);
    label.setBounds(0, 0, width, height - kNoInstrumentsTextInset);
    addAndMakeVisible(label);
    addAndMakeVisible(chooseFolderButton);
    chooseFolderButton.setBounds(getLocalBounds().withSizeKeepingCentre(kChooseFolderWidth, kChooseFolderHeight));
}

CVespGUI::CVespGUI(CVesp& owner)
    : juce::AudioProcessorEditor(owner), processor(&owner), dialogs(std::make_unique<CNativeEditorDialogs>(*this))
{
    setSize(kInitialWidth, kInitialHeight);

    CPlayerGUI::Listeners listeners;
    listeners.keyboard = this;
    listeners.labels = this;
    listeners.knobs = this;
    listeners.combos = this;
    listeners.buttons = this;
    listeners.faders = this;
    playerPanel = std::make_unique<CPlayerGUI>(&processor->instrument, this, listeners);
    addAndMakeVisible(*playerPanel);

    if (processor->getInstrumentFiles().isEmpty())
    {
        noInstrumentsOverlay = std::make_unique<NoInstrumentsOverlay>(getWidth(), getHeight());
        // The chooser may outlive a click on a button that a later rebuild deletes;
        // the editor is looked up again when it is done.
        noInstrumentsOverlay->chooseFolderButton.onClick = [this] { chooseInstrumentFolder(); };
        addAndMakeVisible(*noInstrumentsOverlay);
        playerPanel->setVisible(false);
    }

    loadingOverlay = std::make_unique<CLoadingComponent>();
    // An editor that opens during a load shows the overlay at once.
    bool loadUnderWay = processor->isLoading.load();
    if (loadUnderWay)
        loadingOverlay->showOver(*this);
    else if (processor->getCurrentInstrumentPath().isNotEmpty())
        instrumentLoaded();

    if (!processor->lastLoadSucceeded.load())
    {
        // The instrument loaded last is asked for again. The processor cannot
        // reach this editor before it registers: the editor colours and
        // times its own overlay for a load it started itself.
        const juce::String path = processor->getCurrentInstrumentPath();
        const juce::String requestedBefore = processor->getRequestedInstrumentPath();
        processor->reloadLastLoadedInstrument();
        if (processor->getRequestedInstrumentPath() != requestedBefore)
        {
            std::string unusedMaker;
            setLoadingColour(juce::uint32(KelInstrument::readInstrumentInfo(toStdString(path), unusedMaker, true)));
            showLoadingOverlay(CEditorLink::kLoadingOverlayDelayMs);
            loadUnderWay = true;
        }
    }

    processor->registerEditor(getLinkParts());

    // A load that ended while the editor was being built found no editor to
    // tell: the editor catches up with it.
    if (loadUnderWay && !processor->isLoading.load())
    {
        hideLoadingOverlay();
        if (processor->lastLoadSucceeded.load() && processor->getCurrentInstrumentPath().isNotEmpty())
            instrumentLoaded();
    }
}

CVespGUI::~CVespGUI()
{
    processor->unregisterEditor();
    // A knob or fader deleted in the user's hand never reports its release.
    processor->releasePanelGestures();
    // An open menu or chooser closes without answering.
    dialogs.reset();
    stopTimer(kMeterTimer);
    stopTimer(kLoadingOverlayTimer);
    cancelPendingUpdate();
    // The loading overlay first, then the other children, the last one first.
    loadingOverlay.reset();
    noInstrumentsOverlay.reset();
    playerPanel.reset();
}

CEditorLink::Parts CVespGUI::getLinkParts()
{
    return { *this, playerPanel->keyboardState, *this, *this, *this };
}

void CVespGUI::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kBackgroundColour));
}

// ---- Loads ---------------------------------------------------------------------------------

void CVespGUI::instrumentLoaded()
{
    if (playerPanel == nullptr)
        return;
    {
        // The host's notes reach the keyboards from the audio thread: none
        // while they are deleted and built again.
        const CEditorLink::ScopedMirrorPause noMirroring(processor->editorLink);
        processor->releasePanelGestures();
        playerPanel->loadLayout();
    }
    setBounds(0, 0, playerPanel->getWidth(), playerPanel->getHeight());
    refreshAllControls();
    setResizable(false, false);
    startTimer(kMeterTimer, kMeterIntervalMs);
    playerPanel->setVisible(true);
    if (noInstrumentsOverlay != nullptr)
        noInstrumentsOverlay->setVisible(false);
}

void CVespGUI::showLoadingOverlay(int delayMs)
{
    if (delayMs == 0)
    {
        showLoadingOverlayIfLoading();
        return;
    }
    stopTimer(kLoadingOverlayTimer);
    startTimer(kLoadingOverlayTimer, delayMs);
}

void CVespGUI::showLoadingOverlayIfLoading()
{
    if (processor->isLoading.load())
        loadingOverlay->showOver(*this);
}

void CVespGUI::hideLoadingOverlay()
{
    loadingOverlay->hide();
    stopTimer(kLoadingOverlayTimer);
}

void CVespGUI::setLoadingProgress(float fraction)
{
    juce::Component::SafePointer<CVespGUI> editor(this);
    juce::MessageManager::callAsync([editor, fraction]
    {
        if (editor != nullptr)
            editor->loadingOverlay->progress = double(fraction);
    });
}

void CVespGUI::setLoadingColour(juce::uint32 argb)
{
    loadingOverlay->setOverlayColour(juce::Colour(argb));
}

// ---- Timers and meters ---------------------------------------------------------------------

void CVespGUI::timerCallback(int timerId)
{
    if (timerId == kMeterTimer)
    {
        updateMeters();
    }
    else if (timerId == kLoadingOverlayTimer)
    {
        showLoadingOverlayIfLoading();
        stopTimer(kLoadingOverlayTimer);
    }
}

void CVespGUI::updateMeters()
{
    if (playerPanel != nullptr)
    {
        // Ids outside 1..34 read a peak of 0: silence, which never raises a meter.
        for (auto* meter : playerPanel->meters)
            meter->setLevel(processor->getMeterLevel(PlayerControls::getControlId(*meter) - 1));
    }
    processor->clearMeters();
}
