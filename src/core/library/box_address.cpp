/*
 * Checks, lists, stores and compares the levels of a box's address. Decoding takes the levels as
 * they are read; the limits are tested only by isValid, which is a separate call.
 */
#include "core/library/box_address.h"

#include "core/library/saved_box.h"
#include "core/library/storage_text.h"
#include "core/values/text.h"

namespace sleevebox {

bool BoxAddress::isValid() const
{
    // No levels at all is valid; eight pass and a ninth fails.
    if (m_parents.size() > maximumLevels)
        return false;
    for (const QString &level : m_parents) {
        if (!StorageText::isCleanLevel(level, maximumLevelLength))
            return false;
    }
    return true;
}

QStringList BoxAddress::components(const SavedBox &box) const
{
    // Appends to a copy, so the box's name never enters the stored parents.
    QStringList result = m_parents;
    result.append(box.name);
    return result;
}

void BoxAddress::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", m_id);
    writer.field("parents", m_parents);
    writer.endObject();
}

BoxAddress BoxAddress::decode(const JsonObjectReader &reader)
{
    const QUuid id = reader.required<QUuid>("id");
    return BoxAddress(id, reader.required<QList<QString>>("parents"));
}

bool operator==(const BoxAddress &a, const BoxAddress &b)
{
    // Equal sizes are settled first, which keeps the index into b in range below.
    if (a.m_id != b.m_id || a.m_parents.size() != b.m_parents.size())
        return false;
    for (qsizetype i = 0; i < a.m_parents.size(); ++i) {
        if (!Text::equalNormalized(a.m_parents[i], b.m_parents[i]))
            return false;
    }
    return true;
}

} // namespace sleevebox
