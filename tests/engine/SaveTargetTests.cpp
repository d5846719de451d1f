// Every kind of file the instrument saves (patches, waveforms, timeline presets, MIDI-learn
// mappings) against something planted where the writer works: a link, a FIFO or a folder at the
// name of its temporary file, or at the file it replaces. Nothing planted is written through or
// removed; a link in place of the file is replaced; a FIFO or folder there refuses the save.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "EditingTestSupport.h"
#include "framework/MidiLearn.h"
#include "framework/SaveReport.h"
#include "framework/Streams.h"
#include "support/HostileEntries.h"
#include "support/RecordingMessageSink.h"
#include "support/TemporaryDataHome.h"
#include "support/syscalls/MeanwhileScene.h"
#include "support/syscalls/OwnerRowSave.h"
#include "support/syscalls/SyscallLog.h"

using namespace editing;
namespace fs = std::filesystem;

namespace
{

// The temporary names writers try, in order: "AAAAAA", "BBBBBB", ...
int nameCount = 0;
std::string PlannedName()
{
    return std::string(6, static_cast<char>('A' + nameCount++ % 26));
}

enum class Plant
{
    LinkAtTemporaryName,
    FifoAtTemporaryName,
    FolderAtTemporaryName,
    LinkAtTarget,
    LinkAtTargetDotTmp, // where earlier versions put their temporary file
    FifoAtTarget,
    FolderAtTarget,
};

struct PlantRow
{
    char const* what;
    Plant plant;
    bool saved;
};

PlantRow const kPlants[] = {
    {"a link at the temporary name", Plant::LinkAtTemporaryName, true},
    {"a FIFO at the temporary name", Plant::FifoAtTemporaryName, true},
    {"a folder at the temporary name", Plant::FolderAtTemporaryName, true},
    {"a link at the file", Plant::LinkAtTarget, true},
    {"a link at the file's name with .tmp", Plant::LinkAtTargetDotTmp, true},
    {"a FIFO at the file", Plant::FifoAtTarget, false},
    {"a folder at the file", Plant::FolderAtTarget, false},
};

struct Kind
{
    char const* what;
    std::function<fs::path()> target; // the file a save writes
    char const* failure;              // the message of a failed save, before the reason
    char const* done;                 // how a save whose folder was not synced is told, before the reason
    char const* savedCaption;         // the caption it is told under
    std::function<bool(Kind const&)> save; // true when saved; tells the user as the editor does
};

// What a save came to: whether it saved, and the messages the user was given.
struct Saved
{
    bool saved = false;
    std::vector<std::string> told;
    std::vector<std::string> captions;
};

Saved Save(Kind const& kind)
{
    RecordingMessageSink messages;
    Saved result{kind.save(kind), {}, {}};
    for (auto const& m : messages.Messages())
    {
        result.told.push_back(m.text);
        result.captions.push_back(m.caption);
    }
    return result;
}

// The entries of a folder whose names start as the writers' temporary files.
std::vector<std::string> TemporaryEntries(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
    {
        std::string const name = entry.path().filename().string();
        if (name.rfind(kTemporaryNamePrefix, 0) == 0) names.push_back(name);
    }
    return names;
}

class SaveTargets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t = &FreshInstrument();
        SetTemporaryNameSource(PlannedName);
    }
    void TearDown() override { SetTemporaryNameSource(nullptr); }

    std::vector<Kind> Kinds()
    {
        auto preset = [](PresetManager* m, char const* name)
        { return fs::path(m->MakePresetPath("Planted", name).ToStdString()); };
        fs::path const mappings = fs::path(home.Path()) / "Data" / "MidiLearnMappings.dat";
        return {
            {"patch", [=, this] { return preset(t->GetPatchPresetManager(), "Pad(User)"); },
             "Error: Could not save patch", "The patch was saved", "Patch saved",
             [this](Kind const& k)
             {
                 SaveOutcome outcome;
                 t->SavePatch("Planted", "Pad", &outcome);
                 return ReportSave(outcome, k.failure, k.done, "Error", k.savedCaption);
             }},
            {"waveform", [=, this] { return preset(t->GetWaveformPresetManager(), "Wave(User)"); },
             "Error: Could not save waveform", "The waveform was saved", "Waveform saved",
             [this](Kind const& k)
             {
                 SaveOutcome outcome;
                 t->SaveWaveform(&t->GetVoiceDef(0)->waveDef, 0, "Planted", "Wave(User)", &outcome);
                 return ReportSave(outcome, k.failure, k.done, "Error", k.savedCaption);
             }},
            {"timeline preset", [=, this] { return preset(t->GetTimelinePresetManager(), "Sweep(User)"); },
             "Could not save the timeline preset \"Sweep(User)\"",
             "The timeline preset \"Sweep(User)\" was saved", "Timeline preset saved",
             [this](Kind const&)
             { return t->SaveTimelinePreset("Planted", "Sweep(User)", std::vector<bool>(6, true)); }},
            {"MIDI-learn mappings", [=] { return mappings; }, "Could not save the MIDI-learn mappings",
             "The MIDI-learn mappings were saved", "MIDI-learn mappings saved",
             [=](Kind const& k)
             {
                 MidiLearnManager learn;
                 learn.AutoLoadAndSave(mappings.c_str());
                 bool const saved = learn.DoAutoSave();
                 bool told = false;
                 if (std::string const report = learn.TakeSaveReport(&told); !report.empty())
                     MessagePopup(report.c_str(), told ? k.savedCaption : "Error");
                 return saved;
             }},
        };
    }

    // The target's folder made anew; the target holds "old" with that mode (none for 0).
    static void PlantTarget(fs::path const& target, mode_t oldMode)
    {
        std::error_code error;
        fs::remove_all(target.parent_path(), error);
        fs::create_directories(target.parent_path());
        if (oldMode == 0) return;
        std::ofstream(target) << "old";
        ASSERT_EQ(chmod(target.c_str(), oldMode), 0);
    }

    TemporaryDataHome home;
    Torvane* t = nullptr;
};

} // namespace

TEST_F(SaveTargets, NothingPlantedIsWrittenThroughAndALinkAtTheFileIsReplaced)
{
    RecordingMessageSink messages;
    for (Kind const& kind : Kinds())
    {
        for (PlantRow const& row : kPlants)
        {
            SCOPED_TRACE(std::string(kind.what) + ", " + row.what);
            fs::path const target = kind.target();
            fs::path const folder = target.parent_path();
            std::error_code error;
            fs::remove_all(folder, error);
            fs::create_directories(folder);
            fs::path const victim = fs::path(home.Path()) / "victim.dat";
            {
                std::ofstream(victim) << "victim";
            }
            nameCount = 0;
            fs::path const temporary = folder / (std::string(kTemporaryNamePrefix) + "AAAAAA");
            fs::path planted = target;
            if (row.plant == Plant::LinkAtTemporaryName || row.plant == Plant::FifoAtTemporaryName ||
                row.plant == Plant::FolderAtTemporaryName)
                planted = temporary;
            if (row.plant == Plant::LinkAtTargetDotTmp) planted = target.string() + ".tmp";
            switch (row.plant)
            {
            case Plant::LinkAtTemporaryName:
            case Plant::LinkAtTarget:
            case Plant::LinkAtTargetDotTmp:
                fs::create_symlink(victim, planted);
                break;
            case Plant::FifoAtTemporaryName:
            case Plant::FifoAtTarget:
                ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
                break;
            case Plant::FolderAtTemporaryName:
            case Plant::FolderAtTarget:
                fs::create_directory(planted);
                break;
            }
            FifoWatchdog watchdog({planted});

            Saved const result = Save(kind);
            bool const saved = result.saved;
            EXPECT_FALSE(watchdog.End()) << "a FIFO was opened";
            // A FIFO or folder at the file says what it is.
            if (row.plant == Plant::FifoAtTarget || row.plant == Plant::FolderAtTarget)
            {
                std::string const what = row.plant == Plant::FifoAtTarget
                                             ? target.filename().string() + " is not a regular file"
                                             : std::strerror(EISDIR);
                EXPECT_EQ(result.told, std::vector<std::string>{kind.failure + (": " + what)});
            }
            EXPECT_EQ(saved, row.saved);
            EXPECT_EQ(ReadFile(victim), "victim");
            // What was planted stays as it was, except a link at the file, which the file replaces.
            fs::file_status const now = fs::symlink_status(planted);
            switch (row.plant)
            {
            case Plant::LinkAtTemporaryName:
            case Plant::LinkAtTargetDotTmp:
                EXPECT_TRUE(fs::is_symlink(now));
                break;
            case Plant::LinkAtTarget:
                EXPECT_TRUE(fs::is_regular_file(now));
                EXPECT_GT(fs::file_size(target), 0u);
                break;
            case Plant::FifoAtTemporaryName:
            case Plant::FifoAtTarget:
                EXPECT_TRUE(fs::is_fifo(now));
                break;
            case Plant::FolderAtTemporaryName:
            case Plant::FolderAtTarget:
                EXPECT_TRUE(fs::is_directory(now));
                EXPECT_TRUE(fs::is_empty(planted));
                break;
            }
            if (row.saved)
            {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            }
            // No temporary file of the writer's is left behind.
            std::vector<std::string> const left = TemporaryEntries(folder);
            bool const plantedThere = planted == temporary;
            EXPECT_EQ(left.size(), plantedThere ? 1u : 0u);
        }
    }
}

namespace
{

// Another save through the plug-in's writer, in place where the file is another user's.
int SaveOtherBytes(std::string const& target, std::string const& bytes)
{
    ReplacingFileWriter writer;
    if (writer.Open(target.c_str())) writer.WriteBytes(bytes.data(), bytes.size());
    return writer.Close() ? 0 : 1;
}

} // namespace

// Each save, call by call on the real descriptors: the temporary file takes the old file's
// mode before any data; its data are synced before the rename and the folder after it. A failed
// write, data sync, close or rename leaves the old file and no temporary file, and the user is
// told why, once; a failed folder sync leaves the file saved and says so. A file written in place
// is written whole under its lock, into the file its name holds when the save ends.
TEST_F(SaveTargets, DataAreSyncedBeforeTheRenameAndTheFolderAfterIt)
{
    SetTemporaryNameSource(nullptr);
    mode_t const mask = umask(022);
    for (Kind const& kind : Kinds())
    {
        for (ReplaceCallRow const& row : ReplaceCallRows())
        {
            SCOPED_TRACE(std::string(kind.what) + ", " + row.what);
            fs::path const target = kind.target();
            ASSERT_NO_FATAL_FAILURE(PlantTarget(target, row.oldMode));
            if (row.oldOwner != 0 && chown(target.c_str(), row.oldOwner, row.oldOwner) != 0)
            {
                if (MountsRequired()) ADD_FAILURE() << "the file can't be given to another user";
                std::printf("skipped %s: only root may give a file to another user\n", row.what);
                continue;
            }
            Saved result;
            std::string story;
            {
                SyscallLog log(kTemporaryNamePrefix, target.filename().c_str());
                if (row.failing != nullptr) log.Fail(row.failing, row.error);
                MeanwhileScene const scene(row, log, kTemporaryNamePrefix, target.string(), SaveOtherBytes);
                result = Save(kind);
                story = log.Story();
                scene.Check();
            }
            EXPECT_EQ(story, row.story);
            EXPECT_EQ(result.saved, row.saved);
            EXPECT_TRUE(TemporaryEntries(target.parent_path()).empty());
            struct stat facts
            {
            };
            ASSERT_EQ(stat(target.c_str(), &facts), row.saved || row.oldMode != 0 ? 0 : -1);
            if (row.saved || row.oldMode != 0)
            {
                EXPECT_EQ(ReadFile(target) == "old", !row.saved);
                EXPECT_EQ(facts.st_mode & 07777, row.oldMode != 0 ? row.oldMode : 0644u);
                EXPECT_EQ(facts.st_uid, row.oldOwner != 0 ? row.oldOwner : geteuid());
                EXPECT_EQ(facts.st_gid, row.oldOwner != 0 ? row.oldOwner : getegid());
            }
            EXPECT_EQ(result.told, row.Messages(kind.failure, kind.done, target.filename().string()));
            // A file saved whose folder was not synced is told under a caption that says it was saved.
            if (row.told == ReplaceCallRow::FolderNotSynced && result.captions.size() == 1)
            {
                EXPECT_EQ(result.captions[0], kind.savedCaption);
            }
        }
    }
    umask(mask);
}

TEST(TemporaryFiles, AreNewNamedAlikeAndOutsideEveryListedExtension)
{
    TemporaryDataHome home;
    std::vector<std::string> names;
    int const folder = open(home.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int i = 0; i < 50; ++i)
    {
        std::string name;
        int const fd = CreateTemporaryFile(folder, name);
        ASSERT_GE(fd, 0);
        struct stat facts
        {
        };
        ASSERT_EQ(fstat(fd, &facts), 0);
        close(fd);
        EXPECT_TRUE(fs::is_regular_file(fs::path(home.Path()) / name)) << name;
        EXPECT_EQ(name.size(), sizeof kTemporaryNamePrefix - 1 + 6) << name;
        EXPECT_EQ(name.rfind(kTemporaryNamePrefix, 0), 0u) << name;
        // No '.' after the prefix: no extension any kind of file is listed by.
        EXPECT_EQ(name.find('.', 1), std::string::npos) << name;
        EXPECT_EQ(
            facts.st_mode & 0777, 0666u &
                                      ~[]
                                      {
                                          mode_t const m = umask(0);
                                          umask(m);
                                          return m;
                                      }());
        names.push_back(name);
    }
    close(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// A replaced file keeps exactly its ACL: the same one where it had one, none where it had none
// (not the one its folder's default would give); where the ACL can't be set on the new file, the
// old file is written in place and keeps it. Only a new file inherits its folder's default.
TEST_F(SaveTargets, AReplacedFileKeepsExactlyItsAcl)
{
    if (!KeepsAcls(home.Path().c_str())) GTEST_SKIP() << "the file system keeps no ACLs";
    for (Kind const& kind : Kinds())
    {
        for (AclRow const& row : AclRows())
        {
            SCOPED_TRACE(std::string(kind.what) + ", " + row.what);
            fs::path const target = kind.target();
            ASSERT_NO_FATAL_FAILURE(PlantTarget(target, row.oldMode));
            if (row.oldMode != 0)
            {
                ASSERT_TRUE(row.oldAcl.empty() || SetAcl(target.c_str(), row.oldAcl));
            }
            ASSERT_TRUE(SetDefaultAcl(target.parent_path().c_str(), row.folderDefault));
            Saved result;
            {
                SyscallLog log(kTemporaryNamePrefix, target.filename().c_str());
                if (row.failing != nullptr) log.Fail(row.failing, row.error);
                result = Save(kind);
            }
            EXPECT_TRUE(result.saved);
            EXPECT_NE(ReadFile(target), "old");
            struct stat facts
            {
            };
            ASSERT_EQ(stat(target.c_str(), &facts), 0);
            EXPECT_EQ(facts.st_mode & 07777, row.newMode);
            std::string const acl = AclOf(target.c_str());
            EXPECT_EQ(acl, row.newAcl == "inherited" && !acl.empty() ? acl : row.newAcl);
        }
    }
}

// A save that flags no permission shows would defeat (chattr) is refused before anything is
// named: an append-only folder would keep every temporary file, an immutable or append-only file
// can't be replaced. The reason is told, the old file stays and nothing is left beside it.
TEST_F(SaveTargets, AFlaggedFolderOrFileIsRefusedAndNothingIsLeft)
{
    for (Kind const& kind : Kinds())
    {
        for (FlagRow const& row : FlagRows())
        {
            SCOPED_TRACE(std::string(kind.what) + ", " + row.what);
            fs::path const target = kind.target();
            ASSERT_NO_FATAL_FAILURE(PlantTarget(target, 0640));
            fs::path const flagged = row.onFolder ? target.parent_path() : target;
            if (!SetInodeFlag(flagged.c_str(), row.flag, true))
            {
                if (MountsRequired()) ADD_FAILURE() << "chattr was refused";
                GTEST_SKIP() << "chattr is refused here (not root, or a file system without the flags)";
            }
            Saved const result = Save(kind);
            std::vector<std::string> const entries = TemporaryEntries(target.parent_path());
            std::string const old = ReadFile(target);
            SetInodeFlag(flagged.c_str(), row.flag, false);
            EXPECT_FALSE(result.saved);
            EXPECT_TRUE(entries.empty());
            EXPECT_EQ(old, "old");
            std::string reason = row.reason;
            if (std::size_t const at = reason.find("FILE"); at != std::string::npos)
                reason.replace(at, 4, target.filename().string());
            EXPECT_EQ(result.told, std::vector<std::string>{std::string(kind.failure) + ": " + reason});
        }
    }
}

namespace
{

struct OwnerSave
{
    Kind const* kind;
};

int SaveAsTheSaver(void* context)
{
    Kind const& kind = *static_cast<OwnerSave*>(context)->kind;
    return Save(kind).saved ? 0 : 1;
}

} // namespace

// A save by a user who is not root never takes a file from its owner or widens who may use it:
// another user's file the saver may write (through its ACL or its group) is written in place and
// keeps its owner, group, mode and ACL; the saver's own file in a group the saver is not in is
// replaced as any other where that group gains nothing, else written in place too.
TEST_F(SaveTargets, ASaveByAnotherUserKeepsTheFilesOwnerGroupModeAndAcl)
{
    bool const acls = KeepsAcls(home.Path().c_str());
    // The saver passes through every folder on the way to its files.
    ASSERT_EQ(chmod(home.Path().c_str(), 0755), 0);
    for (Kind const& kind : Kinds())
    {
        for (OwnerRow const& row : OwnerRows())
        {
            SCOPED_TRACE(std::string(kind.what) + ", " + row.what);
            fs::path const target = kind.target();
            ASSERT_NO_FATAL_FAILURE(PlantTarget(target, row.mode));
            OwnerSave context{&kind};
            if (!SaveOverAnotherUsersFile(row, target.string(), acls, SaveAsTheSaver, &context)) continue;
            EXPECT_NE(ReadFile(target), "old");
            EXPECT_TRUE(TemporaryEntries(target.parent_path()).empty());
        }
    }
}

namespace
{

MountedAclRow placedRow;

// Saves over a 0660 file with the row's ACL in `folder`: 0 when the new file has the same mode and
// ACL, 1 when it was not saved, 2 when its mode or ACL differ, 3 when the old file can't be made.
int SaveOverTheAcl(std::string const& folder)
{
    std::string const target = folder + "/Pad.fxp";
    std::string const acl = MountedAcl(placedRow);
    std::ofstream(target) << "old";
    if (chmod(target.c_str(), 0660) != 0 || !SetAcl(target.c_str(), acl)) return 3;
    ReplacingFileWriter writer;
    if (!writer.Open(target.c_str())) return 1;
    writer.WriteBytes("new", 3);
    if (!writer.Close()) return 1;
    struct stat facts
    {
    };
    if (stat(target.c_str(), &facts) != 0 || (facts.st_mode & 07777) != 0660 || AclOf(target.c_str()) != acl)
        return 2;
    return 0;
}

} // namespace

// The ACL of the file saved over is read whole whatever its size, and without /proc (a chroot, a
// container): one taken as none would give the group the mask's rights. On a tmpfs, in a mount
// namespace of its own (/proc hidden by another tmpfs), with the writer every save goes through.
TEST(SaveTargetPlaces, AnAclIsReadWholeAndWithoutProc)
{
    for (MountedAclRow const& row : MountedAclRows())
    {
        SCOPED_TRACE(row.what);
        placedRow = row;
        TemporaryDataHome home;
        int const code = RunInPlace(row.place, home.Path() + "/place", SaveOverTheAcl);
        if (code == kCannotMount && !MountsRequired())
        {
            std::printf("skipped %s: no mount namespace may be made here\n", row.what);
            continue;
        }
        EXPECT_EQ(code, 0)
            << "1: not saved, 2: mode or ACL changed, 3: no such ACL could be set, 77: no mount";
    }
}
