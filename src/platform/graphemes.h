#pragma once
// User-perceived characters (extended grapheme clusters) as the current Unicode rules define them,
// from ICU, so that a note's title does not depend on the version of Qt installed.

#include <QList>
#include <QStringView>

namespace brim {

// The positions (in UTF-16 units) where user-perceived characters start, then the text's length:
// {0, ..., text.size()}. An empty text gives {0}.
QList<qsizetype> graphemeBoundaries(QStringView text);

}  // namespace brim
