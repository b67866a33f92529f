// The module's code linked into the test process, set up as the host sets up a loaded module: its
// typed declarations resolve through the host, MeinDataType and its GUI are registered, and its
// class and registry-entry entities are initialised. Every test ends with the host's references
// and the entities' values dropped, and the allocator, objects and classes as they were before.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/gui/attribute_view.h"
#include "host/memory/allocator.h"
#include "host/plugins/registry.h"
#include "host/typed/converted_descriptions.h"
#include "host/typed/object_system.h"
#include "host/typed/registries.h"
#include "host/typed/typed_registry.h"
#include "sdk/data_value.h"
#include "sdk/uiconversion.h"
#include "splvis/meindatatype/customgui_meindatatype.h"
#include "splvis/meindatatype/meindatatype.h"

namespace uiconv_test
{
class InProcessModule : public ::testing::Test
{
protected:
	void SetUp() override
	{
		host::InitHost();
		host::CloseAttributeView();
		host::ReleaseAllPlugins();
		host::ResetDocuments();
		host::ClearConsole();
		host::ClearObjectReleaseLog();
		_blocks = host::GetAllocatorStats().liveBlocks;
		_objects = host::LiveObjectCount();
		_classes = host::LiveClassCount();
		_initialiser = g_voduv.initialiser;
		for (voduv::ModuleEntity* m = g_voduv.modules; m; m = static_cast<voduv::ModuleEntity*>(m->next))
			for (voduv::DeclarationEntity* d = m->declarations; d; d = static_cast<voduv::DeclarationEntity*>(d->next))
				_caches.emplace_back(d, d->cache);
		g_voduv.initialiser = &host::ResolveTypedDeclaration;
		host::AttachModuleRecord(&g_voduv);
		const voduv::Result<void> type = RegisterMeinDataType();
		ASSERT_TRUE(type.IsSuccess()) << type.GetError().GetMessage().GetStdString();
		const voduv::Result<void> gui = RegisterMeinDataTypeGui();
		ASSERT_TRUE(gui.IsSuccess()) << gui.GetError().GetMessage().GetStdString();
		host::InitializeModuleEntities(&g_voduv);
	}

	void TearDown() override
	{
		host::ClearFaultInjection();
		host::SetClassAllocationRefused(false);
		host::SetMethodTablesRefused(false);
		host::CloseAttributeView();
		host::DropTypedAttributes();
		host::ResetDocuments();
		host::ReleaseModuleEntities(&g_voduv);
		host::ClearEntityValues(&g_voduv);
		host::ReleaseAllPlugins();
		host::DetachModuleRecord(&g_voduv);
		g_voduv.initialiser = _initialiser;
		// Later tests in this process see the declarations as they found them.
		for (const auto& [declaration, cache] : _caches)
			declaration->cache = cache;
		EXPECT_EQ(host::LiveObjectCount(), _objects);
		EXPECT_EQ(host::LiveClassCount(), _classes);
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _blocks);
	}

	// The one UI conversion of the registry.
	static voduv::UiConversion Conversion()
	{
		const std::vector<host::RegistryValue> values = host::GetRegistryValues(voduv::UICONVERSIONS_REGISTRY_ID);
		EXPECT_EQ(values.size(), 1u);
		return values.empty() ? voduv::UiConversion() : voduv::UiConversion::From(values[0].value);
	}

	static voduv::DataType MeinType()
	{
		voduv::Result<voduv::DataType> t = voduv::GetDataType<kmw::MeinDataType>();
		EXPECT_TRUE(t.IsSuccess());
		EXPECT_FALSE(t.GetValue().IsEmpty());
		return t.GetValue();
	}

	// A typed value holding a copy of v.
	static voduv::Data Typed(const kmw::MeinDataType& v)
	{
		voduv::Result<voduv::Data> d = voduv::MakeData(v);
		EXPECT_TRUE(d.IsSuccess()) << d.GetError().GetMessage().GetStdString();
		return d.IsSuccess() ? std::move(d.GetValue()) : voduv::Data();
	}

	static voduv::Data Text(const char* text)
	{
		voduv::Result<voduv::Data> d = voduv::MakeData(String(text));
		EXPECT_TRUE(d.IsSuccess());
		return d.IsSuccess() ? std::move(d.GetValue()) : voduv::Data();
	}

	int64_t _blocks = 0;
	int64_t _objects = 0;
	int64_t _classes = 0;
	voduv::DeclarationInitialiser _initialiser = nullptr;
	std::vector<std::pair<voduv::DeclarationEntity*, const void*>> _caches;
};

// All six members equal (the marks, _value, both pointers, _scalar).
inline ::testing::AssertionResult SameMembers(const kmw::MeinDataType& a, const kmw::MeinDataType& b)
{
	if (a._markA == b._markA && std::memcmp(&a._value, &b._value, sizeof(Float64)) == 0 && a._gradient == b._gradient &&
		a._spline == b._spline && std::memcmp(&a._scalar, &b._scalar, sizeof(Float64)) == 0 && a._markZ == b._markZ)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "_value " << a._value << " / " << b._value << ", _scalar " << a._scalar << " / " << b._scalar;
}

inline const kmw::MeinDataType* HeldTyped(const voduv::Data& d)
{
	return voduv::HoldsValueOf<kmw::MeinDataType>(d) ? static_cast<const kmw::MeinDataType*>(d.GetPointer()) : nullptr;
}

inline const kmw::MeinDataType* HeldClassic(const GeData& d)
{
	return d.GetCustomDataType<kmw::MeinDataType>(CUSTOMDATATYPE_MEINDATATYPE);
}
} // namespace uiconv_test
