#pragma once

#include "core/library/smart_collection.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace sleevebox {

class AppModel;
class SaveOverlay;

// The sheet in which the current filters and sorting get a name as a new
// smart collection, or an existing collection a new name. While the save runs
// the form is disabled and the sheet cannot be dismissed.
class SmartCollectionEditor : public QDialog {
    Q_OBJECT

public:
    // Without a collection: save a new one.
    SmartCollectionEditor(AppModel &model, const std::optional<SmartCollection> &collection, QWidget *parent = nullptr);

    bool isSaving() const { return m_saving; }
    void reject() override;
    void save();

private:
    void refresh();

    AppModel &m_model;
    std::optional<SmartCollection> m_collection;
    bool m_saving = false;
    QString m_failure; // of this sheet's own save
    QWidget *m_form = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_failureLine = nullptr;
    QPushButton *m_confirm = nullptr;
    SaveOverlay *m_overlay = nullptr;
};

} // namespace sleevebox
