#include "platform/graphemes.h"

#include <unicode/ubrk.h>

#include <memory>

namespace brim {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// Making an iterator loads ICU's rules; one per thread is kept and given each text in turn.
UBreakIterator* characterIterator() {
    thread_local BreakIterator iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        BreakIterator made(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

}  // namespace

QList<qsizetype> graphemeBoundaries(QStringView text) {
    QList<qsizetype> boundaries{0};
    if (text.isEmpty()) return boundaries;
    UBreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    if (iterator) ubrk_setText(iterator, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        // Without ICU's data every UTF-16 unit that starts a code point counts as a character.
        for (qsizetype i = 1; i < text.size(); ++i)
            if (!text[i].isLowSurrogate()) boundaries.append(i);
        boundaries.append(text.size());
        return boundaries;
    }
    for (int32_t at = ubrk_next(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) boundaries.append(at);
    if (boundaries.last() != text.size()) boundaries.append(text.size());
    return boundaries;
}

}  // namespace brim
