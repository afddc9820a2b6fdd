/*
 * Exercises MusicEntity, an artist or label as a lookup service knows it: how ids are brought to
 * one form, validated, coded as JSON and turned into page addresses. The later tests build copies
 * with credits, labels and tracks, then ask which entities a copy links to and which copies an
 * entity owns. Both questions count only music data read from the release that the copy is linked
 * to, so the helper that builds copies takes that release id separately. The results are sorted by
 * the default locale, which these tests pin first.
 */
#include "core/model/connected_record.h"
#include "core/model/music_entity.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include "record_item_samples.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

using Kind = MusicEntity::Kind;

// Written in lower case, the canonical form, so it serves as input and as the expected stored id.
const QString mbArtist = u"5b11f4ce-a62d-471e-81fc-a69a8278c7da"_s;

// Id and source have no defaults, so each call states whether the credit is linked to a service.
MusicCredit credit(const QString &name, std::optional<QString> id, std::optional<LookupSource> source,
    const QString &role = u"Artist"_s, const QString &scope = {})
{
    return MusicCredit { .name = name, .role = role, .artistID = id, .source = source, .scope = scope };
}

// Uses the constructor, which stores the id as given. An id such as "09" therefore gets through,
// where make() would turn it into "9".
MusicEntity discogsLabel(const QString &id, const QString &name)
{
    return MusicEntity(Kind::label, LookupSource::discogs, id, name);
}

// A copy linked to Discogs release 42 whose music data was read from `musicReleaseID`.
RecordItem copy(int number, const QString &title, std::optional<qint64> year, const QList<MusicCredit> &credits,
    const std::optional<QList<MusicEntity>> &labels = std::nullopt, const QList<RecordTrack> &tracks = {},
    const QString &musicReleaseID = u"42"_s)
{
    RecordItem::Init init = samples::init();
    init.id = samples::uuid(number);
    init.title = title;
    init.releaseYear = year;
    init.discogsReleaseID = 42;
    RecordItem record(init);
    MusicMetadata music;
    music.setSource(LookupSource::discogs);
    // With "43" here the data no longer belongs to the linked release 42. Such a copy yields no
    // linked entities and is not counted among an entity's copies.
    music.setSourceReleaseID(musicReleaseID);
    music.setCredits(credits);
    music.setLabels(labels);
    music.setTracks(tracks);
    record.setMusic(music);
    return record;
}

// Name orders are the user's locale's; the tests fix it.
class PinnedLocale {
public:
    // Members are initialised before this body runs, so m_previous already holds the default
    // locale from before the change.
    explicit PinnedLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    // Runs also when a failed ASSERT returns from the test early, so the pinned locale does not
    // leak into later tests.
    ~PinnedLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

// Joins id and name as "id=name", so that one list comparison checks the order, the identity and
// which of several names was kept.
QStringList ids(const QList<MusicEntity> &entities)
{
    QStringList result;
    for (const MusicEntity &entity : entities)
        result.append(entity.id() + u'=' + entity.name());
    return result;
}

} // namespace

TEST(MusicEntity, MakeCanonicalisesIdentifiersAndRefusesBadOnes)
{
    struct Case {
        LookupSource source;
        QString sourceID;
        QString name;
        std::optional<QString> storedID; // none: no entity
    };
    // Discogs ids are positive decimal numbers that fit a signed 64-bit integer: a leading plus
    // and zeros are dropped, so "+007" is stored as "7", while 9223372036854775808, one past the
    // maximum, gives no entity. Spaces, letters and full-width digits are refused, not skipped.
    // MusicBrainz ids must be UUIDs with hyphens and without braces, and are stored in lower case.
    // A name needs something besides white space and may have up to 2000 characters.
    const Case cases[] = {
        { LookupSource::discogs, u"12"_s, u"A"_s, u"12"_s },
        { LookupSource::discogs, u"+12"_s, u"A"_s, u"12"_s },
        { LookupSource::discogs, u"0012"_s, u"A"_s, u"12"_s },
        { LookupSource::discogs, u"+007"_s, u"A"_s, u"7"_s },
        { LookupSource::discogs, u"9223372036854775807"_s, u"A"_s, u"9223372036854775807"_s },
        { LookupSource::discogs, u"9223372036854775808"_s, u"A"_s, std::nullopt },
        { LookupSource::discogs, u"0"_s, u"A"_s, std::nullopt },
        { LookupSource::discogs, u"-5"_s, u"A"_s, std::nullopt },
        { LookupSource::discogs, u"12a"_s, u"A"_s, std::nullopt },
        { LookupSource::discogs, u""_s, u"A"_s, std::nullopt },
        { LookupSource::discogs, u"1 2"_s, u"A"_s, std::nullopt },
        { LookupSource::discogs, u" 12"_s, u"A"_s, std::nullopt },
        { LookupSource::discogs, u"１２"_s, u"A"_s, std::nullopt },
        { LookupSource::musicBrainz, mbArtist.toUpper(), u"A"_s, mbArtist },
        { LookupSource::musicBrainz, mbArtist, u"A"_s, mbArtist },
        { LookupSource::musicBrainz, u"{"_s + mbArtist + u"}"_s, u"A"_s, std::nullopt },
        { LookupSource::musicBrainz, QString(mbArtist).remove(u'-'), u"A"_s, std::nullopt },
        { LookupSource::musicBrainz, u"12"_s, u"A"_s, std::nullopt },
        { LookupSource::manual, u"12"_s, u"A"_s, std::nullopt },
        { LookupSource::discogs, u"12"_s, u"   "_s, std::nullopt },
        { LookupSource::discogs, u"12"_s, u"\n\t"_s, std::nullopt },
        { LookupSource::discogs, u"12"_s, QString(2000, u'x'), u"12"_s },
        { LookupSource::discogs, u"12"_s, QString(2001, u'x'), std::nullopt },
        // Characters are user-perceived: e + combining acute counts once.
        { LookupSource::discogs, u"12"_s, QString(u"e\u0301"_s).repeated(2000), u"12"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.sourceID + u" / "_s + c.name.left(10)).toStdString());
        const auto entity = MusicEntity::make(Kind::artist, c.source, c.sourceID, c.name);
        // A mismatch has to end the test here: with an entity but no expected id, *c.storedID
        // below would read an empty optional.
        ASSERT_EQ(entity.has_value(), c.storedID.has_value());
        if (entity) {
            EXPECT_EQ(entity->sourceID(), *c.storedID);
            EXPECT_EQ(entity->name(), c.name);
            EXPECT_TRUE(entity->isValid());
        }
    }

    // A name with spaces around it is kept as given and still validates.
    const auto spaced = MusicEntity::make(Kind::label, LookupSource::discogs, u"5"_s, u"  Blue Note "_s);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->name(), u"  Blue Note "_s);
    EXPECT_NO_THROW(spaced->validate());
}

TEST(MusicEntity, ValidationAndIdentityKey)
{
    // The two differ only in the letter case of the UUID. id() folds case, so they share one
    // identity key, yet equality compares the stored text and validate() accepts only the
    // canonical form.
    const MusicEntity lower(Kind::artist, LookupSource::musicBrainz, mbArtist, u"A"_s);
    const MusicEntity upper(Kind::artist, LookupSource::musicBrainz, mbArtist.toUpper(), u"A"_s);
    EXPECT_NO_THROW(lower.validate());
    EXPECT_THROW(upper.validate(), CodingError);
    EXPECT_EQ(upper.id(), lower.id());
    EXPECT_EQ(lower.id(), u"MusicBrainz:artist:"_s + mbArtist);
    EXPECT_NE(upper, lower);

    // The constructor lets all of these through. make() would correct the first two ids to "12"
    // and return nothing for the last two.
    const MusicEntity invalid[] = {
        MusicEntity(Kind::label, LookupSource::discogs, u"012"_s, u"A"_s),
        MusicEntity(Kind::label, LookupSource::discogs, u"+12"_s, u"A"_s),
        MusicEntity(Kind::label, LookupSource::manual, u"12"_s, u"A"_s),
        MusicEntity(Kind::label, LookupSource::discogs, u"12"_s, u" "_s),
    };
    for (const MusicEntity &entity : invalid) {
        SCOPED_TRACE(entity.id().toStdString());
        try {
            entity.validate();
            ADD_FAILURE() << "validated";
        } catch (const CodingError &error) {
            EXPECT_EQ(error.kind(), CodingError::Kind::dataCorrupted);
        }
        // An entity that fails validation has no page either, even where the number could be read,
        // as in "012".
        EXPECT_FALSE(entity.sourceURL());
    }
    // The identity key is built for an invalid entity too, with the source id in lower case.
    EXPECT_EQ(MusicEntity(Kind::label, LookupSource::manual, u"X"_s, u"A"_s).id(), u"Manual:label:x"_s);
}

TEST(MusicEntity, ProviderPages)
{
    const auto discogs = MusicEntity::make(Kind::artist, LookupSource::discogs, u"0012"_s, u"A"_s);
    // The address is built from the canonical id, so the leading zeros are gone.
    EXPECT_EQ(discogs->sourceURL()->toString(), u"https://www.discogs.com/artist/12"_s);
    const auto label = MusicEntity::make(Kind::label, LookupSource::musicBrainz, mbArtist, u"A"_s);
    EXPECT_EQ(label->sourceURL()->toString(), u"https://musicbrainz.org/label/"_s + mbArtist);
}

TEST(MusicEntity, ArtistOfACredit)
{
    // A credit gives an artist only if it has an id, a lookup service as its source and a name
    // that is not blank. The id is then canonicalised, here from "+5" to "5".
    EXPECT_EQ(MusicEntity::artist(credit(u"A"_s, u"+5"_s, LookupSource::discogs))->sourceID(), u"5"_s);
    EXPECT_FALSE(MusicEntity::artist(credit(u"A"_s, u"5"_s, std::nullopt)));
    EXPECT_FALSE(MusicEntity::artist(credit(u"A"_s, std::nullopt, LookupSource::discogs)));
    EXPECT_FALSE(MusicEntity::artist(credit(u" "_s, u"5"_s, LookupSource::discogs)));
    EXPECT_FALSE(MusicEntity::artist(credit(u"A"_s, u"5"_s, LookupSource::manual)));
}

TEST(MusicEntity, JsonCoding)
{
    const MusicEntity entity(Kind::label, LookupSource::discogs, u"0012"_s, u"Blue Note"_s);
    const QByteArray bytes = samples::encodeJson(entity);
    // Keys are written in alphabetical order. The id keeps its zeros, because coding neither
    // canonicalises nor validates.
    EXPECT_EQ(bytes, R"({"kind":"label","name":"Blue Note","source":"Discogs","sourceID":"0012"})");
    const auto decoded = decodeJson<MusicEntity>(bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, entity); // reading keeps any form; validate() judges it

    // Raw texts are matched exactly, so "Artist" as a kind and "discogs" as a source are corrupt
    // data. A wrong JSON type, a missing key and an explicit null are told apart by an error kind
    // of their own.
    const std::pair<const char *, CodingError::Kind> failures[] = {
        { R"({"kind":"Artist","source":"Discogs","sourceID":"1","name":"A"})", CodingError::Kind::dataCorrupted },
        { R"({"kind":"artist","source":"discogs","sourceID":"1","name":"A"})", CodingError::Kind::dataCorrupted },
        { R"({"kind":"artist","source":"Discogs","sourceID":1,"name":"A"})", CodingError::Kind::typeMismatch },
        { R"({"kind":"artist","source":"Discogs","sourceID":"1"})", CodingError::Kind::keyNotFound },
        { R"({"kind":"artist","source":"Discogs","sourceID":"1","name":null})", CodingError::Kind::valueNotFound },
    };
    for (const auto &[json, kind] : failures) {
        SCOPED_TRACE(json);
        const auto result = decodeJson<MusicEntity>(QByteArray(json));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), kind);
    }
}

TEST(MusicEntity, LinkedEntitiesOfACopy)
{
    const PinnedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Credits of tracks count as well. Zed is reached only through this track, while artist 1 is
    // already known from the copy's own credits, so the name "Miles again" does not appear.
    RecordTrack track;
    track.credits = { credit(u"Zed (track)"_s, u"7"_s, LookupSource::discogs, u"Piano"_s, u"A1"_s),
        credit(u"Miles again"_s, u"1"_s, LookupSource::discogs) };
    // "disc 2 artist" must come before "Disc 10 Artist", so digits are compared as numbers; plain
    // text order would put 10 first. "+1" and the track's "1" count as the same artist. The manual
    // and the unlinked credit give no entity.
    const QList<MusicCredit> credits = {
        credit(u"Miles"_s, u"+1"_s, LookupSource::discogs),
        credit(u"manual"_s, u"3"_s, LookupSource::manual),
        credit(u"unlinked"_s, std::nullopt, std::nullopt),
        credit(u"Disc 10 Artist"_s, u"10"_s, LookupSource::discogs),
        credit(u"disc 2 artist"_s, u"2"_s, LookupSource::discogs),
    };
    // One label 9 may remain, under the first name: neither "09" nor the second "9" adds an entry.
    // The manual label is left out. Labels follow the artists in the result and are sorted by name
    // among themselves, so AAA comes before Atlantic.
    const QList<MusicEntity> labels = {
        discogsLabel(u"9"_s, u"Atlantic"_s),
        discogsLabel(u"09"_s, u"Not canonical"_s),
        MusicEntity(Kind::label, LookupSource::manual, u"1"_s, u"Manual label"_s),
        discogsLabel(u"9"_s, u"Atlantic again"_s),
        discogsLabel(u"8"_s, u"AAA"_s),
    };
    const RecordItem record = copy(1, u"T"_s, 1959, credits, labels, { track });
    EXPECT_EQ(ids(MusicEntity::linked(record)),
        (QStringList {
            u"Discogs:artist:2=disc 2 artist"_s,
            u"Discogs:artist:10=Disc 10 Artist"_s,
            u"Discogs:artist:1=Miles"_s,
            u"Discogs:artist:7=Zed (track)"_s,
            u"Discogs:label:8=AAA"_s,
            u"Discogs:label:9=Atlantic"_s,
        }));

    // The same credits, labels and track, but read from release 43 while the copy is linked to 42,
    // so nothing may be linked.
    const RecordItem foreign = copy(2, u"T"_s, 1959, credits, labels, { track }, u"43"_s);
    EXPECT_TRUE(MusicEntity::linked(foreign).isEmpty());
}

TEST(MusicEntity, OwnedCopiesWithReasonsInDisplayOrder)
{
    const PinnedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    const MusicEntity miles = *MusicEntity::make(Kind::artist, LookupSource::discogs, u"1"_s, u"Miles"_s);
    RecordTrack track;
    track.credits = { credit(u"Miles"_s, u"1"_s, LookupSource::discogs, u"Trumpet"_s, u"A1"_s),
        credit(u"Miles"_s, u"1"_s, LookupSource::discogs, u"trumpet"_s, u"a1"_s) };
    const MusicCredit main = credit(u"Miles"_s, u"1"_s, LookupSource::discogs, u"Artist"_s);
    const MusicCredit bare = credit(u"Miles"_s, u"1"_s, LookupSource::discogs, QString());

    // The first argument becomes the copy's id, and the expected order is 2, 5, 3, 9, 4. Copy 6
    // credits another artist and copy 7 carries music data from release 43, so both drop out.
    const QList<RecordItem> records = {
        copy(5, u"Later"_s, 1975, { main }),
        copy(4, u"Undated B"_s, std::nullopt, { main }),
        copy(9, u"Undated A"_s, std::nullopt, { main }, std::nullopt, { track }),
        copy(3, u"Undated A"_s, std::nullopt, { bare }),
        copy(2, u"Earlier"_s, 1968, { main }),
        copy(6, u"Not his"_s, 1970, { credit(u"Other"_s, u"2"_s, LookupSource::discogs) }),
        copy(7, u"Read from another release"_s, 1960, { main }, std::nullopt, {}, u"43"_s),
    };

    QList<QUuid> order;
    QList<QStringList> reasons;
    // Ids and reasons are collected in step, so reasons.at(2) belongs to the third copy in order,
    // number 3.
    for (const ConnectedRecord &connected : miles.owned(records)) {
        order.append(connected.id());
        reasons.append(connected.reasons);
    }
    // 1968, 1975, then the undated copies by title and, for equal titles, by id text.
    EXPECT_EQ(order,
        (QList<QUuid> { samples::uuid(2), samples::uuid(5), samples::uuid(3), samples::uuid(9), samples::uuid(4) }));
    EXPECT_EQ(reasons.at(0), (QStringList { u"Artist"_s }));
    // A credit with neither role nor scope still connects the copy, with no reason text.
    EXPECT_EQ(reasons.at(2), QStringList());
    // One reason per matching credit; identical ones (by tag key) collapse, the first spelling kept.
    EXPECT_EQ(reasons.at(3), (QStringList { u"Artist"_s, u"Trumpet · A1"_s }));

    const MusicEntity atlantic = *MusicEntity::make(Kind::label, LookupSource::discogs, u"9"_s, u"Atlantic"_s);
    // Labels are matched by id, so label 9 connects the first copy although its name there is
    // "Renamed". Another label, no label list at all, or data from release 43 does not connect a
    // copy.
    const QList<RecordItem> labelled = {
        copy(1, u"A"_s, 2000, {}, QList<MusicEntity> { discogsLabel(u"9"_s, u"Renamed"_s) }),
        copy(2, u"B"_s, 2000, {}, QList<MusicEntity> { discogsLabel(u"8"_s, u"Other"_s) }),
        copy(3, u"C"_s, 2000, {}, std::nullopt),
        copy(4, u"D"_s, 2000, {}, QList<MusicEntity> { discogsLabel(u"9"_s, u"A"_s) }, {}, u"43"_s),
    };
    const auto owned = atlantic.owned(labelled);
    // front() on an empty list is undefined, so the size has to be settled first.
    ASSERT_EQ(owned.size(), 1);
    EXPECT_EQ(owned.front().record.title(), u"A"_s);
    EXPECT_EQ(owned.front().reasons, (QStringList { u"Label"_s }));
}
