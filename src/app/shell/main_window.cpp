#include "app/shell/main_window.h"

#include "app/model/app_model.h"
#include "app/model/browse_state.h"
#include "app/model/scan_session.h"
#include "app/model/scanner_input.h"
#include "app/scan/scanner_input.h"
#include "app/shell/record_list_model.h"
#include "app/model/undo_manager.h"
#include "core/model/record_item.h"

#include <QAction>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QStackedWidget>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QToolBar>

namespace sleevebox {

MainWindow::MainWindow(AppModel &model, QWidget *parent)
    : QMainWindow(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Sleevebox"));
    setMinimumSize(1100, 620);
    resize(1380, 820);

    m_content = new QStackedWidget(this);
    m_empty = new QLabel(tr("No copies in your collection yet."), m_content);
    m_empty->setObjectName(QStringLiteral("emptyCollection"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_recordModel = new RecordListModel(this);
    m_records = new QListView(m_content);
    m_records->setObjectName(QStringLiteral("recordList"));
    m_records->setModel(m_recordModel);
    m_records->setUniformItemSizes(true);
    m_records->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_records->setAccessibleName(tr("Records"));
    m_content->addWidget(m_empty);
    m_content->addWidget(m_records);
    setCentralWidget(m_content);

    buildScannerField();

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

    BrowseState &browse = m_model.browse();
    connect(&browse, &BrowseState::changed, this, [this](BrowseState::Member member) {
        switch (member) {
        case BrowseState::Member::selectedRecordIDs:
        case BrowseState::Member::selectedRecordID:
        case BrowseState::Member::collectionNavigation:
            showSelection();
            break;
        case BrowseState::Member::workspace:
        case BrowseState::Member::insightsUseFilters:
            break;
        default:
            refreshRecords();
            break;
        }
    });
    connect(m_records->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainWindow::takeListSelection);

    refreshRecords();
    refreshEditMenu();
    m_status->setText(m_model.statusMessage());
    presentAlert();
}

// The scanner field: typed codes, and codes a reader types, go to the scan
// session on Return.
void MainWindow::buildScannerField()
{
    QToolBar *bar = addToolBar(tr("Scanner"));
    bar->setObjectName(QStringLiteral("scannerBar"));
    bar->setMovable(false);
    m_scannerField = new QLineEdit(bar);
    m_scannerField->setObjectName(QStringLiteral("scannerField"));
    m_scannerField->setAccessibleName(tr("Scan barcode"));
    m_scannerField->setPlaceholderText(tr("Scan barcode"));
    m_scannerField->setClearButtonEnabled(false);
    m_scannerField->setMaximumWidth(320);
    bar->addWidget(m_scannerField);

    ScanSession &scan = m_model.scan();
    ScannerInput &input = scan.scannerInput();
    m_scannerField->setText(input.text());
    connect(m_scannerField, &QLineEdit::textEdited, &input, &ScannerInput::setText);
    connect(&input, &ScannerInput::textChanged, m_scannerField, [this](const QString &text) {
        if (m_scannerField->text() != text)
            m_scannerField->setText(text);
    });
    connect(m_scannerField, &QLineEdit::returnPressed, &scan, &ScanSession::submitScan);
    connect(&scan, &ScanSession::changed, m_scannerField, [this](ScanSession::Member member) {
        if (member == ScanSession::Member::focusScannerNonce)
            m_scannerField->setFocus(Qt::OtherFocusReason);
    });
    // A hand-held reader's code goes the same way as a typed one.
    installScannerInput(*this, m_model.browse(), [&scan](const QString &code) {
        scan.scannerInput().setText(code);
        scan.submitScan();
    });
}

void MainWindow::refreshRecords()
{
    const QList<RecordItem> &shown = m_model.browse().filteredRecords();
    // A read after every browse change; the list is rebuilt only when it changed.
    if (!m_recordModel->records().isSharedWith(shown)) {
        const QScopedValueRollback applying(m_applyingSelection, true);
        m_recordModel->setRecords(shown);
    }
    m_content->setCurrentWidget(m_recordModel->rowCount() > 0 ? static_cast<QWidget *>(m_records) : m_empty);
    showSelection();
}

void MainWindow::showSelection()
{
    // The model holds the selection; the list mirrors its shown members.
    const BrowseState &browse = m_model.browse();
    const QScopedValueRollback applying(m_applyingSelection, true);
    QItemSelection selection;
    const QList<RecordItem> &rows = m_recordModel->records();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (browse.selectedRecordIDs().contains(rows[row].id())) {
            const QModelIndex index = m_recordModel->index(int(row));
            selection.select(index, index);
        }
    }
    m_records->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (const auto &primary = browse.selectedRecordID()) {
        const qsizetype row = m_recordModel->rowOf(*primary);
        if (row >= 0)
            m_records->selectionModel()->setCurrentIndex(m_recordModel->index(int(row)), QItemSelectionModel::NoUpdate);
    }
    if (const auto &navigation = browse.collectionNavigation(); navigation && navigation->recordID
        && navigation->id != m_handledNavigation) {
        const qsizetype row = m_recordModel->rowOf(*navigation->recordID);
        if (row >= 0) {
            m_handledNavigation = navigation->id;
            m_records->scrollTo(m_recordModel->index(int(row)), QAbstractItemView::PositionAtTop);
        }
    }
}

void MainWindow::takeListSelection()
{
    if (m_applyingSelection)
        return;
    // The list writes the selection, then the primary copy: the current row when
    // it is selected, else the first selected row.
    QSet<QUuid> ids;
    std::optional<QUuid> first;
    const QModelIndexList rows = m_records->selectionModel()->selectedRows();
    int firstRow = -1;
    for (const QModelIndex &index : rows) {
        const QUuid id = index.data(RecordListModel::RecordIDRole).toUuid();
        ids.insert(id);
        if (firstRow < 0 || index.row() < firstRow) {
            firstRow = index.row();
            first = id;
        }
    }
    const QModelIndex current = m_records->selectionModel()->currentIndex();
    std::optional<QUuid> primary = first;
    if (current.isValid() && ids.contains(current.data(RecordListModel::RecordIDRole).toUuid()))
        primary = current.data(RecordListModel::RecordIDRole).toUuid();
    const QScopedValueRollback applying(m_applyingSelection, true);
    BrowseState &browse = m_model.browse();
    browse.setSelectedRecordIDs(ids);
    browse.setSelectedRecordID(primary);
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
