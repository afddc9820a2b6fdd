#pragma once

#include <QString>

namespace sleevebox {

// The errors of backup code, each with the sentence the user reads. The library's
// image folder and snapshot reader raise tooLarge and snapshotArtworkTooLarge.
class CollectionBackupError {
public:
    enum class Kind {
        Invalid,
        Unsupported,
        TooLarge,
        // The library data of a backup over CollectionBackup::maximumPayloadBytes.
        PayloadTooLarge,
        SnapshotArtworkTooLarge,
        ArchiveTooLarge,
        ArchiveV2TooLarge,
        // Archive artwork over the fixed limit every machine accepts.
        ArchiveArtworkTooLarge,
        // A collection beyond what the archive writer can hold.
        ArchiveBackupTooLarge,
        ArchiveRequiresFile,
        Incomplete,
        UnverifiedLibrary,
        CollectionChanged,
    };

    // The largest backup or snapshot file read into memory: 512 MiB.
    static constexpr qint64 maximumBytes = 536'870'912;

    constexpr CollectionBackupError(Kind kind)
        : m_kind(kind)
    { }
    constexpr Kind kind() const { return m_kind; }

    QString message() const;

    // A quarter of the machine's physical memory, at most 8 GiB: how many image
    // bytes a snapshot read may produce.
    static qint64 recoveryArtworkBudget();

    friend constexpr bool operator==(CollectionBackupError, CollectionBackupError) = default;

private:
    Kind m_kind;
};

} // namespace sleevebox
