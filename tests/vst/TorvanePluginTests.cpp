// Torvane.so as a host sees it: loaded, opened, played and stored through the record.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <unistd.h>

#include "PluginFixture.h"
#include "support/TemporaryDataHome.h"

namespace
{

// Every instance keeps its folders below a temporary data folder.
class TorvanePlugin : public ::testing::Test
{
protected:
    // One temporary data folder is shared by every test of the suite and removed after the last
    // one.
    static void SetUpTestSuite() { home = std::make_unique<TemporaryDataHome>("torvane-vst-"); }
    static void TearDownTestSuite() { home.reset(); }

    // On failure, ASSERT_TRUE only returns from Open itself, so a test that calls it still runs
    // on.
    static void Open(VstHost& host) { ASSERT_TRUE(host.Open(TORVANE_PLUGIN_PATH)) << host.GetError(); }

    static std::unique_ptr<TemporaryDataHome> home;
};

std::unique_ptr<TemporaryDataHome> TorvanePlugin::home;

} // namespace

// Checks the plugin's AEffect record and its answers to a host's queries right after it is opened.
TEST_F(TorvanePlugin, RecordNamesAndAnswers)
{
    VstHost host;
    Open(host);
    AEffect* e = host.GetEffect();
    EXPECT_EQ(e->magic, FourCharCode("VstP"));
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 0);
    EXPECT_EQ(e->numParams, 40);
    EXPECT_EQ(e->uniqueID, FourCharCode("CvT1"));
    EXPECT_EQ(e->version, 1);
    // 305 is 1 + 16 + 32 + 256 in the VST 2 flag bits.
    EXPECT_EQ(e->flags, 305); // has editor, can replace, program chunks, is synth
    EXPECT_EQ(host.Dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(host.Dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(host.GetEffectName(), "Torvane");
    EXPECT_EQ(host.GetProductString(), "Torvane");
    EXPECT_EQ(host.GetVendorString(), "Corvella Audio");
    EXPECT_EQ(host.CanDo("receiveVstEvents"), 1);
    EXPECT_EQ(host.CanDo("receiveVstMidiEvent"), 1);
    EXPECT_EQ(host.CanDo("sendVstMidiEvent"), -1);
    // The editor's rectangle, asked before any window exists.
    ERect* rect = nullptr;
    EXPECT_EQ(host.Dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 638);
    EXPECT_EQ(rect->right, 767);
}

TEST_F(TorvanePlugin, ParameterNamesAndHostSets)
{
    VstHost host;
    Open(host);
    // Nothing set from the host is reported back as automation, neither here nor after the sets
    // below.
    EXPECT_TRUE(host.GetAutomation().empty());
    auto name = [&](int index)
    { return GuardedText(32, [&](char* t) { host.Dispatch(effGetParamName, index, 0, t); }); };
    // Parameters 0 to 11 alternate X and Y for points 1 to 6.
    EXPECT_EQ(name(0), "1 : X");
    EXPECT_EQ(name(11), "6 : Y");
    EXPECT_EQ(name(12), "Freeze Position");
    EXPECT_EQ(name(13), "MasterVolume");
    EXPECT_EQ(name(37), "KeyMode");
    EXPECT_EQ(name(38), "Polyphony");
    EXPECT_EQ(name(39), "PortamentoTime");
    // Only asks: the names in between are not compared, just fetched without going past the
    // 32-character buffer.
    for (int i = 14; i < 37; ++i)
        name(i);
    // Indices outside 0 to 39 give an empty name, and setting them changes nothing and reads back
    // as 0.
    EXPECT_EQ(name(-1), "");
    EXPECT_EQ(name(40), "");

    host.SetParameter(13, 0.5f);
    EXPECT_FLOAT_EQ(host.GetParameter(13), 0.5f);
    host.SetParameter(40, 0.5f);
    host.SetParameter(-1, 0.5f);
    EXPECT_EQ(host.GetParameter(40), 0.0f);
    EXPECT_EQ(host.GetParameter(-1), 0.0f);
    EXPECT_TRUE(host.GetAutomation().empty());
}

// Hosts keep a clicked switch's value past its touch only when the parameter says it is one.
TEST_F(TorvanePlugin, OnOffParametersAreDeclaredAsSwitchesAndNothingElseIs)
{
    VstHost host;
    Open(host);
    // Delay On, Delay Stereo, Reverb On, Distortion On, Low Filter On, High Filter On.
    std::set<int> const switches = {15, 19, 20, 24, 29, 31};
    for (int index = -1; index <= 40; ++index)
    {
        SCOPED_TRACE(index);
        VstParameterProperties properties;
        // Fills the struct with 0xA5 so that any byte the plugin writes can be seen.
        std::memset(&properties, 0xA5, sizeof properties);
        VstIntPtr const answer = host.Dispatch(effGetParameterProperties, index, 0, &properties);
        if (switches.count(index) != 0)
        {
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(properties.flags, kVstParameterIsSwitch);
            EXPECT_EQ(properties.label[0], '\0');
            VstParameterProperties zeroed;
            std::memset(&zeroed, 0, sizeof zeroed);
            zeroed.flags = kVstParameterIsSwitch;
            // A switch writes the whole struct: every byte is zero except the switch flag.
            EXPECT_EQ(std::memcmp(&properties, &zeroed, sizeof properties), 0);
        }
        else
        {
            EXPECT_EQ(answer, 0);
            // Every other index answers 0 and leaves every byte untouched.
            unsigned char const* bytes = reinterpret_cast<unsigned char const*>(&properties);
            EXPECT_TRUE(
                std::all_of(bytes, bytes + sizeof properties, [](unsigned char b) { return b == 0xA5; }));
        }
    }
    // A null struct pointer is refused, even for a switch.
    EXPECT_EQ(host.Dispatch(effGetParameterProperties, 15, 0, nullptr), 0);
    EXPECT_TRUE(host.GetAutomation().empty());
}

TEST_F(TorvanePlugin, PlaysInEveryBlockSize)
{
    // The sizes include one frame and sizes just past and well past 8192.
    for (long frames : {1L, 64L, 512L, 8192L, 8193L, 20000L})
    {
        VstHost host;
        Open(host);
        // Note 60 at velocity 100, with sustain (controller 64) fully down and a pitch bend whose
        // high byte is 80.
        host.QueueMidi(0, 0x90, 60, 100);
        host.QueueMidi(0, 0xB0, 64, 127);
        host.QueueMidi(0, 0xE0, 0, 80);
        float peak = 0.0f;
        long rendered = 0;
        // Renders at least 4096 frames and at least two blocks. A 1-frame block takes 4096 rounds,
        // while 20000 frames take 2.
        for (int round = 0; rendered < 4096 || round < 2; ++round)
        {
            StereoBlock block(frames, 3.0f);
            // Alternates a null input with inputs that alias the outputs, so the plugin renders
            // both ways.
            float** inputs = round % 2 == 0 ? nullptr : block.channels;
            host.ProcessBlock(inputs, block.channels, static_cast<int>(frames));
            ASSERT_TRUE(block.AllFinite()) << frames;
            peak = std::max(peak, block.Peak());
            rendered += frames;
        }
        EXPECT_GT(peak, 0.001f) << frames;
        // Controller 123 is All Notes Off, and the block after it must still hold no NaN or
        // infinity.
        host.QueueMidi(0, 0xB0, 123, 0);
        StereoBlock block(frames);
        host.ProcessBlock(nullptr, block.channels, static_cast<int>(frames));
        EXPECT_TRUE(block.AllFinite()) << frames;
    }
}

TEST_F(TorvanePlugin, StateChunkMovesBetweenInstances)
{
    VstHost a;
    VstHost b;
    Open(a);
    Open(b);
    a.SetParameter(13, 0.25f);
    a.SetParameter(38, 1.0f);
    std::vector<std::uint8_t> const chunk = a.GetChunk();
    ASSERT_FALSE(chunk.empty());
    EXPECT_EQ(b.SetChunk(chunk), 1);
    // The chunk b returns is byte for byte the one it took, so a loaded state saves back
    // unchanged.
    EXPECT_EQ(b.GetChunk(), chunk);
    EXPECT_FLOAT_EQ(b.GetParameter(13), 0.25f);
}

TEST_F(TorvanePlugin, TruncatedAndGarbageChunksKeepTheState)
{
    VstHost host;
    Open(host);
    host.SetParameter(13, 0.75f);
    std::vector<std::uint8_t> const good = host.GetChunk();
    ASSERT_FALSE(good.empty());
    // Prefixes of the good chunk, from 1 byte up to one byte short, are each handed in as a whole
    // chunk.
    for (std::size_t n :
         {std::size_t(1), std::size_t(4), std::size_t(9), good.size() / 3, good.size() / 2, good.size() - 1})
        host.SetChunk(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
    std::vector<std::uint8_t> garbage(good.size());
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 131 + 7);
    host.SetChunk(garbage);
    // After every rejected chunk, the state, and the chunk saved from it, are still those of the
    // good chunk.
    EXPECT_EQ(host.GetChunk(), good);
    EXPECT_FLOAT_EQ(host.GetParameter(13), 0.75f);
}

TEST_F(TorvanePlugin, TwoInstancesCloseAndReopen)
{
    VstHost a;
    VstHost b;
    Open(a);
    Open(b);
    a.SetParameter(13, 0.1f);
    // A set on one instance does not reach the other.
    EXPECT_NE(b.GetParameter(13), 0.1f);
    // Closing a leaves b able to play a note.
    a.Close();
    b.QueueMidi(0, 0x90, 64, 100);
    float peak = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        StereoBlock block(512);
        b.ProcessBlock(nullptr, block.channels, 512);
        peak = std::max(peak, block.Peak());
    }
    EXPECT_GT(peak, 0.001f);
    b.Close();
    // a opens again on the same host object, with the full parameter count.
    Open(a);
    EXPECT_EQ(a.GetEffect()->numParams, 40);
}
