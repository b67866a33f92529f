// Costs of the spline visualisation that grow with the number of points: copying points, drawing
// one frame of the user area, and writing and reading a value's scene record.
//
// The *VsBaseline benchmarks time an operation and a plain baseline of the same work on the same
// data, one after the other in every iteration, so that both see the same machine load. Their time
// is the operation's; the counter "ratio" is the operation's total time over the baseline's, and
// "baseline_ms" the baseline's time per iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "host/gui/windows.h"
#include "host/gui/input.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/documents/hyperfile_stream.h"
#include "splvis/splinevis.h"
#include "bench/paired.h"

namespace
{
void Fill(iSplineVisDataType& v, int64_t n)
{
	v._points.Flush();
	for (int64_t i = 0; i < n; ++i)
		(void)v._points.Append(Vector(static_cast<Float64>(i % 400), static_cast<Float64>(i % 50), 0.0));
}

using bench::Paired;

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

// CopyData against memcpy of the same bytes into memory that is already there (the destination's
// point array keeps its memory from one copy to the next, as it does in the host).
void BM_CopyDataVsMemcpy(benchmark::State& state)
{
	host::InitHost();
	SplineVisDataType cls;
	auto src = std::make_unique<iSplineVisDataType>();
	auto dst = std::make_unique<iSplineVisDataType>();
	Fill(*src, state.range(0));
	const size_t bytes = static_cast<size_t>(src->_points.GetCount()) * sizeof(Vector);
	std::vector<Vector> plain(static_cast<size_t>(src->_points.GetCount()));
	Paired(
		state,
		[&] {
			cls.CopyData(reinterpret_cast<const CustomDataType*>(src.get()), reinterpret_cast<CustomDataType*>(dst.get()), nullptr);
			benchmark::DoNotOptimize(dst->_points.begin());
			benchmark::ClobberMemory();
		},
		[&] {
			std::memcpy(plain.data(), src->_points.begin(), bytes);
			benchmark::DoNotOptimize(plain.data());
			benchmark::ClobberMemory();
		});
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CopyDataVsMemcpy)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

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
// 1, 16, 256, 4096, 10^4 and 65536 points: the time per point (items_per_second) stays flat.
BENCHMARK(BM_UserAreaFrame)->RangeMultiplier(16)->Range(1, 1 << 16)->Arg(10000);

// A registered spline visualisation value holding state.range(0) points; false (and the benchmark
// skipped) when none can be made.
bool FilledValue(benchmark::State& state, GeData& value)
{
	EnsureRegistered();
	value = GeData(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
	iSplineVisDataType* v = value.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	if (!v)
	{
		state.SkipWithError("no spline visualisation value");
		return false;
	}
	Fill(*v, state.range(0));
	return true;
}

// The value's scene record as the host's stream writes it.
bool RecordOf(benchmark::State& state, const GeData& value, std::vector<uint8_t>& record)
{
	if (!host::WriteCustomRecord(value, record).ok())
	{
		state.SkipWithError("the record could not be written");
		return false;
	}
	return true;
}

// A value's scene record written through the host's stream, and read back into a new value.
void BM_SceneRecordWrite(benchmark::State& state)
{
	GeData value;
	if (!FilledValue(state, value))
		return;
	std::vector<uint8_t> record;
	for (auto _ : state)
	{
		record.clear();
		const std::string err = host::WriteCustomRecord(value, record).message();
		benchmark::DoNotOptimize(err);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(record.size()));
}
BENCHMARK(BM_SceneRecordWrite)->RangeMultiplier(16)->Range(16, 1 << 20);

void BM_SceneRecordRead(benchmark::State& state)
{
	GeData value;
	std::vector<uint8_t> record;
	if (!FilledValue(state, value) || !RecordOf(state, value, record))
		return;
	for (auto _ : state)
	{
		GeData back;
		const std::string err = host::ReadCustomRecord(CUSTOMDATATYPE_SPLINEVIS, record.data(), record.size(), 1, back).message();
		benchmark::DoNotOptimize(err);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(record.size()));
}
BENCHMARK(BM_SceneRecordRead)->RangeMultiplier(16)->Range(16, 1 << 20);

// The host's stream is a byte vector in memory: each item is a kind byte and its little-endian
// payload. The baselines do the same buffered work by hand, without the stream: append the same
// bytes item by item to a byte vector that keeps its memory, and read them back item by item
// (checking each kind byte) into a growing array of points.
constexpr uint8_t kItemInt64 = 2;
constexpr uint8_t kItemVector = 4;

void PlainWrite(const iSplineVisDataType& v, std::vector<uint8_t>& out)
{
	out.clear();
	uint8_t item[25];
	const Int64 count = v._points.GetCount();
	item[0] = kItemInt64;
	std::memcpy(item + 1, &count, 8);
	out.insert(out.end(), item, item + 9);
	item[0] = kItemVector;
	for (const Vector& p : v._points)
	{
		std::memcpy(item + 1, &p.x, 8);
		std::memcpy(item + 9, &p.y, 8);
		std::memcpy(item + 17, &p.z, 8);
		out.insert(out.end(), item, item + 25);
	}
}

bool PlainRead(const std::vector<uint8_t>& in, std::vector<Vector>& points)
{
	points.clear();
	const uint8_t* pos = in.data();
	const uint8_t* end = pos + in.size();
	Int64 count = 0;
	if (end - pos < 9 || *pos != kItemInt64)
		return false;
	std::memcpy(&count, pos + 1, 8);
	pos += 9;
	for (Int64 i = 0; i < count; ++i)
	{
		if (end - pos < 25 || *pos != kItemVector)
			return false;
		Vector p;
		std::memcpy(&p.x, pos + 1, 8);
		std::memcpy(&p.y, pos + 9, 8);
		std::memcpy(&p.z, pos + 17, 8);
		points.push_back(p);
		pos += 25;
	}
	return true;
}

void BM_SceneRecordWriteVsBaseline(benchmark::State& state)
{
	GeData value;
	if (!FilledValue(state, value))
		return;
	const iSplineVisDataType* v = value.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	std::vector<uint8_t> record, plain;
	Paired(
		state,
		[&] {
			const std::string err = host::WriteCustomRecord(value, record).message();
			benchmark::DoNotOptimize(err);
			benchmark::DoNotOptimize(record.data());
		},
		[&] {
			PlainWrite(*v, plain);
			benchmark::DoNotOptimize(plain.data());
		});
	if (record != plain)
		state.SkipWithError("the baseline did not write the stream's bytes");
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(record.size()));
}
BENCHMARK(BM_SceneRecordWriteVsBaseline)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SceneRecordReadVsBaseline(benchmark::State& state)
{
	GeData value;
	std::vector<uint8_t> record;
	if (!FilledValue(state, value) || !RecordOf(state, value, record))
		return;
	Int64 read = 0, plainRead = 0;
	Paired(
		state,
		[&] {
			GeData back;
			const std::string err = host::ReadCustomRecord(CUSTOMDATATYPE_SPLINEVIS, record.data(), record.size(), 1, back).message();
			const iSplineVisDataType* b = back.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
			read = b ? b->_points.GetCount() : -1;
			benchmark::DoNotOptimize(err);
		},
		[&] {
			// A new array each time, as the read makes a new value.
			std::vector<Vector> points;
			PlainRead(record, points);
			plainRead = static_cast<Int64>(points.size());
			benchmark::DoNotOptimize(points.data());
		});
	if (read != state.range(0) || plainRead != state.range(0))
		state.SkipWithError("a read did not give every point back");
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(record.size()));
}
BENCHMARK(BM_SceneRecordReadVsBaseline)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
