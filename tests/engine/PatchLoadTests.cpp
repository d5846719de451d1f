// What a load does to the sound and what the host hears of it: a refused load changes nothing
// audible, a load plays the old patch until its swap, overlapping loads swap one after the other,
// the engine off for each swap alone, and the host hears of each parameter changed by a load the
// user chose once, after the swap, and of none that its own restore changed; a host that restores
// its state from inside a report of a wave command is not kept waiting; where the build checks the
// rules of the wave turn, a writer that breaks one ends the run with a message that names it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "editor/SineWav.h"
#include "engine/TNote.h"
#include "engine/Torvane.h"
#include "framework/Locks.h"
#include "framework/Streams.h"
#include "framework/String.h"
#include "support/RecordingMessageSink.h"
#include "support/TemporaryDataHome.h"
#include "support/engine/BusyPatch.h"
#include "support/engine/HeadlessHost.h"
#include "vst/VstAbi.h"

namespace
{

using Block = std::vector<unsigned char>;

// Another patch than the busy one: the edited busy patch with custom waves, so that staging it
// builds waves.
Block OtherPatch()
{
    Torvane source(nullptr);
    MakeBusyPatch(source, BusyPatch::kEdited);
    for (int slot = 0; slot < 4; ++slot)
    {
        std::vector<float> amps(48);
        for (std::size_t h = 0; h < amps.size(); ++h)
            amps[h] = 1.0f / static_cast<float>(h + 1 + static_cast<std::size_t>(slot));
        source.GetVoiceDef(slot)->waveDef.CreateWithIFFT(slot, static_cast<long>(amps.size()), amps.data(),
                                                         nullptr);
    }
    return SavedState(source);
}

bool AnyNoteBusy(Torvane& t)
{
    for (int i = 0; i < 16; ++i)
        if (TNote* n = t.GetTNote(i); n != nullptr && n->GetState() != TNote::kFree) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The sound

TEST(PatchLoad, ARefusedRestoreKeepsAHeldNoteSoundingSampleForSample)
{
    TemporaryDataHome home;
    Block const other = OtherPatch();
    struct Case
    {
        char const* what;
        Block block;
    };
    std::vector<Case> cases;
    cases.push_back({"cut short by a byte", Block(other.begin(), other.end() - 1)});
    Block key = other;
    auto const at = std::search(key.begin(), key.end(), "TORVANE_STATE", "TORVANE_STATE" + 13);
    ASSERT_NE(at, key.end());
    *at = 'X';
    cases.push_back({"another key", key});
    Block newer = other;
    float const version = 0.013f;
    std::memcpy(newer.data(), &version, sizeof version);
    cases.push_back({"a newer version", newer});

    RecordingMessageSink messages;
    for (Case const& c : cases)
    {
        HeadlessHost plain(false);
        HeadlessHost tried(false);
        // The default patch: nothing in it draws random numbers, so two instruments play alike.
        for (HeadlessHost* h : {&plain, &tried})
            h->NoteOn(60, 100);
        for (int block = 0; block < 12; ++block)
        {
            if (block == 4)
            {
                EXPECT_FALSE(RestoreSavedState(tried.Instrument(), c.block)) << c.what;
            }
            plain.Render(256);
            tried.Render(256);
            ASSERT_EQ(tried.Left(), plain.Left()) << c.what << " block " << block;
            ASSERT_EQ(tried.Right(), plain.Right()) << c.what << " block " << block;
        }
        EXPECT_GT(tried.Peak(), 0.001f) << c.what;
    }
    EXPECT_EQ(messages.Messages().size(), cases.size());
}

// Line values far past anything the editor writes, in a host's chunk or a timeline preset: the
// restore takes them held to their range, and the note plays no louder than the editor could
// make it. Each of these values alone made the default patch play some 590 dB over full scale.
TEST(PatchLoad, StoredLineValuesPastTheirRangePlayHeldToIt)
{
    TemporaryDataHome home;
    enum class Via
    {
        Chunk,
        TimelinePreset
    };
    struct Case
    {
        char const* what;
        int line;
        int value;
        float stored;
        Via via;
    };
    Case const cases[] = {
        {"an Amplitude of 1e30 in a chunk", VoiceDef::kAmplitudeLine, 0, 1e30f, Via::Chunk},
        {"a Voice pan of 1e30 in a chunk", VoiceDef::kVoiceLine, 2, 1e30f, Via::Chunk},
        {"a Wave noise balance of -1e30 in a chunk", VoiceDef::kWaveLine, 2, -1e30f, Via::Chunk},
        {"an Amplitude of 1e30 in a timeline preset", VoiceDef::kAmplitudeLine, 0, 1e30f,
         Via::TimelinePreset},
        {"a Voice pan of -1e30 in a timeline preset", VoiceDef::kVoiceLine, 2, -1e30f, Via::TimelinePreset},
        {"a Wave noise balance of 1e30 in a timeline preset", VoiceDef::kWaveLine, 2, 1e30f,
         Via::TimelinePreset},
    };
    // The peak of a note's first ten thousand frames, or infinity when any sample is not finite.
    auto play = [](HeadlessHost& h)
    {
        h.NoteOn(60, 100);
        float peak = 0.0f;
        bool finite = true;
        for (int block = 0; block < 40; ++block)
        {
            h.Render(256);
            finite = finite && h.AllFinite();
            peak = std::max(peak, h.Peak());
        }
        return finite ? peak : INFINITY;
    };
    HeadlessHost plain;
    float const usual = play(plain);
    ASSERT_GT(usual, 0.01f);

    for (Case const& c : cases)
    {
        // The default patch with the value stored in the first point of the line, saved by the
        // instrument itself.
        Torvane source(nullptr);
        {
            AudioAPI::Lock hold(source.GetMutex());
            (*source.GetVoiceDef(0)->GetLine(c.line))[0].values[c.value] = c.stored;
        }
        HeadlessHost h;
        if (c.via == Via::Chunk)
        {
            Block block = SavedState(source);
            EXPECT_EQ(h.Effect()->dispatcher(h.Effect(), effSetChunk, 0, static_cast<VstIntPtr>(block.size()),
                                             block.data(), 0.0f),
                      1)
                << c.what;
        }
        else
        {
            std::vector<bool> lines(VoiceDef::kNumLines, false);
            lines[static_cast<std::size_t>(c.line)] = true;
            String saved;
            StringWriter w;
            w.Open(&saved);
            ASSERT_TRUE(source.SaveTimelinePreset(lines, w)) << c.what;
            w.Close();
            StringReader r;
            r.Open(saved, static_cast<std::size_t>(saved.GetLength()));
            EXPECT_TRUE(h.Instrument().LoadTimelinePreset(lines, r)) << c.what;
        }
        VoiceDef::ValueRange const range = VoiceDef::LineValueRange(c.line, c.value);
        EXPECT_EQ((*h.Instrument().GetVoiceDef(0)->GetLine(c.line))[0].values[c.value],
                  c.stored > 0.0f ? range.max : range.min)
            << c.what;
        // Full level (1 against the default 0.7), a hard pan or all noise: within a few
        // decibels of the default patch.
        EXPECT_LE(play(h), 4.0f * usual) << c.what;
    }
}

namespace
{

// Strikes a note and renders a block at the end of staging, with the old patch in place.
class StrikingTorvane : public Torvane
{
public:
    StrikingTorvane() : Torvane(nullptr) {}

    void LoadStepReached(LoadStep step) override
    {
        if (step != LoadStep::Staged) return;
        NoteOnMidiEvent(0, 64, 100, 0);
        std::vector<float> left(256, 0.0f);
        std::vector<float> right(256, 0.0f);
        Render(left.data(), right.data(), 256, 0);
        for (std::size_t i = 0; i < left.size(); ++i)
            peakWhileStaging = std::max({peakWhileStaging, std::abs(left[i]), std::abs(right[i])});
        noteBusyWhileStaging = AnyNoteBusy(*this);
    }

    float peakWhileStaging = 0.0f;
    bool noteBusyWhileStaging = false;
};

} // namespace

TEST(PatchLoad, ANoteOnWhileALoadStagesSoundsAtOnceAndEndsAtTheSwap)
{
    TemporaryDataHome home;
    Block const other = OtherPatch();
    StrikingTorvane t;
    ASSERT_TRUE(RestoreSavedState(t, other));
    EXPECT_TRUE(t.noteBusyWhileStaging);
    EXPECT_GT(t.peakWhileStaging, 0.001f);
    // The swap ended it, as it ends every sounding note.
    EXPECT_FALSE(AnyNoteBusy(t));
    EXPECT_TRUE(t.enabled.GetBool());
    EXPECT_EQ(SavedState(t), other);
}

namespace
{

// Draws a new cycle into layer 0's first wave at the end of staging, as the editor may.
class DrawingTorvane : public Torvane
{
public:
    DrawingTorvane() : Torvane(nullptr) {}

    void LoadStepReached(LoadStep step) override
    {
        if (step != LoadStep::Staged || drawn) return;
        drawn = true;
        std::vector<float> cycle;
        long const n = CopyWaveCycle(0, 0, cycle);
        for (long i = 0; i < n; ++i)
            cycle[static_cast<std::size_t>(i)] = i < n / 4 ? 0.5f : -0.25f;
        drawnOk = SetWaveFromCycle(0, 0, cycle.data(), n, -1);
    }

    bool drawn = false;
    bool drawnOk = false;
};

} // namespace

TEST(PatchLoad, AWaveDrawnWhileALoadStagesGivesWayToTheStoredOneAtTheSwap)
{
    TemporaryDataHome home;
    Block const other = OtherPatch();
    DrawingTorvane t;
    // Restored twice: the second time the stage finds every wave already in place.
    for (int round = 0; round < 2; ++round)
    {
        t.drawn = false;
        ASSERT_TRUE(RestoreSavedState(t, other)) << round;
        EXPECT_TRUE(t.drawnOk) << round;
        EXPECT_EQ(SavedState(t), other) << round;
    }
}

namespace
{

// Load A, on the test's thread, starts load B on a thread of its own once it holds its turn with
// the wave commands, and goes on once B is staged: B then waits for its turn. Notes how the engine
// went off and on, and what B found in place when its turn came.
class TwoLoads : public Torvane
{
public:
    TwoLoads(Block a, Block b) : Torvane(nullptr), a(std::move(a)), b(std::move(b))
    {
        enabled.AddUpdateListener(&switches);
    }
    ~TwoLoads() override
    {
        JoinB();
        enabled.RemoveUpdateListener(&switches);
    }

    void JoinB()
    {
        if (loadB.joinable()) loadB.join();
    }

    void LoadStepReached(LoadStep step) override
    {
        bool const onA = std::this_thread::get_id() == threadA;
        if (onA && step == LoadStep::TurnTaken && !loadB.joinable())
        {
            loadB = std::thread([this] { loadedB = RestoreSavedState(*this, b); });
            bStaged.WaitFor();
        }
        if (!onA && step == LoadStep::Staged) bStaged.Set();
        if (!onA && step == LoadStep::TurnTaken) bFoundA = SavedState(*this) == a;
    }

    // The engine's switch as it goes off and on.
    struct Switches : ParamUpdateListener
    {
        void ParameterUpdated(float value, Parameter*) override
        {
            std::lock_guard<std::mutex> hold(mutex);
            values.push_back(value);
        }
        std::mutex mutex;
        std::vector<float> values;
    };

    Block const a;
    Block const b;
    std::thread::id const threadA = std::this_thread::get_id();
    std::thread loadB;
    AudioAPI::Signal bStaged;
    bool loadedB = false;
    bool bFoundA = false;
    Switches switches;
};

} // namespace

TEST(PatchLoad, LoadsOnTwoThreadsSwapOneAfterTheOtherEachWithTheEngineOffForItsSwapAlone)
{
    TemporaryDataHome home;
    Block const a = OtherPatch();
    Torvane source(nullptr);
    source.masterVolume = 0.3f;
    Block const b = SavedState(source);

    TwoLoads t(a, b);
    EXPECT_TRUE(RestoreSavedState(t, a));
    t.JoinB();

    EXPECT_TRUE(t.loadedB);
    // B's turn came once A had swapped.
    EXPECT_TRUE(t.bFoundA);
    // Off and on again around each swap: the off windows never overlap.
    EXPECT_EQ(t.switches.values, (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(t.enabled.GetBool());
    // B swapped last.
    EXPECT_EQ(SavedState(t), b);
}

// ---------------------------------------------------------------------------------------------
// What the host hears

namespace
{

struct HeardReport
{
    int index;
    float value;
    bool engineOn;
    bool mutexFree;
};

std::atomic<Torvane*> listened{nullptr};
std::vector<HeardReport> heard;

VstIntPtr ListeningHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt)
{
    if (opcode == audioMasterVersion) return 2400;
    Torvane* t = listened.load();
    if (opcode != audioMasterAutomate || t == nullptr) return 0;
    bool free = false;
    std::thread probe(
        [&]
        {
            free = t->GetMutex().TryClaim();
            if (free) t->GetMutex().Release();
        });
    probe.join();
    heard.push_back({index, opt, t->enabled.GetBool(), free});
    return 0;
}

// What the host heard while `act` ran.
template <typename Act> std::vector<HeardReport> Heard(Torvane& t, Act act)
{
    heard.clear();
    listened.store(&t);
    act();
    listened.store(nullptr);
    return heard;
}

// setChunk through the record; the reports it raised.
std::vector<HeardReport> SetChunk(Torvane& t, Block block)
{
    AEffect* e = t.getAeffect();
    return Heard(
        t,
        [&] { e->dispatcher(e, effSetChunk, 0, static_cast<VstIntPtr>(block.size()), block.data(), 0.0f); });
}

// The user's choice of the patch in the editor; the reports it raised.
std::vector<HeardReport> UserLoad(Torvane& t, char const* name)
{
    return Heard(t,
                 [&]
                 {
                     EditorInput::Scope user(&t);
                     EXPECT_EQ(t.LoadPatch("Loads", name), 1);
                 });
}

} // namespace

TEST(PatchLoad, APatchTheUserLoadsReportsEachChangedParameterOnceAfterTheSwapAndARestoreNone)
{
    TemporaryDataHome home;
    Torvane source(nullptr);
    source.masterVolume = 0.3f;                                 // index 13
    source.keyMode = 2.0f;                                      // index 37
    source.GetDelayEffect()->time = 0.6f;                       // index 16
    source.GetVoiceDef(2)->parameters[VoiceDef::kLevel] = 0.1f; // index 35
    Block const changed = SavedState(source);
    ASSERT_EQ(source.SavePatch("Loads", "Changed"), 1);

    Torvane t(&ListeningHost);
    t.markHostConnected();
    Block const original = SavedState(t);

    // The host's own restore: it hears nothing, and reads the restored values at once.
    EXPECT_TRUE(SetChunk(t, changed).empty());
    for (int i = 0; i < Torvane::kNumHostParameters; ++i)
        EXPECT_EQ(t.GetAutomatableParameterValue(i), source.GetAutomatableParameterValue(i)) << i;
    EXPECT_TRUE(SetChunk(t, original).empty());

    // The user's load of the same patch: each changed parameter once, after the swap, with the
    // engine on and the mutex free.
    std::map<int, int> counts;
    for (HeardReport const& r : UserLoad(t, "Changed(User)"))
    {
        ++counts[r.index];
        EXPECT_TRUE(r.engineOn) << r.index;
        EXPECT_TRUE(r.mutexFree) << r.index;
        Parameter* p = t.GetAutomatableParameter(r.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(r.value, p->ControllerGet()) << r.index;
    }
    EXPECT_EQ(counts, (std::map<int, int>{{13, 1}, {16, 1}, {35, 1}, {37, 1}}));

    // The patch already held: nothing to report. A refused restore neither.
    EXPECT_TRUE(UserLoad(t, "Changed(User)").empty());
    RecordingMessageSink messages;
    EXPECT_TRUE(SetChunk(t, Block(changed.begin(), changed.end() - 1)).empty());
}

TEST(PatchLoad, ResetPatchReportsOnlyTheParametersItChanges)
{
    HeadlessHost host(true);
    Torvane& t = host.Instrument();
    EditorInput::Scope user(&t);
    host.TakeAutomations();
    t.DefaultPatch();
    EXPECT_TRUE(host.TakeAutomations().empty());

    t.masterVolume = 0.5f;
    host.TakeAutomations();
    t.DefaultPatch();
    std::vector<HeadlessHost::Automation> const reports = host.TakeAutomations();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].index, 13);
    EXPECT_EQ(reports[0].value, t.masterVolume.ControllerGet());
}

TEST(PatchLoad, APadMovedAlongOneAxisReportsOnlyThatAxis)
{
    HeadlessHost host(true);
    Torvane& t = host.Instrument();
    PerformModSource* pad = t.GetPerformMods()->GetSource(2);
    EditorInput::Scope user(&t);
    host.TakeAutomations();
    // A drag sets both axes at every move, as the pad does.
    float const y = static_cast<float>(pad->Y);
    for (float x : {0.1f, 0.2f, 0.3f})
    {
        pad->X.Set(x, nullptr);
        pad->Y.Set(y, nullptr);
    }
    std::vector<HeadlessHost::Automation> const reports = host.TakeAutomations();
    ASSERT_EQ(reports.size(), 3u);
    for (HeadlessHost::Automation const& r : reports)
        EXPECT_EQ(r.index, 4); // pad 2's X
}

namespace
{

// Raises a report from the last hold of its next wave command: the master volume moved, as the
// user's hand would move it.
class ReportingWaveCommands : public Torvane
{
public:
    using Torvane::Torvane;
    bool report = false;

protected:
    void WaveCommandDone() override
    {
        if (!report) return;
        report = false;
        masterVolume = masterVolume > 0.5f ? 0.25f : 0.75f;
    }
};

} // namespace

// A host may answer a report by restoring its state on the same thread (effSetChunk from inside
// audioMasterAutomate). Each wave command here raises one from its last hold of the plug-in mutex;
// its turn is over by the time the host hears it, so the restore takes a turn of its own and both
// end. The host checks at each of its calls that the calling thread holds no wave turn, and
// restores only then: a restore under a turn the thread still holds would wait for ever.
TEST(PatchLoad, AHostRestoringItsStateInsideAReportOfAWaveCommandIsNotKeptWaiting)
{
    TemporaryDataHome home;
    std::string const wav = (std::filesystem::path(home.Path()) / "a440.wav").string();
    WriteSineWav(wav, 440.0f, 8192);
    std::vector<float> amps(64, 0.0f);
    for (std::size_t h = 0; h < amps.size(); h += 2)
        amps[h] = 1.0f / static_cast<float>(h + 1);
    Block restored;
    {
        Torvane source(nullptr);
        source.masterVolume = 0.4f;
        restored = SavedState(source);
    }

    struct Row
    {
        char const* what;
        std::function<void(Torvane&)> command;
    };
    Row const rows[] = {
        {"waveform editor apply", [&](Torvane& t)
         { EXPECT_TRUE(t.SetWaveFromPartials(0, 0, long(amps.size()), amps.data(), nullptr)); }},
        {"standard shape", [](Torvane& t) { t.LoadStandardWaveform(0, 1, 2); }},
        {"WAV import", [&](Torvane& t) { EXPECT_TRUE(t.ImportWave(0, 3, wav.c_str())); }},
        {"voice reset", [](Torvane& t) { t.ResetVoice(1); }},
        {"Reset Patch", [](Torvane& t) { t.DefaultPatch(); }},
    };
    for (Row const& row : rows)
    {
        HeadlessHost host(HeadlessHost::Maker([](audioMasterCallback callback)
                                              { return std::make_unique<ReportingWaveCommands>(callback); }));
        auto& t = static_cast<ReportingWaveCommands&>(host.Instrument());
        int callsInATurn = 0;
        int restores = 0;
        bool restoredWhole = false;
        host.onAutomationCall = [&](HeadlessHost::AutomationCall const& call)
        {
            if (AudioAPI::TurnsHeld::OnThisThread() != 0)
            {
                ++callsInATurn;
                return;
            }
            if (call.opcode != audioMasterAutomate || restores > 0) return;
            ++restores;
            AEffect* e = host.Effect();
            restoredWhole = e->dispatcher(e, effSetChunk, 0, static_cast<VstIntPtr>(restored.size()),
                                          restored.data(), 0.0f) == 1;
        };
        t.report = true;
        {
            EditorInput::Scope user(&t);
            row.command(t);
        }
        EXPECT_FALSE(t.report) << row.what;
        EXPECT_EQ(callsInATurn, 0) << row.what;
        EXPECT_EQ(restores, 1) << row.what;
        EXPECT_TRUE(restoredWhole) << row.what;
        EXPECT_TRUE(SavedState(t) == restored) << row.what;
        host.onAutomationCall = nullptr;
    }
}

namespace
{

// Runs `inLastHold` from the last hold of its next wave command, its turn still held.
class WaveCommandsWithALastHold : public Torvane
{
public:
    using Torvane::Torvane;
    std::function<void(Torvane&)> inLastHold;

protected:
    void WaveCommandDone() override
    {
        if (auto act = std::exchange(inLastHold, nullptr)) act(*this);
    }
};

} // namespace

// Each rule of the wave turn broken on purpose, in a child process: the run ends there with a
// message that names the rule. A check that cannot fire fails its row: the child lives on, or waits
// for itself until its alarm ends it without the message.
TEST(PatchLoad, AWriterBreakingARuleOfTheWaveTurnEndsTheRunNamingTheRule)
{
    if (!AudioAPI::kRuleChecks)
        GTEST_SKIP()
            << "this build does not check the rules (Debug, sanitizer builds, -DTORVANE_RULE_CHECKS=ON)";
    TemporaryDataHome home;
    struct Row
    {
        char const* rule;
        std::function<void(WaveCommandsWithALastHold&)> breakIt;
    };
    Row const rows[] = {
        {"a thread never asks for a wave turn it holds: it would wait for itself",
         [](WaveCommandsWithALastHold& t)
         {
             t.inLastHold = [](Torvane& self) { self.ResetVoice(2); };
             t.ResetVoice(1);
         }},
        {"the wave turn is taken before the plug-in mutex, never while holding it",
         [](WaveCommandsWithALastHold& t)
         {
             AudioAPI::Lock hold(t.GetMutex());
             t.ResetVoice(1);
         }},
        {"no call to the host while the calling thread holds a wave turn",
         [](WaveCommandsWithALastHold& t)
         {
             t.inLastHold = [](Torvane& self) { self.masterIdle(); };
             t.ResetVoice(1);
         }},
    };
    for (Row const& row : rows)
    {
        WaveCommandsWithALastHold t(nullptr);
        EXPECT_DEATH(
            {
                alarm(30);
                row.breakIt(t);
            },
            std::string("Torvane: threading rule broken: ") + row.rule)
            << row.rule;
    }
}
