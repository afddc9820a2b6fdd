/*
 * Builds sample wanted releases and lookup candidates, and starts a model that already holds a
 * given library, so that a wantlist test begins from a committed document. The fixture's
 * constructor keeps the outcome of that commit in ok, which a test checks before it relies on the
 * contents. Wantlist actions answer through a callback; run turns that into a plain bool by
 * waiting until the answer has come.
 */
#pragma once

#include "app/model/app_model_edits_support.h"
#include "app/wantlist/wantlist_actions.h"
#include "core/library/wanted_release.h"
#include "core/lookup/lookup_candidate.h"

namespace sleevebox::test {

inline WantedRelease wanted(int n, const QString &title, const QString &artist = QStringLiteral("Miles Davis"))
{
    WantedRelease entry;
    entry.id = samples::uuid(n);
    // The release inside takes a number 500 higher than the entry: wanted(1) holds record 501,
    // clear of the low numbers tests give to owned copies.
    entry.release = makeRecord(n + 500, title, artist);
    entry.pressingPreference = QStringLiteral("First press");
    entry.targetPrice = Decimal(20);
    entry.currency = QStringLiteral("EUR");
    entry.notes = QStringLiteral("Ask at the fair");
    entry.createdAt = Timestamp(700000000);
    return entry;
}

inline LookupCandidate candidate(qint64 discogsID, const QString &title)
{
    return LookupCandidate { .editionDescription = QStringLiteral("UK first pressing"),
        .id = QStringLiteral("discogs:") + QString::number(discogsID),
        .source = LookupSource::discogs,
        .barcode = QStringLiteral("0602547288042"),
        .title = title,
        .artist = QStringLiteral("Miles Davis"),
        .format = MediaFormat::vinyl,
        .discogsReleaseID = discogsID };
}

// A model whose library holds the given copies and wanted releases (saved).
struct WantlistFixture {
    ModelHarness h;
    explicit WantlistFixture(const QList<WantedRelease> &wantlist = {}, const QList<RecordItem> &records = {})
    {
        h.start();
        h.model->setDefaultPaidCurrency(QStringLiteral("EUR"));
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords(records);
        document.setWantlist(wantlist);
        ok = commit(h, document);
    }
    AppModel &model() { return *h.model; }
    WantlistActions &actions() { return h.model->wantlistActions(); }

    // Runs one action and waits for its answer.
    bool run(const std::function<void(WantlistActions::Done)> &action)
    {
        // Empty means no answer yet, which a plain bool could not tell from a refusal.
        std::optional<bool> answer;
        action([&answer](bool result) { answer = result; });
        spinUntil([&] { return answer.has_value(); });
        h.waitForChange();
        return answer.value_or(false);
    }
    QString alertTitle() const { return h.model->alert() ? h.model->alert()->title : QString(); }
    QString alertMessage() const { return h.model->alert() ? h.model->alert()->message : QString(); }

    bool ok = false;
};

} // namespace sleevebox::test
