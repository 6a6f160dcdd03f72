// Placeholder entry: reports its version until the application shell exists.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "Brimoleta " << BRIMOLETA_VERSION << "\n";
    return 0;
}
