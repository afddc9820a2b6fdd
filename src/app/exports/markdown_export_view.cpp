/*
 * Builds the Markdown export sheet and runs one save at a time from it. The controls write
 * straight into m_fields and m_layout, and refresh() derives the Export button and the error line
 * from those fields, the error and the saving flag. save() copies the choices, hands the text
 * building to the model's exports and waits for the outcome callback, which either closes the
 * sheet or leaves it open for another try.
 */
#include "app/exports/markdown_export_view.h"

#include "app/exports/export_actions.h"
#include "app/model/app_model.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "core/exports/markdown_exporter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// One copy gives "1 copy · Markdown"; 0 and 2 both take the plural.
QString countLine(qsizetype count)
{
    return QString::number(count) + (count == 1 ? u" copy"_s : u" copies"_s) + u" \u00b7 Markdown"_s;
}

} // namespace

std::optional<MarkdownExportRequest> MarkdownExportRequest::make(const QList<RecordItem> &records,
    const QList<SoldRecord> &sales, const MarkdownFields &initialFields, const QString &title)
{
    if (records.isEmpty())
        return std::nullopt;
    return MarkdownExportRequest { QUuid::createUuid(), records, sales, initialFields, title };
}

MarkdownExportView::MarkdownExportView(AppModel &model, const MarkdownExportRequest &request, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_records(request.records)
    , m_sales(request.sales)
    , m_fields(request.initialFields)
{
    setObjectName(u"markdown-export"_s);
    setWindowTitle(request.title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    QLabel *heading = named(plainLabel(request.title, this), u"markdown-export-title"_s, request.title);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);

    QLabel *count = named(plainLabel(countLine(m_records.size()), this), u"markdown-export-count"_s, QString());
    count->setAccessibleName(count->text());
    count->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(count);

    auto *layoutRow = new QHBoxLayout;
    layoutRow->setSpacing(0);
    layoutRow->addWidget(plainLabel(tr("Layout"), this));
    layoutRow->addSpacing(8);
    auto *layoutGroup = new QButtonGroup(this);
    for (MarkdownLayout layout : allMarkdownLayouts) {
        const QString title = toString(layout);
        auto *segment = named(new QPushButton(title, this), u"markdown-export-layout-"_s + title.toLower(), title);
        segment->setCheckable(true);
        segment->setChecked(layout == m_layout);
        segment->setAutoDefault(false);
        // A button group is exclusive by default, so checking one segment unchecks the one before
        // it.
        layoutGroup->addButton(segment);
        m_layoutButtons.insert(layout, segment);
        // Both the segment going off and the one going on send this signal; only the latter may
        // set the layout.
        connect(segment, &QPushButton::toggled, this, [this, layout](bool on) {
            if (on)
                m_layout = layout;
        });
        layoutRow->addWidget(segment);
    }
    layoutRow->addStretch(1);
    column->addLayout(layoutRow);

    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(12);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    for (qsizetype i = 0; i < qsizetype(allMarkdownFields.size()); ++i) {
        const MarkdownField field = allMarkdownFields[size_t(i)];
        const QString title = toString(field);
        auto *box = named(new QCheckBox(title, this), u"markdown-export-field-"_s + title, title);
        // Ticked before the signal is connected: the handler calls refresh(), which needs the
        // error line and the Export button, and neither exists yet.
        box->setChecked(m_fields.contains(field));
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            if (on)
                m_fields.insert(field);
            else
                m_fields.remove(field);
            refresh();
        });
        m_boxes.insert(field, box);
        // Fills two columns row by row: the fifth field, i = 4, lands in row 2, column 0.
        grid->addWidget(box, int(i / 2), int(i % 2), Qt::AlignLeading);
    }
    column->addLayout(grid);

    m_errorLine = named(failureLine(this), u"markdown-export-error"_s, tr("Export error"));
    column->addWidget(m_errorLine);

    auto *buttons = new QHBoxLayout;
    auto *cancel = named(new QPushButton(tr("Cancel"), this), u"markdown-export-cancel"_s, tr("Cancel"));
    // With auto-default off here and on the segments, Return stays with Export.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &MarkdownExportView::reject);
    m_export = named(new QPushButton(tr("Export"), this), u"markdown-export-export"_s, tr("Export"));
    m_export->setIcon(symbolIcon(u"square.and.arrow.up"));
    m_export->setDefault(true);
    connect(m_export, &QPushButton::clicked, this, &MarkdownExportView::save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_export);
    column->addLayout(buttons);

    // Must come last, once each widget it touches has been made.
    refresh();
}

MarkdownExportView *MarkdownExportView::present(AppModel &model, const MarkdownExportRequest &request, QWidget *parent)
{
    auto *sheet = new MarkdownExportView(model, request, parent);
    // The sheet frees itself on closing, so a caller must not use the returned pointer after that.
    // open() returns at once rather than waiting for the user.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

void MarkdownExportView::refresh()
{
    m_export->setEnabled(!m_fields.isEmpty() && !m_records.isEmpty() && !m_saving);
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
}

void MarkdownExportView::save()
{
    // The same conditions as the button's enabled state, checked again because save() is public
    // and can be called without the button.
    if (m_fields.isEmpty() || m_records.isEmpty() || m_saving)
        return;
    // Set before the export starts, so a second call returns early and reject() holds the sheet
    // open until the callback clears it.
    m_saving = true;
    refresh();
    // The sheet's choices as they are now; the text is made from them on a worker.
    const MarkdownFields fields = m_fields;
    const MarkdownLayout layout = m_layout;
    const QList<SoldRecord> sales = m_sales;
    // The builder captures copies and not the sheet, so it reads no widget or member while the
    // user goes on changing the choices.
    m_model.exports().run(
        m_records,
        [fields, layout, sales](const QList<RecordItem> &records, Timestamp) {
            return ExportedText { MarkdownExporter::exportFields(records, fields, layout, sales).toUtf8(),
                records.size() };
        },
        u"Sleevebox Records.md"_s, true, this,
        [this](const ExportOutcome &outcome) {
            // Cleared first, so that refresh() enables Export again and listeners to
            // saveFinished() see the save as over.
            m_saving = false;
            if (outcome.error)
                m_error = *outcome.error;
            refresh();
            // Sent while the sheet is still open; accept() then closes it, but only for a written
            // file. After a failure or a cancelled panel the sheet stays with its choices.
            Q_EMIT saveFinished();
            if (outcome.written())
                accept();
        });
}

// Cancel, Escape and the window's close button all end up here, so this one check covers all
// three.
void MarkdownExportView::reject()
{
    // The file is being written; closing now would hide how that ends.
    if (m_saving)
        return;
    QDialog::reject();
}

} // namespace sleevebox
