#pragma once

#include "core/backup/collection_backup.h"
#include "core/library/library_document.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;

// Bringing copies back from a cloud recovery point: chosen copies appended to
// the open library, or the whole point put into an empty one, as one undoable
// change "Recover Cloud Copies" after a forced snapshot. Refused whole unless
// the library is still exactly the one the user reviewed; existing copies and
// sold copies are never replaced.
class CloudRecoveryActions : public QObject {
    Q_OBJECT

public:
    static const QString actionName; // "Recover Cloud Copies"
    // "The cloud changes could not be saved. Your previous collection and cloud history are retained."
    static const QString saveFailedText;

    // Nothing on success, else the user text of the failure.
    using Done = std::function<void(const std::optional<QString> &failure)>;

    explicit CloudRecoveryActions(AppModel &model);

    // `expected` is the library the user reviewed; with `wholeCollection` the
    // point replaces an empty library and `ids` is not used. `done` is called
    // later on the main thread, once the change is saved and published or
    // the recovery failed; the library is then unchanged.
    void recoverCloudCopies(const CollectionBackup &backup, const QSet<QUuid> &ids, const LibraryDocument &expected,
        bool wholeCollection, Done done);

private:
    void save(const LibraryDocument &document, const LibraryDocument &expected, const Done &done);

    AppModel &m_model;
};

} // namespace sleevebox
