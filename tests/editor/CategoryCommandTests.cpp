// The category and preset commands every browser and dialog offers, failing as a disk makes them
// fail: each row runs one command and checks what the user is told, and that nothing on the disk
// changed. A name refused or already in use says so; any other failure gives the system's reason.
//
// The read-only rows run in a child process with a mount namespace of its own, where the presets'
// folder is mounted read-only over itself. A machine that can't make one skips them, and fails
// them instead when TORVANE_REQUIRE_MOUNTS=1 (CI).

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "editor/CategoryCommands.h"
#include "editor/TPatchList.h"
#include "framework/PresetManager.h"
#include "support/OwnMounts.h"
#include "support/RecordingMessageSink.h"
#include "support/syscalls/RenameHook.h"

namespace fs = std::filesystem;

namespace
{

enum class Command
{
    AddCategory,
    DeleteCategory,
    RenameCategory,
    DeletePreset,
    RenamePreset,
};

enum class Disk
{
    Writable,
    ReadOnly,      // the presets' folder mounted read-only
    FailingRename, // every rename answers EIO
};

struct Row
{
    char const* what;
    Command command;
    Disk disk;
    char const* answer; // the name typed, for the commands that ask one
    char const* told;   // "caption: text" of the one message
};

std::vector<Row> Rows()
{
    char const* const inUse =
        "Torvane Error: Could not rename preset. The new name is invalid or already in use";
    char const* const categoryInUse =
        "Torvane Error: Could not rename category. The new name is invalid or already in use";
    return {
        {"a preset renamed to a name in use", Command::RenamePreset, Disk::Writable, "B", inUse},
        {"a preset renamed to a name that is none", Command::RenamePreset, Disk::Writable, "a/b", inUse},
        {"a category renamed to a name in use", Command::RenameCategory, Disk::Writable, "Leads",
         categoryInUse},
        {"a category added under a name in use", Command::AddCategory, Disk::Writable, "Leads",
         ": Error: New category named 'Leads' could not be created. File exists"},
        {"a preset renamed on a failing disk", Command::RenamePreset, Disk::FailingRename, "New",
         "Torvane Error: Could not rename preset: Input/output error"},
        {"a category renamed on a failing disk", Command::RenameCategory, Disk::FailingRename, "New",
         "Torvane Error: Could not rename category: Input/output error"},
        {"a preset renamed on a read-only disk", Command::RenamePreset, Disk::ReadOnly, "New",
         "Torvane Error: Could not rename preset: Read-only file system"},
        {"a category renamed on a read-only disk", Command::RenameCategory, Disk::ReadOnly, "New",
         "Torvane Error: Could not rename category: Read-only file system"},
        {"a category added on a read-only disk", Command::AddCategory, Disk::ReadOnly, "Keys",
         ": Error: New category named 'Keys' could not be created. Read-only file system"},
        {"a preset deleted on a read-only disk", Command::DeletePreset, Disk::ReadOnly, nullptr,
         "Torvane Error: Could not delete Preset: Read-only file system"},
        {"a category deleted on a read-only disk", Command::DeleteCategory, Disk::ReadOnly, nullptr,
         "Torvane Error: Could not delete Category folder: the folder holding 'Bass' can't be changed "
         "(Read-only file system)"},
    };
}

// Every path below the folder with its contents (folders: "/").
std::map<std::string, std::string> Snapshot(fs::path const& folder)
{
    std::map<std::string, std::string> entries;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
    {
        std::ifstream in(entry.path());
        entries[entry.path().string()] =
            entry.is_directory() ? "/" : std::string(std::istreambuf_iterator<char>(in), {});
    }
    return entries;
}

// Runs `body` in a child process where `folder` is mounted read-only over itself: what it
// returns; nothing where the system gives no mount namespace.
std::optional<std::string> InReadOnlyChild(fs::path const& folder, std::function<std::string()> const& body)
{
    ownmounts::ChildOutcome const child = ownmounts::InChild(
        [&] { return ownmounts::EnterMountNamespace() && ownmounts::BindReadOnly(folder.string()); },
        [&] { return std::optional<std::string>(body()); });
    std::string const& report = child.report;
    int const code = child.code;
    if (code == 77) return std::nullopt;
    if (code != 0) return "the child failed (" + std::to_string(code) + ")";
    return report;
}

class CategoryCommandTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        page = MakeRoot(767, 638, 0, 0);
        root = fs::path(home.Path()) / "Commands";
        format.extension = "trv";
        format.formatName = "TorvanePatch";
    }
    void TearDown() override
    {
        page.reset();
        EditorTest::TearDown();
    }

    // Bass holding A and B, Leads holding C; Bass and its preset A selected.
    void MakeTree()
    {
        std::error_code error;
        fs::remove_all(root, error);
        fs::create_directories(root / "Bass");
        fs::create_directories(root / "Leads");
        for (char const* name : {"Bass/A.trv", "Bass/B.trv", "Leads/C.trv"})
            std::ofstream(root / name) << name;
        manager = std::make_unique<PresetManager>();
        manager->Init(root.c_str(), format);
        categories = std::make_unique<TPatchList>();
        items = std::make_unique<TPatchList>();
        categories->Create(page.get(), 1, 10, 10, 100, 10);
        items->Create(page.get(), 2, 120, 10, 100, 10);
        categories->SetList(&manager->GetList());
        categories->SetSelection("Bass");
        ShowItems();
        items->SetSelection("A");
    }
    void ShowItems()
    {
        CascadeList::Item* const category = categories->GetSelectedItem();
        items->SetList(category != nullptr && category->isSubList ? category->subList : nullptr);
    }

    // Runs the command, answering `answer` to its name question and yes to any other; the
    // messages that are no questions, as "caption: text".
    std::vector<std::string> Run(Command command, char const* answer)
    {
        RecordingMessageSink messages(true);
        categorycommands::NameAsker const ask = [answer](char const*, char const*, String& result)
        {
            result = answer != nullptr ? answer : "";
            return answer != nullptr;
        };
        switch (command)
        {
        case Command::AddCategory:
            categorycommands::AddCategory(*manager, *categories, items.get(), ask);
            break;
        case Command::DeleteCategory:
            categorycommands::DeleteCategory(*manager, *categories, items.get());
            break;
        case Command::RenameCategory:
            categorycommands::RenameCategory(*manager, *categories, items.get(), ask);
            break;
        case Command::DeletePreset:
            categorycommands::DeletePreset(*manager, *categories, *items);
            break;
        case Command::RenamePreset:
            categorycommands::RenamePreset(*manager, *categories, *items, ask, [this] { ShowItems(); });
            break;
        }
        std::vector<std::string> told;
        for (auto const& m : messages.Messages())
            if (!m.question) told.push_back(m.caption + ": " + m.text);
        return told;
    }

    std::unique_ptr<RecordingWindow> page;
    fs::path root;
    ParameterFileFormat format;
    std::unique_ptr<PresetManager> manager;
    std::unique_ptr<TPatchList> categories;
    std::unique_ptr<TPatchList> items;
};

} // namespace

TEST_F(CategoryCommandTest, FailuresSayWhyAndChangeNothing)
{
    std::vector<std::string> skipped;
    for (Row const& row : Rows())
    {
        SCOPED_TRACE(row.what);
        MakeTree();
        auto const before = Snapshot(root);
        // One line per message, then "unchanged" or "changed".
        auto const run = [&]
        {
            std::string report;
            for (std::string const& told : Run(row.command, row.answer))
                report += told + "\n";
            return report + (Snapshot(root) == before ? "unchanged" : "changed");
        };
        std::optional<std::string> report;
        if (row.disk == Disk::ReadOnly)
            report = InReadOnlyChild(root, run);
        else
        {
            RenameHook hook(nullptr, row.disk == Disk::FailingRename ? EIO : 0);
            report = run();
        }
        if (!report)
        {
            skipped.push_back(row.what);
            continue;
        }
        EXPECT_EQ(*report, std::string(row.told) + "\nunchanged");
    }
    if (!skipped.empty())
    {
        std::string list;
        for (std::string const& s : skipped)
            list += "\n  " + s + " (no mount namespace)";
        if (ownmounts::Required())
            FAIL() << "rows that CI requires could not run:" << list;
        else
            GTEST_SKIP() << "rows skipped:" << list;
    }
}
