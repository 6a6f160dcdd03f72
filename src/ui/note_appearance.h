#pragma once
// How a note's style turns into what is drawn: the note font and the note colours. The note card,
// and every preview of it, draw with these.

#include <QColor>
#include <QFont>

#include "model/note_style.h"

namespace brim {

// The colour as drawn: its sRGB components with its own alpha times `opacity`.
QColor viewColor(const RGBAColor& color, qreal opacity = 1.0);

// The system font at the style's font size (in points, one point per logical pixel), bold when the
// style says so, else regular.
QFont noteFont(const NoteStyle& style);

}  // namespace brim
