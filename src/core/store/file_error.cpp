/*
 * Makes file failures from errno values and words them for the user. ENOENT alone gets its own
 * kind here; other numbers become System and keep their value, from which message() takes the
 * system's own text.
 */
#include "core/store/file_error.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace sleevebox {

FileError::FileError(Kind kind, QString path, int errorNumber, qint64 limit)
    : m_kind(kind)
    , m_path(std::move(path))
    , m_errorNumber(errorNumber)
    , m_limit(limit)
{ }

FileError FileError::fromErrno(int errorNumber, const QString &path)
{
    if (errorNumber == ENOENT)
        return FileError(Kind::NotFound, path, errorNumber);
    return FileError(Kind::System, path, errorNumber);
}

QString FileError::message() const
{
    const QString name = u'"' + m_path + u'"';
    switch (m_kind) {
    case Kind::NotFound:
        return name + u" does not exist."_s;
    case Kind::NotRegularFile:
        return name + u" is not a plain file. Links, folders and devices are not read or replaced."_s;
    case Kind::TooLarge:
        return name + u" is larger than the limit of "_s + QString::number(m_limit) + u" bytes and was not read."_s;
    case Kind::Corrupt:
        return name + u" is damaged or changed while it was being read."_s;
    case Kind::WriteUnverified:
        return name + u" was written but did not read back correctly."_s;
    case Kind::Cancelled:
        // No name is given, because cancelled() carries an empty path.
        return u"The operation was cancelled."_s;
    case Kind::System:
        // Leaves the switch for the ending below, the one sentence that needs the errno.
        break;
    }
    return name + u": "_s + qt_error_string(m_errorNumber) + u'.';
}

} // namespace sleevebox
