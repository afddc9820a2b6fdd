/*
 * Takes a report from request to opened file: makeReport() fills it from the model,
 * chooseDestination() asks for a path, generation() builds the object that writes it, and
 * reportSaved() announces the result. The calls are meant to come in that order, but nothing is
 * remembered between them, so the caller carries the report, path and count. The save panel,
 * opener and canvas factory are stored functions that the setters can replace.
 */
#include "app/reports/report_actions.h"

#include "app/browser/browse_state.h"
#include "app/currency/currency_conversion.h"
#include "app/model/app_model.h"
#include "app/model/file_panels.h"
#include "core/base/clock.h"
#include "core/currency/exchange_rate_feed.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

namespace sleevebox {

// The default save panel holds a reference to the model, which must therefore outlive this object.
ReportActions::ReportActions(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
    , m_savePanel([&model](const QString &suggestedName) {
        FilePanels::Request request;
        request.kind = FilePanels::Kind::report;
        request.filter = QObject::tr("PDF (*.pdf)");
        request.suggestedName = suggestedName;
        request.defaultSuffix = u"pdf"_s;
        return model.filePanels().save(request);
    })
    , m_opener([](const QUrl &file) { QDesktopServices::openUrl(file); })
    , m_canvasFactory(makeCairoPdfCanvas)
{
}

QString ReportActions::proposedFileName()
{
    return u"Sleevebox Collection Report.pdf"_s;
}

QString ReportActions::savedMessage(qsizetype count)
{
    // The word stays "copies" for every number.
    return u"Saved PDF report with "_s + QString::number(count) + u" copies."_s;
}

CollectionReport ReportActions::makeReport(CollectionReportScope scope, bool includeConversion) const
{
    const CurrencyConversion &currency = m_model.currencyConversion();
    CollectionReport report;
    report.records = m_model.browse().reportRecords(scope);
    report.scope = m_model.browse().reportScopeDescription(scope);
    report.createdAt = Timestamp::now(m_clock);
    // With conversion off the currency keeps its default, while the rates and their source are
    // filled in either way.
    if (includeConversion)
        report.conversionCurrency = currency.currency();
    report.rates = currency.rates();
    report.rateSource = ExchangeRateFeed::fileUrl(currency.feedAddress());
    return report;
}

std::optional<QString> ReportActions::chooseDestination() const
{
    const std::optional<QString> path = m_savePanel(proposedFileName());
    // An empty path counts as cancelled, so callers have one case to test.
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

CollectionReportGeneration *ReportActions::generation(
    CollectionReport report, const QString &destination, QObject *parent)
{
    auto *generation = new CollectionReportGeneration(std::move(report), &m_model.coverCache(), destination, parent);
    generation->setCanvasFactory(m_canvasFactory);
    return generation;
}

void ReportActions::reportSaved(const QString &path, qsizetype count)
{
    m_model.setStatusMessage(savedMessage(count));
    // fromLocalFile() keeps characters such as # as part of the file name, where parsing the path
    // as a URL would not.
    m_opener(QUrl::fromLocalFile(path));
}

} // namespace sleevebox
