#pragma once

#include "app/model/app_model.h"
#include "app/scan/scan_services.h"
#include "core/remote/discogs_import_values.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <memory>

namespace sleevebox {

class Clock;
class DiscogsClient;
class DiscogsImportReview;

// The app model's side of the Discogs import: the one preview of this library
// (its file beside the library file), the client its downloads use, and the
// import of the chosen entries as one undoable change "Import from Discogs".
class DiscogsImportActions : public QObject {
    Q_OBJECT

public:
    DiscogsImportActions(AppModel &model, const Clock &clock, const ScanServices &services);
    ~DiscogsImportActions() override;

    // Made on first use and kept for the life of the model.
    DiscogsImportReview &review();
    // The preview when one has been made; the quit guard asks without making one.
    DiscogsImportReview *existingReview() const { return m_review.get(); }

    // The stored token (only while services are enabled), the product's user
    // agent, the shared Discogs limiter and the configured addresses.
    DiscogsClient client() const;

    // Refuses with "Collection changed" when the release of a chosen, not yet
    // imported, unreviewed collection entry is owned now; builds the document
    // with the import plan ("Import not saved" when a link cannot be made) and
    // saves it after a forced automatic snapshot. `done` gets this change's own
    // outcome, always.
    void importDiscogs(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &selected,
        const QSet<QUuid> &reviewedMatches, const QHash<QUuid, QUuid> &links, AppModel::Completion done);

private:
    AppModel &m_model;
    const Clock &m_clock;
    ScanServices m_services;
    std::unique_ptr<DiscogsImportReview> m_review;
};

} // namespace sleevebox
