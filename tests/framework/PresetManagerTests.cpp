/*
 * Tests PresetManager against a real folder tree under the system temp directory, which is made
 * fresh for each test and removed afterwards. Each test lays out files with WriteFile or saves
 * through the manager, then calls Init so the manager scans the root. It then checks the cascade
 * menu through Menu, the flat next/previous order, and the bytes left on disk. Save runs
 * SaveStart, Write, Close and SaveEnd in the order the manager expects. Later tests swap the
 * global chooser, inject work into renames through RenameHook, and count the manager's rebuilt
 * events.
 */
#include "framework/PresetManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/syscalls/RenameHook.h"

namespace fs = std::filesystem;

namespace
{
using Bytes = std::string;
// Every file saved through the manager in these tests starts with these bytes: the format name, a
// carriage return, then four bytes. Expected payloads are appended to them.
Bytes const patchHeader = Bytes("TorvanePatch\r") + Bytes("\x00\x00\x80\x3F", 4);

// A file that cannot be opened reads as an empty string, so a missing file fails a content
// comparison instead of throwing.
Bytes ReadFile(fs::path const& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Parent folders are made first, so one call can lay out a category with its preset. Binary mode
// keeps the bytes exact.
void WriteFile(fs::path const& p, Bytes const& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Installs a chooser for one scope and puts the previous one back.
class ScopedChooser
{
public:
    // SetChooser returns the chooser it replaces. The destructor puts that one back, so later
    // tests see the chooser they started with.
    explicit ScopedChooser(CascadeList::Chooser c) : previous(CascadeList::SetChooser(std::move(c))) {}
    ~ScopedChooser() { CascadeList::SetChooser(std::move(previous)); }

private:
    CascadeList::Chooser previous;
};

// "category: preset preset ..." per category item, with the item ids.
std::vector<std::string> Menu(BankList const& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.NumItems(); ++i)
    {
        CascadeList::Item* c = list.GetItem(i);
        // Ids are printed so tests pin what the manager assigns, and they need not match
        // positions. For example, "Pads#2: A#0 C#3" gives C the id 3 although it is the second
        // preset.
        std::string line = c->name + "#" + std::to_string(c->id) + ":";
        for (int j = 0; j < c->subList->NumItems(); ++j)
        {
            CascadeList::Item* p = c->subList->GetItem(j);
            line += " " + p->name + "#" + std::to_string(p->id);
        }
        out.push_back(line);
    }
    return out;
}

std::string Name(PresetManager::PresetEntry const* e)
{
    // A null entry prints as "null", so a failed EXPECT_EQ shows a readable value.
    return e ? std::string(e->GetCategory()) + "/" + std::string(e->GetPresetName()) : "null";
}

class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id together with a counter that grows across tests gives each test its own
        // base, even when several test processes run at once.
        static std::atomic<int> counter{0};
        base = fs::temp_directory_path() /
               ("torvane-presets-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        // The root sits one level below base, so files can be placed beside it, such as
        // Outside.trv, to check that nothing reaches out of it.
        root = base / "Patches";
        fs::create_directories(root);
        // The extension is set without a dot, while the files on disk end in ".trv".
        format.extension = "trv";
        format.formatName = "TorvanePatch";
    }
    void TearDown() override { fs::remove_all(base); }

    // The manager's lists come from this scan, so tests that write files directly call Init only
    // after writing them.
    void Init() { manager.Init(root.c_str(), format); }

    // Saves a preset with one int as payload through the manager.
    bool Save(char const* category, char const* name, int payload = 0)
    {
        // If SaveStart refuses, this returns false without calling SaveEnd. Otherwise SaveEnd runs
        // even when Close fails, and Close's result is what the caller gets.
        ParameterFileWriter writer;
        if (!manager.SaveStart(category, name, writer)) return false;
        writer.Write(payload);
        bool saved = writer.Close();
        manager.SaveEnd();
        return saved;
    }

    fs::path base;
    fs::path root;
    ParameterFileFormat format;
    PresetManager manager;
};
} // namespace

TEST_F(PresetManagerTest, SaveAppliesTheUserSuffixAndCreatesTheCategory)
{
    Init();
    // "Bass" gains the "(User)" suffix, and the missing "Leads" folder is created. The file holds
    // the header followed by the int 5 that Save wrote.
    ASSERT_TRUE(Save("Leads", "Bass", 5));
    fs::path bass = root / "Leads" / "Bass(User).trv";
    EXPECT_EQ(ReadFile(bass), patchHeader + Bytes("\x05\x00\x00\x00", 4));

    ASSERT_TRUE(Save("Leads", "Bass(User)", 6)); // already a user name: same file, replaced
    EXPECT_EQ(ReadFile(bass), patchHeader + Bytes("\x06\x00\x00\x00", 4));

    ASSERT_TRUE(Save("Leads", "(User)")); // the bare suffix is no user name
    EXPECT_TRUE(fs::exists(root / "Leads" / "(User)(User).trv"));

    // '(' sorts before 'B', so "(User)(User)" comes first with id 0.
    EXPECT_EQ(Menu(manager.GetList()), std::vector<std::string>{"Leads#0: (User)(User)#0 Bass(User)#1"});
    EXPECT_TRUE(PresetManager::IsUserPresetName("Bass(User)"));
    EXPECT_FALSE(PresetManager::IsUserPresetName("(User)"));
    EXPECT_FALSE(PresetManager::IsUserPresetName("Bass(user)"));
    // Empty names match no entry, so GetNext returns the first one, the user preset
    // "(User)(User)".
    EXPECT_TRUE(manager.GetNext("", "")->IsUserPreset());

    ParameterFileReader reader;
    ASSERT_TRUE(manager.LoadStart("Leads", "Bass(User)", reader));
    int payload = 0;
    EXPECT_TRUE(reader.Read(&payload));
    EXPECT_EQ(payload, 6);
    EXPECT_FALSE(manager.LoadStart("Leads", "Bass", reader)); // names are used as given
    EXPECT_FALSE(reader.IsOpen());
}

TEST_F(PresetManagerTest, ListingIsSortedFilteredByExtensionAndOneLevelDeep)
{
    WriteFile(root / "Pads" / "C.trv", patchHeader);
    WriteFile(root / "Pads" / "B.txt", "");
    WriteFile(root / "Pads" / "A.trv", patchHeader);
    WriteFile(root / "Pads" / "A.trv.tmp", "");               // an unfinished save
    WriteFile(root / "Pads" / "Deep" / "D.trv", patchHeader); // too deep
    WriteFile(root / "Bells" / "Z.trv", patchHeader);
    WriteFile(root / "Loose.trv", patchHeader); // not in a category
    fs::create_directories(root / "Empty");
    Init();

    // Categories are sorted: Bells, then Empty, then Pads. B.txt, the unfinished A.trv.tmp, Deep's
    // D.trv and Loose.trv do not appear.
    EXPECT_EQ(Menu(manager.GetList()),
              (std::vector<std::string>{"Bells#0: Z#0", "Empty#1:", "Pads#2: A#0 C#3"}));
    // Both category and preset items carry a String with their full path in data.
    CascadeList::Item* pads = manager.GetList().GetItem(2);
    ASSERT_NE(pads->data, nullptr);
    EXPECT_EQ(std::string(*static_cast<String*>(pads->data)), (root / "Pads").string());
    EXPECT_EQ(std::string(*static_cast<String*>(pads->subList->GetItem(1)->data)),
              (root / "Pads" / "C.trv").string());

    // The flat list follows the menu.
    EXPECT_EQ(Name(manager.GetNext("Bells", "Z")), "Pads/A");
    EXPECT_EQ(Name(manager.GetNext("Pads", "A")), "Pads/C");

    // A missing root gives empty lists.
    PresetManager missing;
    // Init on a root that does not exist leaves every list empty, and lookups return null.
    missing.Init((base / "nowhere").c_str(), format);
    EXPECT_EQ(missing.GetList().NumItems(), 0);
    EXPECT_EQ(missing.GetNext("a", "b"), nullptr);
    EXPECT_EQ(missing.GetPrevious("a", "b"), nullptr);
}

TEST_F(PresetManagerTest, NextAndPreviousWrapAround)
{
    WriteFile(root / "K" / "P1.trv", patchHeader);
    WriteFile(root / "K" / "P2.trv", patchHeader);
    WriteFile(root / "L" / "P3.trv", patchHeader);
    Init();

    EXPECT_EQ(Name(manager.GetNext("K", "P1")), "K/P2");
    EXPECT_EQ(Name(manager.GetNext("K", "P2")), "L/P3");
    EXPECT_EQ(Name(manager.GetNext("L", "P3")), "K/P1");
    EXPECT_EQ(Name(manager.GetPrevious("K", "P1")), "L/P3");
    EXPECT_EQ(Name(manager.GetPrevious("L", "P3")), "K/P2");
    // A pair that matches no entry, including null names, gives the first entry in either
    // direction. "L/P1" is not "K/P1", so GetPrevious returns K/P1 itself rather than the entry
    // before it.
    EXPECT_EQ(Name(manager.GetNext("K", "nothing")), "K/P1");
    EXPECT_EQ(Name(manager.GetPrevious("L", "P1")), "K/P1"); // the category counts too
    EXPECT_EQ(Name(manager.GetNext(nullptr, nullptr)), "K/P1");
}

TEST_F(PresetManagerTest, NamesThatLeaveTheFolderOrAreNotNamesAreRefused)
{
    WriteFile(root / "Keep" / "Keep.trv", patchHeader);
    WriteFile(base / "Outside.trv", "outside");
    Init();

    // The names below are empty, dot names, names holding either path separator, and names holding
    // the control characters tab, newline and DEL.
    char const* bad[] = {"", ".", "..", "a/b", "a\\b", "tab\there", "nl\n", "del\x7F"};
    for (char const* name : bad)
    {
        SCOPED_TRACE(testing::PrintToString(name));
        // Every call that takes a new name has to refuse each of these names.
        EXPECT_FALSE(PresetManager::IsValidName(name));
        EXPECT_FALSE(Save("Keep", name));
        EXPECT_FALSE(Save(name, "Fine"));
        EXPECT_FALSE(manager.CreateNewCategory(name, true));
        EXPECT_FALSE(manager.RenameCategory("Keep", name));
        EXPECT_FALSE(manager.RenamePreset("Keep", "Keep", name));
    }
    EXPECT_FALSE(PresetManager::IsValidName(nullptr));
    EXPECT_FALSE(Save(nullptr, "x"));
    EXPECT_TRUE(PresetManager::IsValidName("Warm Pad (2) - ok.v2"));

    // Existing names that would reach outside the root are refused as well.
    EXPECT_FALSE(manager.DeleteCategory("..", true));
    EXPECT_FALSE(manager.DeletePreset("..", "Outside"));
    EXPECT_FALSE(manager.DeletePreset("Keep", "../../Outside"));
    ParameterFileReader reader;
    // "." with "Keep/Keep" would resolve to the real Keep.trv, but both names are invalid, so the
    // load is refused.
    EXPECT_FALSE(manager.LoadStart(".", "Keep/Keep", reader));
    // The path builders return an empty string when they refuse.
    EXPECT_EQ(std::string(manager.MakePresetPath("Keep", "../x")), "");
    EXPECT_EQ(std::string(manager.MakeCategoryPath("..")), "");

    EXPECT_EQ(ReadFile(base / "Outside.trv"), "outside");
    EXPECT_TRUE(fs::exists(root / "Keep" / "Keep.trv"));
    // Walking the whole base shows that none of the refused calls created, moved or removed
    // anything.
    std::vector<std::string> left;
    for (auto const& e : fs::recursive_directory_iterator(base))
        left.push_back(fs::relative(e.path(), base).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"Outside.trv", "Patches", "Patches/Keep", "Patches/Keep/Keep.trv"}));

    // Without a root nothing is built at all.
    PresetManager uninitialised;
    ParameterFileWriter writer;
    // A refused SaveStart leaves the writer unopened, so Close on it reports failure.
    EXPECT_FALSE(uninitialised.SaveStart("Leads", "Bass", writer));
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(std::string(uninitialised.MakeCategoryPath("Leads")), "");
}

TEST_F(PresetManagerTest, RenamesNeverReplaceAndDeletesRemove)
{
    ASSERT_TRUE(fs::create_directories(root / "A"));
    Init();
    ASSERT_TRUE(Save("A", "One", 1));
    ASSERT_TRUE(Save("A", "Two", 2));
    ASSERT_TRUE(Save("B", "Three", 3));

    // A refused rename leaves both files with their own payloads.
    EXPECT_FALSE(manager.RenamePreset("A", "One(User)", "Two(User)"));
    EXPECT_EQ(ReadFile(root / "A" / "One(User).trv"), patchHeader + Bytes("\x01\x00\x00\x00", 4));
    EXPECT_EQ(ReadFile(root / "A" / "Two(User).trv"), patchHeader + Bytes("\x02\x00\x00\x00", 4));
    EXPECT_FALSE(manager.RenamePreset("A", "Missing", "New"));
    // A name refused and a name in use are told apart from the system's reasons.
    int error = 0;
    // The optional last argument receives the reason as an errno value: EEXIST for a name in use,
    // EINVAL for a refused name, ENOENT for a missing source.
    EXPECT_FALSE(manager.RenamePreset("A", "One(User)", "Two(User)", &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_FALSE(manager.RenamePreset("A", "One(User)", "a/b", &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(manager.RenamePreset("A", "Missing", "New", &error));
    EXPECT_EQ(error, ENOENT);
    // A preset saved under the new name while the rename runs keeps its contents, and the one
    // renamed stays where it was: where the system refuses to replace, and where it can't (the
    // file is linked under the new name instead).
    for (int const refusal : {0, EINVAL})
    {
        SCOPED_TRACE(refusal);
        {
            // The hook runs the save inside the rename. Refusal is handed to the hook to choose
            // between the two cases named in the comment above.
            RenameHook hook([this] { ASSERT_TRUE(Save("A", "Late", 7)); }, refusal);
            EXPECT_FALSE(manager.RenamePreset("A", "One(User)", "Late(User)", &error));
        }
        EXPECT_EQ(error, EEXIST);
        EXPECT_EQ(ReadFile(root / "A" / "Late(User).trv"), patchHeader + Bytes("\x07\x00\x00\x00", 4));
        EXPECT_EQ(ReadFile(root / "A" / "One(User).trv"), patchHeader + Bytes("\x01\x00\x00\x00", 4));
        // Removing Late lets the next pass of the loop start without it.
        ASSERT_TRUE(manager.DeletePreset("A", "Late(User)"));
    }
    {
        // Passing false skips the rebuild, so the new category appears on disk only.
        RenameHook hook([this] { ASSERT_TRUE(manager.CreateNewCategory("Late", false)); });
        EXPECT_FALSE(manager.RenameCategory("B", "Late", &error));
    }
    EXPECT_EQ(error, EEXIST);
    EXPECT_TRUE(fs::exists(root / "B" / "Three(User).trv"));
    ASSERT_TRUE(manager.DeleteCategory("Late", true));

    ASSERT_TRUE(manager.RenamePreset("A", "One(User)", "Uno")); // no suffix added on renames
    EXPECT_EQ(ReadFile(root / "A" / "Uno.trv"), patchHeader + Bytes("\x01\x00\x00\x00", 4));
    EXPECT_EQ(Menu(manager.GetList()),
              (std::vector<std::string>{"A#0: Two(User)#0 Uno#1", "B#1: Three(User)#0"}));

    // A category rename onto an existing one, even an empty one, is refused.
    ASSERT_TRUE(manager.CreateNewCategory("Empty", true));
    // Creating a category that already exists fails.
    EXPECT_FALSE(manager.CreateNewCategory("Empty", true));
    EXPECT_FALSE(manager.RenameCategory("A", "B"));
    EXPECT_FALSE(manager.RenameCategory("A", "Empty"));
    EXPECT_TRUE(fs::exists(root / "A" / "Uno.trv"));
    EXPECT_TRUE(fs::exists(root / "B" / "Three(User).trv"));
    // Once renamed, "C" sorts between "B" and "Empty", and the ids follow the new order.
    ASSERT_TRUE(manager.RenameCategory("A", "C"));
    EXPECT_EQ(Menu(manager.GetList()),
              (std::vector<std::string>{"B#0: Three(User)#0", "C#1: Two(User)#0 Uno#1", "Empty#2:"}));

    ASSERT_TRUE(manager.DeletePreset("C", "Uno"));
    // The file is already gone, so a second delete fails.
    EXPECT_FALSE(manager.DeletePreset("C", "Uno"));
    // With Uno gone, the entry after B's only preset is C's remaining Two(User).
    EXPECT_EQ(Name(manager.GetNext("B", "Three(User)")), "C/Two(User)");

    // Deleting a category without a rebuild leaves the lists until the next one.
    ASSERT_TRUE(manager.DeleteCategory("C", false));
    EXPECT_FALSE(fs::exists(root / "C"));
    // The lists still hold B, C and Empty until Refresh rebuilds them.
    EXPECT_EQ(manager.GetList().NumItems(), 3);
    EXPECT_EQ(Name(manager.GetNext("B", "Three(User)")), "C/Two(User)");
    manager.Refresh();
    EXPECT_EQ(Menu(manager.GetList()), (std::vector<std::string>{"B#0: Three(User)#0", "Empty#1:"}));
    ASSERT_TRUE(manager.DeleteCategory("Empty", true));
    EXPECT_FALSE(manager.DeleteCategory("Empty", true));
    EXPECT_EQ(manager.GetList().NumItems(), 1);
}

TEST_F(PresetManagerTest, IndexFormsUseTheMenuAndCheckTheirBounds)
{
    WriteFile(root / "Bass" / "Sub.trv", patchHeader);
    WriteFile(root / "Keys" / "EP.trv", patchHeader);
    Init();

    // Index forms count categories in menu order: 0 is Bass and 1 is Keys.
    EXPECT_EQ(std::string(manager.MakeCategoryPath(1)), (root / "Keys").string());
    EXPECT_EQ(std::string(manager.MakePresetPath(0, "Sub")), (root / "Bass" / "Sub.trv").string());
    // Below zero, one past the end and far past the end are all refused, and the file is left
    // untouched.
    for (int bad : {-1, 2, 1000})
    {
        EXPECT_EQ(std::string(manager.MakeCategoryPath(bad)), "") << bad;
        EXPECT_EQ(std::string(manager.MakePresetPath(bad, "Sub")), "") << bad;
        EXPECT_FALSE(manager.RenamePreset(bad, "Sub", "New")) << bad;
        EXPECT_FALSE(manager.DeletePreset(bad, "Sub")) << bad;
        EXPECT_FALSE(manager.RenameCategory(bad, "New")) << bad;
    }
    EXPECT_TRUE(fs::exists(root / "Bass" / "Sub.trv"));

    ASSERT_TRUE(manager.RenamePreset(0, "Sub", "Deep"));
    ASSERT_TRUE(manager.RenameCategory(1, "Piano"));
    EXPECT_EQ(Menu(manager.GetList()), (std::vector<std::string>{"Bass#0: Deep#0", "Piano#1: EP#0"}));
    // Deleting the only preset keeps its category in the menu, empty.
    ASSERT_TRUE(manager.DeletePreset(1, "EP"));
    EXPECT_EQ(Menu(manager.GetList()), (std::vector<std::string>{"Bass#0: Deep#0", "Piano#1:"}));
}

TEST_F(PresetManagerTest, SavingOverAPresetKeepsTheOldFileUntilTheNewOneIsComplete)
{
    Init();
    ASSERT_TRUE(Save("A", "P", 1));
    fs::path p = root / "A" / "P(User).trv";
    Bytes const old = ReadFile(p);
    {
        // The writer is destroyed without Close, standing for a payload writer that failed half
        // way.
        ParameterFileWriter writer;
        ASSERT_TRUE(manager.SaveStart("A", "P", writer));
        writer.Write(2);
        // The payload's writer failed half way: the writer goes without Close.
    }
    manager.SaveEnd();
    // The old file keeps its bytes, because the new contents never replaced it.
    EXPECT_EQ(ReadFile(p), old);
    EXPECT_EQ(Menu(manager.GetList()), std::vector<std::string>{"A#0: P(User)#0"});
    // Exactly one entry is left in the folder, so the abandoned save left no extra file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "A"), fs::directory_iterator()), 1);
}

TEST_F(PresetManagerTest, MenuChoiceOpensTheChosenPreset)
{
    WriteFile(root / "Leads" / "Good.trv", patchHeader + Bytes("\x09\x00\x00\x00", 4));
    WriteFile(root / "Leads" / "Foreign.trv", Bytes("Timeline\r") + Bytes("\x00\x00\x80\x3F", 4));
    Init();

    std::vector<std::pair<long, long>> places;
    std::string wanted;
    // The chooser records where it was opened and returns the first item named `wanted`, checking
    // each category before its presets. It returns nullptr when nothing matches.
    ScopedChooser chooser(
        [&](CascadeList& list, Window*, long x, long y) -> CascadeList::Item*
        {
            places.emplace_back(x, y);
            for (int i = 0; i < list.NumItems(); ++i)
            {
                CascadeList::Item* category = list.GetItem(i);
                if (category->name == wanted) return category;
                for (int j = 0; j < category->subList->NumItems(); ++j)
                    if (category->subList->GetItem(j)->name == wanted) return category->subList->GetItem(j);
            }
            return nullptr;
        });

    ParameterFileReader reader;
    wanted = "";
    // Choosing nothing returns 0.
    EXPECT_EQ(manager.OpenCascadeList(nullptr, reader, 50, 60), 0);
    wanted = "Foreign";
    // A file whose header names another format returns 2 and leaves the reader closed.
    EXPECT_EQ(manager.OpenCascadeList(nullptr, reader, 0, 0), 2);
    EXPECT_FALSE(reader.IsOpen());
    wanted = "Leads"; // a category is no preset
    EXPECT_EQ(manager.OpenCascadeList(nullptr, reader, 0, 0), 2);
    wanted = "Good";
    // A real preset returns 1, with the reader placed after the header, so the next read yields
    // the payload 9.
    ASSERT_EQ(manager.OpenCascadeList(nullptr, reader, 0, 0), 1);
    int payload = 0;
    EXPECT_TRUE(reader.Read(&payload));
    EXPECT_EQ(payload, 9);
    // The version the reader takes from the header is 1.0f.
    EXPECT_EQ(reader.format.version, 1.0f);
    // The first call's coordinates reach the chooser unchanged.
    EXPECT_EQ(places.front(), std::make_pair(50L, 60L));
}

namespace
{
// Counts the manager's rebuilds and checks that the menu is whole when told.
class RebuildCounter : public EventHandler
{
public:
    explicit RebuildCounter(PresetManager& m) : manager(m)
    {
        // Registering on rebuilt makes Rebuilt run each time the manager rebuilds its lists.
        m.rebuilt.AddHandler(this, &RebuildCounter::Rebuilt);
    }
    void Rebuilt()
    {
        ++count;
        // Reading the list inside the handler checks that the rebuild is complete by the time the
        // event fires.
        categories = manager.GetList().NumItems();
    }
    PresetManager& manager;
    int count = 0;
    int categories = -1;
};
} // namespace

TEST_F(PresetManagerTest, RebuiltFiresAfterEveryRebuildFailedRenamesAndDeletesIncluded)
{
    Init();
    ASSERT_TRUE(Save("Leads", "Bass"));
    ASSERT_TRUE(Save("Leads", "Pad"));
    struct Case
    {
        char const* what;
        std::function<bool(PresetManager&)> run;
        bool result;
        int rebuilds;
    };
    // Each case names a call, its expected result and how many rebuilds it fires. Failed preset
    // renames and deletes, and a category rename onto an existing one, still rebuild once. A
    // failed create or a missing category delete fires none. The cases depend on the ones before
    // them: Bass becomes Sub before Sub is deleted, and Pads is created before it is renamed or
    // deleted.
    Case const cases[] = {
        {"refresh",
         [](PresetManager& m)
         {
             m.Refresh();
             return true;
         },
         true, 1},
        {"save end",
         [](PresetManager& m)
         {
             m.SaveEnd();
             return true;
         },
         true, 1},
        {"preset renamed to a name in use",
         [](PresetManager& m) { return m.RenamePreset("Leads", "Bass(User)", "Pad(User)"); }, false, 1},
        {"preset renamed", [](PresetManager& m) { return m.RenamePreset("Leads", "Bass(User)", "Sub"); },
         true, 1},
        {"missing preset deleted", [](PresetManager& m) { return m.DeletePreset("Leads", "Nothing"); }, false,
         1},
        {"preset deleted", [](PresetManager& m) { return m.DeletePreset("Leads", "Sub"); }, true, 1},
        {"category created", [](PresetManager& m) { return m.CreateNewCategory("Pads", true); }, true, 1},
        {"category created without rebuild",
         [](PresetManager& m) { return m.CreateNewCategory("Keys", false); }, true, 0},
        {"existing category created", [](PresetManager& m) { return m.CreateNewCategory("Pads", true); },
         false, 0},
        {"category renamed over another", [](PresetManager& m) { return m.RenameCategory("Pads", "Leads"); },
         false, 1},
        {"missing category deleted", [](PresetManager& m) { return m.DeleteCategory("Nothing", true); },
         false, 0},
        {"category deleted", [](PresetManager& m) { return m.DeleteCategory("Pads", true); }, true, 1},
    };
    for (Case const& c : cases)
    {
        // A new counter for each case keeps the counts separate for each call.
        RebuildCounter counter(manager);
        EXPECT_EQ(c.run(manager), c.result) << c.what;
        EXPECT_EQ(counter.count, c.rebuilds) << c.what;
        if (c.rebuilds > 0)
        {
            // The count seen inside the handler must equal the count after the call returns, so
            // the event never reports a list that is only half built.
            EXPECT_EQ(counter.categories, manager.GetList().NumItems()) << c.what;
        }
    }
}
