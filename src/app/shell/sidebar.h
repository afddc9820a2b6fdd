#pragma once

#include <QScrollArea>

class QLabel;
class QPushButton;

namespace sleevebox {

class AppModel;
class MetricTile;

// The left pane of the main window: the summary of the whole collection. It
// keeps nothing of its own and redraws from the app model on every change of
// the library.
class Sidebar : public QScrollArea {
    Q_OBJECT

public:
    explicit Sidebar(AppModel &model, QWidget *parent = nullptr);

    void refresh();

private:
    AppModel &m_model;
    QLabel *m_total = nullptr;
    MetricTile *m_vinyl = nullptr;
    MetricTile *m_cd = nullptr;
    MetricTile *m_tape = nullptr;
    QPushButton *m_sales = nullptr;
    QLabel *m_salesCount = nullptr;
};

} // namespace sleevebox
