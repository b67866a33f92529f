// The typed data types through the loaded tarvo.xdl64: resolution of both declarations by the
// host, the records, the units' entities and use records, teardown at unload, repeated loading, and
// the road a user walks through headless-host.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/host.h"
#include "host/loader/loader.h"
#include "host/memory/allocator.h"
#include "host/typed/describe_sink.h"
#include "host/typed/typed_registry.h"
#include "sdk/data.h"
#include "sdk/datatype.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char* kMein = "net.kolmworks.datatype.meindatatype";
constexpr const char* kSplineVis = "net.kolmworks.datatype.splinevis";

// Asks the dynamic loader with RTLD_NOLOAD whether the library is already mapped. That flag never
// maps it. The handle a hit returns is closed at once, so the check leaves the library's reference
// count as it was, and the tests use it after unload to show the module has left the process.
bool IsMapped(const std::string& path)
{
	void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
	if (h)
		dlclose(h);
	return h != nullptr;
}

// What every unload of tarvo.xdl64 reports, in order: definitions and records in the reverse order
// of their registration, then the 14 framework ids last first.
std::vector<std::string> ExpectedTeardown()
{
	std::vector<std::string> t = {
		std::string("definition ") + kSplineVis,
		std::string("datatype ") + kSplineVis,
		std::string("definition ") + kMein,
		std::string("datatype ") + kMein,
		// The UI conversion's entities, the instance's registry entry first.
		"registry-entry net.kolmworks.ui.meindatatypeguiconversion",
		"class net.kolmworks.ui.meindatatypeguiconversion",
		"component net.kolmworks.ui.meindatatypeguiconversion",
	};
	// The names are listed from the last registered to the first, so appending them in this order
	// matches the order the host reports. With the seven entries above, the list holds 21 events,
	// which is the count the headless host prints after "teardown".
	for (const char* id : {"python", "nodes", "misc", "mesh_misc", "math", "image", "graph", "geom", "crypt", "core", "command",
			 "c4d.cinema_hybrid", "c4d.cinema", "asset"})
		t.push_back(std::string("id net.voduv.") + id + ".framework");
	return t;
}

// Builds "kind text" strings in the same form ExpectedTeardown builds, so the two vectors compare
// element by element. A kind outside the six known ones becomes "?", which makes the comparison
// fail instead of dropping the event.
std::vector<std::string> ReportedTeardown()
{
	std::vector<std::string> t;
	for (const host::TeardownEvent& e : host::TeardownEvents())
	{
		const char* kind = e.kind == static_cast<Int32>(voduv::TEARDOWN_KIND::DEPENDENCY_ID) ? "id"
			: e.kind == static_cast<Int32>(voduv::TEARDOWN_KIND::DEFINITION)                  ? "definition"
			: e.kind == static_cast<Int32>(voduv::TEARDOWN_KIND::DATATYPE_RECORD)             ? "datatype"
			: e.kind == static_cast<Int32>(voduv::TEARDOWN_KIND::REGISTRY_ENTRY)              ? "registry-entry"
			: e.kind == static_cast<Int32>(voduv::TEARDOWN_KIND::CLASS)                       ? "class"
			: e.kind == static_cast<Int32>(voduv::TEARDOWN_KIND::COMPONENT)                   ? "component"
																								: "?";
		t.push_back(std::string(kind) + " " + e.text);
	}
	return t;
}

// Searches every module of the record and each module's declaration chain, and returns the first
// declaration whose id matches exactly under strcmp. Returns nullptr when nothing matches. The
// next links are cast down because the chains are linked through the base type.
voduv::DeclarationEntity* FindDeclaration(const voduv::ModuleRecord& record, const char* id)
{
	for (voduv::ModuleEntity* m = record.modules; m; m = static_cast<voduv::ModuleEntity*>(m->next))
		for (voduv::DeclarationEntity* d = m->declarations; d; d = static_cast<voduv::DeclarationEntity*>(d->next))
			if (std::strcmp(d->id.GetCString(), id) == 0)
				return d;
	return nullptr;
}

// Every test starts from InitHost. TearDown unloads only if the module is still loaded, so a test
// stopped midway by a failed ASSERT does not leave the module mapped for the next test.
class TypedE2E : public ::testing::Test
{
protected:
	void SetUp() override { host::InitHost(); }
	void TearDown() override
	{
		if (host::IsModuleLoaded())
			(void)host::UnloadModule();
	}
};

TEST_F(TypedE2E, BothDeclarationsResolveThroughTheLoadedModuleToTheirRecords)
{
	// An empty message() means success; comparing it with "" prints the host's error text when
	// loading fails.
	ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "");
	const voduv::ModuleRecord* record = host::LoadedModuleRecord();
	ASSERT_NE(record, nullptr);
	// The record's initialiser must be the host's own resolver, so the ResolveDeclaration calls
	// below run host code.
	ASSERT_EQ(record->initialiser, &host::ResolveTypedDeclaration);

	// One row per declaration. kind holds the value-kind bits other than 0x800000000000, which
	// every resolved type carries. The last four fields describe the single member the describer
	// must report.
	struct Case
	{
		const char* id;
		const char* typeName;
		UInt64 kind;
		const char* member;
		const char* memberType;
		Int offset;
		UInt32 flags;
	};
	const Case cases[] = {
		{kMein, "kmw::MeinDataType", 0x1000000000ull, "_value", "float64", 8, 0},
		{kSplineVis, "iSplineVisDataType", 0, "_points", "array<vector>", 0, 0x800},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.id);
		voduv::DeclarationEntity* declaration = FindDeclaration(*record, c.id);
		ASSERT_NE(declaration, nullptr);
		// Before first use the declaration's cache is empty, while the definition is already
		// registered with no value attached.
		EXPECT_EQ(voduv::LoadDeclarationCache(&declaration->cache), nullptr) << "nothing resolves before first use";
		const voduv::DataTypeDefinition* definition = host::FindTypedDefinition(voduv::Id(c.id));
		ASSERT_NE(definition, nullptr);
		EXPECT_TRUE(definition->HasFlag(voduv::EntityBase::FLAGS::DEFINITION));
		EXPECT_EQ(definition->value.GetPointer(), nullptr);

		// Counting init callback runs around two resolutions shows the second call is answered
		// from the cache: two calls give one run, and FindTypedDataType returns the same object.
		const int64_t runs = host::TypedInitCallbackRuns();
		const auto* type = static_cast<const voduv::DataTypeImpl*>(voduv::ResolveDeclaration(*record, *declaration));
		ASSERT_NE(type, nullptr);
		EXPECT_EQ(host::TypedInitCallbackRuns(), runs + 1);
		EXPECT_EQ(voduv::ResolveDeclaration(*record, *declaration), type);
		EXPECT_EQ(host::FindTypedDataType(voduv::Id(c.id)), type);
		EXPECT_EQ(host::TypedInitCallbackRuns(), runs + 1) << "resolved once";

		EXPECT_STREQ(type->id.GetCString(), c.id);
		EXPECT_STREQ(type->typeName, c.typeName);
		EXPECT_EQ(type->size, 48);
		EXPECT_EQ(type->alignment, 8);
		// Worked example: MeinDataType gives 0x1000000000 | 0x800000000000 = 0x801000000000, the
		// kind the headless host prints. splinevis gives 0 | 0x800000000000 = 0x800000000000.
		EXPECT_EQ(static_cast<UInt64>(type->GetValueKind()), c.kind | 0x800000000000ull);
		// The expected word is written as 0x3ffffffffffffff times 16, which is that value shifted
		// left by four bits.
		EXPECT_EQ(*voduv::RefCountWord(type), 0x3ffffffffffffffll * 16);
		ASSERT_NE(type->module, nullptr);
		EXPECT_EQ(type->module, record->modules);
		std::vector<host::DescribedMember> members;
		ASSERT_TRUE(host::DescribeDataType(*type, members).IsSuccess());
		ASSERT_EQ(members.size(), 1u);
		EXPECT_EQ(members[0].name, c.member);
		EXPECT_EQ(members[0].typeId, c.memberType);
		EXPECT_EQ(members[0].offset, c.offset);
		EXPECT_EQ(members[0].flags, c.flags);
	}
	ASSERT_EQ(host::UnloadModule().message(), "");
	// An unload after both types were resolved must report exactly the same 21 events as the fixed
	// list.
	EXPECT_EQ(ReportedTeardown(), ExpectedTeardown());
}

TEST_F(TypedE2E, EveryUnitHasItsEntityAndTheUseRecordsAreCounted)
{
	ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "");
	const voduv::ModuleRecord* record = host::LoadedModuleRecord();
	std::vector<std::string> units;
	int dependencyUses = 0, meinDeclarationUses = 0, splineVisDeclarationUses = 0, dependencies = 0;
	std::vector<std::string> dependencyUsers;
	const voduv::EntityBase* dependency = nullptr;
	// Walks each unit's entity chain once, counting the dependency entities and sorting the use
	// records by kind. Every entity's owner must be the unit whose chain holds it.
	for (const voduv::TranslationUnitEntity* u = record->units; u; u = u->NextUnit())
	{
		units.push_back(u->file);
		for (const voduv::EntityBase* e = u->first; e; e = e->next)
		{
			EXPECT_EQ(e->owner, u);
			if (e->type == voduv::EntityBase::TYPE::DEPENDENCY)
			{
				++dependencies;
				dependency = e;
				EXPECT_STREQ(e->id.GetCString(), "MeinDataTypeRegistration");
				EXPECT_EQ(e->flags, voduv::EntityBase::FLAGS::HIDDEN);
				EXPECT_STREQ(e->file, "source/splvis/meindatatype/meindatatype");
			}
			// Only use entities go further; dependency entities were checked above.
			if (e->type != voduv::EntityBase::TYPE::USE)
				continue;
			const auto* use = static_cast<const voduv::UseEntity*>(e);
			// A dependency use is named with a leading dot and has no file, unlike the dependency
			// entity it points to.
			if (use->use == voduv::UseEntity::USE::DEPENDENCY)
			{
				++dependencyUses;
				dependencyUsers.push_back(u->file);
				EXPECT_STREQ(e->id.GetCString(), ".MeinDataTypeRegistration");
				EXPECT_EQ(e->file, nullptr);
				EXPECT_EQ(use->target->type, voduv::EntityBase::TYPE::DEPENDENCY);
			}
			else if (std::strcmp(e->id.GetCString(), kMein) == 0)
			{
				++meinDeclarationUses;
				EXPECT_STREQ(use->header, "splvis/meindatatype/meindatatype.h");
				EXPECT_EQ(use->target, FindDeclaration(*record, kMein));
			}
			else if (std::strcmp(e->id.GetCString(), kSplineVis) == 0)
			{
				++splineVisDeclarationUses;
				EXPECT_STREQ(use->header, "splvis/splinevis.h");
				EXPECT_EQ(use->target, FindDeclaration(*record, kSplineVis));
			}
		}
	}
	// Units appear in chain order, with the registration unit first.
	EXPECT_EQ(units, (std::vector<std::string>{"register", "source/main", "source/tarvo", "source/splvis/meindatatype/customgui_meindatatype",
						 "source/splvis/meindatatype/meindatatype", "source/splvis/settingsdialog", "source/splvis/splinevis"}));
	EXPECT_EQ(dependencies, 1);
	EXPECT_EQ(dependencyUses, 5);
	// The five dependency users must be exactly the first five units, in chain order. That leaves
	// settingsdialog and splinevis as the only units without a dependency use.
	EXPECT_EQ(dependencyUsers, (std::vector<std::string>(units.begin(), units.begin() + 5)));
	EXPECT_EQ(meinDeclarationUses, 2);
	EXPECT_EQ(splineVisDeclarationUses, 1);
	// Every dependency use refers to the one dependency entity.
	for (const voduv::TranslationUnitEntity* u = record->units; u; u = u->NextUnit())
		for (const voduv::EntityBase* e = u->first; e; e = e->next)
		{
			// This second pass is needed because the single dependency entity is known only after
			// the first pass ends. Each dependency use must point at it.
			const auto* use = static_cast<const voduv::UseEntity*>(e);
			if (e->type == voduv::EntityBase::TYPE::USE && use->use == voduv::UseEntity::USE::DEPENDENCY)
			{
				EXPECT_EQ(use->target, dependency);
			}
		}
}

TEST_F(TypedE2E, AHundredLoadsWithAndWithoutTypedUseLeaveNothingBehind)
{
	// The live block count is taken once before the loop, and every cycle must return to it, so
	// one leaked block shows up in the cycle that leaked it.
	const int64_t liveBefore = host::GetAllocatorStats().liveBlocks;
	for (int i = 0; i < 100; ++i)
	{
		SCOPED_TRACE(testing::Message() << "cycle " << i);
		ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "");
		// Odd cycles create values and even cycles do not, so unload runs 50 times with resolved
		// types and 50 times without.
		const bool typedUse = i % 2 == 1;
		const int64_t runs = host::TypedInitCallbackRuns();
		if (typedUse)
		{
			voduv::Data mein, splineVis, copy;
			// Init through FindDataType resolves each type, which gives two callback runs.
			// CopyFrom adds none because its type is already resolved. The three values are freed
			// at the end of this block, while the module is still loaded.
			ASSERT_TRUE(mein.Init(voduv::FindDataType(voduv::Id(kMein))).IsSuccess());
			ASSERT_TRUE(splineVis.Init(voduv::FindDataType(voduv::Id(kSplineVis))).IsSuccess());
			ASSERT_TRUE(copy.CopyFrom(splineVis).IsSuccess());
			ASSERT_EQ(host::TypedInitCallbackRuns(), runs + 2) << "each load resolves afresh";
		}
		ASSERT_EQ(host::UnloadModule().message(), "");
		// After each unload the library must be unmapped, the teardown must match, allocation must
		// be back at the baseline, and the registry must no longer know the id.
		ASSERT_FALSE(IsMapped(TARVO_MODULE_PATH));
		ASSERT_EQ(ReportedTeardown(), ExpectedTeardown());
		ASSERT_EQ(host::GetAllocatorStats().liveBlocks, liveBefore);
		ASSERT_EQ(host::FindTypedDefinition(voduv::Id(kMein)), nullptr) << "the registry forgets the unloaded module";
	}
}

TEST_F(TypedE2E, TwoThreadsResolvingAtOnceRunTheInitCallbackOnce)
{
	for (int i = 0; i < 20; ++i)
	{
		SCOPED_TRACE(testing::Message() << "load " << i);
		ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "");
		const voduv::ModuleRecord* record = host::LoadedModuleRecord();
		// Alternating between the declarations sends both types through the race across the 20
		// loads.
		voduv::DeclarationEntity* declaration = FindDeclaration(*record, i % 2 ? kMein : kSplineVis);
		ASSERT_NE(declaration, nullptr);
		const int64_t runs = host::TypedInitCallbackRuns();
		// Each thread increments ready and then yields until both have started, so their
		// ResolveDataType calls overlap as closely as the scheduler allows. One init run and equal
		// pointers show that only one resolution happened.
		std::atomic<int> ready{0};
		// Each thread writes only its own slot, and join() orders those writes before the checks
		// below read them.
		const void* seen[2] = {nullptr, nullptr};
		std::vector<std::thread> threads;
		for (int t = 0; t < 2; ++t)
			threads.emplace_back([&, t] {
				++ready;
				while (ready.load() < 2)
					std::this_thread::yield();
				seen[t] = voduv::ResolveDataType(*record, *declaration).GetValue().GetPointer();
			});
		for (auto& t : threads)
			t.join();
		EXPECT_EQ(host::TypedInitCallbackRuns(), runs + 1);
		EXPECT_NE(seen[0], nullptr);
		EXPECT_EQ(seen[0], seen[1]);
		ASSERT_EQ(host::UnloadModule().message(), "");
	}
}

// ---- headless-host ----------------------------------------------------------------------------------

std::string ReadFile(const fs::path& p)
{
	// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
	std::ifstream in(p, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ScriptRun
{
	int rc = -1;
	std::string out;
	std::string err;
};

ScriptRun RunScript(const std::string& script)
{
	// mkdtemp replaces the trailing XXXXXX in place, so tmpl then names the directory it created.
	char tmpl[] = "/tmp/tarvo-typed-XXXXXX";
	const fs::path dir = mkdtemp(tmpl) ? fs::path(tmpl) : fs::path();
	std::ofstream(dir / "typed.txt") << script;
	// The host runs inside the temporary directory on the relative name typed.txt, which is why
	// expected errors begin "typed.txt:N:". Standard output and standard error go to files that
	// are read back after the run.
	const std::string cmd = "cd '" + dir.string() + "' && '" + TARVO_HEADLESS_HOST + "' typed.txt > out 2> err";
	ScriptRun r;
	const int status = std::system(cmd.c_str());
	// A child ended by a signal gives -1, which differs from any exit code the tests expect.
	r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	r.out = ReadFile(dir / "out");
	r.err = ReadFile(dir / "err");
	// The directory is removed only after both files have been read.
	fs::remove_all(dir);
	return r;
}

TEST(TypedHeadlessHost, AUserResolvesBothTypesMakesComparesAndFreesValuesAndSeesTheTeardown)
{
	// "module" runs both before and after the two "datatype" commands, so the declaration listing
	// first shows unresolved and then resolved.
	const std::string script = std::string("load \"") + TARVO_MODULE_PATH + "\"\n" +
		"module\n"
		"datatype net.kolmworks.datatype.meindatatype\n"
		"datatype net.kolmworks.datatype.splinevis\n"
		"module\n"
		"units\n"
		"make-value one net.kolmworks.datatype.meindatatype 1\n"
		"make-value two net.kolmworks.datatype.meindatatype 2\n"
		"copy-value copy one\n"
		"compare-values one two\n"
		"compare-values one copy\n"
		"print-value one\n"
		"make-value s net.kolmworks.datatype.splinevis\n"
		"copy-value t s\n"
		"compare-values s t\n"
		"print-value t\n"
		"free-value t\n"
		"free-value one\n"
		"unload\n"
		"teardown\n";
	const ScriptRun r = RunScript(script);
	ASSERT_EQ(r.rc, 0) << r.err << "\n---\n" << r.out;
	EXPECT_EQ(r.err, "");
	// The expected teardown block is a header giving the count, followed by each event indented by
	// two spaces.
	std::string teardown = "teardown " + std::to_string(ExpectedTeardown().size()) + "\n";
	for (const std::string& line : ExpectedTeardown())
		teardown += "  " + line + "\n";
	const std::vector<std::string> expected = {
		"  declarations 2\n    net.kolmworks.datatype.meindatatype unresolved\n    net.kolmworks.datatype.splinevis unresolved\n",
		"datatype net.kolmworks.datatype.meindatatype\n  name kmw::MeinDataType\n  size 48\n  alignment 8\n  kind 0x801000000000\n"
		"  module com.Kolmworks.Tarvo\n  members 1\n    _value float64 offset 8 flags 0x0\n",
		"datatype net.kolmworks.datatype.splinevis\n  name iSplineVisDataType\n  size 48\n  alignment 8\n  kind 0x800000000000\n"
		"  module com.Kolmworks.Tarvo\n  members 1\n    _points array<vector> offset 0 flags 0x800\n",
		"  declarations 2\n    net.kolmworks.datatype.meindatatype resolved\n    net.kolmworks.datatype.splinevis resolved\n",
		"7 units\n  register (registration unit)\n    module com.Kolmworks.Tarvo\n",
		"  source/splvis/meindatatype/meindatatype\n    use .MeinDataTypeRegistration (dependency MeinDataTypeRegistration)\n"
		"    definition net.kolmworks.datatype.meindatatype\n    dependency MeinDataTypeRegistration hidden\n",
		// Made from 1.0 and 2.0: not equal, yet ordered neither way.
		"equal shallow false deep false\ncompare 0\n",
		"equal shallow true deep true\ncompare 0\n",
		"one = 0x",
		// The spline visualisation's stops reach the console; a copy never equals its source.
		"Stop: Compare not defined.\n",
		"Stop: GetHashCode not defined.\n",
		"equal shallow false deep false\ncompare -2\nhash 0x0 0x0\nunique hash (0x0, 0x0) (0x0, 0x0)\n",
		"t = 0x",
		"unloaded tarvo.xdl64\n" + teardown,
	};
	// Each expected piece must appear after the end of the previous match. Other output may sit
	// between pieces, but the pieces cannot appear out of order.
	size_t at = 0;
	for (const std::string& text : expected)
	{
		const size_t found = r.out.find(text, at);
		ASSERT_NE(found, std::string::npos) << text << "\n---\n" << r.out;
		at = found + text.size();
	}
	// Hashes of equal MeinDataType values agree; unique hashes carry the hash and a zero.
	EXPECT_TRUE(std::regex_search(r.out, std::regex("compare 0\nhash (0x[0-9A-F]+) \\1\nunique hash \\(\\1, 0x0\\) \\(\\1, 0x0\\)\n")))
		<< r.out;
	// Stops are critical lines headed by their source location.
	EXPECT_TRUE(std::regex_search(r.out, std::regex("CRITICAL [^\n]*splinevis\\.cpp:[0-9]+: Stop: Compare not defined\\.\n"))) << r.out;
}

TEST(TypedHeadlessHost, PrintValueShowsTheValuesOfTheHostsOwnTypes)
{
	// This script loads no module, so only the host's built-in types are used.
	const ScriptRun r = RunScript(
		"make-value f float64\n"
		"print-value f\n"
		"make-value a array<vector>\n"
		"print-value a\n"
		"make-value s string\n"
		"print-value s\n");
	ASSERT_EQ(r.rc, 0) << r.err << "\n---\n" << r.out;
	EXPECT_NE(r.out.find("f = 0\na = []\ns = \"\"\n"), std::string::npos) << r.out;
}

TEST(TypedHeadlessHost, BadTypedArgumentsStopTheScriptWithOneLine)
{
	const std::string load = std::string("load \"") + TARVO_MODULE_PATH + "\"\n";
	struct Case
	{
		std::string script;
		std::string err;
	};
	const Case cases[] = {
		{load + "datatype net.example.nothing\n", "typed.txt:2: datatype: no data type 'net.example.nothing'\n"},
		{"datatype\n", "typed.txt:1: usage: datatype ID\n"},
		{load + "make-value s net.kolmworks.datatype.splinevis 2\n",
			"typed.txt:2: make-value: net.kolmworks.datatype.splinevis describes no float64 member to take the number\n"},
		{load + "make-value m net.kolmworks.datatype.meindatatype nan\n", "typed.txt:2: make-value: not a finite number 'nan'\n"},
		{load + "make-value n none\n", "typed.txt:2: make-value: none: The empty data type has no values.\n"},
		// A value needs a name, as an object does.
		{"make-value \"\" float64\n", "typed.txt:1: make-value: a value needs a name\n"},
		{"make-value f float64\ncopy-value \"\" f\n", "typed.txt:2: copy-value: a value needs a name\n"},
		{load + "print-value nobody\n", "typed.txt:2: print-value: no value 'nobody'\n"},
		{load + "compare-values a b\n", "typed.txt:2: compare-values: no value 'a'\n"},
		{"units\n", "typed.txt:1: units: no module is loaded\n"},
		{"module\n", "typed.txt:1: module: no module is loaded\n"},
	};
	for (const Case& c : cases)
	{
		const ScriptRun r = RunScript(c.script);
		EXPECT_NE(r.rc, 0) << c.script;
		EXPECT_EQ(r.err, c.err) << c.script;
	}
}
} // namespace
