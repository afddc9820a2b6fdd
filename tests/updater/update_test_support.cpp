#include "update_test_support.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace sleevebox::test {

using namespace Qt::StringLiterals;

struct TestSigner::Key {
    EVP_PKEY *pair = nullptr;
};

TestSigner::TestSigner()
    : m_key(std::make_unique<Key>())
{
    m_key->pair = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    EXPECT_NE(m_key->pair, nullptr);
}

TestSigner::~TestSigner()
{
    EVP_PKEY_free(m_key->pair);
}

QByteArray TestSigner::publicKey() const
{
    QByteArray key(32, '\0');
    size_t length = size_t(key.size());
    EVP_PKEY_get_raw_public_key(m_key->pair, reinterpret_cast<unsigned char *>(key.data()), &length);
    return key;
}

QByteArray TestSigner::sign(const QByteArray &message) const
{
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pair);
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
        reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
    EVP_MD_CTX_free(context);
    return signature;
}

QByteArray tarXz(const QList<PackageEntry> &entries)
{
    QByteArray output(4 * 1024 * 1024 + 64 * 1024, '\0');
    size_t used = 0;
    struct archive *writer = archive_write_new();
    archive_write_add_filter_xz(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    EXPECT_EQ(archive_write_open_memory(writer, output.data(), size_t(output.size()), &used), ARCHIVE_OK);
    for (const PackageEntry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.toUtf8().constData());
        archive_entry_set_perm(entry, e.mode);
        switch (e.type) {
        case PackageEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.content.size());
            break;
        case PackageEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case PackageEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.constData());
            break;
        case PackageEntry::Type::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.constData());
            break;
        case PackageEntry::Type::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        case PackageEntry::Type::device:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        }
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        if (e.type == PackageEntry::Type::file && !e.content.isEmpty())
            archive_write_data(writer, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK) << archive_error_string(writer);
    archive_write_free(writer);
    output.truncate(qsizetype(used));
    return output;
}

QByteArray productJson(const QString &identifier, const QString &version)
{
    return QJsonDocument(QJsonObject { { u"identifier"_s, identifier }, { u"version"_s, version } }).toJson();
}

QList<PackageEntry> programEntries(const QString &version, const QString &identifier)
{
    const QByteArray program
        = "#!/bin/sh\nprintf '%s' '" + version.toUtf8() + "' > \"$(dirname \"$0\")/../../marker\"\n";
    return {
        { u"sleevebox/"_s, PackageEntry::Type::folder, {}, 0755 },
        { u"sleevebox/bin/"_s, PackageEntry::Type::folder, {}, 0755 },
        PackageEntry::file(u"sleevebox/bin/sleevebox"_s, program, 0755),
        PackageEntry::file(u"sleevebox/lib/libsleevebox.so"_s, QByteArray(3000, 'x')),
        PackageEntry::file(u"sleevebox/share/sleevebox/product.json"_s, productJson(identifier, version)),
    };
}

QByteArray feedJson(const UpdateInfo &update)
{
    return QJsonDocument(QJsonObject {
                             { u"version"_s, update.version },
                             { u"url"_s, update.downloadURL.toString() },
                             { u"notes"_s, update.notes },
                             { u"sha256"_s, update.sha256 },
                             { u"size"_s, double(update.size) },
                         })
        .toJson(QJsonDocument::Compact);
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace sleevebox::test
