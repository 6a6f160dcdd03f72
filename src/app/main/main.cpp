// Temporary entry: reads the notes file and reports what it holds.
#include <QCoreApplication>
#include <QTextStream>

#include "model/notes_file_codec.h"
#include "platform/qt/qt_file_system.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    brim::QtFileSystem files;
    const QString path = brim::NotesFileCodec::defaultFileURL(files);
    out << "Brimoleta " << BRIMOLETA_VERSION << "\n";
    if (!files.exists(path)) {
        out << "Aucun fichier de notes : " << path << "\n";
        return 0;
    }
    const auto data = files.read(path);
    if (!data) {
        out << "Lecture impossible : " << data.error().description << "\n";
        return 1;
    }
    const auto notes = brim::NotesFileCodec::decode(data.value());
    if (!notes) {
        out << "Fichier illisible : " << notes.error().description() << "\n";
        return 1;
    }
    out << notes.value().size() << " note(s) dans " << path << "\n";
    for (const auto& note : notes.value())
        out << " - " << note.content.title().value_or(QStringLiteral("(sans titre)")) << "\n";
    return 0;
}
