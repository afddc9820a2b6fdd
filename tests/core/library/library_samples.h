#pragma once

#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

namespace sleevebox::librarysamples {

// A fixed UUID per number, so expectations can name ids.
inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline Timestamp at(
    int year, int month, int day, int hour = 12, int minute = 0, const QTimeZone &zone = QTimeZone::utc())
{
    return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), zone));
}

inline RecordItem record(int n, const QString &title = QStringLiteral("Title"),
    const QString &artist = QStringLiteral("Artist"), MediaFormat format = MediaFormat::vinyl)
{
    RecordItem::Init init;
    init.id = uuid(n);
    init.createdAt = Timestamp(1000.0 * n);
    init.updatedAt = Timestamp(1000.0 * n);
    init.title = title;
    init.artist = artist;
    init.format = format;
    init.value.currency = QStringLiteral("EUR");
    return RecordItem(init);
}

// The copy with one release-wide Artist credit linked to a Discogs artist (no
// source on the music data, so it always belongs to the copy).
inline RecordItem linkedToDiscogsArtist(RecordItem record, int discogsArtist)
{
    MusicMetadata music;
    music.setCredits({ MusicCredit { .name = QStringLiteral("Credited"),
        .role = QStringLiteral("Artist"),
        .artistID = QString::number(discogsArtist),
        .source = LookupSource::discogs,
        .scope = {} } });
    record.setMusic(music);
    return record;
}

// The ids of the copies, in order.
inline QList<QUuid> ids(const QList<RecordItem> &records)
{
    QList<QUuid> result;
    for (const RecordItem &record : records)
        result.append(record.id());
    return result;
}

// Compact JSON as the library file writes it.
template <class T> QByteArray toJson(const T &value)
{
    JsonWriter writer;
    writer.value(value);
    return writer.takeBytes();
}

} // namespace sleevebox::librarysamples
