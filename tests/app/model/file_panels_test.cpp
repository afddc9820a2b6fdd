#include "app/model/backup_actions.h"
#include "app/model/export_actions.h"
#include "app/model/file_panels.h"
#include "app/model/report_actions.h"
#include "app_model_harness.h"
#include "core/backup/collection_backup_status.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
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
};

// Answers the next file panel, choosing `file` or, when it is empty,
// cancelling; `opened` tells where the panel stood.
void answerNextPanel(std::optional<Opened> &opened, const QString &file = {})
{
    QTimer::singleShot(0, [&opened, file] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!panel)
            return;
        opened = Opened { panel->parentWidget(), QDir(panel->directory()).absolutePath(), panel->windowTitle() };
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
