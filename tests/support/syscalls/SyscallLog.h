#pragma once

// Tells, call by call, what a save does with its file and the folder it is in, and makes one of
// those calls fail. The test binary that links the object library syscall_log defines the C
// library's openat, write, fsync, close, linkat, renameat, fchmod, fchown, fsetxattr, fallocate and ftruncate
// itself: each passes the call on to the real one and, while a SyscallLog lives on the calling thread, notes
// it when it is one of the save's. Calls of other threads, and of the C library inside itself (stdio's own
// writes), are not seen.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class SyscallLog
{
public:
    // Starts noting this thread's calls (one log at a time). The save's file is the one created
    // in a folder under a name that starts with `temporaryPrefix`, or opened there under
    // `target` (written in place).
    SyscallLog(char const* temporaryPrefix, char const* target);
    ~SyscallLog();
    SyscallLog(SyscallLog const&) = delete;
    SyscallLog& operator=(SyscallLog const&) = delete;

    // The first call the story names `event` fails with `error` without being made (a close is
    // made and then reported failed, as the system may do); `event` may name several, joined by
    // ", ", each failing once.
    void Fail(char const* event, int error);
    // Runs `run` just before the first call the story names `event` is made (where another
    // process would save meanwhile, say), its own calls not noted (one at a time).
    void Before(char const* event, std::function<void()> run);
    // The save's calls so far, in order, joined by ", ": "tmpfile" (an unnamed file made in the
    // folder), "create" (a named temporary file), "open" (the target itself), "chown", "set acl",
    // "link" (the unnamed file given its temporary name), "fchmod 640", "reserve" (room made),
    // "write" (one for a run of writes), "truncate", "fsync", "fsync link" (the file synced once it
    // has its name), "close", "rename" (over the target), "fsync folder", "close folder"; a failed
    // call ends in "!".
    std::string Story() const;
};

// What happens meanwhile while a row's file is saved (MeanwhileScene plays it).
enum class Meanwhile
{
    Nothing,
    OtherSave, // another process saves other bytes over the file in place, before the row's event
    Lock,      // another open file holds a lock of the whole file through the save
    Replaced,  // the name is given another file of the same owner and mode, before the row's event
};

// One way a replacing save goes, for every writer's table: the file saved over, the call made to
// fail, and what the save then does, call by call (SyscallLog::Story) and as the user is told.
struct ReplaceCallRow
{
    enum Told
    {
        Nothing,
        Failure,        // the save failed: said with the reason
        FolderNotSynced // saved, but the folder could not be synced: said with the reason
    };
    char const* what;
    mode_t oldMode;      // the file saved over (0: none)
    char const* failing; // the event made to fail (null: none)
    int error;
    bool saved;
    char const* story;
    Told told;
    unsigned oldOwner = 0; // the user owning the file saved over, its group too (0: the one saving)
    Meanwhile meanwhile = Meanwhile::Nothing;
    char const* at = nullptr;     // the event it happens before
    char const* reason = nullptr; // the failure's words in place of the system's, FILE standing for the file

    // The messages the user is given: `failure` or `done` (how a save whose folder was not synced
    // is told), each with the reason (the file called `file` in the row's own words).
    std::vector<std::string> Messages(std::string const& failure, std::string const& done,
                                      std::string const& file) const;
};

// The rows: a new file, files of modes 0640 and 0600 saved over, a failed write, data sync,
// link, sync after the link, close and rename (the old file stays, the temporary file goes), a folder sync
// that fails (the file is saved) or is not supported (EINVAL: nothing is told), and a file system that keeps
// no unnamed files (a named temporary file is written instead). Rows with an owner (kOtherUser) need a saver
// who may give files away (root): another user's file given its owner, one whose owner can't be given
// (written in place, room reserved first, cut and synced) and one that then can't be opened either (refused).
// Rows with a Meanwhile, each written in place: another save in place of the file while the row's
// is held between its write and its cut (it waits for the lock, and is refused: the file is the
// row's save, whole); the lock held by another open file (refused within about three seconds, the
// old file whole); the name replaced between the save's open and its commit, and between its
// write and its sync (saved again in place, into the file the name then holds).
// Each writer calls Reserve where it has one before it writes.
inline constexpr unsigned kOtherUser = 20001;
std::vector<ReplaceCallRow> ReplaceCallRows();

// Saves by a user who is not root, for every writer's table: a child process takes the user
// kSaver with the one group kSaverGroup and saves over a file of `owner` and `group` with `mode`
// (where `namesSaver`, an ACL whose entry user:kSaver:rw- lets it, its group entry the mode's
// group bits, its mask those and rw-). Where `inPlace` the file is written in place and keeps its
// owner, group, mode and ACL; else it is replaced by a file of the saver and the saver's group
// with its mode and ACL. The folder lets anyone make files in it, except where `closedFolder`.
inline constexpr unsigned kSaver = 20002;
inline constexpr unsigned kSaverGroup = 20003;
inline constexpr unsigned kOtherGroup = 20004;
struct OwnerRow
{
    char const* what;
    unsigned owner;
    unsigned group;
    mode_t mode;
    bool namesSaver;
    bool closedFolder;
    bool inPlace;
};
// The rows: another user's file whose ACL names the saver, one in the saver's group, one in a
// folder that takes no new file from the saver (all written in place), and the saver's own file in
// a group it is not in: replaced where that group may do just what everyone else may, written in
// place where it may do more (write) or less (0604, 0606, an ACL whose group entry is ---): a new
// group would widen what the members of one group or the other may do; and the saver's own file in
// a folder that takes no new file from the saver (written in place).
std::vector<OwnerRow> OwnerRows();
// The ACL of a row's file (empty: none).
std::string OwnerRowAcl(OwnerRow const& row);
// Runs `body` in a child process as the user `uid` with `gid` its only group: body's exit code,
// or kCannotSwitch where the user can't be taken (not root).
constexpr int kCannotSwitch = 78;
int RunAs(unsigned uid, unsigned gid, int (*body)(void* context), void* context);

// One way a replaced file's ACL goes, for every writer's table: the old file's access ACL and its
// folder's default ACL (values as the system stores them, empty for none; AclValue makes them),
// the ACL write made to fail (null: none), and what the new file has.
struct AclRow
{
    char const* what;
    mode_t oldMode;            // the file saved over (0: none)
    std::string oldAcl;        // its access ACL
    std::string folderDefault; // the folder's default ACL
    char const* failing;       // "set acl" made to fail, or null
    mode_t newMode;
    std::string newAcl; // the new file's access ACL; "inherited": the one its folder gives
    int error = 0;      // what the failing call fails with
};
// An ACL as the system stores it (system.posix_acl_access or _default): the owner's, each named
// user's (id, permissions), the group's, the mask's and the others' permissions (0..7).
std::string AclValue(unsigned owner, std::vector<std::pair<unsigned, unsigned>> const& users, unsigned group,
                     unsigned mask, unsigned other);
// The rows: a file with an ACL naming a user (the same ACL and mode), a file without one in a
// folder whose default ACL names a user (none: the inherited one removed), a file and folder
// without any, a file whose ACL can't be set on the new file (EOPNOTSUPP, ENOSPC, EIO, EDQUOT:
// written in place, the same ACL and mode), and a new file in a folder with a default ACL (which
// it inherits).
std::vector<AclRow> AclRows();
// Whether the file system of `folder` keeps ACLs (the rows can run there).
bool KeepsAcls(char const* folder);
// The access ACL of a file (empty: none), and the default ACL of a folder set (empty: removed).
std::string AclOf(char const* path);
bool SetDefaultAcl(char const* folder, std::string const& value);
bool SetAcl(char const* path, std::string const& value);

// Saves in places a mount namespace of their own makes, for every writer's table. A machine that
// can't make one skips the row, and fails it instead when TORVANE_REQUIRE_MOUNTS=1 (CI).
constexpr int kCannotMount = 77;
bool MountsRequired();
enum class Place
{
    Tmpfs,            // a tmpfs, which keeps ACLs larger than a block of ext4
    TmpfsWithoutProc, // the same, with /proc hidden (as in a chroot or a container)
    NearlyFullBtrfs,  // a loop-mounted btrfs image (the body fills it)
    SmallExt4,        // a loop-mounted ext4 image of 32 MB in blocks of 4 KB
};
// Runs `body` in a child process, in a mount namespace of its own where `folder` (made) is a new
// file system as `place` says: body's exit code, or kCannotMount where the place can't be made.
int RunInPlace(Place place, std::string const& folder, int (*body)(std::string const& folder));

// ACL rows that need such a place: an ACL of 600 named users (4,844 bytes), and one read where
// /proc is hidden. The old file is 0660 with user:ID:rw- for each named user, group::r--, mask::rw-.
struct MountedAclRow
{
    char const* what;
    Place place;
    unsigned users;
};
std::vector<MountedAclRow> MountedAclRows();
// The old file's ACL of a row.
std::string MountedAcl(MountedAclRow const& row);

// Inode flags no permission shows (chattr): on the folder or on the file saved over; the save is
// refused with `reason` (FILE standing for the file as the writer names it), and nothing is left
// in the folder.
struct FlagRow
{
    char const* what;
    bool onFolder;
    int flag; // FS_APPEND_FL, FS_IMMUTABLE_FL
    char const* reason;
};
std::vector<FlagRow> FlagRows();
// Sets or clears an inode flag as chattr does; false where that is refused.
bool SetInodeFlag(char const* path, int flag, bool on);
