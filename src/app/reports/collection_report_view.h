#pragma once

#include "app/model/collection_report_scope.h"
#include "app/reports/collection_report.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QTimer;
class QPushButton;
class QToolButton;

namespace sleevebox {

class AppModel;
class CollectionScopeField;
class CurrencyRateStatus;

// The window-modal sheet that makes the PDF collection report: the copies to
// include, whether to add approximate totals in the display currency, then the
// save panel and the generation with its progress. A saved report sets the
// status text, opens in the PDF viewer and closes the sheet; a failure shows in
// the sheet's red line; closing or Cancel stops a running generation, writes no
// file and shows nothing.
class CollectionReportView : public QDialog {
    Q_OBJECT

public:
    explicit CollectionReportView(AppModel &model, QWidget *parent = nullptr);
    ~CollectionReportView() override;

    // Opens a sheet over `parent`; deleted when it closes.
    static CollectionReportView *present(AppModel &model, QWidget *parent);

    void save();

    CollectionReportScope scope() const;
    bool includeConversion() const { return m_includeConversion; }
    qsizetype completed() const { return m_completed; }
    qsizetype total() const { return m_total; }
    bool isRunning() const { return m_task != nullptr; }
    const std::optional<QString> &error() const { return m_error; }

    CollectionScopeField *scopeField() const { return m_scopeField; }
    QCheckBox *conversionToggle() const { return m_conversion; }
    CurrencyRateStatus *rateStatus() const { return m_rateStatus; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *errorLine() const { return m_errorLine; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *closeButton() const { return m_close; }

Q_SIGNALS:
    // A generation ended: saved, failed or cancelled.
    void saveFinished();

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    // `copies`: the scope's count when known, else counted.
    void refreshWith(std::optional<qsizetype> copies);
    QString progressText() const;
    // The bar and its count follow the copies at most once a frame.
    void showProgress();
    void cancelTask();
    void finish(CollectionReportGeneration::Outcome outcome, const QString &error, const QString &path,
        qsizetype count);

    AppModel &m_model;
    bool m_includeConversion = false;
    qsizetype m_completed = 0;
    qsizetype m_total = 0;
    QPointer<CollectionReportGeneration> m_task;
    QTimer *m_progressFrame = nullptr;
    bool m_progressBehind = false;
    std::optional<QString> m_error;

    QWidget *m_choices = nullptr;
    CollectionScopeField *m_scopeField = nullptr;
    QCheckBox *m_conversion = nullptr;
    CurrencyRateStatus *m_rateStatus = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_errorLine = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QToolButton *m_close = nullptr;
};

} // namespace sleevebox
