#pragma once

#include "core/judgement/shopping_match.h"
#include "core/model/record_item.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace sleevebox {

class AppModel;

// The owned copies that match a release or a scanned barcode, in the order
// the shopping check gives them; nothing at all, not even a heading, when
// none does. With `selectable` the rows of copies with the same barcode can
// be chosen, which reports the copy's id through `selected`.
class ShoppingMatchesView : public QWidget {
    Q_OBJECT

public:
    // What the matches were made for: the release looked at, else the barcode.
    struct Context {
        std::optional<RecordItem> query;
        QString barcode;
    };

    ShoppingMatchesView(AppModel &model, bool selectable, QWidget *parent = nullptr);

    void present(const QList<ShoppingMatch> &matches, const std::optional<QUuid> &selection,
        const Context &context = {});

    const QList<QUuid> &shownIDs() const { return m_ids; }
    QLabel *heading() const { return m_heading; }
    QLabel *contextLine() const { return m_context; }
    QLabel *editionNote() const { return m_editionNote; }
    QScrollArea *list() const { return m_scroll; }

    // "Vinyl · Germany · 1972", with the texts for a missing country or year.
    static QString editionLine(const RecordItem &record);

Q_SIGNALS:
    void selected(const QUuid &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppModel &m_model;
    bool m_selectable;
    QLabel *m_heading = nullptr;
    QLabel *m_context = nullptr;
    QLabel *m_editionNote = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<QUuid> m_ids;
};

} // namespace sleevebox
