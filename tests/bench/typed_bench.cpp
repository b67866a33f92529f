// Costs of the typed data types: the accessor GetDataType once the declaration is resolved, against
// a plain atomic load; and constructing and copying a million MeinDataType values through the
// operation table (entries 1 and 3), against memcpy of the same bytes. Both print the counter
// "ratio" (see paired.h); the aims are 2x for the accessor and 1.2x for construct and copy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "bench/paired.h"
#include "host/core/host.h"
#include "host/typed/typed_registry.h"
#include "sdk/datatype.h"
#include "splvis/meindatatype/meindatatype.h"

namespace
{
void EnsureResolvable()
{
	host::InitHost();
	host::AttachModuleRecord(&g_voduv);
	g_voduv.initialiser = &host::ResolveTypedDeclaration;
}

constexpr int kCalls = 1000;

void BM_GetDataTypeVsAtomicLoad(benchmark::State& state)
{
	EnsureResolvable();
	const voduv::DataTypeImpl* resolved = voduv::GetDataType<kmw::MeinDataType>().GetValue().GetPointer();
	std::atomic<const void*> cache{resolved};
	bench::Paired(
		state,
		[&] {
			for (int i = 0; i < kCalls; ++i)
			{
				voduv::Result<voduv::DataType> t = voduv::GetDataType<kmw::MeinDataType>();
				benchmark::DoNotOptimize(t.GetValue().GetPointer());
			}
		},
		[&] {
			for (int i = 0; i < kCalls; ++i)
			{
				const void* p = cache.load(std::memory_order_acquire);
				benchmark::DoNotOptimize(p);
			}
		});
	state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_GetDataTypeVsAtomicLoad)->UseManualTime();

void BM_ConstructAndCopyVsMemcpy(benchmark::State& state)
{
	EnsureResolvable();
	const voduv::DataTypeImpl& t = *voduv::GetDataType<kmw::MeinDataType>().GetValue().GetPointer();
	const Int n = state.range(0);
	const size_t bytes = static_cast<size_t>(n) * sizeof(kmw::MeinDataType);
	std::unique_ptr<unsigned char[]> a(new unsigned char[bytes]), b(new unsigned char[bytes]), defaults(new unsigned char[bytes]);
	t.functions->construct(&t, defaults.get(), 48, n);
	std::memset(a.get(), 1, bytes);
	std::memset(b.get(), 1, bytes);
	bench::Paired(
		state,
		[&] {
			t.functions->construct(&t, a.get(), 48, n);
			t.functions->copyConstruct(&t, b.get(), 48, a.get(), 48, n);
			benchmark::DoNotOptimize(b.get());
			benchmark::ClobberMemory();
		},
		[&] {
			std::memcpy(a.get(), defaults.get(), bytes);
			std::memcpy(b.get(), a.get(), bytes);
			benchmark::DoNotOptimize(b.get());
			benchmark::ClobberMemory();
		});
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ConstructAndCopyVsMemcpy)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
