#pragma once
// One instance of the sound engine: the loaded instrument's settings, groups
// and zones, the voice pool, the MIDI queue and its dispatch, the pitch-bend,
// volume and pan state, the LFO, the output filter and the reverb.
//
// Threads: the audio thread renders and dispatches MIDI; the message thread
// constructs, destroys, edits and queues MIDI; the loading thread loads (with
// audio suspended and `loading` set); the engine thread refills streaming
// voices through threadCallback; a host sets parameters on a thread of its
// own. Locks: midiLock guards midiQueue only; activeGroupLock (re-entrant)
// guards activeGroups; the registry lock (ZubThreadClientRegistry) keeps the
// engine thread out while loading.
//
// Time: note ages (the stealing order), note-on times and the hold of a
// release trigger are read from the note clock, the audio this instrument has
// rendered in whole milliseconds, so an offline bounce plays as the song does
// whatever the machine's speed. Only MIDI queued for "now" (offset -1) from
// another thread is placed by the wall clock (platformTimeMs).
//
// Settings across threads: the record fields that a host or the panel sets
// while audio runs are written with platformStoreField and read on the audio
// thread with platformLoadField (platform/PlatformAtomic.h), so no value is
// ever read torn; a state saved meanwhile holds the new values. What
// updateParameters derives from the record and the sample rate (volume
// target, pan gains, the LFO's step and table, the output filter's
// coefficients) belongs to one thread at a time, the one that renders, and a
// new sample rate reaches them the same way:
//   - called on that thread (inside a block, as MIDI controllers do, or
//     between its blocks) updateParameters derives them at once;
//   - called on any other thread it only marks them changed
//     (parametersPending), and the next block derives them from the record
//     before its first sample: the audio thread never meets them part-way
//     through a computation, and a change made while no block renders (a
//     suspended load, no audio running) takes effect at the next block all
//     the same;
//   - each block takes the values over for its thread; until the first block
//     the constructing thread has them, and a job that works on the
//     instrument while the host renders nothing (processing suspended) takes
//     them over with takeOverParameters.
// parameterState (idle, rendering, applying) is claimed without waiting by a
// block and by an update on the owning thread; a block that finds it taken
// (the previous owner still finishing an update just as another thread starts
// rendering) is silent and moves nothing on, as while loading.
//
// Files: KelInstrument.cpp (construction, settings, voice pool, groups),
// KelInstrumentMidi.cpp (queue, dispatch, controllers, triggers, active groups),
// KelInstrumentNotes.cpp (note handling, voice allocation), KelInstrumentRender.cpp
// (block rendering), all in model/; io/KelInstrumentFile.cpp (instrument files);
// voice/EngineThread.cpp (engine thread, refills).

#include "dsp/KelBiquadFilter.h"
#include "dsp/KelLFO.h"
#include "dsp/KelReverb.h"
#include "model/KelInstrumentParams.h"
#include "model/KelMidiEvent.h"
#include "platform/PlatformAtomic.h"
#include "platform/PlatformMutex.h"
#include "voice/ZubThreadClient.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

class KelGroup;
class KelVoice;
class ZubDelegate;

// The engine's version number: the product version's digits (2.8.4 gives 284).
int32_t getEngineVersion();

class KelInstrument : public ZubThreadClient
{
public:
    // Bounds applied to the active polyphony and stream length when voices and
    // zones are built (the record keeps whatever it stores).
    static constexpr int32_t kMinPolyphony = 1;
    static constexpr int32_t kMaxPolyphony = 256;
    static constexpr int32_t kMinStreamFrames = 3;
    static constexpr int32_t kMaxStreamFrames = 1048576;
    // The streaming voices' half buffers together never take more than this,
    // whatever polyphony and stream length a record asks for: the stream
    // length shrinks to fit (256 voices of float halves still get 65,536 frames).
    static constexpr int64_t kMaxVoiceBufferBytes = int64_t(256) << 20;

    static constexpr int32_t kDefaultStreamFrames = 44100;
    static constexpr int32_t kDefaultPolyphony = 32;
    static constexpr float kDefaultSampleRate = 44100.0f;
    static constexpr int32_t kDefaultBendRange = 2;
    static constexpr int32_t kDefaultLastNote = 60;
    static constexpr int kNumKeys = 128;
    static constexpr int kNumControllers = 128;
    // Queue storage reserved up front, so that ordinary traffic never grows it on the audio thread.
    static constexpr size_t kMidiQueueReserve = 1024;
    // Rendering goes a segment at a time (the samples between two MIDI
    // dispatches), in pieces of at most this many samples.
    static constexpr int32_t kSegmentSamples = 256;

    KelInstrument();
    // Not virtual: never destroyed through ZubThreadClient.
    ~KelInstrument();
    KelInstrument(const KelInstrument&) = delete;
    KelInstrument& operator=(const KelInstrument&) = delete;

    // ---- Content and settings (KelInstrument.cpp) -------------------------

    // Part of the record, the strings and the layout back to their defaults.
    void setDefaults();
    // Removes all groups and zones, the image and the extra text.
    void clear();
    // clear, then one active, current "Default Group", defaults and derived parameters.
    void reset();
    // Copies the four requested values over their active ones (the loader's step).
    void applyRequestedSettings();
    // Rebuilds the voice pool from the active settings.
    void createVoices();
    // Stops and destroys every voice.
    void deleteVoices();
    void setDelegate(ZubDelegate* newDelegate) { delegate = newDelegate; }
    // Sets `loading` under the registry lock: once it returns, the engine
    // thread is not refilling this instrument's voices.
    void setLoading(bool isLoading);

    // Recomputes volume target, pan gains, LFO and output filter from the
    // record, then tells the delegate. Any thread: at once on the thread that
    // renders, else at the start of the next block (see the top of this file).
    void updateParameters();
    // Makes the calling thread the one whose updateParameters take effect at
    // once, until the next block takes them back: for a job that works on the
    // instrument while the host renders no block. Waits only for another
    // thread's update to finish; false (nothing changes) while a block renders.
    bool takeOverParameters();
    // The host's rate. The zones follow at once (unless loading); the LFO's
    // step and the output filter's coefficients as after updateParameters
    // (at once on the thread that renders, else at the next block), without
    // a notice to the delegate.
    void setSampleRate(float rate);

    // The note clock: whole milliseconds of audio rendered before the current
    // block (every note of a block has the block's time), counted on at a new
    // sample rate from the time reached at the old one.
    double getNoteTime() const { return noteTime; }
    // Sets the note clock to `milliseconds`; rendering counts on from there.
    // Only while no block renders (tests set it by hand).
    void setNoteClock(double milliseconds);

    // The active stream length and polyphony, within the bounds above (the
    // stream length also within the voice-buffer budget).
    int32_t getStreamFrames() const;
    int32_t getPolyphony() const;
    int32_t getNumVoices() const { return int32_t(voices.size()); }
    KelVoice* getVoice(int32_t slot) const;

    float getSampleRate() const { return platformLoadField(sampleRate); }
    int32_t getLastNote() const { return lastNote; }
    float getPitchFactor() const { return pitchFactor; }
    bool isPitchMoving() const { return pitchMoving; }
    float getPitchBend() const { return pitchBend; }
    // The last value controller n (0..127) took on any channel (0 before
    // any); any thread: the audio thread stores each value whole.
    uint8_t getControllerValue(int controller) const
    {
        return __atomic_load_n(&controllerValues[controller & 0x7F], __ATOMIC_RELAXED);
    }
    float getLFOModulation() const;
    // Stores the position (-1..1) and sets the pitch target from the bend range.
    void setPitchBend(float position);

    // Adds a group with the defaults and the name; it becomes the current group.
    KelGroup* addGroup(const std::string& groupName);
    // No current group, no active groups (without notice), every group destroyed.
    void deleteGroups();

    // ---- MIDI (KelInstrumentMidi.cpp) --------------------------------------

    // Any thread. status = nibble | channel. An offset of -1 means "now": the
    // time since the current block began, in samples. Events whose data bytes
    // lie above 127 are dropped.
    void queueMidiEvent(uint8_t statusNibble, uint8_t channel, uint8_t data1, uint8_t data2,
                        int32_t sampleOffset);
    // A 3-byte message: status byte, then the two data bytes.
    void queueMidiMessage(const uint8_t* message, int32_t sampleOffset);
    // A message of `size` bytes as a host delivers it: one to three bytes
    // (missing data bytes count as 0) are queued; an empty or longer one
    // (system exclusive) is not, and gives false.
    bool queueMidiBytes(const uint8_t* bytes, int32_t size, int32_t sampleOffset);
    // Queues value 0 for every controller except 6, 7, 8, 10, 11, 40, 43, 72..76, 89, 91, 121 (113 events).
    void resetAllControllers();
    // Audio thread, once per sample of a block: at sample 0 takes the queue
    // over; dispatches the events due; with flush, every event still waiting.
    void processMidi(int32_t sampleIndex, bool flush);
    // Applies every group's trigger to one event (file order).
    void updateGroupTriggers(const KelMidiEvent& event);
    // Re-evaluates a "Controller" or "Program" group against the stored values.
    void evaluateGroupTrigger(KelGroup* group);
    // Events queued and not yet taken over by a block.
    size_t getQueuedEventCount();

    void activateGroup(KelGroup* group);
    void deactivateGroup(KelGroup* group);
    // Every listed group inactive, the list empty, without notice.
    void clearActiveGroups();
    bool isGroupActive(KelGroup* group);
    // A copy of the active list, in activation order.
    std::vector<KelGroup*> getActiveGroups();
    int32_t getNumGroups() const { return int32_t(groups.size()); }
    KelGroup* getGroup(int32_t index) const;
    KelGroup* getCurrentGroup() const { return currentGroup; }
    int32_t getCurrentGroupIndex() const;
    void setCurrentGroupIndex(int32_t index);
    // The group at `index` becomes the only active group and the current
    // group in one step under activeGroupLock, so that no MIDI event finds the
    // list half changed; one notice follows. False, with nothing changed,
    // when `index` names no group.
    bool selectGroup(int32_t index);

    // ---- Voices ------------------------------------------------------------

    // Unless loading: noteOff (or fastRelease) of every active voice, only of
    // those marked sustained when onlySustained is set.
    void releaseVoices(bool onlySustained, bool fast);
    // KelVoice::stop of every active voice.
    void stopAllVoices();
    // Drops every note queued behind a steal, so that stopping voices starts nothing.
    void cancelQueuedNotes();

    // Note handling and voice allocation (KelInstrumentNotes.cpp).
    void noteOn(KelGroup* group, const KelMidiEvent& event);
    void releaseExclusive(int32_t exclusiveId);
    KelVoice* allocateVoice();
    KelVoice* findVoiceForNoteOff(uint8_t key, uint8_t channel);

    // Block rendering (KelInstrumentRender.cpp): fills numChannels buffers of numSamples floats.
    void render(float* const* channels, int32_t numChannels, int32_t numSamples);
    // Called by KelVoice::start: the voice in this slot of the pool sounds, so
    // rendering visits it (until it is found idle).
    void markVoiceSounding(int32_t slot);

    // Instrument files (io/KelInstrumentFile.cpp).
    bool loadInstrument(const std::string& path);
    // Reads only the header: the maker (wantMaker) or the name into `text`;
    // returns the colour, 0 when the file cannot be read.
    static int32_t readInstrumentInfo(const std::string& path, std::string& text, bool wantMaker);

    // ---- Engine thread (voice/EngineThread.cpp) ----------------------------

    // Refills the pending halves of the active streaming voices, unless loading.
    void threadCallback() override;
    // Any thread, never waits: true while an active streaming voice has a refill
    // request the engine thread has not served yet (never while loading, when
    // the engine thread serves none).
    bool hasPendingRefills() const;
    // Never on a real-time audio thread: waits until hasPendingRefills is
    // false, which an offline renderer does after each block, since its next
    // block could otherwise reach a half buffer before the disk read for it.
    // False when `limitMs` of real time passed first (a stuck disk).
    bool waitForRefills(double limitMs) const;

    // ---- Settings and content ---------------------------------------------

    KelInstrumentParams params;
    std::string name;
    std::string maker;
    std::vector<uint8_t> imageData;   // the panel's background image file
    std::string extraText;
    std::string layoutXml;
    std::vector<KelGroup*> groups;    // owned, file order
    std::vector<KelGroup*> activeGroups; // not owned, activation order; under activeGroupLock
    KelGroup* currentGroup = nullptr; // not owned
    std::vector<KelVoice*> voices;    // owned, slot order; all KelVoice or all KelDSVoice
    bool voicesStream = false;        // the pool holds KelDSVoice objects
    // The open instrument file embedded samples read from; closed once its zones are gone.
    FILE* containerFile = nullptr;

    // ---- MIDI state ----------------------------------------------------------

    std::vector<KelMidiEvent> midiQueue;     // under midiLock
    std::vector<KelMidiEvent> dispatchQueue; // audio thread
    size_t nextEvent = 0;
    PlatformMutex midiLock;
    PlatformRecursiveLock activeGroupLock;
    double blockStartTime = 0.0;             // ms; under midiLock
    uint8_t noteVelocities[kNumKeys];
    double noteOnTimes[kNumKeys];
    uint8_t controllerValues[kNumControllers];
    uint8_t program = 0;
    bool sustainPedal = false;
    int32_t lastNote = kDefaultLastNote;

    // ---- Rendering state ---------------------------------------------------

    float pitchFactor = 1.0f;
    float pitchTarget = 1.0f;
    bool pitchMoving = false;
    float pitchBend = 0.0f;
    int32_t bendRange = kDefaultBendRange;
    float volume = 1.0f;
    float volumeTarget = 1.0f;
    float panGainLeft = 1.0f;
    float panGainRight = 1.0f;
    KelLFO lfo;
    float lfoValue = 0.0f;
    KelBiquadFilter filterLeft;
    KelBiquadFilter filterRight;
    KelReverb reverb;
    float sampleRate = kDefaultSampleRate;

    // ---- Control -----------------------------------------------------------

    std::atomic<bool> loading { false };
    ZubDelegate* delegate = nullptr;

    // The note clock starts here rather than at 0: a key never pressed
    // (note-on time 0) then counts as held for days, as with the system clock,
    // so a stray note-off early in a session gives a fully decayed release.
    static constexpr double kNoteClockStartMs = 1.0e9;

private:
    // parameterState values.
    static constexpr uint32_t kParametersIdle = 0;
    static constexpr uint32_t kParametersRendering = 1;
    static constexpr uint32_t kParametersApplying = 2;

    // Volume target, pan gains, LFO and output filter from the record and the
    // sample rate, on the thread that holds the derived values.
    void deriveParameters();
    // deriveParameters at once on the thread that holds the derived values,
    // else marks them for the next block.
    void refreshDerivedValues();
    // The caller owns the derived values and no block renders: true with
    // parameterState set to applying, which the caller sets back to idle.
    bool claimParameters(std::thread::id caller);
    // At the start of a block: the note clock for it.
    void startNoteClockBlock();

    void dispatchEvent(const KelMidiEvent& event);
    void handleController(uint8_t controller, uint8_t value);
    // The "Controller" / "Program" condition of a group; false for other kinds.
    bool triggerConditionHolds(const KelGroup* group) const;
    // The per-group part of a note event's dispatch: a note-on starts the
    // group's zones (unless it is a release-trigger group) and records the
    // key's velocity and time; a note-off starts a release-trigger group's zones.
    void handleGroupNote(KelGroup* group, const KelMidiEvent& event);
    // Releases every voice of the key on the channel (1..16), or marks it sustained while the pedal is down.
    void releaseKey(uint8_t key, uint8_t channel);
    // Pan gains from KelInstrumentParams::pan; a pan that is not a number changes neither.
    void updatePanGains();
    // The engine thread serves this instrument's voices: a streaming pool, not loading.
    bool servesRefills() const;

    // Block rendering: the first sample after `after` at which MIDI is due
    // (numSamples when none is); one segment of `length` samples from
    // `firstSample` on; the output filter, reverb and clip of those samples.
    int32_t nextMidiSample(int32_t after, int32_t numSamples) const;
    void renderSegment(float* const* channels, int32_t numPairs, int32_t firstSample, int32_t length);
    void finishSegment(float* const* channels, int32_t numPairs, int32_t firstSample, int32_t length,
                       bool filtered);
    // No voice is sounding as far as rendering knows (a new pool).
    void forgetSoundingVoices();

    // Derived parameters across threads (see the top of this file).
    std::atomic<uint32_t> parameterState { kParametersIdle };
    std::atomic<std::thread::id> parameterOwner { std::this_thread::get_id() };
    std::atomic<std::thread::id> blockThread {}; // the thread inside a block; none between blocks
    std::atomic<bool> parametersPending { false };

    // What a segment computes once for all its voices (audio thread): the
    // state of each of its samples, and a sink for voices when the block has
    // no output pair.
    struct SegmentValues
    {
        float pitchFactor[kSegmentSamples];
        bool pitchMoving[kSegmentSamples];
        float lfoValue[kSegmentSamples];
        float lfoPitchRatio[kSegmentSamples];
        float volumePairs[2 * kSegmentSamples];
        float panPairs[2 * kSegmentSamples];
        float discard[kSegmentSamples];
    };
    SegmentValues segmentValues {};

    // One bit per pool slot, set when the voice there starts and cleared when
    // rendering finds it idle: an idle pool costs rendering nothing.
    static constexpr int32_t kVoiceMaskWords = (kMaxPolyphony + 63) / 64;
    std::atomic<uint64_t> soundingVoices[kVoiceMaskWords] {};

    // Note clock (audio thread): milliseconds at which the count began, the
    // samples rendered since, the rate they count at (0 before the first
    // block), and the current block's time.
    double noteClockOriginMs = kNoteClockStartMs;
    int64_t noteClockSamples = 0;
    float noteClockRate = 0.0f;
    double noteTime = kNoteClockStartMs;
};
