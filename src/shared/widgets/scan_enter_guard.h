#pragma once
// Keeps a keyboard-wedge scanner from confirming a form. A scanner types its code as a burst of
// keys ended by Enter; in a dialog that Enter would press the default button and store a record
// half filled in. Under the guard the burst's characters reach the focused field as typed, and its
// Enter moves the cursor to the next field instead. An Enter typed by hand, after the pause that
// a person always leaves, keeps its usual effect.
#include "shared/widgets/wedge_decoder.h"

#include <QElapsedTimer>
#include <QObject>

class QWidget;

namespace kestrova {

class ScanEnterGuard : public QObject {
public:
    // Guards every field of `dialog`, also the ones added later, for as long as the dialog lives.
    static ScanEnterGuard* install(QWidget* dialog);
    ~ScanEnterGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScanEnterGuard(QWidget* dialog);
    // The next field after `from` in the tab order, none past the last one.
    QWidget* nextField(QWidget* from) const;

    QWidget* dialog_;
    WedgeDecoder decoder_;
    QElapsedTimer monotonic_;
    bool swallowRelease_ = false;  // the release of an Enter taken from the dialog goes too
};

} // namespace kestrova
