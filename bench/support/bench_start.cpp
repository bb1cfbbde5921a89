/*
 * Points the process's environment at a temporary home, then applies the program's identity, in
 * that order.
 */
#include "support/bench_start.h"

#include "core/utils/program_identity.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>

namespace kestrova::bench {

BenchStart::BenchStart() {
    if (!home_.isValid()) {
        std::fprintf(stderr, "cannot make a temporary home folder: %s\n", qPrintable(home_.errorString()));
        std::exit(1);
    }
    const QByteArray home = home_.path().toUtf8();
    // Processes started later inherit these variables, so a program launched by a benchmark uses
    // the same home.
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_DOCUMENTS_DIR", home + "/Documents");
    QDir(home_.path()).mkpath(QStringLiteral("Documents"));
    applyProgramIdentity();
}

} // namespace kestrova::bench
