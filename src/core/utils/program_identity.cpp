/*
 * Hands both name constants to QCoreApplication, where a default-constructed QSettings later picks
 * them up.
 */
#include "core/utils/program_identity.h"

#include <QCoreApplication>

namespace kestrova {

void applyProgramIdentity() {
    QCoreApplication::setOrganizationName(kOrganizationName);
    QCoreApplication::setApplicationName(kApplicationName);
}

} // namespace kestrova
