#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;

namespace sleevebox {

class AppModel;
class Confirmer;

// The File menu's entries for backing up, restoring, verifying and clearing
// the collection. While a backup is checked for a restore, the restore entry
// reads "Checking backup..." and the cancel entry is offered.
class BackupMenu : public QObject {
    Q_OBJECT

public:
    BackupMenu(AppModel &model, QWidget *window);

    void addTo(QMenu *menu);

    QMenu *backUpMenu() const { return m_backUp; }
    QAction *restoreAction() const { return m_restore; }
    QAction *cancelCheckAction() const { return m_cancelCheck; }
    QAction *verifyAction() const { return m_verify; }
    QAction *clearAction() const { return m_clear; }

    // Asks before clearing (message boxes when none is set). Not owned.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }
    void clearCollection();

private:
    void refresh();

    AppModel &m_model;
    QWidget *m_window;
    QMenu *m_backUp = nullptr;
    QAction *m_restore = nullptr;
    QAction *m_cancelCheck = nullptr;
    QAction *m_verify = nullptr;
    QAction *m_clear = nullptr;
    Confirmer *m_confirmer = nullptr;
};

} // namespace sleevebox
