#pragma once

#include <QByteArray>
#include <QLabel>

#include <optional>

namespace sleevebox {

class RecordItem;

// The cover of a copy in the inspector and the record details, standing in for
// the shared cover view: the copy's own cover when it has one, else the
// placeholder symbol. Decodes only when the cover bytes change.
class CoverStandIn : public QLabel {
    Q_OBJECT

public:
    CoverStandIn(int side, int placeholderSize, QWidget *parent = nullptr);
    void showCover(const RecordItem &record);
    bool showsImage() const { return m_showsImage; }

private:
    int m_side;
    int m_placeholderSize;
    std::optional<QByteArray> m_shown;
    bool m_first = true;
    bool m_showsImage = false;
};

} // namespace sleevebox
