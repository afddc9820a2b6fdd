#pragma once

#include "core/exports/markdown_field.h"
#include "core/library/sold_record.h"
#include "core/model/record_item.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;

namespace sleevebox {

class AppModel;

// What a view hands the Markdown export sheet: the copies, their sales, the
// fields ticked at first and the sheet's heading.
struct MarkdownExportRequest {
    QUuid id;
    QList<RecordItem> records;
    QList<SoldRecord> sales;
    MarkdownFields initialFields;
    QString title;

    // A request with a fresh id, or none when there are no copies to export.
    static std::optional<MarkdownExportRequest> make(const QList<RecordItem> &records, const QList<SoldRecord> &sales,
        const MarkdownFields &initialFields, const QString &title);
};

// The window-modal sheet that writes the given copies as one Markdown file
// with the chosen fields and layout. A failed write shows in the sheet's red
// line and keeps every choice; a written file closes the sheet.
class MarkdownExportView : public QDialog {
    Q_OBJECT

public:
    MarkdownExportView(AppModel &model, const MarkdownExportRequest &request, QWidget *parent = nullptr);

    // Opens a sheet for the request over `parent`; deleted when it closes.
    static MarkdownExportView *present(AppModel &model, const MarkdownExportRequest &request, QWidget *parent);

    // The save panel, then the file (the text is built meanwhile).
    void save();

    const MarkdownFields &fields() const { return m_fields; }
    MarkdownLayout layout() const { return m_layout; }
    const std::optional<QString> &error() const { return m_error; }
    bool isSaving() const { return m_saving; }

    QCheckBox *fieldBox(MarkdownField field) const { return m_boxes.value(field); }
    QPushButton *exportButton() const { return m_export; }

Q_SIGNALS:
    // A save ended: written, failed or cancelled.
    void saveFinished();

public Q_SLOTS:
    void reject() override;

private:
    void refresh();

    AppModel &m_model;
    QList<RecordItem> m_records;
    QList<SoldRecord> m_sales;
    MarkdownFields m_fields;
    MarkdownLayout m_layout = MarkdownLayout::table;
    std::optional<QString> m_error;
    bool m_saving = false;

    QHash<MarkdownField, QCheckBox *> m_boxes;
    QHash<MarkdownLayout, QAbstractButton *> m_layoutButtons;
    QLabel *m_errorLine = nullptr;
    QPushButton *m_export = nullptr;
};

} // namespace sleevebox
