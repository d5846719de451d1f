/*
 * Draws and edits an instrument's timeline: five rows of breakpoints, an amplitude graph, a ruler
 * with an optional tempo grid, loop markers and an edit-time handle, over a view from viewStart to
 * viewEnd in samples. Update copies the timeline into snapshot and rebuilds the point lists for
 * the view, and drawing and hit tests read only those lists, so each edit made through the
 * instrument is followed by Update. A press picks one drag kind in a fixed priority order, moves
 * apply it and the release ends it. Two timers apply a pending edit time and scroll the view while
 * a drag is held past its edges. The instrument is given the selection vector's address.
 */
#include "editor/EventsDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "editor/Layout.h"
#include "editor/SynthGUI.h"
#include "framework/PluginBase.h"
#include "framework/StandardMaths.h"
#include "platform/CascadeList.h"
#include "platform/gfx/Text.h"
#include "toolkit/GraphicsContext.h"

namespace
{
// Samples in one ruler unit; all times here are in samples.
constexpr float kUnit = 44100.0f;
// The ruler's labels: the drawing context's text size, and the least space between two.
constexpr double kRulerTextSize = 8.0;
// Point size of the "L" and "R" loop-marker letters.
constexpr int kMarkerTextSize = 10;
constexpr double kRulerLabelGap = 4.0;
// The rectangle inside which a drag does not scroll the view.
constexpr long kInnerLeft = 7;
constexpr long kInnerTop = 38;
constexpr long kInnerRight = 7 + 403;
constexpr long kInnerBottom = 38 + 160;

// All four edges are inclusive, so a point on the right or bottom border counts as inside.
bool Inside(long x, long y, GRectangle const& r)
{
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

// Cuts toward zero, keeping times on whole samples.
float Truncated(float t)
{
    return std::trunc(t);
}
} // namespace

EventsDisplay::EventsDisplay() : ParameterHost(0)
{
    // Both parameters are private and transient and start at their defaults here: Mode at 0 and
    // Rescale off.
    Mode.Create("Mode", this, Parameter::Private, 0.0f, 1.0f, Parameter::Discrete);
    Mode.SetTransient(true);
    Mode.Set(0.0f, nullptr);
    Rescale.CreateBool("Rescale", this, Parameter::Private);
    Rescale.SetTransient(true);
    Rescale.SetBool(false);
    // -1 means no handle time is waiting to be applied.
    pendingEditTime = -1.0f;
    // The edit-time timer runs for the life of the display; the destructor stops it.
    StartTimer(kEditTimeTimer, kEditTimePeriodMs);
}

EventsDisplay::~EventsDisplay()
{
    StopTimer(kEditTimeTimer);
    StopTimer(kScrollTimer);
    // The instrument keeps the selection's address: take it back before the vector goes.
    if (torvane != nullptr && torvane->GetMultipleSelection() == &selection)
        torvane->SetMultipleSelection(nullptr);
}

void EventsDisplay::Create(SynthGUI* page, Torvane* instrument, long x, long y)
{
    synthGUI = page;
    torvane = instrument;
    CreateChildWindow(static_cast<Window*>(page), kWidth, kHeight, x, y);
    x0 = layout::timeline::kX0;
    width = layout::timeline::kWidth;
    right = x0 + width;
    Colour const kColours[5] = {Colour(255, 0, 0, 255), Colour(0, 130, 255, 255), Colour(0, 255, 0, 255),
                                Colour(0, 200, 210, 255), Colour(240, 225, 0, 255)};
    // Row i of lines shows envelope i+1 of the snapshot, because envelope 0 is the amplitude
    // graph.
    for (int i = 0; i < 5; ++i)
    {
        layout::Rect const r = layout::timeline::Row(i);
        lines[i].rect.Set(r.x, r.y, r.w, r.h);
        lines[i].colour = kColours[i];
    }
    amplitude.colour = Colour(255, 255, 255, 255);
    amplitude.rect.Set(x0, 40, width, 57);
    layout::Rect const z = layout::timeline::kRubberBand;
    rubberBand.SetArea(z.x, z.y, z.w, z.h);
    // The point lists are filled from the instrument before the first paint.
    Update(true);
}

// ---------------------------------------------------------------------------------------------
// Instrument state

bool EventsDisplay::TempoOn() const
{
    return torvane != nullptr && torvane->tempoBridge.GetBool();
}

bool EventsDisplay::FreezeOn() const
{
    return torvane != nullptr && torvane->timeFreeze.GetBool();
}

bool EventsDisplay::Following() const
{
    return synthGUI != nullptr && synthGUI->ShowingAnimation();
}

float EventsDisplay::EditTime() const
{
    return torvane != nullptr ? torvane->GetEditTime() : 0.0f;
}

void EventsDisplay::SetEditTime(float t)
{
    if (torvane != nullptr) torvane->SetEditTime(t);
}

// ---------------------------------------------------------------------------------------------
// Mapping

// Both directions scale by the view's length over the width in double precision, so whole
// pixels of a round view land on whole samples (x 90 of the first five seconds is 44100).
float EventsDisplay::TimeToX(float t) const
{
    return static_cast<float>(static_cast<double>(x0) + (t - viewStart) * width / (viewEnd - viewStart));
}

float EventsDisplay::XToTime(float x) const
{
    // XToTime truncates to a whole sample but TimeToX does not round, so a time taken back through
    // a fractional x can come out one sample lower.
    return static_cast<float>(
        std::trunc(viewStart + (x - static_cast<double>(x0)) * (viewEnd - viewStart) / width));
}

GRectangle EventsDisplay::GetTimeSliderRect() const
{
    // A 10-pixel square centred on the edit time's x, in the ruler band from y 20 to 30.
    return GRectangle(static_cast<long>(TimeToX(EditTime())) - 5, 20, 10, 10);
}

GRectangle EventsDisplay::GetTimeBarRect() const
{
    return GRectangle(x0, 20, width, 10);
}

GRectangle EventsDisplay::GetAmplitudeRect() const
{
    return GRectangle(x0, 40, width, 57);
}

// Forces the length into [kMinLength, kMaxTime] and the start into [0, kMaxTime - length], keeping
// the length when the start moves. The negated tests also replace a NaN length or start. A view
// from -100 to 400 becomes 0 to 500.
void EventsDisplay::ClampView()
{
    double length = viewEnd - viewStart;
    if (!(length >= kMinLength)) length = kMinLength;
    if (length > kMaxTime) length = kMaxTime;
    if (!(viewStart >= 0.0)) viewStart = 0.0;
    if (viewStart > kMaxTime - length) viewStart = kMaxTime - length;
    viewEnd = viewStart + length;
}

// Moves the edit time only when it has fallen outside the view, and then to the edge it passed.
void EventsDisplay::ClampEditTimeIntoView()
{
    float const e = EditTime();
    if (e < viewStart)
        SetEditTime(static_cast<float>(viewStart));
    else if (e > viewEnd)
        SetEditTime(static_cast<float>(viewEnd));
}

void EventsDisplay::Update(bool repaint)
{
    // The view is clamped first so the lists are built for the view that will be drawn.
    ClampView();
    // When the copy fails, the previous point lists and snapshot stay as they were.
    if (torvane != nullptr && torvane->CopyTimeline(-1, snapshot))
    {
        for (int i = 0; i < 5; ++i)
        {
            lines[i].points.clear();
            Envelope const& env = snapshot.lines[static_cast<std::size_t>(i + 1)];
            for (long p = 0; p < env.Size(); ++p)
            {
                float const t = env[p].time;
                // Row points are taken only inside the view, and the loop stops at the first point
                // past viewEnd, so points are taken in time order.
                if (t < viewStart) continue;
                if (t > viewEnd) break;
                lines[i].points.emplace_back(t, env[p].numValues > 0 ? env[p].values[0] : 0.0f, p);
            }
        }
        amplitude.points.clear();
        Envelope const& env = snapshot.lines[0];
        // The amplitude list keeps every point from the start plus the first point past viewEnd,
        // so segments entering and leaving the view can be drawn; Repaint cuts them at the area's
        // edges.
        for (long p = 0; p < env.Size(); ++p)
        {
            amplitude.points.emplace_back(env[p].time, env[p].numValues > 0 ? env[p].values[0] : 0.0f, p);
            if (env[p].time > viewEnd) break;
        }
    }
    // Pixels per sample are measured on row 0's width.
    pixelsPerSample = static_cast<float>(static_cast<double>(lines[0].rect.width) / (viewEnd - viewStart));
    if (repaint) ForceRepaint();
}

void EventsDisplay::ChangeLoopState()
{
    if (torvane == nullptr) return;
    torvane->SetLoopFlag(-1, !torvane->GetLoopFlag(-1));
    Update(true);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void EventsDisplay::DrawGrid(GraphicsContext& gc)
{
    gc.SetPenColour(200, 200, 200, 1, 30);
    double const g = snapTiming;
    // Grid lines are counted as steps of g units from the whole unit at or below viewStart.
    double const base = std::floor(viewStart / kUnit);
    double const last = std::ceil(viewEnd / kUnit);
    // Grid positions counted by index from a whole unit, thinned so no two come closer than a
    // pixel: the number visited stays near the width however far the view is zoomed out.
    double const spacing = kUnit * g * Scale();
    long stride = 1;
    while (spacing * static_cast<double>(stride) < 1.0)
        stride *= 2;
    // perUnit is the number of lines per unit, so g 0.25 gives 4. wholeSteps is true when g
    // divides a unit exactly, and then whole and quarter lines are found by integer index rather
    // than by fractions that rounding could miss.
    long const perUnit = std::max<long>(1, std::lround(1.0 / g));
    bool const wholeSteps = std::fabs(perUnit * g - 1.0) < 1e-6;
    long first = static_cast<long>(std::floor((viewStart / kUnit - base) / g));
    // first is rounded down to a multiple of stride, so the thinned lines stay on the same indices
    // while the view scrolls.
    first = std::max<long>(0, first - first % stride);
    long const end = static_cast<long>(std::ceil((last - base) / g));
    for (long k = first; k <= end; k += stride)
    {
        ++gridSteps;
        double const u = base + static_cast<double>(k) * g;
        double const x = static_cast<double>(x0) + (u * kUnit - viewStart) * Scale();
        if (x < x0 || x > right) continue;
        long const xi = static_cast<long>(x);
        // With g 0.125, index 10 gives 10 % 8 = 2 and a fraction of 0.25, so that line is drawn
        // brighter than the plain ones.
        double const frac = wholeSteps ? static_cast<double>(k % perUnit) / perUnit : u - std::floor(u);
        bool const whole = wholeSteps ? (k % perUnit) == 0 : frac == 0.0;
        if (whole)
        {
            gc.SetPenColour(255, 255, 255, 1, 100);
            gc.DrawLine(xi, 30, xi, 200);
            gc.SetPenColour(200, 200, 200, 1, 20);
        }
        else if (frac == 0.25 || frac == 0.5 || frac == 0.75)
        {
            gc.SetPenColour(255, 255, 255, 1, 50);
            gc.DrawLine(xi, 30, xi, 200);
            gc.SetPenColour(200, 200, 200, 1, 20);
        }
        else
        {
            gc.DrawLine(xi, 30, xi, 200);
        }
    }
}

void EventsDisplay::DrawRuler(GraphicsContext& gc)
{
    gc.SetPenColour(layout::timeline::kRulerFace.r, layout::timeline::kRulerFace.g,
                    layout::timeline::kRulerFace.b, 1, 255);
    gc.DrawFilledRect(GetTimeBarRect());
    double const unitPixels = kUnit * Scale();
    long stride = 1;
    // The stride doubles until marks are at least a pixel apart.
    while (unitPixels * static_cast<double>(stride) < 1.0)
        stride *= 2;
    long long const first = static_cast<long long>(std::ceil(viewStart / kUnit));
    long long const last = static_cast<long long>(std::floor(viewEnd / kUnit));
    bool const tempo = TempoOn();
    auto xAt = [&](long long s)
    { return static_cast<long>(x0 + (static_cast<double>(s) * kUnit - viewStart) * Scale()); };
    // With tempo on, labels count from 1, as bars do; otherwise they count from 0.
    auto label = [tempo](char(&text)[32], long long s)
    { std::snprintf(text, sizeof text, "%lld", tempo ? s + 1 : s); };

    // The first multiple of stride at or after first; with first 5 and stride 4 this gives 8.
    long long s = first + (stride - first % stride) % stride;
    for (; s <= last; s += stride)
    {
        ++gridSteps;
        long const x = xAt(s);
        gc.DrawLine(x, 20, x, 30);
    }

    // Labels on every unit while they fit; otherwise on every 2nd, 5th, 10th, 20th ... second
    // (every 2nd, 4th, 8th ... bar), the first step that leaves the widest label room to end
    // before the next begins.
    char text[32];
    // The room is measured on the label of the largest unit in view, the one with the most digits.
    label(text, std::max(first, last));
    double const room = gfx::TextAdvance(text, kRulerTextSize) + kRulerLabelGap;
    long long step = 1;
    // Without tempo, every third step multiplies by 2.5 instead of 2, giving 1, 2, 5, 10, 20, 50,
    // 100. The 2^40 cap ends the loop even when a unit is far below a pixel.
    for (int i = 0; static_cast<double>(step) * unitPixels < room && step < (1LL << 40); ++i)
        step = tempo || i % 3 != 1 ? step * 2 : step * 5 / 2;
    for (s = first + (step - first % step) % step; s <= last; s += step)
    {
        ++gridSteps;
        long const x = xAt(s);
        // A labelled unit has its mark even where the thinned marks pass it by.
        gc.SetPenColour(150, 150, 150, 1, 255);
        gc.DrawLine(x, 20, x, 30);
        label(text, s);
        gc.SetPenColour(255, 255, 255, 1, 255);
        // A label starting within 8 pixels of the right edge is not drawn.
        if (x < right - 8) gc.DrawString(text, x, 20);
    }
}

void EventsDisplay::Repaint(GraphicsContext& gc)
{
    gridSteps = 0;
    // The view is panned to the edit time before drawing, so a time set elsewhere is shown; the
    // pan also refreshes the snapshot.
    PanToShowTime(EditTime(), false);
    float const editTime = EditTime();

    if (TempoOn()) DrawGrid(gc);
    DrawRuler(gc);

    // Loop region.
    float const loopStart = snapshot.loopStart;
    float const loopEnd = snapshot.loopEnd;
    bool const looping = snapshot.looping;
    // The loop region is drawn only when it overlaps the view, and clipped to it.
    if (looping && loopStart < viewEnd && loopEnd > viewStart)
    {
        gc.SetPenColour(80, 80, 255, 1, 30);
        long const a = static_cast<long>(TimeToX(static_cast<float>(std::max<double>(loopStart, viewStart))));
        long const b = static_cast<long>(TimeToX(static_cast<float>(std::min<double>(loopEnd, viewEnd))));
        gc.DrawFilledRect(a, 20, b - a, 200);
    }

    // Row base lines.
    for (EventLine const& line : lines)
    {
        gc.SetPenColour(line.colour.R() / 2, line.colour.G() / 2, line.colour.B() / 2, 3, 255);
        long const cy = line.rect.y + line.rect.height / 2;
        gc.DrawLine(line.rect.x, cy, line.rect.x + line.rect.width, cy);
    }

    // Edit-time handle.
    GRectangle const handle = GetTimeSliderRect();
    // While following the animation, no handle square is drawn, only a full-height line.
    if (!Following())
    {
        if (FreezeOn())
            gc.SetPenColour(0, 0, 255, 3, 180);
        else
            gc.SetPenColour(255, 255, 255, 3, 180);
        gc.DrawFilledRect(handle);
        long const cx = handle.x + handle.width / 2;
        gc.DrawLine(cx, handle.y + handle.height, cx, 200);
    }
    else
    {
        gc.SetPenColour(200, 255, 200, 3, 255);
        long const cx = handle.x + handle.width / 2;
        gc.DrawLine(cx, 20, cx, 200);
    }

    // Row points.
    for (int i = 0; i < 5; ++i)
    {
        EventLine const& line = lines[i];
        Colour const& c = line.colour;
        gc.SetPenColour(c.R(), c.G(), c.B(), 1, 255);
        long const cy = line.rect.y + line.rect.height / 2;
        for (EventLine::BP const& bp : line.points)
        {
            // Row points are placed from the row's own left edge rather than through TimeToX.
            long const x = static_cast<long>(line.rect.x + Scale() * (bp.time - viewStart));
            if (BreakpointIsInMultipleSelection(i + 1, bp))
            {
                gc.SetPenColour(255, 255, 255, 1, 255);
                gc.DrawFilledRect(x - 3, cy - 3, 6, 6);
                gc.SetPenColour(c.R(), c.G(), c.B(), 1, 255);
            }
            else if (bp.time == editTime)
                gc.DrawFilledRect(x - 3, cy - 3, 6, 6);
            else
                gc.DrawRectOutline(x - 3, cy - 3, 6, 6);
        }
    }

    // Amplitude graph, cut at the area's edges.
    GRectangle const area = GetAmplitudeRect();
    long const areaLeft = area.x;
    long const areaRight = area.x + area.width;
    gc.SetPenColour(static_cast<int>(255 * 0.7f), static_cast<int>(255 * 0.7f), static_cast<int>(255 * 0.7f),
                    1, 255);
    for (std::size_t p = 1; p < amplitude.points.size(); ++p)
    {
        EventLine::BP const& a = amplitude.points[p - 1];
        EventLine::BP const& b = amplitude.points[p];
        double xa = std::trunc(TimeToX(a.time));
        double ya = std::trunc(AmplitudeToY(a.value));
        double xb = std::trunc(TimeToX(b.time));
        double yb = std::trunc(AmplitudeToY(b.value));
        // Segments wholly left of the area, or starting right of it, are skipped. The others have
        // their ends slid along the slope to the edges: from (0, 100) to (20, 80) with the left
        // edge at 10 gives a slope of -1 and a start of (10, 90).
        if ((xa < areaLeft && xb < areaLeft) || xa > areaRight) continue;
        double const dy = yb - ya;
        // A vertical segment gets slope 0 instead of a division by zero.
        double const slope = (dy == 0.0 || xb == xa) ? 0.0 : dy / (xb - xa);
        if (xa < areaLeft)
        {
            ya += slope * (areaLeft - xa);
            xa = areaLeft;
        }
        if (xb > areaRight)
        {
            yb -= slope * (xb - areaRight);
            xb = areaRight;
        }
        gc.DrawLine(static_cast<long>(xa), static_cast<long>(ya), static_cast<long>(xb),
                    static_cast<long>(yb));
    }

    // Amplitude points.
    gc.SetPenColour(255, 255, 255, 1, 255);
    for (EventLine::BP const& bp : amplitude.points)
    {
        float const xf = TimeToX(bp.time);
        if (xf < areaLeft || xf > areaRight) continue;
        long const x = static_cast<long>(xf);
        long const y = static_cast<long>(AmplitudeToY(bp.value));
        if (BreakpointIsInMultipleSelection(0, bp))
        {
            gc.SetPenColour(0, 0, 255, 1, 255);
            gc.DrawFilledRect(x - 3, y - 3, 6, 6);
            gc.SetPenColour(255, 255, 255, 1, 255);
        }
        else
            gc.DrawRectOutline(x - 3, y - 3, 6, 6);
    }

    // Loop markers: translucent boxes, their letters opaque and in a 10-pixel face so they read
    // on them.
    if (looping)
        gc.SetPenColour(0, 255, 0, 1, 110);
    else
        gc.SetPenColour(150, 150, 150, 1, 80);
    // The marker colour is chosen before the visibility test, by whether the loop is on.
    if (viewStart <= loopStart && loopStart <= viewEnd)
    {
        long const x = static_cast<long>(TimeToX(loopStart));
        gc.DrawLine(x, 218, x, 20);
        gc.DrawFilledRect(x - 10, 204, 10, 14);
        gc.SetPenColour(255, 255, 255, 1, 255);
        gc.SetFont(kMarkerTextSize, nullptr, false, false);
        gc.DrawString("L", x - 9, 205);
    }
    if (looping)
        gc.SetPenColour(255, 0, 0, 1, 110);
    else
        gc.SetPenColour(150, 150, 150, 1, 80);
    if (viewStart <= loopEnd && loopEnd <= viewEnd)
    {
        long const x = static_cast<long>(TimeToX(loopEnd));
        gc.DrawLine(x, 218, x, 20);
        gc.DrawFilledRect(x, 204, 10, 14);
        gc.SetPenColour(255, 255, 255, 1, 255);
        gc.SetFont(kMarkerTextSize, nullptr, false, false);
        gc.DrawString("R", x + 1, 205);
    }

    // Rubber band.
    if (rubberBand.IsDragging())
    {
        GRectangle const zone = rubberBand.GetArea();
        // The band keeps left and right as times, so it stays on the same samples while the view
        // scrolls; top and bottom are pixels.
        long x1 = static_cast<long>(TimeToX(band.left));
        long x2 = static_cast<long>(TimeToX(band.right));
        long y1 = static_cast<long>(band.top);
        long y2 = static_cast<long>(band.bottom);
        // The corners are put in order, then clamped to the columns and to the rubber band's zone.
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        x1 = std::max(x1, x0);
        x2 = std::min(x2, right);
        y1 = std::max<long>(y1, zone.y);
        y2 = std::min<long>(y2, zone.y + zone.height);
        gc.SetPenColour(255, 0, 0, 1, 80);
        gc.DrawFilledRect(x1, y1, x2 - x1, y2 - y1);
    }
}

// ---------------------------------------------------------------------------------------------
// Hit tests

bool EventsDisplay::LineHitTest(long x, long y, int& row)
{
    // A row is hit within 5 pixels of its centre line and inside its width; the first matching row
    // wins.
    for (int i = 0; i < 5; ++i)
    {
        GRectangle const& r = lines[i].rect;
        long const cy = r.y + r.height / 2;
        if (std::labs(y - cy) <= 5 && x >= r.x && x <= r.x + r.width)
        {
            row = i;
            return true;
        }
    }
    return false;
}

bool EventsDisplay::AmplitudeHitTest(long x, long y)
{
    return Inside(x, y, GetAmplitudeRect());
}

// Distances are measured from each row's centre line. A distance beyond its limit becomes -1, and
// a limit of -1 disables that test.
void EventsDisplay::CalculateBreakpointDistances(float x, float y, float maxDx, float maxDy)
{
    for (EventLine& line : lines)
    {
        float const cy = static_cast<float>(line.rect.y + line.rect.height / 2);
        for (EventLine::BP& bp : line.points)
        {
            bp.dx = std::fabs(x - TimeToX(bp.time));
            bp.dy = std::fabs(y - cy);
            if (maxDx != -1.0f && bp.dx > maxDx) bp.dx = -1.0f;
            if (maxDy != -1.0f && bp.dy > maxDy) bp.dy = -1.0f;
        }
    }
}

namespace
{
// The nearest point is chosen by horizontal distance only, and the strict comparison keeps the
// first one found on a tie.
bool Nearest(EventsDisplay::EventLine const (&lines)[5], int& row, int& position)
{
    row = -1;
    position = -1;
    float best = 0.0f;
    for (int r = 0; r < 5; ++r)
    {
        for (std::size_t p = 0; p < lines[r].points.size(); ++p)
        {
            EventsDisplay::EventLine::BP const& bp = lines[r].points[p];
            if (bp.dx < 0.0f || bp.dy < 0.0f) continue;
            if (row < 0 || bp.dx < best)
            {
                best = bp.dx;
                row = r;
                position = static_cast<int>(p);
            }
        }
    }
    return row >= 0;
}
} // namespace

bool EventsDisplay::BreakpointHitTest(long x, long y, int& row, int& position)
{
    CalculateBreakpointDistances(static_cast<float>(x), static_cast<float>(y), 5.0f, 5.0f);
    return Nearest(lines, row, position);
}

bool EventsDisplay::BreakpointHitTestX(long x, int& row, int& position)
{
    // The y test is disabled, so only the 5-pixel horizontal limit applies.
    CalculateBreakpointDistances(static_cast<float>(x), 0.0f, 5.0f, -1.0f);
    return Nearest(lines, row, position);
}

// Points within 6 pixels on both axes compete by the sum of their whole-pixel distances; with <= a
// later point wins a tie.
bool EventsDisplay::AmplitudeBreakpointHitTest(long x, long y, int& position)
{
    position = -1;
    long best = 0;
    for (std::size_t p = 0; p < amplitude.points.size(); ++p)
    {
        EventLine::BP const& bp = amplitude.points[p];
        float const fx = std::fabs(static_cast<float>(x) - TimeToX(bp.time));
        float const fy = std::fabs(static_cast<float>(y) - AmplitudeToY(bp.value));
        // Whole pixels, as they are counted below; far points are not converted at all.
        if (!(fx < 6.0f) || !(fy < 6.0f)) continue;
        long const dx = static_cast<long>(fx);
        long const dy = static_cast<long>(fy);
        if (position < 0 || dx + dy <= best)
        {
            best = dx + dy;
            position = static_cast<int>(p);
        }
    }
    return position >= 0;
}

bool EventsDisplay::LeftLoopHitTest(long x, long y)
{
    float const t = snapshot.loopStart;
    if (t < viewStart || t > viewEnd) return false;
    long const mx = static_cast<long>(TimeToX(t));
    // The box lies left of the marker line, matching the box drawn at x - 10; the right marker's
    // box lies to its right.
    return Inside(x, y, GRectangle(mx - 10, 204, 10, 14));
}

bool EventsDisplay::RightLoopHitTest(long x, long y)
{
    float const t = snapshot.loopEnd;
    if (t < viewStart || t > viewEnd) return false;
    long const mx = static_cast<long>(TimeToX(t));
    return Inside(x, y, GRectangle(mx, 204, 10, 14));
}

bool EventsDisplay::BreakpointIsInMultipleSelection(int line, EventLine::BP const& bp) const
{
    for (MultipleSelectionBreakpoint const& s : selection)
        if (s.line == line && s.time == bp.time && !s.values.empty() && s.values[0] == bp.value) return true;
    return false;
}

float EventsDisplay::EarliestSelectedTime() const
{
    // Returns the smallest selected time above 0, or 0 when there is none; entries at time 0 are
    // passed over.
    float best = 0.0f;
    for (MultipleSelectionBreakpoint const& s : selection)
        if (s.time > 0.0f && (best == 0.0f || s.time < best)) best = s.time;
    return best;
}

void EventsDisplay::FindBreakpointsInSelectionArea(float left, float top, float rightTime, float bottom,
                                                   std::vector<MultipleSelectionBreakpoint>& out)
{
    // left and rightTime are times and top and bottom are pixels; both pairs are put in order
    // before testing.
    float x1 = TimeToX(left);
    float x2 = TimeToX(rightTime);
    if (x1 > x2) std::swap(x1, x2);
    if (top > bottom) std::swap(top, bottom);
    auto record = [&](int line, EventLine::BP const& bp)
    {
        MultipleSelectionBreakpoint m;
        m.line = line;
        m.time = bp.time;
        Envelope const& env = snapshot.lines[static_cast<std::size_t>(line)];
        // Values are copied from the snapshot through the point's index; an index out of range
        // records the point with no values.
        if (bp.index >= 0 && bp.index < env.Size())
            m.values.assign(env[bp.index].values, env[bp.index].values + env[bp.index].numValues);
        out.push_back(std::move(m));
    };
    for (EventLine::BP const& bp : amplitude.points)
    {
        float const x = TimeToX(bp.time);
        float const y = AmplitudeToY(bp.value);
        if (x >= x1 && x <= x2 && y >= top && y <= bottom) record(0, bp);
    }
    for (int i = 0; i < 5; ++i)
    {
        float const y = static_cast<float>(lines[i].rect.y + lines[i].rect.height / 2);
        for (EventLine::BP const& bp : lines[i].points)
        {
            float const x = TimeToX(bp.time);
            if (x >= x1 && x <= x2 && y >= top && y <= bottom) record(i + 1, bp);
        }
    }
}

void EventsDisplay::FindSelectedBreakpoints(float left, float top, float rightTime, float bottom)
{
    selection.clear();
    FindBreakpointsInSelectionArea(left, top, rightTime, bottom, selection);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void EventsDisplay::LButtonDown(long x, long y)
{
    // Nothing is edited while the display follows the animation.
    if (torvane == nullptr || Following()) return;
    // What a drag changes (the edit time, "Freeze Position" with it) is one gesture for the host,
    // from the press to the release; a press that starts none (a click that moves the edit time)
    // ends it at once.
    gesture.Begin(torvane);
    Press(x, y);
    if (drag == Drag::None && !rubberBand.IsDragging() && !selectionDrag.IsDragging() &&
        !rescaleDrag.IsDragging())
        gesture.End();
}

void EventsDisplay::Press(long x, long y)
{
    int row = -1;
    int position = -1;
    // Presses are tried in this order: handle, row point, amplitude point, ruler, left marker,
    // right marker, rubber band.
    if (Inside(x, y, GetTimeSliderRect()))
    {
        drag = Drag::TimeHandle;
        // The handle's gesture also covers the freeze position, which moves with the edit time.
        gesture.Begin(torvane, {&torvane->freezePosition});
        CaptureMouse();
        dragStartValue = EditTime();
        dragStartX = x;
        return;
    }
    if (BreakpointHitTest(x, y, row, position))
    {
        EventLine::BP const bp = lines[row].points[static_cast<std::size_t>(position)];
        if (Rescale.GetBool())
        {
            rescaleDrag.StartDragState(x, y);
            CaptureMouse();
        }
        else if (BreakpointIsInMultipleSelection(row + 1, bp))
        {
            // The offset from the earliest selected time to the pointer is kept, so the selection
            // stays at the grab point while dragged.
            selectionDrag.SetUserValue1(XToTime(static_cast<float>(x)) - EarliestSelectedTime());
            selectionDrag.StartDragState(x, y);
            CaptureMouse();
        }
        else if (EditTime() != bp.time)
        {
            SetEditTime(bp.time);
            Update(true);
        }
        else
        {
            CaptureMouse();
            drag = Drag::LineBreakpoint;
            dragRow = row;
            dragPosition = position;
            dragIndex = bp.index;
        }
        return;
    }
    if (AmplitudeBreakpointHitTest(x, y, position))
    {
        EventLine::BP const bp = amplitude.points[static_cast<std::size_t>(position)];
        if (Rescale.GetBool())
        {
            rescaleDrag.StartDragState(x, y);
            CaptureMouse();
        }
        else if (BreakpointIsInMultipleSelection(0, bp))
        {
            selectionDrag.SetUserValue1(XToTime(static_cast<float>(x)) - EarliestSelectedTime());
            selectionDrag.StartDragState(x, y);
            CaptureMouse();
        }
        else
        {
            // An amplitude point is moved to and starts its drag with the same press.
            if (EditTime() != bp.time)
            {
                SetEditTime(bp.time);
                Update(true);
            }
            CaptureMouse();
            drag = Drag::AmplitudeBreakpoint;
            dragPosition = position;
            dragIndex = bp.index;
        }
        return;
    }
    if (Inside(x, y, GetTimeBarRect()))
    {
        drag = Drag::Ruler;
        CaptureMouse();
        dragStartX = x;
        // The view at the press is saved, so each move offsets from it rather than adding up.
        savedViewStart = viewStart;
        savedViewEnd = viewEnd;
        return;
    }
    if (LeftLoopHitTest(x, y))
    {
        drag = Drag::LeftMarker;
        dragStartX = x;
        dragStartValue = snapshot.loopStart;
        CaptureMouse();
        return;
    }
    if (RightLoopHitTest(x, y))
    {
        drag = Drag::RightMarker;
        dragStartX = x;
        dragStartValue = snapshot.loopEnd;
        CaptureMouse();
        return;
    }
    if (rubberBand.MouseDown(x, y))
    {
        float const t = XToTime(static_cast<float>(x));
        band = Band{t, static_cast<float>(y), t, static_cast<float>(y)};
        rubberBand.SetUserObject1(std::make_shared<Band>(band));
        CaptureMouse();
        // The move selects within the initial zero-size box at once.
        MouseMoved(x, y);
    }
}

void EventsDisplay::StopAutoScroll()
{
    // The guard keeps a timer that was never started from being stopped.
    if (!autoScrolling) return;
    StopTimer(kScrollTimer);
    autoScrolling = false;
}

void EventsDisplay::AutoScrollRule(long x, long y)
{
    (void)y;
    // Only a pointer past the left or right edge scrolls, toward that side; above or below the
    // rows the view stays.
    if (x >= kInnerLeft && x <= kInnerRight)
    {
        StopAutoScroll();
        return;
    }
    autoScrollLeft = x < kInnerLeft;
    // The speed grows with the distance past the edge; a pointer 12 pixels past gives 2.
    autoScrollSpeed = static_cast<float>(autoScrollLeft ? kInnerLeft - x : x - kInnerRight) / 6.0f;
    if (!autoScrolling)
    {
        autoScrolling = true;
        StartTimer(kScrollTimer, kScrollPeriodMs);
    }
}

void EventsDisplay::MouseMoved(long x, long y)
{
    if (torvane == nullptr) return;
    int const voice = torvane->GetCurrentVoice();
    if (Rescale.GetBool() && rescaleDrag.IsDragging())
    {
        rescaleDrag.UpdateDragState(x, y);
        float const d = static_cast<float>(rescaleDrag.GetOffsetFromLastPosition().x);
        // The factor comes from the horizontal move since the last event: +10 pixels gives 1.2 and
        // -10 gives 1/1.2, so equal moves back and forth cancel.
        float const factor = d >= 0.0f ? std::fabs(0.02f * d) + 1.0f : 1.0f / (std::fabs(0.02f * d) + 1.0f);
        torvane->TimeStretchSelection(selection, factor);
        Update(true);
        return;
    }
    if (selectionDrag.IsDragging())
    {
        selectionDrag.UpdateDragState(x, y);
        if (GetKeyModifiers().shift)
        {
            float const dy = static_cast<float>(selectionDrag.GetOffsetFromLastPosition().y);
            // With shift held, vertical motion changes amplitude, taking the 57-pixel graph height
            // as the full range, with up as positive.
            torvane->ChangeAmplitudeOfSelection(selection, dy / -57.0f);
            Update(true);
            return;
        }
        float const t = Snap(XToTime(static_cast<float>(x)) - selectionDrag.GetUserValue1());
        // DragSelection gets the shift from the current earliest time to the target, so each move
        // adds only its own step.
        torvane->DragSelection(selection, t - EarliestSelectedTime());
        Update(true);
        AutoScrollRule(x, y);
        return;
    }
    if (rubberBand.IsDragging())
    {
        rubberBand.MouseMoved(x, y);
        band.right = XToTime(static_cast<float>(x));
        band.bottom = static_cast<float>(y);
        FindSelectedBreakpoints(band.left, band.top, band.right, band.bottom);
        AutoScrollRule(x, y);
        ForceRepaint();
        return;
    }
    switch (drag)
    {
    case Drag::TimeHandle:
    {
        // The handle stays on the time the view can reach.
        float t = Snap(static_cast<float>(dragStartValue + (x - dragStartX) / Scale()));
        t = std::min(t, static_cast<float>(kMaxTime));
        // Past either view edge, the view moves with the handle and keeps its length.
        if (t < viewStart)
        {
            t = std::max(t, 0.0f);
            double const length = viewEnd - viewStart;
            viewStart = t;
            viewEnd = t + length;
            Update(true);
        }
        else if (t > viewEnd)
        {
            double const length = viewEnd - viewStart;
            viewEnd = t;
            viewStart = t - length;
            Update(true);
        }
        int row = -1;
        int position = -1;
        // The time snaps to a row point within 5 pixels of the handle's new x.
        if (BreakpointHitTestX(static_cast<long>(TimeToX(t)), row, position))
            t = lines[row].points[static_cast<std::size_t>(position)].time;
        pendingEditTime = t;
        ForceRepaint();
        break;
    }
    case Drag::Ruler:
    {
        // Dragging the ruler right moves the view toward earlier times.
        double const d = (dragStartX - x) / Scale();
        viewStart = savedViewStart + d;
        viewEnd = savedViewEnd + d;
        if (viewStart < 0.0)
        {
            viewEnd -= viewStart;
            viewStart = 0.0;
        }
        ClampView();
        ClampEditTimeIntoView();
        Update(true);
        break;
    }
    case Drag::LineBreakpoint:
    {
        float t = Snap(XToTime(static_cast<float>(x)));
        // SetEventTime returns the time it used, and that time becomes the edit time.
        t = torvane->SetEventTime(voice, dragRow + 1, static_cast<int>(dragIndex), t);
        SetEditTime(t);
        PanToShowTime(t, true);
        Update(true);
        break;
    }
    case Drag::AmplitudeBreakpoint:
    {
        float t = Snap(XToTime(static_cast<float>(x)));
        // The value is taken from the pointer's height and clamped to [0, 1].
        float const v = std::clamp(YToAmplitude(static_cast<float>(y)), 0.0f, 1.0f);
        torvane->SetEvent(voice, 0, 0, static_cast<int>(dragIndex), v);
        t = torvane->SetEventTime(voice, 0, static_cast<int>(dragIndex), t);
        SetEditTime(t);
        PanToShowTime(t, true);
        Update(true);
        break;
    }
    case Drag::LeftMarker:
    case Drag::RightMarker:
    {
        float t = dragStartValue + static_cast<float>((x - dragStartX) / Scale());
        // Loop markers stay on whole samples no earlier than 0; past a view edge, the view shifts
        // by the overshoot.
        t = Snap(Truncated(std::max(t, 0.0f)));
        if (t < viewStart)
        {
            double const d = viewStart - t;
            viewStart -= d;
            viewEnd -= d;
        }
        else if (t > viewEnd)
        {
            double const d = t - viewEnd;
            viewStart += d;
            viewEnd += d;
        }
        ClampView();
        ClampEditTimeIntoView();
        if (drag == Drag::LeftMarker)
            torvane->SetLoopStart(voice, t);
        else
            torvane->SetLoopEnd(voice, t);
        Update(true);
        break;
    }
    case Drag::None:
        break;
    }
}

void EventsDisplay::LButtonUp(long x, long y)
{
    Release(x, y);
    // The gesture ends after the release, so the handle's final time is applied inside it.
    gesture.End();
}

void EventsDisplay::Release(long x, long y)
{
    if (rescaleDrag.IsDragging())
    {
        rescaleDrag.EndDragState(x, y);
        ReleaseMouse();
        return;
    }
    if (rubberBand.IsDragging())
    {
        rubberBand.MouseUp(x, y);
        StopAutoScroll();
        ForceRepaint();
        ReleaseMouse();
        // The instrument is given the selection's address each time a band ends.
        if (torvane != nullptr) torvane->SetMultipleSelection(&selection);
        if (!selection.empty())
            OpenMultipleSelectionPanel();
        else
            CloseMultipleSelectionPanel();
        return;
    }
    // A selection drag does not return, so a drag kind still set is ended too.
    if (selectionDrag.IsDragging())
    {
        selectionDrag.EndDragState(x, y);
        StopAutoScroll();
        ReleaseMouse();
    }
    if (drag != Drag::None)
    {
        // The time the handle was let go at is the drag's last word, applied now.
        if (drag == Drag::TimeHandle) ApplyPendingEditTime();
        drag = Drag::None;
        ReleaseMouse();
    }
}

void EventsDisplay::RButtonUp(long x, long y)
{
    if (torvane == nullptr) return;
    int const voice = torvane->GetCurrentVoice();
    int row = -1;
    int position = -1;
    if (BreakpointHitTest(x, y, row, position))
    {
        EventLine::BP const bp = lines[row].points[static_cast<std::size_t>(position)];
        if (BreakpointIsInMultipleSelection(row + 1, bp))
            OpenCopyPasteContextMenu(x, y);
        else
        {
            // A right click on an unselected point deletes that point.
            torvane->DeleteEvent(voice, row + 1, bp.index);
            Update(true);
        }
        return;
    }
    if (AmplitudeBreakpointHitTest(x, y, position))
    {
        EventLine::BP const bp = amplitude.points[static_cast<std::size_t>(position)];
        if (BreakpointIsInMultipleSelection(0, bp))
            OpenCopyPasteContextMenu(x, y);
        else
        {
            torvane->DeleteEvent(voice, 0, bp.index);
            Update(true);
        }
        return;
    }
    OpenCopyPasteContextMenu(x, y);
}

void EventsDisplay::OpenCopyPasteContextMenu(long x, long y)
{
    if (torvane == nullptr) return;
    CascadeList menu;
    menu.AddItem("Copy selected points", 0, nullptr, false);
    menu.AddItem("Paste points", 1, nullptr, false);
    menu.AddSeparator();
    menu.AddItem("Delete selection", 2, nullptr, false);
    // The display may be destroyed while the menu is up; the weak pointer shows that, and then
    // nothing of the display is touched.
    std::weak_ptr<void const> const alive = Liveness();
    CascadeList::Item* chosen = menu.DoPopup(this, x, y);
    if (alive.expired() || chosen == nullptr) return;
    long const id = chosen->id;
    // Paste works without a selection, while copy and delete need one.
    if (id == 1)
        torvane->PasteSelectionFromClipboard();
    else if (!selection.empty() && id == 0)
        torvane->CopySelectionToClipboard(selection);
    else if (!selection.empty() && id == 2)
    {
        torvane->DeleteSelection(selection);
        if (selection.empty()) CloseMultipleSelectionPanel();
    }
    // The lines changed under the point lists: take them again, or the next drag would move
    // the point that now holds a stale index.
    Update(true);
}

void EventsDisplay::LDoubleClick(long x, long y)
{
    if (torvane == nullptr) return;
    int const voice = torvane->GetCurrentVoice();
    int row = -1;
    if (LineHitTest(x, y, row))
    {
        float const t = Snap(XToTime(static_cast<float>(x)));
        torvane->CreateBreakpoint(voice, row + 1, t);
        SetEditTime(t);
        torvane->UpdateGUI();
        Update(true);
    }
    if (AmplitudeHitTest(x, y))
    {
        float const t = Snap(XToTime(static_cast<float>(x)));
        float const v = YToAmplitude(static_cast<float>(y));
        torvane->CreateBreakpoint(voice, 0, t, v);
        SetEditTime(t);
        torvane->UpdateGUI();
        Update(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

void EventsDisplay::SetSelection(std::vector<MultipleSelectionBreakpoint>& points)
{
    selection = points;
    // The selection is copied in, and then its address is handed to the instrument.
    if (torvane != nullptr) torvane->SetMultipleSelection(&selection);
    OpenMultipleSelectionPanel();
    ForceRepaint();
}

void EventsDisplay::Deselect()
{
    selection.clear();
    CloseMultipleSelectionPanel();
    ForceRepaint();
}

void EventsDisplay::Delete()
{
    if (torvane != nullptr) torvane->DeleteSelection(selection);
    if (selection.empty()) CloseMultipleSelectionPanel();
    Update(true);
}

void EventsDisplay::Copy()
{
    if (torvane != nullptr) torvane->CopySelectionToClipboard(selection);
    MoveTimeToEndOfSelection();
}

void EventsDisplay::Paste()
{
    if (torvane == nullptr) return;
    std::shared_ptr<std::vector<MultipleSelectionBreakpoint>> pasted = torvane->PasteSelectionFromClipboard();
    if (pasted) selection = *pasted;
    torvane->SetMultipleSelection(&selection);
    // The lists are refreshed before the edit time moves to the pasted points, then again with a
    // repaint for the panned view.
    Update(false);
    MoveTimeToEndOfSelection();
    Update(true);
}

void EventsDisplay::MoveTimeToEndOfSelection()
{
    float last = 0.0f;
    for (MultipleSelectionBreakpoint const& s : selection)
        last = std::max(last, s.time);
    SetEditTime(last);
    PanToShowTime(EditTime(), true);
}

// The second argument is ignored. The view pans just enough to bring t to the nearer edge: a view
// of 1000 to 2000 with t at 2500 becomes 1500 to 2500.
void EventsDisplay::PanToShowTime(float t, bool)
{
    if (t >= viewStart && t <= viewEnd) return;
    double const d = t < viewStart ? t - viewStart : t - viewEnd;
    viewStart += d;
    viewEnd += d;
    Update(false);
}

void EventsDisplay::ZoomIn()
{
    double const e = EditTime();
    // Zooming keeps the edit time at its place on screen while halving or doubling its distances
    // to the edges; Update's clamp then bounds the length.
    viewStart = e - 0.5 * (e - viewStart);
    viewEnd = e + 0.5 * (viewEnd - e);
    Update(true);
}

void EventsDisplay::ZoomOut()
{
    double const e = EditTime();
    viewStart = e - 2.0 * (e - viewStart);
    viewEnd = e + 2.0 * (viewEnd - e);
    // A zoom out that would pass 0 shifts the view right instead.
    if (viewStart < 0.0)
    {
        viewEnd -= viewStart;
        viewStart = 0.0;
    }
    Update(true);
}

float EventsDisplay::Snap(float t)
{
    // No snapping without tempo or while freeze is on. With g 0.25, t 30000 gives 30000/44100/0.25
    // ≈ 2.72, which rounds to 3, so the result is 33075.
    if (!TempoOn() || FreezeOn()) return t;
    float const g = snapTiming;
    return Truncated(kUnit * g * Round(t / kUnit / g));
}

void EventsDisplay::SetSnapTiming(float g)
{
    // A non-finite or non-positive step is refused; DrawGrid divides by it.
    if (!std::isfinite(g) || !(g > 0.0f)) return;
    snapTiming = g;
    ForceRepaint();
}

void EventsDisplay::OpenMultipleSelectionPanel()
{
    if (synthGUI != nullptr) synthGUI->OpenMultipleSelectionPanel();
}

void EventsDisplay::CloseMultipleSelectionPanel()
{
    if (synthGUI != nullptr) synthGUI->CloseMultipleSelectionPanel();
}

void EventsDisplay::ApplyPendingEditTime()
{
    float const pending = pendingEditTime;
    if (pending == -1.0f) return;
    // Cleared first, whatever follows: a time equal to the edit time must not wait to undo the
    // next change made some other way.
    pendingEditTime = -1.0f;
    // An equal time is dropped, but only after the clear above.
    if (pending == EditTime()) return;
    // A time the user's hand put on the handle, also when the timer applies it during the drag:
    // the host hears of it as the user's.
    EditorInput::Scope user(torvane);
    SetEditTime(pending);
}

void EventsDisplay::TimerEvent(int id)
{
    if (torvane == nullptr) return;
    if (id == kEditTimeTimer)
    {
        ApplyPendingEditTime();
        return;
    }
    if (id != kScrollTimer || !autoScrolling) return;
    // The scroll of a drag held past the view's edge: what it moves (the edit time among it) the
    // user's hand moves.
    EditorInput::Scope user(torvane);
    double d = autoScrollSpeed / Scale();
    if (autoScrollLeft) d = -d;
    // The step is cut so the view stays within [0, kMaxTime].
    if (viewStart + d < 0.0) d = -viewStart;
    if (viewEnd + d > kMaxTime) d = kMaxTime - viewEnd;
    viewStart += d;
    viewEnd += d;
    ClampEditTimeIntoView();
    Update(false);
    if (rubberBand.IsDragging())
    {
        double const edge = autoScrollLeft ? viewStart : viewEnd;
        // The band edge nearer the scrolled-to view edge moves with the scroll, so the band keeps
        // growing that way.
        bool const leftNearer = std::fabs(band.left - edge) <= std::fabs(band.right - edge);
        float& moved = leftNearer ? band.left : band.right;
        moved = std::max(0.0f, Truncated(static_cast<float>(moved + d)));
        FindSelectedBreakpoints(band.left, band.top, band.right, band.bottom);
    }
    // The dragged selection moves by the same time as the view.
    if (selectionDrag.IsDragging()) torvane->DragSelection(selection, static_cast<float>(d));
    Update(true);
}
