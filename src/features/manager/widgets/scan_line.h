#pragma once
// The red line under a card or form of the settings page that says a scanned code was set aside;
// hidden until the scan guard takes a burst back and its text is set.
class QLabel;

namespace kestrova {

QLabel* makeScanLine();

} // namespace kestrova
