#pragma once
// How a note's style turns into what is drawn: the note font and the note colours. The note card,
// and every preview of it, draw with these.

#include <QColor>
#include <QFont>
#include <Qt>

#include "model/note_style.h"

namespace brim {

// The colour as drawn: its sRGB components with its own alpha times `opacity`.
QColor viewColor(const RGBAColor& color, qreal opacity = 1.0);

// The system font at the style's font size (in points, one point per logical pixel), bold when the
// style says so, else regular.
QFont noteFont(const NoteStyle& style);

// The horizontal alignment of the note's lines: leading and trailing are the left and right sides
// whatever the text's direction.
Qt::Alignment textAlignment(NoteTextAlignment alignment);

}  // namespace brim
