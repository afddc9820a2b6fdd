#pragma once

#include "app/browser/browse_state.h"
#include "app/browser/collection_browser.h"
#include "app/model/app_model.h"
#include "app/model/app_model_harness.h"
#include "browser_samples.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <memory>

namespace sleevebox::test {

// A model holding a sample library and a browser shown offscreen over it.
struct BrowserHarness {
    ModelHarness model;
    std::unique_ptr<CollectionBrowser> browser;

    explicit BrowserHarness(int copies = 40)
    {
        AppModel &app = model.start();
        app.setRecords(sampleLibrary(copies));
        // Saved, so that changes through the pipeline find the file as shown.
        app.save(QStringLiteral("Add Records"), false);
        open();
    }

    AppModel &app() { return *model.model; }
    BrowseState &browse() { return app().browse(); }

    // A new browser over the same model and settings (a restart of the view).
    void open()
    {
        browser.reset();
        browser = std::make_unique<CollectionBrowser>(app());
        browser->resize(1280, 720);
        browser->show();
        QCoreApplication::processEvents();
    }

    // The search index is built off the main thread; the deadline only stops
    // a broken test from hanging.
    void search(const QString &text)
    {
        browse().setSearchText(text);
        QDeadlineTimer deadline(20000);
        while (!browse().isSearchReady() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
};

} // namespace sleevebox::test
