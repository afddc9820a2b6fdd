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
