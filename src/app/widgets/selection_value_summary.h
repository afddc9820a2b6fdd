#pragma once

#include "app/insights/insights_worker.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace sleevebox {

class Clock;
class CurrencyConversion;

// The money block of a multiple selection: paid and recorded totals in the
// display currency (when conversion is on) and per original currency, the
// missing and excluded counts, what the values rest on and the Discogs
// sources. Computed off the main thread once per selection and library; a
// change of the conversion only lays the last figures out again.
class SelectionValueSummary : public QWidget {
    Q_OBJECT

public:
    explicit SelectionValueSummary(CurrencyConversion &conversion, const Clock &clock, QWidget *parent = nullptr);

    // The library's copies and the selected ids; nothing is computed when both
    // are the ones already shown.
    void setSelection(const QList<RecordItem> &records, const QSet<QUuid> &ids);
    bool isUpToDate() const { return m_worker->isIdle(); }
    const std::optional<InsightsResult> &shown() const { return m_result; }

    // One labelled amount: "Not set" without amounts, "Unavailable" for a sum
    // that is not a number, else the amount in the currency's style.
    static QWidget *amount(const QString &title, const Decimal &total, qsizetype count, const QString &currency,
        QWidget *parent);
    // The amounts per original currency, or "No recorded amounts".
    static QWidget *originalAmounts(const CollectionInsights &insights, QWidget *parent);

private:
    void rebuild();

    CurrencyConversion &m_conversion;
    const Clock &m_clock;
    InsightsWorker *m_worker;
    QList<RecordItem> m_records;
    QSet<QUuid> m_ids;
    bool m_requested = false;
    std::optional<InsightsResult> m_result;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
};

} // namespace sleevebox
