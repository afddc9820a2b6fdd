#pragma once

#include "app/listening/listening_discovery.h"
#include "app/listening/listening_sheet_opener.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class FullWidthMenu;
class ListeningRows;

// Suggests available copies to listen to again: never-listened first, then the
// longest ago, within an optional time limit and optionally only albums never
// logged, over all active copies or the collection's filters; "Choose for Me"
// draws one with every album weighted alike. Computes off the main thread
// through the workspace's request, which outlives switching tabs.
class RediscoverTab : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype shownRows = 100;

    RediscoverTab(AppModel &model, ListeningDiscoveryRequest &discovery, OpenListeningSheet openSheet,
        QWidget *parent = nullptr);

    // The key everything shown depends on, as of now.
    ListeningDiscoveryKey key() const;
    bool isLoading() const;
    // The candidates shown as current (empty while loading).
    QList<RecordItem> candidates() const;
    const std::optional<QUuid> &suggestedID() const { return m_suggestedID; }
    ListeningRows *rows() const { return m_rows; }

    void setTimeLimit(bool on);
    void setMinutes(const QString &text);
    void setUnloggedAlbumsOnly(bool on);
    void setUseFilters(bool on);
    bool timeLimit() const { return m_limitDuration; }
    const QString &minutes() const { return m_maximumMinutes; }
    bool unloggedAlbumsOnly() const { return m_unloggedAlbumsOnly; }
    bool useFilters() const { return m_useFilters; }
    void chooseForMe();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Starts a load when the key moved on, then draws.
    void refresh();
    void draw();
    QWidget *row(const RecordItem &record, QWidget *parent);

    AppModel &m_model;
    ListeningDiscoveryRequest &m_discovery;
    OpenListeningSheet m_openSheet;
    bool m_useFilters = false;
    bool m_limitDuration = false;
    QString m_maximumMinutes = QStringLiteral("45");
    bool m_unloggedAlbumsOnly = false;
    std::optional<QUuid> m_suggestedID;
    std::optional<ListeningDiscoveryKey> m_ranKey;
    QList<RecordItem> m_listed;

    QCheckBox *m_timeLimit = nullptr;
    QLineEdit *m_minutesField = nullptr;
    QCheckBox *m_unlogged = nullptr;
    FullWidthMenu *m_scope = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_choose = nullptr;
    QLabel *m_invalid = nullptr;
    QFrame *m_suggestion = nullptr;
    QVBoxLayout *m_suggestionRow = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_unknown = nullptr;
    ListeningRows *m_rows = nullptr;
};

} // namespace sleevebox
