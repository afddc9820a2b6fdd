#pragma once

#include <QMainWindow>
#include <QUuid>

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QMessageBox;
class QStackedWidget;

namespace sleevebox {

class AppModel;
class RecordListModel;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppModel &model, QWidget *parent = nullptr);

    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }
    QLineEdit *scannerField() const { return m_scannerField; }

private:
    void refreshRecords();
    void showSelection();
    void takeListSelection();
    void refreshEditMenu();
    void presentAlert();
    void buildScannerField();

    AppModel &m_model;
    QStackedWidget *m_content = nullptr;
    QLabel *m_empty = nullptr;
    QListView *m_records = nullptr;
    RecordListModel *m_recordModel = nullptr;
    QLabel *m_status = nullptr;
    QLineEdit *m_scannerField = nullptr;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    QMessageBox *m_alertBox = nullptr;
    bool m_applyingSelection = false;
    QUuid m_handledNavigation;
};

} // namespace sleevebox
