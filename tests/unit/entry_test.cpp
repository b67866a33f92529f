// The module's entry c4d_main, called in-process: every action with its answer, the start-up count,
// the interface version check and the message forwarding.
#include <gtest/gtest.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include "host/core/host.h"
#include "host/resources/resources.h"
#include "sdk/entry.h"
#include "sdk/host_table.h"
#include "sdk/resource.h"
#include "tarvo.h"
#include "fixtures.h"

namespace fs = std::filesystem;

namespace
{
void* Ptr(intptr_t v) { return reinterpret_cast<void*>(v); }

// ModuleTest's tear-down brings the start-up count back to zero whatever the test left, and lets the
// host drop what the start hook registered.
class EntryTest : public testsupport::ModuleTest
{
protected:
	void SetUp() override
	{
		ModuleTest::SetUp();
		_table = *host::GetHostTable();
	}

	Int32 Attach(const HostTable* table, const std::string& file)
	{
		return c4d_main(ENTRY_ACTION_ATTACH, const_cast<HostTable*>(table), nullptr, const_cast<char*>(file.c_str()));
	}

	const std::string _module = testsupport::ProjectModuleFile();
	HostTable _table{};
};

TEST_F(EntryTest, EveryActionAnswersAsTheHostExpects)
{
	ASSERT_EQ(Attach(host::GetHostTable(), _module), ENTRY_OK);
	EXPECT_EQ(c4d_main(ENTRY_ACTION_QUERY, nullptr, nullptr, nullptr), ENTRY_QUERY_ANSWER);
	for (Int32 action : {0, 5, 7, 8, -1, 1000})
		EXPECT_EQ(c4d_main(action, Ptr(1), Ptr(2), Ptr(3)), ENTRY_FAILED) << action;
	EXPECT_EQ(c4d_main(ENTRY_ACTION_MESSAGE, Ptr(ENTRY_MESSAGE_SYSTEM_INIT), nullptr, nullptr), ENTRY_OK) << host::LastResourceError();
	EXPECT_EQ(c4d_main(ENTRY_ACTION_START, nullptr, nullptr, nullptr), ENTRY_OK);
	EXPECT_EQ(c4d_main(ENTRY_ACTION_END, nullptr, nullptr, nullptr), ENTRY_OK);
	// A stray action 3 after the count reached zero ends nothing a second time.
	EXPECT_EQ(c4d_main(ENTRY_ACTION_END, nullptr, nullptr, nullptr), ENTRY_OK);
}

TEST_F(EntryTest, StartUpIsRefusedForAnOldHostOrNoFileNameUntilAGoodCall)
{
	HostTable old = _table;
	old.version = HOST_INTERFACE_VERSION - 1;
	EXPECT_EQ(Attach(&old, _module), ENTRY_REFUSED);
	EXPECT_EQ(c4d_main(ENTRY_ACTION_ATTACH, &old, nullptr, nullptr), ENTRY_REFUSED);
	EXPECT_EQ(c4d_main(ENTRY_ACTION_ATTACH, &_table, nullptr, nullptr), ENTRY_REFUSED) << "no file name";
	EXPECT_EQ(c4d_main(ENTRY_ACTION_ATTACH, nullptr, nullptr, const_cast<char*>(_module.c_str())), ENTRY_REFUSED) << "no table";
	// A refused call binds nothing and keeps nothing.
	EXPECT_EQ(sdk::Host(), host::GetHostTable());
	EXPECT_STREQ(sdk::ModuleFileName(), "");

	EXPECT_EQ(Attach(&_table, _module), ENTRY_OK);
	EXPECT_EQ(sdk::Host(), &_table);
	EXPECT_EQ(sdk::ModuleFileName(), _module);
}

TEST_F(EntryTest, ATableTooShortForTheServicesOfItsVersionIsRefusedAndBindsNothing)
{
	for (Int32 size : {-1, 0, 8, HOST_TABLE_BASE_SIZE - 1})
	{
		HostTable shortTable = _table;
		shortTable.size = size;
		EXPECT_EQ(Attach(&shortTable, _module), ENTRY_REFUSED) << size;
		EXPECT_EQ(sdk::Host(), host::GetHostTable()) << size;
		EXPECT_STREQ(sdk::ModuleFileName(), "") << size;
	}
	// The refused calls counted nothing, so this one binds; what the table has past the base is not
	// asked for.
	HostTable base = _table;
	base.size = HOST_TABLE_BASE_SIZE;
	EXPECT_EQ(Attach(&base, _module), ENTRY_OK);
	EXPECT_EQ(sdk::Host(), &base);
}

TEST(HostTableHas, AnEntryIsThereOnlyWhenTheTableSizeReachesPastIt)
{
	HostTable table = *host::GetHostTable();
	EXPECT_TRUE(sdk::HostTableHas(&table, &HostTable::gui));
	EXPECT_TRUE(sdk::HostTableHas(&table, &HostTable::memory));
	table.size = static_cast<Int32>(offsetof(HostTable, gui) + sizeof(table.gui) - 1);
	EXPECT_FALSE(sdk::HostTableHas(&table, &HostTable::gui)) << "a partly covered entry is not there";
	EXPECT_TRUE(sdk::HostTableHas(&table, &HostTable::spline));
	table.size = 0;
	EXPECT_FALSE(sdk::HostTableHas(&table, &HostTable::memory));
	EXPECT_FALSE(sdk::HostTableHas(static_cast<const HostTable*>(nullptr), &HostTable::memory));
}

TEST_F(EntryTest, TwoStartUpsBindOnceAndTheSecondEndReleasesTheResource)
{
	HostTable other = _table;
	ASSERT_EQ(Attach(&_table, _module), ENTRY_OK);
	EXPECT_EQ(Attach(&other, "/elsewhere/other.xdl64"), ENTRY_OK);
	EXPECT_EQ(sdk::Host(), &_table) << "the table is bound by the first call only";
	EXPECT_EQ(sdk::ModuleFileName(), _module);

	ASSERT_EQ(c4d_main(ENTRY_ACTION_MESSAGE, Ptr(ENTRY_MESSAGE_SYSTEM_INIT), nullptr, nullptr), ENTRY_OK);
	ASSERT_EQ(GeLoadString(10000).GetStdString(), "Tarvo");

	EXPECT_EQ(c4d_main(ENTRY_ACTION_END, nullptr, nullptr, nullptr), ENTRY_OK);
	EXPECT_TRUE(g_resource.IsLoaded()) << "the end hook waits for the last start-up reference";
	EXPECT_EQ(GeLoadString(10000).GetStdString(), "Tarvo");
	EXPECT_EQ(sdk::ModuleFileName(), _module);

	EXPECT_EQ(c4d_main(ENTRY_ACTION_END, nullptr, nullptr, nullptr), ENTRY_OK);
	EXPECT_FALSE(g_resource.IsLoaded());
	EXPECT_EQ(GeLoadString(10000).GetStdString(), "");
	EXPECT_STREQ(sdk::ModuleFileName(), "");
}

TEST_F(EntryTest, OnlyMessageOneIsHandledAndItAnswersTheResourceLoad)
{
	ASSERT_EQ(Attach(&_table, _module), ENTRY_OK);
	int junk = 42;
	for (intptr_t id : {0, 2, 7, -1, 1000})
		for (void* data : {static_cast<void*>(nullptr), static_cast<void*>(&junk), Ptr(-1)})
			EXPECT_EQ(c4d_main(ENTRY_ACTION_MESSAGE, Ptr(id), data, nullptr), ENTRY_FAILED) << id;
	EXPECT_EQ(c4d_main(ENTRY_ACTION_MESSAGE, Ptr(ENTRY_MESSAGE_SYSTEM_INIT), nullptr, nullptr), ENTRY_OK);
	// The id is taken as Int32: high bits of the pointer-sized argument do not make another id.
	EXPECT_EQ(c4d_main(ENTRY_ACTION_MESSAGE, Ptr((intptr_t(1) << 32) | ENTRY_MESSAGE_SYSTEM_INIT), nullptr, nullptr), ENTRY_OK);
	EXPECT_EQ(c4d_main(ENTRY_ACTION_END, nullptr, nullptr, nullptr), ENTRY_OK);

	// A module whose resource folder holds a broken string table: message 1 answers -1.
	const fs::path dir = NewTempDir();
	fs::create_directories(dir / "res" / "strings");
	std::ofstream(dir / "res" / "strings" / "broken.str") << "10000 \"Tarvo\"\n6942071 Spline\n";
	ASSERT_EQ(Attach(&_table, (dir / "tarvo.xdl64").string()), ENTRY_OK);
	EXPECT_EQ(c4d_main(ENTRY_ACTION_MESSAGE, Ptr(ENTRY_MESSAGE_SYSTEM_INIT), nullptr, nullptr), ENTRY_FAILED);
	EXPECT_EQ(host::LastResourceError(), (dir / "res" / "strings" / "broken.str").string() + ":2: expected a quoted text after id 6942071");
	EXPECT_EQ(GeLoadString(10000).GetStdString(), "");
}
} // namespace
