#pragma once

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace sleevebox {

class AppModel;

// The column beside the collection list: one selection area that shows the
// selected copy, the size of a multi-selection, or the "Ready to scan"
// placeholder. It returns to its top whenever the primary copy changes.
class InspectorColumn : public QScrollArea {
    Q_OBJECT

public:
    explicit InspectorColumn(AppModel &model, QWidget *parent = nullptr);

    // "<primary id or none>:<no candidates>:<no owned matches>".
    QString scrollIdentity() const;
    void refresh();

private:
    AppModel &m_model;
    QLabel *m_placeholder = nullptr;
    QLabel *m_selection = nullptr;
    QString m_identity;
};

} // namespace sleevebox
