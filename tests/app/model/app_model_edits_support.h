#pragma once

#include "app/model/confirmer.h"
#include "app_model_harness.h"
#include "core/store/library_store.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <optional>

namespace sleevebox::test {

// Answers confirmations as told and keeps what it was asked.
struct FakeConfirmer final : Confirmer {
    bool answer = true;
    QList<Request> asked;

    bool confirm(const Request &request) override
    {
        asked.append(request);
        return answer;
    }
};

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline RecordItem makeRecord(int n, const QString &title, const QString &artist = QStringLiteral("Miles Davis"))
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    fields.title = title;
    fields.artist = artist;
    return RecordItem(fields);
}

// Whether a snapshot taken since `before` holds exactly `bytes`.
inline bool hasNewSnapshotOf(AppModel &model, const QStringList &before, const QByteArray &bytes)
{
    const QStringList now = model.store().automaticBackupURLs();
    return std::any_of(now.cbegin(), now.cend(),
        [&](const QString &path) { return !before.contains(path) && readFile(path) == bytes; });
}

// Spins the event loop until `done` holds; the deadline only stops a broken
// test from hanging.
inline bool spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// Commits `document` through the pipeline and waits for it.
inline bool commit(ModelHarness &h, const LibraryDocument &document, const QString &action = QStringLiteral("Add"))
{
    bool committed = false;
    h.model->prepareRecordChange(document, action, false, [&committed](bool ok) { committed = ok; });
    h.waitForChange();
    return committed;
}

// Runs one action that answers through its callback, and waits for the answer
// and for the change it started.
inline bool runAction(ModelHarness &h, const std::function<void(std::function<void(bool)>)> &action)
{
    std::optional<bool> answer;
    action([&answer](bool result) { answer = result; });
    spinUntil([&] { return answer.has_value(); });
    h.waitForChange();
    return answer.value_or(false);
}

inline QString alertTitle(const AppModel &model)
{
    return model.alert() ? model.alert()->title : QString();
}

inline QString alertMessage(const AppModel &model)
{
    return model.alert() ? model.alert()->message : QString();
}

// Puts these records into the library (saved) and returns whether it worked.
inline bool seed(ModelHarness &h, const QList<RecordItem> &records)
{
    LibraryDocument document = h.model->libraryDocument();
    document.setRecords(records);
    return commit(h, document);
}

} // namespace sleevebox::test
