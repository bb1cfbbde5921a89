#pragma once
// Fills the till's one entry to the back office's dialogs with the back office's own.
namespace kestrova {

void installBackOfficeDialogs();

} // namespace kestrova
