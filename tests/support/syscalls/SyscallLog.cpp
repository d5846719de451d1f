// The definitions below stand in for the C library's: no header may define them inline.
#undef _FORTIFY_SOURCE
#include "support/syscalls/SyscallLog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{

// Fixed storage: the calls are noted without allocating (a call may come from anywhere).
constexpr int kMaxEvents = 64;
constexpr std::size_t kEventSize = 24;

struct Event
{
    char name[kEventSize];
    bool failed;
};
Event events[kMaxEvents];
int eventCount = 0;
std::atomic<bool> active{false};
pthread_t owner;
char prefix[64];
char target[256];
constexpr int kMaxFailing = 4;
char failing[kMaxFailing][kEventSize]; // empty: nothing is made to fail
int failError = 0;
char hookEvent[kEventSize];      // the event `hook` runs before (empty: none)
std::function<void()> hook;      // set by Before
std::atomic<bool> hooked{false}; // the hook runs: its calls are not noted
int file = -1;                   // the save's file while it is open
int folder = -1;                 // the folder it was made in, while it is open
bool linked = false;             // the unnamed file has been given its name

bool Watched()
{
    return active.load(std::memory_order_acquire) && !hooked.load() && pthread_equal(owner, pthread_self());
}

bool IsTemporary(char const* name)
{
    return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Runs the real call, unless it is the event made to fail, and notes the event (null: not one
// of the save's calls).
template <typename Make> long Through(char const* event, Make make)
{
    if (event == nullptr) return make();
    if (hookEvent[0] != 0 && std::strcmp(event, hookEvent) == 0)
    {
        hookEvent[0] = 0;
        std::function<void()> const run = std::move(hook);
        hook = nullptr;
        hooked = true;
        run();
        hooked = false;
    }
    int const saved = errno;
    long result;
    int error = 0;
    char* const made = [event]() -> char*
    {
        for (auto& name : failing)
            if (name[0] != 0 && std::strcmp(event, name) == 0) return name;
        return nullptr;
    }();
    if (made != nullptr)
    {
        made[0] = 0;
        // A close happens all the same: the descriptor is gone whatever close reports.
        if (std::strncmp(event, "close", 5) == 0) make();
        result = -1;
        error = failError;
    }
    else
    {
        result = make();
        error = result < 0 ? errno : 0;
    }
    bool const repeated = eventCount > 0 && std::strcmp(event, "write") == 0 &&
                          std::strcmp(events[eventCount - 1].name, "write") == 0 &&
                          !events[eventCount - 1].failed;
    if (eventCount < kMaxEvents && !repeated)
    {
        Event& noted = events[eventCount++];
        std::snprintf(noted.name, kEventSize, "%s", event);
        noted.failed = result < 0;
    }
    errno = result < 0 ? error : saved;
    return result;
}

// On the save's file or its folder: `onFile` or `onFolder`, else null.
char const* On(int fd, char const* onFile, char const* onFolder)
{
    if (!Watched() || fd < 0) return nullptr;
    return fd == file ? onFile : fd == folder ? onFolder : nullptr;
}

// The call this one stands in front of: a sanitizer's wrapper of it where the sanitizer's
// run-time is linked into the program (its interceptors must still see the call), else the
// next definition, the C library's.
template <typename Function> Function Real(char const* name)
{
    char wrapper[64] = "__interceptor_";
    std::strncat(wrapper, name, sizeof wrapper - std::strlen(wrapper) - 1);
    if (void* const found = dlsym(RTLD_DEFAULT, wrapper)) return reinterpret_cast<Function>(found);
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

SyscallLog::SyscallLog(char const* temporaryPrefix, char const* targetName)
{
    eventCount = 0;
    for (auto& name : failing)
        name[0] = 0;
    std::snprintf(prefix, sizeof prefix, "%s", temporaryPrefix);
    std::snprintf(target, sizeof target, "%s", targetName);
    file = -1;
    folder = -1;
    linked = false;
    hookEvent[0] = 0;
    hook = nullptr;
    hooked = false;
    owner = pthread_self();
    active.store(true, std::memory_order_release);
}

SyscallLog::~SyscallLog()
{
    active.store(false, std::memory_order_release);
    hookEvent[0] = 0;
    hook = nullptr;
}

void SyscallLog::Before(char const* event, std::function<void()> run)
{
    hook = std::move(run);
    std::snprintf(hookEvent, kEventSize, "%s", event);
}

void SyscallLog::Fail(char const* event, int error)
{
    std::string const names(event);
    std::size_t at = 0;
    for (auto& name : failing)
    {
        if (at > names.size()) break;
        std::size_t const end = std::min(names.find(", ", at), names.size());
        std::snprintf(name, kEventSize, "%s", names.substr(at, end - at).c_str());
        at = end + 2;
    }
    failError = error;
}

std::string SyscallLog::Story() const
{
    std::string story;
    for (int i = 0; i < eventCount; ++i)
        story += (i > 0 ? ", " : "") + std::string(events[i].name) + (events[i].failed ? "!" : "");
    return story;
}

std::vector<std::string> ReplaceCallRow::Messages(std::string const& failure, std::string const& done,
                                                  std::string const& file) const
{
    std::string reason = this->reason != nullptr ? this->reason : error != 0 ? std::strerror(error) : "";
    if (std::size_t const at = reason.find("FILE"); at != std::string::npos) reason.replace(at, 4, file);
    if (told == Failure) return {failure + ": " + reason};
    if (told == FolderNotSynced) return {done + ", but the folder could not be synced: " + reason};
    return {};
}

std::vector<ReplaceCallRow> ReplaceCallRows()
{
    using R = ReplaceCallRow;
    return {
        {"a new file", 0, nullptr, 0, true,
         "tmpfile, write, fsync, link, fsync link, close, rename, fsync folder, close folder", R::Nothing},
        {"over a 0640 file", 0640, nullptr, 0, true,
         "tmpfile, fchmod 640, write, fsync, link, fsync link, close, rename, fsync folder, close folder",
         R::Nothing},
        {"over a 0600 file", 0600, nullptr, 0, true,
         "tmpfile, fchmod 600, write, fsync, link, fsync link, close, rename, fsync folder, close folder",
         R::Nothing},
        {"a write fails", 0640, "write", ENOSPC, false, "tmpfile, fchmod 640, write!, close, close folder",
         R::Failure},
        {"the data sync fails", 0640, "fsync", EIO, false,
         "tmpfile, fchmod 640, write, fsync!, close, close folder", R::Failure},
        {"the close fails", 0640, "close", EIO, false,
         "tmpfile, fchmod 640, write, fsync, link, fsync link, close!, close folder", R::Failure},
        {"the rename fails", 0640, "rename", EXDEV, false,
         "tmpfile, fchmod 640, write, fsync, link, fsync link, close, rename!, close folder", R::Failure},
        {"the folder sync fails", 0640, "fsync folder", EIO, true,
         "tmpfile, fchmod 640, write, fsync, link, fsync link, close, rename, fsync folder!, close folder",
         R::FolderNotSynced},
        {"the folder can't be synced (EINVAL)", 0640, "fsync folder", EINVAL, true,
         "tmpfile, fchmod 640, write, fsync, link, fsync link, close, rename, fsync folder!, close folder",
         R::Nothing},
        {"no unnamed files (EOPNOTSUPP)", 0640, "tmpfile", EOPNOTSUPP, true,
         "tmpfile!, create, fchmod 640, write, fsync, close, rename, fsync folder, close folder", R::Nothing},
        {"the link fails", 0640, "link", ENOENT, false,
         "tmpfile, fchmod 640, write, fsync, link!, close, close folder", R::Failure},
        {"the sync after the link fails", 0640, "fsync link", EIO, false,
         "tmpfile, fchmod 640, write, fsync, link, fsync link!, close, close folder", R::Failure},
        {"over another user's file", 0640, nullptr, 0, true,
         "tmpfile, chown, fchmod 640, write, fsync, link, fsync link, close, rename, fsync folder, close "
         "folder",
         R::Nothing, kOtherUser},
        {"its owner can't be given (EIO)", 0640, "chown", EIO, true,
         "tmpfile, chown!, close, open, reserve, write, truncate, fsync, close, close folder", R::Nothing,
         kOtherUser},
        {"its owner can't be given, nor the file opened (EACCES)", 0640, "chown, open", EACCES, false,
         "tmpfile, chown!, close, open!, close folder", R::Failure, kOtherUser},
        {"another save in place while it is held between its write and its cut", 0640, "chown", EIO, true,
         "tmpfile, chown!, close, open, reserve, write, truncate, fsync, close, close folder", R::Nothing,
         kOtherUser, Meanwhile::OtherSave, "truncate"},
        {"its lock held by another open file", 0640, "chown", EIO, false,
         "tmpfile, chown!, close, open, close, close folder", R::Failure, kOtherUser, Meanwhile::Lock,
         nullptr, "FILE is being saved by another program"},
        {"the name replaced between its open and its commit", 0640, "chown, chown", EIO, true,
         "tmpfile, chown!, close, open, reserve, write, truncate, fsync, close, tmpfile, chown!, close, "
         "open, "
         "reserve, write, truncate, fsync, close, close folder",
         R::Nothing, kOtherUser, Meanwhile::Replaced, "reserve"},
        {"the name replaced between its write and its sync", 0640, "chown, chown", EIO, true,
         "tmpfile, chown!, close, open, reserve, write, truncate, fsync, close, tmpfile, chown!, close, "
         "open, "
         "reserve, write, truncate, fsync, close, close folder",
         R::Nothing, kOtherUser, Meanwhile::Replaced, "fsync"},
    };
}

std::vector<OwnerRow> OwnerRows()
{
    return {
        {"another user's file whose ACL names the saver", kOtherUser, kOtherGroup, 0660, true, false, true},
        {"another user's file in the saver's group", kOtherUser, kSaverGroup, 0660, false, false, true},
        {"another user's file in a folder that takes no new file from the saver", kOtherUser, kOtherGroup,
         0660, true, true, true},
        {"the saver's file in another group that may do what everyone may", kSaver, kOtherGroup, 0644, false,
         false, false},
        {"the saver's file in another group that may write it", kSaver, kOtherGroup, 0664, false, false,
         true},
        {"the saver's file in another group that may do less than everyone (0604)", kSaver, kOtherGroup, 0604,
         false, false, true},
        {"the saver's file in another group that may do less than everyone (0606)", kSaver, kOtherGroup, 0606,
         false, false, true},
        {"the saver's file with an ACL that shuts its group out (group::---, other::r--)", kSaver,
         kOtherGroup, 0604, true, false, true},
        {"the saver's own file in a folder that takes no new file from the saver", kSaver, kSaverGroup, 0644,
         false, true, true},
    };
}

std::string OwnerRowAcl(OwnerRow const& row)
{
    if (!row.namesSaver) return "";
    unsigned const group = (row.mode >> 3) & 7u;
    return AclValue((row.mode >> 6) & 7u, {{kSaver, 6}}, group, group | 6u, row.mode & 7u);
}

int RunAs(unsigned uid, unsigned gid, int (*body)(void* context), void* context)
{
    pid_t const child = ::fork();
    if (child == 0)
    {
        gid_t const groups[] = {static_cast<gid_t>(gid)};
        if (::setgroups(1, groups) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(kCannotSwitch);
        ::_exit(body(context));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string AclValue(unsigned owner, std::vector<std::pair<unsigned, unsigned>> const& users, unsigned group,
                     unsigned mask, unsigned other)
{
    std::string value;
    auto const put = [&value](unsigned v, int bytes)
    {
        for (int b = 0; b < bytes; ++b)
            value.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    };
    constexpr unsigned kNone = 0xFFFFFFFFu;
    put(2, 4); // the version
    put(0x01, 2), put(owner, 2), put(kNone, 4);
    for (auto const& [id, permissions] : users)
        put(0x02, 2), put(permissions, 2), put(id, 4);
    put(0x04, 2), put(group, 2), put(kNone, 4);
    put(0x10, 2), put(mask, 2), put(kNone, 4);
    put(0x20, 2), put(other, 2), put(kNone, 4);
    return value;
}

std::vector<AclRow> AclRows()
{
    // user:nobody:rw- group::r-- mask::rw- on a 0660 file; a default naming nobody on the folder.
    std::string const named = AclValue(6, {{65534, 6}}, 4, 6, 0);
    std::string const folder = AclValue(7, {{65534, 7}}, 5, 7, 0);
    return {
        {"a file with an ACL", 0660, named, "", nullptr, 0660, named},
        {"a file without one in a folder with a default ACL", 0640, "", folder, nullptr, 0640, ""},
        {"a file and folder without any", 0640, "", "", nullptr, 0640, ""},
        {"an ACL that can't be set (EOPNOTSUPP)", 0660, named, "", "set acl", 0660, named, EOPNOTSUPP},
        {"an ACL that can't be set (ENOSPC)", 0660, named, "", "set acl", 0660, named, ENOSPC},
        {"an ACL that can't be set (EIO)", 0660, named, "", "set acl", 0660, named, EIO},
        {"an ACL that can't be set (EDQUOT)", 0660, named, "", "set acl", 0660, named, EDQUOT},
        {"a new file in a folder with a default ACL", 0, "", folder, nullptr, 0660, "inherited"},
    };
}

std::string AclOf(char const* path)
{
    std::string value(65536, '\0');
    ssize_t const n = ::lgetxattr(path, "system.posix_acl_access", value.data(), value.size());
    value.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return value;
}

bool SetDefaultAcl(char const* folder, std::string const& value)
{
    if (value.empty()) return ::removexattr(folder, "system.posix_acl_default") == 0 || errno == ENODATA;
    return ::setxattr(folder, "system.posix_acl_default", value.data(), value.size(), 0) == 0;
}

bool SetAcl(char const* path, std::string const& value)
{
    return ::setxattr(path, "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

bool KeepsAcls(char const* folder)
{
    return SetDefaultAcl(folder, AclValue(7, {}, 5, 5, 5)) && SetDefaultAcl(folder, "");
}

bool MountsRequired()
{
    char const* required = std::getenv("TORVANE_REQUIRE_MOUNTS");
    return required != nullptr && std::string(required) == "1";
}

int RunInPlace(Place place, std::string const& folder, int (*body)(std::string const& folder))
{
    std::filesystem::create_directories(folder);
    pid_t const child = ::fork();
    if (child == 0)
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kCannotMount);
        if (place == Place::NearlyFullBtrfs || place == Place::SmallExt4)
        {
            bool const btrfs = place == Place::NearlyFullBtrfs;
            std::string const image = folder + ".img";
            std::ofstream(image).flush();
            std::filesystem::resize_file(image, (btrfs ? 160u : 32u) * 1024u * 1024u);
            std::string const quiet = " >/dev/null 2>&1";
            std::string const kind = btrfs ? "btrfs" : "ext4";
            std::string const options = btrfs ? " -q -f " : " -q -F -b 4096 ";
            if (std::system(("mkfs." + kind + options + image + quiet).c_str()) != 0 ||
                std::system(("mount -t " + kind + " -o loop " + image + " " + folder + quiet).c_str()) != 0)
                ::_exit(kCannotMount);
            std::filesystem::remove(image); // gone with the mount
        }
        else if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64m") != 0 ||
                 (place == Place::TmpfsWithoutProc && ::mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") != 0))
            ::_exit(kCannotMount);
        int const code = body(folder);
        ::umount2(folder.c_str(), MNT_DETACH);
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    std::filesystem::remove_all(folder);
    std::filesystem::remove(folder + ".img");
    return WEXITSTATUS(status);
}

std::vector<MountedAclRow> MountedAclRows()
{
    return {
        {"an ACL of 600 named users", Place::Tmpfs, 600},
        {"an ACL read where /proc is hidden", Place::TmpfsWithoutProc, 1},
    };
}

std::string MountedAcl(MountedAclRow const& row)
{
    std::vector<std::pair<unsigned, unsigned>> users;
    for (unsigned i = 0; i < row.users; ++i)
        users.emplace_back(20000 + i, 6);
    return AclValue(6, users, 4, 6, 0);
}

std::vector<FlagRow> FlagRows()
{
    return {
        {"an append-only folder", true, FS_APPEND_FL, "the folder is append-only"},
        {"an immutable file", false, FS_IMMUTABLE_FL, "FILE is immutable"},
        {"an append-only file", false, FS_APPEND_FL, "FILE is append-only"},
    };
}

bool SetInodeFlag(char const* path, int flag, bool on)
{
    int const fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done)
    {
        flags = on ? flags | flag : flags & ~flag;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// ---------------------------------------------------------------------------------------------
// The C library's names

extern "C"
{

    int openat(int at, char const* name, int flags, ...)
    {
        va_list args;
        va_start(args, flags);
        mode_t const mode =
            (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
        va_end(args);
        static auto const real = Real<int (*)(int, char const*, int, ...)>("openat");
        char const* event = nullptr;
        // A private file a save in place keeps its contents in (read back: O_RDWR) is not the
        // save's file.
        if ((flags & O_ACCMODE) == O_RDWR)
            ;
        else if (Watched() && (flags & O_CREAT) != 0 && IsTemporary(name))
        {
            event = "create";
            folder = at;
        }
        else if (Watched() && (flags & O_TMPFILE) == O_TMPFILE)
        {
            event = "tmpfile";
            folder = at;
        }
        else if (Watched() && at >= 0 && at == folder && std::strcmp(name, target) == 0)
            event = "open";
        int const fd = static_cast<int>(Through(event, [&] { return real(at, name, flags, mode); }));
        if (event != nullptr && fd >= 0)
        {
            file = fd;
            linked = false;
        }
        return fd;
    }
    // The large-file name is the same call where files are 64-bit already.
    int openat64(int at, char const* name, int flags, ...) __attribute__((alias("openat")));

    ssize_t write(int fd, void const* data, size_t n)
    {
        static auto const real = Real<ssize_t (*)(int, void const*, size_t)>("write");
        return Through(On(fd, "write", nullptr), [&] { return real(fd, data, n); });
    }

    int fsync(int fd)
    {
        static auto const real = Real<int (*)(int)>("fsync");
        return static_cast<int>(
            Through(On(fd, linked ? "fsync link" : "fsync", "fsync folder"), [&] { return real(fd); }));
    }

    int close(int fd)
    {
        static auto const real = Real<int (*)(int)>("close");
        char const* const event = On(fd, "close", "close folder");
        int const result = static_cast<int>(Through(event, [&] { return real(fd); }));
        if (event != nullptr) (fd == file ? file : folder) = -1;
        return result;
    }

    int renameat(int from, char const* fromName, int to, char const* toName)
    {
        static auto const real = Real<int (*)(int, char const*, int, char const*)>("renameat");
        // The temporary file renamed over the target in its folder.
        bool const ours = On(from, nullptr, "rename") != nullptr && to == from && IsTemporary(fromName) &&
                          std::strcmp(toName, target) == 0;
        return static_cast<int>(
            Through(ours ? "rename" : nullptr, [&] { return real(from, fromName, to, toName); }));
    }

    int linkat(int from, char const* fromName, int to, char const* toName, int flags)
    {
        static auto const real = Real<int (*)(int, char const*, int, char const*, int)>("linkat");
        // The unnamed file given its temporary name in its folder.
        bool const ours = On(to, nullptr, "link") != nullptr && IsTemporary(toName);
        int const result = static_cast<int>(
            Through(ours ? "link" : nullptr, [&] { return real(from, fromName, to, toName, flags); }));
        if (ours && result == 0) linked = true;
        return result;
    }

    int fsetxattr(int fd, char const* name, void const* value, size_t size, int flags)
    {
        static auto const real = Real<int (*)(int, char const*, void const*, size_t, int)>("fsetxattr");
        return static_cast<int>(
            Through(On(fd, "set acl", nullptr), [&] { return real(fd, name, value, size, flags); }));
    }

    int fchown(int fd, uid_t owner, gid_t group)
    {
        static auto const real = Real<int (*)(int, uid_t, gid_t)>("fchown");
        return static_cast<int>(Through(On(fd, "chown", nullptr), [&] { return real(fd, owner, group); }));
    }

    int fallocate(int fd, int how, off_t at, off_t size)
    {
        static auto const real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
        return static_cast<int>(Through(On(fd, "reserve", nullptr), [&] { return real(fd, how, at, size); }));
    }
    int fallocate64(int fd, int how, off_t at, off_t size) __attribute__((alias("fallocate")));

    int ftruncate(int fd, off_t size)
    {
        static auto const real = Real<int (*)(int, off_t)>("ftruncate");
        return static_cast<int>(Through(On(fd, "truncate", nullptr), [&] { return real(fd, size); }));
    }
    int ftruncate64(int fd, off_t size) __attribute__((alias("ftruncate")));

    int fchmod(int fd, mode_t mode)
    {
        static auto const real = Real<int (*)(int, mode_t)>("fchmod");
        char event[kEventSize];
        std::snprintf(event, sizeof event, "fchmod %o", static_cast<unsigned>(mode));
        return static_cast<int>(Through(On(fd, event, nullptr), [&] { return real(fd, mode); }));
    }

} // extern "C"
