#pragma once

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QVBoxLayout;

namespace sleevebox {

class CollectionBackupStatus;

// The two verifications of the status: the newest local rollback snapshot and
// the last portable backup, each with its receipt, its failure in red and a
// button that verifies again. Drawn afresh on every change of the status.
class CollectionBackupStatusView : public QWidget {
    Q_OBJECT

public:
    explicit CollectionBackupStatusView(CollectionBackupStatus &status, QWidget *parent = nullptr);

    // Draws the rows again from the status alone (no file is looked at here;
    // when shown, the status looks at the portable file on a worker).
    void redraw();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *row(bool portable);

    CollectionBackupStatus &m_status;
    QVBoxLayout *m_layout = nullptr;
};

// The status bar's button: the status's title with its symbol; a click opens
// the status view in a popup beside it, another click closes it.
class CollectionBackupStatusButton : public QToolButton {
    Q_OBJECT

public:
    explicit CollectionBackupStatusButton(CollectionBackupStatus &status, QWidget *parent = nullptr);

    void redraw();
    bool isPresented() const { return m_popover && m_popover->isVisible(); }
    QFrame *popover() const { return m_popover; }

private:
    void toggle();

    CollectionBackupStatus &m_status;
    QPointer<QFrame> m_popover;
};

} // namespace sleevebox
