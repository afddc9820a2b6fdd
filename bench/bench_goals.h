#pragma once

// Every benchmark program's run: a benchmark states how it stands against its
// goal as a counter named "vs_goal" or ending in "_vs_goal" (the figure divided
// by the goal, so at most 1 meets it). The program exits non-zero when any such
// counter is over 1 or any benchmark reported an error, so `make bench` ends
// red on a missed goal instead of printing it and passing. Kept free of Qt.

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace sleevebox::bench {

// Whether a counter states a figure against its goal.
inline bool isGoalCounter(const std::string &name)
{
    static const std::string suffix = "_vs_goal";
    return name == "vs_goal"
        || (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// The display reporter the command line asks for, and beside it the judge of
// each run: a run alone, or with repetitions their median (the figure the
// goals speak of), over its goal or in error, is a miss.
class GoalReporter : public benchmark::BenchmarkReporter {
public:
    GoalReporter()
        : m_display(benchmark::CreateDefaultDisplayReporter())
    { }

    bool ReportContext(const Context &context) override { return m_display->ReportContext(context); }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        m_display->ReportRuns(runs);
        for (const Run &run : runs)
            judge(run);
    }

    void Finalize() override
    {
        m_display->Finalize();
        for (const std::string &miss : m_misses)
            std::cerr << "MISSED: " << miss << '\n';
        std::cerr.flush();
    }

    const std::vector<std::string> &misses() const { return m_misses; }

private:
    void judge(const Run &run)
    {
        if (run.error_occurred) {
            m_misses.push_back(run.benchmark_name() + " failed: " + run.error_message);
            return;
        }
        const bool figure = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1;
        if (!figure)
            return;
        for (const auto &[name, counter] : run.counters) {
            if (isGoalCounter(name) && !(counter.value <= 1.0))
                m_misses.push_back(run.benchmark_name() + " " + name + " = " + std::to_string(counter.value));
        }
    }

    std::unique_ptr<benchmark::BenchmarkReporter> m_display;
    std::vector<std::string> m_misses;
};

// The whole run of a benchmark program once its application object exists:
// 0 when every benchmark ran and met its goals, 1 otherwise.
inline int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.misses().empty() ? 0 : 1;
}

} // namespace sleevebox::bench
