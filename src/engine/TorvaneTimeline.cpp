// The editor's side of the timeline: the edit time, the layer switch, single-value reads and
// writes at the edit time, and the selection state that the editing parameters consult.

#include <cmath>
#include <utility>

#include "engine/Torvane.h"

// ---------------------------------------------------------------------------------------------
// Edit time and current layer

namespace
{
// Snaps a requested edit time to a whole, non-negative value no greater than kMaxEditTime. For
// example, 12.9 becomes 12 and -3 becomes 0. NaN and infinity become 0, not the maximum, because
// the finiteness test runs before the clamp.
float ValidEditTime(float t)
{
    t = std::trunc(t);
    if (!std::isfinite(t) || t < 0.0f) t = 0.0f;
    return t > Torvane::kMaxEditTime ? Torvane::kMaxEditTime : t;
}
} // namespace

// Moves the edit cursor as a user choice and clears the follow flag. The layer's duration is read
// under the mutex, but freezePosition is computed after it is released.
void Torvane::SetEditTime(float t)
{
    t = ValidEditTime(t);
    float d = 0.0f;
    {
        // A note starting on the audio thread reads the edit time under this mutex.
        AudioAPI::Lock hold(GetMutex());
        editTime = t;
        editTimeFollowed = false;
        d = voiceDefs[currentVoice].GetDuration();
    }
    {
        RefreshGuard guard(*this);
        // Stores the cursor as a fraction of the current layer's longest line. For example, t =
        // 44100 in a layer lasting 132300 gives about 0.333. An empty layer (duration 0) gives 0
        // instead of dividing by zero.
        freezePosition = d != 0.0f ? t / d : 0.0f;
    }
    PostEditorRequests(kEditorEditTime | kEditorRefreshParameters);
}

// Uses the same validation as SetEditTime, but marks the time as followed and leaves
// freezePosition as it was.
void Torvane::FollowEditTime(float t)
{
    t = ValidEditTime(t);
    {
        AudioAPI::Lock hold(GetMutex());
        editTime = t;
        editTimeFollowed = true;
    }
    PostEditorRequests(kEditorEditTime | kEditorRefreshParameters);
}

// An out-of-range layer is ignored without any request being posted. Otherwise the switch and the
// rebinding of every bridge happen under one lock, so no bridge is read while it still points at
// the old layer.
void Torvane::SetCurrentVoice(int layer)
{
    if (layer < 0 || layer >= kNumLayers) return;
    AudioAPI::Lock hold(GetMutex());
    currentVoice = layer;

    Parameter* const p = voiceDefs[layer].parameters;
    std::pair<BridgeParameter*, int> const bindings[] = {
        {&layerOnBridge, VoiceDef::kLayerOn},
        {&unisonBridge, VoiceDef::kUnisonCount},
        {&filterOnBridge, VoiceDef::kFilterOn},
        {&keyFollowBridge, VoiceDef::kCutoffFollowsNote},
        {&lfo1SyncBridge, VoiceDef::kLFO1Sync},
        {&lfo2SyncBridge, VoiceDef::kLFO2Sync},
        {&lfo1PositiveOnlyBridge, VoiceDef::kLFO1PositiveOnly},
        {&lfo2PositiveOnlyBridge, VoiceDef::kLFO2PositiveOnly},
        {&lfo1FreeRunningBridge, VoiceDef::kLFO1FreeRunning},
        {&lfo2FreeRunningBridge, VoiceDef::kLFO2FreeRunning},
        {&releaseBridge, VoiceDef::kReleaseTime},
        {&loopAfterReleaseBridge, VoiceDef::kLoopAfterRelease},
        {&tempoBridge, VoiceDef::kTimelineInTempo},
    };
    // Points each of the 13 bridge parameters at the same-index parameter of the new layer. kLevel
    // has no bridge here.
    for (auto const& [bridge, index] : bindings)
        bridge->SetBridgeParameter(&p[index]);

    if (HasGUI())
    {
        PostEditorRequests(kEditorUpdateAll | kEditorRefreshParameters | kEditorDeselectBreakpoints);
        // Drops the multiple selection, because its records describe breakpoints of the previous
        // layer.
        SetMultipleSelection(nullptr);
    }
}

void Torvane::ResetVoice(int layer)
{
    int const l = ResolveLayer(layer);
    // A negative result from ResolveLayer means there is nothing to reset.
    if (l < 0) return;
    // Every sounding voice of the layer reads the definition each block: the default waves are
    // built outside the mutex and swapped in under it with the lines and settings.
    ResetLayers(l, l,
                [this, l](DefaultWaves& staged)
                {
                    // Runs inside ResetLayers with the waves already built in staged, so only the
                    // swap and the settings reset happen here.
                    InstallDefaultWaves(staged, l);
                    voiceDefs[l].CreateDefaultSettings();
                    MarkEditedByEditor();
                });
    PostEditorRequests(kEditorUpdateAll | kEditorRefreshParameters);
}

// ---------------------------------------------------------------------------------------------
// Single values at the edit time

namespace
{
bool ValidLine(int line)
{
    return line >= 0 && line < VoiceDef::kNumLines;
}
} // namespace

// Invalid arguments return 0.0, which a caller cannot tell apart from a stored value of zero.
float Torvane::GetEvent(int voice, int line, int valueIndex)
{
    if (voice < 0 || voice >= kNumLayers || !ValidLine(line) || valueIndex < 0 ||
        valueIndex >= NUM_EVENTS_IN_EVENTTYPE[line])
        return 0.0f;
    AudioAPI::Lock hold(GetMutex());
    return voiceDefs[voice].lines[line].ValueAtTime(editTime, valueIndex, nullptr, false);
}

// Returns true only when a new breakpoint was created at the edit time. Updating an existing one
// returns false, the same as a rejected call.
bool Torvane::SetEvent(int voice, int line, int valueIndex, float value)
{
    if (voice < 0 || voice >= kNumLayers || !ValidLine(line) || valueIndex < 0 ||
        valueIndex >= NUM_EVENTS_IN_EVENTTYPE[line] || !std::isfinite(value))
        return false;
    AudioAPI::Lock hold(GetMutex());
    // While the editor follows a playing note the cursor moves by itself.
    if (followedNote != nullptr && animationEnabled.GetBool() && !timeFreeze.GetBool() && HasGUI())
        return false;
    bool created = false;
    // With force false, a breakpoint already at exactly editTime is reused instead of duplicated.
    Breakpoint* p = CreateEventBreakpoint(editTime, voice, line, &created, false);
    if (p == nullptr) return false;
    // A patch's stored row amounts come in here too.
    p->values[valueIndex] = VoiceDef::ClampLineValue(line, valueIndex, value);
    MarkEditedByEditor();
    return created;
}

// Always returns 0. An index outside the envelope changes nothing and does not mark the patch
// edited.
int Torvane::SetEvent(int voice, int line, int valueIndex, int index, float value)
{
    if (voice < 0 || voice >= kNumLayers || !ValidLine(line) || valueIndex < 0 ||
        valueIndex >= NUM_EVENTS_IN_EVENTTYPE[line] || !std::isfinite(value))
        return 0;
    AudioAPI::Lock hold(GetMutex());
    // As the form above: under Time Freeze the cursor stays where the editor put it.
    if (followedNote != nullptr && animationEnabled.GetBool() && !timeFreeze.GetBool() && HasGUI()) return 0;
    EventEnvelope& points = voiceDefs[voice].lines[line];
    if (index >= 0 && index < points.Size())
    {
        points[index].values[valueIndex] = VoiceDef::ClampLineValue(line, valueIndex, value);
        MarkEditedByEditor();
    }
    return 0;
}

// Relies on points being sorted by time. The scan stops at the first point at or after time, so an
// exact match is found only if it comes first among equal times. With force true, a second point
// at the same time is inserted.
Breakpoint* Torvane::CreateEventBreakpoint(float time, int voice, int line, bool* created, bool force)
{
    if (voice < 0 || voice >= kNumLayers || !ValidLine(line)) return nullptr;
    EventEnvelope& points = voiceDefs[voice].lines[line];
    for (long i = 0; i < points.Size(); ++i)
    {
        float const t = points[i].time;
        if (t == time && !force)
        {
            if (created != nullptr) *created = false;
            return &points[i];
        }
        if (t >= time) break;
    }
    if (created != nullptr) *created = true;
    return points.InsertBreakpoint(time, true, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Selection state consulted by the editing parameters

void Torvane::SetMultipleSelection(std::vector<MultipleSelectionBreakpoint>* sel)
{
    // The pointer is stored as given. The vector's lifetime is kept by the caller, and nullptr
    // means no selection.
    multipleSelection = sel;
    // The references are made once and cleared where they are from then on: a reset clears the
    // selection under the plug-in mutex, where nothing may be allocated.
    if (selectionReference.size() != static_cast<std::size_t>(VoiceDef::kNumLines))
    {
        selectionReference.clear();
        for (int line = 0; line < VoiceDef::kNumLines; ++line)
            selectionReference.push_back(std::make_shared<Breakpoint>());
    }
    for (int line = 0; line < VoiceDef::kNumLines; ++line)
    {
        Breakpoint& reference = *selectionReference[static_cast<std::size_t>(line)];
        // Every call resets each line's relative-change reference to zero, so a new selection
        // starts centred.
        reference.Init(NUM_EVENTS_IN_EVENTTYPE[line]);
        reference.time = 0.0f;
        reference.SetYs(0.0f);
    }
}

// Returns the normalised offset from centre that relative edits have accumulated for this line, or
// 0 for an invalid line or value index.
float Torvane::MultipleSelectionGetRelativeChange(int line, int valueIndex)
{
    if (!ValidLine(line) || static_cast<std::size_t>(line) >= selectionReference.size()) return 0.0f;
    Breakpoint const& reference = *selectionReference[static_cast<std::size_t>(line)];
    if (valueIndex < 0 || valueIndex >= reference.numValues) return 0.0f;
    return reference.values[valueIndex];
}

// Searches only the current layer. A point matches when its time and each of the record's values
// are exactly equal; points holding fewer values than the record are skipped. Several points can
// match one record.
std::vector<Breakpoint*> Torvane::FindEventBreakpoints(MultipleSelectionBreakpoint* record)
{
    std::vector<Breakpoint*> found;
    if (record == nullptr || !ValidLine(record->line)) return found;
    EventEnvelope& points = voiceDefs[currentVoice].lines[record->line];
    for (long i = 0; i < points.Size(); ++i)
    {
        Breakpoint& p = points[i];
        if (p.time != record->time || static_cast<long>(record->values.size()) > p.numValues) continue;
        bool same = true;
        for (std::size_t k = 0; k < record->values.size() && same; ++k)
            same = p.values[k] == record->values[k];
        if (same) found.push_back(&p);
    }
    return found;
}

void Torvane::MultipleSelectionParameterChange(int line, int valueIndex, float value, Parameter* control)
{
    // Mode 2 sets an absolute value and mode 1 applies a relative change; any other mode returns
    // without locking.
    int const mode = multipleSelectionMode.GetInt();
    std::vector<MultipleSelectionBreakpoint>* const selected = multipleSelection.load();
    if (selected == nullptr || control == nullptr || !ValidLine(line) || valueIndex < 0 ||
        valueIndex >= NUM_EVENTS_IN_EVENTTYPE[line] || (mode != 1 && mode != 2))
        return;

    AudioAPI::Lock hold(GetMutex());
    MarkEditedByEditor();
    // The matches are found before anything changes: changing a value ends its match.
    std::vector<std::pair<MultipleSelectionBreakpoint*, std::vector<Breakpoint*>>> targets;
    for (MultipleSelectionBreakpoint& record : *selected)
    {
        if (record.line == line && valueIndex < static_cast<int>(record.values.size()))
            targets.emplace_back(&record, FindEventBreakpoints(&record));
    }

    if (mode == 2)
    {
        value = VoiceDef::ClampLineValue(line, valueIndex, value);
        for (auto& [record, matches] : targets)
        {
            for (Breakpoint* p : matches)
                p->values[valueIndex] = value;
            // The record is updated only when something matched, so it keeps describing the
            // changed points for the next search.
            if (!matches.empty()) record->values[static_cast<std::size_t>(valueIndex)] = value;
        }
        return;
    }

    float const range = control->GetRange();
    float& reference = selectionReference[static_cast<std::size_t>(line)]->values[valueIndex];
    float const before = reference;
    // Centres the control's normalised position, giving a range of -0.5 to 0.5. For example, with
    // min -1, max 1 (range 2), reference 0 and the control at 0.75: x = 0.25, so delta = 0.5.
    float const x = control->Normalise(value) - 0.5f;
    float delta = (x - before) * range;
    float const lo = control->GetMinValue();
    float const hi = control->GetMaxValue();
    // Shrinks delta so that no matched point passes the control's limits. In the example above, a
    // point at 0.8 with hi 1 cuts delta to 0.2, and every point then moves by that same amount.
    for (auto& [record, matches] : targets)
    {
        for (Breakpoint* p : matches)
        {
            float const v = p->values[valueIndex];
            if (v + delta > hi)
                delta = hi - v;
            else if (v + delta < lo)
                delta = lo - v;
        }
    }
    for (auto& [record, matches] : targets)
    {
        for (Breakpoint* p : matches)
        {
            p->values[valueIndex] += delta;
            record->values[static_cast<std::size_t>(valueIndex)] = p->values[valueIndex];
            // Advances the reference by the delta actually applied, in normalised units: 0 + 0.2 /
            // 2 = 0.1 in the example. With no matches, it stays where it was.
            reference = before + delta / range;
        }
    }
}
