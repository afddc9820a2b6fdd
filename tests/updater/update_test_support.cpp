/*
 * Makes the inputs of the updater tests: signatures, feeds, packages and an installed folder.
 * Packages come about in two ways: tarXz writes a whole archive through libarchive, while
 * tarMember, paxHeader and tarEnd return raw pieces to be joined in order and compressed by xz.
 * withDictionarySizeCode then alters a finished xz stream. programEntries is the common
 * description of a package, in the form tarXz takes, and writeInstalled lays the same entries out
 * on disk.
 */
#include "update_test_support.h"

#include "updater/package_manifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace sleevebox::test {

using namespace Qt::StringLiterals;

// Defined here so that the header needs no OpenSSL types. The destructor is out of line for the
// same reason: unique_ptr must see the complete type to delete it.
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
    // Goes in as the room available and comes back as the bytes written; a raw Ed25519 public key
    // takes exactly 32.
    size_t length = size_t(key.size());
    EVP_PKEY_get_raw_public_key(m_key->pair, reinterpret_cast<unsigned char *>(key.data()), &length);
    return key;
}

QByteArray TestSigner::sign(const QByteArray &message) const
{
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing. It also takes the message in one
    // call, hence EVP_DigestSign without update steps.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pair);
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
        reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
    EVP_MD_CTX_free(context);
    return signature;
}

QByteArray tarXz(const QList<PackageEntry> &entries)
{
    // The memory writer cannot grow its buffer, so this is the ceiling for the compressed archive.
    // The writer keeps a pointer into it, so it must not be resized before the close.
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
            // The larger size is declared. With 3 bytes of content and an apparentSize of 1000,
            // the entry claims 1000 bytes and the sparse map marks only the first 3 as data; the
            // default of -1 leaves the content's own size.
            archive_entry_set_size(entry, std::max<qint64>(e.content.size(), e.apparentSize));
            if (e.apparentSize > e.content.size())
                archive_entry_sparse_add_entry(entry, 0, e.content.size());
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
        // For links `content` is the target, already stored in the header, so only files with
        // bytes have a body to write.
        if (e.type == PackageEntry::Type::file && !e.content.isEmpty())
            archive_write_data(writer, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the archive's end and flushes the compressor, so `used` is final only after
    // it.
    EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK) << archive_error_string(writer);
    archive_write_free(writer);
    output.truncate(qsizetype(used));
    return output;
}

QByteArray tarMember(const QByteArray &name, char type, qint64 size, const QByteArray &linkName, const QByteArray &body)
{
    QByteArray header(512, '\0');
    // Nothing is bounds-checked here: offset plus field length must stay within the 512 bytes.
    const auto put = [&header](int offset, const QByteArray &field) {
        std::copy(field.begin(), field.end(), header.begin() + offset);
    };
    // Pads with zeros but never shortens, so a value with too many digits would run into the next
    // field. Fields are given one digit less than their width, leaving a zero byte as terminator:
    // a size of 11 becomes "00000000013".
    const auto octal = [](qint64 value, int digits) {
        return QByteArray::number(value, 8).rightJustified(digits, '0');
    };
    put(0, name.left(100));
    put(100, octal(0644, 7));
    put(108, octal(0, 7));
    put(116, octal(0, 7));
    put(124, octal(size, 11));
    put(136, octal(0, 11));
    // The checksum is defined with its own field read as eight spaces, so these must be in place
    // before the sum is taken; the result then replaces them.
    put(148, QByteArray(8, ' '));
    header[156] = type;
    put(157, linkName.left(100));
    // The length is explicit because the text contains a zero byte. The literal is split so that
    // the zeros of the version are not read as part of the octal escape.
    put(257, QByteArray("ustar\0" "00", 8));
    int sum = 0;
    for (const char c : header)
        sum += uchar(c);
    put(148, octal(sum, 6) + '\0' + ' ');
    // Rounds up to whole blocks: 0 stays 0, 11 becomes 512, 513 becomes 1024. `body` may be
    // shorter than `size`, but must fit in the rounded length because the copy does not check.
    QByteArray padded((size + 511) / 512 * 512, '\0');
    std::copy(body.begin(), body.end(), padded.begin());
    return header + padded;
}

QByteArray paxHeader()
{
    // The leading number counts the whole record, itself included: 2 digits, a space, 7 characters
    // and the newline make 11.
    const QByteArray record = "11 mtime=1\n";
    return tarMember("PaxHeader/sleevebox", 'x', record.size(), {}, record);
}

QByteArray tarEnd()
{
    return QByteArray(1024, '\0');
}

QByteArray xz(const QByteArray &bytes)
{
    // The bound is the worst case for incompressible input, so the single encoding call cannot run
    // out of room.
    QByteArray output(qsizetype(lzma_stream_buffer_bound(size_t(bytes.size()))), '\0');
    size_t used = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t *>(bytes.data()),
                  size_t(bytes.size()), reinterpret_cast<uint8_t *>(output.data()), &used, size_t(output.size())),
        LZMA_OK);
    output.truncate(qsizetype(used));
    return output;
}

QByteArray withDictionarySizeCode(QByteArray stream, quint8 code)
{
    // The stream header is 12 bytes; the block header after it gives its own
    // size, flags, the sizes the flags announce (variable-length numbers),
    // then the filter LZMA2 (0x21) with one byte of properties: the
    // dictionary size.
    const int start = 12;
    // The stored byte counts four-byte units less one, so 2 means a header of 12 bytes, its
    // checksum included.
    const int size = (uchar(stream[start]) + 1) * 4;
    const uchar flags = uchar(stream[start + 1]);
    // The low two bits hold the number of filters less one; zero means that LZMA2 is the only
    // filter, as the steps below assume.
    EXPECT_EQ(flags & 0x03, 0);
    int at = start + 2;
    for (const uchar announced : { uchar(0x40), uchar(0x80) }) {
        if (flags & announced) {
            // A set high bit means that another byte of the number follows, so this stops on its
            // last byte and the next step moves past it.
            while (uchar(stream[at]) & 0x80)
                ++at;
            ++at;
        }
    }
    EXPECT_EQ(uchar(stream[at]), 0x21);
    EXPECT_EQ(uchar(stream[at + 1]), 0x01);
    stream[at + 2] = char(code);
    // The checksum covers the header except its own last four bytes, and is stored lowest byte
    // first. Left stale, it would make a decoder reject the header as corrupt before the new
    // dictionary size mattered.
    const uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t *>(stream.constData() + start), size_t(size - 4), 0);
    for (int i = 0; i < 4; ++i)
        stream[start + size - 4 + i] = char((crc >> (8 * i)) & 0xFF);
    return stream;
}

void writeInstalled(const QString &folder, const QString &version)
{
    PackageManifest manifest;
    const QString prefix = u"sleevebox/"_s;
    for (const PackageEntry &entry : programEntries(version)) {
        QString relative = entry.name.mid(prefix.size());
        if (relative.endsWith(u'/'))
            relative.chop(1);
        // The package's top folder is `folder` itself and gets no manifest entry.
        if (relative.isEmpty())
            continue;
        const QString path = folder + u'/' + relative;
        QStringList parts = relative.split(u'/');
        // Records every parent, since the entries do not name them all:
        // "share/sleevebox/product.json" adds "share" and "share/sleevebox".
        for (qsizetype i = 1; i < parts.size(); ++i)
            manifest.entries.insert(parts.first(i).join(u'/'), PackageManifest::Kind::folder);
        if (entry.type == PackageEntry::Type::folder) {
            QDir().mkpath(path);
            manifest.entries.insert(relative, PackageManifest::Kind::folder);
            continue;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed ASSERT returns from this function only; the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(entry.content);
        file.close();
        // Only the owner's execute bit is carried over; the other permissions are those the file
        // was created with.
        if (entry.mode & 0100)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        manifest.entries.insert(relative, PackageManifest::Kind::file);
    }
    // The manifest lists itself too, so this entry has to go in before the write.
    manifest.entries.insert(PackageManifest::relativePath, PackageManifest::Kind::file);
    ASSERT_TRUE(manifest.write(folder));
}

QByteArray productJson(const QString &identifier, const QString &version)
{
    return QJsonDocument(QJsonObject { { u"identifier"_s, identifier }, { u"version"_s, version } }).toJson();
}

QList<PackageEntry> programEntries(const QString &version, const QString &identifier)
{
    // Run as X/sleevebox/bin/sleevebox, the script writes X/marker, beside the program's folder,
    // so a test can tell which version ran. The version sits in single quotes and must not contain
    // one.
    const QByteArray program
        = "#!/bin/sh\nprintf '%s' '" + version.toUtf8() + "' > \"$(dirname \"$0\")/../../marker\"\n";
    // "lib" and "share" have no folder entries, so whatever unpacks this list has to create
    // missing parents.
    return {
        { u"sleevebox/"_s, PackageEntry::Type::folder, {}, 0755 },
        { u"sleevebox/bin/"_s, PackageEntry::Type::folder, {}, 0755 },
        PackageEntry::file(u"sleevebox/bin/sleevebox"_s, program, 0755),
        PackageEntry::file(u"sleevebox/lib/libsleevebox.so"_s, QByteArray(3000, 'x')),
        PackageEntry::file(u"sleevebox/share/sleevebox/product.json"_s, productJson(identifier, version)),
    };
}

// Returns the bare JSON; the caller signs these bytes separately. The size passes through a
// double, which is exact up to 2^53.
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
