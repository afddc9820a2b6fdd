#include "app/health/duplicate_review.h"
#include "app/widgets/empty_state_panel.h"
#include "health_page_support.h"

#include <QLabel>
#include <QLocale>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

struct ReviewFixture {
    ModelHarness h;
    std::unique_ptr<DuplicateReview> review;

    explicit ReviewFixture(const QList<RecordItem> &records)
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        h.start();
        if (!records.isEmpty()) {
            EXPECT_TRUE(seed(h, records));
        }
        review = std::make_unique<DuplicateReview>(*h.model);
        review->resize(900, 700);
        review->show();
        review->setGroups(CollectionHealth::duplicateGroups(h.model->records()));
    }
    ~ReviewFixture() { QLocale::setDefault(QLocale::c()); }

    QList<QWidget *> groupBlocks() const { return review->findChildren<QWidget *>(u"health-duplicate-group"_s); }
    // The object names of a copy row's lines, in order, with their texts.
    static QList<std::pair<QString, QString>> linesOf(const QWidget *row)
    {
        QList<std::pair<QString, QString>> lines;
        for (const QLabel *label : row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            if (label->objectName().startsWith(u"health-copy-"_s))
                lines.append({ label->objectName().mid(12), label->accessibleName().isEmpty() ? label->text()
                                                                                            : label->accessibleName() });
        }
        return lines;
    }
};

RecordItem bare(int n, const std::function<void(RecordItem &)> &change = {})
{
    return healthyCopy(n, [&](RecordItem &r) {
        r.setCatalogNumber(QString());
        r.setCountry(QString());
        r.setReleaseYear(std::nullopt);
        r.setTags({});
        if (change)
            change(r);
    });
}

} // namespace

TEST(DuplicateReview, NoGroupsShowsThePlaceholderOnly)
{
    ReviewFixture f({ healthyCopy(1), healthyCopy(2) });
    EXPECT_TRUE(child<EmptyStatePanel>(*f.review, u"health-duplicates-empty"_s)->isVisible());
    EXPECT_EQ(child<EmptyStatePanel>(*f.review, u"health-duplicates-empty"_s)->titleLabel()->text(),
        u"No related entries"_s);
    EXPECT_EQ(textOf(*f.review, u"health-duplicates-heading"_s), u"Possible duplicates"_s);
    EXPECT_TRUE(f.groupBlocks().isEmpty());
}

TEST(DuplicateReview, GroupTitlesSayWhatJoinedTheCopies)
{
    const struct {
        const char *name;
        QList<RecordItem> records;
        QString title;
    } cases[] = {
        { "shared Discogs id, different formats",
            { healthyCopy(1, [](RecordItem &r) { r.setDiscogsReleaseID(42); }),
                healthyCopy(2, [](RecordItem &r) {
                    r.setDiscogsReleaseID(42);
                    r.setFormat(MediaFormat::cd);
                }) },
            u"Related entries with shared identifiers"_s },
        { "same artist, title and format",
            { healthyCopy(1, [](RecordItem &r) { r.setArtist(u"Björk"_s); r.setTitle(u"Debut"_s); }),
                healthyCopy(2, [](RecordItem &r) { r.setArtist(u"BJORK"_s); r.setTitle(u"debut"_s); }) },
            u"Same artist, title and format"_s },
    };
    for (const auto &c : cases) {
        ReviewFixture f(c.records);
        const QList<QWidget *> blocks = f.groupBlocks();
        ASSERT_EQ(blocks.size(), 1) << c.name;
        EXPECT_EQ(textOf(*blocks[0], u"health-group-title"_s), c.title) << c.name;
        EXPECT_EQ(textOf(*blocks[0], u"health-group-count"_s), u"2 entries"_s) << c.name;
        EXPECT_EQ(blocks[0]->findChildren<QWidget *>(u"health-duplicate-copy"_s).size(), 2) << c.name;
    }
}

TEST(DuplicateReview, ACopyRowShowsItsFactsAndOnlyTheLinesItHas)
{
    const QString mbid = u"6A2F0B7C-1D3E-4F50-8A9B-0C1D2E3F4A5B"_s;
    ReviewFixture f({
        bare(1, [](RecordItem &r) {
            r.setDiscogsReleaseID(9);
            r.setLocation(QString());
            r.setCondition(MediaCondition::nearMint);
            r.setSleeveCondition(MediaCondition::unknown);
        }),
        bare(2, [&](RecordItem &r) {
            r.setDiscogsReleaseID(9);
            r.setCatalogNumber(u"ABC-1"_s);
            r.setReleaseYear(1971);
            r.setBarcodeNormalized(u"5012345678900"_s);
            r.setMusicBrainzReleaseID(mbid);
            r.setNotes(u"Gatefold"_s);
            r.setMatrixRunout(u"A1 / B1"_s);
            r.setTags({ u"jazz"_s, u"keep"_s });
        }),
        bare(3, [](RecordItem &r) {
            r.setDiscogsReleaseID(9);
            r.setMusicBrainzReleaseID(u"../../evil?x#y"_s);
        }),
    });
    const QList<QWidget *> rows = f.review->findChildren<QWidget *>(u"health-duplicate-copy"_s);
    ASSERT_EQ(rows.size(), 3);
    const QString added = u"Added "_s;
    QList<std::pair<QString, QString>> first = ReviewFixture::linesOf(rows[0]);
    ASSERT_EQ(first.size(), 6);
    EXPECT_EQ(first[2], std::pair(u"facts"_s, u"Vinyl"_s));
    EXPECT_EQ(first[3], std::pair(u"storage"_s, u"No location · Media: Near Mint · Sleeve: Unknown"_s));
    EXPECT_TRUE(first[4].second.startsWith(added));
    EXPECT_EQ(first[5], std::pair(u"discogs"_s, u"Discogs 9"_s));

    QStringList second;
    for (const auto &[name, text] : ReviewFixture::linesOf(rows[1]))
        second.append(name);
    EXPECT_EQ(second,
        (QStringList { u"title"_s, u"artist"_s, u"facts"_s, u"storage"_s, u"added"_s, u"barcode"_s, u"discogs"_s,
            u"musicbrainz"_s, u"notes"_s, u"runout"_s, u"tags"_s }));
    EXPECT_EQ(textOf(*rows[1], u"health-copy-facts"_s), u"Vinyl · ABC-1 · 1971"_s);
    EXPECT_EQ(textOf(*rows[1], u"health-copy-musicbrainz"_s).contains(u"https://musicbrainz.org/release/"_s
                  + mbid.toLower()),
        true);
    EXPECT_EQ(textOf(*rows[1], u"health-copy-tags"_s), u"jazz, keep"_s);
    // An id that is no UUID is never linked.
    EXPECT_EQ(rows[2]->findChild<QLabel *>(u"health-copy-musicbrainz"_s), nullptr);
}

TEST(DuplicateReview, OpenRevealsTheCopyInTheCollection)
{
    ReviewFixture f({ healthyCopy(1, [](RecordItem &r) { r.setDiscogsReleaseID(3); }),
        healthyCopy(2, [](RecordItem &r) { r.setDiscogsReleaseID(3); }) });
    f.h.model->browse().setWorkspace(CollectionWorkspace::health);
    const QList<QPushButton *> open = f.review->findChildren<QPushButton *>(u"health-copy-open"_s);
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[1]->toolTip(), u"Inspect this copy"_s);
    open[1]->click();
    EXPECT_EQ(f.h.model->browse().workspace(), CollectionWorkspace::collection);
    EXPECT_EQ(f.h.model->browse().selectedRecordIDs(), QSet<QUuid> { samples::uuid(2) });
}

TEST(DuplicateReview, BlocksAreBuiltAsTheyScrollIntoView)
{
    QList<RecordItem> records;
    for (int n = 0; n < 200; ++n)
        records.append(healthyCopy(n, [n](RecordItem &r) { r.setDiscogsReleaseID(1 + n / 2); }));
    ReviewFixture f(records);
    QCoreApplication::processEvents();
    ASSERT_EQ(f.review->groups().size(), 100);
    const int first = f.review->builtBlockCount();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 100);
    for (int step = 0; step < 200 && f.review->builtBlockCount() < 100; ++step) {
        f.review->verticalScrollBar()->setValue(f.review->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(f.review->builtBlockCount(), 100);
}

// The blocks of a batch not in view yet are held at their room: made one by
// one as the list scrolls down, they move nothing, so the list, its scroll
// range and its width read the same before and after, whatever the copies
// hold (long notes wrapping to the cap, a title wider than the view, links,
// many copies in one group) and at a narrow view.
TEST(DuplicateReview, BlocksNotInViewYetHoldTheRoomTheyTakeWhenMade)
{
    const QString longNotes = u"Gatefold sleeve with the original inner bag, a small seam split at the top, "
                              "the hype sticker still on the shrink, bought at a record fair in the spring"_s;
    const struct {
        const char *name;
        int width;
        std::function<void(int, RecordItem &)> change;
    } cases[] = {
        { "plain copies", 900, [](int, RecordItem &) {} },
        { "notes, links and tags", 900,
            [&](int n, RecordItem &r) {
                if (n % 3 == 0)
                    r.setNotes(n % 2 ? longNotes : u"First pressing"_s);
                if (n % 4 == 1)
                    r.setMusicBrainzReleaseID(u"6a2f0b7c-1d3e-4f50-8a9b-0c1d2e3f4a%1"_s.arg(n, 2, 10, QChar(u'0')));
                if (n % 5 == 2)
                    r.setTags({ u"jazz"_s, u"keep"_s });
                if (n % 7 == 3)
                    r.setArtist(QString());
            } },
        { "a title wider than the view", 500,
            [&](int n, RecordItem &r) {
                if (n == 17)
                    r.setTitle(u"A Title Much Longer Than Any Narrow View Could Ever Show On One Line Of Text"_s);
                if (n % 3 == 0)
                    r.setNotes(longNotes);
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<RecordItem> records;
        // Eleven groups of two and one of six.
        for (int n = 0; n < 28; ++n) {
            records.append(healthyCopy(n, [&](RecordItem &r) {
                r.setDiscogsReleaseID(1 + std::min(n / 2, 11));
                c.change(n, r);
            }));
        }
        ReviewFixture f(records);
        f.review->resize(c.width, 700);
        // Laid out: the content follows its layout a turn later.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_EQ(f.review->groups().size(), 12);
        ASSERT_EQ(f.review->reachedBlockCount(), 12);
        EXPECT_LT(f.review->builtBlockCount(), 12);
        QScrollBar *bar = f.review->verticalScrollBar();
        const int range = bar->maximum();
        const QSize content = f.review->widget()->size();
        ASSERT_GT(range, 0);
        for (int step = 0; step < 400 && f.review->builtBlockCount() < 12; ++step) {
            bar->setValue(std::min(bar->maximum(), bar->value() + 40));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            ASSERT_EQ(bar->maximum(), range) << f.review->builtBlockCount() << " made";
            ASSERT_EQ(f.review->widget()->size(), content) << f.review->builtBlockCount() << " made";
        }
        EXPECT_EQ(f.review->builtBlockCount(), 12);
    }
}
