// The MeinDataType UI conversion through the loaded tarvo.xdl64: its three entities, the class and
// the one registered instance the host makes of them, the component's binding, failures of the
// class builder, the order of unload, repeated loading with the conversion in use, and the road a
// user walks through headless-host.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/loader/loader.h"
#include "host/memory/allocator.h"
#include "host/session/session.h"
#include "host/typed/object_system.h"
#include "host/typed/registries.h"
#include "sdk/description.h"
#include "sdk/object.h"
#include "sdk/plugins.h"
#include "sdk/uiconversion.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char* kConversion = "net.kolmworks.ui.meindatatypeguiconversion";
constexpr const char* kUnit = "source/splvis/meindatatype/customgui_meindatatype";

// Checks, as in the typed tests, whether the library is still mapped, without mapping it and
// without changing its reference count.
bool IsMapped(const std::string& path)
{
	void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
	if (h)
		dlclose(h);
	return h != nullptr;
}

// The loaded module's entities with the conversion's id, in the order the host walks them.
std::vector<voduv::EntityBase*> ConversionEntities()
{
	// Collects entities in unit-chain order, so the walk order decides the indices the tests use.
	// The module must be loaded. const is cast away because the tests call the entities' init
	// hooks.
	std::vector<voduv::EntityBase*> found;
	for (const voduv::TranslationUnitEntity* u = host::LoadedModuleRecord()->units; u; u = u->NextUnit())
		for (const voduv::EntityBase* e = u->first; e; e = e->next)
			if (std::string(e->id.GetCString()) == kConversion)
				found.push_back(const_cast<voduv::EntityBase*>(e));
	return found;
}

bool ConsoleHas(const std::string& text)
{
	// Matches whole console lines only, not substrings.
	for (const host::ConsoleLine& line : host::GetConsoleLines())
		if (line.text == text)
			return true;
	return false;
}

class UiConversionE2E : public ::testing::Test
{
protected:
	// Records the live block, object and class counts after the host and its documents and console
	// are reset. TearDown requires all three to be back at these values, so every test also shows
	// that the module leaves nothing behind. The command groups are added to _session so Run can
	// drive them.
	void SetUp() override
	{
		host::InitHost();
		host::ResetDocuments();
		host::ClearConsole();
		_blocks = host::GetAllocatorStats().liveBlocks;
		_objects = host::LiveObjectCount();
		_classes = host::LiveClassCount();
		host::AddLoaderCommands(_session);
		host::AddDocumentCommands(_session);
		host::AddGuiCommands(_session);
		host::AddConversionCommands(_session);
	}

	void TearDown() override
	{
		// Class refusal is switched off before unloading, so a test that turned it on cannot
		// affect the unload or the next test.
		host::SetClassAllocationRefused(false);
		if (host::IsModuleLoaded())
		{
			EXPECT_EQ(host::UnloadModule().message(), "");
		}
		host::ResetDocuments();
		EXPECT_FALSE(IsMapped(TARVO_MODULE_PATH));
		EXPECT_EQ(host::LiveObjectCount(), _objects);
		EXPECT_EQ(host::LiveClassCount(), _classes);
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _blocks);
	}

	// Runs one command line, expects no error, and returns what the command printed. Tests that
	// expect a command to fail call _session.RunLine directly.
	std::string Run(const std::string& line)
	{
		std::ostringstream out;
		const std::string err = _session.RunLine(line, out).message();
		EXPECT_EQ(err, "") << line;
		return out.str();
	}

	host::Session _session;
	int64_t _blocks = 0;
	int64_t _objects = 0;
	int64_t _classes = 0;
};

TEST_F(UiConversionE2E, ThreeEntitiesUnderOneIdMakeOneClassOfOneComponentAndOneRegisteredInstance)
{
	ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "");
	// In walk order the entities are the component, the class, and the registry entry, whose type
	// is DECLARATION.
	const std::vector<voduv::EntityBase*> entities = ConversionEntities();
	ASSERT_EQ(entities.size(), 3u);
	using TYPE = voduv::EntityBase::TYPE;
	EXPECT_EQ(entities[0]->type, TYPE::COMPONENT);
	EXPECT_EQ(entities[1]->type, TYPE::CLASS);
	EXPECT_EQ(entities[2]->type, TYPE::DECLARATION);
	for (const voduv::EntityBase* e : entities)
	{
		EXPECT_EQ(e->flags, voduv::EntityBase::FLAGS::NONE);
		EXPECT_STREQ(e->file, kUnit);
		EXPECT_STREQ(static_cast<const voduv::TranslationUnitEntity*>(e->owner)->file, kUnit);
	}
	const auto& component = *static_cast<const voduv::ComponentEntity*>(entities[0]);
	const auto& cls = *static_cast<const voduv::ClassEntity*>(entities[1]);
	const auto& entry = *static_cast<const voduv::RegistryEntryEntity*>(entities[2]);
	ASSERT_EQ(component.interfaceCount, 1);
	EXPECT_STREQ(component.interfaces[0]->id, "net.voduv.interface.uiconversion");
	EXPECT_STREQ(component.interfaces[0]->name, "voduv.UiConversionInterface");
	EXPECT_EQ(component.interfaces[0]->methodCount, 4);
	// Nothing beyond the chain of bases with their virtual destructors: one pointer.
	EXPECT_EQ(component.size, Int(sizeof(void*)));
	EXPECT_EQ(component.alignment, Int(alignof(void*)));
	// Twelve method slots are the 8 object-interface entries plus the 4 conversion-interface
	// entries that the binding test copies.
	EXPECT_EQ(component.methodRoomCount, 12);
	const voduv::ComponentHooks& h = component.hooks;
	// All nine hooks must be set; a missing one fails its own EXPECT.
	for (bool present : {h.construct != nullptr, h.destruct != nullptr, h.initComponent != nullptr, h.freeComponent != nullptr,
			 h.copyFrom != nullptr, h.bind != nullptr, h.initClass != nullptr, h.freeClass != nullptr, h.initObject != nullptr})
		EXPECT_TRUE(present);
	EXPECT_STREQ(entry.registry.GetCString(), voduv::UICONVERSIONS_REGISTRY_ID);

	// The host built the class from the component, and its one component is that same entity.
	ASSERT_TRUE(cls.value);
	EXPECT_STREQ(cls.value->GetId().GetCString(), kConversion);
	ASSERT_EQ(cls.value->GetComponentCount(), 1);
	EXPECT_EQ(cls.value->GetComponent(0), &component);

	const std::vector<host::RegistryValue> values = host::GetRegistryValues(voduv::UICONVERSIONS_REGISTRY_ID);
	ASSERT_EQ(values.size(), 1u);
	EXPECT_EQ(values[0].entryId, kConversion);
	// The registry holds the same reference as the entry entity. That object's class is the built
	// class, and its string form is the conversion id.
	EXPECT_TRUE(values[0].value == entry.value);
	EXPECT_EQ(values[0].value.GetPointer()->GetClass(), cls.value.GetPointer());
	EXPECT_EQ(values[0].value.ToString().GetValue(), String(kConversion));

	// A copy is made, leaves both as they were, and goes again.
	const int64_t objects = host::LiveObjectCount();
	{
		// MakeCopy creates a separate live object of the same kind, which still serves the one
		// data type. It is released at the end of this block, which the object count after it
		// checks.
		voduv::Result<voduv::ObjectRef> copy = values[0].value.MakeCopy();
		ASSERT_TRUE(copy.IsSuccess());
		EXPECT_EQ(host::LiveObjectCount(), objects + 1);
		EXPECT_FALSE(copy.GetValue() == values[0].value);
		voduv::BaseArray<voduv::DataType> served;
		ASSERT_TRUE(voduv::UiConversion::From(copy.GetValue()).QuerySupportedDataTypes(served).IsSuccess());
		ASSERT_EQ(served.GetCount(), 1);
		EXPECT_STREQ(served[0].GetId().GetCString(), "net.kolmworks.datatype.meindatatype");
	}
	EXPECT_EQ(host::LiveObjectCount(), objects);
	// The command lists the one registered instance and the data type it serves.
	EXPECT_EQ(Run("conversions"), "1 conversion\n  net.kolmworks.ui.meindatatypeguiconversion serves net.kolmworks.datatype.meindatatype\n");
}

// The four methods called by the host across the seam: the host's description, dictionaries and
// callback filled and called by the module.
TEST_F(UiConversionE2E, TheMethodsAnswerTheHostAcrossTheSeam)
{
	ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "");
	const std::vector<host::RegistryValue> values = host::GetRegistryValues(voduv::UICONVERSIONS_REGISTRY_ID);
	ASSERT_EQ(values.size(), 1u);
	const voduv::UiConversion conversion = voduv::UiConversion::From(values[0].value);
	ASSERT_TRUE(conversion);
	voduv::BaseArray<voduv::DataType> served;
	ASSERT_TRUE(conversion.QuerySupportedDataTypes(served).IsSuccess());
	ASSERT_EQ(served.GetCount(), 1);
	const voduv::DataType type = served[0];
	const voduv::DataDictionary none;
	// place gives the two leading levels of the parameter id, and group is expected back as the
	// parameter's parent.
	const DescID place(DescLevel(7, DTYPE_SUBCONTAINER, 0), DescLevel(8, DTYPE_SUBCONTAINER, 0));
	const DescID group(DescLevel(9, DTYPE_GROUP, 0));

	::Description description;
	voduv::DescTranslation translation;
	const voduv::Error refused(voduv::ERROR_TYPE::IO, "the host says no", SourceLocation{"host", 1});
	// The settings delegate always fails. Its error must come back unchanged and no parameter may
	// be added, so the failure happens before the description is written.
	auto failing = [&refused](BaseContainer&) -> voduv::Result<void> { return refused; };
	const voduv::Result<void> byCallback = conversion.CreateC4DDescription(type, description, voduv::Id("8"), none, none, none, voduv::Id("en"),
		place, group, voduv::SettingsDelegate(failing), translation, String("p"), none, 0, nullptr);
	EXPECT_TRUE(byCallback.GetError() == refused);
	EXPECT_EQ(description.GetCount(), 0);

	// Passing {} gives no settings delegate, and the call adds exactly one parameter.
	ASSERT_TRUE(conversion.CreateC4DDescription(type, description, voduv::Id("8"), none, none, none, voduv::Id("en"), place, group, {}, translation,
					String("p"), none, 0, nullptr)
					.IsSuccess());
	ASSERT_EQ(description.GetCount(), 1);
	const DescParameter& p = description.Get(0);
	// The id is place's two levels plus one level of the custom type, and the default value has
	// that same type.
	ASSERT_EQ(p.id.GetDepth(), 3);
	EXPECT_EQ(p.id[2], DescLevel(1, 1053872, 0));
	EXPECT_EQ(p.parent, group);
	const GeData& def = p.settings.GetData(DESC_DEFAULT);
	EXPECT_EQ(def.GetType(), 1053872);

	// Back and forth from the default: equal, and as long as the value (48 bytes).
	voduv::Result<voduv::Data> typed = conversion.ConvertToCore(type, def, p.id, none, none, voduv::Data(), {});
	ASSERT_TRUE(typed.IsSuccess());
	EXPECT_EQ(typed.GetValue().GetType()->size, 48);
	GeData classic;
	ASSERT_TRUE(conversion.ConvertToC4D(classic, type, typed.GetValue(), p.id, none, none, {}).IsSuccess());
	EXPECT_EQ(classic, def);

	GeData kept(2.0);
	// With an empty Data the conversion fails with ILLEGAL_STATE and leaves the output GeData at
	// 2.0. Converting a GeData that holds plain 2.0 also fails with ILLEGAL_STATE.
	const voduv::Result<void> empty = conversion.ConvertToC4D(kept, type, voduv::Data(), p.id, none, none, {});
	EXPECT_EQ(empty.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
	EXPECT_EQ(kept, GeData(2.0));
	EXPECT_EQ(conversion.ConvertToCore(type, kept, p.id, none, none, voduv::Data(), {}).GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
}

// The component's binding hook on a class of the host's: with a buffer it takes the 12 entries the
// tables held before it writes any; without one it writes the interface's 4 entries alone.
TEST_F(UiConversionE2E, BindingCopiesTheTwelvePreviousEntriesBeforeItWritesAny)
{
	ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "");
	const auto& component = *static_cast<const voduv::ComponentEntity*>(ConversionEntities().at(0));
	const voduv::InterfaceDefinition& root = voduv::ObjectInterface::GetDefinition();
	const voduv::InterfaceDefinition& own = voduv::UiConversionInterface::GetDefinition();
	// Any address that the binding does not write serves as the sentinel, so entries the hook
	// overwrote can be told apart from untouched ones.
	const voduv::MethodFunction sentinel = reinterpret_cast<voduv::MethodFunction>(&IsMapped);

	for (bool withBuffer : {true, false})
	{
		SCOPED_TRACE(withBuffer ? "with a buffer" : "without a buffer");
		voduv::Class cls = voduv::ClassInterface::Alloc(component, nullptr, voduv::CLASS_KIND::NORMAL);
		ASSERT_TRUE(cls);
		voduv::MethodTableEntry* rootTable = cls->GetOrCreateMTable(root);
		voduv::MethodTableEntry* ownTable = cls->GetOrCreateMTable(own);
		ASSERT_TRUE(rootTable && ownTable);
		// Filling the own table with the sentinel and offsets 100 to 103 lets the buffer show what
		// the table held before binding.
		for (Int i = 0; i < 4; ++i)
			ownTable[i] = {sentinel, 100 + i};
		const std::vector<voduv::MethodTableEntry> rootBefore(rootTable, rootTable + 8);

		// There are 13 entries, each set to nullptr and -1. The 13th must stay unchanged, which
		// shows the hook copies exactly 12 entries: 8 from the root table, then 4 from the own
		// table.
		voduv::MethodTableEntry buffer[13];
		for (voduv::MethodTableEntry& b : buffer)
			b = {nullptr, -1};
		// 24 is the offset the hook must write into each of the interface's four entries.
		ASSERT_TRUE(component.hooks.bind(*cls, 24, withBuffer ? buffer : nullptr));

		for (Int i = 0; i < 8; ++i)
		{
			EXPECT_EQ(rootTable[i].function, rootBefore[size_t(i)].function) << "ObjectInterface entry " << i << " is left alone";
			EXPECT_EQ(buffer[i].function, withBuffer ? rootBefore[size_t(i)].function : nullptr) << i;
		}
		for (Int i = 0; i < 4; ++i)
		{
			EXPECT_NE(ownTable[i].function, sentinel) << i;
			EXPECT_NE(ownTable[i].function, nullptr) << i;
			EXPECT_EQ(ownTable[i].offset, 24) << i;
			// What the table held before the binding wrote it.
			EXPECT_EQ(buffer[8 + i].function, withBuffer ? sentinel : nullptr) << i;
			EXPECT_EQ(buffer[8 + i].offset, withBuffer ? 100 + i : -1) << i;
		}
		EXPECT_EQ(buffer[12].offset, -1) << "twelve entries, no more";
	}

	// A table the host cannot give makes the binding answer false.
	host::SetMethodTablesRefused(true);
	// With method tables refused, binding answers false both with and without a buffer. Refusal is
	// switched off again so later tests get their tables.
	voduv::Class bare = voduv::ClassInterface::Alloc(component, nullptr, voduv::CLASS_KIND::NORMAL);
	voduv::MethodTableEntry buffer[12];
	EXPECT_FALSE(component.hooks.bind(*bare, 24, buffer));
	EXPECT_FALSE(component.hooks.bind(*bare, 24, nullptr));
	host::SetMethodTablesRefused(false);
}

TEST_F(UiConversionE2E, ARefusedClassIsOutOfMemoryAndTheInstanceCreatorPassesOnTheNullClassError)
{
	// Refusing class allocation before the load still lets the module load. The class entity fails
	// with out of memory, and the registry entry's creator fails because it must create from the
	// null class. Both failures go to the console, and nothing is registered.
	host::SetClassAllocationRefused(true);
	ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "") << "the module stays loaded";
	EXPECT_TRUE(ConsoleHas(std::string(kConversion) + ": class not built: Out of memory."));
	EXPECT_TRUE(ConsoleHas(std::string(kConversion) + ": entry of net.voduv.image.registry.uiconversions not made: The null class makes no objects."));
	EXPECT_TRUE(host::GetRegistryValues(voduv::UICONVERSIONS_REGISTRY_ID).empty());
	EXPECT_EQ(Run("conversions"), "0 conversions\n");

	const std::vector<voduv::EntityBase*> entities = ConversionEntities();
	auto& cls = *static_cast<voduv::ClassEntity*>(entities.at(1));
	auto& entry = *static_cast<voduv::RegistryEntryEntity*>(entities.at(2));
	EXPECT_FALSE(cls.value);
	EXPECT_FALSE(entry.value);
	// Calling both init hooks again directly gives the same outcomes. The creator's error is
	// identical to the one the null class returns from CreateObject.
	const voduv::Result<voduv::Class> built = cls.init(cls, nullptr);
	EXPECT_EQ(built.GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
	const voduv::Result<voduv::ObjectRef> created = entry.init(entry, nullptr);
	const voduv::Result<voduv::ObjectRef> fromNull = voduv::ClassInterface::GetNullClass().CreateObject();
	ASSERT_TRUE(created.IsError());
	EXPECT_TRUE(created.GetError() == fromNull.GetError()) << created.GetError().GetMessage().GetStdString();

	// A typed attribute finds no conversion then.
	Run("object Cube");
	Run("tag Cube 1001165");
	std::ostringstream out;
	// With no conversion registered, adding a typed attribute must fail with this text. RunLine is
	// called directly because Run expects no error.
	EXPECT_NE(_session.RunLine("attribute Cube 0 5000 net.kolmworks.datatype.meindatatype", out).message().find("no UI conversion serves"), std::string::npos);
}

TEST_F(UiConversionE2E, UnloadReleasesTheInstanceThenTheClassThenTheComponent)
{
	ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "");
	Run("object Cube");
	Run("tag Cube 1001165");
	Run("attribute Cube 0 5000 net.kolmworks.datatype.meindatatype default 5");
	Run("convert net.kolmworks.datatype.meindatatype 1");
	// The release log is cleared after setup, so it records only what the unload frees.
	host::ClearObjectReleaseLog();
	ASSERT_EQ(host::UnloadModule().message(), "");
	std::vector<std::pair<Int32, std::string>> released;
	// Keeping kinds at or above COMPONENT drops the id, definition and datatype events. The three
	// conversion events remain, in the order they were released.
	for (const host::TeardownEvent& e : host::TeardownEvents())
		if (e.kind >= static_cast<Int32>(voduv::TEARDOWN_KIND::COMPONENT))
			released.emplace_back(e.kind, e.text);
	const std::vector<std::pair<Int32, std::string>> expected = {
		{static_cast<Int32>(voduv::TEARDOWN_KIND::REGISTRY_ENTRY), kConversion},
		{static_cast<Int32>(voduv::TEARDOWN_KIND::CLASS), kConversion},
		{static_cast<Int32>(voduv::TEARDOWN_KIND::COMPONENT), kConversion},
	};
	EXPECT_EQ(released, expected);
	// Freed once each, the instance first; nothing of the module is left in the object system.
	EXPECT_EQ(host::ObjectReleaseLog(), (std::vector<std::string>{std::string("object ") + kConversion, std::string("class ") + kConversion}));
}

TEST_F(UiConversionE2E, AHundredLoadsWithTheConversionUsedLeaveNothingBehind)
{
	// Each cycle runs the whole attribute sequence: object, tag, typed attribute with default 5,
	// the shown GUI, a number entered, the value read back, and a conversion. Then unload must
	// unmap the module and bring all three counts back to the fixture's baseline.
	for (int i = 0; i < 100; ++i)
	{
		SCOPED_TRACE("cycle " + std::to_string(i));
		ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "");
		Run("new");
		Run("object Cube");
		Run("tag Cube 1001165");
		Run("attribute Cube 0 5000 net.kolmworks.datatype.meindatatype default 5");
		Run("show-attribute Cube 0 5000");
		Run("number 6.5");
		// The 6.5 entered in the shown field must reach the stored value.
		ASSERT_EQ(Run("attribute-value Cube 0 5000"), "Cube 0 5000 = net.kolmworks.datatype.meindatatype: _value 6.5\n");
		Run("convert net.kolmworks.datatype.meindatatype 2.5");
		ASSERT_EQ(host::UnloadModule().message(), "");
		ASSERT_FALSE(IsMapped(TARVO_MODULE_PATH));
		ASSERT_EQ(host::LiveObjectCount(), _objects);
		ASSERT_EQ(host::LiveClassCount(), _classes);
		ASSERT_EQ(host::GetAllocatorStats().liveBlocks, _blocks);
	}
}

// ---- headless-host --------------------------------------------------------------------------------

std::string ReadFile(const fs::path& p)
{
	std::ifstream in(p, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(UiConversionRoad, HeadlessHostShowsTheConversionAndATypedAttributeOnItsWay)
{
	char tmpl[] = "/tmp/tarvo-uiconv-XXXXXX";
	// The temporary directory is made as in the typed tests, but here a failed mkdtemp ends the
	// test.
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const fs::path dir = tmpl;
	std::ofstream(dir / "road.txt") << "load \"" << TARVO_MODULE_PATH << "\"\n"
									<< "conversions\n"
									   "object Cube\n"
									   "tag Cube 1001165\n"
									   "attribute-group Cube 0 2000 Settings\n"
									   "attribute Cube 0 5000 net.kolmworks.datatype.meindatatype default 5 group Settings\n"
									   "attribute Cube 0 5001 net.kolmworks.datatype.meindatatype\n"
									   "attribute Cube 0 5002 net.kolmworks.datatype.meindatatype default -2.5\n"
									   "show-attribute Cube 0 5000\n"
									   "number 7.25\n"
									   "attribute-value Cube 0 5000\n"
									   "reset\n"
									   "attribute-value Cube 0 5000\n"
									   "convert net.kolmworks.datatype.meindatatype 2.5\n"
									   "unload\n"
									   "teardown\n";
	// Running in the directory on the relative name road.txt keeps the output files beside the
	// script, and the directory is removed after both have been read.
	const std::string cmd = "cd '" + dir.string() + "' && '" + TARVO_HEADLESS_HOST + "' road.txt > out 2> err";
	const int status = std::system(cmd.c_str());
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir / "err");
	const std::string out = ReadFile(dir / "out");
	fs::remove_all(dir);
	// The output must begin with exactly this text, and only the teardown listing follows it.
	// Attribute 5000 is in the Settings group and the others are in the group (1000001, 1, 0).
	// After reset, 5000 returns from 7.25 to its default 5.
	const std::string expected = "loaded tarvo.xdl64\n"
								 "1 conversion\n"
								 "  net.kolmworks.ui.meindatatypeguiconversion serves net.kolmworks.datatype.meindatatype\n"
								 "attribute 5000 net.kolmworks.datatype.meindatatype by net.kolmworks.ui.meindatatypeguiconversion\n"
								 "  parameter (1000000, 27, 0) (5000, 27, 0) (1, 1053872, 0)\n"
								 "  type 1053872\n"
								 "  group (2000, 1, 0) \"Settings\"\n"
								 "  DESC_CUSTOMGUI 1053486\n"
								 "  DESC_ANIMATE 1\n"
								 "  DESC_DEFAULT custom 1053872: 5\n"
								 "attribute 5001 net.kolmworks.datatype.meindatatype by net.kolmworks.ui.meindatatypeguiconversion\n"
								 "  parameter (1000000, 27, 0) (5001, 27, 0) (1, 1053872, 0)\n"
								 "  type 1053872\n"
								 "  group (1000001, 1, 0)\n"
								 "  DESC_CUSTOMGUI 1053486\n"
								 "  DESC_ANIMATE 1\n"
								 "  DESC_DEFAULT custom 1053872: 1.23\n"
								 "attribute 5002 net.kolmworks.datatype.meindatatype by net.kolmworks.ui.meindatatypeguiconversion\n"
								 "  parameter (1000000, 27, 0) (5002, 27, 0) (1, 1053872, 0)\n"
								 "  type 1053872\n"
								 "  group (1000001, 1, 0)\n"
								 "  DESC_CUSTOMGUI 1053486\n"
								 "  DESC_ANIMATE 1\n"
								 "  DESC_DEFAULT custom 1053872: -2.5\n"
								 "shown Cube 0 attribute 5000 in custom GUI 1053486 at 0,0 size 500x20\n"
								 "  number field 1000 at 0,0 size 100x20\n"
								 "Dots GetParameter() size = 0\n"
								 "Cube 0 5000 = net.kolmworks.datatype.meindatatype: _value 7.25\n"
								 "Dots GetParameter() size = 0\n"
								 "Cube 0 5000 = net.kolmworks.datatype.meindatatype: _value 5\n"
								 "typed net.kolmworks.datatype.meindatatype: _value 2.5\n"
								 "classic custom 1053872: 2.5\n"
								 "typed again net.kolmworks.datatype.meindatatype: _value 2.5\n"
								 "equal true, 48 of 48 bytes the same\n"
								 "Deleted dat tag\n"
								 "unloaded tarvo.xdl64\n";
	ASSERT_GE(out.size(), expected.size());
	EXPECT_EQ(out.substr(0, expected.size()), expected);
	const std::string rest = out.substr(expected.size());
	// The three conversion lines are looked up only in the teardown part. rfind with position 0
	// checks that this part begins with "teardown ".
	const size_t entry = rest.find("  registry-entry net.kolmworks.ui.meindatatypeguiconversion\n");
	const size_t cls = rest.find("  class net.kolmworks.ui.meindatatypeguiconversion\n");
	const size_t component = rest.find("  component net.kolmworks.ui.meindatatypeguiconversion\n");
	EXPECT_EQ(rest.rfind("teardown ", 0), 0u) << rest;
	// Requiring entry < cls < component and component != npos also shows the other two were found.
	// npos is the largest size_t, so any position below a found position is itself a found
	// position.
	EXPECT_LT(entry, cls);
	EXPECT_LT(cls, component);
	EXPECT_NE(component, std::string::npos);
}
} // namespace
