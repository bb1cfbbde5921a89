#pragma once
// Keeps a keyboard-wedge scanner from confirming a form. A scanner types its code as a burst of
// keys ended by Enter; in a dialog that Enter would press the default button and store a record
// half filled in. Under the guard the burst's characters reach the focused field as typed, and its
// Enter moves the cursor to the next field instead. An Enter typed by hand, after the pause that
// a person always leaves or at the end of a few keys rolled quickly, keeps its usual effect.
//
// A form that names its code fields keeps a scan out of the others: a second scan lands where the
// first one moved the cursor, in a label or a quantity, and would stay there as a number nobody
// meant. There a burst is taken back, the field showing again what it held before it, and the form
// is told so that it can say where a code goes. In a code field the burst leaves the code alone,
// in place of what the field held, and the cursor moves on.
#include "shared/widgets/wedge_decoder.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace kestrova {

class ScanEnterGuard : public QObject {
public:
    // Guards every field of `dialog`, also the ones added later, for as long as the dialog lives.
    // `dialog` may also be a pane inside a window: then only its own fields are guarded.
    static ScanEnterGuard* install(QWidget* dialog);
    // The same, and a burst ended in any field but `codeFields` is taken back; `refused` gets the
    // field it was taken from (or the focused button), once the field shows its text again.
    static ScanEnterGuard* install(QWidget* dialog, const QList<QWidget*>& codeFields,
                                   std::function<void(QWidget* field)> refused);
    ~ScanEnterGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a field held before the first key of a burst reached it.
    struct Before {
        QPointer<QWidget> field;
        QString text;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
        int index = -1;  // a list box's choice
    };

    explicit ScanEnterGuard(QWidget* dialog);
    // The next field after `from` in the tab order, none past the last one.
    QWidget* nextField(QWidget* from) const;
    bool isCodeField(const QWidget* w) const;
    // Whether `w` is the guarded widget or lies inside it: a dialog, or a pane of a window.
    bool guards(const QWidget* w) const;
    static bool isPrintable(const QString& text);
    // A button or the dialog itself, where typed characters fill nothing.
    static bool takesNoText(const QWidget* w);
    void remember(QWidget* field);
    void takeBack(QWidget* field);
    void keepCodeAlone(QWidget* field);

    QWidget* dialog_;
    WedgeDecoder decoder_;
    QElapsedTimer monotonic_;
    bool swallowRelease_ = false;  // the release of an Enter taken from the dialog goes too
    bool sorting_ = false;         // code fields named: bursts elsewhere are taken back
    bool toldOfBurst_ = false;     // the form was told of the burst under way
    QList<QPointer<QWidget>> codeFields_;
    std::function<void(QWidget*)> refused_;
    Before before_;
};

} // namespace kestrova
