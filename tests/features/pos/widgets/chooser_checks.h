#pragma once
// What the till's choosers share in their tests: every line of a chooser drawn whole.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

namespace kestrova::test {

// Every label of the dialog is drawn whole: inside its button or the dialog, and as tall as its
// wrapped lines need at the width it got.
inline QStringList cutLabels(QDialog& dialog) {
    QStringList cut;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&dialog)) continue;
        const QWidget* box = label->parentWidget();
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (!box->rect().contains(label->geometry()) || label->height() < needed ||
            label->width() < (label->wordWrap() ? 0 : label->sizeHint().width()))
            cut << QStringLiteral("%1: %2x%3 for %4").arg(label->text()).arg(label->width()).arg(label->height()).arg(needed);
    }
    // Each choice lies in the dialog's column, unless the column scrolls; the dialog on its screen.
    auto* column = dialog.findChild<QScrollArea*>();
    const bool scrolls = column && column->verticalScrollBar()->isVisible();
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        const QRect place(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        if (!scrolls && !dialog.rect().contains(place)) cut << QStringLiteral("button at %1,%2").arg(place.x()).arg(place.y());
    }
    if (!dialog.screen()->availableGeometry().contains(dialog.frameGeometry())) cut << QStringLiteral("past the screen");
    return cut;
}

} // namespace kestrova::test
