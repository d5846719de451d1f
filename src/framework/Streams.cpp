/*
 * Implements the framework's byte streams. Writer and Reader put every number in 4 little-endian
 * bytes and a memory-form text as a length, its characters and a zero, on top of each subclass's
 * WriteBytes and ReadBytes. FileWriter buffers bytes in front of a descriptor and keeps the first
 * error. ReplacingFileWriter routes a save through a filekeeping::SaveTarget, either writing a
 * temporary replacement through that buffer or holding everything in memory until Close commits
 * it. FileReader reads only regular files through a stdio stream and reads text as lines ended by
 * '\r', the form FileWriter::WriteString produces; StringWriter and StringReader work over memory.
 */
#include "framework/Streams.h"

#include "framework/FileKeeping.h"
#include "framework/String.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Little-endian whatever the host: 0x01020304 is stored as 04 03 02 01, and Decode reverses it.
void Encode(std::uint32_t v, unsigned char* bytes)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t Decode(unsigned char const* bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return v;
}

char const* OrEmpty(char const* s)
{
    return s ? s : "";
}

using filekeeping::Retried;
} // namespace

// ---------------------------------------------------------------------------------------------------
// Opening files

int OpenRegularFile(char const* path, bool forWriting)
{
    // A null or empty path fails as a missing file would, with ENOENT.
    if (!path || !*path)
    {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps open from waiting on a FIFO that has no other end; there is no O_TRUNC, so
    // nothing is emptied before it is known to be a regular file.
    int const flags = (forWriting ? O_WRONLY | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int const fd = Retried([&] { return ::open(path, flags, 0666); });
    if (fd < 0) return -1;
    struct stat info
    {
    };
    // info starts zeroed, so when fstat fails the test below finds no folder and reports EINVAL; a
    // folder, which opens for reading, gives EISDIR.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        int const why = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = why;
        return -1;
    }
    int const status = fcntl(fd, F_GETFL);
    // Non-blocking mode is cleared so later reads and writes wait as usual, and only now is a file
    // opened for writing truncated.
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 || (forWriting && ftruncate(fd, 0) != 0))
    {
        int const why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularStream(char const* path, bool forWriting)
{
    int const fd = OpenRegularFile(path, forWriting);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor; on failure it is closed here, keeping fdopen's
    // errno.
    std::FILE* stream = fdopen(fd, forWriting ? "wb" : "rb");
    if (!stream)
    {
        int const why = errno;
        ::close(fd);
        errno = why;
    }
    return stream;
}

namespace
{
std::atomic<TemporaryNameSource> temporaryNameSource{nullptr};

std::string RandomTemporaryName()
{
    static char const kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator for the process (a thread-local one would swell the library's static
    // thread-local block).
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    // sizeof counts the terminating zero, so the indexes run 0 to 61 over the 62 characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kCharacters - 2);
    std::string name(6, 'A');
    std::lock_guard<std::mutex> hold(mutex);
    for (char& c : name)
        c = kCharacters[pick(generator)];
    return name;
}

// How many taken names a writer passes over before it gives up.
constexpr int kTemporaryNameTries = 100;
} // namespace

void SetTemporaryNameSource(TemporaryNameSource source)
{
    temporaryNameSource.store(source);
}

namespace
{
std::string NextTemporaryName()
{
    TemporaryNameSource const source = temporaryNameSource.load();
    // Every temporary name starts with kTemporaryNamePrefix, followed by the source's text or, by
    // default, six random characters.
    return std::string(kTemporaryNamePrefix) + (source != nullptr ? source() : RandomTemporaryName());
}
} // namespace

int CreateTemporaryFile(int folder, std::string& name, unsigned mode)
{
    return filekeeping::CreateNamed(folder, NextTemporaryName, static_cast<mode_t>(mode), O_WRONLY, name,
                                    kTemporaryNameTries);
}

std::string WithReason(char const* text, SaveOutcome const& outcome)
{
    // A reason text carried by the outcome wins over the errno text; only without one does the
    // error number decide.
    if (outcome.reason.empty()) return WithReason(text, outcome.error);
    return OrEmpty(text) + std::string(": ") + outcome.reason;
}

std::string WithReason(char const* text, int error)
{
    std::string result = OrEmpty(text);
    if (error != 0)
    {
        result += ": ";
        result += std::strerror(error);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Writer

void Writer::Write(int v)
{
    // The bit pattern is kept: -1 is written as FF FF FF FF and read back as -1.
    Write(static_cast<unsigned int>(v));
}

void Writer::Write(float v)
{
    // The float's bits are stored exactly, so it reads back identical, signs and NaNs included.
    Write(static_cast<unsigned int>(std::bit_cast<std::uint32_t>(v)));
}

void Writer::Write(unsigned int v)
{
    unsigned char bytes[4];
    Encode(v, bytes);
    WriteBytes(bytes, 4);
}

// Values outside the 32-bit range keep only their low 32 bits; Read(long) sign-extends, so -2
// round-trips while 2^32 reads back as 0.
void Writer::Write(long v)
{
    // Stored as 32 bits on every platform.
    Write(static_cast<unsigned int>(static_cast<std::uint32_t>(v)));
}

void Writer::Write(bool b)
{
    // Written as 1 or 0; Read(bool) takes only 1 as true.
    unsigned char byte = b ? 1 : 0;
    WriteBytes(&byte, 1);
}

void Writer::Write(char const* s)
{
    WriteString(OrEmpty(s));
}

void Writer::WriteString(char const* s)
{
    s = OrEmpty(s);
    // The length counts the zero: "ab" is 03 00 00 00 'a' 'b' 00, and a null text is written as
    // the empty text, length 1.
    std::size_t n = std::strlen(s) + 1;
    Write(static_cast<unsigned int>(n));
    WriteBytes(s, n);
}

// ---------------------------------------------------------------------------------------------------
// Reader

bool Reader::Read(int* v)
{
    unsigned int u;
    if (!Read(&u)) return false;
    *v = static_cast<int>(u);
    return true;
}

bool Reader::Read(float* v)
{
    unsigned int u;
    if (!Read(&u)) return false;
    *v = std::bit_cast<float>(static_cast<std::uint32_t>(u));
    return true;
}

bool Reader::Read(unsigned int* v)
{
    unsigned char bytes[4];
    if (!ReadBytes(bytes, 4)) return false;
    *v = Decode(bytes);
    return true;
}

bool Reader::Read(long* v)
{
    unsigned int u;
    if (!Read(&u)) return false;
    *v = static_cast<std::int32_t>(u);
    return true;
}

bool Reader::Read(bool* b)
{
    unsigned char byte;
    if (!ReadBytes(&byte, 1)) return false;
    *b = byte == 1;
    return true;
}

bool Reader::Read(char* buffer, std::size_t capacity)
{
    return ReadString(buffer, capacity);
}

namespace
{
// Reads a memory-form text field whole (length, characters, zero) into field; false when the field is
// malformed or runs past the data.
bool ReadTextField(Reader& r, std::unique_ptr<char[]>& field, std::size_t& n)
{
    unsigned int stored;
    if (!r.Read(&stored)) return false;
    // Every field holds at least its zero, so 0 is malformed; a length beyond the remaining data
    // is refused before anything is allocated.
    if (stored == 0 || stored > r.Remaining()) return false;
    n = stored;
    field.reset(new char[n]);
    if (!r.ReadBytes(field.get(), n)) return false;
    return field[n - 1] == 0;
}
} // namespace

bool Reader::Read(String* s)
{
    if (Failed()) return false;
    std::unique_ptr<char[]> field;
    std::size_t n = 0;
    // On any failure *s is left as it was; the text is swapped in only when the field is whole.
    if (!s || !ReadTextField(*this, field, n))
    {
        SetFailed();
        return false;
    }
    // A String of exactly n bytes whose length counts the stored zero.
    String text;
    text.Resize(static_cast<long>(n), false);
    text.Append(field.get(), static_cast<long>(n - 1));
    s->Swap(text);
    return true;
}

bool Reader::ReadString(char* buffer, std::size_t capacity)
{
    if (Failed()) return false;
    std::unique_ptr<char[]> field;
    std::size_t n = 0;
    if (!buffer || capacity == 0 || !ReadTextField(*this, field, n))
    {
        SetFailed();
        return false;
    }
    // Longer texts are cut: stored "hello" (n = 6) with capacity 4 gives "hel"; the whole field
    // was read, so the next field stays aligned.
    std::size_t k = std::min(n - 1, capacity - 1);
    std::memcpy(buffer, field.get(), k);
    buffer[k] = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// FileWriter

FileWriter::~FileWriter()
{
    Close();
}

void FileWriter::Restart()
{
    ClearFailed();
    error = 0;
}

void FileWriter::Fail(int number)
{
    // Only the first error is kept; later failures leave it.
    if (!Failed()) error = number;
    SetFailed();
}

bool FileWriter::Create(char const* path)
{
    Close();
    Restart();
    int const opened = OpenRegularFile(path, true);
    if (opened < 0)
    {
        Fail(errno);
        return false;
    }
    return Adopt(opened);
}

bool FileWriter::Adopt(int descriptor)
{
    // Any earlier descriptor is closed first; the writer then owns this one and closes it in Drop
    // or Close, and a negative one fails with EBADF.
    Drop();
    Restart();
    if (descriptor < 0)
    {
        Fail(EBADF);
        return false;
    }
    fd = descriptor;
    buffer.clear();
    return true;
}

void FileWriter::WriteBytes(void const* data, std::size_t n)
{
    // Checked before n == 0, so writing nothing to a writer without a file still fails it.
    if (fd < 0)
    {
        Fail(EBADF);
        return;
    }
    if (Failed() || n == 0) return;
    // Flushes first when the bytes would overflow the buffer; a block larger than kBufferSize is
    // then held whole and written at once by the flush below.
    if (buffer.size() + n > kBufferSize && !Flush()) return;
    buffer.append(static_cast<char const*>(data), n);
    if (buffer.size() >= kBufferSize) Flush();
}

void FileWriter::WriteString(char const* s)
{
    s = OrEmpty(s);
    WriteBytes(s, std::strlen(s));
    char const cr = '\r';
    WriteBytes(&cr, 1);
}

bool FileWriter::Flush()
{
    if (fd < 0)
    {
        Fail(EBADF);
        return false;
    }
    std::size_t done = 0;
    while (!Failed() && done < buffer.size())
    {
        // Partial writes loop until everything is written; EINTR retries, and a write of 0 bytes
        // fails with EIO instead of looping forever.
        ssize_t const n = ::write(fd, buffer.data() + done, buffer.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            Fail(errno);
        else if (n == 0)
            Fail(EIO);
    }
    // Cleared even after a failure: the writer has failed and keeps no data to retry.
    buffer.clear();
    return !Failed();
}

void FileWriter::Release()
{
    fd = -1;
    buffer.clear();
    buffer.shrink_to_fit();
}

void FileWriter::Drop()
{
    if (fd >= 0) ::close(fd);
    fd = -1;
    buffer.clear();
    buffer.shrink_to_fit();
}

bool FileWriter::Close()
{
    if (fd >= 0)
    {
        // Buffered data reach the file here: a full disk shows up as a failed close.
        if (!Failed()) Flush();
        // The descriptor is forgotten whatever close returns, so it is never closed twice; EINTR
        // is not counted as a failure.
        if (::close(fd) != 0 && errno != EINTR) Fail(errno);
        fd = -1;
        Drop();
    }
    return !Failed();
}

// ---------------------------------------------------------------------------------------------------
// ReplacingFileWriter

ReplacingFileWriter::ReplacingFileWriter() = default;

ReplacingFileWriter::~ReplacingFileWriter()
{
    Discard();
}

void ReplacingFileWriter::Begin()
{
    // Drops any earlier save and held data and resets the result Outcome reports.
    Discard();
    Restart();
    saved = false;
    folderNotSynced = 0;
    reason.clear();
}

void ReplacingFileWriter::Refuse(int number)
{
    Begin();
    Fail(number);
}

void ReplacingFileWriter::Record(filekeeping::Failure const& failure)
{
    Fail(failure.error);
    reason = filekeeping::FailureText(failure, name);
}

bool ReplacingFileWriter::Open(char const* path)
{
    Begin();
    if (!path || !*path)
    {
        Fail(ENOENT);
        return false;
    }
    std::string const whole(path);
    std::size_t const slash = whole.rfind('/');
    // Split at the last '/': "/p/Pads/a.fxp" gives folder "/p/Pads" and name "a.fxp", "/a.fxp"
    // gives "/", and "a.fxp" gives ".".
    name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    std::string const where = slash == std::string::npos ? std::string(".")
                              : slash == 0               ? std::string("/")
                                                         : whole.substr(0, slash);
    // A path ending in '/' leaves an empty name and fails with EISDIR.
    if (name.empty() || name == "." || name == "..")
    {
        Fail(EISDIR);
        return false;
    }
    save = std::make_unique<filekeeping::SaveTarget>(
        filekeeping::Naming{NextTemporaryName, {}, {}, kTemporaryNameTries});
    // On failure the target's reason is recorded and the target dropped, so Outcome reports that
    // reason.
    if (!save->Open(where, name, false))
    {
        Record(save->Failed());
        save.reset();
        return false;
    }
    // A replacement is written into the new file as it comes; a save in place is kept until Close.
    if (save->Chosen() == filekeeping::SaveTarget::Way::Replace) Adopt(save->Descriptor());
    return true;
}

void ReplacingFileWriter::WriteBytes(void const* data, std::size_t n)
{
    // Without a save target (a file made by Create) or with a replacement, bytes go through the
    // FileWriter buffer; a save in place collects them in held.
    if (!save || save->Chosen() != filekeeping::SaveTarget::Way::InPlace)
    {
        FileWriter::WriteBytes(data, n);
        return;
    }
    if (Failed() || n == 0) return;
    held.append(static_cast<char const*>(data), n);
}

bool ReplacingFileWriter::Close()
{
    // A file made by Create is closed as any other.
    if (!save)
    {
        // The result needs both a file that was open before closing and no failure.
        bool const wasOpen = IsOpen();
        return FileWriter::Close() && wasOpen;
    }
    // The old file is written over or replaced only once everything is known.
    if (save->Chosen() == filekeeping::SaveTarget::Way::Replace && !Failed()) Flush();
    Release();
    // A failed write discards the target; otherwise Commit receives the held bytes, which stay
    // empty for a replacement written through the buffer.
    if (Failed())
        save->Discard();
    else if (save->Commit(filekeeping::Contents{held.data(), -1, held.size()}))
    {
        saved = true;
        folderNotSynced = save->FolderNotSynced();
    }
    else
        Record(save->Failed());
    Discard();
    return saved;
}

void ReplacingFileWriter::Discard()
{
    // The save target closes its own files; a file made by Create is closed here.
    if (save)
        Release();
    else
        Drop();
    save.reset();
    held.clear();
    held.shrink_to_fit();
}

SaveOutcome ReplacingFileWriter::Outcome() const
{
    // A saved file reports no error and no reason, only a folder that could not be synced.
    return SaveOutcome{saved, saved ? 0 : Error(), folderNotSynced, saved ? std::string() : reason};
}

// ---------------------------------------------------------------------------------------------------
// FileReader

FileReader::~FileReader()
{
    Close();
}

bool FileReader::Open(char const* path)
{
    Close();
    ClearFailed();
    // Only a regular file is a stream of bytes; anything else is refused without waiting on it.
    stream = OpenRegularStream(path, false);
    if (stream)
    {
        struct stat info
        {
        };
        // The size is taken once here; ReadBytes never reads past it, even when the file grows
        // later.
        if (fstat(fileno(stream), &info) == 0)
            size = static_cast<std::size_t>(info.st_size);
        else
            Close();
    }
    if (!stream) SetFailed();
    return stream != nullptr;
}

void FileReader::Close()
{
    if (stream) std::fclose(stream);
    stream = nullptr;
    size = 0;
    position = 0;
}

std::size_t FileReader::Remaining() const
{
    return position < size ? size - position : 0;
}

bool FileReader::ReadBytes(void* buffer, std::size_t n)
{
    if (Failed()) return false;
    if (n == 0) return true;
    // A request beyond the remaining size fails before anything is read.
    if (!stream || !buffer || n > Remaining())
    {
        SetFailed();
        return false;
    }
    // Read aside first, so that an error half way leaves the destination as it was.
    unsigned char small[256];
    std::unique_ptr<unsigned char[]> large;
    unsigned char* into = small;
    if (n > sizeof small)
    {
        large.reset(new unsigned char[n]);
        into = large.get();
    }
    std::size_t got = std::fread(into, 1, n, stream);
    position += got;
    if (got != n)
    {
        SetFailed();
        return false;
    }
    std::memcpy(buffer, into, n);
    return true;
}

bool FileReader::ReadString(char* buffer, std::size_t capacity)
{
    if (Failed()) return false;
    if (!stream || !buffer || capacity == 0)
    {
        SetFailed();
        return false;
    }
    std::string text;
    bool consumed = false;
    bool leading = true;
    for (;;)
    {
        // A line ends at '\r' or the end of the file; '\n' is an ordinary character and leading
        // spaces are dropped: " ab\r" with capacity 2 gives "a" and consumes 4 bytes.
        int c = std::fgetc(stream);
        if (c == EOF) break;
        ++position;
        consumed = true;
        if (c == '\r') break;
        if (leading && c == ' ') continue;
        leading = false;
        // Characters beyond the buffer are skipped up to the end of the line.
        if (text.size() < capacity - 1) text.push_back(static_cast<char>(c));
    }
    // A line cut short by the end of the file holds what was there; nothing left at all is a failure.
    if (std::ferror(stream) || !consumed)
    {
        SetFailed();
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// StringWriter

void StringWriter::Open(String* t)
{
    target = t;
    ClearFailed();
}

void StringWriter::Close()
{
    target = nullptr;
}

void StringWriter::WriteBytes(void const* bytes, std::size_t n)
{
    if (!target)
    {
        SetFailed();
        return;
    }
    target->Append(bytes, static_cast<long>(n));
}

// ---------------------------------------------------------------------------------------------------
// StringReader

void StringReader::Open(char const* d, std::size_t n)
{
    data = d;
    size = d ? n : 0;
    position = 0;
    ClearFailed();
}

void StringReader::Close()
{
    data = nullptr;
    size = 0;
    position = 0;
}

std::size_t StringReader::Remaining() const
{
    return size - position;
}

bool StringReader::Skip(std::size_t n)
{
    if (Failed()) return false;
    if (n > Remaining())
    {
        SetFailed();
        return false;
    }
    position += n;
    return true;
}

bool StringReader::ReadBytes(void* buffer, std::size_t n)
{
    if (Failed()) return false;
    if (n == 0) return true;
    if (!data || !buffer || n > Remaining())
    {
        SetFailed();
        return false;
    }
    std::memcpy(buffer, data + position, n);
    position += n;
    return true;
}
