#pragma once
// The parts of a till dialog that offers a column of choices (the variant and unit choosers).
//
// ChoiceButton: a wide button laid out with labels of its own (a name, a line under it, a price on
// the right). It takes the height its labels need at the width it is given, so a long name wraps
// and is read whole, where a plain button would keep one line's height and clip it.
//
// ChoiceColumn: the column of those buttons. It asks for the height of all its choices at its
// width and, when the dialog cannot be that tall on the screen (many extra codes, a large text),
// scrolls them.
//
// ChoiceListKeys: the keys of such a dialog. Up and Down move the keyboard from one choice to the
// next and stop at the first and the last, Home and End go to the ends, and Enter typed by hand
// presses the button that has the keyboard. A scanner never picks a choice: the dialog's scan guard
// holds back the Enter that ends a burst, the burst's characters are dropped here (a space among
// them would press the focused choice), and the dialog's scan note comes up to say that the code
// was not taken.

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

class QDialog;

namespace kestrova {

class ChoiceButton : public QPushButton {
public:
    explicit ChoiceButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
};

class ChoiceColumn : public QScrollArea {
    Q_OBJECT
public:
    explicit ChoiceColumn(QWidget* parent = nullptr);

    // Where the choices go, one under the other.
    QVBoxLayout* column() const { return column_; }
    // Measures the choices again at this width of the column; a width of 0 or less takes the
    // width they ask for.
    void measure(int width);

    QSize sizeHint() const override { return hint_; }
    QSize minimumSizeHint() const override;

private:
    QWidget* content_;
    QVBoxLayout* column_;
    QSize hint_;
};

// Sizes a chooser to the height its content needs at its width, within the height of its screen;
// a chooser on screen keeps its centre. The width is `width` (the one the dialog asks for when 0),
// or more when a word or a price would not fit in it.
void fitChooserToContent(QDialog* dialog, int width = 0);

class ChoiceListKeys : public QObject {
public:
    // `scanNote` is a hidden line of the dialog, shown at the first burst.
    ChoiceListKeys(QDialog* dialog, QLabel* scanNote);

    // The choices in their order; `current` (one of them, or the first when null) takes the keyboard.
    void setChoices(const QList<QPushButton*>& choices, QPushButton* current);
    // Another button of the dialog ("Annuler"): Enter presses it when it has the keyboard.
    void watch(QPushButton* button);
    // Gives the keyboard back to the current choice, when the dialog is shown with none.
    void focusCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveTo(int index);
    void showScanNote();

    QDialog* dialog_;
    QPointer<QLabel> scanNote_;
    QList<QPointer<QPushButton>> choices_;
    QPointer<QPushButton> current_;
};

} // namespace kestrova
