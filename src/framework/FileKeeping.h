#pragma once

// How the plug-in and the host tools save a file, header only so that the host tools, which link
// none of the plug-in's code, save by the same rules (SaveTarget):
//  - The target may be missing, a regular file the user may write (root may write any) or a link,
//    which is replaced itself: what a link leads to is never written. A read-only file ("FILE is
//    read-only"), an immutable or append-only file, any file of an append-only folder (which would
//    keep every temporary file), a file whose ACL can't be read (it is read whole whatever its size,
//    without /proc; one taken as none would give the group the mask's rights), a folder, FIFO,
//    socket or device are refused before anything is made.
//  - A save replaces the file: a new file is made in its folder, unnamed (O_TMPFILE) where the file
//    system allows, else under a temporary name of its own made exclusively. It takes the old
//    file's owner and group, then its mode and its ACL exactly (none where it had none, not the
//    folder's default), before any data (TakeOver); a new file gets 0666 less the umask and the
//    folder's default ACL. At commit it is synced, given its temporary name and synced again (the
//    disk counts the link before any rename names it: a file system without a journal would
//    otherwise keep a name of an inode it counts as free), closed, renamed over the target, and the
//    folder is synced (a folder that can't be synced leaves the file saved, and says so). A failure
//    leaves the old file and no temporary file. Replacing breaks the old file's other hard links and
//    drops its extended attributes other than the ACL.
//  - A save is written in place instead where a new file would take the file from its owner or
//    widen or drop what it gives (the owner or group can't be given: another user's file, the
//    owner's own in a group the owner is not in that may do more or less than everyone else; the
//    ACL can't be set), or where the folder takes no new file and the file is there (whoever owns it): that
//    keeps its owner, group, mode, ACL and other hard links. Nothing of the old file is touched
//    until commit: the contents are kept whole meanwhile (in memory, or in a private temporary file
//    in the target's folder or the temporary folder). At commit the file the name holds then is
//    opened (never through a link) and locked whole for its open file description (F_OFD_SETLK,
//    tried for about two seconds, then refused: "FILE is being saved by another program"; a file
//    system that takes no locks is written without); with the lock taken the name must still lead
//    to that file; room for the whole contents is reserved (on a copy-on-write file system the free
//    space must hold them all, with a margin), they are written over the old ones, the file is cut
//    to them and synced, and the name must lead to that file still. Where it does not (a save
//    replaced it meanwhile) the save is made again on what the name holds now, a new file where
//    none is left, at most three times ("FILE kept changing while it was saved"): the last save to
//    finish wins, as with replacements. A failure before the first byte leaves the old file whole;
//    one after it says "..., and the file may now hold part of the new save", as a power cut may
//    leave it; one before the file has its new length gives back what the reserve took (GiveBack).
//  - A process that dies while saving leaves the old file and nothing else, except a named
//    temporary file where the file system keeps no unnamed ones, and one that dies in the moment
//    between the complete file's naming and its rename leaves that file under its temporary name.

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace filekeeping
{

inline constexpr char kAclName[] = "system.posix_acl_access";

// Retries a call that a signal interrupted.
template <typename Call> auto Retried(Call call)
{
    for (;;)
    {
        auto const result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// An unnamed regular file in the folder open at `folder`, opened with `access` (O_WRONLY, or
// O_RDWR for one read back), with `mode` less the umask (and the folder's default ACL). -1 with
// errno set on failure (EOPNOTSUPP where /proc, through which it is named, is missing).
inline int OpenUnnamed(int folder, mode_t mode, int access = O_WRONLY)
{
    // An unnamed file is named through /proc: without it, the file is made named at once.
    if (::access("/proc/self/fd", X_OK) != 0)
    {
        errno = EOPNOTSUPP;
        return -1;
    }
    for (;;)
    {
        int const fd = ::openat(folder, ".", O_TMPFILE | access | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// Whether an unnamed open failed because the file system keeps no unnamed files (NFS, CIFS,
// FUSE, older kernels): a named temporary file is made instead.
inline bool KeepsNoUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// A new file in the folder open at `folder`, created exclusively (never through a link, nor over
// a file, folder or FIFO already there) with `access` and `mode` less the umask, under the first
// free name `nextName` gives in `tries`. The descriptor (close-on-exec) with the name in `name`,
// else -1 with errno set.
template <typename Names>
int CreateNamed(int folder, Names nextName, mode_t mode, int access, std::string& name, int tries = 100)
{
    for (int attempt = 0; attempt < tries; ++attempt)
    {
        std::string const candidate = nextName();
        int const fd = Retried(
            [&]
            {
                return ::openat(folder, candidate.c_str(),
                                access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
            });
        if (fd >= 0)
        {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file open at `fd` a name in the folder open at `folder`, trying the names
// `nextName` gives until one is free, then syncs the file again: the link changed its inode (its
// link count), and the name must never reach the disk before the count does. `named` is told the
// name as soon as it exists (to be removed if the process is ended while the file is synced). 0
// with the name in `name`, else the errno value (a file whose sync failed is unnamed again).
template <typename Names, typename Named>
int Name(int fd, int folder, Names nextName, std::string& name, Named named, int tries = 100)
{
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < tries; ++attempt)
    {
        std::string const candidate = nextName();
        if (::linkat(AT_FDCWD, self, folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
        {
            named(candidate);
            int synced = ::fsync(fd);
            while (synced != 0 && errno == EINTR)
                synced = ::fsync(fd);
            if (synced != 0)
            {
                int const why = errno;
                ::unlinkat(folder, candidate.c_str(), 0);
                return why;
            }
            name = candidate;
            return 0;
        }
        if (errno != EEXIST && errno != EINTR) return errno;
    }
    return EEXIST;
}

// A file's access ACL as it is stored: empty when it has none.
struct Acl
{
    std::string value;
    bool Present() const { return !value.empty(); }
};

// An extended attribute read whole through `get` (a getxattr of a buffer and its size), asking
// its size first and again when it grew in between. 0 with the value in `value` (empty where
// there is none or the file system keeps none), else the errno value.
template <typename Get> int ReadWhole(Get get, std::string& value)
{
    value.clear();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        ssize_t const size = get(nullptr, 0);
        if (size <= 0) return size == 0 || errno == ENODATA || errno == ENOTSUP ? 0 : errno;
        value.resize(static_cast<std::size_t>(size));
        ssize_t const n = get(value.data(), value.size());
        if (n >= 0)
        {
            value.resize(static_cast<std::size_t>(n));
            return 0;
        }
        value.clear();
        if (errno != ERANGE && errno != EINTR) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
    }
    return ERANGE;
}

// The ACL of `name` in the folder open at `folder`, whose path is `folderPath`, the name itself
// never followed: by the path, which needs no /proc; where the path is too long for the system,
// through the folder's descriptor in /proc. 0, else the errno value of an ACL that can't be read.
inline int ReadAcl(int folder, std::string const& folderPath, std::string const& name, Acl& acl)
{
    std::string path = folderPath + "/" + name;
    auto const byPath = [&path](void* buffer, std::size_t size)
    { return ::lgetxattr(path.c_str(), kAclName, buffer, size); };
    int const why = ReadWhole(byPath, acl.value);
    if (why != ENAMETOOLONG) return why;
    path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    return ReadWhole(byPath, acl.value);
}

// Why the file `name` in the folder open at `folder` may not be replaced there, by flags no
// permission shows: an append-only folder (a file named there could never be renamed or
// removed), an immutable or append-only file. None where the file system tells no such flags;
// `name` may be missing.
enum class Refusal
{
    None,
    AppendOnlyFolder,
    ImmutableFile,
    AppendOnlyFile,
};
inline Refusal ReplaceRefusal(int folder, std::string const& name)
{
    auto const flags = [](int at, char const* path, int how) -> std::uint64_t
    {
        struct statx facts
        {
        };
        if (::statx(at, path, how | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &facts) != 0) return 0;
        return facts.stx_attributes & facts.stx_attributes_mask;
    };
    if (flags(folder, "", AT_EMPTY_PATH) & STATX_ATTR_APPEND) return Refusal::AppendOnlyFolder;
    std::uint64_t const own = flags(folder, name.c_str(), AT_SYMLINK_NOFOLLOW);
    if (own & STATX_ATTR_IMMUTABLE) return Refusal::ImmutableFile;
    if (own & STATX_ATTR_APPEND) return Refusal::AppendOnlyFile;
    return Refusal::None;
}
// The words of a refusal, the file called `file`: "the folder is append-only", "FILE is
// immutable", "FILE is append-only".
inline std::string RefusalText(Refusal refusal, std::string const& file)
{
    switch (refusal)
    {
    case Refusal::AppendOnlyFolder:
        return "the folder is append-only";
    case Refusal::ImmutableFile:
        return file + " is immutable";
    case Refusal::AppendOnlyFile:
        return file + " is append-only";
    case Refusal::None:
        break;
    }
    return {};
}

// What the owning group of a file of `mode` with `acl` may do (read 4, write 2, run 1): its
// entry in the ACL limited by the ACL's mask, else the mode's group bits.
inline unsigned OwningGroupRights(mode_t mode, Acl const& acl)
{
    // A version word, then entries of a 16-bit tag, 16-bit permissions and a 32-bit id.
    constexpr std::uint16_t kGroupObject = 0x04;
    constexpr std::uint16_t kMask = 0x10;
    unsigned group = (mode >> 3) & 7u;
    unsigned mask = 7u;
    auto const word = [&](std::size_t at)
    {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(acl.value[at]) |
                                          static_cast<unsigned char>(acl.value[at + 1]) << 8);
    };
    for (std::size_t at = 4; at + 8 <= acl.value.size(); at += 8)
    {
        if (word(at) == kGroupObject) group = word(at + 2) & 7u;
        if (word(at) == kMask) mask = word(at + 2) & 7u;
    }
    return group & mask;
}

// Whether a file of `mode` and `acl` that goes to another owning group lets nobody do more than
// before: the owning group may do exactly what everyone else may (the members of the old group
// then fall into everyone else, those of the new one out of it), and with an ACL both may do
// nothing (a member of a named group is never one of everyone else).
inline bool GroupGivesNothing(mode_t mode, Acl const& acl)
{
    unsigned const group = OwningGroupRights(mode, acl);
    unsigned const others = mode & 7u;
    return group == others && (!acl.Present() || group == 0);
}

// What became of the old file's owner, group, mode and ACL on the new file.
enum class Keeping
{
    Kept,    // the new file has them all (or its owner saves it with a group that widens nothing)
    InPlace, // the owner, the group or the ACL can't be given: the old file is to be written in place
    Failed,  // the mode can't be given on a file system that keeps modes
};

// Gives the new file open at `fd` the old file's owner and group (the owner first: changing it
// clears the set-id bits), then its mode and ACL (its own ACL removed where the old file had
// none), before any data. InPlace, with errno telling why, where the owner or group can't be
// given (a user who is not the old file's owner; its owner not in its group, unless that group
// may do just what everyone else may: GroupGivesNothing) or the ACL can't be set: a new file
// would take the file from its owner or widen or drop what its ACL gives. Failed with errno set
// when the mode can't be given on a file system that keeps modes.
inline Keeping TakeOver(int fd, struct stat const& old, Acl const& acl)
{
    struct stat made
    {
    };
    if (::fstat(fd, &made) != 0) return Keeping::Failed;
    if (made.st_uid != old.st_uid || made.st_gid != old.st_gid)
    {
        int why = ::fchown(fd, old.st_uid, old.st_gid) == 0 ? 0 : errno;
        // A file system may take the change and keep owners of its own: the file is asked again.
        if (why == 0 && ::fstat(fd, &made) != 0) return Keeping::Failed;
        if (why == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) why = EPERM;
        if (why != 0 && (made.st_uid != old.st_uid || !GroupGivesNothing(old.st_mode, acl)))
        {
            errno = why;
            return Keeping::InPlace;
        }
    }
    if (!acl.Present()) (void)::fremovexattr(fd, kAclName);
    // File systems that keep no modes refuse the change; the file is saved as they make it.
    if (::fchmod(fd, old.st_mode & 07777) != 0 && errno != EPERM && errno != ENOTSUP) return Keeping::Failed;
    if (acl.Present() && ::fsetxattr(fd, kAclName, acl.value.data(), acl.value.size(), 0) != 0)
        return Keeping::InPlace;
    return Keeping::Kept;
}

// Opens `name` in the folder open at `folder` (or AT_FDCWD) to be written in place, with `flags`
// added (O_NOFOLLOW: never through a link), without waiting (a FIFO nothing reads fails at once)
// and then in blocking mode; nothing in it is cut. -1 with errno set on failure.
inline int OpenInPlace(int folder, char const* name, int flags)
{
    int fd = -1;
    do
        fd = ::openat(folder, name, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int const status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
    {
        int const why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

// Whether every block written over in the file open at `fd` takes new space: a file on a
// copy-on-write file system (btrfs) that is not marked to be written in place (chattr +C).
inline bool CopiesOnWrite(int fd)
{
    struct statfs disk
    {
    };
    if (::fstatfs(fd, &disk) != 0 || disk.f_type != static_cast<decltype(disk.f_type)>(BTRFS_SUPER_MAGIC))
        return false;
    int flags = 0;
    return !(::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_NOCOW_FL) != 0);
}

// Gives back every block past the end of the file open at `fd` (what a reserve took there), the
// file cut to its own size, for a save that failed before the file had its new length: ext4 keeps
// what a refused fallocate allocated, and a hole punched past the end gives nothing back. errno is
// kept.
inline void GiveBack(int fd)
{
    int const why = errno;
    struct stat facts
    {
    };
    if (::fstat(fd, &facts) == 0)
        while (::ftruncate(fd, facts.st_size) != 0 && errno == EINTR)
        {
        }
    errno = why;
}

// Room for a file to be written in place: 0, else the errno value; where a copy-on-write file
// system has too little free space, ENOSPC with what was needed and what is free.
struct Room
{
    int error = 0;
    unsigned long long needed = 0;
    unsigned long long available = 0;
};
// Makes room for `size` bytes in the regular file open at `fd` before its first byte is written
// over (fallocate, the size kept), so that a full disk refuses first. On a copy-on-write file
// system every block written over takes new space, which fallocate reserves only beyond the
// blocks the file has: the free space must hold the whole file, with a margin (it is an estimate
// there). A file system that reserves nothing (EOPNOTSUPP) is written as it is. A refused reserve
// gives back what it took.
inline Room Reserve(int fd, unsigned long long size)
{
    Room room;
    if (size == 0) return room;
    if (CopiesOnWrite(fd))
    {
        struct statvfs disk
        {
        };
        room.needed = size + size / 8 + 1024 * 1024;
        room.available = ::fstatvfs(fd, &disk) == 0
                             ? static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize
                             : room.needed;
        if (room.available < room.needed)
        {
            room.error = ENOSPC;
            return room;
        }
    }
    int const why = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
    if (why != 0 && why != EOPNOTSUPP && why != ENOSYS)
    {
        room.error = why;
        GiveBack(fd);
    }
    return room;
}

// Ends a file written in place with `size` bytes: cut to that length and synced. 0, else the
// errno value (a file that could not be cut gives back what was reserved).
inline int FinishInPlace(int fd, unsigned long long size)
{
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
    {
        int const why = errno;
        GiveBack(fd);
        return why;
    }
    int synced = ::fsync(fd);
    while (synced != 0 && errno == EINTR)
        synced = ::fsync(fd);
    return synced == 0 ? 0 : errno;
}

// What a save holds until it is committed: `size` bytes in memory at `data`, or from the start
// of the file open for reading at `fd`.
struct Contents
{
    void const* data = nullptr;
    int fd = -1;
    unsigned long long size = 0;
};

// Writes the contents to the file open at `fd`, from its offset. 0, else the errno value;
// `touched` is set once a byte reached the file.
inline int WriteContents(int fd, Contents const& contents, bool& touched)
{
    std::vector<char> buffer(contents.data == nullptr ? std::size_t{64 * 1024} : 0u);
    unsigned long long done = 0;
    while (done < contents.size)
    {
        std::size_t const left = static_cast<std::size_t>(contents.size - done);
        char const* from = buffer.data();
        std::size_t count = left;
        if (contents.data != nullptr)
            from = static_cast<char const*>(contents.data) + done;
        else
        {
            ssize_t const got = Retried(
                [&] {
                    return ::pread(contents.fd, buffer.data(), std::min(left, buffer.size()),
                                   static_cast<off_t>(done));
                });
            if (got <= 0) return got < 0 ? errno : EIO;
            count = static_cast<std::size_t>(got);
        }
        for (std::size_t written = 0; written < count;)
        {
            ssize_t const n = ::write(fd, from + written, count - written);
            if (n > 0)
            {
                written += static_cast<std::size_t>(n);
                touched = true;
            }
            else if (n == 0)
                return EIO;
            else if (errno != EINTR)
                return errno;
        }
        done += count;
    }
    return 0;
}

// How far a write in place came: the room asked for, and whether the old file was written over.
struct Progress
{
    Room room;
    bool touched = false;
};

// Writes the contents over the regular file open at `fd` from its start: room reserved first,
// then the bytes, then the file cut to them and synced. 0, else the errno value; a failure before
// the first byte (no room among them) leaves the old contents whole, and any failure gives back
// what was reserved.
inline int WriteInPlace(int fd, Contents const& contents, Progress& progress)
{
    progress.room = Reserve(fd, contents.size);
    if (progress.room.error != 0) return progress.room.error;
    int const why = ::lseek(fd, 0, SEEK_SET) != 0 ? errno : WriteContents(fd, contents, progress.touched);
    if (why != 0)
    {
        GiveBack(fd);
        return why;
    }
    // The cut changes the file even where nothing was written.
    progress.touched = true;
    return FinishInPlace(fd, contents.size);
}

// Whether the user may write the file `name` in the folder open at `folder` (the system's own
// check, ACLs included: root may write any file).
inline bool MayWrite(int folder, std::string const& name)
{
    return ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0 || errno != EACCES;
}

// How long a save waits for another one's lock on the file it writes in place: saves run on the
// editor's thread inside the host's idle call, so no call waits longer.
inline constexpr long long kLockPatienceMs = 2000;

// The monotonic clock in milliseconds.
inline long long MonotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Locks the whole file open at `fd` for writing, for its open file description (F_OFD_SETLK),
// trying again while another holds a lock until `until` (MonotonicMs). 0 when it is locked, and
// where the file system takes no locks (ENOLCK, EOPNOTSUPP, EINVAL: written without one); EAGAIN
// when another still holds it; else the errno value. Closing the file unlocks it.
inline int LockWhole(int fd, long long until)
{
    struct flock whole
    {
    };
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (;;)
    {
        if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
        int const why = errno;
        if (why == ENOLCK || why == EOPNOTSUPP || why == EINVAL) return 0;
        if (why != EAGAIN && why != EACCES && why != EINTR) return why;
        if (MonotonicMs() >= until) return EAGAIN;
        timespec const pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// Why a save failed or was refused, beyond the system's reason.
enum class Cause
{
    System,        // the system's words for the error say it
    Folder,        // the target's folder can't be opened (ENOENT, ENOTDIR: there is none)
    NotRegular,    // a FIFO, socket or device at the target
    Flagged,       // an immutable or append-only file, an append-only folder
    ReadOnly,      // a file the user may not write
    AclUnreadable, // the old file's ACL can't be read
    NoRoom,        // a copy-on-write file system has too little free space for a save in place
    BeingSaved,    // another save holds the lock of the file written in place
    KeptChanging,  // the name led to another file each time a save in place was made
    PartWritten,   // the old file was written over in part before the failure
};
struct Failure
{
    Failure() = default;
    Failure(int error, Cause cause = Cause::System, Refusal refusal = Refusal::None, Room room = {})
        : error(error), cause(cause), refusal(refusal), room(room)
    {
    }

    int error = 0; // an errno value; 0: nothing failed
    Cause cause = Cause::System;
    Refusal refusal = Refusal::None; // Flagged: which flag
    Room room;                       // NoRoom: what was needed and what is free
};

// The words of a failure, the file called `file` ("Pad.fxp", or "it" as the host tools say);
// empty where the system's words for the error say it.
inline std::string FailureText(Failure const& failure, std::string const& file)
{
    std::string const why = std::strerror(failure.error);
    switch (failure.cause)
    {
    case Cause::System:
    case Cause::Folder:
        break;
    case Cause::NotRegular:
        return file + " is not a regular file";
    case Cause::Flagged:
        return RefusalText(failure.refusal, file);
    case Cause::ReadOnly:
        return file + " is read-only";
    case Cause::AclUnreadable:
        return file == "it" ? "its ACL can't be read: " + why
                            : "the ACL of " + file + " can't be read (" + why + ")";
    case Cause::NoRoom:
        return why + " (a file written in place on a copy-on-write file system needs room for all of it: " +
               std::to_string(failure.room.needed / 1024) + " KB with a margin, " +
               std::to_string(failure.room.available / 1024) + " KB free)";
    case Cause::BeingSaved:
        return file + " is being saved by another program";
    case Cause::KeptChanging:
        return file + " kept changing while it was saved";
    case Cause::PartWritten:
        return why + ", and the file may now hold part of the new save";
    }
    return {};
}

// How a save target names its temporary files: `next` gives a name to try (a prefix and six
// characters), in `tries`; `named` is told each name as soon as a file has it, `unnamed` when
// it has none any more (the host tools remove a named one when a signal ends them). Both may be
// empty.
struct Naming
{
    std::function<std::string()> next;
    std::function<void(int folder, std::string const& name)> named;
    std::function<void()> unnamed;
    int tries = 100;
};

// One save of the file `name` in a folder, by the rules at the head of this file: Open decides
// between replacing the file and writing it in place and refuses what may not be saved; the
// caller writes the contents into Descriptor() (a new file, or the private file a save in place
// keeps them in), or keeps them itself; Commit puts them in place. It owns every descriptor, the
// lock and the temporary files; Discard (or the end of the object) drops them and leaves the old
// file. Not for threads at once.
class SaveTarget
{
public:
    enum class Way
    {
        None,    // nothing open
        Replace, // a new file, renamed over the target at commit
        InPlace, // the target written over at commit
    };

    explicit SaveTarget(Naming naming) : naming(std::move(naming)) {}
    ~SaveTarget() { Discard(); }
    SaveTarget(SaveTarget const&) = delete;
    SaveTarget& operator=(SaveTarget const&) = delete;

    // Opens the folder `where` (a path as long as the system allows) and decides how `called` in
    // it is saved. `staged`: a save in place keeps its contents in a private file (Descriptor),
    // in the folder, else in the temporary folder, unnamed where the file system allows; where
    // none can be made the save is refused. False, with nothing made, when the save is refused
    // (Failed says why).
    bool Open(std::string const& where, std::string const& called, bool staged)
    {
        Discard();
        failure = {};
        folderNotSynced = 0;
        inPlaceWhy = 0;
        folderTakesNoFile = false;
        folderPath = where;
        name = called;
        // The folder is read to be synced; one that may only be searched is used as a path.
        folder = Retried([&] { return ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        folderReadable = folder >= 0;
        if (folder < 0 && errno == EACCES)
            folder = Retried([&] { return ::open(where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        if (folder < 0)
        {
            failure = {errno, Cause::Folder};
            return false;
        }
        if (Decide() == Way::None || (way == Way::InPlace && staged && !MakeStaging()))
        {
            Discard();
            return false;
        }
        return true;
    }

    Way Chosen() const { return way; }
    // Where the caller writes the contents until Commit: the new file, or a save in place's
    // private file; -1 where the caller keeps them.
    int Descriptor() const { return way == Way::Replace ? file : staging; }
    // Why the file is written in place (an errno value), and whether that is because its folder
    // takes no new file (else the new file can't take its owner, group or ACL).
    int InPlaceWhy() const { return inPlaceWhy; }
    bool FolderTakesNoFile() const { return folderTakesNoFile; }

    // Puts the contents in place: the new file the caller wrote (for a replacement), or
    // `contents` (in place, or where the save is made again). True when saved; false with
    // Failed() telling why, the old file left (except as Failed says).
    bool Commit(Contents const& contents)
    {
        if (way == Way::None) failure = {EBADF};
        bool done = way == Way::Replace && FinishReplace();
        // One bound for the whole save, however often it is made again.
        long long const until = MonotonicMs() + kLockPatienceMs;
        for (int made = 0; way == Way::InPlace; ++made)
        {
            Step const step = WriteNamed(contents, until);
            if (step != Step::Changed)
            {
                done = step == Step::Done;
                break;
            }
            if (made == kRemakes)
            {
                failure = {EAGAIN, Cause::KeptChanging};
                break;
            }
            // Made again on what the name holds now: in place, or a new file to replace it.
            bool touched = false;
            if (Decide() != Way::Replace) continue;
            if (int const why = WriteContents(file, contents, touched))
                failure = {why};
            else
                done = FinishReplace();
        }
        Discard();
        return done;
    }

    // Drops what was made (the old file stays as it is).
    void Discard()
    {
        DropNewFile();
        if (staging >= 0) ::close(staging);
        staging = -1;
        if (folder >= 0) ::close(folder);
        folder = -1;
        way = Way::None;
    }

    Failure const& Failed() const { return failure; }
    // Saved, but the folder could not be synced after the rename (an errno value); else 0.
    int FolderNotSynced() const { return folderNotSynced; }

private:
    // The number of times a save in place is made again on what the name then holds.
    static constexpr int kRemakes = 3;
    enum class Step
    {
        Done,
        Failed,
        Changed, // the name leads to another file (or none): to be saved again
    };

    Way Refuse(Failure const& why)
    {
        failure = why;
        return way = Way::None;
    }

    void Named(std::string const& given)
    {
        if (naming.named) naming.named(folder, given);
    }
    void Unnamed()
    {
        if (naming.unnamed) naming.unnamed();
    }

    // Closes the new file and removes its name.
    void DropNewFile()
    {
        if (file >= 0) ::close(file);
        file = -1;
        unnamed = false;
        if (scratch.empty()) return;
        ::unlinkat(folder, scratch.c_str(), 0);
        scratch.clear();
        Unnamed();
    }

    // Decides how the name is saved now: Replace, with the new file made and given the old
    // one's owner, group, mode and ACL; InPlace; None, refused (`failure` says why).
    Way Decide()
    {
        DropNewFile();
        struct stat old
        {
        };
        bool const exists = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) return Refuse({errno});
        bool const regular = exists && S_ISREG(old.st_mode);
        if (exists && !regular && !S_ISLNK(old.st_mode))
            return Refuse(S_ISDIR(old.st_mode) ? Failure{EISDIR} : Failure{EINVAL, Cause::NotRegular});
        if (Refusal const why = ReplaceRefusal(folder, name); why != Refusal::None)
            return Refuse({EPERM, Cause::Flagged, why});
        if (regular && !MayWrite(folder, name)) return Refuse({EACCES, Cause::ReadOnly});
        Acl acl;
        if (int const why = regular ? ReadAcl(folder, folderPath, name, acl) : 0)
            return Refuse({why, Cause::AclUnreadable});
        // Unnamed until commit where the file system allows, so a save cut short leaves nothing.
        mode_t const first = regular ? 0600 : 0666;
        file = OpenUnnamed(folder, first);
        unnamed = file >= 0;
        if (file < 0 && KeepsNoUnnamedFiles(errno))
        {
            file = CreateNamed(folder, naming.next, first, O_WRONLY, scratch, naming.tries);
            if (file >= 0) Named(scratch);
        }
        if (file < 0)
        {
            int const why = errno;
            if (!regular || (why != EACCES && why != EPERM)) return Refuse({why});
            // A folder that takes no new file, holding a file the user may write.
            folderTakesNoFile = true;
            inPlaceWhy = why;
            return way = Way::InPlace;
        }
        // The old file's owner and group, then its mode and ACL, before any data; where they
        // can't all be given, the old file is written in place.
        Keeping const kept = regular ? TakeOver(file, old, acl) : Keeping::Kept;
        int const why = errno;
        if (kept != Keeping::Kept) DropNewFile();
        if (kept == Keeping::Failed) return Refuse({why});
        if (kept == Keeping::InPlace)
        {
            folderTakesNoFile = false;
            inPlaceWhy = why;
            return way = Way::InPlace;
        }
        return way = Way::Replace;
    }

    // A private file for the contents of a save in place, read back at commit: in the folder,
    // else in the temporary folder; unnamed where the file system allows, else named there
    // exclusively and the name removed at once.
    bool MakeStaging()
    {
        char const* const temporary = std::getenv("TMPDIR");
        std::string const elsewhere = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
        int why = 0;
        for (int place = 0; place < 2 && staging < 0; ++place)
        {
            int const at =
                place == 0
                    ? folder
                    : Retried([&] { return ::open(elsewhere.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
            staging = at < 0 ? -1 : OpenUnnamed(at, 0600, O_RDWR);
            if (at >= 0 && staging < 0 && KeepsNoUnnamedFiles(errno))
            {
                std::string given;
                staging = CreateNamed(at, naming.next, 0600, O_RDWR, given, naming.tries);
                if (staging >= 0)
                {
                    if (naming.named) naming.named(at, given);
                    ::unlinkat(at, given.c_str(), 0);
                    Unnamed();
                }
            }
            if (staging < 0) why = errno;
            if (place == 1 && at >= 0) ::close(at);
        }
        if (staging < 0) failure = {why};
        return staging >= 0;
    }

    // Whether the name leads to the file of `facts` (the same device and inode).
    bool Holds(struct stat const& facts) const
    {
        struct stat now
        {
        };
        return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
               now.st_dev == facts.st_dev && now.st_ino == facts.st_ino;
    }

    // Writes the contents over the file the name holds, under its lock (waited for until `until`).
    Step WriteNamed(Contents const& contents, long long until)
    {
        int const fd = OpenInPlace(folder, name.c_str(), O_NOFOLLOW);
        if (fd < 0)
        {
            int const why = errno;
            // Nothing there now, or no regular file: saved again on what is there.
            struct stat now
            {
            };
            if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ? errno == ENOENT
                                                                                : !S_ISREG(now.st_mode))
                return Step::Changed;
            failure = {why};
            return Step::Failed;
        }
        Step step = Step::Done;
        struct stat facts
        {
        };
        Progress progress;
        if (::fstat(fd, &facts) != 0)
        {
            failure = {errno};
            step = Step::Failed;
        }
        else if (!S_ISREG(facts.st_mode))
            step = Step::Changed;
        else if (int const why = LockWhole(fd, until))
        {
            failure = why == EAGAIN ? Failure{why, Cause::BeingSaved} : Failure{why};
            step = Step::Failed;
        }
        else if (!Holds(facts))
            step = Step::Changed;
        else if (int const why = WriteInPlace(fd, contents, progress))
        {
            Cause const cause = progress.touched                             ? Cause::PartWritten
                                : why == ENOSPC && progress.room.needed != 0 ? Cause::NoRoom
                                                                             : Cause::System;
            failure = {why, cause, Refusal::None, progress.room};
            step = Step::Failed;
        }
        // The lock is held through the sync: a save that replaced the file meanwhile is made
        // again, over it.
        else if (!Holds(facts))
            step = Step::Changed;
        if (::close(fd) != 0 && errno != EINTR && step == Step::Done)
        {
            failure = {errno, Cause::PartWritten};
            step = Step::Failed;
        }
        return step;
    }

    // Ends a replacement: the new file synced, named, synced again, closed and renamed over the
    // target, then the folder synced.
    bool FinishReplace()
    {
        int why = Retried([this] { return ::fsync(file); }) == 0 ? 0 : errno;
        if (why == 0 && unnamed)
        {
            why = Name(
                file, folder, naming.next, scratch, [this](std::string const& given) { Named(given); },
                naming.tries);
            unnamed = false;
            if (why != 0) Unnamed();
        }
        if (why == 0)
        {
            int const closed = ::close(file);
            file = -1;
            if (closed != 0 && errno != EINTR) why = errno;
        }
        if (why == 0 && ::renameat(folder, scratch.c_str(), folder, name.c_str()) != 0) why = errno;
        if (why != 0)
        {
            failure = {why};
            return false;
        }
        scratch.clear();
        Unnamed();
        // The new file is in place: a folder that can't be synced leaves it saved.
        if (!folderReadable)
            folderNotSynced = EACCES;
        else if (Retried([this] { return ::fsync(folder); }) != 0 && errno != EINVAL && errno != ENOTSUP)
            folderNotSynced = errno;
        way = Way::None;
        return true;
    }

    Naming naming;
    std::string folderPath;
    std::string name;
    int folder = -1;            // the target's folder, open while a save is under way
    bool folderReadable = true; // false: opened only as a path, so it can't be synced
    Way way = Way::None;
    int file = -1;        // the new file of a replacement
    std::string scratch;  // its name in the folder, where it has one
    bool unnamed = false; // it has no name yet
    int staging = -1;     // the private file of a save in place
    int inPlaceWhy = 0;   // why the file is written in place
    bool folderTakesNoFile = false;
    Failure failure;
    int folderNotSynced = 0;
};

} // namespace filekeeping
