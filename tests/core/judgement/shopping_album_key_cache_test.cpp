/*
 * Checks that matching through a key cache finds the same copies as matching without one, and that
 * a copy renamed under an unchanged id is not found by its earlier key.
 */
#include "core/judgement/shopping_check.h"
#include "core/model/record_item_samples.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

TEST(ShoppingAlbumKeyCache, GivesTheSameMatchesAndNoticesAnEditedCopy)
{
    // With both barcodes cleared this copy cannot match by code, which leaves the album to decide.
    RecordItem owned = samples::plainRecord();
    owned.setBarcodeOriginal(QString());
    owned.setBarcodeNormalized(QString());
    RecordItem query = samples::plainRecord();
    query.setId(samples::uuid(2));
    query.setBarcodeNormalized(u"4006381333931"_s);
    query.setCountry(u"DE"_s);

    ShoppingCheck::AlbumKeyCache cache;
    const QList<RecordItem> records{owned};
    EXPECT_EQ(ShoppingCheck::matches(query, records, cache), ShoppingCheck::matches(query, records));
    // Runs on a cache that has already seen the copy. The size check also rules out that the
    // comparison above held between two empty lists.
    ASSERT_EQ(ShoppingCheck::matches(query, records, cache).size(), 1);

    // The same copy renamed: its old key must not be used.
    RecordItem renamed = owned;
    renamed.setTitle(u"Sketches of Spain"_s);
    EXPECT_TRUE(ShoppingCheck::matches(query, {renamed}, cache).isEmpty());
}

} // namespace
} // namespace sleevebox
