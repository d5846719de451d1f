// The timeline display on the synthesizer page of a real instrument: what it draws, mouse edits
// of points, markers and the edit time, rubber-band selections with the sliding panel, zoom,
// snap and the clipboard, on the headless back end's virtual clock.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EditorTestSupport.h"
#include "editor/SynthGUI.h"
#include "support/RecordingMessageSink.h"

using namespace std::chrono_literals;

namespace
{
// Surface offsets that page and display coordinates are measured from. PressPage adds kPageY to y
// only, so the x values it takes are already surface x values.
constexpr int kPageY = 50;
constexpr int kDisplayX = 105;
// kDisplayY works out to 294, so D(90, RowY(2)) is surface point (195, 446).
constexpr int kDisplayY = kPageY + 244;
// The y the multiple-selection panel reaches once it has slid fully in. Tests wait 250 to 300 ms
// of virtual time before comparing a panel's position against it.
constexpr int kPanelOpenY = 497;

// Display pixels to surface pixels.
gfx::Point D(int x, int y)
{
    // In the default view these tests put time 0 at display x 10 and 220500 samples at x 410,
    // which is 551.25 samples per pixel. So x 90 is 44100, x 170 is 88200 and x 250 is 132300.
    return {kDisplayX + x, kDisplayY + y};
}

// Centre of row r (timeline line r + 1).
int RowY(int r)
{
    // Rows are 19 pixels apart from y 105, plus 9 to reach the middle. RowY(2) = 105 + 38 + 9 =
    // 152, the row the filter line's points are clicked on throughout.
    return 105 + 19 * r + 9;
}
} // namespace

// The fixture drives the headless back end. Its helpers read the instrument's timeline back
// through CopyTimeline snapshots, and they send gestures spaced out in virtual time so each is
// taken as a separate press.
class TimelineTest : public GUITest
{
public:
    SynthGUI& OpenPage() { return OpenSynthPage(); }
    EventsDisplay& Display() { return gui->GetSynthPage()->GetEventsDisplay(); }

    // Returns every point's time on one line, in snapshot order. Tests compare these vectors
    // exactly, so an edited point must land on exactly the float expected.
    std::vector<float> Times(int line)
    {
        Torvane::TimelineSnapshot s;
        EXPECT_TRUE(Synth().CopyTimeline(-1, s));
        std::vector<float> out;
        for (long p = 0; p < s.lines[static_cast<std::size_t>(line)].Size(); ++p)
            out.push_back(s.lines[static_cast<std::size_t>(line)][p].time);
        return out;
    }
    float ValueAt(int line, float time)
    {
        Torvane::TimelineSnapshot s;
        EXPECT_TRUE(Synth().CopyTimeline(-1, s));
        Envelope const& e = s.lines[static_cast<std::size_t>(line)];
        // Times are compared for exact equality, so only a time the instrument stores unchanged is
        // found. When no point has that time, the -100 below is returned, a level no line in these
        // tests reaches.
        for (long p = 0; p < e.Size(); ++p)
            if (e[p].time == time) return e[p].values[0];
        return -100.0f;
    }
    void Point(int line, float time, float value)
    {
        // An ASSERT in a void helper returns only from the helper. A failed creation marks the
        // test failed, but the test body carries on.
        ASSERT_GE(Synth().CreateBreakpoint(-1, line, time, value), 0);
    }
    void Point(int line, float time) { ASSERT_GE(Synth().CreateBreakpoint(-1, line, time), 0); }
    void Refresh()
    {
        // Pumping 50 ms lets pending timer work run first. The display is then forced to redraw
        // fully, and queued events are drained so later probes read the new frame.
        Pump(50ms);
        Display().Update(true);
        Run();
    }
    // Each gesture comes a second after the last, so two never make a double click.
    void Click(int x, int y, unsigned button = gfx::kButtonLeft)
    {
        backend.Pause(1s);
        // Callers pass coordinates relative to the display; D turns them into surface pixels.
        gfx::Point const p = D(x, y);
        backend.Click(*surface, p.x, p.y, button);
        Run();
    }
    void DragDisplay(int x0, int y0, int x1, int y1, unsigned modifiers = 0)
    {
        backend.Pause(1s);
        // The drag goes through four intermediate moves with the left button, and any modifiers
        // such as gfx::kModShift are held for the whole gesture.
        backend.Drag(*surface, D(x0, y0), D(x1, y1), 4, gfx::kButtonLeft, modifiers);
        Run();
    }
    void PressPage(int x, int y)
    {
        backend.Pause(1s);
        // Takes page coordinates: only y is shifted by kPageY.
        backend.Click(*surface, x, y + kPageY);
        Run();
    }
    // The selection records of these points of a line, as the page's selections make them.
    std::vector<MultipleSelectionBreakpoint> Records(int line, std::vector<float> const& times)
    {
        // Keeps, from the page's whole-line selection, only the records whose time exactly equals
        // one of times, in the order CollectSelection gives them. SetSelection then receives
        // records built the way the page builds them.
        std::vector<MultipleSelectionBreakpoint> out;
        for (MultipleSelectionBreakpoint const& b :
             gui->GetSynthPage()->CollectSelection(line, SynthGUI::Selection::All))
            for (float t : times)
                if (b.time == t) out.push_back(b);
        return out;
    }
    static std::vector<float> SelectedTimes(EventsDisplay& d)
    {
        std::vector<float> out;
        for (MultipleSelectionBreakpoint const& b : d.GetSelection())
            out.push_back(static_cast<float>(b.line) * 1e7f + b.time);
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(TimelineTest, PointsHandleGraphLoopRulerAndGridDrawWhereTheViewPutsThem)
{
    SynthGUI& page = OpenPage();
    EventsDisplay& d = page.GetEventsDisplay();
    // One point at 44100 on the filter line. Its square is centred near x 90 of row 2 and is
    // probed two pixels above the row's middle.
    Point(VoiceDef::kFilterLine, 44100.0f);
    int const y = RowY(2);

    // At the edit time the point is a filled square at x 90 of the default five seconds.
    Synth().SetEditTime(44100.0f);
    Refresh();
    // At the edit time the square must be filled with colour 0,255,0.
    EXPECT_TRUE(Near(Probe(D(89, y - 2).x, D(89, y - 2).y), 0, 255, 0))
        << Describe(Probe(D(89, y - 2).x, D(89, y - 2).y));
    // Away from it an outline: its left edge in the row colour, its inside not.
    Synth().SetEditTime(0.0f);
    Refresh();
    bool edge = false;
    // Away from the edit time the outline's left edge falls somewhere in x 86..88. A pixel counts
    // as row colour when green exceeds 120 and red and blue stay under 60.
    for (int x = 86; x <= 88; ++x)
    {
        gfx::Pixel const p = Probe(D(x, y - 2).x, D(x, y - 2).y);
        edge = edge || (p.g > 120 && p.r < 60 && p.b < 60);
    }
    EXPECT_TRUE(edge);
    EXPECT_FALSE(Near(Probe(D(90, y - 2).x, D(90, y - 2).y), 0, 255, 0));
    // Selected: white.
    std::vector<MultipleSelectionBreakpoint> one = Records(VoiceDef::kFilterLine, {44100.0f});
    // Selecting it through a page-built record turns the square white. The Deselect and 300 ms
    // pump that follow let the panel finish closing before the next part.
    d.SetSelection(one);
    Run();
    EXPECT_TRUE(Near(Probe(D(89, y - 2).x, D(89, y - 2).y), 255, 255, 255));
    d.Deselect();
    Pump(300ms);

    // The amplitude graph (0.7 from 0 to 220500) entering a view that starts later starts at x0.
    Synth().SetEditTime(100000.0f);
    // 264600 - 220500 = 44100, so showing 264600 at the view's end puts the start at 44100, as
    // asserted.
    d.PanToShowTime(264600.0f, true);
    Refresh();
    ASSERT_FLOAT_EQ(d.GetViewStart(), 44100.0f);
    // Nothing left of x0: the same pixels there with the line moved down to level 0.
    auto band = [&]
    {
        std::vector<gfx::Pixel> out;
        for (int x = 3; x <= 12; ++x)
            for (int yy = 55; yy <= 59; ++yy)
                out.push_back(Probe(D(x, yy).x, D(x, yy).y));
        return out;
    };
    std::vector<gfx::Pixel> const crossing = band();
    // Setting both indexed values to 0 moves the graph out of the band. Pixels left of x 10 must
    // then be unchanged, which shows nothing was drawn before the view start.
    for (int i : {0, 1})
        Synth().SetEvent(Synth().GetCurrentVoice(), VoiceDef::kAmplitudeLine, 0, i, 0.0f);
    Refresh();
    std::vector<gfx::Pixel> const moved = band();
    bool greyAtX0 = false;
    for (std::size_t i = 0; i < crossing.size(); ++i)
    {
        // Five y samples are taken per x, so i / 5 gives the column: i 35 is x 10.
        int const x = 3 + static_cast<int>(i / 5);
        if (x < 10)
            EXPECT_TRUE(Near(crossing[i], moved[i].r, moved[i].g, moved[i].b, 0)) << "x " << x;
        else
            greyAtX0 = greyAtX0 || crossing[i].r > moved[i].r + 40; // the light grey line
    }
    EXPECT_TRUE(greyAtX0);

    // The loop region tints only while it overlaps the view.
    auto loopPixel = [&](bool looping)
    {
        Synth().SetLoopFlag(-1, looping);
        Refresh();
        return Probe(D(150, 210).x, D(150, 210).y);
    };
    Synth().SetEditTime(44100.0f);
    d.PanToShowTime(0.0f, true);
    gfx::Pixel const plain = loopPixel(false);
    gfx::Pixel const tinted = loopPixel(true);
    EXPECT_FALSE(Near(plain, tinted.r, tinted.g, tinted.b, 0));
    // The view follows the edit time to 400000. Once its start is past 132300, the pixel must read
    // the same whether looping is on or off.
    Synth().SetEditTime(400000.0f); // the view follows it past the loop's end
    gfx::Pixel const pastOn = loopPixel(true);
    ASSERT_GT(d.GetViewStart(), 132300.0f);
    gfx::Pixel const pastOff = loopPixel(false);
    EXPECT_TRUE(Near(pastOn, pastOff.r, pastOff.g, pastOff.b, 0));

    // Ruler: the first mark reads 0 (seconds), or 1 (bars) with the tempo switch on.
    Synth().SetEditTime(0.0f);
    d.PanToShowTime(0.0f, true);
    for (bool tempo : {false, true})
    {
        Synth().tempoBridge.SetBool(tempo);
        backend.ClearStrings();
        Refresh();
        bool found = false;
        // Labels are found among the strings the back end recorded, within a pixel of x kDisplayX
        // + 12 and two pixels of the ruler's baseline.
        for (auto const& s : backend.Strings())
            if (std::fabs(s.x - (kDisplayX + 12)) <= 1.0 && std::fabs(s.y - (kDisplayY + 28)) <= 2.0)
                found = found || s.text == (tempo ? "1" : "0");
        EXPECT_TRUE(found) << "tempo " << tempo;
    }

    // The grid at 1/4 with the tempo switch on: a line every 20 pixels, nothing between.
    auto row = [&](bool tempo)
    {
        // Reads y 101 across x 10..410 with the tempo switch off and on. The pixels that differ
        // are the grid lines.
        Synth().tempoBridge.SetBool(tempo);
        Refresh();
        std::vector<gfx::Pixel> out;
        for (int x = 10; x <= 410; ++x)
            out.push_back(Probe(D(x, 101).x, D(x, 101).y));
        return out;
    };
    std::vector<gfx::Pixel> const without = row(false);
    std::vector<gfx::Pixel> const with = row(true);
    std::vector<bool> marked(21, false);
    for (int x = 10; x <= 410; ++x)
    {
        gfx::Pixel const& a = without[static_cast<std::size_t>(x - 10)];
        gfx::Pixel const& b = with[static_cast<std::size_t>(x - 10)];
        if (Near(a, b.r, b.g, b.b, 0)) continue;
        // Each differing pixel must lie within one pixel of 10 + 20k. (x - 10 + 1) / 20 rounds it
        // to k, so x 29 and x 31 both mark k = 1.
        int const offset = (x - 10) % 20;
        EXPECT_TRUE(offset <= 1 || offset == 19) << "grid pixel at " << x;
        marked[static_cast<std::size_t>((x - 10 + 1) / 20)] = true;
    }
    // Every line from k = 1 to 19 must appear. k = 0 and 20 fall on the display's edges and are
    // not required.
    for (int k = 1; k < 20; ++k)
        EXPECT_TRUE(marked[static_cast<std::size_t>(k)]) << "no grid line near " << 10 + 20 * k;
}

// Levels past 0..1 draw as the graph's edge would. A host's chunk brings them (and the knobs'
// values) in held to their ranges, and the page paints them; a line holding one regardless
// (nothing that edits or restores writes it) draws the same.
TEST_F(TimelineTest, LevelsPastTheGraphDrawAtItsEdge)
{
    OpenPage();
    {
        // A separate instrument is built with nullptr and given out-of-range levels written
        // directly under its mutex. Its saved state then reaches the page through the host, the
        // way a chunk would.
        Torvane source(nullptr);
        {
            AudioAPI::Lock hold(source.GetMutex());
            VoiceDef& layer = *source.GetVoiceDef(0);
            (*layer.GetLine(VoiceDef::kAmplitudeLine))[0].values[0] = 1e30f;
            (*layer.GetLine(VoiceDef::kVoiceLine))[0].SetYs(1e30f);
            (*layer.GetLine(VoiceDef::kWaveLine))[0].SetYs(-1e30f);
        }
        host->SetState(SavedState(source));
    }
    Refresh();
    // After loading, the levels are held to their ranges: 1 for amplitude, 36 and -1 for the other
    // two lines.
    EXPECT_EQ(ValueAt(VoiceDef::kAmplitudeLine, 0.0f), 1.0f);
    EXPECT_EQ(ValueAt(VoiceDef::kVoiceLine, 0.0f), 36.0f);
    EXPECT_EQ(ValueAt(VoiceDef::kWaveLine, 0.0f), -1.0f);

    Point(VoiceDef::kAmplitudeLine, 44100.0f, 0.5f);
    Point(VoiceDef::kAmplitudeLine, 88200.0f, 0.5f);
    // Writes levels straight into points 1 and 2 of the current voice's amplitude line under the
    // audio lock, so no range holding applies. It then captures the block x 0..420, y 30..105.
    auto graph = [&](float first, float second)
    {
        {
            AudioAPI::Lock hold(Synth().GetMutex());
            EventEnvelope& line =
                *Synth().GetVoiceDef(Synth().GetCurrentVoice())->GetLine(VoiceDef::kAmplitudeLine);
            line[1].values[0] = first;
            line[2].values[0] = second;
        }
        Refresh();
        std::vector<gfx::Pixel> out;
        for (int y = 30; y <= 105; ++y)
            for (int x = 0; x <= 420; ++x)
                out.push_back(Probe(D(x, y).x, D(x, y).y));
        return out;
    };
    // The reference frame uses the graph's edges, 1 and 0. The far-out values must match it pixel
    // for pixel with zero tolerance.
    std::vector<gfx::Pixel> const edges = graph(1.0f, 0.0f);
    std::vector<gfx::Pixel> const past = graph(1e30f, -1e30f);
    ASSERT_EQ(past.size(), edges.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < past.size(); ++i)
        differ += Near(past[i], edges[i].r, edges[i].g, edges[i].b, 0) ? 0 : 1;
    EXPECT_EQ(differ, 0u);
}

TEST_F(TimelineTest, RulerLabelsNeverOverlapAtAnyZoom)
{
    OpenPage();
    EventsDisplay& d = Display();
    Synth().SetEditTime(0.0f);
    Pump(50ms);
    // Seconds from the default view out to the widest, then bars from the widest back in.
    for (bool tempo : {false, true})
    {
        Synth().tempoBridge.SetBool(tempo);
        // The seconds pass zooms out 31 times from the default. The tempo pass starts from that
        // widest view and zooms in, so its first frame must span more than half of kMaxTime.
        for (int zoom = 0; zoom <= 30; ++zoom)
        {
            SCOPED_TRACE(testing::Message() << "tempo " << tempo << ", view end " << d.GetViewEnd());
            backend.ClearStrings();
            Refresh();
            std::vector<gfx::DrawnString> labels;
            // Only all-digit strings on the ruler's baseline within the display's 420 pixels count
            // as labels.
            for (auto const& s : backend.Strings())
                if (std::fabs(s.y - (kDisplayY + 28)) <= 1.0 && s.x >= kDisplayX && s.x < kDisplayX + 420 &&
                    !s.text.empty() && s.text.find_first_not_of("0123456789") == std::string::npos)
                    labels.push_back(s);
            // The display may paint more than once: each label counts once.
            std::sort(labels.begin(), labels.end(), [](auto const& a, auto const& b) { return a.x < b.x; });
            labels.erase(std::unique(labels.begin(), labels.end(),
                                     [](auto const& a, auto const& b)
                                     { return a.x == b.x && a.text == b.text; }),
                         labels.end());
            // span and unitPixels are read before the zoom below, so they describe the frame the
            // labels came from. unitPixels is the number of pixels per 44100 samples.
            double const span = static_cast<double>(d.GetViewEnd()) - d.GetViewStart();
            double const unitPixels = static_cast<double>(d.GetPixelsPerSample()) * 44100.0;
            if (tempo && zoom == 0)
            {
                EXPECT_GT(span, EventsDisplay::kMaxTime / 2);
            }
            // The zoom comes before the continue, so every iteration moves the view even when a
            // frame is too narrow to check.
            if (tempo)
                d.ZoomIn();
            else
                d.ZoomOut();
            if (span < 3 * 44100.0) continue; // fewer than three marks
            ASSERT_GE(labels.size(), 2u);
            // The difference between the first two labels sets the step that every later pair must
            // repeat.
            long long const stepValue = std::stoll(labels[1].text) - std::stoll(labels[0].text);
            EXPECT_GT(stepValue, 0);
            std::string overlaps, uneven;
            for (std::size_t i = 0; i + 1 < labels.size(); ++i)
            {
                // Each label ends (with a pixel to spare) before the next begins.
                double const end = labels[i].x + gfx::TextAdvance(labels[i].text.c_str(), labels[i].size);
                // TextAdvance gives the label's width at its size. Ending within one pixel of the
                // next label counts as an overlap, and only the first failure of each kind is kept
                // for the message.
                if (end + 1.0 > labels[i + 1].x && overlaps.empty())
                    overlaps = labels[i].text + " runs into " + labels[i + 1].text;
                // Thinned evenly.
                if (std::stoll(labels[i + 1].text) - std::stoll(labels[i].text) != stepValue &&
                    uneven.empty())
                    uneven = labels[i].text + " then " + labels[i + 1].text;
            }
            EXPECT_EQ(overlaps, "");
            EXPECT_EQ(uneven, "");
            // Every unit while they fit.
            if (unitPixels >= 40.0)
            {
                EXPECT_EQ(stepValue, 1);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Editing

TEST_F(TimelineTest, AFirstClickMovesTheEditTimeASecondPressDragsThePointUpToItsNeighbour)
{
    OpenPage();
    Point(VoiceDef::kFilterLine, 44100.0f);
    Point(VoiceDef::kFilterLine, 88200.0f);
    Refresh();
    // A single click on the point at 44100 moves only the edit time; the points stay where they
    // are.
    Click(90, RowY(2));
    EXPECT_FLOAT_EQ(Synth().GetEditTime(), 44100.0f);
    EXPECT_EQ(Times(VoiceDef::kFilterLine), (std::vector<float>{0.0f, 44100.0f, 88200.0f}));
    // A second press on the same point drags it toward x 250 (132300), but it stops at its
    // neighbour's 88200, leaving two points at that time, and the edit time follows the point.
    DragDisplay(90, RowY(2), 250, RowY(2));
    EXPECT_EQ(Times(VoiceDef::kFilterLine), (std::vector<float>{0.0f, 88200.0f, 88200.0f}));
    EXPECT_FLOAT_EQ(Synth().GetEditTime(), 88200.0f);
}

TEST_F(TimelineTest, AnAmplitudeDragMovesTimeAndLevelAlsoUnderTimeFreezeAfterAFollowedNote)
{
    // Each pass closes the editor at its end, so the second pass opens a fresh page.
    for (bool frozenAfterNote : {false, true})
    {
        SCOPED_TRACE(frozenAfterNote ? "frozen after a followed note" : "plain");
        SynthGUI& page = OpenPage();
        Synth().ClearLine(-1, VoiceDef::kAmplitudeLine);
        Point(VoiceDef::kAmplitudeLine, 44100.0f, 0.5f);
        if (frozenAfterNote)
        {
            // With follow playback on, rendering 40 blocks of 512 samples after the note makes the
            // page animate. Turning time freeze on must stop the animation before the drag.
            ASSERT_TRUE(page.FollowPlayback().GetBool());
            host->NoteOn(60, 100);
            for (int i = 0; i < 40; ++i)
                host->Render(512);
            Pump(100ms);
            ASSERT_TRUE(page.ShowingAnimation());
            Synth().timeFreeze.SetBool(true);
            Pump(100ms);
            ASSERT_FALSE(page.ShowingAnimation());
        }
        Synth().SetEditTime(44100.0f);
        Refresh();
        // The drag runs from (90, 68), on the point at 44100 with level 0.5, to (130, 40). x 130
        // is 66150 and y 40 is level 1, and both are checked.
        DragDisplay(90, 68, 130, 40);
        EXPECT_NEAR(ValueAt(VoiceDef::kAmplitudeLine, 66150.0f), 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(Synth().GetEditTime(), 66150.0f);
        host->NoteOff(60);
        Synth().timeFreeze.SetBool(false);
        CloseEditor();
    }
}

TEST_F(TimelineTest, ADoubleClickCreatesAPointAtTheSnappedTime)
{
    struct Case
    {
        int y;
        int line;
        // 37/57 is the level at y 60 on a scale where y 40 is level 1 and y 97 is level 0.
        float value; // < 0: not checked
    };
    for (Case const c :
         {Case{RowY(2), VoiceDef::kFilterLine, -1.0f}, Case{60, VoiceDef::kAmplitudeLine, 37.0f / 57.0f}})
    {
        SCOPED_TRACE(c.line);
        OpenPage();
        // With the tempo switch on, a double click at x 92 (time 45202.5) snaps to 44100, matching
        // the Snap case tested further down.
        Synth().tempoBridge.SetBool(true);
        Refresh();
        gfx::Point const p = D(92, c.y);
        backend.DoubleClick(*surface, p.x, p.y);
        Run();
        std::vector<float> const times = Times(c.line);
        EXPECT_NE(std::find(times.begin(), times.end(), 44100.0f), times.end());
        EXPECT_FLOAT_EQ(Synth().GetEditTime(), 44100.0f);
        if (c.value >= 0.0f)
        {
            EXPECT_NEAR(ValueAt(c.line, 44100.0f), c.value, 1e-5f);
        }
        Synth().tempoBridge.SetBool(false);
        CloseEditor();
    }
}

TEST_F(TimelineTest, ARightClickDeletesAnUnselectedPointAndNeverASelectedOne)
{
    SynthGUI& page = OpenPage();
    Point(VoiceDef::kFilterLine, 44100.0f);
    Point(VoiceDef::kFilterLine, 88200.0f);
    Refresh();
    std::vector<MultipleSelectionBreakpoint> selected = Records(VoiceDef::kFilterLine, {88200.0f});
    page.GetEventsDisplay().SetSelection(selected);
    Run();
    // An empty choice dismisses every menu shown, while the object records each shown menu and its
    // item names.
    ScriptedMenu menu(""); // dismissed
    // A right click on the selected point at x 170 opens the menu and leaves the point in place.
    Click(170, RowY(2), gfx::kButtonRight);
    EXPECT_EQ(menu.shown.size(), 1u);
    // A right click on the unselected point at x 90 deletes it at once without a menu, so the
    // count of shown menus stays at one.
    Click(90, RowY(2), gfx::kButtonRight);
    EXPECT_EQ(Times(VoiceDef::kFilterLine), (std::vector<float>{0.0f, 88200.0f}));
    EXPECT_EQ(menu.shown.size(), 1u);
    EXPECT_EQ(menu.names,
              (std::vector<std::string>{"Copy selected points", "Paste points", "-", "Delete selection"}));
}

TEST_F(TimelineTest, TheHandleSnapsToANearbyPointAndReachesTheInstrumentOnlyAtTheNextTick)
{
    OpenPage();
    Point(VoiceDef::kFilterLine, 44100.0f);
    Refresh();
    EventsDisplay& d = Display();
    std::vector<float> seen;
    // y 25 is the handle's row. Pressing at x 10, time 0 and the current edit time, grabs the
    // handle; moving to x 88 (42997.5) snaps it to the point at 44100.
    backend.Press(*surface, D(10, 25).x, D(10, 25).y);
    backend.MoveTo(*surface, D(88, 25).x, D(88, 25).y);
    backend.Then(
        [&]
        {
            // The first read sees the snapped time only as pending while the instrument still
            // holds 0. After the 40 ms pause the timer has applied it, and pending reads -1,
            // meaning none.
            seen.push_back(d.GetPendingEditTime());
            seen.push_back(Synth().GetEditTime());
        });
    backend.Pause(40ms);
    backend.Then(
        [&]
        {
            seen.push_back(d.GetPendingEditTime());
            seen.push_back(Synth().GetEditTime());
        });
    backend.Release(*surface, D(88, 25).x, D(88, 25).y);
    Run();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FLOAT_EQ(seen[0], 44100.0f);
    EXPECT_FLOAT_EQ(seen[1], 0.0f);
    EXPECT_FLOAT_EQ(seen[2], -1.0f);
    EXPECT_FLOAT_EQ(seen[3], 44100.0f);
}

// A drag whose last move lands on the time already applied leaves no pending time behind, so
// the next change of the edit time, whichever way it comes, is not set back by the timer; a
// drag let go before the next tick has its time applied at the release.
TEST_F(TimelineTest, NoPendingEditTimeOutlivesAHandleDrag)
{
    struct Way
    {
        char const* name;
        std::function<void(TimelineTest&)> change;
        float expected;
    };
    // Three ways to change the edit time after the drag. Each result must hold through a 100 ms
    // pump, so a leftover pending time would show up as the edit time going back to 44100.
    Way const ways[] = {
        {"a click on a point", [](TimelineTest& t) { t.Click(170, RowY(2)); }, 88200.0f},
        {"the next-breakpoint step",
         [](TimelineTest& t) { t.gui->GetSynthPage()->ButtonPressed(SynthGUI::kFirstNextBreakpointId + 2); },
         88200.0f},
        {"the instrument", [](TimelineTest& t) { t.Synth().SetEditTime(5000.0f); }, 5000.0f},
    };
    for (Way const& way : ways)
    {
        SCOPED_TRACE(way.name);
        OpenPage();
        EventsDisplay& d = Display();
        Point(VoiceDef::kFilterLine, 44100.0f);
        Point(VoiceDef::kFilterLine, 88200.0f);
        Synth().SetEditTime(0.0f);
        Refresh();
        backend.Pause(1s);
        backend.Press(*surface, D(10, 25).x, D(10, 25).y);
        backend.MoveTo(*surface, D(88, 25).x, D(88, 25).y); // snaps to the point at 44100
        backend.Pause(40ms);                                // applied
        backend.MoveTo(*surface, D(89, 25).x, D(89, 25).y); // the same time again
        backend.Release(*surface, D(89, 25).x, D(89, 25).y);
        Run();
        ASSERT_FLOAT_EQ(Synth().GetEditTime(), 44100.0f);
        EXPECT_FLOAT_EQ(d.GetPendingEditTime(), -1.0f);

        way.change(*this);
        Pump(100ms);
        EXPECT_FLOAT_EQ(Synth().GetEditTime(), way.expected);
        CloseEditor();
    }

    // Let go at once: the handle's time is the edit time on release.
    OpenPage();
    Point(VoiceDef::kFilterLine, 44100.0f);
    Synth().SetEditTime(0.0f);
    Refresh();
    backend.Pause(1s);
    // A 1 ms step puts press, move and release inside one timer tick, so the release itself must
    // apply the snapped time. The step is put back to 10 ms afterwards.
    backend.SetStep(1ms);
    backend.Press(*surface, D(10, 25).x, D(10, 25).y);
    backend.MoveTo(*surface, D(88, 25).x, D(88, 25).y);
    backend.Release(*surface, D(88, 25).x, D(88, 25).y);
    Run();
    backend.SetStep(10ms);
    EXPECT_FLOAT_EQ(Display().GetPendingEditTime(), -1.0f);
    EXPECT_FLOAT_EQ(Synth().GetEditTime(), 44100.0f);
}

// At full zoom-out the view ends at 2^31: a handle dragged past the display's right edge stops
// there, where it is still drawn.
TEST_F(TimelineTest, TheHandleStopsAtTheEndOfTheLongestView)
{
    OpenPage();
    EventsDisplay& d = Display();
    Synth().SetEditTime(0.0f);
    Pump(50ms);
    // Forty zoom-outs reach the widest view, 0..kMaxTime, as the asserts confirm.
    for (int i = 0; i < 40; ++i)
        d.ZoomOut();
    Run();
    ASSERT_FLOAT_EQ(d.GetViewStart(), 0.0f);
    ASSERT_EQ(static_cast<double>(d.GetViewEnd()), EventsDisplay::kMaxTime);
    // 2.1e9 is below 2^31 (about 2.147e9), so the handle starts inside the view, left of x 410.
    Synth().SetEditTime(2.1e9f);
    Pump(50ms);
    int const handle = static_cast<int>(d.TimeToX(Synth().GetEditTime()));
    ASSERT_LT(handle, 410);
    backend.Pause(1s);
    // The drag covers 250 pixels in six steps, well past the display's right edge.
    backend.Drag(*surface, D(handle, 25), D(handle + 250, 25), 6);
    Run();
    Pump(50ms);
    EXPECT_LE(static_cast<double>(Synth().GetEditTime()), EventsDisplay::kMaxTime);
    EXPECT_GT(Synth().GetEditTime(), 2.1e9f);
    EXPECT_LE(static_cast<double>(d.GetViewEnd()), EventsDisplay::kMaxTime);
    EXPECT_LE(d.TimeToX(Synth().GetEditTime()), 410.0f);
}

TEST_F(TimelineTest, EachLoopMarkerStopsAtTheOther)
{
    OpenPage();
    struct Case
    {
        int fromX;
        int toX;
        float start;
        float end;
    };
    // Region 44100..132300: left marker box left of x 90, right one right of x 250.
    for (Case const c : {Case{85, 400, 132300.0f, 132300.0f}, Case{255, 20, 44100.0f, 44100.0f}})
    {
        ASSERT_TRUE(Synth().SetLoopRegion(-1, 44100.0f, 132300.0f));
        Refresh();
        DragDisplay(c.fromX, 210, c.toX, 210);
        Torvane::TimelineSnapshot s;
        ASSERT_TRUE(Synth().CopyTimeline(-1, s));
        EXPECT_FLOAT_EQ(s.loopStart, c.start);
        EXPECT_FLOAT_EQ(s.loopEnd, c.end);
    }
}

// ---------------------------------------------------------------------------------------------
// Selection

TEST_F(TimelineTest, RubberBandsInEveryDirectionSelectTheSamePointsAndSlideThePanelIn)
{
    SynthGUI& page = OpenPage();
    Point(VoiceDef::kFilterLine, 44100.0f);
    Point(VoiceDef::kEffectsLine, 88200.0f);
    Refresh();
    EventsDisplay& d = page.GetEventsDisplay();
    struct Corner
    {
        int x0, y0, x1, y1;
    };
    // All four corner orders of one rectangle, x 60..200 by y 140..200, must select the filter
    // point at (90, 152) and the effects point at (170, 190). Each pass deselects and waits for
    // the panel to close before the next.
    for (Corner const c : {Corner{60, 140, 200, 200}, Corner{200, 200, 60, 140}, Corner{60, 200, 200, 140},
                           Corner{200, 140, 60, 200}})
    {
        DragDisplay(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(SelectedTimes(d), (std::vector<float>{3e7f + 44100.0f, 5e7f + 88200.0f}));
        // The instrument must point at the display's own selection, not a copy.
        EXPECT_EQ(Synth().GetMultipleSelection(), &d.GetSelection());
        ASSERT_NE(page.GetMultipleSelectionPanel(), nullptr);
        Pump(250ms);
        EXPECT_EQ(page.GetMultipleSelectionPanel()->GetPosition().y, kPanelOpenY);
        d.Deselect();
        Pump(300ms);
        EXPECT_EQ(page.GetMultipleSelectionPanel(), nullptr);
        EXPECT_FALSE(page.PanelClosing());
    }
    // A band around nothing closes nothing and opens nothing.
    DragDisplay(300, 40, 330, 50);
    EXPECT_TRUE(d.GetSelection().empty());
    EXPECT_EQ(page.GetMultipleSelectionPanel(), nullptr);
}

TEST_F(TimelineTest, AShiftDragOfASelectionChangesOnlyLevels)
{
    SynthGUI& page = OpenPage();
    Synth().ClearLine(-1, VoiceDef::kAmplitudeLine);
    Point(VoiceDef::kAmplitudeLine, 44100.0f, 0.5f);
    Refresh();
    // The band surrounds (90, 68.5), where the 0.5 point sits, so it alone is selected.
    DragDisplay(70, 50, 110, 80);
    ASSERT_EQ(page.GetEventsDisplay().GetSelection().size(), 1u);
    // With shift held, the move to x 300 leaves time alone and only the level rises, well above
    // 0.8. The drag must not leave auto-scroll running.
    DragDisplay(90, 68, 300, 45, gfx::kModShift);
    EXPECT_GT(ValueAt(VoiceDef::kAmplitudeLine, 44100.0f), 0.8f);
    EXPECT_FALSE(page.GetEventsDisplay().IsAutoScrolling());
}

TEST_F(TimelineTest, ARubberBandPastTheRightEdgeScrollsEveryTickUntilReleaseAndBelowTheRowsNot)
{
    OpenPage();
    EventsDisplay& d = Display();
    struct Case
    {
        int x;
        int y;
        bool scrolls;
    };
    // x 416 lies past the right edge at the rows' height; y 232 lies below the rows at an x inside
    // the display.
    for (Case const c : {Case{416, 150, true}, Case{300, 232, false}})
    {
        SCOPED_TRACE(c.x);
        Synth().SetEditTime(0.0f);
        d.PanToShowTime(0.0f, true);
        Run();
        std::vector<float> starts;
        // Records the view start five times: after the move, after 150 ms, after another 100 ms,
        // just after release, and 300 ms after that.
        auto record = [&] { starts.push_back(d.GetViewStart()); };
        backend.Press(*surface, D(300, 150).x, D(300, 150).y);
        backend.MoveTo(*surface, D(c.x, c.y).x, D(c.x, c.y).y);
        backend.Then(record);
        backend.Pause(150ms);
        backend.Then(record);
        backend.Pause(100ms);
        backend.Then(record);
        backend.Release(*surface, D(c.x, c.y).x, D(c.x, c.y).y);
        Run();
        record();
        Pump(300ms);
        record();
        ASSERT_EQ(starts.size(), 5u);
        if (c.scrolls)
        {
            // While the band is held past the edge, the start must advance at each read; after
            // release it must stay still.
            EXPECT_GT(starts[1], starts[0]);
            EXPECT_GT(starts[2], starts[1]);
        }
        else
        {
            EXPECT_EQ(starts[2], starts[0]);
        }
        EXPECT_EQ(starts[4], starts[3]);
        EXPECT_FALSE(d.IsAutoScrolling());
        d.Deselect();
        Pump(300ms);
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

TEST_F(TimelineTest, ZoomAroundTheEditTimeStaysBoundedAndRepaints)
{
    OpenPage();
    EventsDisplay& d = Display();
    Synth().SetEditTime(1000.0f);
    Pump(50ms);
    // With the edit time at 1000, zooming out widens the view from 0..220500 to 0..441000 and
    // keeps its start at 0.
    d.ZoomOut();
    EXPECT_FLOAT_EQ(d.GetViewStart(), 0.0f);
    EXPECT_FLOAT_EQ(d.GetViewEnd(), 441000.0f);
    Synth().SetEditTime(0.0f);
    Pump(50ms);
    d.ZoomIn();
    EXPECT_FLOAT_EQ(d.GetViewStart(), 0.0f);
    EXPECT_FLOAT_EQ(d.GetViewEnd(), 220500.0f);

    Synth().tempoBridge.SetBool(true);
    Synth().SetEditTime(123456.0f);
    Pump(50ms);
    // Thirty steps each way around 123456 with the tempo switch on. The view must stay inside
    // 0..kMaxTime and at least 64 samples wide, with a finite positive scale and a grid of 1 to
    // 1999 steps.
    for (auto zoom : {&EventsDisplay::ZoomIn, &EventsDisplay::ZoomOut})
    {
        for (int i = 0; i < 30; ++i)
            (d.*zoom)();
        Run();
        EXPECT_GE(d.GetViewStart(), 0.0f);
        EXPECT_LE(static_cast<double>(d.GetViewEnd()), EventsDisplay::kMaxTime);
        EXPECT_GE(d.GetViewEnd() - d.GetViewStart(), 64.0f);
        EXPECT_TRUE(std::isfinite(d.GetPixelsPerSample()));
        EXPECT_GT(d.GetPixelsPerSample(), 0.0f);
        EXPECT_GT(d.LastGridSteps(), 0);
        EXPECT_LT(d.LastGridSteps(), 2000);
    }
}

TEST_F(TimelineTest, SnapFollowsTheTempoSwitchAndTimeFreezeAndIgnoresBadTimings)
{
    OpenPage();
    EventsDisplay& d = Display();
    struct Case
    {
        bool tempo;
        bool freeze;
        float in;
        float out;
    };
    // With the tempo switch on, the grid here is 11025 samples and times round to the nearest
    // line: 45202.5 / 11025 ≈ 4.1 gives 44100, 60000 ≈ 5.44 gives 55125, and 61000 ≈ 5.53 gives
    // 66150. With tempo off or time freeze on, times pass through unchanged.
    for (Case const c : {Case{false, false, 45202.5f, 45202.5f}, Case{true, true, 45202.5f, 45202.5f},
                         Case{true, false, 45202.5f, 44100.0f}, Case{true, false, 60000.0f, 55125.0f},
                         Case{true, false, 61000.0f, 66150.0f}})
    {
        Synth().tempoBridge.SetBool(c.tempo);
        Synth().timeFreeze.SetBool(c.freeze);
        EXPECT_FLOAT_EQ(d.Snap(c.in), c.out) << c.tempo << c.freeze << " " << c.in;
    }
    Synth().timeFreeze.SetBool(false);
    for (float bad : {0.0f, -0.25f, NAN, INFINITY})
    {
        // Zero, negative and non-finite timings are refused and 0.25 is kept, as the snap
        // afterwards confirms.
        d.SetSnapTiming(bad);
        EXPECT_FLOAT_EQ(d.GetSnapTiming(), 0.25f);
    }
    EXPECT_FLOAT_EQ(d.Snap(45202.5f), 44100.0f);
}

TEST_F(TimelineTest, SmallCommandsCopyOfNothingPanInsideTheViewAndARescaleDrag)
{
    SynthGUI& page = OpenPage();
    EventsDisplay& d = page.GetEventsDisplay();
    Synth().SetEditTime(3000.0f);
    Pump(50ms);
    d.Copy(); // an empty selection: the edit time goes to 0
    EXPECT_FLOAT_EQ(Synth().GetEditTime(), 0.0f);
    // 100000 is already inside 0..220500, so the view does not move.
    d.PanToShowTime(100000.0f, true);
    EXPECT_FLOAT_EQ(d.GetViewStart(), 0.0f);
    EXPECT_FLOAT_EQ(d.GetViewEnd(), 220500.0f);

    // With the rescale switch on, dragging a selected point to the right stretches the selection.
    Point(VoiceDef::kFilterLine, 44100.0f);
    Point(VoiceDef::kFilterLine, 88200.0f);
    Refresh();
    std::vector<MultipleSelectionBreakpoint> two = Records(VoiceDef::kFilterLine, {44100.0f, 88200.0f});
    d.SetSelection(two);
    Pump(300ms);
    d.Rescale.SetBool(true);
    // The first selected point moves from x 90 to x 110, that is from 44100 to 55125. With rescale
    // on, the selection stretches, so the gap to the second point grows past 44100.
    DragDisplay(90, RowY(2), 110, RowY(2));
    std::vector<float> const times = Times(VoiceDef::kFilterLine);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GT(times[2] - times[1], 44100.0f);
}

TEST_F(TimelineTest, PanelCopyAndPasteMoveTheEditTimeToTheSelectionsEnd)
{
    SynthGUI& page = OpenPage();
    Point(VoiceDef::kFilterLine, 1000.0f);
    Point(VoiceDef::kFilterLine, 1500.0f);
    Refresh();
    EventsDisplay& d = page.GetEventsDisplay();
    std::vector<MultipleSelectionBreakpoint> two = Records(VoiceDef::kFilterLine, {1000.0f, 1500.0f});
    d.SetSelection(two);
    Pump(300ms);
    // Panel buttons are pressed in page coordinates offset from kPanelOpenY, five pixels inside
    // each button.
    PressPage(15 + 5, kPanelOpenY + 30 + 5); // Copy
    EXPECT_FLOAT_EQ(Synth().GetEditTime(), 1500.0f);
    Synth().SetEditTime(5000.0f);
    Pump(50ms);
    // Pasting at edit time 5000 keeps the 500-sample spacing, selects the pasted points and moves
    // the edit time to the last of them.
    PressPage(79 + 5, kPanelOpenY + 30 + 5); // Paste
    EXPECT_EQ(SelectedTimes(d), (std::vector<float>{3e7f + 5000.0f, 3e7f + 5500.0f}));
    EXPECT_FLOAT_EQ(Synth().GetEditTime(), 5500.0f);
    std::vector<float> const times = Times(VoiceDef::kFilterLine);
    EXPECT_NE(std::find(times.begin(), times.end(), 5500.0f), times.end());
}

TEST_F(TimelineTest, AfterAContextMenuDeleteADragMovesTheIntendedPoint)
{
    SynthGUI& page = OpenPage();
    for (float t : {44100.0f, 88200.0f, 132300.0f})
        Point(VoiceDef::kFilterLine, t);
    Refresh();
    std::vector<MultipleSelectionBreakpoint> middle = Records(VoiceDef::kFilterLine, {88200.0f});
    page.GetEventsDisplay().SetSelection(middle);
    Run();
    Synth().SetEditTime(132300.0f);
    Refresh();
    {
        // The drag comes straight after the menu, before the editor's next refresh.
        ScriptedMenu menu("Delete selection");
        backend.Pause(1s);
        // The check queued after the right click runs before the drag, so the selected 88200 point
        // must already be gone.
        backend.Click(*surface, D(170, RowY(2)).x, D(170, RowY(2)).y, gfx::kButtonRight);
        backend.Then(
            [&] {
                EXPECT_EQ(Times(VoiceDef::kFilterLine), (std::vector<float>{0.0f, 44100.0f, 132300.0f}));
            });
        // The drag grabs the point at x 250 (132300), now the line's third point, and moves it 20
        // pixels left: 20 × 551.25 = 11025 samples, ending at 121275.
        backend.Drag(*surface, D(250, RowY(2)), D(230, RowY(2)));
        Run();
    }
    EXPECT_EQ(Times(VoiceDef::kFilterLine), (std::vector<float>{0.0f, 44100.0f, 121275.0f}));
}

// ---------------------------------------------------------------------------------------------
// The panel and the pointer toggle

TEST_F(TimelineTest, ThePanelTurnsRescaleOffSetsTheSelectionModeAndClosesFromItsOwnButtons)
{
    SynthGUI& page = OpenPage();
    Point(VoiceDef::kFilterLine, 44100.0f);
    Refresh();
    EventsDisplay& d = page.GetEventsDisplay();
    // The panel's mode radios drive this parameter, and its value is the index of the radio
    // chosen.
    Parameter* mode = Synth().FindParameter("Multiple selection mode", false);
    ASSERT_NE(mode, nullptr);
    for (int button : {MultipleSelectionPanel::kDeselect, MultipleSelectionPanel::kDelete})
    {
        // Rescale is switched on before selecting, and opening the panel must switch it off.
        d.Rescale.SetBool(true);
        std::vector<MultipleSelectionBreakpoint> one = Records(VoiceDef::kFilterLine, {44100.0f});
        d.SetSelection(one);
        Pump(300ms);
        MultipleSelectionPanel* panel = page.GetMultipleSelectionPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(d.Rescale.GetBool());
        // The mode radios sit at page x 485, 30 pixels apart. Pressing them in the order 2, 0, 1
        // shows each one sets the parameter and leaves only itself selected.
        for (int i : {2, 0, 1})
        {
            PressPage(480 + 5, kPanelOpenY + 5 + 30 * i + 5);
            EXPECT_EQ(static_cast<float>(*mode), static_cast<float>(i));
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(panel->ModeRadio(j).IsSelected(), j == i);
        }
        // Positions in layout::selection place each button relative to the panel's top.
        layout::Point const at = button == MultipleSelectionPanel::kDelete ? layout::selection::kDelete
                                                                           : layout::selection::kDeselect;
        PressPage(at.x + 5, kPanelOpenY + at.y + 5);
        // The panel pointer is dropped at once while the slide-out is still running, and the
        // slide-out ends within 300 ms.
        EXPECT_EQ(page.GetMultipleSelectionPanel(), nullptr);
        EXPECT_TRUE(page.PanelClosing());
        Pump(300ms);
        EXPECT_FALSE(page.PanelClosing());
        EXPECT_TRUE(d.GetSelection().empty());
    }
    // Delete took the point, Deselect did not.
    EXPECT_EQ(Times(VoiceDef::kFilterLine), (std::vector<float>{0.0f}));
}

TEST_F(TimelineTest, ThePointerModeToggleFlipsItsParameterAndShowsItsLetter)
{
    SynthGUI& page = OpenPage();
    // A private discrete 0..1 parameter owned by a local host, so the toggle is exercised apart
    // from the instrument's own parameters.
    ParameterHost owner;
    Parameter pointer;
    pointer.Create("Pointer", &owner, Parameter::Private, 0.0f, 1.0f, Parameter::Discrete);
    PointerModeToggle shown;
    shown.Create(&page, &pointer, 740, 2);
    Run();
    // Before any press, the control's colour is probed 12 pixels in from its corner.
    EXPECT_TRUE(Near(Probe(740 + 12, kPageY + 2 + 12), 163, 195, 220));
    for (float expected : {1.0f, 0.0f, 1.0f})
    {
        backend.ClearStrings();
        // Each press flips the value, and the toggle then draws one letter: M at 1, P at 0.
        PressPage(740 + 2, 2 + 2);
        EXPECT_EQ(static_cast<float>(pointer), expected);
        EXPECT_EQ(backend.FindStrings(expected == 1.0f ? "M" : "P").size(), 1u);
    }
    RecordingMessageSink messages;
    backend.Pause(1s);
    // A double click must send exactly one message, "Double click", to the sink created just
    // before it.
    backend.DoubleClick(*surface, 740 + 2, kPageY + 2 + 2);
    Run();
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Double click");
}

// ---------------------------------------------------------------------------------------------
// The page's wiring

TEST_F(TimelineTest, AVoiceSwitchClosesThePanelWithoutANestedLoopAndTheSnapMenuSetsTheGrid)
{
    SynthGUI& page = OpenPage();
    page.SelectAll(VoiceDef::kFilterLine);
    Pump(300ms);
    ASSERT_NE(page.GetMultipleSelectionPanel(), nullptr);
    // The voice change is made from another thread and joined before pumping, so the page handles
    // it as a queued request on the next pump rather than inside a nested loop.
    std::thread([&] { Synth().SetCurrentVoice(2); }).join();
    Pump(20ms); // the request is applied: the panel starts to slide out, nothing waits for it
    EXPECT_EQ(page.GetMultipleSelectionPanel(), nullptr);
    EXPECT_TRUE(page.PanelClosing());
    EXPECT_TRUE(page.GetEventsDisplay().GetSelection().empty());
    Pump(300ms);
    EXPECT_FALSE(page.PanelClosing());

    // Opening while it closes keeps that panel.
    page.SelectAll(VoiceDef::kFilterLine);
    Pump(300ms);
    MultipleSelectionPanel* first = page.GetMultipleSelectionPanel();
    // Sixty milliseconds into the close, selecting again must reuse the closing panel and slide it
    // back to kPanelOpenY.
    page.DeselectBreakpoints();
    Pump(60ms);
    page.SelectAll(VoiceDef::kFilterLine);
    EXPECT_EQ(page.GetMultipleSelectionPanel(), first);
    Pump(300ms);
    EXPECT_EQ(first->GetPosition().y, kPanelOpenY);

    // Choosing "1/8" from the snap menu must reach the display, the page and the label.
    ScriptedMenu menu("1/8");
    PressPage(712, 258);
    EXPECT_FLOAT_EQ(page.GetEventsDisplay().GetSnapTiming(), 0.125f);
    EXPECT_FLOAT_EQ(page.GetSnapTiming(), 0.125f);
    EXPECT_STREQ(page.GetSnapLabel().GetLabel(), "1/8");
}

TEST_F(TimelineTest, APageSwitchTakesTheSelectionBackBeforeAVoiceLineParameterChange)
{
    SynthGUI& page = OpenPage();
    Point(VoiceDef::kFilterLine, 44100.0f);
    page.SelectAll(VoiceDef::kFilterLine);
    Pump(300ms);
    ASSERT_NE(Synth().GetMultipleSelection(), nullptr);
    // Perform mode tears down the synth page, and the selection must be handed back so the
    // instrument holds none.
    gui->SetEditMode(GUI::kPerformMode);
    Pump(50ms);
    ASSERT_EQ(gui->GetSynthPage(), nullptr);
    EXPECT_EQ(Synth().GetMultipleSelection(), nullptr);
    Synth().SetEditTime(44100.0f);
    // With no selection held, the parameter change must land in the filter line as GetEvent reads
    // it back.
    Synth().filterCutoffParam.Set(0.25f, nullptr);
    EXPECT_FLOAT_EQ(Synth().GetEvent(Synth().GetCurrentVoice(), VoiceDef::kFilterLine, 0),
                    static_cast<float>(Synth().filterCutoffParam));
}

TEST_F(TimelineTest, PointAndMarkerDragsWhileRendering)
{
    OpenPage();
    for (float t : {44100.0f, 88200.0f})
        Point(VoiceDef::kFilterLine, t);
    Synth().SetLoopFlag(-1, true);
    ASSERT_TRUE(Synth().SetLoopRegion(-1, 44100.0f, 132300.0f));
    Refresh();
    std::atomic<bool> stop{false};
    host->NoteOn(60, 100);
    // The audio thread renders 256-sample blocks until stop is set, running concurrently with the
    // UI thread's clicks and drags.
    std::thread audio(
        [&]
        {
            while (!stop.load())
                host->Render(256);
        });
    // Each pass drags the point at 44100 right by 30 pixels and back, then drags the left loop
    // marker from x 85 to 150 and back.
    for (int i = 0; i < 5; ++i)
    {
        Click(90, RowY(2));
        DragDisplay(90, RowY(2), 120, RowY(2));
        DragDisplay(120, RowY(2), 90, RowY(2));
        DragDisplay(85, 210, 150, 210);
        DragDisplay(150 - 5 + 5, 210, 85, 210);
    }
    stop.store(true);
    audio.join();
    // After the join, every rendered sample must be finite and the loop start must not pass its
    // end.
    EXPECT_TRUE(host->AllFinite());
    Torvane::TimelineSnapshot s;
    ASSERT_TRUE(Synth().CopyTimeline(-1, s));
    EXPECT_LE(s.loopStart, s.loopEnd);
}
