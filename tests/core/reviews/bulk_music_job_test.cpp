/*
 * Exercises the bulk music job in memory: how an entry takes its status and source key from a
 * copy, how a fetched preview fills gaps in it, and how a job is checked and turned into JSON and
 * back. An entry is built from a copy, takes a preview with receive(), and then writes the chosen
 * fields into the same copy with applying(). For receive() and validate() a true result means
 * refusal, so EXPECT_FALSE on them expects success; for applying() a true result is the changed
 * copy. Reader tests damage the encoded JSON through withJob() and expect decoding to fail.
 */
#include "bulk_music_samples.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;

namespace {

using EntryStatus = BulkMusicEntry::Status;
using Field = MusicMetadataField;

// The creation time has a half second, so the comparison after a round trip through the file also
// covers a fractional time.
BulkMusicJob jobOf(const QList<RecordItem> &records)
{
    return BulkMusicJob::prepared(records, u"All copies"_s, Timestamp(790000000.5));
}

// A job of three copies; the first holds its preview.
BulkMusicJob previewedJob()
{
    // linkedCopies() numbers from 1, so entry 0 is linked to release 1001 and takes that preview.
    // Entries 1 and 2 stay without one, which the validation cases below rely on.
    BulkMusicJob job = jobOf(linkedCopies(3));
    EXPECT_FALSE(job.entries[0].receive(fetchedMusic(1001)));
    return job;
}

// Encodes the job, lets the change work on the top-level object and writes it again as compact
// JSON. This makes files that encoded() itself would not write.
QByteArray withJob(const BulkMusicJob &job, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject object = QJsonDocument::fromJson(job.encoded().value()).object();
    change(object);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(BulkMusicEntry, StatusAndSourceFollowTheCopyWhenMade)
{
    // The flag for manual edits outweighs the gaps: genres and tracks are missing here, yet the
    // entry is protected and not waiting. It still has its source key.
    RecordItem edited = linkedCopy(1);
    MusicMetadata hand = edited.music();
    hand.setManuallyEdited(true);
    edited.setMusic(hand);

    // fetchedMusic() brings tracks, genres, a year and an empty label list; the four calls below
    // add the rest. With no gap left, the entry is unchanged from the start, before anything is
    // fetched.
    RecordItem complete = linkedCopy(2);
    MusicMetadata full = fetchedMusic(1002);
    full.setCredits({ MusicCredit { u"Miles Davis"_s, u"Trumpet"_s } });
    full.setVinylSize(VinylSize::twelve);
    full.setVinylSpeed(VinylSpeed::thirtyThree);
    full.setStyles({ u"Modal"_s });
    complete.setMusic(full);

    // Neither a release link nor music data with a source, so there is nothing to fetch from and
    // no key.
    RecordItem::Init loose = init();
    loose.id = uuid(3);
    RecordItem unlinked(loose);

    // Music data from Discogs release 1004 decides, though the copy also links MusicBrainz.
    RecordItem both = linkedCopy(4);
    both.setMusicBrainzReleaseID(u"5A1D2C3B-0000-4000-8000-00000000000A"_s);
    MusicMetadata fromDiscogs = fetchedMusic(1004);
    fromDiscogs.setGenres({});
    both.setMusic(fromDiscogs);

    RecordItem musicBrainz = linkedCopy(5);
    musicBrainz.setDiscogsReleaseID(std::nullopt);
    // The id is given in upper case, while the key expected below is in lower case.
    musicBrainz.setMusicBrainzReleaseID(u"5A1D2C3B-0000-4000-8000-00000000000A"_s);

    struct Case {
        RecordItem record;
        EntryStatus status;
        std::optional<QString> key;
    };
    const Case cases[] = {
        { edited, EntryStatus::protectedEdits, u"discogs:1001"_s },
        { complete, EntryStatus::unchanged, u"discogs:1002"_s },
        { unlinked, EntryStatus::unlinked, std::nullopt },
        { both, EntryStatus::pending, u"discogs:1004"_s },
        { musicBrainz, EntryStatus::pending, u"musicbrainz:5a1d2c3b-0000-4000-8000-00000000000a"_s },
    };
    for (const Case &c : cases) {
        const BulkMusicEntry entry(c.record);
        EXPECT_EQ(entry.status, c.status) << c.record.title().toStdString();
        EXPECT_EQ(entry.sourceKey(), c.key) << c.record.title().toStdString();
    }
    EXPECT_EQ(toString(EntryStatus::protectedEdits), u"Own edits protected"_s);

    // An id of 0 counts as no link, although the optional holds a value.
    BulkMusicEntry noKey(linkedCopy(6));
    noKey.discogsReleaseID = 0;
    EXPECT_FALSE(noKey.sourceKey());
}

TEST(BulkMusicJob, PreparingKeepsTheFirstOfEachCopy)
{
    QList<RecordItem> records = linkedCopies(3);
    // The list becomes Album 1, Album 2, Later, Album 3. "Later" shares its id with Album 1, so it
    // drops out, and the copy with uuid(3) moves up to index 2.
    RecordItem again = records[0];
    again.setTitle(u"Later"_s);
    records.insert(2, again);
    const BulkMusicJob job = jobOf(records);
    ASSERT_EQ(job.entries.size(), 3);
    EXPECT_EQ(job.entries[0].title, u"Album 1"_s);
    EXPECT_EQ(job.entries[2].id, uuid(3));
    EXPECT_FALSE(job.validate());
}

TEST(BulkMusicEntry, ReceivingChoosesTheGapsThePreviewFills)
{
    BulkMusicEntry entry(linkedCopy(1));
    // A refused preview must leave the whole entry as it was, so the comparison covers every part
    // that operator== looks at and not just the status.
    const BulkMusicEntry before = entry;
    EXPECT_TRUE(entry.receive(fetchedMusic(1002))) << "another edition";
    // Without a release id nothing shows that the music belongs to release 1001, so it is refused
    // like another edition.
    MusicMetadata withoutSource = fetchedMusic(1001);
    withoutSource.setSourceReleaseID(std::nullopt);
    EXPECT_TRUE(entry.receive(withoutSource));
    EXPECT_EQ(entry, before);

    ASSERT_FALSE(entry.receive(fetchedMusic(1001)));
    EXPECT_EQ(entry.status, EntryStatus::ready);
    EXPECT_EQ(entry.fields, (MusicMetadataFields { Field::tracks, Field::genres, Field::originalYear, Field::labels }))
        << "styles are there already; an empty label list fills an absent one";

    // The preview offers styles alone, and the copy already has "Modal". "Hard Bop" does not
    // replace it, so no field is chosen and the entry ends as unchanged instead of ready.
    BulkMusicEntry nothingNew(linkedCopy(1));
    MusicMetadata stylesOnly;
    stylesOnly.setSource(LookupSource::discogs);
    stylesOnly.setSourceReleaseID(u"1001"_s);
    stylesOnly.setStyles({ u"Hard Bop"_s });
    ASSERT_FALSE(nothingNew.receive(stylesOnly));
    EXPECT_EQ(nothingNew.status, EntryStatus::unchanged);
    EXPECT_TRUE(nothingNew.fields.isEmpty());
}

TEST(BulkMusicEntry, ApplyingNeedsTheUnchangedCopyAndLeavesAResultItRecognises)
{
    const RecordItem copy = linkedCopy(1);
    BulkMusicEntry entry(copy);
    ASSERT_FALSE(entry.receive(fetchedMusic(1001)));
    // Stands for a field the user deselects. The preview holds an empty label list, which would
    // turn the copy's absent list into an empty one if applying() ignored the selection.
    entry.fields.remove(Field::labels);

    const auto applied = entry.applying(copy, Timestamp(900000000));
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->music().genres(), QStringList { u"Jazz"_s });
    EXPECT_FALSE(applied->music().labels()) << "an unchosen field stays as it was";
    EXPECT_EQ(applied->updatedAt(), Timestamp(900000000));
    // heldBy() tells a copy that already has the result from one that still has the baseline: true
    // for the applied copy, false for the one it came from.
    EXPECT_TRUE(entry.heldBy(*applied));
    EXPECT_FALSE(entry.heldBy(copy));
    EXPECT_FALSE(entry.applying(*applied, Timestamp(900000000))) << "the copy no longer holds the baseline";

    // The music still equals the baseline and only the link moved from 1001 to 1002. That is
    // enough to refuse, since the preview belongs to the old link.
    RecordItem relinked = copy;
    relinked.setDiscogsReleaseID(1002);
    EXPECT_FALSE(entry.applying(relinked, Timestamp()));
    EXPECT_FALSE(entry.heldBy(relinked));
    // The reverse case: the link is the same, but the styles went from "Modal" to "Cool Jazz"
    // after the entry was made. Applying would mix the preview with music it was not compared
    // against.
    RecordItem edited = copy;
    MusicMetadata music = copy.music();
    music.setStyles({ u"Cool Jazz"_s });
    edited.setMusic(music);
    EXPECT_FALSE(entry.applying(edited, Timestamp()));

    // Copy and result still match here; the status alone makes both calls fail. Applying and
    // recognising a result are both tied to a ready entry.
    BulkMusicEntry notReady = entry;
    notReady.status = EntryStatus::applied;
    EXPECT_FALSE(notReady.applying(copy, Timestamp()));
    EXPECT_FALSE(notReady.heldBy(*applied));
}

TEST(BulkMusicJob, ValidationRefusesBrokenJobs)
{
    // The untouched job is valid, so each refusal below comes from the one change made to it.
    EXPECT_FALSE(previewedJob().validate());
    using Change = std::function<void(BulkMusicJob &)>;
    // Entry 0 holds the preview of release 1001 and entries 1 and 2 hold none. Changes to entry 1
    // thus test a missing preview or key, and changes to entry 0 a preview or field that does not
    // fit: 1003 contradicts its link to 1001, and styles are no gap in the copy.
    const std::pair<const char *, Change> cases[] = {
        { "a later version", [](BulkMusicJob &job) { job.version = 2; } },
        { "too many entries",
            [](BulkMusicJob &job) {
                // Runs until the job has one entry more than the cap. New ids keep the rule
                // against repeated ids from being the reason for the refusal.
                while (job.entries.size() <= BulkMusicJob::maximumEntries) {
                    BulkMusicEntry entry = job.entries[1];
                    entry.id = QUuid::createUuid();
                    job.entries.append(entry);
                }
            } },
        { "a repeated id", [](BulkMusicJob &job) { job.entries[2].id = job.entries[1].id; } },
        { "a ready entry without preview", [](BulkMusicJob &job) { job.entries[1].status = EntryStatus::ready; } },
        { "a field the preview cannot fill", [](BulkMusicJob &job) { job.entries[0].fields.insert(Field::styles); } },
        { "a chosen field without preview", [](BulkMusicJob &job) { job.entries[1].fields.insert(Field::genres); } },
        { "a waiting entry without key", [](BulkMusicJob &job) { job.entries[1].discogsReleaseID = -3; } },
        { "a preview of another edition", [](BulkMusicJob &job) { job.entries[0].preview = fetchedMusic(1003); } },
    };
    for (const auto &[name, change] : cases) {
        // A new job for each case, so that changes do not add up.
        BulkMusicJob job = previewedJob();
        change(job);
        EXPECT_TRUE(job.validate()) << name;
    }
    BulkMusicJob full = previewedJob();
    while (full.entries.size() < BulkMusicJob::maximumEntries) {
        BulkMusicEntry entry = full.entries[1];
        entry.id = QUuid::createUuid();
        full.entries.append(entry);
    }
    EXPECT_FALSE(full.validate()) << "exactly the cap";
}

TEST(BulkMusicJob, TheFileKeepsEverythingAndEachPreviewOnce)
{
    // Three copies of one edition, two of them previewed, and an empty versus an absent label list.
    QList<RecordItem> records { linkedCopy(1, 777), linkedCopy(2, 777), linkedCopy(3, 777), linkedCopy(4) };
    // Entries 0 to 2 share release 777, and entry 3 is linked to 1004 by its number.
    BulkMusicJob job = jobOf(records);
    ASSERT_FALSE(job.entries[0].receive(fetchedMusic(777, 30)));
    // This preview is built anew with the same content, so storing it once cannot depend on both
    // entries sharing one object.
    ASSERT_FALSE(job.entries[1].receive(fetchedMusic(777, 30)));
    // Two entries with the same preview keep their own selections: entry 0 has all its gaps
    // chosen, entry 1 just the genres.
    job.entries[1].fields = { Field::genres };
    job.entries[3].status = EntryStatus::failed;
    job.entries[3].message = u"Discogs is temporarily unavailable. Try again later."_s;
    MusicMetadata noLabels = job.entries[2].baseline;
    noLabels.setLabels(QList<MusicEntity> {});
    job.entries[2].baseline = noLabels;

    BulkMusicPreviews previews;
    const QByteArray bytes = job.encoded(&previews).value();
    // The title of the last track occurs once in each stored copy of the preview, so a count of 2
    // would mean that both entries carry it in full.
    EXPECT_EQ(bytes.count("Track 30 of 777"), 1) << "the preview is stored once";
    EXPECT_EQ(previews.size(), 1);
    const auto read = BulkMusicJob::decoded(bytes);
    ASSERT_TRUE(read.ok()) << read.error().message().toStdString();
    EXPECT_EQ(read.value(), job);
    // Should the comparison above treat an absent and an empty list alike, these two lines still
    // tell them apart.
    EXPECT_FALSE(read->entries[0].baseline.labels());
    EXPECT_EQ(read->entries[2].baseline.labels(), QList<MusicEntity> {});
    EXPECT_FALSE(read->validate());
}

TEST(BulkMusicJob, ReadingRefusesUnknownTextsAndWrongTypes)
{
    const BulkMusicJob job = previewedJob();
    using Change = std::function<void(QJsonObject &)>;
    // Makes a change to the first entry into a change to the whole file. toArray() and toObject()
    // return copies, so the entry has to go back into the array and the array into the file, or
    // the change would be lost.
    const auto entryChange = [](std::function<void(QJsonObject &)> change) {
        return [change](QJsonObject &file) {
            QJsonArray entries = file.value("entries"_L1).toArray();
            QJsonObject first = entries[0].toObject();
            change(first);
            entries[0] = first;
            file.insert("entries"_L1, entries);
        };
    };
    // A text under "preview" names a shared preview by its key. The job holds one for release
    // 1001, so "discogs:9" leads nowhere. Field names are matched exactly: "tracks" in lower case
    // is unknown.
    const std::pair<const char *, Change> cases[] = {
        { "unknown status", entryChange([](QJsonObject &e) { e.insert("status"_L1, u"Waiting!"_s); }) },
        { "unknown field", entryChange([](QJsonObject &e) { e.insert("fields"_L1, QJsonArray { u"tracks"_s }); }) },
        { "a field twice",
            entryChange([](QJsonObject &e) { e.insert("fields"_L1, QJsonArray { u"Genres"_s, u"Genres"_s }); }) },
        { "message missing", entryChange([](QJsonObject &e) { e.remove("message"_L1); }) },
        { "id of wrong type", entryChange([](QJsonObject &e) { e.insert("id"_L1, 7); }) },
        { "unknown shared preview", entryChange([](QJsonObject &e) { e.insert("preview"_L1, u"discogs:9"_s); }) },
        { "scope missing", [](QJsonObject &f) { f.remove("scope"_L1); } },
    };
    for (const auto &[name, change] : cases)
        EXPECT_FALSE(BulkMusicJob::decoded(withJob(job, change)).ok()) << name;
    const QByteArray extra = withJob(job, [](QJsonObject &f) { f.insert("later"_L1, true); });
    EXPECT_TRUE(BulkMusicJob::decoded(extra).ok()) << "unknown keys are ignored";
}

TEST(BulkMusicJob, JournalRecordsReferToPreviewsAlreadyStored)
{
    BulkMusicJob job = jobOf({ linkedCopy(1, 777), linkedCopy(2, 777) });
    // Writer and reader each keep their own set, and both must see the records in the same order.
    // "read" starts empty, so the first record has to bring the music itself; later ones can refer
    // to it by key.
    BulkMusicPreviews written;
    BulkMusicPreviews read;
    for (BulkMusicEntry &entry : job.entries) {
        ASSERT_FALSE(entry.receive(fetchedMusic(777, 30)));
        const QJsonObject record = BulkMusicJob::entryRecord(entry, written);
        const auto back = BulkMusicJob::entryFromRecord(record, read);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), entry);
    }
    // "written" already knows release 777, so the record holds the key in place of the 30 tracks.
    const QJsonObject second = BulkMusicJob::entryRecord(job.entries[1], written);
    EXPECT_EQ(second.value("preview"_L1).toString(), u"discogs:777"_s);
}
