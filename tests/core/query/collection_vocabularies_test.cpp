/*
 * Checks the fixed texts and the meanings of the collection's filter and sort choices.
 * expectRawTexts runs the same checks for six enums, given the array of cases, their texts in the
 * same order and the matching reader. The other tests tie the format filters to the media formats
 * and the storage filters to a record's storage status.
 */
#include "core/query/collection_vocabularies.h"
#include "query_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

template <typename Enum, std::size_t N, typename FromString>
void expectRawTexts(const std::array<Enum, N> &cases, const QStringList &texts, FromString fromString)
{
    // Leaves the helper before texts is indexed past its end, should a case have been added
    // without its text.
    ASSERT_EQ(qsizetype(N), texts.size());
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(toString(cases[i]), texts[qsizetype(i)]);
        EXPECT_EQ(fromString(texts[qsizetype(i)]), cases[i]);
        // Reading is case-sensitive. A variant equal to the text itself is left out: "CD" in
        // capitals is still "CD" and must parse, while "cd" must not.
        for (const QString &variant : { texts[qsizetype(i)].toLower(), texts[qsizetype(i)].toUpper() }) {
            if (variant != texts[qsizetype(i)]) {
                EXPECT_FALSE(fromString(variant)) << qPrintable(variant);
            }
        }
        // A leading blank is refused too, so the reader does not trim it.
        EXPECT_FALSE(fromString(QString(u" "_s + texts[qsizetype(i)])));
    }
}

TEST(CollectionVocabularies, RawTextsInOrderAndReadExactly)
{
    expectRawTexts(allCollectionFormatFilters,
        { u"All formats"_s, u"Vinyl"_s, u"CD"_s, u"SACD"_s, u"MiniDisc"_s, u"DVD-Audio"_s, u"Blu-ray Audio"_s,
            u"Cassette"_s, u"Digital"_s, u"Other"_s },
        collectionFormatFilterFromString);
    expectRawTexts(allCollectionValueFilters, { u"Any value"_s, u"Has value"_s, u"Missing value"_s },
        collectionValueFilterFromString);
    expectRawTexts(allCollectionCopyFilters, { u"All copies"_s, u"2 or more"_s, u"Hide duplicates"_s },
        collectionCopyFilterFromString);
    expectRawTexts(allCollectionCoverFilters, { u"Any cover"_s, u"Has cover"_s, u"Missing cover"_s },
        collectionCoverFilterFromString);
    expectRawTexts(allCollectionSorts,
        { u"Artist"_s, u"Title"_s, u"Year"_s, u"Original year"_s, u"Format"_s, u"Barcode"_s, u"Location"_s, u"Value"_s,
            u"Date added"_s },
        collectionSortFromString);
    expectRawTexts(allCollectionStorageFilters, { u"Active Records"_s, u"Storage"_s, u"All Records"_s },
        collectionStorageFilterFromString);
}

TEST(CollectionVocabularies, FormatFiltersNameTheFormatsInOrder)
{
    EXPECT_FALSE(mediaFormat(CollectionFormatFilter::all));
    // The filters begin with all, so a format sits one place later among them: allMediaFormats[0]
    // pairs with filter 1.
    for (std::size_t i = 0; i < allMediaFormats.size(); ++i)
        EXPECT_EQ(mediaFormat(allCollectionFormatFilters[i + 1]), allMediaFormats[i]);
}

TEST(CollectionVocabularies, StorageScopes)
{
    // No status is set here, and the record counts as active.
    const RecordItem active = test::copy(u"A"_s);
    const RecordItem stored
        = test::copy(u"B"_s, {}, [](RecordItem &r) { r.setStorageStatus(RecordStorageStatus::inStorage); });
    EXPECT_TRUE(includes(CollectionStorageFilter::all, active));
    EXPECT_TRUE(includes(CollectionStorageFilter::all, stored));
    EXPECT_TRUE(includes(CollectionStorageFilter::active, active));
    EXPECT_FALSE(includes(CollectionStorageFilter::active, stored));
    EXPECT_FALSE(includes(CollectionStorageFilter::inStorage, active));
    EXPECT_TRUE(includes(CollectionStorageFilter::inStorage, stored));
}

} // namespace
} // namespace sleevebox
