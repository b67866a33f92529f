// Load-time entities: the module's own identity as it stands in this process after static
// initialisation, and the entity machinery on small local records.
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "sdk/entity.h"
#include "support/host_test.h"

using voduv::EntityBase;

namespace
{
// The dependency test compares this table with the module's block index by index, so the entries
// must stay in the block's order. The fourteen entries match the count that test asserts.
const char* const kFrameworks[] = {
	"net.voduv.asset.framework",
	"net.voduv.c4d.cinema.framework",
	"net.voduv.c4d.cinema_hybrid.framework",
	"net.voduv.command.framework",
	"net.voduv.core.framework",
	"net.voduv.crypt.framework",
	"net.voduv.geom.framework",
	"net.voduv.graph.framework",
	"net.voduv.image.framework",
	"net.voduv.math.framework",
	"net.voduv.mesh_misc.framework",
	"net.voduv.misc.framework",
	"net.voduv.nodes.framework",
	"net.voduv.python.framework",
};

// Walks the process record's singly linked module list from its head, comparing ids as C strings.
// Returns the first match, or null when no module has the id. Every caller asserts non-null before
// dereferencing.
const voduv::ModuleEntity* FindModule(const char* id)
{
	for (const voduv::ModuleEntity* m = g_voduv.modules; m; m = m->NextModule())
		if (std::strcmp(m->id.GetCString(), id) == 0)
			return m;
	return nullptr;
}

// Copies the id's text into a std::string so that EXPECT_EQ compares characters rather than
// pointers.
std::string Text(const voduv::Id& id) { return id.GetCString(); }

// Collects what a teardown observer receives.
std::vector<std::pair<int, std::string>> g_events;
// Appends one (event, text) pair per report in arrival order, so a test can check both what was
// reported and in which order.
void Record(Int32 event, const char* text) { g_events.emplace_back(event, text); }

// A local record with its observer bound for the life of the fixture; the process's own record is
// bound again afterwards.
class LocalRecord : public testsupport::HostTest
{
protected:
	// Order matters here: the host is reset first, then old events are dropped, then the observer
	// is set on the local record before that record is bound. Any report during the test therefore
	// lands in g_events.
	void SetUp() override
	{
		HostTest::SetUp();
		g_events.clear();
		_record.observer = &Record;
		voduv::BindTeardownObserver(&_record);
	}
	void TearDown() override
	{
		// The process's own record is bound again before the fixture and its local record go away.
		// Without this, later reports would reach a destroyed record.
		voduv::BindTeardownObserver(&g_voduv);
		HostTest::TearDown();
	}

	// Entities built in a fixture test link into this record rather than g_voduv, so the process's
	// own lists stay as static initialisation left them.
	voduv::ModuleRecord _record;
};
} // namespace

TEST(ModuleIdentity, ModuleEntityIsLinkedFromTheRecordAndOwnedByTheRegisterUnit)
{
	const voduv::ModuleEntity* module = FindModule("com.Kolmworks.Tarvo");
	ASSERT_NE(module, nullptr);
	EXPECT_EQ(module->type, EntityBase::TYPE::MODULE);
	EXPECT_EQ(module->flags, EntityBase::FLAGS::NONE);
	EXPECT_EQ(module->id, voduv::Id("com.Kolmworks.Tarvo"));
	EXPECT_EQ(module->record, &g_voduv);

	ASSERT_NE(module->owner, nullptr);
	// The cast assumes the owner is a translation unit; the next check confirms its type.
	const auto* unit = static_cast<const voduv::TranslationUnitEntity*>(module->owner);
	EXPECT_EQ(unit->type, EntityBase::TYPE::TRANSLATION_UNIT);
	EXPECT_STREQ(unit->file, "register");
	EXPECT_EQ(unit->flags, EntityBase::FLAGS::REGISTRATION_UNIT);

	// The register unit is one of the record's units, and the only registration unit.
	int registrationUnits = 0;
	bool found = false;
	// Walks every unit of the record. Each must be a translation unit, only one may carry the
	// registration flag, and the module's owner must be among them.
	for (const voduv::TranslationUnitEntity* u = g_voduv.units; u; u = u->NextUnit())
	{
		EXPECT_EQ(u->type, EntityBase::TYPE::TRANSLATION_UNIT);
		registrationUnits += u->HasFlag(EntityBase::FLAGS::REGISTRATION_UNIT) ? 1 : 0;
		found = found || u == unit;
	}
	EXPECT_TRUE(found);
	EXPECT_EQ(registrationUnits, 1);
}

TEST(ModuleIdentity, DependencyBlockHoldsTheFourteenFrameworksInOrder)
{
	const voduv::ModuleEntity* module = FindModule("com.Kolmworks.Tarvo");
	ASSERT_NE(module, nullptr);
	ASSERT_TRUE(module->dependenciesInstalled);
	ASSERT_EQ(module->dependencyCount, 14);
	ASSERT_NE(module->dependencies, nullptr);
	// Checks both the text and the stored hash of each dependency, so a stored hash that disagrees
	// with HashText of the same text fails even when the text matches.
	for (int i = 0; i < 14; ++i)
	{
		EXPECT_EQ(Text(module->dependencies[i]), kFrameworks[i]) << "dependency " << i;
		EXPECT_EQ(module->dependencies[i].GetHash(), voduv::Id::HashText(kFrameworks[i]));
	}
}

TEST(ModuleIdentity, TwoDeclarationsOfTheDataTypeIds)
{
	const voduv::ModuleEntity* module = FindModule("com.Kolmworks.Tarvo");
	ASSERT_NE(module, nullptr);
	std::vector<const voduv::DeclarationEntity*> declarations;
	// Collects the declarations in list order; the test fixes both the count and that order.
	for (const voduv::DeclarationEntity* d = module->declarations; d; d = d->NextDeclaration())
		declarations.push_back(d);
	ASSERT_EQ(declarations.size(), 2u);
	EXPECT_EQ(Text(declarations[0]->id), "net.kolmworks.datatype.meindatatype");
	EXPECT_EQ(Text(declarations[1]->id), "net.kolmworks.datatype.splinevis");
	for (const auto* d : declarations)
	{
		EXPECT_EQ(d->type, EntityBase::TYPE::DECLARATION);
		EXPECT_EQ(d->flags, EntityBase::FLAGS::NONE);
		// Declarations share the owner unit of the module they belong to.
		EXPECT_EQ(d->owner, module->owner);
		// Empty at load; only the host's initialiser fills it.
		if (!g_voduv.initialiser)
		{
			// The null check applies only while no initialiser is stored, because a stored one may
			// already have filled the cache.
			EXPECT_EQ(d->cache, nullptr);
		}
	}
}

TEST_F(LocalRecord, DefinitionKeepsDeclarationsAndTheDependencyBlockAttachedBeforeIt)
{
	voduv::TranslationUnitEntity unit(_record, "register", EntityBase::FLAGS::REGISTRATION_UNIT);
	voduv::ModuleEntity module;
	voduv::DeclarationEntity first(module, unit, "first.decl");
	voduv::DeclarationEntity second(module, unit, "second.decl");
	voduv::Id ids[] = {voduv::Id("a"), voduv::Id("b")};
	// The module keeps the array's address rather than copying it, as the pointer comparison
	// further down shows.
	ASSERT_TRUE(module.InstallDependencies(ids, 2));

	// The definition comes after the declarations and the dependency block were attached to the
	// module. The checks show it keeps both while setting the type, record and owner and linking
	// the module into the record.
	voduv::ModuleDefinition definition(_record, module, unit, "com.example.module");

	EXPECT_EQ(_record.modules, &module);
	EXPECT_EQ(module.type, EntityBase::TYPE::MODULE);
	EXPECT_EQ(module.record, &_record);
	EXPECT_EQ(module.owner, &unit);
	EXPECT_EQ(module.declarations, &first);
	EXPECT_EQ(first.NextDeclaration(), &second);
	EXPECT_EQ(second.NextDeclaration(), nullptr);
	EXPECT_EQ(module.dependencies, ids);
	EXPECT_EQ(module.dependencyCount, 2);

	// A second module is appended; defining the first again does not relink or cut the list.
	voduv::ModuleEntity other;
	// Defining a second module appends it behind the first. Defining the first module again leaves
	// the head and the links unchanged.
	voduv::ModuleDefinition otherDefinition(_record, other, unit, "com.example.other");
	voduv::ModuleDefinition again(_record, module, unit, "com.example.module");
	EXPECT_EQ(_record.modules, &module);
	EXPECT_EQ(module.NextModule(), &other);
	EXPECT_EQ(other.NextModule(), nullptr);
}

TEST_F(LocalRecord, UnitsAreListedInOrderAndAdoptTheirEntities)
{
	// Each unit constructor appends to the record's unit list, and lastUnit follows the tail. A
	// new unit without flags gets NONE.
	voduv::TranslationUnitEntity a(_record, "a");
	voduv::TranslationUnitEntity b(_record, "b");
	EXPECT_EQ(_record.units, &a);
	EXPECT_EQ(a.NextUnit(), &b);
	EXPECT_EQ(_record.lastUnit, &b);
	EXPECT_EQ(a.flags, EntityBase::FLAGS::NONE);

	EntityBase e1, e2;
	// Adopt appends to the unit's entity list through first and next, sets the entity's owner and
	// gives it the unit's file name.
	b.Adopt(e1);
	b.Adopt(e2);
	EXPECT_EQ(b.first, &e1);
	EXPECT_EQ(e1.next, &e2);
	EXPECT_EQ(e2.next, nullptr);
	EXPECT_EQ(e2.owner, &b);
	EXPECT_STREQ(e2.file, "b");
}

TEST_F(LocalRecord, SecondDependencyInstallIsRefusedWithAnAssertion)
{
	{
		voduv::ModuleEntity module;
		voduv::Id first[] = {voduv::Id("x"), voduv::Id("y")};
		voduv::Id second[] = {voduv::Id("z")};
		// A first install succeeds and writes no critical console line.
		EXPECT_TRUE(module.InstallDependencies(first, 2));
		EXPECT_EQ(host::CountCriticalLines(), 0u);

		// A second install returns false and writes one critical line. The first block stays
		// installed with its count of 2.
		EXPECT_FALSE(module.InstallDependencies(second, 1));
		EXPECT_EQ(host::CountCriticalLines(), 1u);
		EXPECT_TRUE(host::GetConsoleLines().back().critical);
		EXPECT_EQ(module.dependencies, first);
		EXPECT_EQ(module.dependencyCount, 2);
	}
	// Only the installed block is watched; the refused one is not.
	const std::vector<std::pair<int, std::string>> expected = {{1, "y"}, {1, "x"}};
	// When the block ends, the array `first` is destroyed last element first, so "y" reports
	// before "x", each with event 1. "z" from the refused block never reports.
	EXPECT_EQ(g_events, expected);
}

TEST_F(LocalRecord, InstalledIdsReportTheirDestructionLastFirst)
{
	{
		voduv::ModuleEntity module;
		voduv::Id ids[] = {voduv::Id("one"), voduv::Id("two"), voduv::Id("three")};
		// This id is never installed, so its destruction reports nothing.
		voduv::Id unwatched("unwatched");
		ASSERT_TRUE(module.InstallDependencies(ids, 3));
		// A copy of a watched id is an ordinary id.
		voduv::Id copy(ids[1]);
		voduv::Id assigned;
		assigned = ids[2];
		EXPECT_EQ(copy, ids[1]);
	}
	// Three events, the reverse of the array's order: "three", "two", "one".
	const std::vector<std::pair<int, std::string>> expected = {
		{1, "three"}, {1, "two"}, {1, "one"}};
	EXPECT_EQ(g_events, expected);

	// Without an observer nothing is reported.
	g_events.clear();
	// The local record stays bound, but with no observer the destroyed ids produce no events.
	_record.observer = nullptr;
	{
		voduv::ModuleEntity module;
		voduv::Id ids[] = {voduv::Id("quiet")};
		module.InstallDependencies(ids, 1);
	}
	EXPECT_TRUE(g_events.empty());
}

namespace
{
// These record how often, and with which id, the initialiser was called; each test resets the
// count before relying on it.
int g_initialiserCalls = 0;
std::string g_initialiserId;
// Its address is the resolved value; static storage keeps that address valid after the test ends.
const int g_resolvedValue = 7;

// Stores the address in the cache and returns 1, which resolution treats as a successful fill.
Int32 Resolving(const void** cache, const voduv::Id* id)
{
	++g_initialiserCalls;
	g_initialiserId = id->GetCString();
	*cache = &g_resolvedValue;
	return 1;
}

// Leaves the cache untouched and returns 0, so the declaration stays unresolved.
Int32 NotResolving(const void**, const voduv::Id*)
{
	++g_initialiserCalls;
	return 0;
}
} // namespace

TEST_F(LocalRecord, ResolutionAsksTheHostsInitialiserUntilTheCacheIsFilled)
{
	voduv::TranslationUnitEntity unit(_record, "register");
	voduv::ModuleEntity module;
	voduv::DeclarationEntity declaration(module, unit, "net.example.type");
	// Earlier tests call these initialisers too, so the count starts from zero here.
	g_initialiserCalls = 0;

	// Before the host stored its initialiser: unresolved, nothing called.
	EXPECT_EQ(voduv::ResolveDeclaration(_record, declaration), nullptr);

	// A failing initialiser is asked again on every resolution: two calls give a count of 2.
	_record.initialiser = &NotResolving;
	EXPECT_EQ(voduv::ResolveDeclaration(_record, declaration), nullptr);
	EXPECT_EQ(voduv::ResolveDeclaration(_record, declaration), nullptr);
	EXPECT_EQ(g_initialiserCalls, 2);

	g_initialiserCalls = 0;
	// The first resolution calls the succeeding initialiser and fills the cache. The second is
	// answered from the cache, so the count stays at 1.
	_record.initialiser = &Resolving;
	EXPECT_EQ(voduv::ResolveDeclaration(_record, declaration), &g_resolvedValue);
	EXPECT_EQ(voduv::ResolveDeclaration(_record, declaration), &g_resolvedValue);
	EXPECT_EQ(g_initialiserCalls, 1);
	// The initialiser receives the declaration's own id.
	EXPECT_EQ(g_initialiserId, "net.example.type");
	EXPECT_EQ(declaration.cache, &g_resolvedValue);
}

TEST(EntityFlags, CombineAndTestAsBits)
{
	const auto f = EntityBase::FLAGS::DEFINITION | EntityBase::FLAGS::HIDDEN;
	EntityBase e;
	e.flags = f;
	EXPECT_TRUE(e.HasFlag(EntityBase::FLAGS::DEFINITION));
	EXPECT_TRUE(e.HasFlag(EntityBase::FLAGS::HIDDEN));
	// The combined value itself tests true.
	EXPECT_TRUE(e.HasFlag(f));
	EXPECT_FALSE(e.HasFlag(EntityBase::FLAGS::REGISTRATION_UNIT));
	// A zero mask tests false, so HasFlag(NONE) cannot ask whether no flag is set.
	EXPECT_FALSE(e.HasFlag(EntityBase::FLAGS::NONE));
}
