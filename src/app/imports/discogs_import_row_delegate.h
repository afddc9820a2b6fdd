#pragma once

#include "app/imports/discogs_import_list_model.h"

#include <QIcon>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;
class QMouseEvent;

namespace sleevebox {

class CoverPixmaps;

// Draws one row of the Discogs preview: check box, cover, texts, status and
// the Discogs link, all painted, so 20,000 rows cost no widgets. Only rows on
// screen that offer the "Barcode" or "Import as" picker get a small editor
// widget holding the pickers; the window opens and closes those as the list
// scrolls.
class DiscogsImportRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Builds the pickers' widget of a row and brings it up to date.
    using PickerFactory = std::function<QWidget *(QWidget *parent)>;
    using PickerUpdate = std::function<void(QWidget *editor, int row)>;

    DiscogsImportRowDelegate(QAbstractItemView &view, CoverPixmaps &covers, QObject *parent = nullptr);

    void setPickers(PickerFactory make, PickerUpdate update);

    // Where the parts of a row lie within its rectangle.
    struct Geometry {
        QRect check;
        QRect cover;
        QRect text;
        QRect pickers; // empty without a picker
        QRect status;
        QRect link; // empty without a source
    };
    Geometry geometry(const QRect &rect, const DiscogsImportRowView &row, const QFont &font) const;
    int rowHeight(const DiscogsImportRowView &row, const QFont &font, int width) const;

    // A mouse event on a row's check box or link: acts on release and
    // swallows the press. The window routes the list's mouse events here,
    // because a row with an open picker editor never hands them to the delegate.
    bool mouseEvent(QMouseEvent *event, const QModelIndex &index, const QRect &rect, const QFont &font);

    static constexpr int pickerHeight = 28;
    static constexpr int barcodePickerWidth = 280;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    // The check box of a selectable row was clicked (or Space pressed on it).
    void toggled(const QUuid &id, bool checked);
    // The row's "View on Discogs" link was clicked; the address is already vetted.
    void linkActivated(const QUrl &url);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    const DiscogsImportListModel *listModel(const QModelIndex &index) const;

    QAbstractItemView &m_view;
    CoverPixmaps &m_covers;
    PickerFactory m_makePickers;
    PickerUpdate m_updatePickers;
    QIcon m_linkIcon; // looked up once, not per painted row
    // Pickers of rows scrolled away, kept for the rows scrolled in: a scroll
    // step then moves a few widgets instead of building them.
    mutable QList<QPointer<QWidget>> m_spare;
};

} // namespace sleevebox
