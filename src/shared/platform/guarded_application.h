#pragma once
// The application object of the program: the last guard at the edge of the event loop. A handler
// that lets an exception out would end the program in the middle of a sale; here it is logged and
// the event is dropped, and the till goes on.
#include <QApplication>

namespace kestrova {

class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kestrova
