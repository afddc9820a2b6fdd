#pragma once

#include "app/model/collection_report_scope.h"
#include "app/reports/collection_report.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;
class Clock;

// The PDF collection report's part of the app model: the report of a scope as
// it stands now, the save panel, the generation into the chosen file and what
// follows a saved report (the status text, opening the file).
class ReportActions : public QObject {
    Q_OBJECT

public:
    // Asks where to save; nothing when the user cancels.
    using SavePanel = std::function<std::optional<QString>(const QString &suggestedName)>;
    // Opens a saved file in its default application.
    using Opener = std::function<void(const QUrl &file)>;

    ReportActions(AppModel &model, const Clock &clock);

    static QString proposedFileName();
    static QString savedMessage(qsizetype count);

    // The copies of `scope`, its caption, the time now, the display currency
    // when `includeConversion` is on and the currency service's rates.
    CollectionReport makeReport(CollectionReportScope scope, bool includeConversion) const;
    std::optional<QString> chooseDestination() const;
    // A generation of `report` into `destination`, owned by `parent`; not started.
    CollectionReportGeneration *generation(CollectionReport report, const QString &destination, QObject *parent);
    // The status text and opening of a report written to `path`.
    void reportSaved(const QString &path, qsizetype count);

    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    void setCanvasFactory(PdfCanvasFactory factory) { m_canvasFactory = std::move(factory); }

private:
    AppModel &m_model;
    const Clock &m_clock;
    SavePanel m_savePanel;
    Opener m_opener;
    PdfCanvasFactory m_canvasFactory;
};

} // namespace sleevebox
