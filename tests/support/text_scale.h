#pragma once
// Applies a text scale for the length of a scope, then gives the application back its font, style
// sheet and scale as they were, so the tests that run after see what they saw before.
#include "shared/theme/theme.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QTextDocument>
#include <initializer_list>

namespace kestrova::test {

class TextScale {
public:
    explicit TextScale(double scale)
        : scale_(theme::currentScale()), font_(QApplication::font()), sheet_(qApp->styleSheet()) {
        theme::apply(scale);
    }
    ~TextScale() {
        theme::apply(scale_);
        qApp->setStyleSheet(sheet_);
        QApplication::setFont(font_);
    }
    TextScale(const TextScale&) = delete;
    TextScale& operator=(const TextScale&) = delete;

private:
    double scale_;
    QFont font_;
    QString sheet_;
};

// The column "scale" of a test's table, with the usual text scale and the largest.
inline void addTextScaleRows() {
    QTest::addColumn<double>("scale");
    QTest::newRow("1.0") << 1.0;
    QTest::newRow("1.6") << 1.6;
}

// The columns "scale" and `column`: each of the cases at the usual text scale and the largest.
inline void addTextScaleRows(const char* column, std::initializer_list<const char*> cases) {
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>(column);
    for (double scale : {1.0, 1.6})
        for (const char* c : cases) QTest::addRow("%s, %.1f", c, scale) << scale << QString(c);
}

// What of `w` lies past the part of a parent that shows it, up to `root`: a widget wider than the
// page of a scroll area (whose bar is off, or which then scrolls sideways) or past its card's edge.
// A scroll area's page may run below its view, which scrolls to it.
inline QString outsideItsParents(const QWidget* w, const QWidget* root) {
    QRect r = w->rect();
    for (const QWidget* child = w; child != root && child->parentWidget(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        r = r.translated(child->pos());
        const QRect room = parent->rect();
        const bool pageOfScrollArea = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) &&
                                      static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
        const bool across = r.left() >= room.left() - 1 && r.right() <= room.right() + 1;
        const bool down = pageOfScrollArea || (r.top() >= room.top() - 1 && r.bottom() <= room.bottom() + 1);
        if (!across || !down)
            return QStringLiteral("past %1 (%2,%3 %4x%5 in %6x%7)")
                .arg(QString::fromLatin1(parent->metaObject()->className()) + QLatin1Char(' ') + parent->objectName())
                .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(room.width()).arg(room.height());
        if (pageOfScrollArea) r = QRect(r.x(), room.y(), r.width(), 1);  // scrolled into view, it stands there
    }
    return {};
}

// Where a label does not show its whole text in the room it is drawn in: its lines wider than its
// contents, a word of a wrapped text wider than the label (it breaks inside the word), or its lines
// higher than it is. Empty when the text shows whole.
inline QString labelCut(const QLabel* label) {
    const QString text = label->text();
    if (text.isEmpty() || label->pixmap().isNull() == false) return {};
    const int margin = label->margin() + std::max(0, label->indent());
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics metrics = label->fontMetrics();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    int wide = 0, high = 0, widestWord = 0;
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (label->wordWrap()) doc.setTextWidth(room.width());
        wide = int(std::ceil(label->wordWrap() ? doc.size().width() : doc.idealWidth()));
        high = int(std::ceil(doc.size().height()));
        if (label->wordWrap()) wide = std::min(wide, room.width());
        for (const QString& word : doc.toPlainText().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
    } else if (label->wordWrap()) {
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
        high = metrics.boundingRect(QRect(0, 0, std::max(1, room.width()), 100000), Qt::TextWordWrap, text).height();
    } else {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& line : lines) wide = std::max(wide, metrics.horizontalAdvance(line));
        high = int(lines.size()) * metrics.height() + (int(lines.size()) - 1) * metrics.leading();
    }
    QString why;
    if (wide > room.width()) why = QStringLiteral("needs %1 px across, has %2").arg(wide).arg(room.width());
    else if (widestWord > room.width()) why = QStringLiteral("a word needs %1 px, has %2").arg(widestWord).arg(room.width());
    else if (high > room.height() + 1) why = QStringLiteral("needs %1 px down, has %2").arg(high).arg(room.height());
    return why;
}

// Where a button, a check box or a field does not show its text whole: narrower than its text asks.
inline QString controlCut(const QWidget* w) {
    if (auto* box = qobject_cast<const QCheckBox*>(w); box && !box->text().isEmpty()) {
        if (box->width() < box->sizeHint().width())
            return QStringLiteral("needs %1 px, has %2").arg(box->sizeHint().width()).arg(box->width());
    } else if (auto* radio = qobject_cast<const QRadioButton*>(w); radio && !radio->text().isEmpty()) {
        if (radio->width() < radio->sizeHint().width())
            return QStringLiteral("needs %1 px, has %2").arg(radio->sizeHint().width()).arg(radio->width());
    } else if (auto* button = qobject_cast<const QPushButton*>(w); button && !button->text().isEmpty()) {
        if (button->width() < button->sizeHint().width())
            return QStringLiteral("needs %1 px, has %2").arg(button->sizeHint().width()).arg(button->width());
    } else if (auto* field = qobject_cast<const QLineEdit*>(w)) {
        const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
        const QMargins margins = field->textMargins();
        // The frame, the line edit's own 2 pixels each side, the cursor.
        const int needed = field->fontMetrics().horizontalAdvance(shown) + margins.left() + margins.right() + 2 * 2 + 4 + 2;
        if (!shown.isEmpty() && needed > field->width())
            return QStringLiteral("needs %1 px, has %2").arg(needed).arg(field->width());
    }
    return {};
}

// Every text of `root` that is not shown whole, one line each ("label «Largeur étiquett…»: needs
// 211 px across, has 190"): the labels by their drawn width against the room they are given, the
// buttons, check boxes and fields against what their text asks, and every one of them within the
// parents that show it.
inline QStringList cutTexts(QWidget* root) {
    QStringList out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (!w->isVisibleTo(root->window()) || !w->isVisible()) continue;
        if (w->window() != root->window()) continue;  // a dialog of its own is checked on its own
        QString why, what;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            why = labelCut(label);
            what = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            why = controlCut(w);
            what = button->text();
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            why = controlCut(w);
            what = field->text().isEmpty() ? field->placeholderText() : field->text();
        } else {
            continue;
        }
        if (why.isEmpty() && !what.isEmpty()) why = outsideItsParents(w, root);
        if (!why.isEmpty())
            out << QStringLiteral("%1 «%2»: %3").arg(QString::fromLatin1(w->metaObject()->className()), what.left(60), why);
    }
    return out;
}

// Every scroll area of `root` whose sideways bar shows.
inline QStringList sidewaysScrollBars(QWidget* root) {
    QStringList out;
    QList<QAbstractScrollArea*> areas = root->findChildren<QAbstractScrollArea*>();
    if (auto* self = qobject_cast<QAbstractScrollArea*>(root)) areas.prepend(self);
    for (QAbstractScrollArea* area : areas)
        if (area->isVisible() && area->horizontalScrollBar()->isVisible())
            out << QStringLiteral("%1 %2 scrolls sideways (%3 px more)")
                       .arg(QString::fromLatin1(area->metaObject()->className()), area->objectName())
                       .arg(area->horizontalScrollBar()->maximum());
    return out;
}

} // namespace kestrova::test
