#pragma once
// What every benchmark does first, once its application object exists: the program's own
// organisation and application names (its preferences cannot be read without them), with the
// preferences and the documents folder in a temporary home, so that a benchmark never reads the
// shop's server address nor writes into the user's files.
#include <QString>
#include <QTemporaryDir>

namespace kestrova::bench {

class BenchStart {
public:
    BenchStart();
    QString home() const { return home_.path(); }

private:
    QTemporaryDir home_;
};

} // namespace kestrova::bench
