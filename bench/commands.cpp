// The editor's commands beside a real-time audio thread: a host renders 48 kHz in blocks of 256
// frames (one period is 5.33 ms) on a SCHED_FIFO thread, paced by the clock as a sound card
// would, while this thread runs one command the way the editor runs it. Each run builds a fresh
// instance; "longest_ms" is the longest processReplacing call that overlapped the command (or
// the first to start after it began); "held_ms" the longest time the command's thread held the
// plug-in mutex at a stretch. Five runs per row; the median row is the figure to read, the max row the worst
// run. Where the system refuses SCHED_FIFO the audio thread runs at normal priority and the program says so
// once.
//
// The race rows run two or three writers on one instance at once: the waveform editor's apply
// of 1,024 partials against other writers, with the audio thread rendering a block every 2 ms.
// "longest_ms" is the longest processReplacing call of the race; "first_ms" and "other_ms" the
// longest single call of the first writer and of the others (a click in the editor or a host's
// call: what the host's idle or the host's thread waits for).
//
// The idle row opens the editor in a host window whose input comes from another thread, as a
// display server's does, and streams clicks on the waveform browser's standard shapes faster
// than the editor serves them while two host threads restore patches and the audio thread
// renders: "longest_ms" is the longest effEditIdle call, what the host's own thread waits for;
// "event_ms" the longest single event of those calls (its handling and the paint after it);
// "events" how many events (presses and releases) those calls served.
//
// Run it once on a quiet machine and once beside a busy loop per core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include "editor/EditorImages.h"
#include "editor/GUI.h"
#include "editor/Layout.h"
#include "editor/SineWav.h"
#include "engine/Torvane.h"
#include "framework/Paths.h"
#include "framework/Streams.h"
#include "platform/gfx/Backend.h"
#include "platform/gfx/RunLoop.h"
#include "platform/gfx/Surface.h"
#include "support/TemporaryDataHome.h"
#include "support/engine/BusyPatch.h"
#include "support/engine/HeadlessHost.h"
#include "support/engine/OwnHolds.h"
#include "toolkit/MacWindowManager.h"
#include "vst/editor/VstGUILoader.h"

namespace
{

constexpr float kRate = 48000.0f;
constexpr long kFrames = 256;
constexpr std::int64_t kPeriodNs = 1000000000LL * kFrames / 48000;

TemporaryDataHome& ScratchHome()
{
    static TemporaryDataHome home("torvane-bench-commands-");
    return home;
}

std::int64_t Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A host's audio thread: one block per period, each call's start and length kept in storage
// reserved beforehand.
class AudioThread
{
public:
    explicit AudioThread(HeadlessHost& h, std::int64_t periodNs = kPeriodNs) : host(h), period(periodNs)
    {
        calls.resize(1 << 16);
        thread = std::thread([this] { Run(); });
        while (!started.load())
            std::this_thread::yield();
    }
    ~AudioThread()
    {
        stop.store(true);
        thread.join();
    }
    AudioThread(AudioThread const&) = delete;
    AudioThread& operator=(AudioThread const&) = delete;

    // Waits until `blocks` more blocks were rendered.
    void WaitBlocks(std::size_t blocks)
    {
        std::size_t const target = count.load() + blocks;
        while (count.load() < target)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The longest call that overlapped [from, to] or was the first to start after `from`, in ms.
    double LongestBetween(std::int64_t from, std::int64_t to) const
    {
        std::size_t const n = std::min(count.load(), calls.size());
        std::int64_t longest = 0;
        bool next = true;
        for (std::size_t i = 0; i < n; ++i)
        {
            Call const& c = calls[i];
            bool const overlaps = c.start <= to && c.start + c.length >= from;
            bool const first = next && c.start >= from;
            if (c.start >= from) next = false;
            if (overlaps || first) longest = std::max(longest, c.length);
        }
        return double(longest) / 1e6;
    }

private:
    struct Call
    {
        std::int64_t start;
        std::int64_t length;
    };

    void Run()
    {
        sched_param param{};
        param.sched_priority = std::min(80, sched_get_priority_max(SCHED_FIFO));
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        {
            static std::atomic<bool> said{false};
            if (!said.exchange(true))
                std::fprintf(
                    stderr, "bench_commands: SCHED_FIFO refused; the audio thread runs at normal priority\n");
        }
        started.store(true);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stop.load())
        {
            next.tv_nsec += period;
            while (next.tv_nsec >= 1000000000L)
            {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            std::int64_t const start = Now();
            host.Render(kFrames);
            std::size_t const i = count.load();
            if (i < calls.size()) calls[i] = Call{start, Now() - start};
            count.store(i + 1);
        }
    }

    HeadlessHost& host;
    std::int64_t const period;
    std::vector<Call> calls;
    std::atomic<std::size_t> count{0};
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::thread thread;
};

// A 440 Hz sine, 16-bit mono, one second: the WAV import's file.
std::string WavFile()
{
    static std::string const path = []
    {
        std::string const p = (std::filesystem::path(ScratchHome().Path()) / "a440.wav").string();
        WriteSineWav(p, 440.0f, 44100);
        return p;
    }();
    return path;
}

std::vector<char> Bytes(String const& s)
{
    return std::vector<char>(static_cast<char const*>(s), static_cast<char const*>(s) + s.GetLength());
}

// The instrument's patch as saved, as the preset page and a host's setChunk would give it.
std::vector<char> SavedPatch(Torvane& t)
{
    String s;
    StringWriter w;
    w.Open(&s);
    t.SavePreset(w, Torvane::kPatchVersion);
    w.Close();
    return Bytes(s);
}

// A saved busy patch.
std::vector<char> const& BusyPatchStream()
{
    static std::vector<char> const bytes = []
    {
        HeadlessHost source(false, kRate);
        MakeBusyPatch(source.Instrument(), BusyPatch::kHeld);
        return SavedPatch(source.Instrument());
    }();
    return bytes;
}

std::vector<char> TimelinePreset(Torvane& t)
{
    String s;
    StringWriter w;
    w.Open(&s);
    t.SaveTimelinePreset(std::vector<bool>(6, true), w);
    w.Close();
    return Bytes(s);
}

using Command = std::function<void(Torvane&)>;
// Runs once before the audio thread starts: what the command's own inputs need.
using Prepare = std::function<Command(Torvane&)>;

void RunCommand(benchmark::State& state, Prepare const& prepare)
{
    ScratchHome();
    for (auto _ : state)
    {
        HeadlessHost host(false, kRate);
        Torvane& t = host.Instrument();
        Command const command = prepare(t);
        for (int key : {48, 55, 60, 64})
            host.NoteOn(key, 100);
        double longest = 0.0;
        double held = 0.0;
        {
            AudioThread audio(host);
            audio.WaitBlocks(20);
            std::int64_t const from = Now();
            {
                // The longest time the command's thread held the plug-in mutex at a stretch.
                std::int64_t since = 0;
                std::int64_t longestHold = 0;
                OwnHolds timer(t.GetMutex(),
                               [&](bool isHeld)
                               {
                                   if (isHeld)
                                       since = Now();
                                   else
                                       longestHold = std::max(longestHold, Now() - since);
                               });
                command(t);
                held = double(longestHold) / 1e6;
            }
            std::int64_t const to = Now();
            // A call the command held up ends after it: let it finish.
            audio.WaitBlocks(3);
            longest = audio.LongestBetween(from, to);
        }
        state.counters["longest_ms"] = longest;
        state.counters["held_ms"] = held;
    }
}

void BM_ResetPatch(benchmark::State& s)
{
    RunCommand(s, [](Torvane&) { return Command([](Torvane& t) { t.DefaultPatch(); }); });
}

// Reset Patch from a loaded patch whose layers hold waves of their own: the default waves are built.
void BM_ResetPatchAfterLoad(benchmark::State& s)
{
    BusyPatchStream();
    RunCommand(s,
               [](Torvane& t)
               {
                   StringReader r;
                   r.Open(BusyPatchStream().data(), BusyPatchStream().size());
                   t.LoadPreset(r, Torvane::kPatchVersion);
                   return Command([](Torvane& tt) { tt.DefaultPatch(); });
               });
}

void BM_StandardShape(benchmark::State& s)
{
    RunCommand(s, [](Torvane&) { return Command([](Torvane& t) { t.LoadStandardWaveform(-1, 1, 2); }); });
}

void BM_WaveEditorApply(benchmark::State& s)
{
    RunCommand(s,
               [](Torvane&)
               {
                   return Command(
                       [](Torvane& t)
                       {
                           std::vector<float> amps(256, 0.0f), phases(256, 0.0f);
                           for (std::size_t h = 0; h < amps.size(); h += 2)
                               amps[h] = 1.0f / float(h + 1);
                           t.SetWaveFromPartials(-1, 0, 256, amps.data(), phases.data());
                       });
               });
}

void BM_WavImport(benchmark::State& s)
{
    WavFile();
    RunCommand(s,
               [](Torvane&) { return Command([](Torvane& t) { t.ImportWave(-1, 3, WavFile().c_str()); }); });
}

void BM_TimelinePresetLoad(benchmark::State& s)
{
    RunCommand(s,
               [](Torvane& t)
               {
                   auto bytes = std::make_shared<std::vector<char>>(TimelinePreset(t));
                   return Command(
                       [bytes](Torvane& tt)
                       {
                           StringReader r;
                           r.Open(bytes->data(), bytes->size());
                           tt.LoadTimelinePreset(std::vector<bool>(6, true), r);
                       });
               });
}

void BM_PasteAll(benchmark::State& s)
{
    RunCommand(s,
               [](Torvane& t)
               {
                   t.CopyAll(-1);
                   return Command([](Torvane& tt) { tt.PasteAll(-1); });
               });
}

void BM_PatchLoad(benchmark::State& s)
{
    BusyPatchStream();
    RunCommand(s,
               [](Torvane&)
               {
                   return Command(
                       [](Torvane& t)
                       {
                           StringReader r;
                           r.Open(BusyPatchStream().data(), BusyPatchStream().size());
                           t.LoadPreset(r, Torvane::kPatchVersion);
                       });
               });
}

void BM_KnobDrag(benchmark::State& s)
{
    RunCommand(s,
               [](Torvane&)
               {
                   return Command(
                       [](Torvane& t)
                       {
                           // A drag: 100 steps of one knob, a few milliseconds apart.
                           for (int i = 0; i <= 100; ++i)
                           {
                               t.setParameterAutomated(0, float(i) / 100.0f);
                               std::this_thread::sleep_for(std::chrono::milliseconds(2));
                           }
                       });
               });
}

void BM_SetChunk(benchmark::State& s)
{
    BusyPatchStream();
    RunCommand(s,
               [](Torvane&)
               {
                   return Command(
                       [](Torvane& t)
                       {
                           std::vector<char> block = BusyPatchStream();
                           AEffect* e = t.getAeffect();
                           e->dispatcher(e, effSetChunk, 0, static_cast<VstIntPtr>(block.size()),
                                         block.data(), 0.0f);
                       });
               });
}

// ---- two or three writers at once --------------------------------------------------------

constexpr std::int64_t kRacePeriodNs = 2000000;
constexpr int kRaceApplies = 6;
constexpr int kRaceClicks = 20;

// The waveform editor's apply of 1,024 partials into slot 0 of layer 0.
void ApplyPartials(Torvane& t, int round)
{
    std::vector<float> amps(1024, 0.0f), phases(1024, 0.0f);
    for (std::size_t h = 0; h < amps.size(); h += 1 + std::size_t(round % 2))
        amps[h] = 1.0f / float(h + 1);
    t.SetWaveFromPartials(0, 0, long(amps.size()), amps.data(), phases.data());
}

// The first writer makes `rounds` rounds on this thread; each other writer is called on a
// thread of its own with its round number until then (at least once).
using RaceWriter = std::function<void(Torvane&, int)>;

void RunRace(benchmark::State& state, RaceWriter const& first, std::vector<RaceWriter> const& others,
             Command const& before = nullptr, int rounds = kRaceApplies)
{
    ScratchHome();
    for (auto _ : state)
    {
        HeadlessHost host(false, kRate);
        Torvane& t = host.Instrument();
        if (before) before(t);
        for (int key : {48, 55, 60, 64})
            host.NoteOn(key, 100);
        double longest = 0.0;
        std::int64_t firstLongest = 0;
        std::vector<std::int64_t> otherLongest(others.size(), 0);
        {
            AudioThread audio(host, kRacePeriodNs);
            audio.WaitBlocks(20);
            std::atomic<bool> applying{true};
            std::atomic<int> ready{0};
            auto const all = int(others.size()) + 1;
            std::int64_t const from = Now();
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < others.size(); ++i)
                threads.emplace_back(
                    [&, i]
                    {
                        ready.fetch_add(1);
                        while (ready.load() < all)
                            std::this_thread::yield();
                        for (int round = 0; round == 0 || applying.load(); ++round)
                        {
                            std::int64_t const start = Now();
                            others[i](t, round);
                            otherLongest[i] = std::max(otherLongest[i], Now() - start);
                        }
                    });
            ready.fetch_add(1);
            while (ready.load() < all)
                std::this_thread::yield();
            for (int round = 0; round < rounds; ++round)
            {
                std::int64_t const start = Now();
                first(t, round);
                firstLongest = std::max(firstLongest, Now() - start);
            }
            applying.store(false);
            for (std::thread& th : threads)
                th.join();
            std::int64_t const to = Now();
            audio.WaitBlocks(3);
            longest = audio.LongestBetween(from, to);
        }
        state.counters["longest_ms"] = longest;
        state.counters["first_ms"] = double(firstLongest) / 1e6;
        state.counters["other_ms"] =
            double(*std::max_element(otherLongest.begin(), otherLongest.end())) / 1e6;
    }
}

void BM_RaceApplyVsTwoStandardShapes(benchmark::State& s)
{
    // Two clicks in the waveform browser, each on its own slot, a new shape every click.
    RunRace(s, ApplyPartials,
            {[](Torvane& t, int round) { t.LoadStandardWaveform(0, 1, round % 2 == 0 ? 2 : 1); },
             [](Torvane& t, int round) { t.LoadStandardWaveform(0, 2, round % 2 == 0 ? 0 : 2); }});
}

void BM_RaceApplyVsResetVoice(benchmark::State& s)
{
    // From the busy patch, whose layers hold waves of their own: a reset after an apply builds
    // the default waves again.
    BusyPatchStream();
    RunRace(s, ApplyPartials, {[](Torvane& t, int) { t.ResetVoice(0); }},
            [](Torvane& t)
            {
                StringReader r;
                r.Open(BusyPatchStream().data(), BusyPatchStream().size());
                t.LoadPreset(r, Torvane::kPatchVersion);
            });
}

// A saved default patch, with layer 0's slot 1 a sine when `sine`.
std::vector<char> PatchBlock(bool sine)
{
    HeadlessHost source(false, kRate);
    if (sine) source.Instrument().LoadStandardWaveform(0, 1, 2);
    return SavedPatch(source.Instrument());
}

void BM_RaceApplyVsSetChunk(benchmark::State& s)
{
    // A host restoring two patches in turn that differ in one wave of layer 0.
    static std::vector<char> const patches[2] = {PatchBlock(false), PatchBlock(true)};
    RunRace(s, ApplyPartials,
            {[](Torvane& t, int round)
             {
                 std::vector<char> block = patches[round % 2];
                 AEffect* e = t.getAeffect();
                 e->dispatcher(e, effSetChunk, 0, static_cast<VstIntPtr>(block.size()), block.data(), 0.0f);
             }});
}

// A host restoring patches on two threads while the user picks standard shapes in the waveform
// browser: "first_ms" is the longest click, what the host's idle call waits for.
void BM_RaceStandardShapesVsTwoSetChunks(benchmark::State& s)
{
    static std::vector<char> const patches[2] = {PatchBlock(false), PatchBlock(true)};
    RaceWriter const restore = [](Torvane& t, int round)
    {
        std::vector<char> block = patches[round % 2];
        AEffect* e = t.getAeffect();
        e->dispatcher(e, effSetChunk, 0, static_cast<VstIntPtr>(block.size()), block.data(), 0.0f);
    };
    RunRace(
        s, [](Torvane& t, int round) { t.LoadStandardWaveform(0, 2, round % 3); }, {restore, restore},
        nullptr, kRaceClicks);
}

// ---- the host's idle call under a stream of clicks ----------------------------------------

// A window system whose clock is the steady clock and whose input comes from another thread, as
// a display server's does: what the user does while an idle call runs is there for it to read.
// Surfaces are images that nobody sees.
class StreamBackend : public gfx::Backend
{
public:
    gfx::TimePoint Now() override { return gfx::Clock::now(); }
    bool NextEvent(gfx::InputEvent& event) override
    {
        gfx::TimePoint const now = Now();
        if (handedAt) longestEvent = std::max(longestEvent, now - *handedAt);
        handedAt.reset();
        std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty()) return false;
        event = queue.front();
        queue.pop_front();
        handedAt = now;
        ++handedOut;
        return true;
    }
    void Wait(std::optional<gfx::TimePoint> until) override
    {
        gfx::TimePoint const soon = Now() + std::chrono::milliseconds(1);
        std::this_thread::sleep_until(until && *until < soon ? *until : soon);
    }
    void Wake() override {}
    void SurfaceCreated(gfx::Surface& surface) override { origins[&surface] = gfx::Point{}; }
    void SurfaceDestroyed(gfx::Surface& surface) override
    {
        origins.erase(&surface);
        std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(queue, [&surface](gfx::InputEvent const& e) { return e.surface == &surface; });
    }
    gfx::Point ScreenOrigin(gfx::Surface const& surface) override
    {
        auto const found = origins.find(&surface);
        return found == origins.end() ? gfx::Point{} : found->second;
    }
    void Move(gfx::Surface& surface, gfx::Point screen) override { origins[&surface] = screen; }
    void Show(gfx::Surface&, bool) override {}
    void Focus(gfx::Surface&) override {}
    void Present(gfx::Surface&, gfx::Rect) override {}
    bool Grab(gfx::Surface&, bool) override { return true; }
    void SetBusyCursor(bool) override {}
    void SetClipboardText(std::string const&) override {}
    std::string GetClipboardText() override { return {}; }

    // Any thread: a click (press and release) at a point of the surface, whose origin is given.
    void Click(gfx::Surface& surface, gfx::Point origin, int x, int y)
    {
        gfx::InputEvent e;
        e.surface = &surface;
        e.rootX = origin.x + x;
        e.rootY = origin.y + y;
        e.button = gfx::kButtonLeft;
        e.time = Now();
        std::lock_guard<std::mutex> lock(mutex);
        e.type = gfx::InputEvent::Press;
        queue.push_back(e);
        e.type = gfx::InputEvent::Release;
        queue.push_back(e);
    }
    std::size_t Pending()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return queue.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.clear();
    }
    // The event handed out last has been served (its idle call returned). Loop thread.
    void Served()
    {
        if (handedAt) longestEvent = std::max(longestEvent, Now() - *handedAt);
        handedAt.reset();
    }
    gfx::Clock::duration longestEvent{};
    long handedOut = 0;

private:
    std::mutex mutex;
    std::deque<gfx::InputEvent> queue;
    std::map<gfx::Surface const*, gfx::Point> origins;
    std::optional<gfx::TimePoint> handedAt;
};

class StreamWindows : public EditorWindowSystem
{
public:
    gfx::Backend* Acquire() override { return &backend; }
    void Release() override {}
    bool HostWindowSize(void*, int& w, int& h) override
    {
        w = 767;
        h = 638;
        return true;
    }
    StreamBackend backend;
};

constexpr auto kClickStream = std::chrono::seconds(2);
constexpr auto kClickEvery = std::chrono::milliseconds(2);
constexpr auto kHostIdleEvery = std::chrono::milliseconds(10);

// The host idles the editor, as it does every few milliseconds, until `done` or ten seconds.
void IdleUntil(AEffect* e, std::function<bool()> const& done)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end)
    {
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
        std::this_thread::sleep_for(kHostIdleEvery);
    }
}

gfx::Surface* OpenFrame()
{
    for (gfx::Surface* s : gfx::Surface::All())
        if (s->Kind() == gfx::SurfaceKind::Frame) return s;
    return nullptr;
}

// One instance with its editor open on the waveform browser; the user clicks the standard shapes
// (a new one each click) every 2 ms for two seconds while two host threads restore patches in
// turn and the host's thread idles the editor every 10 ms.
void BM_IdleUnderAStreamOfClicks(benchmark::State& state)
{
    ScratchHome();
    RegisterEditorImages();
    SetRootPath(ScratchHome().RootFolder().c_str());
    MacWindowManager::InstallTimers();
    static StreamWindows windows;
    SetEditorWindowSystem(&windows);
    static std::vector<char> const patches[2] = {PatchBlock(false), PatchBlock(true)};
    namespace root = layout::root;
    namespace synth = layout::synth;
    namespace wb = layout::wavebrowser;
    for (auto _ : state)
    {
        double longest = 0.0;
        double event = 0.0;
        double events = 0.0;
        {
            HeadlessHost host(true, kRate);
            Torvane& t = host.Instrument();
            AEffect* const e = t.getAeffect();
            AttachEditorLoader<GUI>(&t);
            void* const window = reinterpret_cast<void*>(std::uintptr_t{41});
            if (e->dispatcher(e, effEditOpen, 0, 0, window, 0.0f) != 1)
            {
                state.SkipWithError("the editor did not open");
                break;
            }
            gfx::Surface* const editor = static_cast<VstGUILoader*>(t.getEditor())->GetSurface();
            // Built, then the browser of layer 0's first wave opened.
            IdleUntil(e,
                      [&] { return !gfx::RunLoop::StrandWaiting(editor) && !gfx::RunLoop::PaintPending(); });
            windows.backend.Click(*editor, editor->ScreenOrigin(),
                                  root::kSynthPage.x + synth::kWaveLoad[0].x + 5,
                                  root::kSynthPage.y + synth::kWaveLoad[0].y + 5);
            IdleUntil(e, [] { return OpenFrame() != nullptr && !gfx::RunLoop::PaintPending(); });
            gfx::Surface* const browser = OpenFrame();
            if (browser == nullptr)
            {
                state.SkipWithError("the waveform browser did not open");
                break;
            }
            gfx::Point const origin = browser->ScreenOrigin();
            for (int key : {48, 55, 60, 64})
                host.NoteOn(key, 100);
            windows.backend.longestEvent = {};
            windows.backend.handedOut = 0;
            {
                AudioThread audio(host);
                audio.WaitBlocks(20);
                std::atomic<bool> clicking{true};
                std::vector<std::thread> restorers;
                for (int i = 0; i < 2; ++i)
                    restorers.emplace_back(
                        [&]
                        {
                            for (int round = 0; clicking.load(); ++round)
                            {
                                std::vector<char> block = patches[round % 2];
                                e->dispatcher(e, effSetChunk, 0, static_cast<VstIntPtr>(block.size()),
                                              block.data(), 0.0f);
                            }
                        });
                std::thread user(
                    [&]
                    {
                        auto const end = std::chrono::steady_clock::now() + kClickStream;
                        for (int click = 0; std::chrono::steady_clock::now() < end; ++click)
                        {
                            windows.backend.Click(*browser, origin,
                                                  wb::kStandardShapes.x +
                                                      wb::kStandardShapeStep * (click % 3) + 8,
                                                  wb::kStandardShapes.y + 8);
                            std::this_thread::sleep_for(kClickEvery);
                        }
                        clicking.store(false);
                    });
                std::int64_t longestIdle = 0;
                // The host's thread: its idles while the clicks come, and the one after.
                for (bool last = false; !last;)
                {
                    last = !clicking.load();
                    std::int64_t const start = Now();
                    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
                    windows.backend.Served();
                    longestIdle = std::max(longestIdle, Now() - start);
                    std::this_thread::sleep_for(kHostIdleEvery);
                }
                user.join();
                for (std::thread& r : restorers)
                    r.join();
                longest = double(longestIdle) / 1e6;
                event = std::chrono::duration<double, std::milli>(windows.backend.longestEvent).count();
                events = double(windows.backend.handedOut);
            }
            // What is still queued is dropped with the editor.
            windows.backend.Clear();
            e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
        }
        state.counters["longest_ms"] = longest;
        state.counters["event_ms"] = event;
        state.counters["events"] = events;
    }
}

// The engine-off window of a patch load: from "TORVANE_ENABLED" going off to its coming on again.
// One loading thread at a time.
class OffWindows : public ParamUpdateListener
{
public:
    void ParameterUpdated(float value, Parameter*) override
    {
        if (value < 0.5f && !off)
        {
            off = true;
            since = Now();
        }
        else if (value >= 0.5f && off)
        {
            off = false;
            longest = std::max(longest, Now() - since);
        }
    }

    bool off = false;
    std::int64_t since = 0;
    std::int64_t longest = 0;
};

// A host restoring two patches in turn while the waveform editor applies 1,024 partials:
// "off_ms" is the longest time a restore kept the engine off (its notes cut, its blocks silent).
void BM_RaceSetChunkOffWindowVsApply(benchmark::State& s)
{
    static std::vector<char> const patches[2] = {PatchBlock(false), PatchBlock(true)};
    OffWindows windows;
    RunRace(s, ApplyPartials,
            {[](Torvane& t, int round)
             {
                 std::vector<char> block = patches[round % 2];
                 AEffect* e = t.getAeffect();
                 e->dispatcher(e, effSetChunk, 0, static_cast<VstIntPtr>(block.size()), block.data(), 0.0f);
             }},
            [&](Torvane& t)
            {
                windows = OffWindows();
                t.enabled.AddUpdateListener(&windows);
            });
    s.counters["off_ms"] = double(windows.longest) / 1e6;
}

void Rows(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("max", [](std::vector<double> const& v)
                            { return *std::max_element(v.begin(), v.end()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

BENCHMARK(BM_ResetPatch)->Apply(Rows);
BENCHMARK(BM_ResetPatchAfterLoad)->Apply(Rows);
BENCHMARK(BM_StandardShape)->Apply(Rows);
BENCHMARK(BM_WaveEditorApply)->Apply(Rows);
BENCHMARK(BM_WavImport)->Apply(Rows);
BENCHMARK(BM_TimelinePresetLoad)->Apply(Rows);
BENCHMARK(BM_PasteAll)->Apply(Rows);
BENCHMARK(BM_PatchLoad)->Apply(Rows);
BENCHMARK(BM_KnobDrag)->Apply(Rows);
BENCHMARK(BM_SetChunk)->Apply(Rows);
BENCHMARK(BM_RaceApplyVsTwoStandardShapes)->Apply(Rows);
BENCHMARK(BM_RaceApplyVsResetVoice)->Apply(Rows);
BENCHMARK(BM_RaceApplyVsSetChunk)->Apply(Rows);
BENCHMARK(BM_RaceStandardShapesVsTwoSetChunks)->Apply(Rows);
BENCHMARK(BM_IdleUnderAStreamOfClicks)->Apply(Rows);
BENCHMARK(BM_RaceSetChunkOffWindowVsApply)->Apply(Rows);

} // namespace
