#pragma once

#include "core/judgement/shopping_match.h"
#include "core/model/record_item.h"
#include "core/phone/phone_scan.h"

#include <QList>
#include <QString>

namespace sleevebox {

// The answer to one scan made while shopping: the owned copies that match,
// with a title, a detail line and a symbol name. Computed, never stored.
class PhoneShoppingResult {
public:
    PhoneShoppingResult(const PhoneScan &scan, const QList<RecordItem> &records);

    const QList<ShoppingMatch> &matches() const { return m_matches; }
    const QString &title() const { return m_title; }
    const QString &detail() const { return m_detail; }
    const QString &symbol() const { return m_symbol; }

private:
    QList<ShoppingMatch> m_matches;
    QString m_title;
    QString m_detail;
    QString m_symbol;
};

} // namespace sleevebox
