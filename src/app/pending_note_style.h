#pragma once
// Stand-in for the note colour of model/note_style.h until that header is in the tree: the same
// record, field for field. Once model/note_style.h exists, delete this file and include that
// header in its place (menu_icons.h is the only user).

namespace brim {

struct RGBAColor {
    double red, green, blue, alpha;
};

}  // namespace brim
