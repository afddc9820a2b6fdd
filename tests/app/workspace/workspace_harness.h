#pragma once

#include "../health/health_harness.h"
#include "../model/app_model_edits_support.h"
#include "../scan/scan_session_harness.h"

#include "app/model/confirmer.h"
#include "app/model/undo_manager.h"
#include "app/workspace/record_workspace_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace sleevebox::test {

// Answers confirmations as told and keeps the questions.
struct AnsweringConfirmer final : Confirmer {
    bool answer = false;
    QList<Request> asked;
    bool confirm(const Request &request) override
    {
        asked.append(request);
        return answer;
    }
};

inline const QString linkedRelease = QStringLiteral("5a1d2c3b-0000-4000-8000-00000000000a");

// One copy linked to a MusicBrainz release, in a model whose services are the
// loopback fixture server.
struct WorkspaceHarness {
    ScanHarness h;
    // Covers of the releases shown are never fetched from the internet.
    CoverNotFoundTransport covers { h.remote.clock, h.remote.scheduler };

    explicit WorkspaceHarness(const std::function<void(RecordItem &)> &shape = {})
    {
        h.coverSession = &covers;
        h.start();
        RecordItem::Init fields = samples::init();
        fields.id = samples::uuid(1);
        fields.title = QStringLiteral("Example Album");
        fields.artist = QStringLiteral("The Example Band");
        fields.catalogNumber = QStringLiteral("EX 1");
        fields.country = QStringLiteral("DE");
        fields.musicBrainzReleaseID = linkedRelease;
        RecordItem copy(fields);
        if (shape)
            shape(copy);
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords({ copy });
        bool committed = false;
        h.model->prepareRecordChange(document, QStringLiteral("Add"), false, [&](bool ok) { committed = ok; });
        settle();
        EXPECT_TRUE(committed);
    }

    AppModel &model() { return *h.model; }
    RecordItem record() const { return h.model->records().first(); }

    void serveRelease(CannedReply reply = CannedReply::jsonFile(
                          RemoteHarness::dataFile(QStringLiteral("musicbrainz/release_music.json"))))
    {
        h.remote.server.addReply(QStringLiteral("/ws/2/release/") + linkedRelease, reply);
    }

    // Runs the event loop (moving virtual time while nothing is on the wire)
    // until the condition holds.
    void until(const std::function<bool()> &condition) { h.until(condition); }
    void settle()
    {
        until([this] { return !h.model->isPreparingRecordChange(); });
    }
};

} // namespace sleevebox::test
