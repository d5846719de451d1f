/*
 * Runs the category and preset commands of a preset browser. Each command asks the user through a
 * NameAsker or a yes/no popup, then calls the matching PresetManager operation. On failure it
 * shows a popup and returns without touching the lists. On success it points the category list at
 * the manager's list again and moves the selection to the result, while the items list is cleared
 * here or refilled through the caller's callback. A NameAsker is any callable with the right
 * shape, so AskNameOver is only one way to ask.
 */
#include "editor/CategoryCommands.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "editor/NamePopup.h"
#include "framework/PresetManager.h"
#include "framework/Streams.h"
#include "platform/MessagePopup.h"
#include "toolkit/Window.h"

namespace categorycommands
{
// Places the popup 50 pixels right of and below the owner's local origin. The point is converted
// to screen coordinates because the popup is positioned on the screen. The result of Create is
// returned as is, and the commands treat false as a cancel.
bool AskNameOver(Window& owner, char const* prompt, char const* initial, String& result)
{
    long px = 50;
    long py = 50;
    owner.ConvertLocalToScreen(px, py);
    NamePopup popup;
    return popup.Create(&owner, px, py, prompt, &result, initial);
}

NameAsker NameAskerOver(Window& owner)
{
    // The lambda holds owner by reference, so the returned NameAsker must not be called once that
    // window is gone.
    return [&owner](char const* prompt, char const* initial, String& result)
    { return AskNameOver(owner, prompt, initial, result); };
}

namespace
{
// Tells of a failed rename: a name refused or in use as ever, any other failure with the
// system's reason.
void TellRenameFailed(char const* what, int error)
{
    // EINVAL and EEXIST get fixed wording in place of the system text; a rename onto a taken name
    // reads "Could not rename category. The new name is invalid or already in use".
    std::string const failed = std::string("Could not rename ") + what;
    std::string const text = error == EINVAL || error == EEXIST
                                 ? failed + ". The new name is invalid or already in use"
                                 : WithReason(failed.c_str(), error);
    MessagePopup(text.c_str(), "Torvane Error");
}
} // namespace

// Returns nullopt on cancel or failure. On success the found row is returned as is, so -1 from
// FindItem passes through and nothing is selected then.
std::optional<int> AddCategory(PresetManager& manager, TPatchList& categories, TPatchList* items,
                               NameAsker const& askName)
{
    String newName;
    // The prompt starts from empty text.
    if (!askName("New category name:", "", newName)) return std::nullopt;
    int error = 0;
    if (!manager.CreateNewCategory(newName, true, &error))
    {
        String text;
        text.Format("Error: New category named '%s' could not be created.",
                    static_cast<char const*>(newName));
        // A name refused is said by the text; any other failure has the system's reason.
        if (error != EINVAL && error != 0)
        {
            text += " ";
            text += std::strerror(error);
        }
        MessagePopup(text, "");
        return std::nullopt;
    }
    // The manager's list changed, so the category list is pointed at it again before FindItem
    // looks for the new row.
    categories.SetList(&manager.GetList());
    int const found = categories.FindItem(newName);
    if (found >= 0)
    {
        // Items are cleared only when the new row becomes the selection, since the shown items
        // belonged to the previous one.
        if (items != nullptr) items->SetList(nullptr);
        categories.SetSelection(found);
    }
    return found;
}

bool DeleteCategory(PresetManager& manager, TPatchList& categories, TPatchList* items)
{
    // With no selected category nothing is asked and false is returned.
    if (categories.GetSelection() < 0) return false;
    std::string const category = categories.GetSelectedName();
    String question;
    question.Format("Delete the Category '%s' and all its contents?", category.c_str());
    if (!MessageYesNoPopup(question, "Delete Category")) return false;
    String why;
    if (!manager.DeleteCategory(category.c_str(), true, &why))
    {
        // Nothing was removed (or, when the disk changed under it, what could be): the lists are
        // read again either way.
        manager.Refresh();
        String text("Could not delete Category folder");
        if (why.GetLength() > 0)
        {
            text += ": ";
            text += why;
        }
        MessagePopup(text, "Torvane Error");
        return false;
    }
    // Both lists are reset because the deleted category's items no longer exist.
    categories.SetList(&manager.GetList());
    if (items != nullptr) items->SetList(nullptr);
    return true;
}

bool RenameCategory(PresetManager& manager, TPatchList& categories, TPatchList* items,
                    NameAsker const& askName)
{
    if (categories.GetSelection() < 0) return false;
    std::string const oldName = categories.GetSelectedName();
    String prompt;
    prompt.Format("Choose new name for category '%s':", oldName.c_str());
    String newName;
    // The old name is the initial text, so the user edits it rather than retyping it.
    if (!askName(prompt, oldName.c_str(), newName)) return false;
    int error = 0;
    if (!manager.RenameCategory(oldName.c_str(), newName, &error))
    {
        TellRenameFailed("category", error);
        return false;
    }
    categories.SetList(&manager.GetList());
    // The renamed row is selected by name, as its row after the list is re-set is not known here.
    categories.SetSelection(static_cast<char const*>(newName));
    if (items != nullptr) items->SetList(nullptr);
    return true;
}

bool DeletePreset(PresetManager& manager, TPatchList& categories, TPatchList& items)
{
    // Both a category and a preset must be selected. The manager is given the category by its row
    // index and the preset by name.
    if (categories.GetSelection() < 0 || items.GetSelection() < 0) return false;
    int const categoryIndex = categories.GetSelection();
    std::string const preset = items.GetSelectedName();
    String question;
    question.Format("Delete the Preset '%s'?", preset.c_str());
    if (!MessageYesNoPopup(question, "Delete Preset")) return false;
    int error = 0;
    if (!manager.DeletePreset(categoryIndex, preset.c_str(), &error))
    {
        // EINVAL is passed on as 0, so it is reported like a failure that carries no code.
        MessagePopup(WithReason("Could not delete Preset", error == EINVAL ? 0 : error).c_str(),
                     "Torvane Error");
        return false;
    }
    return true;
}

bool RenamePreset(PresetManager& manager, TPatchList& categories, TPatchList& items, NameAsker const& askName,
                  std::function<void()> const& showItems)
{
    if (categories.GetSelection() < 0 || items.GetSelection() < 0) return false;
    // Both names are read before the prompt, because the lists are re-set only afterwards.
    std::string const category = categories.GetSelectedName();
    std::string const oldName = items.GetSelectedName();
    String prompt;
    prompt.Format("Choose new name for preset '%s':", oldName.c_str());
    String newName;
    if (!askName(prompt, oldName.c_str(), newName)) return false;
    int error = 0;
    if (!manager.RenamePreset(category.c_str(), oldName.c_str(), newName, &error))
    {
        TellRenameFailed("preset", error);
        return false;
    }
    // The order matters: the category is re-selected before showItems refills the items, so the
    // renamed preset can then be selected by name in the fresh list.
    categories.SetList(&manager.GetList());
    categories.SetSelection(category.c_str());
    showItems();
    items.SetSelection(static_cast<char const*>(newName));
    return true;
}
} // namespace categorycommands
