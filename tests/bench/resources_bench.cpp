// Loading a module's descriptions grows with what the files declare: the number of descriptions,
// the number of parameter ids in one description and the number of description files. Each
// benchmark loads a resource folder through the resource service, as message 1 does, and reports
// the growth fitted to a straight line: "BigO" is the time per item, and a small "RMS" (the error
// of that fit) says the time grows linearly.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/host.h"
#include "host/resources/resources.h"

namespace fs = std::filesystem;

namespace
{
// A module file name whose res/description folder holds the given files; removed at the end.
class ResourceFolder
{
public:
	ResourceFolder()
	{
		char tmpl[] = "/tmp/tarvo-bench-res-XXXXXX";
		if (::mkdtemp(tmpl))
			_dir = tmpl;
		fs::create_directories(_dir / "res" / "description");
	}
	~ResourceFolder() { fs::remove_all(_dir); }

	void Add(const std::string& name, const std::string& text)
	{
		std::ofstream(_dir / "res" / "description" / name, std::ios::binary) << text;
	}
	std::string ModuleFile() const { return (_dir / "m.xdl64").string(); }

private:
	fs::path _dir;
};

std::string Descriptions(int64_t first, int64_t count)
{
	std::string text;
	for (int64_t i = first; i < first + count; ++i)
		text += "description D" + std::to_string(i) + "\nparameter 1 type LONG\nend\n";
	return text;
}

void LoadEachIteration(benchmark::State& state, const ResourceFolder& folder, int64_t items)
{
	host::InitHost();
	ResourceService& service = host::GetResourceService();
	for (auto _ : state)
	{
		void* handle = service.Load(folder.ModuleFile().c_str());
		if (!handle)
		{
			state.SkipWithError(host::LastResourceError().c_str());
			break;
		}
		service.Free(handle);
	}
	state.SetComplexityN(items);
	state.SetItemsProcessed(state.iterations() * items);
}

// n descriptions of one parameter each, in two files (at n = 32768 each file holds about 600 KB).
void BM_LoadManyDescriptions(benchmark::State& state)
{
	const int64_t n = state.range(0);
	ResourceFolder folder;
	folder.Add("a.desc", Descriptions(0, n / 2));
	folder.Add("b.desc", Descriptions(n / 2, n - n / 2));
	LoadEachIteration(state, folder, n);
}
BENCHMARK(BM_LoadManyDescriptions)->RangeMultiplier(2)->Range(1 << 10, 1 << 15)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// One description of n parameters (at n = 32768 the file holds about 850 KB).
void BM_LoadManyParameters(benchmark::State& state)
{
	const int64_t n = state.range(0);
	std::string text = "description Big\n";
	for (int64_t i = 0; i < n; ++i)
		text += "parameter " + std::to_string(i) + " type REAL\n";
	text += "end\n";
	ResourceFolder folder;
	folder.Add("big.desc", text);
	LoadEachIteration(state, folder, n);
}
BENCHMARK(BM_LoadManyParameters)->RangeMultiplier(2)->Range(1 << 10, 1 << 15)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// n files of 256 descriptions each (the host reads at most 256 files per folder).
void BM_LoadManyFiles(benchmark::State& state)
{
	constexpr int64_t kPerFile = 256;
	const int64_t n = state.range(0);
	ResourceFolder folder;
	for (int64_t f = 0; f < n; ++f)
		folder.Add("f" + std::to_string(f) + ".desc", Descriptions(f * kPerFile, kPerFile));
	LoadEachIteration(state, folder, n * kPerFile);
}
BENCHMARK(BM_LoadManyFiles)->RangeMultiplier(2)->Range(8, 256)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
} // namespace
