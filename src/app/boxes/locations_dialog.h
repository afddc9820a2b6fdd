#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace sleevebox {

class AppModel;

// "Locations": the saved storage-location names, added and removed one at a
// time through the model (each an undoable change).
class LocationsDialog : public QDialog {
    Q_OBJECT

public:
    explicit LocationsDialog(AppModel &model, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QLineEdit *nameField() const { return m_name; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    QLabel *failure() const { return m_failure; }

    void add();
    void removeSelected();

private:
    void refresh();
    void answered(bool ok, const QString &fallback);

    AppModel &m_model;
    QListWidget *m_list = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QLabel *m_failure = nullptr;
};

} // namespace sleevebox
