/*
 * Maps each reason a folder sync can stop to a fixed sentence for the user. It keeps no state and
 * takes no details, so two failures of the same kind read alike.
 */
#include "core/library/library_sync_error.h"

namespace sleevebox {

QString errorMessage(LibrarySyncError error)
{
    switch (error) {
    case LibrarySyncError::invalid:
        return QStringLiteral("Sync history is invalid or incomplete. Your local library was kept.");
    case LibrarySyncError::waiting:
        return QStringLiteral("Waiting for sync files to finish downloading. Your local edits are safe.");
    case LibrarySyncError::conflict:
        return QStringLiteral("Both computers changed the same data. Review the library versions before continuing.");
    case LibrarySyncError::limit:
        return QStringLiteral("The sync history has reached its safety limit. Disconnect and start a new sync folder "
                              "after all computers agree.");
    case LibrarySyncError::nonemptyDestination:
        return QStringLiteral("Choose a new empty folder outside the current sync folder.");
    case LibrarySyncError::unreconciledHistory:
        return QStringLiteral("Sync this computer and resolve all downloaded changes before starting a new history.");
    }
    // The switch has no default, so a compiler can warn when a new case lacks its text; a value
    // outside the enum gives an empty string.
    return {};
}

} // namespace sleevebox
