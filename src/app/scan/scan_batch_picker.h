#pragma once

#include <QWidget>

class QComboBox;

namespace sleevebox {

class AppModel;

// "Scan into batch": the open acquisition batch that new scanned copies join,
// or "No batch". A choice goes to the scan session, which may refuse it while
// scans wait; the picker then shows the session's choice again.
class ScanBatchPicker : public QWidget {
    Q_OBJECT

public:
    explicit ScanBatchPicker(AppModel &model, QWidget *parent = nullptr);

    QComboBox *comboBox() const { return m_combo; }
    void refresh();

private:
    AppModel &m_model;
    QComboBox *m_combo;
    bool m_refreshing = false;
};

} // namespace sleevebox
