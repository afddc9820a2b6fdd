#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// The fields a user may choose for a Markdown or CSV export of copies; the
// title of each is its column title.
enum class MarkdownField {
    artist,
    title,
    media,
    artistSortName,
    year,
    country,
    label,
    catalogNumber,
    barcode,
    condition,
    sleeve,
    location,
    tags,
    paid,
    value,
    notes,
    askingPrice,
    salePrice,
};

inline constexpr std::array<MarkdownField, 18> allMarkdownFields = {
    MarkdownField::artist,
    MarkdownField::title,
    MarkdownField::media,
    MarkdownField::artistSortName,
    MarkdownField::year,
    MarkdownField::country,
    MarkdownField::label,
    MarkdownField::catalogNumber,
    MarkdownField::barcode,
    MarkdownField::condition,
    MarkdownField::sleeve,
    MarkdownField::location,
    MarkdownField::tags,
    MarkdownField::paid,
    MarkdownField::value,
    MarkdownField::notes,
    MarkdownField::askingPrice,
    MarkdownField::salePrice,
};

inline size_t qHash(MarkdownField field, size_t seed = 0) noexcept
{
    return ::qHash(int(field), seed);
}

using MarkdownFields = QSet<MarkdownField>;

// "Artist", "Title", ... "Sale Price".
QString toString(MarkdownField field);
// Exactly one of the 18 titles, case and spacing included.
std::optional<MarkdownField> markdownFieldFromString(QStringView text);
// The fields of the set in declaration order, whatever the set's order.
QList<MarkdownField> inDeclarationOrder(const MarkdownFields &fields);
// Artist, title and media: what views tick first and what heads a list line.
const MarkdownFields &defaultMarkdownFields();

enum class MarkdownLayout {
    table,
    list,
};

inline constexpr std::array<MarkdownLayout, 2> allMarkdownLayouts = { MarkdownLayout::table, MarkdownLayout::list };

// "Table", "List".
QString toString(MarkdownLayout layout);
std::optional<MarkdownLayout> markdownLayoutFromString(QStringView text);

} // namespace sleevebox
