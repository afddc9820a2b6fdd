/*
 * Gives export columns and layouts their display titles, reads those titles back, and puts a
 * chosen set of columns into a fixed order. Parsing and ordering both work from the arrays in the
 * header, so a new enumerator has to be added there as well as to toString().
 */
#include "core/exports/markdown_field.h"

#include "core/values/enum_text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(MarkdownField field)
{
    // There is no default case, so a compiler that warns about incomplete switches can point to an
    // enumerator without a title.
    switch (field) {
    case MarkdownField::artist:
        return u"Artist"_s;
    case MarkdownField::title:
        return u"Title"_s;
    case MarkdownField::media:
        return u"Media"_s;
    case MarkdownField::artistSortName:
        return u"Artist Sort Name"_s;
    case MarkdownField::year:
        return u"Edition Year"_s;
    case MarkdownField::country:
        return u"Country"_s;
    case MarkdownField::label:
        return u"Label"_s;
    case MarkdownField::catalogNumber:
        return u"Catalog No."_s;
    case MarkdownField::barcode:
        return u"Barcode"_s;
    case MarkdownField::condition:
        return u"Media Condition"_s;
    case MarkdownField::sleeve:
        return u"Sleeve Condition"_s;
    case MarkdownField::location:
        return u"Location"_s;
    case MarkdownField::tags:
        return u"Tags"_s;
    case MarkdownField::paid:
        return u"Paid"_s;
    case MarkdownField::value:
        return u"Value"_s;
    case MarkdownField::notes:
        return u"Notes"_s;
    case MarkdownField::askingPrice:
        return u"Asking Price"_s;
    case MarkdownField::salePrice:
        return u"Sale Price"_s;
    }
    // Reached only by a value that is no enumerator, such as a cast integer.
    return QString();
}

std::optional<MarkdownField> markdownFieldFromString(QStringView text)
{
    return enumFromText<MarkdownField>(text, allMarkdownFields);
}

QList<MarkdownField> inDeclarationOrder(const MarkdownFields &fields)
{
    QList<MarkdownField> result;
    // A QSet has no dependable iteration order, so the array is walked and the set only asked for
    // membership: {media, artist} gives artist, media.
    for (MarkdownField field : allMarkdownFields) {
        if (fields.contains(field))
            result.append(field);
    }
    return result;
}

const MarkdownFields &defaultMarkdownFields()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const MarkdownFields fields { MarkdownField::artist, MarkdownField::title, MarkdownField::media };
    return fields;
}

QString toString(MarkdownLayout layout)
{
    return layout == MarkdownLayout::table ? u"Table"_s : u"List"_s;
}

std::optional<MarkdownLayout> markdownLayoutFromString(QStringView text)
{
    return enumFromText<MarkdownLayout>(text, allMarkdownLayouts);
}

} // namespace sleevebox
