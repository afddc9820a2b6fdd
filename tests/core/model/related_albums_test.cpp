/*
 * Checks which records count as copies of one album by comparing a key made from folded artist and
 * title. The first test pins the text of the key, and the second passes a record and a list to
 * RelatedAlbums::records and looks at the ids that come back. Both build their records with
 * album(), which varies only id, artist and title.
 */
#include "core/model/related_albums.h"
#include "core/model/record_item.h"
#include "record_item_samples.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

RecordItem album(int number, const QString &artist, const QString &title)
{
    RecordItem::Init init = samples::init();
    init.id = samples::uuid(number);
    init.artist = artist;
    init.title = title;
    return RecordItem(init);
}

} // namespace

TEST(RelatedAlbums, Key)
{
    struct Case {
        QString artist;
        QString title;
        std::optional<QString> key;
    };
    // Each part is written as its length, a colon and the folded text. Thus "ab" with "c" gives
    // 2:ab1:c and "a" with "bc" gives 1:a2:bc, where plain joining would give abc for both.
    const Case cases[] = {
        { u"Miles Davis"_s, u"Kind of Blue"_s, u"11:miles davis12:kind of blue"_s },
        { u"  BJÖRK "_s, u"\u201CHomogenic\u201D"_s, u"5:bjork9:homogenic"_s },
        { u"ab"_s, u"c"_s, u"2:ab1:c"_s },
        { u"a"_s, u"bc"_s, u"1:a2:bc"_s },
        { u"   "_s, u"Title"_s, std::nullopt },
        { u"Artist"_s, QString(), std::nullopt },
        { u"Artist"_s, u" \"  \" "_s, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.artist + u" / "_s + c.title).toStdString());
        EXPECT_EQ(RelatedAlbums::key(album(1, c.artist, c.title)), c.key);
    }

    // The preferred artist name does not change the key.
    RecordItem named = album(1, u"Miles Davis"_s, u"Kind of Blue"_s);
    named.setArtistNamePreference(
        ArtistNamePreference(samples::uuid(5), u"Davis"_s, u"Miles Davis"_s, {}, std::nullopt, std::nullopt, false));
    EXPECT_EQ(RelatedAlbums::key(named), u"11:miles davis12:kind of blue"_s);
}

TEST(RelatedAlbums, RecordsOfTheSameAlbum)
{
    const RecordItem given = album(1, u"Miles Davis"_s, u"Kind of Blue"_s);
    const QList<RecordItem> list = {
        album(2, u" miles davis"_s, u"\"KIND OF BLUE\""_s),
        given,
        album(3, u"Miles Davis"_s, u"Sketches of Spain"_s),
        album(4, u"Mílés Davis"_s, u"Kind of Blué"_s),
        album(1, u"Miles Davis"_s, u"Kind of Blue (changed copy)"_s),
    };
    // The given record shares its own key yet is left out, as no entry with id 1 comes back.
    // Copies 2 and 4 match once case, blanks, quotes and accents are folded, and they keep their
    // list order.
    QList<QUuid> related;
    for (const RecordItem &record : RelatedAlbums::records(given, list))
        related.append(record.id());
    EXPECT_EQ(related, (QList<QUuid> { samples::uuid(2), samples::uuid(4) }));

    // Two distinct copies of one album find each other.
    EXPECT_EQ(RelatedAlbums::records(list.front(), { given }).size(), 1);

    // Without a key nothing is related, in either direction.
    const RecordItem untitled = album(9, u"Miles Davis"_s, u"  "_s);
    // Two empty optionals compare equal, so comparing keys without first testing that they exist
    // would relate 9 to 10.
    EXPECT_TRUE(
        RelatedAlbums::records(untitled, list + QList<RecordItem> { album(10, u"Miles Davis"_s, u""_s) }).isEmpty());
    EXPECT_TRUE(RelatedAlbums::records(given, { untitled }).isEmpty());
}
