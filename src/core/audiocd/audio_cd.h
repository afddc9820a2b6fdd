#pragma once

#include "core/base/result.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"

#include <QList>
#include <QString>

namespace sleevebox {

// Why a disc's table of contents gave no AudioCD.
enum class AudioCDReadError {
    invalidTOC,
    noAudio,
    noDrive, // the path names no optical drive
    noDisc, // the drive is empty or its tray open
    noPermission, // the user may not read the drive
};

// The user text of the case.
QString errorMessage(AudioCDReadError error);

// The table of contents of one audio CD: its first audio track, the start
// sector of every audio track and the lead-out sector, taken exactly as the
// drive states them. A value; only make() builds one, so every AudioCD keeps
// the bounds below.
class AudioCD {
public:
    using ReadError = AudioCDReadError;

    static constexpr qint64 minimumSector = 150;
    static constexpr qint64 maximumSector = 450000;

    // invalidTOC at the first broken bound, checked in this order: first track
    // 1..99; 1 to 100 - firstTrack offsets; every offset 150..450,000; offsets
    // strictly increase; the last offset below leadOut and leadOut <= 450,000.
    static Result<AudioCD, ReadError> make(qint64 firstTrack, const QList<qint64> &offsets, qint64 leadOut);

    int firstTrack() const { return m_firstTrack; }
    int lastTrack() const { return m_firstTrack + int(m_offsets.size()) - 1; }
    const QList<qint64> &offsets() const { return m_offsets; }
    qint64 leadOut() const { return m_leadOut; }

    // The MusicBrainz disc id: 28 characters of letters, digits, ".", "_" and "-".
    QString discID() const;

    // The CD copies that may be this disc: those matching a candidate (by release
    // id, else by artist and title), then those whose title has the volume
    // name's title key, each once, in library order.
    static QList<RecordItem> matchingRecords(
        const QList<RecordItem> &records, const QList<LookupCandidate> &candidates, const QString &volumeName);

    bool operator==(const AudioCD &other) const = default;

private:
    AudioCD() = default;

    int m_firstTrack = 1;
    QList<qint64> m_offsets;
    qint64 m_leadOut = 0;
};

} // namespace sleevebox
