/*
 * Carries a decoding failure as an exception and renders it as one line of text. The line is
 * composed once from the four stored parts, and equality compares those parts.
 */
#include "core/values/coding_error.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

CodingError::CodingError(Kind kind, QString codingPath, QString debugDescription, QString underlyingDescription)
    : m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_debugDescription(std::move(debugDescription))
    , m_underlyingDescription(std::move(underlyingDescription))
{
    // Built here because what() is noexcept and returns a pointer that must stay valid as long as
    // the error does; message() reads members that are already initialised.
    m_what = message().toUtf8();
}

QString CodingError::message() const
{
    QString text = toString(m_kind);
    if (!m_codingPath.isEmpty())
        text += u" at "_s + m_codingPath;
    text += u": "_s + m_debugDescription;
    if (!m_underlyingDescription.isEmpty())
        text += u" ("_s + m_underlyingDescription + u")"_s;
    return text;
}

const char *CodingError::what() const noexcept
{
    return m_what.constData();
}

QString CodingError::toString(Kind kind)
{
    switch (kind) {
    case Kind::keyNotFound:
        return u"Key not found"_s;
    case Kind::valueNotFound:
        return u"Value not found"_s;
    case Kind::typeMismatch:
        return u"Type mismatch"_s;
    case Kind::dataCorrupted:
        return u"Data corrupted"_s;
    }
    // Only a value outside the enumeration gets here.
    return {};
}

bool operator==(const CodingError &a, const CodingError &b)
{
    return a.m_kind == b.m_kind && a.m_codingPath == b.m_codingPath && a.m_debugDescription == b.m_debugDescription
        && a.m_underlyingDescription == b.m_underlyingDescription;
}

} // namespace sleevebox
