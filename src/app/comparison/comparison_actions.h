#pragma once

#include "core/judgement/edition_field.h"
#include "core/judgement/owned_copy_comparison.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;
class Clock;

// The input of one presentation of the edition comparison sheet.
struct EditionReviewRequest {
    QUuid id = QUuid::createUuid();
    QList<LookupCandidate> candidates;
    std::optional<QString> selectedID;
    // The saved copy as it was when the sheet opened; none when no copy is concerned.
    std::optional<RecordItem> record;
    bool permitsMetadataChanges = false;
};

// Copies handed from a comparison to the bulk sale sheet.
struct BulkSaleRequest {
    QUuid id = QUuid::createUuid();
    QList<RecordItem> records;
};

// Comparing editions and owned copies: writing a chosen edition's fields into a
// saved copy (one undoable change, refused when the copy changed since it was
// shown), and building the side-by-side snapshot of owned copies and the sale
// request made from it.
class ComparisonActions : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(bool)>;

    ComparisonActions(AppModel &model, const Clock &clock);

    // Writes the checked fields of `candidate` into `shown` (the copy as the
    // sheet showed it) and links it to the candidate's release, under
    // "Select Edition". `done` learns whether the change was committed; it is
    // always called, possibly before this returns.
    void applyEditionSuggestion(
        const LookupCandidate &candidate, const RecordItem &shown, const QSet<EditionField> &fields, Done done);

    // The copies of `ids` in the order the collection list shows them, then
    // those hidden by the filters in library order; none for fewer than two.
    std::optional<OwnedCopyComparison> ownedCopyComparison(const QSet<QUuid> &ids) const;

    // The chosen compared copies for the bulk sale sheet; none while a change
    // is prepared, for an empty or foreign choice, or a stale comparison.
    std::optional<BulkSaleRequest> comparisonSaleRequest(
        const OwnedCopyComparison &comparison, const QSet<QUuid> &ids) const;

private:
    AppModel &m_model;
    const Clock &m_clock;
};

} // namespace sleevebox
