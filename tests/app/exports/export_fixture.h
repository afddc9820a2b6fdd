/*
 * Builds a small library and runs single exports against it without a real save panel. The
 * constructor installs a panel function that notes what it was offered and returns `answer`, so a
 * test sets `answer` before it calls run(). run() starts the action and hands back the outcome
 * carried by the finished signal.
 */
#pragma once

#include "app/model/app_model_edits_support.h"
#include "support/manual_clock.h"

#include "app/exports/export_actions.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace sleevebox::test {

using namespace Qt::StringLiterals;

// The marker text keeps a file that cannot be opened distinct from an empty one in a comparison.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A model with three copies (one in storage) on a clock the test holds.
struct ExportFixture {
    ManualClock clock;
    ModelHarness h;
    QTemporaryDir dir;
    QString suggested;
    bool suggestedMarkdown = false;
    // Unset stands for a cancelled panel.
    std::optional<QString> answer;

    ExportFixture()
    {
        h.clock = &clock;
        h.start();
        RecordItem stored = makeRecord(3, u"Zebra"_s, u"Yello"_s);
        stored.setStorageStatus(RecordStorageStatus::inStorage);
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords({ makeRecord(1, u"Blue Train"_s, u"John Coltrane"_s),
            makeRecord(2, u"Kind of Blue"_s, u"Miles Davis"_s), stored });
        ok = commit(h, document);
        // The function captures this, so the fixture must not be copied or moved.
        exports().setSavePanel([this](const QString &name, bool markdown) {
            suggested = name;
            suggestedMarkdown = markdown;
            return answer;
        });
    }
    AppModel &model() { return *h.model; }
    ExportActions &exports() { return h.model->exports(); }
    Timestamp now() const { return Timestamp::now(clock); }

    // Runs one export and waits until it has ended.
    ExportOutcome run(const std::function<void()> &action)
    {
        QSignalSpy finished(&exports(), &ExportActions::finished);
        action();
        // An action may finish before it returns; waiting then would sit out the 20 seconds for a
        // second signal.
        if (finished.isEmpty())
            finished.wait(20000);
        return finished.isEmpty() ? ExportOutcome { true, u"no answer"_s, 0 }
                                  : finished.first().first().value<ExportOutcome>();
    }
    QString alertTitle() const { return h.model->alert() ? h.model->alert()->title : QString(); }

    bool ok = false;
};

} // namespace sleevebox::test
