/*
 * Loads a VST 2.4 plug-in library with dlopen, opens one instance through its exported entry and
 * drives it from the calling thread. Open runs the entry with the static Callback, stores the host
 * pointer in the instance record and resumes the instance; Close suspends and deletes it. Queued
 * events go to the plug-in in one effProcessEvents call just before each processReplacing, and
 * Render cuts a whole timeline into blocks and does this for each block. Calls back from the
 * plug-in arrive in Callback, which finds the host and lets Answer reply. The time information and
 * the automation log are guarded by their own mutexes, because any thread may ask for them.
 */
#include "vsthost/VstHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace
{

// The host whose entry call is running on this thread: the plug-in may call back before
// its record reaches the host.
thread_local VstHost* opening = nullptr;

// Writes text into a buffer the plug-in supplies, cut to size - 1 characters and always
// terminated, and ignores a null buffer. For example, size 64 and a 7-character text copy 7 bytes
// and put the terminator at index 7.
void CopyText(void* ptr, char const* text, std::size_t size)
{
    if (ptr == nullptr) return;
    auto* out = static_cast<char*>(ptr);
    std::size_t const n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

std::shared_ptr<VstLibrary> VstLibrary::Load(std::string const& path, std::string& error)
{
    // A bare file name means the file here, not a search of the library path.
    std::string const file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every symbol now, so a plug-in with unresolved symbols fails here with a
    // reason instead of later. RTLD_LOCAL keeps its symbols out of the global namespace, so two
    // plug-ins exporting the same names do not clash.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror can return null, so the message falls back to a fixed reason.
        char const* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it. If no entry is found below, this
    // shared_ptr's destructor closes the handle again.
    std::shared_ptr<VstLibrary> library(new VstLibrary);
    library->handle = handle;
    library->entry = reinterpret_cast<Entry>(dlsym(handle, "VSTPluginMain"));
    library->oldEntry = reinterpret_cast<Entry>(dlsym(handle, "main"));
    if (library->entry == nullptr && library->oldEntry == nullptr)
    {
        error = path + " exports neither VSTPluginMain nor main";
        return nullptr;
    }
    return library;
}

VstLibrary::~VstLibrary()
{
    if (handle != nullptr) dlclose(handle);
}

VstHost::VstHost(double sampleRate, int blockSize) : sampleRate(sampleRate), blockSize(blockSize)
{
    // The instance starts at 120 bpm in 4/4, stopped, at sample position 0.
    timeInfo.sampleRate = sampleRate;
    timeInfo.tempo = 120.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
}

VstHost::~VstHost()
{
    Close();
}

bool VstHost::Open(std::string const& path)
{
    std::shared_ptr<VstLibrary> loaded = VstLibrary::Load(path, error);
    return loaded != nullptr && Open(std::move(loaded));
}

bool VstHost::Open(std::shared_ptr<VstLibrary> loaded)
{
    // The current instance is closed before the library is replaced. Dropping the old library
    // first could unload its code while its instance is still alive.
    Close();
    library = std::move(loaded);
    // VSTPluginMain is preferred; "main" is used only when VSTPluginMain is absent. Load
    // guarantees at least one of them is non-null.
    VstLibrary::Entry entry = library->GetEntry() != nullptr ? library->GetEntry() : library->GetOldEntry();
    // The plug-in may call the host during its entry, before resvd1 points back here. Callback
    // falls back to this thread-local pointer for those calls.
    opening = this;
    AEffect* opened = entry(Callback);
    opening = nullptr;
    // On either failure, effect stays null, so IsOpen is false, while the loaded library stays
    // held.
    if (opened == nullptr)
    {
        error = "the plug-in's entry gave no instance";
        return false;
    }
    if (opened->magic != kEffectMagic)
    {
        error = "the plug-in's entry gave a record without the VST magic";
        return false;
    }
    effect = opened;
    // From now on, Callback finds this host through the record. This holds for calls from any
    // thread, not only the one that opened it.
    effect->resvd1 = reinterpret_cast<VstIntPtr>(this);
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    Dispatch(effSetBlockSize, 0, blockSize);
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
    return true;
}

void VstHost::Close()
{
    if (effect == nullptr) return;
    Dispatch(effStopProcess);
    Dispatch(effMainsChanged, 0, 0);
    // effClose deletes the instance in the plug-in, so the pointer is cleared right after it and
    // never used again. The library stays loaded until it is replaced or the host is destroyed.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    effect = nullptr;
}

VstIntPtr VstHost::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // Every dispatcher call is a no-op answering 0 while no instance is open.
    if (effect == nullptr) return 0;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string VstHost::GetString(VstInt32 opcode, int index)
{
    // More room than any text the interface allows.
    char text[256] = {};
    Dispatch(opcode, index, 0, text);
    // Forces a terminator in case the plug-in filled the whole buffer.
    text[sizeof text - 1] = '\0';
    return text;
}

std::string VstHost::GetEffectName()
{
    return GetString(effGetEffectName);
}

std::string VstHost::GetVendorString()
{
    return GetString(effGetVendorString);
}

std::string VstHost::GetProductString()
{
    return GetString(effGetProductString);
}

std::string VstHost::GetParameterName(int index)
{
    return GetString(effGetParamName, index);
}

VstIntPtr VstHost::CanDo(char const* text)
{
    // The dispatcher takes a non-const pointer, so the plug-in gets its own copy of the text
    // rather than the caller's const buffer.
    std::string copy(text);
    return Dispatch(effCanDo, 0, 0, copy.data());
}

void VstHost::SetParameter(int index, float value)
{
    if (effect != nullptr) effect->setParameter(effect, index, value);
}

float VstHost::GetParameter(int index)
{
    return effect != nullptr ? effect->getParameter(effect, index) : 0.0f;
}

std::vector<std::uint8_t> VstHost::GetChunk()
{
    void* data = nullptr;
    VstIntPtr const size = Dispatch(effGetChunk, 0, 0, &data);
    // The chunk memory belongs to the plug-in, so its bytes are copied out. A null pointer or a
    // size of 0 or less gives an empty vector.
    if (data == nullptr || size <= 0) return {};
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

VstIntPtr VstHost::SetChunk(std::vector<std::uint8_t> const& chunk)
{
    // Like CanDo, the plug-in gets a writable copy of the chunk rather than the caller's const
    // data.
    std::vector<std::uint8_t> copy(chunk);
    return Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data());
}

void VstHost::SetTempo(double bpm)
{
    std::lock_guard<std::mutex> hold(timeMutex);
    timeInfo.tempo = bpm;
}

void VstHost::SetTimeInfoAvailable(bool available)
{
    std::lock_guard<std::mutex> hold(timeMutex);
    timeInfoAvailable = available;
}

int VstHost::GetTimeRequests() const
{
    std::lock_guard<std::mutex> hold(timeMutex);
    return timeRequests;
}

VstIntPtr VstHost::GetLastTimeMask() const
{
    std::lock_guard<std::mutex> hold(timeMutex);
    return lastTimeMask;
}

void VstHost::SetPlaying(bool playing)
{
    std::lock_guard<std::mutex> hold(timeMutex);
    bool const wasPlaying = (timeInfo.flags & kVstTransportPlaying) != 0;
    if (playing == wasPlaying) return;
    // Because the bit is known to differ from the request, XOR sets or clears only the playing
    // flag.
    timeInfo.flags ^= kVstTransportPlaying;
    transportChanged = true;
}

void VstHost::SetSampleRate(double rate)
{
    {
        std::lock_guard<std::mutex> hold(timeMutex);
        // The lock is released before dispatching. The plug-in may call back for the time or
        // sample rate during effSetSampleRate, and that path locks the same non-recursive mutex.
        sampleRate = rate;
        timeInfo.sampleRate = rate;
    }
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

std::vector<VstHost::Automation> VstHost::GetAutomation()
{
    std::lock_guard<std::mutex> hold(automationMutex);
    return automation;
}

void VstHost::ClearAutomation()
{
    std::lock_guard<std::mutex> hold(automationMutex);
    automation.clear();
}

void VstHost::QueueMidi(int offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    // Each entry indexes its own list, so queueing MIDI, sysex, MIDI gives the order 0,
    // kQueuedSysex | 0, 1, and the two lists stay in the order events were queued.
    queueOrder.push_back(static_cast<std::uint32_t>(queuedMidi.size()));
    queuedMidi.push_back(e);
}

void VstHost::QueueSysex(int offset, std::vector<std::uint8_t> const& bytes)
{
    QueuedSysex e{};
    e.event.type = kVstSysExMidiType;
    e.event.byteSize = sizeof(VstMidiSysexEvent);
    e.event.deltaFrames = offset;
    e.event.dumpBytes = static_cast<VstInt32>(bytes.size());
    e.dump.assign(bytes.begin(), bytes.end());
    queueOrder.push_back(static_cast<std::uint32_t>(queuedSysex.size()) | kQueuedSysex);
    queuedSysex.push_back(std::move(e));
}

void VstHost::ProcessBlock(float** inputs, float** outputs, int frames)
{
    if (effect == nullptr) return;
    if (!queueOrder.empty())
    {
        // The header, then one pointer an event (the record declares two).
        std::size_t const words =
            offsetof(VstEvents, events) / sizeof(VstIntPtr) + std::max<std::size_t>(queueOrder.size(), 2);
        // The block is built from VstIntPtr words so the pointer array is aligned. For example, 5
        // events take the header words plus 5, and 1 event takes the header words plus 2, the size
        // of the declared array.
        eventBlock.assign(words, 0);
        auto* events = reinterpret_cast<VstEvents*>(eventBlock.data());
        events->numEvents = static_cast<VstInt32>(queueOrder.size());
        VstEvent** list = events->events;
        for (std::size_t i = 0; i < queueOrder.size(); ++i)
        {
            std::uint32_t const at = queueOrder[i] & ~kQueuedSysex;
            if ((queueOrder[i] & kQueuedSysex) != 0)
            {
                QueuedSysex& e = queuedSysex[at];
                // The dump pointer is set only now, after queuedSysex has stopped growing, so it
                // points at each dump's current buffer.
                e.event.sysexDump = e.dump.data();
                list[i] = reinterpret_cast<VstEvent*>(&e.event);
            }
            else
                list[i] = reinterpret_cast<VstEvent*>(&queuedMidi[at]);
        }
        Dispatch(effProcessEvents, 0, 0, events);
        queueOrder.clear();
        queuedMidi.clear();
        queuedSysex.clear();
    }
    effect->processReplacing(effect, inputs, outputs, frames);
    // The lock is taken after processReplacing, since the plug-in may ask for the time inside it.
    // The changed flag is then reset, so only requests up to the end of the first block after a
    // SetPlaying report it. The position advances only while playing.
    std::lock_guard<std::mutex> hold(timeMutex);
    transportChanged = false;
    if ((timeInfo.flags & kVstTransportPlaying) != 0 && frames > 0) timeInfo.samplePos += frames;
}

void VstHost::Render(std::vector<TimedMidi> const& events, long totalFrames, std::vector<float>& left,
                     std::vector<float>& right)
{
    Render(events, totalFrames,
           [&](float const* l, float const* r, int n)
           {
               left.insert(left.end(), l, l + n);
               right.insert(right.end(), r, r + n);
               return true;
           });
}

bool VstHost::Render(std::vector<TimedMidi> const& events, long totalFrames,
                     std::function<bool(float const*, float const*, int)> const& sink)
{
    // Events in time order are played as given (a MIDI file's are); others from a sorted copy.
    auto const earlier = [](TimedMidi const& a, TimedMidi const& b) { return a.frame < b.frame; };
    std::vector<TimedMidi> copy;
    // stable_sort keeps events at the same frame in their given order; sorted input is used in
    // place without a copy.
    if (!std::is_sorted(events.begin(), events.end(), earlier))
    {
        copy = events;
        std::stable_sort(copy.begin(), copy.end(), earlier);
    }
    std::vector<TimedMidi> const& sorted = copy.empty() ? events : copy;
    std::vector<float> blockL(static_cast<std::size_t>(blockSize));
    std::vector<float> blockR(static_cast<std::size_t>(blockSize));
    std::size_t next = 0;
    for (long start = 0; start < totalFrames; start += blockSize)
    {
        // For example, blockSize 512 and totalFrames 1200 give blocks of 512, 512 and 176 frames.
        // An event at frame 600 is sent in the second block at offset 88.
        int const n = static_cast<int>(std::min<long>(blockSize, totalFrames - start));
        for (; next < sorted.size() && sorted[next].frame < start + n; ++next)
        {
            TimedMidi const& e = sorted[next];
            // Frames before the block start, which can only be negative frames in the first block,
            // are clamped to offset 0. Events at or after totalFrames are never sent.
            int const offset = static_cast<int>(std::max<long>(0, e.frame - start));
            if (!e.sysex.empty())
                QueueSysex(offset, e.sysex);
            else
                QueueMidi(offset, e.data[0], e.data[1], e.data[2]);
        }
        float* outputs[2] = {blockL.data(), blockR.data()};
        ProcessBlock(nullptr, outputs, n);
        if (!sink(blockL.data(), blockR.data(), n)) return false;
    }
    return true;
}

VstIntPtr VstHost::Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                            float opt)
{
    VstHost* host =
        effect != nullptr && effect->resvd1 != 0 ? reinterpret_cast<VstHost*>(effect->resvd1) : opening;
    // Without any host, the plug-in still learns the host version; all other requests get 0.
    if (host == nullptr) return opcode == audioMasterVersion ? kHostVersion : 0;
    return host->Answer(opcode, index, value, ptr, opt);
}

VstIntPtr VstHost::Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode)
    {
    case audioMasterAutomate:
    {
        std::lock_guard<std::mutex> hold(automationMutex);
        automation.push_back(Automation{index, opt});
        return 0;
    }
    case audioMasterVersion:
        return kHostVersion;
    case audioMasterWantMidi:
        ++wantMidiCalls;
        return 1;
    case audioMasterGetTime:
    {
        // Any thread may ask (an editor asks on its own): each gets its own copy.
        thread_local VstTimeInfo answer{};
        std::lock_guard<std::mutex> hold(timeMutex);
        ++timeRequests;
        lastTimeMask = value;
        if (!timeInfoAvailable) return 0;
        // Position in quarter notes: 88200 samples at 44100 Hz and 120 bpm is 2 s, that is 4
        // quarters. The bar start rounds down to a multiple of 4 quarters, here 4, whatever the
        // time signature.
        timeInfo.ppqPos = timeInfo.samplePos / sampleRate * timeInfo.tempo / 60.0;
        timeInfo.barStartPos = static_cast<double>(static_cast<long>(timeInfo.ppqPos / 4.0)) * 4.0;
        // Clears every flag but playing, so the changed flag from an earlier answer does not
        // persist.
        timeInfo.flags &= kVstTransportPlaying;
        timeInfo.flags |= kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
        if (transportChanged) timeInfo.flags |= kVstTransportChanged;
        answer = timeInfo;
        // The returned pointer stays valid on the asking thread until that thread's next time
        // request.
        return reinterpret_cast<VstIntPtr>(&answer);
    }
    case audioMasterGetSampleRate:
    {
        std::lock_guard<std::mutex> hold(timeMutex);
        // The rate is truncated to whole hertz, for example 22050.5 becomes 22050.
        return static_cast<VstIntPtr>(sampleRate);
    }
    case audioMasterGetBlockSize:
        return blockSize;
    case audioMasterGetCurrentProcessLevel:
        return 4; // offline: this host renders to files
    case audioMasterGetAutomationState:
        return 1; // off
    case audioMasterGetVendorString:
        CopyText(ptr, "Torvane", kVstMaxVendorStrLen);
        return 1;
    case audioMasterGetProductString:
        CopyText(ptr, "vsthost", kVstMaxProductStrLen);
        return 1;
    case audioMasterGetVendorVersion:
        return 1;
    case audioMasterCanDo:
    {
        // A null text is answered 0; the three event and time capabilities are always claimed,
        // plus anything added through AddHostCanDo.
        if (ptr == nullptr) return 0;
        std::string const text(static_cast<char const*>(ptr));
        bool const yes = text == "sendVstEvents" || text == "sendVstMidiEvent" || text == "sendVstTimeInfo" ||
                         extraCanDo.count(text) != 0;
        return yes ? 1 : 0;
    }
    case audioMasterGetLanguage:
        return 1; // English
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        return 1;
    default:
        return 0;
    }
}
