// ostrel-layout: prints where each control of the window lies, one line per control:
//   NAME LEFT TOP WIDTH HEIGHT
// in pixels of the window's client area at 100 %, taken from the window itself as the layout
// table builds it. Scripts that click or look at the real window read their positions from
// here, so they can't drift from the layout. Runs on the offscreen platform; needs no display.
#include "form/form1.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTextStream>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ostrel::Form1 form;
    // Layout names only (Frame4, Command5, …), not the inner parts Qt names itself.
    const QRegularExpression layoutName(QStringLiteral("^[A-Z][a-z]+[0-9]+$"));
    QTextStream out(stdout);
    for (const QWidget *widget : form.findChildren<QWidget *>()) {
        if (!layoutName.match(widget->objectName()).hasMatch())
            continue;
        const QPoint at = widget->mapTo(&form, QPoint(0, 0));
        out << widget->objectName() << ' ' << at.x() << ' ' << at.y() << ' ' << widget->width()
            << ' ' << widget->height() << '\n';
    }
    return 0;
}
