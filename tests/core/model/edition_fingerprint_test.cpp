/*
 * Checks two results worked out from a copy's data: a fingerprint that changes with the catalog
 * number or the copy's id but not with the notes, and the list of copies connected to a given one.
 * Each fingerprint check alters a single field and compares against the same first print. The
 * connection test builds four small copies and checks who is listed, in what order and for which
 * reasons.
 */
#include "core/model/edition_fingerprint.h"
#include "core/model/music_connections.h"
#include "record_item_samples.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

TEST(EditionFingerprint, ChangesWithTheEditionTextsOnly)
{
    const RecordItem copy = samples::plainRecord();
    const auto print = MobileMutationDigests::editionFingerprint(copy);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->size(), 64);
    RecordItem notes = copy;
    notes.setNotes(u"Played once"_s);
    EXPECT_EQ(MobileMutationDigests::editionFingerprint(notes), print);
    RecordItem catalog = copy;
    catalog.setCatalogNumber(u"CS 8163"_s);
    EXPECT_NE(MobileMutationDigests::editionFingerprint(catalog), print);
    RecordItem::Init other = samples::init();
    other.id = samples::uuid(2);
    EXPECT_NE(MobileMutationDigests::editionFingerprint(RecordItem(other)), print) << "the copy's own id is part of it";
}

TEST(MusicConnections, OrdersByReasonsAndLeavesUnconnectedCopiesOut)
{
    const auto copy = [](int n, const QString &artist, const QStringList &genres) {
        RecordItem::Init fields = samples::init();
        fields.id = samples::uuid(n);
        fields.artist = artist;
        fields.label = u"Label %1"_s.arg(n);
        RecordItem record(fields);
        MusicMetadata music;
        music.setGenres(genres);
        record.setMusic(music);
        return record;
    };
    const RecordItem mine = copy(1, u"Miles Davis"_s, { u"Jazz"_s });
    // Copy 3 shares artist and genre, so it precedes copy 2, which shares the genre alone. Both
    // matches ignore case, and the reason quotes the name as `mine` spells it.
    const QList<RecordItem> all { mine, copy(2, u"Bill Evans"_s, { u"jazz"_s }),
        copy(3, u"MILES DAVIS"_s, { u"Jazz"_s }), copy(4, u"Nobody"_s, { u"Rock"_s }) };
    const QList<ConnectedRecord> connected = MusicConnections::records(mine, all);
    ASSERT_EQ(connected.size(), 2);
    EXPECT_EQ(connected.at(0).id(), samples::uuid(3));
    EXPECT_EQ(connected.at(0).reasons, (QStringList { u"Artist name (unverified): Miles Davis"_s, u"Shared genre"_s }));
    EXPECT_EQ(connected.at(1).reasons, QStringList { u"Shared genre"_s });
}
