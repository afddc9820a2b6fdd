/*
 * Runs GET requests on a QNetworkAccessManager and reports each as one HttpOutcome. send and
 * stream both lead to start, which creates an Operation shared by the reply's signal handlers, the
 * idle timer and the cancel reaction. These do not report a failure themselves: they abort the
 * reply with a reason, and the finished handler derives the outcome and calls done. A request
 * cancelled beforehand is the exception and is answered through the scheduler.
 * QNetworkAccessManager works only on the thread it lives in, so start must run there.
 */
#include "core/remote/network_http_transport.h"

#include "core/base/clock.h"
#include "core/remote/content_decoding.h"
#include "core/remote/scheduler.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace sleevebox {

using Code = HttpLoadingError::Code;

namespace {

// One request in flight.
struct Operation {
    // Turns null when Qt destroys the reply, so users of it check first.
    QPointer<QNetworkReply> reply;
    // Emptied when it is called, which also tells restartIdleTimer that the request is over.
    std::function<void(HttpOutcome)> done;
    Cancellation cancel;
    quint64 reaction = 0;
    std::optional<quint64> idleTimer;
    // The longest silence allowed, not a limit on the whole request.
    std::chrono::milliseconds timeout { 0 };
    qint64 bodyLimit = 0;
    QByteArray body;
    // Set for a streamed body: pieces go here instead of into `body`.
    HttpBodySink sink;
    // Bytes received, counted even when a piece is not handed on; compared with bodyLimit and with
    // the announced length.
    qint64 streamed = 0;
    // Why we aborted the reply, if we did.
    std::optional<Code> abortReason;
};

// Failures below the HTTP layer: the reply holds no usable answer even when a
// status line arrived (a body cut off, a refused redirect).
std::optional<Code> loadingCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return std::nullopt;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return Code::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return Code::networkConnectionLost;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return Code::cannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return Code::timedOut;
    case QNetworkReply::OperationCanceledError:
        return Code::cancelled;
    case QNetworkReply::InsecureRedirectError:
        return Code::redirectRefused;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return Code::notConnectedToInternet;
    default:
        break;
    }
    // Qt numbers these errors in groups of a hundred. ContentNotFoundError, 203, passes as an HTTP
    // answer, while SslHandshakeFailedError, 6, becomes other.
    const int value = static_cast<int>(error);
    // Proxy (1xx) and protocol (3xx) failures, redirects refused, TLS errors.
    if (value < 200 || (value >= 300 && value < 400))
        return Code::other;
    // Content and server errors come with an HTTP status; the caller reads it.
    return std::nullopt;
}

void stopIdleTimer(Operation &operation, Scheduler &scheduler)
{
    if (operation.idleTimer)
        scheduler.cancel(*std::exchange(operation.idleTimer, std::nullopt));
}

void abortFor(Operation &operation, Code reason)
{
    // The first reason stays. It must be stored before abort, because abort can emit finished
    // before it returns and the handler there reads it.
    if (!operation.abortReason)
        operation.abortReason = reason;
    if (operation.reply)
        operation.reply->abort();
}

void restartIdleTimer(const std::shared_ptr<Operation> &operation, Scheduler &scheduler)
{
    stopIdleTimer(*operation, scheduler);
    if (!operation->done)
        return;
    std::weak_ptr<Operation> weak = operation;
    operation->idleTimer = scheduler.schedule(operation->timeout, [weak] {
        if (auto running = weak.lock()) {
            // The timer has fired, so its id is dropped before the abort leads to stopIdleTimer.
            running->idleTimer.reset();
            abortFor(*running, Code::timedOut);
        }
    });
}

HttpOutcome outcomeOf(Operation &operation)
{
    QNetworkReply *reply = operation.reply;
    // Checked first, because Qt reports an abort as a cancellation whatever its cause; the stored
    // reason tells a time-out or an oversized reply apart.
    if (operation.abortReason) {
        const Code code = *operation.abortReason;
        switch (code) {
        case Code::timedOut:
            return HttpLoadingError { code, QStringLiteral("The request timed out.") };
        case Code::responseTooLarge:
            return HttpLoadingError { code, QStringLiteral("The reply was larger than allowed.") };
        case Code::other:
            return HttpLoadingError { code, QStringLiteral("The reply was refused.") };
        default:
            return HttpLoadingError { code, QStringLiteral("The request was cancelled.") };
        }
    }
    if (!reply)
        return HttpLoadingError { Code::cancelled, QStringLiteral("The request was cancelled.") };
    if (const auto code = loadingCode(reply->error()))
        return HttpLoadingError { *code, reply->errorString() };

    HttpResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        response.status = status.toInt();
    const bool success = response.status && *response.status >= 200 && *response.status <= 299;
    // A success whose content Qt could not read is no answer at all.
    if (success && reply->error() != QNetworkReply::NoError)
        return HttpLoadingError { Code::other, reply->errorString() };
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.append({ name, value });
    if (operation.sink) {
        // A body cut short is no answer, even when Qt saw no error.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // With 1000 bytes announced and 900 counted the request fails; without a Content-Length
        // nothing is compared. The sink may have taken pieces by then, so its receiver must not
        // treat them as complete before done reports.
        if (success && length.isValid() && length.toLongLong() != operation.streamed)
            return HttpLoadingError { Code::networkConnectionLost, QStringLiteral("The connection was lost.") };
        return response;
    }
    // The limit is passed on because a small coded body can grow beyond it when decoded.
    auto decoded = ContentDecoding::decode(
        response.header("Content-Encoding").value_or(QByteArray()), operation.body, operation.bodyLimit);
    if (auto *body = std::get_if<QByteArray>(&decoded)) {
        response.body = std::move(*body);
    } else if (success) {
        // Never a part of a body: a cut or corrupt stream fails the request.
        if (std::get<ContentDecoding::Failure>(decoded) == ContentDecoding::Failure::tooLarge)
            return HttpLoadingError { Code::responseTooLarge, QStringLiteral("The reply was larger than allowed.") };
        return HttpLoadingError { Code::other, QStringLiteral("The reply could not be decoded.") };
    }
    // Other statuses keep their status; their bodies are never read.
    return response;
}

bool isSuccess(const QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

// Hands a streamed piece on within the cap; other statuses' bodies are dropped.
void takePiece(Operation &operation, const QByteArray &piece)
{
    // Counting comes before handing on, so with a limit of 100 and two pieces of 60 the sink gets
    // only the first.
    operation.streamed += piece.size();
    if (operation.streamed > operation.bodyLimit) {
        abortFor(operation, Code::responseTooLarge);
        return;
    }
    // The sink is asked last, and only with a non-empty piece of a success. Its false answer
    // aborts the reply.
    if (!piece.isEmpty() && operation.reply && isSuccess(*operation.reply) && !operation.sink(piece))
        abortFor(operation, Code::other);
}

} // namespace

NetworkHttpTransport::NetworkHttpTransport(const Clock &clock, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_manager(new QNetworkAccessManager(this))
{ }

NetworkHttpTransport::~NetworkHttpTransport() = default;

void NetworkHttpTransport::send(
    const HttpRequest &request, const Cancellation &cancel, std::function<void(HttpOutcome)> done)
{
    start(request, cancel, nullptr, std::move(done));
}

void NetworkHttpTransport::stream(
    const HttpRequest &request, const Cancellation &cancel, HttpBodySink sink, std::function<void(HttpOutcome)> done)
{
    start(request, cancel, std::move(sink), std::move(done));
}

void NetworkHttpTransport::start(
    const HttpRequest &request, const Cancellation &cancel, HttpBodySink sink, std::function<void(HttpOutcome)> done)
{
    auto operation = std::make_shared<Operation>();
    operation->done = std::move(done);
    operation->cancel = cancel;
    operation->timeout = request.timeout;
    const bool streaming = bool(sink);
    operation->sink = std::move(sink);
    // A streaming request may raise the limit above m_bodyLimit, a buffered one may only lower it:
    // with m_bodyLimit 10 and a request for 50, streaming allows 50 and buffering 10.
    if (streaming)
        operation->bodyLimit = request.bodyLimit.value_or(m_bodyLimit);
    else
        operation->bodyLimit = request.bodyLimit ? std::min(*request.bodyLimit, m_bodyLimit) : m_bodyLimit;

    if (cancel.isCancelled()) {
        // Goes through the scheduler so that done runs after this call has returned.
        m_scheduler.schedule(std::chrono::milliseconds(0), [operation] {
            if (auto call = std::exchange(operation->done, nullptr))
                call(HttpLoadingError { Code::cancelled, QStringLiteral("The request was cancelled.") });
        });
        return;
    }

    QNetworkRequest networkRequest(request.url);
    // A redirect to another scheme, host or port ends as an error instead of being followed.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(maximumRedirects);
    // Our own idle timer tells a time-out apart from a cancellation.
    networkRequest.setTransferTimeout(0);
    // Accept-Encoding is set after these, so a caller's own value for it is replaced.
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // Set by us, so Qt leaves the body coded and we decode it with every check;
    // a streamed body is taken only as sent.
    networkRequest.setRawHeader(
        "Accept-Encoding", streaming ? QByteArray("identity") : ContentDecoding::acceptedEncodings.toByteArray());

    QNetworkReply *reply = m_manager->get(networkRequest);
    operation->reply = reply;
    // A streamed body is held a piece at a time, however fast it arrives.
    if (streaming)
        reply->setReadBufferSize(streamPieceBytes);
    Scheduler &scheduler = m_scheduler;

    std::weak_ptr<Operation> weak = operation;
    operation->reaction = cancel.onCancel([weak] {
        if (auto running = weak.lock())
            abortFor(*running, Code::cancelled);
    });

    // Restarts the timer on each sign of life. With a timeout of 30 seconds, a reply that brings
    // data every 20 seconds can run on for minutes.
    auto keepAlive = [weak, &scheduler] {
        if (auto running = weak.lock())
            restartIdleTimer(running, scheduler);
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, keepAlive] {
        keepAlive();
        auto running = weak.lock();
        if (!running || !running->reply)
            return;
        const QVariant length = running->reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > running->bodyLimit)
            abortFor(*running, Code::responseTooLarge);
        // Streamed pieces are not decoded, so a coded body is refused although identity was
        // requested.
        const QByteArray coding = running->reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (running->sink && !coding.isEmpty() && coding != "identity")
            abortFor(*running, Code::other);
    });
    connect(reply, &QNetworkReply::readyRead, reply, [weak, keepAlive] {
        keepAlive();
        auto running = weak.lock();
        if (!running || !running->reply)
            return;
        if (running->sink) {
            takePiece(*running, running->reply->readAll());
            return;
        }
        running->body += running->reply->readAll();
        if (running->body.size() > running->bodyLimit) {
            running->body.clear();
            abortFor(*running, Code::responseTooLarge);
        }
    });
    connect(reply, &QNetworkReply::uploadProgress, reply, keepAlive);
    // Holds the lasting strong reference: the timer, the cancel reaction and the other handlers
    // hold weak ones. The operation thus lives as long as this connection, which goes with the
    // reply.
    connect(reply, &QNetworkReply::finished, reply, [operation, &scheduler] {
        stopIdleTimer(*operation, scheduler);
        operation->cancel.removeReaction(operation->reaction);
        if (operation->reply) {
            // Bytes may still be waiting. They are taken before outcomeOf runs, since the last
            // piece can still break the limit and set abortReason.
            if (!operation->abortReason && operation->sink)
                takePiece(*operation, operation->reply->readAll());
            else if (!operation->abortReason)
                operation->body += operation->reply->readAll();
            // Deferred, as this runs inside the reply's own signal and outcomeOf still reads from
            // it.
            operation->reply->deleteLater();
        }
        HttpOutcome outcome = outcomeOf(*operation);
        // Emptying done first makes a second call impossible.
        if (auto call = std::exchange(operation->done, nullptr))
            call(std::move(outcome));
    });
    // Started here, so connecting counts as silence too.
    restartIdleTimer(operation, scheduler);
}

NetworkHttpTransport &NetworkHttpTransport::shared()
{
    // Kept for the life of the process, like the limiters.
    static NetworkHttpTransport *transport = [] {
        auto *made = new NetworkHttpTransport(SystemClock::instance(), TimerScheduler::instance());
        // The first caller may be on another thread. The manager is a child of the transport and
        // moves with it; without an application object both stay on the calling thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *transport;
}

} // namespace sleevebox
