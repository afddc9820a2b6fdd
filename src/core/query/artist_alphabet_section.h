#pragma once

#include "core/model/record_item.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace sleevebox {

// A run of neighbouring copies with the same artist index letter, for the
// letter index beside a list sorted by artist.
struct ArtistAlphabetSection {
    QString letter;
    QList<RecordItem> records; // never empty, in list order

    // The first copy's id, so two sections of one letter stay apart.
    QUuid id() const { return records.first().id(); }

    // Groups an already ordered list; only neighbours are grouped, so a list not
    // sorted by artist gives several sections of one letter.
    static QList<ArtistAlphabetSection> sections(const QList<RecordItem> &records);
};

} // namespace sleevebox
