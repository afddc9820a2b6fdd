#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace sleevebox {

class AppModel;
class Confirmer;
class FileRevealer;

// The "Records" pane: the number of copies, the library file and recovery
// folder in the file viewer, and clearing the collection after a confirmation.
class RecordsSettingsPage : public QWidget {
    Q_OBJECT

public:
    RecordsSettingsPage(AppModel &model, FileRevealer &revealer, QWidget *parent = nullptr);

    QLabel *recordCount() const { return m_count; }
    QPushButton *showLibraryFileButton() const { return m_showLibrary; }
    QPushButton *showRecoveryFilesButton() const { return m_showRecovery; }
    QPushButton *clearButton() const { return m_clear; }

    // Asks before clearing (message boxes when none is set). Not owned.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }
    void clearCollection();

private:
    void refresh();

    AppModel &m_model;
    FileRevealer &m_revealer;
    Confirmer *m_confirmer = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_showLibrary = nullptr;
    QPushButton *m_showRecovery = nullptr;
    QPushButton *m_clear = nullptr;
};

} // namespace sleevebox
