#pragma once

// The backup behind the golden JSON, Markdown and CSV files: one owned copy,
// one wanted entry, one sale, one loan and one cached cover, dated to the
// fraction of a second.

#include "archive_samples.h"

#include "core/library/record_loan.h"

#include <QUrl>

namespace sleevebox::samples {

inline CollectionBackup goldenBackup()
{
    RecordItem owned = copy(1);
    owned.setArtist(QStringLiteral("Nina \"Blue\" Simone"));
    owned.setCoverArtURL(QUrl(coverUrl));
    WantedRelease want = wanted(40, 4);
    want.release.setArtist(QStringLiteral("=Wanted Artist"));
    SoldRecord sale = sold(5);
    const RecordLoan loan(uuid(60), owned, QStringLiteral("Alex"), Timestamp(700000500), std::nullopt, std::nullopt,
        QStringLiteral("Back by spring"));
    const LibraryDocument document(
        LibraryDocument::currentFormatVersion, { owned }, {}, {}, {}, {}, {}, { want }, { sale }, { loan }, {});
    return CollectionBackup(document, { { coverUrl, sharedImage() } }, Timestamp(700001000.123456789));
}

inline QString goldenPath(const char *extension)
{
    return QStringLiteral(SLEEVEBOX_TEST_DATA "/backup/complete-backup.") + QLatin1StringView(extension);
}

} // namespace sleevebox::samples
