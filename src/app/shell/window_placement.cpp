/*
 * Turns window geometry and splitter widths into setting values and back, and centres one
 * rectangle over another. The writers take what they are given; the readers check a value's type,
 * size and content, and answer none as soon as one check fails.
 */
#include "app/shell/window_placement.h"

#include "app/widgets/window_fit.h"

#include <QVariant>

namespace sleevebox::WindowPlacement {

namespace {

// saveGeometry writes some 70 bytes; anything much larger is not one.
constexpr qsizetype maximumGeometryBytes = 1024;
// Wider than any screen: a width beyond it is not one the user dragged.
constexpr int maximumWidth = 100000;

} // namespace

QRect centred(const QSize &size, const QRect &over, const QRect &available)
{
    QRect frame(QPoint(), size);
    frame.moveCenter(over.center());
    return WindowFit::fitted(frame, QSize(), available);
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
    // Base64 writes four characters for three bytes, so 1024 bytes take 1368; the limit comes to
    // 1369. Checking it first keeps an oversized text from being decoded.
    if (text.size() > maximumGeometryBytes * 4 / 3 + 4)
        return std::nullopt;
    // Without the abort flag the decoder skips characters it does not know and hands back bytes
    // from damaged text.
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
        // Put as a negation so that NaN, which fails both comparisons, is refused too. The range
        // is checked before the cast, as a double beyond int has no defined result; 250.5 casts to
        // 250, differs, and is refused.
        if (!(number >= 0 && number <= maximumWidth) || number != double(int(number)))
            return std::nullopt;
        widths.append(int(number));
    }
    return widths;
}

} // namespace sleevebox::WindowPlacement
