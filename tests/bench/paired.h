// Paired benchmarks: an operation and a plain baseline of the same work on the same data, run one
// after the other in every iteration so that both see the same machine load. The benchmark's time
// is the operation's (use ->UseManualTime()); the counter "ratio" is the operation's total time over
// the baseline's, and "baseline_ms" the baseline's time per iteration.
#pragma once
#include <benchmark/benchmark.h>
#include <chrono>

namespace bench
{
using Clock = std::chrono::steady_clock;

// Runs subject and baseline once per iteration and reports the subject's time and the ratio.
template <typename Subject, typename Baseline>
void Paired(benchmark::State& state, Subject&& subject, Baseline&& baseline)
{
	double subjectSeconds = 0.0, baselineSeconds = 0.0;
	for (auto _ : state)
	{
		const Clock::time_point t0 = Clock::now();
		subject();
		const Clock::time_point t1 = Clock::now();
		baseline();
		const Clock::time_point t2 = Clock::now();
		const double s = std::chrono::duration<double>(t1 - t0).count();
		state.SetIterationTime(s);
		subjectSeconds += s;
		baselineSeconds += std::chrono::duration<double>(t2 - t1).count();
	}
	if (state.iterations() > 0 && baselineSeconds > 0.0)
	{
		state.counters["ratio"] = subjectSeconds / baselineSeconds;
		state.counters["baseline_ms"] = 1e3 * baselineSeconds / static_cast<double>(state.iterations());
	}
}
} // namespace bench
