// Costs of documents that grow with their content: adding objects by name as the `object` command
// does, reading a scene of many objects, reading a scene of many tags on one object of a long name,
// and a click on a shown value of many points.
//
// The object benchmarks report their complexity: time per object stays flat (linear in the number
// of objects) where looking a name up walked every object before.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/documents/scene_file.h"
#include "host/gui/attribute_view.h"
#include "host/gui/input.h"
#include "host/plugins/registry.h"
#include "sdk/memory.h"
#include "splvis/splinevis.h"

namespace
{
std::vector<std::string> Names(int64_t n)
{
	std::vector<std::string> names;
	names.reserve(static_cast<size_t>(n));
	for (int64_t i = 0; i < n; ++i)
		names.push_back("object " + std::to_string(i));
	return names;
}

// n objects added one after another, each name checked first, into a new document.
void BM_AddObjects(benchmark::State& state)
{
	host::InitHost();
	const std::vector<std::string> names = Names(state.range(0));
	for (auto _ : state)
	{
		BaseDocument* doc = host::NewDocument();
		for (const std::string& name : names)
			benchmark::DoNotOptimize(host::AddUniqueObject(doc, name));
		state.PauseTiming();
		host::DestroyDocument(doc);
		state.ResumeTiming();
	}
	state.SetComplexityN(state.range(0));
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddObjects)->RangeMultiplier(4)->Range(2500, 160000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Writes the document into a scene file, destroys it, and reads the file into a new document on
// each iteration; answers the file's bytes (none when it could not be written).
std::vector<uint8_t> ReadEachIteration(benchmark::State& state, BaseDocument* doc)
{
	std::vector<uint8_t> bytes;
	const std::string err = host::WriteScene(doc, bytes).message();
	host::DestroyDocument(doc);
	if (!err.empty())
	{
		state.SkipWithError(err.c_str());
		return {};
	}
	for (auto _ : state)
	{
		std::string error;
		BaseDocument* read = host::ReadScene(bytes.data(), bytes.size(), "bench", error);
		state.PauseTiming();
		if (!read)
			state.SkipWithError(error.c_str());
		host::DestroyDocument(read);
		state.ResumeTiming();
	}
	return bytes;
}

// A scene file of n objects read into a new document.
void BM_ReadSceneOfObjects(benchmark::State& state)
{
	host::InitHost();
	BaseDocument* doc = host::NewDocument();
	for (const std::string& name : Names(state.range(0)))
		host::AddObject(doc, name);
	ReadEachIteration(state, doc);
	state.SetComplexityN(state.range(0));
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadSceneOfObjects)->RangeMultiplier(4)->Range(2500, 160000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// A tag plug-in of the given description, for the benchmarks below that need tags.
class BenchTag : public TagData
{
public:
	static NodeData* Alloc() { return NewObjClear(BenchTag); }
};

// A fresh host with one description and the bench tag registered under `id` for it.
bool RegisterBenchTag(Int32 id, const char* descName, std::vector<host::DescriptionParameter> params)
{
	host::InitHost();
	host::ReleaseAllPlugins();
	host::ResetDocuments();
	host::Description d;
	d.name = descName;
	d.params = std::move(params);
	host::AddHostDescription(d);
	return RegisterTagPlugin(id, "Bench tag", TAG_VISIBLE, &BenchTag::Alloc, descName, nullptr, 0);
}

// A tag of no parameters, for the benchmark of many tags.
constexpr Int32 kPlainTag = 1900041;

// A scene of one object with 5,000 tags read into a new document; the argument is the length of the
// object's name, of control bytes (each quoted as four characters). A 64 KiB name reads in about the
// time of a short one: what a message would say about each tag is made only for an error.
void BM_ReadSceneOfManyTagsOnANamedObject(benchmark::State& state)
{
	if (!RegisterBenchTag(kPlainTag, "Tplainbench", {}))
	{
		state.SkipWithError("the tag did not register");
		return;
	}
	BaseDocument* doc = host::NewDocument();
	BaseObject* op = host::AddObject(doc, std::string(static_cast<size_t>(state.range(0)), '\x01'));
	for (int i = 0; i < 5000; ++i)
		host::CreateTag(op, kPlainTag, nullptr);
	const std::vector<uint8_t> bytes = ReadEachIteration(state, doc);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
	host::ResetDocuments();
	host::ReleaseAllPlugins();
}
BENCHMARK(BM_ReadSceneOfManyTagsOnANamedObject)->Arg(4)->Arg(65536)->Unit(benchmark::kMillisecond);

// A tag of one spline visualisation parameter, for the click benchmark.
constexpr Int32 kClickTag = 1900040;
constexpr Int32 kClickParam = 1;

// A left click on the spline visualisation GUI shown for a value of n points: the point is added,
// the value goes to the parameter through the action message, and the GUI gets it back. Each click
// copies the value where the road of an event asks for it, and draws every point once.
void BM_ClickOnSplineVisValue(benchmark::State& state)
{
	if (!RegisterBenchTag(kClickTag, "Tclickbench", {{kClickParam, CUSTOMDATATYPE_SPLINEVIS, 0, "Value", ""}}) || !RegisterSplineVis())
	{
		state.SkipWithError("the spline visualisation or the tag did not register");
		return;
	}
	std::string err;
	BaseTag* tag = host::CreateTag(host::AddObject(host::GetActiveDocumentNode(), "Cube"), kClickTag, &err);
	GeData value(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
	iSplineVisDataType* v = value.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	for (int64_t i = 0; v && i < state.range(0); ++i)
		(void)v->_points.Append(Vector(static_cast<Float64>(i % 400), static_cast<Float64>(i % 50), 0.0));
	if (!tag || !v || !host::StoreTagParameter(tag, kClickParam, value) || !host::ShowTagParameter(tag, kClickParam).ok())
	{
		state.SkipWithError("the value could not be shown");
		return;
	}
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(host::Click(200, 30, BFM_INPUT_MOUSELEFT, false));
		// Back to n points for the next click.
		state.PauseTiming();
		if (!host::StoreTagParameter(tag, kClickParam, value) || !host::ShowTagParameter(tag, kClickParam).ok())
			state.SkipWithError("the value could not be shown again");
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	host::CloseAttributeView();
	host::ResetDocuments();
	host::ReleaseAllPlugins();
}
BENCHMARK(BM_ClickOnSplineVisValue)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);
} // namespace
