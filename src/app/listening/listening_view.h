#pragma once

#include "core/model/listening_entry.h"
#include "core/model/record_item.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QRandomGenerator;
class QStackedWidget;
class QToolButton;

namespace sleevebox {

class AppModel;
class ListeningDiscoveryRequest;
class ListeningEntryView;
class ListeningLogTab;
class PlayNextTab;
class RediscoverTab;

// The Listening workspace: a header with undo, the tabs "Play Next", "Listening
// Log" and "Rediscover", and the one listening sheet they open. Its state (the
// tab, the Rediscover settings and request) lasts as long as the view.
class ListeningView : public QWidget {
    Q_OBJECT

public:
    static const QString playNextTab; // "Play Next"
    static const QString logTab;      // "Log"
    static const QString rediscoverTab; // "Rediscover"

    // `generator` draws the Rediscover picks; the system's secure one when none.
    ListeningView(AppModel &model, const QString &initialTab, bool embedded, QRandomGenerator *generator = nullptr,
        QWidget *parent = nullptr);
    ~ListeningView() override;

    const QString &tab() const { return m_tab; }
    void setTab(const QString &tab);

    // Opens the sheet for a new listening (no entry) or to edit `entry`.
    void openSheet(const RecordItem &record, const std::optional<ListeningEntry> &entry);
    ListeningEntryView *sheet() const;

    PlayNextTab &playNext() const { return *m_playNext; }
    ListeningLogTab &log() const { return *m_log; }
    RediscoverTab &rediscover() const { return *m_rediscover; }
    ListeningDiscoveryRequest &discovery() const { return *m_discovery; }

private:
    void refreshUndo();

    AppModel &m_model;
    bool m_embedded;
    QString m_tab;
    ListeningDiscoveryRequest *m_discovery = nullptr;
    QToolButton *m_undo = nullptr;
    QButtonGroup *m_tabs = nullptr;
    QStackedWidget *m_content = nullptr;
    PlayNextTab *m_playNext = nullptr;
    ListeningLogTab *m_log = nullptr;
    RediscoverTab *m_rediscover = nullptr;
    QPointer<ListeningEntryView> m_sheet;
};

} // namespace sleevebox
