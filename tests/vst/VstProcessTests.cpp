// Audio blocks, MIDI events and the host's time information through the plug-in library.

#include <cstdint>

#include "PluginFixture.h"

namespace
{

void NoteOn(VstHost& host, int offset, int note = 69, int velocity = 100)
{
    host.QueueMidi(offset, 0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity));
}

} // namespace

TEST(VstMidi, EventsReachTheDecoderSplitAndMasked)
{
    VstHost host;
    OpenTestSynth(host);
    StereoBlock block(512);
    // Status 0x93 is a note-on on channel 3, so the decoder is expected to split it into status
    // 0x90 and channel 3. The data byte 0xFF is masked to 7 bits, giving 127, and 0x3C is note 60.
    host.QueueMidi(17, 0x93, 0x3C, 0xFF);
    host.ProcessBlock(nullptr, block.channels, 512);
    TestSynthProbe p = Probe(host);
    EXPECT_EQ(p.midiEvents, 1);
    EXPECT_EQ(p.lastChannel, 3);
    EXPECT_EQ(p.lastStatus, 0x90);
    EXPECT_EQ(p.lastData1, 60);
    EXPECT_EQ(p.lastData2, 127);
    EXPECT_EQ(p.lastOffset, 17);
    EXPECT_EQ(p.noteOns, 1);

    // These six events plus the first block's note-on make the seven counted below. The last one
    // queued, at offset 10, sets lastOffset.
    host.QueueMidi(5, 0xB0, 64, 127); // sustain on
    // The bend's two data bytes form a 14-bit value, 96 × 128 + 0 = 12288. Measured from the
    // centre 8192 that is 4096 of 8192, the 0.5 expected below.
    host.QueueMidi(6, 0xE0, 0, 96);   // bend up half
    host.QueueMidi(7, 0x80, 0x3C, 0); // note off, held by the pedal
    host.QueueMidi(8, 0xB0, 64, 0);   // sustain off
    host.QueueMidi(9, 0xB0, 123, 0);  // all notes off
    host.QueueMidi(10, 0xB0, 7, 100); // another controller
    host.ProcessBlock(nullptr, block.channels, 512);
    p = Probe(host);
    EXPECT_EQ(p.midiEvents, 7);
    EXPECT_EQ(p.sustainOn, 1);
    EXPECT_EQ(p.sustainOff, 1);
    EXPECT_FLOAT_EQ(p.pitchBend, 0.5f);
    EXPECT_EQ(p.noteOffs, 1);
    EXPECT_EQ(p.allNotesOff, 1);
    EXPECT_EQ(p.lastOffset, 10);
    // The note-off came while the pedal held the note, and the sustain-off and all-notes-off after
    // it leave no note sounding.
    EXPECT_EQ(p.soundingNotes, 0);

    // No events: nothing delivered, still 1.
    VstEvents none{};
    // An empty list and a null pointer both answer 1, and the event count stays at seven.
    EXPECT_EQ(host.Dispatch(effProcessEvents, 0, 0, &none), 1);
    EXPECT_EQ(host.Dispatch(effProcessEvents, 0, 0, nullptr), 1);
    EXPECT_EQ(Probe(host).midiEvents, 7);
}

TEST(VstMidi, NotesStartAtTheirOffsets)
{
    // Offsets at the block's first frame, its second, its middle and its last.
    for (int offset : {0, 1, 100, 511})
    {
        VstHost host;
        OpenTestSynth(host);
        StereoBlock block(512, 9.0f);
        NoteOn(host, offset);
        host.ProcessBlock(nullptr, block.channels, 512);
        // A sine from phase 0: silent at its first frame, sounding from the next.
        long const first = block.FirstSound();
        // A note at frame 511 is silent at that frame, and its first sounding sample would be
        // frame 512, outside the 512-frame block, so no sound is found.
        if (offset == 511)
            EXPECT_EQ(first, -1);
        else
            EXPECT_EQ(first, offset + 1) << offset;
        EXPECT_TRUE(block.AllFinite());
    }
}

TEST(VstMidi, SysexIsSkippedByType)
{
    VstHost host;
    OpenTestSynth(host);
    // A system-exclusive record whose bytes where a MIDI record keeps its data read as a
    // loud note-on.
    VstMidiSysexEvent sysex{};
    sysex.type = kVstSysExMidiType;
    sysex.byteSize = sizeof sysex;
    sysex.deltaFrames = 0;
    char dump[] = {char(0xF0), 0x7E, 0x7F, 0x09, 0x01, char(0xF7)};
    sysex.dumpBytes = sizeof dump;
    sysex.sysexDump = dump;
    sysex.resvd1 = 0x7F4090; // 0x90 0x40 0x7F in memory order
    static_assert(offsetof(VstMidiSysexEvent, resvd1) == offsetof(VstMidiEvent, midiData));

    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.deltaFrames = 3;
    note.midiData[0] = char(0xB0);
    note.midiData[1] = 1;
    note.midiData[2] = 2;

    // The header and three event pointers; a null pointer among them is skipped.
    VstIntPtr storage[2 + 3] = {};
    auto* events = reinterpret_cast<VstEvents*>(storage);
    events->numEvents = 3;
    VstEvent** list = reinterpret_cast<VstEvent**>(storage + 2);
    list[0] = reinterpret_cast<VstEvent*>(&sysex);
    list[1] = nullptr;
    list[2] = reinterpret_cast<VstEvent*>(&note);
    // Only the controller at offset 3 is expected to be counted. The sysex record and the null
    // entry are passed over.
    EXPECT_EQ(host.Dispatch(effProcessEvents, 0, 0, events), 1);

    StereoBlock block(256);
    host.ProcessBlock(nullptr, block.channels, 256);
    TestSynthProbe const p = Probe(host);
    EXPECT_EQ(p.midiEvents, 1);
    EXPECT_EQ(p.lastStatus, 0xB0);
    // A nonzero count here would mean the sysex record had been read as a MIDI record.
    EXPECT_EQ(p.noteOns, 0);
    EXPECT_EQ(block.Peak(), 0.0f);
}

TEST(VstBlocks, EverySizeInPlaceAndWithoutInputs)
{
    // 8192 is the largest piece a render is expected to take, so 8193 and 20000 must be cut into
    // two and three pieces, and 1 is the smallest block.
    for (long frames : {1L, 64L, 512L, 8192L, 8193L, 20000L})
    {
        VstHost plain;
        VstHost inPlace;
        OpenTestSynth(plain);
        OpenTestSynth(inPlace);
        Probe(plain, kProbeResetCounters);
        Probe(inPlace, kProbeResetCounters);
        NoteOn(plain, 0);
        NoteOn(inPlace, 0);
        // Three rounds per size keep the note sounding across blocks and make the counts below
        // multiples of three.
        for (int round = 0; round < 3; ++round)
        {
            StereoBlock a(frames, 5.0f);
            StereoBlock b(frames, 5.0f);
            plain.ProcessBlock(nullptr, a.channels, static_cast<int>(frames));
            // The host hands the output channels as inputs too.
            inPlace.ProcessBlock(b.channels, b.channels, static_cast<int>(frames));
            EXPECT_TRUE(a.AllFinite()) << frames;
            EXPECT_EQ(a.left, b.left) << frames;
            EXPECT_EQ(a.right, b.right) << frames;
            // A first block of one frame holds only the sine's phase-0 sample, which is silent.
            if (frames > 1 || round > 0)
            {
                EXPECT_GT(a.Peak(), 0.001f) << frames;
            }
        }
        TestSynthProbe const p = Probe(plain);
        // Pieces per block, rounded up: 8192 gives 1, 8193 gives (8193 + 8191) / 8192 = 2, and
        // 20000 gives 3.
        long const pieces = (frames + 8191) / 8192;
        EXPECT_EQ(p.renders, 3 * pieces) << frames;
        // Each piece is expected to get one next-buffer call and one post-render call alongside
        // its render.
        EXPECT_EQ(p.nextBuffers, p.renders);
        EXPECT_EQ(p.postRenders, p.renders);
        EXPECT_LE(p.largestRender, 8192);
        EXPECT_EQ(p.renderedFrames, 3 * frames);
        // Time information once a host block, with tempo, playing and changed asked for.
        EXPECT_GE(plain.GetTimeRequests(), 3);
        EXPECT_EQ(plain.GetLastTimeMask(), kVstTempoValid | kVstTransportPlaying | kVstTransportChanged);
    }
}

TEST(VstBlocks, EventsLateInALongBlockKeepTheirPlace)
{
    VstHost host;
    OpenTestSynth(host);
    StereoBlock block(20000);
    // The 20000-frame block is cut at 8192 and 16384. The note-on at 10000 lands 1808 frames into
    // the second piece, and the note-off at 15000 lands in that piece too, yet both must keep
    // their frames within the whole block.
    NoteOn(host, 10000);
    host.QueueMidi(15000, 0x80, 69, 0);
    host.ProcessBlock(nullptr, block.channels, 20000);
    EXPECT_EQ(block.FirstSound(), 10001);
    // The block is silent from the frame after the note-off, while some frame from 14000 on still
    // sounds.
    EXPECT_EQ(block.Peak(15001), 0.0f);
    EXPECT_GT(block.Peak(14000), 0.01f);
    EXPECT_EQ(Probe(host).soundingNotes, 0);
}

TEST(VstBlocks, HeldEventsAllArriveWithinTheBlock)
{
    VstHost host;
    OpenTestSynth(host);
    // Two whole pieces; an event past the block's end comes at its last frame.
    StereoBlock block(16384);
    NoteOn(host, 16000);
    host.QueueMidi(30000, 0x80, 69, 0);
    // More events for later pieces than are held: none is lost.
    for (int i = 0; i < 1100; ++i)
        host.QueueMidi(9000 + i, 0xB0, 7, i & 0x7F);
    host.ProcessBlock(nullptr, block.channels, 16384);
    TestSynthProbe const p = Probe(host);
    // That is 1100 controllers plus the note-on and the note-off.
    EXPECT_EQ(p.midiEvents, 1102);
    EXPECT_EQ(p.noteOns, 1);
    EXPECT_EQ(p.noteOffs, 1);
    EXPECT_EQ(block.FirstSound(), 16001);
    EXPECT_EQ(p.soundingNotes, 0);
    EXPECT_TRUE(block.AllFinite());
}

TEST(VstBlocks, DegenerateCalls)
{
    VstHost host;
    OpenTestSynth(host);
    AEffect* e = host.GetEffect();
    Probe(host, kProbeResetCounters);
    StereoBlock block(64, 3.0f);

    // A negative count (INT32_MIN included), a null output array and an array whose right channel
    // is null are all expected to be turned away before any render. The 3.0f fill stays as it was.
    e->processReplacing(e, nullptr, block.channels, -1);
    e->processReplacing(e, nullptr, block.channels, INT32_MIN);
    e->processReplacing(e, nullptr, nullptr, 64);
    float* halfNull[2] = {block.left.data(), nullptr};
    e->processReplacing(e, nullptr, halfNull, 64);
    EXPECT_EQ(Probe(host).renders, 0);
    EXPECT_EQ(block.left, std::vector<float>(64, 3.0f));

    // No frames: the round runs, the outputs are untouched.
    e->processReplacing(e, nullptr, block.channels, 0);
    // Zero frames still make one render round, with its next-buffer and post-render calls.
    TestSynthProbe const p = Probe(host);
    EXPECT_EQ(p.renders, 1);
    EXPECT_EQ(p.nextBuffers, 1);
    EXPECT_EQ(p.postRenders, 1);
    EXPECT_EQ(block.left, std::vector<float>(64, 3.0f));
}

TEST(VstBlocks, AFailedRenderGivesSilence)
{
    VstHost host;
    OpenTestSynth(host);
    NoteOn(host, 0);
    StereoBlock first(512);
    host.ProcessBlock(nullptr, first.channels, 512);
    ASSERT_GT(first.Peak(), 0.01f);

    // The synth's render now throws. The block is expected to come back zeroed rather than keeping
    // its 4.0f fill.
    Probe(host, kProbeThrowInRender);
    StereoBlock failed(512, 4.0f);
    host.ProcessBlock(nullptr, failed.channels, 512);
    EXPECT_EQ(failed.Peak(), 0.0f);

    // The following block sounds again, so the note outlives the failed render.
    StereoBlock after(512);
    host.ProcessBlock(nullptr, after.channels, 512);
    EXPECT_GT(after.Peak(), 0.01f);
}

// A block whose answer gives no tempo keeps the last one the host gave; 120 until it gives one.
TEST(VstTime, TheHostsLastTempoOr120)
{
    VstHost host;
    OpenTestSynth(host);
    StereoBlock block(64);
    struct Row
    {
        double hostTempo;
        bool answered;
        float expected;
    };
    // Traced: 0 with no tempo given yet reads 120. 140 is taken, and a later 0 keeps 140. 93.5 is
    // taken, while -50, 1e300 and NaN are refused and keep 93.5. While the host does not answer,
    // even 200 is not seen. Once it answers again, 200 is taken.
    Row const rows[] = {
        {0.0, true, 120.0f},   {140.0, true, 140.0f}, {0.0, true, 140.0f}, {93.5, true, 93.5f},
        {-50.0, true, 93.5f},  {1e300, true, 93.5f},  {NAN, true, 93.5f},  {93.5, false, 93.5f},
        {200.0, false, 93.5f}, {200.0, true, 200.0f},
    };
    for (Row const& row : rows)
    {
        host.SetTempo(row.hostTempo);
        host.SetTimeInfoAvailable(row.answered);
        host.ProcessBlock(nullptr, block.channels, 64);
        EXPECT_FLOAT_EQ(Probe(host).tempo, row.expected)
            << row.hostTempo << (row.answered ? "" : " unanswered");
    }
}

TEST(VstTime, TransportChangesArePushedOnce)
{
    VstHost host;
    OpenTestSynth(host);
    StereoBlock block(64);
    // A stopped transport at the first block counts as no change, so neither counter moves.
    host.ProcessBlock(nullptr, block.channels, 64);
    TestSynthProbe p = Probe(host);
    EXPECT_EQ(p.transportPlays, 0);
    EXPECT_EQ(p.transportStops, 0);

    host.SetPlaying(true);
    // Four playing blocks yield one play notice, sent only at the change.
    for (int i = 0; i < 4; ++i)
        host.ProcessBlock(nullptr, block.channels, 64);
    p = Probe(host);
    EXPECT_EQ(p.transportPlays, 1);
    EXPECT_EQ(p.transportStops, 0);

    host.SetPlaying(false);
    for (int i = 0; i < 4; ++i)
        host.ProcessBlock(nullptr, block.channels, 64);
    p = Probe(host);
    EXPECT_EQ(p.transportPlays, 1);
    EXPECT_EQ(p.transportStops, 1);

    // Without time information nothing is sent.
    host.SetTimeInfoAvailable(false);
    host.SetPlaying(true);
    host.ProcessBlock(nullptr, block.channels, 64);
    EXPECT_EQ(Probe(host).transportPlays, 1);
}

TEST(VstTime, SampleRateFromTheHost)
{
    VstHost host(48000.0);
    OpenTestSynth(host);
    EXPECT_FLOAT_EQ(Probe(host).sampleRate, 48000.0f);
    // Zero, negative, NaN and infinite rates are all expected to be ignored, which keeps 48000.
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, 0.0f);
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, -44100.0f);
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, std::nanf(""));
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, INFINITY);
    EXPECT_FLOAT_EQ(Probe(host).sampleRate, 48000.0f);
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_FLOAT_EQ(Probe(host).sampleRate, 96000.0f);
}
