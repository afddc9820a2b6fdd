#pragma once

#include <QUuid>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class FullWidthMenu;
class RecordItem;
class RecordWorkspaceState;

// One row summing up a copy: small cover, title, artist, format, country and
// location. Used wherever a list shows other copies.
class MusicRecordSummary : public QWidget {
    Q_OBJECT

public:
    MusicRecordSummary(AppModel &model, const RecordItem &record, QWidget *parent = nullptr);
    // The three lines as shown: title, artist, facts.
    QStringList lines() const;
    // The three lines a summary of `record` shows, for lists that paint them.
    static QStringList lines(const RecordItem &record);

private:
    QLabel *m_title = nullptr;
    QLabel *m_artist = nullptr;
    QLabel *m_facts = nullptr;
};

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
