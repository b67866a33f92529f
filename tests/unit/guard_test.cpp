// The guard on the seam between host and module: whatever a host service or a module hook throws
// becomes one console line naming the call, and the call answers as failed. (A whole module whose
// hooks throw: loader_test.cpp and the headless-host end-to-end test.)
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host/console/console_log.h"
#include "host/core/guard.h"
#include "host/core/guarded_services.h"
#include "host/core/host.h"
#include "host/documents/hyperfile_stream.h"
#include "host/plugins/registry.h"
#include "sdk/entity.h"
#include "sdk/memory.h"
#include "test_plugins.h"

namespace
{
using namespace testplugins;

class Guard : public testsupport::TestPluginsTest
{
protected:
	static std::vector<std::string> Lines()
	{
		std::vector<std::string> out;
		for (const auto& line : host::GetConsoleLines())
			out.push_back(line.text);
		return out;
	}
};

TEST_F(Guard, WhatWasThrownBecomesTheReasonOnOneLine)
{
	struct Case
	{
		void (*fn)();
		const char* line;
	};
	const Case cases[] = {
		{[] { throw std::bad_alloc(); }, "Probe::Call failed: out of memory"},
		{[] { throw std::runtime_error("the reason"); }, "Probe::Call failed: the reason"},
		{[] { throw 42; }, "Probe::Call failed: unknown exception"},
	};
	for (const Case& c : cases)
	{
		host::ClearConsole();
		EXPECT_EQ(host::Guarded("Probe::Call", -1, [&] {
			c.fn();
			return 1;
		}), -1);
		EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
	}
	host::ClearConsole();
	EXPECT_EQ(host::Guarded("Probe::Call", -1, [] { return 1; }), 1);
	EXPECT_TRUE(Lines().empty()) << "a call that returns is not reported";
}

// The guarded services are what the host table holds: an implementation that throws answers the
// module null (or does nothing) instead of unwinding into it.
// A module's error text reaches a message bounded and on one line, whatever its length.
TEST(ModuleErrorText, IsOneLineOfAtMostItsBoundWithTheCutMarked)
{
	const size_t bound = host::kMaxModuleErrorText;
	const struct
	{
		std::string text;
		std::string expected;
	} cases[] = {
		{"", ""},
		{"plain", "plain"},
		{"two\nlines\r\n", "two lines  "},
		{std::string(bound, 'x'), std::string(bound, 'x')},
		{std::string(bound + 1, 'x'), std::string(bound, 'x') + "..."},
		{std::string(1 << 20, 'y'), std::string(bound, 'y') + "..."},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.text.size());
		const voduv::Error error = voduv::IllegalStateError(VODUV_SOURCE_LOCATION, String(c.text));
		EXPECT_EQ(host::ModuleErrorText(error), c.expected);
	}
}

TEST_F(Guard, AServiceThatThrowsAnswersAFailedCall)
{
	class ThrowingMemory final : public MemoryService
	{
	public:
		void* Alloc(Int, Bool, const char*, Int32, const char*) override { throw std::bad_alloc(); }
		void Free(void*) override { throw std::logic_error("not a block of mine"); }
	};
	ThrowingMemory impl;
	host::GuardedMemoryService<ThrowingMemory> guarded(impl);
	MemoryService& memory = guarded;
	EXPECT_EQ(memory.Alloc(16, false, __FILE__, __LINE__, "Probe"), nullptr);
	memory.Free(&impl);
	EXPECT_EQ(Lines(), (std::vector<std::string>{"MemoryService::Alloc failed: out of memory",
						   "MemoryService::Free failed: not a block of mine"}));
}

// The typed and object services of the typed interface, likewise: a look-up that throws finds
// nothing, a class that cannot be made is null, an entity that cannot be resolved holds nothing.
TEST_F(Guard, TheTypedAndObjectServicesThatThrowAnswerAFailedCall)
{
	class ThrowingTyped final : public TypedService
	{
	public:
		const voduv::DataTypeImpl* FindDataType(const voduv::Id&) override { throw std::runtime_error("registry broke"); }
		const voduv::DataTypeImpl* GetEmptyDataType() override { throw std::bad_alloc(); }
	};
	class ThrowingObjects final : public ObjectService
	{
	public:
		voduv::ClassInterface* AllocClass(const voduv::EntityBase&, const void*, Int32) override { throw std::bad_alloc(); }
		Bool ResolveEntity(voduv::EntityBase&) override { throw std::runtime_error("entity broke"); }
	};
	ThrowingTyped typedImpl;
	ThrowingObjects objectsImpl;
	host::GuardedTypedService<ThrowingTyped> guardedTyped(typedImpl);
	host::GuardedObjectService<ThrowingObjects> guardedObjects(objectsImpl);
	TypedService& typed = guardedTyped;
	ObjectService& objects = guardedObjects;
	voduv::EntityBase entity;
	EXPECT_EQ(typed.FindDataType(voduv::Id("float64")), nullptr);
	EXPECT_EQ(typed.GetEmptyDataType(), nullptr);
	EXPECT_EQ(objects.AllocClass(entity, nullptr, 0), nullptr);
	EXPECT_FALSE(objects.ResolveEntity(entity));
	EXPECT_EQ(Lines(), (std::vector<std::string>{"TypedService::FindDataType failed: registry broke", "TypedService::GetEmptyDataType failed: out of memory",
						   "ObjectService::AllocClass failed: out of memory", "ObjectService::ResolveEntity failed: entity broke"}));
}

// A data type whose WriteData or ReadData throws: the record is refused with the usual error, the
// throw is one line before it.
TEST_F(Guard, ADataTypeWhoseStreamHooksThrowIsRefused)
{
	ProbeWrite = [](const ProbeValue*, HyperFile*) -> Bool { throw std::runtime_error("write broke"); };
	ProbeRead = [](ProbeValue*, HyperFile*, Int32) -> Bool { throw std::runtime_error("read broke"); };
	std::vector<uint8_t> record;
	EXPECT_EQ(host::WriteCustomRecord(GeData(ID_PROBE, DEFAULTVALUE), record).message(), "data type 1900004 could not write its value");
	const std::vector<uint8_t> one = host::Float64Record(1.0);
	GeData out(7);
	EXPECT_EQ(host::ReadCustomRecord(ID_PROBE, one.data(), one.size(), 0, out).message(), "data type 1900004 could not read its value");
	EXPECT_EQ(out.GetType(), DA_LONG) << "a failed read leaves the target alone";
	EXPECT_EQ(Lines(), (std::vector<std::string>{"CustomDataTypeClass::WriteData failed: write broke",
						   "CustomDataTypeClass::ReadData failed: read broke"}));
}
// A plug-in object whose GetId throws has no id: the host, which owns it from the call on, refuses
// and destroys it rather than registering it under the guard's answer.
TEST_F(Guard, APlugInWhoseGetIdThrowsIsRefusedAndDestroyed)
{
	static int destroyed = 0;
	class NoIdType final : public CustomDataTypeClass
	{
	public:
		~NoIdType() override { ++destroyed; }
		Int32 GetId() override { throw std::runtime_error("no id"); }
	};
	class NoIdGui final : public CustomGuiData
	{
	public:
		~NoIdGui() override { ++destroyed; }
		Int32 GetId() override { throw std::runtime_error("no id"); }
	};
	const size_t registered = host::ListPlugins().size();
	destroyed = 0;
	EXPECT_FALSE(RegisterCustomDataTypePlugin("no id", 0, NewObjClear(NoIdType), 0));
	EXPECT_FALSE(RegisterCustomGuiPlugin("no id", 0, NewObjClear(NoIdGui)));
	EXPECT_EQ(destroyed, 2);
	EXPECT_EQ(host::ListPlugins().size(), registered);
	EXPECT_EQ(Lines(), (std::vector<std::string>{"CustomDataTypeClass::GetId failed: no id", "CustomGuiData::GetId failed: no id"}));
}
// The SDK calls a data type's hooks for whoever holds a GeData, the host included, also from a
// destructor, where an escaping exception would end the process.
TEST_F(Guard, GeDataSurvivesAClassWhoseCompareAndFreeDataThrow)
{
	constexpr Int32 kType = 1900090;
	struct Value
	{
		Float64 v = 0.0;
	};
	class Throwing final : public CustomDataTypeClass
	{
	public:
		Int32 GetId() override { return kType; }
		CustomDataType* AllocData() override { return reinterpret_cast<CustomDataType*>(NewObjClear(Value)); }
		void FreeData(CustomDataType* data) override
		{
			Value* v = reinterpret_cast<Value*>(data);
			DeleteObj(v); // freed first: the throw is the fault, not a leak
			throw std::runtime_error("free broke");
		}
		Bool CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans*) override
		{
			*reinterpret_cast<Value*>(dst) = *reinterpret_cast<const Value*>(src);
			return true;
		}
		Int32 Compare(const CustomDataType*, const CustomDataType*) override { throw std::runtime_error("compare broke"); }
	};
	ExpectNoLeak({Live::Blocks});
	ASSERT_TRUE(RegisterCustomDataTypePlugin("throwing", 0, NewObjClear(Throwing), 0));
	{
		const GeData a(kType, DEFAULTVALUE);
		const GeData b(a);
		ASSERT_EQ(b.GetType(), kType);
		EXPECT_FALSE(a == b) << "a comparison that fails answers different";
	}
	EXPECT_EQ(Lines(), (std::vector<std::string>{"CustomDataTypeClass::Compare failed: compare broke",
						   "CustomDataTypeClass::FreeData failed: free broke", "CustomDataTypeClass::FreeData failed: free broke"}));
}
} // namespace
