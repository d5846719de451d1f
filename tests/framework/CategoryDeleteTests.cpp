// Deleting a category as a hostile tree would have it: mounts inside it or on it, a sticky
// folder of several owners, immutable and append-only entries. Each row checks the result, the
// reason, and that a refused delete removed nothing (anywhere below the test's folder, mounted
// contents included), or how many entries were left when the system refused part-way.
//
// The mount rows run in a child process with a mount namespace of its own (a user namespace too
// where a plain one is refused); the sticky rows delete as another user (root only); the
// attribute rows need root and a file system that keeps the attributes. A row whose needs the
// machine can't meet is skipped, and fails instead when TORVANE_REQUIRE_MOUNTS=1 (CI).

#include <fcntl.h>
#include <fnmatch.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "framework/Paths.h"
#include "support/OwnMounts.h"

namespace fs = std::filesystem;

namespace
{

// A new empty folder in `parent`, named prefix + a number.
fs::path MakeTemporaryFolderIn(fs::path const& parent, std::string const& prefix)
{
    for (int n = 0;; ++n)
    {
        fs::path const candidate = parent / (prefix + std::to_string(getpid()) + "-" + std::to_string(n));
        std::error_code error;
        if (fs::create_directory(candidate, error)) return candidate;
    }
}

void Write(fs::path const& path, std::string const& text)
{
    std::ofstream(path) << text;
}

// Every path below the folder with its size (folders -1), mounted contents included.
std::map<std::string, long> Snapshot(fs::path const& folder)
{
    std::map<std::string, long> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        std::error_code sizeError;
        bool const isFile = it->is_regular_file(sizeError);
        entries[it->path().string()] = isFile ? static_cast<long>(it->file_size(sizeError)) : -1;
    }
    return entries;
}

// Sets or clears an inode flag (FS_IMMUTABLE_FL, FS_APPEND_FL) as chattr does.
bool SetFlag(fs::path const& path, int flag, bool on)
{
    int const fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done)
    {
        flags = on ? flags | flag : flags & ~flag;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

// A folder whose file system keeps the immutable attribute and lets this process set it; empty
// when there is none among the usual places.
fs::path AttributeFolder()
{
    std::vector<fs::path> candidates = {fs::temp_directory_path(), fs::current_path(), "/var/tmp"};
    if (char const* home = std::getenv("HOME")) candidates.emplace_back(home);
    for (fs::path const& candidate : candidates)
    {
        fs::path const probe = candidate / ("torvane-attribute-probe-" + std::to_string(getpid()));
        Write(probe, "x");
        bool const works = SetFlag(probe, FS_IMMUTABLE_FL, true);
        if (works) SetFlag(probe, FS_IMMUTABLE_FL, false);
        std::error_code error;
        fs::remove(probe, error);
        if (works) return candidate;
    }
    return {};
}

// Clears the attributes everywhere below the folder, so that it can be removed.
void ClearFlags(fs::path const& folder)
{
    std::error_code error;
    SetFlag(folder, FS_IMMUTABLE_FL | FS_APPEND_FL, false);
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!it->is_symlink()) SetFlag(it->path(), FS_IMMUTABLE_FL | FS_APPEND_FL, false);
}

enum class Runner
{
    Here,           // this process
    MountNamespace, // a child with mounts of its own
    UserNamespace,  // a child in a user namespace that maps only this user (and its mounts)
    Nobody,         // a child that has become the user nobody
};

struct Outcome
{
    bool removed = false;
    std::string why;
    bool unchanged = false;
};

// Enters the namespaces the runner asks for; false when the system refuses them.
bool Enter(Runner runner)
{
    switch (runner)
    {
    case Runner::Here:
        return true;
    case Runner::Nobody:
        return geteuid() == 0 && setgid(65534) == 0 && setuid(65534) == 0;
    case Runner::MountNamespace:
        return ownmounts::EnterMountNamespace();
    case Runner::UserNamespace:
        return ownmounts::EnterUserNamespace();
    }
    return false;
}

struct Row
{
    char const* what;
    Runner runner;
    bool needsRoot;       // to build the tree (owners, attributes)
    bool needsAttributes; // a file system that keeps immutable and append-only
    std::function<void(fs::path const& base, fs::path const& category)> make;   // before entering
    std::function<bool(fs::path const& base, fs::path const& category)> inside; // after (mounts)
    bool removed;
    char const* reason; // a pattern (fnmatch) the reason matches (empty: any)
};

// Builds the row's tree, deletes the category as the row's runner and reports what happened.
// A child reports through a pipe: "removed", "unchanged" (one character each), then the reason.
// Exit code 77 from the child: the namespaces or the user were refused.
int RunRow(Row const& row, fs::path const& base, Outcome& outcome)
{
    fs::path const category = base / "Doomed";
    auto act = [&]
    {
        if (row.inside && !row.inside(base, category)) return false;
        std::map<std::string, long> const before = Snapshot(base);
        String why;
        outcome.removed = PathManager::RemoveFolder(category.c_str(), true, &why);
        outcome.why = static_cast<char const*>(why);
        outcome.unchanged = Snapshot(base) == before;
        return true;
    };
    if (row.runner == Runner::Here) return act() ? 0 : 1;

    ownmounts::ChildOutcome const child = ownmounts::InChild(
        [&] { return Enter(row.runner); },
        [&]() -> std::optional<std::string>
        {
            if (!act()) return std::nullopt;
            return std::string(outcome.removed ? "1" : "0") + (outcome.unchanged ? "1" : "0") + outcome.why;
        });
    std::string const& report = child.report;
    int const code = child.code == -1 ? 1 : child.code;
    if (code != 0) return code;
    if (report.size() < 2) return 1;
    outcome.removed = report[0] == '1';
    outcome.unchanged = report[1] == '1';
    outcome.why = report.substr(2);
    return 0;
}

// The category every row starts from: two files, a sub-folder with a file, and a folder outside
// it with four files (what a mount brings in).
void MakeCommonTree(fs::path const& base, fs::path const& category)
{
    fs::create_directories(category / "sub");
    Write(category / "a.trv", "a");
    Write(category / "b.trv", "b");
    Write(category / "sub" / "c.trv", "c");
    fs::create_directories(base / "outside");
    for (char const* name : {"1.trv", "2.trv", "3.trv", "4.trv"})
        Write(base / "outside" / name, name);
}

bool Bind(fs::path const& from, fs::path const& to)
{
    return mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

std::vector<Row> Rows()
{
    auto const noMore = [](fs::path const&, fs::path const&) {};
    return {
        {"a folder of the same file system bound inside", Runner::MountNamespace, false, false,
         [](fs::path const&, fs::path const& category) { fs::create_directories(category / "mnt"); },
         [](fs::path const& base, fs::path const& category)
         { return Bind(base / "outside", category / "mnt"); },
         false, "'Doomed/mnt' is a mount point"},
        {"a folder bound deeper inside", Runner::MountNamespace, false, false,
         [](fs::path const&, fs::path const& category) { fs::create_directories(category / "sub" / "deep"); },
         [](fs::path const& base, fs::path const& category)
         { return Bind(base / "outside", category / "sub" / "deep"); },
         false, "'Doomed/sub/deep' is a mount point"},
        {"a file bound inside", Runner::MountNamespace, false, false,
         [](fs::path const&, fs::path const& category) { Write(category / "sub" / "bound.trv", "mine"); },
         [](fs::path const& base, fs::path const& category)
         { return Bind(base / "outside" / "1.trv", category / "sub" / "bound.trv"); },
         false, "'Doomed/sub/bound.trv' is a mount point"},
        {"a tmpfs inside", Runner::MountNamespace, false, false,
         [](fs::path const&, fs::path const& category) { fs::create_directories(category / "mnt"); },
         [](fs::path const&, fs::path const& category)
         {
             if (mount("tmpfs", (category / "mnt").c_str(), "tmpfs", 0, "size=1m") != 0) return false;
             Write(category / "mnt" / "shared.trv", "shared");
             return true;
         },
         false, "'Doomed/mnt' is a mount point"},
        {"a category that is a mount point", Runner::MountNamespace, false, false, noMore,
         [](fs::path const& base, fs::path const& category) { return Bind(base / "outside", category); },
         false, "'Doomed' is a mount point"},
        {"a category with a tmpfs on it", Runner::MountNamespace, false, false, noMore,
         [](fs::path const&, fs::path const& category)
         {
             if (mount("tmpfs", category.c_str(), "tmpfs", 0, "size=1m") != 0) return false;
             Write(category / "shared.trv", "shared");
             return true;
         },
         false, "'Doomed' is a mount point"},
        {"a sticky category with files of two owners, deleted by another user", Runner::Nobody, true, false,
         [](fs::path const& base, fs::path const& category)
         {
             chmod(base.c_str(), 0777);
             chmod(category.c_str(), 01777);
             Write(category / "nobody.trv", "n");
             (void)!chown((category / "nobody.trv").c_str(), 65534, 65534);
         },
         nullptr, false, "'Doomed/*' belongs to another user in a folder only its owners may delete from"},
        {"a sticky category with files of two owners, deleted by the super-user", Runner::Here, true, false,
         [](fs::path const&, fs::path const& category)
         {
             chmod(category.c_str(), 01777);
             Write(category / "nobody.trv", "n");
             (void)!chown((category / "nobody.trv").c_str(), 65534, 65534);
         },
         nullptr, true, ""},
        {"an immutable file", Runner::Here, true, true,
         [](fs::path const&, fs::path const& category)
         {
             for (int i = 0; i < 20; ++i)
                 Write(category / ("f" + std::to_string(i) + ".trv"), "f");
             SetFlag(category / "f7.trv", FS_IMMUTABLE_FL, true);
         },
         nullptr, false, "'Doomed/f7.trv' is immutable"},
        {"an append-only file", Runner::Here, true, true,
         [](fs::path const&, fs::path const& category)
         { SetFlag(category / "sub" / "c.trv", FS_APPEND_FL, true); },
         nullptr, false, "'Doomed/sub/c.trv' is append-only"},
        {"an immutable folder", Runner::Here, true, true,
         [](fs::path const&, fs::path const& category) { SetFlag(category / "sub", FS_IMMUTABLE_FL, true); },
         nullptr, false, "'Doomed/sub' is immutable"},
        {"an append-only folder", Runner::Here, true, true,
         [](fs::path const&, fs::path const& category) { SetFlag(category / "sub", FS_APPEND_FL, true); },
         nullptr, false, "'Doomed/sub' is append-only"},
        {"an immutable category", Runner::Here, true, true,
         [](fs::path const&, fs::path const& category) { SetFlag(category, FS_IMMUTABLE_FL, true); }, nullptr,
         false, "'Doomed' is immutable"},
        // The super-user of a user namespace passes the sticky rule only for the users the namespace
        // maps: a refusal no check before removal can know. The message says what was left.
        {"a sticky folder of users a user namespace does not map", Runner::UserNamespace, true, false,
         [](fs::path const&, fs::path const& category)
         {
             fs::create_directories(category / "shared");
             Write(category / "shared" / "theirs.trv", "t");
             (void)!chown((category / "shared").c_str(), 1000, 1000);
             chmod((category / "shared").c_str(), 01777);
             (void)!chown((category / "shared" / "theirs.trv").c_str(), 1001, 1001);
         },
         nullptr, false, "'Doomed/shared/theirs.trv' can't be deleted (*); * of 6 entries were left"},
    };
}

class CategoryDelete : public testing::Test
{
protected:
    void TearDown() override
    {
        for (fs::path const& folder : folders)
        {
            ClearFlags(folder);
            std::error_code error;
            fs::remove_all(folder, error);
        }
    }

    std::vector<fs::path> folders;
};

TEST_F(CategoryDelete, HostileTreesAreRefusedBeforeAnythingGoes)
{
    fs::path const attributes = AttributeFolder();
    bool const root = geteuid() == 0;
    std::vector<std::string> skipped;
    for (Row const& row : Rows())
    {
        SCOPED_TRACE(row.what);
        if ((row.needsRoot && !root) || (row.needsAttributes && attributes.empty()))
        {
            skipped.push_back(std::string(row.what) + (row.needsRoot && !root
                                                           ? " (needs root)"
                                                           : " (no file system keeps attributes)"));
            continue;
        }
        fs::path const base = MakeTemporaryFolderIn(
            row.needsAttributes ? attributes : fs::temp_directory_path(), "torvane-delete-");
        folders.push_back(base);
        MakeCommonTree(base, base / "Doomed");
        row.make(base, base / "Doomed");
        Outcome outcome;
        int const code = RunRow(row, base, outcome);
        if (code == 77)
        {
            skipped.push_back(std::string(row.what) + " (no namespace or user for it)");
            continue;
        }
        ASSERT_EQ(code, 0) << "the row's tree could not be made";
        EXPECT_EQ(outcome.removed, row.removed) << outcome.why;
        if (*row.reason != '\0')
        {
            EXPECT_TRUE(fnmatch(row.reason, outcome.why.c_str(), 0) == 0) << outcome.why;
        }
        // A refusal foreseen removes nothing; one the system made part-way says what was left.
        if (!row.removed && row.runner != Runner::UserNamespace)
        {
            EXPECT_TRUE(outcome.unchanged);
        }
        if (row.removed)
        {
            EXPECT_FALSE(fs::exists(base / "Doomed"));
        }
        EXPECT_TRUE(fs::exists(base / "outside" / "4.trv"));
    }
    if (!skipped.empty())
    {
        std::string list;
        for (std::string const& s : skipped)
            list += "\n  " + s;
        if (ownmounts::Required())
            FAIL() << "rows that CI requires could not run:" << list;
        else
            GTEST_SKIP() << "rows skipped:" << list;
    }
}

} // namespace
