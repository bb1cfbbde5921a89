#pragma once
// A yes-or-no question in a small dialog: a title, a text, a "no" action and a "yes" action that
// may be drawn in red for what cannot be undone.
#include <QDialog>
#include <functional>

class QPushButton;

namespace kestrova {

class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QString& text, const QString& noLabel, const QString& yesLabel,
                  bool destructive, QWidget* parent = nullptr);

    // Asks over the window of `over`; `answer` gets true for yes, false for no, a tap outside (when
    // it closes the dialog) or Escape. The dialog is returned for tests.
    static ConfirmDialog* ask(QWidget* over, const QString& title, const QString& text, const QString& noLabel,
                              const QString& yesLabel, std::function<void(bool yes)> answer,
                              bool destructive = true, bool tapOutsideCloses = true);

    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }

private:
    QPushButton* no_;
    QPushButton* yes_;
};

} // namespace kestrova
