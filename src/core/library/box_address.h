#pragma once

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QStringList>
#include <QUuid>

namespace sleevebox {

struct SavedBox;

// Where a saved box physically stands: the places from the outermost inwards,
// without the box's own name. `id` is the id of the box.
class BoxAddress {
public:
    static constexpr qsizetype maximumLevels = 8;
    static constexpr qsizetype maximumLevelLength = 80;

    BoxAddress() = default;
    BoxAddress(const QUuid &boxID, const QStringList &parents)
        : m_id(boxID)
        , m_parents(parents)
    { }

    const QUuid &id() const { return m_id; }
    const QStringList &parents() const { return m_parents; }
    void setParents(const QStringList &parents) { m_parents = parents; }

    // 0 to 8 levels, each non-empty, already trimmed, at most 80 characters and
    // free of control characters. The id plays no part.
    bool isValid() const;
    // The levels followed by the box name.
    QStringList components(const SavedBox &box) const;

    void encode(JsonWriter &writer) const;
    static BoxAddress decode(const JsonObjectReader &reader);

    // Levels compare as canonically equivalent text.
    friend bool operator==(const BoxAddress &a, const BoxAddress &b);

private:
    QUuid m_id;
    QStringList m_parents;
};

} // namespace sleevebox
