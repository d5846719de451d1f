#pragma once

// What every replacing writer does with the file it makes and the file it replaces, header only
// so that the host tools, which link none of the plug-in's code, write files the same way:
//  - the new file is made unnamed (O_TMPFILE) where the file system allows, and given a name only
//    once it is complete, so nothing is left behind when the process dies while writing it; once
//    named it is synced again, so the disk counts the link before the name is renamed over the
//    target (a file system without a journal would otherwise keep a name of an inode it counts
//    as free, and its check would drop the name);
//  - it takes the old file's POSIX ACL exactly: the same one where the old file had one, none
//    where it had none (an ACL inherited from the folder's default is removed), read whole
//    whatever its size and without /proc; an ACL that can't be read refuses the save;
//  - an append-only folder (which would keep every temporary file) is refused before anything is
//    named in it, and so is an immutable or append-only target, each with its own reason;
//  - it takes the old file's owner and group, mode and ACL (TakeOver); where the owner, the group
//    or the ACL can't be given to it, the old file is written in place instead, which keeps them
//    all: room for the new contents reserved first, so a full disk refuses before the first byte,
//    then cut to the new length and synced (OpenInPlace, Reserve, FinishInPlace, WriteInPlace); a
//    save that fails before the file has its new length gives back what was reserved (GiveBack).

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace filekeeping
{

inline constexpr char kAclName[] = "system.posix_acl_access";

// An unnamed regular file for writing in the folder open at `folder`, with `mode` less the umask
// (and the folder's default ACL). -1 with errno set on failure (EOPNOTSUPP where /proc, through
// which it is named, is missing).
inline int OpenUnnamed(int folder, mode_t mode)
{
    // An unnamed file is named through /proc: without it, the file is made named at once.
    if (::access("/proc/self/fd", X_OK) != 0)
    {
        errno = EOPNOTSUPP;
        return -1;
    }
    for (;;)
    {
        int const fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// Whether an unnamed open failed because the file system keeps no unnamed files (NFS, CIFS,
// FUSE, older kernels): a named temporary file is made instead.
inline bool KeepsNoUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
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

// Writes `size` bytes over the regular file open at `fd` from its start: room reserved first,
// then the bytes, then the file cut to them and synced. 0, else the errno value; a failure before
// the first byte (no room among them) leaves the old contents whole, and any failure gives back
// what was reserved.
inline int WriteInPlace(int fd, void const* data, std::size_t size)
{
    if (Room const room = Reserve(fd, size); room.error != 0) return room.error;
    int why = 0;
    if (::lseek(fd, 0, SEEK_SET) != 0) why = errno;
    auto const* bytes = static_cast<char const*>(data);
    std::size_t done = 0;
    while (why == 0 && done < size)
    {
        ssize_t const n = ::write(fd, bytes + done, size - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            why = EIO;
        else if (errno != EINTR)
            why = errno;
    }
    if (why == 0) return FinishInPlace(fd, size);
    GiveBack(fd);
    return why;
}

// Whether the user may write the file `name` in the folder open at `folder` (the system's own
// check, ACLs included: root may write any file).
inline bool MayWrite(int folder, std::string const& name)
{
    return ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0 || errno != EACCES;
}

} // namespace filekeeping
