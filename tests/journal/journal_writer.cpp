// Writes a run and then programs into the journal in the folder given, saying
// "written N" after each record has been committed, until it is killed.
#include <cstdio>

#include <QCoreApplication>

#include "RunJournal.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    lumocal::TRunJournal journal(QString::fromLocal8Bit(argv[1]));
    const QString run = journal.BeginRun({});
    for (int n = 1;; ++n) {
        lumocal::TProgramReport report;
        report.Step = n;
        report.Reference = n * 1.5;
        if (run.isEmpty() || !journal.AddProgram(run, report))
            return 1;
        std::printf("written %d\n", n);
        std::fflush(stdout);
    }
}
