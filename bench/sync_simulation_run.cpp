// Runs the synchronisation simulation (tests/support/sync_simulation.h) with the seeds given, or
// with random ones, and prints one line per seed. bench/sync_simulation.sh drives it.
//   sync_simulation_run [--steps N] [--devices N] [--runs N] [--without KIND,...] [--explain] [seed...]
// KIND names a kind of step as the counts print it ("account changes", "zone resets", ...).
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextStream>

#include <chrono>

#include "support/sync_simulation.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    brim::test::SyncSimulationOptions options;
    int runs = 1;
    QList<std::uint64_t> seeds;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--steps") && i + 1 < args.size()) options.steps = args.at(++i).toInt();
        else if (arg == QLatin1String("--devices") && i + 1 < args.size()) options.devices = args.at(++i).toInt();
        else if (arg == QLatin1String("--runs") && i + 1 < args.size()) runs = args.at(++i).toInt();
        else if (arg == QLatin1String("--without") && i + 1 < args.size()) options.without = args.at(++i).split(u',');
        else if (arg == QLatin1String("--explain")) options.explain = true;
        else seeds.append(arg.toULongLong());
    }
    while (seeds.size() < runs) seeds.append(QRandomGenerator::system()->generate64() % 1000000000);

    QTextStream out(stdout);
    int failed = 0;
    for (const std::uint64_t seed : seeds) {
        options.seed = seed;
        const auto began = std::chrono::steady_clock::now();
        const brim::test::SyncSimulationResult result = brim::test::runSyncSimulation(options);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        if (!result.passed()) ++failed;
        out << "seed " << seed << " (" << options.steps << " steps, " << ms << " ms): " << result.summary() << Qt::endl;
    }
    out << seeds.size() - failed << " of " << seeds.size() << " runs converged" << Qt::endl;
    return failed == 0 ? 0 : 1;
}
