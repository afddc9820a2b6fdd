/*
 * Builds a whole AppModel for the audio CD tests, with fake drives, disc reader and player,
 * in-memory stores and a loopback web server that the test steers. A test puts contents into a
 * device with insert, announces the disc through the drives, then pumps the Qt event loop with
 * spinUntil or settle, because answers arrive as queued events. Library changes go through seed,
 * which waits for the model to finish them. The model is handed plain pointers to the fakes, so
 * they have to outlive it.
 */
#pragma once

#include "app/audiocd/audio_cd_device_controller.h"
#include "app/audiocd/audio_cd_monitor.h"
#include "app/audiocd/audio_cd_request.h"
#include "app/model/app_model.h"
#include "core/base/settings_store.h"
#include "core/model/record_item_samples.h"
#include "core/remote/remote_endpoints.h"
#include "platform/fake_disc_reader.h"
#include "platform/media_player.h"
#include "platform/memory_secret_store.h"
#include "support/fixture_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace sleevebox::test {

using namespace Qt::StringLiterals;

inline bool spinUntil(const std::function<bool()> &done)
{
    // The deadline only keeps a broken test from hanging.
    QDeadlineTimer deadline(30000);
    // A condition that already holds returns without running a single event.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Lets queued work (answers of workers, deferred rebuilds) run.
inline void settle()
{
    // Several turns, because an event handled in one may queue another. This waits for nothing in
    // particular: use spinUntil for a real condition.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A fake the test owns, handed where shared ownership is asked for.
template <typename T> std::shared_ptr<T> unowned(T &object)
{
    // An empty owner makes this pointer count no references and delete nothing, so the object has
    // to outlive each copy of it.
    return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

inline const OpticalDisc firstDrive { u"/org/freedesktop/UDisks2/drives/A"_s, u"/dev/sr0"_s };
inline const OpticalDisc secondDrive { u"/org/freedesktop/UDisks2/drives/B"_s, u"/dev/sr1"_s };

// The two-track disc of the MusicBrainz fixture.
inline AudioCD fixtureDisc()
{
    return *AudioCD::make(1, { 150, 101872 }, 229912);
}

// A model whose drives, disc reader and music player are fakes and whose
// MusicBrainz is the test's loopback server.
struct AudioCDHarness {
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    FakeOpticalDrives drives;
    FakeDiscReader reader;
    FakeMediaPlayer player;
    FixtureServer server;
    std::unique_ptr<AppModel> model;

    AudioCDHarness()
    {
        EXPECT_TRUE(server.start());
        settings.setValue(RemoteEndpoints::musicBrainzWebServiceKey, server.baseUrl().toString());
        AppModel::Options options;
        // With services off the model leaves the monitor unstarted, so the constructor starts it
        // itself once the player is set.
        options.servicesEnabled = false;
        options.settings = &settings;
        options.batchDefaults = &batchDefaults;
        options.secrets = &secrets;
        options.supportFolder = dir.path() + u"/"_s;
        options.opticalDrives = &drives;
        options.discReader = &reader;
        model = std::make_unique<AppModel>(options);
        monitor().setMediaPlayer(unowned<MediaPlayer>(player));
        monitor().start();
    }
    ~AudioCDHarness()
    {
        // Device work and a pending change finish while the model still exists; it then goes
        // before the fakes it points at.
        monitor().device().waitForDone();
        waitForChange();
        model.reset();
    }

    AudioCDMonitor &monitor() { return model->audioCD(); }

    // Changes only what a read of the drive finds. Nothing is announced, so a test can swap a disc
    // unnoticed.
    void insert(const OpticalDisc &drive, const QString &name, const AudioCD &cd = fixtureDisc())
    {
        reader.setDisc(drive.device, DiscContents { .cd = cd, .name = name });
    }

    void waitForChange()
    {
        spinUntil([this] { return !model || !model->isPreparingRecordChange(); });
    }

    // Puts these copies into the library and waits until they are saved.
    bool seed(const QList<RecordItem> &records)
    {
        LibraryDocument document = model->libraryDocument();
        document.setRecords(records);
        bool committed = false;
        // The callback writes to a local of this function, which is why the wait comes before the
        // return.
        model->prepareRecordChange(document, u"Add"_s, false, [&committed](bool ok) { committed = ok; });
        waitForChange();
        return committed;
    }

    // The change runs last and can override any field set here. The same n gives the same id, so a
    // test can name a copy by samples::uuid(n).
    static RecordItem copy(int n, const QString &title, MediaFormat format = MediaFormat::cd,
        const std::function<void(RecordItem::Init &)> &change = {})
    {
        RecordItem::Init fields = samples::init();
        fields.id = samples::uuid(n);
        fields.title = title;
        fields.artist = u"The Example Band"_s;
        fields.format = format;
        if (change)
            change(fields);
        return RecordItem(fields);
    }
};

} // namespace sleevebox::test
