#pragma once

#include "core/base/result.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace sleevebox {

// The failure of decoding a stored or received JSON value, with the coding path
// of the offending value ("records[3].title"; empty for the top level).
//
// Decoders throw it (keeping long field-by-field decoders readable); the
// top-level decode call (decodeJson in json_reader.h) catches it and returns a
// CodingResult, so no exception crosses a component boundary.
class CodingError : public std::exception {
public:
    enum class Kind {
        keyNotFound, // a required key is absent
        valueNotFound, // a required value is null
        typeMismatch, // the value has another JSON type
        dataCorrupted, // the value has the right type but cannot be used
    };

    CodingError(Kind kind, QString codingPath, QString debugDescription, QString underlyingDescription = {});

    Kind kind() const { return m_kind; }
    const QString &codingPath() const { return m_codingPath; }
    const QString &debugDescription() const { return m_debugDescription; }
    // The description of a wrapped error (a validation failure), or empty.
    const QString &underlyingDescription() const { return m_underlyingDescription; }

    // One line for logs: kind, path and description.
    QString message() const;
    const char *what() const noexcept override;

    static QString toString(Kind kind);

    friend bool operator==(const CodingError &a, const CodingError &b);

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_debugDescription;
    QString m_underlyingDescription;
    QByteArray m_what;
};

// A decoded value or the error that stopped decoding.
template <class T>
using CodingResult = Result<T, CodingError>;

} // namespace sleevebox
