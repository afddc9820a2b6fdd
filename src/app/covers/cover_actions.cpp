/*
 * Changes or clears the custom cover of a record as a single "Change Cover" step. Both public
 * entry points wrap their source of bytes in a reader and hand it to prepareCover(), which gives
 * the model a transform that reads, prepares and stores the image on a copy of the document.
 * Failures inside the transform are thrown as ChangeError.
 */
#include "app/covers/cover_actions.h"

#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "core/covers/cover_image.h"
#include "core/store/bounded_file.h"
#include "core/values/timestamp.h"

using namespace Qt::Literals::StringLiterals;

namespace sleevebox {

CoverActions::CoverActions(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
{ }

void CoverActions::setCover(const std::optional<QByteArray> &bytes, const QUuid &id)
{
    prepareCover(id, [bytes] { return bytes; });
}

void CoverActions::importCover(const QString &path, const QUuid &id)
{
    // The file is read when the transform runs, not when this method is called, so it must still
    // exist then.
    prepareCover(id, [path]() -> std::optional<QByteArray> {
        auto bytes = BoundedFile::read(path, maximumFileBytes, BoundedFile::Links::Follow);
        if (!bytes)
            throw ChangeError::failed(bytes.error().message());
        return std::move(bytes).value();
    });
}

void CoverActions::prepareCover(const QUuid &id, Reader readData)
{
    if (m_model.isPreparingRecordChange()) {
        m_model.setAlert(AlertMessage::make(
            u"Cover was not saved"_s, u"Wait for the current save to finish, then choose the cover again."_s));
        return;
    }
    const auto &records = m_model.records();
    // An unknown id is dropped silently. The transform searches again because it works on the
    // document handed to it.
    if (std::none_of(records.begin(), records.end(), [&](const RecordItem &r) { return r.id() == id; }))
        return;
    const Clock &clock = m_clock;
    m_model.prepareTransformedRecordChange(m_model.libraryDocument(), u"Change Cover"_s,
        [id, readData = std::move(readData), &clock](const LibraryDocument &document) {
            QList<RecordItem> records = document.records();
            const auto found
                = std::find_if(records.begin(), records.end(), [&](const RecordItem &r) { return r.id() == id; });
            if (found == records.end())
                throw ChangeError::failed(u"The record no longer exists."_s);
            std::optional<QByteArray> bytes = readData();
            // No bytes means the cover is being removed, so preparation is skipped and the empty
            // value is stored.
            if (bytes) {
                auto prepared = ImagePreparation::customCover().prepare(*bytes);
                if (!prepared)
                    throw ChangeError::failed(prepared.error().message());
                bytes = std::move(prepared).value();
            }
            found->setCustomCoverData(bytes);
            found->setUpdatedAt(Timestamp::now(clock));
            LibraryDocument changed = document;
            changed.setRecords(records);
            return changed;
        });
}

} // namespace sleevebox
