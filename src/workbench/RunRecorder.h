#pragma once
#include <optional>
#include <set>
#include <utility>

#include "RunJournal.h"
#include "WorkbenchModel.h"

namespace lumocal {

// What a run leaves in the journal, from the reports the workbench and lumocal-cli
// already receive: its start with the meters as found, each program's end, each
// process result and each factor set. A journal that fails a write is logged by it;
// the run goes on.
class TRunRecorder {
public:
    explicit TRunRecorder(TRunJournal& journal) : FJournal(journal) {}

    // A new run: base holds station, head and serial; the meters' identities and
    // factors come from the engine. The run's ID, empty when it could not be written.
    QString Begin(const TLumoCalibThread& engine, TRunStart base);
    const QString& Id() const { return FId; }

    // The report after a program's tries, the first time p carries it in this run
    // (the engine hands the same report over more than once); recorded.
    std::optional<TProgramReport> ProgramEnded(const TK722FktTestArray& programs, const TProcess& p);
    void ProcessResult(const TProcess& p, const TProcessResult& result);
    void End(TRunEnd end);

private:
    TRunJournal& FJournal;
    QString FId;
    std::set<std::pair<int32_t, int32_t>> FEnded; // process, program
};

// The meters' identities and factors of the engine, into a run's start.
void DescribeMeters(const TLumoCalibThread& engine, TRunStart& start);

} // namespace lumocal
