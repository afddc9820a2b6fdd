#pragma once

#include "core/base/result.h"
#include "core/imports/discogs_import_checkpoint.h"
#include "core/store/file_error.h"

#include <QString>

#include <optional>

namespace sleevebox {

// Reads, writes and removes the preview file of a Discogs import. The file is
// private (account, collection and notes): it is written owner-only from its
// first byte, never made private afterwards.
class DiscogsImportCheckpointStore {
public:
    // Room for the 100,000 entries a preview may hold at a few KB each, so a
    // full preview can always be saved; reads and writes alike.
    static constexpr qint64 limit = 268'435'456; // 256 MiB

    explicit DiscogsImportCheckpointStore(QString path);

    const QString &path() const { return m_path; }

    // No file gives none. A file that does not decode or breaks a rule of the
    // checkpoint is Corrupt and left as it is.
    Result<std::optional<DiscogsImportCheckpoint>, FileError> load() const;
    // An invalid checkpoint is refused (Corrupt) before anything is written.
    Status<FileError> save(const DiscogsImportCheckpoint &checkpoint) const;
    // Removes the file; no file is no error.
    Status<FileError> discard() const;

    // "<library file>.discogs-import.json" beside the library file.
    static QString pathForLibrary(const QString &libraryPath);

private:
    QString m_path;
};

} // namespace sleevebox
