/*
 * Keeps a preset menu and a flat preset list in step with a folder tree. BankList::BuildList turns
 * each sub-folder of the root into a category sub-list of its preset files, and BuildPresetList
 * clears both lists, refills them from disk and fires rebuilt. Every path is built by
 * MakeCategoryPath and MakePresetPath, which give an empty path for a refused name, and each
 * caller treats that empty path as a refusal. Edits change the folders first and rebuild
 * afterwards, so the lists are read back from disk, never patched.
 */
#include "framework/PresetManager.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "framework/Paths.h"

namespace
{
constexpr char kUserSuffix[] = "(User)";
// sizeof counts the terminating zero, so this is 6, the number of characters a save appends to a
// name that is not yet a user name.
constexpr long kUserSuffixLength = sizeof kUserSuffix - 1;

// A name that stays one component of a path below the root.
bool IsPathComponent(char const* name)
{
    // Refusing ".", ".." and '/' keeps a built path exactly one level below its parent; '\' is
    // left to IsValidName, which only names for something new must pass.
    if (!name) return false;
    std::string_view text(name);
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// BankList

void BankList::Init(char const* rootFolder, char const* fileExtension)
{
    root = rootFolder;
    extension = fileExtension;
}

void BankList::BuildList()
{
    std::vector<String> folders;
    // When the root can't be listed nothing is appended, so after the Clear in BuildPresetList the
    // menu stays empty.
    if (!PathManager::BuildDirectoryList(root, &folders, nullptr)) return;
    std::vector<String> files;
    for (std::size_t i = 0; i < folders.size(); ++i)
    {
        String const& folder = folders[i];
        String category = PathManager::ExtractFilenameFromPath(folder);
        // The id is the folder's position i in the sorted root listing; the returned sub-list
        // receives this folder's presets.
        CascadeList* presets = AddSubList(category, static_cast<long>(i), new String(folder), true)->subList;
        PathManager::BuildDirectoryList(folder, nullptr, &files);
        for (std::size_t j = 0; j < files.size(); ++j)
        {
            String const& file = files[j];
            // Only files whose extension equals the format's become presets, but j counts every
            // file, so ids can skip: with extension fxp, a.txt at 0 and b.fxp at 1 gives b the id
            // 1.
            if (PathManager::ExtractExtension(file) != extension) continue;
            String name = PathManager::ExtractFilenameFromPath(file);
            // "Warm(User).fxp" becomes the item name "Warm(User)"; the item's data keeps the full
            // path that OpenCascadeList opens.
            PathManager::RemoveExtension(name);
            presets->AddItem(name, static_cast<long>(j), new String(file), true);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// PresetManager: set-up and lists

void PresetManager::Init(char const* rootFolder, ParameterFileFormat& fileFormat)
{
    root = rootFolder;
    format = fileFormat;
    bankList.Init(root, format.extension);
    BuildPresetList();
}

void PresetManager::BuildPresetList()
{
    bankList.Clear();
    bankList.BuildList();
    entries.clear();
    for (int i = 0; i < bankList.NumItems(); ++i)
    {
        CascadeList::Item* category = bankList.GetItem(i);
        if (!category->isSubList) continue;
        CascadeList* presets = category->subList;
        for (int j = 0; j < presets->NumItems(); ++j)
        {
            CascadeList::Item* preset = presets->GetItem(j);
            if (!preset->isSubList)
                entries.push_back(std::make_unique<PresetEntry>(category->name, preset->name));
        }
    }
    // Fired last, so listeners already see the refilled menu and entries.
    rebuilt.Trigger();
}

// ---------------------------------------------------------------------------------------------
// Stepping

PresetManager::PresetEntry* PresetManager::GetNext(char const* category, char const* name)
{
    if (entries.empty()) return nullptr;
    // A linear search for the first match; with three entries, a match at index 2 wraps to index
    // 0.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->GetCategory() == category && entries[i]->GetPresetName() == name)
            return entries[(i + 1) % entries.size()].get();
    return entries.front().get();
}

PresetManager::PresetEntry* PresetManager::GetPrevious(char const* category, char const* name)
{
    if (entries.empty()) return nullptr;
    // Adding size before subtracting keeps the unsigned index from underflowing: a match at 0
    // among three entries gives (0+3-1)%3 = 2.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->GetCategory() == category && entries[i]->GetPresetName() == name)
            return entries[(i + entries.size() - 1) % entries.size()].get();
    return entries.front().get();
}

// ---------------------------------------------------------------------------------------------
// Opening presets

bool PresetManager::LoadStart(char const* category, char const* name, ParameterFileReader& reader)
{
    reader.format = format;
    String path = MakePresetPath(category, name);
    if (path.GetLength() == 0)
    {
        // An empty path means a refused name or no root; closing keeps the promise that a false
        // result leaves no file open.
        reader.Close();
        return false;
    }
    return reader.Open(path);
}

bool PresetManager::SaveStart(char const* category, char const* name, ParameterFileWriter& writer)
{
    writer.format = format;
    if (!IsValidName(category) || CheckSaveName(name) != NameProblem::None)
    {
        writer.Refuse(EINVAL);
        return false;
    }
    String fileName(name);
    // "Warm" is saved as "Warm(User)", while "Warm(User)" is kept as it is, so saving under a user
    // name targets the same file instead of adding a second suffix.
    if (!IsUserPresetName(fileName)) fileName += kUserSuffix;
    String path = MakePresetPath(category, fileName);
    if (path.GetLength() == 0)
    {
        writer.Refuse(EINVAL);
        return false;
    }
    return writer.Open(path, true);
}

int PresetManager::OpenCascadeList(Window* parent, ParameterFileReader& reader, long x, long y)
{
    CascadeList::Item* chosen = bankList.DoPopup(parent, x, y);
    if (!chosen) return 0;
    reader.format = format;
    // Every item of the list carries its file's path (BankList::BuildList).
    String const* path = static_cast<String const*>(chosen->data);
    // A category item, or an item without a path, counts as a failed open (2) and leaves the
    // reader without a file.
    if (chosen->isSubList || !path)
    {
        reader.Close();
        return 2;
    }
    return reader.Open(*path) ? 1 : 2;
}

// ---------------------------------------------------------------------------------------------
// Paths

String PresetManager::MakeCategoryPath(char const* category) const
{
    // With root "/p" and category "Pads" the result is "/p/Pads"; no root, or a name
    // IsPathComponent refuses, gives the empty path callers treat as refusal.
    if (root.GetLength() == 0 || !IsPathComponent(category)) return String();
    String path(root);
    path += "/";
    path += category;
    return path;
}

String PresetManager::MakeCategoryPath(int categoryIndex) const
{
    return MakeCategoryPath(CategoryName(categoryIndex));
}

String PresetManager::MakePresetPath(char const* category, char const* name) const
{
    String path = MakeCategoryPath(category);
    // The category was checked inside MakeCategoryPath; here only the name: "/p/Pads" and "Warm"
    // with extension fxp give "/p/Pads/Warm.fxp".
    if (path.GetLength() == 0 || !IsPathComponent(name)) return String();
    path += "/";
    path += name;
    path += ".";
    path += format.extension;
    return path;
}

String PresetManager::MakePresetPath(int categoryIndex, char const* name) const
{
    return MakePresetPath(CategoryName(categoryIndex), name);
}

String PresetManager::CategoryName(int categoryIndex) const
{
    CascadeList::Item* item = bankList.GetItem(categoryIndex);
    return item ? String(item->name) : String();
}

// ---------------------------------------------------------------------------------------------
// Editing

namespace
{
// Renames without ever replacing what is there, even what appears meanwhile: 0, else the errno
// value (EINVAL for a path refused, EEXIST for a name in use).
int RenameUnlessTaken(String const& from, String const& to)
{
    if (from.GetLength() == 0 || to.GetLength() == 0) return EINVAL;
    if (PathManager::Rename(from, to)) return 0;
    // A folder that can't replace another says so its own way.
    return errno == ENOTEMPTY ? EEXIST : errno;
}

bool Told(int why, int* error)
{
    if (error) *error = why;
    return why == 0;
}
} // namespace

bool PresetManager::RenamePreset(char const* category, char const* oldName, char const* newName, int* error)
{
    // Only the new name must pass IsValidName; the old one need only be a path component, so a
    // file whose name IsValidName refuses (one holding '\', say) can still be renamed.
    int const why = !IsValidName(newName) ? EINVAL
                                          : RenameUnlessTaken(MakePresetPath(category, oldName),
                                                              MakePresetPath(category, newName));
    // The errno value is captured in why before the rebuild, whose file-system calls could change
    // it; the rebuild runs even after a failure.
    BuildPresetList();
    return Told(why, error);
}

bool PresetManager::RenamePreset(int categoryIndex, char const* oldName, char const* newName, int* error)
{
    return RenamePreset(CategoryName(categoryIndex), oldName, newName, error);
}

bool PresetManager::DeletePreset(char const* category, char const* name, int* error)
{
    String path = MakePresetPath(category, name);
    int const why = path.GetLength() == 0 ? EINVAL : PathManager::RemoveFile(path) ? 0 : errno;
    BuildPresetList();
    return Told(why, error);
}

bool PresetManager::DeletePreset(int categoryIndex, char const* name, int* error)
{
    return DeletePreset(CategoryName(categoryIndex), name, error);
}

bool PresetManager::RenameCategory(char const* oldName, char const* newName, int* error)
{
    int const why = !IsValidName(newName)
                        ? EINVAL
                        : RenameUnlessTaken(MakeCategoryPath(oldName), MakeCategoryPath(newName));
    BuildPresetList();
    return Told(why, error);
}

bool PresetManager::RenameCategory(int categoryIndex, char const* newName, int* error)
{
    return RenameCategory(CategoryName(categoryIndex), newName, error);
}

bool PresetManager::CreateNewCategory(char const* name, bool rebuild, int* error)
{
    String path = IsValidName(name) ? MakeCategoryPath(name) : String();
    int const why = path.GetLength() == 0 ? EINVAL : PathManager::CreateFolder(path) ? 0 : errno;
    // Passing false lets a caller create several categories and rebuild once; a failure leaves the
    // lists as they were.
    if (why == 0 && rebuild) BuildPresetList();
    return Told(why, error);
}

bool PresetManager::DeleteCategory(char const* name, bool rebuild, String* whyNot)
{
    String path = MakeCategoryPath(name);
    if (path.GetLength() == 0)
    {
        if (whyNot) *whyNot = "the category name is not valid";
        return false;
    }
    bool deleted = PathManager::RemoveFolder(path, true, whyNot);
    if (deleted && rebuild) BuildPresetList();
    return deleted;
}

// ---------------------------------------------------------------------------------------------
// Names

bool PresetManager::IsUserPresetName(String const& name)
{
    long n = name.GetLength();
    // More than 6 characters, so "(User)" alone is not a user name; "Warm(User)" has length 10 and
    // its last 6 characters are compared.
    return n > kUserSuffixLength &&
           std::strcmp(static_cast<char const*>(name) + n - kUserSuffixLength, kUserSuffix) == 0;
}

namespace
{
// Bytes kept free below the file system's limit, so that the longest name a save takes stays the
// one it has always been.
constexpr std::size_t kReservedNameBytes = 4;
} // namespace

PresetManager::NameProblem PresetManager::CheckSaveName(char const* name) const
{
    if (!name || !*name) return NameProblem::Empty;
    std::string_view const text(name);
    if (text == "." || text == "..") return NameProblem::Reserved;
    if (!IsValidName(name)) return NameProblem::Characters;
    std::size_t const suffix = IsUserPresetName(String(name)) ? 0 : kUserSuffixLength;
    // With extension "fxp", ending is 1+3+4 = 8; a 241-byte name without the suffix totals 241+6+8
    // = 255 and passes, while 242 bytes is TooLong.
    std::size_t const ending = 1 + std::strlen(format.extension ? format.extension : "") + kReservedNameBytes;
    return text.size() + suffix + ending > kMaxFileNameBytes ? NameProblem::TooLong : NameProblem::None;
}

std::size_t PresetManager::MaxSaveNameBytes() const
{
    std::size_t const ending =
        kUserSuffixLength + 1 + std::strlen(format.extension ? format.extension : "") + kReservedNameBytes;
    // Mirrors CheckSaveName for a name without the suffix: with "fxp" it is 255-(6+1+3+4) = 241;
    // an extension so long that nothing fits gives 0.
    return ending < kMaxFileNameBytes ? kMaxFileNameBytes - ending : 0;
}

bool PresetManager::IsValidName(char const* name)
{
    if (!IsPathComponent(name)) return false;
    for (char const* c = name; *c; ++c)
    {
        // Compared as unsigned so that bytes of multi-byte UTF-8 characters (0x80 and up) pass
        // instead of reading as negative where char is signed.
        unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u == 0x7F || u == '\\') return false;
    }
    return true;
}
