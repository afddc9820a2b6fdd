/*
 * Saves the pressing guide's draft into the library and fetches editions to compare it with. A
 * save finds the stored copy by id, has PressingJudgement apply the draft to it, and passes a
 * changed copy of the library document to a background save. A load builds a Discogs client for
 * one request and hands the caller's callback on.
 */
#include "app/workspace/pressing_actions.h"

#include "app/model/app_model.h"
#include "core/base/clock.h"
#include "core/base/product.h"
#include "core/judgement/pressing_judgement.h"
#include "core/model/record_item.h"
#include "core/remote/discogs_client.h"

namespace sleevebox {

PressingActions::PressingActions(AppModel &model, const Clock &clock, const ScanServices &services)
    : m_model(model)
    , m_clock(clock)
    , m_services(services.withSharedDefaults())
{
}

PressingActions::~PressingActions() = default;

void PressingActions::savePressing(const PressingEvidence &evidence, const RecordItem &original, Done done)
{
    // `done` may be empty, so the early exits answer through this wrapper.
    const auto finish = [&done](bool ok) {
        if (done)
            done(ok);
    };
    const QList<RecordItem> &records = m_model.records();
    qsizetype index = -1;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).id() == original.id()) {
            index = i;
            break;
        }
    }
    // A copy deleted meanwhile: the guide words the failure itself.
    if (index < 0)
        return finish(false);

    // The index found in the model's list is used again on this document's list, so both must hold
    // the records in the same order.
    LibraryDocument document = m_model.libraryDocument();
    auto saved = PressingJudgement::applying(evidence, records.at(index), original, m_clock);
    if (!saved.ok()) {
        m_model.setAlert(AlertMessage::make(tr("Pressing evidence was not saved"),
            tr("The record changed or the evidence is incomplete. Reopen the guide before saving. Your collection "
               "has not been changed.")));
        return finish(false);
    }
    QList<RecordItem> updated = document.records();
    updated[index] = std::move(saved).value();
    document.setRecords(updated);
    const bool started = m_model.saveDocumentInBackground(
        document, tr("Edit Pressing Evidence"), false, true, {}, done ? done : Done([](bool) {}));
    // A refusal has set its alert; the caller still hears of it.
    if (!started)
        finish(false);
}

void PressingActions::loadPressingReference(qint64 releaseID, const Cancellation &cancel,
    RemoteCallback<PressingReference> done)
{
    std::optional<QString> token;
    // While services are off the stored token is not even read.
    if (m_model.servicesEnabled())
        token = m_model.secRead(AppModel::discogsTokenAccount);
    const DiscogsClient client(*m_services.transport, Product::userAgent(), token, m_services.discogsLimiter,
        m_services.endpoints.value_or(RemoteEndpoints::defaults()));
    client.pressingReference(releaseID, cancel, std::move(done));
}

} // namespace sleevebox
