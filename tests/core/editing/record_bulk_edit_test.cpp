/*
 * Checks edits of tags, location, storage and collection membership made to several copies at
 * once. An edit compares the chosen copies with a library document and returns before/after pairs
 * for just those that would change, or one error for the whole call. The chosen copies, and the
 * collection if there is one, have to equal what the document holds, so the helpers build both
 * sides from the same values. The time passed in becomes the update date of the changed copies.
 */
#include "core/editing/record_bulk_edit.h"
#include "core/library/library_document.h"
#include "core/model/record_item_samples.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

const Timestamp now(800000000);

// Copies made here differ in ID, tags and title only. Two with the same title therefore count as
// copies of one release until a test changes more of them.
RecordItem copy(int n, const QStringList &tags = {}, const QString &title = u"Kind of Blue"_s)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    fields.title = title;
    RecordItem record(fields);
    record.setTags(tags); // as stored, possibly unclean
    return record;
}

// The ID and name are the same on each call, so two collections differ only in their rule. Format,
// value and cover filters are set to all, which leaves tags, copies and location as the parts that
// can turn a copy away.
SmartCollection collection(const QStringList &tags, CollectionCopyFilter copies = CollectionCopyFilter::all,
    const QString &location = QString())
{
    return SmartCollection { samples::uuid(500), u"Jazz shelf"_s,
        SmartCollectionQuery(QString(), CollectionFormatFilter::all, CollectionValueFilter::all, copies,
            CollectionCoverFilter::all, location, tags, CollectionSort::artist, true) };
}

LibraryDocument library(const QList<RecordItem> &records, const QList<SmartCollection> &collections = {})
{
    LibraryDocument document;
    document.setRecords(records);
    document.setSmartCollections(collections);
    return document;
}

// With two empty lists the edit asks for nothing; tests then set the location, storage or
// collection they need.
RecordBulkEdit tagsOnly(const QStringList &add, const QStringList &remove)
{
    RecordBulkEdit edit;
    edit.addTags = add;
    edit.removeTags = remove;
    return edit;
}

TEST(RecordBulkEdit, StaleInputFails)
{
    const RecordItem a = copy(1), b = copy(2);
    const LibraryDocument document = library({ a, b }, { collection({ u"jazz"_s }) });
    RecordItem touched = a;
    // Only the date changes and the ID stays, so finding the copy by ID is not enough to accept
    // it: the contents have to match as well.
    touched.setUpdatedAt(Timestamp(1));
    RecordItem logged = a;
    logged.setListeningLog({ ListeningEntry(samples::uuid(70), Timestamp(5), QString()) });
    RecordBulkEdit renamed = tagsOnly({}, {});
    renamed.collection = collection({ u"jazz"_s });
    // The ID still matches the stored collection, so this row fails on content, while the next one
    // fails because the document has no collection with its ID.
    renamed.collection->name = u"Other"_s;
    RecordBulkEdit removed = tagsOnly({}, {});
    removed.collection = collection({ u"jazz"_s });
    removed.collection->id = samples::uuid(501);

    // An empty selection and a copy given twice are reported with the same error as outdated
    // copies, so a caller has one case to handle for these rows.
    const struct {
        const char *name;
        RecordBulkEdit edit;
        QList<RecordItem> records;
    } cases[] = {
        { "empty list", tagsOnly({}, {}), {} },
        { "same copy twice", tagsOnly({ u"x"_s }, {}), { a, a } },
        { "copy gone", tagsOnly({ u"x"_s }, {}), { copy(3) } },
        { "copy with a new date", tagsOnly({ u"x"_s }, {}), { touched } },
        { "copy with a new listening", tagsOnly({ u"x"_s }, {}), { logged } },
        { "collection renamed", renamed, { a } },
        { "collection removed", removed, { a } },
    };
    for (const auto &c : cases) {
        const auto result = c.edit.replacements(c.records, document, now);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), PhoneLibraryError::staleEdit) << c.name;
    }
    EXPECT_EQ(errorMessage(PhoneLibraryError::staleEdit),
        u"This copy changed while you were editing. Reopen it before saving."_s);
}

TEST(RecordBulkEdit, Tags)
{
    // Stored tags are cleaned even if the edit names none. Tags match by a key that ignores case,
    // diacritics and outer spaces, and the first spelling is kept. Removal comes before adding:
    // from Jazz, " jazz " and Blue Note, removing JAZZ takes the first two, then adding jazz puts
    // it last. In the other order the new tag would be removed again. Adding CAFE beside café
    // changes nothing and gives no replacement.
    const struct {
        const char *name;
        QStringList stored;
        QStringList add;
        QStringList remove;
        std::optional<QStringList> after; // none: no replacement
    } cases[] = {
        { "clean tags, empty edit", { u"Jazz"_s }, {}, {}, std::nullopt },
        { "blank entry cleaned", { u"Jazz"_s, u" "_s }, {}, {}, QStringList { u"Jazz"_s } },
        { "spaces trimmed", { u" Jazz "_s }, {}, {}, QStringList { u"Jazz"_s } },
        { "two spellings of one key", { u"Jazz"_s, u"jazz"_s }, {}, {}, QStringList { u"Jazz"_s } },
        { "removal by key", { u"Jazz"_s, u" jazz "_s, u"Blue Note"_s }, {}, { u"JAZZ"_s },
            QStringList { u"Blue Note"_s } },
        { "removed and added", { u"Jazz"_s, u" jazz "_s, u"Blue Note"_s }, { u"jazz"_s }, { u"JAZZ"_s },
            QStringList { u"Blue Note"_s, u"jazz"_s } },
        { "removal ignores diacritics", { u"cafe"_s }, {}, { u"Café"_s }, QStringList {} },
        { "adding another spelling", { u"café"_s }, { u"CAFE"_s }, {}, std::nullopt },
    };
    for (const auto &c : cases) {
        const RecordItem record = copy(1, c.stored);
        const auto result = tagsOnly(c.add, c.remove).replacements({ record }, library({ record }), now);
        ASSERT_TRUE(result) << c.name;
        // An unchanged copy is a success with an empty list, not an error.
        if (!c.after) {
            EXPECT_TRUE(result->isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(result->size(), 1) << c.name;
        EXPECT_EQ(result->first().after.tags(), *c.after) << c.name;
        // The before side keeps the tags as stored, uncleaned, so it still equals the library's
        // copy.
        EXPECT_EQ(result->first().before, record) << c.name;
        EXPECT_EQ(result->first().after.updatedAt(), now) << c.name;
    }
}

TEST(RecordBulkEdit, LocationAndStorageKeepOrderAndSkipUnchanged)
{
    RecordItem boxed = copy(2);
    // This copy already has what the edit asks for, an empty location and storage, so it has to be
    // left out of the result and keep its date.
    boxed.setLocation(QString());
    boxed.setStorageStatus(RecordStorageStatus::inStorage);
    const QList<RecordItem> records { copy(3), boxed, copy(1) };
    RecordBulkEdit edit = tagsOnly({}, {});
    // Blank text clears the location. If it were compared or stored with its spaces, the boxed
    // copy would look changed and the others would not end up with an empty location.
    edit.location = u"   "_s;
    edit.storage = RecordStorageStatus::inStorage;
    // The selection runs 3, 2, 1 and the document 1, 2, 3. With copy 2 skipped, the result 3, 1
    // shows that the selection sets the order.
    const auto result = edit.replacements(records, library({ copy(1), boxed, copy(3) }), now);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 2);
    EXPECT_EQ(result->at(0).after.id(), samples::uuid(3));
    EXPECT_EQ(result->at(1).after.id(), samples::uuid(1));
    for (const RecordReplacement &replacement : *result) {
        EXPECT_EQ(replacement.after.location(), QString());
        EXPECT_EQ(replacement.after.storageStatus(), RecordStorageStatus::inStorage);
        RecordItem expected = replacement.before;
        expected.setLocation(QString());
        expected.setStorageStatus(RecordStorageStatus::inStorage);
        expected.setUpdatedAt(now);
        EXPECT_EQ(replacement.after, expected); // nothing else changed
    }
}

TEST(RecordBulkEdit, CollectionRules)
{
    // The rule wants the tag "jazz" and the location "Shelf A".
    const SmartCollection shelf = collection({ u"jazz"_s }, CollectionCopyFilter::all, u"Shelf A"_s);
    RecordItem elsewhere = copy(2);
    // Joining can add the missing tag but does not move a copy, so one in Box 1 cannot meet a rule
    // that asks for Shelf A.
    elsewhere.setLocation(u"Box 1"_s);
    const LibraryDocument document = library({ copy(1), elsewhere, copy(3, { u"jazz"_s }) }, { shelf });

    RecordBulkEdit join = tagsOnly({}, {});
    // Joining gives a copy the tags of the rule and then tests it against the rest of that rule.
    join.collection = shelf;
    auto result = join.replacements({ copy(1), copy(3, { u"jazz"_s }) }, document, now);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 1); // copy 3 already carries the tag
    EXPECT_EQ(result->first().after.tags(), QStringList { u"jazz"_s });

    // One copy failing the rule fails the whole call, also for those that pass.
    result = join.replacements({ copy(1), elsewhere }, document, now);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), PhoneLibraryError::collectionRules);
    // A copy that already has the tags is still tested.
    RecordItem taggedElsewhere = copy(4, { u"jazz"_s });
    taggedElsewhere.setLocation(u"Box 1"_s);
    result = join.replacements({ taggedElsewhere }, library({ taggedElsewhere }, { shelf }), now);
    EXPECT_EQ(result.error(), PhoneLibraryError::collectionRules);
}

TEST(RecordBulkEdit, CopiesFilterOfTheCollection)
{
    const RecordItem first = copy(1), second = copy(2); // two copies of one release
    RecordItem single = copy(3, {}, u"Sketches of Spain"_s);
    // A different title and barcode keep this copy from counting as a duplicate of the other two.
    single.setBarcodeNormalized(u"5099749522329"_s);

    const SmartCollection hidden = collection({ u"jazz"_s }, CollectionCopyFilter::hideDuplicates);
    RecordBulkEdit edit = tagsOnly({}, {});
    edit.collection = hidden;
    // The second copy has a twin ahead of it, and a filter that hides duplicates could leave it
    // out of view. Joining is accepted all the same.
    EXPECT_TRUE(edit.replacements({ second }, library({ first, second }, { hidden }), now));

    const SmartCollection multiple = collection({ u"jazz"_s }, CollectionCopyFilter::multiple);
    edit.collection = multiple;
    // This filter does bar copies: the second one passes because the first is its partner in the
    // library, while the single one has no partner and is refused.
    EXPECT_TRUE(edit.replacements({ second }, library({ first, second, single }, { multiple }), now));
    EXPECT_EQ(edit.replacements({ single }, library({ first, second, single }, { multiple }), now).error(),
        PhoneLibraryError::collectionRules);
}

} // namespace
} // namespace sleevebox
