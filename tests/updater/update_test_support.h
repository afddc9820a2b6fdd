#pragma once

#include "support/fixture_server.h"
#include "updater/update_feed.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace sleevebox::test {

// An Ed25519 key pair made for one test; the maker's key is never needed.
class TestSigner {
public:
    TestSigner();
    ~TestSigner();
    QByteArray publicKey() const;
    QString publicKeyBase64() const { return QString::fromLatin1(publicKey().toBase64()); }
    QByteArray sign(const QByteArray &message) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

// One entry of a package written by the tests.
struct PackageEntry {
    enum class Type { file, folder, symlink, hardlink, fifo, device };
    QString name;
    Type type = Type::file;
    QByteArray content; // a file's bytes; a link's target
    int mode = 0644;
    // A sparse file's size, past its content (a hole); unset when below it.
    qint64 apparentSize = -1;

    static PackageEntry file(const QString &name, const QByteArray &content, int mode = 0644)
    {
        return { name, Type::file, content, mode };
    }
    static PackageEntry link(const QString &name, const QByteArray &target)
    {
        return { name, Type::symlink, target, 0777 };
    }
};

// A .tar.xz of the entries, in order.
QByteArray tarXz(const QList<PackageEntry> &entries);

// One ustar member written by hand (header and body padded to 512 bytes), for
// members libarchive would not write: `type` is the tar type flag, `size`
// the declared size, the body `body` followed by zeros.
QByteArray tarMember(
    const QByteArray &name, char type, qint64 size, const QByteArray &linkName = {}, const QByteArray &body = {});
// A pax extended header, after which hard links may carry bodies.
QByteArray paxHeader();
// The two zero blocks that end a tar archive.
QByteArray tarEnd();
// The bytes compressed as one xz stream.
QByteArray xz(const QByteArray &bytes);
// The xz stream with its first block's LZMA2 dictionary size code replaced
// (and the block header's checksum made right again).
QByteArray withDictionarySizeCode(QByteArray xzStream, quint8 code);

// Writes the files of programEntries(version) into `folder`, an installed
// copy, with the manifest of its package.
void writeInstalled(const QString &folder, const QString &version);

// The entries of a package of `version`: a program that writes the version
// into "marker" two folders above itself, and its product file.
QList<PackageEntry> programEntries(
    const QString &version, const QString &identifier = QStringLiteral("app.zq8.Sleevebox"));

QByteArray productJson(const QString &identifier, const QString &version);

// A signed feed offering `update`.
QByteArray feedJson(const UpdateInfo &update);

QString sha256Hex(const QByteArray &bytes);

// A reply of these bytes exactly (a package, a signature).
inline CannedReply rawReply(const QByteArray &body, int status = 200)
{
    CannedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

} // namespace sleevebox::test
