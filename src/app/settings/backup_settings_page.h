#pragma once

#include <QWidget>

class QToolButton;

namespace sleevebox {

class AppModel;

// The "Backups" pane: the verified-backup status, "Backup Collection" with
// its four kinds, "Restore Collection", and the rows of a backup being written
// or a chosen backup being checked.
class BackupSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit BackupSettingsPage(AppModel &model, QWidget *parent = nullptr);

    QToolButton *backupButton() const { return m_backup; }
    QToolButton *restoreButton() const { return m_restore; }
    QWidget *savingRow() const { return m_saving; }
    QWidget *checkingRow() const { return m_checking; }
    QToolButton *cancelCheckButton() const { return m_cancelCheck; }

private:
    void refresh();

    AppModel &m_model;
    QToolButton *m_backup = nullptr;
    QToolButton *m_restore = nullptr;
    QWidget *m_saving = nullptr;
    QWidget *m_checking = nullptr;
    QToolButton *m_cancelCheck = nullptr;
};

} // namespace sleevebox
