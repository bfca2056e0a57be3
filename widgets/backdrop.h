#pragma once

class QWidget;

namespace ostrel {

// Makes a widget that draws over its parents' background (a label in a group box, a scroll bar)
// paint opaquely: before it paints, it draws what its parents show behind it, taken from them
// once and again only when they or it change. A repaint of it then never repaints the parents,
// which costs more than the widget itself when it changes every frame. Works for any kind of
// widget, its own paintEvent untouched.
void paintOverBackdrop(QWidget &widget);

} // namespace ostrel
