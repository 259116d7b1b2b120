#pragma once
// The plug-in's editor: the window a host opens for one processor. It holds
// the player panel, which shows the loaded instrument's layout; a
// no-instruments overlay with a folder chooser while the processor found no
// instrument; the loading overlay over everything while an instrument loads,
// in that instrument's colour and with the loader's progress. Every 50 ms it
// feeds the processor's peak levels into the panel's meters. It is the one
// listener of every panel control: knobs, faders, combo boxes and buttons
// write the engine's settings and the group records, and every control is
// brought back in line with the engine after a load and whenever the engine
// or a host parameter reports a change, without feeding back.
//
// States: waiting (the loading overlay covers everything: built during a
// load, or a load still runs a second after it was requested), playing (the
// panel at the layout's size; the meter timer runs), no-instruments (the
// overlay over a hidden panel), blank (a grey 600 x 250 window until an
// instrument loads).
//
// The editor registers with its processor as the last step of its
// construction and unregisters first thing in its destruction (see
// CEditorLink): the processor reaches it only through that link.
//
// Files: CVespGUI.cpp (object, overlays, timers, meters), CVespGUIControls.cpp
// (listeners and refresh), CVespGUIMapping.cpp (target groups and the
// conversion between control positions and engine values), CVespGUIMenus.cpp
// (menus, file choosers, group selection, label clicks, the about box),
// CVespGUIMidi.cpp (note buttons, MIDI shown on the panel, the on-screen
// keyboard's notes).
//
// Message thread only, but for handleNoteOn and handleNoteOff (any thread)
// and postNoteButtonMessage. Other threads reach the editor only through the
// processor's editor link, which hands their calls to the message thread.

#include "CEditorDialogs.h"
#include "CEditorLink.h"
#include "CLoadingComponent.h"
#include "CPlayerGUI.h"
#include "PlayerControlIds.h"
#include "RFader.h"
#include "WebAddress.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

class CVesp;
class KelGroup;

class CVespGUI : public juce::AudioProcessorEditor,
                 public juce::MidiKeyboardState::Listener,
                 public juce::Slider::Listener,
                 public juce::Button::Listener,
                 public juce::ComboBox::Listener,
                 public juce::AsyncUpdater,
                 public RFaderDelegate,
                 public juce::MessageListener,
                 public juce::MultiTimer,
                 public CEditorLink::LoadingView
{
public:
    // The size before the first layout, filled with the background colour.
    static constexpr int kInitialWidth = 600;
    static constexpr int kInitialHeight = 250;
    static constexpr juce::uint32 kBackgroundColour = 0xffd3d3d3;

    // The meters take the processor's peaks this often, from the first loaded instrument on.
    static constexpr int kMeterTimer = 1;
    static constexpr int kMeterIntervalMs = 50;
    // The delayed show of the loading overlay: one shot.
    static constexpr int kLoadingOverlayTimer = 2;

    // The no-instruments overlay: the text over its top part, the button
    // centred in the whole overlay.
    static constexpr const char* kNoInstrumentsText = "Cannot find any instruments.";
    static constexpr const char* kChooseFolderText = "Choose folder...";
    static constexpr int kNoInstrumentsTextInset = 60; // the text leaves this much at the bottom
    static constexpr int kChooseFolderWidth = 150;
    static constexpr int kChooseFolderHeight = 30;

    // A toggle note button plays on MIDI channel 1 at this velocity.
    static constexpr int kNoteButtonVelocity = 100;

    explicit CVespGUI(CVesp& owner);
    ~CVespGUI() override;

    // The background: the panel and the overlays draw over it.
    void paint(juce::Graphics& g) override;

    // ---- Timers and meters ----------------------------------------------------------

    // Timer 1: the meters. Timer 2: the loading overlay shows if a load still runs.
    void timerCallback(int timerId) override;
    // Each meter takes its peak, by its control id (a PlayerMeterSource); then
    // every peak of the processor is cleared.
    void updateMeters();

    // ---- The processor's loads (CEditorLink::LoadingView) ----------------------------

    // The panel is rebuilt from the loaded instrument's layout, the editor
    // takes its size, and every control shows the engine's values.
    void instrumentLoaded() override;
    // 0 shows the overlay at once if a load runs; any other delay (re)starts
    // timer 2 with it.
    void showLoadingOverlay(int delayMs) override;
    void hideLoadingOverlay() override;
    // Posts the fraction to the overlay's bar; the posted update does nothing
    // once the editor is gone.
    void setLoadingProgress(float fraction) override;
    // The overlay in the instrument's colour (32-bit ARGB).
    void setLoadingColour(juce::uint32 argb) override;

    // ---- Control listeners and refresh (CVespGUIControls.cpp) --------------------------

    void sliderValueChanged(juce::Slider* slider) override;
    // A knob or fader taken in hand and let go: the host hears a gesture on
    // the parameter the control stands for, if any.
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void faderValueChanged(RFader& fader, bool discreteChange) override;
    void faderDragStarted(RFader& fader) override;
    void faderDragEnded(RFader& fader) override;
    void comboBoxChanged(juce::ComboBox* combo) override;
    void buttonClicked(juce::Button* button) override;
    // The refresh on request; skipped while a load runs (the end of the load refreshes).
    void handleAsyncUpdate() override;

    // Every control shows the engine's values: knobs and faders, combo boxes,
    // buttons, the instrument's labels, then the group labels.
    void refreshAllControls();
    void refreshKnobsAndFaders();
    void refreshCombos();
    void refreshButtons();
    void refreshInstrumentLabels();
    // May make the first group current when none is.
    void refreshGroupLabels();

    // ---- Target groups and value mapping (CVespGUIMapping.cpp) -------------------------

    // The groups a mask names, in the instrument's order: group i when bit i
    // of the decimal number is set; the current group when the mask is
    // empty or names none of the groups; none without a current group.
    std::vector<KelGroup*> getTargetGroups(const juce::String& mask) const;
    // The first of those, or null.
    KelGroup* getTargetGroup(const juce::String& mask) const;
    // Writes a control position 0..1 into the engine value of a
    // KelParameterCode (with the engine update that follows it), or sends
    // controller id - 200 for ids 200..327. Other ids do nothing.
    void applyControlValue(const std::vector<KelGroup*>& targets, int controlId, double position);
    // The position that shows the engine value (0 for ids without one).
    double getControlValue(KelGroup* target, int controlId) const;
    // The position a double-click returns to, or -1 for none.
    static double getDefaultControlValue(int controlId);

    // ---- Menus, choosers, group selection, about box (CVespGUIMenus.cpp) -------------

    // Menus and choosers answer later, on the message thread, through
    // `dialogs`; an answer that comes after a load uses the processor's lists
    // and the engine as they are then, never the control that asked.

    // The processor's instrument files, one folder flat or one sub-menu per
    // folder, the loaded one ticked; a choice loads that program.
    void showInstrumentMenu();
    // The instrument's groups, the current one ticked; a choice selects it.
    void showGroupMenu();
    // Exactly the group at the index active and current, in one step that no
    // MIDI event sees half done; nothing for an index that names no group,
    // or while an instrument loads.
    void selectGroup(int index);
    // "Locate instrument folder": the chosen folder becomes the instrument folder.
    void chooseInstrumentFolder();
    // "Load Instrument": the chosen file is loaded by its path.
    void showLoadInstrumentChooser();
    // "Open Instrument": as "Load Instrument", starting in the folder of the
    // file opened last this way (the setting "load instrument"), which it updates.
    void showOpenInstrumentChooser();
    void showAboutBox();
    // A press on the instrument or group label opens its menu; a double-click
    // on the instrument label opens "Open Instrument".
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    // The instrument file choosers' titles and pattern, the folder chooser's title.
    static constexpr const char* kOpenInstrumentTitle = "Open Instrument";
    static constexpr const char* kLoadInstrumentTitle = "Load Instrument";
    static constexpr const char* kInstrumentFilePattern = "*.zub";
    static constexpr const char* kLocateFolderTitle = "Locate instrument folder";
    // Where the instrument file choosers start without a stored folder: the
    // folder that holds the plug-in file.
    static juce::File getPluginFileFolder();

    // ---- MIDI on the panel (CVespGUIMidi.cpp) -----------------------------------------

    // A CNoteButtonMessage: note buttons and MIDI-following knobs show it.
    void handleMessage(const juce::Message& message) override;
    // Momentary note buttons play while held.
    void buttonStateChanged(juce::Button* button) override;
    // The notes played on the panel's keyboards reach the engine (message
    // thread only: the host's notes reach the engine from the audio thread).
    void handleNoteOn(juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void postNoteButtonMessage(const juce::MidiMessage& message);

    // Note buttons: the component name while the editor moves a button to
    // show MIDI, and the property set while a momentary button owes its note-off.
    static constexpr const char* kReflectingName = "reflecting";
    static constexpr const char* kWasDownProperty = "wasDown";

    // ---- Parts ----------------------------------------------------------------------------

    // The overlay shown while the processor found no instrument.
    class NoInstrumentsOverlay : public juce::Component
    {
    public:
        NoInstrumentsOverlay(int width, int height);

        juce::Label label;
        juce::TextButton chooseFolderButton;

        JUCE_DECLARE_NON_COPYABLE(NoInstrumentsOverlay)
    };

    CVesp* const processor;
    // Created by the constructor; children of the editor (the loading overlay
    // only once it was first shown). The no-instruments overlay exists only
    // when the processor had no instrument when the editor was built.
    std::unique_ptr<CPlayerGUI> playerPanel;
    std::unique_ptr<CLoadingComponent> loadingOverlay;
    std::unique_ptr<NoInstrumentsOverlay> noInstrumentsOverlay;

    // Starts the program that opens a web address; replaceable for tests.
    WebAddress::ProgramStarter webAddressStarter = WebAddress::startProgram;
    // The menus and file choosers; replaceable for tests. Deleted first with
    // the editor: an open menu or chooser closes unanswered.
    std::unique_ptr<CEditorDialogs> dialogs;

private:
    void showLoadingOverlayIfLoading();
    void openWebAddress(const juce::String& address);
    void playToggleNoteButton(const juce::Button& button);
    void playMomentaryNote(juce::Button& button, const juce::MidiMessage& message, bool owesNoteOff);
    // The chosen instrument file (not cancelled, not empty) is loaded by its path.
    void loadChosenInstrument(const std::optional<juce::String>& path);
    // A momentary note button is handing its note to the keyboard state: the
    // state's listener call is not queued again (the button queued it).
    bool passingButtonNote = false;
    void panic();
    CEditorLink::Parts getLinkParts();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CVespGUI)
};
