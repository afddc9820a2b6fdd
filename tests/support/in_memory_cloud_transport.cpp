/*
 * Answers cloud calls from members guarded by one mutex and returns futures that are already
 * finished. Each operation that returns a future first goes through enter(), which records the
 * call, runs a hook, applies a planned failure and checks the account; only then does the
 * operation lock again and act. The lock is free between those steps, so a hook can change the
 * state that its own call then sees. saveHead() and the set-up methods skip enter(), so they are
 * not recorded, hooked or made to fail.
 */
#include "support/in_memory_cloud_transport.h"

#include "core/replica/phone_cloud_snapshot.h"

#include <QMutexLocker>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox::test {

namespace {

template <class T> QFuture<T> readyFuture(T value)
{
    return QtFuture::makeReadyFuture(std::move(value));
}

} // namespace

InMemoryCloudTransport::InMemoryCloudTransport(QString accountID)
    : m_signedIn(std::move(accountID))
{ }

// `call` is both the recorded text and what the prefixes are matched against. The result is the
// failure to hand back, or nothing when the operation may go on.
std::optional<PhoneCloudFailure> InMemoryCloudTransport::enter(const QString &call, const QString &accountID)
{
    std::function<void(const QString &)> hook;
    {
        QMutexLocker locker(&m_mutex);
        m_calls.append(call);
        // The last matching hook wins: with hooks set for "download " and then "download ab", the
        // call "download abc" runs just the second. It is copied so that it can run once the lock
        // is gone.
        for (const auto &[prefix, function] : std::as_const(m_hooks)) {
            if (call.startsWith(prefix))
                hook = function;
        }
    }
    if (hook)
        hook(call); // outside the lock: a hook may call the transport
    // Failures and accounts are looked at after the hook, so a failNext() or setSignedIn() made
    // inside it already applies to this call.
    QMutexLocker locker(&m_mutex);
    for (qsizetype i = 0; i < m_failures.size(); ++i) {
        if (call.startsWith(m_failures[i].prefix)) {
            // Copied first, because removing the entry destroys it. With `times` at 2, the first
            // match leaves 1 and the second reaches 0 and drops the entry.
            PhoneCloudFailure failure = m_failures[i].failure;
            if (--m_failures[i].times <= 0)
                m_failures.removeAt(i);
            return failure;
        }
    }
    // A planned failure has already returned by now, so it takes precedence over accountChanged. A
    // null ID skips the check: accountID() passes one, having no expected account to compare, and
    // reports a missing sign-in itself.
    if (!accountID.isNull() && (!m_signedIn || *m_signedIn != accountID))
        return PhoneCloudFailure(PhoneCloudError::accountChanged);
    return std::nullopt;
}

QFuture<PhoneCloudResult<QString>> InMemoryCloudTransport::accountID()
{
    if (std::optional<PhoneCloudFailure> failure = enter(u"accountID"_s, QString()))
        return readyFuture(PhoneCloudResult<QString>(*failure));
    QMutexLocker locker(&m_mutex);
    if (!m_signedIn)
        return readyFuture(PhoneCloudResult<QString>(PhoneCloudError::accountChanged));
    return readyFuture(PhoneCloudResult<QString>(*m_signedIn));
}

QFuture<PhoneCloudResult<std::optional<PhoneCloudRemoteHead>>> InMemoryCloudTransport::head(const QString &accountID)
{
    using R = PhoneCloudResult<std::optional<PhoneCloudRemoteHead>>;
    if (std::optional<PhoneCloudFailure> failure = enter(u"head"_s, accountID))
        return readyFuture(R(*failure));
    QMutexLocker locker(&m_mutex);
    return readyFuture(R(m_head));
}

QFuture<PhoneCloudResult<QByteArray>> InMemoryCloudTransport::download(const QString &hash, const QString &accountID)
{
    using R = PhoneCloudResult<QByteArray>;
    if (std::optional<PhoneCloudFailure> failure = enter(u"download "_s + hash, accountID))
        return readyFuture(R(*failure));
    QMutexLocker locker(&m_mutex);
    const auto found = m_blobs.constFind(hash);
    if (found == m_blobs.cend())
        return readyFuture(R(PhoneCloudError::missingContent));
    return readyFuture(R(*found));
}

QFuture<PhoneCloudStatus> InMemoryCloudTransport::upload(
    const QString &hash, const QByteArray &data, const QString &accountID)
{
    if (std::optional<PhoneCloudFailure> failure = enter(u"upload "_s + hash, accountID))
        return readyFuture(PhoneCloudStatus(*failure));
    // Bytes that don't match their hash are refused before the store is touched, though the call
    // has been recorded by then.
    if (PhoneCloudSnapshot::digest(data) != hash)
        return readyFuture(PhoneCloudStatus(PhoneCloudError::invalid));
    QMutexLocker locker(&m_mutex);
    m_blobs.insert(hash, data);
    return readyFuture(PhoneCloudStatus());
}

QFuture<PhoneCloudStatus> InMemoryCloudTransport::preserveRecoveryPoint(const QString &head, const QString &accountID)
{
    if (std::optional<PhoneCloudFailure> failure = enter(u"preserve "_s + head, accountID))
        return readyFuture(PhoneCloudStatus(*failure));
    QMutexLocker locker(&m_mutex);
    // Preserving a head that is already listed succeeds and changes nothing, so a repeated call is
    // harmless.
    const auto same = [&](const PhoneCloudRecoveryPoint &point) { return point.head() == head; };
    // New points go to the front, and the time grows with the list: with two points present, the
    // third gets 800000002.
    if (std::none_of(m_recovery.cbegin(), m_recovery.cend(), same))
        m_recovery.prepend(*PhoneCloudRecoveryPoint::make(head, Timestamp(800'000'000.0 + m_recovery.size())));
    return readyFuture(PhoneCloudStatus());
}

QFuture<PhoneCloudResult<PhoneCloudRecoveryPage>> InMemoryCloudTransport::recoveryPoints(
    const std::optional<QByteArray> &cursor, const QString &accountID)
{
    using R = PhoneCloudResult<PhoneCloudRecoveryPage>;
    if (std::optional<PhoneCloudFailure> failure = enter(u"recoveryPoints"_s, accountID))
        return readyFuture(R(*failure));
    QMutexLocker locker(&m_mutex);
    // The cursor is the decimal offset of the next page's first point. With 120 points and pages
    // of 50, the cursors handed out are "50" and "100", and the last page carries none.
    const qsizetype start = cursor ? cursor->toLongLong() : 0;
    const QList<PhoneCloudRecoveryPoint> points = m_recovery.mid(start, m_pageSize);
    std::optional<QByteArray> next;
    // A list that ends exactly at the page's end gives no cursor, so no empty page follows.
    if (start + m_pageSize < m_recovery.size())
        next = QByteArray::number(start + m_pageSize);
    auto page = PhoneCloudRecoveryPage::make(points, next);
    if (!page)
        return readyFuture(R(page.error()));
    return readyFuture(R(*page));
}

PhoneCloudResult<PhoneCloudRemoteHead> InMemoryCloudTransport::saveHead(
    const QString &head, qint64 generation, const std::optional<QByteArray> &expectedTag)
{
    QMutexLocker locker(&m_mutex);
    // The comparison and the write share one lock, so of two writers holding the same tag just one
    // succeeds. Without a record the tag is nothing, which matches just an `expectedTag` of
    // nothing.
    const std::optional<QByteArray> tag = m_head ? std::optional(m_head->serverFields) : std::nullopt;
    if (tag != expectedTag)
        return PhoneCloudTransportError { PhoneCloudTransportError::Kind::serverRecordChanged, {}, {} };
    // The counter only rises, so each save gets a tag that no earlier save produced, even when the
    // head and generation are the same.
    m_head = PhoneCloudRemoteHead(head, generation, "tag-" + QByteArray::number(++m_tags));
    return *m_head;
}

void InMemoryCloudTransport::setSignedIn(const std::optional<QString> &accountID)
{
    QMutexLocker locker(&m_mutex);
    m_signedIn = accountID;
}

// Unlike upload(), this does not check the hash, so a test can plant content that doesn't match
// its name.
void InMemoryCloudTransport::putBlob(const QString &hash, const QByteArray &bytes)
{
    QMutexLocker locker(&m_mutex);
    m_blobs.insert(hash, bytes);
}

void InMemoryCloudTransport::setHead(const std::optional<PhoneCloudRemoteHead> &head)
{
    QMutexLocker locker(&m_mutex);
    m_head = head;
}

// Added at the end and without a check for duplicates, whereas preserveRecoveryPoint() puts its
// points at the front.
void InMemoryCloudTransport::addRecoveryPoint(const PhoneCloudRecoveryPoint &point)
{
    QMutexLocker locker(&m_mutex);
    m_recovery.append(point);
}

void InMemoryCloudTransport::setPageSize(qsizetype size)
{
    QMutexLocker locker(&m_mutex);
    m_pageSize = size;
}

QHash<QString, QByteArray> InMemoryCloudTransport::blobs() const
{
    QMutexLocker locker(&m_mutex);
    return m_blobs;
}

std::optional<PhoneCloudRemoteHead> InMemoryCloudTransport::currentHead() const
{
    QMutexLocker locker(&m_mutex);
    return m_head;
}

QStringList InMemoryCloudTransport::recoveryHeads() const
{
    QMutexLocker locker(&m_mutex);
    QStringList heads;
    for (const PhoneCloudRecoveryPoint &point : m_recovery)
        heads.append(point.head());
    return heads;
}

QStringList InMemoryCloudTransport::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

// Matches by prefix like the hooks do: "upload" counts every upload, "upload " plus a hash counts
// those of one blob.
int InMemoryCloudTransport::count(const QString &prefix) const
{
    QMutexLocker locker(&m_mutex);
    return int(
        std::count_if(m_calls.cbegin(), m_calls.cend(), [&](const QString &call) { return call.startsWith(prefix); }));
}

void InMemoryCloudTransport::clearCalls()
{
    QMutexLocker locker(&m_mutex);
    m_calls.clear();
}

// Entries are tried in the order they were added, so when two match the same call the earlier one
// is used up first.
void InMemoryCloudTransport::failNext(const QString &prefix, PhoneCloudFailure failure, int times)
{
    QMutexLocker locker(&m_mutex);
    m_failures.append({ prefix, std::move(failure), times });
}

void InMemoryCloudTransport::setHook(const QString &prefix, std::function<void(const QString &)> hook)
{
    QMutexLocker locker(&m_mutex);
    m_hooks.append({ prefix, std::move(hook) });
}

} // namespace sleevebox::test
