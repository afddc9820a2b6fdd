#pragma once

#include "app/model/app_model_edits_support.h"
#include "app/reports/report_actions.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace sleevebox::test {

using namespace Qt::StringLiterals;

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry of a folder, hidden ones included.
inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A model with `count` copies on a held clock, whose save panel answers
// `answer` and whose viewer launches are kept in `opened`.
struct ReportFixture {
    ManualClock clock;
    ModelHarness h;
    QTemporaryDir dir;
    std::optional<QString> answer;
    QStringList suggested;
    QList<QUrl> opened;
    bool ok = false;

    explicit ReportFixture(int count = 3)
    {
        h.clock = &clock;
        h.start();
        QList<RecordItem> records;
        for (int n = 1; n <= count; ++n)
            records.append(makeRecord(n, u"Album %1"_s.arg(n), u"Artist %1"_s.arg(n % 97)));
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords(records);
        ok = count == 0 || commit(h, document);
        reports().setSavePanel([this](const QString &name) {
            suggested.append(name);
            return answer;
        });
        reports().setOpener([this](const QUrl &file) { opened.append(file); });
    }
    AppModel &model() { return *h.model; }
    ReportActions &reports() { return h.model->reports(); }
    QString path() const { return dir.filePath(u"Sleevebox Collection Report.pdf"_s); }
    // The save panel answers path(), where "an earlier report" stands.
    bool answerOverAnEarlierReport()
    {
        answer = path();
        QFile old(path());
        return old.open(QIODevice::WriteOnly) && old.write("an earlier report") == 17;
    }
};

} // namespace sleevebox::test
