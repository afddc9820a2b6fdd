#pragma once

// Copies linked to Discogs editions and the music data fetched for them, shared
// by the tests of the bulk music review.

#include "core/model/record_item_samples.h"
#include "core/reviews/bulk_music_job.h"

namespace sleevebox::samples {

// Copy `n`, linked to Discogs release `release` (1000 + n unless given), with
// styles but no genres, tracks or year: a gap the edition can fill.
inline RecordItem linkedCopy(int n, qint64 release = 0)
{
    RecordItem::Init fields = init();
    fields.id = uuid(n);
    fields.title = QStringLiteral("Album %1").arg(n);
    fields.artist = QStringLiteral("Artist %1").arg(n);
    fields.discogsReleaseID = release > 0 ? release : 1000 + n;
    RecordItem record(fields);
    MusicMetadata music;
    music.setStyles({ QStringLiteral("Modal") });
    record.setMusic(music);
    return record;
}

// What Discogs gives for `release`: tracks, genres, a year and an empty label list.
inline MusicMetadata fetchedMusic(qint64 release, int tracks = 2)
{
    MusicMetadata music;
    music.setSource(LookupSource::discogs);
    music.setSourceReleaseID(QString::number(release));
    music.setCheckedAt(Timestamp(800000000));
    QList<RecordTrack> list;
    for (int i = 1; i <= tracks; ++i) {
        RecordTrack track;
        track.position = QStringLiteral("A%1").arg(i);
        track.title = QStringLiteral("Track %1 of %2").arg(i).arg(release);
        track.durationSeconds = 200 + i;
        list.append(track);
    }
    music.setTracks(list);
    music.setGenres({ QStringLiteral("Jazz") });
    music.setOriginalYear(1959);
    music.setLabels(QList<MusicEntity> {});
    return music;
}

inline QList<RecordItem> linkedCopies(int count)
{
    QList<RecordItem> records;
    for (int n = 1; n <= count; ++n)
        records.append(linkedCopy(n));
    return records;
}

} // namespace sleevebox::samples
