#pragma once

#include <QLabel>

namespace sleevebox {

class AppModel;

// A workspace's line for the outcome of an action taken in it: the app
// model's status text, taken only while the line is on screen, so an outcome
// shows in the workspace where the action was taken rather than only in the
// collection's scan panel.
class WorkspaceStatusLine : public QLabel {
    Q_OBJECT

public:
    WorkspaceStatusLine(AppModel &model, const QString &name, QWidget *parent = nullptr);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    AppModel &m_model;
};

} // namespace sleevebox
