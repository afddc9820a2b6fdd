/*
 * Builds the errors of the library store and turns each into the sentence an alert shows. The
 * constructor that takes a kind is private, so callers go through the static factories, which set
 * the kind and the payload it uses and leave the other at its default. message() switches on the
 * kind and reads back just that payload, so a factory and its case have to agree on the field.
 */
#include "core/library/library_store_error.h"

namespace sleevebox {

LibraryStoreError LibraryStoreError::corruptCollection(const QString &reason)
{
    LibraryStoreError error(Kind::corruptCollection);
    error.m_reason = reason;
    return error;
}

LibraryStoreError LibraryStoreError::unsupportedFormat(qint64 version)
{
    LibraryStoreError error(Kind::unsupportedFormat);
    error.m_version = version;
    return error;
}

LibraryStoreError LibraryStoreError::recoveryChanged()
{
    return LibraryStoreError(Kind::recoveryChanged);
}

LibraryStoreError LibraryStoreError::unsafeRecoverySource()
{
    return LibraryStoreError(Kind::unsafeRecoverySource);
}

LibraryStoreError LibraryStoreError::missingCollection()
{
    return LibraryStoreError(Kind::missingCollection);
}

LibraryStoreError LibraryStoreError::refused(const QString &message)
{
    LibraryStoreError error(Kind::refused);
    error.m_reason = message;
    return error;
}

QString LibraryStoreError::message() const
{
    switch (m_kind) {
    case Kind::corruptCollection:
        // The reason opens the sentence, so it has to read as its subject, as a file name does:
        // "crate.json is not a valid Sleevebox collection."
        return m_reason + QStringLiteral(" is not a valid Sleevebox collection. The original file was left unchanged.");
    case Kind::unsupportedFormat:
        return QStringLiteral("This collection uses format version ") + QString::number(m_version)
            + QStringLiteral(", which this version of Sleevebox cannot open.");
    case Kind::recoveryChanged:
        return QStringLiteral(
            "The library file changed after recovery was reviewed. Nothing was replaced. Choose the backup again.");
    case Kind::unsafeRecoverySource:
        return QStringLiteral("Recovery requires a local regular library file of at most 512 MB, or a missing file. "
                              "Links, folders and unreadable files cannot be replaced.");
    case Kind::missingCollection:
        return QStringLiteral("The previously used collection file is missing. No empty replacement was created. Use "
                              "Restore Collection to recover a backup, or put the original file back and reopen "
                              "Sleevebox.");
    case Kind::refused:
        return m_reason;
    }
    // With no default label above, a compiler can warn about a kind added without a text; a value
    // outside the enum ends here.
    return QString();
}

} // namespace sleevebox
