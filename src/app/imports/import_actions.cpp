/*
 * Turns the accepted preview rows into one new library document and hands it to the app model to
 * save in the background. The checks all come before that document is built, so a refused or empty
 * import changes nothing. Early exits report through `finish` during the call, a started save
 * through its own callback.
 */
#include "app/imports/import_actions.h"

#include "app/browser/browse_state.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"

#include <QPointer>

namespace sleevebox {

ImportActions::ImportActions(AppModel &model)
    : m_model(model)
{ }

void ImportActions::importRecords(const QList<ImportRow> &rows, bool includeDuplicates, Done done, std::stop_token stop)
{
    // Holds `done` by reference, so it may only run during this call; the save's callback copies
    // `done` instead.
    const auto finish = [&done](const ChangeOutcome &outcome) {
        if (done)
            done(outcome);
    };
    QList<RecordItem> imported;
    for (const ImportRow &row : rows) {
        if (row.error)
            return finish(false);
        if (row.record && (!row.duplicate || includeDuplicates))
            imported.append(*row.record);
    }
    if (imported.isEmpty())
        return finish(false);

    // `stop` is read only here: a later request does not cancel the save.
    if (stop.stop_requested() || m_model.isPreparingRecordChange())
        return finish(m_model.refuse(tr("Change was not saved"), tr("Wait for the current save to finish, then try again.")));

    LibraryDocument document = m_model.libraryDocument();
    // Imported records go first: A, B added to X, Y gives A, B, X, Y.
    QList<RecordItem> records = imported;
    records.append(document.records());
    document.setRecords(records);

    const QUuid first = imported.constFirst().id();
    QPointer<ImportActions> self(this);
    const bool started = m_model.saveDocumentInBackground(
        document, tr("Import Records"), false, true, {}, [self, first, done](const ChangeOutcome &outcome) {
            if (outcome.saved && self)
                self->m_model.browse().setSelectedRecordID(first);
            if (done)
                done(outcome);
        });
    // Not started only when a change began meanwhile, which the check above excludes.
    if (!started)
        finish(false);
}

} // namespace sleevebox
