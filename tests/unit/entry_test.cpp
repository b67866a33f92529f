// The module's entry c4d_main, called in-process: every action with its answer, the start-up count,
// the interface version check and the message forwarding.
#include <gtest/gtest.h>
#include <unistd.h>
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

namespace fs = std::filesystem;

namespace
{
void* Ptr(intptr_t v) { return reinterpret_cast<void*>(v); }

class EntryTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		host::InitHost();
		_table = *host::GetHostTable();
	}
	void TearDown() override
	{
		// Bring the start-up count back to zero whatever the test left, and let the host drop what
		// the start hook registered.
		for (int i = 0; i < 4; ++i)
			c4d_main(3, nullptr, nullptr, nullptr);
		host::RunUnloadHooks();
		ResetStartHookForTesting();
		host::InitHost();
	}

	Int32 Attach(const HostTable* table, const std::string& file)
	{
		return c4d_main(1, const_cast<HostTable*>(table), nullptr, const_cast<char*>(file.c_str()));
	}

	// A module file whose resource folder is the project's own res/.
	const std::string _module = std::string(TARVO_SOURCE_DIR) + "/tarvo.xdl64";
	HostTable _table{};
};

TEST_F(EntryTest, EveryActionAnswersAsTheHostExpects)
{
	ASSERT_EQ(Attach(host::GetHostTable(), _module), 1);
	EXPECT_EQ(c4d_main(4, nullptr, nullptr, nullptr), 5);
	for (Int32 action : {0, 5, 7, 8, -1, 1000})
		EXPECT_EQ(c4d_main(action, Ptr(1), Ptr(2), Ptr(3)), -1) << action;
	EXPECT_EQ(c4d_main(6, Ptr(1), nullptr, nullptr), 1) << host::LastResourceError();
	EXPECT_EQ(c4d_main(2, nullptr, nullptr, nullptr), 1);
	EXPECT_EQ(c4d_main(3, nullptr, nullptr, nullptr), 1);
	// A stray action 3 after the count reached zero ends nothing a second time.
	EXPECT_EQ(c4d_main(3, nullptr, nullptr, nullptr), 1);
}

TEST_F(EntryTest, StartUpIsRefusedForAnOldHostOrNoFileNameUntilAGoodCall)
{
	HostTable old = _table;
	old.version = 26099;
	EXPECT_EQ(Attach(&old, _module), -3);
	EXPECT_EQ(c4d_main(1, &old, nullptr, nullptr), -3);
	EXPECT_EQ(c4d_main(1, &_table, nullptr, nullptr), -3) << "no file name";
	EXPECT_EQ(c4d_main(1, nullptr, nullptr, const_cast<char*>(_module.c_str())), -3) << "no table";
	// A refused call binds nothing and keeps nothing.
	EXPECT_EQ(sdk::Host(), host::GetHostTable());
	EXPECT_STREQ(sdk::ModuleFileName(), "");

	EXPECT_EQ(Attach(&_table, _module), 1);
	EXPECT_EQ(sdk::Host(), &_table);
	EXPECT_EQ(sdk::ModuleFileName(), _module);
}

TEST_F(EntryTest, TwoStartUpsBindOnceAndTheSecondEndReleasesTheResource)
{
	HostTable other = _table;
	ASSERT_EQ(Attach(&_table, _module), 1);
	EXPECT_EQ(Attach(&other, "/elsewhere/other.xdl64"), 1);
	EXPECT_EQ(sdk::Host(), &_table) << "the table is bound by the first call only";
	EXPECT_EQ(sdk::ModuleFileName(), _module);

	ASSERT_EQ(c4d_main(6, Ptr(1), nullptr, nullptr), 1);
	ASSERT_EQ(GeLoadString(10000).GetStdString(), "Tarvo");

	EXPECT_EQ(c4d_main(3, nullptr, nullptr, nullptr), 1);
	EXPECT_TRUE(g_resource.IsLoaded()) << "the end hook waits for the last start-up reference";
	EXPECT_EQ(GeLoadString(10000).GetStdString(), "Tarvo");
	EXPECT_EQ(sdk::ModuleFileName(), _module);

	EXPECT_EQ(c4d_main(3, nullptr, nullptr, nullptr), 1);
	EXPECT_FALSE(g_resource.IsLoaded());
	EXPECT_EQ(GeLoadString(10000).GetStdString(), "");
	EXPECT_STREQ(sdk::ModuleFileName(), "");
}

TEST_F(EntryTest, OnlyMessageOneIsHandledAndItAnswersTheResourceLoad)
{
	ASSERT_EQ(Attach(&_table, _module), 1);
	int junk = 42;
	for (intptr_t id : {0, 2, 7, -1, 1000})
		for (void* data : {static_cast<void*>(nullptr), static_cast<void*>(&junk), Ptr(-1)})
			EXPECT_EQ(c4d_main(6, Ptr(id), data, nullptr), -1) << id;
	EXPECT_EQ(c4d_main(6, Ptr(1), nullptr, nullptr), 1);
	// The id is taken as Int32: high bits of the pointer-sized argument do not make another id.
	EXPECT_EQ(c4d_main(6, Ptr((intptr_t(1) << 32) | 1), nullptr, nullptr), 1);
	EXPECT_EQ(c4d_main(3, nullptr, nullptr, nullptr), 1);

	// A module whose resource folder holds a broken string table: message 1 answers -1.
	char tmpl[] = "/tmp/tarvo-entry-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const fs::path dir = tmpl;
	fs::create_directories(dir / "res" / "strings");
	std::ofstream(dir / "res" / "strings" / "broken.str") << "10000 \"Tarvo\"\n6942071 Spline\n";
	ASSERT_EQ(Attach(&_table, (dir / "tarvo.xdl64").string()), 1);
	EXPECT_EQ(c4d_main(6, Ptr(1), nullptr, nullptr), -1);
	EXPECT_EQ(host::LastResourceError(), (dir / "res" / "strings" / "broken.str").string() + ":2: expected a quoted text after id 6942071");
	EXPECT_EQ(GeLoadString(10000).GetStdString(), "");
	fs::remove_all(dir);
}
} // namespace
