/*
 * Builds and tears down the instrument. The constructor gives the base its identity and data
 * folder, sets up three MIDI modulation sources and calls Build. Build creates the per-layer voice
 * definitions, the note pool, the effects and global filters with their defaults, the editing and
 * performance parameters, the preset folders, the breakpoint copy buffer and the host-automatable
 * list, then loads the default patch. Both a failed construction and the destructor go through
 * Unhook, which detaches the MIDI-learn listener and frees the notes before the members are
 * destroyed. Editor work arrives as posted request bits, and a per-thread chain of refresh guards
 * lets IsRefreshing recognise values the editor reports back while it is being refreshed.
 */
#include "engine/Torvane.h"

#include <string>

#include "engine/InstrumentEditor.h"
#include "engine/TNote.h"
#include "framework/Paths.h"
#include "platform/Strand.h"

namespace
{

// Four characters packed into one int, the first in the top byte.
constexpr int kUniqueID = ('C' << 24) | ('v' << 16) | ('T' << 8) | '1';
constexpr char const* kIdentity = "TorvaneWinVst";
constexpr char const* kProductName = "Torvane";
constexpr char const* kVendorName = "Corvella Audio";
// Below the application-support folder.
constexpr char const* kRootBelowAppData = "/Corvella Audio/Torvane/";

// The send buffers, the effect work buffer and the largest block the effects are given.

std::string AppDataFolder(char const* tail)
{
    // Each tail starts with a separator, so it is appended straight to the application-data path.
    return PathManager::GetApplicationDataPath().ToStdString() + tail;
}

// folder + "/" + name, with no doubled separator when the folder already ends with one.
String JoinFolder(char const* folder, char const* name)
{
    // A null folder counts as empty. Trailing slashes are stripped and exactly one is added, so
    // "a/b//" with "x" gives "a/b/x".
    std::string path = folder != nullptr ? folder : "";
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    path += '/';
    path += name;
    return String(path);
}

} // namespace

Torvane::Torvane(PlatformHostHandle audioMaster)
    : InstrumentBase(audioMaster, kNumHostParameters, this, kIdentity,
                     AppDataFolder(kRootBelowAppData).c_str(), kUniqueID, kProductName, kVendorName),
      channelPressureSource(this, -1, TMidiEventModSource::kChannelPressure, -1, -1.0f),
      modWheelSource(this, -1, TMidiEventModSource::kControlChange, 1, -1.0f),
      pitchBendSource(this, -1, TMidiEventModSource::kPitchBend, -1, 0.0f)
{
    try
    {
        // Build may throw partway through, after listeners and notes have already been set up.
        Build();
    }
    catch (...)
    {
        // The members go next; nothing may still point at them.
        Unhook();
        throw;
    }
}

Torvane::~Torvane()
{
    // An open editor points into the members: it is closed and deleted first.
    ClosePlatformEditor(this);
    Unhook();
    // The copy buffer is released explicitly, after the notes that might still read members are
    // gone.
    copyBuffer.reset();
}

void Torvane::Unhook()
{
    // Unhook undoes the listener registration made in Build; it runs for both a failed
    // construction and the destructor.
    RemoveMidiEventListener(&midiLearn);
    // The voices read the instrument's members: they go first.
    FreeNotes();
}

void Torvane::Build()
{
    // Allocated first because later steps, such as AddAutomatableParameters and SetCurrentVoice,
    // index into the voice definitions.
    voiceDefs.reset(new VoiceDef[kNumLayers]);

    // The notes: the base's pool of 16, filled through CreateNote.
    SetActiveNoteCount(1);
    // Fills the pool through CreateNote, so every note is a TNote.
    InitNotes();
    SetMultipleSelection(nullptr);

    delay.enabled = 0.0f;
    delay.time = 2.0f;
    delay.feedback = 0.5f;
    delay.mix = 1.0f;
    // Each send buffer holds kMaxRenderFrames frames.
    delaySend.Init(kMaxRenderFrames, true);
    // The delay follows both tempo and sample rate; the other effects follow only the sample rate.
    AddTempoListener(&delay);
    AddSampleRateListener(&delay);

    reverb.enabled = 0.0f;
    reverb.timeParam = 1.0f;
    reverb.sizeParam = 1.0f;
    reverb.mixParam = 1.0f;
    reverbSend.Init(kMaxRenderFrames, true);
    AddSampleRateListener(&reverb);

    distortion.enabled = 0.0f;
    distortion.crunch = 0.7f;
    distortion.drive = 1.0f;
    distortion.output = 1.0f;
    distortionSend.Init(kMaxRenderFrames, true);
    AddSampleRateListener(&distortion);

    globalLowFilter.enabled = 0.0f;
    globalLowFilter.type = 2.0f;
    globalLowFilter.cutoff = 0.0f;
    globalLowFilter.resonance = 7.0f;
    globalLowFilter.SetAdjustResonanceAtLowCutoffs(false);
    AddSampleRateListener(&globalLowFilter);
    // The instrument is notified when either global filter's cutoff changes.
    globalLowFilter.cutoff.AddUpdateListener(this);

    globalHighFilter.enabled = 0.0f;
    globalHighFilter.type = 0.0f;
    globalHighFilter.cutoff = 22000.0f;
    globalHighFilter.resonance = 7.0f;
    AddSampleRateListener(&globalHighFilter);
    globalHighFilter.cutoff.AddUpdateListener(this);
    effectWork.Init(kMaxRenderFrames, true);
    currentVoice = 0;
    editTime = 0.0f;

    multipleSelectionMode.Create("Multiple selection mode", this, Parameter::Internal, 0.0f, 2.0f,
                                 Parameter::Discrete);
    // The editing state, the running switch and the edit time's mirror are not kept.
    multipleSelectionMode.SetTransient(true);
    multipleSelectionMode = 0.0f;

    using L = VoiceDef::Line;
    // Each editing parameter spans what its line's value may hold.
    auto const timeline = [this](TParam& p, int line, int value, Parameter::Type type)
    {
        // The parameter's limits come from the same table that bounds the stored line value, so
        // the two cannot drift apart.
        VoiceDef::ValueRange const r = VoiceDef::LineValueRange(line, value);
        p.Create(this, line, value, r.min, r.max, type);
    };
    timeline(pitchParam, L::kVoiceLine, 0, Parameter::Discrete);
    timeline(finePitchParam, L::kVoiceLine, 1, Parameter::Continuous);
    timeline(panParam, L::kVoiceLine, 2, Parameter::Continuous);
    timeline(unisonDetuneParam, L::kVoiceLine, 3, Parameter::Continuous);
    timeline(unisonSpreadParam, L::kVoiceLine, 4, Parameter::Continuous);
    timeline(filterCutoffParam, L::kFilterLine, 0, Parameter::Continuous);
    timeline(filterTypeParam, L::kFilterLine, 1, Parameter::Discrete);
    timeline(filterResonanceParam, L::kFilterLine, 2, Parameter::Continuous);
    timeline(vectorXParam, L::kWaveLine, 0, Parameter::Continuous);
    timeline(vectorYParam, L::kWaveLine, 1, Parameter::Continuous);
    timeline(oscNoiseBalanceParam, L::kWaveLine, 2, Parameter::Continuous);
    timeline(effectsValue0Param, L::kEffectsLine, 0, Parameter::Continuous);
    timeline(reverbSendParam, L::kEffectsLine, 1, Parameter::Continuous);
    timeline(delaySendParam, L::kEffectsLine, 2, Parameter::Continuous);
    timeline(distortionSendParam, L::kEffectsLine, 3, Parameter::Continuous);
    distortionSendParam.SetCurveType(Parameter::CubeLaw);
    timeline(lfo1DepthParam, L::kModulationLine, 0, Parameter::Continuous);
    timeline(lfo1RateParam, L::kModulationLine, 1, Parameter::Continuous);
    timeline(lfo1ShapeParam, L::kModulationLine, 2, Parameter::Discrete);
    timeline(lfo2DepthParam, L::kModulationLine, 3, Parameter::Continuous);
    timeline(lfo2RateParam, L::kModulationLine, 4, Parameter::Continuous);
    timeline(lfo2ShapeParam, L::kModulationLine, 5, Parameter::Discrete);

    lfo1SyncBridge.AddUpdateListener(this);
    lfo2SyncBridge.AddUpdateListener(this);
    tempoBridge.AddUpdateListener(this);
    timeFreeze.CreateBool("", this, Parameter::Internal);
    timeFreeze.SetBool(false);

    patchName = "<untitled>";
    patchCategory = "<untitled>";
    // The host-state buffer grows with the first state written, to the size the patch needs.
    stateBuffer = "";

    BuildFolders();

    // One breakpoint set per line, each sized from NUM_EVENTS_IN_EVENTTYPE; copyBufferFull stays
    // false until something has been copied.
    copyBuffer = std::make_unique<Breakpoint[]>(VoiceDef::kNumLines);
    for (int line = 0; line < VoiceDef::kNumLines; ++line)
        copyBuffer[line].Init(NUM_EVENTS_IN_EVENTTYPE[line]);
    copyBufferFull = false;

    keyMode.Create("KeyMode", this, Parameter::Internal, 0.0f, 2.0f, Parameter::Discrete);
    keyMode = 2.0f;
    // The top of this range is the size of the base's note pool.
    polyphony.Create("Polyphony", this, Parameter::Internal, 2.0f, 16.0f, Parameter::Discrete);
    polyphony = 8.0f;
    portamentoTime.Create("PortamentoTime", this, Parameter::Internal, 0.0f, 1.0f, Parameter::Continuous);
    portamentoTime.SetCurveType(Parameter::CubeLaw);
    portamentoTime = 1.0f;

    // The performance pads share the instrument's mutex and MIDI-learn manager, and each pad's X
    // and Y become host-automatable.
    performMods.Create(this, &midiLearn, &GetMutex());
    for (int pad = 0; pad < PerformMods::kNumPads; ++pad)
    {
        // Automatable entries take their host numbers in call order, so moving any
        // AddAutomatableParameter call renumbers the entries after it.
        AddAutomatableParameter(&performMods.GetSource(pad)->X);
        AddAutomatableParameter(&performMods.GetSource(pad)->Y);
    }

    freezePosition.Create("Freeze Position", this, Parameter::Internal, 0.0f, 1.0f, Parameter::Continuous);
    freezePosition.SetTransient(true);
    freezePosition.SetMidiLearnManager(&midiLearn);
    midiLearn.RegisterGlobalParameter(&freezePosition);
    AddAutomatableParameter(&freezePosition);

    SetCurrentVoice(0);
    followedNote = nullptr;

    enabled.CreateBool("TORVANE_ENABLED", this, Parameter::Internal);
    enabled.SetTransient(true);
    enabled.SetBool(true);
    // Registered here and removed in Unhook.
    AddMidiEventListener(&midiLearn);
    // The mappings file lives in the data folder; JoinFolder keeps a single separator before its
    // name.
    midiLearn.AutoLoadAndSave(JoinFolder(GetDataPath(), "MidiLearnMappings.dat"));

    FreeRunningLFOResetState();

    masterVolume.Create("MasterVolume", this, Parameter::Internal, 0.0f, 1.0f, Parameter::Continuous);
    masterVolume.SetCurveType(Parameter::CubeLaw);
    AddAutomatableParameter(&masterVolume);
    pitchBendRange.Create("PitchBendRange", this, Parameter::Internal, 1.0f, 12.0f, Parameter::Discrete);
    pitchBendRange = 1.0f;
    AddAutomatableParameter(&pitchBendRange);
    AddAutomatableParameters();

    // The default patch is applied only after every parameter it may set has been created.
    DefaultPatch();

    sustain = false;
    sustainPedal.Init(this);
    animationEnabled.CreateBool("AnimationEnabled", this, Parameter::Internal);
    animationEnabled.SetTransient(true);
    animationEnabled.SetBool(true);
}

void Torvane::BuildFolders()
{
    // A folder that is missing or can't be written only leaves its lists empty.
    SetRootPath(AppDataFolder(kRootBelowAppData).c_str());
    SetImagePath(AppDataFolder("/Corvella Audio/Torvane/Data/Images/").c_str());
    SetPresetsPath(AppDataFolder("/Corvella Audio/Torvane/Patches").c_str());

    ParameterFileFormat format;
    format.version = 1.0f;
    // Only files of version 1.0 are accepted.
    format.SetAcceptVersion(1.0f, 1.0f);

    format.extension = "wfm";
    format.formatName = "Waveform";
    // A single format object serves all three preset managers; its extension and name are set just
    // before each Init.
    waveformPresets.Init(JoinFolder(GetRootPath(), "Waveforms"), format);

    format.extension = "trv";
    format.formatName = "TorvanePatch";
    patchPresets.Init(JoinFolder(GetRootPath(), "Patches"), format);

    format.extension = "tvl";
    format.formatName = "Timeline";
    timelinePresets.Init(JoinFolder(GetRootPath(), "Timeline"), format);
}

// Entries 15-39 of the host's list; its index is the host's parameter number.
void Torvane::AddAutomatableParameters()
{
    // 25 entries, for host numbers 15 through 39; the array order is the host order, so new
    // entries belong at the end.
    Parameter* const entries[] = {
        &delay.enabled,
        &delay.time,
        &delay.feedback,
        &delay.mix,
        &delay.stereo,
        &reverb.enabled,
        &reverb.timeParam,
        &reverb.sizeParam,
        &reverb.mixParam,
        &distortion.enabled,
        &distortion.crunch,
        &distortion.drive,
        &distortion.output,
        &distortion.highCut,
        &globalLowFilter.enabled,
        &globalLowFilter.cutoff,
        &globalHighFilter.enabled,
        &globalHighFilter.cutoff,
        &voiceDefs[0].parameters[VoiceDef::kLevel],
        &voiceDefs[1].parameters[VoiceDef::kLevel],
        &voiceDefs[2].parameters[VoiceDef::kLevel],
        &voiceDefs[3].parameters[VoiceDef::kLevel],
        &keyMode,
        &polyphony,
        &portamentoTime,
    };
    for (Parameter* p : entries)
        AddAutomatableParameter(p);
}

Note* Torvane::CreateNote(int)
{
    // The index is ignored; every slot in the pool gets a TNote.
    return new TNote();
}

int Torvane::ResolveLayer(int voice) const
{
    // -1 means the current voice; any other value outside 0..kNumLayers-1 yields -1.
    if (voice == -1) voice = currentVoice;
    return voice >= 0 && voice < kNumLayers ? voice : -1;
}

VoiceDef* Torvane::GetVoiceDef(int layer)
{
    int const l = ResolveLayer(layer);
    // Null for an invalid layer, or before Build has allocated the voice definitions.
    return l >= 0 && voiceDefs ? &voiceDefs[l] : nullptr;
}

InstrumentEditor* Torvane::GetEditor()
{
    // Null when this thread has no editor, or when its editor is not an InstrumentEditor.
    return dynamic_cast<InstrumentEditor*>(EditorOnThisThread());
}

namespace
{
// The innermost refresh guard of the calling thread (of its strand, on a strand); each guard links
// to the one it covers.
thread_local Torvane::RefreshGuard* refreshGuards = nullptr;
StrandLocalOf<Torvane::RefreshGuard*> const refreshGuardsLocal([]() -> Torvane::RefreshGuard*&
                                                               { return refreshGuards; });
} // namespace

// Pushes this guard onto the calling thread's chain; guards are scoped objects, so they unwind in
// reverse order.
Torvane::RefreshGuard::RefreshGuard(Torvane const& instrument) : owner(&instrument), previous(refreshGuards)
{
    refreshGuards = this;
}

Torvane::RefreshGuard::~RefreshGuard()
{
    // Restores the guard this one covered.
    refreshGuards = previous;
}

bool Torvane::IsRefreshing() const
{
    // The whole chain is searched, so a guard for another instrument nested inside does not hide
    // this one.
    for (RefreshGuard const* g = refreshGuards; g != nullptr; g = g->previous)
        if (g->owner == this) return true;
    return false;
}

// The bits are handled in a fixed order, and the editor is looked up again for each one, so a
// missing editor only skips that step.
void Torvane::ApplyEditorRequests(std::uint32_t bits)
{
    if (bits & kEditorPatchLoaded)
        if (InstrumentEditor* e = GetEditor()) e->PatchLoaded();
    if (bits & kEditorPatchName)
        if (InstrumentEditor* e = GetEditor()) e->UpdatePatchName();
    if (bits & (kEditorUpdateAll | kEditorRefreshParameters | kEditorEditTime))
    {
        // The controls report their values again; the instrument must not act on them.
        RefreshGuard guard(*this);
        if (bits & kEditorUpdateAll)
            if (InstrumentEditor* e = GetEditor()) e->UpdateAll();
        if (bits & kEditorEditTime)
            if (InstrumentEditor* e = GetEditor()) e->UpdatedEditTime();
        // UpdateGUI runs only while an editor exists.
        if ((bits & (kEditorRefreshParameters | kEditorEditTime)) && GetEditor() != nullptr) UpdateGUI();
    }
    if (bits & kEditorDeselectBreakpoints)
        if (InstrumentEditor* e = GetEditor()) e->DeselectBreakpoints();
    if (bits & kEditorSnapLabel)
        if (InstrumentEditor* e = GetEditor()) e->UpdateSnapLabel();
    if (bits & kEditorEventLines)
        if (InstrumentEditor* e = GetEditor()) e->UpdateEventLines();
}

void Torvane::SetPatchCategory(char const* category)
{
    // The text is bounded before the lock is taken. After the swap, bounded holds the old
    // category, which is destroyed only after the lock is released.
    String bounded = BoundedText(category);
    std::lock_guard<std::mutex> lock(patchTextMutex);
    patchCategory.Swap(bounded);
}

void Torvane::UpdateEventLines()
{
    // Posted rather than called directly, so ApplyEditorRequests does the update later.
    PostEditorRequests(kEditorEventLines);
}

void Torvane::UpdateGUI()
{
    RefreshAllParameterListeners(1, false);
}
