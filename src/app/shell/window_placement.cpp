#include "app/shell/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace sleevebox::WindowPlacement {

namespace {

// saveGeometry writes some 70 bytes; anything much larger is not one.
constexpr qsizetype maximumGeometryBytes = 1024;
// Wider than any screen: a width beyond it is not one the user dragged.
constexpr int maximumWidth = 100000;

} // namespace

QRect fitted(const QRect &frame, const QSize &minimum, const QRect &available)
{
    QRect result(frame.topLeft(), frame.size().boundedTo(available.size()).expandedTo(minimum));
    if (result.right() > available.right())
        result.moveRight(available.right());
    if (result.bottom() > available.bottom())
        result.moveBottom(available.bottom());
    if (result.left() < available.left())
        result.moveLeft(available.left());
    if (result.top() < available.top())
        result.moveTop(available.top());
    return result;
}

QRect centred(const QSize &size, const QRect &over, const QRect &available)
{
    QRect frame(QPoint(), size);
    frame.moveCenter(over.center());
    return fitted(frame, QSize(), available);
}

QRect availableAreaFor(const QRect &frame)
{
    QScreen *best = QGuiApplication::screenAt(frame.center());
    if (!best) {
        qint64 largest = 0;
        for (QScreen *screen : QGuiApplication::screens()) {
            const QRect shared = screen->geometry().intersected(frame);
            const qint64 area = qint64(shared.width()) * shared.height();
            if (area > largest) {
                largest = area;
                best = screen;
            }
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

void keepOnScreen(QWidget &window)
{
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    const QRect available = availableAreaFor(frame);
    if (available.isEmpty())
        return;
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
        frame.bottom() - client.bottom());
    const QSize minimum = window.minimumSize().grownBy(margins);
    const QRect placed = fitted(frame, minimum, available);
    if (placed == frame)
        return;
    window.resize(placed.size().shrunkBy(margins));
    window.move(placed.topLeft());
}

QVariant geometryValue(const QByteArray &geometry)
{
    return QString::fromLatin1(geometry.toBase64());
}

std::optional<QByteArray> geometryFrom(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QByteArray text = value.toString().toLatin1();
    if (text.size() > maximumGeometryBytes * 4 / 3 + 4)
        return std::nullopt;
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

QVariant widthsValue(const QList<int> &widths)
{
    QVariantList list;
    for (int width : widths)
        list.append(width);
    return list;
}

std::optional<QList<int>> widthsFrom(const QVariant &value, qsizetype count)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() != count)
        return std::nullopt;
    QList<int> widths;
    for (const QVariant &item : list) {
        // Numbers only (a settings file gives whole numbers back as either kind).
        const int type = item.typeId();
        if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::Double)
            return std::nullopt;
        const double number = item.toDouble();
        if (!(number >= 0 && number <= maximumWidth) || number != double(int(number)))
            return std::nullopt;
        widths.append(int(number));
    }
    return widths;
}

} // namespace sleevebox::WindowPlacement
