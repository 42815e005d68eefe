#pragma once
// Each benchmark's time as the median of its repetitions, so that one run disturbed on the shared machine
// swings no summary: the "median" aggregate when repetitions ran (all that
// --benchmark_report_aggregates_only leaves), else the median of the runs themselves. And the repetitions
// and interleaving that benchmarks setting two implementations side by side run with by default.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

class RunMedians {
public:
    using Run = benchmark::BenchmarkReporter::Run;
    // A run's time as `time` reads it (processor or wall time, in the run's unit).
    using TimeOf = std::function<double(const Run&)>;

    explicit RunMedians(TimeOf time) : m_Time(std::move(time)) {}

    // The name a run is known by: the function and its arguments ("EnginePeriod/16", "BM_Spatifex/sse2:1").
    static std::string NameOf(const Run& run)
    {
        return run.run_name.args.empty() ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
    }

    void Take(const std::vector<Run>& runs)
    {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = NameOf(run);
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                if (m_Runs.count(name) == 0 && m_Medians.count(name) == 0) m_Order.push_back(name);
                m_Runs[name].push_back(m_Time(run));
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                if (m_Runs.count(name) == 0 && m_Medians.count(name) == 0) m_Order.push_back(name);
                m_Medians[name] = m_Time(run);
            }
        }
    }

    // The median time of the benchmark, -1 when it did not run.
    double Median(const std::string& name) const
    {
        if (const auto aggregate = m_Medians.find(name); aggregate != m_Medians.end()) return aggregate->second;
        const auto found = m_Runs.find(name);
        if (found == m_Runs.end() || found->second.empty()) return -1.0;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        return n % 2 != 0 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

    // The benchmarks that ran, in the order they first reported.
    const std::vector<std::string>& Names() const { return m_Order; }

private:
    TimeOf m_Time;
    std::vector<std::string> m_Order;
    std::map<std::string, std::vector<double>> m_Runs;
    std::map<std::string, double> m_Medians;
};

// The command line with five repetitions, interleaved at random, unless it asks for repetitions or
// interleaving itself: two implementations measured in one process take turns, so a change in the machine's
// load falls on both. The strings live as long as the returned pointers are used.
class InterleavedArguments {
public:
    InterleavedArguments(int argc, char** argv)
    {
        bool repetitions = false, interleaving = false;
        for (int i = 0; i < argc; ++i) {
            m_Words.emplace_back(argv[i]);
            repetitions |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
            interleaving |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
        }
        if (!repetitions) m_Words.emplace_back("--benchmark_repetitions=5");
        if (!interleaving) m_Words.emplace_back("--benchmark_enable_random_interleaving=true");
        for (std::string& word : m_Words) m_Pointers.push_back(word.data());
        m_Pointers.push_back(nullptr);
        m_Count = static_cast<int>(m_Words.size());
    }
    InterleavedArguments(const InterleavedArguments&) = delete;
    InterleavedArguments& operator=(const InterleavedArguments&) = delete;

    int* Count() { return &m_Count; }
    char** Words() { return m_Pointers.data(); }

private:
    std::vector<std::string> m_Words;
    std::vector<char*> m_Pointers;
    int m_Count = 0;
};
