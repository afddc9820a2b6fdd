#include "app/widgets/label_paint_cache.h"

#include "app/widgets/currency_view_style.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace sleevebox;

namespace {

// Fusion, counting how often it draws a label's text.
class TextCountingStyle : public QProxyStyle {
public:
    TextCountingStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    { }
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
        const QString &text, QPalette::ColorRole role) const override
    {
        ++draws;
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
    mutable int draws = 0;
};

QImage labelPaint(QLabel &label)
{
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

struct LabelCase {
    const char *name;
    QString text;
    QSize size;
    std::function<void(QLabel &)> dress;
};

// A label with the cache beside one without, dressed alike.
struct LabelPair {
    TextCountingStyle style;
    QLabel kept;
    QLabel plain;

    explicit LabelPair(const LabelCase &c)
    {
        for (QLabel *label : { &kept, &plain }) {
            label->setStyle(&style);
            label->setText(c.text);
            label->setTextFormat(Qt::PlainText);
            label->resize(c.size);
            if (c.dress)
                c.dress(*label);
        }
        LabelPaintCache::install(&kept);
    }
};

// Painted twice, the label with the cache looks as the one without; `copied`:
// its second paint copies the first instead of drawing the text again.
void expectDrawnAlike(const LabelCase &c, bool copied)
{
    SCOPED_TRACE(c.name);
    LabelPair pair(c);
    const QImage first = labelPaint(pair.kept);
    EXPECT_EQ(first, labelPaint(pair.plain));
    const int drawn = pair.style.draws;
    EXPECT_EQ(labelPaint(pair.kept), first);
    if (copied)
        EXPECT_EQ(pair.style.draws, drawn) << "drawn again although nothing changed";
    else if (drawn > 0)
        EXPECT_GT(pair.style.draws, drawn) << "copied";
}

} // namespace

// Drawn again from its kept paint, a label looks exactly as Qt draws it: black,
// grey and coloured text of every size, weight, alignment and wrapping.
TEST(LabelPaintCache, DrawsTheLabelAsItDrawsItselfFromOneLayout)
{
    const QList<LabelCase> cases = {
        { "plain", u"Owned copies"_qs, QSize(200, 24), {} },
        { "orange", u"3 copies left out"_qs, QSize(200, 30), [](QLabel &l) { CurrencyViewStyle::makeWarning(&l); } },
        { "secondary", u"All owned copies"_qs, QSize(220, 24), [](QLabel &l) { CurrencyViewStyle::makeSecondary(&l); } },
        { "caption wrapped", u"Totals include all matching copies, including hidden duplicates."_qs, QSize(150, 80),
            [](QLabel &l) {
                CurrencyViewStyle::makeCaption(&l);
                l.setWordWrap(true);
            } },
        { "bold right", u"50,000"_qs, QSize(160, 40),
            [](QLabel &l) {
                QFont bold = l.font();
                bold.setBold(true);
                bold.setPointSizeF(bold.pointSizeF() * 1.4);
                l.setFont(bold);
                l.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            } },
    };
    for (const LabelCase &c : cases)
        expectDrawnAlike(c, true);
}

// Whatever a label's look reads makes it draw anew: its text, size, font,
// colours, alignment and its enabled state.
TEST(LabelPaintCache, FollowsEveryChangeOfTheLabel)
{
    const QList<LabelCase> changes = {
        { "text", {}, {}, [](QLabel &l) { l.setText(u"Artists"_qs); } },
        { "size", {}, {}, [](QLabel &l) { l.resize(60, 24); } },
        { "font", {}, {}, [](QLabel &l) { CurrencyViewStyle::makeCaption(&l); } },
        { "grey", {}, {}, [](QLabel &l) { CurrencyViewStyle::makeSecondary(&l); } },
        { "enabled", {}, {}, [](QLabel &l) { l.setEnabled(false); } },
        { "alignment", {}, {}, [](QLabel &l) { l.setAlignment(Qt::AlignRight | Qt::AlignVCenter); } },
    };
    for (const LabelCase &change : changes) {
        SCOPED_TRACE(change.name);
        LabelPair pair({ "start", u"Owned copies"_qs, QSize(200, 24), {} });
        const QImage before = labelPaint(pair.kept);
        change.dress(pair.kept);
        change.dress(pair.plain);
        const QImage after = labelPaint(pair.kept);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, labelPaint(pair.plain));
    }
}

// Markup, selectable text, a disabled label, one not centred in height or
// centred in width, a frame, margins or an indent are drawn by the label
// itself, every time.
TEST(LabelPaintCache, LeavesMarkupAndFramesToTheLabel)
{
    const QList<LabelCase> cases = {
        { "disabled", u"Insights format"_qs, QSize(200, 24), [](QLabel &l) { l.setEnabled(false); } },
        { "top left", u"3 copies left out"_qs, QSize(200, 30),
            [](QLabel &l) { l.setAlignment(Qt::AlignLeft | Qt::AlignTop); } },
        { "centred", u"3 copies left out"_qs, QSize(200, 30), [](QLabel &l) { l.setAlignment(Qt::AlignCenter); } },
        { "contents margins", u"Owned copies"_qs, QSize(200, 30), [](QLabel &l) { l.setContentsMargins(8, 4, 8, 4); } },
        { "framed", u"Owned copies"_qs, QSize(200, 30), [](QLabel &l) { l.setFrameStyle(QFrame::Box); } },
        { "indented", u"Owned copies"_qs, QSize(200, 30),
            [](QLabel &l) {
                l.setIndent(6);
                l.setMargin(3);
            } },
        { "markup", u"<b>Owned</b> copies"_qs, QSize(200, 24), [](QLabel &l) { l.setTextFormat(Qt::RichText); } },
        { "selectable", u"Owned copies"_qs, QSize(200, 24),
            [](QLabel &l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); } },
    };
    for (const LabelCase &c : cases)
        expectDrawnAlike(c, false);
}
