#pragma once

#include "app/exports/markdown_export_view.h"
#include "app/imports/csv_import_view.h"
#include "app/reports/collection_report_view.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QToolButton;
class QWidget;

namespace sleevebox {

class AppModel;

// The import and export entries of the main window: one set of actions that both the
// File menu and the toolbar's "Import / Export" menu button show. The smart
// collection entry is there only while a smart collection is selected; the
// shown-records entry is enabled only in the collection with copies shown.
class ExportMenu : public QObject {
    Q_OBJECT

public:
    // `window` is the parent of the Markdown export sheet.
    ExportMenu(AppModel &model, QWidget *window);

    // The "Import / Export" button of the toolbar's action row.
    QToolButton *makeToolbarButton(QWidget *parent);
    // Adds the same entries to a menu (the File menu).
    void addTo(QMenu *menu);

    QMenu *menu() const { return m_menu; }
    QAction *smartCollectionMenu() const;
    QAction *exportShownRecords() const { return m_shownRecords; }
    MarkdownExportView *sheet() const { return m_sheet; }
    QAction *importCSVAction() const { return m_importCSV; }
    // "Import from Discogs"; the main window opens the window it names.
    QAction *importDiscogsAction() const { return m_importDiscogs; }
    CSVImportView *importSheet() const { return m_importSheet; }

    // Opens the "Import Collection" sheet (one at a time).
    void importCSV();
    QAction *collectionReportAction() const { return m_report; }
    CollectionReportView *reportSheet() const { return m_reportSheet; }
    // Opens the "Collection Report" sheet (one at a time).
    void makeCollectionReport();

    void exportShownRecordsAsMarkdown();

private:
    void refresh();

    AppModel &m_model;
    QWidget *m_window;
    QMenu *m_menu = nullptr;
    QMenu *m_smart = nullptr;
    QAction *m_smartSeparator = nullptr;
    QMenu *m_entire = nullptr;
    QAction *m_shownRecords = nullptr;
    QPointer<MarkdownExportView> m_sheet;
    QAction *m_importCSV = nullptr;
    QAction *m_importDiscogs = nullptr;
    QAction *m_importSeparator = nullptr;
    QPointer<CSVImportView> m_importSheet;
    QAction *m_report = nullptr;
    QAction *m_reportSeparator = nullptr;
    QPointer<CollectionReportView> m_reportSheet;
};

} // namespace sleevebox
