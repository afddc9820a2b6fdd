#pragma once

#include <QMainWindow>
#include <QUuid>

class QAction;
class QLabel;
class QMessageBox;

namespace sleevebox {

class AppModel;
class CollectionBrowser;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppModel &model, QWidget *parent = nullptr);

    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }

    CollectionBrowser *browser() const { return m_browser; }

private:
    void refreshEditMenu();
    void presentAlert();

    AppModel &m_model;
    CollectionBrowser *m_browser = nullptr;
    QLabel *m_status = nullptr;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    QMessageBox *m_alertBox = nullptr;
};

} // namespace sleevebox
