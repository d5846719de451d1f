// A small sine instrument on the VST instrument base, built as a plug-in library of its
// own. It exercises the adapter the way the product does (automatable parameters made in
// the constructor, MIDI at frame offsets, a state chunk, rendering under the plug-in mutex)
// and reports what reached it through the vendor-specific opcode (TestSynthProbe.h).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "framework/Locks.h"
#include "framework/Parameter.h"
#include "framework/PluginBase.h"
#include "testsynth/TestSynthEditor.h"
#include "testsynth/TestSynthProbe.h"
#include "vst/VstEntry.h"
#include "vst/VstInstrumentBase.h"
#include "vst/editor/VstGUILoader.h"

namespace
{

// The size of the voice pool. A note-on that finds all 16 voices sounding is dropped, because
// Apply never takes over a voice that is already sounding.
constexpr int kNumVoices = 16;
// The capacity of the pending-event queue. Once 512 events wait, Queue drops new ones, and events
// carried over from a block of no frames count against the same limit.
constexpr int kMaxPending = 512;
// The four bytes that begin every chunk SavePluginState writes. RestorePluginState refuses any
// block that starts with other bytes.
constexpr char kStateMagic[4] = {'T', 'S', 'y', '1'};
// The build without a state chunk (as many plug-ins are): it says so in its flags and answers a
// request for a chunk with nothing.
#ifdef TORVANE_TEST_SYNTH_NO_CHUNKS
constexpr bool kKeepsChunks = false;
#else
constexpr bool kKeepsChunks = true;
#endif

// One row of kParams: the names Create and SetInstanceName get, the range and type, and the
// starting value. RestorePluginState also uses min and max to refuse restored values outside the
// range.
struct ParamDef
{
    char const* instance;
    char const* name;
    float min;
    float max;
    float start;
    Parameter::Type type;
};

// Host index order.
constexpr ParamDef kParams[] = {
    {"", "Gain", 0.0f, 1.0f, 0.8f, Parameter::Continuous},
    {"", "Tune", -12.0f, 12.0f, 0.0f, Parameter::Continuous},
    {"Osc", "Level", 0.0f, 1.0f, 1.0f, Parameter::Continuous},
    {"Osc", "Mode", 0.0f, 3.0f, 0.0f, Parameter::Discrete},
    {"", "A parameter whose name is longer than any host shows", 0.0f, 1.0f, 0.25f, Parameter::Continuous},
    {"", "Pan", -1.0f, 1.0f, 0.0f, Parameter::Continuous},
};
// The count of parameters, six here. It sizes params and fixes the chunk length at 8 + 4 * 6 = 32
// bytes.
constexpr int kNumParams = static_cast<int>(sizeof kParams / sizeof kParams[0]);

// Note and sustain events are only queued when they arrive. Render applies them at their frame
// offsets under the plug-in mutex, and GetTestParameter gives out the parameters through
// TestSynthParameters.
class TestSynth : public VstInstrumentBase, public TestSynthParameters
{
public:
    explicit TestSynth(audioMasterCallback audioMaster)
        : VstInstrumentBase(audioMaster, kNumParams, 0, 1, FourCharCode("TsT1"), "TestSynth", "Torvane Tests",
                            "TestSynth", nullptr)
    {
        // When the host answers canDo for this string, construction throws, so a host's handling
        // of a plug-in that fails to construct can be tested.
        char failOnRequest[] = "testSynthFailConstruction";
        if (canHostDo(failOnRequest)) throw std::runtime_error("construction refused on request");
        // Each parameter is created, named and given its starting value before
        // AddAutomatableParameter registers it.
        for (int i = 0; i < kNumParams; ++i)
        {
            params[i].Create(kParams[i].name, this, Parameter::Global, kParams[i].min, kParams[i].max,
                             kParams[i].type);
            params[i].SetInstanceName(kParams[i].instance);
            params[i] = kParams[i].start;
            AddAutomatableParameter(&params[i]);
        }
        SetNumParameters(kNumParams);
        // This is exactly the chunk's size: 4 magic bytes, a 4-byte count and 4 bytes per
        // parameter. Because of this reserve, the inserts in SavePluginState never reallocate.
        state.reserve(8 + 4 * kNumParams);
        // Declares in the plug-in's flags whether state comes as a chunk. The build without chunks
        // clears it, and SavePluginState then returns nothing.
        programsAreChunks(kKeepsChunks);
    }

    // An open editor goes before the parameters it is bound to.
    ~TestSynth() override { closeEditor(); }

    Parameter* GetTestParameter(int index) override
    {
        // Null for any index outside 0 to kNumParams - 1.
        return index >= 0 && index < kNumParams ? &params[index] : nullptr;
    }

    // Records every event in the probe before the base dispatches it to the handlers below.
    void HandleMidiEvent(int channel, int status, int data1, int data2, long offset) override
    {
        ++probe.midiEvents;
        probe.lastChannel = channel;
        probe.lastStatus = status;
        probe.lastData1 = data1;
        probe.lastData2 = data2;
        probe.lastOffset = offset;
        VstInstrumentBase::HandleMidiEvent(channel, status, data1, data2, offset);
    }

    // Only counted and queued here. The note sounds from its offset within the next rendered
    // block.
    void NoteOnMidiEvent(int, int note, int velocity, long offset) override
    {
        ++probe.noteOns;
        Queue(Pending{Pending::On, note, velocity, offset});
    }

    void NoteOffMidiEvent(int, int note, long offset) override
    {
        ++probe.noteOffs;
        Queue(Pending{Pending::Off, note, 0, offset});
    }

    void AllNotesOffMidiEvent(int) override
    {
        ++probe.allNotesOff;
        Queue(Pending{Pending::AllOff, 0, 0, 0});
    }

    void SustainOnMidiEvent(int, long offset) override
    {
        ++probe.sustainOn;
        Queue(Pending{Pending::SustainOn, 0, 0, offset});
    }

    void SustainOffMidiEvent(int, long offset) override
    {
        ++probe.sustainOff;
        Queue(Pending{Pending::SustainOff, 0, 0, offset});
    }

    // Pitch bend is not queued. It changes the tune of the whole next block from its first frame.
    void PitchBendMidiEvent(int, float bend, long) override { probe.pitchBend = bend; }
    void UnhandledMidiEvent(int, int, int, int, long) override { ++probe.unhandled; }

    void NextBuffer() override { ++probe.nextBuffers; }
    void PostRender() override { ++probe.postRenders; }
    void OnTransportPlay() override { ++probe.transportPlays; }
    void OnTransportStop() override { ++probe.transportStops; }

    // Holds the plug-in mutex that SavePluginState and RestorePluginState also take, so a restore
    // never lands partway through a block.
    void Render(float* outL, float* outR, long frames, int) override
    {
        AudioAPI::Lock hold(GetMutex());
        ++probe.renders;
        probe.largestRender = std::max(probe.largestRender, frames);
        probe.renderedFrames += frames;
        // Throws only once per request, after this block has been counted, because the flag is
        // cleared first.
        if (throwInRender)
        {
            throwInRender = false;
            throw std::runtime_error("render failure on request");
        }

        float const rate = GetSampleRate();
        // Gain times Osc Level times 0.2. At the starting values this is 0.8 * 1 * 0.2 = 0.16.
        float const gain = params[0] * params[2] * 0.2f;
        float const pan = params[5];
        // Linear pan. At pan 0.5, gainL = gain * 0.5 and gainR = gain. At pan -1, gainL = gain and
        // gainR = 0.
        float const gainL = gain * (1.0f - std::max(0.0f, pan));
        float const gainR = gain * (1.0f + std::min(0.0f, pan));
        // Semitones: Tune plus 2 semitones for each unit of bend.
        float const tune = params[1] + 2.0f * probe.pitchBend;

        int next = 0;
        for (long i = 0; i < frames; ++i)
        {
            // Applies every event whose offset has been reached. At the last frame it applies all
            // the rest, so an offset past the block's end still takes effect at that frame.
            while (next < numPending && (pending[next].offset <= i || i == frames - 1))
                Apply(pending[next++]);
            for (Voice& v : voices)
            {
                if (!v.on) continue;
                // Equal temperament around note 69. At tune 0, note 69 gives 440 Hz and note 81
                // gives 880 Hz.
                float const frequency =
                    440.0f * std::exp2((static_cast<float>(v.note) - 69.0f + tune) / 12.0f);
                float const s = std::sin(v.phase) * v.amplitude;
                // The voices are added into outL and outR, so both buffers must already hold
                // silence or other sound.
                outL[i] += s * gainL;
                outR[i] += s * gainR;
                v.phase += 6.2831853f * frequency / rate;
                // Keeps the phase within one cycle so the float keeps its precision over long
                // notes.
                if (v.phase > 6.2831853f) v.phase -= 6.2831853f;
            }
        }
        // Events of a block of no frames wait for the next one.
        std::copy(pending + next, pending + numPending, pending);
        // What remains (all of the queue when frames is 0) moves to the front for the next block.
        numPending -= next;
    }

    // The layout is the magic bytes, an int32 count, then each parameter's float as four raw bytes
    // in the machine's byte order. The returned pointer stays owned by state and is valid until
    // the next save.
    void* SavePluginState(int& size) override
    {
        if (!kKeepsChunks)
        {
            // Size 0 and null tell the host that this build keeps no chunk.
            size = 0;
            return nullptr;
        }
        AudioAPI::Lock hold(GetMutex());
        state.assign(kStateMagic, kStateMagic + 4);
        AppendInt(kNumParams);
        for (Parameter& p : params)
        {
            float const v = p;
            unsigned char bytes[4];
            std::memcpy(bytes, &v, 4);
            state.insert(state.end(), bytes, bytes + 4);
        }
        size = static_cast<int>(state.size());
        return state.data();
    }

    // The whole block is checked before anything changes: a refused block keeps the state.
    bool RestorePluginState(void* data, int size) override
    {
        AudioAPI::Lock hold(GetMutex());
        ++probe.restoreCalls;
        auto const* bytes = static_cast<unsigned char const*>(data);
        float values[kNumParams];
        // The size must be exactly 8 + 4 * kNumParams, which is 32 bytes for six parameters.
        bool ok = data != nullptr && size == 8 + 4 * kNumParams && std::memcmp(bytes, kStateMagic, 4) == 0;
        if (ok)
        {
            std::int32_t count = 0;
            std::memcpy(&count, bytes + 4, 4);
            ok = count == kNumParams;
        }
        for (int i = 0; ok && i < kNumParams; ++i)
        {
            std::memcpy(&values[i], bytes + 8 + 4 * i, 4);
            // Each value must be finite and inside its own range. For example, Mode accepts 0 to
            // 3, so 3.5 refuses the whole block.
            ok = std::isfinite(values[i]) && values[i] >= kParams[i].min && values[i] <= kParams[i].max;
        }
        if (!ok)
        {
            ++probe.restoresRefused;
            return false;
        }
        // Reached only once every value has passed, so a refused block changes no parameter.
        for (int i = 0; i < kNumParams; ++i)
            params[i] = values[i];
        return true;
    }

    // Answers only kTestSynthProbe with a non-null ptr. `value` selects an action, and the same
    // TestSynthProbe carries index and value in and the probe's counters out.
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float) override
    {
        if (index != kTestSynthProbe || ptr == nullptr) return 0;
        auto* out = static_cast<TestSynthProbe*>(ptr);
        switch (value)
        {
        case kProbeResetCounters:
            // Clears every counter. The snapshot written below then reports zeros.
            probe = TestSynthProbe{};
            break;
        case kProbeSetParameterInside:
            if (out->index >= 0 && out->index < kNumParams)
            {
                // As the user's input in the editor sets it.
                EditorInput::Scope user(this);
                params[out->index].ControllerSet(out->value, nullptr);
            }
            break;
        case kProbeThrowNow:
            // The exception leaves through the dispatcher, for testing how the adapter handles a
            // failing opcode.
            throw std::runtime_error("dispatcher failure on request");
        case kProbeThrowInRender:
            throwInRender = true;
            break;
        default:
            break;
        }
        // Saved because the copy of probe overwrites the whole struct, including the caller's
        // index and value.
        int const index0 = out->index;
        float const value0 = out->value;
        *out = probe;
        out->index = index0;
        out->value = value0;
        out->tempo = GetSourceTempo();
        out->sampleRate = GetSampleRate();
        // Counts every voice that is on, including notes held only by sustain.
        out->soundingNotes =
            static_cast<int>(std::count_if(voices, voices + kNumVoices, [](Voice const& v) { return v.on; }));
        return 1;
    }

private:
    // `sustained` marks a voice whose note-off came while sustain was held. Such a voice keeps
    // sounding until SustainOff resets it.
    struct Voice
    {
        bool on = false;
        bool sustained = false;
        int note = 0;
        float amplitude = 0.0f;
        float phase = 0.0f;
    };

    struct Pending
    {
        enum Kind
        {
            On,
            Off,
            AllOff,
            SustainOn,
            SustainOff
        } kind;
        int note;
        int velocity;
        long offset;
    };

    // In offset order; events of equal offset keep their order.
    void Queue(Pending const& e)
    {
        // A full queue drops the new event without a word, and only the probe counters show it
        // arrived.
        if (numPending == kMaxPending) return;
        int i = numPending++;
        // Insertion from the back, moving only strictly later offsets. With the queue at offsets 2
        // and 5, a new event at 2 lands after the existing 2 and before the 5.
        while (i > 0 && pending[i - 1].offset > e.offset)
        {
            pending[i] = pending[i - 1];
            --i;
        }
        pending[i] = e;
    }

    void Apply(Pending const& e)
    {
        switch (e.kind)
        {
        case Pending::On:
            for (Voice& v : voices)
            {
                if (!v.on)
                {
                    // Takes the first free voice and starts it at phase 0 with amplitude velocity
                    // / 127, so velocity 127 gives 1.0 and 64 gives about 0.5. The same note may
                    // sound on several voices.
                    v = Voice{true, false, e.note, static_cast<float>(e.velocity) / 127.0f, 0.0f};
                    return;
                }
            }
            return;
        case Pending::Off:
            for (Voice& v : voices)
            {
                if (v.on && v.note == e.note)
                {
                    // Every voice on this note is released, or marked sustained while sustain is
                    // held.
                    if (sustain)
                        v.sustained = true;
                    else
                        v.on = false;
                }
            }
            return;
        case Pending::AllOff:
            for (Voice& v : voices)
                v.on = false;
            return;
        case Pending::SustainOn:
            sustain = true;
            return;
        case Pending::SustainOff:
            sustain = false;
            for (Voice& v : voices)
            {
                // Every sustained voice goes silent at once and is reset to its defaults.
                if (v.sustained) v = Voice{};
            }
            return;
        }
    }

    // Writes in the machine's byte order, the same order RestorePluginState reads the count back
    // in.
    void AppendInt(std::int32_t v)
    {
        unsigned char bytes[4];
        std::memcpy(bytes, &v, 4);
        state.insert(state.end(), bytes, bytes + 4);
    }

    Parameter params[kNumParams];
    Voice voices[kNumVoices];
    // Kept in offset order by Queue. The first numPending entries are live.
    Pending pending[kMaxPending];
    int numPending = 0;
    bool sustain = false;
    bool throwInRender = false;
    TestSynthProbe probe;
    // The buffer SavePluginState returns and keeps owning.
    std::vector<unsigned char> state;
};

} // namespace

// Exports the entry point that builds a TestSynth with TestSynthEditor as its editor.
DEFINE_VST_PLUGIN_ENTRY(VSTFactory<TestSynth, TestSynthEditor>)
