/*
 * Carries out edits of box addresses and box checks, gives the written place of a copy, and passes
 * box links on to the navigation. Each edit changes a copy of the library document and hands it to
 * the model to save in the background, so a refused edit leaves the model's document untouched.
 * The caller's callback gets the refusal of the document, the result of the save, or the model's
 * refusal when the save was not accepted.
 */
#include "app/boxes/storage_actions.h"

#include "app/boxes/storage_box_index.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "core/base/clock.h"
#include "core/library/library_document.h"
#include "core/library/saved_box.h"
#include "core/library/storage_layout.h"
#include "core/model/record_item.h"

namespace sleevebox {

namespace {

// Callers may pass no callback, so it is tested before the call.
void answerStorage(const StorageActions::Done &done, const ChangeOutcome &outcome)
{
    if (done)
        done(outcome);
}

// Joins the observations of one check into one undo step.
QString observationStep(const QUuid &checkID)
{
    // The id in the key keeps two checks from sharing one undo step.
    return QStringLiteral("box-check:") + checkID.toString(QUuid::WithoutBraces);
}

} // namespace

// The model is the QObject parent as well, so this object does not outlive the reference it keeps.
StorageActions::StorageActions(AppModel &model)
    : QObject(&model)
    , m_model(model)
{ }

StorageActions::~StorageActions() = default;

std::optional<QString> StorageActions::physicalAddress(const RecordItem &record) const
{
    // The inspector asks after every change: the box's sorted copies are kept,
    // and the place is counted without making the box's contents.
    const auto position = m_model.storageLayout().position(record, m_model.savedBoxes(), m_model.records(),
        [this, &record](const SavedBox &box) { return boxIndex().slot(m_model.records(), box, record.id()); });
    if (!position)
        return std::nullopt;
    // The slot becomes the last part: the levels "Room" and "Shelf" with slot 3 give "Room → Shelf
    // → Position 3".
    QStringList parts = position->address;
    parts.append(QStringLiteral("Position ") + QString::number(position->slot));
    return parts.join(QStringLiteral(" \u2192 "));
}

ChangeOutcome StorageActions::refused(StorageLayoutError error)
{
    return m_model.refuse(tr("Storage was not changed"), errorMessage(error));
}

void StorageActions::setBoxAddress(
    const BoxAddress &address, const SavedBox &box, const std::optional<BoxAddress> &replacing, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    if (const auto error = document.setBoxAddress(address, box, replacing)) {
        return answerStorage(done, refused(*error));
    }
    // False means that the model did not take the save, so the refusal is reported here. The
    // callback holds `done` by value, since it can run after this method has returned.
    if (!m_model.saveDocumentInBackground(document, tr("Edit Storage Address"), false, true, {},
            [done](const ChangeOutcome &outcome) { answerStorage(done, outcome); }))
        answerStorage(done, m_model.refusedChange());
}

// The caller gets the id of the new check only when the save succeeded; on every other path the id
// is empty and the outcome tells why.
void StorageActions::startBoxInventory(const SavedBox &box, Started done)
{
    const auto report = [done](std::optional<QUuid> id, const ChangeOutcome &outcome) {
        if (done)
            done(id, outcome);
    };
    LibraryDocument document = m_model.libraryDocument();
    const auto id = document.startBoxInventory(box, Timestamp::now(m_model.clock()));
    if (!id)
        return report(std::nullopt, refused(id.error()));
    // Copied out of the local result for the callback, which can run after this method has
    // returned.
    const QUuid checkID = id.value();
    if (!m_model.saveDocumentInBackground(
            document, tr("Start Box Check"), false, true, {}, [report, checkID](const ChangeOutcome &outcome) {
                report(outcome.saved ? std::optional(checkID) : std::nullopt, outcome);
            }))
        report(std::nullopt, m_model.refusedChange());
}

void StorageActions::observeBoxInventory(
    const BoxInventoryCheck &check, const QString &barcode, const std::optional<QUuid> &copyID, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    if (const auto error = document.observeBoxInventory(check, barcode, copyID, Timestamp::now(m_model.clock()))) {
        return answerStorage(done, refused(*error));
    }
    // Saved under the key of its check, unlike the other edits here: after 30 observed copies a
    // single undo takes back all 30.
    if (!m_model.saveJoinedDocumentInBackground(document, tr("Check Box Copy"), observationStep(check.id),
            [done](const ChangeOutcome &outcome) { answerStorage(done, outcome); }))
        answerStorage(done, m_model.refusedChange());
}

// Both ways to end a check come through here; `cancelled` goes to the document and also picks the
// name of the undo step.
void StorageActions::finishBoxInventory(const BoxInventoryCheck &check, bool cancelled, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    if (const auto error = document.finishBoxInventory(check, cancelled, Timestamp::now(m_model.clock()))) {
        return answerStorage(done, refused(*error));
    }
    if (!m_model.saveDocumentInBackground(document, cancelled ? tr("Cancel Box Check") : tr("Finish Box Check"), false,
            true, {}, [done](const ChangeOutcome &outcome) { answerStorage(done, outcome); }))
        answerStorage(done, m_model.refusedChange());
}

bool StorageActions::receiveBoxLink(const QUrl &url)
{
    // A link the navigation does not take changes nothing, so no signal is sent.
    if (!m_navigation.receive(url))
        return false;
    // The model exists only once its library is loaded.
    m_navigation.open(true);
    Q_EMIT boxLinkNavigationChanged();
    return true;
}

bool StorageActions::receiveBoxLinkText(const QString &text)
{
    // The text is checked before it is parsed. StrictMode then makes a malformed URL invalid,
    // where QUrl's default mode would try to correct it.
    if (!BoxLocationLink::validURLText(text))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && receiveBoxLink(url);
}

// Opens the navigation again after the dismissal, as after a received link, and sends the signal
// in every case.
void StorageActions::dismissPresentedBoxLink()
{
    m_navigation.dismissPresented();
    m_navigation.open(true);
    Q_EMIT boxLinkNavigationChanged();
}

} // namespace sleevebox
