/*
 * Checks the saved filter rules of smart collections and the collections built on them. Queries
 * come either from the constructor, which tidies tags and storage scope, or from JSON, which keeps
 * the values as written, and both paths are pinned here. Records from the local helpers are then
 * run through counting, matching, membership and tag adding. Membership calls take the record list
 * as an argument, so the result depends on that list as well as on the rule.
 */
#include "library_samples.h"

#include "core/library/smart_collection.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// Search and location stay empty and the sort stays artist ascending, so a test's outcome depends
// on just the filters it passes.
SmartCollectionQuery query(const QStringList &tags, CollectionFormatFilter format = CollectionFormatFilter::all,
    CollectionCopyFilter copies = CollectionCopyFilter::all,
    std::optional<CollectionStorageFilter> storage = std::nullopt)
{
    return SmartCollectionQuery(QString(), format, CollectionValueFilter::all, copies, CollectionCoverFilter::all,
        QString(), tags, CollectionSort::artist, true, storage);
}

RecordItem tagged(int n, const QStringList &tags, MediaFormat format = MediaFormat::vinyl)
{
    RecordItem result = record(n, u"Title"_s, u"Artist"_s, format);
    result.setTags(tags);
    return result;
}

TEST(SmartCollectionQueryTest, BuildingCleansAndSortsTagsAndDropsTheAllScope)
{
    // " Jazz" is trimmed, then "jazz" counts as its duplicate ignoring case. The first spelling
    // stays and the rest is sorted, giving Blues, Jazz.
    EXPECT_EQ(query({ u" Jazz"_s, u"jazz"_s, u"Blues"_s }).tags(), (QStringList { u"Blues"_s, u"Jazz"_s }));
    const SmartCollectionQuery all
        = query({}, CollectionFormatFilter::all, CollectionCopyFilter::all, CollectionStorageFilter::all);
    // An explicit "all" scope is stored as no scope, so the two queries compare equal and the JSON
    // has no storage key.
    EXPECT_EQ(all, query({}));
    EXPECT_FALSE(toJson(all).contains("storage"));
}

TEST(SmartCollectionQueryTest, JsonReadsValuesAsTheyStand)
{
    const QByteArray json = R"({"search":"","format":"CD","value":"Any value","copies":"All copies",)"
                            R"("cover":"Any cover","location":"","tags":["b","A"],"sort":"Title",)"
                            R"("ascending":false,"storage":"All Records"})";
    const auto decoded = decodeJson<SmartCollectionQuery>(json);
    ASSERT_TRUE(decoded.ok());
    // Decoding skips the constructor's sorting: "b" stays ahead of "A", and the "all" scope
    // survives instead of becoming empty.
    EXPECT_EQ(decoded->tags(), (QStringList { u"b"_s, u"A"_s }));
    EXPECT_EQ(decoded->storage(), CollectionStorageFilter::all);
    EXPECT_EQ(decoded->format(), CollectionFormatFilter::cd);

    // The leading comma is cut together with the key so the text stays valid JSON. Storage may be
    // absent, whereas tags may not.
    const auto withoutStorage
        = decodeJson<SmartCollectionQuery>(QByteArray(json).replace(R"(,"storage":"All Records")", ""));
    ASSERT_TRUE(withoutStorage.ok());
    EXPECT_EQ(withoutStorage->storage(), std::nullopt);

    const auto withoutTags = decodeJson<SmartCollectionQuery>(QByteArray(json).replace(R"("tags":["b","A"],)", ""));
    ASSERT_FALSE(withoutTags.ok());
    EXPECT_EQ(withoutTags.error().kind(), CodingError::Kind::keyNotFound);
    // Stored enum names are case-sensitive, so "title" is corrupt data rather than another
    // spelling of "Title".
    const auto badSort = decodeJson<SmartCollectionQuery>(QByteArray(json).replace(R"("Title")", R"("title")"));
    ASSERT_FALSE(badSort.ok());
    EXPECT_EQ(badSort.error().kind(), CodingError::Kind::dataCorrupted);
}

TEST(SmartCollectionQueryTest, StorageScopeComesBeforeTheCopiesFilter)
{
    RecordItem stored = tagged(1, {});
    stored.setStorageStatus(RecordStorageStatus::inStorage);
    stored.setBarcodeNormalized(u"12345678"_s);
    RecordItem storedTwin = stored;
    storedTwin.setId(uuid(2));
    RecordItem activeTwin = stored;
    activeTwin.setId(uuid(3));
    activeTwin.setStorageStatus(RecordStorageStatus::active);
    const SmartCollectionQuery multiple
        = query({}, CollectionFormatFilter::all, CollectionCopyFilter::multiple, CollectionStorageFilter::inStorage);
    // Scope first leaves one stored copy, which is not a multiple, hence 0. Filtering copies first
    // would see two with the same barcode and count the stored one.
    EXPECT_EQ(multiple.count({ stored, activeTwin }), 0);
    EXPECT_EQ(multiple.matching({ stored, activeTwin, storedTwin }), (QList<RecordItem> { stored, storedTwin }));
}

TEST(SmartCollectionTest, MembershipAndAddingTags)
{
    const SmartCollection jazzCDs { uuid(10), u"Jazz CDs"_s, query({ u"Jazz"_s }, CollectionFormatFilter::cd) };
    const RecordItem vinyl = tagged(1, {});
    const RecordItem cd = tagged(2, { u"Rock"_s }, MediaFormat::cd);
    // A tag cannot turn vinyl into a CD, so the format rule still fails and there is no result.
    EXPECT_FALSE(jazzCDs.addingTags(vinyl, { vinyl, cd }));
    const auto added = jazzCDs.addingTags(cd, { vinyl, cd });
    ASSERT_TRUE(added);
    // The missing tag goes after the existing ones without sorting, unlike the tags of a query.
    EXPECT_EQ(added->tags(), (QStringList { u"Rock"_s, u"Jazz"_s }));
    EXPECT_FALSE(jazzCDs.addingTags(cd, { vinyl }));

    const QList<SmartCollection> starters = SmartCollection::starters();
    const RecordItem favorite = tagged(3, { u"favorite"_s });
    // The tag already satisfies the rule, so the record comes back with its own spelling and no
    // second tag.
    EXPECT_EQ(starters[0].addingTags(favorite, { favorite })->tags(), (QStringList { u"favorite"_s }));
    EXPECT_FALSE(starters[3].addingTags(favorite, { favorite }));

    // Not in the list: false, even when the rule would take it.
    EXPECT_FALSE(starters[0].includes(favorite.id(), {}));
    EXPECT_TRUE(starters[0].includes(favorite.id(), { favorite }));

    // Hide duplicates: each copy is tested alone, so a second copy is a member.
    RecordItem first = tagged(4, {});
    first.setBarcodeNormalized(u"12345678"_s);
    RecordItem second = first;
    second.setId(uuid(5));
    const SmartCollection unique { uuid(11), u"Unique"_s,
        query({}, CollectionFormatFilter::all, CollectionCopyFilter::hideDuplicates) };
    EXPECT_TRUE(unique.includes(second.id(), { first, second }));
}

TEST(SmartCollectionTest, StartersHaveFixedRulesAndNewIds)
{
    const QList<SmartCollection> a = SmartCollection::starters();
    const QList<SmartCollection> b = SmartCollection::starters();
    ASSERT_EQ(a.size(), 4);
    for (qsizetype i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].query, b[i].query);
        // Each call makes fresh ids, so a starter must be recognised by something other than its
        // id.
        EXPECT_NE(a[i].id, b[i].id);
    }
    EXPECT_EQ(a[1].query.tags(), (QStringList { u"For Sale"_s }));
    EXPECT_EQ(a[3].query.cover(), CollectionCoverFilter::missing);
    EXPECT_TRUE(a[3].query.tags().isEmpty());
}

} // namespace
