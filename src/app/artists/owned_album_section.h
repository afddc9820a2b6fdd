#pragma once

#include "core/library/owned_artist_catalog.h"

#include <QFrame>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;

// What a copy row and an album ask of the artist page.
struct OwnedCopyActions {
    std::function<void(const QUuid &)> openRecord;
    std::function<void(const QUuid &)> quickView;
    std::function<void(const QUuid &)> openInCollection;
    std::function<void(const std::optional<QUuid> &)> focus;
};

// One copy: format, place and condition lines, with its three actions as
// buttons and as a context menu. A click focuses it, a double-click opens it.
class OwnedCopyRow : public QFrame {
    Q_OBJECT

public:
    OwnedCopyRow(AppModel &model, const RecordItem &copy, const OwnedCopyActions &actions, QWidget *parent = nullptr);

    const QUuid &copyID() const { return m_id; }
    void setFocused(bool focused);
    // Reads the copy's place again: a change of other copies can move it in its box.
    void refreshPlace();

    // "Vinyl · UK · 1975 · CAT 1": the non-empty parts in this order.
    static QString formatLine(const RecordItem &copy);
    // "Copy 0A1B2C3D · Near Mint / Very Good+".
    static QString copyLine(const RecordItem &copy);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString place() const;

    AppModel &m_model;
    RecordItem m_copy;
    QUuid m_id;
    OwnedCopyActions m_actions;
    QWidget *m_text = nullptr;
    QLabel *m_place = nullptr;
};

// One album as a disclosure: the cover of its first copy, the title and
// counts; its editions and copies are built the first time they are shown.
class OwnedAlbumSection : public QWidget {
    Q_OBJECT

public:
    OwnedAlbumSection(AppModel &model, const OwnedAlbumGroup &album, bool expanded, const OwnedCopyActions &actions,
        QWidget *parent = nullptr);

    const QString &albumID() const { return m_album.id; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    // Builds the editions once the section is expanded and near the view.
    void buildContent();
    bool isContentBuilt() const { return m_built; }
    void setFocusedCopy(const std::optional<QUuid> &id);
    // The places of the copies built so far, read again.
    void refreshPlaces();

    // "2 linked editions · 1 unlinked copy · 4 copies".
    static QString countsLine(const OwnedAlbumGroup &album);

Q_SIGNALS:
    void expansionChanged(const QString &albumID, bool expanded);

private:
    AppModel &m_model;
    OwnedAlbumGroup m_album;
    OwnedCopyActions m_actions;
    QToolButton *m_disclosure = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    bool m_built = false;
    std::optional<QUuid> m_focused;
};

} // namespace sleevebox
