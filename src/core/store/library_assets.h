#pragma once

#include "core/store/file_stamp.h"
#include "core/store/store_error.h"
#include "core/values/json_writer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <stop_token>

namespace sleevebox {

class JsonValueReader;

// The identity of a blob file at one moment.
using LibraryAssetStamp = FileStamp;

// A content-addressed folder of image blobs: each image is stored once as a file
// named by the SHA-256 of its bytes, and library JSON holds a small reference in
// its place. Every blob read is checked against its name, its size and its file
// stamp, so a blob damaged or replaced behind the library's back is never
// mistaken for the image it stands for. Blobs are never deleted here.
//
// All members lock the instance (a recursive lock: the JSON hooks read blobs
// while holding it), so one instance may be shared between threads.
class LibraryAssets {
public:
    // The JSON value that stands for a stored image: {"byteCount": n, "sha256": h}.
    struct Reference {
        QString sha256;
        qint64 byteCount = 0;
        friend bool operator==(const Reference &, const Reference &) = default;
    };

    // The largest image stored or read: 512 MiB.
    static constexpr qint64 maximumImageBytes = 536'870'912;

    explicit LibraryAssets(QString folder);
    LibraryAssets(const LibraryAssets &) = delete;
    LibraryAssets &operator=(const LibraryAssets &) = delete;

    const QString &folder() const { return m_folder; }

    // Only the snapshot reader limits how many image bytes may be decoded and
    // reads blobs into private memory in cancellable chunks.
    void setDecodeBudget(std::optional<qint64> bytes);
    std::optional<qint64> remainingDecodeBytes() const;
    void setMapRecoveryCopies(bool on);
    void setStopToken(std::stop_token token);

    // Stores the image as a blob (or finds an identical one) and returns its
    // reference. A damaged blob in the way fails unless a preserve folder is
    // given; then its bytes are set aside there and the blob is rewritten.
    Result<Reference, StoreError> encode(const QByteArray &bytes, const QString &preserveFolder = QString());
    // The two JSON forms of an image: strict base64 text, or a reference.
    Result<QByteArray, StoreError> decodeBase64(QStringView text);
    Result<QByteArray, StoreError> decode(const Reference &reference);

    // Verification passes: images read or registered while a pass is open are
    // kept in memory, and their blobs' stamps are remembered across passes.
    void beginVerification(bool reset);
    void reuseData(const QList<QByteArray> &images);
    void reuseData(const QHash<QString, QByteArray> &verified);
    QHash<QString, LibraryAssetStamp> verificationStamps() const;
    // The images verified in the open pass (empty when none is open).
    QHash<QString, QByteArray> verifiedData() const;
    void endVerification();
    bool isVerifying() const;
    QHash<QString, LibraryAssetStamp> stamps() const;

    // The folder must be a real folder, not a link to one.
    FileStatus checkFolder() const;

    // The image hooks of the library's JSON coders. The first failure is kept in
    // *failure so the caller reports it rather than the coding error it causes;
    // after a failure the encoder stores no further blobs.
    JsonWriter::BinaryWriter encoderHook(std::optional<StoreError> *failure, const QString &preserveFolder = QString());
    // With `missing`, an image whose blob or whole folder is not there decodes
    // as its missingImage() and is counted there, rather than failing.
    std::function<QByteArray(const JsonValueReader &)> decoderHook(
        std::optional<StoreError> *failure, std::atomic<qsizetype> *missing = nullptr);

    // What stands for an image whose blob is not there: no image decodes from
    // these bytes (views show their missing-image placeholder), and encode()
    // gives back the reference they came from without storing anything, so
    // saving the library keeps the image's place for when its blob returns.
    static QByteArray missingImage(const Reference &reference);
    static std::optional<Reference> missingReference(QByteArrayView bytes);

    // SHA-256 as 64 lower-case hexadecimal digits.
    static QString digestOf(QByteArrayView bytes);
    // Exactly 64 characters of 0-9 and a-f: the only names a blob may have.
    static bool isDigest(QStringView text);

    // A blob's verified bytes.
    Result<QByteArray, StoreError> read(const Reference &reference);

private:
    QString digest(const QByteArray &bytes);
    QString blobPath(const QString &digest) const;
    Result<QByteArray, StoreError> writeAndCheck(
        const QString &path, const QByteArray &bytes, const Reference &reference);
    FileResult<QByteArray> readPrivateCopy(const QString &path, qint64 count);
    bool isMissing(const Reference &reference) const;

    const QString m_folder;
    mutable QRecursiveMutex m_lock;
    std::optional<QHash<QString, QByteArray>> m_verified;
    QHash<QString, LibraryAssetStamp> m_stamps;
    QHash<QByteArray, QString> m_digests;
    QSet<QString> m_usedHashes;
    std::optional<qint64> m_remainingDecodeBytes;
    bool m_mapRecoveryCopies = false;
    std::stop_token m_stopToken;
};

} // namespace sleevebox
