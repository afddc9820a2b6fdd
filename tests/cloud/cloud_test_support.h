#pragma once

#include "core/replica/phone_cloud_snapshot.h"

#include <QByteArray>
#include <QFuture>
#include <QRandomGenerator>

namespace sleevebox::cloudtest {

// The result of a job on a connection's thread; the test has nothing else to do.
template <class T> T wait(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

inline QString hashOf(int n)
{
    return PhoneCloudSnapshot::digest(QByteArray::number(n));
}

inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

} // namespace sleevebox::cloudtest
