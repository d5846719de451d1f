/*
 * Tests for the folder and path helpers and the desktop opener. They cover the process-wide root,
 * image, data and presets folder texts and their length limit, splitting paths apart, and folders
 * taken from the environment. They also cover creating, listing and removing folders, renames that
 * never replace anything, and per-thread folders in plug-in instances. The fixture gives each test
 * a fresh temporary folder and puts the four folder texts back afterwards. Environment changes go
 * through a scoped setter, so each test leaves the process as it found it. The rename rows use a
 * hook and, for one row, a child process running as another user.
 */
#include "framework/Paths.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/PluginBase.h"
#include "support/OwnMounts.h"
#include "support/syscalls/RenameHook.h"

namespace fs = std::filesystem;

namespace
{
// Sets (or unsets, with null) an environment variable for one scope.
class ScopedEnv
{
public:
    // Takes a copy of the name so the destructor can use it after the caller's pointer is gone.
    ScopedEnv(char const* name, char const* value) : name(name)
    {
        // The old value is copied before setenv, because a later setenv may overwrite the text
        // getenv returned.
        if (char const* old = std::getenv(name)) previous = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts the variable back, or unsets it if it was absent. Nested scopes on one name, such as
    // the XDG_DATA_HOME blocks, unwind in reverse order, so each restores what the enclosing one
    // set.
    ~ScopedEnv()
    {
        if (previous)
            setenv(name.c_str(), previous->c_str(), 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::string name;
    // Empty when the variable was unset at construction, which tells the destructor to unset
    // rather than set.
    std::optional<std::string> previous;
};

// The whole text of a file ("" when it can't be read).
std::string ReadText(std::string const& path)
{
    std::stringstream text;
    // If the file can't be opened nothing is copied, so str() returns an empty text.
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// A fresh folder below the system's temporary folder, removed afterwards. The process-wide
// folder texts are put back as they were.
class PathsTests : public testing::Test
{
protected:
    void SetUp() override
    {
        // The pid and a per-process count give every test its own folder, even when several test
        // processes run at once.
        static int counter = 0;
        temp = fs::temp_directory_path() /
               ("torvane-paths-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(temp);
        // The indices used by TearDown follow this order: root, image, data, presets.
        saved = {GetRootPath(), GetImagePath(), GetDataPath(), GetPresetsPath()};
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing on leftovers it can't delete.
        fs::remove_all(temp, ec);
        // The root goes back first because setting it re-derives the other three. The saved image,
        // data and presets texts then overwrite those derived values; in the other order they
        // would be lost.
        SetRootPath(saved[0].c_str());
        SetImagePath(saved[1].c_str());
        SetDataPath(saved[2].c_str());
        SetPresetsPath(saved[3].c_str());
    }

    std::string T(std::string const& relative) const { return (temp / relative).string(); }
    static void Touch(std::string const& path) { std::ofstream(path) << "x"; }

    // Turns Strings into std::strings so whole lists compare with EXPECT_EQ and print readably on
    // failure.
    static std::vector<std::string> Texts(std::vector<String> const& v)
    {
        std::vector<std::string> out;
        for (auto const& s : v)
            out.emplace_back(s);
        return out;
    }

    fs::path temp;
    std::vector<std::string> saved;
};

std::string Text(String const& s)
{
    return std::string(static_cast<char const*>(s));
}
} // namespace

TEST_F(PathsTests, RootDerivesTheOtherFoldersAndImagePathsFollowTheImageFolder)
{
    // Setting "/x/" derives the image folder "/x/Data/Images/", the data folder "/x/Data/" and the
    // presets folder "/x/Data/Patches/".
    EXPECT_TRUE(SetRootPath("/x/"));
    EXPECT_STREQ(GetRootPath(), "/x/");
    EXPECT_STREQ(GetImagePath(), "/x/Data/Images/");
    EXPECT_STREQ(GetDataPath(), "/x/Data/");
    EXPECT_STREQ(GetPresetsPath(), "/x/Data/Patches/");
    EXPECT_EQ(Text(MakeImagePath("knob.png")), "/x/Data/Images/knob.png");

    // The instrument overrides the image and presets folders after setting the root.
    EXPECT_TRUE(SetImagePath("/y/Images/"));
    // A presets text without a final separator is kept as given; no separator is added.
    EXPECT_TRUE(SetPresetsPath("/y/Patches"));
    EXPECT_EQ(Text(MakeImagePath("Fader.png")), "/y/Images/Fader.png");
    EXPECT_STREQ(GetPresetsPath(), "/y/Patches");
    // Overriding the image and presets folders leaves the data folder as the root derived it.
    EXPECT_STREQ(GetDataPath(), "/x/Data/");
}

TEST_F(PathsTests, FolderTextsThatDoNotFitChangeNothing)
{
    SetRootPath("/x/");
    // "Data/Patches/" is the longest derived ending: 13 characters.
    std::string const fits = "/" + std::string(kMaxFolderPathLength - 13 - 2, 'r') + "/";
    // One character longer than fits, so its derived presets folder would be kMaxFolderPathLength
    // + 1 characters long.
    std::string const tooLong = "/" + fits;
    // The rejected root changes neither the root nor any derived folder.
    EXPECT_FALSE(SetRootPath(tooLong.c_str()));
    EXPECT_STREQ(GetRootPath(), "/x/");
    EXPECT_STREQ(GetPresetsPath(), "/x/Data/Patches/");
    EXPECT_TRUE(SetRootPath(fits.c_str()));
    EXPECT_EQ(std::string(GetPresetsPath()), fits + "Data/Patches/");
    // fits has kMaxFolderPathLength - 13 characters: the r's plus its two slashes. Adding the 13
    // of "Data/Patches/" lands exactly on the limit, which is still accepted.
    EXPECT_EQ(std::string(GetPresetsPath()).size(), size_t(kMaxFolderPathLength));

    std::string const longest(kMaxFolderPathLength, 'i');
    // The direct setters accept exactly kMaxFolderPathLength characters and refuse one more. They
    // also refuse null, and leave the stored text unchanged when they refuse.
    EXPECT_TRUE(SetImagePath(longest.c_str()));
    EXPECT_FALSE(SetImagePath((longest + "i").c_str()));
    EXPECT_FALSE(SetDataPath(nullptr));
    EXPECT_FALSE(SetRootPath(nullptr));
    EXPECT_EQ(std::string(GetImagePath()), longest);
}

TEST_F(PathsTests, TakingPathsApart)
{
    struct Case
    {
        char const* path;
        char const* extension;
        char const* fileName;
        char const* withoutExtension;
        char const* parent;
    };
    // Both '/' and '\\' count as separators. The extension comes only from the last component, and
    // a final separator gives an empty file name. A text with no separator at all also gives an
    // empty file name, as "abc" and "b.txt" show, and an empty parent. RemoveExtension drops a
    // lone final dot ("/a/b." gives "/a/b"), and a leading dot counts too (".hidden" gives "/a/").
    Case const cases[] = {
        {"/a/b/c", "", "c", "/a/b/c", "/a/b"},
        {"/a/b/", "", "", "/a/b/", "/a"},
        {"/a", "", "a", "/a", ""},
        {"abc", "", "", "abc", ""},
        {"", "", "", "", ""},
        {"/", "", "", "/", ""},
        {"//", "", "", "//", ""},
        {"a/", "", "", "a/", ""},
        {"/a/b.txt", "txt", "b.txt", "/a/b", "/a"},
        {"b.txt", "txt", "", "b", ""},
        {"/a/b.c/d", "", "d", "/a/b.c/d", "/a/b.c"},
        {"/a/b.tar.gz", "gz", "b.tar.gz", "/a/b.tar", "/a"},
        {"/a/b.", "", "b.", "/a/b", "/a"},
        {"/a.b/c", "", "c", "/a.b/c", "/a.b"},
        {"/a/c.d.e", "e", "c.d.e", "/a/c.d", "/a"},
        {"C:\\pre\\sets\\x.tvp", "tvp", "x.tvp", "C:\\pre\\sets\\x", "C:\\pre\\sets"},
        {"/a/b\\", "", "", "/a/b\\", "/a"},
        {"/a/.hidden", "hidden", ".hidden", "/a/", "/a"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Text(PathManager::ExtractExtension(c.path)), c.extension);
        EXPECT_EQ(Text(PathManager::ExtractFilenameFromPath(c.path)), c.fileName);
        String stripped(c.path);
        // RemoveExtension edits the String in place. GetLength is checked as well, so the stored
        // length must match the shortened text.
        PathManager::RemoveExtension(stripped);
        EXPECT_EQ(Text(stripped), c.withoutExtension);
        EXPECT_EQ(stripped.GetLength(), long(std::string(c.withoutExtension).size()));
        String parent(c.path);
        // PathMakeParent cuts the String to its parent and returns the new length. For "/a" the
        // parent is empty: the leading separator is not kept.
        EXPECT_EQ(PathManager::PathMakeParent(parent), long(std::string(c.parent).size()));
        EXPECT_EQ(Text(parent), c.parent);
        EXPECT_EQ(parent.GetLength(), long(std::string(c.parent).size()));
    }
    EXPECT_EQ(Text(PathManager::ExtractExtension(nullptr)), "");
    EXPECT_EQ(Text(PathManager::ExtractFilenameFromPath(nullptr)), "");
}

TEST_F(PathsTests, ApplicationAndDocumentFoldersFollowTheEnvironment)
{
    // HOME has a final slash, yet the results show no doubled separator.
    ScopedEnv home("HOME", "/home/user/");
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/data/home/");
        // A final separator on XDG_DATA_HOME is dropped too.
        EXPECT_EQ(Text(PathManager::GetApplicationDataPath()), "/data/home");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", "relative/data"); // not absolute: ignored
        EXPECT_EQ(Text(PathManager::GetApplicationDataPath()), "/home/user/.local/share");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(Text(PathManager::GetApplicationDataPath()), "/home/user/.local/share");
        // The result has no final separator, so joining it with "/" gives exactly one separator
        // before the plug-in's own folders.
        String root;
        root.Format("%s/Corvella Audio/Torvane/",
                    static_cast<char const*>(PathManager::GetApplicationDataPath()));
        EXPECT_EQ(Text(root), "/home/user/.local/share/Corvella Audio/Torvane/");
    }
    // The documents folder is HOME joined with "Documents", whatever XDG_DATA_HOME says.
    EXPECT_EQ(Text(PathManager::GetUserDocumentsPath()), "/home/user/Documents");
}

TEST_F(PathsTests, CreatingFoldersMakesMissingParentsOnce)
{
    std::string const deep = T("a/b/c");
    // Every missing parent ("a", then "a/b") is made on the way.
    EXPECT_TRUE(PathManager::CreateFolder(deep.c_str()));
    EXPECT_TRUE(fs::is_directory(T("a")));
    EXPECT_TRUE(fs::is_directory(T("a/b")));
    EXPECT_TRUE(fs::is_directory(deep));
    // A folder that is already there counts as failure, so true means this call made it.
    EXPECT_FALSE(PathManager::CreateFolder(deep.c_str())); // exists already

    // Final separators are ignored, so the data folder text can be passed as it is.
    EXPECT_TRUE(PathManager::CreateFolder(T("d/e/").c_str()));
    EXPECT_TRUE(fs::is_directory(T("d/e")));

    Touch(T("file"));
    // A regular file in the way of a parent makes it fail, and the file is left as it was.
    EXPECT_FALSE(PathManager::CreateFolder(T("file/sub").c_str()));
    EXPECT_TRUE(fs::is_regular_file(T("file")));
    // The empty text, the root alone and null are all refused.
    EXPECT_FALSE(PathManager::CreateFolder(""));
    EXPECT_FALSE(PathManager::CreateFolder("/"));
    EXPECT_FALSE(PathManager::CreateFolder(nullptr));
}

TEST_F(PathsTests, ListingIsSortedByNameAndLeavesOutFinderFiles)
{
    fs::create_directories(T("list/sub/nested"));
    fs::create_directories(T("list/Alpha"));
    for (char const* name : {"b.dat", "a.dat", "Z.txt", ".DS_Store", "_x", "sub.tvp"})
        Touch(T(std::string("list/") + name));
    Touch(T("list/sub/inside.dat"));

    // The lists start with a stale entry, to show that the call clears them before filling them.
    std::vector<String> folders{String("stale")};
    std::vector<String> files{String("stale")};
    ASSERT_TRUE(PathManager::BuildDirectoryList(T("list").c_str(), &folders, &files));
    std::string const base = T("list");
    // The listing is not recursive: "nested" and "sub/inside.dat" don't appear.
    EXPECT_EQ(Texts(folders), (std::vector<std::string>{base + "/Alpha", base + "/sub"}));
    // Sorting is by byte value, so "Z.txt" (0x5A) comes before "_x" (0x5F), which comes before
    // "a.dat". ".DS_Store" is left out, while "sub.tvp" is listed as a file.
    EXPECT_EQ(Texts(files), (std::vector<std::string>{base + "/Z.txt", base + "/_x", base + "/a.dat",
                                                      base + "/b.dat", base + "/sub.tvp"}));

    // A final separator on the folder does not double the separator in the entries.
    ASSERT_TRUE(PathManager::BuildDirectoryList((base + "/").c_str(), nullptr, &files));
    // The entry reads base + "/Z.txt", not base + "//Z.txt".
    EXPECT_EQ(Text(files.front()), base + "/Z.txt");
    // A null list pointer just skips that list; the other is still filled.
    ASSERT_TRUE(PathManager::BuildDirectoryList(base.c_str(), &folders, nullptr));
    EXPECT_EQ(folders.size(), 2u);

    // An empty folder succeeds and leaves both lists empty, stale entries included.
    ASSERT_TRUE(PathManager::BuildDirectoryList(T("list/Alpha").c_str(), &folders, &files));
    EXPECT_TRUE(folders.empty());
    EXPECT_TRUE(files.empty());
}

TEST_F(PathsTests, ListingSomethingThatIsNotAFolderFailsWithEmptyLists)
{
    Touch(T("plain"));
    for (std::string const& path : {T("missing"), T("plain"), std::string()})
    {
        std::vector<String> folders{String("stale")};
        std::vector<String> files{String("stale")};
        // A missing path, a plain file and the empty text all fail, and both lists are still
        // cleared.
        EXPECT_FALSE(PathManager::BuildDirectoryList(path.c_str(), &folders, &files));
        EXPECT_TRUE(folders.empty());
        EXPECT_TRUE(files.empty());
    }
    EXPECT_FALSE(PathManager::BuildDirectoryList(nullptr, nullptr, nullptr));
}

TEST_F(PathsTests, RemovingFolders)
{
    fs::create_directories(T("two"));
    Touch(T("two/1.dat"));
    Touch(T("two/2.dat"));
    // Without the recursive flag a folder with contents is refused, and its files stay.
    EXPECT_FALSE(PathManager::RemoveFolder(T("two").c_str(), false)); // not empty
    EXPECT_TRUE(fs::exists(T("two/1.dat")));
    EXPECT_TRUE(PathManager::RemoveFolder(T("two").c_str(), true));
    EXPECT_FALSE(fs::exists(T("two")));

    // Sub-folders go with everything in them, at any depth.
    fs::create_directories(T("nest/empty"));
    fs::create_directories(T("nest/full/deeper"));
    Touch(T("nest/full/keep.dat"));
    Touch(T("nest/full/deeper/deep.dat"));
    Touch(T("nest/top.dat"));
    // The reason starts non-empty, to show that a success clears it.
    String why("unset");
    EXPECT_TRUE(PathManager::RemoveFolder(T("nest").c_str(), true, &why));
    EXPECT_FALSE(fs::exists(T("nest")));
    EXPECT_STREQ(why, "");

    // Files that lists leave out go too.
    fs::create_directories(T("finder"));
    Touch(T("finder/.DS_Store"));
    // A named pipe and ".DS_Store", which listings leave out, must still be removed or the folder
    // couldn't go.
    ASSERT_EQ(mkfifo(T("finder/pipe").c_str(), 0600), 0);
    EXPECT_TRUE(PathManager::RemoveFolder(T("finder").c_str(), true));
    EXPECT_FALSE(fs::exists(T("finder")));

    fs::create_directories(T("bare"));
    // An empty folder goes even without the recursive flag. The second call fails because it is
    // already gone.
    EXPECT_TRUE(PathManager::RemoveFolder(T("bare").c_str(), false));
    EXPECT_FALSE(PathManager::RemoveFolder(T("bare").c_str(), true));
    EXPECT_FALSE(PathManager::RemoveFolder(nullptr, true));
}

TEST_F(PathsTests, AFolderThatCannotGoWhollyIsLeftWholeAndTheReasonNamesThePart)
{
    struct Case
    {
        char const* what;
        bool forSuperUser; // whether the case can be made when permissions don't stop the user
        std::function<void(fs::path const&)> make;
        char const* reason;
    };
    Case const cases[] = {
        {"nested too deeply", true,
         [](fs::path const& f)
         {
             // 140 nested "d" components make a tree deeper than the removal accepts.
             fs::path deep = f;
             for (int i = 0; i < 140; ++i)
                 deep /= "d";
             fs::create_directories(deep);
         },
         "is nested too deeply"},
        {"a sub-folder that can't be changed", false,
         [](fs::path const& f)
         {
             fs::create_directories(f / "locked");
             Touch((f / "locked" / "in.dat").string());
             // Mode 0500 allows reading and entering but not writing, so the entries inside can't
             // be unlinked.
             chmod((f / "locked").c_str(), 0500);
         },
         "'cat/locked' can't be changed"},
        {"a sub-folder that can't be read", false,
         [](fs::path const& f)
         {
             fs::create_directories(f / "closed");
             // Mode 0300 allows writing and entering but not reading, so the folder can't be
             // listed.
             chmod((f / "closed").c_str(), 0300);
         },
         "'cat/closed' can't be changed"},
    };
    for (Case const& c : cases)
    {
        // A superuser passes permission checks, so the permission cases can't be built and are
        // skipped.
        if (!c.forSuperUser && geteuid() == 0) continue;
        fs::path const folder = T("cat");
        fs::create_directories(folder / "sub");
        Touch((folder / "top.dat").string());
        Touch((folder / "sub" / "inner.dat").string());
        c.make(folder);
        String why;
        // The reason must name the blocking part relative to the folder's parent, as in
        // 'cat/locked'.
        EXPECT_FALSE(PathManager::RemoveFolder(folder.c_str(), true, &why)) << c.what;
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.what << ": " << why;
        // Untouched siblings such as top.dat and sub/inner.dat must still exist. Nothing may be
        // removed before the blocking part is found.
        EXPECT_TRUE(fs::exists(folder / "top.dat")) << c.what;
        EXPECT_TRUE(fs::exists(folder / "sub" / "inner.dat")) << c.what;
        // Permissions are opened again so cleanup can delete everything. skip_permission_denied
        // keeps the iterator from throwing on the unreadable folder.
        for (auto const& entry :
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied))
            chmod(entry.path().c_str(), 0700);
        std::error_code error;
        fs::remove_all(folder, error);
    }
}

TEST_F(PathsTests, RemovingALinkedFolderWithContentsRemovesOnlyTheLink)
{
    fs::create_directories(T("target"));
    Touch(T("target/precious.dat"));
    fs::create_directories(T("holder"));
    // One link sits inside a folder that will be removed, and another is removed directly.
    fs::create_directory_symlink(T("target"), T("holder/linked"));
    fs::create_directory_symlink(T("target"), T("link"));

    // Removing a link to a folder removes only the link itself.
    EXPECT_TRUE(PathManager::RemoveFolder(T("link").c_str(), true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(T("link"))));
    EXPECT_TRUE(PathManager::RemoveFolder(T("holder").c_str(), true));
    // Removing the folder holding a link leaves what the link points to untouched.
    EXPECT_TRUE(fs::exists(T("target/precious.dat")));
}

TEST_F(PathsTests, FilesExistRenameAndGo)
{
    std::string const a = T("a.tvp");
    std::string const b = T("b.tvp");
    EXPECT_FALSE(PathManager::Exists(a.c_str()));
    Touch(a);
    EXPECT_TRUE(PathManager::Exists(a.c_str()));
    // Exists is true for folders as well as files.
    EXPECT_TRUE(PathManager::Exists(temp.string().c_str()));
    EXPECT_TRUE(PathManager::Rename(a.c_str(), b.c_str()));
    EXPECT_FALSE(PathManager::Exists(a.c_str()));
    // Once the source is gone, renaming it fails.
    EXPECT_FALSE(PathManager::Rename(a.c_str(), b.c_str()));
    EXPECT_TRUE(PathManager::RemoveFile(b.c_str()));
    EXPECT_FALSE(PathManager::RemoveFile(b.c_str()));
    EXPECT_FALSE(PathManager::Exists(nullptr));
    EXPECT_FALSE(PathManager::Rename(nullptr, b.c_str()));
    EXPECT_FALSE(PathManager::RemoveFile(nullptr));
}

// A rename never replaces anything at the new name, not even what appears there while it runs:
// nothing moves and the reason is EEXIST. Each row runs twice: with the system refusing to replace,
// and as on NFS, CIFS and FUSE, where it can't (renameat2 answers EINVAL) and a file is linked
// under its new name instead, a folder renamed after a look; rows of a disk that makes no links
// either (linkat answers the row's error) run only there, and a file is then renamed after a look
// too. The rows of a save meanwhile run only where a file is linked: the save put over the old name
// between the link and the unlink stays. Another user's file in a sticky folder is renamed as a
// user who owns neither (root only, as are the rows that give files away elsewhere).
TEST_F(PathsTests, RenamesNeverReplaceWhatIsThereOrAppearsMeanwhile)
{
    enum class At
    {
        Nothing,
        File,
        EmptyFolder,
        FullFolder,
        FileMeanwhile,   // a file saved there while the rename runs
        FolderMeanwhile, // an empty folder made there while the rename runs
    };
    enum class From
    {
        File,
        Link,
        Folder,
        Missing,
        SavedOverAfterLink, // a file another save replaces between the link and the unlink
        OthersInSticky,     // another user's file anyone may write, in a sticky folder anyone may write
    };
    struct Row
    {
        char const* what;
        From from;
        At at;
        int error;         // 0: renamed
        int linkError = 0; // a disk that makes no links: linkat answers this
    };
    Row const rows[] = {
        {"a file onto a free name", From::File, At::Nothing, 0},
        {"a file onto a file", From::File, At::File, EEXIST},
        {"a file onto a file saved meanwhile", From::File, At::FileMeanwhile, EEXIST},
        {"a file onto a folder", From::File, At::EmptyFolder, EEXIST},
        {"a link onto a free name (the link moves)", From::Link, At::Nothing, 0},
        {"a folder onto a free name", From::Folder, At::Nothing, 0},
        {"a folder onto an empty folder", From::Folder, At::EmptyFolder, EEXIST},
        {"a folder onto a folder with a file", From::Folder, At::FullFolder, EEXIST},
        {"a folder onto an empty folder made meanwhile", From::Folder, At::FolderMeanwhile, EEXIST},
        {"a missing file", From::Missing, At::Nothing, ENOENT},
        {"a file onto a free name where nothing links (EPERM)", From::File, At::Nothing, 0, EPERM},
        {"a file onto a file where nothing links (EROFS)", From::File, At::File, EEXIST, EROFS},
        {"another user's file in a sticky folder", From::OthersInSticky, At::Nothing, EPERM},
        {"a file whose old name a save takes between the link and the unlink", From::SavedOverAfterLink,
         At::Nothing, 0},
    };
    // Rows that can't take another user are collected here and reported once, after all rows have
    // run.
    std::vector<std::string> skipped;
    for (bool const refusing : {true, false})
    {
        for (Row const& row : rows)
        {
            // The link-error rows and the save-after-link row only make sense on the fallback
            // path, so they run only in the second pass.
            if (refusing && (row.linkError != 0 || row.from == From::SavedOverAfterLink)) continue;
            SCOPED_TRACE(std::string(row.what) + (refusing ? "" : ", file system that can't refuse"));
            std::error_code ec;
            // Each row starts from an empty "r" folder, so nothing carries over from the previous
            // row.
            fs::remove_all(T("r"), ec);
            fs::create_directories(T("r"));
            std::string const from = T("r/from");
            std::string const to = T("r/to");
            // "aim" is the link target and is checked after every row to show it was never
            // changed.
            std::ofstream(T("r/aim")) << "aim";
            switch (row.from)
            {
            case From::File:
            case From::SavedOverAfterLink:
            case From::OthersInSticky:
                std::ofstream(from) << "moved";
                break;
            case From::Link:
                fs::create_symlink(T("r/aim"), from);
                break;
            case From::Folder:
                fs::create_directories(from);
                std::ofstream(from + "/inner") << "moved";
                break;
            case From::Missing:
                break;
            }
            if (row.at == At::File) std::ofstream(to) << "there";
            if (row.at == At::EmptyFolder || row.at == At::FullFolder) fs::create_directories(to);
            if (row.at == At::FullFolder) std::ofstream(to + "/inner") << "there";
            // By default nothing happens during the rename. The FileMeanwhile and FolderMeanwhile
            // rows instead make the target appear while the rename runs.
            std::function<void()> meanwhile = [] {};
            if (row.at == At::FileMeanwhile) meanwhile = [&] { std::ofstream(to) << "there"; };
            if (row.at == At::FolderMeanwhile) meanwhile = [&] { fs::create_directories(to); };
            std::function<void()> afterLink;
            if (row.from == From::SavedOverAfterLink)
                afterLink = [&]
                {
                    std::ofstream(T("r/saving")) << "saved";
                    fs::rename(T("r/saving"), from);
                };
            // The rename, told as a child tells it: "1" where it was made (else "0"), the renameat2
            // calls, a space and its reason.
            auto const rename = [&]() -> std::optional<std::string>
            {
                // errno is reset, so a failed Rename that sets no errno reports 0 rather than an
                // earlier value.
                errno = 0;
                // The hook receives the meanwhile action and renameat2's answer: 0 lets the call
                // run, EINVAL acts as a file system that can't refuse. It also receives linkat's
                // error and the after-link action, and counts renameat2 calls.
                RenameHook hook(meanwhile, refusing ? 0 : EINVAL, row.linkError, afterLink);
                bool const renamed = PathManager::Rename(from.c_str(), to.c_str());
                int const error = renamed ? 0 : errno;
                return std::string(renamed ? "1" : "0") + std::to_string(hook.Calls()) + " " +
                       std::to_string(error);
            };
            std::optional<std::string> report;
            if (row.from == From::OthersInSticky)
            {
                // Only root can make "r" sticky and writable by all (01777) and give the file to
                // user 20001 with mode 0666. The child then drops to user and group 20002, which
                // own neither.
                bool const given = geteuid() == 0 && ::chmod(T("r").c_str(), 01777) == 0 &&
                                   ::chown(from.c_str(), 20001, 20001) == 0 &&
                                   ::chmod(from.c_str(), 0666) == 0;
                ownmounts::ChildOutcome const child = ownmounts::InChild(
                    [given] {
                        return given && setgroups(0, nullptr) == 0 && setgid(20002) == 0 &&
                               setuid(20002) == 0;
                    },
                    rename);
                // A child exit code of 77 marks the row as unable to run, so it is recorded as
                // skipped instead of failing.
                if (child.code == 77)
                {
                    skipped.push_back(row.what);
                    continue;
                }
                // Only a child that ends with code 0 hands back a report. In any other case the
                // report stays empty and the assertion below fails.
                if (child.code == 0) report = child.report;
            }
            else
                report = rename();
            ASSERT_TRUE(report.has_value());
            bool const renamed = (*report)[0] == '1';
            int calls = 0;
            int error = 0;
            std::istringstream(report->substr(1)) >> calls >> error;
            // Every row makes exactly one renameat2 call, whether or not the fallback then runs.
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(error, row.error) << std::strerror(error);
            EXPECT_EQ(renamed, row.error == 0);
            // A missing source leaves nothing else to check.
            if (row.from == From::Missing) continue;
            // What moved is whole under the new name and gone from the old (which keeps a save made
            // there meanwhile); what did not is as it was, under its one name.
            std::string const moved = row.from == From::Folder ? "/inner" : "";
            bool const savedOver = row.from == From::SavedOverAfterLink;
            // The old name is gone only after a rename, except when a save took it after the link;
            // that save stays.
            EXPECT_EQ(fs::exists(fs::symlink_status(from)), !renamed || savedOver);
            // The content sits under the new name when renamed and the old one when not. A link
            // reads through to "aim", and a folder's content is checked at "/inner".
            EXPECT_EQ(ReadText((renamed ? to : from) + moved), row.from == From::Link ? "aim" : "moved");
            // A link moves as a link; its target is not copied in its place.
            EXPECT_EQ(fs::is_symlink(renamed ? to : from), row.from == From::Link);
            EXPECT_EQ(ReadText(T("r/aim")), "aim");
            if (savedOver)
            {
                EXPECT_EQ(ReadText(from), "saved");
            }
            if (row.at == At::Nothing)
            {
                // With nothing at the target beforehand, something is there afterwards only if the
                // rename happened.
                EXPECT_EQ(fs::exists(fs::symlink_status(to)), renamed);
            }
            if (row.at == At::File || row.at == At::FileMeanwhile)
            {
                EXPECT_EQ(ReadText(to), "there");
            }
            if (row.at == At::FullFolder)
            {
                EXPECT_EQ(ReadText(to + "/inner"), "there");
            }
            if (row.at == At::EmptyFolder || row.at == At::FolderMeanwhile)
            {
                EXPECT_TRUE(fs::is_directory(to) && fs::is_empty(to));
            }
        }
    }
    // Skipped rows fail the test where ownmounts::Required() says they must run, and only skip it
    // elsewhere.
    if (!skipped.empty())
    {
        if (ownmounts::Required())
            FAIL() << "rows that CI requires could not run (another user can't be taken): " << skipped[0];
        else
            GTEST_SKIP() << "rows skipped (another user can't be taken): " << skipped[0];
    }
}

// A stand-in opener on PATH records how it was called, so the tests see exactly what the
// desktop would be given.
TEST_F(PathsTests, DesktopOpenerGetsThePathAsOneArgumentWithoutAShell)
{
    fs::create_directories(T("bin"));
    std::string const opener = T("bin/xdg-open");
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$TORVANE_OPEN_LOG\"\n"
                             "exit \"${TORVANE_OPEN_STATUS:-0}\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    std::string const log = T("open.log");
    ScopedEnv path("PATH", T("bin").c_str());
    ScopedEnv logEnv("TORVANE_OPEN_LOG", log.c_str());
    auto lastCall = [&]
    {
        std::stringstream s;
        s << std::ifstream(log).rdbuf();
        return s.str();
    };

    // Quotes, a semicolon, $(…) and backticks would all act if a shell saw this text.
    std::string const awkward = T("it's a \"patch\"; touch pwned $(id) `id`.pdf");
    EXPECT_TRUE(Shell::Run(awkward.c_str()));
    // One argument, passed through exactly as given.
    EXPECT_EQ(lastCall(), "1\n" + awkward + "\n");
    // No "pwned" file in the working folder shows that no shell ran the text.
    EXPECT_FALSE(fs::exists("pwned"));

    EXPECT_TRUE(Shell::ExploreFolder(temp.string().c_str()));
    EXPECT_EQ(lastCall(), "1\n" + temp.string() + "\n");

    EXPECT_TRUE(Shell::Run("-v")); // never taken for an option
    // A path starting with '-' is passed as "./-v", so the opener can't read it as an option.
    EXPECT_EQ(lastCall(), "1\n./-v\n");

    {
        ScopedEnv status("TORVANE_OPEN_STATUS", "4");
        // A non-zero exit status from the opener makes Run return false.
        EXPECT_FALSE(Shell::Run(temp.string().c_str()));
    }
    EXPECT_FALSE(Shell::Run(nullptr));
    EXPECT_FALSE(Shell::ExploreFolder(""));

    // With no opener on PATH, ExploreFolder returns false.
    ScopedEnv noOpener("PATH", T("nothing-here").c_str());
    EXPECT_FALSE(Shell::ExploreFolder(temp.string().c_str()));
}

namespace
{
// A plug-in core that keeps the folders it saw right after it was built.
class FolderProbe : public PluginBase
{
public:
    // The member initialisers run after PluginBase's constructor has set the folders from the
    // root, so they capture what that construction set.
    explicit FolderProbe(std::string const& root)
        : PluginBase(0, nullptr, root.c_str()), data(GetDataPath()), images(GetImagePath()),
          presets(GetPresetsPath())
    {
    }
    // Render does nothing; the probe is only built and read.
    void Render(float*, float*, float*, float*, long, int) override {}

    std::string data;
    std::string images;
    std::string presets;
};
} // namespace

TEST_F(PathsTests, TwoInstancesBuiltOnTwoThreadsKeepTheirOwnFolders)
{
    std::atomic<int> wrong{0};
    // Each probe's three folders, and the thread's root, must match its own root on every round.
    // Any mismatch means the other thread's construction leaked in.
    auto build = [&wrong](std::string const& home)
    {
        for (int i = 0; i < 2000; ++i)
        {
            FolderProbe probe(home);
            if (probe.data != home + "Data/" || probe.images != home + "Data/Images/" ||
                probe.presets != home + "Data/Patches/" || std::string(GetRootPath()) != home)
                wrong.fetch_add(1);
        }
    };
    // Two threads with different roots build probes at the same time, 2000 each.
    std::thread first(build, std::string("/home/first/Torvane/"));
    std::thread second(build, std::string("/home/second/Torvane/"));
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);

    // A thread that set no folders reads those set last by any thread.
    std::string seen;
    // A thread that set no folders of its own sees the ones set last, by whichever thread finished
    // last.
    std::thread([&] { seen = GetRootPath(); }).join();
    EXPECT_TRUE(seen == "/home/first/Torvane/" || seen == "/home/second/Torvane/") << seen;
}
