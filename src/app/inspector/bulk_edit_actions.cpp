#include "app/inspector/bulk_edit_actions.h"

#include "app/model/alert_message.h"
#include "core/base/clock.h"
#include "core/library/library_document.h"
#include "core/model/record_item.h"
#include "core/model/text_equality.h"
#include "core/values/tag_normalizer.h"
#include "core/values/timestamp.h"

#include <QHash>

#include <utility>

namespace sleevebox {

namespace {

// The copies' tags without those whose key is removed, then the added ones,
// cleaned: existing spellings come first and win over an added one.
class BulkTagEdit {
public:
    BulkTagEdit(const QStringList &addTags, const QStringList &removeTags)
        // Cleaning the added tags once gives what cleaning them after each
        // copy's own tags would.
        : m_adding(TagNormalizer::normalized(addTags))
    {
        for (const QString &tag : removeTags) {
            // A blank entry names no tag.
            if (QString key = TagNormalizer::key(tag); !key.isEmpty())
                m_removalKeys.insert(std::move(key));
        }
    }

    QStringList tagsOf(const RecordItem &record)
    {
        // A clean list that loses and gains nothing stays as it is.
        if (m_removalKeys.isEmpty() && m_adding.isEmpty() && record.tagsAreTidy())
            return record.tags();
        // Many copies share a tag list: each distinct one is folded once.
        const auto known = m_results.constFind(record.tags());
        if (known != m_results.cend())
            return *known;
        QStringList tags;
        tags.reserve(record.tags().size() + m_adding.size());
        for (const QString &tag : record.tags()) {
            if (m_removalKeys.isEmpty() || !m_removalKeys.contains(TagNormalizer::key(tag)))
                tags.append(tag);
        }
        tags.append(m_adding);
        return *m_results.insert(record.tags(), TagNormalizer::normalized(tags));
    }

private:
    QStringList m_adding;
    QSet<QString> m_removalKeys;
    QHash<QStringList, QStringList> m_results;
};

} // namespace

BulkEditActions::BulkEditActions(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
{
}

void BulkEditActions::bulkEdit(const QSet<QUuid> &ids, const std::optional<QString> &location,
    std::optional<MediaCondition> condition, std::optional<MediaCondition> sleeve, const QStringList &addTags,
    const QStringList &removeTags, std::optional<RecordStorageStatus> storageStatus, AppModel::Completion done)
{
    const auto finish = [&done](const ChangeOutcome &outcome) {
        if (done)
            done(outcome);
    };
    if (ids.isEmpty())
        return finish(ChangeOutcome(false));

    BulkTagEdit tagEdit(addTags, removeTags);
    const Timestamp now = Timestamp::now(m_clock);

    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> records = document.records();
    qsizetype found = 0;
    bool changed = false;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordItem &original = records.at(i);
        if (!ids.contains(original.id()))
            continue;
        ++found;
        // Each field is written only when it differs as stored text compares,
        // so a copy that gets nothing new stays the very same value.
        RecordItem edited = original;
        bool differs = false;
        if (location && !TextEquality::equal(*location, original.location())) {
            edited.setLocation(*location);
            differs = true;
        }
        if (condition && *condition != original.condition()) {
            edited.setCondition(*condition);
            differs = true;
        }
        if (sleeve && *sleeve != original.sleeveCondition()) {
            edited.setSleeveCondition(*sleeve);
            differs = true;
        }
        if (storageStatus && *storageStatus != original.storageStatus()) {
            edited.setStorageStatus(*storageStatus);
            differs = true;
        }
        QStringList tags = tagEdit.tagsOf(original);
        if (!TextEquality::equal(tags, original.tags())) {
            edited.setTags(tags);
            differs = true;
        }
        if (differs) {
            edited.setUpdatedAt(now);
            records[i] = std::move(edited);
            changed = true;
        }
    }
    // Ids are unique in the library, so fewer found means a copy is gone
    // (deleted meanwhile); nothing is changed, not even the copies still here.
    if (found != ids.size()) {
        return finish(m_model.refuse(
            tr("Change was not saved"), tr("A selected record is no longer in the collection. Nothing was changed.")));
    }
    if (!changed)
        return finish(ChangeOutcome(true));
    if (m_model.isPreparingRecordChange()) {
        return finish(
            m_model.refuse(tr("Change was not saved"), tr("Wait for the current save to finish, then try again.")));
    }
    document.setRecords(records);
    m_model.saveDocumentInBackground(document, tr("Edit Selected Records"), false, true, {}, std::move(done));
}

} // namespace sleevebox
