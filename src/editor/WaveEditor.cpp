/*
 * A modal editor for one wave slot of an instrument layer: it draws the slot's single cycle as a
 * freehand line and shows the cycle's lowest partials as amplitude and phase bars. Create finds
 * the layer whose wave definition matches, builds the window and both child graphs, then blocks in
 * RunModal. Refresh runs an FFT over the copied cycle to fill the amplitude and phase arrays that
 * PartialGraph copies. A freehand stroke rebuilds the slot from the drawn cycle on mouse release,
 * and a phase drag rebuilds it at once. An amplitude drag only sets partialsChanged; the repeating
 * timer, Close, Save and the end of the modal run push it through ApplyPendingPartials, and each
 * rebuild copies the cycle back so WaveGraph shows what the slot now holds.
 */
#include "editor/WaveEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/FFT.h"
#include "editor/Layout.h"
#include "editor/TSaveDialog.h"
#include "engine/Torvane.h"
#include "framework/Paths.h"
#include "framework/SaveReport.h"
#include "platform/MessagePopup.h"
#include "toolkit/GraphicsContext.h"

namespace
{
constexpr float kTwoPi = 6.2831855f;

// Only the file name is given; MakeImagePath turns it into the full image path.
void Load(Image& image, char const* name)
{
    image.LoadFromFile(MakeImagePath(name));
}

// The row of value v in a graph whose middle line is at `middle` (positive values above it).
long Row(long middle, float v)
{
    // A NaN or infinite sample is drawn on the middle line.
    if (!std::isfinite(v)) v = 0.0f;
    // With middle 100, v = 0.5 gives row 50 and v = -1 gives row 200; values beyond -1..1 fall
    // outside the graph.
    float const row = static_cast<float>(middle) - v * static_cast<float>(middle);
    // The clamp keeps the float-to-long conversion in range when v is huge.
    return static_cast<long>(std::clamp(row, -100000.0f, 100000.0f));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Editor

WaveEditor::~WaveEditor()
{
    // Stopping the timer here means no TimerEvent can reach an editor that is being destroyed.
    StopTimer(kRebuildTimer);
}

void WaveEditor::Create(Window* parent, Torvane* torvane, long px, long py, VectorMipOscWaveDef* waves,
                        int waveSlot)
{
    // Without an instrument nothing is built and no modal run starts.
    if (torvane == nullptr) return;
    instrument = torvane;
    wave = waves;
    slot = waveSlot;
    // The current voice is the default layer; the loop replaces it with any layer whose wave
    // definition is the one passed in, and the last match wins.
    layer = instrument->GetCurrentVoice();
    for (int l = 0; l < Torvane::kNumLayers; ++l)
    {
        VoiceDef* def = instrument->GetVoiceDef(l);
        if (def != nullptr && &def->waveDef == waves) layer = l;
    }
    // A null wave pointer means the chosen layer's own wave definition.
    if (wave == nullptr) wave = &instrument->GetVoiceDef(layer)->waveDef;
    // A String thrown while loading images or building controls is shown in a popup, and the
    // editor returns without running modally.
    try
    {
        Load(background, "WaveEditorBackground.png");
        namespace we = layout::waveeditor;
        CreateFrame(parent, px, py, we::kSize.w, we::kSize.h);
        EnableDragging(true);
        // Refresh runs before Build because each graph copies the cycle or the partials when it is
        // created.
        Refresh();
        ForceRepaint();
        Build();
    }
    catch (String const& error)
    {
        MessagePopup(error, "Torvane Error in WaveEditor::Create");
        return;
    }
    // Setting up the editor is not an edit, so nothing is pending when the run starts.
    partialsChanged = false;
    // While the editor runs modally, the timer flushes amplitude drags at a fixed period.
    StartTimer(kRebuildTimer, kRebuildPeriodMs);
    // Blocks until QuitModal is called from the close path.
    RunModal();
    StopTimer(kRebuildTimer);
    // However the run ended, the last amplitude drag is not lost.
    ApplyPendingPartials();
}

void WaveEditor::Build()
{
    namespace we = layout::waveeditor;
    // The graphs are created before the buttons, and each button's images are loaded just before
    // the button that uses them.
    waveGraph.Create(this, we::kWaveGraph.x, we::kWaveGraph.y);
    partialGraph.Create(this, we::kPartialGraph.x, we::kPartialGraph.y);
    Load(closeUp, "CloseUp.png");
    Load(closeDown, "CloseDown.png");
    closeButton.Create(this, kCloseId, this, we::kClose.x, we::kClose.y, &closeUp, &closeDown);
    // The close box and the close button share kCloseId, so both go through the close path in
    // ButtonPressed.
    closeBox.Create(this, we::kCloseBox.x, we::kCloseBox.y, kCloseId, this);
    Load(saveUp, "SaveUpBut.png");
    Load(saveDown, "SaveDownBut.png");
    saveButton.Create(this, kSaveId, this, we::kSave.x, we::kSave.y, &saveUp, &saveDown);
}

void WaveEditor::Refresh()
{
    // The arrays are cleared first, so a cycle too short to analyse, or an FFT that fails to set
    // up, leaves every partial at zero.
    amplitudes.fill(0.0f);
    phases.fill(0.0f);
    if (instrument == nullptr) return;
    long const n = instrument->CopyWaveCycle(layer, slot, cycle);
    // Fewer than 4 samples would leave no bin above DC below n / 2.
    if (n < 4) return;
    FFT fft;
    try
    {
        // Init may throw for a length the FFT can't handle; the partials then stay at zero.
        fft.Init(n);
    }
    catch (std::exception const&)
    {
        return;
    }
    std::copy(cycle.begin(), cycle.end(), fft.GetSamples());
    fft.ForwardFFT(true);
    // Bin 0 is DC and is skipped, and bin h is stored at index h - 1. With n = 256, bins 1..127
    // are read, up to kNumPartials of them; with n = 4, only bin 1 is read.
    long const last = std::min<long>(kNumPartials, n / 2 - 1);
    for (long h = 1; h <= last; ++h)
    {
        float const a = fft.GetAmps()[h];
        float const p = fft.GetPhases()[h];
        amplitudes[static_cast<std::size_t>(h - 1)] = std::isfinite(a) ? a : 0.0f;
        phases[static_cast<std::size_t>(h - 1)] = std::isfinite(p) ? p : 0.0f;
    }
}

void WaveEditor::SetPartialAmp(int index, float a)
{
    // An index outside 0..kNumPartials-1 is ignored.
    if (index < 0 || index >= kNumPartials) return;
    amplitudes[static_cast<std::size_t>(index)] = a;
    // The slot is not rebuilt here; ApplyPendingPartials does that later from the whole amplitude
    // array.
    partialsChanged = true;
}

void WaveEditor::SetPhase(int index, float p)
{
    if (index < 0 || index >= kNumPartials) return;
    phases[static_cast<std::size_t>(index)] = p;
    // The rebuild uses every amplitude, including any drag not yet applied, so nothing is left
    // pending afterwards.
    instrument->SetWaveFromPartials(layer, slot, kNumPartials, amplitudes.data(), phases.data());
    partialsChanged = false;
    // The rebuilt cycle is copied back for the freehand view; the partial graph already holds the
    // new phase.
    instrument->CopyWaveCycle(layer, slot, cycle);
    waveGraph.Refresh();
}

void WaveEditor::GraphUpdated(std::vector<float> const& samples)
{
    // A cycle of another length (the slot was reshaped meanwhile) is refused; the views then
    // show the slot as it is.
    instrument->SetWaveFromCycle(layer, slot, samples.data(), static_cast<long>(samples.size()),
                                 kNumPartials);
    // The drawn cycle replaces the slot, so any amplitude drag not yet applied is dropped, and
    // Refresh then analyses the slot again so the bars match the new shape.
    partialsChanged = false;
    Refresh();
    waveGraph.Refresh();
    partialGraph.Refresh(true);
}

void WaveEditor::ApplyPendingPartials()
{
    // Does nothing unless an amplitude drag has been recorded since the last rebuild.
    if (!partialsChanged || instrument == nullptr) return;
    partialsChanged = false;
    instrument->SetWaveFromPartials(layer, slot, kNumPartials, amplitudes.data(), phases.data());
    instrument->CopyWaveCycle(layer, slot, cycle);
    // Only the freehand view is refreshed; the partial graph's bars are where the amplitudes came
    // from.
    waveGraph.Refresh();
}

void WaveEditor::TimerEvent(int id)
{
    // Any other timer id is ignored.
    if (id == kRebuildTimer) ApplyPendingPartials();
}

void WaveEditor::ButtonPressed(int id)
{
    if (id == kCloseId)
    {
        // Create also flushes after RunModal returns; the second call does nothing because the
        // flag is already clear.
        ApplyPendingPartials();
        QuitModal();
    }
    else if (id == kSaveId)
    {
        Save();
    }
}

void WaveEditor::Save()
{
    // Flushing first makes the saved waveform include the latest amplitude drag.
    ApplyPendingPartials();
    long px = 50;
    long py = 50;
    // The dialog opens 50 pixels right of and below the editor's top-left corner, converted to
    // screen coordinates.
    ConvertLocalToScreen(px, py);
    String category;
    String chosen;
    TSaveDialog dialog;
    // When Create returns false, nothing is saved.
    if (!dialog.Create(this, px, py, instrument->GetWaveformPresetManager(), category, chosen,
                       "Save waveform", -1, ""))
        return;
    SaveOutcome outcome;
    // The wave definition is saved with the slot number, not the layer.
    instrument->SaveWaveform(wave, slot, category, chosen, &outcome);
    ReportSave(outcome, "Error: Could not save waveform", "The waveform was saved", "File error",
               "Waveform saved");
}

void WaveEditor::Repaint(GraphicsContext& gc)
{
    background.Draw(&gc, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Freehand graph

void WaveGraph::Create(WaveEditor* owner, long px, long py)
{
    editor = owner;
    name = "WaveGraph";
    CreateChildWindow(editor, layout::waveeditor::kWaveGraph.w, layout::waveeditor::kWaveGraph.h, px, py);
    // Row and the stroke mapping both measure values from this middle line.
    middle = height / 2;
    Refresh();
}

void WaveGraph::Refresh()
{
    // The graph keeps its own copy of the cycle; a stroke edits this copy until the mouse is
    // released.
    if (editor != nullptr) samples = editor->Cycle();
    ForceRepaint();
}

void WaveGraph::Repaint(GraphicsContext& gc)
{
    std::size_t const n = samples.size();
    // Fewer than two samples make no line, so nothing is drawn.
    if (n < 2) return;
    gc.SetPenColour(150, 150, 205, 1, 255);
    // Pixels per sample: a width of 256 with 512 samples gives 0.5.
    float const step = static_cast<float>(width) / static_cast<float>(n);
    gc.MoveTo(0, Row(middle, samples[0]));
    for (std::size_t i = 1; i < n; ++i)
        gc.LineTo(static_cast<long>(static_cast<float>(i) * step), Row(middle, samples[i]));
    gc.EndLine();
}

int WaveGraph::Index(long px) const
{
    long const n = static_cast<long>(samples.size());
    float const step = static_cast<float>(width) / static_cast<float>(n);
    // The inverse of Repaint's step: with width 256 and 128 samples (step 2), px 11 gives 5, and
    // px -3 gives -1, which the clamp turns into 0. MouseMoved calls this only when samples is
    // non-empty.
    float const i = std::trunc(static_cast<float>(px) / step);
    return static_cast<int>(std::clamp(i, 0.0f, static_cast<float>(n - 1)));
}

void WaveGraph::LButtonDown(long px, long py)
{
    CaptureMouse();
    // Storing the press point makes the first MouseMoved write a single sample (i equals j).
    last = GPoint(px, py);
    MouseMoved(px, py);
}

void WaveGraph::MouseMoved(long px, long py)
{
    // Moves without capture are ignored, and a zero middle would make the division below
    // meaningless.
    if (!IsMouseCaptured() || samples.empty() || middle == 0) return;
    int const i = Index(px);
    // last.x < 0 means the stroke has no previous point, so j is the same as i.
    int const j = Index(last.x < 0 ? px : last.x);
    // The stroke writes only what the graph shows, -1..1, however far past its edges the
    // captured pointer goes (the line joins it to a value the stroke wrote, held the same way).
    float const v = std::clamp(static_cast<float>(py - middle) / static_cast<float>(-middle), -1.0f, 1.0f);
    // The old value at j is read before sample i is written.
    float const vj = std::clamp(samples[static_cast<std::size_t>(j)], -1.0f, 1.0f);
    samples[static_cast<std::size_t>(i)] = v;
    // The samples between the previous and current points are filled along a straight line so a
    // fast move leaves no gaps. With i = 2 (v = 1) and j = 6 (vj = 0), samples 2..6 become 1,
    // 0.75, 0.5, 0.25 and 0.
    if (i != j)
    {
        int const lo = std::min(i, j);
        int const hi = std::max(i, j);
        float const from = i < j ? v : vj;
        float const to = i < j ? vj : v;
        for (int k = lo; k <= hi; ++k)
            samples[static_cast<std::size_t>(k)] =
                from + (to - from) * static_cast<float>(k - lo) / static_cast<float>(hi - lo);
    }
    last = GPoint(px, py);
    ForceRepaint();
}

void WaveGraph::LButtonUp(long, long)
{
    bool const drawing = IsMouseCaptured();
    ReleaseMouse();
    // Clearing last.x makes the next stroke start without a line from this one.
    last.x = -1;
    // Only a stroke that began in this graph is sent, and the whole cycle is sent once, on
    // release.
    if (drawing && editor != nullptr) editor->GraphUpdated(samples);
}

// ---------------------------------------------------------------------------------------------
// Partial graph

namespace
{
// One zoom level: bar width and gap in pixels, how many partials are shown, the label and the pan
// bar's width. At zoom 1 the pitch is 2 for 255 bars; at zoom 4 it is 16 for 32 bars, 512 pixels.
struct ZoomStep
{
    int bar;
    int gap;
    int shown;
    char const* label;
    long panBar;
};
// Indexed by zoom - 1.
constexpr ZoomStep kZoomSteps[4] = {
    {1, 1, 255, "1x", 512}, {2, 2, 127, "2x", 256}, {4, 4, 64, "4x", 128}, {12, 4, 32, "8x", 64}};
} // namespace

void PartialGraph::Create(WaveEditor* owner, long px, long py)
{
    namespace we = layout::waveeditor;
    editor = owner;
    name = "PartialGraph";
    CreateChildWindow(editor, we::kPartialGraph.w, we::kPartialGraph.h, px, py);
    // The arrays are copied without a repaint, before any child control exists.
    Refresh(false);
    Load(plus, "Plus.png");
    Load(plusPressed, "PlusPressed.png");
    Load(minus, "Minus.png");
    Load(minusPressed, "MinusPressed.png");
    Load(zoomImage, "ZoomLabel.png");
    Load(panTrack, "PartialScrollBar.png");
    zoomOut.Create(this, kZoomOutId, this, we::kZoomOut.x, we::kZoomOut.y, &minus, &minusPressed);
    zoomIn.Create(this, kZoomInId, this, we::kZoomIn.x, we::kZoomIn.y, &plus, &plusPressed);
    zoomLabel.Create(this, "1x", we::kZoomText.w, we::kZoomText.h, we::kZoomText.x, we::kZoomText.y);
    zoomLabel.SetTextColour(Colour(255, 255, 255, 255), false);
    partialLabel.Create(this, "", we::kPartialText.w, we::kPartialText.h, we::kPartialText.x,
                        we::kPartialText.y);
    partialLabel.SetTextColour(Colour(255, 255, 255, 255), false);
    SetPartialLabel();
    // Sets the bar metrics, pan travel and label that Repaint and MouseMoved depend on.
    SetZoom(1);
    ForceRepaint();
}

void PartialGraph::Refresh(bool redraw)
{
    if (editor == nullptr) return;
    for (std::size_t i = 0; i < amps.size(); ++i)
    {
        amps[i] = editor->Amplitudes()[i];
        phases[i] = editor->Phases()[i];
        // A partial quieter than 0.001, or with a phase above 2π, is shown with zero phase.
        if (amps[i] < 0.001f || phases[i] > 6.28318f) phases[i] = 0.0f;
    }
    if (redraw) ForceRepaint();
}

void PartialGraph::SetZoom(int z)
{
    // Zoom stays within 1..4, so pressing past either end only applies the same level again.
    zoom = std::clamp(z, 1, 4);
    ZoomStep const& s = kZoomSteps[zoom - 1];
    barWidth = s.bar;
    gap = s.gap;
    shown = s.shown;
    panBarWidth = s.panBar;
    travel = static_cast<float>(kTrackWidth - panBarWidth);
    // When the pan bar is as wide as the track, travel is zero and the reciprocal is set to zero,
    // so there is no division by zero.
    travelReciprocal = travel > 0.0f ? 1.0f / travel : 0.0f;
    zoomLabel.SetLabel(s.label, true);
    // panPos is kept and firstShown is worked out again for the new travel.
    SetPanPos(panPos);
    ForceRepaint();
}

void PartialGraph::ButtonPressed(int id)
{
    SetZoom(id == kZoomInId ? zoom + 1 : zoom - 1);
}

void PartialGraph::SetPanPos(float p)
{
    if (!std::isfinite(p)) p = 0.0f;
    panPos = std::clamp(p, 0.0f, 1.0f);
    // The first partial shown is half the bar's pixel offset: with travel 200 and panPos 0.5,
    // firstShown is 50.
    firstShown = static_cast<int>(panPos * travel / 2.0f);
}

bool PartialGraph::PanBarHittest(long px, long py) const
{
    // The same left edge and the same 217..224 band that Repaint uses to draw the bar.
    long const left = static_cast<long>(panPos * travel);
    return px >= left && px <= left + panBarWidth && py >= 217 && py <= 217 + 7;
}

bool PartialGraph::SetAmp(int index, float a)
{
    if (index < 0 || index >= kNumPartials) return false;
    a = std::clamp(a, 0.0f, 1.0f);
    // The return value lets MouseMoved skip a push to the editor when a drag lands on the value
    // already stored.
    bool const changed = amps[static_cast<std::size_t>(index)] != a;
    amps[static_cast<std::size_t>(index)] = a;
    return changed;
}

bool PartialGraph::SetPhase(int index, float p)
{
    if (index < 0 || index >= kNumPartials) return false;
    // Phases are kept within 0..2π, the range the phase bars show.
    p = std::clamp(p, 0.0f, kTwoPi);
    bool const changed = phases[static_cast<std::size_t>(index)] != p;
    phases[static_cast<std::size_t>(index)] = p;
    return changed;
}

void PartialGraph::SetPartialLabel()
{
    char text[32];
    // hoverPartial is 1-based, so the first partial reads as "Partial: 1".
    if (hover)
        std::snprintf(text, sizeof text, "Partial: %i", hoverPartial);
    else
        std::snprintf(text, sizeof text, "Partial: ---");
    partialLabel.SetLabel(text, true);
}

void PartialGraph::Repaint(GraphicsContext& gc)
{
    long const pitch = barWidth + gap;
    long right = 0;
    for (int q = 0; q < shown; ++q)
    {
        int const index = firstShown + q;
        if (index >= kNumPartials) break;
        float const a = amps[static_cast<std::size_t>(index)];
        long const x0 = pitch * q;
        // Amplitude bars rise from kAmpBase and reach kAreaHeight at amplitude 1; the green
        // channel falls from 255 to 0 as amplitude rises, going from yellow to red.
        long const h = static_cast<long>(kAreaHeight * a);
        gc.SetPenColour(255, 255 - static_cast<int>(255.0f * a), 0, 1, 255);
        if (h > 0) gc.DrawFilledRect(x0, kAmpBase - h, barWidth, h);
        // right ends at the last bar drawn, so the phase baseline spans only the bars shown.
        right = x0 + barWidth;
    }
    gc.SetPenColour(255, 255, 255, 1, 255);
    gc.DrawLine(0, kPhaseTop, right, kPhaseTop);
    gc.SetPenColour(150, 150, 160, 1, 255);
    for (int q = 0; q < shown; ++q)
    {
        int const index = firstShown + q;
        if (index >= kNumPartials) break;
        // Phase bars hang down from kPhaseTop, and a phase of 2π fills kAreaHeight.
        long const h = static_cast<long>(kAreaHeight * phases[static_cast<std::size_t>(index)] / kTwoPi);
        if (h > 0) gc.DrawFilledRect(pitch * q, kPhaseTop, barWidth, h);
    }
    namespace we = layout::waveeditor;
    zoomImage.Draw(&gc, we::kZoomLabel.x, we::kZoomLabel.y);
    panTrack.Draw(&gc, we::kPanTrack.x, we::kPanTrack.y);
    gc.SetPenColour(160, 150, 150, 1, 255);
    gc.DrawFilledRect(static_cast<long>(panPos * travel), 217, panBarWidth, 7);
}

void PartialGraph::LButtonDown(long px, long py)
{
    // The amplitude area is tested first, so a press above kAmpBase never starts a pan, and only
    // one drag flag is set for each press.
    if (py <= kAmpBase)
    {
        ampDrag = true;
        CaptureMouse();
        MouseMoved(px, py);
    }
    else if (PanBarHittest(px, py))
    {
        panDrag = true;
        panStartX = px;
        // Panning is measured from the press, so the bar keeps its offset under the pointer.
        panStartPos = panPos;
        CaptureMouse();
    }
    else if (py >= kPhaseTop && py <= kPhaseTop + kAreaHeight)
    {
        phaseDrag = true;
        CaptureMouse();
        MouseMoved(px, py);
    }
}

void PartialGraph::MouseMoved(long px, long py)
{
    long const pitch = barWidth + gap;
    // Adding half a gap moves each bar's hit zone half a gap to the left. At zoom 2 (pitch 4,
    // half-gap 1), px 9 gives 10 / 4 = 2, the third bar shown.
    long const index = (px + gap / 2) / pitch + firstShown;
    bool const wasHover = hover;
    int const wasPartial = hoverPartial;
    // Hover is tracked on every move, dragging or not. The px + gap / 2 >= 0 test is needed
    // because integer division rounds toward zero, which would put a slightly negative x on the
    // first bar.
    hover = index >= 0 && index < firstShown + shown && px + gap / 2 >= 0;
    hoverPartial = hover ? static_cast<int>(index) + 1 : 0;
    if (hover != wasHover || hoverPartial != wasPartial) SetPartialLabel();
    // A drag may reach any real partial, even one that is not shown.
    bool const inRange = px + gap / 2 >= 0 && index >= 0 && index < kNumPartials;
    if (ampDrag)
    {
        if (!inRange) return;
        int const i = static_cast<int>(index);
        // Row 0 is amplitude 1 and row kAreaHeight is 0; SetAmp clamps whatever lies beyond.
        float const a = 1.0f - static_cast<float>(py) / static_cast<float>(kAreaHeight);
        if (SetAmp(i, a))
        {
            // The clamped value is passed on, and the editor only records it until the next flush.
            editor->SetPartialAmp(i, amps[static_cast<std::size_t>(i)]);
            ForceRepaint();
        }
    }
    else if (phaseDrag)
    {
        if (!inRange) return;
        int const i = static_cast<int>(index);
        // The offset below kPhaseTop maps kAreaHeight onto 2π.
        float const p = static_cast<float>(py - kPhaseTop) * kTwoPi / static_cast<float>(kAreaHeight);
        if (SetPhase(i, p))
        {
            // The editor rebuilds the wave at once for a phase change.
            editor->SetPhase(i, phases[static_cast<std::size_t>(i)]);
            ForceRepaint();
        }
    }
    else if (panDrag)
    {
        // At zoom 1 the bar fills the track: there is nowhere to pan.
        if (travel <= 0.0f) return;
        // For example, 10 pixels of movement with travel 200 moves panPos by 0.05.
        SetPanPos(panStartPos + static_cast<float>(px - panStartX) * travelReciprocal);
        ForceRepaint();
    }
}

void PartialGraph::LButtonUp(long, long)
{
    ampDrag = false;
    phaseDrag = false;
    panDrag = false;
    // Nothing is sent to the editor on release; an amplitude drag waits for the editor's timer or
    // close path.
    ReleaseMouse();
}
