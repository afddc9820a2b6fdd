#pragma once

#include <QUuid>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sleevebox {

class FullWidthMenu;
class RecordWorkspaceState;

// The Connected Records tab: the other copies connected to the saved copy,
// with their reasons, narrowed to one contributor on request.
class ConnectedTab : public QWidget {
    Q_OBJECT

public:
    ConnectedTab(RecordWorkspaceState &state, QWidget *parent = nullptr);
    void refresh();

Q_SIGNALS:
    void openRecord(const QUuid &id);
    void showEntities();
    void showDiscovery();

private:
    RecordWorkspaceState &m_state;
    FullWidthMenu *m_filter = nullptr;
    QWidget *m_none = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QString m_shown;
};

} // namespace sleevebox
