// Costs of the spline visualisation that grow with the number of points: copying points, drawing
// one frame of the user area, and writing and reading a value's scene record.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "host/gui.h"
#include "host/host.h"
#include "host/plugins.h"
#include "host/scene_file.h"
#include "splvis/splinevis.h"

namespace
{
void Fill(iSplineVisDataType& v, int64_t n)
{
	v._points.Flush();
	for (int64_t i = 0; i < n; ++i)
		(void)v._points.Append(Vector(static_cast<Float64>(i % 400), static_cast<Float64>(i % 50), 0.0));
}

void EnsureRegistered()
{
	host::InitHost();
	if (!host::FindDataTypeClass(CUSTOMDATATYPE_SPLINEVIS))
		RegisterSplineVis();
}

void BM_CopyFrom(benchmark::State& state)
{
	host::InitHost();
	iSplineVisDataType src, dst;
	Fill(src, state.range(0));
	for (auto _ : state)
	{
		dst.CopyFrom(src);
		benchmark::DoNotOptimize(dst._points.GetCount());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyFrom)->RangeMultiplier(16)->Range(16, 1 << 20);

// The data type class's copy: what the host runs every time a parameter value is stored.
void BM_CopyData(benchmark::State& state)
{
	host::InitHost();
	SplineVisDataType cls;
	iSplineVisDataType src, dst;
	Fill(src, state.range(0));
	for (auto _ : state)
	{
		cls.CopyData(reinterpret_cast<const CustomDataType*>(&src), reinterpret_cast<CustomDataType*>(&dst), nullptr);
		benchmark::DoNotOptimize(dst._points.GetCount());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyData)->RangeMultiplier(16)->Range(16, 1 << 20);

class FrameHarness : public GeDialog
{
public:
	explicit FrameHarness(GeUserArea& ua) : _ua(ua) {}
	Bool CreateLayout() override { return AttachUserArea(_ua, AddUserArea(IDC_SPLINEVIS_USERAREA, 0, 400, 50), 4); }

private:
	GeUserArea& _ua;
};

// One frame of the user area: chamber, knob, text and a marker per point.
void BM_UserAreaFrame(benchmark::State& state)
{
	host::InitHost();
	auto area = std::make_unique<SplineVisUserArea>();
	auto harness = std::make_unique<FrameHarness>(*area);
	if (!host::ShowPanel(harness->Get(), 1, 0, 0, 500, [](const BaseContainer&) { return true; }))
	{
		state.SkipWithError("the host did not show the user area");
		return;
	}
	Fill(area->_initialData, state.range(0));
	for (auto _ : state)
	{
		area->_time = static_cast<Float64>(state.iterations() % 61);
		area->Redraw(false);
		host::FlushGui();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	host::HidePanel(harness->Get());
	harness.reset();
	area.reset();
}
BENCHMARK(BM_UserAreaFrame)->RangeMultiplier(16)->Range(1, 1 << 16);

// A value's scene record written through the host's stream, and read back into a new value.
void BM_SceneRecordWrite(benchmark::State& state)
{
	EnsureRegistered();
	GeData value(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
	iSplineVisDataType* v = value.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	if (!v)
	{
		state.SkipWithError("no spline visualisation value");
		return;
	}
	Fill(*v, state.range(0));
	std::vector<uint8_t> record;
	for (auto _ : state)
	{
		record.clear();
		const std::string err = host::WriteCustomRecord(value, record);
		benchmark::DoNotOptimize(err);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(record.size()));
}
BENCHMARK(BM_SceneRecordWrite)->RangeMultiplier(16)->Range(16, 1 << 20);

void BM_SceneRecordRead(benchmark::State& state)
{
	EnsureRegistered();
	GeData value(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
	iSplineVisDataType* v = value.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	if (!v)
	{
		state.SkipWithError("no spline visualisation value");
		return;
	}
	Fill(*v, state.range(0));
	std::vector<uint8_t> record;
	if (!host::WriteCustomRecord(value, record).empty())
	{
		state.SkipWithError("the record could not be written");
		return;
	}
	for (auto _ : state)
	{
		GeData back;
		const std::string err = host::ReadCustomRecord(CUSTOMDATATYPE_SPLINEVIS, record.data(), record.size(), 1, back);
		benchmark::DoNotOptimize(err);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(record.size()));
}
BENCHMARK(BM_SceneRecordRead)->RangeMultiplier(16)->Range(16, 1 << 20);
} // namespace
