// The small line icons of the controls, drawn as paths so that they take the colour of the
// control's state and stay sharp at every scale. A screen that needs another icon adds it here.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace mirelo {

enum class Glyph {
    gear,
    chevronRight,
    arrowLeft,
    arrowRight,
    openInBrowser, // an arrow leaving a box
    document,
    clock,
    checkCircle,     // a tick in a ring: all is well
    warningTriangle, // a triangle holding an exclamation mark
    errorCircle,     // a ring holding an exclamation mark
    turningArrows,   // two arrows chasing round a circle: work is going on
    exportReport,    // an arrow rising out of a tray
    folder,
    save,        // a tray with an arrow into it
    check,       // done
    cross,       // a close button
    exclamation, // failed
    minus,       // skipped
    chevronUp,
    chevronDown,
    plus,
    arrowsLeftRight, // horizontal zoom
    arrowsUpDown,    // vertical zoom
    trash,           // delete
    play,            // a triangle pointing right
    signOut,         // an arrow leaving a door
    pencil,          // edit
    swapArrows,      // two opposed arrows: move elsewhere
    link,            // two chain links: follows the one before
    stackedSquares,  // one square behind another: a copy at the same place
    grip,            // two columns of dots: drag to move
    infoCircle,      // a ring holding an i
    tag,             // a label with a hole: a category
};

// Draws the glyph centred in `box` (a square is best) with strokes of `colour`.
void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour);

} // namespace mirelo
