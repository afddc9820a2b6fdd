#include "app/model/app_model_edits_support.h"

#include "app/imports/import_actions.h"
#include "app/model/undo_manager.h"
#include "core/imports/csv_import_document.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

struct ImportFixture {
    ModelHarness h;

    ImportFixture()
    {
        h.start();
        ok = seed(h, { makeRecord(1, u"X"_s), makeRecord(2, u"Y"_s) });
    }
    AppModel &model() { return *h.model; }

    // Waits for the import's answer.
    std::optional<bool> run(const QList<ImportRow> &rows, bool includeDuplicates)
    {
        std::optional<bool> result;
        model().imports().importRecords(rows, includeDuplicates, [&result](bool saved) { result = saved; });
        spinUntil([&] { return result.has_value(); });
        return result;
    }

    QStringList titles() const
    {
        QStringList list;
        for (const RecordItem &record : h.model->records())
            list.append(record.title());
        return list;
    }

    bool ok = false;
};

ImportRow ready(int id, const QString &title, bool duplicate = false)
{
    RecordItem::Init init;
    init.id = QUuid::createUuid();
    init.title = title;
    ImportRow row;
    row.id = id;
    row.record = RecordItem(init);
    row.duplicate = duplicate;
    return row;
}

ImportRow failed(int id)
{
    ImportRow row;
    row.id = id;
    row.error = u"Invalid Year"_s;
    return row;
}

TEST(ImportActions, RecordsGoFirstInRowOrderAsOneUndoStepAndTheFirstIsSelected)
{
    ImportFixture f;
    ASSERT_TRUE(f.ok);
    const QList<ImportRow> rows { ready(2, u"A"_s), ready(3, u"B"_s) };
    EXPECT_EQ(f.run(rows, false), true);
    EXPECT_EQ(f.titles(), (QStringList { u"A"_s, u"B"_s, u"X"_s, u"Y"_s }));
    EXPECT_EQ(f.model().browse().selectedRecordID(), rows[0].record->id());
    // The records are stored exactly as the preview built them.
    EXPECT_EQ(f.model().records().first(), *rows[0].record);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Import Records"_s);
    EXPECT_FALSE(f.model().alert());

    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.titles(), (QStringList { u"X"_s, u"Y"_s }));
}

TEST(ImportActions, OneErrorRowRefusesTheWholeImportWithoutAnAlert)
{
    ImportFixture f;
    QList<ImportRow> rows;
    for (int i = 0; i < 300; ++i)
        rows.append(ready(i + 2, u"R"_s + QString::number(i)));
    rows.insert(150, failed(500));
    const qint64 revision = f.model().historyRevision();
    EXPECT_EQ(f.run(rows, true), false);
    EXPECT_EQ(f.titles(), (QStringList { u"X"_s, u"Y"_s }));
    EXPECT_EQ(f.model().historyRevision(), revision);
    EXPECT_FALSE(f.model().alert());
}

TEST(ImportActions, DuplicatesAreSkippedUnlessIncluded)
{
    ImportFixture f;
    const QList<ImportRow> rows { ready(2, u"A"_s, true), ready(3, u"B"_s, true) };
    EXPECT_EQ(f.run(rows, false), false);
    EXPECT_FALSE(f.model().alert());
    EXPECT_EQ(f.titles().size(), 2);
    EXPECT_EQ(f.run(rows, true), true);
    EXPECT_EQ(f.titles(), (QStringList { u"A"_s, u"B"_s, u"X"_s, u"Y"_s }));
}

TEST(ImportActions, ABusyPipelineOrAStoppedCallerIsToldToWait)
{
    ImportFixture f;
    const QByteArray before = readFile(f.h.libraryPath());
    // Another change is being prepared.
    LibraryDocument other = f.model().libraryDocument();
    other.setRecords({});
    bool otherDone = false;
    f.model().prepareRecordChange(other, u"Delete"_s, false, [&](bool) { otherDone = true; });
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    std::optional<bool> result;
    f.model().imports().importRecords({ ready(2, u"A"_s) }, false, [&](bool saved) { result = saved; });
    EXPECT_EQ(result, false);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, u"Change was not saved"_s);
    EXPECT_EQ(f.model().alert()->message, u"Wait for the current save to finish, then try again."_s);
    f.h.waitForChange();
    EXPECT_TRUE(otherDone);
    EXPECT_FALSE(f.titles().contains(u"A"_s));

    f.model().setAlert(std::nullopt);
    std::stop_source stop;
    stop.request_stop();
    result.reset();
    f.model().imports().importRecords(
        { ready(2, u"A"_s) }, false, [&](bool saved) { result = saved; }, stop.get_token());
    EXPECT_EQ(result, false);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, u"Change was not saved"_s);
    EXPECT_NE(readFile(f.h.libraryPath()), before); // the other change was saved, the import was not
    EXPECT_FALSE(f.titles().contains(u"A"_s));
}

} // namespace
