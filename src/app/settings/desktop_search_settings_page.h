#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace sleevebox {

class SearchCollection;

// The "Desktop Search" pane: whether the collection is in the desktop's
// search, what it shares, the last pass's outcome and a fresh start of the
// index. Every control only reads or calls the indexer.
class DesktopSearchSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit DesktopSearchSettingsPage(SearchCollection &search, QWidget *parent = nullptr);

    QCheckBox *toggle() const { return m_toggle; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *rebuildButton() const { return m_rebuild; }

private:
    void showState();

    SearchCollection &m_search;
    QCheckBox *m_toggle = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_rebuild = nullptr;
};

} // namespace sleevebox
