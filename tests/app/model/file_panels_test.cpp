#include "app/backup/backup_actions.h"
#include "app/backup/backup_save_panel.h"
#include "app/covers/custom_cover_editor.h"
#include "app/exports/export_actions.h"
#include "app/imports/csv_import_view.h"
#include "app/model/file_panels.h"
#include "app/reports/report_actions.h"
#include "app_model_edits_support.h"
#include "app_model_harness.h"
#include "core/backup/collection_backup_status.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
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

namespace {

using Mode = FilePanels::Mode;

// Everything of a panel that a request sets or that a new panel starts from.
QStringList describe(QFileDialog &panel)
{
    const auto on = [&panel](const QString &name) {
        auto *button = panel.findChild<QToolButton *>(name);
        return button ? QString::number(button->isEnabled()) : u"none"_s;
    };
    QStringList lines {
        u"title: "_s + panel.windowTitle(),
        u"parent: "_s + (panel.parentWidget() ? panel.parentWidget()->objectName() : u"none"_s),
        u"folder: "_s + panel.directory().absolutePath(),
        u"filters: "_s + panel.nameFilters().join(u" | "_s),
        u"chosen filter: "_s + panel.selectedNameFilter(),
        u"accept mode: "_s + QString::number(panel.acceptMode()),
        u"file mode: "_s + QString::number(panel.fileMode()),
        u"options: "_s + QString::number(int(panel.options())),
        u"suffix: "_s + panel.defaultSuffix(),
        u"selected: "_s + panel.selectedFiles().join(u" | "_s),
        u"tool tip: "_s + panel.toolTip(),
        u"history: "_s + panel.history().join(u" | "_s),
        u"shown entries: "_s + QString::number(int(panel.filter())),
        u"view: "_s + QString::number(panel.viewMode()),
        u"back, forward, up: "_s + on(u"backButton"_s) + on(u"forwardButton"_s) + on(u"toParentButton"_s),
        u"size: "_s + QString::number(panel.width()) + u"x"_s + QString::number(panel.height()),
        u"state: "_s + QString::number(int(panel.windowState())),
        u"name: "_s + panel.objectName(),
        u"sidebar: "_s + QUrl::toStringList(panel.sidebarUrls()).join(u" | "_s),
    };
    for (const auto label : { QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType, QFileDialog::Accept,
             QFileDialog::Reject })
        lines << u"label %1: "_s.arg(int(label)) + panel.labelText(label);
    if (auto *edit = panel.findChild<QLineEdit *>(u"fileNameEdit"_s))
        lines << u"typed: "_s + edit->text();
    if (auto *list = panel.findChild<QListView *>(u"listView"_s))
        lines << u"selected rows: "_s + QString::number(list->selectionModel()->selectedRows().size());
    for (auto *view : panel.findChildren<QAbstractItemView *>()) {
        if (view->objectName() == u"listView"_s || view->objectName() == u"treeView"_s)
            lines << view->objectName() + u" scrolled: "_s + QString::number(view->horizontalScrollBar()->value())
                    + u","_s + QString::number(view->verticalScrollBar()->value());
    }
    if (auto *types = panel.findChild<QComboBox *>(u"fileTypeCombo"_s)) {
        QStringList items;
        for (int i = 0; i < types->count(); ++i)
            items << types->itemText(i);
        lines << u"type list: "_s + items.join(u" | "_s) + u" enabled "_s + QString::number(types->isEnabled());
    }
    if (auto *splitter = panel.findChild<QSplitter *>(u"splitter"_s)) {
        QStringList sizes;
        for (const int size : splitter->sizes())
            sizes << QString::number(size);
        lines << u"splitter: "_s + sizes.join(u","_s);
    }
    return lines;
}

std::optional<QStringList> runAs(FilePanels &panels, const FilePanels::Request &request, Mode mode)
{
    const auto listed = [](const std::optional<QString> &file) {
        return file ? std::optional(QStringList { *file }) : std::nullopt;
    };
    switch (mode) {
    case Mode::save:
        return listed(panels.save(request));
    case Mode::open:
        return listed(panels.open(request));
    case Mode::openFiles:
        return panels.openFiles(request);
    case Mode::folder:
        return listed(panels.chooseFolder(request));
    }
    return std::nullopt;
}

// Runs `use` on the next file panel once it shows (the user's part), then
// cancels it unless `use` closed it.
void useNextPanel(std::function<void(QFileDialog &)> use)
{
    QTimer::singleShot(0, [use = std::move(use)] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!panel)
            return;
        use(*panel);
        if (panel->isVisible())
            panel->reject();
    });
}

QString qtSettingsFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + u"/QtProject.conf"_s;
}

} // namespace

// A window keeps its panel; each request shows on it what a new panel would,
// whatever the user left on it the time before.
TEST(FilePanels, AKeptPanelShowsEachRequestAsANewPanelWould)
{
    Panels p;
    p.window.setObjectName(u"main window"_s);
    QTemporaryDir folders;
    const QDir root(folders.path());
    for (const char *name : { "exports", "backups", "adverts", "photos", "covers", "deeper", "hidden/.inside" })
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(name)));
    using Kind = FilePanels::Kind;
    for (const auto &[kind, folder] : { std::pair { Kind::exportFile, "exports" }, { Kind::backup, "backups" },
             { Kind::advertisement, "adverts" }, { Kind::photos, "photos" }, { Kind::photoExport, "photos" },
             { Kind::coverImage, "covers" } })
        p.h.settings.setValue(FilePanels::folderKey(kind), root.filePath(QString::fromLatin1(folder)));
    for (int i = 0; i < 300; ++i) {
        QFile file(root.filePath(u"photos/photo %1.txt"_s.arg(i, 3, 10, QLatin1Char('0'))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    FilePanels::Request exportSales = FilePanels::exportRequest(u"Export Sales"_s, u"Sales.csv"_s, false);
    exportSales.toolTip = u"Sales of the year"_s;
    exportSales.acceptLabel = u"Export"_s;
    exportSales.fileNameLabel = u"Export As:"_s;
    FilePanels::Request restore = FilePanels::request(Kind::backup, QString(), nullptr);
    restore.filter = u"Backups (*.json *.csv);;All (*)"_s;
    FilePanels::Request photo = FilePanels::request(Kind::photoExport, QString(), nullptr);
    photo.suggestedName = u"Photo.jpg"_s;
    FilePanels::Request cover = FilePanels::request(Kind::coverImage, u"Choose Cover Image"_s, nullptr);
    cover.acceptLabel = u"Choose"_s;
    struct Case {
        const char *what;
        FilePanels::Request request;
        Mode mode;
        // What the user does on the panel before it closes.
        std::function<void(QFileDialog &)> use;
    };
    const auto wanders = [&root](QFileDialog &panel) {
        panel.setDirectory(root.filePath(u"deeper"_s));
        panel.setFilter(panel.filter() | QDir::Hidden);
        panel.resize(panel.size() + QSize(120, 80));
        panel.setViewMode(QFileDialog::Detail);
        if (auto *edit = panel.findChild<QLineEdit *>(u"fileNameEdit"_s))
            edit->setText(u"typed"_s);
        if (panel.nameFilters().size() > 1)
            panel.selectNameFilter(panel.nameFilters().constLast());
    };
    const auto leaves = [](QFileDialog &) { };
    // The user picks the view, selects every file of a long folder and
    // scrolls to its end, and stays in it.
    const auto scrollsIn = [](QFileDialog::ViewMode view) {
        return [view](QFileDialog &panel) {
            panel.setViewMode(view);
            QAbstractItemView *shown = panel.findChild<QTreeView *>(u"treeView"_s);
            if (view == QFileDialog::List)
                shown = panel.findChild<QListView *>(u"listView"_s);
            ASSERT_TRUE(shown);
            ASSERT_TRUE(spinUntil([shown] { return shown->model()->rowCount(shown->rootIndex()) >= 300; }));
            shown->selectAll();
            QApplication::processEvents();
            QScrollBar *bar = view == QFileDialog::List ? shown->horizontalScrollBar() : shown->verticalScrollBar();
            bar->setValue(bar->maximum());
            ASSERT_GT(bar->value(), 0);
        };
    };
    const Case cases[] = {
        { "an export, every field set", exportSales, Mode::save, wanders },
        { "a restore, untitled, two filters", restore, Mode::open, wanders },
        { "an advertisement folder", FilePanels::request(Kind::advertisement, u"Export Advertisement"_s, nullptr),
            Mode::folder, leaves },
        { "photos added, no filter", FilePanels::request(Kind::photos, u"Add Photos"_s, nullptr), Mode::openFiles,
            wanders },
        { "photos added again", FilePanels::request(Kind::photos, u"Add Photos"_s, nullptr), Mode::openFiles,
            scrollsIn(QFileDialog::Detail) },
        { "photos added a third time", FilePanels::request(Kind::photos, u"Add Photos"_s, nullptr),
            Mode::openFiles, scrollsIn(QFileDialog::List) },
        { "photos added a fourth time", FilePanels::request(Kind::photos, u"Add Photos"_s, nullptr),
            Mode::openFiles, leaves },
        { "a photo saved in the folder just shown", photo, Mode::save, leaves },
        { "the photo again, in its own folder", photo, Mode::save, leaves },
        { "a JSON backup", BackupSavePanel::request(CollectionBackupFormat::json), Mode::save, wanders },
        { "a cover, own accept label", cover, Mode::open, wanders },
        { "an archive backup", BackupSavePanel::request(CollectionBackupFormat::archive), Mode::save, leaves },
        { "an untitled export", FilePanels::exportRequest(QString(), u"Wantlist.md"_s, true), Mode::save, leaves },
    };
    QString lastShown; // the folder the kept panel was left in
    QMap<QString, QFileDialog *> keptPanels;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FilePanels::Request request = c.request;
        request.parent = &p.window;
        // A new panel, as one of the same class over the same window shows
        // after the previous panel was used.
        QStringList fresh;
        {
            FilePanels once(p.h.settings);
            QFileDialog *panel = once.panel(request, c.mode);
            panel->show();
            QApplication::processEvents();
            fresh = describe(*panel);
            panel->hide();
        }
        // Qt remembers the last folder any panel showed: the new panel moved
        // it, and the kept one must find it as the user left it.
        if (!lastShown.isEmpty()) {
            QFileDialog scratch;
            scratch.setDirectory(lastShown);
        }
        std::optional<QStringList> kept;
        QFileDialog *used = nullptr;
        useNextPanel([&](QFileDialog &panel) {
            kept = describe(panel);
            used = &panel;
            c.use(panel);
            lastShown = panel.directory().absolutePath();
        });
        runAs(p.panels(), request, c.mode);
        ASSERT_TRUE(kept) << "no panel opened";
        EXPECT_EQ(kept->join(u'\n').toStdString(), fresh.join(u'\n').toStdString());
        const QString type = QString::fromLatin1(request.panelType ? request.panelType : "plain");
        if (keptPanels.contains(type))
            EXPECT_EQ(used, keptPanels.value(type)) << "the window's panel is used again";
        keptPanels.insert(type, used);
    }
}

// Each window keeps a panel of its own, parented to it; the panel goes with
// its window, and the next request over another window gets one over that.
TEST(FilePanels, APanelStandsOverItsWindowAndGoesWithIt)
{
    Panels p;
    auto sheet = std::make_unique<QDialog>(&p.window);
    sheet->show();
    auto second = std::make_unique<QWidget>();
    second->show();
    QPointer<QFileDialog> overMain;
    QPointer<QFileDialog> overSheet;
    QPointer<QFileDialog> overSecond;
    const auto ask = [&p](QWidget *window, QPointer<QFileDialog> &used) {
        FilePanels::Request request = FilePanels::request(FilePanels::Kind::report, u"Save Report"_s, window);
        useNextPanel([&used, window](QFileDialog &panel) {
            EXPECT_EQ(panel.parentWidget(), window);
            used = &panel;
        });
        p.panels().save(request);
        ASSERT_TRUE(used) << "no panel opened";
    };
    ask(&p.window, overMain);
    ask(sheet.get(), overSheet);
    ask(second.get(), overSecond);
    EXPECT_NE(overMain, overSheet);
    EXPECT_NE(overMain, overSecond);
    // The same windows again: the same panels.
    QPointer<QFileDialog> again;
    ask(sheet.get(), again);
    EXPECT_EQ(again, overSheet);
    ask(&p.window, again);
    EXPECT_EQ(again, overMain);

    sheet.reset();
    EXPECT_FALSE(overSheet) << "the sheet's panel went with it";
    EXPECT_TRUE(overMain);
    second.reset();
    EXPECT_FALSE(overSecond);
    // A window made later gets a panel of its own.
    auto next = std::make_unique<QDialog>(&p.window);
    next->show();
    QPointer<QFileDialog> overNext;
    ask(next.get(), overNext);
    EXPECT_EQ(overNext->parentWidget(), next.get());

    // The panels' going takes their panels along.
    QPointer<QFileDialog> alone;
    {
        FilePanels panels(p.h.settings);
        alone = panels.panel(FilePanels::request(FilePanels::Kind::report, QString(), &p.window), FilePanels::Mode::save);
        ASSERT_TRUE(alone);
    }
    EXPECT_FALSE(alone);
}

// Qt writes its panel settings file, synced to disk, when a panel is
// destroyed: a used panel is not, so no use writes it; the window's going does.
TEST(FilePanels, UsingAPanelWritesNoSettingsFileOnlyItsWindowGoingDoes)
{
    Panels p;
    auto window = std::make_unique<QWidget>();
    window->show();
    p.panels().setMainWindow([&window] { return window.get(); });
    QFile::remove(qtSettingsFile());
    const QString file = p.elsewhere.filePath(u"report.pdf"_s);
    for (int i = 0; i < 3; ++i) {
        std::optional<Opened> opened;
        answerNextPanel(opened, file);
        EXPECT_EQ(p.h.model->reports().chooseDestination(), std::optional(file));
        std::optional<Opened> restored;
        answerNextPanel(restored);
        p.h.model->backup().restoreCollection();
        ASSERT_TRUE(restored);
        useNextPanel([](QFileDialog &) { });
        p.h.model->backup().backupCollection(CollectionBackupFormat::json);
        EXPECT_FALSE(QFileInfo::exists(qtSettingsFile())) << "written after use " << i;
    }
    window.reset();
    EXPECT_TRUE(QFileInfo::exists(qtSettingsFile())) << "Qt keeps its settings when the panels go";
}

// What one panel hands on to the next (its history, view and places) reaches
// a kept panel as Qt hands it on to a new one through its settings file.
TEST(FilePanels, AKeptPanelGetsWhatTheLastPanelHandsOnAsQtGivesIt)
{
    Panels p;
    QTemporaryDir folders;
    const QDir root(folders.path());
    for (const char *name : { "a", "b", "c", "d", "e", "f", "g" })
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(name)));
    auto other = std::make_unique<QWidget>();
    other->show();
    const FilePanels::Request overMain = FilePanels::request(FilePanels::Kind::report, QString(), &p.window);
    FilePanels::Request overOther = overMain;
    overOther.parent = other.get();
    // The main window's panel is kept from a first use.
    useNextPanel([](QFileDialog &) { });
    p.panels().save(overMain);
    // The other window's panel wanders through seven folders, and shows details.
    useNextPanel([&root](QFileDialog &panel) {
        for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            panel.setDirectory(root.filePath(folder));
            panel.setHistory(panel.history());
        }
        panel.setViewMode(QFileDialog::Detail);
        panel.setSidebarUrls({ QUrl::fromLocalFile(root.filePath(u"c"_s)) });
    });
    p.panels().save(overOther);
    // Qt's own hand-on: the other panel destroyed writes it, a new one reads it.
    other.reset();
    QFileDialog qtsOwn(nullptr, QString(), p.panels().folder(FilePanels::Kind::report));
    QFileDialog *kept = p.panels().panel(overMain, FilePanels::Mode::save);
    EXPECT_EQ(kept->history(), qtsOwn.history());
    EXPECT_EQ(kept->viewMode(), qtsOwn.viewMode());
    EXPECT_EQ(kept->sidebarUrls(), qtsOwn.sidebarUrls());
    EXPECT_EQ(kept->viewMode(), QFileDialog::Detail);
}

// The kept back-up panel names the file with the extension of each request's
// kind, whichever kind it was used for before.
TEST(FilePanels, TheKeptBackupPanelNamesTheFileOfEachKind)
{
    Panels p;
    QTemporaryDir folder;
    p.h.settings.setValue(FilePanels::folderKey(FilePanels::Kind::backup), folder.path());
    for (const auto format : { CollectionBackupFormat::json, CollectionBackupFormat::archive,
             CollectionBackupFormat::markdown, CollectionBackupFormat::csv }) {
        SCOPED_TRACE(fileExtension(format).toStdString());
        FilePanels::Request request = BackupSavePanel::request(format);
        request.parent = &p.window;
        useNextPanel([](QFileDialog &panel) {
            auto *name = panel.findChild<QLineEdit *>(u"fileNameEdit"_s);
            ASSERT_TRUE(name);
            name->setText(u"Backup 2026.12.16"_s);
            QMetaObject::invokeMethod(&panel, "accept");
        });
        EXPECT_EQ(p.panels().save(request), QDir(folder.path()).filePath(u"Backup 2026.12.16."_s + fileExtension(format)));
    }
}

// At quit Qt's settings file is left with what the last panel used hands on,
// as when each panel was destroyed after its use, whichever window goes last.
TEST(FilePanels, AtQuitQtsSettingsHoldWhatTheLastUsedPanelHandsOn)
{
    Panels p;
    QTemporaryDir folder;
    const QString last = QDir(folder.path()).absolutePath();
    auto first = std::make_unique<QWidget>();
    first->show();
    auto second = std::make_unique<QWidget>();
    second->show();
    // The second window's panel, made first, is used in the list view...
    useNextPanel([](QFileDialog &panel) { panel.setViewMode(QFileDialog::List); });
    p.panels().save(FilePanels::request(FilePanels::Kind::report, QString(), second.get()));
    // ...then the first window's, in details and in another folder.
    useNextPanel([&last](QFileDialog &panel) {
        panel.setDirectory(last);
        panel.setViewMode(QFileDialog::Detail);
    });
    p.panels().save(FilePanels::request(FilePanels::Kind::report, QString(), first.get()));
    p.panels().handOnLastState();
    first.reset();
    second.reset(); // destroyed last, so its state is the one Qt keeps
    QFileDialog qtsOwn(nullptr, QString(), p.h.dir.path());
    EXPECT_EQ(qtsOwn.viewMode(), QFileDialog::Detail);
    EXPECT_TRUE(qtsOwn.history().contains(last)) << qtsOwn.history().join(u", "_s).toStdString();
}
