#pragma once
// The Tab order of a form as it is drawn: left to right, row by row. The order follows the form's
// layouts (a row of a box left to right, a grid row by row, a flow as it wraps, a scroll area's
// content, a stack's pages), not the order the widgets happened to be made in, so a field drawn
// left of another is reached first whatever the code that builds them.
class QWidget;

namespace kestrova::reading_order {

// Sets the Tab order of the widgets inside `form` that take the keyboard by Tab to its reading
// order, hidden ones too, so that a row shown later already stands in its place. Run again after
// rows are added or rebuilt.
void apply(QWidget* form);

} // namespace kestrova::reading_order
