#pragma once

#include "core/model/record_item.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

namespace sleevebox {

// A run of neighbouring copies with the same artist index letter, for the
// letter index beside a list sorted by artist.
struct ArtistAlphabetSection {
    QString letter;
    // The whole list the section is a run of, shared rather than copied: a
    // list of 50,000 copies is grouped without touching each copy's count.
    QList<RecordItem> list;
    qsizetype first = 0;
    qsizetype count = 0; // never 0

    qsizetype size() const { return count; }
    const RecordItem &at(qsizetype i) const { return list.at(first + i); }
    // The section's copies, in list order.
    QList<RecordItem> records() const { return list.mid(first, count); }
    // The first copy's id, so two sections of one letter stay apart.
    QUuid id() const { return list.at(first).id(); }

    // Groups an already ordered list; only neighbours are grouped, so a list not
    // sorted by artist gives several sections of one letter.
    static QList<ArtistAlphabetSection> sections(const QList<RecordItem> &records);
    // The same with each copy's letter already known (`letters` in list order).
    static QList<ArtistAlphabetSection> sections(const QList<RecordItem> &records, const QStringList &letters);
    // The same with each copy's letter read where it is kept (`letterAt(i)` for list position i).
    static QList<ArtistAlphabetSection> sections(
        const QList<RecordItem> &records, const std::function<const QString &(qsizetype)> &letterAt);
    // The index letter of one copy.
    static QString letterOf(const RecordItem &record);
};

} // namespace sleevebox
