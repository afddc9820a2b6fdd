#pragma once

#include <QString>

namespace sleevebox {

// Why a CSV file cannot be taken in as an import document.
class CSVImportError {
public:
    enum class Kind {
        tooLarge, // more bytes or more data rows than an import holds
        tooManyColumns, // a header row wider than an import reads
        invalidText, // bytes that are not UTF-8, at `offset`
        unreadable, // the CSV reader refused the file
    };

    static CSVImportError tooLarge(bool rows) { return CSVImportError(Kind::tooLarge, rows ? 1 : 0, {}); }
    static CSVImportError tooManyColumns() { return CSVImportError(Kind::tooManyColumns, 0, {}); }
    static CSVImportError invalidText(qint64 offset) { return CSVImportError(Kind::invalidText, offset, {}); }
    static CSVImportError unreadable(const QString &description)
    {
        return CSVImportError(Kind::unreadable, 0, description);
    }

    Kind kind() const { return m_kind; }
    // The byte offset of the first byte that is not UTF-8 (invalidText).
    qint64 offset() const { return m_offset; }
    // The sentence the import sheet shows.
    QString message() const;

    friend bool operator==(const CSVImportError &, const CSVImportError &) = default;

private:
    CSVImportError(Kind kind, qint64 offset, QString description)
        : m_kind(kind)
        , m_offset(offset)
        , m_description(std::move(description))
    { }

    Kind m_kind;
    qint64 m_offset;
    QString m_description;
};

} // namespace sleevebox
