/*
 * Keeps secrets in the system keychain through QtKeychain jobs, turning job errors into
 * SecretStore codes or, for reads, into no value. read(), write() and remove() wait for a job in a
 * nested event loop. The keychain readLater() answers from the job's signal instead, while the
 * base version defers a plain read().
 */
#include "platform/secret_store.h"

#include <QEventLoop>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace sleevebox {

namespace {

int resultCode(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return SecretStore::kSuccess;
    case QKeychain::EntryNotFound:
        return SecretStore::kItemNotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecretStore::kAccessDenied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStore::kNotAvailable;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    // Failures without a code of their own end here.
    return SecretStore::kFailed;
}

// The callers expect short synchronous calls; QtKeychain reports through a signal.
void runToCompletion(QKeychain::Job &job)
{
    // The callers keep their jobs on the stack, so a job must not delete itself.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // Timers and queued calls still run during this wait, so calling code can be re-entered; user
    // input is held back until the loop ends.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::optional<QString> readResult(const QKeychain::ReadPasswordJob &job)
{
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    const QByteArray bytes = job.binaryData();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    // The decoding happens in the conversion to QString, so hasError() has to be asked after it;
    // with auto here the check would come too early.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void SecretStore::readLater(const QString &service, const QString &account, QObject *context, ReadAnswer answer)
{
    // The answer comes from the event loop, after this call has returned, and is dropped if the
    // context is gone; the store must still exist then.
    QTimer::singleShot(0, context, [this, service, account, answer = std::move(answer)] {
        answer(read(service, account));
    });
}

std::optional<QString> KeychainSecretStore::read(const QString &service, const QString &account)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    runToCompletion(job);
    return readResult(job);
}

void KeychainSecretStore::readLater(
    const QString &service, const QString &account, QObject *context, ReadAnswer answer)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    job->setInsecureFallback(false);
    // The job deletes itself once finished; a gone context just drops the answer.
    QObject::connect(job, &QKeychain::Job::finished, context, [job, answer = std::move(answer)] {
        answer(readResult(*job));
    });
    job->start();
}

int KeychainSecretStore::write(const QString &service, const QString &account, const QString &value)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    // Stored as UTF-8, the encoding readResult() decodes.
    job.setBinaryData(value.toUtf8());
    runToCompletion(job);
    return resultCode(job.error());
}

int KeychainSecretStore::remove(const QString &service, const QString &account)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    runToCompletion(job);
    return resultCode(job.error());
}

} // namespace sleevebox
