// What loading a module costs. Each load first lets a forked child live the module's whole life
// (host/loader/trial_load.h), then loads the module in the host; the unload follows. Against that,
// a trial whose child does nothing: making, watching and reaping a child on this machine. The time
// is wall-clock time, as the host waits for its child.
#include <benchmark/benchmark.h>

#include <string>

#include "host/core/host.h"
#include "host/loader/loader.h"
#include "host/loader/trial_load.h"

namespace
{
void LoadAndUnload(benchmark::State& state, const std::string& module)
{
	host::InitHost();
	for (auto _ : state)
	{
		const host::Status loaded = host::LoadModule(module);
		const host::Status unloaded = loaded.ok() ? host::UnloadModule() : host::Status::Ok();
		if (!loaded.ok() || !unloaded.ok())
		{
			state.SkipWithError((loaded.message() + unloaded.message()).c_str());
			break;
		}
	}
}

void BM_LoadAndUnloadTarvo(benchmark::State& state) { LoadAndUnload(state, TARVO_MODULE_PATH); }
BENCHMARK(BM_LoadAndUnloadTarvo)->UseRealTime()->Unit(benchmark::kMillisecond);

// A module that registers nothing and reads no resources.
void BM_LoadAndUnloadASmallModule(benchmark::State& state) { LoadAndUnload(state, std::string(TARVO_TEST_MODULE_DIR) + "/good.xdl64"); }
BENCHMARK(BM_LoadAndUnloadASmallModule)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TrialOfAnEmptyLife(benchmark::State& state)
{
	for (auto _ : state)
	{
		const host::TrialResult r = host::TrialLoad([] {});
		if (r.outcome != host::TrialResult::Outcome::Passed)
		{
			state.SkipWithError(r.reason.c_str());
			break;
		}
	}
}
BENCHMARK(BM_TrialOfAnEmptyLife)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace
