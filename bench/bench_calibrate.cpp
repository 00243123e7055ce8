// A whole calibrate-and-test run of lumocal-cli against lumocal-sim (bytes paced at the
// instruments' baud rates): wall time and the tool's CPU against the run's floor.
// Run from a Release tree: build-release/bench/bench_calibrate [COLOURS]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "RunFloor.h"
#include "SimRadiometerModel.h"
#include "XmlSettings.h"

// The process environment, passed to posix_spawn so the shell and the CLI see the LUMOCAL_
// variables set below.
extern char** environ;

using namespace lumocal;

namespace {

// tv_usec is in microseconds, so 2 s and 500000 µs give 2.5 s.
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Sibling programs sit one folder up from this binary, e.g. bench/../lumocal-sim in the build
// tree.
QString Bin(const QString& name) { return QDir(QCoreApplication::applicationDirPath()).filePath("../" + name); }

// Writes the radiometer model's default responsivity as reference factors under
// Lightmeter/ILT5000. Each index gets a one-letter key from "WGOKBR", so index 2 is stored as "O".
void WriteReferenceFactors(const QString& settings)
{
    InitGlobalSettings(settings);
    const auto responsivity = lumocal::sim::TRadiometerModel::Default().Responsivity;
    for (size_t c = 0; c < responsivity.size(); ++c)
        GlobalSettings().RWSection("Lightmeter").RWSubSection("ILT5000").WriteFloat(
            QString(QChar::fromLatin1("WGOKBR"[c])), responsivity[c]);
    SaveGlobalSettings();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString colours = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("W,G,O,K,B,R");
    QTemporaryDir dir;
    const QString settings = dir.filePath("benchSettings.xml");
    WriteReferenceFactors(settings);

    QProcess sim;
    sim.start(Bin("lumocal-sim"), {"--port-dir", dir.path()});
    // The simulator must print its ready line within 10 s before the CLI opens its ports.
    // Otherwise the run stops with exit code 1.
    if (!sim.waitForReadyRead(10000) || !sim.readAllStandardOutput().contains("lumocal-sim ready")) {
        std::fprintf(stderr, "lumocal-sim did not start\n");
        return 1;
    }
    // Points the CLI at the simulated D2XX library and at a bus file inside the temporary folder.
    qputenv("LUMOCAL_D2XX", QFile::encodeName(Bin("liblumocal-d2xx-sim.so")));
    qputenv("LUMOCAL_FTDI_BUS", QFile::encodeName(dir.filePath("ftdi-bus.txt")));
    const QString out = dir.filePath("calibrate.out");
    // exec turns the shell into the CLI, so the pid that wait4 reaps and its rusage belong to the
    // CLI. Its stdout goes to a file that is parsed below.
    const QByteArray command = QStringLiteral("exec '%1' --settings '%2' --port-dir '%3' calibrate --colours %4 > '%5'")
                                   .arg(Bin("lumocal-cli"), settings, dir.path(), colours, out)
                                   .toLocal8Bit();
    const char* const args[] = {"/bin/sh", "-c", command.constData(), nullptr};
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0)
        return 1;
    int status = 0;
    rusage usage{};
    // Blocks until the CLI exits. usage then holds its user and system CPU time and its peak RSS.
    wait4(pid, &status, 0, &usage);
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The simulator is stopped only after the CLI has ended, so it serves the whole run.
    sim.terminate();
    sim.waitForFinished(5000);

    QFile file(out);
    file.open(QIODevice::ReadOnly);
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Program lines start with a number and a tab, and their last tab field is the step's
    // milliseconds. For example, a line ending "\t5210" adds 5210 to programMs.
    const QStringList programLines = lines.filter(QRegularExpression("^\\d+\\t"));
    const qsizetype programs = programLines.size();
    double programMs = 0; // each program line ends with the milliseconds its step took
    for (const QString& line : programLines)
        programMs += line.section('\t', -1).toDouble();
    // Lines starting "factor " or "test " are counted as calibration processes. Each one adds the
    // engine's pause between processes to the floor.
    const qsizetype processes = lines.filter(QRegularExpression("^(factor|test) ")).size();
    const double floorMs = bench::RunFloorMs(static_cast<double>(programs), static_cast<double>(processes));
    const double cpuMs = (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) * 1000;
    std::printf("exit %d, %lld programs, %lld processes\n", WEXITSTATUS(status), static_cast<long long>(programs),
                static_cast<long long>(processes));
    std::printf("floor %.0f ms, wall %.0f ms, ratio %.4f\n", floorMs, wallMs, wallMs / floorMs);
    if (programs > 0)
        std::printf("per program %.0f ms against its floor %.0f ms: ratio %.4f, excess %.0f ms\n",
                    programMs / static_cast<double>(programs), bench::kProgramFloorMs,
                    programMs / static_cast<double>(programs) / bench::kProgramFloorMs,
                    programMs / static_cast<double>(programs) - bench::kProgramFloorMs);
    // Everything the wall clock saw that the program lines did not account for.
    std::printf("start-up, processes and end outside the programs: %.0f ms\n", wallMs - programMs);
    std::printf("lumocal-cli CPU %.0f ms = %.2f %% of wall; max RSS %ld KiB\n", cpuMs, 100 * cpuMs / wallMs,
                usage.ru_maxrss);
    return WEXITSTATUS(status);
}
