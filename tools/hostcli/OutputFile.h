#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace filekeeping
{
class SaveTarget;
}

// A file a command-line host writes (the WAV file, the saved state, a screenshot). Prepared before
// the plug-in is loaded, so a folder that is missing or can't be written to is found at once:
//  - a descriptor the program was started with, named /dev/stdout, /dev/stderr, /dev/fd/N or
//    /proc/self/fd/N (or the process's own number), is written through that descriptor as it
//    is: from its offset, appended to where it was opened to append, nothing before the offset
//    cut. A descriptor not open, open only for reading or on a folder is refused. Another
//    process's descriptor path (/proc/PID/fd/N) is opened in place. None is ever resolved and
//    renamed over;
//  - a symbolic link is followed to the file it leads to, which is saved and the link left;
//  - a missing or regular file is saved by the rules at the head of framework/FileKeeping.h, as
//    the plug-in saves its files: replaced by a new file (named ".vsthost-" and six random
//    characters once complete) or, where a new file can't keep what the old one has, written in
//    place at Commit from a complete save; until then the contents go to a private temporary file
//    (Reserve makes room in it for all of them first, so a run that can't keep them is refused
//    before it starts). A run that fails or is cut short leaves the old file whole and no
//    temporary file; one ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE removes a named temporary
//    file first (RemoveTemporariesOnSignals). A file written in place is told (Note): a power cut
//    or a failure while it is written over may leave it damaged;
//  - an existing file that is not regular (/dev/null, a FIFO) is written in place as the run
//    goes; a FIFO is opened without waiting and refused when nothing reads it;
//  - a folder is refused.
// A prepared file that is never committed is dropped when the object goes.
class OutputFile
{
public:
    // What a path names as an output, to tell two outputs, or an output and an input, of one
    // file apart: the file (device and inode) where it exists, else its folder and name.
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        std::string name; // empty when the file exists
        bool characterDevice = false;
        bool operator==(Identity const& other) const
        {
            return device == other.device && inode == other.inode && name == other.name;
        }
    };
    // False when the path can't be looked at (its reason then comes from Prepare).
    static bool Identify(std::string const& path, Identity& identity);
    // What an open descriptor writes to.
    static bool IdentifyDescriptor(int fd, Identity& identity);
    // Notes the descriptors open now, at the program's start: only those may be named as outputs.
    static void NoteStartingDescriptors();
    // Has SIGINT, SIGTERM, SIGHUP and SIGPIPE remove every named temporary file, then end the program by
    // the signal (on; one ignored from the start stays ignored), or puts back the actions there
    // were (off).
    static void RemoveTemporariesOnSignals(bool on);

    OutputFile();
    OutputFile(OutputFile const&) = delete;
    OutputFile& operator=(OutputFile const&) = delete;
    ~OutputFile();

    // False with the reason in `error` ("cannot write the <what> <path>: ...").
    bool Prepare(std::string const& path, char const* what, std::string& error);
    bool IsPrepared() const { return stream != nullptr; }
    std::string const& Path() const { return path; }
    // True when the output goes to this process's standard output.
    bool IsStandardOutput() const { return way == Way::Descriptor && own == 1; }
    // Where the contents go until Commit; null before Prepare.
    std::FILE* Stream() const { return stream; }
    // Makes room for `size` bytes before the run: in the private file of a save in place, or in a
    // file that is not saved but written in place as the run goes, so that a full disk refuses
    // before its first byte. False with the reason in `error` (the file then discarded, as it
    // was). What was reserved in a file written as the run goes is given back when it fails or
    // is discarded before Commit gives it its new length.
    bool Reserve(unsigned long long size, std::string& error);
    // Appends bytes; false once any write failed.
    bool Write(void const* data, std::size_t size);
    // Marks the contents as incomplete: Commit then fails.
    void Fail() { failed = true; }
    // Flushes the contents and puts them in place; false with the reason in `error` when any
    // write or the commit failed (the old file is then left as it was, unless the reason says
    // it may now hold part of the new save). A folder that could not be synced after the rename
    // leaves the file saved and a Note.
    bool Commit(std::string& error);
    // Drops what was written (a temporary file is removed).
    void Discard();
    // What the user should know of the way the file is written (in place) or was saved (the
    // folder not synced), once; empty when nothing.
    std::string TakeNote();

private:
    enum class Way
    {
        Save,      // saved through a save target: replaced, or written in place at Commit
        Stream,    // written in place as the run goes (a device, a FIFO, another process's descriptor)
        Descriptor // our own standard output or error
    };
    static ssize_t WriteOut(void* cookie, char const* data, std::size_t size);
    bool OpenStream(int fd, std::string& error);
    // The reason the save target gives, as this tool words it.
    std::string Reason() const;

    std::string path;
    std::string what;
    Way way = Way::Save;
    int descriptor = -1; // where the bytes go (the save target's, or a copy of 1 or 2 for our own output)
    int own = -1;        // 1 or 2 when written through our own output
    bool regular = false;
    bool reserved = false;                         // room was reserved in a file written as the run goes
    std::unique_ptr<filekeeping::SaveTarget> save; // the save of Way::Save
    int registered = -1; // its named temporary file's slot among those a signal removes
    std::FILE* stream = nullptr;
    bool failed = false;
    int writeError = 0;
    unsigned long long written = 0;
    std::string note;
};
