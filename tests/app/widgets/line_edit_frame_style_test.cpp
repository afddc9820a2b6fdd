#include "app/widgets/line_edit_frame_style.h"

#include <QApplication>
#include <QCommonStyle>
#include <QGridLayout>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <memory>

using namespace sleevebox;

namespace {

// Qt's common style, counting the field frames it draws.
class FrameCountingStyle : public QCommonStyle {
public:
    void drawPrimitive(
        PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        if (element == PE_FrameLineEdit)
            ++frames;
        QCommonStyle::drawPrimitive(element, option, painter, widget);
    }
    mutable int frames = 0;
};

struct FieldLook {
    QSize size;
    bool enabled = true;
    bool readOnly = false;
    bool focused = false;
    QColor window;
    QColor base;
};

// Fields of every kind on a tinted background, each drawn by `style`.
std::unique_ptr<QWidget> fieldsOn(const QList<FieldLook> &list, QStyle *style)
{
    auto host = std::make_unique<QWidget>();
    host->setAutoFillBackground(true);
    QPalette tint = host->palette();
    tint.setColor(QPalette::Window, QColor(214, 96, 40));
    host->setPalette(tint);
    auto *grid = new QGridLayout(host.get());
    for (qsizetype index = 0; index < list.size(); ++index) {
        const FieldLook &field = list.at(index);
        auto *edit = new QLineEdit(QStringLiteral("FieldLook %1 Ag").arg(index));
        edit->setStyle(style);
        edit->setFixedSize(field.size);
        edit->setEnabled(field.enabled);
        edit->setReadOnly(field.readOnly);
        QPalette palette = edit->palette();
        if (field.window.isValid())
            palette.setColor(QPalette::Window, field.window);
        if (field.base.isValid())
            palette.setColor(QPalette::Base, field.base);
        edit->setPalette(palette);
        grid->addWidget(edit, int(index / 4), int(index % 4));
    }
    host->show();
    QCoreApplication::processEvents();
    return host;
}

// Makes `host` the active window, its field marked focused with the focus.
QWidget &focusedIn(QWidget &host, const QList<FieldLook> &list)
{
    QApplication::setActiveWindow(&host);
    for (QLineEdit *edit : host.findChildren<QLineEdit *>()) {
        if (list.at(host.layout()->indexOf(edit)).focused)
            edit->setFocus();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.focusWidget() && host.focusWidget()->hasFocus());
    return host;
}

QList<FieldLook> everyKindOfFieldLook()
{
    QList<FieldLook> list;
    int kind = 0;
    for (int width : { 7, 8, 9, 10, 12, 16, 24, 77, 150, 208, 333 }) {
        for (int height : { 7, 8, 9, 10, 12, 16, 18, 22, 23, 32 }) {
            FieldLook field { QSize(width, height) };
            field.enabled = kind % 5 != 1;
            field.readOnly = kind % 7 == 3;
            if (kind % 4 == 2)
                field.window = QColor(30, 60, 200);
            if (kind % 6 == 5)
                field.base = QColor(250, 240, 160);
            list.append(field);
            ++kind;
        }
    }
    list.append({ QSize(208, 22), true, false, true });
    return list;
}

} // namespace

// Fusion's panels come out of their kept images bit for bit as Fusion draws
// them, the first time and from the images, over any background and palette,
// focused or not, onto the window's image or a pixmap of either format.
TEST(LineEditFrameStyle, DrawsEveryFieldBitForBitAsFusion)
{
    const QList<FieldLook> list = everyKindOfFieldLook();
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    LineEditFrameStyle kept;
    const auto expected = fieldsOn(list, fusion.get());
    const auto shown = fieldsOn(list, &kept);
    const auto rendered = [](QWidget &host, QImage::Format format) {
        QImage image(host.size(), format);
        image.fill(Qt::black);
        host.render(&image);
        return image;
    };
    // One window at a time has the focus: each is drawn while it has it.
    for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied }) {
        SCOPED_TRACE(format);
        const QImage direct = rendered(focusedIn(*expected, list), format);
        focusedIn(*shown, list);
        for (const char *paint : { "first paint", "from the kept panels" }) {
            SCOPED_TRACE(paint);
            EXPECT_TRUE(rendered(*shown, format) == direct);
        }
    }
    const QImage direct = focusedIn(*expected, list).grab().toImage();
    EXPECT_TRUE(focusedIn(*shown, list).grab().toImage() == direct);
}

// Fields of one size and look are drawn by the style only for the first of
// them, however often they are painted; a field of another size is drawn anew.
TEST(LineEditFrameStyle, DrawsAPanelOfOneSizeAndLookOnlyTheFirstTime)
{
    auto *counting = new FrameCountingStyle;
    LineEditFrameStyle style(counting);
    const auto still = fieldsOn({ { QSize(120, 22) }, { QSize(120, 22) }, { QSize(120, 22) } }, &style);
    const int first = counting->frames;
    EXPECT_GT(first, 0);
    still->grab();
    still->repaint();
    still->grab();
    EXPECT_EQ(counting->frames, first);

    still->findChild<QLineEdit *>()->setFixedSize(140, 22);
    QCoreApplication::processEvents();
    still->grab();
    EXPECT_GT(counting->frames, first);
}
