#pragma once

#include "core/library/collection_batch.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace sleevebox {

class AppModel;
class FullWidthMenu;

// The sheet that creates a batch ("New Batch") or edits a batch's details
// ("Edit Batch"). Save is enabled only while the batch would validate, and a
// line says why it is not. A refused save keeps the sheet open with its values.
class BatchEditor : public QDialog {
    Q_OBJECT

public:
    BatchEditor(AppModel &model, const std::optional<CollectionBatch> &batch, QWidget *parent = nullptr);

    // The details a save would store.
    CollectionBatchDetails proposedDetails() const;
    // Why Save is disabled; nothing while the form would save.
    std::optional<QString> problem() const;
    bool isValid() const { return !problem(); }
    void save();

    void reject() override;

Q_SIGNALS:
    // The id of the batch saved, before the sheet closes.
    void saved(const QUuid &id);

private:
    void refresh();
    QWidget *row(const QString &label, QWidget *control);

    AppModel &m_model;
    std::optional<CollectionBatch> m_batch;
    CollectionBatchKind m_kind = CollectionBatchKind::acquisition;
    CollectionBatchDetails m_details;
    Timestamp m_purchaseDate;
    bool m_saving = false;
    bool m_refreshing = false;

    QLineEdit *m_name = nullptr;
    FullWidthMenu *m_kindMenu = nullptr;
    QWidget *m_purchasedRow = nullptr;
    QCheckBox *m_hasDate = nullptr;
    QDateEdit *m_date = nullptr;
    QWidget *m_locationRow = nullptr;
    FullWidthMenu *m_location = nullptr;
    QWidget *m_priceRow = nullptr;
    QLineEdit *m_price = nullptr;
    FullWidthMenu *m_currency = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QLabel *m_problem = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_form = nullptr;
    QGridLayout *m_grid = nullptr;
};

} // namespace sleevebox
