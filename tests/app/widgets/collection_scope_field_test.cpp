#include "app/browser/browse_state.h"
#include "app/browser/browser_samples.h"
#include "app/model/app_model.h"
#include "app/model/app_model_harness.h"
#include "app/widgets/collection_scope_field.h"
#include "app/widgets/menu_field.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;
using test::sampleID;

namespace {

// Ten sample copies (1 to 10; 7 is in storage) and two more of copy 1's release (11, 12).
struct ScopeHarness {
    test::ModelHarness harness;
    std::unique_ptr<CollectionScopeField> field;

    ScopeHarness()
    {
        AppModel &model = harness.start();
        QList<RecordItem> records = test::sampleLibrary(10);
        for (int n : { 11, 12 }) {
            RecordItem::Init fields;
            fields.id = sampleID(n);
            fields.title = records.first().title();
            fields.artist = records.first().artist();
            fields.barcodeNormalized = records.first().barcodeNormalized();
            fields.barcodeOriginal = fields.barcodeNormalized;
            fields.format = MediaFormat::vinyl;
            records.append(RecordItem(fields));
        }
        model.setRecords(records);
        model.browse().setStorageFilter(CollectionStorageFilter::all);
        field = std::make_unique<CollectionScopeField>(model);
        field->resize(420, 120);
        field->show();
    }

    BrowseState &browse() { return harness.model->browse(); }

    // What the user sees once the model's changes are drawn.
    QStringList items()
    {
        QCoreApplication::processEvents();
        QStringList titles;
        for (QAction *action : field->menu()->nativeMenu()->actions())
            titles.append(action->text() + (action->isChecked() ? u" ✓"_s : QString()));
        return titles;
    }
    QString description()
    {
        QCoreApplication::processEvents();
        return field->description()->text();
    }
};

} // namespace

TEST(CollectionScopeField, OffersTheFourScopesWithTheirCountsAndAssignsTheChoice)
{
    ScopeHarness s;
    EXPECT_EQ(s.field->menu()->accessibleName(), u"Copies to include"_s);
    EXPECT_EQ(s.field->menu()->value(), u"Entire collection"_s);
    EXPECT_EQ(s.items(),
        (QStringList { u"Entire collection (12) ✓"_s, u"Shown copies (12)"_s,
            u"Matching copies, including hidden duplicates (12)"_s, u"Selected copies (0)"_s }));
    EXPECT_EQ(s.description(), u"12 copies \u00B7 Entire collection"_s);

    QSignalSpy chosen(s.field.get(), &CollectionScopeField::scopeChanged);
    s.field->menu()->nativeMenu()->actions().at(1)->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().value<CollectionReportScope>(), CollectionReportScope::shown);
    EXPECT_EQ(s.field->scope(), CollectionReportScope::shown);
    EXPECT_EQ(s.field->menu()->value(), u"Shown copies"_s);
    // Without a smart collection or filters in the all-copies scope.
    EXPECT_EQ(s.description(), u"12 copies \u00B7 Shown copies\nCurrent filters: All matching copies"_s);
}

TEST(CollectionScopeField, HiddenDuplicatesCountOnlyForMatchingCopies)
{
    ScopeHarness s;
    s.browse().setCopyFilter(CollectionCopyFilter::hideDuplicates);
    s.browse().setFormatFilter(CollectionFormatFilter::vinyl);
    const QStringList items = s.items();
    // Copies 2 and 7 are CDs and 5 a cassette: nine vinyl copies, two of them
    // another copy of copy 1's release.
    EXPECT_EQ(items.at(1), u"Shown copies (7)"_s);
    EXPECT_EQ(items.at(2), u"Matching copies, including hidden duplicates (9)"_s);
    s.field->setScope(CollectionReportScope::filtered);
    // "Hide duplicates" is not part of the summary: the matching copies include them.
    EXPECT_EQ(s.description(),
        u"9 copies \u00B7 Matching copies, including hidden duplicates\nCurrent filters: Vinyl"_s);
}

TEST(CollectionScopeField, SelectedCopiesCountThoseTheFiltersHideAndUseTheSingularForOne)
{
    ScopeHarness s;
    s.field->setScope(CollectionReportScope::selected);
    EXPECT_EQ(s.description(), u"0 copies \u00B7 Selected copies"_s);
    s.browse().setSelectedRecordID(sampleID(4));
    EXPECT_EQ(s.description(), u"1 copy \u00B7 Selected copies"_s);

    // Copy 2 is a CD: hidden by the vinyl filter, still selected, listed in library order.
    s.browse().setSelectedRecordIDs({ sampleID(4), sampleID(2) });
    s.browse().setFormatFilter(CollectionFormatFilter::vinyl);
    EXPECT_EQ(s.description(), u"2 copies \u00B7 Selected copies"_s);
    QList<QUuid> ids;
    for (const RecordItem &record : s.browse().reportRecords(CollectionReportScope::selected))
        ids.append(record.id());
    EXPECT_EQ(ids, (QList<QUuid> { sampleID(2), sampleID(4) }));
    for (const CollectionReportScope scope : allCollectionReportScopes)
        EXPECT_EQ(s.browse().reportCount(scope), s.browse().reportRecords(scope).size()) << toString(scope).toStdString();
}

TEST(CollectionScopeField, FollowsALibraryChange)
{
    ScopeHarness s;
    QList<RecordItem> records = s.harness.model->records();
    records.removeFirst();
    s.harness.model->setRecords(records);
    EXPECT_EQ(s.items().first(), u"Entire collection (11) ✓"_s);
    EXPECT_EQ(s.description(), u"11 copies \u00B7 Entire collection"_s);
}

// Not a test: run under Xvfb with --gtest_also_run_disabled_tests to write a
// picture of the picker, with its menu open, for a look by eye.
TEST(CollectionScopeField, DISABLED_Picture)
{
    ScopeHarness s;
    s.browse().setFormatFilter(CollectionFormatFilter::vinyl);
    s.browse().setSearchText(u"  Air"_s);
    s.field->setScope(CollectionReportScope::shown);
    s.field->resize(360, 110);
    QCoreApplication::processEvents();
    s.field->grab().save(u"/tmp/collection_scope_field.png"_s);
    s.field->menu()->nativeMenu()->popup(s.field->mapToGlobal(QPoint(0, 30)));
    QCoreApplication::processEvents();
    s.field->menu()->nativeMenu()->grab().save(u"/tmp/collection_scope_menu.png"_s);
}
