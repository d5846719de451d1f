/*
 * Tests how one synth layer is stored and restored: its constructed and default values, the exact
 * byte layout of its saved stream, round trips, loading older versions with their migrations,
 * refusing corrupt or cut-short streams, CopyFrom and ClearLine. Save and Load wrap the layer's
 * own stream calls. Parts cuts a layer's stream into its fields so a test can rebuild an older
 * layout or spoil one field. HandLayer writes a whole stream field by field. The fixture builds a
 * default layer and an edited layer once for the suite, and the TEST_F tests only read or copy
 * them, so they must not change them.
 */
#include "ModulationTestSupport.h"
#include "engine/VoiceDef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace modtest;

namespace
{
// Used to plant non-finite values in corrupt streams.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Fails the test if the layer's own Save reports failure; every test saves at 0.012 unless it
// names another version.
Bytes Save(VoiceDef& d, float version = 0.012f)
{
    return SaveBytes([&](Writer& w) { EXPECT_TRUE(d.Save(w, version)); });
}

// The second argument is always 0.012; what selects the layout is the stream's first float, which
// the migration tests change on its own.
bool Load(VoiceDef& d, Bytes const& b)
{
    StringReader r;
    Open(r, b);
    return d.Load(r, 0.012f);
}

// A default layer with something non-default in every stored part.
std::unique_ptr<VoiceDef> EditedLayer(bool customWave)
{
    auto d = std::make_unique<VoiceDef>();
    d->CreateDefault();
    // Every parameter is set to its maximum so each differs from the default; unison and level are
    // then set below their maxima (unison's maximum is 4).
    for (int i = 0; i < VoiceDef::kNumParameters; ++i)
        d->parameters[i] = d->parameters[i].GetMaxValue();
    d->parameters[VoiceDef::kUnisonCount] = 3.0f;
    d->parameters[VoiceDef::kLevel] = 0.25f;
    // Row 2 gets a source, target and negative amount; RoundTripIsByteExact reads the source back
    // and also finds secondPass set on the copy.
    TModMap* row = d->modMatrix.GetMap(2);
    row->enabled = true;
    row->output = kModSourceModWheel;
    row->input = kModTargetFilterFreq;
    row->amount = -0.75f;
    row->amountFromLine = false;
    // Slot 1 becomes three sine cycles over 4096 samples; 6.2831853 is 2π.
    if (customWave)
    {
        std::vector<float> cycle(4096);
        for (std::size_t i = 0; i < cycle.size(); ++i)
            cycle[i] = std::sin(6.2831853f * 3.0f * static_cast<float>(i) / 4096.0f);
        EXPECT_TRUE(d->waveDef.CreateWithSamples(1, cycle.data(), -1));
    }
    d->loop.looping = true;
    d->loop.start = 1000.0f;
    d->loop.end = 50000.0f;
    // One Voice-line point at 44100 whose first value, the pitch offset, is 3; the migration tests
    // expect 36 from it when the stream claims version 0.002 (3 octaves × 12).
    float voice[5] = {3.0f, 0.5f, -0.5f, 1.5f, 0.25f};
    d->lines[VoiceDef::kVoiceLine].GetBreakpoints().Add(44100.0f, voice);
    // The Modulation line takes 23 values per point; only index 8 is changed.
    float mod[23] = {};
    mod[6 + 2] = 0.3f;
    d->lines[VoiceDef::kModulationLine].GetBreakpoints().Add(1000.0f, mod);
    return d;
}

// The stream of a layer cut into its parts, so that tests can build older versions and
// corrupt single fields.
struct Parts
{
    float version = 0.012f;
    std::vector<float> params; // as many as the version stores
    Bytes matrix;
    // Each of the four wave slots is saved on its own, so a test can replace one slot's bytes.
    Bytes waves[4];
    float start = 0.0f;
    float end = 0.0f;
    bool looping = false;
    Bytes lines[6];

    // Each part is captured with the same serializer the layer's Save uses, so Build can reproduce
    // the whole stream.
    explicit Parts(VoiceDef& d)
    {
        for (Parameter& p : d.parameters)
            params.push_back(static_cast<float>(p));
        matrix = SaveBytes([&](Writer& w) { d.modMatrix.Save(w); });
        for (int s = 0; s < 4; ++s)
            waves[s] = SaveBytes([&](Writer& w) { d.waveDef.Save(s, w, 1.0f); });
        start = d.loop.start;
        end = d.loop.end;
        looping = d.loop.looping;
        for (int i = 0; i < 6; ++i)
            lines[i] = SaveBytes([&](Writer& w) { d.lines[i].Save(w); });
    }

    // Field order is version, parameters, matrix, four waves, loop start, loop end and looping,
    // then the six lines; the loop fields sit between the waves and the lines.
    Bytes Build() const
    {
        Builder b;
        b.F(version);
        for (float p : params)
            b.F(p);
        b.Append(matrix);
        for (Bytes const& w : waves)
            b.Append(w);
        b.F(start).F(end).B(looping);
        for (Bytes const& l : lines)
            b.Append(l);
        return b.Get();
    }
};

// Both layers are built once per suite and shared by every TEST_F; TearDownTestSuite frees them.
class VoiceDefTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        defaultLayer = std::make_unique<VoiceDef>();
        defaultLayer->CreateDefault();
        edited = EditedLayer(false);
    }
    static void TearDownTestSuite()
    {
        defaultLayer.reset();
        edited.reset();
    }
    static std::unique_ptr<VoiceDef> defaultLayer;
    static std::unique_ptr<VoiceDef> edited;
};
std::unique_ptr<VoiceDef> VoiceDefTest::defaultLayer;
std::unique_ptr<VoiceDef> VoiceDefTest::edited;
} // namespace

TEST(VoiceDefConstruction, ParametersMatrixLoopAndEmptyLines)
{
    VoiceDef d;
    const float expected[14] = {0, 1, 1, 0, 352800, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 14; ++i)
    {
        EXPECT_EQ(static_cast<float>(d.parameters[i]), expected[i]) << i;
        EXPECT_EQ(d.parameters[i].GetScope(), Parameter::Internal);
        EXPECT_STREQ(d.parameters[i].GetName(), "");
    }
    EXPECT_EQ(d.parameters[VoiceDef::kUnisonCount].GetMaxValue(), 4.0f);
    EXPECT_TRUE(d.parameters[VoiceDef::kUnisonCount].IsDiscrete());
    EXPECT_EQ(d.parameters[VoiceDef::kReleaseTime].GetMinValue(), 256.0f);
    EXPECT_EQ(d.parameters[VoiceDef::kReleaseTime].GetCurveType(), Parameter::CubeLaw);
    EXPECT_EQ(d.parameters[VoiceDef::kLevel].GetCurveType(), Parameter::CubeLaw);
    EXPECT_EQ(d.modMatrix.GetNumMaps(), 16);
    EXPECT_FALSE(d.loop.looping);
    EXPECT_EQ(d.loop.minLength, 512.0f);
    for (int i = 0; i < 6; ++i)
    {
        // Each line's values per point come from NUM_EVENTS_IN_EVENTTYPE; index 6 is out of range,
        // so GetLine returns null.
        EXPECT_EQ(d.lines[i].numValues, NUM_EVENTS_IN_EVENTTYPE[i]);
        EXPECT_EQ(d.lines[i].Size(), 0);
    }
    EXPECT_EQ(d.GetLine(6), nullptr);
    // With every line empty, the duration is 0.
    EXPECT_EQ(d.GetDuration(), 0.0f);
}

TEST_F(VoiceDefTest, DefaultLayer)
{
    VoiceDef& d = *defaultLayer;
    // The duration is the time of the last Amplitude point (points at 0, 220500 and 264600), and
    // the loop end 132300 is half of it.
    EXPECT_EQ(d.GetDuration(), 264600.0f);
    EXPECT_EQ(d.waveDef.GetKind(0), kWaveSaw);
    EXPECT_EQ(d.waveDef.GetKind(1), kWaveSilence);
    EXPECT_EQ(d.waveDef.GetKind(2), kWaveSquare);
    EXPECT_EQ(d.waveDef.GetKind(3), kWaveSilence);
    EXPECT_EQ(d.loop.end, 132300.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(d.parameters[VoiceDef::kLevel]), 0.7f);
    EXPECT_FALSE(d.parameters[VoiceDef::kLFO1Sync].GetBool());
    EXPECT_TRUE(d.parameters[VoiceDef::kLoopAfterRelease].GetBool()); // kept from construction
    EXPECT_EQ(static_cast<float>(d.parameters[VoiceDef::kReleaseTime]), 352800.0f);

    EventEnvelope& amp = d.lines[VoiceDef::kAmplitudeLine];
    ASSERT_EQ(amp.Size(), 3);
    EXPECT_EQ(amp[1].time, 220500.0f);
    EXPECT_FLOAT_EQ(amp[1].values[0], 0.7f);
    EXPECT_EQ(amp[2].values[0], 0.0f);
    EventEnvelope& mod = d.lines[VoiceDef::kModulationLine];
    ASSERT_EQ(mod.Size(), 1);
    const float expected[23] = {1, 0.05f, 0, 1, 0.05f, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1,
                                1, 1,     1, 1, 1,     1, 1,    1,    1,    1,    1};
    for (int k = 0; k < 23; ++k)
        EXPECT_EQ(mod[0].values[k], expected[k]) << k;
    EXPECT_EQ(d.lines[VoiceDef::kFilterLine][0].values[2], 5.0f);
    EXPECT_EQ(d.lines[VoiceDef::kWaveLine][0].values[0], -1.0f);
}

// Every sub-object starts with its own version float 1.0. Matrix rows are 1.0, enabled, source -1,
// target -1, amount 0, depth from the line true. Wave headers are 1.0, length 4096, 128, kind.
// Each line is 1.0, point count, values per point, then each point's time and values.
TEST_F(VoiceDefTest, StreamLayoutFieldByField)
{
    // The default layer, field by field.
    VoiceDef& d = *defaultLayer;
    Builder b;
    b.F(0.012f);
    for (Parameter& p : d.parameters)
        b.F(static_cast<float>(p));
    b.F(1.0f).I(16);
    for (int i = 0; i < 16; ++i)
        b.F(1.0f).B(false).I(-1).I(-1).F(0.0f).B(true);
    for (int kind : {kWaveSaw, kWaveSilence, kWaveSquare, kWaveSilence})
        b.F(1.0f).I(4096).I(128).I(kind);
    b.F(0.0f).F(132300.0f).B(false);
    // The lines go Amplitude (1 value), Voice (5), Wave (3), Filter (3), Modulation (23), Effects
    // (4).
    b.F(1.0f).I(3).I(1).F(0.0f).F(0.7f).F(220500.0f).F(0.7f).F(264600.0f).F(0.0f);
    b.F(1.0f).I(1).I(5).F(0.0f).F(0.0f).F(0.0f).F(0.0f).F(0.1f).F(0.1f);
    b.F(1.0f).I(1).I(3).F(0.0f).F(-1.0f).F(0.0f).F(1.0f);
    b.F(1.0f).I(1).I(3).F(0.0f).F(1.0f).F(0.0f).F(5.0f);
    b.F(1.0f).I(1).I(23).F(0.0f).F(1.0f).F(0.05f).F(0.0f).F(1.0f).F(0.05f).F(0.0f);
    for (int k = 6; k < 11; ++k)
        b.F(0.5f);
    for (int k = 11; k < 23; ++k)
        b.F(1.0f);
    b.F(1.0f).I(1).I(4).F(0.0f).F(0.0f).F(0.0f).F(0.0f).F(0.0f);
    EXPECT_EQ(Save(d), b.Get());
}

// At the current version nothing is migrated, so a reload saves the same bytes.
TEST_F(VoiceDefTest, RoundTripIsByteExact)
{
    Bytes const stored = Save(*edited);
    VoiceDef copy;
    ASSERT_TRUE(Load(copy, stored));
    EXPECT_EQ(Save(copy), stored);
    EXPECT_EQ(copy.modMatrix.GetMap(2)->output, kModSourceModWheel);
    EXPECT_TRUE(copy.modMatrix.GetMap(2)->secondPass);
    EXPECT_EQ(copy.loop.start, 1000.0f);
    EXPECT_TRUE(copy.loop.looping);
    EXPECT_EQ(static_cast<float>(copy.parameters[VoiceDef::kUnisonCount]), 3.0f);
    EXPECT_EQ(copy.lines[VoiceDef::kVoiceLine][1].values[0], 3.0f); // not migrated
}

// With a one-byte bool, each matrix row is 4+1+4+4+4+1 = 18 bytes. That gives first =
// 4+56+296+16+16 = 388 and last = 388+16384 = 16772; only wave 1's samples lie between them.
TEST_F(VoiceDefTest, CustomWaveRoundTripsUpToTheRebuildsRounding)
{
    // A custom wave is rebuilt from its stored cycle, which moves its samples by a rounding
    // error; every other byte is exact.
    auto source = EditedLayer(true);
    Bytes const stored = Save(*source);
    VoiceDef copy;
    ASSERT_TRUE(Load(copy, stored));
    EXPECT_EQ(copy.waveDef.GetKind(1), kWaveCustom);
    Bytes const again = Save(copy);
    ASSERT_EQ(again.size(), stored.size());
    // version, 14 parameters, the matrix (16 rows), wave 0 and wave 1's header.
    const std::size_t first = 4 + 56 + (8 + 16 * 18) + 16 + 16;
    const std::size_t last = first + 4096 * 4;
    EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + first, again.begin()));
    EXPECT_TRUE(std::equal(stored.begin() + last, stored.end(), again.begin() + last));
    for (std::size_t i = first; i < last; i += 4)
    {
        float a, b;
        std::memcpy(&a, &stored[i], 4);
        std::memcpy(&b, &again[i], 4);
        // The samples may move by a rounding error but must stay within 1e-5.
        ASSERT_NEAR(a, b, 1e-5f) << i;
    }
}

// At 0.002 only nine parameters are stored; the last of them lands in kLevel. Flags 8 to 11 are
// cleared even where they were set beforehand, kTimelineInTempo keeps its earlier value, and the
// Voice line's pitch goes from 3 octaves to 36 semitones.
TEST_F(VoiceDefTest, Version0002MigratesFlagsAndOctaves)
{
    Parts parts(*edited);
    parts.version = 0.002f;
    // Parameters 0-7 and 13 only.
    parts.params = {parts.params[0], parts.params[1], parts.params[2], parts.params[3], parts.params[4],
                    parts.params[5], parts.params[6], parts.params[7], parts.params[13]};
    VoiceDef d;
    d.parameters[VoiceDef::kTimelineInTempo] = 1.0f;
    d.parameters[VoiceDef::kLFO1PositiveOnly] = 1.0f;
    d.parameters[VoiceDef::kLFO2FreeRunning] = 1.0f;
    ASSERT_TRUE(Load(d, parts.Build()));
    for (int i : {8, 9, 10, 11})
        EXPECT_FALSE(d.parameters[i].GetBool()) << i;
    EXPECT_TRUE(d.parameters[VoiceDef::kTimelineInTempo].GetBool()); // kept
    EXPECT_EQ(static_cast<float>(d.parameters[VoiceDef::kLevel]), 0.25f);
    EXPECT_EQ(static_cast<float>(d.parameters[VoiceDef::kUnisonCount]), 3.0f);
    EventEnvelope& voice = d.lines[VoiceDef::kVoiceLine];
    ASSERT_EQ(voice.Size(), 2);
    EXPECT_EQ(voice[1].values[0], 36.0f);
    EXPECT_EQ(voice[1].values[1], 0.5f);
    // The loop end still reads as 50000, so the fields after the shorter parameter list line up.
    EXPECT_EQ(d.loop.end, 50000.0f);
}

// 0.003 stores the same nine parameters, but the pitch offset is already in semitones and stays 3.
TEST_F(VoiceDefTest, Version0003ReadsNoPositiveOnlyFlagsButKeepsSemitones)
{
    Parts parts(*edited);
    parts.version = 0.003f;
    auto& p = parts.params;
    parts.params = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[13]};
    VoiceDef d;
    ASSERT_TRUE(Load(d, parts.Build()));
    EXPECT_FALSE(d.parameters[VoiceDef::kLFO1PositiveOnly].GetBool());
    EXPECT_EQ(d.lines[VoiceDef::kVoiceLine][1].values[0], 3.0f);
}

// 0.004 adds parameters 8 and 9; the free-running flag set before the load is cleared rather than
// kept.
TEST_F(VoiceDefTest, Version0004ReadsPositiveOnlyFlags)
{
    Parts parts(*edited);
    parts.version = 0.004f;
    auto& p = parts.params;
    parts.params = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[13]};
    VoiceDef d;
    d.parameters[VoiceDef::kLFO1FreeRunning] = 1.0f;
    ASSERT_TRUE(Load(d, parts.Build()));
    EXPECT_TRUE(d.parameters[VoiceDef::kLFO1PositiveOnly].GetBool());
    EXPECT_TRUE(d.parameters[VoiceDef::kLFO2PositiveOnly].GetBool());
    EXPECT_FALSE(d.parameters[VoiceDef::kLFO1FreeRunning].GetBool());
    EXPECT_FALSE(d.parameters[VoiceDef::kTimelineInTempo].GetBool());
}

// 0.010 adds parameter 12 but still not 10 and 11, which are cleared.
TEST_F(VoiceDefTest, Version0010ReadsTimelineInTempoButNotFreeRunning)
{
    Parts parts(*edited);
    parts.version = 0.010f;
    auto& p = parts.params;
    parts.params = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[12], p[13]};
    VoiceDef d;
    d.parameters[VoiceDef::kLFO1FreeRunning] = 1.0f;
    d.parameters[VoiceDef::kLFO2FreeRunning] = 1.0f;
    ASSERT_TRUE(Load(d, parts.Build()));
    EXPECT_FALSE(d.parameters[VoiceDef::kLFO1FreeRunning].GetBool());
    EXPECT_FALSE(d.parameters[VoiceDef::kLFO2FreeRunning].GetBool());
    EXPECT_TRUE(d.parameters[VoiceDef::kTimelineInTempo].GetBool());
    EXPECT_EQ(static_cast<float>(d.parameters[VoiceDef::kLevel]), 0.25f);
}

// 0.011 stores all 14 parameters, so it differs from the current stream only in its first float.
TEST_F(VoiceDefTest, Version0011ReadsEverything)
{
    Parts parts(*edited);
    parts.version = 0.011f;
    VoiceDef d;
    ASSERT_TRUE(Load(d, parts.Build()));
    EXPECT_TRUE(d.parameters[VoiceDef::kLFO2FreeRunning].GetBool());
    // Saved again at the current version it is the edited layer's stream.
    EXPECT_EQ(Save(d), Save(*edited));
}

// Each bad stream is the good one with one change. A refused load must leave the layer exactly as
// it was, so loading is all or nothing. kTimelineInTempo is set first so that a partial reset
// would show in the resaved bytes.
TEST_F(VoiceDefTest, CorruptStreamsAreRefusedAndChangeNothing)
{
    Parts const good(*edited);
    std::vector<Bytes> bad;
    auto add = [&](auto change)
    {
        Parts p = good;
        change(p);
        bad.push_back(p.Build());
    };
    add([](Parts& p) { p.version = kNaN; });
    add([](Parts& p) { p.version = std::numeric_limits<float>::infinity(); });
    add([](Parts& p) { p.params[5] = kNaN; });
    add([](Parts& p) { p.start = kNaN; });
    add([](Parts& p) { p.end = -std::numeric_limits<float>::infinity(); });
    // Matrices of 15, 17 and -1 rows, and a row amount that is not finite.
    for (int rows : {15, 17})
        add(
            [&](Parts& p)
            {
                TModMatrix m;
                m.Init(rows);
                p.matrix = SaveBytes([&](Writer& w) { m.Save(w); });
            });
    // A matrix header that claims -1 rows, with no rows after it.
    add([](Parts& p) { p.matrix = Builder().F(1.0f).I(-1).Get(); });
    add(
        [](Parts& p)
        {
            TModMatrix m;
            m.Init(16);
            m.GetMap(15)->amount = kNaN;
            p.matrix = SaveBytes([&](Writer& w) { m.Save(w); });
        });
    // Waves: an unknown kind, an unsupported length, a custom wave cut short or with a NaN.
    add([](Parts& p) { p.waves[2] = Builder().F(1.0f).I(4096).I(128).I(6).Get(); });
    // Kind 6 is outside the known kinds; length 1000 is not a supported length.
    add([](Parts& p) { p.waves[3] = Builder().F(1.0f).I(1000).I(128).I(kWaveSaw).Get(); });
    add(
        [](Parts& p)
        {
            Builder b;
            b.F(1.0f).I(16).I(128).I(kWaveCustom);
            // The header promises 16 samples but only 15 follow.
            for (int i = 0; i < 15; ++i)
                b.F(0.5f);
            p.waves[1] = b.Get();
        });
    add(
        [](Parts& p)
        {
            Builder b;
            b.F(1.0f).I(16).I(128).I(kWaveCustom);
            for (int i = 0; i < 16; ++i)
                b.F(i == 9 ? kNaN : 0.5f);
            p.waves[1] = b.Get();
        });
    // Lines: wrong values per point for their line, a value that is not finite.
    for (int line = 0; line < 6; ++line)
        add(
            [&](Parts& p)
            {
                // An empty envelope whose values per point is one more than its line takes, so the
                // count mismatch alone must refuse it.
                Envelope e(NUM_EVENTS_IN_EVENTTYPE[line] + 1);
                p.lines[line] = SaveBytes([&](Writer& w) { e.Save(w); });
            });
    add([](Parts& p) { p.lines[0] = Builder().F(1.0f).I(1).I(1).F(0.0f).F(kNaN).Get(); });
    add([](Parts& p) { p.lines[5] = Builder().F(1.0f).I(1).I(4).F(kNaN).F(0).F(0).F(0).F(0).Get(); });
    add([](Parts& p) { p.lines[2] = Builder().F(1.0f).I(1 << 28).I(3).Get(); });
    // Every truncation of the whole stream.
    Bytes const whole = good.Build();
    // Every prefix from empty up to one byte short of the whole stream.
    for (std::size_t n = 0; n < whole.size(); ++n)
        bad.emplace_back(whole.begin(), whole.begin() + static_cast<long>(n));

    VoiceDef d;
    d.CopyFrom(defaultLayer.get());
    d.parameters[VoiceDef::kTimelineInTempo] = 1.0f;
    Bytes const before = Save(d);
    for (std::size_t i = 0; i < bad.size(); ++i)
    {
        ASSERT_FALSE(Load(d, bad[i])) << i;
        ASSERT_EQ(Save(d), before) << i;
    }
    // The good stream still loads into it.
    EXPECT_TRUE(Load(d, whole));
}

// CopyFrom keeps the target's layer-on flag, flags 8 to 11, level and waves. It copies parameters
// 1 to 7 and 12, the matrix, the whole loop including minLength and position, and the lines. The
// source has every parameter at its maximum, so any kept flag would show.
TEST_F(VoiceDefTest, CopyFromLeavesLayerFlagsLevelAndWaves)
{
    VoiceDef d;
    d.CreateDefault();
    d.parameters[VoiceDef::kLayerOn] = 1.0f;
    d.parameters[VoiceDef::kLFO2PositiveOnly] = 1.0f;
    d.parameters[VoiceDef::kLFO1FreeRunning] = 1.0f;
    d.parameters[VoiceDef::kLevel] = 0.5f;
    d.loop.minLength = 9.0f;
    auto other = EditedLayer(true);
    other->parameters[VoiceDef::kLayerOn] = 0.0f;
    other->loop.minLength = 700.0f;
    other->loop.position = 12.0f;

    d.CopyFrom(other.get());
    EXPECT_TRUE(d.parameters[VoiceDef::kLayerOn].GetBool());
    EXPECT_TRUE(d.parameters[VoiceDef::kLFO2PositiveOnly].GetBool());
    EXPECT_FALSE(d.parameters[VoiceDef::kLFO1PositiveOnly].GetBool());
    EXPECT_TRUE(d.parameters[VoiceDef::kLFO1FreeRunning].GetBool());
    EXPECT_FALSE(d.parameters[VoiceDef::kLFO2FreeRunning].GetBool());
    EXPECT_EQ(static_cast<float>(d.parameters[VoiceDef::kLevel]), 0.5f);
    EXPECT_EQ(d.waveDef.GetKind(1), kWaveSilence);
    for (int i : {1, 2, 3, 4, 5, 6, 7, 12})
        EXPECT_EQ(static_cast<float>(d.parameters[i]), static_cast<float>(other->parameters[i])) << i;
    EXPECT_EQ(d.modMatrix.GetMap(2)->amount, -0.75f);
    EXPECT_EQ(d.loop.minLength, 700.0f);
    EXPECT_EQ(d.loop.position, 12.0f);
    EXPECT_EQ(d.loop.end, 50000.0f);
    ASSERT_EQ(d.lines[VoiceDef::kVoiceLine].Size(), 2);
    EXPECT_EQ(d.lines[VoiceDef::kVoiceLine][1].values[4], 0.25f);
}

// Indices outside 0 to 5 change nothing. Clearing the Voice line leaves one point rather than
// none.
TEST_F(VoiceDefTest, ClearLineOutsideTheSixLinesChangesNothing)
{
    auto d = EditedLayer(false);
    Bytes const before = Save(*d);
    d->ClearLine(6);
    d->ClearLine(-1);
    EXPECT_EQ(Save(*d), before);
    d->ClearLine(VoiceDef::kVoiceLine);
    EXPECT_EQ(d->lines[VoiceDef::kVoiceLine].Size(), 1);
}

// ---------------------------------------------------------------------------------------------
// Stored format: streams written out by hand, field by field.

namespace
{
// A layer stream with the given version and stored parameters. The matrix has 16 rows, row 3
// {enabled, source 12, target 5, amount 0.25, depth from the line off}; the waves are silence,
// sine, a custom cycle (4096 samples, sample i = i / 4096 - 0.5) and silence; the loop is
// 300..90000, looping; the Voice line holds one point at 0 whose pitch offset is 2, the
// Amplitude line two points, the Filter line a stored point count of `filterCount` and no points,
// the other lines none.
Bytes HandLayer(float version, std::vector<float> const& params, int filterCount = 0)
{
    // Every count and value here is written directly, so the tests check the loader against known
    // bytes rather than against Save.
    Builder b;
    b.F(version);
    for (float p : params)
        b.F(p);
    b.F(1.0f).I(16);
    for (int row = 0; row < 16; ++row)
    {
        if (row == 3)
            b.F(1.0f).B(true).I(12).I(5).F(0.25f).B(false);
        else
            b.F(1.0f).B(false).I(-1).I(-1).F(0.0f).B(true);
    }
    b.F(1.0f).I(4096).I(128).I(4);
    b.F(1.0f).I(4096).I(128).I(1);
    b.F(1.0f).I(4096).I(128).I(5);
    for (int i = 0; i < 4096; ++i)
        b.F(static_cast<float>(i) / 4096.0f - 0.5f);
    b.F(1.0f).I(4096).I(128).I(4);
    b.F(300.0f).F(90000.0f).B(true);
    // Amplitude points are (0, 0.5) and (1000, 0.25).
    b.F(1.0f).I(2).I(1).F(0.0f).F(0.5f).F(1000.0f).F(0.25f);               // Amplitude
    b.F(1.0f).I(1).I(5).F(0.0f).F(2.0f).F(0.5f).F(-0.5f).F(1.0f).F(0.75f); // Voice
    b.F(1.0f).I(0).I(3);                                                   // Wave
    // Only the count is written and no points follow, so a positive filterCount would read into
    // the Modulation line's bytes; the tests pass 0 or -3.
    b.F(1.0f).I(filterCount).I(3);                                         // Filter
    b.F(1.0f).I(0).I(23);                                                  // Modulation
    b.F(1.0f).I(0).I(4);                                                   // Effects
    return b.Get();
}

// Reads every parameter as a float in index order, for comparison with stored lists.
std::vector<float> ParameterValues(VoiceDef& d)
{
    std::vector<float> v;
    for (Parameter& p : d.parameters)
        v.push_back(static_cast<float>(p));
    return v;
}
} // namespace

TEST(VoiceDefFormat, CurrentStreamLoadsAndSavesBackByteForByte)
{
    // All 14 parameters; the load is checked field by field and then resaved byte for byte.
    std::vector<float> const params = {1, 3, 0, 1, 1000, 0, 1, 0, 1, 0, 1, 0, 1, 0.5f};
    Bytes const stored = HandLayer(0.012f, params);
    VoiceDef d;
    ASSERT_TRUE(Load(d, stored));
    EXPECT_EQ(ParameterValues(d), params);
    TModMap const* row = d.modMatrix.GetMap(3);
    EXPECT_TRUE(row->enabled);
    EXPECT_EQ(row->output, 12);
    EXPECT_EQ(row->input, 5);
    EXPECT_EQ(row->amount, 0.25f);
    EXPECT_FALSE(row->amountFromLine);
    EXPECT_EQ(d.waveDef.GetKind(0), kWaveSilence);
    EXPECT_EQ(d.waveDef.GetKind(1), kWaveSine);
    EXPECT_EQ(d.waveDef.GetKind(2), kWaveCustom);
    EXPECT_EQ(d.loop.start, 300.0f);
    EXPECT_EQ(d.loop.end, 90000.0f);
    EXPECT_TRUE(d.loop.looping);
    ASSERT_EQ(d.lines[VoiceDef::kAmplitudeLine].Size(), 2);
    EXPECT_EQ(d.lines[VoiceDef::kAmplitudeLine][1].time, 1000.0f);
    EXPECT_EQ(d.lines[VoiceDef::kVoiceLine][0].values[0], 2.0f);
    EXPECT_EQ(Save(d, 0.012f), stored);
}

TEST(VoiceDefFormat, PositiveOnlyFlagsFollowTheStoredVersionNotItsRounding)
{
    // 0.0039 rounds to n = 4 but lies below 0.004: parameters 8 and 9 are not stored.
    std::vector<float> const stored = {1, 2, 0, 1, 1000, 0, 1, 0, /* 13 */ 0.5f};
    VoiceDef d;
    d.parameters[VoiceDef::kLFO1PositiveOnly] = 1.0f;
    d.parameters[VoiceDef::kLFO2PositiveOnly] = 1.0f;
    d.parameters[VoiceDef::kTimelineInTempo] = 1.0f;
    ASSERT_TRUE(Load(d, HandLayer(0.0039f, stored)));
    // The nine stored values land at indices 0 to 7 and 13. Indices 8 to 11 come back 0 even
    // though 8 and 9 were set beforehand.
    std::vector<float> const expected = {1, 2, 0, 1, 1000, 0, 1, 0, 0, 0, 0, 0, /* kept */ 1, 0.5f};
    EXPECT_EQ(ParameterValues(d), expected);
    EXPECT_EQ(d.modMatrix.GetMap(3)->output, 12);                // the fields after the parameters line up
    EXPECT_EQ(d.lines[VoiceDef::kVoiceLine][0].values[0], 2.0f); // semitones already
}

TEST(VoiceDefFormat, OctavesBelowVersion0003BecomeSemitones)
{
    // 0.0029 rounds to n = 3 but lies below 0.003: the Voice line's pitch offset is in octaves.
    VoiceDef d;
    // The nine stored values end with 0.7, which lands in kLevel. The stored pitch offset of 2
    // octaves becomes 24 semitones.
    ASSERT_TRUE(Load(d, HandLayer(0.0029f, {0, 1, 1, 0, 352800, 1, 0, 0, 0.7f})));
    EventEnvelope& voice = d.lines[VoiceDef::kVoiceLine];
    ASSERT_EQ(voice.Size(), 1);
    EXPECT_EQ(voice[0].values[0], 24.0f);
    EXPECT_EQ(voice[0].values[1], 0.5f);
    EXPECT_EQ(static_cast<float>(d.parameters[VoiceDef::kLevel]), 0.7f);
}

TEST(VoiceDefFormat, TempoAndFreeRunningFlagsFollowTheRoundedVersion)
{
    // 0.0096 rounds to n = 10: parameter 12 is stored, 10 and 11 are not.
    {
        VoiceDef d;
        d.parameters[VoiceDef::kLFO1FreeRunning] = 1.0f;
        // Twelve values are stored, ending with parameter 12 and the level; the free-running flag
        // set beforehand comes back 0.
        ASSERT_TRUE(Load(d, HandLayer(0.0096f, {0, 1, 1, 0, 352800, 1, 0, 0, 1, 1, /* 12 */ 1, 0.25f})));
        std::vector<float> const expected = {0, 1, 1, 0, 352800, 1, 0, 0, 1, 1, 0, 0, 1, 0.25f};
        EXPECT_EQ(ParameterValues(d), expected);
    }
    // 0.0104 also rounds to n = 10, although it lies above 0.010.
    {
        VoiceDef d;
        d.parameters[VoiceDef::kLFO2FreeRunning] = 1.0f;
        ASSERT_TRUE(Load(d, HandLayer(0.0104f, {0, 1, 1, 0, 352800, 1, 0, 0, 1, 1, /* 12 */ 1, 0.25f})));
        std::vector<float> const expected = {0, 1, 1, 0, 352800, 1, 0, 0, 1, 1, 0, 0, 1, 0.25f};
        EXPECT_EQ(ParameterValues(d), expected);
        EXPECT_EQ(d.loop.end, 90000.0f);
    }
    // 0.0086 rounds to n = 9: parameter 12 is not stored and keeps its value.
    {
        VoiceDef d;
        d.parameters[VoiceDef::kTimelineInTempo] = 1.0f;
        // Eleven values are stored, so 0.25 lands in the level and kTimelineInTempo keeps its
        // earlier 1.
        ASSERT_TRUE(Load(d, HandLayer(0.0086f, {0, 1, 1, 0, 352800, 1, 0, 0, 1, 1, 0.25f})));
        std::vector<float> const expected = {0, 1, 1, 0, 352800, 1, 0, 0, 1, 1, 0, 0, 1, 0.25f};
        EXPECT_EQ(ParameterValues(d), expected);
    }
}

// The default Filter line holds one point, so an empty result shows the negative count was read as
// no points.
TEST(VoiceDefFormat, ALineStoredWithANegativePointCountLoadsEmpty)
{
    std::vector<float> const params = {1, 3, 0, 1, 1000, 0, 1, 0, 1, 0, 1, 0, 1, 0.5f};
    VoiceDef d;
    d.CreateDefault();
    ASSERT_EQ(d.lines[VoiceDef::kFilterLine].Size(), 1);
    ASSERT_TRUE(Load(d, HandLayer(0.012f, params, -3)));
    EXPECT_EQ(d.lines[VoiceDef::kFilterLine].Size(), 0);
    EXPECT_EQ(d.lines[VoiceDef::kEffectsLine].numValues, 4); // the lines after it line up
    // The resaved stream writes the count as 0, not -3.
    EXPECT_EQ(Save(d, 0.012f), HandLayer(0.012f, params, 0));
}
