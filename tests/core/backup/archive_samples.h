#pragma once

// Backups with images for the archive and artwork map tests, fixed to the byte
// so the archives written from them can be compared with golden files.

#include "core/backup/collection_backup.h"
#include "core/library/library_document.h"
#include "core/model/record_item_samples.h"

#include <QFile>
#include <QString>

#include <sys/mman.h>

namespace sleevebox::samples {

inline RecordItem copy(int n)
{
    RecordItem::Init fields = init();
    fields.id = uuid(n);
    fields.title = QStringLiteral("Album %1").arg(n);
    return RecordItem(fields);
}

inline RecordPhoto photo(int n, QByteArray bytes)
{
    return RecordPhoto(uuid(500 + n), RecordPhotoCategory::label, QStringLiteral("Side A/B"),
        Timestamp(700000400 + n), std::move(bytes));
}

inline LibraryDocument documentOf(QList<RecordItem> records, QList<WantedRelease> wantlist = {},
    QList<SoldRecord> sales = {})
{
    return LibraryDocument(LibraryDocument::currentFormatVersion, records, {}, {}, {}, {}, {}, wantlist, sales, {},
        {});
}

inline WantedRelease wanted(int entry, int release)
{
    WantedRelease want;
    want.id = uuid(entry);
    want.release = copy(release);
    want.currency = QStringLiteral("EUR");
    want.createdAt = Timestamp(700000000);
    return want;
}

inline SoldRecord sold(int n)
{
    SoldRecord sale;
    sale.record = copy(n);
    sale.price = decimal(u"20");
    sale.fees = decimal(u"1.5");
    sale.currency = QStringLiteral("EUR");
    sale.soldAt = Timestamp(700000900);
    sale.channel = QStringLiteral("Market");
    return sale;
}

inline const QString coverUrl = QStringLiteral("https://coverartarchive.org/release/1/front.jpg");

inline QByteArray sharedImage()
{
    return QByteArray("\xff\xd8\xff\xe0 shared cover image \xff\xd9", 26);
}

// One image as the custom cover of two copies and as a cached cover, a copy
// with two photos, an empty cover, and a wanted and a sold copy with covers.
inline CollectionBackup imageBackup()
{
    RecordItem first = copy(1);
    first.setCustomCoverData(sharedImage());
    RecordItem second = copy(2);
    second.setCustomCoverData(sharedImage());
    second.setPhotos({ photo(1, "label photo"), photo(2, "matrix photo") });
    RecordItem third = copy(3);
    third.setCustomCoverData(QByteArray(""));
    WantedRelease want = wanted(40, 4);
    want.release.setCustomCoverData(QByteArray("wanted cover"));
    SoldRecord sale = sold(5);
    sale.record.setCustomCoverData(QByteArray("sold cover"));
    sale.record.setPhotos({ photo(3, "sold photo") });
    return CollectionBackup(documentOf({ first, second, third }, { want }, { sale }),
        { { coverUrl, sharedImage() } }, Timestamp(700001000.125));
}

// Up to 600 MiB of zeros that cost no memory: never written, the pages stay
// the system's one zero page however often they are read.
inline QByteArray zeroBytes(qsizetype count)
{
    static const char *zeros = static_cast<const char *>(
        ::mmap(nullptr, 629'145'600, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    Q_ASSERT(count <= 629'145'600);
    return QByteArray::fromRawData(zeros, count);
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace sleevebox::samples
