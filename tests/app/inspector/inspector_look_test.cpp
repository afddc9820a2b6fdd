// Not a test: run under Xvfb with --gtest_also_run_disabled_tests to write
// pictures of the inspector beside the table for a look by eye.
#include "inspector_samples.h"

#include "app/browser/inspector_column.h"
#include "app/inspector/record_detail_view.h"
#include "app/inspector/record_quick_view.h"
#include "core/base/clock.h"

#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

TEST(InspectorLook, DISABLED_InspectorBesideTheTable)
{
    test::ModelHarness harness;
    AppModel &model = harness.start(true);
    QList<RecordItem> records = test::sampleLibrary(40);
    // One copy has every section filled in, so the pictures show the inspector at its fullest; the
    // other copies stay as the sample library makes them.
    records[14] = test::filledCopy(records[14], Timestamp::now(SystemClock::instance()));
    model.setRecords(records);
    model.save(u"Add Records"_s, false);
    model.setDiscogsToken(u"token"_s);
    CollectionBrowser browser(model);
    browser.resize(1600, 1000);
    browser.show();
    if (auto *split = browser.findChild<QSplitter *>())
        split->setSizes({ 1180, 420 });
    model.browse().setSelectedRecordIDs({ records[14].id() });
    model.browse().setSelectedRecordID(records[14].id());
    // Lets pending layout and refresh work finish before the grab; without it the picture could
    // show the previous state. The same call stands before the later grabs for this reason.
    QCoreApplication::processEvents();
    browser.grab().save(u"/tmp/inspector_top.png"_s);
    QElapsedTimer timer;
    timer.start();
    // Event processing is inside the timed loop, so the figure covers the inspector's refresh as
    // well as the change of selection. It is printed and not checked against a limit.
    for (int i = 0; i < 20; ++i) {
        model.browse().setSelectedRecordIDs({ records[i].id() });
        model.browse().setSelectedRecordID(records[i].id());
        QCoreApplication::processEvents();
    }
    qInfo("20 selections: %lld ms", qint64(timer.elapsed()));
    // The timed loop ends on record 19, so the filled copy has to be selected again before
    // scrolling.
    model.browse().setSelectedRecordIDs({ records[14].id() });
    model.browse().setSelectedRecordID(records[14].id());
    QCoreApplication::processEvents();
    QScrollBar *bar = browser.inspector()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    browser.grab().save(u"/tmp/inspector_middle.png"_s);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    browser.grab().save(u"/tmp/inspector_bottom.png"_s);

    RecordQuickViewPresenter presenter(model, {});
    presenter.present(RecordQuickViewRequest { QUuid::createUuid(), { records[2].id(), records[14].id(), records[20].id() } },
        &browser);
    // The panel opens on the first of the three ids; one step forward reaches the filled copy.
    presenter.view()->step(1);
    QCoreApplication::processEvents();
    presenter.panel()->grab().save(u"/tmp/quick_view.png"_s);
    auto *scroll = presenter.view()->details()->findChild<QScrollArea *>();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    presenter.panel()->grab().save(u"/tmp/quick_view_bottom.png"_s);
}

// Writes the sample library with one filled copy into the folder named by
// SLEEVEBOX_SAMPLE_FOLDER, for a look at the running application.
TEST(InspectorLook, DISABLED_WriteSampleLibrary)
{
    const QString folder = qEnvironmentVariable("SLEEVEBOX_SAMPLE_FOLDER");
    // An empty name would turn into "/" below and aim the library at the root folder, so the test
    // stops here.
    ASSERT_FALSE(folder.isEmpty());
    // Never started: it just lends its settings, batch defaults and secrets to the model built
    // below, which keeps the user's own out of reach.
    test::ModelHarness harness;
    AppModel::Options options;
    options.servicesEnabled = false;
    options.settings = &harness.settings;
    options.batchDefaults = &harness.batchDefaults;
    options.secrets = &harness.secrets;
    // The folder has to end in a slash, so "/tmp/lib" becomes "/tmp/lib/" and a name that already
    // ends in one is kept.
    options.supportFolder = folder.endsWith(u'/') ? folder : folder + u'/';
    AppModel model(options);
    QList<RecordItem> records = test::sampleLibrary(40);
    records[14] = test::filledCopy(records[14], Timestamp::now(SystemClock::instance()));
    model.setRecords(records);
    ASSERT_TRUE(model.save(u"Add Records"_s, false));
}

} // namespace
} // namespace sleevebox
