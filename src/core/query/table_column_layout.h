#pragma once

#include "core/values/coding_error.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace sleevebox {

// The user's customisation of a record table's columns, by column identifier:
// explicit visibility, order and widths. Empty means every column at its
// default. Identifiers a table does not know are kept and ignored by it.
struct TableColumnLayout {
    enum class Visibility { visible, hidden };

    QStringList order; // the user's order; empty when never changed
    QHash<QString, Visibility> visibility; // absent: the column's default
    QHash<QString, int> widths;

    static constexpr int maximumWidth = 10000;

    bool isEmpty() const { return order.isEmpty() && visibility.isEmpty() && widths.isEmpty(); }
    std::optional<Visibility> visibilityOf(const QString &identifier) const;

    // {"order":[...],"visibility":{"id":"visible"|"hidden"},"widths":{"id":n}}
    QByteArray toJson() const;
    // Every member optional; a wrong type, an unknown visibility or a width
    // outside 1...maximumWidth fails the whole layout.
    static CodingResult<TableColumnLayout> fromJson(const QByteArray &bytes);

    friend bool operator==(const TableColumnLayout &, const TableColumnLayout &) = default;
};

} // namespace sleevebox
