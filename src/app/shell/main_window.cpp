#include "app/shell/main_window.h"

#include "app/model/app_model.h"
#include "app/browser/collection_browser.h"
#include "app/model/undo_manager.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

namespace sleevebox {

MainWindow::MainWindow(AppModel &model, QWidget *parent)
    : QMainWindow(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Sleevebox"));
    setMinimumSize(1100, 620);
    resize(1380, 820);

    m_browser = new CollectionBrowser(m_model, this);
    setCentralWidget(m_browser);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusMessage"));
    m_status->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_status, 1);

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    m_undo = edit->addAction(tr("Undo"));
    m_undo->setObjectName(QStringLiteral("undoAction"));
    m_undo->setShortcut(QKeySequence::Undo);
    connect(m_undo, &QAction::triggered, this, [this] { m_model.prepareHistoryChange(false); });
    m_redo = edit->addAction(tr("Redo"));
    m_redo->setObjectName(QStringLiteral("redoAction"));
    m_redo->setShortcut(QKeySequence::Redo);
    connect(m_redo, &QAction::triggered, this, [this] { m_model.prepareHistoryChange(true); });

    connect(&m_model.undoManager(), &UndoManager::changed, this, &MainWindow::refreshEditMenu);
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        switch (member) {
        case AppModel::Member::statusMessage:
            m_status->setText(m_model.statusMessage());
            break;
        case AppModel::Member::alert:
            presentAlert();
            break;
        case AppModel::Member::isPreparingRecordChange:
            refreshEditMenu();
            break;
        default:
            break;
        }
    });

    refreshEditMenu();
    m_status->setText(m_model.statusMessage());
    presentAlert();
}

void MainWindow::refreshEditMenu()
{
    UndoManager &undo = m_model.undoManager();
    const bool idle = !m_model.isPreparingRecordChange();
    m_undo->setText(undo.undoMenuItemTitle());
    m_undo->setEnabled(idle && undo.canUndo());
    m_redo->setText(undo.redoMenuItemTitle());
    m_redo->setEnabled(idle && undo.canRedo());
}

void MainWindow::presentAlert()
{
    const auto &alert = m_model.alert();
    if (!alert) {
        if (m_alertBox)
            m_alertBox->close();
        return;
    }
    if (!m_alertBox) {
        m_alertBox = new QMessageBox(this);
        m_alertBox->setObjectName(QStringLiteral("alert"));
        m_alertBox->setIcon(QMessageBox::Warning);
        m_alertBox->setTextFormat(Qt::PlainText);
        m_alertBox->setWindowModality(Qt::WindowModal);
        connect(m_alertBox, &QMessageBox::finished, this, [this] {
            if (m_model.alert())
                m_model.setAlert(std::nullopt);
        });
    }
    m_alertBox->setText(alert->title);
    m_alertBox->setInformativeText(alert->message);
    m_alertBox->open();
}

} // namespace sleevebox
