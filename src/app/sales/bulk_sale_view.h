#pragma once

#include "core/model/record_item.h"
#include "core/sales/bulk_sale.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>

#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace sleevebox {

class AppModel;
class FullWidthMenu;

// One preview row: a copy, whether it is listed, its typed price, whether
// it keeps its existing listing, and where the price came from.
struct BulkSaleRow {
    RecordItem record;
    bool included = false;
    QString amount;
    bool preserved = false;
    QString status;
};

// The preview table: include switch, copy with status, recorded value,
// editable asking price.
class BulkSaleRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Include, Record, Value, Asking, ColumnCount };

    explicit BulkSaleRowsModel(QObject *parent = nullptr);
    void setRows(const QList<BulkSaleRow> &rows);
    const QList<BulkSaleRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

Q_SIGNALS:
    void rowsEdited();

private:
    QList<BulkSaleRow> m_rows;
};

// The sheet that lists many copies for sale at once: a price rule, a preview
// with editable prices, and the saved page. Nothing reaches the library but
// through the app model's bulk listing action, all or nothing.
class BulkSaleView : public QDialog {
    Q_OBJECT

public:
    BulkSaleView(AppModel &model, const QList<RecordItem> &records, const QString &currency,
        QWidget *parent = nullptr);

    // The currency the openers pass: the display currency while conversion is
    // on, else the default paid currency.
    static QString openingCurrency(AppModel &model);

    // The copies the sheet was opened for.
    const QList<RecordItem> &records() const { return m_records; }
    std::optional<BulkSaleRule> rule() const;
    QList<BulkSaleEntry> entries() const;
    bool invalidPrices() const;
    QString summary() const;
    const QString &rateNote() const { return m_rateNote; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<RecordItem> &savedRecords() const { return m_savedRecords; }
    BulkSaleRowsModel &rowsModel() { return *m_rows; }

    void preparePreview();
    void back();
    void save();

protected:
    void reject() override;

private:
    void refresh();

    AppModel &m_model;
    QList<RecordItem> m_records;
    bool m_percentage = true;
    QString m_currency;
    int m_rounding = 5;
    bool m_preview = false;
    QString m_rateNote;
    std::optional<QString> m_error;
    bool m_saving = false;
    QList<RecordItem> m_savedRecords;
    Timestamp m_startedAt;

    BulkSaleRowsModel *m_rows = nullptr;
    QStackedWidget *m_pages = nullptr;
    FullWidthMenu *m_ruleMenu = nullptr;
    QLabel *m_amountLabel = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_amountUnit = nullptr;
    FullWidthMenu *m_currencyMenu = nullptr;
    FullWidthMenu *m_roundingMenu = nullptr;
    QLineEdit *m_minimum = nullptr;
    QLabel *m_minimumUnit = nullptr;
    QCheckBox *m_preserve = nullptr;
    QDateEdit *m_date = nullptr;
    QLineEdit *m_channel = nullptr;
    QLineEdit *m_notes = nullptr;
    QWidget *m_rateStatus = nullptr;
    QPushButton *m_previewButton = nullptr;
    QLabel *m_previewHeading = nullptr;
    QLabel *m_rateNoteLine = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_invalidLine = nullptr;
    QLabel *m_errorLine = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_savedLine = nullptr;
};

} // namespace sleevebox
