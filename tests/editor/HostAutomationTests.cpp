// What the host hears as automation (audioMasterAutomate), by the origin of a change: only what
// the user changed (a gesture in the editor, a command chosen there, a controller mapped by MIDI
// learn) is automation; the host's own calls, construction, playback and timers are not, nor a
// display update, and after them the host reads the new values when it asks. Each edit in the
// editor is one bracket per parameter (audioMasterBeginEdit, the reports, audioMasterEndEdit), as a
// host's Touch and Latch lanes record it, and a read at its begin answers the value before the
// edit. The product's editor is opened through the plug-in's dispatcher in a fake host window of
// the headless back end, idled as a host idles it, and played on the back end's clock.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VstEditorTestSupport.h"
#include "engine/VoiceDef.h"
#include "framework/PresetManager.h"
#include "support/RecordingMessageSink.h"

using namespace vsteditor;

namespace
{
// Index bound for every loop over the host's parameters: HostValues, the per-parameter checks and
// the rereading host all read parameters 0 to kParameters-1. The constants after it are single
// parameter indices. They are passed to GetParameter and SetParameter and compared with
// Call::index, so each must lie in that range.
constexpr int kParameters = Torvane::kNumHostParameters;
constexpr int kPadX = 0;
constexpr int kPadY = 1;
constexpr int kPad3Y = 5;
constexpr int kFreezePosition = 12;
constexpr int kMasterVolume = 13;
constexpr int kDelayOn = 15;
constexpr int kDelayFeedback = 17;
constexpr int kDelayMix = 18;
constexpr int kDrive = 26;
constexpr int kLowCutOn = 29;
constexpr int kLowCutoff = 30;
constexpr int kHighCutOn = 31;
constexpr int kHighCutoff = 32;
constexpr int kLevelVoice2 = 34;

using Call = HeadlessHost::AutomationCall;

// One parameter's calls as letters: B begin, A automate, E end.
std::string Letters(std::vector<Call> const& calls, int index)
{
    // Only calls whose index matches are kept, in the order they were heard. Any opcode that is
    // neither begin nor end becomes 'A'. For example, begin(18), automate(18), automate(17),
    // automate(18), end(18) gives "BAAE" for 18 and "A" for 17.
    std::string out;
    for (Call const& c : calls)
        if (c.index == index)
            out += c.opcode == audioMasterBeginEdit ? 'B' : c.opcode == audioMasterEndEdit ? 'E' : 'A';
    return out;
}

// A pattern of those letters, a letter followed by + standing for one or more of it.
bool Matches(std::string const& got, std::string const& pattern)
{
    // Matching is greedy and never backtracks. For "BA+E" against "BAAAE": B takes got[0]; A takes
    // got[1]; the '+' then swallows every further A up to got[3] and is skipped; E takes got[4];
    // all five letters are used, so it matches.
    std::size_t g = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p)
    {
        // Each pattern letter must consume exactly one letter of got. Running out of got, or
        // meeting a different letter, fails at once. An empty pattern therefore matches only an
        // empty got.
        if (g >= got.size() || got[g] != pattern[p]) return false;
        ++g;
        if (p + 1 < pattern.size() && pattern[p + 1] == '+')
        {
            while (g < got.size() && got[g] == pattern[p])
                ++g;
            ++p;
        }
    }
    // Leftover letters fail the match. "BAEBAE" against "BAE" stops with three letters unread and
    // returns false, so a second bracket is never hidden by a shorter pattern.
    return g == got.size();
}

// A host recording a lane in Touch: a value reported between the begin and the end of its
// parameter's edit is written, nothing else. The last value written per parameter. A parameter
// the editor brackets has every report inside a bracket.
std::map<int, float> TouchRecorded(std::vector<Call> const& calls)
{
    // A first pass collects every parameter that is ever bracketed. A bare report therefore fails
    // only for those. A parameter never bracketed, such as the controller row's "AAA", may report
    // freely, and none of its reports is written.
    std::set<int> bracketed;
    for (Call const& c : calls)
        if (c.opcode == audioMasterBeginEdit) bracketed.insert(c.index);
    std::set<int> touching;
    std::map<int, float> written;
    for (Call const& c : calls)
    {
        // A begin while its parameter is already open fails the test, and so does an end without
        // an open begin. Reports inside an open bracket overwrite `written`, so the last one in
        // each bracket wins.
        if (c.opcode == audioMasterBeginEdit)
            EXPECT_TRUE(touching.insert(c.index).second) << "a second begin of " << c.index;
        else if (c.opcode == audioMasterEndEdit)
            EXPECT_EQ(touching.erase(c.index), 1u) << "an end of " << c.index << " without a begin";
        else if (touching.count(c.index) != 0)
            written[c.index] = c.value;
        else
            EXPECT_EQ(bracketed.count(c.index), 0u) << "a report of " << c.index << " outside its bracket";
    }
    // Checked after the whole sequence: every begin must have met its end by the time the calls
    // run out.
    EXPECT_TRUE(touching.empty()) << "an edit left open";
    return written;
}

// As MusE, the host reads a parameter inside the begin of its edit (HeadlessHost::AutomationCall) and
// records it as the value before the edit: the value it was last told of in the row, or the one the
// row started from.
void ExpectValueBeforeReadAtEachBegin(std::vector<Call> const& calls, std::vector<float> had)
{
    // `had` is a copy of the row's start values. It is indexed by each call's index, so every
    // index heard must be below kParameters.
    for (Call const& c : calls)
    {
        float& before = had[static_cast<std::size_t>(c.index)];
        if (c.opcode == audioMasterAutomate)
        {
            // A report becomes the value the next begin of the same parameter must read. In the
            // "BAEBAE" switch row, the first B must read 0, the report sets 1, and the second B
            // must read 1.
            before = c.value;
        }
        else if (c.opcode == audioMasterBeginEdit)
        {
            // Exact float equality: the value carried on the begin call is what the host read
            // there, and it must be the unchanged value, not the edit's.
            EXPECT_EQ(c.value, before) << "read at the begin of " << c.index;
        }
    }
}

// Ardour's precondition (HeadlessHost::TimeAsked): no bracket or report from a thread that has not
// asked for the time.
void ExpectTimeAsked(std::vector<Call> const& calls)
{
    // Applies to every recorded call, brackets and reports alike. The run loop calls
    // ForgetTimeAsks before each row's act, so a thread that asked for the time during an earlier
    // row does not count.
    for (Call const& c : calls)
        EXPECT_TRUE(c.timeAsked) << "Ardour crashes on call " << c.opcode << " of " << c.index
                                 << " from a thread without its tempo map";
}

// Two threads taking turns in a row: each marks the step it reached and waits for the other's.
class Steps
{
public:
    // Stores the step and wakes every waiter. The mutex guards `reached` between the two threads,
    // and notifying while still holding it cannot lose a wakeup.
    void Reach(int step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        reached = step;
        changed.notify_all();
    }
    // Waits until `reached` is at least `step`. A step already passed returns at once, so a waiter
    // that arrives late does not hang.
    void WaitFor(int step)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return reached >= step; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int reached = 0;
};

// Counts transport callbacks. The tempo row uses it to prove playback never stopped during the
// editor's asks, and the relocate row uses it to count the replay that a relocation causes.
class TransportCounter : public TransportListener
{
public:
    void OnTransportPlay() override { ++plays; }
    void OnTransportStop() override { ++stops; }
    int plays = 0;
    int stops = 0;
};

// What a test does on the thread that has taken a bracket to end it, before it sends the end.
std::function<void(int index)> betweenTakeAndEnd;
// SetEndHook takes a plain function pointer. This forwarder lets a test install a capturing lambda
// through the global std::function; while that function is empty, the hook does nothing.
void BetweenTakeAndEnd(AutomatableParameterServer*, int index)
{
    if (betweenTakeAndEnd) betweenTakeAndEnd(index);
}

// What a test does on the thread about to send a report of the user's in its bracket.
std::function<void(int index)> beforeReport;
// The same forwarding for SetReportHook: it runs on the thread about to send the report, before
// the host hears it.
void BeforeReport(AutomatableParameterServer*, int index)
{
    if (beforeReport) beforeReport(index);
}

// One scripted origin of a change. The loop runs setup, discards every call made so far, then runs
// act and checks each parameter's calls against `calls` or `moved`.
struct Row
{
    std::string name;
    // Per parameter, the calls the host must get (a pattern of the letters above); `moved` for
    // every parameter whose value moved and that is not listed; none for the others.
    std::map<int, std::string> calls;
    // Empty means any parameter that moved without being listed must hear nothing. The reset,
    // paste and load rows use "BAE", which gives each changed parameter exactly one bracket with
    // one report.
    std::string moved;
    std::function<void()> setup;    // before the count
    std::function<void()> act;      // the change, scripted as its origin makes it
    std::function<bool()> happened; // the change took effect, so a row that did nothing fails
    // When true, the loop also requires zero display updates between the row's start and its end.
    bool hostsOwn = false;          // no display update either
    // -1 matches no index. The listed parameter skips the check that its last report equals its
    // final value, because the host overwrote that value afterwards.
    int hostWritesLast = -1;        // a parameter the host sets after its report: that value stands
};

// The row lambdas capture the fixture by reference. `start`, `calls` and `updates` are therefore
// shared state that the loop resets before each row and the helpers fill while it runs.
class HostAutomationTest : public VstEditorTest
{
public:
    // Reads the current value of every parameter, in index order.
    std::vector<float> HostValues()
    {
        std::vector<float> v(kParameters);
        for (int i = 0; i < kParameters; ++i)
            v[static_cast<std::size_t>(i)] = host->GetParameter(i);
        return v;
    }
    // Plays `ticks` blocks of 40 ms on the back end's clock, idling the editor after each as a
    // host does; the furthest edit time meanwhile.
    float Play(int ticks)
    {
        // 1764 frames per block is 40 ms at 44.1 kHz (44100 × 0.04), matching the 40 ms advance of
        // the back end's clock. Play(75) covers 3 s. The result is 0 if the edit time never moved.
        float furthest = 0.0f;
        for (int i = 0; i < ticks; ++i)
        {
            host->Render(1764);
            backend.Advance(40ms);
            Dispatch(effEditIdle);
            furthest = std::max(furthest, Synth().GetEditTime());
        }
        return furthest;
    }
    void SetHost(std::vector<std::pair<int, float>> const& values)
    {
        for (auto const& [index, value] : values)
            host->SetParameter(index, value);
    }
    // The automation calls since the last take; they are added to the row's record too.
    std::vector<Call> Heard()
    {
        // Calls are appended to `calls` as well as returned. A row can therefore drain calls
        // partway, such as before a close, and still have every call in the end-of-row checks.
        std::vector<Call> const now = host->TakeAutomationCalls();
        calls.insert(calls.end(), now.begin(), now.end());
        return now;
    }
    long HeardOf(int index)
    {
        // Counts only reports, not brackets. The reset and load rows use it to require exactly one
        // report of a parameter.
        return std::count_if(calls.begin(), calls.end(),
                             [&](Call const& c)
                             { return c.index == index && c.opcode == audioMasterAutomate; });
    }
    // Pressed and moved, not let go: the editor waits in the drag.
    void Hold(layout::Point from, layout::Point to)
    {
        // The 1 s pause separates the press from any earlier click. The move goes through the
        // midpoint to the target and is never released, so the editor's bracket for the control
        // stays open when this returns.
        backend.Pause(1s);
        backend.Press(*surface, from.x, from.y);
        backend.MoveTo(*surface, (from.x + to.x) / 2, (from.y + to.y) / 2);
        backend.MoveTo(*surface, to.x, to.y);
        IdleUntilQuiet();
    }
    void Reopen()
    {
        // The editor must accept the open and return 1. The surface is fetched again because later
        // presses and moves must go to the new editor's surface, not to the closed one.
        ASSERT_EQ(Dispatch(effEditOpen, kHostWindow), 1);
        surface = static_cast<VstGUILoader*>(Synth().getEditor())->GetSurface();
        ASSERT_NE(surface, nullptr);
        IdleUntilQuiet();
    }
    static layout::Point MasterFader(int fromTop)
    {
        // Converts a point on the fader track to window coordinates by adding the page origin and
        // the track origin. x is one pixel inside the track's left edge; y is `fromTop` pixels
        // below its top, so MasterFader(2) is near the top and MasterFader(t.h / 2) is mid-track.
        layout::Rect const t = synth::FaderTrack(synth::kMasterFader);
        return {root::kSynthPage.x + t.x + 1, root::kSynthPage.y + t.y + fromTop};
    }

    // Retaken by the loop after each setup. A row's act may overwrite it, as the restore row does,
    // to measure the user's change from a later point.
    std::vector<float> start; // the values a row's change is measured from
    std::vector<Call> calls;  // the automation calls while it acted
    int updates = 0;          // and the display updates
};
} // namespace

TEST_F(HostAutomationTest, EachEditIsOneBracketPerParameterAndTheHostHearsOnlyTheUsersEdits)
{
    RecordingMessageSink messages(true);
    // Construction and opening the editor (its splash included).
    EXPECT_TRUE(host->TakeAutomationCalls().empty());
    EXPECT_EQ(host->DisplayUpdates(), 0);

    // State the row lambdas share by reference. It outlives the rows because one row may read what
    // another wrote: the second row replays the `session` and `stored` that the first row saved.
    std::vector<unsigned char> session;
    std::vector<float> stored;
    float followed = 0.0f;
    float afterwards = 0.0f;
    std::vector<Call> atClose;
    std::vector<Call> inHiddenIdle;
    std::vector<Call> inStrandedIdle;
    int closeCalls = -1;
    long filterLine = 0;
    TransportCounter stopCounter;
    TransportCounter relocations;
    float reportedMeanwhile = -1.0f;
    int blocksInAsks = 0;
    int stopsAfter = -1;
    float tempoAfter = 0.0f;
    std::string switchedPerIdle;
    float clickedOn = -1.0f;
    bool hostWrote = false;
    // The host plays the lane's old value of Delay On once more, from its own thread.
    auto const hostPlaysOldDelayOnOnce = [&]
    {
        // The exchange makes only the first call after `hostWrote` is reset write the old value of
        // 0. The write runs on a thread of its own and is joined, so it is complete before the
        // editor goes on.
        if (!std::exchange(hostWrote, true)) std::thread([&] { host->SetParameter(kDelayOn, 0.0f); }).join();
    };
    auto const frozen = [&]
    {
        // The edit time must be past 0 and the host's freeze position must equal it divided by the
        // voice's duration, compared exactly. An edit time a quarter of the duration must
        // therefore read 0.25.
        float const d = Synth().GetVoiceDef(-1)->GetDuration();
        return Synth().timeFreeze.GetBool() && Synth().GetEditTime() > 0.0f &&
               host->GetParameter(kFreezePosition) == Synth().GetEditTime() / d;
    };

    // The rows run in order, and each starts from what the last one left: the sample rate, held
    // notes, Follow, the page shown and even the host instance. The Time Freeze row, for example,
    // leaves note 60 playing, and the next row's setup releases it.
    std::vector<Row> const rows = {
        {"host setChunk",
         {},
         "",
         [&]
         {
             // A session as a host saves it: the state and the 40 values it read just before.
             SetHost({{kDelayOn, 1.0f}, {kDelayFeedback, 0.8f}, {kMasterVolume, 0.6f}});
             // The values are read just after the state is saved, as a session would store them.
             // DefaultPatch then changes the synth, so the restore in act has something to undo,
             // which `happened` sees through the delay switch.
             session = host->GetState();
             stored = HostValues();
             Synth().DefaultPatch();
         },
         [&]
         {
             host->SetState(session);
             EXPECT_EQ(HostValues(), stored) << "the host reads the restored values at once";
         },
         [&] { return Synth().GetDelayEffect()->enabled.GetBool(); },
         true},
        {"a session reopened at 48 kHz: setChunk, then the host's 40 setParameter calls",
         {},
         "",
         [&]
         {
             // The rate changes before the defaults and the restore, so the restored state and the
             // 40 replayed values meet a 48 kHz range. The row requires the master volume to read
             // back exactly what was stored.
             host->SetSampleRate(48000.0f);
             Synth().DefaultPatch();
         },
         [&]
         {
             host->SetState(session);
             for (int i = 0; i < kParameters; ++i)
                 host->SetParameter(i, stored[static_cast<std::size_t>(i)]);
         },
         [&]
         {
             return Synth().GetDelayEffect()->enabled.GetBool() &&
                    host->GetParameter(kMasterVolume) == stored[kMasterVolume];
         },
         true},
        {"host setParameter of the low cutoff above the high one, which it pushes",
         {},
         "",
         [&] {
             // The low cutoff starts below the high one. Moving it to 0.5 crosses the high cutoff,
             // which must be pushed to the same value. Neither move is the user's, so both
             // parameters must hear nothing.
             SetHost({{kLowCutoff, 0.1f}, {kHighCutoff, 0.2f}});
         },
         [&] { host->SetParameter(kLowCutoff, 0.5f); },
         [&] { return host->GetParameter(kHighCutoff) == host->GetParameter(kLowCutoff); },
         true},
        {"host setSampleRate 44.1, 48 then 96 kHz, setBlockSize, mains off and on",
         {},
         "",
         [&]
         {
             // The high cutoff is put at the top of the 44.1 kHz range. Each later rate change
             // must lower its normalised value below `start`, and none of these host calls may
             // produce automation.
             host->SetSampleRate(44100.0f);
             host->SetParameter(kHighCutoff, 1.0f);
         },
         [&]
         {
             host->SetSampleRate(48000.0f);
             EXPECT_LT(host->GetParameter(kHighCutoff), start[kHighCutoff]) << "the new range at once";
             host->SetSampleRate(96000.0f);
             Dispatch(effSetBlockSize, nullptr, 512);
             Dispatch(effMainsChanged, nullptr, 0);
             Dispatch(effMainsChanged, nullptr, 1);
         },
         [&] { return host->GetParameter(kHighCutoff) < start[kHighCutoff]; },
         true},
        {"playback followed, Follow switched off while a note plays (the time given back), more playback",
         {},
         "",
         [&]
         {
             // The edit time is reset so that `followed` can only be positive if following moved
             // it. After Follow is switched off, the 75 blocks in act must leave the edit time at
             // 0.
             host->SetSampleRate(44100.0f);
             Synth().SetEditTime(0.0f);
         },
         [&]
         {
             host->NoteOn(60, 100);
             followed = Play(75);
             Click(OnSynthPage(synth::kFollowPlayback));
             IdleUntilQuiet();
             afterwards = Play(75);
             host->NoteOff(60);
             host->Render(1764);
         },
         [&] { return followed > 0.0f && afterwards == 0.0f && !Synth().animationEnabled.GetBool(); },
         true},
        {"Time Freeze switched on while a note is followed: the frozen time, as the click's",
         {{kFreezePosition, "BAE"}},
         "",
         [&]
         {
             // Follow is clicked back on, since the previous row switched it off, and one second
             // of note 60 is played. The assertion shows that following moved no host parameter
             // before the freeze click. The note is still held when the next row starts.
             Click(OnSynthPage(synth::kFollowPlayback));
             IdleUntilQuiet();
             host->NoteOn(60, 100);
             Play(25);
             ASSERT_GT(Synth().GetEditTime(), 0.0f);
             ASSERT_EQ(host->GetParameter(kFreezePosition), 0.0f) << "following moved no host parameter";
         },
         [&] { Click(OnSynthPage(synth::kTimeFreeze)); },
         frozen},
        {"knob drag: the delay mix",
         {{kDelayMix, "BA+E"}},
         "",
         [&]
         {
             // Undoes the previous row: it releases note 60 and clicks freeze and Follow off
             // again, so the knob drag runs with a still edit time.
             host->NoteOff(60);
             host->Render(1764);
             Click(OnSynthPage(synth::kTimeFreeze));
             Click(OnSynthPage(synth::kFollowPlayback));
             IdleUntilQuiet();
             ASSERT_FALSE(Synth().timeFreeze.GetBool());
             SetHost({{kDelayMix, 0.0f}});
         },
         [&]
         {
             // Dragging up from the knob's centre raises the mix. It starts at 0, so any report
             // shows the drag took effect.
             layout::Point const c = KnobCentre(synth::kDelayKnobs[2]);
             Drag(c, {c.x, c.y - 25});
         },
         [&] { return host->GetParameter(kDelayMix) > 0.0f; }},
        {"a pushed cutoff: the low cut's knob dragged above the high cut's cutoff",
         {{kLowCutoff, "BA+E"}, {kHighCutoff, "BA+E"}},
         "",
         [&] {
             // Both cuts are on, with the low cutoff at 0 and the high one at 0.3. An 80-pixel
             // drag of the low knob pushes the high cutoff, so each parameter must get a bracket
             // of its own.
             SetHost({{kLowCutOn, 1.0f}, {kHighCutOn, 1.0f}, {kLowCutoff, 0.0f}, {kHighCutoff, 0.3f}});
         },
         [&]
         {
             layout::Point const c = KnobCentre(synth::kLowCutKnob);
             Drag(c, {c.x, c.y - 80});
         },
         [&] { return host->GetParameter(kHighCutoff) > start[kHighCutoff]; }},
        {"fader drag: the master volume, set on the press",
         {{kMasterVolume, "BA+E"}},
         "",
         [] {},
         [&]
         {
             // The drag runs from mid-track to two pixels below the track's top.
             layout::Rect const t = synth::FaderTrack(synth::kMasterFader);
             Drag(MasterFader(t.h / 2), MasterFader(2));
         },
         [&] { return host->GetParameter(kMasterVolume) != start[kMasterVolume]; }},
        {"switch: a restore, then the user sets the delay switch back to its value before it",
         {{kDelayOn, "BAE"}},
         "",
         [&]
         {
             // The session holds Delay On at 1, and the switch is then left at 0. The restore in
             // act is the host's own. `start` is retaken after it, so the user's click back to 0
             // counts as a move from 1.
             host->SetParameter(kDelayOn, 1.0f);
             session = host->GetState();
             host->SetParameter(kDelayOn, 0.0f);
         },
         [&]
         {
             host->SetState(session);
             EXPECT_EQ(host->GetParameter(kDelayOn), 1.0f);
             // The user's change is counted from the restored values.
             start = HostValues();
             Click(OnSynthPage(synth::kDelayOn));
         },
         [&] { return !Synth().GetDelayEffect()->enabled.GetBool(); }},
        {"a switch clicked off to on, then on to off: each click one bracket, read before its change",
         {{kDelayOn, "BAEBAE"}},
         "",
         [&] {
             // The switch starts off. `clickedOn` is read between the clicks and must be 1,
             // proving each click made its own bracket.
             SetHost({{kDelayOn, 0.0f}});
         },
         [&]
         {
             Click(OnSynthPage(synth::kDelayOn));
             IdleUntilQuiet();
             clickedOn = host->GetParameter(kDelayOn);
             Click(OnSynthPage(synth::kDelayOn));
         },
         [&] { return clickedOn == 1.0f && !Synth().GetDelayEffect()->enabled.GetBool(); }},
        {"the edit-time handle dragged by hand, held still half-way: heard there and at the end",
         {{kFreezePosition, "BAAE"}},
         "",
         [&] { Synth().SetEditTime(0.0f); },
         [&]
         {
             // The press and a 75-pixel move are followed by a one-second hold. This must produce
             // a report while the handle stands still, and another when it moves further and is
             // released, giving "BAAE".
             layout::Point const h = EditTimeHandle();
             backend.Pause(1s);
             backend.Press(*surface, h.x, h.y);
             backend.MoveTo(*surface, h.x + 75, h.y);
             backend.Pause(1s);
             backend.MoveTo(*surface, h.x + 150, h.y);
             backend.Release(*surface, h.x + 150, h.y);
         },
         [&] { return Synth().GetEditTime() > 0.0f; }},
        {"a click on a breakpoint away from the edit time, which moves there",
         {{kFreezePosition, "BAE"}},
         "",
         [&]
         {
             // The edit time starts at 0, so moving to the breakpoint is a change.
             // CreateBreakpoint must give a non-negative result or the row stops there, and
             // `happened` requires the edit time to be exactly 88200.
             Synth().SetEditTime(0.0f);
             ASSERT_GE(Synth().CreateBreakpoint(-1, VoiceDef::kFilterLine, 88200.0f), 0);
         },
         [&]
         {
             // The filter line's row, 88200 samples into the five seconds shown.
             Click(OnSynthPage({synth::kTimeline.x + 170, synth::kTimeline.y + 105 + 19 * 2 + 9}, 0, 0));
         },
         [&] { return Synth().GetEditTime() == 88200.0f; }},
        {"a pad moved: both its parameters",
         {{kPadX, "BA+E"}, {kPadY, "BA+E"}},
         "",
         [&] { ShowPage(root::kPerformTab); },
         [&]
         {
             // The drag moves diagonally inside the first block, so both axes change and each
             // needs its own bracket.
             layout::Point const b = perform::kBlocks[0];
             int const x = root::kPerformPage.x + b.x;
             int const y = root::kPerformPage.y + b.y;
             Drag({x + 55, y + 55}, {x + 30, y + 80});
         },
         [&]
         { return host->GetParameter(kPadX) != start[kPadX] && host->GetParameter(kPadY) != start[kPadY]; }},
        {"a controller mapped by MIDI learn (pad 3 Y), on the audio thread: once a block that moves it",
         {{kPad3Y, "AAA"}},
         "",
         [&]
         {
             // After the learn, the setup sends 64 and renders one block, so the controller's
             // starting value is set before the count. In act, only a block whose last value
             // differs from the previous one moves the parameter: 10 (moves), 10, none, 50
             // (moves), 90 (moves), 90. That makes three reports with no bracket.
             LearnY(2);
             IdleUntilQuiet();
             host->ControlChange(21, 64);
             host->Render(256);
         },
         [&]
         {
             // Per block, the values the controller sends: the last one counts, three blocks move it.
             for (std::vector<int> const& block :
                  std::vector<std::vector<int>>{{10}, {10}, {}, {100, 50}, {90}, {90, 90}})
             {
                 for (int v : block)
                     host->ControlChange(21, v);
                 host->Render(256);
             }
         },
         [&] { return updates == 0; }},
        {"paste: Paste All, in tempo, which snaps the edit time to the grid first",
         {},
         "BAE",
         [&]
         {
             // The tempo switch is turned on if it is off, and the state is copied. The edit time
             // is then moved off the grid to 1000, so the snap that Paste All performs must change
             // it.
             ShowPage(root::kSynthTab);
             if (!Synth().tempoBridge.GetBool()) Click(OnSynthPage(synth::kTempoSwitch));
             Click(OnSynthPage(synth::kCopyAll));
             IdleUntilQuiet();
             Synth().SetEditTime(1000.0f);
         },
         [&] { Click(OnSynthPage(synth::kPasteAll)); },
         [&] { return Synth().tempoBridge.GetBool() && Synth().GetEditTime() != 1000.0f; }},
        {"reset: File > Reset Patch, Yes",
         {},
         "BAE",
         [&] {
             // Delay On and the master volume are set away from what Reset Patch gives, so the
             // reset must report Delay On exactly once.
             SetHost({{kDelayOn, 1.0f}, {kMasterVolume, 0.3f}});
         },
         [&]
         {
             // Queues the menu choice that the File button's menu will answer. The final check
             // that TakeMenu is empty proves each queued choice was used.
             Responders::NextMenu({"Reset Patch"});
             Click({root::kFileButton.x + 5, root::kFileButton.y + 5});
         },
         [&] { return Synth().GetPatchName() == "<untitled>" && HeardOf(kDelayOn) == 1; }},
        {"reset at 48 kHz after the host set the drive and the high cutoff to six-digit texts of their "
         "defaults",
         {{kDrive, ""}, {kHighCutoff, ""}},
         "BAE",
         [&]
         {
             // The host leaves the drive and the high cutoff at values near their defaults. The
             // reset still moves them slightly, but they are listed with "" and must hear nothing.
             host->SetSampleRate(48000.0f);
             SetHost({{kDelayOn, 1.0f}, {kDrive, 0.310345f}, {kHighCutoff, 0.972064f}});
         },
         [&]
         {
             Responders::NextMenu({"Reset Patch"});
             Click({root::kFileButton.x + 5, root::kFileButton.y + 5});
         },
         [&]
         {
             // The defaults, a little off what the host had.
             float const drive = host->GetParameter(kDrive);
             // Both values must differ from what the host set and lie within a millionth of it, so
             // a small move is confirmed without any report for it.
             float const cutoff = host->GetParameter(kHighCutoff);
             return HeardOf(kDelayOn) == 1 && drive != start[kDrive] &&
                    std::fabs(drive - 0.310345f) < 1e-6f && cutoff != start[kHighCutoff] &&
                    std::fabs(cutoff - 0.972064f) < 1e-6f;
         }},
        {"reset after the host set the drive to its default's text and the high cutoff near its default",
         {{kDrive, ""}, {kHighCutoff, "BAE"}},
         "BAE",
         [&] {
             // Unlike the row before, the high cutoff starts at 0.97, far enough from its default
             // that the reset must report it once. The drive must still hear nothing.
             SetHost({{kDelayOn, 1.0f}, {kDrive, 0.310345f}, {kHighCutoff, 0.97f}});
         },
         [&]
         {
             Responders::NextMenu({"Reset Patch"});
             Click({root::kFileButton.x + 5, root::kFileButton.y + 5});
         },
         [&] { return HeardOf(kDelayOn) == 1 && HeardOf(kHighCutoff) == 1; }},
        {"reset after the host moved the delay's feedback and mix: each read at its begin as the host left "
         "it",
         {},
         "BAE",
         [&] {
             // The host moves both delay parameters. The begin-read check then requires each begin
             // to read 0.83 and 0.71, the host's values, not earlier values of the patch.
             SetHost({{kDelayFeedback, 0.83f}, {kDelayMix, 0.71f}});
         },
         [&]
         {
             Responders::NextMenu({"Reset Patch"});
             Click({root::kFileButton.x + 5, root::kFileButton.y + 5});
         },
         [&] { return HeardOf(kDelayFeedback) == 1 && HeardOf(kDelayMix) == 1; }},
        {"a timeline preset loaded from the voice menu",
         {},
         "BAE",
         [&]
         {
             // The rate goes back to 44.1 kHz and a user folder is created and refreshed into the
             // list. A filter breakpoint is saved into a preset and then cleared from the line,
             // and the line's size is kept, so loading the preset must change it.
             host->SetSampleRate(44100.0f);
             PresetManager* presets = Synth().GetTimelinePresetManager();
             std::filesystem::create_directories(std::filesystem::path(presets->GetRoot().ToStdString()) /
                                                 "Mine");
             presets->Refresh();
             ASSERT_GE(Synth().CreateBreakpoint(-1, VoiceDef::kFilterLine, 44100.0f), 0);
             ASSERT_TRUE(Synth().SaveTimelinePreset("Mine", "Lines", {true, true, true, true, true, true}));
             ASSERT_TRUE(Synth().ClearLine(-1, VoiceDef::kFilterLine));
             // The size after the clear is kept so that `happened` can tell whether the load
             // changed the line.
             filterLine = Synth().GetVoiceDef(-1)->GetLine(VoiceDef::kFilterLine)->Size();
         },
         [&] { LoadTimelinePresetFromMenu(); },
         [&] { return Synth().GetVoiceDef(-1)->GetLine(VoiceDef::kFilterLine)->Size() != filterLine; }},
        {"a patch loaded from the browser",
         {},
         "BAE",
         [&]
         {
             // A is saved as it stands. B is saved after the host changes three values, and A is
             // loaded back, so a click on B in the list must bring back those values. `happened`
             // requires the voice 2 level to be reported exactly once.
             ASSERT_TRUE(Synth().SavePatch("Pads", "A"));
             SetHost({{kDelayOn, 1.0f}, {kLowCutoff, 0.1f}, {kLevelVoice2, 0.5f}});
             ASSERT_TRUE(Synth().SavePatch("Pads", "B"));
             ASSERT_TRUE(Synth().LoadPatch("Pads", "A(User)"));
             ShowPage(root::kPresetTab);
         },
         [&]
         {
             layout::Point const at = layout::preset::kPatchList;
             Click({root::kPresetPage.x + at.x + 30, root::kPresetPage.y + at.y + 15 + 7});
         },
         [&] { return Synth().GetPatchName() == "B(User)" && HeardOf(kLevelVoice2) == 1; }},
        {"a patch loaded from the browser after the host moved the low cutoff and a layer's level: each read "
         "at its begin as the host left it",
         {},
         "BAE",
         [&]
         {
             // A is reloaded first, since the previous row left B loaded. The host then moves two
             // values, and loading B must report each once, read at its begin as the host set it.
             ASSERT_TRUE(Synth().LoadPatch("Pads", "A(User)"));
             SetHost({{kLowCutoff, 0.4f}, {kLevelVoice2, 0.2f}});
         },
         [&]
         {
             layout::Point const at = layout::preset::kPatchList;
             Click({root::kPresetPage.x + at.x + 30, root::kPresetPage.y + at.y + 15 + 7});
         },
         [&] {
             return Synth().GetPatchName() == "B(User)" && HeardOf(kLowCutoff) == 1 &&
                    HeardOf(kLevelVoice2) == 1;
         }},
        {"the X/Y bowl dragged: it binds no host parameter",
         {},
         "",
         [&]
         {
             // The bowl's parameter is zeroed so that `happened` can see the drag. With no host
             // parameter behind it, every parameter must hear nothing.
             ShowPage(root::kSynthTab);
             Synth().vectorXParam.Set(0.0f, nullptr);
         },
         [&]
         {
             layout::Point const c = OnSynthPage(synth::kBowlCentre, 0, 0);
             Drag(c, {c.x + 35, c.y + 20});
         },
         [&] { return static_cast<float>(Synth().vectorXParam) > 0.0f; }},
        {"a switch clicked as the editor's gesture is ended from another thread between its begin and report",
         {{kDelayOn, "BEBAE"}},
         "",
         [&]
         {
             // On the first begin only, another thread ends the gesture and is joined before the
             // begin returns. The ended bracket closes empty ("BE"), and the click's report must
             // then come in a new bracket ("BAE").
             ShowPage(root::kSynthTab);
             SetHost({{kDelayOn, 0.0f}});
         },
         [&]
         {
             bool first = true;
             host->onAutomationCall = [&](Call const& c)
             {
                 if (c.opcode == audioMasterBeginEdit && std::exchange(first, false))
                     std::thread([&] { Synth().EndGesture(); }).join();
             };
             Click(OnSynthPage(synth::kDelayOn));
             IdleUntilQuiet();
             host->onAutomationCall = nullptr;
         },
         [&] { return Synth().GetDelayEffect()->enabled.GetBool(); }},
        {"a switch clicked as the host plays its old value once more, after the change and before the "
         "report: "
         "the click's value set again and reported in its bracket",
         {{kDelayOn, "BAE"}},
         "",
         [&] {
             SetHost({{kDelayOn, 0.0f}});
         },
         [&]
         {
             // The report hook makes the host write the old value of 0 after the click's change
             // but before its report. The click's value must still stand and be reported inside
             // its bracket.
             hostWrote = false;
             beforeReport = [&](int index)
             {
                 if (index == kDelayOn) hostPlaysOldDelayOnOnce();
             };
             AutomatableParameterServer::SetReportHook(BeforeReport);
             Click(OnSynthPage(synth::kDelayOn));
             IdleUntilQuiet();
             AutomatableParameterServer::SetReportHook(nullptr);
             beforeReport = nullptr;
         },
         [&] { return hostWrote && Synth().GetDelayEffect()->enabled.GetBool(); }},
        {"a switch clicked, the host setting its old value again once the report is in: the host's value "
         "stands",
         {{kDelayOn, "BAE"}},
         "",
         [&] {
             SetHost({{kDelayOn, 0.0f}});
         },
         [&]
         {
             // Here the host writes 0 only after the report. The host's value stands, so the row
             // passes kDelayOn as `hostWritesLast` to skip the check that the last report equals
             // the final value.
             hostWrote = false;
             host->onAutomationCall = [&](Call const& c)
             {
                 if (c.opcode == audioMasterAutomate && c.index == kDelayOn) hostPlaysOldDelayOnOnce();
             };
             Click(OnSynthPage(synth::kDelayOn));
             IdleUntilQuiet();
             host->onAutomationCall = nullptr;
         },
         [&] { return hostWrote && !Synth().GetDelayEffect()->enabled.GetBool(); },
         false,
         kDelayOn},
        {"a knob drag, a host answering every ask from one structure and playing a block inside each "
         "of the editor's asks: the tempo and the transport kept",
         {{kDelayMix, "BA+E"}},
         "",
         [&]
         {
             // The host plays at 97 BPM and renders one block so that the synth has seen the tempo
             // and the transport. The counter then watches for any stop while blocks run inside
             // the editor's time asks.
             SetHost({{kDelayMix, 0.0f}});
             host->SetTempo(97.0);
             host->SetPlaying(true);
             host->Render(256);
             Synth().AddTransportListener(&stopCounter);
         },
         [&]
         {
             // Each time ask renders a block from another thread and is joined inside the ask, so
             // the drag's asks overlap audio processing.
             host->duringTimeAsk = [&]
             {
                 std::thread([&] { host->Render(256); }).join();
                 ++blocksInAsks;
             };
             layout::Point const c = KnobCentre(synth::kDelayKnobs[2]);
             Drag(c, {c.x, c.y - 25});
             IdleUntilQuiet();
             host->duringTimeAsk = nullptr;
             // One more block after the drag, then the tempo and the stop count are read. The host
             // then returns to 120 BPM and stops so that later rows start from the fixture's
             // transport.
             host->Render(256);
             tempoAfter = Synth().GetSourceTempo();
             stopsAfter = stopCounter.stops;
             Synth().RemoveTransportListener(&stopCounter);
             host->SetTempo(120.0);
             host->SetPlaying(false);
             host->Render(256);
         },
         [&] { return blocksInAsks > 0 && tempoAfter == 97.0f && stopsAfter == 0; }},
        {"three switches clicked before one idle, worth three bounds of the loop's clock: one an idle, in "
         "order",
         {{kDelayOn, "BAE"}, {kLowCutOn, "BAE"}, {kHighCutOn, "BAE"}},
         "",
         [&] {
             SetHost({{kDelayOn, 0.0f}, {kLowCutOn, 0.0f}, {kHighCutOn, 0.0f}});
         },
         [&]
         {
             // Each input takes 25 ms: a click, its press and its release, is a bound's worth.
             backend.SetInputCost(25ms);
             // The three clicks queue six inputs, a press and a release each. Advancing 5 s lets
             // an idle run, and each idle handles two inputs, so the pending counts are 4, 2 and
             // 0. Reading the switches after each idle gives "100 110 111 ": one switch per idle,
             // in order.
             for (layout::Point const p : {synth::kDelayOn, synth::kLowCutOn, synth::kHighCutOn})
                 Click(OnSynthPage(p));
             backend.Advance(5s);
             for (std::size_t const left : {4u, 2u, 0u})
             {
                 Dispatch(effEditIdle);
                 EXPECT_EQ(backend.PendingInput(), left);
                 for (int const i : {kDelayOn, kLowCutOn, kHighCutOn})
                     switchedPerIdle += host->GetParameter(i) >= 0.5f ? '1' : '0';
                 switchedPerIdle += ' ';
             }
             backend.SetInputCost(0ms);
         },
         [&] { return switchedPerIdle == "100 110 111 "; }},
        {"a knob drag whose release one idle leaves for the next, worth more than a bound of the loop's "
         "clock",
         {{kDelayMix, "BA+E"}},
         "",
         [&] {
             SetHost({{kDelayMix, 0.0f}});
         },
         [&]
         {
             // Each input takes 20 ms: the press and two of the four moves fill the first idle.
             backend.SetInputCost(20ms);
             // With each input at 20 ms, the first idle takes the press and two moves and leaves
             // three inputs pending. Its calls must show "BA+" with no E, because the drag stays
             // open until IdleUntilQuiet finishes it.
             layout::Point const c = KnobCentre(synth::kDelayKnobs[2]);
             Drag(c, {c.x, c.y - 25});
             backend.Advance(5s);
             Dispatch(effEditIdle);
             EXPECT_TRUE(gfx::RunLoop::StrandWaiting(surface)) << "the drag goes on";
             EXPECT_EQ(backend.PendingInput(), 3u);
             std::string const first = Letters(Heard(), kDelayMix);
             EXPECT_TRUE(Matches(first, "BA+")) << first;
             IdleUntilQuiet();
             backend.SetInputCost(0ms);
         },
         [&] { return host->GetParameter(kDelayMix) > 0.0f && !gfx::RunLoop::StrandWaiting(surface); }},
        {"a relocate the host flags only in a block whose answer is set aside (the editor asked for "
         "the time meanwhile): seen by the next block",
         {},
         "",
         [&]
         {
             // Playback starts and one block runs so that the listener starts from a playing
             // transport.
             host->SetPlaying(true);
             host->Render(256);
             Synth().AddTransportListener(&relocations);
         },
         [&]
         {
             // The relocation is flagged for the next block. While that block asks, another thread
             // calls into the editor, so the block's answer is set aside and no play is seen. The
             // following block must replay once and never stop.
             host->Relocate();
             host->duringBlockAsk = [&]
             { std::thread([&] { Synth().AutomatableParameterEditCallsFollow(); }).join(); };
             host->Render(256);
             host->duringBlockAsk = nullptr;
             EXPECT_EQ(relocations.plays, 0) << "the set-aside block changes nothing";
             host->Render(256);
             Synth().RemoveTransportListener(&relocations);
             host->SetPlaying(false);
             host->Render(256);
         },
         [&] { return relocations.plays == 1 && relocations.stops == 0; },
         true},
        {"a knob drag ended by effEditClose: its end before the close returns",
         {{kDelayMix, "BA+E"}},
         "",
         [&] {
             SetHost({{kDelayMix, 0.0f}});
         },
         [&]
         {
             // Hold leaves the drag open and Heard drains its begin and reports, so `atClose`
             // contains only what the close sent. It must be exactly one end. Reopen gives the
             // later rows an editor.
             layout::Point const c = KnobCentre(synth::kDelayKnobs[2]);
             Hold(c, {c.x, c.y - 25});
             Heard();
             Dispatch(effEditClose);
             atClose = Heard();
             Reopen();
         },
         [&] { return Letters(atClose, kDelayMix) == "E"; }},
        {"a knob drag ended by effEditClose from another thread than the drag's",
         {{kDelayMix, "BA+E"}},
         "",
         [&] {
             SetHost({{kDelayMix, 0.0f}});
         },
         [&]
         {
             // The editor is closed on this thread and reopened on another thread, which holds the
             // drag. This thread waits for step 1, then closes the editor from outside the drag's
             // thread and must hear the end before step 2 lets the editor thread idle once more.
             Dispatch(effEditClose);
             Steps steps; // 1: the drag is held; 2: the editor is closed
             std::thread editorThread(
                 [&]
                 {
                     Reopen();
                     layout::Point const c = KnobCentre(synth::kDelayKnobs[2]);
                     Hold(c, {c.x, c.y - 25});
                     steps.Reach(1);
                     steps.WaitFor(2);
                     // It comes back once more: its drag unwinds, as a release that sends nothing.
                     backend.Advance(40ms);
                     Dispatch(effEditIdle);
                 });
             steps.WaitFor(1);
             Heard();
             Dispatch(effEditClose);
             atClose = Heard();
             steps.Reach(2);
             editorThread.join();
             Heard();
             Reopen();
         },
         [&] { return Letters(atClose, kDelayMix) == "E"; }},
        {"a knob drag ended from another thread, the drag reporting once more after that thread took "
         "the bracket and before it sent the end: that report in a bracket of its own after the end",
         {{kDelayMix, "BA+EBAE"}},
         "",
         [&] {
             SetHost({{kDelayMix, 0.0f}});
         },
         [&]
         {
             // The end hook stops the closer just after it takes the bracket. Meanwhile the drag
             // moves further and reports. That report must be the parameter's final value, in a
             // bracket of its own after the closer's end.
             layout::Point const c = KnobCentre(synth::kDelayKnobs[2]);
             Hold(c, {c.x, c.y - 25});
             Steps steps; // 1: the closer took the bracket; 2: the drag reported once more
             betweenTakeAndEnd = [&](int index)
             {
                 if (index != kDelayMix) return;
                 steps.Reach(1);
                 steps.WaitFor(2);
             };
             AutomatableParameterServer::SetEndHook(BetweenTakeAndEnd);
             std::thread closer([&] { Synth().EndGesture(); });
             steps.WaitFor(1);
             float const before = host->GetParameter(kDelayMix);
             backend.MoveTo(*surface, c.x, c.y - 40);
             IdleUntilQuiet();
             if (host->GetParameter(kDelayMix) != before) reportedMeanwhile = host->GetParameter(kDelayMix);
             steps.Reach(2);
             closer.join();
             AutomatableParameterServer::SetEndHook(nullptr);
             betweenTakeAndEnd = nullptr;
             backend.Release(*surface, c.x, c.y - 40);
         },
         [&] { return reportedMeanwhile > 0.0f && host->GetParameter(kDelayMix) == reportedMeanwhile; }},
        {"a fader drag whose editor the host hides: its end in the idle that sees it",
         {{kMasterVolume, "BA+E"}},
         "",
         [&] {
             SetHost({{kMasterVolume, 0.0f}});
         },
         [&]
         {
             // After the drag is held and begun, Abandon stands for the host hiding the editor.
             // The next idle must then send the end, and only the end.
             layout::Rect const t = synth::FaderTrack(synth::kMasterFader);
             Hold(MasterFader(t.h / 2), MasterFader(t.h / 4));
             Heard();
             EXPECT_EQ(Letters(calls, kMasterVolume).substr(0, 2), "BA");
             gfx::RunLoop::Abandon(surface);
             backend.Advance(40ms);
             Dispatch(effEditIdle);
             inHiddenIdle = Heard();
             // Shown again as a new editor.
             Dispatch(effEditClose);
             Reopen();
         },
         [&] { return Letters(inHiddenIdle, kMasterVolume) == "E"; }},
        {"a fader drag whose thread ends: its end in the next idle, from another thread",
         {{kMasterVolume, "BA+E"}},
         "",
         [&] {
             SetHost({{kMasterVolume, 0.0f}});
         },
         [&]
         {
             // The host opens the editor on a thread of its own, which ends in the drag.
             Dispatch(effEditClose);
             // The thread that reopens and holds the drag exits while the drag is open. The idle
             // on this thread must send the end. The instance is then closed and replaced, so the
             // loop takes its gone-instance branch.
             std::thread(
                 [&]
                 {
                     Reopen();
                     layout::Rect const t = synth::FaderTrack(synth::kMasterFader);
                     Hold(MasterFader(t.h / 2), MasterFader(t.h / 4));
                     Heard();
                 })
                 .join();
             EXPECT_EQ(Letters(calls, kMasterVolume).substr(0, 2), "BA");
             backend.Advance(40ms);
             Dispatch(effEditIdle);
             inStrandedIdle = Heard();
             // The instance goes with it (its closed editor's strand with it); another comes.
             EXPECT_EQ(host->CloseInstance(), 1);
             host = std::make_unique<HeadlessHost>();
             AttachEditorLoader<GUI>(&Synth());
             Reopen();
         },
         [&] { return Letters(inStrandedIdle, kMasterVolume) == "E"; }},
        {"a knob drag cut by effClose: no host call at all during the close",
         {{kDelayMix, "BA+"}},
         "",
         [&] {
             SetHost({{kDelayMix, 0.0f}});
         },
         [&]
         {
             // The drag is held and its calls drained. Then the host-call counter is compared
             // across CloseInstance, which must make no call at all, so the pattern has no E.
             // Resetting the host sends the loop into its gone-instance branch.
             layout::Point const c = KnobCentre(synth::kDelayKnobs[2]);
             Hold(c, {c.x, c.y - 25});
             Heard();
             int const before = host->HostCalls();
             EXPECT_EQ(host->CloseInstance(), 1);
             closeCalls = host->HostCalls() - before;
             host.reset();
         },
         [&] { return closeCalls == 0; }},
    };

    // Setup runs, then an idle, and every call made so far is discarded. Display updates and
    // values are snapshotted after that. The instance pointer lets the loop notice when act
    // replaced or dropped the host.
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        r.setup();
        IdleUntilQuiet();
        host->TakeAutomationCalls();
        int const updatesBefore = host->DisplayUpdates();
        start = HostValues();
        calls.clear();
        HeadlessHost const* const instance = host.get();
        // As in a fresh Ardour: no thread has asked for the time yet.
        host->ForgetTimeAsks();
        r.act();
        // With a replaced or null host, HostValues would read another instance, or nothing. Only
        // the listed parameters and the begin reads are checked against the calls recorded before
        // the change.
        if (host.get() != instance)
        {
            // The instance is gone: what it heard before is all.
            EXPECT_TRUE(r.happened());
            ExpectTimeAsked(calls);
            ExpectValueBeforeReadAtEachBegin(calls, start);
            std::string heard;
            for (auto const& [index, pattern] : r.calls)
            {
                std::string const got = Letters(calls, index);
                heard += " " + std::to_string(index) + ":" + got;
                EXPECT_TRUE(Matches(got, pattern)) << index;
            }
            if (!host) heard += ", then " + std::to_string(closeCalls) + " calls in effClose";
            std::printf("%-90s%s\n", r.name.c_str(), heard.c_str());
            continue;
        }
        // The editor finishes what it still has queued, and its remaining calls join the row's
        // record before the display updates are counted.
        IdleUntilQuiet();
        Heard();
        updates = host->DisplayUpdates() - updatesBefore;
        EXPECT_TRUE(r.happened());

        std::vector<float> const end = HostValues();
        std::map<int, float> const touched = TouchRecorded(calls);
        ExpectTimeAsked(calls);
        ExpectValueBeforeReadAtEachBegin(calls, start);
        std::string heard;
        for (int i = 0; i < kParameters; ++i)
        {
            auto const at = static_cast<std::size_t>(i);
            // Exact comparison: any change of the float counts as a move, so a moved parameter
            // that is not listed must match `moved`.
            bool const moved = start[at] != end[at];
            auto const listed = r.calls.find(i);
            // The listed pattern wins. Otherwise a moved parameter takes `moved`, and an unmoved
            // one must hear nothing. In the paste row, every parameter the paste changed must show
            // "BAE".
            std::string const pattern = listed != r.calls.end() ? listed->second : moved ? r.moved : "";
            std::string const got = Letters(calls, i);
            if (!got.empty()) heard += " " + std::to_string(i) + ":" + got;
            EXPECT_TRUE(Matches(got, pattern)) << i << ": " << got << " for " << pattern;
            // What the host hears last is the value it reads; a Touch lane writes it too.
            if (got.find('A') == std::string::npos || i == r.hostWritesLast) continue;
            // The search runs backwards for this parameter's last report. Its value must equal
            // what the host now reads, and if the parameter was bracketed, the Touch lane's last
            // write must equal it too.
            auto const last =
                std::find_if(calls.rbegin(), calls.rend(),
                             [&](Call const& c) { return c.index == i && c.opcode == audioMasterAutomate; });
            EXPECT_EQ(last->value, end[at]) << i;
            if (got.find('B') != std::string::npos)
            {
                ASSERT_EQ(touched.count(i), 1u) << i;
                EXPECT_EQ(touched.at(i), end[at]) << i;
            }
        }
        std::printf("%-90s%s\n", r.name.c_str(), heard.empty() ? " -" : heard.c_str());
        // Rows whose change comes from the host also must not have triggered any display update.
        if (r.hostsOwn)
        {
            EXPECT_EQ(updates, 0);
        }
    }
    // Every menu answer queued by a row was used by a menu.
    EXPECT_FALSE(Responders::TakeMenu().has_value());
}

// A host that reads every value again after each display update (as one recording automation
// does, writing what it finds changed) while the editor follows six seconds of playback and the
// user drags a fader: it finds only that fader's parameter changed, and hears only its bracket.
TEST_F(HostAutomationTest, AHostRereadingEveryValueWhileTheEditorFollowsPlaybackFindsOnlyTheDraggedFader)
{
    // The test relies on the fixture leaving Follow on, so that playback moves the editor's time
    // while the host rereads.
    ASSERT_TRUE(Synth().animationEnabled.GetBool()) << "Follow is on";
    std::vector<float> const before = HostValues();
    std::vector<float> read = before;
    std::set<int> differed;
    int rereads = 0;
    // Each display update reads every value again and compares it with the previous read, not with
    // the start. `differed` therefore collects any parameter that changed at any moment, even one
    // that changed and then returned.
    host->onDisplayUpdate = [&]
    {
        ++rereads;
        std::vector<float> const now = HostValues();
        for (int i = 0; i < kParameters; ++i)
            if (now[static_cast<std::size_t>(i)] != read[static_cast<std::size_t>(i)]) differed.insert(i);
        read = now;
    };
    host->TakeAutomationCalls();

    layout::Rect const t = synth::FaderTrack(synth::kMasterFader);
    layout::Point const from = MasterFader(t.h / 2);
    // The 2 s pause separates the drag from any earlier input. Five 3-pixel steps upward, each
    // after 200 ms, end in a release 15 pixels up. Then 150 blocks of 40 ms give the six seconds
    // of playback.
    backend.Pause(2s);
    backend.Press(*surface, from.x, from.y);
    for (int step = 1; step <= 5; ++step)
    {
        backend.Pause(200ms);
        backend.MoveTo(*surface, from.x, from.y - 3 * step);
    }
    backend.Release(*surface, from.x, from.y - 15);
    host->NoteOn(60, 100);
    float const followed = Play(150);
    host->NoteOff(60);
    Play(5);
    host->onDisplayUpdate = nullptr;

    EXPECT_GT(followed, 0.0f) << "the editor followed the note";
    EXPECT_GT(rereads, 0);
    // Among every reread, only the master volume ever changed, even though following moved the
    // edit time for six seconds.
    EXPECT_EQ(differed, std::set<int>{kMasterVolume});
    std::vector<float> const after = HostValues();
    for (int i = 0; i < kParameters; ++i)
        EXPECT_EQ(after[static_cast<std::size_t>(i)] != before[static_cast<std::size_t>(i)],
                  i == kMasterVolume)
            << i;
    // All calls since the drain before the drag. The master volume must show exactly one bracket
    // with reports, and every other parameter nothing.
    std::vector<Call> const heard = host->TakeAutomationCalls();
    for (int i = 0; i < kParameters; ++i)
        EXPECT_TRUE(Matches(Letters(heard, i), i == kMasterVolume ? "BA+E" : "")) << i;
    // The Touch replay also checks bracket balance. Its written value for the fader must equal the
    // value the host finally reads.
    std::map<int, float> const touched = TouchRecorded(heard);
    ASSERT_EQ(touched.count(kMasterVolume), 1u) << "a Touch lane wrote the drag";
    EXPECT_EQ(touched.at(kMasterVolume), after[kMasterVolume]);
}
