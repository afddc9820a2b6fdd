#pragma once

#include "core/library/library_document.h"
#include "core/replica/phone_cloud_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

// The content-addressed image of one library document: one entry blob per
// item (its JSON with every image cut out into an asset blob), a manifest that
// lists the entries, and the head, the hash of the manifest's bytes. An
// unchanged item keeps its blob from one snapshot to the next, so a sync moves
// only what changed. A value: built from a document or opened from blobs, with
// every check, and never changed afterwards.
class PhoneCloudSnapshot {
public:
    static constexpr qint64 maximumBlobBytes = 268'435'456;
    static constexpr qint64 maximumManifestBytes = 33'554'432;
    static constexpr qsizetype maximumEntries = 500'000;
    static constexpr qint64 manifestVersion = 1;
    // The one `locations` entry's id.
    static const QUuid locationsID;

    struct Asset {
        QString hash;
        qint64 bytes = 0;
        friend bool operator==(const Asset &, const Asset &) = default;
    };

    // A blob's SHA-256 as its 32 bytes: what an entry keeps of its blob, so
    // the entries of a large library copy as plain memory. Spelled as
    // digest() spells it wherever it is stored or named.
    class Hash {
    public:
        Hash() = default;
        explicit Hash(const std::array<uchar, 32> &bytes)
            : m_bytes(bytes)
        { }
        static Hash of(QByteArrayView bytes);
        // Nothing unless validHash(text).
        static std::optional<Hash> fromText(QStringView text);
        QString text() const;
        // The 64 characters of text(), without a string of their own.
        std::array<char, 64> spelled() const;
        friend bool operator==(const Hash &, const Hash &) = default;

    private:
        std::array<uchar, 32> m_bytes {};
    };

    struct Entry {
        enum class Kind {
            record,
            wanted,
            sale,
            loan,
            smartCollection,
            savedBox,
            batch,
            address,
            inventoryCheck,
            mobileReceipt,
            locations,
        };
        Kind kind = Kind::record;
        QUuid id;
        Hash hash;
        QList<Asset> assets; // by hash, ascending
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    struct Manifest {
        qint64 version = manifestVersion;
        qint64 formatVersion = LibraryDocument::currentFormatVersion;
        QList<Entry> entries;

        // Every entry hash and asset hash (not the head itself).
        QSet<QString> referencedHashes() const;
        QByteArray encoded() const;

        // Verifies the manifest bytes of `head` and decodes them: a JSON
        // failure comes back as the reader's own CodingError.
        static PhoneCloudResult<Manifest> decode(const QByteArray &bytes, const QString &head);
        // The rules every decoded manifest keeps (versions, entry count,
        // hashes, one entry per item, one size per image).
        static std::optional<PhoneCloudError> check(const Manifest &manifest);

        friend bool operator==(const Manifest &, const Manifest &) = default;
    };

    using Blobs = QHash<QString, QByteArray>;

    // The entries a snapshot was made with, per copy together with the copy
    // they were made from (sharing the document's data, so no second library
    // is kept): the next snapshot encodes and digests only the copies whose
    // data changed and takes the others' entries as they are. Holds hashes and
    // sizes, never entry bytes.
    class EntryCache {
    public:
        EntryCache();
        qsizetype size() const;

        struct Data; // private to the snapshot's source

    private:
        friend class PhoneCloudSnapshot;
        std::shared_ptr<const Data> d;
    };

    // Receives each blob encoded now, in list order, the manifest not among
    // them; a failure stops the making.
    using BlobSink = std::function<PhoneCloudStatus(const QString &hash, const QByteArray &bytes)>;

    // A snapshot made with an entry cache: what it needs to be stored after
    // its blobs, and the cache for the next one.
    struct Made {
        QString head;
        Manifest manifest;
        QByteArray manifestBytes;
        EntryCache cache;
    };

    // The snapshot of a document (unsupported above the current format, the
    // document's own validation error, invalid for an oversized entry or image).
    static PhoneCloudResult<PhoneCloudSnapshot> make(const LibraryDocument &document);
    // The same manifest and head as make(), encoding and digesting only the
    // copies `previous` does not hold unchanged, and handing their blobs to
    // `sink` a bounded batch at a time instead of keeping them. The caller
    // keeps the returned cache only once every blob it names is stored.
    static PhoneCloudResult<Made> makeReusing(
        const LibraryDocument &document, const EntryCache &previous, const BlobSink &sink);
    // Opens a snapshot from its head and blobs, checking every referenced blob
    // and that the document rebuilds; blobs nothing refers to are dropped.
    static PhoneCloudResult<PhoneCloudSnapshot> open(const QString &head, const Blobs &blobs);
    // Fetches a blob by its hash, reading at most `limit` bytes.
    using Fetch = std::function<PhoneCloudResult<QByteArray>(const QString &hash, qint64 limit)>;
    // Fetches the manifest of `head` and then each blob it refers to, checking
    // each against its hash as it arrives and all of them together against
    // `budget` bytes (the declared image sizes weighed before any is fetched),
    // then opens the snapshot.
    static PhoneCloudResult<PhoneCloudSnapshot> gather(const QString &head, const Fetch &fetch, qint64 budget);

    // The document the snapshot holds, validated.
    PhoneCloudResult<LibraryDocument> document() const;

    const QString &head() const { return m_head; }
    const Manifest &manifest() const { return m_manifest; }
    const Blobs &blobs() const { return m_blobs; }

    // SHA-256 of the bytes as 64 lower-case hexadecimal characters.
    static QString digest(QByteArrayView bytes);
    // Exactly 64 characters, each 0-9 or a-f.
    static bool validHash(QStringView text);

    static QString kindText(Entry::Kind kind);
    static std::optional<Entry::Kind> kindFromText(QStringView text);

private:
    PhoneCloudSnapshot() = default;

    QString m_head;
    Manifest m_manifest;
    Blobs m_blobs;
};

} // namespace sleevebox
