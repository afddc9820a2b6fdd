/*
 * Checks a preferred artist name that is tied to one state of a record. make() trims the name and
 * captures the credited artist, the release ids and the artist identities that
 * primaryArtistIdentities() derives from the music credits. applies() compares these with the
 * record as it is now, and effectiveArtistName() and active() follow its answer. Most records come
 * from copyWith, linked to Discogs release 42, while preference() calls the constructor directly
 * so that bad values can reach validate(). The last test covers the JSON form.
 */
#include "core/model/artist_name_preference.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include "record_item_samples.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

using Kind = MusicEntity::Kind;

// Kept in lower case on purpose: some rows pass it in upper case and expect it to count as the
// same id.
const QString mbArtist = u"5b11f4ce-a62d-471e-81fc-a69a8278c7da"_s;

// The default role and the empty scope make a credit count towards the primary artists. Rows that
// want a credit to be ignored change one of the two.
MusicCredit artistCredit(const QString &name, std::optional<QString> id, std::optional<LookupSource> source,
    const QString &role = u"Artist"_s, const QString &scope = {})
{
    return MusicCredit { .name = name, .role = role, .artistID = id, .source = source, .scope = scope };
}

// A copy linked to Discogs release 42 whose music data belongs to it.
RecordItem copyWith(const QList<MusicCredit> &credits, const QString &musicReleaseID = u"42"_s)
{
    RecordItem::Init init = samples::init();
    // The same text is the default credited artist in preference(), so a value built there can
    // apply to this record.
    init.artist = u"MILES DAVIS (2)"_s;
    init.discogsReleaseID = 42;
    RecordItem record(init);
    MusicMetadata music;
    music.setSource(LookupSource::discogs);
    // Credits give identities only if this id matches the record's Discogs release 42. Passing 43
    // makes the music belong to another release.
    music.setSourceReleaseID(musicReleaseID);
    music.setCredits(credits);
    record.setMusic(music);
    return record;
}

MusicEntity discogsArtist(const QString &id, const QString &name = u"A"_s)
{
    return MusicEntity(Kind::artist, LookupSource::discogs, id, name);
}

// Unlike make(), this neither trims nor refuses a name. The defaults match a record from copyWith
// whose credits give no identities.
ArtistNamePreference preference(
    const QString &name, const QList<MusicEntity> &artists = {}, const QString &credited = u"MILES DAVIS (2)"_s)
{
    return ArtistNamePreference(samples::uuid(50), name, credited, artists, 42, std::nullopt, true);
}

// The two failures differ by exception type: invalidName stands for an ArtistNameReviewError,
// corrupt for a CodingError. The table can therefore say which kind a rule raises.
enum class Outcome { valid, invalidName, corrupt };

Outcome validation(const ArtistNamePreference &value)
{
    // validate() reports only by throwing, so returning normally is what counts as valid. An
    // exception of some other type is not turned into an outcome and leaves this helper.
    try {
        value.validate();
        return Outcome::valid;
    } catch (const ArtistNameReviewError &error) {
        // The error type has other cases, such as stale, so the type alone does not prove that the
        // name rule was hit.
        EXPECT_EQ(error.value(), ArtistNameReviewError::Case::invalidName);
        return Outcome::invalidName;
    } catch (const CodingError &error) {
        EXPECT_EQ(error.kind(), CodingError::Kind::dataCorrupted);
        return Outcome::corrupt;
    }
}

// The entity id already holds provider, kind and source id, so an entry reads like
// Discogs:artist:23=Miles. Identity, name and order are then checked in one comparison.
QStringList keys(const QList<MusicEntity> &entities)
{
    QStringList result;
    for (const MusicEntity &entity : entities)
        result.append(entity.id() + u'=' + entity.name());
    return result;
}

} // namespace

TEST(ArtistNamePreference, ValidationRules)
{
    // Ids run from 1 to 201 and all differ, so the list fails for its length and not for a
    // repeated key. Its first 200 entries form the longest list that is accepted.
    const QList<MusicEntity> tooMany = [] {
        QList<MusicEntity> list;
        for (int i = 1; i <= 201; ++i)
            list.append(discogsArtist(QString::number(i)));
        return list;
    }();
    struct Case {
        const char *name;
        ArtistNamePreference value;
        Outcome outcome;
    };
    // Lengths count characters as a reader sees them: e with a combining accent, repeated 200
    // times, is 400 UTF-16 units but 200 characters, and passes. The two MusicBrainz ids differ
    // only in case and so are one key used twice. The Discogs id 05 is refused because the stored
    // form has no leading zero, and a manual source cannot identify an artist; both count as
    // corrupt data, not as a bad name.
    const Case cases[] = {
        { "plain", preference(u"Miles Davis"_s), Outcome::valid },
        { "200 characters", preference(QString(200, u'x')), Outcome::valid },
        { "200 composed characters", preference(u"e\u0301"_s.repeated(200)), Outcome::valid },
        { "201 characters", preference(QString(201, u'x')), Outcome::invalidName },
        { "empty", preference(QString()), Outcome::invalidName },
        { "only spaces", preference(u"   "_s), Outcome::invalidName },
        { "untrimmed", preference(u" Miles "_s), Outcome::invalidName },
        { "tab inside", preference(u"Miles\tDavis"_s), Outcome::invalidName },
        { "zero-width joiner", preference(u"Miles\u200DDavis"_s), Outcome::invalidName },
        { "credited artist of 2000", preference(u"M"_s, {}, QString(2000, u'x')), Outcome::valid },
        { "credited artist of 2001", preference(u"M"_s, {}, QString(2001, u'x')), Outcome::invalidName },
        { "200 artists", preference(u"M"_s, tooMany.mid(0, 200)), Outcome::valid },
        { "201 artists", preference(u"M"_s, tooMany), Outcome::invalidName },
        { "same key twice",
            preference(u"M"_s,
                { MusicEntity(Kind::artist, LookupSource::musicBrainz, mbArtist, u"A"_s),
                    MusicEntity(Kind::artist, LookupSource::musicBrainz, mbArtist.toUpper(), u"B"_s) }),
            Outcome::invalidName },
        { "a label", preference(u"M"_s, { MusicEntity(Kind::label, LookupSource::discogs, u"5"_s, u"L"_s) }),
            Outcome::invalidName },
        { "leading zero id", preference(u"M"_s, { discogsArtist(u"05"_s) }), Outcome::corrupt },
        { "manual identity", preference(u"M"_s, { MusicEntity(Kind::artist, LookupSource::manual, u"5"_s, u"A"_s) }),
            Outcome::corrupt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validation(c.value), c.outcome);
    }

    // Stored data reports every failure as corrupt data at the key of the copy.
    try {
        preference(u" Miles "_s).validateStored(u"records[0].artistNamePreference"_s);
        // Reached only when nothing was thrown; without it an accepted bad name would let the test
        // pass.
        ADD_FAILURE() << "validated";
    } catch (const CodingError &error) {
        EXPECT_EQ(error.kind(), CodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.codingPath(), u"records[0].artistNamePreference"_s);
        // The text of the name error is carried inside the CodingError, so the cause is still
        // readable.
        EXPECT_EQ(error.underlyingDescription(), u"Enter a preferred artist name of 1 to 200 characters."_s);
    }
}

TEST(ArtistNamePreference, MakeBindsTheCopyAsItIsNow)
{
    // The id 0023 has leading zeros to show that the identity stored by make() holds the plain
    // number 23.
    const RecordItem record = copyWith({ artistCredit(u"Miles Davis"_s, u"0023"_s, LookupSource::discogs) });
    const auto made = ArtistNamePreference::make(samples::uuid(7), u"  Miles Davis \n"_s, record, true);
    EXPECT_EQ(made.name(), u"Miles Davis"_s);
    EXPECT_EQ(made.creditedArtist(), u"MILES DAVIS (2)"_s);
    EXPECT_EQ(keys(made.artists()), (QStringList { u"Discogs:artist:23=Miles Davis"_s }));
    EXPECT_EQ(made.discogsReleaseID(), 42);
    EXPECT_FALSE(made.musicBrainzReleaseID());
    EXPECT_TRUE(made.applies(record));

    // The blanks are trimmed first and leave an empty name, so make() throws and returns no
    // preference.
    EXPECT_THROW(ArtistNamePreference::make(samples::uuid(7), u"   "_s, record, true), ArtistNameReviewError);
    EXPECT_EQ(ArtistNameReviewError(ArtistNameReviewError::Case::stale).description(),
        u"The reviewed copies changed. Reopen the artist-name review before applying."_s);
}

TEST(ArtistNamePreference, PrimaryArtistIdentities)
{
    const auto discogs
        = [](const QString &name, const QString &id) { return artistCredit(name, id, LookupSource::discogs); };
    struct Case {
        const char *name;
        QList<MusicCredit> credits;
        QStringList expected;
        QString musicReleaseID = u"42"_s;
    };
    // The result is all or nothing: if one counted credit has no id, a manual source or a blank
    // name, the whole list is empty, and A with id 5 is not returned alone. Credits with another
    // role, with a scope or with artist in lower case do not count and so do no harm. Identities
    // are ordered by key as text, which puts 100 before 20 and Discogs before MusicBrainz. For a
    // repeated id the first name stays, and +0023 is read as 23.
    const Case cases[] = {
        { "one linked artist", { discogs(u"Miles"_s, u"+0023"_s) }, { u"Discogs:artist:23=Miles"_s } },
        { "same id, two names", { discogs(u"First"_s, u"5"_s), discogs(u"Second"_s, u"5"_s) },
            { u"Discogs:artist:5=First"_s } },
        { "partly linked", { discogs(u"A"_s, u"5"_s), artistCredit(u"B"_s, std::nullopt, std::nullopt) }, {} },
        { "manual credit", { discogs(u"A"_s, u"5"_s), artistCredit(u"B"_s, u"6"_s, LookupSource::manual) }, {} },
        { "blank name", { artistCredit(u"  "_s, u"6"_s, LookupSource::discogs) }, {} },
        { "key order",
            { discogs(u"Twenty"_s, u"20"_s), artistCredit(u"MB"_s, mbArtist.toUpper(), LookupSource::musicBrainz),
                discogs(u"Hundred"_s, u"100"_s) },
            { u"Discogs:artist:100=Hundred"_s, u"Discogs:artist:20=Twenty"_s,
                u"MusicBrainz:artist:"_s + mbArtist + u"=MB"_s } },
        { "other roles and scoped credits ignored",
            { artistCredit(u"P"_s, std::nullopt, std::nullopt, u"Producer"_s),
                artistCredit(u"T"_s, std::nullopt, std::nullopt, u"Artist"_s, u"A1"_s),
                artistCredit(u"L"_s, std::nullopt, std::nullopt, u"artist"_s), discogs(u"Miles"_s, u"1"_s) },
            { u"Discogs:artist:1=Miles"_s } },
        { "no artist credits", {}, {} },
        { "music of another release", { discogs(u"Miles"_s, u"1"_s) }, {}, u"43"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            keys(ArtistNamePreference::primaryArtistIdentities(copyWith(c.credits, c.musicReleaseID))), c.expected);
    }
}

TEST(ArtistNamePreference, AppliesOnlyWhileTheCopyIsUnchanged)
{
    // Credited as 20 and then 100, but the derived order is 100 and then 20. The check with
    // reversed identities further down needs two entries for this reason.
    const QList<MusicCredit> credits = { artistCredit(u"Miles"_s, u"20"_s, LookupSource::discogs),
        artistCredit(u"Gil"_s, u"100"_s, LookupSource::discogs) };
    const RecordItem base = copyWith(credits);
    // Made once from the unchanged record; each row then alters its own copy of base, so rows do
    // not affect each other.
    const ArtistNamePreference chosen = ArtistNamePreference::make(samples::uuid(7), u"Miles Davis"_s, base, true);

    struct Case {
        const char *name;
        std::function<void(RecordItem &)> change;
        bool applies;
    };
    const Case cases[] = {
        { "unchanged", [](RecordItem &) {}, true },
        { "artist renamed at the provider",
            [&](RecordItem &r) {
                MusicMetadata music = r.music();
                // Only the names change while the ids 20 and 100 stay. The preference still
                // applies, so identities are matched by id and not by the name stored with them.
                music.setCredits({ artistCredit(u"M. Davis"_s, u"20"_s, LookupSource::discogs),
                    artistCredit(u"G. Evans"_s, u"100"_s, LookupSource::discogs) });
                r.setMusic(music);
            },
            true },
        { "credited artist in other case", [](RecordItem &r) { r.setArtist(u"Miles Davis (2)"_s); }, false },
        { "other Discogs release", [](RecordItem &r) { r.setDiscogsReleaseID(43); }, false },
        { "Discogs release removed", [](RecordItem &r) { r.setDiscogsReleaseID(std::nullopt); }, false },
        { "MusicBrainz release linked", [](RecordItem &r) { r.setMusicBrainzReleaseID(mbArtist); }, false },
        { "another artist credited",
            [&](RecordItem &r) {
                MusicMetadata music = r.music();
                // One artist with id 21 replaces both earlier ones, so the derived identities no
                // longer equal the stored pair.
                music.setCredits({ artistCredit(u"Miles"_s, u"21"_s, LookupSource::discogs) });
                r.setMusic(music);
            },
            false },
        { "music read for another release",
            [&](RecordItem &r) {
                MusicMetadata music = r.music();
                // The record stays linked to release 42, so music for 43 gives no identities, and
                // an empty list does not match the two that were stored.
                music.setSourceReleaseID(u"43"_s);
                r.setMusic(music);
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordItem record = base;
        c.change(record);
        // effectiveArtistName() and active() read the preference from the record, so it has to be
        // set before they are called. applies() gets the record from outside and works on chosen
        // itself.
        record.setArtistNamePreference(chosen);
        EXPECT_EQ(chosen.applies(record), c.applies);
        // When the preference does not apply, the fallback is the credited artist after the
        // change, for example Miles Davis (2) in the row that alters its case.
        EXPECT_EQ(ArtistNamePreference::effectiveArtistName(record), c.applies ? u"Miles Davis"_s : record.artist());
        EXPECT_EQ(ArtistNamePreference::active(record).has_value(), c.applies);
    }

    // Changing the credited artist back makes it apply again.
    RecordItem record = base;
    record.setArtist(u"Miles Davis (2)"_s);
    record.setArtist(base.artist());
    EXPECT_TRUE(chosen.applies(record));

    // Identities stored in another order than the derived one do not apply.
    QList<MusicEntity> reversed = chosen.artists();
    std::reverse(reversed.begin(), reversed.end());
    // Everything but the order of the identities is taken over from chosen, so the order alone
    // makes applies() fail.
    const ArtistNamePreference reordered(chosen.groupID(), chosen.name(), chosen.creditedArtist(), reversed,
        chosen.discogsReleaseID(), chosen.musicBrainzReleaseID(), true);
    EXPECT_FALSE(reordered.applies(base));

    // A preference chosen without identities applies while the copy has none.
    const RecordItem unlinked = copyWith({ artistCredit(u"Miles"_s, std::nullopt, std::nullopt) });
    // The credit has no id, so the record derives an empty list, which equals the empty list that
    // preference() stores by default. Credited artist and release 42 match as well.
    EXPECT_TRUE(preference(u"Miles"_s).applies(unlinked));

    // No preference: the credited artist, no active preference.
    EXPECT_EQ(ArtistNamePreference::effectiveArtistName(base), base.artist());
    EXPECT_FALSE(ArtistNamePreference::active(base));
}

TEST(ArtistNamePreference, JsonCoding)
{
    const ArtistNamePreference value(samples::uuid(3), u"Miles"_s, u"MILES"_s,
        { *MusicEntity::make(Kind::artist, LookupSource::discogs, u"23"_s, u"Miles"_s) }, std::nullopt, mbArtist,
        false);
    const QByteArray bytes = samples::encodeJson(value);
    // Compares exact bytes: keys are in alphabetical order, and the Discogs release id, which is
    // not set, is left out instead of being written as null.
    EXPECT_EQ(bytes,
        R"({"artists":[{"kind":"artist","name":"Miles","source":"Discogs","sourceID":"23"}],)"
        R"("creditedArtist":"MILES","groupID":"00000000-0000-4000-8000-000000000003",)"
        R"("musicBrainzReleaseID":")"
            + mbArtist.toUtf8() + R"(","name":"Miles","reuseForIdentity":false})");
    const auto decoded = decodeJson<ArtistNamePreference>(bytes);
    // Stops the test here on a failed decode, because the next line reads the decoded value.
    ASSERT_TRUE(decoded.ok()) << decoded.error().message().toStdString();
    EXPECT_EQ(*decoded, value);

    // Decoding checks presence and types only: an untrimmed name reads, validate() refuses it.
    const auto untrimmed = decodeJson<ArtistNamePreference>(
        R"({"groupID":"00000000-0000-4000-8000-000000000003","name":" x ","creditedArtist":"","artists":[],"reuseForIdentity":true})");
    ASSERT_TRUE(untrimmed.ok());
    EXPECT_EQ(validation(*untrimmed), Outcome::invalidName);

    // Each text breaks one thing: reuseForIdentity is missing, reuseForIdentity is a string, the
    // group id is wrapped in braces, and the Discogs release id is a string instead of a number.
    // An optional field may be absent, but if present it must have the right type.
    const char *failures[] = {
        R"({"groupID":"00000000-0000-4000-8000-000000000003","name":"x","creditedArtist":"","artists":[]})",
        R"({"groupID":"00000000-0000-4000-8000-000000000003","name":"x","creditedArtist":"","artists":[],"reuseForIdentity":"yes"})",
        R"({"groupID":"{00000000-0000-4000-8000-000000000003}","name":"x","creditedArtist":"","artists":[],"reuseForIdentity":true})",
        R"({"groupID":"00000000-0000-4000-8000-000000000003","name":"x","creditedArtist":"","artists":[],"reuseForIdentity":true,"discogsReleaseID":"42"})",
    };
    for (const char *json : failures) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(decodeJson<ArtistNamePreference>(QByteArray(json)).ok());
    }
}
