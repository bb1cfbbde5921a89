#pragma once
// The program's organisation and application names, which say where its preferences live (the
// server address and password among them). The program and every tool or benchmark that opens a
// database set them through this one function, before anything reads a preference.
#include <QString>

namespace kestrova {

inline const QString kOrganizationName = QStringLiteral("Kestrova");
inline const QString kApplicationName = QStringLiteral("Kestrova");

// Needs the application object.
void applyProgramIdentity();

} // namespace kestrova
