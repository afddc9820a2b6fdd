/*
 * Checks the three-way merge of one copy from its base, local and remote versions. conflicts()
 * lists the field groups that both sides changed in different ways, with a text for each version,
 * and merge() returns the combined copy once the conflicts have a choice stored under their IDs.
 * The sides usually come from edited(), which changes a new sample, so whatever a test does not
 * name is equal on both. Plain fields take the side that changed; the listening log, the linked
 * edition with its music and the dates have rules of their own.
 */
#include "core/editing/record_field_merge.h"
#include "core/model/record_item_samples.h"
#include "core/values/text.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using Edit = std::function<void(RecordItem &)>;

RecordItem base()
{
    return samples::fullRecord();
}

// Each call starts from a new sample, so an edit made for one side cannot reach the other.
RecordItem edited(const Edit &edit)
{
    RecordItem record = base();
    edit(record);
    return record;
}

Edit notes(const QString &text)
{
    // The text is captured by value because the returned function is called after this parameter
    // may be gone.
    return [text](RecordItem &r) { r.setNotes(text); };
}

Edit location(const QString &text)
{
    return [text](RecordItem &r) { r.setLocation(text); };
}

QStringList fields(const QList<RecordFieldConflict> &conflicts)
{
    QStringList result;
    for (const RecordFieldConflict &conflict : conflicts)
        result.append(conflict.field);
    return result;
}

// Builds the key under which merge() looks up a choice: the UUID text of the copy, a colon and the
// group name, such as "Notes". It uses the ID of base(), so it fits only copies that keep that ID.
QString conflictID(const QString &field)
{
    return QString(Text::uuidString(base().id()) + u':' + field);
}

ListeningEntry entry(int n, const QString &text = u"played"_s)
{
    // Dates grow with the number, so entries 1, 2 and 3 are also in time order.
    return ListeningEntry(samples::uuid(n), Timestamp(700000000 + n), text);
}

Edit log(const QList<ListeningEntry> &entries)
{
    return [entries](RecordItem &r) { r.setListeningLog(entries); };
}

TEST(RecordFieldMerge, ThreeWayRuleOnePlainField)
{
    // The sample's location is Shelf A, so setting that value stands for an unchanged side. With
    // Shelf A on one side and Box 2 on the other the changed side wins, and Box 9 on both sides is
    // agreement, not a conflict.
    const struct {
        const char *name;
        Edit local;
        Edit remote;
        QString location; // of the merged copy
    } cases[] = {
        { "nothing changed", location(u"Shelf A"_s), location(u"Shelf A"_s), u"Shelf A"_s },
        { "only remote changed", location(u"Shelf A"_s), location(u"Box 2"_s), u"Box 2"_s },
        { "only local changed", location(u"Box 1"_s), location(u"Shelf A"_s), u"Box 1"_s },
        { "both changed alike", location(u"Box 9"_s), location(u"Box 9"_s), u"Box 9"_s },
    };
    for (const auto &c : cases) {
        const auto merged = RecordFieldMerge::merge(base(), edited(c.local), edited(c.remote), {});
        ASSERT_TRUE(merged) << c.name;
        EXPECT_EQ(merged->location(), c.location) << c.name;
        EXPECT_TRUE(RecordFieldMerge::conflicts(base(), edited(c.local), edited(c.remote))->isEmpty()) << c.name;
    }
    // Compares the whole record, so fields that no row touches have to survive the merge as well.
    const auto same = RecordFieldMerge::merge(base(), base(), base(), {});
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, base());
}

TEST(RecordFieldMerge, DifferentIdsAreInvalid)
{
    // The base ID has to be on both sides. The remote is the odd one in the first call and the
    // local in the second, and both functions refuse with the same error, not with a list of
    // conflicts.
    const RecordItem other = edited([](RecordItem &r) { r.setId(samples::uuid(5)); });
    const auto merged = RecordFieldMerge::merge(base(), base(), other, {});
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), LibrarySyncError::invalid);
    EXPECT_EQ(RecordFieldMerge::conflicts(base(), other, base()).error(), LibrarySyncError::invalid);
    EXPECT_EQ(errorMessage(LibrarySyncError::invalid),
        u"Sync history is invalid or incomplete. Your local library was kept."_s);
}

TEST(RecordFieldMerge, ConflictIsSettledByTheChoice)
{
    const RecordItem local = edited(notes(u"Local note"_s));
    const RecordItem remote = edited(notes(u"Remote note"_s));
    const auto found = RecordFieldMerge::conflicts(base(), local, remote);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    // After the ID, group and title, the last three texts are the base, local and remote versions,
    // in that order.
    const RecordFieldConflict expected { base().id(), u"Notes"_s, base().title(), base().notes(), u"Local note"_s,
        u"Remote note"_s };
    EXPECT_EQ(found->first(), expected);
    EXPECT_EQ(found->first().id(), conflictID(u"Notes"_s));

    // A conflict without a choice fails the whole merge; no side is taken by default.
    EXPECT_EQ(RecordFieldMerge::merge(base(), local, remote, {}).error(), LibrarySyncError::conflict);
    // Choices for another copy or for a group that does not conflict change nothing.
    const SyncFieldChoices unrelated { { QString(Text::uuidString(samples::uuid(9)) + u":Notes"_s),
                                           SyncFieldChoice::remote },
        { conflictID(u"Title"_s), SyncFieldChoice::remote } };
    EXPECT_EQ(RecordFieldMerge::merge(base(), local, remote, unrelated).error(), LibrarySyncError::conflict);

    for (const auto &[choice, text] :
        { std::pair(SyncFieldChoice::remote, u"Remote note"_s), std::pair(SyncFieldChoice::local, u"Local note"_s) }) {
        const auto merged = RecordFieldMerge::merge(base(), local, remote, { { conflictID(u"Notes"_s), choice } });
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->notes(), text);
    }
}

TEST(RecordFieldMerge, ConflictsComeInGroupOrderWithTheirRenderings)
{
    // Both sides set notes before artist and tags before year, so the expected list cannot come
    // from the order of the edits. It follows a fixed order of groups.
    const RecordItem local = edited([](RecordItem &r) {
        r.setNotes(u"L"_s);
        r.setArtist(u"Miles"_s);
        // The remote gets the same two tags the other way round. The order counts as part of the
        // value, so this is a conflict.
        r.setTags({ u"b"_s, u"a"_s });
        r.setPurchasePrice(std::nullopt);
        r.setReleaseYear(std::nullopt);
    });
    const RecordItem remote = edited([](RecordItem &r) {
        r.setNotes(u"R"_s);
        r.setArtist(u"Davis"_s);
        r.setTags({ u"a"_s, u"b"_s });
        r.setPurchasePrice(samples::decimal(u"99"));
        r.setReleaseYear(1960);
    });
    const auto found = RecordFieldMerge::conflicts(base(), local, remote);
    ASSERT_TRUE(found);
    EXPECT_EQ(fields(*found), (QStringList { u"Artist"_s, u"Edition year"_s, u"Tags"_s, u"Notes"_s, u"Purchase"_s }));
    // An absent year is shown as the word Missing, which keeps it apart from an empty text.
    EXPECT_EQ(found->at(1).local, u"Missing"_s);
    EXPECT_EQ(found->at(2).local, u"b, a"_s);
    EXPECT_EQ(found->at(2).remote, u"a, b"_s);
    // Amount and currency form one group and are shown together. The local side dropped just the
    // amount, so its text keeps USD behind the word Missing.
    EXPECT_EQ(found->at(4).baseline, u"12.5 USD"_s);
    EXPECT_EQ(found->at(4).local, u"Missing USD"_s);
}

TEST(RecordFieldMerge, PurchaseAmountsCompareByValue)
{
    // 12.50 and the 12.5 of the sample are the same number, so writing it with another zero raises
    // no conflict.
    const RecordItem local = edited([](RecordItem &r) { r.setPurchasePrice(samples::decimal(u"12.50")); });
    const auto merged = RecordFieldMerge::merge(base(), local, base(), {});
    ASSERT_TRUE(merged);
    EXPECT_TRUE(RecordFieldMerge::conflicts(base(), local, base())->isEmpty());
}

TEST(RecordFieldMerge, AppendOnlyListeningLog)
{
    const ListeningEntry a = entry(1), b = entry(2), c = entry(3);
    // This record, with the single entry a, is the base of each row below in place of base().
    const RecordItem root = edited(log({ a }));
    // Additions from both sides are joined if the base entry is still on both and no ID stands for
    // two different contents. So a, c and a, b give a, b, c, in the order of their dates and not
    // side by side. Where one side removed a and the other added c, joining would bring the
    // removed entry back, so the user has to choose.
    const struct {
        const char *name;
        QList<ListeningEntry> local;
        QList<ListeningEntry> remote;
        std::optional<QList<ListeningEntry>> merged; // none: a conflict
    } cases[] = {
        { "both appended", { a, c }, { a, b }, QList { a, b, c } },
        { "same entry on both sides", { a, b }, { a, b }, QList { a, b } },
        { "same id, different notes", { a, b }, { a, entry(2, u"other"_s) }, std::nullopt },
        { "local removed the base entry", { b }, { a, c }, std::nullopt },
        { "one side only", { a }, { a, b, c }, QList { a, b, c } },
    };
    for (const auto &k : cases) {
        RecordItem local = root, remote = root;
        local.setListeningLog(k.local);
        remote.setListeningLog(k.remote);
        const auto found = RecordFieldMerge::conflicts(root, local, remote);
        ASSERT_TRUE(found) << k.name;
        if (k.merged) {
            EXPECT_TRUE(found->isEmpty()) << k.name;
            const auto merged = RecordFieldMerge::merge(root, local, remote, {});
            ASSERT_TRUE(merged) << k.name;
            EXPECT_EQ(merged->listeningLog(), *k.merged) << k.name;
        } else {
            EXPECT_EQ(fields(*found), QStringList { u"Listening log"_s }) << k.name;
            // A choice replaces the log as a whole. In the row where local removed the base entry,
            // choosing remote gives a, c, and the local entry b is lost.
            const auto merged = RecordFieldMerge::merge(
                root, local, remote, { { conflictID(u"Listening log"_s), SyncFieldChoice::remote } });
            ASSERT_TRUE(merged) << k.name;
            EXPECT_EQ(merged->listeningLog(), k.remote) << k.name;
        }
    }
}

TEST(RecordFieldMerge, PhotosRenderByCategoryLabel)
{
    const RecordPhoto back(samples::uuid(60), RecordPhotoCategory::matrix, u"Etching"_s, Timestamp(1), "x");
    const RecordItem local = edited([&](RecordItem &r) { r.setPhotos({ back }); });
    const RecordItem remote = edited([](RecordItem &r) { r.setPhotos({}); });
    const auto found = RecordFieldMerge::conflicts(base(), local, remote);
    ASSERT_TRUE(found);
    ASSERT_EQ(fields(*found), QStringList { u"Extra photos"_s });
    // The category appears under its display label, followed by the caption. A side without photos
    // is shown as empty text, not as Missing.
    EXPECT_EQ(found->first().local, u"Matrix / Runout: Etching"_s);
    EXPECT_EQ(found->first().remote, QString());
}

TEST(RecordFieldMerge, DifferentLinkedEditionsConflictAsOneUnit)
{
    // Links the copy to another Discogs release and gives the music data the same release ID, so
    // the two stay in step. The MusicBrainz link and the credits of the sample are kept.
    const auto relink = [](qint64 id, const QString &genre) {
        return edited([=](RecordItem &r) {
            r.setDiscogsReleaseID(id);
            MusicMetadata music = r.music();
            music.setSourceReleaseID(QString::number(id));
            music.setGenres({ genre });
            music.setTracks({});
            r.setMusic(music);
        });
    };
    const RecordItem local = relink(100, u"Jazz"_s);
    const RecordItem remote = relink(200, u"Bop"_s);
    const auto found = RecordFieldMerge::conflicts(base(), local, remote);
    ASSERT_TRUE(found);
    // The genres differ too, but they describe two different releases. Merged field by field, the
    // genre of one could end up with the link of the other, so one conflict covers link and music
    // together.
    EXPECT_EQ(fields(*found), QStringList { u"Linked edition and music"_s });
    // The links come first, then the counts and the genre. The one credit is left from the sample,
    // because the helper empties only the tracks.
    EXPECT_EQ(found->first().remote,
        u"MusicBrainz: 0b9ae3c4-3b5a-4ec4-a8b5-6b3e4fd4f1a2\nDiscogs: 200\n"
        u"0 tracks, 1 credits\nBop"_s);

    const auto merged = RecordFieldMerge::merge(
        base(), local, remote, { { conflictID(u"Linked edition and music"_s), SyncFieldChoice::remote } });
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->discogsReleaseID(), 200);
    // The choice brings the link and its music over as a pair.
    EXPECT_EQ(merged->music(), remote.music());
}

TEST(RecordFieldMerge, SameEditionMergesMusicFieldByField)
{
    const RecordItem local = edited([](RecordItem &r) {
        MusicMetadata music = r.music();
        QList<RecordTrack> tracks = music.tracks();
        tracks[0].title = u"So What (take 2)"_s;
        music.setTracks(tracks);
        music.setManuallyEdited(true);
        music.setCheckedAt(Timestamp(800000000));
        r.setMusic(music);
    });
    const RecordItem remote = edited([](RecordItem &r) {
        MusicMetadata music = r.music();
        music.setGenres({ u"Modal Jazz"_s });
        music.setCheckedAt(Timestamp(900000000));
        r.setMusic(music);
    });
    // Both sides still point to the same edition, so each music field follows the three-way rule
    // on its own: the tracks come from local and the genres from remote.
    const auto merged = RecordFieldMerge::merge(base(), local, remote, {});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->music().tracks().first().title, u"So What (take 2)"_s);
    EXPECT_EQ(merged->music().genres(), QStringList { u"Modal Jazz"_s });
    EXPECT_TRUE(merged->music().manuallyEdited());
    // Both sides changed the check date in different ways. That would be a conflict for a plain
    // field, but here the later date, 900000000 over 800000000, is taken.
    EXPECT_EQ(merged->music().checkedAt(), Timestamp(900000000));

    // Tracks changed differently: a Tracks conflict, and no edition conflict left.
    const RecordItem other = edited([](RecordItem &r) {
        MusicMetadata music = r.music();
        music.setTracks({});
        r.setMusic(music);
    });
    const auto found = RecordFieldMerge::conflicts(base(), local, other);
    ASSERT_TRUE(found);
    // Local changed the tracks and the other side removed them, so only this group is left to
    // settle. The conflict is limited to it because the linked edition is the same.
    EXPECT_EQ(fields(*found), QStringList { u"Tracks"_s });
    EXPECT_EQ(found->first().local, u"A1 So What (take 2)"_s);
}

TEST(RecordFieldMerge, LabelsAbsentDifferFromEmptyButRenderAlike)
{
    const RecordItem local = edited([](RecordItem &r) {
        MusicMetadata music = r.music();
        // The sample has no labels set, so an empty list already counts as a change. The remote
        // sets a label, which makes two different changes. If unset and empty were taken as equal,
        // only the remote would have changed and there would be no conflict.
        music.setLabels(QList<MusicEntity> {});
        r.setMusic(music);
    });
    const RecordItem remote = edited([](RecordItem &r) {
        MusicMetadata music = r.music();
        music.setLabels(QList<MusicEntity> {
            *MusicEntity::make(MusicEntity::Kind::label, LookupSource::discogs, u"381"_s, u"Columbia"_s) });
        r.setMusic(music);
    });
    const auto found = RecordFieldMerge::conflicts(base(), local, remote);
    ASSERT_TRUE(found);
    ASSERT_EQ(fields(*found), QStringList { u"Linked labels"_s });
    EXPECT_EQ(found->first().baseline, QString());
    EXPECT_EQ(found->first().local, QString());
    // A label is shown with its source, kind and ID behind the name, so two labels of the same
    // name can be told apart.
    EXPECT_EQ(found->first().remote, u"Columbia (Discogs:label:381)"_s);
}

TEST(RecordFieldMerge, UpdatedAtIsTheLaterSide)
{
    // The base is later than both sides, 11 hours against 10 and 9. The result is 10 hours, so the
    // base date plays no part, and two different dates are not a conflict.
    const RecordItem b = edited([](RecordItem &r) { r.setUpdatedAt(Timestamp(11 * 3600)); });
    RecordItem l = b, r = b;
    l.setUpdatedAt(Timestamp(10 * 3600));
    r.setUpdatedAt(Timestamp(9 * 3600));
    const auto merged = RecordFieldMerge::merge(b, l, r, {});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->updatedAt(), Timestamp(10 * 3600));
}

// Music data read for a release the copy is not linked to is a valid copy:
// the merge of such copies agrees with its conflicts, whatever the picks.
TEST(RecordFieldMerge, UnlinkedMusicMergesAsItsConflictsSay)
{
    // Keeps the music data and its release ID but removes both links from the copy, so the data no
    // longer belongs to it.
    const auto unlinked = [](RecordItem &r) {
        MusicMetadata music = r.music();
        music.setSource(LookupSource::musicBrainz);
        music.setSourceReleaseID(u"0f6b1b8e-4a56-4b8c-9c55-0c3a0b8d7f11"_s);
        music.setManuallyEdited(false);
        r.setMusic(music);
        r.setMusicBrainzReleaseID(std::nullopt);
        r.setDiscogsReleaseID(std::nullopt);
    };
    const RecordItem root = edited(unlinked);
    // Confirms the setup: if the music still belonged to the copy, the rest would test the
    // ordinary case again.
    ASSERT_FALSE(root.music().belongs(root));
    RecordItem local = root;
    local.setTitle(u"Local title"_s);
    // Each side adds its own entry, so the log has to be joined in the same merge in which the
    // titles conflict.
    local.setListeningLog(root.listeningLog() + QList { entry(1) });
    RecordItem remote = root;
    remote.setTitle(u"Remote title"_s);
    remote.setListeningLog(root.listeningLog() + QList { entry(2) });

    // Music that does not belong to the copy is no reason to refuse it, so merging it with itself
    // has to succeed.
    EXPECT_TRUE(RecordFieldMerge::merge(root, root, root, {}));
    const auto found = RecordFieldMerge::conflicts(root, local, remote);
    ASSERT_TRUE(found);
    EXPECT_EQ(fields(*found), QStringList { u"Title"_s });
    for (const auto &[choice, title] : { std::pair { SyncFieldChoice::local, u"Local title"_s },
             std::pair { SyncFieldChoice::remote, u"Remote title"_s } }) {
        // The ID reported by the conflict is used directly as the key of the choice.
        const auto merged = RecordFieldMerge::merge(root, local, remote, { { found->first().id(), choice } });
        ASSERT_TRUE(merged) << title.toStdString();
        EXPECT_EQ(merged->title(), title);
        // One entry from each side is added whichever title is picked, because a choice affects
        // only its own group.
        EXPECT_EQ(merged->listeningLog().size(), root.listeningLog().size() + 2);
        EXPECT_EQ(merged->music(), root.music());
    }
}

TEST(SyncFieldChoice, RawValues)
{
    EXPECT_EQ(toString(SyncFieldChoice::remote), u"remote"_s);
    EXPECT_EQ(syncFieldChoiceFromString(u"local"), SyncFieldChoice::local);
    // The match is exact: "Local" with a capital gives nullopt, so stored values have to keep
    // their lower case.
    EXPECT_EQ(syncFieldChoiceFromString(u"Local"), std::nullopt);
}

} // namespace
} // namespace sleevebox
