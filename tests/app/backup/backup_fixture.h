#pragma once

#include "app/backup/backup_actions.h"
#include "app/model/app_model_edits_support.h"
#include "app/model/undo_manager.h"
#include "core/backup/archive_samples.h"
#include "core/backup/verified_backup_write.h"
#include "core/library/record_loan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ostream>

// Readable failures: the text, not its bytes.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace sleevebox::test {

inline RecordItem coveredCopy(int n)
{
    RecordItem record = samples::copy(n);
    record.setCoverArtURL(QUrl(QStringLiteral("https://coverartarchive.org/release/%1/front.jpg").arg(n)));
    return record;
}

// A model whose library holds the given copies (saved), with a save panel, an
// open panel, a cover reader and a confirmer the test controls.
struct BackupFixture {
    ModelHarness h;
    QTemporaryDir elsewhere; // outside the support folder
    FakeConfirmer confirmer;
    QString destination;
    std::optional<QString> chosen; // what the open panel answers
    int savePanels = 0;
    // Covers the fake cache holds, by address text.
    BackupActions::Covers cache;
    // When set, the cover reader keeps its answer here instead of answering.
    bool holdCovers = false;
    std::function<void(FileResult<BackupActions::Covers>)> heldAnswer;

    explicit BackupFixture(const QList<RecordItem> &records = {}, bool servicesEnabled = false)
    {
        h.start(servicesEnabled);
        destination = elsewhere.filePath(QStringLiteral("Sleevebox Collection Backup.json"));
        actions().setConfirmer(&confirmer);
        actions().setSavePanel([this](CollectionBackupFormat) {
            ++savePanels;
            return std::optional<QString>(destination);
        });
        actions().setOpenPanel([this] { return chosen; });
        actions().setCoverReader(
            [this](const QList<QUrl> &urls, std::function<void(FileResult<BackupActions::Covers>)> done) {
                BackupActions::Covers found;
                for (const QUrl &url : urls) {
                    const QString key = url.toString(QUrl::FullyEncoded);
                    if (cache.contains(key))
                        found.insert(key, cache.value(key));
                }
                if (holdCovers)
                    heldAnswer = [done, found](FileResult<BackupActions::Covers>) { done(found); };
                else
                    done(found);
            });
        if (!records.isEmpty())
            ok = seed(h, records);
    }

    AppModel &model() { return *h.model; }
    BackupActions &actions() { return h.model->backup(); }
    QString alertTitle() const { return test::alertTitle(*h.model); }
    QString alertMessage() const { return test::alertMessage(*h.model); }

    // One back-up of the kind to `destination`, waited for.
    void backUp(CollectionBackupFormat format = CollectionBackupFormat::json)
    {
        actions().backupCollection(format);
        spinUntil([this] { return !actions().isBackingUp(); });
    }

    // A restore of the chosen file, confirmed as `confirmer` answers, waited for.
    bool restore(const QString &path)
    {
        chosen = path;
        std::optional<bool> restored;
        auto connection = QObject::connect(
            &actions(), &BackupActions::restoreFinished, [&restored](bool ok) { restored = ok; });
        actions().restoreCollection();
        spinUntil([&] { return restored.has_value(); });
        h.waitForChange();
        QObject::disconnect(connection);
        return restored.value_or(false);
    }

    bool ok = true;
};

} // namespace sleevebox::test
