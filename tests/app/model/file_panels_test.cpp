#include "app/backup/backup_actions.h"
#include "app/covers/custom_cover_editor.h"
#include "app/exports/export_actions.h"
#include "app/imports/csv_import_view.h"
#include "app/model/file_panels.h"
#include "app/reports/report_actions.h"
#include "app_model_edits_support.h"
#include "app_model_harness.h"
#include "core/backup/collection_backup_status.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// How the next file panel opened.
struct Opened {
    QWidget *parent = nullptr;
    QString folder;
    QString title;
    QWidget *window = nullptr; // the window the panel stood over
};

// Answers the next file panel, choosing `file` or, when it is empty,
// cancelling; `opened` tells where the panel stood.
void answerNextPanel(std::optional<Opened> &opened, const QString &file = {})
{
    QTimer::singleShot(0, [&opened, file] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!panel)
            return;
        QWidget *parent = panel->parentWidget();
        opened = Opened { parent, QDir(panel->directory()).absolutePath(), panel->windowTitle(),
            parent ? parent->window() : nullptr };
        if (file.isEmpty()) {
            panel->reject();
            return;
        }
        panel->selectFile(file);
        QMetaObject::invokeMethod(panel, "accept");
    });
}

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

struct Panels {
    ModelHarness h;
    QWidget window;
    QTemporaryDir elsewhere;

    Panels()
    {
        h.start();
        window.resize(400, 300);
        window.show();
        h.model->filePanels().setMainWindow([this] { return &window; });
    }
    FilePanels &panels() { return h.model->filePanels(); }
};

} // namespace

TEST(FilePanels, AFirstPanelOpensInDocumentsElseHome)
{
    Panels p;
    QDir(documents()).removeRecursively();
    EXPECT_EQ(p.panels().folder(FilePanels::Kind::report), QDir::homePath());
    ASSERT_TRUE(QDir().mkpath(documents()));
    EXPECT_EQ(p.panels().folder(FilePanels::Kind::report), documents());
}

TEST(FilePanels, EachKindOfFileReopensInItsLastFolder)
{
    Panels p;
    ASSERT_TRUE(QDir().mkpath(documents()));
    const QString chosen = p.elsewhere.filePath(u"Report.pdf"_s);
    std::optional<Opened> opened;
    answerNextPanel(opened, chosen);
    EXPECT_EQ(p.h.model->reports().chooseDestination(), chosen);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->folder, documents());

    opened.reset();
    answerNextPanel(opened);
    EXPECT_EQ(p.h.model->reports().chooseDestination(), std::nullopt);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->folder, QDir(p.elsewhere.path()).absolutePath()) << "the report's last folder";
    EXPECT_EQ(p.panels().folder(FilePanels::Kind::exportFile), documents()) << "exports keep their own";
    EXPECT_EQ(p.panels().folder(FilePanels::Kind::backup), documents());

    // A folder that has gone falls back as a first panel does.
    p.elsewhere.remove();
    EXPECT_EQ(p.panels().folder(FilePanels::Kind::report), documents());
}

// Every save and open panel of reports, exports and backups stands over the
// main window, in its kind's folder; none is left without a parent.
TEST(FilePanels, ReportsExportsAndBackupsOpenOverTheMainWindow)
{
    struct Case {
        const char *what;
        FilePanels::Kind kind;
        std::function<void(AppModel &)> open;
    };
    const QList<Case> cases {
        { "report", FilePanels::Kind::report, [](AppModel &m) { m.reports().chooseDestination(); } },
        { "CSV export", FilePanels::Kind::exportFile, [](AppModel &m) { m.exports().exportCSV(); } },
        { "backup", FilePanels::Kind::backup,
            [](AppModel &m) { m.backup().backupCollection(CollectionBackupFormat::json); } },
        { "restore", FilePanels::Kind::backup, [](AppModel &m) { m.backup().restoreCollection(); } },
        { "verify", FilePanels::Kind::backup, [](AppModel &m) { m.backup().status().choosePortable(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Panels p;
        p.h.settings.setValue(FilePanels::folderKey(c.kind), p.elsewhere.path());
        std::optional<Opened> opened;
        answerNextPanel(opened);
        c.open(*p.h.model);
        ASSERT_TRUE(opened) << "no panel opened";
        EXPECT_EQ(opened->parent, &p.window);
        EXPECT_EQ(opened->folder, QDir(p.elsewhere.path()).absolutePath());
    }
}

// Each purpose's panel opens in the folder last used for that purpose, else
// in the user's folders; never in the program's working directory, and one
// purpose's choice moves no other's.
TEST(FilePanels, EachPurposeReopensInItsOwnLastFolderNeverTheWorkingDirectory)
{
    using Kind = FilePanels::Kind;
    // Opens the kind's panel; `file` is what the user picks in `folder`.
    using Open = std::function<void(FilePanels &, Kind)>;
    const Open openOne = [](FilePanels &panels, Kind kind) { panels.open(FilePanels::request(kind, QString(), nullptr)); };
    const Open openMany = [](FilePanels &panels, Kind kind) { panels.openFiles(FilePanels::request(kind, QString(), nullptr)); };
    const Open saveOne = [](FilePanels &panels, Kind kind) {
        FilePanels::Request request = FilePanels::request(kind, QString(), nullptr);
        request.suggestedName = u"Photo.jpg"_s;
        panels.save(request);
    };
    const Open folderOne = [](FilePanels &panels, Kind kind) { panels.chooseFolder(FilePanels::request(kind, QString(), nullptr)); };
    struct Case {
        const char *what;
        Kind kind;
        Open open;
        bool folder; // a folder is chosen, and the next panel opens in it
        bool saving = false; // a new file is named
    };
    const Case cases[] = {
        { "CSV import", Kind::csvImport, openOne, false },
        { "cover image", Kind::coverImage, openOne, false },
        { "photos added", Kind::photos, openMany, false },
        { "photo exported", Kind::photoExport, saveOne, false, true },
        { "advertisement folder", Kind::advertisement, folderOne, true },
    };
    const QString workingDirectory = QDir::currentPath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Panels p;
        QDir(documents()).removeRecursively();
        QTemporaryDir running;
        ASSERT_TRUE(QDir::setCurrent(running.path()));
        std::optional<Opened> opened;
        answerNextPanel(opened);
        c.open(p.panels(), c.kind);
        ASSERT_TRUE(opened) << "no panel opened";
        EXPECT_EQ(opened->folder, QDir::homePath()) << "a first panel opens in the home folder";
        EXPECT_EQ(opened->parent, &p.window);

        // The user picks something in another folder.
        const QString inside = QDir(p.elsewhere.path()).absoluteFilePath(u"Chosen"_s);
        ASSERT_TRUE(QDir().mkpath(inside));
        const QString picked = c.folder ? inside : QDir(inside).filePath(u"file.csv"_s);
        if (!c.folder && !c.saving) {
            QFile file(picked);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        opened.reset();
        answerNextPanel(opened, picked);
        c.open(p.panels(), c.kind);
        ASSERT_TRUE(opened);

        opened.reset();
        answerNextPanel(opened);
        c.open(p.panels(), c.kind);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->folder, inside);
        for (const Case &other : cases) {
            if (other.kind != c.kind)
                EXPECT_EQ(p.panels().folder(other.kind), QDir::homePath()) << other.what << " keeps its own";
        }
        ASSERT_TRUE(QDir::setCurrent(workingDirectory));
    }
}

// The views' own choosers go through the panels: each opens over its view in
// its purpose's folder.
TEST(FilePanels, TheViewsChoosersOpenInTheFolderOfTheirPurpose)
{
    struct Case {
        const char *what;
        FilePanels::Kind kind;
        std::function<void(AppModel &, QWidget &)> choose;
    };
    const Case cases[] = {
        { "Import CSV's Choose CSV…", FilePanels::Kind::csvImport,
            [](AppModel &model, QWidget &window) {
                CSVImportView sheet(model, std::nullopt, &window);
                sheet.show();
                sheet.chooseButton()->click();
            } },
        { "a copy's Choose Cover…", FilePanels::Kind::coverImage,
            [](AppModel &model, QWidget &window) {
                CustomCoverEditor editor(model, 120, &window);
                editor.setRecord(model.records().first());
                editor.chooseCover();
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Panels p;
        ASSERT_TRUE(seed(p.h, { makeRecord(1, u"Kind of Blue"_s) }));
        p.h.settings.setValue(FilePanels::folderKey(c.kind), p.elsewhere.path());
        std::optional<Opened> opened;
        answerNextPanel(opened);
        c.choose(*p.h.model, p.window);
        ASSERT_TRUE(opened) << "no panel opened";
        EXPECT_NE(opened->window, nullptr) << "a panel over its view";
        EXPECT_EQ(opened->folder, QDir(p.elsewhere.path()).absolutePath());
    }
}

// Each write syncs the settings file to disk while the window waits: a panel
// answered in the folder it remembers writes nothing.
TEST(FilePanels, AnUnchangedFolderIsNotWrittenAgain)
{
    struct CountingStore final : SettingsStore {
        MemorySettingsStore values;
        int writes = 0;
        bool contains(const QString &key) const override { return values.contains(key); }
        QVariant value(const QString &key) const override { return values.value(key); }
        void setValue(const QString &key, const QVariant &value) override
        {
            ++writes;
            values.setValue(key, value);
        }
        void remove(const QString &key) override { values.remove(key); }
        QStringList keys() const override { return values.keys(); }
    };
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(u"report.pdf"_s);
    CountingStore store;
    FilePanels panels(store);
    FilePanels::Request request;
    request.kind = FilePanels::Kind::report;
    std::optional<Opened> opened;
    answerNextPanel(opened, file);
    ASSERT_EQ(panels.save(request), std::optional(file));
    EXPECT_EQ(store.writes, 1);
    answerNextPanel(opened, file);
    ASSERT_EQ(panels.save(request), std::optional(file));
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(store.value(FilePanels::folderKey(FilePanels::Kind::report)).toString(), QFileInfo(file).absolutePath());
}
