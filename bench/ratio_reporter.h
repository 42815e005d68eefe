#pragma once
// Console report that also keeps each benchmark's time per run, so a program can print how the driver's
// code compares with the outside references after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints "a is N x as fast as b" when both ran.
    void PrintRatio(const char* a, const char* b)
    {
        if (times.count(a) && times.count(b) && times[a] > 0)
            std::printf("%s is %.2fx as fast as %s\n", a, times[b] / times[a], b);
    }
    std::map<std::string, double> times;
};
