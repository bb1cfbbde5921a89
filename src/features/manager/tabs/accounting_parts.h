#pragma once
// Small pieces the accounting and report panes share: a plain-text label, a card, an outlined
// button, a table as tall as its lines, and the fixed "DA" amount.
#include <QColor>
#include <QString>

class QDateTime;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;

namespace kestrova::accounting_parts {

// Amounts of the back office are always in "DA", whatever the till's symbol.
QString money(double amount);
QLabel* plain(const QString& text);
// A white card with a light border (or the given tints).
QFrame* card(const QString& background = QStringLiteral("white"), const QString& border = QStringLiteral("#E0E0E0"));
QPushButton* outlined(const QString& text, const QColor& colour);
// A light grey heading, no selection, and a height that shows every line: the page scrolls.
void styleTable(QTableWidget* table);
void fitTableHeight(QTableWidget* table);
// A page that scrolls up and down, its column 16 from the edges; the column is handed back.
QScrollArea* scrollingPage(QVBoxLayout*& column, int spacing);
// A period written "dd/MM/yyyy — dd/MM/yyyy".
QString periodText(const QDateTime& start, const QDateTime& end);

} // namespace kestrova::accounting_parts
