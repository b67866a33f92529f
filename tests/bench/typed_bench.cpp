// Costs of the typed data types: the accessor GetDataType once the declaration is resolved, against
// a plain atomic load; and constructing and copying a million MeinDataType values through the
// operation table (entries 1 and 3), against memcpy of the same bytes. Both print the counter
// "ratio" (see paired.h); the aims are 2x for the accessor and 1.2x for construct and copy.
//
// Adding typed attributes to one tag reports its complexity: time per attribute stays flat (linear
// in the number of attributes) where each add walked the tag's attributes, its description and its
// translation record before.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "bench/paired.h"
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/plugins/registry.h"
#include "host/resources/resources.h"
#include "host/typed/converted_descriptions.h"
#include "host/typed/object_system.h"
#include "host/typed/typed_registry.h"
#include "sdk/datatype.h"
#include "sdk/memory.h"
#include "splvis/meindatatype/customgui_meindatatype.h"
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

constexpr Int32 kAttributesTag = 1900041;

class AttributesTag : public TagData
{
public:
	static NodeData* Alloc() { return NewObjClear(AttributesTag); }
};

// n MeinDataType attributes added to one new tag, each made into its classic parameter by the
// module's UI conversion, as the `attribute` command adds them.
void BM_AddTypedAttributesToOneTag(benchmark::State& state)
{
	EnsureResolvable();
	host::ReleaseAllPlugins();
	host::ResetDocuments();
	host::Description d;
	d.name = "Tattributesbench";
	d.params = {{2001, DA_REAL, 0, "Own", "0.5"}};
	host::AddHostDescription(d);
	if (RegisterMeinDataType().IsError() || RegisterMeinDataTypeGui().IsError() ||
		!RegisterTagPlugin(kAttributesTag, "Attributes tag", TAG_VISIBLE, &AttributesTag::Alloc, "Tattributesbench", nullptr, 0))
	{
		state.SkipWithError("MeinDataType or the tag did not register");
		return;
	}
	host::InitializeModuleEntities(&g_voduv);
	const Int32 n = static_cast<Int32>(state.range(0));
	for (auto _ : state)
	{
		state.PauseTiming();
		std::string err;
		BaseTag* tag = host::CreateTag(host::AddObject(host::GetActiveDocumentNode(), "Cube"), kAttributesTag, &err);
		state.ResumeTiming();
		for (Int32 i = 1; tag && i <= n; ++i)
		{
			host::TypedAttributeRequest request;
			request.id = 5000 + i;
			request.typeId = "net.kolmworks.datatype.meindatatype";
			err = host::AddTypedAttribute(tag, std::move(request));
			if (!err.empty())
				break;
		}
		state.PauseTiming();
		if (!tag || !err.empty())
			state.SkipWithError(tag ? err.c_str() : "no tag");
		// The tag's attributes go with it.
		host::ResetDocuments();
		state.ResumeTiming();
	}
	state.SetComplexityN(n);
	state.SetItemsProcessed(state.iterations() * n);
	host::ReleaseModuleEntities(&g_voduv);
	host::ClearEntityValues(&g_voduv);
	host::ReleaseAllPlugins();
	host::ClearHostDescriptions();
}
BENCHMARK(BM_AddTypedAttributesToOneTag)->Arg(10000)->Arg(20000)->Arg(40000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
} // namespace
