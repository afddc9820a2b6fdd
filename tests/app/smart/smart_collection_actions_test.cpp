/*
 * Runs SmartCollectionActions on the small library a SmartFixture builds, which already holds the
 * collections Favorites and CD Jazz. A test sets up browse filters or a drag payload, calls an
 * action, and reads the outcome from the model: names, records, alert, status line, undo history
 * and, in places, the bytes of the library file. Accepted changes finish later, so a direct call
 * is followed by f.h.waitForChange() before the result is read, while f.save hands back its result
 * itself. Refusals are checked straight after the call, since they are settled before it returns.
 */
#include "smart_fixture.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

using SaveResult = SmartCollectionActions::SaveResult;

// A table of names with the message each should get. Passing the id of the collection being
// renamed leaves that collection out of the search for duplicates.
TEST(SmartCollectionActions, NameCheck)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    // One user-perceived character of four code points (thumb, skin tone, ZWJ-free).
    const QString thumb = u"\U0001F44D\U0001F3FD"_s;
    // Three emoji held together by two zero-width joiners: five code points and eight UTF-16 units
    // that must still count as a single character.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    struct Case {
        QString name;
        std::optional<QUuid> excluding;
        std::optional<QString> error;
    };
    const QString tooLong = u"Use 80 characters or fewer."_s;
    const QString taken = u"A Smart Collection already has this name."_s;
    // The limit counts characters as a reader sees them. 79 letters and one emoji make 80 and
    // pass, although the QString then holds 83 units with the thumb and 87 with the family; 80
    // letters and the thumb make 81. Names are compared trimmed and without regard to case or
    // accents, so Fávorités is taken while Favourites, with a letter more, is free.
    const QList<Case> cases = {
        { u" \n\t "_s, std::nullopt, u"Enter a name."_s },
        { u""_s, std::nullopt, u"Enter a name."_s },
        { QString(80, u'a'), std::nullopt, std::nullopt },
        { u"  "_s + QString(80, u'a') + u"\n"_s, std::nullopt, std::nullopt }, // counted after trimming
        { QString(81, u'a'), std::nullopt, tooLong },
        { QString(79, u'a') + thumb, std::nullopt, std::nullopt },
        { QString(80, u'a') + thumb, std::nullopt, tooLong },
        { QString(79, u'a') + family, std::nullopt, std::nullopt },
        { u"favorites"_s, std::nullopt, taken },
        { u"  FAVORITES "_s, std::nullopt, taken },
        { u"Fávorités"_s, std::nullopt, taken },
        { u"FAVORITES"_s, f.favorites.id, std::nullopt }, // its own name in another case
        { u"cd jazz"_s, f.favorites.id, taken },
        { u"Favourites"_s, std::nullopt, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.actions().smartCollectionNameError(c.name, c.excluding), c.error) << c.name.toStdString();
}

TEST(SmartCollectionActions, RefusedNamesRaiseTheAlertAndSaveNothing)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    const qsizetype steps = f.model().undoSnapshotCount();
    EXPECT_EQ(f.save(u" favorites "_s), SaveResult::refused);
    EXPECT_EQ(alertTitle(f.model()), u"Smart Collection could not be saved"_s);
    EXPECT_EQ(alertMessage(f.model()), u"A Smart Collection already has this name."_s);
    // An id turns the save into a rename, which goes through the same name check; its alert takes
    // the place of the first one.
    EXPECT_EQ(f.save(u"  "_s, f.cdJazz.id), SaveResult::refused);
    EXPECT_EQ(alertMessage(f.model()), u"Enter a name."_s);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(f.names(), (QStringList { u"Favorites"_s, u"CD Jazz"_s }));
}

TEST(SmartCollectionActions, CreateTakesTheCurrentFiltersAndSelectsTheNewCollection)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    f.browse().selectStorageScope(CollectionStorageFilter::inStorage);
    f.browse().setFormatFilter(CollectionFormatFilter::cd);
    f.browse().setCollectionSort(CollectionSort::year);
    f.browse().setSortAscending(false);
    // Taken before the save, because saving selects the new collection and the browse state could
    // then no longer serve as an independent witness.
    const SmartCollectionQuery shown = f.browse().currentCollectionQuery();
    const QByteArray before = readFile(f.h.libraryPath());

    ASSERT_EQ(f.save(u"  Stored CDs \n"_s), SaveResult::saved);
    ASSERT_EQ(f.names(), (QStringList { u"Favorites"_s, u"CD Jazz"_s, u"Stored CDs"_s }));
    const SmartCollection created = f.model().smartCollections().last();
    EXPECT_EQ(created.query, shown);
    EXPECT_EQ(created.query.storage(), CollectionStorageFilter::inStorage);
    EXPECT_EQ(f.browse().selectedSmartCollectionID(), created.id);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Create Smart Collection"_s);
    EXPECT_NE(readFile(f.h.libraryPath()), before);

    // Undo is one step back to the two collections.
    f.model().prepareHistoryChange(false);
    // Undo runs as a change of its own, so the names are read only once it has finished.
    f.h.waitForChange();
    EXPECT_EQ(f.names(), (QStringList { u"Favorites"_s, u"CD Jazz"_s }));
}

TEST(SmartCollectionActions, RenameChangesOnlyTheName)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    // Set so that a rename which took over the current filters, as a create does, would show in
    // the query comparison below.
    f.browse().setFormatFilter(CollectionFormatFilter::vinyl);
    const qsizetype steps = f.model().undoSnapshotCount();
    ASSERT_EQ(f.save(u"FAVORITES"_s, f.favorites.id), SaveResult::saved); // its own name in another case
    ASSERT_EQ(f.save(u"Loved"_s, f.favorites.id), SaveResult::saved);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 2);
    EXPECT_EQ(f.names(), (QStringList { u"Loved"_s, u"CD Jazz"_s }));
    EXPECT_EQ(f.collection(f.favorites.id)->query, f.favorites.query);
    EXPECT_FALSE(f.browse().selectedSmartCollectionID());
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Rename Smart Collection"_s);
}

TEST(SmartCollectionActions, RenameOfACollectionThatIsGoneSaysSo)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    f.actions().deleteSmartCollection(f.cdJazz.id);
    f.h.waitForChange();
    // Counted after the deletion, which adds an undo step itself.
    const qsizetype steps = f.model().undoSnapshotCount();
    // The name is free and well formed, so the missing id alone decides the result, and it gets
    // gone rather than refused.
    EXPECT_EQ(f.save(u"Jazz on CD"_s, f.cdJazz.id), SaveResult::gone);
    EXPECT_EQ(alertTitle(f.model()), u"Smart Collection could not be saved"_s);
    EXPECT_EQ(alertMessage(f.model()), u"This Smart Collection no longer exists."_s);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
    EXPECT_EQ(f.names(), QStringList { u"Favorites"_s });
}

TEST(SmartCollectionActions, CreateAndRenameWhileAnotherChangeRunsAreRefused)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    // Keeps a change under way until waitForChange further down.
    f.startOtherChange();
    // Starts empty, so the comparison after the call also proves that the callback ran before
    // saveSmartCollection returned.
    std::optional<SaveResult> result;
    f.actions().saveSmartCollection(u"New"_s, std::nullopt, [&](SaveResult r, const ChangeOutcome &) { result = r; });
    EXPECT_EQ(result, SaveResult::refused);
    EXPECT_EQ(alertTitle(f.model()), u"Change was not saved"_s);
    EXPECT_EQ(alertMessage(f.model()), u"Wait for the current save to finish, then try again."_s);
    // Update and delete are ignored without a word.
    f.model().setAlert(std::nullopt);
    // Selecting Favorites and then changing a filter gives the update something to save, so that
    // its silence comes from the running change.
    f.browse().selectSmartCollection(f.favorites);
    f.browse().setFormatFilter(CollectionFormatFilter::cd);
    f.actions().updateSelectedSmartCollection();
    f.actions().deleteSmartCollection(f.favorites.id);
    EXPECT_FALSE(f.model().alert());
    f.h.waitForChange();
    EXPECT_EQ(f.names(), (QStringList { u"Favorites"_s, u"CD Jazz"_s }));
    EXPECT_EQ(f.collection(f.favorites.id)->query, f.favorites.query);
}

TEST(SmartCollectionActions, UpdateReplacesEveryRuleOfTheSelectedCollection)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    f.browse().selectSmartCollection(f.cdJazz);
    // Right after selection the browse state equals the saved rules; the sort field and direction
    // count as differences too, as the next lines show.
    EXPECT_FALSE(f.actions().selectedDiffersFromCurrentFilters());
    f.browse().setCollectionSort(CollectionSort::title);
    f.browse().setSortAscending(false);
    EXPECT_TRUE(f.actions().selectedDiffersFromCurrentFilters());
    const SmartCollectionQuery shown = f.browse().currentCollectionQuery();
    f.actions().updateSelectedSmartCollection();
    f.h.waitForChange();
    EXPECT_EQ(f.names(), (QStringList { u"Favorites"_s, u"CD Jazz"_s }));
    EXPECT_EQ(f.collection(f.cdJazz.id)->query, shown);
    EXPECT_FALSE(f.actions().selectedDiffersFromCurrentFilters());
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Update Smart Collection"_s);

    // Without a selection nothing happens.
    f.browse().selectSmartCollection(std::nullopt);
    const qsizetype steps = f.model().undoSnapshotCount();
    f.actions().updateSelectedSmartCollection();
    // Gives a change started by mistake the time to land before the steps are counted.
    f.h.waitForChange();
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

TEST(SmartCollectionActions, DeleteKeepsTheCopiesAndLeavesASelectionItDidNotRemove)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    const QList<RecordItem> records = f.model().records();
    f.browse().selectSmartCollection(f.cdJazz);
    f.actions().deleteSmartCollection(f.favorites.id);
    f.h.waitForChange();
    EXPECT_EQ(f.browse().selectedSmartCollectionID(), f.cdJazz.id);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Delete Smart Collection"_s);

    f.actions().deleteSmartCollection(f.cdJazz.id);
    f.h.waitForChange();
    EXPECT_TRUE(f.names().isEmpty());
    EXPECT_FALSE(f.browse().selectedSmartCollectionID());
    EXPECT_EQ(f.browse().formatFilter(), CollectionFormatFilter::all); // plain browsing again
    EXPECT_EQ(f.model().records(), records);
}

// A drop can add tags but cannot change a format. The vinyl copy 1 therefore rules out the whole
// drop, and copy 2, a CD that could join by itself, stays untouched as well.
TEST(SmartCollectionActions, DropOfCopiesThatCannotMatchChangesNothing)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    const QByteArray before = readFile(f.h.libraryPath());
    const QList<RecordItem> records = f.model().records();
    // A vinyl copy and a CD onto CDs tagged "Jazz".
    EXPECT_FALSE(f.actions().dropRecords({ f.payload({ 1, 2 }) }, f.cdJazz.id));
    EXPECT_EQ(alertTitle(f.model()), u"Records do not match this collection"_s);
    EXPECT_EQ(alertMessage(f.model()),
        u"Adding tags would not satisfy the other rules in CD Jazz. No records were changed."_s);
    EXPECT_FALSE(f.model().isPreparingRecordChange());
    f.h.waitForChange();
    EXPECT_EQ(f.model().records(), records);
    EXPECT_EQ(readFile(f.h.libraryPath()), before);
}

TEST(SmartCollectionActions, DropTagsTheCopiesThatLackTheTagsAndCountsThem)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    const RecordItem already = f.record(3);
    const RecordItem before2 = f.record(2);
    const qsizetype steps = f.model().undoSnapshotCount();
    // Copy 4 named twice: tagged once and counted once.
    ASSERT_TRUE(f.actions().dropRecords({ f.payload({ 2, 3, 4 }), f.payload({ 4 }) }, f.cdJazz.id));
    f.h.waitForChange();
    // Copies 2, 3, 4 and again 4 were dropped. Copy 3 has the tag and 4 counts once, which leaves
    // 2 added.
    EXPECT_EQ(f.model().statusMessage(), u"Added 2 records to CD Jazz."_s);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Add to Smart Collection"_s);
    EXPECT_EQ(f.record(2).tags(), QStringList { u"Jazz"_s });
    EXPECT_EQ(f.record(4).tags(), QStringList { u"Jazz"_s });
    EXPECT_EQ(f.record(2).updatedAt(), Timestamp::now(f.clock));
    // Its own spelling of the tag stays, and it was not changed.
    EXPECT_EQ(f.record(3), already);

    ASSERT_TRUE(f.actions().dropRecords({ f.payload({ 6 }) }, f.favorites.id));
    f.h.waitForChange();
    EXPECT_EQ(f.model().statusMessage(), u"Added 1 record to Favorites."_s);

    // Undo brings back the tags and dates of the earlier drop in one step.
    f.model().prepareHistoryChange(false);
    // The first undo takes back the drop on Favorites. It has to finish before the second, which
    // takes back the drop on CD Jazz, can start.
    f.h.waitForChange();
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.record(2), before2);
    EXPECT_TRUE(f.record(4).tags().isEmpty());
}

// The drop is accepted, hence true, but as there is nothing to tag no change is prepared and the
// user gets only a message.
TEST(SmartCollectionActions, DropOfCopiesThatAlreadyBelongSavesNothing)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    const qsizetype steps = f.model().undoSnapshotCount();
    EXPECT_TRUE(f.actions().dropRecords({ f.payload({ 3 }) }, f.cdJazz.id));
    EXPECT_FALSE(f.model().isPreparingRecordChange());
    EXPECT_EQ(f.model().statusMessage(), u"The dropped records already belong to CD Jazz."_s);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

TEST(SmartCollectionActions, DropsRefusedWithoutAWord)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    SmartCollection untagged { samples::uuid(902), u"Vinyl"_s, ruleOf(CollectionFormatFilter::vinyl, {}) };
    LibraryDocument document = f.model().libraryDocument();
    document.setSmartCollections({ f.favorites, f.cdJazz, untagged });
    ASSERT_TRUE(commit(f.h, document));
    f.model().setStatusMessage(QString());
    // A copy that CD Jazz would take, given another session id, so the session is the one reason
    // to refuse it.
    RecordDragPayload foreign = f.payload({ 2 });
    foreign.sessionID = QUuid::createUuid();
    struct Case {
        const char *what;
        QList<RecordDragPayload> payloads;
        QUuid target;
    };
    // One bad part refuses the whole drop: copies 4 and 2 would be taken without the foreign
    // payload and the unknown copy 77 beside them.
    const QList<Case> cases = {
        { "another run's payload", { f.payload({ 4 }), foreign }, f.cdJazz.id },
        { "no payload", {}, f.cdJazz.id },
        { "no copies", { f.payload({}) }, f.cdJazz.id },
        { "a rule without tags", { f.payload({ 1 }) }, untagged.id },
        { "a collection that is gone", { f.payload({ 2 }) }, samples::uuid(999) },
        { "a copy that is gone", { f.payload({ 2, 77 }) }, f.cdJazz.id },
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(f.actions().dropRecords(c.payloads, c.target)) << c.what;
        EXPECT_FALSE(f.model().alert()) << c.what;
        EXPECT_TRUE(f.model().statusMessage().isEmpty()) << c.what;
        EXPECT_FALSE(f.model().isPreparingRecordChange()) << c.what;
    }
    // While another change is prepared.
    f.startOtherChange();
    // Copy 2 would be taken at any other time; the running change is what refuses it.
    EXPECT_FALSE(f.actions().dropRecords({ f.payload({ 2 }) }, f.cdJazz.id));
    f.h.waitForChange();
    EXPECT_TRUE(f.record(2).tags().isEmpty());
}

TEST(SmartCollectionActions, DropRulesThatLookAtOtherCopies)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    // Copies 10 and 11 are one release; 12 is alone.
    const QString release = u"5012345678900"_s;
    // Besides tags, the copy rules of these collections depend on the rest of the library: one
    // hides duplicates of a release, the other shows just releases owned more than once.
    SmartCollection oneEach { samples::uuid(903), u"One each"_s,
        ruleOf(CollectionFormatFilter::all, { u"Keep"_s }, CollectionCopyFilter::hideDuplicates) };
    SmartCollection doubles { samples::uuid(904), u"Doubles"_s,
        ruleOf(CollectionFormatFilter::all, { u"Spare"_s }, CollectionCopyFilter::multiple) };
    LibraryDocument document = f.model().libraryDocument();
    // Copy 10 already has Keep, 11 shares its release without the tag, and 12 is given no release
    // to share.
    document.setRecords({ smartCopy(10, MediaFormat::vinyl, { u"Keep"_s }, release),
        smartCopy(11, MediaFormat::vinyl, {}, release), smartCopy(12, MediaFormat::cd) });
    document.setSmartCollections({ oneEach, doubles });
    ASSERT_TRUE(commit(f.h, document));

    // The second copy of a release that the collection hides is still taken.
    ASSERT_TRUE(f.actions().dropRecords({ f.payload({ 11 }) }, oneEach.id));
    f.h.waitForChange();
    EXPECT_EQ(f.record(11).tags(), QStringList { u"Keep"_s });
    // Only copies of releases owned more than once belong to the doubles.
    EXPECT_FALSE(f.actions().dropRecords({ f.payload({ 10, 12 }) }, doubles.id));
    // Copy 10 alone would qualify, but 12 has no second copy and so refuses the drop for both.
    EXPECT_EQ(alertTitle(f.model()), u"Records do not match this collection"_s);
    EXPECT_TRUE(f.actions().dropRecords({ f.payload({ 10, 11 }) }, doubles.id));
    f.h.waitForChange();
    EXPECT_EQ(f.record(10).tags(), (QStringList { u"Keep"_s, u"Spare"_s }));
}

TEST(SmartCollectionActions, CountsFollowTheLibraryNotTheFilters)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    // Counts are worked out in the background; this waits until they match the library and reports
    // whether they did in time.
    const auto settled = [&] { return spinUntil([&] { return f.actions().isCountsCurrent(); }); };
    ASSERT_TRUE(settled());
    const SmartCollectionCounts counts = f.actions().counts();
    EXPECT_EQ(counts.all, 6);
    EXPECT_EQ(counts.active, 6);
    EXPECT_EQ(counts.inStorage, 0);
    EXPECT_EQ(counts.collections.value(f.favorites.id), 1);
    EXPECT_EQ(counts.collections.value(f.cdJazz.id), 1);

    f.browse().setSearchText(u"Title 2"_s);
    f.browse().setFormatFilter(CollectionFormatFilter::vinyl);
    // Checked without waiting: a filter must not even mark the counts as out of date.
    EXPECT_TRUE(f.actions().isCountsCurrent());
    EXPECT_EQ(f.actions().counts(), counts);

    ASSERT_TRUE(f.model().moveRecordsInBackground({ samples::uuid(3) }, RecordStorageStatus::inStorage));
    f.h.waitForChange();
    ASSERT_TRUE(settled());
    EXPECT_EQ(f.actions().counts().inStorage, 1);
    EXPECT_EQ(f.actions().counts().active, 5);
    EXPECT_EQ(f.actions().counts(), SmartCollectionCounts::of(f.model().records(), f.model().smartCollections()));
}

} // namespace

// Saving a collection leaves every copy as it was: nothing announces the
// copies, and the shown list and search index of them stay, so no view
// fetches the list again and the pool folds no copy's text again.
TEST(SmartCollectionActions, SavingACollectionKeepsTheCopiesAndTheirSearchIndex)
{
    SmartFixture f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(spinUntil([&] { return f.browse().currentSearchIndex() != nullptr; }));
    const std::shared_ptr<const CollectionSearchIndex> index = f.browse().currentSearchIndex();
    // Shares its data with the browser's list, which lets isSharedWith below tell the same list
    // from an equal one built again.
    const QList<RecordItem> shown = f.browse().filteredRecords();
    int announced = 0;
    // Context of the connection. Declared after the counter, it is destroyed first and cuts the
    // connection while the counter still exists.
    QObject listening;
    QObject::connect(&f.model(), &AppModel::changed, &listening,
        [&](AppModel::Member member) { announced += member == AppModel::Member::records; });
    ASSERT_EQ(f.save(u"New"_s), SaveResult::saved);
    ASSERT_TRUE(f.names().contains(u"New"_s));
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 0);
    // Compares pointers, so an index rebuilt with the same content would fail.
    EXPECT_EQ(f.browse().currentSearchIndex(), index);
    EXPECT_TRUE(f.browse().filteredRecords().isSharedWith(shown));
}
