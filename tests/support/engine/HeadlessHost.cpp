/*
 * Drives a Torvane instrument through its AEffect record as a VST host would, and answers the
 * instrument's callbacks. Construction runs in a fixed order: Begin prepares the data home and the
 * transport, the instrument is built, Connect stores this host in resvd1, and only then is the
 * sample rate dispatched. The static Callback finds the host through resvd1 and hands each call to
 * Answer. Time asks are answered from timeInfo or from the shared `answer` copy. Automation
 * reports go into two logs behind one mutex, which the Take functions empty.
 */
#include "support/engine/HeadlessHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "support/AudioChecks.h"

namespace fs = std::filesystem;

namespace
{

// Returned for audioMasterVersion whether or not a host has the record yet.
constexpr VstIntPtr kHostVersion = 2400;

// Process-wide, not per host: automate calls that found no host in resvd1.
std::atomic<int> earlyAutomations{0};

// The calling thread is inside this host's processReplacing call.
thread_local bool renderingHere = false;

// The process's own data home, for hosts built while no TemporaryDataHome lives.
struct ProcessDataHome
{
    ProcessDataHome() : path(MakeTemporaryFolder("torvane-engine-")) {}
    ~ProcessDataHome()
    {
        std::error_code error;
        // The error_code overload keeps a failed removal at exit from throwing.
        fs::remove_all(path, error);
    }
    std::string path;
};

void UseProcessDataHome()
{
    static ProcessDataHome home;
    // Checked on every host built, so a host made after the last TemporaryDataHome has died points
    // the variable back at the process folder.
    if (!TemporaryDataHome::AnyAlive()) setenv("XDG_DATA_HOME", home.path.c_str(), 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// HeadlessHost

HeadlessHost::HeadlessHost(bool connectHost, float sampleRate)
{
    // Runs before the instrument exists, so its constructor already sees the data home and a valid
    // tempo if it asks.
    Begin(sampleRate);
    instrument = std::make_unique<Torvane>(connectHost ? &HeadlessHost::Callback : nullptr);
    if (connectHost) Connect();
    SetSampleRate(sampleRate);
}

HeadlessHost::HeadlessHost(Maker const& make, float sampleRate)
{
    Begin(sampleRate);
    instrument = make(&HeadlessHost::Callback);
    Connect();
    SetSampleRate(sampleRate);
}

void HeadlessHost::Begin(float sampleRate)
{
    UseProcessDataHome();
    timeInfo.sampleRate = sampleRate;
    timeInfo.tempo = 120.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    timeInfo.flags = kVstTempoValid;
}

void HeadlessHost::Connect()
{
    // As the entry does: the host gets the record, then the plug-in may call it.
    Effect()->resvd1 = reinterpret_cast<VstIntPtr>(this);
    // The record is set first, so any call the plug-in makes once it is marked connected reaches
    // this host.
    instrument->markHostConnected();
}

// The instrument goes first, while its record still leads to this host.
HeadlessHost::~HeadlessHost()
{
    // Reset in the body so the instrument is destroyed while the mutex, logs and hooks it may call
    // back into still exist.
    instrument.reset();
}

VstIntPtr HeadlessHost::Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void*,
                                 float opt)
{
    // Calls made while the instrument is being built come before the host knows the record.
    auto* host = effect != nullptr ? reinterpret_cast<HeadlessHost*>(effect->resvd1) : nullptr;
    if (host == nullptr)
    {
        if (opcode == audioMasterAutomate) ++earlyAutomations;
        return opcode == audioMasterVersion ? kHostVersion : 0;
    }
    // Counts only calls that reached a connected host.
    ++host->hostCalls;
    return host->Answer(effect, opcode, index, opt);
}

VstIntPtr HeadlessHost::Answer(AEffect* effect, VstInt32 opcode, VstInt32 index, float opt)
{
    switch (opcode)
    {
    case audioMasterVersion:
        return kHostVersion;
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    {
        bool const automate = opcode == audioMasterAutomate;
        // A begin records the parameter read at that moment, an end records 0, and an automate
        // records the value it was sent.
        float const value = automate                         ? opt
                            : opcode == audioMasterBeginEdit ? effect->getParameter(effect, index)
                                                             : 0.0f;
        AutomationCall const call{opcode, index, value, TimeAsked()};
        {
            std::lock_guard<std::mutex> hold(automationMutex);
            // Both logs are filled under one lock, so automations and automationCalls agree on
            // order.
            if (automate) automations.push_back({index, opt});
            automationCalls.push_back(call);
        }
        // Runs outside the lock, so the hook may call TakeAutomations without deadlocking on the
        // non-recursive mutex.
        if (onAutomationCall) onAutomationCall(call);
        return automate ? 0 : 1;
    }
    case audioMasterGetTime:
        return AnswerTime();
    case audioMasterUpdateDisplay:
        ++displayUpdates;
        if (onDisplayUpdate) onDisplayUpdate();
        return 1;
    default:
        return 0;
    }
}

bool HeadlessHost::TimeAsked() const
{
    std::thread::id const self = std::this_thread::get_id();
    // Only the first 64 threads are remembered; after ForgetTimeAsks the count is 0 and old slots
    // are overwritten.
    int const n = std::min(timeAskers.load(), kMaxTimeAskers);
    for (int i = 0; i < n; ++i)
        if (askers[i].load() == self) return true;
    return false;
}

VstIntPtr HeadlessHost::AnswerTime()
{
    if (!TimeAsked())
    {
        // A thread past slot 63 is never stored, so each of its asks takes another slot number,
        // and TimeAsked stays false for it.
        int const slot = timeAskers.fetch_add(1);
        if (slot < kMaxTimeAskers) askers[slot].store(std::this_thread::get_id());
    }
    if (renderingHere && duringBlockAsk) duringBlockAsk();
    // Without a hook, every caller gets the live timeInfo directly.
    if (!duringTimeAsk) return reinterpret_cast<VstIntPtr>(&timeInfo);
    // Another thread's ask is filling the structure: this one reads it half filled.
    if (filling.exchange(true)) return reinterpret_cast<VstIntPtr>(&answer);
    // Cleared down to the sample rate, so a concurrent reader sees it half filled; inside Render
    // the hook is skipped but the clear and refill still happen.
    answer = VstTimeInfo{};
    answer.sampleRate = timeInfo.sampleRate;
    if (!renderingHere) duringTimeAsk();
    answer = timeInfo;
    filling.store(false);
    return reinterpret_cast<VstIntPtr>(&answer);
}

VstIntPtr HeadlessHost::CloseInstance()
{
    AEffect* const e = Effect();
    // effClose deletes the instance.
    (void)instrument.release();
    return e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

void HeadlessHost::SetSampleRate(float rate)
{
    timeInfo.sampleRate = rate;
    Effect()->dispatcher(Effect(), effSetSampleRate, 0, 0, nullptr, rate);
}

void HeadlessHost::SetTempo(double bpm)
{
    timeInfo.tempo = bpm;
}

void HeadlessHost::SetPlaying(bool playing)
{
    VstInt32 const was = timeInfo.flags & kVstTransportPlaying;
    // Overwrites the flags, so a Relocate still pending is dropped unless the playing state flips.
    timeInfo.flags = kVstTempoValid | (playing ? kVstTransportPlaying : 0);
    if (was != (timeInfo.flags & kVstTransportPlaying)) timeInfo.flags |= kVstTransportChanged;
}

void HeadlessHost::Relocate()
{
    // Cleared again at the end of the next Render, so only one block reports the change.
    timeInfo.flags |= kVstTransportChanged;
}

void HeadlessHost::QueueMidi(int status, int data1, int data2, long offset)
{
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = static_cast<VstInt32>(sizeof e);
    e.deltaFrames = static_cast<VstInt32>(offset);
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    queued.push_back(e);
}

void HeadlessHost::NoteOn(int key, int velocity, long offset, int channel)
{
    // The channel is masked to 4 bits: channel 17 gives 0x90 | 1 = 0x91.
    QueueMidi(0x90 | (channel & 0x0F), key, velocity, offset);
}

void HeadlessHost::NoteOff(int key, long offset, int channel)
{
    QueueMidi(0x80 | (channel & 0x0F), key, 0, offset);
}

void HeadlessHost::ControlChange(int controller, int value, long offset, int channel)
{
    QueueMidi(0xB0 | (channel & 0x0F), controller, value, offset);
}

void HeadlessHost::Render(long frames)
{
    if (!queued.empty())
    {
        // A VstEvents header followed by room for every pointer, as hosts allocate it.
        std::size_t const bytes = sizeof(VstEvents) + queued.size() * sizeof(VstEvent*);
        std::vector<unsigned char> block(bytes);
        auto* events = reinterpret_cast<VstEvents*>(block.data());
        events->numEvents = static_cast<VstInt32>(queued.size());
        // The record declares two entries; the block holds them all.
        VstEvent** list = events->events;
        for (std::size_t i = 0; i < queued.size(); ++i)
            list[i] = reinterpret_cast<VstEvent*>(&queued[i]);
        Effect()->dispatcher(Effect(), effProcessEvents, 0, 0, events, 0.0f);
        queued.clear();
    }

    // A negative frame count gives empty buffers; the buffers are zeroed, so samples the plug-in
    // leaves untouched read 0.
    left.assign(static_cast<std::size_t>(std::max<long>(frames, 0)), 0.0f);
    right.assign(left.size(), 0.0f);
    float* outputs[2] = {left.data(), right.data()};
    // Marks this thread, so that AnswerTime treats an ask from inside processReplacing as the
    // block's ask.
    renderingHere = true;
    Effect()->processReplacing(Effect(), nullptr, outputs, static_cast<VstInt32>(frames));
    renderingHere = false;
    timeInfo.flags &= ~kVstTransportChanged;
}

float HeadlessHost::Peak() const
{
    float peak = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    return peak;
}

bool HeadlessHost::AllFinite() const
{
    return audio::AllFinite(left) && audio::AllFinite(right);
}

std::vector<unsigned char> HeadlessHost::GetState()
{
    void* data = nullptr;
    auto const size = Effect()->dispatcher(Effect(), effGetChunk, 0, 0, &data, 0.0f);
    // A null pointer or a size of zero or less gives an empty state; otherwise the plug-in's bytes
    // are copied out.
    if (data == nullptr || size <= 0) return {};
    auto const* bytes = static_cast<unsigned char const*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

void HeadlessHost::SetState(std::vector<unsigned char> const& block)
{
    // The plug-in gets its own copy, as a host hands over a buffer it keeps.
    std::vector<unsigned char> copy(block);
    Effect()->dispatcher(Effect(), effSetChunk, 0, static_cast<VstIntPtr>(copy.size()),
                         copy.empty() ? nullptr : copy.data(), 0.0f);
}

void HeadlessHost::SetParameter(int index, float value)
{
    Effect()->setParameter(Effect(), index, value);
}

float HeadlessHost::GetParameter(int index)
{
    return Effect()->getParameter(Effect(), index);
}

std::string HeadlessHost::GetParameterName(int index)
{
    // Zeroed, so the result ends at the first NUL the plug-in writes, or is empty if it writes
    // nothing.
    char text[64] = {};
    Effect()->dispatcher(Effect(), effGetParamName, index, 0, text, 0.0f);
    return text;
}

std::vector<HeadlessHost::Automation> HeadlessHost::TakeAutomations()
{
    std::lock_guard<std::mutex> hold(automationMutex);
    std::vector<Automation> taken;
    // The swap empties the log under the lock, so the next call returns only later reports.
    taken.swap(automations);
    return taken;
}

int HeadlessHost::EarlyAutomationCalls()
{
    return earlyAutomations.load();
}

std::vector<HeadlessHost::AutomationCall> HeadlessHost::TakeAutomationCalls()
{
    std::lock_guard<std::mutex> hold(automationMutex);
    std::vector<AutomationCall> taken;
    taken.swap(automationCalls);
    return taken;
}
