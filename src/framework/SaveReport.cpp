/*
 * Turns a SaveOutcome into at most one popup: the failure text with its reason, or word that the
 * file was saved but its folder was not synced.
 */
#include "framework/SaveReport.h"

#include "platform/MessagePopup.h"

std::string FolderNotSyncedText(char const* saved, int error)
{
    return WithReason(
        (std::string(saved != nullptr ? saved : "") + ", but the folder could not be synced").c_str(), error);
}

bool ReportSave(SaveOutcome const& outcome, char const* failure, char const* saved, char const* failedCaption,
                char const* savedCaption)
{
    if (!outcome.saved)
        MessagePopup(WithReason(failure, outcome).c_str(), failedCaption);
    else if (outcome.folderNotSynced != 0)
        MessagePopup(FolderNotSyncedText(saved, outcome.folderNotSynced).c_str(), savedCaption);
    return outcome.saved;
}
