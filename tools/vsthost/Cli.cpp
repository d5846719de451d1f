// The command-line host's program: options, plug-in, MIDI or demo phrase in, WAV file out, on
// the command-line core both headless hosts share (hostcli/HostCli.h). Every bad input ends with a
// message on the error stream and a non-zero exit code; nothing aborts.

#include "vsthost/Cli.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hostcli/HostCli.h"
#include "vsthost/EditorMode.h"
#include "vsthost/VstHost.h"

namespace
{

// Prints the plug-in's identity, its sizes and flags, and each parameter's name and value, one
// item per line.
void PrintInfo(VstHost& host, std::FILE* out)
{
    AEffect const* e = host.GetEffect();
    std::fprintf(out, "name: %s\nvendor: %s\nproduct: %s\n", host.GetEffectName().c_str(),
                 host.GetVendorString().c_str(), host.GetProductString().c_str());
    // The four bytes of uniqueID, most significant first, printed as characters and ended by the
    // '\0'.
    char const id[5] = {
        static_cast<char>((e->uniqueID >> 24) & 0xFF), static_cast<char>((e->uniqueID >> 16) & 0xFF),
        static_cast<char>((e->uniqueID >> 8) & 0xFF), static_cast<char>(e->uniqueID & 0xFF), '\0'};
    std::fprintf(out, "unique id: %s\nversion: %d\nVST version: %ld\ncategory: %ld\n", id, e->version,
                 static_cast<long>(host.Dispatch(effGetVstVersion)),
                 static_cast<long>(host.Dispatch(effGetPlugCategory)));
    std::fprintf(out, "inputs: %d\noutputs: %d\nprograms: %d\nflags: %d\n", e->numInputs, e->numOutputs,
                 e->numPrograms, e->flags);
    std::fprintf(out, "receiveVstMidiEvent: %ld\n", static_cast<long>(host.CanDo("receiveVstMidiEvent")));
    std::fprintf(out, "parameters: %d\n", e->numParams);
    for (int i = 0; i < e->numParams; ++i)
        std::fprintf(out, "  %2d %-32s %.4f\n", i, host.GetParameterName(i).c_str(), host.GetParameter(i));
}

// Connects VstHost to the shared command-line core, which calls these hooks. host exists only
// after Open, so every hook that dereferences it needs Open to have run; Close alone checks for
// null.
class VstProgram : public HostProgram
{
public:
    char const* Name() const override { return "vsthost"; }
    char const* UsageSubject() const override { return "PLUGIN.so"; }
    char const* UsageDescription() const override
    {
        return "Plays the built-in demo phrase (or a MIDI file) through a VST 2.4 instrument and\n"
               "writes a stereo WAV file.\n";
    }
    char const* UsageOwnOptions() const override
    {
        return "  -e, --editor            open the plug-in's editor in a window on DISPLAY while an\n"
               "                          audio thread renders, instead of writing a WAV file:\n"
               "      --run SECONDS       how long the editor stays open (default 2)\n"
               "      --click X,Y@T       a left click at editor point X,Y, T seconds after the\n"
               "                          editor's first frame is shown (XTest); repeatable\n"
               "      --double-click X,Y@T  the same, two clicks\n"
               "      --drag X,Y:X2,Y2@T  a left-button drag from X,Y to X2,Y2\n"
               "      --screenshot FILE   a PNG of the window before the editor closes\n"
               "      --print-automation  print the automation reports the host received\n"
               "      --print-parameters  print every parameter's final value\n"
               "      --editor-thread     open, idle and close the editor on a thread that is not\n"
               "                          the main one\n"
               "      --reopen            open, close and open the editor again before the run\n";
    }
    int ParseOwnOption(std::vector<std::string> const& args, std::size_t& i, std::FILE* err) override
    {
        // -e consumes only its own argument. Any other option goes to ParseEditorOption, which
        // returns 1 when it used the option, 0 when the option is not its own, and -1 after
        // printing an error.
        if (args[i] == "-e" || args[i] == "--editor")
        {
            editor = true;
            return 1;
        }
        return ParseEditorOption(args, i, editorOptions, err);
    }

    bool Open(RenderOptions const& options, std::string& error) override
    {
        // The core's block size is narrowed to the int VstHost takes.
        host = std::make_unique<VstHost>(options.rate, static_cast<int>(options.block));
        host->SetTempo(options.tempo);
        if (host->Open(options.plugin)) return true;
        error = host->GetError();
        return false;
    }
    int ParameterCount() override { return host->GetEffect()->numParams; }
    void SetParameter(int index, float value) override { host->SetParameter(index, value); }
    // A non-zero answer from SetChunk counts as the plug-in accepting the state.
    bool LoadState(std::vector<std::uint8_t> const& bytes) override { return host->SetChunk(bytes) != 0; }
    std::vector<std::uint8_t> SaveState() override { return host->GetChunk(); }
    // Only a plug-in that keeps its state in a chunk gives one.
    bool KeepsState() override { return (host->GetEffect()->flags & effFlagsProgramChunks) != 0; }
    void PrintInfo(std::FILE* out) override { ::PrintInfo(*host, out); }
    bool WantsOwnMode() const override { return editor; }
    std::vector<OwnOutput> OwnOutputs() override
    {
        // Without --screenshot there is nothing more to prepare. Otherwise editorOptions is
        // pointed at the same screenshotFile the core is given, and WritePng commits it in editor
        // mode.
        if (editorOptions.screenshot.empty()) return {};
        editorOptions.screenshotFile = &screenshotFile;
        return {{"screenshot", editorOptions.screenshot, &screenshotFile}};
    }
    int RunOwnMode(std::FILE* out, std::FILE* err) override
    {
        return RunEditorMode(*host, editorOptions, out, err);
    }
    bool Render(std::vector<TimedMidi> const& events, long totalFrames, BlockSink const& sink,
                std::string&) override
    {
        // processReplacing has no status: only the file can fail, and the core reports that.
        host->Render(events, totalFrames, sink);
        // Always true, because an error can only come from writing the file.
        return true;
    }
    void SetPlaying(bool playing) override { host->SetPlaying(playing); }
    void Close() override
    {
        // host is null when Open never ran, so Close may be called either way.
        if (host) host->Close();
    }

private:
    std::unique_ptr<VstHost> host;
    bool editor = false;
    EditorOptions editorOptions;
    // A member, so the prepared screenshot file lives until the program ends, past RunOwnMode.
    OutputFile screenshotFile;
};

} // namespace

// Returns the core's exit code, which is 0 on success.
int RunVstHost(std::vector<std::string> const& args, std::FILE* out, std::FILE* err)
{
    VstProgram program;
    return RunHostProgram(program, args, out, err);
}
