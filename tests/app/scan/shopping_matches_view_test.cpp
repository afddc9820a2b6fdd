// The owned copies a shopper sees under a scanned barcode or a suggestion.
#include "app/scan/shopping_matches_view.h"
#include "scan_views_harness.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

RecordItem copy(int n, const QString &country, std::optional<qint64> year, const QString &location,
    RecordStorageStatus status = RecordStorageStatus::active)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    fields.title = u"Kind of Blue"_s;
    fields.artist = u"Miles Davis"_s;
    fields.country = country;
    fields.releaseYear = year;
    fields.location = location;
    fields.condition = MediaCondition::nearMint;
    fields.sleeveCondition = MediaCondition::veryGoodPlus;
    RecordItem record(fields);
    record.setStorageStatus(status);
    return record;
}

QStringList rowTexts(QWidget *row)
{
    QStringList texts;
    for (QLabel *label : row->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

QFrame *rowOf(ShoppingMatchesView &view, int n)
{
    return view.findChild<QFrame *>(u"shopping-match-"_s + samples::uuid(n).toString(QUuid::WithoutBraces).toUpper());
}

class ShoppingMatchesViewTest : public ::testing::Test {
protected:
    void SetUp() override { h.start(); }
    ScanHarness h;
};

TEST_F(ShoppingMatchesViewTest, HeadingCountsEveryKindAndTheListHeightFollowsTheCount)
{
    ShoppingMatchesView view(*h.model, false);
    view.present({}, std::nullopt, { std::nullopt, u"123"_s });
    EXPECT_TRUE(view.isHidden());

    const QList<ShoppingMatch> three { { copy(1, u"US"_s, 1959, u"A"_s), ShoppingMatch::Kind::barcode },
        { copy(2, u"GB"_s, 1970, u"B"_s), ShoppingMatch::Kind::otherEdition },
        { copy(3, u"DE"_s, 1980, u"C"_s), ShoppingMatch::Kind::album } };
    const struct {
        qsizetype count;
        int height;
    } cases[] = { { 1, 140 }, { 2, 260 }, { 3, 260 } };
    for (const auto &c : cases) {
        view.present(three.mid(0, c.count), std::nullopt, { std::nullopt, u"5099902894225"_s });
        EXPECT_FALSE(view.isHidden());
        EXPECT_EQ(view.heading()->text(), u"Owned copies (%1)"_s.arg(c.count));
        EXPECT_EQ(view.list()->minimumHeight(), c.height) << c.count;
        EXPECT_EQ(view.list()->maximumHeight(), c.height) << c.count;
    }
    EXPECT_EQ(view.contextLine()->text(), u"Scanned barcode: 5099902894225"_s);
    EXPECT_FALSE(view.editionNote()->isHidden());
    // Without a selection no row has a mark.
    EXPECT_EQ(view.findChild<QLabel *>(u"shopping-match-mark"_s), nullptr);

    view.present(three, std::nullopt, { copy(9, QString(), std::nullopt, QString()), {} });
    EXPECT_EQ(view.contextLine()->text(), u"Looking at: Vinyl \u00B7 Country not recorded \u00B7 Year not recorded"_s);
    EXPECT_TRUE(view.editionNote()->isHidden());
}

TEST_F(ShoppingMatchesViewTest, RowsSayWhatIsNotRecordedAndWhatIsStoredAway)
{
    ShoppingMatchesView view(*h.model, true);
    view.show();
    view.present({ { copy(1, QString(), std::nullopt, QString(), RecordStorageStatus::inStorage),
                       ShoppingMatch::Kind::barcode },
                     { copy(2, u"GB"_s, 1970, u"Shelf 2"_s), ShoppingMatch::Kind::otherEdition } },
        std::nullopt, { std::nullopt, u"5099902894225"_s });
    QFrame *stored = rowOf(view, 1);
    ASSERT_NE(stored, nullptr);
    const QStringList texts = rowTexts(stored);
    EXPECT_TRUE(texts.contains(u"Vinyl \u00B7 Country not recorded \u00B7 Year not recorded"_s)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(u"Location not recorded"_s));
    EXPECT_TRUE(texts.contains(u"Media: Near Mint \u00B7 Sleeve: Very Good+"_s));
    EXPECT_EQ(texts.last(), u"In Storage"_s);
    EXPECT_EQ(stored->accessibleName(), u"Select owned copy: Kind of Blue, Vinyl, , "_s);
    EXPECT_EQ(stored->toolTip(), u"Select this owned copy"_s);
    EXPECT_EQ(stored->accessibleDescription(),
        u"Same barcode, pressing not verified. Miles Davis. Year not recorded. Media: Near Mint. Sleeve: Very Good+. In Storage"_s);

    QFrame *other = rowOf(view, 2);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(rowTexts(other).contains(u"In Storage"_s));
    EXPECT_TRUE(other->toolTip().isEmpty());

    // Only rows with the same barcode can be chosen; every row keeps the mark column.
    EXPECT_EQ(view.findChildren<QLabel *>(u"shopping-match-mark"_s).size(), 2);
    QList<QUuid> chosen;
    QObject::connect(&view, &ShoppingMatchesView::selected, [&](const QUuid &id) {
        chosen.append(id);
        // The host redraws at once, from inside the click.
        view.present({ { copy(1, QString(), std::nullopt, QString()), ShoppingMatch::Kind::barcode } }, id,
            { std::nullopt, u"5099902894225"_s });
    });
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_TRUE(chosen.isEmpty());
    QTest::mouseClick(stored, Qt::LeftButton);
    EXPECT_EQ(chosen, QList<QUuid> { samples::uuid(1) });
    QCoreApplication::processEvents();
    EXPECT_TRUE(rowOf(view, 1)->property("selected").toBool());
}

} // namespace
} // namespace sleevebox::test
