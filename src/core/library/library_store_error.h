#pragma once

#include <QString>

namespace sleevebox {

// The errors of the library document and the library store, each with the
// message an alert shows.
class LibraryStoreError {
public:
    enum class Kind {
        corruptCollection, // payload: a file name or a short reason
        unsupportedFormat, // payload: the version found
        recoveryChanged,
        unsafeRecoverySource,
        missingCollection,
        refused, // payload: the refusing party's own sentence, shown as it is
    };

    static LibraryStoreError corruptCollection(const QString &reason);
    static LibraryStoreError unsupportedFormat(qint64 version);
    static LibraryStoreError recoveryChanged();
    static LibraryStoreError unsafeRecoverySource();
    static LibraryStoreError missingCollection();
    static LibraryStoreError refused(const QString &message);

    Kind kind() const { return m_kind; }
    // The reason of corruptCollection or the sentence of refused, empty otherwise.
    const QString &reason() const { return m_reason; }
    // The version of unsupportedFormat, 0 otherwise.
    qint64 version() const { return m_version; }

    QString message() const;

    friend bool operator==(const LibraryStoreError &, const LibraryStoreError &) = default;

private:
    explicit LibraryStoreError(Kind kind)
        : m_kind(kind)
    { }

    Kind m_kind;
    QString m_reason;
    qint64 m_version = 0;
};

} // namespace sleevebox
